#pragma once
// The Yodlee provider: its identity, the process-wide cobrand session and
// the consumer sessions shared by concurrent callers, the consumer that
// stands for the user, refreshes with their MFA check and the wait for
// their end, and the accounts, holdings and transactions of a bank login
// (an "item").
//
// Everything runs on the main thread; requests go through the request
// manager, whose answers arrive there too. Without a configured proxy host
// the provider is not registered at all (see registerIfConfigured).
#include "core/online/OnlineBankService.h"
#include "core/online/yodlee/OnlineBankLoginField.h"
#include "core/online/yodlee/YIAPIRequestManager.h"

#include <functional>
#include <memory>

class TLAccount;

class YodleeBankService : public OnlineBankService {
public:
    YodleeBankService();

    // The provider's service id ("YodleeServiceId", configuration), stored
    // in OnlineBank records.
    static QString classServiceId();
    static QString classServiceGIDPrefix() { return QStringLiteral("yodlee"); }
    QString serviceId() const override { return classServiceId(); }
    QString serviceGIDPrefix() const override { return classServiceGIDPrefix(); }
    QString serviceTransactionsCategoriesMappingsFilename() const override { return QStringLiteral("YICategories.plist"); }
    // Makes "YodleeBankService" known to the provider factory when the
    // proxy host and the service id are configured; true when it did.
    static bool registerIfConfigured();

    YIAPIRequestManagerPtr yiManager() const { return m_manager; }
    YISessionPtr yiSession() const { return m_session; }

    // ---- Sessions ----------------------------------------------------------
    static constexpr double kCobTokenLifetime = 5940;
    static constexpr double kConsTokenLifetime = 1740;
    static YITokenPtr consTokenWithConsLogin(const QString& login, const QString& password);
    static void setConsToken(const YITokenPtr& token, const QString& login, const QString& password);
    // Makes sure the cobrand session (and, when asked, the consumer session)
    // is valid; concurrent callers share one login.
    void refreshSessionIfNeeded(bool needConsSession, std::function<void()> success, YIFailure failure);
    // Tests: forgets the process-wide tokens and waiting lists.
    static void resetProcessStateForTesting();
    // "now" of the tokens and refresh dates: the request clock's.
    static Date now();

    // ---- Connection and consumer --------------------------------------------
    QString onlineDataFetchInfoForConnection(const OnlineBankConnectionInfoPtr& connection) override;
    OnlineBankConnectionInfoPtr connectionInfoFromBankUser(const std::shared_ptr<OnlineBankUser>& bankUser) override;
    void setBankProviderConnectionInfo(const OnlineBankConnectionInfoPtr& connection) override;
    void setServiceUserLogin(const QString& login, const QString& password) override;
    std::pair<QString, QString> serviceUserCredentials() const override;
    // The synchronous form marks the login with the last public address
    // known (none before the first asynchronous call).
    bool generateCredentialsForUser(const std::shared_ptr<User>& user, QString* login, QString* password, QString* email) override;
    // Fetches the public address on a worker, then answers on the main
    // thread; ok is false when the marks or the mail domain are not configured.
    static void generateCredentials(std::function<void(bool ok, const QString& login, const QString& password, const QString& email)> done);
    void createServiceUserWithLogin(const QString& login, const QString& password, const QString& email,
                                    std::function<void(const QString&, const QVariantMap&)> success, OnlineBankErrorBlock error) override;
    void deleteBankUser(const std::shared_ptr<OnlineBankUser>& bankUser) override;

    static QString unusedItemIdForBankCode(const QString& code);
    static void setUnusedItemId(const QString& itemId, const QString& code);
    static void removeUnusedItemIdForBankCode(const QString& code);

    bool isErrorCodeCanBeReported(qint64 code) const override;
    static bool isErrorCodeRequareCredentialsUpdate(qint64 code);

    // ---- Refresh ---------------------------------------------------------------
    double bankUserDataRefreshTimeout() const override { return 68400.0; }
    static constexpr double kPollInterval = 3.0;
    // Asks every 3 s whether the item still refreshes, until it does not or
    // the deadline passes (then failure with a time-out error and no record).
    void waitItemRefreshFinished(const QString& itemId, const QString& cobSession, const QString& consSession, const Date& deadline,
                                 std::function<void(const YIRefreshInfoPtr&)> success,
                                 std::function<void(const YIRefreshInfoPtr&, const YIError&)> failure);
    // The latest moment a refresh step may still poll: a little before the
    // core's request deadline from now.
    static Date refreshDeadlineFromNow();
    void fetchBankUserComplete(std::function<void(const OnlineBankUserInfoPtr&)> complete, OnlineBankErrorBlock error) override;
    void refreshBankUserData(const std::shared_ptr<OnlineBankUser>& bankUser, std::function<void(const OnlineBankUserInfoPtr&)> complete,
                             OnlineBankErrorBlock error) override;
    void startRefreshWithMFACheck(const YIBankConnectionInfoPtr& connection, std::function<void(const QString&)> success,
                                  std::function<void(const QString&, const YIMFAResponsePtr&)> requareMFA,
                                  std::function<void(const QString&)> passedMFA, YIFailure error);
    OnlineBankUserInfoPtr YIItemSummaryToOnlineBankUserInfo(const QJsonObject& summary) const;
    static Error YIErrorToNSError(const YIError& error);
    static OptionalError YIStatusCodeToError(std::optional<qint64> code);

    // ---- Linking a bank login -------------------------------------------------
    // The connect screens' four operations. Every callback may be none and
    // runs on the main thread; each operation ends in exactly one of success,
    // requareMFA or error (passedMFA may come before success or error). The
    // three submits share one pipeline: submit, start the item's refresh, the
    // multi-factor exchange when the bank asks for it, the wait for the end.
    // A failure once the item is known stops its refresh (reason 101) first.
    using LinkSuccess = std::function<void(const QString& itemId)>;
    using LinkRequareMFA = std::function<void(const QString& itemId, const YIMFAResponsePtr& response)>;
    using LinkAddError = std::function<void(const QString& itemId, const YIError& error)>;
    static constexpr qint32 kStopRefreshReason = 101;
    // The state of one running operation (defined where the pipeline is).
    struct LinkOperation;
    using LinkOperationPtr = std::shared_ptr<LinkOperation>;
    void getLoginFormInfoForBankId(const QString& contentServiceId, std::function<void(const QJsonObject&)> success, YIFailure error);
    // The item id given to error is empty while the item does not exist yet.
    void submitLoginFormToAddContentBankId(const QString& contentServiceId, const OnlineBankLoginFieldPtr& loginForm, LinkSuccess success,
                                           LinkRequareMFA requareMFA, LinkSuccess passedMFA, LinkAddError error);
    void submitLoginFormToUpdateCredentials(const YIBankConnectionInfoPtr& connection, const OnlineBankLoginFieldPtr& loginForm, LinkSuccess success,
                                            LinkRequareMFA requareMFA, LinkSuccess passedMFA, YIFailure error);
    // Answers any multi-factor request of the item: while adding, updating
    // or refreshing.
    void submitMFAFormToAddContentBankId(const QString& itemId, const OnlineBankLoginFieldPtr& mfaForm, LinkSuccess success, LinkRequareMFA requareMFA,
                                         LinkSuccess passedMFA, YIFailure error);
    static YIMFAResponsePtr mfaResponseWithYIResponseDict(const QJsonValue& dict) { return YIMFAResponse::mfaResponseWithYIResponseDict(dict); }
    // The login form rendered as the SOAP item calls take it, in visiting order.
    static QStringList soapFormFields(const OnlineBankLoginFieldPtr& form);
    static YIParameters mfaFormFields(const OnlineBankLoginFieldPtr& form);

    // ---- Provider directory (the banks Yodlee lists, cached in "/yiBanks.dat")
    void fetchAllBanksDataProviders(std::function<void(const std::vector<OnlineBankInfoPtr>&)> complete, OnlineBankErrorBlock error);
    void fetchBanksDataProvidersUpdatedAfterDate(const Date& date, std::function<void(const std::vector<OnlineBankInfoPtr>&)> complete,
                                                 OnlineBankErrorBlock error);
    void fetchBanksDataProviders(std::function<void(const std::vector<OnlineBankInfoPtr>&)> complete, OnlineBankErrorBlock error) override;
    OnlineBankInfoPtr getFetchedBankDataProviderWithId(const QString& code) const override;
    std::vector<OnlineBankInfoPtr> cachedBankList() const override;
    static constexpr double kBankListLifetime = 86400;
    // Tests: forgets the in-memory list and the update flag.
    static void resetBankListForTesting();

    // ---- Accounts and holdings ------------------------------------------------------
    void fetchBankAccountsComplete(std::function<void(const std::vector<OnlineBankAccountInfoPtr>&)> complete, OnlineBankErrorBlock error) override;
    static OnlineBankAccountInfoPtr YIAccountToOnlineBankAccount(const QJsonObject& account, const QString& containerName);
    static OnlineBankInvestmentHoldingInfoPtr YIHoldingToOnlineBankInvestmentHolding(const QJsonObject& holding);
    static QString YIInvestmentHoldingTypeToFDIInvestmentHoldingType(const QString& type);
    static qint32 YIContainerTypeToOnlineContainerType(const QString& name);
    static OnlineBankInfoPtr YIContentServiceToOnlineBankInfo(const QJsonObject& contentService);

    // ---- Transactions ------------------------------------------------------------
    void fetchAllTransactionsForAccount(const std::shared_ptr<TLAccount>& account, FetchedTransactionsBlock complete, OnlineBankErrorBlock error) override;
    void fetchNewTransactionsForAccount(const std::shared_ptr<TLAccount>& account, FetchedTransactionsBlock complete, OnlineBankErrorBlock error) override;
    void fetchAllPendingTransactionsForAccount(const std::shared_ptr<TLAccount>& account, FetchedTransactionsBlock complete,
                                               OnlineBankErrorBlock error) override;
    void acceptTransactionsListFetchForAccount(const std::shared_ptr<TLAccount>& account, const FetchedTransactions& transactions);
    // Converts on the calling thread (the fetches call it on a worker).
    static FDITransactionPtr YITransactionToFDITransaction(const QJsonObject& transaction);
    static QString YITransactionToFDITransactionType(const QJsonObject& transaction);
    static FetchedTransactions convertTransactions(const QJsonArray& transactions, bool pending);
    void learnTransactionsCategories(const std::vector<std::shared_ptr<Transaction>>& transactions) override;

private:
    enum class Fetch { All, New, Pending };
    void fetchTransactions(Fetch kind, const std::shared_ptr<TLAccount>& account, FetchedTransactionsBlock complete, OnlineBankErrorBlock error);
    void ensureSession();
    YIBankConnectionInfoPtr yiConnection() const;
    void takeConnectionCredentials();
    // With a connection whose secrets do not open: answers the error block
    // (on the main loop) with the reconnect error and true.
    bool failedForUnreadableSecrets(const OnlineBankErrorBlock& error) const;
    // The opening of a call on the connected login: its secrets open, its
    // credentials are taken, a consumer session is there; then `run` with the
    // login's item id and the failure that answers the error block.
    using SessionStep = std::function<void(const std::shared_ptr<YodleeBankService>& self, const QString& itemId, const YIFailure& failed)>;
    void withConsumerSession(const OnlineBankErrorBlock& error, SessionStep run);
public:
    // The reconnect error of a login whose saved secrets do not open.
    static Error unreadableSecretsError();
private:
    // The common start of a refresh: the session, the bank's MFA kind, the
    // item's summary (beforeStart may end there; a running refresh is
    // stopped first), then the start and its status.
    void startItemRefresh(const QString& itemId, const QString& contentServiceId, std::function<bool(const YIRefreshInfoPtr&)> beforeStart,
                          std::function<void(qint64 status, bool isMFA)> started, YIFailure failed);
    void mfaPoll(const QString& itemId, const QString& cob, const QString& cons, const Date& deadline,
                 std::function<void(const YIMFAResponsePtr&)> answered, YIFailure failed);

    void linkStart(const LinkOperationPtr& op);
    void linkSubmit(const LinkOperationPtr& op);
    void linkContentServiceInfo(const LinkOperationPtr& op, std::function<void()> next);
    void linkRefreshInfo(const LinkOperationPtr& op);
    void linkStartRefresh(const LinkOperationPtr& op);
    void linkMFAStep(const LinkOperationPtr& op);
    void linkWait(const LinkOperationPtr& op);
    void linkFail(const LinkOperationPtr& op, const YIError& error);

    YIAPIRequestManagerPtr m_manager;
    YISessionPtr m_session;
};
