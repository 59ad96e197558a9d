#pragma once
// The view of the widget layer: a rectangle in its superview's coordinates
// (origin at the bottom left unless the superview is flipped), with subviews,
// an autoresizing mask, hidden and alpha, a tag and its own drawing. Each view
// is a QWidget; its Qt geometry is derived from the frame in one place
// (applyGeometry), never set directly.
//
// Qt keeps a widget no taller than QWIDGETSIZE_MAX pixels. A view taller than
// that (the document of a very long list) has a Qt band: its widget covers
// only a band of the view, and the widget's Qt y is the view's top-down y
// less the band's top. The view's own coordinates (frame, drawing, mouse
// locations, subviews' frames, conversions) still span the whole view; only
// the Qt geometry of the view and of its subviews is offset, and qtRect,
// qtPoint and pointFromQt are the way between the two. A view without a band
// has offset 0 and the Qt geometry of its frame.
#include "platform/ui/Geometry.h"
#include "platform/ui/Responder.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QList>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <vector>

namespace platform::ui {

class Window;
class View;

// Drawing of one view: rectangles and points are in the view's own
// coordinates and follow its orientation; pictures and text stay upright.
class DrawContext {
public:
    // qtShift: the top of the view's Qt band (the painter's y 0 is the view's top-down y qtShift).
    DrawContext(QPainter& painter, double viewHeight, bool flipped, double qtShift = 0)
        : p_(painter), height_(viewHeight), flipped_(flipped), shift_(qtShift)
    {
    }

    QPainter& painter() { return p_; }
    bool isFlipped() const { return flipped_; }
    // In the painter's coordinates: what to hand the painter when drawing through it.
    QRectF toQt(const Rect& r) const { return toQtRectF(r, height_, flipped_).translated(0, -shift_); }
    QPointF toQt(Point pt) const { return toQtPoint(pt, height_, flipped_) - QPointF(0, shift_); }

    void fillRect(const Rect& r, const QColor& c);
    void fillRoundedRect(const Rect& r, double radius, const QColor& c);
    void strokeRect(const Rect& r, const QColor& c, double width = 1.0);
    // A linear gradient from the first colour to the second; 270 degrees runs
    // from the top edge down, 0 from left to right.
    void fillGradient(const Rect& r, const QColor& from, const QColor& to, double angleDegrees);
    // The source rectangle is in the image's own coordinates with its origin at
    // the bottom left (a zero rectangle means the whole image).
    void drawImage(const QImage& image, const Rect& dest, const Rect& source = {}, double opacity = 1.0);
    void drawText(const QString& text, const Rect& r, const QFont& font, const QColor& color,
                  Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter, bool wrap = false);
    // Lays out ahead a line of text that a paint of the widget will draw
    // with drawText in the font (unwrapped), so that the paint finds it kept.
    static void prepareText(const QString& text, const QFont& font, const QWidget& widget);

private:
    QPainter& p_;
    double height_;
    bool flipped_;
    double shift_;
};

struct DraggingInfo {
    QStringList fileNames;  // local files among the dragged items
    QList<QUrl> urls;       // every URL dragged
    Point locationInView;
    bool sourceAllowsCopy = true;  // the drag source offers a copy of what it drags
};

struct MouseEvent {
    Point locationInView;
    Qt::MouseButton button = Qt::LeftButton;
    Qt::KeyboardModifiers modifiers;
    int clickCount = 1;
};

class View : public QWidget, public Responder {
    Q_OBJECT
public:
    enum AutoresizingMask : unsigned {
        NotSizable = 0,
        MinXMargin = 1,
        WidthSizable = 2,
        MaxXMargin = 4,
        MinYMargin = 8,
        HeightSizable = 16,
        MaxYMargin = 32,
    };

    explicit View(const Rect& frame = {});
    ~View() override;

    // Geometry
    Rect frame() const { return frame_; }
    virtual void setFrame(const Rect& frame);
    void setFrameOrigin(Point p) { setFrame({p, frame_.size}); }
    void setFrameSize(Size s) { setFrame({frame_.origin, s}); }
    Rect bounds() const { return {0, 0, frame_.size.width, frame_.size.height}; }
    virtual bool isFlipped() const { return false; }
    // Moves the Qt widget to where the frame says; called after every change
    // of the frame, of the superview's size or of its orientation.
    void applyGeometry();

    // Convenience accessors on the frame.
    double x() const { return frame_.origin.x; }
    double y() const { return frame_.origin.y; }
    double width() const { return frame_.size.width; }
    double height() const { return frame_.size.height; }
    void setX(double v) { setFrameOrigin({v, frame_.origin.y}); }
    void setY(double v) { setFrameOrigin({frame_.origin.x, v}); }
    void setWidth(double v) { setFrameSize({v, frame_.size.height}); }
    void setHeight(double v) { setFrameSize({frame_.size.width, v}); }
    Point center() const { return midPoint(frame_); }
    void setCenter(Point c) { setFrameOrigin({c.x - frame_.size.width * 0.5, c.y - frame_.size.height * 0.5}); }

    // Coordinate conversion between views of one window (null: the window's content).
    Point convertPointToView(Point p, const View* other) const;
    Point convertPointFromView(Point p, const View* other) const;
    Rect convertRectToView(const Rect& r, const View* other) const;

    // Between the view's own coordinates and its widget's Qt coordinates
    // (top-left origin, offset by the Qt band): for Qt events, Qt children
    // and Qt calls on the widget.
    QRectF qtRectF(const Rect& r) const { return toQtRectF(r, frame_.size.height, isFlipped()).translated(0, -qtBandTop_); }
    QRect qtRect(const Rect& r) const { return toQtRect(r, frame_.size.height, isFlipped()).translated(0, -qtBandTop_); }
    QPointF qtPoint(Point p) const { return toQtPoint(p, frame_.size.height, isFlipped()) - QPointF(0, qtBandTop_); }
    Point pointFromQt(const QPointF& q) const { return fromQtPoint(q + QPointF(0, qtBandTop_), frame_.size.height, isFlipped()); }
    Rect rectFromQt(const QRectF& q) const { return fromQtRect(q.translated(0, qtBandTop_), frame_.size.height, isFlipped()); }

    // The Qt band: the widget covers the view's top-down pixels from top, at
    // most height of them (0: the whole view, as every view of Qt's size
    // has). Set by the scroll view of a document taller than Qt allows.
    void setQtBand(int top, int height);
    int qtBandTop() const { return qtBandTop_; }
    int qtBandHeight() const { return qtBandHeight_; }

    // Hierarchy
    View* superview() const;
    std::vector<View*> subviews() const;
    enum class Order { Above, Below };
    void addSubview(View* view);
    void addSubview(View* view, Order order, View* relativeTo);
    // Takes the view out of its superview. The view is then owned by the caller
    // (delete it, or add it elsewhere).
    void removeFromSuperview();
    bool isDescendantOf(const View* other) const;
    Window* window() const;

    // Autoresizing
    unsigned autoresizingMask() const { return mask_; }
    void setAutoresizingMask(unsigned m) { mask_ = m; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool v) { autoresizesSubviews_ = v; }
    static Rect autoresizedFrame(const Rect& frame, unsigned mask, Size oldSuperSize, Size newSuperSize);
    virtual void resizeSubviewsWithOldSize(Size oldSize);

    // Visibility
    bool hidden() const { return hidden_; }
    void setHidden(bool h);
    bool isHiddenOrHasHiddenAncestor() const;
    double alpha() const { return alpha_; }
    void setAlpha(double a);

    // Tags
    virtual long tag() const { return tag_; }
    virtual void setTag(long t) { tag_ = t; }
    View* viewWithTag(long t);

    // Drawing: override drawRect; setNeedsDisplay schedules it, display runs it now.
    virtual void drawRect(const Rect& dirty, DrawContext& ctx);
    void setNeedsDisplay(bool flag = true);
    // Schedules drawing of the part in the rectangle (the view's coordinates).
    void setNeedsDisplayInRect(const Rect& r);
    void display();
    QImage renderToImage();

    // Mouse: answer true when handled; unhandled presses go to the superview.
    virtual bool mouseDown(const MouseEvent&) { return false; }
    virtual bool mouseDragged(const MouseEvent&) { return false; }
    virtual bool mouseUp(const MouseEvent&) { return false; }
    virtual bool rightMouseDown(const MouseEvent&) { return false; }
    virtual bool mouseDownCanMoveWindow() const { return true; }

    // Keyboard focus
    virtual bool acceptsFirstResponder() const { return false; }
    bool isFirstResponder() const;
    // Key equivalents of this view and its subviews (buttons answer theirs).
    virtual bool performKeyEquivalent(QKeyEvent* event);

    Responder* nextResponder() const override;

    // Dragging destination: register for file names and/or URLs, then answer
    // the three calls. draggingEntered answers whether a drop would be taken.
    void registerForDraggedTypes(bool fileNames, bool urls);
    void unregisterForDraggedTypes();
    virtual bool draggingEntered(const DraggingInfo&) { return false; }
    virtual void draggingExited() {}
    virtual bool performDragOperation(const DraggingInfo&) { return false; }

    // Live resize end, reported by windows when a user drag of the size ends.
    virtual void viewDidEndLiveResize() {}

    // Hooks for subclasses
    virtual void viewDidMoveToSuperview() {}
    virtual void viewDidMoveToWindow() {}

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    MouseEvent mouseEventFrom(QMouseEvent* e) const;
    // Called when the Qt size changes underneath (a window resize): keeps the frame in step.
    void frameDidChange(const Rect& old);

private:
    friend class Window;
    Rect frame_;
    unsigned mask_ = NotSizable;
    bool autoresizesSubviews_ = true;
    bool hidden_ = false;
    double alpha_ = 1.0;
    long tag_ = 0;
    bool dragFiles_ = false, dragUrls_ = false;
    int qtBandTop_ = 0;
    int qtBandHeight_ = 0;
};

} // namespace platform::ui
