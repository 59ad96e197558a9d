// Linking a bank login against the proxy stand-in: the login form, adding
// an item through its first refresh, updating its credentials and answering
// the bank's multi-factor questions. Every operation ends exactly once.
#include "LoginFieldInput.h"
#include "YodleeFixture.h"

#include "core/manager/FacadeClock.h"
#include "core/online/yodlee/YICodes.h"
#include "platform/net/URLConnection.h"

#include <QJsonDocument>

namespace {

// Text that doesn't parse, or whose top level isn't an object, gives an empty object and no error,
// so a typo in one of the literals shows up only as missing fields in a test.
QJsonObject obj(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Three components but four fields: the second component nests PASSWORD and PIN in a
// fieldInfoList. DOB is one field with two identifiers, DAY and YEAR, so it takes two inputs. The
// name "LOGIN<&>" carries characters that have to be escaped in XML.
const char* kForm = R"({
  "conjunctionOp": {"conjuctionOp": 1},
  "componentList": [
    {"valueIdentifier": "LOGIN", "name": "LOGIN<&>", "displayName": "User", "fieldType": {"typeName": "IF_LOGIN"}},
    {"fieldInfoList": [
       {"valueIdentifier": "PASSWORD", "name": "PASSWORD", "fieldType": {"typeName": "IF_PASSWORD"}},
       {"valueIdentifier": "PIN", "name": "PIN", "fieldType": {"typeName": "TEXT"}}]},
    {"valueIdentifiers": ["DAY", "YEAR"], "name": "DOB", "fieldTypes": [{"typeName": "TEXT"}, {"typeName": "TEXT"}]}
  ]})";

// The metaData values Q1 and Q2 are the keys under which the tests attach their answers, and they
// go back to the proxy with the answers.
const char* kQuestions = R"({"questionAndAnswerValues": [
    {"question": "Pet?", "metaData": "Q1", "responseFieldType": "text", "questionFieldType": "label"},
    {"question": "City?", "metaData": "Q2", "responseFieldType": "text", "questionFieldType": "label"}]})";

// What one operation reported. The callbacks share it through a shared_ptr, so a late callback
// still has a valid place to write to.
struct Outcome {
    QStringList calls;  // in order: "passed", "success", "mfa", "error"
    // The id from the latest callback that carried one. Errors recorded through errorOnly() carry
    // none and leave it as it was.
    QString itemId;
    YIError error;
    YIMFAResponsePtr mfa;
    // Manual clock reading at the latest end; "passed" doesn't set it.
    double endedAt = 0;
    // Counts every call except "passed", which reports progress and may come before the real end.
    // {"passed", "success"} gives 2 - 1 = 1; a value above 1 means the operation ended twice.
    int ends() const { return int(calls.size()) - int(calls.count(QStringLiteral("passed"))); }
};

} // namespace

class YodleeLinkingTest : public YodleeFixture {
protected:
    // PIN gets no input on purpose, so the tests also cover a field left blank. The login and
    // password contain "&" and "<" to exercise the escaping of values.
    OnlineBankLoginFieldPtr typedForm()
    {
        auto form = OnlineBankLoginField::loginFieldWithYodleeJSONDict(obj(kForm));
        attachInputs(form, {{"LOGIN", "me & you"}, {"PASSWORD", "hunter<2>"}, {"DAY", "05"}, {"YEAR", "1980"}});
        return form;
    }
    // Callbacks that record into out; each end stamps the manual clock.
    auto recorder(const std::shared_ptr<Outcome>& out)
    {
        // The tuple holds success, mfa and passed in the order the service takes them. The error
        // callback is left to the caller because its signature differs: adding an item reports an
        // id with the error, the other operations report the error alone.
        auto success = [this, out](const QString& id) {
            out->calls << QStringLiteral("success");
            out->itemId = id;
            out->endedAt = clock->now();
        };
        auto mfa = [this, out](const QString& id, const YIMFAResponsePtr& r) {
            out->calls << QStringLiteral("mfa");
            out->itemId = id;
            out->mfa = r;
            out->endedAt = clock->now();
        };
        auto passed = [out](const QString& id) {
            out->calls << QStringLiteral("passed");
            out->itemId = id;
        };
        return std::make_tuple(success, mfa, passed);
    }
    // Runs until the operation ends, then makes sure nothing more comes.
    void finish(const std::shared_ptr<Outcome>& out)
    {
        // If no end comes, pump() gives up after its wall time limit and the missing call shows in
        // the caller's check of calls.
        pump([out] { return out->ends() > 0; }, 1.0);
        settle(150);
        // Thirty seconds is far longer than the three between two MFA asks, so a timer left
        // running after the end would fire here, and the second settle() lets its answer add to
        // calls.
        clock->advance(30);
        settle(150);
    }
    std::shared_ptr<Outcome> add(const QString& bank, const QJsonObject& item, const OnlineBankLoginFieldPtr& form)
    {
        server->call({{"cmd", "next_item"}, {"data", item}});
        auto out = std::make_shared<Outcome>();
        auto [success, mfa, passed] = recorder(out);
        // The test's only reference to the service is a temporary that is gone after this
        // statement, so the operation has to run to its end without the caller holding the
        // service.
        service(QString())->submitLoginFormToAddContentBankId(bank, form, success, mfa, passed, [this, out](const QString& id, const YIError& e) {
            out->calls << QStringLiteral("error");
            out->itemId = id;
            out->error = e;
            out->endedAt = clock->now();
        });
        finish(out);
        // Back to an empty description, so that this item's settings don't carry over to an item
        // created later.
        server->call({{"cmd", "next_item"}, {"data", QJsonObject{}}});
        return out;
    }
    // For operations whose error callback has no item id. run() starts the operation with the
    // error callback it is given and takes the other three from recorder() on the same Outcome, so
    // all ends land in one list.
    std::shared_ptr<Outcome> errorOnly(const std::function<void(std::shared_ptr<YodleeBankService>, std::shared_ptr<Outcome>, YIFailure)>& run)
    {
        auto out = std::make_shared<Outcome>();
        run(service(QString()), out, [this, out](const YIError& e) {
            out->calls << QStringLiteral("error");
            out->error = e;
            out->endedAt = clock->now();
        });
        finish(out);
        return out;
    }
};

TEST_F(YodleeLinkingTest, AddingAnItemEndsOnceForEachOutcome)
{
    const QJsonObject question = obj(R"({"isMessageAvailable": true, "fieldInfo": {"questionAndAnswerValues": [{"question": "Pet?", "metaData": "Q1"}]}})");
    // In stops, each case that ends in an error expects one stop of the refresh, while success or
    // a pending question expects none. An empty description means the error text isn't compared.
    struct Case {
        const char* name;
        QString bank;
        QJsonObject item;
        QStringList calls;
        int stops;
        QString description;
    } cases[] = {
        {"status 6 ends at once", "101", {{"startStatus", 6}}, {"success"}, 0, {}},
        {"no MFA, refresh ends well", "101", {{"startStatus", 4}, {"refreshPolls", 1}}, {"passed", "success"}, 0, {}},
        {"no MFA, refresh fails", "101", {{"startStatus", 8}, {"statusCode", 409}}, {"passed", "error"}, 1, {}},
        {"refresh mode MFA on a bank without an MFA type", "101", {{"startStatus", 4}, {"refreshMode", "MFA"}, {"mfa", QJsonArray{question}}}, {"mfa"}, 0, {}},
        {"question after an empty answer", "202", {{"startStatus", 4}, {"mfa", QJsonArray{obj(R"({"isMessageAvailable": false})"), question}}}, {"mfa"}, 0, {}},
        {"MFA passes", "202", {{"startStatus", 4}, {"mfa", QJsonArray{obj(R"({"errorCode": 0})")}}}, {"passed", "success"}, 0, {}},
        {"MFA refused", "202", {{"startStatus", 4}, {"mfa", QJsonArray{obj(R"({"errorCode": 507})")}}}, {"error"}, 1, "Bad MFA response."},
        {"status 2 is refused", "101", {{"startStatus", 2}}, {"error"}, 1, "Can't start refresh because of item status (2)."},
    };
    for (const auto& c : cases) {
        const auto out = add(c.bank, c.item, typedForm());
        EXPECT_EQ(out->calls, c.calls) << c.name;
        // The item's state is looked up by this id, so a case without one ends the test here.
        ASSERT_FALSE(out->itemId.isEmpty()) << c.name;
        const QJsonObject state = server->itemState(out->itemId);
        EXPECT_EQ(state.value("stopped").toInt(), c.stops) << c.name;
        EXPECT_EQ(state.value("started").toInt(), 1) << c.name;
        if (!c.description.isEmpty()) {
            EXPECT_EQ(out->error.localizedDescription(), c.description) << c.name;
        }
        if (out->mfa) {
            // The question JSON has no errorCode, and a missing code reads as -1. That keeps it
            // apart from 0, which passes, and from 507, which is refused.
            EXPECT_EQ(out->mfa->errorCode, -1) << c.name;
            EXPECT_FALSE(out->mfa->fieldInfo.isEmpty()) << c.name;
        }
    }
}

TEST_F(YodleeLinkingTest, TheFormGoesOutInVisitingOrderWithEveryTextEscaped)
{
    const auto out = add(QStringLiteral("101"), {{"startStatus", 6}}, typedForm());
    ASSERT_EQ(out->calls, QStringList{"success"});
    QJsonObject soap;
    // Keeps the last matching entry; if the call was never logged, soap stays empty and the checks
    // below fail.
    for (const QJsonValue& v : server->log())
        if (v.toObject().value("soap").toString() == QLatin1String("addItemForContentService1"))
            soap = v.toObject();
    EXPECT_EQ(soap.value("cobrandId").toString(), QStringLiteral("10001"));
    EXPECT_EQ(soap.value("applicationId").toString(), QStringLiteral("APP-1 & <2>"));
    const QJsonArray fields = soap.value("fieldDetails").toArray();
    ASSERT_EQ(fields.size(), 4);
    QStringList names;
    for (const QJsonValue& f : fields)
        names << f.toObject().value("name").toString();
    // "<" and "&" of the name arrive as text: the name was escaped.
    EXPECT_EQ(names, (QStringList{"LOGIN<&>", "PASSWORD", "PIN", "DOB"}));
    EXPECT_EQ(fields[0].toObject().value("type").toString(), QStringLiteral("ns2:FieldInfoSingle"));
    EXPECT_EQ(fields[0].toObject().value("value").toString(), QStringLiteral("me & you"));
    // The form's typeName is IF_LOGIN; the prefix "IF_" is dropped on the way out.
    EXPECT_EQ(fields[0].toObject().value("fieldType").toString(), QStringLiteral("LOGIN"));
    EXPECT_EQ(fields[1].toObject().value("value").toString(), QStringLiteral("hunter<2>"));
    EXPECT_EQ(fields[3].toObject().value("type").toString(), QStringLiteral("ns2:FieldInfoMultiFixed"));
    // Both inputs of DOB travel in one field, in the order of its valueIdentifiers: DAY, then
    // YEAR.
    EXPECT_EQ(fields[3].toObject().value("values").toArray(), (QJsonArray{"05", "1980"}));
}

TEST_F(YodleeLinkingTest, FailuresStopTheRefreshOnceTheItemExists)
{
    // No refresh info: the item's refresh is stopped, then the error comes
    // with the item id.
    server->force(QStringLiteral("jsonsdk/Refresh/getRefreshInfo1"), {{"body", QJsonArray{}}});
    auto out = add(QStringLiteral("101"), {{"startStatus", 4}}, typedForm());
    EXPECT_EQ(out->calls, QStringList{"error"});
    ASSERT_FALSE(out->itemId.isEmpty());
    EXPECT_EQ(out->error.localizedDescription(), QStringLiteral("Can't get refresh info."));
    EXPECT_EQ(out->error.code, -1);
    EXPECT_EQ(server->itemState(out->itemId).value("stopped").toInt(), 1);

    // A stop that fails too: its error is the one reported.
    server->force(QStringLiteral("jsonsdk/Refresh/getRefreshInfo1"), {{"body", QJsonArray{}}});
    server->force(QStringLiteral("jsonsdk/Refresh/stopRefresh"), {{"body", obj(R"({"Error": [{"errorDetail": "Stop refused"}]})")}});
    out = add(QStringLiteral("101"), {{"startStatus", 4}}, typedForm());
    EXPECT_EQ(out->calls, QStringList{"error"});
    EXPECT_FALSE(out->itemId.isEmpty());
    EXPECT_EQ(out->error.localizedDescription(), QStringLiteral("Stop refused"));

    // Before the item exists: at once, without an item id or a stop.
    YodleeBankService::resetProcessStateForTesting();
    // The adds above have already logged in. Dropping the session on both sides makes the next add
    // ask for the cobrand login again, which is where the forced error waits.
    server->call({{"cmd", "expire_tokens"}});
    server->clearLog();
    server->force(QStringLiteral("authenticate/coblogin"), {{"body", obj(R"({"Error": [{"errorDetail": "Cobrand refused"}]})")}});
    // Start status 6 would succeed at once, so the error can only come from the refused login.
    out = add(QStringLiteral("101"), {{"startStatus", 6}}, typedForm());
    EXPECT_EQ(out->calls, QStringList{"error"});
    EXPECT_TRUE(out->itemId.isEmpty());
    for (const QJsonValue& v : server->log())
        EXPECT_NE(v.toObject().value("soap").toString(), QStringLiteral("addItemForContentService1"));
    EXPECT_EQ(count(QStringLiteral("jsonsdk/Refresh/stopRefresh")), 0);
}

TEST_F(YodleeLinkingTest, NoQuestionYetIsAskedForEveryThreeSecondsUntilTheTimeOut)
{
    const double start = clock->now();
    // timeOutTime is in milliseconds: 10000 is the 10 s limit. The manual clock moves one second
    // per idle step, so the wait costs little real time.
    const auto out = add(QStringLiteral("202"), {{"startStatus", 4}, {"mfa", QJsonArray{obj(R"({"isMessageAvailable": false, "timeOutTime": 10000})")}}},
                         typedForm());
    EXPECT_EQ(out->calls, QStringList{"error"});
    EXPECT_EQ(out->error.code, URLConnection::TimedOut);
    // Asked at 0, 3, 6 and 9 s; a fifth ask would come after the 10 s limit.
    EXPECT_EQ(count(QStringLiteral("jsonsdk/Refresh/getMFAResponse")), 4);
    // Measured from endedAt, as finish() has moved the clock 30 s further by now. The end may fall
    // anywhere from the last ask at 9 s to the time of the next at 12 s, with a one second step to
    // spare.
    EXPECT_GE(out->endedAt - start, 9.0);
    EXPECT_LT(out->endedAt - start, 13.0);
    EXPECT_EQ(server->itemState(out->itemId).value("stopped").toInt(), 1);
}

TEST_F(YodleeLinkingTest, UpdatingCredentialsAsksForTheBankFirstAndReportsTheErrorAlone)
{
    // The two items differ only in status: a refresh can start from 4 but not from 3.
    for (const char* id : {"790", "791"})
        server->item(QString::fromLatin1(id), {{"consumer", YodleeTestServer::kConsumerLogin}, {"startStatus", QString::fromLatin1(id) == "790" ? 4 : 3}});
    // Holds just the item and its bank code. The consumer's login and password come from the
    // connection that service() gave the service.
    auto connection = [](const QString& itemId) {
        auto c = std::make_shared<YIBankConnectionInfo>();
        c->itemId = itemId;
        c->bankInfo = std::make_shared<OnlineBankInfo>();
        c->bankInfo->code = QStringLiteral("101");
        return c;
    };
    auto run = [&](const QString& itemId) {
        return errorOnly([&](std::shared_ptr<YodleeBankService> s, std::shared_ptr<Outcome> out, YIFailure error) {
            auto [success, mfa, passed] = recorder(out);
            s->submitLoginFormToUpdateCredentials(connection(itemId), typedForm(), success, mfa, passed, error);
        });
    };
    server->clearLog();
    auto ok = run(QStringLiteral("790"));
    EXPECT_EQ(ok->calls, (QStringList{"passed", "success"}));
    EXPECT_EQ(server->itemState(QStringLiteral("790")).value("credentialsUpdated").toInt(), 1);
    // The bank's service info comes before the credentials go out.
    QStringList order;
    for (const QJsonValue& v : server->log()) {
        const QJsonObject e = v.toObject();
        // SOAP calls are known by their operation name and the others by their path; one list of
        // both lets their positions be compared.
        order << (e.contains("soap") ? e.value("soap").toString() : e.value("path").toString());
    }
    EXPECT_LT(order.indexOf(QStringLiteral("jsonsdk/ContentServiceTraversal/getContentServiceInfo1")), order.indexOf(QStringLiteral("updateCredentialsForItem1")));

    auto failed = run(QStringLiteral("791"));
    // No "passed" comes before the error, since the refresh never got started.
    EXPECT_EQ(failed->calls, QStringList{"error"});
    EXPECT_EQ(failed->error.localizedDescription(), QStringLiteral("Can't start refresh for item 791, refresh status 3."));
    EXPECT_EQ(failed->error.domain, YIServerErrorDomain);
    EXPECT_EQ(server->itemState(QStringLiteral("791")).value("stopped").toInt(), 1);
}

TEST_F(YodleeLinkingTest, MultiFactorAnswersGoOutTogetherAndEndOnce)
{
    struct Case {
        const char* name;
        QJsonObject item;
        QStringList calls;
        int stops;
    } cases[] = {
        {"passed", {{"mfa", QJsonArray{obj(R"({"errorCode": 0})")}}, {"refreshPolls", 1}}, {"passed", "success"}, 0},
        {"another question", {{"mfa", QJsonArray{obj(R"({"isMessageAvailable": true, "fieldInfo": {"displayString": "Code"}})")}}}, {"mfa"}, 0},
        {"refused", {{"mfa", QJsonArray{obj(R"({"errorCode": 507})")}}}, {"error"}, 1},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Items 800, 801 and 802: a fresh one per case, so stops and stored answers don't add up
        // across cases.
        const QString itemId = QStringLiteral("80%1").arg(n++);
        QJsonObject item = c.item;
        item.insert("consumer", YodleeTestServer::kConsumerLogin);
        server->item(itemId, item);
        auto form = OnlineBankLoginField::mfaFieldWithYodleeJSONDict(obj(kQuestions));
        attachInputs(form, {{"Q1", "Rex"}, {"Q2", "Paris & Lyon"}});
        auto out = errorOnly([&](std::shared_ptr<YodleeBankService> s, std::shared_ptr<Outcome> o, YIFailure error) {
            auto [success, mfa, passed] = recorder(o);
            s->submitMFAFormToAddContentBankId(itemId, form, success, mfa, passed, error);
        });
        EXPECT_EQ(out->calls, c.calls) << c.name;
        const QJsonObject state = server->itemState(itemId);
        EXPECT_EQ(state.value("stopped").toInt(), c.stops) << c.name;
        // Both answers are read from the first stored submission, at indexes 0 and 1, which shows
        // that they went out in one request.
        const QJsonObject answers = state.value("mfaAnswers").toArray().first().toObject();
        EXPECT_EQ(answers.value("userResponse.quesAnsDetailArray[0].answer").toString(), QStringLiteral("Rex")) << c.name;
        EXPECT_EQ(answers.value("userResponse.quesAnsDetailArray[1].answer").toString(), QStringLiteral("Paris & Lyon")) << c.name;
        EXPECT_EQ(answers.value("userResponse.quesAnsDetailArray[1].metaData").toString(), QStringLiteral("Q2")) << c.name;
        if (c.stops) {
            // The same code 507 reads "Bad MFA response." when it comes while an item is being
            // added; here, after answers were submitted, the text is different.
            EXPECT_EQ(out->error.localizedDescription(), QStringLiteral("Can't get MFA response.")) << c.name;
        }
    }
}

TEST_F(YodleeLinkingTest, TheLoginFormComesFromTheProxy)
{
    server->call({{"cmd", "login_form"}, {"bank", "101"}, {"form", obj(kForm)}});
    auto s = service(QString());
    QJsonObject form;
    std::optional<YIError> failed;
    bool done = false;
    // The callbacks write to locals by reference, so the test waits for done before going on. Both
    // callbacks set it last, after storing their result.
    s->getLoginFormInfoForBankId(
        QStringLiteral("101"), [&](const QJsonObject& f) { form = f, done = true; }, [&](const YIError& e) { failed = e, done = true; });
    // A step of 0 leaves the manual clock where it is: the form has to arrive without any timer
    // firing.
    pump([&] { return done; }, 0);
    ASSERT_FALSE(failed);
    // Three children for four fields, because PASSWORD and PIN sit together under one child.
    EXPECT_EQ(OnlineBankLoginField::loginFieldWithYodleeJSONDict(form)->childFields.size(), 3u);
    // Without this reset the second pump() would return at once, before the answer for bank 999.
    done = false;
    s->getLoginFormInfoForBankId(
        QStringLiteral("999"), [&](const QJsonObject&) { done = true; }, [&](const YIError& e) { failed = e, done = true; });
    pump([&] { return done; }, 0);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->domain, YIServerErrorDomain);
}
