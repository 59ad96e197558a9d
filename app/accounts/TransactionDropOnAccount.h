#pragma once
// Moving transactions by dropping them on an account of the side bar. The
// transactions come from the lists' private drag payload, read by
// TransactionDragPayload::resolve (drags of this process only).
//
// Refused with an alert (nothing moves): a balance adjustment, a transfer
// into the account on its other side, one investment trade onto an account
// that is no investment account. Otherwise the user is asked, and the move
// is made through the facade when the answer is "BTN_MOVE".
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TLAccount;
class Transaction;
namespace platform::ui {
class Window;
}

struct TransactionDropOnAccount {
    using TransactionPtr = std::shared_ptr<Transaction>;

    // Whether the drag comes from the account's own list (no drop offered).
    static bool comesFromAccount(const std::vector<TransactionPtr>& transactions, const std::shared_ptr<TLAccount>& account);
    // The refusal alert's key, or empty when the drop may go on.
    static QString refusalKey(const std::vector<TransactionPtr>& transactions, const std::shared_ptr<TLAccount>& account);
    // How many the question names: for another kind of account, the
    // distinct transactions that are not investment trades.
    static long movedCount(const std::vector<TransactionPtr>& transactions, const std::shared_ptr<TLAccount>& account);
    // The drop: a refusal, or the question with the move on "BTN_MOVE".
    // Answers whether the question was asked; moved() runs after a move.
    static bool drop(const std::vector<TransactionPtr>& transactions, const std::shared_ptr<TLAccount>& account, platform::ui::Window* window,
                     std::function<void()> moved = {});
};
