/*
 * Keeps a table of exchange rates, refreshes it on a background thread and converts amounts with
 * it. Codes enter a queue through conversions on the main thread, updateCurrency or
 * reloadCurrencies; the updater thread takes a copy of the queue, fetches each code, stores the
 * usable rates and then hands over to the main thread, which announces the balances and saves the
 * file. A conversion off the main thread fetches a missing rate itself instead of queuing it. The
 * queue and the table have a lock each, taken in the order queue, then table, when both are
 * needed, and fetches run outside both. A store has to be made through create, because its start
 * needs an owning shared pointer.
 */
#include "core/foundation/CurrencyConverter.h"

#include "core/foundation/CurrenciesHelper.h"
#include "core/foundation/FSHelper.h"
#include "core/foundation/FacadeServices.h"
#include "core/foundation/Logging.h"
#include "core/foundation/TalloraEvents.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/MainThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkInformation>
#include <QFileInfo>
#include <QSet>
#include <QThread>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace {

const QString kUSD = QStringLiteral("USD");
const QString kFileName = QStringLiteral("CurrencyData.dat");
// The keys of the two entries in the rate file. loadData and saveData share them, and a changed
// key would leave the data of existing files unread.
const QString kDictKey = QStringLiteral("currencyDict");
const QString kDateKey = QStringLiteral("lastUpdateDate");

// The converter, the updater and loadData all apply this test, which is what lets a 0 in the table
// stand for a rate that is still to come.
bool usable(double rate)
{
    return !isUnknown(rate);
}

} // namespace

std::shared_ptr<CurrencyConverter> CurrencyConverter::create(Options options)
{
    // Construction and start are separate steps because start calls shared_from_this, which works
    // only once a shared pointer owns the object.
    std::shared_ptr<CurrencyConverter> store(new CurrencyConverter(std::move(options)));
    store->start();
    return store;
}

CurrencyConverter::CurrencyConverter(Options options)
    : m_options(std::move(options))
{
    m_filePath = m_options.filePath.isEmpty()
        ? QDir(FSHelper::applicationDataDirectory()).filePath(kFileName)
        : m_options.filePath;
    // Read before the updater thread exists, so conversions can use the saved rates from the
    // start. Without a readable file the table begins empty.
    loadData();
}

std::shared_ptr<CurrencyConverter> CurrencyConverter::create()
{
    return create(Options{});
}

void CurrencyConverter::start()
{
    // The blocks queued for later hold only this weak pointer, so a pending timer or main-thread
    // block does not keep the store alive. The thread itself uses the plain this, which stays
    // valid because the destructor joins it.
    std::weak_ptr<CurrencyConverter> weak = std::static_pointer_cast<CurrencyConverter>(shared_from_this());
    m_currencyUpdaterThread = std::thread([this, weak] { currencyUpdaterThreadFunc(weak); });
    if (m_options.watchReachability) {
        // The system's network information (NetworkManager on Linux) tells
        // when the connection comes back; without a backend nothing is watched.
        auto connection = std::make_shared<QMetaObject::Connection>();
        // The connection is made later, on the main thread, so both sides share a holder: the
        // block below fills it and the destructor disconnects through it.
        m_reachabilityConnection = connection;
        platform::performOnMainThread([weak, connection] {
            if (!QNetworkInformation::instance()
                && !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
                return;
            *connection = QObject::connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged,
                                           QCoreApplication::instance(), [weak](QNetworkInformation::Reachability r) {
                                               if (auto store = weak.lock())
                                                   store->reachabilityChanged(r == QNetworkInformation::Reachability::Online);
                                           });
        });
    }
    if (m_options.firstReloadDelay >= 0) {
        platform::performAfterDelay(m_options.firstReloadDelay, [weak] {
            if (auto store = weak.lock())
                store->reloadCurrencies();
        });
    }
}

void CurrencyConverter::stopUpdates()
{
    {
        // The flag is set under the mutex the updater sleeps with. Otherwise the updater could
        // check the flag, miss the notification and then sleep for a whole poll interval before
        // noticing.
        std::lock_guard lock(m_sleepMutex);
        m_cancelled = true;
    }
    m_sleep.notify_all();
    // A second call finds the thread already joined and does nothing. The join waits for a fetch
    // under way to return, since the flag is looked at only between codes.
    if (m_currencyUpdaterThread.joinable())
        m_currencyUpdaterThread.join();
}

CurrencyConverter::~CurrencyConverter()
{
    // The thread uses the members, so it has to end before they are destroyed; destroying a
    // std::thread that is still joinable would also terminate the program.
    stopUpdates();
    if (m_reachabilityConnection)
        QObject::disconnect(*m_reachabilityConnection);
}

CurrencyConverter* CurrencyConverter::sharedCurrencyConverter()
{
    // Made once and never destroyed. Its download thread reads other shared
    // tables (the currency lists, the log), which the program's exit
    // destroys: the thread ends with the application object, before them
    // (or, without one, before the tables made so far go).
    static CurrencyConverter* shared = [] {
        // Made before the exit handler is registered: handlers and static destructors run in
        // reverse order, so the thread is stopped first and the lists go after it.
        CurrenciesHelper::sharedCurrenciesHelper();
        auto* holder = new std::shared_ptr<CurrencyConverter>(create());
        if (QCoreApplication::instance())
            qAddPostRoutine([] { sharedCurrencyConverter()->stopUpdates(); });
        else
            std::atexit([] { sharedCurrencyConverter()->stopUpdates(); });
        return holder->get();
    }();
    return shared;
}

std::optional<double> CurrencyConverter::convertCurrency(const QString& targetCurrency, const QString& sourceCurrency,
                                                         std::optional<double> amount)
{
    // The answer between a currency and itself needs no table: asked for
    // every transaction a single-currency book stores, it does not make the
    // shared store (whose start loads the network watch on the main loop).
    if (amount && !targetCurrency.isEmpty() && targetCurrency == sourceCurrency)
        return *amount;
    // A missing amount or an empty code also ends up here. The answer is nil, but the shared store
    // is made on the way.
    return sharedCurrencyConverter()->convertCurrencyToCurencyAmount(targetCurrency, sourceCurrency, amount);
}

// ---------------------------------------------------------------------------
// Conversion.

std::optional<double> CurrencyConverter::usableRate(const QString& code, bool& queued)
{
    {
        // The lock covers only the look-up and is released before anything is fetched or queued. A
        // placeholder counts as missing here.
        std::lock_guard lock(m_tableLock);
        const auto it = m_currencyDict.constFind(code);
        if (it != m_currencyDict.cend() && usable(*it))
            return *it;
    }
    // The main thread must not wait for the network, so the code is only queued. The queued flag
    // tells the caller that nil means "later", not "failed".
    if (platform::isMainThread()) {
        updateCurrency(code);
        queued = true;
        return std::nullopt;
    }
    // Fetched without any lock held; stored only when it is usable.
    const ExchangeRate fetched = loadCurrencyRate(code);
    if (!fetched || !usable(*fetched))
        return std::nullopt;
    std::lock_guard lock(m_tableLock);
    // The table may have changed during the fetch, so it is looked up again. A usable rate stored
    // meanwhile by another thread is kept; only a missing entry or a placeholder is filled. The
    // caller gets the rate fetched here in either case.
    const auto it = m_currencyDict.find(code);
    if (it == m_currencyDict.end())
        m_currencyDict.insert(code, *fetched);
    else if (!usable(*it))
        *it = *fetched;
    return *fetched;
}

std::optional<double> CurrencyConverter::convertCurrencyToCurencyAmount(const QString& targetCurrency,
                                                                        const QString& sourceCurrency,
                                                                        std::optional<double> amount)
{
    if (targetCurrency.isEmpty() || sourceCurrency.isEmpty() || !amount)
        return std::nullopt;
    if (targetCurrency == sourceCurrency)
        return *amount;
    bool queued = false;
    // Off the main thread nothing is queued, so a target rate that cannot be had ends the
    // conversion without a second fetch for the source.
    const std::optional<double> rT = usableRate(targetCurrency, queued);
    // Both codes are queued at once on the main thread, so that one pass
    // brings both rates.
    const std::optional<double> rS = (rT || queued) ? usableRate(sourceCurrency, queued) : std::nullopt;
    if (!rT || !rS)
        return std::nullopt;
    // With EUR 0.9 and GBP 0.8, converting 90 EUR to GBP gives 90 x 0.8 / 0.9 = 80. The divisor
    // cannot be 0, because usableRate does not return a placeholder.
    return *amount * *rT / *rS;
}

// ---------------------------------------------------------------------------
// Queue and table.

bool CurrencyConverter::updateCurrency(const QString& code)
{
    if (code.isEmpty())
        return true;
    // Queue lock first, then table lock, as in removeCurrency and reloadCurrencies. Taking them in
    // the opposite order elsewhere could deadlock.
    std::lock_guard queueLock(m_queueLock);
    // Appended even if the code is already waiting; the updater drops the repeats when it starts a
    // pass.
    m_currenciesToUpdate.append(code);
    std::lock_guard tableLock(m_tableLock);
    // The placeholder is needed, not just tidy: the updater stores a rate only for a code that has
    // an entry. An existing rate stays in use until the new one arrives.
    if (!m_currencyDict.contains(code))
        m_currencyDict.insert(code, 0.0);
    return true;
}

bool CurrencyConverter::removeCurrency(const QString& code)
{
    if (code == kUSD)
        return true;
    // Both places are cleared under both locks. If the updater is fetching the code at this
    // moment, it finds no entry afterwards and drops the rate, so the code does not come back.
    std::lock_guard queueLock(m_queueLock);
    std::lock_guard tableLock(m_tableLock);
    m_currencyDict.remove(code);
    m_currenciesToUpdate.removeAll(code);
    return true;
}

void CurrencyConverter::reloadCurrencies()
{
    // The facade is asked before any lock is taken, so its code does not run while the queue or
    // the table is held. Without a facade both stay empty and the queue is simply cleared.
    QStringList codes;
    QString defaultCode;
    if (FacadeServices* facade = FacadeServices::shared()) {
        codes = facade->currenciesToDisplayArray();
        defaultCode = facade->defaultCurrency();
    }
    std::lock_guard queueLock(m_queueLock);
    // The queue is rebuilt, not extended. A code that is neither displayed nor the default is
    // queued again once a main-thread conversion finds its rate missing.
    m_currenciesToUpdate.clear();
    for (const QString& c : codes)
        if (!c.isEmpty())
            m_currenciesToUpdate.append(c);
    if (!defaultCode.isEmpty() && !m_currenciesToUpdate.contains(defaultCode))
        m_currenciesToUpdate.append(defaultCode);
    // New codes need their placeholder before the updater stores their rates; entries that already
    // hold a rate keep it during the reload.
    std::lock_guard tableLock(m_tableLock);
    for (const QString& c : std::as_const(m_currenciesToUpdate))
        if (!m_currencyDict.contains(c))
            m_currencyDict.insert(c, 0.0);
}

// The fetched rate is only returned, not stored in the table; usableRate and the updater do the
// storing themselves.
ExchangeRate CurrencyConverter::loadCurrencyRate(const QString& code)
{
    if (platform::isMainThread()) {
        updateCurrency(code);
        return std::nullopt;
    }
    return fetchRate(code);
}

// Blocks until the source answers and takes neither lock. The updater and background converters
// may be in here at the same time, so a source given in the options must cope with parallel calls.
ExchangeRate CurrencyConverter::fetchRate(const QString& code)
{
    if (m_options.fetchRate)
        return m_options.fetchRate(code);
    CurrenciesHelper* lists = CurrenciesHelper::sharedCurrenciesHelper();
    CurrencyPtr descriptor = lists->getCurrencyForCurrencyCode(code);
    if (!descriptor) {
        // A code of neither list still asks the fiat service.
        auto bare = std::make_shared<Currency>();
        bare->setCode(code);
        descriptor = bare;
    }
    return lists->getParserFor(code)->getExchangeRate(*descriptor);
}

QHash<QString, double> CurrencyConverter::currenciesDictionary() const
{
    std::lock_guard lock(m_tableLock);
    return m_currencyDict;
}

std::optional<Date> CurrencyConverter::lastUpdateDate() const
{
    std::lock_guard lock(m_tableLock);
    return m_lastUpdateDate;
}

bool CurrencyConverter::isOutdated() const
{
    const std::optional<Date> last = lastUpdateDate();
    // Measures the time since the last pass, not the age of any single rate. Exactly 3600 seconds
    // still counts as current.
    return !last || Date::now().timeIntervalSinceDate(*last) > 3600.0;
}

// True means that a reload was queued, not that new rates are there. The store stays outdated
// until a pass ends, so a call before then queues the codes again.
bool CurrencyConverter::updateIfNeeded()
{
    if (!isOutdated())
        return false;
    reloadCurrencies();
    return true;
}

QString CurrencyConverter::applicationDocumentsDirectory() const
{
    return FSHelper::applicationDocumentsDirectory();
}

QStringList CurrencyConverter::currenciesToUpdate() const
{
    std::lock_guard lock(m_queueLock);
    return m_currenciesToUpdate;
}

// ---------------------------------------------------------------------------
// The rate file.

bool CurrencyConverter::loadData()
{
    Error error;
    const std::optional<QVariantMap> root = KeyedArchive::unarchiveObjectWithFile(m_filePath, &error);
    if (!root) {
        // A missing file is normal on a first run and passes silently; only a file that exists but
        // cannot be read is logged.
        if (QFileInfo::exists(m_filePath))
            logMessage("General", LogLevel::Info, "Cannot read the exchange-rate file: %@", error.message);
        return false;
    }
    std::lock_guard lock(m_tableLock);
    const QVariant date = root->value(kDateKey);
    // A missing or unsuitable date clears the stored one, which makes isOutdated answer true.
    m_lastUpdateDate = date.canConvert<Date>() && date.isValid() ? std::optional<Date>(date.value<Date>()) : std::nullopt;
    // Without a table in the file the current one stays. Otherwise the new table is built aside
    // and replaces the old one whole, so entries are not merged.
    if (root->contains(kDictKey)) {
        QHash<QString, double> table;
        const QVariantMap dict = root->value(kDictKey).toMap();
        for (auto it = dict.cbegin(); it != dict.cend(); ++it) {
            bool ok = false;
            const double rate = it.value().toDouble(&ok);
            // An unusable stored rate counts as not arrived yet.
            table.insert(it.key(), ok && usable(rate) ? rate : 0.0);
        }
        m_currencyDict = std::move(table);
    }
    return true;
}

bool CurrencyConverter::saveData()
{
    QVariantMap root;
    {
        // The lock is held only while the values are copied, so conversions do not wait for the
        // disk. Placeholders are saved too, which keeps their codes in the table after a restart.
        std::lock_guard lock(m_tableLock);
        QVariantMap dict;
        for (auto it = m_currencyDict.cbegin(); it != m_currencyDict.cend(); ++it)
            dict.insert(it.key(), it.value());
        root.insert(kDictKey, dict);
        if (m_lastUpdateDate)
            root.insert(kDateKey, KeyedArchive::dateValue(*m_lastUpdateDate));
    }
    // The folder may not exist yet when the first file is written.
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    Error error;
    if (!KeyedArchive::archiveRootObject(root, m_filePath, &error)) {
        logMessage("General", LogLevel::Info, "Cannot write the exchange-rate file: %@", error.message);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// The updater thread.

void CurrencyConverter::currencyUpdaterThreadFunc(std::weak_ptr<CurrencyConverter> self)
{
    QThread::currentThread()->setObjectName(QStringLiteral("[Tallora] Currencies converter thread"));
    // Converted to whole milliseconds, so the default 5.0 becomes 5000 and a fraction of a
    // millisecond is cut off.
    const auto poll = std::chrono::milliseconds(static_cast<long long>(m_options.pollInterval * 1000.0));
    while (!m_cancelled) {
        // 1. Wait for work, looking at the queue every poll interval.
        for (;;) {
            bool empty;
            {
                std::lock_guard lock(m_queueLock);
                empty = m_currenciesToUpdate.isEmpty();
            }
            if (!empty)
                break;
            // The queue lock is already released here, so codes can be added during the sleep.
            // Adding one does not wake the thread; it is noticed after at most one poll interval.
            // The wait answers true only when the store is being stopped.
            std::unique_lock sleepLock(m_sleepMutex);
            if (m_sleep.wait_for(sleepLock, poll, [this] { return m_cancelled.load(); }))
                return;
        }

        // 2. The codes of this pass.
        QStringList copy;
        {
            std::lock_guard lock(m_queueLock);
            // Only copied: the codes stay in the queue until the pass ends, so currenciesToUpdate
            // still shows them while they are being fetched.
            copy = m_currenciesToUpdate;
        }
        // Repeats are dropped but the order of first appearance is kept: EUR, GBP, EUR becomes
        // EUR, GBP. The set is used again in step 5.
        QStringList distinct;
        QSet<QString> seen;
        for (const QString& c : std::as_const(copy))
            if (!seen.contains(c)) {
                seen.insert(c);
                distinct << c;
            }

        // 3. Fetch each without a lock; store only usable rates, and only for
        // codes still in the table.
        for (const QString& code : std::as_const(distinct)) {
            if (m_cancelled)
                return;
            const ExchangeRate rate = fetchRate(code);
            // Taken only after the fetch has returned, and released before the next one starts. On
            // failure the earlier rate stays in the table.
            std::lock_guard lock(m_tableLock);
            if (!rate) {
                logMessage("General", LogLevel::Info, "No exchange rate for %@", code);
                continue;
            }
            if (!usable(*rate)) {
                logMessage("General", LogLevel::Info, "Unusable exchange rate for %@ ignored", code);
                continue;
            }
            const auto it = m_currencyDict.find(code);
            if (it != m_currencyDict.end())
                *it = *rate;
        }

        // 4. The pass is over.
        {
            std::lock_guard lock(m_tableLock);
            // Stamped even if no rate could be fetched, so a failing source does not leave the
            // store outdated. A cancelled pass returns earlier and leaves the date alone.
            m_lastUpdateDate = Date::now();
        }
        // 5. Codes of the pass leave the queue; codes queued meanwhile stay.
        {
            // Codes whose fetch failed leave as well and are tried again only when something
            // queues them anew. If EUR and GBP were fetched and JPY was added meanwhile, only JPY
            // remains.
            std::lock_guard lock(m_queueLock);
            QStringList rest;
            for (const QString& c : std::as_const(m_currenciesToUpdate))
                if (!seen.contains(c))
                    rest << c;
            m_currenciesToUpdate = rest;
        }
        // 6. Hand over to the main thread.
        platform::performOnMainThread([weak = self] {
            if (auto store = weak.lock())
                store->currenciesDidUpdated();
        });
    }
}

// The new rates are in the table before the accounts are announced, so observers that convert at
// once already get them. Accounts are announced after each pass, whether or not a rate changed,
// and the file is saved even without a facade.
void CurrencyConverter::currenciesDidUpdated()
{
    if (FacadeServices* facade = FacadeServices::shared()) {
        for (const ObjectPtr& account : facade->accountsOfCurrentUser())
            facade->postNotificationName(tallora_events::AccountBallanceChanged, account);
    }
    saveData();
}

// Losing the connection changes nothing: the rates in the table stay usable. Only its return
// queues the codes again, and the updater picks them up at its next look.
void CurrencyConverter::reachabilityChanged(bool reachable)
{
    if (reachable)
        reloadCurrencies();
}
