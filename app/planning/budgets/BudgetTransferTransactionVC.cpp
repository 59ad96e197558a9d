/*
 * Runs the form that moves an amount from one budget to another, built on the shared transaction
 * form with a budget field in the account field's place. Host setters, pre-filling and the user's
 * own choices all end up in that field, and sourceBudget and targetBudget read it back for
 * currencies, checks and saving. When the user has exactly two budgets, choosing one side can fill
 * the other. A description is written automatically until descriptionChangedByUser_ is set.
 * tapDone gathers the fields and has the facade create or edit the transfer.
 */
#include "app/planning/budgets/BudgetTransferTransactionVC.h"

#include "app/toolkit/TLDelayedPerform.h"
#include "app/transactions/fields/BudgetsTableViewController.h"
#include "app/transactions/fields/TransactionAccountField.h"
#include "app/transactions/forms/TransactionsVC.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "core/model/Budget.h"

#include <QPointer>
#include <cmath>
#include <typeinfo>

namespace {

QString filled(const char* key, const QStringList& values)
{
    return fillPlaceholders(LSTR(QString::fromLatin1(key)), values);
}

std::shared_ptr<Budget> lastOf(const std::vector<std::shared_ptr<Budget>>& list)
{
    return list.empty() ? nullptr : list.back();
}

// No budget gives an empty list, not a list holding null, so passing it to the field clears that
// side.
std::vector<std::shared_ptr<Budget>> listOf(const std::shared_ptr<Budget>& b)
{
    return b ? std::vector<std::shared_ptr<Budget>>{b} : std::vector<std::shared_ptr<Budget>>{};
}

// Whether the date lies strictly before the budget's start (no budget: no).
bool beforeStart(const Date& date, const std::shared_ptr<Budget>& budget)
{
    // A budget without a start date never blocks a date, and a date equal to the start is
    // accepted.
    const auto start = budget ? budget->startDate() : std::nullopt;
    return start && date.timeIntervalSince1970() < start->timeIntervalSince1970();
}

} // namespace

BudgetTransferTransactionVC::BudgetTransferTransactionVC()
{
    // The budget field stands where the account field of the other forms is.
    accountBox_ = TransactionDataSelectorField::createWithViewController<TransactionBudgetField>(this, this);
    accountBox_->setIsToSectionVisible(true);
    accountBox_->setIsMultipleSelection(false);
    accountBox_->setTitle(LSTR(QStringLiteral("LBL_TRANSFER_BUDGET_LBL1")));
    amountBox_->setAllowsNegative(false);
    amountBox_->setIsCurrencyBtnActive(false);
    setIgnoreAccountSetting(true);
}

BudgetTransferTransactionVC::~BudgetTransferTransactionVC() = default;

void BudgetTransferTransactionVC::registerWithTransactionWindow()
{
    TransactionsVC::registerFormFactory(TransactionsVC::BudgetTransfer, [](bool) { return std::make_unique<BudgetTransferTransactionVC>(); });
}

TransactionBudgetField* BudgetTransferTransactionVC::budgetBox() const
{
    // The cast is unchecked: it holds because the constructor puts a TransactionBudgetField into
    // accountBox_. Replacing that field with another type would break every use of budgetBox().
    return static_cast<TransactionBudgetField*>(accountBox_.get());
}

bool BudgetTransferTransactionVC::isSupportedTransaction(const std::shared_ptr<Transaction>& t) const
{
    // Compares the exact type, so a class derived from TransferBudgetTransaction is not taken,
    // although the casts in the pre-fill methods would accept one.
    return t && typeid(*t) == typeid(TransferBudgetTransaction);
}

void BudgetTransferTransactionVC::viewDidLoad()
{
    TransactionStepsVC::viewDidLoad();
    budgetBox()->setIsToSectionVisible(true);
    budgetBox()->setIsMultipleSelection(false);
    budgetBox()->setTitle(LSTR(QStringLiteral("LBL_TRANSFER_BUDGET_LBL1")));
    if (auto* to = budgetBox()->toTitle())
        to->setStringValue(LSTR(QStringLiteral("LBL_TRANSFER_BUDGET_LBL2")));
    setTranslatedText();
    // An edited or duplicated transfer has already brought its own date, which must not be
    // overwritten here.
    if (!isEditMode() && !transactionToDuplicate_)
        dateBox_->setDate(Date::now());
    dateBox_->setShowReceiveSection(false);
    doneButton2_->setEnabled(false);
    secondAmountField_->setHidden(true);
    // The host may have given the budgets before the fields were placed.
    if (!isEditMode() && !transactionToDuplicate_) {
        // Goes through the setters again so that the selection, description and currencies are all
        // set on the loaded fields. For an edit or a copy this is skipped, as takeBudgetsOf has
        // filled them from the transaction.
        if (fromBudget_)
            setTransactionFromBudget(fromBudget_);
        if (toBudget_)
            setTransactionToBudget(toBudget_);
    }
    amountBox_->updateTransferTitles();
    updateForms();
}

void BudgetTransferTransactionVC::setTranslatedText()
{
    titleLabel_->setStringValue(LSTR(QStringLiteral("LBL_BUDGET_TRANSFER")));
    cancelButton_->setTitle(LSTR(QStringLiteral("BTN_CANCEL")));
    doneButton_->setTitle(LSTR(QStringLiteral("BTN_SAVE")));
    backButton2_->setTitle(LSTR(QStringLiteral("BTN_BACK")));
    doneButton2_->setTitle(LSTR(QStringLiteral("BTN_SAVE")));
}

// ---- the two budgets ---------------------------------------------------------------------------

std::shared_ptr<Budget> BudgetTransferTransactionVC::sourceBudget() const { return lastOf(budgetBox()->selectedBudgets()); }
std::shared_ptr<Budget> BudgetTransferTransactionVC::targetBudget() const { return lastOf(budgetBox()->selectedToBudgets()); }

// Answers only when the user has exactly two budgets and the given one is among them; with one,
// three or an unknown budget there is no single other to choose, so null.
std::shared_ptr<Budget> BudgetTransferTransactionVC::otherBudgetOfTwo(const std::shared_ptr<Budget>& budget) const
{
    const auto all = BudgetsTableViewController::userBudgets();
    if (!budget || all.size() != 2)
        return nullptr;
    return all[0] == budget ? all[1] : all[1] == budget ? all[0] : nullptr;
}

void BudgetTransferTransactionVC::applyAutomaticDescription()
{
    // Text the user typed is never replaced. The text is also left as it is unless each side has
    // exactly one budget, since both names are needed.
    if (descriptionChangedByUser_)
        return;
    const auto from = budgetBox()->selectedBudgets();
    const auto to = budgetBox()->selectedToBudgets();
    if (from.size() == 1 && to.size() == 1)
        descriptionBox_->setText(filled("TRANSFER_BETWEEN_A_B", {from.front()->name(), to.front()->name()}));
}

// The currencies come from the budgets alone.
void BudgetTransferTransactionVC::followBudgets()
{
    // A side without a budget keeps the currency it had, so clearing a choice does not blank the
    // amount field.
    if (auto from = sourceBudget())
        amountBox_->setFromCurrency(from->currencyName());
    if (auto to = targetBudget())
        amountBox_->setToCurrency(to->currencyName());
    amountBox_->updateTransferTitles();
    updateForms();
}

void BudgetTransferTransactionVC::setTransactionFromBudget(const std::shared_ptr<Budget>& budget)
{
    fromBudget_ = budget;
    budgetBox()->setSelectedBudgets(listOf(budget));
    // A budget cannot stand on both sides. With budgets A and B and A as target, choosing A as
    // source first clears the target, and the step below then makes B the target.
    if (budget && targetBudget() == budget)
        budgetBox()->setSelectedToBudgets({});
    if (auto other = otherBudgetOfTwo(budget)) {
        toBudget_ = other;
        budgetBox()->setSelectedToBudgets({other});
    }
    applyAutomaticDescription();
    followBudgets();
}

void BudgetTransferTransactionVC::setTransactionToBudget(const std::shared_ptr<Budget>& budget)
{
    toBudget_ = budget;
    budgetBox()->setSelectedToBudgets(listOf(budget));
    // The new target pushes the same budget out of the source. Unlike the source setter, this one
    // picks no replacement itself, even with two budgets; fieldDidChanged does that when the field
    // reports a change.
    if (budget && sourceBudget() == budget)
        budgetBox()->setSelectedBudgets({});
    applyAutomaticDescription();
    followBudgets();
}

void BudgetTransferTransactionVC::fieldDidChanged(TransactionDataSelectorField* field)
{
    if (field == accountBox_.get()) {
        const auto all = BudgetsTableViewController::userBudgets();
        if (all.size() == 2) {
            const auto from = budgetBox()->selectedBudgets();
            const auto to = budgetBox()->selectedToBudgets();
            // With two budgets, a chosen source and no target makes the other budget the target.
            // When both sides are already filled, neither branch touches them.
            if (!from.empty() && to.empty()) {
                if (auto other = otherBudgetOfTwo(from.back()))
                    budgetBox()->setSelectedToBudgets({other});
            } else if (from.empty()) {
                // The source is empty: it takes what the target does not hold, so with A and B and
                // target B it becomes A.
                std::vector<std::shared_ptr<Budget>> rest;
                for (const auto& b : all)
                    if (std::find(to.begin(), to.end(), b) == to.end())
                        rest.push_back(b);
                budgetBox()->setSelectedBudgets(rest);
            }
        }
        // Taken only after the automatic fill, so the members hold the completed pair and not just
        // what the user picked.
        fromBudget_ = sourceBudget();
        toBudget_ = targetBudget();
        applyAutomaticDescription();
        followBudgets();
    } else if (field == amountBox_.get()) {
        amountBox_->updateTransferTitles();
        updateForms();
    }
    updateDoneButtonTitle();
}

std::vector<std::shared_ptr<StringHistoryItem>> BudgetTransferTransactionVC::transactionDescriptionFieldNeedItems(TransactionDescriptionField*)
{
    // Suggestions come from the source budget's earlier transfer descriptions; without a source
    // there are none.
    auto from = sourceBudget();
    return from ? Budget::filteredHistoryStringsArray(QString(), from->lastUsedTransferDescsArray())
                : std::vector<std::shared_ptr<StringHistoryItem>>{};
}

std::vector<TransactionDataSelectorField*> BudgetTransferTransactionVC::fieldsForCustomFormSectionType(int section)
{
    // The first section holds what a transfer needs, the second notes and images, and any other
    // index is empty. Payee and category appear in neither, which is why validateFields drops the
    // base's complaints about them.
    if (section == 0)
        return {accountBox_.get(), amountBox_.get(), dateBox_.get(), descriptionBox_.get()};
    if (section == 1)
        return {notesBox_.get(), attachImageBox_.get()};
    return {};
}

// ---- pre-filling -------------------------------------------------------------------------------

void BudgetTransferTransactionVC::takeBudgetsOf(const std::shared_ptr<TransferBudgetTransaction>& t, bool absoluteAmount)
{
    auto from = t->budgetFrom();
    auto to = t->budgetTo();
    fromBudget_ = from;
    toBudget_ = to;
    budgetBox()->setSelectedBudgets(listOf(from));
    budgetBox()->setSelectedToBudgets(listOf(to));
    // A stored rate of 0 counts as 1, otherwise the target amount would become 0. When editing, an
    // amount of -50 with rate 1.2 shows 50 on the source side and 60 on the target side.
    const double rate = t->currencyExchangeRate() != 0 ? t->currencyExchangeRate() : 1.0;
    amountBox_->setFromCurrency(from ? from->currencyName() : QString());
    amountBox_->setFromAmount(absoluteAmount ? std::fabs(t->amount()) : t->amount());
    amountBox_->setToCurrency(to ? to->currencyName() : QString());
    amountBox_->setToAmount(std::fabs(t->amount() * rate));
    amountBox_->setExchangeRate(rate);
    notesBox_->setText(t->notes());
    tagsBox_->setTagsNames(t->tagsNames());
}

void BudgetTransferTransactionVC::setTransactionToEdit(const std::shared_ptr<Transaction>& t)
{
    // Any other kind of transaction is ignored and leaves the form as it was.
    auto transfer = std::dynamic_pointer_cast<TransferBudgetTransaction>(t);
    if (!transfer)
        return;
    transactionToEdit_ = t;
    takeBudgetsOf(transfer, true);
    const QString fromName = fromBudget_ ? fromBudget_->name() : QString();
    const QString toName = toBudget_ ? toBudget_->name() : QString();
    const QString automatic = filled("TRANSFER_BETWEEN_A_B", {fromName, toName});
    // The system's own text of an older version follows the budgets again.
    if (t->desc() == filled("TRANSFER_FROM_A", {fromName}) || t->desc() == automatic) {
        descriptionBox_->setText(automatic);
        descriptionChangedByUser_ = false;
    } else {
        // Any other text counts as the user's own, so a later change of budgets leaves it alone.
        descriptionBox_->setText(t->desc());
        descriptionChangedByUser_ = true;
    }
    dateBox_->setDate(t->date().value_or(Date::now()));
    attachImageBox_->setImagesArray(storedImagesOf(t));
    amountBox_->updateTransferTitles();
    updateForms();
}

void BudgetTransferTransactionVC::setTransactionToDuplicate(const std::shared_ptr<Transaction>& t)
{
    auto transfer = std::dynamic_pointer_cast<TransferBudgetTransaction>(t);
    if (!transfer)
        return;
    transactionToDuplicate_ = t;
    takeBudgetsOf(transfer, false);
    const QString toName = toBudget_ ? toBudget_->name() : QString();
    if (t->desc() == filled("TRANSFER_TO_A", {toName}) && fromBudget_ && toBudget_) {
        // Must be cleared before the call, because applyAutomaticDescription returns at once while
        // the flag is set.
        descriptionChangedByUser_ = false;
        applyAutomaticDescription();
    } else {
        descriptionBox_->setText(t->desc());
        descriptionChangedByUser_ = true;
    }
    // A budget transfer has no account whose recent use could date the copy: today.
    dateBox_->setDate(Date::now());
    attachImageBox_->setImagesArray(copiedImagesOf(t));
    amountBox_->updateTransferTitles();
    updateForms();
}

// ---- checks and save ---------------------------------------------------------------------------

std::vector<TransactionDataSelectorField*> BudgetTransferTransactionVC::validateFields()
{
    // The base's list comes first and is thinned before this form adds its own findings; the other
    // way round, the erase would also remove the account field reported below.
    auto invalid = TransactionStepsVC::validateFields();
    // The base asks for an account, a payee or a category: this form has none.
    std::erase_if(invalid, [this](TransactionDataSelectorField* f) {
        return f == accountBox_.get() || f == payeeBox_.get() || f == categoryBox_.get();
    });
    // Adds a field once, as the base may already have reported it, the date for example.
    auto add = [&](TransactionDataSelectorField* f) {
        if (std::find(invalid.begin(), invalid.end(), f) == invalid.end())
            invalid.push_back(f);
    };
    // Both parts, read from the field as it is now, not as the host gave them.
    const auto from = sourceBudget();
    const auto to = targetBudget();
    // Both sides must be chosen and must differ.
    if (!from || !to || from == to)
        add(accountBox_.get());
    const Date date = dateBox_->date();
    // The date must suit both budgets. A missing budget does not make the date invalid, so then
    // only the budget field is reported for it.
    if (beforeStart(date, from) || beforeStart(date, to))
        add(dateBox_.get());
    return invalid;
}

void BudgetTransferTransactionVC::tapDone(int)
{
    // A second tap after a save has begun would otherwise create the transfer twice.
    if (transferSaved_)
        return;
    auto* facade = facadeForValidSave(QStringLiteral("Create Transaction / Budget Transfer"));
    if (!facade)
        return;
    // The rate is 1 when none is given, when it is 0, or when both currencies are the same,
    // whatever the field still holds from an earlier pair of budgets.
    double rate = amountBox_->exchangeRate().value_or(1.0);
    if (amountBox_->isCurrencySame() || rate == 0)
        rate = 1.0;
    const BudgetTransferFields fields{.fromBudget = sourceBudget(),
                                      .toBudget = targetBudget(),
                                      .description = descriptionBox_->text(),
                                      .notes = notesBox_->text(),
                                      .amount = amountBox_->fromAmount().value_or(0.0),
                                      .exchangeRate = rate,
                                      .date = dateBox_->date(),
                                      .images = imageSources()};
    // Saved once: the controls go before the facade is asked.
    transferSaved_ = true;
    setSaveControlsEnabled(false);
    if (auto* tf = transactionAmountTextField())
        tf->setEnabled(false);

    // Editing needs both edit mode and a budget transfer to edit; in every other case a new
    // transfer is made.
    auto editing = std::dynamic_pointer_cast<TransferBudgetTransaction>(transactionToEdit_);
    if (isEditMode() && editing)
        made_ = facade->editTransferBudgetTransaction(editing, fields);
    else
        made_ = facade->createTransferTransactionFromBudget(fields);
    if (!made_) {
        logMessage("General", LogLevel::Warning, "Budget transfer not saved");
        // The flag must be reset, or the guard at the top would swallow the user's next attempt.
        transferSaved_ = false;
        reopenAfterRefusedSave(QStringLiteral("ALERT_TRANSFER_NOT_SAVED"));
        return;
    }
    // Only a new transfer gets this step; an edited one goes straight to closing the form.
    if (!(isEditMode() && editing))
        afterNewTransactionSaved(made_);
    dismissAfterSave();
}
