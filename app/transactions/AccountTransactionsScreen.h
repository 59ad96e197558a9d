#pragma once
// The accounts section's screen as far as the transaction list goes: the
// selected account's (or all accounts') transactions grouped by month in the
// content area, the search field narrowing them, and the list's requests
// that need no form (delete, clear) carried out through the facade. The
// accounts screen proper takes this place later and hosts the same list.
#include "app/shell/TLContentBaseViewController.h"
#include "app/transactions/lists/TLTransactionListTableViewController.h"

class AccountTransactionsScreen : public TLContentBaseViewController, public TLBaseTransactionTableViewControllerDelegate {
    Q_OBJECT
public:
    AccountTransactionsScreen();
    ~AccountTransactionsScreen() override;

    // Makes the content area show this screen in the accounts section.
    static void registerInAccountsSection();

    TLAccountsListTableViewController* transactionsList() const { return m_list.get(); }

    void setSelectedAccount(const ObjectPtr& account) override;
    void setShowAllTransactions(bool on) override;
    void setTransactionSearchInAllAccounts(bool on) override;
    View* transactionsTable() const override;
    bool focusOnSearchField() override;

    // Host answers.
    void transactionsTableViewControllerSearchResultChanged(TLBaseTransactionTableViewController* list, const std::vector<TransactionListRow>& rows,
                                                            bool isNoTransactionsToSearch, bool isNoTransactionsInTimePeriod) override;
    void transactionsTableViewControllerWantDeleteTransaction(TLBaseTransactionTableViewController* list, const std::shared_ptr<Transaction>& t) override;
    void transactionsTableViewControllerWantClearTransaction(TLBaseTransactionTableViewController* list, const std::shared_ptr<Transaction>& t) override;
    // Edit and duplicate open the transaction window over this screen's window.
    void transactionsTableViewControllerWantEditTransaction(TLBaseTransactionTableViewController* list, const std::shared_ptr<Transaction>& t) override;
    void transactionsTableViewControllerWantDuplicateTransaction(TLBaseTransactionTableViewController* list,
                                                                 const std::shared_ptr<Transaction>& t) override;
    // The receipts of the transaction in the preview window (toggled).
    void transactionsTableViewControllerWantViewImages(TLBaseTransactionTableViewController* list, const std::shared_ptr<Transaction>& t,
                                                       int imageNum) override;
    // A new transaction of the kind (0 expense, 1 income, 2 transfer) for the shown account.
    void createTransactionOfKind(int kind);

protected:
    View* buildView() override;

private:
    void showTitle();

    std::unique_ptr<TLAccountsListTableViewController> m_list;
    TextField* m_emptyLabel = nullptr;
};
