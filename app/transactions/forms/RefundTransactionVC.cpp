/*
 * Fills the steps form from an expense that is being paid back and holds the categories to that
 * expense. A new refund starts in setWithdrawTransactionToRefund; editing goes through
 * setTransactionToEdit, which runs the same filling first and then lets the base form put the
 * stored refund's data over it. The expense found by allowedCategoriesSource serves both the
 * category check and the save request, so the two work on the same link.
 */
#include "app/transactions/forms/RefundTransactionVC.h"

#include "app/toolkit/PopoverHelpTextController.h"
#include "app/toolkit/PopoversManager.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TLDateUtils.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/Payee.h"
#include "core/model/TransactionKinds.h"

#include <cmath>
#include <typeinfo>

namespace {

// Walks the links in order and takes the first one that has an expense, passing over null links
// and links without one. A null transaction or one of another kind gives null, because the cast
// yields null for both.
std::shared_ptr<WithdrawTransaction> linkedExpense(const std::shared_ptr<Transaction>& t)
{
    auto refund = std::dynamic_pointer_cast<RefundTransaction>(t);
    if (!refund)
        return nullptr;
    for (const auto& link : refund->withdrawTransactionsLinks())
        if (link && link->withdrawTransaction())
            return link->withdrawTransaction();
    return nullptr;
}

} // namespace

RefundTransactionVC::RefundTransactionVC()
{
    checkBox_->setIsNextEnabled(false);
    setIgnoreCheckDuplication(true);
}

bool RefundTransactionVC::isSupportedTransaction(const std::shared_ptr<Transaction>& t) const
{
    // Compares the exact dynamic type, so a class derived from RefundTransaction does not match.
    // The null test has to come first, because typeid(*t) needs an object.
    return t && typeid(*t) == typeid(RefundTransaction);
}

void RefundTransactionVC::viewDidLoad()
{
    TransactionStepsVC::viewDidLoad();
    setTranslatedText();
    // Return belongs to the first Save button alone; the second loses its key and is disabled.
    doneButton_->setKeyEquivalent(QStringLiteral("\r"));
    doneButton2_->setKeyEquivalent(QString());
    doneButton2_->setEnabled(false);
    secondAmountField_->setHidden(true);
}

void RefundTransactionVC::setTranslatedText()
{
    setLabel(headerLabel_, QStringLiteral("LBL_REFUND"));
    cancelButton_->setTitle(LSTR(QStringLiteral("BTN_CANCEL")));
    backButton2_->setTitle(LSTR(QStringLiteral("BTN_BACK")));
    doneButton_->setTitle(LSTR(QStringLiteral("BTN_SAVE")));
    doneButton2_->setTitle(LSTR(QStringLiteral("BTN_SAVE")));
    totalTitleLabel_->setStringValue(LSTR(QStringLiteral("LBL_TOTAL_AMOUNT")));
    titleLabel_->setStringValue(LSTR(QStringLiteral("LBL_REFUND")));
    amountBox_->setPlaceholder(LSTR(QStringLiteral("LBL_SORT_TYPE4")));
}

void RefundTransactionVC::setWithdrawTransactionToRefund(const std::shared_ptr<WithdrawTransaction>& e)
{
    refunded_ = e;
    if (!e)
        return;
    descriptionBox_->setText(fillPlaceholders(LSTR(QStringLiteral("LBL_REFUND_OF_A")), {e->descriptionOnPayeeCategory()}));
    categoryBox_->setAvailableCategories(e->categoriesArray());
    categoryBox_->setAllowCreationOfCategoryOnTheGo(false);
    notesBox_->setText(e->notes());
    payeeBox_->setPayee(e->payee() ? e->payee()->name() : QString());
    tagsBox_->setTagsNames(e->tagsNames());
    auto account = e->account();
    if (account) {
        accountBox_->setSelectedAccounts({account});
        amountBox_->setToCurrency(account->currencyName());
    }
    // An expense with no original currency counts as typed in its account's currency. Without an
    // account as well, the currency stays empty.
    amountBox_->setFromCurrency(e->originalCurrency().isEmpty() && account ? account->currencyName() : e->originalCurrency());
    // Amounts and rate go in without their sign, so an expense of -80 fills the box with 80. A
    // rate of zero is not passed on, and the box keeps the one it has.
    amountBox_->setFromAmount(std::fabs(e->originalAmount()));
    if (e->originalExchangeRate() != 0)
        amountBox_->setExchangeRate(std::fabs(e->originalExchangeRate()));
    amountBox_->setToAmount(std::fabs(e->amount()));
    // Refunded in an account used lately: dated now; else just after the expense.
    Date date = Date::now();
    // With a latest transaction 20 days back, the refund is dated one second after the expense;
    // with one 5 days back, or none found, it is dated now.
    if (const auto latest = latestTransactionDate(account); latest && TLDateUtils::daysBetweenDate(*latest, Date::now()) > 13 && e->date())
        date = e->date()->dateByAddingTimeInterval(1);
    dateBox_->setDate(date);
    attachImageBox_->setImagesArray(copiedImagesOf(e));
    // What an earlier filling selected is dropped first. An expense with a single category gets it
    // selected with its amount; with several, none is selected, since the form can't tell which
    // part came back.
    categoryBox_->setSelectedCategories({});
    transactionCategoriesMoneyArray().clear();
    if (e->categoriesAssigments().size() == 1) {
        categoryBox_->setSelectedCategories(e->categoriesArray());
        for (double v : e->categoriesMoneyArray())
            transactionCategoriesMoneyArray().push_back(std::fabs(v));
    }
    symbolBox_->setTitles({e->investmentSymbol()}, {e->investmentSymbol()});
    symbolBox_->setSelectedValue(e->investmentSymbol());
    updateForms();
}

void RefundTransactionVC::setTransactionToEdit(const std::shared_ptr<Transaction>& t)
{
    if (!t)
        return;
    transactionToEdit_ = t;
    auto expense = linkedExpense(t);
    // Runs even when the refund has no linked expense: the null call clears refunded_, so an
    // expense set earlier can't go on deciding the allowed categories.
    setWithdrawTransactionToRefund(expense);
    TransactionStepsVC::setTransactionToEdit(t);
    // The refund's own categories are added to those of the expense so that the box can offer them
    // too. validateFields still rejects one the expense lacks.
    CategoryList offered = expense ? expense->categoriesArray() : CategoryList{};
    for (const auto& c : t->categoriesArray())
        if (std::find(offered.begin(), offered.end(), c) == offered.end())
            offered.push_back(c);
    categoryBox_->setAvailableCategories(offered);
    categoryBox_->setAllowCreationOfCategoryOnTheGo(false);
    symbolBox_->setTitles({t->investmentSymbol()}, {t->investmentSymbol()});
    symbolBox_->setSelectedValue(t->investmentSymbol());
}

std::shared_ptr<WithdrawTransaction> RefundTransactionVC::allowedCategoriesSource() const
{
    // An expense set directly wins, then the link of the refund being edited, then that of the
    // refund being duplicated. The result is null when none of them leads to an expense.
    if (refunded_)
        return refunded_;
    if (auto e = linkedExpense(transactionToEdit_))
        return e;
    return linkedExpense(transactionToDuplicate_);
}

std::vector<TransactionDataSelectorField*> RefundTransactionVC::validateFields()
{
    auto invalid = TransactionStepsVC::validateFields();
    const auto source = allowedCategoriesSource();
    // Without a source expense the allowed list is empty, so any selected category makes the box
    // invalid. One stray category is enough, and the box is added once even if the base check has
    // already reported it.
    const CategoryList allowed = source ? source->categoriesArray() : CategoryList{};
    for (const auto& c : categoryBox_->selectedCategories())
        if (std::find(allowed.begin(), allowed.end(), c) == allowed.end()) {
            if (std::find(invalid.begin(), invalid.end(), categoryBox_.get()) == invalid.end())
                invalid.push_back(categoryBox_.get());
            break;
        }
    return invalid;
}

void RefundTransactionVC::completeSaveRequest(SplitSaveRequest& r)
{
    r.withdrawTransaction = allowedCategoriesSource();
    // The number is sent for a single account only; a refund split over several accounts, or a
    // form not showing the field, sends an empty one.
    r.checkbookNumber = showCheckbook() && r.accounts.size() == 1 ? checkBox_->text().value_or(QString()) : QString();
}

void RefundTransactionVC::tapDone(int)
{
    runSplitSave(QStringLiteral("Create Transaction / Refund"));
}

void RefundTransactionVC::tapTitleHelpButton(View* anchor)
{
    PopoversManager::sharedPopoverManager()->presentPopover(
        PopoverHelpTextController::createPopoverWithText(LSTR(QStringLiteral("TEXT_REFUND_HELP"))), anchor, anchor, 4);
}

std::vector<std::shared_ptr<StringHistoryItem>> RefundTransactionVC::transactionDescriptionFieldNeedItems(TransactionDescriptionField*)
{
    const auto accounts = transactionAccounts();
    if (accounts.empty())
        return {};
    // Suggests descriptions used for withdrawals, not earlier refunds, and asks the last of the
    // selected accounts for them.
    return TLAccount::filteredHistoryStringsArray(QString(), accounts.back()->lastUsedWithdrawDescsArrayFromAllAccounts());
}
