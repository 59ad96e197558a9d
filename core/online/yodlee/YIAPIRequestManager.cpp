/*
 * Turns Yodlee calls into POST requests with named parameters and hands the JSON replies to
 * callbacks, in many calls after testing their shape. Requests leave through post(), which puts
 * the path behind the configured host. cobLogin has to come first, as its token is needed to sign
 * in or register a user; the item, refresh and transaction calls then take both tokens. No token
 * is kept here, so the caller passes them in each time. A full transaction search fetches its
 * pages one after another and joins them at the end.
 */
#include "core/online/yodlee/YIAPIRequestManager.h"

#include "core/foundation/Logging.h"
#include "core/foundation/URLHelper.h"
#include "core/online/PagedRows.h"
#include "platform/crypto/Crypto.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/MainThread.h"

#include <QJsonDocument>
#include <QSet>
#include <utility>
#include <limits>

using namespace yi_json;

namespace {

// Read from the configuration on each call and not cached. A missing value and a blank one both
// give an empty string, which isConfigured and the two URL builders take to mean that no host is
// set.
QString host()
{
    return platform::configurationValue(QStringLiteral("YodleeHost")).value_or(QString()).trimmed();
}

// The callers write paths both with and without a leading slash. Stripping it first gives exactly
// one slash between base and path in either case.
QString joined(const QString& base, const QString& path)
{
    QString p = path;
    while (p.startsWith(QLatin1Char('/')))
        p.remove(0, 1);
    return base + QLatin1Char('/') + p;
}

QString boolText(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// The local error for a reply that arrived but does not hold what the call needs. Refusals by the
// server are reported under YIServerErrorDomain in registerConsumerLogin and removeItemId.
YIError shapeError()
{
    return YIError(YILocalErrorDomain, 0);
}

// Lets a caller leave the failure callback empty; invoking an empty std::function would throw.
template <typename F>
void failWith(const F& failure, const YIError& e)
{
    if (failure)
        failure(e);
}

// The token pair that the item, refresh and transaction calls start from before they set their own
// parameters.
YIParameters sessionParams(const QString& cob, const QString& cons)
{
    return {{QStringLiteral("cobSessionToken"), cob}, {QStringLiteral("userSessionToken"), cons}};
}

// Yodlee's type names of password credentials and of a single field.
const QString kPasswordCredentialsType = QStringLiteral("com.yodlee.ext.login.PasswordCredentials");

} // namespace

// Looks at the host only. The cobrand login and the scrambling scheme are tested in cobLogin, so
// this can be true while signing in is still refused there.
bool YIAPIRequestManager::isConfigured()
{
    return !host().isEmpty();
}

// Without a host the result is empty, not a URL with a gap in it.
QString YIAPIRequestManager::apiURL(const QString& path)
{
    const QString h = host();
    if (h.isEmpty())
        return {};
    return joined(QStringLiteral("https://") + h + QStringLiteral("/yodsoap/srest/quenvale/v1.0"), path);
}

// Same host as apiURL but a different root. An empty result tells soap() to report the missing
// host and send nothing.
QString YIAPIRequestManager::apiURLSOAP(const QString& path)
{
    const QString h = host();
    if (h.isEmpty())
        return {};
    return joined(QStringLiteral("https://") + h + QStringLiteral("/yodsoap/services"), path);
}

// The one way out for the JSON calls. The callbacks are moved on, so they must not be used here
// after this call.
void YIAPIRequestManager::post(const QString& path, const YIParameters& params, YISuccess success, YIFailure failure)
{
    YIRequestHandler::sendPOSTRequestWithURL(apiURL(path), params, {}, std::move(success), std::move(failure));
}

// --- sign-in -----------------------------------------------------------------

void YIAPIRequestManager::cobLogin(const QString& login, const QString& password, TokenSuccess success, YIFailure failure)
{
    // Done before anything is sent because nullopt covers several cases at once: no valid scheme,
    // an empty password, or a character that cannot be shifted within the alphabet. In none of
    // them may a request go out.
    const auto scrambled = scrambledCobrandPassword(password);
    if (!scrambled || login.isEmpty()) {
        logMessage("General", LogLevel::Info, "YI: the cobrand credentials or their scheme are not configured; nothing sent.");
        YIError e(YILocalErrorDomain, 0, QStringLiteral("The Yodlee cobrand is not configured."));
        // Answered on the main loop, like every other outcome.
        platform::performOnMainThread([failure, e] { failWith(failure, e); });
        return;
    }
    // The password goes out only in its scrambled form and passes through addXMLSpecialChars; the
    // login is passed as it stands.
    post(QStringLiteral("authenticate/coblogin"),
         {{QStringLiteral("cobrandLogin"), login}, {QStringLiteral("cobrandPassword"), URLHelper::addXMLSpecialChars(*scrambled)}},
         [success](const QJsonValue& reply) {
             if (success)
                 success(text(at(reply, {"cobrandConversationCredentials", "sessionToken"})), reply);
         },
         failure);
}

// Signs a user in under a cobrand session, so the token from cobLogin must be at hand. The user's
// token lies one level deeper in the reply than the cobrand's. It is handed over without a test,
// together with the whole reply, so the caller has to judge both.
void YIAPIRequestManager::consLogin(const QString& login, const QString& password, const QString& cobSessionToken, TokenSuccess success,
                                    YIFailure failure)
{
    post(QStringLiteral("authenticate/login"),
         {{QStringLiteral("cobSessionToken"), cobSessionToken}, {QStringLiteral("login"), login}, {QStringLiteral("password"), password}},
         [success](const QJsonValue& reply) {
             if (success)
                 success(text(at(reply, {"userContext", "conversationCredentials", "sessionToken"})), reply);
         },
         failure);
}

// Registers a user and delivers a session token from the same place in the reply as consLogin.
// Success needs both a positive userId and a non-empty token.
void YIAPIRequestManager::registerConsumerLogin(const QString& login, const QString& password, const QString& email,
                                                const QString& cobSessionToken, TokenSuccess success, YIFailure failure)
{
    post(QStringLiteral("/jsonsdk/UserRegistration/register3"),
         {{QStringLiteral("cobSessionToken"), cobSessionToken},
          {QStringLiteral("userCredentials.loginName"), login},
          {QStringLiteral("userCredentials.password"), password},
          {QStringLiteral("userCredentials.objectInstanceType"), kPasswordCredentialsType},
          {QStringLiteral("userProfile.emailAddress"), email}},
         [success, failure](const QJsonValue& reply) {
             const QString token = text(at(reply, {"userContext", "conversationCredentials", "sessionToken"}));
             if (integer(at(reply, {"userId"})) > 0 && !token.isEmpty()) {
                 if (success)
                     success(token, reply);
                 return;
             }
             // The whole reply travels with the error, so the caller can still read from it why
             // the registration was turned down.
             YIError e(YIServerErrorDomain, 0);
             e.response = reply.toVariant();
             failWith(failure, e);
         },
         failure);
}

// --- banks and forms -----------------------------------------------------------

void YIAPIRequestManager::getContentServicesWithContainerType(const QString& containerType, const QString& cobSessionToken,
                                                              std::function<void(const QJsonArray&)> success, YIFailure failure)
{
    post(QStringLiteral("/jsonsdk/ContentServiceTraversal/getContentServicesByContainerType2"),
         {{QStringLiteral("cobSessionToken"), cobSessionToken}, {QStringLiteral("containerType"), containerType},
          {QStringLiteral("notrim"), QStringLiteral("true")}},
         [success, failure](const QJsonValue& reply) {
             // An empty array is a valid answer and reaches success; only a reply that is no array
             // at all counts as a failure.
             if (!reply.isArray())
                 return failWith(failure, shapeError());
             if (success)
                 success(reply.toArray());
         },
         failure);
}

// The key contentServiceId is what marks a real answer. Only its presence is tested; its value is
// not compared with the id that was asked for.
void YIAPIRequestManager::getContentServiceInfo(const QString& contentServiceId, const QString& cobSessionToken, quint32 reqSpecifier, bool notrim,
                                                std::function<void(const QJsonObject&)> success, YIFailure failure)
{
    post(QStringLiteral("/jsonsdk/ContentServiceTraversal/getContentServiceInfo1"),
         {{QStringLiteral("cobSessionToken"), cobSessionToken}, {QStringLiteral("contentServiceId"), contentServiceId},
          {QStringLiteral("reqSpecifier"), QString::number(reqSpecifier)}, {QStringLiteral("notrim"), boolText(notrim)}},
         [success, failure](const QJsonValue& reply) {
             if (!reply.isObject() || !reply.toObject().contains(QStringLiteral("contentServiceId")))
                 return failWith(failure, shapeError());
             if (success)
                 success(reply.toObject());
         },
         failure);
}

// Tests only that the reply is an object. What keys the form has is left to whoever builds the
// fields from it.
void YIAPIRequestManager::getLoginFormForContentServiceId(const QString& contentServiceId, const QString& cobSessionToken,
                                                          const QString& consSessionToken, std::function<void(const QJsonObject&)> success,
                                                          YIFailure failure)
{
    YIParameters p = sessionParams(cobSessionToken, consSessionToken);
    p.set(QStringLiteral("contentServiceId"), contentServiceId);
    post(QStringLiteral("/jsonsdk/ItemManagement/getLoginFormForContentService"), p,
         [success, failure](const QJsonValue& reply) {
             if (!reply.isObject())
                 return failWith(failure, shapeError());
             if (success)
                 success(reply.toObject());
         },
         failure);
}

// --- items ---------------------------------------------------------------------

void YIAPIRequestManager::removeItemId(const QString& itemId, const QString& cobSessionToken, const QString& consSessionToken, Done success,
                                       YIFailure failure)
{
    YIParameters p = sessionParams(cobSessionToken, consSessionToken);
    p.set(QStringLiteral("itemId"), itemId);
    post(QStringLiteral("/jsonsdk/ItemManagement/removeItem"), p,
         [success, failure](const QJsonValue& reply) {
             // Removal is confirmed by the absence of errorCode, so even an empty object counts as
             // success.
             if (reply.isObject() && !reply.toObject().contains(QStringLiteral("errorCode"))) {
                 if (success)
                     success();
                 return;
             }
             // An object reply supplies the server's own errorCode. A reply of another kind has
             // none and gives 0. Either way the reply is attached to the error.
             YIError e(YIServerErrorDomain, reply.isObject() ? int(integer(at(reply, {"errorCode"}))) : 0);
             e.response = reply.toVariant();
             failWith(failure, e);
         },
         failure);
}

// --- refresh -------------------------------------------------------------------

void YIAPIRequestManager::startRefreshItemId(const QString& itemId, const QString& cobSessionToken, const QString& consSessionToken, bool isMFARefresh,
                                             bool isHighPriority, std::function<void(qint64)> success, YIFailure failure)
{
    YIParameters p = sessionParams(cobSessionToken, consSessionToken);
    p.set(QStringLiteral("itemId"), itemId);
    // The mode is sent twice, by name and by id, and the two must agree: MFA goes with 1, NORMAL
    // with 2. The priority below uses the same digits for something else, 1 for high and 2
    // otherwise.
    p.set(QStringLiteral("refreshParameters.refreshMode.refreshMode"), isMFARefresh ? QStringLiteral("MFA") : QStringLiteral("NORMAL"));
    p.set(QStringLiteral("refreshParameters.refreshMode.refreshModeId"), isMFARefresh ? QStringLiteral("1") : QStringLiteral("2"));
    p.set(QStringLiteral("refreshParameters.refreshPriority"), isHighPriority ? QStringLiteral("1") : QStringLiteral("2"));
    post(QStringLiteral("/jsonsdk/Refresh/startRefresh7"), p,
         [success, failure](const QJsonValue& reply) {
             // Only the presence of a status is tested. Its number goes to success as it is, so
             // the caller must work out whether the refresh really started.
             if (!has(at(reply, {"status"})))
                 return failWith(failure, shapeError());
             if (success)
                 success(integer(at(reply, {"status"})));
         },
         failure);
}

// Success receives the raw reply, as no shape is tested here; the caller has to judge it.
void YIAPIRequestManager::stopRefreshItemId(const QString& itemId, const QString& cobSessionToken, const QString& consSessionToken, quint32 reason,
                                            YISuccess success, YIFailure failure)
{
    YIParameters p = sessionParams(cobSessionToken, consSessionToken);
    p.set(QStringLiteral("itemId"), itemId);
    // A reason of 0 counts as none given and is sent as 101; other values go out unchanged.
    p.set(QStringLiteral("reason"), QString::number(reason == 0 ? 101 : reason));
    post(QStringLiteral("/jsonsdk/Refresh/stopRefresh"), p, std::move(success), std::move(failure));
}

void YIAPIRequestManager::isItemRefreshing(const QString& itemId, const QString& cobSessionToken, const QString& consSessionToken,
                                           std::function<void(bool)> success, YIFailure failure)
{
    YIParameters p = sessionParams(cobSessionToken, consSessionToken);
    // This call names the id memItemId, while startRefresh7 and stopRefresh call it itemId.
    p.set(QStringLiteral("memItemId"), itemId);
    post(QStringLiteral("/jsonsdk/Refresh/isItemRefreshing"), p,
         [success, failure](const QJsonValue& reply) {
             // The key is tested for presence and not for its value, because false is a proper
             // answer: it reaches success as false, whereas a reply without the key is a shape
             // error.
             if (!reply.isObject() || !reply.toObject().contains(QStringLiteral("primitiveObj")))
                 return failWith(failure, shapeError());
             if (success)
                 success(flag(at(reply, {"primitiveObj"})));
         },
         failure);
}

void YIAPIRequestManager::getRefreshInfo(const QStringList& itemIds, const QString& cobSessionToken, const QString& consSessionToken,
                                         std::function<void(const std::vector<YIRefreshInfoPtr>&)> success, YIFailure failure)
{
    YIParameters p = sessionParams(cobSessionToken, consSessionToken);
    // The list is spelled out as indexed names counting from 0, so two ids are sent as itemIds[0]
    // and itemIds[1]. An empty list sends the session tokens alone.
    for (int i = 0; i < itemIds.size(); ++i)
        p.set(QStringLiteral("itemIds[%1]").arg(i), itemIds.at(i));
    post(QStringLiteral("/jsonsdk/Refresh/getRefreshInfo1"), p,
         [success, failure](const QJsonValue& reply) {
             if (!reply.isArray())
                 return failWith(failure, shapeError());
             std::vector<YIRefreshInfoPtr> list;
             // Takes one entry per reply element, in the reply's order, without matching them to
             // the ids asked for. The list can therefore differ from itemIds in length and order.
             for (const QJsonValue& v : reply.toArray())
                 list.push_back(YIRefreshInfo::refreshInfoFromYIResponseDict(v));
             if (success)
                 success(list);
         },
         failure);
}

// Asks once and does not repeat, so any polling is up to the caller. The itemId key marks the
// reply as a real answer; its value is not compared.
void YIAPIRequestManager::getMFAResponse(const QString& itemId, const QString& cobSessionToken, const QString& consSessionToken,
                                         std::function<void(const YIMFAResponsePtr&)> success, YIFailure failure)
{
    YIParameters p = sessionParams(cobSessionToken, consSessionToken);
    p.set(QStringLiteral("itemId"), itemId);
    post(QStringLiteral("/jsonsdk/Refresh/getMFAResponse"), p,
         [success, failure](const QJsonValue& reply) {
             if (!reply.isObject() || !reply.toObject().contains(QStringLiteral("itemId")))
                 return failWith(failure, shapeError());
             if (success)
                 success(YIMFAResponse::mfaResponseWithYIResponseDict(reply));
         },
         failure);
}

void YIAPIRequestManager::putMFARequest(const QString& itemId, const QString& cobSessionToken, const QString& consSessionToken,
                                        const YIParameters& mfaFormFields, Done success, YIFailure failure)
{
    YIParameters p = sessionParams(cobSessionToken, consSessionToken);
    p.set(QStringLiteral("itemId"), itemId);
    // The names of the answer fields come ready-made from the caller and are sent next to the
    // tokens and the item id.
    p.merge(mfaFormFields);
    post(QStringLiteral("/jsonsdk/Refresh/putMFARequest"), p,
         [success, failure](const QJsonValue& reply) {
             // In isItemRefreshing a false primitiveObj is a valid state, but here it means the
             // answers were not taken, so it ends in failure.
             if (!reply.isObject() || !flag(at(reply, {"primitiveObj"})))
                 return failWith(failure, shapeError());
             if (success)
                 success();
         },
         failure);
}

// --- summaries -----------------------------------------------------------------

void YIAPIRequestManager::getItemSummary(const QString& itemId, const QString& cobSessionToken, const QString& consSessionToken, qint32 start,
                                         qint32 end, qint32 extent1, qint32 extent2, std::function<void(const QJsonObject&)> success,
                                         YIFailure failure)
{
    YIParameters p = sessionParams(cobSessionToken, consSessionToken);
    p.set(QStringLiteral("itemId"), itemId);
    // The levels and extents go out just as the caller gave them, with no range test here. The
    // extents form an indexed array of exactly two entries.
    p.set(QStringLiteral("dex.startLevel"), QString::number(start));
    p.set(QStringLiteral("dex.endLevel"), QString::number(end));
    p.set(QStringLiteral("dex.extentLevels[0]"), QString::number(extent1));
    p.set(QStringLiteral("dex.extentLevels[1]"), QString::number(extent2));
    post(QStringLiteral("/jsonsdk/DataService/getItemSummaryForItem1"), p,
         [success, failure](const QJsonValue& reply) {
             // A reply that is no object converts to an empty one, so it can be taken before the
             // type is tested.
             const QJsonObject o = reply.toObject();
             if (reply.isObject() && o.contains(QStringLiteral("itemId"))) {
                 if (success)
                     success(o);
                 return;
             }
             // {"key": {}}: the item is gone at Yodlee.
             if (reply.isObject() && o.size() == 1 && o.value(QStringLiteral("key")).isObject() && o.value(QStringLiteral("key")).toObject().isEmpty()) {
                 // Has its own domain and code so that a caller can tell a login that no longer
                 // exists from a reply it cannot read. The match is strict for that reason: a key
                 // with content, or any further member, falls through to the shape error.
                 YIError e(OnlineBankErrorDomain, int(OnlineBankErrorCode::LoginGone));
                 return failWith(failure, e);
             }
             failWith(failure, shapeError());
         },
         failure);
}

// The service answers with a list, and the entry of the wanted item is picked out of it here.
void YIAPIRequestManager::getItemSummaryWithoutItemData(const QString& itemId, const QString& cobSessionToken, const QString& consSessionToken,
                                                        std::function<void(const QJsonObject&)> success, YIFailure failure)
{
    YIParameters p = sessionParams(cobSessionToken, consSessionToken);
    p.set(QStringLiteral("itemId"), itemId);
    // The ids are compared as numbers, so the text is converted once, before the request is sent.
    const qint64 wanted = itemId.toLongLong();
    post(QStringLiteral("/jsonsdk/DataService/getItemSummariesWithoutItemData"), p,
         [success, failure, wanted](const QJsonValue& reply) {
             // A reply that is no array converts to an empty one. The loop then does nothing and
             // the call ends in the shape error, just as it does when no entry matches.
             for (const QJsonValue& v : reply.toArray()) {
                 if (v.isObject() && has(at(v, {"itemId"})) && integer(at(v, {"itemId"})) == wanted) {
                     if (success)
                         success(v.toObject());
                     return;
                 }
             }
             failWith(failure, shapeError());
         },
         failure);
}

// --- transactions ----------------------------------------------------------------

void YIAPIRequestManager::executeUserSearchRequest(const QString& cob, const QString& cons, const SearchFilter& f, qint64 lowerFetchLimit,
                                                   qint64 higherFetchLimit, qint64 startNumber, qint64 endNumber,
                                                   std::function<void(const YITransactionSearchExecInfoPtr&)> success, YIFailure failure)
{
    // Starts a search and returns its first range in the same reply. The info object built from it
    // also carries the search identifier, with which getUserTransactionsSearchId fetches later
    // ranges.
    const QString prefix = QStringLiteral("transactionSearchRequest.");
    YIParameters p = sessionParams(cob, cons);
    p.set(prefix + QStringLiteral("containerType"), f.containerType.isEmpty() ? QStringLiteral("All") : f.containerType);
    // Two separate windows are sent. The paged overload sets the fetch limits from 1 to the
    // largest qint64 and the result range from 1 to kPageSize, so on its first request only the
    // range limits the rows.
    p.set(prefix + QStringLiteral("lowerFetchLimit"), QString::number(lowerFetchLimit));
    p.set(prefix + QStringLiteral("higherFetchLimit"), QString::number(higherFetchLimit));
    p.set(prefix + QStringLiteral("resultRange.startNumber"), QString::number(startNumber));
    p.set(prefix + QStringLiteral("resultRange.endNumber"), QString::number(endNumber));
    p.set(prefix + QStringLiteral("searchClients.clientId"), QStringLiteral("1"));
    p.set(prefix + QStringLiteral("searchClients.clientName"), QStringLiteral("DataSearchService"));
    // Has to agree with the next parameter: with user input this is false and the text is sent,
    // without it this is true and the text is left out.
    p.set(prefix + QStringLiteral("ignoreUserInput"), f.userInput.isEmpty() ? QStringLiteral("true") : QStringLiteral("false"));
    if (!f.userInput.isEmpty())
        p.set(prefix + QStringLiteral("userInput"), f.userInput);
    // Tested for presence and not for value, so a status id of 0 would be sent. For itemAccountId
    // below, 0 means not set.
    if (f.transactionStatusId)
        p.set(prefix + QStringLiteral("searchFilter.transactionStatus.statusId"), QString::number(*f.transactionStatusId));
    if (!f.currencyCode.isEmpty())
        p.set(prefix + QStringLiteral("searchFilter.currencyCode"), f.currencyCode);
    // Both ends of the date range are always sent. An open end is replaced by an extreme date: a
    // filter with only postFromDate runs from that day to 01-01-9999.
    p.set(prefix + QStringLiteral("searchFilter.postDateRange.fromDate"),
          f.postFromDate ? yi_dates::yiStringMMDDYYYY(*f.postFromDate) : QStringLiteral("01-01-0001"));
    p.set(prefix + QStringLiteral("searchFilter.postDateRange.toDate"),
          f.postToDate ? yi_dates::yiStringMMDDYYYY(*f.postToDate) : QStringLiteral("01-01-9999"));
    if (f.itemAccountId > 0)
        p.set(prefix + QStringLiteral("searchFilter.itemAccountId.identifier"), QString::number(f.itemAccountId));
    p.set(prefix + QStringLiteral("searchFilter.transactionSplitType"), QStringLiteral("ALL_TRANSACTION"));
    post(QStringLiteral("/jsonsdk/TransactionSearchService/executeUserSearchRequest"), p,
         [success, failure](const QJsonValue& reply) {
             // A search that finds nothing still succeeds as long as the key is there, even with a
             // count of 0.
             if (!reply.isObject() || !reply.toObject().contains(QStringLiteral("numberOfHits")))
                 return failWith(failure, shapeError());
             if (success)
                 success(YITransactionSearchExecInfo::transactionSearchExecInfoWithYIDict(reply));
         },
         failure);
}

// Runs a search to its end and calls success once with all rows. The first page comes with the
// search itself, the others through getPaginatedTransactions, and joinSearchPages puts them
// together. If one page fails, the chain stops with failure and the pages so far are not
// delivered. The manager must be owned by a shared_ptr, or shared_from_this throws.
void YIAPIRequestManager::executeUserSearchRequest(const QString& cob, const QString& cons, const SearchFilter& f,
                                                   std::function<void(const YITransactionSearchExecInfoPtr&)> success, YIFailure failure)
{
    // Held by the callbacks so that the manager stays alive until the last page has been asked
    // for.
    auto self = shared_from_this();
    const qint64 accountId = f.itemAccountId;
    executeUserSearchRequest(cob, cons, f, 1, std::numeric_limits<qint64>::max(), 1, kPageSize,
                             [self, cob, cons, accountId, success, failure](const YITransactionSearchExecInfoPtr& info) {
                                 auto pages = std::make_shared<paged_rows::Pages>();
                                 // Moves the first page out of info, whose array stays empty until
                                 // the joined rows are put back. The pages object is shared by all
                                 // later callbacks, each of which appends to it.
                                 pages->push_back(std::exchange(info->transactionsDictsArray, QJsonArray()));
                                 // Up to kPageSize hits, the first page already holds everything.
                                 // With a page size of 100, for instance, 100 hits are joined at
                                 // once, while 101 hits lead to a request starting at row 101.
                                 if (info->numberOfHits <= kPageSize)
                                     return joinSearchPages(info, pages, accountId, success);
                                 self->getPaginatedTransactions(info, pages, cob, cons, kPageSize + 1, accountId, success, failure);
                             },
                             failure);
}

// Fetches one range and calls itself from the reply callback for the next. Only one request is
// under way at a time, so the pages arrive in row order and need no sorting.
void YIAPIRequestManager::getPaginatedTransactions(const YITransactionSearchExecInfoPtr& info, const std::shared_ptr<paged_rows::Pages>& pages,
                                                   const QString& cob, const QString& cons, qint64 startNumber, qint64 accountId,
                                                   std::function<void(const YITransactionSearchExecInfoPtr&)> success, YIFailure failure)
{
    // Rows are counted from 1 and both ends are included, hence the minus 1; the last range is cut
    // off at the number of hits. With a page size of 100 and 250 hits, the requests after the
    // first cover 101 to 200 and 201 to 250.
    const qint64 end = std::min(startNumber + kPageSize - 1, info->numberOfHits);
    getUserTransactionsSearchId(info->searchIdentifier, cob, cons, startNumber, end,
                                [self = shared_from_this(), info, pages, cob, cons, end, accountId, success, failure](const QJsonObject& page) {
                                    // Only the page is kept here; joining is the worker's.
                                    pages->push_back(page.value(QStringLiteral("transactions")).toArray());
                                    // Progress is measured by the rows asked for, not by those
                                    // received, so a page that comes back short does not cause a
                                    // repeat and the chain still ends. With 250 hits, an end of
                                    // 200 goes on at 201 and an end of 250 goes to the join.
                                    if (end < info->numberOfHits)
                                        return self->getPaginatedTransactions(info, pages, cob, cons, end + 1, accountId, success, failure);
                                    joinSearchPages(info, pages, accountId, success);
                                },
                                failure);
}

// The last step of both the short and the paged path. It fills info only when the joined rows are
// ready and then calls success. numberOfHits keeps the server's count, so it can exceed the number
// of rows once some were filtered out.
void YIAPIRequestManager::joinSearchPages(const YITransactionSearchExecInfoPtr& info, const std::shared_ptr<paged_rows::Pages>& pages,
                                          qint64 accountId, std::function<void(const YITransactionSearchExecInfoPtr&)> success)
{
    // Rows of another account are dropped; a row that names none is kept.
    auto ofAccount = [accountId](const QJsonValue& t) {
        const QJsonValue id = at(t, {"account", "itemAccountId"});
        return !has(id) || integer(id) == accountId;
    };
    // For an accountId of 0 or less no filter is passed and all rows are kept. The lambda is
    // wrapped in std::function explicitly because a bare lambda and nullptr have no common type
    // for the conditional.
    paged_rows::joinOnWorker(pages, accountId > 0 ? std::function<bool(const QJsonValue&)>(ofAccount) : nullptr,
                             [info, success](const QJsonArray& rows) {
                                 info->transactionsDictsArray = rows;
                                 if (success)
                                     success(info);
                             });
}

// Reads a range from a search that has already been run; searchId comes from the info object of
// executeUserSearchRequest. Both row numbers are included in the range, as
// getPaginatedTransactions computes them.
void YIAPIRequestManager::getUserTransactionsSearchId(const QString& searchId, const QString& cob, const QString& cons, qint64 startNumber,
                                                      qint64 endNumber, std::function<void(const QJsonObject&)> success, YIFailure failure)
{
    YIParameters p = sessionParams(cob, cons);
    p.set(QStringLiteral("searchFetchRequest.searchIdentifier.identifier"), searchId);
    p.set(QStringLiteral("searchFetchRequest.searchResultRange.startNumber"), QString::number(startNumber));
    p.set(QStringLiteral("searchFetchRequest.searchResultRange.endNumber"), QString::number(endNumber));
    post(QStringLiteral("/jsonsdk/TransactionSearchService/getUserTransactions"), p,
         [success, failure](const QJsonValue& reply) {
             // An empty transactions list passes, since only the key is required.
             if (!reply.isObject() || !reply.toObject().contains(QStringLiteral("transactions")))
                 return failWith(failure, shapeError());
             if (success)
                 success(reply.toObject());
         },
         failure);
}

// Assigns a category to one transaction. The reply goes to success untested, so the caller has to
// look for an error in it.
void YIAPIRequestManager::categorizeTransactions(const QString& cob, const QString& cons, const QString& containerType,
                                                 const QString& containerTransactionId, const QString& targetTransactionCategoryId,
                                                 quint32 categoryLevelId, const QString& transactionType, YISuccess success, YIFailure failure)
{
    // The service takes an array of objects. All parameters share the index 0, so they describe a
    // single object.
    const QString o = QStringLiteral("userCategorizationObjects[0].");
    YIParameters p = sessionParams(cob, cons);
    p.set(o + QStringLiteral("container"), containerType);
    p.set(o + QStringLiteral("containerTransactionId"), containerTransactionId);
    p.set(o + QStringLiteral("targetTransactionCategoryId"), targetTransactionCategoryId);
    p.set(o + QStringLiteral("categoryLevelId"), QString::number(categoryLevelId));
    p.set(o + QStringLiteral("transactionType"), transactionType);
    post(QStringLiteral("/jsonsdk/TransactionCategorizationService/categorizeTransactions"), p, std::move(success), std::move(failure));
}

// --- scrambling ------------------------------------------------------------------

namespace {

// The configured scheme for the cobrand password. The two keys are positions in the
// eight-character tail and modulus is the largest shift. scrambler() hands out only values within
// their ranges, and scrambledCobrandPassword relies on that when it indexes without further tests.
struct Scrambler {
    QString alphabet;
    int key1 = 0, key2 = 0, modulus = 0;
};

// Parses the scheme anew on each call and gives nullopt for anything incomplete. Text that is no
// JSON object needs no case of its own: it yields an empty object, which fails on the number of
// key positions.
std::optional<Scrambler> scrambler()
{
    const auto text = platform::configurationValue(QStringLiteral("YodleeScrambler"));
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    const QJsonObject o = QJsonDocument::fromJson(text->toUtf8()).object();
    Scrambler s;
    s.alphabet = o.value(QStringLiteral("alphabet")).toString();
    const QJsonArray keys = o.value(QStringLiteral("keyPositions")).toArray();
    s.modulus = o.value(QStringLiteral("shiftModulus")).toInt(0);
    if (keys.size() != 2)
        return std::nullopt;
    // The entry count was tested above, so both indexes exist. An entry that is no number becomes
    // -1 and fails the range test below, as a missing shiftModulus does with its default of 0.
    s.key1 = keys.at(0).toInt(-1);
    s.key2 = keys.at(1).toInt(-1);
    // Repeated characters collapse in the set, so its size reveals them. They must not occur:
    // indexOf would find only the first place, and a shifted character could no longer be traced
    // back to one position.
    QSet<QChar> distinct(s.alphabet.begin(), s.alphabet.end());
    // 82 distinct characters; the largest draw (61) plus the largest shift stays inside.
    if (s.alphabet.size() != 82 || distinct.size() != 82 || s.key1 < 0 || s.key1 > 7 || s.key2 < 0 || s.key2 > 7 || s.key1 == s.key2 ||
        s.modulus < 1 || 61 + s.modulus > 81)
        return std::nullopt;
    return s;
}

} // namespace

// Moves each password character forward in the alphabet by one common shift and appends eight
// characters. Two of these stand for the random draws that the shift was computed from, so a
// receiver with the same scheme can work it out. The result is eight characters longer than the
// password.
std::optional<QString> YIAPIRequestManager::scrambledCobrandPassword(const QString& password)
{
    const auto s = scrambler();
    if (!s || password.isEmpty())
        return std::nullopt;
    // Both draws lie between 0 and 61, so the characters that stand for them come from the first
    // 62 places of the alphabet.
    const int i1 = platform::crypto::randomBelow(62);
    const int i2 = platform::crypto::randomBelow(62);
    QString tail;
    for (int k = 0; k < 8; ++k)
        tail += s->alphabet.at(platform::crypto::randomBelow(62));
    // Done after the tail is filled, because these two places replace random characters. The draws
    // are stored crosswise, i2 at key1 and i1 at key2. scrambler() demands that the keys differ,
    // or the second write would erase the first.
    tail[s->key1] = s->alphabet.at(i2);
    tail[s->key2] = s->alphabet.at(i1);
    // The result lies between 1 and modulus and is never 0, so no character stays as it was. With
    // i1 = 10, i2 = 25 and a modulus of 20, 35 % 20 is 15 and the shift is 16.
    const int shift = 1 + (i1 + i2) % s->modulus;
    QString out;
    out.reserve(password.size() + 8);
    for (QChar c : password) {
        const qsizetype p = s->alphabet.indexOf(c);
        // The shift does not wrap around. With a shift of 16, place 65 is the last that fits, as
        // it lands on 81; place 66 would land outside. Places 0 to 61 fit for any shift that
        // scrambler() allows. A character not in the alphabet has position -1. Either case gives
        // up the whole password, so a partly shifted one is never returned.
        if (p < 0 || p + shift >= s->alphabet.size())
            return std::nullopt;
        out += s->alphabet.at(p + shift);
    }
    return out + tail;
}

// Splits by QChar, which is one UTF-16 unit: a character outside the basic plane, such as many
// emoji, becomes two entries. Empty text gives an empty list.
QStringList YIAPIRequestManager::convertStringToArray(const QString& text)
{
    QStringList out;
    out.reserve(text.size());
    for (QChar c : text)
        out.append(QString(c));
    return out;
}
