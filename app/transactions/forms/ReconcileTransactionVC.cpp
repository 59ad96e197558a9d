/*
 * Lets the user state what one account's balance should be and passes that figure to the facade,
 * which records the adjustment. Choosing an account sets the currency and label of the amount box
 * and, for a new adjustment, fills in the present balance. An opened or duplicated transaction is
 * copied into the same fields instead, and an opened one also locks the form. The handlers share a
 * few flags: the transaction to edit or duplicate must be set before the fields are filled,
 * because both the balance prefill and the default description look at it.
 */
#include "app/transactions/forms/ReconcileTransactionVC.h"

#include "app/toolkit/TLDelayedPerform.h"
#include "app/transactions/forms/TransactionFormHooks.h"
#include "core/foundation/AnalyticsHelper.h"
#include "core/model/DataValidatorHelper.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AccountCodes.h"
#include "core/model/AppSettings.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"

#include <QPointer>

// The save hands over the typed amount without a currency, so the box must stay in the account's
// own: no conversion and no currency choice. Negative input is allowed because a balance can be
// below zero.
ReconcileTransactionVC::ReconcileTransactionVC()
{
    accountBox_->setIsMultipleSelection(false);
    amountBox_->setIsConversionAllowed(false);
    amountBox_->setIsCurrencyBtnActive(false);
    amountBox_->setAllowsNegative(true);
    setIgnoreAccountSetting(true);
}

void ReconcileTransactionVC::viewDidLoad()
{
    TransactionStepsVC::viewDidLoad();
    setTranslatedText();
    const auto first = amountBox_->firstResponderCapableFields();
    if (!first.empty())
        setInitialFirstResponder(first.front());
}

void ReconcileTransactionVC::setTranslatedText()
{
    notesBox_->setTitle(LSTR(QStringLiteral("LBL_RECONCILE_LBL3")));
    // Only a new adjustment gets the stock description; otherwise the text copied from the
    // transaction would be overwritten when the view loads after the fields were filled.
    if (!transactionToEdit_ && !transactionToDuplicate_)
        descriptionBox_->setText(LSTR(QStringLiteral("LBL_RECONCILE_LBL4")));
    cancelButton_->setTitle(LSTR(readOnly_ ? QStringLiteral("BTN_CLOSE") : QStringLiteral("BTN_CANCEL")));
    doneButton_->setTitle(LSTR(QStringLiteral("BTN_SAVE")));
    titleLabel_->setStringValue(LSTR(QStringLiteral("LBL_ACTIONSHEET_TRANS4")));
}

std::vector<TransactionDataSelectorField*> ReconcileTransactionVC::fieldsForCustomFormSectionType(int section)
{
    // An adjustment has no category, payee, date, tags or pictures; it is
    // dated when it is saved.
    auto fields = TransactionStepsVC::fieldsForCustomFormSectionType(section);
    // Fields are matched by address, so this works in whichever section the base class placed
    // them.
    fields.erase(std::remove_if(fields.begin(), fields.end(),
                                [this](TransactionDataSelectorField* f) {
                                    return f == categoryBox_.get() || f == payeeBox_.get() || f == dateBox_.get() ||
                                           f == tagsBox_.get() || f == attachImageBox_.get() || f == checkBox_.get();
                                }),
                 fields.end());
    if (section == 0 && std::find(fields.begin(), fields.end(), notesBox_.get()) == fields.end()) {
        // The memo belongs to the adjustment's few fields whatever the layout says.
        fields.push_back(notesBox_.get());
    }
    return fields;
}

std::shared_ptr<TLAccount> ReconcileTransactionVC::transactionAccount() const
{
    // With multiple selection off there is at most one account, so the last one is the chosen one;
    // null when nothing is selected.
    const auto accounts = accountBox_->selectedAccounts();
    return accounts.empty() ? nullptr : accounts.back();
}

void ReconcileTransactionVC::setTransactionAccount(const std::shared_ptr<TLAccount>& account)
{
    accountBox_->setSelectedAccounts(account ? AccountList{account} : AccountList{});
    // Without an account the user's default currency is used; it stays empty when there is no
    // facade, user or settings.
    QString currency;
    if (account) {
        currency = account->currencyName();
    } else if (auto* facade = TalloraManager::sharedManager()) {
        auto user = facade->getUser();
        if (user && user->appSettings())
            currency = user->appSettings()->defaultCurrency();
    }
    amountBox_->setFromCurrency(currency);
    amountBox_->setToCurrency(currency);
    auto card = std::dynamic_pointer_cast<CreditCardAccount>(account);
    // A card with no display mode set counts as mode 0.
    const bool credit = card && card->infoDisplayMode().value_or(0) == qint64(CreditInfoDisplayMode::AvailableCredit);
    const QString label = LSTR(credit ? QStringLiteral("LBL_AVAILABLE_CREDIT") : QStringLiteral("LBL_BALANCE"));
    amountBox_->setTitle(label);
    amountBox_->setPlaceholder(label);
    // A new adjustment starts at the balance it adjusts (the figure the
    // library measures the change against): the user types only the
    // difference they see.
    // An amount the user typed stays; one that only showed the balance of the
    // account chosen before follows the new account.
    const std::optional<double> shown = amountBox_->fromAmount();
    // Example: account A shows 250 and the box still holds 250, so switching to B with 80 puts 80
    // in the box. Had the user typed 300, it would stay 300. An empty box or a zero counts as
    // untouched.
    const bool untouched = !shown || *shown == 0 || (shownBalance_ && *shown == *shownBalance_);
    if (account && !transactionToEdit_ && !transactionToDuplicate_ && untouched) {
        shownBalance_ = std::dynamic_pointer_cast<InvestmentAccount>(account) ? account->ballance() : account->balanceDisplayNumber();
        amountBox_->setFromAmount(*shownBalance_);
    }
}

void ReconcileTransactionVC::fillFrom(const std::shared_ptr<Transaction>& t)
{
    // Goes first because it also sets the currency and label. It does not prefill the balance
    // here, since both callers have already stored their transaction.
    setTransactionAccount(t->account());
    descriptionBox_->setText(t->desc());
    notesBox_->setText(t->notes());
    if (auto account = t->account())
        amountBox_->setFromCurrency(account->currencyName());
    auto adjustment = std::dynamic_pointer_cast<ReconcileTransaction>(t);
    amountBox_->setFromAmount(adjustment ? adjustment->reconcileAmount() : t->amount());
}

void ReconcileTransactionVC::setTransactionToEdit(const std::shared_ptr<Transaction>& t)
{
    if (!t)
        return;
    transactionToEdit_ = t;
    fillFrom(t);
    // The facade changes no adjustment: what it recorded is shown as it is.
    readOnly_ = true;
    for (TransactionDataSelectorField* f : {static_cast<TransactionDataSelectorField*>(accountBox_.get()),
                                            static_cast<TransactionDataSelectorField*>(descriptionBox_.get()),
                                            static_cast<TransactionDataSelectorField*>(amountBox_.get()),
                                            static_cast<TransactionDataSelectorField*>(notesBox_.get())})
        f->setEnabled(false);
    // The view is requested before the buttons are changed, so texts set during loading cannot
    // undo the changes below.
    view();
    doneButton_->setHidden(true);
    // Return moves from the hidden Save button to Close.
    doneButton_->setKeyEquivalent(QString());
    cancelButton_->setTitle(LSTR(QStringLiteral("BTN_CLOSE")));
    cancelButton_->setKeyEquivalent(QStringLiteral("\r"));
}

// The form stays editable and saves a new adjustment. The amount starts at the copied
// transaction's figure, not at the account's present balance.
void ReconcileTransactionVC::setTransactionToDuplicate(const std::shared_ptr<Transaction>& t)
{
    if (!t)
        return;
    transactionToDuplicate_ = t;
    fillFrom(t);
}

// Notes are optional and never block the save.
std::vector<TransactionDataSelectorField*> ReconcileTransactionVC::validateFields()
{
    std::vector<TransactionDataSelectorField*> invalid;
    if (accountBox_->selectedAccounts().empty())
        invalid.push_back(accountBox_.get());
    if (!descriptionBox_->isValid())
        invalid.push_back(descriptionBox_.get());
    if (!amountBox_->isValid())
        invalid.push_back(amountBox_.get());
    return invalid;
}

std::vector<std::shared_ptr<StringHistoryItem>> ReconcileTransactionVC::transactionDescriptionFieldNeedItems(TransactionDescriptionField* field)
{
    auto account = transactionAccount();
    if (!account || !field)
        return {};
    return TLAccount::filteredHistoryStringsArray(field->text(), account->lastUsedReconcileDescsArrayFromAllAccounts());
}

void ReconcileTransactionVC::tapDone(int)
{
    // Stops a second tap from recording the adjustment twice, and an opened one from being saved
    // again.
    if (reconcileSaved_ || readOnly_)
        return;
    auto* facade = facadeForValidSave(QStringLiteral("Create Transaction / Adjust Balance"));
    if (!facade)
        return;
    ReconcileSaveRequest r;
    r.account = transactionAccount();
    r.description = descriptionBox_->text();
    r.notes = notesBox_->text();
    // This is the balance wanted, not the change: with 250 shown and 300 typed, 300 is passed on.
    r.balance = amountBox_->fromAmount().value_or(0.0);
    r.date = Date::now();
    // Kept before the facade is called, so a refused save can be read back too.
    lastReconcileRequest_ = r;
    // Set before the call so that a repeated tap meanwhile returns at once; a refusal resets it
    // and enables the controls again, so the user can retry.
    reconcileSaved_ = true;
    setSaveControlsEnabled(false);
    const auto made = facade->createReconcileTransactionForAccount(r.account, r.description, r.notes, r.balance, r.date);
    if (!made) {
        logMessage("General", LogLevel::Warning, "Balance adjustment not saved");
        reconcileSaved_ = false;
        setSaveControlsEnabled(true);
        showNotSavedAlert(QStringLiteral("ALERT_ADJUSTMENT_NOT_SAVED"));
        return;
    }
    afterNewTransactionSaved(made);
    dismiss();
}
