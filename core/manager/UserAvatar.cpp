/*
 * Keeps one avatar picture per sync user on disk and refreshes it from the avatar service.
 * avatarImage answers from the cached file or a bundled picture and never touches the network.
 * isAvatarImageOutdated tells when loadGravatarIcon is due, which builds the address and fetches
 * on a detached thread, then stores the picture and reports on the main thread. The file at
 * avatarFilePath is the state these functions share.
 */
#include "core/manager/UserAvatar.h"

#include "core/foundation/FSHelper.h"
#include "core/foundation/Logging.h"
#include "core/foundation/MD5Addition.h"
#include "core/model/User.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Resources.h"
#include "platform/net/URLConnection.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <thread>

namespace {

const QString kAvatarServiceSetting = QStringLiteral("AvatarServiceBaseAddress");

// A null user and a sync id of 0 or below both count as having no account.
bool hasSyncAccount(const std::shared_ptr<User>& user)
{
    return user && user->syncUserId() > 0;
}

QImage namedImage(const char* name)
{
    return QImage(platform::resourcePath(QStringLiteral("images/%1.png").arg(QLatin1String(name))));
}

} // namespace

namespace UserAvatar {

QString userDataFolderPath(const std::shared_ptr<User>& user)
{
    const qint64 id = user ? user->syncUserId() : 0;
    // Id 57 gives the folder "/57"; a null user, 0 and a negative id all share "/0".
    const QString path = FSHelper::applicationDataDirectory() + QStringLiteral("/%1").arg(id > 0 ? id : 0);
    if (!QFileInfo::exists(path))
        QDir().mkpath(path);
    return path;
}

QString avatarFilePath(const std::shared_ptr<User>& user)
{
    return userDataFolderPath(user) + QStringLiteral("/avatar.png");
}

QImage avatarImage(const std::shared_ptr<User>& user)
{
    // QImage stays null when the file is missing or cannot be decoded, so a damaged cache file
    // also falls back to a bundled picture.
    QImage cached(avatarFilePath(user));
    if (!cached.isNull())
        return cached;
    return hasSyncAccount(user) ? namedImage("icon-large-transparent") : namedImage("avatar_anonymous");
}

bool isAvatarImageOutdated(const std::shared_ptr<User>& user)
{
    if (!hasSyncAccount(user))
        return false;
    const QFileInfo info(avatarFilePath(user));
    if (!info.exists())
        return true;
    const QDateTime modified = info.lastModified();
    if (!modified.isValid())
        return true;
    // Strictly greater: a file exactly 86400 seconds old is still fresh, and one dated in the
    // future has a negative age and is fresh too.
    return modified.secsTo(QDateTime::currentDateTimeUtc()) > kAvatarLifetime;
}

void setAvatarImage(const std::shared_ptr<User>& user, const std::optional<QImage>& image)
{
    const QString path = avatarFilePath(user);
    if (!image || image->isNull()) {
        QFile::remove(path);
        return;
    }
    // QSaveFile writes to a temporary file and replaces the old picture only in commit, so a
    // failure at any of the three steps leaves the previous avatar in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !image->save(&file, "PNG") || !file.commit())
        logMessage("General", LogLevel::Warning, "Avatar: the cached picture could not be written");
}

std::optional<QUrl> avatarAddressForLogin(const QString& login)
{
    const std::optional<QString> base = platform::configurationValue(kAvatarServiceSetting);
    if (login.isEmpty() || !base || base->trimmed().isEmpty())
        return std::nullopt;
    QString address = base->trimmed();
    // "/avatar/" brings its own slash, so a base ending in one or more slashes must lose them
    // first.
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    const QUrl url(address + QStringLiteral("/avatar/") + stringFromMD5(login) + QStringLiteral("?s=112&d=404"));
    if (!url.isValid())
        return std::nullopt;
    return url;
}

void loadGravatarIcon(const std::shared_ptr<User>& user, std::function<void(const QImage&)> success,
                      std::function<void()> error)
{
    // The login is read here, on the calling thread; the worker only hands the user on to the main
    // thread.
    const QString login = user ? user->syncLogin() : QString();
    std::thread([user, login, success = std::move(success), error = std::move(error)] {
        QByteArray data;
        if (const std::optional<QUrl> url = avatarAddressForLogin(login)) {
            URLRequest request(*url);
            request.setTimeoutInterval(30);
            const URLResult result = URLConnection::sendSynchronousRequest(request);
            // The service answers "not found" for a login without a picture:
            // any error status counts as no answer.
            if (!result.error && result.response.statusCode >= 200 && result.response.statusCode < 300)
                data = result.data;
        }
        platform::performOnMainThread([user, data, success, error] {
            QImage image;
            if (!data.isEmpty())
                image.loadFromData(data);
            if (image.isNull()) {
                // Nothing usable came back: keep the picture cached before.
                if (!data.isEmpty())
                    logMessage("General", LogLevel::Warning, "Avatar: the answer is not a picture");
                if (error)
                    error();
                return;
            }
            setAvatarImage(user, image);
            if (success)
                success(image);
        });
    }).detach();
}

} // namespace UserAvatar
