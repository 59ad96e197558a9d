#pragma once
// The multi-edit forms: several expenses, or several incomes, changed in
// one save. Each field shows the value the transactions share, or "Various"
// with no value where they differ. On Save a shared field is written as it
// now stands (emptied empties it everywhere); a various field only when the
// user gave it a value. Dates, times, pictures and each transaction's fee
// never change. Splits are refused. Every edit runs inside one bulk edit,
// so the store saves once and the screens hear one "Transaction bulk
// edited".
//
// A typed amount rescales a transaction's split category lines to the new
// amount (the last line takes the rounding), so they still add up. Across
// account currencies the amount cannot be typed: nothing unconverted is
// written.
#include "app/transactions/forms/DepositTransactionVC.h"
#include "app/transactions/forms/WithdrawTransactionVC.h"

#include <type_traits>

// What a multi-edit form does, shared by the expense and the income form.
class MultiEditFormSupport {
public:
    MultiEditFormSupport(TransactionStepsVC& form, bool incomes) : form_(form), incomes_(incomes) {}

    // The fields without date and pictures, amounts empty, no point-of-sale entry.
    void prepareFields();
    void showList(const std::vector<std::shared_ptr<Transaction>>& list);
    std::vector<TransactionDataSelectorField*> validate();
    // Save: checks, the refusal of splits, the cheque question, then write().
    void save();
    void write();
    bool hasWritten() const { return written_; }
    // The record of each edit of the last write, in list order.
    const std::vector<TransactionFields>& lastRequests() const { return lastRequests_; }
    TransactionFields fieldsFor(const std::shared_ptr<Transaction>& t) const;
    std::vector<TransactionDataSelectorField*> filterLayout(std::vector<TransactionDataSelectorField*> fields) const;

    bool sameAccount = false, sameDesc = false, sameNotes = false, sameSymbol = false, samePayee = false, sameTags = false,
         sameCheckNumber = false, sameCategories = false, sameCurrency = false, sameAmount = false;

    // The symbol choice that keeps each transaction's own symbol.
    static QString variousSymbolValue();

private:
    void alert(const QString& key, const QString& cancelKey);
    void setButtonsEnabled(bool on);
    // The signed amount of a transaction as the form shows it.
    double shownAmount(const std::shared_ptr<Transaction>& t) const;

    TransactionStepsVC& form_;
    bool incomes_;
    bool written_ = false;
    std::vector<TransactionFields> lastRequests_;
};

// The expense or income form turned into its multi-edit form: the same
// fields and keys, the support's checks, layout and save.
template <class Form>
class MultiEditForm : public Form {
public:
    MultiEditForm() { support_.prepareFields(); }
    MultiEditFormSupport& multiEdit() { return support_; }

    void setTransactionListToEdit(const std::vector<std::shared_ptr<Transaction>>& list) override
    {
        Form::setTransactionListToEdit(list);
        support_.showList(list);
    }
    std::vector<TransactionDataSelectorField*> validateFields() override { return support_.validate(); }
    std::vector<TransactionDataSelectorField*> fieldsForCustomFormSectionType(int section) override
    {
        return support_.filterLayout(Form::fieldsForCustomFormSectionType(section));
    }
    void tapDone(int) override { support_.write(); }
    bool hasSaved() const override { return support_.hasWritten(); }
    // No Ctrl+Return: a multi-edit has no fresh form to open.
    bool handleSpecilaKeyStroke(QKeyEvent*) override { return false; }
    void viewDidLoad() override
    {
        Form::viewDidLoad();
        this->doneButton_->setHandler([this](platform::ui::Control*) { support_.save(); });
    }

protected:
    template <class Self>
    static std::unique_ptr<Self> createLoaded()
    {
        auto form = std::make_unique<Self>();
        form->view();
        return form;
    }

private:
    MultiEditFormSupport support_{*this, std::is_base_of_v<DepositTransactionVC, Form>};
};

class MultiEditWithdrawTransactionController : public MultiEditForm<WithdrawTransactionVC> {
    Q_OBJECT
public:
    static std::unique_ptr<MultiEditWithdrawTransactionController> create() { return createLoaded<MultiEditWithdrawTransactionController>(); }
};

class MultiEditDepositTransactionController : public MultiEditForm<DepositTransactionVC> {
    Q_OBJECT
public:
    static std::unique_ptr<MultiEditDepositTransactionController> create() { return createLoaded<MultiEditDepositTransactionController>(); }
};
