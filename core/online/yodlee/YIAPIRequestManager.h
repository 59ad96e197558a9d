#pragma once
// Every Yodlee operation the provider uses, as one request to the maker's
// Yodlee proxy: the REST calls through YIRequestHandler and the two SOAP
// item calls through an XML envelope sent on a worker. The manager keeps no
// state: each call takes the session tokens it needs and ends in exactly one
// of its two callbacks, on the main thread.
//
// The proxy's host, the cobrand id and the application id are configuration
// ("YodleeHost", "YodleeCobrandId", "YodleeApplicationId"); with no host
// every call fails at once without sending anything.
#include "core/online/PagedRows.h"
#include "core/online/yodlee/YIRecords.h"
#include "core/online/yodlee/YIRequestHandler.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class YIAPIRequestManager : public std::enable_shared_from_this<YIAPIRequestManager> {
public:
    static std::shared_ptr<YIAPIRequestManager> manager() { return std::make_shared<YIAPIRequestManager>(); }

    // "https://<host>/yodsoap/srest/quenvale/v1.0/<path>", or empty without a host.
    static QString apiURL(const QString& path);
    // "https://<host>/yodsoap/services/<path>".
    static QString apiURLSOAP(const QString& path);
    static bool isConfigured();

    using TokenSuccess = std::function<void(const QString& token, const QJsonValue& reply)>;
    using Done = std::function<void()>;

    void cobLogin(const QString& cobLogin, const QString& cobPassword, TokenSuccess success, YIFailure failure);
    void consLogin(const QString& login, const QString& password, const QString& cobSessionToken, TokenSuccess success, YIFailure failure);
    void registerConsumerLogin(const QString& login, const QString& password, const QString& email, const QString& cobSessionToken,
                               TokenSuccess success, YIFailure failure);

    void getContentServicesWithContainerType(const QString& containerType, const QString& cobSessionToken,
                                             std::function<void(const QJsonArray&)> success, YIFailure failure);
    void getContentServiceInfo(const QString& contentServiceId, const QString& cobSessionToken, quint32 reqSpecifier, bool notrim,
                               std::function<void(const QJsonObject&)> success, YIFailure failure);
    void getLoginFormForContentServiceId(const QString& contentServiceId, const QString& cobSessionToken, const QString& consSessionToken,
                                         std::function<void(const QJsonObject&)> success, YIFailure failure);

    // SOAP: the field elements come escaped from the form renderer; every
    // other inserted text is escaped here.
    void addItemForContentService(const QString& contentServiceId, const QString& cobId, const QString& appId, const QString& cobSessionToken,
                                  const QString& consSessionToken, const QStringList& loginFormFields, bool shareCredentialsWithinSite,
                                  bool startRefreshItemOnAddition, std::function<void(const QString& itemId)> success, YIFailure failure);
    void updateCredentialsForItem(const QString& itemId, const QString& cobId, const QString& appId, const QString& cobSessionToken,
                                  const QString& consSessionToken, const QStringList& loginFormFields, bool startRefreshItemOnUpdate,
                                  Done success, YIFailure failure);
    void removeItemId(const QString& itemId, const QString& cobSessionToken, const QString& consSessionToken, Done success, YIFailure failure);

    void startRefreshItemId(const QString& itemId, const QString& cobSessionToken, const QString& consSessionToken, bool isMFARefresh,
                            bool isHighPriority, std::function<void(qint64 status)> success, YIFailure failure);
    void stopRefreshItemId(const QString& itemId, const QString& cobSessionToken, const QString& consSessionToken, quint32 reason,
                           YISuccess success, YIFailure failure);
    void isItemRefreshing(const QString& itemId, const QString& cobSessionToken, const QString& consSessionToken,
                          std::function<void(bool)> success, YIFailure failure);
    void getRefreshInfo(const QStringList& itemIds, const QString& cobSessionToken, const QString& consSessionToken,
                        std::function<void(const std::vector<YIRefreshInfoPtr>&)> success, YIFailure failure);
    void getMFAResponse(const QString& itemId, const QString& cobSessionToken, const QString& consSessionToken,
                        std::function<void(const YIMFAResponsePtr&)> success, YIFailure failure);
    void putMFARequest(const QString& itemId, const QString& cobSessionToken, const QString& consSessionToken, const YIParameters& mfaFormFields,
                       Done success, YIFailure failure);

    void getItemSummary(const QString& itemId, const QString& cobSessionToken, const QString& consSessionToken, qint32 dexStartLevel,
                        qint32 dexEndLevel, qint32 dexExtentLevels1, qint32 dexExtentLevels2, std::function<void(const QJsonObject&)> success,
                        YIFailure failure);
    void getItemSummaryWithoutItemData(const QString& itemId, const QString& cobSessionToken, const QString& consSessionToken,
                                       std::function<void(const QJsonObject&)> success, YIFailure failure);

    struct SearchFilter {
        qint64 itemAccountId = 0;
        QString containerType;
        QString userInput;
        std::optional<qint32> transactionStatusId;
        QString currencyCode;
        OptionalDate postFromDate;
        OptionalDate postToDate;
    };
    static constexpr qint64 kPageSize = 500;
    // One search request (the first result range only).
    void executeUserSearchRequest(const QString& cobSessionToken, const QString& consSessionToken, const SearchFilter& filter,
                                  qint64 lowerFetchLimit, qint64 higherFetchLimit, qint64 startNumber, qint64 endNumber,
                                  std::function<void(const YITransactionSearchExecInfoPtr&)> success, YIFailure failure);
    // The whole search: every page, narrowed to the searched account.
    void executeUserSearchRequest(const QString& cobSessionToken, const QString& consSessionToken, const SearchFilter& filter,
                                  std::function<void(const YITransactionSearchExecInfoPtr&)> success, YIFailure failure);
    void getUserTransactionsSearchId(const QString& searchId, const QString& cobSessionToken, const QString& consSessionToken, qint64 startNumber,
                                     qint64 endNumber, std::function<void(const QJsonObject&)> success, YIFailure failure);
    void categorizeTransactions(const QString& cobSessionToken, const QString& consSessionToken, const QString& containerType,
                                const QString& containerTransactionId, const QString& targetTransactionCategoryId, quint32 categoryLevelId,
                                const QString& transactionType, YISuccess success, YIFailure failure);

    // The cobrand password as the proxy takes it: shifted through the
    // configured scrambler alphabet ("YodleeScrambler") by a shift drawn from
    // the cryptographic random source, followed by an 8-character tail that
    // carries the draws. Nothing when the scheme is not configured or a
    // character cannot be shifted.
    static std::optional<QString> scrambledCobrandPassword(const QString& password);

    static QStringList convertStringToArray(const QString& text);

private:
    void post(const QString& path, const YIParameters& params, YISuccess success, YIFailure failure);
    void getPaginatedTransactions(const YITransactionSearchExecInfoPtr& info, const std::shared_ptr<paged_rows::Pages>& pages,
                                  const QString& cobSessionToken, const QString& consSessionToken, qint64 startNumber, qint64 accountId,
                                  std::function<void(const YITransactionSearchExecInfoPtr&)> success, YIFailure failure);
    static void joinSearchPages(const YITransactionSearchExecInfoPtr& info, const std::shared_ptr<paged_rows::Pages>& pages, qint64 accountId,
                                std::function<void(const YITransactionSearchExecInfoPtr&)> success);
    void soap(const QString& operation, const QString& envelope, std::function<void(const QString& body)> success, YIFailure failure);
};
using YIAPIRequestManagerPtr = std::shared_ptr<YIAPIRequestManager>;
