#include "SyncTestServer.h"

#include "core/sync/client/SyncService.h"
#include "platform/foundation/Configuration.h"

#include <QJsonDocument>

SyncTestServer::SyncTestServer()
{
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setReadChannel(QProcess::StandardOutput);
    m_process.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral(TALLORA_TEST_SUPPORT_DIR "/sync_test_server.py"), QStringLiteral("--ca-out"), caPath(),
                     QStringLiteral("--app-id"), kAppId, QStringLiteral("--app-key"), kAppKey, QStringLiteral("--app-secret"), kAppSecret});
    if (!m_process.waitForStarted(10000))
        return;
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(20000))
            return;
    }
    const QByteArray line = m_process.readLine().trimmed();
    if (!line.startsWith("PORT "))
        return;
    m_port = line.mid(5).toInt();
    platform::setConfigurationValue(sync_config::BaseURL, QStringLiteral("https://127.0.0.1:%1/sync/").arg(m_port));
    platform::setConfigurationValue(sync_config::ApplicationId, kAppId);
    platform::setConfigurationValue(sync_config::ApplicationKey, kAppKey);
    platform::setConfigurationValue(sync_config::ApplicationSecret, kAppSecret);
    platform::setConfigurationValue(sync_config::CACertificatesPath, caPath());
}

SyncTestServer::~SyncTestServer()
{
    for (const QString& key : {sync_config::BaseURL, sync_config::ApplicationId, sync_config::ApplicationKey,
                               sync_config::ApplicationSecret, sync_config::CACertificatesPath})
        platform::setConfigurationValue(key, std::nullopt);
    if (m_process.state() != QProcess::NotRunning) {
        m_process.closeWriteChannel();  // the server ends when its input closes
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
}

QJsonObject SyncTestServer::call(const QJsonObject& command)
{
    if (!isRunning())
        return {{"error", "server not running"}};
    m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    m_process.waitForBytesWritten(5000);
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(20000))
            return {{"error", "no answer"}};
    }
    return QJsonDocument::fromJson(m_process.readLine()).object();
}

QJsonObject SyncTestServer::addAccount(const QString& email, const QString& password, const QString& key)
{
    QJsonObject c{{"cmd", "add_account"}, {"email", email}, {"password", password}};
    if (!key.isEmpty())
        c.insert("key", key);
    return call(c);
}

void SyncTestServer::force(const QString& action, const QJsonObject& hook, int times)
{
    call({{"cmd", "force"}, {"action", action}, {"hook", hook}, {"times", times}});
}

QJsonArray SyncTestServer::log()
{
    return call({{"cmd", "log"}}).value("log").toArray();
}

QJsonArray SyncTestServer::requests(const QString& action)
{
    QJsonArray out;
    for (const QJsonValue& v : log()) {
        if (action.isEmpty() || v.toObject().value("action").toString() == action)
            out.append(v);
    }
    return out;
}
