/*
 * Asks web services for the rate of one currency and turns each reply into units of that currency
 * per US dollar. The parse overrides take a configured address or the currency's own URL, fetch
 * through exchangeRateHttpGet, decode with parseJson and jsonDouble, and invert replies quoted in
 * dollars. Failure comes back either as nil or as a number that isUnknown rejects, so callers have
 * to check both.
 */
#include "core/foundation/CurrencyParser.h"

#include "platform/foundation/Configuration.h"
#include "platform/net/URLConnection.h"
#include "platform/net/URLRequest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <cmath>

namespace {

constexpr qint64 kMaxBody = 1 << 20;

QString configured(const char* key)
{
    // A key without a value gives an empty string, hence a URL without a host, which
    // exchangeRateHttpGet turns down before sending.
    return platform::configurationValue(QString::fromLatin1(key)).value_or(QString()).trimmed();
}

std::optional<QJsonDocument> parseJson(const QByteArray& body)
{
    QJsonParseError error{};
    QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return doc;
}

QUrl withPath(const QUrl& base, const QString& path)
{
    QUrl url = base;
    QString p = url.path();
    // The appended path brings its own leading slash: "/rates/" plus "/v1/ticker/x" gives
    // "/rates/v1/ticker/x".
    if (p.endsWith(QLatin1Char('/')))
        p.chop(1);
    url.setPath(p + path);
    return url;
}

double jsonDouble(const QJsonValue& v)
{
    if (v.isDouble())
        return v.toDouble();
    // Numbers may also arrive as strings: "1.25" gives 1.25. Unreadable text gives 0.0, like a
    // missing value.
    if (v.isString()) {
        bool ok = false;
        const double d = v.toString().toDouble(&ok);
        return ok ? d : 0.0;
    }
    return 0.0;
}

} // namespace

bool isUnknown(double rate)
{
    // The negated comparison also catches NaN, which rate <= 0.0 would let through.
    return !(rate > 0.0) || std::isinf(rate);
}

ExchangeRateServices ExchangeRateServices::current()
{
    ExchangeRateServices s;
    s.exchangeRateService = QUrl(configured("ExchangeRateServiceURL"));
    s.exchangeRateMirror = QUrl(configured("ExchangeRateMirrorURL"));
    s.cryptoPriceService = QUrl(configured("CryptoPriceServiceURL"));
    s.appId = configured("ExchangeRateAppID");
    return s;
}

std::optional<QByteArray> exchangeRateHttpGet(const QUrl& url, int timeoutMs)
{
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    URLRequest request(url);
    request.setTimeoutInterval(timeoutMs / 1000.0);
    request.setHTTPShouldHandleCookies(false);
    const URLResult result = URLConnection::sendSynchronousRequest(request);
    // Any non-empty body counts, whatever the HTTP status; a body larger than
    // any rate answer is refused.
    if (result.error || result.data.isEmpty() || result.data.size() > kMaxBody)
        return std::nullopt;
    return result.data;
}

ExchangeRate CurrencyParser::parse(const Currency&)
{
    return std::nullopt;
}

ExchangeRate CSVCurrencyParser::parse(const Currency& currency)
{
    const ExchangeRateServices services = ExchangeRateServices::current();
    QString code = currency.code();
    const bool byr = code.toUpper() == QLatin1String("BYR");
    // The service is asked for BYN and the result scaled at the end: 3.2 BYN become 32000 BYR.
    if (byr)
        code = QStringLiteral("BYN");

    ExchangeRate result = 0.0;
    const QString pairs[2] = {QStringLiteral("USD/%1").arg(code), QStringLiteral("%1/USD").arg(code)};
    // The reversed pair is asked only when the first gives 0; a missing body ends the search with
    // nil. "USD/EUR" at 0.8 is used as it is, "EUR/USD" at 1.25 is inverted to 0.8, and a reversed
    // 0 gives infinity.
    for (int i = 0; i < 2; ++i) {
        const QString path = QStringLiteral("/api/convert/1/") + pairs[i];
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("app_id"), services.appId);
        QUrl url = withPath(services.exchangeRateService, path);
        url.setQuery(query);
        std::optional<QByteArray> body = exchangeRateHttpGet(url, services.timeoutMs);
        if (!body) {
            QUrl mirror = withPath(services.exchangeRateMirror, path);
            mirror.setQuery(query);
            body = exchangeRateHttpGet(mirror, services.timeoutMs);
        }
        if (!body) {
            result = std::nullopt;
            break;
        }
        const std::optional<QJsonDocument> doc = parseJson(*body);
        // For USD the body's content is ignored, but some body must have arrived.
        if (code == QLatin1String("USD")) {
            result = 1.0;
        } else if (doc && doc->isObject()) {
            const double value = jsonDouble(doc->object().value(QLatin1String("response")));
            result = i == 0 ? value : 1.0 / value;
        } else {
            result = std::nullopt;
            break;
        }
        if (*result != 0.0)
            break;
    }
    if (byr && result)
        *result *= 10000.0;
    return result;
}

ExchangeRate CoinMarketCapCurrencyParser::parse(const Currency& currency)
{
    if (currency.code() == QLatin1String("USD"))
        return 1.0;
    const ExchangeRateServices services = ExchangeRateServices::current();
    const QString id = currency.coinMarketCapId();
    // An id is one path segment; anything else is no coin of the service.
    if (id.isEmpty() || id.contains(QLatin1Char('/')) || id.contains(QLatin1Char('?')) || id.contains(QLatin1Char('#')))
        return std::nullopt;
    const QUrl url = withPath(services.cryptoPriceService, QStringLiteral("/v1/ticker/") + id);
    // Failed, unreadable or mismatched replies are asked for again without a pause; at 5000 ms
    // each, five time-outs block for about 25 seconds.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::optional<QByteArray> body = exchangeRateHttpGet(url, services.timeoutMs);
        if (!body)
            continue;
        const std::optional<QJsonDocument> doc = parseJson(*body);
        if (!doc)
            continue;
        // An error object is a definite answer and ends the retries; other non-array replies are
        // retried.
        if (doc->isObject() && doc->object().contains(QLatin1String("error")))
            return std::nullopt;
        if (!doc->isArray() || doc->array().isEmpty() || !doc->array().first().isObject())
            continue;
        const QJsonObject first = doc->array().first().toObject();
        if (first.value(QLatin1String("symbol")).toString() != currency.code())
            continue;
        const double price = jsonDouble(first.value(QLatin1String("price_usd")));
        if (!(price > 0.0))
            continue;
        // The price is in dollars per coin: 0.25 means 4 coins per dollar.
        return 1.0 / price;
    }
    // Exhausted attempts give 0.0 and not nil, so testing for a value alone is not enough.
    return 0.0;
}

ExchangeRate JSONCurrency::parse(const Currency& currency)
{
    if (currency.optionalUrl().isEmpty())
        return std::nullopt;
    const std::optional<QByteArray> body = exchangeRateHttpGet(QUrl(currency.optionalUrl()), 30000);
    if (!body)
        return std::nullopt;
    // The round trip through QString replaces invalid UTF-8 bytes, for which the JSON parser would
    // reject the whole document.
    const std::optional<QJsonDocument> doc = parseJson(QString::fromUtf8(*body).toUtf8());
    if (!doc || !doc->isArray())
        return std::nullopt;
    for (const QJsonValue& v : doc->array()) {
        const QJsonObject o = v.toObject();
        // The USD entry holds dollars per unit: 50 gives 0.02, and a missing or zero rate gives
        // infinity.
        if (o.value(QLatin1String("code")).toString() == QLatin1String("USD"))
            return 1.0 / jsonDouble(o.value(QLatin1String("rate")));
    }
    return std::nullopt;
}
