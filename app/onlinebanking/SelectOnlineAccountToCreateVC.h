#pragma once
// The last page of connecting a bank: the online accounts of one new login
// (after its connect screen) or of every existing login of the bank (from
// the bank list, one block per login under a header row), of which the user
// chooses those that become new accounts, put together in a group named
// after the bank if wished, or the one that is linked to an existing
// account. Online accounts already linked to an account are shown greyed and
// cannot be chosen. Next ends the wizard once, with every account made.
//
// Keys: Return is Next, Escape is Back, Space toggles the chosen row.
#include "app/toolkit/TLNavigationController.h"
#include "core/online/OnlineBankInfo.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"

#include <QPointer>
#include <QSet>
#include <memory>
#include <vector>

namespace platform::ui {
class Button;
class ProgressIndicator;
class ScrollView;
class TextField;
}
class CreateAccountWizardPageViewControllerDelegate;
class OnlineBankService;
class OnlineBankUser;
class TLAccount;
class TLAccountGroup;

class SelectOnlineAccountToCreateVC : public WizardPageViewController,
                                      public platform::ui::TableViewDataSource,
                                      public platform::ui::TableViewDelegate {
    Q_OBJECT
public:
    // One row of the table: an online account, or the header of a login.
    struct Row {
        bool isBankUser = false;
        OnlineBankAccountInfoPtr accountInfo;
        std::shared_ptr<OnlineBankUser> bankUser;
        QString bankName;
        bool selected = false;
        bool alreadyConnected = false;
        bool enabled = true;
        QString icon;
        QString statusIcon;
    };

    static std::shared_ptr<SelectOnlineAccountToCreateVC> createWithOnlineBankService(
        const std::shared_ptr<OnlineBankService>& service, bool checkAlreadyConnectedBankUsers, const OnlineBankConnectionInfoPtr& connectionInfo,
        TLNavigationController* navController, const std::shared_ptr<TLAccount>& accountToConnect);
    SelectOnlineAccountToCreateVC();
    ~SelectOnlineAccountToCreateVC() override;

    CreateAccountWizardPageViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(CreateAccountWizardPageViewControllerDelegate* d) { delegate_ = d; }
    const std::shared_ptr<TLAccount>& accountToConnect() const { return accountToConnect_; }
    const std::shared_ptr<OnlineBankService>& onlineBankService() const { return service_; }
    const OnlineBankConnectionInfoPtr& onlineBankConnectionInfo() const { return connection_; }
    bool checkAlreadyConnectedBankUsers() const { return checkExisting_; }
    TLNavigationController* navController() const { return navController_; }

    bool isLoading() const { return loading_; }
    const std::vector<Row>& onlineAccounts() const { return rows_; }
    // Chooses or clears a row (header rows and linked accounts stay as they
    // are); with an account to link, choosing one clears every other.
    void setRowSelected(long row, bool selected);
    bool wantCreateAccountsGroup() const { return wantGroup_; }
    void setWantCreateAccountsGroup(bool on);
    const QSet<QString>& existenOnlineAccountsIds() const { return existingIds_; }

    // Actions
    void tapBack();
    void tapDone();
    void tapCreateNewAccount();
    TLViewController* nextPage() const { return nextPage_.get(); }

    // What Next does; also for tests.
    std::vector<std::shared_ptr<TLAccount>> createSelectedOnlineAccounts(const std::vector<OnlineBankAccountInfoPtr>& chosen);
    std::shared_ptr<TLAccount> connectSelectedOnlineAccount(const OnlineBankAccountInfoPtr& chosen, const std::shared_ptr<TLAccount>& account);
    std::shared_ptr<TLAccountGroup> createAccountsGroupForOnlineAccountsInfo(const std::vector<OnlineBankAccountInfoPtr>& chosen);
    OnlineBankConnectionInfoPtr connectionInfoForAccountInfo(const OnlineBankAccountInfoPtr& chosen);
    // The kind icon's image name for an account class.
    static QString iconNameForAccountClass(const QString& className);

    bool processKeyPressing(QKeyEvent* event) override;
    void viewDidAppear(bool animated) override;

    // Outlets
    platform::ui::TableView* accountsTableView() { view(); return table_; }
    platform::ui::Button* createAccountsGroupCheckButton() { view(); return groupCheck_; }
    platform::ui::Button* backButton() { view(); return backButton_; }
    platform::ui::Button* doneButton() { view(); return doneButton_; }
    platform::ui::Button* creareNewAccountButton() { view(); return newAccountButton_; }
    platform::ui::ProgressIndicator* progressIndicator() { view(); return spinner_; }
    platform::ui::TextField* topMessageLabel() { view(); return topMessage_; }

    // TableViewDataSource / TableViewDelegate
    long numberOfRowsInTableView(platform::ui::TableView*) override;
    QVariant objectValueForTableColumn(platform::ui::TableView*, platform::ui::TableColumn* column, long row) override;
    void setObjectValue(platform::ui::TableView*, const QVariant& value, platform::ui::TableColumn* column, long row) override;
    void willDisplayCell(platform::ui::TableView*, platform::ui::TableCell* cell, platform::ui::TableColumn* column, long row) override;
    bool tableViewShouldSelectRow(platform::ui::TableView*, long row) override;
    double tableViewHeightOfRow(platform::ui::TableView*, long row) override;

protected:
    View* buildView() override;
    void viewDidLoad() override;

private:
    Row rowForAccount(const OnlineBankAccountInfoPtr& info, const std::shared_ptr<OnlineBankUser>& bankUser) const;
    static Row rowForBankUser(const std::shared_ptr<OnlineBankUser>& bankUser);
    void loadNewLogin();
    void loadExistingLogins();
    void endLoading();
    void updateDoneButton();
    void reload();

    CreateAccountWizardPageViewControllerDelegate* delegate_ = nullptr;
    std::shared_ptr<TLAccount> accountToConnect_;
    std::shared_ptr<OnlineBankService> service_;
    OnlineBankConnectionInfoPtr connection_;
    bool checkExisting_ = false;
    QPointer<TLNavigationController> navController_;
    std::vector<Row> rows_;
    QSet<QString> existingIds_;
    bool wantGroup_ = true;
    bool loading_ = false;
    bool finished_ = false;
    std::shared_ptr<TLViewController> nextPage_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    QPointer<platform::ui::TextField> topMessage_;
    QPointer<platform::ui::Button> groupCheck_;
    QPointer<platform::ui::ScrollView> scroll_;
    QPointer<platform::ui::TableView> table_;
    QPointer<platform::ui::ProgressIndicator> spinner_;
    QPointer<platform::ui::Button> backButton_;
    QPointer<platform::ui::Button> newAccountButton_;
    QPointer<platform::ui::Button> doneButton_;
};
