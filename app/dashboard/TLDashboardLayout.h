#pragma once
// Layouts of the dashboard. TLLayout keeps an ordered list of views inside a
// container, with gaps, a start offset and a suspendable relayout;
// TLDashboardLayout flows them in rows (each row as high as the tallest view
// inserted so far), re-places only the views after the first one that
// changed, animates every move over 0.2 seconds and lets the user drag a
// widget frame by its title bar to another position.
//
// Main thread only.
#include "app/toolkit/IOSCompatibility.h"
#include "platform/ui/ViewExtensions.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

namespace platform::ui {
class ViewAnimation;
}

class TLLayout : public QObject {
    Q_OBJECT
public:
    static constexpr long kNotFound = -1;

    TLLayout();
    ~TLLayout() override;

    View* content() const { return content_; }
    void setContent(View* content) { content_ = content; }
    // The view that receives the laid-out views.
    virtual View* view() const { return content_; }

    // Each relayouts only when the value differs from the stored one.
    void setOffsets(Point offsets);
    void setStartOffset(Point start);
    void setContentSize(Size size);
    Point offsets() const { return offsets_; }
    Point startOffset() const { return startOffset_; }
    Size contentSize() const { return contentSize_; }
    // The largest width and height among the views inserted so far.
    Size maxSize() const { return maxSize_; }

    void disableLayout() { ++suspended_; }
    void enableLayout()
    {
        if (suspended_ > 0)
            --suspended_;
    }
    bool isLayoutSuspended() const { return suspended_ > 0; }

    void layout() { layout(true); }
    // Places the views; the base places nothing.
    virtual void layout(bool animated) { (void)animated; }

    void insertSubView(View* view);
    // A negative index means 0, kNotFound the end; a listed view is moved.
    void insertSubView(View* view, long index);
    void removeSubView(View* view);
    void removeSubViewForIndex(long index);
    // Takes every view out of its superview and empties the list (the
    // caller owns the views then).
    void removeAllSubviews();
    std::vector<View*> subviews() const;
    const std::vector<QPointer<View>>& views() const { return views_; }
    long indexOfView(const View* view) const;

protected:
    void relayout();
    std::vector<QPointer<View>> views_;

private:
    int suspended_ = 0;
    Size maxSize_;
    QPointer<View> content_;
    Size contentSize_;
    Point offsets_;
    Point startOffset_;
};

class TLDashboardLayout : public TLLayout, public platform::ui::TLDraggedViewDelegate {
    Q_OBJECT
public:
    static constexpr double kAnimationSeconds = double(0.2f);

    TLDashboardLayout();
    ~TLDashboardLayout() override;

    void layout(bool animated) override;
    using TLLayout::layout;
    // Places the views first..last from the start point; answers the extent they need.
    Size relayoutFromIndex(long first, long last, Point start, bool animated);
    View* view() const override;

    // Moves the view to the frame, over 0.2 seconds when animated; a newer
    // move of the same view replaces a running one.
    void animateView(View* view, const Rect& to, bool animated);
    void animateWidgetStartEnd(View* view, double increaseSizePercent, double alpha);
    // Stops the running move of the view, if any.
    void stopAnimation(View* view);
    // The frame a view is placed at (its end frame while it moves).
    Rect targetFrame(View* view) const;
    void moveView(View* view, long from, long to);
    // Whether the centre of view's frame lies inside the moved view's frame.
    // The title bar reports a move before it makes it: the moved view's frame
    // is where the drag has carried it so far.
    static bool isInterestPoint(Point p, View* moved, View* view, bool isNext);

    // Runs when the user lets a dragged widget go (the screen saves the new order).
    void setDragFinished(std::function<void(View*)> fn) { dragFinished_ = std::move(fn); }

    void onDragedViewStart(View* dragged) override;
    void onDragedView(View* dragged, const Rect& frame, Point mouse) override;
    void onDragedViewStop(View* dragged, const Rect& frame) override;

private:
    std::vector<QPointer<View>> old_;
    bool hasOld_ = false;
    Point lastPosition_;
    QHash<View*, QPointer<platform::ui::ViewAnimation>> moves_;
    QHash<View*, Rect> targets_;
    std::function<void(View*)> dragFinished_;
};
