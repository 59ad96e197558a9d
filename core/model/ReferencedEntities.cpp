/*
 * Registers the stored shape of Image and turns the name kept in a row into a path inside one
 * images folder. A stored value goes through confinedImageFileName, which drops all folders, and
 * is then joined to imagesDirectory, so the row never chooses the folder. The folder override is
 * shared by the whole process and guarded by a mutex.
 */
#include "core/model/ReferencedEntities.h"

#include "core/foundation/FSHelper.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <mutex>

namespace {

void declareReferencedEntities(ManagedObjectModel& m)
{
    // "imageData" held the picture in stores written before pictures were
    // files; it stays readable so that opening such a store moves them out.
    m.addEntity(QStringLiteral("Image"), {}, makeObject<Image>())
        .attribute(QStringLiteral("imageData"), AttributeType::Binary)
        .attribute(QStringLiteral("sortOrder"), AttributeType::Integer)
        .attribute(QStringLiteral("imageUrlStr"), AttributeType::String)
        .toOne(QStringLiteral("transaction"), QStringLiteral("Transaction"), QStringLiteral("images"));
}

std::mutex gImagesMutex;
QString gImagesDirectory;

} // namespace

TL_REGISTER_ENTITY(declareReferencedEntities)

bool Image::hasSortOrder() const
{
    static std::atomic<uint64_t> cache{0};
    // A stored 0 is a valid, non-null value and answers true; only a row without a value answers
    // false.
    const QVariant& v = primitiveValue(attributeSlot(cache, "sortOrder"));
    return v.isValid() && !v.isNull();
}

std::optional<QString> Image::confinedImageFileName(const QString& urlOrName)
{
    QString s = urlOrName.trimmed();
    if (s.isEmpty())
        return std::nullopt;
    // The last path component of a URL or a path.
    if (s.contains(QLatin1String("://")))
        s = QUrl(s).path();
    // The cut comes after the URL is parsed, because path() decodes percent escapes and may bring
    // out new separators. "/Images/image-A.jpg" has its last separator at 7, which leaves
    // "image-A.jpg".
    const int cut = std::max(s.lastIndexOf(QLatin1Char('/')), s.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        s = s.mid(cut + 1);
    if (s.isEmpty() || s == QLatin1String(".") || s == QLatin1String("..") || s.contains(QChar(0)))
        return std::nullopt;
    return s;
}

bool Image::isPlainFileName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QChar(0)))
        return false;
    // Unlike confinedImageFileName, this refuses a name with separators instead of shortening it.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || QDir::isAbsolutePath(name))
        return false;
    return true;
}

QString Image::imagesDirectory()
{
    std::lock_guard<std::mutex> lock(gImagesMutex);
    // An empty override means the application's own folder, so setting an empty path undoes an
    // earlier one.
    if (gImagesDirectory.isEmpty())
        return FSHelper::applicationImagesDirectory();
    return gImagesDirectory;
}

void Image::setImagesDirectory(const QString& path)
{
    std::lock_guard<std::mutex> lock(gImagesMutex);
    gImagesDirectory = path;
}

QString Image::imageAbsolutePath() const
{
    auto name = confinedImageFileName(imageUrlStr());
    if (!name)
        return {};
    return QDir(imagesDirectory()).filePath(*name);
}
