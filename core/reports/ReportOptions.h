#pragma once
// The report builder's options: which option rows a report type shows, their
// defaults, which choices are unacceptable, and how the choices become the
// report's filters (and back). Everything here is answered by stateless
// class operations of CustomReport (ReportOptions.cpp); the builder keeps the
// user's choices in one ReportSelectedOptions and passes it to each of them.
#include "platform/foundation/Object.h"

#include <QString>
#include <QtGlobal>
#include <map>
#include <memory>
#include <variant>
#include <vector>

// One option kind is one bit; a set of visible options ORs them.
enum class ReportOption : quint64 {
    None = 0,
    MainDataType = 1,
    RowsDataType = 2,
    RowsData = 4,
    ColsDataType = 8,
    ColsData = 16,
    Accounts = 32,
    Budgets = 64,
    ExpenseOrIncome = 128,
    CategoriesAdditional = 256,
    Categories = 512,
    Payees = 1024,
    Tags = 2048,
    TagsPredicate = 4096,
    ChartType = 8192,
    GroupGraphLines = 16384,
    BreakdownBy = 32768,
    IncludeBills = 65536,
    ForPeriod = 131072,
    AddFilter = 262144,
};

constexpr quint64 optionBit(ReportOption o)
{
    return static_cast<quint64>(o);
}

// The value of one selected option: nothing, a number (a code), a switch,
// a text (the tag expression), a list of the user's objects, or a list of
// option bits (the additional filter rows).
using ReportOptionValue = std::variant<std::monostate, qint64, bool, QString, std::vector<ObjectPtr>, std::vector<quint64>>;
// Keyed by option bit; the objects of the rows and columns are stored under
// the key of their data type (512, 1024 or 2048).
using ReportSelectedOptions = std::map<quint64, ReportOptionValue>;

// Readers that give a missing value its neutral form (0, NO, empty).
namespace report_options {
qint64 integerValue(const ReportSelectedOptions& selected, quint64 key);
bool boolValue(const ReportSelectedOptions& selected, quint64 key);
std::vector<ObjectPtr> objectsValue(const ReportSelectedOptions& selected, quint64 key);
// Whether a value is missing or a list without entries.
bool isEmptyValue(const ReportOptionValue& value);
} // namespace report_options
