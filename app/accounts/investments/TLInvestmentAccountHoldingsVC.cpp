/*
 * Keeps a sorted list of an account's holdings in a table and passes the user's choices on to a
 * delegate. Holding events and setAccount() lead to reloadData(), which filters and sorts the
 * holdings and reloads the table when the rows differ. Row buttons reach the delegate directly,
 * while the options popover goes through optionalCustomValueDidSelected() and, after a delay,
 * onOptions(). popover_ and popoverHolding_ are set and cleared together, and the code that closes
 * a popover empties them before it does so.
 */
#include "app/accounts/investments/TLInvestmentAccountHoldingsVC.h"

#include "app/toolkit/CustomPopoverController.h"
#include "app/toolkit/PopoversManager.h"
#include "app/toolkit/TLDelayedPerform.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/InvestmentEntities.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"

#include <QPointer>
#include <algorithm>
#include <cmath>

namespace {

// Holdings of this size or less count as empty, which hides tiny remainders. The size is compared
// without its sign, so -5 shares are listed and 0.00000005 is not.
constexpr double kMinimumShares = 0.0000001;
constexpr double kRebuildDelay = 0.1;
constexpr double kOptionDelay = 0.35;

} // namespace

TLInvestmentAccountHoldingsVC::TLInvestmentAccountHoldingsVC() : TLTableViewController(QStringLiteral("TLInvestmentAccountHoldingsVC")) {}

TLInvestmentAccountHoldingsVC::~TLInvestmentAccountHoldingsVC()
{
    // The observers and the popover both refer to this object, so they are let go here. The
    // popover closes without animation, leaving nothing running for a list that is gone.
    TalloraManager::removeObserver(this);
    if (popover_)
        PopoversManager::sharedPopoverManager()->dismissPopover(popover_.get(), false);
}

void TLInvestmentAccountHoldingsVC::viewDidLoad()
{
    TLTableViewController::viewDidLoad();
    if (TLDynamicTableView* t = tableView())
        t->setSeparatorStyle(0);
    processAllEvents();
    // Events are observed from the time the view has loaded; reloadData() brings that about by
    // calling view().
    for (const QString& event : {tallora_events::InvestmentHoldingCreated, tallora_events::InvestmentHoldingChanged,
                                 tallora_events::InvestmentHoldingDeleted, tallora_events::TransactionBulkDelete})
        TalloraManager::addObserver(this, event, &TLInvestmentAccountHoldingsVC::scheduleRebuild);
}

void TLInvestmentAccountHoldingsVC::scheduleRebuild(const Notification&)
{
    // The list can be destroyed before the delay ends, so the callback holds a QPointer and does
    // nothing once it is null.
    QPointer<TLInvestmentAccountHoldingsVC> self(this);
    TLDelayedPerform::perform(kRebuildDelay, [self] {
        if (self)
            self->reloadData();
    });
}

void TLInvestmentAccountHoldingsVC::setAccount(const std::shared_ptr<InvestmentAccount>& account)
{
    account_ = account;
    // Forces a table reload for the new account even when its rows equal the old ones, as when
    // both accounts have none.
    rowsShown_ = false;
    reloadData();
}

void TLInvestmentAccountHoldingsVC::reloadData()
{
    ++rebuilds_;
    std::vector<HoldingPtr> rows;
    // With no account, or a deleted one, rows stays empty and the table is cleared.
    if (account_ && !account_->isDeleted()) {
        for (const auto& h : account_->investmentHoldings())
            if (h && !h->isDeleted() && std::fabs(h->numberOfShares()) > kMinimumShares)
                rows.push_back(h);
        // Case is ignored, so "abc" comes before "ABD"; a plain comparison would put the capitals
        // first.
        std::sort(rows.begin(), rows.end(),
                  [](const HoldingPtr& a, const HoldingPtr& b) { return a->symbol().compare(b->symbol(), Qt::CaseInsensitive) < 0; });
    }
    // Makes sure the view is loaded before tableView() is used below.
    view();
    // A price refresh posts one event per holding: the rows stay the same,
    // and reloading the table for each would hold the window.
    if (rowsShown_ && rows == holdings_)
        return;
    holdings_ = std::move(rows);
    // rowsShown_ is set only when there was a table to reload; otherwise the next rebuild tries
    // again even with equal rows.
    if (TLDynamicTableView* t = tableView()) {
        ++tableReloads_;
        t->reloadData();
        rowsShown_ = true;
    }
}

TLInvestmentHoldingTableViewCell* TLInvestmentAccountHoldingsVC::cellForRow(long row) const
{
    TLDynamicTableView* t = tableView();
    return t ? dynamic_cast<TLInvestmentHoldingTableViewCell*>(t->cellForRowAtIndexPath(IndexPath::indexPathForRow(row))) : nullptr;
}

long TLInvestmentAccountHoldingsVC::tableViewNumberOfRowsInSection(platform::ui::TableView*, long)
{
    return long(holdings_.size());
}

QString TLInvestmentAccountHoldingsVC::identifierForRow(long)
{
    return kRowIdentifier;
}

View* TLInvestmentAccountHoldingsVC::createTableCellViewForRow(long, const QString& identifier)
{
    // Only the one identifier that identifierForRow() returns has a view; another one gets null.
    if (identifier != kRowIdentifier)
        return nullptr;
    const double w = tableView() ? tableView()->width() : 600;
    return new TLInvestmentHoldingTableViewCell({0, 0, w, TLInvestmentHoldingTableViewCell::kRowHeight});
}

void TLInvestmentAccountHoldingsVC::updateCellViewForDisplay(View* v, const IndexPath& path)
{
    auto* cell = dynamic_cast<TLInvestmentHoldingTableViewCell*>(v);
    if (!cell || path.row < 0 || path.row >= long(holdings_.size()))
        return;
    // Delegate, holding and background are set on each display, so a row view that showed another
    // holding keeps nothing of it. Rows outside holdings_ were turned away above.
    cell->setDelegate(this);
    cell->setInvestmentHolding(holdings_[size_t(path.row)]);
    cell->changeBackgroundColor(path.row == selectedKeyboardRow());
}

double TLInvestmentAccountHoldingsVC::tableViewHeightForRowAtIndexPath(platform::ui::TableView*, const IndexPath& path)
{
    // Height follows the selected row, whereas the background in updateCellViewForDisplay()
    // follows the keyboard row.
    return path.row == selectedRow() ? TLInvestmentHoldingTableViewCell::kSelectedRowHeight : TLInvestmentHoldingTableViewCell::kRowHeight;
}

void TLInvestmentAccountHoldingsVC::processRowSelection(long row)
{
    // The row's own options button serves as the popover's anchor, so this path behaves like a
    // click on it, including closing a popover that is already open. A row without a shown view
    // does nothing.
    if (TLInvestmentHoldingTableViewCell* cell = cellForRow(row))
        holdingViewCellOnOptions(cell, cell->optionButton());
}

// ---------------------------------------------------------------------------
// Row buttons and the options popover

void TLInvestmentAccountHoldingsVC::holdingViewCellOnDetails(TLInvestmentHoldingTableViewCell* cell, platform::ui::Button*)
{
    if (delegate_ && cell && cell->investmentHolding())
        delegate_->holdingsTableViewControllerWantDetails(this, cell->investmentHolding());
}

void TLInvestmentAccountHoldingsVC::holdingViewCellOnUpdatePriceManually(TLInvestmentHoldingTableViewCell* cell, platform::ui::Button*)
{
    if (delegate_ && cell && cell->investmentHolding())
        delegate_->holdingsTableViewControllerWantUpdatePriceManually(this, cell->investmentHolding());
}

CustomPopoverCustomValues* TLInvestmentAccountHoldingsVC::optionsSelectController() const
{
    return popover_ ? dynamic_cast<CustomPopoverCustomValues*>(popover_->controller()) : nullptr;
}

void TLInvestmentAccountHoldingsVC::holdingViewCellOnOptions(TLInvestmentHoldingTableViewCell* cell, platform::ui::Button* button)
{
    // The button toggles the popover.
    if (popover_) {
        // The local copy keeps the popover alive while it closes. The members are emptied first,
        // so a dismissal callback finds no current popover and changes nothing.
        auto open = popover_;
        popover_.reset();
        popoverHolding_.reset();
        open->closePopover(nullptr);
        return;
    }
    if (!cell || !cell->investmentHolding())
        return;
    popover_ = CustomPopoverCustomValues::createPopoverWithDelegate(this);
    popover_->setDelegate(this);
    // Remembered because the list's callback brings back only the chosen value, not the holding it
    // was opened for.
    popoverHolding_ = cell->investmentHolding();
    CustomPopoverCustomValues* list = optionsSelectController();
    // Five rows of 25 and a margin of 10 make 135; a further option needs the 5 raised too.
    popover_->popoverWindow()->setContentSize({300, 5 * 25 + 10});
    PopoversManager::sharedPopoverManager()->presentPopover(popover_, button, button, TLPopoverArrowDirectionDown);
    if (list) {
        QStringList titles;
        // Titles and values are matched by position: the third title, BTN_SELL, goes with the
        // third value, Sell. Both lists must change together.
        for (const char* key : {"BTN_DELETE", "BTN_BUY", "BTN_SELL", "BTN_SET_COST_BASIS", "BTN_DETAILS"})
            titles << LSTR(QString::fromLatin1(key));
        list->loadCustomItems(titles, {Delete, BuyMore, Sell, SetCostBasis, Details});
        list->processAllEvents();
    }
}

void TLInvestmentAccountHoldingsVC::optionalCustomValueDidSelected(const QVariant& value, CustomPopoverCustomValues*)
{
    // Copied before popoverHolding_ is cleared below. The callback captures this copy, so the
    // holding object lives through the delay even if a rebuild drops its row.
    auto holding = popoverHolding_;
    if (popover_) {
        auto open = popover_;
        popover_.reset();
        popoverHolding_.reset();
        PopoversManager::sharedPopoverManager()->dismissPopover(open.get(), true);
    }
    QPointer<TLInvestmentAccountHoldingsVC> self(this);
    const int chosen = value.toInt();
    TLDelayedPerform::perform(kOptionDelay, [self, chosen, holding] {
        if (self)
            self->onOptions(chosen, holding);
    });
}

void TLInvestmentAccountHoldingsVC::popoverControllerDidDismissPopover(TLPopoverController* popover)
{
    // Only the current popover clears the members. A late notice from an earlier one must not wipe
    // a popover opened since.
    if (popover_ && popover == popover_.get()) {
        popover_.reset();
        popoverHolding_.reset();
    }
}

void TLInvestmentAccountHoldingsVC::onOptions(int value, const HoldingPtr& holding)
{
    if (!delegate_ || !holding)
        return;
    // The holding comes as an argument because popoverHolding_ is already empty by the time the
    // delayed call runs.
    switch (value) {
    case Delete: delegate_->holdingsTableViewControllerWantDelete(this, holding); break;
    case BuyMore: delegate_->holdingsTableViewControllerWantBuyMore(this, holding); break;
    case Sell: delegate_->holdingsTableViewControllerWantSell(this, holding); break;
    case SetCostBasis: delegate_->holdingsTableViewControllerWantSetCostBasis(this, holding); break;
    // The menu's Details always goes to the quote page.
    case Details: delegate_->holdingsTableViewControllerWantDetails(this, holding); break;
    // The options start at 1, so a QVariant that cannot be read as a number, which toInt() turns
    // into 0, ends here without any action.
    default: break;
    }
}
