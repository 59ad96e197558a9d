#pragma once
// The form that turns an income into the refund of an expense: it shows
// the expenses of the income's account (or of all accounts) in an embedded,
// read-only transaction list with a search box; the user picks the expense
// the income pays back and saves. The facade then replaces the income by a
// refund of that expense with the same data; "BTN_SHOW" opens the new refund.
//
// The list comes from a replaceable factory (the grouped list until the
// register takes its place); the accounts screen installs how the new
// refund is shown (TransactionFormHooks).
#include "app/transactions/forms/TransactionBaseVC.h"
#include "app/transactions/lists/TLBaseTransactionTableViewController.h"

class RefundTransaction;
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
class TransactionsSearchBox : public TLView {
    Q_OBJECT
public:
    explicit TransactionsSearchBox(const Rect& frame);
    TransactionsSearchBoxDelegate* delegate() const { return delegate_; }
    void setDelegate(TransactionsSearchBoxDelegate* d) { delegate_ = d; }
    platform::ui::SearchField* searchTextField() const { return searchField_; }
    platform::ui::Button* searchOptionsButton() const { return optionsButton_; }
    int searchOptions() const { return searchOptions_; }
    void setAllAccountsSearchOption(bool all);
    void tapSearchOptions();

private:
    void retitle();
    TransactionsSearchBoxDelegate* delegate_ = nullptr;
    platform::ui::SearchField* searchField_ = nullptr;
    platform::ui::Button* optionsButton_ = nullptr;
    int searchOptions_ = 1;
};

class RefundFromIncomeTransactionVC : public TransactionBaseVC,
                                      public TransactionsSearchBoxDelegate,
                                      public TLBaseTransactionTableViewControllerDelegate {
    Q_OBJECT
public:
    RefundFromIncomeTransactionVC();
    ~RefundFromIncomeTransactionVC() override;
    static std::unique_ptr<RefundFromIncomeTransactionVC> create() { return std::make_unique<RefundFromIncomeTransactionVC>(); }

    // The list the expense is picked in (null puts the grouped list back).
    using ListFactory = std::function<std::unique_ptr<TLBaseTransactionTableViewController>()>;
    static void setListFactory(ListFactory factory);

    TransactionsSearchBox* searchBox() { view(); return searchBox_; }
    TextField* selectTransactionTitleLabel() { view(); return captionLabel_; }
    View* transactionsTableViewControllerFrame() { view(); return listFrame_; }
    TLBaseTransactionTableViewController* transactionsTableViewController() const { return list_.get(); }
    const std::shared_ptr<RefundTransaction>& createdRefundTransaction() const { return created_; }
    // The expense picked in the list (none: Save does nothing).
    const std::shared_ptr<Transaction>& selectedExpense() const { return selected_; }
    void setSelectedExpense(const std::shared_ptr<Transaction>& t) { selected_ = t; }

    void setTransactionToEdit(const std::shared_ptr<Transaction>& income) override;
    std::vector<TransactionDataSelectorField*> validateFields() override { return {}; }
    std::vector<TransactionDataSelectorField*> fieldsForCustomFormSectionType(int) override { return {}; }
    void tapDone();
    void dismissAndShowRefund();
    void tapTitleHelpButton(View* anchor) override;
    void setupTableViewController();

    void transactionSearchBoxDidSelectOption(TransactionsSearchBox* box, int scope) override;
    void transactionSearchBoxSearchTextChanged(TransactionsSearchBox* box, const QString& text) override;
    void transactionDidSelected(const std::shared_ptr<Transaction>& t) override { selected_ = t; }

    void viewDidLoad() override;

protected:
    View* buildView() override;

private:
    void conversionAnswered(bool show);
    std::shared_ptr<Transaction> income_;
    std::shared_ptr<Transaction> selected_;
    std::shared_ptr<RefundTransaction> created_;
    std::unique_ptr<TLBaseTransactionTableViewController> list_;
    TransactionsSearchBox* searchBox_ = nullptr;
    TextField* captionLabel_ = nullptr;
    View* listFrame_ = nullptr;
    bool converting_ = false;
};
