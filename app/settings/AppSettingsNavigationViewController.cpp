/*
 * Runs a small page stack inside one settings pane, with its own title line and back button.
 * Loading the view builds the controls and then the navigation controller that draws into the area
 * below the title. Pages are pushed as raw pointers while pages_ owns them, and each push or pop
 * also refreshes the title and the back button. Both entry points therefore load the view before
 * they touch the stack.
 */
#include "app/settings/AppSettingsNavigationViewController.h"

#include "app/toolkit/TLNavigationController.h"
#include "core/foundation/StringsLocalizer.h"

namespace {
constexpr double kTitleLineHeight = 40;
}

AppSettingsNavigationViewController::AppSettingsNavigationViewController() = default;

// The stack holds bare pointers into pages_, so it has to go first. Default destruction would run
// in reverse order of declaration and free the pages while the stack still pointed at them.
AppSettingsNavigationViewController::~AppSettingsNavigationViewController()
{
    navController_.reset();
    pages_.clear();
}

std::unique_ptr<AppSettingsNavigationViewController> AppSettingsNavigationViewController::createAppSettingsNavigationControllerWithClass(
    const std::function<std::unique_ptr<BaseSettingsViewController>()>& makeRoot)
{
    auto host = std::make_unique<AppSettingsNavigationViewController>();
    // Loading the view creates navController_ and titleLabel_, which the lines below use without a
    // null check.
    host->view();
    std::unique_ptr<BaseSettingsViewController> root = makeRoot();
    BaseSettingsViewController* r = root.get();
    host->navController_->pushViewController(r, false);
    host->pages_.push_back(std::move(root));
    host->titleLabel_->setStringValue(r->titleString());
    host->disableBackButton();
    r->setAppSettingsNavigationController(host.get());
    return host;
}

View* AppSettingsNavigationViewController::buildView()
{
    auto* v = new TLView({0, 0, 640, 420});
    v->setFlipped(true);
    v->setBackgroundColor(Qt::white);
    backButton_ = new Button({10, 6, 90, 28});
    backButton_->setHandler([this](Control*) { tapBack(); });
    v->addSubview(backButton_);
    titleLabel_ = TextField::label(QString(), {110, 10, 420, 22});
    titleLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    titleLabel_->setFont(platform::ui::systemFont(13, true));
    titleLabel_->setAutoresizingMask(View::WidthSizable);
    v->addSubview(titleLabel_);
    // The page area takes what the title line leaves, 420 - 40 = 380 high, and grows with the
    // window.
    navControllerFrameView_ = new TLView({0, kTitleLineHeight, 640, 420 - kTitleLineHeight});
    navControllerFrameView_->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    v->addSubview(navControllerFrameView_);
    return v;
}

void AppSettingsNavigationViewController::viewDidLoad()
{
    setTranslatedText();
    navController_ = std::make_unique<TLNavigationController>();
    navController_->setView(navControllerFrameView_);
}

BaseSettingsViewController* AppSettingsNavigationViewController::basicSettingsViewController() const
{
    return navController_ ? qobject_cast<BaseSettingsViewController*>(navController_->topViewController()) : nullptr;
}

void AppSettingsNavigationViewController::pushSettingsPage(std::unique_ptr<BaseSettingsViewController> page, bool animated)
{
    view();
    BaseSettingsViewController* p = page.get();
    p->setAppSettingsNavigationController(this);
    // Ownership moves to pages_ here, so only p may be used from now on. Popping does not remove
    // the entry, and a popped page lives as long as the host.
    pages_.push_back(std::move(page));
    navController_->pushViewController(p, animated);
    titleLabel_->setStringValue(p->titleString());
    enableBackButton();
}

void AppSettingsNavigationViewController::enableBackButton()
{
    backButton_->setEnabled(true);
    backButton_->setAlpha(1);
}

void AppSettingsNavigationViewController::disableBackButton()
{
    backButton_->setEnabled(false);
    backButton_->setAlpha(0);
}

void AppSettingsNavigationViewController::tapBack()
{
    // A page can refuse to be left through canBePoped, and then nothing changes.
    auto* top = basicSettingsViewController();
    if (!top || !top->canBePoped())
        return;
    navController_->popViewControllerAnimated(true);
    if (auto* now = basicSettingsViewController())
        titleLabel_->setStringValue(now->titleString());
    // The count is read after the pop: with the root and one page, it drops from 2 to 1 and the
    // button goes away.
    if (navController_->viewControllers().size() <= 1)
        disableBackButton();
}

void AppSettingsNavigationViewController::setTranslatedText()
{
    backButton_->setTitle(LSTR(QStringLiteral("BTN_BACK")));
}
