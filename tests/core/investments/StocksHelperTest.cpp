// The quote service against a local server: the request chain with its
// per-symbol fallback and exact request counts, rates, the cache (fresh hits
// answer at once without a request, survive a restart, a corrupt file reads
// as empty), time-outs, and the price-history files.
#include "QuoteServiceFake.h"

#include "core/investments/StocksHelper.h"
#include "platform/foundation/MainThread.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

using namespace investments_test;

namespace {

// Drives a StocksHelper against the local fake service and checks both what it delivers and how
// many requests it made to get there. The fixture gives each test a fresh folder and a helper on
// it; request() and history() turn the asynchronous calls into blocking ones by spinning until the
// completion has run. Tests that need the service create a QuoteServiceFake, whose constructor
// points the configuration at itself and whose destructor clears it again, so settings of a test's
// own must come after that construction. Persistence is checked by creating a second helper on the
// same folder, which can know only what is on disk.
class StocksHelperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = testsupport::freshFolder("stocks-helper");
        helper = StocksHelper::create(dir);
        helper->setRequestTimeout(2);
    }
    // Blocks until the quotes arrive. The default age of 0 bypasses the cache, so each plain
    // request() goes to the service even when the same symbol was stored a moment before.
    StockQuotes request(const QStringList& symbols, const QString& currency, double age = 0)
    {
        // The optional tells "no completion yet" from "completed with no quotes"; waiting for a
        // non-empty result instead would never end in the tests that expect nothing.
        std::optional<StockQuotes> got;
        helper->getStocksInfoWithSymbolsArray(symbols, currency, age, [&](const StockQuotes& q) { got = q; });
        EXPECT_TRUE(testsupport::spinUntil([&] { return got.has_value(); })) << "no completion";
        // A missing completion has already been reported as a failure, so an empty result is
        // returned and the test runs on to its own checks.
        return got.value_or(StockQuotes());
    }
    // The history counterpart of request(). It has no age to pass: whether a download happens
    // depends on the stored file, which the tests steer through its modification time.
    StockHistory history(const QString& symbol, const QString& currency)
    {
        std::optional<StockHistory> got;
        helper->getStocksInfoHistoryWithSymbol(symbol, currency, [&](const StockHistory& h) { got = h; });
        EXPECT_TRUE(testsupport::spinUntil([&] { return got.has_value(); })) << "no completion";
        return got.value_or(StockHistory());
    }
    QString dir;
    std::shared_ptr<StocksHelper> helper;
};

// Walks the order quote CSV, quote page, history. AAA is complete in the CSV, BBB has a line
// without prices and CCC has no line at all, so in each case two symbols go on to the page step
// and differ only in how far they get.
TEST_F(StocksHelperTest, TheChainFallsBackPerSymbolWithTheRequestsItImplies)
{
    struct Case {
        const char* name;
        PageMode pageOfB;
        // Expected counts per kind. In "a failed page" the 404 for BBB ends the page step before
        // CCC is asked, hence 1 page, and both symbols then need a history page and a download,
        // hence 2 and 2. With reversed markers the page arrives but holds nothing usable, so CCC
        // is still asked and pages is 2.
        int pages, historyPages, downloads;
    };
    const Case cases[] = {
        // B from its page; C's page has no data object, so C comes from its history.
        {"pages answer", PageMode::Present, 2, 1, 1},
        // B's page fails: the whole page step gives up, B and C both from history.
        {"a failed page", PageMode::Fails, 1, 2, 2},
        {"markers reversed", PageMode::Reversed, 2, 2, 2},
    };
    for (const auto& c : cases) {
        // A new folder per case keeps quotes stored by the previous case out of this one. This
        // helper replaces the fixture's and so runs with the default time-out, not the 2 from
        // SetUp.
        helper = StocksHelper::create(testsupport::freshFolder("chain"));
        QuoteServiceFake service;
        // The columns are symbol, company, three prices and currency. The last price is the one
        // expected below: 10.45, not 10.5 or 10.4.
        service.csvLines.insert(QStringLiteral("AAA"), "\"AAA\",\"Alpha Inc\",10.5,10.4,10.45,\"USD\"");
        service.csvLines.insert(QStringLiteral("BBB"), "\"BBB\",\"Beta\",N/A,N/A,N/A,\"USD\"");
        service.pages.insert(QStringLiteral("BBB"), {c.pageOfB, FakeQuote{20, QStringLiteral("USD"), 1700000000, QStringLiteral("Beta")}});
        service.pages.insert(QStringLiteral("CCC"), {PageMode::Missing, FakeQuote{}});
        service.histories.insert(QStringLiteral("BBB"), "2024-01-02,1,1,1,21.5,21.5,100\n");
        // Two rows, so that the quote taken from a history is seen to be the latest day's close,
        // 31, and not the first one's 30.
        service.histories.insert(QStringLiteral("CCC"), "2024-01-02,1,1,1,30,30,100\n2024-01-03,1,1,1,31,31,100\n");

        // The empty currency asks for quotes as they are, which is why the rate count below must
        // stay 0.
        const StockQuotes q = request({QStringLiteral("AAA"), QStringLiteral("BBB"), QStringLiteral("CCC")}, QString());
        // Stops here if a symbol is missing, because the lines below dereference the value of each
        // one.
        ASSERT_EQ(q.size(), 3) << c.name;
        EXPECT_DOUBLE_EQ(q.value(QStringLiteral("AAA"))->pricePerShare(), 10.45) << c.name;
        EXPECT_EQ(q.value(QStringLiteral("AAA"))->company(), QStringLiteral("Alpha Inc")) << c.name;
        EXPECT_DOUBLE_EQ(q.value(QStringLiteral("BBB"))->pricePerShare(), c.pageOfB == PageMode::Present ? 20 : 21.5) << c.name;
        EXPECT_DOUBLE_EQ(q.value(QStringLiteral("CCC"))->pricePerShare(), 31) << c.name;
        EXPECT_EQ(service.count(QStringLiteral("csv")), 1) << c.name;
        // The counts matter as much as the prices: a chain that asked every source for every
        // symbol would deliver the same quotes and fail only here.
        EXPECT_EQ(service.count(QStringLiteral("page")), c.pages) << c.name;
        EXPECT_EQ(service.count(QStringLiteral("historyPage")), c.historyPages) << c.name;
        EXPECT_EQ(service.count(QStringLiteral("download")), c.downloads) << c.name;
        EXPECT_EQ(service.count(QStringLiteral("rate")), 0) << c.name;
        // Only the page and history requests carry the user agent.
        for (const auto& r : service.requests())
            EXPECT_EQ(r.header("User-Agent").startsWith("iTallora/"), !r.target.startsWith(QStringLiteral("/d/quotes.csv"))) << c.name;
    }
}

// Covers conversion into EUR for a foreign quote, a quote already in EUR and one whose rate cannot
// be read. A quote that cannot be converted is left out altogether; it is not delivered in its own
// currency.
TEST_F(StocksHelperTest, QuotesAreConvertedAndAQuoteWithoutAUsableRateIsMissing)
{
    QuoteServiceFake service;
    service.csvLines.insert(QStringLiteral("USQ"), "USQ,US Co,0,0,150,USD");
    service.csvLines.insert(QStringLiteral("EUQ"), "EUQ,EU Co,0,0,50,EUR");
    // GBp is pence, so 2345 becomes 23.45 GBP before any rate is applied, and the pair asked for
    // is GBP/EUR.
    service.csvLines.insert(QStringLiteral("GBQ"), "GBQ,UK Co,200,100,2345,GBp");
    service.rates.insert(QStringLiteral("USD/EUR"), 0.9);
    // The quote already in EUR needs its pair in the fake too: three rate requests are expected
    // for three quotes, and a pair absent from the map is answered with "not json".
    service.rates.insert(QStringLiteral("EUR/EUR"), 1.0);  // GBP/EUR answers no JSON

    const StockQuotes q = request({QStringLiteral("USQ"), QStringLiteral("EUQ"), QStringLiteral("GBQ")}, QStringLiteral("EUR"));
    ASSERT_TRUE(q.contains(QStringLiteral("USQ")));
    // 150 USD at 0.9 is 135 EUR.
    EXPECT_NEAR(q.value(QStringLiteral("USQ"))->pricePerShare(), 135, 1e-9);
    EXPECT_EQ(q.value(QStringLiteral("USQ"))->currency(), QStringLiteral("EUR"));
    EXPECT_DOUBLE_EQ(q.value(QStringLiteral("EUQ"))->pricePerShare(), 50);
    EXPECT_FALSE(q.contains(QStringLiteral("GBQ")));
    EXPECT_EQ(service.count(QStringLiteral("rate")), 3);
    EXPECT_TRUE(helper->getStockInfoFromCache(QStringLiteral("USQ"), QStringLiteral("EUR")));
    EXPECT_FALSE(helper->getStockInfoFromCache(QStringLiteral("GBQ"), QStringLiteral("EUR")));
    // The unconverted GBP quote must not be in the cache either, or a later lookup in GBP would
    // find a quote that this request had treated as missing.
    EXPECT_FALSE(helper->getStockInfoFromCache(QStringLiteral("GBQ"), QStringLiteral("GBP")));

    // A wrong application id is refused by the service: no rate, no foreign quote.
    platform::setConfigurationValue(StocksHelper::kRateServiceAppIDKey, QStringLiteral("wrong"));
    // USQ in EUR is still in the cache from the first request, but age 0 asks for a new quote, and
    // the stored one does not stand in when the rate is refused.
    const StockQuotes refused = request({QStringLiteral("USQ")}, QStringLiteral("EUR"));
    EXPECT_TRUE(refused.isEmpty());
}

// Follows one quote through memory, a new request, the disk and a damaged file. The order matters:
// the garbage is written last, since it replaces the file that the restarted helper reads.
TEST_F(StocksHelperTest, FreshCacheHitsAnswerAtOnceWithoutARequestAndSurviveARestart)
{
    QuoteServiceFake service;
    service.csvLines.insert(QStringLiteral("HIT"), "HIT,Hit Co,0,0,42,USD");
    request({QStringLiteral("HIT")}, QStringLiteral("USD"));
    // Taken after the first request, so an unchanged total means the next lookup sent nothing of
    // any kind.
    const int before = service.total();

    bool answered = false;
    bool onCallersThread = false;
    // No age is given here, so the default maximum age applies, and a quote stored a moment ago is
    // well within it.
    helper->getStockInfoWithSymbol(QStringLiteral("HIT"), QStringLiteral("USD"), [&](const StockInfoPtr& q) {
        answered = q && q->pricePerShare() == 42;
        onCallersThread = platform::isMainThread();
    });
    // Checked without spinUntil on purpose: the flag can be true only if the completion ran inside
    // the call itself.
    EXPECT_TRUE(answered);  // before any event loop turn
    EXPECT_TRUE(onCallersThread);
    EXPECT_EQ(service.total(), before);

    // An empty request answers at once too; an empty symbol with nothing.
    bool empty = false;
    helper->getStocksInfoWithSymbolsArray({}, QString(), [&](const StockQuotes& q) { empty = q.isEmpty(); });
    EXPECT_TRUE(empty);
    bool none = false;
    helper->getStockInfoWithSymbol(QString(), QString(), [&](const StockInfoPtr& q) { none = !q; });
    EXPECT_TRUE(none);

    // Maximum age 0 always fetches.
    request({QStringLiteral("HIT")}, QStringLiteral("USD"), 0);
    EXPECT_GT(service.total(), before);

    auto restarted = StocksHelper::create(dir);
    auto cached = restarted->getStockInfoFromCache(QStringLiteral("HIT"), QStringLiteral("USD"));
    ASSERT_TRUE(cached);
    EXPECT_DOUBLE_EQ(cached->pricePerShare(), 42);
    EXPECT_EQ(cached->company(), QStringLiteral("Hit Co"));
    // The currency is part of the lookup: the quote stored for USD is not found when asked for
    // with an empty currency.
    EXPECT_FALSE(restarted->getStockInfoFromCache(QStringLiteral("HIT"), QString()));

    QFile f(helper->stocksInfoCacheFilePath());
    // Opening with WriteOnly truncates, so nothing of the valid cache is left behind the garbage.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("TLKA garbage that is not an archive");
    f.close();
    auto broken = StocksHelper::create(dir);
    EXPECT_FALSE(broken->getStockInfoFromCache(QStringLiteral("HIT"), QStringLiteral("USD")));
}

// A request that never gets an answer must still end in a completion, with no quotes, or a caller
// would wait for ever.
TEST_F(StocksHelperTest, AHungServerTimesOutAndTheCompletionStillArrives)
{
    QuoteServiceFake service;
    service.hang = true;
    // Lowered from the fixture's 2, since the test has to sit through the time-out.
    helper->setRequestTimeout(0.5);
    const StockQuotes q = request({QStringLiteral("SLOW")}, QStringLiteral("USD"));
    EXPECT_TRUE(q.isEmpty());
    // Uses total() because the fake returns on hang before it counts by kind, so count("csv")
    // would be 0 even though the request reached the server.
    EXPECT_GE(service.total(), 1);
}

// The service knows X, so an empty result means that the helper did not ask it, not that it had no
// answer.
TEST_F(StocksHelperTest, NoHostMakesNoRequestAndPlainHttpIsForLoopbackOnly)
{
    QuoteServiceFake service;
    service.csvLines.insert(QStringLiteral("X"), "X,X,0,0,1,USD");
    // Set after the fake is constructed, because its constructor writes its own address under the
    // same keys.
    platform::setConfigurationValue(StocksHelper::kQuoteServiceURLKey, QString());
    platform::setConfigurationValue(StocksHelper::kHistoryServiceURLKey, QString());
    EXPECT_TRUE(request({QStringLiteral("X")}, QString()).isEmpty());
    // The .invalid domain is reserved and never resolves, so no real host can answer whatever the
    // helper does.
    platform::setConfigurationValue(StocksHelper::kQuoteServiceURLKey, QStringLiteral("http://quotes.invalid/"));
    EXPECT_TRUE(request({QStringLiteral("X")}, QString()).isEmpty());
    EXPECT_EQ(service.total(), 0);
}

// Calls the static parsers directly on text, with no service running. Minor units are divided by
// 100 and renamed to their main currency: GBp and GBX to GBP, ZAc to ZAR.
TEST_F(StocksHelperTest, SourceFormatsAndTheMinorUnitRules)
{
    struct Case {
        const char* name;
        StockInfoPtr quote;
        double price;
        QString currency;
    };
    FakeQuote zac{1234, QStringLiteral("ZAc"), 0, QStringLiteral("Jo")};
    FakeQuote gbx{250, QStringLiteral("GBX"), 1600000000, QStringLiteral("Ldn")};
    // The checks after the loop address entries by index: 0 for the company name, 1 for the market
    // time of 0 and 2 for the real one. Reordering the table or inserting into it means changing
    // those too.
    const Case cases[] = {
        {"CSV in pence", StocksHelper::parseStockInfoFromCSVLine(QStringLiteral("\"VOD.L\",\"Vodafone, \"\"plc\"\"\",1,2,2345,GBp")), 23.45,
         QStringLiteral("GBP")},
        {"page in cents", StocksHelper::parseStockInfoFromHtmlPage(QString::fromUtf8(QuoteServiceFake::pageBody("NPN", zac, PageMode::Present)), true),
         12.34, QStringLiteral("ZAR")},
        {"page in pence", StocksHelper::parseStockInfoFromHtmlPage(QString::fromUtf8(QuoteServiceFake::pageBody("L", gbx, PageMode::Present)), true),
         2.5, QStringLiteral("GBP")},
        {"page without conversion", StocksHelper::parseStockInfoFromHtmlPage(QString::fromUtf8(QuoteServiceFake::pageBody("L", gbx, PageMode::Present)), false),
         250, QStringLiteral("GBX")},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.quote) << c.name;
        // 2345 GBp gives 23.45 GBP and 1234 ZAc gives 12.34 ZAR, while the last case, with the
        // conversion switched off, keeps 250 GBX as it was on the page.
        EXPECT_NEAR(c.quote->pricePerShare(), c.price, 1e-9) << c.name;
        EXPECT_EQ(c.quote->currency(), c.currency) << c.name;
    }
    // A comma inside quotes does not split the field, and a doubled quote inside it stands for a
    // single one.
    EXPECT_EQ(cases[0].quote->company(), QStringLiteral("Vodafone, \"plc\""));
    // A market time of 0 dates the quote now; a real one is kept.
    EXPECT_NEAR(cases[1].quote->date()->timeIntervalSinceNow(), 0, 60);
    EXPECT_EQ(*cases[2].quote->date(), Date(1600000000));

    EXPECT_FALSE(StocksHelper::parseStockInfoFromCSVLine(QStringLiteral("n/A,x,1,2,3,USD")));
    // Five fields only: the line lacks its currency and is refused instead of being given a
    // default.
    EXPECT_FALSE(StocksHelper::parseStockInfoFromCSVLine(QStringLiteral("SYM,x,1,2,3")));
    // Both markers are in the text, but the closing one comes first; a parser that cut between the
    // two positions without comparing them would get a negative length.
    EXPECT_FALSE(StocksHelper::parseStockInfoFromHtmlPage(QString::fromUtf8(QuoteServiceFake::pageBody("R", gbx, PageMode::Reversed)), true));
    // Here the markers are in the right order and the text between them is not valid JSON, which
    // must also give no quote.
    EXPECT_FALSE(StocksHelper::parseStockInfoFromHtmlPage(QStringLiteral("{\"context\":{\"dispatcher\" garbage }}}};"), true));
    EXPECT_EQ(StocksHelper::parseCrumbFromHtmlPage(QString::fromUtf8(QuoteServiceFake::pageBody("C", gbx, PageMode::Present, kCrumb))), kCrumb);

    // Only the first and the last row survive. The blank line, the unreadable date, the row with
    // three fields and the row with a close of 0 are skipped one by one, without ending the parse.
    // The fifth column is the price: 150 GBX becomes 1.5 GBP.
    const StockHistory rows = StocksHelper::parseHistoryDownload(
        QStringLiteral("Date,Open,High,Low,Close\n2024-01-02,1,1,1,150\n\nbad-date,1,1,1,5\n2024-01-03,1,1\n2024-01-04,1,1,1,0\n2024-01-05,1,1,1,120\n"),
        QStringLiteral("vod.l"), QStringLiteral("GBX"));
    ASSERT_EQ(rows.size(), 2u);
    // The symbol is kept as the caller wrote it; upper-casing is a matter of the file name only.
    EXPECT_EQ(rows[0]->symbol(), QStringLiteral("vod.l"));
    EXPECT_DOUBLE_EQ(rows[0]->pricePerShare(), 1.5);
    EXPECT_EQ(rows[0]->currency(), QStringLiteral("GBP"));
    EXPECT_EQ(*rows[1]->date(), Date(1704412800));  // 2024-01-05 00:00 UTC
}

// One file is taken through its whole life: first download, reuse, growth, failed refresh,
// exchange with Python, corruption and deletion. Each stage starts from the file the one before
// left behind, so they cannot be reordered freely.
TEST_F(StocksHelperTest, HistoriesGrowByDayRoundTripThroughPlistlibAndNeverNameAnOutsidePath)
{
    QuoteServiceFake service;
    service.csvLines.insert(QStringLiteral("HST"), "HST,History Co,0,0,12,USD");
    service.histories.insert(QStringLiteral("HST"), "2024-01-02,1,1,1,10,10,1\n2024-01-03,1,1,1,11,11,1\n");

    StockHistory first = history(QStringLiteral("HST"), QStringLiteral("USD"));
    ASSERT_EQ(first.size(), 2u);
    // With nothing stored, the download starts at 0, which asks for the whole history.
    EXPECT_EQ(service.lastPeriod1, 0);
    EXPECT_DOUBLE_EQ(first[1]->pricePerShare(), 11);
    EXPECT_EQ(first[1]->currency(), QStringLiteral("USD"));
    // Asked for in lower case and answered with HST.dat, so both spellings of a symbol share one
    // file.
    const QString path = *helper->stockHistoryFilePath(QStringLiteral("hst"));
    EXPECT_TRUE(path.endsWith(QStringLiteral("/stocks/HST.dat")));

    // A young file is delivered without a download.
    const int downloads = service.count(QStringLiteral("download"));
    history(QStringLiteral("HST"), QStringLiteral("USD"));
    EXPECT_EQ(service.count(QStringLiteral("download")), downloads);

    // Two days later: downloaded from the last stored day, that day not stored twice.
    auto age = [&](double seconds) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(qint64(-seconds)), QFileDevice::FileModificationTime);
    };
    age(2 * 86400);
    service.histories.insert(QStringLiteral("HST"), "2024-01-03,1,1,1,11,11,1\n2024-01-04,1,1,1,12,12,1\n");
    const StockHistory grown = history(QStringLiteral("HST"), QStringLiteral("USD"));
    // Two stored days and two downloaded ones share 2024-01-03, so three remain.
    ASSERT_EQ(grown.size(), 3u);
    EXPECT_EQ(service.lastPeriod1, 1704240000);  // 2024-01-03 00:00 UTC
    EXPECT_DOUBLE_EQ(grown[2]->pricePerShare(), 12);

    // A failed download leaves the file and its refresh clock as they were.
    age(2 * 86400);
    // Read back from the file, not computed, so that any rounding by the file system is the same
    // on both sides of the comparison below.
    const QDateTime before = QFileInfo(path).lastModified();
    // Without its history the fake answers the download with 404. The three stored days are still
    // delivered, and the unchanged time means that the next call will try again.
    service.histories.remove(QStringLiteral("HST"));
    EXPECT_EQ(history(QStringLiteral("HST"), QStringLiteral("USD")).size(), 3u);
    EXPECT_EQ(QFileInfo(path).lastModified(), before);

    // The file reads back in Python's plist reader as dates and reals.
    QProcess python;
    // The property list is one flat array in which dates and prices alternate. Three days make 6
    // entries; a[0] is the first date and a[5] the third price. Printing 12.0 and not 12 shows
    // that prices are stored as reals. The script then writes the same array out again for the way
    // back.
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QStringLiteral("import plistlib,sys\n"
                                                                                  "a=plistlib.load(open(sys.argv[1],'rb'))\n"
                                                                                  "print(len(a), a[0].strftime('%Y-%m-%d'), a[5])\n"
                                                                                  "open(sys.argv[2],'wb').write(plistlib.dumps(a))"),
                                             path, dir + QStringLiteral("/python.plist")});
    // Also fails when python3 cannot be started, so the test needs it on the machine.
    ASSERT_TRUE(python.waitForFinished(20000));
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()).trimmed(), QStringLiteral("6 2024-01-02 12.0"));
    QFile written(dir + QStringLiteral("/python.plist"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const auto back = StocksHelper::historyFromPropertyList(written.readAll());
    ASSERT_TRUE(back);
    // What Python wrote must parse to the same history as the helper's own file, so the format
    // does not hang on one writer's layout.
    EXPECT_EQ(*back, helper->loadStocksHistoryFromFileForSymbol(QStringLiteral("HST")));

    // A corrupt file reads as empty.
    QFile corrupt(path);
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    corrupt.write("<plist><array><date>not a date</date>");
    corrupt.close();
    // The same helper had delivered three days before, so the empty result shows that the file is
    // read anew and not answered from memory.
    EXPECT_TRUE(helper->getStocksInfoHistoryFromCache(QStringLiteral("HST")).empty());

    struct Name {
        const char* symbol;
        const char* file;  // "" when refused
    };
    // Dots and carets occur in real symbols and stay in the file name; a slash, a backslash or an
    // empty symbol gets no path at all.
    const Name names[] = {{"brk.b", "BRK.B.dat"}, {"^gspc", "^GSPC.dat"}, {"../etc", ""}, {"a/b", ""}, {"a\\b", ""}, {"", ""}};
    for (const auto& n : names) {
        const auto p = helper->stockHistoryFilePath(QString::fromUtf8(n.symbol));
        if (*n.file) {
            ASSERT_TRUE(p) << n.symbol;
            EXPECT_EQ(QFileInfo(*p).fileName(), QString::fromUtf8(n.file)) << n.symbol;
            // Comparing the folder as well as the name makes sure that the path stays directly
            // inside the history folder.
            EXPECT_EQ(QFileInfo(*p).absolutePath(), helper->stockHistoryFolder()) << n.symbol;
        } else {
            EXPECT_FALSE(p) << n.symbol;
            // A refused symbol still gets its completion, with an empty history.
            EXPECT_TRUE(history(QString::fromUtf8(n.symbol), QStringLiteral("USD")).empty()) << n.symbol;
        }
    }

    helper->deleteStocksHistoricalCacheData();
    EXPECT_FALSE(QFile::exists(path));
}

// Only the CSV line says XXX; the history page reports the fake's default, USD. The missing
// XXX/USD rate is therefore what empties the result, and rows in an unconverted currency are not
// handed out as USD.
TEST_F(StocksHelperTest, AHistoryWithoutARateIntoTheAskedCurrencyDeliversNothing)
{
    QuoteServiceFake service;
    service.csvLines.insert(QStringLiteral("FX"), "FX,Fx Co,0,0,12,XXX");
    service.histories.insert(QStringLiteral("FX"), "2024-01-02,1,1,1,10,10,1\n");
    EXPECT_TRUE(history(QStringLiteral("FX"), QStringLiteral("USD")).empty());
    // The rows were still stored.
    EXPECT_EQ(helper->getStocksInfoHistoryFromCache(QStringLiteral("FX")).size(), 1u);
}

} // namespace

namespace {

// Refreshes that end together each write the cache file from their own copy
// outside the cache's lock: whichever copy is written last, the file holds
// every quote of the newest one.
TEST_F(StocksHelperTest, ConcurrentRefreshesLeaveTheNewestCacheOnDisk)
{
    QuoteServiceFake service;
    QStringList symbols;
    for (int i = 0; i < 12; ++i) {
        const QString s = QStringLiteral("S%1").arg(i);
        symbols << s;
        // Each symbol gets a price of its own, S3 for example 13, so a mixed-up entry is noticed
        // as well as a lost one.
        service.csvLines.insert(s, QStringLiteral("%1,Co %1,0,0,%2,USD").arg(s).arg(10 + i).toUtf8());
    }
    int answered = 0;
    // All requests start before the event loop runs again, and age 0 makes each of them fetch.
    for (const QString& s : symbols)
        helper->getStocksInfoWithSymbolsArray({s}, QStringLiteral("USD"), 0, [&](const StockQuotes&) { ++answered; });
    ASSERT_TRUE(testsupport::spinUntil([&] { return answered == int(symbols.size()); }));

    // Created as soon as the last completion has run, so the test also relies on the file being
    // written by then.
    auto restarted = StocksHelper::create(dir);
    for (int i = 0; i < 12; ++i) {
        auto cached = restarted->getStockInfoFromCache(symbols[i], QStringLiteral("USD"));
        ASSERT_TRUE(cached) << symbols[i].toStdString();
        EXPECT_DOUBLE_EQ(cached->pricePerShare(), 10 + i);
    }
}

} // namespace
