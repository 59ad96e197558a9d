#pragma once
// Menus: items with a title, a named action (sent to a target or along the
// responder chain), a key equivalent (Ctrl plus a character), a tag, a state
// and an optional submenu. A menu pops up over a view and answers the chosen
// item, or becomes a window's menu bar.
#include "platform/ui/Geometry.h"
#include "platform/ui/Responder.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QWidget;

namespace platform::ui {

class Menu;
class View;

class MenuItem {
public:
    MenuItem(QString title = {}, QString action = {}, QString keyEquivalent = {});
    static std::shared_ptr<MenuItem> separatorItem();
    static std::shared_ptr<MenuItem> create(const QString& title, const QString& action = {}, const QString& keyEquivalent = {})
    {
        return std::make_shared<MenuItem>(title, action, keyEquivalent);
    }

    QString title;
    QString action;
    WeakResponder target;
    // A character; it takes the modifiers below (Ctrl by default).
    QString keyEquivalent;
    Qt::KeyboardModifiers keyEquivalentModifierMask = Qt::ControlModifier;
    long tag = 0;
    int state = 0;  // 0 off, 1 on
    bool enabled = true;
    bool hidden = false;
    bool isSeparator = false;
    QVariant representedObject;
    std::shared_ptr<Menu> submenu;
    // Run when chosen, before the named action is sent.
    std::function<void(MenuItem&)> handler;
};

class Menu : public std::enable_shared_from_this<Menu> {
public:
    explicit Menu(QString title = {}) : title_(std::move(title)) {}
    static std::shared_ptr<Menu> create(const QString& title = {}) { return std::make_shared<Menu>(title); }

    QString title() const { return title_; }
    void setTitle(const QString& t) { title_ = t; }
    const std::vector<std::shared_ptr<MenuItem>>& items() const { return items_; }
    int numberOfItems() const { return int(items_.size()); }
    std::shared_ptr<MenuItem> itemAtIndex(int i) const { return i >= 0 && i < numberOfItems() ? items_[size_t(i)] : nullptr; }
    std::shared_ptr<MenuItem> itemWithTag(long tag) const;
    std::shared_ptr<MenuItem> itemWithTitle(const QString& title) const;
    int indexOfItem(const MenuItem* item) const;
    std::shared_ptr<MenuItem> addItem(std::shared_ptr<MenuItem> item);
    std::shared_ptr<MenuItem> addItem(const QString& title, const QString& action = {}, const QString& keyEquivalent = {});
    void insertItem(std::shared_ptr<MenuItem> item, int index);
    void removeItemAtIndex(int index);
    void removeAllItems() { items_.clear(); }
    // Items without their own enabled state follow whether a responder performs their action.
    bool autoenablesItems() const { return autoenables_; }
    void setAutoenablesItems(bool a) { autoenables_ = a; }

    // Whether the item can be chosen now.
    bool isItemEnabled(const MenuItem& item) const;
    // Runs the item's handler and sends its action.
    void performActionForItem(MenuItem& item) const;
    // The item whose key equivalent the key is, searched through the submenus.
    std::shared_ptr<MenuItem> itemForKey(int qtKey, Qt::KeyboardModifiers mods) const;

    // Shows the menu at a point of the view (its own coordinates) and waits
    // for the choice; answers the chosen item (after performing it) or null.
    std::shared_ptr<MenuItem> popUp(View* view, Point location);
    // Builds a Qt menu that performs the items; the caller owns it.
    std::unique_ptr<QMenu> buildQMenu(QWidget* parent, std::shared_ptr<MenuItem>* chosen = nullptr);

    std::function<void(Menu&)> menuWillOpen, menuDidClose;

private:
    QString title_;
    std::vector<std::shared_ptr<MenuItem>> items_;
    bool autoenables_ = true;
};

} // namespace platform::ui
