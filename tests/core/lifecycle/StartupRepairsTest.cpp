// Start-up: the one-time repairs run once each, and again after their save
// failed; the stale "new" marks fade once the loop runs.
#include "LifecycleFixture.h"

#include "core/investments/InvestmentsService.h"

#include "core/model/LinkedEntities.h"
#include "core/model/SyncCommand.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionKinds.h"
#include "platform/store/FetchRequest.h"

using namespace lifecycle_test;

namespace {

// flags() reports in this order, and the price-date key must stay last: the first test's literal
// list expects false in that place until the clock has moved. A new key here also changes that
// list and the save counts of 6 and 7.
const std::vector<const char*> kFlags = {"BAD_ST_HANDLED",
                                         "EMPTY_IMAGES_HANDLED",
                                         "UNSYNCED_TRANSFER_DEPOSITS_HANDLED",
                                         "TL1_DELETED_CATEGORIES_HANDLED",
                                         "TRANSFERS_EXCHANGE_RATES_HANDLED",
                                         "RESYNCED_ONLINE_BANK_ACCOUNTS_HANDLED",
                                         "INVESTMENT_BAD_UTC_HISTORICAL_DATES_HANDLED"};

class StartupRepairsTest : public LifecycleFixture {
protected:
    // The hook is set through a static call and its lambda holds this fixture's address, so it is
    // cleared before the fixture is destroyed.
    void TearDown() override
    {
        TalloraManager::setRepairSaveForTesting(nullptr);
        LifecycleFixture::TearDown();
    }
    static std::vector<bool> flags()
    {
        std::vector<bool> out;
        for (const char* key : kFlags)
            out.push_back(UserDefaults::standardUserDefaults()->boolForKey(QString::fromLatin1(key)));
        return out;
    }
    // Restarts the shared facade, counting (and answering) the repairs' saves.
    void restart(bool saveSucceeds)
    {
        stop();
        // The count is per start, whereas investments->priceDateRepairs keeps adding up across
        // restarts.
        repairSaves = 0;
        // The hook has to be in place before start(), because six of the seven repairs save while
        // the facade is starting.
        TalloraManager::setRepairSaveForTesting([this, saveSucceeds] {
            // Counted before the answer is worked out, so refused saves show up too. With
            // saveSucceeds false the && skips saveData(), and the hook writes nothing to the
            // store.
            ++repairSaves;
            // The facade under construction answers through the narrow interface.
            return saveSucceeds && FacadeServices::shared()->saveData();
        });
        start();
    }
    int repairSaves = 0;
};

} // namespace

TEST_F(StartupRepairsTest, EachFlaggedRepairRunsOnceAtStartUpAndAgainAfterAFailedSave)
{
    // The first start ran them on the empty store; the price-date one waits a second.
    EXPECT_EQ(flags(), std::vector<bool>({true, true, true, true, true, true, false}));
    clock->advance(1.0);
    EXPECT_EQ(flags(), std::vector<bool>(kFlags.size(), true));
    EXPECT_EQ(investments->priceDateRepairs, 1);

    // Old data, on a device where the repairs never ran.
    auto from = cash(QStringLiteral("From"));
    auto to = cash(QStringLiteral("To"));
    auto out = context().insertNewObject<TransferWithdrawTransaction>();
    auto in = context().insertNewObject<TransferDepositTransaction>();
    out->setAccount(from);
    in->setAccount(to);
    // 50 leaves and 40 arrives while both rates say 1. The repaired rate is 40 / 50 = 0.8, and
    // both legs are expected to carry it.
    out->setAmount(-50);
    in->setAmount(40);
    out->setCurrencyExchangeRate(1);
    in->setCurrencyExchangeRate(1);
    out->setRecipientTransaction(in);
    // Nothing is set on this image and no object refers to it, so the restart is expected to
    // remove it.
    auto orphanImage = context().insertNewObject<Image>();
    ASSERT_TRUE(facade->saveData());
    // The flags were set by the start above. Without removing them the restart would skip every
    // repair and leave the old data as it is.
    for (const char* key : kFlags)
        UserDefaults::standardUserDefaults()->removeObjectForKey(QString::fromLatin1(key));

    // Their saves fail: each ran, none is marked done.
    restart(false);
    // Six, not seven: the price-date repair is still waiting for the clock.
    EXPECT_EQ(repairSaves, 6);
    EXPECT_EQ(flags(), std::vector<bool>(kFlags.size(), false));
    auto legs = context().fetch<TransferWithdrawTransaction>(FetchRequest(TransferWithdrawTransaction::entityName()));
    ASSERT_EQ(legs.size(), 1u);
    // The refused save does not undo the repair in the context. The new rate is readable here
    // although the flag was withheld.
    EXPECT_DOUBLE_EQ(legs[0]->currencyExchangeRate(), 0.8);
    EXPECT_DOUBLE_EQ(legs[0]->recipientTransaction()->currencyExchangeRate(), 0.8);
    EXPECT_TRUE(context().fetch<Image>(FetchRequest(QStringLiteral("Image"))).empty());
    clock->advance(1.0);
    // The delayed repair saves through the same hook, which makes 6 + 1 = 7 for this start.
    EXPECT_EQ(repairSaves, 7);
    EXPECT_EQ(investments->priceDateRepairs, 2);
    EXPECT_EQ(flags(), std::vector<bool>(kFlags.size(), false));
    // The repairs' events reached no screen.
    EXPECT_TRUE(events.empty());

    // The next start runs every one of them again, and this time they stick.
    restart(true);
    EXPECT_EQ(repairSaves, 6);
    clock->advance(1.0);
    EXPECT_EQ(repairSaves, 7);
    // One run from the first start, one from the start with failing saves and one from this start.
    EXPECT_EQ(investments->priceDateRepairs, 3);
    EXPECT_EQ(flags(), std::vector<bool>(kFlags.size(), true));

    // After that, none runs again.
    restart(true);
    clock->advance(1.0);
    // A repair whose flag is set does not even ask for a save, so the count stays at the zero set
    // by restart().
    EXPECT_EQ(repairSaves, 0);
    EXPECT_EQ(investments->priceDateRepairs, 3);
    EXPECT_EQ(flags(), std::vector<bool>(kFlags.size(), true));
}

TEST_F(StartupRepairsTest, WithoutAStandInTheFacadesOwnInvestmentsPartRunsThePriceDateRepair)
{
    // The fixture's start has already marked repairs as done, so the flags are cleared to let them
    // run again.
    for (const char* key : kFlags)
        UserDefaults::standardUserDefaults()->removeObjectForKey(QString::fromLatin1(key));
    stop();
    // Replaced while the facade is stopped. Finding no investments part on start, the facade
    // supplies its own InvestmentsService.
    FacadeSubsystems::setInvestments(nullptr);
    start();
    EXPECT_TRUE(std::dynamic_pointer_cast<InvestmentsService>(FacadeSubsystems::investments()));
    // Two seconds take the clock past the one-second delay of this repair.
    clock->advance(2.0);
    EXPECT_TRUE(UserDefaults::standardUserDefaults()->boolForKey(QStringLiteral("INVESTMENT_BAD_UTC_HISTORICAL_DATES_HANDLED")));
    EXPECT_EQ(investments->priceDateRepairs, 0);
}

TEST_F(StartupRepairsTest, StaleNewMarksFadeShortlyAfterStartUp)
{
    auto account = cash(QStringLiteral("Viewed"));
    const Date viewed = Date::now();
    account->setLastViewedByUserDate(viewed);
    auto stale = context().insertNewObject<DepositTransaction>();
    auto fresh = context().insertNewObject<DepositTransaction>();
    // One second before the view counts as stale, while a mark set at exactly the time of the view
    // is kept. The two objects pin down both sides of that comparison.
    stale->setMarkedAsNewSinceDate(Date(viewed.timeIntervalSince1970() - 1));
    fresh->setMarkedAsNewSinceDate(viewed);
    account->addTransactionsHistoryObject(stale);
    account->addTransactionsHistoryObject(fresh);
    ASSERT_TRUE(facade->saveData());
    // The GID is kept as text because the transaction is looked up again after the restart.
    const QString staleGID = stale->GID();

    stop();
    start();
    auto reloaded = std::dynamic_pointer_cast<Transaction>(facade->getObjectWithGID(staleGID));
    ASSERT_TRUE(reloaded);
    // Starting alone does not clear the mark. That work is left to the clock, and 0.2 seconds are
    // enough for it.
    EXPECT_TRUE(reloaded->markedAsNewSinceDate().has_value());
    clock->advance(0.2);
    EXPECT_FALSE(reloaded->markedAsNewSinceDate().has_value());
    EXPECT_EQ(eventNamesFor(reloaded), (std::vector<QString>{"Transaction changed"}));
    EXPECT_EQ(countOf(QStringLiteral("Transaction changed")), 1); // the mark set at the view stays
    // The fade has saved its own change.
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(StartupRepairsTest, OnlineBankLinksOfSyncingUsersAreQueuedForUploadOnce)
{
    // The start in the fixture has already set this flag, and with it set the call below would
    // queue nothing.
    UserDefaults::standardUserDefaults()->removeObjectForKey(QStringLiteral("RESYNCED_ONLINE_BANK_ACCOUNTS_HANDLED"));
    auto syncing = facade->createUser();
    syncing->setSyncLogin(QStringLiteral("someone@example.org"));
    auto migrated = facade->createUser();
    migrated->setSyncLogin(QStringLiteral("other@example.org"));
    // This user has a sync login too, so the migration state is what keeps the link out of the
    // queue.
    migrated->setSyncMigrationState(1);
    // A null owner gives a link without an account, which the repair has to pass over without
    // failing.
    auto linkTo = [&](const std::shared_ptr<User>& owner) {
        auto link = context().insertNewObject<OnlineBankAccount>();
        if (owner)
            link->setAccount(facade->createCashAccountForUser(owner, QStringLiteral("Bank"), QString(), 0.0, QStringLiteral("USD"), 0, -1,
                                                              false, false, {}, true, QString(), {}, std::nullopt, false));
        return link;
    };
    // Four links are made, and just this one belongs to a user with a sync login and no migration
    // state set.
    auto queued = linkTo(syncing);
    linkTo(user);
    linkTo(migrated);
    linkTo(nullptr);
    facade->handleBadOnlineBankAccountsIdSyncOnce();
    const auto commands = syncing->syncCommands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0]->objectGID(), queued->GID());
    EXPECT_EQ(commands[0]->objectType(), 16);
    EXPECT_EQ(commands[0]->commandId(), 1);
    EXPECT_TRUE(user->syncCommands().empty());
    EXPECT_TRUE(migrated->syncCommands().empty());
    EXPECT_TRUE(UserDefaults::standardUserDefaults()->boolForKey(QStringLiteral("RESYNCED_ONLINE_BANK_ACCOUNTS_HANDLED")));
    // The flag set by the first call stops the second, so the link is not queued twice.
    facade->handleBadOnlineBankAccountsIdSyncOnce();
    EXPECT_EQ(syncing->syncCommands().size(), 1u);
}
