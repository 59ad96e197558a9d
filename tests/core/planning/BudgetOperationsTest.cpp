// The budget operations: what each stores, posts and saves.
#include "BudgetsFixture.h"

#include "core/model/Tag.h"

namespace {

// The order values are returned in the sequence of the given list, unsorted. A test can so see
// which budget holds which place, not merely which places are taken.
class BudgetOperationsTest : public BudgetsFixture {
protected:
    std::vector<qint64> orders(const std::vector<std::shared_ptr<Budget>>& list)
    {
        std::vector<qint64> out;
        for (const auto& b : list)
            out.push_back(b->displayOrder());
        return out;
    }
};

// Two units of 8192 are stored as 14 units of 16, seven for one, so readers of the stored budget
// find a converted pair and not the values passed in. The investment account is dropped from the
// monitored ones, and the empty icon name is replaced by a default.
TEST_F(BudgetOperationsTest, CreationStoresTheDefaultsAndSaves)
{
    auto investment = facade->dataAccessor()->createManagedObject<InvestmentAccount>();
    investment->setName("Shares");
    investment->setCurrencyName("EUR");
    user->addAccountsObject(investment);
    // An earlier budget makes the next one take display order 1 instead of 0. It is created before
    // clearEvents(), or its own creation event would be counted too.
    monthly("First", 10, day(2026, 1, 1), {eur}, {food});
    clearEvents();

    auto f = fields("Weekly", 50, day(2026, 3, 2), {eur, investment}, {food});
    f.duration = 2;
    f.durationUnits = 8192;
    f.iconFileName = "";
    std::shared_ptr<Budget> b;
    const int commits = commitsDuring([&] { b = budgets->createRepeatableBudgetForUser(user, f); });
    ASSERT_TRUE(b);
    // The budget and everything stored with it go out in one commit, so a half-made budget is not
    // saved in between.
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(b->duration(), 14);
    EXPECT_EQ(b->durationUnits(), 16u);
    EXPECT_EQ(b->storedIconFileName(), QStringLiteral("tl2_category_icon_260"));
    ASSERT_EQ(b->accountsToMonitor().size(), 1u);
    EXPECT_EQ(b->accountsToMonitor().front(), eur);
    EXPECT_EQ(b->displayOrder(), 1);
    EXPECT_EQ(countOf("Budget created"), 1);
    EXPECT_TRUE(saved());
}

// The refusal leaves nothing behind: no budget is returned and none is attached to the user.
TEST_F(BudgetOperationsTest, ARepeatingBudgetWithoutADurationIsRefused)
{
    auto f = fields("Broken", 50, day(2026, 3, 2), {eur}, {food});
    f.duration = 0;
    EXPECT_FALSE(budgets->createRepeatableBudgetForUser(user, f));
    EXPECT_EQ(user->budgetsCount(), 0u);
}

TEST_F(BudgetOperationsTest, DeletingAndMovingKeepDisplayOrdersDense)
{
    std::vector<std::shared_ptr<Budget>> list;
    for (const char* name : {"B0", "B1", "B2", "B3"})
        list.push_back(monthly(name, 10, day(2026, 1, 1), {eur}, {food}));
    EXPECT_EQ(orders(list), (std::vector<qint64>{0, 1, 2, 3}));

    // Moving B1 from 1 to 3 pulls B2 and B3 down by one. The list itself keeps its sequence, so
    // the orders read 0, 3, 1, 2.
    budgets->updateBudgetWithDisplayOrder(list[1], 3);
    EXPECT_EQ(orders(list), (std::vector<qint64>{0, 3, 1, 2}));
    budgets->updateBudgetWithDisplayOrder(list[1], 1);
    EXPECT_EQ(orders(list), (std::vector<qint64>{0, 1, 2, 3}));
    // There is one event for each move, not one for each budget that was shifted.
    EXPECT_EQ(countOf("Budget display order changed"), 2);

    clearEvents();
    EXPECT_TRUE(budgets->deleteBudget(list[1]));
    // Removing the budget at place 1 closes the gap, so the three left hold 0, 1 and 2 again.
    EXPECT_EQ(orders(user->budgetsArray()), (std::vector<qint64>{0, 1, 2}));
    EXPECT_EQ(countOf("Budget deleted"), 1);
    EXPECT_TRUE(saved());
}

// The receiving budget must not keep money from a deleted one. B stood at 110 with the transfer
// and returns to 100 when A goes.
TEST_F(BudgetOperationsTest, DeletingABudgetDeletesItsTransfers)
{
    auto a = monthly("A", 100, day(2026, 1, 1), {eur}, {food});
    auto b = monthly("B", 100, day(2026, 1, 1), {eur}, {fun});
    auto transfer = facade->createTransferTransactionFromBudget(a, b, "Move", "", 10, 1.0, 0, day(2026, 3, 2), {}, {});
    ASSERT_TRUE(transfer);
    EXPECT_TRUE(budgets->deleteBudget(a));
    // After a save, a deleted object may be detached from its context instead of still being
    // marked as deleted, so either state is accepted.
    EXPECT_TRUE(transfer->isDeleted() || !transfer->managedObjectContext());
    EXPECT_EQ(b->transactionsLinksCount(), 0u);
    EXPECT_DOUBLE_EQ(b->activePeriodBalanceWithTransfers(), 100);
}

TEST_F(BudgetOperationsTest, DetachingTheLastAccountDeletesTheBudgetAndCanBeAskedFirst)
{
    auto only = monthly("Only euro", 100, day(2026, 1, 1), {eur}, {food});
    auto both = monthly("Both", 100, day(2026, 1, 1), {eur, eur2}, {food});
    spend(eur, 10, day(2026, 3, 2), {food}, {10});
    // This names the budgets that the call below would delete and changes nothing itself, so a
    // user can be asked first. It takes the same arguments, and its answer holds only as long as
    // the budgets stay as they are.
    const auto going = budgets->budgetsDeletedBySetBudgets({}, eur);
    ASSERT_EQ(going.size(), 1u);
    EXPECT_EQ(going.front(), only);
    EXPECT_EQ(budgets->budgetsMonitoredOnlyAccount(eur), going);

    // The list states which budgets shall watch the account from now on. An empty one detaches it
    // everywhere: the budget with no other account is deleted, the other keeps eur2 and loses its
    // link to the euro expense.
    budgets->setBudgets({}, eur);
    EXPECT_EQ(user->budgetsCount(), 1u);
    EXPECT_EQ(both->accountsToMonitor(), (std::vector<std::shared_ptr<TLAccount>>{eur2}));
    EXPECT_EQ(both->transactionsLinksCount(), 0u);

    // Attaching the account again links the expense that was already booked, so the link count
    // returns to 1.
    budgets->setBudgets({both}, eur);
    EXPECT_EQ(both->accountsToMonitor().size(), 2u);
    EXPECT_EQ(both->transactionsLinksCount(), 1u);
}

// Rebuilding shows in the last check date, which the test uses as its trace. A category without
// transactions can go without touching links or arrays.
TEST_F(BudgetOperationsTest, RemovingACategoryRebuildsOnlyWhenItHasTransactions)
{
    auto b = monthly("Mixed", 100, day(2026, 1, 1), {eur}, {food, fun, other});
    spend(eur, 10, day(2026, 3, 2), {food}, {10});
    std::vector<double> before = array(b);
    // Nothing booked on "Other": the links stay as they are.
    const Date lastCheck = b->lastPeriodCheckDate().value_or(Date());
    // The clock must move on first. At the same instant, a rebuild would write the same date and
    // go unnoticed.
    setNow(now().dateByAddingTimeInterval(60));
    budgets->updateBudgetRemoveCategoriesToMonitor(b, {other});
    EXPECT_EQ(b->lastPeriodCheckDate().value_or(Date()), lastCheck);
    EXPECT_EQ(array(b), before);
    // The expense of 10 is booked on food, so here the link has to go and the active period falls
    // back to 0.
    budgets->updateBudgetRemoveCategoriesToMonitor(b, {food});
    EXPECT_EQ(b->transactionsLinksCount(), 0u);
    EXPECT_EQ(array(b).back(), 0);
    EXPECT_EQ(b->categoriesToMonitor(), (std::vector<std::shared_ptr<TLCategory>>{fun}));
}

// Turning food into fun would give the budget fun twice. The assignments are counted as well,
// since a duplicate there could count the same category two times.
TEST_F(BudgetOperationsTest, ReplacingACategoryAlreadyMonitoredLeavesItOnce)
{
    auto b = monthly("A and B", 100, day(2026, 1, 1), {eur}, {food, fun});
    budgets->replaceBudgetsCategory(food, fun);
    EXPECT_EQ(b->categoriesToMonitor(), (std::vector<std::shared_ptr<TLCategory>>{fun}));
    EXPECT_EQ(b->categoriesAssigmentsToMonitorCount(), 1u);
}

TEST_F(BudgetOperationsTest, RenamingATagRebuildsAndAnnouncesTheBudgetsThatNameIt)
{
    auto tag = facade->createTagForUser(user, "Trip");
    std::vector<std::shared_ptr<Budget>> list;
    // The first two expressions name the tag, one of them in another case, and the third is empty.
    // The rename must reach the first two, hence exactly two change events.
    for (const char* expr : {"trip", "Trip OR Work", ""}) {
        auto f = fields(expr, 100, day(2026, 1, 1), {eur}, {food});
        f.tagsNamesBasedPredicate = expr;
        list.push_back(budgets->createRepeatableBudgetForUser(user, f));
    }
    spend(eur, 10, day(2026, 3, 2), {food}, {10}, 2, 0, {"Trip"});
    clearEvents();
    facade->updateTag(tag, "Journey");
    EXPECT_EQ(list[0]->tagsPredicateToMonitor(), QStringLiteral("Journey"));
    EXPECT_TRUE(list[1]->tagsPredicateToMonitor().contains("Journey"));
    EXPECT_EQ(countOf("Budget changed"), 2);
    // The expense tagged Trip stays linked after the rename, because the tag and the expressions
    // changed together.
    EXPECT_EQ(list[0]->transactionsLinksCount(), 1u);
    EXPECT_EQ(list[1]->transactionsLinksCount(), 1u);

    clearEvents();
    facade->deleteTag(tag);
    // Deleting the tag also takes its name out of the expression, so no budget keeps asking for a
    // tag that is gone.
    EXPECT_FALSE(list[1]->tagsPredicateToMonitor().contains("Journey"));
    EXPECT_GE(countOf("Budget changed"), 2);
}

// The transfers lie on 10 January, 1 February and 2 March. With the start moved to 1 February only
// the first is deleted; the one exactly at the start belongs to the budget.
TEST_F(BudgetOperationsTest, MovingTheStartDeletesOnlyTransfersStrictlyBeforeIt)
{
    auto a = monthly("A", 100, day(2026, 1, 1), {eur}, {food});
    auto b = monthly("B", 100, day(2026, 1, 1), {eur}, {fun});
    auto early = facade->createTransferTransactionFromBudget(a, b, "Early", "", 5, 1.0, 0, day(2026, 1, 10), {}, {});
    auto atStart = facade->createTransferTransactionFromBudget(a, b, "At start", "", 5, 1.0, 0, day(2026, 2, 1), {}, {});
    auto late = facade->createTransferTransactionFromBudget(a, b, "Late", "", 5, 1.0, 0, day(2026, 3, 2), {}, {});
    // The count has to be asked before the update, while the early transfer still exists.
    EXPECT_EQ(budgets->budgetTransfersDeletedByStartDate(a, day(2026, 2, 1)), 1);

    auto f = fields("A", 100, day(2026, 2, 1), {eur}, {food});
    ASSERT_TRUE(budgets->updateRepeatableBudget(a, f));
    EXPECT_TRUE(early->isDeleted() || !early->managedObjectContext());
    EXPECT_FALSE(atStart->isDeleted());
    EXPECT_FALSE(late->isDeleted());
    // From 1 February to the present period in March there are two months, so the array shrinks to
    // two entries.
    EXPECT_EQ(array(a).size(), 2u);
}

// The assignment objects of an update are new ones, even for the same budget, and the old ones are
// deleted instead of being left without an owner. Code must not hold on to an assignment across an
// update.
TEST_F(BudgetOperationsTest, AnUpdateDeletesTheCategoryAssignmentsItReplaces)
{
    auto a = monthly("A", 100, day(2026, 1, 1), {eur}, {food});
    const auto before = a->categoriesAssigmentsToMonitor();
    ASSERT_EQ(before.size(), 1u);
    ASSERT_TRUE(budgets->updateRepeatableBudget(a, fields("A", 100, day(2026, 1, 1), {eur}, {fun})));
    EXPECT_TRUE(before.front()->isDeleted() || !before.front()->managedObjectContext());
    ASSERT_EQ(a->categoriesAssigmentsToMonitor().size(), 1u);
    EXPECT_NE(a->categoriesAssigmentsToMonitor().front(), before.front());
}

// Of the three expenses on the new account, one is linked: the 10, cleared and in the active
// period. The 20 is not cleared, and the 30 is cleared but lies in February, so it does not appear
// among the links of past periods either.
TEST_F(BudgetOperationsTest, AttachingAnAccountLinksItsClearedActiveTransactionsOnly)
{
    auto b = monthly("Food", 100, day(2026, 1, 1), {eur}, {food});
    spend(eur2, 10, day(2026, 3, 2), {food}, {10}, 2);
    spend(eur2, 20, day(2026, 3, 2), {food}, {20}, 1);
    spend(eur2, 30, day(2026, 2, 2), {food}, {30}, 2);
    clearEvents();
    budgets->addAccount(eur2, b);
    EXPECT_EQ(b->transactionsLinksCount(), 1u);
    EXPECT_EQ(b->pastPeriodsTransactionsLinksCount(), 0u);
    EXPECT_EQ(countOf("Budget changed"), 1);
}

TEST_F(BudgetOperationsTest, QueriesFindBudgetsByAccountAndCategories)
{
    auto child = facade->dataAccessor()->createManagedObject<TLCategory>();
    child->setName("Snacks");
    child->setUser(user);
    food->addChildCategoriesObject(child);
    auto parentAndChild = monthly("Food tree", 100, day(2026, 1, 1), {eur}, {food, child});
    auto two = monthly("Food and fun", 100, day(2026, 1, 1), {eur, eur2}, {food, fun});
    auto trip = oneTime("Trip", 100, day(2026, 3, 1), day(2026, 4, 1), {eur2}, {fun});

    using List = std::vector<std::shared_ptr<Budget>>;
    struct Case {
        const char* name;
        List got;
        List want;
    };
    // The queries promise no order that this test relies on, so both sides are sorted. The
    // pointers are compared by address, which is enough for equality within one run.
    auto sorted = [](List l) {
        std::sort(l.begin(), l.end());
        return l;
    };
    // The queries run while this table is built, before any expense exists. "Only" means that
    // nothing else is monitored: Food and fun is left out for food because of fun. Same categories
    // means the exact set, neither fewer nor more. Trip ends on 1 April with the end not included,
    // so a search from that day finds nothing.
    const Case cases[] = {
        {"only the parent's subtree", sorted(budgets->budgetsMonitoredOnlyCategory(food)), List{parentAndChild}},
        {"the child alone", budgets->budgetsMonitoredOnlyCategory(child), List{}},
        {"same categories, one of two", budgets->budgetsWithSameCategories({food}), List{}},
        {"same categories, both", budgets->budgetsWithSameCategories({food, fun}), List{two}},
        {"same categories, three including both", budgets->budgetsWithSameCategories({food, fun, other}), List{}},
        {"monitoring nothing given", budgets->budgetsMonitoredCategories({}), List{}},
        {"monitoring food", sorted(budgets->budgetsMonitoredCategories({food})), sorted(List{parentAndChild, two})},
        {"only eur2", budgets->budgetsMonitoredOnlyAccount(eur2), List{trip}},
        {"for eur2", sorted(budgets->budgetsForAccount(eur2)), sorted(List{two, trip})},
        {"one-time meeting March", budgets->budgetsWithIntersectionTimeFromDate(day(2026, 3, 20), day(2026, 5, 1), {fun}), List{trip}},
        {"one-time ended", budgets->budgetsWithIntersectionTimeFromDate(day(2026, 4, 1), {fun}), List{}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.name;

    // An uncleared expense belongs to no budget yet. Once cleared, both budgets that watch eur and
    // food are found, while Trip, on eur2 and fun, is not.
    auto pending = spend(eur, 10, day(2026, 3, 2), {food}, {10}, 1);
    EXPECT_TRUE(budgets->budgetsForTransaction(pending).empty());
    facade->clearTransaction(pending);
    EXPECT_EQ(sorted(budgets->budgetsForTransaction(pending)), sorted(List{parentAndChild, two}));
    EXPECT_EQ(budgets->transactionsForBudget(two).size(), 1u);
}

} // namespace
