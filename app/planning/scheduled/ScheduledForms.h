#pragma once
// Registers the scheduled expense, income and transfer forms as the forms of
// the transaction window's kinds 0-2 when it is opened for schedules.
struct ScheduledForms {
    static void registerWithTransactionWindow();
};
