#pragma once
// The sheet over the main window while the first sync of an account runs:
// the step, a bar, and Cancel, which asks, then ends the sync and leaves the
// account (a book this computer brought into it stays here). Its window
// controller announces the sheet's start and end on the default
// notification centre.
#include "app/toolkit/TLAlertView.h"
#include "app/toolkit/TLModalWindowController.h"

#include <memory>

namespace platform::ui {
class ProgressIndicator;
}

class InitialSyncModalWindowController : public TLModalWindowController {
    Q_OBJECT
public:
    InitialSyncModalWindowController();
    ~InitialSyncModalWindowController() override;
    bool runAsSheet() const override { return true; }
    void modalWillStart() override;
    void modalDidEnd() override;
    bool sendEndNotification() const { return sendEndNotification_; }

private:
    bool sendEndNotification_ = false;
};

class InitialSyncProgressViewController : public ModalScrollViewController, public TLAlertViewDelegate {
    Q_OBJECT
public:
    static std::unique_ptr<InitialSyncProgressViewController> create();
    ~InitialSyncProgressViewController() override;

    void showAboveWindow(platform::ui::Window* parent);
    double progressValue() const;
    void setProgressValue(double value);
    TextField* progressMessageLabel() { view(); return progressMessageLabel_; }
    Button* cancelButton() { view(); return btnCancel_; }
    // The open cancel question, or none.
    TLAlertView* cancelAlertView() const { return cancelAlertView_.get(); }

    void tapCancel();
    void dismiss();
    void alertViewDidDismissWithButtonIndex(TLAlertView* alert, long index) override;

protected:
    View* buildView() override;
    void viewDidLoad() override;
    std::unique_ptr<TLModalWindowController> createModalWindowController() override;
    bool processKeyPressing(QKeyEvent* event) override;

private:
    platform::ui::ProgressIndicator* progressView_ = nullptr;
    TextField* progressMessageLabel_ = nullptr;
    TextField* lblSync_ = nullptr;
    Button* btnCancel_ = nullptr;
    std::shared_ptr<TLAlertView> cancelAlertView_;
};
