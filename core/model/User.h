#pragma once
// The user: owner of accounts, budgets, categories, payees, tags, groups,
// reports, dashboards, online banks, the settings record and the sync queue;
// holder of the sync account and of the app-lock PIN.
//
// A user is a plain stored object (no GID, no record of its own). The sync
// password is kept enciphered under the stored-password key (the
// configuration setting "StoredPasswordKey"). Of the PIN only a salted
// verifier is kept (core/foundation/PinVerifier.h). Neither reaches the log.
#include "core/model/TalloraDataModel.h"
#include "platform/store/ManagedObject.h"

#include <optional>

class TLAccount;
class TLCategory;
class Payee;
class Tag;
class SyncCommand;
class CommonSettings;
class Budget;
class TLAccountGroup;
class TLDashboard;
class CustomReport;
class OnlineBank;
class AppSettings;

class User : public ManagedObject {
public:
    TL_ENTITY(User, "User")
    TL_BOOL(syncEnabled, setSyncEnabled)
    TL_BOOL(syncOperationsEnabled, setSyncOperationsEnabled)
    TL_BOOL(syncInitialImportDone, setSyncInitialImportDone)
    TL_INTEGER(syncMigrationState, setSyncMigrationState)
    TL_INTEGER(syncUserId, setSyncUserId)
    TL_STRING(syncLogin, setSyncLogin)
    TL_INTEGER(syncRevision, setSyncRevision)

    TL_TO_MANY(TLAccount, accounts, Accounts)
    TL_TO_MANY(Budget, budgets, Budgets)
    TL_TO_MANY(TLCategory, categories, Categories)
    TL_TO_MANY(Payee, payees, Payees)
    TL_TO_MANY(Tag, tags, Tags)
    TL_TO_MANY(TLAccountGroup, groups, Groups)
    TL_TO_MANY(TLDashboard, dashboards, Dashboards)
    TL_TO_MANY(CustomReport, customReports, CustomReports)
    TL_TO_MANY(OnlineBank, onlineBanks, OnlineBanks)
    TL_TO_MANY(SyncCommand, syncCommands, SyncCommands)
    TL_TO_ONE(AppSettings, appSettings, setAppSettings)
    TL_TO_ONE(CommonSettings, reverseCommonSettingsCurrentUser, setReverseCommonSettingsCurrentUser)

    // --- secrets and switches -------------------------------------------
    // The stored-password key; nothing when it is not configured.
    static std::optional<QString> encryptKey();
    // Base64 text of the AES text cipher under the key; none for none, and
    // none (with a log line naming no value) when there is no key.
    static std::optional<QString> encryptString(const std::optional<QString>& text);
    // The plain text of such a Base64 text; none for none and for a text
    // that does not decipher under the key.
    static std::optional<QString> decryptString(const std::optional<QString>& text);

    // The deciphered sync password; none when unset or when the stored text
    // does not decipher.
    std::optional<QString> syncPassword() const;
    void setSyncPassword(const std::optional<QString>& password);
    // The PIN's verifier; empty when the user has no PIN (or only a stored
    // text that is no verifier). Nothing reads a PIN back.
    QString protectionVerifier() const;
    bool hasProtectionPassword() const { return !protectionVerifier().isEmpty(); }
    // Stores a verifier as it is; an empty text removes the PIN.
    void setProtectionVerifier(const QString& verifier);
    // A PIN an older version stored enciphered under the stored-password key
    // is replaced by its verifier. Answers whether it was (slow: it derives).
    bool convertLegacyProtectionPassword();
    // The stored texts, as they are in the store.
    QString storedSyncPassword() const;
    QString storedProtectionPassword() const;

    bool touchIDEnabled() const;
    // Stores the switch and posts "User settings changed" with appSettings.
    void setTouchIDEnabled(bool enabled);

    // --- PIN settings record ----------------------------------------------
    QString protectinoPasswordSettingsGID() const;
    // The record of the PIN settings object. It carries the verifier (never
    // the PIN); it is still kept out of the log and of the dumps.
    QString protectinoPasswordSettingsDataXML() const;

    // --- sorted lists -------------------------------------------------------
    std::vector<std::shared_ptr<TLAccount>> accountsArray() const;
    std::vector<std::shared_ptr<TLAccount>> nonInvestmentAccountsArray() const;
    std::vector<std::shared_ptr<TLAccount>> investmentAccountsArray() const;
    std::vector<std::shared_ptr<Budget>> budgetsArray() const;
    std::vector<std::shared_ptr<Payee>> payeesSortedArray() const;
    std::vector<std::shared_ptr<Tag>> tagsArray() const;
    std::vector<std::shared_ptr<TLCategory>> rootCategories() const;
    std::vector<std::shared_ptr<TLCategory>> getTopCategories() const;
    std::vector<std::shared_ptr<TLCategory>> categoriesFlatArray() const;
    static void addCategoryWithChilds(const std::shared_ptr<TLCategory>& category, std::vector<std::shared_ptr<TLCategory>>& array);
    std::vector<std::shared_ptr<CustomReport>> savedCustomReports() const;
    std::vector<std::shared_ptr<CustomReport>> unSavedCustomReports() const;
    std::vector<std::shared_ptr<TLDashboard>> dashboardsSortedArray() const;

    // --- look-ups -------------------------------------------------------------
    std::shared_ptr<Payee> findPayeeWithNameCaseSensitive(const QString& name) const;
    std::shared_ptr<Payee> findPayeeWithName(const QString& name) const;
    static std::vector<std::shared_ptr<Payee>> filteredPayeesArray(const QString& filter, const std::vector<std::shared_ptr<Payee>>& payees);
    std::shared_ptr<SyncCommand> lastSyncCommand() const;

    // --- per-run fields of the sync thread (never stored) ---------------------
    bool isDataSyncedAfterStartup() const { return m_isDataSyncedAfterStartup; }
    void setIsDataSyncedAfterStartup(bool v) { m_isDataSyncedAfterStartup = v; }
    int successfulSyncsCountAfterStartup() const { return m_successfulSyncs; }
    void setSuccessfulSyncsCountAfterStartup(int v) { m_successfulSyncs = v; }
    int syncAuthErrorsCount() const { return m_syncAuthErrors; }
    void setSyncAuthErrorsCount(int v) { m_syncAuthErrors = v; }

    void log() const;

private:
    bool m_isDataSyncedAfterStartup = false;
    int m_successfulSyncs = 0;
    int m_syncAuthErrors = 0;
};

using UserPtr = std::shared_ptr<User>;
