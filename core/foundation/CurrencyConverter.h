#pragma once
// The process-wide exchange-rate store: one rate per currency code, kept in
// "CurrencyData.dat" in the data folder, refreshed on a thread of its own from
// the exchange-rate sources, and used to convert amounts between currencies.
//
// Rates are units of the currency per one US dollar (USD 1, EUR 0.9 means one
// dollar buys 0.9 euros). A rate of 0 in the table is a placeholder for a
// currency whose rate has not arrived yet; only usable rates (positive and
// finite) are ever stored over it or over an earlier rate.
//
// Conversion direction: convertCurrency(target, source, amount) names the
// currency of the result FIRST and the currency of the given amount second,
// and answers amount x rate(target) / rate(source):
//     convertCurrency("EUR", "USD", 10) == 9   with USD 1, EUR 0.9.
//
// The transaction field currencyExchangeRate (expenses, income, refunds and
// adjustments) is settled as the account currency's rate in this table: the
// number of units of the account's currency that one US dollar buys, i.e.
//     currencyExchangeRate = convertCurrency(accountCurrency, "USD", 1)
// and an amount in the account currency is worth amount / currencyExchangeRate
// US dollars. (It is not the dollar value of one unit, which is its reciprocal.)
//
// Threads and locks. The queue lock guards the download queue, the table lock
// the rate table; both are recursive, and only the main thread ever holds both
// (queue, then table). No lock is held across network I/O: the updater and
// background converters fetch without any lock and take the table lock only
// to store the result, so a main-thread conversion never waits for the
// network. On the main thread a missing rate is queued and the conversion
// answers nil; the updater wakes every 5 seconds to look at the queue.
#include "core/foundation/CurrencyParser.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Object.h"

#include <QHash>
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class CurrencyConverter : public Object {
public:
    struct Options {
        // The rate file; empty: "CurrencyData.dat" in the application data folder.
        QString filePath;
        // Seconds from creation to the first reload; negative: no timed reload.
        double firstReloadDelay = 40.0;
        // Seconds the updater sleeps while its queue is empty.
        double pollInterval = 5.0;
        // Reload whenever the system reports the internet reachable again.
        bool watchReachability = true;
        // The source for a code; empty: the currency lists' choice (tests
        // may count or slow down fetches with their own).
        std::function<ExchangeRate(const QString& code)> fetchRate;
    };

    // A store of its own (the shared one uses the defaults). Starts the
    // updater thread; the store must be held by the returned shared pointer.
    static std::shared_ptr<CurrencyConverter> create(Options options);
    static std::shared_ptr<CurrencyConverter> create();
    ~CurrencyConverter() override;

    // The shared store, created on first use; it lives as long as the process.
    static CurrencyConverter* sharedCurrencyConverter();
    // The conversion on the shared store; between a currency and itself the
    // amount, without making the store.
    static std::optional<double> convertCurrency(const QString& targetCurrency, const QString& sourceCurrency,
                                                 std::optional<double> amount);

    // amount x rate(target) / rate(source), or nil when a rate is not available.
    std::optional<double> convertCurrencyToCurencyAmount(const QString& targetCurrency, const QString& sourceCurrency,
                                                         std::optional<double> amount);

    // Queues the code for download and gives it a placeholder 0 when the table
    // has no entry. YES.
    bool updateCurrency(const QString& code);
    // Removes the code from the table and the queue ("USD" stays). YES.
    bool removeCurrency(const QString& code);
    // Queues every displayed currency and the default currency again.
    void reloadCurrencies();
    // The code's rate from its source, fetched on the calling thread; on the
    // main thread the code is only queued and the answer is nil.
    ExchangeRate loadCurrencyRate(const QString& code);

    // Reads the rate file; YES when there was a readable one.
    bool loadData();
    // Writes the rate file whole; YES when the write succeeded.
    bool saveData();

    QHash<QString, double> currenciesDictionary() const;
    std::optional<Date> lastUpdateDate() const;
    // YES when no pass has ended yet or the last one ended over an hour ago.
    bool isOutdated() const;
    bool updateIfNeeded();
    QString applicationDocumentsDirectory() const;
    QString filePath() const { return m_filePath; }
    // A copy of the download queue, in queuing order.
    QStringList currenciesToUpdate() const;

    // Main-thread step after a download pass: announces every account's
    // balance as changed, then saves the rate file.
    void currenciesDidUpdated();
    // The internet connection's reachability changed.
    void reachabilityChanged(bool reachable);

    QString description() const override { return QStringLiteral("<CurrencyConverter>"); }

private:
    explicit CurrencyConverter(Options options);
    void start();
    // Ends the download thread (a pass under way stops at its next code)
    // and waits for it.
    void stopUpdates();
    void currencyUpdaterThreadFunc(std::weak_ptr<CurrencyConverter> self);
    ExchangeRate fetchRate(const QString& code);
    // The rate to convert with, fetching it off the main thread when missing.
    std::optional<double> usableRate(const QString& code, bool& queued);

    Options m_options;
    QString m_filePath;

    mutable std::recursive_mutex m_tableLock;
    QHash<QString, double> m_currencyDict;
    std::optional<Date> m_lastUpdateDate;

    mutable std::recursive_mutex m_queueLock;
    QStringList m_currenciesToUpdate;

    std::mutex m_sleepMutex;
    std::condition_variable m_sleep;
    std::atomic<bool> m_cancelled{false};
    std::thread m_currencyUpdaterThread;
    std::shared_ptr<QMetaObject::Connection> m_reachabilityConnection;
};
