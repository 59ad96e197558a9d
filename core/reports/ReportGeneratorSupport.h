#pragma once
// Small pieces the report generators share: conversions that count an
// unknown rate as 0, the row date order, the angle of a full pie, and the
// display values most groups carry.
#include "core/foundation/CurrencyConverter.h"
#include "core/foundation/DateHelper.h"
#include "core/model/TransactionCodes.h"
#include "core/reports/ByObject.h"
#include "core/reports/ReportRecords.h"
#include "core/reports/TransactionsGroup.h"

#include <QString>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <cmath>
#include <numbers>
#include <optional>
#include <set>
#include <system_error>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

class CustomReport;
class TLAccount;

namespace report_support {

// The combined net-worth run of the accounts over the period (the one
// CustomReport::calculateNetworthTransactionsFromDate lists): each
// transaction in turn with its date and the run's balance before and after
// it; makeRow() makes its report row. Answers the balance before the period.
using NetworthStep = std::function<void(const std::function<TransactionDTOPtr()>& makeRow, const OptionalDate& date, double before, double after)>;
double walkNetworthRun(CustomReport& report, const Date& from, const Date& to, const std::vector<std::shared_ptr<TLAccount>>& accounts,
                       const NetworthStep& each);

// The period a date falls in, between ascending boundaries: the last
// boundary at or before it (the last boundary only closes the range). None
// for no date or one outside the range.
inline std::optional<size_t> periodOf(const std::vector<Date>& bounds, const OptionalDate& date)
{
    if (!date)
        return std::nullopt;
    const auto it = std::upper_bound(bounds.begin(), bounds.end(), *date);
    if (it == bounds.begin() || it == bounds.end())
        return std::nullopt;
    return size_t(it - bounds.begin()) - 1;
}

// periodOf for dates that mostly come in order (rows in row-key order are
// mostly in date order): the period found last is tried before a search.
class PeriodFinder {
public:
    static constexpr size_t kNone = SIZE_MAX;
    explicit PeriodFinder(const std::vector<Date>& bounds) : m_bounds(bounds) {}
    std::optional<size_t> of(const OptionalDate& date)
    {
        const size_t k = date ? at(*date) : kNone;
        return k == kNone ? std::nullopt : std::optional<size_t>(k);
    }
    // The same for a date that is there, kNone outside the range: a loop
    // over thousands of rows passes no optional through memory.
    size_t at(const Date& date)
    {
        if (m_last + 1 < m_bounds.size() && m_bounds[m_last] <= date && date < m_bounds[m_last + 1])
            return m_last;
        const auto k = periodOf(m_bounds, date);
        if (!k)
            return kNone;
        m_last = *k;
        return m_last;
    }

private:
    const std::vector<Date>& m_bounds;
    size_t m_last = 0;
};

constexpr double kFullCircle = 2 * std::numbers::pi;
// Below this a spreadsheet cell, row or column counts as empty.
constexpr double kEmptyAmount = 0.00001;

// x from currency `source` into `target`; 0 when no rate is known.
inline double convertOrZero(const QString& target, const QString& source, double amount)
{
    if (target == source)
        return amount;
    return CurrencyConverter::convertCurrency(target, source, amount).value_or(0.0);
}

// Rows by date ascending: date, then creation date, refunds last, then GID.
inline bool rowEarlier(const TransactionDTOPtr& a, const TransactionDTOPtr& b)
{
    const double da = a->date ? a->date->timeIntervalSince1970() : 0;
    const double db = b->date ? b->date->timeIntervalSince1970() : 0;
    if (da != db)
        return da < db;
    const double ca = a->objectCreationDate ? a->objectCreationDate->timeIntervalSince1970() : 0;
    const double cb = b->objectCreationDate ? b->objectCreationDate->timeIntervalSince1970() : 0;
    if (ca != cb)
        return ca < cb;
    const int refund = storedValue(TransactionKind::Refund);
    const bool ra = a->type() == refund, rb = b->type() == refund;
    if (ra != rb)
        return rb;
    return a->GID < b->GID;
}

// Sorts stably by a key read once per element (not on every comparison);
// `less` orders two keys.
template <typename T, typename KeyOf, typename Less>
void stableSortByKey(std::vector<T>& list, KeyOf keyOf, Less less)
{
    using Key = std::decay_t<decltype(keyOf(list.front()))>;
    std::vector<std::pair<Key, size_t>> keyed;
    keyed.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i)
        keyed.emplace_back(keyOf(list[i]), i);
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) { return less(a.first, b.first); });
    std::vector<T> out;
    out.reserve(list.size());
    for (const auto& k : keyed)
        out.push_back(std::move(list[k.second]));
    list = std::move(out);
}

template <typename T, typename KeyOf>
void stableSortByKey(std::vector<T>& list, KeyOf keyOf)
{
    stableSortByKey(list, keyOf, [](const auto& a, const auto& b) { return a < b; });
}

// The list as plain objects, for the predicates and pickers that take any kind.
template <typename T>
std::vector<ObjectPtr> asObjects(const std::vector<std::shared_ptr<T>>& list)
{
    return {list.begin(), list.end()};
}

// The objects of the list (in its order) whose GID is one of the texts.
template <typename T>
std::vector<std::shared_ptr<T>> selectByGID(const std::vector<std::shared_ptr<T>>& all, const QStringList& gids)
{
    const std::set<QString> wanted(gids.begin(), gids.end());
    std::vector<std::shared_ptr<T>> out;
    for (const auto& o : all)
        if (o && wanted.count(o->GID()))
            out.push_back(o);
    return out;
}

inline void sortRowsByDate(std::vector<TransactionDTOPtr>& rows)
{
    // Rows mostly come in date order (sorted once already, or read so): a
    // stable sort would leave them as they are.
    if (!std::is_sorted(rows.begin(), rows.end(), rowEarlier))
        std::stable_sort(rows.begin(), rows.end(), rowEarlier);
}

// Each group's amount (its rows' amounts in the report currency, its
// subgroups' included) and its percent of the whole, in the order the
// groups are walked; amountsOf(group) gives the group's own rows' amounts
// in their order.
template <typename AmountsOf>
void calculateAmountsAndPercents(TransactionsGroup& root, AmountsOf amountsOf)
{
    double incomes = 0, expenses = 0;
    root.enumerateGroupsRecursiveUsingBlock([&](TransactionsGroup& g) {
        double own = 0;
        amountsOf(g, [&](double c) {
            own += c;
            (c < 0 ? expenses : incomes) += c;
        });
        g.groupAmount = own;
        for (TransactionsGroup* p = g.parentGroup(); p; p = p->parentGroup())
            p->groupAmount += own;
    });
    const double total = incomes + expenses;
    root.enumerateGroupsRecursiveUsingBlock([&](TransactionsGroup& g) {
        const double a = g.groupAmount;
        if (total != 0)
            g.groupAmountPercent = a == 0 ? 0 : a * 100 / total;
        else if (incomes != 0 && expenses != 0)
            g.groupAmountPercent = a == 0 ? 0 : (a < 0 ? std::fabs(a * 100) / expenses : a * 100 / incomes);
        else
            g.groupAmountPercent = 0;
    });
}

// Rows' amounts kept beside their groups, for reports whose rows are not
// wanted (see ReportRows::readForReport).
class GroupAmounts {
public:
    GroupAmounts() = default;
    // It points into its own map.
    GroupAmounts(const GroupAmounts&) = delete;
    GroupAmounts& operator=(const GroupAmounts&) = delete;
    // A group's rows mostly come one after another: its list is kept at hand.
    void add(const TransactionsGroup& g, std::optional<double> reportCurrencyAmount)
    {
        if (m_last != &g) {
            m_last = &g;
            m_lastAmounts = &m_amounts[&g];
        }
        m_lastAmounts->push_back(reportCurrencyAmount.value_or(0.0));
    }
    void calculate(TransactionsGroup& root) const
    {
        calculateAmountsAndPercents(root, [this](const TransactionsGroup& g, const auto& each) {
            if (auto it = m_amounts.find(&g); it != m_amounts.end())
                for (double c : it->second)
                    each(c);
        });
    }

private:
    // The nodes of an unordered map stay where they are as it grows.
    std::unordered_map<const TransactionsGroup*, std::vector<double>> m_amounts;
    const TransactionsGroup* m_last = nullptr;
    std::vector<double>* m_lastAmounts = nullptr;
};

// Amount, currency, "/", percent, "%": the compare reports' header values.
inline void setAmountAndPercentValues(TransactionsGroup& g, const QString& currency)
{
    g.groupTableViewCellStyle = 2;
    g.groupValuesNamesArray = {QStringLiteral("AMOUNT"), QStringLiteral("CURRENCY_NAME"), QStringLiteral("/"), QStringLiteral("AMOUNT_PERCENTS"),
                               QStringLiteral("%")};
    g.groupValuesArray = {g.groupAmount, currency, QStringLiteral("/"), g.groupAmountPercent, QStringLiteral("%")};
}

// The boundaries of an over-time report's periods and the periods' names,
// found on a thread of their own from the moment this is made, while the
// caller reads the rows: they need no row, and in a new process the first
// calendar and date formatter cost close to a millisecond. The thread
// follows the region settings in force, as every thread does (calendars
// and formatters are made per thread from them), so the names are those
// the caller would make. Without a thread to spare they are found when
// first asked for.
class OverTimePeriods {
public:
    // find: the boundaries, ascending, and the names' format in format.
    explicit OverTimePeriods(std::function<std::vector<Date>(QString& format)> find)
    {
        auto work = [find = std::move(find)] {
            Found found;
            found.bounds = find(found.format);
            // The last boundary only closes the range.
            for (size_t k = 0; k + 1 < found.bounds.size(); ++k) {
                found.names.push_back(DateHelper::dateToString(found.bounds[k], found.format));
                found.sortNames.push_back(DateHelper::dateToString(found.bounds[k], sortFormat()));
            }
            return found;
        };
        try {
            m_pending = std::async(std::launch::async, work);
        } catch (const std::system_error&) {
            m_pending = std::async(std::launch::deferred, std::move(work));
        }
    }
    OverTimePeriods(const OverTimePeriods&) = delete;
    OverTimePeriods& operator=(const OverTimePeriods&) = delete;

    const std::vector<Date>& bounds() { return found().bounds; }
    // A period's name: that of the boundary it starts at (in format()),
    // none without a date.
    QString nameOf(const OptionalDate& date) { return textOf(date, &Found::names, found().format); }
    // The text its chart series sorts by (sortFormat()), or none without a
    // date.
    QString sortNameOf(const OptionalDate& date, const QString& none) { return date ? textOf(date, &Found::sortNames, sortFormat()) : none; }
    static QString sortFormat() { return QStringLiteral("yyyy-MM-dd HH:mm:ss"); }

private:
    struct Found {
        std::vector<Date> bounds;
        QString format;
        // Beside every boundary but the last.
        std::vector<QString> names, sortNames;
    };
    QString textOf(const OptionalDate& date, std::vector<QString> Found::*texts, const QString& format)
    {
        if (!date)
            return QString();
        const Found& f = found();
        const auto it = std::lower_bound(f.bounds.begin(), f.bounds.end(), *date);
        if (const size_t k = size_t(it - f.bounds.begin()); k < (f.*texts).size() && *it == *date)
            return (f.*texts)[k];
        return DateHelper::dateToString(*date, format);
    }
    const Found& found()
    {
        if (!m_found)
            m_found = m_pending.get();
        return *m_found;
    }

    // Its destructor waits for the thread: none outlives this.
    std::future<Found> m_pending;
    std::optional<Found> m_found;
};

// An over-time period group: named after its start date, amount and currency.
inline void setOverTimePeriodValues(TransactionsGroup& g, OverTimePeriods& periods, const QString& currency)
{
    g.groupTableViewCellStyle = 0;
    g.groupName = periods.nameOf(g.groupObjectDate());
    g.groupValuesNamesArray = {QStringLiteral("EXPENSES"), QStringLiteral("CURRENCY_NAME")};
    g.groupValuesArray = {g.groupAmount, currency};
}

} // namespace report_support
