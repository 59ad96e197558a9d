/*
 * Titles, checks and saves the expense form on top of the shared two-step form. Whether a
 * transaction is being edited decides the window title, so the texts are written when the view
 * loads and again when a transaction to edit arrives later. The save itself is left to the shared
 * split save.
 */
#include "app/transactions/forms/WithdrawTransactionVC.h"

#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/TransactionKinds.h"

#include <typeinfo>

WithdrawTransactionVC::WithdrawTransactionVC()
{
    // The base made the amount field before this class's answer was in place.
    amountBox_->setAllowsNegative(allowNegativeTransactionAmount());
}

bool WithdrawTransactionVC::isSupportedTransaction(const std::shared_ptr<Transaction>& t) const
{
    // An exact match of the type: an object of a class derived from WithdrawTransaction is
    // refused, though a dynamic cast would accept it.
    return t && typeid(*t) == typeid(WithdrawTransaction);
}

void WithdrawTransactionVC::viewDidLoad()
{
    TransactionStepsVC::viewDidLoad();
    if (auto* facade = TalloraManager::sharedManager())
        facade->setNeedToShowLowBudget(true);
    setTranslatedText();
    doneButton_->setKeyEquivalent(QStringLiteral("\r"));
    // Return belongs to the first step's button; the second step's starts without a key and
    // disabled.
    doneButton2_->setKeyEquivalent(QString());
    doneButton2_->setEnabled(false);
    secondAmountField_->setHidden(true);
}

void WithdrawTransactionVC::setTranslatedText()
{
    setLabel(headerLabel_, QStringLiteral("LBL_EXPENSE_TITLE1"));
    cancelButton_->setTitle(LSTR(QStringLiteral("BTN_CANCEL")));
    backButton2_->setTitle(LSTR(QStringLiteral("BTN_BACK")));
    doneButton_->setTitle(LSTR(QStringLiteral("BTN_SAVE")));
    doneButton2_->setTitle(LSTR(QStringLiteral("BTN_SAVE")));
    totalTitleLabel_->setStringValue(LSTR(QStringLiteral("LBL_TOTAL_AMOUNT")));
    titleLabel_->setStringValue(LSTR(transactionToEdit_ ? QStringLiteral("LBL_EXPENSE_EDIT_TITLE") : QStringLiteral("LBL_EXPENSE_TITLE1")));
}

void WithdrawTransactionVC::setTransactionToEdit(const std::shared_ptr<Transaction>& t)
{
    TransactionStepsVC::setTransactionToEdit(t);
    // Until the view is loaded there is nothing to retitle: viewDidLoad writes the texts itself.
    if (isViewLoaded())
        setTranslatedText();
}

void WithdrawTransactionVC::tapDone(int)
{
    runSplitSave(QStringLiteral("Create Transaction / Expense"));
}

void WithdrawTransactionVC::transactionDataSelectorField(TransactionDataSelectorField* field, const ObjectPtr& object)
{
    TransactionStepsVC::transactionDataSelectorField(field, object);
    prefillFromRemembered(field, object, false);
}
