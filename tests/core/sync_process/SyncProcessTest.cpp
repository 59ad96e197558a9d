// Two devices as two processes (the device driver), each with its own home
// and device id, through one account of the sync test service on
// 127.0.0.1: changes travel both ways, the initial cycle's events reach the
// screens in order, a device killed at any step of a cycle and started
// again ends in the same book as the other, losing nothing, and two "Other"
// children of one parent become one on both.
#include "core/sync/engine/SyncCommitQueue.h"
#include "support/SyncServerSuite.h"
#include "support/SyncTestServer.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// One device driver process.
class Device {
public:
    Device(const QString& id, const QString& home) : m_id(id), m_home(home) {}
    ~Device()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        call({{"cmd", "quit"}});
        if (!m_process.waitForFinished(20000))
            kill();
    }

    bool start(const SyncTestServer& server, int killAtApply = 0, double requestDeadline = 0)
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setStandardErrorFile(m_home + QStringLiteral("-stderr.txt"), QIODevice::Append);
        QStringList arguments{QStringLiteral("--home"), m_home, QStringLiteral("--device"), m_id, QStringLiteral("--base-url"),
                              QStringLiteral("https://127.0.0.1:%1/sync/").arg(server.port()), QStringLiteral("--ca"), server.caPath(),
                              QStringLiteral("--app"),
                              QStringList{SyncTestServer::kAppId, SyncTestServer::kAppKey, SyncTestServer::kAppSecret}.join(QLatin1Char(',')),
                              QStringLiteral("--kill-at-apply"), QString::number(killAtApply)};
        if (requestDeadline > 0)
            arguments << QStringLiteral("--request-deadline") << QString::number(requestDeadline);
        m_process.start(QStringLiteral(TALLORA_SYNC_DRIVER_PATH), arguments);
        return m_process.waitForStarted(20000);
    }

    void send(const QJsonObject& command)
    {
        m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
        m_process.waitForBytesWritten(5000);
    }
    // The answer to one command; {"dead": true} when the process ended first.
    QJsonObject call(const QJsonObject& command)
    {
        send(command);
        return answer();
    }
    QJsonObject answer()
    {
        while (!m_process.canReadLine()) {
            if (m_process.state() == QProcess::NotRunning || !m_process.waitForReadyRead(120000))
                return {{"dead", true}};
        }
        return QJsonDocument::fromJson(m_process.readLine()).object();
    }
    bool waitForEnd() { return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(120000); }
    bool killedBySignal() const { return m_process.exitStatus() == QProcess::CrashExit; }
    void kill()
    {
        m_process.kill();  // SIGKILL
        m_process.waitForFinished(20000);
    }

    QString cycle() { return call({{"cmd", "cycle"}}).value("outcome").toString(); }
    // Cycles until nothing is left to send; false when it never got there.
    bool cycleUntilQuiet()
    {
        for (int i = 0; i < 6; ++i)
            if (cycle() == QLatin1String("updated") && dump().value("queue").toInt() == 0)
                return true;
        return false;
    }
    QStringList strings(const QJsonObject& command, const char* key)
    {
        QStringList out;
        for (const QJsonValue& v : call(command).value(QLatin1String(key)).toArray())
            out << v.toString();
        return out;
    }
    QStringList children(const QString& parent) { return strings({{"cmd", "children"}, {"parent", parent}}, "children"); }
    QStringList lines(const QString& desc) { return strings({{"cmd", "lines"}, {"desc", desc}}, "lines"); }
    QJsonObject dump() { return call({{"cmd", "dump"}}); }
    QJsonObject objects() { return dump().value("objects").toObject(); }

private:
    QString m_id;
    QString m_home;
    QProcess m_process;
};

// The names of the payees and tags of a dump, sorted.
QStringList namesOf(const QJsonObject& objects)
{
    QStringList out;
    // Payees and tags are what these tests change; the rest of the book
    // travels too and is compared whole by the dumps.
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        const QJsonObject record = it.value().toObject();
        const int type = record.value("_type").toInt();
        if (type == syncTypeCode(SyncObjectType::Payee) || type == syncTypeCode(SyncObjectType::Tag))
            out << record.value("name").toString();
    }
    out.sort();
    return out;
}

// The objects two dumps hold differently, each with both sides' record.
std::string dumpDifferences(const QJsonObject& a, const QJsonObject& b)
{
    QStringList out;
    QSet<QString> keys;
    for (auto it = a.begin(); it != a.end(); ++it)
        keys.insert(it.key());
    for (auto it = b.begin(); it != b.end(); ++it)
        keys.insert(it.key());
    for (const QString& k : keys)
        if (a.value(k) != b.value(k))
            out << k + QStringLiteral(":\n  A ") + QString::fromUtf8(QJsonDocument(a.value(k).toObject()).toJson(QJsonDocument::Compact))
                       + QStringLiteral("\n  B ") + QString::fromUtf8(QJsonDocument(b.value(k).toObject()).toJson(QJsonDocument::Compact));
    return out.join(QLatin1Char('\n')).toStdString();
}

class SyncProcessTest : public testsupport::SyncServerSuite {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(s_server->isRunning());
        login = addFreshAccount(QStringLiteral("process"));
        homeA = testsupport::freshFolder(QStringLiteral("DEV-A"));
        homeB = testsupport::freshFolder(QStringLiteral("DEV-B"));
    }
    std::unique_ptr<Device> startDevice(const QString& id, const QString& home, int killAtApply = 0, double requestDeadline = 0)
    {
        auto device = std::make_unique<Device>(id, home);
        EXPECT_TRUE(device->start(*s_server, killAtApply, requestDeadline));
        return device;
    }
    std::unique_ptr<Device> signedIn(const QString& id, const QString& home, double requestDeadline = 0)
    {
        auto device = startDevice(id, home, 0, requestDeadline);
        EXPECT_TRUE(device->call({{"cmd", "login"}, {"email", login}, {"password", "secret1"}}).value("ok").toBool());
        return device;
    }
    qint64 serverHistory() { return qint64(s_server->account(login).value("history").toInt()); }

    QString login, homeA, homeB;
};

TEST_F(SyncProcessTest, ChangesTravelBothWaysAndTheDumpsEndEqual)
{
    auto a = signedIn(QStringLiteral("DEV-A"), homeA);
    auto b = signedIn(QStringLiteral("DEV-B"), homeB);
    a->call({{"cmd", "payee"}, {"name", "Grocer"}});
    a->call({{"cmd", "tag"}, {"name", "trip"}});
    ASSERT_EQ(a->cycle(), QStringLiteral("updated"));
    ASSERT_EQ(b->cycle(), QStringLiteral("updated"));
    const QJsonObject onA = a->objects();
    EXPECT_EQ(namesOf(onA), (QStringList{"Grocer", "trip"}));
    EXPECT_EQ(b->objects(), onA);  // the same GIDs, the same records

    // A rename on A travels as a diff; B receives the whole record.
    a->call({{"cmd", "rename_payee"}, {"from", "Grocer"}, {"to", "Green grocer"}});
    s_server->clearLog();
    ASSERT_EQ(a->cycle(), QStringLiteral("updated"));
    bool diffSent = false;
    for (const QJsonValue& r : s_server->requests(QStringLiteral("Commit")))
        for (const QJsonValue& v : r.toObject().value("plain").toObject())
            diffSent = diffSent || v.toString().contains(QStringLiteral("Green grocer"));
    EXPECT_TRUE(diffSent);
    ASSERT_EQ(b->cycle(), QStringLiteral("updated"));
    EXPECT_EQ(namesOf(b->objects()), (QStringList{"Green grocer", "trip"}));

    // A delete on B removes the object on A.
    b->call({{"cmd", "delete_tag"}, {"name", "trip"}});
    ASSERT_EQ(b->cycle(), QStringLiteral("updated"));
    ASSERT_EQ(a->cycle(), QStringLiteral("updated"));
    const QJsonObject endA = a->dump(), endB = b->dump();
    EXPECT_EQ(namesOf(endA.value("objects").toObject()), QStringList{"Green grocer"});
    EXPECT_EQ(endA.value("objects"), endB.value("objects"));
    EXPECT_EQ(endA.value("queue").toInt(), 0);
    EXPECT_EQ(endB.value("queue").toInt(), 0);
}

// What the screens of a device that signs in to an account with data hear
// during its first cycle: the start (initial), each step's text with its
// progress (receiving, processing, applying), the end (initial) and then
// the reload; none of the single object events the download makes.
TEST_F(SyncProcessTest, TheInitialCycleAnnouncesItsStepsInOrder)
{
    auto a = signedIn(QStringLiteral("DEV-A"), homeA);
    for (const char* name : {"Grocer", "Baker", "Butcher"})
        a->call({{"cmd", "payee"}, {"name", name}});
    ASSERT_EQ(a->cycle(), QStringLiteral("updated"));

    auto b = signedIn(QStringLiteral("DEV-B"), homeB);
    b->call({{"cmd", "events"}});
    ASSERT_EQ(b->cycle(), QStringLiteral("updated"));
    const QJsonArray events = b->call({{"cmd", "events"}}).value("events").toArray();
    ASSERT_GE(events.size(), 4);
    const auto at = [&](qsizetype i) { return events[i].toObject(); };
    EXPECT_EQ(at(0).value("name").toString(), QStringLiteral("Sync update started"));
    EXPECT_TRUE(at(0).value("value").toBool());  // initial
    EXPECT_EQ(at(events.size() - 2).value("name").toString(), QStringLiteral("Sync update ended"));
    EXPECT_TRUE(at(events.size() - 2).value("value").toBool());
    EXPECT_EQ(at(events.size() - 1).value("name").toString(), QStringLiteral("User switched"));
    // Between them only the steps: each step's text, then its progress,
    // rising within the step; receiving, processing, applying, in that order.
    QStringList steps;
    QList<double> progress;
    for (qsizetype i = 1; i < events.size() - 2; ++i) {
        const QString name = at(i).value("name").toString();
        if (name == QLatin1String("Sync update progress message")) {
            const QString step = at(i).value("value").toString();
            if (steps.isEmpty() || steps.last() != step) {
                steps << step;
                progress.clear();
            }
        } else {
            ASSERT_EQ(name, QStringLiteral("Sync update progress")) << i;
            ASSERT_FALSE(steps.isEmpty()) << "progress before any step text";
            const double value = at(i).value("value").toDouble();
            EXPECT_GE(value, 0.0);
            EXPECT_LE(value, 1.0);
            if (!progress.isEmpty() && steps.last() == QStringLiteral("Applying received changes\u2026")) {
                EXPECT_GE(value, progress.last()) << i;
            }
            progress << value;
        }
    }
    EXPECT_EQ(steps, (QStringList{QStringLiteral("Receiving changes\u2026"), QStringLiteral("Processing received changes\u2026"),
                                  QStringLiteral("Applying received changes\u2026")}));
    EXPECT_EQ(progress.last(), 1.0);  // the apply ends complete
    EXPECT_EQ(namesOf(b->objects()), (QStringList{"Baker", "Butcher", "Grocer"}));
}

// A device killed (SIGKILL) at each step of a cycle: while its download is
// on the way, after its upload reached the service but before the reply,
// in the middle of applying, and with every change applied but not saved.
// Started again its store is the one from before that cycle; two cycles
// later both devices hold the same book with every change of both.
TEST_F(SyncProcessTest, ADeviceKilledAtEachStepOfACycleEndsInTheSameBook)
{
    enum class Step { Download, Upload, MidApply, BeforeSave };
    struct Case {
        const char* what;
        bool victimIsA;
        Step step;
    } cases[] = {
        {"B killed during its download", false, Step::Download},
        {"B killed after its upload reached the service", false, Step::Upload},
        {"B killed in the middle of applying", false, Step::MidApply},
        {"B killed with the update applied but not saved", false, Step::BeforeSave},
        {"A killed during its download", true, Step::Download},
        {"A killed after its upload reached the service", true, Step::Upload},
        {"A killed in the middle of applying", true, Step::MidApply},
        {"A killed with the update applied but not saved", true, Step::BeforeSave},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        auto a = signedIn(QStringLiteral("DEV-A"), homeA);
        auto b = signedIn(QStringLiteral("DEV-B"), homeB);
        a->call({{"cmd", "payee"}, {"name", "A payee"}});
        a->call({{"cmd", "tag"}, {"name", "A tag"}});
        ASSERT_EQ(a->cycle(), QStringLiteral("updated"));
        b->call({{"cmd", "payee"}, {"name", "B payee"}});
        b->call({{"cmd", "tag"}, {"name", "B tag"}});
        QStringList expected{"A payee", "A tag", "B payee", "B tag"};
        if (c.victimIsA) {
            // B's two objects wait for A, and A has a change of its own to send.
            ASSERT_EQ(b->cycle(), QStringLiteral("updated"));
            a->call({{"cmd", "rename_payee"}, {"from", "A payee"}, {"to", "A payee renamed"}});
            expected = QStringList{"A payee renamed", "A tag", "B payee", "B tag"};
        }
        std::unique_ptr<Device>& victim = c.victimIsA ? a : b;
        const QString id = c.victimIsA ? QStringLiteral("DEV-A") : QStringLiteral("DEV-B");
        const QString& home = c.victimIsA ? homeA : homeB;
        const QJsonObject before = victim->dump();

        // The victim again, set to die where the case says; two commands wait for it.
        victim.reset();
        victim = startDevice(id, home, c.step == Step::MidApply ? 1 : c.step == Step::BeforeSave ? 2 : 0);
        if (c.step == Step::Download || c.step == Step::Upload) {
            const QString action = c.step == Step::Download ? QStringLiteral("Checkout") : QStringLiteral("Commit");
            const qint64 history = serverHistory();
            s_server->clearLog();
            s_server->force(action, {{"delay", 1.5}});
            victim->send({{"cmd", "cycle"}});
            ASSERT_TRUE(testsupport::spinUntil([&] { return !s_server->requests(action).isEmpty(); }, std::chrono::seconds(60)));
            victim->kill();
            if (c.step == Step::Upload) {  // the service still takes the upload in
                ASSERT_TRUE(testsupport::spinUntil([&] { return serverHistory() > history; }, std::chrono::seconds(30)));
            }
        } else {
            victim->send({{"cmd", "cycle"}});
            EXPECT_TRUE(victim->answer().value("dead").toBool());
            ASSERT_TRUE(victim->waitForEnd());
            EXPECT_TRUE(victim->killedBySignal());
        }

        // Started again: nothing of the cut cycle is in its store.
        victim.reset();
        victim = startDevice(id, home);
        EXPECT_EQ(victim->dump(), before);

        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(victim->cycle(), QStringLiteral("updated")) << round;
            Device& other = c.victimIsA ? *b : *a;
            EXPECT_EQ(other.cycle(), QStringLiteral("updated")) << round;
        }
        const QJsonObject endA = a->dump(), endB = b->dump();
        EXPECT_EQ(namesOf(endA.value("objects").toObject()), expected);
        EXPECT_EQ(endA.value("objects"), endB.value("objects"));
        EXPECT_EQ(endA.value("queue").toInt(), 0);
        EXPECT_EQ(endB.value("queue").toInt(), 0);
    }
}

// An older writer made its own "Other" under a parent (a GID of its own)
// while the other device, booking on the parent, got the parent's derived
// one when the first child arrived. Whichever device meets the second
// "Other" merges it into the derived one: the lines move, it is deleted
// there and at the service, and a record that still names it later books on
// the derived one, also on a device started again since.
TEST_F(SyncProcessTest, TwoOtherChildrenOfOneParentBecomeTheDerivedOneOnBothDevices)
{
    auto a = signedIn(QStringLiteral("DEV-A"), homeA);
    auto b = signedIn(QStringLiteral("DEV-B"), homeB);
    const QString parent = a->call({{"cmd", "category"}, {"name", "Hobbies"}}).value("gid").toString();
    ASSERT_FALSE(parent.isEmpty());
    ASSERT_TRUE(a->call({{"cmd", "account"}, {"name", "Wallet"}}).value("ok").toBool());
    ASSERT_TRUE(a->cycleUntilQuiet());
    ASSERT_TRUE(b->cycleUntilQuiet());

    // A, as an older writer: a first child and an "Other" of its own GID with an expense.
    const QString models = a->call({{"cmd", "category"}, {"name", "Models"}, {"parent", parent}}).value("gid").toString();
    const QString older = a->call({{"cmd", "category"}, {"name", "Other"}, {"parent", parent}}).value("gid").toString();
    ASSERT_FALSE(older.isEmpty());
    ASSERT_TRUE(a->call({{"cmd", "expense"}, {"account", "Wallet"}, {"category", older}, {"desc", "Paint"}, {"amount", 12}}).value("ok").toBool());
    // B, not synced since, books on the parent itself.
    ASSERT_TRUE(b->call({{"cmd", "expense"}, {"account", "Wallet"}, {"category", parent}, {"desc", "Glue"}, {"amount", 3}}).value("ok").toBool());
    ASSERT_TRUE(a->cycleUntilQuiet());
    ASSERT_TRUE(b->cycleUntilQuiet());
    ASSERT_TRUE(a->cycleUntilQuiet());
    ASSERT_TRUE(b->cycleUntilQuiet());

    const QString derived = parent + QStringLiteral("-other");
    const QStringList expected{models + QStringLiteral("=Models"), derived + QStringLiteral("=Other")};
    QStringList sorted = expected;
    sorted.sort();
    EXPECT_EQ(a->children(parent), sorted);
    EXPECT_EQ(b->children(parent), sorted);
    for (Device* d : {a.get(), b.get()}) {
        EXPECT_EQ(d->lines(QStringLiteral("Paint")), QStringList{derived});
        EXPECT_EQ(d->lines(QStringLiteral("Glue")), QStringList{derived});
    }
    EXPECT_FALSE(s_server->account(login).value("objects").toObject().value(older).toObject().value("plain").isString())
        << "the older Other is still at the service";
    {
        const QJsonObject onA = a->objects(), onB = b->objects();
        EXPECT_EQ(onA, onB) << dumpDifferences(onA, onB);
    }

    // A record of the older writer that still names its "Other" reaches B
    // after a restart: it books on the derived one and goes back corrected.
    const QJsonObject atService = s_server->account(login).value("objects").toObject();
    QString paintRecord;
    QString paintGID;
    for (auto it = atService.begin(); it != atService.end(); ++it) {
        const QString plain = it.value().toObject().value("plain").toString();
        if (plain.contains(QStringLiteral("Paint"))) {
            paintRecord = plain;
            paintGID = it.key();
        }
    }
    ASSERT_FALSE(paintRecord.isEmpty());
    const QString brushGID = QStringLiteral("older-writer-brush");
    QString brushRecord = paintRecord;
    brushRecord.replace(paintGID, brushGID).replace(QStringLiteral("Paint"), QStringLiteral("Brush")).replace(derived, older);
    ASSERT_TRUE(brushRecord.contains(older));
    b.reset();
    b = startDevice(QStringLiteral("DEV-B"), homeB);
    s_server->call({{"cmd", "seed"}, {"email", login},
                    {"commands", QJsonArray{QJsonObject{{"command", 0}, {"gid", brushGID},
                                                        {"type", atService.value(paintGID).toObject().value("type").toInt()},
                                                        {"plain", brushRecord}}}}});
    ASSERT_TRUE(b->cycleUntilQuiet());
    EXPECT_EQ(b->lines(QStringLiteral("Brush")), QStringList{derived});
    EXPECT_EQ(b->children(parent), sorted);
    ASSERT_TRUE(a->cycleUntilQuiet());
    EXPECT_EQ(a->lines(QStringLiteral("Brush")), QStringList{derived});
    {
        const QJsonObject onA = a->objects(), onB = b->objects();
        EXPECT_EQ(onA, onB) << dumpDifferences(onA, onB);
    }
}

// A run of bad answers, each given to both devices in turn while each has
// a change to send and another device's change to receive, moves neither:
// its book, queue and revision stay as they were. Once the service answers
// well again, both end in the same book with every change.
TEST_F(SyncProcessTest, BadAnswersMoveNeitherDeviceAndBothConvergeAfterwards)
{
    constexpr double kDeadline = 4;  // seconds each request may take in these devices
    auto a = signedIn(QStringLiteral("DEV-A"), homeA, kDeadline);
    auto b = signedIn(QStringLiteral("DEV-B"), homeB, kDeadline);
    a->call({{"cmd", "payee"}, {"name", "A payee"}});
    a->call({{"cmd", "tag"}, {"name", "A tag"}});
    ASSERT_EQ(a->cycle(), QStringLiteral("updated"));
    b->call({{"cmd", "payee"}, {"name", "B payee"}});
    ASSERT_EQ(b->cycle(), QStringLiteral("updated"));
    // Both have something to send, and a third device's payee to receive.
    a->call({{"cmd", "rename_payee"}, {"from", "A payee"}, {"to", "A payee renamed"}});
    b->call({{"cmd", "tag"}, {"name", "B tag"}});
    s_server->call({{"cmd", "seed"}, {"email", login},
                    {"commands", QJsonArray{QJsonObject{{"command", 0}, {"gid", "third-device-payee"}, {"type", syncTypeCode(SyncObjectType::Payee)},
                                                        {"plain", QStringLiteral("<objectData objectGID='third-device-payee' name='C payee'></objectData>")}}}}});

    struct Case {
        const char* what;
        const char* action;
        QJsonObject hook;
        const char* outcome;
    };
    const Case cases[] = {
        {"garbage download", "Checkout", {{"mode", "garbage"}}, "exchange-failed"},
        {"commit answered at revision 0", "Commit", {{"status", 0}, {"values", QJsonObject{{"RevisionId", 0}}}}, "exchange-failed"},
        {"HTTP 500 with a success body", "Commit", {{"status", 0}, {"values", QJsonObject{{"RevisionId", 999}}}, {"http", 500}}, "exchange-failed"},
        {"records under another key", "Checkout", {{"mode", "wrong_key"}}, "unreadable-records"},
        {"commit redirected to another origin", "Commit", {{"mode", "redirect"}}, "exchange-failed"},
        {"download over its cap", "Checkout", {{"mode", "oversize"}, {"bytes", double(qint64(161) << 20)}}, "exchange-failed"},
        {"download trickles", "Checkout", {{"mode", "trickle"}, {"interval", 2}}, "timed-out"},
        {"log-in trickles", "Auth", {{"mode", "trickle"}, {"interval", 2}}, "timed-out"},
    };
    for (const Case& c : cases) {
        for (Device* d : {a.get(), b.get()}) {
            SCOPED_TRACE(std::string(c.what) + (d == a.get() ? " to A" : " to B"));
            const QJsonObject before = d->dump();
            s_server->force(QString::fromLatin1(c.action), c.hook);
            EXPECT_EQ(d->cycle(), QString::fromLatin1(c.outcome));
            EXPECT_EQ(d->dump(), before);
        }
    }
    EXPECT_EQ(s_server->call({{"cmd", "decoy"}}).value("log").toArray().size(), 0);

    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(a->cycleUntilQuiet()) << round;
        EXPECT_TRUE(b->cycleUntilQuiet()) << round;
    }
    const QJsonObject endA = a->dump(), endB = b->dump();
    EXPECT_EQ(namesOf(endA.value("objects").toObject()), (QStringList{"A payee renamed", "A tag", "B payee", "B tag", "C payee"}));
    EXPECT_EQ(endA.value("objects"), endB.value("objects")) << dumpDifferences(endA.value("objects").toObject(), endB.value("objects").toObject());
    EXPECT_EQ(endA.value("revision"), endB.value("revision"));
}

} // namespace
