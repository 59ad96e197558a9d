#pragma once
// Plugs the budget form into the side bar's forms ("CreateBudgetController":
// a new budget, or with a budget: edit it); the side bar answers the form.
struct BudgetForms {
    static void registerWithSideBar();
};
