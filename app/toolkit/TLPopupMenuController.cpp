/*
 * Builds pop-up menus from label and value entries and turns a chosen item back into its entry.
 * Entry i and menu item i share one position, so a click goes from item to position to entry, and
 * a lookup by value runs the other way. The choice then reaches a virtual hook, where the
 * group-of-buttons class stores it, moves the tick and tells its delegate; its popover buttons
 * report to that delegate directly. The pop-up button keeps its own value list and converts
 * between menu and value positions, because its forecast layout adds a separator that has no
 * value.
 */
#include "app/toolkit/TLPopupMenuController.h"

#include "core/foundation/Logging.h"
#include "platform/ui/Controls.h"

using namespace platform::ui;

TLPopupMenuController::TLPopupMenuController() = default;

TLPopupMenuController::~TLPopupMenuController()
{
    // Ends tracking before menu_ is destroyed, since the menu's delegate and its item handlers
    // point back at this object.
    if (menu_)
        menu_->cancelTracking();
}

QVariantMap TLPopupMenuController::dictionaryWithLabel(const QString& label, const QVariant& value)
{
    QVariantMap m;
    m.insert(kTLPopupMenuLabelKey, label);
    // The key is left out rather than stored with an invalid value, because the rest of the code
    // tells a heading from a choice by contains().
    if (value.isValid())
        m.insert(kTLPopupMenuValueKey, value);
    return m;
}

void TLPopupMenuController::ensureMenu()
{
    if (!menu_) {
        menu_ = std::make_unique<Menu>();
        menu_->setDelegate(this);
    }
}

void TLPopupMenuController::setMenuArray(const QList<QVariantMap>& entries)
{
    entries_ = entries;
    if (menu_) {
        menu_->removeAllItems();
        selected_ = nullptr;  // the old items are gone
    }
    ensureMenu();
    const QImage tick = imageNamed(QStringLiteral("check_square"));
    for (const QVariantMap& e : entries_) {
        const QString label = e.value(kTLPopupMenuLabelKey).toString();
        // A separator takes a slot in the menu just as it does in entries_, which keeps the
        // positions equal: for A, separator, B, the item B is at 2 in both.
        if (label == kMenuSeperatorLabelString) {
            menu_->addItem(MenuItem::separatorItem());
            continue;
        }
        auto item = std::make_unique<MenuItem>(label, QString(), QString());
        if (e.contains(kTLPopupMenuValueKey)) {
            item->setHandler([this](MenuItem* i) { menuItemDidSelect(i); });
            item->setOnStateImage(tick);
        } else {
            item->setEnabled(false);
        }
        menu_->addItem(std::move(item));
    }
}

void TLPopupMenuController::menuItemDidSelect(MenuItem* item)
{
    if (!menu_)
        return;
    // Items added through addMenuItemTitle have no entry, so their position can lie past the end
    // of entries_.
    const long pos = menu_->indexOfItem(item);
    if (pos < 0 || pos >= entries_.size())
        return;
    menuItemDidSelectWithDictionary(entries_.at(pos));
}

void TLPopupMenuController::menuItemDidSelectWithDictionary(const QVariantMap&)
{
    logMessage("General", LogLevel::Info, "Must override %s", "menuItemDidSelectWithDictionary:");
}

void TLPopupMenuController::showInView(View* view)
{
    if (!menu_)
        return;
    // The menu opens with the ticked item at the given point, or with the first item when nothing
    // is ticked. For a view of 200 by 40 the point is (100, 20).
    MenuItem* positioning = selected_ ? selected_ : menu_->itemAtIndex(0);
    const Point at = view ? Point{view->width() / 2, view->height() / 2} : Point{0, 0};
    // Entry items carry their own enabling; nothing validates them against the chain.
    menu_->setAutoenablesItems(false);
    menu_->popUpMenuPositioningItem(positioning, at, view);
}

void TLPopupMenuController::hide()
{
    if (menu_)
        menu_->cancelTracking();
}

// Resets selected_ together with the ticks, because showInView would otherwise still position the
// menu on the old choice.
void TLPopupMenuController::clearSelections()
{
    if (menu_) {
        for (MenuItem* i : menu_->itemArray())
            i->setState(MenuItem::OffState);
    }
    selected_ = nullptr;
}

// Gives the position of the first entry with this value, or -1. Entries without a value are passed
// over, so an invalid value does not match a heading.
long TLPopupMenuController::entryIndexForValue(const QVariant& value) const
{
    for (long i = 0; i < entries_.size(); ++i) {
        const QVariantMap& e = entries_.at(i);
        if (e.contains(kTLPopupMenuValueKey) && e.value(kTLPopupMenuValueKey) == value)
            return i;
    }
    return -1;
}

// With extend the earlier ticks stay and selected_ moves to the newest item. Without it they are
// cleared before the lookup, so an unknown value leaves nothing ticked.
void TLPopupMenuController::selectValue(const QVariant& value, bool extend)
{
    if (!extend)
        clearSelections();
    const long i = entryIndexForValue(value);
    if (i < 0 || !menu_)
        return;
    if (MenuItem* item = menu_->itemAtIndex(i)) {
        item->setState(MenuItem::OnState);
        selected_ = item;
    }
}

void TLPopupMenuController::enableValue(const QVariant& value, bool enabled)
{
    if (!menu_)
        return;
    // Automatic enabling is switched off first so that the state set below is the one that counts.
    menu_->setAutoenablesItems(false);
    const long i = entryIndexForValue(value);
    if (MenuItem* item = i >= 0 ? menu_->itemAtIndex(i) : nullptr)
        item->setEnabled(enabled);
}

MenuItem* TLPopupMenuController::menuById(const QVariant& value)
{
    if (!menu_)
        return nullptr;
    menu_->setAutoenablesItems(false);
    const long i = entryIndexForValue(value);
    return i >= 0 ? menu_->itemAtIndex(i) : nullptr;
}

// The new item belongs to the menu and gets no entry, so lookups by value do not find it and a
// later setMenuArray removes it. Appending it after the entries leaves their positions intact.
MenuItem* TLPopupMenuController::addMenuItemTitle(const QString& title, const QString& action, Responder* target)
{
    ensureMenu();
    auto item = std::make_unique<MenuItem>(title, action, QString());
    item->setTarget(target);
    return menu_->addItem(std::move(item));
}

// ---------------------------------------------------------------------------

ButtonsGroupPopupMenuController::ButtonsGroupPopupMenuController(Size, const QStringList& titles, const QVariantList& values)
{
    QList<QVariantMap> entries;
    // A title beyond the end of values gets an invalid value and so becomes a disabled heading;
    // surplus values are dropped.
    for (int i = 0; i < titles.size(); ++i)
        entries.push_back(dictionaryWithLabel(titles.at(i), i < values.size() ? values.at(i) : QVariant()));
    setMenuArray(entries);
}

std::unique_ptr<ButtonsGroupPopupMenuController> ButtonsGroupPopupMenuController::createPopoverControllerWithDelegate(
    ButtonsGroupPopupMenuControllerDelegate* delegate, const QStringList& titles, const QVariantList& values)
{
    return createPopoverControllerWithDelegate(delegate, Size{0, 0}, titles, values);
}

std::unique_ptr<ButtonsGroupPopupMenuController> ButtonsGroupPopupMenuController::createPopoverControllerWithDelegate(
    ButtonsGroupPopupMenuControllerDelegate* delegate, Size size, const QStringList& titles, const QVariantList& values)
{
    auto c = std::make_unique<ButtonsGroupPopupMenuController>(size, titles, values);
    c->setDelegate(delegate);
    return c;
}

// Builds the menu form first and then the button column, so both work from the same entries. The
// size is that of one button and matters only in this form, as the constructor ignores it.
std::unique_ptr<ButtonsGroupPopupMenuController> ButtonsGroupPopupMenuController::createTLPopoverControllerWithDelegate(
    ButtonsGroupPopupMenuControllerDelegate* delegate, Size size, const QStringList& titles, const QVariantList& values)
{
    auto c = createPopoverControllerWithDelegate(delegate, size, titles, values);
    auto content = std::make_unique<TLViewController>(QStringLiteral("ButtonsGroupPopoverContent"));
    View* root = content->view();
    ButtonsGroupPopupMenuController* self = c.get();
    double y = 0;
    QFont font(QStringLiteral("System"));
    font.setPointSizeF(13);
    // Each button is placed one button height further along: three titles at 100 by 20 give y of
    // 0, 20 and 40, and a root view of 100 by 60.
    for (const QString& t : titles) {
        auto* b = new Button({0, y, size.width, size.height}, Button::Type::MomentaryPushIn, false);
        b->setTitle(t);
        b->setFont(font);
        b->setHandler([self](Control* sender) { self->popoverButtonTap(static_cast<Button*>(sender)); });
        root->addSubview(b);
        // Stored in title order, so a button's position here is also its entry's position, which
        // popoverButtonTap relies on.
        c->popoverButtons_.emplace_back(b);
        y += size.height;
    }
    root->setFrameSize({size.width, size.height * double(titles.size())});
    c->popover_ = std::make_shared<TLPopoverController>(std::move(content));
    return c;
}

// A button that has been destroyed appears as null instead of being left out, so the positions
// still match the titles.
std::vector<Button*> ButtonsGroupPopupMenuController::popoverButtons() const
{
    std::vector<Button*> out;
    for (const auto& b : popoverButtons_)
        out.push_back(b.data());
    return out;
}

void ButtonsGroupPopupMenuController::setSelectedValue(const QVariant& v)
{
    selectedValue_ = v;
    selectValue(v, false);
}

void ButtonsGroupPopupMenuController::menuItemDidSelectWithDictionary(const QVariantMap& entry)
{
    // Finds the entry by content, so of two entries with equal label and value the first one's
    // position is reported. Index, value and tick are updated before the delegate is called, which
    // can therefore already read the new selection.
    selectedButtonIndex_ = int(menuArray().indexOf(entry));
    setSelectedValue(entry.value(kTLPopupMenuValueKey));
    if (delegate_)
        delegate_->buttonsGroupControllerDidPressButton(this, selectedValue_, selectedButtonIndex_);
}

// Finds the button's position and reports that entry's value to the delegate. The stored selection
// and the menu's ticks are not touched on this path.
void ButtonsGroupPopupMenuController::popoverButtonTap(Button* button)
{
    int pos = -1;
    for (size_t i = 0; i < popoverButtons_.size(); ++i) {
        if (popoverButtons_[i] == button)
            pos = int(i);
    }
    if (pos < 0 || pos >= menuArray().size() || !delegate_)
        return;
    delegate_->buttonsGroupControllerDidPressButton(this, menuArray().at(pos).value(kTLPopupMenuValueKey), pos);
}

// ---------------------------------------------------------------------------

void ButtonsGroupPopupButton::setTitles(const QStringList& titles, const QVariantList& values)
{
    // Back to the plain layout, in which menu and value positions are equal.
    forecast_ = false;
    values_ = values;
    removeAllItems();
    for (const QString& t : titles) {
        addItemWithTitle(t);
        MenuItem* item = itemAtIndex(numberOfItems() - 1);
        item->setHandler([this](MenuItem* i) { itemSelected(i); });
    }
}

void ButtonsGroupPopupButton::setTitlesForecast(const QStringList& titles, const QVariantList& values)
{
    setTitles(titles, values);
    // Has to follow setTitles, which clears the flag.
    forecast_ = true;
    // With seven titles the first six stay at 0 to 5, the separator goes to 6 and the seventh
    // title moves to 7. Six titles or fewer get no separator.
    if (numberOfItems() > 6)
        menu()->insertItem(MenuItem::separatorItem(), 6);
}

// A position of -1, meaning no item, passes through unchanged, and the callers reject it with
// their range checks.
long ButtonsGroupPopupButton::valuePositionForMenuPosition(long menuPosition) const
{
    // In the forecast layout every item after the separator stands for value 6.
    if (forecast_ && menuPosition >= 7)
        return 6;
    return menuPosition;
}

void ButtonsGroupPopupButton::itemSelected(MenuItem* item)
{
    const long pos = valuePositionForMenuPosition(menu()->indexOfItem(item));
    if (pos < 0 || pos >= values_.size())
        return;
    if (delegate_)
        delegate_->buttonsGroupPopupButtonDidPressButton(this, values_.at(pos), int(pos));
}

void ButtonsGroupPopupButton::setSelectedValue(const QVariant& value)
{
    // Value position 6 lies behind the separator, so it becomes menu position 7, which
    // valuePositionForMenuPosition turns back into 6. A value that is not in the list gives -1 and
    // leaves the selection as it was.
    long pos = values_.indexOf(value);
    if (forecast_ && pos > 5)
        pos = 7;
    if (pos >= 0 && pos < numberOfItems())
        selectItemAtIndex(pos);
}

QVariant ButtonsGroupPopupButton::selectedValue() const
{
    const long pos = valuePositionForMenuPosition(indexOfSelectedItem());
    if (pos < 0 || pos >= values_.size())
        return {};
    return values_.at(pos);
}
