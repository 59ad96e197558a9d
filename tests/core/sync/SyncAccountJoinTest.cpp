// Logging in with this computer's book: YES/YES moves every object into the
// account and records one create per moved object in an order the service
// and other devices can apply; NO/NO and NO/YES leave or empty the local
// user; a cancelled first sync after YES/YES gives the book back.
#include "RoundTripBook.h"
#include "SyncTestDevices.h"
#include "support/SyncServerSuite.h"
#include "support/FacadeFixture.h"
#include "support/TestSupport.h"
#include "support/OperationFieldsBuilder.h"
#include "core/model/AppSettings.h"
#include "core/model/Category.h"
#include "core/model/LinkedEntities.h"
#include "core/model/SyncCommand.h"
#include "core/model/User.h"
#include "core/sync/engine/SyncAccountJoin.h"
#include "core/sync/engine/SyncCommitQueue.h"
#include "core/sync/engine/SyncEngine.h"

#include <gtest/gtest.h>

namespace {

class SyncAccountJoinTest : public testsupport::SyncServerSuite {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(s_server->isRunning());
        pointClientAtServer();
        s_server->call({{"cmd", "set"}, {"app_version", 265}});
        login = addFreshAccount(QStringLiteral("join"));
        FacadeSubsystems::setSync(std::make_shared<SyncEngine>(std::make_shared<synctest::InstantClock>()));
        facade = testsupport::startSharedFacade(QStringLiteral("sync-join"));
        local = facade->getUser();
        sync_join::setObjectsPerSlice(7);  // many turns of the main loop, as a large book takes
    }
    void TearDown() override
    {
        sync_join::setObjectsPerSlice(400);
        testsupport::stopSharedFacade();
    }

    // Runs the join and waits for its answer; counts the main-loop turns it took.
    OptionalError join(bool syncLocal, bool deleteLocal)
    {
        bool answered = false;
        OptionalError result;
        sync_join::logInToSyncAccountEmail(*facade, login.toUpper(), QStringLiteral("secret1"), syncLocal, deleteLocal, [&](OptionalError e) {
            answered = true;
            result = e;
        });
        EXPECT_TRUE(testsupport::spinUntil([&] { return answered; }, std::chrono::seconds(30)));
        return result;
    }

    static QStringList gidsOf(const std::vector<std::shared_ptr<ManagedObject>>& objects)
    {
        QStringList out;
        for (const auto& o : objects)
            if (auto s = std::dynamic_pointer_cast<SyncObject>(o))
                out << s->GID();
        return out;
    }

    QString login;
    TalloraManager* facade = nullptr;
    std::shared_ptr<User> local;
};

TEST_F(SyncAccountJoinTest, YesYesMovesTheWholeBookAndRecordsEachObjectOnceInApplyOrder)
{
    roundtrip::makeBook(facade, local);
    ASSERT_FALSE(HasFatalFailure());
    const auto accountsBefore = gidsOf(facade_model::toMany(local, "accounts"));
    const size_t payees = local->payees().size(), categories = local->categoriesFlatArray().size();
    QStringList oldCategoryGIDs;
    for (const auto& c : local->categoriesFlatArray())
        oldCategoryGIDs << c->GID();

    ASSERT_FALSE(join(true, true));
    auto synced = facade->getUser();
    ASSERT_NE(synced, local);
    EXPECT_TRUE(synced->syncEnabled());
    EXPECT_EQ(synced->syncLogin(), login);
    EXPECT_TRUE(synced->syncOperationsEnabled());
    // Everything moved; the local user keeps a fresh default tree only.
    EXPECT_EQ(gidsOf(facade_model::toMany(synced, "accounts")), accountsBefore);
    EXPECT_EQ(synced->payees().size(), payees);
    EXPECT_TRUE(local->accounts().empty());
    EXPECT_TRUE(local->payees().empty());
    EXPECT_FALSE(local->categoriesFlatArray().empty());
    ASSERT_EQ(synced->categoriesFlatArray().size(), categories);
    const QString prefix = sync_join::categoryPrefix(login, synced->syncUserId());
    for (const auto& c : synced->categoriesFlatArray())
        EXPECT_TRUE(c->GID().startsWith(prefix) && oldCategoryGIDs.contains(c->GID().mid(prefix.size()))) << c->GID().toStdString();
    EXPECT_EQ(synced->appSettings()->GID(), sync_join::settingsGID(synced->syncUserId()));
    // Bank logins go up sealed under the account's key, which the other devices hold.
    int bankLogins = 0;
    for (const auto& bank : facade_model::toMany(synced, "onlineBanks"))
        for (const auto& u : facade_model::toMany<OnlineBankUser>(bank, "onlineBankUsers")) {
            ++bankLogins;
            EXPECT_TRUE(u->loginHash().startsWith(QStringLiteral("tlsec2:"))) << u->loginHash().toStdString();
            EXPECT_EQ(u->providerLoginHash(), QStringLiteral("hash-1"));
        }
    EXPECT_EQ(bankLogins, 1);

    // One create per object, payees first, categories before accounts before
    // transactions, refunds after every other transaction.
    const auto queue = SyncCommitQueue::orderedQueue(synced);
    QStringList gids;
    std::vector<int> types;
    for (const auto& c : queue) {
        if (c->commandId() != 0)
            continue;
        gids << c->objectGID();
        types.push_back(int(c->objectType()));
    }
    EXPECT_EQ(gids.removeDuplicates(), 0);
    using T = SyncObjectType;
    auto firstOf = [&](T type) { return int(std::find(types.begin(), types.end(), syncTypeCode(type)) - types.begin()); };
    auto lastOf = [&](T type) { return int(types.rend() - std::find(types.rbegin(), types.rend(), syncTypeCode(type))) - 1; };
    EXPECT_LT(lastOf(T::Payee), firstOf(T::Category));
    EXPECT_LT(lastOf(T::Category), firstOf(T::Account));
    EXPECT_LT(lastOf(T::Account), firstOf(T::Transaction));
    for (const QString& gid : accountsBefore)
        EXPECT_TRUE(gids.contains(gid)) << gid.toStdString();
    // (Budget transfers follow their budgets, after the refunds.)
    int lastPlain = -1, firstRefund = int(queue.size());
    for (int i = 0; i < int(queue.size()) && queue[size_t(i)]->objectType() != syncTypeCode(T::Budget); ++i) {
        auto object = facade->fetchSyncObjectWithGID(queue[size_t(i)]->objectGID());
        if (!object || queue[size_t(i)]->objectType() != syncTypeCode(T::Transaction))
            continue;
        const bool refund = object->entity()->name() == QLatin1String("RefundTransaction");
        if (refund)
            firstRefund = std::min(firstRefund, i);
        else if (queue[size_t(i)]->commandId() == 0)
            lastPlain = std::max(lastPlain, i);
    }
    EXPECT_LT(lastPlain, firstRefund);
    EXPECT_TRUE(sync_join::holdsJoinedBook(login));

    // The first cycle takes the book up.
    synctest::syncUntilQuiet(*SyncEngine::shared(), synced);
    const auto objects = s_server->account(login).value("objects").toObject();
    for (const QString& gid : accountsBefore)
        EXPECT_TRUE(objects.contains(gid)) << gid.toStdString();
}

TEST_F(SyncAccountJoinTest, ACancelledFirstSyncAfterYesYesKeepsTheBookHere)
{
    roundtrip::makeBook(facade, local);
    ASSERT_FALSE(HasFatalFailure());
    const auto accountsBefore = gidsOf(facade_model::toMany(local, "accounts"));
    QStringList oldCategoryGIDs;
    for (const auto& c : local->categoriesFlatArray())
        oldCategoryGIDs << c->GID();
    oldCategoryGIDs.sort();
    ASSERT_FALSE(join(true, true));
    auto synced = facade->getUser();

    facade->syncCancelCurrentSyncAndLogOut();
    auto now = facade->getUser();
    ASSERT_EQ(now, synced);  // the filled user is this computer's book again
    EXPECT_FALSE(now->syncEnabled());
    EXPECT_TRUE(now->syncLogin().isEmpty());
    EXPECT_EQ(gidsOf(facade_model::toMany(now, "accounts")), accountsBefore);
    QStringList categoryGIDs;
    for (const auto& c : now->categoriesFlatArray())
        categoryGIDs << c->GID();
    categoryGIDs.sort();
    EXPECT_EQ(categoryGIDs, oldCategoryGIDs);
    EXPECT_EQ(now->syncCommandsCount(), 0u);
    EXPECT_FALSE(now->syncPassword());
    EXPECT_FALSE(sync_join::holdsJoinedBook(login));
    // The emptied local user the join left is gone: one user remains.
    EXPECT_EQ(facade->getSyncUsers().value_or(std::vector<std::shared_ptr<User>>{}).size(), 0u);
}

TEST_F(SyncAccountJoinTest, NoNoKeepsTheBookLocalAndNoYesEmptiesIt)
{
    struct Case {
        bool deleteLocal;
        bool keepsAccounts;
    };
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(c.deleteLocal);
        facade->logOutFromSyncAccount();
        login = addFreshAccount(QStringLiteral("joinno"));
        local = facade->getUser();
        facade->createPayeeForUser(local, QStringLiteral("Corner shop"));
        ASSERT_TRUE(testsupport::AccountEntry().name(QStringLiteral("Wallet")).currency(QStringLiteral("USD")).createCash(*facade, local));
        const size_t accounts = local->accounts().size();
        ASSERT_GT(accounts, 0u);
        ASSERT_FALSE(join(false, c.deleteLocal));
        auto synced = facade->getUser();
        ASSERT_NE(synced, local);
        EXPECT_EQ(local->accounts().size(), c.keepsAccounts ? accounts : 0u);
        EXPECT_TRUE(synced->accounts().empty());
        EXPECT_FALSE(local->categoriesFlatArray().empty());
        // Nothing of the local book is recorded; a new synced user sends its settings.
        for (const auto& command : SyncCommitQueue::orderedQueue(synced))
            EXPECT_TRUE(command->objectType() == syncTypeCode(SyncObjectType::AppSettings) ||
                        command->objectType() == syncTypeCode(SyncObjectType::ProtectionSettings) ||
                        command->objectType() == syncTypeCode(SyncObjectType::AccountGroup))
                << command->objectType();
        EXPECT_FALSE(sync_join::holdsJoinedBook(login));
    }
}

TEST_F(SyncAccountJoinTest, AFailedLogInMovesNothingAndLaterSavesWork)
{
    facade->createPayeeForUser(local, QStringLiteral("Baker"));
    bool answered = false;
    OptionalError result;
    sync_join::logInToSyncAccountEmail(*facade, login, QStringLiteral("wrong-pass"), true, true, [&](OptionalError e) {
        answered = true;
        result = e;
    });
    ASSERT_TRUE(testsupport::spinUntil([&] { return answered; }, std::chrono::seconds(30)));
    ASSERT_TRUE(result);
    EXPECT_EQ(facade->getUser(), local);
    EXPECT_EQ(local->payees().size(), 1u);
    EXPECT_TRUE(facade->saveData());
}

} // namespace
