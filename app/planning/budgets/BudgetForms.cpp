/*
 * Registers two factories under one name with the side bar, one for a new budget and one for a
 * given object, and both open the form through openForm. The form answers to the application
 * host's delegate, or to none when there is no host.
 */
#include "app/planning/budgets/BudgetForms.h"

#include "app/planning/budgets/BudgetTransferTransactionVC.h"
#include "app/planning/budgets/CreateBudgetController.h"
#include "app/shell/SideBarForms.h"
#include "app/toolkit/ApplicationHost.h"
#include "core/model/Budget.h"
#include "platform/ui/Window.h"

namespace {

QWidget* openForm(QWidget* parent, const std::shared_ptr<Budget>& budget)
{
    ApplicationHost* host = ApplicationHost::shared();
    CreateBudgetControllerDelegate* delegate = host ? host->budgetFormDelegate() : nullptr;
    CreateBudgetController* form = CreateBudgetController::createWithDelegate(delegate).release();
    // release() above gave up ownership, so the form must delete itself on closing or it would
    // leak.
    form->setDeletesItselfWhenClosed(true);
    if (budget) {
        form->setEditMode(true);
        form->setEditBudget(budget);
    }
    form->showAboveWindow(parent ? platform::ui::Window::windowForWidget(parent->window()) : nullptr);
    return form->view();
}

} // namespace

void BudgetForms::registerWithSideBar()
{
    // The transfer form opens from the side bar's rows as from the screen.
    BudgetTransferTransactionVC::registerWithTransactionWindow();
    SideBarForms::registerFactory(QStringLiteral("CreateBudgetController"), [](QWidget* parent) { return openForm(parent, nullptr); });
    SideBarForms::registerObjectFactory(QStringLiteral("CreateBudgetController"), [](QWidget* parent, const ObjectPtr& object) -> QWidget* {
        // An object that is not a Budget yields null before any form is made.
        auto budget = std::dynamic_pointer_cast<Budget>(object);
        return budget ? openForm(parent, budget) : nullptr;
    });
}
