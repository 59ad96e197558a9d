#pragma once
// The alerts and pop-up menus of the account screens. Every question these
// screens ask goes through show(): the real form is a TLAlertView run
// modally (at once, or 0.1 s later as AlertViewHelper does); a test installs
// a presenter and answers the request itself, now or later, so that no test
// ever waits on a modal loop.
//
// An alert is one request. Its answer (the button index: cancel 0, the other
// buttons 1, 2 ... in order) reaches the callback exactly once; close() ends
// an open alert through its hidden close button, which answers kClosedAnswer
// (neither cancel nor any other button).
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace platform::ui {
class Menu;
class View;
class Window;
} // namespace platform::ui

class TLAlertView;

struct AccountsAlert {
    // The key of the message (what tests and the log name the alert by).
    QString messageKey;
    // The shown message: the key's text, formatted where the alert says so.
    QString message;
    QString informative;
    // Button keys; an empty cancel key gives an alert without cancel button.
    QString cancelKey;
    QStringList otherKeys;
    // Shown 0.1 s after the call instead of at once.
    bool deferred = false;
    platform::ui::Window* window = nullptr;
};

class AccountsAlertRequest {
public:
    static constexpr long kClosedAnswer = 12326;

    AccountsAlertRequest(AccountsAlert alert, std::function<void(long)> answered);
    const AccountsAlert& alert() const { return m_alert; }
    bool isOpen() const { return m_open; }
    // The answer; only the first one counts.
    void answer(long index);
    // Ends an open alert without any of its buttons.
    void close();
    // The real alert while it shows.
    void setAlertView(TLAlertView* view) { m_view = view; }

private:
    AccountsAlert m_alert;
    std::function<void(long)> m_answered;
    bool m_open = true;
    TLAlertView* m_view = nullptr;
};

struct AccountsAlerts {
    using Presenter = std::function<void(const std::shared_ptr<AccountsAlertRequest>&)>;
    using MenuPresenter = std::function<void(platform::ui::Menu* menu, platform::ui::View* anchor)>;

    // Shows the alert; the callback hears the answer (may be empty).
    static std::shared_ptr<AccountsAlertRequest> show(AccountsAlert alert, std::function<void(long index)> answered = {});
    // The common one-button alert: message key, one button key.
    static std::shared_ptr<AccountsAlertRequest> inform(const QString& messageKey, const QString& buttonKey, bool deferred = false);
    // Pops the menu up under the anchor; returns when it closed.
    static void popUpMenu(platform::ui::Menu* menu, platform::ui::View* anchor);

    // Null puts the real alerts (menus) back.
    static void setPresenter(Presenter presenter);
    static void setMenuPresenter(MenuPresenter presenter);
};
