#pragma once
// A card turn from one view to another: pictures of both views are taken at
// creation (at the device pixel ratio), the flipping view takes the first
// view's place, and for 0.5 s the first face turns away about the vertical
// axis while the second turns in from behind, each darkened as it stands
// edge-on, under a perspective with an eye 850 points away and a zoom to 95 %
// half-way. Then the live second view takes the place and the delegate hears
// animationDidStop (when it has that slot). A flipping view serves one turn
// and deletes itself after it.
#include "app/toolkit/IOSCompatibility.h"

#include <QPointer>
#include <memory>

namespace platform::ui { class ClockAnimation; }

class TLFlippingView : public View {
    Q_OBJECT
public:
    static constexpr double kDuration = 0.5;
    static constexpr double kEyeDistance = 850;
    static constexpr double kMiddleZoom = 0.95;

    static TLFlippingView* createWithFirstView(View* first, View* second);
    TLFlippingView(View* first, View* second);
    ~TLFlippingView() override;

    // Any object; sent animationDidStop() at the end when it has that slot.
    void setDelegate(QObject* d) { delegate_ = d; }
    // Runs the turn; the flag chooses its direction.
    void flip(bool forward);
    bool isFlipping() const;

    // Where the turn stands: rotation of each face (radians about the
    // vertical axis), the zoom of the card and the darkening of each face.
    double firstFaceAngle() const;
    double secondFaceAngle() const;
    double zoom() const;
    double firstShadeOpacity() const;
    double secondShadeOpacity() const;
    double progress() const { return progress_; }
    const QImage& firstSnapshot() const { return firstImage_; }
    // The projective transform that paints a face at an angle.
    QTransform faceTransform(double angle) const;

protected:
    void drawRect(const Rect& dirty, platform::ui::DrawContext& ctx) override;

private:
    void animationDidStop();
    void releaseAnimationStuff();
    static double keyframe(double p, double a, double b, double c);

    QPointer<View> first_, second_;
    QImage firstImage_, secondImage_;
    QPointer<QObject> delegate_;
    std::unique_ptr<platform::ui::ClockAnimation> animation_;
    bool forward_ = true;
    double progress_ = 0;
};
