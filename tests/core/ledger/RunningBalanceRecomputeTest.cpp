// Running balances against a plain recompute for every row, in every
// display mode (cleared only, all, no stored mode) and for credit cards
// shown as available credit; one table for several accounts; the reload
// after a transaction of the account is deleted; a change worked out
// again from its date on only; an edit of the account itself; and a load
// too large for one turn, worked out over several.
#include "LedgerFixture.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TransactionSort.h"
#include "core/manager/TransactionsBalanceResults.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cmath>

namespace {

class RunningBalanceRecomputeTest : public LedgerFixture {
protected:
    // Counts what the table tells its delegate.
    struct Count : TransactionsBalanceResultsDelegate {
        int* n;
        explicit Count(int* c) : n(c) {}
        void balancesUpdated(TransactionsBalanceResults&) override { ++*n; }
    };

    // The balance after each transaction as the register shows it.
    static std::map<QString, double> recompute(TLAccount& account, std::vector<std::shared_ptr<Transaction>> list)
    {
        TransactionSort::sortTransactions(list, TransactionSort::Field::Date, true);
        const bool clearedOnly = account.balanceDisplayMode().value_or(0) == 0;
        auto* card = dynamic_cast<CreditCardAccount*>(&account);
        const bool credit = card && card->infoDisplayMode().value_or(0) == 1;
        const double limit = credit ? card->creditLimit().value_or(0) : 0;
        double r = account.openingBalance().value_or(0);
        std::map<QString, double> out;
        for (const auto& t : list) {
            if (t->status() == 2 || !clearedOnly)
                r += t->realAmount();
            out[t->GID()] = std::fabs(limit + r) <= 1e-4 ? 0.0 : limit + r;
        }
        return out;
    }

    std::vector<std::shared_ptr<Transaction>> fill(const std::shared_ptr<TLAccount>& a, int n, int seed)
    {
        std::vector<std::shared_ptr<Transaction>> list;
        for (int i = 0; i < n; ++i) {
            const int k = i * 7 + seed;
            std::shared_ptr<Transaction> t;
            if (k % 5 == 0)
                t = add<DepositTransaction>(a, 12.5 * (k % 4), 1000 + k % 11);
            else if (k % 11 == 0)
                t = add<RefundTransaction>(a, 3.1, 1000 + k % 11);
            else
                t = add(a, -1.1 * (k % 9), 1000 + k % 11);
            t->setStatus(k % 3 == 0 ? 1 : 2);
            if (k % 13 == 0)
                t->setIsVoidCheque(true);
            list.push_back(t);
        }
        a->invalidateBalanceCache();
        return list;
    }

    void expectRows(const TransactionsBalanceResults& results, const std::map<QString, double>& expected,
                    const std::vector<std::shared_ptr<Transaction>>& list, const char* what)
    {
        for (const auto& t : list) {
            const auto value = results.balanceForTransaction(*t);
            ASSERT_TRUE(value) << what;
            EXPECT_NEAR(*value, expected.at(t->GID()), 1e-9) << what << " " << t->GID().toStdString();
        }
    }
};

TEST_F(RunningBalanceRecomputeTest, EveryRowInEveryMode)
{
    auto cash = account(QStringLiteral("Cash"));
    cash->setOpeningBalance(40);
    auto card = std::dynamic_pointer_cast<CreditCardAccount>(account(QStringLiteral("Card"), QStringLiteral("USD"),
                                                                      QStringLiteral("CreditCardAccount")));
    ASSERT_TRUE(card);
    card->setCreditLimit(500);
    card->setOpeningBalance(-20);
    const auto cashRows = fill(cash, 80, 1);
    const auto cardRows = fill(card, 80, 2);

    auto results = TransactionsBalanceResults::createWithAccount(cash);
    auto cardResults = TransactionsBalanceResults::createWithAccount(card);
    for (std::optional<qint64> mode : {std::optional<qint64>(0), std::optional<qint64>(1), std::optional<qint64>()}) {
        cash->setBalanceDisplayMode(mode);
        card->setBalanceDisplayMode(mode);
        for (qint64 info : {0, 1}) {
            card->setInfoDisplayMode(info);
            results->load();
            cardResults->load();
            expectRows(*results, recompute(*cash, cashRows), cashRows, "cash");
            expectRows(*cardResults, recompute(*card, cardRows), cardRows, "card");
        }
    }
    // One table for all the user's accounts: each row in its own account.
    cash->setBalanceDisplayMode(1);
    card->setBalanceDisplayMode(0);
    results->loadAllAccounts();
    expectRows(*results, recompute(*cash, cashRows), cashRows, "all: cash");
    expectRows(*results, recompute(*card, cardRows), cardRows, "all: card");
}

TEST_F(RunningBalanceRecomputeTest, ReloadsWhenATransactionOfTheAccountGoes)
{
    auto cash = account(QStringLiteral("Cash"));
    cash->setBalanceDisplayMode(1);
    auto first = add(cash, -10, 100);
    auto second = add(cash, -5, 200);
    cash->invalidateBalanceCache();
    auto results = TransactionsBalanceResults::createWithAccount(cash);
    results->load();
    EXPECT_EQ(*results->balanceForTransaction(*second), -15);

    // Deleting cuts the account link before the event is heard.
    cash->removeTransactionsHistoryObject(first);
    first->setAccount(nullptr);
    facade->postNotificationName(tallora_events::TransactionDeleted, first);
    EXPECT_EQ(*results->balanceForTransaction(*second), -5);

    // A transaction moved to another account leaves this register too.
    auto third = add(cash, -1, 300);
    auto other = account(QStringLiteral("Other"));
    cash->removeTransactionsHistoryObject(second);
    second->setAccount(other);
    facade->postNotificationName(tallora_events::TransactionChanged, second);
    EXPECT_EQ(*results->balanceForTransaction(*third), -1);
    EXPECT_FALSE(results->balanceForTransaction(*second));
}

TEST_F(RunningBalanceRecomputeTest, ChangeIsWorkedOutFromItsDateOn)
{
    auto cash = account(QStringLiteral("Cash"));
    cash->setOpeningBalance(10);
    cash->setBalanceDisplayMode(1);
    std::vector<std::shared_ptr<Transaction>> rows;
    for (int i = 0; i < 100; ++i)
        rows.push_back(add(cash, -1.0 - i % 7, 1000 + 10 * i));  // dates in row order, 10 s apart
    cash->invalidateBalanceCache();
    auto results = TransactionsBalanceResults::createWithAccount(cash);
    results->load();
    auto told = 0;
    auto counter = std::make_shared<Count>(&told);
    results->setDelegate(counter);

    struct Step {
        const char* name;
        std::function<std::shared_ptr<Transaction>()> change;
        const char* event;
        size_t recomputed;  // rows worked out again
    };
    const Step steps[] = {
        {"the newest row's amount", [&] { rows[99]->setAmount(-50); return rows[99]; }, "changed", 1},
        {"a middle row's amount", [&] { rows[60]->setAmount(-3); return rows[60]; }, "changed", 40},
        {"a row moved from the middle to the end", [&] { rows[30]->setDate(Date(5000)); return rows[30]; }, "changed", 70},
        {"a row moved back to the middle", [&] { rows[30]->setDate(Date(1300)); return rows[30]; }, "changed", 70},
        {"a new row before the last ten", [&] { rows.push_back(add(cash, -4, 1905)); return rows.back(); }, "created", 10},
        {"the oldest row's status", [&] { rows[0]->setStatus(1); return rows[0]; }, "changed", 101},
    };
    for (const Step& step : steps) {
        told = 0;
        auto t = step.change();
        cash->invalidateBalanceCache();
        facade->postNotificationName(step.event == std::string("created") ? tallora_events::TransactionCreated : tallora_events::TransactionChanged, t);
        EXPECT_EQ(results->lastRecomputedRowCount(), step.recomputed) << step.name;
        EXPECT_EQ(told, 1) << step.name;
        expectRows(*results, recompute(*cash, rows), rows, step.name);
    }

    // A new opening balance works the account out again, without reading it.
    cash->setOpeningBalance(20);
    facade->postNotificationName(tallora_events::AccountBallanceChanged, cash);
    EXPECT_EQ(results->lastRecomputedRowCount(), rows.size());
    expectRows(*results, recompute(*cash, rows), rows, "opening balance");
    // A deleted row leaves the rows after it to be worked out again.
    cash->removeTransactionsHistoryObject(rows[95]);
    rows[95]->setAccount(nullptr);
    facade->postNotificationName(tallora_events::TransactionDeleted, rows[95]);
    rows.erase(rows.begin() + 95);
    EXPECT_EQ(results->lastRecomputedRowCount(), 4u);  // it stood fifth from the end
    expectRows(*results, recompute(*cash, rows), rows, "deleted");
}

TEST_F(RunningBalanceRecomputeTest, AllAccountsTableFollowsAMoveBetweenAccounts)
{
    auto cash = account(QStringLiteral("Cash"));
    auto bank = account(QStringLiteral("Bank"));
    cash->setBalanceDisplayMode(1);
    bank->setBalanceDisplayMode(1);
    bank->setOpeningBalance(100);
    auto cashRows = fill(cash, 30, 1);
    auto bankRows = fill(bank, 30, 2);
    auto results = TransactionsBalanceResults::createWithAccount(nullptr);
    results->loadAllAccounts();
    ASSERT_TRUE(results->isAllAccounts());

    // The tenth cash row moves to the bank: both accounts are worked out again.
    auto moved = cashRows[9];
    cash->removeTransactionsHistoryObject(moved);
    moved->setAccount(bank);
    cashRows.erase(cashRows.begin() + 9);
    bankRows.push_back(moved);
    cash->invalidateBalanceCache();
    bank->invalidateBalanceCache();
    facade->postNotificationName(tallora_events::TransactionChanged, moved);
    expectRows(*results, recompute(*cash, cashRows), cashRows, "cash after the move");
    expectRows(*results, recompute(*bank, bankRows), bankRows, "bank after the move");
}

// "Account info changed" works a table out again only when the account's
// own values behind its balances moved (opening balance, display mode,
// credit limit and mode); a rename or a price update leaves it untouched.
// Whole and windowed tables alike end equal to a recompute.
TEST_F(RunningBalanceRecomputeTest, AnAccountEditWorksOutOnlyWhatItMoves)
{
    auto card = std::dynamic_pointer_cast<CreditCardAccount>(account(QStringLiteral("Card"), QStringLiteral("USD"), QStringLiteral("CreditCardAccount")));
    ASSERT_NE(card, nullptr);
    card->setOpeningBalance(40);
    card->setBalanceDisplayMode(0);
    card->setCreditLimit(500);
    card->setInfoDisplayMode(0);
    auto rows = fill(card, 40, 3);
    std::vector<std::shared_ptr<Transaction>> late;
    for (const auto& t : rows)
        if (*t->date() >= Date(1005))
            late.push_back(t);
    ASSERT_FALSE(late.empty());
    ASSERT_LT(late.size(), rows.size());

    struct Step {
        const char* name;
        std::function<void()> change;
        bool moves;
    };
    const Step steps[] = {
        {"a new name", [&] { card->setName(QStringLiteral("Travel card")); }, false},
        {"a new currency", [&] { card->setCurrencyName(QStringLiteral("EUR")); }, false},
        {"a new opening balance", [&] { card->setOpeningBalance(-15); }, true},
        {"cleared and pending shown", [&] { card->setBalanceDisplayMode(1); }, true},
        {"the same mode stored again", [&] { card->setBalanceDisplayMode(1); }, false},
        {"a new credit limit while the balance shows", [&] { card->setCreditLimit(800); }, false},
        {"available credit shown", [&] { card->setInfoDisplayMode(1); }, true},
        {"a new credit limit", [&] { card->setCreditLimit(900); }, true},
    };
    for (const bool windowed : {false, true}) {
        card->setOpeningBalance(40);
        card->setBalanceDisplayMode(0);
        card->setCreditLimit(500);
        card->setInfoDisplayMode(0);
        auto results = TransactionsBalanceResults::createWithAccount(card);
        if (windowed)
            results->loadWindow(Date(1005));
        else
            results->load();
        const auto& shown = windowed ? late : rows;
        int told = 0;
        auto counter = std::make_shared<Count>(&told);
        results->setDelegate(counter);
        for (const Step& step : steps) {
            const std::string what = std::string(step.name) + (windowed ? " (window)" : " (whole)");
            told = 0;
            const size_t recomputedBefore = results->lastRecomputedRowCount();
            step.change();
            facade->postNotificationName(tallora_events::AccountInfoChanged, card);
            EXPECT_EQ(told, step.moves ? 1 : 0) << what;
            EXPECT_EQ(results->lastRecomputedRowCount(), step.moves ? shown.size() : recomputedBefore) << what;
            // The same as a table loaded afresh, and in the modes a recompute
            // knows, the same as that.
            auto fresh = TransactionsBalanceResults::createWithAccount(card);
            if (windowed)
                fresh->loadWindow(Date(1005));
            else
                fresh->load();
            const bool credit = card->infoDisplayMode().value_or(0) == 1;
            const auto table = recompute(*card, rows);
            for (const auto& t : shown) {
                const auto value = results->balanceForTransaction(*t);
                ASSERT_TRUE(value) << what;
                EXPECT_NEAR(*value, *fresh->balanceForTransaction(*t), 1e-9) << what << " " << t->GID().toStdString();
                if (!credit) {
                    EXPECT_NEAR(*value, table.at(t->GID()), 1e-9) << what << " " << t->GID().toStdString();
                }
            }
        }
    }
}

// A load of more rows than one turn takes is worked out over loop turns:
// until it is in, the table answers as it did before (here a first slice's
// window), and the delegate hears once when it is. A change heard meanwhile
// finishes the load first; a row that left the account before its slice
// makes a plain load. Every way ends equal to a table loaded afresh.
TEST_F(RunningBalanceRecomputeTest, ALargeLoadIsWorkedOutOverTurns)
{
    auto cash = account(QStringLiteral("Cash"));
    cash->setOpeningBalance(25);
    cash->setBalanceDisplayMode(0);
    auto card = std::dynamic_pointer_cast<CreditCardAccount>(account(QStringLiteral("Card"), QStringLiteral("USD"), QStringLiteral("CreditCardAccount")));
    ASSERT_NE(card, nullptr);
    card->setCreditLimit(700);
    card->setInfoDisplayMode(1);
    const int n = int(TransactionsBalanceResults::kRowsInOneTurn) + 1500;
    const std::vector<std::shared_ptr<TLAccount>> accounts{cash, card};
    std::map<TLAccount*, std::vector<std::shared_ptr<Transaction>>> rowsOf;
    for (const auto& a : accounts)
        rowsOf[a.get()] = fill(a, n, a == cash ? 4 : 5);

    enum class Meanwhile { Nothing, ARowChanges, ARowLeaves };
    const struct {
        const char* name;
        Meanwhile meanwhile;
    } cases[] = {{"left alone", Meanwhile::Nothing}, {"a row changes", Meanwhile::ARowChanges}, {"a row leaves", Meanwhile::ARowLeaves}};
    for (const auto& a : accounts) {
        for (const auto& c : cases) {
            const std::string what = a->name().toStdString() + ", " + c.name;
            auto& rows = rowsOf[a.get()];
            std::vector<std::shared_ptr<Transaction>> ascending = rows;
            TransactionSort::sortTransactions(ascending, TransactionSort::Field::Date, true);
            const std::vector<std::shared_ptr<Transaction>> tail(ascending.end() - 50, ascending.end());
            auto results = TransactionsBalanceResults::createWithAccount(a);
            results->loadWindowInOrder(*tail.front()->date(), tail);
            const auto windowValue = results->balanceForTransaction(*tail.back());
            ASSERT_TRUE(windowValue) << what;
            int told = 0;
            auto counter = std::make_shared<Count>(&told);
            results->setDelegate(counter);

            results->loadInOrder(ascending);
            EXPECT_TRUE(results->isLoading()) << what;
            EXPECT_EQ(told, 0) << what;
            EXPECT_EQ(results->balanceForTransaction(*tail.back()), windowValue) << what;
            EXPECT_FALSE(results->balanceForTransaction(*ascending.front())) << what;

            std::shared_ptr<Transaction> gone;
            if (c.meanwhile == Meanwhile::ARowChanges) {
                ascending[10]->setAmount(ascending[10]->amount() - 7.25);
                a->invalidateBalanceCache();
                facade->postNotificationName(tallora_events::TransactionChanged, ascending[10]);
                EXPECT_FALSE(results->isLoading()) << what;
            } else if (c.meanwhile == Meanwhile::ARowLeaves) {
                gone = ascending[20];
                a->removeTransactionsHistoryObject(gone);
                gone->setAccount(nullptr);
                rows.erase(std::find(rows.begin(), rows.end(), gone));
                a->invalidateBalanceCache();
            }
            QElapsedTimer clock;
            clock.start();
            while (results->isLoading() && clock.elapsed() < 20000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            ASSERT_FALSE(results->isLoading()) << what;
            EXPECT_GE(told, 1) << what;
            if (c.meanwhile == Meanwhile::Nothing) {
                EXPECT_EQ(told, 1) << what;
                EXPECT_EQ(results->lastRecomputedRowCount(), size_t(n)) << what;
            }
            if (gone) {
                EXPECT_FALSE(results->balanceForTransaction(*gone)) << what;
            }
            auto fresh = TransactionsBalanceResults::createWithAccount(a);
            fresh->load();
            for (const auto& t : rows) {
                const auto value = results->balanceForTransaction(*t);
                ASSERT_TRUE(value) << what;
                // Left alone, the same sums in the same order: the very same values.
                if (c.meanwhile == Meanwhile::Nothing)
                    EXPECT_EQ(*value, *fresh->balanceForTransaction(*t)) << what << " " << t->GID().toStdString();
                else
                    EXPECT_NEAR(*value, *fresh->balanceForTransaction(*t), 1e-9) << what << " " << t->GID().toStdString();
            }
            if (a == cash)
                expectRows(*results, recompute(*cash, rows), rows, what.c_str());
        }
    }
}

} // namespace
