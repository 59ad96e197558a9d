#pragma once
// The Tab stops of a sheet or a wizard page and the walk along them.
//
// A view's stops are its own controls in reading order (top to bottom, and
// left to right within a row), then the controls of its button bar in the
// order given. Tab walks them and comes round, Shift+Tab walks back; from a
// focus outside them (the window itself, just after the view appeared) Tab
// goes to the first stop and Shift+Tab to the last.
//
// The walk is done twice over: by the view's own key handling, and by the
// window system's focus chain, which is put in the same order. Whichever
// road a Tab takes inside a real window (a key the window's own handler
// does not see, a control that hides with the focus in it), the focus goes
// the same way.
#include <QList>
#include <QPointer>
#include <QWidget>

namespace key_view_loop {

// The widget that takes the keys for a control: the push button or the
// check box inside our buttons, the line edit inside an editable field.
QWidget* stopOf(QWidget* control);

// The stops of root: its usable controls (enabled, shown, taking Tab) in
// reading order, leaving out the bar's, then the bar's in the given order.
// A control that holds other stops (a table of rows with buttons) is walked
// through them, not as a stop of its own.
QList<QWidget*> stopsOf(QWidget* root, const QList<QWidget*>& bar);

// Puts the window's focus chain in the order of the stops.
void orderFocusChain(const QList<QWidget*>& stops);

// Moves the focus one stop on (or back) from the window's focus; answers
// false when there are no stops.
bool moveFocus(const QList<QWidget*>& stops, QWidget* window, bool forward);

// The focus of a window, kept over an alert or another window that takes
// the keys for a while, and given back afterwards if it is still there.
class KeptFocus {
public:
    explicit KeptFocus(QWidget* window);
    // Gives the focus back to the kept widget when it still stands in the window.
    void restore() const;
    QWidget* widget() const { return focus_; }

private:
    QPointer<QWidget> window_;
    QPointer<QWidget> focus_;
};

} // namespace key_view_loop
