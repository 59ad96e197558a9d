#include "app/transactions/fields/StoredImageData.h"

#include "core/foundation/Logging.h"
#include "core/model/ReferencedEntities.h"

#include <QFileInfo>
#include <QImageReader>

namespace storedimages {

LoadResult loadImageFile(const QString& path)
{
    LoadResult out;
    QImageReader reader(path);
    reader.setAllocationLimit(kAllocationLimitMB);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > kMaxSide || size.height() > kMaxSide || qint64(size.width()) * size.height() > kMaxPixels)) {
        out.errorKey = QStringLiteral("LBL_IMAGE_TOO_LARGE");
        logMessage("General", LogLevel::Info, "Image refused: %@ by %@ pixels", QString::number(size.width()), QString::number(size.height()));
        return out;
    }
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        // Qt names an over-limit decode an error of its own; both read as unreadable.
        out.errorKey = reader.error() == QImageReader::InvalidDataError && size.isValid() ? QStringLiteral("LBL_IMAGE_TOO_LARGE")
                                                                                         : QStringLiteral("LBL_IMAGE_UNREADABLE");
        logMessage("General", LogLevel::Info, "Image not read: error %@", QString::number(int(reader.error())));
        return out;
    }
    out.image = image;
    return out;
}

QImage emptyImage()
{
    QImage img(10, 10, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

} // namespace storedimages

QImage imageDataOfImage(const Image& image)
{
    if (image.imageUrlStr().isEmpty())
        return QImage();
    // The stored path may come from another device: only a plain file name
    // inside the images folder is read.
    const QString path = image.imageAbsolutePath();
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        storedimages::LoadResult r = storedimages::loadImageFile(path);
        if (r.ok())
            return r.image;
    }
    return storedimages::emptyImage();
}
