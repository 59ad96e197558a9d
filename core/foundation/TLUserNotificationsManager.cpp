/*
 * Turns scheduled transactions and the combine setting, both read through callbacks, into requests
 * to the platform notification centre. reScheduleNotifications drives the work: it clears the old
 * plan, gathers due moments window by window, then hands each moment to the single or the grouped
 * text builder. Both builders and the week reminder end in the longer scheduleLocalNotificationId,
 * which fills in the notification and passes it on. The manager's own state is its callbacks; the
 * plan itself is held by the centre.
 */
#include "core/foundation/TLUserNotificationsManager.h"

#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "platform/foundation/Calendar.h"
#include "platform/system/UserNotificationCenter.h"

#include <mutex>

TLUserNotificationsManager& TLUserNotificationsManager::sharedInstance()
{
    static std::mutex lock;
    static TLUserNotificationsManager* instance = nullptr;
    // Two threads making the first call together must not both create the manager; the lock covers
    // creation only, not later use of the members.
    std::lock_guard guard(lock);
    if (!instance)
        instance = new TLUserNotificationsManager;  // lives as long as the process
    return *instance;
}

bool TLUserNotificationsManager::shouldCombineNotifications() const
{
    // Until a setting is supplied, occurrences at the same moment stay separate.
    return m_combine ? m_combine() : false;
}

void TLUserNotificationsManager::reScheduleNotifications()
{
    auto& centre = platform::UserNotificationCenter::defaultUserNotificationCenter();
    centre.beginUpdates();
    // Cancelling has to come first: it removes everything planned, so run later it would wipe the
    // new entries too. scheduleTransactions opens its own begin/end pair inside this one, so the
    // pairs nest.
    cancelAllNotifications();
    scheduleTransactions(scheduledTransactionsHandlersArray());
    schedule1WeekUnusedNotification();
    centre.endUpdates();
}

void TLUserNotificationsManager::cancelAllNotifications()
{
    platform::UserNotificationCenter::defaultUserNotificationCenter().removeAllScheduledNotifications();
}

bool TLUserNotificationsManager::cancelLocalNotificationsWithId(const QString& identifier)
{
    if (identifier.isEmpty())
        return false;
    return platform::UserNotificationCenter::defaultUserNotificationCenter().removeScheduledNotificationsWithIdentifier(identifier);
}

std::vector<ScheduledOccurrencesPtr> TLUserNotificationsManager::scheduledTransactionsHandlersArray() const
{
    // With no source set, rescheduling leaves only the week reminder.
    return m_source ? m_source() : std::vector<ScheduledOccurrencesPtr>{};
}

void TLUserNotificationsManager::scheduleTransactions(const std::vector<ScheduledOccurrencesPtr>& transactions)
{
    Date windowStart = now();
    Date windowEnd = windowStart.dateByAddingTimeInterval(kWindowSeconds);
    const bool combine = shouldCombineNotifications();
    // moments[i] and groups[i] belong together and must grow in step. The groups borrow pointers
    // from the caller's list, which outlives this call.
    std::vector<Date> moments;
    std::vector<std::vector<const ScheduledOccurrences*>> groups;

    bool stop = false;
    // Windows form the outer loop so that near occurrences are gathered before later ones use up
    // the limit. Three windows of 31 days reach 93 days ahead.
    for (int window = 0; window < kMaxWindows && !stop && static_cast<int>(moments.size()) <= kMaxMoments; ++window) {
        for (const auto& t : transactions) {
            if (!t)
                continue;
            qint64 first = t->firstExecuteDateNum(windowStart, windowEnd);
            const qint64 last = t->lastExecuteDateNum(windowStart, windowEnd);
            const qint64 done = t->executesCount();
            // Occurrence numbers start at 0, so done = 5 means 0 to 4 are executed; with first = 3
            // and last = 7 the loop below takes 5, 6 and 7. If done is past last, the check below
            // skips the transaction.
            if (done > 0 && first <= done - 1)
                first = done;
            if (first == -1 || last == -1 || first > last)
                continue;
            for (qint64 n = first; n <= last; ++n) {
                const Date d = t->nextExecuteDateAfterFirstExecuteDate(n);
                if (!(d > windowStart && d < windowEnd))
                    continue;
                bool added = false;
                // Moments match only when exactly equal; without combining, two occurrences at one
                // moment get two entries.
                if (combine) {
                    for (std::size_t i = 0; i < moments.size(); ++i) {
                        if (moments[i] == d) {
                            groups[i].push_back(t.get());
                            added = true;
                            break;
                        }
                    }
                }
                if (!added) {
                    moments.push_back(d);
                    groups.push_back({t.get()});
                }
            }
            // Checked after a whole transaction, so the total may pass 32: 30 moments plus 5 from
            // the next transaction give 35, and all 35 are scheduled.
            if (static_cast<int>(moments.size()) > kMaxMoments) {
                stop = true;
                break;
            }
        }
        windowStart = windowEnd;
        windowEnd = windowStart.dateByAddingTimeInterval(kWindowSeconds);
    }

    auto& centre = platform::UserNotificationCenter::defaultUserNotificationCenter();
    centre.beginUpdates();
    for (std::size_t i = 0; i < moments.size(); ++i) {
        if (groups[i].size() == 1)
            scheduleTransaction(*groups[i].front(), moments[i]);
        else
            scheduleGroupedTransactionForDate(moments[i], static_cast<qint64>(groups[i].size()));
    }
    centre.endUpdates();
}

void TLUserNotificationsManager::scheduleTransaction(const ScheduledOccurrences& transaction, const Date& date)
{
    scheduleLocalNotificationId(std::nullopt, informativeTextForTransaction(transaction), date, 0, LSTR(QStringLiteral("OPEN_TALLORA")));
}

void TLUserNotificationsManager::scheduleGroupedTransactionForDate(const Date& date, qint64 count)
{
    const QString text = fillPlaceholders(LSTR(QStringLiteral("APN_MSG_A_ST_WAITING_FOR_EXECUTION")), {QString::number(count)});
    scheduleLocalNotificationId(std::nullopt, text, date, 0, LSTR(QStringLiteral("OPEN_TALLORA")));
}

void TLUserNotificationsManager::schedule1WeekUnusedNotification()
{
    scheduleLocalNotificationId(std::nullopt, LSTR(QStringLiteral("APN_MSG_TL_NOT_USED_WEEK")),
                                now().dateByAddingTimeInterval(kUnusedReminderSeconds), 0, LSTR(QStringLiteral("OPEN_TALLORA")));
}

QString TLUserNotificationsManager::informativeTextForTransaction(const ScheduledOccurrences& transaction) const
{
    QString text;
    const QString desc = transaction.desc();
    const QStringList categories = transaction.categoryNames();
    // The description wins over the categories; the payee is the last resort and is used even when
    // empty.
    if (!desc.isEmpty()) {
        text = desc;
    } else if (!categories.isEmpty()) {
        // Each name adds a leading space and a trailing comma: Food and Rent give " Food, Rent,",
        // then the last comma becomes a full stop. The list is not empty here, so there is a last
        // character to replace.
        for (const QString& name : categories)
            text += QStringLiteral(" %1,").arg(name);
        text[text.size() - 1] = QLatin1Char('.');
    } else {
        text = transaction.payeeName();
    }
    return fillPlaceholders(LSTR(QStringLiteral("APN_MSG_ST_DUE_TO_EXECUTION_A")), {text});
}

std::optional<std::pair<int, unsigned>> TLUserNotificationsManager::dateComponentsFromDuration(int duration, unsigned durationUnits)
{
    if (duration < 1)
        return std::nullopt;
    switch (durationUnits) {
    case CalendarUnitYear:
    case CalendarUnitMonth:
    case CalendarUnitDay:
    case CalendarUnitHour:
    case CalendarUnitWeekOfYear:
        return std::make_pair(duration, durationUnits);
    default:
        return std::nullopt;
    }
}

void TLUserNotificationsManager::scheduleLocalNotificationId(const std::optional<QString>& identifier, const QString& message,
                                                             const Date& fireDate, int repeatEvery, unsigned repeatUnit, int,
                                                             const std::optional<QString>& buttonTitle)
{
    platform::UserNotification n;
    if (identifier)
        n.identifier = *identifier;
    // A count of 0, or a unit dateComponentsFromDuration rejects, leaves the repeat fields
    // untouched; the notification is still scheduled.
    if (repeatEvery > 0) {
        if (auto repeat = dateComponentsFromDuration(repeatEvery, repeatUnit)) {
            n.repeatCount = repeat->first;
            n.repeatUnit = repeat->second;
        }
    }
    n.deliveryDate = fireDate;
    n.informativeText = message;
    if (buttonTitle) {
        n.hasActionButton = true;
        n.actionButtonTitle = *buttonTitle;
    }
    platform::UserNotificationCenter::defaultUserNotificationCenter().scheduleNotification(n);
}

void TLUserNotificationsManager::scheduleLocalNotificationId(const std::optional<QString>& identifier, const QString& message,
                                                             const Date& fireDate, int badgeNumber, const std::optional<QString>& buttonTitle)
{
    scheduleLocalNotificationId(identifier, message, fireDate, 0, 0, badgeNumber, buttonTitle);
}
