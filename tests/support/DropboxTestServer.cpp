/*
 * Runs a scripted cloud drive for a test and translates between its JSON commands and Qt types.
 * Once the script reports a port, the constructor points the configuration at it, and the
 * destructor clears those keys again. Most methods send one command and unpack the reply before
 * returning, but a fetch finishes later and leaves its status in a shared integer.
 */
#include "DropboxTestServer.h"

#include "platform/foundation/Configuration.h"
#include "platform/net/URLConnection.h"

namespace {

// A key set in the constructor must also stand here, or its value outlives the object and reaches
// the next test.
const char* const kKeys[] = {"DropboxAppKey", "DropboxAuthorizeURL", "DropboxAPIURL", "DropboxContentURL", "DropboxRedirectURL",
                             "DropboxCACertificatesPath"};

} // namespace

DropboxTestServer::DropboxTestServer(int pageSize)
{
    // The certificate path lies in m_dir, which is declared before m_server and so exists first
    // and is removed last.
    m_port = m_server.start(QStringLiteral("dropbox_test_server.py"), {QStringLiteral("--ca-out"), caPath(), QStringLiteral("--app-key"), kAppKey,
                                                                         QStringLiteral("--page-size"), QString::number(pageSize)});
    if (!m_port)
        return;
    platform::setConfigurationValue(QStringLiteral("DropboxAppKey"), kAppKey);
    platform::setConfigurationValue(QStringLiteral("DropboxAuthorizeURL"), baseURL() + QStringLiteral("/oauth2/authorize"));
    platform::setConfigurationValue(QStringLiteral("DropboxAPIURL"), baseURL());
    platform::setConfigurationValue(QStringLiteral("DropboxContentURL"), baseURL());
    platform::setConfigurationValue(QStringLiteral("DropboxRedirectURL"), QStringLiteral("http://127.0.0.1:0/signin"));
    platform::setConfigurationValue(QStringLiteral("DropboxCACertificatesPath"), caPath());
}

// Clears the keys instead of restoring earlier values, so the lifetimes of two such objects should
// not overlap.
DropboxTestServer::~DropboxTestServer()
{
    for (const char* key : kKeys)
        platform::setConfigurationValue(QString::fromLatin1(key), std::nullopt);
}

QJsonArray DropboxTestServer::requests(const QString& path)
{
    QJsonArray out;
    for (const QJsonValue& v : log())
        if (v.toObject().value("path").toString() == path)
            out.append(v);
    return out;
}

// File contents travel as base64, because JSON strings cannot carry arbitrary bytes; seed()
// encodes the same way.
QMap<QString, QByteArray> DropboxTestServer::files()
{
    QMap<QString, QByteArray> out;
    const QJsonObject all = call({{"cmd", "files"}}).value("files").toObject();
    for (auto it = all.begin(); it != all.end(); ++it)
        out.insert(it.key(), QByteArray::fromBase64(it.value().toString().toLatin1()));
    return out;
}

QStringList DropboxTestServer::folders()
{
    QStringList out;
    for (const QJsonValue& v : call({{"cmd", "files"}}).value("folders").toArray())
        out << v.toString();
    return out;
}

void DropboxTestServer::seed(const QString& path, const QByteArray& content)
{
    call({{"cmd", "seed"}, {"path", path}, {"content", QString::fromLatin1(content.toBase64())}});
}

// A negative retryAfter leaves the field out, whereas 0 is sent; an empty body is left out too.
void DropboxTestServer::force(const QString& path, int status, int times, int retryAfter, const QJsonObject& body)
{
    QJsonObject c{{"cmd", "force"}, {"path", path}, {"status", status}, {"times", times}};
    if (retryAfter >= 0)
        c.insert("retry_after", retryAfter);
    if (!body.isEmpty())
        c.insert("body", body);
    call(c);
}

QUrl DropboxTestServer::browserAnswer(const QUrl& authorize, bool allow)
{
    const QJsonObject a = call({{"cmd", "authorize"}, {"url", QString::fromLatin1(authorize.toEncoded())}, {"deny", !allow}});
    return QUrl::fromEncoded(a.value("location").toString().toLatin1());
}

// Returns at once, with the status at 0 until the answer comes and -1 on an error. The callback
// holds its own share of the integer, so it may finish after this object is gone.
void DropboxTestServer::fetch(const QUrl& url)
{
    *m_lastStatus = 0;
    URLRequest request(url);
    request.setHTTPShouldHandleCookies(false);
    request.setTimeoutInterval(10);
    URLConnection::sendAsynchronousRequest(request, [status = m_lastStatus](const URLResult& r) {
        *status = r.error ? -1 : r.response.statusCode;
    });
}

void DropboxTestServer::playBrowser(const QUrl& authorize, bool allow)
{
    fetch(browserAnswer(authorize, allow));
}
