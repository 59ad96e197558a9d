// The request layer against the proxy stand-in: the form body, the proxy's
// error answers, resends, trust, paging and the shape checks.
#include "YodleeFixture.h"

#include "platform/foundation/Configuration.h"
#include "platform/net/URLConnection.h"

#include <QJsonDocument>

namespace {

// Runs the request layer against the test server and checks both ends of a call: what the server
// logged and what the callbacks reported. A test prepares answers with force or item, starts an
// asynchronous call through YIRequestHandler or YIAPIRequestManager, and waits in pump until a
// callback has set a flag. It then compares the outcome with the request found in the server's
// log. That log grows through a test, so steps that count requests clear it first. RequestOutcome
// is what post gathers from the two callbacks, and its counter shows an answer that comes twice.
struct RequestOutcome {
    bool done = false;
    bool ok = false;
    QJsonValue value;
    YIError error;
    int calls = 0;
};

} // namespace

// Adds the waiting around asynchronous calls, so that tests can be written as straight code. The
// token helpers build on one another: a consumer login needs the cobrand token, so cobToken has to
// run before consToken.
class YodleeRequestTest : public YodleeFixture {
protected:
    // Sends one POST to a REST path and waits for its one outcome.
    RequestOutcome post(const QString& path, const YIParameters& params)
    {
        // Held by a shared pointer that the callbacks copy. A callback that comes after post has
        // returned then still writes to living memory.
        auto out = std::make_shared<RequestOutcome>();
        YIRequestHandler::sendPOSTRequestWithURL(
            YIAPIRequestManager::apiURL(path), params, {},
            [out](const QJsonValue& v) {
                // Counted and not just flagged, because done and ok would look the same after a
                // second callback.
                ++out->calls;
                out->done = out->ok = true;
                out->value = v;
            },
            [out](const YIError& e) {
                ++out->calls;
                out->done = true;
                out->error = e;
            });
        pump([out] { return out->done; });
        // pump returns at the first callback. This extra time lets a wrong second one arrive
        // before the outcome is copied, so that calls can show 2.
        settle(100);
        return *out;
    }
    // The token a sign-in call answers (empty when it fails).
    QString tokenOf(const std::function<void(YIAPIRequestManager::TokenSuccess, YIFailure)>& signIn)
    {
        // The callbacks capture these locals by reference, so the function has to wait for one of
        // them before it returns. Both set done: a refused login ends the wait as well and leaves
        // the token empty.
        QString token;
        bool done = false;
        signIn(
            [&](const QString& t, const QJsonValue&) {
                token = t;
                done = true;
            },
            [&](const YIError&) { done = true; });
        pump([&] { return done; });
        return token;
    }
    QString cobToken()
    {
        return tokenOf([](auto ok, auto fail) {
            YIAPIRequestManager::manager()->cobLogin(YodleeTestServer::kCobrandLogin, YodleeTestServer::kCobrandPassword, ok, fail);
        });
    }
    QString consToken(const QString& cob)
    {
        // The generic lambda takes whatever callback types tokenOf passes on. The cobrand token is
        // captured by reference, which is enough because tokenOf waits inside this call.
        return tokenOf([&cob](auto ok, auto fail) {
            YIAPIRequestManager::manager()->consLogin(YodleeTestServer::kConsumerLogin, YodleeTestServer::kConsumerPassword, cob, ok, fail);
        });
    }
};

TEST_F(YodleeRequestTest, TheBodyIsAFormOfSeparatelyEncodedValues)
{
    // Holds the characters that break a form when the value is not encoded as a whole: a raw &
    // would start a new field, a raw + would be read as a space, and the literal %26 would come
    // back as &. The last letter checks text outside ASCII.
    const QString tricky = QStringLiteral("a&b=c+d %26 é");
    // The answer to this login does not matter and is dropped. What counts is the request as the
    // server decoded it.
    post(QStringLiteral("authenticate/login"), {{QStringLiteral("login"), tricky}, {QStringLiteral("password"), QStringLiteral("p=1&x=2")}});
    const QJsonObject r = server->requests(QStringLiteral("authenticate/login")).at(0).toObject();
    const QJsonObject params = r.value("params").toObject();
    EXPECT_EQ(params.value("login").toString(), tricky);
    EXPECT_EQ(params.value("password").toString(), QStringLiteral("p=1&x=2"));
    // Without encoding, the password p=1&x=2 would split at the & and leave a field x with the
    // value 2.
    EXPECT_FALSE(params.contains("x"));
    EXPECT_EQ(r.value("ctype").toString(), QStringLiteral("application/x-www-form-urlencoded"));
    EXPECT_TRUE(r.value("ua").toString().startsWith(QStringLiteral("iTallora/")));
}

TEST_F(YodleeRequestTest, ProxyErrorsAndBadAnswersEndInOneFailure)
{
    // One row for each way an answer can fail. A body that does not parse is judged before the
    // status: 500 with the text oops gives code 3840, while 503 with a JSON body gives the bad
    // status error. A 503 and an unparsed body are tried three times, but a 404 and errors told
    // inside valid JSON are sent once.
    struct Case {
        const char* name;
        QJsonObject hook;
        // How many requests the forced answer covers. Rows that are sent again need 3, or a later
        // try would get the server's ordinary answer and the failure would not last.
        int times;
        QString domain;
        int code;
        QString detail;
        int requests;  // tries sent
        // The HTTP status reported with the error. It is what tells the two unparsed rows apart,
        // since 200 and 500 end there with the same domain, code and text.
        qint64 status;
    } cases[] = {
        {"503 thrice", {{"http", 503}, {"body", QJsonObject{{"x", 1}}}}, 3, YILocalErrorDomain, 0, "Server send bad response status.", 3, 503},
        {"404", {{"http", 404}, {"body", QJsonObject{}}}, 1, YILocalErrorDomain, 0, "Server send bad response status.", 1, 404},
        {"not JSON thrice", {{"raw", "<html>"}}, 3, YILocalErrorDomain, 3840, "Could not parse server response.", 3, 200},
        {"500 not JSON thrice", {{"http", 500}, {"raw", "oops"}}, 3, YILocalErrorDomain, 3840, "Could not parse server response.", 3, 500},
        {"Error list", {{"body", QJsonObject{{"Error", QJsonArray{QJsonObject{{"errorDetail", "X"}}}}}}}, 1, YIServerErrorDomain, 0, "X", 1, 200},
        {"Error text", {{"body", QJsonObject{{"Error", "X"}}}}, 1, YIServerErrorDomain, 0, "Can't detect error detail returned by server.", 1, 200},
        {"errorOccurred", {{"body", QJsonObject{{"errorOccurred", "true"}, {"message", "M"}}}}, 1, YIServerErrorDomain, 0, "M", 1, 200},
    };
    for (const auto& c : cases) {
        // The count below covers the whole log, so requests of the row before would be added to
        // this one.
        server->clearLog();
        // The hook names the path without a leading slash while post is given one with it. Both
        // spellings lead to the same server path.
        server->force(QStringLiteral("jsonsdk/Refresh/stopRefresh"), c.hook, c.times);
        const double before = clock->now();
        const RequestOutcome o = post(QStringLiteral("/jsonsdk/Refresh/stopRefresh"), {{QStringLiteral("itemId"), QStringLiteral("1")}});
        // Three tries still have to end in a single callback: a failed try in between is not
        // reported.
        EXPECT_EQ(o.calls, 1) << c.name;
        EXPECT_FALSE(o.ok) << c.name;
        EXPECT_EQ(o.error.domain, c.domain) << c.name;
        EXPECT_EQ(o.error.code, c.code) << c.name;
        EXPECT_EQ(o.error.errorDetail, c.detail) << c.name;
        EXPECT_EQ(o.error.responseStatus, c.status) << c.name;
        EXPECT_EQ(count(QStringLiteral("jsonsdk/Refresh/stopRefresh")), c.requests) << c.name;
        // Rows with one request have no pause to measure. With three tries there are two gaps, so
        // at least 2 * 3 = 6 seconds must have passed on the fixture's clock.
        if (c.requests == 3) {
            EXPECT_GE(clock->now() - before, 6.0) << c.name;  // two pauses of 3 s
        }
    }
    // The unparsed body travels with the error.
    server->force(QStringLiteral("jsonsdk/Refresh/stopRefresh"), {{"raw", "plain"}}, 3);
    // The hook covers three answers because an unparsed body is sent again. The error looked at
    // here is the one left after the last try.
    const RequestOutcome o = post(QStringLiteral("/jsonsdk/Refresh/stopRefresh"), {});
    // The body is kept as bytes under its own key, so text that is not JSON can still be looked at
    // by whoever gets the error.
    EXPECT_EQ(o.error.response.toMap().value(QStringLiteral("plain_response")).toByteArray(), QByteArray("plain"));
    // Another value of errorOccurred is no error.
    server->force(QStringLiteral("jsonsdk/Refresh/stopRefresh"), {{"body", QJsonObject{{"errorOccurred", "false"}}}});
    // The field is present but holds the text false, so its presence alone must not turn the
    // answer into a failure. Compare the errorOccurred row above, where the text is true.
    EXPECT_TRUE(post(QStringLiteral("/jsonsdk/Refresh/stopRefresh"), {}).ok);
}

TEST_F(YodleeRequestTest, ATransientFailureIsSentAgainAndThenSucceeds)
{
    // Forced answers are used up in the order they were queued: this one meets the first try and
    // the next one meets the resend. The count of 2 below shows that both were used.
    server->force(QStringLiteral("jsonsdk/Refresh/stopRefresh"), {{"http", 503}, {"body", QJsonObject{}}});
    server->force(QStringLiteral("jsonsdk/Refresh/stopRefresh"), {{"body", QJsonObject{}}});
    const RequestOutcome o = post(QStringLiteral("/jsonsdk/Refresh/stopRefresh"), {});
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(count(QStringLiteral("jsonsdk/Refresh/stopRefresh")), 2);
    // A dropped connection is transient too.
    server->clearLog();
    // The server closes the connection and gives no HTTP answer, so there is no status to judge
    // by. The try is logged all the same, which is why the count is again 2.
    server->force(QStringLiteral("jsonsdk/Refresh/stopRefresh"), {{"close", true}});
    server->force(QStringLiteral("jsonsdk/Refresh/stopRefresh"), {{"body", QJsonObject{}}});
    EXPECT_TRUE(post(QStringLiteral("/jsonsdk/Refresh/stopRefresh"), {}).ok);
    EXPECT_EQ(count(QStringLiteral("jsonsdk/Refresh/stopRefresh")), 2);
}

TEST_F(YodleeRequestTest, TheClientTrustsTheConfiguredAuthorityOnly)
{
    // Without the test CA the server's certificate is foreign.
    platform::setConfigurationValue(QStringLiteral("YodleeCACertificatesPath"), std::nullopt);
    // The setting was changed just before this call and takes effect at once, so the authority is
    // not fixed for the whole run.
    RequestOutcome o = post(QStringLiteral("authenticate/login"), {});
    EXPECT_EQ(o.error.domain, YILocalErrorDomain);
    EXPECT_EQ(o.error.code, URLConnection::SecureConnectionFailed);
    // The TLS handshake fails before a request is sent, so the server has nothing to log even
    // though a connection was attempted.
    EXPECT_EQ(count(QStringLiteral("authenticate/login")), 0);
    // A CA file that holds no certificate sends nothing.
    platform::setConfigurationValue(QStringLiteral("YodleeCACertificatesPath"), QStringLiteral("/nonexistent/ca.pem"));
    o = post(QStringLiteral("authenticate/login"), {});
    // A configured file that cannot be used ends in the same error as a foreign certificate. It
    // does not fall back to trusting the connection.
    EXPECT_EQ(o.error.code, URLConnection::SecureConnectionFailed);
    // Puts the working authority back, so the setting does not stay broken after the checks.
    platform::setConfigurationValue(QStringLiteral("YodleeCACertificatesPath"), server->caPath());
    EXPECT_EQ(count(QString()), 0);
}

TEST_F(YodleeRequestTest, AnUnconfiguredProviderSendsNothing)
{
    // Kept so that it can be put back before the second half. There the missing credentials have
    // to stop the login, not the missing host.
    const auto host = platform::configurationValue(QStringLiteral("YodleeHost"));
    platform::setConfigurationValue(QStringLiteral("YodleeHost"), QString());
    // Registration reports false when there is no host, so a caller can tell that the provider was
    // not set up.
    EXPECT_FALSE(YodleeBankService::registerIfConfigured());
    auto out = std::make_shared<RequestOutcome>();
    // Sent by hand and not through post, because the state has to be seen after the call returns
    // and before the loop runs. No success callback is given, as this request cannot succeed.
    YIRequestHandler::sendPOSTRequestWithURL(YIAPIRequestManager::apiURL(QStringLiteral("authenticate/login")), {{QStringLiteral("a"), QStringLiteral("b")}},
                                             {}, nullptr, [out](const YIError& e) {
                                                 out->done = true;
                                                 out->error = e;
                                             });
    EXPECT_FALSE(out->done);  // answered on the main loop, not before the call returns
    pump([out] { return out->done; });
    EXPECT_EQ(out->error.errorDetail, QStringLiteral("Cannot send a request to an empty URL."));
    // The error carries the parameters of the request it belongs to, even though nothing was sent.
    EXPECT_EQ(out->error.requestParams.value(QStringLiteral("a")).toString(), QStringLiteral("b"));
    // Nor does the cobrand login without credentials.
    platform::setConfigurationValue(QStringLiteral("YodleeHost"), host);
    bool failed = false;
    // The host is valid again at this point, so the empty login and password are what makes the
    // call fail. The failure still has to reach the callback, or the wait would not end by it.
    YIAPIRequestManager::manager()->cobLogin(QString(), QString(), nullptr, [&](const YIError&) { failed = true; });
    pump([&] { return failed; });
    EXPECT_EQ(count(QString()), 0);
}

TEST_F(YodleeRequestTest, OperationsCheckTheShapeOfTheirAnswers)
{
    auto m = YIAPIRequestManager::manager();
    const QString cob = cobToken();
    // The operations below need both tokens. Going on without them would show login errors in
    // place of the shape errors that are under test.
    ASSERT_FALSE(cob.isEmpty());
    // Item summary of an item gone at Yodlee.
    QString cons;
    bool done = false;
    m->consLogin(YodleeTestServer::kConsumerLogin, YodleeTestServer::kConsumerPassword, cob, [&](const QString& t, const QJsonValue&) {
        cons = t;
        done = true;
    }, [&](const YIError&) { done = true; });
    pump([&] { return done; });
    ASSERT_FALSE(cons.isEmpty());

    // A YIError is assigned to this wider type, so one variable can be checked for the local, the
    // server and the OnlineBankErrorDomain failures.
    Error got;
    done = false;
    // The test puts no item 404 on the server. The answer for an unknown item is turned into the
    // core's own LoginGone code, which callers outside the provider can act on.
    m->getItemSummary(QStringLiteral("404"), cob, cons, 0, 0, 4, 4, nullptr, [&](const YIError& e) {
        got = e;
        done = true;
    });
    pump([&] { return done; });
    EXPECT_EQ(got.domain, OnlineBankErrorDomain);
    EXPECT_EQ(got.code, int(OnlineBankErrorCode::LoginGone));

    // Answers that arrive with status 200 and parse well, yet must fail. The two summary bodies
    // have the wrong shape and give a local error. An errorCode counts both as the text 415 and as
    // the number 415. A registration with userId 0 is refused even when it brings a session token.
    struct Case {
        const char* path;
        QJsonObject body;
        QString domain;
        int code;
    } cases[] = {
        {"jsonsdk/DataService/getItemSummaryForItem1", {{"key", QJsonObject{{"a", 1}}}}, YILocalErrorDomain, 0},
        {"jsonsdk/DataService/getItemSummaryForItem1", {{"key", QJsonObject{}}, {"b", 1}}, YILocalErrorDomain, 0},
        {"jsonsdk/ItemManagement/removeItem", {{"errorCode", "415"}}, YIServerErrorDomain, 415},
        {"jsonsdk/ItemManagement/removeItem", {{"errorCode", 415}}, YIServerErrorDomain, 415},
        {"jsonsdk/UserRegistration/register3",
         {{"userId", 0}, {"userContext", QJsonObject{{"conversationCredentials", QJsonObject{{"sessionToken", "t"}}}}}}, YIServerErrorDomain, 0},
    };
    for (const auto& c : cases) {
        server->force(QString::fromLatin1(c.path), {{"body", c.body}});
        done = false;
        // Cleared for every row, because neighbours expect the same error. If a row wrongly
        // succeeded, the error of the row before would otherwise make it pass.
        got = Error();
        auto fail = [&](const YIError& e) {
            got = e;
            done = true;
        };
        const QString path = QString::fromLatin1(c.path);
        // The path picks the operation, so the forced answer and the call that meets it cannot
        // drift apart. A path that matches neither ending goes to the registration.
        if (path.endsWith(QLatin1String("getItemSummaryForItem1")))
            m->getItemSummary(QStringLiteral("77"), cob, cons, 0, 0, 4, 4, [&](const QJsonObject&) { done = true; }, fail);
        else if (path.endsWith(QLatin1String("removeItem")))
            m->removeItemId(QStringLiteral("77"), cob, cons, [&] { done = true; }, fail);
        else
            m->registerConsumerLogin(QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z"), cob, [&](const QString&, const QJsonValue&) { done = true; },
                                     fail);
        pump([&] { return done; });
        EXPECT_EQ(got.domain, c.domain) << c.path;
        EXPECT_EQ(got.code, c.code) << c.path;
    }

    // Summary without item data finds the requested item in the list.
    server->item(QStringLiteral("5"), {{"consumer", YodleeTestServer::kConsumerLogin}});
    // Two items belong to the consumer and the second one is asked for, so code that simply took
    // the first entry of the list would fail.
    server->item(QStringLiteral("7"), {{"consumer", YodleeTestServer::kConsumerLogin}});
    QJsonObject summary;
    done = false;
    m->getItemSummaryWithoutItemData(QStringLiteral("7"), cob, cons, [&](const QJsonObject& s) {
        summary = s;
        done = true;
    }, [&](const YIError&) { done = true; });
    pump([&] { return done; });
    // toInt gives 0 for a JSON text, so this also needs the id to be a number in the summary.
    EXPECT_EQ(summary.value("itemId").toInt(), 7);

    // Fixed parameters: the stop reason 0 is sent as 101, item lists are indexed.
    server->clearLog();
    done = false;
    // A null item id and the reason 0 are given on purpose, to see what is sent in their place.
    m->stopRefreshItemId(QString(), cob, cons, 0, [&](const QJsonValue&) { done = true; }, [&](const YIError&) { done = true; });
    pump([&] { return done; });
    const QJsonObject stop = server->requests(QStringLiteral("jsonsdk/Refresh/stopRefresh")).at(0).toObject().value("params").toObject();
    EXPECT_EQ(stop.value("reason").toString(), QStringLiteral("101"));
    EXPECT_TRUE(stop.contains("itemId"));  // an absent text is sent empty
    // A missing key would also read as an empty text here, so only the contains check before it
    // proves that the field was sent.
    EXPECT_EQ(stop.value("itemId").toString(), QString());
    done = false;
    m->getRefreshInfo({QStringLiteral("11"), QStringLiteral("12")}, cob, cons, [&](const std::vector<YIRefreshInfoPtr>&) { done = true; },
                      [&](const YIError&) { done = true; });
    pump([&] { return done; });
    const QJsonObject info = server->requests(QStringLiteral("jsonsdk/Refresh/getRefreshInfo1")).at(0).toObject().value("params").toObject();
    // The index is part of the field name and starts at 0, in the order of the ids that were
    // passed.
    EXPECT_EQ(info.value("itemIds[0]").toString(), QStringLiteral("11"));
    EXPECT_EQ(info.value("itemIds[1]").toString(), QStringLiteral("12"));
}

TEST_F(YodleeRequestTest, SearchesFetchEveryPageAndKeepTheSearchedAccount)
{
    auto m = YIAPIRequestManager::manager();
    const QString cob = cobToken();
    const QString cons = consToken(cob);
    bool done = false;

    // The search answer itself brings up to 500 rows, and the rest is fetched in pages of 500. So
    // 500 hits need no page request and 501 need one. With 1234 hits 734 remain, which takes two
    // requests: 500 and then 234.
    struct Case {
        int hits;
        int pageRequests;
    } cases[] = {{0, 0}, {500, 0}, {501, 1}, {1234, 2}};
    for (const auto& c : cases) {
        server->item(QStringLiteral("90"), {{"consumer", YodleeTestServer::kConsumerLogin}, {"transactions", QJsonArray()}});
        server->call({{"cmd", "generate"}, {"id", "90"}, {"count", c.hits}, {"account", 31}});
        // Cleared after the item is set up and before the search, so that index 0 below is this
        // row's search.
        server->clearLog();
        YITransactionSearchExecInfoPtr info;
        done = false;
        YIAPIRequestManager::SearchFilter f;
        f.transactionStatusId = 1;
        m->executeUserSearchRequest(cob, cons, f, [&](const YITransactionSearchExecInfoPtr& i) {
            info = i;
            done = true;
        }, [&](const YIError&) { done = true; });
        pump([&] { return done; });
        // info stays null when the failure callback ran, and stopping here keeps the next line
        // from following a null pointer.
        ASSERT_TRUE(info) << c.hits;
        EXPECT_EQ(info->transactionsDictsArray.size(), c.hits);
        EXPECT_EQ(count(QStringLiteral("jsonsdk/TransactionSearchService/getUserTransactions")), c.pageRequests) << c.hits;
        const QJsonObject p = server->requests(QStringLiteral("jsonsdk/TransactionSearchService/executeUserSearchRequest")).at(0).toObject().value("params").toObject();
        // No dates were set in the filter, so the widest range is sent in place of empty fields.
        EXPECT_EQ(p.value("transactionSearchRequest.searchFilter.postDateRange.fromDate").toString(), QStringLiteral("01-01-0001"));
        EXPECT_EQ(p.value("transactionSearchRequest.searchFilter.postDateRange.toDate").toString(), QStringLiteral("01-01-9999"));
        EXPECT_EQ(p.value("transactionSearchRequest.ignoreUserInput").toString(), QStringLiteral("true"));
        // Without a search text the field is left out and ignoreUserInput says true. The account
        // field is likewise left out when the filter names no account.
        EXPECT_FALSE(p.contains("transactionSearchRequest.userInput"));
        EXPECT_FALSE(p.contains("transactionSearchRequest.searchFilter.itemAccountId.identifier"));
    }
    // Narrowed to the account: rows of another account are dropped.
    server->item(QStringLiteral("90"), {{"transactions", QJsonArray{QJsonObject{{"viewKey", QJsonObject{{"transactionId", 1}}}, {"account", QJsonObject{{"itemAccountId", 31}}}},
                                                                    QJsonObject{{"viewKey", QJsonObject{{"transactionId", 2}}}, {"account", QJsonObject{{"itemAccountId", 32}}}},
                                                                    QJsonObject{{"viewKey", QJsonObject{{"transactionId", 3}}}}}}});
    // The forced answer holds all three of its hits, so no page request follows. Its rows name
    // account 31, account 32 and no account at all.
    server->force(QStringLiteral("jsonsdk/TransactionSearchService/executeUserSearchRequest"),
                  {{"body", QJsonObject{{"numberOfHits", 3}, {"searchIdentifier", QJsonObject{{"identifier", "s"}}},
                                        {"searchResult", QJsonObject{{"transactions", QJsonArray{QJsonObject{{"account", QJsonObject{{"itemAccountId", 31}}}},
                                                                                                 QJsonObject{{"account", QJsonObject{{"itemAccountId", 32}}}},
                                                                                                 QJsonObject{}}}}}}}});
    YITransactionSearchExecInfoPtr info;
    done = false;
    YIAPIRequestManager::SearchFilter f;
    f.itemAccountId = 31;
    f.userInput = QStringLiteral("rent");
    // 1457172000 is 10:00 UTC on 5 March 2016, and 13.5 hours later it is 23:30 on the same day.
    // The expected 03-05-2016 therefore follows the UTC day; a zone one hour further east would
    // already give the 6th.
    f.postFromDate = Date(1457172000.0 + 13.5 * 3600);
    m->executeUserSearchRequest(cob, cons, f, [&](const YITransactionSearchExecInfoPtr& i) {
        info = i;
        done = true;
    }, [&](const YIError&) { done = true; });
    pump([&] { return done; });
    ASSERT_TRUE(info);
    // The row of account 32 is dropped. The row that names no account stays, because nothing shows
    // that it belongs elsewhere.
    EXPECT_EQ(info->transactionsDictsArray.size(), 2);
    // The log was not cleared after the loop and still holds the search of its last row, so the
    // newest entry has to be read and not the first.
    const QJsonObject p = server->requests(QStringLiteral("jsonsdk/TransactionSearchService/executeUserSearchRequest")).last().toObject().value("params").toObject();
    EXPECT_EQ(p.value("transactionSearchRequest.searchFilter.postDateRange.fromDate").toString(), QStringLiteral("03-05-2016"));
    EXPECT_EQ(p.value("transactionSearchRequest.ignoreUserInput").toString(), QStringLiteral("false"));
    EXPECT_EQ(p.value("transactionSearchRequest.userInput").toString(), QStringLiteral("rent"));
    EXPECT_EQ(p.value("transactionSearchRequest.searchFilter.itemAccountId.identifier").toString(), QStringLiteral("31"));
}

TEST_F(YodleeRequestTest, PagesJoinInTheirOrderAndAFailedPageEndsTheSearchOnce)
{
    auto m = YIAPIRequestManager::manager();
    const QString cob = cobToken();
    const QString cons = consToken(cob);
    const QString page = QStringLiteral("jsonsdk/TransactionSearchService/getUserTransactions");
    server->item(QStringLiteral("90"), {{"consumer", YodleeTestServer::kConsumerLogin}, {"transactions", QJsonArray()}});
    // 1234 rows make one search answer and two page requests, which gives a middle part that can
    // be replaced.
    server->call({{"cmd", "generate"}, {"id", "90"}, {"count", 1234}, {"account", 31}});
    // Counts both outcomes separately, so a search that reports success and failure would be seen,
    // as would one that reports either of them twice.
    struct Result {
        int successes = 0;
        int failures = 0;
        QList<qint64> ids;
    };
    auto search = [&] {
        Result r;
        YIAPIRequestManager::SearchFilter f;
        // Naming the account switches on the filter that drops rows of other accounts, in the
        // search answer as well as in the pages.
        f.itemAccountId = 31;
        m->executeUserSearchRequest(
            cob, cons, f,
            [&](const YITransactionSearchExecInfoPtr& info) {
                ++r.successes;
                // The ids are gathered in the order of the joined list, which is what the order
                // check further down relies on.
                for (const QJsonValue& t : info->transactionsDictsArray)
                    r.ids << t.toObject().value("viewKey").toObject().value("transactionId").toInteger();
            },
            [&](const YIError&) { ++r.failures; });
        pump([&] { return r.successes + r.failures > 0; });
        settle(200);  // a second outcome would arrive here
        return r;
    };

    // The second of three pages holds a row of another account (dropped) and
    // one that names no account (kept), between the pages around it.
    server->force(page, {{"body", QJsonObject{{"transactions", QJsonArray{QJsonObject{{"viewKey", QJsonObject{{"transactionId", 2}}}, {"account", QJsonObject{{"itemAccountId", 32}}}},
                                                                          QJsonObject{{"viewKey", QJsonObject{{"transactionId", 3}}}}}}}}});
    Result r = search();
    EXPECT_EQ(r.successes, 1);
    EXPECT_EQ(r.failures, 0);
    // The generated rows have ids from 900000 up. The first 500 come from the search answer, the
    // replaced middle part leaves just id 3, and rows 1000 to 1233 close the list: 500 + 1 + 234 =
    // 735 ids.
    QList<qint64> expected;
    for (qint64 n = 0; n < 500; ++n)
        expected << 900000 + n;
    expected << 3;
    for (qint64 n = 1000; n < 1234; ++n)
        expected << 900000 + n;
    // Comparing lists checks the order too, so pages joined in the wrong order fail even when
    // every row is there.
    EXPECT_EQ(r.ids, expected);

    // A page that fails (the proxy's error, then a broken answer) ends the
    // search in one failure; the pages after it are never asked for.
    for (const QJsonObject& hook : {QJsonObject{{"body", QJsonObject{{"Error", QJsonArray{QJsonObject{{"errorDetail", "Search expired"}}}}}}},
                                    QJsonObject{{"body", QJsonObject{{"rows", QJsonArray()}}}}}) {
        server->clearLog();
        // An empty hook leaves the first page request to its normal answer, so the failure meets
        // the second one, after some rows have already been gathered.
        server->force(page, {});
        server->force(page, hook);
        r = search();
        EXPECT_EQ(r.successes, 0) << QJsonDocument(hook).toJson().constData();
        EXPECT_EQ(r.failures, 1) << QJsonDocument(hook).toJson().constData();
        // One page that was answered and one that failed. The failed page is not sent again, since
        // its answer was valid JSON with a normal status.
        EXPECT_EQ(count(page), 2);
    }
}
