#pragma once
// The budgets section's screen: the transactions of the current period of
// the budget picked in the side bar, in the card list or the register (the
// style every transaction screen shares), with two figures of the budget in
// the bottom bar's indicators. The red and green marks switch whether only
// cleared transactions count; the add button makes an expense or a transfer
// between budgets. Each budget remembers the transaction last selected in it
// while the program runs.
//
// Main thread only.
#include "app/shell/TLContentBaseViewController.h"
#include "app/shell/sidebar/CreateBudgetControllerDelegate.h"
#include "app/transactions/lists/TLBaseTransactionTableViewController.h"
#include "app/transactions/lists/TLTransactionListTableViewController.h"
#include "app/transactions/lists/TransactionChooserDelegates.h"

#include <QHash>
#include <QPointer>
#include <memory>

class Budget;
class CreateBudgetController;
class TLBalancePanelViewController;
class TLTransactionListTableViewCell;
class Transaction;
class TransactionsVC;
struct Notification;

// The card list of a budget: each row shows what the transaction takes from
// the budget, and both that share and the whole amount when only part of its
// split is on the budget's categories.
class TLBudgetListTableViewController : public TLTransactionListTableViewController {
    Q_OBJECT
public:
    TLBudgetListTableViewController();
    void updateCell(TLTransactionListTableViewCell* cell) override;
    // Some, not all, of the transaction's split categories are the budget's.
    static bool isBudgetForPartialTransactionAmount(const Budget& budget, const Transaction& transaction);
    // The two lines of a partial row: the budget's share, then the whole amount.
    static QString partialText(const Budget& budget, const std::shared_ptr<Transaction>& transaction);
};

class TLBudgetsViewController : public TLContentBaseViewController,
                                public TLBaseTransactionTableViewControllerDelegate,
                                public TransactionsSortSelectorViewControllerDelegate,
                                public CreateBudgetControllerDelegate {
    Q_OBJECT
public:
    using BudgetPtr = std::shared_ptr<Budget>;
    using TransactionPtr = std::shared_ptr<Transaction>;
    // Opens the transaction window the screen asks for; tests replace it (null: shown over the main window).
    using WindowPresenter = std::function<TransactionsVC*(std::unique_ptr<TransactionsVC>, platform::ui::Window*)>;
    static void setWindowPresenter(WindowPresenter presenter);

    TLBudgetsViewController();
    ~TLBudgetsViewController() override;
    // Makes the content area show this screen in the budgets section.
    static void registerInBudgetsSection();

    // --- the budget ----------------------------------------------------------------
    void setBudget(const ObjectPtr& budget) override;
    const BudgetPtr& selectedBudget() const { return selectedBudget_; }
    void updateViews();
    void recordBudgetSelectedHistory();
    QString rememberedTransactionGID(const BudgetPtr& budget) const;

    // --- the list --------------------------------------------------------------------
    void setUpTable(int style);
    TLBaseTransactionTableViewController* transactionsTableViewController() const { return list_.get(); }
    bool expertTableIsActive() const;
    View* transactionsTable() const override;
    bool focusOnSearchField() override;

    // --- bars --------------------------------------------------------------------------
    TLBalancePanelViewController* panel1() const { return panel1_.get(); }
    TLBalancePanelViewController* panel2() const { return panel2_.get(); }
    void onListView(TLTopBarViewController*) override;
    void onTableView(TLTopBarViewController*) override;
    void onSortView(TLTopBarViewController*) override;
    void onSearchTextChanged(TLSearchView* view) override;
    void onSearchViewCleared(TLSearchView* view) override;
    void onIndicatorViewClick(TLIndicatorView* indicator, int part) override;
    void onBottomViewClick(TLBottomBarViewController* bar, int button) override;
    void sortOrderDidSelected(bool ascending) override;
    void sortFieldNameDidSelected(const QString& field) override;
    // The add menu's entries: title keys with their commands.
    std::vector<std::pair<QString, std::function<void()>>> addMenuItems();

    // --- actions --------------------------------------------------------------------------
    void tapEditBudget();
    void tapCreateWithdrawTransaction();
    void tapCreateTransferTransaction();
    void tapEditTransaction();
    void tapDeleteTransaction();
    void tapClearTransaction();
    const TransactionPtr& selectedTransaction() const { return selectedTransaction_; }
    CreateBudgetController* budgetForm() const { return budgetForm_.get(); }
    // How many times the list reported its search (its rows are then in).
    int searchReportCount() const { return searchReports_; }

    // --- the budget form's answers -----------------------------------------------------------
    void createBudgetControllerWantCreateBudgetWithParams(const QVariantMap&) override {}
    void createBudgetControllerWantUpdateBudget(const ObjectPtr& budget, const QVariantMap& params) override;
    void createBudgetControllerDidFinish() override;

    // --- the list's requests -------------------------------------------------------------------
    void transactionsTableViewControllerSearchResultChanged(TLBaseTransactionTableViewController* list, const std::vector<TransactionListRow>& rows,
                                                            bool isNoTransactionsToSearch, bool isNoTransactionsInTimePeriod) override;
    void transactionDidSelected(const TransactionPtr& t) override;
    void transactionsTableViewControllerWantEditTransaction(TLBaseTransactionTableViewController*, const TransactionPtr& t) override;
    void transactionsTableViewControllerWantDuplicateTransaction(TLBaseTransactionTableViewController*, const TransactionPtr& t) override;
    void transactionsTableViewControllerWantDeleteTransaction(TLBaseTransactionTableViewController*, const TransactionPtr& t) override;
    void transactionsTableViewControllerWantClearTransaction(TLBaseTransactionTableViewController*, const TransactionPtr& t) override;
    void transactionsTableViewControllerWantMakeScheduledTransaction(TLBaseTransactionTableViewController*, const TransactionPtr& t) override;
    void transactionsTableViewControllerWantMakeRefundTransaction(TLBaseTransactionTableViewController*, const TransactionPtr& t) override;
    bool transactionsTableViewControllerWantMultiEditTransactions(TLBaseTransactionTableViewController*,
                                                                  const std::vector<TransactionPtr>& transactions) override;

protected:
    View* buildView() override;

private:
    void commonInit();
    void addNotifications();
    void removeNotifications();
    void onEvent(const QString& event, const ObjectPtr& object);
    void updateSearchAndHelp();
    TransactionsVC* present(std::unique_ptr<TransactionsVC> window);
    bool pinScreenShown() const;

    BudgetPtr selectedBudget_;
    std::unique_ptr<TLBaseTransactionTableViewController> list_;
    int style_ = -1;
    TransactionPtr selectedTransaction_;
    TransactionPtr selectedTransactionToDelete_;
    QHash<QString, QString> budgetSelectedHistory_;
    bool isCellSelected_ = false;
    int searchReports_ = 0;
    std::unique_ptr<TLBalancePanelViewController> panel1_, panel2_;
    std::unique_ptr<CreateBudgetController> budgetForm_;
    std::unique_ptr<QObject> sortMenu_;
};
