/*
 * Carries a scheduled form from prefill to save: values come in from a schedule or an ordinary
 * transaction, are checked, and go out through TalloraManagerST as a create, an update or a
 * delete. The prefill methods write straight into the field boxes, and commonFields reads the same
 * boxes back at save time. Edit mode together with handlerToEdit_ turns a save into an update, so
 * the mode has to be set before the handler is passed in. saved_ is shared by saving and deleting:
 * once either has gone through, further taps do nothing. tapDone runs no validation itself, so its
 * caller has to call validateFields first.
 */
#include "app/planning/scheduled/ScheduledTransactionVC.h"

#include "app/toolkit/TLDelayedPerform.h"
#include "app/transactions/TransactionAlerts.h"
#include "app/transactions/forms/TransactionFormHooks.h"
#include "core/foundation/AnalyticsHelper.h"
#include "core/foundation/Logging.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AppSettings.h"
#include "core/model/Payee.h"
#include "core/model/Transaction.h"
#include "core/model/User.h"
#include "core/planning/PlanningClock.h"
#include "core/model/ScheduledTransactionHandler.h"

#include <cmath>

// Without a manager or a signed-in user the list is empty, so callers test its size and need no
// null check.
std::vector<std::shared_ptr<TLAccount>> ScheduledTransactionVC::userAccounts()
{
    auto* facade = TalloraManager::sharedManager();
    auto user = facade ? facade->getUser() : nullptr;
    return user ? user->accounts() : std::vector<std::shared_ptr<TLAccount>>{};
}

// The date and time parts are switched on before expectedHeight is asked, so the height fits the
// final content. updateAutoSkipLabel writes to repeatBox_, which therefore has to be created
// earlier.
ScheduledTransactionVC::ScheduledTransactionVC()
{
    descriptionBox_->setAllowItemsListAppearing(false);
    amountBox_->setIsConversionAllowed(false);
    accountBox_->setIsMultipleSelection(false);
    repeatBox_ = TransactionDataSelectorField::createWithViewController<TransactionRepeatField>(this, this);
    repeatBox_->setIsRepeat(true);
    setIgnoreTimeSettings(true);
    dateBox_->setShowDate(true);
    dateBox_->setShowTime(true);
    dateBox_->setHeight(dateBox_->expectedHeight());
    updateAutoSkipLabel();
}

// Runs before repeatBox_ and the base's parts are destroyed, so the field leaves its superview
// while it is still whole.
ScheduledTransactionVC::~ScheduledTransactionVC()
{
    if (repeatBox_ && repeatBox_->superview())
        repeatBox_->removeFromSuperview();
}

// 14 days become 2 weeks, 10 days stay 10 days, and 14 months stay 14 months because the unit is
// tested first. A duration of 0 is divisible by 7 too, hence the test for a positive value.
// commonFields reads the unit back from the field, so a schedule opened as 14 days is sent as 2
// weeks.
ScheduledTransactionVC::ShownPeriod ScheduledTransactionVC::shownPeriod(qint64 duration, unsigned units)
{
    if (units == TransactionRepeatField::Day && duration > 0 && duration % 7 == 0)
        return {duration / 7, TransactionRepeatField::Week};
    return {duration, int(units)};
}

// An expense stored as -25 shows 25, and one stored as +25 shows -25, so an unusual sign stays
// visible. An income of -25 stays -25, while Other shows 25 for both.
double ScheduledTransactionVC::shownAmount(AmountSign sign, double stored)
{
    switch (sign) {
    case AmountSign::Expense: return -stored;
    case AmountSign::Income: return stored;
    case AmountSign::Other: break;
    }
    return std::fabs(stored);
}

// The base has to build first because step1View_ receives the delete button. The button starts
// hidden; viewDidLoad decides whether it appears.
View* ScheduledTransactionVC::buildView()
{
    View* root = TransactionStepsVC::buildView();
    deleteButton_ = makeButton(QStringLiteral("BTN_DELETE"), {20, 12, 96, 30});
    deleteButton_->setAutoresizingMask(View::MaxXMargin | View::MaxYMargin);
    deleteButton_->setHandler([this](platform::ui::Control*) { tapDelete(); });
    deleteButton_->setHidden(true);
    step1View_->addSubview(deleteButton_);
    return root;
}

// localizeUI writes into the buttons and labels, so it needs the built view. Return is bound to
// the first step's button and taken off the second one.
void ScheduledTransactionVC::viewDidLoad()
{
    TransactionStepsVC::viewDidLoad();
    localizeUI();
    doneButton_->setKeyEquivalent(QStringLiteral("\r"));
    doneButton2_->setKeyEquivalent(QString());
    doneButton_->setEnabled(true);
    cancelButton_->setEnabled(true);
    // The handler may arrive before or after the view loads: this covers the first case, the
    // setTransactionHandlerToEdit methods the second.
    deleteButton_->setHidden(!(isEditMode() && handlerToEdit_));
    // A user with a single account has nothing to choose, so it is selected here. The call is
    // virtual: in the transfer form the override runs and sets the source side.
    const auto accounts = userAccounts();
    if (accounts.size() == 1)
        setTransactionAccount(accounts.front());
}

// titleKey is looked up here, while headerKey goes to setLabel as given. It writes to
// deleteButton_ and the other controls, so the view must have been built.
void ScheduledTransactionVC::setTitles(const QString& titleKey, const QString& headerKey)
{
    titleLabel_->setStringValue(LSTR(titleKey));
    setLabel(headerLabel_, headerKey);
    doneButton_->setTitle(LSTR(QStringLiteral("BTN_SAVE")));
    cancelButton_->setTitle(LSTR(QStringLiteral("BTN_CANCEL")));
    deleteButton_->setTitle(LSTR(QStringLiteral("BTN_DELETE")));
    backButton2_->setTitle(LSTR(QStringLiteral("BTN_BACK")));
    doneButton2_->setTitle(LSTR(QStringLiteral("BTN_SAVE")));
    totalTitleLabel_->setStringValue(LSTR(QStringLiteral("LBL_TOTAL_AMOUNT")));
}

// The cast gives null both without a delegate and with one of another type; callers then close the
// form themselves.
CreateScheduledTransactionControllerDelegate* ScheduledTransactionVC::scheduledDelegate() const
{
    return dynamic_cast<CreateScheduledTransactionControllerDelegate*>(delegate());
}

// The test for an empty selection keeps the label off while no account is chosen. Nothing here
// recomputes it by itself, so code that changes the selection has to call this afterwards.
void ScheduledTransactionVC::updateAutoSkipLabel()
{
    repeatBox_->setShowAutoSkipLabel(!transactionAccounts().empty() && accountBox_->isAllSelectedAccountsOB());
}

// ---- layout ----------------------------------------------------------------------------------

std::vector<TransactionDataSelectorField*> ScheduledTransactionVC::fieldsForCustomFormSectionType(int section)
{
    auto fields = TransactionStepsVC::fieldsForCustomFormSectionType(section);
    // Cheque number and attachment are dropped from whatever section the base put them in. The
    // list holds plain pointers; the form keeps owning the fields.
    fields.erase(std::remove_if(fields.begin(), fields.end(),
                                [this](TransactionDataSelectorField* f) { return f == checkBox_.get() || f == attachImageBox_.get(); }),
                 fields.end());
    // Repetition belongs to section 0 alone and comes last there.
    if (section == 0)
        fields.push_back(repeatBox_.get());
    return fields;
}

TransactionDataSelectorField* ScheduledTransactionVC::viewForCustomOption(const std::shared_ptr<CustomFormsOption>& option)
{
    const QString name = option->optionName();
    // Either option takes both fields out of the view tree, so it does not matter which of the two
    // is handled first or whether the other one comes at all.
    if (name == QStringLiteral("useCheckNumber") || name == QStringLiteral("useAttachInForm")) {
        for (TransactionDataSelectorField* f : {static_cast<TransactionDataSelectorField*>(checkBox_.get()),
                                                static_cast<TransactionDataSelectorField*>(attachImageBox_.get())})
            if (f->superview())
                f->removeFromSuperview();
        return nullptr;
    }
    if (name == QStringLiteral("dateAndTime")) {
        // A schedule's time of day matters whatever the user's form settings say.
        TransactionStepsVC::viewForCustomOption(option);
        // The base's returned view is dropped; date and time are switched on after its call so
        // that its handling of the option cannot leave one of them off. The object name then
        // carries the option's page.
        dateBox_->setShowDate(true);
        dateBox_->setShowTime(true);
        dateBox_->setObjectName(QString::number(option->page()));
        return dateBox_.get();
    }
    return TransactionStepsVC::viewForCustomOption(option);
}

// ---- prefill ---------------------------------------------------------------------------------

void ScheduledTransactionVC::setTransactionAccount(const std::shared_ptr<TLAccount>& account)
{
    TransactionStepsVC::setTransactionAccount(account);
    const auto accounts = userAccounts();
    // With no account or one, the selection becomes the user's whole list, whatever was passed in:
    // a null account still selects the only one. From two accounts on, the base's selection stands
    // and the account setting is ignored.
    if (accounts.size() < 2) {
        accountBox_->setSelectedAccounts(accounts);
        setIgnoreAccountSetting(false);
    } else {
        setIgnoreAccountSetting(true);
    }
    updateAutoSkipLabel();
}

// Outside edit mode the handler is kept but the fields stay untouched. A null handler hides the
// delete button and also leaves the fields as they are.
void ScheduledTransactionVC::setTransactionHandlerToEdit(const std::shared_ptr<ScheduledTransactionHandler>& handler)
{
    handlerToEdit_ = handler;
    if (isEditMode() && handler)
        fillFromScheduledTransaction(handler);
    if (isViewLoaded())
        deleteButton_->setHidden(!(isEditMode() && handlerToEdit_));
}

// Fills the fields without looking at the edit mode. handlerToEdit_ is not set here, so a
// duplicate on its own is saved as a new schedule.
void ScheduledTransactionVC::setTransactionHandlerToDuplicate(const std::shared_ptr<ScheduledTransactionHandler>& handler)
{
    handlerToDuplicate_ = handler;
    if (handler)
        fillFromScheduledTransaction(handler);
}

// For a schedule that does not repeat, period, unit and installments keep their earlier values in
// the field; commonFields then sends 0 for duration and installments.
void ScheduledTransactionVC::fillRepetitionFrom(const ScheduledTransactionHandler& h)
{
    repeatBox_->setIsRepeat(h.isRepeatable());
    repeatBox_->setIsAutopay(h.autoPay());
    updateAutoSkipLabel();
    if (h.isRepeatable()) {
        const ShownPeriod p = shownPeriod(h.duration(), h.durationUnits());
        repeatBox_->setRepeatPeriod(long(p.period));
        repeatBox_->setRepeatUnit(p.unit);
        repeatBox_->setInstallments(long(h.installments()));
    }
}

// The handler must not be null; both callers in this class check it.
void ScheduledTransactionVC::fillFromScheduledTransaction(const std::shared_ptr<ScheduledTransactionHandler>& h)
{
    descriptionBox_->setText(h->desc());
    notesBox_->setText(h->notes());
    payeeBox_->setPayee(h->payee() ? h->payee()->name() : QString());
    tagsBox_->setTagsNames(h->tagsNames());
    amountBox_->setFromCurrency(h->currencyName());
    const AmountSign sign = std::dynamic_pointer_cast<ScheduledWithdrawTransactionHandler>(h)  ? AmountSign::Expense
                            : std::dynamic_pointer_cast<ScheduledDepositTransactionHandler>(h) ? AmountSign::Income
                                                                                               : AmountSign::Other;
    // An amount of at most 0.00001 either way counts as not given and leaves the field empty
    // instead of showing 0.
    if (std::fabs(h->amount()) > 0.00001)
        amountBox_->setFromAmount(shownAmount(sign, h->amount()));
    else
        amountBox_->setFromAmount(std::nullopt);
    auto account = h->account();
    accountBox_->setSelectedAccounts(account ? AccountList{account} : AccountList{});
    // The split is emptied before the kind is checked, so amounts from an earlier fill cannot stay
    // when the schedule is of another kind.
    transactionCategoriesMoneyArray().clear();
    if (isSupportedScheduledTransaction(h)) {
        categoryBox_->setSelectedCategories(h->categoriesArray());
        transactionCategoriesMoneyArray() = h->categoriesMoneyArray();
    }
    // A schedule without a first date starts from the current planning time.
    dateBox_->setDate(h->firstExecuteDate().value_or(planning::now()));
    // This comes after the account selection because it refreshes the auto-skip label from the
    // selected accounts.
    fillRepetitionFrom(*h);
    updateForms();
}

// The repetition is not touched, since an ordinary transaction has none to copy. Without an
// account the currency stays as it was.
void ScheduledTransactionVC::setTransactionToConvert(const std::shared_ptr<Transaction>& t)
{
    if (!t)
        return;
    descriptionBox_->setText(t->desc());
    notesBox_->setText(t->notes());
    payeeBox_->setPayee(t->payee() ? t->payee()->name() : QString());
    tagsBox_->setTagsNames(t->tagsNames());
    auto account = t->account();
    if (account)
        amountBox_->setFromCurrency(account->currencyName());
    const SourceKind kind = sourceKindOf(t);
    const AmountSign sign = kind == SourceKind::Expense ? AmountSign::Expense
                            : kind == SourceKind::Income ? AmountSign::Income
                                                         : AmountSign::Other;
    // An expense stored as -40 shows 40. Unlike the fill from a schedule, there is no cut-off for
    // tiny amounts here.
    amountBox_->setFromAmount(shownAmount(sign, t->amount()));
    accountBox_->setSelectedAccounts(account ? AccountList{account} : AccountList{});
    transactionCategoriesMoneyArray().clear();
    // Texts, account and amount are taken from a transaction of another kind as well; categories
    // and split are not, because they may not fit this form.
    if (canConvertTransaction(t)) {
        categoryBox_->setSelectedCategories(t->categoriesArray());
        transactionCategoriesMoneyArray() = t->categoriesMoneyArray();
    }
    if (auto d = t->date())
        dateBox_->setDate(*d);
    updateAutoSkipLabel();
    updateForms();
}

void ScheduledTransactionVC::updateWithAccounts(const AccountList& accounts, const QString& description, const QString& payee,
                                                double amount, const QString& currency, const CategoryList& categories,
                                                const Date& date, const std::vector<ImageListObject>& images, const QString& cheque,
                                                const QString& memo, const QStringList& tagsNames, const QString& investmentSymbol)
{
    TransactionStepsVC::updateWithAccounts(accounts, description, payee, amount, currency, categories, date, images, cheque, memo,
                                           tagsNames, investmentSymbol);
    // The label depends on the accounts the base has just filled in, so it is refreshed last.
    updateAutoSkipLabel();
}

void ScheduledTransactionVC::fieldDidChanged(TransactionDataSelectorField* field)
{
    TransactionStepsVC::fieldDidChanged(field);
    // The base allows conversion again for a single account; a schedule never converts.
    amountBox_->setIsConversionAllowed(false);
    if (field == accountBox_.get()) {
        // The last selected account gives the currency, and commonFields saves that same account,
        // so the two match.
        const auto accounts = transactionAccounts();
        if (!accounts.empty())
            amountBox_->setFromCurrency(accounts.back()->currencyName());
        updateAutoSkipLabel();
    }
}

// ---- validation --------------------------------------------------------------------------------

std::vector<TransactionDataSelectorField*> ScheduledTransactionVC::validateFields()
{
    // The result lists the fields to mark, each added here at most once; an empty list means the
    // form may be saved.
    auto invalid = TransactionStepsVC::validateFields();
    auto has = [&](TransactionDataSelectorField* f) { return std::find(invalid.begin(), invalid.end(), f) != invalid.end(); };
    auto add = [&](TransactionDataSelectorField* f) {
        if (!has(f))
            invalid.push_back(f);
    };
    if (!repeatBox_->isValid())
        add(repeatBox_.get());
    const auto amount = amountBox_->fromAmount();
    // Takes back the base's complaint about a zero amount or one the field accepts for multi-edit.
    // It has to run before the stricter checks below, which may put the field back.
    if (has(amountBox_.get()) && ((amount && *amount == 0) || amountBox_->isValidForMultiEdit()))
        invalid.erase(std::find(invalid.begin(), invalid.end(), amountBox_.get()));
    // An amount has to be there to be divided over several accounts or categories. An empty one
    // counts as 0, and the currency decides what is zero.
    if (transactionAccounts().size() >= 2 || categories().size() >= 2) {
        if (NumberFormatHelper::isCurrencyNumberZero(amount.value_or(0.0), amountBox_->fromCurrency()))
            add(amountBox_.get());
    }
    // With auto-pay on, an amount of 0 that was let through above is marked again. The check also
    // opens an alert, so calling validateFields just to ask whether the form is valid has a
    // visible effect.
    if (repeatBox_->isAutopay()) {
        const bool valid = amountBox_->isValid();
        if ((valid && amount.value_or(0.0) == 0) || !valid) {
            add(amountBox_.get());
            TransactionAlert alert;
            alert.messageKey = QStringLiteral("ALERT_NO_AMOUNT_WHEN_AUTO_PAY_ON");
            alert.cancelKey = QStringLiteral("BTN_DISMISS");
            alert.window = isViewLoaded() ? view()->window() : nullptr;
            TransactionAlerts::show(alert);
        }
    }
    return invalid;
}

// ---- save and delete -----------------------------------------------------------------------------

ScheduledTransactionFields ScheduledTransactionVC::commonFields()
{
    // Period and installments are sent as 0 when repetition is off, but the unit is still sent. An
    // empty amount becomes 0, and a typed one keeps the sign shown in the field; an override of
    // fieldsToSave can change it.
    ScheduledTransactionFields f;
    const auto accounts = transactionAccounts();
    f.account = accounts.empty() ? nullptr : accounts.back();
    f.isRepeatable = repeatBox_->isRepeat();
    f.executeDate = dateBox_->date();
    f.duration = f.isRepeatable ? repeatBox_->repeatPeriod().value_or(0) : 0;
    f.durationUnits = unsigned(repeatBox_->repeatUnit());
    f.installments = f.isRepeatable ? repeatBox_->installments() : 0;
    f.desc = descriptionBox_->text();
    f.payeeName = payeeBox_->payee();
    f.categories = categoryBox_->selectedCategories();
    f.categoriesMoney = transactionCategoriesMoneyArray();
    f.amount = amountBox_->fromAmount().value_or(0.0);
    f.fee = 0;
    f.currencyName = amountBox_->fromCurrency();
    f.autoPay = repeatBox_->isAutopay();
    f.notes = notesBox_->text();
    f.tagsNames = tagsBox_->tagsNames();
    return f;
}

ScheduledTransactionFields ScheduledTransactionVC::fieldsToSave()
{
    return commonFields();
}

void ScheduledTransactionVC::tapDone(int)
{
    if (saved_)
        return;
    // Recorded before the save is tried, so a refused save is counted too.
    recordCreateTransactionEvent(analyticsAction(), QStringLiteral("scheduled"));
    auto part = TalloraManagerST::shared();
    if (!part)
        return;
    const ScheduledTransactionFields f = fieldsToSave();
    // One save: nothing can send it again while the facade works or the window closes.
    saved_ = true;
    setSaveControlsEnabled(false);
    if (deleteButton_)
        deleteButton_->setEnabled(false);
    // Both conditions are needed for an update: an edit mode without a schedule creates a new one.
    const bool editing = isEditMode() && handlerToEdit_;
    const auto result = editing ? part->updateScheduledTransaction(scheduledKind(), handlerToEdit_, f)
                                : part->createScheduledTransaction(scheduledKind(), f);
    // A null result means nothing was saved. The lock is undone completely, saved_ included, or a
    // second try would return at the top.
    if (!result) {
        logMessage("ST", LogLevel::Warning, "Scheduled transaction not saved");
        saved_ = false;
        setSaveControlsEnabled(true);
        if (deleteButton_)
            deleteButton_->setEnabled(true);
        TransactionAlert alert;
        alert.messageKey = QStringLiteral("ALERT_ST_NOT_SAVED");
        alert.cancelKey = QStringLiteral("BTN_OK");
        alert.window = isViewLoaded() ? view()->window() : nullptr;
        TransactionAlerts::show(alert);
        return;
    }
    // Stored before the delegate is told, so the delegate can already read savedHandler().
    savedHandler_ = result;
    // The reminder comes a second later and captures nothing, so it does not depend on the form
    // still being there.
    if (!editing)
        TLDelayedPerform::perform(1.0, [] { TransactionFormHooks::showOtherPlatformsReminder(); });
    // Nothing touches the form after this call, because the delegate may close it.
    if (auto* d = scheduledDelegate()) {
        if (editing)
            d->createScheduledTransactionControllerDidUpdate(this, result);
        else
            d->createScheduledTransactionControllerDidCreate(this, result);
    } else {
        dismiss();
    }
}

void ScheduledTransactionVC::tapDelete()
{
    if (!handlerToEdit_ || saved_)
        return;
    // The buttons are off while the question is open, so a save cannot start beside a pending
    // delete.
    for (TLImageButton* b : {doneButton_, cancelButton_, deleteButton_})
        b->setEnabled(false);
    // The alert's callbacks may run after the form is gone; the guarded pointer then reads as null
    // and they do nothing.
    QPointer<ScheduledTransactionVC> self(this);
    TransactionAlert alert;
    alert.messageKey = QStringLiteral("ALERT_DELETE_ST");
    alert.cancelKey = QStringLiteral("BTN_CANCEL");
    alert.actionKey = QStringLiteral("BTN_DELETE");
    alert.window = view()->window();
    alert.action = [self] {
        if (self)
            self->deleteConfirmed();
    };
    // Cancelling leaves saved_ false and enables the controls again; once a deletion has set it,
    // they stay off.
    alert.dismissed = [self] {
        if (self && !self->saved_) {
            self->setSaveControlsEnabled(true);
            self->deleteButton_->setEnabled(true);
        }
    };
    TransactionAlerts::show(alert);
}

// The state is tested again because it may have changed while the question was open. Returning
// early leaves saved_ false, so the form can still be used.
void ScheduledTransactionVC::deleteConfirmed()
{
    auto part = TalloraManagerST::shared();
    if (!part || !handlerToEdit_ || saved_)
        return;
    // Set before the facade is called, which blocks a further save or delete. hasSaved() therefore
    // also reports true after a deletion.
    saved_ = true;
    // The local copy keeps the schedule alive through the delegate call even if the form and its
    // own pointer go away meanwhile.
    const auto handler = handlerToEdit_;
    part->deleteScheduledTransactionHandler(handler);
    if (auto* d = scheduledDelegate())
        d->createScheduledTransactionControllerDidDelete(this, handler);
    else
        dismiss();
}
