#pragma once
// A graphical date picker: a month calendar and, when asked for, a clock of
// hours, minutes and seconds. Its date is an instant; the calendar shows it
// in the local time zone. Before a date the user moves to is shown, the
// delegate may look at (and change) the proposal; then the action is sent.
#include "platform/foundation/Date.h"
#include "platform/ui/Controls.h"

class QCalendarWidget;
class QTimeEdit;

namespace platform::ui {

class DatePicker;

class DatePickerCellDelegate {
public:
    virtual ~DatePickerCellDelegate() = default;
    virtual void datePickerCellValidateProposedDateValue(DatePicker* picker, Date& proposed, double& timeInterval) = 0;
};

class DatePicker : public Control {
    Q_OBJECT
public:
    enum Elements : unsigned {
        HourMinuteElements = 12,
        HourMinuteSecondElements = 14,
        YearMonthElements = 192,
        YearMonthDayElements = 224,
    };

    explicit DatePicker(const Rect& frame = {0, 0, 152, 140});

    Date dateValue() const { return date_; }
    void setDateValue(const Date& d);
    unsigned datePickerElements() const { return elements_; }
    void setDatePickerElements(unsigned e);
    DatePickerCellDelegate* delegate() const { return delegate_; }
    void setDelegate(DatePickerCellDelegate* d) { delegate_ = d; }

    // The user picks the date (as a click on a day or an edit of the clock does).
    void userPickedDate(const Date& d);

    // The smallest size that shows the month grid whole (weekday headers
    // included) and, beside it, the clock, at least the given size.
    Size fittingSize(const Size& atLeast) const;

    QCalendarWidget* calendarWidget() const { return calendar_; }
    QTimeEdit* timeEdit() const { return clock_; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void layoutParts();
    void showDate();
    Date date_ = Date::now();
    unsigned elements_ = YearMonthDayElements;
    DatePickerCellDelegate* delegate_ = nullptr;
    QCalendarWidget* calendar_ = nullptr;
    QTimeEdit* clock_ = nullptr;
    bool updating_ = false;
};

} // namespace platform::ui
