// The category tree (with loops that sync can create), split signs, the
// uncategorised stand-in, payees, tags and remembered descriptions.
#include "ModelTestSupport.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/Category.h"
#include "core/model/Payee.h"
#include "core/model/Tag.h"
#include "core/model/TransactionKinds.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {
// A small tree in its own store: Transport holds Car and Bus, and Car holds Fuel. The tests rely
// on this shape for their counts and paths.
struct Tree {
    ModelStore s;
    TLCategoryPtr transport, car, fuel, bus;
    explicit Tree(const QString& name) : s(name)
    {
        transport = make("Transport", nullptr);
        car = make("Car", transport);
        fuel = make("Fuel", car);
        bus = make("Bus", transport);
    }
    TLCategoryPtr make(const char* name, const TLCategoryPtr& parent)
    {
        auto c = s.ctx().insertNewObject<TLCategory>();
        c->setName(QString::fromLatin1(name));
        if (parent)
            c->setParentCategory(parent);
        return c;
    }
};
} // namespace

TEST(CategoryTree, NamesWalksAndLinks)
{
    Tree t(QStringLiteral("category-tree"));
    EXPECT_EQ(t.fuel->fullName(), QStringLiteral("Transport > Car > Fuel"));
    // An import path uses colons and ignores case, but it must name the whole chain; Transport:Car
    // stops one level short of Fuel.
    EXPECT_TRUE(t.fuel->isLinkedWithImportCategory("TRANSPORT:car:FUEL"));
    EXPECT_FALSE(t.fuel->isLinkedWithImportCategory("Transport:Car"));
    EXPECT_EQ(t.fuel->parentsCount(), 2);
    EXPECT_EQ(t.fuel->topParent(), t.transport);
    // A category without a parent has no top parent; it does not answer itself.
    EXPECT_EQ(t.transport->topParent(), nullptr);
    // Descendants of every depth count, here Car, Fuel and Bus, without the category itself.
    EXPECT_EQ(t.transport->allChildCategories().size(), 3u);
    EXPECT_TRUE(t.fuel->subcategoryOf(t.transport));
    EXPECT_FALSE(t.transport->subcategoryOf(t.fuel));
    // Fuel's parents are Car and Transport, Bus has Transport, so one is shared. Transport has no
    // parents of its own and shares none.
    EXPECT_EQ(t.fuel->commonParentsWithCategory(t.bus), std::vector<TLCategoryPtr>{t.transport});
    EXPECT_TRUE(t.transport->commonParentsWithCategory(t.bus).empty());
    EXPECT_EQ(t.car->childCategoryWithName("fuel", false), t.fuel);
    // The search covers direct children: Fuel is found under Car but not from Transport, two
    // levels up.
    EXPECT_EQ(t.transport->childCategoryWithName("fuel", false), nullptr);
    // The tree survives a save and reopen.
    ASSERT_TRUE(t.s.ctx().save());
    // After reopening, the category is fetched again, so the path and counts below come from what
    // was saved.
    t.s.reopen();
    auto fuel = t.s.ctx().fetch<TLCategory>(FetchRequest("Category", Predicate::compare("name", Predicate::Eq, "Fuel")));
    ASSERT_EQ(fuel.size(), 1u);
    EXPECT_EQ(fuel[0]->fullName(), QStringLiteral("Transport > Car > Fuel"));
    EXPECT_EQ(fuel[0]->topParent()->allChildCategories().size(), 3u);
}

TEST(CategoryTree, ParentLoopsNeverHangAWalk)
{
    Tree t(QStringLiteral("category-loop"));
    // Sync made Transport a child of Fuel: Transport > Car > Fuel > Transport ...
    t.transport->setParentCategory(t.fuel);
    // The walk from Fuel meets Car, Transport, Fuel and then Car again, so Car is the first one
    // seen twice.
    EXPECT_EQ(TLCategory::findLoopParentForCategory(t.fuel), t.car);  // the start itself is not remembered
    // Car and Transport are listed, and the walk ends on coming back to Fuel. The full name
    // therefore reads as it did before the loop.
    EXPECT_EQ(t.fuel->parentsArray().size(), 2u);
    EXPECT_EQ(t.fuel->fullName(), QStringLiteral("Transport > Car > Fuel"));
    // In a loop no category is the real top, so the test asks just for an answer.
    EXPECT_NE(t.fuel->topParent(), nullptr);
    EXPECT_EQ(t.transport->allChildCategories().size(), 3u);  // Car, Fuel, Bus; Transport itself is not repeated
    // Bus hangs below the loop without being part of it, so its walk upwards must end without
    // finding Bus.
    EXPECT_FALSE(t.bus->subcategoryOf(t.bus));
    EXPECT_EQ(t.transport->assigmentsCountIncludingChilds(), 0);
    // A two-category loop found from A is B.
    auto a = t.make("A", nullptr);
    auto b = t.make("B", a);
    a->setParentCategory(b);
    // From A the walk meets B, A and B again, which makes B the first repeat. A category without a
    // parent gives null.
    EXPECT_EQ(TLCategory::findLoopParentForCategory(a), b);
    EXPECT_EQ(TLCategory::findLoopParentForCategory(t.make("Root", nullptr)), nullptr);
    // And a loop stored in the file is just as safe after reopening.
    ASSERT_TRUE(t.s.ctx().save());
    t.s.reopen();
    auto loaded = t.s.ctx().fetch<TLCategory>(FetchRequest("Category", Predicate::compare("name", Predicate::Eq, "A")));
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0]->fullName(), QStringLiteral("B > A"));
}

TEST(CategoryTree, IconsRecordOrderAndOnlineLinks)
{
    Tree t(QStringLiteral("category-misc"));
    t.car->setImageFileName("tl2_category_icon_12@2x.png");
    t.car->setDisplayOrder(3);
    t.car->setType(1);
    // The setter drops both the extension and the @2x mark; the exported record puts .png back on
    // the bare name.
    EXPECT_EQ(t.car->imageFileName(), QStringLiteral("tl2_category_icon_12"));
    EXPECT_EQ(t.car->objectDataXML(),
              QStringLiteral("<objectData objectGID='%1' name='Car' imageFilename='tl2_category_icon_12.png' displayOrder='3' "
                             "parentCategoryGID='%2' type='1'></objectData>")
                  .arg(t.car->GID(), t.transport->GID()));
    // A root still writes the attribute, with an empty value, instead of leaving it out.
    EXPECT_TRUE(t.transport->objectDataXML().contains(" parentCategoryGID='' "));

    // The prefix marks an online link and the rest is its identifier, so _YI_4411 gives 4411. A
    // bare _YI_ has no identifier: it is not listed, and removing the online links leaves it in
    // place along with the plain link.
    t.fuel->setImportLinkIDArray({"Groceries", "_YI_4411", "_SE_x7", "_YI_"});
    EXPECT_EQ(t.fuel->getOnlineLinkIDs(), QStringList({"4411", "x7"}));
    t.fuel->removeAllOnlineLinkIDs();
    EXPECT_EQ(t.fuel->importLinkIDArray(), QStringList({"Groceries", "_YI_"}));
    // The second argument picks the prefix, so one identifier can be stored once for each
    // provider. The repeated call adds nothing: three calls give two entries.
    t.fuel->addOnlineLinkID("9", "saltedge");
    t.fuel->addOnlineLinkID("9", "saltedge");
    t.fuel->addOnlineLinkID("9", "yodlee");
    EXPECT_EQ(t.fuel->importLinkIDArray(), QStringList({"Groceries", "_YI_", "_SE_9", "_YI_9"}));
    EXPECT_TRUE(t.fuel->isLinkedWithOnlineCategory("9", "yodlee"));
    // An empty identifier does not match, even though the bare _YI_ is in the list.
    EXPECT_FALSE(t.fuel->isLinkedWithOnlineCategory("", "yodlee"));
    // Removal goes by identifier alone, so _SE_9 and _YI_9 both go.
    t.fuel->removeOnlineLinkID("9");
    EXPECT_EQ(t.fuel->importLinkIDArray(), QStringList({"Groceries", "_YI_"}));

    t.transport->setDisplayOrder(5);
    t.car->setDisplayOrder(2);
    t.bus->setDisplayOrder(9);
    // Orders 5, 2 and 9 become 1, 0 and 2: gaps close and counting starts at 0, following the old
    // order values and not the place in the list.
    TLCategory::normalizeDisplayOrder({t.transport, t.car, t.bus});
    EXPECT_EQ(t.transport->displayOrder(), 1);
    EXPECT_EQ(t.car->displayOrder(), 0);
    EXPECT_EQ(t.bus->displayOrder(), 2);
    EXPECT_EQ(TLCategory::sortCategoriesByName({t.transport, t.car, t.bus}), (std::vector<TLCategoryPtr>{t.bus, t.car, t.transport}));

    // This category is obtained without a store, so its identifier is empty and it has no parents.
    auto fake = CategoryFake::noneCategory();
    EXPECT_EQ(fake->type(), 65535);
    EXPECT_EQ(fake->GID(), QString());
    EXPECT_EQ(fake->parentsCount(), 0);
    // The name is compared through the same localised lookup, so the test does not depend on the
    // language.
    EXPECT_EQ(fake->fullName(), LSTR(QStringLiteral("LBL_UNCAT_TRANSACTIONS")));
    EXPECT_EQ(fake->imageFileName(), QStringLiteral("tl2_category_icon_179"));
}

TEST(CategoryTree, SplitLinesFollowTheOwnersSign)
{
    ModelStore s(QStringLiteral("category-sign"));
    // Each row gives the owner's kind, the owner's amount and what a line set to 30 must read back
    // as.
    struct Case { const char* kind; double amount; double read; };
    // A plain withdrawal passes its own sign on: -10 gives -30 and 10 gives 30. The two transfer
    // kinds go by kind and ignore the sign, so a transfer withdrawal of 10 still gives -30.
    const Case cases[] = {
        {"WithdrawTransaction", -10, -30}, {"WithdrawTransaction", 10, 30}, {"TransferWithdrawTransaction", 10, -30},
        {"TransferDepositTransaction", -10, 30}, {"DepositTransaction", 10, 30}, {"RefundTransaction", 10, 30},
    };
    for (const Case& c : cases) {
        auto t = std::dynamic_pointer_cast<Transaction>(s.ctx().insertNewObject(QString::fromLatin1(c.kind)));
        ASSERT_TRUE(t);
        t->setAmount(c.amount);
        auto line = s.ctx().insertNewObject<CategoryAssigment>();
        line->setAmount(30);
        line->setTransaction(t);
        EXPECT_DOUBLE_EQ(line->amount(), c.read) << c.kind;
    }
    // A line without a transaction has no owner to follow and keeps the sign it was given.
    auto loose = s.ctx().insertNewObject<CategoryAssigment>();
    loose->setAmount(-7);
    EXPECT_DOUBLE_EQ(loose->amount(), -7);
}

TEST(PayeeAndTag, LinksIdentifiersAndOrder)
{
    ModelStore s(QStringLiteral("payee-tag"));
    auto p = s.ctx().insertNewObject<Payee>();
    p->addImportLinkID("Acme Ltd");
    EXPECT_TRUE(p->isLinkedWithImportPayee("ACME LTD"));
    // Matching ignores case but storing does not: this spelling is a second entry, and the exact
    // repeat after it is dropped.
    p->addImportLinkID("acme ltd");
    p->addImportLinkID("acme ltd");
    EXPECT_EQ(p->importLinkIDArray().size(), 2);
    auto car = s.ctx().insertNewObject<TLCategory>();
    car->setName("Car");
    auto fuel = s.ctx().insertNewObject<TLCategory>();
    fuel->setName("Fuel");
    fuel->setParentCategory(car);
    // The link is compared with the category's full name regardless of case, so Car > Fuel matches
    // while its parent Car does not.
    p->addImportLinkID("car > fuel");
    EXPECT_TRUE(p->isLinkedWithCategory(fuel));
    EXPECT_FALSE(p->isLinkedWithCategory(car));
    auto recent = s.ctx().insertNewObject<DepositTransaction>();
    // Eleven and nine days each lie a day away from the limit, so the time the test itself takes
    // cannot change the answer.
    recent->setDate(Date::now().dateByAddingTimeInterval(-86400 * 11));
    recent->setPayee(p);
    EXPECT_FALSE(p->isRecentTransactionActiveForTheLast10Days());
    recent->setDate(Date::now().dateByAddingTimeInterval(-86400 * 9));
    EXPECT_TRUE(p->isRecentTransactionActiveForTheLast10Days());
    EXPECT_EQ(p->assigmentsCount(), 1);

    auto g1 = Tag::generateGIDForTagName("Travel");
    ASSERT_TRUE(g1);
    // The identifier ignores case, so both spellings of a name lead to the same tag.
    EXPECT_EQ(g1, Tag::generateGIDForTagName("travel"));
    EXPECT_TRUE(QRegularExpression("^tag-[0-9a-f]{32}$").match(*g1).hasMatch());
    // This is the known MD5 digest of abc. Another digest or text encoding would give existing
    // names new identifiers.
    EXPECT_EQ(*Tag::generateGIDForTagName("abc"), QStringLiteral("tag-900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_FALSE(Tag::generateGIDForTagName(QString()));
    auto apple = s.ctx().insertNewObject<Tag>();
    apple->setName("apple");
    auto banana = s.ctx().insertNewObject<Tag>();
    banana->setName("Banana");
    // Case is ignored; a comparison by character code would put the capital B first.
    EXPECT_TRUE(Tag::comparatorByName()(apple, banana));
    EXPECT_EQ(apple->syncObjectType(), 18);
    EXPECT_EQ(apple->objectDataXML(), QStringLiteral("<objectData objectGID='%1' name='apple'></objectData>").arg(apple->GID()));
    recent->addTagsObject(banana);
    recent->addTagsObject(apple);
    // Names come in the order the tags were added, not sorted.
    EXPECT_EQ(recent->tagsNames(), QStringList({"Banana", "apple"}));

    auto item = s.ctx().insertNewObject<StringHistoryItem>();
    // Three lines share the item and the middle one has no category, which the item's list leaves
    // out: two remain.
    for (auto c : {car, TLCategoryPtr(), fuel}) {
        auto line = s.ctx().insertNewObject<CategoryAssigment>();
        if (c)
            line->setCategory(c);
        line->setStringHistoryItem(item);
    }
    EXPECT_EQ(item->categoriesArray().size(), 2u);
    ASSERT_TRUE(s.ctx().save());
}
