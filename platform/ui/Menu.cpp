/*
 * Keeps a menu as its own list of items and builds a QMenu from it for each pop-up.
 * popUpMenuPositioningItem brings titles and enabling up to date, copies the visible items into Qt
 * actions, blocks in exec, maps the chosen action back to its item and performs it. Choosing an
 * item or running the nested event loop may destroy the menu, so the code after those works on
 * locals or checks a guard pointer. The menu being tracked is also noted in one file-wide pointer,
 * so that other code can find and close it.
 */
#include "platform/ui/Menu.h"

#include "platform/ui/Application.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <QAction>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QPixmap>
#include <QScreen>

namespace platform::ui {

namespace {
Menu* gTracked = nullptr;

// A popped-up menu chooses the item whose plain key equivalent (a single
// character without modifiers) is typed.
class KeyEquivalentFilter : public QObject {
public:
    std::vector<std::pair<QString, QAction*>> keys;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            const QString text = key->text().toLower();
            // Shift is left out of the mask and the text is lowercased, so Shift+N still finds
            // "n".
            if (!text.isEmpty() && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
                for (const auto& [k, action] : keys) {
                    if (k == text && action->isEnabled()) {
                        if (auto* menu = qobject_cast<QMenu*>(watched)) {
                            menu->setActiveAction(action);
                            // The trigger reaches popUpMenuPositioningItem through
                            // QMenu::triggered, which records the action; closing then ends its
                            // exec.
                            action->trigger();
                            menu->close();
                        }
                        return true;
                    }
                }
            }
        }
        return QObject::eventFilter(watched, event);
    }
};
}

MenuItem::MenuItem(const QString& title, const QString& action, const QString& keyEquivalent)
    : title_(title), action_(action), keyEquivalent_(keyEquivalent)
{
}

std::unique_ptr<MenuItem> MenuItem::separatorItem()
{
    auto item = std::make_unique<MenuItem>();
    item->separator_ = true;
    item->enabled_ = false;
    return item;
}

void MenuItem::setSubmenu(std::unique_ptr<Menu> m)
{
    submenu_ = std::move(m);
}

void MenuItem::performAction()
{
    // Copies: the handler may take the menu and this item down.
    ActionDispatch dispatch;
    const QString action = action_;
    const WeakResponder target = target_;
    if (handler_) {
        // A copy keeps the function alive while it runs, even if it sets another handler on this
        // item.
        auto fn = handler_;
        fn(this);
    }
    if (!action.isEmpty())
        Application::shared()->sendAction(action, target.get(), nullptr);
}

Menu::Menu(const QString& title) : title_(title) {}

Menu::~Menu()
{
    if (gTracked == this)
        gTracked = nullptr;
    // Ends the exec in popUpMenuPositioningItem, which then finds its guard null and returns
    // without touching members.
    if (tracking_)
        tracking_->close();
}

MenuItem* Menu::addItem(std::unique_ptr<MenuItem> item)
{
    return insertItem(std::move(item), numberOfItems());
}

MenuItem* Menu::addItemWithTitle(const QString& title, const QString& action, const QString& keyEquivalent)
{
    return addItem(std::make_unique<MenuItem>(title, action, keyEquivalent));
}

MenuItem* Menu::insertItem(std::unique_ptr<MenuItem> item, long index)
{
    if (!item)
        return nullptr;
    // Out-of-range indexes are pulled in: with 3 items, 10 appends at 3 and -1 inserts at 0.
    index = std::clamp(index, 0L, numberOfItems());
    item->menu_ = this;
    MenuItem* raw = item.get();
    items_.insert(items_.begin() + index, std::move(item));
    return raw;
}

void Menu::removeItemAtIndex(long index)
{
    if (index >= 0 && index < numberOfItems())
        items_.erase(items_.begin() + index);
}

void Menu::removeAllItems()
{
    items_.clear();
}

MenuItem* Menu::itemAtIndex(long index) const
{
    return index >= 0 && index < numberOfItems() ? items_[size_t(index)].get() : nullptr;
}

long Menu::indexOfItem(const MenuItem* item) const
{
    for (size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].get() == item)
            return long(i);
    }
    return -1;
}

MenuItem* Menu::itemWithTag(long tag) const
{
    for (const auto& i : items_) {
        if (i->tag() == tag)
            return i.get();
    }
    return nullptr;
}

MenuItem* Menu::itemWithTitle(const QString& title) const
{
    for (const auto& i : items_) {
        if (!i->isSeparatorItem() && i->title() == title)
            return i.get();
    }
    return nullptr;
}

std::vector<MenuItem*> Menu::itemArray() const
{
    std::vector<MenuItem*> out;
    out.reserve(items_.size());
    for (const auto& i : items_)
        out.push_back(i.get());
    return out;
}

void Menu::update()
{
    if (delegate_)
        delegate_->menuNeedsUpdate(this);
    if (!autoenables_)
        return;
    for (const auto& item : items_) {
        // Items without an action, such as those with only a handler, keep the enabled flag they
        // have.
        if (item->isSeparatorItem() || item->action().isEmpty())
            continue;
        Responder* target = item->target() ? item->target() : Application::shared()->targetForAction(item->action());
        // A validating target decides alone. With no target at all the cast gives null and the
        // item ends up disabled below.
        if (auto* v = dynamic_cast<MenuItemValidation*>(target))
            item->setEnabled(v->validateMenuItem(item.get()));
        else
            item->setEnabled(target && target->respondsToAction(item->action()) && target->validateAction(item->action()));
    }
}

QMenu* Menu::trackingMenu() const
{
    return tracking_.data();
}

Menu* Menu::trackedMenu()
{
    return gTracked;
}

void Menu::cancelTracking()
{
    if (tracking_)
        tracking_->close();
}

bool Menu::popUpMenuPositioningItem(MenuItem* positioning, Point location, View* view)
{
    // One menu object can show only once at a time; a nested call for it answers false.
    if (tracking_)
        return false;
    // Must precede the building below, which copies titles, hidden and enabled flags into the Qt
    // actions.
    update();
    QMenu qmenu(view ? static_cast<QWidget*>(view) : nullptr);
    std::vector<std::pair<QAction*, MenuItem*>> map;
    KeyEquivalentFilter keyFilter;
    QAction* posAction = nullptr;
    for (const auto& item : items_) {
        if (item->isHidden())
            continue;
        QAction* a = nullptr;
        if (item->isSeparatorItem()) {
            a = qmenu.addSeparator();
        } else {
            // A title is shown as written: "&" marks no shortcut letter.
            QString shown = QString(item->title()).replace(QLatin1Char('&'), QStringLiteral("&&"));
            const QString key = item->keyEquivalent();
            const bool plainKey = key.size() == 1 && key.at(0).isLetterOrNumber();
            // Qt shows what follows the tab in the shortcut column: title "Copy" with key "c"
            // becomes "Copy", tab, "C".
            if (plainKey)
                shown += QLatin1Char('\t') + key.toUpper();
            a = qmenu.addAction(shown);
            if (plainKey)
                keyFilter.keys.emplace_back(key.toLower(), a);
            a->setEnabled(item->isEnabled());
            // An on-state image replaces the check mark, and an item that is on never shows its
            // ordinary image.
            if (item->state() == MenuItem::OnState) {
                if (!item->onStateImage().isNull())
                    a->setIcon(QIcon(QPixmap::fromImage(item->onStateImage())));
                else {
                    a->setCheckable(true);
                    a->setChecked(true);
                }
            } else if (!item->image().isNull()) {
                a->setIcon(QIcon(QPixmap::fromImage(item->image())));
            }
        }
        map.emplace_back(a, item.get());
        if (item.get() == positioning)
            posAction = a;
    }
    // Without a visible positioning item the first entry goes over the point.
    if (!posAction && !map.empty())
        posAction = map.front().first;

    QPoint global;
    if (view) {
        const QPointF q = view->qtPoint(location);
        global = view->mapToGlobal(q.toPoint());
    } else {
        // Screen locations count y upwards from the bottom: height 1080 and y 200 give 880 in Qt.
        const double sh = Window::screenHeight();
        global = QPoint(int(location.x), int(sh - location.y));
    }
    if (delegate_)
        delegate_->menuWillOpen(this);
    tracking_ = &qmenu;
    Menu* previous = gTracked;
    gTracked = this;
    QPointer<Menu> alive(this);
    QAction* chosen = nullptr;
    QObject::connect(&qmenu, &QMenu::triggered, &qmenu, [&chosen](QAction* a) { chosen = a; });
    if (!keyFilter.keys.empty())
        qmenu.installEventFilter(&keyFilter);
    // The signal already recorded a choice made through the key filter; exec's own answer
    // overrides it only when not null.
    if (QAction* r = qmenu.exec(global, posAction))
        chosen = r;
    // The menu was destroyed while it showed, so none of its members may be touched from here on.
    if (!alive)
        return false;
    gTracked = previous;
    // Cleared before the action runs, so the action can pop this same menu up again.
    tracking_ = nullptr;
    MenuItem* chosenItem = nullptr;
    for (auto& [a, item] : map) {
        if (a == chosen)
            chosenItem = item;
    }
    if (chosenItem && (!chosenItem->isEnabled() || chosenItem->isSeparatorItem()))
        chosenItem = nullptr;
    if (chosenItem)
        chosenItem->performAction();
    // The action may have destroyed the menu, hence the second check; the delegate hears of the
    // closing only after the action has run.
    if (alive && delegate_)
        delegate_->menuDidClose(this);
    return chosenItem != nullptr;
}

} // namespace platform::ui
