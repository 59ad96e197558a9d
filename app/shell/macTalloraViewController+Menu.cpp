// The main menu of the main window (positions and tags fixed, titles from
// the localisation tables, Ctrl shortcuts shown beside the items), which of
// the controller's actions are enabled, the hidden maintenance items that
// Alt alone shows, and the window-wide key codes.
#include "app/shell/PreferencesOpener.h"
#include "app/shell/QuenvaleMainWindow.h"
#include "app/shell/ShellFacade.h"
#include "app/shell/ShellFeatures.h"
#include "app/shell/ShellServices.h"
#include "app/shell/macTalloraAppDelegate.h"
#include "app/shell/macTalloraViewController.h"
#include "app/toolkit/TLTableViewController.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "platform/ui/Application.h"
#include "platform/ui/Menu.h"
#include "platform/ui/TableView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMetaObject>
#include <QTextDocument>
#include <QTextEdit>

using platform::ui::Menu;
using platform::ui::MenuItem;

namespace {

// Returns a reference so that one function serves for both reading and setting. The static is
// built on first use and starts empty, which means the real keyboard is asked.
std::function<Qt::KeyboardModifiers()>& modifierSource()
{
    static std::function<Qt::KeyboardModifiers()> s;
    return s;
}

Qt::KeyboardModifiers currentModifiers()
{
    // queryKeyboardModifiers asks for the state of the keys at this moment, not the state at the
    // last event, so Alt counts even if its key press did not reach the program.
    return modifierSource() ? modifierSource()() : QApplication::queryKeyboardModifiers();
}

// Alt and no other modifier.
bool altAlone()
{
    // The mask drops other bits, such as the keypad flag, before the comparison. Alt with the
    // keypad flag still passes, while Alt+Shift does not.
    const Qt::KeyboardModifiers m = currentModifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    return m == Qt::AltModifier;
}

// One row of the menu tables below. A null action or key becomes an empty string when the item is
// added. The case of key matters: "e" is Ctrl+E for a new expense, "E" is Ctrl+Shift+E for the
// export.
struct ItemSpec {
    long tag;
    const char* titleKey;
    const char* action;  // the controller's or the delegate's action, or none
    const char* key;     // the Ctrl shortcut (upper case: with Shift)
};

// Sends an editing command to the focused text control.
void sendToFocusedText(const char* slot)
{
    QWidget* w = QApplication::focusWidget();
    if (!w)
        return;
    // The text controls have no slot named "delete", so a press of the Delete key is sent instead;
    // it removes the selection as the real key would. This branch comes before the type test, so
    // it reaches whichever widget has the focus.
    if (qstrcmp(slot, "delete") == 0) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &press);
        return;
    }
    // invokeMethod finds the slot by name at run time. QLineEdit and QTextEdit both have undo,
    // redo, cut, copy, paste and selectAll as slots; a focused widget of another kind is left
    // alone.
    if (qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w))
        QMetaObject::invokeMethod(w, slot);
}

// The Edit items act on the focused text control's own editing: each is
// enabled only when that control can do it now (nothing to undo, no
// selection to copy, no text control focused: greyed, and so is its key).
void enableEditingItems(Menu* edit)
{
    QWidget* w = QApplication::focusWidget();
    auto* line = qobject_cast<QLineEdit*>(w);
    auto* text = qobject_cast<QTextEdit*>(w);
    const bool editable = (line && !line->isReadOnly()) || (text && !text->isReadOnly());
    const bool selection = (line && line->hasSelectedText()) || (text && text->textCursor().hasSelection());
    // At most one of line and text is set, since a widget cannot be both. With neither, editable
    // is already false and the right-hand side is not evaluated.
    const bool undo = editable && (line ? line->isUndoAvailable() : text && text->document()->isUndoAvailable());
    const bool redo = editable && (line ? line->isRedoAvailable() : text && text->document()->isRedoAvailable());
    const bool hasText = (line && !line->text().isEmpty()) || (text && !text->document()->isEmpty());
    // Cut and Delete need an editable control with a selection, while Copy works in a read-only
    // one too. Paste asks only for an editable control and does not look at the clipboard.
    const std::pair<long, bool> states[] = {
        {999017, undo},   {999018, redo}, {999019, editable && selection}, {999020, selection},
        {999021, editable}, {999022, editable && selection}, {999023, hasText},
    };
    // The tags must be looked up in the Edit menu itself: 999017 to 999019 are also carried by
    // items of the New submenu, where 999017 is the balance adjustment and not Undo.
    for (const auto& [tag, on] : states)
        if (MenuItem* item = edit->itemWithTag(tag))
            item->setEnabled(on);
}

const std::vector<ItemSpec> kControllerActions = {};

} // namespace

// Replaces the keyboard as the source of modifiers for altAlone, and so for the hidden items. The
// source is shared by the whole file, not held per controller; passing an empty function goes back
// to the keyboard.
void macTalloraViewController::setModifierSource(std::function<Qt::KeyboardModifiers()> source)
{
    modifierSource() = std::move(source);
}

// Builds the menus in a fixed order, registers the actions their items name, then translates the
// titles. The order is a contract: menuNeedsUpdate finds Edit, Sync and Help at positions 2, 3 and
// 6, so a menu inserted before them means changing those numbers too.
void macTalloraViewController::buildMainMenu()
{
    mainMenu_ = std::make_unique<Menu>();
    macTalloraAppDelegate* delegate = macTalloraAppDelegate::sharedDelegate();
    platform::ui::Responder* delegateTarget = delegate;

    // Gives the item and its submenu the same key as title and returns the submenu, which stays
    // owned by mainMenu_ through its item.
    auto addMenu = [this](const QString& title) {
        auto item = std::make_unique<MenuItem>(title);
        item->setSubmenu(std::make_unique<Menu>(title));
        MenuItem* raw = mainMenu_->addItem(std::move(item));
        return raw->submenu();
    };
    // With a null target the item's target is left unset. The Edit items use this because their
    // handler does the work, and so do the hidden items that have no action.
    auto add = [](Menu* menu, const ItemSpec& s, platform::ui::Responder* target) {
        MenuItem* item = menu->addItemWithTitle(QString::fromLatin1(s.titleKey), QString::fromLatin1(s.action ? s.action : ""),
                                                QString::fromLatin1(s.key ? s.key : ""));
        item->setTag(s.tag);
        if (target)
            item->setTarget(target);
        return item;
    };
    auto separator = [](Menu* menu) { menu->addItem(MenuItem::separatorItem()); };

    // 0: application menu
    Menu* app = addMenu(QStringLiteral("APP_NAME"));
    add(app, {999001, "MENU_TITLE_ABOUT_TALLORA", "openAboutBox:", nullptr}, delegateTarget);
    separator(app);
    add(app, {999002, "LBL_SETTINGS", "openPreferences:", ","}, delegateTarget);
    separator(app);
    // No services, hiding of other programs or showing them all on this desktop.
    add(app, {999003, "MENU_TITLE_SERVICES", nullptr, nullptr}, nullptr)->setHidden(true);
    add(app, {999004, "MENU_TITLE_HIDE_TALLORA", "hide:", "h"}, this);
    add(app, {999005, "MENU_TITLE_HIDE_OTHERS", nullptr, nullptr}, nullptr)->setHidden(true);
    add(app, {999006, "MENU_TITLE_SHOW_ALL", nullptr, nullptr}, nullptr)->setHidden(true);
    separator(app);
    add(app, {999007, "MENU_TITLE_QUIT_TALLORA", "terminate:", "q"}, this);

    // 1: File
    Menu* file = addMenu(QStringLiteral("MENU_TITLE_FILE"));
    {
        auto item = std::make_unique<MenuItem>(QStringLiteral("BTN_NEW"));
        item->setTag(999008);
        // This title is more than a label: localizeTopMenu recognises the submenu by "BTN_NEW"
        // when it adds the ellipsis.
        auto sub = std::make_unique<Menu>(QStringLiteral("BTN_NEW"));
        add(sub.get(), {999011, "MENU_TITLE_NEW_ACCOUNT", "openCreateAccountWizard:", "N"}, this);
        add(sub.get(), {999012, "BTN_ACCOUNT_GROUP_NAME_NEW", "openCreateGroup:", nullptr}, this);
        add(sub.get(), {999013, "MENU_TITLE_NEW_BUDGET", "openCreateBudgetWizard:", "B"}, this);
        sub->addItem(MenuItem::separatorItem());
        add(sub.get(), {999014, "MENU_TITLE_NEW_EXPENSE", "createExpenseTransaction:", "e"}, this);
        add(sub.get(), {999015, "MENU_TITLE_NEW_INCOME", "createIncomeTransaction:", "i"}, this);
        add(sub.get(), {999016, "MENU_TITLE_NEW_TRANSFER", "createTransferTransaction:", "t"}, this);
        add(sub.get(), {999017, "MENU_TITLE_NEW_ADJUST_BALANCE", "createAdjustBalanceTransaction:", "R"}, this);
        sub->addItem(MenuItem::separatorItem());
        add(sub.get(), {999018, "MENU_TITLE_NEW_BUY", "createInvestmentBuyTransaction:", nullptr}, this);
        add(sub.get(), {999019, "MENU_TITLE_NEW_SELL", "createInvestmentSellTransaction:", nullptr}, this);
        // The submenu is handed over here and sub is empty afterwards, so its items must be added
        // before this line.
        item->setSubmenu(std::move(sub));
        file->addItem(std::move(item));
    }
    {
        auto item = std::make_unique<MenuItem>(QStringLiteral("BTN_IMPORT"));
        item->setTag(100001);
        auto sub = std::make_unique<Menu>(QStringLiteral("BTN_IMPORT"));
        add(sub.get(), {999009, "IMPORT_FROM_FILE", "import:", "o"}, this);
        add(sub.get(), {100002, "IMPORT_FROM_CLIPBOARD", "importClipboard:", "V"}, this);
        item->setSubmenu(std::move(sub));
        file->addItem(std::move(item));
    }
    add(file, {999028, "MENU_ITEM_EXPORT", "tapExport:", "E"}, this);
    separator(file);
    add(file, {999010, "BTN_CLOSE", "performClose:", "w"}, this);

    // 2: Edit (the focused text control does the work)
    Menu* edit = addMenu(QStringLiteral("BTN_EDIT"));
    // Makes this controller the menu's delegate, so that menuNeedsUpdate can refresh the items'
    // state. Sync and Help are set up the same way.
    edit->setDelegate(this);
    const std::vector<std::pair<ItemSpec, const char*>> editing = {
        {{999017, "MENU_TITLE_UNDO", nullptr, "z"}, "undo"},       {{999018, "MENU_TITLE_REDO", nullptr, "Z"}, "redo"},
        {{999019, "MENU_TITLE_CUT", nullptr, "x"}, "cut"},         {{999020, "MENU_TITLE_COPY", nullptr, "c"}, "copy"},
        {{999021, "BTN_PASTE", nullptr, "v"}, "paste"},            {{999022, "BTN_DELETE", nullptr, nullptr}, "delete"},
        {{999023, "LBL_SELECT_ALL", nullptr, "a"}, "selectAll"},
    };
    for (const auto& [spec, slot] : editing) {
        MenuItem* item = add(edit, spec, nullptr);
        // The handler outlives the local table, so it takes a copy of the pointer. That is sound
        // because the pointer refers to a string literal, which lasts as long as the program.
        const char* s = slot;
        item->setHandler([s](MenuItem*) { sendToFocusedText(s); });
        if (spec.tag == 999018)
            separator(edit);
    }

    // 3: Sync, with the hidden maintenance items
    Menu* sync = addMenu(QStringLiteral("LBL_SETTINGS_TITLE_SYNC"));
    sync->setDelegate(this);
    // Starts hidden; menuNeedsUpdate reveals it, with the forced sync below, when a login exists
    // and Alt alone is held.
    add(sync, {999030, "LBL_DESYNC_USER", "desyncUser:", nullptr}, this)->setHidden(true);
    {
        auto item = std::make_unique<MenuItem>(QStringLiteral("LBL_FORCE_SYNC"));
        item->setTag(999031);
        // Hiding the parent item hides the whole submenu, so the two items inside need no hiding
        // of their own.
        item->setHidden(true);
        auto sub = std::make_unique<Menu>(QStringLiteral("LBL_FORCE_SYNC"));
        add(sub.get(), {999032, "LBL_LAST_50_OBJECTS", "forceResync:", nullptr}, this);
        add(sub.get(), {999033, "LBL_DIFFERENCE_WITH_ZEPHLINK", "forceResyncMissingObjects:", nullptr}, this);
        item->setSubmenu(std::move(sub));
        sync->addItem(std::move(item));
    }
    // The account items belong to the sync-account screens.
    add(sync, {690068, "BTN_SIGN_UP", "tapCreateAccount:", nullptr}, this);
    sync->addItem(MenuItem::separatorItem());
    // The separator gets a tag as well, which makes 690068 to 690072 an unbroken run. It was added
    // last, so it sits at the count minus one.
    sync->itemAtIndex(sync->numberOfItems() - 1)->setTag(690069);
    add(sync, {690070, "BTN_LOGIN", "toggleLogin:", "L"}, this);
    add(sync, {690071, "BTN_CHANGE_PASSWORD", "tapChangePassword:", nullptr}, this);
    separator(sync);
    add(sync, {690072, "LBL_RECEIPTS_SYNC", "tapAdvanced:", nullptr}, this);

    // 4: PIN protection (its items belong to the PIN controller)
    addMenu(QStringLiteral("MENU_TITLE_PIN_PROTECTION"));
    // The submenu is left empty here; the tag on its item is what identifies it without relying on
    // its position or its translated title.
    mainMenu_->itemAtIndex(mainMenu_->numberOfItems() - 1)->setTag(22332);

    // 5: Window
    Menu* win = addMenu(QStringLiteral("MENU_TITLE_WINDOW"));
    add(win, {999024, "MENU_TITLE_MINIMIZE", "performMiniaturize:", "m"}, this);
    add(win, {999025, "MENU_TITLE_ZOOM", "performZoom:", nullptr}, this);
    separator(win);
    add(win, {999026, "MENU_TITLE_BRING_ALL_TO_FRONT", "arrangeInFront:", nullptr}, this);

    // 6: Help
    Menu* help = addMenu(QStringLiteral("LBL_HELP"));
    help->setDelegate(this);
    add(help, {999027, "MENU_TITLE_PRODUCT_HELP", "showHelp:", nullptr}, delegateTarget);
    add(help, {999029, "BTN_CONTACT_US", "showHelpEmail:", nullptr}, delegateTarget);
    add(help, {999035, "LBL_ENABLE_LOGS", "enableLogs:", nullptr}, this)->setHidden(true);
    add(help, {999036, "LBL_LOG_ALL_DATA", "tapLogAll:", nullptr}, this)->setHidden(true);

    // The controller's actions, named as the menu sends them.
    auto act = [this](const char* name, std::function<void()> fn) {
        // Registers the function under the same text the menu items carry as their action, colon
        // included. A name spelled differently in the two places would leave the item without its
        // function. The sender is dropped, as none of these functions uses it.
        registerAction(QString::fromLatin1(name), [fn](platform::ui::Responder*) { fn(); });
    };
    act("createExpenseTransaction:", [this] { createExpenseTransaction(); });
    act("createIncomeTransaction:", [this] { createIncomeTransaction(); });
    act("createTransferTransaction:", [this] { createTransferTransaction(); });
    act("createAdjustBalanceTransaction:", [this] { createAdjustBalanceTransaction(); });
    act("createInvestmentBuyTransaction:", [this] { createInvestmentBuyTransaction(); });
    act("createInvestmentSellTransaction:", [this] { createInvestmentSellTransaction(); });
    // The side bar carries out the three creation wizards, so the action is passed on to it under
    // the same name, with no sender. The side bar must exist by the time the item is chosen, not
    // yet while the menu is built.
    act("openCreateAccountWizard:", [this] { sideBar_->tryToPerform(QStringLiteral("openCreateAccountWizard:"), nullptr); });
    act("openCreateGroup:", [this] { sideBar_->tryToPerform(QStringLiteral("openCreateGroup:"), nullptr); });
    act("openCreateBudgetWizard:", [this] { sideBar_->tryToPerform(QStringLiteral("openCreateBudgetWizard:"), nullptr); });
    act("import:", [this] { import(); });
    act("importClipboard:", [this] { importClipboard(); });
    act("tapExport:", [this] { tapExport(); });
    act("forceResync:", [this] { forceResync(); });
    act("forceResyncMissingObjects:", [this] { forceResyncMissingObjects(); });
    act("desyncUser:", [this] { desyncUser(); });
    // Four actions share one function and differ by name. The lambda copies the pointer, not the
    // loop variable, and the literals it points to stay valid after the loop.
    for (const char* name : {"tapCreateAccount:", "toggleLogin:", "tapChangePassword:", "tapAdvanced:"})
        act(name, [name] { SyncAccountScreens::shared()->performSyncMenuAction(QString::fromLatin1(name)); });
    act("enableLogs:", [this] { enableLogsAction(); });
    act("tapLogAll:", [this] { tapLogAll(); });
    act("terminate:", [] { platform::ui::Application::shared()->terminate(); });
    // Closing does the same as quitting: the program ends with its main window.
    act("performClose:", [] { platform::ui::Application::shared()->terminate(); });
    act("hide:", [this] { window()->miniaturize(); });
    // Works as a toggle, so a second use brings a minimised window back.
    act("performMiniaturize:", [this] {
        if (window()->isMiniaturized())
            window()->deminiaturize();
        else
            window()->miniaturize();
    });
    act("performZoom:", [this] {
        QWidget* w = window()->widget();
        if (w)
            w->isMaximized() ? w->showNormal() : w->showMaximized();
    });
    act("arrangeInFront:", [this] { window()->makeKeyAndOrderFront(); });
    (void)kControllerActions;
    // Comes last because it replaces the keys in the titles with their translations, and so needs
    // the finished menu.
    localizeTopMenu();
}

// Meant to run once per built menu. It reads each item's title as a key and overwrites it with the
// text, so a second pass would look up translations as if they were keys.
void macTalloraViewController::localizeTopMenu()
{
    if (!mainMenu_)
        return;
    // Menus and items keep their keys as titles until here; the item of a
    // submenu and the submenu share the title.
    std::function<void(Menu*)> localize = [&localize](Menu* menu) {
        for (MenuItem* item : menu->itemArray()) {
            if (item->isSeparatorItem())
                continue;
            // The key is read before the title is replaced. The ellipsis test below reads the
            // title of the enclosing menu, and this function sets titles on items only, so
            // "BTN_NEW" can still be recognised after its item has been translated.
            const QString key = item->title();
            QString text = LSTR(key);
            // The New submenu's items open a form: they end in an ellipsis, once.
            if (menu->title() == QLatin1String("BTN_NEW") && !text.endsWith(QChar(0x2026)) && !text.endsWith(QLatin1String("...")))
                text += QChar(0x2026);
            item->setTitle(text);
            if (Menu* sub = item->submenu())
                localize(sub);
        }
    };
    // The New submenu reads its own title before it is localised.
    localize(mainMenu_.get());
    if (MenuItem* app = mainMenu_->itemAtIndex(0))
        app->setTitle(LSTR(QStringLiteral("APP_NAME")));
}

// Refreshes the one menu passed in and ignores menus other than Edit, Sync and Help. The state is
// worked out anew on each call, so an item revealed with Alt is hidden again at the next update
// without it.
void macTalloraViewController::menuNeedsUpdate(Menu* menu)
{
    if (!mainMenu_ || !menu)
        return;
    Menu* sync = mainMenu_->itemAtIndex(3) ? mainMenu_->itemAtIndex(3)->submenu() : nullptr;
    Menu* help = mainMenu_->itemAtIndex(6) ? mainMenu_->itemAtIndex(6)->submenu() : nullptr;
    Menu* edit = mainMenu_->itemAtIndex(2) ? mainMenu_->itemAtIndex(2)->submenu() : nullptr;
    if (menu == edit) {
        enableEditingItems(edit);
    } else if (menu == sync) {
        // Both conditions must hold: without a sync login the maintenance items stay hidden even
        // with Alt held.
        const bool show = !ShellFacade::shared()->syncLogin().isEmpty() && altAlone();
        for (long tag : {999030L, 999031L})
            if (MenuItem* item = sync->itemWithTag(tag))
                item->setHidden(!show);
    } else if (menu == help) {
        if (MenuItem* item = help->itemWithTag(999035)) {
            // The title names what a click will do, so it offers to disable while logs are on. It
            // is looked up from the key again here and does not depend on the pass in
            // localizeTopMenu.
            item->setTitle(LSTR(isLogsEnabled() ? QStringLiteral("LBL_DISABLE_LOGS") : QStringLiteral("LBL_ENABLE_LOGS")));
            item->setHidden(!altAlone());
        }
        if (MenuItem* item = help->itemWithTag(999036))
            item->setHidden(!altAlone());
    }
}

bool macTalloraViewController::validateMenuItem(MenuItem* item)
{
    // The sync-account items are judged by the screens that own them, by tag range, and do not go
    // through validateMenuAction. A new item of that group needs a tag inside the range. A null
    // item is answered with false.
    if (item && item->tag() >= 690068 && item->tag() <= 690072)
        return SyncAccountScreens::shared()->validateSyncMenuItem(item);
    return item && validateMenuAction(item->action());
}

// Decides whether an action is enabled. The password screen and the program's features can refuse
// an action outright; after that the account count and the current mode decide. An action with no
// rule of its own is enabled.
bool macTalloraViewController::validateMenuAction(const QString& action) const
{
    if (isPasswordScreenVisible())
        return false;
    // An item whose form or window is not in the program is greyed, and so is its shortcut.
    if (!ShellFeatures::actionAvailable(action))
        return false;
    ShellFacade* f = ShellFacade::shared();
    const int m = appMode();
    // Counting stops at two: the rules ask no more.
    auto atLeast = [f](int k) {
        // One account is answered by a plain yes-or-no question; the account list is fetched only
        // for a higher number. With a single account, atLeast(2) compares 1 with 2 and is false.
        if (k <= 1)
            return f->userHasAccounts();
        return f->userAccounts().size() >= size_t(k);
    };
    if (action == QLatin1String("createIncomeTransaction:"))
        return atLeast(1) && (m == 0 || m == 2);
    // Mode 1 takes expenses but not income: with one account in mode 1 this item is enabled and
    // the income item is greyed.
    if (action == QLatin1String("createExpenseTransaction:"))
        return atLeast(1) && (m == 0 || m == 1 || m == 2);
    // The mode is tested first, so the account list is not fetched in a mode where transfers are
    // off anyway.
    if (action == QLatin1String("createTransferTransaction:"))
        return (m == 0 || m == 2) && atLeast(2);
    if (action == QLatin1String("createAdjustBalanceTransaction:"))
        return atLeast(1) && m == 0;
    // The selected account is asked for last, after the mode and the existence of accounts have
    // been settled.
    if (action == QLatin1String("createInvestmentBuyTransaction:") || action == QLatin1String("createInvestmentSellTransaction:"))
        return m == 0 && atLeast(1) && f->isInvestmentAccount(content_->selectedAccount());
    if (action == QLatin1String("openCreateBudgetWizard:") || action == QLatin1String("tapExport:"))
        return atLeast(1);
    return true;
}

void macTalloraViewController::createExpenseTransaction() { content_->createExpenseTransactionForMode(appMode()); }
void macTalloraViewController::createIncomeTransaction() { content_->createIncomeTransactionForMode(appMode()); }
void macTalloraViewController::createTransferTransaction() { content_->createTransferTransactionForMode(appMode()); }
void macTalloraViewController::createInvestmentBuyTransaction() { content_->createInvestmentBuyTransactionForMode(appMode()); }
void macTalloraViewController::createInvestmentSellTransaction() { content_->createInvestmentSellTransactionForMode(appMode()); }

// Tests the mode itself as well as the menu's validation, so a call from elsewhere in another mode
// does nothing.
void macTalloraViewController::createAdjustBalanceTransaction()
{
    if (appMode() == AppModeAccounts)
        content_->reconcileAccount();
}

void macTalloraViewController::forceResync()
{
    // The number matches the item's key, LBL_LAST_50_OBJECTS; change both together. The message
    // follows as soon as the call returns and does not examine any result.
    ShellFacade::shared()->forceSyncLatestObjects(50);
    AlertViewHelper::showAlertViewWithMessage(LSTR(QStringLiteral("LBL_SYNC_FORCED")), LSTR(QStringLiteral("BTN_DISMISS")));
}

void macTalloraViewController::forceResyncMissingObjects() { ShellFacade::shared()->resyncMissingObjectsForUser(); }
void macTalloraViewController::desyncUser() { ShellFacade::shared()->desyncUser(); }
// One item serves both directions: the current state is inverted here, and menuNeedsUpdate changes
// the title to match.
void macTalloraViewController::enableLogsAction() { enableLogs(!isLogsEnabled()); }
void macTalloraViewController::tapLogAll() { ShellFacade::shared()->logAllData(); }

bool macTalloraViewController::focusOnSearchField()
{
    return content_ && content_->focusOnSearchField(appMode());
}

// The current mode's controller is offered the focus first; the search field is the fallback when
// it declines. Without content nothing happens.
void macTalloraViewController::focusWhereAPersonStarts()
{
    if (content_ && !content_->focusControllerForMode(appMode()))
        focusOnSearchField();
}

// Returns true when the key was used, so that the caller can let other keys go on. The codes
// tested first work in every mode; those after them depend on the mode.
bool macTalloraViewController::keyPressedOnWindow(int code)
{
    const int m = appMode();
    if (code == 3 || code == 4) {
        // A table with the focus takes its arrows itself (lists skip their
        // month rows); otherwise the list controller of the focused view
        // moves its cursor.
        platform::ui::Responder* r = nullptr;
        // Climbs from the focused widget to the top. A table anywhere on the way ends the search
        // with false, leaving the arrow to it; meanwhile r keeps the first View met, which is the
        // innermost one.
        for (QWidget* w = window()->firstResponderWidget(); w; w = w->parentWidget()) {
            if (dynamic_cast<platform::ui::TableView*>(w))
                return false;
            if (!r)
                r = dynamic_cast<View*>(w);
        }
        // Follows the responder chain from that view to the nearest list controller. The limit of
        // 12 steps guarantees an end even if the chain loops. With no focused view r is null and
        // the loop does not start.
        for (int i = 0; r && i < 12; ++i, r = r->nextResponder()) {
            if (auto* table = dynamic_cast<TLTableViewController*>(r)) {
                code == 3 ? table->keyPressed_ArrowUp() : table->keyPressed_ArrowDown();
                return true;
            }
        }
        return false;
    }
    if (code == 10 || code == 11) {
        SideBarHooks* h = sideBarHooks();
        const bool handled = code == 10 ? h->prevSectionForAppMode(m) : h->nextSectionForAppMode(m);
        // The side bar moves within the mode first; when it has no further section, the mode
        // changes, wrapping among five. Adding 4 steps back without going negative: from mode 0,
        // code 10 gives 4 % 5 = 4, and from mode 4, code 11 gives 5 % 5 = 0.
        if (!handled)
            setAppMode((m + (code == 10 ? 4 : 1)) % 5, true);
        return true;
    }
    if (code == 12) {
        // Moves the focus to the side bar's list for this mode. The key counts as used even if
        // there is no such list.
        if (View* list = sideBarHooks()->controllerForAppMode(m))
            window()->makeFirstResponder(list);
        return true;
    }
    if (code == 13) {
        content_->focusControllerForMode(m);
        return true;
    }
    if (code == 14) {
        if (QWidget* w = window()->widget())
            w->isFullScreen() ? w->showNormal() : w->showFullScreen();
        return true;
    }
    if (m == AppModeAccounts || m == AppModeBudgets) {
        TLContentBaseViewController* c = m == AppModeAccounts ? content_->accountController() : content_->budgetsController();
        // The section's controller takes part only if it implements SectionKeyboard. The cast also
        // gives null for a null controller, and the key is then reported as unused.
        auto* keys = dynamic_cast<SectionKeyboard*>(c);
        if (!keys)
            return false;
        bool used = false;
        // Deleting (code 1) and editing (code 2) need the expert table and at least one selected
        // row. Otherwise used stays false and the key is left to others, so a delete key with
        // nothing selected is not swallowed.
        if (keys->expertTableIsActive()) {
            const std::vector<int> rows = keys->selectedTransactionRows();
            if (!rows.empty() && code == 1) {
                keys->deleteTransactions(rows);
                used = true;
            } else if (!rows.empty() && code == 2) {
                keys->editTransaction(rows);
                used = true;
            }
        }
        // Switches between list and table, whichever is not showing, and needs no selection.
        if (code == 7) {
            keys->expertTableIsActive() ? keys->onListView() : keys->onTableView();
            return true;
        }
        return used;
    }
    // In reports code 9 alone has a meaning, and whether it was used is the content's own answer.
    // The && keeps other codes from asking for full screen.
    if (m == AppModeReports)
        return code == 9 && content_->fullScreenModeDemanded();
    return false;
}

void macTalloraViewController::openPreferences()
{
    if (auto* d = macTalloraAppDelegate::sharedDelegate())
        d->openPreferences();
}
