// The budgets' links and per-period arrays follow every transaction
// operation, and agree with a fresh rebuild after each one.
#include "BudgetsFixture.h"

#include "core/manager/BalanceSnapshot.h"

#include <random>
#include <set>

namespace {

// Checks that a budget's links to current and past transactions, and its two expense arrays, stay
// right while transactions are created, edited, cleared, voided, moved and deleted. Small tests
// pin exact numbers for one rule each, and two of them listen for the low and exceeded warnings.
// The broadest check is expectMatchesRebuild(), which records the state that upkeep left, rebuilds
// the budget from scratch and compares the two. The rebuild replaces the budget's state, so each
// comparison also gives the next operation a fresh start.
class BudgetUpkeepTest : public BudgetsFixture {
protected:
    // Links are compared by transaction and by current or past, not by link object, because a
    // rebuild may create new link objects for the same transactions. The set also makes their
    // order irrelevant.
    struct State {
        std::set<std::pair<const Transaction*, bool>> links;  // (transaction, is past)
        std::vector<double> all;
        std::vector<double> cleared;
    };
    static State stateOf(const std::shared_ptr<Budget>& b)
    {
        State s;
        for (const auto& l : b->transactionsLinks())
            s.links.insert({l->transaction().get(), false});
        for (const auto& l : b->pastPeriodsTransactionsLinks())
            s.links.insert({l->transaction().get(), true});
        s.all = array(b);
        s.cleared = clearedArray(b);
        return s;
    }
    static void expectSameArrays(const std::vector<double>& got, const std::vector<double>& want, const std::string& what)
    {
        // A length mismatch leaves this helper at once, which keeps the loop from reading past the
        // shorter array. It does not end the calling test.
        ASSERT_EQ(got.size(), want.size()) << what;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], want[i], 1e-6) << what << " entry " << i;
    }
    // The budget as upkeep left it must equal the budget rebuilt from scratch.
    void expectMatchesRebuild(const std::shared_ptr<Budget>& b, const std::string& step)
    {
        // Must be taken before the rebuild, which overwrites the very lists and arrays being
        // compared.
        const State kept = stateOf(b);
        budgets->clearAndRecalculateBudgetTransactionsAndPeriods(b);
        const State fresh = stateOf(b);
        EXPECT_EQ(kept.links, fresh.links) << step << " (" << b->name().toStdString() << ")";
        expectSameArrays(kept.all, fresh.all, step + " all " + b->name().toStdString());
        expectSameArrays(kept.cleared, fresh.cleared, step + " cleared " + b->name().toStdString());
    }
};

TEST_F(BudgetUpkeepTest, AClearedExpenseRaisesBothArraysAnUnclearedOneOnlyTheFirst)
{
    auto b = monthly("Food", 100, day(2026, 1, 1), {eur}, {food});
    spend(eur, 25, day(2026, 3, 2), {food}, {25}, 2);
    // One entry per month from January to the current March. The last argument of spend() is the
    // status: 2 counts in both arrays, 1 only in the first.
    EXPECT_EQ(array(b), (std::vector<double>{0, 0, 25}));
    EXPECT_EQ(clearedArray(b), (std::vector<double>{0, 0, 25}));
    spend(eur, 5, day(2026, 3, 2), {food}, {5}, 1);
    EXPECT_EQ(array(b), (std::vector<double>{0, 0, 30}));
    EXPECT_EQ(clearedArray(b), (std::vector<double>{0, 0, 25}));
    EXPECT_EQ(b->transactionsLinksCount(), 2u);
}

// The entry is chosen by the transaction's own date, not by the day it is entered: 20 January goes
// to entry 0, and the link goes to the past list.
TEST_F(BudgetUpkeepTest, AnExpenseOfAnEarlierPeriodLandsInThatPeriod)
{
    auto b = monthly("Food", 100, day(2026, 1, 1), {eur}, {food});
    auto t = spend(eur, 12, day(2026, 1, 20), {food}, {12});
    EXPECT_EQ(array(b), (std::vector<double>{12, 0, 0}));
    EXPECT_EQ(b->pastPeriodsTransactionsLinksCount(), 1u);
    EXPECT_TRUE(budgets->isBudgetContainTransactionInPastPeriods(b, t));
}

TEST_F(BudgetUpkeepTest, ClearingLeavesTheAllStatusArrayAsItWas)
{
    auto b = monthly("Food", 100, day(2026, 1, 1), {eur}, {food});
    auto t = spend(eur, 40, day(2026, 3, 2), {food}, {40}, 1);
    EXPECT_EQ(clearedArray(b).back(), 0);
    // Clearing must add 40 to the cleared-only array alone. Handling it as a new expense would
    // turn the first array's 40 into 80.
    facade->clearTransaction(t);
    EXPECT_EQ(array(b).back(), 40);
    EXPECT_EQ(clearedArray(b).back(), 40);
    facade->unclearTransaction(t);
    EXPECT_EQ(array(b).back(), 40);
    EXPECT_EQ(clearedArray(b).back(), 0);
}

TEST_F(BudgetUpkeepTest, ARemovalLeavingLessThanHalfACentStoresZero)
{
    auto b = monthly("Food", 100, day(2026, 1, 1), {eur}, {food});
    auto t = spend(eur, 10, day(2026, 3, 2), {food}, {10});
    auto a = array(b);
    // Removing the 10 from 10.003 leaves 0.003, which is below 0.005, so exactly 0 has to be
    // stored. This is why the final check uses exact equality.
    a.back() += 0.003;
    b->setPastPeriodsExpensesArray(a);
    budgets->removeTransaction(t, b);
    EXPECT_EQ(array(b).back(), 0.0);
}

// The expense of 10 matches the category, but with no accounts to match it is not linked. The
// transfer names the budget directly, so it counts both in upkeep and after a rebuild, and lifts
// the balance from 100 to 110.
TEST_F(BudgetUpkeepTest, ABudgetWithoutAccountsKeepsOnlyItsTransfers)
{
    auto a = monthly("A", 100, day(2026, 1, 1), {eur}, {food});
    auto lonely = monthly("Lonely", 100, day(2026, 1, 1), {}, {food});
    auto transfer = facade->createTransferTransactionFromBudget(a, lonely, "Move", "", 10, 1.0, 0, day(2026, 3, 2), {}, {});
    spend(eur, 10, day(2026, 3, 2), {food}, {10});
    EXPECT_EQ(lonely->transactionsLinksCount(), 1u);
    budgets->clearAndRecalculateBudgetTransactionsAndPeriods(lonely);
    ASSERT_EQ(lonely->transactionsLinksCount(), 1u);
    EXPECT_EQ(lonely->transactionsLinks().front()->transaction(), transfer);
    EXPECT_EQ(lonely->pastPeriodsTransactionsLinksCount(), 0u);
    EXPECT_DOUBLE_EQ(lonely->activePeriodBalanceWithTransfers(), 110);
}

TEST_F(BudgetUpkeepTest, ATransferDatedBeforeTheBudgetStartsIsNotCounted)
{
    auto a = monthly("A", 100, day(2026, 1, 1), {eur}, {food});
    auto march = oneTime("March", 100, day(2026, 3, 1), day(2026, 4, 1), {eur}, {fun});
    // 20 February lies inside the source budget's periods but before the target's start on 1
    // March. One transfer can therefore be linked on one side and not on the other.
    auto transfer = facade->createTransferTransactionFromBudget(a, march, "Move", "", 10, 1.0, 0, day(2026, 2, 20), {}, {});
    EXPECT_TRUE(transfer->budgetLinkForBudget(a) || a->linkForTransaction(transfer));
    EXPECT_FALSE(march->linkForTransaction(transfer));
    EXPECT_EQ(array(march), (std::vector<double>{0}));
}

TEST_F(BudgetUpkeepTest, WarningsCarryTheBudgetsThisTransactionMovedOverTheLine)
{
    facade->setNeedToShowLowBudget(true);
    eur->setClearTransactionOnCreation(true);
    auto b = oneTime("Food", 100, day(2026, 3, 1), day(2026, 4, 1), {eur}, {food});
    std::vector<std::shared_ptr<BudgetsWarningObject>> warnings;
    // The vector's address serves as the observer key, and the callback holds a reference to the
    // vector, so the observer has to be removed before the vector goes out of scope.
    TalloraManager::addObserver(&warnings, "Budgets warning",
                                [&](const Notification& n) { warnings.push_back(std::dynamic_pointer_cast<BudgetsWarningObject>(n.object)); });
    struct Step {
        const char* name;
        double amount;
        size_t low;
        size_t exceeded;
    };
    // Percent 80, balance 100.
    const Step steps[] = {
        {"70 spent: nothing", 70, 0, 0},
        {"to 85: low", 15, 1, 0},
        {"to 90: already low", 5, 0, 0},
        {"to 105: exceeded", 15, 0, 1},
        {"to 110: already exceeded", 5, 0, 0},
    };
    for (const Step& s : steps) {
        // Drops the warnings of earlier steps, so the counts below belong to this expense alone.
        warnings.clear();
        spend(eur, s.amount, day(2026, 3, 2), {food}, {s.amount}, 2);
        size_t low = 0, exceeded = 0;
        for (const auto& w : warnings) {
            ASSERT_TRUE(w) << s.name;
            low += w->lowBudgets.size();
            exceeded += w->exceededBudgets.size();
        }
        EXPECT_EQ(low, s.low) << s.name;
        EXPECT_EQ(exceeded, s.exceeded) << s.name;
    }
    TalloraManager::removeObserver(&warnings);
}

// Settings that never set the share (a new user's) warn at 90 %, not at the
// first expense.
TEST_F(BudgetUpkeepTest, AnUnsetLowShareWarnsAtNinetyPercent)
{
    facade->setNeedToShowLowBudget(true);
    eur->setClearTransactionOnCreation(true);
    user->appSettings()->setBudgetLowWarningPercent(0);
    auto b = oneTime("Food", 100, day(2026, 3, 1), day(2026, 4, 1), {eur}, {food});
    // Both the counter and the observer key, so it must outlive the registration that is removed
    // at the end.
    size_t low = 0;
    TalloraManager::addObserver(&low, "Budgets warning", [&](const Notification& n) {
        if (auto w = std::dynamic_pointer_cast<BudgetsWarningObject>(n.object))
            low += w->lowBudgets.size();
    });
    spend(eur, 25, day(2026, 3, 2), {food}, {25}, 2);
    EXPECT_EQ(low, 0u) << "a quarter spent";
    EXPECT_FALSE(b->isLow());
    spend(eur, 70, day(2026, 3, 2), {food}, {70}, 2);
    EXPECT_EQ(low, 1u) << "95 of 100 spent";
    EXPECT_TRUE(b->isLow());
    TalloraManager::removeObserver(&low);
}

TEST_F(BudgetUpkeepTest, RandomOperationsKeepEveryBudgetEqualToARebuild)
{
    // The order matters to the transfer case below: it takes its source from the first two budgets
    // and its target from the last two, so a budget never transfers to itself. The tagged budget
    // is appended as the fourth.
    std::vector<std::shared_ptr<Budget>> all{
        monthly("Food", 200, day(2026, 1, 1), {eur}, {food}),
        monthly("Food and fun", 300, day(2025, 12, 15), {eur, eur2}, {food, fun}, true),
        oneTime("March fun", 150, day(2026, 3, 1), day(2026, 4, 1), {eur2}, {fun}),
    };
    {
        auto f = fields("Tagged", 100, day(2026, 1, 1), {eur, eur2}, {food, fun, other});
        f.tagsNamesBasedPredicate = "Work OR Trip";
        all.push_back(budgets->createRepeatableBudgetForUser(user, f));
    }
    // The fixed seed repeats the run with the same build. Another standard library may map the
    // numbers differently, and the evaluation order of arguments that call pick() is up to the
    // compiler, so a failing step number need not carry over.
    std::mt19937 rng(20261215);
    auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
    // Chosen around period borders: 20 December precedes every budget but the one from 15
    // December, 14 February is the last day of one of that budget's periods, and 28 February at
    // 23:00 is followed by 1 March. Transfers use only the last three.
    const Date dates[] = {day(2025, 12, 20), day(2026, 1, 5), day(2026, 2, 14), day(2026, 2, 28, 23), day(2026, 3, 1), day(2026, 3, 2, 9)};
    const std::vector<std::vector<std::shared_ptr<TLCategory>>> splits{{food}, {fun}, {other}, {food, fun}, {fun, other}};
    const QStringList tagSets[] = {{}, {"Work"}, {"Trip", "Home"}};
    std::vector<std::shared_ptr<Transaction>> live;
    const std::shared_ptr<TLAccount> accounts[] = {eur, eur2};

    // Clearing, voiding and editing are asked of account transactions only.
    auto pickAccountTransaction = [&]() -> std::shared_ptr<Transaction> {
        std::vector<std::shared_ptr<Transaction>> own;
        for (const auto& t : live)
            if (!std::dynamic_pointer_cast<TransferBudgetTransaction>(t))
                own.push_back(t);
        return own.empty() ? nullptr : own[size_t(pick(int(own.size())))];
    };
    for (int step = 0; step < 60; ++step) {
        // With nothing live, the step must create something: pick(0) would ask for the invalid
        // range 0 to -1.
        int op = live.empty() ? 0 : pick(8);
        auto chosen = pickAccountTransaction();
        // The live list may hold only budget transfers, which operations 3 to 5 cannot use, so
        // such a step creates an expense instead.
        if (!chosen && op >= 3 && op <= 5)
            op = 0;
        std::string name;
        switch (op) {
        case 0:
        case 1: {
            const auto& split = splits[size_t(pick(int(splits.size())))];
            std::vector<double> money;
            for (size_t i = 0; i < split.size(); ++i)
                money.push_back(double(5 + pick(40)));
            // The total is summed from the parts, so the split always adds up to the transaction's
            // amount.
            double total = 0;
            for (double m : money)
                total += m;
            live.push_back(spend(accounts[pick(2)], total, dates[pick(6)], split, money, 1 + pick(2), pick(3) == 0 ? 1.25 : 0,
                                 tagSets[pick(3)]));
            name = "create";
            break;
        }
        case 2: {
            live.push_back(refund(accounts[pick(2)], double(3 + pick(20)), dates[pick(6)], splits[size_t(pick(3))], 1 + pick(2)));
            name = "refund";
            break;
        }
        case 3: {
            auto t = chosen;
            if (std::dynamic_pointer_cast<WithdrawTransaction>(t)) {
                // At least 10, so the parts amount - 5 and 5 are both positive and add up to the
                // total. The edit can change account, date and categories together, which may move
                // the expense between budgets and periods at once.
                const double amount = double(10 + pick(50));
                facade->editWithdrawTransaction(t, accounts[pick(2)], "Edited", "", amount, "EUR", 0, dates[pick(6)], {food, other},
                                                {amount - 5, 5}, "", {}, "");
            }
            name = "edit";
            break;
        }
        case 4: {
            auto t = chosen;
            // Toggles between 2 and 1, so later steps can undo what earlier ones did.
            setStatusThroughFacade(t, t->status() == 2 ? 1 : 2);
            name = "clear/unclear";
            break;
        }
        case 5: {
            auto t = chosen;
            facade->updateTransaction(t, !t->isVoidCheque());
            name = "void";
            break;
        }
        case 6: {
            auto from = all[size_t(pick(2))];
            auto to = all[size_t(2 + pick(2))];
            live.push_back(facade->createTransferTransactionFromBudget(from, to, "Move", "", double(1 + pick(30)), 1.0, 0, dates[3 + pick(3)], {}, {}));
            name = "budget transfer";
            break;
        }
        case 7: {
            const size_t i = size_t(pick(int(live.size())));
            auto t = live[i];
            // Taken off the list before the deletion; the local pointer keeps the object alive for
            // the calls below.
            live.erase(live.begin() + long(i));
            if (t->status() == 2)
                facade->deleteTransactionWithBalanceRecalculation(t);
            else
                facade->deleteTransaction(t);
            name = "delete";
            break;
        }
        }
        // Drops null results and anything an operation marked as deleted, so that later steps pick
        // only usable transactions.
        live.erase(std::remove_if(live.begin(), live.end(), [](const auto& t) { return !t || t->isDeleted(); }), live.end());
        // Every budget is compared, including those the step should have left alone, so an
        // unwanted change shows up as well.
        for (const auto& b : all)
            expectMatchesRebuild(b, "step " + std::to_string(step) + " " + name);
        // A failed ASSERT inside the helper returns only from the helper, so the test has to stop
        // here itself, at the first step that broke.
        if (HasFailure())
            return;
    }
}

TEST_F(BudgetUpkeepTest, AMultiEditBracketLeavesTheSameLinksAsSingleEdits)
{
    auto b = monthly("Food", 100, day(2026, 1, 1), {eur}, {food});
    auto t1 = spend(eur, 10, day(2026, 3, 2), {food}, {10}, 1);
    auto t2 = spend(eur, 20, day(2026, 2, 2), {food}, {20}, 1);
    // The snapshot taken at the start has to be handed to the end call. Between the two, one
    // clearing falls in March and one in February, so entries 2 and 1 of the cleared-only array
    // must both rise from 0.
    const auto snapshot = facade->startTransactionsMultiEdit();
    facade->clearTransaction(t1);
    facade->clearTransaction(t2);
    facade->endTransactionsMultiEdit(snapshot);
    EXPECT_EQ(array(b), (std::vector<double>{0, 20, 10}));
    EXPECT_EQ(clearedArray(b), (std::vector<double>{0, 20, 10}));
    expectMatchesRebuild(b, "after the bracket");
}

} // namespace
