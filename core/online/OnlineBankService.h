#pragma once
// The contract between the provider-neutral online-banking core and a
// bank-data provider, and the registry that makes provider instances.
//
// Every asynchronous operation returns at once and later calls exactly one
// of its two callbacks, on the main thread. An instance is a short-lived
// worker: the registry makes a new one for each use, and the caller keeps it
// alive by capturing it in the callbacks it passes.
#include "core/online/OnlineBankInfo.h"
#include "core/import/ImportRecords.h"

#include <functional>
#include <mutex>
#include <utility>
#include <memory>
#include <vector>

class TLAccount;
class Transaction;
class User;
class OnlineBankUser;

inline const QString OnlineBankErrorDomain = QStringLiteral("OnlineBankErrorDomain");
// bankId of the per-provider bank that carries the provider-level user.
inline const QString kOnlineBankDummyId = QStringLiteral("-1");
// Error user-info keys of the contract.
inline const QString kOnlineBankNextRefreshDateKey = QStringLiteral("next_refresh_date");
// The Yodlee provider's server error domain; its code 2001 means the
// provider-level consumer is no longer valid.
inline const QString YIServerErrorDomain = QStringLiteral("YIServerErrorDomain");
constexpr int kYodleeConsumerInvalidCode = 2001;
// Holds the provider's own error behind a converted error: its code as an
// integer, or a map whose "code" member is that integer.
inline const QString kOnlineBankOriginalErrorKey = QStringLiteral("OnlineBankRefreshErrorOtherOriginalErrorKey");

// Codes of OnlineBankErrorDomain.
enum class OnlineBankErrorCode : int {
    // A refresh refused before the provider's next possible refresh date
    // (any domain; the date under kOnlineBankNextRefreshDateKey).
    RefreshNotYetPossible = 2,
    AlreadyRefreshingOrNotOnline = 3,
    // The login no longer exists at the provider.
    LoginGone = 6,
    NoSyncOrNoUserInfo = 1000,
    // The provider gave no answer before the request's deadline.
    ProviderTimedOut = 1001,
    PartialData = 2002,
};

using OnlineBankErrorBlock = std::function<void(const Error&)>;
using FetchedTransactions = std::vector<std::shared_ptr<FDITransaction>>;
// Answers true when the batch was taken in, so that the provider may move
// its remembered position on.
using FetchedTransactionsBlock = std::function<bool(const FetchedTransactions&)>;

class OnlineBankService : public std::enable_shared_from_this<OnlineBankService> {
public:
    virtual ~OnlineBankService() = default;

    // Constants of the provider (the base has none).
    virtual QString serviceId() const { return {}; }
    virtual QString serviceGIDPrefix() const { return {}; }
    virtual QString serviceTransactionsCategoriesMappingsFilename() const { return {}; }
    // The provider's category-mapping list, read from its resource once per
    // process (also when the resource is missing or unreadable: then empty).
    std::vector<OnlineBankTransactionCategoryMappingPtr> serviceTransactionsCategoriesMappings() const;

    // Provider-level user.
    virtual void setServiceUserLogin(const QString& /*login*/, const QString& /*password*/) {}
    virtual bool generateCredentialsForUser(const std::shared_ptr<User>& /*user*/, QString* /*login*/, QString* /*password*/,
                                            QString* /*email*/)
    {
        return false;
    }
    virtual void createServiceUserWithLogin(const QString& /*login*/, const QString& /*password*/, const QString& /*email*/,
                                            std::function<void(const QString&, const QVariantMap&)> /*success*/,
                                            OnlineBankErrorBlock /*error*/)
    {
    }

    // Bank list.
    virtual void fetchBanksDataProviders(std::function<void(const std::vector<OnlineBankInfoPtr>&)> /*success*/,
                                         OnlineBankErrorBlock /*error*/)
    {
    }
    // The first bank of the provider's cached list whose code equals the text.
    virtual OnlineBankInfoPtr getFetchedBankDataProviderWithId(const QString& code) const;
    // The provider's cached bank list (the base has none).
    virtual std::vector<OnlineBankInfoPtr> cachedBankList() const { return {}; }

    // Connection.
    virtual void setBankProviderConnectionInfo(const OnlineBankConnectionInfoPtr& /*connection*/) {}
    OnlineBankConnectionInfoPtr connectionInfo() const;
    void setConnectionInfo(const OnlineBankConnectionInfoPtr& connection);
    // The provider's state of the connection as JSON object text.
    virtual QString onlineDataFetchInfoForConnection(const OnlineBankConnectionInfoPtr& /*connection*/) { return {}; }
    virtual OnlineBankConnectionInfoPtr connectionInfoFromBankUser(const std::shared_ptr<OnlineBankUser>& /*bankUser*/) { return nullptr; }

    // Login state and refresh.
    virtual void fetchBankUserComplete(std::function<void(const OnlineBankUserInfoPtr&)> /*complete*/, OnlineBankErrorBlock /*error*/) {}
    virtual void refreshBankUserData(const std::shared_ptr<OnlineBankUser>& /*bankUser*/,
                                     std::function<void(const OnlineBankUserInfoPtr&)> /*complete*/, OnlineBankErrorBlock /*error*/)
    {
    }
    // Seconds after a successful refresh before the next automatic one.
    virtual double bankUserDataRefreshTimeout() const { return 3600; }

    // Accounts and transactions.
    virtual void fetchBankAccountsComplete(std::function<void(const std::vector<OnlineBankAccountInfoPtr>&)> /*complete*/,
                                           OnlineBankErrorBlock /*error*/)
    {
    }
    virtual void fetchAllTransactionsForAccount(const std::shared_ptr<TLAccount>& /*account*/, FetchedTransactionsBlock /*complete*/,
                                                OnlineBankErrorBlock /*error*/)
    {
    }
    virtual void fetchNewTransactionsForAccount(const std::shared_ptr<TLAccount>& /*account*/, FetchedTransactionsBlock /*complete*/,
                                                OnlineBankErrorBlock /*error*/)
    {
    }
    virtual void fetchAllPendingTransactionsForAccount(const std::shared_ptr<TLAccount>& /*account*/,
                                                       FetchedTransactionsBlock /*complete*/, OnlineBankErrorBlock /*error*/)
    {
    }

    // Categories.
    virtual void learnTransactionCategory(const std::shared_ptr<Transaction>& transaction)
    {
        learnTransactionsCategories({transaction});
    }
    virtual void learnTransactionsCategories(const std::vector<std::shared_ptr<Transaction>>& /*transactions*/) {}

    // Removal at the provider; reports nothing back.
    virtual void deleteBankUser(const std::shared_ptr<OnlineBankUser>& /*bankUser*/) {}

    // True for a provider whose bank users of different banks may share one
    // login at the provider (then a login is deleted there only when no
    // other bank user with online accounts uses it).
    virtual bool sharesLoginsAcrossBanks() const { return false; }
    // The provider's part of a support text about one of its bank users
    // (for example its provider-level user); empty when it has none.
    virtual QString supportReportText(const std::shared_ptr<OnlineBankUser>& /*bankUser*/) { return {}; }

    // The provider-level user's login and password this instance works
    // with (empty for a provider without one).
    virtual std::pair<QString, QString> serviceUserCredentials() const { return {}; }

    // Whether the user may report an error of this code to support.
    virtual bool isErrorCodeCanBeReported(qint64 /*code*/) const { return false; }

private:
    mutable std::mutex m_connectionMutex;
    OnlineBankConnectionInfoPtr m_connectionInfo;
};
using OnlineBankServicePtr = std::shared_ptr<OnlineBankService>;

// Makes provider instances from a fixed table of provider class names, in
// this order: "YodleeBankService", "SaltEdgeBankService". A provider whose
// class is not built into the program is skipped.
class OnlineBankServicesFactory {
public:
    using Maker = std::function<OnlineBankServicePtr()>;

    // A provider's code makes its class known under its table name.
    static void registerServiceClass(const QString& className, Maker maker);
    // Tests: a provider outside the table, used after the table's own.
    // Unregistered with the name.
    static void registerServiceClassForTesting(const QString& className, Maker maker);
    static void unregisterServiceClassForTesting(const QString& className);

    static QStringList availableServicesIds();
    // The service id of the registered provider of that table name; empty
    // when it is not registered.
    static QString serviceIdForClass(const QString& className);
    // A new instance of the first provider whose serviceId equals the text.
    static OnlineBankServicePtr serviceById(const QString& serviceId);
    // The provider of the bank user's bank, with its connection rebuilt
    // from the bank user; none for a missing bank user or an unknown provider.
    static OnlineBankServicePtr serviceByBankUser(const std::shared_ptr<OnlineBankUser>& bankUser);
    // The GID prefixes of every known provider (what Transaction uses to
    // recognise downloaded transactions), fed again on every registration.
    static QStringList servicesGIDPrefixes();
};

// The provider's category-mapping list read from a property-list file (an
// array of dictionaries with "categoryId", "categoryCode", "categoryString",
// "categoryParent", "categoryIcon"). A missing or unreadable file reads as
// empty.
std::vector<OnlineBankTransactionCategoryMappingPtr> readCategoryMappingsFile(const QString& path);
