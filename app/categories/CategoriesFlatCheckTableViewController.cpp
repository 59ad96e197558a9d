/*
 * Shows the category tree as a flat popover list with search, expandable branches and single or
 * multiple choice, and reports picks to the delegate. A reload takes the top categories, flattens
 * them into categoriesArray_ and derives expandedCategoriesArray_ from them, one record per
 * category row in the table. Ticks live apart in checkedCategoriesArray_, so rebuilding the rows
 * does not lose them. Typing rebuilds just the records, from the top categories kept by the last
 * reload. Category rows start at firstCategoryRow(), so a record index and a table row differ by
 * that offset, and a change to the records has to reach the table rows and the expand buttons'
 * tags too.
 */
#include "app/categories/CategoriesFlatCheckTableViewController.h"

#include "app/toolkit/CustomPopoverController.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringExtensions.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Category.h"
#include "core/model/DataAccessor.h"
#include "core/model/User.h"

#include <QTimer>
#include <algorithm>
#include <numbers>

using namespace platform::ui;
using namespace pickers;

namespace {
const QString kCellSearchInvisible = QStringLiteral("CellSearchInvisible");
const QString kCellMultiSelectSwitch = QStringLiteral("CellMultiSelectSwitchIdentifier");
const QString kCellCreateCategory = QStringLiteral("CellCreateCategoryFromSearchIdentifier");
const QString kNewCategoryIcon = QStringLiteral("tl2_category_icon_179");
// An expand button carries its record index plus this base as its tag: record 4 gets 1004. A tag
// of -1 therefore decodes to -1001, which expandOrCollapseRecord rejects as out of range.
constexpr long kExpandTagBase = 1000;
constexpr long kSelectAllButtonTag = 10034;

// Shared by all lists in the process. A list copies it once, when its view loads, so a change
// affects lists loaded afterwards and leaves open ones as they are.
int classMask = int(CategoryType::Expense);

// The arrow image is drawn for the open state, so an expanded row uses the identity transform and
// a collapsed one this quarter turn.
QTransform collapsedArrow()
{
    QTransform t;
    t.rotateRadians(-std::numbers::pi / 2);
    return t;
}

bool isPseudo(const ObjectPtr& c)
{
    const CategoryInterface* ci = categoryOf(c);
    return ci && ci->type() == qint64(CategoryType::Uncategorised);
}

// The popover height for a number of rows: 25 each, 50 more, kept between
// 200 and 375, and 7 for the frame.
float popoverHeightForRows(long rows)
{
    // Four rows give 150, raised to 200, so 207 in all; ten rows give 300, so 307; from 13 rows on
    // the result stays at 382 and the list scrolls.
    return float(std::clamp(25.0 * double(rows) + 50.0, 200.0, 375.0) + 7.0);
}
} // namespace

// ---------------------------------------------------------------------------
// The row view

CategoriesFlatCheckTableViewCell::CategoriesFlatCheckTableViewCell(const Rect& frame) : TLTableViewCell(frame)
{
    addIconAndName(*this, frame, 2, 20, 27, 34, 12);

    // Placed from the right edge, with a flexible left margin, so the mark keeps its distance from
    // that edge when the row is widened.
    checkmark_ = new ImageView({frame.width() - 28, (frame.height() - 16) / 2, 16, 16});
    checkmark_->setImage(checkmarkImage());
    checkmark_->setImageScaling(ImageView::ProportionallyUpOrDown);
    checkmark_->unregisterDraggedTypes();
    checkmark_->setAutoresizingMask(View::MinXMargin);
    checkmark_->setHidden(true);
    addSubview(checkmark_);

    btnExpand_ = new TLImageButton({5, (frame.height() - 20) / 2, 20, 20});
    btnExpand_->setImage(expandArrowImage());
    btnExpand_->setImageRect({5, 5, 10, 10});
    btnExpand_->setHandleMouseDownEvent(true);
    btnExpand_->setHidden(true);
    addSubview(btnExpand_);
}

CategoriesFlatCheckTableViewCell* CategoriesFlatCheckTableViewCell::create()
{
    return TLTableViewCell::create<CategoriesFlatCheckTableViewCell>();
}

// Fills a row view, which may have shown another category before. Call it ahead of
// showCheckmark(), since it sets isExpanding_, and that decides whether showCheckmark() does
// anything. If the record's category no longer exists, the row keeps its earlier content apart
// from the index path.
void CategoriesFlatCheckTableViewCell::setCategory(const ExpandedCategory& record, const IndexPath& path)
{
    indexPath_ = path;
    const ObjectPtr entry = record.category.lock();
    const CategoryInterface* c = categoryOf(entry);
    if (!c)
        return;
    // Anything that is not income turns red here, including the "no category" entry;
    // updateCellViewForDisplay recolours that one to suit the list's type.
    if (c->type() == qint64(CategoryType::Income))
        showCategoryIconAsGreen(record);
    else
        showCategoryIconAsRed(record);
    textLabel()->setStringValue(c->name());
    setIndentationWidth(25);
    // The extra level leaves room for the arrow left of the icon. A top category is indented 25
    // with its arrow at 5; its child is indented 50 with its arrow at 30.
    setIndentationLevel(c->parentsCount() + 1);
    Rect f = btnExpand_->frame();
    f.origin.x = c->parentsCount() * 25 + 5;
    btnExpand_->setFrame(f);
    if (hasChildCategories(entry)) {
        // Despite the name, this flag means "has subcategories", not "is open". The check mark
        // must be hidden right here, because showCheckmark() returns early for such rows and a
        // reused view would otherwise keep its old mark.
        isExpanding_ = true;
        btnExpand_->setHidden(false);
        checkmark_->setHidden(true);
        btnExpand_->setImageViewTransform(record.isExpanded ? QTransform() : collapsedArrow());
    } else {
        isExpanding_ = false;
        btnExpand_->setHidden(true);
    }
    textLabel()->setTextColor(Qt::black);
}

void CategoriesFlatCheckTableViewCell::setOptionalLabel(const QString& label, const IndexPath& path)
{
    indexPath_ = path;
    textLabel()->setTextColor(Qt::black);
    btnExpand_->setHidden(true);
    // Must be cleared before showCheckmark(false) below; a view last used for a parent category
    // would otherwise ignore that call.
    isExpanding_ = false;
    setIndentationLevel(0);
    textLabel()->setStringValue(label);
    imageView()->setImage(QImage());
    showCheckmark(false);
}

void CategoriesFlatCheckTableViewCell::showCheckmark(bool show)
{
    // Rows of categories with subcategories never show a check mark.
    if (isExpanding_)
        return;
    checkmark_->setHidden(!show);
}

void CategoriesFlatCheckTableViewCell::showCategoryIconAsGreen(const ExpandedCategory& record)
{
    const CategoryInterface* c = categoryOf(record.category.lock());
    imageView()->setImage(categoryIcon(c ? c->imageFileName() : QString(), true));
}

void CategoriesFlatCheckTableViewCell::showCategoryIconAsRed(const ExpandedCategory& record)
{
    const CategoryInterface* c = categoryOf(record.category.lock());
    imageView()->setImage(categoryIcon(c ? c->imageFileName() : QString(), false));
}

// ---------------------------------------------------------------------------
// Creation and configuration

CategoriesFlatCheckTableViewController::CategoriesFlatCheckTableViewController()
    : TLTableViewController(QStringLiteral("CategoriesFlatCheckTableViewController"))
{
}

CategoriesFlatCheckTableViewController::~CategoriesFlatCheckTableViewController() = default;

// Call this before create(): the view is loaded in there, and that is when the mask is copied into
// the list.
void CategoriesFlatCheckTableViewController::setClassCategoryTypeMask(int mask)
{
    classMask = mask;
}

int CategoriesFlatCheckTableViewController::classCategoryTypeMask()
{
    return classMask;
}

std::unique_ptr<CategoriesFlatCheckTableViewController> CategoriesFlatCheckTableViewController::create()
{
    auto list = std::make_unique<CategoriesFlatCheckTableViewController>();
    // Loads the view at once, so viewDidLoad has run before the caller configures the list. If it
    // ran later, it would overwrite a type mask set in between with the class-wide one.
    list->view();
    return list;
}

std::shared_ptr<CustomPopoverController>
CategoriesFlatCheckTableViewController::createPopoverWithDelegate(CategoriesFlatCheckTableViewControllerDelegate* delegate)
{
    return CustomPopoverController::createPopoverFor(create(), delegate);
}

void CategoriesFlatCheckTableViewController::viewDidLoad()
{
    TLTableViewController::viewDidLoad();
    setClearsSelectionOnViewWillAppear(false);
    clearTableBackground();
    // This reloads the list, and the row count below depends on it: before it,
    // expandedCategoriesArray_ has no records to count.
    setCategoryTypeMask(classMask);
    const long rows = long(optionalLabelsArray_.size()) + long(expandedCategoriesArray_.size()) + switchRows() + selectAllRows() - 1;
    // With 8 category rows and nothing else, rows is 7, so p is 225 + 7 = 232 and the height kept
    // for the selection is 210.
    const float p = popoverHeightForRows(rows);
    setContentSizeForViewInPopover({300, p});
    currentPopOverHeightSelected_ = p - 22;
    // The list keeps the stand-in of its next load.
    withoutCategoryCat_ = nullptr;
    showSelectAllButton_ = multiselect_;
    reloadData();
    // The callbacks capture a bare this, so the watch must not outlive the list; as a member held
    // by unique_ptr it goes when the list goes. On a user switch all ticks are dropped, since they
    // refer to the previous user's categories.
    watch_ = std::make_unique<ReferenceDataWatch>(
        categoryChangeEvents(),
        [this] { reloadData(); },
        [this](const Notification& n) {
            // A deleted category can no longer be chosen.
            if (n.name == tallora_events::CategoryDeleted && n.object)
                removeEntry(checkedCategoriesArray_, n.object);
            else if (n.name == tallora_events::UserSwitched)
                checkedCategoriesArray_.clear();
        });
}

void CategoriesFlatCheckTableViewController::setCategoryTypeMask(int mask)
{
    categoryTypeMask_ = mask;
    reloadData();
}

// Turning multiple choice off keeps just the first tick: of three checked categories, the one
// ticked earliest in the array remains. Turning it on offers the select-all button unless the
// multi-select switch is shown, so set the switch's visibility first.
void CategoriesFlatCheckTableViewController::setMultiselect(bool m)
{
    multiselect_ = m;
    if (m) {
        showSelectAllButton_ = !showMultiSelectSwitchView_;
    } else {
        if (checkedCategoriesArray_.size() > 1)
            checkedCategoriesArray_.resize(1);
        showSelectAllButton_ = false;
    }
    reloadData();
}

// setMultiselect() overwrites this flag, so call this one after it when both are used.
void CategoriesFlatCheckTableViewController::setShowSelectAllButton(bool s)
{
    showSelectAllButton_ = s;
    reloadData();
}

void CategoriesFlatCheckTableViewController::setShowMultiSelectSwitchView(bool s)
{
    if (showMultiSelectSwitchView_ == s)
        return;
    showMultiSelectSwitchView_ = s;
    reloadData();
}

// The two lists run in parallel: picking label i reports value i. Rows are made from the labels,
// and a label without a value reports nothing when picked. Any label at all turns the list into a
// plain picker, where a click reports its choice and ticks nothing.
void CategoriesFlatCheckTableViewController::setOptionalValues(const QVariantList& values, const QStringList& labels)
{
    optionalValuesArray_ = values;
    optionalLabelsArray_ = labels;
    reloadData();
}

void CategoriesFlatCheckTableViewController::setForcedCategoriesToShow(const std::vector<ObjectPtr>& categories)
{
    forcedCategoriesToShowArray_ = categories;
    reloadData();
}

void CategoriesFlatCheckTableViewController::showOnlyCategories(const std::vector<ObjectPtr>& categories)
{
    // The reload comes before the flag is set, so on the first call the reduction below starts
    // from the full list of the current type.
    reloadData();
    showOnlySpecifiedCategories_ = true;
    std::vector<ObjectPtr> reduced;
    for (const ObjectPtr& c : categoriesArray_) {
        if (containsEntry(categories, c))
            reduced.push_back(c);
    }
    categoriesArray_ = reduced;
    const long rows = long(optionalLabelsArray_.size()) + switchRows() + long(categoriesArray_.size()) + selectAllRows() - 1;
    currentPopOverHeightSelected_ = popoverHeightForRows(rows) - 22;
    // Must be stored before loadMainCategories(), which reads it through hasShownOnlyDescendant()
    // to decide which parents stay as mere headings.
    forcedBudgetsToShowArray_ = categories;
    loadMainCategories();
    refreshTable();
}

// Turns the exclusion into a list of what remains: with A, B and C listed, excluding B shows only
// A and C. That list is fixed at this moment, so a category created later is not part of it.
void CategoriesFlatCheckTableViewController::excludeFromDisplayedCategoriesTheNextCategories(const std::vector<ObjectPtr>& categories)
{
    std::vector<ObjectPtr> rest;
    for (const ObjectPtr& c : categoriesArray_) {
        if (!containsEntry(categories, c))
            rest.push_back(c);
    }
    showOnlyCategories(rest);
}

// ---------------------------------------------------------------------------
// Matching

const QString& CategoriesFlatCheckTableViewController::foldedName(const ObjectPtr& c)
{
    // Search compares every name on each keystroke, so the folded form is computed once per
    // object. The key is a bare pointer, which does not keep the category alive; reloadData
    // therefore empties the cache, or a renamed category, or a new one at a reused address, would
    // be matched by an old name.
    auto it = foldedNames_.find(c.get());
    if (it == foldedNames_.end()) {
        const CategoryInterface* ci = categoryOf(c);
        it = foldedNames_.emplace(c.get(), foldedForDecomposedSearch(ci ? ci->name() : QString())).first;
    }
    return it->second;
}

bool CategoriesFlatCheckTableViewController::nameContainsSearch(const ObjectPtr& c)
{
    // An empty search matches everything. The test reads one member and the comparison another, so
    // currentSearchString_ and foldedSearch_ must be changed together.
    if (currentSearchString_.isEmpty())
        return true;
    return containFoldedSubString(foldedName(c), foldedSearch_);
}

// True when the category or something below it matches, which keeps the path to a hit visible:
// with "Food" above "Coffee", the search "cof" holds for both. While only given categories are
// shown, a child outside them is skipped along with its branch.
bool CategoriesFlatCheckTableViewController::matchesSearch(const ObjectPtr& c)
{
    if (currentSearchString_.isEmpty() || nameContainsSearch(c))
        return true;
    for (const ObjectPtr& k : childCategories(c)) {
        if (showOnlySpecifiedCategories_ && !isShownOnly(k))
            continue;
        if (matchesSearch(k))
            return true;
    }
    return false;
}

bool CategoriesFlatCheckTableViewController::hasShownOnlyDescendant(const ObjectPtr& c) const
{
    auto parent = std::dynamic_pointer_cast<TLCategory>(c);
    if (!parent)
        return false;
    // Goes through the allowed categories instead of down the tree. Entries that are not a
    // TLCategory have no place in the hierarchy and are passed over.
    for (const ObjectPtr& s : forcedBudgetsToShowArray_) {
        auto k = std::dynamic_pointer_cast<TLCategory>(s);
        if (k && k->subcategoryOf(parent))
            return true;
    }
    return false;
}

std::vector<ObjectPtr> CategoriesFlatCheckTableViewController::rowChildren(const ObjectPtr& c) const
{
    // A child of another type than the list's never shows (its branch is
    // left out, as the full list leaves it out).
    std::vector<ObjectPtr> out;
    for (const ObjectPtr& k : childCategories(c)) {
        if (passesTypeMask(k, categoryTypeMask_))
            out.push_back(k);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Building the rows

void CategoriesFlatCheckTableViewController::reloadData()
{
    // The order matters: the flat list and the top categories come first, then the create row and
    // the base records that use them, then the branches opened for ticked categories, and the
    // redraw last. Rebuilding from scratch also closes branches opened by hand, unless they hold a
    // tick.
    categoriesArray_.clear();
    foldedNames_.clear();
    // Made only when missing, so the row and a tick on it keep naming one object from reload to
    // reload. Records refer to their category weakly, which makes this member the owner that keeps
    // the entry alive.
    if (!withoutCategoryCat_) {
        DataAccessor* accessor = TalloraManager::sharedManager()->dataAccessor();
        ObjectPtr fake = accessor ? accessor->createCategoryWithName(LSTR(QStringLiteral("LBL_UNCAT_TRANSACTIONS")), QString(), nullptr, 0,
                                                                     int(CategoryType::Uncategorised))
                                  : nullptr;
        withoutCategoryCat_ = fake ? fake : ObjectPtr(CategoryFake::noneCategory());
    }
    topCategories_ = topCategories();
    std::vector<ObjectPtr> tops = topCategories_;
    if (categoriesReportMode_)
        tops.push_back(withoutCategoryCat_);
    // Checked categories that left the store are no longer offered.
    std::erase_if(checkedCategoriesArray_, [](const ObjectPtr& c) {
        // An entry that is not a TLCategory comes out of the cast as null and is kept, since it
        // was never in the store.
        auto stored = std::dynamic_pointer_cast<TLCategory>(c);
        return stored && (stored->isDeleted() || !stored->user());
    });
    addCategories(tops);
    updateCreateRow();
    loadMainCategories();
    loadWithChecked();
    refreshTable();
    if (!checkedCategoriesArray_.empty() && tableView() && !expandedCategoriesArray_.empty()) {
        // Scrolls to the first ticked category in row order: with the category rows starting at 1,
        // a tick on record 4 scrolls to row 5. If no ticked category has a row, for example
        // because the search hides it, the last category row is used instead.
        long found = -1;
        for (size_t i = 0; i < expandedCategoriesArray_.size() && found < 0; ++i) {
            if (isChecked(expandedCategoriesArray_[i]->category.lock()))
                found = long(i);
        }
        if (found < 0)
            found = long(expandedCategoriesArray_.size()) - 1;
        tableView()->scrollRowToVisible(firstCategoryRow() + found);
    }
}

// Appends to categoriesArray_ without emptying it; a caller that wants a fresh list clears it
// first, as reloadData does.
void CategoriesFlatCheckTableViewController::addCategories(const std::vector<ObjectPtr>& categories)
{
    appendCategoriesDepthFirst(categories, categoryTypeMask_, categoriesArray_, [this](const ObjectPtr& c) {
        return !showOnlySpecifiedCategories_ || isShownOnly(c);
    });
}

void CategoriesFlatCheckTableViewController::appendRecordOnce(const std::shared_ptr<ExpandedCategory>& r)
{
    // Compares record pointers, not categories. It stops one record from being added twice, which
    // loadMainCategories relies on, but two records made for the same category would both get in.
    if (std::find(expandedCategoriesArray_.begin(), expandedCategoriesArray_.end(), r) == expandedCategoriesArray_.end())
        expandedCategoriesArray_.push_back(r);
}

// Rebuilds the category rows from the kept top categories. Outside a search and the show-only mode
// the result is the collapsed top level; loadWithChecked() is the separate step that opens
// branches with ticks.
void CategoriesFlatCheckTableViewController::loadMainCategories()
{
    std::vector<ObjectPtr> tops = topCategories_;
    if (!categoriesArray_.empty() && categoriesReportMode_)
        tops.push_back(withoutCategoryCat_);
    expandedCategoriesArray_.clear();
    std::vector<ObjectPtr> unselectable;
    const bool searching = !currentSearchString_.isEmpty();
    for (const ObjectPtr& c : tops) {
        if (!passesTypeMask(c, categoryTypeMask_))
            continue;
        if (showOnlySpecifiedCategories_ && !isShownOnly(c)) {
            // A parent that is not allowed itself stays as a heading when an allowed category lies
            // below it, and is noted as unselectable; without one, its whole branch is left out.
            if (!hasShownOnlyDescendant(c))
                continue;
            if (!containsEntry(unselectable, c) && !containsEntry(categoriesArray_, c))
                unselectable.push_back(c);
        }
        auto r = std::make_shared<ExpandedCategory>(c);
        if (showOnlySpecifiedCategories_)
            r->isExpanded = true;
        if (matchesSearch(c)) {
            if ((showOnlySpecifiedCategories_ || searching) && hasChildCategories(c))
                r->isExpanded = true;
            appendRecordOnce(r);
        }
        bool expandAll = false;
        // A hit on the top category's own name shows its children whether they match or not:
        // "food" brings up "Food" with "Bread" below it. The record may have been added just above
        // already, hence the add-once helper.
        if (searching && nameContainsSearch(c)) {
            appendRecordOnce(r);
            r->isExpanded = true;
            expandAll = true;
        }
        // Runs right after the parent's record was added, so the children land directly below it
        // and the flat array keeps the tree's order.
        if (searching || showOnlySpecifiedCategories_)
            automaticExpandCategoryLevels(c, expandAll);
    }
    setUnselectableCategories(unselectable);
    if (searching) {
        // Removes leaves that came in only because their parent was opened. For "latte" in Food >
        // Cafe > (Latte, Mocha), Cafe matches through Latte and brings both leaves in; Mocha goes
        // here, as neither its name nor Cafe's contains the text. Parents stay, and so do leaves
        // whose direct parent matches by name.
        std::erase_if(expandedCategoriesArray_, [this](const std::shared_ptr<ExpandedCategory>& r) {
            const ObjectPtr c = r->category.lock();
            if (!c)
                return true;
            if (hasChildCategories(c) || nameContainsSearch(c))
                return false;
            const ObjectPtr parent = parentCategoryOf(c);
            return !(parent && nameContainsSearch(parent));
        });
    }
}

// Adds the rows below a parent depth first, each child followed by its own children. With
// expandAll set, children are taken even without a match, and a child that was opened passes this
// on to its own children; the final pass in loadMainCategories thins out the surplus leaves.
void CategoriesFlatCheckTableViewController::automaticExpandCategoryLevels(const ObjectPtr& parent, bool expandAll)
{
    const bool searching = !currentSearchString_.isEmpty();
    for (const ObjectPtr& k : rowChildren(parent)) {
        if (showOnlySpecifiedCategories_ && !isShownOnly(k) && !hasShownOnlyDescendant(k))
            continue;
        auto r = std::make_shared<ExpandedCategory>(k);
        if (matchesSearch(k) || expandAll) {
            if (hasChildCategories(k) && (showOnlySpecifiedCategories_ || searching))
                r->isExpanded = true;
            appendRecordOnce(r);
        }
        if (!(!searching && expandAll && !showOnlySpecifiedCategories_))
            automaticExpandCategoryLevels(k, r->isExpanded || expandAll);
    }
}

// Returns an index into the records, not a table row; add firstCategoryRow() for that. -1 means
// the category has no row now, because its branch is closed or it is filtered out.
long CategoriesFlatCheckTableViewController::rowOfCategory(const ObjectPtr& c) const
{
    for (size_t i = 0; i < expandedCategoriesArray_.size(); ++i) {
        if (expandedCategoriesArray_[i]->category.lock() == c)
            return long(i);
    }
    return -1;
}

// Opens the branches above ticked categories, so that a tick is not hidden in a closed one. Ticks
// whose own name does not match the search are passed over.
void CategoriesFlatCheckTableViewController::loadWithChecked()
{
    if (checkedCategoriesArray_.empty())
        return;
    const std::vector<ObjectPtr> checked = checkedCategoriesArray_;
    for (const ObjectPtr& k : checked) {
        if (!nameContainsSearch(k))
            continue;
        const CategoryInterface* ci = categoryOf(k);
        if (!ci)
            continue;
        for (const auto& ancestor : ci->parentsArray()) {
            const ObjectPtr a = ancestor;
            long at = rowOfCategory(a);
            if (at >= 0) {
                // An open record already has its children among the rows, so adding them again
                // would show them twice. This happens when two ticked categories share a parent:
                // the first opens it, the second finds it open.
                const bool was = expandedCategoriesArray_[size_t(at)]->isExpanded;
                expandedCategoriesArray_[size_t(at)]->isExpanded = true;
                if (was)
                    continue;
            } else {
                // An ancestor without a row of its own gets its children appended at the end. One
                // found at index 2 with three children gets them at 3, 4 and 5.
                at = long(expandedCategoriesArray_.size()) - 1;
            }
            for (const ObjectPtr& child : rowChildren(a)) {
                if (showOnlySpecifiedCategories_ && !isShownOnly(child))
                    continue;
                ++at;
                expandedCategoriesArray_.insert(expandedCategoriesArray_.begin() + at, std::make_shared<ExpandedCategory>(child));
            }
        }
    }
}

void CategoriesFlatCheckTableViewController::updateCreateRow()
{
    // The row is offered only when no top category of this type has the typed name, ignoring case.
    // With "Food" present, "food" gives no create row but "foo" does. Subcategories are not looked
    // at, so the name of one can still be offered as a new top category.
    createRowShown_ = false;
    if (currentSearchString_.isEmpty())
        return;
    // The top-level categories of the last reload answer the facade's
    // name-and-type lookup without a fetch per keystroke.
    for (const ObjectPtr& c : topCategories_) {
        const CategoryInterface* ci = categoryOf(c);
        if (ci && ci->type() == categoryTypeMask_ && ci->name().compare(currentSearchString_, Qt::CaseInsensitive) == 0)
            return;
    }
    createRowShown_ = true;
}

// Stores the text in both forms but leaves the rows alone; it takes effect at the next reload.
// doSearch() stores the text and rebuilds the rows.
void CategoriesFlatCheckTableViewController::setCurrentSearchString(const QString& s)
{
    currentSearchString_ = s;
    foldedSearch_ = foldedForDecomposedSearch(s);
}

void CategoriesFlatCheckTableViewController::doSearch(const QString& text)
{
    currentSearchString_ = text;
    foldedSearch_ = foldedForDecomposedSearch(text);
    // The rows are about to change, so the old cursor number would point at some other row.
    setSelectedKeyboardRow(-1);
    updateCreateRow();
    loadMainCategories();
    loadWithChecked();
    refreshTable();
}

void CategoriesFlatCheckTableViewController::refreshTable()
{
    if (TLDynamicTableView* t = tableView())
        t->reloadData();
}

// With 0 the redraw waits until control is back in the event loop, so a row callback can finish
// before the table reloads under it. The timer is bound to this object and lapses if the list is
// destroyed first.
void CategoriesFlatCheckTableViewController::scheduleRefresh(int milliseconds)
{
    QPointer<CategoriesFlatCheckTableViewController> self(this);
    QTimer::singleShot(milliseconds, this, [self] {
        if (self)
            self->refreshTable();
    });
}

// ---------------------------------------------------------------------------
// Table hooks

long CategoriesFlatCheckTableViewController::firstCategoryRow() const
{
    // Row order: the thin search row, the switch, the select-all button, the optional labels, the
    // categories, the create row. With a select-all button and two labels but no switch,
    // categories start at 1 + 0 + 1 + 2 = 4.
    return 1 + switchRows() + selectAllRows() + long(optionalLabelsArray_.size());
}

long CategoriesFlatCheckTableViewController::rowCount() const
{
    return firstCategoryRow() + long(expandedCategoriesArray_.size()) + (createRowShown_ ? 1 : 0);
}

long CategoriesFlatCheckTableViewController::tableViewNumberOfRowsInSection(TableView*, long)
{
    return rowCount();
}

QString CategoriesFlatCheckTableViewController::identifierForRow(long row)
{
    // The row order is written out here, in firstCategoryRow() and in updateCellViewForDisplay();
    // a new kind of row has to be added to all three. Optional labels and categories share one
    // identifier, so a view may change from one to the other.
    if (row == 0)
        return kCellSearchInvisible;
    if (showMultiSelectSwitchView_ && row == 1)
        return kCellMultiSelectSwitch;
    if (showSelectAllButton_ && row == 1 + switchRows())
        return kCellSelectAllButton;
    if (createRowShown_ && row == rowCount() - 1)
        return kCellCreateCategory;
    return kCell;
}

double CategoriesFlatCheckTableViewController::tableViewHeightForRowAtIndexPath(TableView*, const IndexPath& path)
{
    const QString id = identifierForRow(path.row);
    if (id == kCellSearchInvisible)
        return 1;
    if (id == kCellMultiSelectSwitch)
        return 40;
    return 25;
}

View* CategoriesFlatCheckTableViewController::createTableCellViewForRow(long, const QString& identifier)
{
    if (identifier == kCellSearchInvisible) {
        auto* cell = new TLTableViewCell({0, 0, 300, 1});
        searchCell_ = cell;
        return cell;
    }
    if (identifier == kCellMultiSelectSwitch) {
        const double w = tableView() ? tableView()->width() : 300;
        auto* cell = new TLTableViewCell({0, 0, w, 40});
        auto* field = new Button({10, 0, w - 20, 40}, Button::Type::Switch, false);
        field->setTitle(LSTR(QStringLiteral("LBL_SPLIT_TR_IN_MULTIPLE_CATEGORIES")));
        // The state is set before the handler is attached, so it cannot trigger fieldDidChanged()
        // and a reload while the table is still building this row.
        field->setState(multiselect_ ? Button::On : Button::Off);
        // The handler holds a guarded pointer and does nothing once the list is gone, should the
        // button still fire then.
        QPointer<CategoriesFlatCheckTableViewController> self(this);
        field->setHandler([self](Control* c) {
            if (self)
                self->fieldDidChanged(static_cast<Button*>(c));
        });
        cell->addSubview(field);
        showMultiSelectSwitchField_ = field;
        return cell;
    }
    if (identifier == kCellSelectAllButton) {
        auto* cell = new TLTableViewCell({42, 0, 215, 23});
        QPointer<CategoriesFlatCheckTableViewController> self(this);
        auto* button = makeSelectAllButton(0, isAllCategoriesSelected(), QColor(80, 80, 80), [self] {
            if (self)
                self->tapSelectAllButton();
        });
        button->setTag(kSelectAllButtonTag);
        cell->addSubview(button);
        selectAllButton_ = button;
        return cell;
    }
    return new CategoriesFlatCheckTableViewCell({0, 0, 300, 25});
}

void CategoriesFlatCheckTableViewController::updateCellViewForDisplay(View* view, const IndexPath& path)
{
    const long row = path.row;
    const long t = firstCategoryRow();
    auto* cell = dynamic_cast<CategoriesFlatCheckTableViewCell*>(view);
    if (cell && createRowShown_ && row == rowCount() - 1) {
        // The create row borrows the category layout through a temporary entry that is not in the
        // store. A record refers to it weakly, so createRowCategory_ keeps it alive after this
        // call.
        auto fake = std::make_shared<CategoryFake>();
        fake->setName(fillPlaceholders(LSTR(QStringLiteral("LBL_CREATE_CATEGORY_A")), {currentSearchString_}));
        fake->setImageFileName(kNewCategoryIcon);
        fake->setUser(TalloraManager::sharedManager()->getUser());
        createRowCategory_ = fake;
        ExpandedCategory record(fake);
        cell->setCategory(record, path);
        cell->showCheckmark(false);
        if (categoryTypeMask_ == int(CategoryType::Expense))
            cell->showCategoryIconAsRed(record);
        else
            cell->showCategoryIconAsGreen(record);
    } else if (cell && row != 0) {
        const long optionalFirst = 1 + switchRows() + selectAllRows();
        if (row >= optionalFirst && row < t) {
            cell->setOptionalLabel(optionalLabelsArray_.value(int(row - optionalFirst)), path);
        } else if (row >= t && row - t < long(expandedCategoriesArray_.size())) {
            const ExpandedCategory& record = *expandedCategoriesArray_[size_t(row - t)];
            const ObjectPtr c = record.category.lock();
            cell->setCategory(record, path);
            cell->showCheckmark(isChecked(c));
            // This entry is neither income nor expense, so its icon takes the colour of the list's
            // type in place of the one setCategory() chose.
            if (isPseudo(c)) {
                if (categoryTypeMask_ == int(CategoryType::Expense))
                    cell->showCategoryIconAsRed(record);
                else
                    cell->showCategoryIconAsGreen(record);
            }
            TLImageButton* expand = cell->btnExpand();
            // With category rows starting at 3, table row 7 holds record 4 and gets tag 1004. The
            // number is right only until rows are inserted or removed above it, which is why
            // expandOrCollapseRecord() resets the tags.
            expand->setTag(row - t + kExpandTagBase);
            QPointer<CategoriesFlatCheckTableViewController> self(this);
            expand->setHandler([self](Control* b) {
                if (self)
                    self->doExpandCategory(static_cast<Button*>(b));
            });
        }
    }
    if (identifierForRow(row) == kCellSelectAllButton)
        updateSelectAllTitle();
    if (auto* c = dynamic_cast<TLTableViewCell*>(view))
        c->changeBackgroundColor(row == selectedKeyboardRow());
}

bool CategoriesFlatCheckTableViewController::tableViewShouldSelectRow(TableView*, long row)
{
    // The host hears of the click before the row is judged, so it is told even when the selection
    // is refused.
    if (delegate_)
        delegate_->clickReceived();
    if (row <= long(optionalLabelsArray_.size()) || (createRowShown_ && row == rowCount() - 1))
        return true;
    const long i = row - firstCategoryRow();
    if (i < 0 || i >= long(expandedCategoriesArray_.size()))
        return false;
    const ObjectPtr c = expandedCategoriesArray_[size_t(i)]->category.lock();
    // A heading kept just for its children cannot be chosen, but one that is already ticked can
    // still be clicked, so the tick can be removed.
    if (!isChecked(c) && containsEntry(unselectableCategories_, c))
        return false;
    return true;
}

CategoriesFlatCheckTableViewCell* CategoriesFlatCheckTableViewController::cellAtRow(long row) const
{
    return tableView() ? dynamic_cast<CategoriesFlatCheckTableViewCell*>(tableView()->cellForRowAtIndex(row)) : nullptr;
}

// Handles mouse and Return key alike. The create row is dealt with first, then selections caused
// by a collapse, then rows that are no choice. What is left goes to the plain picker if there are
// optional labels, or else to one of three tick modes: whole branches, leaves only, or a single
// category.
void CategoriesFlatCheckTableViewController::tableViewDidSelectRowAtIndexPath(TableView*, const IndexPath& path)
{
    const long row = path.row;
    const long t = firstCategoryRow();
    TLDynamicTableView* table = tableView();
    const bool isCreateRow = createRowShown_ && row == rowCount() - 1;
    ObjectPtr k;
    if (isCreateRow) {
        TalloraManager* m = TalloraManager::sharedManager();
        auto created = m->createCategoryForUser(m->getUser(), currentSearchString_, kNewCategoryIcon, nullptr, categoryTypeMask_);
        if (!created) {
            logMessage("General", LogLevel::Warning, "The category %@ could not be created", currentSearchString_);
            return;
        }
        // With multiple choice the new category is ticked and the reload inside checkCategories()
        // redraws everything, so nothing is left to do. Otherwise it continues in k as if its row
        // had been clicked, and the branches below need no record for it.
        if (multiselect_) {
            addCategories({created});
            checkCategories({created});
            return;
        }
        k = created;
    }
    if (hasExpandedUsingButton_) {
        // The selection came from a collapse, not from a choice.
        setSelectedKeyboardRow(row);
        hasExpandedUsingButton_ = false;
        scheduleRefresh(0);
        return;
    }
    if (row == 0 || identifierForRow(row) == kCellMultiSelectSwitch || identifierForRow(row) == kCellSelectAllButton)
        return;
    setSelectedKeyboardRow(row);
    if (table) {
        // Takes the old highlight off the visible rows at once; the redraw scheduled below then
        // paints the new cursor row.
        for (View* v : table->visibleCells()) {
            if (auto* c = dynamic_cast<TLTableViewCell*>(v))
                c->changeBackgroundColor(false);
        }
    }
    scheduleRefresh(0);

    const long index = row - t;
    const bool isCategoryRow = index >= 0 && index < long(expandedCategoriesArray_.size());
    if (!optionalLabelsArray_.isEmpty()) {
        // With optional rows the list is a plain picker.
        if (row < t) {
            // Undoes the row offset to find the label's position: without switch or select-all
            // button, row 2 is the second label and reports value 1.
            const int i = int(row - 1 - switchRows() - selectAllRows());
            if (delegate_ && i >= 0 && i < optionalValuesArray_.size())
                delegate_->optionalValueDidSelected(optionalValuesArray_.at(i));
        } else if (isCreateRow) {
            if (delegate_)
                delegate_->categoryDidSelected(k);
        } else if (isCategoryRow) {
            const ObjectPtr c = expandedCategoriesArray_[size_t(index)]->category.lock();
            // When parents cannot be chosen, a click on one opens or closes its branch and the
            // picker stays enabled for the actual choice.
            if (hasChildCategories(c) && !isParentCategoriesSelectable_) {
                expandOrCollapseRecord(index);
                return;
            }
            if (delegate_)
                delegate_->categoryDidSelected(c);
        } else {
            return;
        }
        // The host closes the popover.
        if (table)
            table->setEnabled(false);
        return;
    }
    if (!k) {
        if (!isCategoryRow)
            return;
        // k is still null here unless the category was just created. The record's reference is
        // weak, so a category that is gone yields null and the click does nothing.
        k = expandedCategoriesArray_[size_t(index)]->category.lock();
        if (!k)
            return;
    }
    const bool was = isChecked(k);
    CategoriesFlatCheckTableViewCell* cell = cellAtRow(row);
    if (multiselect_ && isParentCategoriesSelectable_) {
        if (cell)
            cell->showCheckmark(!was);
        if (was)
            removeEntry(checkedCategoriesArray_, k);
        else
            checkedCategoriesArray_.push_back(k);
        // The whole branch follows the clicked parent, including categories in closed branches:
        // those have no row to update but are still ticked or unticked in the array.
        for (const ObjectPtr& d : descendantCategories(k)) {
            const long at = rowOfCategory(d);
            if (at >= 0) {
                if (auto* dc = cellAtRow(t + at))
                    dc->showCheckmark(!was);
            }
            if (was)
                removeEntry(checkedCategoriesArray_, d);
            else if (!isChecked(d))
                checkedCategoriesArray_.push_back(d);
        }
        // The ticks show the choice, not the table's own selection. Clearing that lets the same
        // row be clicked again to undo the tick.
        if (table)
            table->deselectRow(row);
    } else if (multiselect_) {
        const bool leaf = !hasChildCategories(k);
        // In this mode only leaves carry ticks, so ticking one drops any ancestor still in the
        // array, for instance one ticked earlier by other code. Otherwise the choice would hold
        // both the parent and a part of it.
        if (leaf && !was) {
            if (const CategoryInterface* ci = categoryOf(k)) {
                for (const auto& a : ci->parentsArray()) {
                    removeEntry(checkedCategoriesArray_, a);
                    const long at = rowOfCategory(a);
                    if (auto* ac = at >= 0 ? cellAtRow(t + at) : nullptr)
                        ac->showCheckmark(false);
                }
            }
        }
        if (cell)
            cell->showCheckmark(!was && leaf);
        if (!leaf) {
            if (table)
                table->deselectRow(row);
            expandOrCollapseRecord(rowOfCategory(k));
        } else {
            if (was) {
                removeEntry(checkedCategoriesArray_, k);
            } else if (!isChecked(k)) {
                // A leaf is accepted when its own name or that of any ancestor fits the search:
                // under the search "food", "Bread" counts because it sits below "Food".
                bool matches = nameContainsSearch(k);
                if (!matches) {
                    if (const CategoryInterface* ci = categoryOf(k)) {
                        for (const auto& a : ci->parentsArray())
                            matches = matches || nameContainsSearch(a);
                    }
                }
                if (matches)
                    checkedCategoriesArray_.push_back(k);
            }
            if (table)
                table->deselectRow(row);
        }
    } else {
        if (hasChildCategories(k) && !isParentCategoriesSelectable_) {
            if (table)
                table->deselectRow(row);
            expandOrCollapseRecord(rowOfCategory(k));
            return;
        }
        // Runs before the array is emptied, as the array tells which rows still show a mark.
        for (const ObjectPtr& c : checkedCategoriesArray_) {
            const long at = rowOfCategory(c);
            if (auto* cc = at >= 0 ? cellAtRow(t + at) : nullptr)
                cc->showCheckmark(false);
        }
        checkedCategoriesArray_.clear();
        if (!was)
            checkedCategoriesArray_.push_back(k);
        if (cell)
            cell->showCheckmark(!was);
        if (table)
            table->deselectRow(row);
        // Clicking the ticked category again unticks it and reports null, so the delegate must
        // take null as "no category chosen".
        if (delegate_)
            delegate_->categoryDidSelected(was ? nullptr : k);
    }
    if (showSelectAllButton_)
        updateSelectAllTitle();
}

// ---------------------------------------------------------------------------
// Expanding and collapsing

void CategoriesFlatCheckTableViewController::doExpandCategory(Button* sender)
{
    if (!sender)
        return;
    expandOrCollapseRecord(sender->tag() - kExpandTagBase);
}

// Takes a record index, not a table row. It changes the records first and then tells the table,
// because the table gets its row count from the records and the two must agree when the update
// ends.
void CategoriesFlatCheckTableViewController::expandOrCollapseRecord(long index)
{
    // A button whose row moved away answers nothing rather than another row's record.
    if (index < 0 || index >= long(expandedCategoriesArray_.size())) {
        logMessage("General", LogLevel::Detail, "Expand button index %@ is outside the category rows", QString::number(index));
        return;
    }
    // A copy of the shared pointer, because inserting or erasing moves the array's elements and a
    // reference into it would no longer be valid.
    const std::shared_ptr<ExpandedCategory> record = expandedCategoriesArray_[size_t(index)];
    const ObjectPtr c = record->category.lock();
    if (!c)
        return;
    const long t = firstCategoryRow();
    TLDynamicTableView* table = tableView();
    CategoriesFlatCheckTableViewCell* cell = cellAtRow(t + index);
    if (record->isExpanded) {
        const std::vector<ObjectPtr> descendants = descendantCategories(c);
        for (const ObjectPtr& d : descendants) {
            // A branch holding a checked category stays open.
            if (isChecked(d))
                return;
        }
        if (cell)
            cell->btnExpand()->setImageViewTransform(collapsedArrow());
        invalidateExpandButtons();
        // Selecting the row calls back into tableViewDidSelectRowAtIndexPath(), which would
        // otherwise treat it as a choice. With the flag up it just moves the cursor there. The
        // flag is cleared again below, in case no callback came.
        hasExpandedUsingButton_ = true;
        if (table)
            table->selectRowAtIndexPath(IndexPath::indexPathForRow(t + index), false, 0);
        hasExpandedUsingButton_ = false;
        IndexSet remove;
        // Descendants of any depth are looked up, since open branches inside this one disappear
        // with it. Those without a row find no match and add nothing.
        for (const ObjectPtr& d : descendants) {
            const CategoryInterface* di = categoryOf(d);
            for (size_t i = 0; i < expandedCategoriesArray_.size(); ++i) {
                const CategoryInterface* ri = categoryOf(expandedCategoriesArray_[i]->category.lock());
                if (ri && di && ri->GID() == di->GID()) {
                    remove.insert(long(i));
                    break;
                }
            }
        }
        // Erases from the highest index down, so the remaining indexes stay right: for 3, 4 and 6
        // it removes 6 first, then 4, then 3.
        for (auto it = remove.rbegin(); it != remove.rend(); ++it)
            expandedCategoriesArray_.erase(expandedCategoriesArray_.begin() + *it);
        record->isExpanded = false;
        if (table) {
            IndexSet rows;
            for (long r : remove)
                rows.insert(r + t);
            table->beginUpdates();
            table->removeRowsAtIndexes(rows, TableViewAnimationSlideUp);
            table->endUpdates();
        }
    } else {
        if (cell)
            cell->btnExpand()->setImageViewTransform(QTransform());
        invalidateExpandButtons();
        const bool ownMatch = nameContainsSearch(c);
        // Null for a top category, in which case the test below passes only without a search. So
        // opening "Food" under the search "cof" adds only the children that match, unless "Food"
        // matches by name. Deeper down, a hit anywhere in the top category's branch is enough to
        // bring in all children.
        const ObjectPtr top = parentCategoryOf(c) ? ObjectPtr(categoryOf(c)->topParent()) : nullptr;
        const bool topMatch = top ? matchesSearch(top) : currentSearchString_.isEmpty();
        long at = index;
        IndexSet rows;
        for (const ObjectPtr& k : rowChildren(c)) {
            if (showOnlySpecifiedCategories_ && !isShownOnly(k) && !hasShownOnlyDescendant(k))
                continue;
            if (matchesSearch(k) || ownMatch || topMatch) {
                // Direct children follow their parent in order, and rows collects their final
                // places: opening record 2 with three children, and categories starting at row 1,
                // fills records 3 to 5 and inserts rows 4 to 6.
                ++at;
                expandedCategoriesArray_.insert(expandedCategoriesArray_.begin() + at, std::make_shared<ExpandedCategory>(k));
                rows.insert(at + t);
            }
        }
        record->isExpanded = true;
        if (table) {
            table->beginUpdates();
            table->insertRowsAtIndexes(rows, TableViewAnimationEffectFade);
            table->endUpdates();
        }
    }
    retagExpandButtons();
    // Redrawn a moment later, also while a sheet is open.
    scheduleRefresh(500);
}

void CategoriesFlatCheckTableViewController::invalidateExpandButtons()
{
    // The row views are placed again after a row change; until then their
    // buttons answer nothing rather than the record now at their old number.
    if (TLDynamicTableView* table = tableView()) {
        for (View* v : table->visibleCells()) {
            if (auto* cell = dynamic_cast<CategoriesFlatCheckTableViewCell*>(v))
                cell->btnExpand()->setTag(-1);
        }
    }
}

void CategoriesFlatCheckTableViewController::retagExpandButtons()
{
    // Row views below a change still carry their old record numbers until
    // the redraw; they are brought up to date together with the rows.
    TLDynamicTableView* table = tableView();
    if (!table)
        return;
    const long t = firstCategoryRow();
    for (View* v : table->visibleCells()) {
        auto* cell = dynamic_cast<CategoriesFlatCheckTableViewCell*>(v);
        if (!cell)
            continue;
        const long row = table->indexPathForCell(cell).row;
        if (row >= t && row - t < long(expandedCategoriesArray_.size()))
            cell->btnExpand()->setTag(row - t + kExpandTagBase);
        else
            cell->btnExpand()->setTag(-1);
    }
}

// ---------------------------------------------------------------------------
// Checking

void CategoriesFlatCheckTableViewController::checkCategories(const std::vector<ObjectPtr>& categories)
{
    // Existing ticks stay; the given categories are taken out and added again at the end. With B
    // and A ticked, passing B and C leaves A, B, C. A given category of another type is taken out
    // but not put back, so it ends up unticked.
    for (const ObjectPtr& c : categories)
        removeEntry(checkedCategoriesArray_, c);
    // The "no category" entry joins in only in report mode, and only after the select-all button
    // has been used once, which sets checkNoneCategory_.
    if (categoriesReportMode_ && checkNoneCategory_ && withoutCategoryCat_ && !isChecked(withoutCategoryCat_))
        checkedCategoriesArray_.push_back(withoutCategoryCat_);
    for (const ObjectPtr& c : categories) {
        const CategoryInterface* ci = categoryOf(c);
        if (ci && ci->type() == categoryTypeMask_ && !isChecked(c))
            checkedCategoriesArray_.push_back(c);
    }
    reloadData();
}

void CategoriesFlatCheckTableViewController::selectAllCategories()
{
    // Gathered into a separate list because checkCategories() ends in a reload, which empties
    // categoriesArray_. Taken from the full list and not from the rows, so closed branches and
    // categories hidden by the search are ticked as well.
    std::vector<ObjectPtr> candidates;
    for (const ObjectPtr& c : categoriesArray_) {
        if (isParentCategoriesSelectable_ || !hasChildCategories(c))
            candidates.push_back(c);
    }
    checkCategories(candidates);
    if (selectAllButton_)
        selectAllButton_->setTitle(LSTR(QStringLiteral("LBL_DESELECT_ALL")));
}

// Clears the ticks, also those on hidden categories, and only redraws; branches opened for ticks
// stay open until the rows are rebuilt, as tapSelectAllButton() does next.
void CategoriesFlatCheckTableViewController::deselectAllCategories()
{
    checkedCategoriesArray_.clear();
    if (selectAllButton_)
        selectAllButton_->setTitle(LSTR(QStringLiteral("LBL_SELECT_ALL")));
    refreshTable();
}

// Compares counts, not members, so it relies on the ticks being free of duplicates and belonging
// to the list. Where only leaves can be chosen, parents are left out on both sides: with 2 parents
// and 5 leaves, 5 ticked leaves are "all". An empty list without ticks also counts as fully
// selected.
bool CategoriesFlatCheckTableViewController::isAllCategoriesSelected() const
{
    if (isParentCategoriesSelectable_)
        return checkedCategoriesArray_.size() == categoriesArray_.size();
    long leaves = 0, checkedLeaves = 0;
    for (const ObjectPtr& c : categoriesArray_) {
        if (!hasChildCategories(c))
            ++leaves;
    }
    for (const ObjectPtr& c : checkedCategoriesArray_) {
        if (!hasChildCategories(c))
            ++checkedLeaves;
    }
    return leaves == checkedLeaves;
}

void CategoriesFlatCheckTableViewController::tapSelectAllButton()
{
    // Set before the selection starts, because checkCategories() reads it while ticking; it stays
    // set from then on.
    checkNoneCategory_ = true;
    if (isAllCategoriesSelected()) {
        deselectAllCategories();
        loadMainCategories();
    } else {
        selectAllCategories();
        loadMainCategories();
        loadWithChecked();
    }
    refreshTable();
}

void CategoriesFlatCheckTableViewController::updateSelectAllTitle()
{
    if (selectAllButton_)
        selectAllButton_->setTitle(LSTR(isAllCategoriesSelected() ? QStringLiteral("LBL_DESELECT_ALL") : QStringLiteral("LBL_SELECT_ALL")));
}

void CategoriesFlatCheckTableViewController::fieldDidChanged(Button* field)
{
    if (field)
        setMultiselect(field->state() == Button::On);
}

// ---------------------------------------------------------------------------
// Keyboard

void CategoriesFlatCheckTableViewController::keyPressed_ArrowDown()
{
    const long n = rowCount();
    long r = selectedKeyboardRow();
    // The cursor skips the thin search row and the select-all row: from -1 the first press lands
    // on row 2 with that button and on row 1 without it. At the end it stays put: with 10 rows,
    // row 9 remains 9.
    if (showSelectAllButton_ && r <= 1)
        r = 2;
    else if (!showSelectAllButton_ && r <= 0)
        r = 1;
    else
        r = std::min(r + 1, n - 1);
    setSelectedKeyboardRow(r);
    redrawKeyboardCursor();
}

void CategoriesFlatCheckTableViewController::keyPressed_ArrowUp()
{
    long r = selectedKeyboardRow();
    // Stops at the first row that can be chosen and does not leave the list: with the select-all
    // button, row 3 moves to 2 and row 2 stays there.
    if (showSelectAllButton_ && r < 3)
        r = 2;
    else if (!showSelectAllButton_ && r < 2)
        r = 1;
    else
        --r;
    setSelectedKeyboardRow(r);
    redrawKeyboardCursor();
}

void CategoriesFlatCheckTableViewController::keyPressed_TAB()
{
    long r = selectedKeyboardRow();
    // With the select-all button, Tab only brings the cursor into the list; once it is past row 1
    // the key changes nothing.
    if (showSelectAllButton_) {
        if (r > 1)
            return;
        r = 2;
    } else {
        // With 5 rows and no cursor yet (-1), Tab goes to 1, then 2, 3 and 4, then to 5, which is
        // past the rows, and back to 1. Return pressed at 5 reaches processRowSelection() with no
        // row behind it.
        const long previous = std::max(r, 0L);
        // From the last row Tab first leaves the rows, then starts again at the top.
        r = previous >= rowCount() ? 1 : previous + 1;
    }
    setSelectedKeyboardRow(r);
    redrawKeyboardCursor();
}

void CategoriesFlatCheckTableViewController::processRowSelection(long row)
{
    // A row within the list takes the same path as a click. A cursor outside it, such as -1 or the
    // position after the last row, means that nothing is chosen, and the delegate gets null.
    if (row >= 0 && row < rowCount()) {
        tableViewDidSelectRowAtIndexPath(tableView(), IndexPath::indexPathForRow(row));
        return;
    }
    if (delegate_)
        delegate_->categoryDidSelected(nullptr);
}
