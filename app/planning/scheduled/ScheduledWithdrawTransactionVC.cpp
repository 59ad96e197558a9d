/*
 * Turns what the shared transaction form collects into an expense by flipping the sign of the
 * total and of its category split on saving, and accepts only withdrawals for editing or
 * conversion.
 */
#include "app/planning/scheduled/ScheduledWithdrawTransactionVC.h"

#include "core/foundation/StringsLocalizer.h"
#include "core/model/TransactionKinds.h"
#include "core/model/ScheduledTransactionHandler.h"

#include <typeinfo>

ScheduledWithdrawTransactionVC::ScheduledWithdrawTransactionVC()
{
    // The base made the amount field before this class's answer was in place.
    amountBox_->setAllowsNegative(allowNegativeTransactionAmount());
}

bool ScheduledWithdrawTransactionVC::isSupportedScheduledTransaction(const std::shared_ptr<ScheduledTransactionHandler>& h) const
{
    // typeid compares the exact class, so a handler of a derived class is refused as well.
    return h && typeid(*h) == typeid(ScheduledWithdrawTransactionHandler);
}

bool ScheduledWithdrawTransactionVC::canConvertTransaction(const std::shared_ptr<Transaction>& t) const
{
    return t && typeid(*t) == typeid(WithdrawTransaction);
}

void ScheduledWithdrawTransactionVC::localizeUI()
{
    setTitles(QStringLiteral("LBL_SCHD_EXPENSE_TITLE"), QStringLiteral("LBL_EXPENSE_TITLE2"));
    amountBox_->setPlaceholder(LSTR(QStringLiteral("LBL_SORT_TYPE4")));
}

ScheduledTransactionFields ScheduledWithdrawTransactionVC::fieldsToSave()
{
    ScheduledTransactionFields f = commonFields();
    f.amount = -f.amount;
    // A single category takes the whole negated total, whatever split came from commonFields().
    // Otherwise each share is flipped: 30 split as 20 and 10 becomes -30 with -20 and -10.
    if (f.categories.size() == 1)
        f.categoriesMoney = {f.amount};
    else
        for (double& v : f.categoriesMoney)
            v = -v;
    return f;
}
