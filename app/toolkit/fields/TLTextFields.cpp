/*
 * Draws text with an optional shadow, centres single lines vertically and counts quick clicks on a
 * label. The two centring routes differ: the editable field moves its inner line editor by font
 * metrics on each resize, while the cell measures its string and draws it in a rectangle of that
 * height. The clickable label keeps a running count and the time of the last click, and sends its
 * action from the mouse handler once the count is high enough.
 */
#include "app/toolkit/fields/TLTextFields.h"

#include "platform/ui/UiClock.h"

#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QLineEdit>
#include <cmath>

using platform::ui::Rect;

TLTextField::TLTextField(const Rect& frame, bool editable) : TextField(frame, editable) {}

void TLTextField::setShadowOffset(platform::ui::Size offset, const QColor& color)
{
    // The radius is half the absolute sum of both offsets, so (0, -1) gives 0.5 and (2, 2) gives
    // 2.
    shadow_ = Shadow{offset, color, std::fabs(offset.width + offset.height) * 0.5};
    setStringValue(stringValue());
    update();
}

void TLTextField::clearShadow()
{
    shadow_.reset();
    update();
}

void TLTextField::drawRect(const Rect& dirty, platform::ui::DrawContext& ctx)
{
    // While an inner line editor exists the base class draws, so the text is not painted a second
    // time beside the editor's own.
    if (!shadow_ || lineEdit()) {
        TextField::drawRect(dirty, ctx);
        return;
    }
    // The shadow lies under the whole text; offsets follow the unflipped axes.
    Rect shifted = bounds().insetBy(2, 0);
    shifted.origin.x += shadow_->offset.width;
    // A flipped view has y growing downwards, so the sign turns: a height of -1 adds 1 to y there
    // and the shadow still falls below the text.
    shifted.origin.y += ctx.isFlipped() ? -shadow_->offset.height : shadow_->offset.height;
    ctx.drawText(stringValue(), shifted, font(), shadow_->color, alignment() | Qt::AlignVCenter);
    ctx.drawText(stringValue(), bounds().insetBy(2, 0), font(), textColor(), alignment() | Qt::AlignVCenter);
}

TLTextFieldExView::TLTextFieldExView(const Rect& frame) : TextField(frame, true) {}

Rect TLTextFieldExView::adjustedFrame(const Rect& frame, double lineHeight)
{
    // A height of 22 with a line of 15 gives floor(3.5) = 3, so the text gets 16 points. A line
    // taller than the frame makes d negative and the result grows past the frame on both sides.
    const int d = static_cast<int>(std::floor((frame.size.height - lineHeight) * 0.5));
    Rect r = frame;
    r.origin.y += d;
    r.size.height -= 2 * d;
    return r;
}

Rect TLTextFieldExView::adjustedFrameToVerticallyCenterText(const Rect& frame, const QFont& font)
{
    const QFontMetricsF fm(font);
    return adjustedFrame(frame, fm.ascent() + fm.descent());
}

void TLTextFieldExView::resizeEvent(QResizeEvent* e)
{
    TextField::resizeEvent(e);
    if (QLineEdit* edit = lineEdit()) {
        const Rect r = adjustedFrameToVerticallyCenterText(bounds(), font());
        // Must follow the base resize, so that this geometry is the one that stays.
        edit->setGeometry(platform::ui::toQtRectF(r, height(), isFlipped()).toAlignedRect());
    }
}

Rect CustomCenteredTextFieldCell::platformTitleRect(const Rect& bounds) const
{
    return bounds.insetBy(2, 0);
}

Rect CustomCenteredTextFieldCell::titleRectForBounds(const Rect& bounds) const
{
    const Rect t = platformTitleRect(bounds);
    double h = 0;
    if (!stringValue.isEmpty()) {
        const QFontMetricsF fm(font);
        // Without truncation the text wraps at the title width; the huge height only keeps the
        // measurement from being limited.
        const int flags = truncatesLastVisibleLine ? 0 : Qt::TextWordWrap;
        h = fm.boundingRect(QRectF(0, 0, t.size.width, 1e6), flags, stringValue).height();
    }
    // Text of height 16 in bounds of 24 starts 4 below their origin. An empty string gives a
    // rectangle of no height at the middle, and text as tall as the title rectangle or taller gets
    // that rectangle whole.
    if (h < t.size.height) {
        Rect r = t;
        r.origin.y = bounds.origin.y + (bounds.size.height - h) * 0.5;
        r.size.height = h;
        return r;
    }
    return t;
}

void CustomCenteredTextFieldCell::drawInteriorWithFrame(const Rect& frame, platform::ui::DrawContext& ctx) const
{
    const QColor c = highlighted && backgroundStyle == Dark ? QColor(Qt::white) : textColor;
    ctx.drawText(stringValue, titleRectForBounds(frame), font, c, Qt::AlignLeft | Qt::AlignTop, !truncatesLastVisibleLine);
}

ClickableTextField::ClickableTextField(const Rect& frame) : TextField(frame, false)
{
    clickableTextFieldInit();
}

void ClickableTextField::clickableTextFieldInit()
{
    required_ = 0;
    secondsPerClick_ = 0.3;
}

bool ClickableTextField::mouseDown(const platform::ui::MouseEvent&)
{
    // The label's own click handling never runs: it cannot be selected or edited.
    if (required_ <= 0)
        return true;
    const double now = platform::ui::UiClock::shared().now();
    // The gap is measured from the previous click, not from the first of the series. With 0.3
    // seconds, clicks at 0, 0.2 and 0.4 count 1, 2, 3, and one at 1.0 starts again at 1.
    if (!lastClick_ || now - *lastClick_ < secondsPerClick_)
        ++detected_;
    else
        detected_ = 1;
    lastClick_ = now;
    if (detected_ >= required_ && target() && !action().isEmpty())
        sendAction();
    return true;
}
