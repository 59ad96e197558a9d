/*
 * Checks the typed settings accessors together with the raw keys they leave in the shared defaults
 * store. Each test starts from an emptied store, calls the accessors, and then looks at the same
 * store directly or through a second instance on the same suite. The last two tests follow the
 * lock timeout, which is kept as a plain number but may still be found as an enciphered entry
 * under an older key. Reading the timeout is what moves that entry over, so the passphrase has to
 * be configured before the first read.
 */
#include "core/foundation/AES.h"
#include "core/foundation/TLDefaultsStorage.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/UserDefaults.h"

#include "support/TestSupport.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {
// The defaults store and the configuration are shared by the whole process, so whatever one test
// leaves there would be read by the next. Clearing on both sides keeps the tests independent of
// their order.
class DefaultsStorage : public ::testing::Test {
protected:
    void SetUp() override { UserDefaults::standardUserDefaults()->removeAllObjects(); }
    void TearDown() override
    {
        // An empty optional removes the configured passphrase. Clearing the defaults does not
        // reach it, as it belongs to the configuration.
        platform::setConfigurationValue(QStringLiteral("LockTimeoutPassphrase"), std::nullopt);
        UserDefaults::standardUserDefaults()->removeAllObjects();
    }
    static std::shared_ptr<UserDefaults> d() { return UserDefaults::standardUserDefaults(); }
};
} // namespace

TEST_F(DefaultsStorage, AFreshInstallationReadsTheDefaults)
{
    EXPECT_EQ(TLDefaultsStorage::loadTransactionSortField(), QStringLiteral("date"));
    EXPECT_FALSE(TLDefaultsStorage::loadTransactionSortIsAscending());
    EXPECT_EQ(TLDefaultsStorage::loadAmountTextFieldInputStyle(), 0);
    EXPECT_FALSE(TLDefaultsStorage::loadLocaleSendedToSyncService());
    EXPECT_EQ(TLDefaultsStorage::protectionTimeout(), 300);
    EXPECT_EQ(TLDefaultsStorage::loadInvestmentAccountDisplayMode(), 0);
    EXPECT_FALSE(TLDefaultsStorage::backupsCreationIsEnabled());
    EXPECT_EQ(TLDefaultsStorage::backupsFolderPath(), QDir::homePath() + QStringLiteral("/TalloraBackups"));
    EXPECT_EQ(TLDefaultsStorage::backupsCreationFrequency(), 0);
    EXPECT_EQ(TLDefaultsStorage::numberOfBackupsToKeep(), 2);
    // No backup yet is told by an empty optional, not by a date of zero.
    EXPECT_FALSE(TLDefaultsStorage::lastDataOfBackupSaving().has_value());
    EXPECT_TRUE(TLDefaultsStorage::backupSuccess());
    // The check is for null and not just for empty, so a missing text stays distinct from a stored
    // empty one.
    EXPECT_TRUE(TLDefaultsStorage::backupFailureDetails().isNull());
    // Nothing was written by the reads so far ...
    EXPECT_TRUE(d()->dictionaryRepresentation().isEmpty());
    // ... except that the images flag stores its default at the first read.
    EXPECT_FALSE(TLDefaultsStorage::needToBackupImages());
    // boolForKey gives false for a missing key too, so hasKey is what proves that the default was
    // really stored.
    EXPECT_TRUE(d()->hasKey(QStringLiteral("need_to_backup_images_key")));
    EXPECT_FALSE(d()->boolForKey(QStringLiteral("need_to_backup_images_key")));
}

TEST_F(DefaultsStorage, ValuesAreWrittenOutAndReadBackFresh)
{
    TLDefaultsStorage::saveTransactionSortField(QStringLiteral("payee"), true);
    // This 2 is replaced from outside further down, which is how the test shows that a later read
    // goes back to the store.
    TLDefaultsStorage::saveAmountTextFieldInputStyle(2);
    TLDefaultsStorage::setBackupsCreationIsEnabled(true);
    TLDefaultsStorage::setBackupsFolderPath(QStringLiteral("/media/backup"));
    TLDefaultsStorage::setNumberOfBackupsToKeep(5);
    TLDefaultsStorage::setLastDataOfBackupSaving(Date(1700000000));
    TLDefaultsStorage::setBackupSuccess(false);
    TLDefaultsStorage::setBackupFailureDetails(QStringLiteral("Disk full"));
    // This setter reports its success, unlike the other calls here, whose results are not looked
    // at.
    EXPECT_TRUE(TLDefaultsStorage::saveInvestmentAccountDisplayMode(1));

    // Another process reading the same file sees every value.
    UserDefaults other(d()->suiteName());
    // The second instance sees the values without an explicit flush in the test, so the setters
    // must have written them out already.
    EXPECT_EQ(other.stringForKey(QStringLiteral("tr_tbl_sort_field")), QStringLiteral("payee"));
    EXPECT_TRUE(other.boolForKey(QStringLiteral("tr_tbl_sort_asc")));
    EXPECT_EQ(other.integerForKey(QStringLiteral("backup_keep_number_key")), 5);

    // A value written by hand elsewhere is read fresh.
    other.setInteger(7, QStringLiteral("TAG_POS_STYLE_TEXT"));
    // The 7 written through the other instance wins over the 2 saved above, so the accessor keeps
    // no copy of its own between calls.
    EXPECT_EQ(TLDefaultsStorage::loadAmountTextFieldInputStyle(), 7);
    EXPECT_EQ(TLDefaultsStorage::loadTransactionSortField(), QStringLiteral("payee"));
    EXPECT_TRUE(TLDefaultsStorage::loadTransactionSortIsAscending());
    EXPECT_EQ(TLDefaultsStorage::backupsFolderPath(), QStringLiteral("/media/backup"));
    EXPECT_DOUBLE_EQ(TLDefaultsStorage::lastDataOfBackupSaving()->timeIntervalSince1970(), 1700000000);
    EXPECT_FALSE(TLDefaultsStorage::backupSuccess());
    EXPECT_EQ(TLDefaultsStorage::backupFailureDetails(), QStringLiteral("Disk full"));
    EXPECT_EQ(TLDefaultsStorage::loadInvestmentAccountDisplayMode(), 1);

    // Removing the folder brings the default back.
    d()->removeObjectForKey(QStringLiteral("backup_path_key"));
    EXPECT_EQ(TLDefaultsStorage::backupsFolderPath(), QDir::homePath() + QStringLiteral("/TalloraBackups"));
    // Storing a null text brings the setting back to its unset state: the next read gives null,
    // not an empty text.
    TLDefaultsStorage::setBackupFailureDetails(QString());
    EXPECT_TRUE(TLDefaultsStorage::backupFailureDetails().isNull());
}

TEST_F(DefaultsStorage, CommitQueueFlagsArePerLogin)
{
    // The login becomes part of the key, so a flag raised for one login stays invisible to a
    // second one and to a null login.
    TLDefaultsStorage::saveNeedCommitsDump(true, QStringLiteral("anna@example.org"));
    EXPECT_TRUE(TLDefaultsStorage::loadNeedCommitsDumpForUser(QStringLiteral("anna@example.org")));
    EXPECT_FALSE(TLDefaultsStorage::loadNeedCommitsDumpForUser(QStringLiteral("ben@example.org")));
    EXPECT_FALSE(TLDefaultsStorage::loadNeedCommitsDumpForUser(QString()));
    // A null login adds nothing to the key, and the flag ends up under the bare prefix.
    TLDefaultsStorage::saveNeedCommitsDump(true, QString());
    EXPECT_TRUE(d()->boolForKey(QStringLiteral("COMMIT_QUEUE_DUMP_")));
}

TEST_F(DefaultsStorage, LockTimeoutIsAPlainNumberWrittenOnlyWhenItChanges)
{
    const QString key = TLDefaultsStorage::kProtectionTimeoutKey;
    TLDefaultsStorage::setProtectionTimeout(300);  // equal to the default: nothing written
    EXPECT_FALSE(d()->hasKey(key));
    TLDefaultsStorage::setProtectionTimeout(900);
    // The raw key is read as an integer to show that the stored form is a plain number which can
    // be read without the accessor.
    EXPECT_EQ(d()->integerForKey(key), 900);
    EXPECT_EQ(TLDefaultsStorage::protectionTimeout(), 900);
    TLDefaultsStorage::setProtectionTimeout(60);
    EXPECT_EQ(TLDefaultsStorage::protectionTimeout(), 60);
    // A hand-edited value that is not a number reads as the default.
    d()->setString(QStringLiteral("soon"), key);
    // The key is present but holds text. It must give 300 and not 0, which a bare integer
    // conversion would produce.
    EXPECT_EQ(TLDefaultsStorage::protectionTimeout(), 300);
}

TEST_F(DefaultsStorage, AnOlderEncipheredLockTimeoutIsMigratedOnce)
{
    const QString legacy = TLDefaultsStorage::kLegacyProtectionTimeoutKey;
    const QString passphrase = QStringLiteral("OlderInstallationPass");
    // Builds an entry in the older form: the number is archived as a 64-bit integer and the
    // archive is then enciphered with the passphrase. Both layers have to match what the accessor
    // undoes, or the value could not be read back.
    auto seal = [&](qlonglong seconds) {
        return AES::encryptWithString(KeyedArchive::archivedDataWithRootObject(QVariant::fromValue<qlonglong>(seconds)), passphrase).value();
    };
    // Readable with the passphrase that wrote it: kept as a plain number, the old entry gone.
    platform::setConfigurationValue(QStringLiteral("LockTimeoutPassphrase"), passphrase);
    d()->setData(seal(120), legacy);
    // This read does the migration: it opens the old entry, stores 120 under the plain key and
    // removes the old one. The checks on the raw keys therefore have to come after it.
    EXPECT_EQ(TLDefaultsStorage::protectionTimeout(), 120);
    EXPECT_FALSE(d()->hasKey(legacy));
    EXPECT_EQ(d()->integerForKey(TLDefaultsStorage::kProtectionTimeoutKey), 120);
    // With the passphrase gone the old form could no longer be opened, so 120 here proves that the
    // plain number is now used.
    platform::setConfigurationValue(QStringLiteral("LockTimeoutPassphrase"), std::nullopt);
    EXPECT_EQ(TLDefaultsStorage::protectionTimeout(), 120);

    // Unreadable (no passphrase, another one, damaged bytes): the default, and the old entry goes too.
    struct Case {
        const char* what;
        std::optional<QString> configured;
        QByteArray bytes;
    };
    // The sealed 45 differs from the default, so an entry opened by mistake would show as 45 and
    // not pass as 300. The damaged case keeps the right passphrase, so its failure comes from the
    // bytes alone.
    for (const Case& c : {Case{"no passphrase", std::nullopt, seal(45)}, Case{"another passphrase", QStringLiteral("SomeOtherPassphraseText"), seal(45)},
                          Case{"damaged", passphrase, QByteArray("not enciphered")}}) {
        // The plain number from an earlier step would otherwise still be there and could answer
        // the read before the old entry is looked at.
        d()->removeAllObjects();
        platform::setConfigurationValue(QStringLiteral("LockTimeoutPassphrase"), c.configured);
        d()->setData(c.bytes, legacy);
        EXPECT_EQ(TLDefaultsStorage::protectionTimeout(), 300) << c.what;
        EXPECT_FALSE(d()->hasKey(legacy)) << c.what;
    }
}
