#pragma once
// The cloud drive test service (dropbox_test_server.py) in a child process
// on 127.0.0.1 over HTTPS with a CA of its own, and the receipts provider's
// configuration pointed at it (app key, the three addresses, the CA, a
// loopback redirect address on a free port). Drive it with call(); it stops
// with this object, and the configuration goes with it.
#include "ScriptServerProcess.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

class DropboxTestServer {
public:
    explicit DropboxTestServer(int pageSize = 2);
    ~DropboxTestServer();
    DropboxTestServer(const DropboxTestServer&) = delete;
    DropboxTestServer& operator=(const DropboxTestServer&) = delete;

    bool isRunning() const { return m_port != 0; }
    QString baseURL() const { return QStringLiteral("https://127.0.0.1:%1").arg(m_port); }
    QString caPath() const { return m_dir.filePath(QStringLiteral("ca.pem")); }

    QJsonObject call(const QJsonObject& command) { return m_server.call(command); }
    QJsonArray log() { return call({{"cmd", "log"}}).value("log").toArray(); }
    // The logged requests to one path ("/2/files/upload"), in order.
    QJsonArray requests(const QString& path);
    void clearLog() { call({{"cmd", "clear_log"}}); }
    // Display path -> content of every file the drive holds; and its folders.
    QMap<QString, QByteArray> files();
    QStringList folders();
    void seed(const QString& path, const QByteArray& content);
    void mkdir(const QString& path) { call({{"cmd", "mkdir"}, {"path", path}}); }
    // The next `times` requests to the path answer the status (with a
    // Retry-After when given, and the body when given).
    void force(const QString& path, int status, int times = 1, int retryAfter = -1, const QJsonObject& body = {});
    void expireTokens() { call({{"cmd", "expire_tokens"}}); }
    // A signed-in user's tokens, without the browser: {access_token, refresh_token}.
    QJsonObject grant() { return call({{"cmd", "grant"}}); }

    // The browser: the user's choice on the sign-in page of `authorize`, and
    // the page the browser is sent back to (the redirect with code and state).
    QUrl browserAnswer(const QUrl& authorize, bool allow = true);
    // Plays the whole browser: the answer is fetched on a worker (the
    // listener answers on the main loop); the status it got goes to done.
    void playBrowser(const QUrl& authorize, bool allow = true);
    // The last status the listener answered playBrowser or fetch with (0 while none).
    int lastBrowserStatus() const { return *m_lastStatus; }
    void fetch(const QUrl& url);

    static inline const QString kAppKey = QStringLiteral("dbx-test-app-key");

private:
    QTemporaryDir m_dir;
    ScriptServerProcess m_server;
    int m_port = 0;
    std::shared_ptr<int> m_lastStatus = std::make_shared<int>(0);
};
