// The bank list of the connect wizard with 20,000 cached banks (the size of
// the two providers' lists together):
// - the page opened until its list is built and painted (target 100 ms);
// - one search keystroke: the search over every bank's folded texts and the
//   table's repaint (target 16 ms);
// - beside it, a plain case-insensitive substring scan of the names alone,
//   the least any search of the list can cost.
#include "app/onlinebanking/OnlineBankProviderList.h"
#include "app/onlinebanking/SelectOnlineBankDataProviderVC.h"
#include "app/toolkit/TLNavigationController.h"
#include "core/online/OnlineBankService.h"
#include "platform/foundation/MainThread.h"
#include "platform/ui/SearchField.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>
#include <benchmark/benchmark.h>

namespace {

constexpr int kBanks = 20000;
const QString kServiceId = QStringLiteral("bench.tallora.banks");

std::vector<OnlineBankInfoPtr>& cachedBanks()
{
    static std::vector<OnlineBankInfoPtr> banks = [] {
        static const char* const words[] = {"Banque", "Sparkasse", "Crédit", "Volksbank", "Trust", "Savings", "Cooperative",
                                            "Raiffeisen", "Caisse", "Mutual", "Federal", "Première", "Nordic", "Union"};
        static const char* const countries[] = {"DE", "FR", "GB", "US", "AT", "IT", "ES", "NL", "BE", "CH", "PL", "CZ"};
        std::vector<OnlineBankInfoPtr> out;
        out.reserve(kBanks);
        for (int i = 0; i < kBanks; ++i) {
            auto b = std::make_shared<OnlineBankInfo>();
            b->serviceId = kServiceId;
            b->name = QStringLiteral("%1 %2 %3").arg(QString::fromUtf8(words[i % 14]), QString::fromUtf8(words[(i / 14) % 14])).arg(i);
            b->code = QStringLiteral("bank_%1").arg(i);
            b->countriesCodes = {QString::fromLatin1(countries[i % 12])};
            b->homeUrl = QStringLiteral("https://www.bank%1.example").arg(i);
            b->extraData[QStringLiteral("siteId")] = QString::number(100000 + i);
            out.push_back(std::move(b));
        }
        return out;
    }();
    return banks;
}

// A provider answering from its cache, as both real ones do after the first run.
class CachedBanksService : public OnlineBankService {
public:
    QString serviceId() const override { return kServiceId; }
    void fetchBanksDataProviders(std::function<void(const std::vector<OnlineBankInfoPtr>&)> success, OnlineBankErrorBlock) override
    {
        success(cachedBanks());
    }
};

struct Registered {
    Registered()
    {
        OnlineBankServicesFactory::registerServiceClassForTesting(QStringLiteral("CachedBanksService"),
                                                                  [] { return std::make_shared<CachedBanksService>(); });
    }
};

void spinUntil(const std::function<bool()>& done)
{
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
}

struct Stack {
    TLViewController root;
    std::unique_ptr<TLNavigationController> nav = std::make_unique<TLNavigationController>(&root);
    Stack() { nav->view()->setFrame(Rect(0, 0, 760, 560)); }
};

std::unique_ptr<SelectOnlineBankDataProviderVC> openList(Stack& stack)
{
    auto page = SelectOnlineBankDataProviderVC::createWithNavController(stack.nav.get());
    page->view()->setFrame(stack.nav->view()->bounds());
    stack.nav->pushViewController(page.get(), false);
    spinUntil([&] { return page->isLoaded(); });
    return page;
}

void BM_OpenListWithCachedBanksAndPaint(benchmark::State& state)
{
    static Registered registered;
    cachedBanks();
    Stack stack;
    for (auto _ : state) {
        auto page = openList(stack);
        const QImage shot = page->view()->grab().toImage();
        benchmark::DoNotOptimize(shot.constBits());
        state.PauseTiming();
        stack.nav->popViewControllerAnimated(false);
        page.reset();
        state.ResumeTiming();
    }
    state.counters["banks"] = kBanks;
}
BENCHMARK(BM_OpenListWithCachedBanksAndPaint)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The part of the open that runs on the worker: folding every bank's texts
// and sorting the list, timed by itself.
void BM_BuildListOfCachedBanks(benchmark::State& state)
{
    const auto& banks = cachedBanks();
    OnlineBankProviderList::Options options;
    options.serviceOrder = {kServiceId};
    for (auto _ : state) {
        auto list = OnlineBankProviderList::build(banks, options);
        benchmark::DoNotOptimize(list->count());
        state.PauseTiming();
        list.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildListOfCachedBanks)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SearchKeystrokeWithRepaint(benchmark::State& state)
{
    static Registered registered;
    Stack stack;
    auto page = openList(stack);
    const QStringList texts = {QStringLiteral("spa"), QStringLiteral("spar"), QStringLiteral("cred"), QStringLiteral("credi"),
                               QStringLiteral("bank_19"), QStringLiteral("fr")};
    long shown = 0;
    int i = 0;
    for (auto _ : state) {
        const QString& text = texts[i++ % texts.size()];
        page->searchTextChanged(text);
        // The page as shown: the table paints only the rows in its scroll view.
        const QImage shot = page->view()->grab().toImage();
        benchmark::DoNotOptimize(shot.constBits());
        shown += page->shownCount();
    }
    state.counters["shown per keystroke"] = double(shown) / double(state.iterations());
}
BENCHMARK(BM_SearchKeystrokeWithRepaint)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PlainSubstringScanOfNames(benchmark::State& state)
{
    const auto& banks = cachedBanks();
    const QStringList texts = {QStringLiteral("spa"), QStringLiteral("spar"), QStringLiteral("cred"), QStringLiteral("credi"),
                               QStringLiteral("bank_19"), QStringLiteral("fr")};
    int i = 0;
    for (auto _ : state) {
        const QString& text = texts[i++ % texts.size()];
        long hits = 0;
        for (const auto& b : banks)
            hits += b->name.contains(text, Qt::CaseInsensitive) ? 1 : 0;
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_PlainSubstringScanOfNames)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
