/*
 * Declares the controller that owns the section screens and lends them out as plain pointers. A
 * caller first selects an account or budget, then switches the mode, and can send creation
 * commands to the screen of that mode.
 */
#pragma once
// The right-hand part of the main window: one section screen at a time,
// each created on first need and kept for the life of the window.
#include "app/shell/TLContentBaseViewController.h"
#include "app/toolkit/ApplicationHost.h"

#include <memory>

class MainContentViewController : public TLViewController {
    Q_OBJECT
public:
    MainContentViewController();
    ~MainContentViewController() override;

    void viewDidLoad() override;
    // Creates just the accounts screen; the other load methods run when their section is first
    // needed.
    void loadContentViewControllers();
    void loadAccountsVC();
    void loadInvestmentAccountsVC();
    void loadBudgetsVC();
    void loadScheduledVC();
    void loadReportsVC();
    void loadDashboardVC();

    // Shows the mode's screen, creating it first if necessary. Unknown modes change nothing.
    void updateToAppMode(int mode);
    void selectAccount(const ObjectPtr& account);
    void showAllTransactions();
    void selectBudget(const ObjectPtr& budget);
    bool focusOnSearchField(int mode);
    // Gives the keyboard to the mode's list; false when the mode shows none.
    bool focusControllerForMode(int mode);
    void reconcileAccount();
    void createExpenseTransactionForMode(int mode);
    void createIncomeTransactionForMode(int mode);
    void createTransferTransactionForMode(int mode);
    void createBuyTransactionForMode(int mode);
    void createSellTransactionForMode(int mode);
    void createInvestmentBuyTransactionForMode(int mode);
    void createInvestmentSellTransactionForMode(int mode);
    // False as long as the reports screen has not been created.
    bool fullScreenModeDemanded() const;
    void setTitle(const QString& t);

    // Null until an account or the list of all transactions has been chosen. The screen getters
    // below are likewise null before first use, and this object keeps ownership of what they
    // return.
    TLContentBaseViewController* accountController() const { return accountInUse_; }
    TLContentBaseViewController* accountsScreen() const { return accounts_.get(); }
    TLContentBaseViewController* investmentScreen() const { return investment_.get(); }
    TLContentBaseViewController* budgetsController() const { return budgets_.get(); }
    TLContentBaseViewController* scheduledController() const { return scheduled_.get(); }
    TLContentBaseViewController* reportsController() const { return reports_.get(); }
    TLContentBaseViewController* dashboardViewController() const { return dashboard_.get(); }
    ObjectPtr selectedAccount() const { return selectedAccount_; }
    // The screen whose view shows now, or null.
    TLContentBaseViewController* visibleScreen() const;

protected:
    View* buildView() override;

private:
    // Callers pass one of the slots below; a filled slot is left untouched.
    void load(std::unique_ptr<TLContentBaseViewController>& slot, const QString& className, const QString& titleKey);
    void showOnly(TLContentBaseViewController* screen);
    std::vector<TLContentBaseViewController*> screens() const;
    static void send(TLContentBaseViewController* screen, const QString& action);

    std::unique_ptr<TLContentBaseViewController> accounts_, investment_, budgets_, scheduled_, reports_, dashboard_;
    // Borrowed from accounts_ or investment_, so it must not be deleted or outlive them.
    TLContentBaseViewController* accountInUse_ = nullptr;
    // Null before a first choice and while all transactions are shown.
    ObjectPtr selectedAccount_;
};
