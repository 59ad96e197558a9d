#pragma once
// The sheet that connects this computer to the receipts storage (the cloud
// drive), shows the first full scan of receipts after connecting, keeps the
// Wi-Fi-only choice, and disconnects again, keeping or deleting the local
// receipt files. While the drive's sign-in page is open in the browser the
// sheet says so and offers Cancel.
//
// One of four panels shows: not connected (help and Connect), waiting for
// the browser, scanning (progress), connected (which service, Disconnect).
#include "app/settings/BaseSettingsViewController.h"
#include "platform/foundation/Error.h"

#include <memory>

namespace platform::ui {
class ProgressIndicator;
}
class SyncReceiptsService;
class ReceiptsSyncSettingsViewController;

class ReceiptsSyncSettingsViewControllerDelegate {
public:
    virtual ~ReceiptsSyncSettingsViewControllerDelegate() = default;
    virtual void doneButtonWasPressed(ReceiptsSyncSettingsViewController* sheet) = 0;
};

class ReceiptsSyncSettingsViewController : public BaseSettingsViewController {
    Q_OBJECT
public:
    static std::unique_ptr<ReceiptsSyncSettingsViewController> create();
    // A sign-in still waiting for the browser ends with the sheet.
    ~ReceiptsSyncSettingsViewController() override;
    QString titleString() const override;
    void setDelegate(ReceiptsSyncSettingsViewControllerDelegate* d) { delegate_ = d; }

    // Actions.
    void tapConnect();
    void tapDisconnect();
    void tapDone();
    // The scan goes on in the receipts queue; the sheet closes.
    void tapContinueInitialSyncInBG() { tapDone(); }
    // Ends the sign-in waiting for the browser.
    void tapCancelSignIn();
    void valueChangedInView(Control* sender);
    void updateSections();

    bool isInitialSyncInStep() const { return isInitialSyncInStep_; }
    bool isWaitingForBrowser() const { return waitingForBrowser_; }

    // The panels and controls (tests).
    View* serviceSelectViewFrame() { view(); return serviceSelectViewFrame_; }
    View* serviceInfoViewFrame() { view(); return serviceInfoViewFrame_; }
    View* initialSyncProgressViewFrame() { view(); return initialSyncProgressViewFrame_; }
    View* browserWaitViewFrame() { view(); return browserWaitViewFrame_; }
    TextField* servicesHelpLabel() { view(); return servicesHelpLabel_; }
    TextField* serviceInfoHelpLabel() { view(); return serviceInfoHelpLabel_; }
    ImageView* serviceInfoLogoImageView() { view(); return serviceInfoLogoImageView_; }
    Button* connectButton() { view(); return connectButton_; }
    Button* serviceInfoDisconnectButton() { view(); return serviceInfoDisconnectButton_; }
    Button* syncOnWiFiOnlyCheckBox() { view(); return syncOnWiFiOnlyCheckBox_; }
    platform::ui::ProgressIndicator* initialSyncProgressView() { view(); return initialSyncProgressView_; }
    Button* initialSyncContinueInBGButton() { view(); return initialSyncContinueInBGButton_; }
    Button* cancelSignInButton() { view(); return cancelSignInButton_; }
    Button* doneButton() { view(); return doneButton_; }

    // The logo file names by provider type.
    static QString logoFileNameForProviderType(int type);

protected:
    View* buildView() override;
    void viewDidLoad() override;
    bool processKeyPressing(QKeyEvent* event) override;

private:
    // anyNetwork: the user agreed to transfer off Wi-Fi.
    void signIn(const std::shared_ptr<SyncReceiptsService>& service, bool anyNetwork);
    void signInResult(bool cancelled, const Error* error);
    void startFirstScan();

    ReceiptsSyncSettingsViewControllerDelegate* delegate_ = nullptr;
    TextField* titleLabel_ = nullptr;
    View* sectionsHolderViewFrame_ = nullptr;
    View* serviceSelectViewFrame_ = nullptr;
    TextField* servicesHelpLabel_ = nullptr;
    Button* connectButton_ = nullptr;
    View* serviceInfoViewFrame_ = nullptr;
    TextField* serviceInfoHelpLabel_ = nullptr;
    ImageView* serviceInfoLogoImageView_ = nullptr;
    Button* serviceInfoDisconnectButton_ = nullptr;
    View* browserWaitViewFrame_ = nullptr;
    TextField* browserWaitMessage_ = nullptr;
    platform::ui::ProgressIndicator* browserWaitIndicator_ = nullptr;
    Button* cancelSignInButton_ = nullptr;
    Button* syncOnWiFiOnlyCheckBox_ = nullptr;
    View* initialSyncProgressViewFrame_ = nullptr;
    TextField* initialSyncMessage_ = nullptr;
    platform::ui::ProgressIndicator* initialSyncProgressView_ = nullptr;
    Button* initialSyncContinueInBGButton_ = nullptr;
    Button* doneButton_ = nullptr;
    bool isInitialSyncInStep_ = false;
    bool waitingForBrowser_ = false;
    bool anyNetwork_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
