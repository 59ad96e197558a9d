/*
 * Fills one table from two sources, optional labels first and categories after them, so a row
 * number becomes a category index by taking off the number of labels. reloadData rebuilds the
 * category array; loading, a new mask, new optional rows and the watch on category changes all
 * lead to it. Drawing and selection split the rows in the same way and must stay in step. A choice
 * goes to the delegate, a raw pointer that is not owned, together with the list that sent it.
 */
#include "app/categories/CategoriesFlatTableViewController.h"

#include "app/categories/PickerSupport.h"
#include "app/toolkit/CustomPopoverController.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/Category.h"

using namespace platform::ui;

// ---------------------------------------------------------------------------
// The row view

CategoriesFlatTableViewCell::CategoriesFlatTableViewCell(const Rect& frame) : TLTableViewCell(frame)
{
    pickers::addIconAndName(*this, frame, 8, 24, 38, 6, 13);
}

void CategoriesFlatTableViewCell::setCategory(const std::shared_ptr<TLCategory>& category, const IndexPath&)
{
    textLabel()->setTextColor(Qt::white);
    if (!category) {
        // Indentation and picture are reset here as well as the text, so a cell that showed a
        // nested category before keeps nothing of it.
        setIndentationLevel(0);
        textLabel()->setStringValue(LSTR(QStringLiteral("LBL_NO_PARENT")));
        imageView()->setImage(QImage());
        return;
    }
    setIndentationWidth(30);
    // The level is the number of ancestors: a top category sits at level 0, its grandchild at
    // level 2, with 30 as the width of one level.
    setIndentationLevel(category->parentsCount());
    textLabel()->setStringValue(category->name());
    imageView()->setImage(pickers::categoryIcon(category->imageFileName(), false));
}

void CategoriesFlatTableViewCell::setOptionalLabel(const QString& label, const IndexPath&)
{
    textLabel()->setTextColor(Qt::white);
    setIndentationLevel(0);
    textLabel()->setStringValue(label);
    imageView()->setImage(QImage());
}

// ---------------------------------------------------------------------------
// The list

CategoriesFlatTableViewController::CategoriesFlatTableViewController()
    : TLTableViewController(QStringLiteral("CategoriesFlatTableViewController"))
{
}

CategoriesFlatTableViewController::~CategoriesFlatTableViewController() = default;

std::unique_ptr<CategoriesFlatTableViewController> CategoriesFlatTableViewController::create()
{
    auto list = std::make_unique<CategoriesFlatTableViewController>();
    list->view();
    return list;
}

std::shared_ptr<CustomPopoverController>
CategoriesFlatTableViewController::createPopoverWithDelegate(CategoriesFlatTableViewControllerDelegate* delegate, int categoryTypeMask)
{
    auto popover = CustomPopoverController::createPopoverFor(create(), delegate);
    // create() has already loaded the rows with the default mask, so setting the mask here also
    // reloads them. The list itself now belongs to the popover and is reached through its
    // controller.
    if (auto* list = qobject_cast<CategoriesFlatTableViewController*>(popover->controller()))
        list->setCategoryTypeMask(categoryTypeMask);
    return popover;
}

void CategoriesFlatTableViewController::viewDidLoad()
{
    TLTableViewController::viewDidLoad();
    setClearsSelectionOnViewWillAppear(false);
    // The rows are drawn in white, on a dark ground of their own.
    if (auto* root = dynamic_cast<TLView*>(view()))
        root->setBackgroundColor(QColor(52, 58, 68));
    clearTableBackground();
    setContentSizeForViewInPopover({200, std::max(44.0 * double(categoriesArray_.size()), 88.0)});
    reloadData();
    // The callback holds a guarded pointer, which turns null when the list is destroyed, so a late
    // change notice does nothing.
    QPointer<CategoriesFlatTableViewController> self(this);
    watch_ = std::make_unique<pickers::ReferenceDataWatch>(pickers::categoryChangeEvents(), [self] {
        if (self)
            self->reloadData();
    });
}

void CategoriesFlatTableViewController::viewWillAppear(bool animated)
{
    TLTableViewController::viewWillAppear(animated);
    // Each appearance starts without a choice; the rows are redrawn but the categories are not
    // fetched again.
    selectedCategory_ = nullptr;
    if (TLDynamicTableView* t = tableView())
        t->reloadData();
}

void CategoriesFlatTableViewController::setCategoryTypeMask(int mask)
{
    categoryTypeMask_ = mask;
    reloadData();
}

void CategoriesFlatTableViewController::setOptionalValues(const QVariantList& values, const QStringList& labels)
{
    // Values and labels are paired by index. The labels alone decide how many optional rows there
    // are.
    optionalValuesArray_ = values;
    optionalLabelsArray_ = labels;
    reloadData();
}

void CategoriesFlatTableViewController::reloadData()
{
    std::vector<ObjectPtr> walk;
    pickers::appendCategoriesDepthFirst(pickers::topCategories(), categoryTypeMask_, walk);
    // The array is rebuilt whole, so row positions from before a reload may no longer match.
    // selectedCategory_ shares ownership of its category and stays valid even if that category has
    // left the array.
    categoriesArray_.clear();
    for (const ObjectPtr& o : walk) {
        if (auto c = std::dynamic_pointer_cast<TLCategory>(o))
            categoriesArray_.push_back(c);
    }
    if (TLDynamicTableView* t = tableView())
        t->reloadData();
}

long CategoriesFlatTableViewController::tableViewNumberOfRowsInSection(TableView*, long)
{
    return long(optionalLabelsArray_.size()) + long(categoriesArray_.size());
}

View* CategoriesFlatTableViewController::createTableCellViewForRow(long, const QString&)
{
    return CategoriesFlatTableViewCell::create();
}

void CategoriesFlatTableViewController::updateCellViewForDisplay(View* view, const IndexPath& path)
{
    auto* cell = dynamic_cast<CategoriesFlatTableViewCell*>(view);
    if (!cell)
        return;
    // With 2 labels and 5 categories, row 1 shows the second label and row 4 shows category index
    // 2. Row 7 would match neither branch and leave the cell's content as it was.
    const long labels = long(optionalLabelsArray_.size());
    if (path.row < labels)
        cell->setOptionalLabel(optionalLabelsArray_.at(int(path.row)), path);
    else if (path.row - labels < long(categoriesArray_.size()))
        cell->setCategory(categoriesArray_[size_t(path.row - labels)], path);
    // Set on each pass, for rows with and without the keyboard mark, so a cell used again does not
    // keep an old highlight.
    cell->changeBackgroundColor(path.row == selectedKeyboardRow());
}

void CategoriesFlatTableViewController::tableViewDidSelectRowAtIndexPath(TableView*, const IndexPath& path)
{
    const long labels = long(optionalLabelsArray_.size());
    if (path.row < 0)
        return;
    if (path.row < labels) {
        // An optional row is no category, so it clears the earlier choice even when the label has
        // no value to report.
        selectedCategory_ = nullptr;
        if (delegate_ && path.row < optionalValuesArray_.size())
            delegate_->optionalValueDidSelected(optionalValuesArray_.at(int(path.row)), this);
        return;
    }
    const long i = path.row - labels;
    if (i >= long(categoriesArray_.size()))
        return;
    // The choice is stored before the delegate is called, so selectedCategory() already gives the
    // new category inside that call.
    selectedCategory_ = categoriesArray_[size_t(i)];
    if (delegate_)
        delegate_->categoryDidSelected(selectedCategory_, this);
}
