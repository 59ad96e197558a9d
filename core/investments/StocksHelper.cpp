/*
 * Fetches share quotes and daily price histories over HTTP and keeps both on disk; the methods of
 * StockInfo are defined here too. A quote request tries the CSV service, then one page per symbol
 * still missing, then last week's history rows, and converts the result into the requested
 * currency. It then stores the quotes in the shared map and writes the cache file. Histories live
 * in one property list per symbol and are extended by the days not yet stored. The blocking
 * loaders run on pool threads through runOnWorker, and their results are handed back on the main
 * thread; answers that need no loading are delivered directly in the caller. Separate mutexes
 * guard the quote map, the writing of its file, and the saving and deleting of history files.
 */
#include "core/investments/StocksHelper.h"

#include "core/foundation/CurrencyConverter.h"
#include "core/foundation/FSHelper.h"
#include "core/foundation/Logging.h"
#include "core/foundation/SyncClientConfig.h"
#include "core/foundation/URLHelper.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/MainThread.h"
#include "platform/net/URLConnection.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QSaveFile>
#include <QSet>
#include <QThreadPool>
#include <QTimeZone>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cmath>

// The quote service's own cookies, apart from every other client's.
class StockCookieJar {
public:
    void store(const QUrl& url, const HTTPURLResponse& response)
    {
        // Parsing works on local data and stays outside the lock. The jar then applies the usual
        // domain and path rules for the given address.
        QList<QNetworkCookie> cookies;
        for (const auto& [name, value] : response.headerFields)
            if (name.compare("Set-Cookie", Qt::CaseInsensitive) == 0)
                cookies += QNetworkCookie::parseCookies(value);
        std::lock_guard lock(m_mutex);
        m_jar.setCookiesFromUrl(cookies, url);
    }
    // Builds the value of a Cookie request header from the cookies the jar matches to the address:
    // a=1 and b=2 become "a=1; b=2". The result is empty when nothing matches, and
    // loadStockHistory then sends no such header.
    QByteArray headerFor(const QUrl& url)
    {
        std::lock_guard lock(m_mutex);
        QByteArray out;
        for (const auto& c : m_jar.cookiesForUrl(url)) {
            if (!out.isEmpty())
                out += "; ";
            out += c.toRawForm(QNetworkCookie::NameAndValueOnly);
        }
        return out;
    }

private:
    // Several pool threads may load histories at once, and QNetworkCookieJar does no locking of
    // its own.
    std::mutex m_mutex;
    QNetworkCookieJar m_jar;
};

namespace {

const QString kCacheFileName = QStringLiteral("StocksData.dat");
const QString kCacheRootKey = QStringLiteral("stocksInfoCache");
const QString kHistoryFolderName = QStringLiteral("stocks");
constexpr double kHistoryRowsAge = 604800.0;   // the history step looks one week back
// In seconds, one day; compared with the modification time of a symbol's history file.
constexpr double kHistoryRefreshAge = 86400.0;

// Guards gDefault, including its creation on first use.
std::mutex gDefaultMutex;
std::shared_ptr<StocksHelper> gDefault;

// The same symbol is cached once per currency, so "ABC" in USD has the key "ABC:-:USD". With an
// empty currency the key is "ABC:-:(null)". The keys are also written to the cache file, so
// another format would no longer find entries saved before.
QString cacheKey(const QString& symbol, const QString& currency)
{
    return symbol + QStringLiteral(":-:") + (currency.isEmpty() ? QStringLiteral("(null)") : currency);
}

QString escaped(const QString& text)
{
    return URLHelper::addHTTPSpecialChars(text);
}

QString userAgent()
{
    return SyncClientConfig::userAgentForVersion(QStringLiteral(TALLORA_VERSION));
}

// One CSV record: fields split at commas, quoted fields unquoted and doubled quotes undone.
QStringList csvRecord(const QString& line)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    // Example: the line "Foo, Inc.",5 with its quotes gives the two fields Foo, Inc. and 5, since
    // a comma inside quotes is plain text.
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
                    field += c;
                    // Steps over the second quote of the pair, which would otherwise be read as
                    // the closing one.
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            fields << field;
            field.clear();
        } else if (c != QLatin1Char('\r')) {
            // A carriage return outside quotes is dropped, so lines cut at the line feed of a CRLF
            // ending leave no stray character in their last field.
            field += c;
        }
    }
    // The last field has no comma after it. An empty line therefore gives one empty field, not
    // none, and callers have to check the field count.
    fields << field;
    return fields;
}

// Text that is no number, and infinities or NaN, become 0. The rest of the code reads a price of 0
// as "no price": freshFromCache never calls it fresh and parseHistoryDownload drops the row.
double numberOf(const QString& text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

// The comparison is case-sensitive on purpose of the units: GBp is pence, GBP is pounds. 250 GBp
// becomes 2.5 GBP, and a second call changes nothing because the currency is then GBP.
void applyPenceRule(StockInfo& info)
{
    const QString c = info.currency();
    if (c == QLatin1String("GBp") || c == QLatin1String("GBX"))
        info.applyMinorUnit(QStringLiteral("GBP"));
}

// The embedded data object of a quote page, or nothing.
std::optional<QJsonObject> pageData(const QString& page)
{
    static const QString start = QStringLiteral("{\"context\":{\"dispatcher\"");
    static const QString end = QStringLiteral("}}}};");
    const qsizetype s = page.indexOf(start);
    const qsizetype e = page.indexOf(end);
    // Both markers must be present and in this order; otherwise the length computed below would be
    // meaningless.
    if (s < 0 || e < 0 || e <= s)
        return std::nullopt;
    // The end marker is four closing braces and a semicolon. Adding 4 keeps the braces, which
    // belong to the JSON, and leaves out the semicolon, which would make the parse fail.
    const QString json = page.mid(s, e + 4 - s);
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
    if (!doc.isObject())
        return std::nullopt;
    return doc.object();
}

// Walks context, dispatcher, stores and then the named store. A missing step yields an empty
// object at each level, so callers only have to check the keys they read.
QJsonObject storeObject(const QJsonObject& data, const QString& store)
{
    return data.value(QStringLiteral("context")).toObject().value(QStringLiteral("dispatcher")).toObject()
        .value(QStringLiteral("stores")).toObject().value(store).toObject();
}

bool hostAllowed(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    if (scheme != QLatin1String("http"))
        return false;
    // Plain HTTP only to this machine.
    const QHostAddress address(url.host());
    return url.host() == QLatin1String("localhost") || (!address.isNull() && address.isLoopback());
}

// A symbol that can name a file: upper-cased, no path separators, no "..".
std::optional<QString> safeFileStem(const QString& symbol)
{
    // Upper-casing makes " abc " and "ABC" share one history file.
    const QString s = symbol.trimmed().toUpper();
    if (s.isEmpty() || s.contains(QLatin1Char('/')) || s.contains(QLatin1Char('\\')) || s.contains(QStringLiteral("..")))
        return std::nullopt;
    for (const QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return std::nullopt;
    return s;
}

// Midnight UTC of the day, so a day has the same number of seconds in every time zone: 2024-01-02
// gives 1704153600. refreshAndConvertHistory recognises stored days by comparing these numbers
// exactly. The text must be a valid date; parseHistoryDownload checks that before it calls.
Date utcDayOf(const QString& text)
{
    const QDate d = QDate::fromString(text.trimmed(), QStringLiteral("yyyy-MM-dd"));
    return Date(double(QDateTime(d, QTime(0, 0), Qt::UTC).toSecsSinceEpoch()));
}

} // namespace

// ---------------------------------------------------------------------------
// StockInfo

std::shared_ptr<StockInfo> StockInfo::copy() const
{
    // The new record is not yet visible to other threads, so only the source has to be locked. The
    // fields are copied one by one because the mutex cannot be copied.
    auto c = std::make_shared<StockInfo>();
    std::lock_guard l(m_mutex);
    c->m_symbol = m_symbol;
    c->m_currency = m_currency;
    c->m_company = m_company;
    c->m_date = m_date;
    c->m_ask = m_ask;
    c->m_bid = m_bid;
    c->m_lastTradeAvg = m_lastTradeAvg;
    return c;
}

void StockInfo::convert(double rate, const QString& currency)
{
    // Prices and currency change under one lock, so copy() and archived() never catch a converted
    // price beside the old currency. Two separate getter calls have no such guarantee.
    std::lock_guard l(m_mutex);
    m_ask *= rate;
    m_bid *= rate;
    m_lastTradeAvg *= rate;
    m_currency = currency;
}

void StockInfo::applyMinorUnit(const QString& majorCurrency)
{
    std::lock_guard l(m_mutex);
    m_ask /= 100.0;
    m_bid /= 100.0;
    m_lastTradeAvg /= 100.0;
    // Renaming the currency is what keeps applyPenceRule from dividing the same prices twice.
    m_currency = majorCurrency;
}

QVariantMap StockInfo::archived() const
{
    std::lock_guard l(m_mutex);
    QVariantMap m{{QStringLiteral("symbol"), m_symbol},     {QStringLiteral("company"), m_company},
                  {QStringLiteral("currency"), m_currency}, {QStringLiteral("ask"), m_ask},
                  {QStringLiteral("bid"), m_bid},           {QStringLiteral("lastTradeAvg"), m_lastTradeAvg}};
    // A record without a date is archived without the key. Read back it has no date again, and
    // freshFromCache then treats it as stale.
    if (m_date)
        m.insert(QStringLiteral("lastRefreshDate"), KeyedArchive::dateValue(*m_date));
    return m;
}

// Absent keys give empty strings and zero prices, so an incomplete entry loads without an error
// but never counts as fresh. No lock is taken because nobody else holds the new record yet.
std::shared_ptr<StockInfo> StockInfo::fromArchived(const QVariantMap& v)
{
    auto info = std::make_shared<StockInfo>();
    info->m_symbol = v.value(QStringLiteral("symbol")).toString();
    info->m_company = v.value(QStringLiteral("company")).toString();
    info->m_currency = v.value(QStringLiteral("currency")).toString();
    info->m_ask = v.value(QStringLiteral("ask")).toDouble();
    info->m_bid = v.value(QStringLiteral("bid")).toDouble();
    info->m_lastTradeAvg = v.value(QStringLiteral("lastTradeAvg")).toDouble();
    const QVariant d = v.value(QStringLiteral("lastRefreshDate"));
    if (d.canConvert<Date>())
        info->m_date = d.value<Date>();
    return info;
}

// ---------------------------------------------------------------------------
// Life

std::shared_ptr<StocksHelper> StocksHelper::defaultHelper()
{
    // The lock is held while the first call creates the helper and reads its cache file, so
    // simultaneous first callers wait and get the same object.
    std::lock_guard lock(gDefaultMutex);
    if (!gDefault)
        gDefault = create(FSHelper::applicationDataDirectory());
    return gDefault;
}

void StocksHelper::setDefaultHelper(std::shared_ptr<StocksHelper> helper)
{
    // After a null helper is set, the next defaultHelper() call creates a new one from the
    // application data directory. Holders of the previous helper keep theirs.
    std::lock_guard lock(gDefaultMutex);
    gDefault = std::move(helper);
}

std::shared_ptr<StocksHelper> StocksHelper::create(const QString& dataDirectory)
{
    // The helper has to be owned by a shared_ptr, because runOnWorker calls shared_from_this().
    std::shared_ptr<StocksHelper> helper(new StocksHelper(dataDirectory));
    helper->loadStocksInfoCache();
    return helper;
}

StocksHelper::StocksHelper(QString dataDirectory)
    : m_dataDirectory(std::move(dataDirectory)), m_cookies(std::make_unique<StockCookieJar>())
{
}

// Defined here because destroying the unique_ptr to StockCookieJar needs the complete class.
StocksHelper::~StocksHelper() = default;

QString StocksHelper::stocksInfoCacheFilePath() const
{
    return QDir(m_dataDirectory).filePath(kCacheFileName);
}

void StocksHelper::loadStocksInfoCache()
{
    Error error;
    // The file is read before the lock is taken, so threads looking up prices wait only while the
    // map is refilled.
    const auto root = KeyedArchive::unarchiveObjectWithFile(stocksInfoCacheFilePath(), &error);
    std::lock_guard lock(m_cacheMutex);
    m_stocksInfoCache.clear();
    if (!root) {
        // A file that does not exist yet is the normal first start and is not logged. In both
        // cases the map stays empty.
        if (QFileInfo::exists(stocksInfoCacheFilePath()))
            logMessage("General", LogLevel::Warning, "Quote cache unreadable, starting empty: %@", error.localizedDescription());
        return;
    }
    const QVariantMap entries = root->value(kCacheRootKey).toMap();
    for (auto it = entries.begin(); it != entries.end(); ++it)
        m_stocksInfoCache.insert(it.key(), StockInfo::fromArchived(it.value().toMap()));
}

// Writes a copy of the quote map. Snapshots are numbered under the cache lock but may arrive here
// in another order: if number 5 is written first, the worker with number 4 returns without
// replacing the newer file.
bool StocksHelper::writeStocksInfoCache(const QMap<QString, StockInfoPtr>& snapshot, quint64 generation)
{
    std::lock_guard lock(m_cacheWriteMutex);
    if (generation < m_writtenGeneration)
        return true;  // a newer snapshot is on disk already
    m_writtenGeneration = generation;
    QVariantMap entries;
    for (auto it = snapshot.begin(); it != snapshot.end(); ++it)
        entries.insert(it.key(), it.value()->archived());
    // The directory may not exist before the first write; mkpath does nothing when it does.
    QDir().mkpath(m_dataDirectory);
    Error error;
    const bool ok = KeyedArchive::archiveRootObject({{kCacheRootKey, entries}}, stocksInfoCacheFilePath(), &error);
    if (!ok)
        logMessage("General", LogLevel::Warning, "Quote cache not written: %@", error.localizedDescription());
    return ok;
}

void StocksHelper::runOnWorker(std::function<void()> block)
{
    // The captured self keeps the helper alive until the block has run, which is why the blocks
    // passed in may use a bare this.
    QThreadPool::globalInstance()->start([self = shared_from_this(), block = std::move(block)] { block(); });
}

// ---------------------------------------------------------------------------
// Quotes

StockInfoPtr StocksHelper::getStockInfoFromCache(const QString& symbol, const QString& currency)
{
    // Answers whatever is cached, of any age, or null. The record is the cache's own object, not a
    // copy, so a change to it would be seen by other readers.
    std::lock_guard lock(m_cacheMutex);
    return m_stocksInfoCache.value(cacheKey(symbol, currency));
}

StockQuotes StocksHelper::freshFromCache(const QStringList& symbols, const QString& currency, double maxAge)
{
    // A price of 0 is never fresh; an entry exactly maxAge old is stale.
    StockQuotes fresh;
    std::lock_guard lock(m_cacheMutex);
    // One time for the whole list, so all symbols are judged by the same clock.
    const Date now = Date::now();
    for (const auto& s : symbols) {
        auto info = m_stocksInfoCache.value(cacheKey(s, currency));
        if (info && info->lastTradeAvg() != 0 && info->date() && now.timeIntervalSinceDate(*info->date()) < maxAge)
            fresh.insert(info->symbol(), info);
    }
    return fresh;
}

void StocksHelper::insertIntoCacheForTesting(const StockInfoPtr& quote)
{
    // Filed under the quote's own symbol and currency, the way loadStocksInfoBlocking does it; the
    // quote must not be null.
    std::lock_guard lock(m_cacheMutex);
    m_stocksInfoCache.insert(cacheKey(quote->symbol(), quote->currency()), quote);
}

void StocksHelper::getStocksInfoWithSymbolsArray(const QStringList& symbols, const QString& currency, double stockExpireInterval,
                                                 std::function<void(const StockQuotes&)> complete)
{
    // Either all symbols are fresh in the cache, or all of them are loaded again. In the first
    // case, which includes an empty list, complete runs in the calling thread before this method
    // returns; otherwise it runs later on the main thread. A symbol listed twice is found only
    // once, so the sizes differ and the worker path is taken.
    const StockQuotes fresh = freshFromCache(symbols, currency, stockExpireInterval);
    if (fresh.size() == symbols.size()) {
        if (complete)
            complete(fresh);
        return;
    }
    runOnWorker([this, symbols, currency, complete = std::move(complete)] {
        // The interval 0 skips the cache check, which has just been made above.
        const StockQuotes results = loadStocksInfoBlocking(symbols, currency, 0);
        platform::performOnMainThread([complete, results] {
            if (complete)
                complete(results);
        });
    });
}

void StocksHelper::getStockInfoWithSymbol(const QString& symbol, const QString& currency, std::function<void(const StockInfoPtr&)> complete)
{
    // An empty symbol is answered with null at once, without a request.
    if (symbol.isEmpty()) {
        if (complete)
            complete(nullptr);
        return;
    }
    getStocksInfoWithSymbolsArray(QStringList{symbol}, currency, kDefaultExpireInterval, [complete](const StockQuotes& quotes) {
        // Null tells the caller that no source had a usable quote for the symbol.
        if (complete)
            complete(quotes.isEmpty() ? nullptr : quotes.first());
    });
}

StockQuotes StocksHelper::loadStocksInfoBlocking(const QStringList& symbols, const QString& currency, double stockExpireInterval)
{
    // Blocks its thread for the requests, so it belongs on a worker. Each source is asked only for
    // what the earlier ones left open: of A, B and C, the CSV may supply A, the pages B and the
    // history rows C. Symbols that no source knows, or whose currency cannot be converted, are
    // absent from the result.
    StockQuotes results;
    if (symbols.isEmpty())
        return results;
    if (stockExpireInterval > 0) {
        results = freshFromCache(symbols, currency, stockExpireInterval);
        if (results.size() == symbols.size())
            return results;
        // A partial cache hit is thrown away, so the result never mixes cached quotes with newly
        // loaded ones.
        results.clear();
    }

    auto missing = [&] {
        QStringList out;
        for (const auto& s : symbols)
            if (!results.contains(s))
                out << s;
        return out;
    };
    results = loadFromCSV(symbols);
    if (results.size() != symbols.size()) {
        if (auto pages = loadFromQuotePages(missing()))
            for (auto it = pages->begin(); it != pages->end(); ++it)
                results.insert(it.key(), it.value());
    }
    if (results.size() != symbols.size()) {
        const StockQuotes rows = loadFromHistoryRows(missing(), currency);
        for (auto it = rows.begin(); it != rows.end(); ++it)
            results.insert(it.key(), it.value());
    }

    // Without a requested currency the quotes keep the one their source gave.
    if (!currency.isEmpty()) {
        QStringList currencies;
        for (const auto& q : results)
            if (!q->currency().isEmpty() && !currencies.contains(q->currency()))
                currencies << q->currency();
        const QMap<QString, double> rates = loadCurrenciesRates(currencies, currency);
        // The iterator is advanced by hand because erase() already returns the next element; a
        // step in the loop header would skip one.
        for (auto it = results.begin(); it != results.end();) {
            const QString c = it.value()->currency();
            if (c == currency) {
                ++it;
                continue;
            }
            // A currency whose rate request failed is not in the map and reads as 0, which the
            // next check drops.
            const double rate = rates.value(c, 0.0);
            // Without a usable rate the quote would read as a price of zero.
            if (c.isEmpty() || !(rate > 0) || !std::isfinite(rate)) {
                it = results.erase(it);
                continue;
            }
            // Example: 10 USD with a rate of 0.9 into EUR becomes 9 EUR.
            it.value()->convert(rate, currency);
            ++it;
        }
    }

    // Readers of cached prices (the window among them) wait only for the
    // insertion: the file is written from a copy after the lock is let go.
    QMap<QString, StockInfoPtr> snapshot;
    quint64 generation = 0;
    {
        std::lock_guard lock(m_cacheMutex);
        // The key uses the currency after conversion, so a later lookup with the requested
        // currency finds the quote.
        for (const auto& q : results)
            m_stocksInfoCache.insert(cacheKey(q->symbol(), q->currency()), q);
        snapshot = m_stocksInfoCache;
        // The number is drawn under the same lock as the copy, so a higher number means a later
        // state of the map. writeStocksInfoCache relies on this.
        generation = ++m_cacheGeneration;
    }
    // A failed write is logged there and does not affect the answer; the quotes are already in
    // memory.
    writeStocksInfoCache(snapshot, generation);
    return results;
}

std::optional<URLResult> StocksHelper::get(const QString& hostKey, const QString& pathAndQuery, bool withUserAgent,
                                           const QList<QPair<QByteArray, QByteArray>>& extraHeaders)
{
    // No configured address, or a refused one, gives nothing. Any request that was sent gives a
    // result, even an HTTP error, and textOf decides whether its body can be used.
    QString base = platform::configurationValue(hostKey).value_or(QString()).trimmed();
    if (base.isEmpty())
        return std::nullopt;
    // The paths passed in have no leading slash, so a base without a trailing one would run into
    // them.
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    const QUrl url = QUrl::fromEncoded((base + pathAndQuery).toUtf8(), QUrl::TolerantMode);
    if (!hostAllowed(url)) {
        // Only the host is logged, since the query can carry the application id.
        logMessage("General", LogLevel::Warning, "Quote service host refused (HTTPS only): %@", url.host());
        return std::nullopt;
    }
    URLRequest request(url);
    request.setTimeoutInterval(m_timeout);
    // Cookies are managed by m_cookies, and loadStockHistory adds them as an explicit header.
    request.setHTTPShouldHandleCookies(false);
    request.setCachePolicy(URLRequest::CachePolicy::ReloadIgnoringLocalCacheData);
    if (withUserAgent)
        request.setValueForHTTPHeaderField(userAgent().toUtf8(), "User-Agent");
    for (const auto& [name, value] : extraHeaders)
        request.setValueForHTTPHeaderField(value, name);
    return URLConnection::sendSynchronousRequest(request);
}

std::optional<QString> StocksHelper::textOf(const std::optional<URLResult>& result) const
{
    // Only a 2xx status with a body counts as an answer. A 204 or an empty 200 is treated like a
    // failed request, so the caller moves on to its next source.
    if (!result || result->error || result->response.statusCode < 200 || result->response.statusCode >= 300 || result->data.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(result->data);
}

StockQuotes StocksHelper::loadFromCSV(const QStringList& symbols)
{
    StockQuotes out;
    // One request covers all symbols, joined by commas. If it fails, the empty map leaves them all
    // to the quote pages.
    const auto text = textOf(get(kQuoteServiceURLKey, QStringLiteral("d/quotes.csv?s=%1&f=snabl1c4").arg(escaped(symbols.join(QLatin1Char(',')))), false));
    if (!text)
        return out;
    for (const auto& line : text->split(QLatin1Char('\n')))
        if (auto info = parseStockInfoFromCSVLine(line); info && !info->symbol().isEmpty())
            out.insert(info->symbol(), info);
    return out;
}

StockInfoPtr StocksHelper::parseStockInfoFromCSVLine(const QString& line)
{
    const QStringList f = csvRecord(line);
    // Blank and cut-off lines have too few fields. A missing price rejects the line, while a
    // missing ask or bid only becomes 0.
    if (f.size() < 6 || f[0].compare(QLatin1String("n/a"), Qt::CaseInsensitive) == 0
        || f[4].compare(QLatin1String("n/a"), Qt::CaseInsensitive) == 0)
        return nullptr;
    auto info = std::make_shared<StockInfo>();
    // The fields are read by position: symbol, company, ask, bid, last price, currency. This order
    // has to match the columns requested in loadFromCSV.
    info->setSymbol(f[0]);
    info->setCompany(f[1]);
    info->setAsk(numberOf(f[2]));
    info->setBid(numberOf(f[3]));
    info->setLastTradeAvg(numberOf(f[4]));
    info->setCurrency(f[5].trimmed());
    // The time of receipt, from which freshFromCache later counts the age.
    info->setDate(Date::now());
    // Has to follow the prices and the currency, since it reads the one and divides the others.
    applyPenceRule(*info);
    return info;
}

std::optional<StockQuotes> StocksHelper::loadFromQuotePages(const QStringList& symbols)
{
    StockQuotes out;
    for (const auto& s : symbols) {
        const QString e = escaped(s);
        const auto page = textOf(get(kQuoteServiceURLKey, QStringLiteral("quote/%1?p=%2").arg(e, e), true));
        // One failed page gives up the whole step: its symbols go to the history rows.
        if (!page)
            return std::nullopt;
        // A page that arrived but holds no quote only leaves out its own symbol, unlike a failed
        // request.
        if (auto info = parseStockInfoFromHtmlPage(*page, true); info && !info->symbol().isEmpty())
            out.insert(info->symbol(), info);
    }
    return out;
}

StockInfoPtr StocksHelper::parseStockInfoFromHtmlPage(const QString& page, bool convertGBp)
{
    // loadStockHistory passes convertGBp as false because it needs the currency as the page names
    // it. With GBP in place of GBp, parseHistoryDownload would not know that its rows are in pence
    // and would leave them a hundred times too high.
    const auto data = pageData(page);
    if (!data)
        return nullptr;
    const QJsonObject price = storeObject(*data, QStringLiteral("QuoteSummaryStore")).value(QStringLiteral("price")).toObject();
    const QJsonValue raw = price.value(QStringLiteral("regularMarketPrice")).toObject().value(QStringLiteral("raw"));
    // Both the symbol and the raw price must be present; name, currency and time are optional.
    if (!price.contains(QStringLiteral("symbol")) || raw.isUndefined())
        return nullptr;
    auto info = std::make_shared<StockInfo>();
    const QJsonValue symbol = price.value(QStringLiteral("symbol"));
    const QJsonValue name = price.value(QStringLiteral("shortName"));
    const QJsonValue currency = price.value(QStringLiteral("currency"));
    if (symbol.isString())
        info->setSymbol(symbol.toString());
    if (name.isString())
        info->setCompany(name.toString());
    if (currency.isString())
        info->setCurrency(currency.toString());
    // The raw price may come as a number or as text; unreadable text becomes 0.
    info->setLastTradeAvg(raw.isDouble() ? raw.toDouble() : numberOf(raw.toString()));
    const QJsonValue time = price.value(QStringLiteral("regularMarketTime"));
    const qint64 seconds = time.isDouble() ? qint64(time.toDouble()) : 0;
    // The market's own time is kept when the page gives one, so the quote's age counts from then
    // and not from the download.
    info->setDate(seconds != 0 ? Date(double(seconds)) : Date::now());
    if (convertGBp) {
        applyPenceRule(*info);
        // South African cents: 1500 ZAc becomes 15 ZAR.
        if (info->currency() == QLatin1String("ZAc"))
            info->applyMinorUnit(QStringLiteral("ZAR"));
    }
    return info;
}

QString StocksHelper::parseCrumbFromHtmlPage(const QString& page)
{
    const auto data = pageData(page);
    if (!data)
        return {};
    const QJsonValue crumb = storeObject(*data, QStringLiteral("CrumbStore")).value(QStringLiteral("crumb"));
    // Empty when the page has no crumb; the download is then still attempted.
    return crumb.isString() ? crumb.toString() : QString();
}

StockQuotes StocksHelper::loadFromHistoryRows(const QStringList& symbols, const QString& currency)
{
    StockQuotes out;
    const Date now = Date::now();
    for (const auto& s : symbols) {
        // Stands in for a quote with the last daily row of the past seven days. The window is
        // wider than a day because weekends and holidays have no rows.
        const auto rows = loadStockHistory(s, now.dateByAddingTimeInterval(-kHistoryRowsAge), now);
        if (!rows || rows->empty())
            continue;
        StockInfoPtr last = rows->back();
        // With no currency on the page, the price is taken to be in the requested one, and
        // loadStocksInfoBlocking then leaves it unconverted. Left empty, the quote would be
        // dropped there.
        if (last->currency().isEmpty())
            last->setCurrency(currency);
        out.insert(last->symbol(), last);
    }
    return out;
}

std::optional<StockHistory> StocksHelper::loadStockHistory(const QString& symbol, const OptionalDate& from, const Date& to)
{
    const QString e = escaped(symbol);
    const QString pagePath = QStringLiteral("quote/%1/history?p=%2").arg(e, e);
    // The history page has to come first: it supplies the cookies, the crumb and the currency for
    // the download that follows. An HTTP error here does not end the attempt, it only leaves crumb
    // and currency empty.
    const auto pageResult = get(kQuoteServiceURLKey, pagePath, true);
    if (!pageResult)
        return std::nullopt;
    // Stored under the address that answered, which after a redirect can differ from the one
    // requested.
    m_cookies->store(pageResult->response.url, pageResult->response);
    const QString page = textOf(pageResult).value_or(QString());
    const QString crumb = parseCrumbFromHtmlPage(page);
    const auto pageInfo = parseStockInfoFromHtmlPage(page, false);
    const QString pageCurrency = pageInfo ? pageInfo->currency() : QString();

    // Without a start the period begins at 0, the first second of 1970, which asks for the whole
    // history.
    const qint64 period1 = from ? qint64(from->timeIntervalSince1970()) : 0;
    const qint64 period2 = qint64(to.timeIntervalSince1970());
    const QString downloadPath = QStringLiteral("v7/finance/download/%1?period1=%2&period2=%3&interval=1d&events=history&crumb=%4")
                                     .arg(e)
                                     .arg(period1)
                                     .arg(period2)
                                     .arg(QString::fromLatin1(QUrl::toPercentEncoding(crumb)));
    QList<QPair<QByteArray, QByteArray>> headers;
    // Looked up by the address of the page, not of the download, because the cookies were stored
    // for that one and the download service may be on another host.
    const QByteArray cookie = m_cookies->headerFor(pageResult->response.url);
    if (!cookie.isEmpty())
        headers.append({QByteArray("Cookie"), cookie});
    const auto body = textOf(get(kHistoryServiceURLKey, downloadPath, true, headers));
    if (!body)
        return std::nullopt;
    return parseHistoryDownload(*body, symbol, pageCurrency);
}

StockHistory StocksHelper::parseHistoryDownload(const QString& body, const QString& symbol, const QString& currency)
{
    StockHistory rows;
    const QStringList lines = body.split(QLatin1Char('\n'));
    // Starts at 1 because the first line holds the column titles.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i].trimmed().isEmpty())
            continue;
        const QStringList f = csvRecord(lines[i]);
        if (f.size() < 5)
            continue;
        const QDate day = QDate::fromString(f[0].trimmed(), QStringLiteral("yyyy-MM-dd"));
        const double price = numberOf(f[4]);
        // Days without a price, such as rows reading "null", are parsed as 0 and left out, as are
        // rows with an unreadable date.
        if (!day.isValid() || price == 0)
            continue;
        auto info = std::make_shared<StockInfo>();
        info->setSymbol(symbol);
        info->setDate(utcDayOf(f[0]));
        info->setLastTradeAvg(price);
        info->setCurrency(currency);
        // Each row is converted by itself: 250 in GBp is stored as 2.5 in GBP. The page's currency
        // must therefore arrive here unconverted.
        applyPenceRule(*info);
        rows.push_back(std::move(info));
    }
    return rows;
}

QMap<QString, double> StocksHelper::loadCurrenciesRates(const QStringList& currencies, const QString& target)
{
    QMap<QString, double> rates;
    if (currencies.isEmpty() || target.isEmpty())
        return rates;
    // The target alone needs no request.
    if (currencies.size() == 1 && currencies.first() == target) {
        rates.insert(target, 1.0);
        return rates;
    }
    const QString appId = platform::configurationValue(kRateServiceAppIDKey).value_or(QString());
    for (const auto& c : currencies) {
        // The address carries the application id: it is never logged.
        const auto text = textOf(get(kRateServiceURLKey, QStringLiteral("api/convert/1/%1?app_id=%2")
                                                             .arg(escaped(c + QLatin1Char('/') + target),
                                                                  QString::fromLatin1(QUrl::toPercentEncoding(appId))),
                                     false));
        // A failed request only leaves its currency out of the map; the others are still asked
        // for.
        if (!text)
            continue;
        const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8());
        if (!doc.isObject())
            continue;
        const QJsonValue v = doc.object().value(QStringLiteral("response"));
        // The rate may be a number or text. Unreadable text gives 0, which loadStocksInfoBlocking
        // refuses as a rate.
        rates.insert(c, v.isDouble() ? v.toDouble() : numberOf(v.toString()));
    }
    return rates;
}

// ---------------------------------------------------------------------------
// Histories

QString StocksHelper::stockHistoryFolder() const
{
    return QDir(m_dataDirectory).filePath(kHistoryFolderName);
}

std::optional<QString> StocksHelper::stockHistoryFilePath(const QString& symbol) const
{
    // The symbol "abc" maps to ABC.dat in the history folder. A symbol that cannot name a file
    // gives nothing, and the callers then neither read nor write.
    const auto stem = safeFileStem(symbol);
    if (!stem)
        return std::nullopt;
    return QDir(stockHistoryFolder()).filePath(*stem + QStringLiteral(".dat"));
}

QByteArray StocksHelper::historyPropertyList(const QVariantList& history)
{
    // The history is one flat array in which dates and prices alternate: date, price, date, price.
    // The whole file format rests on this order, and readers step through it in twos.
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(-1);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("plist"));
    w.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    w.writeStartElement(QStringLiteral("array"));
    for (const auto& v : history) {
        // The exact type is checked as well, so a number that could merely be converted to a date
        // is still written as a price.
        if (v.canConvert<Date>() && v.userType() == qMetaTypeId<Date>()) {
            const QDateTime t = QDateTime::fromSecsSinceEpoch(qint64(v.value<Date>().timeIntervalSince1970()), Qt::UTC);
            w.writeTextElement(QStringLiteral("date"), t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")));
        } else {
            // 17 significant digits are enough to read back exactly the same double.
            w.writeTextElement(QStringLiteral("real"), QString::number(v.toDouble(), 'g', 17));
        }
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

std::optional<QVariantList> StocksHelper::historyFromPropertyList(const QByteArray& bytes)
{
    QXmlStreamReader r(bytes);
    QVariantList out;
    bool inArray = false, sawPlist = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            const auto name = r.name();
            if (name == QLatin1String("plist")) {
                sawPlist = true;
            } else if (name == QLatin1String("array") && !inArray) {
                inArray = true;
            } else if (inArray && name == QLatin1String("date")) {
                const QDateTime t = QDateTime::fromString(r.readElementText(), Qt::ISODate);
                // One bad entry rejects the whole file. Skipping it would shift everything after
                // it, and prices would be read as dates.
                if (!t.isValid())
                    return std::nullopt;
                out << KeyedArchive::dateValue(Date(double(t.toSecsSinceEpoch())));
            } else if (inArray && (name == QLatin1String("real") || name == QLatin1String("integer"))) {
                bool ok = false;
                const double v = r.readElementText().trimmed().toDouble(&ok);
                if (!ok)
                    return std::nullopt;
                out << v;
            } else {
                // Any other element, a second array included, means the file is not a flat
                // history.
                return std::nullopt;
            }
        }
    }
    // Also catches a file that was cut off. An empty array is valid and gives an empty list, which
    // differs from nothing.
    if (r.hasError() || !sawPlist || !inArray)
        return std::nullopt;
    return out;
}

QVariantList StocksHelper::loadStocksHistoryFromFileForSymbol(const QString& symbol) const
{
    const auto path = stockHistoryFilePath(symbol);
    if (!path)
        return {};
    // No lock is needed against saving: QSaveFile puts the finished file in place in one step, so
    // a reader gets the old content or the new. A file that is not there gives an empty history
    // without a log entry.
    QFile f(*path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    auto history = historyFromPropertyList(f.readAll());
    if (!history) {
        logMessage("General", LogLevel::Warning, "Price history of %@ unreadable, taken as empty", symbol);
        return {};
    }
    return *history;
}

bool StocksHelper::saveStocksHistoryToFileForSymbol(const QString& symbol, const QVariantList& history)
{
    const auto path = stockHistoryFilePath(symbol);
    if (!path)
        return false;
    // Keeps saving and deleteStocksHistoricalCacheData apart.
    std::lock_guard lock(m_historyMutex);
    QDir().mkpath(stockHistoryFolder());
    QSaveFile f(*path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(historyPropertyList(history));
    // commit() also returns false when the write before it failed, and the previous file then
    // remains.
    return f.commit();
}

StockHistory StocksHelper::getStocksInfoHistoryFromCache(const QString& symbol) const
{
    StockHistory out;
    const QVariantList array = loadStocksHistoryFromFileForSymbol(symbol);
    // Reads the stored pairs without any request or conversion, so the currency stays empty. The
    // bound i + 1 ignores a last date without a price: five entries give two rows.
    for (qsizetype i = 0; i + 1 < array.size(); i += 2) {
        auto info = std::make_shared<StockInfo>();
        info->setSymbol(symbol);
        info->setDate(array[i].value<Date>());
        info->setLastTradeAvg(array[i + 1].toDouble());
        out.push_back(std::move(info));
    }
    return out;
}

StockHistory StocksHelper::refreshAndConvertHistory(const QString& symbol, const QString& currency, bool deliver)
{
    const auto path = stockHistoryFilePath(symbol);
    if (!path)
        return {};
    QVariantList array = loadStocksHistoryFromFileForSymbol(symbol);
    const auto modified = FSHelper::fileLastUpdateDate(*path);
    const Date now = Date::now();
    // Loads when there is no file, when it holds no complete pair, or when it was last written
    // more than a day ago.
    if (!modified || array.size() < 2 || now.timeIntervalSinceDate(*modified) > kHistoryRefreshAge) {
        // From the last stored day on; the rows of days already stored are skipped.
        if (array.size() % 2 == 1)
            array.removeLast();
        OptionalDate from;
        QSet<double> stored;
        for (qsizetype i = 0; i + 1 < array.size(); i += 2)
            stored.insert(array[i].value<Date>().timeIntervalSince1970());
        // The last date is next to last in the array: in d1, p1, d2, p2 it is at index 2. That day
        // is requested again, and its row is then skipped as already stored.
        if (!array.isEmpty())
            from = array[array.size() - 2].value<Date>();
        const auto rows = loadStockHistory(symbol, from, now);
        int added = 0;
        for (const auto& row : rows.value_or(StockHistory())) {
            const auto day = row->date();
            if (!day || stored.contains(day->timeIntervalSince1970()))
                continue;
            // Also catches a day that appears twice in the same download.
            stored.insert(day->timeIntervalSince1970());
            // Stored in the currency of the rows, not the requested one, so one file serves
            // requests in any currency.
            array << KeyedArchive::dateValue(*day) << row->pricePerShare();
            ++added;
        }
        // A failed download leaves the file (and its refresh clock) as it was.
        if (added > 0 && !saveStocksHistoryToFileForSymbol(symbol, array))
            logMessage("General", LogLevel::Warning, "Price history of %@ not written", symbol);
    }
    // Without a receiver the call only brings the file up to date.
    if (!deliver)
        return {};

    // Asked for without a currency, because only the currency in which the symbol is quoted is
    // wanted here.
    const StockQuotes quotes = loadStocksInfoBlocking(QStringList{symbol}, QString(), kDefaultExpireInterval);
    const StockInfoPtr quote = quotes.isEmpty() ? nullptr : quotes.first();
    std::optional<double> multiplier;
    if (quote)
        multiplier = CurrencyConverter::convertCurrency(currency, quote->currency(), 1.0);
    if (!multiplier || !(*multiplier > 0) || !std::isfinite(*multiplier)) {
        logMessage("General", LogLevel::Info, "Price history of %@: no rate into %@, nothing delivered", symbol, currency);
        return {};
    }
    StockHistory out;
    // One multiplier serves all rows whatever their day: with 0.9 a stored 10 is delivered as 9.
    // The stored array is left unchanged.
    for (qsizetype i = 0; i + 1 < array.size(); i += 2) {
        auto info = std::make_shared<StockInfo>();
        info->setSymbol(symbol);
        info->setDate(array[i].value<Date>());
        info->setLastTradeAvg(array[i + 1].toDouble() * *multiplier);
        info->setCurrency(currency);
        out.push_back(std::move(info));
    }
    return out;
}

void StocksHelper::getStocksInfoHistoryWithSymbol(const QString& symbol, const QString& currency,
                                                  std::function<void(const StockHistory&)> complete)
{
    // A symbol that cannot name a file is answered with an empty history at once, in the calling
    // thread.
    if (!stockHistoryFilePath(symbol)) {
        if (complete)
            complete({});
        return;
    }
    // Has to be read before complete is moved into the block below, after which it may be empty.
    const bool deliver = bool(complete);
    runOnWorker([this, symbol, currency, deliver, complete = std::move(complete)] {
        const StockHistory history = refreshAndConvertHistory(symbol, currency, deliver);
        if (deliver)
            platform::performOnMainThread([complete, history] { complete(history); });
    });
}

void StocksHelper::getStocksInfoHistoryWithSymbolsArray(const QStringList& symbols, const QString& currency,
                                                        std::function<void(const QMap<QString, StockHistory>&)> complete)
{
    // One worker fetches the quotes, then every history in turn; nothing
    // waits on the main thread.
    runOnWorker([this, symbols, currency, complete = std::move(complete)] {
        const StockQuotes quotes = loadStocksInfoBlocking(symbols, currency, kDefaultExpireInterval);
        QMap<QString, StockHistory> result;
        // Only symbols with a quote get an entry. One whose history could not be converted is
        // present with an empty history.
        for (const auto& q : quotes)
            if (stockHistoryFilePath(q->symbol()))
                result.insert(q->symbol(), refreshAndConvertHistory(q->symbol(), currency, true));
        if (complete)
            platform::performOnMainThread([complete, result] { complete(result); });
    });
}

void StocksHelper::deleteStocksHistoricalCacheData()
{
    QDir folder(stockHistoryFolder());
    std::lock_guard lock(m_historyMutex);
    // Matches ".dat" anywhere in the name, so files with something after it go too. The quote
    // cache lies one folder up and is not touched.
    for (const auto& name : folder.entryList(QDir::Files | QDir::Hidden))
        if (name.contains(QLatin1String(".dat")))
            folder.remove(name);
}
