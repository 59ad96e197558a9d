/*
 * Keeps secrets outside the book or sealed inside it, under two kinds of key: one for this
 * installation and one for each sync account. Sealing and opening ask deviceKey, which looks in
 * memory, then the secret store, then a key file, and makes a new key last. Account keys are
 * derived by rememberAccountRecordKey and found again by login or by identifier, from memory first
 * and then from the store. One mutex guards all the keys held in memory; it is not recursive, so a
 * function must release it before calling another that takes it. Values sealed by earlier versions
 * are only read here, and the sync password among them is moved to the secret store.
 */
#include "core/model/StoredSecrets.h"

#include "core/foundation/AES.h"
#include "core/foundation/FSHelper.h"
#include "core/foundation/Logging.h"
#include "core/model/User.h"
#include "platform/crypto/Crypto.h"
#include "platform/crypto/SecretStore.h"
#include "platform/foundation/Configuration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QSaveFile>
#include <mutex>

namespace {

using platform::crypto::SecretStore;

// Stored values are recognised by this text alone; with another prefix, those already in books
// would no longer open.
const QString kSealPrefix = QStringLiteral("tlseal1:");
const QString kDeviceKeyName = QStringLiteral("device-seal-key");
constexpr int kKeySize = 32;

std::mutex sKeyMutex;
QByteArray sDeviceKey;
QHash<QString, QString> sAccountKeyIds;     // login -> key identifier
QHash<QString, QByteArray> sAccountKeys;    // key identifier -> key
// Salt and info are inputs of the derivation: changing either gives another key for the same
// record key, and texts sealed under the former one would not open with it.
const QByteArray kAccountKeySalt = QByteArrayLiteral("Tallora account seal key");
const QByteArray kAccountKeyInfo = QByteArrayLiteral("bank login secrets v1");
QString sDeviceKeyFolder;  // the data folder the key was read for

QString keyFilePath()
{
    return FSHelper::applicationRootDirectory() + QStringLiteral("/device-seal.key");
}

QByteArray readKeyFile()
{
    QFile f(keyFilePath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // The file holds the key as base 64, 44 characters for 32 bytes. A key of the wrong length
    // reads as no key, and deviceKey then makes a new one.
    const QByteArray key = QByteArray::fromBase64(f.readAll().trimmed());
    return key.size() == kKeySize ? key : QByteArray();
}

bool writeKeyFile(const QByteArray& key)
{
    QDir().mkpath(QFileInfo(keyFilePath()).absolutePath());
    QSaveFile f(keyFilePath());
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // The permissions are narrowed before the key is written, so its bytes are never in a file
    // with wider access. QSaveFile replaces the old file only at commit, which also reports an
    // earlier write error.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(key.toBase64());
    return f.commit();
}

QByteArray freshKey()
{
    QByteArray key(kKeySize, Qt::Uninitialized);
    // The generator fills whole 32-bit words: 32 / 4 = 8 of them cover the uninitialised buffer
    // exactly, so kKeySize must stay a multiple of 4.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(key.data()), kKeySize / int(sizeof(quint32)));
    return key;
}

// The installation's key: from the secret store, else from the key file
// (moved into the store once there is one that lasts), else a new one.
QByteArray deviceKey()
{
    // Held to the end, so that two first callers cannot each make a key and seal values under
    // different ones.
    std::lock_guard lock(sKeyMutex);
    // A book in another data folder (a restore, the tests) has its own key file.
    if (!sDeviceKey.isEmpty() && sDeviceKeyFolder == keyFilePath())
        return sDeviceKey;
    sDeviceKeyFolder = keyFilePath();
    SecretStore& store = SecretStore::shared();
    // A stored key of another length is passed over as if there were none.
    if (auto kept = store.read(kDeviceKeyName); kept && kept->size() == kKeySize) {
        sDeviceKey = *kept;
        return sDeviceKey;
    }
    QByteArray key = readKeyFile();
    const bool fromFile = !key.isEmpty();
    if (!fromFile)
        key = freshKey();
    // Persistence is asked again after the write, since the key file may be removed only when the
    // store still counts as lasting. Otherwise a key read from the file simply stays there, and a
    // new key is written to the file.
    if (store.isPersistent() && store.write(kDeviceKeyName, key) && store.isPersistent()) {
        if (fromFile)
            QFile::remove(keyFilePath());
    } else if (!fromFile && !writeKeyFile(key)) {
        logMessage("General", LogLevel::Error, "The installation key could not be kept; sealed values last this run only");
    }
    // The key is used even when it could not be kept anywhere, so sealing and opening work until
    // the program ends.
    sDeviceKey = key;
    return sDeviceKey;
}

} // namespace

namespace stored_secrets {

QString syncPasswordKey(const QString& login)
{
    return QStringLiteral("sync-password/") + login;
}

std::optional<QString> readSyncPassword(const QString& login)
{
    if (login.isEmpty())
        return std::nullopt;
    auto value = SecretStore::shared().read(syncPasswordKey(login));
    if (!value)
        return std::nullopt;
    return QString::fromUtf8(*value);
}

void writeSyncPassword(const QString& login, const std::optional<QString>& password)
{
    if (login.isEmpty())
        return;
    SecretStore& store = SecretStore::shared();
    // An empty password counts as none, and the store is asked to remove an entry only when it has
    // one.
    if (!password || password->isEmpty()) {
        if (store.read(syncPasswordKey(login)))
            store.remove(syncPasswordKey(login));
        return;
    }
    if (!store.write(syncPasswordKey(login), password->toUtf8()))
        logMessage("Sync", LogLevel::Warning, "The secret service refused the sync password; it is kept for this run");
}

QString sealForDevice(const QString& clear)
{
    if (clear.isEmpty())
        return QString(QLatin1String(""));
    // deviceKey returns a copy and has released its lock by now, so the encryption itself runs
    // without holding up other threads.
    const QByteArray sealed = platform::crypto::aes256GcmSeal(deviceKey(), clear.toUtf8());
    // A failure gives the same empty text as an empty value; the caller cannot tell them apart,
    // and only the log records the difference.
    if (sealed.isEmpty()) {
        logMessage("General", LogLevel::Error, "A secret could not be sealed and was not stored");
        return QString(QLatin1String(""));
    }
    return kSealPrefix + QString::fromLatin1(sealed.toBase64());
}

bool isDeviceSealed(const QString& stored)
{
    return stored.startsWith(kSealPrefix);
}

std::optional<QString> openForDevice(const QString& sealed)
{
    // Text without the prefix is refused before any key is fetched, so a clear or older value
    // never causes a key to be made.
    if (!isDeviceSealed(sealed))
        return std::nullopt;
    // The prefix has 8 characters, so the base 64 part starts at index 8.
    auto plain = platform::crypto::aes256GcmOpen(deviceKey(), QByteArray::fromBase64(sealed.mid(kSealPrefix.size()).toLatin1()));
    if (!plain)
        return std::nullopt;
    return QString::fromUtf8(*plain);
}

std::optional<QString> openLegacy(const QString& stored)
{
    if (stored.isEmpty())
        return std::nullopt;
    auto key = platform::configurationValue(QStringLiteral("StoredPasswordKey"));
    if (!key || key->isEmpty())
        return std::nullopt;
    // Strict decoding refuses text with foreign characters, where the lenient form would skip them
    // and hand altered bytes to the cipher.
    auto decoded = QByteArray::fromBase64Encoding(stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    std::optional<QByteArray> plain;
    // A cipher exception becomes the same empty answer as a missing key or a text that is not base
    // 64, so callers have one failure case to handle.
    try {
        plain = AES::decrypt(decoded.decoded, key->toUtf8());
    } catch (const CipherException&) {
        return std::nullopt;
    }
    if (!plain)
        return std::nullopt;
    return QString::fromUtf8(*plain);
}

bool moveLegacySyncPassword(User& user)
{
    const QString legacy = user.storedSyncPassword();
    if (legacy.isEmpty())
        return false;
    const auto password = openLegacy(legacy);
    if (password && !user.syncLogin().isEmpty())
        writeSyncPassword(user.syncLogin(), password);
    // The field is cleared whether or not the password could be opened, and only after the store
    // was given it. The result therefore says that the book changed, not that a password was
    // recovered.
    user.setValueForKey(QStringLiteral("syncPassword"), QVariant());
    return true;
}

void forgetDeviceKey()
{
    // Only the copy in memory goes; the next deviceKey call reads the store or the key file again.
    std::lock_guard lock(sKeyMutex);
    sDeviceKey.clear();
}

namespace {

QString accountKeyIdName(const QString& login)
{
    return QStringLiteral("account-seal-id/") + login;
}

QString accountKeyName(const QString& keyId)
{
    return QStringLiteral("account-seal-key/") + keyId;
}

} // namespace

bool rememberAccountRecordKey(const QString& login, const QString& recordKey)
{
    if (login.isEmpty() || recordKey.isEmpty())
        return false;
    const QByteArray key = platform::crypto::hkdfSha256(recordKey.toUtf8(), kAccountKeySalt, kAccountKeyInfo, kKeySize);
    if (key.size() != kKeySize)
        return false;
    // The identifier names the key in sealed texts; it tells nothing of it.
    const QString keyId = QString::fromLatin1(platform::crypto::hmacSha256(key, QByteArrayLiteral("key id")).left(8).toHex());
    {
        std::lock_guard lock(sKeyMutex);
        // A login that already has this key in memory ends here, without touching the secret
        // store.
        if (sAccountKeyIds.value(login) == keyId)
            return false;
        sAccountKeyIds.insert(login, keyId);
        // A changed key is added beside the former one, which stays reachable by its identifier
        // for texts sealed earlier.
        sAccountKeys.insert(keyId, key);
    }
    SecretStore& store = SecretStore::shared();
    // The key is written before the identifier that points to it, so an interruption between the
    // two leaves no login pointing to a key that was not yet written. Values already there are not
    // written again.
    if (store.read(accountKeyName(keyId)) != key)
        store.write(accountKeyName(keyId), key);
    if (store.read(accountKeyIdName(login)) != keyId.toLatin1())
        store.write(accountKeyIdName(login), keyId.toLatin1());
    return true;
}

QByteArray accountKeyWithId(const QString& keyId)
{
    if (keyId.isEmpty())
        return {};
    {
        std::lock_guard lock(sKeyMutex);
        if (auto it = sAccountKeys.constFind(keyId); it != sAccountKeys.cend())
            return *it;
    }
    // The store is read without the lock. Two threads may both get here, which does no harm since
    // they insert the same key under the same identifier.
    auto kept = SecretStore::shared().read(accountKeyName(keyId));
    if (!kept || kept->size() != kKeySize)
        return {};
    std::lock_guard lock(sKeyMutex);
    sAccountKeys.insert(keyId, *kept);
    return *kept;
}

QByteArray accountKey(const QString& login, QString* keyId)
{
    if (login.isEmpty())
        return {};
    QString id;
    {
        std::lock_guard lock(sKeyMutex);
        id = sAccountKeyIds.value(login);
    }
    if (id.isEmpty()) {
        auto kept = SecretStore::shared().read(accountKeyIdName(login));
        if (!kept || kept->isEmpty())
            return {};
        id = QString::fromLatin1(*kept);
        // This lock ends with the block, before accountKeyWithId takes the same mutex; held any
        // longer, it would deadlock.
        std::lock_guard lock(sKeyMutex);
        sAccountKeyIds.insert(login, id);
    }
    const QByteArray key = accountKeyWithId(id);
    // The caller's identifier is set only together with a usable key; otherwise it keeps the value
    // it had.
    if (keyId && !key.isEmpty())
        *keyId = id;
    return key;
}

void forgetAccountKeys()
{
    // Identifiers and keys are cleared under one lock, so no thread sees half of it. The copies in
    // the secret store remain and are loaded again on demand.
    std::lock_guard lock(sKeyMutex);
    sAccountKeyIds.clear();
    sAccountKeys.clear();
}

} // namespace stored_secrets
