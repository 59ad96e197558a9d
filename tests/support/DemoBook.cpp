// Writes a small, believable book where the program looks for its data, so
// a person (or a screenshot script) can open the real window over accounts,
// groups and a few months of transactions:
//
//   HOME=/tmp/demo build/tests/tallora_demo_book [--transactions N] [--seed S] [--pin PIN]
//   HOME=/tmp/demo build/app/macTallora
//
// TALLORA_DATA_DIR is honoured as the program honours it. Everything goes
// through the facade, so balances and stored rows are what the program itself
// would have made. A folder that already holds a book is left alone.
#include "platform/foundation/Date.h"
#include "core/foundation/FSHelper.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AccountGroup.h"
#include "core/model/Category.h"
#include "core/model/CategoryCodes.h"
#include "core/model/User.h"
#include "support/OperationFieldsBuilder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cstdio>

namespace {

// Picks the branch of createAccount that builds the account; a value without a case there yields
// null, and main stops with an error.
enum class Kind { Cash, Cheque, Savings, Credit };

// One row of the demo's account table. The strings are literals, so a row owns nothing; name and
// group are read as UTF-8, the currency code as Latin-1.
struct AccountPlan {
    const char* name;
    const char* group;
    Kind kind;
    const char* currency;
    double opening;
};

// The order of the rows matters: main pays the salaries into the first one and uses it as the
// source of the transfer, and takes index 3 (Savings) as the target. A row inserted above Savings
// would send the transfer to another account.
const AccountPlan kAccounts[] = {
    {"Checking", "Everyday", Kind::Cheque, "USD", 2450.00},  {"Wallet", "Everyday", Kind::Cash, "USD", 120.00},
    {"Visa Card", "Everyday", Kind::Credit, "USD", 0.00},    {"Savings", "Savings", Kind::Savings, "USD", 12500.00},
    {"Holiday Fund", "Savings", Kind::Savings, "EUR", 800.00},
};

// Runs in parallel with kDescriptions: one index picks from both, and its range comes from this
// table's size. Index 3, for example, gives Power & Light with Electricity bill, so a payee added
// here needs a description at the same place.
const char* const kPayees[] = {"Green Grocer", "City Transit", "Corner Cafe",  "Power & Light", "Book Nook",
                               "Fuel Stop",    "Pharmacy Plus", "Cinema Ten", "Hardware Hub",  "Bakery Lane"};

const char* const kDescriptions[] = {"Weekly groceries", "Bus pass",     "Coffee",     "Electricity bill", "Novel",
                                     "Fuel",             "Prescription", "Film night", "Paint and brushes", "Bread"};

// Turns one row into an account through the facade call that fits its kind. The result may be
// null, which the caller has to check.
std::shared_ptr<TLAccount> createAccount(TalloraManager& facade, const std::shared_ptr<User>& user, const AccountPlan& plan, qint64 group)
{
    const QString name = QString::fromUtf8(plan.name);
    const QString currency = QString::fromLatin1(plan.currency);
    switch (plan.kind) {
    case Kind::Credit:
        return testsupport::AccountEntry().name(name).currency(currency).openingBalance(plan.opening).group(group)
            .balanceDisplayMode(1).inNetWorth(true).creditLimit(5000).createCreditCard(facade, user);
    case Kind::Cash:
        return facade.createCashAccountForUser(user, name, QString(), plan.opening, currency, 1, group, false, false, {}, true, QString(), {},
                                               std::nullopt, false);
    case Kind::Cheque:
        return facade.createBankChequeAccountForUser(user, name, QString(), plan.opening, currency, 1, group, false, false, {}, true,
                                                     QString(), {}, std::nullopt, false);
    case Kind::Savings:
        return facade.createBankSavingsAccountForUser(user, name, QString(), plan.opening, currency, 1, group, false, false, {}, true,
                                                      QString(), {}, std::nullopt, false);
    }
    // Reached only when kind holds a value that no case handles.
    return nullptr;
}

// Reads the word after the option as a whole number. The fallback is used when the option is
// absent, has no word after it, or is followed by something that is not a number or is negative:
// "--seed -5" gives 7, while "--transactions 0" is accepted as 0.
int argValue(const QStringList& args, const QString& name, int fallback)
{
    const int at = args.indexOf(name);
    // An option that comes last has no value to read: in a list of three with the option at index
    // 2, at + 1 is 3 and would be past the end.
    if (at < 0 || at + 1 >= args.size())
        return fallback;
    bool ok = false;
    const int v = args.at(at + 1).toInt(&ok);
    return ok && v >= 0 ? v : fallback;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Qt derives its per-application paths from these two names, so they are set before the data
    // folder is asked for.
    QCoreApplication::setOrganizationName(QStringLiteral("Tallora"));
    QCoreApplication::setApplicationName(QStringLiteral("macTallora"));
    const QStringList args = app.arguments();
    if (args.contains(QStringLiteral("--help"))) {
        std::puts("usage: tallora_demo_book [--transactions N] [--seed S] [--pin PIN]\n"
                  "Writes a demo book into the program's data folder (HOME / TALLORA_DATA_DIR).");
        return 0;
    }
    const int transactions = argValue(args, QStringLiteral("--transactions"), 240);
    // The same seed repeats the same draws, in the order account, payee, amount, day. Adding or
    // moving a draw changes the whole book for a given seed, and the dates still shift with the
    // current day.
    QRandomGenerator random(quint32(argValue(args, QStringLiteral("--seed"), 7)));

    const QString folder = FSHelper::applicationDataDirectory();
    // Checked before the shared facade is first asked for, so a run that finds a book ends without
    // opening it.
    if (QFileInfo::exists(QDir(folder).filePath(QStringLiteral("ipadTallora.sqlite")))) {
        std::fprintf(stderr, "A book already exists in %s; nothing written.\n", qPrintable(folder));
        return 1;
    }
    QDir().mkpath(folder);

    TalloraManager* facade = TalloraManager::sharedManager();
    auto user = facade->getUser();
    if (!user) {
        std::fprintf(stderr, "No user could be made in %s.\n", qPrintable(folder));
        return 1;
    }

    // Filled in the order of kAccounts, which is what lets accounts[3] below stand for Savings.
    std::vector<std::shared_ptr<TLAccount>> accounts;
    for (const AccountPlan& plan : kAccounts) {
        // A group that could not be made does not end the run; its account is then created with
        // group id 0.
        auto group = facade->createAccountGroupWithName(QString::fromUtf8(plan.group), user, QStringLiteral("USD"));
        auto account = createAccount(*facade, user, plan, group ? group->groupId() : 0);
        // Stopping at the first failure keeps this list as long as kAccounts, so the fixed index
        // used for the transfer stays in range.
        if (!account) {
            std::fprintf(stderr, "The account %s could not be made.\n", plan.name);
            return 1;
        }
        accounts.push_back(account);
    }

    const auto expenses = facade->getTopCategoriesWithType(int(CategoryType::Expense));
    const auto incomes = facade->getTopCategoriesWithType(int(CategoryType::Income));
    // Both lists must have an entry: the loop below takes a remainder by expenses.size(), and the
    // salaries use incomes.front().
    if (expenses.empty() || incomes.empty()) {
        std::fprintf(stderr, "The book has no initial categories.\n");
        return 1;
    }

    // Spread over the last six months, newest today; a salary each month.
    const Date today = Date::now();
    for (int i = 0; i < transactions; ++i) {
        const auto& account = accounts[size_t(random.bounded(int(accounts.size())))];
        const int pick = random.bounded(int(std::size(kPayees)));
        // The upper bound is exclusive, so amounts run from 2.00 to 119.99.
        const double amount = double(random.bounded(200, 12000)) / 100.0;
        // Goes back 0 to 179 days, counted in steps of 86400 seconds.
        const Date when = today.dateByAddingTimeInterval(-86400.0 * random.bounded(180));
        // The entry is in the account's own currency, so the original amount and the amount are
        // equal, and one category carries all of it. The remainder ties each payee to one
        // category: with 4 categories, pick 7 takes index 3.
        testsupport::TransactionEntry()
            .account(account)
            .payee(QString::fromUtf8(kPayees[pick]))
            .description(QString::fromUtf8(kDescriptions[pick]))
            .originalCurrency(account->currencyName())
            .originalAmount(amount)
            .amount(amount)
            .date(when)
            .split({expenses[size_t(pick) % expenses.size()]}, {amount})
            .createWithdraw(*facade);
    }
    // The salaries fall 1, 31, 61, 91, 121 and 151 days back, all on the first account.
    for (int month = 0; month < 6; ++month) {
        testsupport::TransactionEntry()
            .account(accounts.front())
            .payee(QStringLiteral("Employer Ltd"))
            .description(QStringLiteral("Salary"))
            .originalCurrency(QStringLiteral("USD"))
            .originalAmount(3200)
            .amount(3200)
            .date(today.dateByAddingTimeInterval(-86400.0 * (30 * month + 1)))
            .split({incomes.front()}, {3200})
            .createDeposit(*facade);
    }
    // Both accounts are in USD, so the single amount of 500 holds for either side.
    testsupport::TransferEntry().from(accounts.front()).to(accounts[3]).amount(500).date(today.dateByAddingTimeInterval(-86400.0 * 3))
        .description(QStringLiteral("Monthly saving")).create(*facade);

    // A book behind the PIN screen, for the scripts that look at the lock.
    if (const qsizetype at = args.indexOf(QStringLiteral("--pin")); at >= 0 && at + 1 < args.size())
        facade->setUserProtectionPassword(args[at + 1]);

    // The 7 stands for the six salaries and the one transfer, so the default of 240 is reported as
    // 247.
    std::printf("Demo book written to %s: %zu accounts, %d transactions.\n", qPrintable(folder), accounts.size(), transactions + 7);
    // Takes the facade down while the QCoreApplication still exists, since app goes away when main
    // returns.
    TalloraManager::destroySharedManagerForTesting();
    return 0;
}
