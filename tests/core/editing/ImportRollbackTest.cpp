/*
 * Runs imports that write real batches of data through the facade and then fail, and checks that
 * the store, the account and its cached balance end up as they were before. The importer hands
 * each batch to the main thread and counts the finished ones, so a test can first prove that there
 * was something to undo. One test goes through the asynchronous entry point and one through the
 * synchronous one, and both end in the same comparison with the state made in SetUp. A last test
 * lets the same importer succeed, which shows that its writes do reach the store when nothing
 * fails.
 */
#include "EditingFixture.h"

#include "platform/foundation/MainThread.h"

#include <QThread>

namespace {

// Writes batches of 100 cleared expenses into an existing account (with a new
// payee and a change to the account itself), each batch on the main thread,
// and fails after `failAfter` batches.
class FailingImporter : public FinanceDataImporter {
public:
    FailingImporter(TalloraManager* facade, std::shared_ptr<TLAccount> account, int batches, int failAfter)
        : m_facade(facade), m_account(std::move(account)), m_batches(batches), m_failAfter(failAfter)
    {
    }
    bool import() override
    {
        for (int batch = 0; batch < m_batches; ++batch) {
            // Tested before the batch is written, so failAfter counts finished batches: with 6
            // batches and failAfter 3, batches 0, 1 and 2 go in and batch 3 returns false. A
            // failAfter of -1 matches no batch, so the import runs to its end.
            if (batch == m_failAfter)
                return false;
            TalloraManager::performImportStepOnMainThread([this, batch] {
                auto* data = m_facade->dataAccessor();
                auto payee = m_facade->createPayeeForUser(m_account->user(), QStringLiteral("Imported payee %1").arg(batch));
                for (int i = 0; i < 100; ++i) {
                    auto t = data->createWithdrawTransactionForAccount(m_account, "Imported", "", "EUR", -1, 1, -1, 0, Date::now());
                    t->setStatus(2);
                    t->setPayee(payee);
                    m_facade->postNotificationName(tallora_events::TransactionCreated, t);
                }
                m_account->invalidateBalanceCache();
                m_account->setName(QStringLiteral("Renamed by the import"));
                m_facade->saveData();  // held back while the import runs
            });
            ++committed;
        }
        return true;
    }
    std::vector<ObjectPtr> linkedAccountsArray() const override { return {m_account}; }
    QString importSourceURL() const override { return QStringLiteral("/tmp/statement.qif"); }

    std::atomic<int> committed{0};

private:
    TalloraManager* m_facade;
    std::shared_ptr<TLAccount> m_account;
    int m_batches;
    int m_failAfter;
};

class ImportRollbackTest : public EditingFixture {
protected:
    void SetUp() override
    {
        EditingFixture::SetUp();
        eur->setOpeningBalance(500);
        kept = expense(eur, 20, 2);
        facade->saveData();
        // Drops the events of the setup itself, so that the counts in the tests cover the import
        // alone.
        clearEvents();
    }
    // Call this last and once per test: it ends by saving another expense, so a second call would
    // find 2 stored expenses where it expects 1. The balance is 500 - 20 = 480 on entry and 475
    // after that expense.
    void expectUntouched()
    {
        EXPECT_EQ(storedCount("WithdrawTransaction"), 1);
        EXPECT_EQ(storedCount("Payee"), 0);
        EXPECT_FALSE(context().hasChanges());
        EXPECT_EQ(eur->name(), QStringLiteral("Euro"));
        EXPECT_EQ(eur->transactionsHistoryCount(), 1u);
        EXPECT_EQ(eur->transactionsHistory().front(), kept);
        EXPECT_DOUBLE_EQ(eur->ballance(), 480.0);
        EXPECT_EQ(context().countForFetchRequest(FetchRequest("WithdrawTransaction")), 1);
        // The store is usable afterwards: a new change saves normally.
        auto later = expense(eur, 5, 2);
        EXPECT_TRUE(saved());
        EXPECT_EQ(storedCount("WithdrawTransaction"), 2);
        EXPECT_DOUBLE_EQ(eur->ballance(), 475.0);
    }
    std::shared_ptr<WithdrawTransaction> kept;
};

TEST_F(ImportRollbackTest, AFailingAsyncImportLeavesTheStoreAsItWas)
{
    auto importer = std::make_shared<FailingImporter>(facade, eur, 6, 3);
    bool done = false;
    OptionalError result;
    facade->importDataFromImporterAsync(importer, [&](const OptionalError& e) {
        // The result is stored before the flag, because the wait below ends as soon as the flag is
        // true.
        result = e;
        done = true;
    });
    ASSERT_TRUE(testsupport::spinUntil([&] { return done; }, std::chrono::seconds(60)));
    EXPECT_EQ(importer->committed.load(), 3);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->domain, QStringLiteral("Import failed."));
    EXPECT_EQ(countOf("Import ended"), 1);
    EXPECT_EQ(countOf("User switched"), 1);
    EXPECT_EQ(countOf("Account ballance changed"), 0);
    EXPECT_TRUE(facade->isDataSavingEnabled());
    expectUntouched();
}

TEST_F(ImportRollbackTest, AFailingSynchronousImportLeavesTheStoreAsItWas)
{
    auto importer = std::make_shared<FailingImporter>(facade, eur, 5, 2);
    EXPECT_FALSE(facade->importDataFromImporter(importer));
    EXPECT_EQ(importer->committed.load(), 2);
    EXPECT_EQ(countOf("Account ballance become negative"), 0);
    expectUntouched();
}

TEST_F(ImportRollbackTest, ASuccessfulImportStillKeepsEverything)
{
    auto importer = std::make_shared<FailingImporter>(facade, eur, 3, -1);
    EXPECT_TRUE(facade->importDataFromImporter(importer));
    // The kept expense plus 3 batches of 100 gives 301 rows, with one payee per batch. The balance
    // follows as 500 - 20 - 300 = 180.
    EXPECT_EQ(storedCount("WithdrawTransaction"), 301);
    EXPECT_EQ(storedCount("Payee"), 3);
    EXPECT_EQ(eur->name(), QStringLiteral("Renamed by the import"));
    EXPECT_DOUBLE_EQ(eur->ballance(), 180.0);
    EXPECT_TRUE(saved());
}

} // namespace
