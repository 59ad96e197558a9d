// The first aggregator's connect screen: its layout, its state machine and
// its one error handler. The forms themselves are in YodleeConnectVC+Forms.cpp.
#include "app/onlinebanking/YodleeConnectVC.h"

#include "app/onlinebanking/SelectOnlineAccountToCreateVC.h"

#include "app/toolkit/ApplicationHost.h"
#include "app/toolkit/TLAlertView.h"
#include "core/foundation/Logging.h"
#include "core/foundation/MD5Addition.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/LinkedEntities.h"
#include "core/model/OnlineBankCodes.h"
#include "core/online/yodlee/YodleeBankService.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/UiClock.h"

#include <QJsonDocument>
#include <QTimer>

using platform::ui::Button;
using platform::ui::ScrollView;
using platform::ui::TextField;

namespace {

// Layout of the content area, top-down from the content's top edge.
constexpr double kReportInfoHeight = 20;
// Free space between the error frame and the form area, used only while the frame is shown.
constexpr double kErrorGap = 8;

TalloraManager* facade()
{
    return TalloraManager::sharedManager();
}

} // namespace

// ---- the error frame ------------------------------------------------------------

YodleeConnectErrorView::YodleeConnectErrorView(const Rect& frame) : TLView(frame)
{
    // The sizes given here are provisional: showErrorFrameView() lays out the label and the button
    // again for each text.
    setFlipped(true);
    setBackgroundColor(QColor(253, 236, 234));
    auto* label = TextField::label(QString(), Rect(10, 6, frame.size.width - 20, 16));
    label->setLineBreakMode(0);
    label->setTextColor(QColor(150, 30, 20));
    label->setAutoresizingMask(View::WidthSizable);
    addSubview(label);
    errorLabel_ = label;
    auto* report = new Button(Rect(10, 6, 180, 26));
    report->setTitle(LSTR(QStringLiteral("BTN_REPORT_A_PROBLEM")));
    report->setHidden(true);
    addSubview(report);
    errorReportButton_ = report;
}

// Counts left presses within a window that starts at the first one, not between neighbouring
// presses. A press after the window has run out becomes the first of a new series. Other buttons
// are swallowed without counting.
bool YodleeConnectErrorView::mouseDown(const platform::ui::MouseEvent& e)
{
    if (e.button != Qt::LeftButton)
        return true;
    const double now = platform::ui::UiClock::shared().now();
    if (clicksCount_ == 0 || now - firstClicksDate_ > kClicksWindowSeconds) {
        clicksCount_ = 0;
        firstClicksDate_ = now;
    }
    if (++clicksCount_ >= kClicks) {
        // Reset before the block runs, so the next press starts a new series.
        clicksCount_ = 0;
        if (onView10ClicksBlock)
            onView10ClicksBlock();
    }
    // The press stays here: the frame is no control.
    return true;
}

// ---- creation -------------------------------------------------------------------------

YodleeConnectVC::YodleeConnectVC() : OnlineBankConnectVC() {}

// The callbacks of running requests hold weak references to alive_ and test them before touching
// the screen. They expire together with the screen, so a late answer is dropped.
YodleeConnectVC::~YodleeConnectVC()
{
    *alive_ = false;
}

// The service and the bank are not set here. Loading the view schedules start() 10 ms later, so
// the caller has to set both before control returns to the event loop.
std::shared_ptr<YodleeConnectVC> YodleeConnectVC::createWithNavController(TLNavigationController* navController)
{
    auto screen = std::make_shared<YodleeConnectVC>();
    screen->setNavController(navController);
    screen->setContinueInBackgroundShown(false);
    screen->view();
    return screen;
}

namespace {

// A reconnect or refresh screen of the bank user: its service, item and bank.
std::shared_ptr<YodleeConnectVC> createForBankUser(const std::shared_ptr<OnlineBankUser>& bankUser)
{
    auto screen = std::make_shared<YodleeConnectVC>();
    // Without a bank user the screen has neither service nor bank. It still opens, and the first
    // step that looks for the service ends in the error state.
    if (!bankUser)
        return screen;
    auto service = OnlineBankServicesFactory::serviceByBankUser(bankUser);
    screen->setOnlineBankService(service);
    auto info = std::make_shared<OnlineBankInfo>();
    auto bank = bankUser->onlineBank();
    info->code = bank ? bank->bankId() : QString();
    info->name = bank ? bank->bankName() : QString();
    info->serviceId = YodleeBankService::classServiceId();
    screen->setOnlineBankInfo(info);
    return screen;
}

} // namespace

std::shared_ptr<YodleeConnectVC> YodleeConnectVC::createToReconnectBankUser(const std::shared_ptr<OnlineBankUser>& bankUser)
{
    auto screen = createForBankUser(bankUser);
    // Set before view(), because loading the view starts the timer whose start() chooses its path
    // by what the screen is for.
    screen->setOnlineBankUserToReconnect(bankUser);
    screen->setContinueInBackgroundShown(true);
    screen->view();
    return screen;
}

std::shared_ptr<YodleeConnectVC> YodleeConnectVC::createToRefreshAccount(const std::shared_ptr<TLAccount>& account)
{
    // The way from the account to its bank user may break at either link; each gap is passed on as
    // null, which createForBankUser() accepts.
    auto online = account ? account->onlineBankAccount() : nullptr;
    auto screen = createForBankUser(online ? online->onlineUser() : nullptr);
    screen->setAccountToRefresh(account);
    screen->setContinueInBackgroundShown(true);
    screen->view();
    return screen;
}

// Null when no service is set or it belongs to another provider; the steps below check for this
// before they send a request.
std::shared_ptr<YodleeBankService> YodleeConnectVC::yodleeService() const
{
    return std::dynamic_pointer_cast<YodleeBankService>(onlineBankService());
}

// ---- layout -----------------------------------------------------------------------------

View* YodleeConnectVC::buildView()
{
    View* root = buildConnectPage(QStringLiteral("TITLE_ONLINE_BANKING_CONNECT_VIEW"));
    const Rect content = contentFrame();
    // The content column, top-down: the service user's login, the error
    // frame (when shown) and the scrolling form area below it.
    auto* column = new TLView(content);
    column->setFlipped(true);
    column->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    // Placed below the spinner, so the spinner stays visible on top of the forms.
    root->addSubview(column, View::Order::Below, progressIndicator());

    auto* info = TextField::label(QString(), Rect(0, 0, content.size.width, kReportInfoHeight));
    info->setTextColor(QColor(120, 120, 120));
    info->setFont(platform::ui::systemFont(10));
    info->setAlignment(Qt::AlignRight);
    // Lets the user select and copy the login name shown here.
    info->setSelectable(true);
    info->setAutoresizingMask(View::WidthSizable);
    column->addSubview(info);
    userReportInfo_ = info;

    auto* error = new YodleeConnectErrorView(Rect(0, kReportInfoHeight, content.size.width, 40));
    error->setAutoresizingMask(View::WidthSizable);
    error->setHidden(true);
    error->errorReportButton()->setHandler([this](platform::ui::Control*) { tapErrorReportButton(); });
    column->addSubview(error);
    errorFrame_ = error;

    auto* area = new ScrollView(Rect(0, kReportInfoHeight, content.size.width, content.size.height - kReportInfoHeight));
    area->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    area->setHasVerticalScroller(true);
    // Starts at the size of the area; updateFormViewPosition() enlarges it when a form is higher
    // than that.
    auto* document = new TLView(Rect(0, 0, area->width(), area->height()));
    document->setFlipped(true);
    area->setDocumentView(document);
    column->addSubview(area);
    formArea_ = area;
    return root;
}

void YodleeConnectVC::viewDidAppear(bool animated)
{
    OnlineBankConnectVC::viewDidAppear(animated);
    focusFirstFormField();
}

void YodleeConnectVC::viewDidLoad()
{
    OnlineBankConnectVC::viewDidLoad();
    userReportInfo_->setStringValue(QString());
    errorFrame_->setHidden(true);
    showActivityIndicator();
    // The short delay gives the creator time to finish setting up the screen. With this object as
    // the timer's context, nothing fires after the screen is destroyed.
    QTimer::singleShot(10, this, [this] { start(); });
    std::weak_ptr<bool> alive = alive_;
    errorFrame_->onView10ClicksBlock = [this, alive] {
        if (alive.expired())
            return;
        // From now on errors show their specific text and code together with the report button,
        // whether or not the service calls them reportable. The last error is shown again at once
        // in that form. Both states are tested because moveToErrorState() ends in LoginForm.
        disableErrorReportingValidation_ = true;
        if ((state_ == State::LoginForm || state_ == State::Error) && lastStateError_)
            moveToErrorState(*lastStateError_);
    };
    // Runs ahead of the 10 ms start, so the clean-up is requested before the new connection's own
    // steps begin.
    QTimer::singleShot(0, this, [this] { removeLeftoverItem(); });
}

// ---- the steps --------------------------------------------------------------------------

void YodleeConnectVC::start()
{
    // A reconnect goes straight to the login form, and a refresh tries without one. A new
    // connection begins with an empty connection record and must have a service user before it can
    // ask for the form.
    switch (use()) {
    case Use::Reconnect:
        itemIdToRefresh_ = connection_ ? connection_->itemId : QString();
        return setState(State::LoadingLoginForm);
    case Use::Refresh:
        return setState(State::Refreshing);
    case Use::NewConnection:
        connection_ = std::make_shared<YIBankConnectionInfo>();
        connection_->bankInfo = onlineBankInfo();
        return setState(State::PreparingServiceUser);
    }
}

// Records the state and runs the step that belongs to it. The steps call back into this method
// when they finish, some of them before it has returned, so the new state is stored first.
void YodleeConnectVC::setState(State state)
{
    state_ = state;
    // A reconnect or refresh screen works on the bank user's own login.
    if (!connection_ && use() != Use::NewConnection) {
        // Tried again at each state change until the service supplies a connection of the expected
        // type. The item id taken from it is what makes submitLogin() update the existing item.
        if (auto service = yodleeService()) {
            connection_ = std::dynamic_pointer_cast<YIBankConnectionInfo>(service->connectionInfo());
            if (connection_) {
                connection_->bankInfo = onlineBankInfo();
                itemIdToRefresh_ = connection_->itemId;
            }
        }
    }
    switch (state) {
    // These states only get recorded: whoever enters them has already arranged the screen or does
    // so next.
    case State::NotStarted:
    case State::MFAForm:
    case State::Error:
        return;
    case State::PreparingServiceUser:
        return prepareServiceUser();
    case State::LoadingLoginForm:
        return loadLoginForm();
    // Also the way back from an error, so the error frame is left as it is. When loading the form
    // itself failed, there is no root and only the error shows.
    case State::LoginForm:
        hideActivityIndicator();
        hideMFAForm();
        if (loginRoot_)
            showLoginForm();
        return;
    case State::SubmittingLogin:
        return submitLogin();
    case State::SubmittingMFA:
        return submitMFA();
    case State::Refreshing:
        return refresh();
    }
}

// Removes an item that an abandoned new connection left at the provider. tapBack() stored its id
// under the bank's code, and the next connect screen for that bank cleans it up here.
void YodleeConnectVC::removeLeftoverItem()
{
    auto service = yodleeService();
    const QString code = onlineBankInfo() ? onlineBankInfo()->code : QString();
    const QString itemId = YodleeBankService::unusedItemIdForBankCode(code);
    if (!service || itemId.isEmpty())
        return;
    // A session that has no login yet gets the stored credentials first, as the refresh below
    // needs them.
    if (auto* f = facade(); f && (!service->yiSession() || service->yiSession()->consLogin().isEmpty())) {
        QString login, password;
        f->_getYodleeServiceConsumerCredentials(f->getUser(), &login, &password);
        service->setServiceUserLogin(login, password);
    }
    // The stored id is dropped only after the provider has removed the item, so a failed attempt
    // is repeated next time. The callbacks hold the service and copies of the values, not the
    // screen, and can therefore finish after it has closed.
    service->refreshSessionIfNeeded(
        true,
        [service, itemId, code] {
            service->yiManager()->removeItemId(itemId, service->yiSession()->cobTokenText(), service->yiSession()->consTokenText(),
                                               [code] { YodleeBankService::removeUnusedItemIdForBankCode(code); }, nullptr);
        },
        nullptr);
}

// The login is kept as JSON on the first user of a placeholder bank, not on the bank being
// connected. Missing or unreadable JSON gives an empty string, as Qt's parser then returns an
// empty object.
QString YodleeConnectVC::serviceUserLogin() const
{
    auto* f = facade();
    auto placeholder = f ? f->onlineBankForOnlineBankingServiceId(YodleeBankService::classServiceId(), kOnlineBankDummyId) : nullptr;
    const auto users = placeholder ? placeholder->onlineBankUsers() : std::vector<std::shared_ptr<OnlineBankUser>>{};
    if (users.empty())
        return {};
    return QJsonDocument::fromJson(users.front()->providerFetchInfo().toUtf8()).object().value(QStringLiteral("loginName")).toString();
}

// Ensures there is a service user, the provider-side login under which the bank items are created.
// A stored one is used directly; otherwise one is generated, registered at the provider and saved.
// Both ways end in LoadingLoginForm.
void YodleeConnectVC::prepareServiceUser()
{
    hideAllUI();
    showActivityIndicator();
    auto service = yodleeService();
    auto* f = facade();
    if (!service || !f)
        return moveToErrorState(Error(YILocalErrorDomain, 0));
    const QString yodlee = YodleeBankService::classServiceId();
    auto placeholder = f->onlineBankForOnlineBankingServiceId(yodlee, kOnlineBankDummyId);
    // The placeholder bank doesn't depend on the chosen bank, so later connections to other banks
    // find the same service user.
    if (placeholder && !placeholder->onlineBankUsers().empty()) {
        const QJsonObject o = QJsonDocument::fromJson(placeholder->onlineBankUsers().front()->providerFetchInfo().toUtf8()).object();
        const QString login = o.value(QStringLiteral("loginName")).toString();
        const QString password = o.value(QStringLiteral("passwordHash")).toString();
        service->setServiceUserLogin(login, password);
        connection_->consLogin = login;
        connection_->consPassword = password;
        userReportInfo_->setStringValue(login);
        return setState(State::LoadingLoginForm);
    }
    // No consumer yet: make one. The marks of the login name need the
    // public address, which is fetched on a worker.
    std::weak_ptr<bool> alive = alive_;
    YodleeBankService::generateCredentials([this, alive, service](bool ok, const QString& login, const QString& password, const QString& email) {
        if (alive.expired())
            return;
        if (!ok)
            return moveToErrorState(Error(YILocalErrorDomain, 0));
        service->createServiceUserWithLogin(
            login, password, email,
            [this, alive, login, password](const QString& consumerId, const QVariantMap& reply) {
                // From here until the second alive test, nothing of the screen is touched. The
                // user already exists at the provider, so it is saved even if the screen has
                // closed; otherwise its login would be lost. The facade is fetched again because
                // time has passed since the request.
                auto* f = facade();
                if (!f)
                    return;
                const QString yodlee = YodleeBankService::classServiceId();
                auto bank = f->onlineBankForOnlineBankingServiceId(yodlee, kOnlineBankDummyId);
                if (!bank)
                    bank = f->createOnlineBankForUser(f->getUser(), yodlee, kOnlineBankDummyId, QStringLiteral("Dummy bank"));
                auto bankUser = f->createOnlineBankUserForBank(bank, consumerId, stringFromMD5(login));
                QJsonObject info = QJsonObject::fromVariantMap(reply);
                // These two keys are read back by prepareServiceUser(), and the first also by
                // serviceUserLogin(), so they must stay the same in all places.
                info.insert(QStringLiteral("loginName"), login);
                info.insert(QStringLiteral("passwordHash"), password);
                bankUser->setProviderFetchInfo(QString::fromUtf8(QJsonDocument(info).toJson(QJsonDocument::Compact)));
                f->postNotificationName(tallora_events::OnlineBankUserChanged, bankUser);
                f->saveData();
                // Only now does the screen matter: the data is saved, and the rest updates its
                // members and moves on.
                if (alive.expired())
                    return;
                connection_->consLogin = login;
                connection_->consPassword = password;
                userReportInfo_->setStringValue(login);
                setState(State::LoadingLoginForm);
            },
            [this, alive](const Error& e) {
                if (!alive.expired())
                    moveToErrorState(e);
            });
    });
}

void YodleeConnectVC::loadLoginForm()
{
    showActivityIndicator();
    auto service = yodleeService();
    if (!service)
        return moveToErrorState(Error(YILocalErrorDomain, 0));
    const QString code = onlineBankInfo() ? onlineBankInfo()->code : QString();
    std::weak_ptr<bool> alive = alive_;
    service->getLoginFormInfoForBankId(
        code,
        [this, alive](const QJsonObject& form) {
            if (alive.expired())
                return;
            // The spinner goes before the form is built, then the remembered values are filled in,
            // which needs the new inputs, and the state change comes last. For a new connection
            // the item id is empty and the fields stay blank.
            hideActivityIndicator();
            buildLoginFormWithJsonDict(form);
            restoreLoginFormFields(itemIdToRefresh_);
            setState(State::LoginForm);
        },
        [this, alive](const YIError& e) {
            if (!alive.expired())
                moveToErrorState(e);
        });
}

// Notes an item as soon as the provider reports one, even with a failed login. The next submit
// then updates that item instead of adding a second, and leaving the screen marks it for removal.
// An empty id is ignored, so it can't erase a known one.
void YodleeConnectVC::takeItemId(const QString& itemId)
{
    if (itemId.isEmpty())
        return;
    itemIdToRefresh_ = itemId;
    if (connection_)
        connection_->itemId = itemId;
}

void YodleeConnectVC::showMFARequest(const YIMFAResponsePtr& response)
{
    hideActivityIndicator();
    buildMFAForm(response ? response->fieldInfo : QJsonObject());
    // Building has already shown the new form. Everything is hidden and the form shown again, so
    // that neither the login form nor an old error remains beside it.
    hideAllUI();
    showMFAForm();
    setState(State::MFAForm);
}

void YodleeConnectVC::submitLogin()
{
    auto service = yodleeService();
    if (!service)
        return moveToErrorState(Error(YILocalErrorDomain, 0));
    std::weak_ptr<bool> alive = alive_;
    // The success and challenge handlers serve both ways of submitting below; only the error
    // handlers differ.
    auto success = [this, alive](const QString& itemId) {
        if (alive.expired())
            return;
        hideActivityIndicator();
        loginOrMFASuccessed(itemId);
    };
    auto mfa = [this, alive](const QString& itemId, const YIMFAResponsePtr& r) {
        if (alive.expired())
            return;
        takeItemId(itemId);
        showMFARequest(r);
    };
    if (!itemIdToRefresh_.isEmpty()) {
        // The item exists (a reconnect, or an earlier attempt created it):
        // its credentials are updated instead of adding another.
        connection_->itemId = itemIdToRefresh_;
        return service->submitLoginFormToUpdateCredentials(connection_, loginRoot_, success, mfa, nullptr, [this, alive](const YIError& e) {
            if (!alive.expired())
                moveToErrorState(e);
        });
    }
    const QString code = onlineBankInfo() ? onlineBankInfo()->code : QString();
    // The error handler here also receives an item id, because the provider may have created the
    // item although the login failed. After a wrong password, for example, the next press of Next
    // takes the update path above.
    service->submitLoginFormToAddContentBankId(code, loginRoot_, success, mfa, nullptr, [this, alive](const QString& itemId, const YIError& e) {
        if (alive.expired())
            return;
        takeItemId(itemId);
        moveToErrorState(e);
    });
}

// The answer may bring another challenge, which puts the screen back in MFAForm, so this step can
// run several times in a row. The item id reported with it is ignored, as the screen already used
// it for the request.
void YodleeConnectVC::submitMFA()
{
    auto service = yodleeService();
    if (!service)
        return moveToErrorState(Error(YILocalErrorDomain, 0));
    std::weak_ptr<bool> alive = alive_;
    service->submitMFAFormToAddContentBankId(
        connection_ ? connection_->itemId : itemIdToRefresh_, mfaRoot_,
        [this, alive](const QString& itemId) {
            if (alive.expired())
                return;
            hideActivityIndicator();
            loginOrMFASuccessed(itemId);
        },
        [this, alive](const QString&, const YIMFAResponsePtr& r) {
            if (!alive.expired())
                showMFARequest(r);
        },
        nullptr,
        [this, alive](const YIError& e) {
            if (!alive.expired())
                moveToErrorState(e);
        });
}

void YodleeConnectVC::refresh()
{
    showActivityIndicator();
    auto service = yodleeService();
    // The connection comes from setState(), which asks the service for it before this step runs.
    if (!service || !connection_)
        return moveToErrorState(Error(YILocalErrorDomain, 0));
    std::weak_ptr<bool> alive = alive_;
    service->startRefreshWithMFACheck(
        connection_,
        [this, alive](const QString& itemId) {
            if (alive.expired())
                return;
            hideActivityIndicator();
            loginOrMFASuccessed(itemId);
        },
        [this, alive](const QString& itemId, const YIMFAResponsePtr& r) {
            if (alive.expired())
                return;
            takeItemId(itemId);
            showMFARequest(r);
        },
        nullptr,
        [this, alive, service](const YIError& e) {
            if (alive.expired())
                return;
            // The item is gone at the provider: the linked accounts keep
            // their rows and lose their link.
            if (e.errorDetail == QStringLiteral("Argument value not found: %1").arg(itemIdToRefresh_)) {
                // After unlinking, the error is still handled below, so the user also learns that
                // the refresh failed.
                if (auto bankUser = bankUserOfScreen())
                    for (const auto& online : bankUser->onlineBankAccounts())
                        if (auto account = online->account())
                            facade()->disconnectAccountFromOnlineBaniking(account, false);
            }
            // The bank wants new credentials, so the login form opens instead of an error. The
            // item id is known by now, and submitting the form updates the same item.
            if (YodleeBankService::isErrorCodeRequareCredentialsUpdate(e.code)) {
                hideAllUI();
                return setState(State::LoadingLoginForm);
            }
            moveToErrorState(e);
        });
}

// ---- buttons ------------------------------------------------------------------------------

void YodleeConnectVC::tapNext(bool)
{
    // A request in flight: the press changes nothing.
    if (isRequestRunning())
        return;
    // Enables the fields again before they are validated, since a disabled input can't take the
    // focus that marks the first missing value.
    hideActivityIndicator();
    if (state_ == State::LoginForm && !validateFields(loginRoot_))
        return;
    if (state_ == State::MFAForm && !validateFields(mfaRoot_))
        return;
    if (state_ != State::LoginForm && state_ != State::MFAForm)
        return;
    // An old error disappears only once the input is complete; a press that fails validation
    // leaves it on view.
    hideErrorFrameView();
    showActivityIndicator();
    setState(state_ == State::LoginForm ? State::SubmittingLogin : State::SubmittingMFA);
}

void YodleeConnectVC::tapBack()
{
    const QString code = onlineBankInfo() ? onlineBankInfo()->code : QString();
    // The provider already has an item for this unfinished connection. Its id is stored under the
    // bank's code for removeLeftoverItem(). A reconnect or refresh works on an item in use, which
    // must not be removed.
    if (use() == Use::NewConnection && !itemIdToRefresh_.isEmpty())
        YodleeBankService::setUnusedItemId(itemIdToRefresh_, code);
    if (auto service = onlineBankService())
        service->setBankProviderConnectionInfo(nullptr);
    releaseKeepAwake();
    auto* delegate = onlineBankConnectDelegate();
    // The new connection's page was pushed onto the wizard's navigation, while the other two uses
    // are presented on their own, so each is left the matching way.
    if (use() == Use::NewConnection) {
        if (navController())
            navController()->popViewControllerAnimated(true);
    } else {
        dismissViewControllerAnimated(true);
    }
    if (delegate)
        delegate->onlineBankConnectVCCalnceled(this);
}

void YodleeConnectVC::tapErrorReportButton()
{
    // Zero is sent when no step has failed yet. The message below appears even if there is no host
    // to take the report.
    const qint64 code = lastStateError_ ? lastStateError_->code : 0;
    if (ApplicationHost* host = ApplicationHost::shared())
        host->reportOnlineBankError(code, YodleeBankService::classServiceId(), serviceUserLogin(), itemIdToRefresh_, QString(),
                                     onlineBankInfo() ? onlineBankInfo()->code : QString(), QStringLiteral("connect"));
    AlertViewHelper::showAlertViewWithMessage(LSTR(QStringLiteral("ALERT_DONT_REFRESH_OB_AFTER_REPORTING_PROBLEM")), LSTR(QStringLiteral("BTN_OK")));
}

// ---- indicator, frames and forms on view ---------------------------------------------------

void YodleeConnectVC::showActivityIndicator()
{
    // The spinner, the keep-awake hold and the disabled fields go together as one "busy" state.
    // Steps may call this while it is already on, as the loading of the login form does after
    // prepareServiceUser().
    OnlineBankConnectVC::showActivityIndicator();
    holdKeepAwake();
    makeFormFields(loginRoot_, true);
    makeFormFields(mfaRoot_, true);
}

// Undoes the busy state in full. It is called repeatedly on some paths, for instance by a success
// handler and again by loginOrMFASuccessed(), so it must be harmless when nothing is busy.
void YodleeConnectVC::hideActivityIndicator()
{
    OnlineBankConnectVC::hideActivityIndicator();
    releaseKeepAwake();
    makeFormFields(loginRoot_, false);
    makeFormFields(mfaRoot_, false);
}

void YodleeConnectVC::showLoginForm()
{
    if (!loginView_)
        return;
    loginView_->setHidden(false);
    updateFormViewPosition(loginView_);
    // There is a single Tab chain for the screen, so it is rebuilt for whichever form is shown
    // last.
    setupFocusChainForLoginRootField(loginRoot_);
}

void YodleeConnectVC::hideLoginForm()
{
    // Hiding keeps the views, so typed values are still there when the form returns.
    if (loginView_)
        loginView_->setHidden(true);
}

void YodleeConnectVC::showMFAForm()
{
    if (!mfaView_)
        return;
    mfaView_->setHidden(false);
    updateFormViewPosition(mfaView_);
    setupFocusChainForLoginRootField(mfaRoot_);
}

void YodleeConnectVC::hideMFAForm()
{
    if (mfaView_)
        mfaView_->setHidden(true);
}

void YodleeConnectVC::hideAllUI()
{
    hideLoginForm();
    hideMFAForm();
    hideErrorFrameView();
}

// Sizes the frame to its text and moves the form area down. With text 32 high and the 26-point
// button, the frame is 12 + 32 + 32 = 76 high, the button starts at 42, and the form area begins
// at 20 + 76 + 8 = 104. Without the button the frame is 44 high and the area begins at 72.
void YodleeConnectVC::showErrorFrameView(const QString& text, bool showErrorReportButton)
{
    view();
    TextField* label = errorFrame_->errorLabel();
    Button* report = errorFrame_->errorReportButton();
    const double width = errorFrame_->width() - 20;
    // Set before the height is measured, as heightForWidth() depends on the text.
    label->setStringValue(text);
    const double textHeight = std::max(16.0, label->heightForWidth(width));
    const double buttonHeight = showErrorReportButton ? report->height() + 6 : 0;
    label->setFrame(Rect(10, 6, width, textHeight));
    report->setFrameOrigin({10, 6 + textHeight + 4});
    report->setHidden(!showErrorReportButton);
    const double frameHeight = 12 + textHeight + buttonHeight;
    errorFrame_->setFrame(Rect(0, kReportInfoHeight, errorFrame_->width(), frameHeight));
    errorFrame_->setHidden(false);
    // The form area ends where the frame begins.
    const double top = kReportInfoHeight + frameHeight + kErrorGap;
    const double columnHeight = contentFrame().size.height;
    // At least 40 points remain for the forms, however long the error text is.
    formArea_->setFrame(Rect(0, top, formArea_->width(), std::max(40.0, columnHeight - top)));
    placeForms();
}

void YodleeConnectVC::hideErrorFrameView()
{
    if (!errorFrame_)
        return;
    errorFrame_->setHidden(true);
    // Gives the forms back the whole space under the login line. They are then placed again,
    // because the document's size follows from the area's.
    formArea_->setFrame(Rect(0, kReportInfoHeight, formArea_->width(), contentFrame().size.height - kReportInfoHeight));
    placeForms();
}

bool YodleeConnectVC::isErrorFrameShown() const
{
    return errorFrame_ && !errorFrame_->hidden();
}

QString YodleeConnectVC::errorText() const
{
    // The text outlives the frame: after hideErrorFrameView() this still returns the last error
    // shown.
    return errorFrame_ ? errorFrame_->errorLabel()->stringValue() : QString();
}

bool YodleeConnectVC::isErrorReportButtonShown() const
{
    return isErrorFrameShown() && !errorFrame_->errorReportButton()->hidden();
}

void YodleeConnectVC::placeForms()
{
    if (loginView_ && !loginView_->hidden())
        updateFormViewPosition(loginView_);
    if (mfaView_ && !mfaView_->hidden())
        updateFormViewPosition(mfaView_);
}

// ---- errors and the end ----------------------------------------------------------------------

QString YodleeConnectVC::errorKeyForCode(qint64 code)
{
    // Codes that ask the same of the user share a text. A code without an entry falls back to the
    // general one, so each failure has something to show.
    switch (code) {
    case 402:
        return QStringLiteral("LBL_LOGIN_ERROR_INVALID_CREDENTIALS");
    case 406:
    case 426:
    case 427:
    case 428:
    case 429:
    case 433:
    case 434:
    case 435:
        return QStringLiteral("LBL_LOGIN_ERROR_VISIT_BANK_SITE");
    case 407:
        return QStringLiteral("LBL_LOGIN_ERROR_LOCKED");
    case 414:
    case 420:
        return QStringLiteral("LBL_LOGIN_ERROR_WRONG_TYPE");
    case 416:
        return QStringLiteral("LBL_LOGIN_ERROR_MULTIPLE_CONNECTIONS");
    case 421:
        return QStringLiteral("LBL_LOGIN_ERROR_SITE_NOT_ENGLISH");
    case 523:
        return QStringLiteral("LBL_LOGIN_ERROR_INVALID_MFA_USER_RESPONSE");
    default:
        return QStringLiteral("LBL_LOGIN_ERROR_UNEXPECTED");
    }
}

// The single end of every failed step. Error is only a passing state: the method finishes in
// LoginForm, so the user can correct the input and press Next again. The error stays in
// lastStateError_ for the report button and the repeated clicks on the frame.
void YodleeConnectVC::moveToErrorState(const Error& error)
{
    hideActivityIndicator();
    state_ = State::Error;
    lastStateError_ = error;
    logMessage("General", LogLevel::Info, "YI connect: step failed (%@ %i).", error.domain, error.code);
    auto service = yodleeService();
    const bool reportable = service && service->isErrorCodeCanBeReported(error.code);
    QString text;
    bool withButton = false;
    // A reportable code is placed into a general sentence and comes with the report button. Others
    // get their own text with the code appended, such as " (402)", and no button. Without a
    // service nothing counts as reportable.
    if (reportable && !disableErrorReportingValidation_) {
        text = fillPlaceholders(LSTR(QStringLiteral("LBL_CANT_PROCESS_YOUR_ACCOUNT_DUE_TO_ERROR")), {QString::number(error.code)});
        withButton = true;
    } else {
        text = LSTR(errorKeyForCode(error.code)) + QStringLiteral(" (%1)").arg(error.code);
        withButton = reportable || disableErrorReportingValidation_;
    }
    showErrorFrameView(text, withButton);
    // Comes after the error frame is laid out, so the login form is placed in the reduced area. It
    // also hides a failed challenge: the user starts again from the login.
    setState(State::LoginForm);
    if (auto* delegate = onlineBankConnectDelegate())
        delegate->onlineBankConnectVC(this, error, false, false);
}

void YodleeConnectVC::closeScreen()
{
    releaseKeepAwake();
    dismissViewControllerAnimated(true);
}

void YodleeConnectVC::loginOrMFASuccessed(const QString& itemId)
{
    hideActivityIndicator();
    // Stored under the item id, the same key loadLoginForm() uses to fill the form at a later
    // reconnect.
    rememberLoginFormFields(itemId);
    if (auto* delegate = onlineBankConnectDelegate())
        delegate->onlineBankConnectVCDidFinishedWithSuccess(this);
    auto* f = facade();
    switch (use()) {
    case Use::Reconnect:
        if (auto bankUser = onlineBankUserToReconnect(); bankUser && f) {
            // Cleared before the notification goes out, so listeners already find the bank user
            // without an error.
            bankUser->setLastRefreshError(std::nullopt);
            f->notifyOnlineBankUserReconnected(bankUser);
        }
        return closeScreen();
    case Use::Refresh:
        if (auto bankUser = bankUserOfScreen(); bankUser && f) {
            bankUser->setLastRefreshError(std::nullopt);
            f->notifyOnlineBankUserRefreshed(bankUser);
        }
        return closeScreen();
    case Use::NewConnection:
        return moveToAccountsSelectStep(itemId);
    }
}

// Completes the connection record with the item and the session's login, hands it to the service
// and only then opens the account choice, which works with both.
void YodleeConnectVC::moveToAccountsSelectStep(const QString& itemId)
{
    hideActivityIndicator();
    auto service = yodleeService();
    connection_->itemId = itemId;
    connection_->loginHash = itemId;
    if (service && service->yiSession()) {
        connection_->consLogin = service->yiSession()->consLogin();
        connection_->consPassword = service->yiSession()->consPassword();
    }
    if (service)
        service->setBankProviderConnectionInfo(connection_);
    // Kept in nextPage_ so the pushed page lives as long as this screen holds it. If no page comes
    // back, the former value stays.
    if (auto page = OnlineBankConnectVC::pushAccountChoice(service, connection_))
        nextPage_ = page;
}
