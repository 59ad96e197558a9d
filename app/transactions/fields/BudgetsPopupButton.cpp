/*
 * Offers the user's budgets in two menus: a pop-up button for picking one, and a check menu for
 * several. Both read the budgets once, when they are filled, and report a pick to their delegate
 * as a Budget. The button finds the budget by the item's position, the check menu by the object
 * stored in the entry.
 */
#include "app/transactions/fields/BudgetsPopupButton.h"

#include "app/transactions/fields/BudgetsTableViewController.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/Budget.h"
#include "platform/foundation/Notification.h"

#include <QPointer>

using namespace platform::ui;

namespace {
std::vector<std::shared_ptr<Budget>> userBudgets() { return BudgetsTableViewController::userBudgets(); }
} // namespace

// ---------------------------------------------------------------------------

BudgetsPopupButton::BudgetsPopupButton(const Rect& frame) : PopUpButton(frame)
{
    // Comes before the items are made, so that the enabled states set in awakeFromNib() hold.
    menu()->setAutoenablesItems(false);
    awakeFromNib();
}

void BudgetsPopupButton::awakeFromNib()
{
    budgets_ = userBudgets();
    // Clears the old items, so a further call rebuilds the menu in step with the budgets just
    // read.
    removeAllItems();
    MenuItem* none = menu()->addItemWithTitle(LSTR(QStringLiteral("BTN_NONE")), {}, QString());
    none->setEnabled(false);
    QPointer<BudgetsPopupButton> self(this);
    for (const auto& b : budgets_) {
        MenuItem* item = menu()->addItemWithTitle(b->name(), {}, QString());
        item->setEnabled(true);
        item->setHandler([self](MenuItem* i) {
            if (self)
                self->menuItemSelected(i);
        });
    }
    synchronizeTitlesAndSelectedItem();
    // Falls back to the disabled "none" entry at index 0, so the button starts without a chosen
    // budget.
    if (indexOfSelectedItem() < 0 && numberOfItems() > 0)
        selectItemAtIndex(0);
}

void BudgetsPopupButton::menuItemSelected(MenuItem* item)
{
    const long index = menu()->indexOfItem(item);
    // Index 0 is the "none" entry, so item 1 stands for budgets_[0]; an item outside 1 to the
    // number of budgets is ignored.
    if (index < 1 || index > long(budgets_.size()))
        return;
    if (delegate_)
        delegate_->budgetSelected(budgets_[size_t(index - 1)]);
}

// ---------------------------------------------------------------------------

std::unique_ptr<BudgetsCheckPopupMenuController> BudgetsCheckPopupMenuController::createPopupMenuWithDelegate(
    BudgetsCheckPopupMenuControllerDelegate* delegate)
{
    auto menu = std::make_unique<BudgetsCheckPopupMenuController>();
    QList<QVariantMap> entries;
    for (const auto& b : userBudgets())
        entries.push_back(dictionaryWithLabel(b->name(), QVariant::fromValue<ObjectPtr>(b)));
    menu->setMenuArray(entries);
    menu->setDelegate(delegate);
    return menu;
}

void BudgetsCheckPopupMenuController::checkBudgetsInArray(const std::vector<std::shared_ptr<Budget>>& budgets)
{
    // Without this, earlier ticks would remain beside the given ones.
    clearSelections();
    for (const auto& b : budgets)
        selectValue(QVariant::fromValue<ObjectPtr>(b), true);
}

void BudgetsCheckPopupMenuController::menuItemDidSelectWithDictionary(const QVariantMap& entry)
{
    // Gives null for an entry without a budget, and the delegate is then not called.
    auto budget = std::dynamic_pointer_cast<Budget>(entry.value(kTLPopupMenuValueKey).value<ObjectPtr>());
    if (budget && delegate_)
        delegate_->budgetSelected(budget);
}
