// Logging in with this computer's book: YES/YES moves every object into the
// account and records one create per moved object in an order the service
// and other devices can apply; NO/NO and NO/YES leave or empty the local
// user; a cancelled first sync after YES/YES gives the book back. A kill
// during the move leaves the book with the local user.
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
#include "core/model/DataAccessor.h"
#include "core/foundation/FSHelper.h"
#include "core/manager/FacadeClock.h"
#include "platform/store/ManagedObjectContext.h"

#include <QFileInfo>
#include <QTimer>
#include <gtest/gtest.h>

namespace sync_account_join_test {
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

// The move is written turn by turn but committed once: what another reader
// of the file (the state a kill would leave) sees is the whole book with the
// local user until the join's answer, then the whole book in the account.
TEST_F(SyncAccountJoinTest, WhileTheMoveRunsTheFileHoldsTheWholeBookWithTheLocalUser)
{
    roundtrip::makeBook(facade, local);
    ASSERT_FALSE(HasFatalFailure());
    const auto accountsBefore = gidsOf(facade_model::toMany(local, "accounts"));
    const size_t payees = local->payees().size();
    auto* context = facade->dataAccessor()->managedObjectContext();
    struct FileBook {
        int users = 0;
        QStringList accountsOfLocal;
        size_t payeesOfLocal = 0;
        qint64 commands = 0;
    };
    auto readFile = [&] {
        FileBook out;
        auto file = ManagedObjectContext::openReadOnly(DataAccessor::persistentStoreURL(), context->modelPtr());
        if (!file)
            return out;
        // One read transaction: every count comes from the same state of
        // the file, not from before and after a commit that lands between.
        if (!file->persistentStore()->exec("BEGIN"))
            return out;
        for (const auto& u : file->fetch<User>(FetchRequest(User::entityName()))) {
            ++out.users;
            if (!u->syncEnabled()) {
                out.accountsOfLocal = gidsOf(facade_model::toMany(u, "accounts"));
                out.payeesOfLocal = u->payees().size();
            }
        }
        out.commands = file->countForFetchRequest(FetchRequest(SyncCommand::entityName()));
        file->persistentStore()->exec("COMMIT");
        return out;
    };

    bool answered = false;
    std::vector<FileBook> during, committing;
    // A look at the file between the join's turns, and while its closing
    // COMMIT runs on the store's worker.
    QTimer look;
    look.setInterval(0);
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (context->isCommitting())
            committing.push_back(readFile());
        else if (context->isHoldingSave())
            during.push_back(readFile());
    });
    look.start();
    sync_join::logInToSyncAccountEmail(*facade, login, QStringLiteral("secret1"), true, true, [&](OptionalError) { answered = true; });
    ASSERT_TRUE(testsupport::spinUntil([&] { return answered; }, std::chrono::seconds(30)));
    look.stop();
    ASSERT_GE(during.size(), 2u);  // the move took many turns, each written
    for (const FileBook& b : during) {
        EXPECT_EQ(b.users, 2);  // the log-in's user, saved before the move
        EXPECT_EQ(b.accountsOfLocal, accountsBefore);
        EXPECT_EQ(b.payeesOfLocal, payees);
        EXPECT_EQ(b.commands, 0);
    }
    // Meanwhile the commit lands whole or not yet at all.
    for (const FileBook& b : committing) {
        EXPECT_EQ(b.users, 2);
        if (b.commands == 0) {
            EXPECT_EQ(b.accountsOfLocal, accountsBefore);
        } else {
            EXPECT_TRUE(b.accountsOfLocal.isEmpty());
        }
    }
    EXPECT_FALSE(context->isHoldingSave());
    const FileBook after = readFile();
    EXPECT_TRUE(after.accountsOfLocal.isEmpty());
    EXPECT_EQ(after.commands, qint64(facade->getUser()->syncCommandsCount()));
    EXPECT_GT(after.commands, 0);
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

    ASSERT_GT(synced->syncCommandsCount(), 0u);
    facade->syncCancelCurrentSyncAndLogOut();
    // The file holds the book as this computer's own at once (a kill now
    // keeps it); the queue goes in later turns, the backup copy on a worker.
    {
        const auto context = facade->dataAccessor()->managedObjectContext();
        auto file = ManagedObjectContext::openReadOnly(DataAccessor::persistentStoreURL(), context->modelPtr());
        ASSERT_TRUE(file);
        auto users = file->fetch<User>(FetchRequest(User::entityName()));
        ASSERT_EQ(users.size(), 1u);
        EXPECT_FALSE(users[0]->syncEnabled());
        EXPECT_EQ(gidsOf(facade_model::toMany(users[0], "accounts")), accountsBefore);
    }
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
    const QString backup = DataAccessor::persistentStoreURL() + QStringLiteral(".unsync_backup");
    EXPECT_TRUE(testsupport::spinUntil([&] { return now->syncCommandsCount() == 0 && QFileInfo::exists(backup); }, std::chrono::seconds(20)));
    EXPECT_EQ(facade->dataAccessor()->managedObjectContext()->countForFetchRequest(FetchRequest(SyncCommand::entityName())), 0);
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


// A book of plain transactions whose creation dates run out of their entry
// order, with ties: each account's transactions go up by creation date, the
// ties in the order they were entered, refunds after every account's other
// transactions. The same whether the accounts' rows come from the file (read
// a few at a time) or are in memory already.
using testsupport::AccountEntry;
using testsupport::TransactionEntry;

class SyncAccountJoinOrderTest : public SyncAccountJoinTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SyncAccountJoinOrderTest, EachAccountsTransactionsGoUpByCreationDateTiesInEntryOrder)
{
    const bool fromFile = GetParam();
    auto category = facade->createCategoryForUser(local, QStringLiteral("Produce"), QStringLiteral("tl2_category_icon_12"), nullptr, 1);
    QStringList expected, refunds;
    const Date base = bookdump::day(2025, 1, 1);
    for (int a = 0; a < 3; ++a) {
        auto account = AccountEntry().name(QStringLiteral("Account %1").arg(a)).currency("USD").createCash(*facade, local);
        ASSERT_TRUE(account);
        // Entry i is created on day (7 i mod 10): four ties for most days.
        constexpr int kCount = 40;
        std::vector<std::pair<int, QString>> byDay;
        std::shared_ptr<WithdrawTransaction> first;
        for (int i = 0; i < kCount; ++i) {
            auto t = TransactionEntry().account(account).description(QStringLiteral("t%1").arg(i)).amount(1 + i).date(base).split({category}, {double(1 + i)}).createWithdraw(*facade);
            ASSERT_TRUE(t);
            t->setObjectCreationDate(base.dateByAddingTimeInterval(86400.0 * ((7 * i) % 10)));
            byDay.emplace_back((7 * i) % 10, t->GID());
            if (!first)
                first = t;
        }
        auto refund = facade->createRefundTransactionForAccount(account, first, "Back", QString(), QString(), std::nullopt, 0, 1, 0, base,
                                                                {category}, {1}, QString(), {}, QString(), {}, QString());
        ASSERT_TRUE(refund);
        refund->setObjectCreationDate(base);  // earlier than most, still after them
        std::stable_sort(byDay.begin(), byDay.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        for (const auto& [dayIndex, gid] : byDay)
            expected << gid;
        refunds << refund->GID();
    }
    expected << refunds;
    ASSERT_TRUE(facade->saveData());
    if (fromFile) {
        // The same data folder opened again: nothing of the book in memory.
        const QString data = FSHelper::applicationDataDirectory();
        TalloraManager::destroySharedManagerForTesting();
        FacadeSubsystems::reset();
        FacadeSubsystems::setSync(std::make_shared<SyncEngine>(std::make_shared<synctest::InstantClock>()));
        FSHelper::setApplicationDataDirectory(data);
        TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
        facade = TalloraManager::sharedManager();
        local = facade->getUser();
    } else {
        for (const auto& account : facade_model::toMany<TLAccount>(local, "accounts"))
            ASSERT_EQ(account->transactionsHistoryObjects().size(), 41u);
    }

    ASSERT_FALSE(join(true, true));
    QStringList recorded;
    for (const auto& c : SyncCommitQueue::orderedQueue(facade->getUser()))
        if (c->objectType() == syncTypeCode(SyncObjectType::Transaction))
            recorded << c->objectGID();
    EXPECT_EQ(recorded, expected);
}

INSTANTIATE_TEST_SUITE_P(ReadFromFileOrInMemory, SyncAccountJoinOrderTest, ::testing::Bool());

// The join's turns start from a timer: the window's own timers run between
// any two of them (queued calls back to back let timers in only every other
// pass). Each turn records at most the slice's 7 objects, so a zero timer
// sees the queue grow by at most 7 between two of its ticks.
TEST_F(SyncAccountJoinTest, TheWindowsTimersRunBetweenAnyTwoTurns)
{
    auto account = AccountEntry().name(QStringLiteral("Everyday")).currency("USD").createCash(*facade, local);
    ASSERT_TRUE(account);
    for (int i = 0; i < 120; ++i)
        ASSERT_TRUE(TransactionEntry().account(account).description(QStringLiteral("t%1").arg(i)).amount(1).date(bookdump::day(2025, 1, 1)).createWithdraw(*facade));
    ASSERT_TRUE(facade->saveData());
    auto* context = facade->dataAccessor()->managedObjectContext();
    std::vector<qint64> counts;
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (context->isHoldingSave())
            counts.push_back(context->countForFetchRequest(FetchRequest(SyncCommand::entityName())));
    });
    probe.start();
    ASSERT_FALSE(join(true, true));
    probe.stop();
    ASSERT_GE(counts.size(), 120u / 7);
    qint64 largest = 0;
    for (size_t i = 1; i < counts.size(); ++i)
        largest = std::max(largest, counts[i] - counts[i - 1]);
    EXPECT_LE(largest, 7);
    EXPECT_GE(counts.back(), 120);
}

} // namespace

} // namespace sync_account_join_test
