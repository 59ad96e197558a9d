// The category, payee and tag panes on stored books: a drop of one category
// onto another in a 500-category tree (one save, the tree rebuilt and
// painted) beside the facade's move and save alone; the merge of a category
// that holds a tenth of a 100k book's lines (one save; the longest turn of
// the main loop is reported as "longest_turn_ms") beside the same edits in
// one bracket alone; a rename of a payee of 2,000 transactions; and the
// payees pane listing 5,000 payees.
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

void BM_CategoryMergeOfATenthOfTheBook(benchmark::State& state)
{
    const bool bracketOnly = state.range(0) == 1;
    double longest = 0;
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
            // The longest stretch between two turns of the main loop.
            QElapsedTimer since;
            since.start();
            QTimer beat;
            beat.setInterval(0);
            QObject::connect(&beat, &QTimer::timeout, [&] {
                longest = std::max(longest, double(since.elapsed()));
                since.restart();
            });
            beat.start();
            page->tapDone();
            while (page->isWorking())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            beat.stop();
        }
        state.PauseTiming();
        o.reset();
        state.ResumeTiming();
    }
    if (!bracketOnly)
        state.counters["longest_turn_ms"] = longest;
}
BENCHMARK(BM_CategoryMergeOfATenthOfTheBook)->Arg(0)->Arg(1)->ArgNames({"bracket_only"})->Unit(benchmark::kMillisecond)->Iterations(1);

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
