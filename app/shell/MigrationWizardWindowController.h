#pragma once
// The only window of a launch whose store was written by an older data
// model: a title, a waiting text and a spinning indicator while the store is
// migrated on a worker. Success hands over to the delegate; failure can only
// end the program.
#include "app/toolkit/TLAlertView.h"
#include "platform/ui/Window.h"

#include <memory>

class MigrationWizardWindowController;

// A failure that ends the launch: to the log when logging is on, else to
// standard error, so that it is never lost.
void logStartupFailure(const QString& text);

class MigrationWizardWindowControllerDelegate {
public:
    virtual ~MigrationWizardWindowControllerDelegate() = default;
    virtual void migrationWizardViewControllerDidFinishMigration(MigrationWizardWindowController* controller) = 0;
};

class MigrationWizardWindowController : public platform::ui::WindowController, public TLAlertViewDelegate {
    Q_OBJECT
public:
    static constexpr int kFailureExitStatus = 255;

    MigrationWizardWindowController();
    ~MigrationWizardWindowController() override;
    static std::unique_ptr<MigrationWizardWindowController> create();

    MigrationWizardWindowControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(MigrationWizardWindowControllerDelegate* d) { delegate_ = d; }
    void showWindow() override;
    void migrationHelperDidCompleteMigration(bool ok);
    void alertViewDidDismissWithButtonIndex(TLAlertView* alert, long index) override;

    TextField* titleLabel() const { return titleLabel_; }
    TextField* textLabel() const { return textLabel_; }
    ProgressIndicator* activityIndicatorView() const { return indicator_; }
    TLAlertView* migrationFailedAlert() const { return failedAlert_.get(); }

protected:
    std::unique_ptr<platform::ui::Window> loadWindow() override;

private:
    MigrationWizardWindowControllerDelegate* delegate_ = nullptr;
    TextField* titleLabel_ = nullptr;
    TextField* textLabel_ = nullptr;
    ProgressIndicator* indicator_ = nullptr;
    std::unique_ptr<TLAlertView> failedAlert_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
