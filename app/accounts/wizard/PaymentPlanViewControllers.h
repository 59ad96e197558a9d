#pragma once
// The loan plan editor the account form pushes onto its page stack, three
// screens deep: the plan settings (paying account, categories, payee, plan
// type, the way to the schedule), the schedule of instalments with its
// totals, and the details of one instalment. All three work on the form's
// shared PaymentPlanOptions; nothing here touches the store (the copies are
// written by the form's one create or edit call).
#include "app/accounts/TLAccountsTableViewController.h"
#include "app/accounts/wizard/PaymentPlanOptions.h"
#include "app/toolkit/CustomPopoverCustomValues.h"
#include "app/toolkit/SelectDateCalendarViewController.h"
#include "app/toolkit/TLNavigationController.h"
#include "app/toolkit/TLTableViewCell.h"
#include "app/toolkit/TLTableViewController.h"
#include "app/categories/CategoriesFlatCheckTableViewController.h"
#include "app/toolkit/fields/TLNumberField.h"

#include <QPointer>
#include <memory>

class CustomDateControl;
class PaymentPlanFieldsViewController;
class PaymentPlanViewController;
class PaymentPlanDetailsViewController;

class PaymentPlanFieldsViewControllerDelegate {
public:
    virtual ~PaymentPlanFieldsViewControllerDelegate() = default;
    virtual void paymentPlanFieldsViewControllerDidCancel(PaymentPlanFieldsViewController*) = 0;
    virtual void paymentPlanFieldsViewControllerDidChangePaymentPlan(PaymentPlanFieldsViewController*) = 0;
};

class PaymentPlanFieldsViewController : public TLViewController,
                                        public CustomPopoverCustomValuesDelegate,
                                        public CategoriesFlatCheckTableViewControllerDelegate,
                                        public TLAccountsTableViewControllerDelegate,
                                        public TLPopoverControllerDelegate {
    Q_OBJECT
public:
    PaymentPlanFieldsViewController();
    ~PaymentPlanFieldsViewController() override;

    PaymentPlanFieldsViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(PaymentPlanFieldsViewControllerDelegate* d) { delegate_ = d; }
    void setEditingAccount(const std::shared_ptr<TLAccount>& a) { editingAccount_ = a; }
    const std::shared_ptr<PaymentPlanOptions>& paymentPlanOptions() const { return options_; }
    void setPaymentPlanOptions(const std::shared_ptr<PaymentPlanOptions>& o);
    bool shouldUpdatePaymentPlan() const { return shouldUpdate_; }
    void setShouldUpdatePaymentPlan(bool s) { shouldUpdate_ = s; }

    platform::ui::Button* accountButton() { view(); return accountButton_; }
    platform::ui::Button* principalCategoryButton() { view(); return principalButton_; }
    platform::ui::Button* interestCategoryButton() { view(); return interestButton_; }
    platform::ui::Button* planTypeButton() { view(); return planTypeButton_; }
    platform::ui::Button* scheduleButton() { view(); return scheduleButton_; }
    TextField* payeeField() { view(); return payeeField_; }
    // The schedule pushed last, while it is on the stack.
    PaymentPlanViewController* schedule() const { return schedule_; }

    void tapAccount();
    void tapPrincipalCategory();
    void tapInterestCategory();
    void tapPlanType();
    void tapSchedule();
    void tapBack();
    void tapDone();
    // The choices as the popovers hand them over (tests call them directly).
    void chooseAccountForPayments(const std::shared_ptr<TLAccount>& account);
    void chooseCategory(bool principal, const std::shared_ptr<TLCategory>& category);
    void choosePlanType(qint64 type);
    // The open value list (plan type), if any.
    CustomPopoverCustomValues* openValueList() const { return valueList_; }
    CategoriesFlatCheckTableViewController* openCategoryList() const;
    // Opens the category list for the plan's principal or interest under the button, or
    // closes it when it is open for the same purpose.
    void toggleCategoryPicker(const QString& purpose, const std::shared_ptr<TLCategory>& current, platform::ui::Button* anchor);
    // The list of accounts for the paying account, while it is open.
    TLAccountsTableViewController* openAccountList() const;
    void closePopover();

    // A pick in the list of accounts: an account, or the "none" row.
    void accountsTableViewControllerAccountDidSelected(TLAccountsTableViewController* list, const std::shared_ptr<TLAccount>& account) override;
    void accountsTableViewControllerDidSelectOptionValue(TLAccountsTableViewController* list, const QVariant& value) override;

    void optionalCustomValueDidSelected(const QVariant& value, CustomPopoverCustomValues* list) override;
    void categoryDidSelected(const ObjectPtr& category) override;
    void popoverControllerDidDismissPopover(TLPopoverController* popover) override;
    bool processKeyPressing(QKeyEvent* event) override;

protected:
    View* buildView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    void firstShow();
    void showChoices();
    std::vector<std::shared_ptr<TLAccount>> payingAccounts() const;
    // Closes the account list once its pick has run its course.
    void closeAccountListSoon();

    PaymentPlanFieldsViewControllerDelegate* delegate_ = nullptr;
    std::shared_ptr<TLAccount> editingAccount_;
    std::shared_ptr<PaymentPlanOptions> options_;
    bool shouldUpdate_ = false;
    bool shown_ = false;
    platform::ui::Button* accountButton_ = nullptr;
    platform::ui::Button* principalButton_ = nullptr;
    platform::ui::Button* interestButton_ = nullptr;
    platform::ui::Button* planTypeButton_ = nullptr;
    platform::ui::Button* scheduleButton_ = nullptr;
    TextField* payeeField_ = nullptr;
    TextField* title_ = nullptr;
    std::vector<TextField*> labels_;
    std::shared_ptr<TLPopoverController> popover_;
    QPointer<CustomPopoverCustomValues> valueList_;
    QString purpose_;
    std::unique_ptr<PaymentPlanViewController> scheduleOwner_;
    PaymentPlanViewController* schedule_ = nullptr;
};

class PaymentPlanViewCell : public TLTableViewCell {
    Q_OBJECT
public:
    explicit PaymentPlanViewCell(const Rect& frame = {0, 0, 640, 35});
    static double cellHeight() { return 35; }
    void setCellDetails(const QString& dateText, double payment, double interest, double principal, const QString& currencyName);
    void setDateText(const QString& t) { date_->setStringValue(t); }
    void setTotalValueText(const QString& t) { payment_->setStringValue(t); }
    TextField* lblDate() const { return date_; }
    TextField* lblPaymentAmount() const { return payment_; }
    TextField* lblInterest() const { return interest_; }
    TextField* lblPrincipalAmount() const { return principal_; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    TextField* date_;
    TextField* interest_;
    TextField* principal_;
    TextField* payment_;
};

class PaymentPlanDetailsViewControllerDelegate {
public:
    virtual ~PaymentPlanDetailsViewControllerDelegate() = default;
    virtual void paymentPlanDetailsViewControllerDidChange(PaymentPlanDetailsViewController*) {}
    virtual void paymentPlanDetailsViewControllerDidCancel(PaymentPlanDetailsViewController*) {}
};

class PaymentPlanViewController : public TLTableViewController, public PaymentPlanDetailsViewControllerDelegate {
    Q_OBJECT
public:
    PaymentPlanViewController();
    ~PaymentPlanViewController() override;
    // The options whose plan the schedule shows and, on Done, replaces.
    void setPaymentPlan(const std::shared_ptr<PaymentPlanOptions>& options);
    void setEqualPayments(bool e) { equalPayments_ = e; }
    bool equalPayments() const { return equalPayments_; }
    void setPaymentAmount(double a) { paymentAmount_ = a; }
    double paymentAmount() const { return paymentAmount_; }
    std::vector<PaymentPlanItemDTO>& innerPaymentPlan() { return inner_; }

    // The footer's sums of the working copies.
    double interestSum() const;
    double principalSum() const;
    double paymentSum() const;
    TextField* footerInterest() { view(); return sumInterest_; }
    TextField* footerPrincipal() { view(); return sumPrincipal_; }
    TextField* footerPayment() { view(); return sumPayment_; }
    // The details pushed last, while on the stack.
    PaymentPlanDetailsViewController* details() const { return details_; }

    void openDetailsForRow(long row);
    void tapBack();
    void tapDone();

    long tableViewNumberOfRowsInSection(platform::ui::TableView* table, long section) override;
    QString identifierForRow(long row) override;
    View* createTableCellViewForRow(long row, const QString& identifier) override;
    void updateCellViewForDisplay(View* cell, const IndexPath& path) override;
    double tableViewHeightForRowAtIndexPath(platform::ui::TableView*, const IndexPath&) override { return 35; }
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView* table, const IndexPath& path) override;
    void paymentPlanDetailsViewControllerDidChange(PaymentPlanDetailsViewController*) override;
    bool processKeyPressing(QKeyEvent* event) override;
    // Return on the keyboard cursor row opens its details.
    void processRowSelection(long row) override { openDetailsForRow(row); }

protected:
    View* buildView() override;
    void viewDidLoad() override;

private:
    void updateFooter();
    std::shared_ptr<PaymentPlanOptions> options_;
    std::vector<PaymentPlanItemDTO> inner_;
    bool equalPayments_ = true;
    double paymentAmount_ = 0;
    TextField* sumInterest_ = nullptr;
    TextField* sumPrincipal_ = nullptr;
    TextField* sumPayment_ = nullptr;
    std::unique_ptr<PaymentPlanDetailsViewController> detailsOwner_;
    PaymentPlanDetailsViewController* details_ = nullptr;
};

class PaymentPlanDetailsViewController : public TLViewController, public SelectDateCalendarViewControllerDelegate, public TLPopoverControllerDelegate {
    Q_OBJECT
public:
    PaymentPlanDetailsViewController();
    ~PaymentPlanDetailsViewController() override;
    // The working copy being edited (held by the schedule).
    void setItem(PaymentPlanItemDTO* item);
    PaymentPlanItemDTO* item() const { return item_; }
    void setEqualPayments(bool e);
    void setDelegate(PaymentPlanDetailsViewControllerDelegate* d) { delegate_ = d; }

    TLNumberField* principalField() { view(); return principal_; }
    TLNumberField* interestField() { view(); return interest_; }
    TLNumberField* paymentField() { view(); return payment_; }
    CustomDateControl* datePicker() { view(); return picker_; }
    std::optional<double> principalValue() const { return principalValue_; }
    std::optional<double> interestValue() const { return interestValue_; }
    std::optional<double> paymentValue() const { return paymentValue_; }

    // A field's edit: reads it and recalculates the one linked value.
    void fieldDidChange(TLNumberField* field);
    void tapCalendar();
    void tapDone();
    void tapCancel();
    const std::vector<View*>& lastHighlightedViews() const { return highlighted_; }

    void selectDateCalendarViewControllerDidSelectDate(SelectDateCalendarViewController*, const Date& date) override;
    void popoverControllerDidDismissPopover(TLPopoverController* popover) override;
    bool processKeyPressing(QKeyEvent* event) override;

protected:
    View* buildView() override;
    void viewDidLoad() override;

private:
    void show();
    PaymentPlanItemDTO* item_ = nullptr;
    bool equalPayments_ = true;
    PaymentPlanDetailsViewControllerDelegate* delegate_ = nullptr;
    TLNumberField* principal_ = nullptr;
    TLNumberField* interest_ = nullptr;
    TLNumberField* payment_ = nullptr;
    CustomDateControl* picker_ = nullptr;
    std::optional<double> principalValue_, interestValue_, paymentValue_;
    std::shared_ptr<TLPopoverController> calendar_;
    std::vector<View*> highlighted_;
};
