// The preferences window on the real facade: the toolbar and its pane
// registrations, the remembered pane and frame, closing keys, focus, and the
// General and Backup panes driven as a user would.
#include "app/settings/AppSettingsNavigationViewController.h"
#include "SettingsFixture.h"

#include "app/settings/BackupSettingsViewController.h"
#include "app/settings/GeneralSettingsViewController.h"
#include "app/settings/TLBackupManager.h"
#include "app/settings/TLPreferencePanelController.h"
#include "app/shell/PreferencesOpener.h"
#include "core/foundation/TLDefaultsStorage.h"
#include "core/foundation/TalloraEvents.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/PopUpButton.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Toolbar.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/DataAccessor.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <unistd.h>

// Adds the shared preferences controller to the settings fixture. Each test starts with the panes
// registered and ends with the shared objects gone, so neither window nor pane carries over into
// the next test.
class PreferencesWindowTest : public SettingsFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        TLPreferencePanelController::registerWithShell();
    }
    void TearDown() override
    {
        // The window goes first, then the backup manager, and the facade last in the base, so that
        // the panes are gone before the facade stops.
        TLPreferencePanelController::resetShared();
        TLBackupManager::resetSharedInstance();
        SettingsFixture::TearDown();
    }
    // Asks for the shared controller on each call, so after resetShared the tests get the new one
    // and not a stale pointer. window()->window() is that controller's actual window.
    static TLPreferencePanelController* window() { return TLPreferencePanelController::shared(); }
    static qint64 storedPane() { return UserDefaults::standardUserDefaults()->integerForKey(kPreferencePaneKey); }
    // Handled before it returns, by the given widget. Tab sent this way moves the focus as a real
    // key press would.
    static void press(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QKeyEvent down(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(w, &down);
    }
};

TEST_F(PreferencesWindowTest, TheToolbarShowsEveryPaneAndOnlyRegisteredOnesWork)
{
    platform::ui::Toolbar* bar = window()->toolbar();
    // The order matters: a pane's number is its position here, as the tags checked below confirm.
    // So 0 is categories, 3 currencies, 4 general, 5 backup and 6 custom forms, the numbers used
    // throughout these tests.
    EXPECT_EQ(bar->itemIdentifiers(),
              (QStringList{"CategoriesIdentifier", "PayeeIdentifier", "TagIdentifier", "CurrenciesIdentifier", "GeneralItemIdentifier",
                           "BackupItemIdentifier", "CustomFormsItemIdentifier"}));
    for (int i = 0; i < kPreferencePaneCount; ++i) {
        const QString id = TLPreferencePanelController::itemIdentifier(i);
        EXPECT_EQ(bar->tagOfItem(id), i);
        EXPECT_TRUE(bar->isItemEnabled(id)) << i;
    }
    EXPECT_TRUE(bar->clickItem(QStringLiteral("CustomFormsItemIdentifier")));
    EXPECT_TRUE(PreferencesOpener::isAvailable());
    EXPECT_TRUE(PreferencesOpener::isPaneAvailable(2));
    EXPECT_TRUE(PreferencesOpener::isPaneAvailable(6));
    EXPECT_TRUE(PreferencesOpener::isPaneAvailable(5));
}

TEST_F(PreferencesWindowTest, OpensOnTheRememberedPaneAndKeepsItAndTheFrame)
{
    // A fresh installation opens on the categories pane, inside its navigation host.
    window()->openPreferencePanel();
    EXPECT_TRUE(window()->window()->isVisible());
    EXPECT_EQ(window()->window()->title(), LSTR(QStringLiteral("SETTINGS_TITLE_CATEGORIES")));
    // The pane is stored as soon as it is shown, not only when the window closes.
    EXPECT_EQ(storedPane(), 0);
    EXPECT_NE(dynamic_cast<AppSettingsNavigationViewController*>(window()->currentViewController()), nullptr);
    EXPECT_TRUE(window()->toolbar()->clickItem(QStringLiteral("BackupItemIdentifier")));
    EXPECT_EQ(storedPane(), 5);
    EXPECT_EQ(window()->window()->title(), LSTR(QStringLiteral("SETTINGS_TITLE_BACKUP")));
    EXPECT_EQ(window()->toolbar()->selectedItemIdentifier(), QStringLiteral("BackupItemIdentifier"));
    // Kept to compare by address: if the pane were built anew by the calls below, the pointers
    // would differ even though the title stayed the same.
    auto* backup = window()->currentPane();
    // The same item again changes nothing; an unknown pane leaves the current one.
    EXPECT_EQ(window()->activatePane(5), window()->window()->contentView());
    // Pane numbers end at 6, so 9 is refused with null, and neither the shown pane nor the stored
    // number moves.
    EXPECT_EQ(window()->activatePane(9), nullptr);
    EXPECT_EQ(window()->currentPane(), backup);
    EXPECT_EQ(storedPane(), 5);
    window()->window()->setFrame({100, 120, 700, 560});
    // Closing hides the window but leaves the controller alive, which is why its visibility can
    // still be asked for.
    window()->window()->performClose();
    EXPECT_FALSE(window()->window()->isVisible());

    // As after a restart: a new window on the same pane, at the same place.
    TLPreferencePanelController::resetShared();
    // No number is given, so the stored 5 decides. The test reaches for the backup pane only
    // through that value.
    window()->openPreferencePanel();
    EXPECT_EQ(window()->window()->title(), LSTR(QStringLiteral("SETTINGS_TITLE_BACKUP")));
    EXPECT_EQ(window()->toolbar()->selectedItemIdentifier(), QStringLiteral("BackupItemIdentifier"));
    // Only the size is compared, since a window manager may place a window somewhere other than
    // asked.
    EXPECT_EQ(window()->window()->frame().size.width, 700);
    EXPECT_EQ(window()->window()->frame().size.height, 560);
}

TEST_F(PreferencesWindowTest, EscapeAndCtrlWCloseEvenFromAField)
{
    window()->openPreferencePanel(4);
    // The general pane must offer a control that can take the focus, or the case in the test's
    // name would not exist.
    QWidget* focus = TLPreferencePanelController::firstResponder(window()->currentViewController()->view());
    ASSERT_NE(focus, nullptr);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The event is handed to the window's own filter, ahead of any control. True means the window
    // used the key up, so a field never sees it.
    EXPECT_TRUE(window()->window()->preprocessEvent(&escape));
    EXPECT_FALSE(window()->window()->isVisible());
    // Opening again after Escape shows that closing only hid the window; it also sets up the
    // second key.
    window()->openPreferencePanel();
    EXPECT_TRUE(window()->window()->isVisible());
    QKeyEvent ctrlW(QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(window()->window()->preprocessEvent(&ctrlW));
    EXPECT_FALSE(window()->window()->isVisible());
    // Other keys pass.
    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    // False leaves the key to the focused control; without this, typing into a field would stop
    // working.
    EXPECT_FALSE(window()->window()->preprocessEvent(&a));
}

TEST_F(PreferencesWindowTest, TabWalksThePanesControlsOnly)
{
    // Each Tab lands on a control of the pane the user can see and use,
    // never on the frame around it, and the walk comes round again.
    window()->openPreferencePanel(4);
    QWidget* top = window()->window()->widget();
    top->activateWindow();
    // Focus can only be followed in the active window: until it is active,
    // QApplication::focusWidget does not give the widget that setFocus was called on.
    ASSERT_TRUE(testsupport::spinUntil([&] { return QApplication::activeWindow() == top; }, 10s));
    for (int pane : {4, 5, 3}) {
        window()->activatePane(pane);
        QWidget* paneView = window()->currentViewController()->view();
        QWidget* first = TLPreferencePanelController::firstResponder(paneView);
        ASSERT_NE(first, nullptr) << pane;
        // The walk starts at the control the controller itself picks, and this is also the mark
        // that ends it.
        first->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(testsupport::spinUntil([&] { return QApplication::focusWidget() == first; }, 10s)) << pane;
        bool cameRound = false;
        // The limit of 40 stops a walk caught in a loop that leaves out the first control, which
        // would otherwise never end. A pane with one control comes round on the first step.
        for (int step = 0; step < 40 && !cameRound; ++step) {
            // Sent to the control that has the focus now, so each step goes on from where the last
            // one landed.
            press(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* now = QApplication::focusWidget();
            ASSERT_NE(now, nullptr) << pane << " step " << step;
            // The toolbar and the scroll frame lie outside the pane's view, so a stop on either of
            // them fails here.
            EXPECT_TRUE(paneView->isAncestorOf(now)) << pane << " step " << step << ": " << now->metaObject()->className();
            EXPECT_TRUE(now->isEnabled() && now->isVisible()) << pane << " step " << step;
            cameRound = now == first;
        }
        EXPECT_TRUE(cameRound) << pane;
    }
}

TEST_F(PreferencesWindowTest, ATallPaneScrollsAndAWideWindowStretchesIt)
{
    window()->openPreferencePanel(5);
    // Low enough to force scrolling. If the pane asks for a height of 500, the document stays at
    // 500 or more inside the 260 and is not squeezed.
    window()->window()->setContentSize({700, 260});
    View* doc = window()->documentView();
    const Size pane = window()->currentPane()->defaultSize();
    EXPECT_GE(doc->frame().size.height, pane.height);
    EXPECT_EQ(window()->currentViewController()->view()->frame().size.height, doc->frame().size.height);
    window()->window()->setContentSize({900, 700});
    // At least 900, not exactly. The view must have the document's width, so no empty strip is
    // left beside the pane.
    EXPECT_GE(doc->frame().size.width, 900);
    EXPECT_EQ(window()->currentViewController()->view()->frame().size.width, doc->frame().size.width);
}

TEST_F(PreferencesWindowTest, GeneralSwitchesGoThroughTheFacadeAndFollowIt)
{
    window()->openPreferencePanel(4);
    auto* general = qobject_cast<GeneralSettingsViewController*>(window()->currentPane());
    ASSERT_NE(general, nullptr);
    int changed = 0;
    // Registered under the test's address and counting into a local variable, so it has to be
    // removed before the test returns.
    TalloraManager::addObserver(static_cast<const void*>(this), tallora_events::UserSettingsChanged, [&](const Notification&) { ++changed; });
    // The setting is a function and not a value, because it has to be read again after each click.
    struct Row {
        Button* button;
        std::function<bool()> setting;
    };
    const std::vector<Row> rows{{general->showRunningBalanceSwitch(), [this] { return bool(settings()->showRunningBalance()); }},
                                {general->showMinusSignForNegativeSwitch(), [this] { return bool(settings()->showMinusSignForNegative()); }},
                                {general->combineNotificationsSwitch(), [this] { return bool(settings()->shouldCombineNotifications()); }},
                                {general->depositWithdraws(), [this] { return bool(settings()->shouldShowSeparateDepositWithdrawals()); }}};
    // Two clicks per switch: the first must flip the setting and the second restore it, so the
    // rows do not affect each other and both directions are tested.
    for (const Row& r : rows) {
        const bool before = r.setting();
        EXPECT_EQ(r.button->state() == Button::On, before);
        const int events = changed;
        r.button->performClick();
        EXPECT_EQ(r.setting(), !before);
        // Exactly one event per click: from 4 the count must go to 5. A switch that wrote its
        // setting twice would fail here.
        EXPECT_EQ(changed, events + 1);
        r.button->performClick();
        EXPECT_EQ(r.setting(), before);
    }
    // A change made elsewhere shows at once.
    facade->enableShowAccountBalanceRunning(!settings()->showRunningBalance());
    // Read straight after the facade call with no wait, so the pane has to follow within the
    // change event itself.
    EXPECT_EQ(general->showRunningBalanceSwitch()->state() == Button::On, settings()->showRunningBalance());
    TalloraManager::removeObserver(this);
}

TEST_F(PreferencesWindowTest, TheBackupPaneEditsTheSettingsAndJudgesFolders)
{
    window()->openPreferencePanel(5);
    auto* pane = qobject_cast<BackupSettingsViewController*>(window()->currentPane());
    ASSERT_NE(pane, nullptr);
    int posted = 0;
    // Counts the changes the pane announces. As it writes to a local variable, the observer is
    // removed at the end.
    NotificationCenter::defaultCenter().addObserver(this, kDidChangeBackupSettingsNotification, [&](const Notification&) { ++posted; });
    // Fresh: off, at quit, keep 2; only the switch and the restore button respond.
    EXPECT_EQ(pane->enableCheckBox()->state(), Button::Off);
    EXPECT_EQ(pane->frequencyBox()->indexOfSelectedItem(), 0);
    EXPECT_EQ(pane->backupNumberBox()->titleOfSelectedItem(), QStringLiteral("2"));
    EXPECT_FALSE(pane->frequencyBox()->isEnabled());
    EXPECT_FALSE(pane->browseButton()->isEnabled());
    EXPECT_TRUE(pane->restoreButton()->isEnabled());
    pane->enableCheckBox()->performClick();
    // The switch writes to the stored defaults at once; there is no separate step to save the
    // pane.
    EXPECT_TRUE(TLDefaultsStorage::backupsCreationIsEnabled());
    EXPECT_TRUE(pane->frequencyBox()->isEnabled());
    EXPECT_EQ(posted, 1);
    pane->frequencyBox()->chooseItemAtIndex(2);
    EXPECT_EQ(TLDefaultsStorage::backupsCreationFrequency(), 2);
    pane->backupNumberBox()->chooseItemAtIndex(6);
    // The list starts at one copy, so index 6 means 7, just as the initial 2 sits at index 1.
    EXPECT_EQ(TLDefaultsStorage::numberOfBackupsToKeep(), 7);
    // One from the switch and one from each box, so every edit is announced once.
    EXPECT_EQ(posted, 3);

    // Folders by what this user may do in them, not by their owner's bits alone.
    const QString base = testsupport::freshFolder(QStringLiteral("settings-folders"));
    struct Case {
        const char* name;
        QFileDevice::Permissions perms;
        bool usable;
    };
    const QFileDevice::Permissions rwx = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    // Permission bits bind every user but root, who may write anywhere.
    const bool root = ::geteuid() == 0;
    // A folder is usable only if the user can both write and enter it. That is why rw fails
    // although it can be written: without the execute bit no file can be created inside.
    for (const Case& c : {Case{"rx", QFileDevice::ReadOwner | QFileDevice::ExeOwner, false}, Case{"rwx", rwx, true},
                          Case{"rw", QFileDevice::ReadOwner | QFileDevice::WriteOwner, false},
                          Case{"rwxr-xr-x", rwx | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther, true}}) {
        const QString folder = QDir(base).filePath(QString::fromLatin1(c.name));
        QDir().mkpath(folder);
        QFile::setPermissions(folder, c.perms);
        // For root each case counts as usable, whatever its bits say. The missing folder and the
        // plain file below are refused for root as well.
        EXPECT_EQ(BackupSettingsViewController::panelShouldEnableURL(folder), c.usable || root) << c.name;
    }
    EXPECT_FALSE(BackupSettingsViewController::panelShouldEnableURL(QDir(base).filePath(QStringLiteral("missing"))));
    QFile file(QDir(base).filePath(QStringLiteral("a-file")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_FALSE(BackupSettingsViewController::panelShouldEnableURL(file.fileName()));
    // The refusal needs a path that cannot be used. No folder's bits stop root, so root is given
    // the plain file instead.
    pane->setFolderChooser([&](const QString&) { return root ? file.fileName() : QDir(base).filePath(QStringLiteral("rx")); });
    pane->browse();
    EXPECT_EQ(pane->statusLabel()->stringValue(), LSTR(QStringLiteral("ALERT_BACKUP_FOLDER_NOT_WRITABLE")));
    pane->setFolderChooser([&](const QString&) { return QDir(base).filePath(QStringLiteral("rwx")); });
    pane->browse();
    // The backups do not go straight into the chosen folder but into a subfolder, which the pane
    // creates and whose path it stores and shows.
    const QString chosen = QDir(QDir(base).filePath(QStringLiteral("rwx"))).filePath(QStringLiteral("TalloraBackups"));
    EXPECT_EQ(TLDefaultsStorage::backupsFolderPath(), chosen);
    EXPECT_EQ(pane->filePathTextfield()->stringValue(), chosen);
    EXPECT_TRUE(QFileInfo(chosen).isDir());
    // Gives the owner full rights again, so that clearing the test folders later is not stopped by
    // the missing bits.
    for (const char* n : {"rx", "rw"})
        QFile::setPermissions(QDir(base).filePath(QString::fromLatin1(n)), rwx);
    NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(PreferencesWindowTest, ARefusedRestoreIsShownAndCancelledOnesDoNothing)
{
    window()->openPreferencePanel(5);
    auto* pane = qobject_cast<BackupSettingsViewController*>(window()->currentPane());
    ASSERT_NE(pane, nullptr);
    const QString archive = QDir(testsupport::freshFolder(QStringLiteral("settings-crafted"))).filePath(QStringLiteral("x.zip"));
    // A well-formed archive with one folder and one text file but no book, so the restore has to
    // refuse it for its content. The folder entry needs its own mode, as the default marks a plain
    // file.
    ASSERT_TRUE(writeCraftedZip(archive, {{"B/", {}, 040755}, {"B/notes.txt", "x"}}));
    pane->setFileChooser([&](const QString&) { return archive; });
    bool asked = false;
    pane->setRestoreConfirmation([&] {
        asked = true;
        return false;
    });
    int ended = 0;
    // Starts as true, so the false expected below can only come from the callback.
    bool ok = true;
    pane->setRestoreEnded([&](bool success, const QString&) {
        ++ended;
        ok = success;
    });
    pane->tapRestoreBackup();
    EXPECT_TRUE(asked);
    // Saying no ends it quietly: the end callback is not called, not even with a failure.
    EXPECT_EQ(ended, 0);
    pane->setRestoreConfirmation([] { return true; });
    pane->tapRestoreBackup();
    // The restore goes on after the call returns, so the result is waited for. The count also
    // shows that only the confirmed attempt reported an end.
    ASSERT_TRUE(testsupport::spinUntil([&] { return ended == 1; }, 30s));
    EXPECT_FALSE(ok);
    // Only the beginning is compared, which leaves room for a reason after the fixed text.
    EXPECT_TRUE(pane->statusLabel()->stringValue().startsWith(LSTR(QStringLiteral("ALERT_BACKUP_RESTORE_FAILED"))));
    EXPECT_TRUE(pane->restoreButton()->isEnabled());
    // The refused archive must not cost the user the present book: its store file is still in
    // place.
    EXPECT_TRUE(QFile::exists(QDir(FSHelper::applicationDataDirectory()).filePath(DataAccessor::storeFileName())));
}
