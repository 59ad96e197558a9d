/*
 * Supplies the colours, bitmaps and pictures the program draws with. Pictures start at
 * imageNamed(); icon merging and flag cutting build on it, while tinting and merging draw through
 * a BitmapContext and collect the result with takeImage(). The process-wide state is the
 * remembered colours and the picture caches, under three mutexes: one for colours, one for named
 * images and flags, one for tints. None of them is recursive, so a function must release its mutex
 * before calling another that takes the same one.
 */
#include "core/foundation/ImageManipulationHelper.h"

#include "core/foundation/Logging.h"
#include "platform/foundation/Resources.h"

#include <QCursor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QScreen>
#include <QSet>
#include <cmath>
#include <mutex>

namespace {

struct RGB {
    int r, g, b;
};

constexpr RGB kPalette[] = {
    {31, 189, 212}, {30, 172, 242}, {44, 153, 241}, {64, 85, 179},  {103, 64, 182},
    {155, 48, 174}, {233, 37, 101}, {243, 68, 62},  {253, 89, 47},  {254, 151, 38},
    {254, 192, 47}, {255, 234, 79}, {207, 219, 73}, {141, 194, 81}, {80, 175, 86},
    {22, 151, 136}, {97, 126, 140}, {159, 159, 159}, {120, 85, 74},
};

std::mutex gColorMutex;
std::optional<QColor> gStroke;
std::optional<QColor> gFill;

std::mutex gImageMutex;
QHash<QString, QImage> gNamedImages;      // registered by the program or tests
QHash<QString, QImage> gLoadedImages;     // read from the resources
// A name that failed once stays here for the life of the process, so the disk is not asked again;
// registering an image still works, as registered names are looked up first.
QSet<QString> gMissingImages;             // looked for in the resources, not there
// Tinted pictures by the picture's data and the colour: a list tints the
// same few category pictures for every row it paints.
std::mutex gTintMutex;
QHash<QPair<qint64, QRgb>, QImage> gTinted;
// Guarded by gImageMutex, not by the tint mutex above.
QHash<QString, QImage> gFlagCache;

QString stripExtension(const QString& name)
{
    // Only the last extension goes: "food.png" gives "food" and "a.b.png" gives "a.b". A dot in
    // first place is kept, so the result is not emptied.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

} // namespace

QColor tlColorWithRed(double red, double green, double blue, double alpha)
{
    return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue), static_cast<float>(alpha));
}

void getRGBAComponents(const QColor& color, double* red, double* green, double* blue, double* alpha)
{
    // A colour may be stored in another model such as HSV; converting first makes the four
    // components RGB ones.
    const QColor c = color.toRgb();
    if (red)
        *red = c.redF();
    if (green)
        *green = c.greenF();
    if (blue)
        *blue = c.blueF();
    if (alpha)
        *alpha = c.alphaF();
}

QColor predefinedColor(int index)
{
    if (index < 0)
        index = 0;
    if (index < static_cast<int>(std::size(kPalette))) {
        const RGB& e = kPalette[index];
        return tlColorWithRed(e.r / 255.0, e.g / 255.0, e.b / 255.0, 1.0);
    }
    // Widened so that the products below cannot overflow for large indexes.
    const long long n = index;
    // Takes the last three digits as a fraction and maps it to 0.2 up to just under 1, so no
    // component gets very dark. Index 19: red 321 * 19 + 1234 = 7333, so 0.333 * 0.8 + 0.2 =
    // 0.4664; green comes to 0.9192 and blue to 0.2272.
    const auto part = [](long long v) { return static_cast<float>(static_cast<double>(v % 1000) / 1000.0 * 0.8 + 0.2); };
    return tlColorWithRed(part(321 * n + 1234), part(265 * n + 9864), part(827 * n + 4321), 1.0);
}

QColor predefinedColorWithAlphaMult(int index, double alphaMultiplier)
{
    QColor c = predefinedColor(index);
    // Clamped because setAlphaF() expects 0 to 1: a multiplier of 0.5 gives alpha 0.5, one of 3
    // stays at 1.
    c.setAlphaF(static_cast<float>(std::clamp(c.alphaF() * alphaMultiplier, 0.0, 1.0)));
    return c;
}

void TLSetStrokeColor(QPainter* context, const QColor& color)
{
    {
        std::lock_guard lock(gColorMutex);
        gStroke = color;
    }
    if (context) {
        // Changes a copy of the current pen, so its width and style survive the new colour.
        QPen pen = context->pen();
        pen.setColor(color);
        context->setPen(pen);
    }
}

void TLSetFillColor(QPainter* context, const QColor& color)
{
    {
        std::lock_guard lock(gColorMutex);
        gFill = color;
    }
    if (context)
        context->setBrush(color);
}

std::optional<QColor> gStrokeColor()
{
    std::lock_guard lock(gColorMutex);
    return gStroke;
}

std::optional<QColor> gFillColor()
{
    std::lock_guard lock(gColorMutex);
    return gFill;
}

void TLClearDrawingColors()
{
    std::lock_guard lock(gColorMutex);
    gStroke.reset();
    gFill.reset();
}

// --- Bitmap contexts -------------------------------------------------------

BitmapContext::BitmapContext(int width, int height, double scale)
    : m_scale(scale)
{
    // Partial pixels are dropped: 33 points at scale 1.5 are 49.5, so 49 pixels.
    const double w = std::floor(width * scale);
    const double h = std::floor(height * scale);
    // Tested while still floating point, before the casts to int; the negated form also turns away
    // NaN. On this and the next early return m_painter stays null, so callers must check isValid()
    // before using painter().
    if (!(w > 0 && h > 0) || w > 32768 || h > 32768)
        return;
    m_image = QImage(static_cast<int>(w), static_cast<int>(h), QImage::Format_RGBA8888_Premultiplied);
    if (m_image.isNull())
        return;
    m_image.fill(Qt::transparent);
    m_painter = std::make_unique<QPainter>(&m_image);
    m_painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // From here on callers draw in points; at scale 2 a 10-point line covers 20 pixels.
    m_painter->scale(scale, scale);
}

// Members are destroyed in reverse order of declaration, so the painter goes before the image it
// paints on. Keep m_image declared ahead of m_painter.
BitmapContext::~BitmapContext() = default;

QImage BitmapContext::takeImage()
{
    // The painter has to let go of the bitmap before it is moved out. Afterwards isValid() is
    // false, and a second call gives a null image.
    if (m_painter)
        m_painter->end();
    m_painter.reset();
    QImage out = std::move(m_image);
    if (!out.isNull() && m_scale > 0)
        out.setDevicePixelRatio(m_scale);
    return out;
}

std::unique_ptr<BitmapContext> createBitmapContext(int width, int height, double scale)
{
    return std::make_unique<BitmapContext>(width, height, scale);
}

// --- Images ----------------------------------------------------------------

QSizeF imagePointSize(const QImage& image)
{
    if (image.isNull())
        return {};
    return QSizeF(image.width(), image.height()) / image.devicePixelRatio();
}

void drawImageInRect(QPainter& painter, const QImage& image, const QRectF& rect)
{
    if (image.isNull())
        return;
    // The caller's composition mode and opacity come back with restore().
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    painter.drawImage(rect, image, QRectF(0, 0, image.width(), image.height()));
    painter.restore();
}

QImage subImageWithRect(const QImage& image, const QRect& pixelRect)
{
    if (image.isNull() || pixelRect.isEmpty())
        return {};
    QImage source = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    // Parts of the rectangle outside the image come out transparent.
    QImage out(pixelRect.size(), QImage::Format_RGBA8888_Premultiplied);
    out.fill(Qt::transparent);
    {
        QPainter p(&out);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        // With a ratio of 1 the copy is drawn pixel for pixel, whatever the original's ratio; the
        // caller's image is not touched. The ratio is put back on the result at the end.
        source.setDevicePixelRatio(1.0);
        p.drawImage(QPoint(0, 0), source, pixelRect);
    }
    out.setDevicePixelRatio(image.devicePixelRatio());
    return out;
}

bool isAllPixelsHaveClearColor(const QImage& image)
{
    if (image.isNull())
        return true;
    // This format has four bytes per pixel with alpha last, which the index 4 * x + 3 relies on.
    const QImage img = image.convertToFormat(QImage::Format_RGBA8888);
    for (int y = 0; y < img.height(); ++y) {
        const uchar* row = img.constScanLine(y);
        for (int x = 0; x < img.width(); ++x) {
            // Nearly transparent pixels count as clear: alpha 2 is 2 / 255 = 0.0078 and passes,
            // alpha 3 is 0.0118 and ends the search.
            if (row[4 * x + 3] / 255.0 >= 0.01)
                return false;
        }
    }
    return true;
}

QImage imageNamed(const QString& name)
{
    if (name.isEmpty())
        return {};
    // Held through the load as well, so two threads asking for the same name do not both read the
    // file.
    std::lock_guard lock(gImageMutex);
    // "food" and "food.png" share one entry; setImageNamed() shortens names in the same way and
    // must stay in step.
    const QString key = name.endsWith(QLatin1String(".png"), Qt::CaseInsensitive) ? name.left(name.size() - 4) : name;
    if (auto it = gNamedImages.constFind(key); it != gNamedImages.constEnd())
        return it.value();
    if (auto it = gLoadedImages.constFind(key); it != gLoadedImages.constEnd())
        return it.value();
    if (gMissingImages.contains(key))
        return {};
    // Only plain names are looked up: no folders, nothing outside the images folder.
    if (key.contains(QLatin1Char('/')) || key.contains(QLatin1Char('\\')) || key.startsWith(QLatin1Char('.')))
        return {};
    QImage img;
    const QString path = platform::resourcePath(QStringLiteral("images/") + key + QStringLiteral(".png"));
    if (QFileInfo::exists(path))
        img.load(path);
    // A file that exists but cannot be decoded is also remembered as missing.
    if (!img.isNull())
        gLoadedImages.insert(key, img);
    else
        gMissingImages.insert(key);
    return img;
}

void setImageNamed(const QString& name, const QImage& image)
{
    std::lock_guard lock(gImageMutex);
    const QString key = name.endsWith(QLatin1String(".png"), Qt::CaseInsensitive) ? name.left(name.size() - 4) : name;
    if (image.isNull())
        gNamedImages.remove(key);
    else
        gNamedImages.insert(key, image);
    // Drops the copy read earlier, so once a registered image is forgotten the next lookup reads
    // the resource again.
    gLoadedImages.remove(key);
}

QImage ImageManipulationHelper::filledImageFrom(const QImage& image, const QColor& color)
{
    if (image.isNull())
        return {};
    // cacheKey() changes when an image's contents are modified, so an altered picture gets its own
    // entry instead of an old tint.
    const QPair<qint64, QRgb> key(image.cacheKey(), color.rgba());
    {
        std::lock_guard lock(gTintMutex);
        if (auto it = gTinted.constFind(key); it != gTinted.constEnd())
            return *it;
    }
    const QSizeF size = imagePointSize(image);
    // Pixels per point: 42 pixels across 21 points give 2, so the tint keeps the picture's full
    // resolution.
    const double scale = image.width() / size.width();
    auto ctx = createBitmapContext(static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height())), scale);
    if (!ctx->isValid())
        return {};
    QPainter& p = ctx->painter();
    const QRectF rect(QPointF(0, 0), size);
    // Onto the empty bitmap this pass brings the picture with its alpha. SourceIn then replaces
    // the colours with the fill, weighted by that alpha, so soft edges stay soft.
    p.setCompositionMode(QPainter::CompositionMode_ColorBurn);
    p.drawImage(rect, image);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(rect, color);
    QImage out = ctx->takeImage();
    // The lock was not held while drawing, so two threads may tint the same picture; the later
    // result simply replaces an equal one.
    std::lock_guard lock(gTintMutex);
    // Bounds the memory: at 512 entries the whole cache is emptied and fills up again as pictures
    // are asked for.
    if (gTinted.size() >= 512)
        gTinted.clear();
    gTinted.insert(key, out);
    return out;
}

QImage ImageManipulationHelper::resizeImage(const QImage& image, const QSizeF& size)
{
    if (image.isNull() || !(size.width() > 0 && size.height() > 0)) {
        logMessage("NSLog", LogLevel::Error, "Invalid Image");
        return {};
    }
    // The result has one pixel per point, whatever the source's ratio; fractions round up, so 20.4
    // gives 21 pixels.
    QImage out(QSize(static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height()))),
               QImage::Format_RGBA8888_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QRectF(QPointF(0, 0), size), image, QRectF(0, 0, image.width(), image.height()));
    p.end();
    return out;
}

QImage ImageManipulationHelper::mergeImagesWithImageArray(const std::vector<QImage>& images, const QStringList& points, const QSizeF& newSize)
{
    const double scale = mainScreenBackingScaleFactor();
    auto ctx = createBitmapContext(static_cast<int>(std::ceil(newSize.width())), static_cast<int>(std::ceil(newSize.height())), scale);
    if (!ctx->isValid())
        return {};
    QPainter& p = ctx->painter();
    for (std::size_t k = 0; k < images.size(); ++k) {
        const qsizetype ix = static_cast<qsizetype>(2 * k);
        // Images without a full pair of coordinates are left out, along with those after them.
        if (ix + 1 >= points.size())
            break;
        const QImage& img = images[k];
        // A null image still uses up its pair, so the images after it keep their places.
        if (img.isNull())
            continue;
        const QSizeF s = imagePointSize(img);
        const double x = points.at(ix).toDouble();
        const double y = points.at(ix + 1).toDouble();
        // The points count from the bottom-left corner.
        drawImageInRect(p, img, QRectF(x, newSize.height() - y - s.height(), s.width(), s.height()));
    }
    QImage out = ctx->takeImage();
    out.setDevicePixelRatio(1.0);  // one point per pixel of the drawn bitmap
    return out;
}

QImage ImageManipulationHelper::mergeCategoryIcons(const QStringList& imageNames)
{
    if (imageNames.isEmpty())
        return {};
    const QImage first = imageNamed(stripExtension(imageNames.first()));
    // The first icon alone, at its own size, serves for a single name or a screen below scale 2.
    // Otherwise the first two are merged and further names are ignored.
    if (imageNames.size() == 1 || !isRetinaDisplay())
        return first;
    const QImage a = resizeImage(first, QSizeF(21, 21));
    const QImage b = resizeImage(imageNamed(stripExtension(imageNames.at(1))), QSizeF(21, 21));
    // The merge applies the screen scale again: at scale 2 the side is 40 points, drawn on 80 by
    // 80 pixels. The first icon, 21 high and 10 above the bottom, starts 40 - 10 - 21 = 9 points
    // from the top.
    const double side = std::floor(20 * mainScreenBackingScaleFactor());
    std::vector<QImage> parts;
    QStringList points;
    if (!a.isNull()) {
        parts.push_back(a);
        points << QStringLiteral("0") << QStringLiteral("10");
    }
    if (!b.isNull()) {
        // An empty placeholder takes the first pair of coordinates when the first icon is missing,
        // so the second keeps its place at x = 22.
        if (a.isNull())
            parts.push_back(QImage());
        parts.push_back(b);
        if (a.isNull())
            points << QStringLiteral("0") << QStringLiteral("10");
        points << QStringLiteral("22") << QStringLiteral("10");
    }
    QImage merged = parts.empty() ? QImage() : mergeImagesWithImageArray(parts, points, QSizeF(side, side));
    if (merged.isNull())
        return imageNamed(imageNames.first());
    return merged;
}

double ImageManipulationHelper::mainScreenBackingScaleFactor()
{
    // Screens can only be asked for once a GUI application object exists.
    if (!qGuiApp)
        return 1.0;
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

bool ImageManipulationHelper::isRetinaDisplay()
{
    return mainScreenBackingScaleFactor() >= 2.0;
}

// --- Country flags ---------------------------------------------------------

namespace {

QImage cutFlag(const QString& lowerCode)
{
    const QImage sprite = imageNamed(QStringLiteral("countries_flags"));
    if (sprite.isNull())
        return {};
    // The caller has checked the length and lowered the case. "de" gives row 3 and column 4, so at
    // ratio 1 the cell starts at x = 200, y = 150. Digits and other characters fall outside 0 to
    // 25 and give a null image.
    const int row = lowerCode.at(0).unicode() - 'a';
    const int column = lowerCode.at(1).unicode() - 'a';
    if (row < 0 || row > 25 || column < 0 || column > 25)
        return {};
    const double factor = sprite.devicePixelRatio();
    // The cells are laid out in pixels of a sprite drawn at one pixel per point.
    return subImageWithRect(sprite, QRect(static_cast<int>(50 * column * factor), static_cast<int>(50 * row * factor),
                                          static_cast<int>(50 * factor), static_cast<int>(50 * factor)));
}

} // namespace

QImage imageWithCountryCode(const QString& code, bool useDefaultImageForUndefinedFlags)
{
    if (code.size() != 2)
        return {};
    {
        // Released before cutFlag(), which takes the same mutex through imageNamed(); holding it
        // any longer would deadlock.
        std::lock_guard lock(gImageMutex);
        if (auto it = gFlagCache.constFind(code); it != gFlagCache.constEnd())
            return it.value();
    }
    QImage flag = cutFlag(code.toLower());
    // A null flag counts as clear too, so codes that are not letters also get "xo". Passing false
    // there keeps the recursion to one level.
    if (useDefaultImageForUndefinedFlags && isAllPixelsHaveClearColor(flag))
        flag = imageWithCountryCode(QStringLiteral("xo"), false);
    // Null results are not cached, so a later call tries again.
    if (!flag.isNull()) {
        std::lock_guard lock(gImageMutex);
        gFlagCache.insert(code, flag);
    }
    return flag;
}

// setImageNamed() does not touch the flags already cut, so a newly registered sprite shows for
// those codes only after this call.
void clearCountryFlagCache()
{
    std::lock_guard lock(gImageMutex);
    gFlagCache.clear();
}

void TLCursor::arrowCursor()
{
    if (!qGuiApp)
        return;
    // Changing the current override instead of pushing another keeps repeated calls from piling up
    // on Qt's cursor stack, where each push needs its own restore.
    if (QGuiApplication::overrideCursor())
        QGuiApplication::changeOverrideCursor(QCursor(Qt::ArrowCursor));
    else
        QGuiApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
}

void TLCursor::dragCursor()
{
    if (!qGuiApp)
        return;
    // Works on the same stack level as arrowCursor(), so the two can alternate without the stack
    // growing.
    if (QGuiApplication::overrideCursor())
        QGuiApplication::changeOverrideCursor(QCursor(Qt::DragCopyCursor));
    else
        QGuiApplication::setOverrideCursor(QCursor(Qt::DragCopyCursor));
}
