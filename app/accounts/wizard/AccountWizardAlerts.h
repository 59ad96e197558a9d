#pragma once
// The alerts of the account wizard, its form and the plan and card screens:
// a message, a cancel button and any number of further buttons, shown over a
// window 0.1 s after the call (so that the control that asked has finished
// its own event first). Every alert of these screens goes through show(), so
// that a test or a scripted run answers them without a modal loop. The
// answer is the index of the pressed button: the cancel button is 0, the
// others 1, 2, ... in the order given.
#include "app/toolkit/WizardAlerts.h"

#include <functional>

using AccountWizardAlert = WizardAlert;

struct AccountWizardAlerts {
    using Presenter = std::function<void(const AccountWizardAlert&)>;
    static void show(const AccountWizardAlert& alert);
    // Null puts the real alerts back.
    static void setPresenter(Presenter presenter);
    static bool hasPresenter();
};
