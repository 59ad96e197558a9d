#pragma once
// The accounts picker the report forms open.
#include "app/transactions/fields/AccountChooser.h"

#include <memory>
#include <vector>

namespace reports {

// A multiple-choice accounts list over `offered` with `checked` ticked.
std::shared_ptr<TLPopoverController> makeAccountsPopover(AccountChooserDelegate* delegate, const std::vector<std::shared_ptr<TLAccount>>& offered,
                                                         const std::vector<std::shared_ptr<TLAccount>>& checked);

} // namespace reports
