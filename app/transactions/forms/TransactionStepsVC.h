#pragma once
// The base of the forms whose save can need a second step: step 1 is the
// base form's fields; step 2, shown when the user saves with more than one
// account or category chosen, divides the amount over the chosen accounts
// and/or categories, with an editable total, Back and its own Save. Saving
// from either step runs the checks (fields, cheque number) and then tapDone,
// which every concrete form overrides with its facade call. Ctrl+Return
// saves and asks the window for a fresh form. Main thread only.
#include "app/transactions/forms/SplitPaymentTables.h"
#include "app/transactions/forms/TransactionBaseVC.h"

#include <memory>
#include <optional>

// What a two-step form hands to the facade: the fields record of the save
// and the transaction it edits (none: a create), so that a test can read it.
struct SplitSaveRequest : TransactionFields {
    std::shared_ptr<Transaction> transactionToEdit;
};

class TransactionStepsVC : public TransactionBaseVC, public SplitPaymentTableViewControllerDelegate {
    Q_OBJECT
public:
    TransactionStepsVC();
    ~TransactionStepsVC() override;

    AccountsSplitPaymentTableViewController* accountsSplitPaymentViewController() const { return accountsSplit_.get(); }
    CategoriesFlatSplitPaymentTableViewController* categoriesFlatSplitPaymentViewController() const { return categoriesSplit_.get(); }
    View* step2View() { view(); return step2View_; }
    View* accountSplitersFrameView() { view(); return accountFrame_; }
    View* categoriesSplitersFrameView() { view(); return categoryFrame_; }
    TLNumberField* totalAmountTextField() { view(); return totalField_; }
    TLImageButton* backButtonView2() { view(); return backButton2_; }
    TLImageButton* doneButtonView2() { view(); return doneButton2_; }
    TextField* splitterHeaderInstructLabel() { view(); return headerLabel_; }
    // Whether step 2 is the step shown (or turning in).
    bool isStep2Shown() const { return step2Shown_; }

    void showStep2ViewAnimated(bool animated);
    void hideStep2ViewAnimated(bool animated);
    void showAccountsSpliters(bool accounts, bool categories);
    // The hints above the two split tables.
    TextField* accountsSplitInstructLabel() { view(); return accountsInstructLabel_; }
    TextField* categoriesSplitInstructLabel() { view(); return categoriesInstructLabel_; }
    TLDynamicTableView* categoriesSplitTableView() const;
    TLDynamicTableView* accountSplitTableView() const;

    void tapDoneStep1();
    void tapDoneStep2();
    // The save; 0 from step 1, 1 from step 2.
    virtual void tapDone(int fromStep);
    // Whether this form has saved (a form saves at most once).
    virtual bool hasSaved() const { return saved_; }
    bool holdsUnsavedInput() const override { return !hasSaved() && TransactionBaseVC::holdsUnsavedInput(); }
    // The record of an expense, income or refund save as the form would send it now.
    SplitSaveRequest saveRequest();
    // The last request sent to the facade.
    const std::optional<SplitSaveRequest>& lastRequest() const { return lastRequest_; }
    void showAlertConvertedAmount();
    bool transactionAmountTextFieldIsValid(TLNumberField* field) const;
    virtual void tapBackToStep1();
    virtual void secondTransactionAmountChange();
    bool handleSpecilaKeyStroke(QKeyEvent* event) override;
    // Save-and-new, as Ctrl+Return does.
    void saveAndStartNew();

    // The total of step 2 while the user types.
    void totalDidBeginEditing();
    void totalDidChange();
    void totalDidEndEditing();

    // Split notices.
    void splitPaymentDidChange(SplitPaymentTableViewController* table) override;
    SplitPaymentTableViewController* otherSplitTable(SplitPaymentTableViewController* table) override;

    // The split currency and total of the coming split step.
    struct SplitTotal {
        QString currency;
        double total = 0;
    };
    virtual SplitTotal splitTotal() const;
    // The category amounts taken over from the source transaction, if any.
    std::optional<std::vector<double>> categoryAmountsToTakeOver(const SplitTotal& split) const;

    void viewDidLoad() override;

    // Called when the flip to step 2 has ended: the Tab loop of step 2 and
    // the focus on its first row.
    Q_INVOKABLE virtual void animationDidStop();
    void setFocus();
    void setupNextKeyViews();

protected:
    // The kinds that share the split save: what the facade makes and what a
    // refused save tells the user.
    enum class SplitKind { Expense, Income, Refund };
    virtual SplitKind splitKind() const { return SplitKind::Expense; }
    // What a kind adds to the common record (the refunded expense, its cheque rule).
    virtual void completeSaveRequest(SplitSaveRequest&) {}
    // The save of the expense, income and refund forms: one facade call; a
    // refusal keeps the form open with an alert; then the help, the
    // conversion warning, the reminder and the close.
    void runSplitSave(const QString& analyticsAction);
    // Remembered descriptions and payees pre-fill the categories of
    // transactions of the kind (incomes or expenses).
    void prefillFromRemembered(TransactionDataSelectorField* field, const ObjectPtr& object, bool incomes);
    View* buildView() override;
    // The answer to the duplicate cheque alert: continue saves.
    virtual void duplicateChequeAnswered(bool continueSave);
    void setSaveControlsEnabled(bool enabled);
    // After a save the library refused: the form stays open with what the
    // user typed, its save controls back on, and says so with that alert.
    void reopenAfterRefusedSave(const QString& messageKey);
    // After a save: the image picker closes and the form goes on the next turn.
    void dismissAfterSave();
    void prepareSplitStep();
    void layOutSplitFrame(View* frame, TextField* label, View* table);

    QPointer<View> step2View_;
    View* holderView_ = nullptr;
    View* accountFrame_ = nullptr;
    View* categoryFrame_ = nullptr;
    TextField* accountsInstructLabel_ = nullptr;
    TextField* categoriesInstructLabel_ = nullptr;
    TextField* headerLabel_ = nullptr;
    TextField* totalTitleLabel_ = nullptr;
    TLNumberField* totalField_ = nullptr;
    TLNumberField* secondAmountField_ = nullptr;
    TLImageButton* backButton2_ = nullptr;
    TLImageButton* doneButton2_ = nullptr;
    std::unique_ptr<AccountsSplitPaymentTableViewController> accountsSplit_;
    std::unique_ptr<CategoriesFlatSplitPaymentTableViewController> categoriesSplit_;
    bool step2Shown_ = false;
    bool saved_ = false;
    std::optional<SplitSaveRequest> lastRequest_;
};
