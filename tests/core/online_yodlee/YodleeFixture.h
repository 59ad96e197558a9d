#pragma once
// A shared facade on a manual clock and the Yodlee proxy stand-in on
// 127.0.0.1 (one per test suite), with a consumer whose session the tests
// use. pump() runs the main loop, moving the clock on while timers wait.
#include "core/manager/ReferenceDataFixture.h"
#include "core/model/Account.h"
#include "core/model/LinkedEntities.h"
#include "core/online/yodlee/YodleeBankService.h"
#include "support/ClockPump.h"
#include "support/FacadeFixture.h"
#include "support/YodleeTestServer.h"

#include <QCoreApplication>
#include <QThread>

class YodleeFixture : public ReferenceDataFixture {
protected:
    static void SetUpTestSuite() { server = new YodleeTestServer(); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(server->isRunning());
        ReferenceDataFixture::SetUp();
        ASSERT_TRUE(YodleeBankService::registerIfConfigured());
        YodleeBankService::resetProcessStateForTesting();
        server->call({{"cmd", "expire_tokens"}});
        server->addConsumer(YodleeTestServer::kConsumerLogin, YodleeTestServer::kConsumerPassword);
        server->clearLog();
        // The core's periodic passes stay out of the way unless a test opens them.
        user->setSyncLogin(QStringLiteral("someone@example.com"));
        user->setIsDataSyncedAfterStartup(false);
    }

    void TearDown() override
    {
        // Answers still on their way arrive before the facade goes.
        user->setIsDataSyncedAfterStartup(false);
        settle(400);
        ReferenceDataFixture::TearDown();
    }

    // Runs the main loop until done() (or 30 s of wall time), moving the
    // manual clock on by step seconds whenever the loop is idle a moment.
    bool pump(const std::function<bool()>& done, double step = 1.0) { return testsupport::pumpAdvancing(*clock, done, step); }
    // Lets answers in flight arrive without moving the clock.
    void settle(int ms = 300)
    {
        QElapsedTimer wall;
        wall.start();
        while (wall.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(3);
        }
    }

    std::shared_ptr<YodleeBankService> service(const QString& itemId = QStringLiteral("77"))
    {
        auto s = std::make_shared<YodleeBankService>();
        auto c = std::make_shared<YIBankConnectionInfo>();
        c->consLogin = YodleeTestServer::kConsumerLogin;
        c->consPassword = YodleeTestServer::kConsumerPassword;
        c->itemId = itemId;
        s->setBankProviderConnectionInfo(c);
        return s;
    }
    // A Yodlee bank with one login for item itemId and the service for it.
    std::shared_ptr<OnlineBankUser> bankUser(const QString& itemId = QStringLiteral("77"), const QString& bankId = QStringLiteral("101"))
    {
        auto bank = facade->onlineBankForOnlineBankingServiceId(YodleeBankService::classServiceId(), bankId);
        if (!bank)
            bank = facade->createOnlineBankForUser(user, YodleeBankService::classServiceId(), bankId, QStringLiteral("First Test Bank"));
        auto bu = facade->createOnlineBankUserForBank(bank, itemId, QString());
        auto c = std::make_shared<YIBankConnectionInfo>();
        c->consLogin = YodleeTestServer::kConsumerLogin;
        c->consPassword = YodleeTestServer::kConsumerPassword;
        c->itemId = itemId;
        bu->setProviderFetchInfo(YodleeBankService().onlineDataFetchInfoForConnection(c));
        return bu;
    }
    int count(const QString& path) { return server->requests(path).size(); }

    static inline YodleeTestServer* server = nullptr;
};
