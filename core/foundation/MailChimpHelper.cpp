/*
 * Turns three configuration values into one subscription request and sends it in the background.
 * settings reads and checks the values at each call, urlFor and bodyFor build the two halves of
 * the request, and the public methods either expose those halves or send them. A flaw in the
 * configuration ends as an empty address, which subscribeForNewsList reports as NotConfigured. The
 * class at the end answers whether biometric unlock is available.
 */
#include "core/foundation/MailChimpHelper.h"

#include "core/foundation/Logging.h"
#include "platform/foundation/Configuration.h"
#include "platform/net/URLConnection.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrlQuery>

namespace {

struct Settings {
    QString apiKey;
    QString dataCentre;
    QString listIdentifier;
    QString urlPattern;
};

std::optional<Settings> settings()
{
    Settings s;
    s.apiKey = platform::configurationValue(QStringLiteral("MailingListAPIKey")).value_or(QString()).trimmed();
    s.listIdentifier = platform::configurationValue(QStringLiteral("NewsletterListIdentifier")).value_or(QString()).trimmed();
    s.urlPattern = platform::configurationValue(QStringLiteral("MailingListAPIURL")).value_or(QString()).trimmed();
    // The part after the hyphen is captured because it names the data centre that the address
    // needs.
    static const QRegularExpression keyForm(QStringLiteral("^[0-9a-f]{32}-([a-z0-9]{1,16})$"));
    const QRegularExpressionMatch m = keyForm.match(s.apiKey);
    // The settings count only as a whole: a malformed key, an empty list identifier or a pattern
    // without "{dc}" gives no settings.
    if (!m.hasMatch() || s.listIdentifier.isEmpty() || !s.urlPattern.contains(QLatin1String("{dc}")))
        return std::nullopt;
    s.dataCentre = m.captured(1);
    return s;
}

QUrl urlFor(const Settings& s)
{
    QString text = s.urlPattern;
    text.replace(QLatin1String("{dc}"), s.dataCentre);
    QUrl url(text);
    // The check comes after the replacement, so it judges the final address; an unusable one is
    // returned as an empty QUrl.
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return {};
    // The path is made to end in "/1.3/" whether or not the setting includes it: an empty path,
    // "/" and "/1.3" all become "/1.3/".
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    if (!path.endsWith(QLatin1String("/1.3/")))
        path += QStringLiteral("1.3/");
    url.setPath(path);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("method"), QStringLiteral("listSubscribe"));
    // This replaces a query that the configured pattern may carry.
    url.setQuery(query);
    return url;
}

QByteArray bodyFor(const Settings& s, const QString& lowerAddress)
{
    QJsonObject params;
    params.insert(QStringLiteral("apikey"), s.apiKey);
    params.insert(QStringLiteral("id"), s.listIdentifier);
    params.insert(QStringLiteral("email_address"), lowerAddress);
    params.insert(QStringLiteral("double_optin"), QStringLiteral("true"));
    params.insert(QStringLiteral("update_existing"), QStringLiteral("true"));
    // The escaped JSON object is the whole body, without a field name in front.
    const QByteArray json = QJsonDocument(params).toJson(QJsonDocument::Compact);
    // Everything but letters, digits and "-._~" is escaped, which covers !*'();:@&=+$,/?%#[].
    return QUrl::toPercentEncoding(QString::fromUtf8(json));
}

} // namespace

bool MailChimpHelper::isConfigured()
{
    const auto s = settings();
    return s && !urlFor(*s).isEmpty();
}

QUrl MailChimpHelper::requestURL()
{
    const auto s = settings();
    return s ? urlFor(*s) : QUrl();
}

QByteArray MailChimpHelper::requestBody(const QString& emailAddress)
{
    // The address is normalized as for sending, but an empty one is not refused here.
    const auto s = settings();
    return s ? bodyFor(*s, emailAddress.trimmed().toLower()) : QByteArray();
}

MailChimpHelper::SubscribeResult MailChimpHelper::subscribeForNewsList(const QString& emailAddress, std::function<void(bool)> completion)
{
    const QString address = emailAddress.trimmed().toLower();
    if (address.isEmpty())
        return SubscribeResult::InvalidAddress;
    // An empty url stands for both missing settings and an unusable address, so past the check
    // below s is known to hold a value.
    const auto s = settings();
    const QUrl url = s ? urlFor(*s) : QUrl();
    if (url.isEmpty()) {
        logMessage("General", LogLevel::Warning, "Newsletter sign-up is not configured");
        return SubscribeResult::NotConfigured;
    }
    URLRequest request(url);
    request.setHTTPMethod("POST");
    request.setTimeoutInterval(15);
    request.setHTTPShouldHandleCookies(false);
    request.setValueForHTTPHeaderField("application/x-www-form-urlencoded", "Content-Type");
    request.setHTTPBody(bodyFor(*s, address));
    // The completion is moved into the callback, so it outlives this call. The early returns above
    // never call it.
    URLConnection::sendAsynchronousRequest(request, [completion = std::move(completion)](const URLResult& result) {
        const int status = result.response.statusCode;
        // Acceptance means a transport without error and a status from 200 to 299; a 404 is logged
        // as refused and reported as false.
        const bool accepted = !result.error && status >= 200 && status <= 299;
        if (result.error)
            logMessage("General", LogLevel::Info, "Newsletter sign-up failed: %@", result.error->message);
        else if (!accepted)
            logMessage("General", LogLevel::Info, "Newsletter sign-up refused with HTTP status %d", status);
        if (completion)
            completion(accepted);
    });
    return SubscribeResult::Sent;
}

LocalAuthenticationHelper& LocalAuthenticationHelper::sharedInstance()
{
    static LocalAuthenticationHelper instance;
    return instance;
}

bool LocalAuthenticationHelper::isBiometryAuthAvailable()
{
    return isTouchIDAuthAvailable() || isFaceIDAuthAvailable();
}

bool LocalAuthenticationHelper::isTouchIDAuthAvailable()
{
    const QString reason = QStringLiteral("Biometric authentication is not available on this system.");
    // Each query logs this line, including those that come through isBiometryAuthAvailable.
    logMessage("NSLog", LogLevel::Error, "%@", reason);
    return false;
}
