/*
 * Shows budgets in a popover table, with optional label rows above them, and hands the picked
 * budget to a delegate. Two file-level values, set through static methods, shape the height of the
 * next list: viewDidLoad reads them along with the user's budgets, so they must be set before the
 * list is created. Options and exclusions must come after loading, which refills the budgets and
 * clears the options. Clicks are passed on to processRowSelection, which subtracts the option rows
 * to find the budget.
 */
#include "app/transactions/fields/BudgetsTableViewController.h"

#include "core/manager/TalloraManager.h"
#include "core/model/User.h"
#include "core/model/Budget.h"

#include <algorithm>

using namespace platform::ui;

namespace {
constexpr double kRowHeight = 25;
const QString kOptionRow = QStringLiteral("Label");
const QString kBudgetRow = QStringLiteral("Account");

// Class-wide values read by the next list that loads.
long s_extraCellsCount = 0;
// Takes one row off the height, for a caller that then drops a budget with excludeBudget, which
// does not resize the list.
bool s_transferShow = false;
} // namespace

std::vector<std::shared_ptr<Budget>> BudgetsTableViewController::userBudgets()
{
    TalloraManager* m = TalloraManager::sharedManager();
    // With no manager or no user the result is an empty list, so callers need no check of their
    // own.
    std::shared_ptr<User> user = m ? m->getUser() : nullptr;
    return user ? user->budgetsArray() : std::vector<std::shared_ptr<Budget>>{};
}

// ---------------------------------------------------------------------------
// The row view

BudgetsTableViewCell::BudgetsTableViewCell(const Rect& frame) : TLTableViewCell(frame)
{
    // The label is inset 12 points on each side, so a 300 point cell gives it 276; the mask keeps
    // it in step when the cell widens.
    auto* label = TextField::label(QString(), {12, 0, frame.width() - 24, frame.height()});
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setAutoresizingMask(View::WidthSizable);
    addSubview(label);
    setTextLabel(label);
}

void BudgetsTableViewCell::setBudget(const std::shared_ptr<Budget>& budget, const IndexPath& path)
{
    indexPath_ = path;
    // A null budget blanks the text, so the cell does not go on showing an earlier name.
    textLabel()->setStringValue(budget ? budget->name() : QString());
}

void BudgetsTableViewCell::setOptionValue(const QVariant&, const QString& label, const IndexPath& path)
{
    indexPath_ = path;
    textLabel()->setStringValue(label);
}

// ---------------------------------------------------------------------------
// The list

BudgetsTableViewController::BudgetsTableViewController() : TLTableViewController(QStringLiteral("BudgetsTableViewController"))
{
    // The list fills the popover, whatever size it is given.
    setProperty(TLPopoverController::kFollowsPanelSizeProperty, true);
}

std::unique_ptr<BudgetsTableViewController> BudgetsTableViewController::create()
{
    auto list = std::make_unique<BudgetsTableViewController>();
    // Asking for the view loads it at once, so this list, and not a later one, takes the
    // class-wide values, and the caller gets a list already filled with budgets.
    list->view();
    return list;
}

std::shared_ptr<CustomPopoverController> BudgetsTableViewController::createPopoverWithDelegate(BudgetsTableViewControllerDelegate* delegate)
{
    return CustomPopoverController::createPopoverFor(create(), delegate);
}

void BudgetsTableViewController::setExtraCellsCount(long count) { s_extraCellsCount = count; }
void BudgetsTableViewController::prepearForTransferToAccountsShow() { s_transferShow = true; }

void BudgetsTableViewController::viewDidLoad()
{
    TLTableViewController::viewDidLoad();
    setClearsSelectionOnViewWillAppear(false);
    if (TLDynamicTableView* t = tableView()) {
        t->setBackgroundColor(QColor(0, 0, 0, 0));
        t->setSeparatorStyle(0);
    }
    budgets_ = userBudgets();
    // Options set before this point are lost; call setOptionalValues once the view is loaded.
    optionalLabels_.clear();
    optionalValues_.clear();
    long n = long(budgets_.size()) + s_extraCellsCount;
    // With 4 budgets, 1 extra row and the transfer flag set, n goes from 5 to 4. The flag is
    // cleared here so that it shortens one list, not the ones after it.
    if (n > 0 && s_transferShow) {
        --n;
        s_transferShow = false;
    }
    // The height is kept between 50 and 375 before 7 points are added: 1 budget gives 57, 4 give
    // 107 and 20 give 382, where the rest is reached by scrolling.
    const double h = std::max(50.0, kRowHeight * double(n));
    const Size s{300, std::min(375.0, h) + 7};
    setContentSizeForViewInPopover(s);
    view()->setFrameSize(s);
    // Back to zero, or the next list would count these extra rows too.
    s_extraCellsCount = 0;
    reloadTable();
}

BudgetsTableViewControllerDelegate* BudgetsTableViewController::delegate() const
{
    // A delegate that is a QObject is watched through the QPointer, which turns null when the
    // object is destroyed; the raw pointer is then stale and must not be handed out. A delegate of
    // another kind is not watched, so its owner must clear it or outlive the list.
    if (delegateIsObject_ && !delegateObject_)
        return nullptr;
    return delegate_;
}

void BudgetsTableViewController::setDelegate(BudgetsTableViewControllerDelegate* d)
{
    delegate_ = d;
    // The cast gives null for a null delegate or one that is not a QObject; the flag records which
    // case held, since a null QPointer alone could also mean a destroyed object.
    delegateObject_ = dynamic_cast<QObject*>(d);
    delegateIsObject_ = delegateObject_ != nullptr;
}

void BudgetsTableViewController::reloadTable()
{
    if (TLDynamicTableView* t = tableView())
        t->reloadData();
}

void BudgetsTableViewController::excludeBudget(const std::shared_ptr<Budget>& budget)
{
    // Shared pointers compare by address, so this needs the very object in the list; another
    // Budget with the same name stays.
    std::erase(budgets_, budget);
    reloadTable();
}

void BudgetsTableViewController::setOptionalValues(const QVariantList& values, const QStringList& labels)
{
    optionalValues_ = values;
    // The labels alone decide how many option rows there are. The height stays as it was set at
    // loading, so room for these rows has to be asked for earlier with setExtraCellsCount.
    optionalLabels_ = labels;
    reloadTable();
}

// With 2 options and 5 budgets there are 7 rows: 0 and 1 are options, 2 to 6 are budgets.
long BudgetsTableViewController::numberOfRowsInTableView(TableView*) { return optionRowCount() + long(budgets_.size()); }
long BudgetsTableViewController::tableViewNumberOfRowsInSection(TableView*, long) { return long(budgets_.size()); }

QString BudgetsTableViewController::identifierForRow(long row)
{
    return row < optionRowCount() ? kOptionRow : kBudgetRow;
}

View* BudgetsTableViewController::createTableCellViewForRow(long, const QString&)
{
    return BudgetsTableViewCell::create();
}

void BudgetsTableViewController::updateCellViewForDisplay(View* view, const IndexPath& path)
{
    auto* cell = dynamic_cast<BudgetsTableViewCell*>(view);
    if (!cell)
        return;
    const long options = optionRowCount();
    if (path.row < options) {
        // The 0 is a filler, as setOptionValue ignores its value argument.
        cell->setOptionValue(0, optionalLabels_.at(path.row), path);
    } else {
        const size_t i = size_t(path.row - options);
        // Guards against a row past the end of the budgets, which may have shrunk through
        // excludeBudget.
        if (i >= budgets_.size())
            return;
        cell->setBudget(budgets_[i], path);
    }
    cell->changeBackgroundColor(path.row == selectedKeyboardRow());
}

double BudgetsTableViewController::tableViewHeightForRowAtIndexPath(TableView*, const IndexPath&) { return kRowHeight; }

void BudgetsTableViewController::tableViewDidSelectRowAtIndexPath(TableView*, const IndexPath& path)
{
    processRowSelection(path.row);
}

void BudgetsTableViewController::processRowSelection(long row)
{
    // With 2 options, row 1 gives -1 and is ignored, while row 3 gives budget 1.
    const long i = row - optionRowCount();
    if (i < 0 || i >= long(budgets_.size()))
        return;
    if (BudgetsTableViewControllerDelegate* d = delegate())
        d->budgetDidSelected(budgets_[size_t(i)]);
}
