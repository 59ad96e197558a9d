// The preferences window on the stored 100k book: opened on each pane and
// painted (the first open of the window), and a switch from the General pane
// to each pane and its paint; target 100 ms for both. Beside them, what the
// panes read from the facade, alone: the category tree, the sorted payees,
// the tags, the currency lists, the form options and the backups folder.
#include "StoredBook.h"

#include "app/settings/TLBackupManager.h"
#include "app/settings/TLPreferencePanelController.h"
#include "core/foundation/FSHelper.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/TalloraManager.h"
#include "core/model/AppSettings.h"
#include "core/model/User.h"
#include "platform/ui/Window.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QWidget>
#include <benchmark/benchmark.h>

namespace {

constexpr int kTransactions = 100000;

TalloraManager* openBook()
{
    static TalloraManager* facade = [] {
        const bench_book::StoredBook& book = bench_book::processBook(QStringLiteral("prefsbench"), kTransactions);
        FSHelper::setApplicationDataDirectory(book.folder);
        TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
        TalloraManager* f = TalloraManager::sharedManager();
        TLPreferencePanelController::registerWithShell();
        return f;
    }();
    return facade;
}

// The window as the user sees it: every view painted once.
void paint(TLPreferencePanelController* prefs)
{
    QWidget* w = prefs->window()->widget();
    benchmark::DoNotOptimize(w->grab());
}

void BM_PreferencesFirstOpenOnPane(benchmark::State& state)
{
    openBook();
    const int pane = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        TLPreferencePanelController::resetShared();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        TLPreferencePanelController* prefs = TLPreferencePanelController::shared();
        prefs->openPreferencePanel(pane);
        paint(prefs);
    }
    state.SetLabel(TLPreferencePanelController::itemIdentifier(pane).toStdString());
    TLPreferencePanelController::resetShared();
}
BENCHMARK(BM_PreferencesFirstOpenOnPane)->DenseRange(0, kPreferencePaneCount - 1)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_PreferencesSwitchToPane(benchmark::State& state)
{
    openBook();
    const int pane = int(state.range(0));
    const int from = pane == 4 ? 5 : 4;
    TLPreferencePanelController* prefs = TLPreferencePanelController::shared();
    prefs->openPreferencePanel(from);
    paint(prefs);
    for (auto _ : state) {
        state.PauseTiming();
        prefs->activatePane(from);
        paint(prefs);
        state.ResumeTiming();
        prefs->activatePane(pane);
        paint(prefs);
    }
    state.SetLabel(TLPreferencePanelController::itemIdentifier(pane).toStdString());
    TLPreferencePanelController::resetShared();
}
BENCHMARK(BM_PreferencesSwitchToPane)->DenseRange(0, kPreferencePaneCount - 1)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// What the panes show, read from the facade without any view.
void BM_FacadeReadsOfThePanes(benchmark::State& state)
{
    TalloraManager* f = openBook();
    for (auto _ : state) {
        std::shared_ptr<User> user = f->getUser();
        std::vector<std::shared_ptr<TLCategory>> tree;
        for (const auto& top : user->getTopCategories())
            User::addCategoryWithChilds(top, tree);
        benchmark::DoNotOptimize(tree.size());
        benchmark::DoNotOptimize(user->payeesSortedArray().size());
        benchmark::DoNotOptimize(user->tagsArray().size());
        std::shared_ptr<AppSettings> settings = user->appSettings();
        benchmark::DoNotOptimize(settings->basicFieldsOptionsArray().size() + settings->extendedFieldsOptionsArray().size());
        benchmark::DoNotOptimize(TLBackupManager::sharedInstance()->countOfAlreadyCreatedRegularBackups());
    }
}
BENCHMARK(BM_FacadeReadsOfThePanes)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace
