/*
 * Shows titles as rows and returns the value at the same index when a row is picked. The two lists
 * run in parallel: titles decide how many rows there are, values decide whether a pick has a
 * result. Clicks and keyboard picks end in the same selection method, which calls the delegate.
 */
#include "app/toolkit/CustomPopoverCustomValues.h"

#include "platform/ui/Controls.h"

using namespace platform::ui;

CustomPopoverCustomValuesCell::CustomPopoverCustomValuesCell(const Rect& frame) : TLTableViewCell(frame)
{
    // With the default 300 by 25 frame the label spans x 10 to 290, and the checkmark sits at x
    // 278, y 4.5. The label stretches with the cell, while the checkmark's flexible left margin
    // keeps it near the right edge.
    auto* label = new TextField({10, 0, frame.width() - 20, frame.height()}, false);
    label->setBordered(false);
    label->setDrawsBackground(false);
    label->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    addSubview(label);
    setTextLabel(label);
    checkmark_ = new ImageView(Rect(frame.width() - 22, (frame.height() - 16) / 2, 16, 16));
    checkmark_->setAutoresizingMask(View::MinXMargin);
    checkmark_->setHidden(true);
    addSubview(checkmark_);
    setImageView(checkmark_);
}

QFont CustomPopoverCustomValuesCell::textFont()
{
    return systemFont(12);
}

void CustomPopoverCustomValuesCell::setValueCell(const QString& title, const IndexPath& path)
{
    indexPath_ = path;
    if (TextField* l = textLabel()) {
        l->setFont(textFont());
        l->setTextColor(Qt::black);
        l->setStringValue(title);
    }
}

CustomPopoverCustomValues::CustomPopoverCustomValues() : TLTableViewController(QStringLiteral("CustomPopoverCustomValues")) {}

std::unique_ptr<CustomPopoverCustomValues> CustomPopoverCustomValues::create()
{
    auto list = std::make_unique<CustomPopoverCustomValues>();
    // Asking for the view loads it now, so the table is set up before the list goes into a
    // popover.
    list->view();
    return list;
}

std::shared_ptr<CustomPopoverController> CustomPopoverCustomValues::createPopoverWithDelegate(CustomPopoverCustomValuesDelegate* delegate)
{
    return CustomPopoverController::createPopoverFor(create(), delegate);
}

void CustomPopoverCustomValues::setDelegate(CustomPopoverCustomValuesDelegate* d)
{
    delegate_ = d;
    // The delegate interface is not a QObject, but the object behind it may be one, and then its
    // destruction can be noticed.
    delegateObject_ = dynamic_cast<QObject*>(d);
    // A null pointer alone could mean a plain delegate or a destroyed QObject; this flag tells
    // them apart. A plain delegate has to outlive the list or be reset with setDelegate.
    delegateIsObject_ = delegateObject_ != nullptr;
}

void CustomPopoverCustomValues::viewDidLoad()
{
    TLTableViewController::viewDidLoad();
    setClearsSelectionOnViewWillAppear(false);
    if (TLDynamicTableView* t = tableView()) {
        t->setBackgroundColor(QColor(0, 0, 0, 0));
        t->setSeparatorStyle(0);
    }
    // Shows items that were added before the table existed, when reloadData had nothing to reload.
    reloadData();
}

void CustomPopoverCustomValues::loadCustomItems(const QStringList& titles, const QVariantList& values)
{
    // Repeated calls add rows: three items and then two give five. Each call needs equally long
    // lists, since one missing value would shift the values of all rows added later.
    titles_ += titles;
    values_ += values;
    reloadData();
}

void CustomPopoverCustomValues::reloadData()
{
    if (TLDynamicTableView* t = tableView())
        t->reloadData();
}

long CustomPopoverCustomValues::tableViewNumberOfRowsInSection(TableView*, long)
{
    return long(titles_.size());
}

QString CustomPopoverCustomValues::identifierForRow(long)
{
    return QStringLiteral("Cell");
}

View* CustomPopoverCustomValues::createTableCellViewForRow(long, const QString& identifier)
{
    if (identifier != QLatin1String("Cell"))
        return nullptr;
    return TLTableViewCell::create<CustomPopoverCustomValuesCell>();
}

void CustomPopoverCustomValues::updateCellViewForDisplay(View* cell, const IndexPath& path)
{
    auto* c = dynamic_cast<CustomPopoverCustomValuesCell*>(cell);
    if (!c || path.row < 0 || path.row >= titles_.size())
        return;
    c->setValueCell(titles_.at(path.row), path);
    c->changeBackgroundColor(path.row == selectedKeyboardRow());
}

void CustomPopoverCustomValues::tableViewDidSelectRowAtIndexPath(TableView*, const IndexPath& path)
{
    // A delegate that has gone hears nothing.
    if (!delegate_ || (delegateIsObject_ && !delegateObject_))
        return;
    // Checked against the values, so a title without a value can be shown but picking it does
    // nothing.
    if (path.row < 0 || path.row >= values_.size())
        return;
    delegate_->optionalCustomValueDidSelected(values_.at(path.row), this);
}

void CustomPopoverCustomValues::processRowSelection(long row)
{
    if (row >= 0 && row < long(values_.size()))
        tableViewDidSelectRowAtIndexPath(tableView(), IndexPath::indexPathForRow(row));
}
