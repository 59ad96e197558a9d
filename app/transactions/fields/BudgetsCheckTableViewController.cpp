/*
 * Shows the user's budgets as a table in which any number can be ticked, with an optional
 * select-all row above them. Loading the view reads the budgets and sets the size; from then on
 * clicks and the select-all button change checked_, refresh the button's title and reload the
 * table. checked_ holds no duplicates and only budgets from budgets_, since isAllBudgetsChecked()
 * merely compares the two sizes. Table rows and budget indexes differ by selectAllRows(), which
 * each conversion between them must take into account.
 */
#include "app/transactions/fields/BudgetsCheckTableViewController.h"

#include "app/toolkit/CustomPopoverController.h"
#include "app/transactions/fields/BudgetsTableViewController.h"
#include "app/transactions/fields/FieldControls.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/Budget.h"

#include <algorithm>

using namespace platform::ui;

namespace {
const QString kSelectAllCell = QStringLiteral("SelectAllCell");
const QString kCell = QStringLiteral("Cell");
constexpr double kRowHeight = 25;
const QColor kDarkGrey(85, 85, 85);

std::vector<std::shared_ptr<Budget>> userBudgets() { return BudgetsTableViewController::userBudgets(); }

// The popover height for n budgets: rows (and the select-all row) clamped,
// then the frame's margin.
double listHeight(size_t n, bool selectAll)
{
    // Three budgets give 75 + 30 + 30 = 135 with the select-all row and 75 + 7 = 82 without it.
    // Both upper limits are reached at 15 budgets; longer lists scroll.
    const double rows = kRowHeight * double(n);
    return selectAll ? std::clamp(rows + 30, 55.0, 405.0) + 30 : std::clamp(rows, 25.0, 375.0) + 7;
}
} // namespace

// ---------------------------------------------------------------------------
// The row view

BudgetsCheckTableViewCell::BudgetsCheckTableViewCell(const Rect& frame) : TLTableViewCell(frame)
{
    auto* label = TextField::label(QString(), {12, 0, frame.width() - 48, frame.height()});
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setAutoresizingMask(View::WidthSizable);
    label->setFont(systemFont(12));
    label->setTextColor(Qt::black);
    addSubview(label);
    setTextLabel(label);
    // In the default 300 by 25 cell the tick sits at x 270, y 5, just right of the label, which
    // ends at 264. The mask keeps it at the right edge when the cell widens.
    checkmark_ = new ImageView({frame.width() - 30, (frame.height() - 15) / 2, 15, 15});
    checkmark_->setImage(fields::tickImage());
    checkmark_->setImageScaling(ImageView::ProportionallyUpOrDown);
    checkmark_->unregisterDraggedTypes();
    checkmark_->setAutoresizingMask(View::MinXMargin);
    checkmark_->setHidden(true);
    addSubview(checkmark_);
}

void BudgetsCheckTableViewCell::setBudget(const std::shared_ptr<Budget>& budget, const IndexPath& path)
{
    indexPath_ = path;
    textLabel()->setStringValue(budget ? budget->name() : QString());
}

void BudgetsCheckTableViewCell::showCheckmark(bool show)
{
    checkmark_->setHidden(!show);
}

// ---------------------------------------------------------------------------
// The list

BudgetsCheckTableViewController::BudgetsCheckTableViewController()
    : TLTableViewController(QStringLiteral("BudgetsCheckTableViewController"))
{
    setProperty(TLPopoverController::kFollowsPanelSizeProperty, true);
}

BudgetsCheckTableViewController::~BudgetsCheckTableViewController() = default;

std::unique_ptr<BudgetsCheckTableViewController> BudgetsCheckTableViewController::create()
{
    auto list = std::make_unique<BudgetsCheckTableViewController>();
    // Loading the view runs viewDidLoad(), which reads the budgets; checkBudgets() accepts no
    // budget before that.
    list->view();
    return list;
}

std::shared_ptr<CustomPopoverController> BudgetsCheckTableViewController::createPopoverWithDelegate(TLPopoverControllerDelegate* delegate)
{
    auto popover = CustomPopoverController::createPopoverFor(create(), static_cast<void*>(nullptr));
    popover->setDelegate(delegate);
    return popover;
}

void BudgetsCheckTableViewController::viewDidLoad()
{
    TLTableViewController::viewDidLoad();
    setClearsSelectionOnViewWillAppear(false);
    if (TLDynamicTableView* t = tableView()) {
        t->setBackgroundColor(QColor(0, 0, 0, 0));
        t->setSeparatorStyle(0);
    }
    const Size s{300, listHeight(userBudgets().size(), showSelectAllButton_)};
    view()->setFrameSize(s);
    setContentSizeForViewInPopover(s);
    reloadData();
}

void BudgetsCheckTableViewController::reloadData()
{
    // Read afresh on each call. Budgets are matched by shared pointer, so a tick survives only if
    // the same object is still among the user's budgets.
    budgets_ = userBudgets();
    // A budget gone since the ticks were set is no longer handed back.
    std::erase_if(checked_, [this](const std::shared_ptr<Budget>& b) { return std::find(budgets_.begin(), budgets_.end(), b) == budgets_.end(); });
    if (TLDynamicTableView* t = tableView())
        t->reloadData();
}

bool BudgetsCheckTableViewController::isChecked(const std::shared_ptr<Budget>& b) const
{
    return std::find(checked_.begin(), checked_.end(), b) != checked_.end();
}

void BudgetsCheckTableViewController::updateSelectAllTitle()
{
    if (selectAllButton_)
        selectAllButton_->setTitle(LSTR(isAllBudgetsChecked() ? QStringLiteral("LBL_DESELECT_ALL") : QStringLiteral("LBL_SELECT_ALL")));
}

void BudgetsCheckTableViewController::checkBudgets(const std::vector<std::shared_ptr<Budget>>& budgets)
{
    checked_.clear();
    // Drops null, repeated and unlisted budgets, to keep the size comparison in
    // isAllBudgetsChecked() meaningful.
    for (const auto& b : budgets)
        if (b && !isChecked(b) && std::find(budgets_.begin(), budgets_.end(), b) != budgets_.end())
            checked_.push_back(b);
    updateSelectAllTitle();
    if (TLDynamicTableView* t = tableView())
        t->reloadData();
}

void BudgetsCheckTableViewController::setShowSelectAllButton(bool show)
{
    showSelectAllButton_ = show;
    // Forgets the button at once, so title updates stop; the reload then moves the budgets up to
    // row 0.
    if (!show)
        selectAllButton_ = nullptr;
    if (TLDynamicTableView* t = tableView())
        t->reloadData();
}

void BudgetsCheckTableViewController::tapSelectAllButton()
{
    // A partly ticked list becomes fully ticked; only a fully ticked one is cleared. The copy puts
    // the ticks in list order, while single clicks append in click order.
    if (isAllBudgetsChecked())
        checked_.clear();
    else
        checked_ = budgets_;
    updateSelectAllTitle();
    if (TLDynamicTableView* t = tableView())
        t->reloadData();
}

long BudgetsCheckTableViewController::tableViewNumberOfRowsInSection(TableView*, long)
{
    return long(budgets_.size()) + selectAllRows();
}

QString BudgetsCheckTableViewController::identifierForRow(long row)
{
    return showSelectAllButton_ && row == 0 ? kSelectAllCell : kCell;
}

View* BudgetsCheckTableViewController::createTableCellViewForRow(long, const QString& identifier)
{
    if (identifier != kSelectAllCell)
        return BudgetsCheckTableViewCell::create();
    auto* cell = new TLTableViewCell({42, 0, 215, 23});
    auto* button = new TLImageButton({42, 0, 215, 23});
    button->setBordered(false);
    button->setTitleColor(kDarkGrey, 0);
    TLImageButton::setTextMargin(0, -2, button);
    button->setHandleMouseDownEvent(true);
    // The handler may outlast the list, so it holds a QPointer and checks it before use.
    QPointer<BudgetsCheckTableViewController> self(this);
    button->setHandler([self](Control*) {
        if (self)
            self->tapSelectAllButton();
    });
    cell->addSubview(button);
    // Must be stored before the title update below, which works through this pointer. As a
    // QPointer it turns null when the button is deleted with its cell.
    selectAllButton_ = button;
    updateSelectAllTitle();
    return cell;
}

void BudgetsCheckTableViewController::updateCellViewForDisplay(View* view, const IndexPath& path)
{
    // The select-all cell is a plain TLTableViewCell, so this cast fails for it and the other
    // branch refreshes its title.
    if (auto* cell = dynamic_cast<BudgetsCheckTableViewCell*>(view)) {
        // Under the select-all row, table row 3 shows budgets_[2].
        const long i = path.row - selectAllRows();
        if (i >= 0 && i < long(budgets_.size())) {
            cell->setBudget(budgets_[size_t(i)], path);
            cell->showCheckmark(isChecked(budgets_[size_t(i)]));
        }
    } else if (showSelectAllButton_ && path.row == 0) {
        updateSelectAllTitle();
    }
    if (auto* c = dynamic_cast<TLTableViewCell*>(view))
        c->changeBackgroundColor(path.row == selectedKeyboardRow());
}

double BudgetsCheckTableViewController::tableViewHeightForRowAtIndexPath(TableView*, const IndexPath&) { return kRowHeight; }

void BudgetsCheckTableViewController::tableViewDidSelectRowAtIndexPath(TableView* table, const IndexPath& path)
{
    const long row = path.row;
    const long i = row - selectAllRows();
    // The select-all row gives -1 and ends here; its button does the work through its own handler.
    if (i < 0 || i >= long(budgets_.size()))
        return;
    // The keyboard row follows the click, so the arrows go on from the clicked budget.
    setSelectedKeyboardRow(row);
    // Refers into budgets_, not checked_, so it stays valid while checked_ changes below.
    const auto& b = budgets_[size_t(i)];
    if (isChecked(b))
        std::erase(checked_, b);
    else
        checked_.push_back(b);
    updateSelectAllTitle();
    // Ticks alone show what is chosen, so the table's own selection is taken back.
    if (table)
        table->deselectRow(row);
    if (TLDynamicTableView* t = tableView())
        t->reloadData();
}

void BudgetsCheckTableViewController::moveKeyboardRow(long row)
{
    setSelectedKeyboardRow(row);
    redrawKeyboardCursor();
}

void BudgetsCheckTableViewController::keyPressed_ArrowDown()
{
    const long s = selectAllRows();
    const long r = tableViewNumberOfRowsInSection(nullptr, 0);
    const long k = selectedKeyboardRow();
    if (r <= s)
        return;
    // With the select-all row and three budgets the rows are 0 to 3: from no row or row 0 the
    // cursor goes to 1, then to 2 and 3, and stays at 3.
    if (k < s)
        moveKeyboardRow(s);
    else
        moveKeyboardRow(k < r - 1 ? k + 1 : r - 1);
}

void BudgetsCheckTableViewController::keyPressed_ArrowUp()
{
    const long s = selectAllRows();
    if (long(budgets_.size()) == 0)
        return;
    const long k = selectedKeyboardRow();
    // Stops at the first budget: with the select-all row, 3 goes to 2 and 1 stays at 1. With no
    // keyboard row yet it also lands on the first budget.
    moveKeyboardRow(k < s + 1 ? s : k - 1);
}

void BudgetsCheckTableViewController::keyPressed_TAB()
{
    const long s = selectAllRows();
    // Tab only brings the cursor into the budgets; once it is on one, Tab leaves it there.
    if (selectedKeyboardRow() < s && !budgets_.empty())
        moveKeyboardRow(s);
}
