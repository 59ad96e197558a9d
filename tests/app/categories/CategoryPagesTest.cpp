// The category pages over the real facade: the create and edit page's
// validation (one alert, nothing written) and its budget rules; the delete
// and merge page's re-split of real transactions by kind and sign with the
// mended spreading, one commit per action with balances equal to a full
// recompute, and the management pane's delete decisions.
#include "CategoryPanesFixture.h"
#include "app/categories/CategoriesRearrangeSettingsViewController.h"
#include "app/categories/CategoryCreateSettingsViewController.h"
#include "app/categories/CategoryDeleteSettingsViewController.h"
#include "app/toolkit/TLImageButton.h"
#include "app/toolkit/TLTableView.h"
#include "core/model/LoanAccount.h"
#include "core/model/ScheduledTransactionHandler.h"
#include "core/planning/TalloraManagerST.h"

#include <QTimer>

#include <chrono>
#include <map>
#include <thread>
#include <sqlite3.h>

namespace {

using Page = CategoryDeleteSettingsViewController;

// Drives the create, edit and delete pages without a window. A test books its data through the
// inherited helpers, calls settle(), then builds a page with one of the helpers below and taps
// Done inside commitsDuring, so that the saves of the action are counted apart from those of the
// setup. Pages report back through closer, whose count shows whether a page asked to be closed.
// Since a deletion may go on after tapDone() returns, results are read only once isWorking() is
// false.
class CategoryPagesTest : public CategoryPanesFixture {
protected:
    // One object answers for both kinds of page, so a test can read the same counter whichever
    // page it drives. Pages are given its address; as a member of the fixture it outlives the
    // pages held in a test's local variables.
    struct Closer : CategoryCreateSettingsViewControllerDelegate, CategoryDeleteSettingsViewControllerDelegate {
        // Grows with each close request and is never reset by the pages. A test that opens several
        // pages either sets it back to 0 or compares it with the value before Done.
        int closed = 0;
        void closeCategoryCreateSettingsView() override { ++closed; }
        void closeCategoryDeleteSettingsView() override { ++closed; }
    } closer;

    // Type 1 is the kind shown by the management pane's first tab and type 2 the kind of the
    // income categories made in these tests. The delegate is set before the mode, so the page can
    // report from the start.
    std::unique_ptr<CategoryCreateSettingsViewController> createPage(const std::shared_ptr<TLCategory>& parent, int type = 1)
    {
        auto p = CategoryCreateSettingsViewController::create();
        p->setDelegate(&closer);
        p->setCreateModeForParentCategory(parent, type);
        return p;
    }
    std::unique_ptr<CategoryCreateSettingsViewController> editPage(const std::shared_ptr<TLCategory>& c)
    {
        auto p = CategoryCreateSettingsViewController::create();
        p->setDelegate(&closer);
        p->setEditModeForCategory(c);
        return p;
    }
    // The target goes in through categoryDidSelected, the callback for a choice in the category
    // tree, and only after merge has been chosen. Passing merge as true without a target leaves
    // the page waiting for a choice, which the merge test uses to tap Done too early.
    std::unique_ptr<Page> deletePage(const CategoryList& removed, bool merge, const std::shared_ptr<TLCategory>& target = nullptr)
    {
        auto p = Page::create();
        p->setDelegate(&closer);
        p->setCategoriesForRemove(removed);
        p->chooseMerge(merge);
        if (target)
            p->categoryDidSelected(target);
        return p;
    }
    // Done, and the later turns of a deletion that outgrows one slice (a
    // slow machine, the sanitizers): how many commits it made in all.
    int commitsOfDone(Page& page)
    {
        // The wait is inside the counted block on purpose: a commit made in a later turn of the
        // event loop would be missed if only the tap were counted.
        return commitsDuring([&] {
            page.tapDone();
            EXPECT_TRUE(testsupport::spinUntil([&] { return !page.isWorking(); }));
        });
    }
    // A weekly scheduled withdrawal from the account of the lines' amounts (negative).
    ScheduledTransactionFields weeklyWithdrawal(const CategoryList& categories, const std::vector<double>& money)
    {
        // The lines keep the sign they are given, and the total is summed from them, so header and
        // lines agree: {-60, -40} gives an amount of -100. Categories and money are parallel lists
        // and must have the same length.
        ScheduledTransactionFields f;
        f.account = account;
        f.isRepeatable = true;
        f.executeDate = Date::now();
        f.duration = 1;
        f.durationUnits = 8;
        f.categories = categories;
        f.categoriesMoney = money;
        f.amount = 0;
        for (double m : money)
            f.amount += m;
        f.currencyName = QStringLiteral("USD");
        return f;
    }
    // Turns the split into text such as "Food 62.5", in the order of the transaction's lines, so
    // expected lists depend on that order. Amounts lose their sign, which lets withdrawals and
    // deposits share one notation; a test that cares about the sign must read the amounts
    // themselves. A line with no matching amount reads as 0. Numbers print with six significant
    // digits, so smaller differences do not show here.
    static QStringList splitOf(const std::shared_ptr<Transaction>& t)
    {
        QStringList out;
        const auto cats = t->categoriesArray();
        const auto money = t->categoriesMoneyArray();
        for (size_t i = 0; i < cats.size(); ++i)
            out << QStringLiteral("%1 %2").arg(cats[i]->name()).arg(i < money.size() ? std::fabs(money[i]) : 0.0);
        return out;
    }
};

// Each row opens a new page, types a name, perhaps picks a parent, and taps Done. The tree is Food
// with Lunch and Dinner below it, and Treats below Lunch, which gives the last row a descendant of
// the edited category to choose as its parent.
TEST_F(CategoryPagesTest, BadNamesAndParentsShowTheirAlertAndWriteNothing)
{
    auto food = category(QStringLiteral("Food"));
    auto lunch = category(QStringLiteral("Lunch"), food);
    category(QStringLiteral("Dinner"), food);
    auto treats = category(QStringLiteral("Treats"), lunch);
    settle();
    struct Case {
        const char* name;
        // A factory and not a page, so that each row starts from an untouched page built when its
        // turn comes.
        std::function<std::unique_ptr<CategoryCreateSettingsViewController>()> page;
        const char* typed;
        std::shared_ptr<TLCategory> parent;
        // The parent of a row is used only when this is true; otherwise the page keeps the parent
        // it was opened with.
        bool setParent;
        const char* alertKey;
    };
    const Case cases[] = {
        {"empty", [&] { return createPage(food); }, "", food, false, "ALERT_SELECT_CATEGORY_NAME"},
        {"only spaces", [&] { return createPage(food); }, "   ", food, false, "ALERT_SELECT_CATEGORY_NAME"},
        {"a sibling in another case", [&] { return createPage(food); }, "dinner", food, false, "ALERT_CATEGORY_WITH_SAME_NAME_EXIST"},
        {"renamed to a sibling's name", [&] { return editPage(lunch); }, "DINNER", food, false, "ALERT_CATEGORY_WITH_SAME_NAME_EXIST"},
        {"under itself", [&] { return editPage(lunch); }, "Lunch", lunch, true, "ALERT_SELECT_ANOTHER_PARENT_CATEGORY"},
        {"under its own child", [&] { return editPage(lunch); }, "Lunch", treats, true, "ALERT_SELECT_ANOTHER_PARENT_CATEGORY"},
    };
    for (const Case& c : cases) {
        // The alert list and the close count belong to the fixture and would carry over from the
        // row before.
        alerts.clear();
        closer.closed = 0;
        auto page = c.page();
        page->categoryNameTextField()->setStringValue(QString::fromLatin1(c.typed));
        if (c.setParent)
            page->categoryDidSelected(c.parent);
        EXPECT_EQ(commitsDuring([&] { page->tapDone(); }), 0) << c.name;
        ASSERT_EQ(alerts.size(), 1) << c.name;
        // This alert has the category's name filled into its text, so it cannot equal the bare
        // localized string; finding the name in it is enough. The other alerts are compared whole.
        if (QLatin1String(c.alertKey) == QLatin1String("ALERT_SELECT_ANOTHER_PARENT_CATEGORY"))
            EXPECT_TRUE(alerts.first().contains(QStringLiteral("Lunch"))) << c.name;
        else
            EXPECT_EQ(alerts.first(), LSTR(QString::fromLatin1(c.alertKey))) << c.name;
        // A refused Done leaves the page open, so the user can correct the entry.
        EXPECT_EQ(closer.closed, 0) << c.name;
        // After Done the field holds the trimmed text: three spaces have become an empty string,
        // while "dinner" stays as typed, in its own letter case.
        EXPECT_EQ(page->categoryNameTextField()->stringValue(), QString::fromLatin1(c.typed).trimmed()) << c.name;
    }
    // Checked once after all rows: no refused name was added or took the place of an old one, and
    // Lunch is still directly under Food. Treats is missing from the list because it is a
    // grandchild.
    EXPECT_EQ(namesOf(food->subcategriesSortedByName()), QStringList({"Dinner", "Lunch"}));
}

// The three budgets stand for the three situations a new child can meet: Meals watches every child
// of Food, Some meals watches just one of them, and Driving watches Car itself, which has no
// children yet.
TEST_F(CategoryPagesTest, SavesInOneCommitAndKeepsBudgetsWatchingTheRightCategories)
{
    auto food = category(QStringLiteral("Food"));
    auto lunch = category(QStringLiteral("Lunch"), food), dinner = category(QStringLiteral("Dinner"), food);
    auto car = category(QStringLiteral("Car"));
    auto meals = budgetWatching(QStringLiteral("Meals"), {lunch, dinner});
    auto someMeals = budgetWatching(QStringLiteral("Some meals"), {lunch});
    auto driving = budgetWatching(QStringLiteral("Driving"), {car});
    settle();

    auto page = createPage(food);
    // The spaces around the name must be gone from the saved category, not only from the field.
    page->categoryNameTextField()->setStringValue(QStringLiteral("  Snacks "));
    EXPECT_EQ(commitsDuring([&] { page->tapDone(); }), 1);
    EXPECT_EQ(closer.closed, 1);
    ASSERT_NE(page->savedCategory(), nullptr);
    EXPECT_EQ(page->savedCategory()->name(), QStringLiteral("Snacks"));
    // No icon was picked, so the category gets the page's default one.
    EXPECT_EQ(page->savedCategory()->imageFileName(), QStringLiteral("tl2_category_icon_179"));
    // Meals watched all of Food's children, so the newcomer joins them and the budget still covers
    // the whole of Food. Some meals was a choice of one child and must stay as it is.
    EXPECT_EQ(monitoredNames(meals), QStringList({"Dinner", "Lunch", "Snacks"}));
    EXPECT_EQ(monitoredNames(someMeals), QStringList({"Lunch"}));

    // Car's first child: the budget watches Car's "Other" instead, not the newcomer.
    page = createPage(car);
    page->categoryNameTextField()->setStringValue(QStringLiteral("Fuel"));
    page->categoryIconDidSelected(QStringLiteral("tl2_category_icon_109"));
    EXPECT_EQ(commitsDuring([&] { page->tapDone(); }), 1);
    EXPECT_EQ(page->savedCategory()->imageFileName(), QStringLiteral("tl2_category_icon_109"));
    // The expected name comes from the same localized string that names the category, so the check
    // does not depend on the language of the run.
    EXPECT_EQ(monitoredNames(driving), QStringList({LSTR(QStringLiteral("CATEGORY_NAME_Other"))}));

    // A change of letter case alone is a rename; "no parent" makes it top-level.
    page = editPage(lunch);
    // The edit page starts from the category's own icon and not from the default that the create
    // page uses.
    EXPECT_EQ(page->categoriesIconsController()->selectedIconFileName(), QStringLiteral("tl2_category_icon_010"));
    page->categoryNameTextField()->setStringValue(QStringLiteral("LUNCH"));
    // An invalid QVariant means that "no parent" was chosen. The parent button then falls back to
    // a title ending in dots, and Done stores a null parent.
    page->optionalValueDidSelected(QVariant());
    EXPECT_TRUE(page->categoryParentButton()->title().endsWith(QStringLiteral("...")));
    EXPECT_EQ(commitsDuring([&] { page->tapDone(); }), 1);
    EXPECT_EQ(lunch->name(), QStringLiteral("LUNCH"));
    EXPECT_EQ(lunch->parentCategory(), nullptr);
    EXPECT_TRUE(saved());
}

// The removed amount is shared in proportion to the size of each remaining amount, ignoring its
// sign, and is then added to it. For {50, 30} and 20 the weights are 50/80 and 30/80, so the
// shares are 12.5 and 7.5 and the result is {62.5, 37.5}. The static function is called directly,
// so no data is booked.
TEST_F(CategoryPagesTest, SpreadingSharesByWeightAndLosesNothing)
{
    struct Case {
        const char* name;
        std::vector<double> amounts;
        double removed;
        std::vector<double> expected;
    };
    // With {-20, 60} and 40 the sizes add up to 80, so the shares are 10 and 30, giving -10 and
    // 90. With three equal amounts and 0.1 each share is cut to 0.03, and the cent left over goes
    // to the first, hence 1.04. When all weights are zero there is no proportion to follow, and
    // the first line takes everything.
    const Case cases[] = {
        {"by the remaining amounts", {50, 30}, 20, {62.5, 37.5}},
        {"first amount zero", {0, 40}, 10, {0, 50}},
        {"first amount negative", {-20, 60}, 40, {-10, 90}},
        {"weights sum to zero: all on the first", {0, 0}, 25, {25, 0}},
        {"opposite amounts weigh by size", {-5, 5}, 10, {0, 10}},
        {"thirds: the remainder on the largest", {10, 10, 20}, 1, {10.25, 10.25, 20.5}},
        {"cents that do not divide: the first of equals takes the rest", {1, 1, 1}, 0.1, {1.04, 1.03, 1.03}},
        {"nothing left", {}, 10, {}},
    };
    for (const Case& c : cases) {
        const std::vector<double> got = Page::distributeAmongCategoriesMoneyAmounts(c.amounts, c.removed);
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        // before collects the removed amount plus the old lines, after the new lines. The two must
        // be equal, or the split would no longer add up to the transaction's amount.
        double before = c.removed, after = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i], c.expected[i], 1e-9) << c.name << " line " << i;
            // Amounts that are all zero would give 0/0 if the weights were divided without a
            // check.
            EXPECT_FALSE(std::isnan(got[i])) << c.name;
            before += c.amounts[i];
            after += got[i];
        }
        // With no line left there is nothing to carry the removed amount, so the sums cannot match
        // and are not compared.
        if (!got.empty()) {
            EXPECT_NEAR(after, before, 1e-9) << c.name;
        }
    }
}

// Uses the page's static steps one by one, without Done: find the sign, work out the new split,
// write it to one transaction. No category is deleted on the way, which is why fun, gift and
// salary can serve in several rows.
TEST_F(CategoryPagesTest, TheReSplitFollowsTheKindAndTheSign)
{
    auto food = category(QStringLiteral("Food")), fun = category(QStringLiteral("Fun")), rent = category(QStringLiteral("Rent"));
    auto salary = category(QStringLiteral("Salary"), nullptr, 2), bonus = category(QStringLiteral("Bonus"), nullptr, 2);
    auto gift = category(QStringLiteral("Gift"), nullptr, 2);
    settle();
    struct Case {
        const char* name;
        // Books the row's transaction when the row runs, so each one starts with the split written
        // in its row.
        std::function<std::shared_ptr<Transaction>()> book;
        std::shared_ptr<TLCategory> removed;
        std::shared_ptr<TLCategory> target;  // none: the delete way
        QStringList expected;
    };
    // A merge adds to the target's line if there is one (60 + 40 = Food 100) and otherwise puts a
    // new line for the target. A delete spreads the amount over the other lines: 50 and 30 share
    // 20 as 12.5 and 7.5. Deleting the only category leaves a transaction with an empty split.
    const Case cases[] = {
        {"expense, merge into a line it has", [&] { return std::shared_ptr<Transaction>(expense({food, fun}, {60, 40})); }, fun, food,
         {"Food 100"}},
        {"expense, merge into a new line", [&] { return std::shared_ptr<Transaction>(expense({food, fun}, {60, 40})); }, fun, rent,
         {"Food 60", "Rent 40"}},
        {"expense, delete", [&] { return std::shared_ptr<Transaction>(expense({food, fun}, {60, 40})); }, fun, nullptr, {"Food 100"}},
        {"three lines, delete one", [&] { return std::shared_ptr<Transaction>(expense({food, fun, rent}, {50, 30, 20})); }, rent, nullptr,
         {"Food 62.5", "Fun 37.5"}},
        {"income, its only category deleted", [&] { return std::shared_ptr<Transaction>(income({gift}, {300})); }, gift, nullptr, {}},
        {"income, its only category merged", [&] { return std::shared_ptr<Transaction>(income({gift}, {300})); }, gift, salary,
         {"Salary 300"}},
        {"income, two lines merged", [&] { return std::shared_ptr<Transaction>(income({salary, bonus}, {700, 300})); }, bonus, salary,
         {"Salary 1000"}},
    };
    for (const Case& c : cases) {
        auto t = c.book();
        // Kept for the check below: a re-split moves money between lines but must not change the
        // total, even when no line is left and the amount of 300 has no category.
        const double amount = t->amount();
        auto page = deletePage({c.removed}, c.target != nullptr, c.target);
        // The rewrite takes place between opening the bracket and its commit; the balances are
        // compared with a recompute only after that commit.
        CategorySaveBracket bracket(CategorySaveBracket::Mode::TransactionsMultiEdit);
        // Asked for before the rewrite, while t still has its line for the removed category. The
        // same sign then goes to the split and to the update, so both agree on the direction of
        // the money.
        const double s = Page::correctOperationSignForCategoryWhichNeedToRemove(c.removed, t);
        Page::updateTransaction(t, c.target ? Page::mergeSplit(t, c.removed, c.target, s) : Page::deleteSplit(t, c.removed, s), s);
        EXPECT_TRUE(bracket.commit(QString())) << c.name;
        EXPECT_EQ(splitOf(t), c.expected) << c.name;
        EXPECT_DOUBLE_EQ(t->amount(), amount) << c.name;
        expectBalancesRight();
    }
    // The sign table.
    auto w = expense({food}, {5});
    // The helpers take positive amounts for both kinds; the direction comes from the kind of
    // transaction, so the same 5 gives -1 for a withdrawal and 1 for a deposit.
    auto d = income({salary}, {5});
    EXPECT_EQ(Page::correctOperationSignForCategoryWhichNeedToRemove(food, w), -1);
    EXPECT_EQ(Page::correctOperationSignForCategoryWhichNeedToRemove(salary, d), 1);
}

// Fee, description and tags are filled in so that a rewrite which dropped one of the fields
// checked below would show. Fun's 40 has only Food to go to, so -60 becomes -100 and the total
// stays at -100.
TEST_F(CategoryPagesTest, AScheduledWithdrawalKeepsItsScheduleAndOnlyItsSplitChanges)
{
    auto food = category(QStringLiteral("Food")), fun = category(QStringLiteral("Fun"));
    settle();
    auto st = TalloraManagerST::shared();
    ASSERT_TRUE(st);
    ScheduledTransactionFields f = weeklyWithdrawal({food, fun}, {-60, -40});
    f.desc = QStringLiteral("Weekly shop");
    f.fee = 1.5;
    f.tagsNames = {QStringLiteral("home")};
    auto s = st->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, f);
    ASSERT_NE(s, nullptr);
    // The first date and the number of waiting executions are noted before Done. If the rewrite
    // started the schedule afresh, these would be the values to move.
    const auto first = s->firstExecuteDate();
    const auto waiting = s->waitingExecutesCount();
    auto page = deletePage({fun}, false);
    EXPECT_EQ(commitsOfDone(*page), 1);
    EXPECT_EQ(closer.closed, 1);
    EXPECT_TRUE(fun->isDeleted());
    EXPECT_DOUBLE_EQ(s->amount(), -100);
    EXPECT_DOUBLE_EQ(s->fee(), 1.5);
    EXPECT_EQ(s->tagsNames(), QStringList({QStringLiteral("home")}));
    EXPECT_EQ(s->firstExecuteDate(), first);
    EXPECT_EQ(s->waitingExecutesCount(), waiting);
    ASSERT_EQ(s->categoriesArray().size(), 1u);
    // The amounts are read directly here and not through splitOf, because the minus sign has to
    // survive too.
    EXPECT_EQ(s->categoriesArray().front(), food);
    EXPECT_DOUBLE_EQ(s->categoriesMoneyArray().front(), -100);
}

// The withdrawals carry 1 to 12 in Fun beside a constant 10 in Food, so an amount that landed on
// the wrong transaction would be noticed.
TEST_F(CategoryPagesTest, AMergeMovesBudgetsAndSplitsInOneCommitAlsoInSlices)
{
    auto food = category(QStringLiteral("Food")), fun = category(QStringLiteral("Fun")), rent = category(QStringLiteral("Rent"));
    auto outings = budgetWatching(QStringLiteral("Outings"), {fun});
    std::vector<std::shared_ptr<WithdrawTransaction>> booked;
    for (int i = 0; i < 12; ++i)
        booked.push_back(expense({food, fun}, {10, double(i + 1)}));
    settle();
    // Declared before the page, which gets a plain pointer to it: locals are destroyed in reverse
    // order, so the tree is still there when the page goes.
    auto tree = CategoriesTableViewController::create();
    tree->setCategoryTypeMask(1);
    auto page = deletePage({fun}, true);
    page->setCategoriesTableViewController(tree.get());
    // Done without a target only flashes the button.
    EXPECT_EQ(commitsDuring([&] { page->tapDone(); }), 0);
    EXPECT_EQ(closer.closed, 0);
    // The choice also updates the page's text, which must name the target before anything is
    // merged.
    page->categoryDidSelected(rent);
    EXPECT_TRUE(page->infoLabel()->stringValue().contains(QStringLiteral("Rent")));
    // One rewrite a turn: the work runs over many turns of the loop, still one save.
    Page::setSliceMilliseconds(0);
    const int commits = commitsDuring([&] {
        page->tapDone();
        // Still working right after the tap, which proves that the job was really spread over
        // later turns and that the count of one commit covers them.
        EXPECT_TRUE(page->isWorking());
        EXPECT_TRUE(testsupport::spinUntil([&] { return !page->isWorking(); }));
    });
    // The slice length is a static setting shared by all pages, so the usual value is put back for
    // the tests that follow.
    Page::setSliceMilliseconds(40);
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(closer.closed, 1);
    EXPECT_TRUE(fun->isDeleted());
    EXPECT_FALSE(outings->isDeleted());
    // In a merge the budget goes on with the target in place of the removed category. Compare the
    // delete test, where a budget left with nothing to watch is deleted.
    EXPECT_EQ(monitoredNames(outings), QStringList({"Rent"}));
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(splitOf(booked[size_t(i)]), QStringList({"Food 10", QStringLiteral("Rent %1").arg(i + 1)})) << i;
    expectBalancesRight();
    EXPECT_TRUE(saved());
}

// The window's timers get their turn after every slice, not after every
// other one. At the shortest slices each slice rewrites one step of
// transactions (128), and each rewrite is made to last long enough that a
// slice outlasts the probe timer's interval, as a real slice does; the log
// of rewrites and probe ticks then never shows more than one step's
// rewrites in a row.
TEST_F(CategoryPagesTest, TheWindowsTimersRunBetweenAnyTwoSlices)
{
    // Has to equal the number of transactions the page rewrites in one step, since the longest
    // allowed run in the log is derived from it.
    constexpr int kUsersPerStep = 128;
    auto food = category(QStringLiteral("Food")), fun = category(QStringLiteral("Fun")), rent = category(QStringLiteral("Rent"));
    // Enough lines for several rewriting steps.
    for (int i = 0; i < 3 * kUsersPerStep; ++i)
        expense({food, fun}, {10, double(i + 1)});
    settle();
    QString events;
    // Only its address matters: it is the key under which the observer is added and later removed.
    const int rewritesHeard = 0;
    // Heard as the sync queue hears them, inside the bracket.
    facade->getInternalNotificationCenter().addObserver(&rewritesHeard, tallora_events::TransactionChanged, [&](const Notification&) {
        // A full step of 128 rewrites sleeps for at least 128 × 40 µs, about 5 ms. That is more
        // than the probe's 2 ms, so a tick is due by the end of each full step.
        std::this_thread::sleep_for(std::chrono::microseconds(40));
        events.append(QLatin1Char('r'));
    });
    QTimer probe;
    // A coarser timer type may shift its ticks to save wake-ups, which would blur the order that
    // the log is meant to show.
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(2);
    QObject::connect(&probe, &QTimer::timeout, [&] { events.append(QLatin1Char('t')); });
    auto page = deletePage({fun}, true, rent);
    Page::setSliceMilliseconds(0);
    probe.start();
    page->tapDone();
    EXPECT_TRUE(testsupport::spinUntil([&] { return !page->isWorking(); }));
    probe.stop();
    // The observer writes to the local log through a reference, so it must be gone before this
    // function returns.
    facade->getInternalNotificationCenter().removeObserver(&rewritesHeard);
    Page::setSliceMilliseconds(40);
    // Each of the 384 transactions is rewritten exactly once; a second rewrite would add another
    // r.
    EXPECT_EQ(events.count(QLatin1Char('r')), 3 * kUsersPerStep);
    // Looks for 129 r's in a row, one more than a step. If the timers ran only after every second
    // slice, a run of 256 would appear. On failure the whole log is printed.
    EXPECT_FALSE(events.contains(QString(kUsersPerStep + 1, QLatin1Char('r')))) << qPrintable(events);
    EXPECT_TRUE(fun->isDeleted());
    expectBalancesRight();
}

// A merge done in slices writes each slice into one held store transaction;
// when its closing save is refused, every slice is taken back with it: the
// splits name the removed category again, nothing is committed, the user is
// told why and the page stays open.
TEST_F(CategoryPagesTest, AMergeWhoseClosingSaveFailsTakesBackEverySlice)
{
    auto food = category(QStringLiteral("Food")), fun = category(QStringLiteral("Fun")), rent = category(QStringLiteral("Rent"));
    std::vector<std::shared_ptr<WithdrawTransaction>> booked;
    for (int i = 0; i < 12; ++i)
        booked.push_back(expense({food, fun}, {10, double(i + 1)}));
    settle();
    // The store must be settled before the refused merge, or the last check could not tell
    // leftovers of the merge from those of the setup.
    ASSERT_TRUE(saved());
    // The store's own connection is needed, because a temporary trigger exists only for the
    // connection that created it.
    sqlite3* db = facade->dataAccessor()->persistentStore()->db();
    // Makes SQLite refuse any delete from the category table while updates of splits still pass.
    // The failure thus comes at the removal of the category and not at the first rewrite.
    ASSERT_EQ(sqlite3_exec(db, "CREATE TEMP TRIGGER refuse_category_delete BEFORE DELETE ON main.Z_Category BEGIN SELECT RAISE(ABORT, 'refused'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    auto page = deletePage({fun}, true, rent);
    Page::setSliceMilliseconds(0);
    const int commits = commitsDuring([&] {
        page->tapDone();
        EXPECT_TRUE(testsupport::spinUntil([&] { return !page->isWorking(); }));
    });
    Page::setSliceMilliseconds(40);
    // Removed before the checks, so the refusal covers the merge alone.
    sqlite3_exec(db, "DROP TRIGGER temp.refuse_category_delete", nullptr, nullptr, nullptr);
    EXPECT_EQ(commits, 0);
    EXPECT_EQ(closer.closed, 0);
    EXPECT_EQ(alerts, QStringList({LSTR(QStringLiteral("ALERT_DELETE_CATEGORY_FAILED"))}));
    EXPECT_FALSE(fun->isDeleted());
    // All twelve are checked, as a rollback of only the last slice would leave the earlier ones on
    // Rent.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(splitOf(booked[size_t(i)]), QStringList({"Food 10", QStringLiteral("Fun %1").arg(i + 1)})) << i;
    // Nothing may be left waiting to be saved, otherwise the next unrelated save would write parts
    // of the failed merge.
    EXPECT_TRUE(saved());
    expectBalancesRight();
}

// Done in slices (one step a turn: the lines read, the rewrites laid out,
// each rewrite, the closing save in a turn of its own) leaves exactly the
// rows that the same Done leaves in one turn, for a merge and a delete of
// one category or two that share a transaction, scheduled lines included.
TEST_F(CategoryPagesTest, SlicedMergesAndDeletesLeaveTheRowsOfOneTurn)
{
    struct Case {
        const char* name;
        // Categories are given by name because each run builds its own; objects kept from one run
        // would belong to a store that TearDown has closed.
        QStringList removed;
        const char* target;  // empty: the delete way
    };
    const Case cases[] = {
        {"merge one", {"Fun"}, "Rent"},
        {"merge two at once", {"Fun", "Car"}, "Food"},
        {"delete one", {"Fun"}, ""},
        {"delete two at once", {"Fun", "Car"}, ""},
    };
    for (const Case& c : cases) {
        QStringList after[2];
        for (int sliced = 0; sliced < 2; ++sliced) {
            // The very first run uses the store that the test framework has already set up. Each
            // later run gets a new one, so that data and row keys start from the same point.
            if (sliced || &c != cases) {
                TearDown();
                SetUp();
            }
            std::map<QString, std::shared_ptr<TLCategory>> named;
            for (const char* n : {"Food", "Fun", "Rent", "Car"})
                named[QString::fromLatin1(n)] = category(QString::fromLatin1(n));
            auto food = named[QStringLiteral("Food")], fun = named[QStringLiteral("Fun")], car = named[QStringLiteral("Car")];
            // The mix covers a split with Fun alone, one with a line that stays, one made up of
            // both removed categories, one with all three and one that nothing touches. Where {7,
            // 3} loses both Fun and Car, the two removals meet in the same transaction.
            expense({fun}, {10});
            expense({food, fun}, {10, 5});
            expense({fun, car}, {7, 3});
            expense({car, food, fun}, {1, 2, 3});
            expense({food}, {4});
            ASSERT_NE(TalloraManagerST::shared()->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, weeklyWithdrawal({fun, food}, {-60, -40})),
                      nullptr)
                << c.name;
            settle();
            CategoryList removed;
            for (const QString& n : c.removed)
                removed.push_back(named[n]);
            const bool merge = *c.target != '\0';
            auto page = deletePage(removed, merge, merge ? named[QString::fromLatin1(c.target)] : nullptr);
            // closer lives through TearDown and SetUp, so its count runs on over all cases and
            // only the increase says anything.
            const int closedBefore = closer.closed;
            // 0 hands control back after each step, while a full second is meant to be enough for
            // the whole job in one turn; the isWorking() check below confirms which of the two
            // happened.
            Page::setSliceMilliseconds(sliced ? 0 : 1000);
            const int commits = commitsDuring([&] {
                page->tapDone();
                EXPECT_EQ(page->isWorking(), sliced == 1) << c.name;
                EXPECT_TRUE(testsupport::spinUntil([&] { return !page->isWorking(); })) << c.name;
            });
            Page::setSliceMilliseconds(40);
            EXPECT_EQ(commits, 1) << c.name << (sliced ? ", sliced" : ", in one turn");
            EXPECT_EQ(closer.closed, closedBefore + 1) << c.name;
            for (const auto& r : removed)
                EXPECT_TRUE(r->isDeleted()) << c.name;
            EXPECT_TRUE(saved()) << c.name;
            expectBalancesRight();
            // A line written by one slice and replaced by a later one used up
            // its row key: lines compare by what they hold.
            after[sliced] = rows(QStringLiteral("SELECT category, \"transaction\", scheduledTransacition, budget, stringHistoryItem IS NULL, amount, assigmentNumber "
                                 "FROM Z_CategoryAssigment ORDER BY 2, 3, 7, 1, 4, 5"));
            // Here the keys are part of the comparison: categories are created in the same order
            // in both runs, so the survivors must have the same keys and names.
            after[sliced] << rows(QStringLiteral("SELECT Z_PK, name FROM Z_Category ORDER BY Z_PK"));
            after[sliced] << rows(QStringLiteral("SELECT COUNT(*) FROM Z_StringHistoryItem"));
        }
        // Two empty results would also be equal, so this makes sure that the queries found
        // something to compare.
        EXPECT_GT(after[0].size(), 4) << c.name;
        EXPECT_EQ(after[1], after[0]) << c.name;
    }
}

// A merge moves the loan plans that book into the removed category and
// rewrites a transfer through its outgoing leg: both legs take the target's
// line, amounts and accounts stay, one commit, balances equal a recompute.
TEST_F(CategoryPagesTest, AMergeMovesLoanPlansAndRewritesATransferThroughItsLeg)
{
    auto fees = category(QStringLiteral("Fees")), rent = category(QStringLiteral("Rent")), food = category(QStringLiteral("Food"));
    auto savings = facade->createCashAccountForUser(user, QStringLiteral("Savings"), QString(), 50.0, QStringLiteral("USD"), 0, -1, false, false, {},
                                                    true, QString(), {}, std::nullopt, false);
    ASSERT_TRUE(savings);
    auto plan = facade->dataAccessor()->createManagedObject<PaymentPlan>();
    plan->setCategoryInterest(fees);
    plan->setCategoryPrincipal(fees);
    auto other = facade->dataAccessor()->createManagedObject<PaymentPlan>();
    other->setCategoryInterest(food);
    other->setCategoryPrincipal(fees);
    auto out = facade->createTransferTransactionFromAccount(account, savings, QStringLiteral("Move"), QString(), 120, 1.0, 0, Date::now(), Date::now(),
                                                            {fees}, {120}, QString(), {}, QString(), {});
    ASSERT_TRUE(out);
    // The other leg is its own transaction on the savings account, with its own split. It is
    // looked up before the merge, so the test can check afterwards that the link still leads to
    // the same object.
    auto in = out->recipientTransaction();
    ASSERT_TRUE(in);
    auto spent = expense({food, fees}, {30, 20});
    settle();
    ASSERT_TRUE(saved());
    // Noted before the merge because the two legs have amounts of their own, and both must come
    // through unchanged.
    const double outAmount = out->amount(), inAmount = in->amount();

    // A screen showing a loan plan hears of each moved plan once, after the merge is saved.
    std::vector<ObjectPtr> plansHeard;
    // Stays true only if the store was already saved at each notification; one early call turns it
    // false for good.
    bool savedWhenHeard = true;
    TalloraManager::addObserver(&plansHeard, tallora_events::PaymentPlanChanged, [&](const Notification& n) {
        plansHeard.push_back(n.object);
        savedWhenHeard = savedWhenHeard && saved();
    });
    auto page = deletePage({fees}, true, rent);
    EXPECT_EQ(commitsDuring([&] {
                  page->tapDone();
                  EXPECT_TRUE(testsupport::spinUntil([&] { return !page->isWorking(); }));
              }),
              1);
    // Removed before the checks, as an ASSERT that fails returns at once and would leave an
    // observer pointing at dead locals.
    TalloraManager::removeObserver(&plansHeard);
    ASSERT_EQ(plansHeard.size(), 2u);
    // The order in which the two plans are reported is not fixed, but each has to appear once.
    EXPECT_TRUE((plansHeard[0] == plan && plansHeard[1] == other) || (plansHeard[0] == other && plansHeard[1] == plan));
    EXPECT_TRUE(savedWhenHeard);
    EXPECT_TRUE(fees->isDeleted());
    EXPECT_EQ(plan->categoryInterest(), rent);
    EXPECT_EQ(plan->categoryPrincipal(), rent);
    EXPECT_EQ(other->categoryInterest(), food);
    EXPECT_EQ(other->categoryPrincipal(), rent);
    EXPECT_EQ(splitOf(out), QStringList({"Rent 120"}));
    EXPECT_EQ(splitOf(in), QStringList({"Rent 120"}));
    EXPECT_EQ(out->recipientTransaction(), in);
    EXPECT_EQ(out->account(), account);
    EXPECT_EQ(in->account(), savings);
    EXPECT_DOUBLE_EQ(out->amount(), outAmount);
    EXPECT_DOUBLE_EQ(in->amount(), inAmount);
    EXPECT_EQ(splitOf(spent), QStringList({"Food 30", "Rent 20"}));
    // A transfer touches two accounts, so both balances are compared with a recompute.
    testsupport::expectBalancesMatchRecompute({account, savings});
    EXPECT_TRUE(saved());
}

TEST_F(CategoryPagesTest, DeletingACategoryABudgetWatchesAloneAsksFirst)
{
    auto food = category(QStringLiteral("Food")), fun = category(QStringLiteral("Fun"));
    auto spent = expense({food, fun}, {30, 70});
    auto outings = budgetWatching(QStringLiteral("Outings"), {fun});
    settle();
    auto page = deletePage({fun}, false);
    // Answers the question with its first choice, which declines. The page stays open with nothing
    // written, and the same page is used again below.
    answers = {0};
    EXPECT_EQ(commitsDuring([&] { page->tapDone(); }), 0);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().contains(QStringLiteral("Outings")));
    EXPECT_FALSE(fun->isDeleted());
    EXPECT_EQ(closer.closed, 0);
    answers = {1};
    // The second Done asks again and gets the confirming answer. The budget then goes together
    // with its only category, in the same commit, and Fun's 70 is added to Food's 30.
    EXPECT_EQ(commitsOfDone(*page), 1);
    EXPECT_TRUE(fun->isDeleted());
    EXPECT_TRUE(outings->isDeleted());
    EXPECT_EQ(splitOf(spent), QStringList({"Food 100"}));
    expectBalancesRight();
}

// Used child hangs below Parent, so Parent has no transaction of its own but cannot simply be
// dropped. Salary is of the other type and should appear only on the second tab.
TEST_F(CategoryPagesTest, ThePaneDecidesHowACategoryMayGo)
{
    auto unused1 = category(QStringLiteral("Unused 1")), unused2 = category(QStringLiteral("Unused 2"));
    auto used = category(QStringLiteral("Used"));
    auto parent = category(QStringLiteral("Parent"));
    auto usedChild = category(QStringLiteral("Used child"), parent);
    expense({used}, {5});
    expense({usedChild}, {5});
    category(QStringLiteral("Salary"), nullptr, 2);
    settle();
    auto pane = CategoriesRearrangeSettingsViewController::create();
    EXPECT_EQ(pane->categoryType(), 1);
    // Counts the top level only: the two unused ones, Used and Parent. Used child sits below its
    // parent and Salary is on the other tab.
    EXPECT_EQ(pane->currentTree()->categoriesArray().size(), 4u);
    pane->selectTab(1);
    EXPECT_EQ(pane->categoryType(), 2);
    EXPECT_EQ(namesOf(pane->currentTree()->categoriesArray()), QStringList({"Salary"}));
    // Kept to show that choosing the tab that is already open does not build a new tree.
    CategoriesTableViewController* incomes = pane->currentTree();
    pane->selectTab(1);
    EXPECT_EQ(pane->currentTree(), incomes);
    pane->selectTab(0);

    struct Case {
        const char* name;
        CategoryList selected;
        const char* alertKey;  // empty: no alert
        bool opensDeletePage;
    };
    // Unused categories lead to a question, a used one opens the delete page with both ways on
    // offer, and a parent with a used child is turned down with an alert.
    const Case cases[] = {
        {"one unused", {unused1}, "ALERT_DELETE_CATEGORY", false},
        {"two unused", {unused1, unused2}, "ALERT_DELETE_CATEGORIES", false},
        {"one used", {used}, "", true},
        {"a parent whose child is used", {parent}, "ALERT_DELETE_CATEGORIES_USED_BY_TRANSACTION", false},
    };
    for (const Case& c : cases) {
        alerts.clear();
        // Declines each question, so the categories are still there for later rows; unused1
        // appears in two of them.
        answers = {0};
        pane->deleteCategories(c.selected);
        if (*c.alertKey) {
            ASSERT_EQ(alerts.size(), 1) << c.name;
            EXPECT_EQ(alerts.first(), LSTR(QString::fromLatin1(c.alertKey))) << c.name;
        } else {
            EXPECT_TRUE(alerts.isEmpty()) << c.name;
        }
        ASSERT_EQ(pane->openDeletePage() != nullptr, c.opensDeletePage) << c.name;
        if (c.opensDeletePage) {
            EXPECT_FALSE(pane->openDeletePage()->mergeOnly()) << c.name;
            // Closes the page as its delegate call would, so that the next row does not find it
            // still open.
            pane->closeCategoryDeleteSettingsView();
        }
        for (const auto& s : c.selected)
            EXPECT_FALSE(s->isDeleted()) << c.name;
    }
    // Edit and Delete follow the selection: neither is live with no row, Edit
    // only with one, and a tab switch starts again with none.
    TLOutlineView* o = pane->currentTree()->outlineView();
    struct Buttons {
        platform::ui::IndexSet rows;
        bool edit, del;
    };
    // The states run in this order on one view, and the last one returns to no selection, which
    // shows that the buttons are switched off again and not only off at the start.
    const Buttons states[] = {{{}, false, false}, {{0}, true, true}, {{0, 2}, false, true}, {{}, false, false}};
    for (const Buttons& b : states) {
        // With false the given rows replace the selection; were they added to it, the last, empty
        // state would still have two rows.
        o->selectRowIndexes(b.rows, false);
        EXPECT_EQ(pane->editCategoryButton()->isEnabled(), b.edit) << b.rows.size();
        EXPECT_EQ(pane->deleteCategoryButton()->isEnabled(), b.del) << b.rows.size();
    }
    o->selectRowIndexes({0}, false);
    pane->selectTab(1);
    EXPECT_FALSE(pane->deleteCategoryButton()->isEnabled());
    pane->selectTab(0);
    // Fetched again after the tab switches, as the earlier pointer belongs to the tree that was
    // shown before them.
    o = pane->currentTree()->outlineView();

    // New with two rows selected: the later row is the parent, and the only row selected.
    o->selectRowIndexes({0, 2}, false);
    // Read before the tap, while both rows are still selected, so the expected parent does not
    // depend on what the tap does to the selection.
    const auto later = pane->currentTree()->categoryAtRow(2);
    pane->tapCreateCategory();
    ASSERT_NE(pane->openCreatePage(), nullptr);
    EXPECT_EQ(pane->openCreatePage()->selectedParentCategory(), later);
    EXPECT_EQ(o->numberOfSelectedRows(), 1);
    pane->closeCategoryCreateSettingsView();
    // The pane lets go of its page when the page asks to be closed, so New can open another.
    EXPECT_EQ(pane->openCreatePage(), nullptr);
}

} // namespace
