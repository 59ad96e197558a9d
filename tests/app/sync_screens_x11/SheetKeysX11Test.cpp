// The sync-account sheets' keys on a real X display (run under xvfb-run),
// pressed on the X server as a keyboard does, against the sync test service
// on 127.0.0.1: in the sign-up, log-in and password sheets Tab walks every
// control from the top, then Cancel and the default button, and comes round;
// Shift+Tab walks back; the focused button shows it has the focus; Space
// presses the focused button, Return the default one, and Escape cancels.
// With TALLORA_SCREENSHOT_DIR set, pictures of the sheets are written there.
#include "support/FacadeFixture.h"
#include "support/SyncServerSuite.h"
#include "support/TestSupport.h"
#include "support/X11Keys.h"
#include "app/settings/sync/SyncBackupSettingsViewController.h"
#include "app/toolkit/TLAlertView.h"
#include "core/manager/TalloraManager.h"
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/FocusRingStyle.h"
#include "platform/ui/PopUpButton.h"
#include "platform/ui/Window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QProcess>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using platform::ui::Application;
using testsupport::pressX11Key;

namespace {


QWidget* keysOf(QWidget* control)
{
    if (auto* b = qobject_cast<Button*>(control); b && b->qtButton())
        return b->qtButton();
    if (auto* f = qobject_cast<TextField*>(control); f && f->lineEdit())
        return f->lineEdit();
    if (control && !control->findChildren<QWidget*>().isEmpty()) {
        // A switch or a pop-up button: the Qt control inside it.
        for (QWidget* w : control->findChildren<QWidget*>())
            if (w->focusPolicy() & Qt::TabFocus)
                return w;
    }
    return control;
}

// How many pixels of two pictures of one control differ clearly.
int clearlyDifferentPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            if (std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) > 90)
                ++n;
        }
    return n;
}

class SheetKeysX11Test : public testsupport::SyncServerSuite {
protected:
    void SetUp() override
    {
        if (const QString why = testsupport::whyNoX11Keys(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(s_server->isRunning());
        platform::ui::installApplicationStyle();  // the program's own
        pointClientAtServer();
        s_server->call({{"cmd", "set"}, {"app_version", 265}});
        login = addFreshAccount(QStringLiteral("keys"));
        facade = testsupport::startSharedFacade(QStringLiteral("sync-sheet-keys-") +
                                                QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        mainWindow = std::make_unique<platform::ui::Window>(Rect{40, 40, 1000, 700});
        mainWindow->setTitle(QStringLiteral("Tallora"));
        mainWindow->makeKeyAndOrderFront();
        ASSERT_TRUE(testsupport::spinUntil([&] {
            QWindow* h = mainWindow->widget()->windowHandle();
            return h && h->isExposed();
        }));
        screens = SyncBackupSettingsViewController::createWithWindow(mainWindow.get());
        SyncAccountScreens::setShared(screens.get());
    }
    void TearDown() override
    {
        SyncAccountScreens::setShared(nullptr);
        screens.reset();
        mainWindow.reset();
        testsupport::spinFor(20ms);
        if (facade)
            testsupport::stopSharedFacade();
    }

    // The sheet's window once it holds the keys.
    static bool holdsKeys(View* sheet)
    {
        return sheet && sheet->isVisible() && QApplication::activeWindow() == sheet->QWidget::window() &&
               testsupport::waitForX11Focus(sheet->QWidget::window(), 200ms);
    }
    static QWidget* focus() { return QApplication::focusWidget(); }
    static void shot(const QString& name) { testsupport::saveScreenShot(name); }
    bool press(const char* key) { return pressX11Key(QString::fromLatin1(key)); }
    void type(const QString& text)
    {
        QProcess t;
        t.start(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
        testsupport::spinUntil([&] { return t.state() == QProcess::NotRunning; });
        testsupport::spinFor(100ms);
    }

    // Tab from the first stop round the sheet and back again with Shift+Tab;
    // every button shows its focus.
    void walk(const QList<QWidget*>& stops, const std::string& name)
    {
        ASSERT_GE(stops.size(), 3) << name;
        for (int i = 0; i < 40 && focus() != stops.front(); ++i)
            ASSERT_TRUE(press("Tab")) << name;
        ASSERT_EQ(focus(), stops.front()) << name << ": " << testsupport::describeWidget(focus()).toStdString();
        for (qsizetype i = 1; i <= stops.size(); ++i) {
            QWidget* want = stops[i % stops.size()];
            const QImage unfocused = want->grab().toImage();
            ASSERT_TRUE(press("Tab")) << name;
            EXPECT_TRUE(testsupport::spinUntil([&] { return focus() == want; }, 10s))
                << name << ", Tab " << i << ": focus on " << testsupport::describeWidget(focus()).toStdString() << ", wanted " << testsupport::describeWidget(want).toStdString();
            if (qobject_cast<QPushButton*>(want)) {
                testsupport::spinUntil([&] { return clearlyDifferentPixels(unfocused, want->grab().toImage()) >= 150; }, 10s);
                EXPECT_GE(clearlyDifferentPixels(unfocused, want->grab().toImage()), 150)
                    << name << ": no focus to be seen on " << testsupport::describeWidget(want).toStdString();
            }
        }
        for (qsizetype i = stops.size() - 1; i >= 0; --i) {
            ASSERT_TRUE(press("shift+Tab")) << name;
            EXPECT_TRUE(testsupport::spinUntil([&] { return focus() == stops[i]; }, 10s))
                << name << ", Shift+Tab to stop " << i << ": focus on " << testsupport::describeWidget(focus()).toStdString() << ", wanted "
                << testsupport::describeWidget(stops[i]).toStdString();
        }
    }

    QString login;
    TalloraManager* facade = nullptr;
    std::unique_ptr<platform::ui::Window> mainWindow;
    std::unique_ptr<SyncBackupSettingsViewController> screens;
};

} // namespace

TEST_F(SheetKeysX11Test, LogInSheetWalksByTabAndSpacePressesForgotPassword)
{
    screens->toggleLogin();
    auto* sheet = screens->loginSheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(testsupport::spinUntil([&] { return holdsKeys(sheet->view()); }));
    // The keys start in the e-mail field.
    EXPECT_TRUE(testsupport::spinUntil([&] { return focus() == keysOf(sheet->emailTextField()); }, 10s)) << testsupport::describeWidget(focus()).toStdString();
    type(login);
    ASSERT_TRUE(press("Tab"));
    type(QStringLiteral("wrong-one"));
    ASSERT_TRUE(press("Return"));
    // Refused with the service's reason: Forgot Password comes up.
    ASSERT_TRUE(testsupport::spinUntil([&] { return !sheet->isBusy() && !sheet->forgotPasswordButton()->isHidden(); }, 20s));
    shot(QStringLiteral("login-refused"));

    QList<QWidget*> stops{keysOf(sheet->emailTextField()), keysOf(sheet->passwordTextField())};
    if (sheet->newsletterSwitch()->isEnabled())
        stops << keysOf(sheet->newsletterSwitch());
    stops << keysOf(sheet->forgotPasswordButton()) << keysOf(sheet->cancelButton()) << keysOf(sheet->defaultButton());
    walk(stops, "log-in");
    if (HasFatalFailure())
        return;

    // From the e-mail field Shift+Tab goes to the last stops: Log In, Cancel,
    // Forgot Password; Space presses it.
    ASSERT_EQ(focus(), stops.front());
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(press("shift+Tab"));
    ASSERT_EQ(focus(), keysOf(sheet->forgotPasswordButton())) << testsupport::describeWidget(focus()).toStdString();
    shot(QStringLiteral("login-forgot-focused"));
    testsupport::X11AlertCloser closer;
    s_server->clearLog();
    ASSERT_TRUE(press("space"));
    ASSERT_TRUE(testsupport::spinUntil([&] { return !closer.messages.isEmpty() && !Application::shared()->modalWindow(); }, 20s));
    EXPECT_EQ(s_server->requests(QStringLiteral("Forgotten")).size(), 1) << "Space did not press Forgot Password";
    // After the answer the keys are where they were; Escape cancels the sheet.
    EXPECT_TRUE(testsupport::spinUntil([&] { return focus() == keysOf(sheet->forgotPasswordButton()); }, 10s)) << testsupport::describeWidget(focus()).toStdString();
    ASSERT_TRUE(press("Escape"));
    EXPECT_TRUE(testsupport::spinUntil([&] { return screens->loginSheet() == nullptr || !sheet->view()->isVisible(); }, 10s));
}

TEST_F(SheetKeysX11Test, SignUpAndPasswordSheetsWalkByTabSpaceCancelsReturnConfirms)
{
    // The sign-up sheet, as the privacy page's acceptance opens it.
    screens->didAcceptPrivacyPolicy(nullptr);
    auto* signUp = screens->createAccountSheet();
    ASSERT_TRUE(signUp);
    ASSERT_TRUE(testsupport::spinUntil([&] { return holdsKeys(signUp->view()); }));
    EXPECT_TRUE(testsupport::spinUntil([&] { return focus() == keysOf(signUp->emailTextField()); }, 10s)) << testsupport::describeWidget(focus()).toStdString();
    QList<QWidget*> stops{keysOf(signUp->emailTextField()),   keysOf(signUp->passwordTextField()), keysOf(signUp->passwordConfirmTextField()),
                          keysOf(signUp->question1Button()),  keysOf(signUp->answer1TextField()),  keysOf(signUp->question2Button()),
                          keysOf(signUp->answer2TextField())};
    if (signUp->newsletterSwitch()->isEnabled())
        stops << keysOf(signUp->newsletterSwitch());
    stops << keysOf(signUp->cancelButton()) << keysOf(signUp->defaultButton());
    shot(QStringLiteral("signup"));
    walk(stops, "sign-up");
    if (HasFatalFailure())
        return;
    // Shift+Tab twice from the first field: Cancel; Space presses it.
    ASSERT_TRUE(press("shift+Tab"));
    ASSERT_TRUE(press("shift+Tab"));
    ASSERT_EQ(focus(), keysOf(signUp->cancelButton())) << testsupport::describeWidget(focus()).toStdString();
    ASSERT_TRUE(press("space"));
    EXPECT_TRUE(testsupport::spinUntil([&] { return screens->createAccountSheet() == nullptr; }, 10s)) << "Space did not press Cancel";

    // Logged in, the password sheet.
    screens->toggleLogin();
    auto* sheet = screens->loginSheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(testsupport::spinUntil([&] { return holdsKeys(sheet->view()); }));
    type(login);
    ASSERT_TRUE(press("Tab"));
    type(QStringLiteral("secret1"));
    ASSERT_TRUE(press("Return"));  // the default button: Log In
    ASSERT_TRUE(testsupport::spinUntil([&] { return facade->isSyncEnabled(); }, 20s));
    screens->closeLoginSheet();
    testsupport::spinFor(300ms);
    screens->tapChangePassword();
    auto* change = screens->changePasswordSheet();
    ASSERT_TRUE(change);
    ASSERT_TRUE(testsupport::spinUntil([&] { return holdsKeys(change->view()); }));
    EXPECT_TRUE(testsupport::spinUntil([&] { return focus() == keysOf(change->oldPasswordTextField()); }, 10s)) << testsupport::describeWidget(focus()).toStdString();
    walk({keysOf(change->oldPasswordTextField()), keysOf(change->passwordTextField()), keysOf(change->confirmNewPasswordTextField()),
          keysOf(change->cancelButton()), keysOf(change->defaultButton())},
         "password change");
    if (HasFatalFailure())
        return;
    shot(QStringLiteral("password-change"));
    // Escape cancels: nothing reaches the service.
    s_server->clearLog();
    ASSERT_TRUE(press("Escape"));
    EXPECT_TRUE(testsupport::spinUntil([&] { return screens->changePasswordSheet() == nullptr; }, 10s)) << "Escape did not cancel";
    EXPECT_EQ(s_server->log().size(), 0);
}
