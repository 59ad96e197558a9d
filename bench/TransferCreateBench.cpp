// Creating transfers and refunds through the facade on a real store whose two
// accounts already hold 10k cleared transactions each: every iteration is one
// whole operation (balance snapshot, two linked legs, description memory,
// balance events, one save).
#include "core/foundation/CurrencyConverter.h"
#include "core/foundation/FSHelper.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/FacadeReferenceData.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Applied to each of the two accounts, so the fill loop creates 20,000 transactions. Raising it
// lengthens the one-time setup and enlarges the store that every benchmark here works against.
constexpr int kTransactionsPerAccount = 10000;

// Fixture that owns the temporary store and the objects the benchmarks pass to the facade. `dir`
// is declared first and so destroyed last: the directory still exists while the destructor body
// runs and while the shared pointers are released.
struct Book {
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/tallora-transferbench-XXXXXX")};
    TalloraManager* facade = nullptr;
    std::shared_ptr<TLAccount> eur, usd;
    std::vector<std::shared_ptr<TLCategory>> categories;
    std::shared_ptr<WithdrawTransaction> expense;

    Book()
    {
        // Directories, reference data and clock are process-wide settings, so they are put in
        // place before the first sharedManager() call below, and the manager starts on the
        // temporary paths and the manual clock.
        FSHelper::setApplicationDataDirectory(dir.filePath(QStringLiteral("data")));
        UserDefaults::setStorageDirectory(dir.filePath(QStringLiteral("defaults")));
        FacadeSubsystems::setReferenceData(std::make_shared<FacadeReferenceData>());
        TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
        facade = TalloraManager::sharedManager();
        // Known rates, so that nothing is queued for download while measuring.
        CurrencyConverter* converter = CurrencyConverter::sharedCurrencyConverter();
        // The archive's folder may not exist yet in a fresh temporary directory. The rates must be
        // on disk before loadData() runs, since that call is what brings them into the converter.
        QDir().mkpath(QFileInfo(converter->filePath()).absolutePath());
        KeyedArchive::archiveRootObject({{QStringLiteral("currencyDict"), QVariantMap{{"USD", 1.0}, {"EUR", 0.9}}}}, converter->filePath());
        converter->loadData();
        auto user = facade->getUser();
        DataAccessor* data = facade->dataAccessor();
        auto make = [&](const QString& name, const QString& currency) {
            auto a = data->createManagedObject<TLAccount>();
            a->setName(name);
            a->setCurrencyName(currency);
            a->setOpeningBalance(1000.0);
            a->setClearTransactionOnCreation(true);
            user->addAccountsObject(a);
            return a;
        };
        eur = make(QStringLiteral("Euro"), QStringLiteral("EUR"));
        usd = make(QStringLiteral("Dollar"), QStringLiteral("USD"));
        for (const char* n : {"Food", "Rent"}) {
            auto c = data->createManagedObject<TLCategory>();
            c->setName(QString::fromLatin1(n));
            categories.push_back(c);
        }
        for (const auto& account : {eur, usd}) {
            for (int i = 0; i < kTransactionsPerAccount; ++i) {
                auto t = data->createManagedObject<WithdrawTransaction>();
                // Amounts cycle through 97 values and are never zero: i = 0 gives -0.25, i = 96
                // gives -96.25, and i = 97 is back at -0.25.
                t->setAmount(-(i % 97) - 0.25);
                // Dates rise by 3600 per step, so no two transactions of one account share a date,
                // while both accounts get the same series.
                t->setDate(Date(1.6e9 + i * 3600.0));
                t->setStatus(2);
                account->addTransactionsHistoryObject(t);
            }
        }
        // Needs the filled history, because front() on an empty one is undefined. The cast gives
        // null if the first entry is of another type.
        expense = std::dynamic_pointer_cast<WithdrawTransaction>(eur->transactionsHistory().front());
        // Saves the whole fill here, so that the first measured operation does not have to write
        // it as well.
        facade->saveData();
    }
    // The manager goes first, while the paths it was started with are still set; only then are the
    // clock, subsystems and directories reset.
    ~Book()
    {
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        FacadeSubsystems::reset();
        FSHelper::setApplicationDataDirectory(QString());
        UserDefaults::setStorageDirectory(QString());
    }
};

// Built on the first call and then shared by all benchmarks. Each one calls it before its timing
// loop, which keeps the setup out of the results. Transactions made by earlier iterations stay in
// the book.
Book& book()
{
    static Book b;
    return b;
}

void BM_TransferBetweenCurrencies(benchmark::State& state)
{
    Book& b = book();
    for (auto _ : state) {
        // The category amounts run parallel to `categories` and add up to the transfer: 60 for
        // Food plus 40 for Rent is 100.
        auto out = b.facade->createTransferTransactionFromAccount(b.eur, b.usd, QStringLiteral("Savings"), {}, 100.0, 1.1, 0.0, Date::now(),
                                                                  Date::now(), b.categories, {60.0, 40.0}, QStringLiteral("Bank"), {}, {},
                                                                  {QStringLiteral("Moving")});
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_TransferBetweenCurrencies)->Unit(benchmark::kMillisecond);

void BM_ScheduledTransferFrame(benchmark::State& state)
{
    Book& b = book();
    for (auto _ : state) {
        // The extra nullptr in third place selects a different overload; the other arguments match
        // the benchmark above, so the two timings can be compared.
        auto out = b.facade->createTransferTransactionFromAccount(b.eur, b.usd, nullptr, QStringLiteral("Savings"), {}, 100.0, 1.1, 0.0,
                                                                  Date::now(), Date::now(), b.categories, {60.0, 40.0},
                                                                  QStringLiteral("Bank"), {}, {}, {QStringLiteral("Moving")});
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_ScheduledTransferFrame)->Unit(benchmark::kMillisecond);

void BM_SplitRefundOverTwoAccounts(benchmark::State& state)
{
    Book& b = book();
    for (auto _ : state) {
        // The figures agree with each other: 10 + 10 over the accounts and 12 + 8 over the
        // categories both make the total of 20. Every iteration refunds the same expense, which
        // belongs to the euro account.
        auto made = b.facade->createSplitedRefundTransactionForAccounts({b.eur, b.usd}, {10.0, 10.0}, b.expense, QStringLiteral("Back"),
                                                                        QStringLiteral("Shop"), QStringLiteral("EUR"), 1.1, 20.0,
                                                                        QStringLiteral("EUR"), 0.0, Date::now(), b.categories, {12.0, 8.0},
                                                                        {}, {}, {}, {}, {});
        benchmark::DoNotOptimize(made);
    }
}
BENCHMARK(BM_SplitRefundOverTwoAccounts)->Unit(benchmark::kMillisecond);

} // namespace
