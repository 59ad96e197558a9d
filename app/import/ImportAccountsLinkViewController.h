#pragma once
// The accounts link page: every account of the file is linked to one of the
// user's accounts, into which its transactions go. Accounts that the file
// names only as the other side of transfers come in a second section; they
// may be linked too, marked as not a transfer, or left unlinked.
//
// Default links: with one user account and one file account the two are
// linked; otherwise each user account takes the first file account it was
// linked with by an earlier import or that has its exact name.
#include "app/accounts/TLAccountsTableViewController.h"
#include "app/import/ImportWizardPageViewController.h"
#include "app/toolkit/CustomPopoverController.h"

class ImportAccountsLinkTableViewCell;
class TLAccount;

class ImportAccountsLinkTableViewCellDelegate {
public:
    virtual ~ImportAccountsLinkTableViewCellDelegate() = default;
    virtual void importAccountsLinkTableViewCell(ImportAccountsLinkTableViewCell* cell, const std::shared_ptr<TLAccount>& didSelectLinkedAccount,
                                                 const FDIAccountPtr& forImportAccount) = 0;
    // Option 0: do not link; 1: not a transfer.
    virtual void importAccountsLinkTableViewCell(ImportAccountsLinkTableViewCell* cell, qint32 didSelectOption,
                                                 const FDIAccountPtr& forImportAccount) = 0;
};

class ImportAccountsLinkTableViewCell : public ImportLinkRowCell,
                                        public TLAccountsTableViewControllerDelegate,
                                        public TLPopoverControllerDelegate {
    Q_OBJECT
public:
    ImportAccountsLinkTableViewCell();

    ImportAccountsLinkTableViewCellDelegate* delegate() const { return delegate_; }
    void setDelegate(ImportAccountsLinkTableViewCellDelegate* d) { delegate_ = d; }
    void setImportAccount(const FDIAccountPtr& account, const std::shared_ptr<TLAccount>& linkedAccount, bool notATransfer,
                          const IndexPath& forIndex);
    const FDIAccountPtr& importAccount() const { return importAccount_; }
    const std::shared_ptr<TLAccount>& linkedAccount() const { return linkedAccount_; }
    bool isNotATransfer() const { return isNotATransfer_; }
    bool transfersRelated() const { return transfersRelated_; }
    void setTransfersRelated(bool t) { transfersRelated_ = t; }
    const IndexPath& indexPath() const { return indexPath_; }
    TextField* importAccountLabel() const { return nameLabel(); }
    TLImageButton* linkedAccountButton() const { return choiceButton(); }

    // Opens the account picker with its option rows.
    void tapLinkedAccountButton();
    // The open picker, or null.
    TLAccountsTableViewController* accountsPicker() const;
    const std::shared_ptr<CustomPopoverController>& accountsPopover() const { return accountsPopover_; }

    void accountsTableViewControllerAccountDidSelected(TLAccountsTableViewController* list, const std::shared_ptr<TLAccount>& account) override;
    void accountsTableViewControllerDidSelectOptionValue(TLAccountsTableViewController* list, const QVariant& value) override;
    void popoverControllerDidDismissPopover(TLPopoverController* popover) override;

private:
    void closePicker();
    ImportAccountsLinkTableViewCellDelegate* delegate_ = nullptr;
    IndexPath indexPath_;
    FDIAccountPtr importAccount_;
    std::shared_ptr<TLAccount> linkedAccount_;
    bool isNotATransfer_ = false;
    bool transfersRelated_ = false;
    std::shared_ptr<CustomPopoverController> accountsPopover_;
};

class ImportAccountsLinkTableView : public ImportWizardTableView, public ImportAccountsLinkTableViewCellDelegate {
    Q_OBJECT
public:
    ImportAccountsLinkTableView();

    void setImporter(const FinanceDataImporterBasePtr& importer);
    const std::vector<FDIAccountPtr>& importAccountsArray() const;
    // Per import account the linked user account, or null.
    const std::vector<ObjectPtr>& linkedAccountsArray() const { return linkedAccountsArray_; }
    // Whether linking the file accounts that point at the account keeps every
    // transfer of the file between two different accounts.
    bool checkLinkedAccountsForAccount(const std::shared_ptr<TLAccount>& account) const;
    void reloadData();

    // The rows: headers only when the file has transfer accounts.
    struct Row {
        QString headerKey;  // set on a header row
        FDIAccountPtr account;
        bool transferRelated = false;
        bool hidesDivider = false;
    };
    const std::vector<Row>& rows() const { return rows_; }

    long tableViewNumberOfRowsInSection(platform::ui::TableView* table, long section) override;
    QString identifierForRow(long row) override;
    View* createTableCellViewForRow(long row, const QString& identifier) override;
    void updateCellViewForDisplay(View* cell, const IndexPath& path) override;
    double tableViewHeightForRowAtIndexPath(platform::ui::TableView* table, const IndexPath& path) override;
    bool tableViewIsGroupRow(long row) const;

    void importAccountsLinkTableViewCell(ImportAccountsLinkTableViewCell* cell, const std::shared_ptr<TLAccount>& account,
                                         const FDIAccountPtr& importAccount) override;
    void importAccountsLinkTableViewCell(ImportAccountsLinkTableViewCell* cell, qint32 option, const FDIAccountPtr& importAccount) override;

private:
    void setupAccountsLinks();
    void buildRows();
    long indexOfImportAccount(const FDIAccountPtr& account) const;
    void fillCell(ImportAccountsLinkTableViewCell* cell, long row);
    FinanceDataImporterBasePtr importer_;
    std::vector<ObjectPtr> linkedAccountsArray_;
    std::vector<Row> rows_;
};

class ImportAccountsLinkViewController : public ImportTablePageViewController<ImportAccountsLinkTableView> {
    Q_OBJECT
public:
    ImportAccountsLinkViewController();
    ~ImportAccountsLinkViewController() override;
    ImportWizardPage pageKind() const override { return ImportWizardPage::AccountsLink; }

    ImportAccountsLinkTableView* importAccountsLinkTableView() { view(); return table_.get(); }
    const std::vector<FDIAccountPtr>& importAccountsArray() const { return table_->importAccountsArray(); }
    const std::vector<ObjectPtr>& linkedAccountsArray() const { return table_->linkedAccountsArray(); }

    void setImporter(const FinanceDataImporterBasePtr& importer) override;
    void reloadData() override;
    void tapNext() override;

};
