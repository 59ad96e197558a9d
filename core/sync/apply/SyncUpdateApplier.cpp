#include "core/sync/apply/SyncUpdateApplier.h"

#include "core/foundation/CurrencyConverter.h"
#include "core/foundation/FacadeServices.h"
#include "core/foundation/Logging.h"
#include "core/foundation/ParallelBlocks.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/PayeeNameIndex.h"
#include "core/manager/TalloraManager.h"
#include "core/model/SyncObject.h"
#include "core/model/User.h"
#include "core/foundation/XMLReader.h"
#include "core/sync/apply/SyncRecordReader.h"
#include "core/sync/engine/SyncCommitQueue.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/ValueObject.h"
#include "platform/store/HeldWriteSteps.h"
#include "platform/store/ManagedObjectContext.h"

#include <QElapsedTimer>
#include <sqlite3.h>
#include <QRegularExpression>
#include <QSet>
#include <QThreadPool>
#include <algorithm>

namespace {

// Apply rank by type code 0-19: payees, categories, tags, online banking,
// groups, accounts, transactions, holdings, scheduled, budgets, reports,
// settings, cards, dashboards, plans.
constexpr int kPriority[20] = {7, 8, 11, 10, 12, 13, 15, 1, 0, 16, 14, 6, 17, 18, 3, 4, 5, 19, 2, 9};
constexpr int kCategoryPriority = 1;
// A budget transfer follows every budget (11) and precedes what ranks 12 on.
constexpr double kBudgetTransferRank = 11.5;

const QString kTransferBudget = QStringLiteral("Transfer budget transaction");
const QString kTransferDeposit = QStringLiteral("Transfer deposit transaction");
const QString kRefund = QStringLiteral("Refund transaction");
const QString kParentKey = QStringLiteral("parentCategoryGID");

bool isBudgetTransferText(const SyncCommandDTO& c)
{
    return c.objectType == syncTypeCode(SyncObjectType::Transaction) && c.objectDataXML.contains(kTransferBudget);
}

QString recordType(SyncCommandDTO& c)
{
    if (!c.objectDataDictValid() && !c.objectDataXML.isEmpty()) {
        const QString gid = c.objectGID;
        c.parseObjectDataXML();
        if (c.objectGID.isEmpty())
            c.objectGID = gid;
    }
    return c.objectDataDict().value(QStringLiteral("type")).toString();
}

// What the apply order looks at of one command, the command itself left
// where it is until the order is known.
struct SortEntry {
    const SyncCommandDTO* command = nullptr;
    size_t at = 0;  // the command's place in the list sorted
    double rank = 0;
    bool budgetTransfer = false;
    bool deposit = false;  // a transaction of the type "Transfer deposit transaction"
    bool refund = false;   // a transaction of the type "Refund transaction"
    bool last = false;     // put after everything else
};

bool before(const SortEntry& a, const SortEntry& b)
{
    const int ta = a.command->objectType, tb = b.command->objectType;
    if (ta >= 20 || tb >= 20)
        return ta < tb;
    if (a.rank != b.rank)
        return a.rank < b.rank;
    if (ta == syncTypeCode(SyncObjectType::Transaction) && !(a.budgetTransfer && b.budgetTransfer)) {
        if (a.deposit != b.deposit)
            return b.deposit;
        if (a.refund != b.refund)
            return b.refund;
    }
    if (a.command->revision != b.command->revision)
        return a.command->revision < b.command->revision;
    if (a.command->order != b.command->order)
        return a.command->order < b.command->order;
    return a.command->objectGID < b.command->objectGID;
}

// Parents before children among the category commands. A parent reference
// that loops back (a category its own ancestor) cannot be placed: the first
// category still waiting loses its parent and is sent again in full.
void orderCategoriesParentsFirst(std::vector<SyncCommandDTO>& run, QStringList* repairedGIDs)
{
    QStringList pending;
    std::vector<QString> parents;
    for (auto& c : run) {
        recordType(c);
        pending << c.objectGID;
        parents.push_back(c.objectDataDict().value(kParentKey).toString());
    }
    std::vector<bool> taken(run.size(), false);
    std::vector<SyncCommandDTO> out;
    out.reserve(run.size());
    while (out.size() < run.size()) {
        bool progressed = false;
        for (size_t i = 0; i < run.size(); ++i) {
            if (taken[i])
                continue;
            if (parents[i].isEmpty() || !pending.contains(parents[i])) {
                taken[i] = true;
                pending.removeOne(run[i].objectGID);
                out.push_back(run[i]);
                progressed = true;
            }
        }
        if (progressed)
            continue;
        for (size_t i = 0; i < run.size(); ++i) {
            if (taken[i])
                continue;
            SyncCommandDTO& c = run[i];
            logMessage("Sync", LogLevel::Warning, "Category parent loop broken at GID='%@'", c.objectGID);
            static const QRegularExpression parentAttribute(QStringLiteral(" parentCategoryGID='[^']*'"));
            c.objectDataXML.replace(parentAttribute, QStringLiteral(" parentCategoryGID=''"));
            c.objectDataDict().insert(kParentKey, QString());
            parents[i].clear();
            if (repairedGIDs)
                *repairedGIDs << c.objectGID;
            break;
        }
    }
    run = std::move(out);
}

} // namespace

SyncUpdateApplier::SyncUpdateApplier(TalloraManager& facade, SyncCommitQueue& queue) : m_facade(facade), m_queue(queue)
{
}

int SyncUpdateApplier::objectPriority(int objectType)
{
    return objectType >= 0 && objectType < 20 ? kPriority[objectType] : objectType;
}

namespace {

// The apply order; with budgetTransfersLast the transactions of the budget
// transfer type then follow everything else (as
// sortUpdateTransferBudgetTransactionSyncCommands puts them), each record's
// type read once.
std::vector<SyncCommandDTO> applyOrderOf(std::vector<SyncCommandDTO> commands, QStringList* repairedGIDs, bool budgetTransfersLast)
{
    // What the order looks at is read by a few threads: the records are
    // independent, and reading them is most of the sort's time.
    constexpr size_t kEntriesPerBlock = 512;
    std::vector<SortEntry> entries(commands.size());
    parallel_blocks::forEachBlock(
        commands.size(), kEntriesPerBlock, parallel_blocks::defaultHelpers(), [] { return 0; },
        [&](size_t begin, size_t end, int&) {
            for (size_t i = begin; i < end; ++i) {
                SyncCommandDTO& c = commands[i];
                SortEntry& e = entries[i];
                e.command = &c;
                e.at = i;
                e.budgetTransfer = isBudgetTransferText(c);
                e.rank = e.budgetTransfer ? kBudgetTransferRank : SyncUpdateApplier::objectPriority(c.objectType);
                if (c.objectType == syncTypeCode(SyncObjectType::Transaction)) {
                    const QString type = recordType(c);
                    e.deposit = type == kTransferDeposit;
                    e.refund = type == kRefund;
                    e.last = budgetTransfersLast && type == kTransferBudget;
                }
            }
        },
        [](size_t) { return true; });
    std::stable_sort(entries.begin(), entries.end(), before);
    // Those put last leave the category commands' run as it is: they are
    // transactions.
    std::stable_partition(entries.begin(), entries.end(), [](const SortEntry& e) { return !e.last; });
    std::vector<SyncCommandDTO> out;
    out.reserve(entries.size());
    for (const auto& e : entries)
        out.push_back(std::move(commands[e.at]));
    // The category commands stand together after the sort.
    auto isCategory = [](const SyncCommandDTO& c) { return c.objectType == syncTypeCode(SyncObjectType::Category); };
    auto first = std::find_if(out.begin(), out.end(), isCategory);
    if (first != out.end()) {
        auto last = std::find_if_not(first, out.end(), isCategory);
        std::vector<SyncCommandDTO> run(std::make_move_iterator(first), std::make_move_iterator(last));
        orderCategoriesParentsFirst(run, repairedGIDs);
        std::move(run.begin(), run.end(), first);
    }
    (void)kCategoryPriority;
    return out;
}

} // namespace

std::vector<SyncCommandDTO> SyncUpdateApplier::sortUpdateSyncCommands(std::vector<SyncCommandDTO> commands, QStringList* repairedGIDs)
{
    return applyOrderOf(std::move(commands), repairedGIDs, false);
}

std::vector<SyncCommandDTO> SyncUpdateApplier::sortUpdateTransferBudgetTransactionSyncCommands(std::vector<SyncCommandDTO> commands)
{
    std::vector<SyncCommandDTO> others, transfers;
    for (auto& c : commands) {
        const bool transfer = c.objectType == syncTypeCode(SyncObjectType::Transaction) && recordType(c) == kTransferBudget;
        (transfer ? transfers : others).push_back(std::move(c));
    }
    for (auto& t : transfers)
        others.push_back(std::move(t));
    return others;
}

std::vector<SyncCommandDTO> SyncUpdateApplier::applyOrder(std::vector<SyncCommandDTO> commands, QStringList* repairedGIDs)
{
    return applyOrderOf(std::move(commands), repairedGIDs, true);
}

void SyncUpdateApplier::setSyncRevision(const std::shared_ptr<User>& user, qint64 revision)
{
    if (!user)
        return;
    if (user->syncRevision() < revision)
        user->setSyncRevision(revision);
    logMessage("Sync", LogLevel::Info, "Set new revision: %@ for user:%@", QString::number(revision), user->syncLogin());
}

std::vector<std::shared_ptr<SyncObject>> SyncUpdateApplier::objectsArrayForPath(TalloraManager& facade, const QString& path,
                                                                                const QVariantMap& record, const std::shared_ptr<User>& user,
                                                                                const QString& reuploadGID)
{
    std::vector<std::shared_ptr<SyncObject>> out;
    for (const QVariant& entry : SyncCommandDTO::propertiesDictsArrayForPath(path, record)) {
        const QString gid = entry.toMap().value(QStringLiteral("objectGID")).toString();
        if (gid.isEmpty())
            continue;
        auto object = SyncRecordReader::objectOfUser(facade, gid, user);
        if (!object && user) {
            object = facade.fetchCategoryWithBadGID(gid, user, reuploadGID);
            if (object && !reuploadGID.isEmpty())
                facade.objectsGIDsToForceResyncArray() << reuploadGID;
        }
        if (object)
            out.push_back(std::move(object));
    }
    return out;
}

// ---------------------------------------------------------------------------
// The update loop

ManagedObjectContext* SyncUpdateApplier::store() const
{
    return m_facade.dataAccessor() ? m_facade.dataAccessor()->managedObjectContext() : nullptr;
}

void SyncUpdateApplier::takeBackUpdate()
{
    auto* context = store();
    if (!context)
        return;
    // The slices written into the held transaction become unsaved again
    // first, so that the journal takes back exactly the update's part.
    if (m_holdsSave) {
        m_holdsSave = false;
        context->rollbackHeldSave();
    }
    if (m_journalActive)
        context->undoChangeJournal();
    m_journalActive = false;
    context->endValueCensus();
    // Names taken back are not the ones the payee index holds.
    PayeeNameIndex::forget(&m_facade);
}

std::shared_ptr<const HeldStepsProgress> SyncUpdateApplier::heldStepsProgress() const
{
    auto* context = store();
    if (!m_holdsSave || !context || !context->isHoldingSave() || !context->persistentStore())
        return nullptr;
    return context->persistentStore()->heldWriteStepsProgress();
}

bool SyncUpdateApplier::waitForHeldSteps(const std::shared_ptr<const HeldStepsProgress>& steps, int most, const SyncUpdateEnvironment& env)
{
    if (!steps)
        return true;
    while (!steps->waitUntilAtMost(most, kCancelCheckWhileWriting))
        if (env.isCancelled())
            return false;
    return true;
}

void SyncUpdateApplier::beforeSave()
{
    if (!m_journalActive || m_inStep)
        return;
    if (!store())
        return;
    logMessage("Sync", LogLevel::Info, "A save during a sync update: the update's changes wait and the update starts over");
    takeBackUpdate();
    m_restartRequested = true;
}

void SyncUpdateApplier::applyOne(SyncApplyContext& context, SyncCommandDTO& command)
{
    auto* objects = store();
    const auto applier = SyncApplierTable::applierFor(command.objectType);
    if (!applier || !objects)
        return;
    m_inStep = true;
    objects->resumeChangeJournal();
    m_facade.disableDataSaving();
    applier(context, command);
    m_facade.enableDataSaving();
    objects->pauseChangeJournal();
    m_inStep = false;
}

namespace {

// Commands whose GIDs are looked up in the store together, ahead of their
// apply. What is known so stays known over the slices' writes, so a look-up
// serves a few slices.
constexpr size_t kCommandsPerGIDLookup = 128;
// An update of more commands than one look-up takes first reads which GIDs
// the store holds at all, when it holds no more than the update brings (a
// first download, mostly): the look-ups then ask SQL only for those. Past
// this many the read would hold the main thread too long.
constexpr size_t kMostGIDsInCensus = 16384;

// The GIDs a record may look up: every text of an attribute named as a GID
// (its own, and its references), at any depth of the record.
void addRecordGIDs(const QVariantMap& record, QStringList& out)
{
    for (auto it = record.cbegin(); it != record.cend(); ++it) {
        const QVariant& value = it.value();
        switch (value.typeId()) {
        case QMetaType::QString:
            if (it.key().endsWith(QLatin1String("gid"), Qt::CaseInsensitive))
                out << value.toString().trimmed();
            break;
        case QMetaType::QVariantMap: addRecordGIDs(value.toMap(), out); break;
        case QMetaType::QVariantList:
            for (const QVariant& entry : value.toList())
                if (entry.typeId() == QMetaType::QVariantMap)
                    addRecordGIDs(entry.toMap(), out);
            break;
        default: break;
        }
    }
}

} // namespace

size_t SyncUpdateApplier::lookUpGIDsAhead(const std::vector<SyncCommandDTO>& commands, size_t from)
{
    const size_t to = std::min(commands.size(), from + kCommandsPerGIDLookup);
    auto* objects = store();
    if (!objects)
        return to;
    QStringList gids;
    for (size_t i = from; i < to; ++i) {
        gids << commands[i].objectGID;
        if (m_recordGIDs.size() == commands.size())
            gids << m_recordGIDs[i];
        else
            addRecordGIDs(commands[i].objectDataDict(), gids);
    }
    // A failed look-up leaves every fetch to ask SQL itself.
    objects->prefetchByValue(SyncObject::entityName(), QStringLiteral("GID"), gids);
    return to;
}

namespace {

// Writing a command is taken to cost at least half of its apply (a
// transaction's measures about that): what a slice's write measures is
// shared out among its kinds by estimate, and a kind's share from its first
// slice may be far too low.
constexpr double kLeastWriteShare = 0.5;

} // namespace

void SyncUpdateApplier::applySlice(SyncApplyContext& context, std::vector<SyncCommandDTO>& commands, size_t& next,
                                   const SyncUpdateEnvironment& env)
{
    QElapsedTimer clock;
    clock.start();
    const TalloraManager::SyncServiceSetUpHeld setUpHeld(m_facade);
    auto* objects = store();
    auto elapsedMs = [&] { return double(clock.nsecsElapsed()) / 1e6; };
    // The slice's time covers its write too. What one command of a kind
    // takes to apply and to write is known from the slices before (a
    // budget's apply costs fifty transactions'), so the slice stops before
    // a command that would not fit, whatever kinds came before it.
    struct SliceKind {
        int type = 0;
        size_t count = 0;
        double applyMs = 0;
        double writeMs = 0;  // estimated
    };
    std::vector<SliceKind> kinds;  // a few: the commands come sorted by kind
    size_t applied = 0;
    double appliedMs = 0;
    double writeMs = 0;  // the estimated write of the commands applied so far
    auto kindIn = [&](int type) -> SliceKind* {
        for (SliceKind& k : kinds)
            if (k.type == type)
                return &k;
        return nullptr;
    };
    auto applyEstimate = [&](int type) {
        if (const SliceKind* k = kindIn(type))
            return k->applyMs / double(k->count);
        if (const auto it = m_kindCosts.find(type); it != m_kindCosts.end())
            return it->second.applyMs;
        return applied > 0 ? appliedMs / double(applied) : 0.0;
    };
    auto writeEstimate = [&](int type, double applyMs) {
        if (!m_holdsSave)
            return 0.0;
        const double least = applyMs * kLeastWriteShare;
        const auto it = m_kindCosts.find(type);
        return it != m_kindCosts.end() && it->second.writeWeight > 0 ? std::max(it->second.writeMs, least) : least;
    };
    auto fits = [&](double moreMs, int type) {
        const double applyMs = applyEstimate(type);
        return elapsedMs() + moreMs + applyMs + writeMs + writeEstimate(type, applyMs) < env.sliceMilliseconds;
    };
    do {
        SyncCommandDTO& command = commands[next];
        // The GIDs the next commands refer to are found in one query: the
        // appliers' look-ups then answer from memory. A look-up that would
        // not fit in what is left of the slice waits for the next one.
        if (objects && (next >= m_lookedUpTo || !objects->hasPrefetchedValues())) {
            if (applied > 0 && !fits(m_lookupMs, command.objectType))
                break;
            QElapsedTimer lookup;
            lookup.start();
            m_lookedUpTo = lookUpGIDsAhead(commands, next);
            m_lookupMs = double(lookup.nsecsElapsed()) / 1e6;
        }
        command.userData = context.user;
        QElapsedTimer one;
        one.start();
        applyOne(context, command);
        const double ms = double(one.nsecsElapsed()) / 1e6;
        SliceKind* kind = kindIn(command.objectType);
        if (!kind)
            kind = &kinds.emplace_back(SliceKind{command.objectType});
        ++kind->count;
        kind->applyMs += ms;
        const double write = writeEstimate(command.objectType, ms);
        kind->writeMs += write;
        writeMs += write;
        appliedMs += ms;
        ++next;
        ++applied;
        if (env.commandApplied)
            env.commandApplied(qint64(next));
        if (context.hasFailed())
            return;
    } while (next < commands.size() && fits(0, commands[next].objectType));
    double measuredWriteMs = 0;
    if (m_holdsSave) {
        QElapsedTimer write;
        write.start();
        writeHeldStep(m_facade);
        measuredWriteMs = double(write.nsecsElapsed()) / 1e6;
    }
    // What the slice's kinds cost is kept for the slices after. The kinds
    // whose write was measured before keep their share of the write; what
    // is left of it goes to the kinds new in this slice, at most their
    // estimates (a budget writes far less than its apply suggests). Each
    // figure weighs by the commands it was measured on, the older ones at
    // half: one budget at the end of a slice of transactions says little.
    double knownMs = 0, newMs = 0;
    for (const SliceKind& k : kinds) {
        const auto it = m_kindCosts.find(k.type);
        (it != m_kindCosts.end() && it->second.writeWeight > 0 ? knownMs : newMs) += k.writeMs;
    }
    const double knownScale = knownMs <= 0 ? 0.0 : newMs > 0 ? std::min(1.0, measuredWriteMs / knownMs) : measuredWriteMs / knownMs;
    const double newScale = newMs <= 0 ? 0.0 : std::min(1.0, std::max(0.0, measuredWriteMs - knownMs * knownScale) / newMs);
    auto weighed = [](double& figure, double& weight, double measured, double count) {
        weight /= 2;
        figure = (figure * weight + measured * count) / (weight + count);
        weight += count;
    };
    for (const SliceKind& k : kinds) {
        KindCost& cost = m_kindCosts[k.type];
        const double count = double(k.count);
        const bool known = cost.writeWeight > 0;
        weighed(cost.applyMs, cost.applyWeight, k.applyMs / count, count);
        if (m_holdsSave)
            weighed(cost.writeMs, cost.writeWeight, k.writeMs * (known ? knownScale : newScale) / count, count);
    }
}

bool SyncUpdateApplier::writeHeldStep(TalloraManager& facade)
{
    auto* context = facade.dataAccessor() ? facade.dataAccessor()->managedObjectContext() : nullptr;
    if (!context || !context->isHoldingSave())
        return false;
    std::lock_guard lock(facade.saveDataLock());
    Error error;
    // What could not be written stays unsaved for the next step or the
    // closing commit.
    if (!context->save(&error)) {
        logMessage("Sync", LogLevel::Warning, "Writing a step of a held save failed: %@", error.message);
        return false;
    }
    // The store sends the steps' changed pages to the log itself, once every
    // so many written objects: a page that every small step changes (an
    // index's last leaf) is not written out again for each of them, and the
    // commit still writes only the last few steps' pages.
    return true;
}

bool SyncUpdateApplier::readRecords(std::vector<SyncCommandDTO>& commands, const SyncUpdateEnvironment& env)
{
    // The records are independent: a few threads read them, each with its
    // own parser context; this thread alone watches for a cancel.
    return parallel_blocks::forEachBlock(
        commands.size(), kRecordsBetweenCancelChecks, parallel_blocks::defaultHelpers(), [] { return std::make_unique<XMLRecordReader>(); },
        [&](size_t begin, size_t end, std::unique_ptr<XMLRecordReader>& reader) {
            for (size_t i = begin; i < end; ++i) {
                SyncCommandDTO& c = commands[i];
                if (c.objectDataDictValid() || c.objectDataXML.isEmpty())
                    continue;
                const QString gid = c.objectGID;
                c.parseObjectDataXML(*reader);
                // A record without its own GID leaves the command's.
                if (c.objectGID.isEmpty())
                    c.objectGID = gid;
            }
        },
        [&](size_t) { return !env.isCancelled(); });
}

bool SyncUpdateApplier::prepareRecords(std::vector<SyncCommandDTO>& commands, const SyncUpdateEnvironment& env)
{
    const auto preparers = SyncApplierTable::preparers();
    m_recordGIDs.assign(commands.size(), QStringList());
    // Independent records, read by a few threads as readRecords reads them.
    const bool whole = parallel_blocks::forEachBlock(
        commands.size(), kRecordsBetweenCancelChecks, parallel_blocks::defaultHelpers(), [] { return 0; },
        [&](size_t begin, size_t end, int&) {
            for (size_t i = begin; i < end; ++i) {
                SyncCommandDTO& c = commands[i];
                addRecordGIDs(c.objectDataDict(), m_recordGIDs[i]);
                if (!c.objectDataDictValid() || c.isObjectDataInvalid())
                    continue;
                if (const auto preparer = preparers.value(c.objectType))
                    c.setPreparedRecord(preparer(c));
            }
        },
        [&](size_t) { return !env.isCancelled(); });
    if (!whole)
        m_recordGIDs.clear();
    return whole;
}

namespace {

void logCommands(const std::vector<SyncCommandDTO>& commands, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i) {
        const SyncCommandDTO& command = commands[i];
        const int type = command.objectType;
        if (type == syncTypeCode(SyncObjectType::ProtectionSettings) || type == syncTypeCode(SyncObjectType::CreditCard) ||
            type == syncTypeCode(SyncObjectType::OnlineBankUser))
            logMessage("Sync", LogLevel::Detail, "Sync update command xml: (%i) %@", command.commandId, command.objectGID);
        else
            logMessage("Sync", LogLevel::Detail, "Sync update command xml: (%i) %@", command.commandId, command.objectDataXML);
    }
}

} // namespace

bool SyncUpdateApplier::syncUpdateDataWithSyncCommands(std::vector<SyncCommandDTO> commands, const std::shared_ptr<User>& user,
                                                       int localRevision, int newRevision, bool clearCommitted,
                                                       const SyncUpdateEnvironment& env)
{
    auto post = [&](const QString& name, const ObjectPtr& object) {
        env.callMainThread([&] { m_facade.postNotificationName(name, object); }, false);
    };
    if (!user)
        return false;
    const bool storesRevision = newRevision >= 0 && newRevision != localRevision;
    if (commands.empty() && !clearCommitted && !storesRevision)
        return true;
    // What the appliers change in the user defaults (a settings record's
    // password attempts, say) reaches their files as the update ends, from
    // this thread: no slice waits for the disk.
    const UserDefaults::HeldWrites heldDefaults;
    const bool initial = localRevision == 0;
    if (!commands.empty())
        post(tallora_events::SyncUpdateProgress, ValueObject::make(1));
    if (env.isCancelled())
        return false;

    // The facade's creates of transactions convert amounts through the shared
    // rate store. Made here, its first use (its rate file read, its thread,
    // and the main-thread turn that loads the system's network watch) falls
    // while the records are read, not into the first slice.
    if (std::any_of(commands.cbegin(), commands.cend(), [](const SyncCommandDTO& c) {
            return c.objectType == syncTypeCode(SyncObjectType::Transaction) && !c.isDelete();
        }))
        CurrencyConverter::sharedCurrencyConverter();

    // Every record is read here on the sync thread, with one parser context;
    // the main thread only applies them.
    if (!readRecords(commands, env))
        return false;
    QStringList repaired;
    commands = applyOrder(std::move(commands), &repaired);
    if (!prepareRecords(commands, env))
        return false;
    logMessage("Sync", LogLevel::Info, "New sync update %li commands availible.", qint64(commands.size()));
    // Commands of a revision reached before were applied by an earlier cycle.
    const bool alreadyApplied = localRevision != 0 && localRevision >= newRevision;
    const size_t count = alreadyApplied ? 0 : commands.size();

    bool externalOff = false;
    if (initial || count > 6)
        env.callMainThread([&] { externalOff = m_facade.disableExternalNotifications(); }, false);
    if (count > 0) {
        const QString text = StringsLocalizer::sharedStringsLocalizer()->localizedString(QStringLiteral("SYNC_STEP_3_DESC"));
        post(tallora_events::SyncUpdateProgressMessage, ValueObject::make(text));
        post(tallora_events::SyncUpdateProgress, ValueObject::make(0));
    }

    SyncApplyContext context{m_facade, m_queue, user};
    auto* store = this->store();
    bool saved = false, cancelled = false, begun = false, failed = false;
    for (int start = 0; start < kMaxStarts && !saved && !cancelled && !failed; ++start) {
        bool ready = false;
        env.callMainThread(
            [&] {
                if (!store || !store->beginChangeJournal())
                    return;
                m_journalActive = true;
                m_restartRequested = false;
                m_kindCosts.clear();
                m_lookedUpTo = 0;
                m_lookupMs = 0;
                begun = true;
                // The transactions' payees are found by name for every
                // record: through the index the facade's imports use.
                if (!m_payeeRun) {
                    m_payeeRun = true;
                    PayeeNameIndex::beginRun(&m_facade);
                }
                // The slices are written as they are applied, into one
                // transaction that only the closing commit ends: a kill
                // before it leaves the store as it was.
                if (!store->isReadOnly() && !store->isHoldingSave()) {
                    Error error;
                    // The store's worker writes each slice while the next
                    // one is applied here.
                    m_holdsSave = store->beginHeldSave(&error, m_slicesOnWorker ? ManagedObjectContext::HeldSteps::OnWorker
                                                                                 : ManagedObjectContext::HeldSteps::WrittenHere);
                    if (!m_holdsSave)
                        logMessage("Sync", LogLevel::Warning, "The sync update is written at its end only: %@", error.message);
                }
                if (count > kCommandsPerGIDLookup)
                    store->beginValueCensus(SyncObject::entityName(), QStringLiteral("GID"), std::min(count, kMostGIDsInCensus));
                if (clearCommitted) {
                    store->resumeChangeJournal();
                    m_queue.syncClearCommitCommandsArray(user);
                    store->pauseChangeJournal();
                }
                ready = true;
            },
            false);
        if (!ready) {
            cancelled = env.isCancelled();
            if (!cancelled)
                logMessage("Sync", LogLevel::Error, "A sync update could not begin its store journal");
            break;
        }
        // The commands go to the main thread a slice at a time; between two
        // slices the window serves the user.
        bool restart = false;
        size_t next = 0;
        while (next < count) {
            if (env.isCancelled()) {
                cancelled = true;
                break;
            }
            const size_t from = next;
            std::shared_ptr<const HeldStepsProgress> steps;
            env.callMainThread(
                [&] {
                    if (m_restartRequested) {
                        restart = true;
                        return;
                    }
                    applySlice(context, commands, next, env);
                    steps = heldStepsProgress();
                    m_facade.postNotificationName(tallora_events::SyncUpdateProgress, ValueObject::make(float(double(next) / double(count))));
                },
                false);
            logCommands(commands, from, next);
            if (restart)
                break;
            if (context.hasFailed()) {
                logMessage("Sync", LogLevel::Warning, "Sync update not applied: %@ (GID='%@')", context.failure, commands[next - 1].objectGID);
                failed = true;
                break;
            }
            if (next == from) {
                // The call was not made: the thread was cancelled meanwhile.
                cancelled = true;
                break;
            }
            // While the worker still writes the slice before this one, the
            // next waits here (not in a turn of the main thread): at most
            // one slice is ever behind. A slice that starts a new kind reads
            // what the store holds of it (a table's last row key, the
            // relations of the record it updates), which waits for every
            // written step: those slices start once the worker is done.
            const bool newKind = next < count && commands[next].objectType != commands[next - 1].objectType;
            if (!waitForHeldSteps(steps, newKind ? 0 : 1, env)) {
                cancelled = true;
                break;
            }
            env.callMainThread([] {}, false);
            env.sleep(kPauseAfterSlice);
        }
        if (failed)
            break;
        if (cancelled || env.isCancelled()) {
            cancelled = true;
            break;
        }
        if (restart) {
            ++m_restarts;
            context.failure.clear();
            context.startOver();
            continue;
        }
        // The pages the last steps changed go to the log in a turn of their
        // own: the closing commit's turn then writes little.
        // The slices still being written are waited for here first.
        if (count > 0) {
            std::shared_ptr<const HeldStepsProgress> steps;
            env.callMainThread([&] { steps = heldStepsProgress(); }, false);
            if (waitForHeldSteps(steps, 0, env))
                env.callMainThread(
                    [&] {
                        if (m_holdsSave && !m_restartRequested && store->isHoldingSave() && store->persistentStore())
                            sqlite3_db_cacheflush(store->persistentStore()->db());
                    },
                    false);
        }
        if (env.isCancelled()) {
            cancelled = true;
            break;
        }
        env.callMainThread(
            [&] {
                if (m_restartRequested) {
                    restart = true;
                    return;
                }
                store->resumeChangeJournal();
                if (storesRevision)
                    setSyncRevision(user, newRevision);
                store->pauseChangeJournal();
                store->endChangeJournal();
                m_journalActive = false;
                for (const QString& gid : repaired)
                    if (!m_facade.objectsGIDsToForceResyncArray().contains(gid))
                        m_facade.objectsGIDsToForceResyncArray() << gid;
                QElapsedTimer saveClock;
                saveClock.start();
                if (m_holdsSave) {
                    m_holdsSave = false;
                    std::lock_guard lock(m_facade.saveDataLock());
                    Error error;
                    // A failed commit leaves every change unsaved: the save
                    // below then writes the update whole.
                    if (!store->commitHeldSave(&error))
                        logMessage("Sync", LogLevel::Error, "Committing the sync update failed: %@", error.message);
                }
                saved = m_facade.saveData();
                m_lastSaveMs = double(saveClock.nsecsElapsed()) / 1e6;
                if (!saved)
                    logMessage("Sync", LogLevel::Error, "Saving the sync update failed");
                else
                    logMessage("Sync", LogLevel::Info, "The sync update was saved in %@ ms", QString::number(m_lastSaveMs, 'f', 1));
            },
            false);
        if (restart) {
            ++m_restarts;
            context.startOver();
            continue;
        }
        if (!saved)
            break;
    }

    // A cancelled or unfinished update leaves the store as it was before it.
    env.callMainThread(
        [&] {
            takeBackUpdate();
            m_restartRequested = false;
            if (m_payeeRun) {
                m_payeeRun = false;
                PayeeNameIndex::endRun(&m_facade);
            }
        },
        true);
    if (count > 0)
        post(tallora_events::SyncUpdateProgress, ValueObject::make(1.0f));
    if (externalOff || (begun && !saved)) {
        env.callMainThread(
            [&] {
                if (externalOff)
                    m_facade.enableExternalNotifications();
                // Queued: the facade may have closed by the time it runs.
                platform::performOnMainThread(
                    [facade = &m_facade, user] {
                        if (dynamic_cast<TalloraManager*>(FacadeServices::shared()) == facade)
                            facade->postNotificationName(tallora_events::UserSwitched, user);
                    },
                    false);
            },
            true);
    }
    // Freeing thousands of read records takes a while: a worker does it, so
    // that a cancel (which waits for this thread) is answered at once. The
    // records no longer hold the user.
    for (auto& c : commands)
        c.userData.reset();
    QThreadPool::globalInstance()->start(
        [dropped = std::move(commands), gids = std::exchange(m_recordGIDs, {})]() mutable {
            dropped.clear();
            gids.clear();
        });
    return saved;
}
