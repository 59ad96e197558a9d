/*
 * Sends file and token requests to Dropbox and turns the answers into JSON or an Error. A file
 * call copies its arguments into a job for a small thread pool; the job builds a Call, and
 * Shared::perform sends it, renews the token, waits out a busy service and hands back a Reply,
 * which is then posted to the main thread. Jobs own the Shared state, so they run on after their
 * client is destroyed. A second lock beside the token pair's own lets one worker renew at a time.
 */
#include "core/sync/receipts/DropboxClient.h"

#include "core/foundation/Logging.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/MainThread.h"
#include "platform/net/TlsTrust.h"
#include "platform/net/URLConnection.h"
#include "platform/net/URLTask.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QThreadPool>
#include <chrono>
#include <thread>

namespace dropbox {

namespace {

QString config(const char* key)
{
    return platform::configurationValue(QString::fromLatin1(key)).value_or(QString()).trimmed();
}

// Plain http is refused, as a bearer token would travel in clear; an empty setting gives an
// invalid QUrl and fails too.
bool isServiceAddress(const QUrl& url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

} // namespace

Config Config::fromConfiguration()
{
    Config c;
    c.appKey = config("DropboxAppKey");
    c.authorizeURL = QUrl(config("DropboxAuthorizeURL"));
    c.apiURL = QUrl(config("DropboxAPIURL"));
    c.contentURL = QUrl(config("DropboxContentURL"));
    c.redirectURL = QUrl(config("DropboxRedirectURL"));
    c.caCertificatesPath = config("DropboxCACertificatesPath");
    return c;
}

bool Config::isComplete() const
{
    // The answer with the code comes to this computer only: a listener on
    // the loopback address, never another host.
    const bool loopback = redirectURL.isValid() && redirectURL.scheme() == QLatin1String("http")
                          && redirectURL.host() == QLatin1String("127.0.0.1") && redirectURL.path() == QLatin1String("/signin");
    return !appKey.isEmpty() && loopback && isServiceAddress(authorizeURL) && isServiceAddress(apiURL) && isServiceAddress(contentURL);
}

Tokens::Pair Tokens::get() const
{
    std::lock_guard l(m_lock);
    return m_pair;
}

void Tokens::set(const Pair& pair)
{
    std::lock_guard l(m_lock);
    m_pair = pair;
}

// Compare and store happen under one lock. A get followed by a set would leave a gap in which a
// disconnect could clear the pair, only for the old tokens to be written back. If expected is (A1,
// R1) and the pair has become empty, nothing is stored.
bool Tokens::replace(const Pair& expected, const Pair& next)
{
    std::lock_guard l(m_lock);
    if (m_pair.access != expected.access || m_pair.refresh != expected.refresh)
        return false;
    m_pair = next;
    return true;
}

bool Tokens::isEmpty() const
{
    std::lock_guard l(m_lock);
    return m_pair.access.isEmpty() && m_pair.refresh.isEmpty();
}

QString errorSummary(const Error& error)
{
    return error.domain == kErrorDomain ? error.userInfo.value(QStringLiteral("error_summary")).toString() : QString();
}

namespace {

// Joins without doubling the slash: "/api/" and "/2/files/upload" give "/api/2/files/upload", and
// a base without a path gives "/2/files/upload". The path passed in must begin with a slash.
QUrl endpoint(const QUrl& base, const QString& path)
{
    QUrl url = base;
    QString p = url.path();
    while (p.endsWith(QLatin1Char('/')))
        p.chop(1);
    url.setPath(p + path);
    return url;
}

// The configured extra trust, or the system's.
bool applyTrust(const Config& c, URLRequest& request)
{
    const auto ssl = platform::net::verifyingTlsConfiguration(c.caCertificatesPath);
    if (!ssl)
        return false;
    request.setSslConfiguration(*ssl);
    return true;
}

Error makeError(int code, const QString& messageKey, const QString& summary = {})
{
    QVariantMap info;
    if (!summary.isEmpty())
        info.insert(QStringLiteral("error_summary"), summary);
    return Error(kErrorDomain, code, messageKey, info);
}

// The service's error answer: its summary when it is JSON, else its text.
QString summaryOf(const QByteArray& body)
{
    // An "error" that is itself an object is passed over, and JSON without either text falls
    // through to the raw body. That is cut to 200 bytes with white space collapsed, so a proxy's
    // HTML page stays short.
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (doc.isObject()) {
        const QJsonObject o = doc.object();
        if (o.contains(QStringLiteral("error_summary")))
            return o.value(QStringLiteral("error_summary")).toString();
        if (o.value(QStringLiteral("error")).isString())
            return o.value(QStringLiteral("error")).toString();
    }
    return QString::fromUtf8(body.left(200)).simplified();
}

// The HTTP status stays the error's code, so a refused path arrives as 409 with the summary that
// tells callers why. perform comes here with 429 or 503 only when its retries are used up.
Error errorForStatus(int status, const QByteArray& body)
{
    const QString summary = summaryOf(body);
    if (status == 401)
        return makeError(status, QStringLiteral("LBL_RECEIPTS_STORAGE_SIGNED_OUT"), summary);
    if (status == 429 || status == 503)
        return makeError(status, QStringLiteral("LBL_RECEIPTS_STORAGE_BUSY"), summary);
    return makeError(status, QStringLiteral("LBL_RECEIPTS_STORAGE_REFUSED"), summary);
}

int retryAfterSeconds(const URLResult& r)
{
    bool ok = false;
    int seconds = r.response.valueForHTTPHeaderField("Retry-After").trimmed().toInt(&ok);
    if (!ok) {
        const QJsonObject o = QJsonDocument::fromJson(r.data).object();
        seconds = o.value(QStringLiteral("error")).toObject().value(QStringLiteral("retry_after")).toInt(1);
    }
    return std::clamp(seconds, 0, DropboxClient::kMaxRetryAfterSeconds);
}

} // namespace

// Blocks until the service answers. On return either error is set or tokens.access is not empty;
// the refresh token may be empty even on success, and renew then keeps the one it had.
TokenAnswer requestTokens(const Config& c, const QList<QPair<QString, QString>>& form)
{
    TokenAnswer answer;
    // Each name and value encoded by itself ("+", "&" and "=" included).
    QByteArray body;
    // A value "a+b&c" goes out as "a%2Bb%26c"; left raw, the plus would be read as a space and the
    // ampersand as the start of another field.
    for (const auto& [k, v] : form)
        body += (body.isEmpty() ? "" : "&") + QUrl::toPercentEncoding(k) + '=' + QUrl::toPercentEncoding(v);
    URLRequest request(endpoint(c.apiURL, QStringLiteral("/oauth2/token")));
    request.setHTTPMethod("POST");
    request.setValueForHTTPHeaderField("application/x-www-form-urlencoded", "Content-Type");
    request.setHTTPBody(body);
    request.setHTTPShouldHandleCookies(false);
    request.setTimeoutInterval(60);
    if (!applyTrust(c, request)) {
        answer.error = makeError(kErrorNotConfigured, QStringLiteral("LBL_RECEIPTS_STORAGE_NOT_CONFIGURED"));
        return answer;
    }
    const URLResult r = URLConnection::sendSynchronousRequest(request);
    if (r.error) {
        logMessage("NSLog", LogLevel::Info, "Dropbox token request failed: %@", r.error->message);
        answer.error = makeError(kErrorTransport, QStringLiteral("LBL_ERROR_CONNECTION_CANT_BE_ESTABLISHED"));
        return answer;
    }
    const QJsonObject o = QJsonDocument::fromJson(r.data).object();
    logMessage("NSLog", LogLevel::Info, "Dropbox token request: status %@", QString::number(r.response.statusCode));
    if (r.response.statusCode != 200) {
        answer.error = makeError(r.response.statusCode, QStringLiteral("LBL_RECEIPTS_STORAGE_SIGNED_OUT"),
                                 o.value(QStringLiteral("error")).toString());
        return answer;
    }
    answer.tokens.access = o.value(QStringLiteral("access_token")).toString();
    answer.tokens.refresh = o.value(QStringLiteral("refresh_token")).toString();
    if (answer.tokens.access.isEmpty())
        answer.error = makeError(kErrorBadAnswer, QStringLiteral("LBL_RECEIPTS_STORAGE_REFUSED"), QStringLiteral("no access_token"));
    return answer;
}

} // namespace dropbox

using namespace dropbox;

// Owned jointly by the client and its jobs. config, tokens and renewed are filled in before a job
// can start and not written again, so workers read them without a lock; Tokens guards its own
// content.
struct DropboxClient::Shared {
    Config config;
    std::shared_ptr<Tokens> tokens;
    Renewed renewed;
    std::mutex renewLock;

    // One call: a remote procedure on the API host, or an upload or download
    // on the content host.
    struct Call {
        enum class Kind { Rpc, Upload, Download } kind = Kind::Rpc;
        QString route;
        QJsonObject argument;
        QByteArray body;       // an upload's content
        QString downloadTo;    // a download's destination
    };
    struct Reply {
        QJsonObject json;
        OptionalError error;
    };

    URLRequest requestFor(const Call& call, const QString& access) const
    {
        const bool content = call.kind != Call::Kind::Rpc;
        URLRequest request(endpoint(content ? config.contentURL : config.apiURL, QStringLiteral("/2/files/") + call.route));
        request.setHTTPMethod("POST");
        request.setHTTPShouldHandleCookies(false);
        request.setCachePolicy(URLRequest::CachePolicy::ReloadIgnoringLocalCacheData);
        request.setTimeoutInterval(120);
        request.setValueForHTTPHeaderField("Bearer " + access.toUtf8(), "Authorization");
        if (content) {
            request.setValueForHTTPHeaderField(DropboxClient::apiArgHeader(call.argument), "Dropbox-API-Arg");
            if (call.kind == Call::Kind::Upload) {
                request.setValueForHTTPHeaderField("application/octet-stream", "Content-Type");
                request.setHTTPBody(call.body);
            }
        } else {
            request.setValueForHTTPHeaderField("application/json", "Content-Type");
            request.setHTTPBody(QJsonDocument(call.argument).toJson(QJsonDocument::Compact));
        }
        applyTrust(config, request);
        return request;
    }

    // A new access token from the refresh token, unless another worker
    // renewed it since this one sent `used`. False when there is none.
    bool renew(const QString& used)
    {
        // Held during the request too, so workers that meet the same expired token wait for the
        // first. If two sent A1, the first renews to A2; the second then finds A2 instead of the
        // A1 it used and returns true without a request. The pair must therefore be read after the
        // lock is taken, not before.
        std::lock_guard l(renewLock);
        const Tokens::Pair now = tokens->get();
        if (now.access != used && !now.access.isEmpty())
            return true;
        if (now.refresh.isEmpty())
            return false;
        const TokenAnswer a = requestTokens(config, {{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                                                     {QStringLiteral("refresh_token"), now.refresh},
                                                     {QStringLiteral("client_id"), config.appKey}});
        if (a.error) {
            logMessage("NSLog", LogLevel::Warning, "Dropbox: the access token could not be renewed (%@)", errorSummary(*a.error));
            return false;
        }
        // An answer without a refresh token leaves the old one in use; storing the empty value
        // would make the next renewal impossible.
        Tokens::Pair next{a.tokens.access, a.tokens.refresh.isEmpty() ? now.refresh : a.tokens.refresh};
        // A disconnect (or a new sign-in) while the renewal was on its way
        // wins: its tokens are not brought back.
        if (!tokens->replace(now, next))
            return !tokens->isEmpty();
        // Only a pair that was really stored is announced. By the time the listener runs, the
        // tokens may have changed again, so it has to compare.
        if (renewed)
            platform::performOnMainThread([r = renewed, next] { r(next); }, false);
        return true;
    }

    static bool isExpiredToken(const URLResult& r)
    {
        return r.response.statusCode == 401 && summaryOf(r.data).startsWith(QLatin1String("expired_access_token"));
    }

    // Sends the call: once more after one renewal of an expired token, and
    // again after each Retry-After of a busy service.
    Reply perform(const Call& call)
    {
        Reply reply;
        if (!config.isComplete()) {
            reply.error = makeError(kErrorNotConfigured, QStringLiteral("LBL_RECEIPTS_STORAGE_NOT_CONFIGURED"));
            return reply;
        }
        // The two allowances are separate. At most five requests go out for a call, not counting
        // the renewal itself: one refused as expired, three answered 429 and a last one whose
        // answer is final.
        bool renewedOnce = false;
        int retries = 0;
        QString access = tokens->get().access;
        // With only a refresh token at hand the first request would be refused, so the renewal
        // comes first and uses up the call's allowance. If the new token is reported expired as
        // well, the call fails instead of looping.
        if (access.isEmpty()) {
            if (!renew(access)) {
                reply.error = makeError(401, QStringLiteral("LBL_RECEIPTS_STORAGE_SIGNED_OUT"));
                return reply;
            }
            renewedOnce = true;
            access = tokens->get().access;
        }
        for (;;) {
            const URLRequest request = requestFor(call, access);
            const URLResult r = call.kind == Call::Kind::Download ? URLTask::run(request) : URLConnection::sendSynchronousRequest(request);
            const QString what = call.route;
            if (r.error) {
                logMessage("NSLog", LogLevel::Info, "Dropbox %@: no answer (%@)", what, r.error->message);
                reply.error = makeError(kErrorTransport, QStringLiteral("LBL_ERROR_CONNECTION_CANT_BE_ESTABLISHED"));
                return reply;
            }
            const int status = r.response.statusCode;
            logMessage("NSLog", LogLevel::Info, "Dropbox %@: status %@", what, QString::number(status));
            // The flag is set before the attempt, so a failed renewal is not tried again; control
            // then falls through to the status check, which reports the 401 as signed out. After a
            // success the token is read anew, as another worker may have put it there.
            if (isExpiredToken(r) && !renewedOnce) {
                renewedOnce = true;
                if (renew(access)) {
                    access = tokens->get().access;
                    continue;
                }
            }
            if ((status == 429 || status == 503) && retries < DropboxClient::kMaxRetries) {
                ++retries;
                const int wait = retryAfterSeconds(r);
                logMessage("NSLog", LogLevel::Info, "Dropbox %@: busy, trying again in %@ s", what, QString::number(wait));
                std::this_thread::sleep_for(std::chrono::seconds(wait));
                continue;
            }
            if (status != 200) {
                reply.error = errorForStatus(status, r.data);
                return reply;
            }
            // A download's body is file content, so it must leave before the JSON check, which
            // would refuse it.
            if (call.kind == Call::Kind::Download)
                return finishDownload(call, r);
            const QJsonDocument doc = QJsonDocument::fromJson(r.data);
            if (!doc.isObject()) {
                logMessage("NSLog", LogLevel::Warning, "Dropbox %@: the answer is not JSON", what);
                reply.error = makeError(kErrorBadAnswer, QStringLiteral("LBL_RECEIPTS_STORAGE_REFUSED"));
                return reply;
            }
            reply.json = doc.object();
            return reply;
        }
    }

    // The content goes to a temporary file beside the destination, renamed
    // over it once written whole; a short file is refused.
    static Reply finishDownload(const Call& call, const URLResult& r)
    {
        Reply reply;
        // The body is the file, so its metadata comes in a header. The size is compared before the
        // destination is touched: with 1000 announced and 700 received, the call fails and a file
        // already there stays. A header without a size skips the comparison.
        const QJsonObject meta = QJsonDocument::fromJson(r.response.valueForHTTPHeaderField("Dropbox-API-Result")).object();
        if (meta.contains(QStringLiteral("size")) && meta.value(QStringLiteral("size")).toInteger(-1) != r.data.size()) {
            logMessage("NSLog", LogLevel::Warning, "Dropbox download: %@ bytes of %@ arrived", QString::number(r.data.size()),
                       QString::number(meta.value(QStringLiteral("size")).toInteger()));
            reply.error = makeError(kErrorBadAnswer, QStringLiteral("LBL_ERROR_CONNECTION_CANT_BE_ESTABLISHED"));
            return reply;
        }
        QSaveFile file(call.downloadTo);
        // The order matters: commit, which renames the file into place, is reached only after a
        // full write. If a step fails, QSaveFile drops its temporary file and the old destination
        // is untouched.
        if (!file.open(QIODevice::WriteOnly) || file.write(r.data) != r.data.size() || !file.commit()) {
            logMessage("NSLog", LogLevel::Error, "Dropbox download: %@ could not be written", call.downloadTo);
            reply.error = makeError(kErrorLocalFile, QStringLiteral("LBL_RECEIPTS_LOCAL_FILE_FAILED"));
            return reply;
        }
        reply.json = meta;
        return reply;
    }

    // Shared by all clients of the process, so four calls at most run at once. It is not deleted
    // because the destructor of a QThreadPool waits for its jobs and could hold up the exit behind
    // a slow request.
    static QThreadPool& pool()
    {
        static QThreadPool* p = [] {
            auto* pool = new QThreadPool();  // lives for the process
            pool->setMaxThreadCount(4);
            pool->setExpiryTimeout(30000);
            return pool;
        }();
        return *p;
    }

    void start(std::function<void()> work)
    {
        pool().start(std::move(work));
    }
};

// The tokens are shared with the owner, not copied: when it sets or clears them, later calls and a
// renewal under way notice.
DropboxClient::DropboxClient(Config config, std::shared_ptr<Tokens> tokens, Renewed renewed) : m_shared(std::make_shared<Shared>())
{
    m_shared->config = std::move(config);
    m_shared->tokens = std::move(tokens);
    m_shared->renewed = std::move(renewed);
}

DropboxClient::~DropboxClient() = default;

const Config& DropboxClient::config() const
{
    return m_shared->config;
}

QByteArray DropboxClient::apiArgHeader(const QJsonObject& argument)
{
    const QString json = QString::fromUtf8(QJsonDocument(argument).toJson(QJsonDocument::Compact));
    QByteArray out;
    out.reserve(json.size());
    for (const QChar ch : json) {
        const ushort u = ch.unicode();
        if (u >= 0x20 && u < 0x7f)
            out.append(char(u));
        else
            out.append(QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0')).toLatin1());
    }
    return out;
}

namespace {

void answerOnMain(const DropboxClient::Answer& done, const QJsonObject& json, const OptionalError& error)
{
    platform::performOnMainThread([done, json, error] {
        if (done)
            done(json, error);
    }, false);
}

} // namespace

void DropboxClient::listFolder(const QString& path, Listing done)
{
    // The job holds the shared state, not the client, so destroying the client stops neither the
    // call nor its answer; whoever passes `done` must guard what it captures.
    auto shared = m_shared;
    shared->start([shared, path, done] {
        using Call = Shared::Call;
        QList<QJsonObject> entries;
        Call call{Call::Kind::Rpc, QStringLiteral("list_folder"), {{QStringLiteral("path"), path}, {QStringLiteral("recursive"), false}}, {}, {}};
        OptionalError error;
        for (;;) {
            // Each page is a call of its own, with its own renewal and retries. A failure on a
            // later page discards the earlier ones, so a partial list is not taken for the whole
            // folder.
            const Shared::Reply reply = shared->perform(call);
            if (reply.error) {
                error = reply.error;
                entries.clear();
                break;
            }
            for (const QJsonValue& v : reply.json.value(QStringLiteral("entries")).toArray())
                entries.append(v.toObject());
            const QString cursor = reply.json.value(QStringLiteral("cursor")).toString();
            if (!reply.json.value(QStringLiteral("has_more")).toBool())
                break;
            // The remaining pages cannot be fetched without a cursor, so the listing fails instead
            // of passing as complete.
            if (cursor.isEmpty()) {
                error = makeError(kErrorBadAnswer, QStringLiteral("LBL_RECEIPTS_STORAGE_REFUSED"), QStringLiteral("no cursor"));
                entries.clear();
                break;
            }
            call = Call{Call::Kind::Rpc, QStringLiteral("list_folder/continue"), {{QStringLiteral("cursor"), cursor}}, {}, {}};
        }
        platform::performOnMainThread([done, entries, error] {
            if (done)
                done(entries, error);
        }, false);
    });
}

void DropboxClient::createFolder(const QString& path, Answer done)
{
    auto shared = m_shared;
    shared->start([shared, path, done] {
        // With autorename off, an existing folder is reported as a conflict the caller can
        // recognise, instead of a second one appearing under a changed name.
        const auto reply = shared->perform({Shared::Call::Kind::Rpc, QStringLiteral("create_folder_v2"),
                                            {{QStringLiteral("path"), path}, {QStringLiteral("autorename"), false}}, {}, {}});
        answerOnMain(done, reply.json, reply.error);
    });
}

void DropboxClient::deleteFile(const QString& path, Answer done)
{
    auto shared = m_shared;
    shared->start([shared, path, done] {
        const auto reply = shared->perform({Shared::Call::Kind::Rpc, QStringLiteral("delete_v2"), {{QStringLiteral("path"), path}}, {}, {}});
        answerOnMain(done, reply.json, reply.error);
    });
}

void DropboxClient::getMetadata(const QString& path, Answer done)
{
    auto shared = m_shared;
    shared->start([shared, path, done] {
        const auto reply = shared->perform({Shared::Call::Kind::Rpc, QStringLiteral("get_metadata"), {{QStringLiteral("path"), path}}, {}, {}});
        answerOnMain(done, reply.json, reply.error);
    });
}

void DropboxClient::uploadFile(const QString& localPath, const QString& remotePath, Answer done)
{
    auto shared = m_shared;
    shared->start([shared, localPath, remotePath, done] {
        // Opened before anything is sent, so an unreadable file costs no request. The content is
        // read whole into memory and stays in the Call, ready to be sent again after a renewal or
        // a wait.
        QFile file(localPath);
        if (!file.open(QIODevice::ReadOnly)) {
            logMessage("NSLog", LogLevel::Warning, "Dropbox upload: %@ does not read", localPath);
            return answerOnMain(done, {}, makeError(kErrorLocalFile, QStringLiteral("LBL_RECEIPTS_LOCAL_FILE_FAILED")));
        }
        Shared::Call call{Shared::Call::Kind::Upload, QStringLiteral("upload"),
                          {{QStringLiteral("path"), remotePath}, {QStringLiteral("mode"), QStringLiteral("add")},
                           {QStringLiteral("autorename"), false}, {QStringLiteral("mute"), true}},
                          file.readAll(), {}};
        const auto reply = shared->perform(call);
        answerOnMain(done, reply.json, reply.error);
    });
}

void DropboxClient::downloadFile(const QString& remotePath, const QString& localPath, Answer done)
{
    auto shared = m_shared;
    shared->start([shared, remotePath, localPath, done] {
        // The local path travels in the Call's last field to finishDownload; the error is empty
        // only once the file is in place.
        const auto reply = shared->perform(
            {Shared::Call::Kind::Download, QStringLiteral("download"), {{QStringLiteral("path"), remotePath}}, {}, localPath});
        answerOnMain(done, reply.json, reply.error);
    });
}
