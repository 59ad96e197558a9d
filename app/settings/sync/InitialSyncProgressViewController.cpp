/*
 * Builds and drives the first-sync sheet. Callers push a share from 0 to 1 into the bar through
 * setProgressValue, while the Cancel button and Escape both lead to tapCancel. That pauses the
 * sync and opens a question, whose answer comes back through alertViewDidDismissWithButtonIndex
 * and decides whether to log out. cancelAlertView_ marks the question as open and stops a second
 * one from being asked. The window controller posts the notifications around the sheet's run.
 */
#include "app/settings/sync/InitialSyncProgressViewController.h"

#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Window.h"

#include <QKeyEvent>
#include <QPointer>

using platform::ui::ProgressIndicator;

namespace {
const QString kStarted = QStringLiteral("kInitialSyncStartedNotification");
const QString kEnded = QStringLiteral("kInitialSyncEndedNotification");

void announce(const QString& name)
{
    NotificationCenter::defaultCenter().postNotificationName(name);
}
} // namespace

InitialSyncModalWindowController::InitialSyncModalWindowController() : TLModalWindowController(QStringLiteral("InitialSyncModalWindowController")) {}

InitialSyncModalWindowController::~InitialSyncModalWindowController()
{
    // The flag is set only in modalWillStart, so a controller whose sheet never started posts no
    // end.
    if (sendEndNotification_)
        announce(kEnded);
}

void InitialSyncModalWindowController::modalWillStart()
{
    announce(kStarted);
    sendEndNotification_ = true;
    TLModalWindowController::modalWillStart();
}

void InitialSyncModalWindowController::modalDidEnd()
{
    if (sendEndNotification_)
        announce(kEnded);
    TLModalWindowController::modalDidEnd();
}

std::unique_ptr<InitialSyncProgressViewController> InitialSyncProgressViewController::create()
{
    auto c = std::make_unique<InitialSyncProgressViewController>();
    // Asking for the view here runs buildView, so the label, bar and button pointers are set
    // before the caller gets the controller.
    c->view();
    return c;
}

InitialSyncProgressViewController::~InitialSyncProgressViewController()
{
    // The question was given this object as its delegate, so it is closed while the object still
    // exists.
    if (cancelAlertView_)
        cancelAlertView_->tapHiddenCloseButton();
}

std::unique_ptr<TLModalWindowController> InitialSyncProgressViewController::createModalWindowController()
{
    return std::make_unique<InitialSyncModalWindowController>();
}

View* InitialSyncProgressViewController::buildView()
{
    View* root = ModalScrollViewController::buildView();
    const double w = 460, h = 220;
    root->setFrameSize({w, h});
    // The base class brings a scroll area and a Done button that this sheet has no use for; only
    // its title label is kept, moved to y 176 (220 - 44).
    contentScrollView()->setHidden(true);
    doneButton()->setHidden(true);
    titleLabel()->setFrame({20, h - 44, w - 40, 24});
    progressMessageLabel_ = TextField::label(QString(), {20, h - 84, w - 40, 22});
    root->addSubview(progressMessageLabel_);
    progressView_ = new ProgressIndicator({20, h - 110, w - 40, 14}, ProgressIndicator::Style::Bar);
    progressView_->setIndeterminate(false);
    // The same range that setProgressValue clamps to; change both together.
    progressView_->setMinMax(0, 1);
    root->addSubview(progressView_);
    lblSync_ = TextField::label(QString(), {20, 60, w - 40, 40});
    root->addSubview(lblSync_);
    btnCancel_ = new Button({w - 140, 14, 120, 32});
    btnCancel_->setKeyEquivalent(QStringLiteral("\x1b"));
    btnCancel_->setHandler([this](Control*) { tapCancel(); });
    root->addSubview(btnCancel_);
    return root;
}

void InitialSyncProgressViewController::viewDidLoad()
{
    titleLabel()->setStringValue(LSTR(QStringLiteral("LBL_SYNCDATA_TITLE")));
    progressMessageLabel_->setStringValue(LSTR(QStringLiteral("LBL_SYNCDATA_DOWNLOADING")));
    lblSync_->setStringValue(LSTR(QStringLiteral("LBL_SYNCDATA_MSG1")));
    btnCancel_->setTitle(LSTR(QStringLiteral("BTN_CANCEL")));
}

void InitialSyncProgressViewController::showAboveWindow(platform::ui::Window* parent)
{
    TLViewController::showAboveWindow(parent);
    progressView_->startAnimation();
}

double InitialSyncProgressViewController::progressValue() const
{
    return progressView_ ? progressView_->doubleValue() : 0;
}

void InitialSyncProgressViewController::setProgressValue(double value)
{
    // Builds the view if need be, since progressView_ is null until then. Values outside the range
    // are pinned: 1.3 shows as 1, -0.2 as 0.
    view();
    progressView_->setDoubleValue(std::clamp(value, 0.0, 1.0));
}

void InitialSyncProgressViewController::tapCancel()
{
    // Escape gets here without going through the button, so the button's disabled state has to be
    // checked by hand.
    if (!btnCancel_->isEnabled() || cancelAlertView_)
        return;
    btnCancel_->setEnabled(false);
    if (TalloraManager* f = TalloraManager::sharedManager())
        f->syncPauseCurrentSync();
    cancelAlertView_ = std::make_shared<TLAlertView>(QString(), LSTR(QStringLiteral("ALERT_CANCEL_SYNC_AND_LOGOUT")), this,
                                                     LSTR(QStringLiteral("BTN_CONTINUE_SYNC")), QStringList{LSTR(QStringLiteral("BTN_CANCEL"))});
    // The answer handler resets cancelAlertView_, perhaps while show() is still running; this
    // second reference keeps the alert alive until show() returns.
    auto keep = cancelAlertView_;
    keep->show();
}

void InitialSyncProgressViewController::alertViewDidDismissWithButtonIndex(TLAlertView* alert, long index)
{
    if (alert != cancelAlertView_.get())
        return;
    // Cleared before the logout, so that a dismiss() or destructor run from there finds no
    // question left to close.
    cancelAlertView_.reset();
    if (index == 1) {
        // Logging out may destroy this controller, so the button is touched only if the guarded
        // pointer still holds.
        QPointer<InitialSyncProgressViewController> self(this);
        if (TalloraManager* f = TalloraManager::sharedManager())
            f->syncCancelCurrentSyncAndLogOut();
        if (self)
            btnCancel_->setEnabled(true);
    } else if (index != 0) {
        // Closed without an answer (the sheet went away): the sync goes on.
        btnCancel_->setEnabled(true);
    }
}

void InitialSyncProgressViewController::dismiss()
{
    if (cancelAlertView_)
        cancelAlertView_->tapHiddenCloseButton();
    progressView_->stopAnimation();
    TLViewController::dismiss();
}

bool InitialSyncProgressViewController::processKeyPressing(QKeyEvent* event)
{
    if (event && event->key() == Qt::Key_Escape) {
        // Escape counts as handled even when tapCancel ignores it because the question is already
        // open.
        tapCancel();
        return true;
    }
    return false;
}
