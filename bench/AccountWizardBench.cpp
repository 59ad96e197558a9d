// The account wizard on a stored book of 20k transactions over five
// accounts: opening the wizard on its type page, opening the account form
// for a new account and for editing a stored account, and generating and
// showing a 480-instalment loan schedule, beside the loan's plan code alone
// making the same 480 instalments. Each should stay well under 100 ms.
#include "StoredBook.h"

#include "app/accounts/wizard/CreateAccountWizardPage1ViewController.h"
#include "app/accounts/wizard/CreateAccountWizardViewController.h"
#include "app/accounts/wizard/PaymentPlanOptions.h"
#include "app/accounts/wizard/PaymentPlanViewControllers.h"
#include "core/foundation/FSHelper.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/TalloraManager.h"
#include "core/model/DataAccessor.h"
#include "core/model/LoanAccount.h"
#include "core/model/TalloraDataModel.h"
#include "platform/store/ManagedObjectContext.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {

// Measures how long the account wizard's pages take to build and draw, and what part of the loan
// schedule's time is the plan calculation. The page benchmarks first make an Opened, which starts
// the shared manager on the stored book, and then build, paint and destroy a fresh page in every
// iteration. The last benchmark needs no book and runs the plan code on a context of its own.
constexpr int kBookTransactions = 20000;

const bench_book::StoredBook& book()
{
    return bench_book::processBook(QStringLiteral("wizardbench"), kBookTransactions);
}

// Must outlive the pages built on it: the folder and clock are set before the manager is asked
// for, and put back only after it is destroyed.
struct Opened {
    TalloraManager* facade = nullptr;
    std::shared_ptr<TLAccount> account;
    Opened()
    {
        FSHelper::setApplicationDataDirectory(book().folder);
        TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
        facade = TalloraManager::sharedManager();
        ManagedObjectContext* ctx = facade->dataAccessor()->managedObjectContext();
        account = bench_book::storedNamed<TLAccount>(ctx, QStringLiteral("Account 1"));
    }
    ~Opened()
    {
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        FSHelper::setApplicationDataDirectory(QString());
    }
};

// Draws at once into an image that is thrown away, so no window or event loop is needed. All pages
// get the same size, which keeps their times comparable.
void paint(View* v)
{
    v->setFrameSize(CreateAccountWizardViewController::wizardSize());
    v->renderToImage();
}

} // namespace

static void BM_OpenWizardOnItsTypePage(benchmark::State& state)
{
    Opened o;
    for (auto _ : state) {
        CreateAccountWizardViewController wizard;
        wizard.openAccountCreationSheetAction(nullptr);
        paint(wizard.view());
    }
}
BENCHMARK(BM_OpenWizardOnItsTypePage)->Unit(benchmark::kMillisecond)->Iterations(10);

static void BM_OpenAccountFormForANewLoan(benchmark::State& state)
{
    Opened o;
    for (auto _ : state) {
        auto form = CreateAccountWizardPage1ViewController::createWithAccountClass(AccountKind::Loan);
        paint(form->view());
    }
}
BENCHMARK(BM_OpenAccountFormForANewLoan)->Unit(benchmark::kMillisecond)->Iterations(10);

static void BM_OpenAccountFormToEditAStoredAccount(benchmark::State& state)
{
    Opened o;
    // Read before the loop, so the count is not part of the time.
    state.counters["transactions"] = double(o.account->transactionsHistoryCount());
    for (auto _ : state) {
        // The kind is dereferenced unchecked, so the stored account must be of a kind
        // accountKindOfAccount() knows.
        auto form = CreateAccountWizardPage1ViewController::createWithAccountClass(*accountKindOfAccount(o.account));
        // Edit mode and the account are both set before view() is asked for, so what gets painted
        // is the form for that account.
        form->setIsEditMode(true);
        form->setAccountToEdit(o.account);
        paint(form->view());
    }
}
BENCHMARK(BM_OpenAccountFormToEditAStoredAccount)->Unit(benchmark::kMillisecond)->Iterations(10);

static void BM_Generate480InstalmentsAndShowTheSchedule(benchmark::State& state)
{
    Opened o;
    for (auto _ : state) {
        auto options = std::make_shared<PaymentPlanOptions>();
        options->principalAmount = 350000;
        options->apr = 4.25;
        options->numberOfMonths = 480;
        options->principalCurrency = QStringLiteral("USD");
        options->startDate = Date::now();
        options->firstDueDate = Date::now().dateByAddingTimeInterval(30 * 86400.0);
        // Takes no arguments and works from the fields of options, so it comes after all of them
        // are set and before the schedule is given the plan.
        options->regeneratePlan();
        PaymentPlanViewController schedule;
        schedule.setPaymentPlan(options);
        paint(schedule.view());
        benchmark::DoNotOptimize(schedule.principalSum());
    }
}
BENCHMARK(BM_Generate480InstalmentsAndShowTheSchedule)->Unit(benchmark::kMillisecond)->Iterations(10);

static void BM_PlanCodeAloneMakes480Instalments(benchmark::State& state)
{
    // Taken once, so every iteration makes the same plan; the first due date is 30 * 86400 =
    // 2592000 seconds later.
    const Date start = Date::now();
    for (auto _ : state) {
        // A new context each time keeps instalments from piling up across iterations. It is
        // declared before items and so outlives them.
        ManagedObjectContext scratch(nullptr, TalloraDataModel::current());
        auto items = LoanAccount::generatePaymentPlan(350000, 4.25, 480, start, start.dateByAddingTimeInterval(30 * 86400.0),
                                                      QStringLiteral("USD"), &scratch);
        benchmark::DoNotOptimize(items.size());
    }
}
BENCHMARK(BM_PlanCodeAloneMakes480Instalments)->Unit(benchmark::kMillisecond)->Iterations(10);
