/*
 * Tests CurrencyConverter against a real archive file and a local rate server. A conversion on the
 * main thread that lacks a rate returns nothing and queues the code; the updater's next pass
 * fetches it, updates the table, saves the file and posts one event for each account. Cases
 * therefore wait for events or queue changes before they look at results. Rates are units of a
 * currency per US dollar, and a 0.0 in the table is a placeholder for a rate still to come.
 */
#include "MoneyTestFacade.h"
#include "RateTestServer.h"
#include "support/TestSupport.h"
#include "core/foundation/CurrencyConverter.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/KeyedArchive.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>
#include <atomic>
#include <condition_variable>
#include <future>
#include <limits>

using namespace std::chrono_literals;

namespace {

// Two separate instances let a test tell which account an event belongs to.
class Account : public Object {
public:
    explicit Account(QString n) : name(std::move(n)) {}
    QString name;
};

// A gate a test opens to let a blocked fetch go on.
class Gate {
public:
    void open()
    {
        std::lock_guard lock(m);
        isOpen = true;
        // Wakes all waiters, since the updater and a background conversion can be held at the same
        // gate. The flag is not reset, so a later wait() passes straight through.
        cv.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(m);
        // The predicate covers spurious wakeups and an open() that came before the wait. The 20 s
        // limit lets a held thread finish even when a test stops early and never opens the gate.
        cv.wait_for(lock, 20s, [this] { return isOpen; });
    }

private:
    std::mutex m;
    std::condition_variable cv;
    bool isOpen = false;
};

class CurrencyConverterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = testsupport::freshFolder(QStringLiteral("rates"));
        file = folder + QStringLiteral("/CurrencyData.dat");
        platform::setConfigurationValue(QStringLiteral("ExchangeRateServiceURL"), server.baseUrl().toString());
        platform::setConfigurationValue(QStringLiteral("ExchangeRateMirrorURL"), QString());
        platform::setConfigurationValue(QStringLiteral("ExchangeRateAppID"), QStringLiteral("feedfacefeedfacefeedfacefeedface"));
        // Two accounts mean that each finished pass posts two events, which is why the cases count
        // in twos.
        facade.accounts = {std::make_shared<Account>("Checking"), std::make_shared<Account>("Savings")};
        facade.displayed = {"USD", "EUR", "GBP"};
        // CHF is not among the displayed codes, so a reload that forgets the default currency
        // shows up in the queue.
        facade.defaultCode = QStringLiteral("CHF");
    }
    void TearDown() override
    {
        // The settings outlive the fixture, so they are taken back here before another case runs.
        for (const char* key : {"ExchangeRateServiceURL", "ExchangeRateMirrorURL", "ExchangeRateAppID"})
            platform::setConfigurationValue(QString::fromLatin1(key), std::nullopt);
    }

    // Writes the archive directly instead of through saveData(), so loading is tested on input the
    // store did not produce. Leaving out the date or the dictionary gives partly filled files.
    void writeFile(const QVariantMap& rates, std::optional<Date> date = std::nullopt, bool withDict = true)
    {
        QVariantMap root;
        if (withDict)
            root.insert(QStringLiteral("currencyDict"), rates);
        if (date)
            root.insert(QStringLiteral("lastUpdateDate"), KeyedArchive::dateValue(*date));
        // A failed ASSERT returns only from this helper, which must be void for the macro to
        // compile; the calling case goes on.
        ASSERT_TRUE(KeyedArchive::archiveRootObject(root, file));
    }

    // With no first reload and no reachability watch, the queue holds just what a test puts there.
    // A poll of 60 s leaves queued codes in place while a case inspects them; 0.05 s brings the
    // pass on almost at once. Without a fetch function, rates are requested from the configured
    // server.
    std::shared_ptr<CurrencyConverter> makeStore(double poll = 0.05, std::function<ExchangeRate(const QString&)> fetch = {})
    {
        CurrencyConverter::Options o;
        o.filePath = file;
        o.firstReloadDelay = -1;
        o.pollInterval = poll;
        o.watchReachability = false;
        o.fetchRate = std::move(fetch);
        return CurrencyConverter::create(o);
    }

    int balanceEvents()
    {
        int n = 0;
        // The name must match the posted event letter for letter, odd spelling included. The count
        // is cumulative: after three passes with two accounts it is 6.
        for (const auto& e : facade.postedEvents())
            n += e.name == QLatin1String("Account ballance changed");
        return n;
    }

    static RateTestServer::Handler fixedAnswer(QByteArray body)
    {
        // The body is captured by value because the server keeps the handler after this function
        // has returned.
        return [body](const QString&) -> std::optional<QByteArray> { return body; };
    }

    // Stores are locals of the test bodies, so they let go of their references before the facade
    // and the server are destroyed.
    MoneyTestFacade facade;
    RateTestServer server{nullptr};
    QString folder;
    QString file;
};

TEST_F(CurrencyConverterTest, ConvertsWithTheResultCurrencyFirst)
{
    writeFile({{"USD", 1.0}, {"EUR", 0.9}, {"JPY", 150.0}});
    auto store = makeStore(60);
    // The amount is multiplied by the result currency's rate and divided by the source's: 10 USD
    // give 10 * 0.9 / 1.0 = 9 EUR, and below, 0.9 EUR give 0.9 * 150 / 0.9 = 150 JPY.
    EXPECT_EQ(store->convertCurrencyToCurencyAmount("EUR", "USD", 10.0), std::optional<double>(9.0));
    EXPECT_DOUBLE_EQ(*store->convertCurrencyToCurencyAmount("USD", "EUR", 9.0), 10.0);
    EXPECT_DOUBLE_EQ(*store->convertCurrencyToCurencyAmount("JPY", "EUR", 0.9), 150.0);
    // The account currency's exchange rate: units of it per dollar.
    EXPECT_EQ(store->convertCurrencyToCurencyAmount("EUR", "USD", 1.0), std::optional<double>(0.9));
    // A currency converts to itself without a rate, so a code missing from the table still gets
    // its amount back.
    EXPECT_EQ(store->convertCurrencyToCurencyAmount("XYZ", "XYZ", 5.0), std::optional<double>(5.0));
    // The same answer from the shared store's conversion, which needs no store for it.
    EXPECT_EQ(CurrencyConverter::convertCurrency("XYZ", "XYZ", 5.0), std::optional<double>(5.0));
    EXPECT_EQ(store->convertCurrencyToCurencyAmount("", "USD", 5.0), std::nullopt);
    EXPECT_EQ(store->convertCurrencyToCurencyAmount("EUR", QString(), 5.0), std::nullopt);
    EXPECT_EQ(store->convertCurrencyToCurencyAmount("EUR", "USD", std::nullopt), std::nullopt);
    // Neither the same-code conversion nor the calls with an empty code or no amount may leave
    // anything in the queue or the table.
    EXPECT_TRUE(store->currenciesToUpdate().isEmpty());
    EXPECT_FALSE(store->currenciesDictionary().contains("XYZ"));
}

TEST_F(CurrencyConverterTest, MissingRateOnTheMainThreadIsQueuedAndFetchedWithinThePoll)
{
    writeFile({{"USD", 1.0}});
    server.setHandler([](const QString& target) -> std::optional<QByteArray> {
        // Only the exact pair and app id get an answer; a wrongly built request would leave EUR
        // without a rate and the wait below would time out.
        if (target.startsWith(QLatin1String("/api/convert/1/USD/EUR?app_id=feedfacefeedfacefeedfacefeedface")))
            return QByteArray(R"({"response": 0.9})");
        return std::nullopt;
    });
    auto store = makeStore(5.0);  // the production poll interval
    testsupport::spinFor(100ms);  // the updater is asleep on its empty queue
    EXPECT_EQ(store->convertCurrencyToCurencyAmount("EUR", "USD", 10.0), std::nullopt);
    EXPECT_EQ(store->currenciesToUpdate(), QStringList{"EUR"});
    // The default of -1 tells a stored 0.0 from a missing key, which a default of 0 would hide.
    EXPECT_EQ(store->currenciesDictionary().value("EUR", -1), 0.0);  // the placeholder

    // The updater may sleep for a full 5 s poll before it sees the queue, hence the 8 s limit.
    ASSERT_TRUE(testsupport::spinUntil([&] { return balanceEvents() == 2; }, 8s));
    const auto events = facade.postedEvents();
    EXPECT_EQ(events.at(0).object, facade.accounts.at(0));
    EXPECT_EQ(events.at(1).object, facade.accounts.at(1));
    EXPECT_EQ(store->currenciesDictionary().value("EUR"), 0.9);
    EXPECT_TRUE(store->currenciesToUpdate().isEmpty());
    EXPECT_FALSE(store->isOutdated());
    EXPECT_EQ(store->convertCurrencyToCurencyAmount("EUR", "USD", 10.0), std::optional<double>(9.0));

    // The pass reached the disk.
    const auto saved = KeyedArchive::unarchiveObjectWithFile(file);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->value("currencyDict").toMap().value("EUR").toDouble(), 0.9);
    EXPECT_TRUE(saved->contains("lastUpdateDate"));
    // A second store on the same file shows that the rate and the date survive the round trip
    // unchanged.
    auto reread = makeStore(60);
    EXPECT_EQ(reread->currenciesDictionary().value("EUR"), 0.9);
    ASSERT_TRUE(reread->lastUpdateDate());
    EXPECT_EQ(*reread->lastUpdateDate(), *store->lastUpdateDate());
}

TEST_F(CurrencyConverterTest, BrokenOrHostileAnswersLeaveTheTableAsItWas)
{
    writeFile({{"USD", 1.0}, {"EUR", 0.9}});
    // Each body fails in its own way: negative, zero, not JSON, text for a number, beyond the
    // range of double, an array around the object, and 2 << 20 = 2097152 bytes of digits.
    const QByteArray answers[] = {
        R"({"response": -1})", R"({"response": 0})", "<html>busy</html>", R"({"response": "NaN"})",
        R"({"response": 1e999})", R"([{"response": 2}])", QByteArray(2 << 20, '7'),
    };
    auto store = makeStore();
    int passes = 0;
    for (const QByteArray& body : answers) {
        server.setHandler(fixedAnswer(body));
        // EUR already has a rate, but asking for an update queues it anyway, so each body really
        // is fetched.
        store->updateCurrency("EUR");
        ++passes;
        // A pass posts its events even when no usable rate came back, so the count shows that this
        // body has been dealt with; after the third one it is 6.
        ASSERT_TRUE(testsupport::spinUntil([&] { return balanceEvents() == 2 * passes; }, 8s)) << body.left(40).toStdString();
        EXPECT_EQ(store->currenciesDictionary().value("EUR"), 0.9) << body.left(40).toStdString();
    }
    EXPECT_EQ(store->convertCurrencyToCurencyAmount("EUR", "USD", 10.0), std::optional<double>(9.0));
    const auto saved = KeyedArchive::unarchiveObjectWithFile(file);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->value("currencyDict").toMap().value("EUR").toDouble(), 0.9);
}

TEST_F(CurrencyConverterTest, UnusableStoredRatesAnswerNoRateNeverOneToOne)
{
    writeFile({{"USD", 1.0}, {"NEG", -1.0}, {"INF", std::numeric_limits<double>::infinity()}, {"ZER", 0.0}});
    auto store = makeStore(60);
    // An unusable rate has to fail as source and as result, since it would be a divisor in one
    // direction and a factor in the other.
    for (const char* code : {"NEG", "INF", "ZER"}) {
        EXPECT_EQ(store->convertCurrencyToCurencyAmount(code, "USD", 10.0), std::nullopt) << code;
        EXPECT_EQ(store->convertCurrencyToCurencyAmount("USD", code, 10.0), std::nullopt) << code;
    }
    // Each failed conversion queues its code again and duplicates are not merged, so two tries
    // leave two entries.
    EXPECT_EQ(store->currenciesToUpdate().count("NEG"), 2);
    EXPECT_EQ(store->currenciesDictionary().value("NEG", -5), 0.0);  // kept only as a placeholder
}

TEST_F(CurrencyConverterTest, QueueAndTableBookkeeping)
{
    writeFile({{"USD", 1.0}, {"EUR", 0.9}});
    auto store = makeStore(60);
    // Removing USD reports success but keeps it, as the other rates are expressed against it.
    EXPECT_TRUE(store->removeCurrency("USD"));
    EXPECT_TRUE(store->currenciesDictionary().contains("USD"));
    EXPECT_TRUE(store->updateCurrency("EUR"));
    EXPECT_EQ(store->currenciesDictionary().value("EUR"), 0.9);  // an existing rate stays
    store->updateCurrency("GBP");
    store->updateCurrency("GBP");
    EXPECT_EQ(store->currenciesToUpdate(), QStringList({"EUR", "GBP", "GBP"}));
    // One removal clears both queued copies and the placeholder in the table.
    EXPECT_TRUE(store->removeCurrency("GBP"));
    EXPECT_EQ(store->currenciesToUpdate(), QStringList({"EUR"}));
    EXPECT_FALSE(store->currenciesDictionary().contains("GBP"));

    store->reloadCurrencies();
    // A reload lists the displayed codes in order and then the default one; EUR, still queued from
    // before, appears once.
    EXPECT_EQ(store->currenciesToUpdate(), QStringList({"USD", "EUR", "GBP", "CHF"}));
    EXPECT_EQ(store->currenciesDictionary().value("CHF", -1), 0.0);
    facade.defaultCode = QStringLiteral("EUR");
    // Losing the connection leaves the queue alone. Only its return reloads, and as the default is
    // now EUR, which is displayed already, three codes remain.
    store->reachabilityChanged(false);
    EXPECT_EQ(store->currenciesToUpdate().size(), 4);
    store->reachabilityChanged(true);
    EXPECT_EQ(store->currenciesToUpdate(), QStringList({"USD", "EUR", "GBP"}));
    EXPECT_TRUE(store->isOutdated());
    EXPECT_TRUE(store->updateIfNeeded());
}

TEST_F(CurrencyConverterTest, FirstReloadComesAfterTheDelay)
{
    // Options are filled in by hand because makeStore() switches the first reload off. The long
    // poll keeps the updater from emptying the queue before it is compared.
    CurrencyConverter::Options o;
    o.filePath = file;
    o.firstReloadDelay = 0.2;
    o.pollInterval = 60;
    o.watchReachability = false;
    auto store = CurrencyConverter::create(o);
    EXPECT_TRUE(store->currenciesToUpdate().isEmpty());
    ASSERT_TRUE(testsupport::spinUntil([&] { return !store->currenciesToUpdate().isEmpty(); }, 5s));
    EXPECT_EQ(store->currenciesToUpdate(), QStringList({"USD", "EUR", "GBP", "CHF"}));
}

TEST_F(CurrencyConverterTest, FailedPassStillEndsAndRemovedCodesStayRemoved)
{
    // Declared before the store, so they are destroyed after it; the fetch function holds
    // references to both.
    Gate gate;
    std::atomic<int> fetching{0};
    auto store = makeStore(0.05, [&](const QString& code) -> ExchangeRate {
        if (code == QLatin1String("GBP")) {
            ++fetching;
            gate.wait();
            return 1.25;
        }
        return std::nullopt;
    });
    store->updateCurrency("EUR");
    store->updateCurrency("GBP");
    // A count of 1 proves that the updater is inside the GBP fetch, so the removal below really
    // happens during a pass.
    ASSERT_TRUE(testsupport::spinUntil([&] { return fetching.load() == 1; }, 5s));
    store->removeCurrency("GBP");
    store->updateCurrency("AUD");  // queued during the pass: stays for the next one
    gate.open();
    // At least 2 rather than exactly 2: the next pass, for AUD, follows within 0.05 s and may
    // already have posted its own events.
    ASSERT_TRUE(testsupport::spinUntil([&] { return balanceEvents() >= 2; }, 5s));
    // The 1.25 arrives after the removal and must not bring the code back.
    EXPECT_FALSE(store->currenciesDictionary().contains("GBP"));
    EXPECT_EQ(store->currenciesDictionary().value("EUR", -1), 0.0);
    // The pass sets the date although EUR failed and GBP was dropped, so the store no longer
    // counts as outdated.
    ASSERT_TRUE(store->lastUpdateDate());
    EXPECT_FALSE(store->isOutdated());
}

TEST_F(CurrencyConverterTest, NoConversionWaitsForTheNetwork)
{
    writeFile({{"USD", 1.0}, {"EUR", 0.9}});
    Gate gate;
    std::atomic<int> fetching{0};
    auto store = makeStore(0.05, [&](const QString&) -> ExchangeRate {
        ++fetching;
        gate.wait();
        return 2.0;
    });
    // The updater and a background conversion both sit in a fetch...
    store->updateCurrency("GBP");
    // Off the main thread a missing rate is fetched within the call instead of being queued, so
    // this conversion blocks at the gate and later returns 1.0 * 2.0 / 1.0 = 2.
    auto background = std::async(std::launch::async, [&] { return store->convertCurrencyToCurencyAmount("CAD", "USD", 1.0); });
    // Two fetches in progress at once also show that neither caller waits for the other.
    ASSERT_TRUE(testsupport::spinUntil([&] { return fetching.load() == 2; }, 5s));
    // ...while the main thread converts, queues and reads the table at once.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(store->convertCurrencyToCurencyAmount("EUR", "USD", 10.0), std::optional<double>(9.0));
    EXPECT_EQ(store->convertCurrencyToCurencyAmount("JPY", "USD", 10.0), std::nullopt);
    store->updateCurrency("AUD");
    store->removeCurrency("AUD");
    EXPECT_EQ(store->currenciesDictionary().value("EUR"), 0.9);
    // The gate would hold a waiting call for up to 20 s, so 2 s separates an immediate answer from
    // a blocked one even on a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    // Must come before get(), which waits for the held conversion.
    gate.open();
    EXPECT_EQ(background.get(), std::optional<double>(2.0));
    EXPECT_EQ(store->currenciesDictionary().value("CAD"), 2.0);
}

TEST_F(CurrencyConverterTest, RateFileEdgeCases)
{
    const Date when = Date::dateWithTimeIntervalSince1970(1700000000);
    writeFile({}, when, false);
    {
        // The block releases this store before the file is overwritten below.
        auto store = makeStore(60);
        EXPECT_TRUE(store->currenciesDictionary().isEmpty());
        ASSERT_TRUE(store->lastUpdateDate());
        EXPECT_EQ(*store->lastUpdateDate(), when);
        EXPECT_TRUE(store->isOutdated());
    }
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("not an archive at all");
    // Closing flushes the buffered bytes, so the next store reads the whole text.
    f.close();
    auto store = makeStore(60);
    // Creating a store on an unreadable file still works; only an explicit load reports the
    // failure.
    EXPECT_FALSE(store->loadData());
    EXPECT_TRUE(store->currenciesDictionary().isEmpty());
    EXPECT_FALSE(store->lastUpdateDate());

    // A folder in the way of the file: the write fails, the table stays.
    CurrencyConverter::Options o;
    o.filePath = folder + QStringLiteral("/blocked");
    o.firstReloadDelay = -1;
    o.watchReachability = false;
    QDir().mkpath(o.filePath);
    auto blocked = CurrencyConverter::create(o);
    blocked->updateCurrency("EUR");
    EXPECT_FALSE(blocked->saveData());
    EXPECT_TRUE(blocked->currenciesDictionary().contains("EUR"));
}

} // namespace
