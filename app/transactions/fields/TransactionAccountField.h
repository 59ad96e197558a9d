#pragma once
// The account field of the transaction forms: a from row (one or several
// accounts) and an optional to row (the receiving account of a transfer),
// each a button whose title sums up its selection and opens the account
// picker beside it. The budget field is the same two rows holding one budget
// each, picked in the single-pick budget list.
//
// Notices: will-change before the picker opens; did-change once, when the
// picker closes (budget field: when a budget is picked). In single
// selection a pick closes the picker; in multiple selection each click only
// updates the edited row.
#include "app/transactions/fields/AccountChooser.h"
#include "app/transactions/fields/TransactionDataSelectorField.h"
#include "app/transactions/fields/BudgetsTableViewController.h"

#include "app/transactions/fields/FieldControls.h"
class CustomPopoverController;

class TransactionAccountField : public TransactionDataSelectorField, public AccountChooserDelegate {
    Q_OBJECT
public:
    using AccountList = std::vector<std::shared_ptr<TLAccount>>;

    TransactionAccountField();
    ~TransactionAccountField() override;

    AccountList selectedAccounts() const;
    void setSelectedAccounts(const AccountList& accounts);
    AccountList selectedToAccounts() const;
    void setSelectedToAccounts(const AccountList& accounts);
    // The accounts the picker offers; empty: every account of the user.
    const AccountList& availableAccounts() const { return availableAccounts_; }
    void setAvailableAccounts(const AccountList& accounts) { availableAccounts_ = accounts; }
    bool isToSectionVisible() const { return toVisible_; }
    void setIsToSectionVisible(bool visible);
    bool isMultipleSelection() const { return multiple_; }
    void setIsMultipleSelection(bool multiple) { multiple_ = multiple; }
    // Every selected account (and to account, with the to row shown) is
    // linked to online banking.
    bool isAllSelectedAccountsOB() const;

    FieldPopUpButton* fromBtn() const { return fromBtn_; }
    FieldPopUpButton* toBtn() const { return toBtn_; }
    TextField* toTitle() const { return toTitle_; }
    View* fromSection() const { return fromSection_; }
    View* toSection() const { return toSection_; }
    const std::shared_ptr<TLPopoverController>& accountsSelectPopover() const { return accountsSelectPopover_; }
    // The picker while it is open.
    AccountChooser* accountsSelectController() const;

    void localize() override;
    float expectedHeight() override;
    bool isFirstResponder() const override;

    void fromBtnTapped(QObject* sender);
    void toBtnTapped(QObject* sender);
    virtual void showDataSelectorFrom(View* anchor);

    void accountsTableViewController(AccountChooser* picker, const std::shared_ptr<TLAccount>& account) override;
    void popoverControllerDidDismissPopover(TLPopoverController* popover) override;

protected:
    void buildLayout() override;
    void awakeFromCreate() override;
    // The rows as stored (accounts, or budgets for the budget field).
    std::vector<ObjectPtr>& fromRow() { return from_; }
    std::vector<ObjectPtr>& toRow() { return to_; }
    const std::vector<ObjectPtr>& fromRow() const { return from_; }
    const std::vector<ObjectPtr>& toRow() const { return to_; }
    void setRow(bool from, const std::vector<ObjectPtr>& objects);
    virtual QString titleForRow(const std::vector<ObjectPtr>& objects) const;
    bool isFromSelection() const { return isFromSelection_; }
    void setIsFromSelection(bool f) { isFromSelection_ = f; }

private:
    std::vector<ObjectPtr> from_;
    std::vector<ObjectPtr> to_;
    AccountList availableAccounts_;
    bool toVisible_ = true;
    bool multiple_ = true;
    bool isFromSelection_ = true;
    QPointer<FieldPopUpButton> fromBtn_;
    QPointer<FieldPopUpButton> toBtn_;
    QPointer<TextField> toTitle_;
    QPointer<View> fromSection_;
    QPointer<View> toSection_;
    std::shared_ptr<TLPopoverController> accountsSelectPopover_;
};

class TransactionBudgetField : public TransactionAccountField, public BudgetsTableViewControllerDelegate {
    Q_OBJECT
public:
    using BudgetList = std::vector<std::shared_ptr<Budget>>;
    ~TransactionBudgetField() override;

    BudgetList selectedBudgets() const;
    void setSelectedBudgets(const BudgetList& budgets);
    BudgetList selectedToBudgets() const;
    void setSelectedToBudgets(const BudgetList& budgets);
    const std::shared_ptr<CustomPopoverController>& budgetSelectPopover() const { return budgetSelectPopover_; }

    void localize() override;
    void showDataSelectorFrom(View* anchor) override;
    void budgetDidSelected(const std::shared_ptr<Budget>& budget) override;

protected:
    QString titleForRow(const std::vector<ObjectPtr>& objects) const override;

private:
    std::shared_ptr<CustomPopoverController> budgetSelectPopover_;
};
