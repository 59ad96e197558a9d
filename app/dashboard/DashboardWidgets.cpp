/*
 * Shows the dashboard's widgets (statistics, balances, pending and scheduled transactions) from
 * the record behind each, and writes their settings back. On the way in, onChanged reads the
 * record and either refills labels or starts a search whose answer sets the rows and the empty
 * text. On the way out, a menu, popover or slider reports a choice, and dashboard_change::apply
 * alters, announces and saves the record. Refreshes inside a DashboardRefreshPass share figures
 * and sorted accounts through one static memo. Popovers, tables and searches hold pointers back to
 * their widget, so destructors and dismissal callbacks cut those links.
 */
#include "app/dashboard/DashboardWidgets.h"

#include "app/dashboard/DashboardChange.h"
#include "app/toolkit/CustomPopoverController.h"
#include "app/toolkit/PopoversManager.h"
#include "app/transactions/lists/TLTransactionViewCell.h"
#include "app/transactions/lists/TransactionListRow.h"
#include "core/model/TransactionCodes.h"
#include "core/foundation/DateExt.h"
#include "core/foundation/Logging.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/SearchManager.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AccountGroup.h"
#include "core/model/LinkedEntities.h"
#include "core/model/Transaction.h"
#include "core/model/User.h"
#include "core/model/ScheduledTransactionHandler.h"
#include "platform/ui/Menu.h"
#include "platform/ui/ScrollView.h"

#include <QKeyEvent>
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

using platform::ui::DrawContext;
using platform::ui::Menu;
using platform::ui::MenuItem;
using platform::ui::ScrollView;
namespace ev = tallora_events;

namespace {

// May be null, so the functions here test the result before they use it.
TalloraManager* facade() { return TalloraManager::existingSharedManager(); }

// A widget's content view: white.
class WhiteView : public View {
public:
    using View::View;

protected:
    void drawRect(const Rect&, DrawContext& ctx) override { ctx.fillRect(bounds(), Qt::white); }
};

// With y growing downwards, rows can be stacked from the top by adding to y. The statistics widget
// uses the unflipped view and subtracts instead.
class FlippedWhiteView : public WhiteView {
public:
    using WhiteView::WhiteView;
    bool isFlipped() const override { return true; }
};

// Callers pass the horizontal alignment only; vertical centring is added here.
TextField* rowLabel(const QString& text, const Rect& frame, Qt::Alignment align, unsigned mask)
{
    auto* l = TextField::label(text, frame);
    l->setDrawsBackground(false);
    l->setTextColor(Qt::darkGray);
    l->setFont(platform::ui::systemFont(13));
    l->setBordered(false);
    l->setEditable(false);
    l->setAlignment(align | Qt::AlignVCenter);
    l->setAutoresizingMask(mask);
    return l;
}

// The labels leave the screen at once but are freed by deleteLater, when control is back in the
// event loop. Clearing the vector afterwards keeps no pointer to a label that is about to go.
void removeLabels(std::vector<TextField*>& labels)
{
    for (TextField* l : labels) {
        l->removeFromSuperview();
        l->deleteLater();
    }
    labels.clear();
}

// The figure's text; one that leaves out an account without an exchange rate is marked.
QString figureText(const DashboardFigure& f) { return f.complete ? f.text : f.text + QStringLiteral(" *"); }

// Gives an empty list when there is no facade or no user, so callers need no null checks of their
// own.
std::vector<std::shared_ptr<TLAccount>> userAccounts()
{
    TalloraManager* f = facade();
    auto user = f ? f->getUser() : nullptr;
    return user ? user->accounts() : std::vector<std::shared_ptr<TLAccount>>{};
}

// Replaces the record's accounts with the list.
template <typename Record>
void storeAccounts(Record& record, const std::vector<std::shared_ptr<TLAccount>>& accounts)
{
    // Removal comes first. The other way round, an account found in both the record and the list
    // would be added and then taken out again.
    for (const auto& a : record.accounts())
        record.removeAccountsObject(a);
    for (const auto& a : accounts)
        record.addAccountsObject(a);
}

// Within one refresh of every widget (a DashboardRefreshPass), what several
// widgets ask of the same accounts is worked out once: two statistics
// widgets of the same accounts show the same figures, two balances widgets
// of the same accounts the same sorted list.
struct RefreshPassMemo {
    // The number of passes open now. At 0 nothing is looked up or kept, because nothing would
    // clear it again.
    int depth = 0;
    // Keyed by the accounts in their order and the row's tag.
    std::map<std::pair<std::vector<const TLAccount*>, int>, DashboardFigure> figures;
    // Keyed by the accounts sorted by address and without duplicates, so that the order in the
    // record does not matter.
    std::map<std::vector<const TLAccount*>, std::vector<std::shared_ptr<TLAccount>>> sortedAccounts;
};

// Made on first use and shared by the widgets. It has no lock, so passes and refreshes belong on
// one thread.
RefreshPassMemo& refreshPassMemo()
{
    static RefreshPassMemo memo;
    return memo;
}

// The addresses serve as identity only and keep no account alive. That is enough because the memo
// is emptied when the outermost pass ends, before a freed address could stand for another account
// in a later pass.
std::vector<const TLAccount*> accountPointers(const std::vector<std::shared_ptr<TLAccount>>& accounts)
{
    std::vector<const TLAccount*> out;
    out.reserve(accounts.size());
    for (const auto& a : accounts)
        out.push_back(a.get());
    return out;
}

// The figure of the row for the record's accounts; the accounts are taken in
// their order, so that a figure summed in another order is not shared.
template <typename Compute>
DashboardFigure refreshPassFigure(const TLAccountsDashboard& d, int tag, const Compute& compute)
{
    RefreshPassMemo& memo = refreshPassMemo();
    if (memo.depth == 0)
        return compute();
    // Accounts A and B with tag 2 give the key ({A, B}, 2). A second widget with the same accounts
    // finds the figure there, while one holding B before A works out its own.
    auto key = std::make_pair(accountPointers(d.allAccounts()), tag);
    auto at = memo.figures.find(key);
    // compute() runs only on this branch, that is, once for each key in a pass.
    if (at == memo.figures.end())
        at = memo.figures.emplace(std::move(key), compute()).first;
    return at->second;
}

// The record's accounts in the order of the grouped account list: the order
// depends on which accounts they are, not on the order the record holds them.
std::vector<std::shared_ptr<TLAccount>> refreshPassSortedAccounts(const TLAccountsDashboard& d)
{
    RefreshPassMemo& memo = refreshPassMemo();
    if (memo.depth == 0)
        return d.sortedAccountsArray();
    auto key = accountPointers(d.allAccounts());
    // A record holding B, A, A and one holding A, B both end up with the key {A, B} (taking A to
    // have the lower address). Sorting has to come first, since unique drops only neighbouring
    // duplicates.
    std::sort(key.begin(), key.end());
    key.erase(std::unique(key.begin(), key.end()), key.end());
    auto at = memo.sortedAccounts.find(key);
    if (at == memo.sortedAccounts.end())
        at = memo.sortedAccounts.emplace(std::move(key), d.sortedAccountsArray()).first;
    // Handed out as a copy, so a caller may move the pointers out of it without emptying the memo.
    return at->second;
}

// A label of the last refresh shows the row again: only what differs is set,
// so an unchanged label is not laid out and painted anew.
void refillLabel(TextField* label, const QString& text, const Rect& frame)
{
    if (label->stringValue() != text)
        label->setStringValue(text);
    // Passed on even when the text is the same, because the widget may have been resized since the
    // last refresh.
    label->setFrame(frame);
}

} // namespace

// Passes may be nested. An inner one raises the depth from 1 to 2 and uses what the outer one has
// gathered so far.
DashboardRefreshPass::DashboardRefreshPass() { ++refreshPassMemo().depth; }

DashboardRefreshPass::~DashboardRefreshPass()
{
    RefreshPassMemo& memo = refreshPassMemo();
    // Only the end of the outermost pass empties the memo. Figures kept beyond it would go stale
    // as soon as a transaction changed.
    if (--memo.depth == 0) {
        memo.figures.clear();
        memo.sortedAccounts.clear();
    }
}

// Decides what closing an account picker writes: nullopt for leaving the record alone, else the
// ticked accounts. Stored {A, B} with ticks B, A gives nullopt, since order does not count; stored
// {A, B} with tick A gives {A}.
std::optional<std::vector<std::shared_ptr<TLAccount>>> dashboardAccountsToStore(const std::vector<std::shared_ptr<TLAccount>>& stored,
                                                                                const std::vector<std::shared_ptr<TLAccount>>& ticked,
                                                                                const std::vector<std::shared_ptr<TLAccount>>& every)
{
    const std::set<const TLAccount*> storedSet = [&] {
        std::set<const TLAccount*> s;
        for (const auto& a : stored)
            s.insert(a.get());
        return s;
    }();
    std::set<const TLAccount*> tickedSet;
    for (const auto& a : ticked)
        tickedSet.insert(a.get());
    // Example: with nothing stored and accounts A and B, ticking both changes nothing, and ticking
    // only A stores {A}.
    if (stored.empty()) {
        // An empty set means every account, later ones included: keep it so
        // while every account is still ticked.
        bool all = true;
        for (const auto& a : every)
            all = all && tickedSet.count(a.get());
        if (all)
            return std::nullopt;
    }
    // Also catches an empty record with no ticks at all: both sets are empty, so nothing is stored
    // and the record goes on meaning every account.
    if (storedSet == tickedSet)
        return std::nullopt;
    return ticked;
}

// ===========================================================================
// Statistics

const std::vector<TLStatisticDashboardViewController::Row>& TLStatisticDashboardViewController::rows()
{
    // The number is the row's tag. It ties this table to the three switches below, to the menu
    // items and to the range check in onShowLabel, so a new row has to be added in all of these
    // places. The order here is the order on screen and in the menu.
    static const std::vector<Row> r = {
        {"LBL_NETWORTH_REPORT_TITLE", 0}, {"LIABLITY_LBL", 1},        {"EXPENSES_TODAY", 2},
        {"EXPENSES_THIS_WEEK", 3},        {"EXPENSES_THIS_MONTH", 4}, {"INCOMES_THIS_MONTH", 5},
    };
    return r;
}

namespace {

// Says whether the record shows the row. An unknown tag counts as off, so it gets no label.
bool rowSwitch(const TLStatisticDashboard& d, int tag)
{
    switch (tag) {
    case 0: return d.showNetworth() != 0;
    case 1: return d.showLiabilities() != 0;
    case 2: return d.expensesToday() != 0;
    case 3: return d.expensesWeek() != 0;
    case 4: return d.expensesMonth() != 0;
    case 5: return d.incomesMonth() != 0;
    default: return false;
    }
}

// The counterpart of rowSwitch; the two must map a tag to the same setting, or a toggle would read
// one setting and write another.
void setRowSwitch(TLStatisticDashboard& d, int tag, bool on)
{
    switch (tag) {
    case 0: d.setShowNetworth(on); break;
    case 1: d.setShowLiabilities(on); break;
    case 2: d.setExpensesToday(on); break;
    case 3: d.setExpensesWeek(on); break;
    case 4: d.setExpensesMonth(on); break;
    case 5: d.setIncomesMonth(on); break;
    default: break;
    }
}

// Asks the record to work out the amount; onChanged calls it through refreshPassFigure, so an open
// pass can answer from the memo instead.
DashboardFigure rowFigure(const TLStatisticDashboard& d, int tag)
{
    switch (tag) {
    case 0: return d.networth();
    case 1: return d.liabilities();
    case 2: return d.amountExpensesToday();
    case 3: return d.amountExpensesWeek();
    case 4: return d.amountExpensesMonth();
    case 5: return d.amountIncomesMonth();
    default: return {};
    }
}

} // namespace

TLStatisticDashboardViewController::TLStatisticDashboardViewController() : TLDashboardWidgetController(QStringLiteral("TLStatisticDashboardViewController"))
{
    titles_.reserve(5);
    values_.reserve(5);
}

// Takes the labels down by the same route as a refresh, through deleteLater.
TLStatisticDashboardViewController::~TLStatisticDashboardViewController() { clearRows(); }

View* TLStatisticDashboardViewController::buildView() { return new WhiteView(Rect(0, 0, 300, 195)); }

// Null when no dashboard is set or when it is of another kind; callers treat both as nothing to
// show.
std::shared_ptr<TLStatisticDashboard> TLStatisticDashboardViewController::record() const
{
    return std::dynamic_pointer_cast<TLStatisticDashboard>(dashboard());
}

void TLStatisticDashboardViewController::setDashboard(const std::shared_ptr<TLDashboard>& d) { TLDashboardWidgetController::setDashboard(d); }

void TLStatisticDashboardViewController::clearRows()
{
    removeLabels(titles_);
    removeLabels(values_);
}

// Styles a pair of labels. The two masks let title and value share the width as the widget is
// resized, each keeping to its own side.
void TLStatisticDashboardViewController::configureRow(TextField* title, TextField* value)
{
    for (TextField* l : {title, value}) {
        l->setDrawsBackground(false);
        l->setTextColor(Qt::darkGray);
        l->setFont(platform::ui::systemFont(13));
        l->setBordered(false);
        l->setEditable(false);
    }
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    title->setAutoresizingMask(View::WidthSizable | View::MaxXMargin);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value->setAutoresizingMask(View::MinXMargin | View::WidthSizable);
}

// Rebuilds the display from the record. The notification is not looked at, which is why
// onShowLabel can pass null.
void TLStatisticDashboardViewController::onChanged(TLNotifications*)
{
    const auto d = record();
    // The view is not forced into being here; a widget not loaded yet is simply left without
    // labels.
    if (!d || !isViewLoaded()) {
        clearRows();
        return;
    }
    // The pointers lead into the static table of rows(), so they stay valid for the whole call.
    std::vector<const Row*> shown;
    for (const Row& row : rows())
        if (rowSwitch(*d, row.tag))
            shown.push_back(&row);
    // A refresh that shows as many rows as before fills the labels it has
    // (a label made and dropped per figure and refresh costs more than the
    // figure); another number of rows builds them anew.
    const bool reuse = shown.size() == titles_.size() && shown.size() == values_.size();
    if (!reuse)
        clearRows();
    View* v = view();
    const float w = float(v->width());
    // The view is not flipped, so y counts from the bottom and the first row sits near the top. At
    // a height of 195 the rows land at 167, 145, 123 and so on, 22 apart.
    float y = float(v->height()) - 28;
    for (size_t i = 0; i < shown.size(); ++i) {
        const Row& row = *shown[i];
        const QString titleText = LSTR(QString::fromLatin1(row.titleKey));
        const DashboardFigure figure = refreshPassFigure(*d, row.tag, [&] { return rowFigure(*d, row.tag); });
        // At a width of 300 the title spans 10 to 145 and the value 155 to 295, which leaves a gap
        // of 10 between them.
        const Rect titleFrame(10, y, w / 2 - 15, 18), valueFrame(w / 2 + 5, y, w / 2 - 10, 18);
        // A complete figure has an empty tip. On a reused label this wipes the tip left from a
        // time when a rate was lacking.
        const QString tip = figure.complete ? QString() : LSTR(QStringLiteral("LBL_DASHBOARD_FIGURE_INCOMPLETE"));
        if (reuse) {
            TextField* value = values_[i];
            refillLabel(titles_[i], titleText, titleFrame);
            refillLabel(value, figureText(figure), valueFrame);
            if (value->toolTip() != tip)
                value->setToolTip(tip);
        } else {
            auto* title = TextField::label(titleText, titleFrame);
            auto* value = TextField::label(figureText(figure), valueFrame);
            if (!tip.isEmpty())
                value->setToolTip(tip);
            configureRow(title, value);
            v->addSubview(title);
            v->addSubview(value);
            titles_.push_back(title);
            values_.push_back(value);
        }
        y -= 22;
    }
}

// Builds a fresh menu with one item for each row, ticked where the record shows that row now.
std::unique_ptr<Menu> TLStatisticDashboardViewController::optionsMenu()
{
    auto menu = std::make_unique<Menu>(LSTR(QStringLiteral("LBL_DASHBOARD_NEW_WIDGET")));
    // The items are enabled by hand below, so automatic enabling is turned off.
    menu->setAutoenablesItems(false);
    const auto d = record();
    // The handlers may run after the widget has gone; the QPointer is null by then and the click
    // does nothing.
    QPointer<TLStatisticDashboardViewController> self(this);
    for (const Row& row : rows()) {
        MenuItem* item = menu->addItemWithTitle(LSTR(QString::fromLatin1(row.titleKey)), QString(), QString());
        item->setTag(row.tag);
        item->setEnabled(true);
        item->setState(d && rowSwitch(*d, row.tag) ? MenuItem::OnState : MenuItem::OffState);
        item->setHandler([self](MenuItem* i) {
            if (self)
                self->onShowLabel(i->tag());
        });
    }
    return menu;
}

void TLStatisticDashboardViewController::onDashboardWidgetOptions(View* anchor)
{
    auto menu = optionsMenu();
    View* at = anchor ? anchor : view();
    // The menu opens at the lower edge of the anchor, which is y = height in a flipped view and y
    // = 0 in an unflipped one. Without an anchor the widget's own view is used.
    menu->popUpMenuPositioningItem(nullptr, Point(0, at->isFlipped() ? at->height() : 0), at);
}

// Toggles a row. The range check keeps out tags that the row switches do not know, which would
// otherwise cause a save with nothing changed.
void TLStatisticDashboardViewController::onShowLabel(long tag)
{
    const auto d = record();
    if (!d || tag < 0 || tag > 5)
        return;
    dashboard_change::apply(d, [&] {
        // The new value is read inside the change, after the snapshot. onChanged follows at once,
        // so the widget already shows the new setting when the announcement goes out.
        setRowSwitch(*d, int(tag), !rowSwitch(*d, int(tag)));
        onChanged(nullptr);
    });
}

// ===========================================================================
// Balances

namespace {

class BalancesScrollView : public ScrollView {
public:
    using ScrollView::ScrollView;

protected:
    void drawRect(const Rect&, DrawContext& ctx) override { ctx.fillRect(bounds(), Qt::white); }
};

} // namespace

TLBalancesDashboardViewController::TLBalancesDashboardViewController() : TLDashboardWidgetController(QStringLiteral("TLBalancesDashboardViewController"))
{
    titles_.reserve(5);
    values_.reserve(5);
}

TLBalancesDashboardViewController::~TLBalancesDashboardViewController()
{
    // The popover has this object as its delegate, so it is dismissed while the object still
    // exists.
    if (popover_)
        PopoversManager::sharedPopoverManager()->dismissPopover(popover_.get(), false);
}

// The scroll view is the widget's view, and the rows go into its flipped document view. The
// document follows the width by its mask, while onChanged sets its height from the number of rows.
View* TLBalancesDashboardViewController::buildView()
{
    auto* scroll = new BalancesScrollView(Rect(0, 0, 300, 195));
    scroll->setAutohidesScrollers(true);
    scroll->setHasVerticalScroller(true);
    scroll->setHasHorizontalScroller(false);
    scroll->setDrawsBackground(true);
    scroll->setBackgroundColor(Qt::white);
    scroll->setAutoresizesSubviews(true);
    scroll->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    auto* document = new FlippedWhiteView(scroll->bounds());
    document->setAutoresizingMask(View::WidthSizable | View::MaxYMargin);
    scroll->setDocumentView(document);
    return scroll;
}

// Null if the view is not a scroll view; onChanged checks for that.
ScrollView* TLBalancesDashboardViewController::scrollView() { return qobject_cast<ScrollView*>(view()); }

std::shared_ptr<TLBalanceDashboard> TLBalancesDashboardViewController::record() const
{
    return std::dynamic_pointer_cast<TLBalanceDashboard>(dashboard());
}

void TLBalancesDashboardViewController::setDashboard(const std::shared_ptr<TLDashboard>& d) { TLDashboardWidgetController::setDashboard(d); }

// A balance of exactly zero takes the positive colour.
QColor TLBalancesDashboardViewController::balanceColor(double balance) { return balance < 0 ? dashboard_colors::negative() : dashboard_colors::positive(); }

void TLBalancesDashboardViewController::onChanged(TLNotifications*)
{
    const auto d = record();
    // Leaves the labels as they are; a deleted record must not be asked for its accounts.
    if (!d || d->isDeleted() || !isViewLoaded())
        return;
    ScrollView* scroll = scrollView();
    View* document = scroll ? scroll->documentView() : nullptr;
    if (!document) {
        removeLabels(titles_);
        removeLabels(values_);
        return;
    }
    std::vector<std::shared_ptr<TLAccount>> shown;
    // The loop runs over its own copy of the list, so moving the pointers out is harmless to the
    // memo. Null accounts are dropped here, before the rows are counted for reuse.
    for (auto& account : refreshPassSortedAccounts(*d))
        if (account)
            shown.push_back(std::move(account));
    // As many rows as before: the labels there are filled again.
    const bool reuse = shown.size() == titles_.size() && shown.size() == values_.size();
    if (!reuse) {
        removeLabels(titles_);
        removeLabels(values_);
    }
    const double w = view()->width();
    // The document is flipped, so the first row starts 7 below the top and later rows are added
    // downwards.
    double y = 7;
    for (size_t i = 0; i < shown.size(); ++i) {
        const auto& account = shown[i];
        const QString currency = account->currencyName();
        const QString nameText = account->name();
        const QString balanceText = NumberFormatHelper::formatAmountWithCurrency(account->balanceString(), currency);
        const QColor colour = balanceColor(account->balanceDisplayNumber());
        // At a width of 300 the name spans 10 to 145 and the balance 155 to 280. The 20 left over
        // keep the figures clear of the vertical scroller.
        const Rect nameFrame(10, y, w / 2 - 15, 18), balanceFrame(std::floor(w / 2 + 5), y, w / 2 - 25, 18);
        if (reuse) {
            TextField* balance = values_[i];
            refillLabel(titles_[i], nameText, nameFrame);
            refillLabel(balance, balanceText, balanceFrame);
            // The same row can hold another account after a refresh, or the balance may have
            // changed sign, so the colour is compared as well as the text.
            if (balance->textColor() != colour)
                balance->setTextColor(colour);
        } else {
            auto* name = rowLabel(nameText, nameFrame, Qt::AlignLeft, View::WidthSizable | View::MaxXMargin);
            auto* balance = rowLabel(balanceText, balanceFrame, Qt::AlignRight, View::MinXMargin | View::WidthSizable);
            balance->setTextColor(colour);
            document->addSubview(name);
            document->addSubview(balance);
            titles_.push_back(name);
            values_.push_back(balance);
        }
        y += 22;
    }
    // Sized to the rows so that the scroller covers just them: five accounts give 7 + 5 * 22 =
    // 117.
    document->setFrameSize({scroll->bounds().size.width, 7 + 22.0 * double(titles_.size())});
}

// Opens the account picker with the stored choice ticked. Ticks are stored one by one as they are
// made, in the delegate method below, not when the popover closes.
void TLBalancesDashboardViewController::onDashboardWidgetOptions(View*)
{
    const auto d = record();
    if (!d)
        return;
    // A second press replaces the popover that is still open, so that two pickers never work on
    // the record at once.
    if (popover_)
        PopoversManager::sharedPopoverManager()->dismissPopover(popover_.get(), false);
    popover_ = TLAccountsTableViewController::createPopoverWithDelegate(this);
    popover_->setDelegate(this);
    // The popover owns the picker; picker_ only points at it and is cleared on dismissal.
    picker_ = qobject_cast<TLAccountsTableViewController*>(popover_->controller());
    if (!picker_)
        return;
    picker_->setAccountsMultiselectAllowed(true);
    // The list has to be filled before checkAccounts, which ticks accounts in it.
    picker_->setAccounts(userAccounts());
    // The picker knows no groups, so the members of the stored groups are ticked one by one. The
    // method below puts them together into groups again.
    std::vector<std::shared_ptr<TLAccount>> ticked = d->sortedAccountsArray();
    for (const auto& g : d->groups())
        for (const auto& a : g->accounts())
            ticked.push_back(a);
    picker_->checkAccounts(ticked);
    // Points at the settings button when the widget sits in a content frame, else at the widget
    // itself.
    View* anchor = content() ? static_cast<View*>(content()->settingsButton()) : view();
    PopoversManager::sharedPopoverManager()->presentPopover(popover_, anchor, anchor, TLPopoverArrowDirectionRight);
}

// Stores the ticks after each click. Example: with a stored group {A, B}, ticks on A, B and C keep
// the group and store C alone; when B is unticked, the group goes and A and C are stored singly.
void TLBalancesDashboardViewController::accountsTableViewControllerAccountDidSelected(TLAccountsTableViewController* picker, const std::shared_ptr<TLAccount>&)
{
    const auto d = record();
    if (!d || !picker)
        return;
    // The selection and the groups to keep are worked out before the record is touched, because
    // the change below empties both of its lists.
    const auto selection = picker->selectedAccounts().value_or(std::vector<std::shared_ptr<TLAccount>>{});
    std::set<const TLAccount*> selected;
    for (const auto& a : selection)
        selected.insert(a.get());
    // A stored group stays while all its accounts are ticked; its accounts are not stored one by one.
    std::vector<std::shared_ptr<TLAccountGroup>> keptGroups;
    std::set<const TLAccount*> inKeptGroups;
    for (const auto& g : d->groups()) {
        const auto members = g->accounts();
        // all_of is true for an empty range, so a group without members is ruled out explicitly;
        // otherwise it would be kept for good.
        const bool whole = !members.empty() && std::all_of(members.begin(), members.end(), [&](const auto& a) { return selected.count(a.get()) > 0; });
        if (!whole)
            continue;
        keptGroups.push_back(g);
        // Collected so that these accounts are left out of the single ones below and not stored
        // twice.
        for (const auto& a : members)
            inKeptGroups.insert(a.get());
    }
    dashboard_change::apply(d, [&] {
        // An empty list clears the single accounts. The groups are cleared next, and then both are
        // filled again from what was worked out above.
        storeAccounts(*d, {});
        for (const auto& g : d->groups())
            d->removeGroupsObject(g);
        for (const auto& a : selection)
            if (!inKeptGroups.count(a.get()))
                d->addAccountsObject(a);
        for (const auto& g : keptGroups)
            d->addGroupsObject(g);
        onChanged(nullptr);
    });
}

void TLBalancesDashboardViewController::popoverControllerDidDismissPopover(TLPopoverController* popover)
{
    // A late message from a popover that has already been replaced must not drop the current one.
    if (popover == popover_.get()) {
        popover_.reset();
        picker_ = nullptr;
    }
}

// ===========================================================================
// The period slider

TLPeriodSlider::TLPeriodSlider(const Rect& frame) : View(frame) { setFocusPolicy(Qt::StrongFocus); }

// The stops are spread evenly between margins of 12. At a width of 480 with four stops they lie at
// 12, 164, 316 and 468. The division needs at least two stops.
double TLPeriodSlider::stopX(int i) const
{
    const double margin = 12;
    return margin + (width() - 2 * margin) * double(i) / double(stops() - 1);
}

// Sets the stop without calling onChange, so code can show a stored period without its being
// reported as the user's choice. Values outside the range go to the nearest end.
void TLPeriodSlider::setValue(int v)
{
    v = std::clamp(v, 0, stops() - 1);
    if (v == value_)
        return;
    value_ = v;
    update();
}

// Moves to the stop nearest to x. The comparison is strict, so a tie goes to the lower stop:
// halfway between 12 and 164, at 88, stop 0 wins.
void TLPeriodSlider::pick(double x)
{
    int best = 0;
    for (int i = 1; i < stops(); ++i)
        if (std::abs(stopX(i) - x) < std::abs(stopX(best) - x))
            best = i;
    // Has to be compared before setValue, which overwrites value_. A drag that stays near one stop
    // therefore reports once and not on every move.
    const bool changed = best != value_;
    setValue(best);
    if (changed && onChange)
        onChange(best);
}

bool TLPeriodSlider::mouseDown(const platform::ui::MouseEvent& e)
{
    // A click also takes the focus, so the arrow keys work straight after it.
    setFocus(Qt::MouseFocusReason);
    pick(e.locationInView.x);
    return true;
}

bool TLPeriodSlider::mouseDragged(const platform::ui::MouseEvent& e)
{
    pick(e.locationInView.x);
    return true;
}

// Left and Down go one stop lower, Right and Up one higher. Other keys are passed on, so that Tab
// and the like keep working.
void TLPeriodSlider::keyPressEvent(QKeyEvent* e)
{
    int to = value_;
    if (e->key() == Qt::Key_Left || e->key() == Qt::Key_Down)
        --to;
    else if (e->key() == Qt::Key_Right || e->key() == Qt::Key_Up)
        ++to;
    else {
        View::keyPressEvent(e);
        return;
    }
    to = std::clamp(to, 0, stops() - 1);
    // At either end the clamp gives the old stop back, and nothing is reported.
    if (to != value_) {
        setValue(to);
        if (onChange)
            onChange(to);
    }
}

// The knob is drawn last, over track and marks, and is blue only while the slider has the focus,
// which shows where the arrow keys go.
void TLPeriodSlider::drawRect(const Rect&, DrawContext& ctx)
{
    const double mid = height() / 2;
    ctx.fillRoundedRect(Rect(stopX(0), mid - 2, stopX(stops() - 1) - stopX(0), 4), 2, QColor(200, 200, 200));
    for (int i = 0; i < stops(); ++i)
        ctx.fillRect(Rect(stopX(i) - 1, mid - 8, 2, 4), QColor(150, 150, 150));
    const QColor knob = hasFocus() ? QColor(52, 120, 206) : QColor(110, 110, 110);
    ctx.fillRoundedRect(Rect(stopX(value_) - 8, mid - 8, 16, 16), 8, knob);
}

// ===========================================================================
// The settings of the list widgets

TLPendingDashboardSettingsViewController::TLPendingDashboardSettingsViewController(const QString& nibName) : TLViewController(nibName) {}

TLPendingDashboardSettingsViewController::~TLPendingDashboardSettingsViewController() = default;

// Builds the type buttons, the period slider with its captions and an empty holder for the account
// picker. Texts and picker come in viewDidLoad, once these controls exist.
View* TLPendingDashboardSettingsViewController::buildView()
{
    auto* root = new WhiteView(Rect(0, 0, kWidth, kHeight));
    viewType_ = new View(Rect(0, kHeight - 48, kWidth, 38));
    viewPeriod_ = new View(Rect(0, kHeight - 118, kWidth, 66));
    lblType_ = TextField::label(QString(), Rect(10, 10, 90, 18));
    viewType_->addSubview(lblType_);
    double x = 100;
    // The loop fills the members through their addresses. The buttons start at 100 and follow
    // every 98, each 92 wide, so the last one ends at 584.
    for (Button** slot : {&btnExpenses_, &btnIncomes_, &btnTransfers_, &btnRefunds_, &btnTypeAll_}) {
        auto* b = new Button(Rect(x, 4, 92, 30), Button::Type::Toggle);
        b->setFocusPolicy(Qt::StrongFocus);
        b->setHandler([this, b](platform::ui::Control*) { tapType(b); });
        viewType_->addSubview(b);
        *slot = b;
        x += 98;
    }
    lblPeriod_ = TextField::label(QString(), Rect(10, 36, 90, 18));
    slider_ = new TLPeriodSlider(Rect(100, 30, 480, 30));
    // Only user moves arrive here, since setValue does not call onChange.
    slider_->onChange = [this](int stop) { sliderValueChanged(stop); };
    viewPeriod_->addSubview(lblPeriod_);
    viewPeriod_->addSubview(slider_);
    TextField** captions[] = {&lblPeriod1_, &lblPeriod2_, &lblPeriod3_, &lblPeriod4_};
    for (int i = 0; i < 4; ++i) {
        // Repeats the slider's own geometry: its frame starts at 100, its margin is 12 and its
        // width 480, so the captions centre on 112, 264, 416 and 568. Changing the slider's frame
        // or margin means changing this too.
        const double cx = 100 + 12 + (480 - 24) * double(i) / 3.0;
        auto* l = TextField::label(QString(), Rect(cx - 55, 6, 110, 18));
        l->setAlignment(Qt::AlignCenter);
        l->setFont(platform::ui::systemFont(11));
        viewPeriod_->addSubview(l);
        *captions[i] = l;
    }
    accountContent_ = new View(Rect(10, 10, kWidth - 20, kHeight - 130));
    root->addSubview(viewType_);
    root->addSubview(viewPeriod_);
    root->addSubview(accountContent_);
    return root;
}

// The buttons as one group, of which a single one is lit at a time. They are null until buildView
// has run.
std::vector<Button*> TLPendingDashboardSettingsViewController::kindButtons() const
{
    return {btnExpenses_, btnIncomes_, btnTransfers_, btnRefunds_, btnTypeAll_};
}

void TLPendingDashboardSettingsViewController::viewDidLoad()
{
    TLViewController::viewDidLoad();
    lblPeriod1_->setStringValue(LSTR(QStringLiteral("LBL_FILTER_PERIOD1")));
    lblPeriod2_->setStringValue(LSTR(QStringLiteral("LBL_FILTER_PERIOD2")));
    lblPeriod3_->setStringValue(LSTR(QStringLiteral("LBL_FILTER_PERIOD3")));
    lblPeriod4_->setStringValue(LSTR(QStringLiteral("LBL_ALL")));
    lblPeriod_->setStringValue(LSTR(QStringLiteral("LBL_FILTER2")));
    lblType_->setStringValue(LSTR(QStringLiteral("LBL_FILTER1")));
    const std::pair<Button*, const char*> titles[] = {
        {btnExpenses_, "BTN_EXPENSES"}, {btnIncomes_, "BTN_INCOMES"}, {btnTransfers_, "LBL_FILTER_TYPE3"},
        {btnRefunds_, "BTN_REFUNDS"},   {btnTypeAll_, "LBL_ALL"},
    };
    for (const auto& [b, key] : titles) {
        b->setTitle(LSTR(QString::fromLatin1(key)));
        b->setTitleColor(Qt::darkGray);
        highlightButton(b, false);
    }
    // Only a starting position; setCurrentButtonsStateType puts in the record's period later.
    slider_->setValue(0);
    // The picker is owned here and its view sits in the holder. The widget fills it and reads the
    // ticks from it when the popover closes.
    accounts_ = std::make_unique<TLAccountsTableViewController>(QStringLiteral("TLAccountsTableViewController"));
    View* picker = accounts_->view();
    picker->setFrame(accountContent_->bounds());
    picker->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    accounts_->setAccountsMultiselectAllowed(true);
    accountContent_->addSubview(picker);
    setContentSizeForViewInPopover({kWidth, kHeight});
}

// Sets the look and the on/off state together, so the two cannot disagree.
void TLPendingDashboardSettingsViewController::highlightButton(Button* button, bool on)
{
    if (!button)
        return;
    button->setHighlighted(on);
    button->setState(on ? Button::On : Button::Off);
}

// Shows a stored filter without reporting it to the delegate. A type that is not exactly one of
// the four kinds lights the All button, as 127 does.
void TLPendingDashboardSettingsViewController::setCurrentButtonsStateType(qint32 type, qint32 period)
{
    // The controls are made with the view, so it has to be loaded before they are touched.
    view();
    using K = TransactionKind;
    Button* chosen = type == K::Deposit    ? btnIncomes_
                     : type == K::Withdraw ? btnExpenses_
                     : type == K::Transfer ? btnTransfers_
                     : type == K::Refund   ? btnRefunds_
                                           : btnTypeAll_;
    for (Button* b : kindButtons())
        highlightButton(b, b == chosen);
    // Periods 0 to 2 are their own stops; every other value, such as 3 or -1, shows as the last
    // stop.
    slider_->setValue(period >= 0 && period <= 2 ? int(period) : 3);
}

// Reports the code that belongs to the button, then lights that button alone.
void TLPendingDashboardSettingsViewController::tapType(Button* sender)
{
    const std::pair<Button*, qint32> codes[] = {{btnExpenses_, 2}, {btnIncomes_, 1}, {btnTransfers_, 4}, {btnRefunds_, 8}, {btnTypeAll_, 127}};
    for (const auto& [b, code] : codes)
        if (b == sender && delegate_)
            delegate_->transactionTypeDidSelected(code);
    // Everything goes off before the sender goes on, so a second tap on the lit button leaves it
    // lit.
    for (Button* b : kindButtons())
        highlightButton(b, false);
    highlightButton(sender, true);
}

void TLPendingDashboardSettingsViewController::sliderValueChanged(int stop)
{
    // The stop number itself is the period stored in the record; 3 is the stop captioned as all.
    if (stop >= 0 && stop <= 3 && delegate_)
        delegate_->transactionPeriodDidSelected(stop);
}

// Works in one direction: true hides the period part and shrinks the view to the type buttons,
// while false changes nothing and does not bring the period back.
void TLPendingDashboardSettingsViewController::showOnlyTypeFilter(bool on)
{
    if (!on)
        return;
    viewPeriod_->setHidden(true);
    view()->setFrame(Rect(0, 90, kWidth, 90));
    viewType_->setFrame(Rect(0, 40, kWidth, 38));
    setContentSizeForViewInPopover({kWidth, 60});
}

// Hides the refunds button and moves the All button into its place, so no gap is left. A second
// call changes nothing more.
void TLPendingDashboardSettingsViewController::toggleRefundsButtonVisibility()
{
    btnRefunds_->setHidden(true);
    btnTypeAll_->setFrame(btnRefunds_->frame());
}

TLScheduledSettingsViewController::TLScheduledSettingsViewController()
    : TLPendingDashboardSettingsViewController(QStringLiteral("TLScheduledSettingsViewController"))
{
}

void TLScheduledSettingsViewController::viewDidLoad()
{
    // The base class writes its own captions, so it has to run before they are replaced here.
    TLPendingDashboardSettingsViewController::viewDidLoad();
    const QString next = LSTR(QStringLiteral("BTN_NEXT"));
    const auto captions = periodCaptions();
    // The numbers 3, 10 and 30 are the row limits of limitForPeriod for periods 0, 1 and 2; the
    // two places have to change together.
    captions[0]->setStringValue(QStringLiteral("%1 3").arg(next));
    captions[1]->setStringValue(QStringLiteral("%1 10").arg(next));
    captions[2]->setStringValue(QStringLiteral("%1 30").arg(next));
    captions[3]->setStringValue(LSTR(QStringLiteral("LBL_ALL")));
}

// ===========================================================================
// The list widgets' shared part

TLTransactionsDashboardWidget::~TLTransactionsDashboardWidget()
{
    // The popover's delegate is this widget, so it is dismissed before the widget is gone.
    if (popover_)
        PopoversManager::sharedPopoverManager()->dismissPopover(popover_.get(), false);
}

std::shared_ptr<TLTransactionsListDashboard> TLTransactionsDashboardWidget::listRecord() const
{
    return std::dynamic_pointer_cast<TLTransactionsListDashboard>(dashboard());
}

// Puts the given list and a centred text for the empty case into one root view. Pending and
// scheduled widgets differ here only in the list and the text's key.
View* TLTransactionsDashboardWidget::buildListView(View* list, const QString& emptyKey)
{
    auto* root = new WhiteView(Rect(0, 0, 300, 195));
    root->setAutoresizesSubviews(true);
    list->setFrame(root->bounds());
    list->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    root->addSubview(list);
    emptyText_ = TextField::label(LSTR(emptyKey), Rect(10, 80, 280, 36));
    emptyText_->setEditable(false);
    emptyText_->setAlignment(Qt::AlignCenter);
    emptyText_->setTextColor(Qt::gray);
    emptyText_->setFont(platform::ui::systemFont(13));
    emptyText_->setLineBreakMode(0);
    emptyText_->setAutoresizingMask(View::WidthSizable | View::MinYMargin | View::MaxYMargin);
    // Hidden at first, so the widget does not claim to be empty before a search has answered.
    emptyText_->setHidden(true);
    // Above the list.
    root->addSubview(emptyText_);
    return root;
}

void TLTransactionsDashboardWidget::showEmpty(bool empty)
{
    // The list can report before buildListView has made the text.
    if (emptyText_)
        emptyText_->setHidden(!empty);
}

// Opens the filter popover. Types and periods are stored the moment they are chosen, the account
// ticks only when the popover closes.
void TLTransactionsDashboardWidget::onDashboardWidgetOptions(View*)
{
    const auto d = listRecord();
    if (!d)
        return;
    if (popover_)
        PopoversManager::sharedPopoverManager()->dismissPopover(popover_.get(), false);
    auto made = makeSettings();
    // Taken before the move: the popover owns the settings from then on, and settings_ merely
    // points into it.
    settings_ = made.get();
    popover_ = CustomPopoverController::createPopoverFor(std::move(made), this);
    popover_->setDelegate(this);
    settings_->setDelegate(this);
    settings_->setCurrentButtonsStateType(shownType(), shownPeriod());
    popover_->popoverWindow()->setContentSize({TLPendingDashboardSettingsViewController::kWidth, TLPendingDashboardSettingsViewController::kHeight});
    View* anchor = content() ? static_cast<View*>(content()->settingsButton()) : view();
    PopoversManager::sharedPopoverManager()->presentPopover(popover_, anchor, anchor, TLPopoverArrowDirectionRight);
    settings_->setCurrentButtonsStateType(shownType(), shownPeriod());
    if (TLAccountsTableViewController* picker = settings_->accounts()) {
        // Filled before ticking, because checkAccounts marks accounts that are in the list.
        // allAccounts gives the ticks, so a record that stores none opens with the accounts it
        // covers.
        picker->setAccounts(userAccounts());
        picker->checkAccounts(d->allAccounts());
        picker->reloadData();
    }
    settings_->setDelegate(this);
}

void TLTransactionsDashboardWidget::transactionTypeDidSelected(qint32 mask)
{
    const auto d = listRecord();
    if (!d)
        return;
    // Read before the change is announced, so applyFilters gets the period that was on show when
    // the button was tapped.
    const qint32 period = shownPeriod();
    dashboard_change::apply(d, [&] { d->setTransactionsType(mask); });
    applyFilters(mask, period);
}

void TLTransactionsDashboardWidget::transactionPeriodDidSelected(qint32 period)
{
    const auto d = listRecord();
    if (!d)
        return;
    // Likewise taken before the announcement, here for the type.
    const qint32 type = shownType();
    dashboard_change::apply(d, [&] { d->setTransactionsPeriod(period); });
    applyFilters(type, period);
}

void TLTransactionsDashboardWidget::transactionStatusDidSelected(qint32) {}

void TLTransactionsDashboardWidget::tapCloseFiltersWindow() { PopoversManager::sharedPopoverManager()->dismissAllPopovers(); }

// Stores the account ticks and lets go of the popover. A message about a popover that is no longer
// the current one is ignored.
void TLTransactionsDashboardWidget::popoverControllerDidDismissPopover(TLPopoverController* popover)
{
    if (popover != popover_.get())
        return;
    const auto d = listRecord();
    TLAccountsTableViewController* picker = settings_ ? settings_->accounts() : nullptr;
    if (d && picker) {
        // Only a real change is stored: an untouched picker keeps an empty
        // set (all accounts, later ones included) as it is.
        const auto ticked = picker->selectedAccounts().value_or(d->allAccounts());
        if (const auto store = dashboardAccountsToStore(d->accounts(), ticked, userAccounts())) {
            dashboard_change::apply(d, [&] { storeAccounts(*d, *store); });
            // Sent only when something was stored, after apply has finished, to reach listeners on
            // the default centre as well.
            dashboard_change::postLocally(d);
        }
    }
    // Comes last, since the picker read above belongs to the popover's content. settings_ is
    // cleared with it, as it would point to a freed object.
    popover_.reset();
    settings_ = nullptr;
}

// ===========================================================================
// Pending

TLPendingTransactionViewController::TLPendingTransactionViewController()
    : TLTransactionListTableViewController(QStringLiteral("TLTransactionListTableViewController"))
{
    // The filters come from the widget record alone.
    setIsReadonlySettings(true);
    setIgnoreRunningBalance(true);
}

// Takes the filters over from the record and searches. A null record is remembered as none, and
// the rows stay as they are.
void TLPendingTransactionViewController::setDashboartd(const std::shared_ptr<TLPendingTransactionDashboard>& record)
{
    dashboartd_ = record;
    if (!record)
        return;
    // While this flag is up, updateTransactionsArray returns at once, so the setters below cannot
    // each start a search. One search follows when the three filters are in place.
    setTransactionArrayUpdateDisabled(true);
    setTransactionFilterPeriodMask(qint32(record->transactionsPeriod()));
    setTransactionFilterTypeMask(qint32(record->transactionsType()));
    // The status is fixed for this list and does not come from the record; the search below is
    // given the same 1.
    setTransactionFilterStatusMask(1);
    setTransactionArrayUpdateDisabled(false);
    updateTransactionsArray();
}

// Starts a search over the accounts the record covers. The rows are replaced when the answer
// comes, not on return from here.
void TLPendingTransactionViewController::updateTransactionsArray()
{
    if (transactionArrayUpdateDisabled() || !dashboartd_)
        return;
    // Clearing a selection that is empty would lay out every row again.
    if (TLDynamicTableView* table = tableView(); table && !table->selectedRowIndexes().empty())
        table->selectRowIndexes({}, false);
    if (delegate())
        delegate()->transactionsTableViewControllerDidStartSearch(this);
    TalloraManager* f = facade();
    const auto accounts = dashboartd_->allAccounts();
    if (f && !accounts.empty()) {
        // Counts the searches started; the shortcut without accounts does not count.
        ++searches_;
        f->startSearchThreadForAllAccountsTransactions(accounts, transactionFilterTypeMask(), 1, sortByFieldName(), searchString(), isAscending(),
                                                       newSearchReceiver());
    } else {
        // With no facade or no accounts there is nothing to search, so an empty answer is
        // delivered directly and the old rows go.
        searchFinished({}, true);
    }
    // If the search is still running, the widget ignores this call and waits for the result
    // message; after the shortcut above it is what brings up the empty text.
    if (emptyDelegate)
        emptyDelegate->pendingTransactionViewControllerUpdated(this);
}

// Looks for real transactions, as the list may hold rows of other kinds too; a list with only such
// rows counts as empty.
bool TLPendingTransactionViewController::isEmpty() const
{
    return std::none_of(rows().begin(), rows().end(), [](const TransactionListRow& r) { return TransactionRowReader(r).isTransaction(); });
}

// Fills the amount and blanks the running balance. Rows that are not transactions are left as they
// are.
void TLPendingTransactionViewController::updateCell(TLTransactionListTableViewCell* cell)
{
    const TransactionRowReader row(cell->transactionRow());
    if (!row.isTransaction())
        return;
    const QString currency = row.currencyName();
    cell->amountView()->setStringValue(
        NumberFormatHelper::formatAmountWithCurrency(NumberFormatHelper::formatTransactionCellAmount(row.amount(), currency), currency));
    cell->runningBalanceView()->setStringValue(QString());
    cell->updateLabels();
}

TLPendingDashboardViewController::TLPendingDashboardViewController() : TLTransactionsDashboardWidget(QStringLiteral("TLPendingDashboardViewController"))
{
    // Listens on the facade's bus for a new sort order; the destructor takes the registration
    // back.
    TalloraManager::addObserver(this, ev::TransactionSortingChanged, &TLPendingDashboardViewController::onSortChanged);
}

TLPendingDashboardViewController::~TLPendingDashboardViewController()
{
    if (auto* f = facade())
        f->removeObserverFromBus(this);
    if (table_) {
        // Both links are cut before prepareForRemove, so that nothing the table does while closing
        // calls back into a widget already being destroyed.
        table_->emptyDelegate = nullptr;
        table_->setDelegate(nullptr);
        table_->prepareForRemove();
    }
}

View* TLPendingDashboardViewController::buildView()
{
    table_ = std::make_unique<TLPendingTransactionViewController>();
    // The table reports to the widget in two roles: emptyDelegate hears that an update was
    // started, and the delegate hears the search result. Both end in the same check of the empty
    // text.
    table_->emptyDelegate = this;
    table_->setDelegate(this);
    return buildListView(table_->view(), QStringLiteral("LBL_DASHBOARD_NO_PENDING_TRANSACTION"));
}

std::shared_ptr<TLPendingTransactionDashboard> TLPendingDashboardViewController::record() const
{
    return std::dynamic_pointer_cast<TLPendingTransactionDashboard>(dashboard());
}

void TLPendingDashboardViewController::setDashboard(const std::shared_ptr<TLDashboard>& d) { TLDashboardWidgetController::setDashboard(d); }

void TLPendingDashboardViewController::onChanged(TLNotifications*)
{
    // The table is made in buildView, so asking for the view is what creates it.
    if (!table_)
        view();
    if (auto d = record())
        table_->setDashboartd(d);
}

// The rows passed in are not used; the table itself is asked whether it is empty.
void TLPendingDashboardViewController::transactionsTableViewControllerSearchResultChanged(TLBaseTransactionTableViewController*,
                                                                                          const std::vector<TransactionListRow>&, bool, bool)
{
    pendingTransactionViewControllerUpdated(table_.get());
}

void TLPendingDashboardViewController::pendingTransactionViewControllerUpdated(TLPendingTransactionViewController* list)
{
    // The empty text follows the rows once the search has answered.
    if (list && !list->searchInFlight())
        showEmpty(list->isEmpty());
}

void TLPendingDashboardViewController::onSortChanged(const Notification& n)
{
    if (!table_)
        return;
    // Field and direction are set under the flag, so the pair leads to one search and not to one
    // with the new field and the old direction.
    table_->setTransactionArrayUpdateDisabled(true);
    table_->setSortByFieldName(n.userInfo.value(QStringLiteral("fieldName")).toString());
    table_->setIsAscending(n.userInfo.value(QStringLiteral("isAsc")).toBool());
    table_->setTransactionArrayUpdateDisabled(false);
    table_->updateTransactionsArray();
}

std::unique_ptr<TLPendingDashboardSettingsViewController> TLPendingDashboardViewController::makeSettings() const
{
    return std::make_unique<TLPendingDashboardSettingsViewController>();
}

// Needs the table, and so a built view. The two masks are set under the flag for one search, as in
// setDashboartd.
void TLPendingDashboardViewController::applyFilters(qint32 type, qint32 period)
{
    table_->setTransactionArrayUpdateDisabled(true);
    table_->setTransactionFilterTypeMask(type);
    table_->setTransactionFilterPeriodMask(period);
    table_->setTransactionArrayUpdateDisabled(false);
    table_->updateTransactionsArray();
}

// Without a table the widget answers 127, the code of the All button; shownPeriod answers 3, the
// last stop of the slider.
qint32 TLPendingDashboardViewController::shownType() const { return table_ ? table_->transactionFilterTypeMask() : 127; }
qint32 TLPendingDashboardViewController::shownPeriod() const { return table_ ? table_->transactionFilterPeriodMask() : 3; }

// ===========================================================================
// Scheduled

TLScheduledDashboardViewCell::TLScheduledDashboardViewCell(const Rect& frame) : TLTransactionTileViewCell(frame)
{
    // These parts of the tile have no place in the narrow widget row; place() arranges the ones
    // that remain.
    accountLabel()->setHidden(true);
    waitingLabel()->setHidden(true);
    optionsButton()->setHidden(true);
    place();
}

// At a width of 300 title and date get 130 from x = 44, and the amount spans 176 to 286. Below 170
// the text widths stop at 0 instead of turning negative.
void TLScheduledDashboardViewCell::place()
{
    const double w = width();
    for (View* v : subviews())
        if (qobject_cast<ImageView*>(v))
            v->setFrame(Rect(8, 8, 28, 28));
    titleLabel()->setFrame(Rect(44, 4, std::max(0.0, w - 170), 18));
    dateLabel()->setFrame(Rect(44, 23, std::max(0.0, w - 170), 16));
    amountLabel()->setFrame(Rect(std::max(0.0, w - 124), 12, 110, 20));
    amountLabel()->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void TLScheduledDashboardViewCell::resizeSubviewsWithOldSize(Size oldSize)
{
    // The base class lays the tile out first, so place() has the last word.
    TLTransactionTileViewCell::resizeSubviewsWithOldSize(oldSize);
    place();
}

// Runs the base class's filling and then replaces date, amount, colour and fonts. Without a
// transaction the base's result stands.
void TLScheduledDashboardViewCell::fillAllData()
{
    TLTransactionTileViewCell::fillAllData();
    const auto& s = scheduledTransaction();
    if (!s)
        return;
    dateLabel()->setStringValue(stringDateValue(s->firstWaitingExecuteDate()));
    const double amount = s->amount();
    const QString currency = s->currencyName();
    // Compared with a tolerance, since an amount is a double; such a row shows a "not available"
    // text instead of a zero.
    const bool zero = std::abs(amount) <= 0.00001;
    amountLabel()->setStringValue(
        zero ? LSTR(QStringLiteral("LBL_N/A"))
             : NumberFormatHelper::formatAmountWithCurrency(NumberFormatHelper::formatScheduledTransactionCellAmount(amount, currency, s->type()), currency));
    // Starts from the colour the base class chose, which refunds and other kinds keep.
    QColor colour = amountLabel()->textColor();
    const int type = s->type();
    if (type == TransactionKind::Withdraw || type == TransactionKind::Deposit) {
        // The amount's own sign: a withdrawal is stored below zero.
        const double signedAmount = type == TransactionKind::Withdraw ? -std::abs(amount) : std::abs(amount);
        colour = NumberFormatHelper::isCurrencyNumberZero(signedAmount, currency) || signedAmount > 0 ? dashboard_colors::positive()
                                                                                                     : dashboard_colors::negative();
    } else if (type == TransactionKind::Transfer) {
        colour = dashboard_colors::negative();
    }
    amountLabel()->setTextColor(colour);
    QFont f = platform::ui::systemFont(14, true);
    amountLabel()->setFont(f);
    titleLabel()->setFont(platform::ui::systemFont(13, true));
    // Three waiting executions give the badge "3"; with none the string is empty and drawRect
    // leaves the badge out.
    const qint64 waiting = s->waitingExecutesCount();
    badge_ = waiting > 0 ? QString::number(waiting) : QString();
    // Repeated after filling, because the base class may have moved the labels.
    place();
    setNeedsDisplay(true);
}

void TLScheduledDashboardViewCell::drawRect(const Rect&, DrawContext& ctx)
{
    const Rect b = bounds();
    ctx.fillRect(b, Qt::white);
    ctx.fillRect(Rect(0, b.size.height - 1, b.size.width, 1), QColor(235, 235, 235));
    if (!badge_.isEmpty()) {
        // A corner radius of 9 on an 18 by 18 square makes the badge a circle.
        const Rect r(28, 2, 18, 18);
        ctx.fillRoundedRect(r, 9, dashboard_colors::negative());
        ctx.drawText(badge_, r, platform::ui::systemFont(10, true), Qt::white, Qt::AlignCenter);
    }
}

namespace {

// One search of the scheduled transactions; a list that has gone (or that
// started a newer search) drops the answer.
class ScheduledReceiver : public SearchThreadDelegate {
public:
    // current points to the list's own receiver_ member, which names the newest search.
    ScheduledReceiver(TLScheduledDashboardTableViewController* list, std::shared_ptr<void>* current) : list_(list), current_(current) {}
    // The interface has one call for each kind of result; this search gets scheduled ones, so the
    // other is left empty.
    void searchThread(std::nullptr_t, const std::vector<std::shared_ptr<Transaction>>&, bool) override {}
    void searchThread(std::nullptr_t, const std::vector<std::shared_ptr<ScheduledTransactionHandler>>& result, bool) override
    {
        // The order of the tests matters. current_ points into the list, so it may be followed
        // only after list_ has shown that the list still exists. The second test turns away the
        // answer of a search that a newer one has replaced.
        if (list_ && current_->get() == this)
            list_->searchFinished(result);
    }

private:
    // Turns null by itself when the list is destroyed.
    QPointer<TLScheduledDashboardTableViewController> list_;
    std::shared_ptr<void>* current_;
};

} // namespace

TLScheduledDashboardTableViewController::TLScheduledDashboardTableViewController()
    : TLViewController(QStringLiteral("TLTransactionListTableViewController"))
{
}

// Lets go of the running search; its late answer is then stopped by the null QPointer in the
// receiver.
TLScheduledDashboardTableViewController::~TLScheduledDashboardTableViewController() { receiver_.reset(); }

View* TLScheduledDashboardTableViewController::buildView()
{
    auto* scroll = new ScrollView(Rect(0, 0, 300, 195));
    scroll->setHasVerticalScroller(true);
    scroll->setAutohidesScrollers(true);
    scroll->setHasHorizontalScroller(false);
    scroll->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    auto* document = new FlippedWhiteView(scroll->bounds());
    document->setAutoresizingMask(View::WidthSizable);
    scroll->setDocumentView(document);
    scroll_ = scroll;
    return scroll;
}

// The number of rows for a stored period: 0 gives 3, 1 gives 10, 2 gives 30, and others have no
// limit.
std::optional<size_t> TLScheduledDashboardTableViewController::limitForPeriod(qint64 period)
{
    switch (period) {
    case 0: return 3;
    case 1: return 10;
    case 2: return 30;
    default: return std::nullopt;
    }
}

// True for a schedule with nothing left to run. One that does not repeat is finished once it has
// run; one with an end is finished when its next date lies past that end. A waiting execution
// keeps either of them unfinished.
bool TLScheduledDashboardTableViewController::isFinished(const ScheduledTransactionHandler& s)
{
    const bool nothingWaiting = s.waitingExecutesCount() <= 0;
    if (!s.isRepeatable() && nothingWaiting && s.lastExecutedDate())
        return true;
    const OptionalDate last = s.lastExecuteDate();
    // Example: with an end on 31 May and the next date on 1 June, it is finished if nothing waits,
    // but stays in the list with one execution waiting.
    return last && s.executeDate() > *last && nothingWaiting;
}

// A null record stops further searches, but the rows shown so far stay.
void TLScheduledDashboardTableViewController::setDashboard(const std::shared_ptr<TLScheduledDahsboard>& record)
{
    dashboard_ = record;
    updateTransactionsArray();
}

void TLScheduledDashboardTableViewController::setSort(const QString& field, bool ascending)
{
    sortField_ = field;
    ascending_ = ascending;
    updateTransactionsArray();
}

// Searches by type and sort order only; accounts, finished schedules and the row limit are dealt
// with in searchFinished.
void TLScheduledDashboardTableViewController::updateTransactionsArray()
{
    TalloraManager* f = facade();
    if (!dashboard_ || !f)
        return;
    auto receiver = std::make_shared<ScheduledReceiver>(this, &receiver_);
    // Replaces the receiver of an earlier search, whose answer no longer matches and is dropped.
    // It has to be set before the search starts, or a quick answer would be taken for an old one.
    receiver_ = receiver;
    ++searches_;
    f->startSearchThreadForScheduledTransactionsType(qint32(dashboard_->transactionsType()), sortField_, QString(), ascending_, receiver);
}

// Turns the raw result into rows: filter by state and account, sort, then cut to the limit.
// Cutting earlier would count schedules that are not shown.
void TLScheduledDashboardTableViewController::searchFinished(const std::vector<SchedulePtr>& result)
{
    // The search is over, so a second answer from the same receiver would no longer match.
    receiver_.reset();
    rows_.clear();
    if (dashboard_) {
        std::set<const TLAccount*> covered;
        for (const auto& a : dashboard_->allAccounts())
            covered.insert(a.get());
        std::vector<SchedulePtr> kept;
        for (const auto& s : result) {
            if (!s || isFinished(*s))
                continue;
            const auto account = s->account();
            // Schedules without an account are left out, as are those of accounts the record does
            // not cover.
            if (!account || !covered.count(account.get()))
                continue;
            kept.push_back(s);
        }
        SearchThreadsManager::sortScheduledResult(kept, sortField_, ascending_);
        const auto limit = limitForPeriod(dashboard_->transactionsPeriod());
        // Taken once, so that the rows are measured against the same moment.
        const Date now = Date::now();
        for (const auto& s : kept) {
            // Counts the rows taken, not the schedules looked at. With a limit of 3 and the order
            // due, a, b, c, d, the due one is skipped and a, b and c are shown.
            if (limit && rows_.size() >= *limit)
                break;
            // Executions already due are not upcoming.
            if (s->nextExecuteDate() >= now)
                rows_.push_back(s);
        }
    }
    // The cells are rebuilt even for an empty result, which clears the old ones; only then is the
    // widget told, which sets the empty text.
    reloadTable();
    if (emptyDelegate)
        emptyDelegate->transactionViewControllerUpdated(this);
}

// Collects the cells into a vector of their own, so that reloadTable can remove them from the
// document without disturbing the list it walks through.
std::vector<TLScheduledDashboardViewCell*> TLScheduledDashboardTableViewController::cells() const
{
    std::vector<TLScheduledDashboardViewCell*> out;
    if (scroll_ && scroll_->documentView())
        for (View* v : scroll_->documentView()->subviews())
            if (auto* c = qobject_cast<TLScheduledDashboardViewCell*>(v))
                out.push_back(c);
    return out;
}

void TLScheduledDashboardTableViewController::reloadTable()
{
    // scroll_ is set in buildView, so the view has to be there first.
    view();
    View* document = scroll_ ? scroll_->documentView() : nullptr;
    if (!document)
        return;
    for (TLScheduledDashboardViewCell* c : cells()) {
        c->removeFromSuperview();
        // Freed later from the event loop and not at once, in case the reload was set off from
        // within one of these cells.
        c->deleteLater();
    }
    // The width inside the scroll view, so cells are not laid out wider than the part that shows.
    const double w = scroll_->contentSize().width;
    double y = 0;
    for (const auto& s : rows_) {
        auto* cell = new TLScheduledDashboardViewCell(Rect(0, y, w, TLScheduledDashboardViewCell::kRowHeight));
        cell->setAutoresizingMask(View::WidthSizable);
        cell->setScheduledTransaction(s);
        document->addSubview(cell);
        y += TLScheduledDashboardViewCell::kRowHeight;
    }
    // y has grown by one row height for each cell, so it is now the exact height; with no rows it
    // is 0.
    document->setFrameSize({w, y});
}

TLScheduledDashboardViewController::TLScheduledDashboardViewController()
    : TLTransactionsDashboardWidget(QStringLiteral("TLScheduledDashboardViewController"))
{
    TalloraManager::addObserver(this, ev::ScheduledTransactionSortingChanged, &TLScheduledDashboardViewController::onSortChanged);
}

TLScheduledDashboardViewController::~TLScheduledDashboardViewController()
{
    // The facade may be gone before the widget when the application closes, hence the test.
    if (auto* f = facade())
        f->removeObserverFromBus(this);
    if (table_)
        table_->emptyDelegate = nullptr;
}

View* TLScheduledDashboardViewController::buildView()
{
    table_ = std::make_unique<TLScheduledDashboardTableViewController>();
    table_->emptyDelegate = this;
    return buildListView(table_->view(), QStringLiteral("LBL_DASHBOARD_NO_SCHEDULED_TRANSACTION"));
}

std::shared_ptr<TLScheduledDahsboard> TLScheduledDashboardViewController::record() const
{
    return std::dynamic_pointer_cast<TLScheduledDahsboard>(dashboard());
}

void TLScheduledDashboardViewController::onChanged(TLNotifications*)
{
    if (!table_)
        view();
    // Type and period are copied because the settings popover is filled from these copies, not
    // from the table.
    if (auto d = record()) {
        type_ = qint32(d->transactionsType());
        period_ = qint32(d->transactionsPeriod());
        table_->setDashboard(d);
    }
}

// Called after each finished search; a null list counts as not empty.
void TLScheduledDashboardViewController::transactionViewControllerUpdated(TLScheduledDashboardTableViewController* list)
{
    showEmpty(list && list->isEmpty());
}

void TLScheduledDashboardViewController::onSortChanged(const Notification& n)
{
    // An order that changes before the view exists is not kept here.
    if (table_)
        table_->setSort(n.userInfo.value(QStringLiteral("fieldName")).toString(), n.userInfo.value(QStringLiteral("isAsc")).toBool());
}

std::unique_ptr<TLPendingDashboardSettingsViewController> TLScheduledDashboardViewController::makeSettings() const
{
    return std::make_unique<TLScheduledSettingsViewController>();
}

// Passes no filter to the table: it reads type and period from the record, which
// dashboard_change::apply has altered before this is called. The copies are only for the settings
// popover.
void TLScheduledDashboardViewController::applyFilters(qint32 type, qint32 period)
{
    type_ = type;
    period_ = period;
    if (table_)
        table_->updateTransactionsArray();
}

qint32 TLScheduledDashboardViewController::shownType() const { return type_; }
qint32 TLScheduledDashboardViewController::shownPeriod() const { return period_; }
