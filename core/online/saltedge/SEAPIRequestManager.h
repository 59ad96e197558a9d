#pragma once
// The client of the Salt Edge API (version 4) through the maker's proxy:
// endpoints, the "data" envelope, the identification headers, lists over
// every page, answers turned into models and failures into SEError, and the
// login poll while Salt Edge fetches a login's data.
//
// Configuration (platform::configurationValue): "SaltEdgeBaseURL" (the
// proxy, an https address without path), "SaltEdgePinnedCertificate" (the
// file of the proxy's own certificate; pinning is on when it is set),
// "SaltEdgeCACertificatesPath" (extra CA certificates in PEM, for a test
// proxy), "SaltEdgeLoginPollTimeout" (seconds a login poll may run).
//
// Every callback runs on the main thread. A missing required argument is a
// programming error: it is logged with its fixed message, nothing is sent,
// and the failure callback receives an SEError of class
// "SEPreconditionError" so that the caller's work still ends.
#include "core/online/PagedRows.h"
#include "core/online/saltedge/SEModels.h"
#include "core/online/saltedge/SERequestHandler.h"

#include <QJsonArray>
#include <QSslConfiguration>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class FacadeClock;
class FacadeTimer;

// Receives the outcome of a login poll.
class SELoginFetchingDelegate {
public:
    virtual ~SELoginFetchingDelegate() = default;
    virtual void loginRequestedInteractiveInput(const SELoginPtr& login) = 0;
    virtual void loginSuccessfullyFinishedFetching(const SELoginPtr& login) = 0;
    // login may be none (a failed poll of a login this client did not create).
    virtual void loginFailedToFetchWithMessage(const SELoginPtr& login, const QString& message) = 0;
    virtual void loginStartedFetching(const SELoginPtr& /*login*/) {}
};
using SELoginFetchingDelegatePtr = std::shared_ptr<SELoginFetchingDelegate>;

using SEErrorBlock = std::function<void(const SEErrorPtr&)>;
using SEObjectBlock = std::function<void(const QJsonObject&)>;
using SELoginBlock = std::function<void(const SELoginPtr&)>;

// Whether the server's certificate must be the configured one.
enum class SEPinningMode : unsigned {
    Certificate = 0,
    None = 1,
};

class SEAPIRequestManager : public std::enable_shared_from_this<SEAPIRequestManager> {
public:
    // Application headers, once per process; false (and logged) for a second
    // call or a missing value.
    static bool linkAppId(const QString& appId, const QString& appSecret);
    static bool isLinked();
    // A new client; none (logged) before the application headers are set.
    static std::shared_ptr<SEAPIRequestManager> manager();

    // Starts pinned exactly when a pinned certificate is configured.
    static void setSSLPinningMode(SEPinningMode mode);
    static bool SSLPinningEnabled();
    // The configured pinned certificate in DER (a PEM file is converted);
    // empty when none is configured or it cannot be read.
    static QByteArray pinnedCertificateDER();
    // The TLS settings of every request: the system's trust plus the
    // configured extra CA certificates.
    static std::optional<QSslConfiguration> sslConfiguration();

    // The clock of login polls; by default the shared facade's, else the
    // main loop's.
    static void setClock(std::shared_ptr<FacadeClock> clock);
    // Seconds a poll may run: the setting, else 100 (it ends before the
    // core's request deadline of 120 s).
    static double loginPollTimeout();
    static constexpr double kPollInterval = 5.0;

    // Tests: forgets the application headers and the pinning choice.
    static void resetForTesting();

    QString baseURL() const { return m_baseURL; }
    const SEHeaders& sessionHeaders() const { return m_sessionHeaders; }
    SELoginPtr createdLogin() const { return m_createdLogin; }
    SELoginFetchingDelegatePtr loginFetchingDelegate() const { return m_delegate.lock(); }
    void setLoginFetchingDelegate(const SELoginFetchingDelegatePtr& d) { m_delegate = d; }

    bool linkCustomerSecret(const QString& customerSecret);
    SEHeaders sessionHeadersWithLoginSecret(const QString& loginSecret) const;
    static SEHeaders sessionHeadersMergedWithDictionary(const SEHeaders& entries);
    QString baseURLStringByAppendingPathComponent(const QString& path) const;
    // The address of a "next_page" value: only a path relative to the base
    // address (no scheme, no host, no leading "//"); empty for anything else.
    QString nextPageURL(const QString& nextPage) const;

    void createCustomerWithIdentifier(const QString& identifier, SEObjectBlock success, SEErrorBlock failure);
    void createLoginWithParameters(const QJsonObject& parameters, SELoginBlock success, SEErrorBlock failure,
                                   const SELoginFetchingDelegatePtr& delegate);
    void createOAuthLoginWithParameters(const QJsonObject& parameters, SEObjectBlock success, SEErrorBlock failure);
    void fetchProviderWithCode(const QString& code, std::function<void(const SEProviderPtr&)> success, SEErrorBlock failure);
    void fetchFullProvidersListWithSuccess(std::function<void(const std::vector<SEProviderPtr>&)> success, SEErrorBlock failure);
    void fetchProvidersListWithParameters(const QJsonObject& parameters, std::function<void(const std::vector<SEProviderPtr>&)> success,
                                          SEErrorBlock failure);
    void fetchFullAccountsListForLoginSecret(const QString& loginSecret, std::function<void(const std::vector<SEAccountPtr>&)> success,
                                             SEErrorBlock failure);
    using TransactionsBlock = std::function<void(const std::vector<SETransactionPtr>&)>;
    void fetchTransactionsListForAccountId(const QString& accountId, const QString& loginSecret, const QJsonObject& parameters,
                                           TransactionsBlock success, SEErrorBlock failure);
    void fetchFullTransactionsListForAccountId(const QString& accountId, const QString& loginSecret, TransactionsBlock success,
                                               SEErrorBlock failure);
    void fetchPendingTransactionsListForAccountId(const QString& accountId, const QString& loginSecret, const QJsonObject& parameters,
                                                  TransactionsBlock success, SEErrorBlock failure);
    void fetchFullPendingTransactionsListForAccountId(const QString& accountId, const QString& loginSecret, TransactionsBlock success,
                                                      SEErrorBlock failure);
    void fetchLoginWithSecret(const QString& loginSecret, SELoginBlock success, SEErrorBlock failure);
    void fetchAttemptWithId(const QString& attemptId, const QString& loginSecret, std::function<void(const SELoginAttemptPtr&)> success,
                            SEErrorBlock failure);
    void fetchAttemptsForLoginWithSecret(const QString& loginSecret, std::function<void(const std::vector<SELoginAttemptPtr>&)> success,
                                         SEErrorBlock failure);
    void provideInteractiveCredentialsForLoginWithSecret(const QString& loginSecret, const QJsonObject& credentials, SELoginBlock success,
                                                         SEErrorBlock failure, const SELoginFetchingDelegatePtr& delegate);
    void reconnectLoginWithSecret(const QString& loginSecret, const QJsonObject& credentials, SELoginBlock success, SEErrorBlock failure,
                                  const SELoginFetchingDelegatePtr& delegate);
    void reconnectOAuthLoginWithSecret(const QString& loginSecret, const QJsonObject& parameters, SEObjectBlock success, SEErrorBlock failure);
    void refreshLoginWithSecret(const QString& loginSecret, SELoginBlock success, SEErrorBlock failure,
                                const SELoginFetchingDelegatePtr& delegate);
    void refreshOAuthLoginWithSecret(const QString& loginSecret, const QJsonObject& parameters, SEObjectBlock success, SEErrorBlock failure);
    void removeLoginWithSecret(const QString& loginSecret, SEObjectBlock success, SEErrorBlock failure);
    void requestCreateTokenWithParameters(const QJsonObject& parameters, SEObjectBlock success, SEErrorBlock failure);
    void requestReconnectTokenForLoginSecret(const QString& loginSecret, const QJsonObject& parameters, SEObjectBlock success,
                                             SEErrorBlock failure);
    void requestRefreshTokenForLoginSecret(const QString& loginSecret, const QJsonObject& parameters, SEObjectBlock success,
                                           SEErrorBlock failure);
    void learnTransactionCategoriesForLoginSecret(const QString& loginSecret, const QJsonArray& learning, SEObjectBlock success,
                                                  SEErrorBlock failure);

    // A connect that ended outside the program (the bank's page in the
    // user's browser) comes back as an opened address whose query carries
    // "login_secret" or "error_message". A secret without a message starts
    // polling that login, reported to delegate; a message (a "+" read as a
    // space, percent escapes as UTF-8) is reported as the failure, with the
    // login read first when a secret came too. An address with neither does
    // nothing. The poll needs the customer's secret; the answered client
    // runs it and must be kept until the delegate hears the outcome (none
    // when nothing was started). The caller checks the address's origin.
    static std::shared_ptr<SEAPIRequestManager> handleOpenURL(const QUrl& url, const QString& sourceApplication,
                                                              const SELoginFetchingDelegatePtr& delegate, const QString& customerSecret);

    // The customer identifier form the maker's proxy accepts.
    QString verifyUsername(const QString& letters) const;

    // The error of a failure object (the whole object kept as its
    // errorResponseObject).
    static SEErrorPtr errorFromObject(const QJsonObject& object);

    SEAPIRequestManager();
    ~SEAPIRequestManager();

private:
    QString customerSecret() const;
    bool requireCustomerSecret(const SEErrorBlock& failure) const;
    bool requireLoginSecret(const QString& loginSecret, const SEErrorBlock& failure) const;
    void oauthLoginRequest(const QString& action, const QString& loginSecret, const QJsonObject& parameters, SEObjectBlock success,
                           SEErrorBlock failure);
    void loginTokenRequest(const QString& action, const QString& loginSecret, const QJsonObject& parameters, SEObjectBlock success,
                           SEErrorBlock failure);
    // Follows every page; success gets the rows of all of them, in order.
    void requestPaginatedResourceWithPath(const QString& url, std::shared_ptr<paged_rows::Pages> pages, const SEHeaders& headers,
                                          const QJsonObject* parameters, std::function<void(const QJsonArray&)> success, SEErrorBlock failure,
                                          bool full, std::shared_ptr<QStringList> pagesSeen = nullptr);
    void requestTransactionsListWithPath(const QString& path, const QString& accountId, const QString& loginSecret,
                                         const QJsonObject& parameters, TransactionsBlock success, SEErrorBlock failure);
    void requestTokenWithAction(const QString& action, const SEHeaders& headers, const QJsonObject& parameters, SEObjectBlock success,
                                SEErrorBlock failure);
    void loginRequest(int method, const QString& path, const QString& loginSecret, const QJsonObject* payload, SELoginBlock success,
                      SEErrorBlock failure, const SELoginFetchingDelegatePtr& delegate, bool pollWithNotice, bool storeCreated);
    // noticeLogin: the login of the "started" notice; none for no notice.
    void pollLoginWithSecret(const QString& loginSecret, const SELoginPtr& noticeLogin);
    struct Poll;
    static void pollCycle(const std::weak_ptr<Poll>& poll);

    QString m_baseURL;
    SEHeaders m_sessionHeaders;
    SELoginPtr m_createdLogin;
    std::weak_ptr<SELoginFetchingDelegate> m_delegate;
    std::vector<std::shared_ptr<Poll>> m_polls;
};
using SEAPIRequestManagerPtr = std::shared_ptr<SEAPIRequestManager>;

// A programming error of the client or the service: the fixed message in
// the log, and an SEError "SEPreconditionError" to the failure callback.
void se_reportPrecondition(const char* message, const SEErrorBlock& failure);
