#pragma once
// The scheduled-transactions section ("bills"): up to four consecutive month
// calendars above the cards of the schedules, the top bar's month navigator,
// search, sort and type filter, and two bottom read-outs of what falls due
// in a period each. From here the user creates scheduled expenses, incomes
// and transfers (Ctrl+E, Ctrl+I, Ctrl+T or the add menu), and from a card
// pays, skips, edits, duplicates or deletes one; a long press on a day to
// come shows the forecast balances of that day.
//
// The screen keeps the calendars consecutive: picking a day in calendar k
// moves the calendars to its right to the following months and clears the
// pick of the others; navigator clicks while a move settles (0.5 s) are
// dropped. How many calendars show is the container's one count.
#include "app/planning/bills/BillsMenus.h"
#include "app/planning/bills/CalendarViewController.h"
#include "app/planning/bills/TLTransactionTileViewController.h"
#include "app/planning/scheduled/ScheduledTransactionVC.h"
#include "app/shell/TLContentBaseViewController.h"
#include "app/transactions/lists/TransactionChooserDelegates.h"

#include <array>
#include <memory>

class AnimatedCalendarContainerView;
class TLBillCalendarView;
class TLBillsInfoPanelController;
class TransactionsVC;
class TLForeCastPopoverController;
class CustomPopoverController;
class UIForecastViewController;

class TLBillsViewController : public TLContentBaseViewController,
                              public CalendarViewControllerDelegate,
                              public TimePeriodSelectMenuControllerDelegate,
                              public ScheduledTransactionTypeSelectMenuControllerDelegate,
                              public ScheduledTransactionsSortSelectMenuControllerDelegate,
                              public TransactionViewControllerDelegate,
                              public CreateScheduledTransactionControllerDelegate,
                              public TransactionFiltersViewControllerDelegate {
    Q_OBJECT
public:
    static constexpr long kFirstCalendarTag = 54321;
    static constexpr int kLimit = 999;
    static constexpr double kCalendarAreaHeight = CalendarMiniView::kHeight + 26;

    TLBillsViewController();
    ~TLBillsViewController() override;
    // Makes this the screen of the scheduled section, with its forms.
    static void registerInScheduledSection();

    // ---- calendars -------------------------------------------------------------------------------
    CalendarViewController* calendar(int n) const { return n >= 1 && n <= 4 ? calendars_[size_t(n - 1)].get() : nullptr; }
    CalendarViewController* getCurrentSelectedCalendar() const;
    int currentSelectedCalendar() const { return current_; }
    int getCurrentNumberOfAvailableCalendars();
    AnimatedCalendarContainerView* calendarsAnimFrameView() { view(); return container_; }
    TLBillCalendarView* calendarFrameView() { view(); return calendarFrame_; }
    bool areCalendarsHidden() const { return !calendarIsOn_; }
    bool nextMonthUpdateFinished() const { return nextMonthUpdateFinished_; }
    void setSelectedCalendarsDate(const Date& date);
    void putBackDelegates();
    void showCalendarView();
    void hideCalendarView();
    void refreshCalendarViewControllers() override;
    // The calendars follow the width of the cards' area.
    void layoutCalendars();

    // ---- cards, panels, menus ----------------------------------------------------------------------
    TLTransactionTileViewController* transactionsScrollViewController() { view(); return cards_.get(); }
    TLBillsInfoPanelController* panel(int n) const;
    const std::shared_ptr<ScheduledTransactionHandler>& selectedTransaction() const { return selected_; }
    void setSelectedTransaction(const std::shared_ptr<ScheduledTransactionHandler>& s) { selected_ = s; }
    // The menus as they open (tests read them without popping them up).
    std::unique_ptr<TimePeriodSelectMenuController> periodMenuForPanel(int panel);
    std::unique_ptr<ScheduledTransactionsSortSelectMenuController> sortMenu();
    std::unique_ptr<ScheduledTransactionTypeSelectMenuController> typeMenu();

    // ---- actions ---------------------------------------------------------------------------------
    void tapCreateScheduledTransaction(int kind);
    void tapEditTransaction();
    void tapDuplicateTransaction();
    void tapDeleteTransaction();
    void tapSkipTransaction();
    void executeTransaction(const std::shared_ptr<ScheduledTransactionHandler>& s);
    void showViewToExecuteScheduledTransaction(const std::shared_ptr<ScheduledTransactionHandler>& s);
    void convertTransactionToScheduled(const std::shared_ptr<Transaction>& t) override;
    void performCardAction(ScheduledCardAction action, const std::shared_ptr<ScheduledTransactionHandler>& s);
    // The window last opened from here.
    TransactionsVC* lastWindow() const { return lastWindow_; }
    // How windows are shown (tests keep them instead of running them modally).
    using WindowPresenter = std::function<TransactionsVC*(std::unique_ptr<TransactionsVC>, platform::ui::Window*)>;
    static void setWindowPresenter(WindowPresenter presenter);
    // Opens the forecast of the day (a popover at the anchor).
    UIForecastViewController* showForecast(const Date& date, View* anchor);

    // ---- bars ------------------------------------------------------------------------------------
    void onTopBarDatePickerViewPrev(TLCalendarNavigationView*) override;
    void onTopBarDatePickerViewCurrent(TLCalendarNavigationView*) override;
    void onTopBarDatePickerViewNext(TLCalendarNavigationView*) override;
    void onSearchTextChanged(TLSearchView*) override;
    void onSearchViewCleared(TLSearchView*) override;
    void onSortView(TLTopBarViewController*) override;
    void onFilterView(TLTopBarViewController*) override;
    void onBottomViewClick(TLBottomBarViewController*, int button) override;
    void onIndicatorViewClick(TLIndicatorView* view, int button) override;
    void setSearchText(const QString& text);

    // ---- delegates ---------------------------------------------------------------------------------
    void calendarViewControllerDidSelectDate(CalendarViewController* c, const Date& date) override;
    void calendarViewControllerDidUpdateLabels(CalendarViewController* c, const QString& text) override;
    void calendarViewControllerWantsForecast(CalendarViewController* c, const Date& date, View* anchor) override;
    void timePeriodSelectViewControllerDidSelectTimePeriod(TimePeriodSelectMenuController* menu, int period) override;
    void scheduledTransactionTypeDidSelected(int mask) override;
    // The filters popover (kind buttons only, no refunds).
    void transactionTypeDidSelected(qint32 mask) override;
    void tapCloseFiltersWindow() override;
    CustomPopoverController* filtersSelectPopover() const { return filtersSelectPopover_.get(); }
    void sortFieldNameDidSelected(const QString& field) override;
    void sortOrderDidSelected(bool ascending) override;
    void transactionContollerNeedDismiss(TransactionBaseVC* form) override;
    void transactionContollerNeedNewOne(TransactionBaseVC* form) override;
    void createScheduledTransactionControllerDidCreate(ScheduledTransactionVC* form, const std::shared_ptr<ScheduledTransactionHandler>& h) override;
    void createScheduledTransactionControllerDidUpdate(ScheduledTransactionVC* form, const std::shared_ptr<ScheduledTransactionHandler>& h) override;
    void createScheduledTransactionControllerDidDelete(ScheduledTransactionVC* form, const std::shared_ptr<ScheduledTransactionHandler>& h) override;

    bool focusOnSearchField() override;
    View* transactionsTable() const override;

protected:
    View* buildView() override;

private:
    // The panels' periods from the settings (two different ones).
    void takeStoredPanelPeriods();
    class CardsAdapter;
    void updateHelp();
    void updateNavigatorTitle();
    TransactionsVC* openWindow(std::unique_ptr<TransactionsVC> window);
    bool refuseAtLimit();
    void refreshCardsALittleLater();
    void answerAlert(const QString& message, const QString& action, std::function<void()> onAction);

    std::array<std::unique_ptr<CalendarViewController>, 4> calendars_;
    std::unique_ptr<TLBillsInfoPanelController> panel1_, panel2_;
    std::unique_ptr<TLTransactionTileViewController> cards_;
    std::unique_ptr<CardsAdapter> adapter_;
    AnimatedCalendarContainerView* container_ = nullptr;
    TLBillCalendarView* calendarFrame_ = nullptr;
    std::shared_ptr<ScheduledTransactionHandler> selected_;
    std::shared_ptr<TLForeCastPopoverController> lastForecast_;
    std::shared_ptr<CustomPopoverController> filtersSelectPopover_;
    TransactionsVC* lastWindow_ = nullptr;
    int current_ = 1;
    bool calendarIsOn_ = false;
    bool nextMonthUpdateFinished_ = true;
};
