#pragma once
// Plans the program's local notifications when it quits: one for each
// upcoming occurrence of the current user's scheduled transactions within
// three 31-day windows (or one per moment when the user combines them), and a
// reminder a week later in case the program is not opened again. Delivery is
// the notification centre's (platform/system/UserNotificationCenter.h).
#include "core/foundation/ScheduledOccurrences.h"
#include "platform/foundation/Date.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

class TLUserNotificationsManager {
public:
    static constexpr double kWindowSeconds = 2678400;   // 31 days
    static constexpr int kMaxWindows = 3;
    static constexpr int kMaxMoments = 32;
    static constexpr double kUnusedReminderSeconds = 604800;  // 7 days

    static TLUserNotificationsManager& sharedInstance();

    // Replaces every planned notification: the scheduled transactions' and the week reminder.
    void reScheduleNotifications();
    void cancelAllNotifications();
    bool cancelLocalNotificationsWithId(const QString& identifier);

    // Every scheduled transaction of every account of the current user.
    std::vector<ScheduledOccurrencesPtr> scheduledTransactionsHandlersArray() const;
    void scheduleTransactions(const std::vector<ScheduledOccurrencesPtr>& transactions);
    void scheduleTransaction(const ScheduledOccurrences& transaction, const Date& date);
    void scheduleGroupedTransactionForDate(const Date& date, qint64 count);
    void schedule1WeekUnusedNotification();
    QString informativeTextForTransaction(const ScheduledOccurrences& transaction) const;

    void scheduleLocalNotificationId(const std::optional<QString>& identifier, const QString& message, const Date& fireDate, int repeatEvery,
                                     unsigned repeatUnit, int badgeNumber, const std::optional<QString>& buttonTitle);
    void scheduleLocalNotificationId(const std::optional<QString>& identifier, const QString& message, const Date& fireDate, int badgeNumber,
                                     const std::optional<QString>& buttonTitle);
    // The repeat of a duration in a unit: (count, unit) for year, month, day,
    // hour and week units; nothing for any other unit or a count below 1.
    static std::optional<std::pair<int, unsigned>> dateComponentsFromDuration(int duration, unsigned durationUnits);

    // Where the scheduled transactions and the user's combining choice come
    // from (the scheduled-transaction subsystem of the library sets them); and the
    // clock, for tests.
    using TransactionsSource = std::function<std::vector<ScheduledOccurrencesPtr>()>;
    void setScheduledTransactionsSource(TransactionsSource source) { m_source = std::move(source); }
    void setCombineNotificationsSetting(std::function<bool()> setting) { m_combine = std::move(setting); }
    void setClock(std::function<Date()> clock) { m_clock = std::move(clock); }

private:
    TLUserNotificationsManager() = default;
    Date now() const { return m_clock ? m_clock() : Date::now(); }
    bool shouldCombineNotifications() const;

    TransactionsSource m_source;
    std::function<bool()> m_combine;
    std::function<Date()> m_clock;
};
