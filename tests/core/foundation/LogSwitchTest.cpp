/*
 * Exercises the log switch and the device identifier against real files. The fixture switches logs
 * off and points the Documents folder at a fresh folder; a test then puts standard error on a
 * capture file, calls enableLogs or initLogs, logs something, and reads both the log folder and
 * the capture. Standard error, the stored switch, the user-dirs.dirs file and the cached
 * identifier belong to the whole process, so what a test changes there has to be put back. A
 * capture must begin before logs are switched on, because switching on redirects standard error
 * again.
 */
#include "core/foundation/CrossPlatformHelper.h"
#include "core/foundation/Logging.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/DeviceIdentity.h"

#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Puts standard error on a file of the test for the lifetime of the object.
class StderrCapture {
public:
    explicit StderrCapture(const QString& path) : m_path(path)
    {
        // Text still buffered by stdio belongs to the old target and would otherwise land in the
        // capture file.
        std::fflush(stderr);
        // The duplicate keeps the old target open while descriptor 2 points elsewhere; the
        // destructor needs it to go back.
        m_saved = ::dup(STDERR_FILENO);
        // O_TRUNC gives every capture an empty file. After dup2 descriptor 2 holds the file open
        // by itself, so fd can be closed at once.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~StderrCapture()
    {
        // Flushing before the switch back sends the last buffered text to the capture file, not to
        // the restored target.
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }
    QByteArray text() const
    {
        // Opens the file a second time by its path, so the text can be read while the capture is
        // still running and the write position stays where it is.
        QFile f(m_path);
        // The marker text is not empty, so a check for an empty capture fails when the file cannot
        // be read.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }

private:
    QString m_path;
    int m_saved = -1;
};

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // A missing or unreadable file gives an empty array, which fails the checks that look for a
    // text.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Points the Documents folder somewhere else, the way the desktop does.
void setDocumentsFolder(const QString& path)
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // Opening a file does not create its folder, so the config folder has to exist first.
    QDir().mkpath(config);
    QFile f(config + QStringLiteral("/user-dirs.dirs"));
    // ASSERT_TRUE leaves only this helper when it fails; the failure is recorded, but the calling
    // test goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("XDG_DOCUMENTS_DIR=\"" + path.toUtf8() + "\"\n");
}

QStringList logFiles(const QString& folder)
{
    // The date and time in the names are zero-padded, so sorting by name also sorts by age:
    // files[0] is the older log.
    return QDir(folder).entryList({QStringLiteral("Logs-*.txt")}, QDir::Files, QDir::Name);
}

// Waits for the next second, since log file names have second resolution.
void nextSecond()
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Returns shortly after the clock moves to another second, with a delay of about one 20 ms
    // sleep.
    while (QDateTime::currentSecsSinceEpoch() == now)
        QThread::msleep(20);
}

class LogSwitch : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An earlier test in the same process may have left logs on; each test here starts from
        // off.
        enableLogs(false);
        m_docs = testsupport::freshFolder(QStringLiteral("Docs"));
        setDocumentsFolder(m_docs);
        m_capture = testsupport::freshFolder(QStringLiteral("stderr")) + QStringLiteral("/stderr.txt");
    }
    void TearDown() override
    {
        enableLogs(false);
        // Without this, later tests in the process would still get this test's folder as
        // Documents.
        QFile::remove(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/user-dirs.dirs"));
    }
    QString m_docs;
    QString m_capture;
};

} // namespace

TEST_F(LogSwitch, OffWritesNothingAnywhere)
{
    // If the folder setting had no effect, the empty folder checked below would prove nothing.
    ASSERT_EQ(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), m_docs);
    {
        StderrCapture capture(m_capture);
        logMessage("General", LogLevel::Info, "a message %d", 1);
        logMarker("marker");
        EXPECT_TRUE(capture.text().isEmpty());
    }
    EXPECT_TRUE(logFiles(m_docs).isEmpty());
    // Switching off while off stores nothing either.
    UserDefaults::standardUserDefaults()->removeObjectForKey(QStringLiteral("YI_REQUESTS_LOGS_ENABLED"));
    // The key was removed just before, so its presence afterwards can only come from this call.
    enableLogs(false);
    EXPECT_FALSE(UserDefaults::standardUserDefaults()->hasKey(QStringLiteral("YI_REQUESTS_LOGS_ENABLED")));
    EXPECT_FALSE(isLogsEnabled());
}

TEST_F(LogSwitch, SwitchingOnOpensANewLogFileInDocuments)
{
    StderrCapture capture(m_capture);
    enableLogs(true);
    EXPECT_TRUE(isLogsEnabled());
    EXPECT_TRUE(UserDefaults::standardUserDefaults()->boolForKey(QStringLiteral("YI_REQUESTS_LOGS_ENABLED")));
    const QStringList files = logFiles(m_docs);
    ASSERT_EQ(files.size(), 1);
    // The name carries the time to the second and the fixed offset +0000.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Logs-\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\+0000\\.txt$"))
                    .match(files.first()).hasMatch()) << files.first().toStdString();
    // The umlaut checks that the text reaches the file as UTF-8, since the file is decoded that
    // way below.
    logMessage("Sync", LogLevel::Detail, "payload of %d bytes for %@", 12, QStringLiteral("Käse"));
    logMarker("Initial sync");
    const QString file = m_docs + QLatin1Char('/') + files.first();
    const QString text = QString::fromUtf8(readAll(file));
    EXPECT_TRUE(text.contains(QStringLiteral("\tLogs is ENABLED, redirect to '%1'").arg(file)));
    // Six spaces stand before the thread: one separator and five to fill "Main thread", 11
    // characters, up to 16 columns. The multiline option lets ^ and $ match at each line inside
    // the file.
    const QRegularExpression line(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{4}      Main thread \\| payload of 12 bytes for Käse$"),
                                  QRegularExpression::MultilineOption);
    EXPECT_TRUE(line.match(text).hasMatch()) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Initial sync")));
    // The previous standard error got the redirect line, then nothing more.
    const QByteArray before = capture.text();
    EXPECT_TRUE(before.contains("Logs is ENABLED, redirect to"));
    EXPECT_FALSE(before.contains("payload"));

    // Off: messages stop; the stored switch reads false at once.
    enableLogs(false);
    EXPECT_FALSE(isLogsEnabled());
    logMessage("General", LogLevel::Info, "after switching off");
    EXPECT_FALSE(readAll(file).contains("after switching off"));
}

TEST_F(LogSwitch, TwoSwitchOnsMakeTwoFiles)
{
    StderrCapture capture(m_capture);
    enableLogs(true);
    logMessage("General", LogLevel::Info, "first stretch");
    enableLogs(false);
    // Without the wait both files could get the same name and the count below would be 1.
    nextSecond();
    enableLogs(true);
    logMessage("General", LogLevel::Info, "second stretch");
    const QStringList files = logFiles(m_docs);
    ASSERT_EQ(files.size(), 2);
    const QByteArray first = readAll(m_docs + QLatin1Char('/') + files[0]);
    const QByteArray second = readAll(m_docs + QLatin1Char('/') + files[1]);
    EXPECT_TRUE(first.contains("first stretch"));
    EXPECT_FALSE(first.contains("second stretch"));
    // The line that announces the second file is expected in the first one, so standard error
    // still goes there when logs are switched on again.
    EXPECT_TRUE(first.contains(("redirect to '" + m_docs + QLatin1Char('/') + files[1]).toUtf8()));
    EXPECT_TRUE(second.contains("second stretch"));
}

TEST_F(LogSwitch, InitLogsFollowsTheStoredSwitch)
{
    StderrCapture capture(m_capture);
    // Writes the stored value directly, without enableLogs, so that only initLogs can act on it.
    UserDefaults::standardUserDefaults()->setBool(false, QStringLiteral("YI_REQUESTS_LOGS_ENABLED"));
    initLogs();
    logMessage("General", LogLevel::Info, "hidden");
    EXPECT_TRUE(logFiles(m_docs).isEmpty());
    EXPECT_TRUE(capture.text().isEmpty());

    UserDefaults::standardUserDefaults()->setBool(true, QStringLiteral("YI_REQUESTS_LOGS_ENABLED"));
    // A second call in the same process has to pick up the changed value.
    initLogs();
    logMessage("General", LogLevel::Info, "shown");
    ASSERT_EQ(logFiles(m_docs).size(), 1);
    EXPECT_TRUE(readAll(m_docs + QLatin1Char('/') + logFiles(m_docs).first()).contains("shown"));
}

TEST_F(LogSwitch, NonAsciiDocumentsFolderReceivesTheLogFile)
{
    // The name has to survive both the UTF-8 text of user-dirs.dirs and the encoding of file
    // names.
    const QString docs = testsupport::freshFolder(QStringLiteral("Dokumente-Übersicht-文档"));
    setDocumentsFolder(docs);
    StderrCapture capture(m_capture);
    enableLogs(true);
    logMessage("General", LogLevel::Info, "into a non-ASCII folder");
    ASSERT_EQ(logFiles(docs).size(), 1);
    EXPECT_TRUE(readAll(docs + QLatin1Char('/') + logFiles(docs).first()).contains("into a non-ASCII folder"));
}

TEST_F(LogSwitch, ALogFileThatCannotBeCreatedLeavesStandardErrorUsable)
{
    // A plain file stands where the Documents folder would be.
    const QString blocker = testsupport::freshFolder(QStringLiteral("blocked")) + QStringLiteral("/Documents");
    {
        QFile f(blocker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // No file can be created below a plain file, so opening the log file has to fail.
    setDocumentsFolder(blocker);
    StderrCapture capture(m_capture);
    enableLogs(true);
    logMessage("General", LogLevel::Info, "still on standard error");
    const QByteArray text = capture.text();
    EXPECT_TRUE(text.contains("cannot be opened"));
    EXPECT_TRUE(text.contains("still on standard error"));
}

TEST(LogMessage, ExceptionWhileFormattingLogsTheFixedText)
{
    // The %@ conversion calls description(), so the exception arises in the middle of formatting.
    struct Throwing {
        QString description() const { throw std::runtime_error("boom"); }
    };
    const QString path = testsupport::freshFolder(QStringLiteral("stderr")) + QStringLiteral("/e.txt");
    QString docs = testsupport::freshFolder(QStringLiteral("Docs"));
    setDocumentsFolder(docs);
    {
        StderrCapture capture(path);
        enableLogs(true);
        EXPECT_NO_THROW(logMessage("General", LogLevel::Info, "value %@", Throwing{}));
        // Logs go off while the capture still exists; its destructor then puts back the standard
        // error from before the test.
        enableLogs(false);
    }
    ASSERT_EQ(logFiles(docs).size(), 1);
    // The separator before and the line end after show that the fixed text replaces the whole
    // message.
    EXPECT_TRUE(readAll(docs + QLatin1Char('/') + logFiles(docs).first()).contains("| Exception on printing log message.\n"));
    QFile::remove(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/user-dirs.dirs"));
}

TEST(CrossPlatformHelper, DeviceIdentifierFromSerialElseMachineId)
{
    const QString folder = testsupport::freshFolder(QStringLiteral("dmi"));
    auto write = [&](const QString& name, const QByteArray& text) {
        QFile f(folder + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    };
    const QString serial = folder + QStringLiteral("/product_serial");
    const QString machine = folder + QStringLiteral("/machine-id");
    // Neither file exists yet, which gives the first check its case with nothing to read.
    platform::setDeviceIdentitySources(serial, machine);
    CrossPlatformHelper::resetCachedIdentifier();

    // Nothing readable: the empty text, and the next call asks again.
    EXPECT_EQ(CrossPlatformHelper::uniqueDeviceIdentifier(), QString());
    write(QStringLiteral("machine-id"), "0123456789abcdef0123456789abcdef\n");
    const QString derived = CrossPlatformHelper::uniqueDeviceIdentifier();
    EXPECT_EQ(derived.size(), 32);
    EXPECT_NE(derived.toLower(), QStringLiteral("0123456789abcdef0123456789abcdef"));  // never the raw machine id
    EXPECT_EQ(derived, platform::applicationSpecificMachineId().value());

    // A hardware serial number wins; placeholders do not count.
    CrossPlatformHelper::resetCachedIdentifier();
    write(QStringLiteral("product_serial"), "To be filled by O.E.M.\n");
    EXPECT_EQ(CrossPlatformHelper::uniqueDeviceIdentifier(), derived);
    CrossPlatformHelper::resetCachedIdentifier();
    write(QStringLiteral("product_serial"), "C02XK1ABJGH5\n");
    EXPECT_EQ(CrossPlatformHelper::uniqueDeviceIdentifier(), QStringLiteral("C02XK1ABJGH5"));
    // Cached for the process once known.
    write(QStringLiteral("product_serial"), "OTHER\n");
    // The file now says OTHER, but without a reset the earlier serial number must come back.
    EXPECT_EQ(CrossPlatformHelper::uniqueDeviceIdentifier(), QStringLiteral("C02XK1ABJGH5"));
    EXPECT_EQ(CrossPlatformHelper::deviceType(), QStringLiteral("Mac"));

    // The sources and the cache outlive this test; later tests must not see its folder or its
    // serial number.
    platform::setDeviceIdentitySources(QString(), QString());
    CrossPlatformHelper::resetCachedIdentifier();
}
