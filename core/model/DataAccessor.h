#pragma once
// Owns the library's object store: the model, the store file
// "ipadTallora.sqlite" in the application data folder, and one context over
// it. Opens the store (creating the folder and the file when missing and
// migrating a file that an older model version wrote), saves, closes and
// reopens it, wipes it, keeps the store-wide settings row and offers the
// generic insert and delete on which the entity factories are built.
//
// A store that cannot be opened or migrated is not run on silently: the
// failure is kept (storeOpenError) and handed to the error presenter, which
// the application points at its alert; the file itself is left untouched.
#include "platform/foundation/Error.h"
#include "platform/store/ManagedObjectContext.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class CommonSettings;

class DataAccessor {
public:
    // Saving on; opens the store at once (read-only when not on the main thread).
    DataAccessor();
    // Over an existing context; opens nothing; saving stays off.
    explicit DataAccessor(ManagedObjectContext* context);
    ~DataAccessor();
    DataAccessor(const DataAccessor&) = delete;
    DataAccessor& operator=(const DataAccessor&) = delete;

    static QString persistentStoreURL();
    static QString storeFileName() { return QStringLiteral("ipadTallora.sqlite"); }

    std::shared_ptr<const ManagedObjectModel> managedObjectModel();
    // The open store; null when the folder is not ready or opening failed.
    std::shared_ptr<PersistentStore> persistentStoreCoordinator();
    std::shared_ptr<PersistentStore> persistentStore() const { return m_store; }
    // The context; null when the data folder cannot be made ready.
    ManagedObjectContext* managedObjectContext();

    bool needMigration(int* version = nullptr);
    bool isDataWasMigrated() const { return m_isDataWasMigrated; }
    // Whether the store is open; false after a failed open (see storeOpenError).
    bool isStoreAvailable() const { return m_store != nullptr; }
    const std::optional<Error>& storeOpenError() const { return m_openError; }

    bool saveData();
    void enableDataSaving() { m_dataSavingEnabled = true; }
    void disableDataSaving() { m_dataSavingEnabled = false; }
    bool isDataSavingEnabled() const { return m_dataSavingEnabled; }
    void setIsDataSavingEnabled(bool on) { m_dataSavingEnabled = on; }

    void resetDatabase();
    void deleteData(const std::function<void()>& callback = {});

    std::shared_ptr<CommonSettings> getCommonSettings();

    ManagedObjectPtr createManagedObject(const QString& entityName);
    ManagedObjectPtr createManagedObjectWithEntityName(const QString& entityName);
    template <typename T>
    std::shared_ptr<T> createManagedObject()
    {
        return std::dynamic_pointer_cast<T>(createManagedObject(T::entityName()));
    }
    void deleteManagedObject(const ManagedObjectPtr& object);
    void deleteManagedObjects(const std::vector<ManagedObjectPtr>& objects);

    // The model's named fetch templates: "fetchAllUsers",
    // "fetchAllCommonSettings", "fetchAllCategories".
    static std::optional<FetchRequest> fetchRequestTemplate(const QString& name);

    // Where failures are shown to the user (the application's alert); the
    // default only logs. The terminator ends the program in an orderly way
    // (default: quits the main event loop with status 1).
    static void setErrorPresenter(std::function<void(const Error&)> presenter);
    static void setTerminator(std::function<void(int)> terminator);
    static void presentError(const Error& error);

private:
    void openEverything();

    bool m_dataSavingEnabled = true;
    bool m_isDataWasMigrated = false;
    bool m_ownsContext = true;
    std::shared_ptr<const ManagedObjectModel> m_model;
    std::shared_ptr<PersistentStore> m_store;
    std::unique_ptr<ManagedObjectContext> m_ownContext;
    ManagedObjectContext* m_context = nullptr;
    bool m_folderReady = false;
    bool m_folderIsAFile = false;
    std::optional<Error> m_openError;
    std::mutex m_coordinatorLock;
};

// The store-version check and the migration run made before the facade exists.
class MigrationHelperDelegate {
public:
    virtual ~MigrationHelperDelegate() = default;
    // Once per run, on the main thread: true when the run succeeded.
    virtual void migrationHelperDidCompleteMigration(bool success) = 0;
};

class MigrationHelper {
public:
    static bool isNeedMigration();
    // Starts the run on a new thread and returns at once.
    static void migrateWithDelegate(std::shared_ptr<MigrationHelperDelegate> delegate);
    static void migrationThreadFunc(std::shared_ptr<MigrationHelperDelegate> delegate);
    static QStringList filesNamesToBackup();
    static bool backupSqlite();
    // Opens the store with the current model, which converts it inside one
    // transaction; the copies stay until that has succeeded.
    static bool migrate(Error* error = nullptr);
    static bool deleteBackupedSqlite();
    // Puts the copies back after a failed run.
    static bool restoreBackupedSqlite();
    // Seconds the run waits before it starts (2; tests may shorten it).
    static void setStartDelay(double seconds);
};
