#pragma once
// The budget form and screens over a real store: the transaction window's
// fixture (three accounts, categories, recorded alerts, deferred steps on a
// manual clock) and a host that records what the budget form hands over and
// performs it through the library as the side bar does.
#include "app/forms/FormFixture.h"

#include "app/planning/budgets/CreateBudgetController.h"
#include "core/foundation/DateHelper.h"
#include "core/model/Budget.h"
#include "core/planning/BudgetFormParams.h"
#include "core/planning/FacadeBudgets.h"

struct BudgetFormHost : CreateBudgetControllerDelegate {
    std::vector<QVariantMap> created, updated;
    int finished = 0;
    void createBudgetControllerWantCreateBudgetWithParams(const QVariantMap& params) override { created.push_back(params); }
    void createBudgetControllerWantUpdateBudget(const ObjectPtr&, const QVariantMap& params) override { updated.push_back(params); }
    void createBudgetControllerDidFinish() override { ++finished; }
};

class BudgetsFixture : public FormFixture {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        budgets = FacadeBudgets::shared();
        ASSERT_TRUE(budgets);
    }
    void TearDown() override
    {
        forms.clear();
        FormFixture::TearDown();
    }
    CreateBudgetController* openForm(const std::shared_ptr<Budget>& toEdit = nullptr)
    {
        forms.push_back(CreateBudgetController::createWithDelegate(&host));
        CreateBudgetController* f = forms.back().get();
        if (toEdit) {
            f->setEditMode(true);
            f->setEditBudget(toEdit);
        }
        return f;
    }
    // A form filled with a valid monthly budget on Food for Checking.
    CreateBudgetController* filledForm(const QString& name = QStringLiteral("Groceries"))
    {
        CreateBudgetController* f = openForm();
        setText(f->nameField(), name);
        setText(f->amountField(), QStringLiteral("300"));
        f->setAccountToMonitore({checking});
        f->setCategoriesArray({food});
        return f;
    }
    std::shared_ptr<Budget> createFromForm(CreateBudgetController* f)
    {
        const size_t before = host.created.size();
        f->tapDone();
        if (host.created.size() != before + 1)
            return nullptr;
        return budget_params::create(*budgets, user, host.created.back());
    }
    std::shared_ptr<FacadeBudgets> budgets;
    BudgetFormHost host;
    std::vector<std::unique_ptr<CreateBudgetController>> forms;
};
