#pragma once
// A text field for narrowing a list: a placeholder, a clear button, and the
// field's move and tab commands ("moveUp:", "moveDown:", "insertTab:")
// offered to a command handler before the field acts on them, so that a list
// below can follow the arrows while the typing stays in the field.
#include "platform/ui/Controls.h"

#include <functional>

namespace platform::ui {

class SearchField : public TextField {
    Q_OBJECT
public:
    // Answers true when it handled the command; the field then does nothing more.
    using CommandHandler = std::function<bool(SearchField*, const QString& selector)>;

    explicit SearchField(const Rect& frame = {});

    void setCommandHandler(CommandHandler handler) { commandHandler_ = std::move(handler); }
    // Offers a command to the handler as the field's keys do.
    bool doCommandBySelector(const QString& selector);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CommandHandler commandHandler_;
};

} // namespace platform::ui
