/*
 * Loads attachment pictures from files or from bytes and refuses those beyond the size limits.
 * Both loaders first look for the PDF signature, which leads to a byte limit and a first-page
 * decode; other content goes to one shared reader that checks the pixel dimensions before
 * decoding. A failed load carries a localisation key instead of a picture. imageDataOfImage
 * combines the loaders for a stored attachment, trying its file and then the data kept in its row.
 */
#include "app/transactions/fields/StoredImageData.h"

#include "app/transactions/TransactionAlerts.h"
#include "core/foundation/Logging.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/ReferencedEntities.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace storedimages {

namespace {

// A PDF is read whole to draw its first page; larger ones are refused.
constexpr qint64 kMaxPdfBytes = 64 * 1024 * 1024;

// An invalid size, meaning the format did not tell it, passes here and leaves the decode to the
// allocation limit. The product is taken in 64 bits to avoid overflow: 12000 by 5000 is exactly
// 60,000,000 and passes, while 12000 by 12000 is refused although neither side is too long.
bool tooLarge(const QSize& size)
{
    return size.isValid() && (size.width() > kMaxSide || size.height() > kMaxSide || qint64(size.width()) * size.height() > kMaxPixels);
}

LoadResult readWithin(QImageReader& reader)
{
    LoadResult out;
    reader.setAllocationLimit(kAllocationLimitMB);
    // Applies the orientation stored in the file, so a rotated photo comes out upright.
    reader.setAutoTransform(true);
    // Reads the dimensions without decoding the pixels, so an oversized picture is refused before
    // its memory is needed.
    const QSize size = reader.size();
    if (tooLarge(size)) {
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

LoadResult pdfFirstPage(const QByteArray& data)
{
    LoadResult out;
    out.image = Image::decodedPicture(data);
    if (out.image.isNull()) {
        out.errorKey = QStringLiteral("LBL_IMAGE_UNREADABLE");
        logMessage("General", LogLevel::Info, "PDF not read as a picture");
    }
    return out;
}

} // namespace

LoadResult loadImageFile(const QString& path)
{
    QFile file(path);
    // Peeking leaves the read position at the start, so readAll below still gets the whole file.
    // If the file cannot be opened, the image reader further down fails too and supplies the error
    // key.
    if (file.open(QIODevice::ReadOnly) && file.peek(4) == QByteArray("%PDF")) {
        // Checked before the file is read into memory.
        if (file.size() > kMaxPdfBytes)
            return {QImage(), QStringLiteral("LBL_IMAGE_TOO_LARGE")};
        return pdfFirstPage(file.readAll());
    }
    file.close();
    QImageReader reader(path);
    return readWithin(reader);
}

LoadResult loadImageData(const QByteArray& data)
{
    if (data.startsWith("%PDF"))
        return data.size() > kMaxPdfBytes ? LoadResult{QImage(), QStringLiteral("LBL_IMAGE_TOO_LARGE")} : pdfFirstPage(data);
    // QBuffer needs a pointer to a non-const array. The copy shares its bytes with the original,
    // so it costs little.
    QByteArray copy = data;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return readWithin(reader);
}

QImage emptyImage()
{
    // The result is transparent but not null, which lets a caller tell it from the null image of
    // an attachment that has no picture.
    QImage img(10, 10, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

void reportUnsavedPictures()
{
    // One observer on the facade's bus however many fields call this.
    static const int owner = 0;
    // The address of the static identifies the observer; its value is not used. Removing before
    // adding keeps repeated calls from stacking up alerts.
    TalloraManager::removeObserver(&owner, tallora_events::ReceiptImageNotSaved);
    TalloraManager::addObserver(&owner, tallora_events::ReceiptImageNotSaved, [](const Notification&) {
        TransactionAlert alert;
        alert.messageKey = QStringLiteral("LBL_RECEIPT_NOT_SAVED");
        alert.cancelKey = QStringLiteral("BTN_OK");
        TransactionAlerts::show(alert);
    });
}

} // namespace storedimages

QImage imageDataOfImage(const Image& image)
{
    // The stored path may come from another device: only a plain file name
    // inside the images folder is read.
    const QString path = image.imageUrlStr().isEmpty() ? QString() : image.imageAbsolutePath();
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        storedimages::LoadResult r = storedimages::loadImageFile(path);
        if (r.ok())
            return r.image;
    }
    // Reached when the file is missing and also when it exists but does not decode.
    const QByteArray kept = image.storedPictureData();
    if (!kept.isEmpty()) {
        storedimages::LoadResult r = storedimages::loadImageData(kept);
        if (r.ok())
            return r.image;
    }
    // With neither a path nor kept data the attachment has no picture, so the result is null. If
    // either exists but could not be loaded, the transparent placeholder is returned.
    if (image.imageUrlStr().isEmpty() && kept.isEmpty())
        return QImage();
    return storedimages::emptyImage();
}
