#pragma once
// The common transaction list of every screen: which transactions it shows
// (one account, all accounts or one budget), the search, the report to the
// host screen, the trailing warning row when the period filter cuts the
// list, the facade's events, the running balances, the account the user is
// looking at, and the row actions (options popover, status control, void
// cheque, edit and the other requests to the host).
//
// One change is one row change: while the list is grouped by date and no
// search text narrows it, a created, changed or deleted transaction is
// applied to the month model's flat list in place and reaches the table as
// the rows removed and inserted where the flat list changed, plus a reload
// of the changed row. Filters, sort, search text, the end of an import and
// the end of a sync run a full search.
#include "app/toolkit/CustomPopoverCustomValues.h"
#include "app/toolkit/TLPopoverController.h"
#include "app/transactions/lists/TLTransactionViewCell.h"
#include "app/transactions/lists/TransactionsTableViewController.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/TransactionsBalanceResults.h"

#include <QPointer>
#include <optional>
#include <unordered_set>

class Budget;
class CustomPopoverController;
class TLAccount;
class TLBaseTransactionTableViewController;
struct Notification;

// What a list asks of the screen that shows it. Every operation has a
// do-nothing answer, so a host answers only what its screen offers.
class TLBaseTransactionTableViewControllerDelegate {
public:
    virtual ~TLBaseTransactionTableViewControllerDelegate() = default;
    virtual void transactionsTableViewControllerDidStartSearch(TLBaseTransactionTableViewController*) {}
    virtual void transactionsTableViewControllerSearchResultChanged(TLBaseTransactionTableViewController*, const std::vector<TransactionListRow>&,
                                                                    bool isNoTransactionsToSearch, bool isNoTransactionsInTimePeriod)
    {
        (void)isNoTransactionsToSearch;
        (void)isNoTransactionsInTimePeriod;
    }
    // The selected transaction, or none.
    virtual void transactionDidSelected(const std::shared_ptr<Transaction>&) {}
    virtual void transactionsTableViewControllerWantEditTransaction(TLBaseTransactionTableViewController*, const std::shared_ptr<Transaction>&) {}
    virtual void transactionsTableViewControllerWantDuplicateTransaction(TLBaseTransactionTableViewController*, const std::shared_ptr<Transaction>&) {}
    virtual void transactionsTableViewControllerWantDeleteTransaction(TLBaseTransactionTableViewController*, const std::shared_ptr<Transaction>&) {}
    virtual void transactionsTableViewControllerWantClearTransaction(TLBaseTransactionTableViewController*, const std::shared_ptr<Transaction>&) {}
    virtual void transactionsTableViewControllerWantMakeScheduledTransaction(TLBaseTransactionTableViewController*,
                                                                             const std::shared_ptr<Transaction>&)
    {
    }
    virtual void transactionsTableViewControllerWantMakeRefundTransaction(TLBaseTransactionTableViewController*, const std::shared_ptr<Transaction>&) {}
    virtual void transactionsTableViewControllerWantMakeRefundFromIncome(TLBaseTransactionTableViewController*, const std::shared_ptr<Transaction>&) {}
    virtual void transactionsTableViewControllerWantViewImages(TLBaseTransactionTableViewController*, const std::shared_ptr<Transaction>&, int imageNum)
    {
        (void)imageNum;
    }
    // Editing several transactions at once; false when the host has no multi-edit.
    virtual bool transactionsTableViewControllerWantMultiEditTransactions(TLBaseTransactionTableViewController*,
                                                                          const std::vector<std::shared_ptr<Transaction>>&)
    {
        return false;
    }
    // Whether the reconciled marks of the transactions may flip; none when
    // the host does not decide (they flip at once).
    virtual std::optional<bool> transactionsTableViewControllerShouldReconcileTransactions(TLBaseTransactionTableViewController*,
                                                                                          const std::vector<std::shared_ptr<Transaction>>&)
    {
        return std::nullopt;
    }
    // The host's pinned section view shown as the list's first row, or none;
    // a host that gives a view gives a height above 0.
    virtual View* sectionView() { return nullptr; }
    virtual double heightOfCustomSection(TLBaseTransactionTableViewController*) { return 0; }
};

// Option codes of the row options popover.
enum class TransactionRowOption : int {
    Edit = 1,
    Delete = 2,
    SetAsCleared = 3,
    SetAsPending = 4,
    MakeScheduled = 5,
    Refund = 6,
    ConvertToRefund = 7,
    VoidCheque = 10,
};

struct TransactionRowOptionItem {
    QString titleKey;
    TransactionRowOption code;
};

class TLBaseTransactionTableViewController : public TransactionsTableViewController,
                                             public CustomPopoverCustomValuesDelegate,
                                             public TLPopoverControllerDelegate,
                                             public TLTransactionViewCellDelegate {
    Q_OBJECT
public:
    explicit TLBaseTransactionTableViewController(const QString& nibName = {});
    ~TLBaseTransactionTableViewController() override;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    const std::shared_ptr<TLAccount>& account() const { return m_account; }
    virtual void setAccount(const std::shared_ptr<TLAccount>& account);
    const std::shared_ptr<Budget>& budget() const { return m_budget; }
    virtual void setBudget(const std::shared_ptr<Budget>& budget);
    bool transactionSearchInAllAccounts() const { return m_searchInAllAccounts; }
    void setTransactionSearchInAllAccounts(bool all);
    bool allowShowIncompleteTransactionsListLabel() const { return m_allowWarningRow; }
    void setAllowShowIncompleteTransactionsListLabel(bool allow);
    bool ignoreRunningBalance() const { return m_ignoreRunningBalance; }
    void setIgnoreRunningBalance(bool v) { m_ignoreRunningBalance = v; }
    TLBaseTransactionTableViewControllerDelegate* delegate() const { return m_delegate; }
    void setDelegate(TLBaseTransactionTableViewControllerDelegate* d) { m_delegate = d; }
    const std::shared_ptr<TransactionsBalanceResults>& balances() const { return m_balances; }

    // Searches and the host report.
    void updateTransactionsArray() override;
    void notifyDelegateAboutSearchThreadChange() override;
    // Sends the report now (notifyDelegateAboutSearchThreadChange queues it).
    void reportToDelegate();
    void enableTransactionArrayUpdate() { setTransactionArrayUpdateDisabled(false); }
    void disableTransactionArrayUpdate() { setTransactionArrayUpdateDisabled(true); }
    bool isTransactionsArrayUpdateEnabled() const { return !transactionArrayUpdateDisabled(); }
    // Whether a change heard is still to reach the rows: queued for the
    // next turn (to go in, or to search again) or its rows being made on a
    // worker.
    bool isTakingChange() const { return m_lightChangesQueued || m_searchAgainQueued || m_lightChangeOnWorker; }
    // The most light rows a list takes a saved change into in one turn;
    // above it the new rows are made on a worker and go in in parts. Tests
    // make it small.
    static size_t& mostRowsForChangesInOneTurn();
    // How many full searches this list started.
    int searchCount() const { return m_searchCount; }
    // Whether the account holds any transaction: its set when that is in
    // memory, else one count in the store (the set is not read for it).
    static bool accountHasTransactions(const std::shared_ptr<TLAccount>& account);
    // The first day of the window the list's search reads: the start of the
    // period for a list of one account that shows the last 7, 30 or 90 days
    // with no filter of its own that could see rows before it (reconciling
    // lists, unreconciled rows of any date, read-only lists); none when the
    // list reads the whole account.
    OptionalDate searchWindowFrom() const;
    // Whether a row of the account before the shown result's window passes
    // the list's filters, asked of the store (a few rows, usually).
    bool anyAcceptedRowBeforeWindow() const;

    // Running balances: one recomputation 0.1 s after the last of calls close
    // together, and after the answer of a search in flight.
    void reloadShowBalanceArray() override;
    void reloadShowBalanceArrayDelayed();
    void reloadShowBalanceArrayNow() override { reloadShowBalanceArrayDelayed(); }
    void balancesUpdated();
    bool wantsSearchBalances() const override;
    // An account list of every date asks for a first slice while it shows
    // none of the account's rows yet (opening it, or another account); the
    // all-accounts list of every date always does (the worker hands one for
    // a search text only).
    bool wantsFirstSlice() const override;
    bool takeSearchBalances(std::vector<std::shared_ptr<Transaction>> ascending) override;
    bool wantsAllAccountsSearchBalances() const override;
    bool takeAllAccountsSearchBalances(TransactionRowTablePtr rows) override;
    // A list of every account, or of one account that is not a loan and is
    // not read in a window, by date, with no search text and none of the
    // filters the light values cannot answer, takes a long answer as light
    // rows (their balances included).
    bool wantsLightRows() const override;

    long selectedTransactionWithId(const QString& gid) const;
    QString selectedTransactionWithIndex(long index) const;
    bool isTransactionRowIndex(long index) const;
    // The stored transaction a row stands for (a snapshot is looked up by
    // its GID); none for other rows and for deleted transactions.
    std::shared_ptr<Transaction> transactionAtRowIndex(long index) const;

    void showIncompleteTransactionsListLabel();
    void hideIncompleteTransactionsListLabel();
    virtual void reloadVisibleCells();
    virtual void deselectCellAtIndex(long tableRow);

    void updateAccountLastViewedByUserDate();
    void onUpdateContentVisibleAccountTimer();
    bool isVisibleAccountTimerRunning() const { return m_visibleAccountTimer && m_visibleAccountTimer->isValid(); }

    // Hooks of the concrete lists.
    virtual void selectRowAtIndex(const platform::ui::IndexSet&) {}
    virtual void scrollTransactionToVisible(const std::shared_ptr<Transaction>&) {}
    virtual void buildMenu() {}
    virtual void updateCheckbookTableColumn() {}
    virtual void onUsersSettingsTransactionShowedChanged(const Notification&) {}
    virtual void onCustomOptionChanged(const Notification&) {}

    // Row actions: the single entry points of the cells, the popover and the lists.
    static std::vector<TransactionRowOptionItem> optionsForRow(const TransactionRowReader& row);
    void doEdit(const std::shared_ptr<Transaction>& t);
    void doDuplicate(const std::shared_ptr<Transaction>& t);
    void doDelete(const std::shared_ptr<Transaction>& t);
    void doClear(const std::shared_ptr<Transaction>& t);
    void doScheduledTransaction(const std::shared_ptr<Transaction>& t);
    void doRefundTransaction(const std::shared_ptr<Transaction>& t);
    void doRefundFromIncome(const std::shared_ptr<Transaction>& t);
    void doVoidTransaction(const std::shared_ptr<Transaction>& t);
    void voidTransaction(const std::shared_ptr<Transaction>& t);
    void onOptions(int code, const std::shared_ptr<Transaction>& t);

    // The cells' buttons.
    void transactionViewCellOnOptions(TLTransactionViewCell* cell, View* sender) override;
    void transactionViewCellOnStatus(TLTransactionViewCell* cell) override;
    void transactionViewCellOnEdit(TLTransactionViewCell* cell) override;
    void transactionViewCellOnDuplicate(TLTransactionViewCell* cell) override;
    void transactionViewCellOnDelete(TLTransactionViewCell* cell, const std::shared_ptr<Transaction>& t) override;
    void transactionViewCellOnImages(TLTransactionViewCell* cell) override;

    // The open options popover, if any.
    CustomPopoverController* optionsSelectPopover() const { return m_optionsPopover.get(); }
    CustomPopoverCustomValues* optionsSelectController() const { return m_optionsController; }
    void optionalCustomValueDidSelected(const QVariant& value, CustomPopoverCustomValues* list) override;
    void popoverControllerDidDismissPopover(TLPopoverController* popover) override;
    bool isPastTransactionAlertOpen() const { return m_pastAlertOpen; }

    // The row count of the table (a concrete list adds its section row).
    long numberOfRowsInTableView(platform::ui::TableView* table) override;

protected:
    // The relations a list's drawn rows read.
    struct RowRelations {
        bool tags = false, payee = false, images = false, lines = false, accounts = false, budgetLinks = false;
    };
    // Reads in bulk, a query or two per relation, the related rows that the
    // drawn rows read, for the table rows shown (firstShown, shown; shown 0
    // when the table is not laid out yet) and a screenful either side, or
    // around the row when it is off screen; unless the row's neighbourhood
    // was read so already for these rows.
    void loadRelationsNear(long row, long firstShown, long shown, const RowRelations& what);
    // Whether the row lies in the rows whose relations were read last (for
    // the rows and answer shown now): loadRelationsNear would read nothing.
    bool relationsReadNear(long row) const;
    void lightResultShown() override;
    // Selects again, in a light answer, the rows selected when a change
    // asked for it.
    void selectMarkedRows() override;
    // Those rows of a light answer (table rows); the marks are let go of
    // once the answer's last rows are in.
    platform::ui::IndexSet takeRowsToSelectAgain();
    // Whether the list kind shows a light answer (the grouped lists and the
    // register do).
    virtual bool showsLightRows() const { return false; }
    void commonInit();
    void addNotifications();
    void removeNotifications();
    // Whether one change can go in as a row change.
    virtual bool appliesChangesInPlace() const;
    bool belongsToList(const Transaction& t) const;
    // Accepted by the search's filters (masks and text) and the list's own.
    virtual bool acceptedBySearch(const Transaction& t) const;
    // Applies one change through the model: removed (if held) and, when
    // add is set, added again; the table hears the rows that changed.
    virtual void applyRowChange(const std::shared_ptr<Transaction>& t, bool add);
    // The model step of a row change: the transaction removed (if held) and,
    // when add is set, added again.
    void replaceInModel(const std::shared_ptr<Transaction>& t, bool add);
    void runAlertPastTransaction();

    void onTransactionCreated(const Notification& n);
    void onTransactionChanged(const Notification& n);
    void onTransactionDeleted(const Notification& n);
    void onTransactionBulkDeleted(const Notification& n);
    void onTransactionBulkEdited(const Notification& n);
    void onAccountDeleted(const Notification& n);
    void onAccountChanged(const Notification& n);
    void onBudgetChanged(const Notification& n);
    void onBudgetDeleted(const Notification& n);
    void onSyncUpdateStarted(const Notification& n);
    void onSyncUpdateEnded(const Notification& n);
    void onImportStarted(const Notification& n);
    void onImportEnded(const Notification& n);
    void onCategoryUpdated(const Notification& n);
    void onUsersSettingsChanged(const Notification& n);

private:
    class BalancesReceiver;
    void emptyRows();
    // After a change the list does not apply in place: a search, in the
    // next turn for light rows or balances read on the worker, whose answer
    // keeps the user's place.
    void searchAgainAfterChange();
    // A change the balances' light rows cannot take yet: the list searches
    // again next turn, once it is saved, and its worker reads them again;
    // false when the list takes no such balances.
    bool readBalancesAgainLater();
    void searchAgainKeepingPlace();
    // Runs the member in the next turn, once however often asked before
    // it; the flag says it is asked.
    void runOnceNextTurn(bool TLBaseTransactionTableViewController::*queued, void (TLBaseTransactionTableViewController::*run)());
    // Marks the selected light rows' transactions to select again in the
    // rows that replace them.
    void markSelectionToSelectAgain();
    // One change of a transaction of light rows: put into the rows in
    // place in the next turn, once saved, with the changes close to it.
    void queueLightChange(const std::shared_ptr<Transaction>& t);
    // A change the rows do not take one by one: queued for light rows, or a
    // search again; false when the rows take it in place.
    bool changeTakenWhole(const std::shared_ptr<Transaction>& t);
    void takeLightChanges();
    // Puts the saved changes into the light rows, the rows and selection
    // then as a fresh answer would show them: in place in this turn, or,
    // for a long list, through a copy of the rows made on a worker; false,
    // and nothing done, when that is not certain (a search out or queued,
    // unsaved changes, values the rows cannot hold).
    bool takeLightChangesInPlace(const std::vector<std::shared_ptr<Transaction>>& changes);
    // The rows made on a worker from `from` with the changes: shown as an
    // answer is, in parts, unless something since then asks for a search
    // or brings them itself; the changes heard meanwhile then go in. The
    // user's place is kept; `gone`: the keys of the rows the changes took out.
    void putRowsMadeOnWorker(const TransactionRowTablePtr& from, TransactionRowTablePtr made, const std::vector<qint64>& gone);
    // A bulk delete or edit: one search, no selection.
    void reloadAfterBulkChange(bool tellNoSelection);
    // After one transaction or an account's info changed: the balance table
    // follows the change itself when it is the shown subject's; otherwise
    // it is loaded again.
    void balancesFollowChange();

    std::shared_ptr<TLAccount> m_account;
    std::shared_ptr<Budget> m_budget;
    bool m_searchInAllAccounts = false;
    std::shared_ptr<TransactionsBalanceResults> m_balances;
    std::shared_ptr<BalancesReceiver> m_balancesReceiver;
    std::vector<FacadeTimerPtr> m_balanceTimers;
    std::shared_ptr<CustomPopoverController> m_optionsPopover;
    CustomPopoverCustomValues* m_optionsController = nullptr;
    std::shared_ptr<Transaction> m_optionsTransaction;
    bool m_pastAlertOpen = false;
    // The table rows whose relations were last read in bulk, and for which rows.
    long m_relationsFrom = 0, m_relationsTo = 0;
    const void* m_relationsFor = nullptr;
    size_t m_relationsRows = 0;
    uint64_t m_relationsAnswer = 0;
    bool m_pastAlertWaiting = false;
    bool m_allowWarningRow = true;
    FacadeTimerPtr m_visibleAccountTimer;
    FacadeTimerPtr m_lastViewedTimer;
    bool m_ignoreRunningBalance = false;
    TLBaseTransactionTableViewControllerDelegate* m_delegate = nullptr;
    bool m_reportQueued = false;
    bool m_searchAgainQueued = false;
    std::vector<std::shared_ptr<Transaction>> m_lightChanges;
    bool m_lightChangesQueued = false;
    bool m_lightChangeOnWorker = false;
    std::unordered_set<qint64> m_reselect;
    int m_searchCount = 0;
};
