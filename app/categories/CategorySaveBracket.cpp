#include "app/categories/CategorySaveBracket.h"

#include "app/categories/CategoryAlerts.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/User.h"
#include "core/model/DataAccessor.h"
#include "platform/store/ManagedObjectContext.h"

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
    if (open_)
        commit(QString());
}

bool CategorySaveBracket::commit(const QString& failureKey)
{
    if (!open_)
        return false;
    open_ = false;
    if (mode_ == Mode::TransactionsMultiEdit)
        facade_->enableExternalNotifications();
    facade_->enableDataSaving();
    if (facade_->saveData()) {
        if (mode_ == Mode::TransactionsMultiEdit) {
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
    if (DataAccessor* data = facade->dataAccessor())
        if (ManagedObjectContext* ctx = data->managedObjectContext())
            ctx->rollback();
    facade->postNotificationName(tallora_events::UserSwitched, facade->getUser());
}
