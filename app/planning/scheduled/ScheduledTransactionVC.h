#pragma once
// The base of the scheduled expense, income and transfer forms: the two-step
// form without cheque number and attachments, with the repetition block, the
// date always with its time, one account and no currency conversion. It fills
// itself from a schedule being edited or duplicated, or from an ordinary
// transaction being turned into a schedule, and validates the way schedules
// need (the amount may stay empty unless a split or auto-pay needs it).
//
// Saving is common to the three kinds: the concrete form says what its
// fields mean (fieldsToSave), the base makes the one facade call, in edit
// mode an update (which turns the schedule into this form's kind when the
// user switched tabs), else a create. Save is disabled before that call, so a
// form saves once; a call the library refuses leaves the form open with what
// the user typed. The form's delegate, the bills screen, closes it after a
// save or a delete; without one the form closes itself. Main thread only.
#include "app/transactions/fields/TransactionRepeatField.h"
#include "app/transactions/forms/ScheduledTransactionForm.h"
#include "app/transactions/forms/TransactionStepsVC.h"
#include "core/planning/TalloraManagerST.h"

#include <memory>

class ScheduledTransactionVC;

// What a scheduled form tells the screen that opened it.
class CreateScheduledTransactionControllerDelegate {
public:
    virtual ~CreateScheduledTransactionControllerDelegate() = default;
    virtual void createScheduledTransactionControllerDidCreate(ScheduledTransactionVC* form,
                                                               const std::shared_ptr<ScheduledTransactionHandler>& handler) = 0;
    virtual void createScheduledTransactionControllerDidUpdate(ScheduledTransactionVC* form,
                                                               const std::shared_ptr<ScheduledTransactionHandler>& handler) = 0;
    virtual void createScheduledTransactionControllerDidDelete(ScheduledTransactionVC* form,
                                                               const std::shared_ptr<ScheduledTransactionHandler>& handler) = 0;
};

class ScheduledTransactionVC : public TransactionStepsVC, public ScheduledTransactionForm {
    Q_OBJECT
public:
    ScheduledTransactionVC();
    ~ScheduledTransactionVC() override;

    // The calendar-unit values of the repetition field and the week rule: a
    // stored day repetition that is a multiple of 7 shows as weeks.
    struct ShownPeriod {
        qint64 period = 1;
        int unit = TransactionRepeatField::Month;
    };
    static ShownPeriod shownPeriod(qint64 duration, unsigned units);
    // The amount a form shows for a stored one: expenses negated, incomes as
    // stored, anything else absolute.
    enum class AmountSign { Expense, Income, Other };
    static double shownAmount(AmountSign sign, double stored);

    virtual TalloraManagerST::Kind scheduledKind() const = 0;
    // YES only for a schedule of this form's own kind.
    virtual bool isSupportedScheduledTransaction(const std::shared_ptr<ScheduledTransactionHandler>& handler) const = 0;
    // YES for the ordinary kinds this form takes over.
    virtual bool canConvertTransaction(const std::shared_ptr<Transaction>&) const { return false; }

    TransactionRepeatField* repeatBox() const { return repeatBox_.get(); }
    TLImageButton* deleteButton() { view(); return deleteButton_; }
    std::shared_ptr<ScheduledTransactionHandler> transactionHandlerToEdit() const { return handlerToEdit_; }
    std::shared_ptr<ScheduledTransactionHandler> transactionHandlerToDuplicate() const { return handlerToDuplicate_; }

    // ScheduledTransactionForm
    void setTransactionHandlerToEdit(const std::shared_ptr<ScheduledTransactionHandler>& handler) override;
    void setTransactionHandlerToDuplicate(const std::shared_ptr<ScheduledTransactionHandler>& handler) override;
    void setTransactionToConvert(const std::shared_ptr<Transaction>& t) override;

    void setTransactionAccount(const std::shared_ptr<TLAccount>& account) override;
    std::vector<TransactionDataSelectorField*> validateFields() override;
    bool showCheckbook() const override { return false; }
    bool checksChequeNumbers() const override { return false; }
    std::vector<TransactionDataSelectorField*> fieldsForCustomFormSectionType(int section) override;
    TransactionDataSelectorField* viewForCustomOption(const std::shared_ptr<CustomFormsOption>& option) override;
    void fieldDidChanged(TransactionDataSelectorField* field) override;
    void updateWithAccounts(const AccountList& accounts, const QString& description, const QString& payee, double amount,
                            const QString& currency, const CategoryList& categories, const Date& date,
                            const std::vector<ImageListObject>& images, const QString& cheque, const QString& memo,
                            const QStringList& tagsNames, const QString& investmentSymbol) override;

    // What the save hands to the facade now.
    virtual ScheduledTransactionFields fieldsToSave();
    void tapDone(int fromStep) override;
    bool hasSaved() const override { return saved_; }
    // The confirmation, then the deletion of the schedule being edited.
    void tapDelete();
    // The schedule the last save made or changed.
    std::shared_ptr<ScheduledTransactionHandler> savedHandler() const { return savedHandler_; }

    void viewDidLoad() override;

protected:
    View* buildView() override;
    // The analytics action of a save ("Create Transaction / Expense" ...).
    virtual QString analyticsAction() const = 0;
    // Copies of the form's texts that each kind names.
    virtual void localizeUI() = 0;
    // The title the window shows for this form.
    void setTitles(const QString& titleKey, const QString& headerKey);
    // Fills the fields from a schedule (edit and duplicate).
    virtual void fillFromScheduledTransaction(const std::shared_ptr<ScheduledTransactionHandler>& handler);
    void fillRepetitionFrom(const ScheduledTransactionHandler& handler);
    void updateAutoSkipLabel();
    CreateScheduledTransactionControllerDelegate* scheduledDelegate() const;
    // The accounts of the signed-in user.
    static std::vector<std::shared_ptr<TLAccount>> userAccounts();
    // The common values of every kind: account, repetition, texts, split.
    ScheduledTransactionFields commonFields();

    std::unique_ptr<TransactionRepeatField> repeatBox_;
    std::shared_ptr<ScheduledTransactionHandler> handlerToEdit_;
    std::shared_ptr<ScheduledTransactionHandler> handlerToDuplicate_;
    TLImageButton* deleteButton_ = nullptr;

private:
    void deleteConfirmed();
    bool saved_ = false;
    std::shared_ptr<ScheduledTransactionHandler> savedHandler_;
};
