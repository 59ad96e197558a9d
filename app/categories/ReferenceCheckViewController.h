#pragma once
// The one implementation of the payee check list and its tag twin: a popover
// in which the user ticks any number of entries, a search field on top that
// narrows the list (case-blind, accents count) and a first row that ticks or
// unticks everything. Payees are filed under letter rows; the tag list also
// keeps ticked names that are not stored yet until its next rebuild. The
// user's entries are read once and kept, their names folded, until a payee
// (tag) event of the store refreshes them, so a keystroke never fetches.
#include "app/categories/PickerSupport.h"
#include "app/categories/ReferenceKind.h"
#include "app/toolkit/BaseViews.h"
#include "app/toolkit/TLImageButton.h"
#include "app/toolkit/TLTableViewCell.h"
#include "app/toolkit/TLTableViewController.h"
#include "platform/ui/SearchField.h"

#include <QPointer>
#include <memory>

class ReferenceCheckTableViewCell : public TLTableViewCell {
    Q_OBJECT
public:
    explicit ReferenceCheckTableViewCell(const Rect& frame = {0, 0, 300, 23});

    // A stored entry left-aligned; a letter centred on the letter band.
    void setEntry(const ReferenceEntry& entry, const ReferenceKind& kind, const IndexPath& path);
    void setEntryName(const QString& name, const IndexPath& path);
    void showCheckmark(bool show);
    bool isCheckmarkShown() const { return checkmark_ && !checkmark_->hidden(); }
    ImageView* checkmarkImageView() const { return checkmark_; }
    IndexPath indexPath() const { return indexPath_; }
    void setBackgroundImage(const QImage& image);
    void resizeSubviewsWithOldSize(Size oldSize) override;

private:
    QPointer<ImageView> checkmark_;
    QPointer<ImageView> backgroundImageView_;
    IndexPath indexPath_;
};

class ReferenceCheckTableViewController : public TLTableViewController {
    Q_OBJECT
public:
    ReferenceCheckTableViewController(const ReferenceKind& kind, const QString& nibName);
    ~ReferenceCheckTableViewController() override;

    QObject* delegate() const { return delegate_; }
    void setDelegate(QObject* d) { delegate_ = d; }
    const ReferenceKind& kind() const { return kind_; }

    void reloadData();
    QString filterString() const { return filterString_; }
    void setFilterString(const QString& filter);
    bool showSelectAllButton() const { return showSelectAllButton_; }
    void setShowSelectAllButton(bool show);
    bool multyselect() const { return multyselect_; }
    void setMultyselect(bool m);
    void checkEntries(const std::vector<ReferenceEntry>& entries);
    void selectAllEntries();
    void deselectAllEntries();
    bool isAllEntriesSelected() const;
    void tapSelectAllButton();
    float currentPopOverHeightSelected() const;

    const std::vector<ReferenceEntry>& entries() const { return entries_; }
    const std::vector<ReferenceEntry>& checkedEntries() const { return checked_; }
    TLImageButton* selectAllButton() const { return selectAllButton_; }
    const ReferenceEntry* entryOfRow(long row) const;

    long tableViewNumberOfRowsInSection(platform::ui::TableView* table, long section) override;
    QString identifierForRow(long row) override;
    View* createTableCellViewForRow(long row, const QString& identifier) override;
    bool tableViewIsGroupRow(long row) const;
    void updateCellViewForDisplay(View* cell, const IndexPath& path) override;
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView* table, const IndexPath& path) override;
    void keyPressed_ArrowDown() override;
    void keyPressed_ArrowUp() override;
    void keyPressed_TAB() override;
    void viewDidLoad() override;

protected:
    virtual ReferenceCheckTableViewCell* createEntryCell() = 0;

private:
    long selectAllRows() const { return showSelectAllButton_ ? 1 : 0; }
    bool isTicked(const ReferenceEntry& e) const;
    QString entryText(const ReferenceEntry& e) const;
    void loadUserEntries();
    void updateSelectAllTitle();
    void moveKeyboardRow(long row);

    const ReferenceKind& kind_;
    QPointer<QObject> delegate_;
    std::vector<ReferenceEntry> entries_;
    std::vector<ReferenceEntry> checked_;
    bool multyselect_ = true;
    QString filterString_;
    bool showSelectAllButton_ = true;
    QPointer<TLImageButton> selectAllButton_;

    // The user's entries as last read, with their case-folded names.
    std::vector<ObjectPtr> userEntries_;
    std::vector<QString> foldedUserEntries_;
    bool userEntriesStale_ = true;
    std::unique_ptr<pickers::ReferenceDataWatch> watch_;
};

// The popover content: the search bar and the check list below it.
class ReferenceCheckViewController : public TLViewController {
    Q_OBJECT
public:
    explicit ReferenceCheckViewController(const QString& nibName);
    ~ReferenceCheckViewController() override;

    ReferenceCheckTableViewController* list() const { return list_.get(); }
    ReferenceCheckTableViewController* getCurrenTableViewController() const { return list_.get(); }
    platform::ui::SearchField* txtSearch() const { return txtSearch_; }
    TLImageView* viewSearch() const { return viewSearch_; }

    void controlTextDidChange();

protected:
    View* buildView() override;
    void viewDidLoad() override;
    virtual std::unique_ptr<ReferenceCheckTableViewController> createList() = 0;

private:
    std::unique_ptr<ReferenceCheckTableViewController> list_;
    QPointer<platform::ui::SearchField> txtSearch_;
    QPointer<TLImageView> viewSearch_;
};
