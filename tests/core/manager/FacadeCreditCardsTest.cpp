// Payment cards: their events, their order and their picture files.
#include "core/foundation/FSHelper.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/CreditCard.h"
#include "core/model/DataAccessor.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/User.h"
#include "platform/foundation/UserDefaults.h"

#include "support/FacadeFixture.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

namespace {

// Each test gets a running shared facade, one account owned by its user and a fresh picture
// folder, and collects the names of card events in the order they are posted.
class FacadeCreditCardsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Image::setImagesDirectory(testsupport::freshFolder("cards-images"));
        facade = testsupport::startSharedFacade("cards");
        account = facade->dataAccessor()->managedObjectContext()->insertNewObject<TLAccount>();
        account->setName("Cheque");
        account->setUser(facade->getUser());
        // One subscription hears events of several kinds, so the prefix picks out those about
        // cards. It has to match the spelling of the posted names, which the expected list in the
        // first test repeats.
        TalloraManager::addObserver(&screen, QString(), [this](const Notification& n) {
            if (n.name.startsWith("Cedit card"))
                events.push_back(n.name);
        });
        picture = QImage(20, 12, QImage::Format_RGB32);
        picture.fill(Qt::green);
    }
    void TearDown() override
    {
        // The observer captures this fixture, so it is taken off before the fixture's members go
        // away.
        TalloraManager::removeObserver(&screen);
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        FacadeSubsystems::reset();
        Image::setImagesDirectory(QString());
        FSHelper::setApplicationDataDirectory(QString());
        UserDefaults::setStorageDirectory(QString());
    }
    // Called without an argument, this makes a card that has no picture. Each call also posts a
    // creation event, so a test that counts later events clears the list first.
    std::shared_ptr<CreditCard> card(const std::optional<QImage>& image = std::nullopt)
    {
        return facade->createCreditCard(1, account, "4111111111111111", "A. Holder", Date::now(), "123", image);
    }

    TalloraManager* facade = nullptr;
    std::shared_ptr<TLAccount> account;
    QImage picture;
    // Only the address of this member is used, as the key under which the observer is added and
    // removed; its value is never read.
    int screen = 0;
    std::vector<QString> events;
};

} // namespace

TEST_F(FacadeCreditCardsTest, PicturesThatAreReplacedOrWhoseCardGoesAreRemoved)
{
    auto c = card(picture);
    ASSERT_NE(c, nullptr);
    const QString first = c->imageURL();
    ASSERT_TRUE(QFile::exists(first));
    EXPECT_TRUE(first.endsWith(".jpg"));
    EXPECT_FALSE(QImage(first).isNull());

    // The very same picture is passed again, yet the card must get a new path and the first file
    // must go. A path taken before an edit is therefore stale after it.
    facade->editCreditCard(c, 2, account, "5500000000000004", "B. Holder", Date::now(), "456", picture);
    const QString second = c->imageURL();
    EXPECT_NE(second, first);
    EXPECT_TRUE(QFile::exists(second));
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_EQ(c->number(), "5500000000000004");
    EXPECT_EQ(c->type(), 2);

    // No picture in an edit means that the card loses the one it has, not that the old one is
    // kept.
    facade->editCreditCard(c, 2, account, "5500000000000004", "B. Holder", Date::now(), "456", std::nullopt);
    EXPECT_TRUE(c->imageURL().isEmpty());
    EXPECT_FALSE(QFile::exists(second));

    auto d = card(picture);
    // The path is copied while the card still exists, because it is needed to look for the file
    // after the deletion.
    const QString third = d->imageURL();
    facade->deleteCreditCard(d);
    EXPECT_FALSE(QFile::exists(third));
    EXPECT_EQ(events, (std::vector<QString>{"Cedit card created", "Cedit card changed", "Cedit card changed",
                                            "Cedit card created", "Cedit card deleted"}));
}

TEST_F(FacadeCreditCardsTest, ReorderingNumbersTheCardsFromZero)
{
    auto a = card(), b = card(), c = card();
    a->setDisplayOrder(0);
    b->setDisplayOrder(1);
    c->setDisplayOrder(2);
    events.clear();
    // Moving c from 2 to 0 turns a, b, c into c, a, b. All three numbers change, hence three
    // events.
    facade->updateCreditCard(c, 0, std::vector<std::shared_ptr<CreditCard>>{a, b, c});
    EXPECT_EQ(c->displayOrder(), 0);
    EXPECT_EQ(a->displayOrder(), 1);
    EXPECT_EQ(b->displayOrder(), 2);
    EXPECT_EQ(events.size(), 3u);
    events.clear();
    // The order now stands at c, a, b, so moving c to 2 gives a, b, c again.
    facade->updateCreditCard(c, 2); // siblings from the account, by display order
    EXPECT_EQ(a->displayOrder(), 0);
    EXPECT_EQ(b->displayOrder(), 1);
    EXPECT_EQ(c->displayOrder(), 2);
}
