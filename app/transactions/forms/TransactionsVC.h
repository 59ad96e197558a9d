#pragma once
// The modal window in which the user creates, edits, duplicates or executes
// a transaction. It holds one form per kind and shows one of them, its
// current form: expense, income and transfer behind three kind tabs (the
// values typed so far move from one to the next when the user switches),
// buy and sell behind two, every other kind alone under a title.
//
// Forms come from a registry by kind code (0 expense, 1 income, 2 transfer,
// 3 refund, 4 refund from income, 5 balance adjustment, 6 budget transfer,
// 7 investment sell, 8 investment buy); a kind whose form is not registered
// has its tab disabled, and a single-form kind without one builds a window
// without a form. The expense form registers itself.
//
// Open windows are kept by the window list below until they close.
#include "app/accounts/AccountsHooks.h"
#include "app/toolkit/TLModalWindowController.h"
#include "app/toolkit/TLViewController.h"
#include "app/transactions/forms/TransactionBaseVC.h"

#include <functional>

class WithdrawTransaction;
class InvestmentHolding;
#include <memory>

class TransactionsVC : public TLViewController, public TransactionViewControllerDelegate, public TLModalWindowControllerDelegate {
    Q_OBJECT
public:
    // The window's kinds are the type codes the other screens open it with.
    enum Kind : int {
        Expense = int(TransactionFormType::Expense),
        Income = int(TransactionFormType::Income),
        Transfer = int(TransactionFormType::Transfer),
        Refund = int(TransactionFormType::Refund),
        RefundFromIncome = int(TransactionFormType::RefundFromIncome),
        BalanceAdjustment = int(TransactionFormType::BalanceAdjustment),
        BudgetTransfer = int(TransactionFormType::BudgetTransfer),
        InvestmentSell = int(TransactionFormType::InvestmentSell),
        InvestmentBuy = int(TransactionFormType::InvestmentBuy),
    };

    // A form of one kind; the flag asks for the scheduled variant.
    using FormFactory = std::function<std::unique_ptr<TransactionBaseVC>(bool scheduled)>;
    static void registerFormFactory(int kind, FormFactory factory);
    static bool hasFormFactory(int kind);
    // The registered factory of a kind (empty when none).
    static FormFactory formFactory(int kind);
    // The form of a kind in a window opened for scheduled transactions; a
    // kind without one falls back to the factory above.
    static void registerScheduledFormFactory(int kind, FormFactory factory);

    static std::unique_ptr<TransactionsVC> createWithType(int kind);
    static std::unique_ptr<TransactionsVC> createWithAccount(const std::shared_ptr<TLAccount>& account, bool isScheduled, int kind);
    static std::unique_ptr<TransactionsVC> createWithBudget(const std::shared_ptr<Budget>& budget, int kind);
    // A buy (8) or sell (7) window for the holding's account, both tabs prefilled with the holding.
    static std::unique_ptr<TransactionsVC> createWithInvestmentHolding(const std::shared_ptr<InvestmentHolding>& holding, int kind);
    // Several expenses (kind 0) or incomes (kind 1) changed together; null
    // for any other kind or fewer than two transactions.
    static std::unique_ptr<TransactionsVC> editTransactions(const std::vector<std::shared_ptr<Transaction>>& list, int kind);
    // The kind code of the window that edits the transaction.
    static int kindForTransaction(const std::shared_ptr<Transaction>& t);

    // Shows the window modally over the parent (next turn of the main loop)
    // and keeps it until it closes. Answers the window controller shown.
    static TransactionsVC* present(std::unique_ptr<TransactionsVC> window, platform::ui::Window* parent);
    // The windows open now, oldest first.
    static std::vector<TransactionsVC*> openWindows();

    ~TransactionsVC() override;

    int type() const { return type_; }
    bool isScheduled() const { return scheduled_; }
    std::shared_ptr<TLAccount> transactionAccount() const { return account_; }
    TransactionBaseVC* genericController() const { return current_; }
    TransactionBaseVC* formForKind(int kind) const;
    platform::ui::Button* tabSegment(int index) const;
    TextField* titleLabel() { view(); return lblTitle_; }
    View* tabView() { view(); return tabView_; }
    bool isTabControlHidden() const { return tabsHidden_; }

    void initControllers(bool isScheduled);
    void initMultiEditControllers(const std::vector<std::shared_ptr<Transaction>>& list);
    // A refund window: the expense its form refunds.
    void refundTransaction(const std::shared_ptr<WithdrawTransaction>& expense);
    void setTransactionToEdit(const std::shared_ptr<Transaction>& t);
    void setTransactionToDuplicate(const std::shared_ptr<Transaction>& t);
    // Scheduled windows: a schedule to edit (every form in edit mode) or to
    // duplicate, an ordinary transaction to make a schedule of.
    void setTransactionToEdit(const std::shared_ptr<ScheduledTransactionHandler>& handler);
    void setTransactionToDuplicate(const std::shared_ptr<ScheduledTransactionHandler>& handler);
    void setTransactionToConvert(const std::shared_ptr<Transaction>& t);
    void executeTransaction(const std::shared_ptr<ScheduledTransactionHandler>& handler);
    void setBudget(const std::shared_ptr<Budget>& budget);
    void setExecuteDate(const Date& date);
    void setIgnoreAccountSettings(bool on);
    void setDelegate(TransactionViewControllerDelegate* d);

    // The user picks a kind tab (0..2, or buy/sell).
    void tabChangedAction(int segment);
    void updateInterfaceForTransactionType(int newKind);
    void tapCancel();

    bool processKeyPressing(QKeyEvent* event) override;
    bool handleSpecilaKeyStroke(QKeyEvent* event) override;

    void transactionContollerNeedDismiss(TransactionBaseVC* form) override;
    void transactionContollerNeedNewOne(TransactionBaseVC* form) override;
    void windowWillClose(platform::ui::Window* window, TLModalWindowController* controller) override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

protected:
    View* buildView() override;

private:
    TransactionsVC();
    void addForm(TransactionBaseVC* form);
    void focusFirstControl();
    std::unique_ptr<TransactionBaseVC> makeForm(int kind) const;

    int type_ = -1;
    bool scheduled_ = false;
    bool isInvestment_ = false;
    bool tabsHidden_ = false;
    std::shared_ptr<TLAccount> account_;
    std::unique_ptr<TransactionBaseVC> depositController_;
    std::unique_ptr<TransactionBaseVC> withdrawController_;
    std::unique_ptr<TransactionBaseVC> transferController_;
    std::unique_ptr<TransactionBaseVC> buyController_;
    std::unique_ptr<TransactionBaseVC> sellController_;
    std::unique_ptr<TransactionBaseVC> singleController_;
    TransactionBaseVC* current_ = nullptr;
    TLView* tabView_ = nullptr;
    View* tabControl_ = nullptr;
    std::vector<platform::ui::Button*> segments_;
    TextField* lblTitle_ = nullptr;
    View* headerSeparator_ = nullptr;
    QPointer<platform::ui::Window> shownOver_;
    bool dismissed_ = false;
};
