#pragma once
// Local notifications of the program: a plan of notifications with their
// delivery dates, kept in one file in the application data folder so that it
// survives the program's end, and their delivery through the desktop's
// notification service (org.freedesktop.Notifications on the session bus).
//
// While the program runs, startDelivering() checks the plan every 30 seconds
// and shows what fell due (a repeating one is moved to its next date, the
// others leave the plan). Where no notification service is running, the plan
// is kept all the same and delivery answers that it is unavailable.
#include "platform/foundation/Date.h"

#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QTimer;

namespace platform {

struct UserNotification {
    QString identifier;            // may be empty
    QString title;                 // the program's name when empty
    QString informativeText;
    Date deliveryDate;
    // Repetition: every repeatCount units of repeatUnit (calendar unit codes:
    // 4 year, 8 month, 16 day, 32 hour, 8192 week); 0 means once.
    int repeatCount = 0;
    unsigned repeatUnit = 0;
    bool hasActionButton = false;
    QString actionButtonTitle;

    bool operator==(const UserNotification& o) const;
};

class UserNotificationCenter {
public:
    static UserNotificationCenter& defaultUserNotificationCenter();

    // The plan file; tests may point it elsewhere (an empty text restores the default).
    static QString planFilePath();
    static void setPlanFilePath(const QString& path);

    void scheduleNotification(const UserNotification& notification);
    std::vector<UserNotification> scheduledNotifications() const;
    // Removes the planned notifications with the identifier; answers whether there was one.
    bool removeScheduledNotificationsWithIdentifier(const QString& identifier);
    void removeAllScheduledNotifications();

    // Whether a notification service answers on the session bus.
    bool isDeliveryAvailable() const;
    // Shows one notification now; false when no service took it.
    bool deliverNotification(const UserNotification& notification);
    // Shows every planned notification due at the moment; answers how many were shown.
    int deliverDueNotifications(const Date& now);
    void startDelivering();
    void stopDelivering();

    // Reads the plan file again (after another process changed it).
    void reload();

    // Changes between begin and end are written to the plan file once, at the end.
    void beginUpdates();
    void endUpdates();

private:
    UserNotificationCenter();
    ~UserNotificationCenter();
    void loadLocked() const;
    bool saveLocked() const;
    void changedLocked();

    mutable std::mutex m_mutex;
    mutable bool m_loaded = false;
    mutable std::vector<UserNotification> m_planned;
    std::unique_ptr<QTimer> m_timer;
    int m_batchDepth = 0;
    bool m_dirty = false;
};

} // namespace platform
