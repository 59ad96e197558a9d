#pragma once
// A pop-up button: shows the selected item of its menu and lets the user pick
// another; picking runs the item and sends the button's action.
#include "platform/ui/Controls.h"
#include "platform/ui/Menu.h"

#include <memory>

class QComboBox;

namespace platform::ui {

class PopUpButton : public Control {
    Q_OBJECT
public:
    explicit PopUpButton(const Rect& frame = {});
    ~PopUpButton() override;

    Menu* menu() const { return menu_.get(); }
    void setMenu(std::unique_ptr<Menu> m);
    // Rebuilds the shown list after the menu's items changed.
    void synchronizeTitlesAndSelectedItem();
    void addItemWithTitle(const QString& title);
    void removeAllItems();
    long numberOfItems() const { return menu_->numberOfItems(); }
    long indexOfSelectedItem() const { return selected_; }
    MenuItem* selectedItem() const { return menu_->itemAtIndex(selected_); }
    void selectItemAtIndex(long index);
    bool selectItemWithTag(long tag);
    void selectItemWithTitle(const QString& title);
    QString titleOfSelectedItem() const;
    // Sets the target of every item of the menu.
    void setMenuItemsTarget(Responder* target);
    QString stringValue() const override { return titleOfSelectedItem(); }
    void setFont(const QFont& f) override;
    QComboBox* qtCombo() const { return combo_; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    std::unique_ptr<Menu> menu_;
    QComboBox* combo_;
    long selected_ = -1;
    bool rebuilding_ = false;
};

} // namespace platform::ui
