#include "app/toolkit/TLFlippingView.h"

#include "platform/ui/Snapshot.h"
#include "platform/ui/UiClock.h"

#include <QMetaObject>
#include <cmath>
#include <numbers>

using platform::ui::ClockAnimation;

namespace {
constexpr double kPi = std::numbers::pi;
}

TLFlippingView* TLFlippingView::createWithFirstView(View* first, View* second)
{
    return new TLFlippingView(first, second);
}

TLFlippingView::TLFlippingView(View* first, View* second) : View(first ? first->frame() : Rect{}), first_(first), second_(second)
{
    firstImage_ = platform::ui::snapshotOfView(first);
    secondImage_ = platform::ui::snapshotOfView(second);
}

TLFlippingView::~TLFlippingView() = default;

bool TLFlippingView::isFlipping() const
{
    return animation_ && animation_->isRunning();
}

double TLFlippingView::keyframe(double p, double a, double b, double c)
{
    return p < 0.5 ? a + (b - a) * (p * 2) : b + (c - b) * ((p - 0.5) * 2);
}

// The faces turn through the middle key frame: a quarter turn one way
// (forward) or three quarters the other, which is the same quarter turn
// mirrored. Angles are kept continuous so the face passes edge-on at the middle.
double TLFlippingView::firstFaceAngle() const
{
    return forward_ ? keyframe(progress_, 0, kPi / 2, kPi) : keyframe(progress_, 0, -kPi / 2, -kPi);
}

double TLFlippingView::secondFaceAngle() const
{
    return forward_ ? keyframe(progress_, kPi, 3 * kPi / 2, 2 * kPi) : keyframe(progress_, kPi, kPi / 2, 0);
}

double TLFlippingView::zoom() const
{
    return keyframe(progress_, 1.0, kMiddleZoom, 1.0);
}

double TLFlippingView::firstShadeOpacity() const
{
    return progress_;
}

double TLFlippingView::secondShadeOpacity() const
{
    return 1.0 - progress_;
}

QTransform TLFlippingView::faceTransform(double angle) const
{
    // About the middle of the view: zoom, then the turn seen from the eye distance.
    const double cx = QWidget::width() / 2.0, cy = QWidget::height() / 2.0;
    QTransform t;
    t.translate(cx, cy);
    t.scale(zoom(), zoom());
    // A turn about the vertical axis seen from the eye distance: the x axis
    // shortens by the cosine and leans into depth by the sine.
    const QTransform turn(std::cos(angle), 0, -std::sin(angle) / kEyeDistance, 0, 1, 0, 0, 0, 1);
    t = turn * t;
    t.translate(-cx, -cy);
    return t;
}

void TLFlippingView::flip(bool forward)
{
    forward_ = forward;
    progress_ = 0;
    if (first_) {
        if (View* sv = first_->superview()) {
            sv->addSubview(this);
            first_->removeFromSuperview();
        }
    }
    animation_ = std::make_unique<ClockAnimation>(kDuration);
    animation_->setFrame([this](double p) {
        progress_ = p;
        update();
    });
    animation_->setDidEnd([this] { animationDidStop(); });
    animation_->start();
}

void TLFlippingView::animationDidStop()
{
    progress_ = 1;
    if (View* sv = superview()) {
        removeFromSuperview();
        if (second_) {
            sv->addSubview(second_);
            second_->setHidden(false);
        }
    }
    QPointer<QObject> d = delegate_;
    releaseAnimationStuff();
    if (d && d->metaObject()->indexOfMethod("animationDidStop()") >= 0)
        QMetaObject::invokeMethod(d, "animationDidStop");
    deleteLater();
}

void TLFlippingView::releaseAnimationStuff()
{
    if (animation_) {
        animation_->stop();
        animation_.release()->deleteLater();
    }
    firstImage_ = QImage();
    secondImage_ = QImage();
    first_ = nullptr;
    second_ = nullptr;
}

void TLFlippingView::drawRect(const Rect&, platform::ui::DrawContext& ctx)
{
    QPainter& p = ctx.painter();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    auto drawFace = [&](const QImage& img, double angle, double shade) {
        // Faces are one-sided: a face turned away is not drawn.
        if (img.isNull() || std::cos(angle) <= 1e-6)
            return;
        p.save();
        p.setTransform(faceTransform(angle), true);
        const QRectF r(QPointF(0, 0), img.deviceIndependentSize());
        p.drawImage(r, img);
        if (shade > 0)
            p.fillRect(r, QColor(0, 0, 0, static_cast<int>(shade * 255)));
        p.restore();
    };
    drawFace(firstImage_, firstFaceAngle(), firstShadeOpacity());
    drawFace(secondImage_, secondFaceAngle(), secondShadeOpacity());
}
