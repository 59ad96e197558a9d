/*
 * Checks the settings the facade keeps on the device and its lookup of the IP address. The fixture
 * gives each test a fresh defaults folder, so stored values don't pass from one test to the next.
 * For the lookup, a small local server answers with a fixed response, its URL goes into the
 * configuration, and getIP runs on a worker while the test's own thread turns the event loop that
 * serves the answer.
 */
#include "core/manager/TalloraManager.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/UserDefaults.h"

#include "support/TestSupport.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

class DeviceSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { UserDefaults::setStorageDirectory(testsupport::freshFolder("defaults")); }
    void TearDown() override
    {
        UserDefaults::setStorageDirectory(QString());
        platform::setConfigurationValue("IPInformationAddress", std::nullopt);
    }
};

// Answers every request with one fixed HTTP response.
class OneAnswerServer {
public:
    explicit OneAnswerServer(QByteArray response) : m_response(std::move(response))
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (auto* s = m_server.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    // Waits for the blank line that ends an HTTP header; a read without it gets no
                    // answer and isn't counted.
                    if (!s->readAll().contains("\r\n\r\n"))
                        return;
                    ++requests;
                    s->write(m_response);
                    s->disconnectFromHost();
                });
            }
        });
        // No port is given, so the system picks a free one; url() is meaningful only after this
        // call.
        m_server.listen(QHostAddress::LocalHost);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/ip").arg(m_server.serverPort()); }
    std::atomic<int> requests{0};

private:
    QTcpServer m_server;
    QByteArray m_response;
};

std::optional<QString> getIPOnWorker()
{
    std::optional<QString> result;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        result = TalloraManager::getIP();
        done = true;
    });
    // The server's sockets depend on this thread's event loop, so the loop has to turn here while
    // getIP waits for its answer on the worker.
    testsupport::spinUntil([&] { return done.load(); }, std::chrono::seconds(20));
    // result is a plain variable shared by two threads; it is read only after the join.
    worker.join();
    return result;
}

} // namespace

TEST_F(DeviceSettingsTest, WrongPasswordAttemptsDefaultToTenAndReset)
{
    // The clock goes in before the facade is created, and comes out only after the facade is
    // destroyed.
    TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
    auto* facade = TalloraManager::sharedManager();
    EXPECT_EQ(facade->wrongPasswordAttemptCountLeft(), 10);
    facade->setWrongPasswordAttemptCountLeft(3);
    EXPECT_EQ(facade->wrongPasswordAttemptCountLeft(), 3);
    EXPECT_EQ(UserDefaults::standardUserDefaults()->integerForKey("PASSWORD_PROTECTION_ATTEMPTS_COUNT"), 3);
    facade->resetWrongPasswordAttemptCountLeft();
    EXPECT_EQ(facade->wrongPasswordAttemptCountLeft(), 10);
    TalloraManager::destroySharedManagerForTesting();
    TalloraManager::setClockForSharedManager(nullptr);
}

TEST_F(DeviceSettingsTest, HttpsIsAlwaysOnWhateverIsStored)
{
    TalloraManager::boolForHttpsEnable(false);
    EXPECT_FALSE(UserDefaults::standardUserDefaults()->boolForKey("isHttpsEnabled"));
    EXPECT_TRUE(TalloraManager::isHttpsEnabled());
    // Writes true over the false stored above, so the stored value and the fixed answer agree
    // again.
    TalloraManager::saveBoolValueForHttpOrHttps();
    EXPECT_TRUE(UserDefaults::standardUserDefaults()->boolForKey("isHttpsEnabled"));
}

TEST_F(DeviceSettingsTest, StoredIpAddressRoundTrips)
{
    EXPECT_FALSE(TalloraManager::ipAddressString().has_value());
    TalloraManager::saveStringForIPAddress("10.1.2.3");
    EXPECT_EQ(TalloraManager::ipAddressString().value_or(QString()), "10.1.2.3");
}

TEST_F(DeviceSettingsTest, GetIPAnswersTheTextOnlyForASuccessfulNonEmptyAnswer)
{
    struct Case { const char* response; std::optional<QString> expected; };
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 11\r\nConnection: close\r\n\r\n203.0.113.7", QStringLiteral("203.0.113.7")},
        {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", std::nullopt},
        {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 5\r\nConnection: close\r\n\r\noops!", std::nullopt},
    };
    for (const auto& c : cases) {
        OneAnswerServer server(c.response);
        platform::setConfigurationValue("IPInformationAddress", server.url());
        EXPECT_EQ(getIPOnWorker(), c.expected) << c.response;
        // Exactly one request even after an empty or failed answer: getIP doesn't try again.
        EXPECT_EQ(server.requests.load(), 1);
    }
}

TEST_F(DeviceSettingsTest, GetIPWithoutAConfiguredAddressAnswersNothing)
{
    platform::setConfigurationValue("IPInformationAddress", QString());
    EXPECT_FALSE(TalloraManager::getIP().has_value());
}
