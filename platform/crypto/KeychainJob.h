#pragma once
// What the keyring module (libTalloraKeychain.so beside libTalloraPlatform.so)
// gives the secret store: one call to the desktop's secret service through
// QtKeychain, so that a start does not load QtKeychain. Only platform/crypto
// reads this header.
#include <QByteArray>
#include <QString>
#include <functional>

namespace platform::crypto {

enum class KeychainCall { Read, Write, Remove };

struct KeychainOutcome {
    bool ok = false;
    bool missing = false;      // nothing kept under the key
    bool unavailable = false;  // no secret service answered
    QByteArray data;
    QString error;             // the service's words when it failed
};

// The module's entry: starts the call on the calling thread, whose event loop
// must run until done is called (once, on that thread).
using StartKeychainJob = void (*)(KeychainCall call, const QString& service, const QString& key, const QByteArray& data,
                                  std::function<void(const KeychainOutcome&)> done);
inline constexpr const char* kStartKeychainJobSymbol = "tallora_start_keychain_job";

} // namespace platform::crypto
