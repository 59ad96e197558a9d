#pragma once
// The occurrence arithmetic of a schedule, and what notification planning
// reads of a scheduled transaction.
//
// OccurrenceRule is the one place where occurrence dates are computed: the
// scheduled-transaction entity and RecurringSchedule (plain values) both
// answer through it. Occurrence n (from 0) is the anchor plus n × duration
// units added in one step with the calling thread's calendar, never from the
// previous occurrence, so month and year series do not drift after a short
// month. Range searches start from a guess by the unit's mean length (a few
// date computations), else bracket with powers of ten and bisect, so a long
// series costs a few dozen date computations at most, not a walk.
//
// A repeating rule needs duration >= 1 and one of the units 4 (year),
// 8 (month), 16 (day), 8192 (week); a rule without them (possible in data
// received from elsewhere) has only its anchor as occurrence, so no search
// can loop without end.
#include "platform/foundation/Date.h"
#include "platform/foundation/Object.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

struct OccurrenceRule {
    Date firstExecuteDate;
    bool isRepeatable = false;
    qint64 duration = 0;
    unsigned durationUnits = 0;
    OptionalDate lastExecuteDate;  // the date of the last occurrence; none: no end

    // duration >= 1 and a known unit.
    static bool isValidPeriod(qint64 duration, unsigned units);
    // Repeating with a valid period.
    bool repeats() const;

    // The date of occurrence n counted from from (n = 0: from itself).
    Date dateOfOccurrence(qint64 n, const Date& from) const;
    Date dateOfOccurrence(qint64 n) const { return dateOfOccurrence(n, firstExecuteDate); }

    // Occurrences of a series with an end (0 without one), and the end date
    // that gives n of them (none for 0).
    qint64 installments() const;
    OptionalDate lastDateForInstallments(qint64 n) const;

    // First / last occurrence number in [from, to); -1 for none.
    qint64 firstNumInRange(const Date& from, const Date& to) const;
    qint64 lastNumInRange(const Date& from, const Date& to) const;
    // Bisections over (left, right): the occurrence nearest the date on the
    // right (left) side.
    qint64 nearestRightNum(const Date& date, qint64 left, qint64 right) const;
    qint64 nearestLeftNum(const Date& date, qint64 left, qint64 right) const;

    // Whether an occurrence falls on the day of the date (the start of a day,
    // as calendar screens pass it).
    bool isScheduledForDay(const Date& day) const;

    // Occurrence dates computed by this thread so far (benchmarks count them).
    static quint64 dateComputations();
};

class ScheduledOccurrences {
public:
    virtual ~ScheduledOccurrences() = default;
    // The number of the first / last occurrence in [from, to), or -1 when none is.
    virtual qint64 firstExecuteDateNum(const Date& from, const Date& to) const = 0;
    virtual qint64 lastExecuteDateNum(const Date& from, const Date& to) const = 0;
    // The moment of occurrence n.
    virtual Date nextExecuteDateAfterFirstExecuteDate(qint64 n) const = 0;
    // Occurrences executed so far.
    virtual qint64 executesCount() const = 0;
    virtual QString desc() const = 0;
    // The names of its categories, in split order.
    virtual QStringList categoryNames() const = 0;
    // Its payee's name; empty without a payee.
    virtual QString payeeName() const = 0;
};

using ScheduledOccurrencesPtr = std::shared_ptr<ScheduledOccurrences>;

// A schedule of plain values: the first execute date, then (when repeatable)
// one occurrence every `duration` units of `durationUnits` (4 year, 8 month,
// 16 day, 8192 week); `instalments` above 0 limits the number of occurrences.
class RecurringSchedule : public ScheduledOccurrences, public Object {
public:
    Date firstExecuteDate;
    bool isRepeatable = false;
    qint64 duration = 0;
    unsigned durationUnits = 0;
    qint64 instalments = 0;
    qint64 executed = 0;
    QString description;
    QStringList categories;
    QString payee;

    qint64 firstExecuteDateNum(const Date& from, const Date& to) const override { return rule().firstNumInRange(from, to); }
    qint64 lastExecuteDateNum(const Date& from, const Date& to) const override;
    Date nextExecuteDateAfterFirstExecuteDate(qint64 n) const override { return rule().dateOfOccurrence(n); }
    qint64 executesCount() const override { return executed; }
    QString desc() const override { return description; }
    QStringList categoryNames() const override { return categories; }
    QString payeeName() const override { return payee; }

    OccurrenceRule rule() const;
};
