#pragma once
// The base of the transaction forms. Here: the one-time help that explains
// a pending transaction, shown the first time the user leaves a transaction
// uncleared, whether from a form or from a list (which has no form, hence a
// class operation).
#include "app/toolkit/TLViewController.h"

inline const QString kShowPendingTransactionHelpOnceKey = QStringLiteral("showPendingTransactionHelpOnce");

class TransactionBaseVC : public TLViewController {
    Q_OBJECT
public:
    using TLViewController::TLViewController;

    // Shows the help over the window (over the application without one)
    // unless it was shown before on this computer.
    static void showPendingTransactionHelpOnceInWindow(platform::ui::Window* window);
    // The same over the form's window, 0.2 s later.
    void showPendingTransactionHelpOnceInWindowDelayed();
};
