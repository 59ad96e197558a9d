#pragma once
// Where the screens open the transaction window: a new transaction of a kind
// for an account, the edit or the duplicate of a transaction, and the
// registration with the screens that offer them (the side bar's "+" menu and
// the accounts section's commands). Each answers the window shown, or null
// when the kind has no form yet (logged).
#include "platform/ui/Window.h"

#include <memory>
#include <vector>

class Budget;
class TLAccount;
class Transaction;
class TransactionsVC;

struct TransactionWindows {
    static TransactionsVC* openNew(platform::ui::Window* over, const std::shared_ptr<TLAccount>& account, int kind);
    // With a budget the form is the budget's (its accounts to choose from)
    // rather than the transaction's account's.
    static TransactionsVC* openEdit(platform::ui::Window* over, const std::shared_ptr<Transaction>& t,
                                    const std::shared_ptr<Budget>& budget = nullptr);
    static TransactionsVC* openDuplicate(platform::ui::Window* over, const std::shared_ptr<Transaction>& t,
                                         const std::shared_ptr<Budget>& budget = nullptr);
    // A refund of the expense, for the account (the expense's when none).
    static TransactionsVC* openRefund(platform::ui::Window* over, const std::shared_ptr<TLAccount>& account,
                                      const std::shared_ptr<Transaction>& expense);
    // The income turned into the refund of an expense the user picks.
    static TransactionsVC* openRefundFromIncome(platform::ui::Window* over, const std::shared_ptr<Transaction>& income);
    // Several expenses (kind 0) or incomes (kind 1) changed together.
    static TransactionsVC* openMultiEdit(platform::ui::Window* over, const std::vector<std::shared_ptr<Transaction>>& list, int kind);

    // Registers the window with the side bar's form registry (once at start).
    static void registerWithSideBar();
};
