/*
 * Turns the shared two-step transaction form into the income form. The constructor sets up
 * controls that the base has already made, viewDidLoad adds texts, date and button state once the
 * base has loaded its view, and updateForms runs again each time the form is about to appear.
 * Saving, field selection and prefilling go through inherited steps.
 */
#include "app/transactions/forms/DepositTransactionVC.h"

#include "core/foundation/StringsLocalizer.h"
#include "core/model/Account.h"
#include "core/model/TransactionKinds.h"

#include <typeinfo>

DepositTransactionVC::DepositTransactionVC()
{
    // Inside a constructor the virtual call resolves to this class's own override, so the answer
    // is true here even for an object of a derived class.
    amountBox_->setAllowsNegative(allowNegativeTransactionAmount());
    categoryBox_->setCategoryType(2);
    checkBox_->setIsNextEnabled(false);
    setIgnoreCheckDuplication(true);
}

bool DepositTransactionVC::isSupportedTransaction(const std::shared_ptr<Transaction>& t) const
{
    // The type must match exactly, so a class derived from DepositTransaction is refused. The null
    // test comes first because typeid on a dereferenced null pointer throws.
    return t && typeid(*t) == typeid(DepositTransaction);
}

void DepositTransactionVC::viewDidLoad()
{
    TransactionStepsVC::viewDidLoad();
    setTranslatedText();
    setTransactionDate(Date::now());
    doneButton_->setKeyEquivalent(QStringLiteral("\r"));
    doneButton2_->setKeyEquivalent(QString());
    doneButton2_->setEnabled(false);
    secondAmountField_->setHidden(true);
}

void DepositTransactionVC::viewWillAppear(bool animated)
{
    TransactionStepsVC::viewWillAppear(animated);
    updateForms();
}

void DepositTransactionVC::setTranslatedText()
{
    setLabel(headerLabel_, QStringLiteral("LBL_INCOME_TITLE"));
    cancelButton_->setTitle(LSTR(QStringLiteral("BTN_CANCEL")));
    backButton2_->setTitle(LSTR(QStringLiteral("BTN_BACK")));
    doneButton_->setTitle(LSTR(QStringLiteral("BTN_SAVE")));
    doneButton2_->setTitle(LSTR(QStringLiteral("BTN_SAVE")));
    totalTitleLabel_->setStringValue(LSTR(QStringLiteral("LBL_TOTAL_AMOUNT")));
    titleLabel_->setStringValue(LSTR(QStringLiteral("LBL_INCOME_TITLE")));
}

void DepositTransactionVC::tapDone(int)
{
    runSplitSave(QStringLiteral("Create Transaction / Income"));
}

void DepositTransactionVC::transactionDataSelectorField(TransactionDataSelectorField* field, const ObjectPtr& object)
{
    TransactionStepsVC::transactionDataSelectorField(field, object);
    prefillFromRemembered(field, object, true);
}

std::vector<std::shared_ptr<StringHistoryItem>> DepositTransactionVC::transactionDescriptionFieldNeedItems(TransactionDescriptionField* field)
{
    auto account = transactionAccount();
    // Without an account or a field there is nothing to look up or filter by, so no suggestions
    // are offered.
    if (!account || !field)
        return {};
    return TLAccount::filteredHistoryStringsArray(field->text(), account->lastUsedDepositDescsArrayFromAllAccounts());
}
