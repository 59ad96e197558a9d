// The periodic information and account passes, the sync gate, the user's
// refresh and what each provider answer leaves on the bank login.
#include "OnlineFixture.h"
#include "support/TestSupport.h"

#include <QFile>
#include <cstdio>
#include <unistd.h>

using namespace tallora_events;

// Drives the online bank facade on a manual clock against the scripted provider and checks which
// requests go out and what each answer leaves on the login. A test queues the answers first, moves
// time with run(), then reads the call log and the login's state. The script is shared, so an
// answer left over would go to a later request of the same kind. Most tests start from
// linkedAndFetched(), which returns a login with one fetched transaction and an empty call log.
class OnlineRefreshTest : public OnlineFixture {
protected:
    // Links the account with the passes held, runs its first fetch and opens the gate.
    std::shared_ptr<OnlineBankUser> linkedAndFetched()
    {
        // The gate stays closed until the first fetch is over, so no timed pass can take an answer
        // scripted for it.
        closeSyncGate();
        scriptPass(70, {}, {scripted::fetched(QStringLiteral("B1"), 70, at(-60))});
        link(checking);
        run();
        openSyncGate();
        s().calls.clear();
        return checking->onlineBankAccount()->onlineUser();
    }
    // Dates left unset stand for a provider that reports none.
    static OnlineBankUserInfoPtr infoWith(const OptionalDate& lastSuccess, const OptionalDate& next = std::nullopt)
    {
        auto i = scripted::userInfo();
        i->lastSuccessRefreshDate = lastSuccess;
        i->nextPossibleRefreshDate = next;
        return i;
    }
};

TEST_F(OnlineRefreshTest, ThePassesKeepTheirIntervalsWaitsAndGate)
{
    std::optional<Error> refused;
    closeSyncGate();
    scriptPass(70, {}, {scripted::fetched(QStringLiteral("B1"), 70, at(-60))});
    link(checking);
    run();
    auto bankUser = checking->onlineBankAccount()->onlineUser();
    // Closed gate: no pass asks anything, and the user's refresh is refused.
    s().calls.clear();
    // Twenty seconds cover the 15 s account interval, so the empty log is due to the gate and not
    // to a pass whose turn had not come.
    run(20);
    EXPECT_TRUE(s().calls.isEmpty());
    facade->refreshOnlineBankAccount(checking, nullptr, [&](const Error& e) { refused = e; });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, 1000);
    EXPECT_EQ(refused->message, QStringLiteral("No sync done after startup."));

    // Open gate from t = 21: the information pass runs every 300 s (at 300
    // and 600), the account pass every 15 s; the login was last refreshed
    // long ago.
    openSyncGate();
    // By then 70000 s have passed, more than the 68400 s the scripted service gives as its refresh
    // timeout, so the account pass has a refresh due.
    bankUser->setLastRefreshDate(at(-70000));
    // Four answers: one at 300, one at 600, and two at 615, before and after the refresh.
    for (int i = 0; i < 4; ++i)
        s().users.push_back(infoWith(std::nullopt));
    run(290);  // t = 311
    EXPECT_EQ(s().calls, QStringList{QStringLiteral("user")});
    EXPECT_TRUE(bankUser->isFetchingUserInfoDone());
    // Nothing is refreshed before the login's first 601 s are over.
    run(280);  // t = 591
    EXPECT_EQ(s().calls, QStringList{QStringLiteral("user")});
    // The answer's own dates must land on the login: last success 600, although the refresh runs
    // at 615, and next 600 + 68400 = 69000.
    s().refreshes.push_back(infoWith(at(600), at(600 + 68400)));
    scriptPass(70, {}, {});
    run(30);  // t = 621: information pass at 600 (the account pass at 600 waits for it), the one at 615 refreshes, then fetches
    EXPECT_EQ(s().calls, (QStringList{QStringLiteral("user"), QStringLiteral("user"), QStringLiteral("user"), QStringLiteral("refresh"),
                                      QStringLiteral("user"), QStringLiteral("accounts"), QStringLiteral("pending"), QStringLiteral("new")}));
    EXPECT_FALSE(bankUser->isRefreshing());
    EXPECT_EQ(bankUser->lastRefreshDate(), at(600));
    EXPECT_EQ(bankUser->nextPossibleRefreshDate(), at(69000));
    EXPECT_FALSE(checking->onlineBankAccount()->wantManualSync());
    EXPECT_GE(count(OnlineBankUserChanged), 2);
}

TEST_F(OnlineRefreshTest, TheUsersRefreshFollowsTheProvidersAnswer)
{
    auto bankUser = linkedAndFetched();
    // run(0) below leaves the clock where it is, so dates reckoned from here hold for every case.
    const Date now = clock->currentDate();
    struct Case {
        const char* what;
        std::function<void()> script;
        std::optional<int> callbackError;
        std::optional<Date> next;
        std::optional<int> recordedError;
        bool asksBank;
    } cases[] = {
        {"refused until a date",
         [&] {
             // The date inside the error becomes the next refresh date, and no error is kept on
             // the login.
             s().users.push_back(infoWith(std::nullopt));
             s().refreshes.push_back(Error(QStringLiteral("SEErrorDomain"), 2, QStringLiteral("later"),
                                           {{kOnlineBankNextRefreshDateKey, QVariant::fromValue(at(3600))}}));
         },
         2, at(3600), std::nullopt, true},
        {"a converted provider error",
         [&] {
             s().users.push_back(infoWith(std::nullopt));
             // The caller gets 77, the login keeps the original 9, and the next try is 1800 s off.
             s().refreshes.push_back(Error(OnlineBankErrorDomain, 77, QStringLiteral("bad"), {{kOnlineBankOriginalErrorKey, 9}}));
         },
         77, now.dateByAddingTimeInterval(1800), 9, true},
        {"code 0",
         [&] {
             s().users.push_back(infoWith(std::nullopt));
             // Code 0 still reaches the failure callback but records no error; the wait is the
             // service's full timeout.
             s().refreshes.push_back(Error(OnlineBankErrorDomain, 0, QStringLiteral("none")));
         },
         0, now.dateByAddingTimeInterval(68400), std::nullopt, true},
        {"the information request fails",
         [&] { s().users.push_back(Error(OnlineBankErrorDomain, 55, QStringLiteral("no"))); },
         1000, now.dateByAddingTimeInterval(1800), 55, false},
        {"the provider already holds newer data",
         [&] {
             // The next date, 9000, is taken from the information answer, as no refresh request is
             // sent.
             s().users.push_back(infoWith(at(30), at(9000)));
             scriptPass(70, {}, {});
         },
         std::nullopt, at(9000), std::nullopt, false},
    };
    for (const auto& c : cases) {
        c.script();
        // The cases share one login: without this, the 9 kept by the second case would still be
        // there in the third, which expects none.
        bankUser->setLastRefreshError(std::nullopt);
        s().calls.clear();
        std::optional<Error> failed;
        bool succeeded = false;
        facade->refreshOnlineBankAccount(checking, [&] { succeeded = true; }, [&](const Error& e) { failed = e; });
        EXPECT_TRUE(bankUser->isRefreshing()) << c.what;
        // While it runs, a second refresh is refused with code 3.
        std::optional<Error> second;
        facade->refreshOnlineBankAccount(checking, nullptr, [&](const Error& e) { second = e; });
        ASSERT_TRUE(second) << c.what;
        EXPECT_EQ(second->code, 3) << c.what;
        run(0);
        EXPECT_FALSE(bankUser->isRefreshing()) << c.what;
        EXPECT_EQ(failed ? std::optional<int>(failed->code) : std::nullopt, c.callbackError) << c.what;
        EXPECT_EQ(succeeded, !c.callbackError) << c.what;
        EXPECT_EQ(bankUser->nextPossibleRefreshDate(), c.next) << c.what;
        EXPECT_EQ(bankUser->lastRefreshError() ? std::optional<int>(bankUser->lastRefreshError()->code) : std::nullopt, c.recordedError) << c.what;
        EXPECT_EQ(s().calls.contains(QStringLiteral("refresh")), c.asksBank) << c.what;
    }
    std::optional<Error> notOnline;
    facade->refreshOnlineBankAccount(newAccount(QStringLiteral("Cash"), 0), nullptr, [&](const Error& e) { notOnline = e; });
    ASSERT_TRUE(notOnline);
    EXPECT_EQ(notOnline->message, QStringLiteral("Already refreshing or not online account."));
}

TEST_F(OnlineRefreshTest, ALoginGoneAtTheProviderDetachesItsAccountsKeepingTheirTransactions)
{
    auto bankUser = linkedAndFetched();
    // The provider-level user's bank is never asked about.
    auto dummy = facade->createOnlineBankForUser(user, scripted::kServiceId, kOnlineBankDummyId, QStringLiteral("Dummy bank"));
    facade->createOnlineBankUserForBank(dummy, QStringLiteral("customer"), QString());
    // Held before the login goes, so the same transaction can be examined afterwards.
    auto b1 = byBankId(checking, QStringLiteral("B1"));
    ASSERT_TRUE(b1);
    s().users.push_back(Error(OnlineBankErrorDomain, 6, QStringLiteral("gone")));
    run(2.5);
    EXPECT_EQ(s().calls, QStringList{QStringLiteral("user")});
    EXPECT_FALSE(checking->isOnlineAccount());
    EXPECT_EQ(s().deletedBankUsers, 1);
    EXPECT_EQ(context().countForFetchRequest(FetchRequest(OnlineBankAccount::entityName())), 0);
    // The login left is the dummy bank's.
    EXPECT_EQ(context().countForFetchRequest(FetchRequest(OnlineBankUser::entityName())), 1);
    EXPECT_EQ(checking->transactionsHistoryCount(), 1u);
    EXPECT_EQ(b1->flags(), 0);
    EXPECT_DOUBLE_EQ(checking->ballance(), 70.0);
}

TEST_F(OnlineRefreshTest, ASilentProviderEndsTheStepAtItsDeadline)
{
    auto bankUser = linkedAndFetched();
    s().users.push_back(scripted::Silence{});
    run(2.5);
    EXPECT_TRUE(bankUser->isFetchingUserInfo());
    // The request is already under way, so one more full deadline is sure to pass its limit.
    run(OnlineBankRequest::deadlineSeconds());
    EXPECT_FALSE(bankUser->isFetchingUserInfo());
    EXPECT_FALSE(bankUser->isFetchingUserInfoDone());
    ASSERT_EQ(s().heldBack.size(), 1u);
    // The late answer is delivered as a success, yet must not mark the information as done.
    s().heldBack.front()();
    EXPECT_FALSE(bankUser->isFetchingUserInfoDone());
    // The account pass never fetched a login whose information is unknown.
    EXPECT_EQ(s().calls.count(QStringLiteral("accounts")), 0);
}

TEST_F(OnlineRefreshTest, LogsHoldNoneOfTheProvidersSecrets)
{
    const bool wasOn = tallora_log::sIsLogsEnabled;
    tallora_log::sIsLogsEnabled = true;
    fflush(stderr);
    // Keeps the real stderr for restoring. The switch comes before the linking, where the login
    // secret enters.
    const int savedErr = dup(2);
    const QString path = testsupport::freshFolder(QStringLiteral("online-logs")) + QStringLiteral("/err.txt");
    FILE* err = fopen(path.toLocal8Bit().constData(), "w");
    dup2(fileno(err), 2);

    auto bankUser = linkedAndFetched();
    s().users.push_back(scripted::userInfo());
    s().refreshes.push_back(Error(OnlineBankErrorDomain, 77, QStringLiteral("bad")));
    facade->refreshOnlineBankAccount(checking, nullptr, nullptr);
    run(0);
    s().users.push_back(Error(OnlineBankErrorDomain, 6, QStringLiteral("gone")));
    run(3);

    // Flushed while descriptor 2 is still the file. Restoring must also precede the ASSERT below,
    // which returns from the test on failure.
    fflush(stderr);
    dup2(savedErr, 2);
    close(savedErr);
    fclose(err);
    tallora_log::sIsLogsEnabled = wasOn;
    QFile captured(path);
    ASSERT_TRUE(captured.open(QIODevice::ReadOnly));
    const QByteArray text = captured.readAll();
    // With nothing captured, the search for secrets would prove nothing.
    EXPECT_FALSE(text.isEmpty());
    for (const QString& secret : {scripted::kLoginSecret, scripted::kFetchSecret})
        EXPECT_FALSE(text.contains(secret.toUtf8())) << secret.toStdString();
    EXPECT_FALSE(checking->isOnlineAccount());
    (void)bankUser;
}
