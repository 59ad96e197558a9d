// The PIN sheets and the lock screen on the real facade, whose PIN checks
// run on its worker: the create, change and remove sheets typed into as a
// user would, and the lock hiding the preferences and a transaction window,
// taking the keys, and giving the windows back once unlocked.
#include "SettingsFixture.h"
#include "support/AlertAnswerer.h"

#include "app/settings/PinProtectionMenuController.h"
#include "app/settings/TLPreferencePanelController.h"
#include "app/settings/TLBackupManager.h"
#include "app/shell/ShellFacade.h"
#include "app/transactions/forms/TransactionsVC.h"
#include "app/transactions/forms/WithdrawTransactionVC.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/Account.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Window.h"
#include "support/OperationFieldsBuilder.h"

#include "core/model/DataAccessor.h"
#include "support/StoreChecks.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTimer>

namespace {

// Stands in for the shell as the lock's delegate. It counts completed logins and takes the lock
// view down in the same call, so a test that waits for unlocks to reach 1 can check the restored
// windows right afterwards.
struct UnlockRecorder : PinProtectionMenuControllerDelegate {
    // Borrowed, not owned. SetUp points it at the fixture's controller before any login can
    // complete, since the callback uses it without a null check.
    PinProtectionMenuController* pin = nullptr;
    int unlocks = 0;
    void pinProtectionLoginComplete() override
    {
        ++unlocks;
        pin->hidePasswordView();
    }
};

class PinSheetsTest : public SettingsFixture {
protected:
    // The base comes first because the PIN controller asks the running facade whether a PIN
    // exists. updatePasswordMenus comes last, once menu, window and delegate are in place; with no
    // PIN stored it leaves the single enable item.
    void SetUp() override
    {
        SettingsFixture::SetUp();
        mainWindow = std::make_unique<platform::ui::Window>(Rect(0, 0, 900, 600));
        mainWindow->makeKeyAndOrderFront();
        // The item has no action of its own. The PIN commands appear in its submenu, which
        // pinMenuActions finds again through the same tag.
        menu.addItemWithTitle(QStringLiteral("PIN"), QString())->setTag(PinProtectionMenuController::kPinMenuTag);
        pin.setMainMenu(&menu);
        pin.setMainWindow(mainWindow.get());
        mainWindow->setMainMenu(&menu);
        unlock.pin = &pin;
        pin.setDelegate(&unlock);
        pin.updatePasswordMenus();
    }
    void TearDown() override
    {
        // The lock is taken down while the main window still exists, because the controller holds
        // only a plain pointer to it. This also covers a test that stopped halfway with the lock
        // showing.
        pin.hidePasswordView();
        mainWindow.reset();
        SettingsFixture::TearDown();
    }

    // Sends the key straight to the target, whatever has the focus. sendEvent returns after the
    // widget has handled it, so changes made in the handler can be checked at once; what the
    // worker decides needs spinUntil.
    static void press(QWidget* target, int key, const QString& text)
    {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(target, &down);
    }
    static void type(QWidget* target, const QString& digits)
    {
        // Digits only: '7' gives Qt::Key_0 + 7, which is Qt::Key_7, while digitValue is -1 for a
        // letter and would give the wrong key.
        for (QChar c : digits)
            press(target, Qt::Key_0 + c.digitValue(), QString(c));
    }
    static void enter(QWidget* target) { press(target, Qt::Key_Return, QStringLiteral("\r")); }
    static void escape(QWidget* target) { press(target, Qt::Key_Escape, QStringLiteral("\x1b")); }

    // What the facade's worker says of the PIN.
    static bool pinIs(const QString& candidate)
    {
        // Empty means the worker has not answered yet, which a plain bool could not tell from a
        // wrong PIN.
        std::optional<bool> answer;
        ShellFacade::shared()->checkProtectionPassword(candidate, QApplication::instance(), [&](bool same) { answer = same; });
        // EXPECT and not ASSERT, since ASSERT needs a function that returns void. After a timeout
        // the failure is recorded and the result is false.
        EXPECT_TRUE(testsupport::spinUntil([&] { return answer.has_value(); }, 5s));
        return answer.value_or(false);
    }
    // Stores a PIN without going through the sheets, for tests that only need one to exist. The
    // wait ends when the facade answers, whatever the answer is; the menus are refreshed
    // afterwards so that they reflect the stored PIN.
    void setPin(const QString& value)
    {
        bool done = false;
        ShellFacade::shared()->setProtectionPassword(value, QApplication::instance(), [&](bool) { done = true; });
        ASSERT_TRUE(testsupport::spinUntil([&] { return done; }, 5s));
        pin.updatePasswordMenus();
    }
    // The texts of the PIN menu in the window's menu bar.
    QStringList menuBarTexts() const
    {
        // Reads the Qt widgets, one level below the bar, whereas pinMenuActions reads the platform
        // menu. Comparing both shows that a change of the model reached the screen. Without a menu
        // bar the list stays empty, so a waiting caller simply keeps waiting.
        QStringList out;
        auto* bar = mainWindow->widget()->findChild<QMenuBar*>();
        for (QAction* top : bar ? bar->actions() : QList<QAction*>{})
            if (QMenu* m = top->menu())
                for (QAction* a : m->actions())
                    out << a->text();
        return out;
    }
    QStringList pinMenuActions() const
    {
        QStringList out;
        platform::ui::Menu* sub = menu.itemWithTag(PinProtectionMenuController::kPinMenuTag)->submenu();
        // A missing submenu gives an empty list, but the tagged item itself must exist.
        for (int i = 0; sub && i < sub->numberOfItems(); ++i)
            out << sub->itemAtIndex(i)->action();
        return out;
    }

    // Declared before the window and the controller, which are both given its address, so that it
    // is destroyed after them.
    platform::ui::Menu menu;
    std::unique_ptr<platform::ui::Window> mainWindow;
    PinProtectionMenuController pin;
    UnlockRecorder unlock;
    AlertAnswerer answerer;
};

} // namespace

TEST_F(PinSheetsTest, APinIsCreatedChangedAndRemovedByKeyboard)
{
    EXPECT_EQ(pinMenuActions(), QStringList{QStringLiteral("enablePasswordProtection:")});

    // Create: four digits move to the confirmation; a different one alerts
    // and starts again with both rows empty.
    pin.enablePasswordProtection();
    // Good only while the sheet is up: the controller gives null again once the PIN is stored, so
    // later steps must not use this pointer.
    NewPasswordViewController* create = pin.newPasswordViewController();
    ASSERT_NE(create, nullptr);
    View* sheet = create->view();
    ASSERT_TRUE(sheet->window() && sheet->window()->isVisible());
    EXPECT_EQ(create->helpMessageLabel()->stringValue(), LSTR(QStringLiteral("LBL_ENTER_PIN_PASSWORD")));
    // The shown row sits in the middle of the sheet, the other outside it.
    EXPECT_EQ(create->passwordNewTextField()->x(), int((sheet->width() - create->passwordNewTextField()->width()) / 2));
    EXPECT_TRUE(create->passwordConfirmTextField()->hidden());
    // The fourth digit alone moves on, without Enter, and does so inside the key press, so no wait
    // is needed.
    type(sheet, QStringLiteral("1234"));
    EXPECT_TRUE(create->isConfirmPassword());
    EXPECT_EQ(create->helpMessageLabel()->stringValue(), LSTR(QStringLiteral("LBL_CONFIRM_PIN_PASSWORD")));
    EXPECT_EQ(create->passwordNewTextField()->filled(), 4);
    // Backspace takes from the confirmation only while it has digits.
    type(sheet, QStringLiteral("9"));
    press(sheet, Qt::Key_Backspace, QStringLiteral("\b"));
    EXPECT_EQ(create->confirmLength(), 0);
    // Wrong in the last digit only, so a comparison that stopped early would miss it. Had the 9
    // survived the Backspace, the row would be full at 9123 instead.
    type(sheet, QStringLiteral("1235"));
    ASSERT_TRUE(testsupport::spinUntil([&] { return !answerer.seen.empty(); }, 10s));
    EXPECT_EQ(answerer.messages(), QStringList{LSTR(QStringLiteral("PIN_PASSWORDS_DO_NOT_MATCH"))});
    EXPECT_FALSE(create->isConfirmPassword());
    EXPECT_EQ(create->firstLength(), 0);
    EXPECT_EQ(create->confirmLength(), 0);
    EXPECT_FALSE(ShellFacade::shared()->userHasPin());
    type(sheet, QStringLiteral("1234"));
    type(sheet, QStringLiteral("1234"));
    // The worker stores the PIN, so it shows up some time after the last key. The menus are
    // rebuilt later still and get their own wait below.
    ASSERT_TRUE(testsupport::spinUntil([&] { return ShellFacade::shared()->userHasPin(); }, 5s));
    EXPECT_EQ(pin.newPasswordViewController(), nullptr);
    EXPECT_TRUE(pinIs(QStringLiteral("1234")));
    ASSERT_TRUE(testsupport::spinUntil([&] { return pinMenuActions().size() == 3; }, 10s));
    EXPECT_EQ(pinMenuActions(), (QStringList{QStringLiteral("disablePasswordProtection:"), QStringLiteral("editPassword:"),
                                             QStringLiteral("requestPINAfter:")}));
    // The window's menu bar shows the new items too.
    ASSERT_TRUE(testsupport::spinUntil([&] { return menuBarTexts().contains(LSTR(QStringLiteral("LBL_EDIT_PIN_PASSWORD"))); }, 10s))
        << menuBarTexts().join(QStringLiteral(", ")).toStdString();
    EXPECT_FALSE(menuBarTexts().contains(LSTR(QStringLiteral("LBL_ENABLE_PIN_PROTECTION"))));

    // Change: a wrong old PIN is refused and cleared; the right one moves on.
    pin.editPassword();
    EditPasswordViewController* edit = pin.editPasswordViewController();
    ASSERT_NE(edit, nullptr);
    sheet = edit->view();
    ASSERT_TRUE(sheet->window() && sheet->window()->isVisible());
    // The states as the steps below show them: 0 asks for the old PIN, 1 for the new one, 2 for
    // its confirmation.
    EXPECT_EQ(edit->state(), 0);
    EXPECT_EQ(edit->helpMessageLabel()->stringValue(), LSTR(QStringLiteral("LBL_OLD_PIN_PASSWORD")));
    type(sheet, QStringLiteral("9999"));
    // The old PIN is checked on the worker. Reading the state or typing more digits before
    // isChecking drops would race with the answer.
    ASSERT_TRUE(testsupport::spinUntil([&] { return !edit->isChecking(); }, 5s));
    EXPECT_EQ(edit->state(), 0);
    EXPECT_EQ(edit->enteredLength(), 0);
    EXPECT_EQ(edit->errorMessageLabel()->stringValue(), LSTR(QStringLiteral("ALERT_OLD_PIN_IS_INCORRECT")));
    type(sheet, QStringLiteral("1234"));
    ASSERT_TRUE(testsupport::spinUntil([&] { return edit->state() == 1; }, 5s));
    EXPECT_EQ(edit->helpMessageLabel()->stringValue(), LSTR(QStringLiteral("LBL_NEW_PIN_PASSWORD")));
    EXPECT_TRUE(edit->errorMessageLabel()->stringValue().isEmpty());
    // A new PIN has four digits: an early Enter (here Return) stays put.
    type(sheet, QStringLiteral("56"));
    enter(sheet);
    EXPECT_EQ(edit->state(), 1);
    EXPECT_EQ(edit->enteredLength(), 2);
    // The two digits kept after the early Return count: 56 and 78 make 5678, and the fourth digit
    // moves on to the confirmation.
    type(sheet, QStringLiteral("78"));
    EXPECT_EQ(edit->state(), 2);
    // A different confirmation starts the new PIN again.
    type(sheet, QStringLiteral("5679"));
    // Back to 1 and not to 0: the old PIN was already accepted and is not asked for again.
    EXPECT_EQ(edit->state(), 1);
    EXPECT_EQ(edit->enteredLength(), 0);
    EXPECT_EQ(edit->errorMessageLabel()->stringValue(), LSTR(QStringLiteral("PIN_PASSWORDS_DO_NOT_MATCH")));
    type(sheet, QStringLiteral("5678"));
    type(sheet, QStringLiteral("5678"));
    // Asks the controller and not the edit pointer, which must not be relied on once the sheet is
    // closing.
    ASSERT_TRUE(testsupport::spinUntil([&] { return pin.editPasswordViewController() == nullptr; }, 10s));
    ASSERT_TRUE(testsupport::spinUntil([&] { return pinIs(QStringLiteral("5678")); }, 5s));
    EXPECT_FALSE(pinIs(QStringLiteral("1234")));

    // Remove: Escape cancels and keeps the PIN; the right PIN removes it.
    pin.disablePasswordProtection();
    PasswordViewController* remove = pin.disableProtectionPasswordController();
    ASSERT_NE(remove, nullptr);
    sheet = remove->view();
    ASSERT_TRUE(sheet->window() && sheet->window()->isVisible());
    escape(sheet);
    EXPECT_EQ(pin.disableProtectionPasswordController(), nullptr);
    EXPECT_TRUE(ShellFacade::shared()->userHasPin());
    pin.disablePasswordProtection();
    // Fetched again, because Escape ended the first sheet and the earlier pointer went with it.
    remove = pin.disableProtectionPasswordController();
    sheet = remove->view();
    type(sheet, QStringLiteral("5677"));
    ASSERT_TRUE(testsupport::spinUntil([&] { return !remove->isChecking(); }, 5s));
    EXPECT_EQ(remove->enteredLength(), 0);
    EXPECT_TRUE(ShellFacade::shared()->userHasPin());
    type(sheet, QStringLiteral("5678"));
    ASSERT_TRUE(testsupport::spinUntil([&] { return !ShellFacade::shared()->userHasPin(); }, 5s));
    ASSERT_TRUE(testsupport::spinUntil([&] { return pin.disableProtectionPasswordController() == nullptr; }, 10s));
    EXPECT_EQ(pinMenuActions(), QStringList{QStringLiteral("enablePasswordProtection:")});
    // One alert for the whole run, the mismatch while creating. The change sheet reports its
    // errors in its own label.
    EXPECT_TRUE(answerer.seen.size() == 1) << answerer.messages().join(QStringLiteral(" | ")).toStdString();
}

TEST_F(PinSheetsTest, ANewPinReachesNeitherTheBookNorItsLogNorTheLog)
{
    // Outlives the capture's block, so the log is searched after the capture has ended. The pinIs
    // call below therefore stays out of the captured text.
    QByteArray logged;
    {
        testsupport::StderrCapture capture(true);
        pin.enablePasswordProtection();
        ASSERT_NE(pin.newPasswordViewController(), nullptr);
        View* sheet = pin.newPasswordViewController()->view();
        type(sheet, QStringLiteral("8531"));
        type(sheet, QStringLiteral("8531"));
        ASSERT_TRUE(testsupport::spinUntil([&] { return ShellFacade::shared()->userHasPin(); }, 5s));
        // Writes the book before it is searched, so that anything the new PIN changed in it is
        // there to be found.
        facade->saveData();
        logged = capture.text();
    }
    // Proves that the PIN was really stored; otherwise its absence from the log and the book would
    // mean nothing.
    EXPECT_TRUE(pinIs(QStringLiteral("8531")));
    EXPECT_FALSE(logged.contains("8531"));
    // No value of any row of the book (the pages in its log file included,
    // as a reader sees them), nor a quoted one in the log file's raw frames.
    const QString store = FSHelper::applicationDataDirectory() + QLatin1Char('/') + DataAccessor::storeFileName();
    const QString dump = testsupport::sqliteDump(store);
    // Without a store the dump holds nothing to find and the checks below would pass for no
    // reason.
    ASSERT_NE(dump, QStringLiteral("<no store>"));
    // Splitting at the column and line marks compares whole values: a row 3|8531|x fails, while a
    // longer number such as 185310 does not.
    EXPECT_FALSE(dump.split(QRegularExpression(QStringLiteral("[|\n]"))).contains(QStringLiteral("8531")));
    const QList<QByteArray> quoted{"'8531'", "\"8531\"", ">8531<"};
    QFile wal(store + QStringLiteral("-wal"));
    // A missing log file reads as empty and passes, since the dump is searched for the same quoted
    // forms.
    const QByteArray frames = wal.open(QIODevice::ReadOnly) ? wal.readAll() : QByteArray();
    for (const QByteArray& q : quoted) {
        EXPECT_FALSE(dump.toUtf8().contains(q)) << q.constData();
        EXPECT_FALSE(frames.contains(q)) << q.constData();
    }
}

TEST_F(PinSheetsTest, TheLockHidesThePreferencesAndATransactionWindowAndTakesTheKeys)
{
    // Comes before the lock is shown, as the unlocking below needs a PIN to check against.
    setPin(QStringLiteral("2468"));
    auto account = testsupport::AccountEntry().name(QStringLiteral("Checking")).currency(QStringLiteral("USD")).openingBalance(100)
                       .createCash(*facade, facade->getUser());
    ASSERT_NE(account, nullptr);
    TLPreferencePanelController::registerWithShell();
    TLPreferencePanelController::shared()->openPreferencePanel(4);
    QWidget* preferences = TLPreferencePanelController::shared()->window()->widget();
    ASSERT_TRUE(preferences->isVisible());

    // The transaction window runs its own modal session; what follows runs inside it.
    auto window = TransactionsVC::createWithAccount(account, false, TransactionsVC::Expense);
    // Checked while the unique pointer still owns the window: present takes it over on the next
    // line, and only the plain pointer it returns is used from there.
    ASSERT_NE(qobject_cast<WithdrawTransactionVC*>(window->formForKind(TransactionsVC::Expense)), nullptr);
    TransactionsVC* transactions = TransactionsVC::present(std::move(window), mainWindow.get());
    bool ran = false;
    // Runs later from the event loop, which the spinUntil at the end keeps turning. The locals are
    // captured by reference, so the test function has to stay in that wait until the block is
    // done.
    QTimer::singleShot(50, qApp, [&] {
        ran = true;
        // The window's modal session ends however this block ends: a failed
        // check fails the test instead of leaving the session running.
        struct CancelAtEnd {
            TransactionsVC* window;
            ~CancelAtEnd() { window->tapCancel(); }
        } cancelAtEnd{transactions};
        ASSERT_TRUE(transactions->view()->window() && transactions->view()->window()->isVisible());
        QWidget* form = transactions->view()->window()->widget();
        // The user works in the preferences window when the lock comes.
        preferences->activateWindow();
        // Activation goes through the window system and takes time. Locking earlier would not show
        // that the keyboard is taken from another window.
        ASSERT_TRUE(testsupport::spinUntil([&] { return QApplication::activeWindow() == preferences; }, 10s));

        pin.showPasswordView(mainWindow.get());
        EXPECT_FALSE(preferences->isVisible());
        EXPECT_FALSE(form->isVisible());
        // A copy of the list, asked for while locked. Unlocking empties the controller's own list,
        // which is asked for afresh at the end.
        const std::vector<QWidget*> hidden = pin.hiddenWindows();
        EXPECT_NE(std::find(hidden.begin(), hidden.end(), preferences), hidden.end());
        EXPECT_NE(std::find(hidden.begin(), hidden.end(), form), hidden.end());
        // The main window is the one left visible, because it carries the lock view.
        EXPECT_TRUE(mainWindow->isVisible());

        // The keys go to the PIN: the main window took over the keyboard.
        View* entry = pin.passwordViewController()->view();
        ASSERT_TRUE(testsupport::spinUntil([&] { return QApplication::focusWidget() == entry; }, 10s));
        EXPECT_EQ(QApplication::activeWindow(), mainWindow->widget());
        // Typed into whatever has the focus and not into entry, so the digits also prove where a
        // user's keys would go.
        type(QApplication::focusWidget(), QStringLiteral("1357"));
        ASSERT_TRUE(testsupport::spinUntil([&] { return !pin.passwordViewController()->isChecking(); }, 5s));
        EXPECT_TRUE(pin.isShowing());
        EXPECT_FALSE(preferences->isVisible());
        type(QApplication::focusWidget(), QStringLiteral("2468"));
        ASSERT_TRUE(testsupport::spinUntil([&] { return unlock.unlocks == 1; }, 5s));

        // Unlocked: both windows are back.
        EXPECT_FALSE(pin.isShowing());
        EXPECT_TRUE(preferences->isVisible());
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(pin.hiddenWindows().empty());
    });
    // Both conditions are needed: ran shows that the block was started, and the empty list shows
    // that the cancel at its end closed the transaction window.
    ASSERT_TRUE(testsupport::spinUntil([&] { return ran && TransactionsVC::openWindows().empty(); }, 20s));
    // This fixture's TearDown does not drop these shared objects, so the test does it while the
    // facade is still running.
    TLPreferencePanelController::resetShared();
    TLBackupManager::resetSharedInstance();
}
