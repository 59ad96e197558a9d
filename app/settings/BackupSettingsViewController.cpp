/*
 * Connects the backup controls to the settings held by TLBackupManager and starts restores through
 * its shared instance. Values flow from the manager into the controls when the view loads and each
 * time the pane is about to appear. User changes flow back through the handlers, which store the
 * value and then post the change notification. A restore passes through a busy check, a file
 * choice and a confirmation before it starts, and its callback brings the controls back to rest.
 * Callbacks given to the manager hold a QPointer, because the pane may be destroyed before they
 * run.
 */
#include "app/settings/BackupSettingsViewController.h"

#include "app/settings/TLBackupManager.h"
#include "app/toolkit/IOSCompatibility.h"
#include "app/toolkit/TLAlertView.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TLDefaultsStorage.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/PopUpButton.h"

#include <QDir>
#include <algorithm>
#include <QFileDialog>
#include <QFileInfo>

using platform::ui::PopUpButton;
using platform::ui::ProgressIndicator;

namespace {
// The position in this list is the stored frequency value, 0 to 3. Reordering the keys would
// change the meaning of settings already saved, and adding one also needs the range check in
// readParametersFromDefaults widened.
const char* const kFrequencyKeys[] = {"QUIT_BACKUP_FREQUENCY_ITEM", "DAY_BACKUP_FREQUENCY_ITEM", "WEEK_BACKUP_FREQUENCY_ITEM",
                                      "MONTH_BACKUP_FREQUENCY_ITEM"};

// Blocks until the dialog closes. An empty string means cancelled or nothing selected, and callers
// treat it as a reason to stop quietly.
QString runDialog(bool folders, const QString& title, const QString& start)
{
    QFileDialog dialog(nullptr, title, start);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(folders ? QFileDialog::Directory : QFileDialog::ExistingFile);
    if (folders)
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setLabelText(QFileDialog::Accept, title);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}
} // namespace

BackupSettingsViewController::BackupSettingsViewController() = default;

BackupSettingsViewController::~BackupSettingsViewController()
{
    // Asks for the existing instance so that closing the pane does not create a manager merely to
    // clear its handler.
    if (TLBackupManager* m = TLBackupManager::existingInstance())
        m->setProgressHandler({});
}

std::unique_ptr<BackupSettingsViewController> BackupSettingsViewController::create()
{
    auto c = std::make_unique<BackupSettingsViewController>();
    c->view();
    return c;
}

QString BackupSettingsViewController::titleString() const
{
    return LSTR(QStringLiteral("SETTINGS_TITLE_BACKUP"));
}

View* BackupSettingsViewController::buildView()
{
    View* v = BaseSettingsViewController::buildView();
    // viewDidLoad takes this frame as the pane's default size, so the layout below must fit into
    // 580 by 340.
    v->setFrameSize({580, 340});
    enableCheckBox_ = new Button({40, 28, 500, 24}, Button::Type::Switch);
    enableCheckBox_->setHandler([this](Control*) { checkEnable(); });
    v->addSubview(enableCheckBox_);
    filePathTextfield_ = new TextField({40, 66, 370, 26}, false);
    filePathTextfield_->setSelectable(true);
    filePathTextfield_->setBordered(true);
    filePathTextfield_->setAutoresizingMask(View::WidthSizable);
    v->addSubview(filePathTextfield_);
    browseButton_ = new Button({420, 64, 120, 30});
    browseButton_->setAutoresizingMask(View::MinXMargin);
    browseButton_->setHandler([this](Control*) { browse(); });
    v->addSubview(browseButton_);
    frequencyBoxLabel_ = TextField::label(QString(), {40, 112, 220, 22});
    v->addSubview(frequencyBoxLabel_);
    frequencyBox_ = new PopUpButton({270, 108, 200, 28});
    frequencyBox_->setHandler([this](Control*) { frequencyChanged(); });
    v->addSubview(frequencyBox_);
    backupNumberBoxLabel_ = TextField::label(QString(), {40, 150, 220, 22});
    v->addSubview(backupNumberBoxLabel_);
    backupNumberBox_ = new PopUpButton({270, 146, 90, 28});
    backupNumberBox_->setHandler([this](Control*) { numberChanged(); });
    v->addSubview(backupNumberBox_);
    restoreButton_ = new Button({40, 206, 200, 32});
    restoreButton_->setHandler([this](Control*) { tapRestoreBackup(); });
    v->addSubview(restoreButton_);
    progressBar_ = new ProgressIndicator({40, 252, 500, 14}, ProgressIndicator::Style::Bar);
    progressBar_->setIndeterminate(false);
    progressBar_->setMinMax(0, 1);
    progressBar_->setHidden(true);
    progressBar_->setAutoresizingMask(View::WidthSizable);
    v->addSubview(progressBar_);
    statusLabel_ = TextField::label(QString(), {40, 272, 500, 44});
    statusLabel_->setAutoresizingMask(View::WidthSizable);
    v->addSubview(statusLabel_);
    return v;
}

void BackupSettingsViewController::viewDidLoad()
{
    // Until the view has loaded, defaultSize() reports -1 by -1.
    defaultSize_ = view()->frame().size;
    for (const char* key : kFrequencyKeys)
        frequencyBox_->addItemWithTitle(LSTR(QString::fromLatin1(key)));
    // Titles run from 1 to 10, so the number n sits at index n - 1. The clamp in
    // readParametersFromDefaults and the title parsing in numberChanged depend on this.
    for (int i = 1; i <= 10; ++i)
        backupNumberBox_->addItemWithTitle(QString::number(i));
    frequencyBoxLabel_->setStringValue(LSTR(QStringLiteral("FREQUENCY_CB_TITLE")));
    backupNumberBoxLabel_->setStringValue(LSTR(QStringLiteral("BACKUP_NUMBERS_CB_TITLE")));
    browseButton_->setTitle(LSTR(QStringLiteral("BTN_IMAGE_LIST_BROWSE")));
    restoreButton_->setTitle(LSTR(QStringLiteral("BTN_RESTORE_BACKUP")));
    enableCheckBox_->setTitle(LSTR(QStringLiteral("LBL_ENABLE_AUTOMATIC_BACKUPS")));
    // Must follow the filling of both pop-ups, since it selects items by index.
    readParametersFromDefaults();
}

void BackupSettingsViewController::viewWillAppear(bool)
{
    readParametersFromDefaults();
    TLBackupManager* m = TLBackupManager::sharedInstance();
    QPointer<BackupSettingsViewController> self(this);
    // The handler outlives this call, so it checks the pane before touching the bar. A share of
    // 0.4 shows the bar at 40 percent, and 1.0 or more hides it.
    m->setProgressHandler([self](double share) {
        if (!self)
            return;
        self->progressBar_->setHidden(share >= 1.0);
        self->progressBar_->setDoubleValue(share);
    });
}

// Copies the manager's settings into the controls without writing anything back. While reading_ is
// set, the two pop-up handlers return early, so a selection made here is neither stored nor
// announced as a user change.
void BackupSettingsViewController::readParametersFromDefaults()
{
    reading_ = true;
    const bool on = TLBackupManager::backupsCreationIsEnabled();
    enableCheckBox_->setState(on ? Button::On : Button::Off);
    setEnabledAdditionalControls(on);
    filePathTextfield_->setStringValue(TLBackupManager::backupsFolderPath());
    // Stored counts outside the menu are shown as the nearest end: 0 becomes 1 at index 0, and 25
    // becomes 10 at index 9. The stored value itself stays as it was.
    backupNumberBox_->selectItemAtIndex(std::clamp(TLBackupManager::numberOfBackupsToKeep(), 1, 10) - 1);
    const int frequency = TLBackupManager::backupsCreationFrequency();
    // An unknown frequency falls back to the first item, the quit one.
    frequencyBox_->selectItemAtIndex(frequency >= 0 && frequency <= 3 ? frequency : 0);
    reading_ = false;
}

// The restore button is left out on purpose of this list's scope: restoring stays possible while
// automatic backups are off.
void BackupSettingsViewController::setEnabledAdditionalControls(bool on)
{
    for (Control* c : std::initializer_list<Control*>{filePathTextfield_, browseButton_, frequencyBoxLabel_, backupNumberBoxLabel_,
                                                      frequencyBox_, backupNumberBox_})
        c->setEnabled(on);
}

void BackupSettingsViewController::checkEnable()
{
    const bool on = enableCheckBox_->state() == Button::On;
    TLBackupManager::setBackupsCreationIsEnabled(on);
    setEnabledAdditionalControls(on);
    didChangeBackupSettings();
}

void BackupSettingsViewController::frequencyChanged()
{
    if (reading_)
        return;
    TLBackupManager::setBackupsCreationFrequency(int(frequencyBox_->indexOfSelectedItem()));
    didChangeBackupSettings();
}

void BackupSettingsViewController::numberChanged()
{
    if (reading_)
        return;
    // The item titles are the plain numbers, so the title "7" is stored as 7 with no index
    // arithmetic.
    TLBackupManager::setNumberOfBackupsToKeep(backupNumberBox_->titleOfSelectedItem().toInt());
    didChangeBackupSettings();
}

bool BackupSettingsViewController::panelShouldEnableURL(const QString& folder)
{
    const QFileInfo info(folder);
    // On Unix-like systems a directory needs the execute permission to be entered, so read and
    // write alone are not enough.
    return info.isDir() && info.isReadable() && info.isWritable() && info.isExecutable();
}

// Returns false with the stored path untouched when the parent is unsuitable. Otherwise it appends
// the fixed folder name, stores and shows the result, clears any earlier error and announces the
// change.
bool BackupSettingsViewController::chooseBackupsParentFolder(const QString& parent)
{
    if (!panelShouldEnableURL(parent)) {
        setText(statusLabel_, LSTR(QStringLiteral("ALERT_BACKUP_FOLDER_NOT_WRITABLE")));
        return false;
    }
    const QString path = QDir(parent).filePath(TLDefaultsStorage::backupsFolderName());
    const QFileInfo info(path);
    if (!info.isDir() && !QDir().mkpath(path))
        logMessage("NSLog", LogLevel::Error, "Backup folder was not created: %@", path);
    TLBackupManager::setBackupsFolderPath(path);
    filePathTextfield_->setStringValue(path);
    setText(statusLabel_, QString());
    didChangeBackupSettings();
    return true;
}

void BackupSettingsViewController::browse()
{
    // The panel picks a parent, so it opens one level above the current folder: for
    // /data/TalloraBackups it starts in /data.
    const QString start = QFileInfo(TLBackupManager::backupsFolderPath()).absolutePath();
    const QString chosen = folderChooser_ ? folderChooser_(start) : runDialog(true, LSTR(QStringLiteral("BACKUP_SAVE_PANEL_CHOOSE_BTN_TITLE")), start);
    if (chosen.isEmpty())
        return;
    // With a folder chooser installed, the refusal appears only in the status label, so no modal
    // alert blocks the caller.
    if (!chooseBackupsParentFolder(chosen) && !folderChooser_)
        AlertViewHelper::showAlertViewWithMessage(LSTR(QStringLiteral("ALERT_BACKUP_FOLDER_NOT_WRITABLE")), LSTR(QStringLiteral("BTN_DISMISS")));
}

void BackupSettingsViewController::tapRestoreBackup()
{
    TLBackupManager* m = TLBackupManager::sharedInstance();
    // Checked before any dialog opens, so the user is not asked for a file that could not be
    // restored at that moment.
    if (m->isRestoring() || m->isBackupRunning()) {
        setText(statusLabel_, LSTR(QStringLiteral("LBL_BACKUP_BUSY")));
        return;
    }
    const QString start = TLBackupManager::backupsFolderPath();
    const QString chosen = fileChooser_ ? fileChooser_(start) : runDialog(false, LSTR(QStringLiteral("BTN_RESTORE_BACKUP")), start);
    if (chosen.isEmpty())
        return;
    bool go = false;
    if (confirmRestore_) {
        go = confirmRestore_();
    } else {
        TLAlertView alert(QString(), LSTR(QStringLiteral("ALERT_BACKUP_RESTORE")), nullptr, LSTR(QStringLiteral("BTN_CANCEL")),
                          {LSTR(QStringLiteral("BTN_CONTINUE"))});
        // The result 1 stands for the Continue button, the first one after Cancel; other results
        // leave everything unchanged.
        go = alert.show() == 1;
    }
    if (!go)
        return;
    // Stays disabled until showRestoreOutcome runs, which prevents a second start from this pane.
    // The bar is indeterminate because the restore callback reports only the end, not a share.
    restoreButton_->setEnabled(false);
    progressBar_->setIndeterminate(true);
    progressBar_->setHidden(false);
    progressBar_->startAnimation();
    setText(statusLabel_, LSTR(QStringLiteral("LBL_BACKUP_RESTORING")));
    QPointer<BackupSettingsViewController> self(this);
    // If the pane is gone by the time the restore ends, the outcome is dropped here.
    m->restoreFromBackup(chosen, [self](bool ok, const QString& failure) {
        if (self)
            self->showRestoreOutcome(ok, failure);
    });
}

// Undoes the busy state set by tapRestoreBackup, for success and failure alike, then reports. The
// failure text goes on a second line of the status label. An installed restoreEnded_ callback
// replaces the closing alert.
void BackupSettingsViewController::showRestoreOutcome(bool ok, const QString& failure)
{
    restoreButton_->setEnabled(true);
    progressBar_->stopAnimation();
    progressBar_->setIndeterminate(false);
    progressBar_->setHidden(true);
    const QString text = ok ? LSTR(QStringLiteral("ALERT_BACKUP_RESTORED")) : LSTR(QStringLiteral("ALERT_BACKUP_RESTORE_FAILED"));
    setText(statusLabel_, ok ? text : text + QStringLiteral("\n") + failure);
    if (restoreEnded_)
        restoreEnded_(ok, failure);
    else if (ok)
        AlertViewHelper::showAlertViewWithMessage(text, LSTR(QStringLiteral("BTN_OK")));
    else
        AlertViewHelper::showAlertViewWithMessageDetails(text, failure, LSTR(QStringLiteral("BTN_DISMISS")));
}

void BackupSettingsViewController::didChangeBackupSettings()
{
    NotificationCenter::defaultCenter().postNotificationName(kDidChangeBackupSettingsNotification, nullptr);
}
