#pragma once
// Reading the transaction lists' private drag payload (a plain list of GIDs,
// written by transactionDragData). Every drop target of dragged transactions
// reads it here: each GID is resolved through the store to a live
// transaction of the current user, and anything else in the payload is
// skipped. Callers take payloads only from drags that started in this process.
#include <QByteArray>
#include <memory>
#include <vector>

class Transaction;

struct TransactionDragPayload {
    using TransactionPtr = std::shared_ptr<Transaction>;
    // Payloads name at most this many transactions; the rest is ignored.
    static constexpr int kMaxTransactions = 10000;

    // The current user's live transactions the payload names, in its order.
    static std::vector<TransactionPtr> resolve(const QByteArray& payload);
};
