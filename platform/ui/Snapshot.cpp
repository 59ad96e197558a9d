/*
 * Renders a view with its children into a transparent image at a chosen pixel density.
 */
#include "platform/ui/Snapshot.h"

#include "platform/ui/View.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace platform::ui {

QImage snapshotOfView(View* view, double scale)
{
    if (!view)
        return {};
    QWidget* w = view;
    const double ratio = scale > 0 ? scale : std::max(1.0, w->devicePixelRatioF());
    // At least 1 by 1, since a painter cannot draw on an empty image.
    const QSize logical(std::max(1, w->width()), std::max(1, w->height()));
    // Rounded up to keep the last partial pixel: 101 points at 1.5 make 152.
    QImage img(QSize(static_cast<int>(std::ceil(logical.width() * ratio)), static_cast<int>(std::ceil(logical.height() * ratio))),
               QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(ratio);
    img.fill(Qt::transparent);
    QPainter p(&img);
    w->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    p.end();
    return img;
}

} // namespace platform::ui
