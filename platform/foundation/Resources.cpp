#include "platform/foundation/Resources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace platform {

QString resourcesDirectory()
{
    const QString env = qEnvironmentVariable("TALLORA_RESOURCES");
    if (!env.isEmpty())
        return QDir::cleanPath(env);
    // Asked for every picture a list row shows: the build's folder is
    // looked for once.
    const QString built = QStringLiteral(TALLORA_RESOURCE_DIR);
    static const bool builtThere = QFileInfo(built).isDir();
    if (builtThere)
        return built;
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/tallora/resources"));
}

QString resourcePath(const QString& relativePath)
{
    return resourcesDirectory() + QLatin1Char('/') + relativePath;
}

} // namespace platform
