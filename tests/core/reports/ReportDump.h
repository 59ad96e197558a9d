/*
 * Walks a report from dump() downwards and writes what it finds into one JSON object. group() and
 * series() call themselves for nested groups and series, while a statistics report is recognised
 * by the object attached to its root group. Amounts and dates pass through the small helpers at
 * the top, which keeps their form the same throughout. The functions keep no state, so the text
 * depends on the report alone. A changed key or number format changes the text of each dump that
 * uses it, and the stored files must then be made again.
 */
#pragma once
// A computed report as JSON text: its group tree (names, amounts, percents,
// styles, named values, group objects, rows) and its chart series. The
// golden files beside the tests are in this form; numbers are rounded to six
// decimals and dates written in UTC, so a dump reads the same on every run.
#include "core/foundation/DateHelper.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/Payee.h"
#include "core/model/Tag.h"
#include "core/model/Budget.h"
#include "core/reports/CustomReport.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <cmath>

namespace report_dump {

// Rounds to six places, so 1.23456789 becomes 1.234568 and tiny differences in floating-point sums
// do not reach the text.
inline QJsonValue number(double v)
{
    const double r = std::round(v * 1e6) / 1e6;
    // A small negative such as -0.0000001 rounds to minus zero, which equals 0 but could be
    // printed with its sign; it is replaced by a plain zero.
    return QJsonValue(r == 0 ? 0.0 : r);
}

// Goes through whole milliseconds, while the ISO form prints whole seconds. A time 1.5 seconds
// after the epoch therefore reads 1970-01-01T00:00:01Z.
inline QString dateText(const Date& d)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(d.timeIntervalSince1970() * 1000)), QTimeZone::utc()).toString(Qt::ISODate);
}

inline QJsonValue variant(const QVariant& v)
{
    // Has to come before the switch: Date is not a built-in Qt type and would end up in the
    // default branch as text. The exact type is compared because canConvert() alone also accepts
    // values that merely convert to a Date.
    if (v.canConvert<Date>() && v.metaType() == QMetaType::fromType<Date>())
        return dateText(v.value<Date>());
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
        return number(v.toDouble());
    case QMetaType::Bool:
        return v.toBool();
    // Types without a case of their own, unsigned integers among them, are written as text. A
    // value that cannot be turned into text gives an empty string.
    default:
        return v.toString();
    }
}

inline QJsonArray list(const QVariantList& values)
{
    QJsonArray out;
    for (const auto& v : values)
        out.append(variant(v));
    return out;
}

// Names the object a group stands for, with its kind in front, so a payee and an account of the
// same name stay distinct. Null gives an empty string, and a kind not listed gives the word
// object, which keeps the two apart.
inline QString objectText(const ObjectPtr& o)
{
    if (!o)
        return QString();
    if (auto d = std::dynamic_pointer_cast<DateGroupObject>(o))
        return QStringLiteral("date ") + dateText(d->date);
    // Tests for the interface and not for TLCategory, so other classes that implement it are named
    // as categories too.
    if (auto c = std::dynamic_pointer_cast<CategoryInterface>(o))
        return QStringLiteral("category ") + c->fullName();
    if (auto a = std::dynamic_pointer_cast<TLAccount>(o))
        return QStringLiteral("account ") + a->name();
    if (auto p = std::dynamic_pointer_cast<Payee>(o))
        return QStringLiteral("payee ") + p->name();
    if (auto t = std::dynamic_pointer_cast<Tag>(o))
        return QStringLiteral("tag ") + t->name();
    if (auto b = std::dynamic_pointer_cast<Budget>(o))
        return QStringLiteral("budget ") + b->name();
    if (std::dynamic_pointer_cast<StatisticsReportDTO>(o))
        return QStringLiteral("statistics");
    return QStringLiteral("object");
}

// A missing amount becomes null and does not turn into 0, which would read as a real amount.
inline QJsonValue optional(const std::optional<double>& v)
{
    return v ? number(*v) : QJsonValue();
}

inline QJsonObject row(const TransactionDTO& r)
{
    QJsonObject o;
    o[QStringLiteral("date")] = r.date ? dateText(*r.date) : QString();
    o[QStringLiteral("type")] = r.type();
    o[QStringLiteral("account")] = r.accountName;
    o[QStringLiteral("payee")] = r.payeeName;
    o[QStringLiteral("amount")] = optional(r.amount);
    o[QStringLiteral("reportCurrencyAmount")] = optional(r.reportCurrencyAmount);
    // The balances are written only when the row has at least one of them; the one that is missing
    // is then null. Rows without balances have neither key.
    if (r.accountBalanceBefore || r.accountBalanceAfter) {
        o[QStringLiteral("before")] = optional(r.accountBalanceBefore);
        o[QStringLiteral("after")] = optional(r.accountBalanceAfter);
    }
    QJsonArray categories;
    for (const auto& c : r.categoriesArray)
        categories.append(c->fullName);
    o[QStringLiteral("categories")] = categories;
    return o;
}

// Writes a group with its rows and, by calling itself, its subgroups in their order in the tree. A
// change in sorting therefore shows up in the dump.
inline QJsonObject group(TransactionsGroup& g)
{
    QJsonObject o;
    o[QStringLiteral("name")] = g.groupName;
    o[QStringLiteral("object")] = objectText(g.groupObject());
    o[QStringLiteral("amount")] = number(g.groupAmount);
    o[QStringLiteral("percent")] = number(g.groupAmountPercent);
    o[QStringLiteral("style")] = g.groupTableViewCellStyle;
    o[QStringLiteral("color")] = g.groupColor.isValid() ? g.groupColor.name() : QString();
    o[QStringLiteral("budgetGroup")] = g.isBudgetGroup;
    o[QStringLiteral("collapsed")] = g.isCollaped();
    QJsonArray values;
    // The names are read with value(), so a value without a matching name is written with an empty
    // one and does not read past the end of the list.
    for (qsizetype i = 0; i < g.groupValuesArray.size(); ++i)
        values.append(QJsonArray{g.groupValuesNamesArray.value(i), variant(g.groupValuesArray[i])});
    o[QStringLiteral("values")] = values;
    QJsonArray rows;
    // Rows of another type than TransactionDTO are left out without a trace in the text.
    for (const auto& t : g.rowsArray())
        if (auto r = std::dynamic_pointer_cast<TransactionDTO>(t))
            rows.append(row(*r));
    o[QStringLiteral("rows")] = rows;
    QJsonArray children;
    for (const auto& c : g.subGroupesArray())
        children.append(group(*c));
    o[QStringLiteral("groups")] = children;
    return o;
}

// Nested series are written in the same form at each level. An invalid colour becomes an empty
// string, as it does for groups.
inline QJsonObject series(const ChartViewDataSeries& s)
{
    QJsonObject o;
    o[QStringLiteral("name")] = s.seriesName;
    o[QStringLiteral("sortName")] = s.seriesSortName;
    o[QStringLiteral("currency")] = s.currencyName;
    o[QStringLiteral("color")] = s.seriesColor.isValid() ? s.seriesColor.name() : QString();
    o[QStringLiteral("x")] = list(s.seriesXValue);
    o[QStringLiteral("y")] = list(s.seriesYValue);
    QJsonArray sub;
    for (const auto& c : s.subSeries)
        sub.append(series(*c));
    o[QStringLiteral("subSeries")] = sub;
    return o;
}

// The keys repeat the spelling of the fields, and the stored files contain them in that form, so
// correcting one means changing both.
inline QJsonObject statistics(const StatisticsReportDTO& r)
{
    QJsonObject o;
    auto numbers = [](const std::vector<double>& v) {
        QJsonArray a;
        for (double x : v)
            a.append(number(x));
        return a;
    };
    o[QStringLiteral("expensesAllTimeTotal")] = number(r.expensesAllTimeTotal);
    o[QStringLiteral("expensesDailyAvarage")] = number(r.expensesDailyAvarage);
    o[QStringLiteral("expensesMonthlyAvarage")] = number(r.expensesMonthlyAvarage);
    o[QStringLiteral("incomesAllTimeTotal")] = number(r.incomesAllTimeTotal);
    o[QStringLiteral("incomesYearlyAvarage")] = number(r.incomesYearlyAvarage);
    o[QStringLiteral("topExpenseCategories")] = QJsonArray::fromStringList(r.topExpenseCategoriesNamesArray);
    o[QStringLiteral("topExpenseCategoriesAmounts")] = numbers(r.topExpenseCategoriesAmountsArray);
    o[QStringLiteral("topExpenseCategoriesPercents")] = numbers(r.topExpenseCategoriesPercentsArray);
    o[QStringLiteral("topIncomeCategories")] = QJsonArray::fromStringList(r.topIncomeCategoriesNamesArray);
    o[QStringLiteral("topIncomeCategoriesAmounts")] = numbers(r.topIncomeCategoriesAmountsArray);
    o[QStringLiteral("topExpensePayees")] = QJsonArray::fromStringList(r.topExpensePayeesNamesArray);
    o[QStringLiteral("topExpensePayeesAmounts")] = numbers(r.topExpensePayeesAmountsArray);
    o[QStringLiteral("topIncomePayee")] = QJsonArray::fromStringList(r.topIncomePayeeNamesArray);
    o[QStringLiteral("topIncomePayeeAmounts")] = numbers(r.topIncomePayeeAmountsArray);
    // The counts have no names in the output. Their order is income, expense, transfer, reconcile,
    // refund, and has to stay so for older dumps to compare.
    o[QStringLiteral("counts")] = QJsonArray{qint64(r.totalIncomeTransactionsCount), qint64(r.totalExpenseTransactionsCount),
                                             qint64(r.totalTransferTransactionsCount), qint64(r.totalReconcileTransactionsCount),
                                             qint64(r.totalRefundTransactionsCount)};
    // An amount followed by its date, with an empty string when the date is not known.
    o[QStringLiteral("highest")] = QJsonArray{number(r.higestNetWorthAmount), r.higestNetWorthDate ? dateText(*r.higestNetWorthDate) : QString()};
    o[QStringLiteral("lowest")] = QJsonArray{number(r.lowestNetWorthAmount), r.lowestNetWorthDate ? dateText(*r.lowestNetWorthDate) : QString()};
    o[QStringLiteral("netWorthCurrency")] = r.netWorthCurrencyName;
    return o;
}

// Does not look at the state but writes it down. For a report without a tree or chart the matching
// keys are absent, so a failed report still gives a valid dump.
inline QByteArray dump(const CustomReport& report)
{
    QJsonObject o;
    o[QStringLiteral("state")] = report.state();
    o[QStringLiteral("currency")] = report.currencyName();
    if (auto root = report.transactionsRootGroup()) {
        o[QStringLiteral("tree")] = group(*root);
        // Written beside the tree and not inside it, where the root's object appears as the single
        // word statistics.
        if (auto s = std::dynamic_pointer_cast<StatisticsReportDTO>(root->groupObject()))
            o[QStringLiteral("statistics")] = statistics(*s);
    }
    if (auto chart = report.chartViewData()) {
        QJsonArray all;
        for (const auto& s : chart->seriesArray)
            all.append(series(*s));
        o[QStringLiteral("series")] = all;
        o[QStringLiteral("stackNames")] = QJsonArray::fromStringList(chart->stackNamesArray);
    }
    // The indented form puts values on lines of their own, so a comparison with a stored file
    // points at the value that differs.
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

} // namespace report_dump
