/*
 * Gives each test a proxy server of its own and brings the static state of SEAPIRequestManager to
 * a known start. SetUp resets the manager, sets the pinning mode and a manual clock, then
 * registers a customer and a login on the proxy. Tests get the manager through client(), which
 * links the same customer secret that SetUp registered, and seed rows with transaction() and
 * addTransactions(). TearDown clears the manager again, since its static state outlives the
 * fixture.
 */
#pragma once
// The test proxy with the client configured for it (pinned to the proxy's own
// certificate), a manual clock for login polls, and a customer and login on
// the proxy.
#include "core/manager/FacadeClock.h"
#include "core/online/saltedge/SEAPIRequestManager.h"
#include "support/SaltEdgeTestServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace se_test {

inline const QString kCustomerSecret = QStringLiteral("CUSTOMER-SECRET-91ab2c");
inline const QString kLoginSecret = QStringLiteral("LOGIN-SECRET-4d7e30");

// Records a login poll's outcome.
class RecordingDelegate : public SELoginFetchingDelegate {
public:
    QStringList events;
    QString message;
    void loginRequestedInteractiveInput(const SELoginPtr&) override { events << QStringLiteral("interactive"); }
    void loginSuccessfullyFinishedFetching(const SELoginPtr&) override { events << QStringLiteral("finished"); }
    void loginFailedToFetchWithMessage(const SELoginPtr&, const QString& m) override
    {
        events << QStringLiteral("failed");
        message = m;
    }
    void loginStartedFetching(const SELoginPtr&) override { events << QStringLiteral("started"); }
};

} // namespace se_test

class SaltEdgeServerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here ends SetUp and makes gtest skip the test body, but TearDown still
        // runs, before any clock was installed.
        ASSERT_TRUE(server.isRunning());
        SEAPIRequestManager::resetForTesting();
        SEAPIRequestManager::setSSLPinningMode(SEPinningMode::Certificate);
        clock = std::make_shared<ManualClock>();
        SEAPIRequestManager::setClock(clock);
        server.call({{"cmd", "add_customer"}, {"secret", se_test::kCustomerSecret}});
        server.call({{"cmd", "add_login"}, {"secret", se_test::kLoginSecret}, {"id", "501"}});
    }
    void TearDown() override
    {
        SEAPIRequestManager::setClock(nullptr);
        SEAPIRequestManager::resetForTesting();
    }
    // A linked client.
    SEAPIRequestManagerPtr client()
    {
        // The app is linked only when no link exists, so a test may call client() repeatedly; the
        // customer secret is linked on every call.
        if (!SEAPIRequestManager::isLinked())
            SEAPIRequestManager::linkAppId(SaltEdgeTestServer::kAppId, SaltEdgeTestServer::kSecret);
        auto c = SEAPIRequestManager::manager();
        c->linkCustomerSecret(se_test::kCustomerSecret);
        return c;
    }
    QJsonObject transaction(qint64 id, const QString& day = QStringLiteral("2026-05-20"), double amount = -10) const
    {
        // The id is sent as a string: 7 becomes "7", with the description "Row 7".
        return {{"id", QString::number(id)}, {"description", QStringLiteral("Row %1").arg(id)}, {"amount", amount},
                {"currency_code", "EUR"}, {"made_on", day}, {"extra", QJsonObject()}};
    }
    void addTransactions(const QString& account, const QJsonArray& rows, bool pending = false)
    {
        server.call({{"cmd", "add_transactions"}, {"account_id", account}, {"transactions", rows}, {"pending", pending}});
    }
    bool spin(const std::function<bool()>& cond) { return testsupport::spinUntil(cond, std::chrono::seconds(15)); }

    SaltEdgeTestServer server;
    std::shared_ptr<ManualClock> clock;
};
