#pragma once
// The page, shown as a sheet, that removes categories still in use. Delete:
// the categories go, and in every transaction and scheduled transaction that
// uses one its amount is spread over the transaction's other categories
// (budgets that watch nothing else go too, after a question). Merge: budgets,
// transactions, scheduled transactions and loan payment plans move to a
// chosen target, then the categories go.
//
// Either way is one multi-edit bracket with one save: every split is
// rewritten (expenses, incomes and refunds by giving them their new lines in
// place, the other kinds through the facade's own edit operations),
// thousands of them in slices behind a progress sheet so the window keeps
// painting; a failed save takes all of it back and says why.
#include "app/categories/CategoriesFlatCheckTableViewController.h"
#include "app/settings/BaseSettingsViewController.h"
#include "app/toolkit/TLPopoverController.h"

#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class CategoriesTableViewController;
class CategoryDeleteSettingsViewControllerDelegate;
class SyncObject;
class PaymentPlan;
class TLCategory;
class TLImageButton;

using CategoryList = std::vector<std::shared_ptr<TLCategory>>;

class CategoryDeleteSettingsViewController : public BaseSettingsViewController, public CategoriesFlatCheckTableViewControllerDelegate {
    Q_OBJECT
public:
    // The work of one turn of the main loop, its rewrites and the write of
    // what they changed, takes about this long at most (at least one step
    // runs per turn).
    static int sliceMilliseconds();
    static void setSliceMilliseconds(int ms);

    CategoryDeleteSettingsViewController();
    ~CategoryDeleteSettingsViewController() override;
    static std::unique_ptr<CategoryDeleteSettingsViewController> create();
    QString titleString() const override;

    void setDelegate(CategoryDeleteSettingsViewControllerDelegate* d) { delegate_ = d; }
    void setCategoriesTableViewController(CategoriesTableViewController* tree);
    CategoriesTableViewController* categoriesTableViewController() const { return tree_; }
    void setCategoriesForRemove(const CategoryList& categories);
    const CategoryList& categoriesForRemove() const { return categoriesForRemove_; }
    void setMergeOnly(bool mergeOnly);
    bool mergeOnly() const { return mergeOnly_; }
    bool isMergeCategoryOptionSelected() const;
    // The radio choice: the delete row or the merge row.
    void chooseMerge(bool merge);
    void mergeOrRemoveCategoryChoiceWasChanged();
    void setEnabledStateOfSelectCategoryToMergeButton();
    void setupInfoLabelTextAndFrameAfterOptionValueWasSelected();
    void setupParentCategoryButtonWithCategory(const std::shared_ptr<TLCategory>& category);
    void selectCategoryToMerge();
    void categoryDidSelected(const ObjectPtr& category) override;
    void optionalValueDidSelected(const QVariant& value) override;
    std::shared_ptr<TLCategory> selectedCategoryForMerge() const { return target_; }

    void tapDone();
    void tapCancel();
    // Whether the last Done's work is still being done (slices left).
    bool isWorking() const { return working_; }

    // --- the re-split -------------------------------------------------------------------------
    struct Split {
        CategoryList categories;
        std::vector<double> amounts;
    };
    // +1 or -1: how a line of the category reads on the transaction.
    static double correctOperationSignForCategoryWhichNeedToRemove(const std::shared_ptr<TLCategory>& category,
                                                                   const std::shared_ptr<SyncObject>& transaction);
    static double amountOfCategory(const std::shared_ptr<TLCategory>& category, const std::shared_ptr<SyncObject>& transaction, double sign);
    static Split mergeSplit(const std::shared_ptr<SyncObject>& transaction, const std::shared_ptr<TLCategory>& removed,
                            const std::shared_ptr<TLCategory>& target, double sign);
    static Split deleteSplit(const std::shared_ptr<SyncObject>& transaction, const std::shared_ptr<TLCategory>& removed, double sign);
    // The amount shared over the lines by their absolute weights, each share
    // rounded to the digits and the remainder put on the largest line, so the
    // lines add up to their old sum plus the amount; all on the first line
    // when the weights sum to zero.
    static std::vector<double> distributeAmongCategoriesMoneyAmounts(std::vector<double> amounts, double amount, int digits = 2);
    // Saves the transaction again with the split, through the facade's edit
    // or update operation for its kind; kinds the facade cannot rewrite
    // (budget transfers, adjustments, trades) are left as they are.
    static void updateTransaction(const std::shared_ptr<SyncObject>& transaction, const Split& split, double sign);
    // Rewrites the splits of the transactions that use a removed category, in
    // their order, for its merge into the target (or, without one, its
    // delete): expenses, incomes and refunds get their new lines in place
    // through the facade's line rewrite, which keeps their amounts as stored;
    // the other kinds go through updateTransaction.
    static void rewriteUsersOfRemovedCategory(const std::vector<std::shared_ptr<SyncObject>>& users, const std::shared_ptr<TLCategory>& removed,
                                              const std::shared_ptr<TLCategory>& target);
    // Answers the plans it changed.
    static std::vector<std::shared_ptr<PaymentPlan>> editPaymentPlansOfRemovingCategory(const std::shared_ptr<TLCategory>& removed,
                                                                                         const std::shared_ptr<TLCategory>& target);

    Button* deleteChoice() { view(); return choices_[0]; }
    Button* mergeChoice() { view(); return choices_[1]; }
    TLImageButton* selectCategoryToMergeButton() { view(); return targetButton_; }
    TextField* infoLabel() { view(); return infoLabel_; }
    TLImageButton* doneButton() { view(); return doneButton_; }
    TLPopoverController* mergeTargetPopover() const { return targetPopover_.get(); }

protected:
    View* buildView() override;
    void viewDidLoad() override;

private:
    struct Job;
    void run(bool merge);
    void layOutSteps(bool merge);
    void runSlice();
    void finish();
    void showProgress(bool shown);

    CategoryDeleteSettingsViewControllerDelegate* delegate_ = nullptr;
    QPointer<CategoriesTableViewController> tree_;
    CategoryList categoriesForRemove_;
    std::shared_ptr<TLCategory> target_;
    std::shared_ptr<TLPopoverController> targetPopover_;
    TextField* viewTitle_ = nullptr;
    TextField* viewSubtitle_ = nullptr;
    Button* choices_[2] = {nullptr, nullptr};
    TLImageButton* targetButton_ = nullptr;
    TextField* infoLabel_ = nullptr;
    TLImageButton* cancelButton_ = nullptr;
    TLImageButton* doneButton_ = nullptr;
    View* progress_ = nullptr;
    TextField* progressLabel_ = nullptr;
    bool mergeOnly_ = false;
    bool merge_ = false;
    bool working_ = false;
    std::unique_ptr<Job> job_;
    // Starts the next slice once the loop has run its timers and posted events.
    QTimer nextSlice_;
};
