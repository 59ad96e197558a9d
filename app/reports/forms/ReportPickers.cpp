/*
 * Builds the accounts popover in one go: creates the list, wraps it, then fills it and fits the
 * window to it.
 */
#include "app/reports/forms/ReportPickers.h"

#include "app/toolkit/CustomPopoverController.h"
#include "app/toolkit/FloePopoverWindow.h"

#include <algorithm>

namespace reports {

std::shared_ptr<TLPopoverController> makeAccountsPopover(AccountChooserDelegate* delegate, const std::vector<std::shared_ptr<TLAccount>>& offered,
                                                         const std::vector<std::shared_ptr<TLAccount>>& checked)
{
    std::unique_ptr<TLViewController> content = AccountChooser::createWithDelegate(delegate);
    // The chooser is looked up before the content moves into the popover, which then owns it. When
    // no chooser is found, the popover is returned without accounts or size.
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

} // namespace reports
