#pragma once
// What the transaction searches, the date ranges and the cell arrangers read
// of budgets and scheduled transactions.
//
// A scheduled transaction is read through its entity (kind, amounts, next
// due date, occurrence days). For budgets the readers take a field by its
// stored name where the open data model declares it, and otherwise fall back
// to what the entity's relationships give: a budget's currency is its
// "currencyName", else the user's default currency; what a transaction counts
// against a budget is the link's stored category expenses, else the negated
// amount at the link's rate.
#include "platform/foundation/Date.h"

#include <QString>
#include <memory>
#include <optional>
#include <vector>

class Budget;
class ScheduledTransactionHandler;
class TLAccount;
class Transaction;
class TransactionBudgetLink;

namespace planning_reads {

// ---- scheduled transactions ------------------------------------------------
// Withdrawal 2, deposit 1, transfer 4.
int scheduledType(const ScheduledTransactionHandler& s);
bool isScheduledTransfer(const ScheduledTransactionHandler& s);
double scheduledAmount(const ScheduledTransactionHandler& s);
QString scheduledNotes(const ScheduledTransactionHandler& s);
QString scheduledOriginalCurrency(const ScheduledTransactionHandler& s);
double scheduledOriginalAmount(const ScheduledTransactionHandler& s);
std::shared_ptr<TLAccount> scheduledRecipientAccount(const ScheduledTransactionHandler& s);
OptionalDate scheduledExecuteDate(const ScheduledTransactionHandler& s);
// The date of the next instance waiting to be executed.
OptionalDate firstWaitingExecuteDate(const ScheduledTransactionHandler& s);
// Whether an occurrence falls on the day of the date.
bool isScheduledOnDate(const ScheduledTransactionHandler& s, const Date& date);

// ---- budgets -----------------------------------------------------------------
QString budgetCurrency(const Budget& b);
// 0 when the stored mode is absent.
qint64 budgetBalanceDisplayMode(const Budget& b);
std::vector<std::shared_ptr<TLAccount>> accountsToMonitor(const Budget& b);
std::vector<std::shared_ptr<Transaction>> transferBudgetTransactions(const Budget& b);
// The amount the link's transaction counts against the link's budget; none
// for a voided cheque, for an uncleared transaction when the budget's mode
// is 1, and for kinds other than withdrawals, refunds and transfers.
std::optional<double> expensesOnTransaction(const Budget& b, const TransactionBudgetLink& link);

} // namespace planning_reads

class User;

namespace planning_reads {

// The transactions of the budget's current links.
std::vector<std::shared_ptr<Transaction>> transactionsOfBudget(const Budget& b);
// Every scheduled transaction of the user's accounts.
std::vector<std::shared_ptr<ScheduledTransactionHandler>> scheduledTransactionsOfUser(const std::shared_ptr<User>& user);

} // namespace planning_reads
