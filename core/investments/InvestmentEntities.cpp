/*
 * Declares the investment entities to the object model and implements the holding's accessors, its
 * change notices and the XML of holdings and trades. A setter stores the attribute, drops a cache
 * that depends on it and then tells the observers, with notifyWithDependents adding the values
 * derived from it. Two flags about historical prices live in the user defaults instead of the
 * store: they wait in PendingFlags, reads look there first, and one delayed write carries them
 * out. Holdings that awake on the main thread are handed to HoldingsRegistry.
 */
#include "core/model/InvestmentEntities.h"

#include "core/investments/HoldingsRegistry.h"
#include "core/model/Account.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <map>
#include <mutex>

namespace {

// The attribute names have to match those the accessors pass to TL_SLOT_. A relationship names its
// counterpart on the other entity: a holding's investmentTransactions and a trade's
// investmentHolding point at each other.
void declareInvestments(ManagedObjectModel& m)
{
    m.addEntity(QStringLiteral("InvestmentHolding"), QStringLiteral("SyncObject"), makeObject<InvestmentHolding>())
        .attribute(QStringLiteral("symbol"), AttributeType::String)
        .attribute(QStringLiteral("desc"), AttributeType::String)
        .attribute(QStringLiteral("assetClass"), AttributeType::String)
        .attribute(QStringLiteral("holdingType"), AttributeType::String)
        .attribute(QStringLiteral("cusip"), AttributeType::String)
        .attribute(QStringLiteral("numberOfShares"), AttributeType::Double)
        .attribute(QStringLiteral("pricePerShare"), AttributeType::Double)
        .attribute(QStringLiteral("costBasisOfMissingOBShares"), AttributeType::Double)
        .attribute(QStringLiteral("isFromOnlineBanking"), AttributeType::Boolean)
        .attribute(QStringLiteral("isPricePerShareAvailableOnline"), AttributeType::Boolean)
        .attribute(QStringLiteral("manualHistoricalPricesPerShare"), AttributeType::Binary)
        .toOne(QStringLiteral("investmentAccount"), QStringLiteral("InvestmentAccount"), QStringLiteral("investmentHoldings"))
        .toMany(QStringLiteral("investmentTransactions"), QStringLiteral("InvestmentTransaction"), QStringLiteral("investmentHolding"));
    m.addEntity(QStringLiteral("InvestmentTransaction"), QStringLiteral("Transaction"), makeObject<InvestmentTransaction>())
        .attribute(QStringLiteral("numberOfShares"), AttributeType::Double)
        .attribute(QStringLiteral("pricePerShare"), AttributeType::Double)
        .attribute(QStringLiteral("symbol"), AttributeType::String)
        .toOne(QStringLiteral("investmentHolding"), QStringLiteral("InvestmentHolding"), QStringLiteral("investmentTransactions"));
    m.addEntity(QStringLiteral("InvestmentBuyTransaction"), QStringLiteral("InvestmentTransaction"), makeObject<InvestmentBuyTransaction>());
    m.addEntity(QStringLiteral("InvestmentSellTransaction"), QStringLiteral("InvestmentTransaction"), makeObject<InvestmentSellTransaction>());
    m.addEntity(QStringLiteral("InvestmentAccountTotalValue"), {}, makeObject<InvestmentAccountTotalValue>())
        .attribute(QStringLiteral("date"), AttributeType::Date)
        .attribute(QStringLiteral("cashValue"), AttributeType::Double)
        .attribute(QStringLiteral("holdingsValue"), AttributeType::Double)
        .toOne(QStringLiteral("investmentAccount"), QStringLiteral("InvestmentAccount"), QStringLiteral("investmentTotalValueHistory"));
}

const QString kSymbol = QStringLiteral("symbol");
const QString kNumberOfShares = QStringLiteral("numberOfShares");
const QString kPricePerShare = QStringLiteral("pricePerShare");
const QString kCostBasisOfMissingOBShares = QStringLiteral("costBasisOfMissingOBShares");
const QString kManualPrices = QStringLiteral("manualHistoricalPricesPerShare");
// The GID of the holding replaces %1, so each holding has its own pair of keys in the defaults.
const QString kHistoryAvailableKey = QStringLiteral("isHistoricalPricesPerShareAvailableOnline-%1");
const QString kHistoryConsistentKey = QStringLiteral("isHistoricalPricesPerShareConsistent-%1");

// Manual prices are kept as a JSON object of day (seconds since 1970) to price.
QByteArray encodeManualPrices(const ManualPrices& prices)
{
    if (prices.empty())
        return {};
    QJsonObject o;
    // Whole seconds in plain notation keep the day exact. The default format of QString::number
    // has six significant digits and would turn 1710028800 into 1.71003e+09, which reads back as a
    // moment 1200 seconds later.
    for (const auto& [day, price] : prices)
        o.insert(QString::number(day.timeIntervalSince1970(), 'f', 0), price);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

ManualPrices decodeManualPrices(const QByteArray& bytes)
{
    ManualPrices out;
    if (bytes.isEmpty())
        return out;
    // Malformed JSON yields an empty object and so no prices; an entry whose key or value is not a
    // number is left out below while the others are kept.
    const QJsonObject o = QJsonDocument::fromJson(bytes).object();
    for (auto it = o.begin(); it != o.end(); ++it) {
        bool ok = false;
        const double seconds = it.key().toDouble(&ok);
        if (ok && it.value().isDouble())
            out[Date(seconds)] = it.value().toDouble();
    }
    return out;
}

// Flags set but not yet in the defaults file. Every write of the file
// rewrites and flushes it, so the flags of a refresh go out in one write.
class PendingFlags {
public:
    static PendingFlags& shared()
    {
        static PendingFlags flags;
        return flags;
    }

    // The pending value of the key (none: nothing pending; a pending
    // removal is an empty flag).
    std::optional<std::optional<bool>> pending(const QString& key)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_flags.find(key);
        if (it == m_flags.end())
            return std::nullopt;
        return it->second.flag;
    }

    void set(const QString& key, std::optional<bool> flag)
    {
        bool schedule = false;
        {
            std::lock_guard lock(m_mutex);
            // A fresh number marks each setting, even one to the same value, so write can tell
            // whether the entry it wrote is still the latest.
            m_flags[key] = {flag, ++m_generation};
            // Just the first setting after a write starts the delay; twenty flags set within the
            // quarter second share one write.
            schedule = !m_scheduled;
            m_scheduled = true;
        }
        // Without an application object there is no event loop to run the delayed write, so it
        // happens now. m_mutex must already be released here, because write locks it again and
        // std::mutex is not recursive.
        if (!QCoreApplication::instance()) {
            write();
            return;
        }
        if (schedule) {
            static std::once_flag atQuit;
            // Flags still waiting when the application quits are written by this hook, which is
            // connected once for the process.
            std::call_once(atQuit, [] {
                platform::performOnMainThread([] {
                    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { shared().write(); });
                });
            });
            platform::performAfterDelay(0.25, [] { shared().write(); });
        }
    }

    void write()
    {
        // One write at a time: a later one carries the later values.
        std::lock_guard writing(m_writeMutex);
        QVariantMap values;
        std::map<QString, quint64> written;
        {
            // The values are copied under the lock and written after its release, so pending and
            // set need not wait for the file. Clearing m_scheduled in the same step lets a flag
            // set during the write schedule its own.
            std::lock_guard lock(m_mutex);
            m_scheduled = false;
            for (const auto& [key, entry] : m_flags) {
                values.insert(key, entry.flag ? QVariant(*entry.flag) : QVariant());
                written.emplace(key, entry.generation);
            }
        }
        if (values.isEmpty())
            return;
        // The entries stay in m_flags during the write, so a reader does not meet a moment when a
        // flag has left the pending ones but is not yet in the defaults.
        UserDefaults::standardUserDefaults()->setValuesForKeys(values);
        // What was written stops being pending unless it changed meanwhile
        // (that change is pending with its own write scheduled).
        std::lock_guard lock(m_mutex);
        // If a flag had number 7 when copied and was set again as 8 during the write, the numbers
        // differ and the entry stays for the next write.
        for (const auto& [key, generation] : written)
            if (auto it = m_flags.find(key); it != m_flags.end() && it->second.generation == generation)
                m_flags.erase(it);
    }

private:
    struct Entry {
        std::optional<bool> flag;
        quint64 generation = 0;
    };
    // Guards m_flags, m_generation and m_scheduled. Where both locks are held, m_writeMutex is
    // taken first; the reverse order could deadlock.
    std::mutex m_mutex;
    std::mutex m_writeMutex;
    std::map<QString, Entry> m_flags;
    quint64 m_generation = 0;
    bool m_scheduled = false;
};

std::optional<bool> localFlag(const QString& key)
{
    // A pending flag wins over the defaults, which may still hold an older value. A pending
    // removal gives an empty result here and does not fall through to that older value.
    if (auto pending = PendingFlags::shared().pending(key))
        return *pending;
    auto defaults = UserDefaults::standardUserDefaults();
    if (!defaults->hasKey(key))
        return std::nullopt;
    return defaults->boolForKey(key);
}

void setLocalFlag(const QString& key, std::optional<bool> flag)
{
    PendingFlags::shared().set(key, flag);
}

} // namespace

TL_REGISTER_ENTITY(declareInvestments)

InvestmentHolding::~InvestmentHolding() = default;

QString InvestmentHolding::symbol() const
{
    // Upper case on reading as well as on writing makes symbols comparable however the stored
    // value arrived.
    return stringAt(TL_SLOT_(attribute, "symbol")).toUpper();
}

void InvestmentHolding::setSymbol(const QString& symbol)
{
    // A null symbol clears the attribute, whereas an empty one is stored as text.
    setPrimitiveValue(TL_SLOT_(attribute, "symbol"), symbol.isNull() ? QVariant() : QVariant(symbol.toUpper()));
    // Follows the store so that the recheck sees the new symbol.
    recheckPricePerShareAvailableOnline();
}

double InvestmentHolding::numberOfShares() const
{
    return doubleAt(TL_SLOT_(attribute, "numberOfShares"));
}

void InvestmentHolding::setNumberOfShares(double shares)
{
    setPrimitiveValue(TL_SLOT_(attribute, "numberOfShares"), QVariant(shares));
    // The basis applies the trades' average cost to the shares held: a cached
    // one was worked out for the old count.
    dropCachedCostBasis();
    // Observers may read the cost basis or the gain during this call, so the old cache has to be
    // gone by now.
    notifyWithDependents(kNumberOfShares);
    // A plain notice is enough, as gain and changePercents, the values that depend on the basis,
    // were announced by the line before.
    notifyChanged(QStringLiteral("costBasis"));
}

double InvestmentHolding::pricePerShare() const
{
    return doubleAt(TL_SLOT_(attribute, "pricePerShare"));
}

void InvestmentHolding::setPricePerShare(double price)
{
    setPrimitiveValue(TL_SLOT_(attribute, "pricePerShare"), QVariant(price));
    notifyWithDependents(kPricePerShare);
}

double InvestmentHolding::costBasisOfMissingOBShares() const
{
    return doubleAt(TL_SLOT_(attribute, "costBasisOfMissingOBShares"));
}

void InvestmentHolding::setCostBasisOfMissingOBShares(double cost)
{
    setPrimitiveValue(TL_SLOT_(attribute, "costBasisOfMissingOBShares"), QVariant(cost));
    dropCachedCostBasis();
    // The result is not used: the call works the basis out again with the new cost right after the
    // drop.
    costBasis();
}

ManualPrices InvestmentHolding::manualHistoricalPricesPerShare() const
{
    return decodeManualPrices(binaryAt(TL_SLOT_(attribute, "manualHistoricalPricesPerShare")));
}

void InvestmentHolding::setManualHistoricalPricesPerShare(const ManualPrices& prices)
{
    const QByteArray bytes = encodeManualPrices(prices);
    // No prices are stored as null, and decodeManualPrices reads empty bytes as no prices, so the
    // two agree.
    setPrimitiveValue(TL_SLOT_(attribute, "manualHistoricalPricesPerShare"), bytes.isEmpty() ? QVariant() : QVariant(bytes));
    notifyWithDependents(kManualPrices);
}

void InvestmentHolding::writePendingHistoryFlags()
{
    PendingFlags::shared().write();
}

std::optional<bool> InvestmentHolding::isHistoricalPricesPerShareAvailableOnline() const
{
    return localFlag(kHistoryAvailableKey.arg(GID()));
}

void InvestmentHolding::setIsHistoricalPricesPerShareAvailableOnline(std::optional<bool> flag)
{
    setLocalFlag(kHistoryAvailableKey.arg(GID()), flag);
    // The name starts with the prefix notifyWithDependents looks for, so
    // allowPricePerShareManualUpdate is announced as well.
    notifyWithDependents(QStringLiteral("isHistoricalPricesPerShareAvailableOnline"));
}

std::optional<bool> InvestmentHolding::isHistoricalPricesPerShareConsistent() const
{
    return localFlag(kHistoryConsistentKey.arg(GID()));
}

void InvestmentHolding::setIsHistoricalPricesPerShareConsistent(std::optional<bool> flag)
{
    setLocalFlag(kHistoryConsistentKey.arg(GID()), flag);
    notifyWithDependents(QStringLiteral("isHistoricalPricesPerShareConsistent"));
}

QString InvestmentHolding::objectDataXML() const
{
    auto account = investmentAccount<TLAccount>();
    const XMLAttributes a = {
        {QStringLiteral("objectGID"), xmlValue(GID())},
        {QStringLiteral("accountGID"), account ? xmlValue(account->GID()) : QString()},
        {QStringLiteral("symbol"), xmlValue(symbol())},
        {QStringLiteral("assetClass"), xmlValue(assetClass())},
        {QStringLiteral("holdingType"), xmlValue(holdingType())},
        {QStringLiteral("cusip"), xmlValue(cusip())},
        {QStringLiteral("desc"), xmlValue(desc())},
        {QStringLiteral("numberOfShares"), xmlValue(numberOfShares())},
        {QStringLiteral("pricePerShare"), xmlValue(pricePerShare())},
        {QStringLiteral("costBasisOfMissingOBShares"), xmlValue(costBasisOfMissingOBShares())},
        {QStringLiteral("isFromOnlineBanking"), xmlValue(isFromOnlineBanking())},
        {QStringLiteral("isPricePerShareAvailableOnline"), xmlValue(isPricePerShareAvailableOnline())},
    };
    QString children;
    const ManualPrices prices = manualHistoricalPricesPerShare();
    if (!prices.empty()) {
        children = QStringLiteral("<manualHistoricalPricesPerShare>");
        // This form of arg fills both places in one pass, so a percent sign inside a value is not
        // taken for another place marker.
        for (const auto& [day, price] : prices)
            children += QStringLiteral("<pricePerShare date='%1' price='%2'/>").arg(xmlValue(day), xmlValue(price));
        children += QStringLiteral("</manualHistoricalPricesPerShare>");
    }
    return QStringLiteral("<objectData ") + xmlStringWithAttributesDict(a) + QLatin1Char('>') + children + QStringLiteral("</objectData>");
}

const QStringList& InvestmentHolding::investmentHoldingTypes()
{
    static const QStringList types{
        QStringLiteral("Stock"),        QStringLiteral("Mutual Fund"),           QStringLiteral("Bond"),
        QStringLiteral("CD"),           QStringLiteral("Option"),                QStringLiteral("Money Market Fund"),
        QStringLiteral("Other"),        QStringLiteral("Remic"),                 QStringLiteral("Future"),
        QStringLiteral("Commodity"),    QStringLiteral("Currency"),              QStringLiteral("Unit Investment Trust"),
        QStringLiteral("Employee Stock Option"), QStringLiteral("Insurance Annuity"), QStringLiteral("Preferred Stock"),
        QStringLiteral("ETF"),          QStringLiteral("Warrants"),
    };
    return types;
}

void InvestmentHolding::addValueObserver(const void* owner, ValueObserver fn)
{
    // The owner is only compared, never dereferenced. An owner entered twice is told twice, and
    // removeValueObserver takes out all its entries together.
    m_observers.emplace_back(owner, std::move(fn));
}

void InvestmentHolding::removeValueObserver(const void* owner)
{
    std::erase_if(m_observers, [owner](const auto& o) { return o.first == owner; });
}

void InvestmentHolding::notifyChanged(const QString& key)
{
    if (m_observers.empty())
        return;
    // A copy: an observer may remove itself while it is told.
    const auto observers = m_observers;
    // Because the round runs over the copy, an observer removed during it can still be called in
    // this round, and one added during it waits for the next notice.
    for (const auto& [owner, fn] : observers)
        fn(key);
}

// Call it after the new value is stored, since observers may read at once. A new price announces
// pricePerShare, totalPrice, gain and changePercents, in that order. The dependence is written out
// by hand, so a new derived value needs its key added here.
void InvestmentHolding::notifyWithDependents(const QString& key)
{
    notifyChanged(key);
    if (key == kNumberOfShares || key == kPricePerShare) {
        notifyChanged(QStringLiteral("totalPrice"));
        notifyChanged(QStringLiteral("gain"));
        notifyChanged(QStringLiteral("changePercents"));
    } else if (key == QLatin1String("costBasis") || key == QLatin1String("nonInvestmentTransactionsGain")) {
        notifyChanged(QStringLiteral("gain"));
        notifyChanged(QStringLiteral("changePercents"));
    } else if (key == kManualPrices || key.startsWith(QLatin1String("isHistoricalPricesPerShare"))) {
        notifyChanged(QStringLiteral("allowPricePerShareManualUpdate"));
    }
}

void InvestmentHolding::awakeFromInsert()
{
    SyncObject::awakeFromInsert();
    // Off the main thread the holding gets no attachment, as the registry's recheck log has no
    // lock.
    if (platform::isMainThread())
        HoldingsRegistry::holdingLoaded(*this, false);
}

void InvestmentHolding::awakeFromFetch()
{
    SyncObject::awakeFromFetch();
    if (platform::isMainThread())
        HoldingsRegistry::holdingLoaded(*this, true);
}

QString InvestmentTransaction::tradeRecord(const QString& typeText) const
{
    XMLAttributes a = commonRecordAttributes(typeText);
    std::erase_if(a, [](const auto& kv) {
        return kv.first == QLatin1String("currencyExchangeRate") || kv.first == QLatin1String("markedAsNewSinceDate");
    });
    // Puts the account third, so x, y, z becomes x, y, account_gid, z. At least two attributes
    // must be left after the removal above, or the position would lie beyond the end.
    a.insert(a.begin() + 2, {QStringLiteral("account_gid"), xmlValue(accountGIDValue())});
    a.push_back({QStringLiteral("status"), xmlValue(status())});
    a.push_back({QStringLiteral("checkbookNumber"), xmlValue(checkbookNumber())});
    a.push_back({QStringLiteral("isVoidCheque"), xmlValue(isVoidCheque())});
    a.push_back({QStringLiteral("fee"), xmlValue(fee())});
    a.push_back({QStringLiteral("symbol"), xmlValue(symbol())});
    a.push_back({QStringLiteral("numberOfShares"), xmlValue(numberOfShares())});
    a.push_back({QStringLiteral("pricePerShare"), xmlValue(pricePerShare())});
    return recordWith(a, QString());
}

QString InvestmentAccount::subclassSpecificAccountAttributesXML() const
{
    // All three values go into one arg call; chained calls would also replace a %2 that came in
    // with the account type.
    return QStringLiteral("type='Investment' invType='%1' lastUpdated='%2' cashAsOfDate='%3'")
        .arg(SyncObject::xmlValue(type()), SyncObject::xmlValue(lastUpdated()), SyncObject::xmlValue(cashAsOfDate()));
}
