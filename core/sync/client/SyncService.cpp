/*
 * Carries calls to the sync service and turns what comes back into results. execAction and
 * execActionPost build a request through multipartRequest, which checks the address and sets the
 * TLS configuration, let postRequest run it, and give the reply to
 * callResultFromActionResponseData. Transport failures are first mapped to sync errors and then to
 * call results, with cancellation kept apart from both. Cancellation reaches a running transfer
 * through a thread-local flag that SyncCancellation::Scope sets. The static helpers at the top of
 * the class do the text encoding and the enciphering of values.
 */
#include "core/sync/client/SyncService.h"

#include "core/foundation/AES.h"
#include "core/foundation/CrossPlatformHelper.h"
#include "core/foundation/Logging.h"
#include "core/foundation/SyncClientConfig.h"
#include "core/foundation/URLHelper.h"
#include "core/foundation/TalloraEvents.h"
#include "core/foundation/XMLReader.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ValueObject.h"
#include "platform/net/TlsTrust.h"
#include "platform/net/URLTask.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStringDecoder>
#include <QUrl>

namespace {

// Null on a thread without a Scope, which then counts as not cancelled.
thread_local SyncCancellation::Flag tCancelFlag;

const QString kBadConnection = QStringLiteral("ZEPHlink connection error.");
const QString kUploadFailed = QStringLiteral("Failed to upload XML data.");

// The sync error of a transport failure. A time-out, a TLS failure and an
// over-cap answer keep their own codes, so the cycle and its log can say
// what happened; every other failure is a failed transfer.
Error transferError(const Error& transport)
{
    switch (transport.code) {
    case URLConnection::TimedOut:
        return syncError(QStringLiteral("ZEPHlink did not answer in time."), kSyncErrorTimedOut);
    case URLConnection::SecureConnectionFailed:
    case URLConnection::CertificatePinMismatch:
        return syncError(QStringLiteral("ZEPHlink's secure connection failed: its certificate could not be verified."),
                         kSyncErrorSecureConnection);
    case URLConnection::AnswerTooLarge:
        return syncError(QStringLiteral("ZEPHlink's answer is too large."), kSyncErrorAnswerTooLarge);
    default:
        return syncError(kUploadFailed, kSyncErrorTransfer);
    }
}

// A failed call's result: a failure with a code of its own keeps it; every
// other one is the bad connection.
SyncCallActionResult failedCallResult(const Error& error)
{
    // An HTTP status of 500, for example, arrives as kSyncErrorTransfer and so ends as the bad
    // connection, while a time-out keeps its code and message.
    if (error.code == kSyncErrorTimedOut || error.code == kSyncErrorSecureConnection || error.code == kSyncErrorAnswerTooLarge)
        return SyncCallActionResult::syncCallActionWithStatus(false, {}, error);
    return SyncCallActionResult::syncCallActionResultBadConnection();
}

// Blanks go from both ends only. An XML declaration must stand at the very start of a document, so
// a line feed ahead of it would make the reply unreadable.
QString trimmedReply(const QByteArray& data)
{
    QString text = QString::fromUtf8(data);
    qsizetype b = 0, e = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char('\n') || c == QLatin1Char('\t') || c == QLatin1Char(' ') || c == QLatin1Char('\r'); };
    while (b < e && blank(text.at(b)))
        ++b;
    while (e > b && blank(text.at(e - 1)))
        --e;
    return text.mid(b, e - b);
}

// The system's trust plus the configured extra CA certificates; peers are
// always verified (no setting turns that off).
std::optional<QSslConfiguration> tlsConfiguration()
{
    const QString path = platform::configurationValue(sync_config::CACertificatesPath).value_or(QString());
    auto c = platform::net::verifyingTlsConfiguration(path);
    // Without a configuration prepareRequest refuses the request, so an unreadable certificate
    // file stops the call instead of silently leaving the system's trust alone.
    if (!c)
        logMessage("Sync", LogLevel::Warning, "No CA certificate could be read from %@", path);
    return c;
}

} // namespace

bool SyncCancellation::isCurrentThreadCancelled()
{
    return tCancelFlag && tCancelFlag->load();
}

// The flag in force is saved before the new one replaces it, so scopes can be nested. A scope must
// end on the thread that made it and in reverse order, because the destructor writes back to that
// thread's own variable.
SyncCancellation::Scope::Scope(Flag flag) : m_previous(std::move(tCancelFlag))
{
    tCancelFlag = std::move(flag);
}

SyncCancellation::Scope::~Scope()
{
    tCancelFlag = std::move(m_previous);
}

SyncService& SyncService::sharedSyncService()
{
    // The first call builds the object, even when several threads arrive together. It is never
    // deleted, so no destructor runs at exit.
    static SyncService* service = new SyncService();  // lives for the whole process
    return *service;
}

// The version is taken unchecked; execActionPost later refuses anything but 1.
std::unique_ptr<SyncService> SyncService::syncServiceWithVersion(int version, const QString& locale)
{
    auto s = std::make_unique<SyncService>();
    s->m_version = version;
    s->setUserLocale(locale);
    return s;
}

SyncService::SyncService()
{
    // The configuration is read once per object, so later changes to it do not reach an existing
    // client. Empty texts and a client version of 0 or less fall back to defaults; an empty device
    // identifier stays empty and is handled by validatedDeviceId.
    const SyncClientConfig config = syncClientConfig();
    m_deviceUID = config.deviceIdentifier;
    m_deviceType = config.deviceType.isEmpty() ? CrossPlatformHelper::deviceType() : config.deviceType;
    m_appVersion = config.clientVersion > 0 ? config.clientVersion : kClientVersion;
    m_userAgent = config.userAgent.isEmpty() ? SyncClientConfig::userAgentForVersion(QStringLiteral(TALLORA_VERSION)) : config.userAgent;
}

QString SyncService::userLocale() const
{
    // The lock covers the copy, so the caller holds its own string while another thread sets a new
    // locale.
    std::lock_guard<std::mutex> lock(m_lock);
    return m_userLocale;
}

void SyncService::setUserLocale(const QString& locale)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_userLocale = locale.isEmpty() ? QStringLiteral("en") : locale;
}

QString SyncService::sync2ServerBaseUrl()
{
    QString base = platform::configurationValue(sync_config::BaseURL).value_or(QString()).trimmed();
    // An address ending in "/sync" becomes "/sync/", so a path or query can simply be appended. A
    // missing address stays empty and later fails the scheme check in prepareRequest.
    if (!base.isEmpty() && !base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base;
}

QString SyncService::serverScriptURLString(const QString& path)
{
    return sync2ServerBaseUrl() + path;
}

QString SyncService::validatedDeviceId(const QString& login) const
{
    if (!m_deviceUID.isEmpty())
        return m_deviceUID;
    // With type "PC" and login "ann" this gives "UNKNOWN_PCDEVICEann". Both values go into one arg
    // call, so a "%2" inside the first is not replaced by the second.
    return QStringLiteral("UNKNOWN_%1DEVICE%2").arg(m_deviceType, login);
}

QString SyncService::encryptString(const QString& text, const QString& key)
{
    const auto cipher = AES::encryptString(text, key);
    // An empty result means that the enciphering failed; no other sign is given to the caller.
    if (!cipher)
        return {};
    return base64EncodedLines(*cipher);
}

QString SyncService::base64EncodedLines(const QByteArray& bytes)
{
    const QByteArray b64 = bytes.toBase64();
    QByteArray out;
    // Two characters of line break for each 64 of text make 1/32 more. 48 bytes give 64 characters
    // and no break; 49 bytes give 68, written as 64, a break and 4. There is no break after the
    // last line.
    out.reserve(b64.size() + b64.size() / 32 + 2);
    for (qsizetype i = 0; i < b64.size(); i += 64) {
        if (i > 0)
            out += "\r\n";
        out += b64.mid(i, 64);
    }
    return QString::fromLatin1(out);
}

QByteArray SyncService::base64Decoded(const QString& text)
{
    // Characters outside the alphabet (line breaks) are passed over.
    return QByteArray::fromBase64(text.toLatin1());
}

std::optional<QString> SyncService::decryptString(const QString& text, const QString& key)
{
    const QByteArray cipher = base64Decoded(text);
    // CBC ciphertext comes in whole blocks of 16 bytes, so empty or uneven input is turned away
    // before the cipher sees it.
    if (cipher.isEmpty() || cipher.size() % 16 != 0)
        return std::nullopt;
    std::optional<QByteArray> plain;
    // The cipher can fail by throwing or by answering nothing; both become the same empty result
    // here.
    try {
        plain = AES::decryptWithString(cipher, key);
    } catch (const CipherException&) {
        return std::nullopt;
    }
    if (!plain)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Storing into a QString makes the decoding happen now, before hasError is asked; with auto it
    // would be put off. Stateless makes a sequence cut off at the end an error too, so bytes that
    // are not UTF-8 give nothing instead of replacement characters.
    QString out = decoder.decode(*plain);
    if (decoder.hasError())
        return std::nullopt;
    return out;
}

void SyncService::postNotificationName(const QString& name, double value)
{
    NotificationCenter::defaultCenter().postNotificationName(name, ValueObject::make(value));
}

std::optional<URLRequest> SyncService::multipartRequest(const QString& action, const QVariantMap& args,
                                                        std::optional<Error>& error) const
{
    URLRequest request = URLHelper::postUrlRequestWithBaseAddressBoundary(sync2ServerBaseUrl() + QStringLiteral("?Action=") + action,
                                                                          args, m_userAgent);
    if (!prepareRequest(request)) {
        error = syncError(kBadConnection, kSyncErrorConnection);
        return std::nullopt;
    }
    return request;
}

bool SyncService::prepareRequest(URLRequest& request)
{
    const QUrl& url = request.url();
    // This check comes before the certificates are read, and an empty address fails it because it
    // has no scheme.
    if (url.scheme().toLower() != QLatin1String("https") || url.host().isEmpty()) {
        logMessage("Sync", LogLevel::Warning, "The sync service address is missing or not an HTTPS address");
        return false;
    }
    auto tls = tlsConfiguration();
    if (!tls)
        return false;
    request.setSslConfiguration(*tls);
    return true;
}

SyncCallActionResult SyncService::execAction(const QString& action, const QVariantMap& args)
{
    std::optional<Error> error;
    auto request = multipartRequest(action, args, error);
    if (!request)
        return SyncCallActionResult::syncCallActionResultBadConnection();
    QByteArray data;
    if (auto e = postRequest(*request, data, {}, false)) {
        // Must come before failedCallResult, which would turn a cancellation into a bad
        // connection.
        if (e->code == kSyncErrorCancelled)
            return SyncCallActionResult::cancelled();
        logMessage("Sync", LogLevel::Warning, "Call %@ failed: %@", action, e->message);
        return failedCallResult(*e);
    }
    SyncCallActionResult result = callResultFromActionResponseData(data);
    if (!result.status)
        logMessage("Sync", LogLevel::Info, "Call %@ answered status %i", action, result.statusCode);
    return result;
}

SyncCallActionResult SyncService::execActionPost(const QString& action, const QVariantMap& args)
{
    SyncCallOptions options;
    // A Commit call whose CommandType is exactly "commit" reports its upload; a Commit call of
    // another type stays quiet during the transfer. Other actions keep the default options and
    // report their download.
    if (action.compare(QLatin1String("Commit"), Qt::CaseInsensitive) == 0) {
        if (args.value(QStringLiteral("CommandType")).toString() == QLatin1String("commit"))
            options.isCommitConnection = true;
        else
            options.denyProgressNotification = true;
    }
    return execActionPost(action, args, options);
}

SyncCallActionResult SyncService::execActionPost(const QString& action, const QVariantMap& args, const SyncCallOptions& options)
{
    // Moves the progress to the start of this call's share, 0 when no minimum is given, before
    // anything is sent.
    postNotificationName(tallora_events::SyncNotificationCommitProgress, options.notificationMinValue.value_or(0.0));
    // Other protocol versions end here as a bad connection, without a request.
    if (m_version != 1)
        return SyncCallActionResult::syncCallActionResultBadConnection();
    std::optional<Error> error;
    auto request = multipartRequest(action, args, error);
    if (!request)
        return SyncCallActionResult::syncCallActionResultBadConnection();
    QByteArray data;
    if (auto e = postRequest(*request, data, options, true)) {
        if (e->code == kSyncErrorCancelled)
            return SyncCallActionResult::cancelled();
        logMessage("Sync", LogLevel::Warning, "Call %@ failed: %@", action, e->message);
        return failedCallResult(*e);
    }
    return callResultFromActionResponseData(data);
}

std::optional<Error> SyncService::postRequest(const URLRequest& request, QByteArray& outData, const SyncCallOptions& options,
                                              bool withProgress)
{
    qint64 dataSize = -1;
    qint64 received = 0;
    // Silences download progress only; upload progress has its own condition below.
    const bool quiet = !withProgress || options.isCommitConnection || options.denyProgressNotification;
    URLTaskHandlers handlers;
    // The flag is thread-local, so the answer is that of the thread on which the transport asks.
    handlers.isCancelled = [] { return SyncCancellation::isCurrentThreadCancelled(); };
    // A further response within the same call starts the count again.
    handlers.didReceiveResponse = [&](qint64 expected) {
        dataSize = expected;
        received = 0;
    };
    handlers.didReceiveData = [&](const QByteArray& chunk) {
        received += chunk.size();
        if (quiet)
            return;
        // The field ends at byte 30 + 16 = 46, so a chunk of more than 45 bytes can hold all of
        // it. It is looked at only while the transport has given no size. If the text is not a
        // positive number the size stays unknown and no progress is posted.
        if (dataSize <= 0 && chunk.size() > 45) {
            // The service writes the list's size at a fixed place of its start.
            bool ok = false;
            const qint64 announced = QString::fromUtf8(chunk.mid(30, 16)).trimmed().toLongLong(&ok);
            if (ok && announced > 0)
                dataSize = announced;
        }
        if (dataSize > 0)
            postNotificationName(tallora_events::SyncNotificationUpdateProgress, double(received) / double(dataSize));
    };
    if (withProgress && options.isCommitConnection && !options.denyProgressNotification) {
        handlers.didSendBodyData = [&](qint64 written, qint64 toWrite) {
            double progress = double(written) / double(toWrite);
            // Maps the share sent into the caller's range: with 0.2 and 0.6, half the body sent
            // gives 0.2 + 0.5 * 0.4 = 0.4. Without both bounds the plain share from 0 to 1 is
            // posted.
            if (options.notificationMinValue && options.notificationMaxValue)
                progress = *options.notificationMinValue + progress * (*options.notificationMaxValue - *options.notificationMinValue);
            postNotificationName(tallora_events::SyncNotificationCommitProgress, progress);
        };
    }
    // The handlers refer to local variables of this method, so they may be called only until run
    // returns.
    URLResult result = URLTask::run(request, handlers);
    outData = std::move(result.data);
    if (result.error) {
        // Asked first, because transferError would report a cancellation as a failed transfer.
        if (result.error->code == URLConnection::Cancelled)
            return syncError(QStringLiteral("ZEPHlink call cancelled."), kSyncErrorCancelled);
        logMessage("Sync", LogLevel::Warning, "Sync request to %@ failed: %@", request.url().host(), result.error->message);
        // Bytes of a reply that broke off are dropped, so the caller cannot read them as a whole
        // one.
        outData.clear();
        return transferError(*result.error);
    }
    // Only a 2xx answer carries a reply of the service: the body of an error
    // page (a proxy's, or the service's own when it fails) is never read as one.
    const int httpStatus = result.response.statusCode;
    if (httpStatus < 200 || httpStatus > 299) {
        logMessage("Sync", LogLevel::Warning, "Sync request to %@ answered HTTP status %i", request.url().host(), httpStatus);
        outData.clear();
        return syncError(kUploadFailed, kSyncErrorTransfer, {{QStringLiteral("HTTPStatus"), httpStatus}});
    }
    return std::nullopt;
}

SyncCallActionResult SyncService::callResultFromActionResponseData(const QByteArray& data)
{
    SyncCallActionResult result;
    // These starting values stand for a reply without a readable status. An empty body keeps them
    // and ends below as a status error with code -1.
    result.status = false;
    result.statusCode = -1;
    if (!data.isEmpty()) {
        result.responseXml = trimmedReply(data);
        auto dict = XMLReader::dictionaryForXMLString(result.responseXml);
        if (!dict) {
            logMessage("Sync", LogLevel::Warning, "The sync service's reply does not read as XML (%i bytes)", int(data.size()));
            return SyncCallActionResult::syncCallActionResultBadConnection();
        }
        result.responseXmlDict = *dict;
        const QString status = result.valueForElement(QStringLiteral("Status")).trimmed();
        bool ok = false;
        const int code = status.toInt(&ok);
        // toInt answers 0 on failure, and 0 means success here, so a missing or garbled Status has
        // to become -1 explicitly.
        result.statusCode = ok ? code : -1;
        result.status = result.statusCode == 0;
        result.statusReason = result.valueForElement(QStringLiteral("Reason"));
        result.statusReasonStringId = result.valueForElement(QStringLiteral("ReasonStringId"));
        // Reported as a connection error, yet the result keeps the parsed reply and the service's
        // reason, unlike the plain bad connection.
        if (result.statusCode == 27) {
            result.connectionError = syncError(result.statusReason, kSyncErrorConnection);
            return result;
        }
        if (result.status)
            return result;
    }
    const QString message = result.statusReason.isEmpty() ? QStringLiteral("Undefined error") : result.statusReason;
    // Dropping the tokens keeps later calls from using the refused ones again. The caller sees
    // only a bad connection; the status and reason of the reply are not passed on.
    if (result.statusCode == 2 || result.statusCode == 3) {
        invalidateAccessTokens();
        return SyncCallActionResult::syncCallActionResultBadConnection();
    }
    // The error carries the service's own status as its code, so a status of 5 gives an error with
    // code 5.
    result.statusError = syncError(message, result.statusCode);
    return result;
}
