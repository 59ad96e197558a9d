#pragma once
// What the forms ask of screens built elsewhere, as replaceable calls with a
// logged default: the main window's reminder that the program exists on
// other platforms (after a new transaction). The shell sets the real one.
#include <functional>

struct TransactionFormHooks {
    // Runs the installed reminder (the default only logs).
    static void showOtherPlatformsReminder();
    // Null puts the logged default back.
    static void setOtherPlatformsReminder(std::function<void()> fn);
};
