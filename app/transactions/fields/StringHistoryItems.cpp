/*
 * Shows remembered strings in a popover list where a row can be picked or deleted and the list
 * narrowed by a filter. The outer controller owns the full list with a folded copy of each string
 * for searching, and passes the matching items to an inner table, which keeps its own rows. Picks
 * and deletions travel from a row's button to the table, then to the controller as its delegate,
 * and on to the outside delegate. The table removes a deleted row itself before reporting it, and
 * the controller then drops the same item from the full list.
 */
#include "app/transactions/fields/StringHistoryItems.h"

#include "app/toolkit/TLPopoverController.h"
#include "app/transactions/TransactionAlerts.h"
#include "core/foundation/StringExtensions.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/Tag.h"
#include "platform/foundation/UserDefaults.h"

#include <algorithm>

using namespace platform::ui;

namespace {
const QString kItemRow = QStringLiteral("StringHistoryItemRow");
constexpr double kRowHeight = 25;
// Button tags are this base plus the row, so row 3 has tag 1003; the button handlers subtract it
// again.
constexpr long kTagBase = 1000;
} // namespace

// --- cell ------------------------------------------------------------------------

StringHistoryItemsTableCell::StringHistoryItemsTableCell(const Rect& frame) : TLTableViewCell(frame)
{
    const double w = frame.width();
    auto* label = TextField::label(QString(), {0, 0, 1, 1});
    // The title button shows the row's text, so the registered text label stays hidden and
    // setStringHistoryItem keeps it empty.
    label->setHidden(true);
    addSubview(label);
    setTextLabel(label);
    // In a 300-wide row the title spans 6 to 270 and the delete button 274 to 294.
    auto* title = new TLImageButton({6, 0, w - 36, kRowHeight});
    title->setBordered(false);
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    TLImageButton::setTextMargin(6, -1, title);
    title->setAutoresizingMask(WidthSizable);
    addSubview(title);
    titleButton_ = title;
    auto* del = new TLImageButton({w - 26, 2.5, 20, 20});
    del->setBordered(false);
    del->setTitle(QStringLiteral("\u00d7"));
    del->setAutoresizingMask(MinXMargin);
    addSubview(del);
    deleteButton_ = del;
}

StringHistoryItemsTableCell* StringHistoryItemsTableCell::create()
{
    return TLTableViewCell::create<StringHistoryItemsTableCell>();
}

// Accepts a null item, which leaves the title blank for the placeholder row.
void StringHistoryItemsTableCell::setStringHistoryItem(const std::shared_ptr<StringHistoryItem>& item, const IndexPath& path)
{
    if (textLabel()) {
        textLabel()->setTextColor(QColor(64, 64, 64));
        textLabel()->setStringValue(QString());
    }
    for (TLImageButton* b : {titleButton_.data(), deleteButton_.data()}) {
        if (!b)
            continue;
        // The tag is the button's only link to its row, so it must be renewed each time the cell
        // is shown for another row.
        b->setTag(kTagBase + path.row);
        b->setHandleMouseDownEvent(true);
    }
    if (titleButton_) {
        titleButton_->setTitle(item ? item->string() : QString());
        titleButton_->setTitleColor(QColor(64, 64, 64), 69);
        titleButton_->setTitleColor(QColor(40, 40, 40), 0);
    }
}

void StringHistoryItemsTableCell::changeBackgroundColor(bool on)
{
    TLTableViewCell::changeBackgroundColor(on);
}

// --- table ---------------------------------------------------------------------------

StringHistoryItemsTableView::StringHistoryItemsTableView() : TLTableViewController(QStringLiteral("StringHistoryItemsTableView")) {}

std::unique_ptr<StringHistoryItemsTableView> StringHistoryItemsTableView::create()
{
    auto t = std::make_unique<StringHistoryItemsTableView>();
    // The result is dropped; the call is made so that the view exists before the caller gets the
    // table.
    t->view();
    return t;
}

void StringHistoryItemsTableView::viewDidLoad()
{
    TLTableViewController::viewDidLoad();
    setClearsSelectionOnViewWillAppear(false);
    if (TLDynamicTableView* t = tableView()) {
        t->setBackgroundColor(QColor(0, 0, 0, 0));
        t->setSeparatorStyle(0);
    }
}

void StringHistoryItemsTableView::setHistoryItems(const std::vector<std::shared_ptr<StringHistoryItem>>& items)
{
    rows_ = items;
    // Drops a keyboard selection beyond the new end: with three rows, row 3 becomes -1. An empty
    // list counts as one row because of the placeholder, so row 0 can stay selected.
    if (selectedKeyboardRow() >= long(std::max<size_t>(rows_.size(), 1)))
        setSelectedKeyboardRow(-1);
    if (tableView())
        tableView()->reloadData();
}

long StringHistoryItemsTableView::tableViewNumberOfRowsInSection(TableView*, long)
{
    // An empty history still has one row, which carries the "empty" message.
    return rows_.empty() ? 1 : long(rows_.size());
}

QString StringHistoryItemsTableView::identifierForRow(long) { return kItemRow; }

View* StringHistoryItemsTableView::createTableCellViewForRow(long, const QString&)
{
    // Before the table has a width, 300 is used, the same width as the popover content.
    const double w = tableView() && tableView()->width() > 0 ? tableView()->width() : 300;
    return new StringHistoryItemsTableCell({0, 0, w, kRowHeight});
}

void StringHistoryItemsTableView::updateCellViewForDisplay(View* view, const IndexPath& path)
{
    auto* cell = dynamic_cast<StringHistoryItemsTableCell*>(view);
    if (!cell)
        return;
    QPointer<StringHistoryItemsTableView> self(this);
    // Both buttons find their row through the tag when pressed, so the handler captures no row
    // number that could go stale after a reload.
    auto wire = [self](TLImageButton* b, bool del) {
        b->setHandler([self, del](Control* c) {
            if (!self)
                return;
            if (del)
                self->didDeleteButton(static_cast<Button*>(c));
            else
                self->didSelectButton(static_cast<Button*>(c));
        });
    };
    if (rows_.empty()) {
        cell->setStringHistoryItem(nullptr, path);
        // Must come after setStringHistoryItem, which has just blanked the title.
        cell->titleButton()->setTitle(LSTR(QStringLiteral("LBL_TRANSACTIONS_HISTORY_EMPTY")));
        // A press on the placeholder goes the normal way: its tag gives row 0, which the bounds
        // check rejects because there are no items.
        wire(cell->titleButton(), false);
        cell->deleteButton()->setHidden(true);
    } else {
        cell->setStringHistoryItem(rows_[size_t(path.row)], path);
        wire(cell->titleButton(), false);
        wire(cell->deleteButton(), true);
        // Needed in case this cell showed the placeholder before and had its delete button hidden.
        cell->deleteButton()->setHidden(false);
    }
    cell->changeBackgroundColor(path.row == selectedKeyboardRow());
}

double StringHistoryItemsTableView::tableViewHeightForRowAtIndexPath(TableView*, const IndexPath&) { return kRowHeight; }

void StringHistoryItemsTableView::tableViewDidSelectRowAtIndexPath(TableView*, const IndexPath& path)
{
    if (path.row < 0 || path.row >= long(rows_.size()))
        return;  // the placeholder row picks nothing
    if (delegate_)
        delegate_->stringHistoryItemsController(this, rows_[size_t(path.row)]);
}

void StringHistoryItemsTableView::processRowSelection(long row) { didSelectHistoryItemAtRow(row); }

// Keyboard choice and button presses meet here and continue into the table's own selection
// callback, so the bounds check and the delegate call exist once.
void StringHistoryItemsTableView::didSelectHistoryItemAtRow(long row)
{
    tableViewDidSelectRowAtIndexPath(tableView(), IndexPath::indexPathForRow(row));
}

void StringHistoryItemsTableView::didSelectButton(Button* button)
{
    if (button)
        didSelectHistoryItemAtRow(button->tag() - kTagBase);
}

void StringHistoryItemsTableView::didDeleteButton(Button* button)
{
    if (!button)
        return;
    auto defaults = UserDefaults::standardUserDefaults();
    // The first press on a delete button only shows an explanation and sets the flag in the user
    // defaults. Nothing is deleted then; the user has to press again, and later presses skip the
    // alert.
    if (!defaults->boolForKey(kDeleteHistoryItemKey)) {
        TransactionAlert alert;
        alert.messageKey = QStringLiteral("DELETE_HISTORY_ITEM_ALERT_MESSAGE");
        alert.cancelKey = QStringLiteral("BTN_DISMISS");
        alert.window = tableView() ? tableView()->window() : nullptr;
        TransactionAlerts::show(alert);
        defaults->setBool(true, kDeleteHistoryItemKey);
        return;
    }
    const long row = button->tag() - kTagBase;
    // Rejects a tag that no longer matches a row.
    if (row < 0 || row >= long(rows_.size()))
        return;
    // Copied before the erase, because the delegate still needs the item after its row is gone.
    std::shared_ptr<StringHistoryItem> item = rows_[size_t(row)];
    rows_.erase(rows_.begin() + row);
    // The rows below have moved up by one, and the reload gives their buttons new tags.
    if (tableView())
        tableView()->reloadData();
    if (delegate_)
        delegate_->stringHistoryItemsControllerDidDeleteStringHistoryItem(this, item);
}

// --- content controller ----------------------------------------------------------------

StringHistoryItemsController::StringHistoryItemsController() : TLViewController(QStringLiteral("StringHistoryItemsController")) {}
StringHistoryItemsController::~StringHistoryItemsController() = default;

std::unique_ptr<StringHistoryItemsController> StringHistoryItemsController::create()
{
    auto c = std::make_unique<StringHistoryItemsController>();
    c->view();
    return c;
}

// The items are set before the popover is made, so the content size is already known when it takes
// ownership of the controller. The delegate is a plain pointer from the caller.
std::shared_ptr<TLPopoverController> StringHistoryItemsController::createPopoverWithDelegate(StringHistoryItemsControllerDelegate* delegate,
                                                                                              const std::vector<std::shared_ptr<StringHistoryItem>>& items)
{
    auto c = create();
    c->setDelegate(delegate);
    c->setHistoryItems(items);
    return std::make_shared<TLPopoverController>(std::move(c));
}

View* StringHistoryItemsController::buildView()
{
    // 32 is one row of 25 plus the 7 that setHistoryItems also adds.
    return new TLView({0, 0, 300, 32});
}

void StringHistoryItemsController::viewDidLoad()
{
    table_ = StringHistoryItemsTableView::create();
    table_->setDelegate(this);
    table_->setSelectedKeyboardRow(-1);
    View* tv = table_->view();
    tv->setFrame(view()->bounds());
    tv->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    view()->addSubview(tv);
    table_->processAllEvents();
}

void StringHistoryItemsController::setHistoryItems(const std::vector<std::shared_ptr<StringHistoryItem>>& items)
{
    items_ = items;
    // folded_ runs parallel to items_, index by index. Folding once here means that a filter
    // change folds only the search text.
    folded_.clear();
    folded_.reserve(items_.size());
    for (const auto& i : items_)
        folded_.push_back(foldedForDecomposedSearch(i->string()));
    // Height follows the item count, between 1 and 15 rows: 0 items give 32, 3 give 82, and 20
    // give 382. It uses the full list, so filtering does not resize the popover.
    const double h = std::min(std::max(25.0, 25.0 * double(items_.size())), 375.0) + 7;
    const Size s{300, h};
    setContentSizeForViewInPopover(s);
    view()->setFrameSize(s);
    if (TLPopoverController* pc = TLPopoverController::popoverControllerFor(this))
        if (FloePopoverWindow* w = pc->popoverWindow())
            w->setContentSize(s, true);
    // Applies the current filter to the new items and fills the table, also when the filter is
    // empty.
    setFilterString(filter_);
}

void StringHistoryItemsController::setFilterString(const QString& text)
{
    // Stored even when there is no table yet, so that a later setHistoryItems can apply it.
    filter_ = text;
    if (!table_)
        return;
    if (text.isEmpty()) {
        table_->setHistoryItems(items_);
        return;
    }
    const QString needle = foldedForDecomposedSearch(text);
    std::vector<std::shared_ptr<StringHistoryItem>> shown;
    // An item whose folded text is empty never matches a filter; it shows only while the filter is
    // empty.
    for (size_t i = 0; i < items_.size(); ++i)
        if (!folded_[i].isEmpty() && containFoldedSubString(folded_[i], needle))
            shown.push_back(items_[i]);
    table_->setHistoryItems(shown);
}

void StringHistoryItemsController::stringHistoryItemsController(QObject*, const std::shared_ptr<StringHistoryItem>& item)
{
    // Passes this controller as the sender, so the outside delegate does not see the inner table.
    if (delegate_)
        delegate_->stringHistoryItemsController(this, item);
}

void StringHistoryItemsController::stringHistoryItemsControllerDidDeleteStringHistoryItem(QObject*, const std::shared_ptr<StringHistoryItem>& item)
{
    // Searched by pointer and not by row, because under a filter the table's row differs from the
    // index here: row 0 on screen may be item 5.
    auto it = std::find(items_.begin(), items_.end(), item);
    if (it != items_.end()) {
        // The folded entry goes first, since its position is computed from the iterator that the
        // next erase invalidates. Dropping just one of the two would shift later filter results
        // onto the wrong items.
        folded_.erase(folded_.begin() + (it - items_.begin()));
        items_.erase(it);
    }
    if (delegate_)
        delegate_->stringHistoryItemsControllerDidDeleteStringHistoryItem(this, item);
}

TLTableViewController* StringHistoryItemsController::popoverRoutingList()
{
    // The controller keeps ownership; the caller gets a pointer that is valid only as long as the
    // controller is.
    return table_.get();
}
