#pragma once
// The row list of a report table, apart from any widget: in display order
// the chart row (a null object, first, while the chart scrolls with the
// rows), the group header rows (TransactionsGroup) with, under an opened
// group, its subgroups and its rows (TransactionDTO), and the total row (the
// text "CellTotal", last). The same list is what the exporters write.
//
// Opening or closing one group touches only that group's rows; the answers
// name the indexes that were inserted or removed, so the table can animate
// exactly those. A transaction row is its group and its place there: its
// record is made only when someone asks for it (transactionAt), so that
// opening a group of a million rows makes none.
#include "core/manager/TLListenerRegistry.h"
#include "core/reports/CustomReport.h"

#include <QString>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace reports {

inline const QString kCellTotal = QStringLiteral("CellTotal");

class ReportTableRows {
public:
    enum class Kind { Chart, Group, Transaction, Total, Other };

    ReportTableRows() = default;
    ReportTableRows(const ReportTableRows&) = delete;
    ReportTableRows& operator=(const ReportTableRows&) = delete;
    // Rows of results the report no longer holds are the last hold on them;
    // they are let go of a slice per main-loop turn (see releaseResults).
    ~ReportTableRows();

    void setReport(const CustomReportPtr& report);
    const CustomReportPtr& report() const { return m_report; }

    // Rebuilds the whole list from the report's tree; groups the engine
    // carried over as opened are opened again.
    void rebuild();
    // Every row as the exporters read it: each transaction's record, made
    // for the list and not kept by its group.
    std::vector<TLModelItem> rows() const;
    long count() const { return long(m_rows.size()); }
    Kind kindAt(long row) const;
    TransactionsGroupPtr groupAt(long row) const;
    TransactionDTOPtr transactionAt(long row) const;
    // A transaction row's group and its place among the group's rows.
    std::optional<std::pair<TransactionsGroup*, size_t>> transactionPlaceAt(long row) const;
    // Whether a transaction row shows collapsed, and setting it, without
    // making its record.
    bool isTransactionCollapsedAt(long row) const;
    void setTransactionCollapsedAt(long row, bool collapsed);
    // The row of the transaction with the GID, or -1.
    long rowOfTransactionGID(const QString& gid) const;
    long rowOfGroup(const TransactionsGroup* group) const;

    bool showTotalRow() const { return m_showTotal; }
    void setShowTotalRow(bool on);
    bool showOnlyChildGroups() const { return m_onlyChildGroups; }
    // A change rebuilds the list.
    void setShowOnlyChildGroups(bool on);
    bool hasChartRow() const { return m_chartRow; }
    // Adds the chart row at the top now; clearing it leaves the list until
    // the next rebuild.
    void setHasChartRow(bool on);

    QString sortByFieldName() const { return m_sortField; }
    bool isAscending() const { return m_ascending; }
    void setSort(const QString& field, bool ascending);
    // Sorts every run of consecutive transaction rows in place.
    void sortTransactionRuns();

    bool supportSort() const;
    bool supportExpandAll() const;

    bool isObjectExpanded(const TransactionsGroup* group) const { return m_expanded.count(group) > 0; }
    static bool isObjectCanBeExpanded(const TransactionsGroup& group);
    // One row of the list: a group, the chart (null), the total text, or
    // the row-th transaction of the group in item.
    struct Entry {
        static constexpr uint32_t kNoRow = UINT32_MAX;
        TLModelItem item;
        uint32_t row = kNoRow;
        bool fresh = false;
    };
    // The rows an opened group shows.
    std::vector<Entry> subObjectsOfExpandObject(const TransactionsGroup& group) const;
    // The first and last row below the group that belong to it; none when
    // the group is not in the list or shows nothing.
    std::optional<std::pair<long, long>> indexesToCollapseObject(const TransactionsGroup* group) const;

    // Each answers the rows inserted (expand) or removed (collapse), in
    // ascending order, as they were numbered before the removal.
    std::vector<long> expandObject(const TransactionsGroupPtr& group);
    std::vector<long> collapseObject(const TransactionsGroupPtr& group);
    std::vector<long> expandAll();
    std::vector<long> collapseAll();

    // Lets go of a result tree. When nothing but root holds it (a newer
    // computation replaced it on the report), tens of thousands of rows
    // would take the main thread long to free at once: they are freed a
    // slice per main-loop turn instead. Groups something else still holds
    // keep their rows.
    static void releaseResults(TransactionsGroupPtr root);
    // Result trees still being let go of.
    static int releasingCount();

private:
    void addTopLevel(const TransactionsGroupPtr& root);
    void expandGroupIfNeeded(const TransactionsGroupPtr& group);
    void expandObjectSilent(const TransactionsGroupPtr& group);
    // The group's rows in the table's sort.
    std::vector<Entry> sortedRowsOf(const TransactionsGroupPtr& group) const;
    void sortEntries(std::vector<Entry>& entries) const;
    long lastRowBeforeTotal() const;

    CustomReportPtr m_report;
    // The tree the rows were made from.
    TransactionsGroupPtr m_root;
    std::vector<Entry> m_rows;
    std::set<const TransactionsGroup*> m_expanded;
    // The sorted order of the groups of many rows shown since the last
    // rebuild or change of sort.
    static constexpr size_t kRememberedOrderRows = 4096;
    mutable std::unordered_map<const TransactionsGroup*, std::vector<uint32_t>> m_sortedOrders;
    bool m_showTotal = false;
    bool m_onlyChildGroups = false;
    bool m_chartRow = false;
    QString m_sortField = QStringLiteral("date");
    bool m_ascending = true;
};

} // namespace reports
