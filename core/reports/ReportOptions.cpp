// The report builder's option matrix: visible option rows per report type,
// their defaults, the invalid choices, the chart, breakdown and period lists,
// and the conversion between options and report filters.
#include "core/reports/CustomReport.h"
#include "core/reports/ReportGeneratorSupport.h"

#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/Payee.h"
#include "core/model/Tag.h"
#include "core/model/User.h"
#include "core/model/Budget.h"

#include <algorithm>
#include <bit>
#include <map>

namespace report_options {

// Reads a stored number, or a stored flag as 1 or 0. A missing key and a value of another kind
// both give 0, so a caller for whom 0 is a choice of its own must test selected.count(key) first,
// as isSelectedChart does.
qint64 integerValue(const ReportSelectedOptions& selected, quint64 key)
{
    auto it = selected.find(key);
    if (it == selected.end())
        return 0;
    if (auto n = std::get_if<qint64>(&it->second))
        return *n;
    if (auto b = std::get_if<bool>(&it->second))
        return *b ? 1 : 0;
    return 0;
}

// A number counts as well as a flag: a stored 4 reads as true, a missing key as false. Code that
// must tell "off" from "not set" needs its own count() test, as the category default does for the
// side.
bool boolValue(const ReportSelectedOptions& selected, quint64 key)
{
    return integerValue(selected, key) != 0;
}

// Returns a copy of the list, so changing the result leaves the selection as it was. A missing key
// looks the same as an empty list.
std::vector<ObjectPtr> objectsValue(const ReportSelectedOptions& selected, quint64 key)
{
    auto it = selected.find(key);
    if (it == selected.end())
        return {};
    if (auto list = std::get_if<std::vector<ObjectPtr>>(&it->second))
        return *list;
    return {};
}

// Decides whether a choice still has to be made. Only an unset value, an empty object list and an
// empty key list count as empty; the number 0, the flag false and an empty text do not. Code that
// must refuse an empty text tests for it itself, as the added-filter check in
// invalidOptionsForPredefinedReportType does.
bool isEmptyValue(const ReportOptionValue& value)
{
    if (std::holds_alternative<std::monostate>(value))
        return true;
    if (auto list = std::get_if<std::vector<ObjectPtr>>(&value))
        return list->empty();
    if (auto bits = std::get_if<std::vector<quint64>>(&value))
        return bits->empty();
    return false;
}

} // namespace report_options

using namespace report_options;

namespace {

// Each option has one bit, used in two ways: joined into masks that say which rows are visible or
// invalid, and alone as the key of that option's value in ReportSelectedOptions.
constexpr quint64 kMain = optionBit(ReportOption::MainDataType);
constexpr quint64 kRowsType = optionBit(ReportOption::RowsDataType);
constexpr quint64 kRows = optionBit(ReportOption::RowsData);
constexpr quint64 kColsType = optionBit(ReportOption::ColsDataType);
constexpr quint64 kCols = optionBit(ReportOption::ColsData);
constexpr quint64 kAccounts = optionBit(ReportOption::Accounts);
constexpr quint64 kBudgets = optionBit(ReportOption::Budgets);
constexpr quint64 kSide = optionBit(ReportOption::ExpenseOrIncome);
constexpr quint64 kCategoriesAdditional = optionBit(ReportOption::CategoriesAdditional);
constexpr quint64 kCategories = optionBit(ReportOption::Categories);
constexpr quint64 kPayees = optionBit(ReportOption::Payees);
constexpr quint64 kTags = optionBit(ReportOption::Tags);
constexpr quint64 kTagsPredicate = optionBit(ReportOption::TagsPredicate);
constexpr quint64 kChart = optionBit(ReportOption::ChartType);
constexpr quint64 kGroupLines = optionBit(ReportOption::GroupGraphLines);
constexpr quint64 kBreakdown = optionBit(ReportOption::BreakdownBy);
constexpr quint64 kBills = optionBit(ReportOption::IncludeBills);
constexpr quint64 kPeriod = optionBit(ReportOption::ForPeriod);
constexpr quint64 kAddFilter = optionBit(ReportOption::AddFilter);
constexpr quint64 kTimePeriods = 32768;  // rows or columns of time periods

// Both values mean a spreadsheet. For types 16 to 21 the default main data is 256 when the side
// argument is 1 and 512 otherwise, so a test for a spreadsheet has to accept either.
bool isSpreadsheetMain(qint64 m)
{
    return m == 256 || m == 512;
}

// Built on first use and kept for the life of the process.
const std::map<qint64, quint64>& visibleTable()
{
    // The lambda runs once, on the first call, even if several threads arrive together. The table
    // is const afterwards, so readers need no lock.
    static const std::map<qint64, quint64> table = [] {
        std::map<qint64, quint64> t;
        // For type 0 this is only the starting set: visibleOptionsForPredefinedReportType adds and
        // removes rows according to the selected main data and chart. The other types use their
        // entry unchanged.
        t[0] = kMain | kAccounts | kChart | kGroupLines | kBreakdown | kBills | kPeriod | kAddFilter;
        for (qint64 type : {1, 2, 9})
            t[type] = kAccounts | kBills | kPeriod;
        t[3] = kBills | kPeriod;
        t[4] = kAccounts | kBreakdown | kBills | kPeriod;
        t[5] = t[6] = kBudgets | kBills | kPeriod;
        t[7] = kCategories | kChart | kBills | kPeriod | kAddFilter;
        t[8] = kPayees | kChart | kBills | kPeriod | kAddFilter;
        t[10] = kSide | kCategories | kBills | kPeriod | kAddFilter;
        t[11] = t[16] = kCategories | kBreakdown | kBills | kPeriod | kAddFilter;
        t[12] = t[17] = kPayees | kBreakdown | kBills | kPeriod | kAddFilter;
        t[13] = kCategoriesAdditional | kCategories | kBills | kPeriod | kAddFilter;
        t[14] = kTags | kChart | kBills | kPeriod | kAddFilter;
        t[15] = t[18] = kTags | kBreakdown | kBills | kPeriod | kAddFilter;
        t[19] = t[20] = t[21] = kRows | kCols | kSide | kBills | kPeriod | kAddFilter;
        return t;
    }();
    return table;
}

// Uses the manager only if it already exists and gives null otherwise. Callers must test the
// result; defaultValueForReportOption then falls back to empty lists.
std::shared_ptr<User> currentUser()
{
    TalloraManager* facade = TalloraManager::existingSharedManager();
    return facade ? facade->getUser() : nullptr;
}

using report_support::asObjects;

std::vector<ObjectPtr> categoriesOfType(int type)
{
    TalloraManager* facade = TalloraManager::existingSharedManager();
    return facade ? facade->getAllCategoriesWithType(type) : std::vector<ObjectPtr>{};
}

// Tries the category interface first and then the general synced object. An object that is
// neither, or a null pointer, gives an empty text.
QString gidOf(const ObjectPtr& o)
{
    if (auto c = std::dynamic_pointer_cast<CategoryInterface>(o))
        return c->GID();
    if (auto s = std::dynamic_pointer_cast<SyncObject>(o))
        return s->GID();
    return QString();
}

// Null entries are dropped, so the result can be shorter than the input and its positions need not
// match.
QVariantList gidsOf(const std::vector<ObjectPtr>& objects)
{
    QVariantList out;
    for (const auto& o : objects)
        if (o)
            out << gidOf(o);
    return out;
}

// The count() test keeps a chart that was not chosen from being read as chart 0.
bool isSelectedChart(const ReportSelectedOptions& selected, qint64 chart)
{
    return selected.count(kChart) && integerValue(selected, kChart) == chart;
}

} // namespace

// Works out the visible rows as a mask. Types other than 0 come straight from the table; a custom
// report is then adjusted in steps whose order matters, since later steps undo earlier ones. With
// main data 2 and chart 2, add-filter, group-lines and accounts go and budgets come in, leaving
// main data, budgets, chart, breakdown, bills and period.
quint64 CustomReport::visibleOptionsForPredefinedReportType(qint64 type, const ReportSelectedOptions& selected)
{
    const auto& table = visibleTable();
    auto it = table.find(type);
    if (it == table.end()) {
        // A type without a table entry, such as 22, is logged and shows no rows at all.
        logMessage("General", LogLevel::Error, "Unsupported predefined report type in %s, code %d", "visibleOptionsForPredefinedReportType",
                   int(type));
        return 0;
    }
    quint64 v = it->second;
    if (type != 0)
        return v;
    // While no main data is chosen the value reads as 0, and the whole starting set stays visible.
    const qint64 m = integerValue(selected, kMain);
    if (m == 0)
        return v;
    if (m == 1 || m == 2)
        v &= ~kAddFilter;
    if (m == 1)
        v |= kGroupLines;
    else
        v &= ~(kGroupLines | kAccounts);
    if (m == 2)
        v |= kBreakdown | kBudgets;
    // Must come after the step that adds the breakdown for main data 2, because it takes it away
    // again unless chart 2 is explicitly selected. A chart that is not set therefore hides the
    // breakdown.
    if (!isSelectedChart(selected, 2))
        v &= ~kBreakdown;
    // Unlike the breakdown test above, this one leaves the row alone when no chart is set: with
    // main data 1 the group-lines row shows for chart 1 and also before a chart is chosen.
    if (selected.count(kChart) && integerValue(selected, kChart) != 1)
        v &= ~kGroupLines;
    if (m == 4 || m == 8)
        v |= kChart | kCategories | kSide;
    else if (m == 16 || m == 32)
        v |= kChart | kPayees | kSide;
    else if (m == 64 || m == 128)
        v |= kChart | kTags | kSide;
    // Assigns instead of adding, so everything gathered above is discarded: a spreadsheet has no
    // chart, breakdown, bills or accounts row. This has to stay the last step.
    if (isSpreadsheetMain(m))
        v = kRowsType | kRows | kColsType | kCols | kSide | kPeriod | kAddFilter;
    return v;
}

int CustomReport::numberOfVisibleOptionsForPredefinedReportType(qint64 type, const ReportSelectedOptions& selected)
{
    // Each visible row is one bit of the mask, so the number of set bits is the number of rows.
    return std::popcount(visibleOptionsForPredefinedReportType(type, selected));
}

int CustomReport::totalPossibleNumberOfVisibleOptions()
{
    // The number of option keys declared at the top of this file, whether or not a report type
    // shows them. It is not derived from them, so it must be changed by hand when a key is added
    // or removed.
    return 19;
}

// Works out a default without storing it. Several defaults depend on values already in `selected`
// (main data, side, bills), so those must be filled in before the options that read them. An unset
// value means there is no default. For the types that come in two sides, `b` equal to 1 picks the
// expense variant and other values the income one.
ReportOptionValue CustomReport::defaultValueForReportOption(quint64 option, qint64 type, qint64 b, const ReportSelectedOptions& selected)
{
    const qint64 m = integerValue(selected, kMain);
    auto user = currentUser();
    switch (option) {
    case kMain:
        if (type == 0)
            return qint64(b == 256 ? 256 : b == 512 ? 512 : 1);
        if ((type >= 1 && type <= 4) || type == 9 || type == 13 || type > 21)
            return qint64(1);
        if (type == 5 || type == 6)
            return qint64(2);
        if (type == 7 || type == 11)
            return qint64(b == 1 ? 4 : 8);
        if (type == 8 || type == 12)
            return qint64(b == 1 ? 16 : 32);
        // Reads the side from the selection, not from `b`. A side that is not stored yet reads as
        // false and gives 8, so the side has to be set before this default is asked for.
        if (type == 10)
            return qint64(boolValue(selected, kSide) ? 4 : 8);
        if (type == 14 || type == 15)
            return qint64(b == 1 ? 64 : 128);
        if (type >= 16 && type <= 21)
            return qint64(b == 1 ? 256 : 512);
        return {};
    case kAccounts:
        return user ? asObjects(user->accountsArray()) : std::vector<ObjectPtr>{};
    case kBudgets: {
        if (!user)
            return std::vector<ObjectPtr>{};
        const auto budgets = user->budgetsArray();
        // A single budget can be preselected without doubt. With none or several the list stays
        // empty, which invalidOptionsForPredefinedReportType reports until one is picked.
        if (type == 5)
            return budgets.size() == 1 ? asObjects(budgets) : std::vector<ObjectPtr>{};
        return asObjects(budgets);
    }
    case kSide:
        return true;
    case kChart:
        if (type == 7 || type == 8 || type == 14)
            return qint64(4);
        if (type == 0) {
            // A spreadsheet has no charts to choose from, so the value is left unset. For the
            // rest, main data 1 gives chart 1, 2 gives 2 and 4 gives 4, each one contained in the
            // list availibleChartTypeForReportMainDataType returns for it.
            if (isSpreadsheetMain(m))
                return {};
            return qint64(m == 1 ? 1 : m == 2 ? 2 : 4);
        }
        if (type == 11 || type == 12 || type == 15)
            return qint64(2);
        return qint64(1);
    case kGroupLines:
        return true;
    case kBills:
        return false;
    case kBreakdown:
        if (type == 4)
            return qint64(8);
        // 2097152 is offered only for main data 2, while 8 belongs to the calendar list the other
        // kinds share. Either default is thus found in
        // availableBrekDownPeriodsForReportMainDataType for its main data.
        if (type == 0)
            return qint64(m == 2 ? 2097152 : 8);
        if (type == 5)
            return qint64(2097152);
        return qint64(8);
    case kPeriod:
        // With bills included, periodDateTypesForPredefinedReportType offers another list, which
        // has 10 but not 2 or 7. The bills choice must therefore be tested first, and the period
        // default asked for again when it changes.
        if (boolValue(selected, kBills))
            return qint64(10);
        if (type == 6 || type == 7 || type == 8 || type == 10)
            return qint64(0);
        if (type == 9)
            return qint64(7);
        if (type == 13)
            return qint64(5);
        return qint64(2);
    case kCategories: {
        // Left empty on purpose, as are payees for type 12 and tags for type 15: the user has to
        // pick, and the empty list is reported as invalid until then.
        if (type == 11)
            return std::vector<ObjectPtr>{};
        int categoryType = 1;
        // A stored side of false wins over everything and gives category type 2. A stored true
        // does not override `b` for types 7 and 8: type 7 with `b` 2 and the side true still goes
        // on to the second test and gives 2. Other types stay at 1.
        if (selected.count(kSide) && !boolValue(selected, kSide))
            categoryType = 2;
        else if (type == 7 || type == 8)
            categoryType = b == 1 ? 1 : 2;
        return categoriesOfType(categoryType);
    }
    case kCategoriesAdditional:
        // Profit and loss needs both sides at once: the main category list defaults to type 1 and
        // this second list to type 2.
        return type == 13 ? categoriesOfType(2) : std::vector<ObjectPtr>{};
    case kPayees:
        if (type == 12 || !user)
            return std::vector<ObjectPtr>{};
        return asObjects(user->payeesSortedArray());
    case kTags:
        if (type == 15 || !user)
            return std::vector<ObjectPtr>{};
        return asObjects(user->tagsArray());
    case kTagsPredicate:
        return QString();
    case kRowsType:
        // A rows type names the kind of data on the rows and has nothing to do with the main data
        // value 512. It must agree with the default rows below: types 19 and 21 pair 1024 with
        // payees, type 20 pairs 512 with categories.
        return qint64(type == 19 ? 1024 : type == 20 ? 512 : type == 21 ? 1024 : 512);
    case kRows:
        if (type == 19 || type == 21)
            return defaultValueForReportOption(kPayees, type, b, selected);
        if (type == 20)
            return defaultValueForReportOption(kCategories, type, b, selected);
        if (!selected.count(kRows))
            return {};
        return defaultValueForReportOption(quint64(integerValue(selected, kRows)), type, b, selected);
    case kColsType:
        // Must agree with the default columns below in the same way: type 19 pairs 512 with
        // categories, types 20 and 21 pair 2048 with tags.
        return qint64(type == 19 ? 512 : type == 20 ? 2048 : type == 21 ? 2048 : 1024);
    case kCols:
        if (type == 19)
            return defaultValueForReportOption(kCategories, type, b, selected);
        if (type == 20 || type == 21)
            return defaultValueForReportOption(kTags, type, b, selected);
        if (!selected.count(kCols))
            return {};
        return defaultValueForReportOption(quint64(integerValue(selected, kCols)), type, b, selected);
    default:
        return {};
    }
}

QString CustomReport::reportNameForPredefinedReportType(qint64 type, qint64 options)
{
    // Here `options` has the meaning `b` has in defaultValueForReportOption: 1 picks the expense
    // title and any other value the income one. Type 0 instead compares it with the two
    // spreadsheet values.
    const bool expense = options == 1;
    auto pick = [expense](const char* e, const char* i) { return QString::fromLatin1(expense ? e : i); };
    QString key;
    switch (type) {
    case 0: key = options == 256 || options == 512 ? QStringLiteral("LBL_SPREADSHEET") : QStringLiteral("LBL_REPORT_CUSTOM"); break;
    case 1: case 5: key = QStringLiteral("LBL_BALANCE_OVER_TIME"); break;
    case 2: key = QStringLiteral("LBL_REPORT_FORECAST"); break;
    case 3: key = QStringLiteral("LBL_NETWORTH_REPORT_TITLE"); break;
    case 4: key = QStringLiteral("LBL_CASHFLOW"); break;
    case 6: key = QStringLiteral("LBL_REPORT_COMPARE_BUDGETS"); break;
    case 7: key = pick("LBL_COMPARE_EXPENSE_CATEGORIES", "LBL_COMPARE_INCOME_CATEGORIES"); break;
    case 8: key = pick("LBL_COMPARE_EXPENSE_PAYEES", "LBL_COMPARE_INCOME_PAYEES"); break;
    case 9: key = QStringLiteral("LBL_REPORT_STATISTICS"); break;
    case 10: key = QStringLiteral("LBL_REPORT_CATEGORIES_DRILLDOWN"); break;
    case 11: key = pick("LBL_EXPENSE_CATEGORY_OVER_TIME", "LBL_INCOME_CATEGORY_OVER_TIME"); break;
    case 12: key = pick("LBL_EXPENSE_PAYEE_OVER_TIME", "LBL_INCOME_PAYEE_OVER_TIME"); break;
    case 13: key = QStringLiteral("LBL_PROFIT_AND_LOSS"); break;
    case 14: key = pick("LBL_COMPARE_EXPENSE_TAGS", "LBL_COMPARE_INCOME_TAGS"); break;
    case 15: key = pick("LBL_EXPENSE_TAG_OVER_TIME", "LBL_INCOME_TAG_OVER_TIME"); break;
    case 16: case 17: case 18: key = pick("LBL_BREAKDOWN_EXPENSES_OVER_TIME", "LBL_BREAKDOWN_INCOMES_OVER_TIME"); break;
    case 19: key = QStringLiteral("LBL_BREAKDOWN_PAYEES_OVER_CATEGORIES"); break;
    case 20: key = QStringLiteral("LBL_BREAKDOWN_CATEGORIES_OVER_TAGS"); break;
    case 21: key = QStringLiteral("LBL_BREAKDOWN_PAYEES_OVER_TAGS"); break;
    default: key = QStringLiteral("LBL_REPORT_CUSTOM"); break;
    }
    // Up to here the name is only a lookup key; the text shown comes from the localizer.
    return LSTR(key);
}

QString CustomReport::reportNameForPredefinedReportTypeUnlocalized(qint64 type, qint64 options)
{
    switch (type) {
    case 0: return LSTR(options == 256 || options == 512 ? QStringLiteral("LBL_SPREADSHEET") : QStringLiteral("LBL_REPORT_CUSTOM"));
    case 1: return QStringLiteral("Balance over time");
    case 2: return QStringLiteral("Forecast");
    case 3: return QStringLiteral("Networth");
    case 4: return QStringLiteral("Cashflow");
    case 5: return QStringLiteral("Budget balance");
    case 6: return QStringLiteral("Compare budgets");
    case 7: return QStringLiteral("Categories");
    case 8: return QStringLiteral("Payees");
    case 9: return QStringLiteral("Statistics");
    case 10: return QStringLiteral("Categories Drill-down");
    case 11: return QStringLiteral("Categories over time");
    case 12: return QStringLiteral("Payees over time");
    case 13: return QStringLiteral("Profit & loss");
    case 14: return QStringLiteral("Tags");
    case 15: return QStringLiteral("Tags over time");
    case 16: case 17: case 18:
        return LSTR(options == 1 ? QStringLiteral("Breakdown expenses over time") : QStringLiteral("Breakdown incomes over time"));
    default: return QStringLiteral("Custom report");
    }
}

// Returns the mask of options that still keep the report from being computed, 0 when there are
// none. Three groups of checks add to it: the data the type needs, the filters the user added, and
// the dates. All of them run, so every problem found is reported in one call.
quint64 CustomReport::invalidOptionsForPredefinedReportType(qint64 type, const ReportSelectedOptions& selected, const OptionalDate& fromDate,
                                                            const OptionalDate& toDate)
{
    auto empty = [&selected](quint64 key) {
        auto it = selected.find(key);
        return it == selected.end() || isEmptyValue(it->second);
    };
    quint64 invalid = 0;
    auto markIfEmpty = [&](std::initializer_list<quint64> keys) {
        for (quint64 k : keys)
            if (empty(k))
                invalid |= k;
    };
    switch (type) {
    case 1: case 2: case 4: case 9: markIfEmpty({kAccounts}); break;
    case 5: markIfEmpty({kBudgets}); break;
    case 6:
        // A comparison needs at least two budgets, so one chosen budget is as invalid as none.
        if (objectsValue(selected, kBudgets).size() < 2)
            invalid |= kBudgets;
        break;
    case 7: case 11: case 16: markIfEmpty({kCategories}); break;
    case 8: case 12: case 17: markIfEmpty({kPayees}); break;
    case 13: markIfEmpty({kCategories, kCategoriesAdditional}); break;
    case 14: case 15: case 18: markIfEmpty({kTags}); break;
    case 19: markIfEmpty({kPayees, kCategories, kTags, kAccounts}); break;
    case 20: markIfEmpty({kCategories, kTags, kPayees, kAccounts}); break;
    case 21: markIfEmpty({kPayees, kTags, kAccounts}); break;
    case 0: {
        const qint64 m = integerValue(selected, kMain);
        if (m == 1)
            markIfEmpty({kAccounts});
        else if (m == 2)
            markIfEmpty({kBudgets});
        else if (m == 4 || m == 8)
            markIfEmpty({kCategories});
        else if (m == 16 || m == 32)
            markIfEmpty({kPayees});
        else if (m == 64 || m == 128)
            markIfEmpty({kTags});
        else if (isSpreadsheetMain(m)) {
            // The stored rows type is itself an option key, so it is used to look up the chosen
            // objects. The failure is reported on the rows option, since that is the row the user
            // sees. Time periods have no objects to choose and are skipped. A rows type that is
            // not set reads as 0, finds nothing and is reported as well.
            const qint64 rowsType = integerValue(selected, kRowsType);
            if (rowsType != kTimePeriods && empty(quint64(rowsType)))
                invalid |= kRows;
            const qint64 colsType = integerValue(selected, kColsType);
            if (colsType != kTimePeriods && empty(quint64(colsType)))
                invalid |= kCols;
        }
        // The empty list of a spreadsheet and the missing list of an unknown main data both skip
        // the chart check. Otherwise the chart must be set and listed: main data 4 allows 2 and 4,
        // so chart 1 is marked invalid.
        if (auto charts = availibleChartTypeForReportMainDataType(m); charts && !charts->empty()) {
            const bool contained = selected.count(kChart) && std::find(charts->begin(), charts->end(), integerValue(selected, kChart)) != charts->end();
            if (!contained)
                invalid |= kChart;
        }
        break;
    }
    default: break;
    }
    // Each filter the user added must have a value. An object list or a text passes when it is not
    // empty; a missing value or one of another kind is invalid. The text test is needed here
    // because isEmptyValue does not treat an empty text as empty.
    if (auto it = selected.find(kAddFilter); it != selected.end())
        if (auto bits = std::get_if<std::vector<quint64>>(&it->second))
            for (quint64 k : *bits) {
                auto v = selected.find(k);
                bool bad = v == selected.end();
                if (!bad) {
                    if (auto list = std::get_if<std::vector<ObjectPtr>>(&v->second))
                        bad = list->empty();
                    else if (auto text = std::get_if<QString>(&v->second))
                        bad = text->isEmpty();
                    else
                        bad = true;
                }
                if (bad)
                    invalid |= k;
            }
    // Both dates are required and the start must be strictly earlier, so a range whose two dates
    // are equal is invalid too.
    if (!fromDate || !toDate || !(*fromDate < *toDate))
        invalid |= kPeriod;
    return invalid;
}

// An empty list and no list differ: a spreadsheet is a known kind without charts, while nullopt
// means the main data is not known. The filters argument has no influence.
std::optional<std::vector<qint64>> CustomReport::availibleChartTypeForReportMainDataType(qint64 m, const FiltersList&)
{
    if (m == 1)
        return std::vector<qint64>{1, 2};
    if (m == 2 || m == 4 || m == 8 || m == 16 || m == 32 || m == 64 || m == 128)
        return std::vector<qint64>{2, 4};
    if (isSpreadsheetMain(m))
        return std::vector<qint64>{};
    return std::nullopt;
}

// The offered breakdowns depend on the chart as well. For main data 4, chart 2 gives 0 followed by
// the calendar periods, while chart 4 gives the calendar periods alone. Main data 1 and the
// spreadsheets get the same list for every chart, and unknown main data gives nullopt.
std::optional<std::vector<qint64>> CustomReport::availableBrekDownPeriodsForReportMainDataType(qint64 m, qint64 chart)
{
    const std::vector<qint64> calendar{16, 8192, 8, 2048, 4};
    const bool bar = chart == 2;
    if (m == 1 || isSpreadsheetMain(m))
        return calendar;
    if (m == 2) {
        if (bar)
            return std::vector<qint64>{0, 2097152};
        auto list = calendar;
        list.push_back(2097152);
        return list;
    }
    if (m == 4 || m == 8 || m == 16 || m == 32 || m == 64 || m == 128) {
        if (!bar)
            return calendar;
        std::vector<qint64> list{0};
        list.insert(list.end(), calendar.begin(), calendar.end());
        return list;
    }
    return std::nullopt;
}

std::vector<qint64> CustomReport::availableBreakDownPeriodsForPredefinedReportType(qint64 type, const ReportSelectedOptions& selected)
{
    // Type 4 shows neither a main data nor a chart row, so fixed values stand in for the selection
    // and always lead to the calendar list.
    if (type == 4)
        return availableBrekDownPeriodsForReportMainDataType(1, 2).value_or(std::vector<qint64>{});
    return availableBrekDownPeriodsForReportMainDataType(integerValue(selected, kMain), integerValue(selected, kChart)).value_or(std::vector<qint64>{});
}

// The order is the order of the returned choices. Only 0, 5 and 6 appear in both lists, so a
// period picked earlier may no longer be offered after the bills option is switched.
std::vector<qint64> CustomReport::periodDateTypesForPredefinedReportType(qint64, const ReportSelectedOptions& selected)
{
    if (boolValue(selected, kBills))
        return {0, 8, 9, 10, 11, 5, 6};
    return {0, 1, 2, 3, 4, 5, 12, 7, 6};
}

// Except for the time periods, the returned values are the keys under which the chosen objects are
// stored. That is what lets the validity check use a stored rows type directly for its lookup.
std::vector<quint64> CustomReport::availableRowsDataTypesOptionsForPredefinedReportType(qint64, const ReportSelectedOptions& selected)
{
    if (isSpreadsheetMain(integerValue(selected, kMain)))
        return {kCategories, kPayees, kTags, kTimePeriods};
    return {};
}

std::vector<quint64> CustomReport::availableColsDataTypesOptionsForPredefinedReportType(qint64 type, const ReportSelectedOptions& selected)
{
    return availableRowsDataTypesOptionsForPredefinedReportType(type, selected);
}

// Turns the value of one option into a new filter that holds GIDs rather than the objects. A
// missing selection gives a filter with an empty list, and an option with no filter of its own
// gives null, which the caller has to expect.
TransactionsFilterPtr CustomReport::filterForReportVisibleOption(quint64 option, const ReportSelectedOptions& selected)
{
    auto listFilter = [&selected, option](TransactionsFilterPtr f) {
        f->setFilterObjectsArray(gidsOf(objectsValue(selected, option)));
        return f;
    };
    switch (option) {
    case kAccounts: return listFilter(TransactionsFilter::transactionFilter<TransactionsFilterByAccounts>());
    case kBudgets: return listFilter(TransactionsFilter::transactionFilter<TransactionsFilterByBudgets>());
    case kPayees: return listFilter(TransactionsFilter::transactionFilter<TransactionsFilterByPayees>());
    case kTags: return listFilter(TransactionsFilter::transactionFilter<TransactionsFilterByTags>());
    case kCategories: {
        const auto categories = objectsValue(selected, option);
        QVariantList gids = gidsOf(categories);
        // The entry for uncategorised transactions is recognised by its localized name, so this
        // comparison depends on the current language. The marker is added next to the GIDs already
        // gathered, and once is enough, hence the break.
        const QString uncategorised = LSTR(QStringLiteral("LBL_UNCAT_TRANSACTIONS"));
        for (const auto& o : categories)
            if (auto c = std::dynamic_pointer_cast<CategoryInterface>(o); c && c->name() == uncategorised) {
                gids << TransactionsFilterByCategories::noneMarker();
                break;
            }
        auto f = TransactionsFilter::transactionFilter<TransactionsFilterByCategories>();
        f->setFilterObjectsArray(gids);
        return f;
    }
    case kTagsPredicate: {
        auto f = TransactionsFilter::transactionFilter<TransactionsFilterByTagsPredicate>();
        auto it = selected.find(option);
        const QString* text = it == selected.end() ? nullptr : std::get_if<QString>(&it->second);
        f->setTagsPredicateString(text ? *text : QString());
        return f;
    }
    case kBreakdown: {
        const qint64 v = integerValue(selected, option);
        // In a spreadsheet the breakdown becomes a period filter; elsewhere the bare number is
        // carried as the single element of a general filter. The main data must therefore be in
        // `selected` along with the breakdown.
        if (isSpreadsheetMain(integerValue(selected, kMain))) {
            auto f = TransactionsFilter::transactionFilter<TransactionsFilterBySpreadSheetPeriod>();
            f->setPeriod(unsigned(v));
            return f;
        }
        auto f = TransactionsFilter::transactionFilter<TransactionsFilter>();
        f->setFilterObjectsArray({v});
        return f;
    }
    default: return nullptr;
    }
}

// Finds the option row a filter belongs to by its runtime type. The display mode filters for
// balances share the row of their accounts or budgets. A null filter and a kind not tested here
// give 0, meaning no row.
quint64 CustomReport::visibleOptionForFilter(const TransactionsFilterPtr& filter, const ReportSelectedOptions&)
{
    TransactionsFilter* f = filter.get();
    if (!f)
        return 0;
    if (dynamic_cast<TransactionsFilterByAccounts*>(f) || dynamic_cast<TransactionsFilterByAccountBalanceDisplayMode*>(f))
        return kAccounts;
    if (dynamic_cast<TransactionsFilterByBudgets*>(f) || dynamic_cast<TransactionsFilterByBudgetBalanceDisplayMode*>(f))
        return kBudgets;
    if (dynamic_cast<TransactionsFilterByCategories*>(f))
        return kCategories;
    if (dynamic_cast<TransactionsFilterByPayees*>(f))
        return kPayees;
    if (dynamic_cast<TransactionsFilterByTags*>(f))
        return kTags;
    if (dynamic_cast<TransactionsFilterByTagsPredicate*>(f))
        return kTagsPredicate;
    if (dynamic_cast<TransactionsFilterBySpreadSheetPeriod*>(f) || dynamic_cast<TransactionsFilterByDatesRange*>(f))
        return kBreakdown;
    return 0;
}

QString CustomReport::customReportVisibleOptionsToString(quint64 option)
{
    static const std::map<quint64, const char*> names{
        {0, "CustomReportNoneOptionsVisible"},
        {kMain, "CustomReportMainDataTypeOptionVisible"},
        {kRowsType, "CustomReportRowsDataTypeOptionVisible"},
        {kRows, "CustomReportRowsDataOptionVisible"},
        {kColsType, "CustomReportColsDataTypeOptionVisible"},
        {kCols, "CustomReportColsDataOptionVisible"},
        {kAccounts, "CustomReportAccountsOptionVisible"},
        {kBudgets, "CustomReportBudgetsOptionVisible"},
        {kSide, "CustomReportExpenseOrIncomeOptionVisible"},
        {kCategoriesAdditional, "CustomReportCategoriesAdditionalOptionVisible"},
        {kCategories, "CustomReportCategoriesOptionVisible"},
        {kPayees, "CustomReportPayeesOptionVisible"},
        {kTags, "CustomReportTagsOptionVisible"},
        {kChart, "CustomReportChartTypeOptionVisible"},
        {kGroupLines, "CustomReportGroupGraphLinesOptionVisible"},
        {kBreakdown, "CustomReportBreakdownByOptionVisible"},
        {kBills, "CustomReportIncludeBillsOptionVisible"},
        {kPeriod, "CustomReportForPeriodOptionVisible"},
        {kAddFilter, "CustomReportAddFilterOptionVisible"},
    };
    // Looks up one whole value, so it names a single option or 0. A mask with several bits set
    // gives "Unknown".
    auto it = names.find(option);
    return it == names.end() ? QStringLiteral("Unknown") : QString::fromLatin1(it->second);
}

// Lists the filters the user may still add, leaving out what the report already shows on its rows
// or columns (`r` and `c`), what its main data covers and what was added before. Type 19 has
// payees on the rows and categories on the columns, so with nothing added it offers accounts and
// the tags predicate.
std::vector<quint64> CustomReport::availableAdditionalFiltersOptionsForVisibleOptions(quint64 visible, qint64 type, const ReportSelectedOptions& selected)
{
    const qint64 m = integerValue(selected, kMain);
    std::vector<quint64> listed;
    if (auto it = selected.find(kAddFilter); it != selected.end())
        if (auto bits = std::get_if<std::vector<quint64>>(&it->second))
            listed = *bits;
    auto isListed = [&listed](quint64 k) { return std::find(listed.begin(), listed.end(), k) != listed.end(); };
    quint64 r = 0, c = 0;
    switch (type) {
    case 13: case 16: r = kCategories; break;
    case 17: r = kPayees; break;
    case 18: r = kTags; break;
    case 19: r = kPayees; c = kCategories; break;
    case 20: r = kCategories; c = kTags; break;
    case 21: r = kPayees; c = kTags; break;
    case 0:
        if (m == 1 || m == 2)
            return {};
        // The visible mask is tested first so that a rows or columns type left in the selection
        // from an earlier spreadsheet choice does not exclude anything once those rows are hidden.
        if (visible & kRowsType)
            r = quint64(integerValue(selected, kRowsType));
        if (visible & kColsType)
            c = quint64(integerValue(selected, kColsType));
        break;
    default: break;
    }
    auto excluded = [r, c](quint64 k) { return r == k || c == k; };
    std::vector<quint64> out;
    if (!excluded(kAccounts) && !isListed(kAccounts))
        out.push_back(kAccounts);
    if (m != 4 && m != 8 && !excluded(kCategories) && !isListed(kCategories))
        out.push_back(kCategories);
    if (m != 16 && m != 32 && !excluded(kPayees) && !isListed(kPayees))
        out.push_back(kPayees);
    // Tags are offered as a predicate, not as a plain list. Either form already added blocks it,
    // so the two are not combined.
    if (m != 64 && m != 128 && !excluded(kTags) && !isListed(kTags) && !isListed(kTagsPredicate))
        out.push_back(kTagsPredicate);
    return out;
}

// Creates new filters on every call, with the filter for the main data first and accounts after
// it. Spreadsheets and unknown main data give nullopt rather than an empty list.
std::optional<FiltersList> CustomReport::availibleFiltersForReportMainDataType(qint64 m)
{
    auto accounts = [] { return TransactionsFilter::transactionFilter<TransactionsFilterByAccounts>(); };
    switch (m) {
    case 1: return FiltersList{accounts()};
    case 2: return FiltersList{TransactionsFilter::transactionFilter<TransactionsFilterByBudgets>()};
    case 4: case 8: return FiltersList{TransactionsFilter::transactionFilter<TransactionsFilterByCategories>(), accounts()};
    case 16: case 32: return FiltersList{TransactionsFilter::transactionFilter<TransactionsFilterByPayees>(), accounts()};
    case 64: case 128: return FiltersList{TransactionsFilter::transactionFilter<TransactionsFilterByTags>(), accounts()};
    default: return std::nullopt;
    }
}
