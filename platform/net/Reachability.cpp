/*
 * Checks a host by turning it into addresses and asking the kernel for a route to each in turn,
 * stopping at the first that has one. A positive answer means only that a route exists, not that
 * anything listens there. The internet check runs this on two configured hosts, the second only
 * when the first fails.
 */
#include "platform/net/Reachability.h"

#include "platform/foundation/Configuration.h"

#include <QHostAddress>
#include <QHostInfo>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Connecting a datagram socket only asks the kernel for a route; no packet
// leaves the machine.
bool routeExists(const QHostAddress& address)
{
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(443);
        sa.sin_addr.s_addr = htonl(address.toIPv4Address());
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
        ::close(fd);
        return ok;
    }
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        sockaddr_in6 sa{};
        sa.sin6_family = AF_INET6;
        sa.sin6_port = htons(443);
        const Q_IPV6ADDR a = address.toIPv6Address();
        std::copy(std::begin(a.c), std::end(a.c), sa.sin6_addr.s6_addr);
        const int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
        ::close(fd);
        return ok;
    }
    return false;
}

} // namespace

Reachability::Status Reachability::statusForHost(const QString& host)
{
    if (host.trimmed().isEmpty())
        return Status::NotReachable;
    QList<QHostAddress> addresses;
    QHostAddress literal;
    if (literal.setAddress(host))
        addresses.append(literal);
    else
        addresses = QHostInfo::fromName(host).addresses();
    for (const QHostAddress& a : addresses) {
        if (routeExists(a))
            return Status::Reachable;
    }
    return Status::NotReachable;
}

bool Reachability::isInternetAvailable()
{
    // A missing setting becomes empty text, which statusForHost answers with NotReachable before
    // any lookup, so with both settings missing the result is false.
    const QString webHost = platform::configurationValue(QStringLiteral("ReachabilityHost")).value_or(QString());
    if (statusForHost(webHost) != Status::NotReachable)
        return true;
    const QString apiHost = platform::configurationValue(QStringLiteral("SyncServiceAPIHost")).value_or(QString());
    return statusForHost(apiHost) == Status::Reachable;
}
