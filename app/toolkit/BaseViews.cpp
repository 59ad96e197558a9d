/*
 * Paints simple views from the state their setters store: a colour, a gradient or a picture.
 * Drawing uses coordinates whose y grows upward, so the top row of a view is at its height minus
 * one. The setters of the two colour views ask for a repaint themselves, while the picture setters
 * only store the image.
 */
#include "app/toolkit/BaseViews.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ValueObject.h"

TLView::TLView(const Rect& frame) : View(frame) {}

void TLView::setFlipped(bool f)
{
    if (f == flipped_)
        return;
    // The flag changes before the loop so that the children are placed again under the new
    // orientation.
    flipped_ = f;
    for (View* v : subviews())
        v->applyGeometry();
    update();
}

void TLView::setBackgroundColor(const QColor& c)
{
    background_ = c;
    update();
}

void TLView::viewDidEndLiveResize()
{
    View::viewDidEndLiveResize();
    if (notifyLiveResizeEnded_)
        NotificationCenter::defaultCenter().postNotificationName(kTLViewLiveResizeEnded, ValueObject::make(QVariant::fromValue(static_cast<QObject*>(this))));
}

void TLView::drawRect(const Rect& dirty, platform::ui::DrawContext& ctx)
{
    // The default colour is invalid and means no fill, so whatever lies behind the view stays
    // visible.
    if (background_.isValid()) {
        ctx.painter().save();
        ctx.fillRect(dirty, background_);
        ctx.painter().restore();
    }
}

void TLBgColorView::setColor(const QColor& c)
{
    color_ = c;
    setNeedsDisplay(true);
}

void TLBgColorView::drawRect(const Rect&, platform::ui::DrawContext& ctx)
{
    if (color_.isValid())
        ctx.fillRect(bounds(), color_);
}

GradientBackgroundView::GradientBackgroundView(const Rect& frame)
    : View(frame), light_(QColor::fromRgbF(235 / 255.0, 235 / 255.0, 235 / 255.0)), dark_(QColor::fromRgbF(195 / 255.0, 195 / 255.0, 195 / 255.0))
{
}

void GradientBackgroundView::drawRect(const Rect& dirty, platform::ui::DrawContext& ctx)
{
    Rect r = dirty;
    // Each edge row is painted only if the dirty area touches it, and is then cut off the area
    // left for the gradient. With a height of 30 and everything dirty, row 29 turns white, row 0
    // grey, and the gradient gets y 1 with height 28.
    const Rect top(r.x(), bounds().height() - 1, r.width(), 1);
    if (top.intersects(r)) {
        ctx.fillRect(top, Qt::white);
        r.size.height -= 1;
    }
    const Rect bottom(r.x(), 0, r.width(), 1);
    if (bottom.intersects(r)) {
        ctx.fillRect(bottom, QColor::fromRgbF(0.65, 0.65, 0.65));
        r.origin.y += 1;
        r.size.height -= 1;
    }
    if (!r.isEmpty())
        ctx.fillGradient(r, light_, dark_, 270);
}

void TLImageView::setWithImageName(const QString& name)
{
    image_ = platform::ui::imageNamed(name);
}

void TLImageView::drawRect(const Rect&, platform::ui::DrawContext& ctx)
{
    if (image_.isNull())
        return;
    if (scale_) {
        ctx.drawImage(image_, bounds());
        return;
    }
    // Unscaled: the picture's top-left part of the view's size, at natural size.
    const double ih = image_.height() / image_.devicePixelRatio();
    // The source is measured from the picture's bottom, so its top part starts at the picture
    // height less the view height. An 80-point picture in a 50-point view is read from y 30.
    const Rect src(0, ih - height(), width(), height());
    const Rect dest = bounds();
    // The source rectangle is clipped to the picture; the destination shrinks with it.
    const Rect clipped = src.intersected(Rect(0, 0, image_.width() / image_.devicePixelRatio(), ih));
    if (clipped.isEmpty())
        return;
    // A view larger than the picture gives a negative source y. With heights 100 and 80 it is -20,
    // clipping lifts it to 0, and the destination moves up by 20, which keeps the picture at the
    // top.
    const Rect d(dest.x() + (clipped.x() - src.x()), dest.y() + (clipped.y() - src.y()), clipped.width(), clipped.height());
    ctx.drawImage(image_, d, clipped);
}

void TLImageBox::setWithImageName(const QString& name)
{
    image_ = platform::ui::imageNamed(name);
}

void TLImageBox::drawRect(const Rect&, platform::ui::DrawContext& ctx)
{
    if (!image_.isNull())
        ctx.drawImage(image_, bounds());
}

void TLDebugView::drawRect(const Rect&, platform::ui::DrawContext& ctx)
{
    ctx.fillRect(bounds(), Qt::red);
}

void FilteredView::drawRect(const Rect&, platform::ui::DrawContext& ctx)
{
    ctx.fillRect(bounds(), coverColor());
}
