#pragma once
// Two small drawing components: a spinner of twelve fading spokes in a colour
// of the owner's choice (white by default, for the dark side bar), turning in
// 30° jumps once a second on the shared UI clock; and a flat pill-shaped
// progress bar filled with one colour or, without one, with a green to yellow
// to red gradient over the whole width, so a budget bar reddens as it fills.
#include "app/toolkit/IOSCompatibility.h"

#include <QPainterPath>
#include <optional>

class TLProgressIndicator : public View {
    Q_OBJECT
public:
    explicit TLProgressIndicator(const Rect& frame = {});
    ~TLProgressIndicator() override;

    QColor color() const { return color_; }
    void setColor(const QColor& c) { color_ = c; update(); }
    double rotateSpeed() const { return rotateSpeed_; }
    void setRotateSpeed(double s) { rotateSpeed_ = s; }
    double currentRotateAngle() const { return angle_; }
    bool isIndeterminate() const { return indeterminate_; }
    void setIndeterminate(bool i) { indeterminate_ = i; update(); }
    bool isAnimating() const { return ticker_ != 0; }

    void startAnimation();
    void stopAnimation();
    // The angle step of a redraw now: advances by the time since the last one.
    void advanceAngle();
    // The rotation drawn: the angle cut to whole 30° steps.
    double shownAngle() const;

    struct Spoke {
        double inner, outer, width;
    };
    // The spoke of a spinner whose smaller side is s.
    static Spoke spokeFor(double s);
    static double spokeAlpha(int index);

protected:
    void drawRect(const Rect& dirty, platform::ui::DrawContext& ctx) override;

private:
    QColor color_ = Qt::white;
    double rotateSpeed_ = 6.283185307179586;
    double angle_ = 0;
    double lastDrawTime_ = 0;
    bool indeterminate_ = true;
    int ticker_ = 0;
};

// A closed rounded rectangle with quarter-ellipse corners of the two radii;
// the plain rectangle when either radius is 0.
void addRoundedRectToPath(QPainterPath& path, float radiusX, float radiusY, const Rect& rect);

class ColorProgressCell {
public:
    double progress() const { return progress_; }
    // Clamped to 0 … 1; not a number counts as 0.
    void setProgress(double p);
    std::optional<QColor> progressBarColor;
    std::optional<QColor> borderColor;
    QColor tintColor = Qt::transparent;

    // The rectangle the bar and border sit in (1 point in with a border).
    Rect baseRect(const Rect& frame) const;
    Rect barRect(const Rect& frame) const;
    void drawWithFrame(const Rect& frame, platform::ui::DrawContext& ctx) const;

    // The gradient's colours, right to left.
    static QColor gradientRight() { return QColor(243, 135, 113, 255); }
    static QColor gradientMiddle() { return QColor(255, 255, 0, 255); }
    static QColor gradientLeft() { return QColor(106, 196, 101, 255); }

private:
    double progress_ = 0;
};

class ColoredProgressView : public View {
    Q_OBJECT
public:
    explicit ColoredProgressView(const Rect& frame = {});
    double progress() const { return cell_.progress(); }
    void setProgress(double p);
    std::optional<QColor> progressBarColor() const { return cell_.progressBarColor; }
    void setProgressBarColor(std::optional<QColor> c) { cell_.progressBarColor = c; }
    std::optional<QColor> borderColor() const { return cell_.borderColor; }
    void setBorderColor(std::optional<QColor> c) { cell_.borderColor = c; }
    QColor tintColor() const { return cell_.tintColor; }
    void setTintColor(const QColor& c) { cell_.tintColor = c; }
    const ColorProgressCell& cell() const { return cell_; }

protected:
    void drawRect(const Rect& dirty, platform::ui::DrawContext& ctx) override;

private:
    ColorProgressCell cell_;
};
