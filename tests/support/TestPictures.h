#pragma once
// Small real pictures for tests that attach receipts: a receipt is written
// as a JPEG file, so its data must be a picture Qt reads.
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>

namespace testsupport {

// A picture of the size, filled with the colour, encoded in the format
// ("JPG", "PNG", ...).
inline QByteArray pictureData(int width, int height, QColor colour = Qt::red, const char* format = "JPG")
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return out;
}

inline QByteArray jpegPicture(int width = 8, int height = 6, QColor colour = Qt::red)
{
    return pictureData(width, height, colour, "JPG");
}

// The size of the picture in data; invalid when it does not read.
inline QSize pictureSize(const QByteArray& data)
{
    return QImage::fromData(data).size();
}

} // namespace testsupport
