// One keystroke in the pickers over a real store: the payee picker with
// 5,000 payees and the category check list with 500 categories (50 top-level
// categories of 9 subcategories each), each beside a plain case-blind
// substring filter over the same names and the collator-based containment a
// list would run per name without folded names. A frame is 16 ms.
#include "app/categories/CategoriesFlatCheckTableViewController.h"
#include "app/categories/PayeesSelectViewController.h"
#include "core/foundation/FSHelper.h"
#include "core/foundation/StringExtensions.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/FacadeReferenceData.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Category.h"
#include "core/model/Payee.h"
#include "core/model/User.h"
#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Times one change of the search text per iteration, for the pickers and for bare loops over the
// same names. All the benchmarks draw on one Book, built on the first call of Book::shared(),
// which each of them makes before its timed loop so that filling the store is not measured. Each
// then steps through these strings with its own counter. The sequence types up to "cafe" and
// deletes back to "ca", so each step, including the wrap to "c", adds or removes one character and
// no search repeats the one before it.
const QStringList kTyped{QStringLiteral("c"), QStringLiteral("ca"), QStringLiteral("caf"), QStringLiteral("cafe"),
                         QStringLiteral("caf"), QStringLiteral("ca")};

QString nameFor(int i)
{
    // The accented words matter: a case-blind contains() does not match "cafe" against "Café", so
    // the plain filters drop those names at the fourth string.
    static const QStringList words{QStringLiteral("Caf\u00e9"), QStringLiteral("Market"), QStringLiteral("B\u00e4ckerei"),
                                   QStringLiteral("Station"), QStringLiteral("Pharmacy"), QStringLiteral("Cinema")};
    // The word repeats every six numbers and the number keeps the name unique: 8 % 6 is 2, which
    // gives "Bäckerei 8". i must not be negative.
    return words.at(i % words.size()) + QLatin1Char(' ') + QString::number(i);
}

struct Book {
    // Declared first, so the folder exists before the constructor body uses its path and is
    // removed after the other members are destroyed.
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/tallora-pickers-bench-XXXXXX")};
    TalloraManager* facade = nullptr;
    std::vector<std::shared_ptr<Payee>> payees;
    QStringList payeeNames, categoryNames;

    Book()
    {
        // The directories, clock and reference data are put in place before sharedManager() is
        // called below.
        FSHelper::setApplicationDataDirectory(dir.path() + QStringLiteral("/data"));
        UserDefaults::setStorageDirectory(dir.path() + QStringLiteral("/defaults"));
        TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
        FacadeSubsystems::setReferenceData(std::make_shared<FacadeReferenceData>());
        facade = TalloraManager::sharedManager();
        auto user = facade->getUser();
        // Clears the top categories already there, so that the ones created below set the size of
        // the list.
        for (const auto& c : facade->getTopCategories())
            facade->deleteCategory(c);
        for (int t = 0; t < 50; ++t) {
            auto top = facade->createCategoryForUser(user, nameFor(t), QString(), nullptr, 1);
            categoryNames << top->name();
            // Subcategory numbers run from 1000 to 1449, clear of the top-level 0 to 49; t = 2, k
            // = 3 gives 1021, "Market 1021".
            for (int k = 0; k < 9; ++k)
                categoryNames << facade->createCategoryForUser(user, nameFor(1000 + t * 9 + k), QString(), top, 1)->name();
        }
        for (int i = 0; i < 5000; ++i)
            facade->createPayeeForUser(user, nameFor(i));
        payees = user->payeesSortedArray();
        for (const auto& p : payees)
            payeeNames << p->name();
    }
    static Book& shared()
    {
        // Built once and kept until exit, so repeated runs of a benchmark function reuse the same
        // store.
        static Book book;
        return book;
    }
};

void BM_PayeePickerKeystroke(benchmark::State& state)
{
    Book& book = Book::shared();
    // The delegate ignores the choice; declared before the popover, it outlives it.
    struct Opener : PayeesSelectViewControllerDelegate {
        void payeesSelectViewController(QObject*, const std::shared_ptr<Payee>&) override {}
    } opener;
    auto popover = PayeesSelectViewController::createPopoverWithDelegate(&opener, book.payees);
    // An unchecked cast: it relies on the popover's content being this controller.
    auto* content = static_cast<PayeesSelectViewController*>(popover->contentViewController());
    int i = 0;
    for (auto _ : state)
        content->setFilterString(kTyped.at(i++ % kTyped.size()));
    // Counts the payees handed to the picker, not those left by the filter.
    state.counters["names"] = double(book.payees.size());
}
BENCHMARK(BM_PayeePickerKeystroke)->Unit(benchmark::kMillisecond);

void BM_PlainSubstringFilterOfThePayees(benchmark::State& state)
{
    Book& book = Book::shared();
    int i = 0;
    for (auto _ : state) {
        const QString& typed = kTyped.at(i++ % kTyped.size());
        QStringList kept;
        for (const QString& n : book.payeeNames) {
            if (n.contains(typed, Qt::CaseInsensitive))
                kept << n;
        }
        // Keeps the compiler from discarding the list, which nothing else reads.
        benchmark::DoNotOptimize(kept);
    }
}
BENCHMARK(BM_PlainSubstringFilterOfThePayees)->Unit(benchmark::kMillisecond);

void BM_CollatorContainmentOfThePayees(benchmark::State& state)
{
    Book& book = Book::shared();
    int i = 0;
    for (auto _ : state) {
        const QString& typed = kTyped.at(i++ % kTyped.size());
        // Only counts matches, so unlike the plain filter this loop builds no list.
        int kept = 0;
        for (const QString& n : book.payeeNames)
            kept += containSubStringDecomposed(n, typed) ? 1 : 0;
        benchmark::DoNotOptimize(kept);
    }
}
BENCHMARK(BM_CollatorContainmentOfThePayees)->Unit(benchmark::kMillisecond);

void BM_CategoryCheckListKeystroke(benchmark::State& state)
{
    // Called only for its effect of filling the store, which the list is not handed directly.
    Book::shared();
    // The mask belongs to the class, not to one list, so it is set before create().
    CategoriesFlatCheckTableViewController::setClassCategoryTypeMask(1);
    auto list = CategoriesFlatCheckTableViewController::create();
    int i = 0;
    for (auto _ : state)
        list->doSearch(kTyped.at(i++ % kTyped.size()));
    // Read after the loop, following the last search.
    state.counters["categories"] = double(list->categoriesArray().size());
}
BENCHMARK(BM_CategoryCheckListKeystroke)->Unit(benchmark::kMillisecond);

void BM_PlainSubstringFilterOfTheCategories(benchmark::State& state)
{
    Book& book = Book::shared();
    int i = 0;
    for (auto _ : state) {
        const QString& typed = kTyped.at(i++ % kTyped.size());
        QStringList kept;
        for (const QString& n : book.categoryNames) {
            if (n.contains(typed, Qt::CaseInsensitive))
                kept << n;
        }
        benchmark::DoNotOptimize(kept);
    }
}
BENCHMARK(BM_PlainSubstringFilterOfTheCategories)->Unit(benchmark::kMillisecond);

} // namespace
