#pragma once
// Signing in to the cloud drive: the OAuth 2 code flow with PKCE (S256).
//
// start() makes a one-time code verifier and state, listens on 127.0.0.1 at
// the configured redirect address, and opens the sign-in page in the
// desktop's browser (xdg-open; a seam for tests). The browser comes back to
// "/signin" with the code: one answer whose `state` matches is taken (others
// are refused and the listener goes on waiting), the listener closes, and
// the code is exchanged for the tokens on a worker. The flow ends in exactly
// one of done, cancelled (the user refused in the browser, or cancel()) and
// failed (time-out after 300 s, a failed exchange), on the main thread.
// Neither the code nor a token is logged.
#include "core/sync/receipts/DropboxClient.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>

class QTcpServer;
class QTcpSocket;

class DropboxSignIn : public QObject {
public:
    using BrowserOpener = std::function<bool(const QUrl&)>;
    static constexpr int kTimeoutSeconds = 300;

    explicit DropboxSignIn(dropbox::Config config, QObject* parent = nullptr);
    ~DropboxSignIn() override;

    // False (and nothing called) when the listener cannot be opened or no
    // browser could be started; the reason is in lastError().
    bool start(std::function<void(const dropbox::Tokens::Pair&)> done, std::function<void()> cancelled,
               std::function<void(const Error&)> failed);
    // Ends the flow with cancelled (once), closing the listener.
    void cancel();
    bool isRunning() const { return m_running; }
    const Error& lastError() const { return m_lastError; }

    // The sign-in page of the flow now running (tests and the panel's text).
    QUrl authorizeURL() const { return m_authorizeURL; }
    // The redirect address the browser is sent back to.
    QUrl redirectURL() const { return m_redirect; }

    // The program opens addresses with xdg-open; tests play the browser.
    static BrowserOpener setBrowserOpener(BrowserOpener opener);
    // Tests: a shorter time-out (seconds); 0 restores the default.
    static void setTimeoutForTesting(int seconds);

    // PKCE: base64url without padding of 32 random bytes, and of its SHA-256.
    static QString makeCodeVerifier();
    static QString codeChallengeFor(const QString& verifier);

private:
    void onConnection();
    void onReadable(QTcpSocket* socket);
    void takeAnswer(const QUrlQuery& query);
    void finish();
    static void answerBrowser(QTcpSocket* socket, int status, const QString& textKey);

    dropbox::Config m_config;
    QTcpServer* m_server = nullptr;
    QTimer m_timeout;
    QUrl m_authorizeURL;
    QUrl m_redirect;
    QString m_verifier;
    QString m_state;
    bool m_running = false;
    quint64 m_generation = 0;
    Error m_lastError;
    std::function<void(const dropbox::Tokens::Pair&)> m_done;
    std::function<void()> m_cancelled;
    std::function<void(const Error&)> m_failed;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
