/*
 * Covers what hangs on a transaction: split lines, tags and images, all attached through the
 * manager. The fixture makes one withdrawal and the categories A, B and C, and the tests then add,
 * replace and remove attachments, reading the result back from the transaction. The helpers sort
 * what they read, so the comparisons do not depend on the order in which the relations return
 * their objects.
 */
#include "ReferenceDataFixture.h"
#include "tests/support/TestPictures.h"

#include "core/model/ReferencedEntities.h"
#include "core/model/Tag.h"
#include "core/model/TransactionKinds.h"

namespace {

class TransactionAttachmentsTest : public ReferenceDataFixture {
protected:
    void SetUp() override
    {
        ReferenceDataFixture::SetUp();
        tx = facade->dataAccessor()->createManagedObject<WithdrawTransaction>();
        for (const char* name : {"A", "B", "C"}) {
            auto c = facade->dataAccessor()->createManagedObject<TLCategory>();
            c->setName(name);
            cats.push_back(c);
        }
    }
    // (number, category name, amount) of the transaction's lines, by number.
    std::vector<std::tuple<qint64, QString, double>> lines() const
    {
        // The number comes first in the tuple, so sorting the tuples puts the lines in number
        // order.
        std::vector<std::tuple<qint64, QString, double>> out;
        for (const auto& l : tx->categoriesAssigments())
            out.emplace_back(l->assigmentNumber(), l->category()->name(), l->storedAmount());
        std::sort(out.begin(), out.end());
        return out;
    }
    QStringList tagNames() const
    {
        QStringList out;
        for (const auto& t : tx->tags())
            out << t->name();
        out.sort();
        return out;
    }
    std::shared_ptr<WithdrawTransaction> tx;
    std::vector<std::shared_ptr<TLCategory>> cats;
};

using Lines = std::vector<std::tuple<qint64, QString, double>>;

TEST_F(TransactionAttachmentsTest, SplitLinesFollowTheCategoriesAndAreReplacedWhole)
{
    // Three categories but two amounts: the third line is still made, with amount 0.
    facade->addCategories(cats, {-10, -20}, tx);
    EXPECT_EQ(lines(), (Lines{{0, "A", -10}, {1, "B", -20}, {2, "C", 0}}));
    facade->removeAllCategoriesFromTransaction(tx);
    EXPECT_TRUE(lines().empty());
    // Two categories but four amounts: the surplus 30 and 40 are dropped. Numbering starts at 0
    // again because the old lines are gone.
    facade->addCategories({cats[0], cats[1]}, {10, 20, 30, 40}, tx);
    EXPECT_EQ(lines(), (Lines{{0, "A", 10}, {1, "B", 20}}));
}

TEST_F(TransactionAttachmentsTest, TagsMatchIgnoringCaseAndAreCreatedOnlyWhenAsked)
{
    // Both spellings mean one tag, and the first one names it.
    facade->addTagsNames({"Food", "food"}, tx, true);
    EXPECT_EQ(tagNames(), QStringList{"Food"});
    facade->addTagsNames({"FOOD", "Travel"}, tx, false);
    EXPECT_EQ(tagNames(), QStringList{"Food"});  // no tag Travel exists: dropped
    EXPECT_EQ(context().countForFetchRequest(FetchRequest("Tag")), 1);
    // Setting replaces the list, while adding extends it. "FOOD" finds the existing tag, which
    // keeps its spelling Food, and "travel" is created as written.
    facade->setTagsNames({"travel", "FOOD"}, tx, true);
    EXPECT_EQ(tagNames(), (QStringList{"Food", "travel"}));
    facade->setTagsNames({}, tx, true);
    EXPECT_TRUE(tagNames().isEmpty());
}

TEST_F(TransactionAttachmentsTest, LargestLinePicksByAbsoluteAmount)
{
    struct Case {
        std::vector<double> money;
        QString expected;
    };
    // At equal size -50 wins over 50, while of two equal amounts the first category wins. In the
    // last case 99 is largest but sits at index 3, where no category stands, so the answer falls
    // back to A. The same happens without amounts.
    for (const Case& c : {Case{{-50, 30}, "A"}, Case{{50, -50}, "B"}, Case{{20, 20}, "A"}, Case{{}, "A"}, Case{{1, 2, 3, 99}, "A"}}) {
        auto picked = facade->getCategoryWithMaxAmount(cats, c.money);
        ASSERT_TRUE(picked);
        EXPECT_EQ(picked->name(), c.expected);
    }
    // Without categories there is nothing to fall back on, and the result is null.
    EXPECT_FALSE(facade->getCategoryWithMaxAmount({}, {1}));
}

TEST_F(TransactionAttachmentsTest, ImagesAreCopiedAndTheSameListChangesNothing)
{
    facade->addImages({testsupport::jpegPicture(4, 4), testsupport::jpegPicture(5, 5)}, tx);
    auto images = tx->images();
    ASSERT_EQ(images.size(), 2u);
    // Handing back the transaction's own list must neither duplicate nor drop an image.
    facade->setImagesObjects(images, tx);
    EXPECT_EQ(tx->images().size(), 2u);
    facade->setImagesObjects({images[0]}, tx);
    ASSERT_EQ(tx->images().size(), 1u);
    // Pointers are compared: the image that stays is the same object, not a new copy.
    EXPECT_EQ(tx->images()[0], images[0]);
}

} // namespace
