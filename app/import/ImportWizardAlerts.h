#pragma once
// The alerts of the import wizard and its pages: a message, a cancel button
// and any further buttons, shown over the wizard's window 0.1 s after the
// call (so that the control that asked has finished its own event first).
// Every alert of the wizard goes through show(), so that a test or a
// scripted run answers them without a modal loop. The answer is the index
// of the pressed button: the cancel button is 0, the others 1, 2, ...
#include "app/toolkit/WizardAlerts.h"

#include <functional>

using ImportWizardAlert = WizardAlert;

struct ImportWizardAlerts {
    using Presenter = std::function<void(const ImportWizardAlert&)>;
    static void show(const ImportWizardAlert& alert);
    // Null puts the real alerts back.
    static void setPresenter(Presenter presenter);
};
