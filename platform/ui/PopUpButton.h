#pragma once
// A pop-up button: shows the title of its selected item and, when clicked,
// pops its menu up with that item over the button. Choosing an item selects
// it, runs the item's own action and then the button's.
#include "platform/ui/Controls.h"
#include "platform/ui/Menu.h"

namespace platform::ui {

class PopUpButton : public Control {
    Q_OBJECT
public:
    explicit PopUpButton(const Rect& frame = {});

    Menu* menu() const { return menu_.get(); }
    // Takes the menu over; the first item becomes the selected one.
    void setMenu(std::unique_ptr<Menu> m);
    // Shows the items again after the menu's items changed.
    void synchronizeTitlesAndSelectedItem();
    bool selectItemWithTag(long tag);
    void selectItemWithTitle(const QString& title);
    // Sets the target of every item of the menu.
    void setMenuItemsTarget(Responder* target);
    void addItemWithTitle(const QString& title);
    void removeAllItems();
    long numberOfItems() const { return menu_->numberOfItems(); }
    MenuItem* itemAtIndex(long i) const { return menu_->itemAtIndex(i); }
    MenuItem* selectedItem() const { return menu_->itemAtIndex(selected_); }
    long indexOfSelectedItem() const { return selected_; }
    void selectItemAtIndex(long index);
    void selectItem(MenuItem* item) { selectItemAtIndex(menu_->indexOfItem(item)); }
    QString titleOfSelectedItem() const;
    QString stringValue() const override { return titleOfSelectedItem(); }

    // Pops the menu up as a click does; answers whether an item was chosen.
    bool performClick();
    // Chooses the item at the index as the user would (selection, item action, button action).
    void chooseItemAtIndex(long index);

protected:
    void drawRect(const Rect& dirty, DrawContext& ctx) override;
    bool mouseDown(const MouseEvent& e) override;

private:
    std::unique_ptr<Menu> menu_;
    long selected_ = -1;
};

} // namespace platform::ui
