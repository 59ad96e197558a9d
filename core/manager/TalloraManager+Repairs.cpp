// One-time repairs of data written by earlier versions, and the lookups that
// cope with old data while sync updates are applied.
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"

#include "core/foundation/Logging.h"
#include "core/manager/FacadeModelAccess.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/model/Category.h"
#include "core/model/CreditCard.h"
#include "core/model/FetchHelper.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/StoredSecrets.h"
#include "core/model/SyncCommand.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"

#include <QRegularExpression>
#include <cmath>

using namespace facade_model;

namespace {

// Repairs the stored book at start-up and helps sync find categories whose GID is written in
// another form. runStartupRepairs sets the order. A one-time repair hands its work to
// runFlaggedRepair, which runs it, saves, and only then sets the repair's flag in the user
// defaults. Repairs without a flag, such as the picture move and the report change, pick their
// rows by content and look again at each start. Where a repaired record has to reach the sync
// server, queueWholeRecordCommand adds a command to its user's queue, and a later save stores both
// together.
const QString kEmptyImagesHandled = QStringLiteral("EMPTY_IMAGES_HANDLED");
const QString kUnsyncedTransferDepositsHandled = QStringLiteral("UNSYNCED_TRANSFER_DEPOSITS_HANDLED");
const QString kTransfersExchangeRatesHandled = QStringLiteral("TRANSFERS_EXCHANGE_RATES_HANDLED");
const QString kBadScheduledTransactionsHandled = QStringLiteral("BAD_ST_HANDLED");
const QString kTL1DeletedCategoriesHandled = QStringLiteral("TL1_DELETED_CATEGORIES_HANDLED");
const QString kResyncedOnlineBankAccountsHandled = QStringLiteral("RESYNCED_ONLINE_BANK_ACCOUNTS_HANDLED");
const QString kInvestmentUTCDatesHandled = QStringLiteral("INVESTMENT_BAD_UTC_HISTORICAL_DATES_HANDLED");

// The investment price-date repair waits this long after start-up.
constexpr double kInvestmentRepairDelay = 1.0;

// Holds one replacement save for the whole process, not one per manager. While it is empty,
// runFlaggedRepair uses saveData.
std::function<bool()>& repairSave()
{
    static std::function<bool()> save;
    return save;
}

// A null context gives an empty list, so callers that have no accessor can pass null and their
// loops simply do nothing.
std::vector<std::shared_ptr<ManagedObject>> allOf(ManagedObjectContext* context, const QString& entity,
                                                  const Predicate& predicate = {})
{
    if (!context)
        return {};
    return context->executeFetchRequest(FetchRequest(entity, predicate));
}

std::shared_ptr<User> userOfAccountOf(const std::shared_ptr<ManagedObject>& o)
{
    return toOne<User>(toOne(o, "account"), "user");
}

// A null user gives false, so callers can pass the result of a relation without testing it first.
// A user with a login whose migration state is no longer 0 is left out too.
bool hasUnmigratedSyncLogin(const std::shared_ptr<User>& user)
{
    return user && !user->syncLogin().isEmpty() && user->syncMigrationState() == 0;
}

} // namespace

// Passing an empty function brings back the normal save, because runFlaggedRepair tests whether
// the replacement holds a target before calling it.
void TalloraManager::setRepairSaveForTesting(std::function<bool()> save)
{
    repairSave() = std::move(save);
}

// Returns true only if the repair ran in this call and its save succeeded. False means either that
// the flag was already set or that the save did not go through. A repair can run at several starts
// before a save succeeds, so it must tolerate being repeated.
bool TalloraManager::runFlaggedRepair(const QString& flag, const std::function<void()>& repair)
{
    auto defaults = UserDefaults::standardUserDefaults();
    if (defaults->boolForKey(flag))
        return false;
    repair();
    // A save that did not reach the store (failed, or saving switched off)
    // leaves the flag unset: the repair runs again at the next start.
    const bool saved = isDataSavingEnabled() && (repairSave() ? repairSave()() : saveData());
    if (!saved) {
        logMessage("General", LogLevel::Warning, "Repair %@ not saved; it runs again next time", flag);
        return false;
    }
    // The flag is written after the save, so a stop between the two repeats the repair at the next
    // start instead of skipping it.
    defaults->setBool(true, flag);
    defaults->synchronize();
    return true;
}

void TalloraManager::runStartupRepairs()
{
    // Every start: a PIN an older version kept enciphered becomes its
    // verifier, its sync password moves to the secret store and its card
    // numbers and codes are sealed under this installation's key, so nothing
    // enciphered under the old shipped key stays in the book. The sync
    // passwords are read here, before any sync thread asks for them.
    if (m_dataAccessor) {
        bool converted = false;
        for (const auto& o : allOf(m_dataAccessor->managedObjectContext(), User::entityName()))
            if (auto user = std::dynamic_pointer_cast<User>(o)) {
                // The |= operator evaluates its right side even when converted is already true.
                // Rewriting these lines with || would skip the remaining conversions after the
                // first success.
                converted |= user->convertLegacyProtectionPassword();
                converted |= stored_secrets::moveLegacySyncPassword(*user);
                if (user->syncEnabled())
                    (void)user->syncPassword();
            }
        for (const auto& o : allOf(m_dataAccessor->managedObjectContext(), CreditCard::entityName()))
            if (auto card = std::dynamic_pointer_cast<CreditCard>(o))
                converted |= card->resealStoredSecrets();
        // One save covers both users and cards, and it is left out when nothing was converted.
        if (converted)
            saveData();
    }
    handleDuplicatePayeesOnce();
    handleBadScheduledTransactionsOnce();
    // Runs before the empty-image repair. That repair also spares rows that still hold imageData,
    // so a picture whose move failed is not deleted by it.
    moveStoredPicturesToFiles();
    handleEmptyImagesOnce();
    handleUnsyncedTransferDepositsOnce();
    handleTL1DeletedCategoriesOnce();
    handleTransfersExchangeRatesOnce();
    handleBadOnlineBankAccountsIdSyncOnce();
    handleDrillDownReports();
    handleInvestmentBadUTSHistoricalDataAndManualPricesDatesOnce();
}

// Sets executeDate back to firstExecuteDate on each handler, whatever date it held. Once schedules
// have moved on, another run would rewind them, and the flag is what prevents that.
void TalloraManager::handleBadScheduledTransactionsOnce()
{
    runFlaggedRepair(kBadScheduledTransactionsHandled, [this] {
        ManagedObjectContext* context = m_dataAccessor->managedObjectContext();
        // Read and written by field name: the scheduled transactions subsystem
        // declares the dates.
        for (const auto& s : allOf(context, QStringLiteral("ScheduledTransactionHandler")))
            setField(s, "executeDate", field(s, "firstExecuteDate"));
    });
}

// Skips the work only when the flag is set and the data was not migrated. A missing flag or a
// fresh migration is enough on its own to run it.
void TalloraManager::handleTL1DeletedCategoriesOnce()
{
    auto defaults = UserDefaults::standardUserDefaults();
    const bool migrated = m_dataAccessor && m_dataAccessor->isDataWasMigrated();
    if (defaults->boolForKey(kTL1DeletedCategoriesHandled) && !migrated)
        return;
    // After a migration it runs again whatever its flag says.
    defaults->removeObjectForKey(kTL1DeletedCategoriesHandled);
    // The flag had to be cleared first, since runFlaggedRepair returns without calling the repair
    // when it finds it set. It comes back only if the save succeeds.
    runFlaggedRepair(kTL1DeletedCategoriesHandled, [this] { locateAndDeleteTL1DeletedCategories(); });
}

// Queues each bank link again as a whole record if its account belongs to a user with an
// unmigrated sync login. The links themselves are not edited, so what the save has to keep is the
// queued commands.
void TalloraManager::handleBadOnlineBankAccountsIdSyncOnce()
{
    runFlaggedRepair(kResyncedOnlineBankAccountsHandled, [this] {
        ManagedObjectContext* context = m_dataAccessor->managedObjectContext();
        for (const auto& o : allOf(context, QStringLiteral("OnlineBankAccount"))) {
            auto link = std::dynamic_pointer_cast<SyncObject>(o);
            auto linked = toOne(o, "account");
            if (!link || !linked)
                continue;
            auto user = toOne<User>(linked, "user");
            if (!hasUnmigratedSyncLogin(user))
                continue;
            logMessage("General", LogLevel::Info, "GID:%@ \nxml:%@", link->GID(), link->objectDataXML());
            queueWholeRecordCommand(link, user);
        }
    });
}

void TalloraManager::handleInvestmentBadUTSHistoricalDataAndManualPricesDatesOnce()
{
    // The subsystem is looked up when the timer fires, not when it is set, so one registered
    // during the delay is still found.
    keep(m_clock->singleShot(kInvestmentRepairDelay, [this] {
        // The holdings' manual prices belong to the investments subsystem; without
        // it the repair waits (its flag stays unset).
        auto investments = FacadeSubsystems::investments();
        // This return must stay ahead of runFlaggedRepair. Entering it with no work to do would
        // still save and set the flag, and the dates would then never be moved.
        if (!investments)
            return;
        runFlaggedRepair(kInvestmentUTCDatesHandled, [investments] { investments->moveManualPriceDatesToUTC(); });
    }));
}

// Finds refund links without a withdrawal whose refund belongs, through its account, to a user
// with a sync login. The list is built anew at each call, so fixRefundWthdrawLinks can call it
// again at the end to count what is left.
std::vector<std::shared_ptr<WithdrawRefundTransactionLink>> TalloraManager::emptyRefundWithdrawLinks()
{
    std::vector<std::shared_ptr<WithdrawRefundTransactionLink>> out;
    ManagedObjectContext* context = m_dataAccessor ? m_dataAccessor->managedObjectContext() : nullptr;
    for (const auto& o : allOf(context, WithdrawRefundTransactionLink::entityName())) {
        auto link = std::dynamic_pointer_cast<WithdrawRefundTransactionLink>(o);
        if (!link || link->withdrawTransaction())
            continue;
        auto user = userOfAccountOf(link->refundTransaction());
        if (user && !user->syncLogin().isEmpty())
            out.push_back(link);
    }
    return out;
}

// The map goes from refund GID to withdrawal GID. Links whose refund is not in it stay empty.
// Nothing is saved here, so the new links stay in the context until a later save.
void TalloraManager::fixRefundWthdrawLinks(const QMap<QString, QString>& refundToWithdraw)
{
    logMessage("Sync", LogLevel::Info, "Empty refunds fix: start applying fetched refunds");
    for (const auto& link : emptyRefundWithdrawLinks()) {
        auto refund = link->refundTransaction();
        if (!refund || !refundToWithdraw.contains(refund->GID()))
            continue;
        const QString withdrawGID = refundToWithdraw.value(refund->GID());
        logMessage("Sync", LogLevel::Info, "Empty refunds fix: link refund '%@' with withdraw '%@'", refund->GID(), withdrawGID);
        // If the GID finds nothing, or finds an object that is not a withdrawal, the cast gives
        // null. The link then stays empty and is counted again in the closing log line.
        link->setWithdrawTransaction(std::dynamic_pointer_cast<WithdrawTransaction>(fetchSyncObjectWithGID(withdrawGID)));
    }
    logMessage("Sync", LogLevel::Info, "Empty refunds fix: finish applying fetched refunds. %li empty refunds left.",
               static_cast<long>(emptyRefundWithdrawLinks().size()));
}

// Moves lines and subcategories of the listed categories to one target and deletes the rest. The
// target may itself be in the list and is then skipped. Returns false without changes for fewer
// than two entries, even when a target is given, or when no target can be chosen.
bool TalloraManager::mergeCategories(const std::vector<std::shared_ptr<TLCategory>>& categories, std::shared_ptr<TLCategory> target)
{
    if (categories.size() < 2)
        return false;
    QString list;
    for (const auto& c : categories)
        if (c)
            list += QStringLiteral("%1 (%2), ").arg(c->name(), c->GID().right(3));
    logMessage("General", LogLevel::Info, "Merge categories: %@ to cateogry %@(%@)", list, target ? target->name() : QString(),
               target ? target->GID() : QString());
    // Without a given target the first category in use wins, not the most used one. With counts of
    // 0, 3 and 5 the second is taken. If none has assignments, the last entry is taken, and it may
    // be null, hence the test that follows.
    if (!target) {
        for (const auto& c : categories)
            if (c && c->assigmentsCountIncludingChilds() > 0) {
                target = c;
                break;
            }
        if (!target)
            target = categories.back();
    }
    if (!target)
        return false;
    for (const auto& c : categories) {
        if (!c || c == target)
            continue;
        // A target inside the merged category's subtree first moves up to the
        // merged category's parent, so that deleting the category spares it.
        if (target->subcategoryOf(c)) {
            // If the target is a direct child of c, this takes it out of c's children before the
            // loop below. Otherwise that loop would make the target its own parent.
            if (auto parent = target->parentCategory())
                parent->removeChildCategoriesObject(target);
            target->setParentCategory(c->parentCategory());
        }
        // Lines and children are handed over before deleteCategory, so the category no longer
        // holds them when it goes.
        for (const auto& line : c->categoryAssigments())
            line->setCategory(target);
        for (const auto& child : c->childCategories()) {
            c->removeChildCategoriesObject(child);
            child->setParentCategory(target);
        }
        deleteCategory(c);
    }
    saveData();
    return true;
}

void TalloraManager::printDict(const QVariantMap& dict)
{
    for (auto it = dict.cbegin(); it != dict.cend(); ++it)
        logMessage("General", LogLevel::Info, "[%@]%@=[%@]%@", QStringLiteral("QString"), it.key(), QString::fromLatin1(it.value().typeName()),
                   it.value().toString());
}

void TalloraManager::reloadBudgets()
{
    auto user = getUser();
    if (!user)
        return;
    auto budgets = FacadeSubsystems::budgets();
    for (const auto& budget : user->budgets()) {
        // The recalculation comes before the notification, so listeners read the updated budget.
        // Without the budgets subsystem the notification is still posted.
        if (budgets)
            budgets->updateChangedBudgetTransactions(budget);
        postNotificationName(tallora_events::BudgetChanged, budget);
    }
}

// Does nothing for a null object or user, so callers may pass the result of a failed cast. It does
// not save, so the command lasts only if the caller saves afterwards.
void TalloraManager::queueWholeRecordCommand(const std::shared_ptr<SyncObject>& object, const std::shared_ptr<User>& user)
{
    if (!object || !user || !m_dataAccessor)
        return;
    auto command = m_dataAccessor->createSyncCommand(1, object->syncObjectType(), object->GID(), object->objectDataXML());
    if (!command)
        return;
    command->setObjectXMLDataType(0);
    command->setRevision(user->syncRevision());
    // The count is read before the command is added, so the numbering starts at zero: with three
    // commands already in the queue, the new one gets order 3.
    command->setOrder(static_cast<qint64>(user->syncCommandsCount()));
    user->addSyncCommandsObject(command);
}

void TalloraManager::handleEmptyImagesOnce()
{
    runFlaggedRepair(kEmptyImagesHandled, [this] {
        ManagedObjectContext* context = m_dataAccessor->managedObjectContext();
        // A picture still kept in the row is not empty: it waits for its file.
        for (const auto& image : allOf(context, QStringLiteral("Image"),
                                       Predicate::isNull(QStringLiteral("imageUrlStr")) && Predicate::isNull(QStringLiteral("imageData"))))
            m_dataAccessor->deleteManagedObject(image);
    });
}

// Returns how many pictures were moved and saved, so a failed save gives 0 even though files were
// written. It needs no flag because the rows that hold imageData are themselves the work list.
int TalloraManager::moveStoredPicturesToFiles()
{
    ManagedObjectContext* context = m_dataAccessor ? m_dataAccessor->managedObjectContext() : nullptr;
    if (!context || context->isReadOnly())
        return 0;
    int moved = 0;
    std::vector<QString> files;
    for (const auto& o : allOf(context, QStringLiteral("Image"), Predicate::notNull(QStringLiteral("imageData")))) {
        auto image = std::dynamic_pointer_cast<Image>(o);
        if (!image || image->storedPictureData().isEmpty() || !image->moveStoredPictureToFile())
            continue;
        ++moved;
        files.push_back(image->imageAbsolutePath());
    }
    if (moved == 0)
        return 0;
    if (!saveData()) {
        // The rows keep their pictures; the next start moves them again.
        logMessage("General", LogLevel::Warning, "Moved pictures not saved yet; their rows keep them until a save");
        return 0;
    }
    logMessage("General", LogLevel::Info, "%@ picture(s) moved from the store to their files", QString::number(moved));
    // Uploads are queued only after the save, so a failed save never queues a file whose move the
    // store has not recorded. When receipt storage is not signed in, the pictures are still moved
    // but no upload is queued here.
    if (auto sync = FacadeSubsystems::sync(); sync && sync->isReceiptStorageSignedIn())
        for (const QString& path : files)
            sync->addReceiptToSyncQueue(path, ReceiptSyncOperation::Upload);
    return moved;
}

// Works like the bank link repair, but for the incoming legs of transfers. The leg is not edited,
// only queued again, and a leg without a user or with a migrated login is skipped.
void TalloraManager::handleUnsyncedTransferDepositsOnce()
{
    runFlaggedRepair(kUnsyncedTransferDepositsHandled, [this] {
        ManagedObjectContext* context = m_dataAccessor->managedObjectContext();
        for (const auto& o : allOf(context, TransferDepositTransaction::entityName())) {
            auto leg = std::dynamic_pointer_cast<SyncObject>(o);
            auto user = userOfAccountOf(o);
            if (!leg || !hasUnmigratedSyncLogin(user))
                continue;
            logMessage("General", LogLevel::Info, "GID:%@ \nxml:%@", leg->GID(), leg->objectDataXML());
            queueWholeRecordCommand(leg, user);
        }
    });
}

void TalloraManager::handleTransfersExchangeRatesOnce()
{
    runFlaggedRepair(kTransfersExchangeRatesHandled, [this] { handleTransfersExchangeRatesForAllUsers(); });
}

void TalloraManager::handleTransfersExchangeRatesForAllUsers()
{
    ManagedObjectContext* context = m_dataAccessor ? m_dataAccessor->managedObjectContext() : nullptr;
    for (const auto& o : allOf(context, TransferWithdrawTransaction::entityName())) {
        auto outgoing = std::dynamic_pointer_cast<TransferWithdrawTransaction>(o);
        if (!outgoing)
            continue;
        auto incoming = outgoing->recipientTransaction();
        // Without an incoming leg, or with a zero amount on either side, the
        // transfer has no usable rate: its rates stay as they are.
        if (!incoming || outgoing->amount() == 0 || incoming->amount() == 0)
            continue;
        // Both legs store the same rate, incoming over outgoing, without a sign. An outgoing -100
        // with an incoming 92 gives 0.92.
        const double rate = std::fabs(incoming->amount() / outgoing->amount());
        // Two non-zero amounts can still divide to infinity when the outgoing one is extremely
        // small.
        if (!std::isfinite(rate))
            continue;
        // Commands for both legs go into the queue of the user who owns the outgoing account.
        auto user = userOfAccountOf(outgoing);
        // The exact comparison is enough here: unchanged amounts give the same double again, so a
        // repeated run queues nothing for legs already corrected.
        if (outgoing->currencyExchangeRate() != rate) {
            outgoing->setCurrencyExchangeRate(rate);
            queueWholeRecordCommand(outgoing, user);
        }
        if (incoming->currencyExchangeRate() != rate) {
            incoming->setCurrencyExchangeRate(rate);
            queueWholeRecordCommand(incoming, user);
        }
    }
    // Saves on its own so that it also works when called without the flag. Under
    // handleTransfersExchangeRatesOnce a second save follows, and that one decides whether the
    // flag is set.
    saveData();
}

void TalloraManager::handleDrillDownReports()
{
    ManagedObjectContext* context = m_dataAccessor ? m_dataAccessor->managedObjectContext() : nullptr;
    if (!context || !m_dataAccessor->managedObjectModel()->entity(QStringLiteral("CustomReport")))
        return;
    bool changed = false;
    for (const auto& o : allOf(context, QStringLiteral("CustomReport"))) {
        // A changed report has type 7 and no longer matches, so this step can run at each start
        // without a flag.
        if (!field(o, "isReportSaved").toBool() || field(o, "predefinedReportType").toLongLong() != 10)
            continue;
        setField(o, "predefinedReportType", 7);
        setField(o, "chartType", 2);
        changed = true;
        auto user = toOne<User>(o, "user");
        // A sync login is enough here; the migration state is not looked at, unlike in the repairs
        // that use hasUnmigratedSyncLogin.
        if (user && !user->syncLogin().isEmpty())
            queueWholeRecordCommand(std::dynamic_pointer_cast<SyncObject>(o), user);
    }
    if (changed)
        saveData();
}

// Looks for the user's category under the GID as given, then under forms that add, drop or swap
// the login and the numeric user id. Returns null if no form names a category of this user.
// reuploadGID is recorded only when a changed form matched, not when the GID was right as it
// stood.
std::shared_ptr<SyncObject> TalloraManager::fetchCategoryWithBadGID(const QString& gid, const std::shared_ptr<User>& user,
                                                                    const QString& reuploadGID)
{
    if (gid.isEmpty() || !user)
        return nullptr;
    // The facade's query helper, or one over the accessor's context.
    FetchHelper local(m_dataAccessor ? m_dataAccessor->managedObjectContext() : nullptr);
    FetchHelper* helper = fetchHelper() ? fetchHelper() : &local;
    auto categoryOfUser = [&](const std::shared_ptr<ManagedObject>& o) -> std::shared_ptr<SyncObject> {
        auto category = std::dynamic_pointer_cast<TLCategory>(o);
        if (category && category->user().get() == user.get())
            return category;
        return nullptr;
    };
    // The GID as it is: accepted only when it names a category of this user,
    // never another user's object or an object of another kind.
    if (auto found = categoryOfUser(helper->fetchSyncObjectWithGID(gid)))
        return found;

    const QString U = QString::number(user->syncUserId());
    const QString L = user->syncLogin();
    QStringList candidates;
    // Drops forms shorter than four characters, which could be left after cutting out the login or
    // id. With login "ann", "annC12" leaves "C12", which is not tried.
    auto addIfLong = [&](const QString& c) {
        if (c.size() >= 4)
            candidates << c;
    };
    // For id 42 and login "ann", the GID "annC123" gives "C123", "42_annC123", "42annC123",
    // "42C123" and "42_C123", in that order. The last two steps work the other way round:
    // "42_C123" gives "C123" and "annC123".
    if (!L.isEmpty())
        addIfLong(QString(gid).remove(L));
    candidates << U + QLatin1Char('_') + gid << U + gid;
    // The login must not be empty here, because replacing an empty text in a QString inserts the
    // id between the characters.
    if (!L.isEmpty())
        candidates << QString(gid).replace(L, U) << QString(gid).replace(L, U + QLatin1Char('_'));
    addIfLong(QString(gid).remove(U + QLatin1Char('_')));
    if (!L.isEmpty())
        addIfLong(QString(gid).replace(U + QLatin1Char('_'), L));

    std::shared_ptr<SyncObject> result;
    // The first match wins, so the order of the candidates is their priority. If none matches, the
    // last lookup leaves result null.
    for (const QString& candidate : candidates) {
        if ((result = categoryOfUser(helper->fetchCategoryWithGID(candidate))))
            break;
    }
    if (!result) {
        // Handles a prefix made with another id. For user 42, "17_C123" is cut to "C123" and tried
        // as "42_C123", "42C123" and then with the login in front. The pattern also accepts a bare
        // leading underscore.
        static const QRegularExpression prefixed(QStringLiteral("^[0-9]*_"));
        const QRegularExpressionMatch m = prefixed.match(gid);
        if (m.hasMatch()) {
            const QString rest = gid.mid(m.capturedLength());
            result = categoryOfUser(helper->fetchCategoryWithGID(U + QLatin1Char('_') + rest));
            if (!result)
                result = categoryOfUser(helper->fetchCategoryWithGID(U + rest));
            if (!result && !L.isEmpty())
                result = categoryOfUser(helper->fetchCategoryWithGID(L + rest));
        }
    }
    if (result && !reuploadGID.isEmpty() && !m_objectsGIDsToForceResync.contains(reuploadGID))
        m_objectsGIDsToForceResync.append(reuploadGID);
    return result;
}

// Gives only logins held by at least two users, or nullopt when there are none, so a returned map
// is never empty. Users without a login are grouped under the empty key, so two of them count as
// sharing one.
std::optional<QMap<QString, std::vector<std::shared_ptr<User>>>> TalloraManager::duplicatedUsers()
{
    QMap<QString, std::vector<std::shared_ptr<User>>> groups;
    for (const auto& user : allUsers())
        groups[user->syncLogin()].push_back(user);
    QMap<QString, std::vector<std::shared_ptr<User>>> shared;
    for (auto it = groups.cbegin(); it != groups.cend(); ++it)
        if (it.value().size() > 1)
            shared.insert(it.key(), it.value());
    if (shared.isEmpty())
        return std::nullopt;
    return shared;
}
