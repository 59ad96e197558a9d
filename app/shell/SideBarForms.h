#pragma once
// Forms the side bar's "+" menu and context menus open by class name (the
// expense window, the account wizard, ...). Each screen's own module registers
// its factory at start; the side bar never includes those screens.
//
// Main thread only. A name with no factory gives nullptr; the side bar logs
// that once per name and carries on.
#include <QString>
#include <functional>

class QWidget;

class SideBarForms {
public:
    using Factory = std::function<QWidget*(QWidget* parent)>;
    // Registers (or replaces) the factory for a class name; an empty factory removes it.
    static void registerFactory(const QString& className, Factory factory);
    // Builds the form, or nullptr when no factory is registered.
    static QWidget* create(const QString& className, QWidget* parent);
    // Whether a factory is registered for the name.
    static bool hasFactory(const QString& className);
};
