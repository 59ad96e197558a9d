/*
 * Keeps the sign-in state for the Yodlee proxy and the consumer identity behind a bank login. One
 * cobrand token and a token per consumer live in process-wide state, while a service instance
 * holds its own session object that points at them. A call first puts the consumer's credentials
 * into that session, then goes through refreshSessionIfNeeded, and sends its request from the
 * success callback, when the tokens have been copied in. The rest turns connection data into
 * stored JSON and back, generates and registers consumers, remembers unused items per bank in the
 * user defaults, and sorts error codes.
 */
#include "core/online/yodlee/YodleeBankService.h"

#include "core/foundation/Logging.h"
#include "core/manager/FacadeClock.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/LinkedEntities.h"
#include "core/model/OnlineBankSecrets.h"
#include "core/online/LoginNameMarks.h"
#include "core/online/OnlineBankRequests.h"
#include "platform/crypto/Crypto.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/URLConnection.h"

#include <QHash>
#include <QJsonDocument>
#include <QSet>

namespace {

// Process-wide session state, used on the main thread only.
struct SessionState {
    // Null until the first cobrand login succeeds. Later logins change this same object, so
    // sessions holding the pointer see the new text and expiry.
    YITokenPtr cobToken;
    // Keyed by consKey. Expired tokens stay here until a new login replaces them, so a reader has
    // to check isExpired.
    QHash<QString, YITokenPtr> consTokens;
    // A non-empty list means a cobrand login is under way; the caller that finds it empty starts
    // the login.
    std::vector<std::function<void(const std::optional<YIError>&)>> cobWaiting;
    // The same scheme per consumer key, so logins of different consumers do not wait for each
    // other.
    QHash<QString, std::vector<std::function<void(const std::optional<YIError>&)>>> consWaiting;
};

SessionState& state()
{
    static SessionState s;
    return s;
}

// The last public address the credentials generation fetched.
std::optional<QString>& lastKnownIP()
{
    // Empty until generateCredentials has fetched an address, and empty again after a fetch that
    // failed.
    static std::optional<QString> ip;
    return ip;
}

// The password is part of the key, so a token made with an earlier password is not found after a
// change.
QString consKey(const QString& login, const QString& password)
{
    return login + QLatin1Char('-') + password;
}

// A missing value and a blank one both come back as empty text, so callers need just one isEmpty
// check.
QString config(const char* key)
{
    return platform::configurationValue(QLatin1String(key)).value_or(QString()).trimmed();
}

// "Invalid User Credentials" is the consumer refused: code 2001 for the core.
YIError mapped(const YIError& e)
{
    // The match is on the exact text. Other errors pass unchanged, and a matching one keeps all
    // its details except the code.
    if (e.errorDetail != QLatin1String("Invalid User Credentials"))
        return e;
    YIError copy = e;
    copy.code = kYodleeConsumerInvalidCode;
    return copy;
}

// Takes the list by value: callers detach it from the shared state first, so a callback that asks
// for a session again joins a new list instead of changing the one being walked.
void completeAll(std::vector<std::function<void(const std::optional<YIError>&)>> list, const std::optional<YIError>& outcome)
{
    for (auto& fn : list)
        fn(outcome);
}

// Holds one dictionary, from bank code to item id.
const QString kUnusedItemsKey = QStringLiteral("yi_unused_items_per_bank_storage");

QString randomLogin()
{
    QString s;
    for (int i = 0; i < 32; ++i)
        s += QChar('a' + platform::crypto::randomBelow(25));  // "a" to "y"
    return s;
}

QString randomPassword()
{
    QString s;
    // Counts accepted characters, so a rejected draw is repeated and the result still has 32.
    while (s.size() < 32) {
        // The first draw chooses between digit and letter, which makes both kinds equally likely
        // per draw despite the larger alphabet.
        const QChar c = platform::crypto::randomBelow(2) == 0 ? QChar('0' + platform::crypto::randomBelow(9)) : QChar('a' + platform::crypto::randomBelow(25));
        // Refuses a repeat of the last character and its direct successor: after "c", both "c" and
        // "d" are drawn again, while "b" is accepted.
        if (!s.isEmpty() && (c == s.back() || c.unicode() == s.back().unicode() + 1))
            continue;
        s += c;
    }
    return s;
}

} // namespace

// The session stays null until ensureSession creates it, which also asks for the manager again if
// it was null here.
YodleeBankService::YodleeBankService() : m_manager(YIAPIRequestManager::manager()) {}

QString YodleeBankService::classServiceId()
{
    return config("YodleeServiceId");
}

bool YodleeBankService::registerIfConfigured()
{
    if (!YIAPIRequestManager::isConfigured() || classServiceId().isEmpty())
        return false;
    // The factory must hand out shared pointers, because the asynchronous methods call
    // shared_from_this.
    OnlineBankServicesFactory::registerServiceClass(QStringLiteral("YodleeBankService"), [] { return std::make_shared<YodleeBankService>(); });
    return true;
}

Date YodleeBankService::now()
{
    return YIRequestHandler::clock().currentDate();
}

void YodleeBankService::resetProcessStateForTesting()
{
    // Waiting callbacks are dropped without being answered.
    state() = SessionState();
    lastKnownIP().reset();
}

// Can be called repeatedly: an existing session keeps its credentials and tokens.
void YodleeBankService::ensureSession()
{
    if (!m_manager)
        m_manager = YIAPIRequestManager::manager();
    if (!m_session)
        m_session = std::make_shared<YISession>();
}

// --- sessions ---------------------------------------------------------------------

YITokenPtr YodleeBankService::consTokenWithConsLogin(const QString& login, const QString& password)
{
    if (login.isEmpty() || password.isEmpty())
        return nullptr;
    // Gives null for an unknown consumer; a token that is found may already have expired.
    return state().consTokens.value(consKey(login, password));
}

void YodleeBankService::setConsToken(const YITokenPtr& token, const QString& login, const QString& password)
{
    if (login.isEmpty() || password.isEmpty())
        return;
    state().consTokens.insert(consKey(login, password), token);
}

// With a valid cobrand token, at most a consumer login is made; otherwise a cobrand login comes
// first and a consumer login follows if needed. The lifetimes are 5940 s and 1740 s, so 40 minutes
// (2400 s) after both logins just the consumer's is repeated. When nothing has to be fetched,
// success runs before this method returns.
void YodleeBankService::refreshSessionIfNeeded(bool needConsSession, std::function<void()> success, YIFailure failure)
{
    if (!m_manager)
        m_manager = YIAPIRequestManager::manager();
    // The callbacks hold self, which keeps the service alive until the login answers. The object
    // must be owned by a shared_ptr, or shared_from_this throws.
    auto self = std::static_pointer_cast<YodleeBankService>(shared_from_this());
    // A caller that waited for another's login takes the tokens it made.
    auto complete = [self, success, failure](const std::optional<YIError>& outcome) {
        if (!outcome) {
            self->ensureSession();
            self->m_session->cobSessionToken = state().cobToken;
            // The lookup uses this instance's own credentials, since the login may have been
            // started by another instance. If nothing is found, the session keeps the token it
            // has.
            if (auto cons = consTokenWithConsLogin(self->m_session->consLogin(), self->m_session->consPassword()))
                self->m_session->consSessionToken = cons;
            if (success)
                success();
        } else if (failure) {
            // Both cobrand and consumer login failures pass through here, so the refused-consumer
            // code is set in one place.
            failure(mapped(*outcome));
        }
    };
    auto& s = state();
    if (m_session) {
        m_session->cobName = config("YodleeCobrandLogin");
        m_session->cobPassword = config("YodleeCobrandPassword");
        m_session->cobSessionToken = s.cobToken;
    }
    const Date t = now();
    auto consLoginThen = [self](const QString& cobToken, std::function<void(const std::optional<YIError>&)> done) {
        // Read before the request goes out, so the token is filed under the credentials that were
        // sent even if the session's consumer changes meanwhile.
        const QString login = self->m_session->consLogin();
        const QString password = self->m_session->consPassword();
        self->m_manager->consLogin(
            login, password, cobToken,
            [self, login, password, done](const QString& token, const QJsonValue&) {
                auto tok = std::make_shared<YIToken>();
                tok->token = token;
                // The lifetime counts from the arrival of the answer: 1740 s is 29 minutes.
                tok->expireDate = now().dateByAddingTimeInterval(kConsTokenLifetime);
                setConsToken(tok, login, password);
                self->m_session->consSessionToken = tok;
                done(std::nullopt);
            },
            [done](const YIError& e) { done(e); });
    };

    // Without a session this branch is skipped even when the cobrand token is valid; the cobrand
    // login below then creates the session.
    if (m_session && s.cobToken && !s.cobToken->isExpired(t)) {
        const QString key = consKey(m_session->consLogin(), m_session->consPassword());
        m_session->consSessionToken = consTokenWithConsLogin(m_session->consLogin(), m_session->consPassword());
        // A reference into the hash: it is valid only until the entry is removed or the hash
        // changes, so it must not be used after a callback has run.
        auto& list = s.consWaiting[key];
        list.push_back(complete);
        const bool valid = m_session->consSessionToken && !m_session->consSessionToken->isExpired(t);
        if (!needConsSession || valid) {
            // Only this call's completion: earlier ones wait for their login.
            auto fn = list.back();
            // The callback was copied out first, because removing the entry destroys the list, and
            // the callback may itself come back here and change the hash.
            list.pop_back();
            if (list.empty())
                s.consWaiting.remove(key);
            fn(std::nullopt);
            return;
        }
        // A length of one means nobody was waiting, so this call starts the login. Of three calls
        // in a row for one consumer, the first logs in and the other two just wait.
        if (list.size() == 1) {
            consLoginThen(s.cobToken->token, [key](const std::optional<YIError>& outcome) {
                // take removes the list before the callbacks run, so one that retries after a
                // failure finds no list and starts a new login.
                completeAll(state().consWaiting.take(key), outcome);
            });
        } else {
            logMessage("General", LogLevel::Info, "%@ consLogin: already in progress(%li). Waiting for it.", QStringLiteral("YodleeBankService"),
                       static_cast<long>(list.size() - 1));
        }
        return;
    }

    s.cobWaiting.push_back(complete);
    // The own entry is already counted, so more than one means an earlier caller has started the
    // login.
    if (s.cobWaiting.size() > 1) {
        logMessage("General", LogLevel::Info, "%@ cobLogin: already in progress(%li). Skip current cobLogin: call and wait initial call to finish.",
                   QStringLiteral("YodleeBankService"), static_cast<long>(s.cobWaiting.size() - 1));
        return;
    }
    m_manager->cobLogin(
        config("YodleeCobrandLogin"), config("YodleeCobrandPassword"),
        [self, needConsSession, consLoginThen](const QString& token, const QJsonValue&) {
            auto& st = state();
            self->ensureSession();
            // The existing object is updated rather than replaced, so other sessions that share it
            // get the new token too.
            if (!st.cobToken)
                st.cobToken = std::make_shared<YIToken>();
            st.cobToken->token = token;
            st.cobToken->expireDate = now().dateByAddingTimeInterval(kCobTokenLifetime);
            self->m_session->cobName = config("YodleeCobrandLogin");
            self->m_session->cobSessionToken = st.cobToken;
            self->m_session->consSessionToken = consTokenWithConsLogin(self->m_session->consLogin(), self->m_session->consPassword());
            const auto& cons = self->m_session->consSessionToken;
            if (!needConsSession || (cons && !cons->isExpired(now()))) {
                // The shared list is emptied before its callbacks run, for the same reason as with
                // the consumer lists.
                completeAll(std::exchange(st.cobWaiting, {}), std::nullopt);
                return;
            }
            // The consumer login's outcome becomes the answer to the whole list. If it fails, the
            // new cobrand token stays stored and the next call can go straight to the consumer
            // login.
            consLoginThen(token, [](const std::optional<YIError>& outcome) { completeAll(std::exchange(state().cobWaiting, {}), outcome); });
        },
        [](const YIError& e) { completeAll(std::exchange(state().cobWaiting, {}), e); });
}

// --- connection and consumer ---------------------------------------------------------

YIBankConnectionInfoPtr YodleeBankService::yiConnection() const
{
    // Null when there is no connection or it belongs to another provider, so callers must check.
    return std::dynamic_pointer_cast<YIBankConnectionInfo>(connectionInfo());
}

// Call before refreshSessionIfNeeded, which finds the consumer by the session's credentials.
// Without a connection the session keeps its current ones.
void YodleeBankService::takeConnectionCredentials()
{
    ensureSession();
    if (auto c = yiConnection()) {
        m_session->setConsLogin(c->consLogin);
        m_session->setConsPassword(c->consPassword);
    }
}

// Writes the keys that connectionInfoFromBankUser reads, so both must change together. Without a
// Yodlee connection the fields are empty, but the service id is still written.
QString YodleeBankService::onlineDataFetchInfoForConnection(const OnlineBankConnectionInfoPtr& connection)
{
    auto c = std::dynamic_pointer_cast<YIBankConnectionInfo>(connection);
    QJsonObject o;
    o.insert(QStringLiteral("service_id"), serviceId());
    o.insert(QStringLiteral("cons_login"), c ? c->consLogin : QString());
    o.insert(QStringLiteral("cons_pass"), c ? c->consPassword : QString());
    o.insert(QStringLiteral("mem_item_id"), c ? c->itemId : QString());
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

OnlineBankConnectionInfoPtr YodleeBankService::connectionInfoFromBankUser(const std::shared_ptr<OnlineBankUser>& bankUser)
{
    auto c = std::make_shared<YIBankConnectionInfo>();
    // No user gives an empty connection, not null.
    if (!bankUser)
        return c;
    // Text that is not a JSON object parses to an empty object, which leaves the three fields
    // empty.
    const QJsonObject o = QJsonDocument::fromJson(bankUser->providerFetchInfo().toUtf8()).object();
    c->consLogin = o.value(QStringLiteral("cons_login")).toString();
    c->consPassword = o.value(QStringLiteral("cons_pass")).toString();
    c->itemId = yi_json::text(o.value(QStringLiteral("mem_item_id")));
    // Kept as a flag because empty fields alone would not tell unreadable secrets from a login
    // that has no consumer.
    c->secretsUnreadable = online_secrets::isUnreadable(bankUser->onlineDataFetchInfo());
    return c;
}

Error YodleeBankService::unreadableSecretsError()
{
    return Error(YILocalErrorDomain, 5, LSTR(QStringLiteral("YI_LOGIN_SECRETS_UNREADABLE")));
}

// True means the error block has been taken care of and the caller must stop, or it could be
// answered twice. On false nothing has been called.
bool YodleeBankService::failedForUnreadableSecrets(const OnlineBankErrorBlock& error) const
{
    auto c = yiConnection();
    if (!c || !c->secretsUnreadable)
        return false;
    logMessage("General", LogLevel::Info, "YI: the saved sign-in of a bank login does not open here; it must be connected again.");
    platform::performOnMainThread([error] {
        if (error)
            error(unreadableSecretsError());
    });
    return true;
}

void YodleeBankService::setBankProviderConnectionInfo(const OnlineBankConnectionInfoPtr& connection)
{
    setConnectionInfo(connection);
    // A connection of another type is still stored, but leaves the session's credentials as they
    // are.
    if (auto c = std::dynamic_pointer_cast<YIBankConnectionInfo>(connection))
        setServiceUserLogin(c->consLogin, c->consPassword);
}

void YodleeBankService::setServiceUserLogin(const QString& login, const QString& password)
{
    ensureSession();
    m_session->setConsLogin(login);
    m_session->setConsPassword(password);
}

// The connection's consumer wins over the session's; with neither, both texts are empty.
std::pair<QString, QString> YodleeBankService::serviceUserCredentials() const
{
    if (auto c = yiConnection(); c && !c->consLogin.isEmpty())
        return {c->consLogin, c->consPassword};
    return m_session ? std::pair<QString, QString>{m_session->consLogin(), m_session->consPassword()} : std::pair<QString, QString>{};
}

bool YodleeBankService::generateCredentialsForUser(const std::shared_ptr<User>& /*user*/, QString* login, QString* password, QString* email)
{
    const QString domain = config("YodleeMailDomain");
    const auto marked = login_marks::verifyUsername(randomLogin(), lastKnownIP());
    // Checked before any output is written, so on false the caller's strings are unchanged. Each
    // output pointer may be null.
    if (!marked || domain.isEmpty())
        return false;
    if (login)
        *login = *marked;
    if (password)
        *password = randomPassword();
    if (email)
        *email = *marked + QLatin1Char('@') + domain;
    return true;
}

void YodleeBankService::generateCredentials(std::function<void(bool, const QString&, const QString&, const QString&)> done)
{
    const QString address = config("IPInformationAddress");
    // Runs on the worker, so it captures the configured address by value instead of reading the
    // configuration there. Each failure, including an empty reply, counts as no address.
    login_marks::IPSource source = [address]() -> std::optional<QString> {
        if (address.isEmpty())
            return std::nullopt;
        URLRequest request{QUrl(address)};
        request.setTimeoutInterval(15);
        if (!YIRequestHandler::applyTrust(request))
            return std::nullopt;
        // Blocks the thread until the reply or the 15 s time-out, so it must not run on the main
        // thread.
        const URLResult r = URLConnection::sendSynchronousRequest(request);
        if (r.error || r.response.statusCode < 200 || r.response.statusCode >= 300)
            return std::nullopt;
        const QString text = QString::fromUtf8(r.data).trimmed();
        return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    };
    const QString name = randomLogin();
    // The address is fetched on a worker; the marks are made on the main thread.
    login_marks::verifyUsernameAsync(
        name,
        [done](std::optional<QString> marked) {
            const QString domain = config("YodleeMailDomain");
            if (!done)
                return;
            if (!marked || domain.isEmpty())
                return done(false, {}, {}, {});
            done(true, *marked, randomPassword(), *marked + QLatin1Char('@') + domain);
        },
        [source]() {
            auto ip = source();
            // lastKnownIP belongs to the main thread, hence the hop. A failed fetch is stored as
            // well and clears the earlier address.
            platform::performOnMainThread([ip] { lastKnownIP() = ip; });
            return ip;
        });
}

void YodleeBankService::createServiceUserWithLogin(const QString& login, const QString& password, const QString& email,
                                                   std::function<void(const QString&, const QVariantMap&)> success, OnlineBankErrorBlock error)
{
    auto self = std::static_pointer_cast<YodleeBankService>(shared_from_this());
    refreshSessionIfNeeded(
        false,
        [self, login, password, email, success, error] {
            self->m_manager->registerConsumerLogin(
                login, password, email, self->m_session ? self->m_session->cobTokenText() : QString(),
                [self, login, password, success](const QString& token, const QJsonValue& reply) {
                    // Must come before the session is used below: it creates the session if there
                    // is none.
                    self->setServiceUserLogin(login, password);
                    auto tok = std::make_shared<YIToken>();
                    tok->token = token;
                    tok->expireDate = now().dateByAddingTimeInterval(kConsTokenLifetime);
                    // The registration's token serves as the consumer session, so the next call
                    // needs no separate login while it is valid.
                    setConsToken(tok, login, password);
                    self->m_session->consSessionToken = tok;
                    if (success)
                        success(QString::number(yi_json::integer(yi_json::at(reply, {"userId"}))), reply.toObject().toVariantMap());
                },
                [error](const YIError& e) {
                    if (error)
                        error(e);
                });
        },
        [error](const YIError& e) {
            if (error)
                error(e);
        });
}

// Returns before the item is removed; the outcome is logged and not reported to the caller.
void YodleeBankService::deleteBankUser(const std::shared_ptr<OnlineBankUser>& bankUser)
{
    auto connection = std::dynamic_pointer_cast<YIBankConnectionInfo>(connectionInfoFromBankUser(bankUser));
    // The placeholder login that only carries the consumer has no item:
    // there is nothing to remove at the proxy.
    if (!connection || connection->itemId.isEmpty())
        return;
    auto self = std::static_pointer_cast<YodleeBankService>(shared_from_this());
    // Asks for the consumer session as well, since the removal sends both tokens.
    refreshSessionIfNeeded(
        true,
        [self, connection] {
            self->m_manager->removeItemId(
                connection->itemId, self->m_session->cobTokenText(), self->m_session->consTokenText(),
                [] { logMessage("General", LogLevel::Info, "YI: removeLoginWithSecret: success"); },
                [](const YIError&) { logMessage("General", LogLevel::Info, "YI: removeLoginWithSecret: failure."); });
        },
        [](const YIError&) { logMessage("General", LogLevel::Info, "YI: removeLoginWithSecret: failure - cont refresh user session."); });
}

// --- unused items -------------------------------------------------------------------

QString YodleeBankService::unusedItemIdForBankCode(const QString& code)
{
    if (code.isEmpty())
        return {};
    // An unknown bank code gives an empty text.
    return UserDefaults::standardUserDefaults()->dictionaryForKey(kUnusedItemsKey).value(code).toString();
}

void YodleeBankService::setUnusedItemId(const QString& itemId, const QString& code)
{
    if (itemId.isEmpty() || code.isEmpty())
        return;
    auto defaults = UserDefaults::standardUserDefaults();
    QVariantMap d = defaults->dictionaryForKey(kUnusedItemsKey);
    // One item is kept per bank: a second id for the same code replaces the first.
    d.insert(code, itemId);
    logMessage("NSLog", LogLevel::Error, "YI: set unused itemId %@ for bank %@", itemId, code);
    defaults->setObject(d, kUnusedItemsKey);
    defaults->synchronize();
}

void YodleeBankService::removeUnusedItemIdForBankCode(const QString& code)
{
    auto defaults = UserDefaults::standardUserDefaults();
    QVariantMap d = defaults->dictionaryForKey(kUnusedItemsKey);
    if (d.isEmpty())
        return;
    // take gives an empty value for an unknown code; the dictionary is then written back with the
    // same content.
    const QString removed = d.take(code).toString();
    logMessage("NSLog", LogLevel::Error, "YI: remove unused itemId %@ for bank %@", removed, code);
    defaults->setObject(d, kUnusedItemsKey);
    defaults->synchronize();
}

// --- error codes ----------------------------------------------------------------------

bool YodleeBankService::isErrorCodeCanBeReported(qint64 code) const
{
    // A list of exceptions: a code that is not in it is reported.
    static const QSet<qint64> notReported = {-1, 0, 402, 406, 407, 414, 416, 420, 421, 424, 425, 426, 427, 428, 429, 433, 434, 435, 523};
    return !notReported.contains(code);
}

bool YodleeBankService::isErrorCodeRequareCredentialsUpdate(qint64 code)
{
    // Independent of the list above: 402 is in both, while 419 and 526 are only here and can
    // therefore be reported too.
    static const QSet<qint64> needsCredentials = {402, 406, 407, 419, 420, 526};
    return needsCredentials.contains(code);
}
