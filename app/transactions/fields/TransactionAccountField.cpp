/*
 * Keeps a from row and a to row of model objects and edits one of them at a time through a popover
 * picker. A click records the edited row in isFromSelection_ and opens the picker; the callbacks
 * use that flag to write the choice back through setRow, which keeps the stored list and the
 * button title in step. The budget class reuses the rows, the buttons and the flag, and replaces
 * the picker, the title text and the handling of a pick. Both classes keep a local reference to
 * their popover while dismissing it after a pick.
 */
#include "app/transactions/fields/TransactionAccountField.h"

#include "app/toolkit/CustomPopoverController.h"
#include "app/toolkit/PopoversManager.h"
#include "app/transactions/fields/FieldControls.h"
#include "core/model/StringsHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/Account.h"
#include "core/model/Budget.h"
#include "core/model/User.h"
#include "core/manager/TalloraManager.h"

#include <algorithm>

using namespace platform::ui;

namespace {

// Objects of another type are left out. The rows are stored untyped so that the base class can
// read them as accounts and the budget class as budgets.
template <typename T>
std::vector<std::shared_ptr<T>> typed(const std::vector<ObjectPtr>& objects)
{
    std::vector<std::shared_ptr<T>> out;
    for (const auto& o : objects)
        if (auto t = objectAs<T>(o))
            out.push_back(t);
    return out;
}

template <typename T>
std::vector<ObjectPtr> untyped(const std::vector<std::shared_ptr<T>>& list)
{
    return {list.begin(), list.end()};
}

bool holds(const std::vector<ObjectPtr>& row, const ObjectPtr& o)
{
    return std::find(row.begin(), row.end(), o) != row.end();
}

} // namespace

TransactionAccountField::TransactionAccountField() : TransactionDataSelectorField({0, 0, 400, 70}) {}

TransactionAccountField::~TransactionAccountField()
{
    // The popover has this field as its delegate, so an open one has to be closed before the
    // field's members go.
    closePickerAsFieldGoes(accountsSelectPopover_.get());
}

void TransactionAccountField::buildLayout()
{
    const double w = width();
    auto* from = new TLView({0, 0, w, 35});
    from->setFlipped(true);
    from->setAutoresizingMask(WidthSizable);
    addSubview(from);
    fromSection_ = from;
    TextField* title = addTitleLabel();
    title->removeFromSuperview();
    from->addSubview(title);
    // At width 400 the button runs from 130 to 388, which leaves 12 points at the right. Both rows
    // are 35 high, and expectedHeight counts on that.
    auto* fromBtn = new FieldPopUpButton({130, 0, w - 142, 35});
    fromBtn->setAutoresizingMask(WidthSizable);
    from->addSubview(fromBtn);
    fromBtn_ = fromBtn;

    auto* to = new TLView({0, 35, w, 35});
    to->setFlipped(true);
    to->setAutoresizingMask(WidthSizable);
    addSubview(to);
    toSection_ = to;
    auto* toTitle = TextField::label(QString(), {12, 0, 110, 35});
    toTitle->setTextColor(QColor(90, 90, 90));
    toTitle->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    to->addSubview(toTitle);
    toTitle_ = toTitle;
    auto* toBtn = new FieldPopUpButton({130, 0, w - 142, 35});
    toBtn->setAutoresizingMask(WidthSizable);
    to->addSubview(toBtn);
    toBtn_ = toBtn;

    QPointer<TransactionAccountField> self(this);
    fromBtn->setHandler([self](Control* c) {
        if (self)
            self->fromBtnTapped(c);
    });
    toBtn->setHandler([self](Control* c) {
        if (self)
            self->toBtnTapped(c);
    });
}

void TransactionAccountField::awakeFromCreate()
{
    setSelectedAccounts({});
    multiple_ = true;
}

void TransactionAccountField::localize()
{
    setTitle(LSTR(QStringLiteral("LBL_RECONCILE_LBL1")));
    for (FieldPopUpButton* b : {fromBtn_.data(), toBtn_.data()}) {
        if (!b)
            continue;
        b->setTitle(LSTR(QStringLiteral("BTN_NONE")));
        TLImageButton::setTextMargin(12, -1, b);
    }
}

TransactionAccountField::AccountList TransactionAccountField::selectedAccounts() const { return typed<TLAccount>(from_); }
TransactionAccountField::AccountList TransactionAccountField::selectedToAccounts() const { return typed<TLAccount>(to_); }
void TransactionAccountField::setSelectedAccounts(const AccountList& accounts) { setRow(true, untyped(accounts)); }
void TransactionAccountField::setSelectedToAccounts(const AccountList& accounts) { setRow(false, untyped(accounts)); }

// The setters and the picker callbacks all go through here. No notice is sent, so a caller acting
// on a user's choice has to notify the delegate itself. titleForRow is virtual, which is how the
// same code sums up budgets.
void TransactionAccountField::setRow(bool from, const std::vector<ObjectPtr>& objects)
{
    (from ? from_ : to_) = objects;
    if (FieldPopUpButton* b = from ? fromBtn_.data() : toBtn_.data())
        b->setTitle(titleForRow(objects));
}

QString TransactionAccountField::titleForRow(const std::vector<ObjectPtr>& objects) const
{
    return StringsHelper::buttonExTitleFromAccountsArray(typed<TLAccount>(objects));
}

void TransactionAccountField::setIsToSectionVisible(bool visible)
{
    toVisible_ = visible;
    if (toSection_)
        toSection_->setHidden(!visible);
}

bool TransactionAccountField::isAllSelectedAccountsOB() const
{
    // An empty from row gives false, and so does an empty to row while it is shown. A hidden to
    // row is ignored, even though hiding it does not clear its accounts.
    const AccountList from = selectedAccounts();
    if (from.empty())
        return false;
    const AccountList to = selectedToAccounts();
    if (toVisible_ && to.empty())
        return false;
    for (const auto& a : from)
        if (!a->isOnlineAccount())
            return false;
    if (toVisible_)
        for (const auto& a : to)
            if (!a->isOnlineAccount())
                return false;
    return true;
}

float TransactionAccountField::expectedHeight()
{
    // Asking for the height also renews the keyboard chain, so after setIsToSectionVisible the
    // chain matches the visible rows once the height has been asked for again.
    if (toVisible_)
        setFirstResponderCapableFields({fromBtn_.data(), toBtn_.data()});
    else
        setFirstResponderCapableFields({fromBtn_.data()});
    return toVisible_ ? 70 : 35;
}

bool TransactionAccountField::isFirstResponder() const
{
    return accountsSelectPopover_ != nullptr;
}

AccountChooser* TransactionAccountField::accountsSelectController() const
{
    return accountsSelectPopover_ ? AccountChooser::chooserOf(accountsSelectPopover_->contentViewController()) : nullptr;
}

void TransactionAccountField::fromBtnTapped(QObject*)
{
    // With an account picker open, a click on either button closes it. isFromSelection_ must stay
    // as it is here, because the closing picker still writes its selection to the row it was
    // opened for.
    if (accountsSelectPopover_) {
        accountsSelectPopover_->closePopover(this);
        return;
    }
    isFromSelection_ = true;
    showDataSelectorFrom(fromBtn_);
}

void TransactionAccountField::toBtnTapped(QObject*)
{
    if (accountsSelectPopover_) {
        accountsSelectPopover_->closePopover(this);
        return;
    }
    isFromSelection_ = false;
    showDataSelectorFrom(toBtn_);
}

void TransactionAccountField::showDataSelectorFrom(View* anchor)
{
    delegateNotifyWillChange();
    std::unique_ptr<TLViewController> content = AccountChooser::createWithDelegate(this);
    AccountChooser* picker = AccountChooser::chooserOf(content.get());
    auto popover = std::make_shared<TLPopoverController>(std::move(content));
    popover->setDelegate(this);
    accountsSelectPopover_ = popover;
    AccountList offered = availableAccounts_;
    // A transfer's receiving side never offers the sending account.
    if (toVisible_ && !isFromSelection_ && !from_.empty()) {
        // An empty list stands for every account of the user, so it is spelled out first;
        // otherwise there would be nothing to take the sending accounts from. offered is a copy,
        // and availableAccounts_ stays unchanged.
        if (offered.empty())
            if (TalloraManager* m = TalloraManager::sharedManager(); m && m->getUser())
                offered = m->getUser()->accountsArray();
        std::erase_if(offered, [this](const std::shared_ptr<TLAccount>& a) { return holds(from_, a); });
    }
    if (!offered.empty())
        picker->setAccounts(offered);
    if (FloePopoverWindow* w = popover->popoverWindow())
        w->setContentSize({300, picker->currentPopOverHeightSelected()});
    if (multiple_) {
        // With three sending accounts the picker opens in multiple selection, with one or none in
        // single selection. The switch is offered in both cases.
        picker->setAccountsMultiselectAllowed(from_.size() > 1);
        picker->setShowMultiSelectSwitchView(true);
    } else {
        picker->setAccountsMultiselectAllowed(false);
        picker->setShowMultiSelectSwitchView(false);
    }
    if (FloePopoverWindow* w = popover->popoverWindow())
        w->setContentSize({300, picker->currentPopOverHeightSelected()});
    PopoversManager::sharedPopoverManager()->presentPopover(popover, anchor, anchor, TLPopoverArrowDirectionLeft);
    picker->checkAccounts(isFromSelection_ ? selectedAccounts() : selectedToAccounts());
}

void TransactionAccountField::accountsTableViewController(AccountChooser* picker, const std::shared_ptr<TLAccount>& account)
{
    if (!picker)
        return;
    // The row is replaced by the picker's whole selection rather than extended by the clicked
    // account, so an account that is no longer selected drops out.
    setRow(isFromSelection_, untyped(picker->selectedAccounts()));
    if (picker->accountsMultiselectAllowed())
        return;
    std::vector<ObjectPtr>& other = isFromSelection_ ? to_ : from_;
    // One account cannot be on both sides after a single pick: with A as from and B as to, picking
    // B as from leaves the to row empty.
    if (holds(other, account))
        setRow(!isFromSelection_, {});
    // The local copy keeps the popover alive until the dismissal is over, because
    // popoverControllerDidDismissPopover resets the member.
    std::shared_ptr<TLPopoverController> popover = accountsSelectPopover_;
    PopoversManager::sharedPopoverManager()->dismissPopover(popover.get(), true);
    accountsSelectPopover_.reset();
}

void TransactionAccountField::popoverControllerDidDismissPopover(TLPopoverController* popover)
{
    if (fieldGoing_)
        return;
    // The final selection is read from the picker before the field lets go of the popover that
    // owns it.
    if (AccountChooser* picker = popover ? AccountChooser::chooserOf(popover->contentViewController()) : nullptr)
        setRow(isFromSelection_, untyped(picker->selectedAccounts()));
    if (accountsSelectPopover_.get() == popover)
        accountsSelectPopover_.reset();
    fields::returnKeyboardTo(isFromSelection_ ? fromBtn_.data() : toBtn_.data());
    delegateNotifyDidChanged();
}

// ---------------------------------------------------------------------------
// Budget field

TransactionBudgetField::~TransactionBudgetField()
{
    // This has to happen here: by the time the base destructor runs, budgetSelectPopover_ and the
    // budget callbacks of this class no longer exist.
    closePickerAsFieldGoes(budgetSelectPopover_.get());
}

TransactionBudgetField::BudgetList TransactionBudgetField::selectedBudgets() const { return typed<Budget>(fromRow()); }
TransactionBudgetField::BudgetList TransactionBudgetField::selectedToBudgets() const { return typed<Budget>(toRow()); }
void TransactionBudgetField::setSelectedBudgets(const BudgetList& budgets) { setRow(true, untyped(budgets)); }
void TransactionBudgetField::setSelectedToBudgets(const BudgetList& budgets) { setRow(false, untyped(budgets)); }

void TransactionBudgetField::localize()
{
    TransactionAccountField::localize();
    setTitle(LSTR(QStringLiteral("LBL_BUDGET")));
}

QString TransactionBudgetField::titleForRow(const std::vector<ObjectPtr>& objects) const
{
    return StringsHelper::buttonExTitleFromBudgetsArray(typed<Budget>(objects));
}

void TransactionBudgetField::showDataSelectorFrom(View* anchor)
{
    budgetSelectPopover_ = BudgetsTableViewController::createPopoverWithDelegate(this);
    PopoversManager::sharedPopoverManager()->presentPopover(budgetSelectPopover_, anchor, anchor, TLPopoverArrowDirectionLeft);
    if (auto* list = qobject_cast<TLTableViewController*>(budgetSelectPopover_->controller()))
        list->processAllEvents();
}

void TransactionBudgetField::budgetDidSelected(const std::shared_ptr<Budget>& budget)
{
    if (fieldGoing_)
        return;
    const bool from = isFromSelection();
    // The pick replaces the row, and the other row is emptied if it holds the same budget: with
    // Food as from and Rent as to, choosing Rent as from leaves to empty.
    setRow(from, {budget});
    std::vector<ObjectPtr>& other = from ? toRow() : fromRow();
    if (holds(other, budget))
        setRow(!from, {});
    std::shared_ptr<CustomPopoverController> popover = budgetSelectPopover_;
    // Reset before the dismissal, so that code called during it finds no open picker in this
    // field; the local copy keeps the popover alive meanwhile.
    budgetSelectPopover_.reset();
    PopoversManager::sharedPopoverManager()->dismissPopover(popover.get(), true);
    fields::returnKeyboardTo(from ? fromBtn() : toBtn());
    delegateNotifyDidChanged();
}
