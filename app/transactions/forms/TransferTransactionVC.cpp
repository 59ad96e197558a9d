/*
 * Runs the transfer form: a sending side, a receiving side, an amount in each side's currency and
 * up to two dates, turned into one request that is saved as a pair of linked legs. The prefill
 * methods load the fields from a transaction, a schedule or another form's values; after that,
 * account and amount changes pass through fieldDidChanged, which keeps currencies, titles,
 * automatic description and loan values in step. Two flags carry state between those steps:
 * whether the user owns the description, and whether the receiver was a loan. Saving runs
 * validation, builds the request and then edits, replaces or creates.
 */
#include "app/transactions/forms/TransferTransactionVC.h"

#include "app/toolkit/TLDelayedPerform.h"
#include "app/transactions/TransactionAlerts.h"
#include "app/transactions/forms/FormRecordSaves.h"
#include "app/transactions/forms/TransactionFormHooks.h"
#include "core/foundation/AnalyticsHelper.h"
#include "core/foundation/CurrencyConverter.h"
#include "core/model/DataValidatorHelper.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TLDateUtils.h"
#include "core/manager/BalanceSnapshot.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AppSettings.h"
#include "core/model/Category.h"
#include "core/model/LoanAccount.h"
#include "core/model/Payee.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "core/model/ScheduledTransactionHandler.h"

#include <QPointer>
#include <cmath>
#include <typeinfo>

namespace {

// A null account counts as not a loan, so callers can pass an unselected side directly.
bool isLoan(const std::shared_ptr<TLAccount>& a)
{
    return a && std::dynamic_pointer_cast<LoanAccount>(a);
}

bool isCash(const std::shared_ptr<TLAccount>& a)
{
    return a && std::dynamic_pointer_cast<CashAccount>(a);
}

// Looks up the localized text for the key first and fills the placeholders afterwards, so the
// result can be compared with stored descriptions as well as shown.
QString filled(const char* key, const QStringList& values)
{
    return fillPlaceholders(LSTR(QString::fromLatin1(key)), values);
}

// The date with its seconds set to 0.
double toTheMinute(const Date& d)
{
    const double t = d.timeIntervalSince1970();
    // Rounds down to a whole minute: 125.7 seconds gives floor(2.095) = 2 minutes, so 120.
    return std::floor(t / 60.0) * 60.0;
}

} // namespace

TransferTransactionVC::TransferTransactionVC()
{
    amountBox_->setAllowsNegative(false);
    categoryBox_->setCategoryType(1);
    dateBox_->setShowReceiveSection(false);
    accountBox_->setTitle(LSTR(QStringLiteral("LBL_TRANSFER_LBL1")));
    accountBox_->setIsMultipleSelection(false);
    accountBox_->setIsToSectionVisible(true);
    setIgnoreAccountSetting(true);
    amountBox_->setIsCurrencyBtnActive(false);
}

// Compares the exact dynamic type, so a class derived from either leg is not accepted, unlike the
// casts used elsewhere in this form. The null test has to come first, because typeid on a
// dereferenced null pointer throws.
bool TransferTransactionVC::isSupportedTransaction(const std::shared_ptr<Transaction>& t) const
{
    return t && (typeid(*t) == typeid(TransferDepositTransaction) || typeid(*t) == typeid(TransferWithdrawTransaction));
}

void TransferTransactionVC::viewDidLoad()
{
    TransactionStepsVC::viewDidLoad();
    accountBox_->setIsMultipleSelection(false);
    accountBox_->setIsToSectionVisible(true);
    if (auto* to = accountBox_->toTitle())
        to->setStringValue(LSTR(QStringLiteral("LBL_TRANSFER_LBL2")));
    setTranslatedText();
    // The clock is read once so that both dates start out identical; two readings could differ by
    // a fraction of a second.
    const Date now = Date::now();
    dateBox_->setDate(now);
    dateBox_->setReceiveDate(now);
    doneButton2_->setEnabled(false);
    secondAmountField_->setHidden(true);
}

// Recomputes titles and layout on each appearance, since accounts and currencies may have been
// prefilled since the view was last shown.
void TransferTransactionVC::viewWillAppear(bool animated)
{
    TransactionStepsVC::viewWillAppear(animated);
    amountBox_->updateTransferTitles();
    updateForms();
}

void TransferTransactionVC::setTranslatedText()
{
    notesBox_->setTitle(LSTR(QStringLiteral("LBL_RECONCILE_LBL3")));
    cancelButton_->setTitle(LSTR(QStringLiteral("BTN_CANCEL")));
    doneButton_->setTitle(LSTR(QStringLiteral("BTN_SAVE")));
    backButton2_->setTitle(LSTR(QStringLiteral("BTN_BACK")));
    doneButton2_->setTitle(LSTR(QStringLiteral("BTN_SAVE")));
    amountBox_->setPlaceholder(LSTR(QStringLiteral("LBL_TRANSFER_LBL5")));
    titleLabel_->setStringValue(LSTR(QStringLiteral("LBL_TRANSFER_TITLE")));
    setLabel(headerLabel_, QStringLiteral("LBL_TRANSFER_TITLE"));
}

// ---- the two accounts ------------------------------------------------------------------------------

std::shared_ptr<TLAccount> TransferTransactionVC::transactionFromAccount() const
{
    // With several accounts selected the last one counts as the sender; with none the result is
    // null.
    const auto from = accountBox_->selectedAccounts();
    return from.empty() ? nullptr : from.back();
}

// Extends the base's snapshot of the form with what only a transfer has: the receiving accounts
// and the receiving amount.
QStringList TransferTransactionVC::formState() const
{
    QStringList state = TransactionStepsVC::formState();
    // Accounts are told apart by object address, in hexadecimal, so the snapshot is only
    // comparable within the running program and while the same account objects are in use.
    for (const auto& a : accountBox_->selectedToAccounts())
        state << QString::number(quintptr(a.get()), 16);
    // Seventeen significant digits distinguish any two different doubles. A missing amount is
    // written like 0, so clearing a zero does not register as a difference.
    state << QString::number(amountBox_->toAmount().value_or(0.0), 'g', 17);
    return state;
}

std::shared_ptr<TLAccount> TransferTransactionVC::transactionToAccount() const
{
    const auto to = accountBox_->selectedToAccounts();
    return to.empty() ? nullptr : to.back();
}

// Only the sending account is reported here; the receiving one has to be asked for through
// transactionToAccount.
TransactionBaseVC::AccountList TransferTransactionVC::transactionAccounts() const
{
    auto from = transactionFromAccount();
    return from ? AccountList{from} : AccountList{};
}

// Decides whether category and payee take part at all: the layout, the account change handling and
// the save request ask it. It looks at the first receiving account, while transactionToAccount
// takes the last; with a single selection they are the same.
bool TransferTransactionVC::receivesIntoLoan() const
{
    const auto to = accountBox_->selectedToAccounts();
    return !to.empty() && isLoan(to.front());
}

TransactionBaseVC::AccountList TransferTransactionVC::userAccounts() const
{
    auto* facade = TalloraManager::sharedManager();
    auto user = facade ? facade->getUser() : nullptr;
    return user ? user->accounts() : AccountList{};
}

// Gives the counterpart only when the user has exactly two accounts, where choosing one settles
// the other. With accounts A and B, A yields B and B yields A; a null account, one outside the
// pair, or any other number of accounts yields null.
std::shared_ptr<TLAccount> TransferTransactionVC::otherAccountOfTwo(const std::shared_ptr<TLAccount>& account) const
{
    const auto all = userAccounts();
    if (!account || all.size() != 2)
        return nullptr;
    return all[0] == account ? all[1] : all[1] == account ? all[0] : nullptr;
}

// Selects the sender and then adjusts the receiver: with two accounts in all, the other one is
// filled in; otherwise a receiver equal to the new sender is cleared, so the same account does not
// stand on both sides. Null clears the sender and leaves its currency as it was.
void TransferTransactionVC::setTransactionFromAccount(const std::shared_ptr<TLAccount>& account)
{
    accountBox_->setSelectedAccounts(account ? AccountList{account} : AccountList{});
    if (account)
        amountBox_->setFromCurrency(account->currencyName());
    if (auto other = otherAccountOfTwo(account)) {
        accountBox_->setSelectedToAccounts({other});
        amountBox_->setToCurrency(other->currencyName());
        // Must follow the receiver's selection above, because the loan rule reads the receiver
        // back from the account field.
        if (isLoan(other))
            applyLoanRule();
    } else {
        const auto to = accountBox_->selectedToAccounts();
        if (account && std::find(to.begin(), to.end(), account) != to.end())
            accountBox_->setSelectedToAccounts({});
    }
    // Runs after both sides have settled, since the text names both accounts.
    applyAutomaticDescription();
    amountBox_->updateTransferTitles();
    updateForms();
}

// Mirror of setTransactionFromAccount, with the receiver leading. The loan rule depends on the
// receiver alone, so it can run before the sender is adjusted.
void TransferTransactionVC::setTransactionToAccount(const std::shared_ptr<TLAccount>& account)
{
    accountBox_->setSelectedToAccounts(account ? AccountList{account} : AccountList{});
    if (account)
        amountBox_->setToCurrency(account->currencyName());
    if (isLoan(account))
        applyLoanRule();
    if (auto other = otherAccountOfTwo(account)) {
        accountBox_->setSelectedAccounts({other});
        amountBox_->setFromCurrency(other->currencyName());
    } else {
        const auto from = accountBox_->selectedAccounts();
        if (account && std::find(from.begin(), from.end(), account) != from.end())
            accountBox_->setSelectedAccounts({});
    }
    applyAutomaticDescription();
    amountBox_->updateTransferTitles();
    updateForms();
}

// Fills categories and payee from the payment plan of the receiving loan, replacing whatever was
// there. If the receiver is not a loan, or the loan has no plan, nothing is touched.
void TransferTransactionVC::applyLoanRule()
{
    const auto to = accountBox_->selectedToAccounts();
    auto loan = to.empty() ? nullptr : std::dynamic_pointer_cast<LoanAccount>(to.front());
    auto plan = loan ? loan->paymentPlan() : nullptr;
    if (!plan)
        return;
    CategoryList cats;
    // Either plan category may be missing, so the selection ends up with two, one or no entries,
    // principal before interest.
    for (const auto& c : {plan->categoryPrincipal(), plan->categoryInterest()})
        if (c)
            cats.push_back(c);
    categoryBox_->setSelectedCategories(cats);
    // The amounts per category were entered for the previous selection and would not match the new
    // one.
    transactionCategoriesMoneyArray().clear();
    payeeBox_->setPayee(plan->payee() ? plan->payee()->name() : QString());
}

// Writes a description that follows the accounts until the user has typed one. It needs exactly
// one account on each side; otherwise the present text stays.
void TransferTransactionVC::applyAutomaticDescription()
{
    if (descriptionChangedByUser_)
        return;
    const auto from = accountBox_->selectedAccounts();
    const auto to = accountBox_->selectedToAccounts();
    if (from.size() != 1 || to.size() != 1)
        return;
    // Money going from a non-cash account into cash reads as an ATM withdrawal. Cash to cash, or
    // cash to a bank account, gets the text naming both accounts.
    if (!isCash(from.front()) && isCash(to.front()))
        descriptionBox_->setText(LSTR(QStringLiteral("ATM_WITHDRAWAL")));
    else
        descriptionBox_->setText(filled("TRANSFER_BETWEEN_A_B", {from.front()->name(), to.front()->name()}));
}

bool TransferTransactionVC::fieldWillChange(TransactionDataSelectorField* field)
{
    // This runs before the change, while the old receiver can still be seen. The flag is only
    // raised here; fieldDidChanged lowers it once the loan has really been left.
    if (field == accountBox_.get() && receivesIntoLoan())
        wasLoan_ = true;
    return TransactionStepsVC::fieldWillChange(field);
}

// Brings the rest of the form in line after a field changed. For accounts the order matters:
// complete the pair, then description and currencies, then drop or apply loan values, and lay out
// the form last.
void TransferTransactionVC::fieldDidChanged(TransactionDataSelectorField* field)
{
    if (field == accountBox_.get()) {
        const auto all = userAccounts();
        if (all.size() == 2) {
            const auto from = accountBox_->selectedAccounts();
            const auto to = accountBox_->selectedToAccounts();
            // With two accounts in all, a chosen sender fills an empty receiver.
            if (!from.empty() && to.empty()) {
                if (auto other = otherAccountOfTwo(from.back()))
                    accountBox_->setSelectedToAccounts({other});
            } else if (from.empty()) {
                // The sender was emptied, for instance because its account was moved to the other
                // side: with accounts A and B and receiver A, the remaining B becomes the sender.
                AccountList rest;
                for (const auto& a : all)
                    if (std::find(to.begin(), to.end(), a) == to.end())
                        rest.push_back(a);
                accountBox_->setSelectedAccounts(rest);
            }
        }
        applyAutomaticDescription();
        if (auto from = transactionFromAccount())
            amountBox_->setFromCurrency(from->currencyName());
        if (auto to = transactionToAccount())
            amountBox_->setToCurrency(to->currencyName());
        amountBox_->updateTransferTitles();
        // Clears only on the step away from a loan, so other account changes leave the selection
        // alone. Going from one loan to another keeps the flag raised, and the rule below
        // overwrites the old loan's values instead.
        if (!receivesIntoLoan() && wasLoan_) {
            // Leaving a loan payment drops its loan categories and payee.
            categoryBox_->setSelectedCategories({});
            transactionCategoriesMoneyArray().clear();
            payeeBox_->setPayee(QString());
            wasLoan_ = false;
        }
        if (receivesIntoLoan())
            applyLoanRule();
        updateForms();
    } else if (field == amountBox_.get()) {
        amountBox_->updateTransferTitles();
        updateForms();
    } else if (field == descriptionBox_.get()) {
        // From here on the automatic description no longer replaces the text when accounts change.
        descriptionChangedByUser_ = true;
    }
    updateDoneButtonTitle();
}

std::vector<std::shared_ptr<StringHistoryItem>> TransferTransactionVC::transactionDescriptionFieldNeedItems(TransactionDescriptionField* field)
{
    // Without an account there is no history to search, so no suggestions are offered.
    auto account = transactionAccount();
    if (!account || !field)
        return {};
    return TLAccount::filteredHistoryStringsArray(field->text(), account->lastUsedTransferDescsArrayFromAllAccounts());
}

// ---- layout ------------------------------------------------------------------------------------------

TransactionDataSelectorField* TransferTransactionVC::viewForCustomOption(const std::shared_ptr<CustomFormsOption>& option)
{
    TransactionDataSelectorField* field = TransactionStepsVC::viewForCustomOption(option);
    const QString name = option->optionName();
    // Laying out the amount option also decides about the receive date: it is offered only when
    // the two sides have different currencies. Saving later relies on this visibility.
    if (name == QStringLiteral("amount"))
        dateBox_->setShowReceiveSection(!amountBox_->isCurrencySame());
    // Payee and category belong to loan payments only; returning null leaves the field out of the
    // form.
    if (!receivesIntoLoan() && (name == QStringLiteral("usePayeeInForm") || name == QStringLiteral("useCategoryInForm")))
        return nullptr;
    return field;
}

std::vector<TransactionDataSelectorField*> TransferTransactionVC::fieldsForCustomFormSectionType(int section)
{
    auto fields = TransactionStepsVC::fieldsForCustomFormSectionType(section);
    // Without settings the base lists its fields itself: the same rules apply.
    dateBox_->setShowReceiveSection(!amountBox_->isCurrencySame());
    // Removes the same two fields from the first section as viewForCustomOption does, so both ways
    // of building the layout agree.
    if (section == 0 && !receivesIntoLoan())
        fields.erase(std::remove_if(fields.begin(), fields.end(),
                                    [this](TransactionDataSelectorField* f) { return f == categoryBox_.get() || f == payeeBox_.get(); }),
                     fields.end());
    return fields;
}

// ---- pre-filling -------------------------------------------------------------------------------------

void TransferTransactionVC::takeAccountsAndDescription(const QString& desc, const std::shared_ptr<TLAccount>& from,
                                                       const std::shared_ptr<TLAccount>& to, bool depositLegOpened)
{
    // Sets both accounts and decides whether the stored description was generated or typed. An
    // opened receiving leg is compared with the "from" text only, a sending leg with both the "to"
    // and the "from" text.
    accountBox_->setSelectedAccounts(from ? AccountList{from} : AccountList{});
    accountBox_->setSelectedToAccounts(to ? AccountList{to} : AccountList{});
    const QString fromName = from ? from->name() : QString();
    const QString toName = to ? to->name() : QString();
    const bool systemText = depositLegOpened ? desc == filled("TRANSFER_FROM_A", {fromName})
                                             : (desc == filled("TRANSFER_TO_A", {toName}) || desc == filled("TRANSFER_FROM_A", {fromName}));
    // A leg's text names one account; in the form it becomes the text naming both. It stays
    // automatic, so choosing another account rewrites it. When either account is missing, the
    // stored text is shown unchanged.
    if (systemText && from && to) {
        descriptionBox_->setText(filled("TRANSFER_BETWEEN_A_B", {fromName, toName}));
        descriptionChangedByUser_ = false;
        return;
    }
    descriptionBox_->setText(desc);
    // An ATM withdrawal into cash keeps following the accounts.
    descriptionChangedByUser_ = !(isCash(to) && !isCash(from) && desc == LSTR(QStringLiteral("ATM_WITHDRAWAL")));
}

// Loads either leg of a transfer into the same picture, sender on one side and receiver on the
// other, so it does not matter which leg was opened. An expense or income is taken too and becomes
// the sending side.
void TransferTransactionVC::setTransactionToEdit(const std::shared_ptr<Transaction>& t)
{
    if (!t)
        return;
    transactionToEdit_ = t;
    descriptionBox_->setText(t->desc());
    checkBox_->setText(t->checkbookNumber());
    // The opened leg is the receiving one: its own account, amount and date go to the receiving
    // side, and the sending side comes from the linked leg. If that leg is missing, its amount and
    // date fall back to those of the opened one.
    if (auto in = std::dynamic_pointer_cast<TransferDepositTransaction>(t)) {
        auto from = in->senderAccount();
        auto to = in->account();
        auto sending = in->senderTransaction();
        takeAccountsAndDescription(t->desc(), from, to, true);
        amountBox_->setFromCurrency(from ? from->currencyName() : QString());
        amountBox_->setFromAmount(std::fabs(sending ? sending->amount() : t->amount()));
        amountBox_->setToCurrency(to ? to->currencyName() : QString());
        amountBox_->setToAmount(std::fabs(t->amount()));
        amountBox_->setExchangeRate(t->currencyExchangeRate());
        dateBox_->setDate(sending && sending->date() ? *sending->date() : t->date().value_or(Date::now()));
        dateBox_->setReceiveDate(t->date().value_or(Date::now()));
    } else if (auto out = std::dynamic_pointer_cast<TransferWithdrawTransaction>(t)) {
        // The opened leg is the sending one, so here the linked leg supplies the receiving side,
        // with the same fallbacks.
        auto from = out->account();
        auto to = out->recipientAccount();
        auto receiving = out->recipientTransaction();
        takeAccountsAndDescription(t->desc(), from, to, false);
        amountBox_->setFromCurrency(from ? from->currencyName() : QString());
        amountBox_->setFromAmount(std::fabs(t->amount()));
        amountBox_->setToCurrency(to ? to->currencyName() : QString());
        amountBox_->setToAmount(receiving ? receiving->amount() : std::fabs(t->amount()));
        amountBox_->setExchangeRate(t->currencyExchangeRate());
        dateBox_->setDate(t->date().value_or(Date::now()));
        dateBox_->setReceiveDate(receiving && receiving->date() ? *receiving->date() : t->date().value_or(Date::now()));
    } else {
        // An expense or income shown in the transfer tab: saving turns it into a transfer.
        auto account = t->account();
        accountBox_->setSelectedAccounts(account ? AccountList{account} : AccountList{});
        // The receiver is left empty on purpose of choice: validateFields refuses to save until
        // the user picks one.
        accountBox_->setSelectedToAccounts({});
        descriptionChangedByUser_ = !t->desc().isEmpty();
        const QString currency = account ? account->currencyName() : QString();
        // A stored rate of 0 counts as 1, which keeps the division below from dividing by zero. At
        // rate 1 an expense of -50 shows 50 on both sides.
        const double rate = t->currencyExchangeRate() != 0 ? t->currencyExchangeRate() : 1.0;
        amountBox_->setFromCurrency(currency);
        amountBox_->setFromAmount(std::fabs(t->amount() / rate));
        amountBox_->setExchangeRate(rate);
        amountBox_->setToCurrency(currency);
        amountBox_->setToAmount(std::fabs(t->amount() * rate));
        dateBox_->setDate(t->date().value_or(Date::now()));
        dateBox_->setReceiveDate(t->date().value_or(Date::now()));
    }
    if (!t->notes().isEmpty())
        notesBox_->setText(t->notes());
    attachImageBox_->setImagesArray(storedImagesOf(t));
    payeeBox_->setPayee(t->payee() ? t->payee()->name() : QString());
    transactionCategoriesMoneyArray().clear();
    // Categories are taken over from transfers only; those of an expense or income are not carried
    // into the transfer.
    if (isSupportedTransaction(t)) {
        categoryBox_->setSelectedCategories(t->categoriesArray());
        // Shown positive whichever leg was opened.
        for (double v : t->categoriesMoneyArray())
            transactionCategoriesMoneyArray().push_back(std::fabs(v));
    }
    tagsBox_->setTagsNames(t->tagsNames());
    amountBox_->updateTransferTitles();
    updateForms();
}

// Copies from the sending leg only. For anything else the transaction is remembered but no field
// is filled.
void TransferTransactionVC::setTransactionToDuplicate(const std::shared_ptr<Transaction>& t)
{
    transactionToDuplicate_ = t;
    auto out = std::dynamic_pointer_cast<TransferWithdrawTransaction>(t);
    if (!out)
        return;
    auto from = out->account();
    auto to = out->recipientAccount();
    auto receiving = out->recipientTransaction();
    takeAccountsAndDescription(t->desc(), from, to, false);
    notesBox_->setText(t->notes());
    amountBox_->setFromCurrency(from ? from->currencyName() : QString());
    amountBox_->setFromAmount(std::fabs(t->amount()));
    // A copy on an account used lately is dated now; on one left alone for
    // two weeks it keeps the transfer's dates.
    Date date = Date::now(), receive = date;
    // More than 13 means at least 14 days: a latest transaction 13 days back dates the copy now,
    // one 14 days back keeps the original dates. An account without any latest date also gets now.
    if (const auto latest = latestTransactionDate(from); latest && TLDateUtils::daysBetweenDate(*latest, Date::now()) > 13) {
        date = t->date().value_or(date);
        receive = receiving && receiving->date() ? *receiving->date() : date;
    }
    dateBox_->setDate(date);
    dateBox_->setReceiveDate(receive);
    amountBox_->setToCurrency(to ? to->currencyName() : QString());
    const double rate = t->currencyExchangeRate() != 0 ? t->currencyExchangeRate() : 1.0;
    // The receiving amount is recomputed from the rate rather than read from the other leg: -100
    // at a rate of 0.9 gives 90.
    amountBox_->setToAmount(std::fabs(t->amount() * rate));
    amountBox_->setExchangeRate(rate);
    attachImageBox_->setImagesArray(copiedImagesOf(t));
    transactionCategoriesMoneyArray().clear();
    categoryBox_->setSelectedCategories(t->categoriesArray());
    for (double v : t->categoriesMoneyArray())
        transactionCategoriesMoneyArray().push_back(std::fabs(v));
    payeeBox_->setPayee(t->payee() ? t->payee()->name() : QString());
    tagsBox_->setTagsNames(t->tagsNames());
    amountBox_->updateTransferTitles();
    updateForms();
}

// Prefills the form from a schedule about to be executed. The handler is kept by the base and
// returns in the save request through scheduledTransactionToExecute.
void TransferTransactionVC::setScheduledTransactionToExecute(const std::shared_ptr<ScheduledTransactionHandler>& handler)
{
    if (!handler)
        return;
    takeScheduledToExecute(handler);
    auto account = handler->account();
    notesBox_->setText(handler->notes());
    payeeBox_->setPayee(handler->payee() ? handler->payee()->name() : QString());
    // Without an account the schedule's own currency stands in for the sender's.
    const QString accountCurrency = account ? account->currencyName() : handler->currencyName();
    amountBox_->setFromCurrency(accountCurrency);
    tagsBox_->setTagsNames(handler->tagsNames());
    auto scheduledTransfer = std::dynamic_pointer_cast<ScheduledTransferTransactionHandler>(handler);
    auto to = scheduledTransfer ? scheduledTransfer->recipientAccount() : nullptr;
    if (scheduledTransfer) {
        accountBox_->setSelectedToAccounts(to ? AccountList{to} : AccountList{});
        // Only a loan payment shows categories, so only then are the schedule's categories taken.
        if (isLoan(to))
            categoryBox_->setSelectedCategories(handler->categoriesArray());
        amountBox_->setToCurrency(to ? to->currencyName() : accountCurrency);
    } else {
        amountBox_->setFromCurrency(accountCurrency);
        amountBox_->setToCurrency(accountCurrency);
    }
    const double amount = std::fabs(handler->amount());
    // Both currencies are already set at this point, so the sending amount can be worked out from
    // the receiving one. In the other cases the scheduled amount is what leaves the sender.
    if (scheduledTransfer && isLoan(to) && handler->currencyName() != accountCurrency) {
        // A loan payment is scheduled in the loan's currency: that is what arrives.
        amountBox_->setToAmount(amount);
        amountBox_->calculateFromAmount();
    } else {
        amountBox_->setFromAmount(amount);
    }
    transactionCategoriesMoneyArray().clear();
    // A repeating schedule is executed for its earliest waiting date; a single one for its own
    // date, or now if it has none.
    const Date when = handler->isRepeatable() ? handler->firstWaitingExecuteDate() : handler->executeDate().value_or(Date::now());
    dateBox_->setDate(when);
    dateBox_->setReceiveDate(when);
    amountBox_->updateTransferTitles();
    updateForms();
}

// Takes over values from another form. Only the first account is used, as the sender, and the
// unnamed parameters are ignored, categories among them.
void TransferTransactionVC::updateWithAccounts(const AccountList& accounts, const QString& description, const QString&, double amount,
                                               const QString& currency, const CategoryList&, const Date& date,
                                               const std::vector<ImageListObject>& images, const QString& cheque, const QString& memo,
                                               const QStringList& tagsNames, const QString&)
{
    rememberShownState();
    dateBox_->setDate(date);
    dateBox_->setReceiveDate(date);
    // Set before the sender, because selecting the sender may replace it with the automatic
    // description when both sides are known and the user has not typed one here.
    descriptionBox_->setText(description);
    setTransactionFromAccount(accounts.empty() ? nullptr : accounts.front());
    attachImageBox_->setImagesArray(images);
    checkBox_->setText(cheque);
    if (auto from = transactionFromAccount()) {
        // The amount is shown in the sender's currency. If no conversion is available, the number
        // is kept as it is under that currency.
        const auto converted = CurrencyConverter::convertCurrency(from->currencyName(), currency, amount);
        amountBox_->setFromAmount(converted.value_or(amount));
        amountBox_->setFromCurrency(from->currencyName());
    } else {
        amountBox_->setFromAmount(amount);
        amountBox_->setFromCurrency(currency);
    }
    notesBox_->setText(memo);
    tagsBox_->setTagsNames(tagsNames);
    updateForms();
}

// ---- checks and save ---------------------------------------------------------------------------------

std::vector<TransactionDataSelectorField*> TransferTransactionVC::validateFields()
{
    auto invalid = TransactionStepsVC::validateFields();
    if (accountBox_->selectedToAccounts().empty()) {
        // The receiving-account control blinks (it lives in the account field).
        if (std::find(invalid.begin(), invalid.end(), accountBox_.get()) == invalid.end())
            invalid.push_back(accountBox_.get());
    }
    // Sending and receiving account must differ. The field is listed once even when several
    // account checks fail.
    const auto from = transactionFromAccount();
    const auto to = transactionToAccount();
    if (from && to && from == to && std::find(invalid.begin(), invalid.end(), accountBox_.get()) == invalid.end())
        invalid.push_back(accountBox_.get());
    // The dates are checked only when everything else is valid, so the alert does not appear on
    // top of other errors. The date field still counts as invalid afterwards: swapping the dates
    // does not save, the user has to press save again.
    if (invalid.empty() && !dateBox_->isValid()) {
        // The alert's action may run after the form is gone; the guarded pointer then reads null
        // and nothing happens.
        QPointer<TransferTransactionVC> self(this);
        TransactionAlert alert;
        alert.messageKey = QStringLiteral("ALERT_INCORRECT_DATES");
        alert.cancelKey = QStringLiteral("BTN_CANCEL");
        alert.actionKey = QStringLiteral("BTN_SWAP");
        alert.window = isViewLoaded() ? view()->window() : nullptr;
        alert.action = [self] {
            if (self)
                self->dateBox()->swapDates();
        };
        TransactionAlerts::show(alert);
        invalid.push_back(dateBox_.get());
    }
    return invalid;
}

TransactionStepsVC::SplitTotal TransferTransactionVC::splitTotal() const
{
    // Categories of a transfer are in the sending account's currency.
    return {amountBox_->fromCurrency(), amountBox_->fromAmount().value_or(0.0)};
}

// Gathers the fields into one request and settles which route saving takes: a sending leg to edit,
// a transaction to replace, or neither for a new transfer.
TransferSaveRequest TransferTransactionVC::transferSaveRequest()
{
    TransferSaveRequest r;
    r.fromAccount = transactionFromAccount();
    r.toAccount = transactionToAccount();
    r.description = descriptionBox_->text();
    r.notes = notesBox_->text();
    const double from = amountBox_->fromAmount().value_or(0.0);
    r.amount = from;
    const auto to = amountBox_->toAmount();
    // The rate is receiving amount per sending amount: 100 sent and 90 received gives 0.9. An
    // invalid amount field, a sender amount of 0 or a missing receiving amount gives 1, as does a
    // shared currency below.
    r.exchangeRate = amountBox_->isValid() && from != 0 && to ? *to / from : 1.0;
    if (amountBox_->isCurrencySame())
        r.exchangeRate = 1.0;
    r.date = dateBox_->date();
    // One date for both legs unless the receive date can be seen and set.
    r.receiveDate = dateBox_->showReceiveSection() ? dateBox_->receiveDate() : r.date;
    // Differences in seconds are ignored: 12:00:10 and 12:00:50 both become 12:00:00, so the
    // receiving leg takes exactly the sender's date.
    if (toTheMinute(r.receiveDate) == toTheMinute(r.date))
        r.receiveDate = r.date;
    r.categories = categoryBox_->selectedCategories();
    // A single category gets the whole sending amount, so a split left over from an earlier
    // selection cannot apply.
    r.categoriesMoney = r.categories.size() == 1 ? std::vector<double>{from} : transactionCategoriesMoneyArray();
    // The payee field is shown for loan payments only, so a value left in it is not saved with an
    // ordinary transfer.
    r.payeeName = receivesIntoLoan() ? payeeBox_->payee() : QString();
    r.images = imageSources();
    r.checkbookNumber = checkBox_->text().value_or(QString());
    r.tagsNames = tagsBox_->tagsNames();
    // The schedule is passed on only for a new transfer; editing leaves it unset.
    if (!isEditMode() || !transactionToEdit_) {
        r.scheduledTransactionHandler = scheduledTransactionToExecute();
    } else if (auto out = std::dynamic_pointer_cast<TransferWithdrawTransaction>(transactionToEdit_)) {
        r.sendingLegToEdit = out;
    } else if (auto in = std::dynamic_pointer_cast<TransferDepositTransaction>(transactionToEdit_); in && in->senderTransaction()) {
        // Edited from the receiving leg: through its sending leg, so the
        // transfer stays the same transfer.
        r.sendingLegToEdit = in->senderTransaction();
    } else {
        // Reached for an expense or income, and also for a receiving leg whose sending leg is
        // missing: neither can be edited as a transfer, so a new one takes its place.
        r.replaced = transactionToEdit_;
    }
    // The edited transfer keeps its own fee.
    r.fee = r.sendingLegToEdit ? r.sendingLegToEdit->fee() : r.replaced ? r.replaced->fee() : 0.0;
    return r;
}

// Saves once: validation, request, check for transactions gone meanwhile, then one of three save
// routes. The flag blocks a second press and is lowered again only when the save is refused.
void TransferTransactionVC::tapDone(int)
{
    if (transferSaved_)
        return;
    auto* facade = facadeForValidSave(QStringLiteral("Create Transaction / Transfer"));
    if (!facade)
        return;
    const TransferSaveRequest r = transferSaveRequest();
    // Checks the sending leg as well as the opened transaction, since the request may edit a leg
    // other than the one opened.
    if (stopsForTransactionsGoneElsewhere({transactionToEdit_, r.sendingLegToEdit}))
        return;
    lastTransferRequest_ = r;
    // Writes the amounts actually saved back to the form, such as the full amount set for a single
    // category.
    transactionCategoriesMoneyArray() = r.categoriesMoney;
    transferSaved_ = true;
    setSaveControlsEnabled(false);
    if (auto* tf = transactionAmountTextField())
        tf->setEnabled(false);

    Error error;
    std::shared_ptr<TransferWithdrawTransaction> made;
    if (r.sendingLegToEdit) {
        made = FormRecordSaves::editTransfer(*facade, r.sendingLegToEdit, r);
    } else if (r.replaced) {
        // Made first, the old one deleted only once the transfer exists; one
        // bracket, so the store and the screens see one change.
        const BalanceSnapshot snapshot = facade->startTransactionsMultiEdit();
        made = FormRecordSaves::createTransfer(*facade, r, &error);
        if (made)
            facade->deleteTransactionWithBalanceRecalculation(r.replaced);
        // Closes the bracket whether or not the transfer was made, so that it never stays open
        // after a failure.
        facade->endTransactionsMultiEdit(snapshot);
        // Replacing counts as done only if the new transfer still exists and the old transaction
        // is really deleted; otherwise it is treated as not saved.
        if (made && (made->isDeleted() || !r.replaced->isDeleted()))
            made = nullptr;
    } else {
        made = FormRecordSaves::createTransfer(*facade, r, &error);
    }
    if (!made) {
        // Only createTransfer is handed the error; after a failed edit or an undone replacement
        // the logged values need not name a cause.
        logMessage("General", LogLevel::Warning, "Transfer not saved: %@ %d", error.domain, error.code);
        transferSaved_ = false;
        reopenAfterRefusedSave(QStringLiteral("ALERT_TRANSFER_NOT_SAVED"));
        return;
    }
    // A replacement counts as new here too; only an edited transfer skips this step.
    if (!r.sendingLegToEdit)
        afterNewTransactionSaved(made);
    dismissAfterSave();
}
