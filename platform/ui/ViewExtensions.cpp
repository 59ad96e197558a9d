/*
 * Free helpers that order, resize, search and describe views, followed by a handle view that drags
 * its grandparent after a long press. The tree dump is built on the filtered walk, which visits
 * parents before their children. In the handle, a press starts a timer, its timeout arms the drag,
 * later moves shift the grandparent and may scroll the enclosing scroll view, and the release
 * disarms it. Drag positions are kept in the coordinates of the grandparent's superview.
 */
#include "platform/ui/ViewExtensions.h"

#include <QMetaObject>
#include <cmath>

namespace platform::ui {

void insertSubviewBelowSubview(View* parent, View* view, View* sibling)
{
    if (parent)
        parent->addSubview(view, View::Order::Below, sibling);
}

void insertSubviewAboveSubview(View* parent, View* view, View* sibling)
{
    if (parent)
        parent->addSubview(view, View::Order::Above, sibling);
}

Size documentContentSize(const ScrollView* scrollView)
{
    if (!scrollView || !scrollView->documentView())
        return {};
    return scrollView->documentView()->frame().size;
}

void setDocumentContentSize(ScrollView* scrollView, Size size)
{
    if (scrollView && scrollView->documentView())
        scrollView->documentView()->setFrameSize(size);
}

Point contentOffset(const ScrollView* scrollView)
{
    return scrollView ? scrollView->scrollOffset() : Point{};
}

void setContentOffset(ScrollView* scrollView, Point offset)
{
    if (scrollView)
        scrollView->scrollToOffset(offset);
}

// The right edge stays put and the width absorbs the change. With x 10 and width 100, moving the
// left edge to 30 gives width 80; moving it to 150 stops at 110 with width 0, so the width never
// turns negative.
void setLeftEdgeX(View* v, double x)
{
    const Rect f = v->frame();
    const double right = f.maxX();
    if (x > right)
        v->setFrame({right, f.y(), 0, f.height()});
    else
        v->setFrame({x, f.y(), right - x, f.height()});
}

// Treats the larger y as the bottom, as in a flipped superview; that edge stays fixed.
void setTopEdgeY(View* v, double y)
{
    const Rect f = v->frame();
    const double bottom = f.maxY();
    if (y > bottom)
        v->setFrame({f.x(), bottom, f.width(), 0});
    else
        v->setFrame({f.x(), y, f.width(), bottom - y});
}

void setRightEdgeX(View* v, double x)
{
    const Rect f = v->frame();
    v->setFrame({f.x(), f.y(), x < f.x() ? 0 : x - f.x(), f.height()});
}

void setBottomEdgeY(View* v, double y)
{
    const Rect f = v->frame();
    v->setFrame({f.x(), f.y(), f.width(), y < f.y() ? 0 : y - f.y()});
}

View* viewWithTag(View* v, long tag, bool searchSubviews)
{
    if (!v)
        return nullptr;
    if (View* found = v->viewWithTag(tag))
        return found;
    if (searchSubviews)
        for (View* s : v->subviews())
            if (View* found = viewWithTag(s, tag, true))
                return found;
    return nullptr;
}

// Every callback and every getter must agree, so empty parameters match any view. An empty
// callback counts as a mismatch.
bool enumerationParametersMatch(View* v, const ViewMatchParameters& p)
{
    for (const auto& [key, callback] : p.callbacks)
        if (!callback || !callback(v))
            return false;
    for (const auto& [key, value] : p.getters) {
        Q_ASSERT_X(!key.contains(QLatin1Char(':')), "enumerationParametersMatch", "Match expression is not simple getter");
        QVariant actual;
        // The class name comes from the meta-object and includes the namespace, as in
        // platform::ui::View. Other keys are read as Qt properties, where an unknown name yields
        // an invalid value.
        if (key == QLatin1String("class"))
            actual = QString::fromLatin1(v->metaObject()->className());
        else
            actual = v->property(key.toLatin1().constData());
        if (actual != value)
            return false;
    }
    return true;
}

namespace {

// Visits depth first, each match before its own subviews; the starting view is not reported. A
// view that fails the match is still descended into.
void walk(View* v, const ViewMatchParameters& p, const std::function<void(View*, bool&)>& callback)
{
    bool stop = false;
    for (View* s : v->subviews()) {
        if (enumerationParametersMatch(s, p))
            callback(s, stop);
        if (stop)
            return;
        walk(s, p, callback);
    }
}

QString rectText(const Rect& r)
{
    const auto n = [](double d) { return QString::number(d, 'g', 10); };
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(n(r.x()), n(r.y()), n(r.width()), n(r.height()));
}

} // namespace

void enumerateSubviewsMatchingParameters(View* v, const ViewMatchParameters& parameters, const std::function<void(View*, bool&)>& callback)
{
    if (v && callback)
        walk(v, parameters, callback);
}

QString viewDescription(const View* v)
{
    if (!v)
        return QStringLiteral("(null)");
    QString parts;
    if (!(v->alpha() > 0))
        parts += QStringLiteral("alpha: %1, ").arg(v->alpha(), 0, 'f', 6);
    if (v->hidden())
        parts += QStringLiteral("hidden: YES, ");
    if (v->testAttribute(Qt::WA_OpaquePaintEvent))
        parts += QStringLiteral("opaque: YES, ");
    // One arg call with four strings fills the places in a single pass, so a percent sign inside
    // an inserted text is not taken for a place.
    return QStringLiteral("<%1: 0x%2; frame: %3, %4(null)>")
        .arg(QString::fromLatin1(v->metaObject()->className()), QString::number(reinterpret_cast<quintptr>(v), 16), rectText(v->frame()), parts);
}

// Depth 1 gives just the marker; depth 3 puts two columns before it. From the eleventh column on,
// the padding grows by the digits of i beyond the first: one extra space for 10 to 99.
QString createIndentString(int depth)
{
    QString s;
    for (int i = 0; i <= depth - 2; ++i) {
        s += QStringLiteral("|       ");
        if (i >= 10)
            s += QString(static_cast<int>(std::floor(std::log10(static_cast<double>(i)))), QLatin1Char(' '));
    }
    s += QStringLiteral("|-(%1)->").arg(depth);
    return s;
}

QString recursiveDescription(View* v)
{
    QString out = QStringLiteral("RECURSIVE DESCRIPTION OF\n%1\n").arg(viewDescription(v));
    if (!v)
        return out;
    std::vector<View*> stack{v};
    enumerateSubviewsMatchingParameters(v, {}, [&](View* s, bool&) {
        // The stack holds the path from the root to the last view printed. Popping down to the
        // superview of s makes its size the depth of s. If v holds a and b, and a holds c, the
        // depths are 1 for a, 2 for c, then 1 for b. This depends on parents being visited first.
        while (!stack.empty() && stack.back() != s->superview())
            stack.pop_back();
        out += QStringLiteral("%1 %2\n").arg(createIndentString(static_cast<int>(stack.size())), viewDescription(s));
        stack.push_back(s);
    });
    return out;
}

// --- TLDraggedView ---------------------------------------------------------

TLDraggedView::TLDraggedView(const Rect& frame)
    : View(frame)
{
}

TLDraggedView::~TLDraggedView() = default;

// The handle sits two levels down: its superview's superview is what moves. Null when the nesting
// is shallower.
View* TLDraggedView::dragged() const
{
    View* s = superview();
    return s ? s->superview() : nullptr;
}

View* TLDraggedView::parent() const
{
    View* d = dragged();
    return d ? d->superview() : nullptr;
}

Point TLDraggedView::convertPoint(Point p) const
{
    View* par = parent();
    return par ? convertPointToView(p, par) : p;
}

void TLDraggedView::invalidateTimer()
{
    if (timer_)
        timer_->stop();
}

void TLDraggedView::bringDraggedToFront()
{
    if (View* d = dragged())
        d->raise();
}

bool TLDraggedView::mouseDown(const MouseEvent& e)
{
    View::mouseDown(e);
    isLongMouseDown_ = false;
    movedOffset_ = {};
    lastLocation_ = e.locationInView;
    hasLastLocation_ = true;
    // The timer is created once and restarted by each press. Passing this as the context drops the
    // connection when the view is destroyed.
    if (!timer_) {
        timer_ = std::make_unique<QTimer>();
        timer_->setSingleShot(true);
        QObject::connect(timer_.get(), &QTimer::timeout, this, [this] { onLongTapRecognizer(); });
    }
    timer_->start(300);
    return true;
}

void TLDraggedView::onLongTapRecognizer()
{
    invalidateTimer();
    if (delegate_)
        delegate_->onDragedViewStart(dragged());
    // Converted after the delegate's call, so the start point reflects any change the delegate
    // made to the hierarchy. It uses the latest pointer position, which may have drifted since the
    // press.
    initialLocation_ = convertPoint(lastLocation_);
    bringDraggedToFront();
    isLongMouseDown_ = true;
}

bool TLDraggedView::mouseDragged(const MouseEvent& e)
{
    View::mouseDragged(e);
    const Point prev = hasLastLocation_ ? lastLocation_ : e.locationInView;
    movedOffset_.x += e.locationInView.x - prev.x;
    movedOffset_.y += e.locationInView.y - prev.y;
    lastLocation_ = e.locationInView;
    hasLastLocation_ = true;
    if (!isLongMouseDown_) {
        // Drifting more than 10 along either axis before the timeout cancels the long press, and
        // no drag can begin until the next mouseDown.
        if (std::fabs(movedOffset_.x) > 10 || std::fabs(movedOffset_.y) > 10)
            invalidateTimer();
        return true;
    }
    View* d = dragged();
    View* par = parent();
    if (!d || !par)
        return true;
    const Point m = convertPoint(e.locationInView);
    // A start of exactly (0, 0) counts as unset; the current point replaces it, so this step moves
    // nothing.
    if (initialLocation_.x == 0 && initialLocation_.y == 0) {
        initialLocation_ = m;
        bringDraggedToFront();
    }
    const Rect P = par->frame();
    const Rect D = d->frame();
    double dx = m.x - initialLocation_.x;
    double dy = m.y - initialLocation_.y;
    if (D.height() + dy > P.height())
        dy = 0;
    const double newX = D.x() + dx;
    double newY = par->isFlipped() ? D.y() + dy : D.y() - dy;
    if (newY < 0) {
        newY = D.y();
        dy = 0;
    }
    initialLocation_ = m;
    double pointerY = m.y;
    if (state_ == 0) {
        if (ScrollView* scroll = ScrollView::enclosingScrollView(par)) {
            const float offsetY = static_cast<float>(scroll->scrollOffset().y);
            const double visibleHeight = scroll->frame().height();
            // Within 15 of the visible top, scrolls up by one dragged height, not past 0. With
            // offset 200, height 40 and the pointer at 210, the offset becomes 160 and the view is
            // placed at the offset read back.
            if (m.y <= offsetY + 15) {
                scroll->scrollToOffset({scroll->scrollOffset().x, std::max(0.0, double(offsetY) - D.height())});
                state_ = 1;
                newY = scroll->scrollOffset().y;
                pointerY = newY;
            }
            if (pointerY >= scroll->scrollOffset().y + visibleHeight - 15) {
                scroll->scrollToOffset({scroll->scrollOffset().x, double(offsetY) + D.height()});
                state_ = 1;
                const double contentHeight = documentContentSize(scroll).height;
                newY = std::min(double(offsetY) + visibleHeight, contentHeight - visibleHeight) + visibleHeight - D.height();
                // Keeps the view inside its parent; one taller than the parent lands at 0, because
                // the lower bound is applied last.
                newY = std::max(0.0, std::min(newY, P.height() - D.height()));
            }
        }
    }
    // The rectangle carries two origins: the old one in its origin and the new one in its size
    // fields. The delegate hears of the move before the frame changes.
    if (delegate_)
        delegate_->onDragedView(d, Rect(D.x(), D.y(), newX, newY), m);
    d->setFrameOrigin({newX, newY});
    initialLocation_ = {m.x, pointerY};
    // After a scroll, state_ leaves 0 and blocks further scrolling. Two steps larger than 10, the
    // scrolling step included, take it from 1 to 2 and back to 0.
    if (std::fabs(dx) > 10 || std::fabs(dy) > 10) {
        if (state_ == 1)
            state_ = 2;
        else if (state_ == 2)
            state_ = 0;
    }
    return true;
}

bool TLDraggedView::mouseUp(const MouseEvent& e)
{
    // Stopped first, so a short click cannot turn into a drag after release. The delegate hears of
    // a stop only if the long press had armed the drag.
    invalidateTimer();
    View::mouseUp(e);
    if (isLongMouseDown_ && delegate_)
        if (View* d = dragged())
            delegate_->onDragedViewStop(d, d->frame());
    isLongMouseDown_ = false;
    movedOffset_ = {};
    hasLastLocation_ = false;
    return true;
}

} // namespace platform::ui
