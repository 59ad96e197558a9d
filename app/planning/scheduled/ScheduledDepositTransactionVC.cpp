/*
 * Adapts the shared scheduled-transaction form to deposits. The base class does the common work,
 * while the overrides here narrow which objects the form accepts, adjust its fields on loading and
 * complete the values to save.
 */
#include "app/planning/scheduled/ScheduledDepositTransactionVC.h"

#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/AppSettings.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "core/model/ScheduledTransactionHandler.h"

#include <typeinfo>

ScheduledDepositTransactionVC::ScheduledDepositTransactionVC()
{
    amountBox_->setAllowsNegative(allowNegativeTransactionAmount());
    categoryBox_->setCategoryType(2);
}

bool ScheduledDepositTransactionVC::isSupportedScheduledTransaction(const std::shared_ptr<ScheduledTransactionHandler>& h) const
{
    // Compares the exact dynamic type, so null and any class derived from the deposit handler are
    // refused.
    return h && typeid(*h) == typeid(ScheduledDepositTransactionHandler);
}

bool ScheduledDepositTransactionVC::canConvertTransaction(const std::shared_ptr<Transaction>& t) const
{
    return t && typeid(*t) == typeid(DepositTransaction);
}

void ScheduledDepositTransactionVC::viewDidLoad()
{
    ScheduledTransactionVC::viewDidLoad();
    if (auto* tf = transactionAmountTextField())
        tf->setHasMinus(false);
    auto* facade = TalloraManager::sharedManager();
    auto user = facade ? facade->getUser() : nullptr;
    // The default currency is only a fallback for a form without accounts; lacking a user or
    // settings, the box keeps its currency.
    if (user && user->appSettings() && transactionAccounts().empty())
        amountBox_->setFromCurrency(user->appSettings()->defaultCurrency());
    doneButton2_->setEnabled(false);
    backButton2_->setEnabled(false);
}

void ScheduledDepositTransactionVC::localizeUI()
{
    setTitles(QStringLiteral("LBL_SCHD_INCOME_TITLE"), QStringLiteral("LBL_ACTIONSHEET_TRANS2"));
    amountBox_->setPlaceholder(LSTR(QStringLiteral("LBL_SORT_TYPE4")));
}

ScheduledTransactionFields ScheduledDepositTransactionVC::fieldsToSave()
{
    ScheduledTransactionFields f = commonFields();
    // A lone category takes the whole amount: 50 gives {50}. With none or several, the split from
    // commonFields() stays unchanged.
    if (f.categories.size() == 1)
        f.categoriesMoney = {f.amount};
    return f;
}
