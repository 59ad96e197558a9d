#pragma once
// Small pieces the field controls share: the row button that sums up a
// selection and opens a picker (drawn like a pop-up button, takes Tab focus,
// opens on Space, Return or Down), the Qt widget that takes the keyboard for
// a view, and the key filter that lets a text box drive an open list while
// it keeps the caret.
#include "app/toolkit/TLImageButton.h"

#include <QObject>
#include <QPointer>
#include <functional>

class TLPopoverController;

class FieldPopUpButton : public TLImageButton {
    Q_OBJECT
public:
    explicit FieldPopUpButton(const Rect& frame = {});
    // Without the chevron (a plain push button look).
    void setShowsChevron(bool s) { chevron_ = s; update(); }
    // Off: Return passes on to the window (a form's default button); Space and Down still open.
    void setOpensOnReturn(bool o) { opensOnReturn_ = o; }

protected:
    void drawCell(const Rect& frame, platform::ui::DrawContext& ctx) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    bool chevron_ = true;
    bool opensOnReturn_ = true;
};

namespace fields {

// Gives the keyboard back to the control in its window once a picker that
// took it has closed (the window is made key again).
void returnKeyboardTo(View* control);

// The tick of a chosen row, 16 by 16.
QImage tickImage();

// The widget that takes focus for the view: a text field's line edit, a text
// view's editor, a bordered button's push button, else the view itself.
QWidget* focusWidgetOf(View* view);
// Whether the view takes part in the Tab loop now (shown, focusable).
bool canReceiveTabOrder(View* view);

// An explicit Tab loop over widgets: Tab moves to the next one that is shown
// and enabled, Shift+Tab to the previous one, wrapping at the ends, whatever
// else the window holds. A widget belongs to one loop at a time.
class KeyViewLoop : public QObject {
public:
    // The loop is owned by the given parent.
    static KeyViewLoop* chain(const std::vector<QWidget*>& widgets, QObject* parent);
    const std::vector<QPointer<QWidget>>& widgets() const { return widgets_; }
    // The widget Tab (or Shift+Tab) moves to from the given one, or null.
    QWidget* neighbour(QWidget* from, bool forward) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit KeyViewLoop(QObject* parent) : QObject(parent) {}
    std::vector<QPointer<QWidget>> widgets_;
};

// Hands the arrows, Return, Enter and Escape typed in the text box to the
// popover while it is shown (the box keeps focus and caret); every other
// key is typed as usual. The popover is asked afresh on every key.
class ListKeysFromTextBox : public QObject {
public:
    using PopoverGetter = std::function<TLPopoverController*()>;
    // openList, when given, runs on Down while no list is shown.
    ListKeysFromTextBox(QWidget* textBox, PopoverGetter popover, std::function<void()> openList = {});

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PopoverGetter popover_;
    std::function<void()> openList_;
};

} // namespace fields
