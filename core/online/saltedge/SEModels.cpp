/*
 * Builds the API's model objects from JSON and drops duplicates from lists of them. Every
 * objectFromDictionary creates an empty model and passes it, with its own static table, to
 * readFields, which matches the JSON keys to table entries and calls their setters. Nested models
 * are built inside those setters, so one call on a login also builds its last attempt and that
 * attempt's stages. Malformed values do not stop the reading: the converters turn them into empty
 * text, false, none or an empty list. The se_unique functions work afterwards on finished models
 * and compare them by a text key.
 */
#include "core/online/saltedge/SEModels.h"

#include "core/foundation/TLDateUtils.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>
#include <cmath>
#include <unordered_set>

// Only the first character changes, the rest keeps its case: "createdAt" gives "CreatedAt", where
// lowering the tail would break names already in camel case.
QString se_uppercaseFirstCharacter(const QString& text)
{
    if (text.isEmpty())
        return text;
    return text.left(1).toUpper() + text.mid(1);
}

// Splits at underscores and joins the parts with all but the first capitalised: "last_success_at"
// gives "lastSuccessAt". A key without an underscore comes back as it is, so camel-case keys match
// the tables too. Empty parts add nothing, so "a__b" gives "aB".
QString se_camelCaseCounterpart(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('_'));
    if (parts.size() < 2)
        return text;
    QString out = parts.first();
    for (qsizetype i = 1; i < parts.size(); ++i)
        out += se_uppercaseFirstCharacter(parts.at(i));
    return out;
}

// The form takes whole seconds and a literal Z only. A fraction of a second or an offset such as
// "+02:00" does not match it.
OptionalDate DateUtils::dateFromISO8601String(const QString& text)
{
    // One per thread: models are also read on workers.
    thread_local const QRegularExpression form(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})Z$"));
    const auto at = TLDateUtils::utcDateTimeOfMatch(form.match(text));
    if (!at)
        return std::nullopt;
    return Date(double(at->toSecsSinceEpoch()));
}

OptionalDate DateUtils::dateFromYMDString(const QString& text)
{
    // One per thread: models are also read on workers.
    thread_local const QRegularExpression form(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})$"));
    const auto m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    // The pattern checks digits only, so "2023-02-30" gets this far and is turned away by the
    // calendar check below.
    const QDate day(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!day.isValid())
        return std::nullopt;
    // A day is stored as its midnight in UTC, the zone YMDStringFromDate also uses, so a day read
    // here is written back as the same day whatever the device's time zone.
    return Date(double(QDateTime(day, QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch()));
}

QString DateUtils::YMDStringFromDate(const Date& date)
{
    // floor matters for times before 1970: -0.5 becomes -1, which is 1969-12-31, while a bare cast
    // would cut it to 0 and answer 1970-01-01.
    return QDateTime::fromSecsSinceEpoch(qint64(std::floor(date.timeIntervalSince1970())), QTimeZone::utc())
        .date()
        .toString(QStringLiteral("yyyy-MM-dd"));
}

// Gives an id one text form whether the JSON has it as a string or a number: 42 and "42" both
// become "42". Other types give empty text.
QString se_idText(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        // Integers of the JSON text are kept whole by the reader (toInteger
        // answers them exactly up to 64 bits).
        const qint64 whole = value.toInteger(std::numeric_limits<qint64>::min());
        // The smallest 64-bit value serves as the mark for "not a whole number", so 12.5 ends as
        // empty text, and so would an id equal to that value.
        if (whole != std::numeric_limits<qint64>::min())
            return QString::number(whole);
    }
    return {};
}

// Surrounding spaces are allowed. Empty text, other characters or a number beyond 64 bits give
// none rather than 0, so callers can tell a real 0 from a failure.
std::optional<qint64> se_idInteger(const QString& text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

namespace {

// Does not convert: a number or flag where text is expected gives empty text.
QString textOf(const QJsonValue& v)
{
    return v.isString() ? v.toString() : QString();
}

// Accepts a flag as a boolean, a number or text. The text comparison is exact, so "TRUE" and "yes"
// are false, as are arrays and objects.
bool flagOf(const QJsonValue& v)
{
    if (v.isBool())
        return v.toBool();
    if (v.isDouble())
        return v.toDouble() != 0;
    if (v.isString())
        return v.toString() == QLatin1String("true") || v.toString() == QLatin1String("1");
    return false;
}

// Numbers may also arrive as text, read with a decimal point whatever the locale: "12.5" gives
// 12.5, "12,5" gives none. None keeps an unreadable value apart from a real 0.
std::optional<double> numberOf(const QJsonValue& v)
{
    if (v.isDouble())
        return v.toDouble();
    if (v.isString()) {
        bool ok = false;
        const double d = v.toString().toDouble(&ok);
        if (ok)
            return d;
    }
    return std::nullopt;
}

// Builds one model per object element with make, in the array's order. A value that is no array
// counts as an empty one, so the result is an empty list.
template <typename T, typename Make>
std::vector<std::shared_ptr<T>> listOf(const QJsonValue& v, Make make)
{
    std::vector<std::shared_ptr<T>> out;
    for (const QJsonValue& e : v.toArray()) {
        // An element that is no object is a malformed answer: it is skipped.
        if (e.isObject())
            out.push_back(make(e.toObject()));
    }
    return out;
}

// Short name for the table entry type of model M, needed by the macros and the hand-written
// entries to name the kind constants.
template <typename M>
using F = typename SEBaseModel::template Field<M>;

} // namespace

// Fills the model from the object's keys, not from the table: keys without an entry are ignored,
// and entries without a key leave their member at its default. If two keys give the same name,
// such as "created_at" and "createdAt", the setter runs twice and the later one stays.
template <typename M, size_t N>
void SEBaseModel::readFields(M& model, const QJsonObject& object, const Field<M> (&table)[N])
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonValue value = it.value();
        // A JSON null counts as a missing key, so setters never see one and the member keeps its
        // default.
        if (value.isNull() || value.isUndefined())
            continue;
        const QString name = se_camelCaseCounterpart(it.key());
        for (const auto& field : table) {
            if (name != QLatin1String(field.name))
                continue;
            // Stays none for kinds other than DateTime and Day. A date that cannot be parsed also
            // reaches the setter as none, which then stores none.
            OptionalDate date;
            if (field.kind == Field<M>::DateTime)
                date = DateUtils::dateFromISO8601String(textOf(value));
            else if (field.kind == Field<M>::Day)
                date = DateUtils::dateFromYMDString(textOf(value));
            field.set(model, value, date);
            break;
        }
    }
}

// The tables. Each entry: the camel-case name, its kind, and how it is stored.
#define SE_TEXT(M, f) {#f, F<M>::Text, [](M& m, const QJsonValue& v, const OptionalDate&) { m.f = textOf(v); }}
// #f turns the member's name into the name matched against the key, so renaming a member in a
// model also changes the JSON key it is read from.
#define SE_ID(M, f) {#f, F<M>::Id, [](M& m, const QJsonValue& v, const OptionalDate&) { m.f = se_idText(v); }}
#define SE_NUMBER(M, f) {#f, F<M>::Number, [](M& m, const QJsonValue& v, const OptionalDate&) { m.f = numberOf(v); }}
#define SE_FLAG(M, f) {#f, F<M>::Flag, [](M& m, const QJsonValue& v, const OptionalDate&) { m.f = flagOf(v); }}
// The date setters ignore the raw value and store what readFields parsed, so the kind given here
// decides which date form is accepted.
#define SE_DATETIME(M, f) {#f, F<M>::DateTime, [](M& m, const QJsonValue&, const OptionalDate& d) { m.f = d; }}
#define SE_DAY(M, f) {#f, F<M>::Day, [](M& m, const QJsonValue&, const OptionalDate& d) { m.f = d; }}
// A value that is no object is stored as an empty object.
#define SE_OBJECT(M, f) {#f, F<M>::Object, [](M& m, const QJsonValue& v, const OptionalDate&) { m.f = v.toObject(); }}

std::shared_ptr<SEProviderFieldOption> SEProviderFieldOption::objectFromDictionary(const QJsonObject& object)
{
    using M = SEProviderFieldOption;
    // Being a static local, the table is built once, on the first call, and that initialisation is
    // thread-safe, which matters because models are also read on workers.
    static const Field<M> table[] = {SE_TEXT(M, name), SE_TEXT(M, englishName), SE_TEXT(M, localizedName), SE_NUMBER(M, optionValue)};
    auto m = std::make_shared<M>();
    readFields(*m, object, table);
    return m;
}

std::shared_ptr<SEProviderField> SEProviderField::objectFromDictionary(const QJsonObject& object)
{
    using M = SEProviderField;
    static const Field<M> table[] = {
        SE_TEXT(M, englishName), SE_TEXT(M, localizedName), SE_TEXT(M, name), SE_TEXT(M, nature), SE_NUMBER(M, position),
        {"optional", F<M>::Flag, [](M& m, const QJsonValue& v, const OptionalDate&) { m.optional = flagOf(v); }},
        {"fieldOptions", F<M>::Array,
         [](M& m, const QJsonValue& v, const OptionalDate&) { m.fieldOptions = listOf<SEProviderFieldOption>(v, SEProviderFieldOption::objectFromDictionary); }},
    };
    auto m = std::make_shared<M>();
    readFields(*m, object, table);
    return m;
}

std::shared_ptr<SELoginAttemptStage> SELoginAttemptStage::objectFromDictionary(const QJsonObject& object)
{
    using M = SELoginAttemptStage;
    static const Field<M> table[] = {
        SE_TEXT(M, name), SE_TEXT(M, interactiveHtml),
        {"interactiveFieldsNames", F<M>::Array,
         [](M& m, const QJsonValue& v, const OptionalDate&) {
             // The loop appends, so clearing first makes the value replace what the member held,
             // as the other setters do. Elements that are not strings are left out.
             m.interactiveFieldsNames.clear();
             for (const QJsonValue& e : v.toArray())
                 if (e.isString())
                     m.interactiveFieldsNames << e.toString();
         }},
        SE_DATETIME(M, createdAt), SE_DATETIME(M, updatedAt),
    };
    auto m = std::make_shared<M>();
    readFields(*m, object, table);
    return m;
}

std::shared_ptr<SELoginAttempt> SELoginAttempt::objectFromDictionary(const QJsonObject& object)
{
    using M = SELoginAttempt;
    static const Field<M> table[] = {
        SE_ID(M, id),
        {"lastStage", F<M>::Object,
         [](M& m, const QJsonValue& v, const OptionalDate&) {
             // Anything but an object leaves a null stage, which SELogin::stage tests for.
             m.lastStage = v.isObject() ? SELoginAttemptStage::objectFromDictionary(v.toObject()) : nullptr;
         }},
        {"stages", F<M>::Array,
         [](M& m, const QJsonValue& v, const OptionalDate&) {
             // Unlike the other list entries, a value that is no array leaves the member untouched
             // instead of emptying it.
             if (v.isArray())
                 m.stages = listOf<SELoginAttemptStage>(v, SELoginAttemptStage::objectFromDictionary);
         }},
        SE_FLAG(M, finished), SE_FLAG(M, finishedRecent), SE_FLAG(M, interactive), SE_FLAG(M, partial), SE_FLAG(M, automaticFetch),
        SE_DATETIME(M, createdAt), SE_DATETIME(M, updatedAt), SE_DATETIME(M, successAt), SE_DATETIME(M, failAt),
        SE_TEXT(M, failErrorClass), SE_TEXT(M, failMessage),
    };
    auto m = std::make_shared<M>();
    readFields(*m, object, table);
    return m;
}

std::shared_ptr<SEProvider> SEProvider::objectFromDictionary(const QJsonObject& object)
{
    using M = SEProvider;
    // Required and interactive fields share one reader, and each field reads its own options in
    // turn, so a single call builds three levels of models.
    static const Field<M> table[] = {
        SE_TEXT(M, code), SE_TEXT(M, name), SE_TEXT(M, mode), SE_TEXT(M, status), SE_TEXT(M, countryCode),
        SE_TEXT(M, homeUrl), SE_TEXT(M, loginUrl), SE_TEXT(M, forumUrl), SE_TEXT(M, instruction),
        SE_FLAG(M, automaticFetch), SE_FLAG(M, interactive),
        {"requiredFields", F<M>::Array,
         [](M& m, const QJsonValue& v, const OptionalDate&) { m.requiredFields = listOf<SEProviderField>(v, SEProviderField::objectFromDictionary); }},
        {"interactiveFields", F<M>::Array,
         [](M& m, const QJsonValue& v, const OptionalDate&) { m.interactiveFields = listOf<SEProviderField>(v, SEProviderField::objectFromDictionary); }},
        SE_DATETIME(M, createdAt), SE_DATETIME(M, updatedAt),
    };
    auto m = std::make_shared<M>();
    readFields(*m, object, table);
    return m;
}

std::shared_ptr<SELogin> SELogin::objectFromDictionary(const QJsonObject& object)
{
    using M = SELogin;
    static const Field<M> table[] = {
        SE_ID(M, id), SE_TEXT(M, secret), SE_TEXT(M, status), SE_TEXT(M, countryCode), SE_TEXT(M, providerCode), SE_TEXT(M, providerName),
        {"lastAttempt", F<M>::Object,
         [](M& m, const QJsonValue& v, const OptionalDate&) {
             m.lastAttempt = v.isObject() ? SELoginAttempt::objectFromDictionary(v.toObject()) : nullptr;
         }},
        SE_DATETIME(M, createdAt), SE_DATETIME(M, updatedAt), SE_DATETIME(M, lastSuccessAt), SE_DATETIME(M, nextRefreshPossibleAt),
    };
    auto m = std::make_shared<M>();
    readFields(*m, object, table);
    return m;
}

// Empty text stands for no attempt, no last stage or a stage without a name; callers cannot tell
// these apart.
QString SELogin::stage() const
{
    return lastAttempt && lastAttempt->lastStage ? lastAttempt->lastStage->name : QString();
}

// Empty both without an attempt and for an attempt that carries no message, so an empty answer
// does not prove success.
QString SELogin::lastFailMessage() const
{
    return lastAttempt ? lastAttempt->failMessage : QString();
}

std::shared_ptr<SEAccount> SEAccount::objectFromDictionary(const QJsonObject& object)
{
    using M = SEAccount;
    static const Field<M> table[] = {
        SE_ID(M, id), SE_TEXT(M, name), SE_TEXT(M, nature), SE_NUMBER(M, balance), SE_TEXT(M, currencyCode), SE_OBJECT(M, extra),
        SE_DATETIME(M, createdAt), SE_DATETIME(M, updatedAt),
    };
    auto m = std::make_shared<M>();
    readFields(*m, object, table);
    return m;
}

std::shared_ptr<SETransaction> SETransaction::objectFromDictionary(const QJsonObject& object)
{
    using M = SETransaction;
    // The amount is a plain number, so unreadable text such as "abc" becomes 0, while an account's
    // balance would become none. madeOn is a day without a time; the other dates need the full
    // form.
    static const Field<M> table[] = {
        SE_ID(M, id), SE_TEXT(M, description),
        {"amount", F<M>::Number, [](M& m, const QJsonValue& v, const OptionalDate&) { m.amount = numberOf(v).value_or(0); }},
        SE_TEXT(M, currencyCode), SE_DAY(M, madeOn), SE_TEXT(M, mode), SE_FLAG(M, duplicated), SE_TEXT(M, category), SE_OBJECT(M, extra),
        SE_DATETIME(M, createdAt), SE_DATETIME(M, updatedAt),
    };
    auto m = std::make_shared<M>();
    readFields(*m, object, table);
    return m;
}

std::shared_ptr<SEError> SEError::objectFromDictionary(const QJsonObject& object)
{
    using M = SEError;
    // request keeps the JSON value as it came, whatever its type, so nothing of it is lost in
    // conversion.
    static const Field<M> table[] = {
        SE_TEXT(M, errorClass), SE_TEXT(M, errorMessage),
        {"request", F<M>::Any, [](M& m, const QJsonValue& v, const OptionalDate&) { m.request = v; }},
    };
    auto m = std::make_shared<M>();
    readFields(*m, object, table);
    return m;
}

QString SEError::description() const
{
    // Both texts go into one arg call, which fills the places in a single pass: a "%2" inside the
    // error class stays as it is instead of being replaced by the message.
    return QStringLiteral("SEError [%1] %2").arg(errorClass, errorMessage);
}

namespace {

// Keeps the first model of each key and the order of the list, and drops null entries: ids 5, 7, 5
// give 5, 7.
template <typename T>
std::vector<std::shared_ptr<T>> uniqueBy(std::vector<std::shared_ptr<T>> list, QString (*key)(const T&))
{
    std::unordered_set<QString> seen;
    std::vector<std::shared_ptr<T>> out;
    out.reserve(list.size());
    for (auto& m : list) {
        // The null test must come first because key dereferences the model. insert answers false
        // in second for a key already seen.
        if (m && seen.insert(key(*m)).second)
            out.push_back(std::move(m));
    }
    return out;
}

// Whole-number ids are compared by value, so "007" and "7" are the same model. Other ids are
// compared as text behind a prefix. Models without an id all share the key "text:", so only the
// first of them survives.
template <typename T>
QString idKey(const T& m)
{
    const auto n = se_idInteger(m.id);
    return n ? QString::number(*n) : QStringLiteral("text:") + m.id;
}

// Codes are compared exactly, including case; of providers with an empty code only the first is
// kept.
QString codeKey(const SEProvider& p)
{
    return p.code;
}

} // namespace

// Takes the list by value and moves it on, so a caller that moves its list in avoids copying the
// shared pointers.
std::vector<SELoginPtr> se_uniqueById(std::vector<SELoginPtr> list)
{
    return uniqueBy<SELogin>(std::move(list), idKey<SELogin>);
}

std::vector<SEAccountPtr> se_uniqueById(std::vector<SEAccountPtr> list)
{
    return uniqueBy<SEAccount>(std::move(list), idKey<SEAccount>);
}

std::vector<SETransactionPtr> se_uniqueById(std::vector<SETransactionPtr> list)
{
    return uniqueBy<SETransaction>(std::move(list), idKey<SETransaction>);
}

std::vector<SEProviderPtr> se_uniqueByCode(std::vector<SEProviderPtr> list)
{
    return uniqueBy<SEProvider>(std::move(list), codeKey);
}
