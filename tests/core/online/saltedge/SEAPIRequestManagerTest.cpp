// The API client against the test proxy: headers, envelopes, every page of
// a list in one set, the next-page rule, and the login poll on a manual clock.
#include "SaltEdgeFixture.h"
#include "platform/foundation/Configuration.h"

#include <QElapsedTimer>
#include <QJsonDocument>

using namespace se_test;

namespace {

// Runs the API client against a local test server and judges it by two things: the callbacks it
// makes and the requests the server logged. Calls are asynchronous, so a test starts one, lets
// spin() run until a callback sets a flag, then reads the results. Network answers take real time,
// while the login poll waits on the manual clock, so the poll tests alternate between the two. The
// server's log grows through a test, and counts hold from the last clearLog().
QString header(const QJsonValue& entry, const char* name)
{
    // A header that was not sent gives an empty string, which the tests use to show its absence.
    return entry.toObject().value("headers").toObject().value(QLatin1String(name)).toString();
}

} // namespace

class SEAPIRequestManagerTest : public SaltEdgeServerFixture {
protected:
    // The list, after waiting a moment more so that a second outcome would
    // show in calls.
    std::vector<SETransactionPtr> fetchAll(const SEAPIRequestManagerPtr& c, SEErrorPtr* error = nullptr, const QJsonObject& query = {},
                                           int* calls = nullptr)
    {
        // Counts successes and failures together, so a list that reported both would show as 2.
        int outcomes = 0;
        std::vector<SETransactionPtr> out;
        c->fetchTransactionsListForAccountId(
            QStringLiteral("3001"), kLoginSecret, query,
            [&](const std::vector<SETransactionPtr>& l) {
                out = l;
                ++outcomes;
            },
            [&](const SEErrorPtr& e) {
                if (error)
                    *error = e;
                ++outcomes;
            });
        EXPECT_TRUE(spin([&] { return outcomes > 0; }));
        QElapsedTimer moment;
        moment.start();
        spin([&] { return moment.elapsed() > 200; });
        if (calls)
            *calls = outcomes;
        return out;
    }
    void addAccount()
    {
        server.call({{"cmd", "add_account"},
                     {"login_secret", kLoginSecret},
                     {"account", QJsonObject{{"id", "3001"}, {"name", "Current"}, {"nature", "account"}, {"balance", 12.5}}}});
    }
};

TEST_F(SEAPIRequestManagerTest, HeadersPerClientLoginAndCustomer)
{
    // An earlier test in the process may already have linked an id, so only the second call,
    // refused either way, has a known result.
    SEAPIRequestManager::linkAppId(SaltEdgeTestServer::kAppId, SaltEdgeTestServer::kSecret);
    EXPECT_FALSE(SEAPIRequestManager::linkAppId(QStringLiteral("x"), QStringLiteral("y")));  // once per process
    // Two clients show that the customer secret belongs to one of them and not to the process,
    // unlike the app id.
    auto a = SEAPIRequestManager::manager();
    auto b = SEAPIRequestManager::manager();
    a->linkCustomerSecret(kCustomerSecret);
    auto has = [](const SEHeaders& h, const char* name) {
        return std::any_of(h.begin(), h.end(), [name](const auto& p) { return p.first == QLatin1String(name); });
    };
    EXPECT_TRUE(has(a->sessionHeaders(), "Customer-secret"));
    EXPECT_FALSE(has(b->sessionHeaders(), "Customer-secret"));
    EXPECT_TRUE(has(a->sessionHeadersWithLoginSecret(kLoginSecret), "Login-secret"));
    EXPECT_FALSE(has(a->sessionHeaders(), "Login-secret"));

    QJsonObject created;
    bool done = false;
    b->createCustomerWithIdentifier(
        QStringLiteral("abcdefghijklmnopqrstuvwxyabcdefg"),
        [&](const QJsonObject& o) {
            created = o;
            done = true;
        },
        [&](const SEErrorPtr&) { done = true; });
    ASSERT_TRUE(spin([&] { return done; }));
    // Either callback ends the wait above; a failure then shows here as a missing secret in the
    // empty object.
    EXPECT_FALSE(created.value("data").toObject().value("secret").toString().isEmpty());
    const auto r = server.requests(QStringLiteral("/api/v4/customers"));
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(header(r[0], "Username"), QStringLiteral("abcdefghijklmnopqrstuvwxyabcdefg"));
    // The log keeps the body as text, so it is parsed again; the identifier must be in its "data"
    // envelope as well as in the Username header.
    EXPECT_EQ(QJsonDocument::fromJson(r[0].toObject().value("body").toString().toUtf8()).object().value("data").toObject().value("identifier"),
              QJsonValue(QStringLiteral("abcdefghijklmnopqrstuvwxyabcdefg")));

    // Category learning is customer-scoped: no login secret goes out.
    done = false;
    a->learnTransactionCategoriesForLoginSecret(kLoginSecret, QJsonArray{QJsonObject{{"transaction_id", "5"}, {"category_code", "fuel"}}},
                                                [&](const QJsonObject&) { done = true; }, [&](const SEErrorPtr&) { done = true; });
    ASSERT_TRUE(spin([&] { return done; }));
    const auto learn = server.requests(QStringLiteral("/api/v4/categories/learn"));
    ASSERT_EQ(learn.size(), 1);
    EXPECT_TRUE(header(learn[0], "Login-secret").isEmpty());
    EXPECT_EQ(header(learn[0], "Customer-secret"), kCustomerSecret);
}

TEST_F(SEAPIRequestManagerTest, ListsFollowEveryPageIntoOneSet)
{
    addAccount();
    QJsonArray rows;
    for (int id = 101; id <= 125; ++id)
        rows.append(transaction(id));
    addTransactions(QStringLiteral("3001"), rows);
    // At 10 rows a page the 25 rows take three requests, with or without the repeated ones:
    // 101-110, 110-119 and 119-125, for example.
    server.call({{"cmd", "config"}, {"page_size", 10}, {"overlap", true}});
    auto c = client();
    int calls = 0;
    const auto list = fetchAll(c, nullptr, {{"from_id", 101}}, &calls);
    EXPECT_EQ(calls, 1);
    // Pages repeat their last row; each id once, in the order of the pages.
    QStringList ids;
    for (const auto& t : list)
        ids << t->id;
    QStringList expected;
    for (int id = 101; id <= 125; ++id)
        expected << QString::number(id);
    EXPECT_EQ(ids, expected);
    const auto r = server.requests(QStringLiteral("/api/v4/transactions"));
    ASSERT_EQ(r.size(), 3);
    EXPECT_EQ(r[0].toObject().value("query").toObject().value("account_id").toString(), QStringLiteral("3001"));
    // The number is sent as text: 101 arrives as "101" in the query.
    EXPECT_EQ(r[0].toObject().value("query").toObject().value("from_id").toString(), QStringLiteral("101"));
    // Later pages need the login secret just as the first does.
    EXPECT_EQ(header(r[1], "Login-secret"), kLoginSecret);

    // A failure on the second page delivers only the failure.
    server.clearLog();
    // Lets one request through and fails the next, so a first page of rows has already arrived
    // when the error comes.
    server.call({{"cmd", "force"}, {"path", "/api/v4/transactions"}, {"after", 1}, {"status", 500},
                 {"body", QJsonObject{{"error_class", "InternalServerError"}, {"error_message", "down"}}}});
    SEErrorPtr error;
    EXPECT_TRUE(fetchAll(c, &error, {}, &calls).empty());
    EXPECT_EQ(calls, 1);
    // Two requests: no retry of the failed page and no third page.
    EXPECT_EQ(server.requests(QStringLiteral("/api/v4/transactions")).size(), 2);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorClass, QStringLiteral("InternalServerError"));
    EXPECT_EQ(error->errorResponseObject.value("error_message").toString(), QStringLiteral("down"));

    // The account list is one request, whatever "next_id" says.
    bool done = false;
    size_t accounts = 0;
    c->fetchFullAccountsListForLoginSecret(
        kLoginSecret,
        [&](const std::vector<SEAccountPtr>& l) {
            accounts = l.size();
            done = true;
        },
        [&](const SEErrorPtr&) { done = true; });
    ASSERT_TRUE(spin([&] { return done; }));
    EXPECT_EQ(accounts, 1u);
    EXPECT_EQ(server.requests(QStringLiteral("/api/v4/accounts")).size(), 1);
}

TEST_F(SEAPIRequestManagerTest, NextPageOnlyRelativeToTheApi)
{
    auto c = client();
    // The accepted forms are a path with or without its leading slash. A scheme, even without a
    // host, a leading double slash or backslashes are refused, as a URL parser can read them as
    // more than a path; an empty string means no page.
    const struct {
        const char* next;
        bool accepted;
    } cases[] = {
        {"/api/v4/transactions?from_id=5", true}, {"api/v4/providers?from_id=2", true}, {"https://elsewhere.invalid/api/v4/x", false},
        {"//elsewhere.invalid/api", false},      {"http:api/v4", false},                {"\\\\elsewhere\\x", false},
        {"", false},
    };
    for (const auto& cs : cases) {
        const QString url = c->nextPageURL(QString::fromLatin1(cs.next));
        EXPECT_EQ(!url.isEmpty(), cs.accepted) << cs.next;
        if (cs.accepted) {
            // The slash closes the host and port: without it, a base ending in port 80 would also
            // match one ending in 8080.
            EXPECT_TRUE(url.startsWith(server.baseURL() + QLatin1Char('/'))) << cs.next;
        }
    }
    // On the wire: a page naming another host fails the list, and nothing goes there.
    addAccount();
    QJsonArray rows;
    for (int id = 1; id <= 5; ++id)
        rows.append(transaction(id));
    addTransactions(QStringLiteral("3001"), rows);
    // Two of the five rows fit the first page, so there has to be a next page, and it names a
    // foreign host.
    server.call({{"cmd", "config"}, {"page_size", 2}, {"foreign_next", true}});
    SEErrorPtr error;
    int calls = 0;
    EXPECT_TRUE(fetchAll(c, &error, {}, &calls).empty());
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorClass, QStringLiteral("SEBadNextPageError"));
    EXPECT_EQ(server.requests(QStringLiteral("/api/v4/transactions")).size(), 1);
}

TEST_F(SEAPIRequestManagerTest, TokenRequestsAlwaysAskForTheFrame)
{
    auto c = client();
    QJsonObject answer;
    bool done = false;
    // The parameters name no callback_type, yet the answer below must show iframe.
    c->requestCreateTokenWithParameters({{"return_to", "tallora://back"}, {"javascript_callback_type", "post_message"}},
                                        [&](const QJsonObject& o) {
                                            answer = o;
                                            done = true;
                                        },
                                        [&](const SEErrorPtr&) { done = true; });
    ASSERT_TRUE(spin([&] { return done; }));
    EXPECT_EQ(answer.value("data").toObject().value("callback_type").toString(), QStringLiteral("iframe"));
    EXPECT_TRUE(answer.value("data").toObject().value("connect_url").toString().startsWith(server.baseURL() + QStringLiteral("/connect")));

    // A missing argument sends nothing and still ends the call.
    server.clearLog();
    SEErrorPtr error;
    done = false;
    c->requestReconnectTokenForLoginSecret(QString(), {{"return_to", "x"}}, [&](const QJsonObject&) { done = true; }, [&](const SEErrorPtr& e) {
        error = e;
        done = true;
    });
    ASSERT_TRUE(spin([&] { return done; }));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorClass, QStringLiteral("SEPreconditionError"));
    EXPECT_EQ(error->errorMessage, QStringLiteral("Login secret cannot be nil."));
    EXPECT_EQ(server.log().size(), 0);
}

TEST_F(SEAPIRequestManagerTest, LoginPollEndsOnTheStagesTheDeadlineOrTheDelegate)
{
    // Each login request moves one stage on and the last stage repeats: start, fetching, finish
    // needs three requests, of which the first goes out without the clock, hence two advances.
    const struct {
        const char* name;
        QJsonArray stages;
        // Null, empty and filled are three separate inputs: only the filled one turns a finish
        // into a failure.
        QJsonValue failMessage;
        int advances;          // 5-second cycles after the first request
        const char* outcome;   // last delegate event, "" for none
        int loginRequests;
    } cases[] = {
        {"finishes", {"start", "fetching", "finish"}, QJsonValue(), 2, "finished", 3},
        {"finishes with a message", {"fetching", "finish"}, QStringLiteral("Wrong password"), 1, "failed", 2},
        {"empty message is success", {"finish"}, QStringLiteral(""), 0, "finished", 1},
        {"asks for input", {"start", "interactive"}, QJsonValue(), 1, "interactive", 2},
        {"never ends: deadline", {"fetching"}, QJsonValue(), 4, "failed", 3},
    };
    // With 5-second cycles, 12 s allow requests at 0, 5 and 10; at 15 the deadline is over, so
    // "never ends" sees three requests and then a failure. Set before the clients are created.
    platform::setConfigurationValue(QStringLiteral("SaltEdgeLoginPollTimeout"), QStringLiteral("12"));
    for (const auto& cs : cases) {
        server.call({{"cmd", "set_login"}, {"secret", kLoginSecret}, {"stages", cs.stages}, {"fail_message", cs.failMessage}});
        server.clearLog();
        // A new client for each case, so no poll of an earlier one can send a request counted
        // here.
        auto c = client();
        auto delegate = std::make_shared<RecordingDelegate>();
        bool refreshed = false;
        c->refreshLoginWithSecret(kLoginSecret, [&](const SELoginPtr&) { refreshed = true; }, [&](const SEErrorPtr&) { refreshed = true; }, delegate);
        ASSERT_TRUE(spin([&] { return refreshed; })) << cs.name;
        auto loginGets = [&] { return server.requests(QStringLiteral("/api/v4/login")).size(); };
        ASSERT_TRUE(spin([&] { return loginGets() >= 1; })) << cs.name;
        for (int i = 0; i < cs.advances; ++i) {
            // Taken before the clock moves; otherwise the new request might already be counted and
            // the wait below would run out.
            const int before = int(loginGets());
            testsupport::spinFor(std::chrono::milliseconds(150));  // the answer arrives and arms the next cycle
            // Advancing too early would lose a cycle, since a timer armed afterwards counts from
            // the later time.
            clock->advance(5);
            spin([&] { return int(loginGets()) > before || !delegate->events.isEmpty(); });
        }
        spin([&] { return !delegate->events.isEmpty(); });
        testsupport::spinFor(std::chrono::milliseconds(150));
        clock->advance(20);  // nothing more happens after the end
        testsupport::spinFor(std::chrono::milliseconds(200));
        // Joining the events also catches a second one: it would read "finished,failed".
        EXPECT_EQ(delegate->events.join(','), QString::fromLatin1(cs.outcome)) << cs.name;
        EXPECT_EQ(int(loginGets()), cs.loginRequests) << cs.name;
        if (QString::fromLatin1(cs.name) == QLatin1String("finishes with a message")) {
            EXPECT_EQ(delegate->message, QStringLiteral("Wrong password"));
        }
    }
    // The value is process-wide and would shorten the polls of later tests.
    platform::setConfigurationValue(QStringLiteral("SaltEdgeLoginPollTimeout"), std::nullopt);
}

TEST_F(SEAPIRequestManagerTest, PollStopsWhenNobodyListens)
{
    server.call({{"cmd", "set_login"}, {"secret", kLoginSecret}, {"stages", QJsonArray{"fetching"}}});
    auto c = client();
    auto loginGets = [&] { return server.requests(QStringLiteral("/api/v4/login")).size(); };

    // No delegate: the login is delivered and no poll starts.
    bool refreshed = false;
    c->refreshLoginWithSecret(kLoginSecret, [&](const SELoginPtr&) { refreshed = true; }, nullptr, nullptr);
    ASSERT_TRUE(spin([&] { return refreshed; }));
    // This stretch of real time gives an unwanted request the chance to reach the log.
    testsupport::spinFor(std::chrono::milliseconds(200));
    EXPECT_EQ(loginGets(), 0);

    // The delegate goes: the next cycle sends nothing.
    auto delegate = std::make_shared<RecordingDelegate>();
    c->refreshLoginWithSecret(kLoginSecret, nullptr, nullptr, delegate);
    ASSERT_TRUE(spin([&] { return loginGets() == 1; }));
    // Lets the answer arrive and the next cycle be armed; without that the test would only show a
    // poll not yet scheduled.
    testsupport::spinFor(std::chrono::milliseconds(150));
    // Drops the last reference, which works only as long as the client does not own the delegate.
    delegate.reset();
    clock->advance(5);
    testsupport::spinFor(std::chrono::milliseconds(200));
    EXPECT_EQ(loginGets(), 1);

    // The client goes: its polls end with it.
    auto other = std::make_shared<RecordingDelegate>();
    c->refreshLoginWithSecret(kLoginSecret, nullptr, nullptr, other);
    ASSERT_TRUE(spin([&] { return loginGets() == 2; }));
    testsupport::spinFor(std::chrono::milliseconds(150));
    c.reset();
    // Sixty seconds are twelve cycles, any of which would add a request.
    clock->advance(60);
    testsupport::spinFor(std::chrono::milliseconds(200));
    EXPECT_EQ(loginGets(), 2);
    // A client that goes reports no failure either; its delegate hears nothing.
    EXPECT_TRUE(other->events.isEmpty());
}

TEST_F(SEAPIRequestManagerTest, LogsHoldNoSecret)
{
    addAccount();
    addTransactions(QStringLiteral("3001"), QJsonArray{transaction(1)});
    server.call({{"cmd", "set_login"}, {"secret", kLoginSecret}, {"stages", QJsonArray{"finish"}}});
    // Starts before the client exists, so whatever it logs while being set up is searched too.
    testsupport::StderrCapture capture(true);
    auto c = client();
    fetchAll(c);
    auto delegate = std::make_shared<RecordingDelegate>();
    // Runs the poll to its finish, so its log lines are covered as well.
    c->refreshLoginWithSecret(kLoginSecret, nullptr, nullptr, delegate);
    spin([&] { return !delegate->events.isEmpty(); });
    bool done = false;
    c->removeLoginWithSecret(kLoginSecret, [&](const QJsonObject&) { done = true; }, [&](const SEErrorPtr&) { done = true; });
    spin([&] { return done; });
    const QByteArray text = capture.text();
    // Proves that the client's logging was captured; an empty text would hold no secret either.
    EXPECT_TRUE(text.contains("SaltEdge"));
    for (const QString& secret : {SaltEdgeTestServer::kSecret, kCustomerSecret, kLoginSecret})
        EXPECT_FALSE(text.contains(secret.toUtf8())) << secret.toStdString();
}
