#pragma once
// The aggregator test proxy (saltedge_test_server.py) in a child process on
// 127.0.0.1 over HTTPS with a CA of its own, and the client's configuration
// pointed at it: address, app id and secret, the CA, and the server's own
// certificate as the pin. Drive it with call(); it stops with this object.
#include <QJsonArray>
#include <QJsonObject>
#include "ScriptServerProcess.h"

#include <QString>
#include <QTemporaryDir>

class SaltEdgeTestServer {
public:
    SaltEdgeTestServer();
    ~SaltEdgeTestServer();
    SaltEdgeTestServer(const SaltEdgeTestServer&) = delete;
    SaltEdgeTestServer& operator=(const SaltEdgeTestServer&) = delete;

    bool isRunning() const { return m_port != 0; }
    int port() const { return m_port; }
    QString baseURL() const { return QStringLiteral("https://127.0.0.1:%1").arg(m_port); }
    QString caPath() const { return m_dir.filePath(QStringLiteral("ca.pem")); }
    // The server's own certificate and an unrelated one, in DER.
    QString pinPath() const { return m_dir.filePath(QStringLiteral("pin.der")); }
    QString otherPinPath() const { return m_dir.filePath(QStringLiteral("other.der")); }

    QJsonObject call(const QJsonObject& command);
    QJsonArray log();
    // The log entries of one path (all when empty), in order.
    QJsonArray requests(const QString& path = {});
    void clearLog() { call({{"cmd", "clear_log"}}); }

    static inline const QString kAppId = QStringLiteral("se-test-app");
    static inline const QString kSecret = QStringLiteral("APP-SECRET-5e1f0c");

private:
    QTemporaryDir m_dir;
    ScriptServerProcess m_server;
    int m_port = 0;
};
