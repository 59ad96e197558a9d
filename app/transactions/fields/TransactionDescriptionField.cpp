/*
 * Edits a description and offers a list beside the box to pick from. The list has two modes: when
 * choices_ holds entries, showChoices lists those; otherwise addDescriptionTapped asks the host
 * for remembered items. Typing runs controlTextDidChange, which notifies the host and then opens,
 * narrows or closes the list. popover_ is a weak link shared by both modes, so it is locked before
 * use and may turn out null. shown_ and filtered_ lead from a row or an index back to its entry.
 */
#include "app/transactions/fields/TransactionDescriptionField.h"

#include "app/toolkit/CustomPopoverController.h"
#include "app/toolkit/PopoversManager.h"
#include "core/model/DataValidatorHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/DataAccessor.h"
#include "core/model/Tag.h"

#include <QLineEdit>

using namespace platform::ui;

TransactionDescriptionField::TransactionDescriptionField() : TransactionDataSelectorField({0, 0, 400, 35}) {}

TransactionDescriptionField::~TransactionDescriptionField()
{
    // The locked pointer lives until the call returns, so the popover cannot vanish while it is
    // being closed. The base destructor would be too late, as popover_ is gone by then.
    closePickerAsFieldGoes(popover_.lock().get());
}

void TransactionDescriptionField::buildLayout()
{
    addTitleLabel();
    auto* box = addEntryBox();
    textBox_ = box;
    auto* button = addListButton(true);  // the text box takes the keyboard; the list opens from it too
    historyBtn_ = button;
    QPointer<TransactionDescriptionField> self(this);
    box->setTextDidChange([self](TextField*) {
        if (self)
            self->controlTextDidChange();
    });
    button->setHandler([self](Control* c) {
        if (self)
            self->addDescriptionTapped(qobject_cast<View*>(c));
    });
    // The helper gets the popover through a function, not a pointer, because the list can open and
    // close many times in the field's life. The second function opens the list with no anchor, for
    // which addDescriptionTapped puts in the button.
    keys_ = std::make_unique<fields::ListKeysFromTextBox>(box->lineEdit(), [self]() -> TLPopoverController* {
        return self ? self->popover_.lock().get() : nullptr;
    }, [self] {
        if (self && self->allowItemsListAppearing())
            self->addDescriptionTapped(nullptr);
    });
}

void TransactionDescriptionField::localize()
{
    const QString title = LSTR(QStringLiteral("BTN_DESCRIPTION"));
    setTitle(title);
    if (textBox_)
        textBox_->setPlaceholder(title);
    setFirstResponderCapableFields({textBox_.data()});
}

QString TransactionDescriptionField::text() const { return textBox_ ? textBox_->stringValue() : QString(); }
void TransactionDescriptionField::setText(const QString& t)
{
    if (textBox_)
        textBox_->setStringValue(t);
}
QString TransactionDescriptionField::placeholder() const { return textBox_ ? textBox_->placeholder() : QString(); }
void TransactionDescriptionField::setPlaceholder(const QString& p)
{
    if (textBox_)
        textBox_->setPlaceholder(p);
}

// The button's visibility is the only record of this setting, and setChoices changes it as well.
bool TransactionDescriptionField::allowItemsListAppearing() const { return historyBtn_ && !historyBtn_->hidden(); }
void TransactionDescriptionField::setAllowItemsListAppearing(bool allow)
{
    if (historyBtn_)
        historyBtn_->setHidden(!allow);
}

bool TransactionDescriptionField::isValid() const { return DataValidatorHelper::isNotEmpty(text()); }

TransactionDescriptionFieldDelegate* TransactionDescriptionField::descriptionDelegate() const
{
    // A host that does not implement the description interface gives null here, and askItems then
    // answers an empty list.
    return dynamic_cast<TransactionDescriptionFieldDelegate*>(delegate());
}

TransactionDescriptionField::ItemList TransactionDescriptionField::askItems()
{
    TransactionDescriptionFieldDelegate* d = descriptionDelegate();
    return d ? d->transactionDescriptionFieldNeedItems(this) : ItemList{};
}

TLPopoverController* TransactionDescriptionField::transactionDescHistoryController() const
{
    return popover_.lock().get();
}

StringHistoryItemsController* TransactionDescriptionField::historyList() const
{
    auto p = popover_.lock();
    return p ? qobject_cast<StringHistoryItemsController*>(p->contentViewController()) : nullptr;
}

bool TransactionDescriptionField::isFirstResponder() const
{
    auto p = popover_.lock();
    FloePopoverWindow* w = p ? p->popoverWindow() : nullptr;
    return w && w->isVisible();
}

bool TransactionDescriptionField::resignFirstResponder()
{
    if (isFirstResponder())
        PopoversManager::sharedPopoverManager()->dismissPopover(popover_.lock().get(), true);
    popover_.reset();
    return TransactionDataSelectorField::resignFirstResponder();
}

void TransactionDescriptionField::addDescriptionTapped(View* anchor)
{
    // Fixed choices take the place of the history; the button shows all of them, whatever the box
    // holds.
    if (!choices_.empty()) {
        showChoices(false);
        return;
    }
    const ItemList items = askItems();
    if (auto old = popover_.lock())
        PopoversManager::sharedPopoverManager()->dismissPopover(old.get(), true);
    auto popover = StringHistoryItemsController::createPopoverWithDelegate(this, {});
    // popover_ is weak, so the local pointer keeps the new popover alive until it has been
    // presented. historyList() below finds the list only because popover_ is already set.
    popover_ = popover;
    popover->setDelegate(this);
    popover->setWindowCanBecomeKey(false);
    if (!anchor)
        anchor = historyBtn_;
    PopoversManager::sharedPopoverManager()->presentPopover(popover, anchor, anchor, TLPopoverArrowDirectionLeft);
    if (StringHistoryItemsController* list = historyList()) {
        list->setHistoryItems(items);
        list->setFilterString(text());
    }
}

void TransactionDescriptionField::controlTextDidChange()
{
    if (autoCapitalize_ && textBox_) {
        QLineEdit* edit = textBox_->lineEdit();
        // Puts the whole text in capitals, so "rent" becomes "RENT". The caret is saved and put
        // back because replacing the text may move it, which would disturb typing in the middle.
        const QString upper = textBox_->stringValue().toUpper();
        if (upper != textBox_->stringValue()) {
            const int caret = edit ? edit->cursorPosition() : 0;
            textBox_->setStringValue(upper);
            if (edit)
                edit->setCursorPosition(caret);
        }
    }
    // The host is told with the capitals already in place and before choices_ is read, so choices
    // it sets in reply are the ones used below.
    delegateNotifyDidChanged();
    if (!choices_.empty()) {
        // A list just asked for may not show yet: it is narrowed all the same.
        if (!popover_.lock())
            return;
        // With fixed choices, typing narrows an existing list but does not open one; when no title
        // starts with the text, the list closes.
        if (shownChoices(true).empty()) {
            PopoversManager::sharedPopoverManager()->dismissPopover(popover_.lock().get(), true);
            popover_.reset();
        } else {
            showChoices(true);
        }
        return;
    }
    if (!allowItemsListAppearing())
        return;
    filtered_ = askItems();
    const QString t = text();
    const bool wanted = !filtered_->empty() && !t.isEmpty();
    // Typing opens the list when there are both items and text, and clearing the box closes it. A
    // list already open keeps the items it was opened with; only its filter follows the text.
    if (!isFirstResponder()) {
        if (wanted) {
            addDescriptionTapped(historyBtn_);
            if (auto p = popover_.lock(); p && textBox_)
                p->setNextResponder(textBox_);
        }
    } else if (!wanted) {
        PopoversManager::sharedPopoverManager()->dismissPopover(popover_.lock().get(), true);
        popover_.reset();
    }
    if (StringHistoryItemsController* list = historyList())
        list->setFilterString(t);
}

void TransactionDescriptionField::stringHistoryItemsController(QObject*, const std::shared_ptr<StringHistoryItem>& item)
{
    if (!item)
        return;
    // The text is set before the host is told, so the host can read the new value from the field.
    setText(item->string());
    if (TransactionDataSelectorFieldDelegate* d = delegate())
        d->transactionDataSelectorField(this, item);
    if (auto p = popover_.lock())
        PopoversManager::sharedPopoverManager()->dismissPopover(p.get(), true);
    popover_.reset();
}

void TransactionDescriptionField::stringHistoryItemsControllerDidDeleteStringHistoryItem(QObject*, const std::shared_ptr<StringHistoryItem>& item)
{
    if (!item)
        return;
    // The item is not removed: its string is replaced and the store saved. Without a manager or an
    // accessor the change stays unsaved.
    item->setString(QString(""));
    if (TalloraManager* m = TalloraManager::sharedManager())
        if (DataAccessor* accessor = m->dataAccessor())
            accessor->saveData();
}

void TransactionDescriptionField::popoverControllerDidDismissPopover(TLPopoverController* popover)
{
    if (fieldGoing_)
        return;
    // Should a replaced popover report its closing after its successor is in place, the comparison
    // keeps that notice from dropping the new link.
    if (popover == popover_.lock().get())
        popover_.reset();
}

QList<QAction*> TransactionDescriptionField::pickActions()
{
    if (!filtered_)
        filtered_ = askItems();
    QList<QAction*> out;
    for (size_t i = 0; i < filtered_->size(); ++i) {
        // The field is the parent, so the actions live no longer than it does. Each carries an
        // index, looked up in filtered_ when it is triggered.
        auto* a = new QAction((*filtered_)[i]->string(), this);
        QPointer<TransactionDescriptionField> self(this);
        connect(a, &QAction::triggered, this, [self, i] {
            if (self)
                self->scrubberDidSelectItemAtIndex(long(i));
        });
        out << a;
    }
    return out;
}

void TransactionDescriptionField::scrubberDidSelectItemAtIndex(long index)
{
    // With three items, 0 to 2 are accepted while -1 and 3 are ignored, as is any index once
    // filtered_ has been reset.
    if (!filtered_ || index < 0 || index >= long(filtered_->size()))
        return;
    // A copy of the shared pointer, so the item survives even if the host's reply leads to
    // filtered_ being replaced.
    std::shared_ptr<StringHistoryItem> item = (*filtered_)[size_t(index)];
    setText(item->string());
    if (TransactionDataSelectorFieldDelegate* d = delegate())
        d->transactionDataSelectorField(this, item);
    if (auto p = popover_.lock())
        PopoversManager::sharedPopoverManager()->dismissPopover(p.get(), true);
    filtered_.reset();
}

// ---- fixed choices ----------------------------------------------------------

void TransactionDescriptionField::setChoices(std::vector<Choice> choices)
{
    choices_ = std::move(choices);
    // An empty set hides the button and so turns the list off, the history included, until
    // setAllowItemsListAppearing(true).
    if (historyBtn_)
        historyBtn_->setHidden(choices_.empty());
}

FieldChoiceList* TransactionDescriptionField::choiceList() const
{
    // Null for a history list as well as for no list, which makes showChoices build a new popover.
    auto p = std::dynamic_pointer_cast<CustomPopoverController>(popover_.lock());
    return p ? qobject_cast<FieldChoiceList*>(p->controller()) : nullptr;
}

std::vector<TransactionDescriptionField::Choice> TransactionDescriptionField::shownChoices(bool narrowed) const
{
    const QString typed = text().trimmed();
    if (!narrowed || typed.isEmpty())
        return choices_;
    std::vector<Choice> out;
    // From Food, Rent and Repairs, a typed " re" is trimmed to "re" and leaves Rent and Repairs.
    for (const Choice& c : choices_)
        if (c.title.startsWith(typed, Qt::CaseInsensitive))
            out.push_back(c);
    return out;
}

void TransactionDescriptionField::showChoices(bool narrowed)
{
    shown_ = shownChoices(narrowed);
    QStringList titles;
    long current = -1;
    for (const Choice& c : shown_) {
        // titles.size() is the row about to be added: "rent" against Food and Rent gives 1. With
        // equal titles the last one wins, and -1 means no match.
        if (c.title.compare(text().trimmed(), Qt::CaseInsensitive) == 0)
            current = titles.size();
        titles << c.title;
    }
    FieldChoiceList* list = choiceList();
    if (!list) {
        if (auto old = popover_.lock())
            PopoversManager::sharedPopoverManager()->dismissPopover(old.get(), true);
        QPointer<TransactionDescriptionField> self(this);
        // The row is looked up in shown_ at the moment of the pick, because narrowing replaces
        // shown_ while the same list stays open.
        auto made = std::make_unique<PickedChoiceList>([self](long row) {
            if (self && row >= 0 && row < long(self->shown_.size()))
                self->pickChoice(self->shown_[size_t(row)]);
        });
        list = made.get();
        // Sized by its rows before the popover takes its size from it.
        list->setChoices(titles);
        auto popover = CustomPopoverController::createPopoverFor(std::move(made), this);
        popover_ = popover;
        popover->setDelegate(this);
        popover->setWindowCanBecomeKey(false);
        PopoversManager::sharedPopoverManager()->presentPopover(popover, historyBtn_, historyBtn_, TLPopoverArrowDirectionLeft);
        if (textBox_)
            popover->setNextResponder(textBox_);
    } else {
        list->setChoices(titles);
    }
    // Return picks at once: the keyboard row starts on the present choice, else the first.
    list->setCurrentChoice(current);
    if (current < 0 && !titles.isEmpty())
        list->setKeyboardRow(0);
}

void TransactionDescriptionField::pickChoice(const Choice& choice)
{
    // The choice is copied: closing the list below replaces what it showed.
    const Choice picked = choice;
    if (auto p = popover_.lock())
        PopoversManager::sharedPopoverManager()->dismissPopover(p.get(), true);
    popover_.reset();
    // The text goes in first, so the box already holds the choice when the host gets the object
    // and then the did-change notice.
    setText(picked.title);
    if (TransactionDataSelectorFieldDelegate* d = delegate())
        d->transactionDataSelectorField(this, picked.object);
    delegateNotifyDidChanged();
    if (textBox_)
        fields::returnKeyboardTo(textBox_);
}
