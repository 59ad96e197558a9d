#pragma once
// A drag handle: holding the mouse button down on it for 0.3 seconds starts
// a drag of its superview's superview (moving more than 10 points before
// that cancels it). The dragged view comes to the front and follows the
// mouse; near the visible edges (15 points) of the enclosing scroll view the
// view scrolls. The delegate hears the start, every move (before it is
// made) and the release.
#include "app/toolkit/IOSCompatibility.h"

#include <QPointer>

class QTimer;
class TLDraggedView;

class TLDraggedViewDelegate {
public:
    virtual ~TLDraggedViewDelegate() = default;
    virtual void onDragedViewStart(View* dragged) = 0;
    // frame: the dragged view's current origin and size; mouse: in the dragged view's superview.
    virtual void onDragedView(View* dragged, const Rect& frame, Point mouse) = 0;
    virtual void onDragedViewStop(View* dragged, const Rect& frame) = 0;
};

class TLDraggedView : public View {
    Q_OBJECT
public:
    static constexpr double kHoldSeconds = 0.3;
    static constexpr double kCancelDistance = 10;
    static constexpr double kEdgeScrollDistance = 15;

    explicit TLDraggedView(const Rect& frame = {});
    ~TLDraggedView() override;

    TLDraggedViewDelegate* delegate() const { return delegate_; }
    void setDelegate(TLDraggedViewDelegate* d) { delegate_ = d; }
    // The view a drag moves: the superview's superview.
    View* draggedView() const;
    bool isDragging() const { return dragging_; }

    // The mouse, in this view's coordinates (the tests drive these too).
    bool mouseDown(const platform::ui::MouseEvent& e) override;
    bool mouseDragged(const platform::ui::MouseEvent& e) override;
    bool mouseUp(const platform::ui::MouseEvent& e) override;
    bool mouseDownCanMoveWindow() const override { return false; }
    // The hold time has passed with the button still down: the drag starts.
    void holdElapsed();

private:
    Point toDraggedSuperview(Point inSelf) const;
    void scrollNearEdges(Point inSuperview);

    TLDraggedViewDelegate* delegate_ = nullptr;
    QTimer* hold_ = nullptr;
    bool pressed_ = false;
    bool dragging_ = false;
    Point pressAt_;          // in this view
    Point grabOffset_;       // mouse minus the dragged view's origin, in its superview
};
