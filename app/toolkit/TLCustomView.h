#pragma once
// The panel of a pinnable custom section (the bills screen's calendar): a pin
// button, a full-view button, a content area that leaves a 22-point strip free
// along the bottom, and the pointer handling of that strip, which resizes the
// panel by dragging. Each panel keeps exactly one tracking area and one
// resize-cursor rectangle on its window's content view, renewed on every
// frame change. One class-wide switch turns the pointer examination off.
#include "app/toolkit/BaseViews.h"
#include "app/toolkit/TLImageButton.h"

#include <QPointer>

class TLCustomView;

class TLCustomViewDeleagte {
public:
    virtual ~TLCustomViewDeleagte() = default;
    virtual void customViewResized(TLCustomView* view, const Rect& proposedFrame, double delta) = 0;
};

class TLCustomView : public TLView {
    Q_OBJECT
public:
    static constexpr double kStripHeight = 22;

    explicit TLCustomView(const Rect& frame = {});
    ~TLCustomView() override;

    static void setNeedMouseTracking(bool on);
    static bool isNeedMouseTracking();

    TLImageButton* pinButton() const { return pinButton_; }
    TLImageButton* fullButton() const { return fullButton_; }
    View* contentView() const { return contentView_; }
    TLCustomViewDeleagte* delegate() const { return delegate_; }
    void setDelegate(TLCustomViewDeleagte* d) { delegate_ = d; }
    bool resizable() const { return resizable_; }
    void setResizable(bool r) { resizable_ = r; }
    bool isResizing() const { return isResizing_; }
    double current() const { return current_; }

    void setFrame(const Rect& frame) override;
    void viewDidMoveToWindow() override;
    void updateTrakingArea();
    // The rectangle of the tracking area and the cursor rectangle, in the window's content view.
    Rect trackingRectInContentView() const { return trackingRect_; }
    bool hasTrackingArea() const { return trackingId_ != 0; }

    // Pointer events (y in window coordinates, as the platform gives them).
    void mouseEntered();
    void mouseExited();
    void mouseMovedTo(Point windowPoint);
    void mouseDownAt(Point windowPoint);
    void mouseDraggedTo(Point windowPoint);
    // The cursor the panel asks for: true while it shows the up-down resize cursor.
    bool showsResizeCursor() const { return resizeCursor_; }

    void setHidden(bool hidden);
    void removeFromSuperviewAndTracking();

protected:
    virtual void myViewDidResize() {}
    bool mouseDown(const platform::ui::MouseEvent& e) override;
    bool mouseDragged(const platform::ui::MouseEvent& e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    void dropTracking();
    void setResizeCursor(bool on);
    double localY(Point windowPoint) const;

    TLImageButton* pinButton_ = nullptr;
    TLImageButton* fullButton_ = nullptr;
    View* contentView_ = nullptr;
    TLCustomViewDeleagte* delegate_ = nullptr;
    bool resizable_ = true;
    int trackingId_ = 0;
    QPointer<QObject> trackedContent_;
    Rect trackingRect_;
    bool isResizing_ = false;
    double current_ = 0;
    bool resizeCursor_ = false;
};
