#pragma once
// The Salt Edge provider of the online-banking core: the neutral operations
// (bank list, service user, login state, refresh, accounts, transactions,
// category teaching, removal) on the Salt Edge client, with the answers
// converted into the neutral records.
//
// Configuration: "SaltEdgeAppId" and "SaltEdgeAppSecret" (no default; without
// them the provider is not offered) besides the client's own keys.
#include "core/online/OnlineBankService.h"
#include "core/online/saltedge/SEAPIRequestManager.h"

#include <QJsonObject>
#include <memory>
#include <vector>

inline const QString SEErrorDomain = QStringLiteral("SEErrorDomain");

class SaltEdgeBankConnectionInfo : public OnlineBankConnectionInfo {
public:
    QString customerSecret;  // never logged
    QString loginSecret;     // never logged
};
using SaltEdgeBankConnectionInfoPtr = std::shared_ptr<SaltEdgeBankConnectionInfo>;

// Turns a login poll's outcome into one success or one error.
class SaltEdgeLoginFetchingDelegate : public SELoginFetchingDelegate {
public:
    using SuccessBlock = std::function<void(SaltEdgeLoginFetchingDelegate*, const SELoginPtr&)>;
    using ErrorBlock = std::function<void(SaltEdgeLoginFetchingDelegate*, const SELoginPtr&, const Error&)>;

    static std::shared_ptr<SaltEdgeLoginFetchingDelegate> delegateWithLoginSecret(const QString& loginSecret, SuccessBlock success,
                                                                                  ErrorBlock error, const QVariant& userData);
    void loginRequestedInteractiveInput(const SELoginPtr& login) override;
    void loginSuccessfullyFinishedFetching(const SELoginPtr& login) override;
    void loginFailedToFetchWithMessage(const SELoginPtr& login, const QString& message) override;

    QString loginSecret;
    SuccessBlock successBlock;
    ErrorBlock errorBlock;
    QVariant userData;
};
using SaltEdgeLoginFetchingDelegatePtr = std::shared_ptr<SaltEdgeLoginFetchingDelegate>;

class SaltEdgeBankService : public OnlineBankService {
public:
    SaltEdgeBankService();

    // The provider's constant identifier (the serviceId of its banks); the
    // class form of serviceId().
    static QString serviceIdentifier() { return QStringLiteral("com.tallora.bank.saltedge"); }
    QString serviceId() const override { return serviceIdentifier(); }
    QString serviceGIDPrefix() const override { return QStringLiteral("saltedge"); }
    QString serviceTransactionsCategoriesMappingsFilename() const override { return QStringLiteral("SECategories.plist"); }
    double bankUserDataRefreshTimeout() const override { return 68400; }
    static constexpr double kNewTransactionsLookBack = 432000;
    static constexpr double kRefusedRefreshWait = 300;
    static constexpr int kCustomerIdentifierLength = 32;

    // Whether the deployment configures the provider (proxy, app id, secret).
    static bool isConfigured();

    bool generateCredentialsForUser(const std::shared_ptr<User>& user, QString* login, QString* password, QString* email) override;
    void createServiceUserWithLogin(const QString& login, const QString& password, const QString& email,
                                    std::function<void(const QString&, const QVariantMap&)> success, OnlineBankErrorBlock error) override;
    // The customer identifier: 32 letters from the system's secure random
    // source, marked for the proxy.
    QString newCustomerIdentifier() const;

    // Bank list (SaltEdgeBankService+ProviderList.cpp).
    void fetchBanksDataProviders(std::function<void(const std::vector<OnlineBankInfoPtr>&)> success, OnlineBankErrorBlock error) override;
    std::vector<OnlineBankInfoPtr> cachedBankList() const override;
    void fetchAllBanksDataProviders(std::function<void(const std::vector<OnlineBankInfoPtr>&)> success, OnlineBankErrorBlock error);
    void fetchBanksDataProvidersUpdatedAfterDate(const OptionalDate& date, std::function<void(const std::vector<OnlineBankInfoPtr>&)> success,
                                                 OnlineBankErrorBlock error);
    // Tests: forgets the process's cached list and its update flag.
    static void resetBankListCacheForTesting();

    void setBankProviderConnectionInfo(const OnlineBankConnectionInfoPtr& connection) override;
    QString onlineDataFetchInfoForConnection(const OnlineBankConnectionInfoPtr& connection) override;
    OnlineBankConnectionInfoPtr connectionInfoFromBankUser(const std::shared_ptr<OnlineBankUser>& bankUser) override;

    void fetchBankUserComplete(std::function<void(const OnlineBankUserInfoPtr&)> complete, OnlineBankErrorBlock error) override;
    void refreshBankUserData(const std::shared_ptr<OnlineBankUser>& bankUser, std::function<void(const OnlineBankUserInfoPtr&)> complete,
                             OnlineBankErrorBlock error) override;

    void fetchBankAccountsComplete(std::function<void(const std::vector<OnlineBankAccountInfoPtr>&)> complete, OnlineBankErrorBlock error) override;
    void fetchAllTransactionsForAccount(const std::shared_ptr<TLAccount>& account, FetchedTransactionsBlock complete,
                                        OnlineBankErrorBlock error) override;
    void fetchNewTransactionsForAccount(const std::shared_ptr<TLAccount>& account, FetchedTransactionsBlock complete,
                                        OnlineBankErrorBlock error) override;
    void fetchAllPendingTransactionsForAccount(const std::shared_ptr<TLAccount>& account, FetchedTransactionsBlock complete,
                                               OnlineBankErrorBlock error) override;
    void acceptTransactionsListFetchForAccount(const std::shared_ptr<TLAccount>& account, const FetchedTransactions& transactions);

    void learnTransactionCategory(const std::shared_ptr<Transaction>& transaction) override;
    void learnTransactionsCategories(const std::vector<std::shared_ptr<Transaction>>& transactions) override;
    void deleteBankUser(const std::shared_ptr<OnlineBankUser>& bankUser) override;

    // Logins connected but not used by an account yet, or whose removal is
    // pending. Kept sealed in the user defaults under
    // "unused_logins_secrets_storage"; the sealing key lives in the secret store.
    static void addLoginSecretToUnusedList(const QString& secret);
    static void removeLoginSecretFromUnusedList(const QString& secret);
    static QStringList loginsSecretsFromUnusedList();

    // Conversions (SaltEdgeBankService+Conversions.cpp).
    OnlineBankInfoPtr SEProviderToOnlineBankInfo(const SEProvider& provider) const;
    OnlineBankUserInfoPtr SELoginToOnlineBankUserInfo(const SELogin& login, const Date& now) const;
    OnlineBankAccountInfoPtr SEAccountToAccountInfo(const SEAccount& account) const;
    // Safe on any thread; noneText is the localised "BTN_NONE", now the fallback date.
    static FDITransactionPtr SETransactionToFDITransaction(const SETransaction& transaction, const QString& onlineBankName, const QString& noneText,
                                                           const Date& now);
    static Error SEErrorToNSError(const SEError& error);

    SEAPIRequestManagerPtr seManager() const { return m_seManager; }
    const std::vector<SaltEdgeLoginFetchingDelegatePtr>& refreshFetchDelegatesArray() const { return m_refreshDelegates; }

private:
    SaltEdgeBankConnectionInfoPtr seConnection() const;
    Date now() const;
    // Converts on a worker, hands the list to complete on the main thread;
    // accept moves the fetch position when complete took the list in.
    void deliverTransactions(const std::shared_ptr<TLAccount>& account, const std::vector<SETransactionPtr>& list, const QString& bankName,
                             FetchedTransactionsBlock complete, bool accept, quint64 extraFlags);
    struct AccountRoute;
    AccountRoute routeOf(const std::shared_ptr<TLAccount>& account) const;
    void removeRefreshDelegate(SaltEdgeLoginFetchingDelegate* d);

    SEAPIRequestManagerPtr m_seManager;
    std::vector<SaltEdgeLoginFetchingDelegatePtr> m_refreshDelegates;
};
