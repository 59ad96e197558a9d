#pragma once
// Stored codes of accounts.
#include "core/foundation/StoredCode.h"

#include <QtGlobal>

// `balanceDisplayMode` of an account or a budget: which transactions its
// shown balance counts.
enum class BalanceDisplayMode : qint64 {
    ClearedOnly = 0,
    WithUncleared = 1,
};
TALLORA_STORED_CODE(BalanceDisplayMode);

// `infoDisplayMode` of a credit card account: the balance as it is, or the
// credit still available (the balance plus the credit limit).
enum class CreditInfoDisplayMode : qint64 {
    Balance = 0,
    AvailableCredit = 1,
};
TALLORA_STORED_CODE(CreditInfoDisplayMode);
