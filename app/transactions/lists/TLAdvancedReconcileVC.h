#pragma once
// The reconcile panel above an account's register: the statement's opening
// and closing dates and balances, how many of the register's transactions
// are reconciled and how many are not, how much is left to reconcile (red
// while everything shown is reconciled and the statement still does not
// add up), two switches (show reconciled, show unreconciled) and Done. It
// changes no data: the host refilters the register on each date or switch
// change and hands the panel the register's rows again; the panel recounts
// on every transaction event of the facade, reading only live transactions.
#include "app/accounts/AccountsHooks.h"
#include "app/toolkit/TLViewController.h"
#include "app/transactions/fields/TransactionDataSelectorField.h"

#include <memory>
#include <vector>

class ColoredProgressView;
class TLAccount;
class Transaction;
class TransactionAmountField;
class TransactionDateField;
struct Notification;
namespace platform::ui {
class Button;
class TextField;
} // namespace platform::ui

class TLAdvancedReconcileVC : public TLViewController, public TransactionDataSelectorFieldDelegate, public AdvancedReconcilePanel {
    Q_OBJECT
public:
    TLAdvancedReconcileVC();
    ~TLAdvancedReconcileVC() override;
    static std::unique_ptr<TLAdvancedReconcileVC> create();

    // AdvancedReconcilePanel
    platform::ui::View* view() override { return TLViewController::view(); }
    void setDelegate(AdvancedReconcilePanelDelegate* d) override { m_delegate = d; }
    void setDoneAction(std::function<void()> done) override { m_done = std::move(done); }
    void setupOpeningClosingDatesForTransactions(const std::vector<std::shared_ptr<Transaction>>& transactions) override;
    OptionalDate openingDate() const override;
    OptionalDate closingDate() const override;
    void setTransactionsToDisplay(const std::vector<std::shared_ptr<Transaction>>& transactions) override;
    void setAccountToReconcile(const std::shared_ptr<TLAccount>& account) override;
    const std::shared_ptr<TLAccount>& accountToReconcile() const { return m_account; }

    static Date closingDateForOpeningDate(const Date& opening);
    void fieldDidChanged(TransactionDataSelectorField* field) override;
    void onShowReconcileCheckOptionsChange();
    void updateMiddleSection();

    TransactionDateField* openingDateField() const { return m_openingDate.get(); }
    TransactionDateField* closingDateField() const { return m_closingDate.get(); }
    TransactionAmountField* openingBalanceField() const { return m_openingBalance.get(); }
    TransactionAmountField* closingBalanceField() const { return m_closingBalance.get(); }
    platform::ui::TextField* reconciledAmountLabel() const { return m_countsLabel; }
    platform::ui::TextField* leftToTeconcileAmountLabel() const { return m_leftLabel; }
    ColoredProgressView* reconcileProgressView() const { return m_progress; }
    platform::ui::Button* showReconciledCheckbox() const { return m_showReconciled; }
    platform::ui::Button* showUnReconciledCheckbox() const { return m_showUnReconciled; }
    platform::ui::Button* doneButton() const { return m_doneButton; }

    void viewDidLoad() override;

protected:
    platform::ui::View* buildView() override;

private:
    void onTransactionChanged(const Notification& n);
    void fillBalances();
    double balanceAt(const Date& date) const;

    AdvancedReconcilePanelDelegate* m_delegate = nullptr;
    std::function<void()> m_done;
    std::shared_ptr<TLAccount> m_account;
    std::vector<std::shared_ptr<Transaction>> m_transactions;
    std::unique_ptr<TransactionDateField> m_openingDate, m_closingDate;
    std::unique_ptr<TransactionAmountField> m_openingBalance, m_closingBalance;
    platform::ui::View* m_topSection = nullptr;
    platform::ui::View* m_middleSection = nullptr;
    platform::ui::TextField* m_countsLabel = nullptr;
    platform::ui::TextField* m_leftLabel = nullptr;
    ColoredProgressView* m_progress = nullptr;
    platform::ui::Button* m_showReconciled = nullptr;
    platform::ui::Button* m_showUnReconciled = nullptr;
    platform::ui::Button* m_doneButton = nullptr;
};
