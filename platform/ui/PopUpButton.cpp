#include "platform/ui/PopUpButton.h"

#include <QComboBox>
#include <QStandardItemModel>

namespace platform::ui {

PopUpButton::PopUpButton(const Rect& frame) : Control(frame), menu_(Menu::create())
{
    combo_ = new QComboBox(this);
    combo_->setGeometry(rect());
    combo_->setFont(font_);
    combo_->show();
    setFocusProxy(combo_);
    connect(combo_, qOverload<int>(&QComboBox::activated), this, [this](int row) {
        if (rebuilding_ || !menu_)
            return;
        // Rows skip separators and hidden items: find the item behind the row.
        const int index = combo_->itemData(row).toInt();
        selected_ = index;
        if (auto item = menu_->itemAtIndex(index)) {
            if (item->handler || !item->action.isEmpty())
                menu_->performActionForItem(*item);
        }
        sendAction();
    });
}

void PopUpButton::setMenu(std::shared_ptr<Menu> m)
{
    menu_ = m ? std::move(m) : Menu::create();
    selected_ = menu_->numberOfItems() > 0 ? 0 : -1;
    synchronizeTitlesAndSelectedItem();
}

void PopUpButton::synchronizeTitlesAndSelectedItem()
{
    rebuilding_ = true;
    combo_->clear();
    int row = 0, selectedRow = -1;
    for (int i = 0; i < menu_->numberOfItems(); ++i) {
        const auto& item = menu_->items()[size_t(i)];
        if (item->hidden)
            continue;
        if (item->isSeparator || item->title == QLatin1String("--SEPARATOR-MENU--")) {
            combo_->insertSeparator(row++);
            continue;
        }
        combo_->addItem(item->title, i);
        if (auto* model = qobject_cast<QStandardItemModel*>(combo_->model()))
            if (QStandardItem* si = model->item(row))
                si->setEnabled(menu_->isItemEnabled(*item));
        if (i == selected_)
            selectedRow = row;
        ++row;
    }
    if (selected_ >= menu_->numberOfItems())
        selected_ = -1;
    combo_->setCurrentIndex(selectedRow);
    rebuilding_ = false;
}

void PopUpButton::addItemWithTitle(const QString& title)
{
    menu_->addItem(title);
    if (selected_ < 0)
        selected_ = 0;
    synchronizeTitlesAndSelectedItem();
}

void PopUpButton::removeAllItems()
{
    menu_->removeAllItems();
    selected_ = -1;
    synchronizeTitlesAndSelectedItem();
}

void PopUpButton::selectItemAtIndex(int index)
{
    selected_ = index >= 0 && index < menu_->numberOfItems() ? index : -1;
    synchronizeTitlesAndSelectedItem();
}

bool PopUpButton::selectItemWithTag(long tag)
{
    for (int i = 0; i < menu_->numberOfItems(); ++i) {
        if (menu_->items()[size_t(i)]->tag == tag) {
            selectItemAtIndex(i);
            return true;
        }
    }
    return false;
}

void PopUpButton::selectItemWithTitle(const QString& title)
{
    for (int i = 0; i < menu_->numberOfItems(); ++i) {
        if (menu_->items()[size_t(i)]->title == title) {
            selectItemAtIndex(i);
            return;
        }
    }
    selectItemAtIndex(-1);
}

QString PopUpButton::titleOfSelectedItem() const
{
    auto item = selectedItem();
    return item ? item->title : QString();
}

void PopUpButton::setMenuItemsTarget(Responder* target)
{
    for (const auto& item : menu_->items())
        item->target = target;
}

void PopUpButton::setEnabled(bool e)
{
    Control::setEnabled(e);
}

void PopUpButton::setFont(const QFont& f)
{
    Control::setFont(f);
    combo_->setFont(f);
}

void PopUpButton::resizeEvent(QResizeEvent* e)
{
    View::resizeEvent(e);
    combo_->setGeometry(rect());
}

} // namespace platform::ui
