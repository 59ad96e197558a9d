#pragma once
// One month calendar of the bills screen. CalendarViewController keeps the
// month shown and the day picked and fills its CalendarMiniView: the month's
// title, the weekday names and 42 CalendarCellView days (outside days grey,
// today ringed, past days dimmed, the picked day filled, a dot where a
// schedule falls due: grey when done, red when waiting, blue when to come).
//
// Keyboard: the calendar takes the focus; the arrows move the picked day by
// one day or one week (into the next or previous month too), Return picks it.
// A click picks a day; a press held on a day that is not past asks for the
// forecast of that day. The calendar reads "now" from the planning clock.
#include "app/planning/bills/BillsCalendarModel.h"
#include "app/toolkit/TLViewController.h"

#include <QPointer>

class CalendarViewController;
class CalendarMiniView;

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
    const bills::CalendarDay& day() const { return day_; }
    void setDay(const bills::CalendarDay& day, bool selected);
    bool isSelected() const { return selected_; }
    bool isFlipped() const override { return true; }
    // The colour of the dot, invalid for none.
    static QColor dotColor(bills::DayDot dot);

protected:
    void drawRect(const Rect& dirty, platform::ui::DrawContext& ctx) override;
    // The tooltip (the date of a day with a dot) is written when asked for.
    bool event(QEvent* e) override;

private:
    bills::CalendarDay day_;
    bool selected_ = false;
};

class CalendarMiniView : public View {
    Q_OBJECT
public:
    static constexpr double kWidth = 525;
    static constexpr double kHeight = 300;
    explicit CalendarMiniView(CalendarViewController* owner);
    bool isFlipped() const override { return true; }
    bool acceptsFirstResponder() const override { return true; }
    bool keyDown(QKeyEvent* event) override;
    bool mouseDown(const platform::ui::MouseEvent& e) override;
    bool mouseUp(const platform::ui::MouseEvent& e) override;
    const std::vector<CalendarCellView*>& cells() const { return cells_; }
    TextField* titleLabel() const { return title_; }
    CalendarCellView* cellAt(Point p) const;

protected:
    void drawRect(const Rect& dirty, platform::ui::DrawContext& ctx) override;

private:
    friend class CalendarViewController;
    QPointer<CalendarViewController> owner_;
    TextField* title_ = nullptr;
    std::vector<TextField*> weekdays_;
    std::vector<CalendarCellView*> cells_;
    int pressTimer_ = 0;
    bool pressFired_ = false;
};

class CalendarViewController : public TLViewController {
    Q_OBJECT
public:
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
    void longPressOnCell(CalendarCellView* cell);

protected:
    View* buildView() override;

private:
    void showMonth(int year, int month);
    void fillCells();

    CalendarViewControllerDelegate* delegate_ = nullptr;
    CalendarViewControllerDelegate* backup_ = nullptr;
    CalendarMiniView* mini_ = nullptr;
    bills::MonthGrid grid_;
    // Whether grid_ carries the dots of the schedules (cleared when it is built again).
    bool marked_ = false;
    OptionalDate selected_;
};
