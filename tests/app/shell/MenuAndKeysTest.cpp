// The main menu and the window's keys: positions, tags and titles, the
// enabling table, the maintenance items that Alt alone shows, the key codes
// with their exact-modifier rules, the quit check and quick actions.
#include "support/AlertAnswerer.h"
#include "FakeShellFacade.h"
#include "app/shell/QuenvaleMainWindow.h"
#include "app/shell/ShellFeatures.h"
#include "app/shell/ShellPeers.h"
#include "app/shell/SideBarForms.h"
#include "app/transactions/forms/TransactionWindows.h"
#include "app/transactions/forms/TransactionsVC.h"
#include "app/shell/macTalloraAppDelegate.h"
#include "app/shell/macTalloraViewController.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Menu.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using platform::ui::Application;
using platform::ui::Menu;
using platform::ui::MenuItem;

namespace {

// Stands in for the library behind the menus. Tests set the plain fields and read back calls,
// which gets one entry per maintenance call in the order made, so a comparison of the whole list
// also checks the order and that nothing was called twice.
class MenuFacade : public FakeShellFacade {
public:
    QString login;
    // One half of the quit check's condition. The other half, a running sync, is not a field here
    // but comes from notifications posted on the facade's bus.
    bool uploadNeeded = false;
    QStringList calls;
    QString syncLogin() override { return login; }
    bool isDataSyncUploadNeededForUser() override { return uploadNeeded; }
    void forceSyncLatestObjects(qint64 n) override { calls << QStringLiteral("force %1").arg(n); }
    void resyncMissingObjectsForUser() override { calls << QStringLiteral("missing"); }
    void desyncUser() override { calls << QStringLiteral("desync"); }
    void logAllData() override { calls << QStringLiteral("logAll"); }
    // The sync user has the PIN; the local one the log-out switches to has none.
    QString localPin;
    // Changes the pin in the same call that is recorded, so whatever asks for the PIN after the
    // log-out gets the local user's. An empty localPin therefore means that no lock is needed any
    // more.
    void logOutFromSyncAccount() override
    {
        calls << QStringLiteral("logOut");
        pin = localPin;
    }
};

// Used both to set the probes and to take them out again. A feature that gets a probe in a test
// but is missing here would keep that probe after TearDown.
const ShellFeature kFeatures[] = {ShellFeature::IncomeForm,     ShellFeature::TransferForm, ShellFeature::BalanceAdjustmentForm,
                                  ShellFeature::InvestmentTradeForms, ShellFeature::Export, ShellFeature::Import,
                                  ShellFeature::Preferences,    ShellFeature::NewBudget,    ShellFeature::TransactionFilters,
                                  ShellFeature::ReconcilePanel};

// Every part these menus open is said to be in the program.
void allFeaturesThere()
{
    // The probes are set through a static call and belong to no fixture object, so they outlast
    // the test unless TearDown replaces them.
    for (ShellFeature f : kFeatures)
        ShellFeatures::setProbe(f, [] { return true; });
}

// Gives each test a shown controller over an empty fake library. Tests fill the facade first and
// then read the menus, whose state is worked out again on update, so accounts or a login may be
// changed after the controller is built.
class MenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Cleared before the controller is made, so that a section or setting stored by an earlier
        // test cannot shape the new one.
        UserDefaults::standardUserDefaults()->removeAllObjects();
        controller = std::make_unique<macTalloraViewController>();
        controller->showWindow();
    }
    void TearDown() override
    {
        // A null probe takes out what allFeaturesThere put in. Tests that never called it are not
        // affected, so this runs for all of them.
        for (ShellFeature f : kFeatures)
            ShellFeatures::setProbe(f, nullptr);
        macTalloraViewController::setModifierSource(nullptr);
        // Lets work still queued on the event loop run while the controller is alive. The
        // controller is dropped only after that, and before the facade and the answerer, which are
        // members and go later.
        testsupport::spinFor(150ms);
        controller.reset();
    }
    // Positions count from 0: application, File, Edit, Sync, PIN, Window, Help. There is no null
    // check, so a position without an item or submenu crashes the test instead of failing it.
    Menu* top(int position) { return controller->mainMenu()->itemAtIndex(position)->submenu(); }
    MenuItem* item(int position, long tag) { return top(position)->itemWithTag(tag); }
    bool enabled(MenuItem* i)
    {
        // The enabled state is worked out when the menu updates. Reading isEnabled without this
        // would give the state of the last update, from before the test changed accounts, section
        // or focus. The item must already be in a menu.
        i->menu()->update();
        return i->isEnabled();
    }
    void addAccounts(int n, bool investment = false)
    {
        // The name comes from the list's size before the push, so names go on across calls: on an
        // empty list addAccounts(2) gives a0 and a1, and a further addAccounts(1) gives a2.
        for (int i = 0; i < n; ++i)
            facade.accounts.push_back(std::make_shared<FakeEntity>(QStringLiteral("a%1").arg(facade.accounts.size()), investment));
    }
    // Declared ahead of the facade and the controller, so it is destroyed last and still answers
    // an alert raised while those go away.
    AlertAnswerer answerer;
    MenuFacade facade;
    std::unique_ptr<macTalloraViewController> controller;
};

} // namespace

TEST_F(MenuTest, TopMenusStandAtTheirPositionsWithLocalisedTitles)
{
    // The order of the keys is the expected order of the menus. The helper top() and the positions
    // used in the other tests rest on it.
    const QStringList keys = {QStringLiteral("APP_NAME"), QStringLiteral("MENU_TITLE_FILE"), QStringLiteral("BTN_EDIT"),
                              QStringLiteral("LBL_SETTINGS_TITLE_SYNC"), QStringLiteral("MENU_TITLE_PIN_PROTECTION"),
                              QStringLiteral("MENU_TITLE_WINDOW"), QStringLiteral("LBL_HELP")};
    // An assertion that stops the test, because the loop below takes one menu for each key and
    // would reach past the end of a shorter menu.
    ASSERT_EQ(controller->mainMenu()->numberOfItems(), keys.size());
    for (int i = 0; i < keys.size(); ++i)
        EXPECT_EQ(controller->mainMenu()->itemAtIndex(i)->title(), LSTR(keys[i])) << i;
    EXPECT_EQ(controller->window()->mainMenu(), controller->mainMenu());

    // Tags are looked up per menu: 999017 is Undo in Edit and Adjust Balance under New.
    Menu* fresh = item(1, 999008)->submenu();
    // The New items open a form: one ellipsis, also where the text has its own.
    EXPECT_EQ(fresh->itemWithTag(999017)->title(), LSTR(QStringLiteral("MENU_TITLE_NEW_ADJUST_BALANCE")) + QChar(0x2026));
    // Together with the line above this covers both kinds of text: whatever dots the localised
    // text may carry, the title is that text plus one ellipsis character.
    EXPECT_EQ(fresh->itemWithTag(999014)->title(), LSTR(QStringLiteral("MENU_TITLE_NEW_EXPENSE")) + QChar(0x2026));
    for (MenuItem* i : fresh->itemArray())
        if (!i->isSeparatorItem()) {
            // Checks the ending and the doubling apart: a title with two ellipsis characters, or
            // with three plain dots before the character, would pass the first check and fail the
            // second.
            EXPECT_TRUE(i->title().endsWith(QChar(0x2026))) << i->title().toStdString();
            EXPECT_FALSE(i->title().contains(QStringLiteral("\u2026\u2026")) || i->title().contains(QStringLiteral("..."))) << i->title().toStdString();
        }
    EXPECT_EQ(item(2, 999017)->title(), LSTR(QStringLiteral("MENU_TITLE_UNDO")));
    EXPECT_EQ(item(1, 100001)->submenu()->itemWithTag(100002)->title(), LSTR(QStringLiteral("IMPORT_FROM_CLIPBOARD")));
    EXPECT_EQ(item(0, 999007)->keyEquivalent(), QStringLiteral("q"));
    EXPECT_EQ(fresh->itemWithTag(999014)->keyEquivalent(), QStringLiteral("e"));
    // Every title is a localised text, never a key left over.
    std::function<void(Menu*)> walk = [&](Menu* m) {
        // Goes down into each submenu, so nested items such as those under New and Import are
        // checked as well. It is a std::function because the lambda has to call itself.
        for (MenuItem* i : m->itemArray()) {
            if (i->isSeparatorItem())
                continue;
            // The text keys are written with underscores, as in MENU_TITLE_FILE. A key missing
            // from the string table and shown as it is would be caught by that character.
            EXPECT_FALSE(i->title().contains(QLatin1Char('_'))) << i->title().toStdString();
            if (i->submenu())
                walk(i->submenu());
        }
    };
    walk(controller->mainMenu());
}

TEST_F(MenuTest, ItemsAreEnabledByAccountsSectionAndLock)
{
    // One state of the program with the items to check in it. A row names only the tags that
    // matter for it; tags left out are not checked.
    struct Case {
        const char* name;
        int accounts;
        bool investment;
        // The section as a number: 0 is accounts, 1 budgets, 2 scheduled and 3 reports, as the row
        // names tell.
        int mode;
        std::vector<std::pair<long, bool>> expect;  // tag in the New submenu -> enabled
    };
    // Two limits work together. By number, 999016 needs two accounts: off with one, on with two.
    // By section, the same two accounts give 999014 on but 999015 to 999017 off in budgets, while
    // scheduled turns only 999017 off again. 999018 comes on once an investment account is shown.
    const std::vector<Case> cases = {
        {"no accounts", 0, false, 0, {{999011, true}, {999012, true}, {999013, false}, {999014, false}, {999015, false}, {999016, false}, {999017, false}, {999018, false}}},
        {"one account", 1, false, 0, {{999013, true}, {999014, true}, {999015, true}, {999016, false}, {999017, true}, {999018, false}}},
        {"two accounts", 2, false, 0, {{999016, true}}},
        {"two in budgets", 2, false, 1, {{999014, true}, {999015, false}, {999016, false}, {999017, false}}},
        {"two in scheduled", 2, false, 2, {{999014, true}, {999015, true}, {999016, true}, {999017, false}}},
        {"two in reports", 2, false, 3, {{999014, false}, {999015, false}, {999016, false}, {999013, true}}},
        {"investment shown", 1, true, 0, {{999018, true}, {999019, true}}},
    };
    // With each probe answering true, a greyed item in this table can be explained by accounts or
    // section alone and not by a form that is absent.
    allFeaturesThere();
    for (const Case& c : cases) {
        // Each row starts from an empty list; otherwise the accounts of earlier rows would add up
        // and the row with one account would see more.
        facade.accounts.clear();
        addAccounts(c.accounts, c.investment);
        // front() on an empty list is undefined, so the row without accounts selects nothing. In
        // the last row the selected account is the investment one, which 999018 and 999019 depend
        // on.
        if (!facade.accounts.empty())
            controller->mainContentViewController()->selectAccount(facade.accounts.front());
        controller->setAppMode(c.mode);
        Menu* fresh = item(1, 999008)->submenu();
        for (const auto& [tag, on] : c.expect)
            EXPECT_EQ(enabled(fresh->itemWithTag(tag)), on) << c.name << " tag " << tag;
        // Export is checked in each row because it follows the number of accounts and no section:
        // it stays on in budgets, scheduled and reports too.
        EXPECT_EQ(enabled(item(1, 999028)), c.accounts > 0) << c.name << " export";
    }
}

// The Edit items act on the focused text field's own editing: with no text
// field focused Undo and Redo (and Ctrl+Z) are disabled; in a field, Undo
// follows what the field can undo, Redo what it can redo.
TEST_F(MenuTest, EditItemsFollowTheFocusedTextField)
{
    // These tags are valid in the Edit menu. Under New the same numbers belong to other items, so
    // they must be looked up through position 2.
    const long undo = 999017, redo = 999018, cut = 999019, copy = 999020, paste = 999021, selectAll = 999023;
    QWidget* shown = controller->window()->widget();
    shown->activateWindow();
    // Puts the focus on the window's own widget, which is not a text field, so the first checks do
    // not depend on where the window put the focus when it opened.
    shown->setFocus();
    for (long tag : {undo, redo, cut, copy, paste, selectAll})
        EXPECT_FALSE(enabled(item(2, tag))) << "no text field focused, tag " << tag;
    // Ctrl+Z with no text field focused does nothing and says nothing.
    QKeyEvent ctrlZ(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier, QStringLiteral("z"));
    QCoreApplication::sendEvent(shown, &ctrlZ);

    // A child of the window's widget, so that it can take the focus inside the same window as the
    // menu.
    auto* field = new QLineEdit(shown);
    field->show();
    field->setFocus();
    // The focus may arrive only after some events have been handled, so the test waits for it.
    // Without the focus each check below would look at the wrong widget.
    ASSERT_TRUE(testsupport::spinUntil([&] { return QApplication::focusWidget() == field; }, 10s));
    EXPECT_FALSE(enabled(item(2, undo))) << "nothing typed yet";
    EXPECT_TRUE(enabled(item(2, paste)));
    // insert() is kept in the field's undo history, whereas setText() clears that history and
    // would leave Undo disabled.
    field->insert(QStringLiteral("Rent"));  // as typed: an undoable edit
    EXPECT_TRUE(enabled(item(2, undo)));
    EXPECT_FALSE(enabled(item(2, redo)));
    EXPECT_FALSE(enabled(item(2, copy))) << "no selection";
    field->selectAll();
    EXPECT_TRUE(enabled(item(2, copy)));
    EXPECT_TRUE(enabled(item(2, cut)));
    // Goes through the menu item instead of calling undo() on the field, so it also checks that
    // the action finds the focused field.
    item(2, undo)->performAction();
    EXPECT_EQ(field->text(), QString()) << "Undo undid the field's typing";
    EXPECT_TRUE(enabled(item(2, redo)));
    // There is still an edit to redo at this point, as the check just above shows. It is the
    // read-only state alone that turns the item off.
    field->setReadOnly(true);
    EXPECT_FALSE(enabled(item(2, redo))) << "a read-only field edits nothing";
    delete field;
}

TEST_F(MenuTest, ItemsOfPartsNotInTheProgramAreGreyedUntilTheyRegister)
{
    // Two accounts, one of them selected, in the accounts section: the state in which the table of
    // the test above has these items enabled. What still greys them here is the lack of a
    // registration.
    addAccounts(2);
    controller->mainContentViewController()->selectAccount(facade.accounts.front());
    controller->setAppMode(AppModeAccounts);
    Menu* fresh = item(1, 999008)->submenu();
    // Each item with the registration it follows.
    struct Case {
        const char* name;
        MenuItem* menuItem;
        std::function<void(bool)> registered;
    };
    ExportAccountsViewController::setFactory(nullptr);
    ImportWizardSheetController::setFactory(nullptr);
    TransactionWindows::registerWithSideBar();
    // The program's own forms are registered from the start: take them out
    // for the test, and put them back after it.
    const QHash<int, TransactionsVC::FormFactory> landed{
        {TransactionsVC::Income, TransactionsVC::formFactory(TransactionsVC::Income)},
        {TransactionsVC::Transfer, TransactionsVC::formFactory(TransactionsVC::Transfer)},
        {TransactionsVC::BalanceAdjustment, TransactionsVC::formFactory(TransactionsVC::BalanceAdjustment)}};
    // Registering null takes a factory out. The old ones stay in landed, which is the only copy
    // from which they can be put back.
    for (auto it = landed.begin(); it != landed.end(); ++it)
        TransactionsVC::registerFormFactory(it.key(), nullptr);
    // Builds the switch for one kind of form. The inner lambda captures kind by value because it
    // is called long after this one has returned.
    auto form = [](int kind) {
        return [kind](bool on) {
            // The factory returns null and that is enough: the item is enabled by a factory being
            // set, and no form is opened through it here.
            TransactionsVC::registerFormFactory(kind, on ? TransactionsVC::FormFactory([](bool) { return nullptr; }) : nullptr);
        };
    };
    const Case cases[] = {
        {"New Income (Ctrl+I)", fresh->itemWithTag(999015), form(TransactionsVC::Income)},
        {"New Transfer (Ctrl+T)", fresh->itemWithTag(999016), form(TransactionsVC::Transfer)},
        {"Adjust Balance (Ctrl+Shift+R)", fresh->itemWithTag(999017), form(TransactionsVC::BalanceAdjustment)},
        {"New Budget (Ctrl+Shift+B)", fresh->itemWithTag(999013),
         [](bool on) {
             SideBarForms::registerFactory(QStringLiteral("CreateBudgetController"),
                                           on ? SideBarForms::Factory([](QWidget*) { return nullptr; }) : nullptr);
         }},
        {"Export", item(1, 999028),
         [](bool on) {
             ExportAccountsViewController::setFactory(
                 on ? ExportAccountsViewController::Factory([](CreateReportControllerDelegate*) { return nullptr; }) : nullptr);
         }},
        {"Import from a file (Ctrl+O)", item(1, 100001)->submenu()->itemWithTag(999009),
         [](bool on) {
             ImportWizardSheetController::setFactory(on ? ImportWizardSheetController::Factory([] { return nullptr; }) : nullptr);
         }},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.menuItem, nullptr) << c.name;
        EXPECT_FALSE(enabled(c.menuItem)) << c.name << " without its part";
        c.registered(true);
        EXPECT_TRUE(enabled(c.menuItem)) << c.name << " once its part registered";
        c.registered(false);
        EXPECT_FALSE(enabled(c.menuItem)) << c.name;
    }
    // The Ctrl shortcut of a greyed item does nothing either.
    int opened = 0;
    // Puts a counter behind the action name, so that the test can see whether the key reached the
    // action without a form opening.
    controller->registerAction(QStringLiteral("createIncomeTransaction:"), [&opened](platform::ui::Responder*) { ++opened; });
    QKeyEvent ctrlI(QEvent::KeyPress, Qt::Key_I, Qt::ControlModifier, QStringLiteral("i"));
    // The first press comes while New Income is greyed and must leave the counter at 0. The same
    // event is sent again after the registration and must bring it to 1.
    controller->window()->keyDown(&ctrlI);
    EXPECT_EQ(opened, 0);
    form(TransactionsVC::Income)(true);
    controller->window()->keyDown(&ctrlI);
    EXPECT_EQ(opened, 1);
    // Form factories are set through static calls and would stay out for later tests in the same
    // process, so the program's own ones go back in.
    for (auto it = landed.begin(); it != landed.end(); ++it)
        TransactionsVC::registerFormFactory(it.key(), it.value());
}

TEST_F(MenuTest, BehindThePinScreenEveryActionOfTheWindowIsDisabled)
{
    // With accounts present New Expense would be enabled, so the lock is what disables it here.
    // The check after showAll proves that by turning it on again with nothing else changed.
    addAccounts(2);
    controller->hideAll();
    ASSERT_TRUE(controller->isPasswordScreenVisible());
    Menu* fresh = item(1, 999008)->submenu();
    // One item that needs no account, one that needs an account and one that needs two: the lock
    // overrides all three rules.
    for (long tag : {999011L, 999014L, 999016L})
        EXPECT_FALSE(enabled(fresh->itemWithTag(tag))) << tag;
    EXPECT_FALSE(enabled(item(1, 999028)));
    controller->showAll();
    EXPECT_TRUE(enabled(fresh->itemWithTag(999014)));
}

TEST_F(MenuTest, MaintenanceItemsShowWithAltAloneAndASyncLogin)
{
    // Shows that the modifiers are compared as a whole: Alt with Shift contains Alt and still does
    // not count.
    struct Case {
        const char* name;
        QString login;
        Qt::KeyboardModifiers mods;
        bool shown;
    };
    const std::vector<Case> cases = {
        {"no alt", QStringLiteral("me@example.org"), Qt::NoModifier, false},
        {"alt alone", QStringLiteral("me@example.org"), Qt::AltModifier, true},
        {"alt and shift", QStringLiteral("me@example.org"), Qt::AltModifier | Qt::ShiftModifier, false},
        {"alt without login", QString(), Qt::AltModifier, false},
    };
    for (const Case& c : cases) {
        facade.login = c.login;
        // Replaces the real keyboard state, which a test cannot hold down. The value is copied
        // into the lambda, and TearDown takes the source out.
        macTalloraViewController::setModifierSource([m = c.mods] { return m; });
        // The items are hidden or shown while the menu updates, so this has to come after the
        // login and the modifiers are set and before isHidden is read.
        top(3)->update();
        EXPECT_EQ(!item(3, 999030)->isHidden(), c.shown) << c.name;
        EXPECT_EQ(!item(3, 999031)->isHidden(), c.shown) << c.name;
        top(6)->update();
        // The logging item needs no login, only Alt alone.
        EXPECT_EQ(!item(6, 999035)->isHidden(), c.mods == Qt::AltModifier) << c.name;
    }
    // The log switch is not part of the fixture, so its value is saved here and put back at the
    // end, whichever way it stood.
    const bool was = isLogsEnabled();
    enableLogs(true);
    top(6)->update();
    // The title names what a click would do and not the present state: logs on gives the text for
    // disabling them.
    EXPECT_EQ(item(6, 999035)->title(), LSTR(QStringLiteral("LBL_DISABLE_LOGS")));
    enableLogs(false);
    top(6)->update();
    EXPECT_EQ(item(6, 999035)->title(), LSTR(QStringLiteral("LBL_ENABLE_LOGS")));
    enableLogs(was);
}

TEST_F(MenuTest, MaintenanceActionsReachTheLibrary)
{
    // The actions are performed on the items directly, without Alt or a login, so this tests what
    // they call and not when they show.
    item(3, 999031)->submenu()->itemWithTag(999032)->performAction();
    item(3, 999031)->submenu()->itemWithTag(999033)->performAction();
    item(3, 999030)->performAction();
    item(6, 999036)->performAction();
    // The four entries follow the order of the four lines above. The first also fixes the number
    // passed on: the forced sync asks for 50 objects.
    EXPECT_EQ(facade.calls, (QStringList{QStringLiteral("force 50"), QStringLiteral("missing"), QStringLiteral("desync"), QStringLiteral("logAll")}));
    // The forced sync is confirmed at once.
    ASSERT_TRUE(testsupport::spinUntil([&] { return !answerer.seen.empty(); }, 10s));
    EXPECT_EQ(answerer.messages(), QStringList{LSTR(QStringLiteral("LBL_SYNC_FORCED"))});
}

// Needs no window or fixture, since the translation is a static function of key and modifiers.
TEST(MainWindowKeys, KeysBecomeCodesByTheirExactModifiers)
{
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers mods;
        // 0 means that the key is not one of the window's own.
        int code;
    };
    const Qt::KeyboardModifiers cmd = Qt::ControlModifier, shift = Qt::ShiftModifier, ctl = Qt::MetaModifier;
    // One key can have several codes or none, by its modifiers: Up is 3 alone, 0 with Shift and 10
    // with Ctrl and Shift; F is 9 with Ctrl and Shift and 14 with Ctrl and Meta. Keypad Enter
    // arrives with KeypadModifier set and must still count as Return.
    const std::vector<Case> cases = {
        {"ctrl-backspace", Qt::Key_Backspace, cmd, 1},
        {"backspace alone", Qt::Key_Backspace, Qt::NoModifier, 0},
        {"ctrl-shift-backspace", Qt::Key_Backspace, cmd | shift, 0},
        {"return", Qt::Key_Return, Qt::NoModifier, 2},
        {"keypad enter", Qt::Key_Enter, Qt::KeypadModifier, 2},
        {"up", Qt::Key_Up, Qt::NoModifier, 3},
        {"shift-up", Qt::Key_Up, shift, 0},
        {"down", Qt::Key_Down, Qt::NoModifier, 4},
        {"ctrl-shift-w", Qt::Key_W, cmd | shift, 7},
        {"ctrl-shift-h", Qt::Key_H, cmd | shift, 8},
        {"ctrl-shift-f", Qt::Key_F, cmd | shift, 9},
        {"ctrl-shift-up", Qt::Key_Up, cmd | shift, 10},
        {"ctrl-shift-down is not 4", Qt::Key_Down, cmd | shift, 11},
        {"ctrl-shift-left", Qt::Key_Left, cmd | shift, 12},
        {"ctrl-shift-right", Qt::Key_Right, cmd | shift, 13},
        {"ctrl-meta-f", Qt::Key_F, cmd | ctl, 14},
        {"ctrl-w alone", Qt::Key_W, cmd, 0},
        {"plain f", Qt::Key_F, Qt::NoModifier, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QuenvaleMainWindow::keyCodeForEvent(c.key, c.mods), c.code) << c.name;
}

TEST_F(MenuTest, SectionKeysSwitchSectionsAndFallThroughWhereUnused)
{
    controller->setAppMode(AppModeAccounts);
    // Code 11 goes one section on and code 10 one back: accounts to budgets, back to accounts,
    // then to the dashboard. The result true says that the key was used up.
    EXPECT_TRUE(controller->keyPressedOnWindow(11));
    EXPECT_EQ(controller->appMode(), AppModeBudgets);
    EXPECT_TRUE(controller->keyPressedOnWindow(10));
    EXPECT_EQ(controller->appMode(), AppModeAccounts);
    EXPECT_TRUE(controller->keyPressedOnWindow(10));
    EXPECT_EQ(controller->appMode(), AppModeDashboard);
    // Return with no table of the section is the focused control's.
    EXPECT_FALSE(controller->keyPressedOnWindow(2));
    controller->setAppMode(AppModeScheduled);
    // Code 1 is Ctrl+Backspace. False hands the key on, so a text field with the focus can still
    // use it.
    EXPECT_FALSE(controller->keyPressedOnWindow(1));
    // The window sends its keys through the same path.
    controller->setAppMode(AppModeAccounts);
    // This combination is code 11 in the table of the test above, so the event must end in the
    // same section as the direct call with 11 did.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier);
    QCoreApplication::sendEvent(controller->window()->widget(), &down);
    EXPECT_EQ(controller->appMode(), AppModeBudgets);
}

// ---- The application delegate: quit check and quick actions ----

class QuitTest : public ::testing::Test {
protected:
    // The shared application keeps state beyond one test, so the delegate and the exit handler are
    // both in place before launching finishes, and TearDown takes both out.
    void SetUp() override
    {
        UserDefaults::standardUserDefaults()->removeAllObjects();
        delegate = std::make_unique<macTalloraAppDelegate>();
        Application::shared()->setDelegate(delegate.get());
        // Records the exit status in place of ending the process, which would end the test run
        // with it.
        Application::shared()->setExitHandler([this](int status) { exits.push_back(status); });
        delegate->applicationDidFinishLaunching();
    }
    void TearDown() override
    {
        testsupport::spinFor(150ms);
        // The handler captures this fixture and the application was given a plain pointer to the
        // delegate, so both are cleared before the delegate is destroyed.
        Application::shared()->setExitHandler(nullptr);
        Application::shared()->setDelegate(nullptr);
        delegate.reset();
    }
    AlertAnswerer answerer;
    MenuFacade facade;
    std::unique_ptr<macTalloraAppDelegate> delegate;
    std::vector<int> exits;
};

TEST_F(QuitTest, QuitAsksOnlyWhileASyncRunsWithUnsentChanges)
{
    struct Case {
        const char* name;
        bool upload, syncing;
        QString answer;  // empty: no alert expected
        bool quits;
    };
    const QString quit = LSTR(QStringLiteral("MENU_TITLE_QUIT_TALLORA")), stay = LSTR(QStringLiteral("BTN_DONT_QUIT"));
    const std::vector<Case> cases = {
        {"queued, no sync", true, false, QString(), true},
        {"sync, empty queue", false, true, QString(), true},
        {"both, quit", true, true, quit, true},
        {"both, don't quit", true, true, stay, false},
        {"both, closed", true, true, QStringLiteral("<close>"), false},
    };
    // All rows share one delegate. The exits and the alerts seen are therefore emptied for each
    // row, and the sync state is set anew by posting either the start or the end.
    for (const Case& c : cases) {
        exits.clear();
        answerer.seen.clear();
        facade.uploadNeeded = c.upload;
        facade.bus.postNotificationName(c.syncing ? QStringLiteral("Sync update started") : QStringLiteral("Sync update ended"));
        // Makes sure that the notification has reached the delegate; otherwise a row could give
        // the right result for the wrong reason.
        ASSERT_EQ(delegate->syncInProgress(), c.syncing) << c.name;
        if (!c.answer.isEmpty())
            answerer.answers = {c.answer};
        // The alert is answered within this call, so on return the decision is made, nothing is
        // pending and exits can be checked at once.
        Application::shared()->terminate();
        EXPECT_FALSE(delegate->isQuitPending()) << c.name;
        // Quitting means one exit with status 0. Closing the alert without a choice counts as
        // staying and leaves the list empty.
        EXPECT_EQ(exits, c.quits ? std::vector<int>{0} : std::vector<int>{}) << c.name;
        // Stops the test on a wrong count, since the lines below read the first alert.
        ASSERT_EQ(answerer.seen.size(), c.answer.isEmpty() ? 0u : 1u) << c.name;
        if (!c.answer.isEmpty()) {
            EXPECT_EQ(answerer.seen[0].message, LSTR(QStringLiteral("ALERT_ONGOING_SYNC"))) << c.name;
            EXPECT_EQ(answerer.seen[0].buttons.size(), 2) << c.name;
        }
    }
}

TEST_F(QuitTest, AQuickActionRunsOnceAndWaitsBehindThePin)
{
    facade.accounts.push_back(std::make_shared<FakeEntity>(QStringLiteral("a")));
    // A quick action in the main interface runs at once and is then gone.
    delegate->applicationDidReceiveHandOver({QStringLiteral("tallora://expense?from=launcher")});
    EXPECT_TRUE(delegate->quickAction().isEmpty());

    // Behind the PIN it waits for the unlock, and runs only once.
    facade.pin = QStringLiteral("1357");
    // The PIN is set first because this call decides from it whether to lock. The assertion below
    // keeps the test from going on with an unlocked delegate.
    delegate->setProtectionAppState();
    ASSERT_EQ(delegate->appState(), AppStatePinScreen);
    delegate->applicationDidReceiveHandOver({QStringLiteral("tallora://income")});
    // The link is kept whole while the lock is on. The unlock below empties it, and that emptiness
    // is what tells that it was taken up.
    EXPECT_EQ(delegate->quickAction(), QStringLiteral("tallora://income"));
    delegate->pinProtectionLoginComplete();
    EXPECT_TRUE(delegate->quickAction().isEmpty());
    // A second lock and unlock with no new link in between: the action must not come back from the
    // first round.
    delegate->setProtectionAppState();
    delegate->pinProtectionLoginComplete();
    EXPECT_TRUE(delegate->quickAction().isEmpty());
}

TEST_F(QuitTest, SettingsItemsAndTheIncomeLinkFollowThePreferencesAndTheIncomeForm)
{
    platform::ui::Window* w = delegate->mainWindowController()->window();
    Menu* app = w->mainMenu()->itemAtIndex(0)->submenu();
    MenuItem* settings = app->itemWithTag(999002);
    // The Sync menu's account items belong to the sync-account screens, which
    // this road does not register: they stay off.
    MenuItem* receipts = w->mainMenu()->itemAtIndex(3)->submenu()->itemArray().back();
    // Updates the menu before reading, as the enabled state is worked out only then.
    auto on = [](MenuItem* i) {
        i->menu()->update();
        return i->isEnabled();
    };
    // Starts from a state with no preferences window, whatever an earlier test registered.
    PreferencesWindow::setOpener(nullptr);
    EXPECT_FALSE(on(settings));
    EXPECT_FALSE(on(receipts));
    // The PIN submenu is the PIN controller's own: without a PIN it offers
    // only to turn the protection on, whatever the preferences window does.
    Menu* pin = w->mainMenu()->itemWithTag(22332)->submenu();
    // Stops here on an empty submenu, since the next lines read the item at position 0.
    ASSERT_EQ(pin->numberOfItems(), 1);
    EXPECT_EQ(pin->itemAtIndex(0)->action(), QStringLiteral("enablePasswordProtection:"));
    EXPECT_TRUE(on(pin->itemAtIndex(0)));
    auto* gear = delegate->mainWindowController()->mainSideBarController()->settingsButtonLandscape();
    // The gear button is no menu item and has no menu update to refresh it, so the side bar must
    // be told after each change of the opener.
    delegate->mainWindowController()->mainSideBarController()->updateFeatureControls();
    EXPECT_FALSE(gear->isEnabled());
    EXPECT_EQ(gear->toolTip(), LSTR(QStringLiteral("TOOLTIP_LATER_PREFERENCES")));
    std::vector<int> panes;
    PreferencesWindow::setOpener([&panes](int pane) { panes.push_back(pane); });
    EXPECT_TRUE(on(settings));
    EXPECT_FALSE(on(receipts));
    delegate->mainWindowController()->mainSideBarController()->updateFeatureControls();
    EXPECT_TRUE(gear->isEnabled());
    // The opener holds a reference to the local panes and must be gone before the test returns.
    // The settings item and the gear only ask whether an opener exists and do not call it.
    PreferencesWindow::setOpener(nullptr);

    // A link to a form that is not there says so instead of doing nothing.
    facade.accounts.push_back(std::make_shared<FakeEntity>(QStringLiteral("a")));
    // The answer is queued before the link is handed over, so that the alert can be closed as soon
    // as it shows.
    answerer.answers = {LSTR(QStringLiteral("BTN_OK"))};
    delegate->applicationDidReceiveHandOver({QStringLiteral("tallora://income")});
    ASSERT_TRUE(testsupport::spinUntil([&] { return !answerer.seen.empty(); }, 10s));
    EXPECT_EQ(answerer.messages(), QStringList{LSTR(QStringLiteral("TOOLTIP_LATER_INCOME_FORM"))});
}

TEST(HandOverArguments, OnlyTalloraLinksAndExistingFilesOfBoundedLengthAreTaken)
{
    // A real file in a fresh folder, so that the rows for the existing and the missing file differ
    // only in whether the file is there.
    const QString file = testsupport::freshFolder(QStringLiteral("handover")) + QStringLiteral("/bank.qif");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("!Type:Bank\n");
    f.close();
    struct Case {
        const char* name;
        QString argument;
        bool taken;
    };
    // Most refused rows lie close to a good one: the overlong link is the expense link with 5018
    // characters in all, the one with a line break starts like the accepted link, the folder
    // exists but is no file, and the bare name lacks the folder of the real file.
    const std::vector<Case> cases = {
        {"expense link", QStringLiteral("tallora://expense"), true},
        {"other scheme", QStringLiteral("https://example.org/x"), false},
        {"existing file", file, true},
        {"missing file", file + QStringLiteral(".gone"), false},
        {"relative path", QStringLiteral("bank.qif"), false},
        {"folder", testsupport::testHome(), false},
        {"overlong link", QStringLiteral("tallora://expense/") + QString(5000, QLatin1Char('a')), false},
        {"line break", QStringLiteral("tallora://expense\nrm"), false},
        {"empty", QString(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(macTalloraAppDelegate::isAcceptableArgument(c.argument), c.taken) << c.name;
}

TEST_F(QuitTest, ASyncPasswordChangedElsewhereLogsOutButKeepsTheLockUntilTheUserActs)
{
    facade.pin = QStringLiteral("2468");
    delegate->setProtectionAppState();
    ASSERT_EQ(delegate->appState(), AppStatePinScreen);
    bool lockedWhileAlertShows = false;
    // Notes the state at the moment the alert shows. It cannot be checked afterwards, because the
    // answer itself changes the state.
    answerer.onAlert = [&](TLAlertView*) { lockedWhileAlertShows = delegate->appState() == AppStatePinScreen; };
    answerer.answers = {LSTR(QStringLiteral("BTN_CANCEL"))};
    facade.bus.postNotificationName(QStringLiteral("Logout sync password changed"));
    EXPECT_EQ(facade.calls, QStringList{QStringLiteral("logOut")});
    // The log-out has already emptied the PIN in the facade, yet the screen stays locked: the lock
    // waits for the answer to the alert, which the next line waits for.
    EXPECT_EQ(delegate->appState(), AppStatePinScreen);
    ASSERT_TRUE(testsupport::spinUntil([&] { return !answerer.seen.empty(); }, 10s));
    EXPECT_TRUE(lockedWhileAlertShows);
    EXPECT_EQ(answerer.seen[0].title, LSTR(QStringLiteral("LBL_PASSWORD_CHANGED")));
    // The user answered here; the local user has no PIN: the lock goes.
    EXPECT_EQ(delegate->appState(), AppStateMainInterface);

    // A local user with a PIN keeps the PIN screen after the answer.
    facade.calls.clear();
    // From here on the log-out leaves 1111 as the PIN. The sync user's PIN must be set again as
    // well, since the first log-out replaced it with the empty one.
    facade.localPin = QStringLiteral("1111");
    facade.pin = QStringLiteral("2468");
    delegate->setProtectionAppState();
    answerer.answers = {LSTR(QStringLiteral("BTN_CANCEL"))};
    facade.bus.postNotificationName(QStringLiteral("Logout sync password changed"));
    // The list of alerts seen is not emptied between the two rounds, so the second alert brings it
    // to 2.
    ASSERT_TRUE(testsupport::spinUntil([&] { return answerer.seen.size() == 2; }, 10s));
    // The check below is that something does not happen, so a wrong unlock is first given a little
    // time to show itself.
    testsupport::spinFor(50ms);
    EXPECT_EQ(delegate->appState(), AppStatePinScreen);
}
