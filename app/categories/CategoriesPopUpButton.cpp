/*
 * Keeps two pop-up menus in step with the arrays behind them and turns a picked item into a
 * delegate call. A rebuild empties the menu, adds one item for each array entry, then one for each
 * optional label, and makes sure something is selected. The handlers carry no entry:
 * menuItemSelected() finds the item's position in the menu and reads the array at that position,
 * so array and menu must keep the same order. The categories are read again on each rebuild, while
 * the payees stay as given by setPayeesArray() until a deletion event takes one out.
 */
#include "app/categories/CategoriesPopUpButton.h"

#include "core/model/Category.h"
#include "core/model/Payee.h"

using namespace platform::ui;

namespace {
// An item of the pop-up menus: plain title, no key equivalent, the button as
// target, enabled whatever the menu's validation says.
void appendItem(PopUpButton* button, const QString& title, std::function<void(MenuItem*)> handler)
{
    MenuItem* item = button->menu()->addItemWithTitle(title, {}, QString());
    item->setHandler(std::move(handler));
    item->setEnabled(true);
}

// A rebuilt menu shows its first item until the user picks another.
void showFirstItem(PopUpButton* button)
{
    // Synchronizing comes first so that the index read next belongs to the rebuilt menu; an empty
    // menu is left without a selection.
    button->synchronizeTitlesAndSelectedItem();
    if (button->indexOfSelectedItem() < 0 && button->numberOfItems() > 0)
        button->selectItemAtIndex(0);
}

// The optional item's value: the position after the entries, when the label has one.
const QVariant* optionalValueAt(const QVariantList& values, long index, long entries)
{
    // With 5 entries, menu index 6 gives 6 - 5 = 1, the second optional value. The range check
    // matters when there are more labels than values: the surplus items have no value and yield
    // null.
    const long i = index - entries;
    return i >= 0 && i < values.size() ? &values.at(int(i)) : nullptr;
}
} // namespace

// ---------------------------------------------------------------------------

CategoriesPopUpButton::CategoriesPopUpButton(const Rect& frame) : PopUpButton(frame)
{
    menu()->setAutoenablesItems(false);
    reloadData();
    QPointer<CategoriesPopUpButton> self(this);
    watch_ = std::make_unique<pickers::ReferenceDataWatch>(pickers::categoryChangeEvents(), [self] {
        if (self)
            self->reloadData();
    });
}

CategoriesPopUpButton::~CategoriesPopUpButton() = default;

void CategoriesPopUpButton::setCategoryTypeMask(int mask)
{
    categoryTypeMask_ = mask;
    reloadData();
}

// Labels become the menu items and values are found by position, so both lists must be in the same
// order.
void CategoriesPopUpButton::setOptionalValues(const QVariantList& values, const QStringList& labels)
{
    optionalValuesArray_ = values;
    optionalLabelsArray_ = labels;
}

void CategoriesPopUpButton::reloadData()
{
    // The array and the menu are emptied together, because a position in one is used as an index
    // into the other.
    categoriesArray_.clear();
    removeAllItems();
    std::vector<ObjectPtr> walk;
    pickers::appendCategoriesDepthFirst(pickers::topCategories(), categoryTypeMask_, walk);
    for (const ObjectPtr& o : walk) {
        if (auto c = std::dynamic_pointer_cast<TLCategory>(o))
            categoriesArray_.push_back(c);
    }
    setupMenuWithCategories();
    setupMenuWithOptionalValues();
    showFirstItem(this);
}

void CategoriesPopUpButton::setupMenuWithCategories()
{
    // The item may be picked after the button is gone, hence the guarded pointer instead of a bare
    // this.
    QPointer<CategoriesPopUpButton> self(this);
    for (const auto& c : categoriesArray_) {
        appendItem(this, c->name(), [self](MenuItem* i) {
            if (self)
                self->menuItemSelected(i);
        });
    }
    setMenuItemsTarget(this);
}

void CategoriesPopUpButton::setupMenuWithOptionalValues()
{
    QPointer<CategoriesPopUpButton> self(this);
    for (const QString& label : optionalLabelsArray_) {
        appendItem(this, label, [self](MenuItem* i) {
            if (self)
                self->menuItemSelected(i);
        });
    }
    setMenuItemsTarget(this);
}

void CategoriesPopUpButton::menuItemSelected(MenuItem* item)
{
    const long index = menu()->indexOfItem(item);
    if (index < 0 || !delegate_)
        return;
    // The item's position decides the kind of pick: below n it is a category, from n on an
    // optional value.
    const long n = long(categoriesArray_.size());
    if (index < n) {
        delegate_->categoryDidSelected(categoriesArray_[size_t(index)]);
        return;
    }
    if (const QVariant* v = optionalValueAt(optionalValuesArray_, index, n))
        delegate_->optionalValueDidSelected(*v);
}

// ---------------------------------------------------------------------------

PayeesSelectPopUpButton::PayeesSelectPopUpButton(const Rect& frame) : PopUpButton(frame)
{
    menu()->setAutoenablesItems(false);
    QPointer<PayeesSelectPopUpButton> self(this);
    watch_ = std::make_unique<pickers::ReferenceDataWatch>(
        QStringList{ReferenceKind::payees().changedEvent, ReferenceKind::payees().deletedEvent},
        [self] {
            if (self)
                self->reloadData();
        },
        [self](const Notification& n) {
            // This only shortens the array; the menu lines up with it again once reloadData() has
            // run.
            if (self && n.name == ReferenceKind::payees().deletedEvent && n.object)
                std::erase(self->payeesArray_, std::dynamic_pointer_cast<Payee>(n.object));
        });
}

PayeesSelectPopUpButton::~PayeesSelectPopUpButton() = default;

void PayeesSelectPopUpButton::setPayeesArray(const std::vector<std::shared_ptr<Payee>>& payees)
{
    payeesArray_ = payees;
    reloadData();
}

// Unlike the category button, this one rebuilds at once, so new labels show without waiting for an
// event.
void PayeesSelectPopUpButton::setOptionalValues(const QVariantList& values, const QStringList& labels)
{
    optionalValuesArray_ = values;
    optionalLabelsArray_ = labels;
    reloadData();
}

void PayeesSelectPopUpButton::reloadData()
{
    removeAllItems();
    setUpMenuWithPayees();
    setupMenuWithOptionalValues();
    showFirstItem(this);
}

void PayeesSelectPopUpButton::setUpMenuWithPayees()
{
    QPointer<PayeesSelectPopUpButton> self(this);
    for (const auto& p : payeesArray_) {
        // A null payee still gets an item, with an empty title, so that the items after it keep
        // their array positions.
        appendItem(this, p ? p->name() : QString(), [self](MenuItem* i) {
            if (self)
                self->menuItemSelected(i);
        });
    }
    setMenuItemsTarget(this);
}

void PayeesSelectPopUpButton::setupMenuWithOptionalValues()
{
    QPointer<PayeesSelectPopUpButton> self(this);
    for (const QString& label : optionalLabelsArray_) {
        appendItem(this, label, [self](MenuItem* i) {
            if (self)
                self->menuItemSelected(i);
        });
    }
    setMenuItemsTarget(this);
}

void PayeesSelectPopUpButton::menuItemSelected(MenuItem* item)
{
    const long index = menu()->indexOfItem(item);
    if (index < 0 || !delegate_)
        return;
    const long n = long(payeesArray_.size());
    if (index < n) {
        delegate_->payeesSelectViewController(this, payeesArray_[size_t(index)]);
        return;
    }
    if (const QVariant* v = optionalValueAt(optionalValuesArray_, index, n))
        delegate_->payeesSelectViewControllerDidSelectOptionValue(this, *v);
}
