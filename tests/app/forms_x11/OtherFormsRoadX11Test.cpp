// The roads of the other forms on a real X display, by keyboard as a new
// user walks them: an income, a balance adjustment, and several expenses
// given one payee. With TALLORA_SCREENSHOT_DIR
// set, a picture of each form is written there. The store holds it all
// after a restart.
#include "app/toolkit/PopoversManager.h"
#include "app/accounts/AccountForms.h"
#include "app/accounts/AccountsHooks.h"
#include "app/accounts/TLAccountsViewController.h"
#include "app/transactions/TransactionAlerts.h"
#include "app/transactions/forms/DepositTransactionVC.h"
#include "app/transactions/forms/MultiEditTransactionControllers.h"
#include "app/transactions/forms/ReconcileTransactionVC.h"
#include "app/transactions/forms/TransactionsVC.h"
#include "app/transactions/fields/TransactionDataSelectorField.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/Payee.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Window.h"
#include "support/FacadeFixture.h"
#include "support/OperationFieldsBuilder.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>
#include <deque>

using namespace std::chrono_literals;

#include "RoadScript.h"

namespace {

TransactionBaseVC* shownForm()
{
    auto windows = TransactionsVC::openWindows();
    return windows.empty() ? nullptr : windows.back()->genericController();
}

QWidget* shownWindowWidget()
{
    auto windows = TransactionsVC::openWindows();
    if (windows.empty() || !windows.back()->windowController())
        return nullptr;
    return windows.back()->windowController()->window()->widget();
}

} // namespace

class OtherFormsRoadX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        TransactionAlerts::setPresenter([this](const TransactionAlert& a) {
            alerts << a.messageKey;
            if (answerWithAction && a.action)
                a.action();
            else if (a.dismissed)
                a.dismissed();
        });
        facade = testsupport::startSharedFacade(QStringLiteral("other-forms-road"));
        UserDefaults::standardUserDefaults()->setBool(true, kHasShownTransactionLayoutHelpAlertKey);
        user = facade->getUser();
        account = testsupport::AccountEntry().name(QStringLiteral("Checking")).currency(QStringLiteral("USD")).openingBalance(200)
                      .createCash(*facade, user);
        euros = testsupport::AccountEntry().name(QStringLiteral("Euros")).currency(QStringLiteral("EUR")).openingBalance(300)
                    .createCash(*facade, user);
        savings = testsupport::AccountEntry().name(QStringLiteral("Savings")).currency(QStringLiteral("USD")).openingBalance(100)
                      .createCash(*facade, user);
        ASSERT_TRUE(account && euros && savings);
        ASSERT_TRUE(facade->saveData());

        host = std::make_unique<platform::ui::Window>(platform::ui::Rect{100, 100, 900, 640});
        AccountForms::registerForms();
        screen = std::make_unique<TLAccountsViewController>();
        View* v = screen->view();
        v->setFrame(host->contentView()->bounds());
        v->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
        host->contentView()->addSubview(v);
        screen->setSelectedAccount(account);
        host->makeKeyAndOrderFront();
        ASSERT_TRUE(testsupport::spinUntil([&] { return host->widget()->windowHandle() && host->widget()->windowHandle()->isExposed(); }, 5s));
    }
    void TearDown() override
    {
        PopoversManager::sharedPopoverManager()->dismissAllPopovers();
        for (auto* w : TransactionsVC::openWindows())
            w->dismissAnimated(false);
        testsupport::spinUntil([] { return TransactionsVC::openWindows().empty(); }, 5s);
        screen.reset();
        host.reset();
        AccountsHooks::reset();
        testsupport::spinFor(20ms);
        testsupport::stopSharedFacade();
        TransactionAlerts::setPresenter(nullptr);
    }
    // Runs the script over the window the request opens; true once `done` holds.
    bool run(Script& s, const std::function<void()>& open, const std::function<bool()>& done)
    {
        QTimer::singleShot(0, qApp, open);
        s.start(250);
        const bool ok = testsupport::spinUntil(done, 30s);
        testsupport::spinUntil([&] { return s.done(); }, 10s);
        return ok;
    }
    bool storeHoldsAfterRestart(const QString& gid)
    {
        screen.reset();
        TalloraManager::destroySharedManagerForTesting();
        facade = TalloraManager::sharedManager();
        for (const auto& a : facade->getUser()->accounts())
            for (const auto& x : a->transactionsHistory())
                if (x->GID() == gid)
                    return true;
        return false;
    }

    TalloraManager* facade = nullptr;
    std::shared_ptr<User> user;
    std::shared_ptr<TLAccount> account, euros, savings;
    std::unique_ptr<platform::ui::Window> host;
    std::unique_ptr<TLAccountsViewController> screen;
    QStringList alerts;
    bool answerWithAction = false;
};

TEST_F(OtherFormsRoadX11Test, KeyboardIncomeReachesTheStore)
{
    Script s;
    auto amount = [] { return shownForm() ? static_cast<TransactionDataSelectorField*>(shownForm()->amountBox()) : nullptr; };
    auto desc = [] { return shownForm() ? static_cast<TransactionDataSelectorField*>(shownForm()->descriptionBox()) : nullptr; };
    s.add([amount] { tabInto(amount); });
    s.add([] { type(QStringLiteral("250000")); });
    s.add([desc] { tabInto(desc); });
    s.add([] { type(QStringLiteral("Salary")); });
    s.add([] { press(Qt::Key_Escape); });
    s.add([] { saveShot(shownWindowWidget(), QStringLiteral("income.png")); });
    s.add([] { press(Qt::Key_Return); });
    ASSERT_TRUE(run(s, [&] { screen->tryToPerform(QStringLiteral("tapCreateDepositTransactionButton:"), nullptr); },
                    [&] { return !account->transactionsHistory<DepositTransaction>().empty(); }))
        << alerts.join(',').toStdString();
    auto t = account->transactionsHistory<DepositTransaction>().front();
    EXPECT_DOUBLE_EQ(t->amount(), 2500.0);
    EXPECT_EQ(t->desc(), QStringLiteral("Salary"));
    const QString gid = t->GID();
    t.reset();
    EXPECT_TRUE(storeHoldsAfterRestart(gid));
}

TEST_F(OtherFormsRoadX11Test, KeyboardBalanceAdjustment)
{
    Script s;
    s.add([] { saveShot(shownWindowWidget(), QStringLiteral("adjustment.png")); });
    auto amount = [] { return shownForm() ? static_cast<TransactionDataSelectorField*>(shownForm()->amountBox()) : nullptr; };
    s.add([amount] { tabInto(amount); });
    s.add([] { type(QStringLiteral("15000")); });
    s.add([] { press(Qt::Key_Return); });
    ASSERT_TRUE(run(s, [&] { screen->tryToPerform(QStringLiteral("tapCreateReconcileTransactionButton:"), nullptr); },
                    [&] { return !account->transactionsHistory<ReconcileTransaction>().empty(); }))
        << alerts.join(',').toStdString();
    EXPECT_NEAR(account->ballance(), 150.0, 1e-9);
}

TEST_F(OtherFormsRoadX11Test, SeveralExpensesGivenOnePayee)
{
    auto a = testsupport::TransactionEntry().account(account).description(QStringLiteral("Lunch")).originalCurrency(QStringLiteral("USD"))
                 .originalAmount(10).amount(10).createWithdraw(*facade);
    auto b = testsupport::TransactionEntry().account(account).description(QStringLiteral("Taxi")).originalCurrency(QStringLiteral("USD"))
                 .originalAmount(20).amount(20).createWithdraw(*facade);
    Script s;
    auto payee = [] { return shownForm() ? static_cast<TransactionDataSelectorField*>(shownForm()->payeeBox()) : nullptr; };
    s.add([payee] { tabInto(payee); });
    s.add([] { type(QStringLiteral("Office")); });
    s.add([] { press(Qt::Key_Escape); });
    s.add([] { saveShot(shownWindowWidget(), QStringLiteral("multi-edit.png")); });
    s.add([] {
        if (auto* form = dynamic_cast<MultiEditWithdrawTransactionController*>(shownForm()))
            form->doneButton()->performClick();
    });
    ASSERT_TRUE(run(s, [&] { screen->wantMultiEditTransactions({a, b}); },
                    [&] { return a->payee() && b->payee(); }))
        << alerts.join(',').toStdString();
    EXPECT_EQ(a->payee()->name(), QStringLiteral("Office"));
    EXPECT_EQ(b->payee()->name(), QStringLiteral("Office"));
    EXPECT_EQ(a->desc(), QStringLiteral("Lunch"));
}
