#pragma once
// A pop-up button: shows the selected item of its menu and lets the user pick
// another; picking sends the button's action (and the item's own).
#include "platform/ui/Controls.h"
#include "platform/ui/Menu.h"

class QComboBox;

namespace platform::ui {

class PopUpButton : public Control {
    Q_OBJECT
public:
    explicit PopUpButton(const Rect& frame = {});

    std::shared_ptr<Menu> menu() const { return menu_; }
    void setMenu(std::shared_ptr<Menu> m);
    // Rebuilds the shown list after the menu's items changed.
    void synchronizeTitlesAndSelectedItem();
    void addItemWithTitle(const QString& title);
    void removeAllItems();
    int numberOfItems() const { return menu_ ? menu_->numberOfItems() : 0; }
    int indexOfSelectedItem() const { return selected_; }
    std::shared_ptr<MenuItem> selectedItem() const { return menu_ ? menu_->itemAtIndex(selected_) : nullptr; }
    void selectItemAtIndex(int index);
    bool selectItemWithTag(long tag);
    void selectItemWithTitle(const QString& title);
    QString titleOfSelectedItem() const;
    // Sets the target of every item of the menu.
    void setMenuItemsTarget(Responder* target);
    QString stringValue() const override { return titleOfSelectedItem(); }
    void setEnabled(bool e) override;
    void setFont(const QFont& f) override;
    QComboBox* qtCombo() const { return combo_; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    std::shared_ptr<Menu> menu_;
    QComboBox* combo_;
    int selected_ = -1;
    bool rebuilding_ = false;
};

} // namespace platform::ui
