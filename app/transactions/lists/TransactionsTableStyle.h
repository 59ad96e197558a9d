#pragma once
// The list style every transaction screen shows: 0 the grouped card list,
// 1 the register. Kept under the user default "TransactionsTableType"; a
// screen that switches posts one of the two notifications on the default
// centre and every screen (accounts, budgets) follows.
#include <QString>

inline const QString kTransactionsTableTypeKey = QStringLiteral("TransactionsTableType");
inline const QString kFancyTableSelectNotification = QStringLiteral("FANCY_TABLE_SELECT");
inline const QString kExpertTableSelectNotification = QStringLiteral("EXPERT_TABLE_SELECT");
