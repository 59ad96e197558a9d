/*
 * Handles schedules that move money between two of the user's accounts; the account box holds both
 * sides, and they are saved as account and recipient. Account changes arrive through
 * fieldDidChanged or through the two side setters, and both paths bring currencies, description
 * and loan categories into line with the new pair. A loan as destination changes the flow:
 * category and payee are shown, and Done goes through the base's first step instead of saving at
 * once. descriptionChangedByUser_ protects a text that is not an automatic one, and wasLoan_
 * carries the old destination's kind from fieldWillChange to fieldDidChanged. The form shows money
 * leaving the source as positive and saves it as negative.
 */
#include "app/planning/scheduled/ScheduledTransferTransactionVC.h"

#include "app/transactions/TransactionAlerts.h"
#include "core/model/DataValidatorHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AppSettings.h"
#include "core/model/Category.h"
#include "core/model/LoanAccount.h"
#include "core/model/Payee.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "platform/store/ManagedObject.h"
#include "core/planning/PlanningClock.h"
#include "core/model/ScheduledTransactionHandler.h"

#include <cmath>
#include <typeinfo>

namespace {

// For the accounts A and B, A gives B and B gives A; accounts are compared as pointers. With any
// other number of accounts the result is null, so callers test for two before they use it.
std::shared_ptr<TLAccount> otherOf(const std::vector<std::shared_ptr<TLAccount>>& two, const std::shared_ptr<TLAccount>& a)
{
    return two.size() == 2 ? (two[0] == a ? two[1] : two[0]) : nullptr;
}

// Null stands for three cases: no account, an account that is not a loan, and a loan without a
// plan.
std::shared_ptr<PaymentPlan> planOf(const std::shared_ptr<TLAccount>& account)
{
    auto loan = std::dynamic_pointer_cast<LoanAccount>(account);
    return loan ? loan->paymentPlan() : nullptr;
}

} // namespace

// The account setting is ignored because a transfer needs both sides chosen. The currency button
// is off since the currencies are set from the accounts.
ScheduledTransferTransactionVC::ScheduledTransferTransactionVC()
{
    accountBox_->setIsToSectionVisible(true);
    accountBox_->setIsMultipleSelection(false);
    setIgnoreAccountSetting(true);
    amountBox_->setIsCurrencyBtnActive(false);
}

// Compares the exact class, so a schedule of a derived class is not accepted. The null test has to
// come first because typeid reads the object.
bool ScheduledTransferTransactionVC::isSupportedScheduledTransaction(const std::shared_ptr<ScheduledTransactionHandler>& h) const
{
    return h && typeid(*h) == typeid(ScheduledTransferTransactionHandler);
}

// Accepts either half of an ordinary transfer, the incoming or the outgoing one.
bool ScheduledTransferTransactionVC::canConvertTransaction(const std::shared_ptr<Transaction>& t) const
{
    return t && (typeid(*t) == typeid(TransferDepositTransaction) || typeid(*t) == typeid(TransferWithdrawTransaction));
}

void ScheduledTransferTransactionVC::viewDidLoad()
{
    // The base may already select a source when the user has a single account; the default
    // currency below is then left out so that the account's own currency stays.
    ScheduledTransactionVC::viewDidLoad();
    auto* facade = TalloraManager::sharedManager();
    auto user = facade ? facade->getUser() : nullptr;
    if (user && user->appSettings() && !transactionFromAccount())
        amountBox_->setFromCurrency(user->appSettings()->defaultCurrency());
    amountBox_->updateTransferTitles();
    // A loan payment is split over its two categories; anything else saves at once.
    doneButton_->setHandler([this](platform::ui::Control*) { tapDoneStep1Transfer(); });
}

void ScheduledTransferTransactionVC::localizeUI()
{
    setTitles(QStringLiteral("LBL_SCHD_TRANSFER_TITLE"), QStringLiteral("Schedule a Transfer"));
    amountBox_->setPlaceholder(LSTR(QStringLiteral("LBL_TRANSFER_LBL5")));
    accountBox_->setTitle(LSTR(QStringLiteral("LBL_TRANSFER_LBL1")));
    if (auto* to = accountBox_->toTitle())
        to->setStringValue(LSTR(QStringLiteral("LBL_TRANSFER_LBL2")));
}

std::shared_ptr<TLAccount> ScheduledTransferTransactionVC::transactionFromAccount() const
{
    // Should several accounts be selected, the last one counts, as in the base's commonFields.
    const auto a = accountBox_->selectedAccounts();
    return a.empty() ? nullptr : a.back();
}

std::shared_ptr<TLAccount> ScheduledTransferTransactionVC::transactionToAccount() const
{
    const auto a = accountBox_->selectedToAccounts();
    return a.empty() ? nullptr : a.back();
}

// A missing destination gives false. A loan without a payment plan still counts as a loan here,
// although selectLoanParts has nothing to select for it.
bool ScheduledTransferTransactionVC::destinationIsLoan() const
{
    return std::dynamic_pointer_cast<LoanAccount>(transactionToAccount()) != nullptr;
}

// Without a plan, categories and payee stay as they are. With one, principal comes before
// interest, a missing category is skipped, and a plan without a payee empties the payee field.
void ScheduledTransferTransactionVC::selectLoanParts(const std::shared_ptr<TLAccount>& loan)
{
    auto plan = planOf(loan);
    if (!plan)
        return;
    CategoryList parts;
    for (const auto& c : {plan->categoryPrincipal(), plan->categoryInterest()})
        if (c)
            parts.push_back(c);
    categoryBox_->setSelectedCategories(parts);
    payeeBox_->setPayee(plan->payee() ? plan->payee()->name() : QString());
}

// Moving money from a bank account to a cash account reads as a cash withdrawal; cash to cash and
// all other pairs name both accounts. If a side is missing, the text is empty.
QString ScheduledTransferTransactionVC::automaticDescription(const std::shared_ptr<TLAccount>& from, const std::shared_ptr<TLAccount>& to)
{
    if (!from || !to)
        return {};
    if (std::dynamic_pointer_cast<CashAccount>(to) && !std::dynamic_pointer_cast<CashAccount>(from))
        return LSTR(QStringLiteral("ATM_WITHDRAWAL"));
    return fillPlaceholders(LSTR(QStringLiteral("TRANSFER_BETWEEN_A_B")), {from->name(), to->name()});
}

void ScheduledTransferTransactionVC::applyAutomaticDescription()
{
    if (descriptionChangedByUser_)
        return;
    // A text is written only for exactly one account on each side; otherwise the present
    // description stays.
    if (accountBox_->selectedAccounts().size() != 1 || accountBox_->selectedToAccounts().size() != 1)
        return;
    descriptionBox_->setText(automaticDescription(transactionFromAccount(), transactionToAccount()));
}

void ScheduledTransferTransactionVC::setTransactionFromAccount(const std::shared_ptr<TLAccount>& a)
{
    accountBox_->setSelectedAccounts(a ? AccountList{a} : AccountList{});
    const auto all = userAccounts();
    // With exactly two accounts, choosing the source settles the destination too: for A and B,
    // setting A selects B, takes its currency and, if B has a payment plan, its categories and
    // payee.
    if (a && all.size() == 2) {
        auto b = otherOf(all, a);
        accountBox_->setSelectedToAccounts({b});
        amountBox_->setToCurrency(b->currencyName());
        if (planOf(b))
            selectLoanParts(b);
    } else if (a) {
        // With more accounts the destination is kept unless it is the new source; it is then
        // cleared, so one account never stands on both sides.
        auto to = accountBox_->selectedToAccounts();
        if (std::find(to.begin(), to.end(), a) != to.end())
            accountBox_->setSelectedToAccounts({});
    }
    // Waits until both sides are settled, because the text names both accounts.
    applyAutomaticDescription();
    if (a) {
        amountBox_->setFromCurrency(a->currencyName());
    }
}

void ScheduledTransferTransactionVC::setTransactionToAccount(const std::shared_ptr<TLAccount>& a)
{
    // The mirror of setTransactionFromAccount. A plan is looked up for the account passed in,
    // since that is the destination here; null clears this side and leaves the source alone.
    accountBox_->setSelectedToAccounts(a ? AccountList{a} : AccountList{});
    if (planOf(a))
        selectLoanParts(a);
    const auto all = userAccounts();
    if (a && all.size() == 2) {
        auto b = otherOf(all, a);
        accountBox_->setSelectedAccounts({b});
        amountBox_->setFromCurrency(b->currencyName());
    } else if (a) {
        auto from = accountBox_->selectedAccounts();
        if (std::find(from.begin(), from.end(), a) != from.end())
            accountBox_->setSelectedAccounts({});
    }
    applyAutomaticDescription();
    if (a) {
        amountBox_->setToCurrency(a->currencyName());
    }
}

void ScheduledTransferTransactionVC::setTransactionAccount(const std::shared_ptr<TLAccount>& account)
{
    // With fewer than two accounts the base switches the account setting back on, so it is
    // switched off again at the end.
    ScheduledTransactionVC::setTransactionAccount(account);
    // The base selects the only account as the source; a transfer needs the two sides.
    setTransactionFromAccount(account ? account : transactionFromAccount());
    setIgnoreAccountSetting(true);
}

// ---- prefill -------------------------------------------------------------------------------------

void ScheduledTransferTransactionVC::setDescriptionFlagFor(const ScheduledTransactionHandler& h)
{
    // Decides whether a stored description may be replaced when the accounts change. A text equal
    // to either automatic form may be; one such as "Rent" sets the flag and is kept. Without a
    // recipient the flag stays false.
    descriptionChangedByUser_ = false;
    auto recipient = h.recipientAccountOrNone();
    if (!recipient)
        return;
    // The comparison uses the accounts' present names, so an automatic text stored before an
    // account was renamed counts as the user's own.
    const QString automatic = fillPlaceholders(LSTR(QStringLiteral("TRANSFER_BETWEEN_A_B")),
                                               {h.account() ? h.account()->name() : QString(), recipient->name()});
    descriptionChangedByUser_ = h.desc() != automatic && h.desc() != LSTR(QStringLiteral("ATM_WITHDRAWAL"));
}

void ScheduledTransferTransactionVC::fillTransfer(const std::shared_ptr<ScheduledTransactionHandler>& h, bool negate)
{
    auto account = h->account();
    // The box is set directly and not through the side setters, whose two-account rule would
    // replace a side that the schedule has left empty.
    accountBox_->setSelectedAccounts(account ? AccountList{account} : AccountList{});
    auto recipient = h->recipientAccountOrNone();
    accountBox_->setSelectedToAccounts(recipient ? AccountList{recipient} : AccountList{});
    descriptionBox_->setText(h->desc());
    // Has to follow each prefill of the description, since later account changes rely on the flag.
    setDescriptionFlagFor(*h);
    notesBox_->setText(h->notes());
    amountBox_->setFromCurrency(h->currencyName());
    // A stored -100 shows 100 either way. A stored +100 shows -100 with negate, which keeps its
    // sign when saved again, and 100 without it.
    const double shown = negate ? -h->amount() : std::fabs(h->amount());
    amountBox_->setFromAmount(std::fabs(h->amount()) > 0.00001 ? std::optional<double>(shown) : std::nullopt);
    payeeBox_->setPayee(h->payee() ? h->payee()->name() : QString());
    tagsBox_->setTagsNames(h->tagsNames());
    dateBox_->setDate(h->firstExecuteDate().value_or(planning::now()));
    fillRepetitionFrom(*h);
    // Emptied first so that no split from an earlier schedule is left when this one is not a
    // transfer.
    transactionCategoriesMoneyArray().clear();
    if (isSupportedScheduledTransaction(h)) {
        categoryBox_->setSelectedCategories(h->categoriesArray());
        transactionCategoriesMoneyArray() = h->categoriesMoneyArray();
    }
    updateForms();
}

void ScheduledTransferTransactionVC::fillFromScheduledTransaction(const std::shared_ptr<ScheduledTransactionHandler>& h)
{
    fillTransfer(h, true);
}

void ScheduledTransferTransactionVC::setTransactionHandlerToEdit(const std::shared_ptr<ScheduledTransactionHandler>& h)
{
    handlerToEdit_ = h;
    // The transfer tab shows the schedule whatever the edit mode; saving still follows it.
    if (h)
        fillTransfer(h, true);
    if (isViewLoaded())
        deleteButton_->setHidden(!(isEditMode() && handlerToEdit_));
}

void ScheduledTransferTransactionVC::setTransactionHandlerToDuplicate(const std::shared_ptr<ScheduledTransactionHandler>& h)
{
    handlerToDuplicate_ = h;
    // A schedule of another kind is remembered but fills nothing, unlike in the base.
    if (h && isSupportedScheduledTransaction(h))
        fillTransfer(h, false);
}

void ScheduledTransferTransactionVC::setTransactionToConvert(const std::shared_ptr<Transaction>& t)
{
    // This refuses null as well. Unlike the base, the form takes over nothing at all from an
    // unsupported transaction.
    if (!canConvertTransaction(t))
        return;
    descriptionBox_->setText(t->desc());
    notesBox_->setText(t->notes());
    tagsBox_->setTagsNames(t->tagsNames());
    // The incoming half belongs to the destination, so its sender becomes the source and its
    // amount is used as stored.
    if (auto in = std::dynamic_pointer_cast<TransferDepositTransaction>(t)) {
        auto sender = in->senderAccount();
        auto own = in->account();
        accountBox_->setSelectedAccounts(sender ? AccountList{sender} : AccountList{});
        accountBox_->setSelectedToAccounts(own ? AccountList{own} : AccountList{});
        if (sender)
            amountBox_->setFromCurrency(sender->currencyName());
        amountBox_->setFromAmount(t->amount());
    } else if (auto out = std::dynamic_pointer_cast<TransferWithdrawTransaction>(t)) {
        // The outgoing half belongs to the source and its sign is flipped. With 50 moved from A to
        // B, the incoming +50 and the outgoing -50 both fill the form as A, B and 50.
        auto own = out->account();
        auto recipient = out->recipientAccount();
        accountBox_->setSelectedAccounts(own ? AccountList{own} : AccountList{});
        accountBox_->setSelectedToAccounts(recipient ? AccountList{recipient} : AccountList{});
        if (own)
            amountBox_->setFromCurrency(own->currencyName());
        amountBox_->setFromAmount(-t->amount());
    }
    categoryBox_->setSelectedCategories(t->categoriesArray());
    payeeBox_->setPayee(t->payee() ? t->payee()->name() : QString());
    if (auto d = t->date())
        dateBox_->setDate(*d);
    updateForms();
}

// Payee, currency, categories, images, cheque number and investment symbol are ignored, and just
// the first account is used, as the source.
void ScheduledTransferTransactionVC::updateWithAccounts(const AccountList& accounts, const QString& description, const QString&,
                                                        double amount, const QString&, const CategoryList&, const Date& date,
                                                        const std::vector<ImageListObject>&, const QString&, const QString& memo,
                                                        const QStringList& tagsNames, const QString&)
{
    dateBox_->setDate(date);
    // Set before the source account, whose setter may replace it with the automatic text once both
    // sides are known.
    descriptionBox_->setText(description);
    setTransactionFromAccount(accounts.empty() ? nullptr : accounts.front());
    amountBox_->setFromAmount(amount);
    notesBox_->setText(memo);
    tagsBox_->setTagsNames(tagsNames);
    updateAutoSkipLabel();
    updateForms();
}

// ---- fields ------------------------------------------------------------------------------------

std::vector<TransactionDataSelectorField*> ScheduledTransferTransactionVC::fieldsForCustomFormSectionType(int section)
{
    auto fields = ScheduledTransactionVC::fieldsForCustomFormSectionType(section);
    // Category and payee have a meaning only for a loan payment, so other destinations hide them.
    if (section == 0 && !destinationIsLoan())
        fields.erase(std::remove_if(fields.begin(), fields.end(),
                                    [this](TransactionDataSelectorField* f) { return f == categoryBox_.get() || f == payeeBox_.get(); }),
                     fields.end());
    return fields;
}

TransactionDataSelectorField* ScheduledTransferTransactionVC::viewForCustomOption(const std::shared_ptr<CustomFormsOption>& option)
{
    // The base is asked first because it may place the field; for a destination that is not a loan
    // the field is then taken out again and the option gets no view.
    auto* field = ScheduledTransactionVC::viewForCustomOption(option);
    const QString name = option->optionName();
    if ((name == QStringLiteral("usePayeeInForm") || name == QStringLiteral("useCategoryInForm")) && !destinationIsLoan()) {
        if (field && field->superview())
            field->removeFromSuperview();
        return nullptr;
    }
    return field;
}

bool ScheduledTransferTransactionVC::fieldWillChange(TransactionDataSelectorField* field)
{
    // Asked while the box still holds the old destination; after the change this could no longer
    // be found out.
    if (field == accountBox_.get() && destinationIsLoan())
        wasLoan_ = true;
    return ScheduledTransactionVC::fieldWillChange(field);
}

void ScheduledTransferTransactionVC::fieldDidChanged(TransactionDataSelectorField* field)
{
    if (field == accountBox_.get()) {
        const auto all = userAccounts();
        auto from = transactionFromAccount();
        auto to = transactionToAccount();
        // With two accounts a missing side is filled from the other: choosing A while the
        // destination is empty selects B. If both sides are set they are left alone, and if both
        // are empty they stay empty.
        if (all.size() == 2) {
            if (from && !to)
                accountBox_->setSelectedToAccounts({otherOf(all, from)});
            else if (!from)
                accountBox_->setSelectedAccounts(to ? AccountList{otherOf(all, to)} : AccountList{});
        }
        applyAutomaticDescription();
        // Both sides are read again because the step above may have filled one; from and to still
        // hold the earlier values.
        if (auto f = transactionFromAccount())
            amountBox_->setFromCurrency(f->currencyName());
        if (auto t = transactionToAccount())
            amountBox_->setToCurrency(t->currencyName());
        amountBox_->updateTransferTitles();
        // Leaving a loan clears its categories and payee once, so they do not end up on an
        // ordinary transfer. Going from one loan to another takes the second branch, where the new
        // plan replaces them and wasLoan_ stays set.
        if (!destinationIsLoan() && wasLoan_) {
            categoryBox_->setSelectedCategories({});
            payeeBox_->setPayee(QString());
            wasLoan_ = false;
        } else if (destinationIsLoan()) {
            selectLoanParts(transactionToAccount());
        }
        updateAutoSkipLabel();
        // This branch returns without calling the base's fieldDidChanged, so conversion has to be
        // switched off here too.
        amountBox_->setIsConversionAllowed(false);
        // Comes after the destination and its categories are settled, because these decide which
        // fields the form shows.
        updateForms();
        updateDoneButtonTitle();
        return;
    }
    ScheduledTransactionVC::fieldDidChanged(field);
}

std::vector<TransactionDataSelectorField*> ScheduledTransferTransactionVC::validateFields()
{
    auto invalid = ScheduledTransactionVC::validateFields();
    auto add = [&](TransactionDataSelectorField* f) {
        if (std::find(invalid.begin(), invalid.end(), f) == invalid.end())
            invalid.push_back(f);
    };
    // The destination is checked here on top of the base's checks; the account box stands for both
    // sides, so it is the field that gets marked.
    if (!transactionToAccount())
        add(accountBox_.get());
    if (auto* tf = transactionAmountTextField()) {
        // An empty text passes, "12a" and "-5" do not. A negative number is refused because
        // fieldsToSave flips the sign and would turn it into a positive stored amount.
        const QString text = tf->stringValue().trimmed();
        if (!text.isEmpty() && (!DataValidatorHelper::isNumber(text) || tf->numberValue().value_or(0.0) < 0))
            add(amountBox_.get());
    }
    return invalid;
}

// ---- save ----------------------------------------------------------------------------------------

void ScheduledTransferTransactionVC::tapDoneStep1Transfer()
{
    // A tap that closes an open popover does nothing more; the user has to tap again to save.
    if (closePopovers() || hasSaved())
        return;
    if (destinationIsLoan()) {
        tapDoneStep1();
        return;
    }
    // tapDone does not validate, so this path does it and marks the fields instead of saving.
    const auto invalid = validateFields();
    if (!invalid.empty()) {
        DataValidatorHelper::highlightInvalidDataViewArray(invalid);
        return;
    }
    tapDone(0);
}

ScheduledTransactionFields ScheduledTransferTransactionVC::fieldsToSave()
{
    ScheduledTransactionFields f = commonFields();
    f.account = transactionFromAccount();
    f.recipientAccount = transactionToAccount();
    const double typed = amountBox_->fromAmount().value_or(0.0);
    // A single category takes the whole typed amount, as a positive number; with several, the
    // split from commonFields is kept.
    if (f.categories.size() == 1)
        f.categoriesMoney = {typed};
    // The payee field is hidden for an ordinary transfer, so a leftover text in it is not saved.
    f.payeeName = destinationIsLoan() ? payeeBox_->payee() : QString();
    // A typed 100 is saved as -100, and fillTransfer turns it back into 100 when the schedule is
    // edited; the two signs have to be changed together.
    f.amount = -typed;
    return f;
}
