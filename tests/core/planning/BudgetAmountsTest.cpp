// What transactions count against a budget and the balances that follow.
#include "BudgetsFixture.h"

#include "core/model/Tag.h"

namespace {

using BudgetAmountsTest = BudgetsFixture;

// Of the 80 spent, 50 are on food and count; the 30 on fun do not. The fee of 1.5 is added whole,
// not in proportion to the monitored share: (50 + 1.5) x 1 = 51.5, which leaves 48.5 of 100.
TEST_F(BudgetAmountsTest, OnlyMonitoredLinesCountAndTheFeeCountsAtTheLinkRate)
{
    auto b = monthly("Food", 100, day(2026, 1, 1), {eur}, {food});
    auto t = spend(eur, 80, day(2026, 3, 2), {food, fun}, {50, 30}, 2, 1.5);
    auto link = t->budgetLinkForBudget(b);
    ASSERT_TRUE(link);
    EXPECT_DOUBLE_EQ(link->storedCategoriesExpenses(), 50);
    EXPECT_DOUBLE_EQ(link->exchangeRate(), 1);
    // One fee rule everywhere: (monitored share + fee) x rate.
    EXPECT_DOUBLE_EQ(b->activePeriodExpenses(), 51.5);
    // The last entry of the array belongs to the active period and must agree with the amount
    // computed directly.
    EXPECT_DOUBLE_EQ(array(b).back(), 51.5);
    EXPECT_DOUBLE_EQ(*b->expensesOnTransaction(t), 51.5);
    EXPECT_DOUBLE_EQ(b->remainingAmount(), 48.5);
}

// The link stores the plain 20 and the sign is applied on reading, so code using
// storedCategoriesExpenses() must not treat it as the effect on the budget. The period ends at 60
// - 20 = 40.
TEST_F(BudgetAmountsTest, RefundsCountAsNegativeExpenses)
{
    auto b = monthly("Food", 100, day(2026, 1, 1), {eur}, {food});
    spend(eur, 60, day(2026, 3, 2), {food}, {60});
    auto r = refund(eur, 20, day(2026, 3, 2), {food});
    ASSERT_TRUE(r);
    auto link = r->budgetLinkForBudget(b);
    ASSERT_TRUE(link);
    EXPECT_DOUBLE_EQ(link->storedCategoriesExpenses(), 20);
    EXPECT_DOUBLE_EQ(link->categoriesExpenses(), -20);
    EXPECT_DOUBLE_EQ(b->activePeriodExpenses(), 40);
    EXPECT_DOUBLE_EQ(array(b).back(), 40);
}

TEST_F(BudgetAmountsTest, ClearedOnlyModeCountsAnUnclearedExpenseOnlyOnceCleared)
{
    auto b = monthly("Food", 100, day(2026, 1, 1), {eur}, {food});
    b->setBalanceDisplayMode(1);
    auto t = spend(eur, 40, day(2026, 3, 2), {food}, {40}, 1);
    // The link exists even while the expense does not count. A link therefore says that the
    // transaction belongs to the budget, not that its amount is included.
    EXPECT_TRUE(t->budgetLinkForBudget(b));
    EXPECT_FALSE(b->expensesOnTransaction(t));
    EXPECT_DOUBLE_EQ(b->activePeriodExpenses(), 0);
    EXPECT_DOUBLE_EQ(clearedArray(b).back(), 0);
    // Clearing through the facade also brings the stored arrays up to date, as the checks below
    // rely on.
    facade->clearTransaction(t);
    EXPECT_DOUBLE_EQ(b->activePeriodExpenses(), 40);
    EXPECT_DOUBLE_EQ(clearedArray(b).back(), 40);
    EXPECT_DOUBLE_EQ(array(b).back(), 40);
}

TEST_F(BudgetAmountsTest, AVoidChequeNeverCounts)
{
    auto b = monthly("Food", 100, day(2026, 1, 1), {eur}, {food});
    auto t = spend(eur, 40, day(2026, 3, 2), {food}, {40});
    // The flag is set after the expense was linked, and the amounts read next already leave it
    // out.
    t->setIsVoidCheque(true);
    EXPECT_FALSE(b->expensesOnTransaction(t));
    EXPECT_DOUBLE_EQ(b->activePeriodExpenses(), 0);
}

// Three periods of 100 with 30 and 150 spent in the first two. The first passes on 70, the second
// 70 + 100 - 150 = 20, so the third starts with 120, the same as 300 - 180. A carried balance of
// 50 is added once and not per period, giving 170.
TEST_F(BudgetAmountsTest, CarryOverPassesWhatEarlierPeriodsLeft)
{
    struct Case {
        const char* name;
        bool carryOver;
        double carried;
        double startOfPeriod2;
    };
    const Case cases[] = {
        {"with carry-over", true, 0, 300 - 180},
        {"without carry-over", false, 0, 100},
        {"carried balance counts once", true, 50, 50 + 300 - 180},
    };
    for (const Case& c : cases) {
        auto f = fields(c.name, 100, day(2026, 1, 1), {eur}, {food});
        f.transferUnusedMoney = c.carryOver;
        f.carriedBalance = c.carried;
        auto b = budgets->createRepeatableBudgetForUser(user, f);
        // Both arrays get the same figures, so the result does not depend on whether only cleared
        // expenses are counted. Index 2 is the active period.
        b->setPastPeriodsExpensesArray(std::vector<double>{30, 150, 0});
        b->setPastPeriodsClearedOnlyExpensesArray(std::vector<double>{30, 150, 0});
        EXPECT_DOUBLE_EQ(b->startBalanceForPeriodIndex(2), c.startOfPeriod2) << c.name;
        EXPECT_DOUBLE_EQ(b->activePeriodBalanceWithTransfers(), c.startOfPeriod2) << c.name;
        // An index past the last entry gives 0 and neither fails nor falls back to the allotted
        // amount.
        EXPECT_DOUBLE_EQ(b->startBalanceForPeriodIndex(3), 0) << c.name << ": beyond the arrays";
        EXPECT_DOUBLE_EQ(b->pastPeriodsExpenses(), 180) << c.name;
        // Earlier expenses enter the total only with carry-over. Without it the total covers the
        // active period alone, where nothing was spent.
        EXPECT_DOUBLE_EQ(b->totalExpenses(), c.carryOver ? 180 : 0) << c.name;
    }
}

// The budgets start at 100 each, and moving 40 leaves 60 and 140. The transfer is linked to both,
// yet neither shows an expense.
TEST_F(BudgetAmountsTest, ATransferBetweenBudgetsMovesBalanceNotExpenses)
{
    auto a = monthly("A", 100, day(2026, 1, 1), {eur}, {food});
    auto b = monthly("B", 100, day(2026, 1, 1), {eur}, {fun});
    auto transfer = facade->createTransferTransactionFromBudget(a, b, "Move", "", 40, 1.0, 0, day(2026, 3, 2), {}, {});
    ASSERT_TRUE(transfer);
    EXPECT_DOUBLE_EQ(a->activePeriodBalanceWithTransfers(), 60);
    EXPECT_DOUBLE_EQ(b->activePeriodBalanceWithTransfers(), 140);
    EXPECT_DOUBLE_EQ(a->activePeriodExpenses(), 0);
    EXPECT_DOUBLE_EQ(b->activePeriodExpenses(), 0);
    EXPECT_TRUE(transfer->budgetLinkForBudget(a));
    EXPECT_TRUE(transfer->budgetLinkForBudget(b));
    // The period arrays do hold the transfer, as +40 for the giver and -40 for the receiver. They
    // are thus not a list of expenses alone, and activePeriodExpenses() differs from them here.
    EXPECT_DOUBLE_EQ(array(a).back(), 40);
    EXPECT_DOUBLE_EQ(array(b).back(), -40);
}

// With a single period there is nothing earlier to add, so the total and the active period are the
// same figure.
TEST_F(BudgetAmountsTest, AOneTimeBudgetHasOneEntryAndNoEarlierExpenses)
{
    auto b = oneTime("Trip", 500, day(2026, 3, 1), day(2026, 4, 1), {eur}, {fun});
    spend(eur, 70, day(2026, 3, 2), {fun}, {70});
    EXPECT_EQ(array(b).size(), 1u);
    EXPECT_DOUBLE_EQ(b->pastPeriodsExpenses(), 0);
    EXPECT_DOUBLE_EQ(b->totalExpenses(), b->activePeriodExpenses());
    EXPECT_DOUBLE_EQ(b->totalExpenses(), 70);
}

// Low begins strictly above 80 percent, so 80 of 100 is not low and 80.01 is. Exceeded needs more
// than half a cent over: 100 against 99.995 is 0.005 and stays, against 99.994 it is 0.006 and
// counts. A budget of nothing with nothing spent is neither.
TEST_F(BudgetAmountsTest, LowAndExceededAtTheirNumericEdges)
{
    struct Case {
        const char* name;
        double allotted;
        double spent;
        bool low;
        bool exceeded;
    };
    const Case cases[] = {
        {"nothing allotted, nothing spent", 0, 0, false, false},
        {"80 of 100", 100, 80, false, false},
        {"80.01 of 100", 100, 80.01, true, false},
        {"half a cent over stays", 99.995, 100, true, false},
        {"just over half a cent", 99.994, 100, true, true},
        {"far over", 100, 150, true, true},
    };
    for (const Case& c : cases) {
        auto b = oneTime(c.name, c.allotted, day(2026, 3, 1), day(2026, 4, 1), {eur}, {food});
        std::shared_ptr<WithdrawTransaction> t;
        if (c.spent > 0)
            t = spend(eur, c.spent, day(2026, 3, 2), {food}, {c.spent});
        EXPECT_EQ(b->isLow(), c.low) << c.name;
        EXPECT_EQ(b->isExceeded(), c.exceeded) << c.name;
        // The expense is removed so that it cannot count for the next case, which watches the same
        // account and category.
        if (t)
            facade->deleteTransaction(t);
    }
}

// An empty expression lets everything through, and tag names are compared without regard to case,
// so a transaction tagged b satisfies A OR B.
TEST_F(BudgetAmountsTest, TagExpressionsNarrowWhatCounts)
{
    struct Case {
        const char* name;
        QString expression;
        QStringList tags;
        bool accepted;
    };
    const Case cases[] = {
        {"A and not B, tagged A", "A AND NOT B", {"A"}, true},
        {"A and not B, tagged A and B", "A AND NOT B", {"A", "B"}, false},
        {"no expression, no tags", "", {}, true},
        {"A or B, tagged b (other case)", "A OR B", {"b"}, true},
    };
    for (const Case& c : cases) {
        auto f = fields(c.name, 100, day(2026, 1, 1), {eur}, {food});
        f.tagsNamesBasedPredicate = c.expression;
        auto b = budgets->createRepeatableBudgetForUser(user, f);
        auto t = spend(eur, 10, day(2026, 3, 2), {food}, {10}, 2, 0, c.tags);
        EXPECT_EQ(b->isTransactionAcceptedByTags(t), c.accepted) << c.name;
        // The answer of the check and the existence of the link must agree, since the link is what
        // brings the amount into the budget.
        EXPECT_EQ(bool(t->budgetLinkForBudget(b)), c.accepted) << c.name;
        facade->deleteTransaction(t);
    }
}

// Monitoring a parent does not reach down to its children; a child has to be listed to count.
TEST_F(BudgetAmountsTest, OnlyListedCategoriesCountNotTheirChildren)
{
    auto child = facade->dataAccessor()->createManagedObject<TLCategory>();
    child->setName("Snacks");
    child->setUser(user);
    food->addChildCategoriesObject(child);
    auto b = monthly("Food", 100, day(2026, 1, 1), {eur}, {food});
    auto onChild = spend(eur, 10, day(2026, 3, 2), {child}, {10});
    EXPECT_FALSE(b->isTransactionAcceptedByCategories(onChild));
    EXPECT_FALSE(onChild->budgetLinkForBudget(b));
    // One monitored line is enough for the transaction to be accepted, even though 6 of the 10 lie
    // on a category the budget does not watch.
    auto mixed = spend(eur, 10, day(2026, 3, 2), {food, other}, {4, 6});
    EXPECT_TRUE(b->isTransactionAcceptedByCategories(mixed));
}

TEST_F(BudgetAmountsTest, AssigningAnExpressionCreatesOnlyTheMissingTags)
{
    facade->createTagForUser(user, "Holiday");
    auto b = monthly("Food", 100, day(2026, 1, 1), {eur}, {food});
    const auto tagsBefore = user->tagsCount();
    // The existing Holiday satisfies the lower-case name, so Work is the one tag created. The
    // expression is kept as typed, without taking over the spelling of the tag.
    EXPECT_TRUE(budgets->assignTransactionsTagsNamesBasedPredicate("holiday AND Work", b));
    EXPECT_EQ(user->tagsCount(), tagsBefore + 1);
    EXPECT_TRUE(facade->tagWithName("work"));
    EXPECT_EQ(b->tagsPredicateToMonitor(), QStringLiteral("holiday AND Work"));
    // A malformed expression is refused, and the one stored before is cleared as well. After a
    // false result the budget has no tag condition, not its old one.
    EXPECT_FALSE(budgets->assignTransactionsTagsNamesBasedPredicate("AND AND (", b));
    EXPECT_TRUE(b->tagsPredicateToMonitor().isEmpty());
}

TEST_F(BudgetAmountsTest, HistoryIsNewestFirstWithAdjacentRepeatsDropped)
{
    auto b = monthly("Food", 100, day(2026, 1, 1), {eur}, {food});
    const char* texts[] = {"X", "Y", "X", "X"};  // oldest first
    // X is added on days 1, 3 and 4 and Y on day 2. With one item per text, X survives with day 4
    // and Y with day 2, so newest first reads X, Y.
    for (int i = 0; i < 4; ++i)
        budgets->addTransferTransactionDescToHistory(texts[i], b, day(2026, 3, 1 + i));
    // The history keeps one item per text: adding again replaces it.
    QStringList got;
    for (const auto& item : b->lastUsedTransferDescsArray())
        got << item->string();
    EXPECT_EQ(got, (QStringList{"X", "Y"}));
    // The items are built by hand here, because adding through the budget cannot leave two entries
    // with the same text. This shows the sorting by itself, which drops a repeat only when it is
    // adjacent.
    std::vector<std::shared_ptr<StringHistoryItem>> items;
    for (int i = 0; i < 4; ++i) {
        auto item = facade->dataAccessor()->createStringHistoryItem(QString::fromLatin1("XYXX").mid(i, 1), day(2026, 2, 1 + i));
        items.push_back(item);
    }
    // Oldest X(1) Y(2) X(3) X(4) read newest first: X X Y X, giving X Y X.
    got.clear();
    for (const auto& item : Budget::sortedHistoryTransactionDescArrayFromSet(items, true))
        got << item->string();
    EXPECT_EQ(got, (QStringList{"X", "Y", "X"}));
}

} // namespace
