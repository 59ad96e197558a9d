// An import's steps written on the store's worker while the next ones are
// built: the file they leave is the one steps written on the main thread
// leave, and a step the file refuses fails the import with nothing of it
// stored.
#include "ImportTestSupport.h"
#include "support/StoredRows.h"

#include "core/model/DataAccessor.h"
#include "core/model/Payee.h"
#include "core/model/TalloraDataModel.h"
#include "core/model/Transaction.h"
#include "platform/store/TextSearchIndex.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <cmath>
#include <sqlite3.h>

namespace {

// Records in many steps (batches of 100 in slices of 20), with payees,
// categories, split lines and transfers to a second account of the file.
QByteArray manyRecords(int records)
{
    QByteArray text = "!Account\r\nNChecking\r\nTBank\r\n^\r\n!Type:Bank\r\n";
    for (int i = 0; i < records; ++i) {
        text += QStringLiteral("D%1/%2/2021\r\n").arg(1 + i % 28, 2, 10, QLatin1Char('0')).arg(1 + (i / 28) % 12, 2, 10, QLatin1Char('0')).toLatin1();
        text += QStringLiteral("T-%1.%2\r\n").arg(1 + i % 90).arg(i % 100, 2, 10, QLatin1Char('0')).toLatin1();
        text += QStringLiteral("PPayee %1\r\n").arg(i % 37).toLatin1();
        if (i % 10 == 0) {
            text += "LFood\r\nSFood:Groceries\r\n$-0.50\r\nSHome\r\n";
            text += QStringLiteral("$-%1.%2\r\n").arg(i % 90).arg(50 + i % 50).toLatin1();
        } else if (i % 25 == 3) {
            text += "L[Savings]\r\n";
        } else {
            text += QStringLiteral("LCategory %1\r\n").arg(i % 11).toLatin1();
        }
        text += "^\r\n";
    }
    text += "!Account\r\nNSavings\r\nTBank\r\n^\r\n!Type:Bank\r\nD01/01/2021\r\nT100.00\r\nPOpening\r\n^\r\n";
    return text;
}

// Every row of the store file, each identifier replaced by the order in
// which the dump first meets it and each moment of this run (a creation
// date the clock of the test does not give) by a mark: two runs make
// identifiers and moments of their own.
QStringList storedRows(double startedAt)
{
    const QStringList rows = testsupport::storedRowsOf(DataAccessor::persistentStoreURL(), {}, [startedAt](sqlite3_stmt* st, int i) -> std::optional<QString> {
        if (sqlite3_column_type(st, i) == SQLITE_FLOAT && std::abs(sqlite3_column_double(st, i) - startedAt) < 3600)
            return QStringLiteral("<now>");
        return std::nullopt;
    });
    return testsupport::withNumberedIdentifiers(rows);
}

class ImportStepsOnWorkerTest : public importtest::FacadeFixture {
protected:
    ManagedObjectContext& context() { return *facade->dataAccessor()->managedObjectContext(); }
    QString transactionTable()
    {
        const ManagedObjectModel& model = context().model();
        return model.tables()[size_t(model.entity(Transaction::entityName())->tableIndex())].name;
    }
    qint64 countOf(const QString& entity) { return context().countForFetchRequest(FetchRequest(entity)); }

    // The file loaded and every file account linked to an account of its own.
    FinanceDataImporterBasePtr loaded(const QString& name, const QByteArray& bytes)
    {
        auto importer = load(importtest::writeFile(QStringLiteral("steps-") + name, name + QStringLiteral(".qif"), bytes),
                             std::make_shared<importtest::RecordingDelegate>());
        if (!importer)
            return nullptr;
        std::vector<ObjectPtr> linked;
        for (const auto& a : importer->accountsArray())
            linked.push_back(account(QStringLiteral("Model ") + a->name));
        importer->setLinkedAccountsArray(linked);
        importer->setLinkedCategoriesArray(std::vector<ImportLinkValue>(importer->categoriesArray().size(), qint64(1)));
        importer->setLinkedPayeesArray(std::vector<ImportLinkValue>(size_t(importer->payeesArray().size()), qint64(1)));
        importer->setPauseBetweenBatches(0);
        return importer;
    }
    // The import through the facade's asynchronous frame (as the wizard
    // runs it) or its synchronous one; the error the caller got.
    OptionalError import(const FinanceDataImporterBasePtr& importer, bool async)
    {
        if (!async)
            return facade->importDataFromImporter(importer) ? OptionalError() : OptionalError(Error(QStringLiteral("Import failed."), 0));
        bool done = false;
        OptionalError error;
        facade->importDataFromImporterAsync(importer, [&](const OptionalError& e) {
            error = e;
            done = true;
        });
        EXPECT_TRUE(testsupport::spinUntil([&] { return done; }, std::chrono::seconds(60)));
        return error;
    }
};

constexpr int kRecords = 600;

// The same file into the same book, its steps written on the worker (the
// import's own way) and on the main thread (a held save the test begins
// before the import, which then writes its steps into it): the same rows,
// values and row keys, kept totals and sync records included.
TEST_F(ImportStepsOnWorkerTest, StoresWhatStepsWrittenOnTheMainThreadStore)
{
    const QByteArray bytes = manyRecords(kRecords);
    const double startedAt = double(QDateTime::currentSecsSinceEpoch());
    auto run = [&](bool stepsHere) {
        auto importer = loaded(QStringLiteral("roads"), bytes);
        EXPECT_TRUE(importer);
        if (!importer)
            return QStringList();
        if (stepsHere) {
            facade->saveData();
            EXPECT_TRUE(context().beginHeldSave(nullptr, ManagedObjectContext::HeldSteps::WrittenHere));
        }
        const OptionalError error = import(importer, true);
        EXPECT_FALSE(error.has_value());
        EXPECT_EQ(importer->importCounts().created, kRecords + 1);
        EXPECT_FALSE(context().isHoldingSave());
        TalloraManager::destroySharedManagerForTesting();
        const QStringList rows = storedRows(startedAt);
        TearDown();
        SetUp();
        return rows;
    };
    const QStringList onWorker = run(false);
    const QStringList onMain = run(true);
    ASSERT_GT(onWorker.size(), kRecords);
    EXPECT_EQ(onWorker.size(), onMain.size());
    for (qsizetype i = 0; i < std::min(onWorker.size(), onMain.size()); ++i)
        ASSERT_EQ(onWorker[i], onMain[i]) << "row " << i;
}

// A step the file refuses in the middle of the import (a trigger of the
// connection, as a constraint would) fails the import for its caller, on
// either frame: nothing of it is stored, not even the payees and categories
// its first steps wrote, and the same file imports whole afterwards.
TEST_F(ImportStepsOnWorkerTest, ARefusedStepFailsTheImportAndStoresNothingOfIt)
{
    const QByteArray bytes = manyRecords(kRecords);
    for (const bool async : {true, false}) {
        SCOPED_TRACE(async ? "asynchronous import" : "import on the main thread");
        auto importer = loaded(QStringLiteral("refused-%1").arg(async), bytes);
        ASSERT_TRUE(importer);
        facade->saveData();
        const qint64 transactions = countOf(Transaction::entityName());
        const qint64 payees = countOf(Payee::entityName());
        qint64 lastKey = 0;
        {
            sqlite3_stmt* st = context().persistentStore()->statement(QStringLiteral("SELECT coalesce(max(Z_PK), 0) FROM \"%1\"").arg(transactionTable()));
            ASSERT_TRUE(st && sqlite3_step(st) == SQLITE_ROW);
            lastKey = sqlite3_column_int64(st, 0);
            sqlite3_reset(st);
        }
        const QByteArray trigger = QStringLiteral("CREATE TEMP TRIGGER refuse_rows BEFORE INSERT ON main.\"%1\" WHEN NEW.Z_PK > %2 "
                                                  "BEGIN SELECT RAISE(ABORT, 'the file takes no more rows'); END")
                                       .arg(transactionTable())
                                       .arg(lastKey + kRecords / 2)
                                       .toUtf8();
        ASSERT_TRUE(context().persistentStore()->exec(trigger.constData()));

        const OptionalError error = import(importer, async);
        EXPECT_TRUE(error.has_value());
        EXPECT_FALSE(context().isHoldingSave());
        EXPECT_FALSE(context().hasFailedHeldSave());
        EXPECT_EQ(countOf(Transaction::entityName()), transactions);
        EXPECT_EQ(countOf(Payee::entityName()), payees);
        auto reader = ManagedObjectContext::openReadOnly(DataAccessor::persistentStoreURL(), TalloraDataModel::current());
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->countForFetchRequest(FetchRequest(Transaction::entityName())), transactions);
        EXPECT_EQ(reader->countForFetchRequest(FetchRequest(Payee::entityName())), payees);

        ASSERT_TRUE(context().persistentStore()->exec("DROP TRIGGER temp.refuse_rows"));
        auto again = loaded(QStringLiteral("again-%1").arg(async), bytes);
        ASSERT_TRUE(again);
        EXPECT_FALSE(import(again, async).has_value());
        EXPECT_EQ(again->importCounts().created, kRecords + 1);
        EXPECT_GT(reader->countForFetchRequest(FetchRequest(Transaction::entityName())), transactions + kRecords);
    }
}

// An older book, too large to get its text index inside the open, fills it on
// a worker of its own connection while the program goes on: an import right
// after the open, and a plain save beside it, wait for the fill's steps and
// store everything.
TEST_F(ImportStepsOnWorkerTest, AnImportRightAfterTheOpenStoresEverythingWhileTheTextIndexFills)
{
    struct PaceBack {
        textsearch::FillPace was = textsearch::fillPace();
        ~PaceBack() { textsearch::setFillPace(was); }
    } paceBack;
    auto first = loaded(QStringLiteral("book"), manyRecords(3000));
    ASSERT_TRUE(first);
    ASSERT_FALSE(import(first, true).has_value());
    const QString path = DataAccessor::persistentStoreURL();
    const QByteArray bytes = manyRecords(kRecords);
    QElapsedTimer spent;
    spent.start();
    for (int round = 0; round < 40 && spent.elapsed() < 30000; ++round) {
        SCOPED_TRACE(round);
        TalloraManager::destroySharedManagerForTesting();
        // The book as an older version left it: no text index.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "DROP TRIGGER Z_Transaction_TEXT_insert; DROP TRIGGER Z_Transaction_TEXT_delete; DROP TRIGGER Z_Transaction_TEXT_update;"
                               "DROP INDEX IF EXISTS Z_Transaction_desc_nonplain; DROP TABLE Z_Transaction_TEXT", nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);
        textsearch::setFillPace({0, 20 + 7 * round, true, {}});
        facade = TalloraManager::sharedManager();
        const qint64 before = countOf(Transaction::entityName());
        auto importer = loaded(QStringLiteral("beside-fill-%1").arg(round), bytes);
        ASSERT_TRUE(importer);
        const OptionalError error = import(importer, true);
        ASSERT_FALSE(error.has_value()) << error->message.toStdString();
        EXPECT_EQ(importer->importCounts().created, kRecords + 1);
        EXPECT_EQ(countOf(Transaction::entityName()), before + kRecords + 1 + kRecords / 25);
        account(QStringLiteral("Saved beside the fill %1").arg(round));
        ASSERT_TRUE(context().save());
    }
}

// Another writer keeps the file through the whole import, longer than a
// save waits for it, so that the import's held save cannot begin: the import
// fails for its caller and the book keeps none of it, in the file or in the
// context; once the file is free the same file imports whole. (Both frames
// end the run in the same code, and each wait here is a save's full wait:
// the wizard's frame only.)
TEST_F(ImportStepsOnWorkerTest, AnImportTheFileIsKeptFromFailsAndStoresNothing)
{
    const QByteArray bytes = manyRecords(kRecords);
    auto importer = loaded(QStringLiteral("kept"), bytes);
    ASSERT_TRUE(importer);
    facade->saveData();
    const qint64 transactions = countOf(Transaction::entityName());
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(DataAccessor::persistentStoreURL()).constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const OptionalError error = import(importer, true);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_TRUE(error.has_value());
    EXPECT_FALSE(context().isHoldingSave());
    EXPECT_EQ(countOf(Transaction::entityName()), transactions);
    auto reader = ManagedObjectContext::openReadOnly(DataAccessor::persistentStoreURL(), TalloraDataModel::current());
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->countForFetchRequest(FetchRequest(Transaction::entityName())), transactions);

    auto again = loaded(QStringLiteral("free"), bytes);
    ASSERT_TRUE(again);
    EXPECT_FALSE(import(again, true).has_value());
    EXPECT_EQ(again->importCounts().created, kRecords + 1);
    EXPECT_EQ(reader->countForFetchRequest(FetchRequest(Transaction::entityName())), transactions + kRecords + 1 + kRecords / 25);
}

} // namespace
