/*
 * Draws a column of titles with a tick beside the current one and passes a picked row to the
 * subclass. Two positions are kept apart: the current choice, which carries the tick, and the
 * keyboard row, which is highlighted. Setters change this state and reload the table, and the
 * cells read it back as they are drawn. Mouse and keyboard picks both go through pickRow, which
 * checks the range before calling choiceDidPick.
 */
#include "app/transactions/fields/FieldChoiceList.h"

#include "app/toolkit/TLTableViewCell.h"
#include "app/transactions/fields/FieldControls.h"

#include <algorithm>

using namespace platform::ui;

namespace {
const QString kChoiceRow = QStringLiteral("FieldChoiceRow");
constexpr double kRowHeight = 25;
}

FieldChoiceList::FieldChoiceList() : TLTableViewController(QStringLiteral("FieldChoiceList"))
{
    // The list fills the popover, whatever size it is given.
    setProperty(TLPopoverController::kFollowsPanelSizeProperty, true);
}

void FieldChoiceList::viewDidLoad()
{
    TLTableViewController::viewDidLoad();
    setClearsSelectionOnViewWillAppear(false);
    if (TLDynamicTableView* t = tableView()) {
        t->setBackgroundColor(QColor(0, 0, 0, 0));
        t->setSeparatorStyle(0);
    }
}

void FieldChoiceList::setChoices(const QStringList& titles)
{
    titles_ = titles;
    // The index is kept while it fits, even if its title has changed: choice 4 is dropped when 3
    // titles arrive, choice 1 stays 1. Callers should set the current choice again after new
    // titles.
    if (current_ >= titles_.size())
        current_ = -1;
    // No titles still give one row, 31 points with the margin; 4 give 106, and from 15 on the
    // height stays at 381.
    const Size s{300, std::clamp(kRowHeight * double(titles_.size()), kRowHeight, 375.0) + 6};
    setContentSizeForViewInPopover(s);
    // Before the view is loaded, just the popover size is recorded.
    if (isViewLoaded())
        view()->setFrameSize(s);
    if (tableView())
        tableView()->reloadData();
}

void FieldChoiceList::setCurrentChoice(long index)
{
    // An index out of range becomes -1, meaning no tick, and the keyboard row follows it.
    current_ = index >= 0 && index < titles_.size() ? index : -1;
    setSelectedKeyboardRow(current_);
    if (tableView()) {
        // Reloading comes first, so the scroll works on rows that show the new state.
        tableView()->reloadData();
        if (current_ >= 0)
            tableView()->scrollRowToVisible(current_);
    }
}

void FieldChoiceList::setKeyboardRow(long row)
{
    setSelectedKeyboardRow(row);
    if (tableView())
        tableView()->reloadData();
}

void FieldChoiceList::pickRow(long row)
{
    // Also drops a keyboard pick made while no row is chosen, when the row is -1. Picking does not
    // move the tick; that is left to whoever handles the pick.
    if (row < 0 || row >= titles_.size())
        return;
    choiceDidPick(row);
}

long FieldChoiceList::tableViewNumberOfRowsInSection(TableView*, long) { return long(titles_.size()); }
QString FieldChoiceList::identifierForRow(long) { return kChoiceRow; }

View* FieldChoiceList::createTableCellViewForRow(long, const QString&)
{
    auto* cell = new TLTableViewCell({0, 0, 300, kRowHeight});
    // The tick ends at 23 and the label starts at 30, so titles line up whether or not their row
    // is ticked.
    auto* tick = new ImageView({8, 5, 15, 15});
    tick->setImageScaling(ImageView::ProportionallyUpOrDown);
    cell->addSubview(tick);
    cell->setImageView(tick);
    auto* label = TextField::label(QString(), {30, 0, 262, kRowHeight});
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    cell->addSubview(label);
    cell->setTextLabel(label);
    return cell;
}

void FieldChoiceList::updateCellViewForDisplay(View* view, const IndexPath& path)
{
    auto* cell = dynamic_cast<TLTableViewCell*>(view);
    if (!cell || path.row < 0 || path.row >= titles_.size())
        return;
    cell->textLabel()->setStringValue(titles_.at(path.row));
    // The empty image removes a tick the cell may still hold from an earlier display.
    cell->imageView()->setImage(path.row == current_ ? fields::tickImage() : QImage());
    cell->changeBackgroundColor(path.row == selectedKeyboardRow());
}

double FieldChoiceList::tableViewHeightForRowAtIndexPath(TableView*, const IndexPath&) { return kRowHeight; }

void FieldChoiceList::tableViewDidSelectRowAtIndexPath(TableView*, const IndexPath& path)
{
    pickRow(path.row);
}

void FieldChoiceList::processRowSelection(long row)
{
    pickRow(row);
}
