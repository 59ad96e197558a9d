/*
 * Keeps receipt files in one Dropbox folder on behalf of a signed-in user. The token pair is
 * loaded from the secret store at construction, shared with the DropboxClient and written back
 * after a sign-in or a renewal. A file operation wraps its callbacks with relay, has
 * withRemotePath find or make the folder and then hands the remote path to the client, whose
 * answer comes back through relay on the main thread. The token, folder and waiter members have no
 * lock, so the methods that touch them belong on that thread.
 */
#include "core/sync/receipts/DropboxCloudService.h"

#include "core/foundation/Logging.h"
#include "core/manager/TalloraManager.h"
#include "platform/crypto/SecretStore.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

using platform::crypto::SecretStore;

namespace {

QByteArray tokensToSecret(const dropbox::Tokens::Pair& t)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("access_token"), t.access}, {QStringLiteral("refresh_token"), t.refresh}})
        .toJson(QJsonDocument::Compact);
}

dropbox::Tokens::Pair tokensFromSecret(const QByteArray& secret)
{
    const QJsonObject o = QJsonDocument::fromJson(secret).object();
    return {o.value(QStringLiteral("access_token")).toString(), o.value(QStringLiteral("refresh_token")).toString()};
}

// Matches a prefix because the service adds further parts, as in "path/not_found/..". Errors of
// another domain have an empty summary and do not match.
bool startsWith(const Error& error, const char* summary)
{
    return dropbox::errorSummary(error).startsWith(QLatin1String(summary));
}

} // namespace

void DropboxCloudService::registerClass()
{
    SyncReceiptsServicesFactory::registerServiceClass(QStringLiteral("DropboxCloudService"),
                                                      [] { return std::make_shared<DropboxCloudService>(); });
}

DropboxCloudService::DropboxCloudService()
{
    loadTokens();
}

// Callbacks under way hold weak copies of m_alive and test only whether they still lock, so no
// lasting shared copy of it may be made elsewhere.
DropboxCloudService::~DropboxCloudService()
{
    *m_alive = false;
}

DropboxClient& DropboxCloudService::client()
{
    // Read on each call; a changed configuration brings a new client with the same token object,
    // while calls under way finish with the old one. The returned reference lasts only until such
    // a change, so it should not be kept.
    const dropbox::Config config = dropbox::Config::fromConfiguration();
    if (!m_client || !(m_client->config() == config)) {
        std::weak_ptr<bool> alive = m_alive;
        m_client = std::make_unique<DropboxClient>(config, m_tokens, [this, alive](const dropbox::Tokens::Pair& renewed) {
            // Kept only while they are still the tokens in use: a disconnect
            // since the renewal leaves nothing in the secret store.
            const dropbox::Tokens::Pair now = alive.lock() ? m_tokens->get() : dropbox::Tokens::Pair{};
            if (!now.access.isEmpty() && now.access == renewed.access && now.refresh == renewed.refresh)
                SecretStore::shared().writeAsync(kTokensSecretKey, tokensToSecret(renewed), [](bool) {});
        });
    }
    return *m_client;
}

bool DropboxCloudService::isAvailable() const
{
    return dropbox::Config::fromConfiguration().isComplete();
}

bool DropboxCloudService::isAuthenticated() const
{
    return isAvailable() && !m_tokens->isEmpty();
}

QString DropboxCloudService::accessToken() const
{
    return m_tokens->get().access;
}

void DropboxCloudService::loadTokens()
{
    std::weak_ptr<bool> alive = m_alive;
    SecretStore::shared().readAsync(kTokensSecretKey, [this, alive](std::optional<QByteArray> secret) {
        if (!alive.lock())
            return;
        if (m_tokensKnown) {
            // Set meanwhile (a sign-in): the newer tokens stay.
            return;
        }
        dropbox::Tokens::Pair tokens = secret ? tokensFromSecret(*secret) : dropbox::Tokens::Pair{};
        auto defaults = UserDefaults::standardUserDefaults();
        const QString old = defaults->stringForKey(kOldTokenDefaultsKey);
        if (!old.isEmpty() || defaults->objectForKey(kOldTokenDefaultsKey).isValid()) {
            // An older version kept the token in plain: it moves to the secret store once.
            if (tokens.access.isEmpty() && tokens.refresh.isEmpty() && !old.isEmpty()) {
                // The old value is taken only when the secret store has no pair. It brings no
                // refresh token, so it cannot be renewed once it expires.
                tokens.access = old;
                SecretStore::shared().writeAsync(kTokensSecretKey, tokensToSecret(tokens), [](bool) {});
            }
            defaults->removeObjectForKey(kOldTokenDefaultsKey);
            defaults->synchronize();
            logMessage("NSLog", LogLevel::Info, "Dropbox: the token kept in the settings moved to the secret store");
        }
        m_tokens->set(tokens);
        // Set before the waiters run: loginService calls itself from there and would queue again
        // if the flag were still false.
        m_tokensKnown = true;
        auto waiters = std::move(m_tokenWaiters);
        m_tokenWaiters.clear();
        for (auto& fn : waiters)
            fn();
        // The receipts timer was armed before the secret store answered.
        if (isAuthenticated())
            if (auto* facade = TalloraManager::existingSharedManager())
                facade->startReceiptSyncHandlerIfStorageConnected();
    });
}

void DropboxCloudService::whenTokensKnown(std::function<void()> fn)
{
    if (m_tokensKnown)
        fn();
    else
        m_tokenWaiters.push_back(std::move(fn));
}

void DropboxCloudService::setTokens(const dropbox::Tokens::Pair& tokens)
{
    // Memory comes first, so calls use the new pair at once, whatever the store does. An empty
    // pair means a disconnect and removes the secret instead of storing blanks.
    m_tokens->set(tokens);
    m_tokensKnown = true;
    if (tokens.access.isEmpty() && tokens.refresh.isEmpty())
        SecretStore::shared().removeAsync(kTokensSecretKey, [](bool) {});
    else
        SecretStore::shared().writeAsync(kTokensSecretKey, tokensToSecret(tokens), [](bool kept) {
            if (!kept)
                logMessage("NSLog", LogLevel::Warning, "Dropbox: the secret store did not keep the tokens; they last this run");
        });
}

void DropboxCloudService::loginService(const QVariant& unused, Done complete, Done cancel, Failed error)
{
    // Until the store has answered, an empty pair does not mean signed out; starting now could put
    // a user who is already connected through the sign-in again.
    if (!m_tokensKnown) {
        std::weak_ptr<bool> alive = m_alive;
        whenTokensKnown([this, alive, unused, complete, cancel, error] {
            if (alive.lock())
                loginService(unused, complete, cancel, error);
        });
        return;
    }
    auto self = shared_from_this();
    if (isAuthenticated()) {
        if (complete)
            complete(self);
        return;
    }
    if (m_signIn)
        m_signIn->cancel();
    m_signIn = std::make_unique<DropboxSignIn>(dropbox::Config::fromConfiguration());
    std::weak_ptr<SyncReceiptsService> weak = self;
    // The callbacks hold the service weakly because it owns m_signIn; a shared pointer stored
    // there would form a cycle that keeps both alive.
    const bool started = m_signIn->start(
        [this, weak, complete](const dropbox::Tokens::Pair& tokens) {
            auto s = weak.lock();
            if (!s)
                return;
            setTokens(tokens);
            logMessage("NSLog", LogLevel::Info, "Dropbox: signed in");
            if (complete)
                complete(s);
        },
        [weak, cancel] {
            if (auto s = weak.lock(); s && cancel)
                cancel(s);
        },
        [weak, error](const Error& e) {
            if (auto s = weak.lock(); s && error)
                error(s, e);
        });
    if (!started && error) {
        const Error e = m_signIn->lastError();
        platform::performOnMainThread([weak, error, e] {
            if (auto s = weak.lock())
                error(s, e);
        }, false);
    }
}

void DropboxCloudService::cancelLogin()
{
    if (m_signIn)
        m_signIn->cancel();
}

void DropboxCloudService::logoutServiceComplete(Done complete, Done, Failed)
{
    // The pending sign-in is cancelled before the pair is cleared, so that it does not put new
    // tokens back. Clearing also makes Tokens::replace fail for a renewal under way, whose
    // expected pair no longer matches.
    cancelLogin();
    setTokens({});
    logMessage("NSLog", LogLevel::Error, "Dropbox - called logoutServiceComplete");
    if (complete)
        complete(shared_from_this());
}

QString DropboxCloudService::servicePhotosFolderPathAddTralingSlash(bool slash) const
{
    // Before a lookup has succeeded this is only the default path: a folder name of "Photos" gives
    // "/Photos", or "/Photos/" with the slash. Afterwards it is the path the lookup found.
    const QString folder = m_folderPath.isEmpty() ? QStringLiteral("/") + servicePhotosFolderName() : m_folderPath;
    return slash ? folder + QLatin1Char('/') : folder;
}

QString DropboxCloudService::servicePhotosFilePath(const QString& fileName) const
{
    return servicePhotosFolderPathAddTralingSlash(true) + fileName;
}

void DropboxCloudService::folderFound(const QString& path)
{
    m_folderPath = path;
    m_findingFolder = false;
    auto waiters = std::move(m_folderWaiters);
    m_folderWaiters.clear();
    for (auto& w : waiters)
        if (w.first)
            w.first(shared_from_this(), path);
}

void DropboxCloudService::folderFailed(const Error& error)
{
    // The path stays empty and the flag is cleared before the waiters run, so a later request,
    // even one made by a waiter, starts a new search. It joins the emptied list, not the one being
    // walked.
    m_findingFolder = false;
    auto waiters = std::move(m_folderWaiters);
    m_folderWaiters.clear();
    for (auto& w : waiters)
        if (w.second)
            w.second(shared_from_this(), error);
}

void DropboxCloudService::servicePhotosFolderPath(std::function<void(const Ptr&, const QString&)> success, Failed error)
{
    if (!m_folderPath.isEmpty()) {
        if (success)
            success(shared_from_this(), m_folderPath);
        return;
    }
    // Queued before the flag is tested, so the caller that starts the search is answered like the
    // rest. Three uploads at once thus cause one search, where separate ones could each try to
    // create the folder.
    m_folderWaiters.emplace_back(std::move(success), std::move(error));
    if (m_findingFolder)
        return;
    m_findingFolder = true;
    std::weak_ptr<bool> alive = m_alive;
    const QString name = servicePhotosFolderName();
    client().listFolder(QString(), [this, alive, name](const QList<QJsonObject>& entries, const OptionalError& listError) {
        if (!alive.lock())
            return;
        if (listError)
            return folderFailed(*listError);
        // The drive's paths ignore case: "tallora" is the same folder.
        for (const QJsonObject& e : entries)
            if (e.value(QStringLiteral(".tag")).toString() == QLatin1String("folder")
                && e.value(QStringLiteral("name")).toString().compare(name, Qt::CaseInsensitive) == 0) {
                const QString display = e.value(QStringLiteral("path_display")).toString();
                return folderFound(display.isEmpty() ? QStringLiteral("/") + name : display);
            }
        const QString folder = QStringLiteral("/") + name;
        // If the folder appeared after the listing, the conflict counts as success; the response
        // is then empty and the path that was asked for is used.
        client().createFolder(folder, [this, alive, folder](const QJsonObject& response, const OptionalError& createError) {
            if (!alive.lock())
                return;
            if (createError && !startsWith(*createError, "path/conflict/folder"))
                return folderFailed(*createError);
            const QString made = response.value(QStringLiteral("metadata")).toObject().value(QStringLiteral("path_display")).toString();
            folderFound(made.isEmpty() ? folder : made);
        });
    });
}

void DropboxCloudService::withRemotePath(const QString& pathOrName, Failed error, std::function<void(const QString&)> fn)
{
    // Only the last part of a path counts: "/data/in/a.jpg" becomes "a.jpg" in the folder. A path
    // ending in a slash has no name and is refused like a hidden file, with the error called
    // before this method returns.
    const QString name = QFileInfo(pathOrName).fileName();
    if (name.isEmpty() || name.startsWith(QLatin1Char('.'))) {
        if (error)
            error(shared_from_this(), Error(dropbox::kErrorDomain, dropbox::kErrorLocalFile, QStringLiteral("LBL_RECEIPTS_LOCAL_FILE_FAILED")));
        return;
    }
    servicePhotosFolderPath([fn, name](const Ptr&, const QString& folder) { fn(folder + QLatin1Char('/') + name); }, error);
}

// Picks one of three ends: an error whose summary starts with doneSummary completes with whenDone,
// another error goes to `error`, and a success completes with value(response). A null doneSummary
// turns the first off. The text is kept as a pointer, so it must be a literal or outlive the call.
DropboxClient::Answer DropboxCloudService::relay(Result complete, Failed error, std::function<QVariant(const QJsonObject&)> value,
                                                const char* doneSummary, const QVariant& whenDone)
{
    std::weak_ptr<bool> alive = m_alive;
    return [this, alive, complete, error, value, doneSummary, whenDone](const QJsonObject& response, const OptionalError& e) {
        if (!alive.lock())
            return;
        auto self = shared_from_this();
        if (e && doneSummary && startsWith(*e, doneSummary)) {
            if (complete)
                complete(self, whenDone);
        } else if (e) {
            if (error)
                error(self, *e);
        } else if (complete) {
            complete(self, value(response));
        }
    };
}

void DropboxCloudService::isFileUploaded(const QString& path, Result complete, Failed error)
{
    // A missing file is an answer (0), not a failure.
    auto answer = relay(complete, error, [](const QJsonObject& r) { return QVariant(r.contains(QStringLiteral("name")) ? 1 : 0); },
                        "path/not_found", 0);
    // The bare `this` holds here, because a queued folder request is answered only by folderFound
    // and folderFailed, which run after an alive test.
    withRemotePath(path, error, [this, answer](const QString& remote) { client().getMetadata(remote, answer); });
}

void DropboxCloudService::uploadFile(const QString& path, Result complete, Progress, Failed error)
{
    auto answer = relay(complete, error, [](const QJsonObject& r) { return QVariant(r.toVariantMap()); });
    withRemotePath(path, error, [this, path, answer](const QString& remote) { client().uploadFile(path, remote, answer); });
}

void DropboxCloudService::downloadFile(const QString& destination, Result complete, Progress, Failed error)
{
    auto answer = relay(complete, error, [destination](const QJsonObject&) { return QVariant(destination); });
    // The destination's file name also names the remote file, so the two cannot differ. The result
    // is the local path, given once the file is in place.
    withRemotePath(destination, error, [this, destination, answer](const QString& remote) { client().downloadFile(remote, destination, answer); });
}

void DropboxCloudService::deleteFile(const QString& pathOrName, Result complete, Failed error)
{
    // A file the drive no longer has is deleted: the queue stops asking.
    auto answer = relay(complete, error, [](const QJsonObject& r) { return QVariant(r.toVariantMap()); }, "path_lookup/not_found");
    // Deleting reports a missing file under "path_lookup", not "path" as the metadata call does,
    // so the two prefixes are not interchangeable.
    withRemotePath(pathOrName, error, [this, answer](const QString& remote) { client().deleteFile(remote, answer); });
}

void DropboxCloudService::downloadFilesList(std::function<void(const QStringList&)> complete, Failed error)
{
    std::weak_ptr<bool> alive = m_alive;
    servicePhotosFolderPath(
        [this, alive, complete, error](const Ptr&, const QString& folder) {
            client().listFolder(folder, [this, alive, complete, error](const QList<QJsonObject>& entries, const OptionalError& e) {
                if (!alive.lock())
                    return;
                if (e)
                    return error ? error(shared_from_this(), *e) : void();
                QStringList names;
                // Whatever is not tagged as a folder is listed by its bare name, a form the other
                // file methods accept.
                for (const QJsonObject& entry : entries)
                    if (entry.value(QStringLiteral(".tag")).toString() != QLatin1String("folder"))
                        names << entry.value(QStringLiteral("name")).toString();
                if (complete)
                    complete(names);
            });
        },
        error);
}
