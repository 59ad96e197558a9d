/*
 * Builds the main window, fills it with a side bar and a content screen, and passes each selection
 * or section change to both and to the stored state. An optional bare frame comes first through
 * showWindowFrame; loadWindow then takes it over and lays out the holders, and windowDidLoad loads
 * the screens, restores the last state and starts the facade. ShellFacade and the user defaults
 * hold the lasting state, so setters write there as well as to the screens. Help panels and covers
 * are siblings of the content frame that are hidden, shown or stacked over it.
 */
#include "app/shell/macTalloraViewController.h"

#include "app/accounts/AccountsHooks.h"
#include "core/model/Account.h"
#include "app/shell/DragOverlayWindow.h"
#include "app/shell/PreviewWindowController.h"
#include "app/shell/ShellApplicationHost.h"
#include "app/shell/QuenvaleMainWindow.h"
#include "app/shell/ShellFacade.h"
#include "app/shell/macTalloraAppDelegate.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/ValueObject.h"
#include "platform/ui/Application.h"

#include <algorithm>
#include <QKeyEvent>
#include "platform/ui/Menu.h"

using platform::ui::Window;

namespace {
// Points to the controller constructed last. The destructor clears it only when it still points to
// the dying one, so destroying an older controller does not unset a newer one.
macTalloraViewController* gOnly = nullptr;
bool gSyncInProgress = false;
const double kSideBarWidth = 248;

// Drawn at 320 by 68, twice the 160 by 34 size of the help buttons. The rectangle is inset by 1
// because the 2 wide pen is centred on its edge: the stroke then runs from 0 to 320 and is not cut
// off.
QImage roundedButtonImage()
{
    QImage img(320, 68, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(190, 196, 206), 2));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(1, 1, 318, 66), 12, 12);
    return img;
}
}

macTalloraViewController::macTalloraViewController(const QString& nibName) : WindowController(nibName)
{
    gOnly = this;
    shell::installApplicationHost();
    // The refresh buttons of the accounts screen and the side bar: a login
    // that needs the user again gets its connect screen, any other a refresh.
    std::weak_ptr<bool> alive = alive_;
    // The hook lives in a shared object and can outlast this controller. The weak pointer turns it
    // into a no-op once the destructor has dropped alive_, so the captured this is not used after
    // that.
    AccountsHooks::shared().refreshOnlineBankAccount = [this, alive](const std::shared_ptr<TLAccount>& account) {
        if (!alive.expired())
            refreshOnlineBankAccount(account);
    };
}

macTalloraViewController::~macTalloraViewController()
{
    *alive_ = false;
    // The guarded callbacks test expired(), not the bool's value, so it is this reset that disarms
    // them. It comes before the teardown below, so a callback arriving in the middle of it does
    // nothing.
    alive_.reset();
    dragOverlay_.reset();
    preview_.reset();
    deleteTempPreviewImages();
    // A window that never loaded is not built now.
    frame_.reset();
    // mainMenu_ is a member and dies before the base class part that was given the window. Without
    // this the window would keep a pointer to a destroyed menu.
    if (isWindowLoaded())
        window()->setMainMenu(nullptr);
    // From here on neither the facade, the notification center nor the window's delegate calls
    // reach the controller while its screens are taken apart.
    ShellFacade::shared()->removeObserver(this);
    NotificationCenter::defaultCenter().removeObserver(this);
    if (isWindowLoaded())
        window()->setDelegate(nullptr);
    // The screens' views live inside the window: let them go first.
    if (content_ && content_->isViewLoaded())
        content_->view()->removeFromSuperview();
    if (sideBar_ && sideBar_->isViewLoaded())
        sideBar_->view()->removeFromSuperview();
    content_.reset();
    sideBar_.reset();
    if (isWindowLoaded() && platform::ui::Application::shared()->mainWindow() == window())
        platform::ui::Application::shared()->setMainWindow(nullptr);
    // Cleared last, so code that runs while the screens are destroyed above still finds this
    // controller through the shared accessor.
    if (gOnly == this)
        gOnly = nullptr;
}

macTalloraViewController* macTalloraViewController::sharedMacTalloraViewController()
{
    return gOnly;
}

bool macTalloraViewController::isSyncInProgress()
{
    return gSyncInProgress;
}

void macTalloraViewController::setSyncInProgress(bool inProgress)
{
    gSyncInProgress = inProgress;
}

// Makes a hidden panel with a centred text and button, and hands both back through the reference
// parameters. It reads contentFrameView_'s frame, so that view must exist first. The text and
// title stay empty here; viewDidLoad sets them.
View* macTalloraViewController::makeHelpView(const QString& textKey, const QString& buttonKey, TextField*& label, TLImageButton*& button, bool budgets)
{
    auto* v = new TLView(contentFrameView_->frame());
    v->setBackgroundColor(QColor(248, 249, 251));
    v->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    auto* box = new TLView({0, 0, 420, 140});
    // Four flexible margins keep the box centred as the panel is resized. The starting origin is
    // worked out below: in a panel of 872 by 720 it is (872 - 420) / 2 = 226 and (720 - 140) / 2 =
    // 290.
    box->setAutoresizingMask(View::MinXMargin | View::MaxXMargin | View::MinYMargin | View::MaxYMargin);
    label = TextField::label(QString(), {0, 60, 420, 60});
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setFont(platform::ui::systemFont(12));
    label->setTextColor(QColor(90, 96, 108));
    box->addSubview(label);
    button = new TLImageButton({130, 10, 160, 34});
    button->setBackgroundImage(roundedButtonImage());
    button->setAlignment(Qt::AlignCenter);
    TLImageButton::setTextMargin(0, 0, button);
    // The side bar does the work, asked by action name. The check is needed because loadWindow
    // makes sideBar_ after the help panels, and the destructor releases it before the window goes.
    button->setHandler([this, budgets](Control*) {
        if (sideBar_)
            sideBar_->tryToPerform(budgets ? QStringLiteral("openCreateBudgetWizard:") : QStringLiteral("openCreateAccountWizard:"), nullptr);
    });
    box->addSubview(button);
    box->setFrameOrigin({(v->width() - 420) * 0.5, (v->height() - 140) * 0.5});
    v->addSubview(box);
    v->setHidden(true);
    (void)textKey;
    (void)buttonKey;
    return v;
}

namespace {
const double kMainWindowWidth = 1120, kMainWindowHeight = 720;

// The frame of the last run, when it still fits on this screen.
void restoreFrameOf(Window* window)
{
    // The value is four numbers split by single spaces, as saveWindowFrame writes them: x, y,
    // width, height. With nothing stored the split does not give four parts, so the window stays
    // as it is.
    const QStringList parts = UserDefaults::standardUserDefaults()->objectForKey(kMainWindowFrameKey).toString().split(QLatin1Char(' '));
    if (parts.size() != 4)
        return;
    const Rect f(parts[0].toDouble(), parts[1].toDouble(), parts[2].toDouble(), parts[3].toDouble());
    // A frame from another screen layout (or scale) that does not fit on this
    // screen is not taken: the window stays centred.
    const Rect screen = window->screenVisibleFrame();
    // The whole frame must lie inside the visible screen. On a screen of 1440 by 900 at 0,0, a
    // stored "400 100 1120 720" is refused because 400 + 1120 = 1520 is past 1440. A width or
    // height that is not a number reads as 0 and fails the size test.
    if (f.size.width < 600 || f.size.height < 400 || f.origin.x < screen.origin.x || f.origin.y < screen.origin.y ||
        f.origin.x + f.size.width > screen.origin.x + screen.size.width ||
        f.origin.y + f.size.height > screen.origin.y + screen.size.height)
        return;
    window->setFrame(f);
}
} // namespace

namespace {
std::unique_ptr<Window> makeMainWindow()
{
    auto win = std::make_unique<QuenvaleMainWindow>(Rect(0, 0, kMainWindowWidth, kMainWindowHeight));
    win->setTitle(LSTR(QStringLiteral("APP_NAME")));
    win->setMinSize({900, 560});
    win->setBackgroundColor(QColor(45, 50, 60));
    return win;
}
} // namespace

// Does nothing once a frame shows or the window is loaded, so it cannot put up a second window.
// The frame is centred first because restoreFrameOf leaves it untouched when it refuses the stored
// one.
void macTalloraViewController::showWindowFrame()
{
    if (frame_ || isWindowLoaded())
        return;
    frame_ = makeMainWindow();
    frame_->center();
    restoreFrameOf(frame_.get());
    frame_->makeKeyAndOrderFront();
}

std::unique_ptr<Window> macTalloraViewController::loadWindow()
{
    // Moving the frame out leaves frame_ null, so windowFrame() gives null from now on and the
    // window the user already sees becomes the loaded one. Without a frame an identical window is
    // made here.
    std::unique_ptr<Window> win = frame_ ? std::move(frame_) : makeMainWindow();
    // Laid out in the window's size now; the views follow it from there.
    const double w = win->contentSize().width, h = win->contentSize().height;
    View* c = win->contentView();
    // The side bar keeps its width and the content area takes all the horizontal growth: 1120 wide
    // gives 248 and 872, 1400 gives 248 and 1152. The controller holds plain pointers to these
    // views and does not delete them itself.
    sideBarHolder_ = new View({0, 0, kSideBarWidth, h});
    sideBarHolder_->setAutoresizingMask(View::HeightSizable | View::MaxXMargin);
    c->addSubview(sideBarHolder_);
    contentFrameView_ = new View({kSideBarWidth, 0, w - kSideBarWidth, h});
    contentFrameView_->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    c->addSubview(contentFrameView_);
    // Both help panels are added to the window's content view, not to contentFrameView_, since
    // they must stay visible when showContentFrameView hides that view.
    helpPortraitView_ = makeHelpView(QStringLiteral("LBL_MAIN_HELP_1"), QStringLiteral("MENU_TITLE_NEW_ACCOUNT"), lblInlineHelpAddAccount_,
                                     btnHelpScreenAddAccount_, false);
    c->addSubview(helpPortraitView_);
    budgetsHelpPortraitView_ = makeHelpView(QStringLiteral("LBL_MAIN_IPAD_HELP_BUDGETS"), QStringLiteral("MENU_TITLE_NEW_BUDGET"),
                                            lblInlineHelpAddBudget_, btnHelpScreenAddBudget_, true);
    c->addSubview(budgetsHelpPortraitView_);
    sideBar_ = std::make_unique<MainSideBarViewController>();
    win->setDelegate(this);
    win->setNextResponder(this);
    return win;
}

void macTalloraViewController::windowDidLoad()
{
    Window* w = window();
    platform::ui::Application::shared()->setMainWindow(w);
    TLViewController::unregisterAllImageViewsInView(w->contentView());
    // Loads both screens and registers the event observers, so these are in place before
    // startFacade runs below. The facade is already asked for accounts, budgets and selections
    // here, before that start.
    viewDidLoad();
    if (!mainMenu_)
        buildMainMenu();
    if (w->mainMenu() != mainMenu_.get())
        w->setMainMenu(mainMenu_.get());
    installDropTarget();
    ShellFacade::shared()->startFacade();
    SyncAccountScreens::makeForMainWindow(w);
    askForSyncPasswordIfNotKept();
    auto defaults = UserDefaults::standardUserDefaults();
    // Both warning flags are cleared on each load, so a value left by an earlier run does not
    // carry over into this one.
    defaults->setBool(false, QStringLiteral("isAccountBalanceNegative"));
    defaults->synchronize();
    defaults->setBool(false, QStringLiteral("isShowingBudgetWarning"));
    defaults->synchronize();
}

void macTalloraViewController::viewDidLoad()
{
    // The content screen is loaded before the side bar because delegate methods the side bar can
    // call, such as setAppMode and selectAccount, use content_ without a null check.
    loadContentViewControllers();
    loadSideBar();
    loadHelpImage();
    NotificationCenter::defaultCenter().addObserver(this, kChangeAppModeNotification, [this](const Notification& n) {
        setAppMode(objectValue(n.object).toInt());
    });
    registerLibraryEvents();
    // The launcher badge starts from the scheduled transactions waiting now.
    updateApplicationIconImage(ValueObject::make(ShellFacade::shared()->scheduledTransactionsWaitingToExecuteTotalCount()));
    restoreAppState();
    setTitle(btnHelpScreenAddAccount_, LSTR(QStringLiteral("MENU_TITLE_NEW_ACCOUNT")), 0);
    btnHelpScreenAddAccount_->setTitleColor(QColor(85, 85, 85), 0);
    setTitle(btnHelpScreenAddBudget_, LSTR(QStringLiteral("MENU_TITLE_NEW_BUDGET")), 0);
    btnHelpScreenAddBudget_->setTitleColor(QColor(85, 85, 85), 0);
    setText(lblInlineHelpAddBudget_, LSTR(QStringLiteral("LBL_MAIN_IPAD_HELP_BUDGETS")));
    setText(lblInlineHelpAddAccount_, LSTR(QStringLiteral("LBL_MAIN_HELP_1")));
}

void macTalloraViewController::loadContentViewControllers()
{
    content_ = std::make_unique<MainContentViewController>();
    View* v = content_->view();
    v->setFrame(contentFrameView_ ? contentFrameView_->bounds() : Rect());
    v->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    content_->viewWillAppear(false);
    contentFrameView_->addSubview(v);
}

void macTalloraViewController::loadSideBar()
{
    // The delegate is set before the view is asked for, so it is already there if building the
    // view calls it.
    sideBar_->setDelegate(this);
    View* v = sideBar_->view();
    v->setFrame(sideBarHolder_ ? sideBarHolder_->bounds() : Rect());
    v->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    sideBar_->viewWillAppear(false);
    sideBarHolder_->addSubview(v);
}

// Read from the defaults, not from appModeField_, so it answers before any setAppMode call.
// restoreAppState depends on that at start.
int macTalloraViewController::appMode() const
{
    return int(UserDefaults::standardUserDefaults()->integerForKey(kAppModeSettingsKey));
}

void macTalloraViewController::saveMode(int mode)
{
    auto d = UserDefaults::standardUserDefaults();
    // The detour through unsigned stores a negative mode as a positive number: -1 is passed on as
    // 4294967295, and the cast to int in appMode turns it back into -1.
    d->setInteger(qint64(unsigned(mode)), kAppModeSettingsKey);
    d->synchronize();
}

// The mode is saved first, then the content screen and the side bar follow, and last the help
// panels are set for what the user has. The mode is stored even if the switch does not know it;
// the panels then stay as they were.
void macTalloraViewController::setAppMode(int mode, bool)
{
    appModeField_ = mode;
    saveMode(mode);
    ShellFacade* f = ShellFacade::shared();
    const bool noAccounts = !f->userHasAccounts();
    // Having no accounts counts as having no budgets too, and the budgets are then not asked for.
    const bool noBudgets = noAccounts || !f->userHasBudgets();
    content_->updateToAppMode(mode);
    sideBar_->showSelectedMode(mode);
    switch (mode) {
    case AppModeAccounts:
        // Both panels are hidden before one is shown, and the order matters: each call also flips
        // the content frame, so a hide after a show would bring the content back beside the panel.
        showAccountsHelpImage(false);
        showBudgetsHelpImage(false);
        if (noAccounts)
            showAccountsHelpImage(true);
        break;
    case AppModeBudgets:
        showAccountsHelpImage(false);
        showBudgetsHelpImage(false);
        // Accounts come first: a user with neither accounts nor budgets is asked to add an
        // account, and the budget panel appears only once there is an account.
        if (noAccounts)
            showAccountsHelpImage(true);
        else if (noBudgets)
            showBudgetsHelpImage(true);
        break;
    case AppModeScheduled:
    case AppModeReports:
    case AppModeDashboard:
        showAccountsHelpImage(false);
        showBudgetsHelpImage(false);
        break;
    default:
        break;
    }
}

void macTalloraViewController::selectDashboard() { setAppMode(AppModeDashboard, true); }

void macTalloraViewController::showAllTransactions()
{
    // The screen first: the side bar then shows the section as the screen does.
    content_->showAllTransactions();
    setAppMode(AppModeAccounts, true);
}

void macTalloraViewController::showAllTransactionsAction()
{
    // Unlike showAllTransactions, this also selects the first account, or null when there is none.
    // That selection goes to the content screen only and is not stored in the facade.
    content_->showAllTransactions();
    const auto accounts = ShellFacade::shared()->userAccounts();
    content_->selectAccount(accounts.empty() ? nullptr : accounts.front());
    setAppMode(AppModeAccounts, true);
}

void macTalloraViewController::restoreAppState()
{
    ShellFacade* f = ShellFacade::shared();
    const int mode = appMode();
    const auto accounts = f->userAccounts();
    ObjectPtr account;
    // The stored selection is matched by gid, and the object from the current account list is the
    // one used. If it is gone, the first account takes its place, and with no accounts null is
    // passed on.
    if (ObjectPtr stored = f->selectedAccount()) {
        const QString gid = f->gidOf(stored);
        for (const auto& a : accounts) {
            if (f->gidOf(a) == gid) {
                account = a;
                break;
            }
        }
    }
    if (!account && !accounts.empty())
        account = accounts.front();
    content_->selectAccount(account);
    // A book that never selected a budget (or whose selection is gone) opens
    // the budgets section on the side bar's first budget, kept as the
    // selection so that the screen, the side bar and the next start agree.
    ObjectPtr budget = f->selectedBudget();
    const auto budgets = f->sideBarBudgets();
    const QString budgetGID = budget ? f->gidOf(budget) : QString();
    // The same object matches at once; otherwise the gids are compared, but only if the stored one
    // is not empty, as an empty gid would match any budget that lacks one. With budgets B1 and B2
    // and a stored one that is gone, B1 is selected and saved.
    const auto shown = std::find_if(budgets.begin(), budgets.end(),
                                    [&](const ObjectPtr& b) { return b == budget || (!budgetGID.isEmpty() && f->gidOf(b) == budgetGID); });
    if (shown != budgets.end()) {
        budget = *shown;
    } else if (!budgets.empty()) {
        budget = budgets.front();
        f->setSelectedBudget(budget);
        f->saveData();
    } else {
        budget = nullptr;
    }
    content_->selectBudget(budget);
    // The side bar gets the mode last, when the content screen already has its account and budget.
    sideBar_->setAppMode(mode);
}

// Stores the selection and saves the book before the screen changes. A null account is stored as
// it is and clears the selection.
void macTalloraViewController::selectAccount(const ObjectPtr& account)
{
    ShellFacade* f = ShellFacade::shared();
    f->setSelectedAccount(account);
    f->saveData();
    content_->selectAccount(account);
}

void macTalloraViewController::adjustAccountBalance(const ObjectPtr& account)
{
    // A null account means the one already on screen. The comparison avoids a needless save when
    // the account is already selected; the three methods below follow the same rule.
    if (account && account != content_->selectedAccount())
        selectAccount(account);
    content_->reconcileAccount();
}

void macTalloraViewController::createTransactionInAccount(const ObjectPtr& account)
{
    if (account && account != content_->selectedAccount())
        selectAccount(account);
    content_->createExpenseTransactionForMode(appMode());
}

void macTalloraViewController::createBuyTransactionInAccount(const ObjectPtr& account)
{
    if (account && account != content_->selectedAccount())
        selectAccount(account);
    content_->createBuyTransactionForMode(appMode());
}

void macTalloraViewController::createSellTransactionInAccount(const ObjectPtr& account)
{
    if (account && account != content_->selectedAccount())
        selectAccount(account);
    content_->createSellTransactionForMode(appMode());
}

void macTalloraViewController::selectBudget(const ObjectPtr& budget)
{
    ShellFacade* f = ShellFacade::shared();
    f->setSelectedBudget(budget);
    f->saveData();
    content_->selectBudget(budget);
    // Clearing the selection with null leaves the user in the current section; only a real budget
    // switches to the budgets section.
    if (budget)
        setAppMode(AppModeBudgets, true);
}

void macTalloraViewController::advancedReconcileAccount(const ObjectPtr& account)
{
    if (!account)
        return;
    // The section is switched and the account selected before the reconcile call, so that the
    // accounts screen opens the panel for the right account.
    setAppMode(AppModeAccounts, false);
    selectAccount(account);
    if (TLContentBaseViewController* screen = content_ ? content_->accountController() : nullptr)
        screen->onAdvancedReconcile(static_cast<TLTopBarViewController*>(nullptr));
}

ObjectPtr macTalloraViewController::accountShownOnScreen()
{
    TLContentBaseViewController* screen = content_ ? content_->accountController() : nullptr;
    return screen ? screen->selectedAccount() : nullptr;
}

bool macTalloraViewController::allTransactionsShownOnScreen()
{
    TLContentBaseViewController* screen = content_ ? content_->accountController() : nullptr;
    return screen && screen->showAllTransactions();
}

void macTalloraViewController::accountDidSelectedFromSideBar(const ObjectPtr& account)
{
    content_->selectAccount(account);
    selectAccount(account);
}

void macTalloraViewController::showContentFrameView(bool show)
{
    contentFrameView_->setHidden(!show);
}

// The content frame always gets the opposite state of the panel, while the other help panel is not
// touched. Callers that change panels must hide the other one themselves.
void macTalloraViewController::showAccountsHelpImage(bool show)
{
    showContentFrameView(!show);
    helpPortraitView_->setHidden(!show);
}

void macTalloraViewController::showBudgetsHelpImage(bool show)
{
    showContentFrameView(!show);
    budgetsHelpPortraitView_->setHidden(!show);
}

void macTalloraViewController::loadHelpImage()
{
    showAccountsHelpImage(!ShellFacade::shared()->userHasAccounts());
}

// Creates the cover on first use and puts it over the whole content view. The caller's QPointer
// tells which of the two covers is meant, so each can be lifted without the other.
void macTalloraViewController::coverWith(QPointer<FilteredView>& cover)
{
    View* c = window()->contentView();
    if (!cover) {
        cover = new FilteredView(c->bounds());
        cover->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    }
    c->addSubview(cover);
    cover->setFrame(c->bounds());
    cover->display();
    // repaint draws at once instead of waiting for the event loop, so the data is already covered
    // when this returns, for example just before the window is minimised.
    window()->widget()->repaint();
}

void macTalloraViewController::hideAll()
{
    // Called for its effect: it loads the window if needed, and only then do sideBarHolder_ and
    // content_ exist.
    window();
    sideBarHolder_->setHidden(true);
    content_->view()->setHidden(true);
    coverWith(backgroundImageView_);
}

void macTalloraViewController::showAll()
{
    if (backgroundImageView_) {
        backgroundImageView_->removeFromSuperview();
        // Deleting the view sets the QPointer to null by itself, so a second showAll skips this
        // block and the next coverWith makes a new cover. hideBlank relies on the same.
        delete backgroundImageView_.data();
    }
    sideBarHolder_->setHidden(false);
    content_->view()->setHidden(false);
}

void macTalloraViewController::showBlank()
{
    coverWith(blankView_);
}

void macTalloraViewController::hideBlank()
{
    if (blankView_) {
        blankView_->removeFromSuperview();
        delete blankView_.data();
    }
}

bool macTalloraViewController::isPasswordScreenVisible() const
{
    macTalloraViewController* shared = sharedMacTalloraViewController();
    // Tested first so that a mere question does not build the window.
    if (!shared || !shared->isWindowLoaded())
        return false;
    for (View* v : shared->window()->contentView()->subviews()) {
        // Looks for a cover by its type among the direct subviews, so the blank cover of a
        // minimised window counts as well as the one from hideAll.
        if (qobject_cast<FilteredView*>(v))
            return true;
    }
    return false;
}

bool macTalloraViewController::keyDown(QKeyEvent* event)
{
    // Ctrl stands where the Command key would.
    if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
        if (event->key() == Qt::Key_Q) {
            platform::ui::Application::shared()->terminate();
            return true;
        }
        if (event->key() == Qt::Key_W) {
            window()->performClose();
            return true;
        }
    }
    return WindowController::keyDown(event);
}

bool macTalloraViewController::windowShouldClose(Window*)
{
    // The first request is refused and turned into a request to quit, so the window stays while
    // that is decided. Once windowWillClose has set terminating_, closing is allowed.
    if (terminating_)
        return true;
    std::weak_ptr<bool> alive = alive_;
    platform::performOnMainThread([alive] {
        if (!alive.expired())
            platform::ui::Application::shared()->terminate();
    });
    return false;
}

void macTalloraViewController::windowWillClose(Window*)
{
    // Closing the main window quits.
    if (terminating_)
        return;
    // Set before asking to quit, so a close that comes back during termination passes
    // windowShouldClose and does not ask a second time.
    terminating_ = true;
    platform::performOnMainThread([] { platform::ui::Application::shared()->terminate(); });
}

static PinProtectionPresenter* pinTimers()
{
    auto* d = macTalloraAppDelegate::sharedDelegate();
    return d ? d->pinProtectionController() : nullptr;
}

void macTalloraViewController::windowWillMiniaturize(Window*)
{
    if (!ShellFacade::shared()->userHasPin())
        return;
    // The user's data stays covered while the window is minimised.
    showBlank();
    // With no app delegate or presenter there is no timer to start, but the cover is already up by
    // then.
    if (auto* p = pinTimers())
        p->scheduleSetProtectionAppStateAfterTimeout();
}

void macTalloraViewController::windowDidDeminiaturize(Window*)
{
    if (!ShellFacade::shared()->userHasPin())
        return;
    hideBlank();
    if (auto* p = pinTimers())
        p->cancelPreviousScheduledSetProtectionAppStateAction();
}

void macTalloraViewController::saveWindowFrame()
{
    if (!isWindowLoaded())
        return;
    const Rect f = window()->frame();
    auto d = UserDefaults::standardUserDefaults();
    d->setObject(QStringLiteral("%1 %2 %3 %4").arg(f.origin.x).arg(f.origin.y).arg(f.size.width).arg(f.size.height),
                 kMainWindowFrameKey);
    d->synchronize();
}

void macTalloraViewController::restoreWindowFrame()
{
    restoreFrameOf(window());
}
