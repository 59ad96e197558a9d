#pragma once
// The picture of a user in the side bar: the avatar that the avatar service
// keeps for the user's sync login, cached in the user's data folder for a
// day; a fixed picture for a user without a sync account.
//
// The service's base address is the configuration setting
// "AvatarServiceBaseAddress"; with none configured no download is tried.
#include <QImage>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class User;

namespace UserAvatar {

// Seconds after which a cached avatar is downloaded again.
constexpr double kAvatarLifetime = 86400;

// The application data directory followed by "/" and the user's sync id
// ("0" without one); created with its parents when missing.
QString userDataFolderPath(const std::shared_ptr<User>& user);
// userDataFolderPath + "/avatar.png".
QString avatarFilePath(const std::shared_ptr<User>& user);

// The cached avatar; else "avatar_anonymous" for a user without a sync
// account, else "icon-large-transparent".
QImage avatarImage(const std::shared_ptr<User>& user);
// Never for a user without a sync account; otherwise when there is no
// cached file or it was written more than a day ago.
bool isAvatarImageOutdated(const std::shared_ptr<User>& user);
// Writes the image as PNG to the cached file (whole); no image deletes it.
void setAvatarImage(const std::shared_ptr<User>& user, const std::optional<QImage>& image);

// The address of the avatar of a login: base "/avatar/" MD5(login) "?s=112&d=404";
// nothing without a configured base address or login.
std::optional<QUrl> avatarAddressForLogin(const QString& login);

// Downloads the avatar on a worker and, on the main thread, stores it and
// calls success with it. No picture (no login, no address, a failed request,
// an error status or data that is not an image) calls error and leaves the
// cached file as it was. Returns at once.
void loadGravatarIcon(const std::shared_ptr<User>& user, std::function<void(const QImage&)> success,
                      std::function<void()> error);

} // namespace UserAvatar
