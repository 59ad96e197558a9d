/*
 * Draws and drives the row button that opens a picker, and routes focus and keys between form
 * controls. The button paints itself from its enabled, pressed and focus state and turns its
 * opening keys into a click. Two event filters work from outside the widgets they watch: one moves
 * focus along a fixed ring, the other passes list keys from a text box to an open popover. The
 * rings share one static map from widget to ring, which chain() consults so that a widget leaves
 * its old ring before it joins a new one.
 */
#include "app/transactions/fields/FieldControls.h"

#include "app/toolkit/TLPopoverController.h"
#include "platform/ui/EventMonitor.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"

#include <QPushButton>
#include <QEvent>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainterPath>
#include <QPlainTextEdit>

using namespace platform::ui;

FieldPopUpButton::FieldPopUpButton(const Rect& frame) : TLImageButton(frame)
{
    setBordered(false);
    setFocusPolicy(Qt::StrongFocus);
    setTextMargin(12, -1, this);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void FieldPopUpButton::drawCell(const Rect& f, DrawContext& ctx)
{
    QPainter& p = ctx.painter();
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF r = ctx.toQt(f).adjusted(1.5, 3.5, -1.5, -3.5);
    QPainterPath path;
    path.addRoundedRect(r, 4, 4);
    const bool pressed = isHighlighted();
    // The disabled fill wins over the pressed one, so a disabled button looks the same whether or
    // not it is held down.
    p.fillPath(path, !isEnabled() ? QColor(242, 242, 242) : (pressed ? QColor(226, 232, 240) : QColor(255, 255, 255)));
    p.setPen(QPen(hasFocus() ? QColor(59, 130, 246) : QColor(196, 200, 206), hasFocus() ? 2.0 : 1.0));
    p.drawPath(path);
    const double chevronRoom = chevron_ ? 22 : 0;
    const TLImageButtonCell* cell = tlImageButtonCell();
    QRectF text = r.adjusted(cell->leftTextMargin, 0, -chevronRoom - 4, 0);
    // A chosen picture (an icon choice) sits where the title starts, the title after it.
    if (const QImage img = image(); !img.isNull()) {
        // The picture is a square 6 less than the frame's height, and the title moves right by
        // that side plus 6. A height of 27 gives a side of 21 and a shift of 27. The floor of 0
        // keeps a very low button from getting a negative size.
        const double side = std::max(0.0, r.height() - 6);
        p.drawImage(QRectF(text.left(), r.center().y() - side / 2, side, side), img);
        text.setLeft(text.left() + side + 6);
    }
    p.setFont(font());
    p.setPen(isEnabled() ? QColor(40, 40, 40) : QColor(150, 150, 150));
    const QString shown = p.fontMetrics().elidedText(title(), Qt::ElideRight, int(text.width()));
    p.drawText(text, int(alignment() | Qt::AlignVCenter), shown);
    if (chevron_) {
        const QPointF c(r.right() - 12, r.center().y());
        QPainterPath arrow;
        arrow.moveTo(c.x() - 4, c.y() - 2);
        arrow.lineTo(c.x(), c.y() + 2.5);
        arrow.lineTo(c.x() + 4, c.y() - 2);
        p.setPen(QPen(QColor(110, 110, 110), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(arrow);
    }
}

void FieldPopUpButton::keyPressEvent(QKeyEvent* e)
{
    const bool isReturn = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    // A key not taken here goes to the base class, which is how Return gets past the button when
    // opensOnReturn_ is off.
    if (isEnabled() && e->modifiers() == Qt::NoModifier &&
        (e->key() == Qt::Key_Space || (isReturn && opensOnReturn_) || e->key() == Qt::Key_Down)) {
        performClick();
        e->accept();
        return;
    }
    TLImageButton::keyPressEvent(e);
}

void FieldPopUpButton::focusInEvent(QFocusEvent* e)
{
    TLImageButton::focusInEvent(e);
    // The border's colour and width depend on hasFocus(), so gaining or losing focus has to
    // trigger a repaint.
    update();
}

void FieldPopUpButton::focusOutEvent(QFocusEvent* e)
{
    TLImageButton::focusOutEvent(e);
    update();
}

namespace fields {

void returnKeyboardTo(View* control)
{
    if (!control)
        return;
    platform::ui::Window* w = control->window();
    if (!w)
        return;
    // The window becomes key first, then the control becomes its first responder. A control that
    // is in no window is left alone.
    w->makeKeyAndOrderFront();
    w->makeFirstResponder(control);
}

QImage tickImage()
{
    // Drawn on the first call and kept; later calls return the same shared image. The transparent
    // fill is needed because a new QImage starts with undefined pixels.
    static const QImage tick = [] {
        QImage img(32, 32, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(37, 99, 235), 4.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(6, 17), QPointF(13, 24), QPointF(26, 8)}));
        return img;
    }();
    return tick;
}

// Tries the known wrappers first, since their inner Qt widget holds the focus and not the view. A
// wrapper without its inner widget falls through to the focus proxy, then to the view's own
// policy, then to its children. Null means that nothing here can take Tab.
QWidget* focusWidgetOf(View* view)
{
    if (!view)
        return nullptr;
    if (auto* t = dynamic_cast<TextField*>(view); t && t->lineEdit())
        return t->lineEdit();
    if (auto* tv = dynamic_cast<TextView*>(view); tv && tv->qtEditor())
        return tv->qtEditor();
    if (auto* b = dynamic_cast<Button*>(view); b && b->qtButton())
        return b->qtButton();
    if (view->focusProxy())
        return view->focusProxy();
    if (view->focusPolicy() & Qt::TabFocus)
        return view;
    // A control whose Qt widget is a child (a check box, a date editor).
    for (QWidget* child : view->findChildren<QWidget*>()) {
        // Children that are themselves a View are passed over, so a container does not answer with
        // a nested control's focus.
        if ((child->focusPolicy() & Qt::TabFocus) && !dynamic_cast<View*>(child))
            return child;
    }
    return nullptr;
}

bool canReceiveTabOrder(View* view)
{
    if (!view || view->isHiddenOrHasHiddenAncestor())
        return false;
    if (view->tag() == 1010)
        return false;
    if (auto* c = dynamic_cast<Control*>(view); c && !c->isEnabled())
        return false;
    return focusWidgetOf(view) != nullptr;
}

namespace {
// The ring each chained widget belongs to now. The QPointer turns null when a ring is deleted, so
// a stale entry reads as no ring.
QHash<QWidget*, QPointer<KeyViewLoop>>& loopOf()
{
    static QHash<QWidget*, QPointer<KeyViewLoop>> loops;
    return loops;
}
} // namespace

KeyViewLoop* KeyViewLoop::chain(const std::vector<QWidget*>& widgets, QObject* parent)
{
    auto* loop = new KeyViewLoop(parent);
    for (QWidget* w : widgets) {
        if (!w)
            continue;
        // Both the filter and the list entry of the old ring must go, or two rings would answer
        // the same Tab. This also settles duplicates: {A, B, A} ends as B, A, because the second A
        // first removes the earlier one.
        if (QPointer<KeyViewLoop> old = loopOf().value(w)) {
            w->removeEventFilter(old);
            std::erase_if(old->widgets_, [w](const QPointer<QWidget>& p) { return p == w; });
        }
        loopOf().insert(w, loop);
        // Drops the entry with the widget, so that a later widget at the same address does not
        // find a ring it never joined.
        QObject::connect(w, &QObject::destroyed, [w] { loopOf().remove(w); });
        w->installEventFilter(loop);
        loop->widgets_.emplace_back(w);
    }
    return loop;
}

QWidget* KeyViewLoop::neighbour(QWidget* from, bool forward) const
{
    const long n = long(widgets_.size());
    long at = -1;
    for (long i = 0; i < n; ++i)
        if (widgets_[size_t(i)] == from)
            at = i;
    if (at < 0)
        return nullptr;
    for (long step = 1; step <= n; ++step) {
        // The added n keeps the index positive when going back: with n = 3 and at = 0, step 1 back
        // gives -1 % 3 = -1, then 2. The last step lands on the start again, which the test below
        // rejects, so a ring with no other usable widget yields null.
        const long i = ((at + (forward ? step : -step)) % n + n) % n;
        QWidget* w = widgets_[size_t(i)];
        if (w && w->isVisible() && w->isEnabled() && w != from)
            return w;
    }
    return nullptr;
}

bool KeyViewLoop::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const bool tab = key->key() == Qt::Key_Tab && !(key->modifiers() & ~Qt::KeypadModifier);
    // Shift+Tab can arrive as Key_Backtab or as Tab with Shift, and both count as going back.
    // Ctrl+Tab matches neither test and passes through.
    const bool backtab = key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier));
    if (!tab && !backtab)
        return false;
    QWidget* next = neighbour(qobject_cast<QWidget*>(watched), tab);
    // With no neighbour the event goes on, which leaves Tab to Qt's usual handling.
    if (!next)
        return false;
    next->setFocus(tab ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

ListKeysFromTextBox::ListKeysFromTextBox(QWidget* textBox, PopoverGetter popover, std::function<void()> openList)
    : popover_(std::move(popover)), openList_(std::move(openList))
{
    if (textBox)
        textBox->installEventFilter(this);
}

bool ListKeysFromTextBox::eventFilter(QObject*, QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        break;
    default:
        return false;
    }
    // The keypad flag is let through because arrows and Enter can carry it. Ctrl+Down, for one,
    // stays with the text box.
    if (key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier))
        return false;
    TLPopoverController* popover = popover_ ? popover_() : nullptr;
    FloePopoverWindow* panel = popover ? popover->popoverWindow() : nullptr;
    if (!panel || !panel->isVisible()) {
        // Releases are excluded so that one stroke of Down opens the list once.
        if (key->key() == Qt::Key_Down && openList_ && event->type() == QEvent::KeyPress) {
            openList_();
            return true;
        }
        return false;
    }
    const bool up = event->type() == QEvent::KeyRelease;
    // The press closes the list. A release that still finds the panel shown is swallowed, so it
    // reaches neither the box nor the list.
    if (key->key() == Qt::Key_Escape) {
        if (!up)
            popover->closePopover(nullptr);
        return true;
    }
    popover->routeKeyEvent(key, up);
    return true;
}

} // namespace fields
