/*
 * Draws a spinner and a progress bar. The spinner's clock ticker only requests redraws; the angle
 * itself moves on inside drawRect by the time elapsed, so the speed does not depend on how often
 * it is painted. The bar view passes its bounds to a cell, which works out the rectangles and
 * paints the fill first and the border over it.
 */
#include "app/toolkit/ProgressViews.h"

#include "platform/ui/UiClock.h"

#include <QLinearGradient>
#include <cmath>
#include <numbers>

using platform::ui::UiClock;

namespace {
constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kStep = 0.5235987755982988;        // 30°
constexpr double kSpokeTurn = 0.5235154166666667;   // a hair under 30°
}

TLProgressIndicator::TLProgressIndicator(const Rect& frame) : View(frame) {}

TLProgressIndicator::~TLProgressIndicator()
{
    // The ticker's callback holds a bare this, so it has to be removed before the object goes.
    stopAnimation();
}

void TLProgressIndicator::startAnimation()
{
    // Restarting the time here keeps a long pause before the start from counting as rotation.
    lastDrawTime_ = UiClock::shared().now();
    angle_ = 0;
    // A second start while running resets the angle but keeps the one ticker already registered.
    if (!ticker_)
        ticker_ = UiClock::shared().addTicker([this] { update(); });
    update();
}

void TLProgressIndicator::stopAnimation()
{
    if (ticker_) {
        UiClock::shared().removeTicker(ticker_);
        ticker_ = 0;
    }
    update();
}

void TLProgressIndicator::advanceAngle()
{
    if (!indeterminate_)
        return;
    const double now = UiClock::shared().now();
    // The speed is in radians per second: at the default of one full turn, 0.25 s adds a quarter
    // turn. A negative speed turns the other way, hence the wrap at both ends.
    angle_ += (now - lastDrawTime_) * rotateSpeed_;
    lastDrawTime_ = now;
    if (angle_ < 0)
        angle_ += kTwoPi;
    if (angle_ > kTwoPi)
        angle_ -= kTwoPi;
}

double TLProgressIndicator::shownAngle() const
{
    // An angle of 1.2 is 2.29 steps, cut to 2, so 60° is drawn.
    return std::floor(angle_ / kStep) * kStep;
}

TLProgressIndicator::Spoke TLProgressIndicator::spokeFor(double s)
{
    // The lengths scale with the side: for 32 the spoke runs from 7.5 to 13.5 from the centre and
    // is 2.75 wide.
    return {0.234375 * s, 0.421875 * s, 0.0859375 * s};
}

double TLProgressIndicator::spokeAlpha(int index)
{
    // Index 0 is opaque, index 10 has 0.25, and index 11 reaches the lower limit of 0.175.
    return std::max(0.175, 1.0 - 0.075 * index);
}

void TLProgressIndicator::drawRect(const Rect&, platform::ui::DrawContext& ctx)
{
    if (!indeterminate_)
        return;
    advanceAngle();
    const double s = std::min(width(), height());
    const Spoke spoke = spokeFor(s);
    QPainter& p = ctx.painter();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(QWidget::width() / 2.0, QWidget::height() / 2.0);
    // Qt's y runs down: a clockwise turn on screen is a positive angle here.
    p.rotate(shownAngle() * 180.0 / std::numbers::pi);
    for (int i = 0; i < 12; ++i) {
        QColor c = color_;
        c.setAlphaF(static_cast<float>(spokeAlpha(i)));
        QPen pen(c, spoke.width, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        p.drawLine(QPointF(0, -spoke.inner), QPointF(0, -spoke.outer));
        // Each fainter spoke lies anticlockwise of the last, so the fade trails behind a clockwise
        // turn.
        p.rotate(-kSpokeTurn * 180.0 / std::numbers::pi);
    }
    p.restore();
}

void addRoundedRectToPath(QPainterPath& path, float radiusX, float radiusY, const Rect& rect)
{
    const QRectF r(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    if (radiusX == 0 || radiusY == 0) {
        path.addRect(r);
        return;
    }
    path.addRoundedRect(r, radiusX, radiusY);
}

void ColorProgressCell::setProgress(double p)
{
    // Tested first because std::clamp would let NaN through: its comparisons are all false.
    if (std::isnan(p))
        p = 0;
    progress_ = std::clamp(p, 0.0, 1.0);
}

Rect ColorProgressCell::baseRect(const Rect& frame) const
{
    return borderColor ? Rect{frame.origin.x + 1, frame.origin.y + 1, frame.size.width - 2, frame.size.height - 2} : frame;
}

Rect ColorProgressCell::barRect(const Rect& frame) const
{
    Rect r = baseRect(frame);
    // In a frame 102 wide with a border the base is 100, so progress 0.25 gives a bar 25 wide.
    r.size.width *= std::isnan(progress_) ? 0 : progress_;
    return r;
}

void ColorProgressCell::drawWithFrame(const Rect& frame, platform::ui::DrawContext& ctx) const
{
    QPainter& p = ctx.painter();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const Rect base = baseRect(frame);
    const Rect bar = barRect(frame);
    const float radius = static_cast<float>(base.size.height / 2);
    QPainterPath path;
    // At zero progress the path stays empty, so no fill is painted and only a border can show.
    if (bar.size.width > 0) {
        const QRectF q = ctx.toQt(bar);
        addRoundedRectToPath(path, radius, radius, {q.x(), q.y(), q.width(), q.height()});
    }
    if (progressBarColor) {
        p.fillPath(path, *progressBarColor);
    } else if (!path.isEmpty()) {
        // The gradient spans the base, not the bar, which ties each colour to a place: a bar at
        // 0.5 ends in the middle yellow.
        const QRectF qb = ctx.toQt(base);
        QLinearGradient g(QPointF(qb.right(), 0), QPointF(qb.left(), 0));
        g.setColorAt(0, gradientRight());
        g.setColorAt(0.5, gradientMiddle());
        g.setColorAt(1, gradientLeft());
        p.fillPath(path, g);
    }
    if (borderColor) {
        // Drawn unclipped, also over the gradient.
        const QRectF qb = ctx.toQt(base);
        QPainterPath border;
        addRoundedRectToPath(border, radius, radius, {qb.x(), qb.y(), qb.width(), qb.height()});
        p.setPen(QPen(*borderColor, 1.0));
        p.setBrush(Qt::NoBrush);
        p.drawPath(border);
    }
    p.restore();
}

ColoredProgressView::ColoredProgressView(const Rect& frame) : View(frame) {}

void ColoredProgressView::setProgress(double p)
{
    cell_.setProgress(p);
    setNeedsDisplay();
}

void ColoredProgressView::drawRect(const Rect&, platform::ui::DrawContext& ctx)
{
    cell_.drawWithFrame(bounds(), ctx);
}
