#pragma once
// Pictures of stored attachments and of files the user picks, read with an
// allocation limit so that a hostile or broken file cannot take the memory:
// an image larger than the limits is refused with a clear message.
#include <QImage>
#include <QString>

class Image;

namespace storedimages {

// Images whose width or height exceeds this, or whose pixels exceed
// kMaxPixels, are refused.
inline constexpr int kMaxSide = 12000;
inline constexpr qint64 kMaxPixels = 60'000'000;
// Qt's allocation limit for one decode, in megabytes.
inline constexpr int kAllocationLimitMB = 256;

struct LoadResult {
    QImage image;
    // A localisation key for the user when the file was not read.
    QString errorKey;
    bool ok() const { return !image.isNull(); }
};

// Decodes the file within the limits; a PDF gives its first page.
LoadResult loadImageFile(const QString& path);
// Decodes picture data within the limits, as loadImageFile a file.
LoadResult loadImageData(const QByteArray& data);
// From the call on, a picture that a transaction operation could not save
// ("Receipt image not saved") is told to the user in an alert; calling it
// again changes nothing.
void reportUnsavedPictures();
// The empty picture of a missing attachment: 10 by 10, transparent.
QImage emptyImage();

} // namespace storedimages

// The picture of a stored attachment: its file in the images folder (found
// by its name, wherever the stored path pointed); a picture its row still
// holds from an older store; an empty 10 by 10 picture when neither loads,
// and an empty picture for an attachment without either. Never fails.
QImage imageDataOfImage(const Image& image);
