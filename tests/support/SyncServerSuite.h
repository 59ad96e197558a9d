#pragma once
// A test suite that shares one local sync service (on 127.0.0.1) across its
// tests: started before the first test, stopped after the last.

#include "core/sync/client/SyncService.h"
#include "platform/foundation/Configuration.h"
#include "support/SyncTestServer.h"

#include <QString>
#include <gtest/gtest.h>

namespace testsupport {

class SyncServerSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_server = new SyncTestServer(); }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }

    // Points this process's sync client at the suite's service; a test may
    // have changed the settings.
    static void pointClientAtServer()
    {
        platform::setConfigurationValue(sync_config::BaseURL, QStringLiteral("https://127.0.0.1:%1/sync/").arg(s_server->port()));
        platform::setConfigurationValue(sync_config::CACertificatesPath, s_server->caPath());
    }

    // A login no earlier test used, known to the service with "secret1".
    static QString addFreshAccount(const QString& prefix)
    {
        const QString login = QStringLiteral("%1%2@example.com").arg(prefix).arg(++s_accounts);
        s_server->addAccount(login, QStringLiteral("secret1"));
        return login;
    }

    static inline SyncTestServer* s_server = nullptr;
    static inline int s_accounts = 0;
};

} // namespace testsupport
