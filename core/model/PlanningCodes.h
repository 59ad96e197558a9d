#pragma once
// Stored codes of budgets. A scheduled transaction's kind is a
// TransactionKind (core/model/TransactionCodes.h); the calendar unit of a
// budget's or a scheduled transaction's period is a BudgetPeriodUnit
// (core/model/Budget.h).
#include "core/foundation/StoredCode.h"

#include <QtGlobal>

// `balanceDisplayMode` of a budget: which transactions its spending counts.
// Its values read the other way round from an account's BalanceDisplayMode.
enum class BudgetBalanceMode : qint64 {
    AllStatuses = 0,
    ClearedOnly = 1,
};
TALLORA_STORED_CODE(BudgetBalanceMode);
