/*
 * Puts a view tree with y-up coordinates, or y-down for flipped views, on top of QWidget. The
 * frame is the source of truth: setFrame stores it, applyGeometry derives the Qt geometry, and a
 * size change goes on to the subviews through frameDidChange. Paint events reach drawRect with a
 * DrawContext that converts rectangles for the painter. Mouse, key and drag events are turned into
 * the view's own terms and offered to overridable handlers; ignoring a refused mouse or key event
 * lets Qt offer it to the parent widget.
 */
#include "platform/ui/View.h"

#include "platform/ui/Application.h"
#include "platform/ui/FontTextCache.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"

#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMimeData>
#include <QMouseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QPaintEvent>
#include <QPainterPath>
#include <QTextLayout>
#include <cmath>
#include <memory>

namespace platform::ui {

// ---------------------------------------------------------------------------
// DrawContext

void DrawContext::fillRect(const Rect& r, const QColor& c)
{
    p_.fillRect(toQt(r), c);
}

void DrawContext::fillRoundedRect(const Rect& r, double radius, const QColor& c)
{
    p_.save();
    p_.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath path;
    path.addRoundedRect(toQt(r), radius, radius);
    p_.fillPath(path, c);
    p_.restore();
}

void DrawContext::strokeRect(const Rect& r, const QColor& c, double width)
{
    p_.save();
    QPen pen(c);
    pen.setWidthF(width);
    p_.setPen(pen);
    p_.setBrush(Qt::NoBrush);
    const QRectF q = toQt(r);
    // Moves the path in by half the pen width so the stroke stays inside the rectangle: with width
    // 2, a side from 0 to 10 is drawn from 1 to 9 and its ink covers 0 to 10.
    p_.drawRect(q.adjusted(width * 0.5, width * 0.5, -width * 0.5, -width * 0.5));
    p_.restore();
}

void DrawContext::fillGradient(const Rect& r, const QColor& from, const QColor& to, double angleDegrees)
{
    const QRectF q = toQt(r);
    // Angles count anticlockwise from the positive x axis with y up, as the
    // layer's coordinates do; 270 points straight down.
    const double rad = angleDegrees * M_PI / 180.0;
    const double dx = std::cos(rad), dyUp = std::sin(rad);
    const QPointF c = q.center();
    // Half the rectangle's extent along the direction, so the end colours fall on the corners or
    // edges. For 100 by 50 at 45 degrees this is 0.707 * 50 + 0.707 * 25, about 53; at 270 degrees
    // it is half the height.
    const double half = std::abs(dx) * q.width() * 0.5 + std::abs(dyUp) * q.height() * 0.5;
    // Qt's y runs downwards: a positive "up" component is a negative Qt dy.
    const QPointF dir(dx, -dyUp);
    QLinearGradient g(c - dir * half, c + dir * half);
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    p_.fillRect(q, g);
}

void DrawContext::drawImage(const QImage& image, const Rect& dest, const Rect& source, double opacity)
{
    if (image.isNull())
        return;
    const double iw = image.width() / image.devicePixelRatio();
    const double ih = image.height() / image.devicePixelRatio();
    // The painter takes the source in the image's own pixels. Without a source rectangle the whole
    // image is drawn.
    QRectF src(0, 0, image.width(), image.height());
    if (!source.isZero()) {
        // Image coordinates have their origin at the bottom left, as views do.
        const QRectF s = toQtRectF(source, ih, false);
        // The source is given in points, so it is scaled up: at a pixel ratio of 2, a part 10
        // points wide covers 20 pixels.
        const double k = image.devicePixelRatio();
        src = QRectF(s.left() * k, s.top() * k, s.width() * k, s.height() * k);
    }
    (void)iw;
    p_.save();
    // Multiplies with the opacity already set, so 0.5 inside 0.5 draws at 0.25.
    p_.setOpacity(p_.opacity() * opacity);
    p_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p_.drawImage(toQt(dest), image, src);
    p_.restore();
}

namespace {

// A one-line text laid out as the painter lays out a text it draws in a
// rectangle: lists draw the same dates, amounts and names on every paint,
// and laying a text out shapes it whole each time.
struct LaidOutLine {
    // Shared because QTextLayout cannot be copied, while this struct is returned by value.
    std::shared_ptr<QTextLayout> layout;
    qreal height = 0;   // the line's ascent and descent
    qreal width = 0;    // its natural width
    qreal advance = 0;  // what alignment goes by
};

// Texts drawn the painter's way without surprises: one line of left-to-right
// text, no tab, no separator, in a font without lines through or under it.
bool laysOutAsOneLine(const QString& text, const QFont& font)
{
    if (text.isEmpty() || font.underline() || font.overline() || font.strikeOut())
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\r' || u == u'\t' || u == 0x9c || u == QChar::LineSeparator || u == QChar::ParagraphSeparator)
            return false;
        if (c.direction() == QChar::DirR || c.direction() == QChar::DirAL || c.direction() == QChar::DirRLE || c.direction() == QChar::DirRLO
            || c.direction() == QChar::DirRLI)
            return false;
    }
    return true;
}

LaidOutLine laidOutLine(const QString& text, const QFont& font, QPaintDevice* device, Qt::LayoutDirection direction)
{
    thread_local FontTextCache<QPair<QString, int>, LaidOutLine> lines(1024, 8);
    // Kept per resolution and direction (the painter's own or none).
    const int key = (device ? device->logicalDpiY() : 0) * 4 + int(direction);
    // Multiplying by 4 leaves room for the direction, whose values run from 0 to 2: at 96 dpi,
    // left-to-right gives 384 and automatic gives 386.
    return lines.of(font, {text, key}, [&] {
        LaidOutLine out;
        out.layout = std::make_shared<QTextLayout>(text, font, device);
        QTextOption option;
        option.setTextDirection(direction);
        option.setAlignment(Qt::AlignLeft);
        // Trailing spaces count towards the width, which matters for right-aligned and centred
        // text.
        option.setFlags(QTextOption::IncludeTrailingSpaces);
        out.layout->setTextOption(option);
        out.layout->setCacheEnabled(true);
        out.layout->beginLayout();
        QTextLine line = out.layout->createLine();
        // Wide enough that the text is not broken, since only one line is created. The line sits
        // at the origin, left-aligned; drawText works out the real position, so one layout serves
        // different rectangles.
        line.setLineWidth(0x01000000);
        line.setPosition(QPointF(0, 0));
        out.layout->endLayout();
        out.height = line.ascent() + line.descent();
        out.width = line.naturalTextWidth();
        out.advance = line.horizontalAdvance();
        return out;
    });
}

} // namespace

// Lays the text out ahead of painting, under the font, resolution and direction that drawText will
// use, so the later draw can find it in the cache. Text that drawText would hand to the painter is
// skipped.
void DrawContext::prepareText(const QString& text, const QFont& font, const QWidget& widget)
{
    if (widget.layoutDirection() == Qt::RightToLeft || !laysOutAsOneLine(text, font))
        return;
    // The font as a painter on the widget takes it.
    auto* device = const_cast<QWidget*>(&widget);
    (void)laidOutLine(text, QFont(font.resolve(widget.font()), device), device, widget.layoutDirection());
}

void DrawContext::drawText(const QString& text, const Rect& r, const QFont& font, const QColor& color, Qt::Alignment align, bool wrap)
{
    p_.save();
    p_.setFont(font);
    p_.setPen(color);
    int flags = int(align);
    if (wrap)
        flags |= Qt::TextWordWrap;
    const QRectF q = toQt(r);
    // Wrapped, justified, absolutely aligned or right-to-left text goes to the painter, which
    // handles the cases the single cached line does not.
    if (wrap || (align & (Qt::AlignJustify | Qt::AlignAbsolute)) || p_.layoutDirection() == Qt::RightToLeft || !laysOutAsOneLine(text, font)) {
        p_.drawText(q, flags, text);
        p_.restore();
        return;
    }
    // Placed and clipped as the painter places a line in the rectangle.
    const LaidOutLine line = laidOutLine(text, p_.font(), p_.device(), p_.layoutDirection());
    // Zero means top alignment, the default. In a height of 20, a line of 14 is moved down by 6
    // for the bottom and by 3 for the centre.
    qreal yoff = 0;
    if (align & Qt::AlignBottom)
        yoff = q.height() - line.height;
    else if (align & Qt::AlignVCenter)
        yoff = (q.height() - line.height) / 2;
    // Two offsets are needed: the natural width tells whether the line overflows, while the
    // advance places it. They differ when glyphs reach past their advance, as slanted ones may.
    qreal boundsX = 0, xoff = 0;
    if (align & Qt::AlignRight) {
        boundsX = q.width() - line.width;
        xoff = q.width() - line.advance;
    } else if (align & Qt::AlignHCenter) {
        boundsX = (q.width() - line.width) / 2;
        xoff = (q.width() - line.advance) / 2;
    }
    // Clips only a line that sticks out, such as one 120 wide in a rectangle of 100. Intersecting
    // keeps the clip the caller had set.
    if (!q.contains(QRectF(q.x() + boundsX, q.y() + yoff, line.width, line.height)))
        p_.setClipRect(q, Qt::IntersectClip);
    line.layout->lineAt(0).draw(&p_, QPointF(q.x() + xoff, q.y() + yoff));
    p_.restore();
}

// ---------------------------------------------------------------------------
// View

View::View(const Rect& frame) : QWidget(nullptr), frame_(frame)
{
    setAttribute(Qt::WA_NoSystemBackground, false);
    resize(QSize(int(std::lround(frame.size.width)), int(std::lround(frame.size.height))));
}

View::~View() = default;

View* View::superview() const
{
    return qobject_cast<View*>(parentWidget());
}

// Qt keeps child widgets in stacking order, so the result runs from back to front; plain Qt
// children are left out.
std::vector<View*> View::subviews() const
{
    std::vector<View*> out;
    for (QObject* o : children()) {
        if (auto* v = qobject_cast<View*>(o))
            out.push_back(v);
    }
    return out;
}

// Derives the widget's geometry from frame_ and the parent: a superview converts the frame itself,
// a plain Qt parent supplies only its height for the y flip, and without a parent the present
// position is kept. Must run again whenever the frame, the band or the height of an unflipped
// parent changes.
void View::applyGeometry()
{
    QWidget* parent = parentWidget();
    QRect q;
    if (auto* sv = superview())
        q = sv->qtRect(frame_);
    else if (parent)
        q = toQtRect(frame_, parent->height(), true);
    else
        q = QRect(geometry().topLeft(), toQtRect(frame_, 0, true).size());
    // Limits the widget to a band of the view. With a height of 5000, a top of 1000 and a band of
    // 2000 it starts 1000 lower and is 2000 tall; with a top of 4000 only the last 1000 are left.
    if (qtBandHeight_ > 0 && parent)
        q = QRect(q.x(), q.y() + qtBandTop_, q.width(), std::clamp(q.height() - qtBandTop_, 0, qtBandHeight_));
    if (parent && !superview()) {
        // Inside a plain Qt container (a scroll area's viewport, a window) the
        // container places the view; only its size follows the frame.
        if (size() != q.size())
            resize(q.size());
        return;
    }
    if (geometry() != q)
        setGeometry(q);
}

void View::setFrame(const Rect& frame)
{
    // The old frame is kept for the size comparison and for autoresizing; frame_ must be updated
    // first, because applyGeometry and the subviews' resizing read the new one.
    const Rect old = frame_;
    frame_ = frame;
    applyGeometry();
    if (old.size != frame.size) {
        frameDidChange(old);
        // A banded widget may keep its Qt size: the scroll view hears of the new size here.
        if (qtBandHeight_ > 0) {
            if (ScrollView* sv = ScrollView::enclosingScrollView(this); sv && sv->documentView() == this)
                sv->documentSizeDidChange();
        }
    }
}

void View::setQtBand(int top, int height)
{
    if (top == qtBandTop_ && height == qtBandHeight_)
        return;
    // A height of zero or less removes the band and brings the top back to 0. When the top goes
    // from 1000 to 1500, moved is 500, and a plain child at widget y 700 goes to 200, which is
    // still 1700 in the view.
    const int moved = (height > 0 ? top : 0) - qtBandTop_;
    qtBandTop_ += moved;
    qtBandHeight_ = height;
    applyGeometry();
    // Subviews follow their frames; plain Qt children (a field editor over
    // a cell) keep their place in the view.
    for (QObject* o : children()) {
        if (auto* v = qobject_cast<View*>(o))
            v->applyGeometry();
        else if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow())
            w->move(w->pos() - QPoint(0, moved));
    }
    update();
}

void View::frameDidChange(const Rect& old)
{
    if (autoresizesSubviews_) {
        resizeSubviewsWithOldSize(old.size);
    } else if (!isFlipped()) {
        // The subviews keep their frames, but a new height moves them in Qt terms.
        for (View* v : subviews())
            v->applyGeometry();
    }
}

Rect View::autoresizedFrame(const Rect& f, unsigned mask, Size oldS, Size newS)
{
    auto axis = [](double pos, double len, double oldTotal, double newTotal, bool flexMin, bool flexLen, bool flexMax, double& outPos, double& outLen) {
        const double delta = newTotal - oldTotal;
        const int parts = int(flexMin) + int(flexLen) + int(flexMax);
        outPos = pos;
        outLen = len;
        if (delta == 0 || parts == 0)
            return;
        // The change is shared among the flexible parts in proportion to their
        // current extent; parts of no extent share it evenly.
        const double minPart = pos, lenPart = len, maxPart = oldTotal - pos - len;
        double total = (flexMin ? minPart : 0) + (flexLen ? lenPart : 0) + (flexMax ? maxPart : 0);
        auto share = [&](bool flex, double part) {
            if (!flex)
                return 0.0;
            // Guards the division. A child that fills its parent and has only flexible margins has
            // a total of 0, so growth of 100 gives each margin 50 and the child stays centred.
            if (total > 0)
                return delta * part / total;
            return delta / parts;
        };
        outPos = pos + share(flexMin, minPart);
        outLen = std::max(0.0, len + share(flexLen, lenPart));
    };
    Rect r = f;
    axis(f.origin.x, f.size.width, oldS.width, newS.width, mask & MinXMargin, mask & WidthSizable, mask & MaxXMargin, r.origin.x, r.size.width);
    axis(f.origin.y, f.size.height, oldS.height, newS.height, mask & MinYMargin, mask & HeightSizable, mask & MaxYMargin, r.origin.y, r.size.height);
    return r;
}

void View::resizeSubviewsWithOldSize(Size oldSize)
{
    for (View* v : subviews()) {
        const Rect nf = autoresizedFrame(v->frame_, v->mask_, oldSize, frame_.size);
        // An unchanged frame may still need new Qt geometry, because its y is counted from the
        // parent's bottom edge and the parent's height may have changed.
        if (nf == v->frame_)
            v->applyGeometry();
        else
            v->setFrame(nf);
    }
}

void View::addSubview(View* view)
{
    addSubview(view, Order::Above, nullptr);
}

void View::addSubview(View* view, Order order, View* relativeTo)
{
    if (!view || view == this)
        return;
    // Read before the view is given its new parent, so the end of the method can tell whether the
    // window changed.
    Window* oldWindow = view->window();
    if (view->parentWidget() != this)
        view->setParent(this);
    if (order == Order::Above) {
        if (relativeTo && relativeTo->parentWidget() == this) {
            view->stackUnder(relativeTo);
            // stackUnder can only place a widget below another, so the view first goes just under
            // relativeTo, and then relativeTo goes under the view. The view ends up directly above
            // it.
            relativeTo->stackUnder(view);
        } else {
            view->raise();
        }
    } else {
        if (relativeTo && relativeTo->parentWidget() == this) {
            view->stackUnder(relativeTo);
        } else {
            const auto subs = subviews();
            // The first other subview is the rearmost, so going under that one puts the view at
            // the very back.
            for (View* s : subs) {
                if (s != view) {
                    view->stackUnder(s);
                    break;
                }
            }
        }
    }
    view->applyGeometry();
    // setParent hides a widget, so it is shown again here unless the view was hidden on purpose.
    view->QWidget::setVisible(!view->hidden_);
    view->viewDidMoveToSuperview();
    if (view->window() != oldWindow)
        view->viewDidMoveToWindow();
}

void View::removeFromSuperview()
{
    if (!parentWidget())
        return;
    QWidget::setVisible(false);
    // With no parent left, Qt no longer deletes the view along with one; the caller has to keep or
    // delete it. hidden_ is untouched, so adding the view again restores its visibility.
    setParent(nullptr);
    viewDidMoveToSuperview();
    viewDidMoveToWindow();
}

bool View::isDescendantOf(const View* other) const
{
    // Starts at the view itself, so a view counts as its own descendant.
    for (const View* v = this; v; v = v->superview()) {
        if (v == other)
            return true;
    }
    return false;
}

Window* View::window() const
{
    return Window::windowForWidget(const_cast<View*>(this));
}

Point View::convertPointToView(Point p, const View* other) const
{
    // Through the top-level widget, which holds both views.
    QWidget* top = QWidget::window();
    // Both views must be in the same top-level widget, since mapTo and mapFrom work only along a
    // chain of parents. A null other means the top-level widget's own coordinates, with y up.
    const QPointF inTop = mapTo(top, qtPoint(p));
    if (!other)
        return fromQtPoint(inTop, top->height(), false);
    return other->pointFromQt(other->mapFrom(top, inTop));
}

Point View::convertPointFromView(Point p, const View* other) const
{
    QWidget* top = QWidget::window();
    const QPointF inTop = other ? other->mapTo(top, other->qtPoint(p)) : toQtPoint(p, top->height(), false);
    return pointFromQt(mapFrom(top, inTop));
}

Rect View::convertRectToView(const Rect& r, const View* other) const
{
    const Point a = convertPointToView(r.origin, other);
    // Converts two opposite corners and sorts them, because a flip swaps top and bottom: y from 10
    // to 30 in a view 100 high becomes 90 and 70 in a flipped view over the same area, giving y 70
    // and height 20.
    const Point b = convertPointToView({r.maxX(), r.maxY()}, other);
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
}

void View::setHidden(bool h)
{
    hidden_ = h;
    // Showing a widget without a parent would open it as a window of its own, so the wish is only
    // recorded until addSubview applies it.
    if (parentWidget())
        QWidget::setVisible(!h);
}

bool View::isHiddenOrHasHiddenAncestor() const
{
    for (const View* v = this; v; v = v->superview()) {
        if (v->hidden_)
            return true;
    }
    return false;
}

void View::setAlpha(double a)
{
    a = std::clamp(a, 0.0, 1.0);
    alpha_ = a;
    // At full opacity the effect is removed, so the view paints directly again. setGraphicsEffect
    // deletes the old effect.
    if (a >= 1.0) {
        if (graphicsEffect())
            setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(effect);
    }
    effect->setOpacity(a);
}

// Searches depth first, the view itself before its subviews, and returns the first match or null.
View* View::viewWithTag(long t)
{
    if (tag() == t)
        return this;
    for (View* v : subviews()) {
        if (View* f = v->viewWithTag(t))
            return f;
    }
    return nullptr;
}

void View::drawRect(const Rect&, DrawContext&) {}

void View::setNeedsDisplay(bool flag)
{
    if (flag)
        update();
}

void View::setNeedsDisplayInRect(const Rect& r)
{
    update(qtRect(r));
}

void View::display()
{
    // repaint() paints before it returns, whereas update() waits for the event loop and merges
    // requests.
    repaint();
}

QImage View::renderToImage()
{
    // At least one pixel each way, because a painter cannot draw on an empty image.
    QImage img(QSize(std::max(1, QWidget::width()), std::max(1, QWidget::height())), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    // Leaving out DrawWindowBackground keeps unpainted parts transparent.
    render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

void View::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    // Passes the whole view's height and the band's top, so drawRect works in view coordinates
    // even when the widget covers only a band.
    DrawContext ctx(p, frame_.size.height, isFlipped(), qtBandTop_);
    drawRect(rectFromQt(QRectF(e->rect())), ctx);
}

MouseEvent View::mouseEventFrom(QMouseEvent* e) const
{
    MouseEvent m;
    m.locationInView = pointFromQt(e->position());
    m.button = e->button();
    m.modifiers = e->modifiers();
    // Only the double-click event gives 2; a plain press, a move and a release give 1.
    m.clickCount = e->type() == QEvent::MouseButtonDblClick ? 2 : 1;
    return m;
}

// A view's answer to a press, a release or a key may close its window or
// free the view: each is a dispatch (Application.h), which keeps their
// widgets until it is over.
void View::mousePressEvent(QMouseEvent* e)
{
    ActionDispatch dispatch;
    const MouseEvent m = mouseEventFrom(e);
    // Only the right button has its own handler; the others go to mouseDown, which can look at
    // m.button.
    const bool handled = e->button() == Qt::RightButton ? rightMouseDown(m) : mouseDown(m);
    if (!handled)
        e->ignore();
}

void View::mouseMoveEvent(QMouseEvent* e)
{
    if (!mouseDragged(mouseEventFrom(e)))
        e->ignore();
}

void View::mouseReleaseEvent(QMouseEvent* e)
{
    ActionDispatch dispatch;
    if (!mouseUp(mouseEventFrom(e)))
        e->ignore();
}

void View::keyPressEvent(QKeyEvent* e)
{
    ActionDispatch dispatch;
    if (keyDown(e))
        return;
    // The view's controller stands between it and its superview.
    Responder* next = Responder::nextResponder();
    // The qualified call above skips this class's override, which would fall back to the
    // superview. The superview is left out because Qt offers it the ignored event anyway, and it
    // would otherwise see the key twice.
    if (next && next != superview() && next->keyDown(e))
        return;
    e->ignore();
}

void View::registerForDraggedTypes(bool fileNames, bool urls)
{
    dragFiles_ = fileNames;
    dragUrls_ = urls;
    setAcceptDrops(fileNames || urls);
}

void View::unregisterForDraggedTypes()
{
    registerForDraggedTypes(false, false);
}

static DraggingInfo draggingInfoFrom(const QMimeData* mime, const QPointF& pos, const View* v, bool files, bool urls,
                                     Qt::DropActions actions)
{
    DraggingInfo info;
    info.locationInView = v->pointFromQt(pos);
    info.sourceAllowsCopy = actions.testFlag(Qt::CopyAction);
    // Without URLs both lists stay empty, and dragEnterEvent then refuses the drag.
    if (!mime || !mime->hasUrls())
        return info;
    for (const QUrl& u : mime->urls()) {
        // When both kinds are registered, a local file appears in both lists; a web address
        // appears only among the URLs.
        if (u.isLocalFile() && files)
            info.fileNames << u.toLocalFile();
        if (urls)
            info.urls << u;
    }
    return info;
}

void View::dragEnterEvent(QDragEnterEvent* e)
{
    const DraggingInfo info = draggingInfoFrom(e->mimeData(), e->position(), this, dragFiles_, dragUrls_, e->possibleActions());
    if ((!info.fileNames.isEmpty() || !info.urls.isEmpty()) && draggingEntered(info))
        e->acceptProposedAction();
    else
        e->ignore();
}

void View::dragMoveEvent(QDragMoveEvent* e)
{
    // Qt sends moves only after the enter was accepted, so draggingEntered is not asked again.
    e->acceptProposedAction();
}

void View::dragLeaveEvent(QDragLeaveEvent*)
{
    draggingExited();
}

void View::dropEvent(QDropEvent* e)
{
    // Read afresh from the drop event, since nothing is kept from the enter.
    const DraggingInfo info = draggingInfoFrom(e->mimeData(), e->position(), this, dragFiles_, dragUrls_, e->possibleActions());
    if (performDragOperation(info))
        e->acceptProposedAction();
    else
        e->ignore();
}

bool View::isFirstResponder() const
{
    return hasFocus();
}

// Offers the key to the subviews from back to front and stops at the first that takes it. A hidden
// view shuts out its whole subtree.
bool View::performKeyEquivalent(QKeyEvent* event)
{
    if (hidden_)
        return false;
    for (View* v : subviews()) {
        if (v->performKeyEquivalent(event))
            return true;
    }
    return false;
}

// An explicitly set responder, such as a controller, comes first, then the superview, and the
// window ends the chain.
Responder* View::nextResponder() const
{
    if (Responder* r = Responder::nextResponder())
        return r;
    if (View* sv = superview())
        return sv;
    return window();
}

} // namespace platform::ui
