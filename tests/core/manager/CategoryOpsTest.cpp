/*
 * Drives the facade's category operations against the reference data: creating, moving, renaming,
 * deleting, parking and looking up. A typical test builds a small tree with make(), attaches
 * spending with spendIn(), clears the recorded events, runs one operation, then checks the tree,
 * the display numbers and the events. Besides the event list of the base fixture, updatedNames
 * keeps the name a category had at the moment of an update. Several tests also pin down which
 * operations save by themselves and which leave changes pending in the context.
 */
#include "ReferenceDataFixture.h"

#include "core/manager/CategoryCreationBatch.h"
#include "core/model/TransactionKinds.h"

namespace {

// The suffix a name carries for a moment while its category is split: the observer must see
// "Car!!!--------abcd--!" before the final name is set.
const QString kTemp = QStringLiteral("!!!--------abcd--!");

class CategoryOpsTest : public ReferenceDataFixture {
protected:
    void SetUp() override
    {
        ReferenceDataFixture::SetUp();
        // The name is copied during delivery, because the shared object later shows only its
        // latest name. The address of namesScreen identifies the observer, and TearDown removes it
        // by that same address.
        TalloraManager::addObserver(&namesScreen, QStringLiteral("Category updated"), [this](const Notification& n) {
            if (auto c = std::dynamic_pointer_cast<TLCategory>(n.object))
                updatedNames << c->name();
        });
    }
    void TearDown() override
    {
        TalloraManager::removeObserver(&namesScreen);
        ReferenceDataFixture::TearDown();
    }
    // Type 1 is expense, type 2 income. The icon follows the name, "Car" giving "icon_Car", so a
    // test can tell whether an icon was carried over or replaced.
    std::shared_ptr<TLCategory> make(const QString& name, const std::shared_ptr<TLCategory>& parent = nullptr, int type = 1)
    {
        return facade->createCategoryForUser(user, name, QStringLiteral("icon_") + name, parent, type);
    }
    // A transaction reaches its category through an assignment line. Setting that line directly on
    // the model lets a test put spending on a parent that already has children, and the save keeps
    // these objects out of later checks for pending changes.
    std::shared_ptr<WithdrawTransaction> spendIn(const std::shared_ptr<TLCategory>& category)
    {
        auto t = context().insertNewObject<WithdrawTransaction>();
        auto line = context().insertNewObject<CategoryAssigment>();
        line->setCategory(category);
        line->setTransaction(t);
        facade->saveData();
        return t;
    }
    QStringList childNames(const std::shared_ptr<TLCategory>& parent)
    {
        QStringList out;
        for (const auto& c : parent->subcategriesSortedByDisplayOrder())
            out << c->name();
        return out;
    }
    int namesScreen = 0;
    QStringList updatedNames;
};

} // namespace

TEST_F(CategoryOpsTest, FirstChildOfACategoryWithTransactionsTakesItsPlaceAndTheOldObjectBecomesOther)
{
    auto car = make(QStringLiteral("Car"));
    // Both values are noted before the split, since car then becomes a child and no longer shows
    // where the top-level category stood.
    const QString carGID = car->GID();
    const qint64 carPlace = car->displayOrder();
    auto t1 = spendIn(car);
    auto t2 = spendIn(car);
    events.clear();
    updatedNames.clear();

    // Car has transactions and no child, so its first child splits it: a new Car takes over name,
    // icon and place, and the old object moves below it as Other, with both transactions still
    // attached.
    auto fuel = make(QStringLiteral("Fuel"), car);
    ASSERT_NE(fuel, nullptr);
    EXPECT_EQ(fuel->name(), QStringLiteral("Fuel"));
    EXPECT_NE(fuel->GID(), carGID);
    auto newCar = fuel->parentCategory();
    ASSERT_NE(newCar, nullptr);
    EXPECT_NE(newCar, car);
    EXPECT_EQ(newCar->name(), QStringLiteral("Car"));
    EXPECT_EQ(newCar->parentCategory(), nullptr);
    EXPECT_EQ(newCar->displayOrder(), carPlace);
    EXPECT_EQ(newCar->imageFileName(), QStringLiteral("icon_Car"));
    // The old object keeps its GID and both transactions, as the Other child.
    EXPECT_EQ(car->GID(), carGID);
    EXPECT_EQ(car->name(), QStringLiteral("Other"));
    EXPECT_EQ(car->parentCategory(), newCar);
    EXPECT_EQ(car->transactionsArray().size(), 2u);
    EXPECT_EQ(childNames(newCar), (QStringList{"Fuel", "Other"}));
    EXPECT_TRUE(updatedNames.contains(QStringLiteral("Car") + kTemp));
    EXPECT_EQ(eventNamesFor(fuel), std::vector<QString>{QStringLiteral("New category created")});
    facade->saveData();
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(CategoryOpsTest, WithAnOtherChildOnlyTheSplitLinesMove)
{
    auto car = make(QStringLiteral("Car"));
    auto other = make(QStringLiteral("Other"), car);
    auto t1 = spendIn(car);
    auto t2 = spendIn(car);
    events.clear();

    // Other is already there to receive the spending, so Car keeps its identity and the two lines
    // are reassigned. Unlike a split this changes the transactions, and each announces it once.
    auto fuel = make(QStringLiteral("Fuel"), car);
    EXPECT_EQ(fuel->parentCategory(), car);
    EXPECT_EQ(car->name(), QStringLiteral("Car"));
    EXPECT_TRUE(car->transactionsArray().empty());
    EXPECT_EQ(other->transactionsArray().size(), 2u);
    EXPECT_EQ(eventNamesFor(t1), std::vector<QString>{QStringLiteral("Transaction changed")});
    EXPECT_EQ(eventNamesFor(t2), std::vector<QString>{QStringLiteral("Transaction changed")});
}

TEST_F(CategoryOpsTest, MovingACategoryWithTransactionsUnderAParentWithTransactionsBuildsANewParent)
{
    auto home = make(QStringLiteral("Home"));
    auto garden = make(QStringLiteral("Garden"));
    const qint64 homePlace = home->displayOrder();
    spendIn(home);
    spendIn(garden);

    // Name and icon are passed unchanged, so the move is the sole request. Home has spending of
    // its own, so it becomes Other below a new Home, next to Garden.
    ASSERT_NE(facade->updateCategory(garden, garden->name(), garden->imageFileName(), home), nullptr);
    auto newHome = garden->parentCategory();
    ASSERT_NE(newHome, nullptr);
    EXPECT_NE(newHome, home);
    EXPECT_EQ(newHome->name(), QStringLiteral("Home"));
    EXPECT_EQ(newHome->parentCategory(), nullptr);
    EXPECT_EQ(home->parentCategory(), newHome);
    EXPECT_EQ(home->name(), QStringLiteral("Other"));
    EXPECT_EQ(home->displayOrder(), 1);
    EXPECT_EQ(home->imageFileName(), QStringLiteral("tl2_category_icon_179"));
    EXPECT_EQ(garden->displayOrder(), 0);
    EXPECT_EQ(newHome->displayOrder(), homePlace);
    // No saveData() call stands between the move and this check, so this form of updateCategory
    // has to save by itself.
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(CategoryOpsTest, ANewChildIsPlacedAlphabeticallyAndTheSiblingsItShiftedAreAnnounced)
{
    auto fruit = make(QStringLiteral("Fruit"));
    auto apples = make(QStringLiteral("Apples"), fruit);
    auto cherries = make(QStringLiteral("Cherries"), fruit);
    events.clear();
    // Bananas falls between Apples 0 and Cherries 1, so it takes 1 and Cherries goes to 2. Apples
    // keeps 0 and must cause no event, hence exactly two events below.
    auto bananas = make(QStringLiteral("Bananas"), fruit);
    EXPECT_EQ(bananas->displayOrder(), 1);
    EXPECT_EQ(cherries->displayOrder(), 2);
    EXPECT_EQ(apples->displayOrder(), 0);
    // Cherries moved: its new place must reach other devices too.
    EXPECT_EQ(eventNames(), (std::vector<QString>{QStringLiteral("New category created"), QStringLiteral("Category display order changed")}));
}

TEST_F(CategoryOpsTest, RenamingResortsOrKeepsThePlace)
{
    auto fruit = make(QStringLiteral("Fruit"));
    auto apples = make(QStringLiteral("Apples"), fruit);
    make(QStringLiteral("Bananas"), fruit);
    make(QStringLiteral("Cherries"), fruit);
    // Both calls pass the same name. This one keeps slot 0 although Zucchini now sorts last; the
    // next one sorts again even though the name no longer changes, and moves it to slot 2.
    facade->updateDontChangeOrderCategory(apples, QStringLiteral("Zucchini"), apples->imageFileName(), fruit);
    EXPECT_EQ(childNames(fruit), (QStringList{"Zucchini", "Bananas", "Cherries"}));
    facade->updateCategory(apples, QStringLiteral("Zucchini"), apples->imageFileName(), fruit);
    EXPECT_EQ(childNames(fruit), (QStringList{"Bananas", "Cherries", "Zucchini"}));
    for (const auto& c : fruit->subcategriesSortedByDisplayOrder())
        EXPECT_GE(c->displayOrder(), 0);
    EXPECT_EQ(apples->displayOrder(), 2);
}

TEST_F(CategoryOpsTest, NameClashesOnMovesRenameTheClashingChildOrTheMovedCategory)
{
    auto p = make(QStringLiteral("Pantry"));
    // Lower case on purpose: the clash with "Food" is found regardless of case, and the renamed
    // child keeps its own spelling.
    auto foodChild = make(QStringLiteral("food"), p);
    auto home = make(QStringLiteral("Home"));
    auto food = make(QStringLiteral("Food"), home);
    make(QStringLiteral("Rugs"), home);
    make(QStringLiteral("Lamps"), home);
    events.clear();
    // Below a parent, the child already there gives way and gets the parent's name appended; the
    // moved category keeps its name.
    facade->updateCategory(food, QStringLiteral("Food"), QString(), p);
    EXPECT_EQ(foodChild->name(), QStringLiteral("food Pantry"));
    EXPECT_FALSE(eventNamesFor(foodChild).empty());
    EXPECT_EQ(eventNamesFor(foodChild).front(), QStringLiteral("Category updated"));
    // The old parent's remaining children are numbered without gaps.
    EXPECT_EQ(childNames(home), (QStringList{"Lamps", "Rugs"}));
    // Home had Food 0, Lamps 1 and Rugs 2; once Food leaves, Lamps drops to 0 and Rugs to 1.
    EXPECT_EQ(home->subcategriesSortedByDisplayOrder().back()->displayOrder(), 1);

    auto topFood = make(QStringLiteral("Food"));
    auto kitchen = make(QStringLiteral("Kitchen"));
    auto food2 = make(QStringLiteral("Food"), kitchen);
    // A null parent means the top level. Here the rule is reversed: the category already there
    // keeps its name, and the moved one gets the name of the parent it leaves.
    facade->updateCategory(food2, QStringLiteral("Food"), QString(), nullptr);
    EXPECT_EQ(food2->name(), QStringLiteral("Food Kitchen"));
    EXPECT_EQ(topFood->name(), QStringLiteral("Food"));
}

TEST_F(CategoryOpsTest, AMoveUnderItselfOrItsOwnDescendantIsRefused)
{
    auto a = make(QStringLiteral("Alpha"));
    auto b = make(QStringLiteral("Beta"), a);
    auto c = make(QStringLiteral("Gamma"), b);
    // Any of these moves would close a parent loop. The check has to follow the whole chain, not
    // just direct children, as Gamma is a grandchild of Alpha. A refusal returns null and leaves
    // the parent links as they were.
    EXPECT_EQ(facade->updateCategory(a, a->name(), QString(), c), nullptr);
    EXPECT_EQ(facade->updateCategory(a, a->name(), QString(), a), nullptr);
    EXPECT_EQ(facade->updateDontChangeOrderCategory(a, a->name(), QString(), b), nullptr);
    EXPECT_EQ(facade->updateCategory(a, c, 0), nullptr);
    EXPECT_EQ(a->parentCategory(), nullptr);
    EXPECT_EQ(c->parentCategory(), b);
    EXPECT_TRUE(facade->getLoopedCategoriesParents().empty());
}

TEST_F(CategoryOpsTest, TheLoopCheckReportsCategoriesOnAParentLoop)
{
    auto a = make(QStringLiteral("Alpha"));
    auto b = make(QStringLiteral("Beta"), a);
    // A loop as crossing synchronised changes can leave it.
    a->setParentCategory(b);
    // Both directions of the relation are set by hand on the model, since the facade refuses such
    // a move.
    b->addChildCategoriesObject(a);
    auto loops = facade->getLoopedCategoriesParents();
    ASSERT_FALSE(loops.empty());
    // Either member may be reported, or both; the assertion above keeps this loop from passing on
    // an empty result.
    for (const auto& l : loops)
        EXPECT_TRUE(l == a || l == b);
}

TEST_F(CategoryOpsTest, MovingToAPositionUnderAnotherParentShiftsBothSiblingListsAndLeavesTheSaveToTheCaller)
{
    auto from = make(QStringLiteral("From"));
    auto x = make(QStringLiteral("X1"), from);
    auto y = make(QStringLiteral("X2"), from);
    auto to = make(QStringLiteral("To"));
    auto z = make(QStringLiteral("Z1"), to);
    events.clear();
    // Before the move, From holds X1 0 and X2 1, and To holds Z1 0. Inserting X1 at 0 pushes Z1 to
    // 1, and X2 drops to 0 to close the gap.
    EXPECT_EQ(facade->updateCategory(x, to, 0), x);
    EXPECT_EQ(x->parentCategory(), to);
    EXPECT_EQ(x->displayOrder(), 0);
    EXPECT_EQ(z->displayOrder(), 1);
    EXPECT_EQ(y->displayOrder(), 0);
    // Unlike the overload with name and icon, this one leaves its changes pending, so the caller
    // has to call saveData().
    EXPECT_TRUE(context().hasChanges());
    EXPECT_EQ(eventNamesFor(to), std::vector<QString>{QStringLiteral("Category updated")});
    EXPECT_EQ(eventNamesFor(x), (std::vector<QString>{QStringLiteral("Category updated"), QStringLiteral("Category display order changed")}));
}

TEST_F(CategoryOpsTest, DeletingASubtreeAnnouncesEachDescendantThenTheCategory)
{
    auto top = make(QStringLiteral("Top"));
    auto c1 = make(QStringLiteral("C1"), top);
    auto c2 = make(QStringLiteral("C2"), top);
    auto g = make(QStringLiteral("G"), c1);
    events.clear();
    EXPECT_TRUE(facade->deleteCategory(top));
    // Four deletions: Top, C1, C2 and G. The fatal check also protects the indexing below, where i
    // + 1 reaches 3 at most.
    ASSERT_EQ(events.size(), 4u);
    for (const auto& e : events)
        EXPECT_EQ(e.first, QStringLiteral("Category deleted"));
    EXPECT_EQ(events.back().second, top);
    // Each child is followed at once by its own descendants.
    for (size_t i = 0; i < 3; ++i)
        if (events[i].second == c1) {
            // Whether C1 or C2 comes first is left open, so C1 is searched for and G must be the
            // very next event.
            EXPECT_EQ(events[i + 1].second, g);
        }
    EXPECT_EQ(facade->getCategoryWithGID(top->GID()), nullptr);
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(CategoryOpsTest, ListsPutTheUncategorisedEntryFirstUnlessATopCategoryBearsItsName)
{
    auto all = facade->getAllCategoriesWithType(2);
    // The six initial income categories plus the uncategorised entry.
    ASSERT_EQ(all.size(), 7u);
    auto fake = std::dynamic_pointer_cast<CategoryFake>(all.front());
    ASSERT_NE(fake, nullptr);
    EXPECT_EQ(fake->name(), QStringLiteral("Uncategorized"));
    // 65535 has its low 16 bits set, so an AND with type 1 or type 2 is never zero.
    EXPECT_EQ(fake->type(), 65535);
    EXPECT_EQ(fake->displayOrder(), 0);

    auto leaves = facade->getAllCategoriesWithType(1, true);
    EXPECT_NE(std::dynamic_pointer_cast<CategoryFake>(leaves.front()), nullptr);
    for (const auto& e : leaves)
        if (auto c = std::dynamic_pointer_cast<TLCategory>(e)) {
            EXPECT_EQ(c->childCategoriesCount(), 0u);
        }
    EXPECT_EQ(facade->getAllCategoriesWithType(1, false).size(), 60u);  // 59 and the entry

    make(QStringLiteral("Uncategorized"), nullptr, 2);
    EXPECT_EQ(std::dynamic_pointer_cast<CategoryFake>(facade->getAllCategoriesWithType(2).front()), nullptr);

    std::vector<ObjectPtr> picked;
    // Mask 1 drops 000, which is an income category, while 006 brings its children along.
    facade->addCategories({fake, byGID("006"), byGID("000")}, picked, 1);
    EXPECT_EQ(picked.size(), 9u);  // the entry matches every mask, Automobile and its 7 children
}

TEST_F(CategoryOpsTest, ParkingDeletedCategoriesMakesNumberedContainersOnFirstNeed)
{
    // Occupies the plain name among the expense categories, so the container made below has to be
    // numbered.
    make(QStringLiteral("Deleted"));
    auto gone = make(QStringLiteral("Old \"stuff\" – Ünïcødé"));
    facade->moveDeletedCategoryToDeletedParentCategoryContainer(gone);
    auto container = gone->parentCategory();
    ASSERT_NE(container, nullptr);
    // The container is identified by a fixed GID, because its name varies with such clashes; the
    // income container has a different one.
    EXPECT_EQ(container->GID(), QStringLiteral("deleted_98ui34g_2389y3_23842f_wefwewev"));
    EXPECT_EQ(container->name(), QStringLiteral("Deleted (1)"));
    EXPECT_EQ(gone->displayOrder(), 1);
    EXPECT_TRUE(facade->objectsGIDsToForceResyncArray().contains(gone->GID()));

    // Clashes are judged per type: the expense side already has a "Deleted", yet the income
    // container gets that name without a number.
    auto income = make(QStringLiteral("Bonus"), nullptr, 2);
    facade->moveDeletedCategoryToDeletedParentCategoryContainer(income);
    EXPECT_EQ(income->parentCategory()->GID(), QStringLiteral("deleted_fwneiuf_u3rf89hui334_34g3evfjd"));
    EXPECT_EQ(income->parentCategory()->name(), QStringLiteral("Deleted"));

    // The old edition's repair removes empty parked categories and the emptied container.
    auto kept = make(QStringLiteral("Kept"));
    facade->moveDeletedCategoryToDeletedParentCategoryContainer(kept);
    // The spending is what keeps this category through the repair. The other two parked ones have
    // none and are removed, which empties the income container.
    spendIn(kept);
    facade->locateAndDeleteTL1DeletedCategories();
    EXPECT_EQ(facade->getCategoryWithGID(QStringLiteral("deleted_fwneiuf_u3rf89hui334_34g3evfjd")), nullptr);
    EXPECT_EQ(kept->parentCategory(), container);
    EXPECT_EQ(container->childCategoriesCount(), 1u);
    EXPECT_EQ(user->syncCommandsCount(), 3u);
}

TEST_F(CategoryOpsTest, NamesFullOfQuotesAndNonAsciiLettersAreFoundAgain)
{
    const QString name = QStringLiteral("Café \"L'Ärlig\" ø 日本");
    auto c = make(name);
    EXPECT_EQ(facade->getCategoryUser(user, QStringLiteral("CAFÉ \"L'ÄRLIG\" Ø 日本"), nullptr, 1), c);
    EXPECT_EQ(facade->getCategoryWithType(1, name), c);
    EXPECT_EQ(facade->getCategoryWithGID(c->GID()), c);
    auto child = make(QStringLiteral("'; DROP TABLE Category; --"), c);
    EXPECT_EQ(facade->getCategoryUser(user, child->name(), c, 1), child);
    // Pasted into the query text, this value would make the condition true for each row; handled
    // as a plain value, it equals no GID.
    EXPECT_EQ(facade->getCategoryWithGID(QStringLiteral("' OR 1=1 --")), nullptr);
}

TEST_F(CategoryOpsTest, OtherLookupsFollowTheGIDEvenAfterARenameAndFallBackToTheName)
{
    auto expenseOther = byGID("064");
    facade->updateCategory(expenseOther, QStringLiteral("Misc"), expenseOther->imageFileName(), nullptr);
    EXPECT_EQ(facade->getExpenseOthersCategory(), expenseOther);
    facade->deleteCategory(expenseOther);
    // Null although categories named Other remain: 002 is income and 013 lies under Automobile,
    // and neither may stand in for the top-level expense one.
    EXPECT_EQ(facade->getExpenseOthersCategory(), nullptr);
    auto named = make(QStringLiteral("Other"));
    EXPECT_EQ(facade->getExpenseOthersCategory(), named);
    EXPECT_EQ(facade->getOthersCategoryInCategory(byGID("006")), byGID("013"));
    auto fresh = make(QStringLiteral("Pets"));
    auto created = facade->createOthersCategoryInCategory(fresh);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->parentCategory(), fresh);
    EXPECT_EQ(created->imageFileName(), QStringLiteral("tl2_category_icon_179"));
    // A second call returns the child made by the first instead of adding another.
    EXPECT_EQ(facade->createOthersCategoryInCategory(fresh), created);
}

namespace {

// A category made while saving is held (an import) reaches the store file
// only when the hold ends, with everything else of that operation.
TEST_F(CategoryOpsTest, ACategoryMadeWhileSavingIsHeldIsWrittenWhenTheHoldEnds)
{
    ASSERT_TRUE(facade->saveData());
    // Opens the store file again on each call through a separate read-only context. The fixture's
    // own context could also count objects it merely holds in memory, which would hide whether
    // anything was written.
    auto storedCategories = [this] {
        ManagedObjectContext other(PersistentStore::open(context().persistentStore()->path(), context().modelPtr(),
                                                         PersistentStore::Mode::ReadOnly));
        return other.countForFetchRequest(FetchRequest(TLCategory::entityName()));
    };
    const qint64 before = storedCategories();
    facade->disableDataSaving();
    ASSERT_TRUE(make(QStringLiteral("Held")));
    EXPECT_EQ(storedCategories(), before);
    facade->enableDataSaving();
    ASSERT_TRUE(facade->saveData());
    EXPECT_EQ(storedCategories(), before + 1);
}

// Inside a batch the top-level list is kept for the run: every creation
// must still find its place among the categories as they are, a deletion
// made meanwhile by other means included.
TEST_F(CategoryOpsTest, CategoriesMadeInABatchTakeTheirPlacesAsOneByOne)
{
    std::shared_ptr<TLCategory> apple;
    {
        // The batch lasts as long as this object, so the braces end it before the list is
        // examined.
        const CategoryCreationBatch batch;
        make(QStringLiteral("Mango"));
        apple = make(QStringLiteral("Apple"));
        make(QStringLiteral("Zebra"));
        // An income category amid expense ones: it lands at place 0 and pushes the other top-level
        // categories up by one.
        make(QStringLiteral("Bonus"), nullptr, 2);
        make(QStringLiteral("Seeds"), apple);
        make(QStringLiteral("Core"), apple);
        // A kept list that still held Zebra would count it between Yam and Zulu and give Zulu
        // place 25 instead of 24.
        ASSERT_TRUE(facade->deleteCategory(facade->getCategoryUser(user, QStringLiteral("Zebra"), nullptr, 1)));
        make(QStringLiteral("Kiwi"));
        make(QStringLiteral("Yam"));
        make(QStringLiteral("Zulu"));
    }
    std::vector<std::shared_ptr<TLCategory>> tops;
    for (const auto& c : user->categories())
        if (!c->parentCategory())
            tops.push_back(c);
    tops = TLCategory::sortCategoriesByDisplayOrder(tops);
    QStringList names;
    for (size_t i = 0; i < tops.size(); ++i) {
        names << tops[i]->name();
        // Place and index must agree, which rules out gaps and duplicates among the 25 entries: 19
        // initial ones and 6 new.
        EXPECT_EQ(tops[i]->displayOrder(), qint64(i)) << tops[i]->name().toStdString();
    }
    EXPECT_EQ(names, (QStringList{"Bonus", "Child Support", "Investment", "Other", "Rental", "Salary/Wages", "Social Security", "Apple",
                                  "Automobile", "Bills", "Clothing", "Digital", "Food & Dining", "Health Care", "Housing", "Kiwi",
                                  "Leisure", "Loans", "Mango", "Other", "Taxes", "Transportation", "Travel", "Yam", "Zulu"}));
    EXPECT_EQ(childNames(apple), (QStringList{"Core", "Seeds"}));
}

} // namespace
