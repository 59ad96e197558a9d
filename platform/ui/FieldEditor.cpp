/*
 * Lends one line editor per top-level window to whichever view is being edited, moving it into
 * that view and back afterwards. Beginning an edit places, fills and focuses the editor; typed,
 * pasted, deleted and composed text is put to the delegate before it is applied. Return, Tab, loss
 * of focus or a new host ends the edit through a single exit, which tells the delegate how it
 * ended unless the edit was aborted. The delegate may begin another edit from within that call,
 * and a session counter keeps the new one alive.
 */
#include "platform/ui/FieldEditor.h"

#include "platform/ui/View.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>

namespace platform::ui {

FieldEditor::FieldEditor(QWidget* topLevel) : QLineEdit(topLevel), home_(topLevel)
{
    setObjectName(QStringLiteral("TLFieldEditor"));
    setFrame(false);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setTextMargins(0, 0, 0, 0);
    setContentsMargins(0, 0, 0, 0);
    hide();
}

// The search by object name is recursive, so the editor is found even while it sits inside a host
// view.
FieldEditor* FieldEditor::forView(View* view)
{
    QWidget* top = static_cast<QWidget*>(view)->window();
    if (auto* e = top->findChild<FieldEditor*>(QStringLiteral("TLFieldEditor")))
        return e;
    return new FieldEditor(top);
}

void FieldEditor::beginEditing(View* host, const Rect& rectInHost, const QString& text, FieldEditorDelegate* delegate)
{
    // While ending_ is set this call comes from the delegate's end notification, and the old edit
    // is already being closed.
    if (host_ && !ending_ && (host_ != host || delegate_ != delegate))
        endEditing();
    host_ = host;
    delegate_ = delegate;
    ++session_;
    if (parentWidget() != host)
        setParent(host);
    setFont(host->font());
    setGeometry(host->qtRectF(rectInHost).toAlignedRect());
    QLineEdit::setText(text);
    selectAll();
    // Qt hides a widget when its parent changes, so it has to be shown again after the move.
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
}

void FieldEditor::setTextSelected(const QString& text)
{
    // Text set here does not pass through allows(), so the delegate is not asked about it.
    QLineEdit::setText(text);
    selectAll();
}

void FieldEditor::endEditing(TextMovement movement)
{
    finish(true, movement);
}

void FieldEditor::abortEditing()
{
    finish(false, TextMovement::Other);
}

void FieldEditor::finish(bool notify, TextMovement movement)
{
    if (ending_ || !host_)
        return;
    // Moving the focus or hiding the editor below triggers focusOutEvent, which calls back into
    // here; the flag makes that nested call return at once.
    ending_ = true;
    FieldEditorDelegate* d = delegate_;
    QPointer<View> host = host_;
    const int session = session_;
    // The delegate reads the text first. It may start the next edit at once
    // (Tab to the next segment); then the editor stays with that one.
    if (notify && d)
        d->fieldEditorDidEndEditing(movement);
    // If the session was 4 and the delegate began another edit, it is now 5, and host, delegate
    // and parent already belong to that edit, so the cleanup is skipped.
    if (session_ == session) {
        // Focus stays with the control rather than wandering when the editor hides.
        if (hasFocus() && host)
            static_cast<QWidget*>(host)->setFocus(Qt::OtherFocusReason);
        host_ = nullptr;
        delegate_ = nullptr;
        hide();
        if (home_ && parentWidget() != home_)
            setParent(home_);
    }
    ending_ = false;
}

// Works out the range an edit would replace and asks the delegate. A selection takes precedence
// over the direction of deletion. With "12" and the cursor at the end, Backspace asks about start
// 1, length 1 and an empty replacement; typing "3" asks about start 2, length 0. Deleting at the
// very edge of the text changes nothing, so it passes without a question.
bool FieldEditor::allows(const QString& replacement, bool backwardsDelete, bool forwardDelete)
{
    if (!delegate_)
        return true;
    int start = cursorPosition();
    int length = 0;
    if (hasSelectedText()) {
        start = selectionStart();
        length = static_cast<int>(selectedText().size());
    } else if (backwardsDelete) {
        if (start == 0)
            return true;
        start -= 1;
        length = 1;
    } else if (forwardDelete) {
        if (start >= text().size())
            return true;
        length = 1;
    }
    return delegate_->fieldEditorShouldChangeText(start, length, replacement);
}

bool FieldEditor::event(QEvent* e)
{
    // Tab and Backtab end editing instead of moving focus on their own.
    if (e->type() == QEvent::KeyPress) {
        // Caught here because QWidget's own event handling uses Tab to move the focus before
        // keyPressEvent would see it.
        auto* k = static_cast<QKeyEvent*>(e);
        if (host_ && (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab)) {
            const bool back = k->key() == Qt::Key_Backtab || (k->modifiers() & Qt::ShiftModifier);
            endEditing(back ? TextMovement::Backtab : TextMovement::Tab);
            return true;
        }
    }
    return QLineEdit::event(e);
}

void FieldEditor::keyPressEvent(QKeyEvent* e)
{
    if (!host_) {
        QLineEdit::keyPressEvent(e);
        return;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        endEditing(TextMovement::Return);
        return;
    }
    if (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down) {
        e->accept();  // stepped on release
        return;
    }
    if (e->matches(QKeySequence::Paste)) {
        const QString clip = QApplication::clipboard()->text();
        if (allows(clip, false, false))
            QLineEdit::keyPressEvent(e);
        return;
    }
    if (e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete) {
        if (allows(QString(), e->key() == Qt::Key_Backspace, e->key() == Qt::Key_Delete))
            QLineEdit::keyPressEvent(e);
        return;
    }
    const QString t = e->text();
    // Ctrl combinations fall through to QLineEdit, so its shortcuts keep working.
    if (!t.isEmpty() && t.at(0).isPrint() && !(e->modifiers() & Qt::ControlModifier)) {
        if (allows(t, false, false))
            QLineEdit::keyPressEvent(e);
        return;
    }
    QLineEdit::keyPressEvent(e);
}

void FieldEditor::keyReleaseEvent(QKeyEvent* e)
{
    if (host_ && delegate_ && delegate_->fieldEditorKeyUp(e))
        return;
    QLineEdit::keyReleaseEvent(e);
}

void FieldEditor::inputMethodEvent(QInputMethodEvent* e)
{
    if (host_ && !e->commitString().isEmpty() && !allows(e->commitString(), false, false)) {
        // An empty event clears the composition still on display without committing the refused
        // text.
        QInputMethodEvent empty;
        QLineEdit::inputMethodEvent(&empty);
        return;
    }
    QLineEdit::inputMethodEvent(e);
}

void FieldEditor::focusOutEvent(QFocusEvent* e)
{
    // A popup, such as the context menu, takes the focus only for a while, so the edit goes on.
    QLineEdit::focusOutEvent(e);
    // Focus taken away by a click elsewhere or another window ends the edit;
    // Tab movements have ended it already.
    if (host_ && e->reason() != Qt::PopupFocusReason)
        endEditing(TextMovement::Other);
}

// Walks the circular focus chain and answers false when it comes back to the start without finding
// a visible, enabled widget of the same window that accepts Tab. The guard bounds the walk at
// 10000 steps.
bool selectNextKeyView(QWidget* from, bool forward)
{
    QWidget* w = from;
    for (int guard = 0; guard < 10000; ++guard) {
        w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
        if (!w || w == from)
            return false;
        // Children of the starting view are part of it, and a field editor gets its focus from
        // beginEditing, so neither is a stop of its own.
        if (from->isAncestorOf(w) || qobject_cast<FieldEditor*>(w))
            continue;
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled() && w->window() == from->window()) {
            w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}

} // namespace platform::ui
