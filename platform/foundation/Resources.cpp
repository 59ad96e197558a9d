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
    const QString built = QStringLiteral(TALLORA_RESOURCE_DIR);
    if (QFileInfo(built).isDir())
        return built;
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/tallora/resources"));
}

QString resourcePath(const QString& relativePath)
{
    return resourcesDirectory() + QLatin1Char('/') + relativePath;
}

} // namespace platform
