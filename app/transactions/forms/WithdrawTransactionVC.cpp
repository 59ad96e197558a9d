#include "app/transactions/forms/WithdrawTransactionVC.h"

#include "app/toolkit/TLDelayedPerform.h"
#include "app/transactions/TransactionAlerts.h"
#include "app/transactions/forms/TransactionFormHooks.h"
#include "core/foundation/AnalyticsHelper.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/Payee.h"
#include "core/model/Tag.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionKinds.h"
#include "core/planning/Budget.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <cmath>
#include <typeinfo>

WithdrawTransactionVC::WithdrawTransactionVC()
{
    // The base made the amount field before this class's answer was in place.
    amountBox_->setAllowsNegative(allowNegativeTransactionAmount());
}

bool WithdrawTransactionVC::isSupportedTransaction(const std::shared_ptr<Transaction>& t) const
{
    return t && typeid(*t) == typeid(WithdrawTransaction);
}

void WithdrawTransactionVC::viewDidLoad()
{
    TransactionStepsVC::viewDidLoad();
    if (auto* facade = TalloraManager::sharedManager())
        facade->setNeedToShowLowBudget(true);
    setTranslatedText();
    doneButton_->setKeyEquivalent(QStringLiteral("\r"));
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
    if (isViewLoaded())
        setTranslatedText();
}

ExpenseSaveRequest WithdrawTransactionVC::saveRequest()
{
    ExpenseSaveRequest r;
    r.accounts = transactionAccounts();
    const SplitTotal split = splitTotal();
    r.originalCurrency = amountBox_->fromCurrency();
    r.originalAmount = amountBox_->fromAmount().value_or(0.0);
    r.originalExchangeRate = amountBox_->isConversionAllowed() ? amountBox_->exchangeRate() : std::nullopt;
    // The total and its lines in the split currency: shares and lines then
    // add up whatever currency was typed.
    r.amount = split.total;
    r.amountCurrency = split.currency;
    r.categories = categoryBox_->selectedCategories();
    r.accountsMoney = r.accounts.size() == 1 ? std::vector<double>{r.originalAmount} : transactionAccountsMoneyArray();
    r.categoriesMoney = r.categories.size() == 1 ? std::vector<double>{split.total} : transactionCategoriesMoneyArray();
    r.checkbookNumber = r.accounts.size() == 1 ? checkBox_->text().value_or(QString()) : QString();
    // A downloaded or synced fee stays with the expense on edit.
    r.fee = isEditMode() && transactionToEdit_ ? transactionToEdit_->fee() : 0.0;
    r.scheduledTransactionHandler = isEditMode() ? nullptr : scheduledTransactionToExecute();
    r.description = descriptionBox_->text();
    r.payeeName = payeeBox_->payee();
    r.date = dateBox_->date();
    r.images = imageSources();
    r.notes = notesBox_->text();
    r.tagsNames = tagsBox_->tagsNames();
    r.investmentSymbol = symbolBox_->selectedValue().value_or(QString());
    r.transactionToEdit = isEditMode() ? transactionToEdit_ : nullptr;
    return r;
}

void WithdrawTransactionVC::tapDone(int)
{
    if (saved_)
        return;
    try {
        AnalyticsHelper::sharedInstance().recordCachedEventWithCategory(QStringLiteral("Create Transaction"),
                                                                        QStringLiteral("Create Transaction / Expense"), QString());
    } catch (...) {
    }
    auto* facade = TalloraManager::sharedManager();
    if (!facade)
        return;
    const ExpenseSaveRequest r = saveRequest();
    lastRequest_ = r;
    transactionAccountsMoneyArray() = r.accountsMoney;
    transactionCategoriesMoneyArray() = r.categoriesMoney;

    // No second save while the form closes.
    saved_ = true;
    setSaveControlsEnabled(false);
    if (auto* tf = transactionAmountTextField())
        tf->setEnabled(false);

    Error error;
    bool ok = false;
    std::vector<std::shared_ptr<Transaction>> made;
    if (r.transactionToEdit) {
        made = facade->editSplitedWithdrawTransaction(r.transactionToEdit, r.accounts, r.accountsMoney, r.description, r.payeeName,
                                                      r.originalCurrency, r.originalExchangeRate, r.originalAmount, r.amount,
                                                      r.amountCurrency, r.fee, r.date, r.categories, r.categoriesMoney, r.checkbookNumber,
                                                      r.images, r.notes, r.tagsNames, r.investmentSymbol, &error);
        ok = !made.empty();
    } else {
        const auto created = facade->createSplitedWithdrawTransactionForAccounts(
            r.accounts, r.accountsMoney, r.scheduledTransactionHandler, r.description, r.payeeName, r.originalCurrency,
            r.originalExchangeRate, r.amount, r.amountCurrency, r.fee, r.date, r.categories, r.categoriesMoney, r.checkbookNumber,
            r.images, r.notes, r.tagsNames, r.investmentSymbol, &error);
        made.assign(created.begin(), created.end());
        ok = !made.empty();
    }
    if (!ok) {
        // The library kept nothing: the form stays open with what the user typed.
        logMessage("General", LogLevel::Warning, "Expense not saved: %@ %d", error.domain, error.code);
        saved_ = false;
        setWishCreateNewOnDone(false);
        setSaveControlsEnabled(true);
        if (auto* tf = transactionAmountTextField())
            tf->setEnabled(true);
        TransactionAlert alert;
        alert.messageKey = QStringLiteral("ALERT_EXPENSE_NOT_SAVED");
        alert.cancelKey = QStringLiteral("BTN_OK");
        alert.window = view()->window();
        TransactionAlerts::show(alert);
        return;
    }
    if (!r.transactionToEdit) {
        for (const auto& t : made)
            if (t->status() == TransactionStatus::Uncleared) {
                showPendingTransactionHelpOnceInWindowDelayed();
                break;
            }
    }
    QPointer<WithdrawTransactionVC> self(this);
    if (r.accounts.size() >= 2 && !isCurrencySameOnSelectedAccounts())
        TLDelayedPerform::perform(0.1, [self] {
            if (self)
                self->showAlertConvertedAmount();
        });
    if (r.scheduledTransactionHandler || !isEditMode())
        TLDelayedPerform::perform(1.0, [] { TransactionFormHooks::showOtherPlatformsReminder(); });
    attachImageBox_->stopModalOpenPanel();
    TLDelayedPerform::perform(0.1, [self] {
        if (self)
            self->dismiss();
    });
}

void WithdrawTransactionVC::showAlertConvertedAmount()
{
    TransactionAlert alert;
    alert.messageKey = QStringLiteral("ALERT_CONVERTED_AMOUNT_WARNING");
    alert.cancelKey = QStringLiteral("BTN_OK");
    alert.window = isViewLoaded() ? view()->window() : nullptr;
    TransactionAlerts::show(alert);
    for (TLImageButton* b : {cancelButton_, doneButton_, backButton2_, doneButton2_})
        b->setEnabled(false);
}

void WithdrawTransactionVC::animationDidStop()
{
    backButton2_->setNeedsDisplay(true);
    setupNextKeyViews();
    setFocus();
}

void WithdrawTransactionVC::setFocus()
{
    SplitPaymentTableViewController* table = transactionAccounts().size() >= 2
                                                 ? static_cast<SplitPaymentTableViewController*>(accountsSplit_.get())
                                                 : static_cast<SplitPaymentTableViewController*>(categoriesSplit_.get());
    table->focusRow(0);
}

void WithdrawTransactionVC::setupNextKeyViews()
{
    // Tab runs total, each row's slider, amount and lock, then Save, Back and back to the total.
    std::vector<QWidget*> chain;
    auto add = [&](QWidget* w) {
        if (w)
            chain.push_back(w);
    };
    add(totalField_->lineEdit());
    for (SplitPaymentTableViewController* t : {static_cast<SplitPaymentTableViewController*>(accountsSplit_.get()),
                                               static_cast<SplitPaymentTableViewController*>(categoriesSplit_.get())}) {
        if (t->rows().count() < 2)
            continue;
        for (long r = 0; r < t->rows().count(); ++r)
            if (auto* cell = t->cellForRow(r)) {
                add(cell->paymentAmountField()->lineEdit());
                add(cell->paymentSlider()->qtSlider());
                add(cell->lockButton()->qtButton() ? static_cast<QWidget*>(cell->lockButton()->qtButton()) : cell->lockButton());
            }
    }
    add(doneButton2_->qtButton());
    add(backButton2_->qtButton());
    for (size_t i = 0; i + 1 < chain.size(); ++i)
        QWidget::setTabOrder(chain[i], chain[i + 1]);
    if (chain.size() > 1)
        QWidget::setTabOrder(chain.back(), chain.front());
}

void WithdrawTransactionVC::transactionDataSelectorField(TransactionDataSelectorField* field, const ObjectPtr& object)
{
    TransactionStepsVC::transactionDataSelectorField(field, object);
    std::shared_ptr<StringHistoryItem> item;
    const auto accounts = transactionAccounts();
    if (field == descriptionBox_.get()) {
        item = std::dynamic_pointer_cast<StringHistoryItem>(object);
    } else if (field == payeeBox_.get()) {
        auto payee = std::dynamic_pointer_cast<Payee>(object);
        if (payee && isEditMode() && !accounts.empty()) {
            item = accounts.back()->lastUsedWithdrawHistoryStringForPayeeFromAllAccounts(payee);
        } else if (payee) {
            for (const auto& a : accounts) {
                item = a->lastUsedWithdrawHistoryStringForPayeeFromAllAccounts(payee);
                if (!item)
                    break;
            }
        }
        if (item && descriptionBox_->text().isEmpty())
            descriptionBox_->setText(item->string());
    }
    if (!item || !item->payee())
        return;
    bool expenses = false;
    for (const auto& t : item->payee()->transactions())
        if (t->isWithdraw()) {
            expenses = true;
            break;
        }
    if (categoryBox_->selectedCategories().empty() && expenses) {
        auto picked = item->categoriesArray();
        if (auto budget = transactionBudget())
            picked = budget->monitoredCategoriesFromArray(picked);
        categoryBox_->setSelectedCategories(picked);
    }
}
