// The all-time period of a report turned into dates: the first and last date
// of the transactions the report can cover, a little widened.
#include "core/foundation/DateHelper.h"
#include "core/foundation/Logging.h"
#include "core/manager/PlanningReads.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AccountCodes.h"
#include "core/model/Category.h"
#include "core/model/FetchHelper.h"
#include "core/model/Payee.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/Tag.h"
#include "core/model/TransactionCodes.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"

#include <algorithm>
#include <unordered_set>

namespace {

using Picks = std::vector<std::shared_ptr<Transaction>>;

// Expense: below zero, or a refund. Income: a refund, or above zero.
bool picked(const Transaction& t, bool isExpense)
{
    if (dynamic_cast<const RefundTransaction*>(&t))
        return true;
    return isExpense ? t.amount() < 0 : t.amount() > 0;
}

void sortByDate(Picks& list)
{
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return *a->date() < *b->date(); });
}

// The transactions of the payees or tags that count for the side.
template <typename Owner>
Picks pickedFrom(const std::vector<std::shared_ptr<Owner>>& owners, bool isExpense)
{
    Picks picks;
    for (const auto& owner : owners)
        if (owner)
            for (const auto& t : owner->transactions())
                if (picked(*t, isExpense))
                    picks.push_back(t);
    return picks;
}

Picks dated(const Picks& list)
{
    Picks out;
    for (const auto& t : list)
        if (t && t->date())
            out.push_back(t);
    return out;
}

// [first − 1 day, last + lastPad], or the single pick's date + 100000 s.
std::optional<TalloraManager::DateRange> rangeOf(Picks picks, double lastPad)
{
    picks = dated(picks);
    if (picks.empty())
        return std::nullopt;
    sortByDate(picks);
    const Date first = *picks.front()->date();
    const Date start(first.timeIntervalSince1970() - 86400);
    if (picks.size() == 1)
        return TalloraManager::DateRange{start, Date(first.timeIntervalSince1970() + 100000)};
    return TalloraManager::DateRange{start, Date(picks.back()->date()->timeIntervalSince1970() + lastPad)};
}

Picks allTransactionsSortedByDate(const std::shared_ptr<TLAccount>& account, int status)
{
    Picks list = dated(FetchHelper::fetchTransactionsFromAccount(account, Date::distantPast(), Date::distantFuture(), status));
    sortByDate(list);
    return list;
}

std::shared_ptr<Transaction> fetchOne(ManagedObjectContext* context, const Predicate& predicate, bool ascending)
{
    FetchRequest request(Transaction::entityName(), predicate, {SortDescriptor(QStringLiteral("date"), ascending)});
    request.fetchLimit = 1;
    Error error;
    auto found = context->fetch<Transaction>(request, &error);
    if (error.code != 0) {
        logMessage("General", LogLevel::Info, "%@", error.message);
        return nullptr;
    }
    return found.empty() ? nullptr : found.front();
}

} // namespace

TalloraManager::DateRange TalloraManager::getMinMaxDatesFromAccounts(const std::vector<std::shared_ptr<TLAccount>>& accounts)
{
    OptionalDate minDate, maxDate;
    ManagedObjectContext* context = accounts.empty() || !accounts.front() ? nullptr : accounts.front()->managedObjectContext();
    if (context) {
        using P = Predicate;
        P any = P::falsePredicate();
        for (const auto& a : accounts) {
            if (!a)
                continue;
            P own = P::compare(QStringLiteral("account.GID"), P::Eq, QVariant(a->GID()));
            if (a->balanceDisplayMode().value_or(0) == BalanceDisplayMode::ClearedOnly)
                own = own && P::compare(QStringLiteral("status"), P::Eq, QVariant(storedValue(TransactionStatus::Cleared)));
            any = any || own;
        }
        // The earliest and the latest dated row: two one-row queries.
        const P predicate = any && P::notNull(QStringLiteral("date"));
        if (auto first = fetchOne(context, predicate, true))
            minDate = first->date();
        if (auto last = fetchOne(context, predicate, false))
            maxDate = last->date();
    }
    const Date today = DateHelper::timelessDateFromDate(Date::now());
    const Date start = minDate ? Date(minDate->timeIntervalSince1970() - 1) : today;
    const Date end = maxDate ? Date(maxDate->timeIntervalSince1970() + 1) : Date(today.timeIntervalSince1970() + 86399);
    return {start, end};
}

std::optional<TalloraManager::DateRange> TalloraManager::getMinMaxDatesFromCategories(const std::vector<std::shared_ptr<TLAccount>>& accounts,
                                                                                      const std::vector<std::shared_ptr<TLCategory>>& categories,
                                                                                      bool isExpense)
{
    std::vector<std::shared_ptr<TLAccount>> sources = accounts;
    if (sources.empty() && !categories.empty() && categories.front())
        if (auto user = categories.front()->user())
            sources = user->accountsArray();
    std::unordered_set<const TLCategory*> wanted;
    for (const auto& c : categories)
        if (c)
            wanted.insert(c.get());
    Picks picks;
    for (const auto& account : sources)
        for (const auto& t : allTransactionsSortedByDate(account, 3))
            for (const auto& line : t->categoriesAssigments())
                if (auto c = line->category(); c && wanted.count(c.get()) && picked(*t, isExpense))
                    picks.push_back(t);
    return rangeOf(std::move(picks), 2);
}

std::optional<TalloraManager::DateRange> TalloraManager::getMinMaxDatesFromBudgets(const std::vector<std::shared_ptr<Budget>>& budgets)
{
    return getMinMaxDatesFromBudgets(budgets, false);
}

std::optional<TalloraManager::DateRange> TalloraManager::getMinMaxDatesFromBudgets(const std::vector<std::shared_ptr<Budget>>& budgets,
                                                                                   bool considerBalanceDisplayMode)
{
    Picks picks;
    for (const auto& budget : budgets) {
        if (!budget)
            continue;
        int status = storedValue(TransactionStatus::Cleared);
        if (considerBalanceDisplayMode && planning_reads::budgetBalanceDisplayMode(*budget) == BalanceDisplayMode::ClearedOnly)
            status = storedValue(TransactionStatus::Any);
        for (const auto& account : planning_reads::accountsToMonitor(*budget)) {
            const Picks list = allTransactionsSortedByDate(account, status);
            if (list.empty())
                continue;
            picks.push_back(list.front());
            if (list.size() >= 2)
                picks.push_back(list.back());
        }
        Picks transfers = dated(planning_reads::transferBudgetTransactions(*budget));
        sortByDate(transfers);
        if (!transfers.empty())
            picks.push_back(transfers.back());
    }
    return rangeOf(std::move(picks), 1);
}

std::optional<TalloraManager::DateRange> TalloraManager::getMinMaxDatesFromPayees(const std::vector<std::shared_ptr<Payee>>& payees,
                                                                                  bool isExpense)
{
    return rangeOf(pickedFrom(payees, isExpense), 1);
}

std::optional<TalloraManager::DateRange> TalloraManager::getMinMaxDatesFromTags(const std::vector<std::shared_ptr<Tag>>& tags, bool isExpense)
{
    return rangeOf(pickedFrom(tags, isExpense), 1);
}
