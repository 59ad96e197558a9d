#pragma once
// The pickers the report forms open: the accounts list and the budgets list.
#include "app/transactions/fields/AccountChooser.h"
#include "app/transactions/fields/BudgetsTableViewController.h"

#include <memory>
#include <vector>

class Budget;

namespace reports {

// A multiple-choice accounts list over `offered` with `checked` ticked.
std::shared_ptr<TLPopoverController> makeAccountsPopover(AccountChooserDelegate* delegate, const std::vector<std::shared_ptr<TLAccount>>& offered,
                                                         const std::vector<std::shared_ptr<TLAccount>>& checked);

// The builder's budget choice: the single-pick list of the user's budgets,
// where each pick adds the budget to the choice or takes it out.
std::shared_ptr<TLPopoverController> makeBudgetsChoicePopover(BudgetsTableViewControllerDelegate* delegate);
// The choice after a pick in that list.
std::vector<std::shared_ptr<Budget>> budgetsChoiceAfterPick(const std::vector<std::shared_ptr<Budget>>& chosen, const std::shared_ptr<Budget>& picked);

} // namespace reports
