/*
 * Shows scheduled transactions as a scrolling grid of cards, with those due on a chosen day in a
 * block above the others. A change of filter or order starts a search; its answer reaches
 * takeResult through a Receiver, is split into the two blocks, laid out and shown. Cards exist
 * just for the rows in or near view and are reused through a pool, so a cell stands for a schedule
 * only until the next placing. Changes to the model come in as events and lead to a new search if
 * a signature of all schedules differs. A card's options open in a popover whose choice is passed
 * to the delegate.
 */
#include "app/planning/bills/TLTransactionTileViewController.h"

#include "app/planning/bills/BillsCalendarModel.h"
#include "app/toolkit/CustomPopoverController.h"
#include "app/toolkit/PopoversManager.h"
#include "core/foundation/DateExt.h"
#include "core/foundation/DateHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/SearchManager.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/ScheduledTransactionHandler.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ScrollView.h"

#include <QApplication>
#include <QTimer>
#include <unordered_map>
#include <cmath>

// Hears one search; only the controller's newest receiver is kept, so an
// older search's late answer finds no controller.
class TLTransactionTileViewController::Receiver : public SearchThreadDelegate {
public:
    // The controller is held weakly: a search may outlive it, and the pointer then reads null
    // instead of dangling.
    explicit Receiver(TLTransactionTileViewController* c) : controller(c) {}
    // The interface also delivers plain transactions; the cards have no use for them.
    void searchThread(std::nullptr_t, const std::vector<std::shared_ptr<Transaction>>&, bool) override {}
    void searchThread(std::nullptr_t, const std::vector<std::shared_ptr<ScheduledTransactionHandler>>& result, bool isEmptySource) override
    {
        // updateTransactionsArray puts a new receiver in receiver_ for each search, so an answer
        // to an earlier search fails this test and cannot overwrite newer results.
        if (controller && controller->receiver_.get() == this)
            controller->takeResult(result, isEmptySource);
    }
    QPointer<TLTransactionTileViewController> controller;
};

TLTransactionTileViewController::TLTransactionTileViewController() : TLBaseTransactionTableViewController(QStringLiteral("TLTransactionTileViewController"))
{
    // The accounts lists' filters are theirs: the cards keep their own.
    setIsReadonlySettings(true);
    // Nothing to show yet: the view's first search comes with it.
    withoutSearch([&] {
        // Defaults for a first run. loadFilters comes after them so that stored values win; the
        // other way round they would be lost.
        setTransactionFilterTypeMask(127);
        setTransactionFilterStatusMask(3);
        setTransactionFilterPeriodMask(3);
        loadFilters();
        setSortByFieldName(QStringLiteral("firstWaitingExecuteDate"));
        setIsAscending(true);
    });
    using namespace tallora_events;
    // The address of receiver_ serves as the observer's identity, and the destructor must hand
    // over the same one to remove it. The address stays fixed although the pointer stored there
    // changes with each search.
    for (const QString& e : {UserSwitched, AllDataDeleted, ScheduledTransactionCreated, ScheduledTransactionChanged, ScheduledTransactionDeleted,
                             ScheduledTransactionWaitingExecutesTotalCountChanged})
        TalloraManager::addObserver(static_cast<const void*>(&receiver_), e, [this](const Notification&) { onScheduledEvent(); });
}

TLTransactionTileViewController::~TLTransactionTileViewController()
{
    TalloraManager::removeObserver(static_cast<const void*>(&receiver_));
}

void TLTransactionTileViewController::setTileDelegate(TLTransactionTileViewControllerDelegate* d)
{
    tileDelegate_ = d;
    // The base class gets the same object, because layoutDocument asks delegate() for the height
    // of the calendar area.
    setDelegate(d);
}

View* TLTransactionTileViewController::buildView()
{
    auto* root = new TLView({0, 0, 800, 600});
    root->setFlipped(true);
    scroll_ = new platform::ui::ScrollView(root->bounds());
    scroll_->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    scroll_->setHasVerticalScroller(true);
    scroll_->setAutohidesScrollers(true);
    scroll_->setDrawsBackground(false);
    document_ = new TLView({0, 0, 800, 600});
    document_->setFlipped(true);
    scroll_->setDocumentView(document_);
    root->addSubview(scroll_);
    // Both headers start at y 0; layoutDocument moves them and decides whether they show.
    headerDate_ = TextField::label(QString(), {kMargin, 0, 600, kHeaderHeight - 8});
    headerDate_->setFont(platform::ui::systemFont(13, true));
    document_->addSubview(headerDate_);
    headerOthers_ = TextField::label(LSTR(QStringLiteral("LBL_BILLS_OTHERS_HEADER")), {kMargin, 0, 600, kHeaderHeight - 8});
    headerOthers_->setFont(platform::ui::systemFont(13, true));
    document_->addSubview(headerOthers_);
    // Scrolling and resizing both arrive here. The width tells them apart, with half a point of
    // tolerance for rounding: a scroll only brings in cards, a resize recomputes the columns.
    QObject::connect(scroll_, &platform::ui::ScrollView::boundsDidChange, this, [this] {
        // reloadScrollViewData changes the document's size itself, which fires this signal;
        // without the guard it would start another layout from within its own.
        if (reloading_)
            return;
        // A new width (the window resized) lays the document out again: the
        // columns and the calendar row follow it.
        if (std::fabs(scroll_->contentSize().width - document_->width()) > 0.5)
            reloadScrollViewData();
        else
            placeCellsInVisibleRange(false);
    });
    return root;
}

// Runs step with searching switched off and then restores the former state. Calls may nest: an
// inner call finds searching already off and leaves it so, and the outermost one switches it on
// again. The constructor relies on this when it calls loadFilters and the sort setters inside its
// own step.
void TLTransactionTileViewController::withoutSearch(const std::function<void()>& step)
{
    const bool wasDisabled = transactionArrayUpdateDisabled();
    disableTransactionArrayUpdate();
    step();
    if (!wasDisabled)
        enableTransactionArrayUpdate();
}

void TLTransactionTileViewController::viewDidLoad()
{
    // The base takes the account lists' stored order and searches with it; the
    // cards keep the order they were given and search once, with that.
    const QString field = sortByFieldName();
    const bool ascending = isAscending();
    withoutSearch([&] {
        TLBaseTransactionTableViewController::viewDidLoad();
        TransactionsTableViewController::setSortByFieldName(field);
        TransactionsTableViewController::setIsAscending(ascending);
    });
    // Outside withoutSearch, since updateTransactionsArray returns at once while searching is off.
    updateTransactionsArray();
}

void TLTransactionTileViewController::setTransactionsDateToShow(const OptionalDate& date)
{
    // The time of day is dropped, so the chosen date stands for a whole day. An empty date puts
    // all schedules into the second block.
    date_ = date ? OptionalDate(DateHelper::timelessDateFromDate(*date)) : std::nullopt;
    splitBlocks();
    reloadScrollViewData();
}

void TLTransactionTileViewController::setIsSearchMode(bool on)
{
    if (searchMode_ == on)
        return;
    searchMode_ = on;
    // No new search is needed: the last result is split again, and in search mode it all goes into
    // one block without headers.
    splitBlocks();
    reloadScrollViewData();
}

// An order given before the view exists is only kept: the view's first search takes it.
void TLTransactionTileViewController::setSortByFieldName(const QString& field)
{
    const QString before = sortByFieldName();
    // The base setter runs with searching off and the change is tested afterwards, so setting the
    // same field twice costs no search.
    withoutSearch([&] { TransactionsTableViewController::setSortByFieldName(field); });
    if (isViewLoaded() && sortByFieldName() != before)
        updateTransactionsArray();
}

void TLTransactionTileViewController::setIsAscending(bool ascending)
{
    const bool before = isAscending();
    withoutSearch([&] { TransactionsTableViewController::setIsAscending(ascending); });
    // As for the field, a search follows just for a real change on a loaded view.
    if (isViewLoaded() && ascending != before)
        updateTransactionsArray();
}

void TLTransactionTileViewController::setTypeMask(int mask)
{
    // The three mask setters share these steps: set without searching, store, then search once. If
    // a caller has searching switched off, the value is still set and stored, but the search is
    // left out.
    withoutSearch([&] { setTransactionFilterTypeMask(mask); });
    saveFilters();
    updateTransactionsArray();
}

void TLTransactionTileViewController::setStatusMask(int mask)
{
    withoutSearch([&] { setTransactionFilterStatusMask(mask); });
    saveFilters();
    updateTransactionsArray();
}

void TLTransactionTileViewController::setPeriodMask(int period)
{
    // A custom period applies like any other here, but saveFilters does not store it.
    withoutSearch([&] { setTransactionFilterPeriodMask(period); });
    saveFilters();
    updateTransactionsArray();
}

void TLTransactionTileViewController::saveFilters()
{
    auto defaults = UserDefaults::standardUserDefaults();
    defaults->setInteger(transactionFilterTypeMask(), kScheduledFilterTypeKey);
    defaults->setInteger(transactionFilterStatusMask(), kScheduledFilterStatusKey);
    // With a custom period the stored key keeps the last ordinary one, which then comes back at
    // the next start.
    if (transactionFilterPeriodMask() != qint32(TransactionFilterPeriod::Custom))
        defaults->setInteger(transactionFilterPeriodMask(), kScheduledFilterPeriodKey);
    defaults->synchronize();
}

bool TLTransactionTileViewController::loadFilters()
{
    auto defaults = UserDefaults::standardUserDefaults();
    // The answer tells whether a type filter was stored, and says nothing about the other two
    // keys.
    const bool hasType = defaults->hasKey(kScheduledFilterTypeKey);
    withoutSearch([&] {
        // A missing key leaves its mask as it was, so the constructor's defaults survive for it.
        if (hasType)
            setTransactionFilterTypeMask(qint32(defaults->integerForKey(kScheduledFilterTypeKey)));
        if (defaults->hasKey(kScheduledFilterStatusKey))
            setTransactionFilterStatusMask(qint32(defaults->integerForKey(kScheduledFilterStatusKey)));
        if (defaults->hasKey(kScheduledFilterPeriodKey)) {
            const qint32 period = qint32(defaults->integerForKey(kScheduledFilterPeriodKey));
            // A stored custom period is read as all time, because the keys used here hold no dates
            // to go with it.
            setTransactionFilterPeriodMask(period == qint32(TransactionFilterPeriod::Custom) ? qint32(TransactionFilterPeriod::AllTime) : period);
        }
    });
    defaults->synchronize();
    return hasType;
}

void TLTransactionTileViewController::updateTransactionsArray()
{
    if (transactionArrayUpdateDisabled())
        return;
    auto* facade = TalloraManager::sharedManager();
    if (!facade)
        return;
    // Replacing the receiver is what retires a search still running: its answer may come, but is
    // dropped. The facade gets the same shared pointer that the controller keeps.
    receiver_ = std::make_shared<Receiver>(this);
    ++searches_;
    facade->startSearchThreadForScheduledTransactionsType(transactionFilterTypeMask(), std::nullopt, sortByFieldName(), searchString(),
                                                          isAscending(), receiver_);
}

void TLTransactionTileViewController::takeResult(const std::vector<std::shared_ptr<ScheduledTransactionHandler>>& result, bool isEmptySource)
{
    result_ = result;
    // Taken when the result arrives, so onScheduledEvent compares later events with the state the
    // cards were built from.
    lastSignature_ = signature();
    ++layouts_;
    splitBlocks();
    reloadScrollViewData();
    // The delegate hears last, when the blocks and cards already match the new result.
    if (tileDelegate_)
        tileDelegate_->tileControllerSearchResultChanged(this, result_.size(), isEmptySource);
}

QString TLTransactionTileViewController::signature() const
{
    QString out;
    auto* facade = TalloraManager::existingSharedManager();
    if (!facade)
        return out;
    // Covers all schedules rather than just those found, since a change to one that did not match
    // before may make it match now. Each gives its id, update, execution and waiting counts and
    // its date, as in "id:2:5:0:date;", so a change in any of these changes the text. A missing
    // date counts as a default one.
    for (const auto& s : facade->scheduledTransactionsHandlersArray())
        out += s->GID() + QLatin1Char(':') + QString::number(s->updatesCount()) + QLatin1Char(':') + QString::number(s->executesCount())
               + QLatin1Char(':') + QString::number(s->waitingExecutesCount()) + QLatin1Char(':')
               + QString::number(s->executeDate().value_or(Date()).timeIntervalSinceReferenceDate()) + QLatin1Char(';');
    return out;
}

void TLTransactionTileViewController::onScheduledEvent()
{
    // Later on the main loop, once per burst of events, and only for a real change.
    if (refreshQueued_)
        return;
    // Set until the queued call runs: ten events in one burst find it set after the first and lead
    // to a single comparison.
    refreshQueued_ = true;
    QPointer<TLTransactionTileViewController> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        // Cleared before the comparison, so an event raised from here on can queue a new check.
        self->refreshQueued_ = false;
        if (self->signature() != self->lastSignature_)
            self->updateTransactionsArray();
    });
}

void TLTransactionTileViewController::splitBlocks()
{
    dateBlock_.clear();
    othersBlock_.clear();
    // Without a day, or in search mode, nothing counts as due and the order of the result is shown
    // as it is.
    if (searchMode_ || !date_) {
        othersBlock_ = result_;
        return;
    }
    const auto due = bills::schedulesDueOn(*date_, result_);
    // Walks the result and not the due list, so both blocks keep the search's order. Each schedule
    // lands in exactly one of them.
    for (const auto& s : result_)
        (std::find(due.begin(), due.end(), s) != due.end() ? dateBlock_ : othersBlock_).push_back(s);
}

// Gives a card's place from its index alone, so cards out of view can be located too. It depends
// on cols_, dateY_ and otherY_ and is valid only after layoutDocument. With 3 columns, index 7 is
// column 1 of row 2, both counted from zero.
Rect TLTransactionTileViewController::cardFrame(int block, size_t index) const
{
    const double y0 = block == 0 ? dateY_ : otherY_;
    const int col = int(index % size_t(cols_));
    const int row = int(index / size_t(cols_));
    return {kMargin + col * (TLTransactionTileViewCell::kWidth + kGap), y0 + row * (TLTransactionTileViewCell::kHeight + kGap),
            TLTransactionTileViewCell::kWidth, TLTransactionTileViewCell::kHeight};
}

void TLTransactionTileViewController::layoutDocument()
{
    const double width = scroll_->contentSize().width;
    // A row of n cards needs n widths but just n - 1 gaps, so one gap is added to the free width
    // before dividing. At least one column remains in a narrow window, which also keeps the
    // divisions by cols_ valid.
    cols_ = std::max(1, int((width - 2 * kMargin + kGap) / (TLTransactionTileViewCell::kWidth + kGap)));
    const double rowH = TLTransactionTileViewCell::kHeight + kGap;
    // Rounds up: with 3 columns, 7 cards give (7 + 2) / 3 = 3 rows, and 0 cards give 2 / 3 = 0, so
    // an empty block takes no rows.
    auto rowsOf = [&](size_t n) { return double((n + size_t(cols_) - 1) / size_t(cols_)); };
    double y = 8;
    // The calendar area sits above the cards while the calendars show.
    if (auto* d = delegate(); d && !searchMode_)
        y += d->heightOfCustomSection(this);
    // Headers need both a day and normal mode, the same test by which splitBlocks fills the date
    // block.
    const bool headers = !searchMode_ && date_;
    headerDate_->setHidden(!headers);
    headerOthers_->setHidden(!headers || othersBlock_.empty());
    if (headers) {
        headerDate_->setStringValue(fillPlaceholders(LSTR(QStringLiteral("LBL_BILLS_DATE_HEADER")), {stringDateValue(*date_)}));
        headerDate_->setFrameOrigin({kMargin, y});
        y += kHeaderHeight;
    }
    // The top of the first block is fixed here, once the calendar area and the header have taken
    // their height; otherY_ follows in the same way below.
    dateY_ = y;
    y += rowsOf(dateBlock_.size()) * rowH;
    if (headers) {
        y += 6;
        headerOthers_->setFrameOrigin({kMargin, y});
        y += kHeaderHeight;
    }
    otherY_ = y;
    y += rowsOf(othersBlock_.size()) * rowH;
    // At least as tall as the visible area, so a few cards do not leave a document shorter than
    // the window.
    document_->setFrameSize({std::max(width, 1.0), std::max(y + kMargin, scroll_->contentSize().height)});
}

void TLTransactionTileViewController::reloadScrollViewData()
{
    // Dates, modes and results may be set before the view exists; the blocks are then ready and
    // get laid out at a later reload.
    if (!isViewLoaded())
        return;
    // The document's new size moves the scroll bounds; the cards are filled
    // once below, not also from that move.
    reloading_ = true;
    layoutDocument();
    // A taller document can bring in the vertical scroller, which narrows
    // what shows: lay out once more for that width.
    if (std::fabs(scroll_->contentSize().width - document_->width()) > 0.5)
        layoutDocument();
    reloading_ = false;
    // Comes after the guard is lifted and refills all cards, because the blocks, and not just
    // their positions, may have changed.
    updateCellsInVisibleRange();
}

TLTransactionTileViewCell* TLTransactionTileViewController::takeCell()
{
    // Reuses a waiting card before making one, so the number of cards follows what fits in view
    // and not the number of schedules. A reused card still carries its former frame and texts; the
    // caller must set both.
    if (!unused_.empty()) {
        auto* c = unused_.back();
        unused_.pop_back();
        c->setHidden(false);
        return c;
    }
    auto* c = new TLTransactionTileViewCell();
    c->setTileDelegate(this);
    document_->addSubview(c);
    return c;
}

void TLTransactionTileViewController::updateCellsInVisibleRange()
{
    // Refilling makes cards reread schedules whose data changed while the object stayed the same.
    placeCellsInVisibleRange(true);
}

// Brings the cards in line with the visible range in three passes: sort the present cards into
// kept and free, match the kept ones with the schedules in range, then fill free cards for the
// rest. With refill true nothing is kept and each placed card is filled anew.
void TLTransactionTileViewController::placeCellsInVisibleRange(bool refill)
{
    if (!isViewLoaded())
        return;
    const Rect seen = scroll_->documentVisibleRect();
    const double rowH = TLTransactionTileViewCell::kHeight + kGap;
    // One row either side, so a scroll step finds its views ready.
    const double top = seen.origin.y - rowH;
    const double bottom = seen.origin.y + seen.size.height + rowH;
    // The focus belongs to a schedule for the user, while the widget holding it may be given
    // another one below, so the schedule is remembered.
    QWidget* focused = QApplication::focusWidget();
    std::shared_ptr<ScheduledTransactionHandler> focusedSchedule;
    // A scroll keeps the cards that still show and fills only those that come in.
    std::unordered_map<const ScheduledTransactionHandler*, TLTransactionTileViewCell*> kept;
    for (auto* c : visible_) {
        if (c == focused)
            focusedSchedule = c->scheduledTransaction();
        if (!refill && c->scheduledTransaction())
            kept.emplace(c->scheduledTransaction().get(), c);
        else
            unused_.push_back(c);
    }
    std::vector<TLTransactionTileViewCell*> placed;
    std::vector<std::pair<Rect, std::shared_ptr<ScheduledTransactionHandler>>> incoming;
    for (int block = 0; block < 2; ++block) {
        const auto& list = block == 0 ? dateBlock_ : othersBlock_;
        for (size_t i = 0; i < list.size(); ++i) {
            const Rect f = cardFrame(block, i);
            // Skips cards wholly above or below the widened range; one that touches its edge is
            // still placed.
            if (f.origin.y + f.size.height < top || f.origin.y > bottom)
                continue;
            if (auto it = kept.find(list[i].get()); it != kept.end()) {
                if (it->second->frame() != f)
                    it->second->setFrame(f);
                placed.push_back(it->second);
                // Taken out once placed, so what remains in kept afterwards are the cards that
                // left the range.
                kept.erase(it);
            } else {
                // Filled later and not at once: the cards leaving the range join the pool only
                // after this loop, and can then be reused instead of making new ones.
                incoming.emplace_back(f, list[i]);
            }
        }
    }
    for (const auto& [schedule, c] : kept)
        unused_.push_back(c);
    for (const auto& [f, schedule] : incoming) {
        auto* c = takeCell();
        c->setFrame(f);
        c->setScheduledTransaction(schedule);
        ++fills_;
        placed.push_back(c);
    }
    // What is left of the pool waits hidden.
    for (auto* c : unused_)
        if (!c->hidden())
            c->setHidden(true);
    visible_ = std::move(placed);
    // cellFor searches visible_, so this has to follow the move above. If the schedule is out of
    // range, no card takes the focus.
    if (focusedSchedule)
        if (auto* target = cellFor(focusedSchedule); target && target != focused)
            target->setFocus(Qt::OtherFocusReason);
}

TLTransactionTileViewCell* TLTransactionTileViewController::cellFor(const std::shared_ptr<ScheduledTransactionHandler>& s) const
{
    // Compares the shared object and not its contents, and finds placed cards only; a schedule
    // scrolled out of range gives null.
    for (auto* c : visible_)
        if (c->scheduledTransaction() == s)
            return c;
    return nullptr;
}

// The order here is the order of the entries in the popover.
std::vector<ScheduledCardAction> TLTransactionTileViewController::cardActions(const ScheduledTransactionHandler& s)
{
    // A finished schedule has nothing left to execute or skip.
    if (TLTransactionTileViewCell::isFinished(s))
        return {ScheduledCardAction::Edit, ScheduledCardAction::Delete, ScheduledCardAction::Duplicate};
    return {ScheduledCardAction::Execute, ScheduledCardAction::Skip, ScheduledCardAction::Edit, ScheduledCardAction::Delete,
            ScheduledCardAction::Duplicate};
}

QString TLTransactionTileViewController::titleKeyOf(ScheduledCardAction action)
{
    switch (action) {
    case ScheduledCardAction::Execute: return QStringLiteral("BTN_EXECUTE");
    case ScheduledCardAction::Skip: return QStringLiteral("BTN_SKIP_SCHEDULED_TRANSACTION");
    case ScheduledCardAction::Edit: return QStringLiteral("BTN_EDIT");
    case ScheduledCardAction::Delete: return QStringLiteral("BTN_DELETE");
    case ScheduledCardAction::Duplicate: return QStringLiteral("BTN_DUPLICATE");
    }
    // A value outside the enum gives an empty key.
    return {};
}

void TLTransactionTileViewController::tileViewCellOnOptions(TLTransactionTileViewCell* cell, View* sender)
{
    if (!cell || !cell->scheduledTransaction())
        return;
    // A second press on the options closes them.
    if (cardOptions_) {
        auto open = std::move(cardOptions_);
        cardOptionsList_ = nullptr;
        cardOptionsFor_.reset();
        PopoversManager::sharedPopoverManager()->dismissPopover(open.get(), true);
        return;
    }
    const auto s = cell->scheduledTransaction();
    // Opening the options selects the card as well, so the delegate's selection agrees with the
    // schedule to be acted on.
    if (tileDelegate_)
        tileDelegate_->tileControllerDidSelect(this, s);
    QStringList titles;
    QVariantList values;
    for (ScheduledCardAction a : cardActions(*s)) {
        titles << LSTR(titleKeyOf(a));
        // The action travels as an int and is cast back in optionalCustomValueDidSelected.
        values << int(a);
    }
    cardOptions_ = CustomPopoverCustomValues::createPopoverWithDelegate(this);
    cardOptions_->setDelegate(this);
    cardOptionsList_ = qobject_cast<CustomPopoverCustomValues*>(cardOptions_->controller());
    // Kept separately from the cell, which a scroll or a new result may hand to another schedule
    // while the options are open.
    cardOptionsFor_ = s;
    // Grows with the entries: five give 25 * 5 + 10 = 135 points, the three of a finished schedule
    // give 85.
    const Size size{200, 25.0 * double(titles.size()) + 10};
    cardOptions_->setPopoverContentSize(size);
    cardOptions_->popoverWindow()->setContentSize(size);
    View* anchor = sender ? sender : cell;
    PopoversManager::sharedPopoverManager()->presentPopover(cardOptions_, anchor, anchor, 6);
    if (cardOptionsList_)
        cardOptionsList_->loadCustomItems(titles, values);
}

bool TLTransactionTileViewController::tileViewCellRouteKey(TLTransactionTileViewCell*, QKeyEvent* event, bool up)
{
    // False with no options open, which lets the card use the key for moving the focus.
    return cardOptions_ && event && cardOptions_->routeKeyEvent(event, up);
}

void TLTransactionTileViewController::optionalCustomValueDidSelected(const QVariant& value, CustomPopoverCustomValues* list)
{
    // The base class can have value lists of its own; a choice from any list but the card's goes
    // there.
    if (!list || list != cardOptionsList_) {
        TLBaseTransactionTableViewController::optionalCustomValueDidSelected(value, list);
        return;
    }
    // State is moved out first and the delegate called last: by then the popover is dismissed and
    // the members are empty, so the action may open new options or cause a reload. The local s
    // keeps the schedule alive even if the action deletes it.
    auto open = std::move(cardOptions_);
    const auto s = std::move(cardOptionsFor_);
    cardOptionsList_ = nullptr;
    if (open)
        PopoversManager::sharedPopoverManager()->dismissPopover(open.get(), true);
    if (s && tileDelegate_)
        tileDelegate_->tileControllerWantsAction(this, ScheduledCardAction(value.toInt()), s);
}

void TLTransactionTileViewController::popoverControllerDidDismissPopover(TLPopoverController* popover)
{
    // Reached when the popover closes without a choice, such as by a click elsewhere. Without this
    // reset the next press on an options button would count as the second one and open nothing.
    if (popover && popover == cardOptions_.get()) {
        cardOptions_.reset();
        cardOptionsList_ = nullptr;
        cardOptionsFor_.reset();
        return;
    }
    TLBaseTransactionTableViewController::popoverControllerDidDismissPopover(popover);
}

void TLTransactionTileViewController::tileViewCellOnSelect(TLTransactionTileViewCell* cell)
{
    if (cell && tileDelegate_)
        tileDelegate_->tileControllerDidSelect(this, cell->scheduledTransaction());
}

void TLTransactionTileViewController::tileViewCellMoveFocus(TLTransactionTileViewCell* cell, int dx, int dy)
{
    if (!cell)
        return;
    // Cards in reading order: the date block, then the others.
    std::vector<std::pair<int, size_t>> order;
    for (size_t i = 0; i < dateBlock_.size(); ++i)
        order.emplace_back(0, i);
    for (size_t i = 0; i < othersBlock_.size(); ++i)
        order.emplace_back(1, i);
    // The position is looked up by schedule and not by cell, since a cell carries no index. A card
    // whose schedule is in neither block moves nothing.
    long at = -1;
    for (size_t k = 0; k < order.size(); ++k) {
        const auto& list = order[k].first == 0 ? dateBlock_ : othersBlock_;
        if (list[order[k].second] == cell->scheduledTransaction())
            at = long(k);
    }
    if (at < 0)
        return;
    // Up and down step by a whole row. With 8 cards in 3 columns, down from position 1 gives 4,
    // while down from 6 gives 9 and is held at 7, the last card. The list cannot be empty here, so
    // the range is valid.
    const long next = std::clamp<long>(at + dx + long(dy) * cols_, 0, long(order.size()) - 1);
    const auto [block, index] = order[size_t(next)];
    // The order matters: the target may have no card yet, so its place is scrolled into view, the
    // cards are placed, and only then can cellFor find it. From here on the cell passed in may
    // show another schedule, so block and index are used instead.
    scroll_->scrollRectToVisible(cardFrame(block, index));
    updateCellsInVisibleRange();
    const auto& list = block == 0 ? dateBlock_ : othersBlock_;
    if (auto* target = cellFor(list[index]))
        target->setFocus(Qt::TabFocusReason);
}
