#pragma once
// Protected identity constants of outside services: hexadecimal text that
// deciphers, with the configured key, to the plain value.
//
// The key is the configuration setting "ObfuscationKey" (see
// platform/foundation/Configuration.h); a deployment may instead give the
// plain values as settings of their own. Never raises; never logs the values.
#include <QByteArray>
#include <QString>
#include <optional>

// Pairs of hexadecimal digits (blanks ignored) as bytes; nothing when the
// text holds anything else or an odd number of digits.
std::optional<QByteArray> bytesStringToData(const QString& hexText);

// The plain text a protected text stands for; nothing when no key is
// configured or deciphering fails.
std::optional<QString> deObfuscate(const QString& protectedText);

// Deciphers protected bytes with the given key text (the routine behind deObfuscate).
std::optional<QString> deObfuscateData(const QByteArray& data, const QString& key);
