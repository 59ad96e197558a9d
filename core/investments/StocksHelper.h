#pragma once
// The shared quote service: stock quotes with their cache "StocksData.dat",
// and daily price histories with their files "stocks/<SYMBOL>.dat".
//
// Threads. A request that the cache answers, or an empty one, calls its
// completion at once on the caller's thread. Everything else runs in one
// block on a worker (synchronous requests, one after another) and the
// completion is queued to the main thread. One lock guards the quote cache
// and the writing of its file; another guards the writing of history files.
//
// Quotes. The request chain for the symbols not fresh in the cache: one quote
// CSV request for all of them, then one quote page per symbol still missing,
// then the last row of the price history per symbol still missing; then, when
// a currency was asked for, the rates of the quotes' currencies. A quote
// whose currency has no usable rate is missing: it is neither delivered nor
// cached.
//
// Histories. A file is refreshed when it is missing, empty or older than a
// day; the download starts at the date of its last stored row, rows of dates
// already stored are skipped and the file is written only when rows arrived.
// Delivered histories are converted into the asked currency on the worker;
// when no rate is known, nothing is delivered rather than zero prices.
//
// Network. The hosts and the rate service's application id are configuration
// settings (resources/configuration/investments.json); an empty host makes no
// request. Hosts must be HTTPS, except loopback addresses. Every request has a
// time-out. The quote service keeps its own cookies.
#include "core/investments/StockInfo.h"

#include <QMap>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class URLRequest;
struct URLResult;
class StockCookieJar;

using StockQuotes = QMap<QString, StockInfoPtr>;
using StockHistory = std::vector<StockInfoPtr>;

class StocksHelper : public std::enable_shared_from_this<StocksHelper> {
public:
    // Configuration keys.
    static inline const QString kQuoteServiceURLKey = QStringLiteral("StockQuoteServiceURL");
    static inline const QString kHistoryServiceURLKey = QStringLiteral("StockHistoryServiceURL");
    static inline const QString kRateServiceURLKey = QStringLiteral("StockRateServiceURL");
    static inline const QString kRateServiceAppIDKey = QStringLiteral("StockRateServiceAppID");

    static constexpr double kDefaultExpireInterval = 1800.0;
    static constexpr double kDefaultRequestTimeout = 30.0;

    // The shared helper over the application data folder, made on first use.
    static std::shared_ptr<StocksHelper> defaultHelper();
    // Puts another helper in place of the shared one (tests); nothing makes a new one on next use.
    static void setDefaultHelper(std::shared_ptr<StocksHelper> helper);

    // A helper whose files live in dataDirectory; reads "StocksData.dat" once.
    static std::shared_ptr<StocksHelper> create(const QString& dataDirectory);

    // Seconds without any transfer after which one request fails.
    void setRequestTimeout(double seconds) { m_timeout = seconds; }
    QString stocksInfoCacheFilePath() const;

    // --- quotes ---
    // The cached quote under symbol:-:currency, whatever its age.
    StockInfoPtr getStockInfoFromCache(const QString& symbol, const QString& currency);
    void getStocksInfoWithSymbolsArray(const QStringList& symbols, const QString& currency, double stockExpireInterval,
                                       std::function<void(const StockQuotes&)> complete);
    void getStocksInfoWithSymbolsArray(const QStringList& symbols, const QString& currency,
                                       std::function<void(const StockQuotes&)> complete)
    {
        getStocksInfoWithSymbolsArray(symbols, currency, kDefaultExpireInterval, std::move(complete));
    }
    // The first quote of the one-symbol request, or nothing.
    void getStockInfoWithSymbol(const QString& symbol, const QString& currency, std::function<void(const StockInfoPtr&)> complete);
    // Puts a quote into the cache under its symbol and currency (tests).
    void insertIntoCacheForTesting(const StockInfoPtr& quote);
    // The same chain, run on the calling thread (a worker); answers the quotes.
    StockQuotes loadStocksInfoBlocking(const QStringList& symbols, const QString& currency, double stockExpireInterval);

    // --- histories ---
    QString stockHistoryFolder() const;
    // The symbol's file, or nothing for a symbol that is not a safe file name.
    std::optional<QString> stockHistoryFilePath(const QString& symbol) const;
    // Alternating day (Date) and price (double); empty when missing or unreadable.
    QVariantList loadStocksHistoryFromFileForSymbol(const QString& symbol) const;
    bool saveStocksHistoryToFileForSymbol(const QString& symbol, const QVariantList& history);
    // Refreshes the file when due, then delivers the history converted into currency.
    void getStocksInfoHistoryWithSymbol(const QString& symbol, const QString& currency, std::function<void(const StockHistory&)> complete);
    void getStocksInfoHistoryWithSymbolsArray(const QStringList& symbols, const QString& currency,
                                              std::function<void(const QMap<QString, StockHistory>&)> complete);
    // The stored rows at once, unconverted, in file order.
    StockHistory getStocksInfoHistoryFromCache(const QString& symbol) const;
    // Removes every file of the history folder whose name contains ".dat".
    void deleteStocksHistoricalCacheData();

    // --- parsing (the formats of the three sources) ---
    static StockInfoPtr parseStockInfoFromCSVLine(const QString& line);
    static StockInfoPtr parseStockInfoFromHtmlPage(const QString& page, bool convertGBp);
    static QString parseCrumbFromHtmlPage(const QString& page);
    // Rows of a history download (header line skipped), currency given to each.
    static StockHistory parseHistoryDownload(const QString& body, const QString& symbol, const QString& currency);
    // The XML property-list form of a history array, and back (nothing when unreadable).
    static QByteArray historyPropertyList(const QVariantList& history);
    static std::optional<QVariantList> historyFromPropertyList(const QByteArray& bytes);

    ~StocksHelper();

private:
    explicit StocksHelper(QString dataDirectory);

    void loadStocksInfoCache();
    // The cached quotes of the symbols younger than maxAge, keyed by their own symbol.
    StockQuotes freshFromCache(const QStringList& symbols, const QString& currency, double maxAge);
    // Writes a copy of the cache taken under its lock as the snapshot of that
    // generation; a snapshot older than the one last written is dropped.
    bool writeStocksInfoCache(const QMap<QString, StockInfoPtr>& snapshot, quint64 generation);
    void runOnWorker(std::function<void()> block);

    StockQuotes loadFromCSV(const QStringList& symbols);
    std::optional<StockQuotes> loadFromQuotePages(const QStringList& symbols);
    StockQuotes loadFromHistoryRows(const QStringList& symbols, const QString& currency);
    std::optional<StockHistory> loadStockHistory(const QString& symbol, const OptionalDate& from, const Date& to);
    QMap<QString, double> loadCurrenciesRates(const QStringList& currencies, const QString& target);
    StockHistory refreshAndConvertHistory(const QString& symbol, const QString& currency, bool deliver);

    // A GET to the configured host; nothing when the host is empty or not allowed.
    std::optional<URLResult> get(const QString& hostKey, const QString& pathAndQuery, bool userAgent,
                                 const QList<QPair<QByteArray, QByteArray>>& extraHeaders = {});
    std::optional<QString> textOf(const std::optional<URLResult>& result) const;

    QString m_dataDirectory;
    double m_timeout = kDefaultRequestTimeout;
    std::mutex m_cacheMutex;
    QMap<QString, StockInfoPtr> m_stocksInfoCache;
    quint64 m_cacheGeneration = 0;  // under m_cacheMutex
    // The file writes, one at a time, outside the cache's lock.
    std::mutex m_cacheWriteMutex;
    quint64 m_writtenGeneration = 0;  // under m_cacheWriteMutex
    std::mutex m_historyMutex;
    std::unique_ptr<StockCookieJar> m_cookies;
};
