// The frame around a file import: the facade's bulk-work state before the
// importer runs, the run itself, and the way back (one commit, the reload
// events, the balance announcements).
//
// The import reaches the file whole or not at all, and its end must not hold
// the main thread for the time thousands of rows take to write: the store
// holds one transaction open for the import, each store step hands its rows
// to the store's worker as it ends (written there while the next step is
// built), and the end commits it (or takes it back). A step the file refuses
// fails the import.
#include "core/manager/TalloraManager.h"

#include "core/foundation/Logging.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/manager/AccountBalanceValues.h"
#include "core/manager/PayeeNameIndex.h"
#include "core/foundation/TalloraEvents.h"
#include "core/model/Account.h"
#include "core/model/User.h"
#include "platform/foundation/MainThread.h"
#include "platform/store/HeldWriteSteps.h"
#include "platform/store/PersistentStore.h"

#include <QFileInfo>
#include <set>
#include <QThread>
#include <QThreadPool>
#include <QUrl>

using namespace tallora_events;

namespace {

// The domain of the error an import's completion gets when the import failed.
const QString kImportFailedDomain = QStringLiteral("Import failed.");

QString lastPathComponent(const QString& address)
{
    const QUrl url(address);
    const QString path = url.isValid() && !url.scheme().isEmpty() && url.scheme().size() > 1 ? url.path() : address;
    return QFileInfo(path).fileName();
}

// Changes made before the import are written first.
void saveBeforeImport(TalloraManager& facade)
{
    auto* context = facade.dataAccessor() ? facade.dataAccessor()->managedObjectContext() : nullptr;
    if (context && context->hasChanges() && facade.isDataSavingEnabled())
        facade.saveData();
}

ManagedObjectContext* storeContext(TalloraManager* facade)
{
    return facade && facade->dataAccessor() ? facade->dataAccessor()->managedObjectContext() : nullptr;
}

// The imports whose store changes are being journaled (main thread only).
// The journal records only the importer's own steps, so that a failure takes
// back exactly what the import did: what the user changes on the main thread
// while an asynchronous import runs (saving is held until it ends) stays.
std::set<const FinanceDataImporter*>& journaledImports()
{
    static std::set<const FinanceDataImporter*> imports;
    return imports;
}

void beginImportJournal(TalloraManager& facade, const FinanceDataImporterPtr& importer)
{
    auto* context = storeContext(&facade);
    if (context && context->beginChangeJournal())
        journaledImports().insert(importer.get());
}

// Records the store changes made while it lives.
class JournalRecording {
public:
    explicit JournalRecording(ManagedObjectContext* context) : m_context(context)
    {
        if (m_context)
            m_context->resumeChangeJournal();
    }
    ~JournalRecording()
    {
        if (m_context)
            m_context->pauseChangeJournal();
    }
    JournalRecording(const JournalRecording&) = delete;
    JournalRecording& operator=(const JournalRecording&) = delete;

private:
    ManagedObjectContext* m_context;
};

// A failed import leaves the store as it was: every step it committed is
// taken back before the end of the import saves, and the accounts count
// their balances again. A successful one keeps everything.
void endImportJournal(TalloraManager& facade, const FinanceDataImporterPtr& importer, bool success)
{
    auto* context = storeContext(&facade);
    const bool journaled = journaledImports().erase(importer.get()) > 0;
    if (!context)
        return;
    if (success) {
        if (journaled)
            context->endChangeJournal();
        return;
    }
    if (!journaled) {
        // Another import was already being journaled when this one began.
        logMessage("Import", LogLevel::Warning, "What the failed import of %@ committed is kept", importer->importSourceURL());
        return;
    }
    logMessage("Import", LogLevel::Warning, "Taking back what the failed import of %@ changed", importer->importSourceURL());
    context->undoChangeJournal();
    Error error;
    for (const auto& account : context->fetch<TLAccount>(FetchRequest(TLAccount::entityName()), &error))
        account->invalidateBalanceCache();
}

// Until the store's worker has written every step the import handed it.
// Called on the import's own thread once the importer is done, so that the
// closing commit on the main thread finds the steps written and holds the
// window only for the commit itself, not for the worker's backlog too.
void waitForImportSteps(TalloraManager* facade)
{
    std::shared_ptr<const HeldStepsProgress> steps;
    platform::performOnMainThread(
        [facade, &steps] {
            if (!TalloraManager::isFacadeInstance(facade))
                return;
            if (auto* context = storeContext(facade); context && context->isHoldingSave() && context->persistentStore())
                steps = context->persistentStore()->heldWriteStepsProgress();
        },
        true);
    if (steps)
        while (!steps->waitUntilAtMost(0, 1.0)) {
        }
}

} // namespace

// Both import paths begin and end the same way: what was changed before is
// saved, the importer's changes are journaled, saving and the external events
// are held while it runs (its steps write into the held transaction only),
// and at the end one commit, "Import ended" and "User switched" (the screens
// reload) follow.
BalanceSnapshot TalloraManager::beginImportRun(const FinanceDataImporterPtr& importer, bool snapshotBalances, bool commitsInBackground)
{
    saveBeforeImport(*this);
    beginImportJournal(*this, importer);
    if (auto* context = storeContext(this); context && isDataSavingEnabled() && !context->isReadOnly() && !context->isHoldingSave()) {
        Error error;
        // The steps are written on the store's worker while the next ones
        // are built. A run committed on the worker too holds no window with
        // its commit: the steps' pages wait for it rather than going to the
        // log as they are written.
        using Pages = ManagedObjectContext::HeldPages;
        const Pages pages = commitsInBackground ? Pages::KeptForCommit : Pages::FlushedAsWritten;
        if (!context->beginHeldSave(&error, ManagedObjectContext::HeldSteps::OnWorker, pages))
            logMessage("Import", LogLevel::Warning, "The import of %@ is written at its end only: %@", importer->importSourceURL(),
                       error.message);
    }
    BalanceSnapshot snapshot;
    if (snapshotBalances)
        snapshot = snapshotAllAccountsAndBudgets();
    disableDataSaving();
    disableSyncAccountNegativeBalanceNotification();
    getUser();  // sets the sync service up for the run
    m_isImportingData = true;
    PayeeNameIndex::beginRun(this);
    postNotificationName(ImportStarted, importer);
    disableExternalNotifications();
    return snapshot;
}

bool TalloraManager::endImportRun(const FinanceDataImporterPtr& importer, bool success)
{
    bool ended = success;
    writeImportRun(importer, success, false, [&](bool written) { ended = finishImportRun(importer, written); });
    return ended;
}

void TalloraManager::writeImportRun(const FinanceDataImporterPtr& importer, bool success, bool inBackground,
                                    const std::function<void(bool written)>& written)
{
    m_isImportingData = false;
    PayeeNameIndex::endRun(this);
    auto* context = storeContext(this);
    if (!context || (!context->isHoldingSave() && !context->hasFailedHeldSave())) {
        written(success);
        return;
    }
    // A failed import's written steps become unsaved changes again first,
    // so that the journal can take them back. An import whose changes
    // could not be written (a step or the commit) has failed too: the
    // journal takes them back rather than a later save writing them
    // outside the import's one transaction.
    if (!success) {
        context->rollbackHeldSave();
        written(false);
        return;
    }
    if (inBackground && context->isHoldingSave()) {
        if (m_beforeSave)
            m_beforeSave();
        std::lock_guard lock(*m_saveDataLock);
        // The window keeps turning while the store's worker commits; saving
        // stays held until the import has ended.
        context->commitHeldSaveInBackground([importer, written](bool committed, const Error& error) {
            if (!committed) {
                logMessage("Import", LogLevel::Warning, "Writing the import's changes failed: %@", error.message);
                logMessage("Import", LogLevel::Error, "Committing the import of %@ failed", importer->importSourceURL());
            }
            written(committed);
        });
        return;
    }
    if (!writeImportChanges(true)) {
        logMessage("Import", LogLevel::Error, "Committing the import of %@ failed", importer->importSourceURL());
        success = false;
    }
    written(success);
}

bool TalloraManager::finishImportRun(const FinanceDataImporterPtr& importer, bool success)
{
    enableDataSaving();
    // A run whose held save could not begin (another writer kept the file
    // longer than a save waits) has its changes still to write: they go in
    // one save here, and one the file refuses fails the run, which the
    // journal then takes back whole.
    if (success && !saveData()) {
        logMessage("Import", LogLevel::Error, "Writing the import of %@ failed", importer->importSourceURL());
        success = false;
    }
    endImportJournal(*this, importer, success);
    if (!saveData())
        logMessage("Import", LogLevel::Error, "Saving after the import of %@ failed", importer->importSourceURL());
    enableExternalNotifications();
    postNotificationName(ImportEnded, importer);
    postNotificationName(UserSwitched, getUser());
    enableSyncAccountNegativeBalanceNotification();
    return success;
}

bool TalloraManager::writeImportChanges(bool commit)
{
    auto* context = storeContext(this);
    if (!context || (!context->isHoldingSave() && !context->hasFailedHeldSave()))
        return true;
    if (m_beforeSave)
        m_beforeSave();
    std::lock_guard lock(*m_saveDataLock);
    Error error;
    const bool written = commit ? context->commitHeldSave(&error) : context->save(&error);
    if (!written)
        logMessage("Import", LogLevel::Warning, "Writing the import's changes failed: %@", error.message);
    return written;
}

void TalloraManager::performImportStepOnMainThread(const std::function<void()>& step, bool writes)
{
    if (!step)
        return;
    auto recorded = [step, writes] {
        TalloraManager* facade = TalloraManager::sharedManager();
        {
            JournalRecording recording(storeContext(facade));
            step();
        }
        // A step that could not be written stays unsaved for the next one.
        if (writes)
            facade->writeImportChanges(false);
    };
    if (platform::isMainThread()) {
        recorded();
        return;
    }
    platform::performOnMainThread(recorded, true);
}

void TalloraManager::importDataFromImporterAsync(const FinanceDataImporterPtr& importer,
                                                 std::function<void(const OptionalError&)> complete)
{
    if (!importer) {
        if (complete)
            complete(Error(kImportFailedDomain, 0));
        return;
    }
    const BalanceSnapshot snapshot = beginImportRun(importer, true, true);

    FacadeLock* lock = &syncProcessLock();
    TalloraManager* facade = this;
    QThreadPool::globalInstance()->start([facade, lock, importer, snapshot, complete]() {
        QThread::currentThread()->setObjectName(
            QStringLiteral("[Tallora] Import: %1").arg(lastPathComponent(importer->importSourceURL())));
        bool success = false;
        {
            // The store steps of the importer run on the main thread, which
            // never waits for this lock, so holding it here cannot stall them.
            std::lock_guard guard(*lock);
            try {
                success = importer->import();
            } catch (const std::exception& e) {
                logMessage("Import", LogLevel::Error, "Import stopped by an exception: %s", e.what());
                success = false;
            } catch (...) {
                logMessage("Import", LogLevel::Error, "Import stopped by an unknown exception");
                success = false;
            }
            // Under the lock still: a sync waits for the steps as it would have.
            waitForImportSteps(facade);
        }
        platform::performOnMainThread([facade, importer, success, snapshot, complete]() {
            if (!TalloraManager::isFacadeInstance(facade)) {
                if (complete)
                    complete(success ? OptionalError() : OptionalError(Error(kImportFailedDomain, 0)));
                return;
            }
            facade->finishAsyncImport(importer, success, snapshot, complete);
        });
        QThread::currentThread()->setObjectName(QString());
    });
}

void TalloraManager::finishAsyncImport(const FinanceDataImporterPtr& importer, bool success, const BalanceSnapshot& snapshot,
                                       const std::function<void(const OptionalError&)>& complete)
{
    TalloraManager* facade = this;
    writeImportRun(importer, success, true, [facade, importer, snapshot, complete](bool written) {
        if (!TalloraManager::isFacadeInstance(facade)) {
            if (complete)
                complete(written ? OptionalError() : OptionalError(Error(kImportFailedDomain, 0)));
            return;
        }
        const bool ended = facade->finishImportRun(importer, written);
        if (ended) {
            // The balance events (a recount of every account and budget) are for
            // the screens, which reload after the import anyway; the one waiting
            // for its completion needs none of them: they follow on the next turn.
            platform::performOnMainThread([facade, snapshot] {
                if (TalloraManager::isFacadeInstance(facade))
                    facade->notifyChangedAccountsAndBudgetsFromSnapshot(snapshot);
            });
        } else {
            logMessage("Import", LogLevel::Error, "Import of %@ failed", importer->importSourceURL());
        }
        if (complete)
            complete(ended ? OptionalError() : OptionalError(Error(kImportFailedDomain, 0)));
    });
}

bool TalloraManager::importDataFromImporter(const FinanceDataImporterPtr& importer)
{
    if (!importer)
        return false;
    beginImportRun(importer, false, false);

    struct Linked {
        ObjectPtr account;
        bool wasNegative;
    };
    std::vector<Linked> linked;
    auto source = AccountBalanceValuesSource::current();
    if (source) {
        for (const auto& object : importer->linkedAccountsArray()) {
            if (auto values = source->valuesOfAccount(object))
                linked.push_back({object, NumberFormatHelper::isCurrencyNumberNegative(values->ballance, values->currencyName)});
        }
    }

    bool success = false;
    try {
        // The whole run is on this thread: all of it is the import's.
        JournalRecording recording(journaledImports().count(importer.get()) ? storeContext(this) : nullptr);
        success = importer->import();
    } catch (const std::exception& e) {
        logMessage("Import", LogLevel::Error, "Import stopped by an exception: %s", e.what());
    } catch (...) {
        logMessage("Import", LogLevel::Error, "Import stopped by an unknown exception");
    }

    success = endImportRun(importer, success);

    if (source) {
        for (const auto& entry : linked) {
            if (entry.wasNegative)
                continue;
            auto now = source->valuesOfAccount(entry.account);
            if (now && NumberFormatHelper::isCurrencyNumberNegative(now->ballance, now->currencyName))
                postNotificationName(AccountBallanceBecomeNegative, entry.account);
        }
    }
    if (!success)
        logMessage("Import", LogLevel::Error, "Import of %@ failed", importer->importSourceURL());
    return success;
}
