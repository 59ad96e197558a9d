/*
 * Declares a control that leaves text, scrolling and the read-only state to a child editor and
 * adds one change callback.
 */
#pragma once
// A multi-line text control, backed by Qt's plain-text editor (which scrolls itself).
#include "platform/ui/Controls.h"

#include <functional>

class QPlainTextEdit;

namespace platform::ui {

class TextView : public Control {
    Q_OBJECT
public:
    explicit TextView(const Rect& frame = {});
    QString stringValue() const override;
    void setStringValue(const QString& s) override;
    bool isEditable() const;
    void setEditable(bool e);
    void setFont(const QFont& f) override;
    bool acceptsFirstResponder() const override { return true; }
    // A new callback replaces the last, and an empty one turns notification off. It also runs when
    // setStringValue changes the text.
    void setTextDidChange(std::function<void(TextView*)> fn) { textDidChange_ = std::move(fn); }
    QPlainTextEdit* qtEditor() const { return edit_; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    QPlainTextEdit* edit_;
    std::function<void(TextView*)> textDidChange_;
};

} // namespace platform::ui
