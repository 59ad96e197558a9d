/*
 * Lets one form edit a list of transactions. showList puts a value the list shares into its field,
 * marks differing ones as various and records which case holds in the same... flags. save
 * validates, may ask about a cheque number and calls write, which turns the form into one full set
 * of fields per transaction through fieldsFor and applies them between the facade's start and end
 * calls. showList has to run before save, since validation and fieldsFor rest on its flags.
 * incomes_ selects the sign of amounts and the edit call, and written_ lets the list be written
 * once.
 */
#include "app/transactions/forms/MultiEditTransactionControllers.h"

#include "app/transactions/TransactionAlerts.h"
#include "app/transactions/forms/FormRecordSaves.h"
#include "core/model/DataValidatorHelper.h"
#include "core/foundation/Logging.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/BalanceSnapshot.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/Payee.h"
#include "core/model/Transaction.h"

#include <QPointer>
#include <cmath>

namespace {

// Also serves as a test: validate compares placeholders with this text to recognise a field with
// differing values, so the placeholders have to be set from here.
QString variousText()
{
    return LSTR(QStringLiteral("MULTIEDIT_VARIOUS_TEXT"));
}

// Zero counts as positive. Used to give an original amount the sign of the transaction's amount.
double signOf(double v)
{
    return v >= 0 ? 1.0 : -1.0;
}

} // namespace

// Stands for "differing symbols" as a selected value. The leading control character keeps it apart
// from real symbols, and fieldsFor reads it as "keep your own".
QString MultiEditFormSupport::variousSymbolValue()
{
    return QStringLiteral("\x01various");
}

// Run this before showList, whose amounts it would wipe. An amount without a value, unlike 0,
// tells fieldsFor that nothing was typed.
void MultiEditFormSupport::prepareFields()
{
    auto* amount = form_.amountBox();
    amount->disablePOSStyle();
    amount->setFromAmount(std::nullopt);
    amount->setToAmount(std::nullopt);
}

std::vector<TransactionDataSelectorField*> MultiEditFormSupport::filterLayout(std::vector<TransactionDataSelectorField*> fields) const
{
    // No date and no pictures: a multi-edit never changes them.
    fields.erase(std::remove_if(fields.begin(), fields.end(),
                                [this](TransactionDataSelectorField* f) { return f == form_.dateBox() || f == form_.attachImageBox(); }),
                 fields.end());
    return fields;
}

// Converts between the stored sign and the form's: an expense stored as -20 shows as 20, and a
// refund of 5 among expenses as -5. Incomes are shown as stored.
double MultiEditFormSupport::shownAmount(const std::shared_ptr<Transaction>& t) const
{
    return incomes_ ? t->amount() : -t->amount();
}

void MultiEditFormSupport::showList(const std::vector<std::shared_ptr<Transaction>>& list)
{
    if (list.empty())
        return;
    // The first transaction supplies a value only where the matching flag says that the whole list
    // agrees.
    const auto& t0 = list.front();
    sameAccount = form_.sameValueInListForField(QStringLiteral("account"));
    if (sameAccount) {
        form_.setTransactionAccount(t0->account());
    } else {
        form_.setTransactionAccount(nullptr);
        // An empty selection later means that each transaction stays in its own account.
        form_.accountBox()->setSelectedAccounts({});
        if (auto* b = form_.accountBox()->fromBtn())
            b->setTitle(variousText());
    }
    // Differing values go into the placeholder, never into the text: the text stays empty, which
    // fieldsFor takes as "not changed". Notes, payee, tags and cheque number follow the same
    // scheme.
    sameDesc = form_.sameValueInListForField(QStringLiteral("desc"));
    if (sameDesc)
        form_.descriptionBox()->setText(t0->desc());
    else
        form_.descriptionBox()->setPlaceholder(variousText());
    sameNotes = form_.sameValueInListForField(QStringLiteral("notes"));
    if (sameNotes)
        form_.notesBox()->setText(t0->notes());
    else
        form_.notesBox()->setPlaceholder(variousText());
    // This box works with a selected value, so differing symbols need the marker as their
    // selection. A shared empty symbol selects nothing.
    sameSymbol = form_.sameValueInListForField(QStringLiteral("investmentSymbol"));
    if (sameSymbol && !t0->investmentSymbol().isEmpty()) {
        form_.symbolBox()->setTitle(t0->investmentSymbol(), t0->investmentSymbol());
        form_.symbolBox()->setSelectedValue(t0->investmentSymbol());
    } else if (!sameSymbol) {
        form_.symbolBox()->setTitle(variousText(), variousSymbolValue());
        form_.symbolBox()->setSelectedValue(variousSymbolValue());
    }
    samePayee = form_.sameValueInListForField(QStringLiteral("payee"));
    if (samePayee)
        form_.payeeBox()->setPayee(t0->payee() ? t0->payee()->name() : QString());
    else
        form_.payeeBox()->setPlaceholder(variousText());
    sameTags = form_.sameValueInListForField(QStringLiteral("tags"));
    if (sameTags)
        form_.tagsBox()->setTagsNames(t0->tagsNames());
    else
        form_.tagsBox()->setPlaceholder(variousText());
    sameCheckNumber = form_.sameValueInListForField(QStringLiteral("checkbookNumber"));
    if (sameCheckNumber) {
        form_.checkBox()->setText(QString());
        if (!t0->checkbookNumber().isEmpty())
            form_.checkBox()->setText(t0->checkbookNumber());
    } else {
        form_.checkBox()->setPlaceholder(variousText());
    }
    sameCategories = form_.sameCategories();
    if (sameCategories) {
        form_.categoryBox()->setSelectedCategories(t0->categoriesArray());
    } else {
        form_.categoryBox()->setSelectedCategories({});
        form_.categoryBox()->setPlaceholder(variousText());
    }
    // An empty category selection alone is ambiguous; this tells the box whether it stands for
    // differing categories or for none.
    form_.categoryBox()->setIsMultiEditVarious(!sameCategories);
    sameCurrency = form_.sameCurrency();
    auto* amount = form_.amountBox();
    if (sameCurrency) {
        if (auto a = t0->account())
            amount->setFromCurrency(a->currencyName());
    } else {
        // Amounts of several currencies: none can be typed for all of them.
        if (auto* b = amount->currencyBtn()) {
            b->setTitle(QStringLiteral("\uFF0D"));
            b->setEnabled(false);
        }
        if (auto* box = amount->fromAmountField())
            box->setEnabled(false);
    }
    // Equal figures in different currencies are not the same amount: 10 in one and 10 in another
    // stay various.
    sameAmount = sameCurrency && form_.sameValueInListForField(QStringLiteral("amount"));
    if (sameAmount) {
        amount->setFromCurrency(t0->originalCurrency().isEmpty() && t0->account() ? t0->account()->currencyName() : t0->originalCurrency());
        // The sign comes from the amount, whatever sign the original amount has: an expense of -20
        // with an original of 25 gives -25 here and shows as 25.
        const double s = signOf(t0->amount());
        const double original = std::fabs(t0->originalAmount()) * s;
        amount->setFromAmount(incomes_ ? original : -original);
        // A rate of 0 means that none is recorded, so the box keeps its own.
        if (t0->originalExchangeRate() != 0)
            amount->setExchangeRate(std::fabs(t0->originalExchangeRate()));
        amount->setToAmount(shownAmount(t0));
        if (auto a = t0->account())
            amount->setToCurrency(a->currencyName());
    } else {
        amount->setPlaceholder(variousText());
    }
    form_.updateForms();
}

// Shows a message with the form's buttons off until it is dismissed.
void MultiEditFormSupport::alert(const QString& key, const QString& cancelKey)
{
    setButtonsEnabled(false);
    TransactionAlert a;
    a.messageKey = key;
    a.cancelKey = cancelKey;
    a.window = form_.isViewLoaded() ? form_.view()->window() : nullptr;
    QPointer<TransactionStepsVC> self(&form_);
    // The pointer is tested before this is used, as the form may have gone while the alert was
    // open. After a write the buttons stay off.
    a.dismissed = [this, self] {
        if (self && !written_)
            setButtonsEnabled(true);
    };
    TransactionAlerts::show(a);
}

void MultiEditFormSupport::setButtonsEnabled(bool on)
{
    for (TLImageButton* b : {form_.cancelButton(), form_.doneButton(), form_.backButtonView2(), form_.doneButtonView2()})
        if (b)
            b->setEnabled(on);
    // The second step's save button stays off even when the others come back, because a multi-edit
    // has no split to confirm.
    if (on && form_.doneButtonView2())
        form_.doneButtonView2()->setEnabled(false);
}

// Returns the fields to highlight and may show an alert itself, so call it once per save attempt.
std::vector<TransactionDataSelectorField*> MultiEditFormSupport::validate()
{
    std::vector<TransactionDataSelectorField*> invalid;
    const auto& list = form_.transactionListToEdit();
    const auto chosen = form_.accountBox()->selectedAccounts();
    // A shared account must not be emptied. With differing accounts, no choice keeps each one's
    // own and a single choice moves them all, but two are refused; two chosen over a shared
    // account are caught in save.
    if ((sameAccount && chosen.empty()) || (!sameAccount && chosen.size() >= 2))
        invalid.push_back(form_.accountBox());

    auto* desc = form_.descriptionBox();
    auto* payee = form_.payeeBox();
    const bool descEmpty = !desc->isValid(), payeeEmpty = !payee->isValid();
    // An empty field with differing values is no error by itself, since the transactions keep
    // their own texts.
    const bool anyVarious = desc->placeholder() == variousText() || payee->placeholder() == variousText();
    bool alerted = false;
    if (descEmpty && payeeEmpty && !anyVarious) {
        invalid.push_back(desc);
        alert(QStringLiteral("ALERT_ENTER_DESC_OR_PAYEE"), QStringLiteral("BTN_DISMISS"));
        alerted = true;
    } else {
        // An empty shared description is written to the whole list, so each transaction then needs
        // a payee. If payees differ and one transaction has none, it would end up with neither;
        // the first such case is enough to refuse.
        if (descEmpty && sameDesc) {
            for (const auto& t : list)
                if (!t->payee() || !DataValidatorHelper::isNotEmpty(t->payee()->name())) {
                    if (payeeEmpty) {
                        invalid.push_back(desc);
                        alert(QStringLiteral("ALERT_ENTER_DESC_OR_PAYEE"), QStringLiteral("BTN_DISMISS"));
                        alerted = true;
                    }
                    break;
                }
        }
        // The mirror case: an empty shared payee requires each transaction to have its own
        // description, unless a new one is typed.
        if (payeeEmpty && samePayee) {
            for (const auto& t : list)
                if (!DataValidatorHelper::isNotEmpty(t->desc())) {
                    if (descEmpty) {
                        invalid.push_back(payee);
                        // The loop above may have shown this message already; it must not appear
                        // twice.
                        if (!alerted)
                            alert(QStringLiteral("ALERT_ENTER_DESC_OR_PAYEE"), QStringLiteral("BTN_DISMISS"));
                    }
                    break;
                }
        }
    }
    auto* amount = form_.amountBox();
    if (!amount->isValidForMultiEdit())
        invalid.push_back(amount);
    else if (sameAccount && chosen.size() == 1 && !amount->isCurrencySame() && !amount->fromAmountField()->stringValue().isEmpty() &&
             !amount->isValid())
        invalid.push_back(amount);
    return invalid;
}

void MultiEditFormSupport::save()
{
    // An open popover uses up the press, and a form already written does nothing more.
    if (form_.closePopovers() || written_)
        return;
    const auto invalid = validate();
    // Two accounts or two categories would ask for a division of each amount, which one set of
    // typed values cannot give.
    const bool split = form_.accountBox()->selectedAccounts().size() >= 2 || form_.categoryBox()->selectedCategories().size() >= 2;
    if (invalid.empty() && split) {
        alert(QStringLiteral("ALERT_MULTIEDIT_NO_SPLIT_TRANSACTIONS"), QStringLiteral("BTN_CANCEL"));
        return;
    }
    if (!invalid.empty()) {
        logMessage("General", LogLevel::Info, "Multi-edit: %d fields need a value", int(invalid.size()));
        DataValidatorHelper::highlightInvalidDataViewArray(invalid);
        return;
    }
    const QString cheque = form_.checkBox()->text().value_or(QString());
    const auto& list = form_.transactionListToEdit();
    // One number would go to several expenses, so the user is asked first. A shared number left as
    // it was, say 101 still 101, passes without a question; changing it to 102 asks.
    if (!incomes_ && form_.showCheckbook() && !cheque.isEmpty() && !(sameCheckNumber && cheque == list.front()->checkbookNumber())) {
        setButtonsEnabled(false);
        TransactionAlert a;
        a.messageKey = QStringLiteral("ALERT_DUPLICATE_CHECKBOOK_NUMBER");
        a.cancelKey = QStringLiteral("BTN_CANCEL");
        a.actionKey = QStringLiteral("BTN_CONTINUE");
        a.window = form_.isViewLoaded() ? form_.view()->window() : nullptr;
        QPointer<TransactionStepsVC> self(&form_);
        a.action = [this, self] {
            if (self)
                write();
        };
        // If Continue led to a write, written_ keeps the buttons off; if write stopped early, they
        // come back for another try.
        a.dismissed = [this, self] {
            if (self && !written_)
                setButtonsEnabled(true);
        };
        TransactionAlerts::show(a);
        return;
    }
    write();
}

// Builds the complete fields of one transaction, not just the changes: what the form leaves open
// is copied from the transaction, as the edit calls receive the whole set.
TransactionFields MultiEditFormSupport::fieldsFor(const std::shared_ptr<Transaction>& t) const
{
    TransactionFields f;
    const auto chosen = form_.accountBox()->selectedAccounts();
    f.account = chosen.empty() ? t->account() : chosen.front();

    const QString desc = form_.descriptionBox()->text();
    // A shared description that was cleared is cleared everywhere, while an empty box over
    // differing ones keeps each transaction's own. Payee, notes and tags below work alike.
    f.description = sameDesc || !desc.isEmpty() ? desc : t->desc();
    const QString payee = form_.payeeBox()->payee();
    f.payeeName = samePayee || !payee.isEmpty() ? payee : (t->payee() ? t->payee()->name() : QString());

    auto* amount = form_.amountBox();
    // A typed 0 has a value and so counts as typed; only an empty box leaves the amounts alone.
    const bool typed = amount->fromAmount().has_value();
    if (sameAmount || typed) {
        f.originalCurrency = amount->fromCurrency();
        f.originalExchangeRate = amount->exchangeRate();
        f.originalAmount = amount->fromAmount().value_or(0.0);
        // Without a converted amount, the typed one is used as it stands.
        f.amount = amount->toAmount().value_or(f.originalAmount);
    } else {
        // Nothing typed over differing amounts: this transaction's own figures, brought to the
        // form's sign as in showList.
        f.originalCurrency = t->originalCurrency();
        f.originalExchangeRate = std::fabs(t->originalExchangeRate());
        const double original = std::fabs(t->originalAmount()) * signOf(t->amount());
        f.originalAmount = incomes_ ? original : -original;
        f.amount = shownAmount(t);
    }
    // Not rounded to a currency: the lines below are given exactly.
    f.amountCurrency = QString();
    // Each transaction keeps its own fee (downloaded or synced).
    f.fee = t->fee();
    // The date is not on this form, so it is passed through; a transaction without one gets the
    // present time.
    f.date = t->date().value_or(Date::now());

    const auto selected = form_.categoryBox()->selectedCategories();
    // A single chosen category takes the full amount, which also turns a transaction split over
    // several categories into an unsplit one.
    if (selected.size() == 1) {
        f.categories = selected;
        f.categoriesMoney = {f.amount};
    } else if (selected.empty() && !sameCategories) {
        // Differing categories left alone: each transaction keeps its own lines. If the categories
        // were shared and the selection was emptied, neither branch runs and the transaction ends
        // up without categories.
        const auto assignments = t->categoriesArray();
        const auto money = t->categoriesMoneyArray();
        const double old = shownAmount(t);
        // Lines are rescaled only for a real split whose amount changed; an old amount near 0 is
        // excluded because it is the divisor. Example: 30 split as 10 and 20 becomes 40, so the
        // first line is 10 * 40 / 30 = 13.33 and the last 40 - 13.33 = 26.67.
        const bool rescale = assignments.size() >= 2 && std::fabs(old) > 1e-9 && std::fabs(old - f.amount) > 1e-9;
        const QString currency = f.account ? f.account->currencyName() : QString();
        double used = 0;
        for (size_t i = 0; i < assignments.size() && i < money.size(); ++i) {
            f.categories.push_back(assignments[i]);
            double v = incomes_ ? money[i] : -money[i];
            // A lone line takes the new amount whole, so no rounding can part it from the total.
            if (assignments.size() == 1 && form_.transactionListToEdit().size() >= 2) {
                v = f.amount;
            } else if (rescale) {
                // The split follows the new amount; the last line takes the rounding.
                v = i + 1 == assignments.size() ? f.amount - used : NumberFormatHelper::roundDouble(v * f.amount / old, currency);
            }
            // Summed after rounding, so that the last line makes up the exact difference.
            used += v;
            f.categoriesMoney.push_back(v);
        }
    }

    auto current = t->account();
    if (current && current->enableCheckbookRegister()) {
        const QString text = form_.checkBox()->text().value_or(QString());
        const QString number = sameCheckNumber || !text.isEmpty() ? text : t->checkbookNumber();
        // The present account decides whether a number is looked at, the target account whether it
        // is kept: moving to an account without a cheque register drops it.
        f.checkbookNumber = f.account && f.account->enableCheckbookRegister() ? number : QString();
    }
    for (const auto& image : t->sortedImagesArray())
        f.images.emplace_back(image);
    const QString notes = form_.notesBox()->text();
    f.notes = sameNotes || !notes.isEmpty() ? notes : t->notes();
    const QStringList tags = form_.tagsBox()->tagsNames();
    f.tagsNames = sameTags || !tags.isEmpty() ? tags : t->tagsNames();
    const auto symbol = form_.symbolBox()->selectedValue();
    // Three cases: no selection clears the symbol, the marker keeps the transaction's own, and any
    // other value replaces it.
    f.investmentSymbol = !symbol ? QString() : *symbol == variousSymbolValue() ? t->investmentSymbol() : *symbol;
    return f;
}

void MultiEditFormSupport::write()
{
    if (written_)
        return;
    auto* facade = TalloraManager::sharedManager();
    // A copy, so the loops below do not depend on the form's list staying unchanged during the
    // edits.
    const auto list = form_.transactionListToEdit();
    // These exits come before written_ is set, so the user can try again.
    if (!facade || list.empty() || form_.stopsForTransactionsGoneElsewhere(list))
        return;
    written_ = true;
    setButtonsEnabled(false);
    // All requests are built before the first edit, so none of them is computed from data that an
    // earlier edit has changed.
    lastRequests_.clear();
    for (const auto& t : list)
        lastRequests_.push_back(fieldsFor(t));
    const BalanceSnapshot snapshot = facade->startTransactionsMultiEdit();
    for (size_t i = 0; i < list.size(); ++i) {
        if (incomes_)
            FormRecordSaves::editIncome(*facade, list[i], lastRequests_[i]);
        else
            FormRecordSaves::editExpense(*facade, list[i], lastRequests_[i]);
    }
    // Takes the snapshot from the start call; the two belong together around the whole loop.
    facade->endTransactionsMultiEdit(snapshot);
    form_.dismiss();
}
