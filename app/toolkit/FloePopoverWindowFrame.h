#pragma once
// The frame view of a popover panel: its background and arrow, and every
// geometric setting. Converts between the panel's frame and the content's
// rectangle and finds the attachment point, where the arrow's tip lies. All
// geometry is unflipped (y grows upward).
#include "platform/ui/View.h"

#include <QColor>
#include <QPainterPath>

// Where the popover lies against its attachment point, and where its arrow sits.
enum FloePopoverPosition : int {
    FloePopoverPositionLeft = 0,
    FloePopoverPositionBelow = 1,
    FloePopoverPositionRight = 2,
    FloePopoverPositionAbove = 3,
    FloePopoverPositionLeftUpward = 4,
    FloePopoverPositionLeftDownward = 5,
    FloePopoverPositionRightUpward = 6,
    FloePopoverPositionRightDownward = 7,
    FloePopoverPositionAboveLeftward = 8,
    FloePopoverPositionAboveRightward = 9,
    FloePopoverPositionBelowLeftward = 10,
    FloePopoverPositionBelowRightward = 11,
};

// The edge of the popover that carries the arrow, by position.
enum class FloeArrowEdge { Right, Top, Left, Bottom, None };
FloeArrowEdge floeArrowEdge(int position);

class FloePopoverWindowFrame : public platform::ui::View {
    Q_OBJECT
public:
    explicit FloePopoverWindowFrame(const platform::ui::Rect& frame = {});

    int popoverPosition() const { return position_; }
    void setPopoverPosition(int p) { position_ = p; update(); }
    double distance() const { return distance_; }
    void setDistance(double d) { distance_ = d; update(); }
    QColor borderColor() const { return borderColor_; }
    void setBorderColor(const QColor& c) { borderColor_ = c; update(); }
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double w) { borderWidth_ = w; update(); }
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double r) { cornerRadius_ = r; update(); }
    bool drawsArrow() const { return drawsArrow_; }
    void setDrawsArrow(bool d) { drawsArrow_ = d; update(); }
    double arrowWidth() const { return arrowWidth_; }
    void setArrowWidth(double w) { arrowWidth_ = w; update(); }
    double arrowHeight() const { return arrowHeight_; }
    void setArrowHeight(double h) { arrowHeight_ = h; update(); }
    bool drawRoundCornerBesideArrow() const { return roundBesideArrow_; }
    void setDrawRoundCornerBesideArrow(bool d) { roundBesideArrow_ = d; update(); }
    double viewMargin() const { return viewMargin_; }
    void setViewMargin(double m) { viewMargin_ = m; update(); }
    QColor backgroundColor() const { return background_; }
    void setBackgroundColor(const QColor& c) { background_ = c; update(); }

    platform::ui::Rect frameRectForContentRect(const platform::ui::Rect& content) const;
    platform::ui::Rect contentRectForFrameRect(const platform::ui::Rect& frame) const;
    platform::ui::Point attachmentPointForRect(const platform::ui::Rect& r) const;
    platform::ui::Point attachmentPoint() const { return attachmentPointForRect(bounds()); }
    // The outline, in the view's unflipped coordinates.
    QPainterPath popoverFramePathForContentRect(const platform::ui::Rect& content) const;
    // Adds the arrow at the path's current point.
    void appendArrowToPath(QPainterPath& path) const;

protected:
    void drawRect(const platform::ui::Rect& dirty, platform::ui::DrawContext& ctx) override;

private:
    int position_ = FloePopoverPositionBelow;
    double distance_ = 0;
    QColor borderColor_ = QColor(0, 0, 0, 0);
    double borderWidth_ = 0;
    double cornerRadius_ = 6;
    bool drawsArrow_ = true;
    double arrowWidth_ = 20;
    double arrowHeight_ = 16;
    bool roundBesideArrow_ = false;
    double viewMargin_ = 0;
    QColor background_ = QColor::fromRgbF(0.929412f, 0.929412f, 0.929412f, 0.95f);
};
