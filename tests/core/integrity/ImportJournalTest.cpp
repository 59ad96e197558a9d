// A failed import takes back what the import did, and only that: what the
// user changes on the main thread while an asynchronous import runs stays.
#include "core/editing/EditingFixture.h"

#include "platform/foundation/MainThread.h"

#include <atomic>
#include <thread>

namespace {

// Commits one batch (expenses with a new payee and a new tag, the account
// renamed, a category renamed), waits until the test lets it go on, commits
// a second batch that renames the account again, and fails.
class PausingImporter : public FinanceDataImporter {
public:
    PausingImporter(TalloraManager* facade, std::shared_ptr<TLAccount> account, std::shared_ptr<TLCategory> category)
        : m_facade(facade), m_account(std::move(account)), m_category(std::move(category))
    {
    }
    // Runs off the main thread and hands each batch over to it. The wait between the batches must
    // stay outside those steps: a loop inside one would block the main thread, and the test could
    // never set goOn.
    bool import() override
    {
        TalloraManager::performImportStepOnMainThread([this] { batch(QStringLiteral("Renamed by the import")); });
        // Set only after the call for the first batch has returned, so a test that sees true can
        // count on the import's first names, payee and tag being in place.
        firstBatchDone = true;
        while (!goOn)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        TalloraManager::performImportStepOnMainThread([this] { batch(QStringLiteral("Renamed again by the import")); });
        // False reports the failure, after both batches have already changed the shared objects.
        return false;
    }
    std::vector<ObjectPtr> linkedAccountsArray() const override { return {m_account}; }
    QString importSourceURL() const override { return QStringLiteral("/tmp/statement.ofx"); }

    // Both flags are shared between the importing thread and the test's thread, hence atomic: the
    // importer writes this one and the test reads it, while goOn goes the other way.
    std::atomic<bool> firstBatchDone{false};
    std::atomic<bool> goOn{false};

private:
    // Called twice with different account names, so a whole run leaves two payees and twenty
    // expenses to take back, while the tag and the category's new name are the same both times.
    void batch(const QString& accountName)
    {
        auto* data = m_facade->dataAccessor();
        auto payee = m_facade->createPayeeForUser(m_account->user(), QStringLiteral("Imported payee ") + accountName);
        for (int i = 0; i < 10; ++i) {
            auto t = data->createWithdrawTransactionForAccount(m_account, "Imported", "", "EUR", -1, 1, -1, 0, Date::now());
            t->setStatus(2);
            t->setPayee(payee);
            m_facade->addCategories({m_category}, {-1.0}, t);
            m_facade->addTagsNames({QStringLiteral("imported")}, t, true);
        }
        // The expenses are made through the data accessor and get their status by a plain setter,
        // so the cached balance is dropped here to have the next reading count them.
        m_account->invalidateBalanceCache();
        m_account->setName(accountName);
        m_category->setName(QStringLiteral("Imported food"));
        m_facade->saveData();  // held back while the import runs
    }

    TalloraManager* m_facade;
    std::shared_ptr<TLAccount> m_account;
    std::shared_ptr<TLCategory> m_category;
};

class ImportJournalTest : public EditingFixture {};

TEST_F(ImportJournalTest, AFailedAsyncImportKeepsWhatTheUserChangedMeanwhile)
{
    // Only cleared transactions (status 2) count in the balance checked at the end. The expense of
    // 1 with status 1 appears in the history but not in the sum.
    eur->setOpeningBalance(500);
    auto kept = expense(eur, 20, 2);
    auto tagged = expense(eur, 1, 1);
    facade->addTagsNames({QStringLiteral("mine")}, tagged, true);
    facade->saveData();
    clearEvents();

    // The importer gets the very account and category objects the test holds, so both sides change
    // the same eur, and the import renames cats[0] while the user books on cats[1] and cats[2].
    auto importer = std::make_shared<PausingImporter>(facade, eur, cats[0]);
    bool done = false;
    OptionalError result;
    facade->importDataFromImporterAsync(importer, [&](const OptionalError& e) {
        result = e;
        done = true;
    });
    // The wait has to keep serving the main thread, because the importer's batches run there. A
    // plain blocking wait would hold up the first batch until the time limit.
    ASSERT_TRUE(testsupport::spinUntil([&] { return importer->firstBatchDone.load(); }, std::chrono::seconds(30)));

    // The user works on while the import runs: saving is held meanwhile.
    auto mine = facade->createWithdrawTransactionForAccount(eur, QString(), "Lunch", "My cafe", "EUR", 7, 1.0, 7, 0, Date::now(), {cats[1]},
                                                            {7}, "", {}, "", {QStringLiteral("mine")}, "");
    ASSERT_TRUE(mine);
    // Cleared, so that the 7 counts in the balance below.
    EditingFixture::setStatus(mine, 2);
    facade->editWithdrawTransaction(kept, eur, "Groceries", "", "EUR", 1.0, 25, 25, "EUR", 0, Date::now(), {cats[2]}, {25}, "", {}, "", {},
                                    "");
    // This name falls between the import's two renames: the first batch's name is replaced by
    // "Mine", which the second batch then overwrites. Taking the import back must therefore return
    // to "Mine", not to the name the account had before the import.
    eur->setName("Mine");
    facade->addTagsNames({QStringLiteral("imported")}, tagged, true);  // the import's new tag, used by the user
    // Shows that the user's edits exist only in memory at this point, so undoing the import by
    // simply dropping unsaved changes would lose them too.
    EXPECT_FALSE(saved());
    importer->goOn = true;

    ASSERT_TRUE(testsupport::spinUntil([&] { return done; }, std::chrono::seconds(30)));
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(saved());

    // The import's own changes are gone...
    EXPECT_EQ(storedCount("WithdrawTransaction"), 3);
    // Only "My cafe" remains of the payees, as both imported ones are gone.
    EXPECT_EQ(storedCount("Payee"), 1);
    EXPECT_EQ(cats[0]->name(), QStringLiteral("Food"));
    // ...the user's stay, also where the import changed the same thing.
    EXPECT_EQ(eur->name(), QStringLiteral("Mine"));
    EXPECT_FALSE(mine->isDeleted());
    ASSERT_TRUE(mine->payee());
    EXPECT_EQ(mine->payee()->name(), QStringLiteral("My cafe"));
    EXPECT_DOUBLE_EQ(kept->amount(), -25.0);
    EXPECT_EQ(kept->desc(), QStringLiteral("Groceries"));
    ASSERT_EQ(kept->categoriesArray().size(), 1u);
    EXPECT_EQ(kept->categoriesArray().front(), cats[2]);
    EXPECT_EQ(eur->transactionsHistoryCount(), 3u);
    // 500 - 25 - 7 = 468: kept counts with its edited amount of 25 instead of 20.
    EXPECT_DOUBLE_EQ(eur->ballance(), 500.0 - 25.0 - 7.0);
    EXPECT_DOUBLE_EQ(eur->ballance(), recomputed(eur));
    // The tag the import made is gone; the user's link to it goes with it.
    EXPECT_EQ(tagged->tagsNames(), QStringList{QStringLiteral("mine")});

    // What was stored is what the context shows.
    auto ctx = ManagedObjectContext::openReadOnly(DataAccessor::persistentStoreURL(), TalloraDataModel::current());
    // A second, read-only context reads the store itself, so these checks can't be satisfied by
    // objects that are right only in memory.
    auto accounts = ctx->fetch<TLAccount>(FetchRequest(TLAccount::entityName()));
    bool found = false;
    for (const auto& a : accounts)
        if (a->name() == QStringLiteral("Mine")) {
            found = true;
            EXPECT_EQ(a->transactionsHistoryCount(), 3u);
            EXPECT_DOUBLE_EQ(a->ballance(), 468.0);
        }
    // Without this the loop would pass silently if no stored account were called "Mine".
    EXPECT_TRUE(found);
}

TEST_F(ImportJournalTest, AFailedImportKeepsChangesMadeBeforeItWhileSavingWasHeld)
{
    eur->setOpeningBalance(500);
    facade->saveData();
    // Held by the test itself, before the import begins, so the expense below is a pending change
    // the import did not make. The matching enableDataSaving() comes after the import.
    facade->disableDataSaving();
    auto before = expense(eur, 30, 2);  // not written: saving is held
    EXPECT_FALSE(saved());

    // A minimal importer whose fields are filled in after construction; facade has no initial
    // value and must be set before import() is called.
    struct Failing : FinanceDataImporter {
        TalloraManager* facade;
        std::shared_ptr<TLAccount> account;
        bool import() override
        {
            // If this cleared expense of 5 survived, the final balance would be 465 instead of
            // 470.
            auto t = facade->dataAccessor()->createWithdrawTransactionForAccount(account, "Imported", "", "EUR", -5, 1, -5, 0, Date::now());
            t->setStatus(2);
            account->invalidateBalanceCache();
            return false;
        }
        std::vector<ObjectPtr> linkedAccountsArray() const override { return {account}; }
        QString importSourceURL() const override { return QStringLiteral("/tmp/a.qif"); }
    };
    auto importer = std::make_shared<Failing>();
    importer->facade = facade;
    importer->account = eur;
    EXPECT_FALSE(facade->importDataFromImporter(importer));
    facade->enableDataSaving();
    facade->saveData();
    EXPECT_TRUE(saved());
    EXPECT_EQ(storedCount("WithdrawTransaction"), 1);
    EXPECT_FALSE(before->isDeleted());
    // 500 - 30 = 470: the expense made before the import has outlived the failure and been written
    // by the save above.
    EXPECT_DOUBLE_EQ(eur->ballance(), 470.0);
}

} // namespace

namespace {

// An import that replaces an existing expense (deletes it, books another
// one instead) and then fails.
class ReplacingImporter : public FinanceDataImporter {
public:
    // Both this and replaced must be set before the import starts, since import() uses them
    // without a check.
    TalloraManager* facade = nullptr;
    std::shared_ptr<Transaction> replaced;
    bool import() override
    {
        TalloraManager::performImportStepOnMainThread([this] {
            // Taken before the deletion, so that the replacement can be booked on the same account
            // without asking a deleted transaction for it.
            auto account = replaced->account();
            facade->deleteTransactionWithBalanceRecalculation(replaced);
            auto t = facade->dataAccessor()->createWithdrawTransactionForAccount(account, "Imported", "", "EUR", -3, 1, -3, 0, Date::now());
            t->setStatus(2);
            account->invalidateBalanceCache();
        });
        return false;
    }
    std::vector<ObjectPtr> linkedAccountsArray() const override { return {}; }
    QString importSourceURL() const override { return QStringLiteral("/tmp/b.qif"); }
};

TEST_F(ImportJournalTest, WhatAFailedImportDeletedComesBackWithItsLinks)
{
    eur->setOpeningBalance(100);
    auto w = expense(eur, 40, 2);
    // The refund covers two expenses and so has two links, one of which belongs to w. Deleting w
    // touches a link that the refund shares, and both ends of it must be whole again afterwards.
    auto refund = refundOf({w, expense(eur, 10, 2)}, 5, 2);
    facade->addCategories({cats[0]}, {-40.0}, w);
    facade->saveData();
    auto importer = std::make_shared<ReplacingImporter>();
    importer->facade = facade;
    importer->replaced = w;

    EXPECT_FALSE(facade->importDataFromImporter(importer));
    EXPECT_TRUE(saved());
    EXPECT_FALSE(w->isDeleted());
    EXPECT_EQ(w->account(), eur);
    EXPECT_EQ(w->refundTransactionsLinks().size(), 1u);
    EXPECT_EQ(refund->withdrawTransactionsLinks().size(), 2u);
    EXPECT_EQ(w->categoriesArray(), std::vector<std::shared_ptr<TLCategory>>{cats[0]});
    // These are the expenses of 40 and 10; the import's replacement of 3 is not among them.
    EXPECT_EQ(storedCount("WithdrawTransaction"), 2);
    EXPECT_EQ(storedCount("WithdrawRefundTransactionLink"), 2);
    EXPECT_EQ(eur->transactionsHistoryCount(), 3u);
    // 100 - 40 - 10 + 5 = 55. The history count of 3 above is the two expenses and the refund.
    EXPECT_DOUBLE_EQ(eur->ballance(), 100.0 - 40.0 - 10.0 + 5.0);
    EXPECT_DOUBLE_EQ(eur->ballance(), recomputed(eur));
}

} // namespace
