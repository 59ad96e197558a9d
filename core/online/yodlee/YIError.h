#pragma once
// The small values every Yodlee call shares: session tokens with their
// expiry, the error of a call with its two domains, the user texts of
// Yodlee's status codes, the date text forms of answers and searches, and
// the rule of which failures are sent again.
#include "core/online/OnlineBankService.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <optional>

// Failures this side detects (transport, unreadable or wrongly shaped answers).
inline const QString YILocalErrorDomain = QStringLiteral("YILocalErrorDomain");
// YIServerErrorDomain (failures the proxy reports) is the core's constant.

class YIToken {
public:
    QString token;
    OptionalDate expireDate;
    // Empty, without expiry, or past its expiry (the expiry moment itself
    // still counts as valid) by the given "now".
    bool isExpired(const Date& now) const;
};
using YITokenPtr = std::shared_ptr<YIToken>;

// One failed Yodlee call. The request parameters are kept for the caller,
// never for the log.
struct YIError : Error {
    QString errorDetail;
    // The address of the failed request (without parameters).
    QString request;
    QVariantMap requestParams;
    // The parsed answer, or {"plain_response": raw bytes} for an unreadable one.
    QVariant response;
    qint64 responseStatus = 0;

    YIError() = default;
    YIError(const QString& domain, int code, const QString& detail = {}) : Error(domain, code, detail), errorDetail(detail) {}
    // "*** ERROR: <detail>. REQUEST: <address>, RESPONSE: <status>".
    QString description() const;
};

// The user text of a Yodlee status code; nothing for a code the table lacks.
std::optional<QString> YIErrorCodeToErrorDescription(qint64 code);

namespace yi_dates {
// "yyyy-MM-dd'T'HH:mm:ssZZZ" as Yodlee writes it (offsets "+HHMM", "-HHMM"
// or "Z"); nothing when the text does not match.
OptionalDate yiDate(const QString& text);
// The text's leading integer as seconds since 1970; nothing when not above 0.
OptionalDate yiTimestampDate(const QString& text);
// "MM-dd-yyyy" of the date in UTC.
QString yiStringMMDDYYYY(const Date& date);
} // namespace yi_dates

namespace yi_resend {
// Transport and JSON failures worth another try.
bool canResendRequestAfterError(int code);
bool canResendRequestAfterHttpStatusCode(qint64 status);
} // namespace yi_resend
