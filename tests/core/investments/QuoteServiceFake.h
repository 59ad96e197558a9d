#pragma once
// A quote service on 127.0.0.1 serving the three sources and the rate
// service in their formats: the quote CSV, quote pages (data object present,
// missing or with its markers reversed), a history page that sets a cookie and
// carries a crumb, a download that refuses without both, rate JSON that checks
// the application id, and garbage or silence on demand. It counts requests by
// kind and stops with the test.
#include "core/investments/StocksHelper.h"
#include "platform/foundation/Configuration.h"

#include "support/LocalHttpServer.h"

#include <QMap>
#include <QUrlQuery>
#include <mutex>

namespace investments_test {

inline const QString kAppId = QStringLiteral("0123456789abcdef0123456789abcdef");
inline const QByteArray kCookie = "B=session-token";
inline const QString kCrumb = QStringLiteral("cr/umb+1");

enum class PageMode { Present, Missing, Reversed, Fails };

struct FakeQuote {
    double price = 0;
    QString currency = QStringLiteral("USD");
    qint64 marketTime = 1700000000;
    QString name = QStringLiteral("Company");
};

class QuoteServiceFake {
public:
    QuoteServiceFake()
        : server([this](int, const HttpRequest& r) {
            std::lock_guard l(mutex);
            return answer(r);
        })
    {
        const QString base = server.baseUrl().toString();
        platform::setConfigurationValue(StocksHelper::kQuoteServiceURLKey, base);
        platform::setConfigurationValue(StocksHelper::kHistoryServiceURLKey, base);
        platform::setConfigurationValue(StocksHelper::kRateServiceURLKey, base);
        platform::setConfigurationValue(StocksHelper::kRateServiceAppIDKey, kAppId);
    }
    ~QuoteServiceFake()
    {
        for (const auto& key : {StocksHelper::kQuoteServiceURLKey, StocksHelper::kHistoryServiceURLKey,
                                StocksHelper::kRateServiceURLKey, StocksHelper::kRateServiceAppIDKey})
            platform::setConfigurationValue(key, std::nullopt);
    }

    // What the service knows, by source. Set before requests are made; while
    // requests may be in flight, change it through setHistory().
    QMap<QString, QByteArray> csvLines;                 // symbol -> CSV line
    QMap<QString, std::pair<PageMode, FakeQuote>> pages;  // symbol -> quote page
    QMap<QString, QByteArray> histories;                // symbol -> download body (after the header)
    QMap<QString, QString> historyCurrency;             // symbol -> currency on its history page
    QMap<QString, double> rates;                        // "USD/EUR" -> rate
    bool csvGarbage = false;
    bool hang = false;

    // The download body of a symbol, set while requests may be in flight.
    void setHistory(const QString& symbol, const QByteArray& rows)
    {
        std::lock_guard l(mutex);
        histories.insert(symbol, rows);
    }

    int count(const QString& kind) const
    {
        std::lock_guard l(mutex);
        return counts.value(kind);
    }
    int total() const { return server.requestCount(); }
    QList<HttpRequest> requests() const { return server.requests(); }

    static QByteArray pageBody(const QString& symbol, const FakeQuote& q, PageMode mode, const QString& crumb = {})
    {
        const QByteArray data = QStringLiteral("{\"context\":{\"dispatcher\":{\"stores\":{\"QuoteSummaryStore\":{\"price\":{\"symbol\":\"%1\","
                                               "\"shortName\":\"%2\",\"currency\":\"%3\",\"regularMarketTime\":%4,"
                                               "\"regularMarketPrice\":{\"raw\":%5,\"fmt\":\"x\"}}},\"CrumbStore\":{\"crumb\":\"%6\"}}}}}")
                                    .arg(symbol, q.name, q.currency)
                                    .arg(q.marketTime)
                                    .arg(q.price, 0, 'g', 12)
                                    .arg(crumb)
                                    .toUtf8();
        switch (mode) {
        case PageMode::Present:
            return "<html><script>root.App.main = " + data + ";\n</script></html>";
        case PageMode::Missing:
            return "<html><body>no data here</body></html>";
        case PageMode::Reversed:
            return "<html>}}}};" + data.left(data.size() - 4) + "</html>";
        case PageMode::Fails:
            break;
        }
        return {};
    }

private:
    // Under mutex, on the server's thread.
    std::optional<QByteArray> answer(const HttpRequest& r)
    {
        const QUrl url(QStringLiteral("http://x") + r.target);
        const QString path = url.path(QUrl::FullyEncoded);
        const QUrlQuery query(url);
        auto bump = [this](const QString& kind) { counts[kind]++; };
        if (hang)
            return std::nullopt;
        if (path == QLatin1String("/d/quotes.csv")) {
            bump(QStringLiteral("csv"));
            if (csvGarbage)
                return LocalHttpServer::response(200, "\x01\x02 garbage, , ,\n,,,", "text/csv");
            QByteArray body;
            for (const auto& s : QUrl::fromPercentEncoding(query.query(QUrl::FullyEncoded).section('&', 0, 0).mid(2).toUtf8()).split(','))
                if (csvLines.contains(s))
                    body += csvLines.value(s) + "\n";
            return LocalHttpServer::response(200, body, "text/csv");
        }
        if (path.startsWith(QLatin1String("/quote/")) && path.endsWith(QLatin1String("/history"))) {
            bump(QStringLiteral("historyPage"));
            const QString symbol = QUrl::fromPercentEncoding(path.mid(7, path.size() - 7 - 8).toUtf8());
            FakeQuote q;
            q.currency = historyCurrency.value(symbol, QStringLiteral("USD"));
            return LocalHttpServer::response(200, pageBody(symbol, q, PageMode::Present, kCrumb), "text/html",
                                             {{"Set-Cookie", kCookie + "; Path=/"}});
        }
        if (path.startsWith(QLatin1String("/quote/"))) {
            bump(QStringLiteral("page"));
            const QString symbol = QUrl::fromPercentEncoding(path.mid(7).toUtf8());
            const auto it = pages.find(symbol);
            if (it == pages.end() || it->first == PageMode::Fails)
                return LocalHttpServer::response(404, "");
            return LocalHttpServer::response(200, pageBody(symbol, it->second, it->first), "text/html");
        }
        if (path.startsWith(QLatin1String("/v7/finance/download/"))) {
            bump(QStringLiteral("download"));
            const QString symbol = QUrl::fromPercentEncoding(path.mid(21).toUtf8());
            const QString crumb = QUrl::fromPercentEncoding(query.queryItemValue(QStringLiteral("crumb"), QUrl::FullyEncoded).toUtf8());
            if (!r.header("Cookie").contains(kCookie) || crumb != kCrumb)
                return LocalHttpServer::response(401, "unauthorized");
            lastPeriod1 = query.queryItemValue(QStringLiteral("period1")).toLongLong();
            if (!histories.contains(symbol))
                return LocalHttpServer::response(404, "");
            return LocalHttpServer::response(200, "Date,Open,High,Low,Close,Adj Close,Volume\n" + histories.value(symbol), "text/csv");
        }
        if (path.startsWith(QLatin1String("/api/convert/1/"))) {
            bump(QStringLiteral("rate"));
            if (query.queryItemValue(QStringLiteral("app_id")) != kAppId)
                return LocalHttpServer::response(403, "{\"error\":true}", "application/json");
            const QString pair = QUrl::fromPercentEncoding(path.mid(15).toUtf8());
            if (!rates.contains(pair))
                return LocalHttpServer::response(200, "not json", "application/json");
            return LocalHttpServer::response(200, QStringLiteral("{\"response\":%1}").arg(rates.value(pair)).toUtf8(), "application/json");
        }
        return LocalHttpServer::response(404, "");
    }

    mutable std::mutex mutex;
    QMap<QString, int> counts;

public:
    qint64 lastPeriod1 = -1;
    // Last, so that it is the first to go: a request still in flight when
    // the test ends is answered (or dropped) before the maps above go away.
    LocalHttpServer server;
};

} // namespace investments_test
