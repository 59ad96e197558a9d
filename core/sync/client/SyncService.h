#pragma once
// The client of the sync service.
//
// Every call is an HTTPS POST to the configured base address with the query
// "?Action=<name>"; parameter values travel enciphered (AES-128-CBC, zero
// vector, PKCS#7, Base64 with CRLF after every 64 characters) and the reply is
// an XML document whose "Status" decides. Certificates and host names are
// always checked; extra CA certificates to trust may be configured.
//
// Threads: a call blocks the thread that makes it (any thread, the main one
// included) and notices that thread's cancellation (SyncCancellation) within
// 0.5 s; a cancelled call ends with kSyncErrorCancelled, never as a success.
// The token caches are guarded by one lock that is never held while the
// network is waited for.
//
// Passwords, tokens, record keys and request bodies are never logged.
#include "core/sync/client/SyncCallActionResult.h"
#include "core/sync/client/SyncCommandDTO.h"
#include "core/sync/client/SyncCommitConflictsSolver.h"
#include "platform/net/URLRequest.h"

#include <QByteArray>
#include <QHash>
#include <QStringList>
#include <QVariantMap>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The cancellation of the calling thread, as the sync thread sets it.
class SyncCancellation {
public:
    using Flag = std::shared_ptr<std::atomic<bool>>;
    static Flag makeFlag() { return std::make_shared<std::atomic<bool>>(false); }
    static bool isCurrentThreadCancelled();

    // Makes flag the calling thread's cancellation while it lives.
    class Scope {
    public:
        explicit Scope(Flag flag);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Flag m_previous;
    };
};

// Names of the configuration settings of the client (all empty as shipped).
namespace sync_config {
inline const QString BaseURL = QStringLiteral("SyncServiceBaseURL");            // https://…/
inline const QString ApplicationId = QStringLiteral("SyncApplicationId");
inline const QString ApplicationKey = QStringLiteral("SyncApplicationKey");
inline const QString ApplicationSecret = QStringLiteral("SyncApplicationSecret");
inline const QString CACertificatesPath = QStringLiteral("SyncCACertificatesPath");  // PEM file, extra trust
} // namespace sync_config

// Options of a driven call.
struct SyncCallOptions {
    bool isCommitConnection = false;        // upload progress is posted
    bool denyProgressNotification = false;  // no progress at all
    std::optional<double> notificationMinValue;
    std::optional<double> notificationMaxValue;
};

class SyncService {
public:
    static constexpr int kClientVersion = 265;
    static constexpr int kChunkSize = 100;
    // The answer cap of the update download, which holds every command since
    // the device's revision (a first sync: the whole history of the book, at
    // about 1 KB a command); every other call keeps the network layer's 64 MiB.
    static constexpr qint64 kUpdateDownloadMaximumBytes = qint64(128) << 20;
    // The user information of a kSyncErrorUnreadableRecords error: the GIDs.
    static inline const QString kUnreadableObjectsKey = QStringLiteral("UNREADABLE_OBJECTS");

    // The process-wide client.
    static SyncService& sharedSyncService();
    // A client of its own (own token caches) with a protocol version and a
    // language ("en" when empty).
    static std::unique_ptr<SyncService> syncServiceWithVersion(int version, const QString& locale);

    SyncService();
    SyncService(const SyncService&) = delete;
    SyncService& operator=(const SyncService&) = delete;

    int syncServiceVersion() const { return m_version; }
    void setSyncServiceVersion(int v) { m_version = v; }
    QString userLocale() const;
    void setUserLocale(const QString& locale);
    QString deviceUID() const { return m_deviceUID; }
    QString deviceType() const { return m_deviceType; }
    qint64 appVersion() const { return m_appVersion; }

    // --- transport ---------------------------------------------------------
    static QString sync2ServerBaseUrl();
    static QString serverScriptURLString(const QString& path);
    QString validatedDeviceId(const QString& login) const;
    static QString encryptString(const QString& text, const QString& key);
    // Base64 (standard alphabet, "=" padding) with CRLF after every 64
    // characters; decoding passes over characters outside the alphabet.
    static QString base64EncodedLines(const QByteArray& bytes);
    static QByteArray base64Decoded(const QString& text);
    static std::optional<QString> decryptString(const QString& text, const QString& key);

    // Blocking call: the whole reply, no progress.
    SyncCallActionResult execAction(const QString& action, const QVariantMap& args);
    // Driven call with progress notifications.
    SyncCallActionResult execActionPost(const QString& action, const QVariantMap& args);
    SyncCallActionResult execActionPost(const QString& action, const QVariantMap& args, const SyncCallOptions& options);
    // Carries one request out; nothing or the error (transfer failure,
    // cancellation); the reply bytes in outData.
    std::optional<Error> postRequest(const URLRequest& request, QByteArray& outData, const SyncCallOptions& options,
                                     bool withProgress);
    // The reply mapped to a result (statuses 2 and 3 drop every token).
    SyncCallActionResult callResultFromActionResponseData(const QByteArray& data);

    // --- tokens and account actions -----------------------------------------
    std::optional<Error> requestToken();
    std::optional<Error> requestAccessTokenForLogin(const QString& login, const QString& password, SyncCallActionToken& token);
    std::optional<Error> checkUserAuthorityWithLogin(const QString& login, const QString& password);
    std::optional<Error> createAccountWithLogin(const QString& login, const QString& password, const QString& question1,
                                                const QString& answer1, const QString& question2, const QString& answer2);
    std::optional<Error> createAccountWithLogin(const QString& login, const QString& password);
    std::optional<Error> checkAccountExistanceLogin(const QString& login, bool& isExist);
    std::optional<Error> requestForgotenPasswordForLogin(const QString& login);
    std::optional<Error> changePasswordForUser(const QString& login, const QString& oldPassword, const QString& newPassword);
    std::optional<Error> getAccountRevisionLogin(const QString& login, const QString& password, int& revision);
    std::optional<Error> getUserSyncIdLogin(const QString& login, const QString& password, qint64& userId);
    std::optional<Error> getClientAppVersionLogin(const QString& login, const QString& password, qint64& appVersion);
    std::optional<Error> lockAccountLogin(const QString& login, const QString& password);
    std::optional<Error> unlockAccountLogin(const QString& login, const QString& password);
    std::optional<Error> setLocaleId(const QString& locale, const QString& login, const QString& password);
    void invalidateAccessTokens();
    void invalidateAccessTokenForLogin(const QString& login);

    // The "Token" parameter of the two signatures.
    static QString applicationSignature(const QString& appToken);
    static QString accountSignature(const SyncCallActionToken& accessToken);

    // --- exchange ------------------------------------------------------------
    // One exchange: download since commitCommandsRevision, optimise, settle
    // with the solver, make diffs full, upload. The update commands and the
    // new revision are handed back even when the upload failed. A download
    // holding a record that does not decipher or read ends it before the
    // upload with kSyncErrorUnreadableRecords, the GIDs under
    // kUnreadableObjectsKey.
    std::optional<Error> syncLogin(const QString& login, const QString& password, bool isSyncMigration,
                                   std::vector<SyncCommandDTO> commitCommandsArray, int commitCommandsRevision,
                                   SyncCommitConflictsSolver& commitConflictsResolver,
                                   std::vector<SyncCommandDTO>& updateSyncCommands, int& newRevision);
    std::optional<Error> updateDataLogin(const QString& login, const QString& password, int localRevision, QByteArray& data,
                                         int& dataRevision, QString& encryptionKey);
    // The update commands of a download, records deciphered; nothing with
    // the error when the download is a failure reply or does not read.
    std::optional<std::vector<SyncCommandDTO>> parseDownloadedData(const QByteArray& data, const QString& decryptionKey,
                                                                   int& dataRevision, std::optional<Error>* error = nullptr);
    static std::vector<SyncCommandDTO> optimizeCommitSyncCommandsArray(const std::vector<SyncCommandDTO>& commands, int dataRevision);
    static QVariantMap applyDiffDict(const QVariantMap& diffDict, const QVariantMap& dict);
    static void mergeCommitSyncCommands(std::vector<SyncCommandDTO>& commitCommands, std::vector<SyncCommandDTO>& lastUpdateSyncCommands,
                                        SyncCommitConflictsSolver& commitConflictsResolver,
                                        std::vector<SyncCommandDTO>& mergedCommitCommands,
                                        std::vector<SyncCommandDTO>& mergedUpdateCommands);
    std::optional<Error> converDiffToFullSyncCommands(std::vector<SyncCommandDTO>& commands, const QString& login, const QString& password);
    std::optional<Error> getDataLogin(const QString& login, const QString& password, const QString& GID, QByteArray& data, int& dataRevision);
    std::optional<Error> getGIDsListLogin(const QString& login, const QString& password, QStringList& outGIDsArray);

    // --- upload --------------------------------------------------------------
    // A success only when the service answered 2xx, well formed, status 0,
    // with a revision above localRevision (the one the commit is based on);
    // any other answer is an error and newRevision means nothing.
    std::optional<Error> commitDataLogin(const QString& login, const QString& password, std::vector<SyncCommandDTO> commitCommandsArray,
                                         int localRevision, int& newRevision);
    std::optional<Error> commitDataLoginSyncoAuth(const QString& login, const QString& password, const QVariantMap& postData,
                                                  int& newRevision);
    std::optional<Error> openSplittedCommit(const QString& login, const QString& password, int localDataRevision, int& newRevision);
    std::optional<Error> commitSplittedCommit(const QString& login, const QString& password, int syncCommandsStartOrder,
                                              int syncCommandsToatalCount, const std::vector<SyncCommandDTO>& syncCommandsArray,
                                              int openRevision);
    std::optional<Error> closeSplittedCommit(const QString& login, const QString& password, int openRevision);

    // Posts a progress event on the default notification centre.
    static void postNotificationName(const QString& name, double value);

    // The account's record key, from the login's access token (asked for
    // when there is none); blocking, never on the main thread.
    std::optional<Error> accountRecordKeyLogin(const QString& login, const QString& password, QString& recordKey);

private:
    std::optional<Error> accessToken(const QString& login, const QString& password, SyncCallActionToken& token);
    // An open or close step of a split commit, with the access token and no
    // progress shown.
    SyncCallActionResult quietCommitStep(const QString& login, const QString& password, const QString& step, int revision);
    std::optional<Error> appTokenText(QString& token);
    // The access token of an upload, which must carry the record key.
    std::optional<Error> uploadToken(const QString& login, const QString& password, SyncCallActionToken& token);
    // The parameters of a "Checkout" (gid only for one object's record).
    QVariantMap checkoutParameters(const SyncCallActionToken& token, const QString& login, const QString& commandType,
                                   int revision, const QString& gid = {}) const;
    QVariantMap commitParameters(const SyncCallActionToken& token, const QString& login, const QString& commandType, int revision) const;
    // Adds the per-command parameters; false when the thread was cancelled.
    bool appendCommandParameters(QVariantMap& args, const std::vector<SyncCommandDTO>& commands, size_t from, size_t count,
                                 const QString& recordKey, bool postPrepareProgress) const;
    static bool trimmedNoData(const QByteArray& data);
    // Checks that the request goes to an HTTPS address and gives it the
    // trust settings; false (logged) when it may not be sent.
    static bool prepareRequest(URLRequest& request);
    std::optional<URLRequest> multipartRequest(const QString& action, const QVariantMap& args, std::optional<Error>& error) const;
    SyncCallActionResult authRequest(const QString& login, const QString& password, const QString& appToken);

    int m_version = 1;
    QString m_deviceUID;
    QString m_deviceType;
    qint64 m_appVersion = kClientVersion;
    QString m_userAgent;

    mutable std::mutex m_lock;  // the fields below
    QString m_userLocale = QStringLiteral("en");
    SyncCallActionToken m_appToken;
    QHash<QString, SyncCallActionToken> m_usersTokensDict;
};
