#pragma once
// The alerts of the wizards and their sheets: a message, a cancel button and
// any further buttons, shown over a window 0.1 s after the call (so that the
// control that asked has finished its own event first). The answer is the
// index of the pressed button: the cancel button is 0, the others 1, 2, ...
// in the order given; Escape answers 0.
#include <QString>
#include <QStringList>
#include <functional>

namespace platform::ui {
class Window;
}

struct WizardAlert {
    QString titleKey;     // may be empty
    QString messageKey;   // a localisation key
    QString messageText;  // used as is when set (an already filled format)
    QString cancelKey;
    QStringList otherKeys;
    std::function<void(long index)> answered;
    platform::ui::Window* window = nullptr;

    // The message as shown.
    QString message() const;
};

// Shows the alert as a real alert view. With keysBackToWindow the alert's
// window takes the keyboard again once it has closed.
void presentWizardAlert(const WizardAlert& alert, bool keysBackToWindow);
