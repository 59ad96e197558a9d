#pragma once
// Moving transactions by dropping them on an account of the side bar. The
// drag payload is the transaction lists' private format (a plain list of
// GIDs); only drags that started in this process reach here, and each GID is
// resolved through the store to a live transaction of the current user:
// anything else in the payload is skipped.
//
// Refused with an alert (nothing moves): a balance adjustment, a transfer
// into the account on its other side, one investment trade onto an account
// that is no investment account. Otherwise the user is asked, and the move
// is made through the facade when the answer is "BTN_MOVE".
#include <QByteArray>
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
    // Payloads name at most this many transactions; the rest is ignored.
    static constexpr int kMaxTransactions = 10000;

    // The current user's live transactions the payload names, in its order.
    static std::vector<TransactionPtr> resolve(const QByteArray& payload);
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
