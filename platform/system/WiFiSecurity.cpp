/*
 * Asks NetworkManager over the system D-Bus, property by property, whether the primary connection
 * is Wi-Fi and whether its access point is open. The lookups form a path: the manager names the
 * active connection, that names its access point, and three flag words there decide openness. An
 * empty answer means the manager could not be asked, while a state with both fields false means it
 * named no Wi-Fi link. A probe set by a test replaces the whole query.
 */
#include "platform/system/WiFiSecurity.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QVariant>
#include <mutex>

namespace platform {
namespace {

const QString kNetworkManager = QStringLiteral("org.freedesktop.NetworkManager");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

std::mutex gProbeLock;
std::function<std::optional<WiFiLinkState>()>& probeSlot()
{
    static std::function<std::optional<WiFiLinkState>()> probe;
    return probe;
}

std::optional<QVariant> property(const QString& path, const QString& interface, const QString& name)
{
    QDBusInterface props(kNetworkManager, path, kProperties, QDBusConnection::systemBus());
    if (!props.isValid())
        return std::nullopt;
    // Caps a Get at one second. askNetworkManager makes up to six of them in a row and blocks its
    // caller meanwhile.
    props.setTimeout(1000);
    QDBusReply<QVariant> reply = props.call(QStringLiteral("Get"), interface, name);
    if (!reply.isValid())
        return std::nullopt;
    return reply.value();
}

QString objectPath(const QVariant& v)
{
    return v.value<QDBusObjectPath>().path();
}

std::optional<WiFiLinkState> askNetworkManager()
{
    if (!QDBusConnection::systemBus().isConnected())
        return std::nullopt;
    const auto primary = property(QStringLiteral("/org/freedesktop/NetworkManager"), kNetworkManager, QStringLiteral("PrimaryConnection"));
    if (!primary)
        return std::nullopt;
    WiFiLinkState state;
    const QString active = objectPath(*primary);
    // NetworkManager gives "/" as the path of no object, so being offline yields a state with both
    // fields false rather than an empty answer.
    if (active.isEmpty() || active == QStringLiteral("/"))
        return state;
    const QString activeInterface = kNetworkManager + QStringLiteral(".Connection.Active");
    const auto type = property(active, activeInterface, QStringLiteral("Type"));
    if (!type || type->toString() != QStringLiteral("802-11-wireless"))
        return state;
    state.reachable = true;
    const auto ap = property(active, activeInterface, QStringLiteral("SpecificObject"));
    // The link still counts as Wi-Fi when its access point cannot be read; open then stays false.
    if (!ap)
        return state;
    const QString apPath = objectPath(*ap);
    const QString apInterface = kNetworkManager + QStringLiteral(".AccessPoint");
    const auto flags = property(apPath, apInterface, QStringLiteral("Flags"));
    const auto wpa = property(apPath, apInterface, QStringLiteral("WpaFlags"));
    const auto rsn = property(apPath, apInterface, QStringLiteral("RsnFlags"));
    // Only a network that answers all three and asks for nothing is open;
    // an unclear answer never skips a cycle.
    state.open = flags && wpa && rsn && flags->toUInt() == 0 && wpa->toUInt() == 0 && rsn->toUInt() == 0;
    return state;
}

} // namespace

std::optional<WiFiLinkState> currentWiFiLinkState()
{
    std::function<std::optional<WiFiLinkState>()> probe;
    {
        // The probe is copied under the lock and called after its release, so a probe that itself
        // calls setWiFiLinkProbeForTesting does not deadlock.
        std::lock_guard lock(gProbeLock);
        probe = probeSlot();
    }
    return probe ? probe() : askNetworkManager();
}

void setWiFiLinkProbeForTesting(std::function<std::optional<WiFiLinkState>()> probe)
{
    std::lock_guard lock(gProbeLock);
    probeSlot() = std::move(probe);
}

} // namespace platform
