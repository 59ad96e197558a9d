#pragma once
// The alerts of the account wizard, its form and the plan and card screens:
// a message, a cancel button and any number of further buttons, shown over a
// window 0.1 s after the call (so that the control that asked has finished
// its own event first). Every alert of these screens goes through show(), so
// that a test or a scripted run answers them without a modal loop. The
// answer is the index of the pressed button: the cancel button is 0, the
// others 1, 2, ... in the order given.
#include "app/toolkit/WizardAlerts.h"

#include <QKeyEvent>
#include <functional>

using AccountWizardAlert = WizardAlert;

struct AccountWizardAlerts {
    using Presenter = std::function<void(const AccountWizardAlert&)>;
    static void show(const AccountWizardAlert& alert);
    // Null puts the real alerts back.
    static void setPresenter(Presenter presenter);
    static bool hasPresenter();
};

// The keys of a plan or card sheet: Escape cancels, Return or Enter confirms.
// Answers whether the key was taken.
inline bool answerSheetKey(QKeyEvent* event, const std::function<void()>& cancel, const std::function<void()>& confirm)
{
    if (!event)
        return false;
    if (event->key() == Qt::Key_Escape) {
        cancel();
        return true;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        confirm();
        return true;
    }
    return false;
}
