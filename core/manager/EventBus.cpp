/*
 * Passes named events to observers held in two centres, internal and external. A post first goes
 * through the switches that can suppress it, then reaches the internal centre and, unless external
 * delivery is off for that event, the external one. Observers are called on the main thread:
 * directly when the post comes from there, otherwise through tasks handed to it.
 */
#include "core/manager/EventBus.h"

#include "core/foundation/Logging.h"
#include "platform/foundation/MainThread.h"

#include <QStringList>
#include <cstdint>

namespace {

// Describes a dictionary for the log only when a line is actually written.
struct InfoDescription {
    // A reference, not a copy, so the map must outlive this object; in logPost the notification
    // does.
    const QVariantMap& map;
    QString description() const
    {
        if (map.isEmpty())
            return QStringLiteral("(null)");
        QStringList parts;
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            parts << it.key() + QStringLiteral(" = ") + it.value().toString();
        return QStringLiteral("{") + parts.join(QStringLiteral("; ")) + QStringLiteral("}");
    }
};

long long identity(const ObjectPtr& object)
{
    // The address serves only to match log lines about the same object.
    return static_cast<long long>(reinterpret_cast<std::intptr_t>(object.get()));
}

void logPost(const char* format, const Notification& n)
{
    const InfoDescription info{n.userInfo};
    logMessage("Notification", LogLevel::Info, format, n.name, identity(n.object), info);
}

} // namespace

EventBus::EventBus()
    : m_internal(std::make_shared<NotificationCenter>())
    , m_external(std::make_shared<NotificationCenter>())
{
}

EventBus::~EventBus() = default;

void EventBus::addObserver(const void* observer, const QString& name, Handler handler, bool internal)
{
    (internal ? m_internal : m_external)->addObserver(observer, name, std::move(handler));
}

void EventBus::removeObserver(const void* observer)
{
    // An observer may be registered in both centres, so both are cleared.
    m_internal->removeObserver(observer);
    m_external->removeObserver(observer);
}

void EventBus::removeObserver(const void* observer, const QString& name)
{
    m_internal->removeObserver(observer, name);
    m_external->removeObserver(observer, name);
}

// These events reach external observers even while external delivery is disabled.
bool EventBus::isPassThroughEvent(const QString& name)
{
    using namespace tallora_events;
    return name == SyncUpdateStarted || name == SyncUpdateProgress || name == SyncUpdateProgressMessage
        || name == SyncUpdateEnded || name == UserSwitched || name == DataSaveFailed;
}

// A non-zero m_notificationsEnablesCount suppresses events. The first log line comes before the
// checks, so a suppressed event shows a try without a post.
void EventBus::postNotificationName(const QString& name, const ObjectPtr& object, const QVariantMap& userInfo)
{
    logMessage("Notification", LogLevel::Info, "Try to post notification: %@", name);

    // A failed save is told even during bulk work: the user must hear of it.
    if (m_notificationsEnablesCount.load() != 0 && name != tallora_events::DataSaveFailed)
        return;
    if (name == tallora_events::AccountBallanceBecomeNegative && !m_isSyncAccountNegativeBalanceNotificationEnabled.load())
        return;
    if (name == tallora_events::BudgetsWarning && !m_isBudgetWarningEnabled.load())
        return;

    // With external delivery disabled, AccountInfoChanged goes to the internal centre only, while
    // SyncUpdateStarted goes to both.
    const bool external = !m_externalNotificationsDisabled.load() || isPassThroughEvent(name);
    Notification n{name, object, userInfo};

    if (platform::isMainThread()) {
        logPost("Post notification (Internal): %@ object:%li userInfo:%@", n);
        m_internal->postNotification(n);
        if (external) {
            logPost("Post notification (External): %@ object:%li userInfo:%@", n);
            m_external->postNotification(n);
        }
        return;
    }

    // Off the main thread: two queued tasks, internal first. Each keeps its
    // centre and the event alive until it has run.
    logPost("Post notification (Internal): %@ object:%li userInfo:%@", n);
    // The switches were read at posting, so changing them later does not stop a task already
    // queued.
    platform::performOnMainThread([center = m_internal, n] { center->postNotification(n); });
    if (external) {
        platform::performOnMainThread([center = m_external, n] {
            // Logged when the task runs, unlike the internal line, which is written at posting.
            logPost("Post notification (External): %@ object:%li userInfo:%@", n);
            center->postNotification(n);
        });
    }
}
