/*
 * Runs the sync service script and sets the client's process-wide configuration to match it, with
 * the same application values given to both sides. The destructor clears those settings, and the
 * control methods build JSON commands that go through call(). As the settings are shared, two such
 * objects alive at once would overwrite each other's.
 */
#include "SyncTestServer.h"

#include "core/sync/client/SyncService.h"
#include "platform/foundation/Configuration.h"


SyncTestServer::SyncTestServer()
{
    m_port = m_server.start(QStringLiteral("sync_test_server.py"),
                            {QStringLiteral("--ca-out"), caPath(), QStringLiteral("--app-id"), kAppId, QStringLiteral("--app-key"), kAppKey,
                             QStringLiteral("--app-secret"), kAppSecret});
    // A failed start leaves the configuration alone; callers tell by isRunning().
    if (!m_port)
        return;
    platform::setConfigurationValue(sync_config::BaseURL, QStringLiteral("https://127.0.0.1:%1/sync/").arg(m_port));
    platform::setConfigurationValue(sync_config::ApplicationId, kAppId);
    platform::setConfigurationValue(sync_config::ApplicationKey, kAppKey);
    platform::setConfigurationValue(sync_config::ApplicationSecret, kAppSecret);
    platform::setConfigurationValue(sync_config::CACertificatesPath, caPath());
}

SyncTestServer::~SyncTestServer()
{
    // Must name the same keys as the constructor sets. They are cleared while the service still
    // runs, since members are destroyed after this body: first the process, then the folder with
    // its certificate.
    for (const QString& key : {sync_config::BaseURL, sync_config::ApplicationId, sync_config::ApplicationKey,
                               sync_config::ApplicationSecret, sync_config::CACertificatesPath})
        platform::setConfigurationValue(key, std::nullopt);
}

QJsonObject SyncTestServer::call(const QJsonObject& command)
{
    return m_server.call(command);
}

QJsonObject SyncTestServer::addAccount(const QString& email, const QString& password, const QString& key)
{
    QJsonObject c{{"cmd", "add_account"}, {"email", email}, {"password", password}};
    // An empty key is left out of the command instead of being sent as an empty string.
    if (!key.isEmpty())
        c.insert("key", key);
    return call(c);
}

void SyncTestServer::force(const QString& action, const QJsonObject& hook, int times)
{
    // The answer is discarded, so a refused command goes unnoticed here; use call() directly to
    // see it.
    call({{"cmd", "force"}, {"action", action}, {"hook", hook}, {"times", times}});
}

QJsonArray SyncTestServer::log()
{
    return call({{"cmd", "log"}}).value("log").toArray();
}

QJsonArray SyncTestServer::requests(const QString& action)
{
    QJsonArray out;
    // Fetches the whole log anew and filters it here: from actions a, b, a, requests("a") keeps
    // the first and third entries.
    for (const QJsonValue& v : log()) {
        if (action.isEmpty() || v.toObject().value("action").toString() == action)
            out.append(v);
    }
    return out;
}
