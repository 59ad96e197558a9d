#include "core/online/saltedge/SaltEdgeBankService.h"

#include "core/foundation/CrossPlatformHelper.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/LinkedEntities.h"
#include "core/model/Transaction.h"
#include "platform/crypto/Crypto.h"
#include "platform/crypto/SecretStore.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QTimeZone>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_set>

namespace {

const QString kUnusedSecretsKey = QStringLiteral("unused_logins_secrets_storage");
// The secret-store entry of the key that seals the unused-secret list.
const QString kUnusedSecretsSealKey = QStringLiteral("SaltEdge unused logins seal key");
// Marks an entry as sealed. Entries without this prefix are skipped when the list is read, and the
// next write of the list drops them.
const QString kSealedPrefix = QStringLiteral("sealed1:");

// A missing value and one made only of spaces both come back as an empty string, so callers need a
// single isEmpty() check.
QString configured(const char* key)
{
    return platform::configurationValue(QString::fromLatin1(key)).value_or(QString()).trimmed();
}

// Text that is empty, malformed or not a JSON object yields an empty object. Callers rely on this:
// a missing key then reads as an empty string instead of needing its own error path.
QJsonObject jsonObjectOf(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QString jsonText(const QJsonObject& o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

void post(std::function<void()> fn)
{
    platform::performOnMainThread(std::move(fn));
}

// The client's failure, converted, for the caller's error callback; with
// wakeUp the system may sleep again first.
SEErrorBlock converted(OnlineBankErrorBlock error, bool wakeUp = false)
{
    return [error = std::move(error), wakeUp](const SEErrorPtr& e) {
        if (wakeUp)
            CrossPlatformHelper::enableDeviceSleep();
        if (error)
            error(SaltEdgeBankService::SEErrorToNSError(*e));
    };
}

} // namespace

// ---- the delegate -------------------------------------------------------------

std::shared_ptr<SaltEdgeLoginFetchingDelegate> SaltEdgeLoginFetchingDelegate::delegateWithLoginSecret(const QString& loginSecret, SuccessBlock success,
                                                                                                    ErrorBlock error, const QVariant& userData)
{
    auto d = std::make_shared<SaltEdgeLoginFetchingDelegate>();
    d->loginSecret = loginSecret;
    d->successBlock = std::move(success);
    d->errorBlock = std::move(error);
    d->userData = userData;
    return d;
}

// The error code tells the caller which ending it got: 0 here for required input, 1 when the fetch
// failed with a message, and 2 from refreshBankUserData when a refresh is refused until later. The
// userData given at creation travels inside the error for codes 0 and 1.
void SaltEdgeLoginFetchingDelegate::loginRequestedInteractiveInput(const SELoginPtr& login)
{
    if (errorBlock)
        errorBlock(this, login,
                   Error(SEErrorDomain, 0, QStringLiteral("Interactive input required"), {{QStringLiteral("userData"), userData}}));
}

void SaltEdgeLoginFetchingDelegate::loginSuccessfullyFinishedFetching(const SELoginPtr& login)
{
    if (successBlock)
        successBlock(this, login);
}

void SaltEdgeLoginFetchingDelegate::loginFailedToFetchWithMessage(const SELoginPtr& login, const QString& message)
{
    if (errorBlock)
        errorBlock(this, login, Error(SEErrorDomain, 1, message, {{QStringLiteral("userData"), userData}}));
}

// ---- the service ------------------------------------------------------------------

bool SaltEdgeBankService::isConfigured()
{
    // The base URL is required here as well, although the constructor links the client with only
    // the app id and secret.
    return !configured("SaltEdgeBaseURL").isEmpty() && !configured("SaltEdgeAppId").isEmpty() && !configured("SaltEdgeAppSecret").isEmpty();
}

// The link state belongs to the SEAPIRequestManager class, not to this object, so a service
// created after linking skips the configuration and just fetches the manager. The request methods
// test m_seManager before they use it.
SaltEdgeBankService::SaltEdgeBankService()
{
    if (!SEAPIRequestManager::isLinked()) {
        const QString appId = configured("SaltEdgeAppId");
        const QString appSecret = configured("SaltEdgeAppSecret");
        if (appId.isEmpty() || appSecret.isEmpty())
            logMessage("SaltEdge", LogLevel::Error, "SE: no app id or app secret is configured; the provider cannot be reached");
        else
            SEAPIRequestManager::linkAppId(appId, appSecret);
    }
    m_seManager = SEAPIRequestManager::manager();
}

Date SaltEdgeBankService::now() const
{
    if (auto* facade = TalloraManager::existingSharedManager())
        return facade->clock().currentDate();
    return Date::now();
}

// Gives null when there is no connection or it belongs to another kind of service; callers then
// send an empty login secret.
SaltEdgeBankConnectionInfoPtr SaltEdgeBankService::seConnection() const
{
    return std::dynamic_pointer_cast<SaltEdgeBankConnectionInfo>(connectionInfo());
}

QString SaltEdgeBankService::newCustomerIdentifier() const
{
    QString letters;
    while (letters.size() < kCustomerIdentifierLength) {
        unsigned char bytes[64];
        if (!platform::crypto::randomBytes(bytes, int(sizeof bytes)))
            return {};
        for (unsigned char b : bytes) {
            // 250 = 10 × 25: the bytes above it would favour the first letters.
            if (b < 250 && letters.size() < kCustomerIdentifierLength)
                letters += QLatin1Char(char('a' + b % 25));
        }
    }
    return m_seManager ? m_seManager->verifyUsername(letters) : letters;
}

// Only the login carries a value here; password and email are set to empty strings. Each output
// pointer may be null when the caller does not want that part.
bool SaltEdgeBankService::generateCredentialsForUser(const std::shared_ptr<User>& /*user*/, QString* login, QString* password, QString* email)
{
    if (login)
        *login = newCustomerIdentifier();
    if (password)
        *password = QString();
    if (email)
        *email = QString();
    return true;
}

// The success callback receives the login passed in, not one read from the answer, together with
// the answer's "data" object. If "data" is missing, the map is empty.
void SaltEdgeBankService::createServiceUserWithLogin(const QString& login, const QString& /*password*/, const QString& /*email*/,
                                                     std::function<void(const QString&, const QVariantMap&)> success, OnlineBankErrorBlock error)
{
    if (!m_seManager)
        return se_reportPrecondition("Session configuration not set.", converted(error));
    m_seManager->createCustomerWithIdentifier(
        login,
        [login, success](const QJsonObject& answer) {
            if (success)
                success(login, answer.value(QStringLiteral("data")).toObject().toVariantMap());
        },
        converted(error));
}

// Hands the customer secret to the client, which later requests go through. A connection of
// another type, or one without a secret, changes nothing in the client.
void SaltEdgeBankService::setBankProviderConnectionInfo(const OnlineBankConnectionInfoPtr& connection)
{
    auto se = std::dynamic_pointer_cast<SaltEdgeBankConnectionInfo>(connection);
    if (se && m_seManager && !se->customerSecret.isEmpty())
        m_seManager->linkCustomerSecret(se->customerSecret);
}

// Builds the JSON text that connectionInfoFromBankUser reads back, so the key names in both
// methods must stay the same. A secret that is empty is left out, and reading the missing key
// gives an empty string again.
QString SaltEdgeBankService::onlineDataFetchInfoForConnection(const OnlineBankConnectionInfoPtr& connection)
{
    auto se = std::dynamic_pointer_cast<SaltEdgeBankConnectionInfo>(connection);
    QJsonObject o{{QStringLiteral("service_id"), serviceId()}};
    if (se && !se->customerSecret.isEmpty())
        o.insert(QStringLiteral("customer_secret"), se->customerSecret);
    if (se && !se->loginSecret.isEmpty())
        o.insert(QStringLiteral("login_secret"), se->loginSecret);
    return jsonText(o);
}

// Returns a connection even for a null bank user or unreadable fetch info; its secrets are then
// empty.
OnlineBankConnectionInfoPtr SaltEdgeBankService::connectionInfoFromBankUser(const std::shared_ptr<OnlineBankUser>& bankUser)
{
    auto c = std::make_shared<SaltEdgeBankConnectionInfo>();
    if (bankUser) {
        const QJsonObject o = jsonObjectOf(bankUser->providerFetchInfo());
        c->customerSecret = o.value(QStringLiteral("customer_secret")).toString();
        c->loginSecret = o.value(QStringLiteral("login_secret")).toString();
    }
    return c;
}

// The success callback holds self, so the service stays alive until the answer has been converted.
void SaltEdgeBankService::fetchBankUserComplete(std::function<void(const OnlineBankUserInfoPtr&)> complete, OnlineBankErrorBlock error)
{
    auto c = seConnection();
    auto self = std::static_pointer_cast<SaltEdgeBankService>(shared_from_this());
    auto fail = converted(error);
    if (!m_seManager)
        return se_reportPrecondition("Session configuration not set.", fail);
    m_seManager->fetchLoginWithSecret(
        c ? c->loginSecret : QString(),
        [self, complete](const SELoginPtr& login) {
            if (complete)
                complete(self->SELoginToOnlineBankUserInfo(*login, self->now()));
        },
        fail);
}

// Compares by address. Erasing the entry may drop the last reference to the delegate, so a block
// that runs inside the delegate must hold its own reference first.
void SaltEdgeBankService::removeRefreshDelegate(SaltEdgeLoginFetchingDelegate* d)
{
    std::erase_if(m_refreshDelegates, [d](const SaltEdgeLoginFetchingDelegatePtr& p) { return p.get() == d; });
}

// Has two kinds of ending. If the client refuses the request, failed reports it; once a refresh is
// under way, the delegate's blocks report the finished login or its failure. Both take the
// delegate out of m_refreshDelegates, which holds it in the meantime.
void SaltEdgeBankService::refreshBankUserData(const std::shared_ptr<OnlineBankUser>& bankUser,
                                              std::function<void(const OnlineBankUserInfoPtr&)> complete, OnlineBankErrorBlock error)
{
    auto c = seConnection();
    const QString secret = c ? c->loginSecret : QString();
    auto self = std::static_pointer_cast<SaltEdgeBankService>(shared_from_this());
    auto d = SaltEdgeLoginFetchingDelegate::delegateWithLoginSecret(
        secret,
        [self, complete](SaltEdgeLoginFetchingDelegate* d, const SELoginPtr& login) {
            // The delegate is released last: it is the object running this.
            auto keep = self->m_refreshDelegates;
            if (complete)
                complete(self->SELoginToOnlineBankUserInfo(*login, self->now()));
            self->removeRefreshDelegate(d);
        },
        [self, error](SaltEdgeLoginFetchingDelegate* d, const SELoginPtr&, const Error& e) {
            // This lambda is stored inside the delegate, and error is one of its captures. Without
            // the copy, removing the delegate could destroy both before error(e) is called below.
            auto keep = self->m_refreshDelegates;
            self->removeRefreshDelegate(d);
            if (error)
                error(e);
        },
        // The bank user by its GID: the error may be kept on the bank user itself.
        QVariant(bankUser ? bankUser->GID() : QString()));
    // Registered before the request starts, so that whichever ending comes first finds an entry to
    // remove.
    m_refreshDelegates.push_back(d);
    auto failed = [self, d, error](const SEErrorPtr& e) {
        self->removeRefreshDelegate(d.get());
        // A refused refresh is turned into a date from which it can be tried again. The date comes
        // from the answer; if it is absent, not text or cannot be parsed, the current time plus
        // kRefusedRefreshWait stands in.
        if (e->errorClass == QLatin1String("LoginCannotBeRefreshed")) {
            const QJsonValue next = e->errorResponseObject.value(QStringLiteral("next_refresh_possible_at"));
            OptionalDate date = next.isString() ? DateUtils::dateFromISO8601String(next.toString()) : std::nullopt;
            if (!date)
                date = self->now().dateByAddingTimeInterval(kRefusedRefreshWait);
            const QString when = DateUtils::YMDStringFromDate(*date) + QLatin1Char(' ') +
                                 QDateTime::fromSecsSinceEpoch(qint64(date->timeIntervalSince1970()), QTimeZone::utc()).toString(QStringLiteral("HH:mm:ss")) +
                                 QStringLiteral(" UTC");
            // The date is given twice: as text in the message, and as a Date under
            // kOnlineBankNextRefreshDateKey, so that code need not parse the message.
            if (error)
                error(Error(SEErrorDomain, 2, QStringLiteral("Next refresh possible only at %1").arg(when),
                            {{kOnlineBankNextRefreshDateKey, QVariant::fromValue(*date)}}));
            return;
        }
        if (error)
            error(SEErrorToNSError(*e));
    };
    if (!m_seManager)
        return se_reportPrecondition("Session configuration not set.", failed);
    // The request's own success callback is empty on purpose: the finished login reaches the
    // caller through the delegate, and calling complete here too would report it twice.
    m_seManager->refreshLoginWithSecret(secret, [](const SELoginPtr&) {}, failed, d);
}

void SaltEdgeBankService::fetchBankAccountsComplete(std::function<void(const std::vector<OnlineBankAccountInfoPtr>&)> complete,
                                                    OnlineBankErrorBlock error)
{
    auto c = seConnection();
    auto self = std::static_pointer_cast<SaltEdgeBankService>(shared_from_this());
    auto fail = converted(error);
    if (!m_seManager)
        return se_reportPrecondition("Session configuration not set.", fail);
    // An account list without entries still counts as success, and complete then receives an empty
    // vector.
    m_seManager->fetchFullAccountsListForLoginSecret(
        c ? c->loginSecret : QString(),
        [self, complete](const std::vector<SEAccountPtr>& accounts) {
            std::vector<OnlineBankAccountInfoPtr> out;
            for (const auto& a : accounts)
                out.push_back(self->SEAccountToAccountInfo(*a));
            if (complete)
                complete(out);
        },
        fail);
}

// ---- transactions ----------------------------------------------------------------------

struct SaltEdgeBankService::AccountRoute {
    std::shared_ptr<OnlineBankAccount> online;
    QString loginSecret;
    // Decimal digits, or empty when the stored account id is not an integer.
    QString accountId;
    QString bankName;
};

// Collects what a transaction request needs by walking from the account to its online account,
// bank user and bank. A missing link does not fail; it leaves the fields behind it empty, so
// callers that cannot work without an id or secret must test for that themselves.
SaltEdgeBankService::AccountRoute SaltEdgeBankService::routeOf(const std::shared_ptr<TLAccount>& account) const
{
    AccountRoute r;
    r.online = account ? account->onlineBankAccount() : nullptr;
    auto user = r.online ? r.online->onlineUser() : nullptr;
    if (user) {
        r.loginSecret = jsonObjectOf(user->providerFetchInfo()).value(QStringLiteral("login_secret")).toString();
        if (auto bank = user->onlineBank())
            r.bankName = bank->bankName();
    }
    if (r.online) {
        // The account id is sent as an integer; text that is not one stays out.
        if (auto n = se_idInteger(r.online->accountId()))
            r.accountId = QString::number(*n);
    }
    return r;
}

// The common last step of the transaction fetches. The localized text and the current time are
// read before the job starts, so the whole list is converted with the same values. With accept
// set, the saved position moves only when complete returns true; a list that was turned down, or
// had no callback, leaves it where it was and can be fetched again.
void SaltEdgeBankService::deliverTransactions(const std::shared_ptr<TLAccount>& account, const std::vector<SETransactionPtr>& list,
                                              const QString& bankName, FetchedTransactionsBlock complete, bool accept, quint64 extraFlags)
{
    auto self = std::static_pointer_cast<SaltEdgeBankService>(shared_from_this());
    const QString noneText = LSTR(QStringLiteral("BTN_NONE"));
    const Date now = this->now();
    QThreadPool::globalInstance()->start([self, account, list, bankName, complete, accept, extraFlags, noneText, now] {
        // Held through a shared pointer so that the closure posted to the main thread shares the
        // converted list instead of copying it.
        auto converted = std::make_shared<FetchedTransactions>();
        converted->reserve(list.size());
        for (const auto& t : list) {
            auto f = SETransactionToFDITransaction(*t, bankName, noneText, now);
            // Added to the flags the conversion has already set, not put in their place.
            f->flags |= extraFlags;
            converted->push_back(std::move(f));
        }
        post([self, account, converted, complete, accept] {
            const bool taken = complete ? complete(*converted) : false;
            if (accept && taken)
                self->acceptTransactionsListFetchForAccount(account, *converted);
        });
    });
}

// Device sleep is switched off for the length of the download. Each ending has to switch it on
// again: the success callback does so itself, and fail does it through the second argument of
// converted().
void SaltEdgeBankService::fetchAllTransactionsForAccount(const std::shared_ptr<TLAccount>& account, FetchedTransactionsBlock complete,
                                                         OnlineBankErrorBlock error)
{
    const AccountRoute r = routeOf(account);
    auto self = std::static_pointer_cast<SaltEdgeBankService>(shared_from_this());
    auto fail = converted(error, true);
    CrossPlatformHelper::disableDeviceSleep();
    if (!m_seManager)
        return se_reportPrecondition("Session configuration not set.", fail);
    m_seManager->fetchFullTransactionsListForAccountId(
        r.accountId, r.loginSecret,
        [self, account, bankName = r.bankName, complete](const std::vector<SETransactionPtr>& list) {
            CrossPlatformHelper::enableDeviceSleep();
            self->deliverTransactions(account, list, bankName, complete, true, 0);
        },
        fail);
}

// Continues from the position that acceptTransactionsListFetchForAccount saved. First it asks for
// ids above the last one, then, if a last date is known, it reads the full list and adds recent
// transactions that the id query did not return. With no usable id, or one of zero or less, it
// falls back to the full fetch.
void SaltEdgeBankService::fetchNewTransactionsForAccount(const std::shared_ptr<TLAccount>& account, FetchedTransactionsBlock complete,
                                                         OnlineBankErrorBlock error)
{
    const AccountRoute r = routeOf(account);
    const QJsonObject position = jsonObjectOf(r.online ? r.online->providerFetchInfo() : QString());
    const auto lastId = se_idInteger(se_idText(position.value(QStringLiteral("lastest_tr_id"))));
    if (!lastId || *lastId <= 0)
        return fetchAllTransactionsForAccount(account, std::move(complete), std::move(error));

    auto self = std::static_pointer_cast<SaltEdgeBankService>(shared_from_this());
    auto fail = converted(error, true);
    CrossPlatformHelper::disableDeviceSleep();
    if (!m_seManager)
        return se_reportPrecondition("Session configuration not set.", fail);
    const QJsonValue lastDay = position.value(QStringLiteral("lastest_tr_made_on_date"));
    // The lower bound starts just after the last accepted transaction: a saved id of 1200 asks
    // from 1201.
    const QJsonObject query{{QStringLiteral("from_id"), QJsonValue(*lastId + 1)}};
    m_seManager->fetchTransactionsListForAccountId(
        r.accountId, r.loginSecret, query,
        [self, account, r, complete, fail, lastDay](const std::vector<SETransactionPtr>& fresh) {
            // The date is saved as a JSON number. If it is missing or of another type there is no
            // day to look back from, so the new ids alone are delivered and sleep is allowed again
            // here.
            if (!lastDay.isDouble()) {
                CrossPlatformHelper::enableDeviceSleep();
                self->deliverTransactions(account, fresh, r.bankName, complete, true, 0);
                return;
            }
            const Date last(std::floor(lastDay.toDouble()));
            const Date from = last.dateByAddingTimeInterval(-kNewTransactionsLookBack);
            const Date to = Date::distantFuture();
            // Sleep stays off through this second request. If it fails, the caller gets the error
            // and the transactions already received are not delivered; since the position has not
            // moved, the next call asks for the same ids again.
            self->m_seManager->fetchFullTransactionsListForAccountId(
                r.accountId, r.loginSecret,
                [self, account, r, complete, fresh, from, to](const std::vector<SETransactionPtr>& all) {
                    CrossPlatformHelper::enableDeviceSleep();
                    std::unordered_set<QString> freshIds;
                    for (const auto& t : fresh)
                        freshIds.insert(t->id);
                    std::vector<SETransactionPtr> merged = fresh;
                    for (const auto& t : all) {
                        // Skips what the first query already returned, entries without a date, and
                        // those outside the range. The start of the range is included and its end
                        // is not.
                        if (freshIds.count(t->id) || !t->madeOn || *t->madeOn < from || !(*t->madeOn < to))
                            continue;
                        merged.push_back(t);
                    }
                    self->deliverTransactions(account, se_uniqueById(std::move(merged)), r.bankName, complete, true, 0);
                },
                fail);
        },
        fail);
}

// Unlike the other two fetches, this one stops early when the id or secret is empty. That error is
// posted to the main thread instead of being called directly, so it does not run inside this call.
void SaltEdgeBankService::fetchAllPendingTransactionsForAccount(const std::shared_ptr<TLAccount>& account, FetchedTransactionsBlock complete,
                                                                OnlineBankErrorBlock error)
{
    const AccountRoute r = routeOf(account);
    if (r.accountId.isEmpty() || r.loginSecret.isEmpty()) {
        if (error)
            post([error] { error(Error(SEErrorDomain, 1, QStringLiteral("AccountId or LoginSecret is nil."))); });
        return;
    }
    auto self = std::static_pointer_cast<SaltEdgeBankService>(shared_from_this());
    auto fail = converted(error);
    if (!m_seManager)
        return se_reportPrecondition("Session configuration not set.", fail);
    m_seManager->fetchFullPendingTransactionsListForAccountId(
        r.accountId, r.loginSecret,
        [self, account, bankName = r.bankName, complete](const std::vector<SETransactionPtr>& list) {
            // Passing false for accept keeps pending transactions from moving the saved position,
            // so they do not affect where fetchNewTransactionsForAccount starts. The value 2 is
            // added to the flags of each one.
            self->deliverTransactions(account, list, bankName, complete, false, 2);
        },
        fail);
}

// Saves where the next incremental fetch begins. The existing JSON is read first so that its other
// keys survive, and a key is replaced only if the list supplied a value for it.
void SaltEdgeBankService::acceptTransactionsListFetchForAccount(const std::shared_ptr<TLAccount>& account, const FetchedTransactions& transactions)
{
    auto online = account ? account->onlineBankAccount() : nullptr;
    if (!online)
        return;
    // Starts below zero to mean that no numeric id was seen. Ids that are not integers are passed
    // over: 17, "x" and 25 give 25.
    qint64 greatest = -1;
    OptionalDate latest;
    for (const auto& t : transactions) {
        if (auto n = se_idInteger(t->ID))
            greatest = std::max(greatest, *n);
        const OptionalDate d = t->storedDate();
        if (d && (!latest || *d > *latest))
            latest = d;
    }
    QJsonObject position = jsonObjectOf(online->providerFetchInfo());
    if (greatest >= 0)
        position.insert(QStringLiteral("lastest_tr_id"), QJsonValue(greatest));
    // Written as seconds since 1970, the number that fetchNewTransactionsForAccount expects when
    // it tests isDouble().
    if (latest)
        position.insert(QStringLiteral("lastest_tr_made_on_date"), latest->timeIntervalSince1970());
    online->saveObjectDataXML();
    online->setProviderFetchInfo(jsonText(position));
}

// ---- categories and removal ----------------------------------------------------------------

void SaltEdgeBankService::learnTransactionCategory(const std::shared_ptr<Transaction>& transaction)
{
    if (transaction)
        learnTransactionsCategories({transaction});
}

// Sends one request per account, since each carries a single login secret. The first loop lists
// the distinct accounts in order of appearance; the second gathers the transactions of each. Null
// transactions, accounts that are not online and accounts without a secret are skipped.
void SaltEdgeBankService::learnTransactionsCategories(const std::vector<std::shared_ptr<Transaction>>& transactions)
{
    auto* facade = TalloraManager::existingSharedManager();
    std::vector<std::shared_ptr<TLAccount>> accounts;
    for (const auto& t : transactions) {
        auto a = t ? t->account() : nullptr;
        if (a && std::find(accounts.begin(), accounts.end(), a) == accounts.end())
            accounts.push_back(a);
    }
    auto self = shared_from_this();
    for (const auto& account : accounts) {
        if (!account->isOnlineAccount())
            continue;
        const AccountRoute r = routeOf(account);
        if (r.loginSecret.isEmpty())
            continue;
        QJsonArray learning;
        for (const auto& t : transactions) {
            if (!t || t->account() != account)
                continue;
            const QString gid = t->GID();
            // Only GIDs that begin with "saltedge" and contain a dash are used. The id is whatever
            // follows the last dash, so "saltedge-12-345" gives "345".
            if (!gid.startsWith(QLatin1String("saltedge")) || !gid.contains(QLatin1Char('-')))
                continue;
            const QString id = gid.mid(gid.lastIndexOf(QLatin1Char('-')) + 1);
            const auto categories = t->categoriesArray();
            const auto category = categories.empty() ? nullptr : categories.front();
            QString code;
            // The linked service category is preferred; without a manager, a mapping or a code in
            // it, the category's own name is sent. Only the first category of a transaction
            // counts, and one without a category keeps an empty code and is left out below.
            if (category && facade) {
                if (auto mapping = facade->findLinkedSECategoryFromPlist(category, self))
                    code = mapping->serviceCategoryCode;
            }
            if (category && code.isEmpty())
                code = category->name();
            const auto n = se_idInteger(id);
            if (!code.isEmpty() && n && *n > 0)
                learning.append(QJsonObject{{QStringLiteral("transaction_id"), id}, {QStringLiteral("category_code"), code}});
        }
        if (m_seManager)
            m_seManager->learnTransactionCategoriesForLoginSecret(r.loginSecret, learning, nullptr, [](const SEErrorPtr& e) {
                logMessage("SaltEdge", LogLevel::Warning, "SE: learning categories failed: %@", e->description());
            });
    }
}

void SaltEdgeBankService::deleteBankUser(const std::shared_ptr<OnlineBankUser>& bankUser)
{
    if (!bankUser)
        return;
    const QString secret = jsonObjectOf(bankUser->providerFetchInfo()).value(QStringLiteral("login_secret")).toString();
    if (secret.isEmpty() || !m_seManager)
        return;
    // Recorded before the request is sent, so the secret is still known if the app stops or the
    // removal fails. Only the success callback takes it off the list; after a failure it stays and
    // can be read through loginsSecretsFromUnusedList().
    addLoginSecretToUnusedList(secret);
    m_seManager->removeLoginWithSecret(
        secret,
        [secret](const QJsonObject&) {
            logMessage("NSLog", LogLevel::Error, "SE: removeLoginWithSecret: success");
            removeLoginSecretFromUnusedList(secret);
        },
        [](const SEErrorPtr& e) { logMessage("NSLog", LogLevel::Error, "SE: removeLoginWithSecret: failure. %@", e->description()); });
}

// ---- the unused-secret list ---------------------------------------------------------------------

namespace {

// Covers both the cached key and its creation. Without it, two threads on first use could each
// make a key, and entries sealed with the one that was overwritten could not be opened later.
std::mutex gSealMutex;

// The key that seals the list, made from the secure random source on first use.
QByteArray unusedListKey()
{
    std::lock_guard<std::mutex> lock(gSealMutex);
    static QByteArray cached;
    if (!cached.isEmpty())
        return cached;
    auto& store = platform::crypto::SecretStore::shared();
    if (auto kept = store.read(kUnusedSecretsSealKey); kept && kept->size() == 32) {
        cached = *kept;
        return cached;
    }
    QByteArray key(32, '\0');
    if (!platform::crypto::randomBytes(key.data(), int(key.size())))
        return {};
    store.write(kUnusedSecretsSealKey, key);
    cached = key;
    return cached;
}

// Reverses storeUnusedList: strips the prefix, decodes the Base64 text and opens the box. GCM
// checks integrity as well, so an entry that was altered or sealed with another key does not open
// and is left out without failing the rest.
QStringList openedUnusedList(const QVariantList& stored)
{
    const QByteArray key = unusedListKey();
    QStringList out;
    for (const QVariant& v : stored) {
        const QString text = v.toString();
        if (!text.startsWith(kSealedPrefix))
            continue;  // never kept in clear
        if (auto plain = platform::crypto::aes256GcmOpen(key, QByteArray::fromBase64(text.mid(kSealedPrefix.size()).toLatin1())))
            out << QString::fromUtf8(*plain);
    }
    return out;
}

// Replaces the whole stored array, so callers must pass the complete list and not just a change. A
// secret whose sealing yields nothing is left out; it is not written in clear.
void storeUnusedList(const QStringList& secrets)
{
    const QByteArray key = unusedListKey();
    QVariantList sealed;
    for (const QString& s : secrets) {
        const QByteArray box = platform::crypto::aes256GcmSeal(key, s.toUtf8());
        if (!box.isEmpty())
            sealed << kSealedPrefix + QString::fromLatin1(box.toBase64());
    }
    UserDefaults::standardUserDefaults()->setObject(sealed, kUnusedSecretsKey);
}

} // namespace

// Opens the list, adds the secret if it is not there yet, and seals everything again. The log line
// gives only the number of entries, not the secret.
void SaltEdgeBankService::addLoginSecretToUnusedList(const QString& secret)
{
    if (secret.isEmpty())
        return;
    QStringList list = openedUnusedList(UserDefaults::standardUserDefaults()->arrayForKey(kUnusedSecretsKey));
    if (!list.contains(secret))
        list << secret;
    storeUnusedList(list);
    logMessage("NSLog", LogLevel::Error, "SE: a login secret was added to the unused list (%lu kept)", (unsigned long)list.size());
}

void SaltEdgeBankService::removeLoginSecretFromUnusedList(const QString& secret)
{
    if (secret.isEmpty())
        return;
    auto defaults = UserDefaults::standardUserDefaults();
    // Without a stored list there is nothing to remove, and returning here also avoids creating a
    // seal key and writing an empty array.
    if (!defaults->hasKey(kUnusedSecretsKey))
        return;
    QStringList list = openedUnusedList(defaults->arrayForKey(kUnusedSecretsKey));
    list.removeAll(secret);
    storeUnusedList(list);
    logMessage("NSLog", LogLevel::Error, "SE: a login secret was removed from the unused list (%lu kept)", (unsigned long)list.size());
}

// Returns the secrets in clear, in the order they were stored; entries that cannot be opened are
// missing from the result.
QStringList SaltEdgeBankService::loginsSecretsFromUnusedList()
{
    return openedUnusedList(UserDefaults::standardUserDefaults()->arrayForKey(kUnusedSecretsKey));
}
