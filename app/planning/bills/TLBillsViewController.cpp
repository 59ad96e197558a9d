/*
 * Runs the screen of scheduled transactions: up to four month calendars above a list of cards, two
 * totals in the bottom bar, and the menus, alerts and windows that act on a schedule. A day picked
 * in a calendar goes to the cards and realigns the calendars around it, while a search text hides
 * the calendars and frees the cards from the day. current_ tells which calendar holds the pick,
 * selected_ which schedule the actions work on, and nextMonthUpdateFinished_ whether the month
 * arrows are accepted. The cards, panels and calendars exist once buildView has run. Store events
 * are answered one turn of the event loop later.
 */
#include "app/planning/bills/TLBillsViewController.h"

#include "app/planning/bills/AnimatedCalendarContainerView.h"
#include "app/planning/bills/TLBillCalendarView.h"
#include "app/planning/bills/TLBillsInfoPanelController.h"
#include "app/planning/bills/UIForecastViewController.h"
#include "app/planning/scheduled/ScheduledForms.h"
#include "app/accounts/AccountsHooks.h"
#include "app/toolkit/ApplicationHost.h"
#include "app/toolkit/CustomPopoverController.h"
#include "app/toolkit/PopoversManager.h"
#include "app/transactions/lists/TransactionFiltersViewController.h"
#include "app/toolkit/TLDelayedPerform.h"
#include "app/toolkit/TLIndicatorView.h"
#include "app/transactions/TransactionAlerts.h"
#include "app/transactions/forms/TransactionsVC.h"
#include "core/foundation/DateExt.h"
#include "core/foundation/DateHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AppSettings.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "platform/store/ManagedObject.h"
#include "core/planning/PlanningClock.h"
#include "core/model/ScheduledTransactionHandler.h"
#include "core/planning/TalloraManagerST.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ValueObject.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/SearchField.h"

#include <QTimer>
#include <cmath>
#include <typeinfo>

namespace {

std::shared_ptr<User> currentUser()
{
    auto* facade = TalloraManager::sharedManager();
    return facade ? facade->getUser() : nullptr;
}

std::vector<std::shared_ptr<ScheduledTransactionHandler>> allSchedules()
{
    auto part = TalloraManagerST::shared();
    return part ? part->scheduledTransactionsHandlersArray() : std::vector<std::shared_ptr<ScheduledTransactionHandler>>{};
}

// One presenter for all screens, held in a function static. While it is empty, presentWindow falls
// back to TransactionsVC::present.
TLBillsViewController::WindowPresenter& presenter()
{
    static TLBillsViewController::WindowPresenter p;
    return p;
}

TransactionsVC* presentWindow(std::unique_ptr<TransactionsVC> window, platform::ui::Window* over)
{
    if (presenter())
        return presenter()(std::move(window), over);
    return TransactionsVC::present(std::move(window), over);
}

// typeid compares the exact class, so a class derived from the deposit or transfer handler counts
// as an expense here, as does a null schedule.
int kindOfSchedule(const std::shared_ptr<ScheduledTransactionHandler>& s)
{
    if (!s)
        return TransactionsVC::Expense;
    if (typeid(*s) == typeid(ScheduledDepositTransactionHandler))
        return TransactionsVC::Income;
    if (typeid(*s) == typeid(ScheduledTransferTransactionHandler))
        return TransactionsVC::Transfer;
    return TransactionsVC::Expense;
}

} // namespace

// The cards' delegate: hands the card list's questions to the screen.
class TLBillsViewController::CardsAdapter : public TLTransactionTileViewControllerDelegate {
public:
    explicit CardsAdapter(TLBillsViewController* s) : screen(s) {}
    // Asked for when the cards are laid out. Zero gives them the whole area, which is why
    // calendarIsOn_ has to change before a new layout is started.
    double heightOfCustomSection(TLBaseTransactionTableViewController*) override
    {
        return screen->calendarIsOn_ ? kCalendarAreaHeight : 0;
    }
    void tileControllerDidSelect(TLTransactionTileViewController*, const std::shared_ptr<ScheduledTransactionHandler>& s) override
    {
        screen->selected_ = s;
    }
    void tileControllerWantsAction(TLTransactionTileViewController*, ScheduledCardAction a,
                                   const std::shared_ptr<ScheduledTransactionHandler>& s) override
    {
        screen->performCardAction(a, s);
    }
    void tileControllerSearchResultChanged(TLTransactionTileViewController*, size_t count, bool) override
    {
        // An empty result has two messages, of which at most one shows. With a search text it is
        // the search message; without one it is the filter message, and that only while the
        // calendars are off. A picked day without payments thus shows neither.
        const bool searching = !screen->cards_->searchString().isEmpty();
        screen->emptySearchMessageLabel()->setHidden(!(count == 0 && searching));
        screen->emptyFilterMessageLabel()->setHidden(!(count == 0 && !searching && !screen->calendarIsOn_));
    }
    TLBillsViewController* screen;
};

TLBillsViewController::TLBillsViewController()
    : TLContentBaseViewController(QStringLiteral("TLBillsViewController"), QStringLiteral("SECTION_SCHEDULED"))
{
    const std::pair<const char*, int> creates[] = {{"tapCreateScheduledWithdrawTransaction:", TransactionsVC::Expense},
                                                   {"tapCreateScheduledDepositTransaction:", TransactionsVC::Income},
                                                   {"tapCreateScheduledTransferTransaction:", TransactionsVC::Transfer}};
    // The init-capture copies kind out of the structured binding, so each action keeps its own
    // value after the loop has moved on.
    for (const auto& [name, kind] : creates)
        registerAction(QString::fromLatin1(name), [this, kind = kind](platform::ui::Responder*) { tapCreateScheduledTransaction(kind); });
    using namespace tallora_events;
    // The observers capture this and are registered under its address; the destructor removes them
    // by the same key.
    for (const QString& e : {UserSwitched, AllDataDeleted, ScheduledTransactionCreated, ScheduledTransactionChanged, ScheduledTransactionDeleted,
                             ScheduledTransactionWaitingExecutesCountChanged, SyncUpdateScheduledInfoPanelChanged, TransactionBulkEdited})
        TalloraManager::addObserver(static_cast<const void*>(this), e, [this, e](const Notification&) {
            QPointer<TLBillsViewController> self(this);
            // The zero timer moves the work out of the notification and into the next turn of the
            // event loop. The screen may be gone or its view not built by then, hence the test.
            // Several events in a row queue one refresh each.
            QTimer::singleShot(0, this, [self, e] {
                if (!self || !self->isViewLoaded())
                    return;
                // Only these two events can bring other stored periods. The rest leave the panels'
                // periods alone, and the panels recount through their own observers.
                if (e == UserSwitched || e == SyncUpdateScheduledInfoPanelChanged)
                    self->takeStoredPanelPeriods();
                self->updateHelp();
                self->refreshCalendarViewControllers();
            });
        });
}

TLBillsViewController::~TLBillsViewController()
{
    TalloraManager::removeObserver(static_cast<const void*>(this));
    // cards_ is empty when the view was never built. The cards drop the adapter before they are
    // taken down, because it holds a bare pointer to this screen and would otherwise be called in
    // the middle of its destruction.
    if (cards_) {
        cards_->setTileDelegate(nullptr);
        cards_->prepareForRemove();
    }
}

void TLBillsViewController::setWindowPresenter(WindowPresenter p)
{
    presenter() = std::move(p);
}

void TLBillsViewController::registerInScheduledSection()
{
    ScheduledForms::registerWithTransactionWindow();
    SectionScreens::registerScreen(QStringLiteral("TLBillsViewController"), [] { return std::make_unique<TLBillsViewController>(); });
    // "Make scheduled" of the lists: to this section, with the form prefilled.
    AccountsHooks::shared().convertTransactionToScheduled = [](const std::shared_ptr<Transaction>& t) {
        // The hook captures no screen. It looks the host up at each call and does nothing when
        // there is none, so it works whether or not a bills screen exists.
        if (ApplicationHost* host = ApplicationHost::shared())
            host->scheduleTransaction(t);
    };
}

View* TLBillsViewController::buildView()
{
    // The base class builds the root first; the bars and the content view are asked for after it.
    View* root = TLContentBaseViewController::buildView();
    if (auto* top = topBar()) {
        top->setSortButtonShow(true);
        top->setFilterButtonShow(true);
        top->setSearchFieldShow(true);
        top->setDatePickerViewShow(true);
        top->setAdvancedReconcileButtonShow(false);
        top->setListViewButtonShow(false);
        top->setTableViewButtonShow(false);
        top->setTileViewButtonShow(false);
        top->setBackButtonButtonShow(false);
        top->setEditButtonShow(false);
        top->sortButton()->setToolTip(LSTR(QStringLiteral("LBL_SORT_TYPE4")));
        top->filtersButton()->setToolTip(LSTR(QStringLiteral("LBL_SCHEDULED_TYPE_MENU_TITLE")));
    }
    if (auto* bottom = bottomBar()) {
        bottom->setAddNewEntityShow(true);
        bottom->setFirstInfoShow(true);
        bottom->setSecondInfoShow(true);
        bottom->setFirstInfoUsedShow(false);
        bottom->setExpandAllShow(false);
        bottom->setSaveReportShow(false);
        bottom->setSortButtonShow(false);
        for (TLIndicatorView* v : {bottom->infoView1(), bottom->infoView2()}) {
            v->setIsShowRed(false);
            v->setIsShowGreen(false);
            v->setIsRedGreenClickable(false);
        }
    }
    setDelegate(this, this);
    emptySearchMessageLabel()->setStringValue(LSTR(QStringLiteral("LBL_TRANSACTIONS_ERROR1")));
    emptyFilterMessageLabel()->setStringValue(LSTR(QStringLiteral("LBL_TRANSACTIONS_ERROR2")));
    noEntityMessageLabel()->setStringValue(LSTR(QStringLiteral("LBL_INLINE_HELP_SCHEDULED_DESKTOP")));

    // The panels are made before takeStoredPanelPeriods, which sets their periods without testing
    // the pointers. Without a bottom bar they still count, but have no indicator to write to.
    panel1_ = std::make_unique<TLBillsInfoPanelController>();
    panel2_ = std::make_unique<TLBillsInfoPanelController>();
    if (auto* bottom = bottomBar()) {
        panel1_->setPanel(bottom->infoView1());
        panel2_->setPanel(bottom->infoView2());
    }

    // The cards get a bare pointer to the adapter, so the adapter is made first and kept in a
    // member.
    adapter_ = std::make_unique<CardsAdapter>(this);
    cards_ = std::make_unique<TLTransactionTileViewController>();
    cards_->setTileDelegate(adapter_.get());
    // The stored order before the cards' view exists: the view's one search
    // takes it, and runs on the worker while the calendars find their dots.
    if (auto user = currentUser(); user && user->appSettings()) {
        const QString key = user->appSettings()->scheduledTransactionsHistorySortAttr();
        // An empty key or "executeDate" is replaced by "firstWaitingExecuteDate"; other stored
        // keys go through as they are. sortMenu makes the same replacement for "executeDate", so
        // that the menu marks the order in use.
        cards_->setSortByFieldName(key.isEmpty() || key == QLatin1String("executeDate") ? QStringLiteral("firstWaitingExecuteDate") : key);
        cards_->setIsAscending(user->appSettings()->scheduledTransactionsHistorySortAsc());
    }
    View* content = mainContentView();
    View* cardsView = cards_->view();
    cardsView->setFrame(content->bounds());
    cardsView->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    content->addSubview(cardsView);

    // The calendars ride at the top of the cards' document, so they scroll with the cards.
    View* document = cards_->containerView();
    calendarFrame_ = new TLBillCalendarView({0, 0, document->width(), kCalendarAreaHeight});
    calendarFrame_->setFlipped(true);
    calendarFrame_->setAutoresizingMask(View::WidthSizable);
    // The section, controller and screen are set before the first updateHeight further down:
    // without a controller a reload does nothing, and without a screen convertDiff lets each
    // difference through.
    calendarFrame_->setSection(document);
    calendarFrame_->setController(cards_.get());
    calendarFrame_->setScreen(this);
    document->addSubview(calendarFrame_);
    // One calendar wide, centred, until the row is laid out for the width.
    const double cw = CalendarMiniView::kWidth;
    // The frame is one calendar plus 5 points on either side. For cards 1000 wide: (1000 - 525) /
    // 2 = 237.5, floored to 237, less 5 gives x = 232 and a width of 535.
    container_ = new AnimatedCalendarContainerView({std::floor((std::floor(cards_->view()->width()) - cw) * 0.5) - 5, 15, cw + 10,
                                                    CalendarMiniView::kHeight});
    // Runs when the number of calendars in the row changes. Calendar 1 is left out of the loop and
    // so stays visible however narrow the area is. While the calendars are off nothing is done
    // here; showCalendarView sets the same hidden states when they return.
    container_->setVisibleCountChanged([this](int) {
        if (calendarIsOn_)
            for (int n = 2; n <= 4; ++n)
                calendar(n)->view()->setHidden(getCurrentNumberOfAvailableCalendars() < n);
    });
    calendarFrame_->addSubview(container_);
    for (int i = 0; i < 4; ++i) {
        calendars_[size_t(i)] = CalendarViewController::create();
        calendars_[size_t(i)]->setDelegate(this);
        calendars_[size_t(i)]->setBackupDelegate(this);
    }
    // Each calendar takes its month before its view is built: the view then
    // shows the dots already found, instead of finding this month's first.
    current_ = 1;
    setSelectedCalendarsDate(planning::now());
    for (int i = 0; i < 4; ++i) {
        // The tags run on from kFirstCalendarTag in the order of the months, one for each
        // calendar.
        calendars_[size_t(i)]->setViewTag(kFirstCalendarTag + i);
        container_->addAnimatingView(calendars_[size_t(i)]->view());
    }
    // A new width of the cards' area (not a scroll) lays the row out again.
    calendarFrame_->setWidthChanged([this] { layoutCalendars(); });
    takeStoredPanelPeriods();
    // The cards start on today, the same day that calendar 1 has picked.
    cards_->setTransactionsDateToShow(planning::now());
    showCalendarView();
    updateHelp();
    updateNavigatorTitle();
    // setSelectedCalendarsDate above took the delegates away for half a second. Putting them back
    // here lets clicks and month arrows work as soon as the view is built; the timer's later call
    // then sets the same values again.
    putBackDelegates();
    return root;
}

void TLBillsViewController::takeStoredPanelPeriods()
{
    // These stand when there is no user or no settings. Stored periods 3 and 3 come out as 3 and
    // 1, and stored 1 and 1 as 1 and 0. The corrected value goes to the panel only; the settings
    // are not written.
    int first = 0, second = 1;
    if (auto user = currentUser(); user && user->appSettings()) {
        first = int(user->appSettings()->scheduledTransactionsPanel1TimePeriod());
        second = int(user->appSettings()->scheduledTransactionsPanel2TimePeriod());
    }
    // Settings never chosen hold 0 for both; the period menu keeps the two
    // panels apart, so the second shows the next period instead of a copy.
    if (second == first)
        second = first == 1 ? 0 : 1;
    panel1_->setTimePeriod(first);
    panel2_->setTimePeriod(second);
}

// ---- calendars ---------------------------------------------------------------------------------

CalendarViewController* TLBillsViewController::getCurrentSelectedCalendar() const
{
    // Calendars are numbered from 1. A current_ outside 1 to 3 means the fourth, the same rule as
    // in setSelectedCalendarsDate, and the two must agree on which calendar holds the pick.
    return calendar(current_ >= 1 && current_ <= 3 ? current_ : 4);
}

int TLBillsViewController::getCurrentNumberOfAvailableCalendars()
{
    // Loads the view if need be, since cards_ and container_ are made in buildView.
    view();
    View* document = cards_->containerView();
    return AnimatedCalendarContainerView::viewsInRowForWidth(document ? document->width() : 0, container_->cardWidth());
}

void TLBillsViewController::layoutCalendars()
{
    // The width callback and showCalendarView both come through here; without a row there is
    // nothing to lay out.
    if (!container_)
        return;
    container_->onParentViewFrameChanged();
}

// Lines the row up around calendar k, the one with the pick. If k is 2 and the date is 10 May,
// calendar 2 shows May with the 10th picked, 3 shows June and 4 shows July without a pick, and 1
// keeps its month but loses its pick. So at most one calendar has a picked day.
void TLBillsViewController::setSelectedCalendarsDate(const Date& date)
{
    const int k = current_ >= 1 && current_ <= 3 ? current_ : 4;
    // With the delegates off, what the calendars report through them during the change does not
    // come back into this screen and start another round. The backup delegates stay in place.
    for (auto& c : calendars_)
        c->setDelegate(nullptr);
    for (int n = 1; n <= 4; ++n) {
        CalendarViewController* c = calendar(n);
        if (n == k)
            c->selectDate(date);
        else if (n > k) {
            // selectDate also picks the day, so the pick is cleared straight after; the month it
            // moved to remains.
            c->selectDate(DateHelper::dateWithStartDate(date, CalendarUnitMonth, n - k));
            c->unSelectAllCells();
        } else {
            c->unSelectAllCells();
        }
    }
    // Holds the month arrows off until putBackDelegates runs. That happens after the 0.5 s below,
    // or sooner if it is called directly, as buildView does.
    nextMonthUpdateFinished_ = false;
    QPointer<TLBillsViewController> self(this);
    TLDelayedPerform::perform(0.5, [self] {
        if (self)
            self->putBackDelegates();
    });
}

void TLBillsViewController::putBackDelegates()
{
    // Puts delegates and flag back together: the arrows are accepted again just when the calendars
    // can report here again.
    for (auto& c : calendars_)
        c->setDelegate(this);
    nextMonthUpdateFinished_ = true;
}

void TLBillsViewController::showCalendarView()
{
    // Returns at once if the calendars are already on, so setSearchText may call this for every
    // change of the text.
    if (calendarIsOn_)
        return;
    // The flag goes up before updateHeight, because the cards ask heightOfCustomSection during the
    // new layout and that reads it.
    calendarIsOn_ = true;
    calendarFrame_->setHidden(false);
    // For an area that fits two calendars, 1 and 2 show while 3 and 4 are hidden. Calendar 1 shows
    // even when the count is 0.
    const int fit = getCurrentNumberOfAvailableCalendars();
    for (int n = 1; n <= 4; ++n)
        calendar(n)->view()->setHidden(n > 1 && fit < n);
    if (auto* top = topBar())
        top->setDatePickerViewShow(true);
    // The cards return to the day still picked in the calendar, which hiding did not clear. If no
    // day is picked they get none.
    const auto picked = getCurrentSelectedCalendar()->selectedDate();
    cards_->setTransactionsDateToShow(picked);
    layoutCalendars();
    // The area now takes its height above the cards.
    calendarFrame_->updateHeight();
}

void TLBillsViewController::hideCalendarView()
{
    if (!calendarIsOn_)
        return;
    // Cleared before updateHeight, so that the new layout finds a height of 0 and the cards move
    // up into the freed space.
    calendarIsOn_ = false;
    calendarFrame_->setHidden(true);
    if (auto* top = topBar())
        top->setDatePickerViewShow(false);
    // Without calendars no day can be picked, so the cards are released from the day and a search
    // covers more than one date.
    cards_->setTransactionsDateToShow(std::nullopt);
    calendarFrame_->updateHeight();
}

void TLBillsViewController::refreshCalendarViewControllers()
{
    TLContentBaseViewController::refreshCalendarViewControllers();
    for (auto& c : calendars_)
        if (c)
            c->refreshCalendar();
}

void TLBillsViewController::updateNavigatorTitle()
{
    if (auto* top = topBar())
        top->calendarView()->setTitle(getCurrentSelectedCalendar()->monthTitle());
}

void TLBillsViewController::calendarViewControllerDidSelectDate(CalendarViewController* c, const Date& date)
{
    // current_ has to follow the click before setSelectedCalendarsDate runs, since the row is
    // arranged around it. After a click in calendar 3, calendar 4 moves to the month after and 1
    // and 2 keep theirs. A calendar that is not one of the four leaves current_ as it was.
    for (int n = 1; n <= 4; ++n)
        if (calendar(n) == c)
            current_ = n;
    cards_->setTransactionsDateToShow(date);
    setSelectedCalendarsDate(date);
    updateNavigatorTitle();
}

void TLBillsViewController::calendarViewControllerDidUpdateLabels(CalendarViewController* c, const QString& text)
{
    // The top bar has one title for the whole row, so texts from the calendars without the pick
    // are dropped.
    if (c == getCurrentSelectedCalendar())
        if (auto* top = topBar())
            top->calendarView()->setTitle(text);
}

void TLBillsViewController::calendarViewControllerWantsForecast(CalendarViewController*, const Date& date, View* anchor)
{
    showForecast(date, anchor);
}

UIForecastViewController* TLBillsViewController::showForecast(const Date& date, View* anchor)
{
    // The forecast gets its date before the popover is shown. An anchor outside a window leaves it
    // unshown, but the forecast is still made and returned.
    auto popover = UIForecastViewController::createPopover();
    popover->forecast()->setDate(date);
    if (anchor && anchor->window() && anchor->window()->contentView()) {
        View* content = anchor->window()->contentView();
        // The anchor's centre is converted without a target view and compared with the size of the
        // window's content, so that the popover opens on a side where it fits.
        const Point centre = anchor->convertPointToView({anchor->width() / 2, anchor->height() / 2}, nullptr);
        const int position = TLForeCastPopoverController::positionForPoint(centre, content->bounds().size, popover->popoverContentSize());
        PopoversManager::sharedPopoverManager()->presentPopover(popover, anchor, anchor, position);
    }
    // The member keeps the shared popover beyond this call, as the caller gets a bare pointer to
    // its forecast. The next call replaces it.
    lastForecast_ = popover;
    return popover->forecast();
}

void TLBillsViewController::onTopBarDatePickerViewPrev(TLCalendarNavigationView*)
{
    // A click that comes while the previous step is still settling is dropped, not queued.
    if (!nextMonthUpdateFinished_)
        return;
    nextMonthUpdateFinished_ = false;
    getCurrentSelectedCalendar()->tapPrevMonth();
}

void TLBillsViewController::onTopBarDatePickerViewNext(TLCalendarNavigationView*)
{
    if (!nextMonthUpdateFinished_)
        return;
    // Lowered before the step itself; putBackDelegates raises it again, half a second after
    // setSelectedCalendarsDate has run.
    nextMonthUpdateFinished_ = false;
    getCurrentSelectedCalendar()->tapNextMonth();
}

void TLBillsViewController::onTopBarDatePickerViewCurrent(TLCalendarNavigationView*)
{
    if (auto* top = topBar())
        getCurrentSelectedCalendar()->tapGoToDate(top->calendarView()->currentButton());
}

// ---- search, sort, filter --------------------------------------------------------------------------

void TLBillsViewController::setSearchText(const QString& text)
{
    // The search mode, the day limit (set by showing or hiding the calendars) and the string are
    // all in place before updateTransactionsArray, so the cards are rebuilt from one consistent
    // state.
    cards_->setIsSearchMode(!text.isEmpty());
    if (text.isEmpty())
        showCalendarView();
    else
        hideCalendarView();
    cards_->setSearchString(text);
    cards_->updateTransactionsArray();
}

void TLBillsViewController::onSearchTextChanged(TLSearchView* v)
{
    // A missing search view counts as an empty text, which ends the search and brings the
    // calendars back.
    setSearchText(v ? v->search()->stringValue() : QString());
}

void TLBillsViewController::onSearchViewCleared(TLSearchView*)
{
    setSearchText(QString());
}

std::unique_ptr<ScheduledTransactionsSortSelectMenuController> TLBillsViewController::sortMenu()
{
    auto menu = ScheduledTransactionsSortSelectMenuController::createPopupMenuWithDelegate(this);
    QString key = cards_->sortByFieldName();
    if (key == QLatin1String("executeDate"))
        key = QStringLiteral("firstWaitingExecuteDate");
    menu->setSortAscending(cards_->isAscending(), key);
    return menu;
}

std::unique_ptr<ScheduledTransactionTypeSelectMenuController> TLBillsViewController::typeMenu()
{
    auto menu = ScheduledTransactionTypeSelectMenuController::createPopupMenuWithDelegate(this);
    menu->setTransactionFilterTypeMask(cards_->transactionFilterTypeMask());
    return menu;
}

void TLBillsViewController::onSortView(TLTopBarViewController* top)
{
    // The menu belongs to this function and is destroyed when it returns, so a choice has to be
    // reported while showInView is running.
    auto menu = sortMenu();
    menu->showInView(top ? static_cast<View*>(top->sortButton()) : view());
}

void TLBillsViewController::onFilterView(TLTopBarViewController* top)
{
    // The filters popover with its kind buttons alone: the cards follow no status or period.
    if (ApplicationHost* host = ApplicationHost::shared())
        host->setFiltersShowOnlyTypeFiltersPopup(true);
    auto popover = TransactionFiltersViewController::createPopoverWithDelegate(nullptr);
    auto* filters = qobject_cast<TransactionFiltersViewController*>(popover->controller());
    if (!filters)
        return;
    // The delegate is joined after the switch to the kind buttons, so that step cannot report to
    // this screen. The masks the cards use now are set last, and the buttons then match the list.
    filters->showOnlyTypeFilter(true);
    filters->setDelegate(this);
    filters->toggleRefundsButtonVisibility();
    filters->setCurrentButtonsStateType(cards_->transactionFilterTypeMask(), cards_->transactionFilterPeriodMask(),
                                        cards_->transactionFilterStatusMask(), true);
    // The size is read after the calls above, since they settle which buttons the popover shows.
    popover->popoverWindow()->setContentSize(filters->contentSize());
    filtersSelectPopover_ = popover;
    View* anchor = top ? static_cast<View*>(top->filtersButton()) : view();
    PopoversManager::sharedPopoverManager()->presentPopover(popover, anchor, anchor, TLPopoverArrowDirectionUp);
}

void TLBillsViewController::transactionTypeDidSelected(qint32 mask)
{
    // The popover's kind buttons and the type menu both end in setTypeMask. The mask is not
    // written to the settings, unlike the order of the cards.
    cards_->setTypeMask(mask);
}

void TLBillsViewController::tapCloseFiltersWindow()
{
    PopoversManager::sharedPopoverManager()->dismissAllPopovers();
}

void TLBillsViewController::sortFieldNameDidSelected(const QString& field)
{
    // The key is saved for the next buildView, which reads it back. Without a user the cards still
    // take the new order, but it is not stored.
    if (auto user = currentUser(); user && user->appSettings()) {
        user->appSettings()->setScheduledTransactionsHistorySortAttr(field);
        TalloraManager::sharedManager()->saveData();
    }
    cards_->setSortByFieldName(field);
}

void TLBillsViewController::sortOrderDidSelected(bool ascending)
{
    if (auto user = currentUser(); user && user->appSettings()) {
        user->appSettings()->setScheduledTransactionsHistorySortAsc(ascending);
        TalloraManager::sharedManager()->saveData();
    }
    cards_->setIsAscending(ascending);
}

void TLBillsViewController::scheduledTransactionTypeDidSelected(int mask)
{
    cards_->setTypeMask(mask);
}

// ---- panels --------------------------------------------------------------------------------------

TLBillsInfoPanelController* TLBillsViewController::panel(int n) const
{
    // Numbers other than 1 and 2 give null, and so does either panel before the view is built.
    return n == 1 ? panel1_.get() : n == 2 ? panel2_.get() : nullptr;
}

std::unique_ptr<TimePeriodSelectMenuController> TLBillsViewController::periodMenuForPanel(int n)
{
    view();
    auto menu = TimePeriodSelectMenuController::createPopupMenuWithDelegate(this);
    // The identifier carries the panel's number to the selection callback, which reads it back
    // through panelNumber.
    menu->setIdentifier(n);
    TLBillsInfoPanelController* mine = panel(n);
    TLBillsInfoPanelController* other = panel(n == 1 ? 2 : 1);
    if (mine)
        menu->setTimePeriod(mine->timePeriod());
    // With panel 1 on period 0 and panel 2 on period 1, the menu for panel 1 marks 0 and disables
    // 1. That way the user cannot give both panels the same period.
    if (other)
        menu->disableTimePeriod(other->timePeriod());
    return menu;
}

void TLBillsViewController::onIndicatorViewClick(TLIndicatorView* v, int button)
{
    if (button != 0)
        return;
    // Any view other than the second indicator counts as panel 1.
    const int n = bottomBar() && v == bottomBar()->infoView2() ? 2 : 1;
    auto menu = periodMenuForPanel(n);
    menu->showInView(v ? static_cast<View*>(v->changeButton()) : view());
}

void TLBillsViewController::timePeriodSelectViewControllerDidSelectTimePeriod(TimePeriodSelectMenuController* menu, int period)
{
    auto* facade = TalloraManager::sharedManager();
    // Without a menu the number is 0 and neither panel changes. For 1 and 2 the panel recounts at
    // once, and the period goes to the facade so that takeStoredPanelPeriods finds it later.
    const int n = menu ? menu->panelNumber() : 0;
    if (n == 1) {
        panel1_->setTimePeriod(period);
        if (facade)
            facade->setScheduledTransactionPanel1TimePeriod(period);
    } else if (n == 2) {
        panel2_->setTimePeriod(period);
        if (facade)
            facade->setScheduledTransactionPanel2TimePeriod(period);
    }
    if (facade)
        facade->saveData();
}

void TLBillsViewController::onBottomViewClick(TLBottomBarViewController* bottom, int button)
{
    if (button != 3 || !bottom)
        return;
    auto menu = TLPopupMenuController::create();
    // The values 0, 1 and 2 are passed on as the kind of the new schedule, so they must match the
    // kinds of TransactionsVC.
    menu->setMenuArray({TLPopupMenuController::dictionaryWithLabel(LSTR(QStringLiteral("LBL_EXPENSE_TITLE2")), 0),
                        TLPopupMenuController::dictionaryWithLabel(LSTR(QStringLiteral("LBL_ACTIONSHEET_TRANS2")), 1),
                        TLPopupMenuController::dictionaryWithLabel(LSTR(QStringLiteral("LBL_ACTIONSHEET_TRANS3")), 2)});
    menu->showInView(bottom->addNewEntity());
    // Read once showInView has returned; no selected item means that nothing is created. The entry
    // is found again by its title, so the labels have to differ from one another in each language.
    if (auto* item = menu->selectedMenuItem())
        for (const auto& e : menu->menuArray())
            if (e.value(kTLPopupMenuLabelKey).toString() == item->title())
                tapCreateScheduledTransaction(e.value(kTLPopupMenuValueKey).toInt());
}

// ---- actions -------------------------------------------------------------------------------------

bool TLBillsViewController::refuseAtLimit()
{
    // Creating, duplicating and converting ask this first; editing does not, as it adds no
    // schedule. The alert already appears when the count equals kLimit. Without a manager the list
    // is empty and nothing is refused.
    if (allSchedules().size() < size_t(kLimit))
        return false;
    answerAlert(QStringLiteral("ALERT_ST_LIMIT"), QString(), nullptr);
    return true;
}

void TLBillsViewController::answerAlert(const QString& message, const QString& action, std::function<void()> onAction)
{
    TransactionAlert alert;
    alert.messageKey = message;
    // An empty action makes a plain notice with an OK button; otherwise the same button reads
    // Cancel beside the action.
    alert.cancelKey = action.isEmpty() ? QStringLiteral("BTN_OK") : QStringLiteral("BTN_CANCEL");
    alert.actionKey = action;
    alert.action = std::move(onAction);
    // The alert has no window to belong to while this screen's view is not loaded.
    alert.window = isViewLoaded() ? view()->window() : nullptr;
    TransactionAlerts::show(alert);
}

TransactionsVC* TLBillsViewController::openWindow(std::unique_ptr<TransactionsVC> window)
{
    // The delegate is set before the window is shown, so the form's reports of a create, update or
    // delete arrive here. The result may be null, as tapCreateScheduledTransaction allows for.
    window->setDelegate(this);
    lastWindow_ = presentWindow(std::move(window), isViewLoaded() ? view()->window() : nullptr);
    return lastWindow_;
}

void TLBillsViewController::tapCreateScheduledTransaction(int kind)
{
    if (refuseAtLimit())
        return;
    // A transfer needs a second account. With a single one the user is told so, and no window
    // opens.
    if (kind == TransactionsVC::Transfer) {
        auto user = currentUser();
        if (user && user->accounts().size() == 1) {
            answerAlert(QStringLiteral("ALERT_ST_TRANSFER_NEED_2_ACCOUNTS"), QString(), nullptr);
            return;
        }
    }
    auto* w = openWindow(TransactionsVC::createWithAccount(nullptr, true, kind));
    // The picked date is a midnight; 43200 s later is noon, so 5 May 00:00 becomes 5 May 12:00. A
    // clock change of an hour still leaves it on the same day. With the calendars off the form
    // keeps its own date.
    if (w && calendarIsOn_)
        if (auto picked = getCurrentSelectedCalendar()->selectedDate())
            w->setExecuteDate(picked->dateByAddingTimeInterval(43200));
}

void TLBillsViewController::tapEditTransaction()
{
    if (!selected_)
        return;
    // No account is given: the schedule handed over on the next line is the one to edit. The kind
    // must fit it, hence kindOfSchedule.
    auto window = TransactionsVC::createWithAccount(nullptr, true, kindOfSchedule(selected_));
    window->setTransactionToEdit(selected_);
    openWindow(std::move(window));
}

void TLBillsViewController::tapDuplicateTransaction()
{
    // A copy is one more schedule, so the limit applies here too.
    if (!selected_ || refuseAtLimit())
        return;
    auto window = TransactionsVC::createWithAccount(selected_->account(), true, kindOfSchedule(selected_));
    window->setTransactionToDuplicate(selected_);
    openWindow(std::move(window));
}

void TLBillsViewController::tapDeleteTransaction()
{
    if (!selected_)
        return;
    // The alert works on this copy of the pointer: a card selected before the answer does not
    // change which schedule is deleted. The action does not use the screen, so it needs no check
    // that the screen still exists.
    auto s = selected_;
    answerAlert(QStringLiteral("ALERT_DELETE_ST"), QStringLiteral("BTN_DELETE"), [s] {
        if (auto part = TalloraManagerST::shared())
            part->deleteScheduledTransactionHandler(s);
    });
}

void TLBillsViewController::tapSkipTransaction()
{
    if (!selected_)
        return;
    auto s = selected_;
    const qint64 w = s->waitingExecutesCount();
    const OptionalDate e = s->executeDate();
    const OptionalDate l = s->lastExecuteDate();
    const bool r = s->isRepeatable();
    // A one-off with nothing waiting. It may be skipped, with the text for a last payment.
    const bool onceDone = !r && w <= 0;
    const bool beyond = l && e && *e > *l && w == 0;
    // The next date is the series' last: with 30 June for both and nothing waiting, this skip ends
    // the series.
    const bool atEnd = l && e && *e == *l && w == 0;
    const bool within = l && e && *e <= *l;
    const bool endless = r && !l;
    // Only a repeating series that has an end, has nothing waiting and has no next date up to that
    // end fails all four tests. An end of 30 June with the next date on 1 July is such a case: the
    // user is asked about deleting instead.
    if (!(w > 0 || onceDone || within || endless)) {
        // A series whose end has passed with nothing waiting: nothing is left to skip.
        tapDeleteTransaction();
        return;
    }
    // A last payment has no date after it, so its text names none. Otherwise the first and second
    // waiting dates are filled in, which is why the text is localised here and not left as a key.
    const QString message = beyond || onceDone || atEnd
                                ? LSTR(QStringLiteral("ALERT_SKIP_PAYMENT_LAST_PAYMENT"))
                                : fillPlaceholders(LSTR(QStringLiteral("ALERT_SKIP_PAYMENT_NEXT_PAYMENT_DATE")),
                                                   {stringDateValue(s->firstWaitingExecuteDate()), stringDateValue(s->secondWaitingExecuteDate())});
    TransactionAlert alert;
    alert.messageKey = message;
    alert.cancelKey = QStringLiteral("BTN_CANCEL");
    alert.actionKey = QStringLiteral("BTN_SKIP_SCHEDULED_TRANSACTION");
    alert.action = [s] {
        if (auto part = TalloraManagerST::shared())
            part->skipScheduleTransaction(s);
    };
    alert.window = isViewLoaded() ? view()->window() : nullptr;
    TransactionAlerts::show(alert);
}

void TLBillsViewController::executeTransaction(const std::shared_ptr<ScheduledTransactionHandler>& s)
{
    if (!s)
        return;
    const OptionalDate e = s->executeDate();
    // Asks first only if nothing is waiting and the date is still ahead. Due tomorrow with none
    // waiting brings the question; with one waiting, or with no date at all, the window opens
    // directly. The moment is compared and not the day, so a time later today also counts as
    // ahead.
    if (s->waitingExecutesCount() <= 0 && e && *e > planning::now()) {
        QPointer<TLBillsViewController> self(this);
        // The answer calls back into the screen, which may have been closed meanwhile, so it is
        // held through a QPointer.
        answerAlert(QStringLiteral("ALERT_EXECUTE_FEATURE_ST"), QStringLiteral("BTN_EXECUTE"), [self, s] {
            if (self)
                self->showViewToExecuteScheduledTransaction(s);
        });
        return;
    }
    showViewToExecuteScheduledTransaction(s);
}

void TLBillsViewController::showViewToExecuteScheduledTransaction(const std::shared_ptr<ScheduledTransactionHandler>& s)
{
    if (!s)
        return;
    // Exact classes again: kindOfSchedule would take an unknown kind for an expense, so such a
    // schedule is turned away before a window is made.
    const auto& type = typeid(*s);
    if (type != typeid(ScheduledWithdrawTransactionHandler) && type != typeid(ScheduledDepositTransactionHandler)
        && type != typeid(ScheduledTransferTransactionHandler))
        return;
    // The flag is false here and true for the windows that create, edit, duplicate or convert. The
    // window is also presented without openWindow, so this screen does not become its delegate.
    auto window = TransactionsVC::createWithAccount(s->account(), false, kindOfSchedule(s));
    window->executeTransaction(s);
    lastWindow_ = presentWindow(std::move(window), isViewLoaded() ? view()->window() : nullptr);
}

void TLBillsViewController::convertTransactionToScheduled(const std::shared_ptr<Transaction>& t)
{
    if (!t || refuseAtLimit())
        return;
    // The receiving half of a transfer is replaced by its sending half, so the form starts from
    // the sender's account. Without a linked sender the receiving half itself is used.
    std::shared_ptr<Transaction> source = t;
    if (auto in = std::dynamic_pointer_cast<TransferDepositTransaction>(t); in && in->senderTransaction())
        source = in->senderTransaction();
    // Either half makes a transfer, and the casts for them come first. Income asks for the exact
    // class DepositTransaction, so a class derived from it stays an expense.
    int kind = TransactionsVC::Expense;
    if (std::dynamic_pointer_cast<TransferWithdrawTransaction>(source) || std::dynamic_pointer_cast<TransferDepositTransaction>(source))
        kind = TransactionsVC::Transfer;
    else if (typeid(*source) == typeid(DepositTransaction))
        kind = TransactionsVC::Income;
    auto window = TransactionsVC::createWithAccount(source->account(), true, kind);
    window->setTransactionToConvert(source);
    openWindow(std::move(window));
    // Sent after the window has opened and not when the limit refused, so a refusal leaves the
    // user in the section they came from.
    NotificationCenter::defaultCenter().postNotificationName(kChangeAppModeNotification, ValueObject::make(qlonglong(AppModeScheduled)));
}

void TLBillsViewController::performCardAction(ScheduledCardAction action, const std::shared_ptr<ScheduledTransactionHandler>& s)
{
    // Has to come first: skip, edit, duplicate and delete read selected_, and only execute is
    // handed the schedule.
    selected_ = s;
    switch (action) {
    case ScheduledCardAction::Execute: executeTransaction(s); break;
    case ScheduledCardAction::Skip: tapSkipTransaction(); break;
    case ScheduledCardAction::Edit: tapEditTransaction(); break;
    case ScheduledCardAction::Duplicate: tapDuplicateTransaction(); break;
    case ScheduledCardAction::Delete: tapDeleteTransaction(); break;
    }
}

// ---- forms -----------------------------------------------------------------------------------------

void TLBillsViewController::transactionContollerNeedDismiss(TransactionBaseVC* form)
{
    // The request is passed up to the form's parent; a form without one gets no answer.
    if (form && form->parent())
        form->parent()->transactionContollerNeedDismiss(form);
}

void TLBillsViewController::transactionContollerNeedNewOne(TransactionBaseVC* form)
{
    if (form && form->parent())
        form->parent()->transactionContollerNeedNewOne(form);
}

void TLBillsViewController::refreshCardsALittleLater()
{
    // The cards are searched again half a second after the form is dismissed, if the screen still
    // exists. The search mode is worked out from the string at that time, so a text typed in
    // between is respected.
    QPointer<TLBillsViewController> self(this);
    TLDelayedPerform::perform(0.5, [self] {
        if (!self)
            return;
        self->cards_->setIsSearchMode(!self->cards_->searchString().isEmpty());
        self->cards_->updateTransactionsArray();
    });
}

void TLBillsViewController::createScheduledTransactionControllerDidCreate(ScheduledTransactionVC* form, const std::shared_ptr<ScheduledTransactionHandler>&)
{
    if (form)
        form->dismiss();
    refreshCardsALittleLater();
}

void TLBillsViewController::createScheduledTransactionControllerDidUpdate(ScheduledTransactionVC* form, const std::shared_ptr<ScheduledTransactionHandler>&)
{
    if (form)
        form->dismiss();
    refreshCardsALittleLater();
}

void TLBillsViewController::createScheduledTransactionControllerDidDelete(ScheduledTransactionVC* form, const std::shared_ptr<ScheduledTransactionHandler>&)
{
    if (form)
        form->dismiss();
}

// ---- state -----------------------------------------------------------------------------------------

void TLBillsViewController::updateHelp()
{
    // Counts the schedules in the store, not the cards shown: a filter or a search without results
    // does not bring up the help. With no schedules there is nothing to search, so the field is
    // disabled.
    const bool none = allSchedules().empty();
    if (none)
        showHelp();
    else
        hideHelp();
    if (TextField* search = searchField())
        search->setEnabled(!none);
}

bool TLBillsViewController::focusOnSearchField()
{
    return TLContentBaseViewController::focusOnSearchField();
}

View* TLBillsViewController::transactionsTable() const
{
    // Answers with the first calendar's grid, or null before buildView has made the calendars.
    return calendars_[0] ? calendars_[0]->miniView() : nullptr;
}
