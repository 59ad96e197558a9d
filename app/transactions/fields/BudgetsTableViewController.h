#pragma once
// The single-pick list of the user's budgets, in a popover: a click, Space
// or Return on a row hands the budget to the delegate. The budget field of
// the transaction forms opens it; the budget screens reuse it.
#include "app/transactions/fields/FieldChoiceList.h"

#include <memory>
#include <vector>

class Budget;

class BudgetsTableViewControllerDelegate {
public:
    virtual ~BudgetsTableViewControllerDelegate() = default;
    virtual void budgetDidSelected(const std::shared_ptr<Budget>& budget) = 0;
};

class BudgetsTableViewController : public FieldChoiceList {
    Q_OBJECT
public:
    BudgetsTableViewController();
    // A popover with the list of the current user's budgets; the delegate is the list's.
    static std::shared_ptr<CustomPopoverController> createPopoverWithDelegate(BudgetsTableViewControllerDelegate* delegate);

    BudgetsTableViewControllerDelegate* delegate() const;
    void setDelegate(BudgetsTableViewControllerDelegate* d);
    // Lists these budgets (the current user's by default).
    void setBudgets(const std::vector<std::shared_ptr<Budget>>& budgets);
    const std::vector<std::shared_ptr<Budget>>& budgets() const { return budgets_; }

protected:
    void choiceDidPick(long index) override;

private:
    std::vector<std::shared_ptr<Budget>> budgets_;
    BudgetsTableViewControllerDelegate* delegate_ = nullptr;
    QPointer<QObject> delegateObject_;
    bool delegateIsObject_ = false;
};
