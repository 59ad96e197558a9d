#pragma once
// The Backup pane: switches automatic backups on and off, chooses the backups
// folder, the frequency and how many backups are kept, and restores a backup
// file after a confirmation, showing how it went. Its settings are the backup
// manager's; every change is announced with "didChangeBackupSettings".
#include "app/settings/BaseSettingsViewController.h"

#include <functional>
#include <memory>

namespace platform::ui {
class PopUpButton;
class ProgressIndicator;
}

class BackupSettingsViewController : public BaseSettingsViewController {
    Q_OBJECT
public:
    BackupSettingsViewController();
    ~BackupSettingsViewController() override;
    static std::unique_ptr<BackupSettingsViewController> create();

    QString titleString() const override;
    Size defaultSize() const override { return defaultSize_; }
    void viewWillAppear(bool animated) override;

    void readParametersFromDefaults();
    void setEnabledAdditionalControls(bool on);
    void checkEnable();
    void frequencyChanged();
    void numberChanged();
    void browse();
    void tapRestoreBackup();
    void didChangeBackupSettings();
    // Whether a folder may hold backups: this user can list, enter and write it.
    static bool panelShouldEnableURL(const QString& folder);
    // Takes the chosen parent folder P: the backups go to P/"TalloraBackups".
    bool chooseBackupsParentFolder(const QString& parent);

    // Seams for the panels and the confirmation (tests answer them).
    void setFolderChooser(std::function<QString(const QString& start)> fn) { folderChooser_ = std::move(fn); }
    void setFileChooser(std::function<QString(const QString& start)> fn) { fileChooser_ = std::move(fn); }
    void setRestoreConfirmation(std::function<bool()> fn) { confirmRestore_ = std::move(fn); }
    // Told how a restore ended (after the pane has shown it).
    void setRestoreEnded(std::function<void(bool ok, const QString& failure)> fn) { restoreEnded_ = std::move(fn); }

    Button* enableCheckBox() { view(); return enableCheckBox_; }
    TextField* filePathTextfield() { view(); return filePathTextfield_; }
    Button* browseButton() { view(); return browseButton_; }
    Button* restoreButton() { view(); return restoreButton_; }
    platform::ui::PopUpButton* frequencyBox() { view(); return frequencyBox_; }
    platform::ui::PopUpButton* backupNumberBox() { view(); return backupNumberBox_; }
    TextField* statusLabel() { view(); return statusLabel_; }
    platform::ui::ProgressIndicator* progressBar() { view(); return progressBar_; }

protected:
    View* buildView() override;
    void viewDidLoad() override;

private:
    void showRestoreOutcome(bool ok, const QString& failure);
    Button *enableCheckBox_ = nullptr, *browseButton_ = nullptr, *restoreButton_ = nullptr;
    TextField *filePathTextfield_ = nullptr, *frequencyBoxLabel_ = nullptr, *backupNumberBoxLabel_ = nullptr, *statusLabel_ = nullptr;
    platform::ui::PopUpButton *frequencyBox_ = nullptr, *backupNumberBox_ = nullptr;
    platform::ui::ProgressIndicator* progressBar_ = nullptr;
    Size defaultSize_{-1, -1};
    std::function<QString(const QString&)> folderChooser_, fileChooser_;
    std::function<bool()> confirmRestore_;
    std::function<void(bool, const QString&)> restoreEnded_;
    bool reading_ = false;
};
