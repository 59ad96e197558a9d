// The category, payee and tag panes on stored books: a drop of one category
// onto another in a 500-category tree (one save, the tree rebuilt and
// painted) beside the facade's move and save alone; the merge of a category
// that holds a tenth of a 100k book's lines (one save; the longest turn of
// the main loop is reported as "longest_turn_ms", with the first and the
// closing turn) beside the same edits in one bracket alone, the delete of
// that category, and an idle loop's longest turn as their baseline; the
// merge and the delete of a category of 50,000 transactions, each in a new
// process beside a floor writing the same rows in plain SQL; a rename of a
// payee of 2,000 transactions; and the payees pane listing 5,000 payees.
#include "FreshProcess.h"
#include "MainLoopStall.h"
#include "StoredBook.h"

#include "app/categories/CategoriesTableViewController.h"
#include "app/categories/CategoryDeleteSettingsViewController.h"
#include "app/categories/CategorySaveBracket.h"
#include "app/categories/ReferenceRearrangeSettingsViewController.h"
#include "app/toolkit/TLTableView.h"
#include "core/foundation/FSHelper.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/TalloraManager.h"
#include "core/model/DataAccessor.h"
#include "core/model/Payee.h"
#include "core/model/User.h"
#include "core/sync/engine/SyncCommitQueue.h"
#include "core/sync/engine/SyncEngine.h"
#include "platform/store/ManagedObjectContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

// The shared facade on a freshly written book.
struct Open {
    TalloraManager* facade = nullptr;
    explicit Open(int transactions, int payees = bench_book::kPayees)
    {
        static int n = 0;
        const auto book = bench_book::writeStoredBook(bench_book::benchFolder(QStringLiteral("categorybench")).filePath(QStringLiteral("book%1").arg(++n)), transactions,
                                                      bench_book::kAccounts, payees);
        FSHelper::setApplicationDataDirectory(book.folder);
        TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
        facade = TalloraManager::sharedManager();
    }
    ~Open()
    {
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        FSHelper::setApplicationDataDirectory(QString());
    }
    std::shared_ptr<TLCategory> category(const QString& name)
    {
        for (const auto& c : facade->getTopCategories())
            if (c->name() == name)
                return c;
        return nullptr;
    }
    // Top-level categories up to the count, made in one bracket.
    void fillTopLevel(int count)
    {
        CategorySaveBracket bracket;
        for (int i = int(facade->getTopCategories().size()); i < count; ++i)
            facade->createCategoryForUser(facade->getUser(), QStringLiteral("Extra %1").arg(i, 3, 10, QLatin1Char('0')),
                                          QStringLiteral("tl2_category_icon_010"), nullptr, 1);
        bracket.commit(QString());
    }
};

void BM_CategoryTreeDropOntoAnother(benchmark::State& state)
{
    Open o(1000);
    o.fillTopLevel(500);
    auto tree = CategoriesTableViewController::create();
    tree->setCategoryTypeMask(1);
    tree->view()->setFrameSize({400, 700});
    const bool facadeOnly = state.range(0) == 1;
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto moved = o.category(QStringLiteral("Extra %1").arg(100 + i, 3, 10, QLatin1Char('0')));
        auto onto = o.category(QStringLiteral("Extra %1").arg(300 + i, 3, 10, QLatin1Char('0')));
        ++i;
        state.ResumeTiming();
        if (facadeOnly) {
            CategorySaveBracket bracket;
            o.facade->updateCategory(moved, moved->name(), moved->imageFileName(), onto);
            bracket.commit(QString());
        } else {
            tree->beginDragOfCategories({moved});
            tree->outlineView()->dropAt({onto.get(), -1});
            tree->outlineView()->repaint();
        }
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_CategoryTreeDropOntoAnother)->Arg(0)->Arg(1)->ArgNames({"facade_only"})->Unit(benchmark::kMillisecond)->Iterations(10);

// The page's Done, turned on the main loop until its work is over and every
// object it let go of is released, under the stall probe: the whole wait,
// the longest gap between two turns and the main thread's CPU time within
// it, the Done's own turn, and the longest loop pass once the work was near
// its end (the last slice, the closing save and the release).
struct PageRun {
    double totalMs = 0;
    double longestTurnMs = 0;
    double longestTurnCpuMs = 0;
    double firstTurnMs = 0;
    double closingTurnMs = 0;
};

PageRun runPageOnTheLoop(CategoryDeleteSettingsViewController& page, ManagedObjectContext& ctx)
{
    PageRun run;
    bench_stall::MainLoopStall stall;
    stall.start();
    QElapsedTimer whole;
    whole.start();
    QElapsedTimer call;
    call.start();
    page.tapDone();
    run.firstTurnMs = double(call.nsecsElapsed()) / 1e6;
    while (page.isWorking()) {
        call.restart();
        QCoreApplication::processEvents();
        if (!page.isWorking())
            run.closingTurnMs = double(call.nsecsElapsed()) / 1e6;
    }
    while (ctx.objectsWaitingForRelease() > 0) {
        call.restart();
        QCoreApplication::processEvents();
        run.closingTurnMs = std::max(run.closingTurnMs, double(call.nsecsElapsed()) / 1e6);
    }
    run.totalMs = double(whole.nsecsElapsed()) / 1e6;
    stall.stop();
    run.longestTurnMs = stall.longestGapMs();
    run.longestTurnCpuMs = stall.longestGapCpuMs();
    return run;
}

void runPageOnTheLoop(benchmark::State& state, CategoryDeleteSettingsViewController& page, ManagedObjectContext& ctx)
{
    const PageRun run = runPageOnTheLoop(page, ctx);
    state.counters["longest_turn_ms"] = std::max(state.counters["longest_turn_ms"].value, run.longestTurnMs);
    state.counters["longest_turn_cpu_ms"] = std::max(state.counters["longest_turn_cpu_ms"].value, run.longestTurnCpuMs);
    state.counters["first_turn_ms"] = std::max(state.counters["first_turn_ms"].value, run.firstTurnMs);
    state.counters["closing_turn_ms"] = std::max(state.counters["closing_turn_ms"].value, run.closingTurnMs);
}

void BM_CategoryMergeOfATenthOfTheBook(benchmark::State& state)
{
    const bool bracketOnly = state.range(0) == 1;
    for (auto _ : state) {
        state.PauseTiming();
        auto o = std::make_unique<Open>(100000);
        auto removed = o->category(QStringLiteral("Category 1"));
        auto target = o->category(QStringLiteral("Category 2"));
        state.counters["lines"] = double(removed->categoryAssigments().size());
        state.ResumeTiming();
        if (bracketOnly) {
            CategorySaveBracket bracket(CategorySaveBracket::Mode::TransactionsMultiEdit);
            CategoryDeleteSettingsViewController::rewriteUsersOfRemovedCategory(removed->transactionsArray(), removed, target);
            o->facade->deleteCategory(removed);
            bracket.commit(QString());
        } else {
            auto page = CategoryDeleteSettingsViewController::create();
            page->setCategoriesForRemove({removed});
            page->chooseMerge(true);
            page->categoryDidSelected(target);
            runPageOnTheLoop(state, *page, *o->facade->dataAccessor()->managedObjectContext());
        }
        state.PauseTiming();
        o.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CategoryMergeOfATenthOfTheBook)->Arg(0)->Arg(1)->ArgNames({"bracket_only"})->Unit(benchmark::kMillisecond)->Iterations(1);

// The same category deleted: its amount leaves every transaction that held it.
void BM_CategoryDeleteOfATenthOfTheBook(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto o = std::make_unique<Open>(100000);
        auto removed = o->category(QStringLiteral("Category 1"));
        state.counters["lines"] = double(removed->categoryAssigments().size());
        state.ResumeTiming();
        auto page = CategoryDeleteSettingsViewController::create();
        page->setCategoriesForRemove({removed});
        page->chooseMerge(false);
        runPageOnTheLoop(state, *page, *o->facade->dataAccessor()->managedObjectContext());
        state.PauseTiming();
        o.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CategoryDeleteOfATenthOfTheBook)->Unit(benchmark::kMillisecond)->Iterations(1);

// The probe on an idle loop beside the book's facade: what a loop that does
// nothing shows as its longest turn on this machine at this load.
void BM_CategoryMergeIdleLoopBaseline(benchmark::State& state)
{
    Open o(1000);
    for (auto _ : state) {
        bench_stall::MainLoopStall stall;
        stall.start();
        QElapsedTimer idle;
        idle.start();
        while (idle.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        stall.stop();
        state.counters["longest_turn_ms"] = std::max(state.counters["longest_turn_ms"].value, stall.longestGapMs());
    }
}
BENCHMARK(BM_CategoryMergeIdleLoopBaseline)->Unit(benchmark::kMillisecond)->Iterations(1);

// A category that holds 50,000 transactions, half of a 100k book of two
// categories (a third of its transactions incomes, the rest expenses), merged
// into the other or deleted, each in a new process on a fresh copy of the
// book, beside a floor that writes the same rows in plain SQL in one
// transaction: the lines moved (or, on delete, the lines of the removed
// category dropped, each transaction's only line) and the category row
// removed. The time is the page's, from Done to the last object released;
// "floor_ms" and "ratio" are the floor's; the longest turn of the main loop
// is the most of the runs. Medians of the runs. With "syncs" the book's user
// syncs (each changed transaction's record joins the sync queue), and the
// floor also writes one queue row a transaction with the record the page
// queued for it.
constexpr int kBigCategoryBookRows = 100000;

QString bigCategoryBook()
{
    static const QString folder = [] {
        const QString f = bench_book::benchFolder(QStringLiteral("categorybench")).filePath(QStringLiteral("big-category"));
        bench_book::writeStoredBook(f, kBigCategoryBookRows, bench_book::kAccounts, bench_book::kPayees, bench_book::kFixedNewestDate, 2);
        return f;
    }();
    return folder;
}

QString freshCopyOfBigCategoryBook()
{
    static int n = 0;
    const QString book = bigCategoryBook();
    bench_book::StoredBook stored;
    stored.folder = book;
    stored.path = QDir(book).filePath(QStringLiteral("ipadTallora.sqlite"));
    return bench_book::copyOfBook(stored, bench_book::benchFolder(QStringLiteral("categorybench")).filePath(QStringLiteral("copy%1").arg(++n))).folder;
}

// The book's user made a syncing one, as signing in leaves it, saved before
// the measure starts.
QString startSyncing(TalloraManager* facade)
{
    auto user = facade->getUser();
    auto engine = SyncEngine::shared();
    if (!user || !engine)
        return QStringLiteral("the book has no user or sync engine");
    user->setSyncEnabled(true);
    user->setSyncLogin(QStringLiteral("bench@example.com"));
    if (!facade->saveData())
        return QStringLiteral("the syncing user was not saved");
    engine->queue().enableSyncCommandsTracking();
    return QString();
}

bench_fresh::Figures pageOnBigCategory(const QString& folder, bool merge, bool syncs)
{
    bench_fresh::Figures f;
    FSHelper::setApplicationDataDirectory(folder);
    TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
    TalloraManager* facade = TalloraManager::sharedManager();
    if (syncs)
        if (const QString failure = startSyncing(facade); !failure.isEmpty())
            f[QStringLiteral("failure")] = failure;
    std::shared_ptr<TLCategory> removed, target;
    for (const auto& c : facade->getTopCategories()) {
        if (c->name() == QStringLiteral("Category 1"))
            removed = c;
        else if (c->name() == QStringLiteral("Category 2"))
            target = c;
    }
    if (!removed || !target) {
        f[QStringLiteral("failure")] = QStringLiteral("the book has no Category 1 and 2");
    } else if (f.contains(QStringLiteral("failure"))) {
    } else {
        f[QStringLiteral("lines")] = double(removed->assigmentsCountIncludingChilds());
        auto page = CategoryDeleteSettingsViewController::create();
        page->setCategoriesForRemove({removed});
        page->chooseMerge(merge);
        if (merge)
            page->categoryDidSelected(target);
        const PageRun run = runPageOnTheLoop(*page, *facade->dataAccessor()->managedObjectContext());
        f[QStringLiteral("first_ms")] = run.totalMs;
        f[QStringLiteral("longest_turn_ms")] = run.longestTurnMs;
        f[QStringLiteral("longest_turn_cpu_ms")] = run.longestTurnCpuMs;
        f[QStringLiteral("closing_turn_ms")] = run.closingTurnMs;
        if (!removed->isDeleted())
            f[QStringLiteral("failure")] = QStringLiteral("the category is still there");
        if (syncs)
            f[QStringLiteral("queued")] = double(facade->getUser()->syncCommandsCount());
    }
    TalloraManager::destroySharedManagerForTesting();
    TalloraManager::setClockForSharedManager(nullptr);
    FSHelper::setApplicationDataDirectory(QString());
    return f;
}

// The floor: the same rows written with plain SQL, one prepared statement
// per kind of row, in one transaction; with syncs, one queue row a
// transaction too, its record of the shape the queue holds for such a change
// (the transaction's identifier and its category lines).
bench_fresh::Figures floorOfBigCategory(const QString& folder, bool merge, bool syncs)
{
    bench_fresh::Figures f;
    QElapsedTimer t;
    t.start();
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(QDir(folder).filePath(QStringLiteral("ipadTallora.sqlite"))).constData(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    const qint64 removed = bench_book::pkByName(db, "Z_Category", "Category 1");
    const qint64 target = bench_book::pkByName(db, "Z_Category", "Category 2");
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    struct Line {
        qint64 pk;
        QByteArray transactionGID;
        double amount;
    };
    std::vector<Line> lines;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       syncs ? "SELECT a.Z_PK, t.GID, a.amount FROM Z_CategoryAssigment a JOIN Z_Transaction t ON t.Z_PK = a.\"transaction\" "
                               "WHERE a.category = ?"
                             : "SELECT Z_PK, '', 0 FROM Z_CategoryAssigment WHERE category = ?",
                       -1, &st, nullptr);
    sqlite3_bind_int64(st, 1, removed);
    while (sqlite3_step(st) == SQLITE_ROW)
        lines.push_back({sqlite3_column_int64(st, 0), QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))), sqlite3_column_double(st, 2)});
    sqlite3_finalize(st);
    QByteArray targetGID;
    sqlite3_prepare_v2(db, "SELECT GID FROM Z_Category WHERE Z_PK = ?", -1, &st, nullptr);
    sqlite3_bind_int64(st, 1, target);
    if (sqlite3_step(st) == SQLITE_ROW)
        targetGID = QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_prepare_v2(db, merge ? "UPDATE Z_CategoryAssigment SET category = ?, assigmentNumber = 0 WHERE Z_PK = ?" : "DELETE FROM Z_CategoryAssigment WHERE Z_PK = ?",
                       -1, &st, nullptr);
    sqlite3_stmt* queue = nullptr;
    const qint64 user = bench_book::maxPk(db, "Z_User");
    const int userEntity = bench_book::storedEntityId(db, "User");
    const int commandEntity = bench_book::storedEntityId(db, "SyncCommand");
    qint64 commandPk = bench_book::maxPk(db, "Z_SyncCommand");
    if (syncs)
        sqlite3_prepare_v2(db,
                           "INSERT INTO Z_SyncCommand (Z_PK, Z_ENT, commandId, objectType, objectGID, objectXMLData, objectXMLDataType, revision, \"order\", "
                           "isPending, user, user_ent) VALUES (?, ?, 1, 1, ?, ?, 1, 0, ?, 0, ?, ?)",
                           -1, &queue, nullptr);
    bool ok = true;
    qint64 order = 0;
    for (const Line& line : lines) {
        int i = 1;
        if (merge)
            sqlite3_bind_int64(st, i++, target);
        sqlite3_bind_int64(st, i, line.pk);
        ok = ok && sqlite3_step(st) == SQLITE_DONE;
        sqlite3_reset(st);
        if (!syncs)
            continue;
        const QByteArray record = "<objectData objectGID='" + line.transactionGID + "'>\n<categories>\n" +
                                  (merge ? "<category amount='" + QByteArray::number(line.amount) + "' name='Category 2' objectGID='" + targetGID +
                                               "'>\n</category>\n"
                                         : QByteArray()) +
                                  "</categories>\n<images>\n</images>\n<tags_list>\n</tags_list>\n</objectData>\n";
        sqlite3_bind_int64(queue, 1, ++commandPk);
        sqlite3_bind_int(queue, 2, commandEntity);
        sqlite3_bind_text(queue, 3, line.transactionGID.constData(), int(line.transactionGID.size()), SQLITE_STATIC);
        sqlite3_bind_text(queue, 4, record.constData(), int(record.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(queue, 5, order++);
        sqlite3_bind_int64(queue, 6, user);
        sqlite3_bind_int(queue, 7, userEntity);
        ok = ok && sqlite3_step(queue) == SQLITE_DONE;
        sqlite3_reset(queue);
    }
    sqlite3_finalize(st);
    sqlite3_finalize(queue);
    sqlite3_prepare_v2(db, "DELETE FROM Z_Category WHERE Z_PK = ?", -1, &st, nullptr);
    sqlite3_bind_int64(st, 1, removed);
    ok = ok && sqlite3_step(st) == SQLITE_DONE;
    sqlite3_finalize(st);
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    f[QStringLiteral("first_ms")] = double(t.nsecsElapsed()) / 1e6;
    f[QStringLiteral("rows")] = double(lines.size());
    if (!ok)
        f[QStringLiteral("failure")] = QStringLiteral("the floor's writes failed");
    return f;
}

const bool kBigMergeMeasure = bench_fresh::registerMeasure("category-merge-50k", [](const QString& folder) { return pageOnBigCategory(folder, true, false); });
const bool kBigDeleteMeasure = bench_fresh::registerMeasure("category-delete-50k", [](const QString& folder) { return pageOnBigCategory(folder, false, false); });
const bool kBigMergeFloor = bench_fresh::registerMeasure("category-merge-50k-floor", [](const QString& folder) { return floorOfBigCategory(folder, true, false); });
const bool kBigDeleteFloor = bench_fresh::registerMeasure("category-delete-50k-floor", [](const QString& folder) { return floorOfBigCategory(folder, false, false); });
const bool kBigMergeSyncing = bench_fresh::registerMeasure("category-merge-50k-sync", [](const QString& folder) { return pageOnBigCategory(folder, true, true); });
const bool kBigDeleteSyncing = bench_fresh::registerMeasure("category-delete-50k-sync", [](const QString& folder) { return pageOnBigCategory(folder, false, true); });
const bool kBigMergeSyncingFloor = bench_fresh::registerMeasure("category-merge-50k-sync-floor", [](const QString& folder) { return floorOfBigCategory(folder, true, true); });
const bool kBigDeleteSyncingFloor = bench_fresh::registerMeasure("category-delete-50k-sync-floor", [](const QString& folder) { return floorOfBigCategory(folder, false, true); });

void runBigCategory(benchmark::State& state, const char* measure, const char* floor)
{
    std::vector<double> page, floors, ratios, closing;
    double longest = 0, longestCpu = 0, lines = 0, queued = 0;
    for (auto _ : state) {
        QString failure;
        const auto done = bench_fresh::runInFreshProcess(measure, freshCopyOfBigCategoryBook(), &failure);
        if (done.isEmpty() || !done.value(QStringLiteral("failure")).toString().isEmpty()) {
            state.SkipWithError(qPrintable(failure.isEmpty() ? done.value(QStringLiteral("failure")).toString() : failure));
            break;
        }
        const auto base = bench_fresh::runInFreshProcess(floor, freshCopyOfBigCategoryBook(), &failure);
        if (base.isEmpty() || !base.value(QStringLiteral("failure")).toString().isEmpty()) {
            state.SkipWithError(qPrintable(failure.isEmpty() ? base.value(QStringLiteral("failure")).toString() : failure));
            break;
        }
        const double ms = done.value(QStringLiteral("first_ms")).toDouble();
        const double floorMs = base.value(QStringLiteral("first_ms")).toDouble();
        state.SetIterationTime(ms / 1000.0);
        page.push_back(ms);
        floors.push_back(floorMs);
        ratios.push_back(ms / floorMs);
        closing.push_back(done.value(QStringLiteral("closing_turn_ms")).toDouble());
        longest = std::max(longest, done.value(QStringLiteral("longest_turn_ms")).toDouble());
        longestCpu = std::max(longestCpu, done.value(QStringLiteral("longest_turn_cpu_ms")).toDouble());
        lines = done.value(QStringLiteral("lines")).toDouble();
        queued = done.value(QStringLiteral("queued")).toDouble();
    }
    state.counters["median_ms"] = bench_fresh::median(page);
    state.counters["floor_ms"] = bench_fresh::median(floors);
    state.counters["ratio"] = bench_fresh::median(ratios);
    state.counters["closing_turn_ms"] = bench_fresh::median(closing);
    state.counters["longest_turn_ms"] = longest;
    state.counters["longest_turn_cpu_ms"] = longestCpu;
    state.counters["lines"] = lines;
    if (queued > 0)
        state.counters["queued"] = queued;
}

void BM_CategoryMergeOf50000Transactions(benchmark::State& state)
{
    if (state.range(0) == 1)
        runBigCategory(state, "category-merge-50k-sync", "category-merge-50k-sync-floor");
    else
        runBigCategory(state, "category-merge-50k", "category-merge-50k-floor");
}
BENCHMARK(BM_CategoryMergeOf50000Transactions)->Arg(0)->Arg(1)->ArgNames({"syncs"})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CategoryDeleteOf50000Transactions(benchmark::State& state)
{
    if (state.range(0) == 1)
        runBigCategory(state, "category-delete-50k-sync", "category-delete-50k-sync-floor");
    else
        runBigCategory(state, "category-delete-50k", "category-delete-50k-floor");
}
BENCHMARK(BM_CategoryDeleteOf50000Transactions)->Arg(0)->Arg(1)->ArgNames({"syncs"})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PayeeRenameOf2000Transactions(benchmark::State& state)
{
    Open o(100000);  // 50 payees, 2,000 transactions each
    auto payees = o.facade->getUser()->payeesSortedArray();
    int i = 0;
    for (auto _ : state) {
        auto p = payees[size_t(i % int(payees.size()))];
        o.facade->updatePayee(p, QStringLiteral("Renamed %1").arg(i++));
    }
}
BENCHMARK(BM_PayeeRenameOf2000Transactions)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PayeesPaneListing5000(benchmark::State& state)
{
    Open o(1000, 5000);
    auto pane = ReferenceRearrangeSettingsViewController::create(ReferencePaneKind::payees());
    for (auto _ : state) {
        pane->reloadData();
        pane->tableView()->repaint();
    }
    state.counters["rows"] = double(pane->rows().size());
}
BENCHMARK(BM_PayeesPaneListing5000)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
