/*
 * Holds the facade's saving back from construction until commit, so that changes made in between
 * reach the store together or are rolled back together. The constructor and commit pair up:
 * whatever hold the mode takes at the start is released at the end. Between them a long action may
 * call writeSlice, which lifts the hold for a moment and notes in holdsSave_ that a held store
 * save is now this bracket's to commit. Without a facade the bracket never opens, and its calls do
 * nothing.
 */
#include "app/categories/CategorySaveBracket.h"

#include "app/categories/CategoryAlerts.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/User.h"
#include "core/model/DataAccessor.h"
#include "platform/store/HeldWriteSteps.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"

CategorySaveBracket::CategorySaveBracket(Mode mode) : facade_(TalloraManager::existingSharedManager()), mode_(mode)
{
    if (!facade_)
        return;
    if (mode_ == Mode::TransactionsMultiEdit)
        snapshot_ = facade_->startTransactionsMultiEdit();
    else
        facade_->disableDataSaving();
    open_ = true;
}

CategorySaveBracket::~CategorySaveBracket()
{
    // Leaving the scope early still saves what was changed; the empty key means a failure here
    // shows no alert.
    if (open_)
        commit(QString());
}

namespace {

ManagedObjectContext* storeContextOf(TalloraManager* facade)
{
    DataAccessor* data = facade ? facade->dataAccessor() : nullptr;
    return data ? data->managedObjectContext() : nullptr;
}

} // namespace

ManagedObjectContext* CategorySaveBracket::storeContext()
{
    return storeContextOf(TalloraManager::existingSharedManager());
}

// With three slices, the first call begins the held save, the next two write into it, and commit
// ends it. If beginning it fails, holdsSave_ stays false and the next call tries again.
void CategorySaveBracket::writeSlice()
{
    if (!open_)
        return;
    ManagedObjectContext* ctx = storeContextOf(facade_);
    if (!ctx)
        return;
    // Lifts only this bracket's own hold, so the test below can tell whether someone else still
    // holds saving; the hold is taken again on the way out.
    facade_->enableDataSaving();
    // Only a bracket that holds the one save of the action writes early: an
    // outer bracket or another held save keeps the writing to itself.
    if (facade_->isDataSavingEnabled() && (holdsSave_ || !ctx->isHoldingSave())) {
        Error error;
        if (!holdsSave_ && !ctx->isReadOnly()) {
            // A slice that reads nothing from the file is made while the
            // one before is written.
            holdsSave_ = ctx->beginHeldSave(&error, ManagedObjectContext::HeldSteps::OnWorker);
            if (!holdsSave_)
                logMessage("General", LogLevel::Warning, "A change of categories is written at its end only: %@", error.message);
        }
        // A slice that cannot be written stays unsaved for the closing save.
        if (holdsSave_ && !facade_->saveData())
            logMessage("General", LogLevel::Warning, "Writing a slice of a change of categories failed; the closing save tries again.");
    }
    facade_->disableDataSaving();
}

std::shared_ptr<const HeldStepsProgress> CategorySaveBracket::writtenSlices() const
{
    ManagedObjectContext* ctx = holdsSave_ ? storeContextOf(facade_) : nullptr;
    return ctx && ctx->isHoldingSave() && ctx->persistentStore() ? ctx->persistentStore()->heldWriteStepsProgress() : nullptr;
}

bool CategorySaveBracket::isWritingSlices() const
{
    const auto steps = writtenSlices();
    return steps && steps->unfinished() > 0;
}

bool CategorySaveBracket::commit(const QString& failureKey)
{
    if (!open_)
        return false;
    // Cleared first so that the destructor cannot commit a second time.
    open_ = false;
    if (mode_ == Mode::TransactionsMultiEdit)
        facade_->enableExternalNotifications();
    facade_->enableDataSaving();
    bool saved = facade_->saveData();
    if (holdsSave_) {
        holdsSave_ = false;
        ManagedObjectContext* ctx = storeContextOf(facade_);
        Error error;
        // The held save is committed only after the closing save succeeded; a failure of either
        // leads to the rollback below.
        if (saved && ctx && !ctx->commitHeldSave(&error)) {
            logMessage("General", LogLevel::Error, "Committing a change of categories failed: %@", error.message);
            saved = false;
        }
    }
    if (saved) {
        if (mode_ == Mode::TransactionsMultiEdit) {
            // Compares against the snapshot taken at construction, so it runs only once the new
            // state is stored.
            facade_->notifyChangedAccountsAndBudgetsFromSnapshot(snapshot_);
            facade_->postNotificationName(tallora_events::TransactionBulkEdited, nullptr);
        }
        return true;
    }
    takeBackUnsavedChanges();
    if (!failureKey.isEmpty())
        CategoryAlerts::ask({LSTR(failureKey), QStringLiteral("BTN_OK"), {}});
    return false;
}

void CategorySaveBracket::takeBackUnsavedChanges()
{
    TalloraManager* facade = TalloraManager::existingSharedManager();
    if (!facade)
        return;
    logMessage("General", LogLevel::Error, "A change of categories, payees or tags could not be saved; it was taken back.");
    if (ManagedObjectContext* ctx = storeContextOf(facade))
        ctx->rollback();
    // Posted after the rollback, so that listeners read the restored data.
    facade->postNotificationName(tallora_events::UserSwitched, facade->getUser());
}
