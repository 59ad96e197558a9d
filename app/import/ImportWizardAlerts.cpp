/*
 * Sends a wizard alert to the presenter that is set, or shows the real one when there is none.
 */
#include "app/import/ImportWizardAlerts.h"

namespace {

ImportWizardAlerts::Presenter& presenter()
{
    // Made empty on first use, which means real alerts.
    static ImportWizardAlerts::Presenter p;
    return p;
}

} // namespace

void ImportWizardAlerts::show(const ImportWizardAlert& alert)
{
    if (presenter()) {
        presenter()(alert);
        return;
    }
    presentWizardAlert(alert, true);
}

void ImportWizardAlerts::setPresenter(Presenter p)
{
    presenter() = std::move(p);
}
