#pragma once
// The form that turns an income into the refund of an expense: it shows
// the expenses of the income's account (or of all accounts) in an embedded,
// read-only transaction list with a search box; the user picks the expense
// the income pays back and saves. The facade then replaces the income by a
// refund of that expense with the same data; "BTN_SHOW" opens the new refund.
//
// The list is the register, read-only and compact; the accounts screen
// installs how the new refund is shown (TransactionFormHooks).
#include "app/transactions/forms/TransactionBaseVC.h"
#include "app/transactions/lists/TransactionChooserDelegates.h"

class RefundTransaction;
class TLTransactionTableViewController;
class TransactionSearchOptionMenuController;
class TransactionsSearchBox;
namespace platform::ui {
class SearchField;
}
class WithdrawTransaction;

// What the search box tells its form.
class TransactionsSearchBoxDelegate {
public:
    virtual ~TransactionsSearchBoxDelegate() = default;
    // Scope 1: all accounts; 0: the list's account.
    virtual void transactionSearchBoxDidSelectOption(TransactionsSearchBox* box, int scope) = 0;
    virtual void transactionSearchBoxSearchTextChanged(TransactionsSearchBox* box, const QString& text) = 0;
};

// A search text field and the button that chooses where to search.
class TransactionsSearchBox : public TLView, public TransactionSearchOptionMenuControllerDelegate {
    Q_OBJECT
public:
    explicit TransactionsSearchBox(const Rect& frame);
    ~TransactionsSearchBox() override;
    TransactionsSearchBoxDelegate* delegate() const { return delegate_; }
    void setDelegate(TransactionsSearchBoxDelegate* d) { delegate_ = d; }
    platform::ui::SearchField* searchTextField() const { return searchField_; }
    platform::ui::Button* searchOptionsButton() const { return optionsButton_; }
    int searchOptions() const { return searchOptions_; }
    void setAllAccountsSearchOption(bool all) override;
    void tapSearchOptions();
    // The scope menu while it is shown.
    TransactionSearchOptionMenuController* searchOptionsMenu() const { return menu_.get(); }

private:
    void retitle();
    TransactionsSearchBoxDelegate* delegate_ = nullptr;
    platform::ui::SearchField* searchField_ = nullptr;
    platform::ui::Button* optionsButton_ = nullptr;
    int searchOptions_ = 1;
    std::unique_ptr<TransactionSearchOptionMenuController> menu_;
};

class RefundFromIncomeTransactionVC : public TransactionBaseVC,
                                      public TransactionsSearchBoxDelegate,
                                      public TransactionsSortSelectorViewControllerDelegate {
    Q_OBJECT
public:
    RefundFromIncomeTransactionVC();
    ~RefundFromIncomeTransactionVC() override;
    static std::unique_ptr<RefundFromIncomeTransactionVC> create() { return std::make_unique<RefundFromIncomeTransactionVC>(); }

    TransactionsSearchBox* searchBox() { view(); return searchBox_; }
    TextField* selectTransactionTitleLabel() { view(); return captionLabel_; }
    View* transactionsTableViewControllerFrame() { view(); return listFrame_; }
    TLTransactionTableViewController* transactionsTableViewController() const { return list_.get(); }
    const std::shared_ptr<RefundTransaction>& createdRefundTransaction() const { return created_; }
    // The expense picked in the list: exactly one selected row (none: Save
    // does nothing).
    std::shared_ptr<Transaction> selectedExpense() const;

    void setTransactionToEdit(const std::shared_ptr<Transaction>& income) override;
    std::vector<TransactionDataSelectorField*> validateFields() override { return {}; }
    std::vector<TransactionDataSelectorField*> fieldsForCustomFormSectionType(int) override { return {}; }
    void tapDone();
    void dismissAndShowRefund();
    void tapTitleHelpButton(View* anchor) override;
    void setupTableViewController();

    void transactionSearchBoxDidSelectOption(TransactionsSearchBox* box, int scope) override;
    void transactionSearchBoxSearchTextChanged(TransactionsSearchBox* box, const QString& text) override;
    void sortFieldNameDidSelected(const QString& field) override;
    void sortOrderDidSelected(bool ascending) override;

    void viewDidLoad() override;

protected:
    View* buildView() override;

private:
    void conversionAnswered(bool show);
    std::shared_ptr<Transaction> income_;
    std::shared_ptr<RefundTransaction> created_;
    std::unique_ptr<TLTransactionTableViewController> list_;
    TransactionsSearchBox* searchBox_ = nullptr;
    TextField* captionLabel_ = nullptr;
    View* listFrame_ = nullptr;
    bool converting_ = false;
};
