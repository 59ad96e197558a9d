#pragma once
// The budget form: name, amount and currency, the accounts, expense
// categories and tags it watches, an icon, and either a one-off date range or
// a repeating period (count and unit) with optional carry-over and a carried
// balance. It checks its fields, then hands the parameter dictionary
// (core/planning/BudgetFormParams.h) to its delegate, which closes the form
// and performs the change. In edit mode it also deletes the budget after a
// confirmation, and asks before a later start date deletes transfers between
// budgets made before it.
//
// The end date shown is the budget's last day; the dictionary carries the
// first instant after it, as the budget stores `endDate`.
#include "app/accounts/wizard/AccountWizardPickers.h"
#include "app/categories/BaseCreateController.h"
#include "app/shell/sidebar/CreateBudgetControllerDelegate.h"
#include "app/toolkit/CustomPopoverCustomValues.h"
#include "app/toolkit/SelectDateCalendarViewController.h"
#include "app/transactions/fields/AccountChooser.h"
#include "app/transactions/fields/CurrencyTableViewController.h"
#include "app/toolkit/TLDelayedPerform.h"

#include <QVariantMap>
#include <memory>
#include <vector>

class Budget;
class CustomDateControl;
class TLAccount;
class TLNumberField;
class TransactionTagsField;

class CreateBudgetController : public BaseCreateController,
                               public CategoriesIconsControllerDelegate,
                               public CurrencyTableViewControllerDelegate,
                               public CustomPopoverCustomValuesDelegate,
                               public SelectDateCalendarViewControllerDelegate,
                               public AccountChooserDelegate {
    Q_OBJECT
public:
    using AccountList = std::vector<std::shared_ptr<TLAccount>>;
    // The largest count of period units a repeating budget takes.
    static constexpr int kMaxDuration = 999;

    CreateBudgetController();
    ~CreateBudgetController() override;
    static std::unique_ptr<CreateBudgetController> createWithDelegate(CreateBudgetControllerDelegate* delegate);

    CreateBudgetControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(CreateBudgetControllerDelegate* d) { delegate_ = d; }
    std::unique_ptr<TLModalWindowController> createModalWindowController() override;
    // A form shown for a host that only closes its view: it goes once closed.
    void setDeletesItselfWhenClosed(bool on) { selfOwned_ = on; }

    // Edit mode shows the delete button; it comes before setEditBudget.
    void setEditMode(bool on);
    bool isEditMode() const { return editMode_; }
    void setEditBudget(const std::shared_ptr<Budget>& budget);
    const std::shared_ptr<Budget>& budgetToEdit() const { return budgetToEdit_; }

    // --- values -------------------------------------------------------------------
    void setBudgetCurrencyName(const QString& code);
    QString budgetCurrencyName() const { return currency_; }
    // The chosen accounts; when all share one currency it becomes the budget's.
    void setAccountToMonitore(const AccountList& accounts);
    const AccountList& accountsToMonitor() const { return accounts_; }
    // 16 day, 8192 week, 8 month, 4 year.
    void setRepeatPeriod(unsigned unit);
    unsigned repeatPeriod() const { return repeatPeriod_; }
    void setBudgetIsRepeat(bool on);
    bool budgetIsRepeat() const { return isRepeat_; }
    void setTransferMoneyEnabled(bool on);
    bool transferMoneyEnabled() const { return transferMoney_; }
    // The picker shows the date's day; its time of day is kept with it.
    void setBudgetStartDate(const Date& date);
    // The picker's day at the time of day last given (the facade stores the day alone).
    OptionalDate budgetStartDate() const;
    // Shows the day of the date.
    void setBudgetEndDate(const Date& date);
    // The first instant after the shown day, or none.
    OptionalDate budgetEndDate() const;
    QString budgetIconFileName() const { return iconName_; }
    void setBudgetIconFileName(const QString& name);

    // The invalid controls, in the order they are checked (empty: valid).
    std::vector<View*> validateBudgetInfo();
    // The dictionary the delegate receives.
    QVariantMap budgetParams() const;

    // --- actions -------------------------------------------------------------------
    void tapDone();
    void tapCancel();
    void tapDelete();
    void tapIconButton();
    void tapDeleteIconButton();
    void tapAccountsToMonitor();
    void tapCurrency();
    void tapPeriod();
    void tapStartDate();
    void tapEndDate();
    void durationTextDidChange();

    // --- callbacks --------------------------------------------------------------------
    void categoryIconDidSelected(const QString& name) override;
    void currencyDidSelected(const QString& code) override;
    void optionalCustomValueDidSelected(const QVariant& value, CustomPopoverCustomValues* list) override;
    void selectDateCalendarViewControllerDidSelectDate(SelectDateCalendarViewController*, const Date& date) override;
    void accountsTableViewController(AccountChooser* picker, const std::shared_ptr<TLAccount>& account) override;
    void popoverControllerDidDismissPopover(TLPopoverController* popover) override;

    // --- controls -------------------------------------------------------------------------
    TextField* nameField() { view(); return name_; }
    TLNumberField* amountField() { view(); return amount_; }
    TLImageButton* currencyButton() { view(); return currencyButton_; }
    TLImageButton* accountsButton() { view(); return accountsButton_; }
    TransactionTagsField* tagsField() { view(); return tags_.get(); }
    TLImageButton* iconButton() { view(); return iconButton_; }
    TLImageButton* deleteIconButton() { view(); return deleteIconButton_; }
    CustomDateControl* startDatePicker() { view(); return startPicker_; }
    CustomDateControl* endDatePicker() { view(); return endPicker_; }
    Button* repeatSwitch() { view(); return repeatSwitch_; }
    Button* carryOverSwitch() { view(); return carryOverSwitch_; }
    TLNumberField* durationField() { view(); return duration_; }
    TLImageButton* periodButton() { view(); return periodButton_; }
    TLNumberField* carriedBalanceField() { view(); return carried_; }
    TLImageButton* cancelButton() { view(); return cancel_; }
    TLImageButton* deleteButton() { view(); return delete_; }
    View* repeatOnView() { view(); return repeatOn_; }
    View* repeatOffView() { view(); return repeatOff_; }
    View* carriedBalanceView() { view(); return carriedView_; }
    // The open popover of the form's own pickers (not the categories'), else none.
    TLPopoverController* openPopover() const { return popover_.get(); }
    CustomPopoverCustomValues* periodList() const { return periodList_; }
    AccountChooser* accountsPicker() const;

protected:
    View* buildView() override;
    void viewDidLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void closePopover();
    void presentPopover(const std::shared_ptr<TLPopoverController>& popover, const QString& purpose, View* anchor);
    void refreshPeriodTitle();
    void showRepeatView();
    void sendParams();
    // Hands the valid dictionary over, after asking when the start date deletes transfers.
    void handOver();

    CreateBudgetControllerDelegate* delegate_ = nullptr;
    bool editMode_ = false;
    std::shared_ptr<Budget> budgetToEdit_;
    bool isRepeat_ = true;
    bool transferMoney_ = false;
    bool transferPrevPeriods_ = true;
    unsigned repeatPeriod_ = 8;
    QString currency_;
    AccountList accounts_;
    QString iconName_;
    FacadeTimerPtr resend_;
    bool selfOwned_ = false;

    std::shared_ptr<TLPopoverController> popover_;
    QString popoverPurpose_;
    QPointer<CustomPopoverCustomValues> periodList_;

    // The note that says why the first refused field was refused.
    void showRefusalReason(View* field);
    TextField* name_ = nullptr;
    TLNumberField* amount_ = nullptr;
    TLImageButton* currencyButton_ = nullptr;
    TLImageButton* accountsButton_ = nullptr;
    TLImageButton* categoriesButton_ = nullptr;
    std::unique_ptr<TransactionTagsField> tags_;
    View* refusalPlace_ = nullptr;
    TLImageButton* iconButton_ = nullptr;
    TLImageButton* deleteIconButton_ = nullptr;
    CustomDateControl* startPicker_ = nullptr;
    // Seconds after midnight of the start date last given.
    int startTimeOfDay_ = 0;
    Button* repeatSwitch_ = nullptr;
    View* repeatFrame_ = nullptr;
    View* repeatOn_ = nullptr;
    View* repeatOff_ = nullptr;
    View* carriedView_ = nullptr;
    TLNumberField* duration_ = nullptr;
    TLImageButton* periodButton_ = nullptr;
    Button* carryOverSwitch_ = nullptr;
    TLNumberField* carried_ = nullptr;
    TextField* carriedCurrency_ = nullptr;
    CustomDateControl* endPicker_ = nullptr;
    TLImageButton* cancel_ = nullptr;
    TLImageButton* delete_ = nullptr;
};
