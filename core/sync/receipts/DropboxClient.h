#pragma once
// A client of the cloud drive's file API (version 2) for the receipts
// provider: listing a folder (every page), making a folder, deleting,
// reading a file's metadata, uploading and downloading one file.
//
// Every call runs on a worker of the client's own and answers once, on the
// main thread. The access token is sent as a bearer token; an answer that
// says the token expired renews it once with the refresh token and sends the
// call again. Answers 429 and 503 are sent again after the service's
// Retry-After (at most 60 s, at most three times). A download is written to a
// temporary file beside the destination and renamed into place only when it
// is whole. Nothing of a token, code or file content is logged.
//
// The service's addresses and the app key are deployment configuration
// (resources/configuration/dropbox.json ships them empty).
#include "platform/foundation/Error.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <mutex>

namespace dropbox {

inline const QString kErrorDomain = QStringLiteral("DropboxErrorDomain");

// Error codes of kErrorDomain beyond the HTTP statuses the service answers
// with (409 for a refused path, 401 for a token, 429 and 503 when busy).
constexpr int kErrorTransport = -2;
constexpr int kErrorBadAnswer = -3;
constexpr int kErrorLocalFile = -4;
constexpr int kErrorNotConfigured = -5;
constexpr int kErrorTimedOut = -6;

// The service's error summary of a failed call ("path/not_found/.."), empty
// for failures of another kind.
QString errorSummary(const Error& error);

struct Config {
    QString appKey;
    QUrl authorizeURL;  // the sign-in page
    QUrl apiURL;        // remote procedures and the token end point
    QUrl contentURL;    // uploads and downloads
    QUrl redirectURL;   // http://127.0.0.1[:port]/signin
    QString caCertificatesPath;  // extra trust in PEM (a test service's CA)

    // The configured values ("DropboxAppKey", "DropboxAuthorizeURL",
    // "DropboxAPIURL", "DropboxContentURL", "DropboxRedirectURL",
    // "DropboxCACertificatesPath").
    static Config fromConfiguration();
    // An app key, HTTPS service addresses and a loopback redirect address
    // on 127.0.0.1 with the path "/signin".
    bool isComplete() const;
    bool operator==(const Config&) const = default;
};

// The tokens of the signed-in user, shared by the client's workers.
class Tokens {
public:
    struct Pair {
        QString access;
        QString refresh;
    };
    Pair get() const;
    void set(const Pair& pair);
    // Sets next only while the tokens are still expected; answers whether it did.
    bool replace(const Pair& expected, const Pair& next);
    bool isEmpty() const;

private:
    mutable std::mutex m_lock;
    Pair m_pair;
};

// One request to the token end point ("/oauth2/token" of the API address)
// with the form's fields, on the calling worker thread; the new tokens (a
// refresh token only when the service sent one), or the failure.
struct TokenAnswer {
    Tokens::Pair tokens;
    OptionalError error;
};
TokenAnswer requestTokens(const Config& config, const QList<QPair<QString, QString>>& form);

} // namespace dropbox

class DropboxClient {
public:
    using Answer = std::function<void(const QJsonObject& response, const OptionalError& error)>;
    using Listing = std::function<void(const QList<QJsonObject>& entries, const OptionalError& error)>;
    // Told (on the main thread) when a renewal brought a new access token.
    using Renewed = std::function<void(const dropbox::Tokens::Pair&)>;

    DropboxClient(dropbox::Config config, std::shared_ptr<dropbox::Tokens> tokens, Renewed renewed);
    ~DropboxClient();
    const dropbox::Config& config() const;
    DropboxClient(const DropboxClient&) = delete;
    DropboxClient& operator=(const DropboxClient&) = delete;

    // Every entry of the folder ("" for the root), following "has_more".
    void listFolder(const QString& path, Listing done);
    void createFolder(const QString& path, Answer done);
    void deleteFile(const QString& path, Answer done);
    void getMetadata(const QString& path, Answer done);
    void uploadFile(const QString& localPath, const QString& remotePath, Answer done);
    // The answer's response is the file's metadata.
    void downloadFile(const QString& remotePath, const QString& localPath, Answer done);

    // The text of the Dropbox-API-Arg header for the argument: JSON with
    // every character outside printable ASCII escaped, as HTTP headers need.
    static QByteArray apiArgHeader(const QJsonObject& argument);
    // The longest wait honoured for a Retry-After, and how often.
    static constexpr int kMaxRetryAfterSeconds = 60;
    static constexpr int kMaxRetries = 3;

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};
