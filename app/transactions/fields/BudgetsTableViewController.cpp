#include "app/transactions/fields/BudgetsTableViewController.h"

#include "core/manager/TalloraManager.h"
#include "core/model/User.h"
#include "core/planning/Budget.h"

BudgetsTableViewController::BudgetsTableViewController()
{
    TalloraManager* m = TalloraManager::sharedManager();
    std::shared_ptr<User> user = m ? m->getUser() : nullptr;
    setBudgets(user ? user->budgetsArray() : std::vector<std::shared_ptr<Budget>>{});
}

std::shared_ptr<CustomPopoverController> BudgetsTableViewController::createPopoverWithDelegate(BudgetsTableViewControllerDelegate* delegate)
{
    return CustomPopoverController::createPopoverFor(std::make_unique<BudgetsTableViewController>(), delegate);
}

BudgetsTableViewControllerDelegate* BudgetsTableViewController::delegate() const
{
    if (delegateIsObject_ && !delegateObject_)
        return nullptr;
    return delegate_;
}

void BudgetsTableViewController::setDelegate(BudgetsTableViewControllerDelegate* d)
{
    delegate_ = d;
    delegateObject_ = dynamic_cast<QObject*>(d);
    delegateIsObject_ = delegateObject_ != nullptr;
}

void BudgetsTableViewController::setBudgets(const std::vector<std::shared_ptr<Budget>>& budgets)
{
    budgets_ = budgets;
    QStringList titles;
    for (const auto& b : budgets_)
        titles << b->name();
    setChoices(titles);
}

void BudgetsTableViewController::choiceDidPick(long index)
{
    if (BudgetsTableViewControllerDelegate* d = delegate())
        d->budgetDidSelected(budgets_.at(size_t(index)));
}
