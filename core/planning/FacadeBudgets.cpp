// The budgets' upkeep of transaction links, the warnings that follow a
// change, and the periodic roll-over into a new period.
#include "core/planning/FacadeBudgets.h"
#include "core/model/TransactionCodes.h"

#include "core/foundation/CurrencyConverter.h"
#include "core/foundation/Logging.h"
#include "core/manager/BalanceSnapshot.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AppSettings.h"
#include "core/model/Category.h"
#include "core/model/DataAccessor.h"
#include "core/model/FetchHelper.h"
#include "core/model/LinkedEntities.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "core/model/Budget.h"

#include <algorithm>
#include <limits>
#include <cmath>
#include <unordered_set>

using namespace tallora_events;

namespace {

const QString kBudgetNewPeriodStarted = QStringLiteral("Budget new period started");

// The comparisons of the warnings use -0.001 as a single-precision constant.
constexpr double kWarningEdge = double(-0.001f);

bool isBudgetTransfer(const std::shared_ptr<Transaction>& t)
{
    return std::dynamic_pointer_cast<TransferBudgetTransaction>(t) != nullptr;
}

bool isTransferOf(const std::shared_ptr<Transaction>& t, const Budget* budget)
{
    auto transfer = std::dynamic_pointer_cast<TransferBudgetTransaction>(t);
    return transfer && (transfer->budgetFrom().get() == budget || transfer->budgetTo().get() == budget);
}

// A transfer can appear in both lists, when both its ends are this budget. The set lets it through
// once, and the outgoing transfers come first.
std::vector<std::shared_ptr<Transaction>> transfersOf(const Budget& budget)
{
    std::vector<std::shared_ptr<Transaction>> out;
    std::unordered_set<const Transaction*> seen;
    for (const auto& list : {budget.transferBudgetTransactionFrom(), budget.transferBudgetTransactionTo()})
        for (const auto& t : list)
            if (seen.insert(t.get()).second)
                out.push_back(t);
    return out;
}

// An undated transaction gets the default Date, and the range tests then decide on that value.
Date dateOf(const std::shared_ptr<Transaction>& t)
{
    return t->date().value_or(Date());
}

// Changes one period's amount in the caller's copy. If the array is absent or too short, nothing
// changes and missing is set; it is not cleared here, so one flag can serve several calls. With
// zeroTiny, a remainder such as 0.002 is stored as 0, which clears rounding residue after a
// removal.
void changeEntry(std::optional<std::vector<double>>& array, size_t index, double delta, bool zeroTiny, bool& missing)
{
    if (!array || index >= array->size()) {
        missing = true;
        return;
    }
    double v = (*array)[index] + delta;
    if (zeroTiny && std::fabs(v) < 0.005)
        v = 0;
    (*array)[index] = v;
}

} // namespace

std::shared_ptr<FacadeBudgets> FacadeBudgets::shared()
{
    // Null when no budgets subsystem is registered or when it is of another type.
    return std::dynamic_pointer_cast<FacadeBudgets>(FacadeSubsystems::budgets());
}

TalloraManager* FacadeBudgets::facade() const
{
    return TalloraManager::existingSharedManager();
}

FacadeBudgets::Budgets FacadeBudgets::userBudgets() const
{
    auto* f = facade();
    auto user = f ? f->getUser() : nullptr;
    return user ? user->budgetsArray() : Budgets();
}

bool FacadeBudgets::userHasBudgets(const std::shared_ptr<User>& user)
{
    return user && user->budgetsCount() > 0;
}

// ---------------------------------------------------------------------------
// Amounts of one transaction

double FacadeBudgets::calculateTransactionExpenses(const TransactionPtr& t, const BudgetPtr& budget) const
{
    // A positive result means money spent from the budget. An outgoing transfer counts with its
    // amount, an incoming one as a negative expense converted by the transfer's own rate: 100 at
    // 0.9 gives -90. Neither t nor budget may be null.
    if (auto transfer = std::dynamic_pointer_cast<TransferBudgetTransaction>(t)) {
        if (transfer->budgetFrom() == budget)
            return transfer->amount();
        if (transfer->budgetTo() == budget)
            return -(transfer->amount() * transfer->currencyExchangeRate());
    }
    // Lines of unmonitored categories are left out, and the sign is flipped because spending is
    // stored as a negative amount: lines of -30 and -20 with just the first one monitored give 30.
    double sum = 0;
    for (const auto& line : t->categoriesAssigments())
        if (budget->monitorsCategory(line->category()))
            sum += line->amount();
    return -sum;
}

double FacadeBudgets::linkExchangeRate(const TransactionPtr& t, const BudgetPtr& budget) const
{
    // calculateTransactionExpenses has already applied the transfer's rate on the receiving side,
    // so a further factor would convert twice.
    if (isBudgetTransfer(t))
        return 1.0;
    // When the transaction was originally made in the budget's currency, its own stored rate is
    // used instead of the converter. That rate is inverted to lead back to the original currency:
    // 1.25 gives 0.8. A stored rate of 0 is read as 1, which avoids the division.
    if (!t->originalCurrency().isEmpty() && budget->currencyName() == t->originalCurrency()) {
        const double rate = t->originalExchangeRate();
        return rate == 0 ? 1.0 : 1.0 / rate;
    }
    auto account = t->account();
    const QString accountCurrency = account ? account->currencyName() : QString();
    if (accountCurrency.isEmpty() || accountCurrency == budget->currencyName())
        return 1.0;
    // Without a known rate the factor is 0; the link is still created, so the transaction stays
    // attached to the budget.
    return CurrencyConverter::convertCurrency(budget->currencyName(), accountCurrency, 1.0).value_or(0.0);
}

// ---------------------------------------------------------------------------
// Acceptance

namespace {
// Picks which of the budget's date tests accepts() applies, so that the three public acceptance
// queries share one body and differ in the period alone.
enum class Range { Whole, Active, Past };

bool inRange(const Budget& b, const Date& d, Range r)
{
    switch (r) {
    case Range::Whole: return b.isDateInBudgetRange(d);
    case Range::Active: return b.isDateInBudgetActiveRange(d);
    case Range::Past: return b.isDateInBudgetPastRange(d);
    }
    return false;
}

bool accepts(const Budget& b, const std::shared_ptr<Transaction>& t, Range r)
{
    if (!t)
        return false;
    // A transfer is tied to the budget by being one of its ends, so categories, accounts and tags
    // are not consulted. The date still has to fit.
    if (isBudgetTransfer(t))
        return isTransferOf(t, &b) && inRange(b, dateOf(t), r);
    return inRange(b, dateOf(t), r) && b.isTransactionAcceptedByCategories(t) && b.isTransactionAcceptedByAccount(t)
           && b.isTransactionAcceptedByTags(t);
}
} // namespace

bool FacadeBudgets::isBudgetAcceptTransaction(const BudgetPtr& budget, const TransactionPtr& t) const
{
    return budget && accepts(*budget, t, Range::Whole);
}

bool FacadeBudgets::isBudgetAcceptTransactionForActivePeriod(const BudgetPtr& budget, const TransactionPtr& t) const
{
    return budget && accepts(*budget, t, Range::Active);
}

bool FacadeBudgets::isBudgetAcceptTransactionForPastPeriods(const BudgetPtr& budget, const TransactionPtr& t) const
{
    return budget && accepts(*budget, t, Range::Past);
}

bool FacadeBudgets::isBudgetContainTransaction(const BudgetPtr& budget, const TransactionPtr& t) const
{
    // A link names its budget through budget() while it belongs to the current period and through
    // pastPeriodsBudget() once it belongs to an earlier one. This query and the next tell the two
    // apart. The transaction must not be null.
    for (const auto& link : t->budgetsLinks())
        if (link->budget() == budget)
            return true;
    return false;
}

bool FacadeBudgets::isBudgetContainTransactionInPastPeriods(const BudgetPtr& budget, const TransactionPtr& t) const
{
    for (const auto& link : t->budgetsLinks())
        if (link->pastPeriodsBudget() == budget)
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// Adding and removing one transaction

void FacadeBudgets::addTransaction(const TransactionPtr& t, const BudgetPtr& budget, bool dontCheckDateRange, bool isPastRange,
                                   DataAccessor* accessor)
{
    auto* f = facade();
    // A caller can supply its own accessor, as the forecast does; the links are then created
    // through it instead of the manager's.
    if (!accessor)
        accessor = f ? f->dataAccessor() : nullptr;
    if (!accessor || !t || !budget)
        return;
    const double rate = linkExchangeRate(t, budget);
    const double expenses = calculateTransactionExpenses(t, budget);
    // With dontCheckDateRange set, the caller has already sorted the transaction and its
    // isPastRange stands. Otherwise the value passed in is overwritten by what the date says.
    if (!dontCheckDateRange)
        isPastRange = budget->isDateInBudgetPastRange(dateOf(t));
    auto link = isPastRange ? accessor->createTransactionBudgetPastLink(budget, t, expenses, rate)
                            : accessor->createTransactionBudgetLink(budget, t, expenses, rate);
    if (!link)
        return;
    if (auto transfer = std::dynamic_pointer_cast<TransferBudgetTransaction>(t))
        link->setTransferTransaction(transfer);
    // The amount is read back from the link, in the budget's currency. removeTransaction subtracts
    // the same property, so adding and removing cancel out.
    const double x = link->expensesInBudgetCurrency();
    // The two arrays are changed as local copies and written back together at the end. If either
    // lacks the period, neither copy is stored and the rebuild takes over.
    auto all = budget->pastPeriodsExpensesArray();
    auto cleared = budget->pastPeriodsClearedOnlyExpensesArray();
    bool missing = false;
    if (isPastRange) {
        // The period number is the index into the arrays; a negative one is raised to 0.
        const qint64 p = budget->periodNumberForDate(dateOf(t));
        changeEntry(all, size_t(std::max<qint64>(p, 0)), x, false, missing);
        if (t->status() == TransactionStatus::Cleared)
            changeEntry(cleared, size_t(std::max<qint64>(p, 0)), x, false, missing);
    } else {
        // The current period is the last entry. An absent or empty array gives index 0, which
        // changeEntry then reports as missing.
        changeEntry(all, all && !all->empty() ? all->size() - 1 : 0, x, false, missing);
        if (t->status() == TransactionStatus::Cleared)
            changeEntry(cleared, cleared && !cleared->empty() ? cleared->size() - 1 : 0, x, false, missing);
    }
    if (missing) {
        // The arrays do not reach the link's period: bring them up to date from the links.
        budget->recalculatePastPeriodsExpensesArrays();
        return;
    }
    budget->setPastPeriodsExpensesArray(all);
    budget->setPastPeriodsClearedOnlyExpensesArray(cleared);
}

void FacadeBudgets::addTransaction(const TransactionPtr& t, const BudgetPtr& budget)
{
    // Leaves the choice between the current and the past set to the transaction's date.
    addTransaction(t, budget, false, false);
}

void FacadeBudgets::removeTransaction(const TransactionPtr& t, const BudgetPtr& budget, std::optional<qint64> transactionStatus)
{
    auto* f = facade();
    if (!f || !t || !budget)
        return;
    // The cleared-only array was charged under the status held when the link was made. A
    // transaction that was cleared and no longer is must still be subtracted there, so a caller
    // that knows the earlier status passes it in.
    const qint64 status = transactionStatus.value_or(t->status());
    // The link is looked for where the transaction's date puts it, then in
    // the other set, so that a link never outlives its transaction's removal.
    std::shared_ptr<TransactionBudgetLink> link;
    bool isPast = !budget->isDateInBudgetActiveRange(dateOf(t));
    // Searches the transaction's links rather than the budget's, and returns null when the chosen
    // set holds none for this budget.
    auto find = [&](bool past) {
        for (const auto& l : t->budgetsLinks())
            if ((past ? l->pastPeriodsBudget() : l->budget()) == budget)
                return l;
        return std::shared_ptr<TransactionBudgetLink>();
    };
    link = find(isPast);
    if (!link) {
        isPast = !isPast;
        link = find(isPast);
    }
    if (!link)
        return;
    // Read while the link is still whole, since it is detached and deleted further down.
    const double x = link->expensesInBudgetCurrency();
    auto all = budget->pastPeriodsExpensesArray();
    auto cleared = budget->pastPeriodsClearedOnlyExpensesArray();
    bool missing = false;
    if (isPast) {
        const qint64 p = budget->periodNumberForDate(dateOf(t));
        changeEntry(all, size_t(std::max<qint64>(p, 0)), -x, false, missing);
        if (status == TransactionStatus::Cleared)
            changeEntry(cleared, size_t(std::max<qint64>(p, 0)), -x, false, missing);
        budget->removePastPeriodsTransactionsLinksObject(link);
    } else {
        // Only the current period's entry is rounded to zero when tiny; past periods keep the
        // exact result of the subtraction.
        changeEntry(all, all && !all->empty() ? all->size() - 1 : 0, -x, true, missing);
        if (status == TransactionStatus::Cleared)
            changeEntry(cleared, cleared && !cleared->empty() ? cleared->size() - 1 : 0, -x, true, missing);
        budget->removeTransactionsLinksObject(link);
    }
    link->setTransaction(nullptr);
    f->dataAccessor()->deleteTransactionBudgetLink(link);
    if (missing) {
        logMessage("NSLog", LogLevel::Error, "Exception on removing transaction from budget");
        logMessage("NSLog", LogLevel::Error, "...force recalculating budget all past periods expenses.");
        logMessage("NSLog", LogLevel::Error, "Exception details: %@ %@", QStringLiteral("no expense entry for the transaction's period"), budget->name());
        // Rebuilt once the link is gone, so the removed amount is not counted.
        budget->recalculatePastPeriodsExpensesArrays();
        return;
    }
    budget->setPastPeriodsExpensesArray(all);
    budget->setPastPeriodsClearedOnlyExpensesArray(cleared);
}

void FacadeBudgets::removeTransaction(const TransactionPtr& t, const BudgetPtr& budget)
{
    removeTransaction(t, budget, std::nullopt);
}

// Entry point for callers that hold untyped objects. True means that both objects had the right
// type, not that a link was found and removed.
bool FacadeBudgets::removeTransactionFromBudget(const ObjectPtr& transaction, const ObjectPtr& budget)
{
    auto t = std::dynamic_pointer_cast<Transaction>(transaction);
    auto b = std::dynamic_pointer_cast<Budget>(budget);
    if (!t || !b)
        return false;
    removeTransaction(t, b);
    return true;
}

std::optional<qint64> FacadeBudgets::periodNumberForDate(const ObjectPtr& budget, const Date& date)
{
    auto b = std::dynamic_pointer_cast<Budget>(budget);
    // An object that is not a budget gives no number, which stays distinct from period 0.
    if (!b)
        return std::nullopt;
    return b->periodNumberForDate(date);
}

// ---------------------------------------------------------------------------
// Following created, changed and deleted transactions

void FacadeBudgets::updateBudgetsForCreatedTransaction(const ObjectPtr& transaction)
{
    auto t = std::dynamic_pointer_cast<Transaction>(transaction);
    if (!t)
        return;
    for (const auto& budget : userBudgets()) {
        if (isBudgetTransfer(t)) {
            // Dated outside the budget, a transfer would count in a period it
            // does not belong to (and a rebuild would drop it).
            if (isTransferOf(t, budget.get()) && budget->isDateInBudgetRange(dateOf(t)))
                addTransaction(t, budget);
        } else if (isBudgetAcceptTransaction(budget, t)) {
            addTransaction(t, budget);
        }
    }
}

void FacadeBudgets::updateBudgetsForCreatedForecastedTransaction(const TransactionPtr& t, const Budgets& budgets, DataAccessor& accessor)
{
    // Budget transfers take no part in the projection. For the rest, the date decides between the
    // current and the past set, and the links are made through the accessor passed in.
    if (!t || isBudgetTransfer(t))
        return;
    // Not the budget's date range: that ends with the current period, and the
    // projection is about the periods after it.
    for (const auto& budget : budgets)
        if (budget && budget->isTransactionAcceptedByCategories(t) && budget->isTransactionAcceptedByAccount(t) && budget->isTransactionAcceptedByTags(t))
            addTransaction(t, budget, false, false, &accessor);
}

void FacadeBudgets::updateBudgetsForChangedTransaction(const ObjectPtr& transaction, const QVariant& statusBeforeChange)
{
    auto t = std::dynamic_pointer_cast<Transaction>(transaction);
    auto* f = facade();
    if (!t || !f)
        return;
    // Without a usable earlier status this stays empty, and removeTransaction falls back to the
    // transaction's present one.
    std::optional<qint64> before;
    if (statusBeforeChange.isValid() && !statusBeforeChange.isNull())
        before = statusBeforeChange.toLongLong();
    // Each budget falls into one of three cases: linked in the current period, linked in a past
    // period, or not linked yet. An existing link is removed and made anew rather than edited,
    // because amount, rate, status and period may all have changed.
    for (const auto& budget : userBudgets()) {
        if (isBudgetContainTransaction(budget, t)) {
            if (isBudgetAcceptTransactionForActivePeriod(budget, t)) {
                if (t->budgetLinkForBudget(budget)) {
                    removeTransaction(t, budget, before);
                    addTransaction(t, budget);
                }
            } else {
                // The transaction has left the active period or no longer matches the budget, so
                // the link goes. It comes back as a past link if the new date falls in an earlier
                // period and the filters still accept it.
                removeTransaction(t, budget, before);
                if (isBudgetAcceptTransactionForPastPeriods(budget, t))
                    addTransaction(t, budget);
            }
        } else if (isBudgetContainTransactionInPastPeriods(budget, t)) {
            // A past link can stay in the past, move to the current period or disappear;
            // addTransaction picks the set by date, so both accepting cases share one call.
            const bool pastAccepted = isBudgetAcceptTransactionForPastPeriods(budget, t);
            removeTransaction(t, budget, before);
            if (pastAccepted || isBudgetAcceptTransactionForActivePeriod(budget, t))
                addTransaction(t, budget);
            f->postNotificationName(BudgetChanged, budget);
        } else if (isBudgetAcceptTransaction(budget, t)) {
            addTransaction(t, budget);
            f->postNotificationName(BudgetChanged, budget);
        }
    }
}

void FacadeBudgets::updateBudgetsForDeletedTransaction(const ObjectPtr& transaction)
{
    auto t = std::dynamic_pointer_cast<Transaction>(transaction);
    auto* f = facade();
    if (!t || !f)
        return;
    // Goes by the transaction's own links instead of testing budgets, so a budget whose filters
    // have since stopped matching is still corrected.
    for (const auto& link : t->budgetsLinks()) {
        auto budget = link->budget();
        if (!budget)
            budget = link->pastPeriodsBudget();
        // A link without a budget on either side has no expense entry to correct, so deleting it
        // is enough.
        if (!budget) {
            f->dataAccessor()->deleteTransactionBudgetLink(link);
            continue;
        }
        removeTransaction(t, budget);
    }
}

// ---------------------------------------------------------------------------
// Filling and rebuilding a budget

void FacadeBudgets::populateCreatedBudgetWithTransactions(const BudgetPtr& budget)
{
    if (!budget)
        return;
    logMessage("General", LogLevel::Info, "%@", budget->description());
    // The arrays get one zero per period from 0 to the current one, so n = 3 gives four entries.
    // This has to come before the first addTransaction, which would otherwise find no entry and
    // rebuild the arrays from the links. A negative period number counts as 0.
    const qint64 n = std::max<qint64>(0, budget->currentPeriodNumber());
    budget->setBalance(budget->allottedBalance());
    budget->setPastPeriodsExpensesArray(std::vector<double>(size_t(n + 1), 0.0));
    budget->setPastPeriodsClearedOnlyExpensesArray(std::vector<double>(size_t(n + 1), 0.0));

    const Date start = budget->startDate().value_or(Date());
    const Date activeStart = budget->activeStartDate();
    const Date activeEnd = budget->activeEndDate();
    std::vector<TransactionPtr> pastTransfers;
    std::vector<TransactionPtr> currentTransfers;
    for (const auto& t : transfersOf(*budget)) {
        if (budget->linkForTransaction(t))
            continue;
        // Both ranges are half-open: a transfer dated exactly at activeStart is current, one at
        // activeEnd or before start goes into neither list.
        const Date d = dateOf(t);
        if (!(d < start) && d < activeStart)
            pastTransfers.push_back(t);
        else if (!(d < activeStart) && d < activeEnd)
            currentTransfers.push_back(t);
    }
    // The caller fixes the date range and the set, so addTransaction is told not to check the
    // date. The test for an existing link keeps a transaction from counting twice if more than one
    // watched account returns it.
    auto fillFrom = [&](const Date& from, const Date& to, bool isPast) {
        for (const auto& account : budget->accountsToMonitor())
            for (const auto& t : FetchHelper::fetchTransactionsFromAccount(account, from, to, 3))
                if (t && !isBudgetTransfer(t) && !budget->linkForTransaction(t) && budget->isTransactionAcceptedByCategories(t)
                    && budget->isTransactionAcceptedByTags(t))
                    addTransaction(t, budget, true, isPast);
    };
    // In period 0 nothing lies between the start and the active period, so there is no past to
    // fill.
    if (n > 0)
        fillFrom(start, activeStart, true);
    fillFrom(activeStart, activeEnd, false);
    // The budget's own transfers belong to it whatever accounts it watches:
    // linking them only through an account would drop them on a rebuild.
    if (n > 0)
        for (const auto& t : pastTransfers)
            addTransaction(t, budget, true, true);
    for (const auto& t : currentTransfers)
        addTransaction(t, budget, true, false);
    // Puts the last check inside the active period, so the timer does not take the freshly filled
    // budget for one that is due.
    budget->setLastPeriodCheckDate(Budget::now());
}

void FacadeBudgets::dropAllLinks(const BudgetPtr& budget)
{
    auto* f = facade();
    if (!f)
        return;
    // A copy of the set, because the loop takes links out of the budget's own. The expense arrays
    // are left as they are; both callers go on to populateCreatedBudgetWithTransactions, which
    // resets them.
    auto current = budget->transactionsLinks();
    for (const auto& link : current)
        budget->removeTransactionsLinksObject(link);
    f->dataAccessor()->deleteTransactionBudgetLinkInSet(current);
    auto past = budget->pastPeriodsTransactionsLinks();
    for (const auto& link : past)
        budget->removePastPeriodsTransactionsLinksObject(link);
    f->dataAccessor()->deleteTransactionBudgetLinkInSet(past);
}

void FacadeBudgets::clearAndRecalculateBudgetTransactionsAndPeriods(const BudgetPtr& budget)
{
    if (!budget)
        return;
    // The order matters: filling skips transactions that already have a link, so links left in
    // place would keep their old amounts and be absent from the zeroed arrays.
    dropAllLinks(budget);
    populateCreatedBudgetWithTransactions(budget);
}

void FacadeBudgets::updateChangedBudgetTransactions(const BudgetPtr& budget)
{
    auto* f = facade();
    if (!budget || !f)
        return;
    // Collected before the rebuild and used after it, to find the transfers that a later start
    // date has left outside the budget.
    const auto transfers = transfersOf(*budget);
    dropAllLinks(budget);
    populateCreatedBudgetWithTransactions(budget);
    // Only transfers strictly before the start fall outside the budget; one
    // dated exactly at the start is its first day's and stays.
    const Date start = budget->startDate().value_or(Date());
    for (const auto& t : transfers)
        if (!t->isDeleted() && dateOf(t) < start)
            f->deleteTransaction(t);
}

void FacadeBudgets::updateChangedBudgetTransactions(const ObjectPtr& budget)
{
    updateChangedBudgetTransactions(std::dynamic_pointer_cast<Budget>(budget));
}

// Uses the same strict comparison as the deletion in updateChangedBudgetTransactions, so a caller
// can learn beforehand how many transfers a new start date would remove. A transfer dated exactly
// at newStart is not counted.
int FacadeBudgets::budgetTransfersDeletedByStartDate(const BudgetPtr& budget, const Date& newStart) const
{
    if (!budget)
        return 0;
    int count = 0;
    for (const auto& t : transfersOf(*budget))
        if (dateOf(t) < newStart)
            ++count;
    return count;
}

// ---------------------------------------------------------------------------
// Warnings

void FacadeBudgets::postWarning(const Budgets& low, const Budgets& exceeded)
{
    auto* f = facade();
    // With nothing to report no notification is sent, so callers can pass both lists without
    // checking them.
    if (!f || (low.empty() && exceeded.empty()))
        return;
    auto warning = std::make_shared<BudgetsWarningObject>();
    warning->lowBudgets.assign(low.begin(), low.end());
    warning->exceededBudgets.assign(exceeded.begin(), exceeded.end());
    f->postNotificationName(BudgetsWarning, warning);
}

void FacadeBudgets::checkLowAndExceededBudgetsForTransaction(const TransactionPtr& t)
{
    auto* f = facade();
    if (!f || !t || !userHasBudgets(f->getUser()))
        return;
    Budgets low;
    Budgets exceeded;
    for (const auto& budget : budgetsForTransaction(t)) {
        if (!budget)
            continue;
        const double p = budget->lowWarningPercent() / 100.0;
        // The low mark is a share of the starting balance: with a warning percent of 80 and s =
        // 100 it lies at 80. Expenses of 85 that include this transaction's 10 have just crossed
        // it, since 80 - 85 = -5 but -5 + 10 = 5.
        const double e = budget->expensesOnTransaction(t).value_or(0.0);
        const qint64 n = budget->currentPeriodNumber();
        const double x = budget->budgetExpensesForPeriodIndex(n);
        const double s = budget->startBalanceForPeriodIndex(n);
        // What remains with this transaction counted; adding e back gives the state before it.
        // With s = 100, x = 105 and e = 20 the values are -5 and 15, so this transaction caused
        // the overrun. With x = 130 they are -30 and -10: the budget was over before, and no new
        // warning follows.
        const double r = s - x;
        if (r < kWarningEdge && r + e >= kWarningEdge)
            exceeded.push_back(budget);
        else if (s * p - x < kWarningEdge && s * p - x + e >= kWarningEdge)
            low.push_back(budget);
    }
    // The setting governs both lists, exceeded budgets included.
    if (f->needToShowLowBudget())
        postWarning(low, exceeded);
}

void FacadeBudgets::checkLowAndExceededBudgetsForTransaction(const ObjectPtr& transaction)
{
    checkLowAndExceededBudgetsForTransaction(std::dynamic_pointer_cast<Transaction>(transaction));
}

void FacadeBudgets::checkLowAndExceededBudget(const BudgetPtr& budget)
{
    auto* f = facade();
    if (!f || !budget || !userHasBudgets(f->getUser()))
        return;
    // Looks at the present state, not at a crossing, so a budget that stays over its limit is
    // reported on every call. Exceeded is tested first, so the budget lands in one list: with s =
    // 100 and 80 percent, 85 is low and 105 is exceeded.
    const qint64 n = budget->currentPeriodNumber();
    const double x = budget->budgetExpensesForPeriodIndex(n);
    const double s = budget->startBalanceForPeriodIndex(n);
    if (x > s)
        postWarning({}, {budget});
    else if (x > budget->lowWarningPercent() / 100.0 * s)
        postWarning({budget}, {});
}

void FacadeBudgets::checkLowAndExceededBudget(const ObjectPtr& budget)
{
    checkLowAndExceededBudget(std::dynamic_pointer_cast<Budget>(budget));
}

int FacadeBudgets::exceededBudgetsCount()
{
    return int(exceededBudgets().size());
}

// ---------------------------------------------------------------------------
// New period

void FacadeBudgets::onBudgetPeriodCheckTimer()
{
    auto* f = facade();
    if (!f)
        return;
    bool anyDue = false;
    for (const auto& budget : userBudgets()) {
        if (!budget->isRepeatable())
            continue;
        if (!budget->hasValidPeriod()) {
            // The GID is remembered so that later timer runs skip the budget without logging it
            // again.
            if (m_reportedWithoutPeriod.contains(budget->GID()))
                continue;
            m_reportedWithoutPeriod.insert(budget->GID());
            logMessage("General", LogLevel::Info, "Budget '%@' has no usable period (duration %@); not rolled over", budget->name(),
                       QString::number(budget->duration()));
            continue;
        }
        const Date now = Budget::now();
        const Date as = budget->activeStartDate();
        const Date ae = budget->activeEndDate();
        const Date lpc = budget->lastPeriodCheckDate().value_or(Date());
        // A roll-over is due when the last check lies outside the active period while now is
        // inside it, or when the clock stands before the last check. For an active period from 1
        // June to 1 July, a check of 31 May is due on 1 June; the next run finds the check inside
        // the period and does nothing.
        const bool lpcOutside = lpc < as || !(lpc < ae);
        const bool nowInside = !(now < as) && now < ae;
        const bool due = (lpcOutside && nowInside) || now < lpc;
        if (due) {
            anyDue = true;
            updateBudgetForNewPeriod(budget);
            // Set after the roll-over, which needs the old value to find the period from which
            // transactions may be missing.
            budget->setLastPeriodCheckDate(now);
            f->postNotificationName(kBudgetNewPeriodStarted, budget);
        }
        f->saveData();
    }
    // Runs once after the loop, so several budgets that roll over together lead to a single call.
    if (anyDue)
        f->notifyExceededBudgets();
}

void FacadeBudgets::updateBudgetForNewPeriod(const BudgetPtr& budget)
{
    auto* f = facade();
    if (!f || !budget || !budget->hasValidPeriod())
        return;
    // The active range already describes the new period, while the links and arrays still stand as
    // the last check left them.
    const Date as = budget->activeStartDate();
    const Date ae = budget->activeEndDate();
    const Date lpc = budget->lastPeriodCheckDate().value_or(Date());
    // A clock set back (or a check from a later period) cannot be rolled
    // forward: the links are sorted afresh.
    if (Budget::now() < lpc || !(lpc < ae)) {
        clearAndRecalculateBudgetTransactionsAndPeriods(budget);
        return;
    }
    using Links = std::vector<std::shared_ptr<TransactionBudgetLink>>;
    // The links are sorted by date against the new period. The lists named after a source also
    // record which set a link came from, because it has to be taken out of that set when it moves.
    Links before, after, insideFromPast, beforeFromCurrent, afterFromCurrent;
    auto linkDate = [](const std::shared_ptr<TransactionBudgetLink>& l) {
        auto t = l->transaction();
        return t ? dateOf(t) : Date();
    };
    const auto past = budget->pastPeriodsTransactionsLinks();
    const auto current = budget->transactionsLinks();
    for (const auto& l : past) {
        const Date d = linkDate(l);
        if (d < as)
            before.push_back(l);
        else if (!(d < ae))
            after.push_back(l);
        else
            insideFromPast.push_back(l);
    }
    for (const auto& l : current) {
        const Date d = linkDate(l);
        if (d < as) {
            before.push_back(l);
            beforeFromCurrent.push_back(l);
        } else if (!(d < ae)) {
            after.push_back(l);
            afterFromCurrent.push_back(l);
        }
    }
    // The simple move holds while every current link leaves the new period;
    // past links (and their transfers) are sorted above whatever they hold.
    if (beforeFromCurrent.size() + afterFromCurrent.size() != current.size()) {
        // A current link dated inside the new period makes the counts fall short, for example 4 +
        // 0 out of 5, and everything is then sorted again from the transactions.
        clearAndRecalculateBudgetTransactionsAndPeriods(budget);
        return;
    }
    // Each link sits in exactly one set: the old period's move to the past,
    // past links dated in the new period become current ones.
    for (const auto& l : beforeFromCurrent) {
        budget->removeTransactionsLinksObject(l);
        l->setPastPeriodsBudget(budget);
    }
    // These are just detached here; the link objects are deleted further down along with the other
    // later ones.
    for (const auto& l : afterFromCurrent)
        budget->removeTransactionsLinksObject(l);
    for (const auto& l : insideFromPast) {
        budget->removePastPeriodsTransactionsLinksObject(l);
        l->setBudget(budget);
    }
    // Both arrays grow together, so that an index means the same period in each.
    auto advance = [&] {
        budget->addPastExpenses(0);
        budget->addPastClearedOnlyExpenses(0);
    };
    advance();
    const qint64 n = budget->currentPeriodNumber();
    // One entry has been added for the new period; more are needed if several periods passed
    // without a check. With n = 5 and 4 entries, k is 2 and two more follow, giving indexes 0 to
    // 5. A k of zero or less adds none.
    qint64 k = n + 1 - qint64(budget->pastPeriodsExpensesArray().value_or(std::vector<double>()).size());
    while (k-- > 0)
        advance();
    // Whatever is missing is dated from the period of the last check on:
    // earlier transactions were sorted by an earlier roll-over or at creation.
    const Date missingFrom = budget->startDateForPeriodNum(budget->periodNumberForDate(lpc));
    // Stands for no upper limit. A quarter of the largest double leaves room to add intervals
    // without reaching infinity.
    const Date farFuture(std::numeric_limits<double>::max() / 4);
    // The fetch is wide, so the acceptance test applies the budget's full date range as well as
    // its filters. addTransaction then puts a late entry for an earlier period among the past
    // links and the rest among the current ones.
    for (const auto& account : budget->accountsToMonitor())
        for (const auto& t : FetchHelper::fetchTransactionsFromAccount(account, missingFrom, farFuture, 3))
            if (t && !budget->linkForTransaction(t) && isBudgetAcceptTransaction(budget, t))
                addTransaction(t, budget);
    // Dated at or after the end of the new period, these links have no entry in the arrays to
    // count towards, and they have to be gone before the recalculation reads the links.
    for (const auto& l : after) {
        budget->removePastPeriodsTransactionsLinksObject(l);
        f->dataAccessor()->deleteManagedObject(l);
    }
    // Links dated in the new period were counted under their own period
    // number; one pass over the links makes the arrays agree with them.
    budget->recalculatePastPeriodsExpensesArrays();
    // The same reset that filling a budget makes, so the simple move and the full rebuild both end
    // with the allotted balance.
    budget->setBalance(budget->allottedBalance());
}
