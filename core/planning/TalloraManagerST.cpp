// Creation, update, deletion and the lists of scheduled transactions, the
// start-up repairs and the loans' scheduled transfer.
#include "core/planning/TalloraManagerST.h"

#include "core/foundation/DateHelper.h"
#include "core/foundation/Logging.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/DataAccessor.h"
#include "core/model/FetchHelper.h"
#include "core/model/Payee.h"
#include "core/model/User.h"
#include "core/foundation/TalloraEvents.h"
#include "core/model/Budget.h"
#include "core/planning/PlanningClock.h"
#include "core/model/ScheduledTransactionHandler.h"
#include "platform/foundation/ValueObject.h"

#include <mutex>

using namespace tallora_events;

namespace {

// May return null, so the entry points test the result before using it. removeScheduledTransaction
// does not test it and relies on its callers here having done so.
TalloraManager* facade()
{
    return TalloraManager::existingSharedManager();
}

// The kind of a schedule is its class, not a stored field, so it cannot be changed on an existing
// object. updateScheduledTransaction uses this test to choose between editing in place and
// replacing.
bool isKind(const ScheduledTransactionHandler& s, TalloraManagerST::Kind kind)
{
    switch (kind) {
    case TalloraManagerST::Kind::Withdraw: return dynamic_cast<const ScheduledWithdrawTransactionHandler*>(&s) != nullptr;
    case TalloraManagerST::Kind::Deposit: return dynamic_cast<const ScheduledDepositTransactionHandler*>(&s) != nullptr;
    case TalloraManagerST::Kind::Transfer: return dynamic_cast<const ScheduledTransferTransactionHandler*>(&s) != nullptr;
    }
    return false;
}

// A period of n weeks is stored as 7 × n days.
void convertWeeks(ScheduledTransactionFields& f)
{
    const auto unit = BudgetPeriodUnit(f.durationUnits);
    // Both week units end up as days, so 2 weeks becomes 14 days. This has to run before
    // acceptsSchedule and before an update compares periods: stored values are in days, and
    // comparing 2 weeks with a stored 14 days would look like a changed schedule.
    if (unit == BudgetPeriodUnit::Week || unit == BudgetPeriodUnit::OldWeek) {
        f.duration *= 7;
        f.durationUnits = unsigned(BudgetPeriodUnit::Day);
    }
}

// Refuses a repeating schedule whose occurrences would never move on.
bool acceptsSchedule(const ScheduledTransactionFields& f, const char* operation)
{
    // A one-off schedule passes with any period, because only a repeating one is stepped forward
    // by it.
    if (!f.isRepeatable || OccurrenceRule::isValidPeriod(f.duration, f.durationUnits))
        return true;
    // The period has already been through convertWeeks, so one entered in weeks appears in the log
    // as days.
    logMessage("ST", LogLevel::Error, "%@ refused: repeating every %@ of unit %@", QString::fromLatin1(operation), QString::number(f.duration),
               QString::number(f.durationUnits));
    return false;
}

// Reads the account back from the schedule to find whose payees to search, so the account must be
// set first. insertScheduledTransaction keeps that order. An empty name removes the payee.
void setPayeeByName(TalloraManager& facade, const std::shared_ptr<ScheduledTransactionHandler>& s, const QString& payeeName)
{
    if (payeeName.isEmpty()) {
        s->setPayee(nullptr);
        return;
    }
    auto account = s->account();
    // A schedule without an account falls back to the manager's current user.
    auto user = account ? account->user() : facade.getUser();
    std::shared_ptr<Payee> payee = user ? user->findPayeeWithName(payeeName) : nullptr;
    // A payee is created only when the lookup finds none, so saving the same name again reuses the
    // existing one instead of adding a duplicate.
    if (!payee)
        payee = facade.createPayeeForUser(user, payeeName);
    s->setPayee(payee);
}

} // namespace

std::shared_ptr<TalloraManagerST> TalloraManagerST::shared()
{
    // The cast gives null when no subsystem is registered or when it is of another class, so
    // callers must be ready for null.
    return std::dynamic_pointer_cast<TalloraManagerST>(FacadeSubsystems::scheduledTransactions());
}

// The total is counted afresh on each call and sent as the notification's object, so call this
// after the change that affects it. Without a manager nothing is sent.
void TalloraManagerST::postTotalCount()
{
    if (auto* f = facade())
        f->postNotificationName(ScheduledTransactionWaitingExecutesTotalCountChanged,
                                ValueObject::make(qlonglong(scheduledTransactionsWaitingToExecuteTotalCount())));
}

// ---- creation ---------------------------------------------------------------

std::shared_ptr<ScheduledTransactionHandler> TalloraManagerST::createScheduledTransaction(Kind kind, ScheduledTransactionFields f)
{
    TalloraManager* fm = facade();
    if (!fm || !fm->dataAccessor() || !f.account)
        return nullptr;
    // The fields were passed by value, so the conversion changes only this copy and not the
    // caller's data.
    convertWeeks(f);
    if (!acceptsSchedule(f, "Create"))
        return nullptr;
    // Inserting and saving are separate steps so that updateScheduledTransaction can combine an
    // insertion with a removal under a single save.
    auto s = insertScheduledTransaction(kind, f);
    if (!s)
        return nullptr;
    // Null covers a refused schedule, a failed creation and a failed save alike.
    return fm->saveData() ? s : nullptr;
}

// Builds and links the schedule but does not save it; that is the caller's job. It also expects
// weeks already converted and the period already accepted, since neither is checked here.
std::shared_ptr<ScheduledTransactionHandler> TalloraManagerST::insertScheduledTransaction(Kind kind, const ScheduledTransactionFields& f)
{
    TalloraManager* fm = facade();
    if (!fm || !fm->dataAccessor() || !f.account)
        return nullptr;
    DataAccessor& accessor = *fm->dataAccessor();
    std::shared_ptr<ScheduledTransactionHandler> s;
    {
        // Held until the schedule has its account, payee and tags and has been announced, so other
        // code taking this lock does not meet a half-filled one.
        std::lock_guard lock(fm->updateScheduledTransactionLock());
        switch (kind) {
        case Kind::Withdraw:
            s = accessor.createScheduledWithdrawTransactionHandlerIsRepeatable(f.isRepeatable, f.executeDate, f.duration, f.durationUnits,
                                                                               f.desc, f.notes, f.categories, f.categoriesMoney, f.amount,
                                                                               f.fee, f.currencyName, f.autoPay);
            break;
        case Kind::Deposit:
            s = accessor.createScheduledDepositTransactionHandlerIsRepeatable(f.isRepeatable, f.executeDate, f.duration, f.durationUnits,
                                                                              f.desc, f.notes, f.categories, f.categoriesMoney, f.amount,
                                                                              f.fee, f.currencyName, f.autoPay);
            break;
        case Kind::Transfer:
            // The argument order differs from the two calls above: the recipient follows the date,
            // and the currency comes before the fee.
            s = accessor.createScheduledTransferTransactionHandlerIsRepeatable(
                f.isRepeatable, f.executeDate, f.recipientAccount, f.duration, f.durationUnits, f.desc.trimmed(), f.notes, f.categories,
                f.categoriesMoney, f.amount, f.currencyName, f.fee, f.autoPay);
            break;
        }
        if (!s)
            return nullptr;
        // Instalments mean something only for a series, so a one-off schedule stores 0 whatever
        // was passed in.
        s->setInstallments(f.isRepeatable ? f.installments : 0);
        // Must come before setPayeeByName, which takes the user from this account.
        s->setAccount(f.account);
        setPayeeByName(*fm, s, f.payeeName);
        fm->addTagsNames(f.tagsNames, s, true);
        if (kind == Kind::Transfer)
            s->setCurrencyName(f.currencyName);
        f.account->addScheduledTransactionsObject(s);
        // Posted last, so observers receive a schedule that is already filled in and attached to
        // its account. The save has not happened yet at this point.
        fm->postNotificationName(ScheduledTransactionCreated, s);
    }
    return s;
}

std::shared_ptr<ScheduledTransactionHandler> TalloraManagerST::createScheduledWithdrawTransactionFor(
    const std::shared_ptr<TLAccount>& account, bool isRepeatable, const Date& executeDate, int duration, quint64 durationUnits,
    int installments, const QString& desc, const QString& payeeName, const std::vector<std::shared_ptr<TLCategory>>& categories,
    const std::vector<double>& categoriesMoney, double amount, double fee, const QString& currencyName, bool autoPay, const QString& notes,
    const QStringList& tagsNames)
{
    // The braces fill ScheduledTransactionFields by position, so the order here must follow the
    // struct. The nullptr is the recipient account, which only a transfer has.
    return createScheduledTransaction(Kind::Withdraw, {account, nullptr, isRepeatable, executeDate, duration, unsigned(durationUnits),
                                                       installments, desc, payeeName, categories, categoriesMoney, amount, fee,
                                                       currencyName, autoPay, notes, tagsNames});
}

std::shared_ptr<ScheduledTransactionHandler> TalloraManagerST::createScheduledDepositTransactionFor(
    const std::shared_ptr<TLAccount>& account, bool isRepeatable, const Date& executeDate, int duration, quint64 durationUnits,
    int installments, const QString& desc, const QString& payeeName, const std::vector<std::shared_ptr<TLCategory>>& categories,
    const std::vector<double>& categoriesMoney, double amount, double fee, const QString& currencyName, bool autoPay, const QString& notes,
    const QStringList& tagsNames)
{
    return createScheduledTransaction(Kind::Deposit, {account, nullptr, isRepeatable, executeDate, duration, unsigned(durationUnits),
                                                      installments, desc, payeeName, categories, categoriesMoney, amount, fee, currencyName,
                                                      autoPay, notes, tagsNames});
}

std::shared_ptr<ScheduledTransactionHandler> TalloraManagerST::createScheduledTransferTransactionForAccount(
    const std::shared_ptr<TLAccount>& account, const std::shared_ptr<TLAccount>& recipientAccount, bool isRepeatable,
    const Date& executeDate, int duration, quint64 durationUnits, int installments, const QString& desc, const QString& payeeName,
    const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& categoriesMoney, double amount,
    const QString& currencyName, double fee, bool autoPay, const QString& notes, const QStringList& tagsNames)
{
    // This method takes the currency before the fee, but the struct wants the fee first, so the
    // two change places here.
    return createScheduledTransaction(Kind::Transfer, {account, recipientAccount, isRepeatable, executeDate, duration,
                                                       unsigned(durationUnits), installments, desc, payeeName, categories, categoriesMoney,
                                                       amount, fee, currencyName, autoPay, notes, tagsNames});
}

// Differs from createScheduledTransferTransactionForAccount only in taking the period unit as an
// int; it widens the unit and forwards everything else unchanged.
std::shared_ptr<ScheduledTransactionHandler> TalloraManagerST::createScheduledTransferTransaction(
    const std::shared_ptr<TLAccount>& account, const std::shared_ptr<TLAccount>& recipientAccount, bool isRepeatable,
    const Date& executeDate, int duration, int durationUnits, int installments, const QString& desc, const QString& payeeName,
    const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& categoriesMoney, double amount,
    const QString& currencyName, double fee, bool autoPay, const QString& notes, const QStringList& tagsNames)
{
    return createScheduledTransferTransactionForAccount(account, recipientAccount, isRepeatable, executeDate, duration,
                                                        quint64(durationUnits), installments, desc, payeeName, categories,
                                                        categoriesMoney, amount, currencyName, fee, autoPay, notes, tagsNames);
}

// ---- update -------------------------------------------------------------------

std::shared_ptr<ScheduledTransactionHandler> TalloraManagerST::updateScheduledTransaction(
    Kind kind, const std::shared_ptr<ScheduledTransactionHandler>& s, ScheduledTransactionFields f)
{
    TalloraManager* fm = facade();
    if (!fm || !fm->dataAccessor() || !s)
        return nullptr;
    // Converting first lets the comparison further down set days against days.
    convertWeeks(f);
    if (!acceptsSchedule(f, "Update"))
        return nullptr;
    // A change of kind replaces the schedule: the new one is made first and
    // the old one goes only when it exists, both in one save, so a refused
    // creation leaves the user's schedule as it was.
    if (!isKind(*s, kind)) {
        if (!f.account)
            return nullptr;
        // The replacement is a new object with its own progress, so callers must go on with the
        // returned pointer and drop the one they passed in. Both helpers take the schedule lock
        // themselves, which is why it is not held here.
        auto replacement = insertScheduledTransaction(kind, f);
        if (!replacement)
            return nullptr;
        removeScheduledTransaction(s);
        return fm->saveData() ? replacement : nullptr;
    }
    DataAccessor& accessor = *fm->dataAccessor();
    // Called before any field is touched, so it works on the values from before the edit.
    s->saveObjectDataXML();
    bool scheduleChanged = false;
    {
        std::lock_guard lock(fm->updateScheduledTransactionLock());
        // Must be worked out before the accessor overwrites the stored values. The date is
        // compared with the anchor of the series, not with its next date: for a monthly series
        // begun on 1 January and now due on 1 March, passing 1 January keeps the progress, while
        // passing 1 March restarts it there. Switching automatic payment on also counts as a
        // change; switching it off does not.
        scheduleChanged = s->isRepeatable() != f.isRepeatable || s->duration() != f.duration || s->durationUnits() != f.durationUnits ||
                          s->installments() != f.installments || s->firstExecuteDate() != OptionalDate(f.executeDate) ||
                          (f.autoPay && !s->autoPay());
        Date executeDate = f.executeDate;
        Date firstExecuteDate = f.executeDate;
        // In the example above an unchanged schedule keeps 1 March as its next date and 1 January
        // as its anchor. One-off and changed schedules take the given date for both.
        if (f.isRepeatable && !scheduleChanged) {
            // The progress of the series survives an edit of amount, texts or split.
            executeDate = s->executeDate().value_or(f.executeDate);
            firstExecuteDate = s->firstExecuteDate().value_or(f.executeDate);
        }
        switch (kind) {
        case Kind::Withdraw:
            accessor.updateScheduledWithdrawTransactionHandler(s, f.account, f.isRepeatable, executeDate, firstExecuteDate, f.duration,
                                                               f.durationUnits, f.desc, f.notes, f.categories, f.categoriesMoney, f.amount,
                                                               f.fee, f.currencyName, f.autoPay);
            break;
        case Kind::Deposit:
            accessor.updateScheduledDepositTransactionHandler(s, f.account, f.isRepeatable, executeDate, firstExecuteDate, f.duration,
                                                              f.durationUnits, f.desc, f.notes, f.categories, f.categoriesMoney, f.amount,
                                                              f.fee, f.currencyName, f.autoPay);
            break;
        case Kind::Transfer:
            accessor.updateScheduledTransferTransactionHandler(s, f.account, f.recipientAccount, f.isRepeatable, executeDate,
                                                               firstExecuteDate, f.duration, f.durationUnits, f.desc, f.notes, f.categories,
                                                               f.categoriesMoney, f.amount, f.currencyName, f.fee, f.autoPay);
            break;
        }
        s->setInstallments(f.isRepeatable ? f.installments : 0);
        setPayeeByName(*fm, s, f.payeeName);
        fm->setTagsNames(f.tagsNames, s, true);
        if (kind == Kind::Transfer)
            s->setCurrencyName(f.currencyName);
        s->setIsAPNNeedUpdate(true);
        // A changed schedule starts again with nothing waiting and with execution enabled. After
        // an edit of texts or amounts both values stay as they were.
        if (scheduleChanged) {
            s->setWaitingExecutesCount(0);
            s->setDisableExecution(false);
        }
        s->setUpdatesCount(s->updatesCount() + 1);
    }
    // Saving happens after the lock is released. The change is announced whatever the save
    // returns, because the object in memory already holds the new values; only the return value
    // reports a failure.
    const bool saved = fm->saveData();
    fm->postNotificationName(ScheduledTransactionChanged, s);
    // The waiting count is reset only when the schedule changed, so otherwise the total needs no
    // new notification.
    if (scheduleChanged)
        postTotalCount();
    return saved ? s : nullptr;
}

std::shared_ptr<ScheduledTransactionHandler> TalloraManagerST::updateScheduledWithdrawTransaction(
    const std::shared_ptr<ScheduledTransactionHandler>& s, const std::shared_ptr<TLAccount>& account, bool isRepeatable,
    const Date& executeDate, int duration, quint64 durationUnits, int installments, const QString& desc, const QString& payeeName,
    const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& categoriesMoney, double amount, double fee,
    const QString& currencyName, bool autoPay, const QString& notes, const QStringList& tagsNames)
{
    // If the schedule is not a withdrawal, this call replaces it with one, and the result is then
    // a different object from the argument.
    return updateScheduledTransaction(Kind::Withdraw, s,
                                      {account, nullptr, isRepeatable, executeDate, duration, unsigned(durationUnits), installments, desc,
                                       payeeName, categories, categoriesMoney, amount, fee, currencyName, autoPay, notes, tagsNames});
}

std::shared_ptr<ScheduledTransactionHandler> TalloraManagerST::updateScheduledDepositTransaction(
    const std::shared_ptr<ScheduledTransactionHandler>& s, const std::shared_ptr<TLAccount>& account, bool isRepeatable,
    const Date& executeDate, int duration, quint64 durationUnits, int installments, const QString& desc, const QString& payeeName,
    const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& categoriesMoney, double amount, double fee,
    const QString& currencyName, bool autoPay, const QString& notes, const QStringList& tagsNames)
{
    return updateScheduledTransaction(Kind::Deposit, s,
                                      {account, nullptr, isRepeatable, executeDate, duration, unsigned(durationUnits), installments, desc,
                                       payeeName, categories, categoriesMoney, amount, fee, currencyName, autoPay, notes, tagsNames});
}

std::shared_ptr<ScheduledTransactionHandler> TalloraManagerST::updateScheduledTransferTransaction(
    const std::shared_ptr<ScheduledTransactionHandler>& s, const std::shared_ptr<TLAccount>& account,
    const std::shared_ptr<TLAccount>& recipientAccount, bool isRepeatable, const Date& executeDate, int duration, quint64 durationUnits,
    int installments, const QString& desc, const QString& payeeName, const std::vector<std::shared_ptr<TLCategory>>& categories,
    const std::vector<double>& categoriesMoney, double amount, const QString& currencyName, double fee, bool autoPay, const QString& notes,
    const QStringList& tagsNames)
{
    // As in creation, the fee and the currency change places between the parameter list and the
    // struct.
    return updateScheduledTransaction(Kind::Transfer, s,
                                      {account, recipientAccount, isRepeatable, executeDate, duration, unsigned(durationUnits),
                                       installments, desc, payeeName, categories, categoriesMoney, amount, fee, currencyName, autoPay,
                                       notes, tagsNames});
}

// ---- deletion -----------------------------------------------------------------

bool TalloraManagerST::deleteScheduledTransactionHandler(const ObjectPtr& scheduled)
{
    TalloraManager* fm = facade();
    // An object of another class becomes null in the cast and is refused with false, as is a null
    // argument.
    auto s = std::dynamic_pointer_cast<ScheduledTransactionHandler>(scheduled);
    if (!fm || !fm->dataAccessor() || !s)
        return false;
    removeScheduledTransaction(s);
    return fm->saveData();
}

// Detaches, announces and deletes without saving, so that a change of kind can share one save with
// the insertion. The schedule and the manager must both exist.
void TalloraManagerST::removeScheduledTransaction(const std::shared_ptr<ScheduledTransactionHandler>& s)
{
    TalloraManager* fm = facade();
    std::lock_guard lock(fm->updateScheduledTransactionLock());
    // The link is undone on both sides, first in the account's list and then in the schedule
    // itself.
    if (auto account = s->account())
        account->removeScheduledTransactionsObject(s);
    s->setAccount(nullptr);
    // Posted before the deletion so that observers still receive an existing object. Its account
    // is already cleared, so they cannot learn from it which account it belonged to.
    fm->postNotificationName(ScheduledTransactionDeleted, s);
    fm->dataAccessor()->deleteScheduledTransactionHandler(s);
    postTotalCount();
}

// ---- lists ----------------------------------------------------------------------

std::vector<std::shared_ptr<ScheduledTransactionHandler>> TalloraManagerST::scheduledTransactionsHandlersArray()
{
    TalloraManager* fm = facade();
    return fm ? fm->scheduledTransactionsHandlersArray() : std::vector<std::shared_ptr<ScheduledTransactionHandler>>{};
}

std::vector<std::shared_ptr<ScheduledTransactionHandler>> TalloraManagerST::sheduledTransactionsForAccount(
    const std::shared_ptr<TLAccount>& account)
{
    std::vector<std::shared_ptr<ScheduledTransactionHandler>> out;
    if (!account)
        return out;
    // The account's own schedules come first, followed by the transfers that name it as recipient.
    // The lists are joined without a check for duplicates.
    out = account->scheduledTransactions();
    for (auto& s : account->reverseScheduledTransferRecipientAccount())
        out.push_back(std::move(s));
    return out;
}

namespace {

// Adds s once per occurrence of the rule (counted from the rule's anchor,
// occurrence numbers from `fromNum`, none after `end`) strictly inside (from, to).
void addOccurrences(std::vector<std::shared_ptr<ScheduledTransactionHandler>>& out, const std::shared_ptr<ScheduledTransactionHandler>& s,
                    const OccurrenceRule& rule, qint64 fromNum, const Date& from, const Date& to, const OptionalDate& end)
{
    // A one-off schedule has only occurrence 0, so a higher starting number means it is already
    // done. The end date is not consulted here.
    if (!rule.repeats()) {
        if (fromNum == 0 && rule.firstExecuteDate > from && rule.firstExecuteDate < to)
            out.push_back(s);
        return;
    }
    const qint64 first = rule.firstNumInRange(from, to);
    if (first < 0)
        return;
    // The loop has no condition of its own and stops only because the dates move forward until one
    // of the limits is reached. A monthly rule from 1 January, asked for 15 January to 1 April,
    // adds the schedule for 1 February and 1 March and stops at 1 April. With fromNum 2 only 1
    // March is added.
    for (qint64 n = std::max(first, fromNum);; ++n) {
        const Date at = rule.dateOfOccurrence(n);
        // The two limits differ: an occurrence on the end date still counts, while one falling
        // exactly on `to` does not.
        if (at >= to || (end && at > *end))
            break;
        if (at > from)
            out.push_back(s);
    }
}

} // namespace

std::vector<std::shared_ptr<ScheduledTransactionHandler>> TalloraManagerST::scheduledTransactionsToExecuteFromDate(const Date& from,
                                                                                                                   const Date& to)
{
    std::vector<std::shared_ptr<ScheduledTransactionHandler>> out;
    for (const auto& s : scheduledTransactionsHandlersArray()) {
        // Only a one-off schedule is dropped for disabled execution; a repeating one is still
        // listed.
        if (!s->isRepeatable() && s->disableExecution())
            continue;
        // Counted from executeDate; a series with an end stops at its last occurrence.
        OccurrenceRule rule = s->occurrenceRule();
        // With the anchor moved to the next due date, occurrence 0 is the first one still to be
        // executed, which is why the count below starts from 0.
        rule.firstExecuteDate = s->executeDate().value_or(rule.firstExecuteDate);
        const OptionalDate end = rule.lastExecuteDate;
        rule.lastExecuteDate.reset();
        // The next date lies beyond the end, so the series is finished: an end of 1 March with a
        // next date of 1 April leaves nothing to list.
        if (end && *end < rule.firstExecuteDate)
            continue;
        addOccurrences(out, s, rule, 0, from, to, end);
    }
    return out;
}

// Unlike scheduledTransactionsToExecuteFromDate, this keeps the original anchor and skips what has
// been executed by number. A monthly series from 1 January with three executions continues at
// number 3, which is 1 April.
std::vector<std::shared_ptr<ScheduledTransactionHandler>> TalloraManagerST::scheduledTransactionsFromDate(const Date& from, const Date& to)
{
    std::vector<std::shared_ptr<ScheduledTransactionHandler>> out;
    for (const auto& s : scheduledTransactionsHandlersArray()) {
        if (!s->firstExecuteDate())
            continue;
        if (!s->isRepeatable()) {
            // The current due date wins over the anchor, so a one-off schedule that was moved is
            // listed on its new date. Once executed it is no longer listed.
            const Date at = s->executeDate().value_or(*s->firstExecuteDate());
            if (s->executesCount() == 0 && at > from && at < to)
                out.push_back(s);
            continue;
        }
        addOccurrences(out, s, s->occurrenceRule(), s->executesCount(), from, to, s->lastExecuteDate());
    }
    return out;
}

std::vector<std::shared_ptr<ScheduledTransactionHandler>> TalloraManagerST::sheduledTransactionsInTimePeriod(int period)
{
    const auto from = DateHelper::timePeriodStartDate(period, planning::now());
    const auto to = DateHelper::timePeriodEndDate(period, planning::now());
    // A period lacking either bound gives an empty list rather than an open range.
    if (!from || !to)
        return {};
    return scheduledTransactionsFromDate(*from, *to);
}

std::vector<std::shared_ptr<ScheduledTransactionHandler>> TalloraManagerST::sheduledTransactionsToExecuteInTimePeriod(int period)
{
    const auto from = DateHelper::timePeriodStartDate(period, planning::now());
    const auto to = DateHelper::timePeriodEndDate(period, planning::now());
    if (!from || !to)
        return {};
    // Counts from each schedule's next due date, whereas sheduledTransactionsInTimePeriod counts
    // from its anchor and number of executions.
    return scheduledTransactionsToExecuteFromDate(*from, *to);
}

std::vector<std::shared_ptr<ScheduledTransactionHandler>> TalloraManagerST::sheduledTransactionsScheculedForDate(const Date& date)
{
    std::vector<std::shared_ptr<ScheduledTransactionHandler>> out;
    // Adds a schedule once however often it recurs, unlike the range lists. The array is a copy
    // returned by value, so moving its pointers out leaves the manager's own list intact.
    for (auto& s : scheduledTransactionsHandlersArray())
        if (s->isScheduledForDate(date))
            out.push_back(std::move(s));
    return out;
}

std::vector<std::shared_ptr<ScheduledTransactionHandler>> TalloraManagerST::scheduledExecutedTransactionsHandlersArrayForDate(const Date& date)
{
    std::vector<std::shared_ptr<ScheduledTransactionHandler>> out;
    for (auto& s : scheduledTransactionsHandlersArray())
        if (s->isExecutedForDate(date))
            out.push_back(std::move(s));
    return out;
}

// ---- start-up repairs ---------------------------------------------------------

namespace {

std::vector<std::shared_ptr<ScheduledTransactionHandler>> allScheduledTransactions(TalloraManager& fm)
{
    std::vector<std::shared_ptr<ScheduledTransactionHandler>> out;
    // Without an accessor or a context the result is empty, and the repairs below then change
    // nothing.
    ManagedObjectContext* context = fm.dataAccessor() ? fm.dataAccessor()->managedObjectContext() : nullptr;
    if (!context)
        return out;
    Error error;
    for (auto& o : context->executeFetchRequest(FetchRequest(ScheduledTransactionHandler::entityName()), &error))
        if (auto s = std::dynamic_pointer_cast<ScheduledTransactionHandler>(o))
            out.push_back(std::move(s));
    return out;
}

} // namespace

// Clears ends that lie before the anchor and returns the identifiers of those repaired schedules
// whose user has a sync login. Nothing is saved here, so the caller has to do that.
QStringList TalloraManagerST::repairLastExecuteDates()
{
    QStringList resync;
    TalloraManager* fm = facade();
    if (!fm)
        return resync;
    for (const auto& s : allScheduledTransactions(*fm)) {
        const auto last = s->lastExecuteDate();
        const auto first = s->firstExecuteDate();
        // An end equal to the anchor is a series of one instalment: it stays.
        if (!last || !first || !(*last < *first))
            continue;
        // With an anchor of 1 March, an end of 1 February is removed and an end of 1 March is
        // kept.
        s->setLastExecuteDate(std::nullopt);
        auto account = s->account();
        auto user = account ? account->user() : nullptr;
        // A schedule without an account, a user or a sync login is repaired all the same; it is
        // only left out of the returned list.
        if (user && !user->syncLogin().isEmpty())
            resync << s->GID();
    }
    return resync;
}

void TalloraManagerST::clearLastExecuteDates()
{
    TalloraManager* fm = facade();
    // A store made by this version never held the older, wrongly written ends.
    if (!fm || !fm->dataAccessor() || fm->dataAccessor()->isStoreNewlyCreated())
        return;
    // Drops each stored end, including valid ones, whereas repairLastExecuteDates removes only
    // those before the anchor. Saving is again left to the caller.
    for (const auto& s : allScheduledTransactions(*fm))
        s->setLastExecuteDate(std::nullopt);
}
