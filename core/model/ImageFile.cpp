// The picture of an Image as a file of its own: choosing a new name, writing
// a JPEG (a PDF gives its first page), reading it back with the empty
// picture for a missing file, removing it when the entity goes, and moving
// the pictures that older stores kept in the row out to their files.
#include "core/model/ReferencedEntities.h"

#include "core/foundation/Logging.h"
#include "core/manager/FacadeSubsystems.h"
#include "platform/system/PdfPages.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSaveFile>
#include <QUuid>


namespace {

// Qt's allocation limit for one decode, in megabytes: a hostile file cannot
// take the memory.
constexpr int kAllocationLimitMB = 256;

const QString kImagesFolderName = QStringLiteral("Images");

bool isPdf(const QByteArray& data)
{
    return data.startsWith("%PDF");
}

bool isJpeg(const QByteArray& data)
{
    return data.size() > 3 && uchar(data[0]) == 0xFF && uchar(data[1]) == 0xD8 && uchar(data[2]) == 0xFF;
}

QImage decode(const QByteArray& data)
{
    QByteArray copy = data;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(kAllocationLimitMB);
    reader.setAutoTransform(true);
    QImage image;
    if (!reader.read(&image))
        return {};
    return image;
}

// The first page of a PDF, drawn at its size in points (at least 1 by 1).
QImage firstPdfPage(const QByteArray& data)
{
    const std::unique_ptr<platform::PdfPages> document = platform::PdfPages::open(data);
    if (!document)
        return {};
    const QSizeF points = document->pagePointSize(0);
    const QSize size(std::clamp(int(points.width() + 0.5), 1, 12000), std::clamp(int(points.height() + 0.5), 1, 12000));
    return document->render(0, size);
}

// JPEG has no transparency: a transparent picture goes onto white.
QByteArray encodeJpeg(const QImage& image)
{
    QImage opaque = image;
    if (image.hasAlphaChannel()) {
        opaque = QImage(image.size(), QImage::Format_RGB32);
        opaque.fill(Qt::white);
        QPainter painter(&opaque);
        painter.drawImage(0, 0, image);
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    if (!opaque.save(&buffer, "JPG"))
        return {};
    return out;
}

QByteArray readWhole(const QString& path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

int storedPictureSlot(const ManagedObject& image)
{
    static std::atomic<uint64_t> cache{0};
    return image.attributeSlot(cache, "imageData");
}

} // namespace

QString Image::generateUniqueImageFilePath()
{
    const QString folder = imagesDirectory();
    QDir().mkpath(folder);
    QString path;
    do {
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        path = QStringLiteral("%1/image-%2.jpg").arg(folder, uuid);
    } while (QFileInfo::exists(path));
    logMessage("Image", LogLevel::Info, "generateUniqueImageFilePath: %@", path);
    return path;
}

bool Image::saveImage(const QByteArray& picture, const QString& path)
{
    QByteArray jpeg;
    QSize size;
    if (isPdf(picture)) {
        logMessage("Image", LogLevel::Info, "Image representation is PDF.");
        const QImage page = firstPdfPage(picture);
        size = page.size();
        if (!page.isNull())
            jpeg = encodeJpeg(page);
    } else {
        logMessage("Image", LogLevel::Info, "Image representation is JPG.");
        const QImage image = decode(picture);
        size = image.size();
        // A JPEG is kept as it came: encoding it again would only lose detail.
        if (!image.isNull())
            jpeg = isJpeg(picture) ? picture : encodeJpeg(image);
    }
    logMessage("Image", LogLevel::Info, "saveImage: imageSize:%@x%@, path:%@...", QString::number(size.width()),
               QString::number(size.height()), path);
    bool written = false;
    if (!jpeg.isEmpty() && !path.isEmpty()) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QSaveFile file(path);
        written = file.open(QIODevice::WriteOnly) && file.write(jpeg) == jpeg.size() && file.commit();
    }
    if (written)
        logMessage("Image", LogLevel::Info, "Done saveImage: fileSize:%@, path:%@.", QString::number(jpeg.size()), path);
    else
        logMessage("Image", LogLevel::Error, "Can't save image data. The file was not written. Path:'%@'. Image:%@ bytes.", path,
                   QString::number(picture.size()));
    return written;
}

QImage Image::decodedPicture(const QByteArray& data)
{
    return isPdf(data) ? firstPdfPage(data) : decode(data);
}

QByteArray Image::emptyPictureData()
{
    QImage empty(10, 10, QImage::Format_ARGB32_Premultiplied);
    empty.fill(Qt::transparent);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    empty.save(&buffer, "PNG");
    return out;
}

QByteArray Image::storedPictureData() const
{
    return binaryAt(storedPictureSlot(*this));
}

bool Image::hasPicture() const
{
    const QString path = imageAbsolutePath();
    if (!path.isEmpty() && QImageReader(path).canRead())
        return true;
    return !storedPictureData().isEmpty();
}

QByteArray Image::imageData() const
{
    const QByteArray kept = storedPictureData();
    if (imageUrlStr().isEmpty())
        return kept;
    // Only a plain file name inside the images folder is read, so the
    // stored path (which may come from another device) names that folder's
    // file of the same name.
    const QString path = imageAbsolutePath();
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        logMessage("Image", LogLevel::Info, "File NOT exist: %@", imageUrlStr());
        if (!path.isEmpty())
            logMessage("Image", LogLevel::Info, "Trying another path:%@", path);
        logMessage("Image", LogLevel::Info, "File NOT exist at new path too:%@", path);
    } else if (QImageReader(path).canRead()) {
        const QByteArray data = readWhole(path);
        if (!data.isEmpty())
            return data;
    }
    if (!kept.isEmpty())
        return kept;
    logMessage("Image", LogLevel::Info, "Error: Can't init image with content of file %@", path);
    logMessage("Image", LogLevel::Info, "...create dummy empty image. Size:10x10.");
    return emptyPictureData();
}

bool Image::setImageData(const QByteArray& picture)
{
    if (picture.isEmpty())
        return true;
    QString path = imageAbsolutePath();
    if (path.isEmpty()) {
        logMessage("Image", LogLevel::Info, "Error: setImageData: file path is nil. Generating new path...");
        path = generateUniqueImageFilePath();
        setImageUrlStr(QStringLiteral("/%1/%2").arg(kImagesFolderName, QFileInfo(path).fileName()));
        logMessage("Image", LogLevel::Info, "Generated image path: %@", imageUrlStr());
    }
    if (!saveImage(picture, path))
        return false;
    if (!storedPictureData().isEmpty())
        setPrimitiveValue(storedPictureSlot(*this), QVariant());
    return true;
}

void Image::prepareForDeletion()
{
    const QString path = imageAbsolutePath();
    if (path.isEmpty()) {
        logMessage("Image", LogLevel::Info, "Error: no path to delete (self.imageAbsolutePath is nil).");
        return;
    }
    logMessage("Image", LogLevel::Info, "prepareForDeletion: imageUrl:%@", imageUrlStr());
    QFile file(path);
    const bool removed = file.remove();
    // The copy at the receipts storage goes whether or not this one could.
    if (auto sync = FacadeSubsystems::sync())
        sync->addReceiptToSyncQueue(path, ReceiptSyncOperation::Delete);
    if (!removed)
        logMessage("Image", LogLevel::Info, "Error deleting image file: %@", file.errorString());
}

bool Image::moveStoredPictureToFile()
{
    const QByteArray kept = storedPictureData();
    if (kept.isEmpty())
        return true;
    const QString path = generateUniqueImageFilePath();
    // A picture that no longer decodes is still the user's: its bytes go to
    // the file as they are, so nothing is lost.
    bool written = saveImage(kept, path);
    if (!written) {
        QSaveFile file(path);
        written = file.open(QIODevice::WriteOnly) && file.write(kept) == kept.size() && file.commit();
    }
    if (!written) {
        logMessage("Image", LogLevel::Error, "A picture kept in the store could not be moved to %@; it stays in the store", path);
        return false;
    }
    // An older name is given up: the picture now lives under the new one.
    setImageUrlStr(QStringLiteral("/%1/%2").arg(kImagesFolderName, QFileInfo(path).fileName()));
    setPrimitiveValue(storedPictureSlot(*this), QVariant());
    return true;
}
