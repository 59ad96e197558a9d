// The desktop's idle time over D-Bus, against stand-in services on a private
// bus: the services are asked in their order, a missing, failing or silent
// one hands over to the next, answers never exceed the program's own count,
// and the question never waits.
#include "platform/system/IdleTime.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <gtest/gtest.h>
#include <map>
#include <optional>

using namespace std::chrono_literals;

namespace {

// One service's object: answers each call with what `answer` gives (no
// value: the call is left unanswered; an invalid one: an error reply).
struct StandInService : QDBusVirtualObject {
    std::function<std::optional<QVariant>()> answer;
    int calls = 0;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        ++calls;
        const std::optional<QVariant> a = answer();
        if (a && a->isValid())
            connection.send(message.createReply(*a));
        else if (a)
            connection.send(message.createErrorReply(QDBusError::Failed, QStringLiteral("not today")));
        return true;
    }
    QString introspect(const QString&) const override { return {}; }
};

struct FixedIdle : platform::IdleTimeSource {
    double seconds = 0;
    double idleSeconds() const override { return seconds; }
};

struct Service {
    const char* name;
    const char* path;
};
const Service kMutter{"org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core"};
const Service kScreenSaver{"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"};
const Service kLogin{"org.freedesktop.login1", "/org/freedesktop/login1/session/auto"};

QVariantMap loginProperties(bool idle, double idleForSeconds)
{
    const qint64 sinceMs = QDateTime::currentMSecsSinceEpoch() - qint64(idleForSeconds * 1000);
    return {{QStringLiteral("IdleHint"), idle},
            {QStringLiteral("IdleSinceHint"), QVariant::fromValue(qulonglong(sinceMs) * 1000)},
            {QStringLiteral("Name"), QStringLiteral("someone")}};
}

class DesktopIdleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        daemon.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--nopidfile", "--print-address=1"});
        ASSERT_TRUE(daemon.waitForStarted(5000));
        ASSERT_TRUE(testsupport::spinUntil([&] { return daemon.canReadLine(); }, 5s));
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        services = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QStringLiteral("idle-services")));
        client = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QStringLiteral("idle-client")));
        ASSERT_TRUE(services->isConnected());
        ASSERT_TRUE(client->isConnected());
    }
    void TearDown() override
    {
        source.reset();
        testsupport::spinFor(10ms);
        for (auto& [name, object] : objects)
            services->unregisterService(QString::fromLatin1(name));
        services.reset();
        client.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("idle-services"));
        QDBusConnection::disconnectFromBus(QStringLiteral("idle-client"));
        daemon.kill();
        daemon.waitForFinished(3000);
    }
    StandInService& offer(const Service& s, std::function<std::optional<QVariant>()> answer)
    {
        auto object = std::make_unique<StandInService>();
        object->answer = std::move(answer);
        EXPECT_TRUE(services->registerVirtualObject(QString::fromLatin1(s.path), object.get()));
        EXPECT_TRUE(services->registerService(QString::fromLatin1(s.name)));
        StandInService& out = *object;
        objects[s.name] = std::move(object);
        return out;
    }
    // The login manager sits on the system bus; the test's one bus stands for both.
    void start(double ownSeconds)
    {
        own = std::make_shared<FixedIdle>();
        own->seconds = ownSeconds;
        source = platform::desktopIdleTimeSource(*client, *client, own);
    }
    // Asks until the reading is near `expected` (it is asked on every call, as the lock does each second).
    bool settlesAt(double expected, std::chrono::milliseconds within = 3s)
    {
        return testsupport::spinUntil([&] { return std::abs(source->idleSeconds() - expected) < 1.5; }, within);
    }

    QProcess daemon;
    QString address;
    std::unique_ptr<QDBusConnection> services, client;
    std::map<std::string, std::unique_ptr<StandInService>> objects;
    std::shared_ptr<FixedIdle> own;
    std::shared_ptr<platform::IdleTimeSource> source;
};

} // namespace

TEST_F(DesktopIdleTest, TheFirstServiceThatAnswersIsTheOneRead)
{
    struct Case {
        const char* name;
        bool mutter, screenSaver, login;
        double expected;
    };
    // Mutter says 42 s (in ms), the screen saver 70 s, the login session idle for 90 s.
    const Case cases[] = {
        {"all three: GNOME's monitor", true, true, true, 42},
        {"no GNOME: the screen saver", false, true, true, 70},
        {"only the login session", false, false, true, 90},
        {"none: the program's own count", false, false, false, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        objects.clear();
        SetUp();
        StandInService* mutter = c.mutter ? &offer(kMutter, [] { return QVariant::fromValue(qulonglong(42000)); }) : nullptr;
        StandInService* saver = c.screenSaver ? &offer(kScreenSaver, [] { return QVariant::fromValue(uint(70)); }) : nullptr;
        if (c.login)
            offer(kLogin, [] { return QVariant::fromValue(loginProperties(true, 90)); });
        start(600);
        EXPECT_TRUE(settlesAt(c.expected)) << source->idleSeconds();
        // Later questions go to the same service, not down the list again.
        testsupport::spinFor(50ms);
        EXPECT_TRUE(settlesAt(c.expected));
        if (mutter && saver) {
            EXPECT_EQ(saver->calls, 0);
        }
    }
}

TEST_F(DesktopIdleTest, ALoginSessionNotMarkedIdleIsNotIdleAndNoReadingExceedsTheProgramsCount)
{
    bool idle = false;
    offer(kLogin, [&] { return QVariant::fromValue(loginProperties(idle, 300)); });
    start(400);
    EXPECT_TRUE(settlesAt(0));
    idle = true;
    EXPECT_TRUE(settlesAt(300));
    // Input to the program is input to the desktop: its count bounds the reading.
    own->seconds = 5;
    EXPECT_TRUE(settlesAt(5));
}

TEST_F(DesktopIdleTest, AFailingOrSilentServiceHandsOverAndTheQuestionNeverWaits)
{
    // GNOME's monitor errs, the screen saver never answers (the call times
    // out after two seconds), the login session answers.
    StandInService& mutter = offer(kMutter, [] { return QVariant(); });
    StandInService& saver = offer(kScreenSaver, [] { return std::optional<QVariant>(); });
    offer(kLogin, [] { return QVariant::fromValue(loginProperties(true, 120)); });
    start(800);
    QElapsedTimer t;
    t.start();
    const double first = source->idleSeconds();
    EXPECT_LT(t.elapsed(), 100);
    EXPECT_DOUBLE_EQ(first, 800);
    // While the silent service keeps the question open, the program's count answers at once.
    ASSERT_TRUE(testsupport::spinUntil([&] { return mutter.calls == 1 && saver.calls == 1; }, 10s));
    t.restart();
    for (int i = 0; i < 20; ++i)
        EXPECT_DOUBLE_EQ(source->idleSeconds(), 800);
    EXPECT_LT(t.elapsed(), 100);
    EXPECT_TRUE(settlesAt(120, 6s)) << source->idleSeconds();
    EXPECT_EQ(mutter.calls, 1);
    EXPECT_EQ(saver.calls, 1);
}

TEST(DesktopIdle, WithoutABusTheProgramsCountAnswers)
{
    auto own = std::make_shared<FixedIdle>();
    own->seconds = 12;
    auto source = platform::desktopIdleTimeSource(QDBusConnection(QStringLiteral("not-connected")), QDBusConnection(QStringLiteral("not-connected")), own);
    EXPECT_DOUBLE_EQ(source->idleSeconds(), 12);
    testsupport::spinFor(20ms);
    EXPECT_DOUBLE_EQ(source->idleSeconds(), 12);
    // On the offscreen platform there is no X server to ask.
    EXPECT_EQ(platform::x11IdleTimeSource(), nullptr);
}
