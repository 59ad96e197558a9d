// The Salt Edge models: key translation, dates, the field tables, identifiers
// that stay exact, and the callback-address helpers.
#include "core/online/saltedge/SEModels.h"
#include "core/online/saltedge/SEURLAdditions.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// A literal that does not parse, or whose top level is no object, gives an empty QJsonObject and
// no failure here. A typo in a test's JSON therefore shows up only through checks on members that
// should be present, not through checks on absent ones.
QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

} // namespace

TEST(SEModels, KeyTranslation)
{
    // Underscores are dropped and the letter after them is raised, while the first word stays
    // lower case. In "last__stage" the empty piece between the two underscores adds nothing, so it
    // gives "lastStage", and an empty key stays empty.
    const struct {
        const char* in;
        const char* camel;
    } cases[] = {
        {"interactive_fields_names", "interactiveFieldsNames"}, {"country_code", "countryCode"}, {"secret", "secret"},
        {"next_refresh_possible_at", "nextRefreshPossibleAt"},  {"made_on", "madeOn"},           {"id", "id"},
        {"last__stage", "lastStage"},                           {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(se_camelCaseCounterpart(QString::fromLatin1(c.in)), QString::fromLatin1(c.camel)) << c.in;
    // The null string is the edge case here: there is no first character to raise, so the helper
    // has to return without touching one.
    EXPECT_EQ(se_uppercaseFirstCharacter(QString()), QString());
    EXPECT_EQ(se_uppercaseFirstCharacter(QStringLiteral("stage")), QStringLiteral("Stage"));
}

TEST(SEModels, DateForms)
{
    // A negative expected value means that the parser must refuse the text. The ISO form takes
    // whole seconds with a "Z" only, so an offset, a fraction or 30 February gives no date. The
    // day form wants two digits for month and day and no time part. 1488672000 is midnight UTC on
    // 2017-03-05, and 10:20:30 adds 37230 seconds, which gives 1488709230.
    const struct {
        const char* text;
        bool iso;
        double expected;
    } cases[] = {
        {"2017-03-05T10:20:30Z", true, 1488709230}, {"2017-03-05T10:20:30+02:00", true, -1}, {"2017-03-05T10:20:30.000Z", true, -1},
        {"2017-02-30T10:20:30Z", true, -1},         {"2017-03-05", false, 1488672000},      {"2017-3-5", false, -1},
        {"2017-03-05T00:00:00Z", false, -1},
    };
    for (const auto& c : cases) {
        const auto d = c.iso ? DateUtils::dateFromISO8601String(QString::fromLatin1(c.text)) : DateUtils::dateFromYMDString(QString::fromLatin1(c.text));
        if (c.expected < 0)
            EXPECT_FALSE(d) << c.text;
        else
            EXPECT_EQ(d ? d->timeIntervalSince1970() : -1, c.expected) << c.text;
    }
    // 10:20:30 plus 13 hours and 10 minutes is still 5 March in UTC but already 6 March in zones
    // an hour or more ahead of it, so a formatter that used local time would fail there.
    EXPECT_EQ(DateUtils::YMDStringFromDate(Date(1488709230 + 13 * 3600 + 600)), QStringLiteral("2017-03-05"));  // 23:30 UTC
}

TEST(SEModels, TransactionFieldsNullsAndExactIds)
{
    // One object mixes the awkward inputs: a number where the model holds text, a null, a date
    // that cannot be read and a member the model does not know. None of them may keep the other
    // fields from being filled.
    auto t = SETransaction::objectFromDictionary(json(
        R"({"id": 9007199254740993, "description": "Coffee", "amount": -3.5, "currency_code": "EUR", "made_on": "2017-03-05",
            "duplicated": true, "category": null, "extra": {"payee": "Cafe"}, "created_at": "2017-03-05T10:20:30Z",
            "updated_at": "yesterday", "unknown_member": 4})"));
    EXPECT_EQ(t->id, QStringLiteral("9007199254740993"));  // one above 2^53: a double would lose it
    EXPECT_EQ(t->description, QStringLiteral("Coffee"));
    EXPECT_DOUBLE_EQ(t->amount, -3.5);
    ASSERT_TRUE(t->madeOn);
    EXPECT_EQ(t->madeOn->timeIntervalSince1970(), 1488672000);
    EXPECT_TRUE(t->duplicated);
    // A JSON null for a text field ends as an empty string.
    EXPECT_TRUE(t->category.isEmpty());
    EXPECT_EQ(t->extra.value("payee").toString(), QStringLiteral("Cafe"));
    EXPECT_TRUE(t->createdAt);
    // "yesterday" is no ISO date, so the field stays unset instead of taking a made-up time.
    EXPECT_FALSE(t->updatedAt);

    // A null day must leave the optional empty, which callers can tell apart from a real date such
    // as the epoch.
    auto nullDay = SETransaction::objectFromDictionary(json(R"({"id": "12", "made_on": null})"));
    EXPECT_FALSE(nullDay->madeOn);
    // The member may also come under the property's own name.
    EXPECT_EQ(SETransaction::objectFromDictionary(json(R"({"currencyCode": "USD"})"))->currencyCode, QStringLiteral("USD"));
}

TEST(SEModels, ListsCollapseByIntegerIdAndProvidersByCode)
{
    // "105" and "0105" are the same integer and collapse, and the two "abc" entries count as one
    // although they have no integer value. Five entries thus become three: 105, 106 and abc.
    std::vector<SETransactionPtr> list;
    for (const char* id : {"105", "0105", "106", "abc", "abc"})
        list.push_back(SETransaction::objectFromDictionary(QJsonObject{{"id", QString::fromLatin1(id)}}));
    const auto unique = se_uniqueById(list);
    ASSERT_EQ(unique.size(), 3u);
    // The first entry of a group is the one kept, with its id as written.
    EXPECT_EQ(unique[0]->id, QStringLiteral("105"));

    std::vector<SEProviderPtr> providers{SEProvider::objectFromDictionary(json(R"({"code": "a", "name": "A"})")),
                                         SEProvider::objectFromDictionary(json(R"({"code": "a", "name": "A2"})"))};
    // The code alone decides: the two providers have different names and still become one.
    EXPECT_EQ(se_uniqueByCode(providers).size(), 1u);
    // The largest qint64 must still parse. A refusal would turn into 0 through value_or and fail
    // the comparison.
    EXPECT_EQ(se_idInteger(QStringLiteral("9223372036854775807")).value_or(0), std::numeric_limits<qint64>::max());
    // A fraction is refused, not cut down to 12.
    EXPECT_FALSE(se_idInteger(QStringLiteral("12.5")));
}

TEST(SEModels, LoginsAttemptsAndFields)
{
    // With no last attempt there is nothing behind stage() and lastFailMessage(), so both have to
    // answer with an empty string and not follow the null pointer.
    auto bare = SELogin::objectFromDictionary(json(R"({"id": 7, "secret": "s"})"));
    EXPECT_EQ(bare->id, QStringLiteral("7"));
    EXPECT_FALSE(bare->lastAttempt);
    EXPECT_TRUE(bare->stage().isEmpty());
    EXPECT_TRUE(bare->lastFailMessage().isEmpty());

    auto login = SELogin::objectFromDictionary(json(
        R"({"id": "8", "last_attempt": {"id": 3, "last_stage": {"name": "finish"}, "stages": [{"name": "start"}, 5, {"name": "finish"}],
            "fail_message": "", "finished": true, "fail_at": "2018-05-01T10:20:30Z"}, "next_refresh_possible_at": null})"));
    ASSERT_TRUE(login->lastAttempt);
    EXPECT_EQ(login->stage(), QStringLiteral("finish"));
    EXPECT_TRUE(login->lastFailMessage().isEmpty());
    ASSERT_TRUE(login->lastAttempt->stages);
    EXPECT_EQ(login->lastAttempt->stages->size(), 2u);  // the element that is no object is skipped
    EXPECT_TRUE(login->lastAttempt->finished);
    EXPECT_TRUE(login->lastAttempt->failAt);
    EXPECT_FALSE(login->nextRefreshPossibleAt);

    // An empty array still gives a list that is present, with no elements, while a null last_stage
    // gives no stage object.
    auto attempt = SELoginAttempt::objectFromDictionary(json(R"({"last_stage": null, "stages": []})"));
    EXPECT_FALSE(attempt->lastStage);
    ASSERT_TRUE(attempt->stages);
    EXPECT_TRUE(attempt->stages->empty());

    auto provider = SEProvider::objectFromDictionary(json(
        R"({"code": "bank_xf", "mode": "oauth", "required_fields": [{"name": "login", "optional": true, "position": 1,
            "field_options": [{"name": "a", "option_value": 2}]}]})"));
    EXPECT_TRUE(provider->isOAuth());
    EXPECT_TRUE(provider->interactiveFields.empty());
    ASSERT_EQ(provider->requiredFields.size(), 1u);
    // copy() makes a new field but hands on the same option objects, so changing an option through
    // the copy also changes it for the original.
    auto copy = provider->requiredFields[0]->copy();
    EXPECT_EQ(copy->optional, std::optional<bool>(true));
    ASSERT_EQ(copy->fieldOptions.size(), 1u);
    EXPECT_EQ(copy->fieldOptions[0], provider->requiredFields[0]->fieldOptions[0]);  // shared, not copied
    EXPECT_EQ(copy->fieldOptions[0]->optionValue, std::optional<double>(2));
}

TEST(SEModels, ErrorDescriptionNamesClassAndMessageOnly)
{
    // The error keeps the request it was given, which can hold a login secret. description() may
    // end up in logs, so it has to leave the request out.
    auto e = SEError::objectFromDictionary(
        json(R"({"error_class": "LoginNotFound", "error_message": "gone", "request": {"secret": "LEAK-ME"}})"));
    EXPECT_EQ(e->errorClass, QStringLiteral("LoginNotFound"));
    EXPECT_TRUE(e->request.isObject());
    EXPECT_FALSE(e->description().contains(QStringLiteral("LEAK-ME")));
    EXPECT_TRUE(e->description().contains(QStringLiteral("LoginNotFound")));
}

TEST(SEURLAdditions, CallbackAddresses)
{
    // The first address decodes to {"stage":"success"}. An empty path gives neither parameters nor
    // an error, since there is no JSON to fail on, and "{not json" gives an error but no
    // parameters. An address with another scheme or host yields nothing and sets no error text.
    const struct {
        const char* url;
        bool callback;
        bool hasParameters;
        bool jsonError;
    } cases[] = {
        {"saltbridge://connect/%7B%22stage%22%3A%22success%22%7D", true, true, false},
        {"saltbridge://connect/", true, false, false},
        {"saltbridge://connect/%7Bnot json", true, false, true},
        {"saltbridge://other/%7B%7D", false, false, false},
        {"https://connect/%7B%7D", false, false, false},
    };
    for (const auto& c : cases) {
        const QUrl url(QString::fromLatin1(c.url));
        EXPECT_EQ(se_isCallbackURL(url), c.callback) << c.url;
        // Declared inside the loop so that every case starts with an empty text and a message from
        // the case before cannot count.
        QString error;
        const auto params = se_callbackParametersWithError(url, &error);
        EXPECT_EQ(params.has_value(), c.hasParameters) << c.url;
        EXPECT_EQ(!error.isEmpty(), c.jsonError) << c.url;
    }
    // The error pointer is optional, so a null one has to be accepted.
    const auto p = se_callbackParametersWithError(QUrl(QStringLiteral("saltbridge://connect/%7B%22stage%22%3A%22success%22%7D")), nullptr);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->toObject().value("stage").toString(), QStringLiteral("success"));
}

TEST(SEURLAdditions, QueryParameters)
{
    // Only pairs with exactly one "=" and a value are kept: "b=" has no value, "c" has no "=" and
    // "d=4=5" has two. The key "a" comes twice and the later value replaces the earlier, which
    // leaves one entry, a=2.
    const auto q = se_queryParameters(QUrl(QStringLiteral("tallora://oauth?a=1&b=&c&d=4=5&a=2")));
    ASSERT_EQ(q.size(), 1);
    EXPECT_EQ(q.value(QStringLiteral("a")), QStringLiteral("2"));
    EXPECT_TRUE(se_queryParameters(QUrl(QStringLiteral("tallora://oauth"))).isEmpty());
    // Values stay as written, not decoded.
    EXPECT_EQ(se_queryParameters(QUrl(QStringLiteral("x://y?login_secret=a%2Bb"))).value(QStringLiteral("login_secret")), QStringLiteral("a%2Bb"));
}
