/*
 * Hands each alert to the installed presenter and leaves calling done to it, or otherwise shows a
 * notice when there is no confirming button and a two-button question when there is one.
 */
#include "app/shell/sidebar/SideBarAlerts.h"

#include "app/toolkit/TLAlertView.h"

namespace {
SideBarAlerts::Presenter& presenter()
{
    static SideBarAlerts::Presenter p;
    return p;
}
} // namespace

void SideBarAlerts::setPresenter(Presenter p)
{
    presenter() = std::move(p);
}

void SideBarAlerts::show(const SideBarAlert& alert)
{
    if (presenter()) {
        presenter()(alert);
        return;
    }
    if (alert.defaultButton.isEmpty()) {
        // A notice comes 0.1 s later, so that it also shows over a modal window.
        AlertViewHelper::showAlertViewWithMessage(alert.message, alert.window, nullptr, alert.otherButton);
        // A notice has no answer to wait for, so done runs at once, before the notice appears.
        if (alert.done)
            alert.done(0);
        return;
    }
    TLAlertView view(alert.message, alert.informativeText, nullptr, alert.otherButton, {alert.defaultButton});
    if (alert.window)
        view.setParentWindow(alert.window);
    const long index = view.show();
    if (alert.done)
        alert.done(index == 1 ? 1 : 0);
}
