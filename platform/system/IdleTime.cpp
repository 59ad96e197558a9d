#include "platform/system/IdleTime.h"
#include "platform/system/ModuleEntry.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <algorithm>
#include <optional>

namespace platform {
namespace {

bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::InputMethod:
        return true;
    default:
        return false;
    }
}

// Measures from the last input event delivered to this program, or from construction if there was
// none; input given to other programs does not reach it.
class ProgramInput : public QObject, public IdleTimeSource {
public:
    ProgramInput()
    {
        // Started before any event arrives, so that elapsed() has a valid starting point. The
        // filter below is installed only here: an instance built before the application object
        // would never see input.
        m_last.start();
        if (QCoreApplication* app = QCoreApplication::instance())
            app->installEventFilter(this);
    }
    double idleSeconds() const override { return double(m_last.elapsed()) / 1000.0; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (isInput(event->type()))
            m_last.restart();
        // The base class returns false, so the event goes on to its receiver; input is observed
        // and not consumed.
        return QObject::eventFilter(watched, event);
    }

private:
    QElapsedTimer m_last;
};

// --- D-Bus -------------------------------------------------------------------

// A service that does not answer within this counts as absent.
constexpr int kCallTimeoutMs = 2000;

// The order is the order of asking, and refused() steps through it by adding one. A new service
// belongs before Exhausted, with a case in both ask() and readingOf().
enum class DesktopService { MutterIdleMonitor, ScreenSaver, LoginSession, Exhausted };

// Keeps one current service and its last reading. A usable answer keeps the service for the next
// question; a failed one moves on to the next service for the rest of this object's life, and
// after the last one only the fallback counts.
class DesktopIdle : public QObject, public IdleTimeSource {
public:
    DesktopIdle(const QDBusConnection& session, const QDBusConnection& system, std::shared_ptr<IdleTimeSource> fallback)
        : m_session(session), m_system(system), m_fallback(std::move(fallback))
    {
        // Asked already here, so that a reading may be waiting when idleSeconds() is first called.
        ask();
    }

    double idleSeconds() const override
    {
        // The answer to this question comes on a later turn of the loop; until
        // then the last one counts, aged by the time since it came.
        const_cast<DesktopIdle*>(this)->ask();
        const double own = m_fallback ? m_fallback->idleSeconds() : 0;
        if (!m_reading)
            return own;
        // The smaller value wins, because input seen by the program after the answer came makes
        // the aged reading too high. A reading of 120 s that came 3 s ago counts as 123 s; if the
        // program saw a key press 45 s ago, the result is 45 s.
        return std::min(own, *m_reading + double(m_readAt.elapsed()) / 1000.0);
    }

private:
    void ask()
    {
        // At most one question is under way, however often idleSeconds() is called. This also
        // keeps m_service unchanged until the reply is in, so readingOf() interprets it by the
        // service that was asked.
        if (m_pending || m_service == DesktopService::Exhausted)
            return;
        QDBusMessage call;
        QDBusConnection* bus = &m_session;
        switch (m_service) {
        case DesktopService::MutterIdleMonitor:
            call = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Mutter.IdleMonitor"),
                                                  QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
                                                  QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("GetIdletime"));
            break;
        case DesktopService::ScreenSaver:
            call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                  QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("GetSessionIdleTime"));
            break;
        case DesktopService::LoginSession:
            bus = &m_system;
            call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1/session/auto"),
                                                  QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
            call << QStringLiteral("org.freedesktop.login1.Session");
            break;
        case DesktopService::Exhausted:
            return;
        }
        // An unconnected bus is passed over without waiting. refused() calls ask() again, and this
        // recursion ends at Exhausted after three steps at most; without a session bus it goes
        // straight through to the login session on the system bus.
        if (!bus->isConnected()) {
            refused();
            return;
        }
        m_pending = true;
        // The call does not block the caller. The watcher is a child of this object, so destroying
        // the object while a question is open also drops the handler that uses it.
        auto* watcher = new QDBusPendingCallWatcher(bus->asyncCall(call, kCallTimeoutMs), this);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            // Must be cleared before refused(), whose call to ask() would otherwise return at once
            // and leave the next service unasked.
            m_pending = false;
            const QDBusMessage reply = w->reply();
            if (std::optional<double> seconds = readingOf(reply)) {
                m_reading = *seconds;
                // Restarted with each reading, so that the reading ages from its arrival.
                m_readAt.start();
            } else {
                refused();
            }
        });
    }

    // Converts a reply to seconds in the unit of the service asked; nullopt makes the caller give
    // that service up. An error reply, which is also how a timeout arrives, takes this path.
    std::optional<double> readingOf(const QDBusMessage& reply) const
    {
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return std::nullopt;
        const QVariant value = reply.arguments().constFirst();
        bool ok = false;
        switch (m_service) {
        case DesktopService::MutterIdleMonitor: {
            // Milliseconds: 5400 gives 5.4 s.
            const qulonglong ms = value.toULongLong(&ok);
            return ok ? std::optional<double>(double(ms) / 1000.0) : std::nullopt;
        }
        case DesktopService::ScreenSaver: {
            const uint seconds = value.toUInt(&ok);
            return ok ? std::optional<double>(double(seconds)) : std::nullopt;
        }
        case DesktopService::LoginSession: {
            // A value that is not a property map gives an empty map, which the check for IdleHint
            // then refuses.
            const QVariantMap properties = qdbus_cast<QVariantMap>(value);
            if (!properties.contains(QStringLiteral("IdleHint")))
                return std::nullopt;
            // Not idle is a valid answer of zero and not a failure, so the service is kept.
            if (!properties.value(QStringLiteral("IdleHint")).toBool())
                return 0.0;
            // Microseconds since the epoch at which the desktop marked the session idle.
            const qulonglong since = properties.value(QStringLiteral("IdleSinceHint")).toULongLong(&ok);
            if (!ok)
                return std::nullopt;
            const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
            // The hint is a wall-clock time, so it is compared with the wall clock: a hint of
            // 940000000 at 1000 s after the epoch gives 60 s. A clock set back since then would
            // give a negative time, which becomes 0.
            return std::max(0.0, now - double(since) / 1e6);
        }
        case DesktopService::Exhausted:
            break;
        }
        return std::nullopt;
    }

    // The service is not there (or answered nonsense): the next one is asked.
    void refused()
    {
        // Dropped so that a reading from the service given up does not go on ageing; until the
        // next service answers, idleSeconds() returns the fallback's time.
        m_reading.reset();
        // With the call timeout of 2 s, three silent services are used up after about 6 s.
        m_service = DesktopService(int(m_service) + 1);
        ask();
    }

    QDBusConnection m_session;
    QDBusConnection m_system;
    std::shared_ptr<IdleTimeSource> m_fallback;
    DesktopService m_service = DesktopService::MutterIdleMonitor;
    bool m_pending = false;
    std::optional<double> m_reading;
    QElapsedTimer m_readAt;
};

} // namespace

std::shared_ptr<IdleTimeSource> programIdleTimeSource()
{
    static std::shared_ptr<ProgramInput> shared = std::make_shared<ProgramInput>();
    return shared;
}

std::shared_ptr<IdleTimeSource> desktopIdleTimeSource(const QDBusConnection& sessionBus, const QDBusConnection& systemBus,
                                                      std::shared_ptr<IdleTimeSource> fallback)
{
    // A new object for each call, with its own service and reading, unlike the shared sources.
    return std::make_shared<DesktopIdle>(sessionBus, systemBus, std::move(fallback));
}

std::shared_ptr<IdleTimeSource> systemIdleTimeSource()
{
    // The choice is made once, at the first call, and holds until the program ends.
    static std::shared_ptr<IdleTimeSource> shared = [] {
        if (std::shared_ptr<IdleTimeSource> x11 = x11IdleTimeSource())
            return x11;
        return desktopIdleTimeSource(QDBusConnection::sessionBus(), QDBusConnection::systemBus(), programIdleTimeSource());
    }();
    return shared;
}

namespace {
QString gX11IdleModule;
}

void setX11IdleModulePathForTesting(const QString& path)
{
    gX11IdleModule = path;
}

std::shared_ptr<IdleTimeSource> x11IdleTimeSource()
{
#ifdef TALLORA_HAVE_XSS
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->display())
        return nullptr;
    const QString module = gX11IdleModule.isEmpty() ? platformModulePath(QStringLiteral("libTalloraX11Idle.so")) : gX11IdleModule;
    const auto make = reinterpret_cast<MakeX11IdleTimeSource>(moduleEntry(module, kMakeX11IdleTimeSourceSymbol, "IdleTime"));
    return std::shared_ptr<IdleTimeSource>(make ? make(x11->display(), programIdleTimeSource()) : nullptr);
#else
    return nullptr;
#endif
}

} // namespace platform
