// The facade's small services: password strength, the internet check, the
// main-thread calls, the reminders, the support text and the GID index.
#include "core/foundation/FSHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/DataAccessor.h"
#include "core/model/Payee.h"
#include "core/model/Tag.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "platform/foundation/DateExtensions.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"

#include "support/TestSupport.h"

#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Runs the facade on a ManualClock and in folders of its own. The helpers put accounts and
// transactions straight into the managed object context, without going through the facade.
class FacadeUtilitiesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FSHelper::setApplicationDataDirectory(testsupport::freshFolder("utilities-data"));
        UserDefaults::setStorageDirectory(testsupport::freshFolder("utilities-defaults"));
        clock = std::make_shared<ManualClock>();
        // Has to come before sharedManager(), which creates the facade; timeouts then pass only
        // when a test advances the clock.
        TalloraManager::setClockForSharedManager(clock);
        facade = TalloraManager::sharedManager();
    }
    void TearDown() override
    {
        // The probe is static and may hold references to a finished test's local variables, so it
        // must not outlive the test.
        TalloraManager::setInternetProbe(nullptr);
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        FacadeSubsystems::reset();
        FSHelper::setApplicationDataDirectory(QString());
        UserDefaults::setStorageDirectory(QString());
    }
    // A reference into the facade's data accessor, valid only as long as the facade exists.
    ManagedObjectContext& ctx() { return *facade->dataAccessor()->managedObjectContext(); }
    // The account is inserted but not saved; a test that needs stored rows calls saveData()
    // itself.
    std::shared_ptr<TLAccount> account(const std::shared_ptr<User>& user, const QString& name)
    {
        auto a = ctx().insertNewObject<TLAccount>();
        a->setName(name);
        a->setUser(user);
        return a;
    }
    // Sets no user: a transaction belongs to a user only through its account, and the questions
    // about a user's transactions have to follow that path.
    std::shared_ptr<Transaction> transaction(const std::shared_ptr<TLAccount>& a, const Date& date)
    {
        auto t = ctx().insertNewObject<WithdrawTransaction>();
        t->setDate(date);
        t->setAccount(a);
        return t;
    }

    std::shared_ptr<ManualClock> clock;
    TalloraManager* facade = nullptr;
};

} // namespace

TEST_F(FacadeUtilitiesTest, PasswordStrengthScoresAndLabels)
{
    // The expected scores fix both the points and the borders between labels: 20 is still weak, 34
    // medium and 50 strong. For "a,b" the sum is written out: 3 + 1 gives 4, as for "abc", and the
    // comma adds 5 + 2, which makes 11. An empty password still scores 3.
    struct Case {
        const char* password;
        int score;
        const char* label;
    };
    const std::vector<Case> cases{
        {"abc", 4, "LBL_PASSWORD_STRENGTH_WEAK"},
        {"Abcdefgh", 20, "LBL_PASSWORD_STRENGTH_WEAK"},
        {"abcde", 7, "LBL_PASSWORD_STRENGTH_WEAK"},
        {"Abcdef12!", 34, "LBL_PASSWORD_STRENGTH_MEDIUM"},
        {"Abcdefghij123!!x", 50, "LBL_PASSWORD_STRENGTH_STRONG"},
        {"a,b", 3 + 1 + 5 + 2, "LBL_PASSWORD_STRENGTH_WEAK"}, // the comma counts as a symbol
        {"", 3, "LBL_PASSWORD_STRENGTH_WEAK"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TalloraManager::passwordStrengthScore(c.password), c.score) << c.password;
        EXPECT_EQ(TalloraManager::checkPasswordStrength(c.password), LSTR(c.label)) << c.password;
    }
    // The eighth character brings 6 points, while two more letters, from "abc" to "abcde", bring
    // only 3: length pays in steps.
    EXPECT_EQ(TalloraManager::passwordStrengthScore("abcdefgh") - TalloraManager::passwordStrengthScore("abcdefg"), 6);
    // The sixteenth character is another such step, again worth 6.
    EXPECT_EQ(TalloraManager::passwordStrengthScore("abcdefghijklmnop") - TalloraManager::passwordStrengthScore("abcdefghijklmno"), 6);
}

TEST_F(FacadeUtilitiesTest, InternetCheckAnswersLaterWithoutBlockingTheCaller)
{
    // Set by the test and read by the probe on another thread, hence atomic. It keeps the probe
    // busy until the test lets it go.
    std::atomic<bool> release{false};
    TalloraManager::setInternetProbe([&] {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return true;
    });
    std::vector<bool> answers;
    // The probe works on another thread, but the answer has to come back on the main one, so
    // callers can touch their state without locks.
    facade->isInternetAvailableWithMaxTimeout([&](bool up) {
        EXPECT_TRUE(platform::isMainThread());
        answers.push_back(up);
    });
    EXPECT_TRUE(answers.empty()); // the call returned while the probe still works
    release = true;
    ASSERT_TRUE(testsupport::spinUntil([&] { return !answers.empty(); }));
    EXPECT_EQ(answers, std::vector<bool>{true});
    // The result of the finished check is kept and can be asked for without starting a new one.
    EXPECT_TRUE(facade->checkInternetNowIsAvailable());
    EXPECT_TRUE(facade->instantExitFromInternetCheck());
    clock->advance(TalloraManager::internetCheckTimeout());
    EXPECT_EQ(answers.size(), 1u); // the timeout of an answered check does nothing
}

TEST_F(FacadeUtilitiesTest, InternetCheckGivesUpAfterTheBoundAndIgnoresALateAnswer)
{
    std::atomic<bool> release{false};
    // Tells the test when the late probe has finished; until then the probe uses local variables
    // of this test, which must stay alive.
    std::atomic<bool> probeDone{false};
    TalloraManager::setInternetProbe([&] {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        probeDone = true;
        return true;
    });
    std::vector<bool> answers;
    facade->isInternetAvailableWithMaxTimeout([&](bool up) { answers.push_back(up); });
    // Stops 0.1 s short of the bound: still no answer. The next advance reaches it and brings the
    // false.
    clock->advance(TalloraManager::internetCheckTimeout() - 0.1);
    EXPECT_TRUE(answers.empty());
    clock->advance(0.1);
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_FALSE(facade->instantExitFromInternetCheck());
    // Only now may the probe finish, after the check has already answered false.
    release = true;
    ASSERT_TRUE(testsupport::spinUntil([&] { return probeDone.load(); }));
    // The condition never holds, so this just turns the loop for 50 ms and gives a late answer the
    // chance to arrive.
    testsupport::spinUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(answers.size(), 1u);
    // The late true must not replace the kept false either.
    EXPECT_FALSE(facade->checkInternetNowIsAvailable());
}

TEST_F(FacadeUtilitiesTest, SyncThreadCallsRunOnTheMainThreadAndSkipWhenCancelled)
{
    // Filled from two threads without a lock. That works because the worker stands still while its
    // call runs on the main thread.
    std::vector<std::string> calls;
    QThread* worker = QThread::create([&] {
        facade->syncCallMainThread([&] {
            EXPECT_TRUE(platform::isMainThread());
            calls.push_back("plain");
        });
        calls.push_back("after plain"); // the call waited for the main thread
        // Marks the worker as cancelled. From here on a plain call is skipped, while one with true
        // as its last argument still runs.
        QThread::currentThread()->requestInterruption();
        facade->syncCallMainThread([&] { calls.push_back("skipped"); });
        facade->syncCallMainThread([&] { calls.push_back("forced"); }, true);
    });
    std::atomic<bool> finished{false};
    // No receiver object is given, so the handler runs on the worker's side, which is why the flag
    // is atomic.
    QObject::connect(worker, &QThread::finished, [&] { finished = true; });
    worker->start();
    // The loop has to turn here: a plain wait() would block the main thread that the worker's
    // calls are waiting for, and neither would go on.
    ASSERT_TRUE(testsupport::spinUntil([&] { return finished.load(); }));
    // finished is emitted shortly before the thread has really ended, and a QThread must not be
    // deleted while it still runs.
    worker->wait();
    delete worker;
    EXPECT_EQ(calls, (std::vector<std::string>{"plain", "after plain", "forced"}));
}

TEST_F(FacadeUtilitiesTest, ManyPlatformsReminderCountersAndDates)
{
    auto defaults = UserDefaults::standardUserDefaults();
    // Asking is enough to store the default: the answer is false and the key exists afterwards.
    // The limit of 50 below behaves the same way.
    EXPECT_FALSE(facade->isDismissButtonWasPressedInTalloraIsAvailableOnManyPlatformsAlert());
    EXPECT_TRUE(defaults->hasKey("dismissButtonWasPressedInTalloraIsAvailableOnManyPlatformsAlert"));
    facade->setDismissButtonWasPressedInTalloraIsAvailableOnManyPlatformsAlert(true);
    EXPECT_TRUE(facade->isDismissButtonWasPressedInTalloraIsAvailableOnManyPlatformsAlert());
    EXPECT_EQ(facade->transactionsCountLimitValueForShowingTalloraIsAvailableOnManyPlatformsAlert(), 50);
    EXPECT_EQ(defaults->integerForKey("transactionsCountLimitValueForShowingTalloraIsAvailableOnManyPlatformsAlert"), 50);

    auto user = facade->getUser();
    auto cash = account(user, "Cash");
    for (int i = 0; i < 40; ++i)
        transaction(cash, TalloraManager::dateWithDaysCountAgo(1));
    EXPECT_EQ(facade->transactionsCountOfCurrentUser(), 40);
    EXPECT_FALSE(facade->atLeastOneOfTransactionsOfCurrentUserIs_14_DaysOld());
    // With 40 transactions the limit simply grows by the 10 given, from 50 to 60.
    facade->increaseTransactionsCountLimitValueForShowingTalloraIsAvailableOnManyPlatformsAlertByNextCountOfTransactions(10);
    EXPECT_EQ(facade->transactionsCountLimitValueForShowingTalloraIsAvailableOnManyPlatformsAlert(), 60);

    // Puts the limit back to 50, so that the 60 transactions made by the end of the next loop lie
    // above it.
    defaults->setInteger(50, "transactionsCountLimitValueForShowingTalloraIsAvailableOnManyPlatformsAlert");
    for (int i = 0; i < 20; ++i)
        transaction(cash, TalloraManager::dateWithDaysCountAgo(13));
    // Rows dated 13 days ago are enough, because today counts as the first of the 14 days.
    EXPECT_TRUE(facade->atLeastOneOfTransactionsOfCurrentUserIs_14_DaysOld());
    EXPECT_TRUE(facade->currentUserHasAtLeast50TransactionsAndAtLeastOneOfThemIs14DaysOldAndUserIsNotLoggedWithSyncAccount());
    // With 60 transactions the new limit is 71, not 50 + 10: it has to lie beyond the present
    // count plus the 10 given.
    facade->increaseTransactionsCountLimitValueForShowingTalloraIsAvailableOnManyPlatformsAlertByNextCountOfTransactions(10);
    EXPECT_EQ(facade->transactionsCountLimitValueForShowingTalloraIsAvailableOnManyPlatformsAlert(), 71);
    // Only the limit has changed since the same question was answered with true: 60 transactions
    // no longer reach 71.
    EXPECT_FALSE(facade->currentUserHasAtLeast50TransactionsAndAtLeastOneOfThemIs14DaysOldAndUserIsNotLoggedWithSyncAccount());

    const Date today = dateToday(Date::now());
    EXPECT_EQ(TalloraManager::dateWithDaysCountAgo(0), today);
    // Dates are compared as whole days, so the time at which the test runs doesn't matter.
    EXPECT_EQ(TalloraManager::dateWithDaysCountAgo(13), dateToday(dateByAddingDays(today, -13)));
}

// The count and "is there one" questions ask the store: a saved book's
// transactions are not loaded as objects to answer them, and the answers
// take the unsaved rows too.
TEST_F(FacadeUtilitiesTest, CountQuestionsLoadNoTransactions)
{
    auto user = facade->getUser();
    auto cash = account(user, "Cash"), bank = account(user, "Bank");
    for (int i = 0; i < 60; ++i)
        transaction(i % 2 ? cash : bank, TalloraManager::dateWithDaysCountAgo(20));
    // The two halves of a transfer, one row in each account. Both are stored, but together they
    // raise the count by only one.
    auto out = ctx().insertNewObject<TransferWithdrawTransaction>();
    out->setAccount(cash);
    auto in = ctx().insertNewObject<TransferDepositTransaction>();
    in->setAccount(bank);
    ASSERT_TRUE(facade->saveData());
    // Lets go of the loaded state after saving, so that the count taken next is a fair base for
    // seeing what the questions load.
    ctx().refreshAllObjects();
    const size_t loaded = ctx().registeredObjectCount();

    // 60 withdrawals and one transfer make 61, although the store holds 62 transaction rows.
    EXPECT_EQ(facade->transactionsCountOfCurrentUser(), 61);
    EXPECT_TRUE(facade->atLeastOneOfTransactionsOfCurrentUserIs_14_DaysOld());
    // The user, its settings and accounts, and the one row an "is there one"
    // question reads: nowhere near the 62 saved transactions.
    EXPECT_LT(ctx().registeredObjectCount(), loaded + 12);

    transaction(cash, TalloraManager::dateWithDaysCountAgo(1));
    // The row just added isn't saved, yet it is counted at once.
    EXPECT_EQ(facade->transactionsCountOfCurrentUser(), 62);
    auto other = ctx().insertNewObject<User>();
    transaction(account(other, "Theirs"), TalloraManager::dateWithDaysCountAgo(20));
    // The other user's transaction leaves the count alone, although it lies in the same context.
    EXPECT_EQ(facade->transactionsCountOfCurrentUser(), 62);
}

// The ratings reminder wants more than 50 transactions and one account with
// a row of the last two days, a row a month old and a row made a month ago.
TEST_F(FacadeUtilitiesTest, RatingsReminderAsksForRecentAndMonthOldRows)
{
    // Each case after the first breaks one condition and keeps the others, so a wrong answer
    // points to that condition. The name is also the account's name and is printed on failure.
    struct Case {
        const char* name;
        int recentDaysAgo;
        int oldDaysAgo;
        int madeDaysAgo;
        int rows;
        bool expected;
    } cases[] = {
        {"every condition", 1, 40, 40, 55, true},
        {"fifty rows only", 1, 40, 40, 50, false},
        {"no row of the last two days", 3, 40, 40, 55, false},
        {"no row a month old", 1, 20, 40, 55, false},
        {"every row made lately", 1, 40, 5, 55, false},
    };
    // Answers true in each case, so that only the transactions decide the result.
    TalloraManager::setLocalNetworkProbe([] { return true; });
    for (const Case& c : cases) {
        auto a = account(facade->getUser(), c.name);
        for (int i = 0; i < c.rows; ++i) {
            // Only the first row gets the recent date. With 55 rows that makes 1 recent and 54 old
            // ones, so a single recent row has to be enough.
            auto t = transaction(a, TalloraManager::dateWithDaysCountAgo(i == 0 ? c.recentDaysAgo : c.oldDaysAgo));
            // The date of a transaction and the day its row was made are separate conditions, so
            // the creation date is set on its own.
            t->setObjectCreationDate(TalloraManager::dateWithDaysCountAgo(c.madeDaysAgo));
        }
        // The helpers bypass the facade, so the event that goes with new transactions is posted by
        // hand before the question is asked.
        facade->postNotificationName(tallora_events::TransactionCreated, a);
        EXPECT_EQ(facade->canDisplayRatingsReminder(), c.expected) << c.name;
        // Takes the account away again, so the next case is judged by its own rows.
        ctx().deleteObject(a);
    }
    // TearDown() resets only the internet probe, so this static one is put back here.
    TalloraManager::setLocalNetworkProbe(nullptr);
}

TEST_F(FacadeUtilitiesTest, SupportTextNamesALocalUser)
{
    const QString text = facade->systemInformationString();
    EXPECT_TRUE(text.startsWith("\n\n\n---\n"));
    // The line breaks on both sides make sure the whole line matches; the lines for system and
    // language are checked only by their beginning, as they differ between machines.
    EXPECT_TRUE(text.contains("\nZEPHlink: Local\n"));
    EXPECT_TRUE(text.contains("\nOS: Mac OS "));
    EXPECT_TRUE(text.contains("\nIP: (null)\n")); // no address service configured in tests
    EXPECT_TRUE(text.contains("\nLanguage: "));
}

TEST_F(FacadeUtilitiesTest, GIDIndexListsOnlyTheUsersObjects)
{
    auto me = facade->getUser();
    auto other = facade->createUser();
    auto mine = account(me, "Mine");
    auto theirs = account(other, "Theirs");
    // Carries no user of its own: the index has to find its owner through the account, while the
    // tag and the payee name theirs directly.
    auto myTransaction = transaction(mine, Date::now());
    auto theirTransaction = transaction(theirs, Date::now());
    auto tag = ctx().insertNewObject<Tag>();
    tag->setName("Trip");
    tag->setUser(me);
    auto payee = ctx().insertNewObject<Payee>();
    payee->setName("Shop");
    payee->setUser(other);

    const QStringList gids = facade->allGIDsForUser(me);
    for (const auto& o : std::vector<std::shared_ptr<SyncObject>>{mine, myTransaction, tag})
        EXPECT_TRUE(gids.contains(o->GID())) << o->GID().toStdString();
    for (const auto& o : std::vector<std::shared_ptr<SyncObject>>{theirs, theirTransaction, payee})
        EXPECT_FALSE(gids.contains(o->GID())) << o->GID().toStdString();
    // A set drops repeats, so equal sizes mean that no GID is listed twice.
    EXPECT_EQ(gids.size(), QSet<QString>(gids.begin(), gids.end()).size());

    // Unlike the list, the lookup isn't bound to one user: it finds the other user's transaction
    // as well.
    EXPECT_EQ(facade->getObjectWithGID(theirTransaction->GID()), theirTransaction);
    EXPECT_EQ(facade->getObjectWithGID(tag->GID()), tag);
    // An unknown GID gives a null result, not an error, so callers have to check for it.
    EXPECT_EQ(facade->getObjectWithGID("no-such-gid"), nullptr);
    EXPECT_EQ(facade->getObjectWithGID(QString()), nullptr);

    facade->logAllData(); // writes to the local log only; must not fail on any object
}
