/*
 * Starts the proxy script, points the process-wide configuration at it and takes the settings away
 * again on destruction. Commands and log queries all pass through call() to the script's control
 * channel.
 */
#include "SaltEdgeTestServer.h"

#include "platform/foundation/Configuration.h"


namespace {

// The keys the destructor clears. A key set in the constructor must be listed here too, or its
// value would outlive the server.
const char* const kKeys[] = {"SaltEdgeBaseURL", "SaltEdgeAppId", "SaltEdgeAppSecret", "SaltEdgeCACertificatesPath", "SaltEdgePinnedCertificate"};

} // namespace

SaltEdgeTestServer::SaltEdgeTestServer()
{
    m_port = m_server.start(QStringLiteral("saltedge_test_server.py"),
                            {QStringLiteral("--ca-out"), caPath(), QStringLiteral("--pin-out"), pinPath(), QStringLiteral("--other-pin-out"),
                             otherPinPath(), QStringLiteral("--app-id"), kAppId, QStringLiteral("--secret"), kSecret});
    // Without a port the configuration stays untouched and isRunning() answers false.
    if (!m_port)
        return;
    platform::setConfigurationValue(QStringLiteral("SaltEdgeBaseURL"), baseURL());
    platform::setConfigurationValue(QStringLiteral("SaltEdgeAppId"), kAppId);
    platform::setConfigurationValue(QStringLiteral("SaltEdgeAppSecret"), kSecret);
    platform::setConfigurationValue(QStringLiteral("SaltEdgeCACertificatesPath"), caPath());
    platform::setConfigurationValue(QStringLiteral("SaltEdgePinnedCertificate"), pinPath());
}

SaltEdgeTestServer::~SaltEdgeTestServer()
{
    // Every key gets nullopt, not the value it had before this object, and this also happens when
    // the start failed.
    for (const char* key : kKeys)
        platform::setConfigurationValue(QString::fromLatin1(key), std::nullopt);
}

QJsonObject SaltEdgeTestServer::call(const QJsonObject& command)
{
    return m_server.call(command);
}

QJsonArray SaltEdgeTestServer::log()
{
    // An error answer has no "log" member, so it reads as an empty array.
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
