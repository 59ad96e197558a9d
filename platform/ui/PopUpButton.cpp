/*
 * Shows the selected title of a menu and lets the user pick another. A click pops the menu up with
 * every item's handler and action swapped for a handler that records its index; after these are
 * restored, chooseItemAtIndex selects the item, performs it and sends the button's own action. The
 * selection is an index, -1 for none, and the methods here that change the menu keep it within
 * range.
 */
#include "platform/ui/PopUpButton.h"

#include "platform/ui/Application.h"

namespace platform::ui {

PopUpButton::PopUpButton(const Rect& frame) : Control(frame), menu_(std::make_unique<Menu>())
{
    setFocusPolicy(Qt::StrongFocus);
}

void PopUpButton::setMenu(std::unique_ptr<Menu> m)
{
    // Null becomes an empty menu, so the other methods can use menu_ unchecked.
    menu_ = m ? std::move(m) : std::make_unique<Menu>();
    selected_ = menu_->numberOfItems() > 0 ? 0 : -1;
    update();
}

void PopUpButton::synchronizeTitlesAndSelectedItem()
{
    // After outside changes to the menu: index 4 with 3 items left falls back to 0, with none left
    // to -1.
    if (selected_ >= numberOfItems())
        selected_ = numberOfItems() > 0 ? 0 : -1;
    update();
}

bool PopUpButton::selectItemWithTag(long tag)
{
    MenuItem* item = menu_->itemWithTag(tag);
    if (!item)
        return false;
    selectItemAtIndex(menu_->indexOfItem(item));
    return true;
}

void PopUpButton::selectItemWithTitle(const QString& title)
{
    if (MenuItem* item = menu_->itemWithTitle(title))
        selectItemAtIndex(menu_->indexOfItem(item));
}

void PopUpButton::setMenuItemsTarget(Responder* target)
{
    for (long i = 0; i < numberOfItems(); ++i)
        menu_->itemAtIndex(i)->setTarget(target);
}

void PopUpButton::addItemWithTitle(const QString& title)
{
    menu_->addItemWithTitle(title, {});
    if (selected_ < 0)
        selected_ = 0;
    update();
}

void PopUpButton::removeAllItems()
{
    menu_->removeAllItems();
    selected_ = -1;
    update();
}

void PopUpButton::selectItemAtIndex(long index)
{
    if (index < -1 || index >= numberOfItems())
        return;
    selected_ = index;
    update();
}

QString PopUpButton::titleOfSelectedItem() const
{
    MenuItem* i = selectedItem();
    return i ? i->title() : QString();
}

void PopUpButton::chooseItemAtIndex(long index)
{
    MenuItem* item = menu_->itemAtIndex(index);
    // Refused here only; selectItemAtIndex accepts separators and disabled items.
    if (!item || item->isSeparatorItem() || !item->isEnabled())
        return;
    selectItemAtIndex(index);
    // The item's own action may close the button's window.
    ActionDispatch dispatch;
    const QPointer<PopUpButton> self(this);
    item->performAction();
    // The button's own action follows the item's, unless that destroyed the button.
    if (self)
        sendAction();
}

bool PopUpButton::performClick()
{
    if (!isEnabled() || numberOfItems() == 0)
        return false;
    // While the menu shows, the items only say which one was chosen; the
    // choice then runs as chooseItemAtIndex does, once.
    struct Saved {
        std::function<void(MenuItem*)> handler;
        QString action;
    };
    std::vector<Saved> saved;
    long chosen = -1;
    for (long i = 0; i < numberOfItems(); ++i) {
        MenuItem* item = menu_->itemAtIndex(i);
        saved.push_back({item->handler(), item->action()});
        item->setAction({});
        item->setHandler([&chosen, i](MenuItem*) { chosen = i; });
    }
    const bool autoenable = menu_->autoenablesItems();
    // Shows the enabled flags as they stand; the items have no action to validate by for now.
    menu_->setAutoenablesItems(false);
    QPointer<PopUpButton> alive(this);
    menu_->popUpMenuPositioningItem(selectedItem(), {width() / 2, height() / 2}, this);
    // The menu went with the button, so there is nothing to restore.
    if (!alive)
        return false;
    menu_->setAutoenablesItems(autoenable);
    // Must come before the choice runs: chooseItemAtIndex performs the item's own handler and
    // action.
    for (long i = 0; i < numberOfItems() && i < long(saved.size()); ++i) {
        MenuItem* item = menu_->itemAtIndex(i);
        item->setHandler(saved[size_t(i)].handler);
        item->setAction(saved[size_t(i)].action);
    }
    if (chosen < 0)
        return false;
    chooseItemAtIndex(chosen);
    return true;
}

void PopUpButton::drawRect(const Rect&, DrawContext& ctx)
{
    const Rect b = bounds();
    ctx.fillRoundedRect(b.insetBy(0.5, 0.5), 4, isEnabled() ? QColor(252, 252, 252) : QColor(240, 240, 240));
    ctx.strokeRect(b, QColor(190, 190, 190));
    // At width 100 the title gets 8 to 82 and the arrow 82 to 94.
    ctx.drawText(titleOfSelectedItem(), {8, 0, b.width() - 26, b.height()}, font(), isEnabled() ? QColor(30, 30, 30) : QColor(150, 150, 150));
    ctx.drawText(QStringLiteral("\u25be"), {b.width() - 18, 0, 12, b.height()}, font(), QColor(90, 90, 90), Qt::AlignCenter);
}

bool PopUpButton::mouseDown(const MouseEvent&)
{
    performClick();
    return true;
}

} // namespace platform::ui
