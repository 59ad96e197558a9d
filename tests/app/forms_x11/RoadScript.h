#pragma once
// The keyboard roads of the form tests on a real X display: key presses
// into the focused widget, Tab until a field has the keyboard, pictures of
// a window when TALLORA_SCREENSHOT_DIR is set, a script whose steps run
// one after another on the main loop (also inside modal sessions), and the
// fixture every road starts from: a book with a few accounts and the
// accounts screen in a shown window.
#include "app/accounts/AccountForms.h"
#include "app/accounts/AccountsHooks.h"
#include "app/accounts/TLAccountsViewController.h"
#include "app/toolkit/PopoversManager.h"
#include "app/transactions/TransactionAlerts.h"
#include "app/transactions/fields/TransactionDataSelectorField.h"
#include "app/transactions/forms/TransactionStepsVC.h"
#include "app/transactions/forms/TransactionsVC.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/PopoverPanel.h"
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
#include <functional>

namespace {

using namespace std::chrono_literals;

void saveShot(QWidget* w, const QString& name)
{
    const QString dir = qEnvironmentVariable("TALLORA_SCREENSHOT_DIR");
    if (!dir.isEmpty() && w)
        w->grab().toImage().save(dir + QLatin1Char('/') + name);
}

QWidget* focused()
{
    return QApplication::focusWidget();
}

void type(const QString& text)
{
    if (QWidget* w = focused())
        QTest::keyClicks(w, text);
}

void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    if (QWidget* w = focused())
        QTest::keyClick(w, key, mods);
}

// Tab until the keyboard is in the field's text box (or on its button).
void tabInto(const std::function<TransactionDataSelectorField*()>& field)
{
    for (int i = 0; i < 16; ++i) {
        QWidget* w = focused();
        TransactionDataSelectorField* f = field();
        if (w && f && f->isAncestorOf(w))
            return;
        press(Qt::Key_Tab);
    }
}

// The form of the last transaction window opened, and its window.
TransactionBaseVC* shownForm()
{
    auto windows = TransactionsVC::openWindows();
    return windows.empty() ? nullptr : windows.back()->genericController();
}

// Escape to close the list a field of the shown form has open. With no list
// open Escape would cancel the window, so then no key is pressed.
void closeOpenList()
{
    TransactionBaseVC* f = shownForm();
    if (!f)
        return;
    for (TransactionDataSelectorField* box : std::initializer_list<TransactionDataSelectorField*>{
             f->accountBox(), f->categoryBox(), f->payeeBox(), f->descriptionBox()})
        if (box && box->isFirstResponder()) {
            press(Qt::Key_Escape);
            return;
        }
}

QWidget* shownWindowWidget()
{
    auto windows = TransactionsVC::openWindows();
    if (windows.empty() || !windows.back()->windowController())
        return nullptr;
    return windows.back()->windowController()->window()->widget();
}

// Whether the keys go where the script means them: with a form shown, its
// window (or a popover panel opened from it) is the one the window system
// activated. Until then a key could go to the wrong window, or a late
// activation could take the keys from a list just opened.
bool keysHaveTheirWindow()
{
    QWidget* form = shownWindowWidget();
    if (!form)
        return true;
    QWidget* active = QApplication::activeWindow();
    if (QGuiApplication::applicationState() != Qt::ApplicationActive || !active)
        return false;
    return active == form || dynamic_cast<platform::ui::PopoverPanel*>(platform::ui::Window::windowForWidget(active));
}

// The step two of the shown form is up, with the keys in it.
bool step2HasTheKeys()
{
    auto* form = dynamic_cast<TransactionStepsVC*>(shownForm());
    QWidget* w = focused();
    return form && form->isStep2Shown() && w && form->step2View()->isAncestorOf(w);
}

// Steps run one after another on the main loop (also inside modal sessions),
// each once the keys have their window; a step added with waitFor holds the
// script until its condition holds.
class Script {
public:
    void add(std::function<void()> step) { steps_.push_back({{}, std::move(step)}); }
    void waitFor(std::function<bool()> ready) { steps_.push_back({std::move(ready), {}}); }
    void start(int intervalMs = 150)
    {
        timer_.setInterval(intervalMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (steps_.empty()) {
                timer_.stop();
                return;
            }
            if (!keysHaveTheirWindow() || (steps_.front().ready && !steps_.front().ready()))
                return;
            auto step = std::move(steps_.front().act);
            steps_.pop_front();
            if (step)
                step();
        });
        timer_.start();
    }
    bool done() const { return steps_.empty(); }

private:
    struct Step {
        std::function<bool()> ready;
        std::function<void()> act;
    };
    std::deque<Step> steps_;
    QTimer timer_;
};

void closeAllForms()
{
    PopoversManager::sharedPopoverManager()->dismissAllPopovers();
    for (auto* w : TransactionsVC::openWindows())
        w->dismissAnimated(false);
}

} // namespace

// The book of a road: Checking (USD 200), Savings (USD 200) and Euros
// (EUR 300), with the accounts screen on Checking in a shown window.
class FormRoadX11Test : public ::testing::Test {
protected:
    explicit FormRoadX11Test(QString bookName) : bookName_(std::move(bookName)) {}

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
        facade = testsupport::startSharedFacade(bookName_);
        // The layout help was seen: the show-all button stands in its place.
        UserDefaults::standardUserDefaults()->setBool(true, kHasShownTransactionLayoutHelpAlertKey);
        user = facade->getUser();
        account = testsupport::AccountEntry().name(QStringLiteral("Checking")).currency(QStringLiteral("USD")).openingBalance(200)
                      .createCash(*facade, user);
        savings = testsupport::AccountEntry().name(QStringLiteral("Savings")).currency(QStringLiteral("USD")).openingBalance(200)
                      .createCash(*facade, user);
        euros = testsupport::AccountEntry().name(QStringLiteral("Euros")).currency(QStringLiteral("EUR")).openingBalance(300)
                    .createCash(*facade, user);
        ASSERT_TRUE(account && savings && euros);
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
        closeAllForms();
        testsupport::spinUntil([] { return TransactionsVC::openWindows().empty(); }, 5s);
        screen.reset();
        host.reset();
        AccountsHooks::reset();
        testsupport::spinFor(20ms);
        testsupport::stopSharedFacade();
        TransactionAlerts::setPresenter(nullptr);
    }

    // Runs the script over the window the request opens; true once `done`
    // holds. A form that never closes (a refused save) runs its own modal
    // session inside this wait: at the deadline the forms are closed, so the
    // road fails with what the form said instead of hanging.
    bool run(Script& s, const std::function<void()>& open, const std::function<bool()>& done,
             std::chrono::milliseconds deadline = 30s)
    {
        bool timedOut = false;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            timedOut = true;
            closeAllForms();
        });
        watchdog.start(deadline);
        QTimer::singleShot(0, qApp, open);
        s.start(250);
        const bool ok = testsupport::spinUntil([&] { return timedOut || done(); }, deadline + 10s) && !timedOut && done();
        watchdog.stop();
        testsupport::spinUntil([&] { return s.done() || timedOut; }, 10s);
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
    std::shared_ptr<TLAccount> account, savings, euros;
    std::unique_ptr<platform::ui::Window> host;
    std::unique_ptr<TLAccountsViewController> screen;
    QStringList alerts;
    bool answerWithAction = false;

private:
    QString bookName_;
};
