#pragma once
// Forms the side bar's "+" menu and context menus open by class name (the
// expense window, the account wizard, ...). Each screen's own module registers
// its factory at start; the side bar never includes those screens.
//
// A factory builds the form, shows it above the parent (the main window's
// widget) and answers the form's widget. Forms about one object (editing an
// account or a budget, a transfer between budgets) take it through an object
// factory; the side bar uses these names:
//   "CreateAccountWizardViewController"  new account; with an account: edit it
//   "TLAccountGroupEditViewController"   new account group
//   "CreateBudgetController"             new budget; with a budget: edit it
//   "TransactionsVC"                     with a budget: a transfer between budgets
// The budget form answers through CreateBudgetControllerDelegate (the side bar).
//
// Main thread only. A name with no factory gives nullptr; the side bar logs
// that once per name and carries on.
#include "platform/foundation/Object.h"

#include <QString>
#include <functional>

class QWidget;

class SideBarForms {
public:
    using Factory = std::function<QWidget*(QWidget* parent)>;
    // Registers (or replaces) the factory for a class name; an empty factory removes it.
    static void registerFactory(const QString& className, Factory factory);
    using ObjectFactory = std::function<QWidget*(QWidget* parent, const ObjectPtr& object)>;
    static void registerObjectFactory(const QString& className, ObjectFactory factory);
    // Builds the form, or nullptr when no factory is registered.
    static QWidget* create(const QString& className, QWidget* parent);
    // The object factory of the name with the object, else nullptr.
    static QWidget* create(const QString& className, QWidget* parent, const ObjectPtr& object);
    // Whether a factory is registered for the name.
    static bool hasFactory(const QString& className);
};
