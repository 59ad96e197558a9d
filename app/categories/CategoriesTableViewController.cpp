/*
 * Shows categories as an outline tree and handles selection, menus, deletion, and drag and drop on
 * it. The outline deals in raw category pointers; items_ maps them back to shared pointers,
 * categoriesArray_ holds the top rows and cachedArrays_ the children, listed when first asked for.
 * rebuild() clears and refills these before the outline reloads. Store events only set flags in
 * onCategoryEvent(), and refreshFromEvents() acts on them, while selfDelete_ mutes the delete
 * events the controller causes itself. Edit and delete requests go to the delegate, which can call
 * back into the delete methods here.
 */
#include "app/categories/CategoriesTableViewController.h"

#include "app/categories/CategoryAlerts.h"
#include "app/categories/CategoryDragAndDrop.h"
#include "app/categories/CategorySaveBracket.h"
#include "app/categories/PickerSupport.h"
#include "app/toolkit/TLTableView.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Category.h"
#include "core/model/Budget.h"
#include "core/planning/FacadeBudgets.h"
#include "platform/foundation/Notification.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Menu.h"
#include "platform/ui/ScrollView.h"

#include <QDataStream>
#include <QKeyEvent>
#include <QFontMetricsF>
#include <QMimeData>
#include <QTimer>
#include <algorithm>

using platform::ui::IndexSet;
using platform::ui::Menu;
using platform::ui::OutlineView;
using platform::ui::ScrollView;
using platform::ui::TableView;

// Ties the drag together: viewDidLoad() registers the outline for this type and writeItems()
// stores the dragged ids under it.
const QString CategoriesTableViewController::kDraggedType = QStringLiteral("TLTransactionCategory");

namespace {

// childrenOfItem() returns a reference, so its empty answer needs an object that lasts.
const CategoryList kNoCategories;

// The tree's outline: the row menu only on a selected row.
class CategoriesOutlineView : public TLOutlineView {
public:
    CategoriesOutlineView(const Rect& frame, CategoriesTableViewController* owner) : TLOutlineView(frame), owner_(owner) {}
    Menu* menuForEvent(const platform::ui::MouseEvent& e) override { return owner_ ? owner_->menuForRow(rowAtPoint(e.locationInView)) : nullptr; }
    // Return edits the row, Delete deletes, Shift+F10 (or the menu key) opens the row menu.
    void keyPressEvent(QKeyEvent* e) override
    {
        // The keypad modifier is let through because Qt sets it for the keypad's Enter, which
        // edits like Return.
        const bool plain = !(e->modifiers() & ~Qt::KeypadModifier);
        if (owner_ && plain && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
            owner_->onTableViewDoubleClicked();
            return;
        }
        if (owner_ && plain && (e->key() == Qt::Key_Delete || e->key() == Qt::Key_Backspace)) {
            owner_->deleteCategoryMenu();
            return;
        }
        const bool menuKey = e->key() == Qt::Key_Menu || (e->key() == Qt::Key_F10 && (e->modifiers() & Qt::ShiftModifier));
        if (owner_ && menuKey && selectedRow() >= 0) {
            if (Menu* m = owner_->menuForRow(selectedRow())) {
                const Rect r = rectOfRow(selectedRow());
                m->popUpMenuPositioningItem(nullptr, {r.x() + 40, r.maxY()}, this);
            }
            return;
        }
        TLOutlineView::keyPressEvent(e);
    }

private:
    // Becomes null when the controller is destroyed, so a view that lives longer stops calling it.
    QPointer<CategoriesTableViewController> owner_;
};

QFont cellFont()
{
    return platform::ui::systemFont(13);
}

} // namespace

// ---------------------------------------------------------------------------
// CategoriesTableViewCell

std::unique_ptr<CategoriesTableViewCell> CategoriesTableViewCell::create()
{
    auto c = std::make_unique<CategoriesTableViewCell>();
    c->setFont(cellFont());
    return c;
}

void CategoriesTableViewCell::setCategory(const std::shared_ptr<TLCategory>& category, long row)
{
    row_ = row;
    // A null category clears icon and title, which matters because one cell object is used for row
    // after row.
    icon_ = category ? pickers::categoryIcon(category->imageFileName(), category->type() == qint64(CategoryType::Income)) : QImage();
    setStringValue(category ? category->name() : QString());
}

void CategoriesTableViewCell::drawWithFrame(const Rect& frame, platform::ui::DrawContext& ctx)
{
    // In a row 40 high the icon starts (40 - 26) / 2 = 7 below the top. Text begins at 36: 4 of
    // margin, 26 of icon and 6 of gap, and it keeps that place when there is no icon.
    if (!icon_.isNull())
        ctx.drawImage(icon_, {frame.x() + 4, frame.y() + (frame.height() - 26) / 2, 26, 26});
    const double fh = std::ceil(QFontMetricsF(font()).height());
    const Rect text{frame.x() + 36, frame.y() + (frame.height() - fh) / 2, std::max(0.0, frame.width() - 36), fh};
    ctx.drawText(displayedText(text.width()), text, font(), QColor(0, 0, 0));
}

// ---------------------------------------------------------------------------
// CategoriesTableViewController

CategoriesTableViewController::CategoriesTableViewController() : TLViewController(QStringLiteral("CategoriesTableViewController")) {}

CategoriesTableViewController::~CategoriesTableViewController()
{
    // The view may live on after the controller, so the outline must drop its pointers to it;
    // clearing delegate_ first keeps late selection changes from reaching the owner.
    delegate_ = nullptr;
    if (outline_) {
        outline_->setOutlineDataSource(nullptr);
        outline_->setDelegate(nullptr);
    }
}

std::unique_ptr<CategoriesTableViewController> CategoriesTableViewController::create()
{
    auto c = std::make_unique<CategoriesTableViewController>();
    c->view();
    return c;
}

// Lists the children of parent, or the top categories for null, that are not deleted and share a
// bit with the mask: mask 1 drops a category of type 2, since 2 & 1 is 0. Without a manager the
// top list is empty.
CategoryList CategoriesTableViewController::displayArrayForParent(const std::shared_ptr<TLCategory>& parent, int categoryTypeMask)
{
    CategoryList candidates;
    if (parent) {
        candidates = parent->subcategriesSortedByDisplayOrder();
    } else if (TalloraManager* f = TalloraManager::existingSharedManager()) {
        candidates = f->getTopCategories();
    }
    CategoryList out;
    for (const auto& c : candidates)
        if (c && !c->isDeleted() && (c->type() & categoryTypeMask) != 0)
            out.push_back(c);
    return TLCategory::sortCategoriesByDisplayOrder(out);
}

View* CategoriesTableViewController::buildView()
{
    auto* scroll = new ScrollView(Rect(0, 0, 400, 300));
    scroll->setHasVerticalScroller(true);
    scroll->setHasHorizontalScroller(false);
    scroll->setAutohidesScrollers(true);
    scroll->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    auto* outline = new CategoriesOutlineView(Rect(0, 0, 400, 300), this);
    auto column = std::make_unique<platform::ui::TableColumn>(QStringLiteral("category"));
    column->setEditable(false);
    outline->addTableColumn(std::move(column));
    outline->setRowHeight(kRowHeight);
    outline->setIndentationPerLevel(18);
    scroll->setDocumentView(outline);
    outline_ = outline;
    scroll_ = scroll;
    return scroll;
}

void CategoriesTableViewController::viewDidLoad()
{
    // The order of the two items counts: tableViewSelectionDidChange() finds Edit at index 1.
    if (!menu_) {
        menu_ = std::make_unique<Menu>();
        menu_->addItemWithTitle(LSTR(QStringLiteral("BTN_DELETE")), QString())->setHandler([this](platform::ui::MenuItem*) { deleteCategoryMenu(); });
        menu_->addItemWithTitle(LSTR(QStringLiteral("BTN_EDIT")), QString())->setHandler([this](platform::ui::MenuItem*) { editCategoryMenu(); });
    }
    setClearsSelectionOnViewWillAppear(false);
    outline_->registerForDraggedType(kDraggedType);
    outline_->setAllowsMultipleSelection(true);
    outline_->setDelegate(this);
    outline_->setOutlineDataSource(this);
    watch_ = std::make_unique<pickers::ReferenceDataWatch>(
        pickers::categoryChangeEvents(), [this] { refreshFromEvents(); }, [this](const Notification& n) { onCategoryEvent(n); });
}

void CategoriesTableViewController::remember(const CategoryList& list)
{
    // Holding a shared pointer also keeps each category alive while the outline has its raw
    // address.
    for (const auto& c : list)
        items_.insert(c.get(), c);
}

void CategoriesTableViewController::rebuild()
{
    // The lists are refilled before reloadData(), because a reload makes the outline ask the data
    // source again. root_ is remembered too, since it is not part of its own child list.
    view();
    categoriesArray_.clear();
    cachedArrays_.clear();
    items_.clear();
    if (root_)
        remember({root_});
    categoriesArray_ = displayArrayForParent(root_, mask_);
    remember(categoriesArray_);
    outline_->reloadData();
}

void CategoriesTableViewController::setRootCategory(const std::shared_ptr<TLCategory>& root)
{
    root_ = root;
    rebuild();
}

void CategoriesTableViewController::setCategoryTypeMask(int mask)
{
    mask_ = mask;
    rebuild();
}

const CategoryList& CategoriesTableViewController::cachedDisplayArrayForParent(const std::shared_ptr<TLCategory>& parent)
{
    // Null stands for the tree's root, whose list is categoriesArray_. Other lists are made on
    // first request and stay until a rebuild or a deletion under that parent. The reference points
    // into the cache, so it must not be kept across changes.
    if (!parent)
        return categoriesArray_;
    auto it = cachedArrays_.find(parent->GID());
    if (it == cachedArrays_.end()) {
        it = cachedArrays_.insert(parent->GID(), displayArrayForParent(parent, mask_));
        remember(it.value());
    }
    return it.value();
}

std::shared_ptr<TLCategory> CategoriesTableViewController::categoryOfItem(const void* item) const
{
    // A pointer that is not in the current tree gives null and is not dereferenced.
    return item ? items_.value(item) : nullptr;
}

const CategoryList& CategoriesTableViewController::childrenOfItem(const void* item)
{
    // The outline uses a null item for its invisible root.
    if (!item)
        return categoriesArray_;
    const auto c = categoryOfItem(item);
    return c ? cachedDisplayArrayForParent(c) : kNoCategories;
}

long CategoriesTableViewController::numberOfChildrenOfItem(OutlineView*, const void* item)
{
    return long(childrenOfItem(item).size());
}

const void* CategoriesTableViewController::childOfItem(OutlineView*, long index, const void* item)
{
    const CategoryList& list = childrenOfItem(item);
    return index >= 0 && index < long(list.size()) ? list[size_t(index)].get() : nullptr;
}

bool CategoriesTableViewController::isItemExpandable(OutlineView*, const void* item)
{
    return !item || !childrenOfItem(item).empty();
}

platform::ui::TableCell* CategoriesTableViewController::dataCellForTableColumn(TableView*, platform::ui::TableColumn*, long row)
{
    if (!cell_)
        cell_ = CategoriesTableViewCell::create();
    cell_->setCategory(categoryAtRow(row), row);
    return cell_.get();
}

void CategoriesTableViewController::willDisplayCell(TableView*, platform::ui::TableCell* cell, platform::ui::TableColumn*, long row)
{
    // The outline's value for the row is the item; the cell shows its category.
    if (cell == cell_.get())
        cell_->setCategory(categoryAtRow(row), row);
}

std::shared_ptr<TLCategory> CategoriesTableViewController::categoryAtRow(long row) const
{
    return outline_ ? categoryOfItem(outline_->itemAtRow(row)) : nullptr;
}

long CategoriesTableViewController::rowOfCategory(const std::shared_ptr<TLCategory>& category) const
{
    return category && outline_ ? outline_->rowForItem(category.get()) : -1;
}

void CategoriesTableViewController::scrollToCategory(const std::shared_ptr<TLCategory>& category)
{
    const long row = rowOfCategory(category);
    if (row >= 0)
        outline_->scrollRowToVisible(row);
}

void CategoriesTableViewController::selectCategory(const std::shared_ptr<TLCategory>& category)
{
    const long row = rowOfCategory(category);
    // A category without a row falls back to the first row.
    outline_->selectRowIndexes(row >= 0 ? IndexSet{row} : IndexSet{0}, false);
}

void CategoriesTableViewController::expandCategory(const std::shared_ptr<TLCategory>& category)
{
    if (category) {
        // Listing the children first puts them into items_ before the outline asks for them.
        cachedDisplayArrayForParent(category);
        outline_->expandItem(category.get());
    }
}

std::shared_ptr<TLCategory> CategoriesTableViewController::selectedCategory() const
{
    return outline_ ? categoryAtRow(outline_->selectedRow()) : nullptr;
}

std::shared_ptr<TLCategory> CategoriesTableViewController::selectedSingleCategory()
{
    // With rows 2, 5 and 7 selected, only 7 stays selected and its category is returned.
    view();
    const IndexSet rows = outline_->selectedRowIndexes();
    if (rows.size() > 1)
        outline_->selectRowIndexes({*rows.rbegin()}, false);
    return selectedCategory();
}

CategoryList CategoriesTableViewController::selectedCategories() const
{
    CategoryList out;
    if (!outline_)
        return out;
    for (long r : outline_->selectedRowIndexes())
        if (auto c = categoryAtRow(r))
            out.push_back(c);
    return out;
}

Menu* CategoriesTableViewController::menuForRow(long row)
{
    // The menu acts on the selection, so a row outside it gets none.
    return row >= 0 && outline_->isRowSelected(row) ? menu_.get() : nullptr;
}

void CategoriesTableViewController::deleteCategoryMenu()
{
    const CategoryList selected = selectedCategories();
    if (!selected.empty() && delegate_)
        delegate_->deleteCategories(selected);
}

void CategoriesTableViewController::editCategoryMenu()
{
    // Unlike the double click, this passes on null, and the delegate decides what to tell the
    // user.
    if (delegate_)
        delegate_->editCategory(selectedCategory());
}

void CategoriesTableViewController::onTableViewDoubleClicked()
{
    if (auto c = selectedCategory(); c && delegate_)
        delegate_->editCategory(c);
}

void CategoriesTableViewController::tableViewSelectionDidChange(TableView*)
{
    // No row also counts as single, and then selectedCategory() is null. Several rows report null
    // and turn off Edit, since only one category is edited at a time.
    const bool single = outline_->numberOfSelectedRows() < 2;
    if (menu_ && menu_->numberOfItems() > 1)
        menu_->itemAtIndex(1)->setEnabled(single);
    if (delegate_)
        delegate_->categoryDidSelected(single ? selectedCategory() : nullptr);
}

// ---------------------------------------------------------------------------
// Deletions

bool CategoriesTableViewController::deleteCategory(const std::shared_ptr<TLCategory>& category, bool deleteAssociatedBudgetsAlso)
{
    deletingCategory_ = category;
    return finishDeleteCategory(true, deleteAssociatedBudgetsAlso);
}

bool CategoriesTableViewController::finishDeleteCategory(bool proceed, bool deleteAssociatedBudgetsAlso)
{
    // Taking the category out of deletingCategory_ makes a second call do nothing. True means no
    // failure, so a cancelled or already finished deletion returns it too; false is kept for a
    // failed delete in the facade.
    const auto category = std::exchange(deletingCategory_, nullptr);
    TalloraManager* facade = TalloraManager::existingSharedManager();
    if (!proceed || !category || category->isDeleted() || !facade)
        return true;
    view();
    // The row is taken out by hand below, so the event from the deletion must not start a rebuild
    // as well.
    selfDelete_ = true;
    const auto parent = category->parentCategory();
    outline_->beginUpdates();
    // index stays -1 if the category was not listed, for example under a parent whose children
    // were never asked for; then no row is removed.
    long index = -1;
    if (parent) {
        auto it = cachedArrays_.find(parent->GID());
        if (it != cachedArrays_.end()) {
            const auto at = std::find(it.value().begin(), it.value().end(), category);
            if (at != it.value().end())
                index = long(at - it.value().begin());
            // The parent's children are listed again from the store.
            it.value().erase(std::remove(it.value().begin(), it.value().end(), category), it.value().end());
        }
    } else {
        const auto at = std::find(categoriesArray_.begin(), categoriesArray_.end(), category);
        if (at != categoriesArray_.end()) {
            index = long(at - categoriesArray_.begin());
            categoriesArray_.erase(at);
        }
    }
    const bool deleted = deleteAssociatedBudgetsAlso ? facade->deleteCategoryAndMonitoredBudgets(category) : facade->deleteCategory(category);
    // The list has already lost the entry when the outline is told. Under a collapsed parent there
    // is no visible row to remove.
    if (index >= 0 && (!parent || outline_->isItemExpanded(parent.get())))
        outline_->removeItemsAtIndexes({index}, parent ? parent.get() : nullptr, platform::ui::TableViewAnimationSlideUp);
    if (parent)
        cachedArrays_.remove(parent->GID());
    outline_->endUpdates();
    if (!parent && !categoriesArray_.empty()) {
        // After the last of five top categories, index 4, goes, four remain and min(4, 3) selects
        // index 3; otherwise the one that moved up is selected. Deleting a child sets no new
        // selection here.
        const long r = std::min(index < 0 ? 0 : index, long(categoriesArray_.size()) - 1);
        selectCategory(categoriesArray_[size_t(r)]);
    }
    selfDelete_ = false;
    if (!deleted) {
        deletionFailed();
        return false;
    }
    QPointer<CategoriesTableViewController> self(this);
    // The delay gives the slide-up time to play before the full reload; passing this as context
    // cancels the timer with the controller.
    QTimer::singleShot(500, this, [self] {
        if (self && self->outline_)
            self->outline_->reloadData();
    });
    return true;
}

void CategoriesTableViewController::deletionFailed()
{
    // The facade's own save failed: the deletion is taken back, so the store,
    // the rows and the other screens agree, and the user hears why.
    CategorySaveBracket::takeBackUnsavedChanges();
    rebuild();
    CategoryAlerts::ask({LSTR(QStringLiteral("ALERT_DELETE_CATEGORY_FAILED")), QStringLiteral("BTN_OK"), {}});
}

void CategoriesTableViewController::beginDeleteCategoriesWhichIsNotConnectedWithAnyBudgetOrCategory(const CategoryList& categories)
{
    if (categories.empty())
        return;
    categoriesForRemove_ = categories;
    const QString key = categories.size() == 1 ? QStringLiteral("ALERT_DELETE_CATEGORY") : QStringLiteral("ALERT_DELETE_CATEGORIES");
    const long answer = CategoryAlerts::ask({LSTR(key), QStringLiteral("BTN_CANCEL"), {QStringLiteral("BTN_DELETE")}});
    // Answer 1 is the delete button and 0 is cancel; cancelling goes through
    // finishDeleteCategory() to clear any pending category.
    if (answer == 1)
        deleteCategoriesWhichIsNotConnectedWithAnyBudgetOrTransactionCompletelyFromDBAlso(categoriesForRemove_);
    else if (answer == 0)
        finishDeleteCategory(false, false);
    categoriesForRemove_.clear();
}

void CategoriesTableViewController::deleteCategoriesWhichIsNotConnectedWithAnyBudgetOrTransactionCompletelyFromDBAlso(const CategoryList& categories)
{
    // One action, one save: every category goes, or none does.
    CategorySaveBracket bracket;
    for (const auto& c : categories)
        deleteCategory(c, false);
    // The rows are gone from the lists by now, so a failed commit needs a rebuild to bring them
    // back.
    if (!bracket.commit(QStringLiteral("ALERT_DELETE_CATEGORY_FAILED")))
        rebuild();
}

void CategoriesTableViewController::beginDeleteCategory(const std::shared_ptr<TLCategory>& category)
{
    TalloraManager* facade = TalloraManager::existingSharedManager();
    auto budgets = FacadeBudgets::shared();
    if (!category || !facade)
        return;
    deletingCategory_ = category;
    // Budgets that watch only this category come first: the user may delete them along with it or
    // cancel both. Without such budgets, a tree with no transactions is deleted with no question,
    // and one with transactions asks first.
    const auto monitoring = budgets ? budgets->budgetsMonitoredOnlyCategory(category) : FacadeBudgets::Budgets{};
    if (!monitoring.empty()) {
        QString names;
        for (const auto& b : monitoring)
            names += b->name() + QLatin1Char('\n');
        const QString message = LSTR(QStringLiteral("ALERT_DELETE_BUDGETS_MONITORED_DELETED_CATEGORY")) + QLatin1Char(' ') + names.trimmed();
        const long answer = CategoryAlerts::ask({message, QStringLiteral("BTN_CANCEL"), {QStringLiteral("BTN_DELETE_BUDGETS")}});
        finishDeleteCategory(answer == 1, answer == 1);
        return;
    }
    if (facade->numberOfTransactionsUsedInCategoryTree(category) < 1) {
        finishDeleteCategory(true, false);
        return;
    }
    const long answer = CategoryAlerts::ask(
        {LSTR(QStringLiteral("ALERT_DELETED_CATEGORY_USED_BY_TRANSACTION")), QStringLiteral("BTN_CANCEL"), {QStringLiteral("BTN_DELETE")}});
    if (answer == 1)
        recusiveDeleteCategoryWithParent(category);
    else
        finishDeleteCategory(false, false);
}

void CategoriesTableViewController::recusiveDeleteCategoryWithParent(const std::shared_ptr<TLCategory>& category)
{
    CategoryList chain{category};
    // Climbs while each parent has this branch as its only child. If A holds only B and B only C,
    // deleting C gives the chain A, B, C; if A has another child, the chain is B, C.
    for (auto p = category ? category->parentCategory() : nullptr; p && p->childCategories().size() == 1; p = p->parentCategory())
        chain.insert(chain.begin(), p);
    CategorySaveBracket bracket;
    for (const auto& c : chain) {
        deletingCategory_ = c;
        finishDeleteCategory(true, false);
    }
    if (!bracket.commit(QStringLiteral("ALERT_DELETE_CATEGORY_FAILED")))
        rebuild();
}

// ---------------------------------------------------------------------------
// Events

void CategoriesTableViewController::onCategoryEvent(const Notification& n)
{
    // Only flags are set here, so several events noted before refreshFromEvents() runs cost one
    // rebuild.
    if (n.name == tallora_events::CategoryDeleted) {
        if (selfDelete_)
            return;
        auto gone = objectAs<TLCategory>(n.object);
        bool rootGone = false;
        // The root is lost when it or one of its ancestors is deleted; then the tree empties
        // instead of rebuilding.
        if (gone && root_) {
            rootGone = gone == root_;
            for (const auto& a : root_->parentsArray())
                rootGone = rootGone || a == gone;
        }
        if (rootGone)
            emptyPending_ = true;
        else
            rebuildPending_ = true;
        return;
    }
    // The old root belongs to the previous user, so the tree goes back to the top categories.
    if (n.name == tallora_events::UserSwitched) {
        root_ = nullptr;
        rebuildPending_ = true;
        return;
    }
    if (n.name == tallora_events::NewCategoryCreated)
        createdToScroll_ = objectAs<TLCategory>(n.object);
    rebuildPending_ = true;
}

void CategoriesTableViewController::refreshFromEvents()
{
    // Emptying wins over a pending rebuild. Clearing the arrays directly leaves the tree blank,
    // whereas rebuild() with a null root would list the top categories.
    if (emptyPending_) {
        emptyPending_ = rebuildPending_ = false;
        root_ = nullptr;
        categoriesArray_.clear();
        cachedArrays_.clear();
        items_.clear();
        outline_->reloadData();
        return;
    }
    if (!std::exchange(rebuildPending_, false))
        return;
    rebuild();
    if (auto created = std::exchange(createdToScroll_, nullptr)) {
        QPointer<CategoriesTableViewController> self(this);
        // The scroll waits 600 ms; created is held by the closure, and scrollToCategory() does
        // nothing if it has no row by then.
        QTimer::singleShot(600, this, [self, created] {
            if (self)
                self->scrollToCategory(created);
        });
    }
}

// ---------------------------------------------------------------------------
// Drag and drop

void CategoriesTableViewController::beginDragOfCategories(const CategoryList& categories)
{
    drag_ = CategoryDragAndDrop::createWithCategories(categories, mask_);
}

bool CategoriesTableViewController::writeItems(OutlineView*, const std::vector<const void*>& items, QMimeData* data)
{
    CategoryList dragged;
    QStringList gids;
    for (const void* item : items)
        if (auto c = categoryOfItem(item)) {
            dragged.push_back(c);
            gids << c->GID();
        }
    if (dragged.empty())
        return false;
    QByteArray archive;
    QDataStream out(&archive, QIODevice::WriteOnly);
    // The ids are written for the drag data; the drop itself works from drag_, which is why a drop
    // without it is refused.
    out << gids;
    data->setData(kDraggedType, archive);
    beginDragOfCategories(dragged);
    return true;
}

int CategoriesTableViewController::validateDrop(OutlineView*, const void* parent, long childIndex)
{
    if (!drag_)
        return CategoryDragAndDrop::kDragOperationNone;
    // A null parent means the tree's own root, which is itself null when the tree shows the top
    // categories.
    return drag_->validateDropToParent(parent ? categoryOfItem(parent) : root_, childIndex);
}

bool CategoriesTableViewController::acceptDrop(OutlineView*, const void* parent, long childIndex)
{
    // Moving drag_ out ends the drag whatever the outcome, so a second drop finds nothing.
    auto drag = std::move(drag_);
    if (!drag)
        return false;
    const auto destination = parent ? categoryOfItem(parent) : root_;
    // The drop's own events would rebuild the tree once per moved sibling; it rebuilds once at the end.
    selfDelete_ = true;
    const bool done = drag->acceptDropOnParent(destination, childIndex);
    selfDelete_ = false;
    // Events other than deletions still set flags during the drop; clearing them avoids a second
    // rebuild after the one made here.
    rebuildPending_ = emptyPending_ = false;
    createdToScroll_ = nullptr;
    setRootCategory(root_);
    if (done) {
        // The destination is expanded first so that the dragged category has a row to select.
        // root_ itself has no row and needs no expanding.
        if (destination)
            expandCategory(rowOfCategory(destination) >= 0 ? destination : nullptr);
        selectCategory(drag->draggedCategory());
    }
    return done;
}
