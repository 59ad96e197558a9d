#pragma once
// Small extensions of the widget layer's views shared by the screens:
// mobile-style insertion and scroll offsets, frame-edge accessors, a
// recursive subview search with matching parameters, a fuller description of
// a view tree, and the draggable title bar of dashboard widgets.
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>

namespace platform::ui {

// --- Insertion and scrolling -----------------------------------------------

void insertSubviewBelowSubview(View* parent, View* view, View* sibling);
void insertSubviewAboveSubview(View* parent, View* view, View* sibling);
Size documentContentSize(const ScrollView* scrollView);
void setDocumentContentSize(ScrollView* scrollView, Size size);
// The distance of the visible area from the document's top-left corner.
Point contentOffset(const ScrollView* scrollView);
void setContentOffset(ScrollView* scrollView, Point offset);

// --- Frame edges ("top" is the smaller y, "bottom" y plus height) -----------

inline double leftEdgeX(const View* v) { return v->frame().origin.x; }
inline double topEdgeY(const View* v) { return v->frame().origin.y; }
inline double rightEdgeX(const View* v) { return v->frame().maxX(); }
inline double bottomEdgeY(const View* v) { return v->frame().maxY(); }
// Moves the left edge keeping the right edge (width 0 at the right edge past it).
void setLeftEdgeX(View* v, double x);
// Moves the top edge keeping the bottom edge (height 0 at the bottom edge past it).
void setTopEdgeY(View* v, double y);
// Moves the right edge keeping x (width 0 left of x).
void setRightEdgeX(View* v, double x);
// Moves the bottom edge keeping y (height 0 above y).
void setBottomEdgeY(View* v, double y);

// The view with the tag from the receiver down; with searchSubviews, each
// subview is searched in order when the receiver's own search finds nothing.
View* viewWithTag(View* v, long tag, bool searchSubviews);

// --- Recursive lookup ------------------------------------------------------

// Matching parameters: every entry must hold. Keys beginning with "^@" carry a
// callback; other keys name a getter ("class" for the view's class name, or a
// Qt property) whose value must equal the entry's value.
struct ViewMatchParameters {
    std::map<QString, std::function<bool(View*)>> callbacks;
    std::map<QString, QVariant> getters;
    bool isEmpty() const { return callbacks.empty() && getters.empty(); }
};

bool enumerationParametersMatch(View* v, const ViewMatchParameters& parameters);
// Walks the subtree depth first in subview order and calls the callback with
// every matching view; setting stop ends the walk of the current level only.
void enumerateSubviewsMatchingParameters(View* v, const ViewMatchParameters& parameters,
                                         const std::function<void(View*, bool& stop)>& callback);

// "<Class: 0x...; frame: {{x, y}, {w, h}}, ...>" with the alpha, hidden and opaque parts.
QString viewDescription(const View* v);
QString recursiveDescription(View* v);
QString createIndentString(int depth);

// --- Dashboard title bar ---------------------------------------------------

class TLDraggedView;

class TLDraggedViewDelegate {
public:
    virtual ~TLDraggedViewDelegate() = default;
    virtual void onDragedViewStart(View* dragged) = 0;
    // The rectangle's origin holds the dragged view's current origin, its
    // size fields the new origin.
    virtual void onDragedView(View* dragged, const Rect& frame, Point mouse) = 0;
    virtual void onDragedViewStop(View* dragged, const Rect& frame) = 0;
};

// The title bar of a dashboard widget frame: a long press (0.3 s) starts a
// drag that moves the whole widget (the superview's superview) inside the
// widget grid (its superview), scrolling the enclosing scroll view at the
// edges. Moving more than 10 points before the press is recognised cancels it.
class TLDraggedView : public View {
    Q_OBJECT
public:
    explicit TLDraggedView(const Rect& frame = {});
    ~TLDraggedView() override;

    View* dragged() const;
    View* parent() const;
    TLDraggedViewDelegate* delegate() const { return delegate_; }
    void setDelegate(TLDraggedViewDelegate* d) { delegate_ = d; }

    Point initialLocation() const { return initialLocation_; }
    int state() const { return state_; }
    bool isLongMouseDown() const { return isLongMouseDown_; }
    Point movedOffset() const { return movedOffset_; }
    bool isLongPressPending() const { return timer_ && timer_->isActive(); }

    bool mouseDown(const MouseEvent& e) override;
    bool mouseDragged(const MouseEvent& e) override;
    bool mouseUp(const MouseEvent& e) override;
    bool mouseDownCanMoveWindow() const override { return true; }
    void onLongTapRecognizer();
    void invalidateTimer();
    // A point of this view converted into the parent's coordinates.
    Point convertPoint(Point pointInView) const;

private:
    void bringDraggedToFront();

    Point initialLocation_;
    int state_ = 0;
    bool isLongMouseDown_ = false;
    std::unique_ptr<QTimer> timer_;
    Point movedOffset_;
    Point lastLocation_;  // of the last event, in this view
    bool hasLastLocation_ = false;
    TLDraggedViewDelegate* delegate_ = nullptr;
};

} // namespace platform::ui
