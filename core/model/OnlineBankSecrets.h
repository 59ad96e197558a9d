#pragma once
// Login keys and connection states of bank logins can carry a provider's
// secrets. They are stored, and travel in sync records, only sealed with
// AES-256-GCM:
// - logins of a user that syncs, under the sync account's key
//   (core/model/StoredSecrets.h), so that every device of the account opens
//   them ("tlsec2:", the key's identifier, base 64);
// - logins of a user of this computer alone, under a random key of the
//   user's kept in the secret store (platform/crypto/SecretStore), or under a
//   deployment key "OnlineBankingSecretsKey" (64 hex digits) when one is
//   configured ("tlsec1:", base 64).
// A text sealed under a key this run does not have (another computer, a
// keyring that was lost) does not open: that bank login must be connected
// again. The clear value is opened for the provider's code only and is never
// logged.
#include <QString>
#include <optional>

namespace online_secrets {

// The sealed text of a clear value for a login of the user with that sync
// login (empty for a user of this computer alone); the empty text for an
// empty value. Without a usable key nothing is stored: the result is empty
// and an error is logged (without the value).
QString seal(const QString& clear, const QString& accountLogin = QString());
// The clear value of a stored text. A text without the sealed prefix is
// taken as written (records of older versions); a sealed text that does not
// open under its key gives nothing.
std::optional<QString> open(const QString& stored);
// True when the stored text is in sealed form.
bool isSealed(const QString& stored);
// True when a stored text is sealed and does not open here.
bool isUnreadable(const QString& stored);
// The stored text sealed again under the sync account's key, when it is
// not yet and it opens here (read once with the old key); nothing otherwise.
std::optional<QString> resealForAccount(const QString& stored, const QString& accountLogin);
// Forgets this installation's key read this run (tests that play another
// installation).
void forgetInstallationKey();

} // namespace online_secrets
