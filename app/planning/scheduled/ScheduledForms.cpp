/*
 * Ties the expense, income and transfer kinds of the transaction window to factories for their
 * scheduled forms; each factory ignores its bool argument and gives the caller a new form to own.
 */
#include "app/planning/scheduled/ScheduledForms.h"

#include "app/planning/scheduled/ScheduledDepositTransactionVC.h"
#include "app/planning/scheduled/ScheduledTransferTransactionVC.h"
#include "app/planning/scheduled/ScheduledWithdrawTransactionVC.h"
#include "app/transactions/forms/TransactionsVC.h"

void ScheduledForms::registerWithTransactionWindow()
{
    // Registering builds no form; one is made when a factory is called.
    TransactionsVC::registerScheduledFormFactory(TransactionsVC::Expense,
                                                 [](bool) { return std::make_unique<ScheduledWithdrawTransactionVC>(); });
    TransactionsVC::registerScheduledFormFactory(TransactionsVC::Income,
                                                 [](bool) { return std::make_unique<ScheduledDepositTransactionVC>(); });
    TransactionsVC::registerScheduledFormFactory(TransactionsVC::Transfer,
                                                 [](bool) { return std::make_unique<ScheduledTransferTransactionVC>(); });
}
