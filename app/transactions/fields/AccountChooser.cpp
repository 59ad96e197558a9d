/*
 * Supplies the account picker: a factory set by the program is tried first, and a table list with
 * tick marks serves otherwise. In that list, row selections by table or by key end in clickRow(),
 * which changes the ticks or the mode, and reports account rows to the delegate. Changes to the
 * listed accounts, the mode or the switch go through resize(), since they can alter the rows and
 * so the height. The ticks are kept apart from the list but must stay a subset of it, because "all
 * ticked" is judged by comparing the two sizes.
 */
#include "app/transactions/fields/AccountChooser.h"

#include "app/toolkit/TLTableViewCell.h"
#include "app/transactions/fields/FieldControls.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/User.h"
#include "platform/ui/Controls.h"

#include <algorithm>

using namespace platform::ui;

namespace {

AccountChooser::Factory& factorySlot()
{
    // Built on first use, so a factory can be set even while other statics are still being
    // initialised.
    static AccountChooser::Factory f;
    return f;
}

const QString kSwitchRow = QStringLiteral("AccountChooserSwitch");
const QString kSelectAllRow = QStringLiteral("AccountChooserSelectAll");
const QString kAccountRow = QStringLiteral("AccountChooserAccount");

bool contains(const AccountChooser::AccountList& list, const std::shared_ptr<TLAccount>& a)
{
    // Compares the shared pointers, not names or ids: a second object for the same account counts
    // as a different one.
    return std::find(list.begin(), list.end(), a) != list.end();
}

AccountChooser::AccountList userAccounts()
{
    TalloraManager* m = TalloraManager::sharedManager();
    std::shared_ptr<User> user = m ? m->getUser() : nullptr;
    return user ? user->accountsArray() : AccountChooser::AccountList{};
}

} // namespace

void AccountChooser::setFactory(Factory factory)
{
    factorySlot() = std::move(factory);
}

std::unique_ptr<TLViewController> AccountChooser::createWithDelegate(AccountChooserDelegate* delegate)
{
    if (factorySlot()) {
        std::unique_ptr<TLViewController> made = factorySlot()(delegate);
        // A picker that is null or does not answer AccountChooser is dropped here and the plain
        // list takes its place, so chooserOf() finds an interface on whatever is returned.
        if (made && chooserOf(made.get()))
            return made;
    }
    return std::make_unique<PlainAccountChooser>(delegate);
}

AccountChooser* AccountChooser::chooserOf(TLViewController* controller)
{
    // A sideways cast from one base of the picker to the other; it gives null for a null
    // controller or for one that is no picker.
    return dynamic_cast<AccountChooser*>(controller);
}

PlainAccountChooser::PlainAccountChooser(AccountChooserDelegate* delegate)
    : TLTableViewController(QStringLiteral("PlainAccountChooser")), delegate_(delegate), accounts_(userAccounts())
{
    // The list fills the popover, whatever size it is given.
    setProperty(TLPopoverController::kFollowsPanelSizeProperty, true);
    // Loads the view now, after the initialiser list has filled accounts_, so that resize() has a
    // view to size and rows to count.
    view();
    resize();
}

PlainAccountChooser::~PlainAccountChooser() = default;

void PlainAccountChooser::viewDidLoad()
{
    TLTableViewController::viewDidLoad();
    setClearsSelectionOnViewWillAppear(false);
    if (TLDynamicTableView* t = tableView()) {
        t->setBackgroundColor(QColor(0, 0, 0, 0));
        t->setSeparatorStyle(0);
    }
    processAllEvents();
}

void PlainAccountChooser::setAccounts(const AccountList& accounts)
{
    accounts_ = accounts;
    std::erase_if(ticked_, [&](const auto& a) { return !contains(accounts_, a); });
    resize();
}

void PlainAccountChooser::checkAccounts(const AccountList& accounts)
{
    ticked_.clear();
    // Null, unlisted and repeated accounts are skipped, which keeps ticked_ a subset of accounts_
    // without duplicates.
    for (const auto& a : accounts)
        if (a && contains(accounts_, a) && !contains(ticked_, a))
            ticked_.push_back(a);
    if (tableView())
        tableView()->reloadData();
}

void PlainAccountChooser::setAccountsMultiselectAllowed(bool allowed)
{
    multi_ = allowed;
    // Back in single selection the account ticked first stays, not the one highest in the list:
    // ticks made on the third and then the first account leave the third.
    if (!multi_ && ticked_.size() > 1)
        ticked_.resize(1);
    resize();
}

void PlainAccountChooser::setShowMultiSelectSwitchView(bool show)
{
    // Counts the user's accounts, not accounts_, which setAccounts() may have narrowed. The answer
    // is kept, so a later change in the number of accounts needs another call.
    showSwitch_ = show && userAccounts().size() > 1;
    resize();
}

AccountChooser::AccountList PlainAccountChooser::selectedAccounts() const
{
    // In list order, as the user sees them.
    AccountList out;
    for (const auto& a : accounts_)
        if (contains(ticked_, a))
            out.push_back(a);
    return out;
}

bool PlainAccountChooser::hasSwitchRow() const { return showSwitch_; }
// Excludes the switch row, so at most one special row stands above the accounts and
// firstAccountRow() is 0 or 1.
bool PlainAccountChooser::hasSelectAllRow() const { return multi_ && !showSwitch_; }
long PlainAccountChooser::firstAccountRow() const { return (hasSwitchRow() ? 1 : 0) + (hasSelectAllRow() ? 1 : 0); }

float PlainAccountChooser::currentPopOverHeightSelected() const
{
    // Ten accounts under the switch row give 280 + 36 + 8 = 324. One account alone gives 36 and is
    // raised to 40; from 18 accounts without a special row the height stays at 512 and the rest
    // must be scrolled to.
    double h = double(accounts_.size()) * 28 + (hasSwitchRow() ? 36 : 0) + (hasSelectAllRow() ? 28 : 0) + 8;
    return float(std::clamp(h, 40.0, 512.0));
}

void PlainAccountChooser::resize()
{
    const Size s{300, currentPopOverHeightSelected()};
    setContentSizeForViewInPopover(s);
    if (isViewLoaded())
        view()->setFrameSize(s);
    if (tableView())
        tableView()->reloadData();
    // A popover that is already open has to be resized too; without one the content size set above
    // is enough.
    if (TLPopoverController* pc = TLPopoverController::popoverControllerFor(this)) {
        if (FloePopoverWindow* w = pc->popoverWindow())
            w->setContentSize(s);
    }
}

long PlainAccountChooser::rowOfAccount(const std::shared_ptr<TLAccount>& account) const
{
    auto it = std::find(accounts_.begin(), accounts_.end(), account);
    return it == accounts_.end() ? -1 : firstAccountRow() + long(it - accounts_.begin());
}

long PlainAccountChooser::tableViewNumberOfRowsInSection(TableView*, long)
{
    return firstAccountRow() + long(accounts_.size());
}

QString PlainAccountChooser::identifierForRow(long row)
{
    if (hasSwitchRow() && row == 0)
        return kSwitchRow;
    if (hasSelectAllRow() && row == (hasSwitchRow() ? 1 : 0))
        return kSelectAllRow;
    return kAccountRow;
}

View* PlainAccountChooser::createTableCellViewForRow(long, const QString& identifier)
{
    const double w = 300;
    if (identifier == kSwitchRow) {
        auto* cell = new TLTableViewCell({0, 0, w, 36});
        auto* box = new Button({12, 4, w - 24, 28}, Button::Type::Switch, false);
        box->setTitle(LSTR(QStringLiteral("LBL_SPLIT_TR_IN_MULTIPLE_ACCOUNTS")));
        // The handler is held by the button, so it watches the chooser through a QPointer and does
        // nothing once the chooser is gone.
        QPointer<PlainAccountChooser> self(this);
        box->setHandler([self](Control* c) {
            if (!self)
                return;
            self->setAccountsMultiselectAllowed(static_cast<Button*>(c)->state() == Button::On);
        });
        box->setTag(1);
        cell->addSubview(box);
        return cell;
    }
    auto* cell = new TLTableViewCell({0, 0, w, 28});
    auto* label = TextField::label(QString(), {34, 0, w - 46, 28});
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    cell->addSubview(label);
    cell->setTextLabel(label);
    auto* tick = new ImageView({10, 6, 16, 16});
    cell->addSubview(tick);
    cell->setImageView(tick);
    return cell;
}

void PlainAccountChooser::updateCellViewForDisplay(View* view, const IndexPath& path)
{
    auto* cell = dynamic_cast<TLTableViewCell*>(view);
    if (!cell)
        return;
    const QString id = identifierForRow(path.row);
    if (id == kSwitchRow) {
        // Finds the button by the tag given when the cell was made. Its state is set from multi_
        // because clickRow() can flip the mode without touching the button.
        if (auto* box = dynamic_cast<Button*>(cell->viewWithTag(1)))
            box->setState(multi_ ? Button::On : Button::Off);
        cell->changeBackgroundColor(path.row == selectedKeyboardRow());
        return;
    }
    // Stays null for an unticked account and for the select-all row, so setting it below also
    // removes a tick the cell showed before.
    QImage tickImage;
    if (id == kSelectAllRow) {
        const bool all = !accounts_.empty() && ticked_.size() == accounts_.size();
        cell->textLabel()->setStringValue(LSTR(all ? QStringLiteral("LBL_DESELECT_ALL") : QStringLiteral("LBL_SELECT_ALL")));
    } else {
        const long i = path.row - firstAccountRow();
        if (i < 0 || i >= long(accounts_.size()))
            return;
        cell->textLabel()->setStringValue(accounts_[size_t(i)]->name());
        if (contains(ticked_, accounts_[size_t(i)]))
            tickImage = fields::tickImage();
    }
    cell->imageView()->setImage(tickImage);
    cell->changeBackgroundColor(path.row == selectedKeyboardRow());
}

double PlainAccountChooser::tableViewHeightForRowAtIndexPath(TableView*, const IndexPath& path)
{
    return identifierForRow(path.row) == kSwitchRow ? 36 : 28;
}

void PlainAccountChooser::tableViewDidSelectRowAtIndexPath(TableView*, const IndexPath& path)
{
    clickRow(path.row);
}

void PlainAccountChooser::processRowSelection(long row)
{
    clickRow(row);
}

void PlainAccountChooser::clickRow(long row)
{
    const QString id = identifierForRow(row);
    // Guards the index into accounts_ below, since identifierForRow() calls any row that is not
    // special an account row.
    if (row < 0 || row >= tableViewNumberOfRowsInSection(nullptr, 0))
        return;
    if (id == kSwitchRow) {
        setAccountsMultiselectAllowed(!multi_);
        return;
    }
    if (id == kSelectAllRow) {
        // Clears only when everything is ticked: with two of three accounts ticked the first click
        // ticks all three and the next one none. The delegate is not called for this row.
        if (ticked_.size() == accounts_.size())
            ticked_.clear();
        else
            ticked_ = accounts_;
        if (tableView())
            tableView()->reloadData();
        return;
    }
    const long i = row - firstAccountRow();
    // With the switch row shown, row 3 is accounts_[2]. The pointer is copied, so the account
    // outlives a delegate that replaces the list during the call below.
    std::shared_ptr<TLAccount> account = accounts_[size_t(i)];
    if (!multi_) {
        ticked_ = {account};
    } else if (contains(ticked_, account)) {
        std::erase(ticked_, account);
    } else {
        ticked_.push_back(account);
    }
    if (tableView())
        tableView()->reloadData();
    // Comes last, so that selectedAccounts() already gives the new ticks when the delegate asks.
    if (delegate_)
        delegate_->accountsTableViewController(this, account);
}
