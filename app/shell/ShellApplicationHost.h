#pragma once
// The shell's side of ApplicationHost: the screens' questions answered by
// the application delegate and the main window, whichever of them exists.
// Header only, for the delegate's and the main window's sources.
#include "app/shell/macTalloraAppDelegate.h"
#include "app/shell/macTalloraViewController.h"
#include "app/shell/sidebar/TLScheduledBudgeButton.h"
#include "app/toolkit/ApplicationHost.h"

namespace shell {

// Holds no state of its own: each answer asks the delegate or the main
// window of the moment, and is that of no main window when there is none.
class MainWindowApplicationHost final : public ApplicationHost {
public:
    bool isPinScreenShown() const override
    {
        macTalloraAppDelegate* app = macTalloraAppDelegate::sharedDelegate();
        return app && app->appState() == AppStatePinScreen;
    }
    bool isPasswordScreenVisible() const override
    {
        macTalloraViewController* main = macTalloraViewController::sharedMacTalloraViewController();
        return main && main->isPasswordScreenVisible();
    }
    void setProtectionAppState() override
    {
        if (macTalloraAppDelegate* app = macTalloraAppDelegate::sharedDelegate())
            app->setProtectionAppState();
    }
    bool isSyncInProgress() const override { return macTalloraViewController::isSyncInProgress(); }
    void setSignUpProcess(bool on) override
    {
        if (macTalloraViewController* main = macTalloraViewController::sharedMacTalloraViewController())
            main->setSignUpProcess(on);
    }
    bool filtersShowOnlyTypeFiltersPopup() const override
    {
        macTalloraAppDelegate* app = macTalloraAppDelegate::sharedDelegate();
        return app && app->filtersShowOnlyTypeFiltersPopup();
    }
    void setFiltersShowOnlyTypeFiltersPopup(bool on) override
    {
        if (macTalloraAppDelegate* app = macTalloraAppDelegate::sharedDelegate())
            app->setFiltersShowOnlyTypeFiltersPopup(on);
    }

    platform::ui::Window* mainWindow() const override
    {
        macTalloraViewController* main = macTalloraViewController::sharedMacTalloraViewController();
        return main ? main->window() : nullptr;
    }
    platform::ui::Menu* mainMenu() const override
    {
        macTalloraViewController* main = macTalloraViewController::sharedMacTalloraViewController();
        return main ? main->mainMenu() : nullptr;
    }
    TLViewController* accountScreenInUse() const override
    {
        macTalloraViewController* main = macTalloraViewController::sharedMacTalloraViewController();
        MainContentViewController* content = main ? main->mainContentViewController() : nullptr;
        return content ? content->accountController() : nullptr;
    }
    CreateBudgetControllerDelegate* budgetFormDelegate() const override
    {
        macTalloraViewController* main = macTalloraViewController::sharedMacTalloraViewController();
        return main ? main->mainSideBarController() : nullptr;
    }

    void exportReport(const CustomReportPtr& report, const QVariantMap& options) override
    {
        macTalloraViewController* main = macTalloraViewController::sharedMacTalloraViewController();
        if (!main)
            return;
        main->setExportInfo(options);
        main->showReport(report, false);
        main->exportReportBackground(report, nullptr);
    }
    void scheduleTransaction(const std::shared_ptr<Transaction>& transaction) override
    {
        TLScheduledBudgeButton::scheduleTransaction(transaction);
    }
    void reportOnlineBankError(qint64 code, const QString& serviceId, const QString& customerId, const QString& refreshItemId,
                               const QString& accountId, const QString& bankId, const QString& reportedFrom) override
    {
        if (macTalloraViewController* main = macTalloraViewController::sharedMacTalloraViewController())
            main->reportOBErrorWithCode(code, serviceId, customerId, refreshItemId, accountId, bankId, reportedFrom);
    }
};

// Makes the shell's host the one screens reach (a test's stand-in still comes
// first). The application delegate and the main window call it when made.
inline void installApplicationHost()
{
    static MainWindowApplicationHost host;
    ApplicationHost::setShellHost(&host);
}

} // namespace shell
