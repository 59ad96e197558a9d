#pragma once
// The payees link page: every payee name of the file is filed under an
// existing payee, a new payee of its own name, a proposed common name shared
// by similar names (the common part of several bank descriptions of one
// shop), or no payee. Payees linked by an earlier import are linked again,
// exact names link to the existing payee, similar names are proposed by the
// detector, names that mean none get no payee, the rest become new payees.
#include "app/categories/PayeesSelectViewController.h"
#include "app/import/ImportWizardPageViewController.h"

class ImportPayeesLinkTableViewCell;

class ImportPayeesLinkTableViewCellDelegate {
public:
    virtual ~ImportPayeesLinkTableViewCellDelegate() = default;
    virtual void importPayeesLinkTableViewCell(ImportPayeesLinkTableViewCell* cell, const QString& didSelectLinkedPayee,
                                               const QString& forImportPayee) = 0;
    virtual void importPayeesLinkTableViewCell(ImportPayeesLinkTableViewCell* cell, qint32 didSelectLinkedOption,
                                               const QString& forImportPayee) = 0;
};

class ImportPayeesLinkTableViewCell : public ImportLinkRowCell, public PayeesSelectViewControllerDelegate, public TLPopoverControllerDelegate {
    Q_OBJECT
public:
    ImportPayeesLinkTableViewCell();
    ~ImportPayeesLinkTableViewCell() override;
    ImportPayeesLinkTableViewCellDelegate* delegate() const { return delegate_; }
    void setDelegate(ImportPayeesLinkTableViewCellDelegate* d) { delegate_ = d; }
    void setAdditionalPayeesNameArray(const QStringList& names) { additionalPayeesNameArray_ = names; }
    const QStringList& additionalPayeesNameArray() const { return additionalPayeesNameArray_; }
    void setImportPayee(const QString& name, const QString& linkedPayee, const QString& commonPayeeNamePartIfNeed, const IndexPath& forIndex);
    void setImportPayee(const QString& name, qint32 linkOption, const IndexPath& forIndex);
    const QString& importPayeeName() const { return importPayeeName_; }
    TextField* importAccountLabel() const { return nameLabel(); }
    TLImageButton* linkedAccountButton() const { return choiceButton(); }

    void tapLinkedPayeeButton();
    // The open picker, or null.
    PayeesSelectViewController* payeesPicker() const;
    // The option rows the picker offers for this row.
    QVariantList pickerOptionValues() const;

    void payeesSelectViewController(QObject* sender, const std::shared_ptr<Payee>& payee) override;
    void payeesSelectViewControllerDidSelectAdditionalPayeeName(QObject* sender, const QString& name) override;
    void payeesSelectViewControllerDidSelectOptionValue(QObject* sender, const QVariant& value) override;
    void popoverControllerDidDismissPopover(TLPopoverController* popover) override;

private:
    void closePicker();
    ImportPayeesLinkTableViewCellDelegate* delegate_ = nullptr;
    IndexPath indexPath_;
    QString importPayeeName_;
    QStringList additionalPayeesNameArray_;
    std::shared_ptr<TLPopoverController> payeesPopover_;
};

class ImportPayeesLinkTableView : public ImportFixedRowsTableView, public ImportPayeesLinkTableViewCellDelegate {
    Q_OBJECT
public:
    ImportPayeesLinkTableView();
    void setImporter(const FinanceDataImporterBasePtr& importer);
    QStringList importPayeesArray() const;
    const std::vector<ImportLinkValue>& linkedPayeesArray() const { return linkedPayeesArray_; }
    const QStringList& additionalPayeesNameArray() const { return additionalPayeesNameArray_; }

    long tableViewNumberOfRowsInSection(platform::ui::TableView* table, long section) override;
    View* createTableCellViewForRow(long row, const QString& identifier) override;
    void updateCellViewForDisplay(View* cell, const IndexPath& path) override;

    void importPayeesLinkTableViewCell(ImportPayeesLinkTableViewCell* cell, const QString& payee, const QString& importPayee) override;
    void importPayeesLinkTableViewCell(ImportPayeesLinkTableViewCell* cell, qint32 option, const QString& importPayee) override;

private:
    void setupPayeesLinks();
    FinanceDataImporterBasePtr importer_;
    std::vector<ImportLinkValue> linkedPayeesArray_;
    QStringList additionalPayeesNameArray_;
};

class ImportPayeesLinkViewController : public ImportTablePageViewController<ImportPayeesLinkTableView> {
    Q_OBJECT
public:
    ImportPayeesLinkViewController();
    ~ImportPayeesLinkViewController() override;
    ImportWizardPage pageKind() const override { return ImportWizardPage::PayeesLink; }
    ImportPayeesLinkTableView* importPayeesLinkTableView() { view(); return table_.get(); }
    const std::vector<ImportLinkValue>& linkedPayeesArray() const { return table_->linkedPayeesArray(); }

    void setImporter(const FinanceDataImporterBasePtr& importer) override;
    void tapNext() override;

};
