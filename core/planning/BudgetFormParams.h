#pragma once
// The budget form's parameter dictionary ("BUDGET_NAME", "BUDGET_IS_REPEATABLE",
// ...) as the budget operations take it. The side bar and the budgets screen
// both hand the form's dictionary to the library through here, so the two
// read every key the same way.
//
// Dates may be Date values, QDateTime or seconds since 1970. The start date
// loses its time of day. "BUDGET_END_DATE" is the first instant after the
// budget's last day (the form sends the next day's start), as `endDate` is
// stored.
#include "core/planning/FacadeBudgets.h"

#include <QVariantMap>

namespace budget_params {

inline const QString kName = QStringLiteral("BUDGET_NAME");
inline const QString kIsRepeatable = QStringLiteral("BUDGET_IS_REPEATABLE");
inline const QString kDescription = QStringLiteral("BUDGET_DESCRIPTION");
inline const QString kBalance = QStringLiteral("BUDGET_BALANCE");
inline const QString kCurrency = QStringLiteral("BUDGET_CURRENCY");
inline const QString kAccounts = QStringLiteral("BUDGET_ACCOUNTS_TO_MONITOR");
inline const QString kCategories = QStringLiteral("BUDGET_CATEGORIES_TO_MONITOR");
inline const QString kStartDate = QStringLiteral("BUDGET_START_DATE");
inline const QString kEndDate = QStringLiteral("BUDGET_END_DATE");
inline const QString kCarriedBalance = QStringLiteral("BUDGET_CARRIED_BALANCE");
inline const QString kIconFileName = QStringLiteral("BUDGET_ICON_FILE_NAME");
inline const QString kTagsPredicate = QStringLiteral("BUDGET_TRANSACTIONS_TAGS_PREDICATE");
inline const QString kToEdit = QStringLiteral("BUDGET_TO_EDIT");
inline const QString kDisplayMode = QStringLiteral("BALANCE_DISPLAY_MODE");
inline const QString kDuration = QStringLiteral("BUDGET_DURATION");
inline const QString kDurationUnit = QStringLiteral("BUDGET_DURATION_UNIT");
inline const QString kTransferMoney = QStringLiteral("BUDGET_IS_TRANSFER_MONEY");
inline const QString kTransferPrevPeriods = QStringLiteral("BUDGET_IS_TRANSFER_MONEY_FROM_PREV_PERIODS");

bool isRepeatable(const QVariantMap& params);
BudgetFields fieldsOf(const QVariantMap& params);
// The budget named by "BUDGET_TO_EDIT", or none.
std::shared_ptr<Budget> budgetToEdit(const QVariantMap& params);

// Hands the dictionary to the create or update operation its keys ask for;
// the budget, or none when the library refused.
std::shared_ptr<Budget> create(FacadeBudgets& budgets, const std::shared_ptr<User>& user, const QVariantMap& params);
std::shared_ptr<Budget> update(FacadeBudgets& budgets, const QVariantMap& params);

} // namespace budget_params
