/*
 * Hands each alert to the installed presenter, or to the real alert when none is set.
 */
#include "app/accounts/wizard/AccountWizardAlerts.h"

namespace {

// Built on first use, so even a static initialiser can set it.
AccountWizardAlerts::Presenter& presenter()
{
    static AccountWizardAlerts::Presenter p;
    return p;
}

} // namespace

void AccountWizardAlerts::show(const AccountWizardAlert& alert)
{
    if (presenter()) {
        presenter()(alert);
        return;
    }
    presentWizardAlert(alert, false);
}

void AccountWizardAlerts::setPresenter(Presenter p)
{
    presenter() = std::move(p);
}

bool AccountWizardAlerts::hasPresenter()
{
    return bool(presenter());
}
