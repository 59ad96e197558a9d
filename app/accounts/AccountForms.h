#pragma once
// The forms of the accounts area that other parts of the window open by
// class name (SideBarForms): the account group sheet for a new group. Also
// points the accounts hooks at the account wizard that registers itself
// under "CreateAccountWizardViewController", and makes the grouped list of
// accounts the account field's picker.
struct AccountForms {
    static void registerForms();
};
