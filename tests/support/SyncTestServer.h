#pragma once
// The sync test service (sync_test_server.py) in a child process on
// 127.0.0.1 over HTTPS with a CA of its own, and the client's configuration
// pointed at it. Drive it with call(); it stops with this object (or when the
// test process goes).
#include <QJsonArray>
#include <QJsonObject>
#include "ScriptServerProcess.h"

#include <QString>
#include <QTemporaryDir>

class SyncTestServer {
public:
    SyncTestServer();
    ~SyncTestServer();
    SyncTestServer(const SyncTestServer&) = delete;
    SyncTestServer& operator=(const SyncTestServer&) = delete;

    bool isRunning() const { return m_port != 0; }
    int port() const { return m_port; }
    QString caPath() const { return m_dir.filePath(QStringLiteral("ca.pem")); }

    // One control command ({"cmd": …}); its JSON answer.
    QJsonObject call(const QJsonObject& command);

    // Shorthands.
    QJsonObject addAccount(const QString& email, const QString& password, const QString& key = {});
    void force(const QString& action, const QJsonObject& hook, int times = 1);
    QJsonArray log();
    // The log entries of one action (all when empty), in order.
    QJsonArray requests(const QString& action);
    void clearLog() { call({{"cmd", "clear_log"}}); }
    QJsonObject account(const QString& email) { return call({{"cmd", "account"}, {"email", email}}); }

    static inline const QString kAppId = QStringLiteral("test-app");
    static inline const QString kAppKey = QStringLiteral("test-key");
    static inline const QString kAppSecret = QStringLiteral("test-secret");

private:
    QTemporaryDir m_dir;
    ScriptServerProcess m_server;
    int m_port = 0;
};
