/*
 * Puts an investment account and its screen's surroundings into process-wide hooks before each
 * test and takes them out afterwards. SetUp goes from the clocks to the shared facade, then the
 * quote helper and subsystems, then the account, and last the presenters, which append to the
 * fixture's own vectors. A test trades through buy or openTrade, moves time with advance, and
 * reads those vectors. TearDown destroys the windows first and the facade later, and clears the
 * hooks because they are static and would otherwise reach into a fixture that is gone.
 */
#pragma once
// The investment screens over a real store: the shared facade on fresh
// folders with the real investments part, its quote service over a fresh
// folder (no hosts, so nothing leaves the machine unless a test starts the
// quote server on 127.0.0.1), one USD investment account with cash, deferred
// steps on a manual clock, and the alerts, sheets and trade windows the
// screen opens recorded instead of run modally.
#include "app/accounts/AccountsAlerts.h"
#include "app/accounts/investments/TLInvestmentAccountsViewController.h"
#include "app/toolkit/TLDelayedPerform.h"
#include "app/transactions/TransactionAlerts.h"
#include "app/transactions/forms/InvestmentTransactionVC.h"
#include "app/transactions/forms/TransactionsVC.h"
#include "core/foundation/FSHelper.h"
#include "core/investments/HoldingsRegistry.h"
#include "core/model/InvestmentEntities.h"
#include "core/investments/InvestmentTransactionDTO.h"
#include "core/investments/InvestmentsService.h"
#include "core/investments/StocksHelper.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/FacadeReferenceData.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/User.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/UiClock.h"
#include "support/FacadeFixture.h"
#include "support/QuietSubsystems.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

// The delegate openTrade gives to forms: it counts requests to dismiss and ignores requests for a
// new form, so no window closes or opens by itself.
struct FormParent : TransactionViewControllerDelegate {
    int dismissed = 0;
    void transactionContollerNeedDismiss(TransactionBaseVC*) override { ++dismissed; }
    void transactionContollerNeedNewOne(TransactionBaseVC*) override {}
};

class InvestmentScreenFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock = std::make_shared<ManualClock>();
        TLDelayedPerform::setClock(clock);
        platform::ui::UiClock::shared().setManual(true);
        facade = testsupport::startSharedFacade(QStringLiteral("investment-screen"));
        // The recheck log is static and outlives a test, so it is emptied before any holding
        // exists.
        HoldingsRegistry::resetRecheckLog();
        quotes = StocksHelper::create(FSHelper::applicationDataDirectory());
        quotes->setRequestTimeout(2);
        StocksHelper::setDefaultHelper(quotes);
        FacadeSubsystems::setReferenceData(std::make_shared<FacadeReferenceData>());
        FacadeSubsystems::setScheduledTransactions(std::make_shared<testsupport::QuietScheduledTransactions>());
        FacadeSubsystems::setSync(std::make_shared<testsupport::QuietSync>());
        // The service gets the same helper that was just made the default, so a quote placed by
        // cacheQuote is there for both.
        service = std::make_shared<InvestmentsService>(quotes);
        FacadeSubsystems::setInvestments(service);
        user = facade->getUser();
        // A fatal failure here skips the test body, but TearDown still runs, so it has to cope
        // with a null user or account and presenters not yet set.
        ASSERT_NE(user, nullptr);
        // Opens with 1000 in cash, dated before the trades buy makes: 10 shares at 10 leave 900 in
        // cash and 100 in holdings.
        account = facade->createInvestmentAccountForUser(user, QStringLiteral("Brokerage"), QString(), 1000, Date(1690000000),
                                                         QStringLiteral("USD"), -1, true, false, true, QString(), {});
        ASSERT_NE(account, nullptr);
        InvestmentTransactionVC::registerForms();
        // Answers at once: the key is noted and the alert's callback, if it has one, runs before
        // the presenter returns.
        TransactionAlerts::setPresenter([this](const TransactionAlert& a) {
            formAlerts << a.messageKey;
            if (a.dismissed)
                a.dismissed();
        });
        // Unlike the form alerts, these stay unanswered; the kept request lets the test choose the
        // answer later.
        AccountsAlerts::setPresenter([this](const std::shared_ptr<AccountsAlertRequest>& r) { screenAlerts.push_back(r); });
        TLInvestmentAccountsViewController::setTradeWindowPresenter(
            [this](std::unique_ptr<TransactionsVC> w, platform::ui::Window*) { tradeWindows.push_back(std::move(w)); });
        // Only the pointer is kept, so an entry is usable only while the sheet's owner keeps it
        // alive.
        TLInvestmentAccountsViewController::setSheetPresenter([this](TLViewController* s, platform::ui::Window*) { sheets.push_back(s); });
    }
    void TearDown() override
    {
        // Windows and forms go while the facade, account and presenters still exist; the short
        // spin then lets events they left behind run before those are removed.
        tradeWindows.clear();
        forms.clear();
        testsupport::spinFor(20ms);
        TLInvestmentAccountsViewController::setTradeWindowPresenter(nullptr);
        TLInvestmentAccountsViewController::setSheetPresenter(nullptr);
        // SetUp installs none, but a test may set one that captures its own locals by reference.
        TLInvestmentAccountsViewController::setQuotePagePresenter(nullptr);
        AccountsAlerts::setPresenter(nullptr);
        TransactionAlerts::setPresenter(nullptr);
        TransactionsVC::registerFormFactory(TransactionsVC::InvestmentBuy, nullptr);
        TransactionsVC::registerFormFactory(TransactionsVC::InvestmentSell, nullptr);
        // The fixture's references to the model are dropped before the facade that made them
        // stops.
        account.reset();
        user.reset();
        testsupport::stopSharedFacade();
        StocksHelper::setDefaultHelper(nullptr);
        InvestmentAccount::setHoldingsValuation(nullptr);
        TLDelayedPerform::setClock(nullptr);
        platform::ui::UiClock::shared().setManual(false);
    }

    // Trades in the fixture's account unless another is given; the result is null if the facade
    // returns nothing or another kind of transaction.
    std::shared_ptr<InvestmentTransaction> buy(const QString& symbol, double shares, double price, double commission = 0,
                                               std::shared_ptr<InvestmentAccount> in = {})
    {
        return std::dynamic_pointer_cast<InvestmentTransaction>(facade->buyInvestmentsShares(
            in ? in : account, QString(), QStringLiteral("buy ") + symbol, QStringLiteral("Stocks"), QStringLiteral("Stock"), QString(),
            Date(1700000000), symbol, shares, price, commission));
    }
    void cacheQuote(const QString& symbol, double price, const QString& company = QStringLiteral("Company"))
    {
        auto q = std::make_shared<StockInfo>();
        q->setSymbol(symbol);
        q->setCurrency(QStringLiteral("USD"));
        q->setLastTradeAvg(price);
        q->setCompany(company);
        q->setDate(Date::now());
        quotes->insertIntoCacheForTesting(q);
    }
    // A trade window of the kind for the account; its form of that kind.
    template <class Form = InvestmentTransactionVC>
    Form* openTrade(int kind, std::shared_ptr<TLAccount> in = {})
    {
        // The window is stored first because it must outlive the raw form pointer returned here,
        // which is good until TearDown clears forms.
        forms.push_back(TransactionsVC::createWithAccount(in ? in : std::static_pointer_cast<TLAccount>(account), false, kind));
        // Null when the window's form is not of the type asked for, so callers check before use.
        auto* form = qobject_cast<Form*>(forms.back()->formForKind(kind));
        if (form)
            form->setParent(&parent);
        return form;
    }
    // Types a symbol as the user does (capitals, then the field's notice).
    static void typeSymbol(InvestmentTransactionVC* form, const QString& text)
    {
        // The notice is sent by hand, and only after the text is in place, so that the box handles
        // the new symbol.
        form->invSymbolBox()->descriptionField()->setStringValue(text);
        form->invSymbolBox()->controlTextDidChange();
    }
    // Runs the deferred steps due within the seconds.
    void advance(double seconds) { clock->advance(seconds); }

    // Shared with TLDelayedPerform, so deferred steps wait for advance: a chosen option has opened
    // no trade window after 0.3 s, but has after 0.36 s.
    std::shared_ptr<ManualClock> clock;
    TalloraManager* facade = nullptr;
    std::shared_ptr<StocksHelper> quotes;
    std::shared_ptr<InvestmentsService> service;
    std::shared_ptr<User> user;
    std::shared_ptr<InvestmentAccount> account;
    // Declared before forms, so it is destroyed after the forms that point to it.
    FormParent parent;
    QStringList formAlerts;
    std::vector<std::shared_ptr<AccountsAlertRequest>> screenAlerts;
    // Windows the screen opened itself; those made by openTrade are in forms.
    std::vector<std::unique_ptr<TransactionsVC>> tradeWindows;
    std::vector<std::unique_ptr<TransactionsVC>> forms;
    std::vector<TLViewController*> sheets;
};
