#pragma once
// The payee field: a text box with the payee's name, a button that opens the
// payee list, and the same list opening by itself while the user types,
// narrowed to the payees whose name contains the text (case and accents
// ignored). The list never takes the keyboard: arrows, Return and Escape
// typed in the box drive it while the box keeps the caret. Names are folded
// once when the list of payees is read (opening, or after a payee change);
// a keystroke only filters them in memory. Sends no change notices; a payee
// picked in the list reaches the delegate's transactionDataSelectorField.
// The quick picks are offered as actions (pickActions).
#include "app/categories/PayeesSelectViewController.h"
#include "app/transactions/fields/TransactionDataSelectorField.h"

#include <QAction>
#include <memory>

class Payee;
#include "app/transactions/fields/FieldControls.h"
namespace fields {
class ListKeysFromTextBox;
}
namespace pickers {
class ReferenceDataWatch;
}

class TransactionPayeeField : public TransactionDataSelectorField, public PayeesSelectViewControllerDelegate {
    Q_OBJECT
public:
    using PayeeList = std::vector<std::shared_ptr<Payee>>;

    TransactionPayeeField();
    ~TransactionPayeeField() override;

    QString payee() const;
    void setPayee(const QString& name);
    QString placeholder() const;
    void setPlaceholder(const QString& p);
    bool isValid() const;
    // The payees matching the typed text, in name order.
    const PayeeList& filteredItem() const { return filtered_; }

    TextField* payeeTextField() const { return textBox_; }
    FieldPopUpButton* addPayeeBtn() const { return listBtn_; }
    const std::shared_ptr<TLPopoverController>& payeesSelectPopover() const { return popover_; }

    void localize() override;
    bool isFirstResponder() const override;
    bool resignFirstResponder() override;

    void addPayeeTouched(QObject* sender);
    void payeesSelectViewController(QObject* list, const std::shared_ptr<Payee>& payee) override;
    void popoverControllerDidDismissPopover(TLPopoverController* popover) override;
    void controlTextDidChange();

    // Quick picks (the touch bar's scrubber on the desktop): one action per
    // payee of filteredItem; triggering one sets the name only.
    QList<QAction*> pickActions();
    void scrubberDidSelectItemAtIndex(long index);

    // The current user's payees with their folded names, read afresh.
    void reloadPayees();

protected:
    void buildLayout() override;

private:
    void filterInMemory(const QString& text);
    void dropPopover(bool dismiss);

    QPointer<TextField> textBox_;
    QPointer<FieldPopUpButton> listBtn_;
    std::shared_ptr<TLPopoverController> popover_;
    PayeeList all_;
    std::vector<QString> folded_;
    bool loaded_ = false;
    PayeeList filtered_;
    std::unique_ptr<fields::ListKeysFromTextBox> keys_;
    std::unique_ptr<pickers::ReferenceDataWatch> watch_;
};
