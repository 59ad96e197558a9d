#pragma once
// A compact date entry: day, month and year segments in the order of the
// user's short date format, separated by its date separator. Values of 0 mean
// "no value" and show as dashes. Each control keeps its own day limit (the
// days of its own month and year), so one control never refuses a day because
// another shows a shorter month. A year typed outside the years every date
// entry takes is not taken: the control is flagged and says why under it.
#include "app/toolkit/fields/SegmentedFieldControl.h"
#include "platform/foundation/Date.h"

// The days of a month of a year: 29 for February of a leap year (year 0
// counts as one), 31 for month 0 (no month given), 0 for any other month.
int numberofDayInMonthForYear(int month, int year);

class CustomDateControl : public SegmentedFieldControl {
    Q_OBJECT
public:
    enum Kind { Day = 0, Month = 1, Year = 2 };
    // The years every date entry of the program takes.
    static constexpr int kFirstYear = 1000;
    static constexpr int kLastYear = 9999;
    // Flags a date entry and says under it that the year typed was not taken.
    static void refuseTypedYear(platform::ui::View* entry);

    explicit CustomDateControl(const platform::ui::Rect& frame = {});

    int day() const { return day_; }
    int month() const { return month_; }
    int year() const { return year_; }
    void setDay(int d);
    // A day beyond the month's days is lowered to them.
    void setMonth(int m);
    void setYear(int y);
    // The day, month and year of the date (local time zone) together.
    void setDate(const Date& date);
    // 00:00:00 of the shown day in the current calendar's time zone.
    OptionalDate date() const;

    // The screen position of each kind of segment, and the kind at a position.
    int positionOf(Kind k) const { return positions_[k]; }
    Kind kindAt(int position) const;
    // The most a typed day may be now.
    int dayMaximum() const { return dayMax_; }
    // Typed limits of a kind (the day's from this control's month and year).
    std::pair<int, int> limitsOf(Kind k) const;

    static QString dayString(int v);
    static QString monthString(int v);
    static QString yearString(int v);

    // The locale's segment order and separator, read again.
    void determineDateFormatInfo();
    void updateCells() override;
    void updateStepperValue() override;
    void handleKeyUpDown(int step) override;
    void handleStepperValue(int value) override;

protected:
    bool shouldChangeSegment(int position, int start, int length, const QString& replacement) override;
    bool acceptNewValueInSelectedCell(const QString& editorText) override;
    bool postsEndNoticeFor(bool) const override { return true; }
    void interiorDesign() override;

private:
    void setValue(Kind k, int v);
    int valueOf(Kind k) const;
    int day_ = 0, month_ = 0, year_ = 0;
    int dayMax_ = 31;
    int positions_[3] = {1, 0, 2};
};

// The date separator the control shows: the short format's, without the
// direction marks some right-to-left locales put around it.
QString dateSeparatorForControl();
