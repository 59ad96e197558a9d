#pragma once
// One month calendar of the bills screen. CalendarViewController keeps the
// month shown and the day picked and fills its CalendarMiniView: the month's
// title, the weekday names and 35 CalendarCellView days of 75 by 75 points
// (today's number bold in the accent colour, past days dimmed, the picked day
// filled, blank cells around the month), the Saturday and Sunday columns
// shaded, and up to three dots a day, one of each colour: red for a payment
// waiting, grey for one done, green for one to come.
//
// Keyboard: the calendar takes the focus; the arrows move the picked day by
// one day or one week (into the next or previous month too), Return picks it.
// A click picks a day (the third click of a run also tells, once, that a held
// press shows the forecast); a press held 0.5 s on a day asks for the
// forecast of that day, or on a past day tells that the forecast looks ahead.
// The calendar reads "now" from the planning clock.
#include "app/planning/bills/BillsCalendarModel.h"
#include "app/toolkit/TLViewController.h"

#include <QPointer>
#include <memory>

class CalendarViewController;
class CalendarMiniView;
class TLPopoverController;

class CalendarViewControllerDelegate {
public:
    virtual ~CalendarViewControllerDelegate() = default;
    virtual void calendarViewControllerDidSelectDate(CalendarViewController*, const Date&) {}
    virtual void calendarViewControllerDidUpdateLabels(CalendarViewController*, const QString&) {}
    // A long press on a day that is not in the past.
    virtual void calendarViewControllerWantsForecast(CalendarViewController*, const Date&, View* anchor) { (void)anchor; }
};

class CalendarCellView : public View {
    Q_OBJECT
public:
    explicit CalendarCellView(const Rect& frame);
    static constexpr double kSize = 75;
    static constexpr double kDot = 11;
    const bills::CalendarDay& day() const { return day_; }
    void setDay(const bills::CalendarDay& day, bool selected);
    bool isSelected() const { return selected_; }
    bool isPressed() const { return pressed_; }
    void setPressed(bool pressed);
    bool isFlipped() const override { return true; }
    // The dots shown, in drawing order (red, grey, green), each at most once.
    std::vector<QColor> dotColors() const;
    // Where dot k is drawn in the cell.
    static Rect dotFrame(int k);

protected:
    void drawRect(const Rect& dirty, platform::ui::DrawContext& ctx) override;
    // The tooltip (the date of a day with a dot) is written when asked for.
    bool event(QEvent* e) override;

private:
    bills::CalendarDay day_;
    bool selected_ = false;
    bool pressed_ = false;
};

class CalendarMiniView : public View {
    Q_OBJECT
public:
    static constexpr double kWidth = 525;
    static constexpr double kCellsTop = 54;
    static constexpr double kHeight = kCellsTop + 5 * CalendarCellView::kSize;
    explicit CalendarMiniView(CalendarViewController* owner);
    bool isFlipped() const override { return true; }
    bool acceptsFirstResponder() const override { return true; }
    bool keyDown(QKeyEvent* event) override;
    bool mouseDown(const platform::ui::MouseEvent& e) override;
    bool mouseUp(const platform::ui::MouseEvent& e) override;
    const std::vector<CalendarCellView*>& cells() const { return cells_; }
    TextField* titleLabel() const { return title_; }
    // The area of the cells, and the shaded Sunday and Saturday columns in it.
    View* calendarCellsFrameView() const { return cellsFrame_; }
    View* weekend1BGView() const { return weekend1_; }
    View* weekend2BGView() const { return weekend2_; }
    CalendarCellView* cellAt(Point p) const;

protected:
    void drawRect(const Rect& dirty, platform::ui::DrawContext& ctx) override;

private:
    friend class CalendarViewController;
    QPointer<CalendarViewController> owner_;
    TextField* title_ = nullptr;
    View* cellsFrame_ = nullptr;
    View* weekend1_ = nullptr;
    View* weekend2_ = nullptr;
    std::vector<TextField*> weekdays_;
    std::vector<CalendarCellView*> cells_;
    int pressTimer_ = 0;
    bool pressFired_ = false;
    QPointer<CalendarCellView> pressed_;
};

class CalendarViewController : public TLViewController {
    Q_OBJECT
public:
    // A press held this long on a day asks for its forecast.
    static constexpr double kLongPress = 0.5;
    static constexpr double kWeekendWidth = 75;
    static constexpr double kWeekendHeight = 375;
    // x of the Sunday and the Saturday column for the first weekday (1 Sunday ... 7 Saturday).
    static double weekend1X(int firstWeekday) { return ((8 - firstWeekday) % 7) * kWeekendWidth; }
    static double weekend2X(int firstWeekday) { return ((14 - firstWeekday) % 7) * kWeekendWidth; }
    CalendarViewController();
    ~CalendarViewController() override;
    static std::unique_ptr<CalendarViewController> create() { return std::make_unique<CalendarViewController>(); }

    CalendarViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(CalendarViewControllerDelegate* d) { delegate_ = d; }
    CalendarViewControllerDelegate* backupDelegate() const { return backup_; }
    void setBackupDelegate(CalendarViewControllerDelegate* d) { backup_ = d; }
    void setViewTag(long tag);
    CalendarMiniView* miniView() { view(); return mini_; }

    int year() const { return grid_.year; }
    int month() const { return grid_.month; }
    // The picked day (midnight), none while nothing is picked here.
    const OptionalDate& selectedDate() const { return selected_; }
    const bills::MonthGrid& grid() const { return grid_; }
    // "Month year" of the month shown.
    QString monthTitle() const;

    // Shows the date's month with the day picked (reports nothing).
    void selectDate(const Date& date);
    // Clears the pick, keeping the month.
    void unSelectAllCells();
    // The user picks a day: the calendar shows it and tells the delegate.
    void pickDate(const Date& date);
    void tapNextMonth();
    void tapPrevMonth();
    // The go-to-date picker, anchored at the view.
    void tapGoToDate(View* anchor);
    // Builds the days again (today, past days and dots follow the store).
    void refreshCalendar();
    // A click on a dated cell: picks its day; the third click of the run
    // shows, once, the help on the forecast.
    void calendarCellDidSelected(CalendarCellView* cell);
    void longPressOnCell(CalendarCellView* cell);
    // The help popover last shown by a calendar (the long-press or third-click tip).
    static std::shared_ptr<TLPopoverController> lastHelpPopover();
    // A new run: the third-click tip may show again.
    static void resetSelectionTip();

protected:
    View* buildView() override;

private:
    void showMonth(int year, int month);
    void fillCells();
    void showHelpTip(CalendarCellView* cell, int arrowDirection);

    CalendarViewControllerDelegate* delegate_ = nullptr;
    CalendarViewControllerDelegate* backup_ = nullptr;
    CalendarMiniView* mini_ = nullptr;
    bills::MonthGrid grid_;
    // Whether grid_ carries the dots of the schedules (cleared when it is built again).
    bool marked_ = false;
    OptionalDate selected_;
};
