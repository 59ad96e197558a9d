#include "platform/system/SingleInstance.h"

#include "platform/foundation/LogSink.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

const QByteArray kGreeting = QByteArrayLiteral("TALLORA-HANDOVER 1");
const QByteArray kAnswer = QByteArrayLiteral("OK\n");
// Far more than any list of paths; a peer that sends more is not one of ours.
constexpr qint64 kLargestMessage = 256 * 1024;

QString canonicalFolder(const QString& folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(folder).absolutePath()) : canonical;
}

// The peer runs as this user (the socket's mode already says so; this holds
// even where a file system ignores modes).
bool peerIsThisUser(QLocalSocket* socket)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == ::getuid();
}

QByteArray encodeMessage(const QStringList& arguments)
{
    QByteArray m = kGreeting + '\n';
    for (const QString& a : arguments)
        m += QUrl::toPercentEncoding(a) + '\n';
    return m + '\n';
}

// The arguments of a whole message; none (and *complete false) while more is to come.
std::optional<QStringList> decodeMessage(const QByteArray& data, bool* complete, bool* malformed)
{
    *complete = false;
    *malformed = false;
    if (!data.endsWith("\n\n")) {
        // The greeting is checked as soon as it is in, so garbage is refused early.
        const qsizetype eol = data.indexOf('\n');
        if (eol >= 0 && data.left(eol) != kGreeting)
            *malformed = true;
        return std::nullopt;
    }
    *complete = true;
    QList<QByteArray> lines = data.chopped(2).split('\n');
    if (lines.isEmpty() || lines.takeFirst() != kGreeting) {
        *malformed = true;
        return std::nullopt;
    }
    QStringList arguments;
    for (const QByteArray& l : lines)
        arguments << QUrl::fromPercentEncoding(l);
    return arguments;
}

} // namespace

SingleInstance::SingleInstance(const QString& folder) : m_folder(folder) {}

namespace {
SingleInstance* gActive = nullptr;
}

SingleInstance::~SingleInstance()
{
    if (gActive == this)
        gActive = nullptr;
    if (m_server)
        m_server->close();
    releaseLock();
}

SingleInstance* SingleInstance::active()
{
    return gActive;
}

bool SingleInstance::retakeLock()
{
    if (m_lockFd < 0)
        return false;
    // The old lock file went with the old folder; the lock is taken again on
    // the file in the folder now at the path.
    releaseLock();
    if (takeLock() == Lock::Taken)
        return true;
    logMessage("General", LogLevel::Error, "The restored data folder %@ cannot hold the program's lock.", m_folder);
    return false;
}

SingleInstance::Lock SingleInstance::takeLock()
{
    const QByteArray path = QFile::encodeName(lockFilePath(m_folder));
    // The file stays when the program ends: removing it would let a start
    // that opened it a moment before lock a file no later start can see.
    // Another program replacing the folder (a restore) is caught by checking,
    // once locked, that the path still names the locked file.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return Lock::Impossible;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int why = errno;
            ::close(fd);
            return why == EWOULDBLOCK ? Lock::Held : Lock::Impossible;
        }
        struct stat locked{}, atPath{};
        if (::fstat(fd, &locked) == 0 && ::stat(path.constData(), &atPath) == 0 && locked.st_dev == atPath.st_dev && locked.st_ino == atPath.st_ino) {
            // The holder's process id, host and name in QLockFile's layout, for
            // a person or a tool looking at the folder. Nothing waits for the disk.
            const QByteArray who = QByteArray::number(qint64(::getpid())) + '\n' + QByteArrayLiteral("macTallora\n") + QSysInfo::machineHostName().toUtf8() + '\n';
            const bool named = ::ftruncate(fd, 0) == 0 && ::pwrite(fd, who.constData(), size_t(who.size()), 0) == who.size();
            Q_UNUSED(named) // only the lock matters
            m_lockFd = fd;
            return Lock::Taken;
        }
        ::close(fd);
    }
    return Lock::Impossible;
}

void SingleInstance::releaseLock()
{
    if (m_lockFd >= 0)
        ::close(m_lockFd);
    m_lockFd = -1;
}

QString SingleInstance::lockFilePath(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("macTallora.lock"));
}

QString SingleInstance::serverName(const QString& folder)
{
    const QByteArray digest = QCryptographicHash::hash(canonicalFolder(folder).toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    // The runtime folder belongs to this user alone (Qt makes sure of its mode).
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return QDir(dir).filePath(QStringLiteral("macTallora-") + QString::fromLatin1(digest));
}

SingleInstance::Outcome SingleInstance::acquire(const QStringList& arguments, std::function<void(const QStringList&)> onHandOver)
{
    m_onHandOver = std::move(onHandOver);
    const bool made = !QFileInfo::exists(m_folder);
    if (!QDir().mkpath(m_folder))
        return Outcome::Unguarded;
    // The data folder holds the book: its owner's alone from the start.
    if (made)
        QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const Lock lock = takeLock();
    if (lock == Lock::Taken) {
        gActive = this;
        if (!listen())
            logMessage("General", LogLevel::Error, "Other starts of the program cannot reach this one: %@", m_server ? m_server->errorString() : QString());
        return Outcome::Primary;
    }
    if (lock == Lock::Impossible) {
        logMessage("General", LogLevel::Error, "The data folder %@ cannot hold the program's lock.", m_folder);
        return Outcome::Unguarded;
    }
    if (handOver(arguments)) {
        logMessage("General", LogLevel::Info, "Another Tallora uses %@; handed over to it.", m_folder);
        return Outcome::HandedOver;
    }
    logMessage("General", LogLevel::Error, "Another Tallora holds %@ but does not answer; not starting a second one.", m_folder);
    return Outcome::Failed;
}

bool SingleInstance::listen()
{
    const QString name = serverName(m_folder);
    // The lock is ours: a socket file there was left by a program that died.
    QLocalServer::removeServer(name);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(name))
        return false;
    QObject::connect(m_server.get(), &QLocalServer::newConnection, this, [this] { onConnection(); });
    return true;
}

void SingleInstance::onConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(socket)) {
            logMessage("General", LogLevel::Error, "Refused a hand-over from another user.");
            socket->abort();
            continue;
        }
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket, buffer] {
            *buffer += socket->readAll();
            bool complete = false, malformed = false;
            const std::optional<QStringList> arguments = decodeMessage(*buffer, &complete, &malformed);
            if (malformed || buffer->size() > kLargestMessage) {
                logMessage("General", LogLevel::Error, "Refused a malformed hand-over (%d bytes).", int(buffer->size()));
                socket->abort();
                return;
            }
            if (!complete)
                return;
            socket->write(kAnswer);
            socket->flush();
            socket->disconnectFromServer();
            if (m_onHandOver && arguments)
                m_onHandOver(*arguments);
        });
    }
}

bool SingleInstance::handOver(const QStringList& arguments)
{
    const QString name = serverName(m_folder);
    QDeadlineTimer deadline(kHandOverTimeoutMs);
    // The running program may have taken the lock a moment ago and not be
    // listening yet: try again until the deadline.
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(int(std::min<qint64>(1000, std::max<qint64>(1, deadline.remainingTime()))))) {
            socket.write(encodeMessage(arguments));
            if (!socket.waitForBytesWritten(int(std::max<qint64>(1, deadline.remainingTime()))))
                return false;
            QByteArray answer;
            while (answer.size() < kAnswer.size() && socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
                answer += socket.readAll();
            answer += socket.readAll();
            return answer.startsWith(kAnswer);
        }
        QThread::msleep(100);
    }
    return false;
}

} // namespace platform
