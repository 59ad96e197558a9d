#pragma once
// The base of every transaction entry form. It creates the field controls
// once, lays them out as the user configured the transaction form (which
// fields show, in which order, basic and extended sections behind a show-all
// button), builds the Tab loop, answers its fields as their delegate, fills
// them from a transaction being edited or duplicated, a scheduled
// transaction, a budget or the form the user just left, validates them,
// checks cheque numbers and closes through its window.
//
// Concrete forms (expense, income, ...) add their buttons and steps and
// override the marked operations. Main thread only. The one-time help that
// explains a pending transaction is a class operation, so that the lists can
// show it too.
#include "app/toolkit/PagedScrollViews.h"
#include "app/toolkit/TLImageButton.h"
#include "app/toolkit/TLViewController.h"
#include "app/transactions/forms/FormFields.h"
#include "platform/ui/ScrollView.h"

#include <QPointer>
#include <memory>
#include <vector>

class Budget;
class CustomFormsOption;
class ScheduledTransactionHandler;
class TalloraManager;
class TLAccount;
class TLCategory;
class Transaction;
class TransactionBaseVC;
class TLPopoverController;

inline const QString kShowPendingTransactionHelpOnceKey = QStringLiteral("showPendingTransactionHelpOnce");
inline const QString kHasShownTransactionLayoutHelpAlertKey = QStringLiteral("HAS_SHOWN_TRANSACTION_LAYOUT_HELP_ALERT");
// Tagged controls never join the Tab loop.
inline constexpr long kNoTabOrderTag = 1010;

// What a form asks of the window that holds it.
class TransactionViewControllerDelegate {
public:
    virtual ~TransactionViewControllerDelegate() = default;
    virtual void transactionContollerNeedDismiss(TransactionBaseVC* form) = 0;
    virtual void transactionContollerNeedNewOne(TransactionBaseVC* form) = 0;
};

// The amounts a form shows for a stored transaction (edit, duplicate).
struct SignedAmounts {
    double fromAmount = 0;
    double toAmount = 0;
};

class TransactionBaseVC : public TLViewController,
                          public TransactionDescriptionFieldDelegate,
                          public TransactionCheckFieldDelegate,
                          public DragAndDropViewDelegate {
    Q_OBJECT
public:
    using AccountList = std::vector<std::shared_ptr<TLAccount>>;
    using CategoryList = std::vector<std::shared_ptr<TLCategory>>;

    TransactionBaseVC();
    ~TransactionBaseVC() override;

    // Shows the help over the window (over the application without one)
    // unless it was shown before on this computer.
    static void showPendingTransactionHelpOnceInWindow(platform::ui::Window* window);
    // The same over the form's window, 0.2 s later.
    void showPendingTransactionHelpOnceInWindowDelayed();

    // The sign rule of edit and duplicate: an ordinary expense (stored
    // negative) shows positive amounts, an income the sign it is stored with,
    // any other kind absolute values.
    enum class SourceKind { Expense, Income, Other };
    static SignedAmounts amountsForSource(SourceKind kind, double originalAmount, double amount);
    static SourceKind sourceKindOf(const std::shared_ptr<Transaction>& t);
    // A transaction's pictures as they are stored, or as new copies.
    static std::vector<ImageListObject> storedImagesOf(const std::shared_ptr<Transaction>& t);
    static std::vector<ImageListObject> copiedImagesOf(const std::shared_ptr<Transaction>& t);
    // The date of the account's latest transaction, if any.
    static std::optional<Date> latestTransactionDate(const std::shared_ptr<TLAccount>& account);

    // --- fields -------------------------------------------------------------------------
    TransactionAccountField* accountBox() const { return accountBox_.get(); }
    TransactionAmountField* amountBox() const { return amountBox_.get(); }
    TransactionPayeeField* payeeBox() const { return payeeBox_.get(); }
    TransactionCategoryField* categoryBox() const { return categoryBox_.get(); }
    TransactionDescriptionField* descriptionBox() const { return descriptionBox_.get(); }
    TransactionNoteField* notesBox() const { return notesBox_.get(); }
    TransactionTagsField* tagsBox() const { return tagsBox_.get(); }
    TransactionDateField* dateBox() const { return dateBox_.get(); }
    AttachImagesField* attachImageBox() const { return attachImageBox_.get(); }
    TransactionCheckField* checkBox() const { return checkBox_.get(); }
    MultiValueButtonField* symbolBox() const { return symbolBox_.get(); }
    const std::vector<TransactionDataSelectorField*>& allVisualControls() const { return allVisualControls_; }
    TLImageButton* showHideExtendedFieldsButton() const { return showHideButton_; }
    TLImageButton* configureExtendedFieldsButton() const { return configureButton_; }

    // Controls of the form's view.
    TLImageButton* doneButton() { view(); return doneButton_; }
    TLImageButton* cancelButton() { view(); return cancelButton_; }
    TextField* registerExpensesLabel() { view(); return titleLabel_; }
    platform::ui::ScrollView* inputFieldsScrollView() { view(); return scrollView_; }
    View* step1View() { view(); return step1View_; }
    // The amount text of step 1.
    TLNumberField* transactionAmountTextField() const { return amountBox_ ? amountBox_->fromAmountField() : nullptr; }

    // --- overridable answers ----------------------------------------------------------------
    virtual bool isSupportedTransaction(const std::shared_ptr<Transaction>&) const { return false; }
    virtual bool allowNegativeTransactionAmount() const { return false; }
    // Whether an amount of zero may be saved (a scheduled amount left open);
    // a zero expense or income records nothing and is refused.
    virtual bool allowsZeroAmount() const { return false; }
    // Whether the form takes a cheque number at all (not income and refunds).
    virtual bool checksChequeNumbers() const { return true; }

    // --- layout -----------------------------------------------------------------------------
    void updateForms();
    virtual std::vector<TransactionDataSelectorField*> fieldsForCustomFormSectionType(int section);
    virtual TransactionDataSelectorField* viewForCustomOption(const std::shared_ptr<CustomFormsOption>& option);
    void updateInputFieldsScrollViewHeight(bool listChanged);
    void showExtendedFields(bool animated);
    void hideExtendedFields(bool animated);
    bool isExtendedFieldsVisible() const { return extendedVisible_; }
    bool isConfigureFieldsButtonVisible() const { return configureVisible_; }
    void tapShowHideAdvancedFields();
    // Opens the custom-forms settings in a popover on the configure button.
    void tapConfigureTransactionFieldsLayout();
    // That popover while it is open, else null.
    TLPopoverController* layoutPopover() const { return layoutPopover_.lock().get(); }
    void setTabOrderForAllControls();
    static bool canControlReceiveTabOrder(View* control);
    // The first control of the Tab loop (the window focuses it on appearing).
    View* firstFocusableControl();
    void updateInvestmentSymbolField();

    // --- state ------------------------------------------------------------------------------
    bool ignoreAccountSetting() const { return ignoreAccountSetting_; }
    void setIgnoreAccountSetting(bool v) { ignoreAccountSetting_ = v; }
    bool ignoreCheckDuplication() const { return ignoreCheckDuplication_; }
    void setIgnoreCheckDuplication(bool v) { ignoreCheckDuplication_ = v; }
    bool ignoreTimeSettings() const { return ignoreTimeSettings_; }
    void setIgnoreTimeSettings(bool v) { ignoreTimeSettings_ = v; }
    bool isEditMode() const { return editMode_; }
    void setIsEditMode(bool v) { editMode_ = v; }
    bool wishCreateNewOnDone() const { return wishCreateNewOnDone_; }
    void setWishCreateNewOnDone(bool v) { wishCreateNewOnDone_ = v; }
    std::vector<double>& transactionAccountsMoneyArray() { return accountsMoney_; }
    std::vector<double>& transactionCategoriesMoneyArray() { return categoriesMoney_; }
    TransactionViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(TransactionViewControllerDelegate* d) { delegate_ = d; }
    TransactionViewControllerDelegate* parent() const { return parent_; }
    void setParent(TransactionViewControllerDelegate* p) { parent_ = p; }

    // --- prefill ----------------------------------------------------------------------------
    virtual void setTransactionAccount(const std::shared_ptr<TLAccount>& account);
    virtual void setTransactionBudget(const std::shared_ptr<Budget>& budget);
    void setTransactionDate(const Date& date);
    virtual void setTransactionToEdit(const std::shared_ptr<Transaction>& t);
    virtual void setTransactionToDuplicate(const std::shared_ptr<Transaction>& t);
    virtual void setScheduledTransactionToExecute(const std::shared_ptr<ScheduledTransactionHandler>& handler);
    // The transactions a multi-edit form changes together.
    virtual void setTransactionListToEdit(const std::vector<std::shared_ptr<Transaction>>& list) { transactionListToEdit_ = list; }
    const std::vector<std::shared_ptr<Transaction>>& transactionListToEdit() const { return transactionListToEdit_; }
    // Whether every transaction of the list holds the same value for the key
    // ("account", "desc", "notes", "investmentSymbol", "payee", "tags",
    // "checkbookNumber", "amount"; tags compare as sets).
    bool sameValueInListForField(const QString& key) const;
    // Every transaction's account has the first one's currency.
    bool sameCurrency() const;
    // Every transaction has as many category lines as the first, each of
    // them among the first one's categories (amounts not compared).
    bool sameCategories() const;
    // Values of the form the user just left (the window's kind tabs).
    virtual void updateWithAccounts(const AccountList& accounts, const QString& description, const QString& payee, double amount,
                                    const QString& currency, const CategoryList& categories, const Date& date,
                                    const std::vector<ImageListObject>& images, const QString& cheque, const QString& memo,
                                    const QStringList& tagsNames, const QString& investmentSymbol);

    // --- current values ---------------------------------------------------------------------
    virtual AccountList transactionAccounts() const;
    virtual std::shared_ptr<TLAccount> transactionAccount() const;
    QString transactionDescription() const;
    QString payee() const;
    QStringList tagsNames() const;
    double amount() const;
    QString transactionCurrency() const;
    CategoryList categories() const;
    Date transactionDate() const;
    std::vector<ImageListObject> images() const;
    // The attachments as the facade takes them (stored images, or new picture data).
    std::vector<TransactionImageSource> imageSources() const;
    QString cheque() const;
    QString memo() const;
    QString investmentSymbol() const;
    std::shared_ptr<Budget> transactionBudget() const { return budget_.lock(); }
    std::shared_ptr<Transaction> transactionToEdit() const { return transactionToEdit_; }
    std::shared_ptr<Transaction> transactionToDuplicate() const { return transactionToDuplicate_; }
    std::shared_ptr<ScheduledTransactionHandler> scheduledTransactionToExecute() const { return scheduled_; }

    // --- validation, cheques, closing ---------------------------------------------------------
    virtual std::vector<TransactionDataSelectorField*> validateFields();
    // Blinks the fields validateFields listed and, when they hold the
    // description, payee and category left empty together, says why under
    // the last of them shown.
    void refuseFields(const std::vector<TransactionDataSelectorField*>& invalid);
    // The "Create Transaction" analytics event of a save, under its action.
    static void recordCreateTransactionEvent(const QString& action, const QString& label = QString());
    virtual bool showCheckbook() const;
    bool validateCheckbookNumberForAccount(std::shared_ptr<TLAccount> account);
    std::optional<QString> checkFieldNeedsNextCheck() override;
    bool isCurrencySameOnSelectedAccounts() const;
    virtual bool checkOnlineAccs() const;
    void updateDoneButtonTitle();
    virtual bool closePopovers();
    // A transaction of the save that was deleted meanwhile (by a sync, by
    // another window) is never written: answers YES after telling the user.
    bool stopsForTransactionsGoneElsewhere(const std::vector<std::shared_ptr<Transaction>>& involved);
    // A save the library refused: the form stays open and says so.
    void showNotSavedAlert(const QString& messageKey);
    // Keeps the scheduled transaction to execute and shows its account and
    // description.
    void takeScheduledToExecute(const std::shared_ptr<ScheduledTransactionHandler>& handler);
    // The start of a one-step save: the analytics event, then the fields
    // that need a value flagged. The facade when the save may go on.
    TalloraManager* facadeForValidSave(const QString& analyticsAction);
    // After a new transaction was made: the pending help once if it is not
    // cleared, and the reminder of the other platforms a second later.
    void afterNewTransactionSaved(const std::shared_ptr<Transaction>& made);
    bool processKeyPressing(QKeyEvent* event) override;
    // Cancel, Escape and Back on step 1: a form whose values the user changed
    // asks before it closes; an untouched one closes at once.
    virtual void tapCancel();
    // Whether what the form holds differs from what it held when it appeared
    // (or when another tab of the window handed it its values).
    virtual bool holdsUnsavedInput() const;
    void dismiss();
    void tapAccountHelpButton(View* anchor);
    virtual void tapTitleHelpButton(View* anchor);
    void deleteAndSaveItem(const ObjectPtr& object) override;

    // --- field delegate ---------------------------------------------------------------------
    bool fieldWillChange(TransactionDataSelectorField*) override { return true; }
    void fieldDidChanged(TransactionDataSelectorField* field) override;
    void transactionDataSelectorField(TransactionDataSelectorField* field, const ObjectPtr& object) override;
    std::vector<std::shared_ptr<StringHistoryItem>> transactionDescriptionFieldNeedItems(TransactionDescriptionField* field) override;

    // --- drop target ------------------------------------------------------------------------
    void dragFileEntered() override;
    void dragFileExited() override;
    void dragFileFinished(const QString& path) override;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

protected:
    View* buildView() override;
    // The form's size inside the window.
    static constexpr double kFormWidth = 560;
    static constexpr double kFormHeight = 560;
    // Creates the common fields (from the constructor, so not virtual: a
    // concrete form creates its further fields in its own constructor).
    void initFields();
    void setLabel(TextField* label, const QString& key);
    // The form's root view, beneath step 1 (step 2 goes here too).
    View* rootView() { return view(); }
    TLImageButton* makeButton(const QString& titleKey, const Rect& frame);
    // What the form holds, as texts: equal lists are the same values. A form
    // with fields of its own adds them.
    virtual QStringList formState() const;
    // Takes what the form holds now as its untouched state (the first call only).
    void rememberShownState();

    std::unique_ptr<TransactionAccountField> accountBox_;
    std::unique_ptr<TransactionAmountField> amountBox_;
    std::unique_ptr<TransactionPayeeField> payeeBox_;
    std::unique_ptr<TransactionCategoryField> categoryBox_;
    std::unique_ptr<TransactionDescriptionField> descriptionBox_;
    std::unique_ptr<TransactionNoteField> notesBox_;
    std::unique_ptr<TransactionTagsField> tagsBox_;
    std::unique_ptr<TransactionDateField> dateBox_;
    std::unique_ptr<AttachImagesField> attachImageBox_;
    std::unique_ptr<TransactionCheckField> checkBox_;
    std::unique_ptr<MultiValueButtonField> symbolBox_;

    TLImageButton* doneButton_ = nullptr;
    TLImageButton* cancelButton_ = nullptr;
    TextField* titleLabel_ = nullptr;
    QPointer<View> step1View_;
    QPointer<QObject> tabLoop_;
    platform::ui::ScrollView* scrollView_ = nullptr;
    TLView* documentView_ = nullptr;

    std::shared_ptr<Transaction> transactionToEdit_;
    std::shared_ptr<Transaction> transactionToDuplicate_;
    std::shared_ptr<ScheduledTransactionHandler> scheduled_;
    std::weak_ptr<Budget> budget_;
    std::vector<std::shared_ptr<Transaction>> transactionListToEdit_;

private:
    void applyCategoriesOf(const std::shared_ptr<Transaction>& t);
    bool optionIsOn(const std::shared_ptr<CustomFormsOption>& option) const;
    void removeFieldView(TransactionDataSelectorField* field);
    void closeAfterCancel();

    std::vector<TransactionDataSelectorField*> allVisualControls_;
    std::vector<TransactionDataSelectorField*> basicFields_;
    TLImageButton* showHideButton_ = nullptr;
    TLImageButton* configureButton_ = nullptr;
    std::weak_ptr<TLPopoverController> layoutPopover_;
    bool extendedVisible_ = false;
    bool configureVisible_ = false;
    bool ignoreAccountSetting_ = false;
    bool ignoreCheckDuplication_ = false;
    bool ignoreTimeSettings_ = false;
    bool editMode_ = false;
    bool wishCreateNewOnDone_ = false;
    bool dropHighlighted_ = false;
    std::vector<double> accountsMoney_;
    std::vector<double> categoriesMoney_;
    std::optional<QStringList> shownState_;
    TransactionViewControllerDelegate* delegate_ = nullptr;
    TransactionViewControllerDelegate* parent_ = nullptr;
    std::vector<QMetaObject::Connection> observers_;
};
