#pragma once
// The field editor of a window: one line editor per top-level window, lent to
// whichever control edits a piece of text in place (the segments of the date
// and time controls). The control asks it to edit over a rectangle of its
// own; the editor asks the control before each change of the text and tells
// it how editing ended (the text movement). Main thread only.
#include "platform/ui/Geometry.h"

#include <QLineEdit>
#include <QPointer>

namespace platform::ui {

class View;

enum class TextMovement { Other = 0, Return = 16, Tab = 17, Backtab = 18 };

class FieldEditorDelegate {
public:
    virtual ~FieldEditorDelegate() = default;
    // A change would replace `length` characters at `start` with the text;
    // answer whether it may happen.
    virtual bool fieldEditorShouldChangeText(int start, int length, const QString& replacement) = 0;
    virtual void fieldEditorDidEndEditing(TextMovement movement) = 0;
    // A key released while editing (arrows step values on key-up); answer
    // whether it was taken.
    virtual bool fieldEditorKeyUp(QKeyEvent*) { return false; }
};

class FieldEditor : public QLineEdit {
    Q_OBJECT
public:
    // The editor of the view's top-level window, made on first use.
    static FieldEditor* forView(View* view);

    // Shows the editor over the rectangle (in the host's own coordinates)
    // with the text fully selected and the keyboard focus in it.
    void beginEditing(View* host, const Rect& rectInHost, const QString& text, FieldEditorDelegate* delegate);
    // Ends editing and tells the delegate with the movement.
    void endEditing(TextMovement movement = TextMovement::Other);
    // Ends editing without telling the delegate.
    void abortEditing();
    bool isEditingFor(const FieldEditorDelegate* d) const { return delegate_ == d && host_; }
    View* host() const { return host_; }
    // Replaces the text and selects it all, as the controls refresh it.
    void setTextSelected(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    bool event(QEvent* e) override;

private:
    explicit FieldEditor(QWidget* topLevel);
    bool allows(const QString& replacement, bool backwardsDelete, bool forwardDelete);
    void finish(bool notify, TextMovement movement);

    QPointer<View> host_;
    FieldEditorDelegate* delegate_ = nullptr;
    QPointer<QWidget> home_;
    bool ending_ = false;
    int session_ = 0;
};

// Moves the keyboard focus to the next (or previous) widget of the window
// that takes Tab focus, skipping the widget's own children; answers whether
// focus went elsewhere.
bool selectNextKeyView(QWidget* from, bool forward);

} // namespace platform::ui
