// The transaction fields over a stored book of 20,000 transactions on 200
// accounts with 5,000 payees, and 10,000 remembered descriptions: one
// keystroke in the payee field and in the description field (the list opens,
// narrows or closes as the typing asks), each beside a plain case-blind
// substring filter of the same names; opening the account field's picker;
// and creating the whole set of fields of a form for one account. A frame is
// 16 ms; the picker and the field set should take well under 100 ms, and
// nothing in them should grow with the book.
#include "BenchMain.h"
#include "StoredBook.h"

#include "app/toolkit/FloePopoverWindowController.h"
#include "app/toolkit/PopoversManager.h"
#include "app/transactions/fields/AttachImagesField.h"
#include "app/transactions/fields/MasterSlaveSwitchField.h"
#include "app/transactions/fields/MultiValueButtonField.h"
#include "app/transactions/fields/SwitchField.h"
#include "app/transactions/fields/TransactionAccountField.h"
#include "app/transactions/fields/TransactionAmountField.h"
#include "app/transactions/fields/TransactionCategoryField.h"
#include "app/transactions/fields/TransactionCheckField.h"
#include "app/transactions/fields/TransactionDateField.h"
#include "app/transactions/fields/TransactionDescriptionField.h"
#include "app/transactions/fields/TransactionNoteField.h"
#include "app/transactions/fields/TransactionPayeeField.h"
#include "app/transactions/fields/TransactionRepeatField.h"
#include "app/transactions/fields/TransactionTagsField.h"
#include "core/foundation/FSHelper.h"
#include "core/foundation/StringExtensions.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/FacadeReferenceData.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/TalloraManager.h"
#include "core/model/DataAccessor.h"
#include "core/model/Tag.h"
#include "platform/ui/Window.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// The first three counts go to writeStoredBook; the remembered descriptions are not among its
// arguments and are created one by one in Book's constructor.
constexpr int kTransactions = 20000;
constexpr int kAccountsInBook = 200;
constexpr int kPayeesInBook = 5000;
constexpr int kRemembered = 10000;

// One round narrows, widens and then changes the match. Of the numbers 0 to 9999 that end the
// descriptions, 3439 contain "1", 299 contain "12" and 20 contain "123"; going back to "12" and
// "1" lets the list grow again, and "7" replaces it with another 3439. After "7" the round starts
// over at "1".
const QStringList kTyped{QStringLiteral("1"), QStringLiteral("12"), QStringLiteral("123"), QStringLiteral("12"), QStringLiteral("1"),
                         QStringLiteral("7")};

// The host of the description field, answering as a form does: the
// remembered texts containing the typed text, folded once.
struct DescriptionHost : TransactionDescriptionFieldDelegate {
    // Runs in step with folded: folded[i] is the search form of items[i]'s text, so an entry must
    // be added to both or the filter below reads the wrong text or past the end.
    std::vector<std::shared_ptr<StringHistoryItem>> items;
    std::vector<QString> folded;
    std::vector<std::shared_ptr<StringHistoryItem>> transactionDescriptionFieldNeedItems(TransactionDescriptionField* field) override
    {
        const QString text = field->text();
        // An empty field keeps everything, so clearing the text brings back the whole list.
        if (text.isEmpty())
            return items;
        // The needle goes through the same folding as the stored texts, since the comparison below
        // works on folded text on both sides. It is folded once per call, not once per item.
        const QString needle = foldedForDecomposedSearch(text);
        std::vector<std::shared_ptr<StringHistoryItem>> out;
        // A linear pass that keeps the order of items; the result shares the item objects rather
        // than copying them.
        for (size_t i = 0; i < items.size(); ++i)
            if (containFoldedSubString(folded[i], needle))
                out.push_back(items[i]);
        return out;
    }
};

// Members are destroyed in reverse order, so the temporary folder goes last, and host goes before
// window. A field that was given &host must therefore be deleted before the Book ends, which each
// benchmark does itself.
struct Book {
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/tallora-fields-bench-XXXXXX")};
    bench_book::StoredBook stored;
    TalloraManager* facade = nullptr;
    std::shared_ptr<TLAccount> account;
    std::unique_ptr<platform::ui::Window> window;
    DescriptionHost host;
    QStringList payeeNames;
    QStringList descriptionTexts;

    Book()
    {
        // The book is written first because its folder is the data directory set next. The
        // directory, clock and reference data are all in place before sharedManager() is called
        // below.
        stored = bench_book::writeStoredBook(dir.filePath(QStringLiteral("book")), kTransactions, kAccountsInBook, kPayeesInBook);
        FSHelper::setApplicationDataDirectory(stored.folder);
        TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
        FacadeSubsystems::setReferenceData(std::make_shared<FacadeReferenceData>());
        // Without a fade, no animation time gets into the keystroke and picker figures.
        FloePopoverWindowController::setFadeDuration(0);
        // Rates from here: the benchmark asks no rate service.
        TransactionAmountField::setRateSource([](const QString&, const QString&) { return std::optional<double>(1.1); });
        facade = TalloraManager::sharedManager();
        auto user = facade->getUser();
        const auto accounts = user->accountsArray();
        // front() on an empty vector is undefined, so a book without accounts ends the program
        // here.
        if (accounts.empty())
            qFatal("no accounts");
        account = accounts.front();
        // Names are copied out once, so that the plain filter measures string matching alone and
        // not access to the model.
        for (const auto& p : user->payeesSortedArray())
            payeeNames << p->name();
        // Each round adds one entry to items, folded and descriptionTexts. The folded and plain
        // texts are both taken from the item itself, so the field and the plain filter search the
        // same strings.
        for (int i = 0; i < kRemembered; ++i) {
            auto item = facade->dataAccessor()->createStringHistoryItem(QStringLiteral("Groceries at market %1").arg(i), Date::now());
            host.items.push_back(item);
            host.folded.push_back(foldedForDecomposedSearch(item->string()));
            descriptionTexts << item->string();
        }
        window = std::make_unique<platform::ui::Window>(platform::ui::Rect{0, 0, 640, 820});
        window->makeKeyAndOrderFront();
        // Handles the events pending after the window is shown, so that they don't fall into the
        // first timed loop.
        QCoreApplication::processEvents();
    }
    // Called before the timed loop in each benchmark, which keeps the building of the book out of
    // the figures.
    static Book& shared() { return bench_main::fixtureUntilApplicationEnds<Book>(); }
    // Makes a field and puts it in the shown window at its own height. release() gives up the
    // smart pointer's ownership, so the caller must delete the field.
    template <typename T>
    T* field(TransactionDataSelectorFieldDelegate* delegate = nullptr)
    {
        T* f = TransactionDataSelectorField::createWithViewController<T>(nullptr, delegate).release();
        f->setFrame({10, 700, 600, f->height()});
        window->contentView()->addSubview(f);
        return f;
    }
};

// Run before a field is deleted: the popovers are dismissed, and events posted by their closing
// are handled while the field still exists.
void settlePopovers()
{
    PopoversManager::sharedPopoverManager()->dismissAllPopovers();
    QCoreApplication::processEvents();
}

void BM_PayeeFieldKeystroke(benchmark::State& state)
{
    Book& book = Book::shared();
    auto* f = book.field<TransactionPayeeField>();
    // Loads the payees ahead of the loop, so that this call is not counted as part of a keystroke.
    f->reloadPayees();
    int i = 0;
    for (auto _ : state) {
        f->payeeTextField()->setStringValue(kTyped.at(i++ % kTyped.size()));
        // The benchmark calls the change handler itself after setting the text, standing in for
        // the typing; the handler's work on the list is what is timed.
        f->controlTextDidChange();
    }
    state.counters["payees"] = double(book.payeeNames.size());
    settlePopovers();
    delete f;
}
BENCHMARK(BM_PayeeFieldKeystroke)->Unit(benchmark::kMillisecond);

void BM_PlainSubstringFilterOfThePayees(benchmark::State& state)
{
    Book& book = Book::shared();
    int i = 0;
    for (auto _ : state) {
        // Takes the same typed texts in the same order as the field's benchmark, so the two rows
        // can be compared.
        const QString& typed = kTyped.at(i++ % kTyped.size());
        QStringList kept;
        for (const QString& n : book.payeeNames)
            if (n.contains(typed, Qt::CaseInsensitive))
                kept << n;
        // Keeps the compiler from dropping a list that nothing else reads.
        benchmark::DoNotOptimize(kept);
    }
}
BENCHMARK(BM_PlainSubstringFilterOfThePayees)->Unit(benchmark::kMillisecond);

void BM_DescriptionFieldKeystroke(benchmark::State& state)
{
    Book& book = Book::shared();
    // The host answers each change of text with its own pass over all remembered items, so that
    // pass is part of the time measured.
    auto* f = book.field<TransactionDescriptionField>(&book.host);
    int i = 0;
    for (auto _ : state) {
        f->descriptionField()->setStringValue(kTyped.at(i++ % kTyped.size()));
        f->controlTextDidChange();
    }
    state.counters["remembered"] = double(book.host.items.size());
    settlePopovers();
    delete f;
}
BENCHMARK(BM_DescriptionFieldKeystroke)->Unit(benchmark::kMillisecond);

void BM_PlainSubstringFilterOfTheDescriptions(benchmark::State& state)
{
    Book& book = Book::shared();
    int i = 0;
    for (auto _ : state) {
        const QString& typed = kTyped.at(i++ % kTyped.size());
        QStringList kept;
        // Uses the unfolded texts. The typed texts are digits only, so ignoring case changes the
        // cost but not the matches.
        for (const QString& n : book.descriptionTexts)
            if (n.contains(typed, Qt::CaseInsensitive))
                kept << n;
        benchmark::DoNotOptimize(kept);
    }
}
BENCHMARK(BM_PlainSubstringFilterOfTheDescriptions)->Unit(benchmark::kMillisecond);

void BM_OpenAccountPicker(benchmark::State& state)
{
    Book& book = Book::shared();
    auto* f = book.field<TransactionAccountField>();
    f->setSelectedAccounts({book.account});
    for (auto _ : state) {
        f->fromBtnTapped(f->fromBtn());
        benchmark::DoNotOptimize(f->accountsSelectController());
        // The second tap closes the picker untimed, and its events are handled before the clock
        // resumes; otherwise the next timed tap would meet an open picker instead of opening one.
        state.PauseTiming();
        f->fromBtnTapped(f->fromBtn());
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["accounts"] = double(kAccountsInBook);
    settlePopovers();
    delete f;
}
BENCHMARK(BM_OpenAccountPicker)->Unit(benchmark::kMillisecond);

void BM_CreateFieldSetForAnAccount(benchmark::State& state)
{
    Book& book = Book::shared();
    for (auto _ : state) {
        std::vector<TransactionDataSelectorField*> made;
        auto* account = book.field<TransactionAccountField>();
        account->setSelectedAccounts({book.account});
        made.push_back(account);
        auto* amount = book.field<TransactionAmountField>();
        // Conversion is set up towards the account's currency; the fixed rate source from Book's
        // constructor stands in for a rate service.
        amount->setIsConversionAllowed(true);
        amount->setToCurrency(book.account->currencyName());
        made.push_back(amount);
        made.push_back(book.field<TransactionDateField>());
        made.push_back(book.field<TransactionCategoryField>());
        made.push_back(book.field<TransactionPayeeField>());
        made.push_back(book.field<TransactionDescriptionField>(&book.host));
        made.push_back(book.field<TransactionTagsField>());
        made.push_back(book.field<AttachImagesField>());
        made.push_back(book.field<TransactionCheckField>());
        made.push_back(book.field<TransactionNoteField>());
        made.push_back(book.field<TransactionRepeatField>());
        made.push_back(book.field<MultiValueButtonField>());
        made.push_back(book.field<MasterSlaveSwitchField>());
        made.push_back(book.field<SwitchField>());
        // Needs the finished vector: the order in which the fields were pushed is the order handed
        // over for tabbing.
        TransactionDataSelectorField::chainTabOrder(made);
        // Deleting is left out of the time but has to happen in each round, or the fields would
        // pile up in the shared window and later rounds would run with more views in it.
        state.PauseTiming();
        for (auto* f : made)
            delete f;
        state.ResumeTiming();
    }
    state.counters["transactions"] = double(book.stored.transactions);
}
BENCHMARK(BM_CreateFieldSetForAnAccount)->Unit(benchmark::kMillisecond);

} // namespace
