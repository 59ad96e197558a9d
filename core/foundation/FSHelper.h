#pragma once
// The folders every part of the system keeps its files in.
//
//   data folder       QStandardPaths::AppDataLocation (~/.local/share/Tallora/macTallora),
//                     or $TALLORA_DATA_DIR, or the folder set by setApplicationDataDirectory
//   root folder       the folder that holds the data folder
//   images folder     data folder + "/Images", created on demand
//   per-user folder   data folder + "/" + the user's sync user id in decimal, created on demand
//   Documents folder  QStandardPaths::DocumentsLocation
//   temporary folder  QDir::tempPath()
//
// Stateless apart from the override; callable from any thread.
#include "platform/foundation/Date.h"

#include <QString>
#include <QVariant>
#include <optional>
#include <type_traits>

class FSHelper {
public:
    static QString applicationRootDirectory();
    static QString applicationDataDirectory();
    static QString applicationImagesDirectory();
    static QString applicationDocumentsDirectory();
    static QString applicationTempDirectory();

    // The per-user folder of a user entity (anything with syncUserId()),
    // created when missing. A user without a sync user id uses "0".
    template <typename UserPtr>
    static QString userDataDirectory(const UserPtr& user)
    {
        if (!user)
            return userDataDirectoryForSyncUserId(0);
        return userDataDirectoryForSyncUserId(syncIdNumber(user->syncUserId()));
    }
    static QString userDataDirectoryForSyncUserId(qint64 syncUserId);

    // False when a folder is already there; otherwise creates it with every
    // missing parent and answers whether that worked (a file in the way, no
    // permission: false).
    static bool createDirectoryIfNotExit(const QString& path);

    // The file's last modification date; nothing when it cannot be read.
    static std::optional<Date> fileLastUpdateDate(const QString& path);

    // Points the data folder elsewhere (tests, or a setting); empty restores it.
    static void setApplicationDataDirectory(const QString& path);

private:
    template <typename T>
    static qint64 syncIdNumber(const T& v)
    {
        if constexpr (std::is_arithmetic_v<T>)
            return static_cast<qint64>(v);
        else if constexpr (requires { v.has_value(); *v; })
            return v.has_value() ? syncIdNumber(*v) : 0;
        else if constexpr (std::is_same_v<T, QVariant>)
            return v.toLongLong();
        else if constexpr (requires { v.toLongLong(); })
            return v.toLongLong();
        else
            static_assert(sizeof(T) == 0, "unsupported syncUserId type");
    }
};
