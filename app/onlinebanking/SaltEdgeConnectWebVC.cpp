/*
 * Runs a Salt Edge connect from the token request to the choice of accounts. Once the screen is
 * up, requestToken asks for a connect address by way of the login's secret or the customer's, and
 * SEWebView shows the page behind it. The stages the page reports fill connection_ and end in
 * finishWithSuccess or finishWithError. When the page moves to another HTTPS origin the connect
 * goes on in the user's browser, and handleOpenedURL finds the waiting screen again by its state_.
 * Answers that arrive later test alive_ before they touch the screen.
 */
#include "app/onlinebanking/SaltEdgeConnectWebVC.h"

#include "app/onlinebanking/SelectOnlineAccountToCreateVC.h"
#include "app/shell/ShellServices.h"
#include "app/toolkit/TLAlertView.h"
#include "core/foundation/AnalyticsHelper.h"
#include "core/foundation/LanguageSwitcherManager.h"
#include "core/foundation/Logging.h"
#include "core/foundation/MD5Addition.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/LinkedEntities.h"
#include "core/model/User.h"
#include "core/online/saltedge/SEURLAdditions.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrlQuery>

namespace {

const QString kPlaceholderBankName = QStringLiteral("Dummy bank");

TalloraManager* facade()
{
    return TalloraManager::sharedManager();
}

QJsonObject jsonObjectOf(const QString& text)
{
    // Text that is not a JSON object gives an empty object, so callers read its fields as empty
    // and need no error path.
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// The customer secret of stored customer data: "secret", else "customer_id".
QString customerSecretOf(const QJsonObject& customer)
{
    const QString secret = customer.value(QStringLiteral("secret")).toString();
    if (!secret.isEmpty())
        return secret;
    const QJsonValue id = customer.value(QStringLiteral("customer_id"));
    // A numeric id is written as a whole number: 1234567 becomes "1234567", where the default text
    // of a double would be "1.23457e+06".
    return id.isDouble() ? QString::number(qint64(id.toDouble())) : id.toString();
}

std::shared_ptr<OnlineBank> placeholderBank()
{
    // The bank under kOnlineBankDummyId stands for no real bank: its users carry the stored
    // customer data, which later connections read the customer secret from.
    TalloraManager* m = facade();
    return m ? m->onlineBankForOnlineBankingServiceId(SaltEdgeBankService::serviceIdentifier(), kOnlineBankDummyId) : nullptr;
}

QString loginSecretOf(const std::shared_ptr<OnlineBankUser>& bankUser)
{
    return bankUser ? jsonObjectOf(bankUser->providerFetchInfo()).value(QStringLiteral("login_secret")).toString() : QString();
}

void recordEvent(const QString& action)
{
    AnalyticsHelper::sharedInstance().recordCachedEventWithCategory(QStringLiteral("Online Banking"), action);
}

const QString kReturnHost = QStringLiteral("connect");

// The screens whose connect goes on in the user's browser.
std::vector<QPointer<SaltEdgeConnectWebVC>>& screensWaitingForBrowser()
{
    // continueInBrowser adds a screen and stopWaitingForBrowser takes it out. The list does not
    // own the screens, and a destroyed one reads as null.
    static std::vector<QPointer<SaltEdgeConnectWebVC>> screens;
    return screens;
}

// 128 random bits in hexadecimal, from the system's source.
QString newState()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    // Four words of 32 bits are 16 bytes and so 32 hexadecimal digits, which need no escaping in a
    // query.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

bool isReturnScheme(const QUrl& url)
{
    return url.scheme().compare(SEWebView::returnScheme(), Qt::CaseInsensitive) == 0;
}

} // namespace

// Hears the poll of a login that a connect in the browser made.
class SaltEdgeConnectWebVC::BrowserReturn : public SELoginFetchingDelegate {
public:
    explicit BrowserReturn(SaltEdgeConnectWebVC* screen) : screen_(screen) {}
    void loginRequestedInteractiveInput(const SELoginPtr&) override
    {
        // Nobody can answer a question of the bank at this point, so it ends the connect as a
        // failure; the empty message brings up the general text.
        if (screen_)
            screen_->browserLoginFailed(QString());
    }
    void loginSuccessfullyFinishedFetching(const SELoginPtr& login) override
    {
        if (screen_)
            screen_->browserLoginFinished(login);
    }
    void loginFailedToFetchWithMessage(const SELoginPtr&, const QString& message) override
    {
        if (screen_)
            screen_->browserLoginFailed(message);
    }

private:
    // The poll may answer after the screen is gone, hence the tests for null above.
    QPointer<SaltEdgeConnectWebVC> screen_;
};

// ---- Making

OnlineBankConnectVC::ScreenPtr SaltEdgeConnectWebVC::createWithNavController(TLNavigationController* nav)
{
    auto screen = std::make_shared<SaltEdgeConnectWebVC>();
    screen->setNavController(nav);
    screen->setContinueInBackgroundShown(false);
    // The view is made before the caller has set service and bank, which is why viewDidLoad puts
    // off the token request.
    screen->view();
    return screen;
}

OnlineBankConnectVC::ScreenPtr SaltEdgeConnectWebVC::createToReconnectBankUser(const std::shared_ptr<OnlineBankUser>& bankUser)
{
    auto screen = std::make_shared<SaltEdgeConnectWebVC>();
    // Service and bank user are set before the view is made. The user to reconnect is also where
    // the login secret is read from later.
    screen->setOnlineBankService(OnlineBankServicesFactory::serviceByBankUser(bankUser));
    screen->setOnlineBankUserToReconnect(bankUser);
    screen->setContinueInBackgroundShown(true);
    screen->view();
    return screen;
}

OnlineBankConnectVC::ScreenPtr SaltEdgeConnectWebVC::createToRefreshAccount(const std::shared_ptr<TLAccount>& account)
{
    // A missing account, or one without an online account, ends up as a null bank user.
    auto online = account ? account->onlineBankAccount() : nullptr;
    auto screen = std::make_shared<SaltEdgeConnectWebVC>();
    screen->setOnlineBankService(OnlineBankServicesFactory::serviceByBankUser(online ? online->onlineUser() : nullptr));
    screen->setAccountToRefresh(account);
    screen->setContinueInBackgroundShown(true);
    screen->view();
    return screen;
}

void SaltEdgeConnectWebVC::registerPage()
{
    OnlineBankConnectVC::registerPage<SaltEdgeConnectWebVC>(SaltEdgeBankService::serviceIdentifier());
}

// The state is made once and kept for the life of the screen: the return address sent with the
// token request and the one checked later must carry the same value.
SaltEdgeConnectWebVC::SaltEdgeConnectWebVC() : OnlineBankConnectVC(QStringLiteral("SaltEdgeConnectWebVC")), state_(newState()) {}

SaltEdgeConnectWebVC::~SaltEdgeConnectWebVC()
{
    // The waiting list and the web view both point at this screen without owning it, so both are
    // told before it goes.
    stopWaitingForBrowser();
    if (webView_)
        webView_->setStateDelegate(nullptr);
}

QString SaltEdgeConnectWebVC::submitScript()
{
    return QStringLiteral("var passFields = document.querySelectorAll(\"input[type='submit']\");         passFields[0].click()");
}

std::shared_ptr<SaltEdgeBankService> SaltEdgeConnectWebVC::seService() const
{
    // Null when the service is unset or of another kind; the callers test for it.
    return std::dynamic_pointer_cast<SaltEdgeBankService>(onlineBankService());
}

// ---- Layout and start

View* SaltEdgeConnectWebVC::buildView()
{
    View* root = buildConnectPage(QStringLiteral("TITLE_ONLINE_BANKING_CONNECT"));
    auto* web = new SEWebView(contentFrame(), this);
    web->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    // Hidden until there is a connect address to load. It lies below the progress indicator, which
    // therefore stays visible over a loading page.
    web->setHidden(true);
    root->addSubview(web, View::Order::Below, progressIndicator());
    webView_ = web;
    const Rect content = contentFrame();
    // The note starts 30 below the middle and is inset by 40 on both sides: a content area of 400
    // by 600 at the origin gives x 40, y 330, width 320 and height 80.
    auto* note = TextField::label(QString(), Rect(content.origin.x + 40, content.origin.y + content.size.height / 2 + 30,
                                                  content.size.width - 80, 80));
    note->setAlignment(Qt::AlignHCenter);
    note->setLineBreakMode(1);
    note->setAutoresizingMask(View::WidthSizable | View::MinYMargin | View::MaxYMargin);
    note->setHidden(true);
    root->addSubview(note);
    browserNote_ = note;
    return root;
}

void SaltEdgeConnectWebVC::viewDidLoad()
{
    OnlineBankConnectVC::viewDidLoad();
    // Made before the request goes out, because the later steps write to connection_ without
    // testing it.
    connection_ = std::make_shared<SaltEdgeBankConnectionInfo>();
    showActivityIndicator();
    // The creator of a new connection sets the service and the bank right
    // after the factory returns, in this turn of the loop.
    std::weak_ptr<bool> alive = alive_;
    QTimer::singleShot(10, this, [this, alive] {
        if (alive.expired())
            return;
        // Read here and not in viewDidLoad, when the bank may not be set yet.
        connection_->bankInfo = onlineBankInfo();
        requestToken();
    });
    removeUnusedLoginSecrets();
}

void SaltEdgeConnectWebVC::viewWillAppear(bool animated)
{
    OnlineBankConnectVC::viewWillAppear(animated);
    removeUnusedLoginSecrets();
}

QString SaltEdgeConnectWebVC::customerSecretOfPlaceholderBank()
{
    auto bank = placeholderBank();
    if (!bank)
        return {};
    // The first user with a usable secret decides; an empty result makes requestToken create a
    // customer.
    for (const auto& user : bank->onlineBankUsers())
        if (const QString secret = customerSecretOf(jsonObjectOf(user->providerFetchInfo())); !secret.isEmpty())
            return secret;
    return {};
}

void SaltEdgeConnectWebVC::removeUnusedLoginSecrets()
{
    // The list holds secrets that new connections added when their login became known. A secret
    // leaves it once Salt Edge has confirmed the deletion, so a call that fails is tried again at
    // a later appearance.
    const QStringList unused = SaltEdgeBankService::loginsSecretsFromUnusedList();
    if (unused.isEmpty() || !SEAPIRequestManager::isLinked())
        return;
    const QString customer = customerSecretOfPlaceholderBank();
    if (customer.isEmpty())
        return;
    for (const QString& secret : unused) {
        auto client = SEAPIRequestManager::manager();
        // The customer secret is linked before the delete call, which is not made if the linking
        // fails.
        if (!client || !client->linkCustomerSecret(customer))
            return;
        // A failure leaves the secret listed for the next screen.
        client->removeLoginWithSecret(
            secret, [client, secret](const QJsonObject&) { SaltEdgeBankService::removeLoginSecretFromUnusedList(secret); },
            [client](const SEErrorPtr&) {});
    }
}

QString SaltEdgeConnectWebVC::languageCode() const
{
    LanguageSwitcherManager* switcher = LanguageSwitcherManager::sharedManager();
    QString code;
    // The detected language wins while autodetection is on. Otherwise the first entry of the
    // stored languages is taken, and "en" if neither way gives a code.
    if (switcher && switcher->isAutodetectON()) {
        code = switcher->autoDetectedLanguageCode();
    } else {
        const QStringList stored = UserDefaults::standardUserDefaults()->stringArrayForKey(QStringLiteral("AppleLanguages"));
        if (!stored.isEmpty())
            code = stored.first();
    }
    return code.isEmpty() ? QStringLiteral("en") : code;
}

QJsonObject SaltEdgeConnectWebVC::tokenParameters() const
{
    QJsonObject p{{QStringLiteral("locale"), languageCode()}, {QStringLiteral("daily_refresh"), true}};
    // A reconnect or refresh works on an existing login, so it sends no bank. A new connection
    // names the provider and what to fetch.
    switch (use()) {
    case Use::Reconnect:
    case Use::Refresh:
        p.insert(QStringLiteral("return_to"), returnAddress());
        break;
    case Use::NewConnection: {
        // The bank noted in connection_ comes first, with the screen's own as the fallback.
        const auto& bank = connection_ && connection_->bankInfo ? connection_->bankInfo : onlineBankInfo();
        p.insert(QStringLiteral("return_to"), returnAddress());
        // Only the first country is sent: a bank with GB and IE asks for "GB".
        p.insert(QStringLiteral("allowed_countries"), bank && !bank->countriesCodes.isEmpty() ? bank->countriesCodes.first() : QString());
        p.insert(QStringLiteral("provider_code"), bank ? bank->code : QString());
        p.insert(QStringLiteral("show_consent_confirmation"), true);
        p.insert(QStringLiteral("fetch_scopes"), QJsonArray{QStringLiteral("accounts"), QStringLiteral("transactions")});
        break;
    }
    }
    return p;
}

// ---- The token request

void SaltEdgeConnectWebVC::requestToken()
{
    // There are three ways to a token: by the secret of an existing login, by the customer already
    // stored, or by a customer that has to be created first. Each ends in
    // loadConnectPageWithURLString or in a failure shown to the user.
    auto service = seService();
    auto client = service ? service->seManager() : nullptr;
    if (!client) {
        showFailure(fillPlaceholders(LSTR(QStringLiteral("LBL_CONNECT_TOKEN_FAILED")), {LSTR(QStringLiteral("LBL_LOGIN_ERROR_UNEXPECTED"))}));
        return;
    }
    // The weak pointer expires with the screen. The callbacks test it before any member, as the
    // answer can come after the user has left.
    std::weak_ptr<bool> alive = alive_;
    auto success = [this, alive](const QJsonObject& answer) {
        if (alive.expired())
            return;
        // An answer without the address gives an empty text, which the web view refuses, so the
        // user sees the message for a page that failed.
        loadConnectPageWithURLString(answer.value(QStringLiteral("data")).toObject().value(QStringLiteral("connect_url")).toString());
    };
    auto failure = [this, alive](const SEErrorPtr& e) {
        if (!alive.expired())
            tokenRequestFailed(e);
    };
    if (use() != Use::NewConnection) {
        // The secret comes from the fetch data of the bank user; these two uses need no customer
        // secret for the request.
        const QString loginSecret = loginSecretOf(bankUserOfScreen());
        if (use() == Use::Reconnect)
            client->requestReconnectTokenForLoginSecret(loginSecret, tokenParameters(), success, failure);
        else
            client->requestRefreshTokenForLoginSecret(loginSecret, tokenParameters(), success, failure);
        return;
    }
    // The customer made for the first connection serves the later ones too.
    if (const QString customer = customerSecretOfPlaceholderBank(); !customer.isEmpty()) {
        requestTokenWithCustomerSecret(customer);
        return;
    }
    // The user's first Salt Edge connection: make the customer first.
    TalloraManager* m = facade();
    auto user = m ? m->getUser() : nullptr;
    QString login, password, email;
    if (!user || !service->generateCredentialsForUser(user, &login, &password, &email)) {
        showFailure(fillPlaceholders(LSTR(QStringLiteral("LBL_CONNECT_TOKEN_FAILED")), {LSTR(QStringLiteral("LBL_LOGIN_ERROR_UNEXPECTED"))}));
        return;
    }
    service->createServiceUserWithLogin(
        login, password, email,
        [this, alive, login](const QString& customerId, const QVariantMap& customer) {
            if (alive.expired())
                return;
            TalloraManager* m = facade();
            // The user is fetched again, because the one from before the request may no longer be
            // current.
            auto user = m ? m->getUser() : nullptr;
            if (!m || !user)
                return;
            // The placeholder bank may exist already without a usable customer secret; it is then
            // used again and not made twice.
            auto bank = placeholderBank();
            if (!bank)
                bank = m->createOnlineBankForUser(user, SaltEdgeBankService::serviceIdentifier(), kOnlineBankDummyId, kPlaceholderBankName);
            auto bankUser = m->createOnlineBankUserForBank(bank, customerId, stringFromMD5(login));
            const QJsonObject data = QJsonObject::fromVariantMap(customer);
            // Sealed: the customer data carries the customer secret.
            bankUser->setProviderFetchInfo(QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact)));
            m->postNotificationName(tallora_events::OnlineBankUserChanged, bankUser);
            // Saved before the token is requested, so that the customer is found next time even if
            // this connect comes to nothing.
            m->saveData();
            requestTokenWithCustomerSecret(customerSecretOf(data));
        },
        [this, alive](const Error& e) {
            if (alive.expired())
                return;
            logMessage("SaltEdge", LogLevel::Warning, "SE: the customer could not be made (%@ %d)", e.domain, e.code);
            hideActivityIndicator();
            // Noted before closing: the branch and the delegate call below both need to know how
            // the screen was shown.
            const bool modal = isShownModally();
            if (modal) {
                closeScreen();
                AlertViewHelper::showAlertViewWithMessage(e.domain, LSTR(QStringLiteral("BTN_DISMISS")));
            } else {
                showFailure(fillPlaceholders(LSTR(QStringLiteral("LBL_CONNECT_TOKEN_FAILED")), {e.message.isEmpty() ? e.domain : e.message}));
            }
            if (auto* d = onlineBankConnectDelegate())
                d->onlineBankConnectVC(this, e, true, modal);
        });
}

void SaltEdgeConnectWebVC::requestTokenWithCustomerSecret(const QString& customerSecret)
{
    auto service = seService();
    auto client = service ? service->seManager() : nullptr;
    if (!client)
        return;
    // Kept for later: finishWithError copies it for the deletion of a failed login, and
    // takeBrowserReturn hands it to the poll.
    connection_->customerSecret = customerSecret;
    // The customer has to be linked before the token request that is made on its behalf.
    client->linkCustomerSecret(customerSecret);
    std::weak_ptr<bool> alive = alive_;
    client->requestCreateTokenWithParameters(
        tokenParameters(),
        [this, alive](const QJsonObject& answer) {
            if (!alive.expired())
                loadConnectPageWithURLString(answer.value(QStringLiteral("data")).toObject().value(QStringLiteral("connect_url")).toString());
        },
        [this, alive](const SEErrorPtr& e) {
            if (!alive.expired())
                tokenRequestFailed(e);
        });
}

void SaltEdgeConnectWebVC::tokenRequestFailed(const SEErrorPtr& error)
{
    const QString errorClass = error ? error->errorClass : QString();
    const QString message = error ? error->errorMessage : QString();
    // The class only: the message and the request may name the login.
    logMessage("SaltEdge", LogLevel::Warning, "SE error: token request failed (%@)", errorClass);
    hideActivityIndicator();
    // This does not apply to a new connection, which has no login or accounts yet.
    if (errorClass == QLatin1String("LoginNotFound") && use() != Use::NewConnection) {
        // The login is gone at Salt Edge: its accounts stop being online, keeping what they downloaded.
        if (TalloraManager* m = facade())
            if (auto bankUser = bankUserOfScreen())
                for (const auto& online : bankUser->onlineBankAccounts())
                    if (auto account = online->account())
                        m->disconnectAccountFromOnlineBaniking(account, false);
    }
    // Without an error object the delegate still gets an error, in SEErrorDomain with code -1.
    const Error converted = error ? SaltEdgeBankService::SEErrorToNSError(*error) : Error(SEErrorDomain, -1);
    const bool modal = isShownModally();
    // A modal screen closes and leaves an alert behind; a pushed one stays and shows the message
    // in its place. The delegate is told which of the two happened.
    if (modal) {
        closeScreen();
        AlertViewHelper::showAlertViewWithMessage(message.isEmpty() ? LSTR(QStringLiteral("LBL_LOGIN_ERROR_UNEXPECTED")) : message,
                                                  LSTR(QStringLiteral("BTN_DISMISS")));
    } else {
        showFailure(fillPlaceholders(LSTR(QStringLiteral("LBL_CONNECT_TOKEN_FAILED")),
                                     {message.isEmpty() ? LSTR(QStringLiteral("LBL_LOGIN_ERROR_UNEXPECTED")) : message}));
    }
    if (auto* d = onlineBankConnectDelegate())
        d->onlineBankConnectVC(this, converted, true, modal);
}

void SaltEdgeConnectWebVC::loadConnectPageWithURLString(const QString& address)
{
    // Shown before the load, not after: a refused address fails inside loadConnectPage, and its
    // handler hides the web view again. The other order would bring the empty view back.
    webView_->setHidden(false);
    webView_->loadConnectPage(QUrl(address));
}

// ---- The page's reports

void SaltEdgeConnectWebVC::webViewReceivedCallbackWithResponse(SEWebView*, const QJsonObject& callback)
{
    // Once the connect has succeeded, late or repeated reports change nothing.
    if (finished_)
        return;
    const QJsonObject data = callback.value(QStringLiteral("data")).toObject();
    const QString stage = data.value(QStringLiteral("stage")).toString();
    if (stage == QLatin1String("fetching")) {
        // The bank is now being read, which can take a while; finishing or going back ends the
        // hold on sleep.
        holdKeepAwake();
        const QString secret = data.value(QStringLiteral("secret")).toString();
        // A report may name its login by id alone. It then keeps the device awake but leaves
        // connection_ as it was.
        if (secret.isEmpty())
            return;
        connection_->loginSecret = secret;
        connection_->loginHash = secret;
        // The login exists at Salt Edge from here on but has no account in the program. Listing it
        // lets a later screen delete it if the user gives up. A reconnect or refresh has a login
        // in use, which must not be listed.
        if (use() == Use::NewConnection)
            SaltEdgeBankService::addLoginSecretToUnusedList(secret);
        return;
    }
    if (stage == QLatin1String("success")) {
        finishWithSuccess();
        return;
    }
    // Other stages are passed over without effect.
    if (stage == QLatin1String("error"))
        finishWithError();
}

void SaltEdgeConnectWebVC::finishWithSuccess()
{
    // Success can be reported by the page as well as by the browser poll; the flag lets the first
    // one through and is set before anything else runs.
    if (finished_)
        return;
    finished_ = true;
    TalloraManager* m = facade();
    switch (use()) {
    case Use::Reconnect:
        if (m)
            m->notifyOnlineBankUserReconnected(onlineBankUserToReconnect());
        closeScreen();
        break;
    case Use::Refresh:
        if (m)
            m->notifyOnlineBankUserRefreshed(bankUserOfScreen());
        closeScreen();
        break;
    case Use::NewConnection:
        // Called as if by the program, not the button: this leads on to the choice of accounts,
        // whereas the other uses just close.
        tapNext(false);
        break;
    }
    if (auto* d = onlineBankConnectDelegate())
        d->onlineBankConnectVCDidFinishedWithSuccess(this);
    releaseKeepAwake();
}

void SaltEdgeConnectWebVC::finishWithError()
{
    // The secrets are put aside for tapBack, which deletes the failed login. Clearing those in
    // connection_ lets the page's return address lead back again, since
    // webViewShouldStartLoadWithRequest tests for an empty login secret. finished_ stays false, so
    // a later success still counts.
    failedLoginSecret_ = connection_->loginSecret;
    failedCustomerSecret_ = connection_->customerSecret;
    connection_->loginSecret.clear();
    connection_->loginHash.clear();
    if (auto* d = onlineBankConnectDelegate())
        d->onlineBankConnectVC(this, Error(OnlineBankErrorDomain, -1), false, false);
    releaseKeepAwake();
}

void SaltEdgeConnectWebVC::webViewReceivedCallbackWithError(SEWebView*, const Error& error)
{
    showAlertWithTitle(QStringLiteral("Error"), QStringLiteral("Error code %1: %2").arg(error.code).arg(error.message));
}

void SaltEdgeConnectWebVC::webViewDidFinishLoad(SEWebView*)
{
    hideActivityIndicator();
}

void SaltEdgeConnectWebVC::webViewDidFailLoadWithError(SEWebView*, const Error&)
{
    // No page to go on with: the message and Back.
    webView_->setHidden(true);
    showFailure(LSTR(QStringLiteral("LBL_CONNECT_PAGE_FAILED")));
}

bool SaltEdgeConnectWebVC::webViewShouldStartLoadWithRequest(SEWebView*, const QUrl& url, int)
{
    if (isReturnScheme(url)) {
        // The page leaves through the return address; it never loads. Once
        // a new connection's login is known, only "success" moves on.
        if (isOwnReturnAddress(url) && (use() != Use::NewConnection || connection_->loginSecret.isEmpty()))
            QTimer::singleShot(0, this, [this, alive = std::weak_ptr<bool>(alive_)] {
                if (!alive.expired())
                    tapBack();
            });
        return false;
    }
    // The connect page sends the user on to the bank's own page, which must
    // not be shown inside another program: the user's browser shows it.
    const QString origin = webView_ ? webView_->connectOrigin() : QString();
    // The comparison is of whole origins, so another port on the same host also goes to the
    // browser. Moves within the connect origin fall through and load here.
    if (url.scheme() == QLatin1String("https") && !origin.isEmpty() && SEWebView::connectOriginOf(url) != origin) {
        continueInBrowser(url);
        return false;
    }
    return true;
}

// ---- The connect in the user's browser

QString SaltEdgeConnectWebVC::returnAddress() const
{
    const QString base = use() == Use::Reconnect ? reconnectReturnAddress() : use() == Use::Refresh ? refreshReturnAddress() : newConnectionReturnAddress();
    // tokenParameters sends this address and isOwnReturnAddress compares against it, so both must
    // be built here.
    return base + QStringLiteral("?state=") + state_;
}

bool SaltEdgeConnectWebVC::isOwnReturnAddress(const QUrl& url) const
{
    // Host, path and state must all agree. An address made for another use differs in its path or
    // state, and one made for another screen differs in its state.
    const QUrl own(returnAddress());
    return isReturnScheme(url) && url.host().compare(kReturnHost, Qt::CaseInsensitive) == 0 && url.path() == own.path() &&
           QUrlQuery(url).queryItemValue(QStringLiteral("state")) == state_;
}

void SaltEdgeConnectWebVC::continueInBrowser(const QUrl& url)
{
    logMessage("SaltEdge", LogLevel::Info, "SE: the connect goes on in the browser at %@", url.scheme() + QStringLiteral("://") + url.host());
    // The page may send several addresses. The first switches the screen over to waiting; the
    // later ones are just opened, so the screen is listed once.
    if (!waitingForBrowser_) {
        waitingForBrowser_ = true;
        screensWaitingForBrowser().push_back(this);
        webView_->stopLoading();
        webView_->setHidden(true);
        browserNote_->setStringValue(LSTR(QStringLiteral("LBL_CONNECT_CONTINUES_IN_BROWSER")));
        browserNote_->setHidden(false);
        showActivityIndicator();
        holdKeepAwake();
    }
    shell::openURL(url);
}

void SaltEdgeConnectWebVC::stopWaitingForBrowser()
{
    waitingForBrowser_ = false;
    // Screens that no longer exist are cleared out along with this one. If this screen is not
    // listed, the call takes out nothing of its own, so it can be made at any point.
    std::erase_if(screensWaitingForBrowser(), [this](const QPointer<SaltEdgeConnectWebVC>& s) { return !s || s == this; });
    if (browserNote_)
        browserNote_->setHidden(true);
}

bool SaltEdgeConnectWebVC::handleOpenedURL(const QUrl& url)
{
    if (isReturnScheme(url) && url.host().compare(kReturnHost, Qt::CaseInsensitive) == 0) {
        // A copy, because takeBrowserReturn takes its screen out of the list while this loop is
        // still over it.
        const std::vector<QPointer<SaltEdgeConnectWebVC>> waiting = screensWaitingForBrowser();
        for (const auto& screen : waiting)
            if (screen && screen->waitingForBrowser_ && screen->isOwnReturnAddress(url)) {
                screen->takeBrowserReturn(url);
                return true;
            }
    }
    // Its query may carry a login secret: the address is not logged.
    logMessage("SaltEdge", LogLevel::Warning, "SE: an opened connect address that no connect waits for was dropped");
    return false;
}

void SaltEdgeConnectWebVC::takeBrowserReturn(const QUrl& url)
{
    // First of all, so that the same address opened a second time finds no screen waiting for it.
    stopWaitingForBrowser();
    const QMap<QString, QString> query = se_queryParameters(url);
    const QString secret = query.value(QStringLiteral("login_secret"));
    if (secret.isEmpty() && query.value(QStringLiteral("error_message")).isEmpty()) {
        // The user left the bank's page without a login.
        tapBack();
        return;
    }
    if (!secret.isEmpty()) {
        connection_->loginSecret = secret;
        connection_->loginHash = secret;
        // As with the stage "fetching", the login of a new connection is listed until it is put to
        // use or deleted.
        if (use() == Use::NewConnection)
            SaltEdgeBankService::addLoginSecretToUnusedList(secret);
    }
    // Reconnect and refresh get their token without setting a customer secret in connection_, so
    // theirs is taken from the stored customer.
    const QString customer = connection_->customerSecret.isEmpty() ? customerSecretOfPlaceholderBank() : connection_->customerSecret;
    // The listener is in place before the poll starts, and the screen holds on to both as members.
    browserReturn_ = std::make_shared<BrowserReturn>(this);
    browserPoll_ = SEAPIRequestManager::handleOpenURL(url, QString(), browserReturn_, customer);
}

void SaltEdgeConnectWebVC::browserLoginFinished(const SELoginPtr& login)
{
    // With "a" expected, a login with secret "b" is ignored and the screen goes on waiting. A
    // missing login or an empty secret is not taken as a mismatch.
    if (login && !login->secret.isEmpty() && login->secret != connection_->loginSecret)
        return;  // not the login this screen waits for
    finishWithSuccess();
}

void SaltEdgeConnectWebVC::browserLoginFailed(const QString& message)
{
    // This also puts the login's secret aside, so that Back from the message shown next can delete
    // it.
    finishWithError();
    showFailure(fillPlaceholders(LSTR(QStringLiteral("LBL_CONNECT_BROWSER_FAILED")),
                                 {message.isEmpty() ? LSTR(QStringLiteral("LBL_LOGIN_ERROR_UNEXPECTED")) : message}));
}

// ---- Buttons

void SaltEdgeConnectWebVC::closeScreen()
{
    // Does nothing for a screen that was pushed; tapBack pops that one itself.
    if (isShownModally())
        dismissViewControllerAnimated(true);
}

void SaltEdgeConnectWebVC::tapBack()
{
    stopWaitingForBrowser();
    // Limited to new connections: the login of a reconnect or refresh still belongs to accounts in
    // the program.
    if (!failedLoginSecret_.isEmpty() && use() == Use::NewConnection && SEAPIRequestManager::isLinked()) {
        // The login that ended in "error" is deleted at Salt Edge.
        auto client = SEAPIRequestManager::manager();
        // A copy for the callback, which may run after the screen and its members are gone.
        const QString secret = failedLoginSecret_;
        if (client && client->linkCustomerSecret(failedCustomerSecret_))
            client->removeLoginWithSecret(
                secret, [client, secret](const QJsonObject&) { SaltEdgeBankService::removeLoginSecretFromUnusedList(secret); },
                [client](const SEErrorPtr&) {});
    }
    if (auto service = onlineBankService())
        service->setConnectionInfo(nullptr);
    recordEvent(QStringLiteral("Connect Bank / tapBack"));
    releaseKeepAwake();
    if (webView_)
        webView_->stopLoading();
    // A new connection was pushed and is popped; the other uses close if they were shown modally.
    if (use() == Use::NewConnection) {
        if (auto* nav = navController())
            nav->popViewControllerAnimated(true);
    } else {
        closeScreen();
    }
    if (auto* d = onlineBankConnectDelegate())
        d->onlineBankConnectVCCalnceled(this);
}

void SaltEdgeConnectWebVC::tapNext(bool fromButton)
{
    if (fromButton) {
        // Next presses the connect page's own submit button; only the
        // stage "success" moves on.
        webView_->runScript(submitScript());
        return;
    }
    recordEvent(QStringLiteral("Connect Bank / tapNext"));
    hideActivityIndicator();
    // Reached through finishWithSuccess, when connection_ holds the login whose accounts are to be
    // chosen.
    pushAccountChoice();
}

void SaltEdgeConnectWebVC::pushAccountChoice()
{
    auto service = onlineBankService();
    // The service is given the connection before the next page is made, so that both work from the
    // same login.
    if (service)
        service->setConnectionInfo(connection_);
    // nextPage_ keeps its former value when no page comes back.
    if (auto page = OnlineBankConnectVC::pushAccountChoice(service, connection_))
        nextPage_ = page;
}
