// Device B's first sync of the whole book, in a process of its own (the book
// device), killed with SIGKILL at points of its first cycle: while the
// download is on the way, with the download received, before the first
// command is applied, in the middle of applying, with every command applied
// but nothing saved, inside SQLite's commit of the update, racing the save,
// and saved before the cycle ends.
// After each kill the store opens cleanly and holds either nothing of the
// book with no revision, or the whole book with the revision it came with;
// started again, B ends with A's book and A's balances.
#include "RoundTripBook.h"
#include "SyncTestDevices.h"
#include "WholeBookDump.h"
#include "support/FacadeFixture.h"
#include "support/SyncServerSuite.h"
#include "support/SyncTestServer.h"
#include "support/TestSupport.h"
#include "core/foundation/FSHelper.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/TalloraManager.h"
#include "core/sync/engine/SyncCommitQueue.h"
#include "core/sync/engine/SyncEngine.h"
#include "platform/foundation/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <functional>
#include <optional>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace first_sync_kill_test {
namespace {

QStringList textsOf(const QJsonValue& v)
{
    QStringList out;
    for (const QJsonValue& line : v.toArray())
        out << line.toString();
    return out;
}

QString diffText(const QStringList& expected, const QStringList& found)
{
    return synctest::diffText(expected, found, QStringLiteral("expected"), QStringLiteral("found"));
}

// What PRAGMA integrity_check says of a store file ("ok" when sound).
QString integrityOf(const QString& path)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        const QString error = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("cannot open");
        sqlite3_close(db);
        return error;
    }
    QStringList rows;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW)
            rows << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    } else {
        rows << QString::fromUtf8(sqlite3_errmsg(db));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows.join(QLatin1Char('\n'));
}

// One run of the book device.
class BookDevice {
public:
    explicit BookDevice(const QString& home) : m_home(home) {}
    ~BookDevice()
    {
        if (m_process.state() != QProcess::NotRunning)
            kill();
    }

    bool start(const SyncTestServer& server, const QString& login, const QString& hold = QString())
    {
        m_process.setStandardErrorFile(m_home + QStringLiteral("-stderr.txt"), QIODevice::Append);
        QStringList args{QStringLiteral("--home"), m_home, QStringLiteral("--login"), login, QStringLiteral("--base-url"),
                         QStringLiteral("https://127.0.0.1:%1/sync/").arg(server.port()), QStringLiteral("--ca"), server.caPath(),
                         QStringLiteral("--app"),
                         QStringList{SyncTestServer::kAppId, SyncTestServer::kAppKey, SyncTestServer::kAppSecret}.join(QLatin1Char(','))};
        if (!hold.isEmpty())
            args << QStringLiteral("--hold") << hold;
        m_process.start(QStringLiteral(TALLORA_BOOK_DEVICE_PATH), args);
        return m_process.waitForStarted(20000);
    }
    // Reads lines until one satisfies the check; that line ({} when the
    // process ended or went quiet first).
    QJsonObject until(const std::function<bool(const QJsonObject&)>& check)
    {
        for (;;) {
            while (m_process.canReadLine()) {
                const QJsonObject line = QJsonDocument::fromJson(m_process.readLine()).object();
                m_lines.append(line);
                if (check(line))
                    return line;
            }
            if (m_process.state() == QProcess::NotRunning || !m_process.waitForReadyRead(60000))
                return {};
        }
    }
    QJsonObject lineWith(const QString& key)
    {
        return until([&](const QJsonObject& l) { return l.contains(key); }).value(key).toObject();
    }
    void kill()
    {
        m_process.kill();  // SIGKILL
        m_process.waitForFinished(20000);
    }
    bool endedCleanly() { return m_process.waitForFinished(60000) && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0; }
    bool killedBySignal() const { return m_process.state() == QProcess::NotRunning && m_process.exitStatus() == QProcess::CrashExit; }
    const QJsonArray& lines() const { return m_lines; }

private:
    QString m_home;
    QProcess m_process;
    QJsonArray m_lines;
};

class FirstSyncKillTest : public testsupport::SyncServerSuite {
public:
    void SetUp() override
    {
        ASSERT_TRUE(s_server->isRunning());
        pointClientAtServer();
        s_server->call({{"cmd", "set"}, {"app_version", 265}});
        login = addFreshAccount(QStringLiteral("killbook"));
    }
    void TearDown() override { testsupport::stopSharedFacade(); }

    // Device A in this process: the book, synced until nothing is left to send.
    void makeDeviceA()
    {
        const QString folder = testsupport::freshFolder(QStringLiteral("kill-a"));
        TalloraManager* facade = synctest::openDevice(folder);
        auto engine = SyncEngine::shared();
        auto user = facade->getUser();
        synctest::signInToSync(facade, user, login);
        const QSet<QString> own = bookdump::categoryGIDs(user);
        roundtrip::makeBook(facade, user);
        if (HasFatalFailure())
            return;
        for (int i = 0; i < 6 && user->syncCommandsCount() > 0; ++i)
            engine->cycleNow(user);
        ASSERT_EQ(user->syncCommandsCount(), 0u);
        onA = bookdump::wholeDump(*facade, user, own);
        testsupport::stopSharedFacade();
    }

    // B started again after a kill: what its store held, then the whole book.
    // savedBefore: whether the kill came after the update's save (both
    // allowed when unset).
    void expectRestartEndsWithTheBook(const QString& home, const QStringList& fresh, std::optional<bool> savedBefore)
    {
        BookDevice again(home);
        ASSERT_TRUE(again.start(*s_server, login));
        const QJsonObject before = again.lineWith(QStringLiteral("before"));
        ASSERT_FALSE(before.isEmpty());
        const qint64 revision = before.value("revision").toInteger();
        const QStringList held = textsOf(before.value("dump"));
        if (savedBefore) {
            EXPECT_EQ(revision != 0, *savedBefore) << revision;
        }
        // No half update: nothing of the book and no revision, or all of it
        // with a revision the service had reached.
        if (revision == 0) {
            EXPECT_EQ(held, fresh) << diffText(fresh, held).toStdString();
        } else {
            EXPECT_EQ(held, onA) << diffText(onA, held).toStdString();
            EXPECT_LE(revision, qint64(s_server->account(login).value("head").toInt()));
        }
        const QJsonObject after = again.lineWith(QStringLiteral("after"));
        ASSERT_TRUE(again.endedCleanly());
        const QStringList onB = textsOf(after.value("dump"));
        EXPECT_EQ(onB, onA) << diffText(onA, onB).toStdString();
        EXPECT_EQ(after.value("balancesOff").toArray(), QJsonArray());
        EXPECT_EQ(after.value("queue").toInteger(), 0);
        EXPECT_GT(after.value("revision").toInteger(), 0);
    }

    QString login;
    QStringList onA;
};

TEST_F(FirstSyncKillTest, BKilledAnywhereInItsFirstSyncEndsWithTheWholeBook)
{
    makeDeviceA();
    if (HasFatalFailure())
        return;

    // An uncut first sync: the book arrives whole; it tells how many
    // commands the first update applies.
    const QString probeHome = testsupport::freshFolder(QStringLiteral("kill-b-probe"));
    BookDevice probe(probeHome);
    ASSERT_TRUE(probe.start(*s_server, login));
    const QStringList fresh = textsOf(probe.lineWith(QStringLiteral("before")).value("dump"));
    int applied = 0;
    probe.until([&](const QJsonObject& l) {
        if (l.contains("applied"))
            applied = l.value("applied").toInt();
        return l.value("event").toString() == tallora_events::SyncUpdateEnded;
    });
    const QJsonObject probed = probe.lineWith(QStringLiteral("after"));
    ASSERT_TRUE(probe.endedCleanly());
    const QStringList onProbe = textsOf(probed.value("dump"));
    ASSERT_EQ(onProbe, onA) << diffText(onA, onProbe).toStdString();
    EXPECT_EQ(probed.value("balancesOff").toArray(), QJsonArray());
    ASSERT_GT(applied, 10);

    enum class Trigger { DownloadRequested, Held, AppliedUnheld };
    struct Case {
        const char* what;
        Trigger trigger;
        QString hold;
        std::optional<bool> saved;
    };
    const Case cases[] = {
        {"waiting for the download's reply", Trigger::DownloadRequested, QString(), false},
        {"the download received, being read", Trigger::Held, QStringLiteral("message:Processing received changes\u2026"), false},
        {"before the first command is applied", Trigger::Held, QStringLiteral("message:Applying received changes\u2026"), false},
        {"after the first applied command", Trigger::Held, QStringLiteral("applied:1"), false},
        {"in the middle of applying", Trigger::Held, QStringLiteral("applied:%1").arg(applied / 2), false},
        {"every command applied, nothing saved", Trigger::Held, QStringLiteral("applied:%1").arg(applied), false},
        {"inside the store's commit of the update", Trigger::Held, QStringLiteral("commit:%1").arg(applied), false},
        {"racing the save", Trigger::AppliedUnheld, QString(), std::nullopt},
        {"saved, before the cycle ended", Trigger::Held, QStringLiteral("event:") + tallora_events::SyncUpdateEnded, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString home = testsupport::freshFolder(QStringLiteral("kill-b"));
        {
            BookDevice victim(home);
            if (c.trigger == Trigger::DownloadRequested) {
                s_server->clearLog();
                s_server->force(QStringLiteral("Checkout"), {{"delay", 1.5}});
            }
            ASSERT_TRUE(victim.start(*s_server, login, c.hold));
            ASSERT_FALSE(victim.lineWith(QStringLiteral("before")).isEmpty());
            switch (c.trigger) {
            case Trigger::DownloadRequested:
                ASSERT_TRUE(testsupport::spinUntil([&] { return !s_server->requests(QStringLiteral("Checkout")).isEmpty(); },
                                                   std::chrono::seconds(60)));
                break;
            case Trigger::Held: {
                const QJsonObject held = victim.until([](const QJsonObject& l) { return l.contains("held"); });
                ASSERT_FALSE(held.isEmpty());
                // A commit hold stops inside SQLite's commit, no sooner.
                EXPECT_EQ(held.value("inCommit").toBool(), c.hold.startsWith(QLatin1String("commit:")));
                break;
            }
            case Trigger::AppliedUnheld:
                ASSERT_FALSE(victim.until([&](const QJsonObject& l) { return l.value("applied").toInt() == applied; }).isEmpty());
                break;
            }
            victim.kill();
            EXPECT_TRUE(victim.killedBySignal());
        }
        EXPECT_EQ(integrityOf(home + QStringLiteral("/data/ipadTallora.sqlite")), QStringLiteral("ok"));
        expectRestartEndsWithTheBook(home, fresh, c.saved);
        if (HasFatalFailure())
            return;
    }
}

} // namespace

} // namespace first_sync_kill_test
