#include "platform/ui/PopUpButton.h"

#include <QComboBox>
#include <QStandardItemModel>

namespace platform::ui {

PopUpButton::PopUpButton(const Rect& frame) : Control(frame), menu_(std::make_unique<Menu>())
{
    combo_ = new QComboBox(this);
    combo_->setGeometry(rect());
    combo_->setFont(font_);
    combo_->show();
    setFocusProxy(combo_);
    connect(combo_, qOverload<int>(&QComboBox::activated), this, [this](int row) {
        if (rebuilding_)
            return;
        // Rows skip separators and hidden items: the row keeps its item's index.
        const long index = combo_->itemData(row).toLongLong();
        selected_ = index;
        if (MenuItem* item = menu_->itemAtIndex(index))
            item->performAction();
        sendAction();
    });
}

PopUpButton::~PopUpButton() = default;

void PopUpButton::setMenu(std::unique_ptr<Menu> m)
{
    menu_ = m ? std::move(m) : std::make_unique<Menu>();
    selected_ = menu_->numberOfItems() > 0 ? 0 : -1;
    synchronizeTitlesAndSelectedItem();
}

void PopUpButton::synchronizeTitlesAndSelectedItem()
{
    rebuilding_ = true;
    menu_->update();
    combo_->clear();
    int row = 0, selectedRow = -1;
    for (long i = 0; i < menu_->numberOfItems(); ++i) {
        MenuItem* item = menu_->itemAtIndex(i);
        if (item->isHidden())
            continue;
        if (item->isSeparatorItem() || item->title() == QLatin1String("--SEPARATOR-MENU--")) {
            combo_->insertSeparator(row++);
            continue;
        }
        combo_->addItem(item->title(), qlonglong(i));
        if (auto* model = qobject_cast<QStandardItemModel*>(combo_->model()))
            if (QStandardItem* si = model->item(row))
                si->setEnabled(item->isEnabled());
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
    menu_->addItemWithTitle(title, QString());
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

void PopUpButton::selectItemAtIndex(long index)
{
    selected_ = index >= 0 && index < menu_->numberOfItems() ? index : -1;
    synchronizeTitlesAndSelectedItem();
}

bool PopUpButton::selectItemWithTag(long tag)
{
    for (long i = 0; i < menu_->numberOfItems(); ++i) {
        if (menu_->itemAtIndex(i)->tag() == tag) {
            selectItemAtIndex(i);
            return true;
        }
    }
    return false;
}

void PopUpButton::selectItemWithTitle(const QString& title)
{
    for (long i = 0; i < menu_->numberOfItems(); ++i) {
        if (menu_->itemAtIndex(i)->title() == title) {
            selectItemAtIndex(i);
            return;
        }
    }
    selectItemAtIndex(-1);
}

QString PopUpButton::titleOfSelectedItem() const
{
    MenuItem* item = selectedItem();
    return item ? item->title() : QString();
}

void PopUpButton::setMenuItemsTarget(Responder* target)
{
    for (MenuItem* item : menu_->itemArray())
        item->setTarget(target);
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
