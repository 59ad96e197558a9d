#pragma once
// Exchange-rate sources: each fetches the current rate of one currency and
// answers it as units of that currency per one US dollar (the unit of the
// rate table of CurrencyConverter; the rate of "USD" is 1).
//
// Every source works synchronously: the call blocks its thread until the
// service answers or times out, so no source is ever called on the main
// thread. Sources keep no state; a fresh object serves one request.
//
// An answer is nil (no rate), or a number that may still be unusable (0,
// negative, infinite, NaN): isUnknown() classes those.
#include "core/foundation/Currency.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

using ExchangeRate = std::optional<double>;

// YES when the rate is not usable: at most 0, infinite or not a number.
bool isUnknown(double rate);

// Where the sources send their requests: deployment configuration values
// (platform/foundation/Configuration.h) under the keys below, read anew for
// every request. Without an address a source sends nothing and answers nil.
struct ExchangeRateServices {
    QUrl exchangeRateService;   // "ExchangeRateServiceURL": fiat rates, "/api/convert/1/<pair>"
    QUrl exchangeRateMirror;    // "ExchangeRateMirrorURL": the same interface, asked when the service is silent
    QUrl cryptoPriceService;    // "CryptoPriceServiceURL": "/v1/ticker/<id>"
    QString appId;              // "ExchangeRateAppID": 32 lower-case hex digits; never logged
    int timeoutMs = 5000;

    static ExchangeRateServices current();
};

// One GET: the body, or nothing on a transport error, a time-out or an empty
// body. Bodies above 1 MB count as no body.
std::optional<QByteArray> exchangeRateHttpGet(const QUrl& url, int timeoutMs);

class CurrencyParser {
public:
    virtual ~CurrencyParser() = default;
    ExchangeRate getExchangeRate(const Currency& currency) { return parse(currency); }
    virtual ExchangeRate parse(const Currency& currency);
};

// Fiat rates from the exchange-rate service (and its mirror).
class CSVCurrencyParser : public CurrencyParser {
public:
    ExchangeRate parse(const Currency& currency) override;
};

// Crypto prices from the crypto price service.
class CoinMarketCapCurrencyParser : public CurrencyParser {
public:
    ExchangeRate parse(const Currency& currency) override;
};

// A currency's own rate document (its optionalUrl).
class JSONCurrency : public CurrencyParser {
public:
    ExchangeRate parse(const Currency& currency) override;
};
