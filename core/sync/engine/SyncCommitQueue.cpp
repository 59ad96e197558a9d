/*
 * Turns change notifications into sync commands on the user's queue, hands a commit a copy of that
 * queue, and removes the copied rows afterwards. A change passes from handle to record, which
 * creates the command, and on to syncAddCommandToCommitCommand, which either queues it with a
 * revision and order or deletes it as a repeat. populateSyncCommandsArray has to run before
 * syncClearCommitCommandsArray, because the clear deletes just the rows the copy remembered and
 * leaves later ones queued. Orders are kept as 0, 1, 2 and so on, so removals end in
 * renumberQueue. Applied server changes also rewrite or drop queued commands, and debug builds can
 * append cleared ones to a file per login.
 */
#include "core/sync/engine/SyncCommitQueue.h"

#include "core/foundation/FSHelper.h"
#include "core/foundation/Logging.h"
#include "core/foundation/PinVerifier.h"
#include "core/foundation/TLDefaultsStorage.h"
#include "core/manager/FacadeModelAccess.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/SyncCommand.h"
#include "core/model/SyncObject.h"
#include "core/model/User.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/store/ManagedObjectContext.h"

#include <QFile>
#include <QRegularExpression>
#include <QtEndian>
#include <algorithm>

namespace {

using facade_model::field;

// Matched as literal text in a queued budget's XML, so quoting and spacing must stay exactly as
// the budget writes them. The shorter start below tells whether an account element of any GID is
// left.
const QString kAccountElement = QStringLiteral("<account objectGID='%1'></account>");
const QString kAccountElementStart = QStringLiteral("<account objectGID=");
const QString kTransferBudgetType = QStringLiteral("Transfer budget transaction");

// The settings and app-lock records carry the app-lock password: they are
// neither logged nor dumped.
bool carriesProtectionPassword(qint64 objectType)
{
    return objectType == syncTypeCode(SyncObjectType::AppSettings) || objectType == syncTypeCode(SyncObjectType::ProtectionSettings);
}

// A row that has not been saved yet has a temporary id and is matched by pointer alone.
bool sameRow(const std::shared_ptr<SyncCommand>& a, const std::shared_ptr<SyncCommand>& b)
{
    if (a == b)
        return true;
    // A row read again from the store after an undo is matched by its key.
    return a && b && !a->objectID().isTemporary() && a->objectID() == b->objectID();
}

// The login as one plain file-name part: a login is an e-mail address, and
// nothing in it may lead the dump out of the data folder.
QString fileNamePart(const QString& login)
{
    QString out;
    for (const QChar c : login) {
        const bool plain = c.isLetterOrNumber() || c == QLatin1Char('@') || c == QLatin1Char('.') || c == QLatin1Char('_') ||
                           c == QLatin1Char('-') || c == QLatin1Char('+');
        out += plain && c.unicode() < 128 ? c : QLatin1Char('_');
    }
    // Checked after the replacement: an empty login becomes "_" and ".." becomes "_..", so the
    // name is neither empty nor a step up the folder tree.
    if (out.isEmpty() || out.startsWith(QLatin1Char('.')))
        out.prepend(QLatin1Char('_'));
    return out;
}

SyncCommandDTO dtoOf(const std::shared_ptr<SyncCommand>& c)
{
    return SyncCommandDTO(int(c->revision()), int(c->order()), int(c->commandId()), int(c->objectType()), c->objectGID(),
                          int(c->objectXMLDataType()), c->objectXMLData());
}

} // namespace

SyncCommitQueue::SyncCommitQueue(TalloraManager& facade) : m_facade(facade)
{
}

// ---------------------------------------------------------------------------
// Recording

bool SyncCommitQueue::isRecording() const
{
    // Tracking is off while updates are applied, many times a record: the
    // user is not looked up then.
    if (!m_tracking.load())
        return false;
    auto user = m_facade.getUser();
    return user && user->syncEnabled();
}

// Does not ask isRecording itself; callers that must respect switched-off tracking ask first, as
// handle does. The data type is set before queueing, so a queued command already carries it.
std::shared_ptr<SyncCommand> SyncCommitQueue::record(int commandId, int objectType, const QString& gid, const QString& xml, int dataType)
{
    auto* data = m_facade.dataAccessor();
    if (!data)
        return nullptr;
    auto command = data->createSyncCommand(commandId, objectType, gid, xml);
    if (!command)
        return nullptr;
    command->setObjectXMLDataType(dataType);
    syncAddCommandToCommitCommand(command);
    // A command that was refused as a repeat, or found no user, has been deleted or has no user.
    // Null therefore means that nothing new was queued.
    return command->isDeleted() || !command->user() ? nullptr : command;
}

void SyncCommitQueue::syncAddCommandToCommitCommand(const std::shared_ptr<SyncCommand>& command)
{
    if (!command)
        return;
    auto* data = m_facade.dataAccessor();
    auto user = m_facade.getUser();
    if (!user) {
        if (data)
            data->deleteManagedObject(command);
        return;
    }
    // Only the last command is compared. Two equal updates in a row leave one, but A, B, A keeps
    // all three, since the second A has to be applied after B. The data type takes no part in the
    // comparison.
    if (auto last = user->lastSyncCommand();
        last && last->objectType() == command->objectType() && last->commandId() == command->commandId() &&
        last->objectGID() == command->objectGID() && last->objectXMLData() == command->objectXMLData()) {
        if (data)
            data->deleteManagedObject(command);
        return;
    }
    command->setRevision(user->syncRevision());
    // The count is read before setUser attaches this command: with orders 0, 1, 2 queued the new
    // one gets 3. This gives a free number only while the queue has no gaps.
    command->setOrder(qint64(user->syncCommandsCount()));
    command->setUser(user);
}

std::shared_ptr<SyncCommand> SyncCommitQueue::onSyncObjectChanged(const std::shared_ptr<SyncObject>& object)
{
    if (!object)
        return nullptr;
    // Without a saved snapshot there is nothing to compare with, so the whole record goes out as
    // an update.
    if (object->savedObjectDataXML().isEmpty())
        return record(int(SyncCommandKind::Update), object->syncObjectType(), object->GID(), object->objectDataXML(), int(SyncDataType::Full));
    const auto diff = object->diffSavedObjectDataXML();
    if (!diff) {
        // A snapshot that does not read: the whole record is the safe change.
        return forceCommitSyncObject(object);
    }
    return record(int(SyncCommandKind::Update), object->syncObjectType(), object->GID(), *diff, int(SyncDataType::Diff));
}

// Ignores the saved snapshot and sends the whole record; also the way out for onSyncObjectChanged
// when no diff can be made.
std::shared_ptr<SyncCommand> SyncCommitQueue::forceCommitSyncObject(const std::shared_ptr<SyncObject>& object)
{
    if (!object)
        return nullptr;
    return record(int(SyncCommandKind::Update), object->syncObjectType(), object->GID(), object->objectDataXML(), int(SyncDataType::Full));
}

void SyncCommitQueue::syncOnPasswordProtectionChanged()
{
    auto user = m_facade.getUser();
    if (!user)
        return;
    // The protection settings are no object of their own here: GID and XML both come from the
    // user, and they are sent whole each time.
    record(int(SyncCommandKind::Update), syncTypeCode(SyncObjectType::ProtectionSettings), user->protectinoPasswordSettingsGID(),
           user->protectinoPasswordSettingsDataXML(), int(SyncDataType::Full));
}

void SyncCommitQueue::syncOnAppSettingsCreated()
{
    auto user = m_facade.getUser();
    auto settings = appSettingsObject();
    // isRecording is asked here because record does not ask it. All three conditions are tested
    // before the first record, so either both creates are attempted or neither is.
    if (!user || !settings || !isRecording())
        return;
    record(int(SyncCommandKind::Create), syncTypeCode(SyncObjectType::AppSettings), settings->GID(), settings->objectDataXML(),
           int(SyncDataType::Full));
    record(int(SyncCommandKind::Create), syncTypeCode(SyncObjectType::ProtectionSettings), user->protectinoPasswordSettingsGID(),
           user->protectinoPasswordSettingsDataXML(), int(SyncDataType::Full));
}

std::shared_ptr<SyncObject> SyncCommitQueue::appSettingsObject() const
{
    auto user = m_facade.getUser();
    return user ? facade_model::appSettingsOf(user) : nullptr;
}

void SyncCommitQueue::scheduleScheduledPass()
{
    auto* facade = &m_facade;
    // The timer may fire after this queue and its facade are gone. The lambda therefore captures
    // the facade's address instead of this, and only compares it with the living shared manager
    // without ever reading through it.
    m_facade.clock().singleShot(1.0, [facade] {
        if (TalloraManager::existingSharedManager() != facade)
            return;
        if (auto scheduled = FacadeSubsystems::scheduledTransactions())
            scheduled->onScheduledTransactionsHandlerTimer();
    });
}

// type is the object type code for the plain create, full update and delete rules. The other rules
// take the type from the object itself, from the user's settings or, for reports, from the entity.
void SyncCommitQueue::handle(SyncRecordingRule rule, int type, const Notification& event)
{
    // The scheduled pass follows a scheduled transaction's change whether or
    // not it is recorded.
    if (rule == SyncRecordingRule::ScheduledCreated || rule == SyncRecordingRule::ScheduledChanged)
        scheduleScheduledPass();
    if (!isRecording())
        return;
    auto object = std::dynamic_pointer_cast<SyncObject>(event.object);
    // These two rules take their data from the current user and not from the event, so they must
    // be served before the test that ends on a missing object.
    switch (rule) {
    case SyncRecordingRule::AppSettingsChanged:
        onSyncObjectChanged(appSettingsObject());
        return;
    case SyncRecordingRule::PasswordProtection:
        syncOnPasswordProtectionChanged();
        return;
    default:
        break;
    }
    if (!object)
        return;
    switch (rule) {
    case SyncRecordingRule::Created:
    case SyncRecordingRule::ScheduledCreated:
        record(int(SyncCommandKind::Create), type, object->GID(), object->objectDataXML(), int(SyncDataType::Full));
        break;
    case SyncRecordingRule::ChangedFull:
        record(int(SyncCommandKind::Update), type, object->GID(), object->objectDataXML(), int(SyncDataType::Full));
        break;
    case SyncRecordingRule::Deleted:
        record(int(SyncCommandKind::Delete), type, object->GID(), object->objectDataXML(), int(SyncDataType::Full));
        break;
    case SyncRecordingRule::ReportDeleted: {
        // The entity name decides the type: "CustomReport" is sent as a custom report, while
        // another name, or an object without an entity, is sent as a deleted report.
        const bool custom = object->entity() && object->entity()->name() == QStringLiteral("CustomReport");
        record(int(SyncCommandKind::Delete), custom ? syncTypeCode(SyncObjectType::CustomReport) : syncTypeCode(SyncObjectType::DeletedReport),
               object->GID(), object->objectDataXML(), int(SyncDataType::Full));
        break;
    }
    case SyncRecordingRule::AccountChanged:
        // A changed balance arrives under the same rule as other account changes but is not
        // recorded.
        if (event.name == tallora_events::AccountBallanceChanged)
            return;
        onSyncObjectChanged(object);
        break;
    case SyncRecordingRule::TransactionChanged: {
        onSyncObjectChanged(object);
        const auto* entity = object->entity();
        // The slot is looked up first because not every entity under this rule has the relation.
        // Each refund transaction linked to the changed one gets a command of its own; a link with
        // no refund transaction is passed over by the null test in onSyncObjectChanged.
        if (entity && entity->toManySlot(QStringLiteral("refundTransactionsLinks")) >= 0) {
            for (const auto& link : facade_model::toMany<ManagedObject>(object, "refundTransactionsLinks"))
                onSyncObjectChanged(facade_model::toOne<SyncObject>(link, "refundTransaction"));
        }
        break;
    }
    case SyncRecordingRule::Changed:
    case SyncRecordingRule::ScheduledChanged:
        onSyncObjectChanged(object);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// The commit's copy and its clear

std::vector<std::shared_ptr<SyncCommand>> SyncCommitQueue::orderedQueue(const std::shared_ptr<User>& user)
{
    if (!user)
        return {};
    // This is a separate list, so callers can detach and delete rows while they walk it. Rows with
    // equal orders keep the sequence in which the user returned them.
    auto queue = user->syncCommands();
    std::stable_sort(queue.begin(), queue.end(), [](const auto& a, const auto& b) { return a->order() < b->order(); });
    return queue;
}

// Closes the gaps that removals leave, because the next order is taken from the queue's count. If
// 1 is dropped from 0, 1, 2, 3, the rest hold 0, 2, 3 with a count of 3, and a new command would
// get a second 3. Renumbered to 0, 1, 2, the new one rightly gets 3. Rows already in place are not
// written.
void SyncCommitQueue::renumberQueue(const std::shared_ptr<User>& user)
{
    qint64 next = 0;
    for (const auto& command : orderedQueue(user)) {
        if (command->order() != next)
            command->setOrder(next);
        ++next;
    }
}

// Fills two lists in step: m_copy holds the values for the commit, and m_copiedRows the rows
// behind them at the same index, which the clear later looks for.
void SyncCommitQueue::populateSyncCommandsArray(const std::shared_ptr<User>& user)
{
    m_copy.clear();
    m_copiedRows.clear();
    for (const auto& command : orderedQueue(user)) {
        SyncCommandDTO dto = dtoOf(command);
        // A pending command is sent with the object's XML as it is now, not as it was when
        // recorded. If the object no longer exists the copy's XML is empty. The queued row itself
        // is not changed.
        if (command->isPending()) {
            auto object = m_facade.getObjectWithGID(command->objectGID());
            dto.objectDataXML = object ? object->objectDataXML() : QString();
        }
        m_copy.push_back(std::move(dto));
        m_copiedRows.push_back(command);
    }
}

// Drops the copy but leaves the queue alone, so the next populateSyncCommandsArray picks up the
// same rows again. A clear straight after this removes nothing.
void SyncCommitQueue::forgetSyncCommandsArray()
{
    m_copy.clear();
    m_copiedRows.clear();
}

void SyncCommitQueue::syncClearCommitCommandsArray(const std::shared_ptr<User>& user)
{
    if (!user)
        return;
    const size_t committed = m_copiedRows.size();
    const auto queue = orderedQueue(user);
    // With 5 rows copied and 7 now queued, two came in during the commit. This only logs; the
    // choice of what to delete is made row by row below.
    if (queue.size() > committed)
        logMessage("Sync", LogLevel::Info, "New commands were added during last commit.");
    const QString login = user->syncLogin();
    const bool dump = isCommitDumpAvailable() && TLDefaultsStorage::loadNeedCommitsDumpForUser(login);
    std::vector<SyncCommandDTO> dumped;
    auto* data = m_facade.dataAccessor();
    for (const auto& command : queue) {
        const bool wasCopied =
            std::any_of(m_copiedRows.begin(), m_copiedRows.end(), [&](const auto& copied) { return sameRow(copied, command); });
        if (!wasCopied)
            continue;
        // The values are taken while the row is still whole, before it is detached and deleted.
        if (dump && !carriesProtectionPassword(command->objectType()))
            dumped.push_back(dtoOf(command));
        // Detaching is what takes the row out of the user's queue, even when there is no data
        // accessor to delete it.
        command->setUser(nullptr);
        if (data)
            data->deleteManagedObject(command);
    }
    // Commands that came in during the commit move to the front: orders 5 and 6 become 0 and 1.
    renumberQueue(user);
    if (dump && !dumped.empty())
        dumpCommitQueueCommands(dumped, login);
}

// ---------------------------------------------------------------------------
// Upkeep after an applied server change

void SyncCommitQueue::updateCommitCommandsQueueWithSyncCommand(const SyncCommandDTO& applied)
{
    // The cast is unchecked, so userData must hold a User whenever it is set. When it is empty the
    // current user's queue is meant.
    auto user = std::static_pointer_cast<User>(applied.userData);
    if (!user)
        user = m_facade.getUser();
    if (!user)
        return;
    auto* data = m_facade.dataAccessor();
    const QVariantMap& record = applied.objectDataDict();
    bool removed = false;
    // Only marks that something went; the renumbering waits until the end, so that it runs once
    // and not inside the loops.
    auto drop = [&](const std::shared_ptr<SyncCommand>& command) {
        command->setUser(nullptr);
        if (data)
            data->deleteManagedObject(command);
        removed = true;
    };

    if (applied.isDelete() && applied.objectType == syncTypeCode(SyncObjectType::Account)) {
        const QString gid = applied.objectGID;
        // The GID is passed through xmlValue so that the element has the form it takes in XML
        // text.
        const QString element = kAccountElement.arg(SyncObject::xmlValue(gid));
        for (const auto& command : orderedQueue(user)) {
            if (command->objectType() != syncTypeCode(SyncObjectType::Budget) || !command->objectXMLData().contains(gid))
                continue;
            QString xml = command->objectXMLData();
            if (!xml.contains(element))
                continue;
            xml.remove(element);
            command->setObjectXMLData(xml);
            logMessage("Sync", LogLevel::Info, "[Update sync command queue] remove account from budget (accountGID=%@)", gid);
            // Say a queued budget lists accounts A and B. When A is deleted the command stays with
            // B alone; when B is deleted too, no account element is left and the command goes. A
            // budget command that did not name the deleted account was skipped above and is never
            // dropped here.
            if (!xml.contains(kAccountElementStart)) {
                drop(command);
                logMessage("Sync", LogLevel::Info, "[Update sync command queue] remove budget sync command since there all account deleted");
            }
        }
    } else if (applied.isDelete() && applied.objectType == syncTypeCode(SyncObjectType::Transaction)) {
        // The applied record carries live objects under these keys; a missing key gives a null
        // pointer. Their present XML replaces the text queued earlier for the same objects.
        auto account = std::dynamic_pointer_cast<SyncObject>(record.value(QStringLiteral("_transactions_account")).value<ObjectPtr>());
        auto fromBudget = std::dynamic_pointer_cast<SyncObject>(record.value(QStringLiteral("_transactions_from_budget")).value<ObjectPtr>());
        auto toBudget = std::dynamic_pointer_cast<SyncObject>(record.value(QStringLiteral("_transactions_to_budget")).value<ObjectPtr>());
        const bool budgetTransfer = record.value(QStringLiteral("type")).toString() == kTransferBudgetType;
        auto note = [](const std::shared_ptr<SyncCommand>& command) {
            if (!carriesProtectionPassword(command->objectType()))
                logMessage("Sync", LogLevel::Info, "%@ %@", command->objectGID(), command->objectXMLData());
        };
        for (const auto& command : orderedQueue(user)) {
            // A known account takes precedence: budgets are looked at only when there is none and
            // the record is a budget transfer.
            if (account) {
                if (command->objectType() == syncTypeCode(SyncObjectType::Account) && command->objectGID() == account->GID()) {
                    command->setObjectXMLData(account->objectDataXML());
                    note(command);
                }
            } else if (budgetTransfer && (fromBudget || toBudget) && command->objectType() == syncTypeCode(SyncObjectType::Budget)) {
                if (fromBudget && command->objectGID() == fromBudget->GID())
                    command->setObjectXMLData(fromBudget->objectDataXML());
                else if (toBudget && command->objectGID() == toBudget->GID())
                    command->setObjectXMLData(toBudget->objectDataXML());
                note(command);
            }
            // Tested for each command whatever happened above, and without regard to its kind: a
            // queued create, update or delete of this transaction goes.
            if (command->objectType() == syncTypeCode(SyncObjectType::Transaction) && command->objectGID() == applied.objectGID) {
                drop(command);
                logMessage("Sync", LogLevel::Info, "Remove transaction from commit buffer since it was deleted on server side. GID='%@'",
                           applied.objectGID);
            }
        }
    } else if ((applied.isCreate() || applied.isUpdate()) && applied.objectType == syncTypeCode(SyncObjectType::AppSettings)) {
        const QString oldPassword = record.value(QStringLiteral("_oldProtectionPassword")).toString();
        // Only a verifier is ever written into the queue: a plain PIN from an
        // older writer is replaced by the empty text this writer sends.
        QString newPassword = record.value(QStringLiteral("protectionPassword")).toString();
        if (!pin_verifier::isVerifier(newPassword))
            newPassword.clear();
        // The leading blank keeps the pattern from matching the tail of a longer attribute name,
        // and the value runs up to the next apostrophe.
        static const QRegularExpression passwordAttribute(QStringLiteral(" protectionPassword='[^']*'"));
        bool firstCreateTaken = false;
        for (const auto& command : orderedQueue(user)) {
            if (command->objectType() != syncTypeCode(SyncObjectType::AppSettings))
                continue;
            // Compared after the clearing above: with no old password and a plain PIN coming in,
            // both texts are empty and the queued XML stays as it is.
            if (oldPassword != newPassword) {
                QString xml = command->objectXMLData();
                // Only XML that has both attributes is rewritten, so a queued diff without them
                // does not gain a password.
                if (xml.contains(passwordAttribute) && xml.contains(QStringLiteral(" protectionTimeout='"))) {
                    xml.replace(passwordAttribute, QStringLiteral(" protectionPassword='%1'").arg(SyncObject::xmlValue(newPassword)));
                    command->setObjectXMLData(xml);
                }
            }
            // An applied create removes at most one queued create, the earliest by order. An
            // applied update removes none.
            if (applied.isCreate() && !firstCreateTaken && command->commandId() == int(SyncCommandKind::Create)) {
                firstCreateTaken = true;
                drop(command);
            }
        }
    }
    // Rewritten XML leaves the orders as they were; only dropped rows leave gaps.
    if (removed)
        renumberQueue(user);
}

// ---------------------------------------------------------------------------
// The dump

bool SyncCommitQueue::isCommitDumpAvailable()
{
#ifdef NDEBUG
    // Builds with NDEBUG write no dump at the clear, whatever the user's setting says; in other
    // builds that setting decides.
    return false;
#else
    return true;
#endif
}

QString SyncCommitQueue::commitQueueCommandsDumpFilePathForUser(const QString& login)
{
    return FSHelper::applicationDataDirectory() + QLatin1Char('/') + fileNamePart(login) + QStringLiteral(".commitData");
}

void SyncCommitQueue::dumpCommitQueueCommands(const std::vector<SyncCommandDTO>& commands, const QString& login)
{
    QFile file(commitQueueCommandsDumpFilePathForUser(login));
    // Asked before open, since opening for writing creates the file. The permissions are thus set
    // once, when the file is new.
    const bool existed = file.exists();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    // The records name the user's objects: readable by the owner only.
    if (!existed)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    for (const SyncCommandDTO& c : commands) {
        // Tested again although the clear has already filtered its list, so that the rule also
        // holds for a list from elsewhere.
        if (carriesProtectionPassword(c.objectType))
            continue;
        const QByteArray archive = KeyedArchive::archivedDataWithRootObject(c.encodeWithCoder());
        char length[8];
        // Each record is an 8-byte little-endian length followed by the archive: 300 bytes of
        // archive take 308 in the file, starting with 2C 01 and six zero bytes. The reader depends
        // on exactly this layout.
        qToLittleEndian<quint64>(quint64(archive.size()), length);
        file.write(length, 8);
        file.write(archive);
    }
}

// Reads until the end or the first record that is cut short or unreadable, and returns what was
// read up to there. A missing file gives an empty list.
std::vector<SyncCommandDTO> SyncCommitQueue::dumpedCommitQueueCommandsForUser(const QString& login)
{
    std::vector<SyncCommandDTO> out;
    QFile file(commitQueueCommandsDumpFilePathForUser(login));
    if (!file.open(QIODevice::ReadOnly))
        return out;
    for (;;) {
        const QByteArray length = file.read(8);
        if (length.size() != 8)
            break;
        const quint64 size = qFromLittleEndian<quint64>(length.constData());
        // Keeps a damaged length from asking for a huge read. It is measured against the whole
        // file and not the rest of it, so the archive's real size is still checked below.
        if (size == 0 || size > quint64(file.size()))
            break;
        const QByteArray archive = file.read(qint64(size));
        if (archive.size() != qsizetype(size))
            break;
        const auto value = KeyedArchive::unarchiveObjectWithData(archive);
        if (!value)
            break;
        // An archive that opens but does not give a command is skipped, and reading goes on,
        // because the position of the next record is still known.
        if (auto c = SyncCommandDTO::initWithCoder(*value))
            out.push_back(std::move(*c));
    }
    // Orders start again from 0 as the queue is cleared, so the revision has to come first: (5,1),
    // (4,3), (5,0) becomes (4,3), (5,0), (5,1). Equal pairs stay in the order they were written.
    std::stable_sort(out.begin(), out.end(), [](const SyncCommandDTO& a, const SyncCommandDTO& b) {
        return a.revision != b.revision ? a.revision < b.revision : a.order < b.order;
    });
    return out;
}

void SyncCommitQueue::deleteCommitCommandsDumpForUser(const QString& login)
{
    QFile::remove(commitQueueCommandsDumpFilePathForUser(login));
}
