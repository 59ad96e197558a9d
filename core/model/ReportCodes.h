#pragma once
// Stored codes of reports (CustomReport) and their computation state.
#include "core/foundation/StoredCode.h"

#include <QtGlobal>

// `predefinedReportType`: 0 a custom report, 1 to 21 the predefined ones.
enum class PredefinedReportType : qint64 {
    Custom = 0,
    AccountBalance = 1,
    Forecast = 2,
    Networth = 3,
    Trends = 4,
    BudgetBalance = 5,
    CompareBudgets = 6,
    CompareCategories = 7,
    ComparePayees = 8,
    Statistics = 9,
    CategoriesDrilldown = 10,
    CategoriesOverTime = 11,
    PayeesOverTime = 12,
    ProfitAndLoss = 13,
    CompareTags = 14,
    TagsOverTime = 15,
    CategoriesOverTimeSpreadsheet = 16,
    PayeesOverTimeSpreadsheet = 17,
    TagsOverTimeSpreadsheet = 18,
    PayeesOverCategoriesSpreadsheet = 19,
    CategoriesOverTagsSpreadsheet = 20,
    PayeesOverTagsSpreadsheet = 21,
};
TALLORA_STORED_CODE(PredefinedReportType);

// `reportTypeOptions` of the two-sided kinds: which side the report shows.
enum class ReportSide : qint64 {
    Expense = 1,
    Income = 2,
};
TALLORA_STORED_CODE(ReportSide);

// `mainDataType`: one bit, expense and income sides in pairs.
enum class ReportMainData : qint64 {
    None = 0,
    Accounts = 1,
    Budgets = 2,
    ExpenseCategories = 4,
    IncomeCategories = 8,
    ExpensePayees = 16,
    IncomePayees = 32,
    ExpenseTags = 64,
    IncomeTags = 128,
    ExpenseSpreadsheet = 256,
    IncomeSpreadsheet = 512,
};
TALLORA_STORED_CODE(ReportMainData);

// `chartType`.
enum class ReportChartType : qint64 {
    None = 0,
    Line = 1,
    Bar = 2,
    Pie = 4,
};
TALLORA_STORED_CODE(ReportChartType);

// `predefinedDatesPeriod`. InsertionDefault has no dates.
enum class ReportDatesPeriod : qint64 {
    ThisMonth = 0,
    LastMonth = 1,
    Last3Months = 2,
    Last6Months = 3,
    Last12Months = 4,
    ThisYear = 5,
    Custom = 6,
    AllTime = 7,
    NextMonth = 8,
    Next3Months = 9,
    Next6Months = 10,
    Next12Months = 11,
    LastYear = 12,
    InsertionDefault = 13,
};
TALLORA_STORED_CODE(ReportDatesPeriod);

// `breakdownPeriod`: calendar units, or a budget's own period. OldWeek is
// read and stored as Week.
enum class ReportBreakdown : qint64 {
    None = 0,
    Year = 4,
    Month = 8,
    Day = 16,
    OldWeek = 256,
    Quarter = 2048,
    Week = 8192,
    BudgetPeriod = 2097152,
};
TALLORA_STORED_CODE(ReportBreakdown);

// `state` of a report's computation (kept in memory only).
enum class ReportState : int {
    PopulateUnpopulated = 0,
    Populating = 1,
    PopulatingAsync = 2,
    PopulateDone = 3,
    PopulatingAsyncFailed = 4,
};
TALLORA_STORED_CODE(ReportState);
