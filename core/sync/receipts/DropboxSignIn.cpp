/*
 * Takes the user through a browser sign-in by acting as a small local web server for the one
 * request that brings the result back. start() prepares the listener, the one-time values and the
 * page address; onConnection() and onReadable() then collect and check requests, and takeAnswer()
 * trades the accepted code for tokens on a pool thread. That worker gets copies only and comes
 * back through the main thread. finish() is the common end of an attempt: it raises m_generation,
 * which makes a result still under way stale.
 */
#include "core/sync/receipts/DropboxSignIn.h"

#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "platform/foundation/MainThread.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThreadPool>
#include <QUrlQuery>
#include <thread>

namespace {

// The longest request line and headers the listener reads from the browser.
constexpr qsizetype kMaxRequestBytes = 16 * 1024;

DropboxSignIn::BrowserOpener& opener()
{
    static DropboxSignIn::BrowserOpener o;
    return o;
}

int& testTimeout()
{
    static int seconds = 0;
    return seconds;
}

QString base64url(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The generator fills whole 32-bit words, so bytes must be a multiple of 4, or the last bytes
// would stay uninitialized. 32 bytes are 8 words and give 43 characters of text; 16 bytes are 4
// words and give 22.
QString randomToken(int bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(data.data()), bytes / 4);
    return base64url(data);
}

bool openInBrowser(const QUrl& url)
{
    if (opener())
        return opener()(url);
    // The address is one argument of the program, never a shell text.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromLatin1(url.toEncoded())});
}

Error signInError(int code, const QString& key)
{
    return Error(dropbox::kErrorDomain, code, key);
}

} // namespace

DropboxSignIn::DropboxSignIn(dropbox::Config config, QObject* parent) : QObject(parent), m_config(std::move(config))
{
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        if (!m_running)
            return;
        logMessage("NSLog", LogLevel::Info, "Dropbox sign-in: no answer from the browser in time");
        // finish() clears the callbacks, so this one is copied first and called last, when the
        // object is idle and can be started again.
        auto failed = m_failed;
        finish();
        if (failed)
            failed(signInError(dropbox::kErrorTimedOut, QStringLiteral("LBL_DROPBOX_SIGNIN_TIMED_OUT")));
    });
}

DropboxSignIn::~DropboxSignIn()
{
    *m_alive = false;
}

DropboxSignIn::BrowserOpener DropboxSignIn::setBrowserOpener(BrowserOpener o)
{
    BrowserOpener old = std::move(opener());
    opener() = std::move(o);
    return old;
}

void DropboxSignIn::setTimeoutForTesting(int seconds)
{
    testTimeout() = seconds;
}

QString DropboxSignIn::makeCodeVerifier()
{
    return randomToken(32);
}

QString DropboxSignIn::codeChallengeFor(const QString& verifier)
{
    // The hash covers the verifier's text, not the random bytes behind it, since the text is what
    // the exchange sends.
    return base64url(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256));
}

bool DropboxSignIn::start(std::function<void(const dropbox::Tokens::Pair&)> done, std::function<void()> cancelled,
                          std::function<void(const Error&)> failed)
{
    // A second start ends the first attempt, whose cancelled callback runs before anything new is
    // set up.
    if (m_running)
        cancel();
    m_lastError = {};
    if (!m_config.isComplete()) {
        m_lastError = signInError(dropbox::kErrorNotConfigured, QStringLiteral("LBL_RECEIPTS_STORAGE_NOT_CONFIGURED"));
        return false;
    }
    delete m_server;
    m_server = new QTcpServer(this);
    const int port = m_config.redirectURL.port(0);
    if (!m_server->listen(QHostAddress::LocalHost, quint16(port))) {
        logMessage("NSLog", LogLevel::Warning, "Dropbox sign-in: port %@ on 127.0.0.1 is not free", QString::number(port));
        m_lastError = signInError(dropbox::kErrorLocalFile, QStringLiteral("LBL_DROPBOX_SIGNIN_PORT_BUSY"));
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QTcpServer::newConnection, this, [this] { onConnection(); });
    m_redirect = m_config.redirectURL;
    // A configured address without a port listens on port 0, where the system picks a free one.
    // The port really in use goes into the redirect address: if 0 became 50123, the browser must
    // be sent to 50123. The exchange later sends this same address.
    m_redirect.setPort(m_server->serverPort());
    m_verifier = makeCodeVerifier();
    m_state = randomToken(16);

    QUrlQuery q;
    q.addQueryItem(QStringLiteral("client_id"), m_config.appKey);
    q.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
    q.addQueryItem(QStringLiteral("token_access_type"), QStringLiteral("offline"));
    q.addQueryItem(QStringLiteral("code_challenge"), codeChallengeFor(m_verifier));
    q.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    // Encoded beforehand because QUrlQuery would leave ':' and '/' as they are; here they become
    // %3A and %2F.
    q.addQueryItem(QStringLiteral("redirect_uri"), QString::fromLatin1(QUrl::toPercentEncoding(m_redirect.toString())));
    q.addQueryItem(QStringLiteral("state"), m_state);
    m_authorizeURL = m_config.authorizeURL;
    m_authorizeURL.setQuery(q);

    ++m_generation;
    // Stored only after the early returns above, so a start that failed there keeps no callback of
    // the caller.
    m_done = std::move(done);
    m_cancelled = std::move(cancelled);
    m_failed = std::move(failed);
    m_running = true;
    m_timeout.start((testTimeout() > 0 ? testTimeout() : kTimeoutSeconds) * 1000);
    logMessage("NSLog", LogLevel::Info, "Dropbox sign-in: waiting on 127.0.0.1:%@", QString::number(m_server->serverPort()));
    if (!openInBrowser(m_authorizeURL)) {
        // finish() drops the callbacks without running them, so the false result is the only
        // report the caller gets.
        finish();
        m_lastError = signInError(dropbox::kErrorLocalFile, QStringLiteral("LBL_DROPBOX_SIGNIN_NO_BROWSER"));
        return false;
    }
    return true;
}

void DropboxSignIn::cancel()
{
    if (!m_running)
        return;
    auto cancelled = m_cancelled;
    finish();
    if (cancelled)
        cancelled();
}

void DropboxSignIn::finish()
{
    ++m_generation;
    m_running = false;
    m_timeout.stop();
    if (m_server) {
        m_server->close();
        // Deleted later because this can run inside a signal of a socket that the server owns.
        m_server->deleteLater();
        m_server = nullptr;
    }
    m_verifier.fill(QLatin1Char(' '));
    m_verifier.clear();
    m_state.clear();
    m_done = nullptr;
    m_cancelled = nullptr;
    m_failed = nullptr;
}

void DropboxSignIn::onConnection()
{
    if (!m_server)
        return;
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        // A browser sends its request at once; a peer that does not is dropped.
        QTimer::singleShot(10000, socket, [socket] { socket->abort(); });
    }
}

void DropboxSignIn::answerBrowser(QTcpSocket* socket, int status, const QString& textKey)
{
    const QString text = LSTR(textKey).toHtmlEscaped();
    const QByteArray page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Tallora</title></head><body><p>" + text.toUtf8()
                            + "</p></body></html>";
    const QByteArray reason = status == 200 ? "OK" : status == 404 ? "Not Found" : "Bad Request";
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
                  + QByteArray::number(page.size()) + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + page);
    // Written out now, since an accepted answer makes takeAnswer() release the server and with it
    // this socket.
    socket->flush();
    socket->disconnectFromHost();
}

void DropboxSignIn::onReadable(QTcpSocket* socket)
{
    // A request can arrive in pieces, so what has come so far waits in a property of the socket
    // until the blank line that ends the headers.
    QByteArray buffered = socket->property("request").toByteArray() + socket->readAll();
    if (buffered.size() > kMaxRequestBytes) {
        socket->abort();
        return;
    }
    if (!buffered.contains("\r\n\r\n")) {
        socket->setProperty("request", buffered);
        return;
    }
    socket->setProperty("request", QByteArray());
    const QList<QByteArray> line = buffered.left(buffered.indexOf("\r\n")).split(' ');
    const QUrl target = line.size() == 3 ? QUrl::fromEncoded(line.at(1)) : QUrl();
    // Browsers also ask for things like an icon; such requests get a 404 and leave the sign-in
    // waiting.
    if (line.size() != 3 || line.at(0) != "GET" || target.path() != QLatin1String("/signin")) {
        answerBrowser(socket, 404, QStringLiteral("LBL_DROPBOX_SIGNIN_PAGE_UNKNOWN"));
        return;
    }
    const QUrlQuery query(target);
    // Once an answer is taken m_server is null while m_running stays true, so a repeat with the
    // right state is refused too. The empty check keeps a request without a state from matching a
    // cleared m_state.
    if (!m_running || !m_server || query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != m_state || m_state.isEmpty()) {
        // Not the answer to this sign-in (another page, an old tab or a
        // forged request): refused, and the sign-in goes on waiting.
        logMessage("NSLog", LogLevel::Warning, "Dropbox sign-in: an answer with another state was refused");
        answerBrowser(socket, 400, QStringLiteral("LBL_DROPBOX_SIGNIN_PAGE_REFUSED"));
        return;
    }
    const bool granted = query.hasQueryItem(QStringLiteral("code"));
    answerBrowser(socket, 200, granted ? QStringLiteral("LBL_DROPBOX_SIGNIN_PAGE_DONE") : QStringLiteral("LBL_DROPBOX_SIGNIN_PAGE_CANCELLED"));
    takeAnswer(query);
}

void DropboxSignIn::takeAnswer(const QUrlQuery& query)
{
    const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    if (code.isEmpty()) {
        logMessage("NSLog", LogLevel::Info, "Dropbox sign-in: refused in the browser (%@)",
                   query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded).left(40));
        cancel();
        return;
    }
    // The listener closes: one answer per sign-in. The flow runs on (and
    // Cancel still ends it) until the exchange has answered.
    auto done = m_done;
    auto failed = m_failed;
    const QString verifier = m_verifier;
    const QString redirect = m_redirect.toString();
    const dropbox::Config config = m_config;
    // If this is 5 when the worker starts, a cancel() makes it 6 and the late answer is dropped,
    // even when a new sign-in is already running.
    const quint64 generation = m_generation;
    // The waiting time covers the browser only, so the exchange is not cut off by it.
    m_timeout.stop();
    // Only the listener goes here; finish() would also clear the callbacks and make the coming
    // answer stale.
    if (m_server) {
        m_server->close();
        m_server->deleteLater();
        m_server = nullptr;
    }
    std::weak_ptr<bool> alive = m_alive;
    QPointer<DropboxSignIn> self(this);
    // requestTokens() returns only with its answer, so it runs off the main thread on copied
    // values.
    QThreadPool::globalInstance()->start([=] {
        const dropbox::TokenAnswer answer = dropbox::requestTokens(config, {{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                                                                            {QStringLiteral("code"), code},
                                                                            {QStringLiteral("client_id"), config.appKey},
                                                                            {QStringLiteral("redirect_uri"), redirect},
                                                                            {QStringLiteral("code_verifier"), verifier}});
        platform::performOnMainThread([=] {
            if (!alive.lock() || !self || self->m_generation != generation)
                return;
            // Ended before the callback, so the callback may start a new sign-in and sees
            // isRunning() as false.
            self->finish();
            if (answer.error) {
                if (failed)
                    failed(*answer.error);
            } else if (done) {
                done(answer.tokens);
            }
        }, false);
    });
}
