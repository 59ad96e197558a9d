/*
 * Turns Yodlee's loosely typed JSON answers into records and drops a consumer session when its
 * credentials change. Each factory walks key paths with at and hands the value found to a
 * converter; integer, number, text and flag accept numbers, texts and bools alike, so a field may
 * change its JSON type between answers. Nothing here reports a failure: a missing key, a null or a
 * wrong shape ends as an absent optional, an empty text or a default. The factories therefore
 * return a record even for an undefined answer.
 */
#include "core/online/yodlee/YIRecords.h"

namespace yi_json {

// Steps through objects only: an array, a null or a scalar met before the last key gives
// undefined, so callers need no checks between steps. An empty path returns the value itself.
QJsonValue at(const QJsonValue& v, std::initializer_list<const char*> path)
{
    QJsonValue cur = v;
    for (const char* key : path) {
        if (!cur.isObject())
            return QJsonValue(QJsonValue::Undefined);
        cur = cur.toObject().value(QLatin1String(key));
    }
    return cur;
}

QString text(const QJsonValue& v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble()) {
        const double d = v.toDouble();
        // Whole numbers are printed as integers, because the default six significant digits of
        // QString::number would turn the id 12345678 into 1.23457e+07.
        if (d == static_cast<double>(static_cast<qint64>(d)))
            return QString::number(static_cast<qint64>(d));
        // Seventeen significant digits let the same double be read back; 0.1 becomes
        // 0.10000000000000001.
        return QString::number(d, 'g', 17);
    }
    if (v.isBool())
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return {};
}

// The absent value is returned for undefined, null, objects and arrays. A text that holds no
// number gives 0 instead.
qint64 integer(const QJsonValue& v, qint64 absent)
{
    if (v.isDouble())
        return static_cast<qint64>(v.toDouble());
    if (v.isString()) {
        bool ok = false;
        // Integer parsing goes first because a double is exact only up to 2^53, while a long id in
        // a text must keep all its digits. "12.9" fails here, is then read as a double and cut to
        // 12.
        const qint64 n = v.toString().trimmed().toLongLong(&ok);
        if (ok)
            return n;
        const double d = v.toString().trimmed().toDouble(&ok);
        return ok ? static_cast<qint64>(d) : 0;
    }
    if (v.isBool())
        return v.toBool() ? 1 : 0;
    return absent;
}

// Follows the rule of integer: a text without a number gives 0, not the absent value.
double number(const QJsonValue& v, double absent)
{
    if (v.isDouble())
        return v.toDouble();
    if (v.isString()) {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        return ok ? d : 0;
    }
    if (v.isBool())
        return v.toBool() ? 1 : 0;
    return absent;
}

// Texts are not trimmed, so "TRUE" and "1" are true but " 1" is false. Undefined, null, objects
// and arrays are false.
bool flag(const QJsonValue& v)
{
    if (v.isBool())
        return v.toBool();
    if (v.isString())
        return v.toString().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || v.toString() == QLatin1String("1");
    if (v.isDouble())
        return v.toDouble() != 0;
    return false;
}

// A JSON null counts as missing, so {"itemId": null} is treated like an answer without that key.
bool has(const QJsonValue& v)
{
    return !v.isUndefined() && !v.isNull();
}

} // namespace yi_json

using namespace yi_json;

void YISession::setConsLogin(const QString& login)
{
    // The flag tells a login never set from one set to an empty text. Without it a first empty
    // login would equal the initial member and the session token would stay.
    if (m_hasLogin && login == m_consLogin)
        return;
    m_consLogin = login;
    m_hasLogin = true;
    resetConsSession();
}

void YISession::setConsPassword(const QString& password)
{
    // As with the login, setting the same password again keeps the session.
    if (m_hasPassword && password == m_consPassword)
        return;
    m_consPassword = password;
    m_hasPassword = true;
    resetConsSession();
}

namespace {

// Zero, negative and unreadable values mean no date, so a placeholder 0 does not show up as a
// moment in 1970.
OptionalDate secondsDate(const QJsonValue& v)
{
    if (!has(v))
        return std::nullopt;
    const qint64 s = integer(v);
    if (s <= 0)
        return std::nullopt;
    return Date(static_cast<double>(s));
}

OptionalDate yiDateAt(const QJsonValue& v)
{
    return v.isString() ? yi_dates::yiDate(v.toString()) : std::nullopt;
}

// Keeps a missing value apart from a real 0, which integer alone would merge.
std::optional<qint64> optionalInteger(const QJsonValue& v)
{
    if (!has(v))
        return std::nullopt;
    return integer(v);
}

} // namespace

std::shared_ptr<YIRefreshInfo> YIRefreshInfo::refreshInfoFromYIResponseDict(const QJsonValue& d)
{
    auto r = std::make_shared<YIRefreshInfo>();
    r->itemId = optionalInteger(at(d, {"itemId"}));
    r->statusCode = optionalInteger(at(d, {"statusCode"}));
    // -1 stands for a missing or null type, since 0 can come from the answer itself.
    r->refreshType = has(at(d, {"refreshType"})) ? static_cast<qint32>(integer(at(d, {"refreshType"}))) : -1;
    r->refreshRequestTime = secondsDate(at(d, {"refreshRequestTime"}));
    r->lastUpdatedTime = secondsDate(at(d, {"lastUpdatedTime"}));
    r->lastUpdateAttemptTime = secondsDate(at(d, {"lastUpdateAttemptTime"}));
    r->itemAccessStatus = text(at(d, {"itemAccessStatus", "name"}));
    r->userActionRequiredType = text(at(d, {"userActionRequiredType", "name"}));
    r->userActionRequiredCode = has(at(d, {"userActionRequiredCode"})) ? static_cast<qint32>(integer(at(d, {"userActionRequiredCode"}))) : -1;
    r->userActionRequiredSince = yiDateAt(at(d, {"userActionRequiredSince"}));
    r->lastDataUpdateAttemptDate = yiDateAt(at(d, {"lastDataUpdateAttempt", "date"}));
    r->lastDataUpdateAttemptStatus = text(at(d, {"lastDataUpdateAttempt", "status", "name"}));
    r->lastDataUpdateAttemptType = text(at(d, {"lastDataUpdateAttempt", "type", "name"}));
    r->lastSuccessfulDataUpdate = yiDateAt(at(d, {"lastSuccessfulDataUpdate"}));
    r->itemCreateDate = yiDateAt(at(d, {"itemCreateDate"}));
    // This time is not optional: when missing it becomes Date(0), so readers must compare with
    // that instead of testing for presence.
    r->nextUpdateTime = Date(static_cast<double>(integer(at(d, {"nextUpdateTime"}))));
    r->responseCodeTypeId = static_cast<qint32>(integer(at(d, {"responseCodeType", "responseCodeTypeId"})));
    r->retryCount = optionalInteger(at(d, {"retryCount"}));
    r->refreshMode = text(at(d, {"refreshMode"}));
    return r;
}

std::shared_ptr<YIMFAResponse> YIMFAResponse::mfaResponseWithYIResponseDict(const QJsonValue& d)
{
    auto r = std::make_shared<YIMFAResponse>();
    r->itemId = text(at(d, {"itemId"}));
    r->isMessageAvailable = flag(at(d, {"isMessageAvailable"}));
    r->timeOutTime = integer(at(d, {"timeOutTime"}));
    r->retry = flag(at(d, {"retry"}));
    // Without this test a missing code would read as 0, which means passed; -1 keeps it as no
    // verdict yet.
    r->errorCode = has(at(d, {"errorCode"})) ? static_cast<qint32>(integer(at(d, {"errorCode"}))) : -1;
    r->fieldInfo = at(d, {"fieldInfo"}).toObject();
    return r;
}

std::shared_ptr<YITransactionSearchExecInfo> YITransactionSearchExecInfo::transactionSearchExecInfoWithYIDict(const QJsonValue& d)
{
    auto r = std::make_shared<YITransactionSearchExecInfo>();
    r->searchIdentifier = text(at(d, {"searchIdentifier", "identifier"}));
    r->numberOfHits = integer(at(d, {"numberOfHits"}));
    r->countOfAllTransaction = integer(at(d, {"countOfAllTransaction"}));
    r->countOfProjectedTxns = integer(at(d, {"countOfProjectedTxns"}));
    // A missing total gives amount 0 with an empty currency, the same amount as a real total of 0.
    r->debitTotalOfTxnsAmount = number(at(d, {"debitTotalOfTxns", "amount"}));
    r->debitTotalOfTxnsCurrency = text(at(d, {"debitTotalOfTxns", "currency"}));
    r->creditTotalOfTxnsAmount = number(at(d, {"creditTotalOfTxns", "amount"}));
    r->creditTotalOfTxnsCurrency = text(at(d, {"creditTotalOfTxns", "currency"}));
    r->debitTotalOfProjectedTxnsAmount = number(at(d, {"debitTotalOfProjectedTxns", "amount"}));
    r->debitTotalOfProjectedTxnsCurrency = text(at(d, {"debitTotalOfProjectedTxns", "currency"}));
    r->creditTotalOfProjectedTxnsAmount = number(at(d, {"creditTotalOfProjectedTxns", "amount"}));
    r->creditTotalOfProjectedTxnsCurrency = text(at(d, {"creditTotalOfProjectedTxns", "currency"}));
    // The transactions stay raw JSON; a missing or wrongly shaped list becomes an empty array.
    r->transactionsDictsArray = at(d, {"searchResult", "transactions"}).toArray();
    return r;
}
