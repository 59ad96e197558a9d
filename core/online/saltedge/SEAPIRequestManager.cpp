/*
 * Client for the Salt Edge v4 web API: it builds URLs, headers and JSON payloads, sends them
 * through SERequestHandler, and turns answers into models or SEError objects handed to callbacks
 * on the main thread. The process is linked once with linkAppId, after which manager() makes
 * clients that copy those headers; most customer calls also need linkCustomerSecret first. Lists
 * are gathered page by page before delivery. Login requests given a delegate start a timed poll,
 * which fetches the login repeatedly until it finishes, asks for input, fails or reaches its
 * deadline. Clients hold their delegate and polls hold their client weakly.
 */
#include "core/online/saltedge/SEAPIRequestManager.h"

#include "core/foundation/Logging.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/TalloraManager.h"
#include "core/online/PagedRows.h"
#include "core/online/saltedge/SEURLAdditions.h"
#include "core/online/saltedge/SEUsernameMarks.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/MainThread.h"
#include "platform/net/TlsTrust.h"

#include <QFile>
#include <QSslCertificate>
#include <QThreadPool>
#include <QUrl>
#include <mutex>

namespace {

const QString kConfigBaseURL = QStringLiteral("SaltEdgeBaseURL");
const QString kConfigPinnedCertificate = QStringLiteral("SaltEdgePinnedCertificate");
const QString kConfigCACertificates = QStringLiteral("SaltEdgeCACertificatesPath");
const QString kConfigPollTimeout = QStringLiteral("SaltEdgeLoginPollTimeout");

// Process-wide values, set once before use (read and written on the main
// thread, or under the lock for the pinning choice read by workers).
std::mutex gMutex;
// Empty until linkAppId succeeds, which is also what isLinked reports. Clients copy these headers
// when they are constructed, so a later change here does not reach a client's own
// m_sessionHeaders.
std::optional<SEHeaders> gAppHeaders;
// Empty means not decided yet: SSLPinningEnabled then derives the mode from the configuration and
// stores it here.
std::optional<SEPinningMode> gPinningMode;
std::shared_ptr<FacadeClock> gClock;

// A missing setting and one holding only blanks both come back as an empty string, so callers need
// a single isEmpty test.
QString configuredSetting(const QString& key)
{
    return platform::configurationValue(key).value_or(QString()).trimmed();
}

// Works on its own copy of the list, so the caller's headers stay as they were. Names are compared
// without regard to case and a match keeps its old spelling and position: setting "app-id" on a
// list holding "App-id" changes just the value. Replacing instead of appending is what keeps a
// name from occurring twice.
SEHeaders withHeader(SEHeaders headers, const QString& name, const QString& value)
{
    for (auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            h.second = value;
            return headers;
        }
    }
    headers.append({name, value});
    return headers;
}

// Picks the clock at the moment of the call: the one given to setClock, else that of an already
// existing TalloraManager, else a main loop clock. Asking only for an existing manager means that
// starting a poll does not create one as a side effect.
FacadeClock& pollClock()
{
    if (gClock)
        return *gClock;
    if (auto* facade = TalloraManager::existingSharedManager())
        return facade->clock();
    static MainLoopClock* mainLoop = new MainLoopClock();  // lives for the whole process
    return *mainLoop;
}

void postToMain(std::function<void()> fn)
{
    platform::performOnMainThread(std::move(fn));
}

// The handler's failure object as an SEError, posted to the caller.
SEFailureBlock failureBlockWithBlock(SEErrorBlock failure)
{
    // Adapts the caller's SEError callback to the JSON callback of the request handler. The error
    // is built on the thread the handler calls from, and only the finished object crosses to the
    // main thread. An empty callback is accepted and ignored.
    return [failure = std::move(failure)](const QJsonObject& object) {
        if (!failure)
            return;
        auto error = SEAPIRequestManager::errorFromObject(object);
        postToMain([failure, error] { failure(error); });
    };
}

// Failures found on this side take the same route as failed requests, through errorFromObject, so
// callers handle one error type and can tell the cause by its error class.
SEErrorPtr localError(const QString& errorClass, const QString& message)
{
    return SEAPIRequestManager::errorFromObject(
        {{QStringLiteral("error_class"), errorClass}, {QStringLiteral("error_message"), message}, {QStringLiteral("request"), QJsonValue()}});
}

// The "data" object of a successful answer, or a failure for an answer without one.
SESuccessBlock withDataObject(std::function<void(const QJsonObject&)> use, SEErrorBlock failure)
{
    // Unwraps answers of the form {"data": {...}}. An answer that is not an object, lacks "data"
    // or holds an array there ends in the failure callback, so a caller hears about it instead of
    // waiting. The use function runs directly on the handler's thread; it must post to the main
    // thread itself when it needs to.
    return [use = std::move(use), failure = std::move(failure)](const QJsonValue& answer) {
        const QJsonValue data = answer.toObject().value(QStringLiteral("data"));
        if (!data.isObject()) {
            logMessage("NSLog", LogLevel::Error, "SaltEdge - an answer without its data object");
            if (failure) {
                auto error = localError(QStringLiteral("SEMissingDataError"), QStringLiteral("The answer holds no data."));
                postToMain([failure, error] { failure(error); });
            }
            return;
        }
        use(data.toObject());
    };
}

// The model of the answer's "data" object, posted to the caller.
template <typename T>
SESuccessBlock modelOfData(std::function<void(const std::shared_ptr<T>&)> success, SEErrorBlock failure)
{
    // Each caller passes its failure callback twice, here for an answer without data and in
    // failureBlockWithBlock for a failed request. That is why those callers copy the callbacks
    // instead of moving them.
    return withDataObject(
        [success = std::move(success)](const QJsonObject& data) {
            if (!success)
                return;
            auto model = T::objectFromDictionary(data);
            postToMain([success, model] { success(model); });
        },
        std::move(failure));
}

SESuccessBlock wholeAnswer(SEObjectBlock success)
{
    // Hands over the complete answer, "data" wrapper included, unlike modelOfData. An answer that
    // is not a JSON object arrives as an empty object, not as a failure.
    return [success = std::move(success)](const QJsonValue& answer) {
        if (success) {
            const QJsonObject object = answer.toObject();
            postToMain([success, object] { success(object); });
        }
    };
}

// Request bodies have the form {"data": payload}. The payload may be an object or, as for category
// learning, an array.
QJsonObject envelope(const QJsonValue& payload)
{
    return {{QStringLiteral("data"), payload}};
}

} // namespace

// Reports a call made with missing input. The message goes to the log even without a callback, and
// with one the caller gets an SEPreconditionError through the usual failure path, so no request is
// needed to learn of it.
void se_reportPrecondition(const char* message, const SEErrorBlock& failure)
{
    logMessage("NSLog", LogLevel::Error, "SaltEdge - programming error: %@", message);
    if (failure) {
        auto error = localError(QStringLiteral("SEPreconditionError"), QString::fromUtf8(message));
        postToMain([failure, error] { failure(error); });
    }
}

// ---- configuration ---------------------------------------------------------

bool SEAPIRequestManager::linkAppId(const QString& appId, const QString& appSecret)
{
    // Linking succeeds once per process. A second call returns false and leaves the first headers
    // in place, even if it passes the same values; the checks below also return before anything is
    // stored, so a refused call changes nothing.
    if (gAppHeaders) {
        logMessage("NSLog", LogLevel::Error, "SaltEdge - programming error: Session headers are already set up.");
        return false;
    }
    if (appId.isEmpty()) {
        logMessage("NSLog", LogLevel::Error, "SaltEdge - programming error: App ID cannot be nil");
        return false;
    }
    if (appSecret.isEmpty()) {
        logMessage("NSLog", LogLevel::Error, "SaltEdge - programming error: App secret cannot be nil");
        return false;
    }
    SEHeaders h;
    h = withHeader(h, QStringLiteral("App-id"), appId);
    h = withHeader(h, QStringLiteral("Secret"), appSecret);
    h = withHeader(h, QStringLiteral("Content-type"), QStringLiteral("application/json"));
    gAppHeaders = h;
    return true;
}

bool SEAPIRequestManager::isLinked()
{
    return gAppHeaders.has_value();
}

// Makes a new client on each call, so customer secret, delegate and polls are not shared between
// callers. Clients must be owned by a shared_ptr, as here, because requests call shared_from_this.
// Returns null before linkAppId has succeeded.
std::shared_ptr<SEAPIRequestManager> SEAPIRequestManager::manager()
{
    if (!gAppHeaders) {
        logMessage("NSLog", LogLevel::Error,
                   "SaltEdge - programming error: Session configuration not set. Did you forget to link your client ID and app secret?");
        return nullptr;
    }
    return std::make_shared<SEAPIRequestManager>();
}

void SEAPIRequestManager::setSSLPinningMode(SEPinningMode mode)
{
    // Worker threads read the mode through SSLPinningEnabled, hence the lock. A mode set here wins
    // over the configuration, since that is consulted only while no mode is stored.
    std::lock_guard<std::mutex> lock(gMutex);
    gPinningMode = mode;
}

bool SEAPIRequestManager::SSLPinningEnabled()
{
    std::lock_guard<std::mutex> lock(gMutex);
    // The first call decides and keeps the result: a named certificate turns pinning on, an empty
    // setting turns it off. Later changes of the setting have no effect until resetForTesting
    // clears the mode.
    if (!gPinningMode)
        gPinningMode = configuredSetting(kConfigPinnedCertificate).isEmpty() ? SEPinningMode::None : SEPinningMode::Certificate;
    return *gPinningMode == SEPinningMode::Certificate;
}

// Returns the first certificate of the configured file in DER form, whatever the file's own
// format. No setting, a missing file and a file without a certificate all give an empty array, so
// a caller cannot tell these cases apart by the result; a missing file is also logged.
QByteArray SEAPIRequestManager::pinnedCertificateDER()
{
    const QString path = configuredSetting(kConfigPinnedCertificate);
    if (path.isEmpty())
        return {};
    if (!QFile::exists(path)) {
        logMessage("NSLog", LogLevel::Error, "SaltEdge - the pinned certificate cannot be read");
        return {};
    }
    // PEM, else one DER certificate.
    QList<QSslCertificate> certificates = platform::net::certificatesInFile(path, QSsl::Pem);
    // The file's format is not configured, so it is found by trying: only when reading as PEM
    // yields nothing is the same file read as DER.
    if (certificates.isEmpty())
        certificates = platform::net::certificatesInFile(path, QSsl::Der);
    return certificates.isEmpty() ? QByteArray() : certificates.first().toDer();
}

std::optional<QSslConfiguration> SEAPIRequestManager::sslConfiguration()
{
    // A named file without certificates leaves the request on the system's trust.
    return platform::net::verifyingTlsConfiguration(configuredSetting(kConfigCACertificates));
}

void SEAPIRequestManager::setClock(std::shared_ptr<FacadeClock> clock)
{
    // Affects timers created from now on; those already running belong to the clock that made
    // them. Passing null brings back the fallback choice in pollClock.
    gClock = std::move(clock);
}

double SEAPIRequestManager::loginPollTimeout()
{
    bool ok = false;
    const double seconds = configuredSetting(kConfigPollTimeout).toDouble(&ok);
    // Only a positive number is taken. "45" gives 45 seconds, while a missing setting, "abc", "0"
    // and "-5" all give 100, so a poll cannot be started with a deadline that has already passed.
    return ok && seconds > 0 ? seconds : 100.0;
}

void SEAPIRequestManager::resetForTesting()
{
    // Clears the linked headers and the pinning choice, so linkAppId can succeed again. The clock
    // set by setClock stays, and existing clients keep the headers they copied.
    std::lock_guard<std::mutex> lock(gMutex);
    gAppHeaders.reset();
    gPinningMode.reset();
}

// ---- the client ----------------------------------------------------------------

struct SEAPIRequestManager::Poll {
    // Weak because the client owns its polls through m_polls; a strong pointer back would keep
    // both alive forever. A poll therefore does not keep its client alive.
    std::weak_ptr<SEAPIRequestManager> client;
    QString secret;
    // Timer for the next fetch. It is null until a first answer has shown that the login is still
    // being worked on.
    FacadeTimerPtr cycle;
    // One timer for the whole poll, set at its start and not extended by later fetches.
    FacadeTimerPtr deadline;
    // Once true it stays true. Answers and timers that arrive late check it and do nothing, which
    // is how a delegate gets at most one outcome per poll.
    bool ended = false;

    // Stops both timers but leaves the poll in its client's m_polls, where the next
    // pollLoginWithSecret removes it. Not erasing here lets the client's destructor call this
    // while it walks that list.
    void end()
    {
        ended = true;
        if (cycle)
            cycle->invalidate();
        if (deadline)
            deadline->invalidate();
    }

    // Ends a poll still running and tells the delegate of the client that
    // started it that the login it created failed (the log line first);
    // nothing when the poll had ended or the client is gone.
    static void fail(const std::weak_ptr<Poll>& weak, const QString& message, const char* logLine = nullptr)
    {
        auto p = weak.lock();
        if (!p || p->ended)
            return;
        // Ended before the delegate is told, so that whatever the delegate does in its callback,
        // this poll cannot report a second time.
        p->end();
        auto client = p->client.lock();
        if (!client)
            return;
        if (logLine)
            logMessage("NSLog", LogLevel::Error, logLine);
        // Taken out of the client before the callback, so one created login is reported as failed
        // only once. It is null if this client has stored no created login since the last failure.
        auto created = client->m_createdLogin;
        client->m_createdLogin.reset();
        if (auto d = client->m_delegate.lock())
            d->loginFailedToFetchWithMessage(created, message);
    }
};

// Base URL and app headers are read once, here. A client made before a change of either goes on
// using the old values.
SEAPIRequestManager::SEAPIRequestManager()
    : m_baseURL(configuredSetting(kConfigBaseURL)), m_sessionHeaders(gAppHeaders.value_or(SEHeaders()))
{
}

SEAPIRequestManager::~SEAPIRequestManager()
{
    // Without this the timers could still fire after the client is gone. A client with a running
    // poll must be kept by its owner: releasing the last reference cancels the poll silently, with
    // no call to the delegate.
    for (auto& p : m_polls)
        p->end();
}

bool SEAPIRequestManager::linkCustomerSecret(const QString& customerSecret)
{
    if (customerSecret.isEmpty()) {
        logMessage("NSLog", LogLevel::Error, "SaltEdge - programming error: Customer Secret cannot be nil");
        return false;
    }
    // Starts again from the app headers instead of the client's present ones, so linking another
    // customer leaves nothing of the previous one behind. An empty secret is refused above and the
    // old headers stay.
    m_sessionHeaders = withHeader(gAppHeaders.value_or(SEHeaders()), QStringLiteral("Customer-secret"), customerSecret);
    return true;
}

SEHeaders SEAPIRequestManager::sessionHeadersWithLoginSecret(const QString& loginSecret) const
{
    // The login secret goes only into the returned copy. The client's own headers stay free of it,
    // so one client can serve several logins without mixing their secrets.
    return withHeader(m_sessionHeaders, QStringLiteral("Login-secret"), loginSecret);
}

// Entries override app headers of the same name, and of two entries with the same name the later
// one wins. The result starts from the app headers alone, so a client's customer secret is not
// part of it.
SEHeaders SEAPIRequestManager::sessionHeadersMergedWithDictionary(const SEHeaders& entries)
{
    SEHeaders h = gAppHeaders.value_or(SEHeaders());
    for (const auto& e : entries)
        h = withHeader(h, e.first, e.second);
    return h;
}

// Joins with a single slash: base "host/root//" and path "/api/v4/login" give
// "host/root/api/v4/login". Only one leading slash is taken off the path, so a path starting with
// two would keep one of them.
QString SEAPIRequestManager::baseURLStringByAppendingPathComponent(const QString& path) const
{
    QString base = m_baseURL;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + QLatin1Char('/') + (path.startsWith(QLatin1Char('/')) ? path.mid(1) : path);
}

QString SEAPIRequestManager::nextPageURL(const QString& nextPage) const
{
    // The next page is requested with the same headers, secrets included, so it must stay on the
    // configured host. "//name/x" would be read as a host name and a backslash may be treated like
    // a slash, so both are refused before parsing. An empty result means refused.
    if (nextPage.isEmpty() || nextPage.startsWith(QLatin1String("//")) || nextPage.contains(QLatin1Char('\\')))
        return {};
    const QUrl u(nextPage, QUrl::StrictMode);
    // Only a path with an optional query passes. "/api/v4/transactions?from_id=7" is relative and
    // gets the base URL in front; a full URL has a scheme and host and is refused, even if it
    // names the API's own host.
    if (!u.isValid() || !u.isRelative() || !u.scheme().isEmpty() || !u.host().isEmpty() || !u.authority().isEmpty())
        return {};
    // A path such as "api:x" would read as a scheme on its own; "/" + path cannot.
    return baseURLStringByAppendingPathComponent(nextPage);
}

SEErrorPtr SEAPIRequestManager::errorFromObject(const QJsonObject& object)
{
    auto error = SEError::objectFromDictionary(object);
    // Keeps the raw object next to the parsed fields, so a caller can still read keys that SEError
    // does not model.
    error->errorResponseObject = object;
    return error;
}

QString SEAPIRequestManager::customerSecret() const
{
    // The secret is looked up in the headers and not kept in a second field, so the checks before
    // a request test exactly what the request will send. Empty when no customer is linked.
    for (const auto& h : m_sessionHeaders)
        if (h.first.compare(QLatin1String("Customer-secret"), Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

// When this returns false the failure has already been reported, so the caller must simply return;
// reporting again would call the callback twice.
bool SEAPIRequestManager::requireCustomerSecret(const SEErrorBlock& failure) const
{
    if (!customerSecret().isEmpty())
        return true;
    se_reportPrecondition("Customer Secret cannot be nil.", failure);
    return false;
}

bool SEAPIRequestManager::requireLoginSecret(const QString& loginSecret, const SEErrorBlock& failure) const
{
    // The customer secret is checked first and stops the check, so a call lacking both secrets
    // reports one failure, the one about the customer.
    if (!requireCustomerSecret(failure))
        return false;
    if (!loginSecret.isEmpty())
        return true;
    se_reportPrecondition("Login secret cannot be nil.", failure);
    return false;
}

QString SEAPIRequestManager::verifyUsername(const QString& letters) const
{
    return se_markUsername(letters);
}

// ---- lists -----------------------------------------------------------------------

void SEAPIRequestManager::requestPaginatedResourceWithPath(const QString& url, std::shared_ptr<paged_rows::Pages> pages, const SEHeaders& headers,
                                                           const QJsonObject* parameters, std::function<void(const QJsonArray&)> success,
                                                           SEErrorBlock failure, bool full, std::shared_ptr<QStringList> pagesSeen)
{
    // The first call comes without a list and creates it; the calls for later pages pass the same
    // one on, as they do with the collected rows.
    if (!pagesSeen)
        pagesSeen = std::make_shared<QStringList>();
    // Held by the answer's callback, so the client lives until the last page has arrived, even if
    // the caller lets go of it after starting the list.
    auto self = shared_from_this();
    // Parameters may point to a local variable of the calling method, as the transaction query
    // does. They must be used before this call returns and never be captured by a callback.
    SERequestHandler::sendGETRequestWithURL(
        url, parameters, headers,
        [self, pages, headers, success, failure, full, pagesSeen](const QJsonValue& answer) {
            if (!success)
                return;
            const QJsonObject object = answer.toObject();
            // Rows are kept page by page and joined only at the end. A page whose "data" is
            // missing or not an array counts as an empty page, not as an error.
            pages->push_back(object.value(QStringLiteral("data")).toArray());
            const QJsonValue meta = object.value(QStringLiteral("meta"));
            const QJsonValue nextId = meta.toObject().value(QStringLiteral("next_id"));
            // The list is complete when there is no meta object or when next_id is missing or
            // null. With full set to false it ends after the first page, whatever the meta object
            // says.
            if (!meta.isObject() || nextId.isNull() || nextId.isUndefined() || !full) {
                paged_rows::joinOnWorker(pages, nullptr, success);
                return;
            }
            const QString nextPage = meta.toObject().value(QStringLiteral("next_page")).toString();
            const QString next = self->nextPageURL(nextPage);
            // Stops lists that would never end: if the page after P2 is named as P2 again, it is
            // already in pagesSeen and the list fails. The rows gathered so far are not delivered,
            // so a caller does not mistake part of a list for the whole.
            if (next.isEmpty() || pagesSeen->contains(next)) {
                logMessage("NSLog", LogLevel::Error, "SaltEdge - a list names a next page that is not a new path of the API; the list is dropped");
                if (failure) {
                    auto error = localError(QStringLiteral("SEBadNextPageError"), QStringLiteral("The list's next page is not a new page of the API."));
                    postToMain([failure, error] { failure(error); });
                }
                return;
            }
            pagesSeen->append(next);
            // Parameters are null from the second page on, because the path named by the answer is
            // used as it stands, with its own query.
            self->requestPaginatedResourceWithPath(next, pages, headers, nullptr, success, failure, full, pagesSeen);
        },
        failureBlockWithBlock(failure));
}

namespace {

// Elements that are not objects are skipped and the order is kept, so the result can be shorter
// than the array: [{...}, 5, {...}] gives two models.
template <typename T>
std::vector<std::shared_ptr<T>> modelsOf(const QJsonArray& array)
{
    std::vector<std::shared_ptr<T>> out;
    out.reserve(size_t(array.size()));
    for (const QJsonValue& e : array)
        if (e.isObject())
            out.push_back(T::objectFromDictionary(e.toObject()));
    return out;
}

} // namespace

void SEAPIRequestManager::fetchFullProvidersListWithSuccess(std::function<void(const std::vector<SEProviderPtr>&)> success, SEErrorBlock failure)
{
    fetchProvidersListWithParameters(QJsonObject(), std::move(success), std::move(failure));
}

void SEAPIRequestManager::fetchProvidersListWithParameters(const QJsonObject& parameters,
                                                           std::function<void(const std::vector<SEProviderPtr>&)> success, SEErrorBlock failure)
{
    // Empty parameters are passed as a null pointer, which is how the full provider list is asked
    // for without any query.
    requestPaginatedResourceWithPath(
        baseURLStringByAppendingPathComponent(QStringLiteral("api/v4/providers")), std::make_shared<paged_rows::Pages>(), m_sessionHeaders,
        parameters.isEmpty() ? nullptr : &parameters,
        [success](const QJsonArray& all) {
            // Building the models and removing duplicates happens on a pool thread; only the
            // finished list is posted, so the main thread does no parsing.
            QThreadPool::globalInstance()->start([success, all] {
                auto list = se_uniqueByCode(modelsOf<SEProvider>(all));
                postToMain([success, list] { success(list); });
            });
        },
        failure, true);
}

void SEAPIRequestManager::fetchFullAccountsListForLoginSecret(const QString& loginSecret,
                                                              std::function<void(const std::vector<SEAccountPtr>&)> success, SEErrorBlock failure)
{
    if (!requireLoginSecret(loginSecret, failure))
        return;
    requestPaginatedResourceWithPath(
        baseURLStringByAppendingPathComponent(QStringLiteral("api/v4/accounts")), std::make_shared<paged_rows::Pages>(),
        sessionHeadersWithLoginSecret(loginSecret), nullptr,
        [success](const QJsonArray& all) {
            if (!success)
                return;
            auto list = se_uniqueById(modelsOf<SEAccount>(all));
            postToMain([success, list] { success(list); });
        },
        failure, false);
}

void SEAPIRequestManager::requestTransactionsListWithPath(const QString& path, const QString& accountId, const QString& loginSecret,
                                                          const QJsonObject& parameters, TransactionsBlock success, SEErrorBlock failure)
{
    // The three checks are written out instead of using requireLoginSecret because the account id
    // is tested between the two secrets. If several are missing, the first in this order is the
    // one reported.
    if (!requireCustomerSecret(failure))
        return;
    if (accountId.isEmpty())
        return se_reportPrecondition("Account id cannot be nil.", failure);
    if (loginSecret.isEmpty())
        return se_reportPrecondition("Login secret cannot be nil.", failure);
    // A copy, since the account id is added to it. An "account_id" in the caller's own parameters
    // is replaced, so the method's argument decides.
    QJsonObject query = parameters;
    const auto numeric = se_idInteger(accountId);
    // An id that se_idInteger reads as a number is sent as a JSON number, any other as the
    // unchanged text, so ids that are not numeric still work.
    query.insert(QStringLiteral("account_id"), numeric ? QJsonValue(*numeric) : QJsonValue(accountId));
    requestPaginatedResourceWithPath(
        baseURLStringByAppendingPathComponent(path), std::make_shared<paged_rows::Pages>(), sessionHeadersWithLoginSecret(loginSecret), &query,
        [success](const QJsonArray& all) {
            if (!success)
                return;
            // Long lists: the models are read on a worker, so the main loop never waits for them.
            QThreadPool::globalInstance()->start([success, all] {
                auto list = se_uniqueById(modelsOf<SETransaction>(all));
                postToMain([success, list] { success(list); });
            });
        },
        failure, true);
}

void SEAPIRequestManager::fetchTransactionsListForAccountId(const QString& accountId, const QString& loginSecret, const QJsonObject& parameters,
                                                            TransactionsBlock success, SEErrorBlock failure)
{
    requestTransactionsListWithPath(QStringLiteral("api/v4/transactions"), accountId, loginSecret, parameters, std::move(success), std::move(failure));
}

void SEAPIRequestManager::fetchFullTransactionsListForAccountId(const QString& accountId, const QString& loginSecret, TransactionsBlock success,
                                                                SEErrorBlock failure)
{
    fetchTransactionsListForAccountId(accountId, loginSecret, QJsonObject(), std::move(success), std::move(failure));
}

void SEAPIRequestManager::fetchPendingTransactionsListForAccountId(const QString& accountId, const QString& loginSecret,
                                                                   const QJsonObject& parameters, TransactionsBlock success, SEErrorBlock failure)
{
    requestTransactionsListWithPath(QStringLiteral("api/v4/transactions/pending"), accountId, loginSecret, parameters, std::move(success),
                                    std::move(failure));
}

void SEAPIRequestManager::fetchFullPendingTransactionsListForAccountId(const QString& accountId, const QString& loginSecret,
                                                                       TransactionsBlock success, SEErrorBlock failure)
{
    fetchPendingTransactionsListForAccountId(accountId, loginSecret, QJsonObject(), std::move(success), std::move(failure));
}

void SEAPIRequestManager::fetchAttemptsForLoginWithSecret(const QString& loginSecret,
                                                          std::function<void(const std::vector<SELoginAttemptPtr>&)> success, SEErrorBlock failure)
{
    requestPaginatedResourceWithPath(
        baseURLStringByAppendingPathComponent(QStringLiteral("api/v4/attempts")), std::make_shared<paged_rows::Pages>(),
        sessionHeadersWithLoginSecret(loginSecret), nullptr,
        [success](const QJsonArray& all) {
            auto list = modelsOf<SELoginAttempt>(all);
            postToMain([success, list] { success(list); });
        },
        failure, true);
}

// ---- single objects ------------------------------------------------------------------

void SEAPIRequestManager::createCustomerWithIdentifier(const QString& identifier, SEObjectBlock success, SEErrorBlock failure)
{
    // Only the identifier is checked: this call creates the customer, so no customer secret is
    // asked for. The identifier is also sent as a "Username" header, on this request's copy of the
    // headers only.
    if (identifier.isEmpty())
        return se_reportPrecondition("Customer identifier cannot be nil.", failure);
    const QJsonObject payload = envelope(QJsonObject{{QStringLiteral("identifier"), identifier}});
    SERequestHandler::sendPOSTRequestWithURL(baseURLStringByAppendingPathComponent(QStringLiteral("api/v4/customers")), &payload,
                                             withHeader(m_sessionHeaders, QStringLiteral("Username"), identifier), wholeAnswer(std::move(success)),
                                             failureBlockWithBlock(std::move(failure)));
}

void SEAPIRequestManager::createOAuthLoginWithParameters(const QJsonObject& parameters, SEObjectBlock success, SEErrorBlock failure)
{
    if (!requireCustomerSecret(failure))
        return;
    // The array fixes the order of the checks, which a map sorted by key would not. Only presence
    // is tested, so a key with a null or empty value passes.
    for (const char* key : {"country_code", "provider_code", "return_to", "fetch_scopes"}) {
        if (!parameters.contains(QLatin1String(key))) {
            static const std::map<QString, const char*> messages = {{"country_code", "Country code cannot be nil."},
                                                                    {"provider_code", "Provider code cannot be nil."},
                                                                    {"return_to", "Return to URL cannot be nil."},
                                                                    {"fetch_scopes", "Fetch scopes cannot be nil."}};
            // A key added to the array above needs a message in this map too, because at() throws
            // for an unknown key.
            return se_reportPrecondition(messages.at(QLatin1String(key)), failure);
        }
    }
    const QJsonObject payload = envelope(parameters);
    SERequestHandler::sendPOSTRequestWithURL(baseURLStringByAppendingPathComponent(QStringLiteral("api/v4/oauth_providers/create")), &payload,
                                             m_sessionHeaders, wholeAnswer(std::move(success)), failureBlockWithBlock(std::move(failure)));
}

void SEAPIRequestManager::fetchProviderWithCode(const QString& code, std::function<void(const SEProviderPtr&)> success, SEErrorBlock failure)
{
    if (code.isEmpty())
        return se_reportPrecondition("Provider code cannot be nil.", failure);
    // Encoded so that the code stays a single path segment: "a/b" becomes "a%2Fb" instead of
    // adding a level to the path.
    SERequestHandler::sendGETRequestWithURL(baseURLStringByAppendingPathComponent(QStringLiteral("api/v4/providers/") +
                                                                                  QString::fromLatin1(QUrl::toPercentEncoding(code))),
                                            nullptr, m_sessionHeaders,
                                            modelOfData<SEProvider>(success, failure),
                                            failureBlockWithBlock(failure));
}

void SEAPIRequestManager::fetchLoginWithSecret(const QString& loginSecret, SELoginBlock success, SEErrorBlock failure)
{
    if (!requireLoginSecret(loginSecret, failure))
        return;
    SERequestHandler::sendGETRequestWithURL(baseURLStringByAppendingPathComponent(QStringLiteral("api/v4/login")), nullptr,
                                            sessionHeadersWithLoginSecret(loginSecret),
                                            modelOfData<SELogin>(success, failure),
                                            failureBlockWithBlock(failure));
}

void SEAPIRequestManager::fetchAttemptWithId(const QString& attemptId, const QString& loginSecret,
                                             std::function<void(const SELoginAttemptPtr&)> success, SEErrorBlock failure)
{
    if (!requireCustomerSecret(failure))
        return;
    if (attemptId.isEmpty())
        return se_reportPrecondition("Attempt id cannot be nil.", failure);
    if (loginSecret.isEmpty())
        return se_reportPrecondition("Login secret cannot be nil.", failure);
    // As with provider codes, the id is percent-encoded to remain one segment of the path.
    SERequestHandler::sendGETRequestWithURL(
        baseURLStringByAppendingPathComponent(QStringLiteral("api/v4/attempts/") + QString::fromLatin1(QUrl::toPercentEncoding(attemptId))),
        nullptr, sessionHeadersWithLoginSecret(loginSecret),
        modelOfData<SELoginAttempt>(success, failure),
        failureBlockWithBlock(failure));
}

void SEAPIRequestManager::removeLoginWithSecret(const QString& loginSecret, SEObjectBlock success, SEErrorBlock failure)
{
    if (!requireLoginSecret(loginSecret, failure))
        return;
    logMessage("NSLog", LogLevel::Error, "SaltEdge - removing a login");
    SERequestHandler::sendDELETERequestWithURL(baseURLStringByAppendingPathComponent(QStringLiteral("api/v4/login")), nullptr,
                                               sessionHeadersWithLoginSecret(loginSecret), wholeAnswer(std::move(success)),
                                               failureBlockWithBlock(std::move(failure)));
}

// Shared by reconnect and refresh, which differ only in the last path segment: action "refresh"
// posts to api/v4/oauth_providers/refresh. The action is added without encoding, so it must be a
// plain word, as both callers pass.
void SEAPIRequestManager::oauthLoginRequest(const QString& action, const QString& loginSecret, const QJsonObject& parameters,
                                            SEObjectBlock success, SEErrorBlock failure)
{
    if (!requireLoginSecret(loginSecret, failure))
        return;
    if (!parameters.contains(QLatin1String("return_to")))
        return se_reportPrecondition("Return to URL cannot be nil.", failure);
    const QJsonObject payload = envelope(parameters);
    SERequestHandler::sendPOSTRequestWithURL(baseURLStringByAppendingPathComponent(QStringLiteral("api/v4/oauth_providers/") + action), &payload,
                                             sessionHeadersWithLoginSecret(loginSecret), wholeAnswer(std::move(success)),
                                             failureBlockWithBlock(std::move(failure)));
}

void SEAPIRequestManager::reconnectOAuthLoginWithSecret(const QString& loginSecret, const QJsonObject& parameters, SEObjectBlock success,
                                                        SEErrorBlock failure)
{
    oauthLoginRequest(QStringLiteral("reconnect"), loginSecret, parameters, std::move(success), std::move(failure));
}

void SEAPIRequestManager::refreshOAuthLoginWithSecret(const QString& loginSecret, const QJsonObject& parameters, SEObjectBlock success,
                                                      SEErrorBlock failure)
{
    oauthLoginRequest(QStringLiteral("refresh"), loginSecret, parameters, std::move(success), std::move(failure));
}

void SEAPIRequestManager::requestTokenWithAction(const QString& action, const SEHeaders& headers, const QJsonObject& parameters,
                                                 SEObjectBlock success, SEErrorBlock failure)
{
    QJsonObject data = parameters;
    // Inserted into a copy after the caller's parameters, so it replaces a value of the same name
    // that the caller may have set.
    data.insert(QStringLiteral("javascript_callback_type"), QStringLiteral("iframe"));
    const QJsonObject payload = envelope(data);
    SERequestHandler::sendPOSTRequestWithURL(baseURLStringByAppendingPathComponent(QStringLiteral("api/v4/tokens/") + action), &payload, headers,
                                             wholeAnswer(std::move(success)), failureBlockWithBlock(std::move(failure)));
}

void SEAPIRequestManager::requestCreateTokenWithParameters(const QJsonObject& parameters, SEObjectBlock success, SEErrorBlock failure)
{
    if (!requireCustomerSecret(failure))
        return;
    requestTokenWithAction(QStringLiteral("create"), m_sessionHeaders, parameters, std::move(success), std::move(failure));
}

// Tokens for an existing login need both secrets and a "return_to" key, which is checked here.
// requestCreateTokenWithParameters skips that test, as no login exists yet, and goes to
// requestTokenWithAction with the customer's headers.
void SEAPIRequestManager::loginTokenRequest(const QString& action, const QString& loginSecret, const QJsonObject& parameters,
                                            SEObjectBlock success, SEErrorBlock failure)
{
    if (!requireLoginSecret(loginSecret, failure))
        return;
    if (!parameters.contains(QLatin1String("return_to")))
        return se_reportPrecondition("Return to cannot be nil.", failure);
    requestTokenWithAction(action, sessionHeadersWithLoginSecret(loginSecret), parameters, std::move(success), std::move(failure));
}

void SEAPIRequestManager::requestReconnectTokenForLoginSecret(const QString& loginSecret, const QJsonObject& parameters, SEObjectBlock success,
                                                              SEErrorBlock failure)
{
    loginTokenRequest(QStringLiteral("reconnect"), loginSecret, parameters, std::move(success), std::move(failure));
}

void SEAPIRequestManager::requestRefreshTokenForLoginSecret(const QString& loginSecret, const QJsonObject& parameters, SEObjectBlock success,
                                                            SEErrorBlock failure)
{
    loginTokenRequest(QStringLiteral("refresh"), loginSecret, parameters, std::move(success), std::move(failure));
}

void SEAPIRequestManager::learnTransactionCategoriesForLoginSecret(const QString& /*loginSecret*/, const QJsonArray& learning,
                                                                   SEObjectBlock success, SEErrorBlock failure)
{
    if (!requireCustomerSecret(failure))
        return;
    // The only payload that is an array: the body becomes {"data": [...]}.
    const QJsonObject payload = envelope(learning);
    SERequestHandler::sendPOSTRequestWithURL(baseURLStringByAppendingPathComponent(QStringLiteral("api/v4/categories/learn")), &payload,
                                             m_sessionHeaders, wholeAnswer(std::move(success)), failureBlockWithBlock(std::move(failure)));
}

// ---- logins and the poll -----------------------------------------------------------------

namespace {

using SendFn = void (*)(const QString&, const QJsonObject*, const SEHeaders&, SESuccessBlock, SEFailureBlock);

// The handler's send functions share one signature, so loginRequest can choose one by method. A
// value other than POST, PUT or DELETE falls back to GET.
SendFn handlerFor(int method)
{
    switch (method) {
    case SERequestHandler::POST: return &SERequestHandler::sendPOSTRequestWithURL;
    case SERequestHandler::PUT: return &SERequestHandler::sendPUTRequestWithURL;
    case SERequestHandler::DELETE: return &SERequestHandler::sendDELETERequestWithURL;
    default: return &SERequestHandler::sendGETRequestWithURL;
    }
}

} // namespace

void SEAPIRequestManager::loginRequest(int method, const QString& path, const QString& loginSecret, const QJsonObject* payload,
                                       SELoginBlock success, SEErrorBlock failure, const SELoginFetchingDelegatePtr& delegate,
                                       bool pollWithNotice, bool storeCreated)
{
    // A client has one delegate, and each login request replaces it, also with null. A poll
    // already running on this client reports to the new delegate, or ends quietly at its next step
    // if there is none.
    m_delegate = delegate;
    auto self = shared_from_this();
    const SEHeaders headers = loginSecret.isEmpty() ? m_sessionHeaders : sessionHeadersWithLoginSecret(loginSecret);
    // The callbacks capture this flag and not the delegate, so a pending request does not keep the
    // delegate alive.
    const bool poll = delegate != nullptr;
    handlerFor(method)(baseURLStringByAppendingPathComponent(path), payload, headers,
                       withDataObject(
                           [self, success, storeCreated, poll, pollWithNotice, loginSecret](const QJsonObject& data) {
                               auto login = SELogin::objectFromDictionary(data);
                               // Stored before the poll can start, so that Poll::fail has the
                               // login to hand to the delegate if the poll fails.
                               if (storeCreated)
                                   self->m_createdLogin = login;
                               if (success)
                                   postToMain([success, login] { success(login); });
                               if (!poll)
                                   return;
                               // A new login has no secret on the caller's side, so it is taken
                               // from the answer. For an existing login the secret the caller
                               // passed is used.
                               const QString secret = loginSecret.isEmpty() ? login->secret : loginSecret;
                               // Posted after the success callback, and to the main thread because
                               // polling works with the client's poll list and timers. Holding
                               // self keeps the client alive until the poll has started, but no
                               // longer than that.
                               postToMain([self, secret, login, pollWithNotice] { self->pollLoginWithSecret(secret, pollWithNotice ? login : nullptr); });
                           },
                           failure),
                       failureBlockWithBlock(failure));
}

void SEAPIRequestManager::createLoginWithParameters(const QJsonObject& parameters, SELoginBlock success, SEErrorBlock failure,
                                                    const SELoginFetchingDelegatePtr& delegate)
{
    if (!requireCustomerSecret(failure))
        return;
    static const std::pair<const char*, const char*> required[] = {{"country_code", "Country code cannot be nil."},
                                                                    {"provider_code", "Provider code cannot be nil."},
                                                                    {"credentials", "Credentials cannot be nil."},
                                                                    {"fetch_scopes", "Fetch scopes cannot be nil."}};
    // Tested in the order of the table, and the first missing key is the only one reported. As in
    // the OAuth variant, presence is enough; the values are not looked at.
    for (const auto& [key, message] : required)
        if (!parameters.contains(QLatin1String(key)))
            return se_reportPrecondition(message, failure);
    const QJsonObject payload = envelope(parameters);
    // The two flags at the end ask for a loginStartedFetching notice when the poll begins and for
    // the login to be remembered as the created one. The empty secret makes loginRequest use the
    // customer's headers alone.
    loginRequest(SERequestHandler::POST, QStringLiteral("api/v4/login"), QString(), &payload, std::move(success), std::move(failure), delegate, true,
                 true);
}

void SEAPIRequestManager::provideInteractiveCredentialsForLoginWithSecret(const QString& loginSecret, const QJsonObject& credentials,
                                                                          SELoginBlock success, SEErrorBlock failure,
                                                                          const SELoginFetchingDelegatePtr& delegate)
{
    if (!requireLoginSecret(loginSecret, failure))
        return;
    const QJsonObject payload = envelope(QJsonObject{{QStringLiteral("credentials"), credentials}});
    // This continues a login that asked for input, whose earlier poll has ended at that point.
    // Passing a delegate starts a new poll with a full deadline, without a second start notice.
    loginRequest(SERequestHandler::PUT, QStringLiteral("api/v4/login/interactive"), loginSecret, &payload, std::move(success), std::move(failure),
                 delegate, false, false);
}

void SEAPIRequestManager::reconnectLoginWithSecret(const QString& loginSecret, const QJsonObject& credentials, SELoginBlock success,
                                                   SEErrorBlock failure, const SELoginFetchingDelegatePtr& delegate)
{
    if (!requireLoginSecret(loginSecret, failure))
        return;
    const QJsonObject payload = envelope(QJsonObject{{QStringLiteral("credentials"), credentials}});
    // Unlike interactive input and refresh, a reconnect announces its start to the delegate. The
    // login is not stored as created, since it existed before.
    loginRequest(SERequestHandler::PUT, QStringLiteral("api/v4/login/reconnect"), loginSecret, &payload, std::move(success), std::move(failure),
                 delegate, true, false);
}

void SEAPIRequestManager::refreshLoginWithSecret(const QString& loginSecret, SELoginBlock success, SEErrorBlock failure,
                                                 const SELoginFetchingDelegatePtr& delegate)
{
    if (!requireLoginSecret(loginSecret, failure))
        return;
    loginRequest(SERequestHandler::PUT, QStringLiteral("api/v4/login/refresh"), loginSecret, nullptr, std::move(success), std::move(failure),
                 delegate, false, false);
}

// Handles the return from a bank's page, whose query carries a login secret, an error message or
// both. A secret alone starts a poll; a message is reported as a failure, with the login if it can
// be fetched. The caller must keep the returned client, because the poll does not. Null means that
// nothing is running.
std::shared_ptr<SEAPIRequestManager> SEAPIRequestManager::handleOpenURL(const QUrl& url, const QString& /*sourceApplication*/,
                                                                       const SELoginFetchingDelegatePtr& delegate, const QString& customerSecret)
{
    const QMap<QString, QString> query = se_queryParameters(url);
    const QString secret = query.value(QStringLiteral("login_secret"));
    QString message = query.value(QStringLiteral("error_message"));
    // Plus signs become spaces before the percent decoding, so that an encoded plus survives:
    // "no+access%2B" turns into "no access%2B" and then "no access+". In the other order the
    // decoded plus would be lost.
    message.replace(QLatin1Char('+'), QLatin1Char(' '));
    message = QUrl::fromPercentEncoding(message.toUtf8());
    // With neither a secret nor a message the URL says nothing about a login, and without a
    // delegate nobody could be told, so the method returns without any callback.
    if ((secret.isEmpty() && message.isEmpty()) || !delegate)
        return nullptr;
    auto client = manager();
    if (!client) {
        delegate->loginFailedToFetchWithMessage(nullptr, message);
        return nullptr;
    }
    const bool linked = client->linkCustomerSecret(customerSecret);
    if (!secret.isEmpty() && message.isEmpty()) {
        if (!linked) {
            delegate->loginFailedToFetchWithMessage(nullptr, QString());
            return nullptr;
        }
        // Must come before the poll starts: pollCycle ends a poll at once when the client has no
        // living delegate.
        client->setLoginFetchingDelegate(delegate);
        client->pollLoginWithSecret(secret, nullptr);
        return client;
    }
    // Without a secret, or with no customer linked, the login cannot be fetched, so the message is
    // passed on alone.
    if (secret.isEmpty() || !linked) {
        delegate->loginFailedToFetchWithMessage(nullptr, message);
        return nullptr;
    }
    // Weak, so waiting for the answer does not prolong the delegate's life; if it is gone by then,
    // the outcome is dropped.
    std::weak_ptr<SELoginFetchingDelegate> weak = delegate;
    // The failure is already known; the fetch only serves to give the delegate the login it
    // concerns. Should the fetch fail as well, the original message is reported without a login,
    // and the fetch's own error is not passed on.
    client->fetchLoginWithSecret(
        secret,
        [weak, message, client](const SELoginPtr& login) {
            if (auto d = weak.lock())
                d->loginFailedToFetchWithMessage(login, message);
        },
        [weak, message, client](const SEErrorPtr&) {
            if (auto d = weak.lock())
                d->loginFailedToFetchWithMessage(nullptr, message);
        });
    return client;
}

void SEAPIRequestManager::pollLoginWithSecret(const QString& loginSecret, const SELoginPtr& noticeLogin)
{
    // Ended polls are removed here and not when they end, so the list grows by no more than the
    // polls ended since the last start.
    std::erase_if(m_polls, [](const std::shared_ptr<Poll>& p) { return p->ended; });
    auto poll = std::make_shared<Poll>();
    poll->client = weak_from_this();
    poll->secret = loginSecret;
    m_polls.push_back(poll);
    // The timers belong to the poll, so their callbacks hold it weakly; a strong capture would
    // make the poll own itself. The lasting reference is the one in m_polls.
    std::weak_ptr<Poll> weak = poll;
    // Covers the poll as a whole, including a fetch that gets no answer. With the default of 100
    // seconds, a login still in progress by then is reported as failed, however recently it was
    // fetched.
    poll->deadline = pollClock().singleShot(loginPollTimeout(), [weak] {
        Poll::fail(weak, QStringLiteral("The bank did not finish fetching the data in time."), "SaltEdge - a login poll reached its deadline");
    });
    // The notice comes before the first fetch, so a delegate hears of the start before any
    // outcome.
    if (noticeLogin) {
        if (auto d = m_delegate.lock())
            d->loginStartedFetching(noticeLogin);
    }
    pollCycle(weak);
}

// One step of a poll: fetch the login, then end or set the timer for the next step. It works from
// the weak pointer alone, so a timer that fires after the client is gone finds nothing and
// returns.
void SEAPIRequestManager::pollCycle(const std::weak_ptr<Poll>& weak)
{
    auto p = weak.lock();
    if (!p || p->ended)
        return;
    auto client = p->client.lock();
    if (!client || client->m_delegate.expired()) {
        // Nobody is left to hear the outcome.
        p->end();
        return;
    }
    // A failed fetch ends the poll at once and is not tried again; its message goes to the
    // delegate through Poll::fail. That also covers a missing secret, which fetchLoginWithSecret
    // reports as a failure without sending a request.
    client->fetchLoginWithSecret(
        p->secret,
        [weak](const SELoginPtr& login) {
            auto p = weak.lock();
            // Checked again because time has passed since the request: the deadline may have ended
            // the poll meanwhile, and this answer must not then bring a second outcome.
            if (!p || p->ended)
                return;
            auto client = p->client.lock();
            auto d = client ? client->m_delegate.lock() : nullptr;
            if (!d) {
                p->end();
                return;
            }
            const QString stage = login->stage();
            if (stage == QLatin1String("interactive")) {
                // Ended before the delegate is called, so the deadline cannot fire while the user
                // is typing. The next poll starts when the credentials are sent with a delegate.
                p->end();
                d->loginRequestedInteractiveInput(login);
            } else if (stage == QLatin1String("finish")) {
                p->end();
                // The stage "finish" covers both outcomes. An empty fail message means success;
                // otherwise the login is reported as failed with that text.
                const QString message = login->lastFailMessage();
                if (message.isEmpty())
                    d->loginSuccessfullyFinishedFetching(login);
                else
                    d->loginFailedToFetchWithMessage(login, message);
            } else {
                // Any other stage counts as still in progress. The interval starts when the answer
                // arrives, not when the request was sent, so a slow answer delays the next fetch
                // and a poll has no more than one request under way.
                p->cycle = pollClock().singleShot(kPollInterval, [weak] { pollCycle(weak); });
            }
        },
        [weak](const SEErrorPtr& error) { Poll::fail(weak, error->errorMessage); });
}
