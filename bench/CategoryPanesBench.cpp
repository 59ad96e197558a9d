// The category, payee and tag panes on stored books: a drop of one category
// onto another in a 500-category tree (one save, the tree rebuilt and
// painted) beside the facade's move and save alone; the merge of a category
// that holds a tenth of a 100k book's lines (one save; the longest turn of
// the main loop is reported as "longest_turn_ms", with the first and the
// closing turn) beside the same edits in one bracket alone, the delete of
// that category, and an idle loop's longest turn as their baseline; a rename
// of a payee of 2,000 transactions; and the payees pane listing 5,000 payees.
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
#include "platform/store/ManagedObjectContext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <benchmark/benchmark.h>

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
// object it let go of is released, under the stall probe. Counters: the
// longest gap between two turns and the main thread's CPU time within it,
// the Done's own turn, and the longest loop pass once the work was near its
// end (the last slice, the closing save and the release).
void runPageOnTheLoop(benchmark::State& state, CategoryDeleteSettingsViewController& page, ManagedObjectContext& ctx)
{
    bench_stall::MainLoopStall stall;
    stall.start();
    QElapsedTimer call;
    call.start();
    page.tapDone();
    const double first = double(call.nsecsElapsed()) / 1e6;
    double closing = 0;
    while (page.isWorking()) {
        call.restart();
        QCoreApplication::processEvents();
        if (!page.isWorking())
            closing = double(call.nsecsElapsed()) / 1e6;
    }
    while (ctx.objectsWaitingForRelease() > 0) {
        call.restart();
        QCoreApplication::processEvents();
        closing = std::max(closing, double(call.nsecsElapsed()) / 1e6);
    }
    stall.stop();
    state.counters["longest_turn_ms"] = std::max(state.counters["longest_turn_ms"].value, stall.longestGapMs());
    state.counters["longest_turn_cpu_ms"] = std::max(state.counters["longest_turn_cpu_ms"].value, stall.longestGapCpuMs());
    state.counters["first_turn_ms"] = std::max(state.counters["first_turn_ms"].value, first);
    state.counters["closing_turn_ms"] = std::max(state.counters["closing_turn_ms"].value, closing);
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
            std::vector<std::shared_ptr<SyncObject>> users = removed->transactionsArray();
            for (const auto& t : users) {
                const double s = CategoryDeleteSettingsViewController::correctOperationSignForCategoryWhichNeedToRemove(removed, t);
                CategoryDeleteSettingsViewController::updateTransaction(
                    t, CategoryDeleteSettingsViewController::mergeSplit(t, removed, target, s), s);
            }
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
