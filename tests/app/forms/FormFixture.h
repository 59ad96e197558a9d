#pragma once
// The transaction window over a real store: a shared facade on fresh
// folders, two USD accounts and one in EUR, a small category tree, alerts
// answered by a recorder, deferred steps on a manual clock, and a parent that
// records what a form asks of its window. Windows are built but not run
// modally, so no test waits on a modal loop.
#include "app/toolkit/TLDelayedPerform.h"
#include "app/transactions/TransactionAlerts.h"
#include "app/transactions/forms/TransactionsVC.h"
#include "app/transactions/forms/WithdrawTransactionVC.h"
#include "core/foundation/CurrencyConverter.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/Payee.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/UiClock.h"
#include "support/FacadeFixture.h"
#include "support/OperationFieldsBuilder.h"
#include "support/StoreChecks.h"
#include "support/TestRates.h"
#include "support/TestSupport.h"

#include "core/model/DataAccessor.h"
#include "platform/store/PersistentStore.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

struct ParentRecorder : TransactionViewControllerDelegate {
    int dismissed = 0;
    int newOnes = 0;
    void transactionContollerNeedDismiss(TransactionBaseVC*) override { ++dismissed; }
    void transactionContollerNeedNewOne(TransactionBaseVC*) override { ++newOnes; }
};

class FormFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock = std::make_shared<ManualClock>();
        TLDelayedPerform::setClock(clock);
        platform::ui::UiClock::shared().setManual(true);
        TransactionAlerts::setPresenter([this](const TransactionAlert& a) {
            alerts << a.messageKey;
            if (answerWithAction && a.action)
                a.action();
            else if (a.dismissed)
                a.dismissed();
        });
        facade = testsupport::startSharedFacade(QStringLiteral("forms"));
        user = facade->getUser();
        ASSERT_NE(user, nullptr);
        installRates({{QStringLiteral("USD"), 1.0}, {QStringLiteral("EUR"), 0.9}});
        checking = testsupport::AccountEntry().name(QStringLiteral("Checking")).currency(QStringLiteral("USD")).openingBalance(500)
                       .createCash(*facade, user);
        savings = testsupport::AccountEntry().name(QStringLiteral("Savings")).currency(QStringLiteral("USD")).openingBalance(500)
                      .createCash(*facade, user);
        euros = testsupport::AccountEntry().name(QStringLiteral("Euros")).currency(QStringLiteral("EUR")).openingBalance(500)
                    .createCash(*facade, user);
        food = facade->createCategoryForUser(user, QStringLiteral("Food"), QString(), nullptr, 1);
        groceries = facade->createCategoryForUser(user, QStringLiteral("Groceries"), QString(), food, 1);
        fuel = facade->createCategoryForUser(user, QStringLiteral("Fuel"), QString(), nullptr, 1);
        rent = facade->createCategoryForUser(user, QStringLiteral("Rent"), QString(), nullptr, 1);
        ASSERT_TRUE(checking && savings && euros && food && groceries && fuel && rent);
    }
    void TearDown() override
    {
        windows.clear();
        testsupport::spinFor(5ms);
        testsupport::stopSharedFacade();
        TransactionAlerts::setPresenter(nullptr);
        TLDelayedPerform::setClock(nullptr);
        platform::ui::UiClock::shared().setManual(false);
    }

    // A new-expense window for the account, its expense form answering to `parent`.
    WithdrawTransactionVC* openExpense(const std::shared_ptr<TLAccount>& account)
    {
        windows.push_back(TransactionsVC::createWithAccount(account, false, TransactionsVC::Expense));
        auto* form = qobject_cast<WithdrawTransactionVC*>(windows.back()->formForKind(TransactionsVC::Expense));
        form->setParent(&parent);
        return form;
    }
    static void installRates(const std::vector<std::pair<QString, double>>& rates) { testsupport::installRates(rates); }
    // A window of the kind for the account, its form of that kind answering to `parent`.
    template <class Form>
    Form* openForm(const std::shared_ptr<TLAccount>& account, int kind)
    {
        windows.push_back(TransactionsVC::createWithAccount(account, false, kind));
        auto* form = qobject_cast<Form*>(windows.back()->formForKind(kind));
        if (form)
            form->setParent(&parent);
        return form;
    }
    // Store transactions committed while fn runs.
    int commitsDuring(const std::function<void()>& fn)
    {
        return testsupport::commitsDuring(facade->dataAccessor()->persistentStore()->db(), fn);
    }
    // Every account's balance equals the full recompute.
    void expectBalancesRecomputed() const
    {
        testsupport::expectBalancesMatchRecompute(user->accounts());
    }
    // Lets a flip between the steps finish.
    static void finishFlip() { platform::ui::UiClock::shared().advance(0.6); }

    std::vector<std::shared_ptr<WithdrawTransaction>> expensesOf(const std::shared_ptr<TLAccount>& account) const
    {
        return account->transactionsHistory<WithdrawTransaction>();
    }

    std::shared_ptr<ManualClock> clock;
    TalloraManager* facade = nullptr;
    std::shared_ptr<User> user;
    std::shared_ptr<TLAccount> checking, savings, euros;
    std::shared_ptr<TLCategory> food, groceries, fuel, rent;
    QStringList alerts;
    bool answerWithAction = false;
    ParentRecorder parent;
    std::vector<std::unique_ptr<TransactionsVC>> windows;
};
