/*
 * Locks the program behind a PIN after a delay or an idle spell, and runs the menu and sheets that
 * manage that PIN. The scheduler holds either a one-shot timer or a one-second poll of the
 * system's idle time; both lead to setProtectionAppState(), which does nothing when no PIN is set.
 * The menu controller lays the PIN view over a window and hides the other windows until
 * hidePasswordView() undoes both. Its sheets return at once and answer later through delegate
 * calls, which end the sheet, release its controller and, after a change, rebuild the menu from
 * the facade's state.
 */
#include "app/settings/PinProtectionMenuController.h"

#include "app/settings/BaseSettingsViewController.h"
#include "app/shell/ShellFacade.h"
#include "app/toolkit/ApplicationHost.h"
#include "app/toolkit/BaseViews.h"
#include "app/toolkit/TLModalWindowController.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TLDefaultsStorage.h"
#include "core/manager/FacadeClock.h"
#include "platform/system/IdleTime.h"
#include "platform/ui/Window.h"

#include <QApplication>
#include <QTimer>
#include <QWindow>
#include <QWidget>

// ---------------------------------------------------------------------------
// Scheduler

ShowPinProtectionPanelScheduler& ShowPinProtectionPanelScheduler::sharedInstance()
{
    static ShowPinProtectionPanelScheduler shared;
    return shared;
}

FacadeClock& ShowPinProtectionPanelScheduler::clock()
{
    // A clock set from elsewhere wins; the main loop's own is made on first need and then kept.
    if (clock_)
        return *clock_;
    if (!ownClock_)
        ownClock_ = std::make_unique<MainLoopClock>();
    return *ownClock_;
}

void ShowPinProtectionPanelScheduler::cancelPreviousScheduledSetProtectionAppStateAction()
{
    // Whichever of the two timers runs is stopped, so the schedule methods replace each other's
    // timer instead of adding a second one.
    if (protectionAppStateTimer_ && protectionAppStateTimer_->isValid())
        protectionAppStateTimer_->invalidate();
    protectionAppStateTimer_.reset();
    if (idleTimer_)
        idleTimer_->invalidate();
    idleTimer_.reset();
}

void ShowPinProtectionPanelScheduler::scheduleSetProtectionAppStateAfterLocalySavedByUserTimeoutForThisMac()
{
    cancelPreviousScheduledSetProtectionAppStateAction();
    // The timeout is read once, here: a later choice in the menu does not move a timer already
    // running. The floor of 1 turns a stored 0 (immediately) into one second, while 300 stays 300.
    const int timeout = TLDefaultsStorage::protectionTimeout();
    protectionAppStateTimer_ = clock().singleShot(std::max(timeout, 1), [this] { setProtectionAppState(); });
}

void ShowPinProtectionPanelScheduler::scheduleSetProtectionAppStateForActiveState()
{
    // Cancelling comes before the test, so a timeout of 0 or 1 still takes the old timer down and
    // leaves no idle poll at all.
    cancelPreviousScheduledSetProtectionAppStateAction();
    if (TLDefaultsStorage::protectionTimeout() <= 1)
        return;
    idleTimer_ = clock().repeating(1, [this] { checkIdle(); });
}

void ShowPinProtectionPanelScheduler::checkIdle()
{
    // Read again at each tick, so a new choice counts without rescheduling. The idle time must
    // exceed the timeout: with 60, 60.0 idle seconds do not lock and 60.5 do. The poll is not
    // stopped here, so the lock action has to bear being called again while the user stays away.
    const int timeout = TLDefaultsStorage::protectionTimeout();
    if (timeout > 1 && systemIdleTime() > timeout && ShellFacade::shared()->userHasPin())
        setProtectionAppState();
}

double ShowPinProtectionPanelScheduler::systemIdleTime() const
{
    // The cast lets a const query fill in the source on first use; one that is already set is
    // kept.
    if (!idle_)
        const_cast<ShowPinProtectionPanelScheduler*>(this)->idle_ = platform::systemIdleTimeSource();
    return idle_->idleSeconds();
}

void ShowPinProtectionPanelScheduler::setProtectionAppState()
{
    // The PIN may have gone meanwhile (removed on another device).
    if (!ShellFacade::shared()->userHasPin())
        return;
    // A lock action that has been set replaces the host's. With neither an action nor a host,
    // nothing happens.
    if (lock_) {
        lock_();
        return;
    }
    if (ApplicationHost* host = ApplicationHost::shared())
        host->setProtectionAppState();
}

bool ShowPinProtectionPanelScheduler::hasLockTimer() const
{
    return protectionAppStateTimer_ && protectionAppStateTimer_->isValid();
}

bool ShowPinProtectionPanelScheduler::hasIdleTimer() const
{
    return idleTimer_ && idleTimer_->isValid();
}

// ---------------------------------------------------------------------------
// Menu controller

namespace {

// The PIN sheets run as sheets on the main window, never in a modal loop.
class PinSheetWindowController : public AppSettingsModalWindowController {
public:
    bool runAsSheet() const override { return true; }
};

// These names tie a menu item to its handler: the constructor registers them and
// updatePasswordMenus() gives them to the items, so both must use the same text.
const QString kEnable = QStringLiteral("enablePasswordProtection:");
const QString kEdit = QStringLiteral("editPassword:");
const QString kDisable = QStringLiteral("disablePasswordProtection:");
const QString kRequestAfter = QStringLiteral("requestPINAfter:");

} // namespace

std::unique_ptr<PinProtectionPresenter> makePinProtectionController()
{
    return std::make_unique<PinProtectionMenuController>();
}

const std::vector<std::pair<const char*, int>>& PinProtectionMenuController::timeoutItems()
{
    // Label key and seconds. The minutes (seconds / 60) become part of the action's name, so the
    // values must differ in whole minutes: 90 would give "tap1:", the same as 60.
    static const std::vector<std::pair<const char*, int>> items = {
        {"LBL_IMMEDIATELY", 0}, {"LBL_1_MIN", 60}, {"LBL_5_MIN", 300}, {"LBL_10_MIN", 600},
        {"LBL_15_MIN", 900},    {"LBL_30_MIN", 1800}, {"LBL_60_MIN", 3600},
    };
    return items;
}

PinProtectionMenuController::PinProtectionMenuController()
{
    registerAction(kEnable, [this](platform::ui::Responder*) { enablePasswordProtection(); });
    registerAction(kEdit, [this](platform::ui::Responder*) { editPassword(); });
    registerAction(kDisable, [this](platform::ui::Responder*) { disablePasswordProtection(); });
    // This item merely opens the submenu of timeouts, so its action has nothing to do but log.
    registerAction(kRequestAfter, [](platform::ui::Responder*) { logMessage("General", LogLevel::Info, "requestPINAfter menu item was called"); });
    for (const auto& [key, seconds] : timeoutItems()) {
        // A plain copy, because lambdas cannot capture a structured binding before C++20. The
        // names come out as "tap0:" for 0, "tap5:" for 300 and "tap60:" for 3600.
        const int s = seconds;
        registerAction(QStringLiteral("tap%1:").arg(s / 60), [this, s](platform::ui::Responder*) { setTimeout(s); });
    }
}

PinProtectionMenuController::~PinProtectionMenuController()
{
    // If the controller goes while the lock shows, the windows it hid must come back and its views
    // must leave the window.
    hidePasswordView();
}

platform::ui::Window* PinProtectionMenuController::mainWindow() const
{
    // A window set on the controller goes before the host's. The result is null when there is
    // neither, so callers that use it directly have to test it.
    if (window_)
        return window_;
    ApplicationHost* host = ApplicationHost::shared();
    return host ? host->mainWindow() : nullptr;
}

platform::ui::Menu* PinProtectionMenuController::pinMenuItemOwner() const
{
    if (menu_)
        return menu_;
    ApplicationHost* host = ApplicationHost::shared();
    return host ? host->mainMenu() : nullptr;
}

void PinProtectionMenuController::updatePasswordMenus()
{
    platform::ui::Menu* owner = pinMenuItemOwner();
    // Found by tag, since the title is localized and set anew below.
    platform::ui::MenuItem* item = owner ? owner->itemWithTag(kPinMenuTag) : nullptr;
    if (!item)
        return;
    const QString title = LSTR(QStringLiteral("MENU_TITLE_PIN_PROTECTION"));
    item->setTitle(title);
    // The submenu is built from scratch each time, because its items depend on whether a PIN
    // exists. It replaces the old one only when complete.
    auto menu = std::make_unique<platform::ui::Menu>(title);
    auto add = [this](platform::ui::Menu* m, const char* key, const QString& action) {
        platform::ui::MenuItem* i = m->addItemWithTitle(LSTR(QString::fromLatin1(key)), action);
        i->setTarget(this);
        return i;
    };
    // Biometric unlock has no system counterpart here: its item never shows.
    if (ShellFacade::shared()->userHasPin()) {
        add(menu.get(), "LBL_DISABLE_PIN_PROTECTION", kDisable);
        add(menu.get(), "LBL_EDIT_PIN_PASSWORD", kEdit);
        platform::ui::MenuItem* after = add(menu.get(), "LBL_REQUEST_PIN_PASSWORD_AFTER", kRequestAfter);
        auto sub = std::make_unique<platform::ui::Menu>(after->title());
        const int stored = TLDefaultsStorage::protectionTimeout();
        for (const auto& [key, seconds] : timeoutItems()) {
            // The name must be formed just as in the constructor. The tick needs an exact match: a
            // stored 120, which is not in the list, would leave every item unticked.
            platform::ui::MenuItem* t = add(sub.get(), key, QStringLiteral("tap%1:").arg(seconds / 60));
            t->setState(seconds == stored ? 1 : 0);
        }
        after->setSubmenu(std::move(sub));
    } else {
        add(menu.get(), "LBL_ENABLE_PIN_PROTECTION", kEnable);
    }
    item->setSubmenu(std::move(menu));
    // The window's menu bar shows the menus as they were when it was built:
    // it is built again, on the next turn, since this may run from one of its items.
    platform::ui::Window* w = mainWindow();
    // Only a window whose bar shows this very menu has to be rebuilt. The window may close before
    // the next turn, hence the guarded pointer.
    if (w && w->mainMenu() == owner) {
        QPointer<platform::ui::Window> window(w);
        QTimer::singleShot(0, w, [window] {
            if (window)
                window->updateMainMenu();
        });
    }
}

bool PinProtectionMenuController::validateMenuItem(platform::ui::MenuItem*)
{
    // The answer is the same for every item: while isShowing() holds, the PIN can be neither
    // changed nor removed from the menu.
    return !isShowing();
}

void PinProtectionMenuController::setTimeout(int seconds)
{
    // Stored before the rebuild, because the tick is set from the stored value: "tap5:" stores
    // 300, and the new submenu then ticks the five-minute item.
    TLDefaultsStorage::setProtectionTimeout(seconds);
    updatePasswordMenus();
}

// --- the lock screen ---------------------------------------------------------

void PinProtectionMenuController::showPasswordView(platform::ui::Window* window)
{
    // The controller's presence marks the lock as shown. A second call, such as from the idle
    // poll, must not stack another view or replace the first.
    if (passwordViewController_ || !window)
        return;
    passwordViewController_ = PasswordViewController::create();
    passwordViewController_->setDelegate(this);
    passwordViewController_->hideCancelButton();
    View* content = window->contentView();
    // The backdrop goes in before the PIN view so that it lies beneath it, and it grows with the
    // window to keep the content covered. hidePasswordView() removes and deletes it.
    auto* effects = new TLView(Rect(0, 0, content->width(), content->height()));
    effects->setBackgroundColor(backdropColor());
    effects->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    content->addSubview(effects);
    effectsView_ = effects;
    View* pinView = passwordViewController_->view();
    // With all four margins flexible and the size fixed, the view stays centred when the window is
    // resized.
    pinView->setAutoresizingMask(View::MinXMargin | View::MaxXMargin | View::MinYMargin | View::MaxYMargin);
    content->addSubview(pinView);
    // Cut to whole coordinates: 801 wide around a 400 wide view gives 200.5, placed at 200.
    pinView->setFrameOrigin({double(int((content->width() - pinView->width()) / 2)), double(int((content->height() - pinView->height()) / 2))});
    // Every other window of the program goes while the lock lasts. When one
    // of them had the keyboard, hiding it leaves no window active: the main
    // window takes over, or the PIN would get no keys.
    const bool programActive = QApplication::activeWindow() != nullptr;
    QWidget* main = window->widget();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Only windows visible now are remembered, so those already hidden stay hidden after the
        // unlock. The list holds guarded pointers, as a window may be destroyed during the lock.
        if (w != main && w->isVisible() && w->isWindow()) {
            hidden_.emplace_back(w);
            w->hide();
        }
    }
    if (programActive)
        window->makeKeyAndOrderFront();
    setFocusOnPasswordField();
    // A window manager may settle the focus only after the hidden windows
    // went. The controller may be gone by then (a lock taken down with the
    // program): the call finds it only while it lives.
    QPointer<platform::ui::Window> locked(window);
    platform::ui::WeakResponder self(this);
    // With pinView as context, neither this timer nor the connection below fires once the view is
    // deleted. The active window is tested again, so that one which gained the focus meanwhile
    // keeps it.
    QTimer::singleShot(100, pinView, [self, locked, programActive] {
        auto* controller = static_cast<PinProtectionMenuController*>(self.get());
        if (!controller)
            return;
        if (programActive && locked && !QApplication::activeWindow())
            locked->makeKeyAndOrderFront();
        controller->setFocusOnPasswordField();
    });
    // The window may become active only later (at launch the window manager
    // settles it after the first show; after a timed lock, when the user comes
    // back): each time it does while the lock shows, the PIN takes the keys.
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, pinView, [self, locked](QWindow* focused) {
        auto* controller = static_cast<PinProtectionMenuController*>(self.get());
        // Native windows are compared here. windowHandle() is null until the widget has one, and
        // focused is null when the program loses the focus; testing focused first keeps two nulls
        // from matching.
        if (controller && locked && focused && locked->widget() && focused == locked->widget()->windowHandle())
            controller->setFocusOnPasswordField();
    });
    updatePasswordMenus();
}

void PinProtectionMenuController::setFocusOnPasswordField()
{
    if (!passwordViewController_)
        return;
    View* v = passwordViewController_->view();
    // The toolkit's first responder and Qt's keyboard focus are set separately; the first needs
    // the view to be in a window.
    if (platform::ui::Window* w = v->window())
        w->makeFirstResponder(v);
    v->setFocus(Qt::OtherFocusReason);
}

void PinProtectionMenuController::hidePasswordView()
{
    if (passwordViewController_) {
        // The accepted PIN arrives from inside the view's own answer: the
        // controller goes once that has returned.
        View* v = passwordViewController_->view();
        // The view disappears at once although its deletion waits for the event loop. Releasing
        // the pointer also empties the member, so a new lock may be shown before the old
        // controller is deleted.
        v->setHidden(true);
        v->removeFromSuperview();
        passwordViewController_.release()->deleteLater();
    }
    if (effectsView_) {
        effectsView_->removeFromSuperview();
        effectsView_->deleteLater();
    }
    effectsView_ = nullptr;
    // Brings back the windows this lock hid, if they still exist. Clearing the list makes a
    // repeated call harmless to windows hidden since.
    for (const QPointer<QWidget>& w : hidden_)
        if (w)
            w->show();
    hidden_.clear();
}

std::vector<QWidget*> PinProtectionMenuController::hiddenWindows() const
{
    std::vector<QWidget*> out;
    for (const QPointer<QWidget>& w : hidden_)
        if (w)
            out.push_back(w.data());
    return out;
}

void PinProtectionMenuController::scheduleSetProtectionAppStateForActiveState()
{
    // The timers belong to the shared scheduler, not to this controller, so they do not end with
    // it.
    ShowPinProtectionPanelScheduler::sharedInstance().scheduleSetProtectionAppStateForActiveState();
}

void PinProtectionMenuController::scheduleSetProtectionAppStateAfterTimeout()
{
    ShowPinProtectionPanelScheduler::sharedInstance().scheduleSetProtectionAppStateAfterLocalySavedByUserTimeoutForThisMac();
}

void PinProtectionMenuController::cancelPreviousScheduledSetProtectionAppStateAction()
{
    ShowPinProtectionPanelScheduler::sharedInstance().cancelPreviousScheduledSetProtectionAppStateAction();
}

// --- the sheets ----------------------------------------------------------------

template <typename Controller>
void PinProtectionMenuController::runSheet(std::unique_ptr<Controller>& controller, std::unique_ptr<TLModalWindowController>& window)
{
    auto sheet = std::make_unique<PinSheetWindowController>();
    // The sheet gets a bare pointer; the controller stays owned by the caller's member and must
    // outlive the sheet.
    sheet->setChildController(controller.get());
    sheet->setContentView(controller->view());
    // Kept in the member before the sheet runs, so that endSheet() can find it from any answer.
    window = std::move(sheet);
    window->runModalOverWindow(mainWindow());
    // The view is asked for its window only after the sheet is up, so that the keys go to the
    // sheet.
    View* v = controller->view();
    if (platform::ui::Window* w = v->window())
        w->makeFirstResponder(v);
}

void PinProtectionMenuController::endSheet(std::unique_ptr<TLModalWindowController>& window)
{
    if (!window)
        return;
    // Answers arrive from inside the sheet's own view, so the window is stopped now and deleted
    // only after that call has returned.
    window->stopModal();
    window.release()->deleteLater();
}

void PinProtectionMenuController::enablePasswordProtection()
{
    // Returns once the sheet is up; the outcome comes through passwordDidCreated() or
    // passwordCreateViewDidCanceled().
    newController_ = NewPasswordViewController::create();
    newController_->setDelegate(this);
    runSheet(newController_, newWindow_);
}

void PinProtectionMenuController::editPassword()
{
    editController_ = EditPasswordViewController::create();
    editController_->setDelegate(this);
    runSheet(editController_, editWindow_);
}

void PinProtectionMenuController::disablePasswordProtection()
{
    disableController_ = PasswordViewController::createDisablePassword();
    disableController_->setDelegate(this);
    runSheet(disableController_, disableWindow_);
}

void PinProtectionMenuController::passwordDidCreated(const QString& pin)
{
    // The sheet ends before its controller is released. Deferred deletion also keeps the
    // controller alive for the rest of this call, in case pin refers to a string it holds.
    endSheet(newWindow_);
    if (newController_)
        newController_.release()->deleteLater();
    // The menu waits for the completion and is rebuilt whatever the result, since it follows
    // userHasPin() and not the flag.
    ShellFacade::shared()->setProtectionPassword(pin, QApplication::instance(), [this](bool) { updatePasswordMenus(); });
}

void PinProtectionMenuController::passwordCreateViewDidCanceled()
{
    endSheet(newWindow_);
    if (newController_)
        newController_.release()->deleteLater();
}

void PinProtectionMenuController::passwordDidUpdated(const QString& pin, const QString&)
{
    endSheet(editWindow_);
    if (editController_)
        editController_.release()->deleteLater();
    ShellFacade::shared()->setProtectionPassword(pin, QApplication::instance(), [this](bool) { updatePasswordMenus(); });
}

void PinProtectionMenuController::passwordEditViewDidCanceled()
{
    endSheet(editWindow_);
    if (editController_)
        editController_.release()->deleteLater();
}

void PinProtectionMenuController::passwordViewControllerDidAcceptPassword(PasswordViewController* controller, const QString&)
{
    // The lock screen and the removal sheet share this delegate and are told apart by pointer. The
    // menu comes last because its items depend on the PIN being gone.
    if (controller == disableController_.get()) {
        ShellFacade::shared()->removeProtectionPassword();
        endSheet(disableWindow_);
        disableController_.release()->deleteLater();
        updatePasswordMenus();
        return;
    }
    // Accepting the PIN does not take the lock down here: the delegate is told, and the view stays
    // until hidePasswordView() is called.
    if (controller == passwordViewController_.get() && delegate_)
        delegate_->pinProtectionLoginComplete();
}

void PinProtectionMenuController::passwordViewControllerDidCanceled(PasswordViewController* controller)
{
    // A cancel from any other controller, the lock screen's included, is ignored, so it cannot
    // lift the lock.
    if (controller == disableController_.get()) {
        endSheet(disableWindow_);
        disableController_.release()->deleteLater();
    }
}
