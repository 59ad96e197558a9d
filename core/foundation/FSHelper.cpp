/*
 * Works out the folders the program keeps its files in and creates some of them on demand. The
 * images and per-user folders are built on applicationDataDirectory(), which looks anew on each
 * call: the override first, then the environment variable, then the platform's standard place. The
 * override is the only shared state and sits behind one mutex; changing it affects later answers,
 * not paths already handed out.
 */
#include "core/foundation/FSHelper.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <mutex>

namespace {
std::mutex gOverrideMutex;
QString& dataOverride()
{
    static QString s;
    return s;
}
} // namespace

void FSHelper::setApplicationDataDirectory(const QString& path)
{
    std::lock_guard<std::mutex> lock(gOverrideMutex);
    // Kept absolute, so a later change of working directory does not move the folder: "data/../x"
    // set while in /home/a becomes /home/a/x.
    dataOverride() = path.isEmpty() ? QString() : QDir::cleanPath(QDir(path).absolutePath());
}

QString FSHelper::applicationDataDirectory()
{
    {
        std::lock_guard<std::mutex> lock(gOverrideMutex);
        if (!dataOverride().isEmpty())
            return dataOverride();
    }
    const QString env = qEnvironmentVariable("TALLORA_DATA_DIR");
    if (!env.isEmpty())
        return QDir::cleanPath(QDir(env).absolutePath());
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

QString FSHelper::applicationRootDirectory()
{
    // QFileInfo takes the last component as the file name, so /a/b/c gives /a/b.
    return QFileInfo(applicationDataDirectory()).absolutePath();
}

QString FSHelper::applicationImagesDirectory()
{
    const QString path = applicationDataDirectory() + QStringLiteral("/Images");
    createDirectoryIfNotExit(path);
    return path;
}

QString FSHelper::userDataDirectoryForSyncUserId(qint64 syncUserId)
{
    const QString path = QStringLiteral("%1/%2").arg(applicationDataDirectory()).arg(syncUserId);
    createDirectoryIfNotExit(path);
    return path;
}

QString FSHelper::applicationDocumentsDirectory()
{
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

QString FSHelper::applicationTempDirectory()
{
    return QDir::tempPath();
}

bool FSHelper::createDirectoryIfNotExit(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (info.isDir())
        return false;
    if (info.exists())  // a file in the way
        return false;
    return QDir().mkpath(path);
}

std::optional<Date> FSHelper::fileLastUpdateDate(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    const QDateTime t = info.lastModified();
    if (!t.isValid())
        return std::nullopt;
    // Milliseconds become seconds with the fraction kept: 1500 gives 1.5.
    return Date(static_cast<double>(t.toMSecsSinceEpoch()) / 1000.0);
}
