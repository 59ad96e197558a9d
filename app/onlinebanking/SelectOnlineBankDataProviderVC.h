#pragma once
// The account wizard's page for choosing the bank to connect: every
// provider's bank list merged into one sorted list, searched at each key
// (case and accents ignored; one or two letters match country codes), and
// then the connect screen of the bank's provider, or the choice of the
// accounts an earlier login of that bank already fetched.
//
// Keys: the search field has the focus; the arrows move the chosen bank,
// Return is Next, Escape is Back, Ctrl+C copies the chosen banks; a double
// click on a bank is Next. The lists arrive from the providers' caches or
// the network while a spinner turns; the list itself is built on a worker.
#include "app/onlinebanking/OnlineBankProviderList.h"
#include "app/toolkit/TLNavigationController.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/SearchField.h"
#include "platform/ui/TableView.h"

#include <QPointer>
#include <memory>

namespace platform::ui {
class Button;
class ProgressIndicator;
class ScrollView;
class SearchField;
class TextField;
}
class CreateAccountWizardPageViewControllerDelegate;
class TLAccount;
class OnlineBankService;

class SelectOnlineBankDataProviderVC : public WizardPageViewController,
                                       public platform::ui::TableViewDataSource,
                                       public platform::ui::TableViewDelegate {
    Q_OBJECT
public:
    static std::unique_ptr<SelectOnlineBankDataProviderVC> createWithNavController(TLNavigationController* nav);
    static std::unique_ptr<SelectOnlineBankDataProviderVC> createWithNavController(TLNavigationController* nav, const QString& filter);
    static std::unique_ptr<SelectOnlineBankDataProviderVC> createWithNavController(TLNavigationController* nav, bool hideInvestmentBanks,
                                                                                   bool hideNoneInvestmentBanks);
    SelectOnlineBankDataProviderVC();
    ~SelectOnlineBankDataProviderVC() override;

    CreateAccountWizardPageViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(CreateAccountWizardPageViewControllerDelegate* d) { delegate_ = d; }
    const std::shared_ptr<TLAccount>& accountToConnect() const { return accountToConnect_; }
    void setAccountToConnect(const std::shared_ptr<TLAccount>& a) { accountToConnect_ = a; }
    TLNavigationController* navController() const { return navController_; }
    const QString& filter() const { return filter_; }
    bool hideInvestmentsBanks() const { return hideInvestments_; }
    bool hideNoneInvestmentsBanks() const { return hideNoneInvestments_; }
    void disableSearchField();
    bool isSearchFieldDisabled() const { return searchDisabled_; }

    // The lists have all answered and the list is built.
    bool isLoaded() const { return list_ != nullptr; }
    // The merged list (every bank the filters keep) and the rows the search shows.
    const OnlineBankProviderListPtr& onlineDataProviders() const { return list_; }
    long shownCount() const { return long(shown_.size()); }
    OnlineBankInfoPtr shownBankAt(long row) const;
    std::vector<OnlineBankInfoPtr> selectedBanks() const;
    // The key of the text shown when no row shows: no match for the search,
    // no bank offered, or a provider that could not be reached.
    QString emptyListTextKey() const;
    bool isEmptyListTextShown() const;

    // Actions
    void tapBack();
    void tapDone();
    void tapCantFindYourBankButton();
    void searchTextChanged(const QString& text);
    void copy();
    // The page after Next (the connect screen or the account choice), kept alive with this page.
    TLViewController* nextPage() const;

    bool processKeyPressing(QKeyEvent* event) override;
    void viewDidAppear(bool animated) override;

    // Outlets
    platform::ui::SearchField* searchField() { view(); return searchField_; }
    platform::ui::TableView* tableView() { view(); return table_; }
    platform::ui::ProgressIndicator* progressIndicator() { view(); return spinner_; }
    platform::ui::Button* backButton() { view(); return backButton_; }
    platform::ui::Button* doneButton() { view(); return doneButton_; }
    platform::ui::Button* cantFindBankButton() { view(); return cantFindButton_; }

    // The address of the bank-request page (the setting "SaltEdgeBankRequestURL").
    static QString bankRequestPageAddress();

    // TableViewDataSource / TableViewDelegate
    long numberOfRowsInTableView(platform::ui::TableView*) override;
    QVariant objectValueForTableColumn(platform::ui::TableView*, platform::ui::TableColumn* column, long row) override;
    void willDisplayCell(platform::ui::TableView*, platform::ui::TableCell* cell, platform::ui::TableColumn* column, long row) override;
    void tableViewDoubleClickRow(platform::ui::TableView*, long row) override;
    void tableViewSelectionDidChange(platform::ui::TableView*) override;

protected:
    View* buildView() override;
    void viewDidLoad() override;

private:
    void startLoading();
    void listsArrived(std::vector<OnlineBankInfoPtr> merged, bool aProviderFailed);
    void listBuilt(OnlineBankProviderListPtr list);
    void moveSelection(int delta);
    void updateDoneButton();

    CreateAccountWizardPageViewControllerDelegate* delegate_ = nullptr;
    std::shared_ptr<TLAccount> accountToConnect_;
    QPointer<TLNavigationController> navController_;
    QString filter_;
    bool hideInvestments_ = false;
    bool hideNoneInvestments_ = false;
    bool searchDisabled_ = false;

    OnlineBankProviderListPtr list_;
    bool providerFailed_ = false;
    std::vector<long> shown_;
    QString searchText_;
    std::shared_ptr<TLViewController> nextPage_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    QPointer<platform::ui::SearchField> searchField_;
    QPointer<platform::ui::ScrollView> scroll_;
    QPointer<platform::ui::TableView> table_;
    QPointer<platform::ui::ProgressIndicator> spinner_;
    QPointer<platform::ui::Button> backButton_;
    QPointer<platform::ui::Button> doneButton_;
    QPointer<platform::ui::Button> cantFindButton_;
    QPointer<platform::ui::TextField> emptyLabel_;
};
