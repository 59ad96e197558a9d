/*
 * Joins the bars, the transaction list, the filters and the reconcile panel by being the delegate
 * of them all. A click or edit comes in as a delegate call; most bar overrides drop the sender and
 * forward to an overload without it, so the same command can also be run directly. List requests
 * arrive with the transaction they concern. The handlers share the private state at the end of the
 * class: the chosen account, the current list with its type number, the filter masks and the
 * reconcile panel. Getters returning raw pointers lend objects that stay owned elsewhere.
 */
#pragma once
// The accounts section's screen: the transactions of the account chosen in
// the side bar, or of every account of the current user (the
// all-transactions mode, with the net worth in the balance indicator), in a
// transaction list framed by the section's bars. The list is the grouped
// list (table type 0) or the register (any other type); the choice is shared
// by every screen through "FANCY_TABLE_SELECT" / "EXPERT_TABLE_SELECT" and
// kept under "TransactionsTableType".
//
// One class, its roles in separate sources: this file's source holds the
// layout, the modes, the list, search, filters, sort, the empty states and
// the balance indicator; +Actions the commands on transactions;
// +Notifications the event reactions; +Online the online-bank status.
//
// Main thread only.
#include "app/accounts/AccountsAlerts.h"
#include "app/accounts/AccountsHooks.h"
#include "app/shell/TLContentBaseViewController.h"
#include "app/toolkit/TLIndicatorView.h"
#include "app/toolkit/TLImageButton.h"
#include "app/transactions/lists/TLBaseTransactionTableViewController.h"
#include "app/transactions/lists/TransactionsTableStyle.h"
#include "platform/foundation/Error.h"

#include <QPointer>
#include <memory>

// Forward declarations are enough for these types because the header uses them only through
// references, pointers and smart pointers. A source that looks inside them has to include their
// own headers.
class TLAccount;
class Transaction;
struct Notification;
namespace platform::ui {
class Menu;
}

class TLAccountsViewController : public TLContentBaseViewController,
                                 public TLBaseTransactionTableViewControllerDelegate,
                                 public TransactionsSortDelegate,
                                 public TransactionFiltersDelegate,
                                 public TransactionSearchOptionMenuControllerDelegate,
                                 public AdvancedReconcilePanelDelegate {
    Q_OBJECT
public:
    using AccountPtr = std::shared_ptr<TLAccount>;
    using TransactionPtr = std::shared_ptr<Transaction>;

    // The name has a default, so the screen can be made without arguments; explicit keeps a plain
    // QString from turning into a screen.
    explicit TLAccountsViewController(const QString& nibName = QStringLiteral("TLAccountsViewController"));
    // Needs its body in a source where Menu is complete: m_searchMenu is a unique_ptr to a type
    // that is only declared here, and deleting it through the incomplete type would not compile.
    ~TLAccountsViewController() override;

    // Makes the content area show this screen in the accounts section.
    static void registerInAccountsSection();

    // --- modes -----------------------------------------------------------------
    void setSelectedAccount(const ObjectPtr& account) override;
    // Gives the account as the base class's general ObjectPtr; selectedTLAccount gives the same
    // selection with its own type.
    ObjectPtr selectedAccount() const override;
    // Returns a reference to the member, not a copy. Copy the pointer before calling anything that
    // may change the selection, or the value changes under the caller. It is null as long as no
    // account has been set.
    const AccountPtr& selectedTLAccount() const { return m_selectedAccount; }
    void setShowAllTransactions(bool on) override;
    // The shell's name for the same switch as setAllAccountsSearchOption; keeping one setter
    // behind both leaves a single path to change.
    void setTransactionSearchInAllAccounts(bool on) override { setAllAccountsSearchOption(on); }
    View* transactionsTable() const override;
    bool focusOnSearchField() override;

    // --- the list ----------------------------------------------------------------
    virtual void setUpTable(int tableType);
    // Lends the list and may be null, as m_list starts empty. Don't keep the pointer across a
    // change of table type, because the list it points to is owned by m_list and goes when that is
    // replaced.
    TLBaseTransactionTableViewController* transactionsTableViewController() const { return m_list.get(); }
    int tableType() const { return m_tableType; }
    // Tests for not 0 instead of naming one register type: 0 gives false, 1 or 2 gives true. The
    // starting value -1 also gives true, so check that a list exists before relying on this.
    bool expertTableIsActive() const { return m_tableType != 0; }
    void setAllAccountsSearchOption(bool on) override;
    bool flagSearchInAllAccounts() const { return m_flagSearchInAllAccounts; }
    TextField* transactionsSearchTextField() { return searchField(); }

    // --- bars ----------------------------------------------------------------------
    void updateTopBarLabels();
    // Takes the account as an argument instead of reading the selection, so an override should
    // work from what it is given.
    virtual void updateBottomBarInfoViews(const AccountPtr& account);
    virtual void updateBalanceLabel(const AccountPtr& account);
    void updateNetWorth();
    void onListView();
    void onTableView();
    void onSortView();
    void onFilterView();
    void onBottomViewClick(int button);
    void onIndicatorViewClick(int part);
    // The bars' delegate answers.
    void onListView(TLTopBarViewController*) override { onListView(); }
    // These overrides share their names with the commands above and differ only in the sender
    // argument. Put new behaviour in the version without the sender, or direct callers will miss
    // it.
    void onTableView(TLTopBarViewController*) override { onTableView(); }
    void onSortView(TLTopBarViewController*) override { onSortView(); }
    void onFilterView(TLTopBarViewController*) override { onFilterView(); }
    void onAdvancedReconcile(TLTopBarViewController*) override { onAdvancedReconcile(); }
    void onSubTitleHeaderDoubleClick(TLTopBarViewController*) override { onSubTitleHeaderDoubleClick(); }
    void onBottomViewClick(TLBottomBarViewController*, int button) override { onBottomViewClick(button); }
    void onIndicatorViewClick(TLIndicatorView*, int part) override { onIndicatorViewClick(part); }
    // This one and onSearchTextChanged below have no inline body that drops the sender, unlike
    // their neighbours: the text version takes a QString, which has to be read from the view
    // first.
    void onSearchViewOption(TLSearchView*) override;
    void onSearchViewCleared(TLSearchView*) override { onSearchViewCleared(); }
    void onSearchTextChanged(TLSearchView* view) override;
    void onSearchBeginEditing(TLSearchView*) override { onSearchBeginEditing(); }
    void onSearchDidEndEditing(TLSearchView*) override { onSearchDidEndEditing(); }
    // The button getters go straight through topBar() or bottomBar() without a null check, so they
    // may be used only once the bars exist.
    Button* listViewButton() { return topBar()->listViewButton(); }
    Button* tableViewButton() { return topBar()->tableViewButton(); }
    TLImageButton* sortButton() { return topBar()->sortButton(); }
    TLImageButton* filtersButton() { return topBar()->filtersButton(); }
    // The filter and reconcile buttons follow whether their parts are in the program.
    void updateFeatureButtons();
    Button* advancedReconcileButton() { return topBar()->advancedReconcileButton(); }
    TLImageButton* addNewEntity() { return bottomBar()->addNewEntity(); }
    TLIndicatorView* infoView1() { return bottomBar()->infoView1(); }
    TLIndicatorView* infoView1Used() { return bottomBar()->infoView1Used(); }
    TextField* subTitleHeader() { return topBar()->subTitleHeader(); }

    // --- search -------------------------------------------------------------------
    void onSearchBeginEditing();
    void onSearchDidEndEditing();
    // Takes the text itself, so a search can be started without a search view as the source.
    void onSearchTextChanged(const QString& text);
    void onSearchViewCleared();
    void searchInCategory(int tag);
    // The scope menu of the search field, while it is installed.
    platform::ui::Menu* searchMenu() const { return m_searchMenu.get(); }
    void addSearchMenu();
    void removeSearchMenu();

    // --- filters and sort -----------------------------------------------------------
    void transactionTypeDidSelected(qint32 mask) override;
    void transactionStatusDidSelected(qint32 mask) override;
    void transactionPeriodDidSelected(qint32 mask) override;
    void tapCloseFiltersWindow() override;
    void sortOrderDidSelected(bool ascending) override;
    void sortFieldNameDidSelected(const QString& field) override;
    // Kept apart from the masks, because masks at their starting values can't tell whether the
    // filters were ever touched.
    bool filterPopoverWasUsed() const { return m_filtersUsed; }
    qint32 savedTypeMask() const { return m_typeMask; }
    qint32 savedStatusMask() const { return m_statusMask; }
    qint32 savedPeriodMask() const { return m_periodMask; }

    // --- empty states ---------------------------------------------------------------
    void showHelp();
    void hideHelp();
    bool isHelpShown() const { return m_helpShown; }

    // --- commands (+Actions) ----------------------------------------------------------
    void createTransaction(View* anchor);
    void tapCreateWithdrawTransactionButton();
    void tapCreateDepositTransactionButton();
    void tapCreateTransferTransactionButton();
    void tapCreateReconcileTransactionButton();
    void tapCreateInvestmentBuyTransactionButton();
    void tapCreateInvestmentSellTransactionButton();
    void tapEditTransaction();
    void tapDeleteTransaction();
    void tapClearTransaction();
    void showTransactionEditDialog(const TransactionPtr& t);
    void showNeedTwoAccountForTransferAlertView();
    // The register asks before it toggles reconciled marks.
    bool shouldReconcileTransactions(const std::vector<TransactionPtr>& transactions);
    void wantMultiEditTransactions(const std::vector<TransactionPtr>& transactions);
    // Also a reference to a member. An edit or delete that resets the selection empties it, so
    // take a copy of the pointer for work that goes on afterwards.
    const TransactionPtr& selectedTransaction() const { return m_selectedTransaction; }
    const TransactionPtr& selectedTransactionToDelete() const { return m_selectedTransactionToDelete; }
    // Null while no confirmation is held. The request itself belongs to m_deleteConfirmation, so
    // the pointer is for looking at it, not for keeping.
    AccountsAlertRequest* deleteConfirmation() const { return m_deleteConfirmation.get(); }
    // The new-transaction menu's items, as title keys with their commands.
    std::vector<std::pair<QString, std::function<void()>>> newTransactionMenuItems();

    // List requests.
    void transactionsTableViewControllerSearchResultChanged(TLBaseTransactionTableViewController* list, const std::vector<TransactionListRow>& rows,
                                                            bool isNoTransactionsToSearch, bool isNoTransactionsInTimePeriod) override;
    void transactionDidSelected(const TransactionPtr& t) override;
    void transactionsTableViewControllerWantEditTransaction(TLBaseTransactionTableViewController*, const TransactionPtr& t) override;
    void transactionsTableViewControllerWantDuplicateTransaction(TLBaseTransactionTableViewController*, const TransactionPtr& t) override;
    void transactionsTableViewControllerWantDeleteTransaction(TLBaseTransactionTableViewController*, const TransactionPtr& t) override;
    void transactionsTableViewControllerWantClearTransaction(TLBaseTransactionTableViewController*, const TransactionPtr& t) override;
    void transactionsTableViewControllerWantMakeScheduledTransaction(TLBaseTransactionTableViewController*, const TransactionPtr& t) override;
    void transactionsTableViewControllerWantMakeRefundTransaction(TLBaseTransactionTableViewController*, const TransactionPtr& t) override;
    void transactionsTableViewControllerWantMakeRefundFromIncome(TLBaseTransactionTableViewController*, const TransactionPtr& t) override;
    void transactionsTableViewControllerWantViewImages(TLBaseTransactionTableViewController*, const TransactionPtr& t, int imageNum) override;
    // The bool is a reply to the list that asked; wantMultiEditTransactions, the command for the
    // same transactions, returns nothing.
    bool transactionsTableViewControllerWantMultiEditTransactions(TLBaseTransactionTableViewController*,
                                                                  const std::vector<TransactionPtr>& transactions) override;
    // Three outcomes are possible: true, false, or an empty optional. Test has_value() before the
    // value, since an optional holding false still converts to true in a condition.
    std::optional<bool> transactionsTableViewControllerShouldReconcileTransactions(TLBaseTransactionTableViewController*,
                                                                                   const std::vector<TransactionPtr>& transactions) override;

    // --- the reconcile panel (+Reconcile) ----------------------------------------------
    void onAdvancedReconcile();
    void showAdvancedReconcileViewAnimated(bool animated);
    void hideAdvancedReconcileViewAnimated(bool animated);
    AdvancedReconcilePanel* advancedReconcileVC() const { return m_reconcilePanel.get(); }
    // Starts at 0, which is also the grouped list's number, so the value alone doesn't show that a
    // reconcile has begun. Check the panel for that.
    int presentedTableTypeBeforeStartAdvancedReconcile() const { return m_typeBeforeReconcile; }
    void tlAdvancedReconcileVCDateRangeChanged(AdvancedReconcilePanel* panel, const OptionalDate& from, const OptionalDate& to) override;
    // The two flags are independent: both, either one or neither can be on, and a handler has to
    // cope with all four combinations.
    void tlAdvancedReconcileVCShowReconciledOptionChanged(AdvancedReconcilePanel* panel, bool showReconciled, bool showUnReconciled) override;
    // Hands the panel the transactions the register shows now.
    void showRegisterRowsInReconcilePanel();

    // --- events (+Notifications) --------------------------------------------------------
    void addNotifications();
    void removeNotifications();

    // --- online status (+Online) ----------------------------------------------------------
    void updateAddEntityButton();
    void updateOnlineBankAccountSyncDateLabel();
    void startOnlineSyncButtonAnimation();
    void stopOnlineSyncButtonAnimation(bool closingTurn);
    void tapRefreshOnlineBankTransactions();
    void onSubTitleHeaderDoubleClick();
    // Reads the flag and not the spinner view, so it can be asked before any spinner has been
    // made.
    bool isRefreshSpinning() const { return m_spinning; }
    // The spinner that turns on the refresh button while the account
    // downloads (none before the first download).
    ProgressIndicator* refreshSpinner() const { return m_refreshSpinner; }
    bool isLoadingNoticeShown() const;
    // The error the subtitle shows: the link's, else its bank login's.
    OptionalError onlineError() const;

protected:
    View* buildView() override;
    void commonInit();

private:
    // Takes over the list and receives its type in the same call, because m_tableType describes
    // what m_list holds; changing one without the other would make expertTableIsActive answer for
    // the wrong list.
    void installList(std::unique_ptr<TLBaseTransactionTableViewController> list, int tableType);
    void updateSearchFieldEnabled();
    bool accountHasContent(const AccountPtr& a) const;
    // Takes the request by value, so the caller's copy is not affected by what is filled in here.
    void openForm(TransactionFormRequest request);
    TransactionFormType formTypeForEdit(const TransactionPtr& t) const;
    void showSortMenu();

    void onUserSwitched(const Notification& n);
    void onAllDataDeleted(const Notification& n);
    void onTransactionCreated(const Notification& n);
    void onTransactionChanged(const Notification& n);
    void onTransactionDeleted(const Notification& n);
    void onTransactionBulkDeleted(const Notification& n);
    void onAccountInfoChanged(const Notification& n);
    void notifyChangeSort(const Notification& n);
    void noAccountBallanceChange(const Notification& n);
    void updateNetWorthForAllTransactionsView(const Notification& n);
    void onOnlineAccountSyncStarted(const Notification& n);
    void onOnlineAccountSyncEnded(const Notification& n);
    void onOnlineBankUserChanged(const Notification& n);
    void onOnlineBankAccountDelete(const Notification& n);
    void notifyChangeStyle(const Notification& n);
    void showLoadingNotice();
    void hideLoadingNotice();

    AccountPtr m_selectedAccount;
    bool m_flagSearchInAllAccounts = false;
    std::unique_ptr<TLBaseTransactionTableViewController> m_list;
    // -1 means no type has been set yet. It differs from both 0 and the register's numbers, so the
    // first real type always counts as a change.
    int m_tableType = -1;
    // As bits, 127 has the lowest seven set (64+32+16+8+4+2+1) and 3 the lowest two (2+1). The
    // setters above take masks of the same width.
    qint32 m_typeMask = 127, m_statusMask = 3, m_periodMask = 3;
    bool m_filtersUsed = false;
    TransactionPtr m_selectedTransaction;
    TransactionPtr m_selectedTransactionToDelete;
    std::shared_ptr<AccountsAlertRequest> m_deleteConfirmation;
    std::unique_ptr<platform::ui::Menu> m_searchMenu;
    bool m_spinning = false;
    // Declared after m_list, and members are destroyed in reverse order, so a panel still open at
    // the end goes before the list does.
    std::unique_ptr<AdvancedReconcilePanel> m_reconcilePanel;
    // A panel that is sliding out; it goes when its animation has ended.
    std::vector<std::unique_ptr<AdvancedReconcilePanel>> m_closingPanels;
    int m_typeBeforeReconcile = 0;
    bool m_helpShown = false;

    // Plain pointers that start null and free nothing when the screen is destroyed; check them
    // before use.
    View* m_loadingNotice = nullptr;
    TextField* m_waitLabel = nullptr;
    TextField* m_downloadingLabel = nullptr;
    ProgressIndicator* m_progress = nullptr;
    ProgressIndicator* m_refreshSpinner = nullptr;
};
