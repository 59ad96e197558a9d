/*
 * Lets the user type a payee or pick one from a popover list that follows the typing. Each text
 * change goes through controlTextDidChange, which filters the cached names into filtered_ and
 * opens, narrows or closes the list held in popover_. all_ and folded_ are parallel caches filled
 * by reloadPayees; a payee change clears loaded_, so the next filtering or opening reads them
 * again. A pick in the list comes back through payeesSelectViewController, which fills the box,
 * tells the delegate and closes the list.
 */
#include "app/transactions/fields/TransactionPayeeField.h"

#include "app/categories/PickerSupport.h"
#include "app/categories/ReferenceKind.h"
#include "app/toolkit/PopoversManager.h"
#include "app/transactions/fields/FieldControls.h"
#include "core/model/DataValidatorHelper.h"
#include "core/foundation/StringExtensions.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Payee.h"
#include "core/model/User.h"

#include <QLineEdit>

using namespace platform::ui;

TransactionPayeeField::TransactionPayeeField() : TransactionDataSelectorField({0, 0, 400, 35}) {}

// popover_ belongs to this class and is gone by the time the base destructor runs, so the list has
// to be closed here.
TransactionPayeeField::~TransactionPayeeField()
{
    closePickerAsFieldGoes(popover_.get());
}

void TransactionPayeeField::buildLayout()
{
    addTitleLabel();
    auto* box = addEntryBox();
    textBox_ = box;
    auto* button = addListButton(true);  // the text box takes the keyboard; the list opens from it too
    listBtn_ = button;
    QPointer<TransactionPayeeField> self(this);
    box->setTextDidChange([self](TextField*) {
        if (self)
            self->controlTextDidChange();
    });
    button->setHandler([self](Control* c) {
        if (self)
            self->addPayeeTouched(c);
    });
    // The popover is fetched through a callback and not stored, because every opening creates a
    // new controller; null means no list is open.
    keys_ = std::make_unique<fields::ListKeysFromTextBox>(box->lineEdit(), [self]() -> TLPopoverController* {
        return self ? self->popover_.get() : nullptr;
    }, [self] {
        if (self)
            self->addPayeeTouched(nullptr);
    });
    // A payee change only marks the cache stale; the reading waits for the next opening or
    // filtering.
    watch_ = std::make_unique<pickers::ReferenceDataWatch>(ReferenceKind::payees().changeEvents, [self] {
        if (self)
            self->loaded_ = false;
    });
}

void TransactionPayeeField::localize()
{
    const QString title = LSTR(QStringLiteral("BTN_PAYEE"));
    setTitle(title);
    if (textBox_)
        textBox_->setPlaceholder(title);
    setFirstResponderCapableFields({textBox_.data()});
}

QString TransactionPayeeField::payee() const { return textBox_ ? textBox_->stringValue() : QString(); }
void TransactionPayeeField::setPayee(const QString& name)
{
    if (textBox_)
        textBox_->setStringValue(name);
}
QString TransactionPayeeField::placeholder() const { return textBox_ ? textBox_->placeholder() : QString(); }
void TransactionPayeeField::setPlaceholder(const QString& p)
{
    if (textBox_)
        textBox_->setPlaceholder(p);
}

bool TransactionPayeeField::isValid() const
{
    return DataValidatorHelper::isNotEmpty(payee());
}

// Entry i of folded_ is the folded name of all_[i], so both must be rebuilt together. Without a
// user both end up empty and still count as loaded.
void TransactionPayeeField::reloadPayees()
{
    TalloraManager* m = TalloraManager::sharedManager();
    std::shared_ptr<User> user = m ? m->getUser() : nullptr;
    all_ = user ? user->payeesSortedArray() : PayeeList{};
    folded_.clear();
    folded_.reserve(all_.size());
    for (const auto& p : all_)
        folded_.push_back(foldedForDecomposedSearch(p->name()));
    loaded_ = true;
}

void TransactionPayeeField::filterInMemory(const QString& text)
{
    if (!loaded_)
        reloadPayees();
    if (text.isEmpty()) {
        filtered_ = all_;
        return;
    }
    // The needle gets the same folding as the names, so caf finds Café Central; comparing it
    // unfolded could miss matches.
    const QString needle = foldedForDecomposedSearch(text);
    filtered_.clear();
    for (size_t i = 0; i < all_.size(); ++i)
        if (containFoldedSubString(folded_[i], needle))
            filtered_.push_back(all_[i]);
}

bool TransactionPayeeField::isFirstResponder() const
{
    if (!popover_)
        return false;
    FloePopoverWindow* w = popover_->popoverWindow();
    return w && w->isVisible();
}

// Empties popover_ before dismissing, so a did-dismiss call that arrives meanwhile finds no match,
// while the local pointer keeps the controller alive until the dismissal returns.
void TransactionPayeeField::dropPopover(bool dismiss)
{
    std::shared_ptr<TLPopoverController> popover = std::move(popover_);
    popover_.reset();
    if (dismiss && popover)
        PopoversManager::sharedPopoverManager()->dismissPopover(popover.get(), true);
}

bool TransactionPayeeField::resignFirstResponder()
{
    dropPopover(isFirstResponder());
    return TransactionDataSelectorField::resignFirstResponder();
}

void TransactionPayeeField::addPayeeTouched(QObject*)
{
    if (!loaded_)
        reloadPayees();
    if (popover_)
        dropPopover(true);
    // The list is given all the payees and narrowed afterwards through setFilterString, so the
    // button also respects text already in the box.
    popover_ = PayeesSelectViewController::createPopoverWithDelegate(this, all_);
    popover_->setDelegate(this);
    popover_->setWindowCanBecomeKey(false);
    PopoversManager::sharedPopoverManager()->presentPopover(popover_, listBtn_, listBtn_, TLPopoverArrowDirectionLeft);
    if (auto* list = qobject_cast<PayeesSelectViewController*>(popover_->contentViewController()))
        list->setFilterString(payee());
}

void TransactionPayeeField::payeesSelectViewController(QObject*, const std::shared_ptr<Payee>& payee)
{
    if (!payee)
        return;
    setPayee(payee->name());
    if (TransactionDataSelectorFieldDelegate* d = delegate())
        d->transactionDataSelectorField(this, payee);
    dropPopover(true);
}

void TransactionPayeeField::popoverControllerDidDismissPopover(TLPopoverController* popover)
{
    if (fieldGoing_)
        return;
    if (popover == popover_.get())
        popover_.reset();
}

void TransactionPayeeField::controlTextDidChange()
{
    const QString text = payee();
    filterInMemory(text);
    // With no list open, only non-empty text that has a match opens one. With a list open,
    // clearing the text or losing the last match closes it. If Café Central is the one payee, c
    // opens the list and cx closes it.
    if (!popover_) {
        if (!filtered_.empty() && !text.isEmpty()) {
            addPayeeTouched(nullptr);
            // Keys the list does not take go on to the text box.
            if (popover_ && textBox_)
                popover_->setNextResponder(textBox_);
        } else {
            return;
        }
    } else if (filtered_.empty() || text.isEmpty()) {
        dropPopover(true);
    }
    // Checked again because the branch above may just have closed the list.
    if (popover_)
        if (auto* list = qobject_cast<PayeesSelectViewController*>(popover_->contentViewController()))
            list->setFilterString(text);
}

QList<QAction*> TransactionPayeeField::pickActions()
{
    QList<QAction*> out;
    // An empty box with no earlier result offers all payees; typed text without a match gives no
    // actions.
    if (filtered_.empty() && payee().isEmpty())
        filterInMemory(QString());
    for (size_t i = 0; i < filtered_.size(); ++i) {
        auto* a = new QAction(filtered_[i]->name(), this);
        QPointer<TransactionPayeeField> self(this);
        connect(a, &QAction::triggered, this, [self, i] {
            if (self)
                self->scrubberDidSelectItemAtIndex(long(i));
        });
        out << a;
    }
    return out;
}

void TransactionPayeeField::scrubberDidSelectItemAtIndex(long index)
{
    if (index < 0 || index >= long(filtered_.size()))
        return;
    setPayee(filtered_[size_t(index)]->name());
    if (popover_)
        PopoversManager::sharedPopoverManager()->dismissPopover(popover_.get(), true);
    filtered_.clear();
}
