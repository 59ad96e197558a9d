#pragma once
// Answers every alert that comes up while it lives, so that no test waits
// on a modal loop: it looks for an alert window every few milliseconds,
// writes down its title, message and buttons, and presses the button whose
// title comes next in its list of answers (the hidden close button when the
// list is empty or holds no such button).
#include "app/toolkit/TLAlertView.h"
#include "platform/ui/Application.h"

#include <QPointer>
#include <QTimer>
#include <deque>
#include <functional>
#include <vector>

struct SeenAlert {
    QString title;
    QString message;
    QStringList buttons;
    QString pressed;
};

class AlertAnswerer : public QObject {
public:
    AlertAnswerer()
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        timer_.start();
    }

    // Titles of the buttons to press, in order, one per alert.
    std::deque<QString> answers;
    std::vector<SeenAlert> seen;
    // Runs while an alert is open, before it is answered (a test may look at the screen).
    std::function<void(TLAlertView*)> onAlert;

    QStringList messages() const
    {
        QStringList out;
        for (const auto& a : seen)
            out << a.message;
        return out;
    }

private:
    void poll()
    {
        platform::ui::Window* w = platform::ui::Application::shared()->modalWindow();
        auto* alert = w ? qobject_cast<TLAlertView*>(w->windowController()) : nullptr;
        if (!alert || alert == last_)
            return;
        last_ = alert;
        SeenAlert s;
        s.title = alert->messageLabel() ? alert->messageLabel()->stringValue() : QString();
        s.message = alert->informativeLabel() ? alert->informativeLabel()->stringValue() : QString();
        for (Button* b : alert->buttons())
            s.buttons << b->title();
        if (onAlert)
            onAlert(alert);
        QString want;
        if (!answers.empty()) {
            want = answers.front();
            answers.pop_front();
        }
        Button* chosen = nullptr;
        for (Button* b : alert->buttons())
            if (!want.isEmpty() && b->title() == want)
                chosen = b;
        s.pressed = chosen ? want : QStringLiteral("<close>");
        seen.push_back(s);
        QPointer<TLAlertView> guard(alert);
        if (chosen)
            alert->buttonPressed(chosen);
        else
            alert->tapHiddenCloseButton();
        if (!guard)
            last_ = nullptr;
    }

    QTimer timer_;
    QPointer<TLAlertView> last_;
};
