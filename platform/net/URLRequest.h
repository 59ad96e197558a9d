#pragma once
// An HTTP request as the library builds it: address, method, headers in the
// order they were set, body, time-out, answer size cap, cache and cookie
// handling.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <optional>

class URLRequest {
public:
    enum class CachePolicy {
        UseProtocolCachePolicy,
        ReloadIgnoringLocalCacheData,
        ReloadIgnoringLocalAndRemoteCacheData,
    };

    URLRequest() = default;
    explicit URLRequest(QUrl url) : m_url(std::move(url)) {}

    const QUrl& url() const { return m_url; }
    void setURL(const QUrl& url) { m_url = url; }
    const QByteArray& HTTPMethod() const { return m_method; }
    void setHTTPMethod(const QByteArray& method) { m_method = method; }
    const QByteArray& HTTPBody() const { return m_body; }
    void setHTTPBody(const QByteArray& body) { m_body = body; }
    // Seconds the whole request may take, from the connection to the last
    // byte of the answer, after which it fails as timed out (a server that
    // trickles its answer does not hold it longer).
    double timeoutInterval() const { return m_timeout; }
    void setTimeoutInterval(double seconds) { m_timeout = seconds; }
    // The largest answer body taken, in bytes: a larger one (announced or
    // read so far) ends the request at once as AnswerTooLarge.
    static constexpr qint64 kDefaultMaximumAnswerBytes = qint64(64) << 20;
    qint64 maximumAnswerBytes() const { return m_maxAnswer; }
    void setMaximumAnswerBytes(qint64 bytes) { m_maxAnswer = bytes; }
    CachePolicy cachePolicy() const { return m_cachePolicy; }
    void setCachePolicy(CachePolicy p) { m_cachePolicy = p; }
    // Whether cookies are sent from and stored into the process's cookie store.
    bool HTTPShouldHandleCookies() const { return m_handleCookies; }
    void setHTTPShouldHandleCookies(bool on) { m_handleCookies = on; }
    // TLS settings (such as pinned certificates); the system's when unset.
    const std::optional<QSslConfiguration>& sslConfiguration() const { return m_ssl; }
    void setSslConfiguration(const QSslConfiguration& c) { m_ssl = c; }
    // The server's own (leaf) certificate in DER form that the connection
    // must present; empty for none. With a pin, the leaf is compared during
    // the handshake, before any byte of the request goes out, and a
    // mismatch ends the request with CertificatePinMismatch; the chain's own
    // verification is then replaced by the pin. Without one the chain and
    // host name are verified as usual.
    const QByteArray& pinnedCertificateDER() const { return m_pinnedDER; }
    void setPinnedCertificateDER(const QByteArray& der) { m_pinnedDER = der; }

    // Sets (replacing) or, with a null value, removes a header; names compare
    // without regard to case.
    void setValueForHTTPHeaderField(const QByteArray& value, const QByteArray& field);
    QByteArray valueForHTTPHeaderField(const QByteArray& field) const;
    const QList<QPair<QByteArray, QByteArray>>& allHTTPHeaderFields() const { return m_headers; }

private:
    QUrl m_url;
    QByteArray m_method = "GET";
    QByteArray m_body;
    double m_timeout = 60.0;
    qint64 m_maxAnswer = kDefaultMaximumAnswerBytes;
    CachePolicy m_cachePolicy = CachePolicy::UseProtocolCachePolicy;
    bool m_handleCookies = true;
    std::optional<QSslConfiguration> m_ssl;
    QByteArray m_pinnedDER;
    QList<QPair<QByteArray, QByteArray>> m_headers;
};
