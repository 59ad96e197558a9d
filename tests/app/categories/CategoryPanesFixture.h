/*
 * Books test data through one shared account and lets a test compare what the panes did in memory
 * with what reached the database. The base fixture's set-up runs first, since the account is
 * created through its facade and user. A test queues its answers, triggers the action, then reads
 * the alerts and the stored rows. The commit counter and the row query both use the database
 * handle of the same persistent store.
 */
#pragma once
// The category, payee and tag panes over a real store: the pickers' fixture
// with an account, expenses and incomes booked through the facade, budgets
// that watch categories, the store's commits counted, and every alert of the
// panes answered from a queue (Cancel when the queue is empty).
#include "app/categories/CategoryAlerts.h"
#include "app/categories/CategorySaveBracket.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionKinds.h"
#include "core/model/DataAccessor.h"
#include "core/model/Budget.h"
#include "core/planning/FacadeBudgets.h"
#include "platform/store/PersistentStore.h"
#include "support/StoreChecks.h"
#include "PickerFixture.h"

#include <deque>
#include <sqlite3.h>

class CategoryPanesFixture : public PickerFixture {
protected:
    void SetUp() override
    {
        PickerFixture::SetUp();
        // The presenter captures this fixture, so it must not stay installed once the test is
        // over; TearDown removes it.
        CategoryAlerts::setPresenter([this](const CategoryAlert& a) {
            alerts << a.message;
            if (answers.empty())
                return 0L;
            // Answers are used up in order, one per alert: with 1 and 0 queued, the first alert
            // gets 1, the second 0.
            const long answer = answers.front();
            answers.pop_front();
            return answer;
        });
        account = facade->createCashAccountForUser(user, QStringLiteral("Wallet"), QString(), 1000.0, QStringLiteral("USD"), 0, -1, false,
                                                   false, {}, true, QString(), {}, std::nullopt, false);
        budgets = FacadeBudgets::shared();
    }
    void TearDown() override
    {
        CategoryAlerts::setPresenter(nullptr);
        PickerFixture::TearDown();
    }
    // A cleared expense of the amounts in the categories (amounts positive).
    std::shared_ptr<WithdrawTransaction> expense(const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& money)
    {
        // Amounts of 30 and 20 book an expense of 50, passed for both totals around a factor of
        // 1.0.
        double total = 0;
        for (double m : money)
            total += m;
        return facade->createWithdrawTransactionForAccount(account, QString(), QStringLiteral("Spent"), QStringLiteral("Shop"),
                                                           QStringLiteral("USD"), total, 1.0, total, 0, Date::now(), categories, money,
                                                           QString(), {}, QString(), {}, QString());
    }
    std::shared_ptr<DepositTransaction> income(const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& money)
    {
        double total = 0;
        for (double m : money)
            total += m;
        // The 1.0 stands before both totals here but between them in the withdraw call. All three
        // are doubles, so a mix-up would still compile.
        return facade->createDepositTransactionForAccount(account, QString(), QStringLiteral("Earned"), QStringLiteral("Employer"),
                                                          QStringLiteral("USD"), 1.0, total, total, 0, Date::now(), categories, money,
                                                          QString(), {}, QString(), {}, QString());
    }
    std::shared_ptr<Budget> budgetWatching(const QString& name, const std::vector<std::shared_ptr<TLCategory>>& categories)
    {
        BudgetFields f;
        f.name = name;
        f.balance = 500;
        f.currencyName = QStringLiteral("USD");
        f.accountsToMonitor = {account};
        f.categoriesToMonitor = categories;
        f.startDate = Date::now();
        f.duration = 1;
        f.durationUnits = 8;
        return budgets->createRepeatableBudgetForUser(user, f);
    }
    static QStringList namesOf(const std::vector<std::shared_ptr<TLCategory>>& list)
    {
        QStringList out;
        for (const auto& c : list)
            out << c->name();
        return out;
    }
    QStringList monitoredNames(const std::shared_ptr<Budget>& b)
    {
        QStringList out;
        for (const auto& c : b->categoriesToMonitor())
            out << c->name();
        // Sorted so that a test can compare against a fixed list whatever order the budget
        // returns; namesOf keeps the order it is given.
        out.sort();
        return out;
    }
    int commitsDuring(const std::function<void()>& fn)
    {
        // The qualifier is needed because this member hides the helper of the same name.
        return testsupport::commitsDuring(facade->dataAccessor()->persistentStore()->db(), fn);
    }
    bool saved() { return !facade->dataAccessor()->managedObjectContext()->hasChanges(); }
    // The rows the query answers from the book's file, each as its columns' texts joined by "|".
    QStringList rows(const QString& sql)
    {
        QStringList out;
        sqlite3_stmt* st = nullptr;
        // EXPECT is used because ASSERT cannot return from a function with a result. If the
        // statement does not compile, st stays null, the loop is skipped and the list comes back
        // empty.
        EXPECT_EQ(sqlite3_prepare_v2(facade->dataAccessor()->persistentStore()->db(), sql.toUtf8().constData(), -1, &st, nullptr), SQLITE_OK)
            << qPrintable(sql);
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            QStringList row;
            // A NULL column gives a null pointer, which becomes an empty string: 7, NULL, x reads
            // as "7||x", the same as with an empty text.
            for (int i = 0; i < sqlite3_column_count(st); ++i)
                row << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
            out << row.join(QLatin1Char('|'));
        }
        sqlite3_finalize(st);
        return out;
    }
    void expectBalancesRight() { testsupport::expectBalancesMatchRecompute({account}); }

    std::shared_ptr<TLAccount> account;
    std::shared_ptr<FacadeBudgets> budgets;
    QStringList alerts;
    // Must be filled before the action that raises the alerts.
    std::deque<long> answers;
};
