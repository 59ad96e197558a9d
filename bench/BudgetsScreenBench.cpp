// The budgets screen in the main window over a stored book of 100k
// transactions with 50 monthly budgets (each watching two accounts and two
// categories): a budget picked in the side bar to the screen painted with its
// transactions listed, beside the facade's transactionsForBudget alone; and
// an expense in a watched category to the side bar, the panels and the list
// repainted.
#include "BenchMain.h"
#include "StoredBook.h"

#include "app/planning/budgets/TLBudgetsViewController.h"
#include "app/shell/MainContentViewController.h"
#include "app/shell/ShellFacade.h"
#include "app/shell/macTalloraViewController.h"
#include "core/foundation/FSHelper.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "core/model/Budget.h"
#include "core/planning/FacadeBudgets.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Window.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {

constexpr int kBookTransactions = 100000;
constexpr int kBudgets = 50;
constexpr double kBookNow = 1.7e9;

// Everything a benchmark here needs, set up once outside the timed loops. The constructor goes
// from stored book to facade, budgets and main window, each step relying on the one before, and
// the destructor takes the window down before the facade it shows.
struct Shown {
    TalloraManager* facade = nullptr;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::unique_ptr<macTalloraViewController> main;
    std::vector<std::shared_ptr<Budget>> budgets;
    std::vector<std::shared_ptr<TLCategory>> categories;
    std::vector<std::shared_ptr<TLAccount>> accounts;

    Shown()
    {
        const auto book = bench_book::writeStoredBook(bench_book::benchFolder(QStringLiteral("budgetscreenbench")).filePath(QStringLiteral("book")), kBookTransactions);
        // The data folder and the clock have to be in place before the first sharedManager call
        // below, which brings up the facade on them.
        FSHelper::setApplicationDataDirectory(book.folder);
        clock->setStartDate(Date(kBookNow));
        TalloraManager::setClockForSharedManager(clock);
        ShellFacade::setShared(nullptr);
        TLBudgetsViewController::registerInBudgetsSection();
        facade = TalloraManager::sharedManager();
        auto user = facade->getUser();
        accounts = user->accountsArray();
        for (const auto& c : facade->getTopCategories())
            categories.push_back(c);
        auto part = FacadeBudgets::shared();
        for (int i = 0; i < kBudgets; ++i) {
            BudgetFields f;
            f.name = QStringLiteral("Budget %1").arg(i);
            f.balance = 500;
            f.currencyName = QStringLiteral("USD");
            // The modulo wraps the pairs round the book's lists, so neither list may be empty.
            // With 5 accounts, budget 4 watches accounts 4 and 0; with 12 categories, budget 7
            // watches categories 7 and 0.
            f.accountsToMonitor = {accounts[size_t(i) % accounts.size()], accounts[size_t(i + 1) % accounts.size()]};
            f.categoriesToMonitor = {categories[size_t(i) % categories.size()], categories[size_t(i + 5) % categories.size()]};
            // 120 days back puts about four monthly periods behind the clock's now, so the budgets
            // have past periods as well as a current one.
            f.startDate = Date(kBookNow).dateByAddingTimeInterval(-86400.0 * 120);
            budgets.push_back(part->createRepeatableBudgetForUser(user, f));
        }
        UserDefaults::standardUserDefaults()->setInteger(1, kAppModeSettingsKey);
        main = std::make_unique<macTalloraViewController>();
        main->showWindow();
        main->mainSideBarController()->setAppMode(AppModeBudgets, false, true);
        // Events queued while the window was built run here and a first paint follows, so neither
        // is charged to the first measured pick.
        QCoreApplication::processEvents();
        paint();
    }
    ~Shown()
    {
        main.reset();
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        SectionScreens::unregisterScreen(QStringLiteral("TLBudgetsViewController"));
        FSHelper::setApplicationDataDirectory(QString());
    }
    // Null when the budgets section holds no controller of this type; pick then skips the waiting
    // and only paints.
    TLBudgetsViewController* screen() const
    {
        return dynamic_cast<TLBudgetsViewController*>(main->mainContentViewController()->budgetsController());
    }
    // repaint draws before it returns, where update would only queue a paint event that could fall
    // outside the timing.
    void paint() { main->window()->widget()->repaint(); }
    // Shows the budget as a side-bar click does and waits for its rows.
    void pick(const std::shared_ptr<Budget>& b)
    {
        TLBudgetsViewController* s = screen();
        // Read before the click, so a report that arrives during the call itself still counts as a
        // change and the loop below ends at once.
        const int reports = s ? s->searchReportCount() : 0;
        main->mainSideBarController()->budgetDidSelectedFromSideBar(b);
        // A changed count means the search has reported. The guard ends the wait after 100000
        // turns if no report comes.
        for (int guard = 0; s && s->searchReportCount() == reports && guard < 100000; ++guard)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        paint();
    }
};

// Made by the first benchmark that needs it and kept for the others; the
// main window goes before the application object does.
Shown& shown()
{
    static std::unique_ptr<Shown> s;
    if (!s) {
        s = std::make_unique<Shown>();
        // The lambda needs no capture because s is static. Left to static destruction, the window
        // would be torn down after main has returned; the reset leaves the pointer empty by then.
        bench_main::beforeApplicationEnds([] { s.reset(); });
    }
    return *s;
}

} // namespace

static void BM_SideBarPickToScreenPainted(benchmark::State& state)
{
    Shown& s = shown();
    size_t i = 0;
    // Successive picks name different budgets, so the selection changes each time; after the 50th
    // the round starts again at the first.
    for (auto _ : state)
        s.pick(s.budgets[i++ % s.budgets.size()]);
    state.counters["budgets"] = double(s.budgets.size());
}
BENCHMARK(BM_SideBarPickToScreenPainted)->Unit(benchmark::kMillisecond);

// Walks the budgets in the same order as the pick benchmark, without window or event loop, so the
// difference between the two is the screen's share.
static void BM_TransactionsForBudgetAlone(benchmark::State& state)
{
    Shown& s = shown();
    auto part = FacadeBudgets::shared();
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(part->transactionsForBudget(s.budgets[i++ % s.budgets.size()]));
}
BENCHMARK(BM_TransactionsForBudgetAlone)->Unit(benchmark::kMillisecond);

static void BM_ExpenseToBarPanelAndRowPainted(benchmark::State& state)
{
    Shown& s = shown();
    const auto& b = s.budgets.front();
    // Untimed. It puts the first budget on screen, which watches accounts 0 and 1 and categories 0
    // and 5, so the expenses below on account 0 and category 0 concern what is shown.
    s.pick(b);
    int i = 0;
    for (auto _ : state) {
        // Amounts run from 3 to 9 and repeat: i = 6 gives 9, i = 7 gives 3 again. The same value
        // is passed as the single category's share, so the split matches the total.
        const double amount = 3.0 + i++ % 7;
        auto t = s.facade->createWithdrawTransactionForAccount(s.accounts[0], QString(), QStringLiteral("Lunch"), QString(), QStringLiteral("USD"),
                                                                amount, std::nullopt, amount, 0, Date(kBookNow), {s.categories[0]},
                                                                {amount}, QString(), {}, QString(), {}, QString());
        // Lets updates queued by the new expense reach the widgets before the paint that closes
        // the measurement.
        QCoreApplication::processEvents();
        s.paint();
        benchmark::DoNotOptimize(t);
    }
}
// The count is fixed because the expenses are not removed and the book is shared: a run adds 30
// transactions rather than a number the library picks.
BENCHMARK(BM_ExpenseToBarPanelAndRowPainted)->Unit(benchmark::kMillisecond)->Iterations(30);
