/*
 * Opens the program's store on demand, hands out its context and the single settings row, and
 * saves through that context. Model, store and context build on each other in that order, are kept
 * once made, and are let go together by resetDatabase. Opening also narrows the file rights and
 * turns a failure into a text for the user, delivered through a replaceable presenter hook. The
 * rest answers whether the file on disk was written by another model and, on a worker thread,
 * copies the files, migrates them, and then drops the copies or puts them back.
 */
#include "core/model/DataAccessor.h"

#include "core/foundation/FSHelper.h"
#include "core/foundation/FacadeServices.h"
#include "core/foundation/LibraryFolder.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"
#include "core/model/SyncCommand.h"
#include "core/model/TalloraDataModel.h"
#include "platform/foundation/MainThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

namespace {

// Guards the two hooks below. Callers copy a hook under the lock and run it after release, so a
// hook may itself replace a hook without a deadlock.
std::mutex gHooksMutex;
std::function<void(const Error&)> gPresenter;
std::function<void(int)> gTerminator;
// Seconds. Atomic because the migration thread reads it while setStartDelay may be writing it.
std::atomic<double> gMigrationDelay{2.0};

// The one process-wide slot of the settings row, with the context it belongs to.
std::weak_ptr<CommonSettings> gCachedSettings;
// Only compared with the current context, never followed, so it may outlive the context it names.
const ManagedObjectContext* gCachedSettingsContext = nullptr;

} // namespace

DataAccessor::DataAccessor()
{
    m_dataSavingEnabled = true;
    // Cleared before openEverything, which sets it again from needMigration.
    m_isDataWasMigrated = false;
    openEverything();
}

// Works on a context the caller owns. Saving is off, so saveData answers true without writing, and
// the ready flag keeps persistentStoreCoordinator from opening a file of its own.
DataAccessor::DataAccessor(ManagedObjectContext* context)
    : m_dataSavingEnabled(false), m_ownsContext(false), m_context(context)
{
    if (context) {
        m_store = context->persistentStore();
        m_model = context->modelPtr();
        m_folderReady = true;
    }
}

DataAccessor::~DataAccessor() = default;

QString DataAccessor::persistentStoreURL()
{
    return QDir(FSHelper::applicationDataDirectory()).filePath(storeFileName());
}

std::shared_ptr<const ManagedObjectModel> DataAccessor::managedObjectModel()
{
    if (!m_model)
        m_model = TalloraDataModel::current();
    return m_model;
}

void DataAccessor::openEverything()
{
    managedObjectModel();
    persistentStoreCoordinator();
    managedObjectContext();
}

// m_folderReady is set before the open, so an open that fails is not repeated until resetDatabase.
// A folder that cannot be created leaves it unset, and the next request tries again.
std::shared_ptr<PersistentStore> DataAccessor::persistentStoreCoordinator()
{
    if (m_store || m_folderReady || m_folderIsAFile)
        return m_store;
    if (!m_ownsContext)
        return m_store;
    const QString folder = FSHelper::applicationDataDirectory();
    QFileInfo info(folder);
    if (info.exists() && !info.isDir()) {
        Error e(QStringLiteral("YOUR_ERROR_DOMAIN"), 101,
                fillPlaceholders(LSTR(QStringLiteral("STORE_DATA_FOLDER_IS_FILE")), {folder}));
        logMessage("General", LogLevel::Info, "%@", e.message);
        m_folderIsAFile = true;  // told once; the program is ending
        presentError(e);
        std::function<void(int)> terminate;
        {
            std::lock_guard<std::mutex> lock(gHooksMutex);
            terminate = gTerminator;
        }
        if (terminate)
            terminate(1);
        else if (QCoreApplication::instance())
            QCoreApplication::exit(1);
        return nullptr;
    }
    // Noted before mkpath so that keepBookToItsOwner can tell a folder made just now from one that
    // others could already have read.
    const bool folderExisted = info.exists();
    if (!folderExisted && !QDir().mkpath(folder)) {
        Error e(QStringLiteral("NSCocoaErrorDomain"), 513, fillPlaceholders(LSTR(QStringLiteral("STORE_DATA_FOLDER_NOT_WRITABLE")), {folder}));
        logMessage("General", LogLevel::Info, "The data folder %@ cannot be created.", folder);
        m_openError = e;  // the reason, for the launch's alert; the next request tries again
        presentError(e);
        return nullptr;
    }
    m_openError.reset();
    m_folderReady = true;
    // Asked before the open, because the open itself migrates the file; afterwards the models
    // would match and the answer would be lost.
    m_isDataWasMigrated = needMigration();
    // Off the main thread the store is opened for reading only, and the rights on disk are left
    // alone.
    const bool readOnly = !platform::isMainThread();
    // Must be read before keepBookToItsOwner, which creates an empty store file; after that a new
    // book could no longer be told from an old one.
    const bool fileExisted = QFileInfo::exists(persistentStoreURL());
    if (!readOnly)
        keepBookToItsOwner(folder, folderExisted, fileExisted);
    Error error;
    bool migrated = false;
    m_store = PersistentStore::open(persistentStoreURL(), managedObjectModel(),
                                    readOnly ? PersistentStore::Mode::ReadOnly : PersistentStore::Mode::ReadWrite, &error, &migrated,
                                    tallora::newBookTemplatePath());
    if (!m_store) {
        logMessage("General", LogLevel::Info, "Unresolved error %@", QStringLiteral("%1 %2: %3").arg(error.domain).arg(error.code).arg(error.message));
        // A folder the program may not write to holds no file to restore: say what is wrong with it.
        const bool migration = error.code == StoreErrorMigration || error.code == StoreErrorBackup;
        const bool folderUnwritable = !migration && !QFileInfo(folder).isWritable();
        // A book that opens read-only is refused: it would take edits it cannot keep.
        const bool fileReadOnly = !migration && error.code == StoreErrorReadOnly;
        // The first matching case wins, and the path below is chosen in the same order. With
        // StoreErrorReadOnly in a folder that cannot be written to, both flags are true, and the
        // user reads about the folder, with the folder's path. Migration and general failures show
        // the error's own message in place of a path.
        const QString key = migration          ? QStringLiteral("STORE_MIGRATION_FAILED_MESSAGE")
                            : folderUnwritable ? QStringLiteral("STORE_DATA_FOLDER_NOT_WRITABLE")
                            : fileReadOnly     ? QStringLiteral("STORE_READ_ONLY_MESSAGE")
                                               : QStringLiteral("STORE_OPEN_FAILED_MESSAGE");
        const QString shownPath = folderUnwritable ? folder : fileReadOnly ? persistentStoreURL() : error.message;
        Error shown(error.domain, error.code, fillPlaceholders(LSTR(key), {shownPath}));
        m_openError = shown;
        presentError(shown);
    }
    m_isStoreNewlyCreated = m_store && !fileExisted;
    return m_store;
}

void DataAccessor::keepBookToItsOwner(const QString& folder, bool folderExisted, bool storeExisted)
{
    constexpr QFileDevice::Permissions kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                                 | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    constexpr QFileDevice::Permissions kFolderRights = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    constexpr QFileDevice::Permissions kFileRights = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    auto narrow = [&](const QString& path, QFileDevice::Permissions rights, bool existed) {
        const QFileDevice::Permissions now = QFileInfo(path).permissions();
        // Acts only when group or others hold some right, so the owner's own bits are not widened
        // without need. A folder at 0755 has 0055 in common with the mask and becomes 0700; one at
        // 0500 has nothing in common and stays.
        if (!(now & kOthers))
            return;
        if (!QFile::setPermissions(path, rights)) {
            logMessage("General", LogLevel::Warning, "Other users may read %@; its rights cannot be narrowed.", path);
            return;
        }
        if (existed)
            logMessage("General", LogLevel::Warning, "Other users could read %@; now only its owner can.", path);
    };
    // The folder goes first, so a new store file is created inside a folder already closed to
    // others.
    narrow(folder, kFolderRights, folderExisted);
    const QString store = persistentStoreURL();
    if (!storeExisted) {
        // Made empty with the owner's rights alone: SQLite gives its -wal and
        // -shm files the rights of the store file, whatever the umask.
        QFile f(store);
        // NewOnly fails when the file has appeared in the meantime instead of emptying it. A
        // failure is only logged, and the open that follows reports what is wrong.
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly, kFileRights))
            logMessage("General", LogLevel::Warning, "The store file %@ cannot be made: %@", store, f.errorString());
        return;
    }
    // The -wal file can hold committed data not yet in the main file, so it needs the same narrow
    // rights.
    for (const QString& path : {store, store + QStringLiteral("-wal"), store + QStringLiteral("-shm")})
        if (QFileInfo::exists(path))
            narrow(path, kFileRights, true);
}

ManagedObjectContext* DataAccessor::managedObjectContext()
{
    if (m_context)
        return m_context;
    persistentStoreCoordinator();
    if (!m_folderReady)
        return nullptr;
    // Without a store the context exists but holds nothing and every save
    // reports an error; storeOpenError tells why.
    m_ownContext = std::make_unique<ManagedObjectContext>(m_store, managedObjectModel());
    // m_context is the pointer everyone uses; m_ownContext holds the object only when this
    // accessor made it.
    m_context = m_ownContext.get();
    return m_context;
}

// A store without readable metadata, such as one not yet created, counts as needing no migration.
// The parameter is ignored.
bool DataAccessor::needMigration(int*)
{
    auto md = PersistentStore::metadataForStoreAtPath(persistentStoreURL());
    if (!md)
        return false;
    return !PersistentStore::isModelCompatible(*managedObjectModel(), *md);
}

bool DataAccessor::saveData()
{
    if (!m_dataSavingEnabled)
        return true;
    ManagedObjectContext* ctx = managedObjectContext();
    Error error;
    bool ok;
    {
        // The lock covers the save alone. It is released before the failure event is posted, so an
        // observer that saves again does not block on it.
        std::lock_guard<std::mutex> lock(m_coordinatorLock);
        ok = ctx && ctx->save(&error);
        if (!ctx)
            error = Error(StoreErrorDomain, StoreErrorNoStore, QStringLiteral("there is no store"));
    }
    logMessage("General", LogLevel::Info, "Save data.");
    if (!ok) {
        logMessage("General", LogLevel::Warning, "Failed to save to data store: %@", error.localizedDescription());
        logMessage("General", LogLevel::Warning, "  %@", QStringLiteral("domain=%1 code=%2").arg(error.domain).arg(error.code));
        // Most callers cannot act on the answer: the event tells the user for
        // them. The context keeps its changes, so the next save writes them.
        if (FacadeServices* facade = FacadeServices::shared())
            facade->postNotificationName(tallora_events::DataSaveFailed, nullptr,
                                         {{tallora_events::DataSaveFailedReasonKey, error.localizedDescription()}});
    }
    return ok;
}

// Returns the accessor to its unopened state, so the next request starts from the folder check and
// an earlier failure can be reported anew. The context goes before the store it was built on.
// Pointers to the old context held elsewhere are dead after this.
void DataAccessor::resetDatabase()
{
    m_folderIsAFile = false;
    m_ownContext.reset();
    m_context = nullptr;
    m_store.reset();
    m_model.reset();
    m_folderReady = false;
    m_openError.reset();
}

// Drops the store before removing its files, since some platforms refuse to delete an open file.
// Missing files are no error.
void DataAccessor::deleteData(const std::function<void()>& callback)
{
    resetDatabase();
    const QString path = persistentStoreURL();
    QFile::remove(path);
    // The side files belong to the removed database and must not be left beside the new one.
    QFile::remove(path + QStringLiteral("-shm"));
    QFile::remove(path + QStringLiteral("-wal"));
    // Runs while no store is open. Asking this accessor for its context from here would already
    // create the new store.
    if (callback)
        callback();
    m_isDataWasMigrated = false;
    openEverything();
}

std::optional<FetchRequest> DataAccessor::fetchRequestTemplate(const QString& name)
{
    if (name == QLatin1String("fetchAllUsers"))
        return FetchRequest(QStringLiteral("User"));
    if (name == QLatin1String("fetchAllCommonSettings"))
        return FetchRequest(QStringLiteral("CommonSettings"));
    if (name == QLatin1String("fetchAllCategories"))
        return FetchRequest(QStringLiteral("Category"));
    return std::nullopt;
}

// The cached row counts only while it is alive, the slot was filled for the current context and
// the row still belongs to it; otherwise the slot is emptied and the row fetched again. Null means
// no context or a failed fetch.
std::shared_ptr<CommonSettings> DataAccessor::getCommonSettings()
{
    ManagedObjectContext* ctx = managedObjectContext();
    if (auto cached = gCachedSettings.lock(); cached && gCachedSettingsContext == ctx && cached->managedObjectContext() == ctx)
        return cached;
    gCachedSettings.reset();
    gCachedSettingsContext = nullptr;
    if (!ctx)
        return nullptr;
    auto request = fetchRequestTemplate(QStringLiteral("fetchAllCommonSettings"));
    if (!request)
        return nullptr;
    Error error;
    error.code = 0;
    auto rows = ctx->fetch<CommonSettings>(*request, &error);
    // A failed read must not fall through to the insert below, which would add a second settings
    // row beside the one that could not be read.
    if (error.code != 0) {
        logMessage("General", LogLevel::Info, "getUser fetch request error: %@", error.message);
        return nullptr;
    }
    if (!rows.empty()) {
        gCachedSettings = rows.front();
        gCachedSettingsContext = ctx;
        return rows.front();
    }
    // The new row is neither saved nor cached here; it reaches the disk with the next successful
    // save.
    return ctx->insertNewObject<CommonSettings>();
}

// The assertion is compiled out of release builds. A null result is logged and passed on, so
// callers must check it.
ManagedObjectPtr DataAccessor::createManagedObject(const QString& entityName)
{
    Q_ASSERT_X(entityName.length() > 0, "createManagedObject", "entityName.length>0");
    ManagedObjectPtr o = createManagedObjectWithEntityName(entityName);
    if (!o)
        logMessage("General", LogLevel::Info, "Can't create managed object for entity name '%@'", entityName);
    return o;
}

ManagedObjectPtr DataAccessor::createManagedObjectWithEntityName(const QString& entityName)
{
    ManagedObjectContext* ctx = managedObjectContext();
    return ctx ? ctx->insertNewObject(entityName) : nullptr;
}

// A null object or a missing context makes this a no-op, so the list version below accepts null
// entries.
void DataAccessor::deleteManagedObject(const ManagedObjectPtr& object)
{
    if (ManagedObjectContext* ctx = managedObjectContext(); ctx && object)
        ctx->deleteObject(object);
}

void DataAccessor::deleteManagedObjects(const std::vector<ManagedObjectPtr>& objects)
{
    for (const auto& o : objects)
        deleteManagedObject(o);
}

void DataAccessor::setErrorPresenter(std::function<void(const Error&)> presenter)
{
    std::lock_guard<std::mutex> lock(gHooksMutex);
    gPresenter = std::move(presenter);
}

void DataAccessor::setTerminator(std::function<void(int)> terminator)
{
    std::lock_guard<std::mutex> lock(gHooksMutex);
    gTerminator = std::move(terminator);
}

// Can be called from any thread; the presenter runs on the main one. Without a presenter the error
// is only logged.
void DataAccessor::presentError(const Error& error)
{
    std::function<void(const Error&)> presenter;
    {
        std::lock_guard<std::mutex> lock(gHooksMutex);
        presenter = gPresenter;
    }
    logMessage("General", LogLevel::Warning, "Store error shown to the user: %@", error.message);
    if (!presenter)
        return;
    if (platform::isMainThread())
        presenter(error);
    else
        platform::performOnMainThread([presenter, error] { presenter(error); });
}

// ---------------------------------------------------------------------------

namespace {
// Whether the store at path was written by an older model; nothing when its
// version could not be read. No file, or a file without a version, needs none.
std::optional<bool> storeNeedsMigration(const QString& path)
{
    Error error;
    auto md = PersistentStore::metadataForStoreAtPath(path, &error);
    // No metadata together with a zero code and an empty domain means there is nothing to migrate.
    // Any error set means the version is unknown, which is kept apart from a plain no.
    if (!md)
        return error.code == 0 && error.domain.isEmpty() ? std::optional<bool>(false) : std::nullopt;
    return !PersistentStore::isModelCompatible(*TalloraDataModel::current(), *md);
}
} // namespace

bool MigrationHelper::isNeedMigration()
{
    // A store whose version cannot be read is not migrated: opening it says what is wrong.
    return storeNeedsMigration(DataAccessor::persistentStoreURL()).value_or(false);
}

MigrationQuestion::MigrationQuestion()
{
    try {
        // The result is dropped on purpose: the call is made so that the shared model is already
        // built when it is needed.
        m_model.emplace([] { TalloraDataModel::current(); });
    } catch (const std::exception&) {
        // Built on first use instead.
    }
}

MigrationQuestion::~MigrationQuestion()
{
    // Waits for the reader, whose lambda writes m_answer through this; the members must not go
    // before it ends.
    answer();
    m_model.reset();
}

void MigrationQuestion::ask(const QString& storePath)
{
    // Only the first question counts; a later call is ignored, even with another path.
    if (m_read)
        return;
    try {
        m_read.emplace([this, storePath] {
            try {
                m_answer = storeNeedsMigration(storePath);
            } catch (const std::exception&) {
                // An exception leaving a thread's function would end the program, so it becomes an
                // unknown answer. The outer catch covers a thread that could not be started.
                m_answer.reset();
            }
        });
    } catch (const std::exception&) {
        m_answer.reset();
    }
}

std::optional<bool> MigrationQuestion::answer()
{
    // m_answer has no lock: joining the reader first is what makes it sound to read.
    if (m_read)
        m_read->join();
    // The answer is handed out once. Empty afterwards can mean never asked, not readable or
    // already taken.
    return std::exchange(m_answer, std::nullopt);
}

// Returns at once, and nobody joins the thread. The shared pointer moves into it, so the delegate
// lives until it has been told the result.
void MigrationHelper::migrateWithDelegate(std::shared_ptr<MigrationHelperDelegate> delegate)
{
    std::thread([delegate]() mutable { migrationThreadFunc(std::move(delegate)); }).detach();
}

void MigrationHelper::migrationThreadFunc(std::shared_ptr<MigrationHelperDelegate> delegate)
{
    // The delay is stored in seconds: the initial 2.0 becomes 2000 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(qint64(gMigrationDelay.load() * 1000)));
    bool result = false;
    // If the copy fails, the store is not touched and the delegate is told false.
    if (backupSqlite()) {
        Error error;
        if (migrate(&error)) {
            deleteBackupedSqlite();
            result = true;
        } else {
            // Never leave without the good copy: put it back and say so.
            restoreBackupedSqlite();
            DataAccessor::presentError(Error(error.domain, error.code,
                                             fillPlaceholders(LSTR(QStringLiteral("STORE_MIGRATION_FAILED_MESSAGE")), {error.message})));
        }
    }
    // Reached on success and on failure alike, so whoever waits for the migration is told either
    // way, on the main thread.
    platform::performOnMainThread([delegate, result] {
        if (delegate)
            delegate->migrationHelperDidCompleteMigration(result);
    });
}

// The suffix is fixed, so the names match the real store only while storeFileName ends in
// ".sqlite". For "book.sqlite" they are book.sqlite, book.sqlite-wal and book.sqlite-shm.
QStringList MigrationHelper::filesNamesToBackup()
{
    const QString base = QFileInfo(DataAccessor::storeFileName()).completeBaseName();
    return {base + QStringLiteral(".sqlite"), base + QStringLiteral(".sqlite-wal"), base + QStringLiteral(".sqlite-shm")};
}

bool MigrationHelper::backupSqlite()
{
    const QString folder = FSHelper::applicationDataDirectory();
    for (const QString& name : filesNamesToBackup()) {
        const QString source = folder + QLatin1Char('/') + name;
        const QString copy = source + QStringLiteral(".backup");
        if (!QFile::exists(source))
            continue;
        // QFile::copy does not overwrite, so an older copy has to go first.
        if (QFile::exists(copy) && !QFile::remove(copy))
            return false;
        if (!QFile::copy(source, copy))
            return false;
    }
    return true;
}

// Opening for writing with the current model is the whole migration. The store is held only by the
// local pointer and released on return, before the caller deletes or restores the copies. The
// error is filled only on failure and may be null.
bool MigrationHelper::migrate(Error* error)
{
    Error e;
    bool migrated = false;
    auto store = PersistentStore::open(DataAccessor::persistentStoreURL(), TalloraDataModel::current(), PersistentStore::Mode::ReadWrite, &e, &migrated);
    if (!store) {
        logMessage("General", LogLevel::Info, "Unresolved error %@", e.message);
        if (error)
            *error = e;
        return false;
    }
    return true;
}

// Answers true whatever happens: a copy may rightly be missing, because backupSqlite skips files
// that do not exist.
bool MigrationHelper::deleteBackupedSqlite()
{
    const QString folder = FSHelper::applicationDataDirectory();
    for (const QString& name : filesNamesToBackup())
        QFile::remove(folder + QLatin1Char('/') + name + QStringLiteral(".backup"));
    return true;
}

bool MigrationHelper::restoreBackupedSqlite()
{
    return PersistentStore::restoreStoreFiles(DataAccessor::persistentStoreURL());
}

// Has no effect on a migration thread that has already read the delay and is sleeping.
void MigrationHelper::setStartDelay(double seconds)
{
    gMigrationDelay = seconds;
}
