/*
 * Gives side bar tests an environment in which data is real but time, answers and outgoing
 * requests belong to the test. A test first creates accounts, categories, spendings and budgets
 * with the helpers, then calls buildSideBar(), acts on the cells and reads the results from the
 * delegate and the alert list. Two clocks are at work: one dates the records in the store, the
 * other drives timers and animations, and advance() moves only the second. The side bar is taken
 * down before the facades it works on are withdrawn.
 */
#pragma once
// The side bar over a real store: a shared facade on fresh folders with the
// budgets and scheduled parts the facade plugs in, accounts made through the
// facade, the program's library-backed shell facade, a delegate that records
// what the side bar asks, alerts answered by a recorder instead of a modal
// loop, and the side bar's timers and animations on the manual UI clock.
#include "app/shell/MainContentViewController.h"
#include "app/shell/MainSideBarViewController.h"
#include "app/shell/SideBarForms.h"
#include "app/shell/ShellFacade.h"
#include "app/shell/sidebar/SideBarAlerts.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AppSettings.h"
#include "core/model/Category.h"
#include "core/model/User.h"
#include "core/model/Budget.h"
#include "core/planning/FacadeBudgets.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/UiClock.h"
#include "platform/ui/Window.h"
#include "support/FacadeFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

// Notes the name of each request in order; the requests that carry an object go through record(),
// which keeps that object too.
struct RecordingSideBarDelegate : MainSideBarViewControllerDelegate {
    QStringList calls;
    // The modes passed to setAppMode(), in order; the second argument is not kept.
    std::vector<int> modes;
    ObjectPtr lastObject;
    // Tells a request made with a null object from no such request at all, since lastObject is
    // null in both cases.
    bool lastObjectWasNull = false;
    // Set by buildSideBar() and not owned, so it may be used only until destroySideBar() runs.
    MainSideBarViewController* sideBar = nullptr;
    void setAppMode(int mode, bool) override
    {
        calls << QStringLiteral("setAppMode");
        modes.push_back(mode);
    }
    void selectDashboard() override { calls << QStringLiteral("selectDashboard"); }
    void selectAccount(const ObjectPtr& a) override { record("selectAccount", a); }
    void selectBudget(const ObjectPtr& b) override { record("selectBudget", b); }
    void showAllTransactions() override { calls << QStringLiteral("showAllTransactions"); }
    void adjustAccountBalance(const ObjectPtr& a) override { record("adjustAccountBalance", a); }
    void createTransactionInAccount(const ObjectPtr& a) override { record("createTransactionInAccount", a); }
    void createBuyTransactionInAccount(const ObjectPtr& a) override { record("createBuyTransactionInAccount", a); }
    void createSellTransactionInAccount(const ObjectPtr& a) override { record("createSellTransactionInAccount", a); }
    void advancedReconcileAccount(const ObjectPtr& a) override { record("advancedReconcileAccount", a); }
    void signUp() override { calls << QStringLiteral("signUp"); }
    void login() override { calls << QStringLiteral("login"); }
    void openPreferences() override { calls << QStringLiteral("openPreferences"); }
    void createBudgetTransfer(const ObjectPtr& b) override { record("createBudgetTransfer", b); }
    void record(const char* name, const ObjectPtr& o)
    {
        calls << QString::fromLatin1(name);
        lastObject = o;
        lastObjectWasNull = !o;
    }
};

// The library-backed facade, with an import that can be said to run and a
// deletion that can be made to fail as a full disk would make it.
class TestLibraryFacade : public LibraryShellFacade {
public:
    bool importing = false;
    bool failDeletes = false;
    // The flag can only add a running import. While it is false, the library's own answer still
    // counts.
    bool isImportingData() override { return importing || LibraryShellFacade::isImportingData(); }
    std::optional<Error> deleteAccount(const ObjectPtr& a) override
    {
        // Returns before the library is reached, so the account is still in the store after the
        // reported failure.
        if (failDeletes)
            return Error(TLErrorDomain, 2, LSTR(QStringLiteral("ALERT_DELETE_ACCOUNT_FAILED")));
        return LibraryShellFacade::deleteAccount(a);
    }
    std::optional<Error> deleteBudget(const ObjectPtr& b) override
    {
        // Fails the same way as deleteAccount(), with the budget left untouched.
        if (failDeletes)
            return Error(TLErrorDomain, 2, LSTR(QStringLiteral("ALERT_DELETE_BUDGET_FAILED")));
        return LibraryShellFacade::deleteBudget(b);
    }
};

class SideBarFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first, so that timers started during the rest of the setup are already on the
        // manual clock.
        platform::ui::UiClock::shared().setManual(true);
        clock = std::make_shared<ManualClock>();
        facade = testsupport::startSharedFacade(QStringLiteral("sidebar"), clock);
        UserDefaults::standardUserDefaults()->removeAllObjects();
        // Registers a member of the fixture by address; TearDown must withdraw it before the
        // fixture is destroyed.
        ShellFacade::setShared(&shell);
        user = facade->getUser();
        ASSERT_NE(user, nullptr);
        // The same currency that cash() and monthlyBudget() use, so the amounts in a test share
        // one currency.
        if (auto settings = user->appSettings())
            settings->setDefaultCurrency(QStringLiteral("USD"));
        // Records the alert and answers it within the same call, so the follow-up action has
        // already run when the triggering call returns. A test that wants another button sets
        // answer beforehand.
        SideBarAlerts::setPresenter([this](const SideBarAlert& a) {
            alerts.push_back(a);
            if (a.done)
                a.done(answer);
        });
    }
    void TearDown() override
    {
        // The side bar goes first, while the shell facade and the store behind it are still in
        // place. The real UI clock comes back last.
        destroySideBar();
        SideBarAlerts::setPresenter(nullptr);
        ShellFacade::setShared(nullptr);
        testsupport::stopSharedFacade();
        platform::ui::UiClock::shared().setManual(false);
    }
    std::shared_ptr<TLAccount> cash(const QString& name, double opening = 0)
    {
        return facade->createCashAccountForUser(user, name, QString(), opening, QStringLiteral("USD"), 0, -1, true, false, {}, true, QString(), {},
                                                std::nullopt, false);
    }
    std::shared_ptr<TLCategory> category(const QString& name)
    {
        return facade->createCategoryForUser(user, name, QString(), nullptr, 1);
    }
    std::shared_ptr<WithdrawTransaction> spend(const std::shared_ptr<TLAccount>& a, double amount,
                                               const std::vector<std::shared_ptr<TLCategory>>& cats = {})
    {
        // Splits the amount evenly, one share for each category in the same order: 90 over three
        // categories gives 30 each. Without categories the list stays empty and nothing is
        // divided.
        std::vector<double> money;
        for (size_t i = 0; i < cats.size(); ++i)
            money.push_back(amount / double(cats.size()));
        // Dated by the manual clock, not by the system, so results do not depend on the day the
        // tests run.
        return facade->createWithdrawTransactionForAccount(a, QString(), QStringLiteral("Spend"), QString(), QString(), amount, std::nullopt, amount,
                                                           0, clock->currentDate(), cats, money, QString(), {}, QString(), {}, QString());
    }
    std::shared_ptr<Budget> monthlyBudget(const QString& name, double amount, const std::shared_ptr<TLAccount>& a,
                                          const std::shared_ptr<TLCategory>& c)
    {
        BudgetFields f;
        f.name = name;
        f.balance = amount;
        f.currencyName = QStringLiteral("USD");
        f.accountsToMonitor = {a};
        f.categoriesToMonitor = {c};
        // Starts three days, 3 × 86400 seconds, before the manual clock's present, so a spend()
        // made now falls after the start.
        f.startDate = clock->currentDate().dateByAddingTimeInterval(-86400 * 3);
        f.duration = 1;
        f.durationUnits = 8;
        return FacadeBudgets::shared()->createRepeatableBudgetForUser(user, f);
    }
    // The side bar in a window, loaded and laid out as the main window does.
    MainSideBarViewController* buildSideBar(double height = 640)
    {
        window = std::make_unique<platform::ui::Window>(Rect(0, 0, 220, height));
        sideBar = std::make_unique<MainSideBarViewController>();
        // Set before view() loads the view, so requests made while loading are recorded too.
        sideBar->setDelegate(&delegate);
        delegate.sideBar = sideBar.get();
        View* v = sideBar->view();
        v->setFrame(window->contentView()->bounds());
        v->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
        window->contentView()->addSubview(v);
        // Called by hand because no parent controller is there to announce the appearance.
        sideBar->viewWillAppear(false);
        return sideBar.get();
    }
    void destroySideBar()
    {
        // Asks whether the view is loaded first, because view() would otherwise create it just to
        // remove it. Does nothing when no side bar was built, so TearDown can call it in every
        // case.
        if (sideBar && sideBar->isViewLoaded())
            sideBar->view()->removeFromSuperview();
        sideBar.reset();
        window.reset();
    }
    void advance(double seconds) { platform::ui::UiClock::shared().advance(seconds); }
    // Null when the row has no cell or a cell of another type, so check the result before using
    // it.
    SideBarAccountsTableViewCell* accountCell(long row) const
    {
        return dynamic_cast<SideBarAccountsTableViewCell*>(sideBar->sideBarAccountsController()->tableView()->cellForRowAtIndex(row));
    }
    SideBarRowCell* budgetCell(long row) const
    {
        return dynamic_cast<SideBarRowCell*>(sideBar->sideBarBudgetsController()->tableView()->cellForRowAtIndex(row));
    }
    // Places the visible rows now, as the next drawing would.
    void placeRows()
    {
        sideBar->sideBarAccountsController()->tableView()->viewWillDraw();
        sideBar->sideBarBudgetsController()->tableView()->viewWillDraw();
    }

    // Shared with the facade: moving it changes the date the store sees.
    std::shared_ptr<ManualClock> clock;
    TalloraManager* facade = nullptr;
    std::shared_ptr<User> user;
    TestLibraryFacade shell;
    RecordingSideBarDelegate delegate;
    std::unique_ptr<platform::ui::Window> window;
    std::unique_ptr<MainSideBarViewController> sideBar;
    std::vector<SideBarAlert> alerts;
    // The value handed to each alert's done callback; it stays in force until the test changes it.
    int answer = 1;
};
