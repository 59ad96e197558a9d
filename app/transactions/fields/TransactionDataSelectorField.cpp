/*
 * Provides what the form fields share: finding a registered layout, holding the link to the host,
 * naming the focusable controls and placing the standard title, box and button. The create
 * template tries loadLayout first and falls back to buildLayout; the host is attached only after
 * that. Notices go through delegate(), which finds out on each call whether a QObject host has
 * been destroyed. chainTabOrder joins several fields into one keyboard loop.
 */
#include "app/transactions/fields/TransactionDataSelectorField.h"

#include "app/toolkit/PopoversManager.h"
#include "app/transactions/fields/FieldControls.h"
#include "core/foundation/Logging.h"

using namespace platform::ui;

TransactionDataSelectorField::TransactionDataSelectorField(const Rect& frame) : View(frame)
{
    setAutoresizingMask(WidthSizable);
}

TransactionDataSelectorField::~TransactionDataSelectorField() = default;

// The caller owns the view. Null stands both for no layout and for one that built nothing; create
// tells them apart with layoutRegistered.
std::unique_ptr<View> TransactionDataSelectorField::loadLayout(const char* className)
{
    return std::unique_ptr<View>(LayoutRegistry::shared().buildView(QString::fromLatin1(className), nullptr));
}

bool TransactionDataSelectorField::layoutRegistered(const char* className)
{
    return LayoutRegistry::shared().hasViewLayout(QString::fromLatin1(className));
}

void TransactionDataSelectorField::reportWrongViewClass(const char* className, std::optional<Error>* error)
{
    logMessage("General", LogLevel::Info, "Wrong view class. (%@)", QString::fromLatin1(className));
    if (error)
        *error = Error(TLErrorDomain, kTransactionFieldWrongViewClass, QStringLiteral("Wrong view class."));
}

TransactionDataSelectorFieldDelegate* TransactionDataSelectorField::delegate() const
{
    // The raw pointer cannot show that its host was destroyed; the weak one can, but only for a
    // host that is a QObject. Any other host must call setDelegate(nullptr) before it goes.
    if (delegateIsObject_ && !delegateObject_)
        return nullptr;
    return delegate_;
}

void TransactionDataSelectorField::setDelegate(TransactionDataSelectorFieldDelegate* d)
{
    delegate_ = d;
    // A cross-cast: the interface is no QObject, yet the object behind it may be one. Null gives
    // null here, so clearing the delegate needs no special case.
    delegateObject_ = dynamic_cast<QObject*>(d);
    delegateIsObject_ = delegateObject_ != nullptr;
}

QString TransactionDataSelectorField::title() const
{
    return titleLabel_ ? titleLabel_->stringValue() : QString();
}

void TransactionDataSelectorField::setTitle(const QString& t)
{
    if (titleLabel_)
        titleLabel_->setStringValue(t);
}

bool TransactionDataSelectorField::isFirstResponder() const
{
    return View::isFirstResponder();
}

bool TransactionDataSelectorField::delegateNotifyWillChange()
{
    // With no host the change counts as allowed.
    if (TransactionDataSelectorFieldDelegate* d = delegate())
        return d->fieldWillChange(this);
    return true;
}

void TransactionDataSelectorField::delegateNotifyDidChanged()
{
    if (TransactionDataSelectorFieldDelegate* d = delegate())
        d->fieldDidChanged(this);
}

float TransactionDataSelectorField::expectedHeight()
{
    return 0;
}

std::vector<View*> TransactionDataSelectorField::firstResponderCapableFields()
{
    std::vector<View*> out;
    // Controls destroyed since they were set drop out; the rest keep their order, which becomes
    // the tab order.
    for (const auto& v : responders_)
        if (v)
            out.push_back(v.data());
    return out;
}

void TransactionDataSelectorField::setFirstResponderCapableFields(std::vector<View*> fields)
{
    responders_.clear();
    for (View* v : fields)
        responders_.emplace_back(v);
    respondersSet_ = true;
}

View* TransactionDataSelectorField::chainTabOrder(const std::vector<TransactionDataSelectorField*>& list)
{
    std::vector<std::pair<View*, QWidget*>> chain;
    QObject* owner = nullptr;
    for (TransactionDataSelectorField* f : list) {
        // The owner is the first field given, even if it is hidden and adds nothing to the chain.
        if (f && !owner)
            owner = f;
        if (!f || f->isHiddenOrHasHiddenAncestor())
            continue;
        for (View* v : f->firstResponderCapableFields()) {
            if (!fields::canReceiveTabOrder(v))
                continue;
            if (QWidget* w = fields::focusWidgetOf(v))
                chain.emplace_back(v, w);
        }
    }
    std::vector<QWidget*> widgets;
    for (size_t i = 0; i < chain.size(); ++i) {
        widgets.push_back(chain[i].second);
        // For controls A, B and C this links A to B and B to C; C back to A is left to
        // KeyViewLoop.
        if (i > 0)
            QWidget::setTabOrder(chain[i - 1].second, chain[i].second);
    }
    if (chain.empty())
        return nullptr;
    // The last control leads back to the first, whatever else the window holds.
    fields::KeyViewLoop::chain(widgets, owner);
    return chain.front().first;
}

void TransactionDataSelectorField::closePickerAsFieldGoes(TLPopoverController* popover)
{
    // Set before the dismissal, because closing can call back into the field and the callback must
    // already find the flag.
    fieldGoing_ = true;
    if (popover && popover->popoverWindow() && popover->popoverWindow()->isVisible())
        PopoversManager::sharedPopoverManager()->dismissPopover(popover, false);
}

TextField* TransactionDataSelectorField::addTitleLabel(double width)
{
    auto* label = TextField::label(QString(), {12, 0, width, 35});
    label->setTextColor(QColor(90, 90, 90));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    addSubview(label);
    titleLabel_ = label;
    return label;
}

TextField* TransactionDataSelectorField::addEntryBox()
{
    auto* box = new TextField({130, 4, width() - 130 - 12 - 40, 27});
    box->setAutoresizingMask(WidthSizable);
    addSubview(box);
    return box;
}

FieldPopUpButton* TransactionDataSelectorField::addListButton(bool opensFromTheBox)
{
    // At width 400 the entry box ends at 130 + 218 = 348, and this button runs from 352 to 388.
    auto* button = new FieldPopUpButton({width() - 12 - 36, 0, 36, 35});
    button->setAutoresizingMask(MinXMargin);
    if (opensFromTheBox) {
        button->setTag(1010);
        button->setFocusPolicy(Qt::NoFocus);
    }
    addSubview(button);
    return button;
}
