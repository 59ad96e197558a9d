#pragma once
// Budget choices in menus: BudgetsPopupButton is a pop-up button with a
// disabled none item and the user's budgets by display order, handing the
// chosen budget to its delegate; BudgetsCheckPopupMenuController a pop-up
// menu of the budgets with check marks, for picking several. Both read the
// budgets when they are made.
#include "app/toolkit/TLPopupMenuController.h"
#include "platform/ui/PopUpButton.h"

#include <memory>
#include <vector>

class Budget;

class BudgetsPopupButtonDelegate {
public:
    virtual ~BudgetsPopupButtonDelegate() = default;
    virtual void budgetSelected(const std::shared_ptr<Budget>& budget) = 0;
};

class BudgetsPopupButton : public platform::ui::PopUpButton {
    Q_OBJECT
public:
    explicit BudgetsPopupButton(const Rect& frame = {});

    BudgetsPopupButtonDelegate* delegate() const { return delegate_; }
    void setDelegate(BudgetsPopupButtonDelegate* d) { delegate_ = d; }
    const std::vector<std::shared_ptr<Budget>>& budgetsArray() const { return budgets_; }
    // Reads the budgets again and rebuilds the menu.
    void awakeFromNib();
    void menuItemSelected(platform::ui::MenuItem* item);

private:
    std::vector<std::shared_ptr<Budget>> budgets_;
    BudgetsPopupButtonDelegate* delegate_ = nullptr;
};

class BudgetsCheckPopupMenuControllerDelegate {
public:
    virtual ~BudgetsCheckPopupMenuControllerDelegate() = default;
    virtual void budgetSelected(const std::shared_ptr<Budget>& budget) = 0;
};

class BudgetsCheckPopupMenuController : public TLPopupMenuController {
    Q_OBJECT
public:
    // One entry per budget (its name; the budget as value), the delegate set.
    static std::unique_ptr<BudgetsCheckPopupMenuController> createPopupMenuWithDelegate(BudgetsCheckPopupMenuControllerDelegate* delegate);

    BudgetsCheckPopupMenuControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(BudgetsCheckPopupMenuControllerDelegate* d) { delegate_ = d; }
    // Exactly these budgets carry a check mark.
    void checkBudgetsInArray(const std::vector<std::shared_ptr<Budget>>& budgets);
    void menuItemDidSelectWithDictionary(const QVariantMap& entry) override;

private:
    BudgetsCheckPopupMenuControllerDelegate* delegate_ = nullptr;
};
