#pragma once
// A window that shows every field control of the transaction forms, stacked
// as a form stacks them, over the current user's data: the account field
// hands its accounts' currency to the amount field, the description field is
// offered the remembered expense descriptions, the check field the account's
// next check number. The fields re-stack when one changes height. It lets
// the fields be seen and driven with the keyboard on their own.
#include "app/transactions/fields/TransactionCheckField.h"
#include "app/transactions/fields/TransactionDescriptionField.h"

#include <QObject>
#include <QPointer>
#include <memory>
#include <vector>

class TransactionAccountField;
class TransactionAmountField;
class TransactionCategoryField;
class TransactionDateField;
class TransactionPayeeField;
class TransactionTagsField;
class AttachImagesField;
class TransactionNoteField;
class TransactionRepeatField;
class MultiValueButtonField;
class MasterSlaveSwitchField;
class SwitchField;
namespace platform::ui {
class Window;
}

class TransactionFieldsGallery : public QObject, public TransactionDescriptionFieldDelegate, public TransactionCheckFieldDelegate {
    Q_OBJECT
public:
    TransactionFieldsGallery();
    ~TransactionFieldsGallery() override;

    // Shows the window (above the parent when given) with the keyboard on the account field.
    void show(platform::ui::Window* parent = nullptr);
    platform::ui::Window* window() const { return window_.get(); }
    const std::vector<QPointer<TransactionDataSelectorField>>& fields() const { return fields_; }

    TransactionAccountField* accountField() const { return account_; }
    TransactionDateField* dateField() const { return date_; }
    TransactionAmountField* amountField() const { return amount_; }
    TransactionCategoryField* categoryField() const { return category_; }
    TransactionPayeeField* payeeField() const { return payee_; }
    TransactionDescriptionField* descriptionField() const { return description_; }
    TransactionTagsField* tagsField() const { return tags_; }
    AttachImagesField* attachField() const { return attach_; }
    TransactionCheckField* checkField() const { return check_; }
    TransactionNoteField* memoField() const { return memo_; }
    TransactionRepeatField* repeatField() const { return repeat_; }
    MultiValueButtonField* symbolField() const { return symbol_; }
    MasterSlaveSwitchField* masterSlaveField() const { return masterSlave_; }
    SwitchField* switchField() const { return switch_; }
    int changes() const { return changes_; }

    // Stacks the fields from the top at their expected heights and chains the Tab loop.
    void layOutFields();

    void fieldDidChanged(TransactionDataSelectorField* field) override;
    void transactionDataSelectorField(TransactionDataSelectorField* field, const ObjectPtr& object) override;
    std::vector<std::shared_ptr<StringHistoryItem>> transactionDescriptionFieldNeedItems(TransactionDescriptionField* field) override;
    std::optional<QString> checkFieldNeedsNextCheck() override;

private:
    std::unique_ptr<platform::ui::Window> window_;
    std::vector<QPointer<TransactionDataSelectorField>> fields_;
    QPointer<TransactionAccountField> account_;
    QPointer<TransactionDateField> date_;
    QPointer<TransactionAmountField> amount_;
    QPointer<TransactionCategoryField> category_;
    QPointer<TransactionPayeeField> payee_;
    QPointer<TransactionDescriptionField> description_;
    QPointer<TransactionTagsField> tags_;
    QPointer<AttachImagesField> attach_;
    QPointer<TransactionCheckField> check_;
    QPointer<TransactionNoteField> memo_;
    QPointer<TransactionRepeatField> repeat_;
    QPointer<MultiValueButtonField> symbol_;
    QPointer<MasterSlaveSwitchField> masterSlave_;
    QPointer<SwitchField> switch_;
    // Remembered descriptions with their folded texts, read once per showing.
    std::vector<std::shared_ptr<StringHistoryItem>> history_;
    std::vector<QString> foldedHistory_;
    bool historyLoaded_ = false;
    int changes_ = 0;
};
