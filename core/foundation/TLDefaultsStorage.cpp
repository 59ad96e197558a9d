/*
 * Reads and writes the program's persistent settings, each under its own key in the standard user
 * defaults. Nothing is cached here, so a getter asks the store on every call and a missing key
 * gives that setting's default. Most pairs are plain, but two getters also write:
 * needToBackupImages stores its default on first use, and protectionTimeout converts a value left
 * by an older version. A getter and its setter must keep using the same key.
 */
#include "core/foundation/TLDefaultsStorage.h"

#include "core/foundation/AES.h"
#include "core/foundation/Logging.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <limits>

namespace {

std::shared_ptr<UserDefaults> defaults()
{
    return UserDefaults::standardUserDefaults();
}

QString S(const char* key)
{
    return QString::fromLatin1(key);
}

// Tests for the key instead of the value, so a stored 0 is kept apart from a missing entry:
// numberOfBackupsToKeep gives 2 when nothing is stored but 0 when 0 was saved.
int intOr(const QString& key, int fallback)
{
    auto d = defaults();
    return d->hasKey(key) ? static_cast<int>(d->integerForKey(key)) : fallback;
}

bool boolOr(const QString& key, bool fallback)
{
    auto d = defaults();
    return d->hasKey(key) ? d->boolForKey(key) : fallback;
}

// Only for reading an older version's value.
std::optional<QString> passphrase()
{
    auto p = platform::configurationValue(QStringLiteral("LockTimeoutPassphrase"));
    // An empty passphrase counts as none, so protectionTimeout then skips deciphering.
    if (!p || p->isEmpty())
        return std::nullopt;
    return p;
}

} // namespace

QString TLDefaultsStorage::loadTransactionSortField()
{
    auto d = defaults();
    const QString v = d->stringForKey(S("tr_tbl_sort_field"));
    // A missing key and a null text both give "date"; an empty text that is not null is returned
    // as stored.
    return d->hasKey(S("tr_tbl_sort_field")) && !v.isNull() ? v : QStringLiteral("date");
}

bool TLDefaultsStorage::loadTransactionSortIsAscending()
{
    return boolOr(S("tr_tbl_sort_asc"), false);
}

void TLDefaultsStorage::saveTransactionSortField(const QString& field, bool isAscending)
{
    // Field and direction belong together, so they are handed over in one call.
    defaults()->setValuesForKeys({{S("tr_tbl_sort_field"), field}, {S("tr_tbl_sort_asc"), isAscending}});
}

int TLDefaultsStorage::loadAmountTextFieldInputStyle() { return intOr(S("TAG_POS_STYLE_TEXT"), 0); }
void TLDefaultsStorage::saveAmountTextFieldInputStyle(int style) { defaults()->setInteger(style, S("TAG_POS_STYLE_TEXT")); }

bool TLDefaultsStorage::loadLocaleSendedToSyncService() { return boolOr(S("TAG_LOCALE_SENDED_TO_SYNC"), false); }
void TLDefaultsStorage::saveLocaleSendedToSyncService(bool sent) { defaults()->setBool(sent, S("TAG_LOCALE_SENDED_TO_SYNC")); }

bool TLDefaultsStorage::loadNeedCommitsDumpForUser(const QString& login)
{
    // The login is part of the key, which gives each user a flag of their own; the setter below
    // must build the key the same way.
    return boolOr(S("COMMIT_QUEUE_DUMP_") + login, false);
}

void TLDefaultsStorage::saveNeedCommitsDump(bool need, const QString& login)
{
    defaults()->setBool(need, S("COMMIT_QUEUE_DUMP_") + login);
}

// The plain key takes precedence; the older enciphered value is looked at only while the plain key
// is absent.
int TLDefaultsStorage::protectionTimeout()
{
    auto d = defaults();
    if (d->hasKey(kProtectionTimeoutKey)) {
        bool ok = false;
        // Read as an object and converted in 64 bits, so that text that is no number and values
        // too large for int are noticed: 3000000000 exceeds 2147483647 and gives the default
        // instead of a wrapped number.
        const qint64 seconds = d->objectForKey(kProtectionTimeoutKey).toLongLong(&ok);
        if (ok && seconds >= 0 && seconds <= std::numeric_limits<int>::max())
            return static_cast<int>(seconds);
        logMessage("General", LogLevel::Info, "The stored lock timeout cannot be read; using %d seconds", kDefaultProtectionTimeout);
        return kDefaultProtectionTimeout;
    }
    // An older version's enciphered value: read once, kept plainly, removed.
    const QByteArray stored = d->dataForKey(kLegacyProtectionTimeoutKey);
    // With neither value stored, the default is returned and nothing is written.
    if (stored.isEmpty())
        return kDefaultProtectionTimeout;
    // Stays in force when any step below fails: no passphrase, a CipherException, an archive
    // without a number, or a number that is negative or too large.
    int seconds = kDefaultProtectionTimeout;
    if (const auto key = passphrase()) {
        try {
            const auto plain = AES::decryptWithString(stored, *key);
            if (plain) {
                const auto value = KeyedArchive::unarchiveObjectWithData(*plain);
                bool ok = false;
                const qint64 v = value ? value->toLongLong(&ok) : 0;
                if (ok && v >= 0 && v <= std::numeric_limits<int>::max())
                    seconds = static_cast<int>(v);
            }
        } catch (const CipherException&) {
        }
    }
    // Reached whatever the outcome, so the old value is tried once only. The plain value is
    // written before the old one is removed, so the store holds one of them at each step.
    d->setInteger(seconds, kProtectionTimeoutKey);
    d->removeObjectForKey(kLegacyProtectionTimeoutKey);
    d->synchronize();
    return seconds;
}

void TLDefaultsStorage::setProtectionTimeout(int seconds)
{
    // The comparison also runs the conversion of an older value, which is therefore done before a
    // new one is written. Setting the default while nothing is stored writes nothing, as reading
    // gives the same result.
    if (seconds == protectionTimeout())
        return;
    defaults()->setInteger(seconds, kProtectionTimeoutKey);
}

int TLDefaultsStorage::loadInvestmentAccountDisplayMode() { return intOr(S("InvestmentAccountDisplayMode"), 0); }
bool TLDefaultsStorage::saveInvestmentAccountDisplayMode(int mode)
{
    // Passes on the result of the store, which the other setters here drop.
    return defaults()->setInteger(mode, S("InvestmentAccountDisplayMode"));
}

bool TLDefaultsStorage::backupsCreationIsEnabled() { return boolOr(S("enable_backup_key"), false); }
void TLDefaultsStorage::setBackupsCreationIsEnabled(bool enabled) { defaults()->setBool(enabled, S("enable_backup_key")); }

QString TLDefaultsStorage::backupsFolderPath()
{
    const QString v = defaults()->stringForKey(S("backup_path_key"));
    // An empty stored path counts as none and leads to the folder in the user's home directory.
    return v.isEmpty() ? QDir::homePath() + QLatin1Char('/') + backupsFolderName() : v;
}

void TLDefaultsStorage::setBackupsFolderPath(const QString& path)
{
    // Removing the key brings back the default folder, including any later change of that default.
    if (path.isEmpty())
        defaults()->removeObjectForKey(S("backup_path_key"));
    else
        defaults()->setString(path, S("backup_path_key"));
}

int TLDefaultsStorage::backupsCreationFrequency() { return intOr(S("backup_frequency_key"), 0); }
void TLDefaultsStorage::setBackupsCreationFrequency(int frequency) { defaults()->setInteger(frequency, S("backup_frequency_key")); }

int TLDefaultsStorage::numberOfBackupsToKeep() { return intOr(S("backup_keep_number_key"), 2); }
void TLDefaultsStorage::setNumberOfBackupsToKeep(int count) { defaults()->setInteger(count, S("backup_keep_number_key")); }

std::optional<Date> TLDefaultsStorage::lastDataOfBackupSaving() { return defaults()->dateForKey(S("backup_last_data_key")); }
void TLDefaultsStorage::setLastDataOfBackupSaving(const std::optional<Date>& date)
{
    // No date is expressed by the absence of the key, not by a special value.
    if (date)
        defaults()->setDate(*date, S("backup_last_data_key"));
    else
        defaults()->removeObjectForKey(S("backup_last_data_key"));
}

bool TLDefaultsStorage::needToBackupImages()
{
    auto d = defaults();
    // The first read stores false, so from then on the key exists even if the user never chose
    // anything.
    if (!d->hasKey(S("need_to_backup_images_key"))) {
        d->setBool(false, S("need_to_backup_images_key"));
        return false;
    }
    return d->boolForKey(S("need_to_backup_images_key"));
}
void TLDefaultsStorage::setNeedToBackupImages(bool need) { defaults()->setBool(need, S("need_to_backup_images_key")); }

// Before any backup has recorded a result, this counts as success, so no failure is reported on a
// fresh installation.
bool TLDefaultsStorage::backupSuccess() { return boolOr(S("backup_success"), true); }
void TLDefaultsStorage::setBackupSuccess(bool success) { defaults()->setBool(success, S("backup_success")); }

QString TLDefaultsStorage::backupFailureDetails()
{
    auto d = defaults();
    // Gives a null text when nothing is stored, which matches the setter below.
    return d->hasKey(S("backup_failure_details")) ? d->stringForKey(S("backup_failure_details")) : QString();
}
void TLDefaultsStorage::setBackupFailureDetails(const QString& details)
{
    // Tests for null, not for empty: a null text clears the entry, while an empty one is stored as
    // details without content.
    if (details.isNull())
        defaults()->removeObjectForKey(S("backup_failure_details"));
    else
        defaults()->setString(details, S("backup_failure_details"));
}
