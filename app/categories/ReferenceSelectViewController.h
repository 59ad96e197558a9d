#pragma once
// The one implementation of the payee picker and its tag twin: a popover
// list from which the user takes one entry — a stored entry, a name not
// stored yet, or one of the opener's option rows on top. Payee rows are
// filed under letter rows; tag rows are not (ReferenceKind). The popover
// content keeps the entries it was made with, their names folded once, and
// narrows the list in memory on every filter; an entry renamed or deleted in
// the store while the picker is open shows so at once.
#include "app/categories/PickerSupport.h"
#include "app/categories/ReferenceKind.h"
#include "app/toolkit/TLImageButton.h"
#include "app/toolkit/TLTableViewCell.h"
#include "app/toolkit/TLTableViewController.h"

#include <QPointer>
#include <QVariant>
#include <memory>

class TLPopoverController;

// The row view of the pickers (and of the payee and tag lists): stored
// entries show as plain text, names not stored and option labels as title
// buttons that act on mouse down.
class ReferenceSelectTableViewCell : public TLTableViewCell {
    Q_OBJECT
public:
    explicit ReferenceSelectTableViewCell(const Rect& frame = {0, 0, 300, 20});

    TLImageButton* titleButton() const { return titleButton_; }
    void setTitleButton(TLImageButton* b) { titleButton_ = b; }
    ImageView* backgroundImageView() const { return backgroundImageView_; }

    void setEntryName(const QString& name, const IndexPath& path);
    void setOptionLabel(const QString& label, const IndexPath& path);
    // Only a stored entry changes the row.
    void setEntry(const ReferenceEntry& entry, const ReferenceKind& kind, const IndexPath& path);
    void changeBackgroundColor(bool on) override;
    void setBackgroundImage(const QImage& image);
    void resizeSubviewsWithOldSize(Size oldSize) override;

private:
    QPointer<TLImageButton> titleButton_;
    QPointer<ImageView> backgroundImageView_;
};

class ReferenceSelectTableViewController : public TLTableViewController {
    Q_OBJECT
public:
    explicit ReferenceSelectTableViewController(const ReferenceKind& kind, const QString& nibName);

    const ReferenceKind& kind() const { return kind_; }
    // The list build: stored entries, then the names that equal no stored
    // entry's name exactly; payees under letter rows.
    void setEntries(const std::vector<ObjectPtr>& stored, const QStringList& names);
    void setOptionalValues(const QVariantList& values, const QStringList& labels);
    const QStringList& optionalLabelsArray() const { return optionalLabelsArray_; }
    const QVariantList& optionalValuesArray() const { return optionalValuesArray_; }
    // The rows below the option rows.
    const std::vector<ReferenceEntry>& entries() const { return entries_; }
    const std::set<long>& groupsIndexes() const { return groupsIndexes_; }
    // The entry of a row (null for an option row or a row outside).
    const ReferenceEntry* entryOfRow(long row) const;

    void didSelectButton(Button* button);
    // Nothing for a negative row.
    void didSelectEntryAtRow(long row);

    long tableViewNumberOfRowsInSection(platform::ui::TableView* table, long section) override;
    double tableViewHeightForRowAtIndexPath(platform::ui::TableView* table, const IndexPath& path) override;
    QString identifierForRow(long row) override;
    View* createTableCellViewForRow(long row, const QString& identifier) override;
    bool tableViewIsGroupRow(long row) const;
    void updateCellViewForDisplay(View* cell, const IndexPath& path) override;
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView* table, const IndexPath& path) override;
    void keyPressed_ArrowDown() override;
    void keyPressed_ArrowUp() override;
    void keyPressed_Enter() override;
    void viewDidLoad() override;

protected:
    // The twin's reports to its delegate.
    virtual void reportStored(const ObjectPtr& entry) = 0;
    virtual void reportName(const QString& name) = 0;
    virtual void reportOption(const QVariant& value) = 0;
    virtual ReferenceSelectTableViewCell* createEntryCell() = 0;

private:
    void markKeyboardRow();

    const ReferenceKind& kind_;
    QStringList optionalLabelsArray_;
    QVariantList optionalValuesArray_;
    std::vector<ReferenceEntry> entries_;
    std::set<long> groupsIndexes_;
};

// The popover content around the list: the entries handed in at creation,
// the filter set last, and the folded names the filter compares.
class ReferenceSelectViewController : public TLViewController {
    Q_OBJECT
public:
    ReferenceSelectViewController(const ReferenceKind& kind, const QString& nibName);
    ~ReferenceSelectViewController() override;

    ReferenceSelectTableViewController* list() const { return list_.get(); }
    QString filterString() const { return filterString_; }
    void setFilterString(const QString& filter);
    void setOptionalValues(const QVariantList& values, const QStringList& labels);
    // The creation lists; the popover size follows them.
    void setCreationEntries(const std::vector<ObjectPtr>& stored, const QStringList& names);
    const std::vector<ObjectPtr>& creationStored() const { return stored_; }
    const QStringList& creationNames() const { return names_; }

protected:
    View* buildView() override;
    void viewDidLoad() override;
    virtual std::unique_ptr<ReferenceSelectTableViewController> createList() = 0;

private:
    void applyFilter();
    void updatePopoverSize();

    const ReferenceKind& kind_;
    std::unique_ptr<ReferenceSelectTableViewController> list_;
    QString filterString_;
    std::vector<ObjectPtr> stored_;
    QStringList names_;
    std::vector<QString> foldedStored_;
    std::vector<QString> foldedNames_;
    std::unique_ptr<pickers::ReferenceDataWatch> watch_;
};
