#pragma once
// Where the book's secrets live. The sync password is kept in the desktop's
// secret store under its login, never in the book. Secrets that stay in the
// book and only this installation reads (a payment card's number and
// security code) are sealed with AES-256-GCM under a key made for this
// installation, itself kept in the secret store; without a secret service
// that lasts beyond the run, the key is kept in a file only the user can read
// beside the data folder, so the sealed values still open after a restart.
//
// Books written by earlier versions hold values enciphered under the
// configuration key "StoredPasswordKey". That key opens them once, at start-up,
// and nothing is sealed with it again.
#include <QByteArray>
#include <QString>
#include <optional>

class User;

namespace stored_secrets {

// The secret-store key of a login's sync password.
QString syncPasswordKey(const QString& login);
std::optional<QString> readSyncPassword(const QString& login);
// A null or empty password removes the kept one.
void writeSyncPassword(const QString& login, const std::optional<QString>& password);

// The sealed text of a clear value ("tlseal1:" and base 64); the empty text
// for an empty value, and for a value that could not be sealed (logged
// without the value).
QString sealForDevice(const QString& clear);
// The clear value of a sealed text; nothing when it does not open.
std::optional<QString> openForDevice(const QString& sealed);
bool isDeviceSealed(const QString& stored);

// The clear text of a Base64 value enciphered under the earlier versions'
// key; nothing for a text that does not decipher or when that key is gone.
std::optional<QString> openLegacy(const QString& stored);

// A password an earlier version kept enciphered in the book moves to the
// secret store and leaves the book. Answers whether the book changed.
bool moveLegacySyncPassword(User& user);

// Forgets the installation key read this run (tests that restart).
void forgetDeviceKey();

// What every device of a sync account must read (bank login secrets in its
// records) is sealed under a key of the account: derived (HKDF-SHA256) from
// the account's record key, which the service hands every device signed in
// to it. The derived key is kept in the secret store (under
// "account-seal-key/" and its identifier, which "account-seal-id/" and the
// login names), so that it opens after a restart before the service is
// asked again; the record key itself is never kept.
//
// Takes the record key the service answered for the login (any thread).
// Answers true when the login's key is new to this run or changed.
bool rememberAccountRecordKey(const QString& login, const QString& recordKey);
// The login's account key and its short identifier; empty when unknown.
QByteArray accountKey(const QString& login, QString* keyId = nullptr);
// The account key with that identifier; empty when unknown here.
QByteArray accountKeyWithId(const QString& keyId);
// Forgets the account keys read this run (tests that restart).
void forgetAccountKeys();

} // namespace stored_secrets
