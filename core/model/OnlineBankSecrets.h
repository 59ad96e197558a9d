#pragma once
// Login keys and connection states of bank logins can carry a provider's
// secrets. They are stored, and travel in sync records, only sealed with
// AES-256-GCM under a random key of the user's kept in the secret store
// (platform/crypto/SecretStore), or under a deployment key
// "OnlineBankingSecretsKey" (64 hex digits) when one is configured. A text
// sealed under a key this run does not have (another computer, a keyring
// that was lost) does not open: that bank login must be connected again.
// The clear value is opened for the provider's code only and is never logged.
#include <QString>
#include <optional>

namespace online_secrets {

// The sealed text ("tlsec1:" and base 64) of a clear value; the empty text
// for an empty value. Without a usable key nothing is stored: the result is
// empty and an error is logged (without the value).
QString seal(const QString& clear);
// The clear value of a stored text. A text without the sealed prefix is
// taken as written (records of older versions); a sealed text that does not
// open under the key gives nothing.
std::optional<QString> open(const QString& stored);
// True when the stored text is in sealed form.
bool isSealed(const QString& stored);
// True when a stored text is sealed and does not open here.
bool isUnreadable(const QString& stored);

} // namespace online_secrets
