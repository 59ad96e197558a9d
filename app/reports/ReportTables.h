#pragma once
// The tables under a report's chart. CustomReportTableViewController shows
// the result tree: a header row per group (TLTransactionHeaderCellView) that
// opens and closes it, the transactions of opened groups, the total row
// (TLTransactionTotalTableViewCell) and, while the chart scrolls with the
// rows, the chart as the first row. The statistics table shows the one
// statistics sheet; the grid table one row per row group and one column per
// subgroup of the first row.
//
// Every table answers the same questions for the report view and the export:
// whether it sorts and unfolds, its sort, its rows for the exporters.
#include "app/reports/ReportTableRows.h"
#include "app/toolkit/TLTableViewCell.h"
#include "app/toolkit/TLTableViewController.h"

#include <QPointer>

class ChartView;
class Transaction;
class StatisticsReportDTO;

namespace reports {

class CustomReportTableViewController;

// What the table asks of the report view.
class CustomReportTableDelegate {
public:
    virtual ~CustomReportTableDelegate() = default;
    virtual void reportTableDidSelectTransaction(CustomReportTableViewController*, const TransactionDTOPtr&) {}
    // A row action: "edit", "duplicate", "delete", "clear", "scheduled",
    // "receipt"; the row is the one asked about.
    virtual void reportTableWantsAction(CustomReportTableViewController*, const QString& /*action*/, const TransactionDTOPtr&) {}
};

// The colours of amounts at or above zero and below it.
QColor reportAmountColor(double amount);

// The columns of a group row and of the headings above them, for a row of
// the width: the name from the left, then the amount columns at fixed
// widths, flush right. The headings and every row lay out by this one rule,
// so each text sits under its heading at every width.
struct ReportGroupColumns {
    static constexpr double kNameX = 28;
    static constexpr double kRightMargin = 22;
    static constexpr double kAmountWidth = 140;
    static constexpr double kNarrowestAmount = 80;
    static constexpr double kNarrowestName = 120;
    ReportGroupColumns(double width, int amountColumns);
    // The amount column's rectangle's left and width.
    double amountX(int column) const { return m_firstAmountX + m_amountWidth * column; }
    double amountWidth() const { return m_amountWidth; }
    // Where the amounts begin: the name column ends there.
    double firstAmountX() const { return m_firstAmountX; }

private:
    double m_amountWidth = kAmountWidth;
    double m_firstAmountX = 0;
};

// The headings above the group rows: the name's, then one over each amount column.
class ReportTableHeadingView : public View {
    Q_OBJECT
public:
    static constexpr double kHeight = 26;
    explicit ReportTableHeadingView(const Rect& frame = {0, 0, 600, kHeight});
    void setTitles(const QStringList& titles);
    const QStringList& titles() const { return m_titles; }
    // The view of the rows below: the columns follow its width (without
    // the scroller beside it), drawn again when it resizes.
    void setRowsView(View* rows);
    double rowsWidth() const { return m_rows ? m_rows->width() : width(); }

protected:
    void drawRect(const Rect& dirty, platform::ui::DrawContext& ctx) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QStringList m_titles;
    QPointer<View> m_rows;
};

class TLTransactionHeaderCellView;
class TLTransactionHeaderCellViewDelegate {
public:
    virtual ~TLTransactionHeaderCellViewDelegate() = default;
    virtual void customReportTableViewHeaderCellWantExpand(TLTransactionHeaderCellView*, const TransactionsGroupPtr&) = 0;
    virtual void customReportTableViewHeaderCellWantCollapse(TLTransactionHeaderCellView*, const TransactionsGroupPtr&) = 0;
};

// The row of one group: name with its colour mark, amounts by the group's
// style (0-4), the red or green bar and the open/close triangle.
class TLTransactionHeaderCellView : public TLTableViewCell {
    Q_OBJECT
public:
    explicit TLTransactionHeaderCellView(const Rect& frame = {0, 0, 600, 45});
    void setDelegate(TLTransactionHeaderCellViewDelegate* d) { m_delegate = d; }
    void setDataFromTransactionsGroup(const TransactionsGroupPtr& group);
    const TransactionsGroupPtr& object() const { return m_group; }
    int groupStyle() const { return m_style; }
    bool isExpanded() const { return m_expanded; }
    void setIsExpanded(bool on);
    bool isDisabled() const { return m_disabled; }
    void setDisabled(bool on) { m_disabled = on; setNeedsDisplay(); }
    bool showAmountColorMark() const { return m_showBar; }
    void setShowAmountColorMark(bool on) { m_showBar = on; setNeedsDisplay(); }
    bool amountColorMarkIsExpense() const { return m_barIsExpense; }
    void setAmountColorMarkIsExpense(bool on) { m_barIsExpense = on; setNeedsDisplay(); }
    bool showAmountsSigns() const { return m_signs; }
    void setShowAmountsSigns(bool on) { m_signs = on; }
    // The amount columns the row lays its texts in (those of the table's
    // headings); -1 gives each amount text its own.
    void setAmountColumns(int count);
    // The texts as laid out: the name, then one per amount column (empty
    // where the row has nothing under that heading). A single amount of a
    // plain row sits in the last column.
    QStringList shownTexts() const;
    void tapExpandButton();

protected:
    void drawRect(const Rect& dirty, platform::ui::DrawContext& ctx) override;
    bool mouseDown(const platform::ui::MouseEvent& e) override;

private:
    TLTransactionHeaderCellViewDelegate* m_delegate = nullptr;
    TransactionsGroupPtr m_group;
    int m_style = 0;
    bool m_expanded = false;
    bool m_disabled = false;
    bool m_showBar = false;
    bool m_barIsExpense = true;
    bool m_signs = false;
    int m_amountColumns = -1;
};

// The last row of pie-chart and profit-and-loss reports.
class TLTransactionTotalTableViewCell : public TLTableViewCell {
    Q_OBJECT
public:
    explicit TLTransactionTotalTableViewCell(const Rect& frame = {0, 0, 600, 40});
    bool showAmountSigns() const { return m_signs; }
    void setShowAmountSigns(bool on) { m_signs = on; }
    void setDesc(const QString& desc, double amount, const QString& currency);
    QString desc() const { return m_desc; }
    QString amountText() const { return m_amount; }

protected:
    void drawRect(const Rect& dirty, platform::ui::DrawContext& ctx) override;

private:
    QString m_desc, m_amount;
    bool m_signs = false;
};

// The width a transaction row gives its date: the widest date of the
// user's format in the font.
double dateColumnWidth(const QFont& font);

// A transaction row: date, description, payee, categories, the account line
// and the amount; opened it shows the notes and tags below.
class ReportTransactionCell : public TLTableViewCell {
    Q_OBJECT
public:
    explicit ReportTransactionCell(const Rect& frame = {0, 0, 600, 45});
    void setTransaction(const TransactionDTOPtr& dto, const QString& reportCurrency);
    const TransactionDTOPtr& transaction() const { return m_dto; }
    QString accountLine() const;

protected:
    void drawRect(const Rect& dirty, platform::ui::DrawContext& ctx) override;

private:
    TransactionDTOPtr m_dto;
    QString m_currency;
};

class CustomReportTableViewController : public TLTableViewController, public TLTransactionHeaderCellViewDelegate {
    Q_OBJECT
public:
    static constexpr double kCollapsedRowHeight = 45;
    static constexpr double kOpenedRowHeight = 150;
    static constexpr double kTotalRowHeight = 40;

    CustomReportTableViewController();
    ~CustomReportTableViewController() override;

    void setReportDelegate(CustomReportTableDelegate* d) { m_delegate = d; }
    virtual void setReport(const CustomReportPtr& report);
    const CustomReportPtr& report() const { return m_rows.report(); }
    // A computation finished: the rows are built again.
    virtual void updateTransactionsArray() { reloadTableView(); }
    virtual void reloadTableView();
    virtual bool supportSort() const { return m_rows.supportSort(); }
    virtual bool supportExpandAll() const { return m_rows.supportExpandAll(); }
    virtual void expandAll();
    virtual void collapseAll();
    void expandObject(const TransactionsGroupPtr& group);
    void collapseObject(const TransactionsGroupPtr& group);
    void setShowOnlyChildGroups(bool on);
    bool showOnlyChildGroups() const { return m_rows.showOnlyChildGroups(); }
    QString sortByFieldName() const { return m_rows.sortByFieldName(); }
    bool isAscending() const { return m_rows.isAscending(); }
    void setSort(const QString& field, bool ascending);
    // The rows for the exporters, as shown.
    virtual std::vector<TLModelItem> exportUserData() const { return m_rows.rows(); }
    // The headings above the group rows (none for a table that heads its own).
    ReportTableHeadingView* headingView() const { return m_heading; }
    virtual bool showsHeadings() const { return true; }
    const ReportTableRows& rows() const { return m_rows; }

    // The chart scrolling as the first row (none: it is pinned above).
    ChartView* chartView() const { return m_chart; }
    void setChartView(ChartView* chart);
    void updateHeight(const Rect& chartFrame);

    // The row of the transaction with the GID, or -1; selecting a row.
    long selectedTransactionWithId(const QString& gid) const { return m_rows.rowOfTransactionGID(gid); }
    void selectRowAtIndex(long row);
    TransactionDTOPtr selectedTransaction() const { return m_rows.transactionAt(selectedRow()); }
    // Performs a row action on the selected row (the keyboard's way).
    void actOnSelectedRow(const QString& action);

    // Table protocol.
    long tableViewNumberOfRowsInSection(platform::ui::TableView* table, long section) override;
    QString identifierForRow(long row) override;
    View* createTableCellViewForRow(long row, const QString& identifier) override;
    void updateCellViewForDisplay(View* cell, const IndexPath& path) override;
    double tableViewHeightForRowAtIndexPath(platform::ui::TableView* table, const IndexPath& path) override;
    bool tableViewShouldSelectRow(platform::ui::TableView* table, long row) override;
    void tableViewSelectionDidChange(platform::ui::TableView* table) override;
    void tableViewDoubleClickRow(platform::ui::TableView* table, long row) override;
    void keyPressed_Enter() override;

    void customReportTableViewHeaderCellWantExpand(TLTransactionHeaderCellView*, const TransactionsGroupPtr& g) override { expandObject(g); }
    void customReportTableViewHeaderCellWantCollapse(TLTransactionHeaderCellView*, const TransactionsGroupPtr& g) override { collapseObject(g); }

    // The row menu's entries for a row: action names and their text keys.
    using MenuEntries = std::vector<std::pair<QString, QString>>;
    static MenuEntries rowMenuEntries(const TransactionDTO& dto);
protected:
    View* buildView() override;
    void reloadGroupRows(const std::vector<long>& rows);
    void showRowMenu(long row);

    ReportTableRows m_rows;
    ReportTableHeadingView* m_heading = nullptr;
    CustomReportTableDelegate* m_delegate = nullptr;
    QPointer<ChartView> m_chart;
    TLTableViewCell* m_chartCell = nullptr;
};

// The statistics sheet: one row of headings and figures.
struct StatisticsLine {
    QString title;
    QString value;
    bool heading = false;
};
std::vector<StatisticsLine> statisticsLines(const StatisticsReportDTO& record);

class CustomReportStatisticsTableViewController : public CustomReportTableViewController {
    Q_OBJECT
public:
    static constexpr double kSheetHeight = 1198;
    bool showsHeadings() const override { return false; }
    bool supportSort() const override { return false; }
    bool supportExpandAll() const override { return false; }
    void reloadTableView() override;
    long tableViewNumberOfRowsInSection(platform::ui::TableView* table, long section) override;
    QString identifierForRow(long row) override;
    View* createTableCellViewForRow(long row, const QString& identifier) override;
    void updateCellViewForDisplay(View* cell, const IndexPath& path) override;
    double tableViewHeightForRowAtIndexPath(platform::ui::TableView* table, const IndexPath& path) override;
    bool tableViewShouldSelectRow(platform::ui::TableView*, long) override { return false; }
};

// The grid: column titles from the first row group's subgroups, each row a
// row group's name and its subgroups' "AMOUNT". A row with fewer subgroups
// than the first shows empty cells there.
struct GridShape {
    QStringList columnTitles;  // after the row-header column
    struct Row {
        QString name;
        QColor color;
        QStringList values;
    };
    std::vector<Row> rows;
};
GridShape gridShape(const CustomReport& report, bool showSigns);

class CustomReportGridTableViewController : public CustomReportTableViewController {
    Q_OBJECT
public:
    static constexpr double kRowHeaderWidth = 250;
    static constexpr double kColumnWidth = 150;
    static constexpr double kRowHeight = 30;
    bool showsHeadings() const override { return false; }
    bool supportExpandAll() const override { return false; }
    void reloadTableView() override;
    std::vector<TLModelItem> exportUserData() const override;
    const GridShape& shape() const { return m_shape; }
    long tableViewNumberOfRowsInSection(platform::ui::TableView* table, long section) override;
    QString identifierForRow(long row) override;
    View* createTableCellViewForRow(long row, const QString& identifier) override;
    void updateCellViewForDisplay(View* cell, const IndexPath& path) override;
    double tableViewHeightForRowAtIndexPath(platform::ui::TableView* table, const IndexPath& path) override;
    bool tableViewShouldSelectRow(platform::ui::TableView*, long) override { return false; }

private:
    GridShape m_shape;
};

} // namespace reports
