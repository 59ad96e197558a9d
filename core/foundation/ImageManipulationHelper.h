#pragma once
// Image, colour and drawing helpers shared by the library and the program:
// the chart palette, remembered stroke and fill colours for drawn text, bitmap
// contexts for drawing at a scale, tinting, resizing and merging of category
// icons, and country flags cut from one sprite.
//
// Images are QImages; an image's size in points is its pixel size divided by
// its device pixel ratio. Rectangles given in pixels count from the top-left
// corner. Everything here belongs to the main thread (the flag and named-image
// caches are guarded all the same).
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

// --- Colours ---------------------------------------------------------------

// An RGB colour of four components from 0 to 1.
QColor tlColorWithRed(double red, double green, double blue, double alpha);
// The colour's red, green, blue and alpha components (any pointer may be null).
void getRGBAComponents(const QColor& color, double* red, double* green, double* blue, double* alpha);
// The chart palette: indexes 0 to 18 are the fixed table, larger indexes a
// spread of colours computed from the index; a negative index is taken as 0.
QColor predefinedColor(int index);
QColor predefinedColorWithAlphaMult(int index, double alphaMultiplier);

// --- Remembered drawing colours --------------------------------------------

// Remember the colour for drawn text and make it the pen (stroke) or brush
// (fill) colour of the painter when one is given.
void TLSetStrokeColor(QPainter* context, const QColor& color);
void TLSetFillColor(QPainter* context, const QColor& color);
// The remembered colours; nothing until set.
std::optional<QColor> gStrokeColor();
std::optional<QColor> gFillColor();
// Forgets both (start of a new document).
void TLClearDrawingColors();

// --- Bitmap contexts -------------------------------------------------------

// A cleared bitmap of (width x scale) by (height x scale) pixels, 8 bits per
// component, premultiplied alpha last, with a painter whose drawing is scaled
// by the scale factor. isValid() is false when no bitmap could be made.
class BitmapContext {
public:
    BitmapContext(int width, int height, double scale);
    ~BitmapContext();
    BitmapContext(const BitmapContext&) = delete;
    BitmapContext& operator=(const BitmapContext&) = delete;

    bool isValid() const { return m_painter != nullptr; }
    QPainter& painter() { return *m_painter; }
    double scale() const { return m_scale; }
    // Ends drawing and hands out the bitmap with the scale as its pixel ratio.
    QImage takeImage();

private:
    QImage m_image;
    std::unique_ptr<QPainter> m_painter;
    double m_scale;
};

std::unique_ptr<BitmapContext> createBitmapContext(int width, int height, double scale);

// --- Images ----------------------------------------------------------------

// The image's size in points.
QSizeF imagePointSize(const QImage& image);
// Draws the whole image into the rectangle (points, top-left origin), source-over, full opacity.
void drawImageInRect(QPainter& painter, const QImage& image, const QRectF& rect);
// A rectangle of the image given in pixels from the top-left corner.
QImage subImageWithRect(const QImage& image, const QRect& pixelRect);
// True when no pixel has an alpha of 0.01 or more.
bool isAllPixelsHaveClearColor(const QImage& image);

// An image shipped in resources/images (name without or with ".png"), or one
// registered by the program; null when there is none.
QImage imageNamed(const QString& name);
// Registers (or, with a null image, forgets) the image answered for a name.
void setImageNamed(const QString& name, const QImage& image);

class ImageManipulationHelper {
public:
    // The image's shape filled with one colour; null for no image.
    static QImage filledImageFrom(const QImage& image, const QColor& color);
    // The image redrawn at a new size (points); an invalid image is logged and gives null.
    static QImage resizeImage(const QImage& image, const QSizeF& size);
    // One icon for the category icon names of a transaction row.
    static QImage mergeCategoryIcons(const QStringList& imageNames);
    // Image k drawn at the point given by texts 2k and 2k+1 (x, y from the
    // bottom-left corner), at its own size, into a new image of the given size.
    static QImage mergeImagesWithImageArray(const std::vector<QImage>& images, const QStringList& points, const QSizeF& newSize);
    // Whether the primary screen has a scale factor of 2 or more.
    static bool isRetinaDisplay();
    // The primary screen's scale factor (1 without a screen).
    static double mainScreenBackingScaleFactor();
};

// --- Country flags ---------------------------------------------------------

// The flag of a two-letter country code cut from the "countries_flags"
// sprite (26 x 26 cells of 50 x 50 pixels: row by the first letter, column by
// the second). With useDefault, an empty cell gives the "xo" flag.
QImage imageWithCountryCode(const QString& code, bool useDefaultImageForUndefinedFlags = true);
// Forgets the cut flags (after the sprite changed).
void clearCountryFlagCache();

// --- Cursors ---------------------------------------------------------------

class TLCursor {
public:
    static void arrowCursor();
    static void dragCursor();
};
