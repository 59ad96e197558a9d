#pragma once
// The compact date and time entry of the date field: the day, month and year
// (and hour and minute, as asked) in the user's short styles as the rest of
// the system writes them (the year in four digits), stepped with
// the arrow keys or typed; a user change runs the handler. Years run from
// 1000 to 9999, as in every date entry. The elements are
// the date picker's flags: 224 date, 12 time, 236 both, 0 none.
#include "platform/foundation/Date.h"
#include "platform/ui/Controls.h"

#include <functional>

class QDateTimeEdit;

class DateEntryControl : public platform::ui::Control {
    Q_OBJECT
public:
    enum Elements : unsigned { None = 0, HourMinute = 12, YearMonthDay = 224, DateAndTime = 236 };

    explicit DateEntryControl(const platform::ui::Rect& frame = {});

    Date dateValue() const;
    // Sets the shown date without running the handler.
    void setDateValue(const Date& d);
    unsigned datePickerElements() const { return elements_; }
    void setDatePickerElements(unsigned e);
    // The editor's display format for the elements: the user's short date
    // and time styles, the year in four digits.
    static QString displayFormatFor(unsigned elements);
    // The user changed the date (typing or stepping).
    void setDateChangeHandler(std::function<void(DateEntryControl*)> fn) { changed_ = std::move(fn); }
    QDateTimeEdit* qtEditor() const { return edit_; }
    bool acceptsFirstResponder() const override { return true; }

    // A year typed but not taken (a part of one, or outside the years every
    // date entry takes) is shown back as the kept year, with the field
    // flagged and the reason under it; answers whether it was.
    bool refusesTypedYear();

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QDateTimeEdit* edit_;
    // The date itself: the editor shows only some of its parts.
    Date value_ = Date::now();
    unsigned elements_ = YearMonthDay;
    bool settingInCode_ = false;
    std::function<void(DateEntryControl*)> changed_;
};
