#pragma once
// One quote, or one day of a price history. Records are built on network
// workers and read on the main thread, so every field is guarded.
#include "platform/foundation/Date.h"

#include <QString>
#include <QVariantMap>
#include <memory>
#include <mutex>

class StockInfo {
public:
    QString symbol() const { std::lock_guard l(m_mutex); return m_symbol; }
    void setSymbol(const QString& v) { std::lock_guard l(m_mutex); m_symbol = v; }
    // Currency of the prices; after a conversion the requested one.
    QString currency() const { std::lock_guard l(m_mutex); return m_currency; }
    void setCurrency(const QString& v) { std::lock_guard l(m_mutex); m_currency = v; }
    QString company() const { std::lock_guard l(m_mutex); return m_company; }
    void setCompany(const QString& v) { std::lock_guard l(m_mutex); m_company = v; }
    OptionalDate date() const { std::lock_guard l(m_mutex); return m_date; }
    void setDate(const OptionalDate& v) { std::lock_guard l(m_mutex); m_date = v; }
    double ask() const { std::lock_guard l(m_mutex); return m_ask; }
    void setAsk(double v) { std::lock_guard l(m_mutex); m_ask = v; }
    double bid() const { std::lock_guard l(m_mutex); return m_bid; }
    void setBid(double v) { std::lock_guard l(m_mutex); m_bid = v; }
    // Last trade price; for a history row the day's price.
    double lastTradeAvg() const { std::lock_guard l(m_mutex); return m_lastTradeAvg; }
    void setLastTradeAvg(double v) { std::lock_guard l(m_mutex); m_lastTradeAvg = v; }
    double pricePerShare() const { return lastTradeAvg(); }

    std::shared_ptr<StockInfo> copy() const;
    // Multiplies the three prices by rate and names the new currency.
    void convert(double rate, const QString& currency);
    // Divides the prices by 100 and renames the currency (pence, cents).
    void applyMinorUnit(const QString& majorCurrency);

    // The archived form: "symbol", "company", "currency", "lastRefreshDate",
    // "ask", "bid", "lastTradeAvg".
    QVariantMap archived() const;
    static std::shared_ptr<StockInfo> fromArchived(const QVariantMap& values);

private:
    mutable std::mutex m_mutex;
    QString m_symbol, m_currency, m_company;
    OptionalDate m_date;
    double m_ask = 0, m_bid = 0, m_lastTradeAvg = 0;
};

using StockInfoPtr = std::shared_ptr<StockInfo>;
