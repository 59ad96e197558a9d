/*
 * Keeps a time as a 24-hour hour_, minute_ and second_ and shows hour, minute and, in 12-hour
 * locales, a period segment. Construction and unarchiving both end in finishInit, which reads the
 * locale's format before laying out the segments. A typed value goes straight into the fields when
 * its slot is unbound; when bound it is written to the bound object, and the field follows through
 * observed. updateCells turns the fields back into text, and also decides which period symbol is
 * shown.
 */
#include "app/toolkit/fields/CustomTimeControl.h"

#include "core/foundation/Logging.h"
#include "core/foundation/TLDateUtils.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Locale.h"

using platform::ui::Rect;
using platform::ui::Size;

namespace {
const QString kShowSeconds = QStringLiteral("showSeconds");
const QString kAlignStepper = QStringLiteral("alignStepper");
const QString kAppearance = QStringLiteral("appearance");

// Sets up the shared formatter from scratch at each call, since other code may have changed it in
// between. Fetch it again for each use instead of holding on to the reference.
DateFormatter& shortTimeFormatter()
{
    DateFormatter& f = TLDateUtils::sharedDateFormatter();
    f.reset();
    f.setLocale(Locale::currentLocaleIdentifier());
    f.setDateStyle(DateFormatter::NoStyle);
    f.setTimeStyle(DateFormatter::ShortStyle);
    return f;
}

Calendar gregorianCalendar()
{
    // Hours and days are read by Gregorian rules whatever calendar the user has chosen, but in the
    // user's locale and time zone.
    auto cal = Calendar::currentCalendar();
    return Calendar(Calendar::Gregorian, cal->localeIdentifier(), cal->timeZone());
}
} // namespace

CustomTimeControl::CustomTimeControl(const Rect& frame) : SegmentedFieldControl(frame)
{
    finishInit();
}

// The observers added in bind capture this, so they have to be removed before the object goes
// away.
CustomTimeControl::~CustomTimeControl()
{
    for (const char* name : {"hour", "minute", "second", "date", "enabled"})
        unbind(QString::fromLatin1(name));
}

// Also runs after an archive was read, so it puts the time back to 00:00:00 there too.
// determineTimeFormatInfo has to come before interiorDesign, which needs the symbols, the
// separator and is24Hour_.
void CustomTimeControl::finishInit()
{
    setSelected(0);
    hour_ = minute_ = second_ = 0;
    Control::setEnabled(true);
    determineTimeFormatInfo();
    interiorDesign();
}

void CustomTimeControl::determineTimeFormatInfo()
{
    DateFormatter& f = shortTimeFormatter();
    const QString now = f.stringFromDate(Date::now());
    amStr_ = f.AMSymbol();
    pmStr_ = f.PMSymbol();
    // The format is recognised from a sample, the present time: a text like "3:07 PM" contains a
    // symbol and means 12-hour, "15:07" contains none and means 24-hour.
    is24Hour_ = !now.contains(amStr_) && !now.contains(pmStr_);
    logMessage("NSLog", LogLevel::Detail, "%@\n", QString::fromLatin1(is24Hour_ ? "YES" : "NO"));
    setSeparatorText(QStringLiteral(":"));
    // The type steers the hour conversions: 1 shows 0 to 23 unchanged, 3 shows 0 to 11 twice a
    // day.
    hourType_ = is24Hour_ ? 1 : 3;
}

// Renews the symbols but not is24Hour_ or hourType_, which stay as finishInit set them, together
// with the number of segments.
void CustomTimeControl::refreshSymbols()
{
    DateFormatter& f = shortTimeFormatter();
    amStr_ = f.AMSymbol();
    pmStr_ = f.PMSymbol();
}

void CustomTimeControl::interiorDesign()
{
    const QSizeF two = measure(QStringLiteral("99"));
    const QSizeF am = measure(amStr_), pm = measure(pmStr_);
    const QSizeF sep = measureSeparator(separatorText());
    // The period segment gets the wider symbol's width, so switching between the two does not
    // shift the layout.
    const double wp = std::max(am.width(), pm.width());
    std::vector<Size> sizes = {{two.width(), two.height()}, {two.width(), two.height()}};
    std::vector<QString> texts(2);
    // In 24-hour form there is no third segment, which is why other methods compare segmentCount()
    // with PeriodPosition before touching it.
    if (!is24Hour_) {
        sizes.push_back({wp, pm.height()});
        texts.emplace_back();
    }
    setSegmentTexts(texts);
    layOut(sizes, {true, false}, {sep.width(), sep.height()}, 2 * two.width() + (is24Hour_ ? 0 : wp) + sep.width());
    updateCells();
}

// Type 3 shows 12 as 0 and 15 as 3. Type 2 shows 0 and 12 both as 12, and 15 as 3. Any other type
// leaves the hour as it is.
int CustomTimeControl::hourToLocalizedHour(int h) const
{
    if (hourType_ == 3)
        return h < 12 ? h : h - 12;
    if (hourType_ == 2)
        return h >= 13 ? h - 12 : h == 0 ? 12 : h;
    return h;
}

// The reverse of hourToLocalizedHour, which needs the half of the day as well. With type 3, 3 PM
// gives 15 and 0 PM gives 12; with type 2, 12 AM gives 0 and 12 PM stays 12. The hour must already
// be within the type's range: typedLimits sees to that for typed ones.
int CustomTimeControl::localizedHourToHour(int l, bool pm) const
{
    if (hourType_ == 3)
        return pm ? l + 12 : l;
    if (hourType_ == 2) {
        if (!pm)
            return l == 12 ? 0 : l;
        return l == 12 ? 12 : l + 12;
    }
    return l;
}

QString CustomTimeControl::hourString(int h) const
{
    return QString::asprintf("%02d", hourToLocalizedHour(h));
}

OptionalDate CustomTimeControl::date() const
{
    const Calendar cal = gregorianCalendar();
    // The day is today's, taken at the time of the call; the fields supply the time. second_ has
    // no segment but is carried along.
    DateComponents c = cal.components(CalendarUnitYear | CalendarUnitMonth | CalendarUnitDay, Date::now());
    c.hour = hour_;
    c.minute = minute_;
    c.second = second_;
    return cal.dateFromComponents(c);
}

void CustomTimeControl::setDate(const Date& date)
{
    const DateComponents c = gregorianCalendar().components(CalendarUnitHour | CalendarUnitMinute | CalendarUnitSecond, date);
    hour_ = c.hour;
    minute_ = c.minute;
    second_ = c.second;
    updateCells();
}

// Leaves hour_ and minute_ alone: the date serves timeTextShowsPeriod as the sample to format.
void CustomTimeControl::setTransactionDateForTimePeriod(const OptionalDate& d)
{
    transactionDate_ = d;
    updateCells();
}

// updateCells shows this text in the period segment when the formatted time carries a period and
// that segment is not being edited.
void CustomTimeControl::setTransactionsTimePeriod(const QString& p)
{
    timePeriod_ = p;
    updateCells();
}

// Asks the formatter anew instead of using is24Hour_, with the present time as the sample when no
// transaction date is set.
bool CustomTimeControl::timeTextShowsPeriod() const
{
    DateFormatter& f = shortTimeFormatter();
    const QString r = f.stringFromDate(transactionDate_ ? *transactionDate_ : Date::now());
    return r.contains(f.AMSymbol()) || r.contains(f.PMSymbol());
}

void CustomTimeControl::updateCells()
{
    refreshSymbols();
    logMessage("NSLog", LogLevel::Detail, "Old transaction date is: %@",
               transactionDate_ ? QString::number(transactionDate_->timeIntervalSince1970(), 'f', 0) : QStringLiteral("(null)"));
    const bool P = timeTextShowsPeriod();
    const bool editing = isUsingFieldEditor();
    QString E;
    if (editing) {
        switch (selected()) {
        case HourPosition: E = hourString(hour_); break;
        case MinutePosition: E = QString::asprintf("%02d", minute_); break;
        // While the period is edited, a pass through here offers the opposite symbol: AM showing
        // gives PM. This is how a stepper click changes it, as handleStepperValue stores nothing
        // for that segment.
        default: E = segmentText(PeriodPosition) == amStr_ ? pmStr_ : amStr_; break;
        }
        refreshEditorText(E);
    }
    // An hour_ or minute_ of 0 shows as dashes, so midnight looks like no value, whereas noon in
    // 12-hour form shows "00". The editor text above has no such case and shows digits.
    setSegmentText(HourPosition, hour_ == 0 ? QStringLiteral("--") : hourString(hour_));
    setSegmentText(MinutePosition, minute_ == 0 ? QStringLiteral("--") : QString::asprintf("%02d", minute_));
    if (segmentCount() > PeriodPosition) {
        if (!P) {
            // When the formatted time has no period, the symbol follows from the hour: 11 gives
            // AM, 12 gives PM.
            if (hour_ > 11) {
                setSegmentText(PeriodPosition, pmStr_);
            } else {
                setSegmentText(PeriodPosition, amStr_);
                timePeriod_ = amStr_;
            }
        } else if (editing && selected() == PeriodPosition) {
            setSegmentText(PeriodPosition, E);
            timePeriod_ = E;
        } else {
            // A null period means that none was given; an empty but non-null string is shown as it
            // is.
            setSegmentText(PeriodPosition, timePeriod_.isNull() ? QStringLiteral("--") : timePeriod_);
        }
        logMessage("NSLog", LogLevel::Detail, "AM/PM Cell value: %@", segmentText(PeriodPosition));
    }
}

// Returns the texts on display, so an hour or minute of 0 comes out as "--". The period key is
// present either way, with an invalid QVariant when the formatted time has no period.
QVariantMap CustomTimeControl::getDateAsStringObjects() const
{
    QVariantMap m;
    m.insert(QStringLiteral("hour"), segmentText(HourPosition));
    m.insert(QStringLiteral("minute"), segmentText(MinutePosition));
    m.insert(QStringLiteral("period"), timeTextShowsPeriod() ? QVariant(segmentText(PeriodPosition)) : QVariant());
    return m;
}

void CustomTimeControl::setShowSeconds(bool s)
{
    if (s == showSeconds_)
        return;
    showSeconds_ = s;
    interiorDesign();
    update();
}

std::pair<int, int> CustomTimeControl::typedLimits(int position) const
{
    // The upper limit 11 fits hour type 3, where noon and midnight are both typed as 0.
    if (position == HourPosition)
        return {0, is24Hour_ ? 23 : 11};
    return {0, 59};
}

bool CustomTimeControl::shouldChangeSegment(int position, int start, int length, const QString& replacement)
{
    if (position == PeriodPosition) {
        refreshSymbols();
        if (replacement.isEmpty())
            return false;
        // One letter picks the symbol by its first character, in either case. With hour_ at 9,
        // typing "p" gives 21; a second "p" changes nothing, because hour_ is then above 11.
        const QChar typed = replacement.at(0).toLower();
        if (!amStr_.isEmpty() && typed == amStr_.at(0).toLower() && hour_ > 11) {
            refreshEditorText(amStr_);
            hour_ -= 12;
        } else if (!pmStr_.isEmpty() && typed == pmStr_.at(0).toLower() && hour_ <= 11) {
            refreshEditorText(pmStr_);
            hour_ += 12;
        }
        // The key itself is refused in every case: where it counted, the editor already holds the
        // whole symbol.
        return false;
    }
    if (start < 0 || start > 1 || length > 2)
        return false;
    const QString after = textAfterChange(fieldEditor()->text(), start, length, replacement);
    followTypedValue(after, 0, position == HourPosition ? 23 : 59);
    return true;
}

// The slot must be bound, as its object is used without a check; callers ask isBound first.
void CustomTimeControl::writeBound(int slot, const QVariant& value)
{
    bound_[static_cast<size_t>(slot)].object->setValueForKeyPath(bound_[static_cast<size_t>(slot)].keyPath, value);
}

bool CustomTimeControl::acceptNewValueInSelectedCell(const QString& editorText)
{
    refreshSymbols();
    // Read before anything changes, because a typed hour belongs to the half of the day now on
    // display.
    const bool pmShown = segmentCount() > PeriodPosition && segmentText(PeriodPosition) == pmStr_;
    switch (selected()) {
    case HourPosition:
    case MinutePosition: {
        int v = leadingNumber(editorText);
        const auto [mn, mx] = typedLimits(selected());
        // The check is on the hour as typed, before conversion: in 12-hour form 12 is refused,
        // while 3 with PM showing passes and becomes 15.
        if (v < mn || v > mx)
            return false;
        const int slot = selected() == HourPosition ? HourSlot : MinuteSlot;
        if (selected() == HourPosition)
            v = localizedHourToHour(v, pmShown);
        // A bound value goes to the object alone. The field and the segments change when the
        // object reports the new value to observed.
        if (isBound(slot)) {
            writeBound(slot, v);
        } else {
            if (selected() == HourPosition)
                hour_ = v;
            else
                minute_ = v;
            updateCells();
        }
        return true;
    }
    case PeriodPosition: {
        // A new period keeps the hour on display and moves it to the other half of the day: "03"
        // with PM gives 15, with AM 3.
        const int h = localizedHourToHour(leadingNumber(segmentText(HourPosition)), editorText == pmStr_);
        if (isBound(HourSlot)) {
            writeBound(HourSlot, h);
        } else {
            hour_ = h;
            updateCells();
        }
        return true;
    }
    default:
        return false;
    }
}

void CustomTimeControl::handleKeyUpDown(int step)
{
    const int v = stepper() ? stepper()->intValue() : 0;
    refreshSymbols();
    if (selected() == PeriodPosition && isUsingFieldEditor())
        refreshEditorText(fieldEditor()->text() == amStr_ ? pmStr_ : amStr_);
    // The period has no slot of its own; -1 keeps it out of the bound branch.
    const int slot = selected() == HourPosition ? HourSlot : selected() == MinutePosition ? MinuteSlot : -1;
    if (slot >= 0 && isBound(slot)) {
        // A bound slot receives the stepper's value, not the field plus step, and the redraw is
        // left to observed.
        writeBound(slot, v);
        return;
    }
    // Adding 60 or 24 first keeps the left side of % from going negative: minute 0 with step -1
    // gives 59, and hour 23 with step 1 gives 48 % 24, which is 0.
    if (selected() == MinutePosition)
        minute_ = (minute_ + step + 60) % 60;
    else if (selected() == HourPosition)
        hour_ = (hour_ + step + 24) % 24;
    updateCells();
}

void CustomTimeControl::updateStepperValue()
{
    if (!stepper())
        return;
    const double value = selected() == HourPosition ? hour_ : selected() == MinutePosition ? minute_ : (hour_ > 11 ? 1 : 0);
    // The hour steps through 0 to 23 in 12-hour form too, so stepping past 11 crosses noon and the
    // symbol can follow.
    setStepperLimits(0, selected() == HourPosition ? 23 : 59, value);
}

void CustomTimeControl::handleStepperValue(int value)
{
    if (selected() == HourPosition)
        hour_ = value;
    else if (selected() == MinutePosition)
        minute_ = value;
    updateCells();
}

int CustomTimeControl::slotForBinding(const QString& binding)
{
    if (binding == QLatin1String("minute")) return MinuteSlot;
    if (binding == QLatin1String("second")) return SecondSlot;
    if (binding == QLatin1String("date")) return DateSlot;
    if (binding == QLatin1String("enabled")) return EnabledSlot;
    // "hour" ends up here, and so does any name not listed above.
    return HourSlot;
}

void CustomTimeControl::bind(const QString& binding, platform::ui::BindableValues* object, const QString& keyPath)
{
    const int slot = slotForBinding(binding);
    // Dropping the old binding first keeps a slot to one observer. With a null object the call
    // amounts to a plain unbind.
    unbind(binding);
    if (!object)
        return;
    Binding& b = bound_[static_cast<size_t>(slot)];
    b.object = object;
    b.keyPath = keyPath;
    b.observer = object->addObserver(keyPath, [this, slot](const QString&, const QVariant& v) { observed(slot, v); });
    // The current value is taken over at once, so the control does not wait for the first change
    // to show it.
    observed(slot, object->valueForKeyPath(keyPath));
}

void CustomTimeControl::unbind(const QString& binding)
{
    Binding& b = bound_[static_cast<size_t>(slotForBinding(binding))];
    if (b.object)
        b.object->removeObserver(b.observer);
    // The emptied slot makes a second unbind do nothing, which lets the destructor go through
    // every name.
    b = Binding{};
}

void CustomTimeControl::observed(int slot, const QVariant& value)
{
    switch (slot) {
    case HourSlot:
    case MinuteSlot:
    case SecondSlot: {
        // A value that cannot be converted becomes 0, which the hour and minute segments show as
        // dashes.
        const int v = value.toInt();
        if (slot == HourSlot)
            hour_ = v;
        else if (slot == MinuteSlot)
            minute_ = v;
        else
            second_ = v;
        updateCells();
        // The stepper holds its own number and has to follow, or the next click would continue
        // from the old one.
        updateStepperValue();
        break;
    }
    case EnabledSlot:
        setEnabled(value.toBool());
        break;
    // A date binding sets no field; it is just counted and redrawn below.
    default:
        break;
    }
    ++bindingRedraws_;
    update();
}

// Saves the settings, not the time. The two forms differ in their root, a map or a list, and
// initWithCoder tells them apart by that type.
QByteArray CustomTimeControl::encodeWithCoder(bool keyed) const
{
    if (keyed) {
        QVariantMap m;
        m.insert(kShowSeconds, showSeconds_);
        m.insert(kAlignStepper, alignStepper());
        m.insert(kAppearance, appearance());
        return KeyedArchive::archivedDataWithRootObject(m);
    }
    // The unkeyed form: flag, flag, integer, in that order.
    return KeyedArchive::archivedDataWithRootObject(QVariantList{showSeconds_, alignStepper(), appearance()});
}

bool CustomTimeControl::initWithCoder(const QByteArray& data)
{
    const auto root = KeyedArchive::unarchiveObjectWithData(data);
    // Values are collected in locals first, so an unreadable archive leaves the control as it was.
    bool seconds = false, align = false;
    int look = 0;
    // A key missing from the map reads as false or 0. The list has no names, so it must hold
    // exactly three items in the order written.
    if (root && root->typeId() == QMetaType::QVariantMap) {
        const QVariantMap m = root->toMap();
        seconds = m.value(kShowSeconds).toBool();
        align = m.value(kAlignStepper).toBool();
        look = m.value(kAppearance).toInt();
    } else if (root && root->typeId() == QMetaType::QVariantList && root->toList().size() == 3) {
        const QVariantList l = root->toList();
        seconds = l.at(0).toBool();
        align = l.at(1).toBool();
        look = l.at(2).toInt();
    } else {
        logMessage("General", LogLevel::Warning, "CustomTimeControl: archive not readable, settings kept");
        return false;
    }
    showSeconds_ = seconds;
    setAlignStepper(align);
    setAppearance(look);
    // Comes after the settings so that the new layout is made with them; the time starts again at
    // zero.
    finishInit();
    return true;
}
