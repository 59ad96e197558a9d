// The category tree and its drag and drop over the real facade: levels in
// display order under the type mask, which drops are allowed, reorders and
// moves with the "Other" relocation and the budget rules, one commit per drop,
// and the tree's deletions with their questions.
#include "CategoryPanesFixture.h"
#include "app/categories/CategoriesTableViewController.h"
#include "app/categories/CategoryDragAndDrop.h"
#include "app/toolkit/TLTableView.h"
#include "platform/ui/Menu.h"

#include <QMimeData>

using platform::ui::OutlineView;

namespace {

// The fixture builds the tree controller and imitates a drop in two steps: begin the drag on the
// controller, then drop on its outline. The store, the canned replies to questions and the commit
// counter come from the base fixture, so a test creates its categories first, settles, and only
// then builds the tree.
class CategoryTreeTest : public CategoryPanesFixture {
protected:
    // A null root starts the tree at the top level. The default mask of 1 shows the expense type,
    // so tests that create categories without a type need not pass one.
    std::unique_ptr<CategoriesTableViewController> tree(int mask = 1, const std::shared_ptr<TLCategory>& root = nullptr)
    {
        auto t = CategoriesTableViewController::create();
        t->setCategoryTypeMask(mask);
        t->setRootCategory(root);
        t->outlineView()->setFrameSize({300, 2000});
        return t;
    }
    // The rows as shown, children indented by two spaces a level.
    static QStringList rows(CategoriesTableViewController& t)
    {
        // Indenting by level lets a single list comparison check order and nesting together: a
        // child A at level 1 reads "  A". Rows under a collapsed parent are not counted by the
        // outline, so a test has to expand the parent first.
        QStringList out;
        TLOutlineView* o = t.outlineView();
        for (long r = 0; r < o->numberOfRows(); ++r)
            out << QString(int(o->levelForRow(r)) * 2, QLatin1Char(' ')) + t.categoryAtRow(r)->name();
        return out;
    }
    // The drag must begin before the drop, because the drop acts on the categories remembered by
    // the controller. The parent goes in as a raw pointer, null for the top level, and index -1
    // means onto the parent itself. A refused or cancelled drop returns false.
    bool drop(CategoriesTableViewController& t, const std::vector<std::shared_ptr<TLCategory>>& dragged,
              const std::shared_ptr<TLCategory>& parent, long index)
    {
        t.beginDragOfCategories(dragged);
        return t.outlineView()->dropAt({parent.get(), index});
    }
};

// Salary is an income (type 2) with one expense child. Under mask 2 that child is missing although
// its parent shows, and under mask 1 it does not surface at the top level either, since its parent
// is hidden.
TEST_F(CategoryTreeTest, LevelsFollowTheMaskAndTheDisplayOrder)
{
    auto salary = category(QStringLiteral("Salary"), nullptr, 2);
    category(QStringLiteral("Stray expense"), salary, 1);
    category(QStringLiteral("Bonus"), salary, 2);
    auto food = category(QStringLiteral("Food"));
    auto c = category(QStringLiteral("C"), food), a = category(QStringLiteral("A"), food), b = category(QStringLiteral("B"), food);
    // The display orders 2, 0, 1 contradict the creation order C, A, B, so the expected A, B, C
    // cannot come from the order of creation.
    facade->updateCategory(c, 2);
    facade->updateCategory(a, 0);
    facade->updateCategory(b, 1);
    settle();

    struct Case {
        const char* name;
        int mask;
        QStringList expected;
    };
    const Case cases[] = {
        {"mask 0 shows nothing", 0, {}},
        {"expenses, each level by display order", 1, {"Food", "  A", "  B", "  C"}},
        {"incomes leave an expense child out", 2, {"Salary", "  Bonus"}},
        {"every type", 0xffff, {"Food", "  A", "  B", "  C", "Salary", "  Bonus", "  Stray expense"}},
    };
    for (const Case& k : cases) {
        auto t = tree(k.mask);
        // Both parents are expanded under each mask, even when one of them has no row there.
        // Without this the children would be missing from the list.
        t->outlineView()->expandItem(food.get());
        t->outlineView()->expandItem(salary.get());
        QStringList got = rows(*t);
        // The test sets no display order for Food, Salary or Salary's children, so for the full
        // mask both lists are sorted by name without the indent: A, B, Bonus, C, Food, Salary,
        // Stray expense. The indents survive the sort, so levels are still compared.
        if (k.mask == 0xffff)
            std::sort(got.begin(), got.end(), [](const QString& x, const QString& y) { return x.trimmed() < y.trimmed(); });
        QStringList want = k.expected;
        if (k.mask == 0xffff)
            std::sort(want.begin(), want.end(), [](const QString& x, const QString& y) { return x.trimmed() < y.trimmed(); });
        EXPECT_EQ(got, want) << k.name;
    }
}

// Two small trees, Home > Rent > Flat and Shop > food, plus a top-level Food, give both reasons
// for refusal: a category landing below itself, and two siblings whose names differ at most in
// letter case. A refusal is the operation 0.
TEST_F(CategoryTreeTest, DropsAreRefusedUnderThemselvesAndBesideNamesakes)
{
    auto home = category(QStringLiteral("Home"));
    auto rent = category(QStringLiteral("Rent"), home);
    auto flat = category(QStringLiteral("Flat"), rent);
    auto shop = category(QStringLiteral("Shop"));
    auto foodInShop = category(QStringLiteral("food"), shop);
    auto food = category(QStringLiteral("Food"));
    settle();
    auto t = tree();
    struct Case {
        const char* name;
        std::vector<std::shared_ptr<TLCategory>> dragged;
        std::shared_ptr<TLCategory> destination;
        int expected;
    };
    // One bad category refuses the whole drag: Food alone could go under Flat, but Rent is Flat's
    // parent. Dropping "food" within Shop is allowed, so a dragged category must not count as its
    // own namesake.
    const Case cases[] = {
        {"onto itself", {home}, home, 0},
        {"onto its child", {home}, rent, 0},
        {"onto its grandchild", {home}, flat, 0},
        {"one of several is an ancestor", {food, rent}, flat, 0},
        {"beside a namesake in another case", {food}, shop, 0},
        {"within its own parent", {foodInShop}, shop, CategoryDragAndDrop::kDragOperationMove},
        {"to the top level", {rent}, nullptr, CategoryDragAndDrop::kDragOperationMove},
        {"under another parent", {flat}, home, CategoryDragAndDrop::kDragOperationMove},
        {"nothing dragged", {}, home, 0},
    };
    for (const Case& c : cases) {
        // Each case begins a new drag before asking, so that nothing dragged in the previous case
        // takes part in the answer.
        t->beginDragOfCategories(c.dragged);
        EXPECT_EQ(t->categoryDragAndDrop()->validateDropToParent(c.destination, -1), c.expected) << c.name;
    }
    // Through the outline: a drop onto a shown row.
    t->beginDragOfCategories({home});
    EXPECT_EQ(t->validateDrop(t->outlineView(), home.get(), -1), 0);
    EXPECT_EQ(t->validateDrop(t->outlineView(), shop.get(), -1), CategoryDragAndDrop::kDragOperationMove);
    // A drag that began in another tree is nobody's here.
    auto other = tree();
    other->beginDragOfCategories({food});
    // Each call of tree() makes a new controller on which no drag has begun. Food under Home would
    // otherwise be a valid drop, so the refusal comes from the missing drag alone.
    EXPECT_EQ(tree()->validateDrop(nullptr, home.get(), -1), 0);
    EXPECT_FALSE(tree()->outlineView()->dropAt({home.get(), -1}));
}

// Dropping children on their own parent only changes their order. The result is read twice, from
// the parent's display array and from the rows of the tree, so a stale outline would show up as a
// difference between the two.
TEST_F(CategoryTreeTest, ReordersRenumberTheLevelInOneCommit)
{
    struct Case {
        const char* name;
        std::vector<int> dragged;  // indexes into A, B, C, D
        long index;
        QStringList expected;
    };
    // The index counts places before the dragged category is taken out: moving A from 0 to index 3
    // puts it before D, and once its old place closes up it stands at 2. Index -1 appends. For A
    // and B at index 0 the result is B, A, as if each were inserted at 0 in turn.
    const Case cases[] = {
        {"A to index 3", {0}, 3, {"B", "C", "A", "D"}},
        {"D to index 0", {3}, 0, {"D", "A", "B", "C"}},
        {"A onto the parent", {0}, -1, {"B", "C", "D", "A"}},
        {"A then B to index 0", {0, 1}, 0, {"B", "A", "C", "D"}},
    };
    for (const Case& c : cases) {
        // The cases share one store, so the previous Parent has to go first. The row check below
        // skips exactly one row and relies on Parent being the only top-level category.
        for (const auto& old : facade->getTopCategories())
            facade->deleteCategory(old);
        auto parent = category(QStringLiteral("Parent"));
        std::vector<std::shared_ptr<TLCategory>> kids;
        for (const char* n : {"A", "B", "C", "D"})
            kids.push_back(category(QString::fromLatin1(n), parent));
        for (size_t i = 0; i < kids.size(); ++i)
            facade->updateCategory(kids[i], qint64(i));
        settle();
        auto t = tree();
        // The children must be shown before the drop, as the rows are compared afterwards.
        t->expandCategory(parent);
        std::vector<std::shared_ptr<TLCategory>> dragged;
        for (int i : c.dragged)
            dragged.push_back(kids[size_t(i)]);
        bool ok = false;
        // Only commits made inside the lambda are counted, which keeps those of the setup out. The
        // result of the drop leaves through ok, because the lambda returns nothing. Two dragged
        // categories must still give one commit.
        EXPECT_EQ(commitsDuring([&] { ok = drop(*t, dragged, parent, c.index); }), 1) << c.name;
        EXPECT_TRUE(ok) << c.name;
        EXPECT_TRUE(saved()) << c.name;
        EXPECT_EQ(namesOf(CategoriesTableViewController::displayArrayForParent(parent, 1)), c.expected) << c.name;
        // The tree shows the new order and the first dragged category selected.
        EXPECT_EQ(rows(*t).mid(1), QStringList({"  " + c.expected[0], "  " + c.expected[1], "  " + c.expected[2], "  " + c.expected[3]}))
            << c.name;
        // With several categories dragged, the first one in drag order is selected, not the one
        // that ends up highest: for A and B at index 0 that is A, in the second place.
        EXPECT_EQ(t->selectedCategory(), dragged.front()) << c.name;
    }
}

// A category with transactions of its own cannot simply become a parent, so the drop asks first.
// The same drop is made twice, cancelled and then confirmed, which also shows that a cancelled one
// leaves the tree able to repeat it.
TEST_F(CategoryTreeTest, AMoveUnderAParentWithTransactionsAsksAndRelocatesThem)
{
    auto car = category(QStringLiteral("Car"));
    auto fuel = category(QStringLiteral("Fuel"));
    auto spent = expense({car}, {40});
    settle();
    auto t = tree();

    answers = {0};  // Cancel
    // Cancelling has to leave no trace: no commit, Fuel still at the top level, and the expense
    // still on Car.
    EXPECT_EQ(commitsDuring([&] { EXPECT_FALSE(drop(*t, {fuel}, car, -1)); }), 0);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().contains(QStringLiteral("Car")));
    EXPECT_EQ(fuel->parentCategory(), nullptr);
    EXPECT_EQ(spent->categoriesArray().front(), car);

    answers = {1};  // Continue
    EXPECT_EQ(commitsDuring([&] { EXPECT_TRUE(drop(*t, {fuel}, car, -1)); }), 1);
    EXPECT_TRUE(saved());
    // Car keeps its name and place with Fuel and "Other" below it; its own
    // transactions sit in "Other".
    auto newCar = facade->getCategoryWithType(1, QStringLiteral("Car"));
    ASSERT_NE(newCar, nullptr);
    // The name of the "Other" child is localized, so the expected text comes from the same string
    // lookup and not from a literal.
    QStringList children = namesOf(newCar->subcategriesSortedByName());
    EXPECT_EQ(children, QStringList({QStringLiteral("Fuel"), LSTR(QStringLiteral("CATEGORY_NAME_Other"))}));
    ASSERT_EQ(spent->categoriesArray().size(), 1u);
    EXPECT_EQ(spent->categoriesArray().front()->name(), LSTR(QStringLiteral("CATEGORY_NAME_Other")));
    EXPECT_EQ(spent->categoriesArray().front()->parentCategory(), newCar);
    // One top-level category means that Fuel has left the top level and that no second Car stayed
    // behind.
    EXPECT_EQ(facade->getTopCategories().size(), 1u);
    // Moving an expense to another category must not change any balance.
    expectBalancesRight();
}

// Each drop uses a different parent, so the three budget rules can be checked one after another on
// the same tree without disturbing each other.
TEST_F(CategoryTreeTest, BudgetsFollowAMovedCategory)
{
    auto food = category(QStringLiteral("Food"));
    auto lunch = category(QStringLiteral("Lunch"), food), dinner = category(QStringLiteral("Dinner"), food);
    auto snacks = category(QStringLiteral("Snacks"));
    auto gifts = category(QStringLiteral("Gifts"));
    auto flowers = category(QStringLiteral("Flowers"));
    auto travel = category(QStringLiteral("Travel"));
    auto maps = category(QStringLiteral("Maps"));
    // Food has two children. Meals watches both and Some meals only one, which is the sole
    // difference that decides whether Snacks is added to the budget.
    auto meals = budgetWatching(QStringLiteral("Meals"), {lunch, dinner});
    auto someMeals = budgetWatching(QStringLiteral("Some meals"), {lunch});
    auto presents = budgetWatching(QStringLiteral("Presents"), {gifts});
    auto trips = budgetWatching(QStringLiteral("Trips"), {travel});
    auto journeys = budgetWatching(QStringLiteral("Journeys"), {travel});
    settle();
    auto t = tree();

    // The other children all watched: the budget watches the newcomer too; a partial one does not.
    ASSERT_TRUE(drop(*t, {snacks}, food, -1));
    EXPECT_EQ(monitoredNames(meals), QStringList({"Dinner", "Lunch", "Snacks"}));
    EXPECT_EQ(monitoredNames(someMeals), QStringList({"Lunch"}));

    // A childless parent one budget watches: the budget moves to the parent's Other child.
    ASSERT_TRUE(drop(*t, {flowers}, gifts, -1));
    EXPECT_EQ(monitoredNames(presents), QStringList({LSTR(QStringLiteral("CATEGORY_NAME_Other"))}));
    ASSERT_NE(facade->getOthersCategoryInCategory(gifts), nullptr);

    // Two budgets watch the parent: neither changes.
    ASSERT_TRUE(drop(*t, {maps}, travel, -1));
    EXPECT_EQ(monitoredNames(trips), QStringList({"Travel"}));
    EXPECT_EQ(monitoredNames(journeys), QStringList({"Travel"}));
    EXPECT_TRUE(saved());
}

// A drop place is a parent and an index: a null parent stands for the top level, and index -1 for
// a drop onto the item. The edges of a row mean a place between rows, its middle means onto the
// row.
TEST_F(CategoryTreeTest, TheDropPlaceFollowsThePointer)
{
    auto a = category(QStringLiteral("A")), b = category(QStringLiteral("B"));
    auto child = category(QStringLiteral("Child"), b);
    // Fixed display orders put A in the first row and B in the second, which the y values of the
    // cases depend on.
    facade->updateCategory(a, 0);
    facade->updateCategory(b, 1);
    settle();
    auto t = tree();
    t->expandCategory(b);
    TLOutlineView* o = t->outlineView();
    const double h = CategoriesTableViewController::kRowHeight;  // rows: A, B, Child
    struct Case {
        const char* name;
        double y;
        OutlineView::DropPlace expected;
    };
    // A covers 0 to h and B covers h to 2h. Just above h the gap lies between A and B, so the
    // index is 1. Just above 2h the gap lies between B and its visible child, so the place is B's
    // index 0 and not top-level index 2. Below all rows the drop appends after the two top-level
    // categories.
    const Case cases[] = {
        {"top edge of A", 2, {nullptr, 0}},
        {"middle of A", h / 2, {a.get(), -1}},
        {"bottom edge of A", h - 2, {nullptr, 1}},
        {"bottom edge of an expanded B", 2 * h - 2, {b.get(), 0}},
        {"below every row", 10 * h, {nullptr, 2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(o->dropPlaceAtPoint({100, c.y}), c.expected) << c.name;
    // Dragging rows out writes the private type with the categories' identifiers.
    QMimeData data;
    // Writing the items also starts the drag on the controller, so no separate
    // beginDragOfCategories call is needed here; the dragged category is known right after it.
    ASSERT_TRUE(t->writeItems(o, {child.get()}, &data));
    EXPECT_TRUE(data.hasFormat(CategoriesTableViewController::kDraggedType));
    ASSERT_NE(t->categoryDragAndDrop(), nullptr);
    EXPECT_EQ(t->categoryDragAndDrop()->draggedCategory(), child);
}

// After a deletion the selection moves to the row that follows, or to the one before it when the
// last row went. Deleting E therefore selects D, and deleting B selects C.
TEST_F(CategoryTreeTest, DeletionsSelectTheNeighbourAndAskFirst)
{
    std::vector<std::shared_ptr<TLCategory>> five;
    for (const char* n : {"A", "B", "C", "D", "E"})
        five.push_back(category(QString::fromLatin1(n)));
    for (size_t i = 0; i < five.size(); ++i)
        facade->updateCategory(five[i], qint64(i));
    settle();
    auto t = tree();
    ASSERT_TRUE(t->deleteCategory(five[4], false));
    EXPECT_EQ(t->selectedCategory(), five[3]);
    ASSERT_TRUE(t->deleteCategory(five[1], false));
    EXPECT_EQ(t->selectedCategory(), five[2]);
    EXPECT_EQ(rows(*t), QStringList({"A", "C", "D"}));

    // Cancel on the plain confirmation deletes nothing and leaves nothing pending.
    answers = {0};
    t->beginDeleteCategoriesWhichIsNotConnectedWithAnyBudgetOrCategory({five[0], five[2]});
    EXPECT_EQ(alerts.last(), LSTR(QStringLiteral("ALERT_DELETE_CATEGORIES")));
    EXPECT_FALSE(five[0]->isDeleted());
    // A category left pending after Cancel could be picked up by a later deletion, so it has to be
    // null again.
    EXPECT_EQ(t->deletingCategory(), nullptr);
    answers = {1};
    // Both categories go in a single commit after one confirmation.
    EXPECT_EQ(commitsDuring([&] { t->beginDeleteCategoriesWhichIsNotConnectedWithAnyBudgetOrCategory({five[0], five[2]}); }), 1);
    EXPECT_TRUE(five[0]->isDeleted());
    EXPECT_TRUE(five[2]->isDeleted());
}

// Top > Middle > Leaf is a chain of only children. Deleting Leaf leaves Middle without children,
// and then Top, so all three go; Keep has no part in the chain and stays.
TEST_F(CategoryTreeTest, ADeletedOnlyChildTakesItsEmptyAncestorsAlong)
{
    auto top = category(QStringLiteral("Top"));
    auto middle = category(QStringLiteral("Middle"), top);
    auto leaf = category(QStringLiteral("Leaf"), middle);
    auto keep = category(QStringLiteral("Keep"));
    expense({leaf}, {12});
    // Whatever its name says, this budget watches Keep and not Leaf. It therefore matters only in
    // the last step, where its name must appear in the question.
    auto watcher = budgetWatching(QStringLiteral("Leaf only"), {keep});
    settle();
    auto t = tree();

    answers = {0};
    t->beginDeleteCategory(leaf);
    EXPECT_EQ(alerts.last(), LSTR(QStringLiteral("ALERT_DELETED_CATEGORY_USED_BY_TRANSACTION")));
    EXPECT_FALSE(leaf->isDeleted());
    EXPECT_EQ(t->deletingCategory(), nullptr);

    answers = {1};
    // The leaf and both emptied ancestors must be deleted in the same commit, so that no state
    // with a childless Middle or Top is saved.
    EXPECT_EQ(commitsDuring([&] { t->beginDeleteCategory(leaf); }), 1);
    EXPECT_TRUE(top->isDeleted());
    EXPECT_TRUE(middle->isDeleted());
    EXPECT_TRUE(leaf->isDeleted());
    EXPECT_EQ(rows(*t), QStringList({"Keep"}));
    expectBalancesRight();

    // A budget that watches nothing else asks whether it goes too.
    answers = {1};
    t->beginDeleteCategory(keep);
    EXPECT_TRUE(alerts.last().contains(QStringLiteral("Leaf only")));
    EXPECT_TRUE(keep->isDeleted());
    EXPECT_TRUE(watcher->isDeleted());
}

TEST_F(CategoryTreeTest, TheRowMenuFollowsTheSelection)
{
    auto a = category(QStringLiteral("A")), b = category(QStringLiteral("B"));
    settle();
    // The recorder only stores the selections it is told about; the other two overrides are there
    // to satisfy the interface. It is declared before the tree, so it outlives the controller that
    // holds a pointer to it.
    struct Recorder : CategoriesTableViewControllerDelegate {
        std::vector<std::shared_ptr<TLCategory>> selected;
        void editCategory(const std::shared_ptr<TLCategory>&) override {}
        void categoryDidSelected(const std::shared_ptr<TLCategory>& c) override { selected.push_back(c); }
        void deleteCategories(const CategoryList&) override {}
    } rec;
    auto t = tree();
    t->setDelegate(&rec);
    TLOutlineView* o = t->outlineView();
    o->selectRowIndexes({0}, false);
    EXPECT_EQ(t->menuForRow(1), nullptr);  // a right click on another row shows nothing
    ASSERT_NE(t->menuForRow(0), nullptr);
    EXPECT_TRUE(t->contextualMenu()->itemAtIndex(1)->isEnabled());
    o->selectRowIndexes({0, 1}, false);
    // The item at index 1 needs exactly one selected category, so a second selected row turns it
    // off.
    EXPECT_FALSE(t->contextualMenu()->itemAtIndex(1)->isEnabled());
    // Calling back() on an empty vector is undefined, so the test stops here if nothing was
    // reported. A selection of two rows is reported as null, since there is no single category to
    // name.
    ASSERT_FALSE(rec.selected.empty());
    EXPECT_EQ(rec.selected.back(), nullptr);
    (void)a;
    (void)b;
}

} // namespace
