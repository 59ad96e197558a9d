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
    TLDynamicTableView* categoriesSplitTableView() const;
    TLDynamicTableView* accountSplitTableView() const;

    void tapDoneStep1();
    void tapDoneStep2();
    // The save; 0 from step 1, 1 from step 2.
    virtual void tapDone(int fromStep);
    // Whether this form has saved (a form saves at most once).
    virtual bool hasSaved() const { return false; }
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
    SplitTotal splitTotal() const;
    // The category amounts taken over from the source transaction, if any.
    std::optional<std::vector<double>> categoryAmountsToTakeOver(const SplitTotal& split) const;

    void viewDidLoad() override;

    // Called when the flip to step 2 has ended.
    Q_INVOKABLE virtual void animationDidStop() {}

protected:
    View* buildView() override;
    // The answer to the duplicate cheque alert: continue saves.
    virtual void duplicateChequeAnswered(bool continueSave);
    void setSaveControlsEnabled(bool enabled);
    void prepareSplitStep();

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
};
