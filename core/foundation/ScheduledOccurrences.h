#pragma once
// What notification planning reads of a scheduled transaction: its
// occurrences (numbered from 0) and the texts of its notification. The
// scheduled-transaction entity offers this; RecurringSchedule below is the
// occurrence arithmetic on plain values, which the entity can use as well.
#include "platform/foundation/Date.h"
#include "platform/foundation/Object.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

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
// 16 day, 8192 week), each computed from the first date in the user's
// calendar; `instalments` above 0 limits the number of occurrences.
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

    qint64 firstExecuteDateNum(const Date& from, const Date& to) const override;
    qint64 lastExecuteDateNum(const Date& from, const Date& to) const override;
    Date nextExecuteDateAfterFirstExecuteDate(qint64 n) const override;
    qint64 executesCount() const override { return executed; }
    QString desc() const override { return description; }
    QStringList categoryNames() const override { return categories; }
    QString payeeName() const override { return payee; }

private:
    bool repeats() const;
    // The highest occurrence number allowed; -1 for none.
    qint64 lastAllowed() const;
    // The smallest n with occurrence n at or after the date (may pass lastAllowed).
    qint64 firstAtOrAfter(const Date& date) const;
};
