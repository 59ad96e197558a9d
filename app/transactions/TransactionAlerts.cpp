/*
 * Shows an alert either through a replaceable presenter or, when none is set, through the
 * toolkit's alert view. A message without an action button goes through a self-deleting bridge
 * that waits for the dismissal; one with an action is handed straight to the alert view.
 */
#include "app/transactions/TransactionAlerts.h"

#include "app/toolkit/TLAlertView.h"
#include "core/foundation/StringsLocalizer.h"

#include <memory>

namespace {

TransactionAlerts::Presenter& presenter()
{
    // Made on first use, so it is ready even if a presenter is set during static initialisation.
    static TransactionAlerts::Presenter p;
    return p;
}

// Hears the deferred alert's answer and lives until it has closed.
class AlertBridge : public TLAlertViewDelegate {
public:
    explicit AlertBridge(TransactionAlert alert) : m_alert(std::move(alert)) {}
    void alertViewDidDismissWithButtonIndex(TLAlertView*, long index) override
    {
        if (index == 1 && m_alert.action)
            m_alert.action();
        if (m_alert.dismissed)
            m_alert.dismissed();
        m_view.reset();
        // Nothing may touch the members after this; the bridge has no other owner.
        delete this;
    }
    void hold(std::shared_ptr<TLAlertView> view) { m_view = std::move(view); }

private:
    TransactionAlert m_alert;
    std::shared_ptr<TLAlertView> m_view;
};

void showReal(const TransactionAlert& alert)
{
    if (alert.actionKey.isEmpty()) {
        auto* bridge = new AlertBridge(alert);
        bridge->hold(AlertViewHelper::showAlertViewWithMessage(LSTR(alert.messageKey), alert.window, bridge, LSTR(alert.cancelKey)));
        return;
    }
    TLAlertView::showWithTitle(QString(), LSTR(alert.messageKey), LSTR(alert.cancelKey), LSTR(alert.actionKey), alert.action);
    // Called as soon as showWithTitle returns, whichever button was chosen.
    if (alert.dismissed)
        alert.dismissed();
}

} // namespace

void TransactionAlerts::show(const TransactionAlert& alert)
{
    // Setting an empty presenter brings the real alerts back.
    if (presenter())
        presenter()(alert);
    else
        showReal(alert);
}

void TransactionAlerts::setPresenter(Presenter p)
{
    presenter() = std::move(p);
}
