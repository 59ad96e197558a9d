#pragma once
// The one place secrets live: the sync password, bank logins and tokens, the
// receipts provider's tokens. They are kept in the desktop's secret service
// (Secret Service or KWallet, through QtKeychain in a module loaded on the
// first call) under the service name
// "Tallora"; without a secret service they live for this run only, in memory.
// Nothing here writes a secret to a file or to the log.
//
// Every call is safe from any thread. The blocking calls wait for the secret
// service on a thread of the store's own, at most `kServiceTimeoutSeconds`;
// the main thread should use the asynchronous forms, which answer on the main
// thread. An asynchronous write or removal holds for this run at once (a read
// right after it sees it), and the asynchronous calls reach the secret
// service one at a time in the order they were made: a removal after a write
// of the same key always wins, however slow the write.
#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace platform::crypto {

class SecretStore {
public:
    static constexpr int kServiceTimeoutSeconds = 20;

    // The program's store.
    static SecretStore& shared();

    // Keeps every secret in memory for the rest of the run and never reaches
    // the secret service (the tests' mode, and the mode a missing secret
    // service falls back to). Secrets already read stay.
    static void useRunOnlyStore();

    // The secret under the key, or nothing when none is kept (or the secret
    // service did not answer).
    std::optional<QByteArray> read(const QString& key);
    // Keeps the secret under the key; false when the secret service refused
    // it. It is kept for this run either way, and only for this run while
    // there is no secret service (`isPersistent`).
    bool write(const QString& key, const QByteArray& secret);
    // Forgets the key; true when nothing is kept under it afterwards.
    bool remove(const QString& key);

    // The same, answered on the main thread.
    void readAsync(const QString& key, std::function<void(std::optional<QByteArray>)> done);
    void writeAsync(const QString& key, const QByteArray& secret, std::function<void(bool)> done);
    void removeAsync(const QString& key, std::function<void(bool)> done);

    // Tests name another keyring module (libTalloraKeychain.so beside
    // libTalloraPlatform.so, which the first call to the secret service
    // loads); empty: that one. Without a module that loads, secrets live for
    // this run only, as without a secret service.
    static void setKeychainModulePathForTesting(const QString& path);

    // False while secrets live for this run only.
    bool isPersistent() const;

    enum class Call { Read, Write, Remove };
    // Tests: runs on the asynchronous calls' thread before each of them
    // reaches the store (a slow secret service); empty to stop.
    static void setBeforeQueuedCallForTesting(std::function<void(Call, const QString& key)> hook);

    SecretStore(const SecretStore&) = delete;
    SecretStore& operator=(const SecretStore&) = delete;
    ~SecretStore();

private:
    SecretStore();
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace platform::crypto
