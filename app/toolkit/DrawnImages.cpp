/*
 * Finds a picture by name: first in a cache, then among the application's images, and last by
 * painting it here. Each painted picture starts from a transparent canvas measured in points, with
 * y growing downward. A name that nothing matches gives a null image, which is cached as well. The
 * cache has no lock and no limit, so calls belong on one thread and names should come from a small
 * fixed set.
 */
#include "app/toolkit/DrawnImages.h"

#include "platform/ui/Controls.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace {

// Width and height are in points, with two pixels to a point: 16 by 16 gives 32 by 32 pixels. The
// ratio is set before a painter opens the image, so drawing code can use points throughout.
QImage canvas(int w, int h)
{
    QImage img(w * 2, h * 2, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it must be cleared before shapes are drawn over it.
    img.fill(Qt::transparent);
    img.setDevicePixelRatio(2.0);
    return img;
}

QImage drawn(const QString& name)
{
    if (name == QLatin1String("scheduled_badge") || name == QLatin1String("scheduled_badge_long")) {
        const bool wide = name.endsWith(QLatin1String("long"));
        QImage img = canvas(wide ? 33 : 19, wide ? 21 : 19);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(214, 64, 58));
        // A one-point margin leaves room for smooth edges. With half the height as radius, the 17
        // by 17 shape becomes a circle and the 31 by 19 one a pill.
        const QRectF r(1, 1, (wide ? 33 : 19) - 2, (wide ? 21 : 19) - 2);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        return img;
    }
    if (name == QLatin1String("sidebar_button") || name == QLatin1String("sidebar_button_notopline")) {
        QImage img = canvas(40, 36);
        QPainter p(&img);
        p.fillRect(QRectF(0, 0, 40, 36), QColor(45, 50, 60));
        if (name == QLatin1String("sidebar_button"))
            p.fillRect(QRectF(0, 0, 40, 1), QColor(62, 68, 80));
        p.fillRect(QRectF(0, 35, 40, 1), QColor(34, 38, 46));
        return img;
    }
    if (name == QLatin1String("avatar_border") || name == QLatin1String("avatar_border_sync")) {
        QImage img = canvas(68, 68);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        const bool sync = name.endsWith(QLatin1String("sync"));
        QPen pen(sync ? QColor(88, 166, 255) : QColor(110, 118, 132), 3);
        p.setPen(pen);
        if (sync) {
            // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock. This
            // arc starts at the top and runs clockwise for 270 degrees to nine o'clock, leaving
            // the upper left quarter open.
            p.drawArc(QRectF(2, 2, 64, 64), 90 * 16, -270 * 16);
        } else {
            p.drawEllipse(QRectF(2, 2, 64, 64));
        }
        return img;
    }
    if (name == QLatin1String("menu_icon_dashboard")) {
        QImage img = canvas(16, 16);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(205, 210, 218));
        // The remainder picks the column and the quotient the row: index 3 lands at x 9, y 9.
        for (int i = 0; i < 4; ++i)
            p.drawRoundedRect(QRectF(1 + (i % 2) * 8, 1 + (i / 2) * 8, 6, 6), 1.5, 1.5);
        return img;
    }
    if (name == QLatin1String("menu_icon_accounts") || name == QLatin1String("menu_icon_budgets") || name == QLatin1String("menu_icon_scheduled")
        || name == QLatin1String("menu_icon_reports")) {
        QImage img = canvas(16, 16);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor c(205, 210, 218);
        p.setPen(QPen(c, 1.4));
        p.setBrush(Qt::NoBrush);
        if (name.endsWith(QLatin1String("accounts"))) {
            p.drawRoundedRect(QRectF(1.5, 3.5, 13, 9), 1.5, 1.5);
            p.drawLine(QPointF(1.5, 6.5), QPointF(14.5, 6.5));
        } else if (name.endsWith(QLatin1String("budgets"))) {
            p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
            p.setBrush(c);
            // A filled slice from the top, 110 degrees clockwise.
            p.drawPie(QRectF(1.5, 1.5, 13, 13), 90 * 16, -110 * 16);
        } else if (name.endsWith(QLatin1String("scheduled"))) {
            p.drawRoundedRect(QRectF(1.5, 2.5, 13, 12), 1.5, 1.5);
            p.drawLine(QPointF(1.5, 6), QPointF(14.5, 6));
            p.drawLine(QPointF(5, 1), QPointF(5, 4));
            p.drawLine(QPointF(11, 1), QPointF(11, 4));
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            // The three bars share a base line at y 14: 9 plus 5, 5 plus 9 and 2 plus 12.
            p.drawRect(QRectF(2, 9, 3, 5));
            p.drawRect(QRectF(6.5, 5, 3, 9));
            p.drawRect(QRectF(11, 2, 3, 12));
        }
        return img;
    }
    if (name == QLatin1String("red_flag") || name == QLatin1String("green_flag")) {
        QImage img = canvas(10, 14);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(90, 90, 90), 1));
        p.drawLine(QPointF(1.5, 1), QPointF(1.5, 13));
        p.setPen(Qt::NoPen);
        p.setBrush(name.startsWith(QLatin1Char('r')) ? QColor(214, 64, 58) : QColor(64, 168, 92));
        p.drawRect(QRectF(2, 1, 7, 6));
        return img;
    }
    if (name == QLatin1String("list-items-button-attachement_01") || name == QLatin1String("category_icon_120")) {
        // A paper clip.
        QImage img = canvas(15, 15);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(96, 100, 110), 1.3, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // One continuous line: down to the lower bend, round it to x 5.5, up, over the wider upper
        // bend to x 11.5, and down again. Negative sweeps turn clockwise, and arcTo joins any gap
        // to the arc's start with a straight line.
        QPainterPath clip;
        clip.moveTo(9.5, 4);
        clip.lineTo(9.5, 10.5);
        clip.arcTo(QRectF(5.5, 8.5, 4, 5), 0, -180);
        clip.lineTo(5.5, 3.5);
        clip.arcTo(QRectF(5.5, 1, 6, 5), 180, -180);
        clip.lineTo(11.5, 11);
        p.drawPath(clip);
        return img;
    }
    if (name == QLatin1String("icn_receipt@2x")) {
        // A receipt with a torn lower edge.
        QImage img = canvas(24, 24);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(90, 94, 104), 1));
        p.setBrush(QColor(255, 255, 255));
        QPainterPath paper;
        paper.moveTo(5, 2);
        paper.lineTo(19, 2);
        paper.lineTo(19, 21);
        // Four teeth of 3.5 points cover the 14 points from x 19 back to x 5. The first rises to
        // 17.25, 19.5 and falls to 15.5, 21; the last ends at x 5, so closing the path draws the
        // left edge.
        for (int i = 0; i < 4; ++i) {
            paper.lineTo(19 - 1.75 - 3.5 * i, 19.5);
            paper.lineTo(19 - 3.5 * (i + 1), 21);
        }
        paper.closeSubpath();
        p.drawPath(paper);
        for (int i = 0; i < 4; ++i)
            p.drawLine(QPointF(8, 6.5 + 3 * i), QPointF(16, 6.5 + 3 * i));
        return img;
    }
    if (name == QLatin1String("bottombar_indicator")) {
        QImage img = canvas(40, 30);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(205, 207, 212), 1));
        p.setBrush(QColor(255, 255, 255));
        // Half-point positions let the one-point outline fill whole points: the stroke around x
        // 0.5 covers 0 to 1.
        p.drawRoundedRect(QRectF(0.5, 2.5, 39, 25), 5, 5);
        return img;
    }
    if (name == QLatin1String("button_pin")) {
        QImage img = canvas(14, 14);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawEllipse(QRectF(3, 1, 8, 8));
        p.drawRect(QRectF(6.3, 8, 1.4, 5));
        return img;
    }
    if (name.startsWith(QLatin1String("topbar_filter_"))) {
        const bool selected = name.endsWith(QLatin1String("selected"));
        const bool left = name.contains(QLatin1String("left"));
        const bool right = name.contains(QLatin1String("right"));
        QImage img = canvas(80, 26);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(190, 194, 202), 1));
        p.setBrush(selected ? QColor(222, 226, 232) : QColor(252, 252, 253));
        QPainterPath path;
        const QRectF r(0.5, 0.5, 79, 25);
        // An end piece is stretched 8 points past the canvas on its inner side. For a left piece
        // the right edge moves from 79.5 to 87.5, so the 5-point corners fall outside the clip and
        // that side is cut straight. A name with neither word, or with both, keeps all four
        // corners round.
        path.addRoundedRect(r.adjusted(left || !right ? 0 : -8, 0, right || !left ? 0 : 8, 0), 5, 5);
        p.setClipRect(QRectF(0, 0, 80, 26));
        p.drawPath(path);
        return img;
    }
    return {};
}

} // namespace

QImage barImageNamed(const QString& name)
{
    static QHash<QString, QImage> cache;
    auto it = cache.constFind(name);
    if (it != cache.constEnd())
        return *it;
    // An image supplied with the application takes precedence over the drawing of the same name.
    QImage img = platform::ui::imageNamed(name);
    if (img.isNull())
        img = drawn(name);
    // Null results are stored too, so an unknown name is not searched for again, and an image that
    // becomes available later is not picked up.
    cache.insert(name, img);
    return img;
}
