/*
 * Lists the widgets at which Tab stops in a view and moves the focus along that list. stopsOf
 * gathers the list, and both orderFocusChain and moveFocus take it as their argument, so the two
 * roads agree as long as they get the same list. A list holds plain pointers, so it must be built
 * again once a widget in it is deleted. KeptFocus works apart from the list.
 */
#include "app/toolkit/KeyViewLoop.h"

#include "platform/ui/Controls.h"

#include <QPushButton>
#include <algorithm>

namespace key_view_loop {

namespace {

// Controls whose tops lie this close are read as one row, left to right.
constexpr int kRowTolerance = 12;

// Visibility is asked relative to root, so the stops can be listed before the window itself is
// shown. A widget with a focus proxy is left out because it hands the focus on.
bool usable(QWidget* root, QWidget* w)
{
    return w && w->isEnabled() && w->isVisibleTo(root) && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy();
}

} // namespace

QWidget* stopOf(QWidget* control)
{
    if (auto* b = qobject_cast<platform::ui::Button*>(control); b && b->qtButton())
        return b->qtButton();
    QWidget* w = control;
    // Proxies may be chained, so the last one is taken. A null control gives null.
    while (w && w->focusProxy())
        w = w->focusProxy();
    return w;
}

QList<QWidget*> stopsOf(QWidget* root, const QList<QWidget*>& bar)
{
    if (!root)
        return {};
    // Widgets inside a bar control count as the bar's too. Otherwise the push button inside a bar
    // button would be listed twice.
    auto onBar = [&](QWidget* w) {
        return std::any_of(bar.begin(), bar.end(), [w](QWidget* b) { return b && (b == w || b->isAncestorOf(w)); });
    };
    QList<QWidget*> content;
    for (QWidget* w : root->findChildren<QWidget*>())
        if (usable(root, w) && !onBar(w))
            content << w;
    // Compared against a copy, because removeIf moves the elements of content about while it is
    // still testing them.
    const QList<QWidget*> found = content;
    content.removeIf([&found](QWidget* w) {
        return std::any_of(found.begin(), found.end(), [w](QWidget* o) { return o != w && w->isAncestorOf(o); });
    });
    // The order the widgets were made in follows neither the rows nor the
    // controls rebuilt later: reading order, rows first.
    auto placeOf = [root](QWidget* w) { return w->mapTo(root, QPoint(0, 0)); };
    std::stable_sort(content.begin(), content.end(), [&](QWidget* a, QWidget* b) { return placeOf(a).y() < placeOf(b).y(); });
    // A row is measured from its topmost widget, not from the previous one: with tops 100, 110 and
    // 115, the second joins the first (10) and the third begins a new row (15), though it lies
    // only 5 below the second.
    for (qsizetype start = 0; start < content.size();) {
        qsizetype end = start + 1;
        const int top = placeOf(content[start]).y();
        while (end < content.size() && placeOf(content[end]).y() - top <= kRowTolerance)
            ++end;
        std::stable_sort(content.begin() + start, content.begin() + end, [&](QWidget* a, QWidget* b) { return placeOf(a).x() < placeOf(b).x(); });
        start = end;
    }
    QList<QWidget*> stops = content;
    for (QWidget* b : bar)
        if (QWidget* s = stopOf(b); s && usable(root, s))
            stops << s;
    return stops;
}

void orderFocusChain(const QList<QWidget*>& stops)
{
    // Qt links two widgets in the tab order only within one window, so pairs that span windows are
    // skipped.
    for (qsizetype i = 0; i + 1 < stops.size(); ++i)
        if (stops[i]->window() == stops[i + 1]->window())
            QWidget::setTabOrder(stops[i], stops[i + 1]);
}

bool moveFocus(const QList<QWidget*>& stops, QWidget* window, bool forward)
{
    if (stops.isEmpty())
        return false;
    QWidget* focus = window ? window->focusWidget() : nullptr;
    // A stop may hold the focus inside it: the focus itself first, then the stop around it.
    qsizetype at = focus ? stops.indexOf(focus) : -1;
    for (qsizetype i = 0; i < stops.size() && at < 0 && focus; ++i)
        if (stops[i]->isAncestorOf(focus))
            at = i;
    qsizetype next;
    if (at < 0)
        next = forward ? 0 : stops.size() - 1;
    else
        next = (at + (forward ? 1 : stops.size() - 1)) % stops.size();
    stops[next]->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

KeptFocus::KeptFocus(QWidget* window) : window_(window), focus_(window ? window->focusWidget() : nullptr) {}

void KeptFocus::restore() const
{
    // Both pointers turn null when their widget is deleted. The window itself is no stop worth
    // restoring, and a widget moved to another window, hidden or disabled is left alone.
    if (!window_ || !focus_ || focus_ == window_ || focus_->window() != window_ || !focus_->isVisible() || !focus_->isEnabled())
        return;
    focus_->setFocus(Qt::OtherFocusReason);
}

} // namespace key_view_loop
