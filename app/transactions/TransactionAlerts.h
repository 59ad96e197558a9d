#pragma once
// The alerts of the transaction lists and forms: a message key, a cancel
// button and at most one action button, shown over a window or over the
// application. Every alert of these screens goes through show(), so that a
// test can answer them without running a modal loop.
#include <QString>
#include <functional>

namespace platform::ui {
class Window;
}

struct TransactionAlert {
    QString messageKey;
    QString cancelKey;
    // Empty: a one-button alert, shown on the next turn after 0.1 s.
    QString actionKey;
    std::function<void()> action;
    // After the alert closed, whichever button closed it.
    std::function<void()> dismissed;
    platform::ui::Window* window = nullptr;
};

struct TransactionAlerts {
    using Presenter = std::function<void(const TransactionAlert&)>;
    static void show(const TransactionAlert& alert);
    // Null puts the real alerts back.
    static void setPresenter(Presenter presenter);
};
