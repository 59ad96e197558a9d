// The aggregator provider on a real store and the test proxy: refreshes,
// the new-transactions range, pending rows, the unused-secret list, the
// customer identifier and the conversions.
#include "SaltEdgeFixture.h"
#include "core/foundation/DateHelper.h"
#include "core/foundation/FSHelper.h"
#include "core/manager/ReferenceDataFixture.h"
#include "core/model/Account.h"
#include "core/model/LinkedEntities.h"
#include "core/online/saltedge/SaltEdgeBankService.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/Notification.h"
#include "platform/foundation/UserDefaults.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>

using namespace se_test;

// Joins a real store to the test server: the server knows a login 501 with an account 3001, and
// the store holds a bank user and an online account with the same ids, tied to the local account.
// The helpers feed the server, run one fetch or move the test clock, and the tests then look at
// both sides.
class SaltEdgeBankServiceTest : public ReferenceDataFixture {
protected:
    // 2026-06-01 12:00:00 UTC.
    static constexpr double kStart = 1780315200.0;

    void SetUp() override
    {
        // The base comes first, because the clock, the facade and the user needed below belong to
        // it.
        ReferenceDataFixture::SetUp();
        ASSERT_TRUE(server.isRunning());
        clock->setStartDate(Date(kStart));
        // The request manager and the bank list cache are static and outlive a test, so what an
        // earlier one left there is cleared before the service is made. Pinning is then switched
        // on, as the test server answers over HTTPS.
        SEAPIRequestManager::resetForTesting();
        SEAPIRequestManager::setSSLPinningMode(SEPinningMode::Certificate);
        SaltEdgeBankService::resetBankListCacheForTesting();
        // The order follows what depends on what: the account is filed under the login's secret,
        // so the login has to be there first.
        server.call({{"cmd", "add_customer"}, {"secret", kCustomerSecret}});
        server.call({{"cmd", "add_login"}, {"secret", kLoginSecret}, {"id", "501"}});
        server.call({{"cmd", "add_account"},
                     {"login_secret", kLoginSecret},
                     {"account", QJsonObject{{"id", "3001"}, {"name", "Current"}, {"nature", "account"}, {"balance", 12.5},
                                             {"currency_code", "EUR"}}}});
        service = std::make_shared<SaltEdgeBankService>();
        auto connection = std::make_shared<SaltEdgeBankConnectionInfo>();
        connection->customerSecret = kCustomerSecret;
        connection->loginSecret = kLoginSecret;
        // The same connection object is set in both places, so a change to either secret would be
        // seen through both.
        service->setConnectionInfo(connection);
        service->setBankProviderConnectionInfo(connection);

        account = facade->createAccountOfClass(QStringLiteral("BankChequeAccount"), user, QStringLiteral("Checking"), QString(), 0,
                                               QStringLiteral("EUR"), 1, 0, true, false, {}, true, QString(), {}, std::nullopt, true);
        auto bank = facade->createOnlineBankForUser(user, SaltEdgeBankService::serviceIdentifier(), QStringLiteral("fakebank_xf"),
                                                    QStringLiteral("Fake Bank"));
        bankUser = facade->createOnlineBankUserForBank(bank, QStringLiteral("501"), QStringLiteral("hash"));
        // The bank user stores the connection in the text form that the service itself writes, so
        // the tests need not know that form.
        bankUser->setProviderFetchInfo(service->onlineDataFetchInfoForConnection(connection));
        online = facade->createOnlineBankAccountForBankUser(bankUser);
        // This id must equal the one given to the server above, since fetches are made for the
        // local account and reach the server's rows through it.
        online->setAccountId(QStringLiteral("3001"));
        online->setAccount(account);
    }
    void TearDown() override
    {
        // The service goes first, before the manager is reset and the store it works on is taken
        // down by the base.
        service.reset();
        SEAPIRequestManager::resetForTesting();
        ReferenceDataFixture::TearDown();
    }
    // The id decides the rest of the row: row 37 is called "Row 37" and has the amount -37. The id
    // is sent as text, as the provider's ids may be.
    QJsonObject row(qint64 id, const QString& day, const QJsonObject& extra = {}) const
    {
        return {{"id", QString::number(id)}, {"description", QStringLiteral("Row %1").arg(id)}, {"amount", -1.0 * id},
                {"currency_code", "EUR"}, {"made_on", day}, {"extra", extra}};
    }
    // Adds to what the server already has for account 3001, so rows from earlier steps of a test
    // are still there in later fetches.
    void add(const QJsonArray& rows, bool pending = false)
    {
        server.call({{"cmd", "add_transactions"}, {"account_id", "3001"}, {"transactions", rows}, {"pending", pending}});
    }
    bool spin(const std::function<bool()>& cond) { return testsupport::spinUntil(cond, std::chrono::seconds(15)); }
    // Turns the loop until cond holds, moving the test clock on by step
    // seconds each time the program has been left a moment without it (a
    // poll or a retry waits on that clock); false only after a minute.
    bool advanceUntil(const std::function<bool()>& cond, double step)
    {
        // The limit is in real time, because the test clock is the one being moved and could not
        // show that nothing happens.
        QElapsedTimer waited;
        waited.start();
        // The loop gets up to 400 ms of real time before each step, so a network answer can arrive
        // before the clock jumps past a timeout or poll. With a step of 5, a minute of waiting
        // covers roughly 150 steps, or 750 seconds on the test clock.
        while (!testsupport::spinUntil(cond, std::chrono::milliseconds(400))) {
            if (waited.elapsed() > 60000)
                return false;
            clock->advance(step);
        }
        return true;
    }

    // One fetch; the completion answers take.
    enum class Fetch { All, New, Pending };
    // Starts the chosen fetch and waits for either callback. The value of take is what the
    // completion returns to the service, which uses it to decide whether the stored position may
    // move on. After a failure the returned list is empty and the error, if asked for, is filled
    // in.
    FetchedTransactions fetch(Fetch kind, bool take = true, Error* error = nullptr)
    {
        bool done = false;
        FetchedTransactions out;
        auto complete = [&](const FetchedTransactions& list) {
            out = list;
            done = true;
            return take;
        };
        auto failed = [&](const Error& e) {
            if (error)
                *error = e;
            done = true;
        };
        if (kind == Fetch::All)
            service->fetchAllTransactionsForAccount(account, complete, failed);
        else if (kind == Fetch::New)
            service->fetchNewTransactionsForAccount(account, complete, failed);
        else
            service->fetchAllPendingTransactionsForAccount(account, complete, failed);
        EXPECT_TRUE(spin([&] { return done; }));
        // done is set inside the completion, before the service has received its return value. The
        // extra turns of the loop leave time for what it does afterwards, such as storing the
        // position.
        testsupport::spinFor(std::chrono::milliseconds(20));
        return out;
    }
    // The position is read back from the store on every call, not remembered, so it shows what the
    // service really saved. Text that is no JSON object gives an empty object.
    QJsonObject position() const { return QJsonDocument::fromJson(online->providerFetchInfo().toUtf8()).object(); }
    // Queries logged since the last clearLog, in the order the server lists them. Tests use them
    // to tell a fetch from a given id from one of the whole list.
    QJsonArray transactionQueries()
    {
        QJsonArray out;
        for (const QJsonValue& r : server.requests(QStringLiteral("/api/v4/transactions")))
            out.append(r.toObject().value("query"));
        return out;
    }

    // Declared before the service and so destroyed after it, since members go in reverse order.
    SaltEdgeTestServer server;
    std::shared_ptr<SaltEdgeBankService> service;
    std::shared_ptr<TLAccount> account;
    std::shared_ptr<OnlineBankUser> bankUser;
    std::shared_ptr<OnlineBankAccount> online;
};

TEST_F(SaltEdgeBankServiceTest, RefreshOutcomes)
{
    // An empty domain marks the row that must succeed. The rows run in turn against one login on
    // the server, so a refusal set by one row would still be there for the next. The row that asks
    // for input therefore clears it with a null.
    const struct {
        const char* name;
        QJsonObject login;
        const char* domain;
        int code;
        double nextRefresh;  // seconds after the start; < 0 for none
    } cases[] = {
        {"finishes", {{"stages", QJsonArray{"start", "finish"}}, {"refusal", QJsonValue()}}, "", 0, -1},
        {"refused without a date", {{"refusal", QJsonObject{{"next", QJsonValue()}}}}, "SEErrorDomain", 2, 300},
        {"refused with a date", {{"refusal", QJsonObject{{"next", "2026-06-01T15:00:00Z"}}}}, "SEErrorDomain", 2, 3 * 3600},
        {"asks for input", {{"refusal", QJsonValue()}, {"stages", QJsonArray{"interactive"}}}, "SEErrorDomain", 0, -1},
        {"fails with a message", {{"stages", QJsonArray{"finish"}}, {"fail_message", "Wrong password"}}, "SEErrorDomain", 1, -1},
        {"login gone", {{"gone", true}}, "OnlineBankErrorDomain", 6, -1},
    };
    for (const auto& c : cases) {
        // The row is const, so the command and the secret are added to a copy.
        QJsonObject set = c.login;
        set.insert("cmd", "set_login");
        set.insert("secret", kLoginSecret);
        server.call(set);
        bool done = false;
        OnlineBankUserInfoPtr info;
        std::optional<Error> error;
        // Earlier rows have moved the test clock, so the wait of 300 seconds has to be measured
        // from the start of this refresh and not from kStart.
        const double startedAt = clock->currentDate().timeIntervalSince1970();
        service->refreshBankUserData(
            bankUser,
            [&](const OnlineBankUserInfoPtr& i) {
                info = i;
                done = true;
            },
            [&](const Error& e) {
                error = e;
                done = true;
            });
        // The refresh polls on the test clock and would stand still without the steps of 5
        // seconds.
        ASSERT_TRUE(advanceUntil([&] { return done; }, 5)) << c.name;
        // Whichever way the refresh ends, its delegate must be gone from the list; one left behind
        // would make the bank user look as if it were still refreshing.
        EXPECT_TRUE(service->refreshFetchDelegatesArray().empty()) << c.name;
        if (!*c.domain) {
            ASSERT_TRUE(info) << c.name;
            EXPECT_EQ(info->userId, QStringLiteral("501"));
            continue;
        }
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->domain, QString::fromLatin1(c.domain)) << c.name;
        EXPECT_EQ(error->code, c.code) << c.name;
        // Only the two refusals carry a date for the next try.
        if (c.nextRefresh >= 0) {
            const QVariant next = error->userInfo.value(kOnlineBankNextRefreshDateKey);
            ASSERT_TRUE(next.canConvert<Date>()) << c.name;
            // The value 300 marks the refusal without a date, where the service itself adds five
            // minutes to the current time. A date from the server is absolute: kStart is 12:00 UTC
            // and three hours later is the 15:00 in the row.
            const double expected = c.nextRefresh == 300 ? startedAt + 300 : kStart + c.nextRefresh;
            EXPECT_NEAR(next.value<Date>().timeIntervalSince1970(), expected, 1) << c.name;
        }
        // Code 0 also stands in the row that succeeds, but that one has left the loop body above,
        // so only the request for input gets here. Its userData names the bank user, so the
        // receiver can tell whose login is waiting.
        if (c.code == 0) {
            EXPECT_EQ(error->message, QStringLiteral("Interactive input required"));
            EXPECT_EQ(error->userInfo.value("userData").toString(), bankUser->GID());
        }
    }
}

TEST_F(SaltEdgeBankServiceTest, NewTransactionsAskFromAfterTheStoredIdWithALookBack)
{
    // Booked 2026-05-20 .. 2026-05-31; the look-back window is 5 days before the latest booking day.
    QJsonArray rows;
    // Day and id run in step: i = 0 gives row 30 on 05-20 and i = 11 gives row 41 on 05-31. The
    // day is therefore the id minus 10, which helps in reading the expected ids below.
    for (int i = 0; i < 12; ++i)
        rows.append(row(30 + i, QStringLiteral("2026-05-%1").arg(20 + i, 2, 10, QLatin1Char('0'))));
    add(rows);

    // No position: everything, and the position moves on.
    auto all = fetch(Fetch::New);
    EXPECT_EQ(all.size(), 12u);
    // The highest id fetched becomes the position, here 30 + 11.
    EXPECT_EQ(position().value("lastest_tr_id").toInteger(), 41);
    const double lastDay = position().value("lastest_tr_made_on_date").toDouble();
    EXPECT_GT(lastDay, 0);

    // A completion that does not take the list leaves the position.
    server.clearLog();
    add(QJsonArray{row(42, QStringLiteral("2026-06-01"))});
    QJsonObject p = position();
    // Without the stored day there is no look-back, so this fetch makes only the query from the id
    // and its result is row 42 alone.
    p.remove("lastest_tr_made_on_date");
    online->setProviderFetchInfo(QString::fromUtf8(QJsonDocument(p).toJson()));
    // The completion answers false: the row is delivered, but the position must stay at 41 so that
    // the next fetch offers it again.
    auto fresh = fetch(Fetch::New, false);
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0]->ID, QStringLiteral("42"));
    // The query starts one past the stored id, 41 + 1, so the last known row is not asked for
    // again.
    EXPECT_EQ(transactionQueries()[0].toObject().value("from_id").toString(), QStringLiteral("42"));
    EXPECT_EQ(position().value("lastest_tr_id").toInteger(), 41);

    // With a booking day: the new rows and, from the whole list, the rows of the 5 days before it.
    server.clearLog();
    // p still holds the id 41, so with the day put back this is the position as the first fetch
    // left it.
    p.insert("lastest_tr_made_on_date", lastDay);
    online->setProviderFetchInfo(QString::fromUtf8(QJsonDocument(p).toJson()));
    auto merged = fetch(Fetch::New);
    QStringList ids;
    for (const auto& t : merged)
        ids << t->ID;
    // Sorted as text, which equals the order by number because all the ids here have two digits.
    // The order in which the service returns the merged rows is thus left open. Row 42 is in both
    // answers and must come once; row 36, booked on 05-26, is already outside the window.
    ids.sort();
    // 2026-05-31 noon local minus 5 days: 05-27 (id 37) onwards.
    EXPECT_EQ(ids, (QStringList{"37", "38", "39", "40", "41", "42"}));
    const QJsonArray q = transactionQueries();
    ASSERT_EQ(q.size(), 2);
    // The first query brings what is new and the second, without from_id, the whole list from
    // which the look-back rows are picked.
    EXPECT_EQ(q[0].toObject().value("from_id").toString(), QStringLiteral("42"));
    EXPECT_FALSE(q[1].toObject().contains("from_id"));
    // This time the completion took the list, so the position moves from 41 to 42.
    EXPECT_EQ(position().value("lastest_tr_id").toInteger(), 42);

    // A stored id of 0 fetches everything.
    server.clearLog();
    // Zero counts as no position. The fetch then returns the twelve first rows and row 42,
    // thirteen together, and the foreign key "other" has to survive when the service writes its
    // own values back.
    online->setProviderFetchInfo(QStringLiteral(R"({"lastest_tr_id": 0, "other": "kept"})"));
    EXPECT_EQ(fetch(Fetch::New).size(), 13u);
    EXPECT_FALSE(transactionQueries()[0].toObject().contains("from_id"));
    EXPECT_EQ(position().value("other").toString(), QStringLiteral("kept"));
}

TEST_F(SaltEdgeBankServiceTest, PendingRowsCarryTheirFlagAndKeepThePosition)
{
    add(QJsonArray{row(7, QStringLiteral("2026-05-30"))}, true);
    // The position is set below the pending row's id on purpose, so that a fetch which wrongly
    // moved it would show.
    online->setProviderFetchInfo(QStringLiteral(R"({"lastest_tr_id": 5})"));
    auto pending = fetch(Fetch::Pending);
    ASSERT_EQ(pending.size(), 1u);
    // Only the one bit is compared, so other flags on the row do not matter to this test.
    EXPECT_EQ(pending[0]->flags & 2u, 2u);
    // Were the position to follow the pending row to 7, the next fetch would ask from 8 and a
    // booked row 6 would be missed.
    EXPECT_EQ(position().value("lastest_tr_id").toInteger(), 5);
    ASSERT_EQ(server.requests(QStringLiteral("/api/v4/transactions/pending")).size(), 1);

    // Without an account id no request can be made, and the fetch must report that through the
    // failure callback; otherwise fetch() would wait until its time ran out.
    online->setAccountId(QString());
    Error error;
    fetch(Fetch::Pending, true, &error);
    EXPECT_EQ(error.domain, SEErrorDomain);
    EXPECT_EQ(error.code, 1);
    EXPECT_EQ(error.message, QStringLiteral("AccountId or LoginSecret is nil."));
}

TEST_F(SaltEdgeBankServiceTest, UnusedSecretsAreKeptSealedAndRemovedWithTheLogin)
{
    SaltEdgeBankService::addLoginSecretToUnusedList(QStringLiteral("UNUSED-SECRET-1"));
    // The same secret is added twice, and the list has to hold it once.
    SaltEdgeBankService::addLoginSecretToUnusedList(QStringLiteral("UNUSED-SECRET-1"));
    EXPECT_EQ(SaltEdgeBankService::loginsSecretsFromUnusedList(), QStringList{QStringLiteral("UNUSED-SECRET-1")});
    // The file is read raw, past the service, to see what is really stored: the key's name may be
    // readable but the secret may not. The secret has to be on disk by now for the first check to
    // pass.
    QFile file(UserDefaults::standardUserDefaults()->filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    EXPECT_TRUE(stored.contains("unused_logins_secrets_storage"));
    EXPECT_FALSE(stored.contains("UNUSED-SECRET-1"));
    SaltEdgeBankService::removeLoginSecretFromUnusedList(QStringLiteral("UNUSED-SECRET-1"));
    EXPECT_TRUE(SaltEdgeBankService::loginsSecretsFromUnusedList().isEmpty());

    // A removal that fails keeps the secret for the connect page; one that works takes it out.
    server.call({{"cmd", "force"}, {"method", "DELETE"}, {"path", "/api/v4/login"}, {"status", 500},
                 {"body", QJsonObject{{"error_class", "InternalServerError"}, {"error_message", "down"}}}});
    service->deleteBankUser(bankUser);
    // The server logs the request before the client has its answer, so the short spin afterwards
    // gives the forced 500 time to be handled.
    spin([&] { return server.requests(QStringLiteral("/api/v4/login")).size() == 1; });
    testsupport::spinFor(std::chrono::milliseconds(200));
    // The secret is the only remaining way to remove the login at the provider, so it stays in the
    // list when the removal fails.
    EXPECT_EQ(SaltEdgeBankService::loginsSecretsFromUnusedList(), QStringList{kLoginSecret});
    // The second try meets the server's normal answer, as the forced one has been used up by the
    // first.
    service->deleteBankUser(bankUser);
    // There are two waits because the two sides finish at different times: the server marks the
    // login as gone first, and the list is emptied only when its answer has come back.
    spin([&] { return server.call({{"cmd", "login"}, {"secret", kLoginSecret}}).value("gone").toBool(); });
    testsupport::spinUntil([] { return SaltEdgeBankService::loginsSecretsFromUnusedList().isEmpty(); });
    EXPECT_TRUE(SaltEdgeBankService::loginsSecretsFromUnusedList().isEmpty());
}

TEST_F(SaltEdgeBankServiceTest, CustomerIdentifiersAndServiceUsers)
{
    QSet<QString> seen;
    for (int i = 0; i < 20; ++i) {
        // The password and the mail address start as "x" to show that the service clears them;
        // empty strings would pass even if it left them alone.
        QString login, password = QStringLiteral("x"), email = QStringLiteral("x");
        ASSERT_TRUE(service->generateCredentialsForUser(user, &login, &password, &email));
        EXPECT_EQ(login.size(), 32);
        // The letters run from a to y, so z must not occur.
        for (QChar ch : login)
            EXPECT_TRUE(ch >= QLatin1Char('a') && ch <= QLatin1Char('y')) << login.toStdString();
        EXPECT_TRUE(password.isEmpty());
        EXPECT_TRUE(email.isEmpty());
        seen.insert(login);
    }
    // A set drops repeats, so a size of 20 means that the 20 rounds gave 20 different identifiers.
    EXPECT_EQ(seen.size(), 20);

    bool done = false;
    QVariantMap customer;
    // On failure customer stays empty, so the check on its secret below fails as well and no
    // separate flag is needed.
    service->createServiceUserWithLogin(*seen.begin(), QString(), QString(), [&](const QString&, const QVariantMap& c) {
        customer = c;
        done = true;
    }, [&](const Error&) { done = true; });
    ASSERT_TRUE(spin([&] { return done; }));
    EXPECT_FALSE(customer.value("secret").toString().isEmpty());
}

TEST_F(SaltEdgeBankServiceTest, BankListCacheFreshOutdatedAndFull)
{
    // A folder of its own, so that a bank list written by another test is not taken for a cached
    // one.
    FSHelper::setApplicationDataDirectory(testsupport::freshFolder(QStringLiteral("se-banks")));
    auto provider = [](const char* code, const char* name, const char* mode, const char* updated) {
        return QJsonObject{{"code", code}, {"name", name}, {"mode", mode}, {"country_code", "XF"}, {"updated_at", updated}};
    };
    server.call({{"cmd", "add_providers"},
                 {"providers", QJsonArray{provider("b_xf", "Beta Bank", "web", "2026-01-01T00:00:00Z"),
                                          provider("a_xf", "Alpha Bank", "oauth", "2026-01-01T00:00:00Z"),
                                          provider("f_xf", "File Bank", "file", "2026-01-01T00:00:00Z")}}});
    // One provider to a page makes the three providers take three requests, which tests that the
    // download follows the pages to the end.
    server.call({{"cmd", "config"}, {"page_size", 1}});
    // Waits for one call and returns its list, which stays empty when the call fails. The error is
    // handed out only to callers who pass a place for it.
    auto list = [&](std::optional<Error>* error = nullptr) {
        bool done = false;
        std::vector<OnlineBankInfoPtr> out;
        service->fetchBanksDataProviders(
            [&](const std::vector<OnlineBankInfoPtr>& l) {
                out = l;
                done = true;
            },
            [&](const Error& e) {
                if (error)
                    *error = e;
                done = true;
            });
        EXPECT_TRUE(spin([&] { return done; }));
        return out;
    };
    // Nothing cached: a second caller during the download hears "in progress".
    std::optional<Error> busy;
    bool firstDone = false;
    std::vector<OnlineBankInfoPtr> first;
    // Started without waiting, so that the download is still running when the next call comes. The
    // failure callback is null, which the service has to accept.
    service->fetchBanksDataProviders([&](const std::vector<OnlineBankInfoPtr>& l) { first = l; firstDone = true; }, nullptr);
    list(&busy);
    ASSERT_TRUE(busy);
    // The second caller is turned away, but the first download must go on and still deliver its
    // list below.
    EXPECT_EQ(busy->code, -1);
    ASSERT_TRUE(spin([&] { return firstDone; }));
    ASSERT_EQ(first.size(), 2u);  // no file-mode provider, sorted by name
    EXPECT_EQ(first[0]->name, QStringLiteral("Alpha Bank"));
    EXPECT_EQ(first[0]->serviceId, SaltEdgeBankService::serviceIdentifier());
    EXPECT_EQ(first[0]->countriesCodes, QStringList{QStringLiteral("XF")});
    // Three requests for two banks: the provider in file mode is fetched as well and dropped
    // afterwards.
    EXPECT_EQ(server.requests(QStringLiteral("/api/v4/providers")).size(), 3);
    EXPECT_TRUE(QFile::exists(FSHelper::applicationDataDirectory() + QStringLiteral("/seBanks.dat")));
    EXPECT_EQ(service->getFetchedBankDataProviderWithId(QStringLiteral("b_xf"))->name, QStringLiteral("Beta Bank"));

    // Exactly a day old: fresh, no request.
    server.clearLog();
    // The limit is inclusive: at an age of exactly 86400 seconds the list still counts as fresh.
    clock->advance(86400);
    EXPECT_EQ(list().size(), 2u);
    EXPECT_EQ(server.requests(QStringLiteral("/api/v4/providers")).size(), 0);

    // A second later: the cached list at once, then an update from the last day merged by code.
    server.call({{"cmd", "add_providers"}, {"providers", QJsonArray{provider("b_xf", "Beta Bank Renamed", "web", "2026-06-02T00:00:00Z"),
                                                                     provider("c_xf", "Gamma Bank", "web", "2026-06-02T00:00:00Z")}}});
    // At 86401 seconds the list is outdated. The caller still gets the two old entries without
    // waiting, and the update runs behind it.
    clock->advance(1);
    EXPECT_EQ(list().size(), 2u);
    // Merging by code replaces b_xf and adds c_xf, so two entries become three and not four.
    ASSERT_TRUE(spin([&] { return service->cachedBankList().size() == 3; }));
    const auto q = server.requests(QStringLiteral("/api/v4/providers"));
    ASSERT_GE(q.size(), 1);
    // The update asks from the day of the last download, 2026-06-01, although the test clock now
    // shows 2 June.
    EXPECT_EQ(q[0].toObject().value("query").toObject().value("from_date").toString(), QStringLiteral("2026-06-01"));
    EXPECT_EQ(service->getFetchedBankDataProviderWithId(QStringLiteral("b_xf"))->name, QStringLiteral("Beta Bank Renamed"));

    // A new process reads the file.
    SaltEdgeBankService::resetBankListCacheForTesting();
    server.clearLog();
    // The cache in memory is gone, so three entries without a request can only come from the file.
    // The merged list must therefore have been written there too, not just the first download.
    EXPECT_EQ(list().size(), 3u);
    EXPECT_EQ(server.requests(QStringLiteral("/api/v4/providers")).size(), 0);
}

TEST(SaltEdgeConversions, AccountsLoginsAndErrors)
{
    SEAPIRequestManager::resetForTesting();
    SaltEdgeBankService service;
    // The account's nature picks both the type and the class. A nature the service does not know,
    // or none, falls back to a savings account.
    const struct {
        const char* nature;
        const char* type;
        const char* cls;
    } kinds[] = {{"debit_card", "Bank cheque", "BankChequeAccount"}, {"loan", "Credit", "CreditCardAccount"},
                 {"bonus", "Bank saving", "BankSavingAccount"},      {"mystery", "Bank saving", "BankSavingAccount"},
                 {"", "Bank saving", "BankSavingAccount"}};
    for (const auto& k : kinds) {
        SEAccount a;
        a.nature = QString::fromLatin1(k.nature);
        a.name = QStringLiteral("Own");
        // The account_name is present but empty, and must then give way to the account's own name.
        a.extra = QJsonObject{{"account_name", ""}, {"cards", QJsonArray{"*1234"}}};
        auto info = service.SEAccountToAccountInfo(a);
        EXPECT_EQ(info->type, QString::fromLatin1(k.type)) << k.nature;
        EXPECT_EQ(info->className, QString::fromLatin1(k.cls)) << k.nature;
        EXPECT_EQ(info->name, QStringLiteral("Own"));
        EXPECT_EQ(info->creditLimit, 0);
        EXPECT_EQ(info->cardsNumbersArray, QStringList{QStringLiteral("*1234")});
    }

    const Date now(1780315200);
    // An unknown status is treated like "active" and gives 0.
    const struct {
        const char* status;
        int expected;
    } statuses[] = {{"active", 0}, {"inactive", 1}, {"disabled", 2}, {"odd", 0}};
    for (const auto& s : statuses) {
        SELogin l;
        l.status = QString::fromLatin1(s.status);
        auto info = service.SELoginToOnlineBankUserInfo(l, now);
        EXPECT_EQ(info->status, s.expected) << s.status;
        // The login has no date for its next refresh, so one is derived: 68400 seconds, which is
        // 19 hours, after the time passed in.
        EXPECT_EQ(info->nextPossibleRefreshDate->timeIntervalSince1970(), now.timeIntervalSince1970() + 68400);
        // No last attempt means no error object, not an error with an empty message.
        EXPECT_FALSE(info->lastRefreshAttemptError);
    }
    SELogin failed;
    // Class and message are joined into one text with the class in square brackets.
    failed.lastAttempt = std::make_shared<SELoginAttempt>();
    failed.lastAttempt->failErrorClass = QStringLiteral("InvalidCredentials");
    failed.lastAttempt->failMessage = QStringLiteral("Wrong password");
    EXPECT_EQ(service.SELoginToOnlineBankUserInfo(failed, now)->lastRefreshAttemptError->message, QStringLiteral("[InvalidCredentials] Wrong password"));

    SEError gone;
    // This class alone is moved to the general bank error domain with code 6, the same pair that a
    // refresh of a gone login reports.
    gone.errorClass = QStringLiteral("LoginNotFound");
    EXPECT_EQ(SaltEdgeBankService::SEErrorToNSError(gone).domain, OnlineBankErrorDomain);
    EXPECT_EQ(SaltEdgeBankService::SEErrorToNSError(gone).code, 6);
    SEError bare;
    // An error without a class still becomes a usable Error, with the code 1000 and an empty
    // message.
    const Error other = SaltEdgeBankService::SEErrorToNSError(bare);
    EXPECT_EQ(other.domain, SEErrorDomain);
    EXPECT_EQ(other.code, 1000);
    EXPECT_TRUE(other.message.isEmpty());

    SEProvider p;
    p.code = QStringLiteral("x");
    auto bank = service.SEProviderToOnlineBankInfo(p);
    // A provider without a country gives an empty list, not a list with one empty code.
    EXPECT_TRUE(bank->countriesCodes.isEmpty());
    EXPECT_EQ(bank->containerType, 0);
    EXPECT_FALSE(bank->isBeta);
}

TEST(SaltEdgeConversions, Transactions)
{
    const Date now(1780315200);
    // The meaning tells what kind of name the category is: 2 for the customer's own code, 1 for
    // the provider's category and 0 for a plain name or none. A customer's code or name wins over
    // the provider's "fuel". A description goes to the memo only when it is long: the one of 29
    // characters does and the one of 25 does not. The additional text serves as payee only
    // together with a record number, and a payee equal to the bank's name is dropped.
    const struct {
        const char* name;
        const char* description;
        QJsonObject extra;
        const char* category;
        const char* memo;
        const char* payee;
        int meaning;
        const char* categoryName;
    } cases[] = {
        {"additional and record", "Card", {{"additional", "At shop"}, {"record_number", "R9"}}, "", "At shop R9", "At shop R9", 0, ""},
        {"additional only", "Card payment at", {{"additional", "Shop"}}, "", "Shop", "", 0, ""},
        {"long description", "A description of thirty chars", {}, "", "A description of thirty chars", "", 0, ""},
        {"25 characters", "Exactly twenty-five chars", {}, "", "", "", 0, ""},
        {"payee is the bank", "X", {{"payee", "Fake Bank"}}, "", "", "", 0, ""},
        {"payee", "X", {{"payee", "Grocer"}}, "", "", "Grocer", 0, ""},
        {"customer code wins", "X", {{"customer_category_code", "c1"}}, "fuel", "", "", 2, "c1"},
        {"provider category", "X", {}, "fuel", "", "", 1, "fuel"},
        {"customer name", "X", {{"customer_category_name", "Lunch"}}, "fuel", "", "", 0, "Lunch"},
    };
    for (const auto& c : cases) {
        SETransaction t;
        t.id = QStringLiteral("77");
        t.description = QString::fromLatin1(c.description);
        t.extra = c.extra;
        t.category = QString::fromLatin1(c.category);
        t.amount = -4.25;
        t.madeOn = DateUtils::dateFromYMDString(QStringLiteral("2017-03-05"));
        // The arguments after the transaction are the bank's name, the text for a missing
        // description and the time to use when there is no booking day.
        auto f = SaltEdgeBankService::SETransactionToFDITransaction(t, QStringLiteral("Fake Bank"), QStringLiteral("None"), now);
        EXPECT_EQ(f->memo, QString::fromLatin1(c.memo)) << c.name;
        EXPECT_EQ(f->payeeName, QString::fromLatin1(c.payee)) << c.name;
        EXPECT_EQ(f->categoriesNamesMeaning, c.meaning) << c.name;
        // Joining turns the list into one text, so an empty list compares equal to the empty name
        // in the table.
        EXPECT_EQ(f->categoriesNames.join(QString()), QString::fromLatin1(c.categoryName)) << c.name;
        // The transaction has no currency set, and the result is then USD.
        EXPECT_EQ(f->originalCurrency, QStringLiteral("USD")) << c.name;
        EXPECT_DOUBLE_EQ(f->amount, -4.25);
    }
    // The booking day at noon local time, or at the given time of day; none for nothing.
    SETransaction t;
    t.madeOn = DateUtils::dateFromYMDString(QStringLiteral("2017-03-05"));
    auto noon = SaltEdgeBankService::SETransactionToFDITransaction(t, QString(), QStringLiteral("None"), now);
    EXPECT_EQ(noon->storedDate(), DateHelper::dateWithYear(2017, 3, 5, 12, 0, 0));
    // The description is empty, so the text passed in takes its place.
    EXPECT_EQ(noon->desc, QStringLiteral("None"));
    t.extra = QJsonObject{{"time", "08:15:30"}, {"possible_duplicate", true}};
    auto timed = SaltEdgeBankService::SETransactionToFDITransaction(t, QString(), QStringLiteral("None"), now);
    EXPECT_EQ(timed->storedDate(), DateHelper::dateWithYear(2017, 3, 5, 8, 15, 30));
    EXPECT_TRUE(timed->markedAsDuplicateByOBService);
    // A time in another form is ignored as a whole: the result is noon again, not eight o'clock.
    t.extra = QJsonObject{{"time", "8h15"}};
    EXPECT_EQ(SaltEdgeBankService::SETransactionToFDITransaction(t, QString(), QString(), now)->storedDate(), DateHelper::dateWithYear(2017, 3, 5, 12, 0, 0));
    t.madeOn.reset();
    // With no booking day there is nothing to combine a time with, so the passed time is used
    // unchanged.
    EXPECT_EQ(SaltEdgeBankService::SETransactionToFDITransaction(t, QString(), QString(), now)->storedDate(), now);
}

TEST_F(SaltEdgeBankServiceTest, TheCoreRefreshesImportsAndDetachesAGoneLogin)
{
    // Three booked rows and, below, one pending row with a higher id, so that the position shows
    // which kind it follows.
    add(QJsonArray{row(1, QStringLiteral("2026-05-28")), row(2, QStringLiteral("2026-05-29")), row(3, QStringLiteral("2026-05-30"))});
    add(QJsonArray{row(9, QStringLiteral("2026-05-31"))}, true);
    server.call({{"cmd", "set_login"}, {"secret", kLoginSecret}, {"stages", QJsonArray{"start", "fetching", "finish"}}});
    clock->advance(700);  // past the new login's first possible refresh
    bool refreshed = false;
    std::optional<Error> failed;
    facade->refreshOnlineBankAccount(account, [&] { refreshed = true; }, [&](const Error& e) { failed = e; });
    // The poll asks every 5 s until "finish"; then the account is fetched.
    advanceUntil([&] { return account->transactionsHistoryCount() >= 4 || failed; }, 5);
    ASSERT_FALSE(failed) << failed->message.toStdString();
    EXPECT_TRUE(refreshed);
    // Three booked rows and the pending one.
    ASSERT_EQ(account->transactionsHistoryCount(), 4u);
    // The position is 3, the last booked id, and not the pending row's 9. With 9 stored, the next
    // fetch would ask from 10 and miss row 4 below.
    EXPECT_EQ(position().value("lastest_tr_id").toInteger(), 3);
    // One request for each stage: "start" and "fetching" keep the poll going and "finish" ends it.
    EXPECT_GE(server.requests(QStringLiteral("/api/v4/login")).size(), 3);

    // The next fetch asks from after the stored id.
    server.clearLog();
    add(QJsonArray{row(4, QStringLiteral("2026-05-31"))});
    clock->advance(1);
    facade->syncOnlineBankAccount(account);
    advanceUntil([&] { return account->transactionsHistoryCount() >= 5; }, 1);
    // The wait ends at five rows or more, so the exact count is what would reveal a row imported
    // twice by the second fetch.
    EXPECT_EQ(account->transactionsHistoryCount(), 5u);
    const QJsonArray q = transactionQueries();
    // Only a lower limit, because the look-back may add a query of the whole list after the first
    // one.
    ASSERT_GE(q.size(), 1);
    EXPECT_EQ(q[0].toObject().value("from_id").toString(), QStringLiteral("4"));

    // A login gone at the provider: its account is detached and keeps its rows.
    server.call({{"cmd", "set_login"}, {"secret", kLoginSecret}, {"gone", true}});
    clock->advance(1);
    facade->syncAllOnlineBankUsersInfo();
    // The link is cut once the sync has heard from the server that the login is gone, so the loop
    // waits for the link and not for a callback.
    advanceUntil([&] { return !account->onlineBankAccount(); }, 1);
    EXPECT_FALSE(account->onlineBankAccount());
    // Detaching removes only the link to the bank; the five rows belong to the local account and
    // must stay.
    EXPECT_EQ(account->transactionsHistoryCount(), 5u);
}
