#pragma once
// The grouped-by-month list: one expandable cell per transaction, month
// name rows with the month of the top row floating over the list while it
// scrolls, an optional first row that holds a section view of the host, and
// the trailing warning row. A click opens a cell, a second click closes it,
// a double click edits (0.2 s tell the two apart); arrows move the
// selection, Return edits the selected row and Space opens its options.
//
// TLAccountsListTableViewController: the accounts screen's variant, which
// fills each cell's amount and running balance. Rows can be dragged out as
// the private transaction drag format.
#include "app/transactions/lists/TLBaseTransactionTableViewController.h"

class QMimeData;
class TLTransactionListTableViewController;

// The drag format of dragged transactions: an archived list of their GIDs.
inline const QString kTransactionDragPasteBoardType = QStringLiteral("transactionDragPasteBoardType");
QByteArray transactionDragData(const std::vector<std::shared_ptr<Transaction>>& transactions);
QStringList transactionGIDsFromDragData(const QByteArray& data);

// The list's table: the keys of the list, and rows dragged out.
class TLTransactionListTableView : public TLDynamicTableView {
    Q_OBJECT
public:
    explicit TLTransactionListTableView(TLTransactionListTableViewController* list, const Rect& frame = {});

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    bool mouseDragged(const platform::ui::MouseEvent& e) override;

private:
    QPointer<TLTransactionListTableViewController> m_list;
};

class TLTransactionListTableViewController : public TLBaseTransactionTableViewController {
    Q_OBJECT
public:
    explicit TLTransactionListTableViewController(const QString& nibName = QStringLiteral("TLTransactionListTableViewController"));
    ~TLTransactionListTableViewController() override;

    TLDynamicTableView* tlDynamicTableView() const { return tableView(); }
    bool comesFromSelectionDirectly() const { return m_comesFromSelectionDirectly; }
    bool tableViewWasDoubleClikedJustNow() const { return m_doubleClickedJustNow; }
    // The floating month name over the top of the list (hidden when none).
    TextField* floatingMonthLabel() const { return m_floatingMonth; }

    void viewDidLoad() override;
    void setSortByFieldName(const QString& field) override;
    void setIsAscending(bool ascending) override;
    void updateTransactionsArray() override;
    long tableRowOffset() const override;

    // Table protocol.
    QString identifierForRow(long tableRow) override;
    View* createTableCellViewForRow(long tableRow, const QString& identifier) override;
    void updateCellViewForDisplay(View* cell, const IndexPath& path) override;
    double tableViewHeightOfRow(platform::ui::TableView* table, long tableRow) override;
    bool tableViewIsGroupRow(long tableRow) const;
    // Only transaction rows take the selection.
    bool tableViewShouldSelectRow(platform::ui::TableView* table, long tableRow) override;
    // The arrows: the next transaction row up or down, past month and warning rows.
    void moveSelection(int step);
    bool isRowSelected(long tableRow) const override;
    void tableViewSelectionDidChange(platform::ui::TableView* table) override;
    void tableViewClickedRow(platform::ui::TableView* table, long tableRow) override;
    void tableViewDoubleClickRow(platform::ui::TableView* table, long tableRow) override;
    void dynamicTableViewChangedVisibleRows(TLDynamicTableView* table, platform::ui::RowRange from, platform::ui::RowRange to) override;

    void setTransactionForCellView(TLTransactionListTableViewCell* cell, long tableRow);
    virtual void updateCell(TLTransactionListTableViewCell* cell) { (void)cell; }

    // Selection and clicks.
    void selectRowAtIndex(const platform::ui::IndexSet& rows) override;
    void deselectCellAtIndex(long tableRow) override;
    void scrollTransactionToVisible(const std::shared_ptr<Transaction>& t) override;
    void transactionViewCellOnHide(TLTransactionViewCell* cell) override;
    void singleClickActionWhichIsCalledAfterDelayWithClickedRow(long tableRow);
    // Return and Space on the selected row.
    void editSelectedRow();
    void showOptionsOfSelectedRow();
    // The transactions of the rows, for a drag.
    std::vector<std::shared_ptr<Transaction>> transactionsForTableRows(const platform::ui::IndexSet& tableRows) const;

protected:
    View* buildView() override;
    std::vector<TransactionListRow> rowsFromModel() const override;
    bool rowsShowMonthNames() const override { return true; }
    bool showsLightRows() const override { return true; }
    TLTransactionListTableViewCell* transactionCellAt(long tableRow) const;
    // Makes row views for the rows that fit the table (at most atMost of
    // them), while none is placed yet.
    void prepareRowViews(long atMost);
    void updateFloatingMonth();
    void prepareFirstPaint() override;

private:
    bool m_comesFromSelectionDirectly = false;
    bool m_doubleClickedJustNow = false;
    TextField* m_floatingMonth = nullptr;
    QPointer<View> m_sectionCell;
};

class TLAccountsListTableViewController : public TLTransactionListTableViewController {
    Q_OBJECT
public:
    explicit TLAccountsListTableViewController(const QString& nibName = {});

    void updateCell(TLTransactionListTableViewCell* cell) override;
    // Whether the shown transactions belong to accounts of more than one currency.
    bool hasMixedCurrencies() const;
    // The colour of a balance text: red when its leading number is negative.
    static bool isNegativeAmountText(const QString& text);

private:
};
