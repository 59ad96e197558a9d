#pragma once
// The account form: the details page of the account wizard for all six kinds
// of account kept by hand (cash, cheque, savings, credit card, loan,
// investment). One generic form whose rows, captions and title follow the
// kind (formRowStatesFor / titleKeyFor say which); two pages side by side in
// a horizontally scrolling view; derived amounts kept up to date while the
// user types; pickers for currency, icon, budgets, group, credit display
// mode, loan duration and dates; validation in a fixed order; exactly one
// create or edit call of the facade when the user is done.
//
// A loan opens the plan screens (PaymentPlanViewControllers.h) on a shared
// PaymentPlanOptions; an investment account lists its starting trades
// first (InitialInvestmentTrades.h); the cards section lists the account's
// payment cards (CreditCardsViewControllers.h). Cards made while the form is
// open and not attached to an account by its save are deleted when the form
// is cancelled (discardPendingWork).
#include "app/accounts/wizard/AccountWizardAlerts.h"
#include "app/accounts/wizard/AccountWizardPickers.h"
#include "app/transactions/fields/CurrencyTableViewController.h"
#include "app/accounts/wizard/CreateAccountWizardPageViewController.h"
#include "app/accounts/wizard/CreditCardsViewControllers.h"
#include "app/accounts/wizard/InitialInvestmentTrades.h"
#include "app/accounts/wizard/PaymentPlanOptions.h"
#include "app/accounts/wizard/PaymentPlanViewControllers.h"
#include "app/settings/PasswordViewControllers.h"
#include "app/toolkit/CustomPopoverCustomValues.h"
#include "app/toolkit/PagedScrollViews.h"
#include "app/toolkit/SelectDateCalendarViewController.h"
#include "app/toolkit/fields/TLNumberField.h"
#include "app/transactions/fields/BudgetsCheckTableViewController.h"

#include <QPointer>
#include <map>
#include <memory>
#include <optional>
#include <vector>

struct AccountFields;
struct InvestmentAccountFields;
struct LoanAccountFields;
class CustomDateControl;
class SelectOnlineBankDataProviderVC;
class TLAccount;
class Budget;
class CreditCard;
namespace platform::ui {
class TextView;
}

// The rows whose presence depends on the kind.
enum class AccountFormRow {
    Name,
    CreditLimit,
    APR,
    Duration,
    StartDate,
    FirstDueDate,
    OpeningBalance,
    CurrentBalance,
    AutoClear,
    CreditMode,
    PaymentPlan,
    Budgets,
    CardExpirySwitch,
};

// What a new form shows for a kind: every row's state and the captions that vary.
struct AccountFormRowStates {
    bool creditLimit = false, apr = false, duration = false, startDate = false, firstDueDate = false;
    bool openingBalance = true, currentBalance = false, autoClear = true, creditMode = false, paymentPlan = false;
    bool budgets = true;  // when the user has budgets
    bool cardExpirySwitch = true, addCardEnabled = true;
    QString creditLimitCaption, startDateCaption, openingCaption;
};
AccountFormRowStates formRowStatesFor(AccountKind kind);
// The form's title key for a kind, create or edit.
QString titleKeyFor(AccountKind kind, bool edit);

// What validateAccountInfo found, in order, by the field's name (for tests and logs).
class CreateAccountWizardPage1ViewController;

class CreateAccountWizardPage1ViewController : public CreateAccountWizardPageViewController,
                                               public CustomPopoverCustomValuesDelegate,
                                               public TLPopoverControllerDelegate,
                                               public SelectDateCalendarViewControllerDelegate,
                                               public TLScrollViewSwipeDelegate,
                                               public PaymentPlanFieldsViewControllerDelegate,
                                               public InitialInvestmentTradesListVCDelegate,
                                               public CreditCardsTableViewControllerDelegate,
                                               public CreateCreditCardViewControllerDelegate,
                                               public PasswordViewControllerDelegate,
                                               public CategoriesIconsControllerDelegate,
                                               public CurrencyTableViewControllerDelegate {
    Q_OBJECT
public:
    explicit CreateAccountWizardPage1ViewController(AccountKind kind);
    ~CreateAccountWizardPage1ViewController() override;
    static std::unique_ptr<CreateAccountWizardPage1ViewController> createWithAccountClass(AccountKind kind);

    AccountKind accountClass() const { return kind_; }
    // Fills the form from the account (edit).
    void setAccountToEdit(const std::shared_ptr<TLAccount>& account);
    void setIsEditMode(bool edit) override;

    // --- state
    const QString& accountCurrencyName() const { return currency_; }
    void setAccountCurrencyName(const QString& code);
    int accountCreditInfoDisplayMode() const { return creditMode_; }
    void setAccountCreditInfoDisplayMode(int mode);
    const std::vector<std::shared_ptr<Budget>>& accountBudgetsArray() const { return budgets_; }
    void setAccountBudgetsArray(const std::vector<std::shared_ptr<Budget>>& b);
    std::optional<qint64> accountGroupID() const { return groupId_; }
    void setAccountGroupID(std::optional<qint64> id);
    const QString& accountIconFileName() const { return iconName_; }
    void categoryIconDidSelected(const QString& name) override;
    // The icon grid while it is open.
    CategoriesIconsController* openIconGrid() const { return popover_ ? iconGrid_.data() : nullptr; }
    void tapDeleteIconButton();
    const std::shared_ptr<PaymentPlanOptions>& paymentPlanOptions() const { return planOptions_; }
    PaymentPlanFieldsViewController* paymentPlanFieldsViewController() const { return planFields_.get(); }
    InitialInvestmentTradesListVC* initialInvestmentTradesListVC() const { return tradesList_.get(); }
    bool deleteEmptyBudgetsConfirmed() const { return deleteBudgetsConfirmed_; }

    // --- controls
    TextField* titleLabel() { view(); return title_; }
    TextField* nameField() { view(); return nameField_; }
    TLNumberField* creditLimitField() { view(); return limitField_; }
    TLNumberField* aprField() { view(); return aprField_; }
    platform::ui::Button* durationButton() { view(); return durationButton_; }
    CustomDateControl* startDatePicker() { view(); return startPicker_; }
    CustomDateControl* firstDueDatePicker() { view(); return firstDuePicker_; }
    TLNumberField* openingBalanceField() { view(); return openingField_; }
    TLNumberField* currentBalanceField() { view(); return currentField_; }
    platform::ui::Button* autoClearSwitch() { view(); return autoClearSwitch_; }
    platform::ui::Button* creditModeButton() { view(); return creditModeButton_; }
    platform::ui::Button* currencyButton() { view(); return currencyButton_; }
    platform::ui::Button* principalCurrencyButton() { view(); return principalCurrencyButton_; }
    platform::ui::Button* budgetsButton() { view(); return budgetsButton_; }
    platform::ui::Button* iconButton() { view(); return iconButton_; }
    platform::ui::Button* removeIconButton() { view(); return removeIconButton_; }
    platform::ui::Button* paymentPlanButton() { view(); return planButton_; }
    platform::ui::Button* groupButton() { view(); return groupButton_; }
    platform::ui::TextView* descriptionView() { view(); return descriptionView_; }
    TLNumberField* balanceFallField() { view(); return fallField_; }
    platform::ui::Button* checkbookSwitch() { view(); return checkbookSwitch_; }
    platform::ui::Button* cardExpireSwitch() { view(); return cardExpireSwitch_; }
    platform::ui::Button* addCardButton() { view(); return addCardButton_; }
    platform::ui::Button* onlineBankingButton() { view(); return onlineButton_; }
    TextField* onlineUserIdLabel() { view(); return onlineUserIdLabel_; }
    platform::ui::Button* autoCategorizeMasterSwitch() { view(); return autoCatMaster_; }
    platform::ui::Button* autoCategorizeSlaveSwitch() { view(); return autoCatSlave_; }
    TextField* errorView() { view(); return errorView_; }
    CreditCardsTableViewController* creditCardsList() { view(); return cards_.get(); }
    CreateCreditCardViewController* createCreditCardController() const { return cardForm_.get(); }
    TLScrollView* sectionsScrollView() { view(); return scroll_; }
    // The two page segments (0 basic, 1 extended).
    platform::ui::Button* segmentButton(int i) { view(); return segment_[i == 1 ? 1 : 0]; }
    // The row view of a row, and whether it is shown.
    View* rowView(AccountFormRow row);
    bool isRowShown(AccountFormRow row);
    // The caption of a row.
    QString rowCaption(AccountFormRow row);

    // --- pages
    long currentPage() const { return page_; }
    void changePageTo(long page);
    void updateSectionsScrollViewAccessories();
    void layoutGeneralSectionViews();
    void updateTitle();
    void updateBudgetsButtonTitle();
    void updateGroupButtonTitle();
    void recalculateCurrentBalanceTextField();
    void recalculateRemainingAmountLoanAccount();

    // --- actions
    void tapCurrency(platform::ui::Button* sender);
    void tapIconButton();
    void tapBudgets();
    void tapAccountGroupButton();
    void tapCreditMode();
    void tapAutoclearHelpButton();
    void tapDurationButton();
    void tapStartDate();
    void tapFirstDueDate();
    void tapPaymentPlan();
    void tapAddCreditCardButton();
    void tapExpireCreditCardAlert();
    void tapConnectOnlineAccount();
    void tapDisconnectOnlineAccount();
    // Chooses the duration of n months as the list does.
    void chooseDuration(int months);
    // The text-change handling of the amount fields.
    void controlTextDidChange(TLNumberField* field);
    // The picked currency (the picker's delegate answer).
    void currencyDidSelected(const QString& code) override;
    // The currency picker while it is open.
    CurrencyTableViewController* openCurrencyList() const;
    // The popover now open, if any (for tests: its value list).
    CustomPopoverCustomValues* openValueList() const { return valueList_; }
    TLPopoverController* openPopover() const { return popover_.get(); }
    BudgetsCheckTableViewController* openBudgetsList() const { return budgetsList_; }

    // --- validation, creation and editing
    std::vector<View*> validateAccountInfo();
    std::vector<View*> validateLoanAccountInfo();
    bool infoIsValidForLoanAccount() const;
    std::shared_ptr<TLAccount> createAccount(bool registerPastTransactions);
    std::shared_ptr<TLAccount> editAccount(const std::shared_ptr<TLAccount>& account);
    void tapDone() override;
    void tapBack() override;
    // The views highlighted last (what the user was shown as invalid).
    const std::vector<View*>& lastHighlightedViews() const { return highlighted_; }

    // Cards made by this form and not attached to an account are deleted.
    void discardPendingWork();
    bool isCreditCardsExpireDateAvailible() const;

    // --- delegate roles
    void optionalCustomValueDidSelected(const QVariant& value, CustomPopoverCustomValues* list) override;
    void popoverControllerDidDismissPopover(TLPopoverController* popover) override;
    void selectDateCalendarViewControllerDidSelectDate(SelectDateCalendarViewController* c, const Date& date) override;
    bool scrollViewShouldRespondToSwipeGestures(TLScrollView*) override { return true; }
    bool answersDetectedSwipe() const override { return true; }
    void scrollViewDetectedSwipeInDirection(TLScrollView* sv, qint64 direction) override;
    void paymentPlanFieldsViewControllerDidCancel(PaymentPlanFieldsViewController*) override {}
    void paymentPlanFieldsViewControllerDidChangePaymentPlan(PaymentPlanFieldsViewController*) override {}
    void initialInvestmentTradesListVCDonePressed(InitialInvestmentTradesListVC* list) override;
    void creditCardsTableViewControllerWantViewCreditCard(CreditCardsTableViewController*, const std::shared_ptr<CreditCard>& card) override;
    void creditCardsTableViewControllerWantEditCreditCard(CreditCardsTableViewController*, const std::shared_ptr<CreditCard>& card) override;
    void creditCardsTableViewControllerWantDeleteCreditCard(CreditCardsTableViewController*, const std::shared_ptr<CreditCard>& card) override;
    void createCreditCardViewControllerDidCreateCreditCard(CreateCreditCardViewController*, const std::shared_ptr<CreditCard>& card) override;
    void createCreditCardViewControllerDidEditCreditCard(CreateCreditCardViewController*, const std::shared_ptr<CreditCard>& card) override;
    void createCreditCardViewControllerWantCancel(CreateCreditCardViewController*) override;
    void passwordViewControllerDidAcceptPassword(PasswordViewController* sheet, const QString& pin) override;
    void passwordViewControllerDidCanceled(PasswordViewController* sheet) override;

    void showCreditCardCreateViewAnimated(bool animated, const std::shared_ptr<CreditCard>& card);
    void hideCreditCardCreateViewAnimated(bool animated);
    void editCreditCard(const std::shared_ptr<CreditCard>& card);
    void viewCreditCard(const std::shared_ptr<CreditCard>& card);
    PasswordViewController* viewProtectionPasswordController() const { return viewPin_.get(); }
    PasswordViewController* editProtectionPasswordController() const { return editPin_.get(); }

    bool processKeyPressing(QKeyEvent* event) override;

protected:
    View* buildView() override;
    void viewDidLoad() override;

private:
    struct Row {
        QPointer<View> view;
        QPointer<TextField> caption;
    };
    Row& row(AccountFormRow r);
    View* makeRow(View* page, AccountFormRow r, double height);
    platform::ui::Button* makeChoiceButton(View* parent, const Rect& frame, std::function<void()> action);
    platform::ui::Button* makeSwitch(View* parent, const Rect& frame, std::function<void()> action = {});
    void loadForm();
    void applyClassRules();
    void openValueList(platform::ui::Button* anchor, const QString& purpose, const QStringList& titles, const QVariantList& values,
                       int visibleRows);
    void closePopover();
    void showSameNameAlert();
    void highlight(const std::vector<View*>& views);
    void highlightPlanButtonLater();
    void askRegisterPastPayments();
    // Shows the alert with the page's buttons held while it is up; the answer
    // reaches the page only while the page lives.
    void showHeldAlert(AccountWizardAlert alert, std::function<void(CreateAccountWizardPage1ViewController&, long)> answered);
    void finishCreate(bool registerPastTransactions);
    void doneEdit();
    std::optional<double> finiteNumber(const TLNumberField* field) const;
    // What a card holder types as the balance is what they owe: stored, and
    // shown after typing, as a negative balance.
    bool openingIsAmountOwed() const;
    std::optional<double> openingNumber() const;
    void showOpeningAsOwed();
    std::optional<double> parsedCurrencyNumber(const TextField* field) const;
    std::vector<std::shared_ptr<CreditCard>> listedCards() const;
    // The record of what the form holds, for the kinds saved from one record.
    AccountFields enteredFields(std::optional<double> fallUnder, quint64 displayMode) const;
    // The loan's and the investment account's records: what the form holds
    // beside the entered fields.
    LoanAccountFields loanFields(const AccountFields& entered, std::optional<std::vector<std::shared_ptr<PaymentPlanItem>>> items) const;
    InvestmentAccountFields investmentFields(const AccountFields& entered) const;
    void showPin(std::unique_ptr<PasswordViewController>& slot, const std::shared_ptr<CreditCard>& card, bool forEdit);
    bool userHasPin() const;

    AccountKind kind_;
    QString currency_;
    int creditMode_ = -1;
    std::vector<std::shared_ptr<Budget>> budgets_;
    std::optional<qint64> groupId_;
    QString iconName_;
    std::shared_ptr<PaymentPlanOptions> planOptions_;
    std::unique_ptr<PaymentPlanFieldsViewController> planFields_;
    std::unique_ptr<InitialInvestmentTradesListVC> tradesList_;
    bool deleteBudgetsConfirmed_ = false;
    bool userHasBudgets_ = false;
    long page_ = 0;
    std::vector<View*> highlighted_;
    // Cards this form created that no save has attached yet.
    std::vector<std::shared_ptr<CreditCard>> sessionCards_;

    TextField* title_ = nullptr;
    // Goes with the view, which can close before the form does.
    QPointer<TLScrollView> scroll_;
    View* document_ = nullptr;
    View* page1_ = nullptr;
    View* page2_ = nullptr;
    platform::ui::Button* segment_[2] = {nullptr, nullptr};
    platform::ui::Button* dots_[2] = {nullptr, nullptr};
    std::map<AccountFormRow, Row> rows_;
    TextField* nameField_ = nullptr;
    TLNumberField* limitField_ = nullptr;
    platform::ui::Button* principalCurrencyButton_ = nullptr;
    TLNumberField* aprField_ = nullptr;
    platform::ui::Button* durationButton_ = nullptr;
    CustomDateControl* startPicker_ = nullptr;
    CustomDateControl* firstDuePicker_ = nullptr;
    TLNumberField* openingField_ = nullptr;
    platform::ui::Button* currencyButton_ = nullptr;
    TLNumberField* currentField_ = nullptr;
    platform::ui::Button* autoClearSwitch_ = nullptr;
    platform::ui::Button* creditModeButton_ = nullptr;
    platform::ui::Button* onlineButton_ = nullptr;
    TextField* onlineUserIdLabel_ = nullptr;
    platform::ui::Button* budgetsButton_ = nullptr;
    platform::ui::Button* iconButton_ = nullptr;
    platform::ui::Button* removeIconButton_ = nullptr;
    platform::ui::Button* planButton_ = nullptr;
    TextField* planLabel_ = nullptr;
    platform::ui::Button* autoCatMaster_ = nullptr;
    platform::ui::Button* autoCatSlave_ = nullptr;
    platform::ui::Button* groupButton_ = nullptr;
    platform::ui::TextView* descriptionView_ = nullptr;
    TLNumberField* fallField_ = nullptr;
    platform::ui::Button* fallCurrencyButton_ = nullptr;
    platform::ui::Button* checkbookSwitch_ = nullptr;
    platform::ui::Button* cardExpireSwitch_ = nullptr;
    platform::ui::Button* addCardButton_ = nullptr;
    TextField* cardsWarning_ = nullptr;
    TextField* errorView_ = nullptr;
    View* mainView_ = nullptr;
    View* autoCatBlock_ = nullptr;
    std::vector<View*> page2Left_;
    std::unique_ptr<CreditCardsTableViewController> cards_;
    std::unique_ptr<CreateCreditCardViewController> cardForm_;
    std::unique_ptr<PasswordViewController> viewPin_, editPin_;
    std::shared_ptr<CreditCard> pinCard_;
    std::unique_ptr<SelectOnlineBankDataProviderVC> onlinePage_;

    std::shared_ptr<TLPopoverController> popover_;
    QPointer<CustomPopoverCustomValues> valueList_;
    QPointer<BudgetsCheckTableViewController> budgetsList_;
    QPointer<CategoriesIconsController> iconGrid_;
    QString popoverPurpose_;
    QPointer<platform::ui::Button> popoverAnchor_;
    std::vector<std::shared_ptr<Budget>> allBudgets_;
};
