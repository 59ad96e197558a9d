// The main window on a real X display (run under Xvfb): it is mapped,
// painted, switches sections and remembers the mode across starts, and a
// menu's Ctrl+letter reaches the menu past a focused text field. With
// TALLORA_SCREENSHOT_DIR set, pictures of the window are written there.
#include "../shell/FakeShellFacade.h"
#include "app/settings/PinProtectionMenuController.h"
#include "app/shell/AboutWindowController.h"
#include "app/shell/QuenvaleMainWindow.h"
#include "app/shell/MainContentViewController.h"
#include "app/shell/macTalloraAppDelegate.h"
#include "app/shell/macTalloraViewController.h"
#include "platform/ui/Menu.h"
#include "app/toolkit/TLAlertView.h"
#include "app/toolkit/WindowFade.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using platform::ui::Application;

namespace {

void saveShot(const QImage& img, const QString& name)
{
    const QString dir = qEnvironmentVariable("TALLORA_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        img.save(dir + QLatin1Char('/') + name);
}

} // namespace

TEST(MainWindowOnX, OpensPaintsSwitchesAndRemembers)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    UserDefaults::standardUserDefaults()->removeAllObjects();
    FakeShellFacade facade;
    facade.accounts = {std::make_shared<FakeEntity>(QStringLiteral("a1"))};
    facade.budgets = {std::make_shared<FakeEntity>(QStringLiteral("b1"))};
    {
        macTalloraAppDelegate delegate;
        Application::shared()->setDelegate(&delegate);
        Application::shared()->setExitHandler([](int) {});
        delegate.applicationDidFinishLaunching();
        auto* c = delegate.mainWindowController();
        ASSERT_NE(c, nullptr);
        QWidget* w = c->window()->widget();
        ASSERT_TRUE(testsupport::spinUntil([&] { return w->windowHandle() && w->windowHandle()->isExposed(); }, 5s));
        testsupport::spinFor(200ms);
        const QImage shot = w->grab().toImage();
        saveShot(shot, QStringLiteral("main-window.png"));
        // The side bar is painted in its dark colour, the content area light.
        EXPECT_EQ(shot.pixelColor(20, shot.height() - 20).rgb(), QColor(45, 50, 60).rgb());
        EXPECT_GT(shot.pixelColor(shot.width() - 40, shot.height() / 2).lightness(), 200);

        c->mainSideBarController()->sectionButton(AppModeBudgets)->performClick();
        EXPECT_EQ(c->appMode(), AppModeBudgets);
        c->setAppMode(AppModeScheduled);
        testsupport::spinFor(100ms);
        saveShot(w->grab().toImage(), QStringLiteral("scheduled.png"));

        // An alert over the main window, dimming nothing but centred on it.
        QTimer::singleShot(300, qApp, [&] {
            platform::ui::Window* aw = Application::shared()->modalWindow();
            if (!aw)
                return;
            QImage whole = c->window()->snapshot();
            saveShot(aw->widget()->grab().toImage(), QStringLiteral("alert.png"));
            (void)whole;
            QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(aw->widget(), &ret);
        });
        TLAlertView alert(QStringLiteral("Delete the account?"), QStringLiteral("Its transactions are deleted with it. This cannot be undone."),
                          nullptr, QStringLiteral("Cancel"), {QStringLiteral("Delete")});
        EXPECT_EQ(alert.show(), 1);
        Application::shared()->setDelegate(nullptr);
        Application::shared()->setExitHandler(nullptr);
    }
    // The next start opens the section of the last run.
    macTalloraAppDelegate next;
    next.applicationDidFinishLaunching();
    EXPECT_EQ(next.mainWindowController()->appMode(), AppModeScheduled);
    EXPECT_EQ(next.mainWindowController()->mainContentViewController()->visibleScreen()->nibName(), QStringLiteral("TLBillsViewController"));
}

namespace {
class SampleForm : public TLViewController {
protected:
    View* buildView() override
    {
        auto* v = new TLView(Rect(0, 0, 380, 180));
        auto* title = TextField::label(QStringLiteral("New account"), Rect(20, 136, 340, 24));
        title->setFont(platform::ui::systemFont(13, true));
        v->addSubview(title);
        auto* name = new TextField(Rect(20, 96, 340, 26));
        name->setPlaceholder(QStringLiteral("Name"));
        v->addSubview(name);
        auto* save = new Button(Rect(270, 16, 90, 28));
        save->setTitle(QStringLiteral("Save"));
        save->setKeyEquivalent(QStringLiteral("\r"));
        v->addSubview(save);
        return v;
    }
};
} // namespace

TEST(MainWindowOnX, AFirstRunShowsTheHelpAndAFormDimsTheWindow)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    UserDefaults::standardUserDefaults()->removeAllObjects();
    FakeShellFacade facade;
    macTalloraAppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    auto* c = delegate.mainWindowController();
    QWidget* w = c->window()->widget();
    ASSERT_TRUE(testsupport::spinUntil([&] { return w->windowHandle() && w->windowHandle()->isExposed(); }, 5s));
    EXPECT_TRUE(testsupport::spinUntil([&] { return !c->helpPortraitView()->hidden(); }));
    testsupport::spinFor(200ms);  // painted, for the picture
    saveShot(w->grab().toImage(), QStringLiteral("first-run.png"));

    SampleForm form;
    form.showAboveWindow(c->window());
    bool dimmed = false, looked = false;
    QTimer::singleShot(600, qApp, [&] {
        // On screen, the dark layer lies over the light help area.
        if (QScreen* s = QGuiApplication::primaryScreen()) {
            const QImage screen = s->grabWindow(0).toImage();
            const QPoint p = w->mapToGlobal(QPoint(w->width() - 30, 30));
            dimmed = screen.pixelColor(p).lightness() < 200 && fadeLevel(c->window()) > 0.25;
            if (!dimmed)
                ADD_FAILURE() << screen.pixelColor(p).lightness() << " " << fadeLevel(c->window()) << " " << p.x() << "," << p.y();
            saveShot(screen, QStringLiteral("modal-form.png"));
        }
        looked = true;
        form.dismiss();
    });
    ASSERT_TRUE(testsupport::spinUntil([&] { return looked && form.windowController() && form.windowController()->modalMode() == 0 && !TLModalWindowController::isModalStillOpened(); }, 5s));
    EXPECT_TRUE(dimmed);
    testsupport::spinFor(700ms);
}

// A link handed over by a second start (a bank connect coming back from the
// browser) brings the program forward: with no window manager, the modal
// window that waits (the account wizard) must stay above the main window
// and keep the keys.
TEST(MainWindowOnX, AHandOverKeepsAWaitingModalWindowInFront)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    UserDefaults::standardUserDefaults()->removeAllObjects();
    FakeShellFacade facade;
    macTalloraAppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    auto* c = delegate.mainWindowController();
    QWidget* w = c->window()->widget();
    ASSERT_TRUE(testsupport::spinUntil([&] { return w->windowHandle() && w->windowHandle()->isExposed(); }, 5s));

    SampleForm form;
    // The form's session runs its own loop: the checks run inside it.
    QWidget* modal = nullptr;
    double before = 0, after = 0;
    bool activeAfter = false, looked = false;
    // The share of the form's pixels that the screen shows where the form
    // lies (the window's own background paints a shade apart from a grab).
    auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) < 12 && std::abs(qGreen(a) - qGreen(b)) < 12 && std::abs(qBlue(a) - qBlue(b)) < 12;
    };
    auto shownShare = [&] {
        const QImage own = modal->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect r(modal->mapToGlobal(QPoint(0, 0)), modal->size());
        const QImage screen =
            QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage().convertToFormat(QImage::Format_RGB32);
        int same = 0, all = 0;
        for (int y = 4; y < own.height() - 4 && y < screen.height(); y += 4)
            for (int x = 4; x < own.width() - 4 && x < screen.width(); x += 4, ++all)
                same += near(own.pixel(x, y), screen.pixel(x, y));
        return all ? double(same) / all : 0.0;
    };
    QTimer::singleShot(800, qApp, [&] {
        modal = QApplication::activeWindow();
        if (!modal || modal == w) {
            looked = true;
            form.dismiss();
            return;
        }
        before = shownShare();
        delegate.applicationDidReceiveHandOver({});
        QTimer::singleShot(500, qApp, [&] {
            after = shownShare();
            activeAfter = QApplication::activeWindow() == modal;
            saveShot(QGuiApplication::primaryScreen()->grabWindow(0).toImage(), QStringLiteral("hand-over-over-a-modal.png"));
            looked = true;
            form.dismiss();
        });
    });
    form.showAboveWindow(c->window());
    ASSERT_TRUE(testsupport::spinUntil(
        [&] { return looked && form.windowController() && form.windowController()->modalMode() == 0 && !TLModalWindowController::isModalStillOpened(); },
        8s));
    ASSERT_TRUE(modal && modal != w) << "the form never became the active window";
    EXPECT_GT(before, 0.9);
    EXPECT_GT(after, 0.9);
    EXPECT_TRUE(activeAfter);
    testsupport::spinFor(700ms);
}

TEST(MainWindowOnX, ThePinScreenCoversTheBook)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    UserDefaults::standardUserDefaults()->removeAllObjects();
    FakeShellFacade facade;
    facade.pin = QStringLiteral("4321");
    facade.accounts = {std::make_shared<FakeEntity>(QStringLiteral("a1"))};
    macTalloraAppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    QWidget* w = delegate.mainWindowController()->window()->widget();
    ASSERT_TRUE(testsupport::spinUntil([&] { return w->windowHandle() && w->windowHandle()->isExposed(); }, 5s));
    testsupport::spinFor(200ms);
    const QImage shot = w->grab().toImage();
    saveShot(shot, QStringLiteral("pin-screen.png"));
    // The side bar's place shows the lock's backdrop, not the book.
    EXPECT_EQ(shot.pixelColor(20, shot.height() - 20).rgb(), PinProtectionMenuController::backdropColor().rgb());
    auto* pin = static_cast<PinProtectionMenuController*>(delegate.pinProtectionController());
    ASSERT_TRUE(pin->passwordViewController());
    // Typed into the focused lock screen, as a user does.
    QWidget* focused = QApplication::focusWidget();
    ASSERT_EQ(focused, pin->passwordViewController()->view());
    for (QChar c : QStringLiteral("4321")) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_0 + c.digitValue(), Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(focused, &key);
    }
    EXPECT_TRUE(testsupport::spinUntil([&] { return delegate.appState() == AppStateMainInterface; }, 10s));
}

TEST(MainWindowOnX, CtrlWClosesTheKeyWindowAndQuitsFromTheMainOne)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    UserDefaults::standardUserDefaults()->removeAllObjects();
    FakeShellFacade facade;
    std::vector<int> exits;
    {
        macTalloraAppDelegate delegate;
        QuenvaleApplication closeKeys;
        Application::shared()->setDelegate(&delegate);
        Application::shared()->setExitHandler([&](int status) { exits.push_back(status); });
        delegate.applicationDidFinishLaunching();
        QWidget* main = delegate.mainWindowController()->window()->widget();
        ASSERT_TRUE(testsupport::spinUntil([&] { return main->windowHandle() && main->windowHandle()->isExposed(); }, 5s));

        // The About window is key: Ctrl-W closes it, and the program goes on.
        delegate.openAboutBox();
        QWidget* about = delegate.aboutWindowController()->window()->widget();
        ASSERT_TRUE(testsupport::spinUntil([&] { return about->isVisible() && QApplication::activeWindow() == about; }, 5s));
        const QString version = delegate.aboutWindowController()->lblVersion()->stringValue();
        EXPECT_TRUE(version.contains(QStringLiteral(TALLORA_VERSION))) << version.toStdString();
        saveShot(about->grab().toImage(), QStringLiteral("about-window.png"));
        QKeyEvent ctrlW(QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier);
        QCoreApplication::sendEvent(about, &ctrlW);
        ASSERT_TRUE(testsupport::spinUntil([&] { return !about->isVisible(); }, 10s));
        EXPECT_TRUE(exits.empty());

        // From the main window it quits (through the quit check).
        main->activateWindow();
        ASSERT_TRUE(testsupport::spinUntil([&] { return QApplication::activeWindow() == main; }, 5s));
        QKeyEvent again(QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier);
        QCoreApplication::sendEvent(main, &again);
        ASSERT_TRUE(testsupport::spinUntil([&] { return !exits.empty(); }, 10s));
        EXPECT_EQ(exits, std::vector<int>{0});
        Application::shared()->setExitHandler(nullptr);
        Application::shared()->setDelegate(nullptr);
    }
}

namespace {

// Presses keys on the X server, as a keyboard does, into the window that has
// the input focus; the loop runs meanwhile.
bool pressKeys(QWidget* window, const QString& keys)
{
    QProcess focus;
    focus.start(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QString::number(window->winId())});
    if (!testsupport::spinUntil([&] { return focus.state() == QProcess::NotRunning; }, 10s))
        return false;
    QProcess press;
    press.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
    if (!testsupport::spinUntil([&] { return press.state() == QProcess::NotRunning; }, 10s))
        return false;
    testsupport::spinFor(150ms);
    return press.exitCode() == 0;
}

} // namespace

// A focused text field takes Ctrl+letters for its own line editing on X11
// (Ctrl+E moves to the end): a menu's key goes to the menu first, and the
// field keeps only its editing keys (select all, copy, paste, cut, redo, undo).
TEST(MainWindowOnX, MenuKeysComeBeforeAFocusedTextFieldWhichKeepsItsEditingKeys)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "needs xdotool";
    UserDefaults::standardUserDefaults()->removeAllObjects();
    FakeShellFacade facade;
    facade.accounts = {std::make_shared<FakeEntity>(QStringLiteral("a1"))};
    auto controller = std::make_unique<macTalloraViewController>();
    controller->showWindow();
    controller->mainContentViewController()->selectAccount(facade.accounts.front());
    QWidget* main = controller->window()->widget();
    ASSERT_TRUE(testsupport::spinUntil([&] { return main->windowHandle() && main->windowHandle()->isExposed(); }, 5s));

    // The New Expense item (Ctrl+E) counts its choices and opens nothing.
    platform::ui::Menu* file = controller->mainMenu()->itemAtIndex(1)->submenu();
    platform::ui::MenuItem* expense = file->itemWithTag(999008)->submenu()->itemWithTag(999014);
    ASSERT_TRUE(expense);
    ASSERT_EQ(expense->keyEquivalent(), QStringLiteral("e"));
    int chosen = 0;
    expense->setAction(QString());
    expense->setHandler([&chosen](platform::ui::MenuItem*) { ++chosen; });

    QLineEdit* field = nullptr;
    for (QLineEdit* e : main->findChildren<QLineEdit*>())
        if (e->isVisible() && e->isEnabled() && !e->isReadOnly()) {
            field = e;
            break;
        }
    ASSERT_TRUE(field) << "no text field in the window";
    field->setText(QStringLiteral("groceries"));
    field->setFocus(Qt::OtherFocusReason);
    field->setCursorPosition(3);
    ASSERT_TRUE(testsupport::spinUntil([&] { return QApplication::focusWidget() == field; }, 5s));

    struct Case {
        const char* keys;
        int chosen;        // menu choices so far
        int cursor;        // the field's caret after the key
        QString selected;  // the field's selection after the key
    };
    const Case cases[] = {
        {"ctrl+e", 1, 3, QString()},                          // the menu's, not the field's end of line
        {"ctrl+a", 1, 9, QStringLiteral("groceries")},        // the field's select all
        {"ctrl+shift+z", 1, 9, QStringLiteral("groceries")},  // the field's redo (nothing to redo)
        {"ctrl+e", 2, 9, QStringLiteral("groceries")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        ASSERT_TRUE(pressKeys(main, QString::fromLatin1(c.keys)));
        EXPECT_EQ(chosen, c.chosen);
        EXPECT_EQ(field->text(), QStringLiteral("groceries"));
        EXPECT_EQ(field->cursorPosition(), c.cursor);
        EXPECT_EQ(field->selectedText(), c.selected);
    }
}
