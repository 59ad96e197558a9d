#pragma once
// A horizontal row of equally wide pages in a scroll view, the scroller that
// says when the user lets go of it, and a drop area for one image or PDF.
//
// ConstrainedScrollDocumentView is the document of the horizontal scroll
// view: it measures how fast the user scrolls (on the shared UI clock) and,
// when the user lets go, snaps to a whole page: a flick goes on to the next
// page in its direction as soon as an eighth of it shows, a slow drag ends on
// the nearest page. Page k starts at x = k × the clip view's width.
#include "app/toolkit/IOSCompatibility.h"
#include "platform/ui/ScrollView.h"

#include <QPointer>
#include <memory>

class QScrollBar;
class QWheelEvent;
class PagingScroller;
namespace platform::ui { class ClockAnimation; }

class PagingScrollerDelegate {
public:
    virtual ~PagingScrollerDelegate() = default;
    virtual void scrollingBegan(PagingScroller*) {}
    virtual void scollingEnded(PagingScroller*) {}
};

// The horizontal scroller of a paged scroll view: it scrolls the view and
// tells its delegate when the user has let go of the knob or the arrows.
class PagingScroller : public View {
    Q_OBJECT
public:
    explicit PagingScroller(const Rect& frame = {});
    void setDelegate(PagingScrollerDelegate* d) { delegate_ = d; }
    PagingScrollerDelegate* delegate() const { return delegate_; }
    // Follows and drives the scroll view's horizontal offset.
    void attachToScrollView(platform::ui::ScrollView* sv);
    QScrollBar* bar() const { return bar_; }
    // The user let go of the knob or an arrow.
    void trackingEnded();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void sync();
    QScrollBar* bar_;
    PagingScrollerDelegate* delegate_ = nullptr;
    QPointer<platform::ui::ScrollView> scrollView_;
    bool syncing_ = false;
};

class ConstrainedScrollDocumentView : public View, public PagingScrollerDelegate {
    Q_OBJECT
public:
    explicit ConstrainedScrollDocumentView(const Rect& frame = {});
    ~ConstrainedScrollDocumentView() override;

    // Becomes the scroller's delegate and starts measuring the scroll view.
    void awakeFromNib(PagingScroller* scroller);
    platform::ui::ScrollView* scrollView() const;
    // The clip view's frame moved to the page.
    Rect frameForPage(long page) const;
    long currentPage() const;
    long pageForCurrentPos() const;
    // Scrolls to the page (plus the vertical scroller's width per page).
    void setPage(long page, bool animate);
    // The width of the scroll view's vertical scroller, 0 without one.
    double verticalScrollerWidth() const;
    void setVerticalScrollerWidth(double w) { verticalScrollerWidth_ = w; }

    void scrollingBegan(PagingScroller*) override {}
    void scollingEnded(PagingScroller*) override;
    // Measures the speed on the way; the rectangle is returned unchanged.
    Rect adjustScroll(const Rect& proposed);
    double lastVelocity() const { return lastVelocity_; }

    void shouldFlip(bool f) { flipped_ = f; }
    bool isFlipped() const override { return flipped_; }

    // Scrolls the view to the x offset, or glides there for 0.2 s.
    void setContentOffsetX(double x, double y, bool animated);

protected:
    void wheelEvent(QWheelEvent* e) override;

private:
    Point lastPoint_;
    double lastTime_ = 0;
    double lastVelocity_ = 0;
    bool flipped_ = false;
    double verticalScrollerWidth_ = -1;
    std::unique_ptr<platform::ui::ClockAnimation> glide_;
};

class DragAndDropViewDelegate {
public:
    virtual ~DragAndDropViewDelegate() = default;
    // The dropped file's path, or an empty string when the drop was no image or PDF.
    virtual void dragFileFinished(const QString& path) = 0;
    virtual void dragFileEntered() {}
    virtual void dragFileExited() {}
};

// A transparent drop area for one image or PDF file (the first of a drop),
// with its own cursor while a file is dragged over it. Only drags that offer
// a copy are taken.
class DragAndDropView : public View {
    Q_OBJECT
public:
    explicit DragAndDropView(const Rect& frame = {});
    void setDelegateDragDrop(DragAndDropViewDelegate* d) { delegate_ = d; }
    static QCursor customArrowCursor();
    // Whether the file at the path is an image or a PDF by its extension.
    static bool isImageOrPdf(const QString& path);

    bool draggingEntered(const platform::ui::DraggingInfo& info) override;
    void draggingExited() override;
    bool prepareForDragOperation() const { return true; }
    bool performDragOperation(const platform::ui::DraggingInfo& info) override;

private:
    DragAndDropViewDelegate* delegate_ = nullptr;
};

// Swipe directions reported by TLScrollView: 8 right, 4 left, plus 1 up or 2 down.
enum TLSwipeDirection : qint64 {
    TLSwipeDirectionNone = 0x7fffffffffffffffLL,
    TLSwipeDirectionUp = 1,
    TLSwipeDirectionDown = 2,
    TLSwipeDirectionLeft = 4,
    TLSwipeDirectionRight = 8,
};

class TLScrollView;

class TLScrollViewSwipeDelegate {
public:
    virtual ~TLScrollViewSwipeDelegate() = default;
    virtual bool scrollViewShouldRespondToSwipeGestures(TLScrollView* sv) = 0;
    // The optional reports: a delegate says which forms it has.
    virtual bool answersDetectedSwipe() const { return false; }
    virtual bool answersDetectedSwipeWithEvent() const { return false; }
    virtual void scrollViewDetectedSwipeInDirection(TLScrollView*, qint64) {}
    virtual void scrollViewDetectedSwipeInDirection(TLScrollView*, qint64, QWheelEvent*) {}
};

// A scroll view that turns horizontal trackpad swipes into reports to its
// delegate and scrolls only when its owner lets it.
class TLScrollView : public platform::ui::ScrollView {
    Q_OBJECT
public:
    // The share of the frame a delta must pass, in single precision as stored.
    static constexpr float kThresholdFactor = 0.05f;

    explicit TLScrollView(const Rect& frame = {});
    void setSwipeDelegate(TLScrollViewSwipeDelegate* d) { delegate_ = d; }
    bool defaultScrollBehaviour() const { return defaultScroll_; }
    void setDefaultScrollBehaviour(bool d) { defaultScroll_ = d; }
    double horizontalThreshold() const { return hThreshold_; }
    double verticalThreshold() const { return vThreshold_; }
    void setFrame(const Rect& frame) override;

    // The direction code of the deltas; TLSwipeDirectionNone without a horizontal part.
    qint64 directionFor(double dx, double dy) const;
    // The handling of one wheel event; answers whether the view scrolled by it.
    bool scrollWheel(QWheelEvent* e);

protected:
    void wheelEvent(QWheelEvent* e) override;

private:
    TLScrollViewSwipeDelegate* delegate_ = nullptr;
    bool defaultScroll_ = false;
    double hThreshold_ = 0, vThreshold_ = 0;
};
