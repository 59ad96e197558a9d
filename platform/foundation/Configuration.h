#pragma once
// Deployment configuration: keys, passphrases, service identities and
// addresses that do not belong in the source.
//
// A value is looked up, first to last, in:
//   1. values set in code (tests),
//   2. the user's file $XDG_CONFIG_HOME/Tallora/configuration.json,
//   3. /etc/tallora/configuration.json,
//   4. the files shipped in resources/configuration/*.json (merged in name order).
// Each file is one flat JSON object of key -> text. The values are secrets of
// the deployment: never log them.
#include <QString>
#include <optional>

namespace platform {

// The configured value of key; nothing when no layer has it.
std::optional<QString> configurationValue(const QString& key);

// Sets (or, with nothing, clears) a value above every file layer.
void setConfigurationValue(const QString& key, std::optional<QString> value);

// Forgets the files read, so that the next lookup reads them again.
void reloadConfiguration();

} // namespace platform
