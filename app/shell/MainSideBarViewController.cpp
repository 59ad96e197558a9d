/*
 * Builds the side bar and keeps its open list, highlighted button and badges in step with the
 * section on screen. A click goes through setAppMode, which tells the delegate, opens the matching
 * list and highlights the button; showSelectedMode and changeModeNotification carry changes the
 * other way without notifying the delegate. The accounts and budgets lists share one space, and
 * the budgets button slides between its two ends. During that slide each list is replaced by a
 * still picture, and currentViewAnimation_ blocks another slide until animationDidEnd restores the
 * live views. The view must exist before its controls are touched, hence the bare view() calls.
 */
#include "app/shell/MainSideBarViewController.h"

#include "app/shell/ShellPeers.h"

#include "app/shell/MainContentViewController.h"
#include "app/shell/ShellFacade.h"
#include "app/shell/ShellFeatures.h"
#include "app/shell/SideBarForms.h"
#include "app/shell/macTalloraAppDelegate.h"
#include "app/shell/sidebar/SideBarAlerts.h"
#include "app/shell/sidebar/TLScheduledBudgeButton.h"
#include "app/toolkit/DrawnImages.h"
#include "app/toolkit/TLCustomView.h"
#include "core/foundation/AnalyticsHelper.h"
#include "core/foundation/DateExt.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/ValueObject.h"
#include "platform/ui/Window.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

using platform::ui::DrawContext;
using platform::ui::UiClock;

// ---------------------------------------------------------------------------
// Delegate defaults: a main window that does not take an action hears of it in the log.

void MainSideBarViewControllerDelegate::adjustAccountBalance(const ObjectPtr&)
{
    logMessage("General", LogLevel::Info, "The main window does not adjust balances from the side bar yet.");
}
void MainSideBarViewControllerDelegate::createTransactionInAccount(const ObjectPtr&)
{
    logMessage("General", LogLevel::Info, "The main window does not create transactions from the side bar yet.");
}
void MainSideBarViewControllerDelegate::createBuyTransactionInAccount(const ObjectPtr&)
{
    logMessage("General", LogLevel::Info, "The main window does not create buys from the side bar yet.");
}
void MainSideBarViewControllerDelegate::createSellTransactionInAccount(const ObjectPtr&)
{
    logMessage("General", LogLevel::Info, "The main window does not create sales from the side bar yet.");
}
void MainSideBarViewControllerDelegate::advancedReconcileAccount(const ObjectPtr&)
{
    logMessage("General", LogLevel::Info, "The main window does not reconcile from the side bar yet.");
}
// The side bar offers these only while the user does not sync.
void MainSideBarViewControllerDelegate::signUp() { SyncAccountScreens::shared()->performSyncMenuAction(QStringLiteral("tapCreateAccount:")); }
// Both defaults send the name of a sync menu action rather than opening a screen themselves.
void MainSideBarViewControllerDelegate::login() { SyncAccountScreens::shared()->performSyncMenuAction(QStringLiteral("toggleLogin:")); }
void MainSideBarViewControllerDelegate::openPreferences() { logMessage("General", LogLevel::Info, "The preferences window is not available yet."); }
void MainSideBarViewControllerDelegate::createBudgetTransfer(const ObjectPtr& budget)
{
    // The form is created without a parent widget here. A null result means that no such form
    // could be made, and that is logged.
    if (!SideBarForms::create(QStringLiteral("TransactionsVC"), nullptr, budget))
        logMessage("General", LogLevel::Info, "The transfer between budgets is not available yet.");
}

namespace {

const QColor kSideBarColor(45, 50, 60);
const double kButtonHeight = 36;
const double kSyncBoxHeight = 84;
// These heights fix the layout: at the design height of 640, the sync box (84) and the tool strip
// (40) leave 516 for the sections.
const double kToolBarHeight = 40;
const double kMiniViewHeight = 100;
const double kListAnimationSeconds = 0.6;

// Paints the background and a darker line one unit wide along the right edge. Child frames are w -
// 1 wide so that they do not cover that line.
class SideBarBackground : public TLView {
public:
    using TLView::TLView;

protected:
    void drawRect(const Rect&, DrawContext& ctx) override
    {
        ctx.fillRect(bounds(), kSideBarColor);
        ctx.fillRect(Rect(width() - 1, 0, 1, height()), QColor(30, 34, 41));
    }
};

// The round avatar: the picture clipped to a circle.
class AvatarView : public ImageView {
public:
    using ImageView::ImageView;

protected:
    void drawRect(const Rect&, DrawContext& ctx) override
    {
        QPainter& p = ctx.painter();
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF r = ctx.toQt(bounds());
        QPainterPath clip;
        // The radius of 30 is half the avatar's side of 60, which is what makes the rounded
        // rectangle a circle. A different frame size needs a different radius.
        clip.addRoundedRect(r, 30, 30);
        p.setClipPath(clip);
        // Seen when there is no picture, and through the transparent parts of one.
        p.fillRect(r, QColor(70, 76, 88));
        if (!image().isNull())
            p.drawImage(r, image());
        // Undoes the clip and the render hints, so that they do not affect later drawing with the
        // same painter.
        p.restore();
    }
};

// The ring around the avatar; turned while a sync runs.
class RingView : public ImageView {
public:
    using ImageView::ImageView;
    void setAngle(double degrees)
    {
        angle_ = degrees;
        update();
    }
    double angle() const { return angle_; }

protected:
    void drawRect(const Rect&, DrawContext& ctx) override
    {
        if (image().isNull())
            return;
        QPainter& p = ctx.painter();
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF r = ctx.toQt(bounds());
        // The origin moves to the centre first, so the rotation turns the ring in place. The
        // picture is then drawn around that origin: for a 68 by 68 ring it starts at -34, -34.
        p.translate(r.center());
        p.rotate(angle_);
        p.drawImage(QRectF(-r.width() / 2, -r.height() / 2, r.width(), r.height()), image());
        p.restore();
    }

private:
    double angle_ = 0;
};

// A small text button of the side bar's tool strip.
TLImageButton* toolButton(const QString& title, const Rect& f)
{
    auto* b = new TLImageButton(f);
    b->setBordered(false);
    b->setTitle(title);
    b->setFont(platform::ui::systemFont(15, true));
    b->setAlignment(Qt::AlignCenter);
    TLImageButton::setTextMargin(0, 0, b);
    b->setTitleColor(QColor(Qt::white), 0);
    b->setTitleColor(QColor(Qt::lightGray), 69);
    return b;
}

// Blends each coordinate on its own: t = 0 gives a and t = 1 gives b. A height going from 0 to 336
// is 168 at t = 0.5.
Rect lerp(const Rect& a, const Rect& b, double t)
{
    return {a.x() + (b.x() - a.x()) * t, a.y() + (b.y() - a.y()) * t, a.width() + (b.width() - a.width()) * t,
            a.height() + (b.height() - a.height()) * t};
}

// Without an application delegate the answer is false.
bool inPinScreen()
{
    macTalloraAppDelegate* d = macTalloraAppDelegate::sharedDelegate();
    return d && d->appState() == AppStatePinScreen;
}

} // namespace

// ---------------------------------------------------------------------------
// Building

MainSideBarViewController::MainSideBarViewController() : TLViewController(QStringLiteral("MainSideBarViewController"))
{
    commonInit();
}

// Everything that could call back into this object is stopped first, then the lists go. Reversing
// that order would let a timer or animation step reach controllers that are already destroyed.
MainSideBarViewController::~MainSideBarViewController()
{
    // The ids are not removed when their calls have run, so some of those cancelled here may
    // already be finished.
    for (int id : scheduled_)
        UiClock::shared().cancel(id);
    if (ringTicker_)
        UiClock::shared().removeTicker(ringTicker_);
    // Its step and end functions hold a plain this pointer, so the animation must not outlive this
    // object.
    currentViewAnimation_.reset();
    ShellFacade::shared()->removeObserver(this);
    NotificationCenter::defaultCenter().removeObserver(this);
    // The lists' views live inside this view: let them go with their controllers.
    for (TLTableViewController* list : std::initializer_list<TLTableViewController*>{sideBarAccountsController_.get(), sideBarBudgetsController_.get()}) {
        if (list) {
            // If a slide was under way, view() is still the picture. The live view has to be back
            // in place before it is taken out of its parent.
            list->returnToDynamicViewResetFrame(false);
            if (list->isViewLoaded())
                list->view()->removeFromSuperview();
        }
    }
    sideBarAccountsController_.reset();
    sideBarBudgetsController_.reset();
}

// Creates the list controllers before any view exists and makes the side bar their delegate. Their
// views join the hierarchy in viewDidLoad.
void MainSideBarViewController::commonInit()
{
    sideBarAccountsController_ = SideBarAccountsTableViewController::create();
    sideBarAccountsController_->setSidebardelegate(this);
    sideBarBudgetsController_ = SideBarBudgetsTableViewController::create();
    sideBarBudgetsController_->setDelegate(this);
    // The actions the menus and the main window send by name.
    registerAction(QStringLiteral("openCreateAccountWizard:"), [this](Responder*) { openCreateAccountWizard(); });
    // tapSideBarPlusButton sends these same three names, so a name changed here must change there
    // too.
    registerAction(QStringLiteral("openCreateGroup:"), [this](Responder*) { openCreateGroup(); });
    registerAction(QStringLiteral("openCreateBudgetWizard:"), [this](Responder*) { openCreateBudgetWizard(); });
}

// Lays everything out for 220 by 640 with y growing upward; the resizing masks then adapt it to
// the real size. From the top come the sync box, the frames holder and the tool strip.
View* MainSideBarViewController::buildView()
{
    const double w = 220, h = 640;
    auto* root = new SideBarBackground({0, 0, w, h});

    // The sync box along the top.
    avatarImage_ = new AvatarView({18, h - 74, 60, 60});
    // A flexible margin below keeps the avatar at a fixed distance from the top edge.
    avatarImage_->setAutoresizingMask(View::MinYMargin);
    // The avatar is for display, so it gives up accepting dragged items; the ring around it does
    // the same.
    avatarImage_->unregisterDraggedTypes();
    root->addSubview(avatarImage_);
    // Four units larger than the avatar on each side: 60 + 2 * 4 = 68.
    auto* ring = new RingView({14, h - 78, 68, 68});
    ring->setImage(barImageNamed(QStringLiteral("avatar_border")));
    ring->setAutoresizingMask(View::MinYMargin);
    ring->unregisterDraggedTypes();
    avatarBorder_ = ring;
    root->addSubview(avatarBorder_);
    zephlinkUsername_ = TextField::label(QString(), {90, h - 42, w - 100, 18});
    zephlinkUsername_->setFont(platform::ui::systemFont(11, true));
    // The title (longer in some languages) or a long login shrinks a little,
    // then ends in an ellipsis, rather than being cut at the edge.
    zephlinkUsername_->setMinimumScaleFactor(0.8);
    zephlinkUsername_->setLineBreakMode(4);
    zephlinkUsername_->setTextColor(QColor(232, 236, 242));
    zephlinkUsername_->setAutoresizingMask(View::MinYMargin | View::WidthSizable);
    root->addSubview(zephlinkUsername_);
    zephlinkLastSyncTime_ = TextField::label(QString(), {90, h - 62, w - 100, 16});
    zephlinkLastSyncTime_->setFont(platform::ui::systemFont(9));
    zephlinkLastSyncTime_->setTextColor(QColor(150, 158, 172));
    zephlinkLastSyncTime_->setAutoresizingMask(View::MinYMargin | View::WidthSizable);
    root->addSubview(zephlinkLastSyncTime_);
    // Added after the picture and labels and covering the whole box, so a click anywhere on them
    // lands on this button.
    auto* syncBox = new Button({0, h - kSyncBoxHeight, w - 1, kSyncBoxHeight}, Button::Type::MomentaryPushIn, false);
    syncBox->setAutoresizingMask(View::MinYMargin | View::WidthSizable);
    syncBox->setHandler([this](Control*) { tapSideBarZEPHLink(); });
    root->addSubview(syncBox);

    // The tool strip along the bottom.
    sideToolBar_ = new View({0, 0, w - 1, kToolBarHeight});
    sideToolBar_->setAutoresizingMask(View::WidthSizable | View::MaxYMargin);
    root->addSubview(sideToolBar_);
    // The three buttons are placed from the right edge, each 32 wide with gaps of 4, and the
    // flexible left margin keeps them there as the bar widens.
    settingsButtonLandscape_ = toolButton(QStringLiteral("⚙"), {w - 112, 6, 32, 28});
    settingsButtonLandscape_->setAutoresizingMask(View::MinXMargin);
    settingsButtonLandscape_->setToolTip(LSTR(QStringLiteral("LBL_SIDEBAR_PREFERENCES")));
    settingsButtonLandscape_->setHandler([this](Control*) { tapSideBarPreferencesButton(); });
    sideToolBar_->addSubview(settingsButtonLandscape_);
    btnCreateNew_ = toolButton(QStringLiteral("+"), {w - 76, 6, 32, 28});
    btnCreateNew_->setAutoresizingMask(View::MinXMargin);
    btnCreateNew_->setToolTip(LSTR(QStringLiteral("LBL_SIDEBAR_CREATE_NEW")));
    btnCreateNew_->setHandler([this](Control*) { tapSideBarPlusButton(); });
    sideToolBar_->addSubview(btnCreateNew_);
    leftSideToggleButton_ = toolButton(QStringLiteral("Σ"), {w - 40, 6, 32, 28});
    leftSideToggleButton_->setAutoresizingMask(View::MinXMargin);
    leftSideToggleButton_->setToolTip(LSTR(QStringLiteral("LBL_SIDEBAR_SUMMARY")));
    leftSideToggleButton_->setHandler([this](Control*) {
        // The state is flipped before the call because tapSideBarNetworthButton reads it to decide
        // whether to show or hide the summary.
        leftSideToggleButton_->setState(leftSideToggleButton_->state() == Button::On ? Button::Off : Button::On);
        tapSideBarNetworthButton();
    });
    sideToolBar_->addSubview(leftSideToggleButton_);

    // Between them: the summary's frame below the section frame.
    const double holderH = h - kSyncBoxHeight - kToolBarHeight;
    framesHolder_ = new View({0, kToolBarHeight, w - 1, holderH});
    framesHolder_->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    root->addSubview(framesHolder_);
    // Starts with no height, so the summary is closed until setMiniViewHeights opens it.
    leftSideNetworthFrameView_ = new View({0, 0, w - 1, 0});
    leftSideNetworthFrameView_->setAutoresizingMask(View::WidthSizable | View::MaxYMargin);
    framesHolder_->addSubview(leftSideNetworthFrameView_);
    miniView_ = new SideBarMiniView({0, 0, w - 1, kMiniViewHeight});
    // It keeps its height and its place at the bottom while its frame opens and closes.
    miniView_->setAutoresizingMask(View::WidthSizable | View::MaxYMargin);
    leftSideNetworthFrameView_->addSubview(miniView_);
    // Takes the whole holder at first and gives up its lowest 100 units when the summary opens.
    leftSideFrameView_ = new View({0, 0, w - 1, holderH});
    leftSideFrameView_->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    framesHolder_->addSubview(leftSideFrameView_);

    const double fw = w - 1;
    // Builds one section button and adds it to the section frame. The mask argument says which
    // edge it holds on to: MaxYMargin keeps it at the bottom, MinYMargin at the top.
    auto sectionButton = [&](const QString& key, const QString& icon, double y, unsigned mask, bool takesDrops = false) {
        // The scheduled button also takes dropped transactions.
        SidebarButton* b = takesDrops ? new TLScheduledBudgeButton({0, y, fw, kButtonHeight}) : new SidebarButton({0, y, fw, kButtonHeight});
        b->setTitle(LSTR(key));
        b->setFont(platform::ui::systemFont(11));
        b->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        b->setImage(barImageNamed(icon));
        b->setAutoresizingMask(View::WidthSizable | mask);
        // Called by hand because these buttons are made in code, where no nib loader would call
        // it. It comes after title, font and image are set.
        b->awakeFromNib();
        leftSideFrameView_->addSubview(b);
        return b;
    };
    dashboardButton_ = sectionButton(QStringLiteral("LBL_DASHBOARD"), QStringLiteral("menu_icon_dashboard"), 0, View::MaxYMargin);
    reportsButton_ = sectionButton(QStringLiteral("LBL_REPORTS"), QStringLiteral("menu_icon_reports"), kButtonHeight, View::MaxYMargin);
    scheduledButton_ = sectionButton(QStringLiteral("LBL_SCHEDULED"), QStringLiteral("menu_icon_scheduled"), 2 * kButtonHeight, View::MaxYMargin, true);
    // One unit lower than three full heights, so it overlaps the top line of the scheduled button:
    // 3 * 36 - 1 = 107. budgetButtonRect(false) gives the same position.
    budgetsButton_ = sectionButton(QStringLiteral("LBL_BUDGETS"), QStringLiteral("menu_icon_budgets"), 3 * kButtonHeight - 1, View::MaxYMargin);
    // Held to the top of the frame. The space between it and the four lower buttons is where the
    // lists open.
    accountsButton_ = sectionButton(QStringLiteral("LBL_ACCOUNTS"), QStringLiteral("menu_icon_accounts"), holderH - kButtonHeight, View::MinYMargin);
    accountsButton_->setHandler([this](Control*) { tapSideBarExpandAccounts(); });
    budgetsButton_->setHandler([this](Control*) { tapSideBarExpandBudgets(); });
    scheduledButton_->setHandler([this](Control*) { tapSideBarExpandScheduled(); });
    reportsButton_->setHandler([this](Control*) { tapSideBarExpandReports(); });
    dashboardButton_->setHandler([this](Control*) { doOpenDashboard(); });
    for (SidebarButton* b : {accountsButton_, budgetsButton_, scheduledButton_, reportsButton_, dashboardButton_})
        b->setBackgroundImageNamed(QStringLiteral("sidebar_button"));
    // Lies on top of the accounts button, centred in its height: 36 - 22 leaves 7 above and 7
    // below. It is added later, so it receives the clicks within its own frame.
    showAllTransactions_ = new TLImageButton({fw - 64, holderH - kButtonHeight + 7, 56, 22});
    showAllTransactions_->setBordered(false);
    showAllTransactions_->setTitle(LSTR(QStringLiteral("LBL_SIDEBAR_ALL_TRANSACTIONS")));
    showAllTransactions_->setFont(platform::ui::systemFont(9));
    showAllTransactions_->setAlignment(Qt::AlignCenter);
    static_cast<TLImageButton*>(showAllTransactions_)->setTitleColor(QColor(150, 158, 172), 0);
    static_cast<TLImageButton*>(showAllTransactions_)->setTitleColor(QColor(Qt::white), 69);
    TLImageButton::setTextMargin(0, 0, showAllTransactions_);
    showAllTransactions_->setToolTip(LSTR(QStringLiteral("LBL_ALL_TRANSACTIONS")));
    showAllTransactions_->setAutoresizingMask(View::MinXMargin | View::MinYMargin);
    showAllTransactions_->setHandler([this](Control*) { showAllTransactionsAction(); });
    leftSideFrameView_->addSubview(showAllTransactions_);

    // The section buttons' own menus.
    auto budgetsMenu = std::make_shared<platform::ui::Menu>();
    budgetsMenu->addItemWithTitle(LSTR(QStringLiteral("MENU_TITLE_NEW_BUDGET")), QString())->setHandler([this](platform::ui::MenuItem*) {
        openCreateBudgetWizard();
    });
    // A borrowed pointer to an item of the menu, kept so that updateFeatureControls can enable or
    // disable it.
    newBudgetItem_ = budgetsMenu->itemAtIndex(0);
    budgetsButton_->setMenu(budgetsMenu);
    auto accountsMenu = std::make_shared<platform::ui::Menu>();
    accountsMenu->addItemWithTitle(LSTR(QStringLiteral("MENU_TITLE_NEW_ACCOUNT")), QString())->setHandler([this](platform::ui::MenuItem*) {
        openCreateAccountWizard();
    });
    accountsMenu->addItemWithTitle(LSTR(QStringLiteral("BTN_ACCOUNT_GROUP_NAME_NEW")), QString())->setHandler([this](platform::ui::MenuItem*) {
        openCreateGroup();
    });
    accountsButton_->setMenu(accountsMenu);
    for (auto* m : {budgetsMenu.get(), accountsMenu.get()})
        m->setAutoenablesItems(false);
    return root;
}

// Places the lists, subscribes to the data events and fills in the first state. The observers are
// registered under this object, which is how the destructor removes them together.
void MainSideBarViewController::viewDidLoad()
{
    TLViewController::viewDidLoad();
    // The lists lie in the shared space of the section frame.
    leftSideFrameView_->addSubview(sideBarAccountsController_->view(), View::Order::Below, budgetsButton_);
    // Both lists lie below the budgets button in drawing order, so the button stays visible and
    // clickable while it slides across them.
    leftSideFrameView_->addSubview(sideBarBudgetsController_->view(), View::Order::Below, budgetsButton_);
    QPointer<MainSideBarViewController> self(this);
    ShellFacade* f = ShellFacade::shared();
    f->addObserver(this, tallora_events::ScheduledTransactionWaitingExecutesTotalCountChanged, [self](const Notification& n) {
        if (self)
            self->scheduledButton_->setBudgeNumber(objectValue(n.object).toInt());
    });
    // The event reports changes, so the count at the start has to be fetched once.
    scheduledButton_->setBudgeNumber(f->scheduledTransactionsWaitingToExecuteTotalCount());
    // The budgets badge follows its count here as well, so that it moves on
    // its own even where the main window does not pass the event on.
    f->addObserver(this, tallora_events::BudgetsExceededCountChanged, [self](const Notification& n) {
        // The event may arrive without a number, in which case the count is asked for directly.
        if (self)
            self->budgetsButton_->setBudgeNumber(n.object ? objectValue(n.object).toInt() : ShellFacade::shared()->exceededBudgetsCount());
    });
    // After any of these events the counts and the sync user may all differ, so the badges and the
    // sync box are read afresh instead of waiting for their own events.
    for (const QString& e : {tallora_events::UserSwitched, tallora_events::AllDataDeleted, tallora_events::ImportEnded}) {
        f->addObserver(this, e, [self](const Notification&) {
            if (!self)
                return;
            ShellFacade* facade = ShellFacade::shared();
            self->budgetsButton_->setBudgeNumber(facade->exceededBudgetsCount());
            self->scheduledButton_->setBudgeNumber(facade->scheduledTransactionsWaitingToExecuteTotalCount());
            self->updateZEPHlinkSection();
        });
    }
    btnCreateNew_->setTitleColor(QColor(Qt::white), 0);
    btnCreateNew_->setTitleColor(QColor(Qt::lightGray), 69);
    budgetsButton_->setBackgroundImageNamed(QStringLiteral("sidebar_button"));
    scheduledButton_->setBackgroundImageNamed(QStringLiteral("sidebar_button"));
    // The mode change announced when an account is selected in the content area arrives here too.
    NotificationCenter::defaultCenter().addObserver(this, kChangeAppModeNotification, [self](const Notification& n) {
        if (self)
            self->changeModeNotification(objectValue(n.object).toInt());
    });
    loadSideBar();
}

void MainSideBarViewController::viewWillAppear(bool animated)
{
    TLViewController::viewWillAppear(animated);
    // Runs again on each appearance and puts the lists back to their initial arrangement, with the
    // accounts open and the budgets hidden.
    loadSideBar();
}

void MainSideBarViewController::updateFeatureControls()
{
    ShellFeatures::applyTo(settingsButtonLandscape_, ShellFeature::Preferences, LSTR(QStringLiteral("LBL_SIDEBAR_PREFERENCES")));
    // The item exists once buildView has run.
    if (newBudgetItem_)
        newBudgetItem_->setEnabled(ShellFeatures::isAvailable(ShellFeature::NewBudget));
}

bool MainSideBarViewController::validateAction(const QString& action) const
{
    // Both must agree: the feature has to be available and the base class has to accept the
    // action.
    return ShellFeatures::actionAvailable(action) && TLViewController::validateAction(action);
}

// Sets frames, badges, the summary and the sync box without animation. It can be repeated, as each
// value is set outright rather than changed from the last one.
void MainSideBarViewController::loadSideBar()
{
    view();
    updateFeatureControls();
    View* accountsView = sideBarAccountsController_->view();
    View* budgetsView = sideBarBudgetsController_->view();
    // Must come before accountsTableRect(), which measures from the budgets button's current
    // position.
    budgetsButton_->setFrame(budgetButtonRect(false));
    accountsView->setFrame(accountsTableRect());
    budgetsView->setFrame(budgetTableRect());
    accountsView->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    budgetsView->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    budgetsButton_->setAutoresizingMask(View::WidthSizable | View::MaxYMargin);
    ShellFacade* f = ShellFacade::shared();
    budgetsButton_->setBudgeCenterPos({27, 16});
    scheduledButton_->setBudgeCenterPos({27, 16});
    budgetsButton_->setBudgeNumber(f->exceededBudgetsCount());
    scheduledButton_->setBudgeNumber(f->scheduledTransactionsWaitingToExecuteTotalCount());
    budgetsView->setHidden(true);
    accountsView->setHidden(false);
    auto defaults = UserDefaults::standardUserDefaults();
    // With no stored choice the summary stays closed.
    const bool shown = defaults->hasKey(kPreferenceKeySideBarMiniViewVisible) && defaults->boolForKey(kPreferenceKeySideBarMiniViewVisible);
    if (shown)
        showSideBarMiniView(false);
    else
        hideSideBarMiniView(false);
    // Keeps the toggle in line with the stored choice, since the next click flips whatever state
    // it finds here.
    leftSideToggleButton_->setState(shown ? Button::On : Button::Off);
    updateZEPHlinkSection();
}

// ---------------------------------------------------------------------------
// Geometry

Rect MainSideBarViewController::budgetButtonRect(bool open) const
{
    const Rect a = accountsButton_->frame(), b = budgetsButton_->frame(), s = scheduledButton_->frame();
    // With the design frame (accounts at 480, scheduled at 72, heights of 36) the open place is
    // 480 - 36 + 1 = 445, directly under the accounts button. The closed place is 72 + 36 - 1 =
    // 107, directly above the scheduled button. Each overlaps its neighbour by one unit.
    const double y = open ? a.y() - b.height() + 1 : s.y() + s.height() - 1;
    // Dropping the fraction keeps the button on whole units after a resize.
    return {0, std::trunc(y), leftSideFrameView_->width(), b.height()};
}

// Correct only while the budgets button is at its closed place, because the list starts at that
// button's upper edge. There the design frame gives y = 107 + 36 = 143.
Rect MainSideBarViewController::accountsTableRect() const
{
    const Rect a = accountsButton_->frame(), b = budgetsButton_->frame(), s = scheduledButton_->frame();
    // The space between the scheduled and accounts buttons, less the budgets button: 480 - 72 - 36
    // - 36 = 336.
    const double h = a.y() - s.y() - s.height() - b.height();
    return {0, b.y() + b.height(), leftSideFrameView_->width(), h};
}

// Measured from the scheduled button, so unlike accountsTableRect it does not depend on where the
// budgets button stands. The design frame gives y = 108 and a height of 336.
Rect MainSideBarViewController::budgetTableRect() const
{
    const Rect a = accountsButton_->frame(), b = budgetsButton_->frame(), s = scheduledButton_->frame();
    const double h = a.y() - s.y() - s.height() - b.height();
    return {0, s.y() + s.height(), leftSideFrameView_->width(), h};
}

// A closed accounts list has no height and lies at the lower edge of the accounts button, the end
// from which it unfolds.
Rect MainSideBarViewController::closedAccountsTableRect() const
{
    return {0, accountsButton_->y(), leftSideFrameView_->width(), 0};
}

// The closed budgets list lies at the upper edge of the scheduled button, so it unfolds upward.
Rect MainSideBarViewController::closedBudgetTableRect() const
{
    const Rect s = scheduledButton_->frame();
    return {0, s.y() + s.height(), leftSideFrameView_->width(), 0};
}

// ---------------------------------------------------------------------------
// Mode switch

void MainSideBarViewController::setAppMode(int mode) { setAppMode(mode, false, true); }
// This form and the shorter one above notify the delegate. changeModeNotification uses the full
// form to avoid that.
void MainSideBarViewController::setAppMode(int mode, bool animated) { setAppMode(mode, animated, true); }

// Switches the side bar to a mode: the delegate is told first, then the list opens and its
// selection is set, and the button is highlighted shortly afterwards. Modes outside the known
// range are ignored.
void MainSideBarViewController::setAppMode(int mode, bool animated, bool notify)
{
    if (mode < AppModeAccounts || mode > AppModeDashboard)
        return;
    view();
    // Telling the delegate first lets accountToSelect ask about the screen that has just been put
    // up.
    if (notify && delegate_) {
        // The delegate shows the section back here; this call opens the list itself.
        const bool was = changingMode_;
        // While this is set, showSelectedMode leaves the lists alone. Otherwise a call back from
        // the delegate would open the list without animation, and the animated opening below would
        // find it already open and stop.
        changingMode_ = true;
        delegate_->setAppMode(mode, animated);
        // The earlier value is restored instead of false, so a nested call does not end the outer
        // one's protection.
        changingMode_ = was;
    }
    mode_ = mode;
    ShellFacade* f = ShellFacade::shared();
    switch (mode) {
    case AppModeAccounts:
        expandAccountsAnimated(animated);
        // Set after expanding. During a slide the controller still exists behind its picture, so
        // the selection can be set at once.
        sideBarAccountsController_->selectAccount(accountToSelect());
        budgetsButton_->setBackgroundImageNamed(QStringLiteral("sidebar_button"));
        scheduledButton_->setBackgroundImageNamed(QStringLiteral("sidebar_button"));
        break;
    case AppModeBudgets:
        expandBudgetsAnimated(animated);
        sideBarBudgetsController_->selectBudget(f->selectedBudget());
        budgetsButton_->setBackgroundImageNamed(QStringLiteral("sidebar_button"));
        scheduledButton_->setBackgroundImageNamed(QStringLiteral("sidebar_button"));
        scheduledButton_->setNeedsDisplay();
        break;
    // Scheduled, reports and dashboard have no list of their own. The selections are cleared, but
    // the list that was open stays where it is.
    default:
        sideBarAccountsController_->deselectSelectedAccount();
        sideBarBudgetsController_->deselectSelectedBudget();
        if (mode == AppModeScheduled)
            expandScheduledAnimated(animated);
        else if (mode == AppModeReports)
            expandReportsAnimated(animated);
        else
            expandDashboardAnimated(animated);
        break;
    }
    QPointer<MainSideBarViewController> self(this);
    // The highlight follows on a later turn of the clock, using the mode given to this call. The
    // id is kept so that the destructor can cancel it.
    scheduled_.push_back(UiClock::shared().schedule(0.001, [self, mode] {
        if (self)
            self->selectAppModeButtonForAppMode(mode);
    }));
}

ObjectPtr MainSideBarViewController::accountToSelect() const
{
    // What the screen shows; the stored choice only while the screen shows none.
    if (delegate_) {
        // While all transactions are shown no single row may look selected, so the stored account
        // is not consulted.
        if (delegate_->allTransactionsShownOnScreen())
            return nullptr;
        // An account without a row in the list is passed over here; a negative row means that it
        // was not found.
        if (ObjectPtr shown = delegate_->accountShownOnScreen(); shown && sideBarAccountsController_->rowOfAccount(shown) >= 0)
            return shown;
    }
    ObjectPtr stored = ShellFacade::shared()->selectedAccount();
    if (stored && sideBarAccountsController_->rowOfAccount(stored) >= 0)
        return stored;
    // Last resort: the screen's account even though it has no row, or null without a delegate.
    return delegate_ ? delegate_->accountShownOnScreen() : nullptr;
}

// Follows a section change made elsewhere and does not tell the delegate about it. Called from
// within setAppMode, it updates just mode_ and the button.
void MainSideBarViewController::showSelectedMode(int mode)
{
    if (mode < AppModeAccounts || mode > AppModeDashboard)
        return;
    view();
    // The section shown and the side bar are one state: its list opens and
    // its selection follows what the screen shows.
    if (!changingMode_ && mode == AppModeAccounts) {
        // A list that is already open is not laid out again; its selection is refreshed all the
        // same.
        if (sideBarAccountsController_->view()->hidden())
            expandAccountsAnimated(false);
        sideBarAccountsController_->selectAccount(accountToSelect());
    } else if (!changingMode_ && mode == AppModeBudgets) {
        if (sideBarBudgetsController_->view()->hidden())
            expandBudgetsAnimated(false);
    }
    mode_ = mode;
    selectAppModeButtonForAppMode(mode);
}

// Null for an unknown mode, which selectAppModeButtonForAppMode relies on.
TLImageButton* MainSideBarViewController::sectionButton(int mode) const
{
    switch (mode) {
    case AppModeAccounts: return accountsButton_;
    case AppModeBudgets: return budgetsButton_;
    case AppModeScheduled: return scheduledButton_;
    case AppModeReports: return reportsButton_;
    case AppModeDashboard: return dashboardButton_;
    default: return nullptr;
    }
}

// Clears the highlights ahead of a new choice. The accounts or budgets button of the given mode is
// skipped, and the other one accepts clicks again.
void MainSideBarViewController::deselectAppModeButtons(int mode)
{
    if (mode != AppModeAccounts) {
        accountsButton_->setHighlighted(false);
        setUserInteractionEnabled(accountsButton_, true);
    }
    if (mode != AppModeBudgets) {
        budgetsButton_->setHighlighted(false);
        setUserInteractionEnabled(budgetsButton_, true);
    }
    dashboardButton_->setHighlighted(false);
    scheduledButton_->setHighlighted(false);
    reportsButton_->setHighlighted(false);
}

void MainSideBarViewController::selectAppModeButtonForAppMode(int mode)
{
    // Comes first so that the button of the section being left is clickable again before the new
    // one is locked.
    deselectAppModeButtons(mode);
    if (mode == AppModeAccounts || mode == AppModeBudgets) {
        auto* b = mode == AppModeAccounts ? accountsButton_ : budgetsButton_;
        // The open section's button takes no clicks.
        setUserInteractionEnabled(b, false);
        b->setHighlighted(true);
    } else if (auto* b = static_cast<SidebarButton*>(sectionButton(mode))) {
        // These three buttons stay clickable while selected, as they have no list that a second
        // click could open again.
        b->setHighlighted(true);
    }
}

void MainSideBarViewController::selectAccount(const ObjectPtr& account)
{
    sideBarAccountsController_->selectAccount(account);
    // The table is reloaded so that the rows are drawn with the new selection. It may not exist
    // yet, hence the test.
    if (TLDynamicTableView* t = sideBarAccountsController_->tableView())
        t->reloadData();
}

void MainSideBarViewController::selectBudget(const ObjectPtr& budget)
{
    sideBarBudgetsController_->selectBudget(budget);
    if (TLDynamicTableView* t = sideBarBudgetsController_->tableView())
        t->reloadData();
}

// Null for the modes without a list.
TLTableViewController* MainSideBarViewController::controllerForAppMode(int mode) const
{
    if (mode == AppModeAccounts)
        return sideBarAccountsController_.get();
    if (mode == AppModeBudgets)
        return sideBarBudgetsController_.get();
    return nullptr;
}

// Steps through the same methods as the buttons, so the animation and the check for existing
// accounts apply here too.
void MainSideBarViewController::nextSectionForAppMode(int mode)
{
    switch (mode) {
    case AppModeAccounts: tapSideBarExpandBudgets(); break;
    case AppModeBudgets: tapSideBarExpandScheduled(); break;
    case AppModeScheduled: tapSideBarExpandReports(); break;
    case AppModeReports:
    case AppModeDashboard: tapSideBarExpandAccounts(); break;
    default: break;
    }
}

// From the accounts the step back leads to the dashboard, and from there back through reports,
// scheduled and budgets.
void MainSideBarViewController::prevSectionForAppMode(int mode)
{
    switch (mode) {
    case AppModeAccounts: doOpenDashboard(); break;
    case AppModeBudgets: tapSideBarExpandAccounts(); break;
    case AppModeScheduled: tapSideBarExpandBudgets(); break;
    case AppModeReports: tapSideBarExpandScheduled(); break;
    case AppModeDashboard: tapSideBarExpandReports(); break;
    default: break;
    }
}

void MainSideBarViewController::changeModeNotification(int mode)
{
    // The change comes from outside, so the delegate is not told; doing so could send the same
    // change round again.
    setAppMode(mode, false, false);
    if (mode != AppModeAccounts) {
        if (TLDynamicTableView* t = sideBarAccountsController_->tableView())
            t->deselectAll();
    }
}

// ---------------------------------------------------------------------------
// The shared list space

void MainSideBarViewController::expandAccountsAnimated(bool animated)
{
    View* accountsView = sideBarAccountsController_->view();
    // A slide in progress must finish first, because both lists are then pictures. An animated
    // request for a list already open has nothing to do, while an unanimated one lays it out
    // again.
    if (currentViewAnimation_ || (animated && !accountsView->hidden()))
        return;
    const Rect a = accountsButton_->frame();
    const double h = a.y() - scheduledButton_->y() - scheduledButton_->height() - budgetsButton_->height();
    // Worked out from the accounts button downwards, not from accountsTableRect, because the
    // budgets button may still be at its open place: 480 - 336 = 144.
    const Rect target{0, a.y() - h, leftSideFrameView_->width(), h};
    if (animated) {
        // The live list gets its full size and is made visible before its picture is taken, so the
        // picture shows the list as it will look when open.
        accountsView->setFrame(target);
        accountsView->setHidden(false);
        sideBarAccountsController_->setToStaticImage();
        // Fetched again on purpose: after setToStaticImage, view() returns the picture, and
        // accountsView no longer stands for what is moving.
        View* accountsPicture = sideBarAccountsController_->view();
        accountsPicture->setFrame(closedAccountsTableRect());
        // The budgets list also has to be visible to be pictured and seen folding up.
        sideBarBudgetsController_->view()->setHidden(false);
        sideBarBudgetsController_->setToStaticImage();
        View* budgetsPicture = sideBarBudgetsController_->view();
        // The starting frames are read from where things stand now, so the slide begins without a
        // jump.
        const Rect accountsFrom = closedAccountsTableRect(), budgetsFrom = budgetsPicture->frame(), buttonFrom = budgetsButton_->frame();
        const Rect budgetsTo = closedBudgetTableRect(), buttonTo = budgetButtonRect(false);
        // Guarded pointers, because a picture may be deleted before the last step of the
        // animation.
        QPointer<View> ap(accountsPicture), bp(budgetsPicture);
        currentViewAnimation_ = std::make_unique<platform::ui::ClockAnimation>(kListAnimationSeconds);
        // One t drives both pictures and the button, which keeps their edges together during the
        // slide.
        currentViewAnimation_->setFrame([=, this](double t) {
            if (ap)
                ap->setFrame(lerp(accountsFrom, target, t));
            if (bp)
                bp->setFrame(lerp(budgetsFrom, budgetsTo, t));
            budgetsButton_->setFrame(lerp(buttonFrom, buttonTo, t));
        });
        currentViewAnimation_->setDidEnd([this] { animationDidEnd(kSideBarOpenAccountsAnimation); });
        currentViewAnimation_->start();
    } else {
        budgetsButton_->setFrame(budgetButtonRect(false));
        accountsView->setFrame(target);
        accountsView->setHidden(false);
        // The unanimated path skips the pictures and sets the end state directly, hiding the list
        // that gives way.
        sideBarBudgetsController_->view()->setHidden(true);
    }
    sideBarAccountsController_->view()->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    sideBarBudgetsController_->view()->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    // With the accounts open the button holds on to the bottom, so a taller window gives its extra
    // height to the accounts list.
    budgetsButton_->setAutoresizingMask(View::WidthSizable | View::MaxYMargin);
}

// Mirrors expandAccountsAnimated: the budgets list unfolds upward, the accounts list folds towards
// its own button, and the budgets button rises in between.
void MainSideBarViewController::expandBudgetsAnimated(bool animated)
{
    View* budgetsView = sideBarBudgetsController_->view();
    if (currentViewAnimation_ || (animated && !budgetsView->hidden()))
        return;
    if (animated) {
        // Full size first, so that the picture taken next shows the complete list.
        budgetsView->setFrame(budgetTableRect());
        budgetsView->setHidden(false);
        sideBarBudgetsController_->setToStaticImage();
        View* budgetsPicture = sideBarBudgetsController_->view();
        budgetsPicture->setFrame(closedBudgetTableRect());
        sideBarAccountsController_->view()->setHidden(false);
        sideBarAccountsController_->setToStaticImage();
        View* accountsPicture = sideBarAccountsController_->view();
        const Rect accountsFrom = accountsPicture->frame(), accountsTo = closedAccountsTableRect();
        const Rect budgetsFrom = closedBudgetTableRect(), buttonFrom = budgetsButton_->frame(), buttonTo = budgetButtonRect(true);
        // Where the open list ends: under the button at its open place.
        const Rect a = accountsButton_->frame(), s = scheduledButton_->frame();
        // Gives the same 336 as budgetTableRect, so the picture ends at 108 + 336 = 444, just
        // under the button at 445.
        const double h = a.y() - s.y() - s.height() - budgetsButton_->height();
        const Rect budgetsTo{0, s.y() + s.height(), leftSideFrameView_->width(), h};
        QPointer<View> ap(accountsPicture), bp(budgetsPicture);
        currentViewAnimation_ = std::make_unique<platform::ui::ClockAnimation>(kListAnimationSeconds);
        currentViewAnimation_->setFrame([=, this](double t) {
            if (ap)
                ap->setFrame(lerp(accountsFrom, accountsTo, t));
            if (bp)
                bp->setFrame(lerp(budgetsFrom, budgetsTo, t));
            budgetsButton_->setFrame(lerp(buttonFrom, buttonTo, t));
        });
        currentViewAnimation_->setDidEnd([this] { animationDidEnd(kSideBarOpenBudgetsAnimation); });
        currentViewAnimation_->start();
    } else {
        budgetsButton_->setFrame(budgetButtonRect(true));
        sideBarAccountsController_->view()->setHidden(true);
        budgetsView->setFrame(budgetTableRect());
        budgetsView->setHidden(false);
    }
    sideBarAccountsController_->view()->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    sideBarBudgetsController_->view()->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    // With the budgets open the button holds on to the top, next to the accounts button, and the
    // list below it takes any extra height.
    budgetsButton_->setAutoresizingMask(View::WidthSizable | View::MinYMargin);
    // Reached after an actual opening; the early return above records nothing. Opening the
    // accounts is recorded by its button's method instead.
    recordSection(QStringLiteral("Budgets"));
}

// Ends a slide: live views return, the list that lost its space is hidden, and the open one gets
// the keyboard.
void MainSideBarViewController::animationDidEnd(const QString& kind)
{
    // Both controllers must have their live views back first, since the lines below hide and
    // resize whatever view() returns.
    sideBarAccountsController_->returnToDynamicViewResetFrame(false);
    sideBarBudgetsController_->returnToDynamicViewResetFrame(false);
    platform::ui::Window* w = view()->window();
    if (kind == kSideBarOpenBudgetsAnimation) {
        scheduledButton_->setBackgroundImageNamed(QStringLiteral("sidebar_button"));
        sideBarAccountsController_->view()->setHidden(true);
        // The frame is set on the live view because the slide moved its picture.
        sideBarBudgetsController_->view()->setFrame(budgetTableRect());
        if (TLDynamicTableView* t = sideBarBudgetsController_->tableView())
            t->tile();
        // The keyboard must not move to a list while the PIN screen is up, nor can it without a
        // window.
        if (!inPinScreen() && w)
            w->makeFirstResponder(sideBarBudgetsController_->tableView());
    } else if (kind == kSideBarOpenAccountsAnimation) {
        scheduledButton_->setBackgroundImageNamed(QStringLiteral("sidebar_button_notopline"));
        sideBarBudgetsController_->view()->setHidden(true);
        if (TLDynamicTableView* t = sideBarAccountsController_->tableView())
            t->tile();
        if (!inPinScreen() && w)
            w->makeFirstResponder(sideBarAccountsController_->tableView());
    }
    // The animation object is running its own end: let it go on the next turn.
    if (currentViewAnimation_) {
        // Releasing empties the member at once, so a new slide may start, while deleteLater
        // postpones the destruction until this callback has returned.
        currentViewAnimation_.release()->deleteLater();
    }
}

// No list moves for this section or the two after it; the visit is just recorded.
void MainSideBarViewController::expandScheduledAnimated(bool) { recordSection(QStringLiteral("Scheduled")); }
void MainSideBarViewController::expandReportsAnimated(bool) { recordSection(QStringLiteral("Reports")); }
void MainSideBarViewController::expandDashboardAnimated(bool) { recordSection(QStringLiteral("Dashboard")); }

void MainSideBarViewController::recordSection(const QString& action)
{
    try {
        AnalyticsHelper::sharedInstance().recordCachedEventWithCategory(QStringLiteral("Sections"), action);
    } catch (...) {
        // Analytics never stand in the way of a section switch.
    }
}

// ---------------------------------------------------------------------------
// Section buttons

bool MainSideBarViewController::userHasAccountsOrAlert(const QString& messageKey)
{
    if (ShellFacade::shared()->userHasAccounts())
        return true;
    SideBarAlert a;
    a.message = LSTR(messageKey);
    // An alert with a single button: there is nothing to confirm.
    a.otherButton = LSTR(QStringLiteral("BTN_CANCEL"));
    a.window = view()->window();
    SideBarAlerts::show(a);
    // The button the click went to keeps its old look.
    if (mode_ >= 0)
        selectAppModeButtonForAppMode(mode_);
    return false;
}

// Needs no account check, because this is the section where the first account gets created.
void MainSideBarViewController::tapSideBarExpandAccounts()
{
    setAppMode(AppModeAccounts, true);
    recordSection(QStringLiteral("Accounts"));
}

void MainSideBarViewController::tapSideBarExpandBudgets()
{
    // A shared setting of TLCustomView rather than one of this object. It is switched on even when
    // the check below refuses the section.
    TLCustomView::setNeedMouseTracking(true);
    if (userHasAccountsOrAlert(QStringLiteral("WRN_NEED_ACCOUNT_TO_CREATE_BUDGET")))
        setAppMode(AppModeBudgets, true);
}

void MainSideBarViewController::tapSideBarExpandScheduled()
{
    if (userHasAccountsOrAlert(QStringLiteral("ALERT_NEED_ACCOUNT_TO_ACCESS_ST")))
        setAppMode(AppModeScheduled, true);
}

void MainSideBarViewController::tapSideBarExpandReports()
{
    if (!userHasAccountsOrAlert(QStringLiteral("ALERT_NEED_ACCOUNT_TO_ACCESS_REPORT")))
        return;
    // Switched off after the check, so a refused visit to the reports leaves the setting as it
    // was.
    TLCustomView::setNeedMouseTracking(false);
    setAppMode(AppModeReports, true);
}

void MainSideBarViewController::doOpenDashboard()
{
    if (userHasAccountsOrAlert(QStringLiteral("WRN_NEED_ACCOUNT_TO_CREATE_DASHBOARD")))
        setAppMode(AppModeDashboard, true);
}

void MainSideBarViewController::showAllTransactionsAction()
{
    // The list's selection is cleared before the main window is told, so no single account looks
    // chosen beside the full list.
    sideBarAccountsController_->deselectSelectedAccount();
    if (delegate_)
        delegate_->showAllTransactions();
}

void MainSideBarViewController::tapSideBarPreferencesButton()
{
    // Tested here as well as on the button, so a direct call is refused too when the feature is
    // unavailable.
    if (!ShellFeatures::isAvailable(ShellFeature::Preferences))
        return;
    if (delegate_)
        delegate_->openPreferences();
}

void MainSideBarViewController::tapSideBarPlusButton()
{
    // A new menu is made for each tap and held in plusMenu_, replacing the one before it.
    plusMenu_ = TLPopupMenuController::create();
    // The titles are localized, but the action strings must match those registered in commonInit.
    plusMenu_->addMenuItemTitle(LSTR(QStringLiteral("MENU_TITLE_NEW_ACCOUNT")), QStringLiteral("openCreateAccountWizard:"), this);
    plusMenu_->addMenuItemTitle(LSTR(QStringLiteral("BTN_ACCOUNT_GROUP_NAME_NEW")), QStringLiteral("openCreateGroup:"), this);
    plusMenu_->addMenuItemTitle(LSTR(QStringLiteral("MENU_TITLE_NEW_BUDGET")), QStringLiteral("openCreateBudgetWizard:"), this);
    plusMenu_->showInView(btnCreateNew_);
}

void MainSideBarViewController::tapSideBarNetworthButton()
{
    // The button's handler has already flipped the state, so On means that the summary should now
    // open.
    const bool on = leftSideToggleButton_->state() == Button::On;
    if (on)
        showSideBarMiniView(true);
    else
        hideSideBarMiniView(true);
    auto defaults = UserDefaults::standardUserDefaults();
    defaults->setBool(on, kPreferenceKeySideBarMiniViewVisible);
    // Written out at once; loadSideBar reads this value to restore the summary.
    defaults->synchronize();
}

// ---------------------------------------------------------------------------
// Summary

void MainSideBarViewController::setMiniViewHeights(bool shown, bool animated)
{
    const double total = framesHolder_->height();
    Rect net = leftSideNetworthFrameView_->frame();
    Rect frame = leftSideFrameView_->frame();
    net.size.height = shown ? kMiniViewHeight : 0;
    frame.origin.y = shown ? kMiniViewHeight : 0;
    frame.size.height = shown ? total - kMiniViewHeight : total;
    if (animated) {
        // Both frames run for the same 0.25 s, so that their common edge moves as one.
        platform::ui::animateFrame(leftSideNetworthFrameView_, net, 0.25);
        platform::ui::animateFrame(leftSideFrameView_, frame, 0.25);
    } else if (shown) {
        leftSideNetworthFrameView_->setFrame(net);
        leftSideFrameView_->setFrame(frame);
    } else {
        // When closing, the section frame is extended first and the summary's frame shrinks after
        // it.
        leftSideFrameView_->setFrame(frame);
        leftSideNetworthFrameView_->setFrame(net);
    }
}

void MainSideBarViewController::showSideBarMiniView(bool animated)
{
    view();
    setMiniViewHeights(true, animated);
}

void MainSideBarViewController::hideSideBarMiniView(bool animated)
{
    view();
    setMiniViewHeights(false, animated);
}

// Read from the frame itself, so there is no separate flag to keep in step.
bool MainSideBarViewController::isSideBarMiniViewShown() const { return leftSideNetworthFrameView_->height() > 0; }

// ---------------------------------------------------------------------------
// Sync box

void MainSideBarViewController::updateZEPHlinkSection()
{
    view();
    ShellFacade* f = ShellFacade::shared();
    const ShellFacade::SyncBoxInfo info = f->syncBoxInfo();
    // The picture at hand is shown straight away, even if outdated, and replaced once a newer one
    // has been loaded.
    avatarImage_->setImage(info.avatar);
    if (info.avatarOutdated) {
        // The callback may run after the view has gone, so it holds a guarded pointer and not
        // this.
        QPointer<ImageView> avatar(avatarImage_);
        f->loadAvatar([avatar](const QImage& image) {
            if (avatar)
                avatar->setImage(image);
        });
    }
    // An id below 1 means that no sync user is set up: the box then shows its title, and the time
    // line is emptied.
    if (info.syncUserId < 1) {
        setText(zephlinkUsername_, LSTR(QStringLiteral("LBL_SETTINGS_TITLE_SYNC")));
        setText(zephlinkLastSyncTime_, QString());
    } else {
        setText(zephlinkUsername_, info.syncLogin);
        // If no date is stored, the time line keeps the text it had.
        if (auto last = UserDefaults::standardUserDefaults()->dateForKey(QStringLiteral("LAST_UPDATE_DATE")))
            setText(zephlinkLastSyncTime_, stringValue(*last));
    }
}

// Safe to call repeatedly: the picture is set each time, but a running ticker carries on, so the
// ring does not jump back to its start.
void MainSideBarViewController::animateSyncProgress()
{
    view();
    avatarBorder_->setImage(barImageNamed(QStringLiteral("avatar_border_sync")));
    if (ringTicker_)
        return;
    auto* ring = static_cast<RingView*>(avatarBorder_);
    const double start = UiClock::shared().now();
    // The ticker tests this guard before using the plain ring pointer, which refers to the same
    // view.
    QPointer<ImageView> guard(avatarBorder_);
    // One turn every 2 s, against the clock's direction.
    ringTicker_ = UiClock::shared().addTicker([guard, ring, start] {
        if (!guard)
            return;
        // The fraction of the current turn, from 0 up to but not including 1. After 0.5 s it is
        // 0.25 and the angle is 270 degrees; after 2 s it begins again at 360.
        const double turns = std::fmod((UiClock::shared().now() - start) / 2.0, 1.0);
        ring->setAngle(360.0 - turns * 360.0);
    });
}

void MainSideBarViewController::stopSyncProgressAnimation()
{
    view();
    avatarBorder_->setImage(barImageNamed(QStringLiteral("avatar_border")));
    if (ringTicker_) {
        UiClock::shared().removeTicker(ringTicker_);
        // Zero marks that no ticker is running, and animateSyncProgress tests for it before
        // starting one.
        ringTicker_ = 0;
    }
    // Brings the ring upright again, since the sync may end in the middle of a turn.
    static_cast<RingView*>(avatarBorder_)->setAngle(0);
}

void MainSideBarViewController::tapSideBarZEPHLink()
{
    ShellFacade* f = ShellFacade::shared();
    // Once sync is enabled the box is for information and a click does nothing.
    if (f->isSyncEnabled() || !delegate_)
        return;
    // A user who already has accounts here is taken to signing up; one with none is taken to the
    // login.
    if (f->userHasAccounts())
        delegate_->signUp();
    else
        delegate_->login();
}
