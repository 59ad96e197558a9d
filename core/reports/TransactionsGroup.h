#pragma once
// The tree of a computed report: each TransactionsGroup stands for one thing
// (an account, budget, payee, tag, category, date range, or the statistics
// record at the root) and holds its rows, amount and percent of the whole,
// colour, icon and the named values of its header line.
//
// The root owns its subgroups and they own their rows; the links from a
// subgroup to its parent and from a row to its group do not own. A tree is
// built on the computation's thread and only read afterwards, except for the
// collapsed flags the user changes. Groups start collapsed.
#include "core/foundation/TLCollapseObject.h"
#include "core/reports/ReportRecords.h"
#include "core/reports/ReportRowTable.h"
#include "platform/foundation/Date.h"
#include "platform/store/ManagedObject.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Transaction;

// A date standing as a group's object (the start of a date range).
class DateGroupObject : public Object {
public:
    explicit DateGroupObject(const Date& d) : date(d) {}
    QString description() const override;
    Date date;
};

class TransactionsGroup : public TLCollapseObject {
public:
    static std::shared_ptr<TransactionsGroup> groupWithName(const QString& name, std::vector<ObjectPtr> transactions);

    // ---- fields
    const ObjectPtr& groupObject() const { return m_groupObject; }
    // Sets the object and, for a stored entity, remembers its store identity.
    void setGroupObject(const ObjectPtr& object);
    // The store identity of a stored group object, valid in any context.
    const std::optional<ObjectID>& groupObjectID() const { return m_groupObjectID; }
    // The start date when the group object is a date.
    std::optional<Date> groupObjectDate() const;
    // Keeps the identity while the object itself is left out (results on
    // their way from a computation's context to the main one).
    void restoreGroupObjectID(const std::optional<ObjectID>& id);

    QString groupName;
    QString groupIconFilename;
    QColor groupColor;
    double groupAmount = 0;
    double groupAmountPercent = 0;
    int groupTableViewCellStyle = 0;
    QStringList groupValuesNamesArray;
    QVariantList groupValuesArray;
    // Transactions while grouping, rows (TransactionDTO) after conversion.
    // Groups filled from a row table (see below) leave it empty: their rows
    // are read through rowCount and rowAt.
    std::vector<ObjectPtr> transactionsArray;

    // ---- the rows a group lists
    // The rows in order: those of transactionsArray, or those added below,
    // never both.
    size_t rowCount() const { return m_rowRefs.empty() ? transactionsArray.size() : m_rowRefs.size(); }
    bool hasRows() const { return rowCount() > 0; }
    // The record of a row; a row of the table gets its record made on the
    // first call (kept for the next ones). Null past the end.
    TransactionDTOPtr rowAt(size_t i) const;
    // What the rows' header totals, carry-over and sorts read, without
    // making the record.
    QString rowGID(size_t i) const;
    OptionalAmount rowReportAmount(size_t i) const;
    bool isRowCollapsed(size_t i) const;
    void setRowCollapsed(size_t i, bool collapsed);
    // Whether every row is (as isRowCollapsed answers it), in one pass.
    bool allRowsCollapsed() const;
    // The same record for a caller that walks many rows once (an export):
    // a record not asked for before is made and not kept.
    TransactionDTOPtr passingRowAt(size_t i) const;
    // Whether the row is one of the table's (its record made on demand).
    bool isTableRow(size_t i) const { return i < m_rowRefs.size() && !m_rowRefs[i].made(); }
    // Whether the row has a record (TransactionDTO) at all.
    bool isRecordRow(size_t i) const;
    // A value of the row's record by its key ("date", "objectCreationDate",
    // "GID", "type", "desc", "payeeName", "payee.name", "checkbookNumber",
    // "amount", "originalCurrency", "originalAmount",
    // "account.currencyName", "tagsNames"), read without making the record.
    QVariant rowValueForKey(size_t i, const QString& key) const;
    // Every row's record (each made when not yet): for callers that walk a
    // small group whole.
    std::vector<ObjectPtr> rowsArray() const;

    // Filling from a row table: rows listed with their amounts in this
    // group, and records made while computing (rows the table cannot
    // describe) in their place among them.
    void setRowTable(ReportRowTablePtr table, ReportRowTable::Lines lines);
    const ReportRowTablePtr& rowTable() const { return m_rowTable; }
    void reserveRows(size_t count) { m_rowRefs.reserve(count); }
    void addTableRow(uint32_t index, double amount, OptionalAmount reportAmount);
    void addMadeRow(TransactionDTOPtr row);
    // The records made while computing or asked for since.
    std::vector<TransactionDTOPtr> madeRows() const;
    // Lets go of the rows.
    void clearRows();
    // How many records rows of a table have had made since the library
    // started (for tests).
    static unsigned long rowsMadeOnDemand();
    bool isBudgetGroup = false;

    TransactionsGroup* parentGroup() const { return m_parent; }
    const std::vector<std::shared_ptr<TransactionsGroup>>& subGroupesArray() const { return m_subGroups; }
    // Stores the list and makes this group the parent of each of its groups.
    void setSubGroupesArray(std::vector<std::shared_ptr<TransactionsGroup>> groups);
    QVariantMap& userDict() { return m_userDict; }
    // Generators' per-group chart series ("CHART_SERIES").
    ChartViewDataSeriesPtr chartSeries;

    // ---- conversion, colours, totals
    using ConversionBlock = std::function<void(TransactionsGroup&, const std::shared_ptr<Transaction>&, TransactionDTO&)>;
    void convertTransactionsToDTOUsingBlock(const ConversionBlock& block);
    void convertTransactionsToDTO();
    void assignColors();
    void calculateTransactionsDTOAmountsAndPercents();

    // ---- walks and tests
    void enumerateGroupsRecursiveUsingBlock(const std::function<void(TransactionsGroup&)>& block);
    // Answers true to keep a group.
    void filterSubGroupsRecursiveUsingBlock(const std::function<bool(TransactionsGroup&)>& keep);
    std::shared_ptr<TransactionsGroup> nextGroupAfterGroup(const TransactionsGroup* group, bool recursive) const;
    bool isSubGroupOf(const TransactionsGroup* group, bool recursive) const;
    void updateCollapsedStateFrom(const TransactionsGroup* previous);
    bool isEqual(const TransactionsGroup* other) const;

    // ---- header texts
    std::optional<QString> stringFromGroupValuesArray(bool showAmountsSigns) const;
    QString incomesStringFromGroupValuesArray(bool showAmountsSigns) const;
    QString expensesStringFromGroupValuesArray(bool showAmountsSigns) const;
    QString remainingStringFromGroupValuesArray(bool showAmountsSigns) const;
    static QString stringFromParamName(const QString& name, const QVariant& value, const QString& nextName, const QVariant& nextValue,
                                       bool showAmountsSigns);
    QString stringFromParamNum(int index, bool showAmountsSigns) const;
    QString stringFromParamNamed(const QString& name, bool showAmountsSigns) const;
    bool isNumberParam(int index) const;

    // Every group of the subtree, this one first (for the hand-over's mapping).
    std::vector<TransactionsGroup*> allGroups();

    QString description() const override { return QStringLiteral("<TransactionsGroup %1>").arg(groupName); }

private:
    TransactionDTOPtr makeTableRow(size_t i) const;
    // Sets the report amount of the row just added.
    void keepReportAmount(ReportRowRef& ref, const OptionalAmount& reportAmount);
    OptionalAmount reportAmountOf(size_t i) const;

    ObjectPtr m_groupObject;
    std::optional<ObjectID> m_groupObjectID;
    TransactionsGroup* m_parent = nullptr;
    std::vector<std::shared_ptr<TransactionsGroup>> m_subGroups;
    QVariantMap m_userDict;
    ReportRowTablePtr m_rowTable;
    ReportRowTable::Lines m_rowLines;
    std::vector<ReportRowRef> m_rowRefs;
    // Beside m_rowRefs, index for index, once a row's report amount is not
    // its amount; empty until then.
    std::vector<double> m_reportAmounts;
    // The records made while computing (indexed by refs marked made).
    std::vector<TransactionDTOPtr> m_madeRows;
    // Set once a table row's mark has been cleared (only setRowCollapsed
    // clears one), so that while it is unset every table row is collapsed
    // without a look at them. Set on the main thread, read by a new
    // computation on its own: read and written as an atomic word.
    bool m_tableRowExpanded = false;
    // Records asked for, by row; sized when the first is asked for.
    mutable std::vector<TransactionDTOPtr> m_asked;
};
using TransactionsGroupPtr = std::shared_ptr<TransactionsGroup>;
