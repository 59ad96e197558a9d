#pragma once
// The list of remembered descriptions that the description field shows in a
// popover under its text box: the content controller (full list and filter
// text), its table (keyboard cursor; an empty list shows one placeholder
// row) and one row (the text as a button and a delete button). The first
// delete on this computer only explains what deleting does.
#include "app/toolkit/TLTableViewCell.h"
#include "app/toolkit/TLTableViewController.h"

#include <memory>
#include <vector>

class StringHistoryItem;
#include "app/toolkit/TLImageButton.h"
#include "app/toolkit/TLPopoverController.h"

inline const QString kDeleteHistoryItemKey = QStringLiteral("DELETE_HISTORY_ITEM");

class StringHistoryItemsControllerDelegate {
public:
    virtual ~StringHistoryItemsControllerDelegate() = default;
    virtual void stringHistoryItemsController(QObject* sender, const std::shared_ptr<StringHistoryItem>& item) = 0;
    virtual void stringHistoryItemsControllerDidDeleteStringHistoryItem(QObject* sender, const std::shared_ptr<StringHistoryItem>& item) = 0;
};
using StringHistoryItemsTableViewDelegate = StringHistoryItemsControllerDelegate;

class StringHistoryItemsTableCell : public TLTableViewCell {
    Q_OBJECT
public:
    explicit StringHistoryItemsTableCell(const Rect& frame = {0, 0, 300, 25});
    static StringHistoryItemsTableCell* create();
    TLImageButton* titleButton() const { return titleButton_; }
    TLImageButton* deleteButton() const { return deleteButton_; }
    // The item's text (the placeholder row passes none) and the row's tags.
    void setStringHistoryItem(const std::shared_ptr<StringHistoryItem>& item, const IndexPath& path);
    void changeBackgroundColor(bool on) override;

private:
    QPointer<TLImageButton> titleButton_;
    QPointer<TLImageButton> deleteButton_;
};

class StringHistoryItemsTableView : public TLTableViewController {
    Q_OBJECT
public:
    StringHistoryItemsTableView();
    static std::unique_ptr<StringHistoryItemsTableView> create();

    StringHistoryItemsTableViewDelegate* delegate() const { return delegate_; }
    void setDelegate(StringHistoryItemsTableViewDelegate* d) { delegate_ = d; }
    void setHistoryItems(const std::vector<std::shared_ptr<StringHistoryItem>>& items);
    // The shown items (the placeholder row is no item).
    const std::vector<std::shared_ptr<StringHistoryItem>>& shownItems() const { return rows_; }

    void viewDidLoad() override;
    long tableViewNumberOfRowsInSection(platform::ui::TableView* table, long section) override;
    QString identifierForRow(long row) override;
    View* createTableCellViewForRow(long row, const QString& identifier) override;
    void updateCellViewForDisplay(View* cell, const IndexPath& path) override;
    double tableViewHeightForRowAtIndexPath(platform::ui::TableView* table, const IndexPath& path) override;
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView* table, const IndexPath& path) override;
    void processRowSelection(long row) override;
    void didSelectHistoryItemAtRow(long row);
    void didSelectButton(Button* button);
    void didDeleteButton(Button* button);

private:
    StringHistoryItemsTableViewDelegate* delegate_ = nullptr;
    std::vector<std::shared_ptr<StringHistoryItem>> rows_;
};

class StringHistoryItemsController : public TLViewController, public StringHistoryItemsTableViewDelegate, public TLPopoverKeyRouting {
    Q_OBJECT
public:
    StringHistoryItemsController();
    ~StringHistoryItemsController() override;
    static std::unique_ptr<StringHistoryItemsController> create();
    static std::shared_ptr<TLPopoverController> createPopoverWithDelegate(StringHistoryItemsControllerDelegate* delegate,
                                                                          const std::vector<std::shared_ptr<StringHistoryItem>>& items);

    StringHistoryItemsControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(StringHistoryItemsControllerDelegate* d) { delegate_ = d; }
    StringHistoryItemsTableView* stringHistoryItemsTableView() const { return table_.get(); }
    // The full list; sizes the popover from it (25 points a row, 375 at most, plus 7).
    void setHistoryItems(const std::vector<std::shared_ptr<StringHistoryItem>>& items);
    const std::vector<std::shared_ptr<StringHistoryItem>>& historyItems() const { return items_; }
    // Shows the items whose text contains the filter (case and accents
    // ignored); the texts are folded once per setHistoryItems.
    void setFilterString(const QString& text);
    QString filterString() const { return filter_; }

    void viewDidLoad() override;
    void stringHistoryItemsController(QObject* sender, const std::shared_ptr<StringHistoryItem>& item) override;
    void stringHistoryItemsControllerDidDeleteStringHistoryItem(QObject* sender, const std::shared_ptr<StringHistoryItem>& item) override;
    TLTableViewController* popoverRoutingList() override;

protected:
    View* buildView() override;

private:
    StringHistoryItemsControllerDelegate* delegate_ = nullptr;
    std::unique_ptr<StringHistoryItemsTableView> table_;
    std::vector<std::shared_ptr<StringHistoryItem>> items_;
    std::vector<QString> folded_;
    QString filter_;
};
