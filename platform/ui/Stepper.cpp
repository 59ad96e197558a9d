/*
 * Moves a number up or down by an increment between two limits and draws itself as a box with two
 * arrows. A click picks the direction by the half it hits and calls step, which deals with the
 * limits, stores through setValue and then sends the action; setValue alone sends none.
 */
#include "platform/ui/Stepper.h"

#include <QPainterPath>
#include <algorithm>

namespace platform::ui {

Stepper::Stepper(const Rect& frame) : Control(frame) {}

void Stepper::setValue(double v)
{
    // A maximum below the minimum counts as the minimum, since clamp needs ordered bounds.
    value_ = std::clamp(v, min_, std::max(min_, max_));
    update();
}

QString Stepper::stringValue() const
{
    return QString::number(value_);
}

void Stepper::step(int direction)
{
    double v = value_ + direction * increment_;
    // Wrapping lands on the opposite limit and drops the excess: 58 plus 5 with limits 0 and 59
    // gives 0; without wrapping it stops at 59.
    if (v > max_)
        v = wraps_ ? min_ : max_;
    else if (v < min_)
        v = wraps_ ? max_ : min_;
    setValue(v);
    sendAction();
}

bool Stepper::mouseDown(const MouseEvent& e)
{
    // A disabled stepper answers true as well, but neither steps nor sends.
    if (!isEnabled())
        return true;
    // The upper half raises (origin at the bottom left).
    step(e.locationInView.y >= height() * 0.5 ? 1 : -1);
    return true;
}

void Stepper::drawRect(const Rect&, DrawContext& ctx)
{
    QPainter& p = ctx.painter();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = ctx.toQt(bounds()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QColor(170, 170, 170));
    p.setBrush(isEnabled() ? QColor(250, 250, 250) : QColor(235, 235, 235));
    p.drawRoundedRect(r, 3, 3);
    p.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
    const QColor arrow = isEnabled() ? QColor(60, 60, 60) : QColor(160, 160, 160);
    p.setPen(Qt::NoPen);
    p.setBrush(arrow);
    const double cx = r.center().x(), w = std::min(r.width() * 0.5, 7.0), h = w * 0.55;
    const double upY = r.top() + r.height() * 0.25, downY = r.top() + r.height() * 0.75;
    QPainterPath up;
    up.moveTo(cx - w / 2, upY + h / 2);
    up.lineTo(cx + w / 2, upY + h / 2);
    up.lineTo(cx, upY - h / 2);
    up.closeSubpath();
    QPainterPath down;
    down.moveTo(cx - w / 2, downY - h / 2);
    down.lineTo(cx + w / 2, downY - h / 2);
    down.lineTo(cx, downY + h / 2);
    down.closeSubpath();
    p.drawPath(up);
    p.drawPath(down);
}

} // namespace platform::ui
