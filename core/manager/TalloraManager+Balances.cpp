// Balance snapshots and the balance change events that frame every operation
// that can move money.
#include "core/manager/TalloraManager.h"

#include "core/foundation/NumberFormatHelper.h"
#include "core/manager/AccountBalanceValues.h"
#include "core/foundation/TalloraEvents.h"
#include "core/model/User.h"
#include "platform/foundation/ValueObject.h"

#include <cmath>

using namespace tallora_events;

namespace {

// Budget figures are compared as plain doubles, so differences up to this size pass for rounding.
// Accounts use the zero test of their currency instead.
constexpr double kBudgetChangeTolerance = 0.00001;

// An absent amount counts as zero in the differences.
double valueOf(const BalanceAmount& amount)
{
    return amount.value_or(0.0);
}

// Account and budget records share one list, and the cast keeps the two kinds apart even if their
// GIDs were equal. Null means that the object had no record when the snapshot was taken.
template <typename Record>
std::shared_ptr<Record> findRecord(const std::vector<ObjectPtr>& snapshot, const QString& gid)
{
    for (const auto& element : snapshot) {
        if (auto record = std::dynamic_pointer_cast<Record>(element); record && record->GID == gid)
            return record;
    }
    return nullptr;
}

void appendUnique(std::vector<ObjectPtr>& set, const ObjectPtr& object)
{
    for (const auto& o : set) {
        if (o == object)
            return;
    }
    set.push_back(object);
}

} // namespace

// To be taken before an operation changes anything and handed to
// notifyChangedAccountsAndBudgetsFromSnapshot afterwards. Without a values source or a user the
// result is an empty list, not null.
BalanceSnapshot TalloraManager::snapshotAllAccountsAndBudgets()
{
    auto records = std::make_shared<std::vector<ObjectPtr>>();
    auto source = AccountBalanceValuesSource::current();
    auto user = getUser();
    if (source && user) {
        for (const auto& account : source->accountsOfUser(user))
            records->push_back(TLAccountDTO::accountDTOWithAccount(account));
        for (const auto& budget : source->budgetsOfUser(user))
            records->push_back(BudgetDTO::budgetDTOWithBudget(budget));
    }
    return records;
}

void TalloraManager::notifyChangedAccountsAndBudgetsFromSnapshot(const BalanceSnapshot& snapshot)
{
    if (areBalanceEventsHeld())
        return;
    auto source = AccountBalanceValuesSource::current();
    auto user = getUser();
    if (!user)
        return;
    static const std::vector<ObjectPtr> kEmpty;
    // A null snapshot is read as an empty one. Every account and budget then counts as new:
    // warnings for negative, low or exceeded ones can go out, but no change events.
    const std::vector<ObjectPtr>& records = snapshot ? *snapshot : kEmpty;

    std::vector<AccountBalanceValues> accounts;
    std::vector<BudgetBalanceValues> budgets;
    if (source) {
        accounts = source->accountsOfUser(user);
        budgets = source->budgetsOfUser(user);
    }

    // Gathered first and posted after the loop, so observers run when all accounts have been
    // compared.
    std::vector<ObjectPtr> negative;
    std::vector<ObjectPtr> changed;
    for (const auto& account : accounts) {
        const QString& currency = account.currencyName;
        const bool negativeNow = NumberFormatHelper::isCurrencyNumberNegative(account.balanceDisplayNumber, currency);
        auto record = findRecord<TLAccountDTO>(records, account.GID);
        if (!record) {
            if (negativeNow)
                appendUnique(negative, account.account);
            continue;
        }
        // Reported on crossing zero: from 10 to -5 posts the event, from -5 to -8 does not.
        if (!NumberFormatHelper::isCurrencyNumberNegative(record->balanceDisplayNumber, currency) && negativeNow)
            appendUnique(negative, account.account);
        const double d = valueOf(record->balance) - valueOf(account.ballance);
        if (!NumberFormatHelper::isCurrencyNumberZero(d, currency)) {
            appendUnique(changed, account.account);
        } else {
            // The display figure is checked when the balance itself is unchanged, so a change that
            // shows in the display alone is still announced.
            const double e = valueOf(record->balanceDisplayNumber) - valueOf(account.balanceDisplayNumber);
            if (!NumberFormatHelper::isCurrencyNumberZero(e, currency))
                appendUnique(changed, account.account);
        }
    }
    for (const auto& account : negative)
        postNotificationName(AccountBallanceBecomeNegative, account);
    for (const auto& account : changed)
        postNotificationName(AccountBallanceChanged, account);
    for (const auto& account : accounts) {
        auto record = findRecord<TLAccountDTO>(records, account.GID);
        // A limit can be crossed downwards only by a fall, so accounts that rose or stayed level
        // are not looked up again.
        if (record && valueOf(account.ballance) < valueOf(record->balance))
            notifyAccountBalanceFallIfNeeded(account.account, record->balance);
    }

    std::vector<ObjectPtr> low;
    std::vector<ObjectPtr> exceeded;
    std::vector<ObjectPtr> budgetsChanged;
    for (const auto& budget : budgets) {
        auto record = findRecord<BudgetDTO>(records, budget.GID);
        if (!record) {
            // An exceeded budget is not listed as low as well, so it gets one warning, the
            // stronger.
            if (budget.isExceeded)
                appendUnique(exceeded, budget.budget);
            else if (budget.isLow)
                appendUnique(low, budget.budget);
            continue;
        }
        // With a record to compare, entering a state is what counts: a budget that was exceeded
        // before and still is does not join the exceeded list again.
        if (!record->isExceeded && budget.isExceeded)
            appendUnique(exceeded, budget.budget);
        else if (!record->isLow && budget.isLow)
            appendUnique(low, budget.budget);
        if (std::fabs(budget.balance - record->balance) > kBudgetChangeTolerance
            || std::fabs(budget.openingBalance - record->openingBalance) > kBudgetChangeTolerance
            || std::fabs(budget.totalExpenses - record->totalExpenses) > kBudgetChangeTolerance)
            appendUnique(budgetsChanged, budget.budget);
    }
    for (const auto& budget : budgetsChanged)
        postNotificationName(BudgetChanged, budget);
    // Runs whether or not a budget changed above; the method itself checks that the user has
    // budgets.
    notifyExceededBudgets();
    if (!low.empty() || !exceeded.empty()) {
        auto warning = std::make_shared<BudgetsWarningObject>();
        warning->lowBudgets = std::move(low);
        warning->exceededBudgets = std::move(exceeded);
        postNotificationName(BudgetsWarning, warning);
    }
}

void TalloraManager::notifyAccountBalanceFallIfNeeded(const ObjectPtr& account, BalanceAmount prevBalance)
{
    auto source = AccountBalanceValuesSource::current();
    if (!source || !account)
        return;
    auto values = source->valuesOfAccount(account);
    if (!values || !values->alertBalanceFallUnderAmount)
        return;
    const double limit = *values->alertBalanceFallUnderAmount;
    // A balance equal to the limit is not yet under it. With a limit of 100, going from 100 to 99
    // or from 120 to 90 posts the event, and going from 90 to 80 does not, as it was already
    // under.
    if (valueOf(prevBalance) >= limit && valueOf(values->ballance) < limit)
        postNotificationName(AccountBallanceFallUnderLimit, account);
}

void TalloraManager::notifyAccountsBalancesFallIfNeeded(const std::vector<std::shared_ptr<TLAccountDTO>>& records)
{
    auto source = AccountBalanceValuesSource::current();
    if (!source)
        return;
    for (const auto& record : records) {
        if (!record)
            continue;
        // The account is looked up again by GID, so one that was deleted since the record was made
        // is passed over.
        auto account = source->accountWithGID(record->GID);
        if (account && !account->isDeleted)
            notifyAccountBalanceFallIfNeeded(account->account, record->balance);
    }
}

void TalloraManager::notifyExceededBudgets()
{
    auto budgets = FacadeSubsystems::budgets();
    // A user without budgets gets no count event, not even one with zero.
    if (!budgets || !budgets->userHasBudgets(getUser()))
        return;
    postNotificationName(BudgetsExceededCountChanged, ValueObject::make(static_cast<qlonglong>(budgets->exceededBudgetsCount())));
}
