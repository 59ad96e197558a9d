#pragma once
// The Yodlee proxy stand-in (yodlee_test_server.py) in a child process on
// 127.0.0.1 over HTTPS with a CA of its own, and the client's configuration
// pointed at it (proxy host, cobrand, ids, the shared constants, the CA as
// the only trust, the IP echo). Drive it with call(); it stops with this
// object. The test secrets below must never show up in a log.
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class TalloraManager;

class YodleeTestServer {
public:
    YodleeTestServer();
    ~YodleeTestServer();
    YodleeTestServer(const YodleeTestServer&) = delete;
    YodleeTestServer& operator=(const YodleeTestServer&) = delete;

    bool isRunning() const { return m_port != 0; }
    int port() const { return m_port; }
    QString caPath() const { return m_dir.filePath(QStringLiteral("ca.pem")); }

    QJsonObject call(const QJsonObject& command);
    void addConsumer(const QString& login, const QString& password);
    // Sets (merging) the state of an item: "consumer", "startStatus",
    // "refreshPolls", "statusCode", "mfa", "accounts", "transactions", …
    void item(const QString& id, const QJsonObject& data);
    QJsonObject itemState(const QString& id);
    // The next answers of a REST path (after the REST base, e.g.
    // "authenticate/login"): {"http": 503, "body": {...}} or {"raw": "..."}.
    void force(const QString& path, const QJsonObject& hook, int times = 1);
    QJsonArray log();
    // The logged requests of one REST path (every request when empty).
    QJsonArray requests(const QString& path);
    void clearLog() { call({{"cmd", "clear_log"}}); }
    // Gives the facade's user the test consumer (the placeholder bank and its
    // bank user with the consumer's login), as a first connection leaves it.
    static void giveUserTheConsumer(TalloraManager* facade);

    static inline const QString kCobrandLogin = QStringLiteral("tallora-cob");
    static inline const QString kCobrandPassword = QStringLiteral("Cob+Pass=12");
    static inline const QString kConsumerLogin = QStringLiteral("consumerlogin");
    static inline const QString kConsumerPassword = QStringLiteral("c0nsumer&pass=word+");
    static inline const QString kServiceId = QStringLiteral("test.yodlee.proxy");

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};
