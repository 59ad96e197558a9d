/*
 * Checks the image helpers pixel by pixel on small images painted in memory. Flag and icon lookups
 * go by name: a test registers an image with setImageNamed, the helper finds it under that name,
 * and flags cut from the sprite are then cached per country code. The named images, the flag cache
 * and the remembered drawing colours outlive a single test, so the tests that change them reset
 * them at their end.
 */
#include "core/foundation/ImageManipulationHelper.h"
#include "core/foundation/TLCollapseObject.h"

#include <gtest/gtest.h>

namespace {

QImage solid(int w, int h, const QColor& c)
{
    QImage img(w, h, QImage::Format_RGBA8888);
    img.fill(c);
    return img;
}

// A 26 x 26 sprite of 50-pixel cells with a few cells painted.
QImage sprite()
{
    // 26 cells of 50 pixels make 1300. The first letter of a code picks the row and the second the
    // column, so "us" lies at x = 50 * 18 = 900, y = 50 * 20 = 1000.
    QImage img(1300, 1300, QImage::Format_RGBA8888);
    img.fill(Qt::transparent);
    QPainter p(&img);
    const auto cell = [&](char row, char col, const QColor& c) { p.fillRect(50 * (col - 'a'), 50 * (row - 'a'), 50, 50, c); };
    cell('u', 's', Qt::red);
    cell('x', 'o', Qt::blue);
    cell('d', 'e', Qt::green);
    return img;
}

} // namespace

TEST(ImageHelpersTest, PredefinedColours)
{
    struct Case {
        int index;
        double r, g, b;
    } cases[] = {
        {0, 31 / 255.0, 189 / 255.0, 212 / 255.0},
        {18, 120 / 255.0, 85 / 255.0, 74 / 255.0},
        {19, 0.4664, 0.9192, 0.2272},
        {20, 0.7232, 0.3312, 0.8888},
    };
    for (const Case& c : cases) {
        double r, g, b, a;
        getRGBAComponents(predefinedColor(c.index), &r, &g, &b, &a);
        // QColor keeps 16 bits per component, so 1e-4 leaves room for its rounding but not for a
        // detour over 8 bits: 0.4664 would become 119 / 255 = 0.46667, which is off by 0.00027.
        EXPECT_NEAR(r, c.r, 1e-4) << c.index;
        EXPECT_NEAR(g, c.g, 1e-4) << c.index;
        EXPECT_NEAR(b, c.b, 1e-4) << c.index;
        EXPECT_DOUBLE_EQ(a, 1.0);
    }
    EXPECT_NEAR(predefinedColorWithAlphaMult(3, 0.5).alphaF(), 0.5, 1e-4);
}

TEST(ImageHelpersTest, CountryFlagsAreCutFromTheSpriteAndCached)
{
    setImageNamed(QStringLiteral("countries_flags"), sprite());
    clearCountryFlagCache();
    const QImage us = imageWithCountryCode(QStringLiteral("US"));
    ASSERT_FALSE(us.isNull());
    EXPECT_EQ(us.size(), QSize(50, 50));
    // Red in both the first and the last pixel shows that the cut starts and ends exactly on the
    // cell's edges.
    EXPECT_EQ(us.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(us.pixelColor(49, 49), QColor(Qt::red));
    EXPECT_EQ(imageWithCountryCode(QStringLiteral("de")).pixelColor(25, 25), QColor(Qt::green));
    EXPECT_TRUE(imageWithCountryCode(QStringLiteral("USA")).isNull());
    EXPECT_TRUE(imageWithCountryCode(QString()).isNull());

    // An empty cell gives the "xo" flag, or the empty cut without the default.
    EXPECT_TRUE(isAllPixelsHaveClearColor(imageWithCountryCode(QStringLiteral("QQ"), false)));
    // Emptied so that the next lookup of "QQ" cuts anew with the default allowed, whatever the
    // call above left behind.
    clearCountryFlagCache();
    EXPECT_EQ(imageWithCountryCode(QStringLiteral("QQ")).pixelColor(10, 10), QColor(Qt::blue));
    // Cached under the code as passed in: a new sprite does not change it.
    setImageNamed(QStringLiteral("countries_flags"), solid(1300, 1300, Qt::yellow));
    EXPECT_EQ(imageWithCountryCode(QStringLiteral("QQ")).pixelColor(10, 10), QColor(Qt::blue));
    // "qq" is another cache key than "QQ", so it is cut from the new sprite, which is yellow
    // everywhere.
    EXPECT_EQ(imageWithCountryCode(QStringLiteral("qq")).pixelColor(10, 10), QColor(Qt::yellow));
    // Otherwise later tests in this program could still find the yellow sprite or flags cut from
    // it.
    setImageNamed(QStringLiteral("countries_flags"), QImage());
    clearCountryFlagCache();
}

TEST(ImageHelpersTest, PixelsAndSubImages)
{
    QImage img = solid(4, 4, Qt::transparent);
    EXPECT_TRUE(isAllPixelsHaveClearColor(img));
    // 2 / 255 = 0.0078 still counts as clear, while 3 / 255 = 0.0118 below does not.
    img.setPixelColor(3, 3, QColor(0, 0, 0, 2));  // alpha below 0.01
    EXPECT_TRUE(isAllPixelsHaveClearColor(img));
    img.setPixelColor(3, 3, QColor(0, 0, 0, 3));
    EXPECT_FALSE(isAllPixelsHaveClearColor(img));

    QImage quad(4, 4, QImage::Format_RGBA8888);
    quad.fill(Qt::white);
    quad.setPixelColor(3, 0, Qt::black);  // top right
    // Rows count from the top: source pixel (3, 0) lands at (3 - 2, 0 - 0) = (1, 0). Counted from
    // the bottom, the cut would take rows 2 and 3 and miss the black pixel.
    const QImage part = subImageWithRect(quad, QRect(2, 0, 2, 2));
    EXPECT_EQ(part.size(), QSize(2, 2));
    EXPECT_EQ(part.pixelColor(1, 0), QColor(Qt::black));
    EXPECT_EQ(part.pixelColor(0, 1), QColor(Qt::white));
}

TEST(ImageHelpersTest, TintResizeAndMerge)
{
    QImage shape(10, 10, QImage::Format_RGBA8888);
    shape.fill(Qt::transparent);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 5; ++x)
            shape.setPixelColor(x, y, Qt::black);
    const QImage tinted = ImageManipulationHelper::filledImageFrom(shape, QColor(0, 128, 255));
    ASSERT_EQ(tinted.size(), QSize(10, 10));
    // The tint replaces the colour but keeps the shape's alpha: column 2 was opaque black and
    // takes the tint, column 7 was transparent and stays so.
    EXPECT_EQ(tinted.pixelColor(2, 5), QColor(0, 128, 255));
    EXPECT_EQ(tinted.pixelColor(7, 5).alpha(), 0);
    EXPECT_TRUE(ImageManipulationHelper::filledImageFrom(QImage(), Qt::red).isNull());

    EXPECT_TRUE(ImageManipulationHelper::resizeImage(QImage(), QSizeF(5, 5)).isNull());
    const QImage small = ImageManipulationHelper::resizeImage(solid(40, 40, Qt::red), QSizeF(21, 21));
    EXPECT_EQ(small.size(), QSize(21, 21));
    EXPECT_EQ(small.pixelColor(10, 10), QColor(Qt::red));

    // The strings are x, y pairs in points from the bottom left: red sits at (0, 0) and blue at
    // (4, 2), which is the top right corner of the 6 x 4 canvas. At a backing scale of 2 the
    // result has 12 x 8 pixels.
    const QImage merged = ImageManipulationHelper::mergeImagesWithImageArray({solid(2, 2, Qt::red), solid(2, 2, Qt::blue)},
                                                                             {"0", "0", "4", "2"}, QSizeF(6, 4));
    const double s = ImageManipulationHelper::mainScreenBackingScaleFactor();
    ASSERT_EQ(merged.size(), QSize(int(6 * s), int(4 * s)));
    EXPECT_EQ(merged.pixelColor(0, merged.height() - 1), QColor(Qt::red));  // bottom left
    EXPECT_EQ(merged.pixelColor(merged.width() - 1, 0), QColor(Qt::blue)); // top right
    EXPECT_EQ(merged.pixelColor(merged.width() - 1, merged.height() - 1).alpha(), 0);

    setImageNamed(QStringLiteral("icon_a"), solid(30, 30, Qt::red));
    setImageNamed(QStringLiteral("icon_b"), solid(30, 30, Qt::blue));
    // One name, or a display of scale 1: the first icon alone.
    EXPECT_EQ(ImageManipulationHelper::mergeCategoryIcons({QStringLiteral("icon_a.png")}).size(), QSize(30, 30));
    // The result for two icons depends on the display the test runs on, so it is checked only at
    // scale 1.
    if (!ImageManipulationHelper::isRetinaDisplay()) {
        EXPECT_EQ(ImageManipulationHelper::mergeCategoryIcons({QStringLiteral("icon_a"), QStringLiteral("icon_b")}).size(), QSize(30, 30));
    }
    EXPECT_TRUE(ImageManipulationHelper::mergeCategoryIcons({}).isNull());
    EXPECT_TRUE(imageNamed(QStringLiteral("../etc/passwd")).isNull());
    setImageNamed(QStringLiteral("icon_a"), QImage());
    setImageNamed(QStringLiteral("icon_b"), QImage());
}

TEST(ImageHelpersTest, BitmapContextAndRememberedColours)
{
    auto ctx = createBitmapContext(10, 5, 2.0);
    ASSERT_TRUE(ctx->isValid());
    ctx->painter().fillRect(QRectF(0, 0, 1, 1), Qt::red);  // one point = 2 x 2 pixels
    const QImage img = ctx->takeImage();
    EXPECT_EQ(img.size(), QSize(20, 10));
    EXPECT_EQ(img.pixelColor(1, 1), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(2, 2).alpha(), 0);
    // A zero width still gives an object, so callers have to ask isValid() and not test the
    // pointer.
    EXPECT_FALSE(createBitmapContext(0, 5, 1.0)->isValid());

    TLClearDrawingColors();
    EXPECT_FALSE(gStrokeColor().has_value());
    // Declared before the painter so that it is destroyed after it; a paint device must outlive
    // its painter.
    QImage target(2, 2, QImage::Format_RGBA8888);
    QPainter p(&target);
    TLSetStrokeColor(&p, Qt::green);
    // Without a painter the colour is only remembered.
    TLSetFillColor(nullptr, Qt::magenta);
    EXPECT_EQ(p.pen().color(), QColor(Qt::green));
    EXPECT_EQ(gStrokeColor(), QColor(Qt::green));
    EXPECT_EQ(gFillColor(), QColor(Qt::magenta));
    TLClearDrawingColors();

    TLCollapseObject row;
    EXPECT_TRUE(row.isCollaped());
}
