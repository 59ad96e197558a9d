#pragma once
// The receipts storage in the user's cloud drive: receipt files by file name
// in the folder "/Tallora" of the drive.
//
// The access and refresh tokens live in the secret store only (one entry);
// a token an older version kept in plain under the user default
// "DROPBOX_KEY_AUTHENTICATED" is moved there once and the default removed.
// The tokens are read without blocking the main thread: until the secret
// store has answered the provider counts as signed out, and a sign-in asked
// meanwhile waits for that answer.
//
// The drive's paths ignore letter case, so a folder "tallora" is the
// receipts folder too, and a creation refused because the folder exists
// ("path/conflict/folder") counts as found. Deleting a file the drive no
// longer has counts as done.
#include "core/sync/receipts/DropboxClient.h"
#include "core/sync/receipts/DropboxSignIn.h"
#include "core/sync/receipts/SyncReceiptsService.h"

#include <memory>
#include <vector>

class DropboxCloudService : public SyncReceiptsService {
public:
    // The secret store's entry of the tokens, and the old plain default.
    static inline const QString kTokensSecretKey = QStringLiteral("DropboxCloudService.tokens");
    static inline const QString kOldTokenDefaultsKey = QStringLiteral("DROPBOX_KEY_AUTHENTICATED");

    DropboxCloudService();
    ~DropboxCloudService() override;

    // Makes the class known to the providers' registry.
    static void registerClass();

    int providerType() const override { return kDropboxProvider; }
    QString providerName() const override { return QStringLiteral("Dropbox"); }
    // The app key and the service's addresses are configured.
    bool isAvailable() const override;
    bool isAuthenticated() const override;

    QString accessToken() const;
    // Keeps the tokens (empty: signed out) here and in the secret store.
    void setTokens(const dropbox::Tokens::Pair& tokens);
    // The secret store has answered (or the tokens were set since).
    bool areTokensKnown() const { return m_tokensKnown; }
    // Runs fn once the tokens are known (at once when they are).
    void whenTokensKnown(std::function<void()> fn);

    void loginService(const QVariant& unused, Done complete, Done cancel, Failed error) override;
    // Ends a sign-in waiting for the browser (its cancel callback runs).
    void cancelLogin();
    bool isSigningIn() const { return m_signIn && m_signIn->isRunning(); }
    // The sign-in page of the running sign-in, for the panel that waits.
    QUrl signInPageURL() const { return m_signIn ? m_signIn->authorizeURL() : QUrl(); }
    void logoutServiceComplete(Done complete, Done cancel, Failed error) override;

    QString servicePhotosFolderPathAddTralingSlash(bool slash) const;
    QString servicePhotosFilePath(const QString& fileName) const;
    // Finds or makes the remote folder; success gets its path.
    void servicePhotosFolderPath(std::function<void(const Ptr&, const QString&)> success, Failed error);

    void isFileUploaded(const QString& path, Result complete, Failed error) override;
    void uploadFile(const QString& path, Result complete, Progress progress, Failed error) override;
    void downloadFile(const QString& destination, Result complete, Progress progress, Failed error) override;
    void deleteFile(const QString& pathOrName, Result complete, Failed error) override;
    void deleteFiles(const QStringList&) override {}
    void downloadFilesList(std::function<void(const QStringList&)> complete, Failed error) override;

private:
    using FolderWaiter = std::pair<std::function<void(const Ptr&, const QString&)>, Failed>;
    void loadTokens();
    // The client on the configuration now in force.
    DropboxClient& client();
    void folderFound(const QString& path);
    void folderFailed(const Error& error);
    // The client's answer as the provider's: success with the value taken
    // from the response, or the error; an error whose summary begins with
    // doneSummary answers success with whenDone instead.
    DropboxClient::Answer relay(Result complete, Failed error, std::function<QVariant(const QJsonObject&)> value,
                                const char* doneSummary = nullptr, const QVariant& whenDone = {});
    // Runs fn with the remote path of the file's name once the folder is known.
    void withRemotePath(const QString& pathOrName, Failed error, std::function<void(const QString& remote)> fn);

    std::shared_ptr<dropbox::Tokens> m_tokens = std::make_shared<dropbox::Tokens>();
    std::unique_ptr<DropboxClient> m_client;
    std::unique_ptr<DropboxSignIn> m_signIn;
    bool m_tokensKnown = false;
    std::vector<std::function<void()>> m_tokenWaiters;
    QString m_folderPath;
    bool m_findingFolder = false;
    std::vector<FolderWaiter> m_folderWaiters;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
