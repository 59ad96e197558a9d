#include "app/reports/forms/ReportPickers.h"

#include "app/toolkit/CustomPopoverController.h"
#include "app/toolkit/FloePopoverWindow.h"

#include <algorithm>

namespace reports {

std::shared_ptr<TLPopoverController> makeAccountsPopover(AccountChooserDelegate* delegate, const std::vector<std::shared_ptr<TLAccount>>& offered,
                                                         const std::vector<std::shared_ptr<TLAccount>>& checked)
{
    std::unique_ptr<TLViewController> content = AccountChooser::createWithDelegate(delegate);
    AccountChooser* picker = AccountChooser::chooserOf(content.get());
    auto popover = std::make_shared<TLPopoverController>(std::move(content));
    if (picker) {
        picker->setAccounts(offered);
        picker->setAccountsMultiselectAllowed(true);
        picker->setShowMultiSelectSwitchView(false);
        picker->checkAccounts(checked);
        if (FloePopoverWindow* w = popover->popoverWindow())
            w->setContentSize({300, picker->currentPopOverHeightSelected()});
    }
    return popover;
}

std::shared_ptr<TLPopoverController> makeBudgetsChoicePopover(BudgetsTableViewControllerDelegate* delegate)
{
    // The list reads the user's budgets in display order itself.
    return BudgetsTableViewController::createPopoverWithDelegate(delegate);
}

std::vector<std::shared_ptr<Budget>> budgetsChoiceAfterPick(const std::vector<std::shared_ptr<Budget>>& chosen, const std::shared_ptr<Budget>& picked)
{
    std::vector<std::shared_ptr<Budget>> out = chosen;
    auto it = std::find(out.begin(), out.end(), picked);
    if (it != out.end())
        out.erase(it);
    else if (picked)
        out.push_back(picked);
    return out;
}

} // namespace reports
