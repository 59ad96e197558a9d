#include "app/transactions/forms/TransactionBaseVC.h"

#include "app/toolkit/TLDelayedPerform.h"
#include "app/transactions/TransactionAlerts.h"
#include "platform/foundation/UserDefaults.h"

#include <QPointer>

void TransactionBaseVC::showPendingTransactionHelpOnceInWindow(platform::ui::Window* window)
{
    auto defaults = UserDefaults::standardUserDefaults();
    if (defaults->boolForKey(kShowPendingTransactionHelpOnceKey))
        return;
    TransactionAlert alert;
    alert.messageKey = QStringLiteral("LBL_AUTOCLEAR_CASH");
    alert.cancelKey = QStringLiteral("BTN_DISMISS");
    alert.window = window;
    TransactionAlerts::show(alert);
    defaults->setBool(true, kShowPendingTransactionHelpOnceKey);
    defaults->synchronize();
}

void TransactionBaseVC::showPendingTransactionHelpOnceInWindowDelayed()
{
    QPointer<TransactionBaseVC> self(this);
    TLDelayedPerform::perform(0.2, [self] {
        if (self)
            showPendingTransactionHelpOnceInWindow(self->isViewLoaded() ? self->view()->window() : nullptr);
    });
}
