// Holding prices: the choice between a quote and the manual prices, the
// closest manual day, when manual entry is allowed, history consistency, the
// hourly recheck log, and the hourly refresh on the facade clock.
#include "InvestmentsFixture.h"
#include "QuoteServiceFake.h"

#include "core/foundation/DateHelper.h"
#include "platform/foundation/MainThread.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>
#include <thread>

using namespace investments_test;

namespace {

// Checks where a holding's price comes from and when it is fetched again. The rules in
// InvestmentPrices and the recheck log take the current time as an argument, so those tests call
// them directly with chosen dates. Rechecks and refreshes pass through the thread pool and the
// main loop, so the tests drain both before they take a baseline. QuoteServiceFake is created
// after that, or requests of earlier holdings would be counted with those under test.
constexpr double kDay = 86400;

class PricesTest : public InvestmentsFixture {
protected:
    void SetUp() override
    {
        InvestmentsFixture::SetUp();
        account = makeAccount();
    }
    // Creates the holding through the service with a given price, without going through buy, so a
    // test knows the price it starts from.
    std::shared_ptr<InvestmentHolding> holding(const QString& symbol, double shares, double price)
    {
        return service->createInvestmentHoldingForAccount(account, {}, {}, {}, {}, symbol, shares, price);
    }
    // The date is optional so that a quote without one can be built too.
    static StockInfoPtr quote(double price, const OptionalDate& date)
    {
        auto q = std::make_shared<StockInfo>();
        q->setLastTradeAvg(price);
        q->setDate(date);
        return q;
    }
};

// Every holding starts at price 1, so an expected 1 means that the choice left the price alone.
TEST_F(PricesTest, TheMoreRecentOfQuoteAndManualPriceWins)
{
    const Date now = Date::now();
    const Date today = InvestmentPrices::dayKey(now);
    const Date yesterday = InvestmentPrices::dayKey(now.dateByAddingTimeInterval(-kDay));
    struct Case {
        const char* name;
        ManualPrices manual;
        StockInfoPtr quote;
        double expected;
    };
    // Quote and manual price are compared by day, and on the same day the manual one wins. A quote
    // of today priced 0 still beats yesterday's manual 7 by date but is not applied, so the price
    // stays 1. Manual prices of 0 or less are skipped: with -2 today and 6 yesterday, the 6 is
    // compared with the quote, which is three days old, and wins.
    const Case cases[] = {
        {"quote and manual price of today: manual", {{today, 7}}, quote(9, now), 7},
        {"quote of today, manual of yesterday: quote", {{yesterday, 7}}, quote(9, now), 9},
        {"quote priced 0 leaves the manual loser unchanged", {{yesterday, 7}}, quote(0, now), 1},
        {"quote priced 0 and no manual price", {}, quote(0, now), 1},
        {"no quote: the manual price", {{yesterday, 7}}, nullptr, 7},
        {"a quote without a date is no quote", {{yesterday, 7}}, quote(9, std::nullopt), 7},
        {"a manual price of 0 never wins", {{today, 0}}, quote(9, now), 9},
        {"a negative manual price falls back to an older positive one", {{yesterday, 6}, {today, -2}}, quote(9, now.dateByAddingTimeInterval(-kDay * 3)), 6},
        {"only manual prices of the future", {{InvestmentPrices::dayKey(now.dateByAddingTimeInterval(3 * kDay)), 5}}, nullptr, 1},
    };
    int n = 0;
    for (const auto& c : cases) {
        auto h = holding(QStringLiteral("PC%1").arg(n++), 1, 1);
        // Replaces the whole set of manual prices, so the choice sees just those of the case.
        h->setManualHistoricalPricesPerShare(c.manual);
        InvestmentPrices::applyPriceChoice(*h, c.quote, now);
        EXPECT_DOUBLE_EQ(h->pricePerShare(), c.expected) << c.name;
    }
}

TEST_F(PricesTest, ClosestManualDayAndWhenManualEntryIsAllowed)
{
    auto h = holding(QStringLiteral("MD"), 1, 1);
    const Date march1 = InvestmentPrices::dayKey(DateHelper::dateFromString(QStringLiteral("2024-03-01"), QStringLiteral("yyyy-MM-dd")).value());
    const Date march5 = InvestmentPrices::dayKey(DateHelper::dateFromString(QStringLiteral("2024-03-05"), QStringLiteral("yyyy-MM-dd")).value());
    h->setManualHistoricalPricesPerShare({{march1, 1}, {march5, 2}});
    const Date march3 = DateHelper::dateFromString(QStringLiteral("2024-03-03 15:00"), QStringLiteral("yyyy-MM-dd HH:mm")).value();
    // March 5 is nearer to the afternoon of March 3, but it lies in the future, so the earlier
    // March 1 is the answer.
    EXPECT_EQ(h->manualHistoricalPastDateClosestToDate(march3), march1);
    // Before the first manual day there is nothing to fall back on, and the result is empty.
    EXPECT_FALSE(h->manualHistoricalPastDateClosestToDate(march1.dateByAddingTimeInterval(-2 * kDay)));

    struct Case {
        const char* name;
        std::optional<bool> available, consistent;
        int manualPrices;
        bool allowed;
    };
    // Manual entry is closed only while online history is both available and consistent and there
    // are at most 10 manual prices; the eleventh opens it. An unknown consistency counts as not
    // consistent.
    const Case cases[] = {
        {"available, consistent, 10 prices", true, true, 10, false},
        {"available, consistent, 11 prices", true, true, 11, true},
        {"not available", false, true, 0, true},
        {"not consistent", true, std::nullopt, 0, true},
    };
    for (const auto& c : cases) {
        ManualPrices prices;
        // One day apart, so that no two entries share a key and the map really holds the number of
        // prices the case asks for.
        for (int i = 0; i < c.manualPrices; ++i)
            prices[Date(1700000000 + i * kDay)] = 1;
        h->setManualHistoricalPricesPerShare(prices);
        h->setIsHistoricalPricesPerShareAvailableOnline(c.available);
        h->setIsHistoricalPricesPerShareConsistent(c.consistent);
        EXPECT_EQ(h->allowPricePerShareManualUpdate(), c.allowed) << c.name;
    }
    // The last case left the flag at true, so this shows that an empty value clears it. The check
    // is for emptiness, not for a stored false.
    h->setIsHistoricalPricesPerShareAvailableOnline(std::nullopt);
    EXPECT_FALSE(h->isHistoricalPricesPerShareAvailableOnline());
}

// A refresh sets two history flags on every holding: they reach the
// defaults file in one write a quarter second later, reads answer them at
// once, and the file then holds exactly what the reads said.
TEST_F(PricesTest, HistoryFlagsOfManyHoldingsReachTheFileInOneWrite)
{
    std::vector<std::shared_ptr<InvestmentHolding>> holdings;
    for (int i = 0; i < 20; ++i)
        holdings.push_back(holding(QStringLiteral("H%1").arg(i), 1, 1));
    // The new holdings' own rechecks answer first.
    QThreadPool::globalInstance()->waitForDone();
    testsupport::spinFor(std::chrono::milliseconds(50));
    QThreadPool::globalInstance()->waitForDone();
    testsupport::spinFor(std::chrono::milliseconds(50));
    // Writes out flags still waiting from the rechecks; their delayed write would otherwise fall
    // after the baseline and be counted.
    InvestmentHolding::writePendingHistoryFlags();
    auto defaults = UserDefaults::standardUserDefaults();
    const quint64 before = defaults->changeCount();
    for (size_t i = 0; i < holdings.size(); ++i) {
        // Holdings 0, 3, 6 and so on get false here, the others true.
        holdings[i]->setIsHistoricalPricesPerShareAvailableOnline(i % 3 != 0);
        // Odd holdings get an empty value, to see that it too is kept and stored properly.
        holdings[i]->setIsHistoricalPricesPerShareConsistent(i % 2 == 0 ? std::optional<bool>(true) : std::nullopt);
    }
    holdings[0]->setIsHistoricalPricesPerShareAvailableOnline(true);  // changed again before the write
    // Nothing has been written yet, so the reads that follow must be answered from the pending
    // values.
    EXPECT_EQ(defaults->changeCount(), before);
    EXPECT_EQ(holdings[0]->isHistoricalPricesPerShareAvailableOnline(), std::optional<bool>(true));
    EXPECT_EQ(holdings[1]->isHistoricalPricesPerShareConsistent(), std::nullopt);

    testsupport::spinUntil([&] { return defaults->changeCount() > before; });
    // The first change ends the wait above; this extra time gives a second write the chance to
    // appear and fail the count.
    testsupport::spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(defaults->changeCount(), before + 1);
    // Reads the file itself, because the defaults object could answer from memory and hide a
    // missing write.
    QFile file(defaults->filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject stored = QJsonDocument::fromJson(file.readAll()).object();
    for (size_t i = 0; i < holdings.size(); ++i) {
        SCOPED_TRACE(i);
        const QString gid = holdings[i]->GID();
        const auto available = holdings[i]->isHistoricalPricesPerShareAvailableOnline();
        ASSERT_TRUE(available);
        EXPECT_EQ(stored.value(QStringLiteral("isHistoricalPricesPerShareAvailableOnline-") + gid).toBool(), *available);
        // Holding 0 was set to false and then to true before the write, and the later value must
        // be the stored one.
        EXPECT_EQ(*available, i == 0 || i % 3 != 0);
        const auto consistent = holdings[i]->isHistoricalPricesPerShareConsistent();
        // An empty flag is stored as no key at all, which keeps unknown apart from false.
        EXPECT_EQ(stored.contains(QStringLiteral("isHistoricalPricesPerShareConsistent-") + gid), consistent.has_value());
        EXPECT_EQ(consistent.has_value(), i % 2 == 0);
    }
}

TEST_F(PricesTest, HistoryConsistency)
{
    const Date now = Date::now();
    // Builds a history with the oldest entry first and the last one at now. With 252 entries one
    // day apart, the first is 251 days old. The swap exchanges entries 10 and 11, so it needs at
    // least 12 entries.
    auto days = [&](int count, int every, bool swapOne) {
        std::vector<StockInfoPtr> h;
        for (int i = count - 1; i >= 0; --i)
            h.push_back(quote(1, now.dateByAddingTimeInterval(-double(i * every) * kDay)));
        if (swapOne)
            std::swap(h[10], h[11]);
        return h;
    };
    struct Case {
        const char* name;
        std::vector<StockInfoPtr> history;
        std::optional<bool> expected;
    };
    // A single old entry in front stretches the span to nearly a year while the count stays far
    // below that of a full one.
    auto sparse = days(100, 1, false);
    sparse.insert(sparse.begin(), quote(1, now.dateByAddingTimeInterval(-364 * kDay)));
    // The three answers differ in meaning: empty for too few entries to tell, true for a full
    // history in order, false for one that has the count but not the order.
    const Case cases[] = {
        {"100 entries over a year", sparse, std::nullopt},
        {"252 trading days", days(252, 1, false), true},
        {"by count but one date out of order", days(252, 1, true), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InvestmentPrices::isStocksHistoryConsistent(&c.history, now), c.expected) << c.name;
    // The history is passed by pointer so that having none is possible; it gives the same empty
    // answer as one that is too short.
    EXPECT_EQ(InvestmentPrices::isStocksHistoryConsistent(nullptr, now), std::nullopt);
}

TEST_F(PricesTest, TheRecheckRunsOncePerHoldingAndSymbolPerHourAndTrustsFreshCaches)
{
    auto h = holding(QStringLiteral("RC"), 1, 1);  // the symbol's recheck ran now
    const Date now = Date::now();
    EXPECT_FALSE(HoldingsRegistry::takeRecheckTurn(*h, QStringLiteral("RC"), now));
    // One second past the hour the turn is free again, and taking it starts a new hour from that
    // time.
    EXPECT_TRUE(HoldingsRegistry::takeRecheckTurn(*h, QStringLiteral("RC"), now.dateByAddingTimeInterval(3601)));
    // A turn belongs to holding and symbol together, so a changed symbol need not wait for the old
    // one's hour.
    EXPECT_TRUE(HoldingsRegistry::takeRecheckTurn(*h, QStringLiteral("OTHER"), now));
    // The log is the holding's, not its object's: the same holding loaded
    // anew shares the turn, another holding does not.
    auto reloaded = holding(QStringLiteral("TWIN"), 1, 1);
    // Taking over the GID makes this object stand for the first holding. It was created as TWIN so
    // that its own recheck did not touch the RC turn.
    reloaded->setGID(h->GID());
    // One second after the turn taken at 3601, so it is refused although more than an hour has
    // passed since the first recheck.
    EXPECT_FALSE(HoldingsRegistry::takeRecheckTurn(*reloaded, QStringLiteral("RC"), now.dateByAddingTimeInterval(3602)));
    auto another = holding(QStringLiteral("ELSE"), 1, 1);
    EXPECT_TRUE(HoldingsRegistry::takeRecheckTurn(*another, QStringLiteral("RC"), now.dateByAddingTimeInterval(3602)));

    struct Case {
        const char* name;
        double quoteAge;
        bool requests;
    };
    // One minute on either side of the hour leaves room for the time the test itself takes.
    const Case cases[] = {{"quote 59 minutes old", 59 * 60, false}, {"quote 61 minutes old", 61 * 60, true}};
    int n = 0;
    for (const auto& c : cases) {
        const QString symbol = QStringLiteral("FRESH%1").arg(n++);
        cacheQuote(symbol, 10, now.dateByAddingTimeInterval(-c.quoteAge));
        // A history whose last entry is 2 days old counts as fresh too.
        quotes->saveStocksHistoryToFileForSymbol(symbol, {KeyedArchive::dateValue(now.dateByAddingTimeInterval(-2 * kDay)), 10.0});
        // Rechecks started before this case finish before its service appears.
        QThreadPool::globalInstance()->waitForDone();
        testsupport::spinFor(std::chrono::milliseconds(20));
        QuoteServiceFake fake;
        // Creating the holding is what starts the recheck, so the fake has to exist before this
        // line.
        auto hh = holding(symbol, 1, 1);
        // An expected request can be waited for, but its absence cannot, so the other case watches
        // for a fixed time.
        if (c.requests)
            testsupport::spinUntil([&] { return fake.count(QStringLiteral("csv")) > 0; });
        else
            testsupport::spinFor(std::chrono::milliseconds(50));
        EXPECT_EQ(fake.count(QStringLiteral("csv")) > 0, c.requests) << c.name;
        if (!c.requests) {
            // The total also covers requests other than for quotes: with both caches fresh, none
            // is sent, and the two flags below still read true.
            EXPECT_EQ(fake.total(), 0) << c.name;
            EXPECT_TRUE(hh->isPricePerShareAvailableOnline()) << c.name;
            EXPECT_EQ(hh->isHistoricalPricesPerShareAvailableOnline(), true) << c.name;
        }
        testsupport::spinUntil([&] { return fake.total() == 0 || fake.count(QStringLiteral("csv")) > 0; });
    }
}

TEST_F(PricesTest, TheHourlyRefreshChangesOnlyHoldingsWhosePriceMovedWithOneSave)
{
    auto still = holding(QStringLiteral("STILL"), 10, 10);
    auto moved = holding(QStringLiteral("MOVED"), 5, 20);
    auto absent = holding(QStringLiteral("ABSENT"), 1, 3);
    // Saves the new holdings first, so that the commit counted later belongs to the refresh.
    facade->saveData();
    // The rechecks of the new holdings finish before the service appears.
    QThreadPool::globalInstance()->waitForDone();
    testsupport::spinFor(std::chrono::milliseconds(20));
    events.clear();

    QuoteServiceFake fake;
    // A difference of a millionth does not count as a move: STILL must stay at exactly 10 and send
    // no event. ABSENT gets no line in the answer and keeps its 3.
    fake.csvLines.insert(QStringLiteral("STILL"), "STILL,S,0,0,10.000001,USD");
    fake.csvLines.insert(QStringLiteral("MOVED"), "MOVED,M,0,0,25,USD");
    countCommits();
    // Moving the facade clock forward starts the first refresh, without waiting in real time.
    clock->advance(2.0);
    ASSERT_TRUE(testsupport::spinUntil([&] { return !eventNamesFor(account).empty(); }));
    // The account's event ends the wait; the extra time lets a late event or a second save show up
    // before counting stops.
    testsupport::spinFor(std::chrono::milliseconds(20));
    stopCountingCommits();

    EXPECT_DOUBLE_EQ(moved->pricePerShare(), 25);
    EXPECT_DOUBLE_EQ(still->pricePerShare(), 10);
    EXPECT_DOUBLE_EQ(absent->pricePerShare(), 3);
    EXPECT_EQ(eventNamesFor(moved), (std::vector<QString>{"Investment holding changed"}));
    EXPECT_TRUE(eventNamesFor(still).empty());
    EXPECT_EQ(eventNamesFor(account), (std::vector<QString>{"Account info changed"}));
    ASSERT_TRUE(account->lastUpdated());
    EXPECT_NEAR(account->lastUpdated()->timeIntervalSinceNow(), 0, 60);
    EXPECT_EQ(commits, 1);
    // One request covers the three symbols of the account.
    EXPECT_EQ(fake.count(QStringLiteral("csv")), 1);
    EXPECT_FALSE(context().hasChanges());

    // An hour later the same again: one request for all the account's symbols.
    events.clear();
    fake.csvLines.insert(QStringLiteral("MOVED"), "MOVED,M,0,0,26,USD");
    clock->advance(3600.0);
    ASSERT_TRUE(testsupport::spinUntil([&] { return !eventNamesFor(moved).empty(); }));
    EXPECT_DOUBLE_EQ(moved->pricePerShare(), 26);
}

// Screens hear every holding that takes a new price at once. A refresh of a
// portfolio whose screens are slow to hear lets the loop turn between
// holdings, and still gives the same prices, the same events in the same
// order, one save, and its completion only after that save.
TEST_F(PricesTest, ARefreshOfManyHoldingsLetsTheLoopTurnAndSavesOnceAtItsEnd)
{
    constexpr int kHoldings = 30;
    std::vector<std::shared_ptr<InvestmentHolding>> holdings;
    for (int i = 0; i < kHoldings; ++i)
        holdings.push_back(holding(QStringLiteral("T%1").arg(i, 2, 10, QLatin1Char('0')), 1, 10));
    // Far enough down the list that the refresh should not have reached it when the loop first
    // turns.
    auto gone = holdings[20];
    facade->saveData();
    QThreadPool::globalInstance()->waitForDone();
    testsupport::spinFor(std::chrono::milliseconds(20));

    QuoteServiceFake fake;
    // The new prices run from 11 to 40, none equal to the starting 10, so each holding that is
    // reached has a change to announce.
    for (int i = 0; i < kHoldings; ++i)
        fake.csvLines.insert(holdings[size_t(i)]->symbol(), QStringLiteral("%1,Co,0,0,%2,USD").arg(holdings[size_t(i)]->symbol()).arg(11 + i).toUtf8());
    int heard = 0;
    // Stays at -1 if the posted task does not run, which the check for more than 0 then catches.
    int heardWhenTheLoopTurned = -1;
    // Only the address is used, as the key under which the observer is added and removed.
    const int slow = 0;
    TalloraManager::addObserver(&slow, tallora_events::InvestmentHoldingChanged, [&](const Notification&) {
        if (heard++ == 0) {
            // Posted at the first event, so it runs as soon as the refresh gives the loop a turn.
            // If the refresh held the loop to its end, it would run after the last event.
            platform::performOnMainThread([&] {
                heardWhenTheLoopTurned = heard;
                // Deleted while the answer is still being applied: passed over.
                context().deleteObject(gone);
            });
        }
        // Makes hearing an event slow, which is the condition for the refresh to pause between
        // holdings.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    events.clear();
    countCommits();
    bool complete = false, savedBeforeComplete = false;
    account->refreshHoldingsSharesPricesComplete([&] {
        complete = true;
        // Taken inside the callback, because a save made just after it would look the same from
        // outside.
        savedBeforeComplete = commits == 1 && !context().hasChanges();
    });
    ASSERT_TRUE(testsupport::spinUntil([&] { return complete; }));
    // The observer refers to local variables of this test, so it must be gone before they are.
    TalloraManager::removeObserver(&slow);
    stopCountingCommits();

    EXPECT_GT(heardWhenTheLoopTurned, 0);
    // With the deleted holding passed over, 29 events are sent in all; a count below 29 proves
    // that the loop turned before the last of them.
    EXPECT_LT(heardWhenTheLoopTurned, kHoldings - 1);
    EXPECT_TRUE(savedBeforeComplete);
    EXPECT_EQ(commits, 1);
    QStringList changed;
    for (const auto& [name, object] : events)
        if (name == tallora_events::InvestmentHoldingChanged)
            changed << std::dynamic_pointer_cast<InvestmentHolding>(object)->symbol();
    QStringList expected;
    // The expected order is the account's own order of holdings, so a pause must not reorder or
    // repeat events.
    for (const auto& h : account->investmentHoldings())
        if (h != gone)
            expected << h->symbol();
    EXPECT_EQ(changed, expected);
    EXPECT_EQ(eventNames().front(), tallora_events::AccountInfoChanged);
    for (int i = 0; i < kHoldings; ++i) {
        if (holdings[size_t(i)] != gone) {
            EXPECT_DOUBLE_EQ(holdings[size_t(i)]->pricePerShare(), 11 + i) << i;
        }
    }
    // The answer held a price of 31 for this holding, but it was deleted before its turn and keeps
    // its 10.
    EXPECT_DOUBLE_EQ(gone->pricePerShare(), 10);
}

} // namespace
