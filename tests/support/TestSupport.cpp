/*
 * Gives tests a private environment, a way to wait on the Qt event loop, sample files and a
 * capture of stderr. The environment steps build on each other: inherited folder variables are
 * cleared, then HOME and the XDG folders are set, and later functions find their place through
 * those variables. So freshFolder, and through it brokenModules and StderrCapture, write under
 * whatever HOME names at the time of the call. The configuration that redirects service addresses
 * likewise lands in the config folder set before it.
 */
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>
#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include "platform/foundation/LogSink.h"
#include "platform/foundation/Resources.h"

#include <unistd.h>

namespace testsupport {

// The condition is tested before any event is processed, so one that already holds returns at
// once.
bool spinUntil(const std::function<bool()>& cond, std::chrono::milliseconds timeout)
{
    QElapsedTimer timer;
    timer.start();
    while (!cond()) {
        // One last test after the deadline, so a condition that came true during the final pass
        // still counts as held.
        if (timer.elapsed() > timeout.count())
            return cond();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents();
        QThread::msleep(1);
    }
    return true;
}

void spinFor(std::chrono::milliseconds duration)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < duration.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

QString testHome()
{
    return qEnvironmentVariable("HOME");
}

void clearCallersFolders()
{
    QList<QByteArray> names{"TALLORA_DATA_DIR", "TALLORA_RESOURCES"};
    // Names are gathered first and unset afterwards, because unsetting a variable changes the
    // environ array this loop walks. An entry "XDG_DATA_HOME=/x" yields "XDG_DATA_HOME".
    for (char** e = environ; *e; ++e) {
        const QByteArray entry(*e);
        if (entry.startsWith("XDG_"))
            names << entry.left(entry.indexOf('='));
    }
    for (const QByteArray& name : names)
        qunsetenv(name.constData());
}

void useHomeFolder(const QString& home)
{
    const QByteArray h = home.toUtf8();
    qputenv("HOME", h);
    qputenv("XDG_CONFIG_HOME", h + "/.config");
    qputenv("XDG_DATA_HOME", h + "/.local/share");
    qputenv("XDG_CACHE_HOME", h + "/.cache");
    qputenv("XDG_STATE_HOME", h + "/.local/state");
    qputenv("XDG_RUNTIME_DIR", h + "/.runtime");
    QDir().mkpath(home + QStringLiteral("/.runtime"));
    // The XDG convention wants the runtime folder open to its owner alone, and Qt checks these
    // permissions when it resolves that location.
    QFile::setPermissions(home + QStringLiteral("/.runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir().mkpath(home + QStringLiteral("/Documents"));
}

QByteArray twoPagePdf()
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A6));
    writer.setResolution(72);
    QPainter painter(&writer);
    painter.fillRect(QRect(QPoint(0, 0), QSize(writer.width(), writer.height())), Qt::red);
    writer.newPage();
    painter.fillRect(QRect(QPoint(0, 0), QSize(writer.width(), writer.height())), Qt::blue);
    // Ending the painter finishes the document, so out holds the complete PDF before it is
    // returned.
    painter.end();
    return out;
}

QString freshFolder(const QString& name)
{
    // The random suffix keeps two calls with the same name apart.
    const QString path = testHome() + QStringLiteral("/") + name + QStringLiteral("-")
                         + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(path);
    return path;
}

std::vector<BrokenModule> brokenModules(const QString& libraryWithoutEntry)
{
    const QString folder = freshFolder(QStringLiteral("broken-modules"));
    const QString notALibrary = folder + QStringLiteral("/notes.so");
    QFile f(notALibrary);
    if (f.open(QIODevice::WriteOnly))
        f.write("not a library\n");
    return {
        {"absent", folder + QStringLiteral("/absent.so"), "did not load"},
        {"not a library", notALibrary, "did not load"},
        {"without the entry", libraryWithoutEntry, "has no entry point"},
    };
}

void pinServiceHostsToLoopback()
{
    // Case-sensitive and tied to the end of the key: "syncURL" matches, "URLScheme" does not.
    static const QRegularExpression serviceKey(QStringLiteral("(Host|URL|Address)$"));
    static const QRegularExpression authority(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*://)[^/?#]*"));
    QJsonObject pinned;
    const QString shipped = platform::resourcePath(QStringLiteral("configuration"));
    // The system file comes first, then the shipped files by name. All go into one object, so a
    // key found again replaces the earlier entry.
    const QStringList sources = QStringList{QStringLiteral("/etc/tallora/configuration.json")}
                                + [&] {
                                      QStringList files;
                                      for (const QString& n : QDir(shipped).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
                                          files << shipped + QLatin1Char('/') + n;
                                      return files;
                                  }();
    for (const QString& path : sources) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
        for (auto it = o.begin(); it != o.end(); ++it) {
            // A value that is not a string reads as empty here and is skipped below.
            const QString value = it.value().toString().trimmed();
            if (!serviceKey.match(it.key()).hasMatch() || value.isEmpty())
                continue;
            const QRegularExpressionMatch url = authority.match(value);
            const QString loopback = url.hasMatch() ? url.captured(1) + QStringLiteral("127.0.0.1:9") + value.mid(url.capturedEnd(0))
                                                    : QStringLiteral("127.0.0.1");
            pinned.insert(it.key(), loopback);
        }
    }
    // Resolved through XDG_CONFIG_HOME, so useHomeFolder must have run before.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Tallora");
    QDir().mkpath(dir);
    QSaveFile out(dir + QStringLiteral("/configuration.json"));
    if (out.open(QIODevice::WriteOnly)) {
        out.write(QJsonDocument(pinned).toJson());
        out.commit();
    }
}

// Redirects descriptor 2 itself, not just the C stream, so direct writes to it are caught too. The
// flush first sends earlier buffered text to the old target.
StderrCapture::StderrCapture(bool withLogs) : m_withLogs(withLogs)
{
    m_path = freshFolder(QStringLiteral("stderr")) + QStringLiteral("/err.txt");
    fflush(stderr);
    m_saved = dup(2);
    m_file = fopen(m_path.toLocal8Bit().constData(), "w");
    dup2(fileno(m_file), 2);
    if (m_withLogs) {
        m_logsWereOn = tallora_log::sIsLogsEnabled;
        tallora_log::sIsLogsEnabled = true;
    }
}

StderrCapture::~StderrCapture()
{
    restore();
}

QByteArray StderrCapture::text()
{
    // Restoring first flushes pending text into the file. A later call finds the capture ended and
    // reads the same file again.
    restore();
    QFile captured(m_path);
    return captured.open(QIODevice::ReadOnly) ? captured.readAll() : QByteArray();
}

// A negative m_saved marks a finished capture, which lets the destructor follow text() harmlessly.
// The flush must come before dup2, or buffered text would go to the original stderr.
void StderrCapture::restore()
{
    if (m_saved < 0)
        return;
    if (m_withLogs)
        tallora_log::sIsLogsEnabled = m_logsWereOn;
    fflush(stderr);
    dup2(m_saved, 2);
    close(m_saved);
    fclose(m_file);
    m_saved = -1;
}

} // namespace testsupport
