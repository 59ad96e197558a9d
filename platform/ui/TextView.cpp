/*
 * Keeps a QPlainTextEdit child stretched over the control and lets it hold the text, so nothing is
 * stored twice.
 */
#include "platform/ui/TextView.h"

#include <QPlainTextEdit>

namespace platform::ui {

TextView::TextView(const Rect& frame) : Control(frame)
{
    edit_ = new QPlainTextEdit(this);
    edit_->setGeometry(rect());
    edit_->setFont(font_);
    edit_->show();
    setFocusProxy(edit_);
    connect(edit_, &QPlainTextEdit::textChanged, this, [this] {
        if (textDidChange_) {
            // Calls a copy, so a callback that replaces itself is not destroyed while it runs.
            auto fn = textDidChange_;
            fn(this);
        }
    });
}

QString TextView::stringValue() const
{
    return edit_->toPlainText();
}

void TextView::setStringValue(const QString& s)
{
    // Equal text is left alone, which keeps the cursor and undo history.
    if (edit_->toPlainText() != s)
        edit_->setPlainText(s);
}

bool TextView::isEditable() const
{
    return !edit_->isReadOnly();
}

void TextView::setEditable(bool e)
{
    edit_->setReadOnly(!e);
}

void TextView::setFont(const QFont& f)
{
    Control::setFont(f);
    edit_->setFont(f);
}

void TextView::resizeEvent(QResizeEvent* e)
{
    View::resizeEvent(e);
    edit_->setGeometry(rect());
}

} // namespace platform::ui
