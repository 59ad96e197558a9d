#pragma once
// Scroll views: a clip view shows a window on a document view, which may be
// taller or wider than the clip; scrollers and the mouse wheel move it. The
// clip view is flipped (y runs down from its top), so a document is shown
// from its top edge when it is shorter than the clip. A document taller than
// Qt lets a widget be gets a Qt band (see View.h) around the shown part.
#include "platform/ui/View.h"

#include <QObject>

class QScrollBar;

namespace platform::ui {

class ClipView : public View {
    Q_OBJECT
public:
    explicit ClipView(const Rect& frame = {}) : View(frame) {}
    bool isFlipped() const override { return true; }
};

class ScrollView : public View {
    Q_OBJECT
public:
    explicit ScrollView(const Rect& frame = {});
    ~ScrollView() override;

    View* documentView() const { return document_; }
    // The document becomes a subview of the clip view, scrolled to its top.
    void setDocumentView(View* v);
    ClipView* contentView() const { return clip_; }
    // The size of the clip area (the frame less the vertical scroller when shown).
    Size contentSize() const;

    // The part of the document that shows, in the document's own coordinates.
    Rect documentVisibleRect() const;
    // The distance of the shown area from the document's top-left corner.
    Point scrollOffset() const { return offset_; }
    // Scrolls so that the point (top-left distance into the document) is at the clip's top left.
    void scrollToOffset(Point offset);
    // Scrolls the least amount that shows the rectangle (document coordinates).
    void scrollRectToVisible(const Rect& r);
    void scrollToTop() { scrollToOffset({offset_.x, 0}); }
    void scrollToBottom();
    // Scrolls by the wheel's amount; used for wheels handed on by inner views.
    void scrollByWheel(double dx, double dy);

    bool hasVerticalScroller() const { return hasVertical_; }
    void setHasVerticalScroller(bool v);
    bool hasHorizontalScroller() const { return hasHorizontal_; }
    void setHasHorizontalScroller(bool v) { hasHorizontal_ = v; tile(); }
    bool autohidesScrollers() const { return autohides_; }
    void setAutohidesScrollers(bool v);
    bool drawsBackground() const { return drawsBackground_; }
    void setDrawsBackground(bool d) { drawsBackground_ = d; update(); }
    QColor backgroundColor() const { return background_; }
    void setBackgroundColor(const QColor& c) { background_ = c; update(); }
    QScrollBar* verticalScroller() const { return vbar_; }
    QScrollBar* horizontalScroller() const { return hbar_; }

    // Lays the clip and the scroller out again and clamps the offset; runs by
    // itself when the frame or the document's size changes.
    void tile();
    // The document's size changed: lays out again. Heard from the document's
    // resize by itself; a banded document, whose widget may keep its size, calls it.
    void documentSizeDidChange();

    // The innermost scroll view whose document holds the view.
    static ScrollView* enclosingScrollView(const View* v);

signals:
    // The shown part of the document moved or changed size.
    void boundsDidChange();

protected:
    void drawRect(const Rect& dirty, DrawContext& ctx) override;
    void resizeSubviewsWithOldSize(Size oldSize) override;
    void wheelEvent(QWheelEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyOffset();
    void placeDocumentBand();
    ClipView* clip_;
    View* document_ = nullptr;
    QScrollBar* vbar_;
    QScrollBar* hbar_;
    Point offset_;
    bool hasVertical_ = true;
    bool hasHorizontal_ = false;
    bool autohides_ = true;
    bool drawsBackground_ = false;
    bool tiling_ = false;
    QColor background_ = Qt::white;
};

} // namespace platform::ui
