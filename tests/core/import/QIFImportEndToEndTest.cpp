// A QIF file from disk or the clipboard through loading, linking and the
// facade's import frame into the store.
#include "core/foundation/TalloraEvents.h"
#include "core/foundation/TalloraEvents.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/CategoryCodes.h"
#include "core/model/DataAccessor.h"
#include "core/model/Payee.h"
#include "core/model/TalloraDataModel.h"
#include "core/model/TransactionKinds.h"
#include "platform/foundation/MainThread.h"
#include "core/import/QIFImporter.h"
#include "ImportTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <sys/stat.h>

namespace {

using importtest::RecordingDelegate;

// Adds to the recorded calls what can be seen only while an import runs: whether the main thread
// could take the facade's lock, which thread reports the end, and what the store on disk holds at
// that moment. The tests read the fields once the completion callback has run.
class ThreadRecordingDelegate : public RecordingDelegate {
public:
    explicit ThreadRecordingDelegate(TalloraManager* facade) : m_facade(facade) {}
    void financeDataImporterProgress(quint64 current, quint64 total) override
    {
        // The base records first, so the early return below skips the lock probe but loses no
        // progress entry.
        RecordingDelegate::financeDataImporterProgress(current, total);
        // Progress is also reported while a file loads and from other threads. The probe means
        // something only on the main thread during a running import.
        if (!platform::isMainThread() || !m_facade->isImportingData())
            return;
        // The main thread serves the import's steps while the worker holds the lock.
        if (m_facade->syncProcessLock().try_lock()) {
            // A successful try_lock shows that no one held the lock. The flag is never reset, so a
            // single free moment is enough to fail the test, and the lock is given back at once so
            // that the import can go on.
            lockFreeOnMainThread = true;
            m_facade->syncProcessLock().unlock();
        }
    }
    void financeDataImporterDidFinishImportingWithResult(FinanceDataImporterBase& importer, bool result) override
    {
        RecordingDelegate::financeDataImporterDidFinishImportingWithResult(importer, result);
        threadName = QThread::currentThread()->objectName();
        // A second context opened on the store's file counts what has been saved, not what the
        // facade's own context still holds in memory.
        auto ctx = ManagedObjectContext::openReadOnly(DataAccessor::persistentStoreURL(), TalloraDataModel::current());
        // A store that cannot be opened gives -1, which the test can tell from an open store with
        // no withdrawals.
        onDiskBeforeEnd = ctx ? ctx->countForFetchRequest(FetchRequest(WithdrawTransaction::entityName())) : -1;
    }
    bool lockFreeOnMainThread = false;
    QString threadName;
    // Starts at -1, so the expected 0 also proves that the callback ran and could open the store.
    qint64 onDiskBeforeEnd = -1;

private:
    // Not owned: the facade has to outlive the delegate.
    TalloraManager* m_facade;
};

// The tests share one path: write a file, load it, create accounts, link everything, import
// through the facade, then read the accounts' histories back.
class QIFImportEndToEndTest : public importtest::FacadeFixture {
protected:
    std::shared_ptr<TLAccount> account(const QString& name)
    {
        return facade->createCashAccountForUser(facade->getUser(), name, QString(), 0.0, QStringLiteral("USD"), 0, -1, false, false, {},
                                                true, QString(), {}, std::nullopt, false);
    }
    // Every category and payee created, the accounts linked by the test.
    void linkAll(const FinanceDataImporterBasePtr& importer, const std::vector<ObjectPtr>& accounts)
    {
        // Matched by position with the importer's accounts: entry 0 takes the records of the
        // file's first account, and a null entry leaves that account out. Call this after loading,
        // because the sizes of the two arrays below come from what was loaded.
        importer->setLinkedAccountsArray(accounts);
        // One value for each category found in the file; the number 1, in place of a linked
        // object, asks for a new category. The payees below work the same way.
        importer->setLinkedCategoriesArray(std::vector<ImportLinkValue>(importer->categoriesArray().size(), qint64(1)));
        importer->setLinkedPayeesArray(std::vector<ImportLinkValue>(size_t(importer->payeesArray().size()), qint64(1)));
        // Without a pause the tests don't wait between two batches of records.
        importer->setPauseBetweenBatches(0);
    }
    // The QIF text loaded, into a new account of that name with everything
    // linked, and imported; the delegate saw the loading.
    FinanceDataImporterBasePtr importText(const QString& name, const QByteArray& bytes, std::shared_ptr<TLAccount>& into,
                                          const std::shared_ptr<RecordingDelegate>& delegate = std::make_shared<RecordingDelegate>())
    {
        // The name serves for the folder, the file and the account, so tests that use different
        // names do not meet each other's files.
        const QString path = importtest::writeFile(QStringLiteral("qif-") + name, name + QStringLiteral(".qif"), bytes);
        auto importer = load(path, delegate);
        // On this path `into` stays unset, so callers check the returned importer before they
        // touch the account.
        if (!importer)
            return nullptr;
        into = account(name);
        linkAll(importer, {into});
        // The synchronous import, finished when the call returns. EXPECT is used because gtest's
        // ASSERT macros return without a value and would not compile in a function that returns
        // one.
        EXPECT_TRUE(facade->importDataFromImporter(importer));
        return importer;
    }
    // Sorted by date alone and not stable: records of the same day may come in either order, and a
    // test that has such a pair must settle the order itself.
    static std::vector<std::shared_ptr<Transaction>> byDate(const std::shared_ptr<TLAccount>& a)
    {
        auto list = a->transactionsHistory<Transaction>();
        std::sort(list.begin(), list.end(), [](const auto& x, const auto& y) { return x->date() < y->date(); });
        return list;
    }
};

TEST_F(QIFImportEndToEndTest, TwoAccountFileLoadsAndImportsThroughTheFacade)
{
    QByteArray bytes = importtest::fixture(QStringLiteral("two_accounts.qif"));
    // Loads the fixture with CRLF line ends; the left-out-account test further down loads the same
    // fixture with its bytes unchanged.
    bytes.replace("\n", "\r\n");
    const QString path = importtest::writeFile(QStringLiteral("qif-e2e"), QStringLiteral("two_accounts.qif"), bytes);
    auto delegate = std::make_shared<ThreadRecordingDelegate>(facade);
    auto importer = load(path, delegate);
    ASSERT_TRUE(importer);
    EXPECT_EQ(delegate->finishedLoading, 1);
    EXPECT_TRUE(delegate->loadResult);
    // Finished-loading came after the date detection.
    EXPECT_EQ(delegate->formatWhenFinished, QStringList{QStringLiteral("dd/MM/yyyy")});
    ASSERT_EQ(importer->accountsArray().size(), 2u);
    EXPECT_EQ(importer->accountsArray()[0]->name, QStringLiteral("Checking"));
    // Four records here and one in the second account make the five that the import must report as
    // created.
    EXPECT_EQ(importer->accountsArray()[0]->transactionsArray.size(), 4u);
    EXPECT_EQ(importer->accountsArray()[1]->transactionsArray.size(), 1u);
    EXPECT_EQ(importer->categoriesArray().size(), 7u);
    EXPECT_EQ(importer->transactionsAmountDecimalSeparator(), QStringLiteral("."));
    EXPECT_DOUBLE_EQ(importer->accountsArray()[0]->transactionsArray[0]->amount, -1250.0);
    // Nothing of the file reached the importer's own account list twice.
    EXPECT_FALSE(importer->hasTransferAccounts());

    auto checking = account(QStringLiteral("My checking"));
    auto savings = account(QStringLiteral("My savings"));
    linkAll(importer, {checking, savings});

    // Collects the frame's events in the order they arrive, so the comparison below catches a
    // missing, repeated or misplaced one.
    std::vector<QString> frame;
    // Only the variable's address matters: it identifies the observer when it is added and
    // removed.
    int observer = 0;
    // Registered with an empty name, so the callback itself picks out the three events of
    // interest.
    TalloraManager::addObserver(&observer, QString(), [&](const Notification& n) {
        if (n.name == tallora_events::ImportStarted || n.name == tallora_events::ImportEnded || n.name == tallora_events::UserSwitched)
            frame.push_back(n.name);
    });
    bool done = false;
    // Starts as an error, so the later check for no error passes only if the callback really
    // delivered an empty one.
    OptionalError error = Error(QStringLiteral("not called"), -1);
    facade->importDataFromImporterAsync(importer, [&](const OptionalError& e) {
        error = e;
        done = true;
    });
    // The main loop has to keep turning here, since the worker hands steps of the import to the
    // main thread. A blocking wait would leave those steps unserved until the limit of 60 seconds.
    ASSERT_TRUE(testsupport::spinUntil([&] { return done; }, std::chrono::seconds(60)));
    // The callback holds a reference to the local `frame`, so the observer has to go before the
    // test returns.
    TalloraManager::removeObserver(&observer);

    EXPECT_FALSE(error.has_value());
    EXPECT_EQ(frame, (std::vector<QString>{tallora_events::ImportStarted, tallora_events::ImportEnded, tallora_events::UserSwitched}));
    // The worker thread carries the name of the imported file.
    EXPECT_EQ(delegate->threadName, QStringLiteral("[Tallora] Import: two_accounts.qif"));
    EXPECT_FALSE(delegate->lockFreeOnMainThread);
    EXPECT_EQ(delegate->onDiskBeforeEnd, 0);  // the one save comes with the end of the frame
    EXPECT_TRUE(delegate->importResult);
    // Counts records of the file, not stored legs: the five records end up as four transactions in
    // checking and two in savings, because the transfer is seen from both accounts.
    EXPECT_EQ(importer->importCounts().created, 5);
    EXPECT_EQ(importer->importCounts().failed, 0);
    ASSERT_FALSE(delegate->progress.empty());
    // The last report has reached its own total, so a progress bar ends full.
    EXPECT_EQ(delegate->progress.back().first, delegate->progress.back().second);

    const auto inChecking = byDate(checking);
    ASSERT_EQ(inChecking.size(), 4u);
    EXPECT_DOUBLE_EQ(inChecking[0]->amount(), -1250.0);
    EXPECT_EQ(inChecking[0]->payeeNameValue(), QStringLiteral("Landlord"));
    EXPECT_EQ(inChecking[0]->tagsNames(), QStringList{QStringLiteral("Home")});
    ASSERT_EQ(inChecking[0]->categoriesArray().size(), 1u);
    EXPECT_EQ(inChecking[0]->categoriesArray()[0]->name(), QStringLiteral("Rent"));
    ASSERT_TRUE(inChecking[0]->categoriesArray()[0]->parentCategory());
    EXPECT_EQ(inChecking[0]->categoriesArray()[0]->parentCategory()->name(), QStringLiteral("Housing"));
    // A split record: one transaction that carries two categories.
    EXPECT_EQ(inChecking[1]->categoriesArray().size(), 2u);
    EXPECT_TRUE(inChecking[2]->isTransfer());
    EXPECT_DOUBLE_EQ(inChecking[3]->amount(), 2500.0);
    EXPECT_TRUE(inChecking[3]->reconciled());
    EXPECT_EQ(inChecking[3]->status(), 2);

    const auto inSavings = byDate(savings);
    ASSERT_EQ(inSavings.size(), 2u);  // the transfer's deposit leg and the interest
    // The file's savings section has a single record, the interest. This leg of 200 was made from
    // the transfer in checking, with the sign turned.
    EXPECT_TRUE(inSavings[0]->isTransfer());
    EXPECT_DOUBLE_EQ(inSavings[0]->amount(), 200.0);
    EXPECT_EQ(inSavings[1]->payeeNameValue(), QStringLiteral("ACME Ltd"));
    // The account remembers its link under the file's account name with "-Bank" added, not under
    // its own name "My checking".
    EXPECT_TRUE(checking->isLinkedWithImportAccount(QStringLiteral("Checking-Bank")));
}

// The asynchronous commit stores its slices of records one main-loop turn
// each (the window's timers run between any two), and a stop asked for in
// the middle of a batch ends the commit where that batch ends.
TEST_F(QIFImportEndToEndTest, AnAsyncCommitTakesATurnASliceAndStopsWhereABatchEnds)
{
    constexpr int kRecords = 250;  // batches of 100, 100 and 50: slices of 20, the last one of 10
    // Notes each progress report that arrives on the main thread together with the timer ticks
    // counted so far, and can ask the importer to stop at a chosen slice.
    class SliceDelegate : public RecordingDelegate {
    public:
        void financeDataImporterProgress(quint64 current, quint64 total) override
        {
            RecordingDelegate::financeDataImporterProgress(current, total);
            if (!platform::isMainThread())
                return;
            // Two entries with different tick counts prove that the main loop turned between them.
            // The stop below, with a setting of 2, fires when `current` equals total - 250 - 2 +
            // 40, that is total - 212: forty records into the first batch of a hundred.
            onMain.emplace_back(current, ticks);
            // The records' part of the count starts after the category and
            // the payee (one each) and ends before the account's own step.
            if (stopAfterSlices > 0 && current == total - kRecords - 2 + quint64(stopAfterSlices) * 20 && importer)
                importer->requestStopImport();
        }
        std::vector<std::pair<quint64, int>> onMain;  // progress on the main thread, with the probe's ticks then
        int ticks = 0;
        // Zero means that no stop is asked for.
        int stopAfterSlices = 0;
        // Set after loading, because the delegate has to exist before the importer does; the null
        // check above covers the reports that come earlier. Not owned.
        FinanceDataImporterBase* importer = nullptr;
    };
    QByteArray bytes = "!Type:Bank\r\n";
    // Days run from 1 to 28, so every date exists, and days above 12 can only be read with the day
    // first. Record 0 is D01 with T-1.00, record 28 is D01 again with T-29.00. All share one payee
    // and one category, which the progress arithmetic above relies on.
    for (int i = 0; i < kRecords; ++i)
        bytes += QStringLiteral("D%1/03/2021\r\nT-%2.00\r\nPShop\r\nLFood\r\n^\r\n").arg(1 + i % 28, 2, 10, QLatin1Char('0')).arg(1 + i).toLatin1();
    const QString path = importtest::writeFile(QStringLiteral("qif-slices"), QStringLiteral("slices.qif"), bytes);

    // `created` is what the commit reports, `storedAfter` what the account still holds when it is
    // over; they differ when the import is stopped.
    struct Case {
        const char* name;
        int stopAfterSlices;
        int created;
        qint64 storedAfter;  // a stopped import takes back what it stored
    } cases[] = {
        {"whole", 0, kRecords, kRecords},
        {"stopped in the first batch", 2, 100, 0},
    };
    for (const auto& c : cases) {
        auto delegate = std::make_shared<SliceDelegate>();
        // Loaded anew for each case, so counts and links of the first import do not reach the
        // second.
        auto importer = load(path, delegate);
        ASSERT_TRUE(importer) << c.name;
        auto into = account(QStringLiteral("Into ") + QString::fromLatin1(c.name));
        linkAll(importer, {into});
        // Both settings come after the load, so a report made while loading cannot trigger the
        // stop.
        delegate->importer = importer.get();
        delegate->stopAfterSlices = c.stopAfterSlices;
        // A Qt timer with interval zero fires whenever the event loop has worked through its
        // pending events, which makes its ticks a measure of main-loop turns.
        QTimer probe;
        probe.setInterval(0);
        QObject::connect(&probe, &QTimer::timeout, [&] { ++delegate->ticks; });
        probe.start();
        bool done = false;
        OptionalError error;
        facade->importDataFromImporterAsync(importer, [&](const OptionalError& e) {
            error = e;
            done = true;
        });
        ASSERT_TRUE(testsupport::spinUntil([&] { return done; }, std::chrono::seconds(60))) << c.name;
        probe.stop();

        // A stopped import ends with an error, a complete one without.
        EXPECT_EQ(error.has_value(), c.created != kRecords) << c.name;
        // The stop comes at record 40, yet 100 are reported, because the batch that has begun is
        // carried to its end.
        EXPECT_EQ(importer->importCounts().created, c.created) << c.name;
        EXPECT_EQ(qint64(into->transactionsHistory<Transaction>().size()), c.storedAfter) << c.name;
        // Rounds up to whole slices: 250 records give 269 / 20 = 13, namely 5 + 5 + 3 for the
        // three batches, and 100 records give 119 / 20 = 5.
        const size_t slices = size_t(c.created + 19) / 20;
        ASSERT_GE(delegate->onMain.size(), slices) << c.name;
        // Takes the reports from the end, since those of the category and the payee, and possibly
        // others, come before the slices.
        const std::vector<std::pair<quint64, int>> sliceReports(delegate->onMain.end() - std::ptrdiff_t(slices), delegate->onMain.end());
        // Starts at 1 because each report is compared with the one before it.
        for (size_t i = 1; i < sliceReports.size(); ++i) {
            // Only the whole import reaches the short slice: its last batch of 50 goes in as 20,
            // 20 and 10. The stopped one ends after a full batch, so its steps are all 20.
            const bool lastOfTheFile = c.created == kRecords && i + 1 == sliceReports.size();
            EXPECT_EQ(sliceReports[i].first - sliceReports[i - 1].first, lastOfTheFile ? 10u : 20u) << c.name << " slice " << i;
            // Strictly more ticks than at the previous slice: equal counts would mean that two
            // slices ran in the same turn and kept the window's timers waiting.
            EXPECT_GT(sliceReports[i].second, sliceReports[i - 1].second) << c.name << ": no turn between slices " << i - 1 << " and " << i;
        }
    }
}

// A transfer needs both accounts. With the other side left out, its record must keep its amount
// and lose only the transfer link.
TEST_F(QIFImportEndToEndTest, TransferToAnAccountLeftOutIsStoredAsAPlainTransaction)
{
    const QString path = importtest::writeFile(QStringLiteral("qif-plain"), QStringLiteral("two_accounts.qif"),
                                               importtest::fixture(QStringLiteral("two_accounts.qif")));
    auto delegate = std::make_shared<RecordingDelegate>();
    auto importer = load(path, delegate);
    ASSERT_TRUE(importer);
    auto checking = account(QStringLiteral("Only checking"));
    // The null entry stands at the position of the file's savings account.
    linkAll(importer, {checking, nullptr});
    EXPECT_TRUE(facade->importDataFromImporter(importer));
    const auto list = byDate(checking);
    ASSERT_EQ(list.size(), 4u);
    // The same record as the transfer in the two-account test, third by date.
    EXPECT_FALSE(list[2]->isTransfer());
    EXPECT_DOUBLE_EQ(list[2]->amount(), -200.0);
    // Together with the dropped one this accounts for all five records of the file.
    EXPECT_EQ(importer->importCounts().created, 4);
    EXPECT_EQ(importer->importCounts().dropped, 1);  // the savings record, its account left out
}

TEST_F(QIFImportEndToEndTest, ACategoryOnExpensesAndIncomesKeepsEveryLinesCategory)
{
    // "Misc" on an expense and an income; "Gifts" on the two signs of one
    // split (its positive line becomes an income of its own), the negative
    // one under a dollar.
    const QByteArray bytes = "!Type:Bank\n"
                             "D15/02/2020\nT-10.00\nPShop\nLMisc\n^\n"
                             "D16/02/2020\nT25.00\nPFriend\nLMisc\n^\n"
                             "D17/02/2020\nT-34.50\nPStore\nSMisc\n$-35.00\nSGifts\n$-0.50\nSGifts\n$1.00\n^\n";
    std::shared_ptr<TLAccount> a;
    auto importer = importText(QStringLiteral("kinds"), bytes, a);
    ASSERT_TRUE(importer);
    // Three records in the file, four stored. The split's lines of -35.00 and -0.50 form the
    // expense, the line of 1.00 is stored apart, and together they give the record's total of
    // -34.50.
    EXPECT_EQ(importer->importCounts().created, 4);

    auto list = byDate(a);
    ASSERT_EQ(list.size(), 4u);
    // The split's two records share a date: the expense first.
    if (list[3]->amount() < 0)
        std::swap(list[2], list[3]);
    struct Expected {
        const char* what;
        std::vector<std::pair<QString, CategoryType>> categories;
    };
    // In the order of `list` after the swap above. "Misc" and "Gifts" each appear under both
    // types: a name used for expenses and incomes must become a category of each type, with no
    // line left uncategorized.
    const Expected expected[] = {
        {"the expense", {{QStringLiteral("Misc"), CategoryType::Expense}}},
        {"the income", {{QStringLiteral("Misc"), CategoryType::Income}}},
        {"the split expense", {{QStringLiteral("Misc"), CategoryType::Expense}, {QStringLiteral("Gifts"), CategoryType::Expense}}},
        {"the split's income", {{QStringLiteral("Gifts"), CategoryType::Income}}},
    };
    for (size_t i = 0; i < list.size(); ++i) {
        const auto categories = list[i]->categoriesArray();
        // The sizes have to agree before the inner loop indexes both lists.
        ASSERT_EQ(categories.size(), expected[i].categories.size()) << expected[i].what;
        for (size_t k = 0; k < categories.size(); ++k) {
            ASSERT_TRUE(categories[k]) << expected[i].what;
            EXPECT_EQ(categories[k]->name(), expected[i].categories[k].first) << expected[i].what;
            // The category holds its type as a stored number, so the expected enum value is
            // converted before the two are compared.
            EXPECT_EQ(qint64(categories[k]->type()), qint64(storedValue(expected[i].categories[k].second))) << expected[i].what;
        }
    }
}

// One bad record among good ones: it is dropped and reported with its place in the file, while the
// records on both sides of it are imported and the import still succeeds.
TEST_F(QIFImportEndToEndTest, ADateTheCalendarLacksIsAnErrorOfItsRecordOnly)
{
    const QByteArray bytes = "!Type:Bank\n"
                             "D15/02/2020\nT-10.00\nPBakery\n^\n"
                             "D31/02/2020\nT-20.00\nPNowhere\n^\n"
                             "D28/02/2020\nT-30.00\nPButcher\n^\n";
    auto delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<TLAccount> a;
    auto importer = importText(QStringLiteral("dates"), bytes, a, delegate);
    ASSERT_TRUE(importer);
    // The one impossible day does not cost the file its date format.
    EXPECT_EQ(delegate->formatWhenFinished, QStringList{QStringLiteral("dd/MM/yyyy")});

    const ImportCounts& counts = importer->importCounts();
    EXPECT_EQ(counts.created, 2);
    EXPECT_EQ(counts.dropped, 1);
    ASSERT_EQ(counts.recordErrors.size(), 1u);
    EXPECT_EQ(counts.recordErrors[0].line, 6);
    // The date in the message has no digit 6, so a match here comes from the line number.
    EXPECT_TRUE(counts.recordErrors[0].message.contains(QStringLiteral("6"))) << counts.recordErrors[0].message.toStdString();
    EXPECT_TRUE(counts.recordErrors[0].message.contains(QStringLiteral("31/02/2020"))) << counts.recordErrors[0].message.toStdString();

    const auto list = byDate(a);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->payeeNameValue(), QStringLiteral("Bakery"));
    EXPECT_EQ(list[1]->payeeNameValue(), QStringLiteral("Butcher"));
    for (const auto& t : list)
        EXPECT_NE(t->payeeNameValue(), QStringLiteral("Nowhere"));
}

// A date counts as impossible when it fits the pattern, with day and month in their usual ranges,
// and the calendar still lacks that day. Anything else that fails to parse speaks against the
// pattern, not against the record.
TEST(ImpossibleDates, OnlyADayTheCalendarLacksInTheFormatsOwnRanges)
{
    struct Case {
        const char* text;
        const char* pattern;
        bool impossible;
    };
    // 29/02 is impossible in 2021 but exists in the leap year 2020. 13/13 and 32/01 are false
    // because a field is out of range, and "31/02" is false because it lacks the year the pattern
    // asks for.
    const Case cases[] = {
        {"31/02/2020", "dd/MM/yyyy", true},   {"29/02/2021", "dd/MM/yyyy", true},  {"29/02/2020", "dd/MM/yyyy", false},
        {"31/04/2020", "dd/MM/yyyy", true},   {"02/31/2020", "MM/dd/yyyy", true},  {"2020-02-30", "yyyy-MM-dd", true},
        {"31/02/20", "dd/MM/yy", true},       {"15/02/2020", "dd/MM/yyyy", false}, {"13/13/2020", "dd/MM/yyyy", false},
        {"32/01/2020", "dd/MM/yyyy", false},  {"31/02", "dd/MM/yyyy", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FinanceDataImporterBase::isImpossibleDate(QString::fromLatin1(c.text), QString::fromLatin1(c.pattern)), c.impossible)
            << c.text << " " << c.pattern;
}

TEST_F(QIFImportEndToEndTest, BadFilesFailClearlyAndLeaveTheStoreAlone)
{
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"malformed record end", "!Type:Bank\nD01/02/2024\nT-10.00\n^x\n"},
    };
    for (const auto& c : cases) {
        const QString path = importtest::writeFile(QStringLiteral("qif-bad"), QStringLiteral("bad.qif"), c.bytes);
        auto delegate = std::make_shared<RecordingDelegate>();
        auto importer = load(path, delegate);
        // A failed load still yields an importer; the failure shows in the delegate's result and
        // in the empty account list.
        ASSERT_TRUE(importer) << c.name;
        // The delegate must be told exactly once, on failure too, or whoever waits for the end of
        // loading would wait on.
        EXPECT_EQ(delegate->finishedLoading, 1) << c.name;
        EXPECT_FALSE(delegate->loadResult) << c.name;
        EXPECT_TRUE(delegate->progress.empty()) << c.name;
        EXPECT_TRUE(importer->accountsArray().empty()) << c.name;
    }
    // Undecodable bytes load as an empty file: nothing to commit.
    const QString path = importtest::writeFile(QStringLiteral("qif-bytes"), QStringLiteral("bytes.qif"), QByteArray("!Typ\x81\n^\n", 8));
    auto delegate = std::make_shared<RecordingDelegate>();
    auto importer = load(path, delegate);
    ASSERT_TRUE(importer);
    EXPECT_TRUE(importer->accountsArray().empty());
    // Importing nothing counts as success, and no links are needed because there is nothing to
    // link.
    EXPECT_TRUE(facade->importDataFromImporter(importer));
    EXPECT_TRUE(account(QStringLiteral("Untouched"))->transactionsHistory<Transaction>().empty());
}

TEST_F(QIFImportEndToEndTest, PastedTextGoesToAPrivateFileThatLeavesWithTheData)
{
    // The text is written to a file and comes back as a local URL, so pasted text goes through the
    // same loading as a file from disk.
    const QUrl url = FinanceDataImporterFactory::urlForText(importtest::fixture(QStringLiteral("two_accounts.qif")));
    ASSERT_TRUE(url.isLocalFile());
    const QString path = url.toLocalFile();
    EXPECT_TRUE(path.endsWith(QLatin1String(".qif")));
    EXPECT_FALSE(QFileInfo(path).fileName().contains(QLatin1Char('/')));
    struct stat folder {}, file {};
    // ASSERT, because the mode checks below would mean nothing if stat had failed.
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(path).path()).constData(), &folder), 0);
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &file), 0);
    // The mask keeps the permission bits and drops the file type. Folder and file are open to
    // their owner alone, as a pasted statement holds private data.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(file.st_mode & 0777, 0600u);

    auto delegate = std::make_shared<RecordingDelegate>();
    auto importer = load(path, delegate);
    ASSERT_TRUE(importer);
    EXPECT_TRUE(delegate->loadResult);
    EXPECT_EQ(importer->accountsArray().size(), 2u);

    // A second paste replaces the first file.
    const QUrl second = FinanceDataImporterFactory::urlForText("!Type:Bank\nD01/02/2024\nT-1.00\nPShop\n^\n");
    ASSERT_TRUE(second.isLocalFile());
    // One file in the folder after two pastes: the first text is not left behind.
    EXPECT_EQ(QDir(QFileInfo(path).path()).entryList(QDir::Files).size(), 1);

    // Text that is QIF and CSV at once is not taken, and nothing is written.
    EXPECT_TRUE(FinanceDataImporterFactory::urlForText("!Type:Bank,a,b\nD,1,2\nT,3,4\n").isEmpty());
    // The rejected text did not remove the file of the paste before it.
    EXPECT_TRUE(QFileInfo::exists(second.toLocalFile()));

    // The notification that all data was deleted must take the pasted file along. The check spins
    // the main loop for up to two seconds, so the removal need not happen within the call.
    facade->postNotificationName(tallora_events::AllDataDeleted, nullptr);
    EXPECT_TRUE(testsupport::spinUntil([&] { return !QFileInfo::exists(second.toLocalFile()); }, std::chrono::seconds(2)));
}

TEST(ImporterFactoryTest, SelectionAndTextFormats)
{
    // The extension decides, in upper or lower case. A file merely named "qif" has none, and a
    // blank after the extension makes it a different one.
    struct Case {
        const char* path;
        bool qif;
    } files[] = {{"/tmp/a.QIF", true}, {"/tmp/a.qif", true}, {"/tmp/a.json", false}, {"/tmp/qif", false}, {"/tmp/a.qif ", false}};
    for (const auto& c : files)
        EXPECT_EQ(bool(std::dynamic_pointer_cast<QIFImporter>(
                      FinanceDataImporterFactory::importerForURL(QUrl::fromLocalFile(QString::fromLatin1(c.path))))),
                  c.qif)
            << c.path;
    EXPECT_TRUE(FinanceDataImporterFactory::allowedExtensionFromAllImporters().contains(QStringLiteral("qif")));

    QStringList ten;
    for (int i = 0; i < 10; ++i)
        ten.append(QStringLiteral("line%1").arg(i));
    // Spreads the commas over the first three lines in turn: 9 give three to each, 7 give 3, 2 and
    // 2. The other seven lines stay without any.
    auto withCommas = [&](int commas, const QString& joiner) {
        QStringList lines = ten;
        for (int i = 0; i < commas; ++i)
            lines[i % 3] += QLatin1Char(',');
        return lines.join(joiner);
    };
    // The test weighs commas against lines: 9 for 10 is enough, 7 for 10 is not. With CRLF, the
    // carriage return and the line feed each end a piece, so ten lines become 10 + 9 empty ones,
    // and 9 commas for 19 pieces fall short.
    struct TextCase {
        const char* name;
        QString text;
        bool csv;
    } texts[] = {
        {"9 commas in 10 lines", withCommas(9, QStringLiteral("\n")), true},
        {"7 commas in 10 lines", withCommas(7, QStringLiteral("\n")), false},
        {"9 commas in 19 pieces", withCommas(9, QStringLiteral("\r\n")), false},
    };
    for (const auto& c : texts)
        EXPECT_EQ(FinanceDataImporterFactory::isCsvtext(c.text), c.csv) << c.name;
    EXPECT_EQ(FinanceDataImporterFactory::findCsvDelimiterinText(QStringLiteral("a,b,c\nd,e,f\n")), QStringLiteral(","));
    // Lengths 2, 5 and 1. For 3 and 4 the answer is index 1, the line longer than that; for 5 no
    // line is longer and the answer is 0. An empty list gives -1, which is no index and has to be
    // checked before use.
    const QStringList lengths{QStringLiteral("ab"), QStringLiteral("abcde"), QStringLiteral("a")};
    EXPECT_EQ(FinanceDataImporterFactory::getValidCsvLine(3, lengths), 1);
    EXPECT_EQ(FinanceDataImporterFactory::getValidCsvLine(4, lengths), 1);
    EXPECT_EQ(FinanceDataImporterFactory::getValidCsvLine(5, lengths), 0);
    EXPECT_EQ(FinanceDataImporterFactory::getValidCsvLine(1, {}), -1);
    EXPECT_EQ(FinanceDataImporterFactory::fileExtentionForText(QStringLiteral("OFXHEADER:100")), QStringLiteral("ofx"));
    // Text of no known format gives a null string, not a default extension.
    EXPECT_TRUE(FinanceDataImporterFactory::fileExtentionForText(QStringLiteral("plain words")).isNull());
}

} // namespace
