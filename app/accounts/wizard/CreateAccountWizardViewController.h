#pragma once
// The account wizard: the modal window in which the user creates a new
// account (a type page, then the account form of the chosen kind or the
// bank-connection pages) or edits one (the account form alone). A thin
// driver: it owns the page stack, pushes and pops pages and closes itself on
// the first outcome a page reports. It reports nothing to whoever opened it;
// new, changed and deleted accounts are announced by the facade's events.
#include "app/accounts/wizard/CreateAccountWizardPageViewController.h"
#include "app/toolkit/TLModalWindowController.h"
#include "app/toolkit/TLTableViewCell.h"
#include "app/toolkit/TLTableViewController.h"

#include <QPointer>
#include <memory>

class CreateAccountWizardPage1ViewController;

class SelectAccountTypeWizardPageViewControllerDelegate {
public:
    virtual ~SelectAccountTypeWizardPageViewControllerDelegate() = default;
    virtual void accountTypeDidSelected(AccountKind kind) = 0;
    virtual void accountTypeSelectionDidCanceled() = 0;
};

// One row of the type list: a group header or a kind with title, description and icon.
class SelectAccountTypeViewCell : public TLTableViewCell {
    Q_OBJECT
public:
    explicit SelectAccountTypeViewCell(const Rect& frame = {0, 0, 600, 75});
    int accountType() const { return accountType_; }
    void setAccountType(int row);
    void setAccountTypeValues(const QString& title, const QString& description, const QString& iconFileName);
    TextField* accountTypeTitle() const { return title_; }
    TextField* accountTypeDesc() const { return desc_; }
    ImageView* accountTypeImage() const { return image_; }
    bool isHeader() const { return header_; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void layOut();
    TextField* title_ = nullptr;
    TextField* desc_ = nullptr;
    ImageView* image_ = nullptr;
    int accountType_ = -1;
    bool header_ = false;
};

// The ten rows of the type list: what each shows and the kind it chooses.
struct AccountTypeRow {
    bool header = false;
    QString titleKey;  // "PayPal" is shown as is
    QString descriptionKey;
    QString imageName;
    std::optional<AccountKind> kind;
};
const std::vector<AccountTypeRow>& accountTypeRows();

class SelectAccountTypeViewController : public TLTableViewController {
    Q_OBJECT
public:
    SelectAccountTypeViewController();
    static std::unique_ptr<SelectAccountTypeViewController> create();
    SelectAccountTypeWizardPageViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(SelectAccountTypeWizardPageViewControllerDelegate* d) { delegate_ = d; }

    void viewDidLoad() override;
    long tableViewNumberOfRowsInSection(platform::ui::TableView* table, long section) override;
    QString identifierForRow(long row) override;
    View* createTableCellViewForRow(long row, const QString& identifier) override;
    void updateCellViewForDisplay(View* cell, const IndexPath& path) override;
    double tableViewHeightForRowAtIndexPath(platform::ui::TableView* table, const IndexPath& path) override;
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView* table, const IndexPath& path) override;
    // Chooses the row as a click does (the kind goes out 0.1 s later).
    void selectRow(long row);
    // Return on the keyboard cursor row chooses it too.
    void processRowSelection(long row) override { selectRow(row); }

private:
    SelectAccountTypeWizardPageViewControllerDelegate* delegate_ = nullptr;
};

class SelectAccountTypeWizardPageViewController : public TLViewController, public SelectAccountTypeWizardPageViewControllerDelegate {
    Q_OBJECT
public:
    SelectAccountTypeWizardPageViewController();
    static std::unique_ptr<SelectAccountTypeWizardPageViewController> create();
    SelectAccountTypeWizardPageViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(SelectAccountTypeWizardPageViewControllerDelegate* d) { delegate_ = d; }
    SelectAccountTypeViewController* tableView() { view(); return list_.get(); }
    TextField* selectAccountTypeLabel() { view(); return label_; }
    platform::ui::Button* btnCancel() { view(); return cancel_; }

    void tapCancel();
    void accountTypeDidSelected(AccountKind kind) override;
    void accountTypeSelectionDidCanceled() override;
    bool processKeyPressing(QKeyEvent* event) override;
    void viewDidAppear(bool animated) override;

protected:
    View* buildView() override;
    void viewDidLoad() override;

private:
    std::unique_ptr<SelectAccountTypeViewController> list_;
    TextField* label_ = nullptr;
    platform::ui::Button* cancel_ = nullptr;
    SelectAccountTypeWizardPageViewControllerDelegate* delegate_ = nullptr;
};

class CreateAccountWizardViewController : public ModalScrollViewController,
                                          public SelectAccountTypeWizardPageViewControllerDelegate,
                                          public CreateAccountWizardPageViewControllerDelegate {
    Q_OBJECT
public:
    // The class name under which the side bar's "+" opens the wizard.
    static QString sideBarFormName() { return QStringLiteral("CreateAccountWizardViewController"); }
    // Registers the side bar's factories for sideBarFormName(): a new
    // account, and with an account its edit.
    static void registerSideBarForm();
    // Opens a wizard above the window: for a new account, or to edit one.
    // The wizard deletes itself when it closes.
    static CreateAccountWizardViewController* openForNewAccount(platform::ui::Window* above);
    static CreateAccountWizardViewController* openForEditingAccount(const std::shared_ptr<TLAccount>& account, platform::ui::Window* above);

    explicit CreateAccountWizardViewController(const QString& nibName = QStringLiteral("AccountCreation"));
    ~CreateAccountWizardViewController() override;

    void openAccountCreationSheetAction(QObject* sender = nullptr);
    void openAccountEditSheetForAccount(const std::shared_ptr<TLAccount>& account);

    TLWizardNavigationController* navController() const { return nav_.get(); }
    bool isEditMode() const { return editMode_; }
    const std::shared_ptr<TLAccount>& accountToEdit() const { return accountToEdit_; }
    // The page on top of the stack.
    TLViewController* topPage() const;
    bool isClosed() const { return closed_; }

    std::unique_ptr<TLModalWindowController> createModalWindowController() override;
    bool processKeyPressing(QKeyEvent* event) override;
    bool handleSpecilaKeyStroke(QKeyEvent* event) override;

    // SelectAccountTypeWizardPageViewControllerDelegate
    void accountTypeDidSelected(AccountKind kind) override;
    void accountTypeSelectionDidCanceled() override;
    // CreateAccountWizardPageViewControllerDelegate
    void accountDidCreated(const std::shared_ptr<TLAccount>& account) override;
    void accountsDidCreated(const std::vector<std::shared_ptr<TLAccount>>& accounts) override;
    void accountCreationDidCanceled() override;
    void backToAccountTypeSelectionDidPressed() override;
    void accountDidEdited(const std::shared_ptr<TLAccount>& account) override;
    void accountDidDeleted(const std::shared_ptr<TLAccount>& account) override;
    void accountEditionDidCanceled() override;

    // The wizard's window size.
    static Size wizardSize() { return {760, 560}; }

signals:
    void closed();

protected:
    View* buildView() override;

private:
    void installStack(std::unique_ptr<TLViewController> root);
    void pushPage(std::unique_ptr<TLViewController> page);
    void pushOnlineBankPage(AccountKind kind);
    void close();

    std::unique_ptr<TLWizardNavigationController> nav_;
    // Every page made for this wizard lives as long as it.
    std::vector<std::unique_ptr<TLViewController>> pages_;
    bool editMode_ = false;
    bool closed_ = false;
    bool selfOwned_ = false;
    std::shared_ptr<TLAccount> accountToEdit_;
};
