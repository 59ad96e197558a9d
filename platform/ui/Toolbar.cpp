/*
 * Builds a row of checkable actions in a QToolBar and remembers a tag and handler for each by
 * identifier. A click goes from the action's triggered signal through find() to the handler, while
 * an exclusive action group keeps track of the selection. The selected identifier is read back
 * from the checked action's object name, so no separate selection state is kept.
 */
#include "platform/ui/Toolbar.h"

#include <QAction>
#include <QActionGroup>
#include <QIcon>
#include <QPixmap>
#include <QResizeEvent>
#include <QToolBar>
#include <QToolButton>

namespace platform::ui {

namespace {
constexpr int kIconSide = 32;
}

Toolbar::Toolbar(const QString& identifier, const Rect& frame) : View(frame), identifier_(identifier)
{
    bar_ = new QToolBar(this);
    bar_->setObjectName(identifier);
    bar_->setMovable(false);
    bar_->setFloatable(false);
    bar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar_->setIconSize(QSize(kIconSide, kIconSide));
    bar_->setGeometry(0, 0, int(frame.size.width), int(frame.size.height));
    bar_->show();
    group_ = new QActionGroup(this);
    group_->setExclusive(true);
}

double Toolbar::preferredHeight()
{
    // 32 for the icon plus 34 gives 66.
    return kIconSide + 34;
}

void Toolbar::resizeEvent(QResizeEvent* e)
{
    View::resizeEvent(e);
    bar_->setGeometry(0, 0, e->size().width(), e->size().height());
}

void Toolbar::addItem(const QString& itemIdentifier, const QString& label, const QImage& image, long tag,
                      std::function<void(long)> handler)
{
    auto* a = new QAction(QIcon(QPixmap::fromImage(image)), label, bar_);
    a->setObjectName(itemIdentifier);
    a->setCheckable(true);
    group_->addAction(a);
    bar_->addAction(a);
    items_.push_back({itemIdentifier, tag, a, std::move(handler)});
    // Captures the identifier, not a pointer to the item: items_ is a vector, and a later addItem
    // may move its elements.
    connect(a, &QAction::triggered, this, [this, itemIdentifier] {
        const Item* it = find(itemIdentifier);
        if (it && it->handler)
            it->handler(it->tag);
    });
}

const Toolbar::Item* Toolbar::find(const QString& itemIdentifier) const
{
    // With duplicate identifiers the first one added wins, here and in the methods that look items
    // up through this.
    for (const Item& it : items_)
        if (it.identifier == itemIdentifier)
            return &it;
    return nullptr;
}

void Toolbar::setItemEnabled(const QString& itemIdentifier, bool enabled, const QString& toolTip)
{
    if (const Item* it = find(itemIdentifier)) {
        it->action->setEnabled(enabled);
        // An empty tooltip puts the label back, so an old reason does not linger once the item is
        // enabled again.
        it->action->setToolTip(toolTip.isEmpty() ? it->action->text() : toolTip);
    }
}

bool Toolbar::isItemEnabled(const QString& itemIdentifier) const
{
    const Item* it = find(itemIdentifier);
    return it && it->action->isEnabled();
}

QStringList Toolbar::itemIdentifiers() const
{
    QStringList out;
    for (const Item& it : items_)
        out << it.identifier;
    return out;
}

long Toolbar::tagOfItem(const QString& itemIdentifier) const
{
    const Item* it = find(itemIdentifier);
    // -1 stands for an unknown item, so a real tag of -1 cannot be told apart from it.
    return it ? it->tag : -1;
}

QString Toolbar::labelOfItem(const QString& itemIdentifier) const
{
    const Item* it = find(itemIdentifier);
    return it ? it->action->text() : QString();
}

QString Toolbar::selectedItemIdentifier() const
{
    QAction* a = group_->checkedAction();
    return a ? a->objectName() : QString();
}

void Toolbar::setSelectedItemIdentifier(const QString& itemIdentifier)
{
    const Item* it = find(itemIdentifier);
    if (it) {
        // setChecked does not emit triggered, so the handler stays quiet; the group unchecks the
        // previous item.
        it->action->setChecked(true);
        return;
    }
    if (QAction* a = group_->checkedAction()) {
        // An exclusive group refuses to uncheck its checked action, so exclusivity is lifted for
        // that one call.
        group_->setExclusive(false);
        a->setChecked(false);
        group_->setExclusive(true);
    }
}

bool Toolbar::clickItem(const QString& itemIdentifier)
{
    const Item* it = find(itemIdentifier);
    if (!it || !it->action->isEnabled())
        return false;
    // trigger() checks the action and emits triggered, the same path as a real click.
    it->action->trigger();
    return true;
}

} // namespace platform::ui
