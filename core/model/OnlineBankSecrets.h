#pragma once
// Login keys and connection states of bank logins can carry a provider's
// secrets. They are stored, and travel in sync records, only sealed with
// AES-256-GCM under the deployment key "OnlineBankingSecretsKey" (64 hex
// digits, a configuration value shared by the installations that sync
// together). The clear value is opened for the provider's code only and is
// never logged.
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

} // namespace online_secrets
