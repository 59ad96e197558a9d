// One-time repairs of old data: run once, and again when their save failed;
// the old-GID category lookup and the users that share a sync login.
#include "core/foundation/FSHelper.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/DataAccessor.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/SyncCommand.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "platform/foundation/UserDefaults.h"

#include "support/FacadeFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// The repairs note in UserDefaults that they are done and then skip later calls, so each test has
// to start with those flags removed.
class RepairsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        facade = testsupport::startSharedFacade("repairs");
        me = facade->getUser();
        // Start-up ran the repairs on the empty store; these tests call them
        // as on a device where they never ran.
        for (const char* key : {"EMPTY_IMAGES_HANDLED", "UNSYNCED_TRANSFER_DEPOSITS_HANDLED", "TRANSFERS_EXCHANGE_RATES_HANDLED"})
            UserDefaults::standardUserDefaults()->removeObjectForKey(key);
    }
    void TearDown() override
    {
        // The replacement for the save is static and would still be in force in the next test.
        TalloraManager::setRepairSaveForTesting(nullptr);
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        FacadeSubsystems::reset();
        FSHelper::setApplicationDataDirectory(QString());
        UserDefaults::setStorageDirectory(QString());
    }
    ManagedObjectContext& ctx() { return *facade->dataAccessor()->managedObjectContext(); }
    // Makes a new account on each call, even for the same user.
    std::shared_ptr<TLAccount> account(const std::shared_ptr<User>& user)
    {
        auto a = ctx().insertNewObject<TLAccount>();
        a->setName("Account");
        a->setUser(user);
        return a;
    }
    // Builds both legs of a transfer, each on a new account of the user and both with the same
    // rate. The outgoing amount is passed as negative or zero, the incoming one as positive, the
    // way the tests use it.
    std::pair<std::shared_ptr<TransferWithdrawTransaction>, std::shared_ptr<TransferDepositTransaction>>
    transfer(const std::shared_ptr<User>& user, double out, double in, double rate)
    {
        auto from = ctx().insertNewObject<TransferWithdrawTransaction>();
        auto to = ctx().insertNewObject<TransferDepositTransaction>();
        from->setAccount(account(user));
        to->setAccount(account(user));
        from->setAmount(out);
        to->setAmount(in);
        from->setCurrencyExchangeRate(rate);
        to->setCurrencyExchangeRate(rate);
        // This link is what makes the two a transfer; a withdrawal leg without it has no second
        // amount to work a rate out from.
        from->setRecipientTransaction(to);
        return {from, to};
    }
    std::shared_ptr<TLCategory> category(const std::shared_ptr<User>& user, const QString& gid)
    {
        auto c = ctx().insertNewObject<TLCategory>();
        c->setName("Food");
        c->setUser(user);
        c->setGID(gid);
        return c;
    }
    static bool flag(const char* key) { return UserDefaults::standardUserDefaults()->boolForKey(key); }

    TalloraManager* facade = nullptr;
    std::shared_ptr<User> me;
};

} // namespace

TEST_F(RepairsTest, TransferRatesAreMendedOnceWithOneCommandPerChangedLeg)
{
    // 40 arrived for 50 sent, so the rate should be 40 / 50 = 0.8 on both legs instead of 1.0.
    auto [out, in] = transfer(me, -50, 40, 1.0);
    // Already right at 10 / 10 = 1, so the repair must leave it alone and queue nothing for it.
    auto [sameOut, sameIn] = transfer(me, -10, 10, 1.0);
    // With nothing sent there is no quotient to form.
    auto [zeroOut, zeroIn] = transfer(me, 0, 40, 3.0);
    // Has no partner leg, so its rate of 2.0 can't be checked against anything and stays.
    auto lonely = ctx().insertNewObject<TransferWithdrawTransaction>();
    lonely->setAccount(account(me));
    lonely->setAmount(-5);
    lonely->setCurrencyExchangeRate(2.0);

    facade->handleTransfersExchangeRatesOnce();
    EXPECT_DOUBLE_EQ(out->currencyExchangeRate(), 0.8);
    EXPECT_DOUBLE_EQ(in->currencyExchangeRate(), 0.8);
    EXPECT_DOUBLE_EQ(sameOut->currencyExchangeRate(), 1.0);
    EXPECT_DOUBLE_EQ(zeroOut->currencyExchangeRate(), 3.0); // no usable rate: left as it was
    EXPECT_DOUBLE_EQ(lonely->currencyExchangeRate(), 2.0);
    const auto commands = me->syncCommands();
    // Two commands for the two legs of the first transfer; the transfers that were left as they
    // were send nothing.
    ASSERT_EQ(commands.size(), 2u);
    // Collected first and checked by content, so the order of the commands does not matter.
    QStringList gids;
    for (const auto& c : commands) {
        gids << c->objectGID();
        EXPECT_EQ(c->commandId(), 1);
        EXPECT_EQ(c->objectXMLDataType(), 0);
    }
    EXPECT_TRUE(gids.contains(out->GID()));
    EXPECT_TRUE(gids.contains(in->GID()));
    EXPECT_TRUE(flag("TRANSFERS_EXCHANGE_RATES_HANDLED"));

    // A deliberately wrong rate: a second run would turn it back into 0.8.
    out->setCurrencyExchangeRate(5.0);
    facade->handleTransfersExchangeRatesOnce();
    EXPECT_DOUBLE_EQ(out->currencyExchangeRate(), 5.0); // the flag keeps it from running again
}

TEST_F(RepairsTest, ARepairWhoseSaveFailedRunsAgain)
{
    // An image without a URL string is what the repair removes; the second one has a URL string
    // and must survive.
    auto empty = ctx().insertNewObject<Image>();
    auto kept = ctx().insertNewObject<Image>();
    kept->setImageUrlStr("receipt.jpg");
    facade->saveData();

    // The first way to fail: the save itself reports failure. The flag must stay unset, or the
    // repair would be skipped from then on with its work lost.
    TalloraManager::setRepairSaveForTesting([] { return false; });
    facade->handleEmptyImagesOnce();
    EXPECT_FALSE(flag("EMPTY_IMAGES_HANDLED"));

    TalloraManager::setRepairSaveForTesting(nullptr);
    // The second way to fail: the real save is back, but saving is switched off.
    facade->disableDataSaving();
    facade->handleEmptyImagesOnce();
    EXPECT_FALSE(flag("EMPTY_IMAGES_HANDLED")); // nothing reached the store
    facade->enableDataSaving();

    // Saving works now, so this third run completes, sets the flag and leaves one image.
    facade->handleEmptyImagesOnce();
    EXPECT_TRUE(flag("EMPTY_IMAGES_HANDLED"));
    const auto images = ctx().fetch<Image>(FetchRequest("Image"));
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0], kept);
}

TEST_F(RepairsTest, UnsyncedTransferDepositsAreQueuedOnlyForSyncingUsers)
{
    auto syncing = facade->createUser();
    // Having a sync login is what sets this user apart from the start-up user, who has none here.
    syncing->setSyncLogin("someone@example.org");
    syncing->setSyncRevision(7);
    auto [out, in] = transfer(syncing, -10, 10, 1.0);
    auto [localOut, localIn] = transfer(me, -10, 10, 1.0);
    facade->handleUnsyncedTransferDepositsOnce();
    const auto commands = syncing->syncCommands();
    // One command for a transfer of two legs: the deposit is queued and the withdrawal is not.
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0]->objectGID(), in->GID());
    // The command takes over the user's sync revision, 7, along with the current XML of the
    // deposit.
    EXPECT_EQ(commands[0]->revision(), 7);
    EXPECT_EQ(commands[0]->objectXMLData(), in->objectDataXML());
    // The same kind of transfer belongs to this user as well, but without a sync login there is
    // nothing to queue.
    EXPECT_TRUE(me->syncCommands().empty());
    EXPECT_TRUE(flag("UNSYNCED_TRANSFER_DEPOSITS_HANDLED"));
}

TEST_F(RepairsTest, OldGIDLookupAcceptsOnlyCategoriesOfTheUser)
{
    // The sync id forms the front part of the user's GIDs: with 12, the category is stored as
    // "12_cat-food".
    me->setSyncUserId(12);
    me->setSyncLogin("me@example.org");
    auto other = facade->createUser();
    auto mine = category(me, "12_cat-food");
    auto theirs = category(other, "cat-theirs");
    auto myAccount = account(me);
    facade->saveData();

    EXPECT_EQ(facade->fetchCategoryWithBadGID("12_cat-food", me), mine);
    // Another user's category, or an object that is no category, is never the answer.
    EXPECT_EQ(facade->fetchCategoryWithBadGID("cat-theirs", me), nullptr);
    // The GID exists and belongs to this user, but to an account, so the kind of object has to be
    // checked too.
    EXPECT_EQ(facade->fetchCategoryWithBadGID(myAccount->GID(), me), nullptr);
    // The exact match and the two refusals above must not ask for anything to be sent again.
    EXPECT_TRUE(facade->objectsGIDsToForceResyncArray().isEmpty());

    // Only with the sync id in front: found, and the record is sent again.
    EXPECT_EQ(facade->fetchCategoryWithBadGID("cat-food", me, "txn-1"), mine);
    // The third argument names the record that carried the incomplete GID. It is marked because
    // "cat-food" was found just after being completed to "12_cat-food".
    EXPECT_TRUE(facade->objectsGIDsToForceResyncArray().contains("txn-1"));
    // A prefix of another id is exchanged for this user's one.
    EXPECT_EQ(facade->fetchCategoryWithBadGID("99_cat-food", me), mine);
    // The user's login in front is exchanged in the same way, which again leads to "12_cat-food".
    EXPECT_EQ(facade->fetchCategoryWithBadGID("me@example.org_cat-food", me), mine);
    EXPECT_EQ(facade->fetchCategoryWithBadGID(QString(), me), nullptr);
    EXPECT_EQ(facade->fetchCategoryWithBadGID("nothing-like-it", me), nullptr);
}

TEST_F(RepairsTest, UsersSharingALoginAreGrouped)
{
    // One user can't share a login, and the answer is then no value rather than an empty map.
    EXPECT_FALSE(facade->duplicatedUsers().has_value());
    auto second = facade->createUser();
    auto third = facade->createUser();
    third->setSyncLogin("a@example.org");
    auto groups = facade->duplicatedUsers();
    ASSERT_TRUE(groups.has_value());
    ASSERT_EQ(groups->size(), 1);
    // The start-up user and the second one have no login, which counts as sharing one, so they
    // form a group under the null string. The third user is alone with a login and gets no group,
    // which is why the map has one entry.
    EXPECT_EQ(groups->value(QString()).size(), 2u);
    auto fourth = facade->createUser();
    fourth->setSyncLogin("a@example.org");
    // The fourth user joins the third, so a second group appears beside the one without a login.
    EXPECT_EQ(facade->duplicatedUsers()->size(), 2);
}
