#pragma once
// Device-local settings, never synchronised: typed reads and writes over the
// application's standard user defaults, each with the value that applies
// when nothing is stored. Every write is written out at once; every read sees
// what another process or a hand edit stored.
//
// The lock timeout is a plain number. Older versions stored it enciphered
// with a passphrase shipped in the configuration ("LockTimeoutPassphrase");
// such a value is read once, stored plainly and removed.
#include "platform/foundation/Date.h"

#include <QString>
#include <optional>

class TLDefaultsStorage {
public:
    // Transaction table sort: "tr_tbl_sort_field" ("date") and "tr_tbl_sort_asc" (false).
    static QString loadTransactionSortField();
    static bool loadTransactionSortIsAscending();
    static void saveTransactionSortField(const QString& field, bool isAscending);

    // "TAG_POS_STYLE_TEXT" (0).
    static int loadAmountTextFieldInputStyle();
    static void saveAmountTextFieldInputStyle(int style);

    // "TAG_LOCALE_SENDED_TO_SYNC" (false).
    static bool loadLocaleSendedToSyncService();
    static void saveLocaleSendedToSyncService(bool sent);

    // "COMMIT_QUEUE_DUMP_" + login (false); a null login counts as empty.
    static bool loadNeedCommitsDumpForUser(const QString& login);
    static void saveNeedCommitsDump(bool need, const QString& login);

    // The lock timeout in seconds, "LOCAL_LOCK_TIMEOUT_SECONDS" (300).
    // Stored data that cannot be deciphered or read also answers 300.
    static int protectionTimeout();
    // Stores a value other than the current one; an equal value writes nothing.
    static void setProtectionTimeout(int seconds);

    // "InvestmentAccountDisplayMode" (0); saving answers whether it was written out.
    static int loadInvestmentAccountDisplayMode();
    static bool saveInvestmentAccountDisplayMode(int mode);

    // Backup settings.
    static QString backupsFolderName() { return QStringLiteral("TalloraBackups"); }
    static bool backupsCreationIsEnabled();                    // "enable_backup_key" (false)
    static void setBackupsCreationIsEnabled(bool enabled);
    static QString backupsFolderPath();                        // "backup_path_key" (home + "/TalloraBackups")
    static void setBackupsFolderPath(const QString& path);     // empty removes the value
    static int backupsCreationFrequency();                     // "backup_frequency_key" (0)
    static void setBackupsCreationFrequency(int frequency);
    static int numberOfBackupsToKeep();                        // "backup_keep_number_key" (2)
    static void setNumberOfBackupsToKeep(int count);
    static std::optional<Date> lastDataOfBackupSaving();       // "backup_last_data_key" (nothing)
    static void setLastDataOfBackupSaving(const std::optional<Date>& date);
    static bool needToBackupImages();                          // "need_to_backup_images_key" (false, stored at first read)
    static void setNeedToBackupImages(bool need);
    static bool backupSuccess();                               // "backup_success" (true)
    static void setBackupSuccess(bool success);
    static QString backupFailureDetails();                     // "backup_failure_details" (null)
    static void setBackupFailureDetails(const QString& details);  // null removes the value

    static inline const QString kProtectionTimeoutKey = QStringLiteral("LOCAL_LOCK_TIMEOUT_SECONDS");
    // Where older versions kept the enciphered value.
    static inline const QString kLegacyProtectionTimeoutKey = QStringLiteral("LOCAL_FOR_MAC_OS_PROTECTION_TIMEOUT_IN_SECONDS");
    static constexpr int kDefaultProtectionTimeout = 300;
};
