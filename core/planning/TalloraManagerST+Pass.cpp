// The periodic pass that makes occurrences fall due, and the execution and
// skipping of due occurrences.
#include "core/planning/TalloraManagerST.h"

#include "core/foundation/CurrencyConverter.h"
#include "core/foundation/DateHelper.h"
#include "core/foundation/Logging.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/foundation/TalloraEvents.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/FetchHelper.h"
#include "core/model/Payee.h"
#include "core/model/Tag.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "core/foundation/TalloraEvents.h"
#include "core/planning/PlanningClock.h"
#include "core/model/ScheduledTransactionHandler.h"

#include <cmath>
#include <mutex>

using namespace tallora_events;

namespace {

// May be null, so the methods below test the result and return before they touch locks or data.
TalloraManager* facade()
{
    return TalloraManager::existingSharedManager();
}

// Rounds of one scheduled transaction within a pass: the recount moves its
// execute date past now, so one or two rounds end it; the bound keeps a
// pass from hanging on data that would not move.
constexpr int kMaxRoundsPerPass = 8;

// True as soon as one category has children of its own. The pass uses this to take a schedule off
// auto-pay.
bool hasParentCategory(const ScheduledTransactionHandler& s)
{
    for (const auto& c : s.categoriesArray())
        if (c && c->childCategoriesCount() > 0)
            return true;
    return false;
}

QString payeeNameOf(const ScheduledTransactionHandler& s)
{
    auto p = s.payee();
    return p ? p->name() : QString();
}

} // namespace

// Auto-pay waits for the first sync after startup, since another device may already have executed
// the occurrence. Without an account, a user or a sync login there is nothing to wait for, and the
// answer is true.
bool TalloraManagerST::isSyncReady(const ScheduledTransactionHandler& s) const
{
    auto account = s.account();
    auto user = account ? account->user() : nullptr;
    if (user && !user->syncLogin().isEmpty())
        return user->isDataSyncedAfterStartup();
    return true;
}

// Adds up the stored counts without recounting, so the sum is as fresh as the last pass or
// booking.
qint32 TalloraManagerST::scheduledTransactionsWaitingToExecuteTotalCount()
{
    qint32 total = 0;
    for (const auto& s : scheduledTransactionsHandlersArray())
        total += static_cast<qint32>(s->waitingExecutesCount());
    return total;
}

// Runs the same pass as the timer, at once. Like the timer's, it is dropped when a sync or an
// import holds the lock.
void TalloraManagerST::updateScheduledTransactionsExecAndBadges()
{
    onScheduledTransactionsHandlerTimer();
}

// ---- the pass -------------------------------------------------------------------

void TalloraManagerST::onScheduledTransactionsHandlerTimer()
{
    TalloraManager* fm = facade();
    if (!fm)
        return;
    // Tries the lock once instead of waiting, so the caller is not blocked for the length of a
    // sync. Nothing is lost: due dates and waiting counts are stored, and a later pass finds them
    // again.
    std::unique_lock syncLock(fm->syncProcessLock(), std::try_to_lock);
    if (!syncLock.owns_lock()) {
        logMessage("ST", LogLevel::Info, "Scheduled transactions pass skipped: a sync or an import is running");
        return;
    }
    // The loop walks its own copy of the list, because executing and booking below change data. A
    // schedule may be deleted in the meantime, hence the test at the top and again before each
    // round.
    const auto all = scheduledTransactionsHandlersArray();
    for (const auto& s : all) {
        if (s->isDeleted())
            continue;
        // Only repeating schedules need a valid period; a one-time schedule goes on whatever its
        // duration says. The skipped schedule does not hold up the others.
        if (s->isRepeatable() && !OccurrenceRule::isValidPeriod(s->duration(), s->durationUnits())) {
            logMessage("ST", LogLevel::Error, "Scheduled transaction %@ passed over: repeating every %@ of unit %@", s->GID(),
                       QString::number(s->duration()), QString::number(s->durationUnits()));
            continue;
        }
        // Done before the due test, so it already holds in this pass: the occurrences then wait
        // for the user instead of being executed.
        if (s->autoPay() && hasParentCategory(*s))
            s->setAutoPay(false);
        if (s->disableExecution()) {
            // A one-time schedule is disabled as soon as it falls due, although its occurrence may
            // still be waiting, for instance for the first sync. Recounting gives auto-pay another
            // try at it. Once it has been executed or skipped, executesCount is 1 and this no
            // longer applies.
            if (!s->isRepeatable() && s->executesCount() == 0 && s->waitingExecutesCount() == 1) {
                increaseScheduledTransactionWaitingExecuteCount(s);
                std::lock_guard lock(fm->updateScheduledTransactionLock());
                s->setDisableExecution(true);
            }
            continue;
        }
        // Due in two cases: the execute date has passed and is not after the last date, or
        // auto-pay left occurrences waiting and sync is now ready. With a last date of 30 April,
        // an execute date of 10 May does not count as fallen.
        auto isDue = [&] {
            const OptionalDate execute = s->executeDate();
            const OptionalDate last = s->lastExecuteDate();
            const bool fallen = execute && planning::isPast(*execute) && (!last || *execute <= *last);
            return fallen || (s->autoPay() && s->waitingExecutesCount() > 0 && isSyncReady(*s));
        };
        int rounds = 0;
        while (!s->isDeleted() && isDue()) {
            // Eight recounts can run, and the ninth attempt ends the loop. An auto-pay occurrence
            // that cannot be executed stays waiting and so can keep isDue() true; this is where it
            // stops, without holding up the next schedule.
            if (++rounds > kMaxRoundsPerPass) {
                logMessage("ST", LogLevel::Error, "Scheduled transaction %@ still due after %@ recounts; left for the next pass", s->GID(),
                           QString::number(kMaxRoundsPerPass));
                break;
            }
            // Goes round again because the recount has moved the execute date, and isDue() must
            // judge the new one.
            if (s->isRepeatable()) {
                increaseScheduledTransactionWaitingExecuteCount(s);
                continue;
            }
            // A one-time schedule is counted once and then disabled. Its execute date is not moved
            // by the recount, so without the break below the loop would find it due again.
            if (s->waitingExecutesCount() == 0 || (s->executesCount() == 0 && s->waitingExecutesCount() == 1)) {
                increaseScheduledTransactionWaitingExecuteCount(s);
                std::lock_guard lock(fm->updateScheduledTransactionLock());
                s->setDisableExecution(true);
            }
            break;
        }
    }
}

// ---- counting ---------------------------------------------------------------------

void TalloraManagerST::increaseScheduledTransactionWaitingExecuteCount(const std::shared_ptr<ScheduledTransactionHandler>& s)
{
    TalloraManager* fm = facade();
    if (!fm || !s)
        return;
    {
        std::lock_guard lock(fm->updateScheduledTransactionLock());
        logMessage("ST", LogLevel::Info, "increate execute count (before): %@", s->GID());
        // Turns the number of the last occurrence up to now into a count by adding one. With a
        // last date the count stops at the installments: 7 due out of 5 installments gives 5.
        qint64 due = s->lastExecuteDateNumFromDate(Date::distantPast(), planning::now()) + 1;
        const bool hasEnd = s->lastExecuteDate().has_value();
        const qint64 installments = hasEnd ? s->installments() : 0;
        if (hasEnd)
            due = std::min(due, installments);
        qint64 waiting = 1;
        if (s->isRepeatable()) {
            // Moves the execute date behind the occurrences just counted, which is what ends the
            // rounds of the pass.
            s->setExecuteDate(s->nextExecuteDateAfterFirstExecuteDate(due));
            // Executed and skipped occurrences both raise executesCount, so 5 due and 3 settled
            // leave 2 waiting. If 6 were settled because one was taken early, the result is held
            // at 0 instead of -1.
            waiting = std::max<qint64>(0, due - s->executesCount());
            if (hasEnd)
                waiting = std::min(waiting, installments);
        }
        s->setWaitingExecutesCount(waiting);
    }
    const bool syncReady = isSyncReady(*s);
    // When the accounts are all fed by a bank, the payment may arrive as a download, so auto-pay
    // goes through the matching of skipAllWaitingScheduledTransactions() and does not simply
    // execute.
    if (s->isAllAccountsOB()) {
        if (s->autoPay())
            skipAllWaitingScheduledTransactions(s);
        else
            fm->postNotificationName(ScheduledTransactionWaitingExecutesCountChanged, s);
    } else if (syncReady && s->autoPay()) {
        executeAllWaitingScheduledTransactions(s);
    } else {
        // Also reached by auto-pay before the first sync. The count stays stored, and isDue()
        // picks it up once sync is ready.
        fm->postNotificationName(ScheduledTransactionWaitingExecutesCountChanged, s);
    }
    postTotalCount();
    logMessage("ST", LogLevel::Info, "increate execute count (after): %@", s->GID());
    fm->saveData();
}

// Settles one occurrence in the waiting count, whether it was executed or skipped. It does not
// raise executesCount; bookExecutedOccurrence() does that afterwards.
void TalloraManagerST::decreaseScheduledTransactionWaitingExecuteCount(const std::shared_ptr<ScheduledTransactionHandler>& s)
{
    TalloraManager* fm = facade();
    if (!fm || !s)
        return;
    {
        std::lock_guard lock(fm->updateScheduledTransactionLock());
        qint64 waiting = s->waitingExecutesCount();
        if (waiting >= 1) {
            --waiting;
        } else {
            waiting = 0;
            // An occurrence taken before it fell due moves the series on.
            if (s->isRepeatable())
                s->setExecuteDate(s->nextExecuteDate());
        }
        if (s->isRepeatable() && s->lastExecuteDate())
            waiting = std::min(s->installments(), waiting);
        s->setWaitingExecutesCount(waiting);
        // A one-time schedule has nothing left after its occurrence is settled, so it is closed
        // for later passes.
        if (!s->isRepeatable())
            s->setDisableExecution(true);
    }
    fm->postNotificationName(ScheduledTransactionWaitingExecutesCountChanged, s);
    postTotalCount();
    fm->saveData();
}

// The one place where an occurrence is recorded as settled. The decrease comes first because it
// takes the lock itself, and because it may work out the next execute date while executesCount
// still has its old value. The caller has to fetch the date beforehand, since booking moves the
// series on.
void TalloraManagerST::bookExecutedOccurrence(const std::shared_ptr<ScheduledTransactionHandler>& s, const Date& date)
{
    TalloraManager* fm = facade();
    if (!fm)
        return;
    decreaseScheduledTransactionWaitingExecuteCount(s);
    std::lock_guard lock(fm->updateScheduledTransactionLock());
    s->setExecutesCount(s->executesCount() + 1);
    s->setIsAPNNeedUpdate(true);
    s->addExecutedTransactionDate(date);
}

void TalloraManagerST::decreaseScheduledTransactionAfterExecuting(const ObjectPtr& scheduled, const ObjectPtr& produced)
{
    TalloraManager* fm = facade();
    auto s = std::dynamic_pointer_cast<ScheduledTransactionHandler>(scheduled);
    if (!fm || !s)
        return;
    auto transaction = std::dynamic_pointer_cast<Transaction>(produced);
    // The produced transaction's own date is recorded if it has one. The fallback is read before
    // booking, while the occurrence is still the first one waiting.
    const Date date = transaction && transaction->date() ? *transaction->date() : s->firstWaitingExecuteDate();
    bookExecutedOccurrence(s, date);
    fm->postNotificationName(ScheduledTransactionChanged, s);
}

// Books the occurrence exactly as an execution would, but creates no transaction. As executesCount
// rises too, the next recount does not bring the skipped occurrence back.
void TalloraManagerST::skipScheduleTransaction(const std::shared_ptr<ScheduledTransactionHandler>& s)
{
    TalloraManager* fm = facade();
    if (!fm || !s)
        return;
    const Date date = s->isRepeatable() ? s->firstWaitingExecuteDate() : s->executeDate().value_or(s->firstWaitingExecuteDate());
    bookExecutedOccurrence(s, date);
    // The save inside the decrease runs before the count and the executed date are written, so
    // they need this one.
    fm->saveData();
    fm->postNotificationName(ScheduledTransactionChanged, s);
}

// ---- execution ------------------------------------------------------------------

std::shared_ptr<SyncObject> TalloraManagerST::executeScheduledTransaction(const std::shared_ptr<ScheduledTransactionHandler>& s,
                                                                          bool checkTransactionsDuplicates)
{
    TalloraManager* fm = facade();
    if (!fm || !s)
        return nullptr;
    const Date date = s->firstWaitingExecuteDate();
    // The next occurrence has a predictable GID, so a transaction already stored under it is that
    // same occurrence. It is returned without being booked here; executeOrBookNextOccurrence()
    // handles that case itself.
    if (checkTransactionsDuplicates && fm->fetchHelper()) {
        if (auto existing = fm->fetchHelper()->fetchSyncObjectWithGID(s->nextTransactionGID()))
            return existing;
    }
    auto account = s->account();
    if (!account) {
        logMessage("ST", LogLevel::Error, "Scheduled transaction %@ not executed: it has no account", s->GID());
        return nullptr;
    }
    const auto categories = s->categoriesArray();
    const auto money = s->categoriesMoneyArray();
    const QString payeeName = payeeNameOf(*s);
    const double amount = s->amount();

    if (auto transfer = std::dynamic_pointer_cast<ScheduledTransferTransactionHandler>(s)) {
        auto recipient = transfer->recipientAccount();
        // The amount may be in another currency than the recipient's account. Without a rate the
        // transfer is not made, and the occurrence stays waiting.
        const auto rate = recipient ? CurrencyConverter::convertCurrency(recipient->currencyName(), s->currencyName(), 1.0) : std::nullopt;
        if (!recipient || !rate) {
            logMessage("ST", LogLevel::Error, "Scheduled transfer %@ not executed: no recipient account or no rate", s->GID());
            return nullptr;
        }
        // The shares are converted to the recipient's currency and passed without sign: -40 at a
        // rate of 0.5 becomes 20. The amount itself is passed unconverted, next to the rate.
        std::vector<double> split;
        for (double m : money)
            split.push_back(std::fabs(*rate * m));
        // Runs before the transfer is created, so the search sees only what was there before and
        // cannot pick the new transfer.
        if (account->isOnlineAccount() || recipient->isOnlineAccount())
            deleteDownloadedTransferMatch(s, *rate);
        return fm->createScheduledTransferTransaction({.fromAccount = account,
                                                       .toAccount = recipient,
                                                       .scheduledTransactionHandler = s,
                                                       .description = s->desc(),
                                                       .notes = s->notes(),
                                                       .amount = std::fabs(amount),
                                                       .exchangeRate = *rate,
                                                       .fee = s->fee(),
                                                       .date = date,
                                                       .receiveDate = date,
                                                       .categories = categories,
                                                       .categoriesMoney = split,
                                                       .payeeName = payeeName,
                                                       .tagsNames = s->tagsNames()},
                                                      nullptr);
    }

    const auto rate = CurrencyConverter::convertCurrency(account->currencyName(), s->currencyName(), 1.0);
    if (!rate) {
        logMessage("ST", LogLevel::Error, "Scheduled transaction %@ not executed: no rate from %@ to %@", s->GID(), s->currencyName(),
                   account->currencyName());
        return nullptr;
    }
    // An expense books the schedule's amounts negated, an income as they are.
    const bool withdraw = bool(std::dynamic_pointer_cast<ScheduledWithdrawTransactionHandler>(s));
    // A schedule that is neither transfer, expense nor income produces nothing, and the null
    // result leaves its occurrence waiting.
    if (!withdraw && !std::dynamic_pointer_cast<ScheduledDepositTransactionHandler>(s))
        return nullptr;
    const double sign = withdraw ? -1.0 : 1.0;
    std::vector<double> split;
    for (double m : money)
        split.push_back(sign * (*rate * m));
    // originalAmount stays in the schedule's currency, while amount is converted to the account's.
    // An expense of -30 at a rate of 1.1 gives originalAmount 30 and amount 33, and a single share
    // of -30 becomes 33 as well.
    const TransactionFields fields{.account = account,
                                   .description = s->desc(),
                                   .payeeName = payeeName,
                                   .originalCurrency = s->currencyName(),
                                   .originalExchangeRate = *rate,
                                   .originalAmount = sign * amount,
                                   .amount = sign * amount * *rate,
                                   .fee = s->fee(),
                                   .date = date,
                                   .categories = categories,
                                   .categoriesMoney = split,
                                   .notes = s->notes(),
                                   .tagsNames = s->tagsNames(),
                                   .scheduledTransactionHandler = s};
    if (withdraw)
        return fm->createScheduledWithdrawTransaction(fields);
    return fm->createScheduledDepositTransaction(fields);
}

// Settles one occurrence and tells the batch loops whether to go on. False means that nothing was
// booked, so a further call would only meet the same occurrence again.
bool TalloraManagerST::executeOrBookNextOccurrence(const std::shared_ptr<ScheduledTransactionHandler>& s)
{
    TalloraManager* fm = facade();
    if (fm && fm->fetchHelper()) {
        // Executed on another device and received by sync: booked here, so
        // the next occurrence gets the next identifier.
        if (auto existing = fm->fetchHelper()->fetchSyncObjectWithGID(s->nextTransactionGID())) {
            auto transaction = std::dynamic_pointer_cast<Transaction>(existing);
            bookExecutedOccurrence(s, transaction && transaction->date() ? *transaction->date() : s->firstWaitingExecuteDate());
            return true;
        }
    }
    // Success is judged by executesCount and not by the returned object, since an object alone
    // does not show that the occurrence was booked.
    const qint64 before = s->executesCount();
    executeScheduledTransaction(s, true);
    return s->executesCount() > before;
}

// Makes up for the notifications held back during a batch with one set at the end. previousBalance
// must be the balance from before the batch; it is empty when the schedule has no account.
void TalloraManagerST::postBatchEndEvents(const std::shared_ptr<ScheduledTransactionHandler>& s, std::optional<double> previousBalance)
{
    TalloraManager* fm = facade();
    auto account = s->account();
    if (account) {
        fm->postNotificationName(AccountBallanceChanged, account);
        // Reports only the step from not negative to negative: 20 falling to -5 is announced, -5
        // falling to -30 is not.
        if (previousBalance && !NumberFormatHelper::isCurrencyNumberNegative(*previousBalance, account->currencyName()) &&
            NumberFormatHelper::isCurrencyNumberNegative(account->ballance(), account->currencyName()))
            fm->postNotificationName(AccountBallanceBecomeNegative, account);
    }
    fm->postNotificationName(ScheduledTransactionChanged, s);
    if (account)
        fm->notifyAccountBalanceFallIfNeeded(account, previousBalance);
    fm->postNotificationName(ScheduledTransactionWaitingExecutesCountChanged, s);
    postTotalCount();
    if (auto recipient = s->recipientAccountOrNone())
        fm->postNotificationName(AccountBallanceChanged, recipient);
}

// Executes the waiting occurrences in one go, with a single save and a single set of events at the
// end. Schedules without auto-pay are left untouched.
void TalloraManagerST::executeAllWaitingScheduledTransactions(const std::shared_ptr<ScheduledTransactionHandler>& s)
{
    TalloraManager* fm = facade();
    if (!fm || !s || !s->autoPay())
        return;
    // Paired with enableDataSaving() near the end. A return added in between would leave saving
    // switched off.
    fm->disableDataSaving();
    logMessage("General", LogLevel::Info, "StartAutoExecBat");
    auto account = s->account();
    const std::optional<double> previous = account ? std::optional<double>(account->ballance()) : std::nullopt;
    // Fixed before the loop because each booking lowers the live count. Compared with that, a
    // batch of 4 would stop after 2, when i and the count meet.
    const qint64 n = s->waitingExecutesCount();
    {
        // The inner block ends the pause before postBatchEndEvents() runs, so that its events get
        // through.
        ExternalNotificationsPause pause(*fm);
        // An occurrence that cannot be executed stays waiting, with the ones after it.
        for (qint64 i = 0; i < n; ++i)
            if (!executeOrBookNextOccurrence(s))
                break;
    }
    postBatchEndEvents(s, previous);
    fm->enableDataSaving();
    fm->saveData();
    logMessage("General", LogLevel::Info, "EndAutoExecBat");
}

// For each waiting occurrence, first looks for the bank's own transaction and takes it over;
// without a match the occurrence is executed normally. The name tells only half of it: a
// transaction may well be created here.
void TalloraManagerST::skipAllWaitingScheduledTransactions(const std::shared_ptr<ScheduledTransactionHandler>& s)
{
    TalloraManager* fm = facade();
    if (!fm || !s || !s->autoPay())
        return;
    logMessage("General", LogLevel::Info, "StartAutoSkipBat");
    auto account = s->account();
    const std::optional<double> previous = account ? std::optional<double>(account->ballance()) : std::nullopt;
    const qint64 n = s->waitingExecutesCount();
    {
        ExternalNotificationsPause pause(*fm);
        for (qint64 i = 0; i < n; ++i) {
            // A schedule with an account outside the bank connection is skipped outright, with no
            // search and no transaction.
            if (!s->isAllAccountsOB()) {
                skipScheduleTransaction(s);
                continue;
            }
            const auto found = findOBTransactionDuplicateForSkippedScheduledTransaction(s);
            // The taken-over download already stands for the payment, so the occurrence is only
            // booked. Executing it as well would enter the payment twice.
            if (!found.empty() && updateOBDuplicatesTransactions(found, s)) {
                skipScheduleTransaction(s);
                continue;
            }
            // Reached without a match or when the take-over failed. If execution fails too, the
            // loop ends, so that later occurrences do not overtake this one.
            if (!executeOrBookNextOccurrence(s))
                break;
        }
    }
    // The balance from before the loop is compared with the present one, covering both take-overs
    // and executions in a single report.
    postBatchEndEvents(s, previous);
    logMessage("General", LogLevel::Info, "EndAutoSkipBat");
}
