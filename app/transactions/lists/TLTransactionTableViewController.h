#pragma once
// The register: the transaction list as a painted table with one column per
// attribute. It inherits searching, filters, sort, running balances, events
// and the host protocol from the base list and adds:
//
// - a column catalogue of 18 columns and five named column sets kept in the
//   user defaults ("all", "general", "investment", "budget", "forex"); the
//   set follows what the register shows (investment accounts, other
//   accounts, a budget), the chooser in the header menu shows and hides
//   columns of the set, the income/expense switch replaces the amount column
//   by a pair, custom-form options hide columns, and the cheque column shows
//   only where a cheque register applies;
// - the cell values and colours of every column and row kind (budget
//   registers show the budget's share of each transaction), a date format
//   fitted to the date column's width, spans over nine columns for rows that
//   are not transactions;
// - header clicks that ask the sort delegate (the host) to sort;
// - the row menu and the row actions (bulk clear, pending and reconcile in
//   one multi-edit bracket, bulk delete as one facade call, void, clicks on
//   the status, reconciled and attachment cells) and dragging rows out.
//
// Selection marks are the register's own (by GID): other lists over the
// same transactions keep theirs.
//
// One change is one row: a created, changed or deleted transaction goes to
// its place under the list's sort and search text as one insert, removal or
// reload, never a reload of every row. A long account shown by date with
// every row (no search text, no window, reconciled and not) holds its rows
// as light rows instead, as the grouped lists do: each comes with its
// running balance, its object is made for the rows painted and let go of
// once scrolled past, and a change searches again (the selected rows are
// selected again in the answer).
#include "app/transactions/lists/TLBaseTransactionTableViewController.h"
#include "app/transactions/lists/TLTransactionTableView.h"
#include "app/transactions/lists/TransactionsRowContextualMenuController.h"
#include "app/transactions/lists/TransactionsSortSelectMenuController.h"

#include <QSet>
#include <memory>
#include <optional>

class DateFormatter;

// One column of the catalogue.
struct TLRegisterColumn {
    const char* identifier;
    const char* titleKey;       // header title ("" for none)
    int chooserTag;             // 0: no item of its own
    const char* chooserKey;
    double width;
    platform::ui::TableCell::Kind kind;
};

class TLTransactionTableViewController : public TLBaseTransactionTableViewController,
                                         public TransactionsRowContextualMenuControllerDelegate,
                                         public TransactionsExpertTableViewMenuDelegate,
                                         public TLTransactionTableViewKeyDelegate {
    Q_OBJECT
public:
    using IndexSet = platform::ui::IndexSet;

    explicit TLTransactionTableViewController(const QString& nibName = QStringLiteral("TLTransactionTableViewController"));
    ~TLTransactionTableViewController() override;

    static const std::vector<TLRegisterColumn>& columnCatalogue();
    static const QStringList& columnsSetNames();

    TLTransactionTableView* transactionTableView() const;
    TLTransactionTableHeaderView* headerView() const { return m_header; }
    TransactionsSortSelectorViewControllerDelegate* sortDelegate() const { return m_sortDelegate; }
    void setSortDelegate(TransactionsSortSelectorViewControllerDelegate* d) { m_sortDelegate = d; }
    platform::ui::Menu* headerMenu() const { return m_headerMenu.get(); }
    TransactionsRowContextualMenuController* menuController() const { return m_menuController.get(); }
    const DateFormatter* dateFormatter() const { return m_dateFormatter.get(); }

    void viewDidLoad() override;
    void setAccount(const std::shared_ptr<TLAccount>& account) override;
    void setBudget(const std::shared_ptr<Budget>& budget) override;
    void setSortByFieldName(const QString& field) override;
    void setIsAscending(bool ascending) override;

    // Column sets.
    static QSet<QString> availableColumnsIdsForColumnsSetName(const QString& name);
    QString currentColumnsSetName() const;
    static QStringList loadColumnsIdsForSet(const QString& name);
    QStringList loadCurrentColumnsIdsSet() const { return loadColumnsIdsForSet(currentColumnsSetName()); }
    void saveCurrentColumnsIdSet();
    static void saveColumnsIdForCollumnsIdsSet(const QStringList& ids, const QString& setName, bool hide);
    void updateTableColumns();
    bool isVisibleCheckbook() const;
    void updateCheckbookTableColumn() override;
    void buildMenu() override;
    void onSelectColumns(platform::ui::MenuItem* item);
    void updateColumnState(const QString& identifier, int itemState);
    void setColumnTitle(const QString& title, const QString& identifier);
    void setTranslationText();
    void setSortIndicatorForField(const QString& identifier, bool ascending);
    void showAsCompactView();
    bool isColumnVisible(const QString& identifier) const;
    void setColumnVisible(const QString& identifier, bool visible);
    void onUsersSettingsTransactionShowedChanged(const Notification& n) override;
    void onCustomOptionChanged(const Notification& n) override;

    // Cells.
    QVariant objectValueForTableColumn(platform::ui::TableView* table, platform::ui::TableColumn* column, long row) override;
    long spanForTableColumn(platform::ui::TableView* table, platform::ui::TableColumn* column, long row) override;
    platform::ui::TableCell* dataCellForTableColumn(platform::ui::TableView* table, platform::ui::TableColumn* column, long row) override;
    void willDisplayCell(platform::ui::TableView* table, platform::ui::TableCell* cell, platform::ui::TableColumn* column, long row) override;
    double tableViewHeightOfRow(platform::ui::TableView* table, long row) override;
    bool tableViewShouldSelectRow(platform::ui::TableView* table, long row) override;
    void tableViewSelectionDidChange(platform::ui::TableView* table) override;
    void tableViewDoubleClickRow(platform::ui::TableView* table, long row) override;
    void tableViewClickedRow(platform::ui::TableView*, long) override {}
    platform::ui::View* dynamicTableViewViewForRow(TLDynamicTableView*, long) override { return nullptr; }
    void didClickTableColumn(platform::ui::TableView* table, platform::ui::TableColumn* column) override;
    void didDragTableColumn(platform::ui::TableView* table, platform::ui::TableColumn* column) override;
    void columnIsResizing(platform::ui::TableView* table, long column) override;
    platform::ui::TableCell* getEmptyCell();
    void updateDateFormatter();
    void onTableViewColumnResizing(long column);
    void reloadVisibleCells() override;
    // Whether the shown rows hold transactions of accounts in more than one currency.
    bool hasMixedCurrencies() const;
    // The text a transaction row's cell shows (as drawn).
    QString textOfCell(const QString& identifier, long row);

    // Clicks on cells, drags.
    void setObjectValue(platform::ui::TableView* table, const QVariant& value, platform::ui::TableColumn* column, long row) override;
    bool writeRowsWithIndexes(platform::ui::TableView* table, const IndexSet& rows, QMimeData* data) override;

    // The row menu.
    platform::ui::Menu* menuForEvent(const platform::ui::MouseEvent& e) override;
    // The menu for the rows as they are selected now (the menu key); none
    // when it would not open.
    platform::ui::Menu* menuForSelectedRows();
    IndexSet selectRowsAndReturnSelectedRowIndexesForEvent(const platform::ui::MouseEvent& e);

    // Row actions (rows are table rows).
    void deleteTransactions(const IndexSet& rows) override;
    void duplicateTransaction(const IndexSet& rows) override;
    void editTransaction(const IndexSet& rows) override;
    void clearTransaction(const IndexSet& rows) override;
    void pendingTransaction(const IndexSet& rows) override;
    void onVoidTransaction(const IndexSet& rows) override;
    void reconcileTransaction(const IndexSet& rows) override;
    void unreconcileTransaction(const IndexSet& rows) override;
    void makeScheduled(const IndexSet& rows) override;
    void makeRefund(const IndexSet& rows) override;
    void makeRefundFromIncome(const IndexSet& rows) override;
    std::shared_ptr<Transaction> getTransactionAtIndex(long row) const override;
    std::vector<std::shared_ptr<Transaction>> getTransactionsAtIndexes(const IndexSet& rows) const override;
    void voidTransactions(const IndexSet& rows);
    void unclearTransactions(const std::shared_ptr<Transaction>& t);
    void unclearBatchTransactions(const std::vector<std::shared_ptr<Transaction>>& list);
    std::vector<std::shared_ptr<Transaction>> selectedTransactions() const;
    void selectRowAtIndex(const IndexSet& rows) override;
    void scrollTransactionToVisible(const std::shared_ptr<Transaction>& t) override;
    const QSet<QString>& selectedGIDs() const { return m_selectedGIDs; }

    // Keys of the table.
    void tableViewWantsEdit() override;
    void tableViewWantsDelete() override;
    void tableViewWantsMenu() override;

protected:
    platform::ui::View* buildView() override;
    void selectMarkedRows() override;
    bool appliesChangesInPlace() const override;
    void prepareFirstPaint() override;
    bool acceptedBySearch(const Transaction& t) const override;
    void applyRowChange(const std::shared_ptr<Transaction>& t, bool add) override;
    bool showsLightRows() const override { return true; }
    void dynamicTableViewChangedVisibleRows(TLDynamicTableView* table, platform::ui::RowRange from, platform::ui::RowRange to) override;

private:
    bool isTransactionTableRow(long row) const { return isTransactionRowIndex(rowIndexForTableRow(row)); }
    const TransactionListRow* rowAt(long row) const;
    bool isBudgetTransferFromThisBudget(const Transaction& t) const;
    bool isBudgetTransferToThisBudget(const Transaction& t) const;
    std::optional<double> budgetAmount(const std::shared_ptr<Transaction>& t) const;
    QString amountText(const std::shared_ptr<Transaction>& t, bool showCurrency) const;
    // The text of a transaction row's cell (row: the row that shows t).
    QString cellValue(const QString& identifier, const TransactionListRow& row, const std::shared_ptr<Transaction>& t) const;
    // The running balance a row shows: a light row's own, else the
    // account's balance table's.
    std::optional<double> runningBalanceOf(const TransactionListRow& row, const Transaction& t) const;
    // The relations the shown columns read, read in bulk near the row.
    void loadColumnRelationsNear(long row);
    void bulkBracket(const IndexSet& rows, const std::function<void(const std::shared_ptr<Transaction>&)>& each);
    void bulkBracket(const std::vector<std::shared_ptr<Transaction>>& list, const std::function<void(const std::shared_ptr<Transaction>&)>& each);
    // Where a transaction goes among the rows under the current sort.
    size_t sortedPosition(const std::shared_ptr<Transaction>& t) const;

    TransactionsSortSelectorViewControllerDelegate* m_sortDelegate = nullptr;
    std::unique_ptr<platform::ui::Menu> m_headerMenu;
    std::unique_ptr<DateFormatter> m_dateFormatter;
    std::unique_ptr<TLExpertTableCell> m_textFieldCell;
    std::unique_ptr<platform::ui::TableCell> m_statusCell;
    std::unique_ptr<TransactionsRowContextualMenuController> m_menuController;
    TLTransactionTableHeaderView* m_header = nullptr;
    QSet<QString> m_selectedGIDs;
    bool m_loaded = false;
};
