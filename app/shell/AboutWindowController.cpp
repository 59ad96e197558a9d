/*
 * Builds the About window on demand and remembers where the user left it. loadWindow creates the
 * empty controls, then windowDidLoad fills in texts, button handlers and the saved position and
 * makes this object the window's delegate. The delegate calls keep things current: becoming key
 * refreshes the version line, while closing and resizing store the position. The button handlers
 * pass configured addresses to the shell helper.
 */
#include "app/shell/AboutWindowController.h"

#include "app/shell/ShellServices.h"
#include "core/foundation/StringsLocalizer.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Resources.h"
#include "platform/foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QDate>

using platform::ui::Button;
using platform::ui::Rect;
using platform::ui::TextField;
using platform::ui::Window;

AboutWindowController::AboutWindowController() : WindowController(QStringLiteral("AboutWindowController")) {}

AboutWindowController::~AboutWindowController()
{
    // Undoes the setDelegate of windowDidLoad, so the window cannot call back into this object
    // once it is gone. The check keeps the destructor away from a window that was not loaded.
    if (isWindowLoaded())
        window()->setDelegate(nullptr);
}

// Creates and places the controls but leaves most texts to windowDidLoad. The window is 420 wide:
// the icon's x of 178 is (420 - 64) / 2, and the lower row of three 120-wide buttons with 10-point
// gaps leaves 20 at either side.
std::unique_ptr<Window> AboutWindowController::loadWindow()
{
    auto w = std::make_unique<Window>(Rect(0, 0, 420, 330), Window::Titled | Window::Closable);
    w->setTitle(LSTR(QStringLiteral("MENU_TITLE_ABOUT_TALLORA")));
    platform::ui::View* c = w->contentView();
    icon_ = new platform::ui::ImageView(Rect(178, 236, 64, 64));
    c->addSubview(icon_);
    // Adds a centred label to the content view and returns it for the member that keeps it; the
    // size is in pixels and loses any fraction.
    auto label = [c](const Rect& r, double size, bool bold) {
        TextField* t = TextField::label(QString(), r);
        t->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        QFont f = t->font();
        f.setPixelSize(int(size));
        f.setBold(bold);
        t->setFont(f);
        c->addSubview(t);
        return t;
    };
    lblAppName_ = label(Rect(20, 200, 380, 28), 20, true);
    lblAppName_->setStringValue(LSTR(QStringLiteral("APP_NAME")));
    lblVersion_ = label(Rect(20, 176, 380, 20), 12, false);
    lblCompanyName_ = label(Rect(20, 150, 380, 20), 12, false);
    lblAllRightsReserved_ = label(Rect(20, 130, 380, 20), 11, false);
    auto button = [c](const Rect& r) {
        auto* b = new Button(r);
        c->addSubview(b);
        return b;
    };
    btnOpenHelp_ = button(Rect(40, 80, 160, 30));
    btnOpenWebsite_ = button(Rect(220, 80, 160, 30));
    btnTwitter_ = button(Rect(20, 30, 120, 30));
    btnWindows_ = button(Rect(150, 30, 120, 30));
    btnAndroid_ = button(Rect(280, 30, 120, 30));
    return w;
}

// Uses the controls without null checks, so it depends on loadWindow having run.
void AboutWindowController::windowDidLoad()
{
    Window* w = window();
    lblAllRightsReserved_->setStringValue(LSTR(QStringLiteral("LBL_ALL_RIGHTS_RESERVED")));
    btnTwitter_->setTitle(LSTR(QStringLiteral("BTN_SOCIAL_PAGE")));
    btnTwitter_->setHandler([this](platform::ui::Control*) { tapTwitter(); });
    btnWindows_->setTitle(LSTR(QStringLiteral("BTN_WINDOWS_EDITION")));
    btnWindows_->setHandler([this](platform::ui::Control*) { tapWindows(); });
    btnAndroid_->setTitle(LSTR(QStringLiteral("BTN_ANDROID_EDITION")));
    btnAndroid_->setHandler([this](platform::ui::Control*) { tapAndroid(); });
    btnOpenHelp_->setTitle(LSTR(QStringLiteral("BTN_ONLINE_HELP")));
    btnOpenHelp_->setHandler([this](platform::ui::Control*) { tapOnlineHelp(); });
    btnOpenWebsite_->setTitle(LSTR(QStringLiteral("BTN_OPEN_WEBSITE")));
    btnOpenWebsite_->setHandler([this](platform::ui::Control*) { tapOpenWebsite(); });
    // The year of the first showing; it stays while the program runs.
    lblCompanyName_->setStringValue(fillPlaceholders(LSTR(QStringLiteral("LBL_COMPANY_LINE")), {QString::number(QDate::currentDate().year())}));
    w->setDelegate(this);
    w->setNextResponder(this);
    icon_->setImage(QImage(platform::resourcePath(QStringLiteral("images/icon_plain.png"))));
    // The position of the last run, when there is one.
    const QVariant saved = UserDefaults::standardUserDefaults()->objectForKey(kAboutWindowFrameAutosaveName);
    // saveFrame writes "x y", so "120 85" splits into two parts and gives the origin (120, 85).
    // With nothing saved the split yields a single empty part and the window is centred. A part
    // that is not a number reads as 0.
    const QStringList parts = saved.toString().split(QLatin1Char(' '));
    if (parts.size() == 2)
        w->setFrameOrigin({parts[0].toDouble(), parts[1].toDouble()});
    else
        w->center();
}

void AboutWindowController::showWindow()
{
    // The base call comes first: refreshVersion writes to lblVersion_, which is null until the
    // window has been loaded.
    WindowController::showWindow();
    refreshVersion();
}

void AboutWindowController::refreshVersion()
{
    QString version = QCoreApplication::applicationVersion();
    // Falls back to the version built in at compile time when the application object has none set.
    // The macro must be a string literal, since QStringLiteral takes nothing else.
    if (version.isEmpty())
        version = QStringLiteral(TALLORA_VERSION);
    // The build is whatever follows the last dot: "1.2.34" gives "34". A version without a dot is
    // used whole for both placeholders.
    const QString build = version.section(QLatin1Char('.'), -1);
    lblVersion_->setStringValue(fillPlaceholders(LSTR(QStringLiteral("LBL_VERSION_BUILD")), {version, build}));
}

void AboutWindowController::windowDidBecomeKey(Window*)
{
    refreshVersion();
}

void AboutWindowController::saveFrame()
{
    // There is no position to store before the window is loaded.
    if (!isWindowLoaded())
        return;
    const Rect f = window()->frame();
    auto d = UserDefaults::standardUserDefaults();
    // Only the origin is kept, not the size. The single space is what windowDidLoad splits on, and
    // both directions use the C locale's decimal point, so the text reads back under any system
    // language. Change the two together.
    d->setObject(QStringLiteral("%1 %2").arg(f.origin.x).arg(f.origin.y), kAboutWindowFrameAutosaveName);
    d->synchronize();
}

void AboutWindowController::windowWillClose(Window*)
{
    // This is where a position changed by a plain move gets stored, as moving has no handler of
    // its own here.
    saveFrame();
}

void AboutWindowController::windowDidResize(Window*)
{
    saveFrame();
}

// The address is looked up at the click rather than when the window is built; the four handlers
// below work the same way.
void AboutWindowController::tapOnlineHelp() { shell::openURL(QUrl(shell::configured(kSupportPageURLKey))); }
void AboutWindowController::tapOpenWebsite() { shell::openURL(QUrl(shell::configured(kWebsiteURLKey))); }
void AboutWindowController::tapTwitter() { shell::openURL(QUrl(shell::configured(kSocialPageURLKey))); }
void AboutWindowController::tapWindows() { shell::openURL(QUrl(shell::configured(kWindowsEditionURLKey))); }
void AboutWindowController::tapAndroid() { shell::openURL(QUrl(shell::configured(kAndroidEditionURLKey))); }
