#pragma once
// The check that a sync date text ("yyyy-MM-dd HH:mm:ss Z", optionally with
// a day-period marker after the time) names the instant a lenient reader
// made of it. The readers roll impossible fields over (30 February as
// 1 March, second 61 as the next minute, an offset of a whole day); a text
// that names no real instant must give no date instead.
#include "platform/foundation/Date.h"

#include <QString>
#include <optional>

// True when every field of the text is within its range (a day the month
// has, a clock within the day, an offset within 18 hours) and the fields
// name read; a day-period marker may put the hour twelve later or earlier.
bool syncTextNamesDate(const QString& text, const Date& read);

// The instant of a text in exactly the form this program writes
// ("2016-03-05 14:30:00 +0100": fixed-width fields, an offset of hours and
// minutes, a year from 1600 on), read without a formatter; none for a text
// of any other form or naming no real instant (the lenient readers then
// have their say). Where it answers, it answers what they and the check
// above make of the text.
OptionalDate dateOfWrittenSyncText(const QString& text);

// The text of the instant in exactly that form, for a wall clock offsetSeconds
// from UTC, written without a formatter; none where the formatter's text
// takes another form (a year before 1600 or after 9999, an offset with
// seconds), which the formatter then writes.
std::optional<QString> writtenSyncTextOf(const Date& date, int offsetSeconds);
