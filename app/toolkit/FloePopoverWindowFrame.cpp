/*
 * Works out the shape of the popover panel and paints it. The position number picks the edge that
 * carries the arrow, and that edge decides where room is added around the content, where the panel
 * attaches and how the outline runs. drawRect turns the view's bounds back into the content
 * rectangle and strokes and fills the outline built from it. The two rectangle conversions must
 * stay inverses, and the attachment point must use the same offsets as the outline, or the arrow
 * misses its target.
 */
#include "app/toolkit/FloePopoverWindowFrame.h"

#include <QPainter>

using namespace platform::ui;

// The arrow sits on the side facing the attachment point, so a popover to the left of it (0, 4, 5)
// has the arrow on its right edge. Any other number gives None, which adds no arrow and no room
// for one.
FloeArrowEdge floeArrowEdge(int p)
{
    switch (p) {
    case 0: case 4: case 5: return FloeArrowEdge::Right;
    case 1: case 10: case 11: return FloeArrowEdge::Top;
    case 2: case 6: case 7: return FloeArrowEdge::Left;
    case 3: case 8: case 9: return FloeArrowEdge::Bottom;
    default: return FloeArrowEdge::None;
    }
}

FloePopoverWindowFrame::FloePopoverWindowFrame(const Rect& frame) : View(frame)
{
    setAttribute(Qt::WA_TranslucentBackground, true);
}

// Adds the margin, then the arrow band on one edge, then the border. The band stays even when
// drawsArrow_ is off. With the default settings, 100 by 50 content becomes 100 by 66 at position
// 1; at position 3 the origin also drops by 16.
Rect FloePopoverWindowFrame::frameRectForContentRect(const Rect& c) const
{
    const double d = arrowHeight_ + distance_;
    Rect r = c.insetBy(-viewMargin_, -viewMargin_);
    switch (floeArrowEdge(position_)) {
    case FloeArrowEdge::Top: r.size.height += d; break;
    case FloeArrowEdge::Left: r.size.width += d; r.origin.x -= d; break;
    case FloeArrowEdge::Right: r.size.width += d; break;
    case FloeArrowEdge::Bottom: r.size.height += d; r.origin.y -= d; break;
    case FloeArrowEdge::None: break;
    }
    return r.insetBy(-borderWidth_, -borderWidth_);
}

Rect FloePopoverWindowFrame::contentRectForFrameRect(const Rect& f) const
{
    const double d = arrowHeight_ + distance_;
    Rect r = f.insetBy(borderWidth_, borderWidth_);
    switch (floeArrowEdge(position_)) {
    case FloeArrowEdge::Top: r.size.height -= d; break;
    case FloeArrowEdge::Left: r.size.width -= d; r.origin.x += d; break;
    case FloeArrowEdge::Right: r.size.width -= d; break;
    case FloeArrowEdge::Bottom: r.size.height -= d; r.origin.y += d; break;
    case FloeArrowEdge::None: break;
    }
    return r.insetBy(viewMargin_, viewMargin_);
}

Point FloePopoverWindowFrame::attachmentPointForRect(const Rect& r) const
{
    const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    // How far an off-centre arrow's middle lies from the panel's corner: 0 + 10 + 0 = 10 by
    // default, or 16 when the corner beside it is rounded. Half the border counts because the
    // outline runs along the border's middle.
    const double g = borderWidth_ / 2 + arrowWidth_ / 2 + (roundBesideArrow_ ? cornerRadius_ : 0);
    switch (position_) {
    case 0: return {x + w, y + h / 2};
    case 1: return {x + w / 2, y + h};
    case 2: return {x, y + h / 2};
    case 3: return {x + w / 2, y};
    case 4: return {x + w, y + g};
    case 5: return {x + w, y + h - g};
    case 6: return {x, y + g};
    case 7: return {x, y + h - g};
    case 8: return {x + w - g, y};
    case 9: return {x + g, y};
    case 10: return {x + w - g, y + h};
    case 11: return {x + g, y + h};
    default: return {0, 0};
    }
}

// The current point must be the first base corner of the arrow, met clockwise as seen on screen.
// The path ends arrowWidth_ further along the same edge; without an arrow the edge simply runs on.
void FloePopoverWindowFrame::appendArrowToPath(QPainterPath& path) const
{
    if (!drawsArrow_)
        return;
    const QPointF c = path.currentPosition();
    const double x = c.x(), y = c.y(), aw = arrowWidth_, ah = arrowHeight_;
    switch (floeArrowEdge(position_)) {
    case FloeArrowEdge::Top:
        path.lineTo(x + aw / 2, y + ah);
        path.lineTo(x + aw, y);
        break;
    case FloeArrowEdge::Right:
        path.lineTo(x + ah, y - aw / 2);
        path.lineTo(x, y - aw);
        break;
    case FloeArrowEdge::Bottom:
        path.lineTo(x - aw / 2, y - ah);
        path.lineTo(x - aw, y);
        break;
    case FloeArrowEdge::Left:
        path.lineTo(x - ah, y + aw / 2);
        path.lineTo(x, y + aw);
        break;
    case FloeArrowEdge::None:
        break;
    }
}

QPainterPath FloePopoverWindowFrame::popoverFramePathForContentRect(const Rect& content) const
{
    // The pen is centred on the path, so half a border outwards makes the stroke start exactly at
    // the margin and end at the full border width.
    const Rect o = content.insetBy(-(viewMargin_ + borderWidth_ / 2), -(viewMargin_ + borderWidth_ / 2));
    const double minX = o.minX(), maxX = o.maxX(), minY = o.minY(), maxY = o.maxY();
    const double aw = arrowWidth_;
    const int p = position_;
    const FloeArrowEdge edge = floeArrowEdge(p);
    // An off-centre arrow starts right at its corner, which is therefore left square unless
    // roundBesideArrow_ is set.
    auto square = [&](int corner) {  // 0 TL, 1 TR, 2 BR, 3 BL
        if (roundBesideArrow_)
            return false;
        switch (corner) {
        case 0: return p == 7 || p == 11;
        case 1: return p == 5 || p == 10;
        case 2: return p == 4 || p == 8;
        default: return p == 6 || p == 9;
        }
    };
    auto rc = [&](int corner) { return cornerRadius_ > 0 && !square(corner) ? cornerRadius_ : 0.0; };
    const double tl = rc(0), tr = rc(1), br = rc(2), bl = rc(3);
    QPainterPath path;
    // A circular corner from the current point to the end, about the corner point.
    auto corner = [&](QPointF cornerPt, QPointF end) {
        const QPointF start = path.currentPosition();
        if (start == end) {
            return;
        }
        constexpr double k = 0.5522847498;
        path.cubicTo(start + (cornerPt - start) * k, end + (cornerPt - end) * k, end);
    };
    path.moveTo(minX + tl, maxY);
    if (edge == FloeArrowEdge::Top) {
        // For an outline from 0 to 100 and an arrow 20 wide, position 1 starts at 40, 11 at 0 and
        // 10 at 80 when the corners are square, which puts the tips at 50, 10 and 90.
        const double x = p == 1 ? o.midX() - aw / 2 : p == 11 ? minX + tl : maxX - aw - tr;
        path.lineTo(x, maxY);
        appendArrowToPath(path);
    }
    path.lineTo(maxX - tr, maxY);
    corner({maxX, maxY}, {maxX, maxY - tr});
    if (edge == FloeArrowEdge::Right) {
        const double y = p == 0 ? o.midY() + aw / 2 : p == 5 ? maxY - tr : minY + aw + br;
        path.lineTo(maxX, y);
        appendArrowToPath(path);
    }
    path.lineTo(maxX, minY + br);
    corner({maxX, minY}, {maxX - br, minY});
    if (edge == FloeArrowEdge::Bottom) {
        const double x = p == 3 ? o.midX() + aw / 2 : p == 8 ? maxX - br : minX + aw + bl;
        path.lineTo(x, minY);
        appendArrowToPath(path);
    }
    path.lineTo(minX + bl, minY);
    corner({minX, minY}, {minX, minY + bl});
    if (edge == FloeArrowEdge::Left) {
        const double y = p == 2 ? o.midY() - aw / 2 : p == 6 ? minY + bl : maxY - aw - tl;
        path.lineTo(minX, y);
        appendArrowToPath(path);
    }
    path.lineTo(minX, maxY - tl);
    corner({minX, maxY}, {minX + tl, maxY});
    path.closeSubpath();
    return path;
}

void FloePopoverWindowFrame::drawRect(const Rect&, DrawContext& ctx)
{
    const QPainterPath path = popoverFramePathForContentRect(contentRectForFrameRect(bounds()));
    QPainter& p = ctx.painter();
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // The path is unflipped; the painter runs from the top down.
    p.setTransform(QTransform(1, 0, 0, -1, 0, height()), true);
    // Filled first, so that the fill does not cover the inner half of the border.
    p.fillPath(path, background_);
    if (borderWidth_ > 0 && borderColor_.alpha() > 0) {
        QPen pen(borderColor_);
        pen.setWidthF(borderWidth_);
        pen.setJoinStyle(Qt::RoundJoin);
        p.strokePath(path, pen);
    }
    p.restore();
}
