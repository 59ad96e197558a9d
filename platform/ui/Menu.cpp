#include "platform/ui/Menu.h"

#include "platform/ui/Application.h"
#include "platform/ui/View.h"

#include <QKeySequence>
#include <QMenu>

namespace platform::ui {

MenuItem::MenuItem(QString t, QString a, QString k) : title(std::move(t)), action(std::move(a)), keyEquivalent(std::move(k)) {}

std::shared_ptr<MenuItem> MenuItem::separatorItem()
{
    auto i = std::make_shared<MenuItem>();
    i->isSeparator = true;
    i->enabled = false;
    return i;
}

std::shared_ptr<MenuItem> Menu::itemWithTag(long tag) const
{
    for (const auto& i : items_)
        if (i->tag == tag)
            return i;
    return nullptr;
}

std::shared_ptr<MenuItem> Menu::itemWithTitle(const QString& t) const
{
    for (const auto& i : items_)
        if (i->title == t)
            return i;
    return nullptr;
}

int Menu::indexOfItem(const MenuItem* item) const
{
    for (size_t n = 0; n < items_.size(); ++n)
        if (items_[n].get() == item)
            return int(n);
    return -1;
}

std::shared_ptr<MenuItem> Menu::addItem(std::shared_ptr<MenuItem> item)
{
    if (item)
        items_.push_back(item);
    return item;
}

std::shared_ptr<MenuItem> Menu::addItem(const QString& title, const QString& action, const QString& keyEquivalent)
{
    return addItem(MenuItem::create(title, action, keyEquivalent));
}

void Menu::insertItem(std::shared_ptr<MenuItem> item, int index)
{
    if (!item)
        return;
    index = std::clamp(index, 0, numberOfItems());
    items_.insert(items_.begin() + index, item);
}

void Menu::removeItemAtIndex(int index)
{
    if (index >= 0 && index < numberOfItems())
        items_.erase(items_.begin() + index);
}

bool Menu::isItemEnabled(const MenuItem& item) const
{
    if (item.isSeparator || !item.enabled)
        return false;
    if (item.submenu || item.handler || !autoenables_ || item.action.isEmpty())
        return true;
    Responder* r = item.target.get();
    if (!r)
        r = Application::shared()->targetForAction(item.action);
    return r && r->respondsToAction(item.action) && r->validateAction(item.action);
}

void Menu::performActionForItem(MenuItem& item) const
{
    if (item.handler) {
        auto h = item.handler;
        h(item);
    }
    if (!item.action.isEmpty())
        Application::shared()->sendAction(item.action, item.target.get(), nullptr);
}

std::shared_ptr<MenuItem> Menu::itemForKey(int qtKey, Qt::KeyboardModifiers mods) const
{
    const Qt::KeyboardModifiers relevant = mods & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
    for (const auto& i : items_) {
        if (i->submenu) {
            if (auto found = i->submenu->itemForKey(qtKey, mods))
                return found;
            continue;
        }
        if (i->keyEquivalent.isEmpty() || i->hidden)
            continue;
        const QChar c = i->keyEquivalent.at(0);
        const bool shifted = c.isUpper();
        const Qt::KeyboardModifiers want = i->keyEquivalentModifierMask | (shifted ? Qt::ShiftModifier : Qt::NoModifier);
        if (relevant != want)
            continue;
        if (QKeySequence(QString(c.toUpper()))[0].key() == qtKey)
            return i;
    }
    return nullptr;
}

std::unique_ptr<QMenu> Menu::buildQMenu(QWidget* parent, std::shared_ptr<MenuItem>* chosen)
{
    auto qm = std::make_unique<QMenu>(title_, parent);
    auto self = shared_from_this();
    for (const auto& item : items_) {
        if (item->hidden)
            continue;
        if (item->isSeparator || item->title == QLatin1String("--SEPARATOR-MENU--")) {
            qm->addSeparator();
            continue;
        }
        if (item->submenu) {
            QMenu* sub = item->submenu->buildQMenu(qm.get(), chosen).release();  // owned by qm
            sub->setTitle(item->title);
            qm->addMenu(sub);
            continue;
        }
        QAction* a = qm->addAction(item->title);
        a->setEnabled(isItemEnabled(*item));
        if (item->state) {
            a->setCheckable(true);
            a->setChecked(true);
        }
        if (!item->keyEquivalent.isEmpty()) {
            const QChar c = item->keyEquivalent.at(0);
            int key = QKeySequence(QString(c.toUpper()))[0].key();
            Qt::KeyboardModifiers m = item->keyEquivalentModifierMask | (c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier);
            a->setShortcut(QKeySequence(QKeyCombination(m, Qt::Key(key))));
            a->setShortcutContext(Qt::WidgetShortcut);  // shown, performed by the window's key handling
        }
        std::weak_ptr<MenuItem> weak = item;
        QObject::connect(a, &QAction::triggered, qm.get(), [self, weak, chosen] {
            if (auto it = weak.lock()) {
                if (chosen)
                    *chosen = it;
                self->performActionForItem(*it);
            }
        });
    }
    return qm;
}

std::shared_ptr<MenuItem> Menu::popUp(View* view, Point location)
{
    if (!view)
        return nullptr;
    if (menuWillOpen)
        menuWillOpen(*this);
    std::shared_ptr<MenuItem> chosen;
    auto qm = buildQMenu(view, &chosen);
    const QPoint at = view->mapToGlobal(toQtPoint(location, view->height(), view->isFlipped()).toPoint());
    qm->exec(at);
    if (menuDidClose)
        menuDidClose(*this);
    return chosen;
}

} // namespace platform::ui
