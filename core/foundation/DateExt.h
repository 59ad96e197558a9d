#pragma once
// Date display texts in the user's locale, and the calling thread's shared
// date formatter that the date-text and import-date operations reuse.
#include "platform/foundation/Date.h"
#include "platform/foundation/DateFormatter.h"

#include <QString>

// The calling thread's shared formatter (made with the platform defaults).
// Every user sets the properties it needs before it formats or reads.
DateFormatter& sharedDateFormatter();

// "yyyy-MM-dd HH:mm:ss Z" (debug text).
QString debugDescription(const Date& date);
// Medium date style and short time style in the current locale.
QString stringValue(const Date& date);
// A date-only text in the current locale: the medium style, else the short
// style, else "MM/dd/yyyy" (a style passes when its text reads back to a date
// that is not in 1969-1971).
QString stringDateValue(const Date& date);
// The same in the given locale.
QString stringDateValueWithLocale(const Date& date, const QString& localeIdentifier);
// The short time style, no date.
QString stringTimeValue(const Date& date);
// Medium date style and short time style.
QString stringDateTimeValue(const Date& date);
// True when the user's short time style shows no AM/PM marker.
bool is24HourOn();
