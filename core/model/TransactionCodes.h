#pragma once
// Stored codes of transactions: the clearing status and the kind code.
#include "core/foundation/StoredCode.h"

#include <QtGlobal>

// `status` of a transaction. Any is a query argument only, never stored.
enum class TransactionStatus : qint64 {
    Uncleared = 1,
    Cleared = 2,
    Any = 3,
};
TALLORA_STORED_CODE(TransactionStatus);

// `type()` of a transaction: one bit per kind, so that kinds combine into
// masks. A balance adjustment answers Deposit or Withdraw by its sign; both
// transfer legs answer Transfer.
enum class TransactionKind : int {
    Deposit = 1,
    Withdraw = 2,
    Transfer = 4,
    Refund = 8,
    BudgetTransfer = 16,
    InvestmentBuy = 32,
    InvestmentSell = 64,
    Any = 127,
};
TALLORA_STORED_CODE(TransactionKind);
