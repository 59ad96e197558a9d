/*
 * Keeps a plan of notifications in memory and in a JSON file, and passes those that are due to the
 * desktop's notification service over D-Bus. The plan is read on first use, and methods that
 * change it hold m_mutex, call loadLocked first and finish with changedLocked, which writes the
 * file at once or leaves that to the end of a batch. After startDelivering, a timer looks for due
 * entries every 30 seconds; repeating ones go back into the plan with their next date.
 */
#include "platform/system/UserNotificationCenter.h"

#include "platform/foundation/Calendar.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>

namespace platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// Guards gPlanPath alone. It is apart from m_mutex because loadLocked and saveLocked ask for the
// path while m_mutex is held.
std::mutex gPathMutex;
QString gPlanPath;

QJsonObject toJson(const UserNotification& n)
{
    QJsonObject o;
    o.insert(QStringLiteral("identifier"), n.identifier);
    o.insert(QStringLiteral("title"), n.title);
    o.insert(QStringLiteral("informativeText"), n.informativeText);
    o.insert(QStringLiteral("deliveryDate"), n.deliveryDate.timeIntervalSince1970());
    o.insert(QStringLiteral("repeatCount"), n.repeatCount);
    o.insert(QStringLiteral("repeatUnit"), static_cast<qint64>(n.repeatUnit));
    o.insert(QStringLiteral("hasActionButton"), n.hasActionButton);
    o.insert(QStringLiteral("actionButtonTitle"), n.actionButtonTitle);
    return o;
}

// An entry without a numeric delivery date is refused, as nothing would say when it is due. Other
// missing fields become empty, 0 or false.
std::optional<UserNotification> fromJson(const QJsonValue& v)
{
    if (!v.isObject())
        return std::nullopt;
    const QJsonObject o = v.toObject();
    if (!o.value(QStringLiteral("deliveryDate")).isDouble())
        return std::nullopt;
    UserNotification n;
    n.identifier = o.value(QStringLiteral("identifier")).toString();
    n.title = o.value(QStringLiteral("title")).toString();
    n.informativeText = o.value(QStringLiteral("informativeText")).toString();
    n.deliveryDate = Date(o.value(QStringLiteral("deliveryDate")).toDouble());
    // A negative count becomes 0, which means no repetition; a negative unit is raised to 0 before
    // the cast, where it would wrap to a large number.
    n.repeatCount = std::max(0, o.value(QStringLiteral("repeatCount")).toInt());
    n.repeatUnit = static_cast<unsigned>(std::max<qint64>(0, o.value(QStringLiteral("repeatUnit")).toInteger()));
    n.hasActionButton = o.value(QStringLiteral("hasActionButton")).toBool();
    n.actionButtonTitle = o.value(QStringLiteral("actionButtonTitle")).toString();
    return n;
}

// A notification with any other unit is treated as a single one: delivered once, then gone from
// the plan.
bool isRepeatUnit(unsigned unit)
{
    return unit == CalendarUnitYear || unit == CalendarUnitMonth || unit == CalendarUnitDay || unit == CalendarUnitHour
        || unit == CalendarUnitWeekOfYear;
}

} // namespace

bool UserNotification::operator==(const UserNotification& o) const
{
    return identifier == o.identifier && title == o.title && informativeText == o.informativeText && deliveryDate == o.deliveryDate
        && repeatCount == o.repeatCount && repeatUnit == o.repeatUnit && hasActionButton == o.hasActionButton
        && actionButtonTitle == o.actionButtonTitle;
}

UserNotificationCenter& UserNotificationCenter::defaultUserNotificationCenter()
{
    static UserNotificationCenter* center = new UserNotificationCenter;  // lives as long as the process
    return *center;
}

UserNotificationCenter::UserNotificationCenter() = default;
UserNotificationCenter::~UserNotificationCenter() = default;

QString UserNotificationCenter::planFilePath()
{
    std::lock_guard lock(gPathMutex);
    // An empty path stands for the default place in the application's data folder, so setting one
    // returns to it.
    if (!gPlanPath.isEmpty())
        return gPlanPath;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/PlannedNotifications.json");
}

void UserNotificationCenter::setPlanFilePath(const QString& path)
{
    {
        std::lock_guard lock(gPathMutex);
        gPlanPath = path;
    }
    // Runs after gPathMutex is released: reload gets to planFilePath, which locks it again, and a
    // std::mutex locked twice by one thread would hang.
    defaultUserNotificationCenter().reload();
}

void UserNotificationCenter::loadLocked() const
{
    if (m_loaded)
        return;
    // Set before the file is read, so a missing or unreadable file counts as an empty plan and is
    // not tried again until reload.
    m_loaded = true;
    m_planned.clear();
    QFile f(planFilePath());
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return;
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isArray()) {
        qWarning("Planned notifications file is unreadable; starting with an empty plan");
        return;
    }
    for (const QJsonValue& v : doc.array())
        if (auto n = fromJson(v))
            m_planned.push_back(*n);
}

bool UserNotificationCenter::saveLocked() const
{
    const QString path = planFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QJsonArray a;
    for (const auto& n : m_planned)
        a.append(toJson(n));
    // QSaveFile writes to a temporary file and puts it in place on commit, so a write that breaks
    // off leaves the former plan whole.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(QJsonDocument(a).toJson(QJsonDocument::Compact));
    return f.commit();
}

// The caller holds m_mutex. Inside a batch the change is only marked, and the outermost endUpdates
// writes it.
void UserNotificationCenter::changedLocked()
{
    if (m_batchDepth > 0)
        m_dirty = true;
    else
        saveLocked();
}

void UserNotificationCenter::beginUpdates()
{
    std::lock_guard lock(m_mutex);
    ++m_batchDepth;
}

void UserNotificationCenter::endUpdates()
{
    std::lock_guard lock(m_mutex);
    // Batches nest: after two beginUpdates the first endUpdates lowers the depth to 1 and the
    // second saves once, if anything changed. A call without a matching beginUpdates does nothing.
    if (m_batchDepth > 0 && --m_batchDepth == 0 && m_dirty) {
        m_dirty = false;
        saveLocked();
    }
}

void UserNotificationCenter::reload()
{
    std::lock_guard lock(m_mutex);
    m_loaded = false;
    loadLocked();
}

void UserNotificationCenter::scheduleNotification(const UserNotification& notification)
{
    std::lock_guard lock(m_mutex);
    loadLocked();
    m_planned.push_back(notification);
    changedLocked();
}

std::vector<UserNotification> UserNotificationCenter::scheduledNotifications() const
{
    std::lock_guard lock(m_mutex);
    loadLocked();
    // A copy, so the caller can go through it without the lock.
    return m_planned;
}

bool UserNotificationCenter::removeScheduledNotificationsWithIdentifier(const QString& identifier)
{
    // Entries without an identifier would all match an empty one and be removed together.
    if (identifier.isEmpty())
        return false;
    std::lock_guard lock(m_mutex);
    loadLocked();
    const auto before = m_planned.size();
    std::erase_if(m_planned, [&](const UserNotification& n) { return n.identifier == identifier; });
    if (m_planned.size() == before)
        return false;
    changedLocked();
    return true;
}

void UserNotificationCenter::removeAllScheduledNotifications()
{
    std::lock_guard lock(m_mutex);
    loadLocked();
    m_planned.clear();
    changedLocked();
}

// Asks the bus whether the service name has an owner now; a service that would be started only on
// demand counts as absent.
bool UserNotificationCenter::isDeliveryAvailable() const
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(kService);
    return registered.isValid() && registered.value();
}

bool UserNotificationCenter::deliverNotification(const UserNotification& n)
{
    if (!isDeliveryAvailable())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    QStringList actions;
    // Actions go in pairs of key and label; "default" is the key for a click on the notification
    // itself.
    if (n.hasActionButton)
        actions << QStringLiteral("default") << n.actionButtonTitle;
    const QString appName = QCoreApplication::applicationName().isEmpty() ? QStringLiteral("Tallora") : QCoreApplication::applicationName();
    // The order and the exact types make up the signature of Notify, hence the explicit uint and
    // int. The 0 asks for a new notification instead of replacing one, and -1 leaves the display
    // time to the service.
    call << appName << uint(0) << QString() << (n.title.isEmpty() ? QStringLiteral("Tallora") : n.title) << n.informativeText << actions
         << QVariantMap() << int(-1);
    // Blocks the calling thread for up to 5 seconds; an error or a timeout counts as not
    // delivered.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

int UserNotificationCenter::deliverDueNotifications(const Date& now)
{
    // Filled under the lock but delivered after it is released, since each Notify call may block.
    std::vector<UserNotification> due;
    {
        std::lock_guard lock(m_mutex);
        loadLocked();
        auto calendar = Calendar::currentCalendar();
        std::vector<UserNotification> keep;
        for (auto& n : m_planned) {
            // An entry dated exactly now is due.
            if (n.deliveryDate > now) {
                keep.push_back(n);
                continue;
            }
            due.push_back(n);
            if (n.repeatCount > 0 && isRepeatUnit(n.repeatUnit)) {
                // A daily entry for Monday 9:00, first seen on Thursday at 10:00, is shown once,
                // and its copy moves on past Thursday 9:00 to Friday 9:00.
                UserNotification next = n;
                // Skips the repetitions that passed while nothing was delivering.
                int guard = 0;
                while (next.deliveryDate <= now && guard++ < 100000)
                    next.deliveryDate = calendar->dateByAddingUnit(next.repeatUnit, next.repeatCount, next.deliveryDate);
                // False when the step limit ended the loop with the date still not past now; the
                // entry is then not planned again.
                if (next.deliveryDate > now)
                    keep.push_back(next);
            }
        }
        if (due.empty())
            return 0;
        // Only when a service takes them do they leave the plan.
        if (!isDeliveryAvailable())
            return 0;
        // Until here only copies were changed, so both early returns leave the plan as it was.
        m_planned = std::move(keep);
        changedLocked();
    }
    int shown = 0;
    for (const auto& n : due)
        if (deliverNotification(n))
            ++shown;
    return shown;
}

void UserNotificationCenter::startDelivering()
{
    if (!m_timer) {
        m_timer = std::make_unique<QTimer>();
        m_timer->setInterval(30 * 1000);
        // The timer belongs to this object, so the captured pointer outlives the connection.
        QObject::connect(m_timer.get(), &QTimer::timeout, [this] { deliverDueNotifications(Date::now()); });
    }
    m_timer->start();
    // Entries that fell due earlier are shown at once instead of after the first 30 seconds.
    deliverDueNotifications(Date::now());
}

void UserNotificationCenter::stopDelivering()
{
    // The timer is kept, and startDelivering starts it again.
    if (m_timer)
        m_timer->stop();
}

} // namespace platform
