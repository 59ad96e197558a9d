/*
 * Runs the sheet that connects this device to a receipts storage, here Dropbox, and disconnects it
 * again. Four panels share one spot, and updateSections picks between them from the logged-in
 * service and two flags, waitingForBrowser_ and isInitialSyncInStep_; code that changes a flag
 * calls it afterwards. Connecting runs from tapConnect through signIn and signInResult to
 * startFirstScan, which ends in tapDone when the scan succeeds. Callbacks that may outlive the
 * sheet hold a weak copy of alive_ and give up once it has expired.
 */
#include "app/settings/sync/ReceiptsSyncSettingsViewController.h"

#include "app/toolkit/BaseViews.h"
#include "app/toolkit/SheetKeys.h"
#include "app/toolkit/TLAlertView.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/FacadeModelAccess.h"
#include "core/manager/TalloraManager.h"
#include "core/model/AppSettings.h"
#include "core/model/User.h"
#include "core/sync/engine/SyncEngine.h"
#include "core/sync/receipts/DropboxCloudService.h"
#include "core/sync/receipts/SyncReceiptsQueue.h"
#include "core/sync/receipts/SyncReceiptsService.h"
#include "platform/foundation/MainThread.h"
#include "platform/system/WiFiSecurity.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Window.h"

using platform::ui::ProgressIndicator;

namespace {

constexpr double kWidth = 520;
// The panels' holder starts at y 60 and so ends at 210, 12 above the Wi-Fi checkbox at 222. A
// taller panel needs the checkbox, the OK button and the view's height of 330 moved along.
constexpr double kPanelHeight = 150;

// Null when there is no manager, or when the user's settings are not an AppSettings; callers check
// before use.
std::shared_ptr<AppSettings> currentSettings()
{
    TalloraManager* f = TalloraManager::sharedManager();
    return f ? std::dynamic_pointer_cast<AppSettings>(facade_model::appSettingsOf(f->getUser())) : nullptr;
}

// Takes the message already localised but the button as a key. The box lives on the stack and
// show() returns only with the answer, so the sheet may be gone by the time this returns; callers
// that go on to use a member check alive_ again.
void alert(const QString& message, const QString& buttonKey)
{
    TLAlertView a(QString(), message, nullptr, LSTR(buttonKey), {});
    a.show();
}

// An error's text for the user: this program's own errors carry a
// localisation key, others their own words.
QString describe(const Error& error)
{
    // The receipts queue's own refusals.
    if (error.domain == TLErrorDomain) {
        // The codes mean this only within TLErrorDomain, hence the domain test around them. Other
        // codes of the domain fall through to the general text below.
        switch (error.code) {
        case SyncReceiptsQueue::kErrorNoService: return LSTR(QStringLiteral("LBL_RECEIPTS_STORAGE_NOT_CONNECTED"));
        case SyncReceiptsQueue::kErrorWiFi: return LSTR(QStringLiteral("LBL_RECEIPTS_WAITING_FOR_WIFI"));
        case SyncReceiptsQueue::kErrorInProgress: return LSTR(QStringLiteral("LBL_RECEIPTS_SYNC_ALREADY_RUNNING"));
        default: break;
        }
    }
    const QString text = LSTR(error.localizedDescription());
    // An error whose text comes out empty is shown as a failed connection, so the user never gets
    // a blank box.
    return text.isEmpty() ? LSTR(QStringLiteral("LBL_ERROR_CONNECTION_CANT_BE_ESTABLISHED")) : text;
}

// The panels lie in one place, laid out top to bottom.
TLView* flippedView(const Rect& frame)
{
    auto* v = new TLView(frame);
    v->setFlipped(true);
    return v;
}

// Every panel gets the same frame, 460 by 150 at the holder's origin, so they cover one another
// and only hiding keeps them apart.
View* panel(View* holder)
{
    View* v = flippedView({0, 0, kWidth - 60, kPanelHeight});
    holder->addSubview(v);
    return v;
}

TextField* wrappedLabel(View* in, const Rect& frame)
{
    TextField* label = TextField::label(QString(), frame);
    label->setLineBreakMode(0);
    in->addSubview(label);
    return label;
}

} // namespace

std::unique_ptr<ReceiptsSyncSettingsViewController> ReceiptsSyncSettingsViewController::create()
{
    auto c = std::make_unique<ReceiptsSyncSettingsViewController>();
    c->view();
    return c;
}

ReceiptsSyncSettingsViewController::~ReceiptsSyncSettingsViewController()
{
    *alive_ = false;
    // A browser sign-in begun from this sheet is not left waiting once the sheet is gone.
    if (waitingForBrowser_)
        if (auto dropbox = std::dynamic_pointer_cast<DropboxCloudService>(
                SyncReceiptsServicesFactory::getService(SyncReceiptsService::kDropboxProvider)))
            dropbox->cancelLogin();
}

// Not the text at the top of the sheet: viewDidLoad fills titleLabel_ from another key.
QString ReceiptsSyncSettingsViewController::titleString() const
{
    return LSTR(QStringLiteral("LBL_SYNC_ADVANCED"));
}

// Each type other than Dropbox yields the word "none", which updateSections hands to imageNamed
// just like a file name.
QString ReceiptsSyncSettingsViewController::logoFileNameForProviderType(int type)
{
    return type == SyncReceiptsService::kDropboxProvider ? QStringLiteral("dropbox_logo.png") : QStringLiteral("none");
}

View* ReceiptsSyncSettingsViewController::buildView()
{
    View* v = BaseSettingsViewController::buildView();
    v->setFrameSize({kWidth, 330});
    titleLabel_ = TextField::label(QString(), {30, 20, kWidth - 60, 28});
    titleLabel_->setFont(platform::ui::systemFont(17, true));
    v->addSubview(titleLabel_);

    sectionsHolderViewFrame_ = flippedView({30, 60, kWidth - 60, kPanelHeight});
    v->addSubview(sectionsHolderViewFrame_);

    serviceSelectViewFrame_ = panel(sectionsHolderViewFrame_);
    servicesHelpLabel_ = wrappedLabel(serviceSelectViewFrame_, {0, 0, kWidth - 60, 80});
    connectButton_ = new Button({0, 96, 200, 32});
    connectButton_->setHandler([this](Control*) { tapConnect(); });
    serviceSelectViewFrame_->addSubview(connectButton_);

    serviceInfoViewFrame_ = panel(sectionsHolderViewFrame_);
    serviceInfoLogoImageView_ = new ImageView({0, 0, 64, 64});
    serviceInfoLogoImageView_->unregisterDraggedTypes();
    serviceInfoViewFrame_->addSubview(serviceInfoLogoImageView_);
    // Starts 16 to the right of the 64 wide logo and is 380 wide, so it ends at 460, the panel's
    // right edge.
    serviceInfoHelpLabel_ = wrappedLabel(serviceInfoViewFrame_, {80, 0, kWidth - 140, 80});
    serviceInfoDisconnectButton_ = new Button({80, 96, 160, 32});
    serviceInfoDisconnectButton_->setHandler([this](Control*) { tapDisconnect(); });
    serviceInfoViewFrame_->addSubview(serviceInfoDisconnectButton_);

    browserWaitViewFrame_ = panel(sectionsHolderViewFrame_);
    browserWaitIndicator_ = new ProgressIndicator({0, 2, 18, 18}, ProgressIndicator::Style::Spinning);
    browserWaitViewFrame_->addSubview(browserWaitIndicator_);
    browserWaitMessage_ = wrappedLabel(browserWaitViewFrame_, {28, 0, kWidth - 88, 80});
    cancelSignInButton_ = new Button({28, 96, 140, 32});
    cancelSignInButton_->setHandler([this](Control*) { tapCancelSignIn(); });
    browserWaitViewFrame_->addSubview(cancelSignInButton_);

    initialSyncProgressViewFrame_ = panel(sectionsHolderViewFrame_);
    initialSyncMessage_ = wrappedLabel(initialSyncProgressViewFrame_, {0, 0, kWidth - 60, 40});
    initialSyncProgressView_ = new ProgressIndicator({0, 50, kWidth - 60, 16}, ProgressIndicator::Style::Bar);
    initialSyncProgressView_->setIndeterminate(false);
    // The scan reports a share from 0 to 1, which startFirstScan multiplies by 100 to fit this
    // range.
    initialSyncProgressView_->setMinMax(0, 100);
    // Nothing here starts this bar's animation, so it has to be visible while stopped.
    initialSyncProgressView_->setDisplayedWhenStopped(true);
    initialSyncProgressViewFrame_->addSubview(initialSyncProgressView_);
    initialSyncContinueInBGButton_ = new Button({0, 96, 240, 32});
    initialSyncContinueInBGButton_->setHandler([this](Control*) { tapContinueInitialSyncInBG(); });
    initialSyncProgressViewFrame_->addSubview(initialSyncContinueInBGButton_);

    syncOnWiFiOnlyCheckBox_ = new Button({30, 222, kWidth - 60, 24}, Button::Type::Switch);
    syncOnWiFiOnlyCheckBox_->setHandler([this](Control* c) { valueChangedInView(c); });
    v->addSubview(syncOnWiFiOnlyCheckBox_);

    doneButton_ = new Button({kWidth - 150, 274, 120, 32});
    doneButton_->setKeyEquivalent(QStringLiteral("\r"));
    doneButton_->setHandler([this](Control*) { tapDone(); });
    v->addSubview(doneButton_);
    return v;
}

void ReceiptsSyncSettingsViewController::viewDidLoad()
{
    // The menu item's ellipsis does not belong in the sheet's own title.
    QString title = LSTR(QStringLiteral("LBL_RECEIPTS_SYNC"));
    if (title.endsWith(QChar(0x2026)))
        title.chop(1);
    titleLabel_->setStringValue(title);
    syncOnWiFiOnlyCheckBox_->setTitle(LSTR(QStringLiteral("LBL_SYNC_RECEIPTS_AND_ATTACHMENTS_ON_WIFI_ONLY")));
    servicesHelpLabel_->setStringValue(LSTR(QStringLiteral("LBL_RECEIPTS_SYNC_HELP_TEXT")));
    connectButton_->setTitle(LSTR(QStringLiteral("BTN_CONNECT_RECEIPTS_STORAGE")));
    serviceInfoDisconnectButton_->setTitle(LSTR(QStringLiteral("BTN_DISCONNECT")));
    browserWaitMessage_->setStringValue(LSTR(QStringLiteral("LBL_CONTINUE_IN_YOUR_BROWSER")));
    cancelSignInButton_->setTitle(LSTR(QStringLiteral("BTN_CANCEL")));
    cancelSignInButton_->setKeyEquivalent(QStringLiteral("\x1b"));
    initialSyncMessage_->setStringValue(LSTR(QStringLiteral("LBL_SYNC_RECEIPTS_SCANNING_FOR_RECEIPTS")));
    initialSyncContinueInBGButton_->setTitle(LSTR(QStringLiteral("BTN_CONTINUE_IN_BACKGROUND")));
    doneButton_->setTitle(LSTR(QStringLiteral("BTN_OK")));
    updateSections();
    // The provider reads its tokens without blocking; the panel follows once it knows.
    if (auto dropbox = std::dynamic_pointer_cast<DropboxCloudService>(SyncReceiptsServicesFactory::getService(SyncReceiptsService::kDropboxProvider)))
        if (!dropbox->areTokensKnown()) {
            // alive_ goes away with the sheet and the weak copy expires with it. The answer may
            // come after the sheet has closed, and then this must not be touched.
            std::weak_ptr<bool> alive = alive_;
            dropbox->whenTokensKnown([this, alive] {
                if (alive.lock())
                    updateSections();
            });
        }
}

// Redraws the whole sheet from the current state, so it can be called at any time and any number
// of times. A running scan outranks the rest: right after a sign-in there is a service and
// isInitialSyncInStep_ is true, so the info, select and browser panels are all hidden and only the
// progress panel is left.
void ReceiptsSyncSettingsViewController::updateSections()
{
    view();
    // Without settings the checkbox keeps the state it has.
    if (auto settings = currentSettings())
        syncOnWiFiOnlyCheckBox_->setState(settings->syncReceiptsAndAttachmentsOnWiFiOnly() ? Button::On : Button::Off);
    const auto service = SyncReceiptsServicesFactory::getLoggedInService();
    const bool scanning = isInitialSyncInStep_;
    initialSyncProgressViewFrame_->setHidden(!scanning);
    browserWaitViewFrame_->setHidden(scanning || !waitingForBrowser_);
    if (waitingForBrowser_)
        browserWaitIndicator_->startAnimation();
    else
        browserWaitIndicator_->stopAnimation();
    if (service) {
        serviceSelectViewFrame_->setHidden(true);
        serviceInfoViewFrame_->setHidden(scanning);
        const QString name = service->providerName();
        serviceInfoHelpLabel_->setStringValue(fillPlaceholders(LSTR(QStringLiteral("LBL_DEVICE_ENABLED_FOR_SYNC_RECEIPTS")), {name, name}));
        serviceInfoLogoImageView_->setImage(platform::ui::imageNamed(logoFileNameForProviderType(service->providerType())));
    } else {
        serviceInfoViewFrame_->setHidden(true);
        serviceSelectViewFrame_->setHidden(scanning || waitingForBrowser_);
        const auto dropbox = SyncReceiptsServicesFactory::getService(SyncReceiptsService::kDropboxProvider);
        // A provider that is missing or not set up leaves the Connect button disabled, with the
        // reason both in its tooltip and below the help text. tapConnect tests the same condition
        // again before it signs in.
        const bool available = dropbox && dropbox->isAvailable();
        connectButton_->setEnabled(available);
        connectButton_->setToolTip(available ? QString() : LSTR(QStringLiteral("LBL_RECEIPTS_STORAGE_NOT_CONFIGURED")));
        servicesHelpLabel_->setStringValue(available ? LSTR(QStringLiteral("LBL_RECEIPTS_SYNC_HELP_TEXT"))
                                                     : LSTR(QStringLiteral("LBL_RECEIPTS_SYNC_HELP_TEXT")) + QStringLiteral("\n\n")
                                                           + LSTR(QStringLiteral("LBL_RECEIPTS_STORAGE_NOT_CONFIGURED")));
    }
}

void ReceiptsSyncSettingsViewController::valueChangedInView(Control* sender)
{
    if (sender != syncOnWiFiOnlyCheckBox_)
        return;
    if (auto settings = currentSettings())
        settings->setSyncReceiptsAndAttachmentsOnWiFiOnly(syncOnWiFiOnlyCheckBox_->state() == Button::On);
}

// Checks in turn that the storage is set up, that HTTPS is enabled and that the device is on
// Wi-Fi. Each refusal returns before any flag has changed, so the panels need no redraw.
void ReceiptsSyncSettingsViewController::tapConnect()
{
    const auto service = SyncReceiptsServicesFactory::getService(SyncReceiptsService::kDropboxProvider);
    if (!service || !service->isAvailable()) {
        alert(LSTR(QStringLiteral("LBL_RECEIPTS_STORAGE_NOT_CONFIGURED")), QStringLiteral("BTN_OK"));
        return;
    }
    if (!TalloraManager::isHttpsEnabled()) {
        alert(LSTR(QStringLiteral("LBL_ERROR_CONNECTION_CANT_BE_ESTABLISHED")), QStringLiteral("BTN_CANCEL"));
        return;
    }
    const auto link = platform::currentWiFiLinkState();
    // An unknown link state counts as no Wi-Fi, so in doubt the user is asked about the traffic.
    const bool onWiFi = link && link->reachable;
    if (!onWiFi) {
        TLAlertView ask(QString(), LSTR(QStringLiteral("LBL_YOU_ARE_NOT_ON_WIFI_LARGE_TRAFFIC")), nullptr, LSTR(QStringLiteral("BTN_CANCEL")),
                        {LSTR(QStringLiteral("LBL_CONTINUIE_WITHOUT_WIFI"))});
        // Only 1, the button for going on without Wi-Fi, continues; Cancel or any other way of
        // closing the question stops here.
        if (ask.show() != 1)
            return;
    }
    // Off Wi-Fi the user has just agreed to use another network, so the first scan may do so; on
    // Wi-Fi the flag stays false.
    signIn(service, !onWiFi);
}

void ReceiptsSyncSettingsViewController::signIn(const std::shared_ptr<SyncReceiptsService>& service, bool anyNetwork)
{
    std::weak_ptr<bool> alive = alive_;
    // Kept in a member because the scan that needs it starts only after the browser sign-in has
    // come back.
    anyNetwork_ = anyNetwork;
    // Set and drawn before loginService is called. A callback that came at once would otherwise
    // clear the flag first, and the waiting panel would then stay up after the answer.
    waitingForBrowser_ = true;
    updateSections();
    // The Connect button that had been clicked is now hidden, so the focus moves to the one button
    // of the waiting panel. There is no window to ask while the view is not in one.
    if (cancelSignInButton_->window())
        cancelSignInButton_->window()->makeFirstResponder(cancelSignInButton_);
    // The three callbacks stand for success, cancellation and failure, and all end in
    // signInResult. The error is passed as a pointer valid only during the call, so signInResult
    // must not store it.
    service->loginService(
        {},
        [this, alive](const SyncReceiptsService::Ptr&) {
            if (alive.lock())
                signInResult(false, nullptr);
        },
        [this, alive](const SyncReceiptsService::Ptr&) {
            if (alive.lock())
                signInResult(true, nullptr);
        },
        [this, alive](const SyncReceiptsService::Ptr&, const Error& e) {
            if (alive.lock())
                signInResult(false, &e);
        });
}

void ReceiptsSyncSettingsViewController::tapCancelSignIn()
{
    if (auto dropbox = std::dynamic_pointer_cast<DropboxCloudService>(SyncReceiptsServicesFactory::getService(SyncReceiptsService::kDropboxProvider)))
        dropbox->cancelLogin();
    // If cancelLogin has already run the cancelled callback, the flag is clear and nothing more is
    // done; if not, the sheet leaves the waiting state here without depending on the callback.
    if (waitingForBrowser_)
        signInResult(true, nullptr);
}

// Every end of a sign-in comes through here. The flag is cleared and the panels redrawn first, so
// the sheet is usable again behind an error box; a cancellation wins over an error and stays
// silent.
void ReceiptsSyncSettingsViewController::signInResult(bool cancelled, const Error* error)
{
    waitingForBrowser_ = false;
    updateSections();
    if (cancelled)
        return;
    if (error) {
        // The in-progress refusal is passed over without a box. Code and domain must both match,
        // so an error of another domain that happens to have the same number is still shown.
        if (error->code != SyncReceiptsQueue::kErrorInProgress || error->domain != TLErrorDomain)
            alert(describe(*error), QStringLiteral("BTN_DISMISS"));
        return;
    }
    startFirstScan();
}

void ReceiptsSyncSettingsViewController::startFirstScan()
{
    // Set before the redraw, so the sheet goes straight to the progress panel and does not flash
    // the info panel of the newly connected service.
    isInitialSyncInStep_ = true;
    initialSyncProgressView_->setDoubleValue(0);
    updateSections();
    auto engine = SyncEngine::shared();
    std::weak_ptr<bool> alive = alive_;
    if (engine)
        engine->receipts().syncReceiptsQueue(
            true,
            [this, alive] {
                if (!alive.lock())
                    return;
                isInitialSyncInStep_ = false;
                updateSections();
                alert(LSTR(QStringLiteral("LBL_SYNC_RECEIPTS_SYNC_FINISHED")), QStringLiteral("BTN_DISMISS"));
                // The box above waits for the user, and the sheet may have been closed meanwhile,
                // so the earlier check no longer holds.
                if (alive.lock())
                    tapDone();
            },
            [this, alive](const Error& e) {
                if (!alive.lock())
                    return;
                // After a failure the sheet stays open and, with the flag cleared, shows the panel
                // that fits the current connection; only success goes on to tapDone.
                isInitialSyncInStep_ = false;
                updateSections();
                alert(describe(e), QStringLiteral("BTN_DISMISS"));
            },
            [this, alive](double share) {
                if (alive.lock())
                    initialSyncProgressView_->setDoubleValue(share * 100.0);
            },
            // The user agreed to the first scan off Wi-Fi; later runs keep the rule.
            anyNetwork_);
    // Runs as soon as syncReceiptsQueue returns, not when the scan finishes, and uses no member of
    // the sheet.
    if (TalloraManager* f = TalloraManager::sharedManager())
        f->startReceiptSyncHandlerIfStorageConnected();
}

void ReceiptsSyncSettingsViewController::tapDisconnect()
{
    const auto service = SyncReceiptsServicesFactory::getLoggedInService();
    // The connection can have ended since the panel was drawn; a redraw is then all that is
    // needed.
    if (!service) {
        updateSections();
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    auto result = [this, alive](std::optional<Error> error) {
        // The interface work is moved to the main thread whichever thread the provider answers on.
        // The error is captured by value because the callback's reference does not last until this
        // block runs.
        platform::performOnMainThread([this, alive, error] {
            if (!alive.lock())
                return;
            updateSections();
            if (error) {
                alert(describe(*error), QStringLiteral("BTN_DISMISS"));
                return;
            }
            TLAlertView ask(QString(), LSTR(QStringLiteral("QUESTION_KEEP_LOCAL_COPY_OF_RECEIPTS")), nullptr,
                            LSTR(QStringLiteral("LBL_KEEP_RECEIPTS")), {LSTR(QStringLiteral("LBL_DELETE_RECEIPTS"))});
            // Keeping the files is the default: only the explicit delete button gives 1. Past this
            // point the deletion uses no member, so it goes ahead even if the sheet was closed
            // while the question stood.
            if (ask.show() != 1)
                return;
            auto engine = SyncEngine::shared();
            // The call returns how many files it left in place: 3 leads to a message naming 3,
            // while 0, also used when there is no engine, leads to none.
            const int kept = engine ? engine->receipts().deleteLocalReceiptsFiles() : 0;
            // Pictures not yet uploaded exist nowhere else: they stay, and the user is told.
            if (kept > 0 && alive.lock())
                alert(fillPlaceholders(LSTR(QStringLiteral("LBL_RECEIPTS_KEPT_FOR_UPLOAD")), {QString::number(kept)}),
                      QStringLiteral("BTN_OK"));
        }, false);
    };
    // The first two callbacks both report no error, so both go on to the question about local
    // copies. Each holds its own copy of result, since the local one is gone when this method
    // returns.
    service->logoutServiceComplete([result](const SyncReceiptsService::Ptr&) { result(std::nullopt); },
                                   [result](const SyncReceiptsService::Ptr&) { result(std::nullopt); },
                                   [result](const SyncReceiptsService::Ptr&, const Error& e) { result(e); });
}

void ReceiptsSyncSettingsViewController::tapDone()
{
    // The delegate may close and destroy the sheet during this call, so it has to stay the last
    // step here and in the methods that end with tapDone. Without a delegate nothing happens.
    if (delegate_)
        delegate_->doneButtonWasPressed(this);
}

bool ReceiptsSyncSettingsViewController::processKeyPressing(QKeyEvent* event)
{
    // While the browser sign-in is pending, the first answer cancels it and leaves the sheet open,
    // and the second does nothing, so neither key can close the sheet in the middle of a sign-in.
    // At other times, a running scan included, both act as the OK button.
    return answerSheetKey(
        event,
        [this] {
            if (waitingForBrowser_)
                tapCancelSignIn();
            else
                tapDone();
        },
        [this] {
            if (!waitingForBrowser_)
                tapDone();
        });
}
