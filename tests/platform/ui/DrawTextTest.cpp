// Texts drawn through the draw context keep their laid-out lines between
// paints: what they paint is what the painter paints for the same text in
// the same rectangle, pixel for pixel, the first time and every time after.
#include "platform/ui/Controls.h"
#include "platform/ui/View.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

QImage canvas(QImage::Format format)
{
    QImage image(240, 40, format);
    image.fill(Qt::white);
    return image;
}

QImage byThePainter(QImage::Format format, const QString& text, const QRectF& r, const QFont& font, Qt::Alignment align)
{
    QImage image = canvas(format);
    QPainter p(&image);
    p.setFont(font);
    p.setPen(QColor(40, 40, 40));
    p.drawText(r, int(align), text);
    return image;
}

QImage byTheContext(QImage::Format format, const QString& text, const QRectF& r, const QFont& font, Qt::Alignment align)
{
    QImage image = canvas(format);
    QPainter p(&image);
    DrawContext ctx(p, image.height(), true);
    ctx.drawText(text, Rect{r.x(), r.y(), r.width(), r.height()}, font, QColor(40, 40, 40), align);
    return image;
}

struct Case {
    const char* text;
    Qt::Alignment align;
    QRectF rect;
};

} // namespace

TEST(DrawTextTest, KeptLinesPaintWhatThePainterPaints)
{
    const std::vector<Case> cases = {
        {"Groceries", Qt::AlignLeft | Qt::AlignVCenter, {4, 10, 120, 20}},
        {"-1,234.56 $", Qt::AlignRight | Qt::AlignVCenter, {10.5, 9.25, 101.3, 20}},
        {"12/31/2026", Qt::AlignHCenter | Qt::AlignVCenter, {0.7, 3.6, 77.1, 19.5}},
        {"trailing  ", Qt::AlignRight | Qt::AlignVCenter, {20, 10, 100, 20}},
        {"  leading", Qt::AlignHCenter | Qt::AlignTop, {20, 2, 90, 20}},
        {"Bottom", Qt::AlignLeft | Qt::AlignBottom, {3, 0, 60, 33.3}},
        // Wider than its rectangle: clipped to it.
        {"A text much wider than the rectangle it is drawn in", Qt::AlignLeft | Qt::AlignVCenter, {5, 10, 80, 20}},
        {"Too wide for the cell, right", Qt::AlignRight | Qt::AlignVCenter, {5, 10, 60, 20}},
        // Taller font than the rectangle.
        {"Short", Qt::AlignLeft | Qt::AlignVCenter, {5, 15, 60, 6}},
        {"Caf\u00e9 \u00fcber \u2022 fl ffi", Qt::AlignLeft | Qt::AlignVCenter, {2, 10, 200, 20}},
        {"\u2026", Qt::AlignRight | Qt::AlignVCenter, {2, 10, 40, 20}},
        {"Tab\tand\nlines", Qt::AlignLeft | Qt::AlignVCenter, {2, 5, 200, 30}},
        {"\u05e9\u05dc\u05d5\u05dd mixed", Qt::AlignRight | Qt::AlignVCenter, {2, 10, 200, 20}},
    };
    const std::vector<QFont> fonts = {systemFont(10), systemFont(12, true), systemFont(13)};
    for (const QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32}) {
        for (const QFont& font : fonts) {
            for (const Case& c : cases) {
                const QString text = QString::fromUtf8(c.text);
                const QImage expected = byThePainter(format, text, c.rect, font, c.align);
                // Twice: laid out the first time, kept the second.
                for (int pass = 0; pass < 2; ++pass)
                    EXPECT_TRUE(byTheContext(format, text, c.rect, font, c.align) == expected)
                        << c.text << " at " << font.pointSizeF() << "pt, pass " << pass << ", format " << int(format);
            }
        }
    }
}

TEST(DrawTextTest, KeptLinesFollowTheFont)
{
    // The same text in two fonts is laid out once for each.
    const QRectF r{4, 8, 200, 24};
    const QString text = QStringLiteral("Salary 1,000.00");
    for (const QFont& font : {systemFont(10), systemFont(14, true), systemFont(10)})
        EXPECT_TRUE(byTheContext(QImage::Format_ARGB32_Premultiplied, text, r, font, Qt::AlignLeft | Qt::AlignVCenter)
                    == byThePainter(QImage::Format_ARGB32_Premultiplied, text, r, font, Qt::AlignLeft | Qt::AlignVCenter));
}
