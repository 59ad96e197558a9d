/*
 * Holds the small pure helpers around the proxy's answers: the expiry test of a session token,
 * one-line error text, the user-facing text for an aggregator error code, date conversion and the
 * choice of failures worth resending. Nothing here sends a request or changes shared state; the
 * one long-lived object is the error text table, filled on first use and read-only afterwards.
 * Dates come in either as ISO text with a zone or as epoch seconds, and both become a Date counted
 * in UTC seconds, while the outgoing form is a plain month-day-year string. Unreadable dates and
 * unknown codes give an empty optional, so callers must handle that case.
 */
#include "core/online/yodlee/YIError.h"

#include "core/foundation/TLDateUtils.h"

#include <QDateTime>
#include <cmath>
#include <QHash>
#include <QRegularExpression>
#include <QTimeZone>

bool YIToken::isExpired(const Date& now) const
{
    // A token that was never obtained, or came without an expiry date, counts as expired, so the
    // dereference below is reached only with a date present.
    if (token.isEmpty() || !expireDate)
        return true;
    // The comparison is strict and has no safety margin: with an expiry of 1000, a now of 1000
    // still passes as valid and 1001 does not. A token can therefore run out between this test and
    // the request that uses it.
    return expireDate->timeIntervalSince1970() < now.timeIntervalSince1970();
}

QString YIError::description() const
{
    // The first arg call fills %1 and %2 in a single pass, so a "%2" that happens to stand inside
    // the error detail is not replaced by the request text. %3 is left for the second call.
    return QStringLiteral("*** ERROR: %1. REQUEST: %2, RESPONSE: %3").arg(errorDetail, request).arg(responseStatus);
}

namespace {

// Texts keyed by the aggregator's own codes, not by HTTP status, although the number ranges
// overlap: 408 here is about no accounts being found at the site.
const QHash<qint64, QString>& errorTexts()
{
    // The lambda runs once, on the first call, and C++ makes that initialisation thread-safe.
    // Later calls only read the constant table, so they need no lock.
    static const QHash<qint64, QString> table = [] {
        // U+00A0, the no-break space. In the texts it usually stands beside an ordinary space, so
        // code comparing or searching these strings must expect both characters.
        const QString nb = QString(QChar(0x00A0));
        // Shared by codes 418 and 425. Markers such as <SITE_NAME> are stored literally and the
        // lookup does not fill them in; whoever shows the text has to replace them.
        const QString siteTrouble = QStringLiteral("We could not update your account because the <SITE_NAME> site is experiencing technical difficulties. Please try later.");
        // Shared by codes 434 and 435.
        const QString autoReg = QStringLiteral("Your Auto-Registration could not be completed and requires further input from you.") + nb +
                                QStringLiteral(" Please re-verify your registration information to complete the process.");
        QHash<qint64, QString> t;
        // Success has an entry too, so finding a text for a code does not mean that the code is a
        // failure.
        t.insert(0, QStringLiteral("Your account has been successfully added. 0 indicates success. No error name will be returned as the account is successfully added."));
        t.insert(401, QStringLiteral("We're sorry, your request timed out. Please try again."));
        // The same number as YIStatusCode::WrongCredentials, the code this client acts on.
        t.insert(402, QStringLiteral("We could not update your account because your username and/or password were reported to be incorrect.") + nb +
                          QStringLiteral(" Please re-verify your username and password."));
        t.insert(403, QStringLiteral("We're sorry, there was a technical problem updating your account. This kind of error is usually resolved in a few days. Please try again later."));
        t.insert(404, QStringLiteral("We're sorry, there was a technical problem updating your account. Please try again later."));
        t.insert(405, QStringLiteral("Your account was not updated because you canceled the request."));
        t.insert(406, QStringLiteral("We could not update your account because the <SITE_NAME> site requires you to perform some additional action. Please visit the site or contact its customer support to resolve this issue. Once done, please update your account credentials in case they are changed else try again."));
        t.insert(407, QStringLiteral("We could not update your account because it appears your <SITE_NAME> ") + nb +
                          QStringLiteral("account has been locked. This usually results from too many unsuccessful login attempts in a short period of time. Please visit the site or contact its customer support to resolve this issue.") +
                          nb + QStringLiteral(" Once done, please update your account credentials in case they are changed."));
        t.insert(408, QStringLiteral("We're sorry, we couldn't find any accounts for you at the <SITE_NAME> site. Please log in at the ") + nb +
                          QStringLiteral("<SITE_NAME> ") + nb + QStringLiteral("site and confirm that your account is set up, then try again."));
        t.insert(409, QStringLiteral("We could not update your account because the end site is experiencing technical difficulties."));
        // The codes have gaps: 410, for one, has no entry, so its lookup comes back empty.
        t.insert(411, QStringLiteral("The <SITE_NAME> site no longer provides online services to its customers.") + nb +
                          QStringLiteral(" Please delete this account."));
        t.insert(412, QStringLiteral("We could not update your account because the site is experiencing technical difficulties."));
        t.insert(413, QStringLiteral("We're sorry, we couldn't update your account at <SITE_NAME> site because of a technical issue. This type of problem is usually resolved in a few days. Please try again later."));
        // Uses <Account Name> rather than <SITE_NAME>. Codes 520 and 521 also carry other markers
        // (<site>, <Cobrand>), so replacing <SITE_NAME> alone leaves these visible.
        t.insert(414, QStringLiteral("We could not find your requested account at the <Account Name> site. You may have selected a similar site under a different category by accident in which case you should select the correct site."));
        t.insert(415, QStringLiteral("We could not update your account because the <SITE_NAME> is experiencing technical difficulties."));
        t.insert(416, QStringLiteral("We attempted to update your account, but another session was already established at the same time.") + nb +
                          QStringLiteral(" If you are currently logged on to this account directly, please log off and try after some time"));
        t.insert(417, QStringLiteral("The type of account we found is not currently supported.") + nb +
                          QStringLiteral(" Please remove this site and add as a ") + nb + QStringLiteral("manual account."));
        t.insert(418, siteTrouble);
        t.insert(419, QStringLiteral("We're sorry, we couldn't update your account because of unexpected variations at the <SITE_NAME> site. This kind of problem is usually resolved in a few days. Please try again later."));
        t.insert(420, QStringLiteral("The <SITE_NAME> site has merged with another. Please re-verify your credentials at the site and update the same."));
        t.insert(421, QStringLiteral("The language setting for your <SITE_NAME> account is not English. Please visit the site and change the language setting to English."));
        t.insert(422, QStringLiteral("We were unable to update your account information for <SITE_NAME> because it appears one or more of your related accounts have been closed.") +
                          nb + QStringLiteral(" Please deactivate or delete the relevant account and try again."));
        t.insert(423, QStringLiteral("We were unable to detect an account. Please verify that you account information is available at this time and If the problem persists, please contact customer support at <SITE_NAME> for further assistance."));
        t.insert(424, QStringLiteral("We were unable to update your account as the <SITE_NAME> site is temporarily down for maintenance. We apologize for the inconvenience.") +
                          nb + QStringLiteral(" This problem is typically resolved in a few hours. Please try later."));
        t.insert(425, siteTrouble);
        t.insert(426, QStringLiteral("We could not update your account for technical reasons. This type of error is usually resolved in a few days. We apologize for the inconvenience."));
        t.insert(427, QStringLiteral("We could not update your account due to the <SITE_NAME> site requiring you to view a new promotion. Please log in to the site and click through to your account overview page to update the account.") +
                          nb + QStringLiteral(" We apologize for the inconvenience."));
        t.insert(428, QStringLiteral("We could not update your account due to the <SITE_NAME> site requiring you to accept a new Terms & Conditions. Please log in to the site and read and accept the T&C."));
        t.insert(429, QStringLiteral("We could not update your account due to the <SITE_NAME> site requiring you to verify your personal information. Please log in to the site and update the fields required."));
        t.insert(430, QStringLiteral("This site is no longer supported for data updates. Please deactivate or delete your account. We apologize for the inconvenience."));
        t.insert(433, QStringLiteral("Auto registration is not complete at <SITE_NAME> site. Please complete your registration at the end site. Once completed, please complete adding this account."));
        t.insert(434, autoReg);
        t.insert(435, autoReg);
        t.insert(436, QStringLiteral("Your Auto-Registration could not be completed because the site reports that your account is already registered.") + nb +
                          QStringLiteral(" Please log in to the <SITE_NAME> to confirm and then complete the site addition process with the correct login information."));
        t.insert(504, QStringLiteral("Multiple errors have occurred and the data retrieval process at the SITE failed. Refer to the account-level status to learn about the errors."));
        t.insert(505, QStringLiteral("We currently does not support the security system used by this site. We apologize for any inconvenience. Check back periodically if this situation has changed. We suggest you to delete this site."));
        t.insert(506, QStringLiteral("We're sorry, to log in to this site, you need to provide additional information. Please update your account and try again."));
        t.insert(507, QStringLiteral("We're sorry, We have just started providing data updates for this site, and it may take a few days to be successful as we get started. Please try again later."));
        t.insert(508, QStringLiteral("We are sorry, your request timed out due to technical reasons. Please try again."));
        t.insert(509, QStringLiteral("We're sorry, we can't update your account because your token is no longer valid at the <SITE_NAME> site. Please update your information and try again, or contact <SITE_NAME>'s customer support."));
        t.insert(510, QStringLiteral("The <SITE_NAME> site is unable to find any property information for your address. Please verify if the property address you have provided is correct. We suggest you to delete this site."));
        t.insert(511, QStringLiteral("The <SITE_NAME> site is unable to provide home value for your property. We suggest you to delete this site."));
        t.insert(512, QStringLiteral("Your request cannot be completed as no payees were found in your account."));
        t.insert(517, QStringLiteral("We'resorry, there was a technical problem updating your account. Please try again."));
        t.insert(518, QStringLiteral("Your account was not updated as the required additional authentication information was unavailable. Please try now."));
        t.insert(519, QStringLiteral("Your account was not updated as your authentication information like security question and answer was unavailable or incomplete. Please update your account settings."));
        t.insert(520, QStringLiteral("We're sorry, <site> indicates that the additional authentication information you provided is incorrect. Please try updating your account again."));
        t.insert(521, QStringLiteral("Please enroll in the new security authentication system, <Account Name> has introduced. Ensure your account settings in <Cobrand> are updated with this information."));
        t.insert(522, QStringLiteral("Your request has timed out as the required security information was unavailable or was not provided within the expected time. Please try again."));
        t.insert(523, QStringLiteral("We're sorry, the authentication information you ") + nb + QStringLiteral("provided is incorrect. Please try again."));
        t.insert(524, QStringLiteral("We're sorry, the authentication information you provided has expired. Please try again."));
        t.insert(525, QStringLiteral("We could not update your account for technical reasons. This type of error is usually resolved in a few days. We apologize for the inconvenience. Please try again later."));
        t.insert(526, QStringLiteral("We could not update your account because your username/password or additional security credentials are incorrect. Please try again."));
        t.insert(709, QStringLiteral("This error is thrown when there is a mismatch in the meta-fields."));
        // 801 and 802 report an update still in progress and 811 a partial success, so their texts
        // should not be presented as plain failures.
        t.insert(801, QStringLiteral("Please wait while we update your account."));
        t.insert(802, QStringLiteral("We are in the process of updating your account with revised credentials"));
        t.insert(811, QStringLiteral("Data was successfully aggregated for at least one, but not all, accounts"));
        return t;
    }();
    // Returning a reference is sound because the static table outlives the call.
    return table;
}

} // namespace

// An empty optional means the code is not in the table; there is no generic fallback text, so the
// caller chooses one.
std::optional<QString> YIErrorCodeToErrorDescription(qint64 code)
{
    const auto& t = errorTexts();
    // One find serves both the presence test and the value, and unlike operator[] on a mutable
    // hash it cannot add an entry.
    auto it = t.find(code);
    if (it == t.end())
        return std::nullopt;
    return *it;
}

namespace yi_dates {

OptionalDate yiDate(const QString& text)
{
    // Both anchors and a zone are required: "2014-03-05T10:00:00" without Z or an offset does not
    // match, and neither do fractional seconds. The colon within the offset is optional, so
    // "+0530" and "+05:30" read alike.
    static const QRegularExpression re(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(?:(Z)|([+-])(\\d{2}):?(\\d{2}))$"));
    const auto m = re.match(text.trimmed());
    // The match is handed over even when the pattern failed; an empty result is the only rejection
    // test. The clock time is read as if it were UTC and corrected below.
    const auto utc = TLDateUtils::utcDateTimeOfMatch(m);
    if (!utc)
        return std::nullopt;
    int offset = 0;
    // Group 7 holds the "Z". When it is empty, the other alternative matched and groups 8 to 10
    // hold sign, hours and minutes; with "Z" the offset stays 0.
    if (m.captured(7).isEmpty()) {
        offset = m.captured(9).toInt() * 3600 + m.captured(10).toInt() * 60;
        // The sign is applied to the whole sum, so the minutes follow it as well: "-03:30" gives
        // -12600 seconds, not -9000.
        if (m.captured(8) == QLatin1String("-"))
            offset = -offset;
    }
    // Local time is UTC plus the offset, hence the subtraction: 10:00:00 with "-08:00" has offset
    // -28800 and becomes 18:00:00 UTC.
    return Date(static_cast<double>(utc->toSecsSinceEpoch() - offset));
}

OptionalDate yiTimestampDate(const QString& text)
{
    // Takes only the leading integer and ignores what follows, so "1394013600.75" reads as
    // 1394013600.
    static const QRegularExpression lead(QStringLiteral("^\\s*([+-]?\\d+)"));
    const auto m = lead.match(text);
    // Text without leading digits gives 0, and so does a number too large for 64 bits, because
    // toLongLong returns 0 on overflow. Both then end as no date.
    const qint64 value = m.hasMatch() ? m.captured(1).toLongLong() : 0;
    // Zero and negative values mean no date, so the epoch itself and earlier moments cannot be
    // expressed this way.
    if (value <= 0)
        return std::nullopt;
    // The value is taken as seconds, the same unit yiDate produces; no scaling from milliseconds
    // happens.
    return Date(static_cast<double>(value));
}

QString yiStringMMDDYYYY(const Date& date)
{
    // Floor keeps moments before 1970 on the right day: -0.5 becomes -1 and prints 12-31-1969,
    // where a bare cast would truncate to 0 and print 01-01-1970. The day is the UTC day, which
    // can differ from the user's local one.
    const auto dt = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(date.timeIntervalSince1970())), QTimeZone::utc());
    // Case matters in Qt's format: "MM" is the month, while "mm" would print minutes.
    return dt.toString(QStringLiteral("MM-dd-yyyy"));
}

} // namespace yi_dates

namespace yi_resend {

bool canResendRequestAfterError(int code)
{
    // Exact matches only: a code outside this list, 0 included, is not resent. These are
    // client-side error codes and must not be mixed with the HTTP statuses tested below.
    return code == -1001 || code == -1005 || code == -1009 || code == -1200 || code == 3840;
}

bool canResendRequestAfterHttpStatusCode(qint64 status)
{
    // Every status from 500 up qualifies, with no upper bound, but below that only the listed ones
    // do, so 400, 401 and 404 are final. Pass the HTTP status here, not an aggregator code: 402 or
    // 506 from the error table would be judged by the wrong meaning.
    return status == 408 || status == 409 || status == 418 || status == 423 || status == 456 || status >= 500;
}

} // namespace yi_resend
