#pragma once
// Menus of the widget layer: items with titles, tags, states, images and a
// named action sent to a target (or along the responder chain), separators,
// enabling through the target's validateMenuItem, and menus popped up with a
// given item over a point of a view. Backed by QMenu while it shows.
#include "platform/ui/Geometry.h"
#include "platform/ui/Responder.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

#include <QMenu>

namespace platform::ui {

class Menu;
class MenuItem;
class View;

// Targets that decide whether their menu items are enabled.
class MenuItemValidation {
public:
    virtual ~MenuItemValidation() = default;
    virtual bool validateMenuItem(MenuItem* item) = 0;
};

class MenuDelegate {
public:
    virtual ~MenuDelegate() = default;
    // Each time before the menu shows (and before its items are enabled):
    // the delegate may change titles and hide or show items.
    virtual void menuNeedsUpdate(Menu*) {}
    virtual void menuWillOpen(Menu*) {}
    virtual void menuDidClose(Menu*) {}
};

class MenuItem {
public:
    enum State { OffState = 0, OnState = 1, MixedState = -1 };

    explicit MenuItem(const QString& title = {}, const QString& action = {}, const QString& keyEquivalent = {});
    static std::unique_ptr<MenuItem> separatorItem();

    bool isSeparatorItem() const { return separator_; }
    QString title() const { return title_; }
    void setTitle(const QString& t) { title_ = t; }
    long tag() const { return tag_; }
    void setTag(long t) { tag_ = t; }
    int state() const { return state_; }
    void setState(int s) { state_ = s; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; }
    bool isHidden() const { return hidden_; }
    void setHidden(bool h) { hidden_ = h; }
    QString action() const { return action_; }
    void setAction(const QString& a) { action_ = a; }
    Responder* target() const { return target_.get(); }
    void setTarget(Responder* t) { target_ = t; }
    // Runs when the item is chosen, before the named action is sent.
    void setHandler(std::function<void(MenuItem*)> fn) { handler_ = std::move(fn); }
    bool hasHandler() const { return bool(handler_); }
    std::function<void(MenuItem*)> handler() const { return handler_; }
    QString keyEquivalent() const { return keyEquivalent_; }
    void setKeyEquivalent(const QString& k) { keyEquivalent_ = k; }
    QVariant representedObject() const { return represented_; }
    void setRepresentedObject(const QVariant& v) { represented_ = v; }
    QImage image() const { return image_; }
    void setImage(const QImage& i) { image_ = i; }
    QImage onStateImage() const { return onImage_; }
    void setOnStateImage(const QImage& i) { onImage_ = i; }
    Menu* submenu() const { return submenu_.get(); }
    void setSubmenu(std::unique_ptr<Menu> m);
    Menu* menu() const { return menu_; }

    // Chooses the item as a click would: the handler, then the action.
    void performAction();

private:
    friend class Menu;
    bool separator_ = false;
    QString title_;
    long tag_ = 0;
    int state_ = OffState;
    bool enabled_ = true;
    bool hidden_ = false;
    QString action_;
    WeakResponder target_;
    std::function<void(MenuItem*)> handler_;
    QString keyEquivalent_;
    QVariant represented_;
    QImage image_, onImage_;
    std::unique_ptr<Menu> submenu_;
    Menu* menu_ = nullptr;
};

class Menu : public QObject {
    Q_OBJECT
public:
    explicit Menu(const QString& title = {});
    ~Menu() override;

    QString title() const { return title_; }
    MenuDelegate* delegate() const { return delegate_; }
    void setDelegate(MenuDelegate* d) { delegate_ = d; }

    MenuItem* addItem(std::unique_ptr<MenuItem> item);
    MenuItem* addItemWithTitle(const QString& title, const QString& action, const QString& keyEquivalent = {});
    MenuItem* insertItem(std::unique_ptr<MenuItem> item, long index);
    void removeItemAtIndex(long index);
    void removeAllItems();
    long numberOfItems() const { return long(items_.size()); }
    MenuItem* itemAtIndex(long index) const;
    long indexOfItem(const MenuItem* item) const;
    MenuItem* itemWithTag(long tag) const;
    MenuItem* itemWithTitle(const QString& title) const;
    std::vector<MenuItem*> itemArray() const;

    // With automatic enabling, every item with an action is enabled by its
    // target: validateMenuItem when it has one, else whether someone performs
    // the action. Runs before the menu shows.
    bool autoenablesItems() const { return autoenables_; }
    void setAutoenablesItems(bool a) { autoenables_ = a; }
    void update();

    // Shows the menu with the item over the location (in the view's own
    // coordinates, or screen coordinates without a view) and tracks it until
    // it closes; answers whether an item was chosen.
    bool popUpMenuPositioningItem(MenuItem* item, Point location, View* view);
    // Closes a menu that is being tracked, choosing nothing.
    void cancelTracking();
    bool isTracking() const { return tracking_ != nullptr; }
    // The Qt menu while it shows (null otherwise).
    QMenu* trackingMenu() const;

    // The menu that is being tracked, if any (tests and the shell close it).
    static Menu* trackedMenu();

private:
    QString title_;
    MenuDelegate* delegate_ = nullptr;
    std::vector<std::unique_ptr<MenuItem>> items_;
    bool autoenables_ = true;
    QPointer<QMenu> tracking_;
};

} // namespace platform::ui
