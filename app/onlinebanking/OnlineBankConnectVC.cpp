/*
 * Keeps a process-wide table from service id to a provider's factories, and supplies the state and
 * layout that the screens made through it share. A lookup picks the factory for the wanted use and
 * answers null when the id, the factory or the bank user or account is missing. Button presses and
 * keys meet in the same guards before they reach the derived class's tapBack() and tapNext(). The
 * outlets stay null until buildConnectPage() has run, so the methods that touch them test them
 * first, while plain flags remember what was asked for before that.
 */
#include "app/onlinebanking/OnlineBankConnectVC.h"

#include "app/onlinebanking/SelectOnlineAccountToCreateVC.h"

#include "app/toolkit/TLAlertView.h"
#include "app/toolkit/TLModalWindowController.h"
#include "core/foundation/CrossPlatformHelper.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/Account.h"
#include "core/model/LinkedEntities.h"
#include "core/online/OnlineBankService.h"

#include <QKeyEvent>

using platform::ui::Button;
using platform::ui::ProgressIndicator;
using platform::ui::TextField;

namespace {

// The table is built on the first call, so a registration works however early it runs.
std::map<QString, OnlineBankConnectVC::Page>& pages()
{
    static std::map<QString, OnlineBankConnectVC::Page> registry;
    return registry;
}

// Looks up with find(), since operator[] would insert an empty page for an unknown id and
// hasPageForService() would then answer true. The pointer leads into the map and holds until that
// id is unregistered; adding other ids does not move it.
const OnlineBankConnectVC::Page* pageFor(const QString& serviceId)
{
    auto it = pages().find(serviceId);
    return it == pages().end() ? nullptr : &it->second;
}

// Heights of the bottom bar and the title strip.
constexpr double kBarHeight = 58;
constexpr double kTitleHeight = 48;

} // namespace

OnlineBankConnectVC::OnlineBankConnectVC(const QString& nibName) : WizardPageViewController(nibName) {}

OnlineBankConnectVC::~OnlineBankConnectVC()
{
    // Gives back a hold that the screen still has when it ends; does nothing if it was released
    // before.
    releaseKeepAwake();
}

void OnlineBankConnectVC::registerPageForService(const QString& serviceId, Page page)
{
    // A second registration under the same id replaces the first.
    pages()[serviceId] = std::move(page);
}

void OnlineBankConnectVC::unregisterPageForService(const QString& serviceId)
{
    pages().erase(serviceId);
}

bool OnlineBankConnectVC::hasPageForService(const QString& serviceId)
{
    return pageFor(serviceId) != nullptr;
}

OnlineBankConnectVC::ScreenPtr OnlineBankConnectVC::createForOnlineService(const QString& serviceId, TLNavigationController* navController)
{
    const Page* page = pageFor(serviceId);
    // A page may be registered with some factories left empty. Calling an empty std::function
    // throws, so a missing one is answered with null instead.
    if (!page || !page->createWithNavController)
        return nullptr;
    ScreenPtr screen = page->createWithNavController(navController);
    // Of the three overloads this one alone sets the service; the other two hand back the
    // factory's screen as it came.
    if (screen)
        screen->setOnlineBankService(OnlineBankServicesFactory::serviceById(serviceId));
    return screen;
}

OnlineBankConnectVC::ScreenPtr OnlineBankConnectVC::createForOnlineService(const QString& serviceId,
                                                                           const std::shared_ptr<OnlineBankUser>& bankUser)
{
    const Page* page = pageFor(serviceId);
    // The user is tested here so that a factory is not called with null; the refresh overload does
    // the same for its account.
    if (!page || !page->createToReconnectBankUser || !bankUser)
        return nullptr;
    return page->createToReconnectBankUser(bankUser);
}

OnlineBankConnectVC::ScreenPtr OnlineBankConnectVC::createForOnlineService(const QString& serviceId, const std::shared_ptr<TLAccount>& account)
{
    const Page* page = pageFor(serviceId);
    if (!page || !page->createToRefreshAccount || !account)
        return nullptr;
    return page->createToRefreshAccount(account);
}

OnlineBankConnectVC::Use OnlineBankConnectVC::use() const
{
    // The reconnect user wins if both fields are set. bankUserOfScreen() tests in the same order,
    // so the two agree on what the screen is for.
    if (bankUserToReconnect_)
        return Use::Reconnect;
    if (accountToRefresh_)
        return Use::Refresh;
    return Use::NewConnection;
}

std::shared_ptr<OnlineBankUser> OnlineBankConnectVC::bankUserOfScreen() const
{
    if (bankUserToReconnect_)
        return bankUserToReconnect_;
    // A refresh screen finds its user through the account's online side. An account without one
    // falls through to null, so a null answer alone does not prove a new connection; ask use() for
    // that.
    if (accountToRefresh_)
        if (auto online = accountToRefresh_->onlineBankAccount())
            return online->onlineUser();
    return nullptr;
}

void OnlineBankConnectVC::tapContinueRefreshOnBackground()
{
    if (connectDelegate_)
        connectDelegate_->onlineBankConnectVCWantContinueInGB(this);
}

void OnlineBankConnectVC::showActivityIndicator()
{
    // Set outside the spinner test because nextFromUser() goes by this flag, whether or not the
    // view exists. It is a flag and not a count: one hideActivityIndicator() ends it after any
    // number of shows.
    requestRunning_ = true;
    if (spinner_) {
        spinner_->setHidden(false);
        spinner_->startAnimation();
    }
}

void OnlineBankConnectVC::hideActivityIndicator()
{
    requestRunning_ = false;
    if (spinner_) {
        spinner_->stopAnimation();
        spinner_->setHidden(true);
    }
}

void OnlineBankConnectVC::showAlertWithTitle(const QString& title, const QString& message)
{
    AlertViewHelper::showAlertViewWithTitle(title, view()->window(), message, nullptr, LSTR(QStringLiteral("BTN_OK")), QString());
}

void OnlineBankConnectVC::dismissViewControllerAnimated(bool)
{
    if (isShownModally())
        dismissModalViewControllerAnimated(true);
}

bool OnlineBankConnectVC::isShownModally() const
{
    // A window that exists but is hidden does not count. The manager relies on this to tell a
    // screen on view from one that has to be presented again.
    return windowController() && windowController()->window() && windowController()->window()->isVisible();
}

void OnlineBankConnectVC::showFailure(const QString& message)
{
    // Has the view built first; otherwise the outlets below could still be null and the message
    // would be lost.
    view();
    hideActivityIndicator();
    if (failureLabel_) {
        failureLabel_->setStringValue(message);
        failureLabel_->setHidden(false);
    }
    if (nextButton_)
        nextButton_->setEnabled(false);
    // Escape works only through an enabled Back button, so a screen that had disabled it during a
    // request must get it back here, or the user could not leave by either way.
    if (backButton_)
        backButton_->setEnabled(true);
}

bool OnlineBankConnectVC::isShowingFailure() const
{
    // The label itself is the failure state; there is no separate flag. It is false before the
    // view is built and also while a parent of the label is hidden.
    return failureLabel_ && !failureLabel_->isHiddenOrHasHiddenAncestor();
}

QString OnlineBankConnectVC::failureMessage() const
{
    return failureLabel_ ? failureLabel_->stringValue() : QString();
}

void OnlineBankConnectVC::holdKeepAwake()
{
    // Repeated calls count as one, so each disableDeviceSleep() of this screen is matched by a
    // single enableDeviceSleep().
    if (keepAwake_)
        return;
    keepAwake_ = true;
    CrossPlatformHelper::disableDeviceSleep();
}

void OnlineBankConnectVC::releaseKeepAwake()
{
    if (!keepAwake_)
        return;
    // Cleared so that the destructor, which also releases, does not enable sleep a second time
    // after an explicit release.
    keepAwake_ = false;
    CrossPlatformHelper::enableDeviceSleep();
}

bool OnlineBankConnectVC::processKeyPressing(QKeyEvent* event)
{
    if (!event)
        return false;
    if (event->key() == Qt::Key_Escape) {
        // Escape is answered with true even when Back is disabled or missing and nothing happens.
        if (backButton_ && backButton_->isEnabled())
            tapBack();
        return true;
    }
    // Return with a modifier such as Shift is left to others. A plain Return is answered with true
    // even if nextFromUser() then ignores it.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        nextFromUser();
        return true;
    }
    return false;
}

void OnlineBankConnectVC::nextFromUser()
{
    // The one gate for both the Next button and Return. A missing button does not block, so a
    // screen built without the common bar can still go on by keyboard.
    if (requestRunning_ || isShowingFailure() || (nextButton_ && !nextButton_->isEnabled()))
        return;
    tapNext(true);
}

TLView* OnlineBankConnectVC::makePageRoot(WizardPageViewController* page, const QString& title)
{
    const Size s = pageSize();
    auto* root = new TLView(Rect(0, 0, s.width, s.height));
    root->setBackgroundColor(QColor(236, 238, 241));
    auto* label = makeTitleLabel(title);
    root->addSubview(label);
    page->setTitleLabel(label);
    return root;
}

View* OnlineBankConnectVC::buildConnectPage(const QString& titleKey)
{
    auto* root = makePageRoot(this, LSTR(titleKey));
    root_ = root;

    // The handlers hold a bare pointer to this screen, so its buttons must not be pressed after it
    // is gone. Next goes through nextFromUser() and not straight to tapNext(), to get the same
    // guards as the keyboard.
    const PageBar bar = addPageBar(
        root, [this] { tapBack(); }, [this] { tapContinueRefreshOnBackground(); }, [this] { nextFromUser(); });
    bar.back->setTitle(LSTR(QStringLiteral("BTN_BACK")));
    bar.next->setTitle(LSTR(QStringLiteral("BTN_NEXT")));
    bar.middle->setTitle(LSTR(QStringLiteral("BTN_CONTINUE_ON_BACKGROUND")));
    // Applies a choice made before the view existed, when setContinueInBackgroundShown() could
    // only store it.
    bar.middle->setHidden(!continueShown_);
    backButton_ = bar.back;
    nextButton_ = bar.next;
    continueButton_ = bar.middle;
    spinner_ = bar.spinner;

    const Rect content = contentFrame();
    // Centred in the content area: with the content at (20, 58) and 720 x 454 in size, the label
    // is at (60, 245) and 640 x 80.
    auto* failure = TextField::label(QString(), Rect(content.origin.x + 40, content.origin.y + content.size.height / 2 - 40,
                                                     content.size.width - 80, 80));
    failure->setAlignment(Qt::AlignHCenter);
    failure->setLineBreakMode(1);
    failure->setTextColor(QColor(170, 40, 30));
    failure->setAutoresizingMask(View::WidthSizable | View::MinYMargin | View::MaxYMargin);
    failure->setHidden(true);
    root->addSubview(failure);
    failureLabel_ = failure;
    return root;
}

OnlineBankConnectVC::PageBar OnlineBankConnectVC::addPageBar(View* root, std::function<void()> back, std::function<void()> middle,
                                                             std::function<void()> next)
{
    const Size s = pageSize();
    PageBar bar;
    bar.spinner = new ProgressIndicator(Rect(s.width / 2 - 16, s.height / 2 - 16, 32, 32));
    bar.spinner->setAutoresizingMask(View::MinXMargin | View::MaxXMargin | View::MinYMargin | View::MaxYMargin);
    bar.spinner->setHidden(true);
    root->addSubview(bar.spinner);
    // Wraps an action without arguments into the handler form that passes the control. All three
    // actions must be callable, since an empty one would throw when its button is pressed.
    auto button = [root](const Rect& frame, unsigned mask, std::function<void()> action) {
        auto* b = new Button(frame);
        b->setAutoresizingMask(mask);
        b->setHandler([action = std::move(action)](platform::ui::Control*) { action(); });
        root->addSubview(b);
        return b;
    };
    // The flexible margins keep Back at the left edge, the middle button centred and Next at the
    // right edge when the page is resized. At a width of 760 they span 20 to 120, 270 to 490 and
    // 640 to 740.
    bar.back = button(Rect(20, 14, 100, 30), View::MaxXMargin, std::move(back));
    bar.middle = button(Rect(s.width / 2 - 110, 14, 220, 30), View::MinXMargin | View::MaxXMargin, std::move(middle));
    bar.next = button(Rect(s.width - 120, 14, 100, 30), View::MinXMargin, std::move(next));
    return bar;
}

TLTextField* OnlineBankConnectVC::makeTitleLabel(const QString& text)
{
    const Size s = pageSize();
    // The y axis runs upwards: on a page 560 high the label spans 522 to 548, inside the top
    // strip, and the flexible lower margin keeps it there.
    auto* title = new TLTextField(Rect(20, s.height - kTitleHeight + 10, s.width - 40, 26));
    title->setBordered(false);
    title->setDrawsBackground(false);
    title->setFont(platform::ui::systemFont(15, true));
    title->setAlignment(Qt::AlignHCenter);
    title->setAutoresizingMask(View::WidthSizable | View::MinYMargin);
    title->setStringValue(text);
    return title;
}

Rect OnlineBankConnectVC::contentFrame() const
{
    const Size s = pageSize();
    // For a page of 760 x 560 this is (20, 58) with size 720 x 454. It comes from the fixed page
    // size and not from the live view, so content placed by it needs its own autoresizing mask to
    // follow a resize.
    return Rect(20, kBarHeight, s.width - 40, s.height - kBarHeight - kTitleHeight);
}

void OnlineBankConnectVC::setContinueInBackgroundShown(bool shown)
{
    continueShown_ = shown;
    if (continueButton_)
        continueButton_->setHidden(!shown);
}

std::shared_ptr<TLViewController> OnlineBankConnectVC::pushAccountChoice(const std::shared_ptr<OnlineBankService>& service,
                                                                         const std::shared_ptr<OnlineBankConnectionInfo>& connection)
{
    // The navigation is held by a QPointer, so this is also null once the controller has been
    // destroyed.
    TLNavigationController* nav = navController();
    if (!nav)
        return nullptr;
    auto page = SelectOnlineAccountToCreateVC::createWithOnlineBankService(service, false, connection, nav, accountToConnect());
    // The next page reports to the same wizard delegate as this one; it is set before the push so
    // that the page has it when it appears.
    page->setDelegate(delegate());
    page->view()->setFrame(nav->view()->bounds());
    nav->pushViewController(page.get(), true);
    return page;
}
