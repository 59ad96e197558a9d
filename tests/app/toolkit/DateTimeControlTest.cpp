// The date and time controls driven through the window's field editor with
// real key events and clicks, in several locales.
#include "LocaleScope.h"
#include "TypeKeys.h"
#include "app/toolkit/FieldRefusal.h"
#include "app/toolkit/IOSCompatibility.h"
#include "app/toolkit/fields/CustomDateControl.h"
#include "app/toolkit/fields/CustomTimeControl.h"
#include "core/foundation/StringsLocalizer.h"
#include "platform/foundation/Calendar.h"
#include "platform/ui/FieldEditor.h"
#include "platform/ui/UiClock.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using platform::ui::FieldEditor;
using platform::ui::Rect;

namespace {

// A small form: a text field, the control, a text field, in one window.
template <typename Control>
struct DateControlForm {
    // Gives the controls a real window, because the field editor and the Tab order need one.
    View root{Rect(0, 0, 400, 80)};
    TextField* before = new TextField(Rect(10, 40, 80, 22));
    Control* control = new Control(Rect(100, 40, 10, 10));
    TextField* after = new TextField(Rect(260, 40, 80, 22));
    // The views are added from left to right, and the Tab tests rely on moving through them in
    // that order. Without neighbours the control is the only view that can take keys, which the
    // wrapping test needs. The window is made active because Qt gives keyboard focus only to
    // widgets of the active window.
    explicit DateControlForm(bool withNeighbours = true)
    {
        if (withNeighbours)
            root.addSubview(before);
        root.addSubview(control);
        if (withNeighbours)
            root.addSubview(after);
        root.show();
        QApplication::setActiveWindow(&root);
    }
    // Looks up the editor at each call, since it belongs to the window and is lent to the segment
    // being edited.
    FieldEditor* editor() { return FieldEditor::forView(control); }
    void click(int position)
    {
        // segmentRect answers in the control's own coordinates, which may count y upwards. The
        // conversion needs the control's height and its flipped state to give the point where Qt
        // expects the click.
        const Rect r = control->segmentRect(position);
        const QPointF c = platform::ui::toQtRectF(r, control->height(), control->isFlipped()).center();
        QTest::mouseClick(control, Qt::LeftButton, {}, c.toPoint());
    }
    void type(const QString& text) { typeKeys(editor(), text); }
    // Sends a press and a release together. Arrow keys act on the release, so tests that tell the
    // two apart use QTest::keyPress and QTest::keyRelease.
    void key(Qt::Key k, Qt::KeyboardModifiers m = {}) { QTest::keyClick(editor(), k, m); }
};

// Builds a date at noon in the current calendar. Noon keeps clear of clock changes around
// midnight, which could make the wanted time missing or move it to a neighbouring day. The
// arguments must name a real day, as the result is dereferenced at once.
Date dayOf(int y, int m, int d)
{
    auto cal = Calendar::currentCalendar();
    DateComponents c;
    c.year = y;
    c.month = m;
    c.day = d;
    c.hour = 12;
    return *cal->dateFromComponents(c);
}

} // namespace

// Creates a control under each locale and reads its layout back by position. Positions count in
// reading order, so position 0 is the first segment read even when it is drawn at the right.
TEST(DateControl, SegmentOrderAndSeparatorComeFromTheLocale)
{
    struct Case {
        const char* locale;
        const char* order;  // kinds left to right in logical order: d, m, y
        const char* separator;
    } cases[] = {
        {"en_US", "mdy", "/"}, {"de_DE", "dmy", "."}, {"fr_FR", "dmy", "/"}, {"ja_JP", "ymd", "/"},
        {"ar_EG", "dmy", "/"}, {"he_IL", "dmy", "."},
    };
    for (const Case& c : cases) {
        // The locale has to be in force before the control is made, because the control takes its
        // order and separator from it.
        LocaleScope scope(QString::fromLatin1(c.locale));
        CustomDateControl control;
        QString order;
        // The kind is used as an index into "dmy", so day, month and year must be numbered 0, 1
        // and 2. For en_US the kinds 1, 0, 2 spell "mdy".
        for (int pos = 0; pos < 3; ++pos)
            order += QStringLiteral("dmy").at(control.kindAt(pos));
        EXPECT_EQ(order, QString::fromLatin1(c.order)) << c.locale;
        EXPECT_EQ(control.separatorText(), QString::fromUtf8(c.separator)) << c.locale;
        // A part without a value shows one dash for each digit it can hold: two for the day, four
        // for the year.
        EXPECT_EQ(control.segmentText(control.positionOf(CustomDateControl::Day)), QStringLiteral("--"));
        EXPECT_EQ(control.segmentText(control.positionOf(CustomDateControl::Year)), QStringLiteral("----"));
        // The first segment sits at the left, or at the right when the layout mirrors.
        const bool rtl = QGuiApplication::layoutDirection() == Qt::RightToLeft;
        // Both sides are truth values: position 0 must be left of position 2 exactly when the
        // layout does not mirror.
        EXPECT_EQ(control.segmentRect(0).origin.x < control.segmentRect(2).origin.x, !rtl) << c.locale;
        // Every digit fits its segment.
        const QFontMetricsF fm(platform::ui::systemFont(13));
        // Measured with the 13 point system font, the year segment must have room for four nines.
        EXPECT_GE(control.segmentRect(control.positionOf(CustomDateControl::Year)).size.width, fm.horizontalAdvance(QStringLiteral("9999")));
    }
}

// The ink columns of a picture, left to right: whether any pixel of the
// column is darker than the background.
static std::vector<bool> inkColumns(const QImage& picture)
{
    // One flag for each column, false until a dark pixel is found. Ink means a grey value below
    // 160 of 255, so the faint edges of smoothed glyphs do not count and do not narrow the
    // measured gaps.
    std::vector<bool> ink(size_t(picture.width()), false);
    for (int x = 0; x < picture.width(); ++x)
        for (int y = 0; y < picture.height(); ++y)
            if (qGray(picture.pixel(x, y)) < 160)
                ink[size_t(x)] = true;
    return ink;
}

// A date reads as one word: each separator sits as close to the figure
// before it as to the one after, with no more room than glyphs keep
// between themselves (no space after "12/").
TEST(DateControl, SeparatorsSitEvenlyBetweenTheFigures)
{
    // One locale separates with a slash and the other with a point, two signs of very different
    // width and slant.
    for (const char* locale : {"en_US", "de_DE"}) {
        SCOPED_TRACE(locale);
        LocaleScope scope(QString::fromLatin1(locale));
        CustomDateControl control;
        // A day of 28 fits every month, so the order of these setters cannot cap it. In en_US the
        // picture reads 12/28/2026.
        control.setDay(28);
        control.setMonth(12);
        control.setYear(2026);
        const QImage picture = static_cast<QWidget&>(control).grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The grabbed picture is in device pixels while the rects are in points; k is the number
        // of pixels for each point, 2 on a double density screen.
        const double k = picture.width() / control.width();
        const std::vector<bool> ink = inkColumns(picture);
        // The width of a space, brought to device pixels, is the upper limit for the gaps measured
        // below.
        const double spaceWidth = QFontMetricsF(platform::ui::systemFont(13)).horizontalAdvance(QLatin1Char(' ')) * k;
        for (int i = 0; i < 2; ++i) {
            const platform::ui::Rect r = control.separatorRect(i);
            // The first and last ink columns inside the separator's rect; -1 means that none was
            // found. The sign may be narrower than its rect, so the rect's edges would not do for
            // measuring.
            int first = -1, last = -1;
            for (int x = int(r.origin.x * k); x < int((r.origin.x + r.size.width) * k) && x < picture.width(); ++x)
                if (ink[size_t(x)]) {
                    if (first < 0)
                        first = x;
                    last = x;
                }
            ASSERT_GE(first, 0) << "separator " << i << " is drawn";
            // From the sign's own ink the search walks outwards over blank columns to the nearest
            // ink on each side, which belongs to the neighbouring figures.
            int before = first - 1, after = last + 1;
            while (before >= 0 && !ink[size_t(before)])
                --before;
            while (after < picture.width() && !ink[size_t(after)])
                ++after;
            // Running off either side of the picture would mean there is no figure to measure
            // against, so the test stops here.
            ASSERT_GE(before, 0);
            ASSERT_LT(after, picture.width());
            // Counts the blank columns between two ink columns: a figure ending at 20 and a sign
            // starting at 23 leave 23 - 20 - 1 = 2.
            const int gapBefore = first - before - 1, gapAfter = after - last - 1;
            // The gaps may differ by one point, rounded up to whole pixels, because glyph edges
            // fall on pixel boundaries unevenly.
            EXPECT_LE(std::abs(gapBefore - gapAfter), int(std::ceil(k))) << "separator " << i << ": " << gapBefore << " vs " << gapAfter;
            EXPECT_LT(gapAfter, spaceWidth) << "separator " << i;
        }
    }
}

TEST(DateControl, DaysOfMonthsAndLimits)
{
    // The leap year rule by centuries: 2000 divides by 400 and has 29 days in February, 1900
    // divides only by 100 and has 28.
    EXPECT_EQ(numberofDayInMonthForYear(2, 2000), 29);
    EXPECT_EQ(numberofDayInMonthForYear(2, 1900), 28);
    // Year 0 stands for an empty year in the control. It counts as a leap year, so 29 February can
    // be entered before the year is known.
    EXPECT_EQ(numberofDayInMonthForYear(2, 0), 29);
    // Without a month the limit is the longest one, 31, while a month past 12 has no days at all.
    EXPECT_EQ(numberofDayInMonthForYear(0, 1999), 31);
    EXPECT_EQ(numberofDayInMonthForYear(13, 1999), 0);

    LocaleScope scope(QStringLiteral("en_US"));
    CustomDateControl c;
    c.setDate(dayOf(2023, 5, 10));
    // The new date must be taken as a whole. Checking the 29 against the year 2023 still held from
    // the line before would cap it to 28.
    c.setDate(dayOf(2024, 2, 29));
    EXPECT_EQ(std::make_tuple(c.day(), c.month(), c.year()), std::make_tuple(29, 2, 2024));
    c.setDate(dayOf(2023, 1, 31));
    // Changing the month caps a day that no longer fits: 31 January 2023 becomes 28 February.
    c.setMonth(2);
    EXPECT_EQ(c.day(), 28);
    c.setYear(2024);
    // The cap is not undone. A leap year would allow 29, but the earlier day is forgotten.
    EXPECT_EQ(c.day(), 28);
}

// The day limit has to live in each control. Were it shared, February's 28 would make the form's
// control refuse the 31 typed for January.
TEST(DateControl, EachControlKeepsItsOwnDayLimit)
{
    LocaleScope scope(QStringLiteral("de_DE"));
    DateControlForm<CustomDateControl> form(false);
    CustomDateControl february;
    february.setDate(dayOf(2023, 2, 10));
    form.control->setDate(dayOf(2023, 1, 5));
    february.setMonth(2);  // another control showing February must not cap this one
    form.click(form.control->positionOf(CustomDateControl::Day));
    form.type(QStringLiteral("31"));
    form.key(Qt::Key_Return);
    EXPECT_EQ(form.control->day(), 31);
    EXPECT_EQ(february.dayMaximum(), 28);
}

// Each case sets a date, opens one segment and splits the key into press and release, so the value
// can be read between the two. Days wrap at the length of the shown month: 30 April goes to 1 but
// 30 May to 31. Years do not wrap: 1 stays at 1 on Down, and 9999 goes on to 10000.
TEST(DateControl, ArrowKeysWrapOnKeyUp)
{
    LocaleScope scope(QStringLiteral("en_US"));
    DateControlForm<CustomDateControl> form(false);
    auto& c = *form.control;
    struct Case {
        CustomDateControl::Kind kind;
        int y, m, d;
        Qt::Key key;
        int expected;
    } cases[] = {
        {CustomDateControl::Month, 2023, 11, 1, Qt::Key_Up, 12},
        {CustomDateControl::Month, 2023, 12, 1, Qt::Key_Up, 1},
        {CustomDateControl::Month, 2023, 1, 1, Qt::Key_Down, 12},
        {CustomDateControl::Day, 2023, 4, 30, Qt::Key_Up, 1},
        {CustomDateControl::Day, 2023, 5, 30, Qt::Key_Up, 31},
        {CustomDateControl::Day, 2024, 2, 1, Qt::Key_Down, 29},
        {CustomDateControl::Year, 1, 1, 1, Qt::Key_Down, 1},
        {CustomDateControl::Year, 9999, 1, 1, Qt::Key_Up, 10000},
    };
    for (const Case& k : cases) {
        // The day is emptied first and set last. That way no day from the case before is capped on
        // the way, and the new day is set when its own month and year are in place.
        c.setDay(0);
        c.setYear(k.y);
        c.setMonth(k.m);
        c.setDay(k.d);
        form.click(c.positionOf(k.kind));
        QTest::keyPress(form.editor(), k.key);
        const int before = k.kind == CustomDateControl::Day ? c.day() : k.kind == CustomDateControl::Month ? c.month() : c.year();
        EXPECT_EQ(before, k.kind == CustomDateControl::Day ? k.d : k.kind == CustomDateControl::Month ? k.m : k.y) << "press alone steps nothing";
        QTest::keyRelease(form.editor(), k.key);
        const int after = k.kind == CustomDateControl::Day ? c.day() : k.kind == CustomDateControl::Month ? c.month() : c.year();
        EXPECT_EQ(after, k.expected) << k.kind << " " << k.y << "-" << k.m << "-" << k.d;
        // The step has to reach the open editor as well as the control, or ending the edit would
        // bring back the old text.
        EXPECT_EQ(form.editor()->text(), c.segmentText(c.selected()));
        // Ends the edit so that the next case starts from a closed segment.
        form.key(Qt::Key_Return);
    }
}

TEST(DateControl, TypingRefusalsAndAcceptance)
{
    LocaleScope scope(QStringLiteral("en_US"));
    DateControlForm<CustomDateControl> form(false);
    auto& c = *form.control;
    c.setDate(dayOf(2023, 6, 15));
    const int yearPos = c.positionOf(CustomDateControl::Year);
    const int dayPos = c.positionOf(CustomDateControl::Day);

    // A click selects the whole segment, so the first digit replaces the old text and does not
    // extend it.
    form.click(yearPos);
    form.type(QStringLiteral("25"));
    form.key(Qt::Key_Return);
    EXPECT_EQ(c.year(), 2023) << "a two-digit year is refused";

    form.click(yearPos);
    // The first four digits fill the segment and the fifth is dropped. What is left, 1000, is the
    // smallest year taken.
    form.type(QStringLiteral("10000"));
    EXPECT_EQ(form.editor()->text(), QStringLiteral("1000")) << "a fifth digit is refused";
    form.key(Qt::Key_Return);
    EXPECT_EQ(c.year(), 1000);

    form.click(dayPos);
    form.type(QStringLiteral("x"));
    QTest::keyClick(form.editor(), Qt::Key_Backspace);
    EXPECT_EQ(form.editor()->text(), QStringLiteral("15")) << "letters and deleting change nothing";
    // The first digit replaces the 15. Of the two that follow, the 4 makes 24 and the 5 finds the
    // segment full.
    form.type(QStringLiteral("2"));
    form.type(QStringLiteral("45"));
    EXPECT_EQ(form.editor()->text(), QStringLiteral("24")) << "a third day digit is refused";
    form.key(Qt::Key_Return);
    EXPECT_EQ(c.day(), 24);

    form.click(yearPos);
    // A typed 0 clears the year instead of being refused like 25, and the segment returns to its
    // dashes.
    form.type(QStringLiteral("0"));
    form.key(Qt::Key_Return);
    EXPECT_EQ(c.year(), 0);
    EXPECT_EQ(c.segmentText(yearPos), QStringLiteral("----"));

    // The locale's own digits count as digits.
    form.click(dayPos);
    // These are the Arabic-Indic digits 0 and 9, taken as 9 although the locale in force is en_US.
    form.type(QStringLiteral("\u0660\u0669"));
    form.key(Qt::Key_Return);
    EXPECT_EQ(c.day(), 9);
}

// A year segment takes years from 1000 to 9999; a part of a year or one
// before 1000 is not taken: the kept year shows again and the reason shows
// under the control.
TEST(DateControl, AYearNotTakenSaysWhy)
{
    LocaleScope scope(QStringLiteral("en_US"));
    struct Case {
        const char* typed;
        int year;
        bool refused;
    };
    // 0999 has four digits but the value 999, so the value decides and not the length alone. A
    // refused entry falls back to 2023, the year set before typing.
    const Case cases[] = {{"1800", 1800, false}, {"25", 2023, true}, {"0999", 2023, true}, {"9999", 9999, false}};
    for (const Case& c : cases) {
        // A new window for each case keeps a reason shown by the previous one from being read
        // here.
        DateControlForm<CustomDateControl> form(false);
        auto& control = *form.control;
        control.setDate(dayOf(2023, 6, 15));
        const int yearPos = control.positionOf(CustomDateControl::Year);
        form.click(yearPos);
        form.type(QString::fromLatin1(c.typed));
        form.key(Qt::Key_Return);
        EXPECT_EQ(control.year(), c.year) << c.typed;
        EXPECT_EQ(control.segmentText(yearPos), QString::number(c.year)) << c.typed;
        const QString reason = c.refused ? LSTR(QStringLiteral("LBL_REFUSED_YEAR")) : QString();
        // Runs the event loop until the expected reason shows, or until none shows for an accepted
        // year, and gives up after five seconds. The check after it then reports the mismatch.
        testsupport::spinUntil([&] { return FieldRefusal::shownReason(&form.root) == reason; }, std::chrono::seconds(5));
        EXPECT_EQ(FieldRefusal::shownReason(&form.root), reason) << c.typed;
    }
}

TEST(DateControl, StepperFollowsTheSegmentAndFallsBackToItsMidValue)
{
    LocaleScope scope(QStringLiteral("de_DE"));
    DateControlForm<CustomDateControl> form(false);
    auto* stepper = new platform::ui::Stepper(Rect(0, 0, 15, 22));
    form.root.addSubview(stepper);
    auto& c = *form.control;
    c.setStepper(stepper);
    c.setDate(dayOf(2023, 4, 12));
    // Attaching the stepper also places it: 3 points to the right of the control, rounded down to
    // a whole point.
    EXPECT_DOUBLE_EQ(stepper->x(), std::floor(c.x() + c.width() + 3));
    form.click(c.positionOf(CustomDateControl::Day));
    // Opening a segment gives the stepper that segment's range and value, here the 30 days of
    // April and the 12th.
    EXPECT_DOUBLE_EQ(stepper->maxValue(), 30);
    EXPECT_DOUBLE_EQ(stepper->value(), 12);
    // The stepper follows each key and does not wait for Return: 2 first, then 29, which April
    // still allows.
    form.type(QStringLiteral("2"));
    EXPECT_DOUBLE_EQ(stepper->value(), 2);
    form.type(QStringLiteral("9"));
    EXPECT_DOUBLE_EQ(stepper->value(), 29);
    form.key(Qt::Key_Return);
    form.click(c.positionOf(CustomDateControl::Month));
    // After the 1 the month is valid, but the 3 makes it 13. The stepper then takes its mid value
    // while the control still holds April.
    form.type(QStringLiteral("13"));
    EXPECT_DOUBLE_EQ(stepper->value(), c.stepperMidValue()) << "out of range: back to the mid value";
    form.key(Qt::Key_Return);
    // Return does not take the 13, and the month stays as it was.
    EXPECT_EQ(c.month(), 4);
}

// Walks through the whole form by keyboard in both directions. Inside the control Tab closes one
// segment and opens the next; only from the last segment, or by Backtab from the first, does the
// focus leave the control.
TEST(DateControl, TabAndBacktabMoveThroughSegmentsAndOnToTheForm)
{
    LocaleScope scope(QStringLiteral("en_US"));
    DateControlForm<CustomDateControl> form;
    auto& c = *form.control;
    std::vector<QString> ends;
    // Records each end of editing with the movement that caused it; three segments left by Tab
    // give three entries.
    c.setTextDidEndEditingObserver([&](SegmentedFieldControl*, platform::ui::TextMovement m) { ends.push_back(QString::number(int(m))); });
    form.before->lineEdit()->setFocus();
    // Keys go to the inner QLineEdit, which holds the real keyboard focus of a text field.
    QTest::keyClick(form.before->lineEdit(), Qt::Key_Tab);
    ASSERT_TRUE(c.isUsingFieldEditor());
    EXPECT_EQ(c.selected(), 0);
    form.type(QStringLiteral("7"));
    form.key(Qt::Key_Tab);
    EXPECT_EQ(c.selected(), 1);
    form.type(QStringLiteral("4"));
    form.key(Qt::Key_Tab);
    EXPECT_EQ(c.selected(), 2);
    form.type(QStringLiteral("2025"));
    form.key(Qt::Key_Tab);
    EXPECT_FALSE(c.isUsingFieldEditor());
    EXPECT_TRUE(form.after->lineEdit()->hasFocus()) << "past the last segment: the next field of the form";
    EXPECT_EQ(std::make_tuple(c.month(), c.day(), c.year()), std::make_tuple(7, 4, 2025));
    EXPECT_EQ(ends.size(), 3u);

    // Back in from the field after it: the last segment first.
    QTest::keyClick(form.after->lineEdit(), Qt::Key_Backtab);
    ASSERT_TRUE(c.isUsingFieldEditor());
    // Entering backwards must open the last segment, not the first, so that Backtab visits the
    // segments in reverse.
    EXPECT_EQ(c.selected(), 2);
    form.key(Qt::Key_Backtab);
    form.key(Qt::Key_Backtab);
    EXPECT_EQ(c.selected(), 0);
    form.key(Qt::Key_Backtab);
    EXPECT_TRUE(form.before->lineEdit()->hasFocus());
}

TEST(DateControl, TabFromTheLastSegmentWrapsWithoutOtherKeyViews)
{
    LocaleScope scope(QStringLiteral("ja_JP"));
    DateControlForm<CustomDateControl> form(false);
    // In ja_JP position 2 is the day. With no other view to go to, Tab returns to position 0, the
    // year, and editing goes on.
    form.click(2);
    form.key(Qt::Key_Tab);
    EXPECT_TRUE(form.control->isUsingFieldEditor());
    EXPECT_EQ(form.control->selected(), 0);
}

// The same setters are read back on both clocks. On the 12-hour clock a third segment holds the AM
// or PM marker and the period entry has a value; on the 24-hour clock both are absent.
TEST(TimeControl, TwelveAndTwentyFourHourClocks)
{
    {
        LocaleScope scope(QStringLiteral("en_US"));
        CustomTimeControl t;
        ASSERT_FALSE(t.is24Hour());
        EXPECT_EQ(t.segmentCount(), 3);
        t.setTransactionsTimePeriod(t.pmSymbol());
        // Noon shows as "00", since the hours of this clock run from 0 to 11 in each half of the
        // day.
        t.setHour(12);
        t.setMinute(30);
        t.updateCells();
        EXPECT_EQ(t.segmentText(0), QStringLiteral("00"));
        EXPECT_EQ(t.segmentText(1), QStringLiteral("30"));
        EXPECT_EQ(t.segmentText(2), t.pmSymbol());
        // A stored hour of 0 means no hour and shows dashes, unlike the "00" of noon above.
        t.setHour(0);
        t.setMinute(5);
        t.updateCells();
        EXPECT_EQ(t.segmentText(0), QStringLiteral("--"));
        EXPECT_EQ(t.segmentText(1), QStringLiteral("05"));
        EXPECT_FALSE(t.getDateAsStringObjects().value(QStringLiteral("period")).isNull());
    }
    for (const char* locale : {"de_DE", "fr_FR", "ja_JP"}) {
        LocaleScope scope(QString::fromLatin1(locale));
        CustomTimeControl t;
        EXPECT_TRUE(t.is24Hour()) << locale;
        EXPECT_EQ(t.segmentCount(), 2) << locale;
        t.setHour(14);
        // Minute 0 counts as empty too, so 14:00 shows "14" and "--".
        t.setMinute(0);
        t.updateCells();
        EXPECT_EQ(t.segmentText(0), QStringLiteral("14"));
        EXPECT_EQ(t.segmentText(1), QStringLiteral("--"));
        EXPECT_TRUE(t.getDateAsStringObjects().value(QStringLiteral("period")).isNull()) << locale;
    }
}

// The first part steps with the arrows, the second types hours. The stored hour runs from 0 to 23
// even on a 12-hour clock, so Down from 0 gives 23.
TEST(TimeControl, ArrowsWrapAndTypedHoursFollowTheClock)
{
    LocaleScope scope(QStringLiteral("en_US"));
    DateControlForm<CustomTimeControl> form(false);
    auto& t = *form.control;
    struct Case {
        // The position says which segment is stepped, and the expected values cover both fields.
        // Minutes do not carry: 3:59 steps up to 3:00 and 3:00 steps down to 3:59.
        int position, hour, minute;
        Qt::Key key;
        int hourAfter, minuteAfter;
    } cases[] = {
        {1, 3, 59, Qt::Key_Up, 3, 0}, {1, 3, 0, Qt::Key_Down, 3, 59}, {0, 0, 10, Qt::Key_Down, 23, 10},
    };
    for (const Case& k : cases) {
        t.setHour(k.hour);
        t.setMinute(k.minute);
        form.click(k.position);
        QTest::keyClick(form.editor(), k.key);
        EXPECT_EQ(t.hour(), k.hourAfter);
        EXPECT_EQ(t.minute(), k.minuteAfter);
        form.key(Qt::Key_Return);
    }
    // Hours are typed on the 12-hour clock: 12 is refused, 11 with PM shown is 23.
    t.setHour(15);
    t.setMinute(20);
    t.setTransactionsTimePeriod(t.pmSymbol());
    int notices = 0;
    t.setTextDidEndEditingObserver([&](SegmentedFieldControl*, platform::ui::TextMovement) { ++notices; });
    form.click(0);
    // The typed hour goes from 0 to 11, so noon is entered as 0 with PM. The 12 is dropped and 15
    // stays.
    form.type(QStringLiteral("12"));
    form.key(Qt::Key_Return);
    EXPECT_EQ(t.hour(), 15);
    EXPECT_EQ(notices, 0) << "a refused value posts no end notice";
    form.click(0);
    form.type(QStringLiteral("11"));
    form.key(Qt::Key_Return);
    // PM adds 12 to the typed hour: 11 + 12 = 23.
    EXPECT_EQ(t.hour(), 23);
    EXPECT_EQ(notices, 1);
}

TEST(TimeControl, MarkerSegmentTakesTheFirstLetter)
{
    LocaleScope scope(QStringLiteral("en_US"));
    DateControlForm<CustomTimeControl> form(false);
    auto& t = *form.control;
    t.setHour(9);
    t.setTransactionsTimePeriod(t.amSymbol());
    form.click(2);
    form.type(QStringLiteral("p"));
    // The letter acts at once, without Return: the hour goes from 9 to 9 + 12 = 21, and the editor
    // fills in the whole marker.
    EXPECT_EQ(t.hour(), 21);
    EXPECT_EQ(form.editor()->text(), t.pmSymbol());
    form.type(QStringLiteral("a"));
    EXPECT_EQ(t.hour(), 9);
    // Another letter or a deletion leaves both the hour and the marker as they are, so this
    // segment cannot become empty.
    form.type(QStringLiteral("x"));
    QTest::keyClick(form.editor(), Qt::Key_Backspace);
    EXPECT_EQ(t.hour(), 9);
    EXPECT_EQ(form.editor()->text(), t.amSymbol());
}

TEST(TimeControl, BindingsApplyAndWriteBack)
{
    LocaleScope scope(QStringLiteral("de_DE"));
    DateControlForm<CustomTimeControl> form(false);
    auto& t = *form.control;
    // The model has its values before the control binds, because binding applies the current value
    // straight away.
    platform::ui::BindableValues model;
    model.setValueForKeyPath(QStringLiteral("h"), 7);
    model.setValueForKeyPath(QStringLiteral("m"), 45);
    model.setValueForKeyPath(QStringLiteral("on"), true);
    t.bind(QStringLiteral("hour"), &model, QStringLiteral("h"));
    t.bind(QStringLiteral("minute"), &model, QStringLiteral("m"));
    t.bind(QStringLiteral("enabled"), &model, QStringLiteral("on"));
    EXPECT_EQ(t.hour(), 7);
    EXPECT_EQ(t.segmentText(1), QStringLiteral("45"));
    // A later change in the model reaches the segment's text without a call to updateCells.
    model.setValueForKeyPath(QStringLiteral("h"), 18);
    EXPECT_EQ(t.segmentText(0), QStringLiteral("18"));

    // A typed value goes to the model, and comes back from it.
    form.click(1);
    form.type(QStringLiteral("05"));
    // Return ends the edit and writes 5 to the model under "m".
    form.key(Qt::Key_Return);
    EXPECT_EQ(model.valueForKeyPath(QStringLiteral("m")).toInt(), 5);
    EXPECT_EQ(t.minute(), 5);

    // "date" only redraws; it takes no value.
    model.setValueForKeyPath(QStringLiteral("d"), 1);
    t.bind(QStringLiteral("date"), &model, QStringLiteral("d"));
    // Taken after the binding, so a redraw caused by binding itself is not counted.
    const int redraws = t.bindingRedrawCount();
    model.setValueForKeyPath(QStringLiteral("d"), 1);
    EXPECT_EQ(t.bindingRedrawCount(), redraws) << "no change, no redraw";
    model.setValueForKeyPath(QStringLiteral("d"), 2);
    EXPECT_EQ(t.bindingRedrawCount(), redraws + 1);
    EXPECT_EQ(t.hour(), 18);

    model.setValueForKeyPath(QStringLiteral("on"), false);
    EXPECT_FALSE(t.isEnabled());
    // After unbinding, the 30 set in the model no longer arrives and the 5 typed earlier stays.
    t.unbind(QStringLiteral("minute"));
    model.setValueForKeyPath(QStringLiteral("m"), 30);
    EXPECT_EQ(t.minute(), 5);
    // Counted after the unbind above, so the inner control accounts for the whole difference.
    const int observers = model.observerCount();
    {
        // The model outlives this control. Its destructor has to take the observer out, or the
        // next change in the model would call an object that is gone.
        CustomTimeControl bound;
        bound.bind(QStringLiteral("second"), &model, QStringLiteral("s"));
        EXPECT_EQ(model.observerCount(), observers + 1);
    }
    EXPECT_EQ(model.observerCount(), observers) << "a control that goes unbinds";
}

// Writes and reads both archive forms. initWithCoder is not told which one it gets, so it has to
// recognise the form from the bytes.
TEST(TimeControl, ArchivesKeepTheThreeSettings)
{
    LocaleScope scope(QStringLiteral("en_US"));
    for (bool keyed : {true, false}) {
        CustomTimeControl t;
        t.setShowSeconds(true);
        t.setAlignStepper(true);
        t.setAppearance(1);
        t.setHour(10);
        const QByteArray archive = t.encodeWithCoder(keyed);
        CustomTimeControl back;
        ASSERT_TRUE(back.initWithCoder(archive)) << keyed;
        EXPECT_TRUE(back.showSeconds());
        EXPECT_TRUE(back.alignStepper());
        EXPECT_EQ(back.appearance(), 1);
        // Hour, minute and marker make three. Showing seconds is kept as a setting but adds no
        // segment.
        EXPECT_EQ(back.segmentCount(), 3) << "no seconds segment";
        // The hour of 10 is not part of the archive, and the new control reads 0, which means
        // empty.
        EXPECT_EQ(back.hour(), 0) << "decoding starts afresh";
    }
    CustomTimeControl t;
    t.setAppearance(2);
    QByteArray broken = t.encodeWithCoder(true);
    // Cutting three bytes off the end leaves a plausible start with missing data, unlike the plain
    // text below, which is no archive at all.
    broken.chop(3);
    EXPECT_FALSE(t.initWithCoder(broken));
    EXPECT_FALSE(t.initWithCoder(QByteArray("not an archive")));
    // A failed read must leave the control as it was, so the settings may be assigned only once
    // the archive has been read in full.
    EXPECT_EQ(t.appearance(), 2);
}
