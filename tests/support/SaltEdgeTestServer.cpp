#include "SaltEdgeTestServer.h"

#include "platform/foundation/Configuration.h"

#include <QJsonDocument>

namespace {

const char* const kKeys[] = {"SaltEdgeBaseURL", "SaltEdgeAppId", "SaltEdgeAppSecret", "SaltEdgeCACertificatesPath", "SaltEdgePinnedCertificate"};

} // namespace

SaltEdgeTestServer::SaltEdgeTestServer()
{
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setReadChannel(QProcess::StandardOutput);
    m_process.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral(TALLORA_TEST_SUPPORT_DIR "/saltedge_test_server.py"), QStringLiteral("--ca-out"), caPath(),
                     QStringLiteral("--pin-out"), pinPath(), QStringLiteral("--other-pin-out"), otherPinPath(), QStringLiteral("--app-id"), kAppId,
                     QStringLiteral("--secret"), kSecret});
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
    platform::setConfigurationValue(QStringLiteral("SaltEdgeBaseURL"), baseURL());
    platform::setConfigurationValue(QStringLiteral("SaltEdgeAppId"), kAppId);
    platform::setConfigurationValue(QStringLiteral("SaltEdgeAppSecret"), kSecret);
    platform::setConfigurationValue(QStringLiteral("SaltEdgeCACertificatesPath"), caPath());
    platform::setConfigurationValue(QStringLiteral("SaltEdgePinnedCertificate"), pinPath());
}

SaltEdgeTestServer::~SaltEdgeTestServer()
{
    for (const char* key : kKeys)
        platform::setConfigurationValue(QString::fromLatin1(key), std::nullopt);
    if (m_process.state() != QProcess::NotRunning) {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
}

QJsonObject SaltEdgeTestServer::call(const QJsonObject& command)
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

QJsonArray SaltEdgeTestServer::log()
{
    return call({{"cmd", "log"}}).value("log").toArray();
}

QJsonArray SaltEdgeTestServer::requests(const QString& path)
{
    QJsonArray out;
    for (const QJsonValue& v : log()) {
        if (path.isEmpty() || v.toObject().value("path").toString() == path)
            out.append(v);
    }
    return out;
}
