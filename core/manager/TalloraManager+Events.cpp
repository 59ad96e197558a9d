// The facade's event bus: registration, posting, the sync progress relay and
// the facade's own observers of transaction and budget events.
#include "core/manager/TalloraManager.h"

#include "core/foundation/Logging.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/foundation/TalloraEvents.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionCodes.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/ValueObject.h"

#include <QFile>

using namespace tallora_events;

// ---------------------------------------------------------------------------
// Registration

void TalloraManager::addObserver(const void* observer, const QString& event, Handler handler)
{
    // Registration from anywhere ends up on the shared facade's bus, whichever object asks for it.
    sharedManager()->addObserverForEventSelector(observer, event, std::move(handler));
}

void TalloraManager::removeObserver(const void* observer)
{
    // With no shared facade there is no bus to leave, so a late call, such as one from a
    // destructor, does nothing.
    if (auto* shared = existingSharedManager())
        shared->m_bus.removeObserver(observer);
}

void TalloraManager::removeObserver(const void* observer, const QString& event)
{
    // Removes the observer from this one event; its other registrations stay.
    if (auto* shared = existingSharedManager())
        shared->m_bus.removeObserver(observer, event);
}

void TalloraManager::addObserverForEventSelector(const void* observer, const QString& event, Handler handler)
{
    // The bus is told whether the observer is itself a facade, which is the case for the handlers
    // set up in registerOwnObservers.
    m_bus.addObserver(observer, event, std::move(handler), isFacadeInstance(observer));
}

void TalloraManager::postNotificationName(const QString& name, const ObjectPtr& object, const QVariantMap& userInfo)
{
    m_bus.postNotificationName(name, object, userInfo);
}

// The facade listens to its own bus, so every post of these events, including those of the edits,
// also runs the budget upkeep below. A post that skips the bus would leave budgets out of date.
void TalloraManager::registerOwnObservers()
{
    addObserverForEventSelector(this, TransactionCreated, &TalloraManager::onTransactionCreated);
    addObserverForEventSelector(this, TransactionChanged, &TalloraManager::onTransactionChanged);
    addObserverForEventSelector(this, TransactionDeleted, &TalloraManager::onTransactionDeleted);
    addObserverForEventSelector(this, BudgetCreated, &TalloraManager::onBudgetCreated);
    addObserverForEventSelector(this, BudgetChanged, &TalloraManager::onBudgetChanged);
    addObserverForEventSelector(this, BudgetDisplayModeChanged, &TalloraManager::onBudgetChanged);
    addObserverForEventSelector(this, BudgetDeleted, &TalloraManager::onBudgetDeleted);
    addObserverForEventSelector(this, UserSwitched, &TalloraManager::onUserSwitched);
}

// ---------------------------------------------------------------------------
// Sync progress relay

void TalloraManager::registerSyncProgressRelay()
{
    // The sync service reports through the general notification centre, not through the facade's
    // bus. This observer carries its progress from one to the other.
    auto& center = NotificationCenter::defaultCenter();
    for (const QString& name : {SyncNotificationUpdateProgress, SyncNotificationUpdatedDataParseProgress,
                                SyncNotificationCommitProgress, SyncNotificationCommitPrepearProgress})
        center.addObserver(this, name, &TalloraManager::syncServiceNotificationRetranslator);
}

void TalloraManager::syncServiceNotificationRetranslator(const Notification& notification)
{
    logMessage("General", LogLevel::Info, "Sync progress notification: '%@' %@ ", notification.name, notification.object);
    // Runs on the sync thread: wait for the main-thread half, holding the
    // sync-cancel lock so that a cancel does not tear the thread down meanwhile.
    std::lock_guard lock(syncCancelLock());
    // The final argument makes the call wait. The main thread must therefore not block on the
    // sync-cancel lock while it is held here, or each thread would wait for the other.
    platform::performOnMainThread([this, notification] { syncServiceNotificationRetranslate(notification); }, true);
}

// Main-thread half of the relay: translates the name of the sync event into the text of its step,
// then posts the text before the progress object, so a screen has the label when the value
// arrives. A name outside the four posts nothing.
void TalloraManager::syncServiceNotificationRetranslate(const Notification& notification)
{
    QString key;
    if (notification.name == SyncNotificationUpdateProgress)
        key = QStringLiteral("SYNC_STEP_1_DESC");
    else if (notification.name == SyncNotificationUpdatedDataParseProgress)
        key = QStringLiteral("SYNC_STEP_2_DESC");
    else if (notification.name == SyncNotificationCommitPrepearProgress)
        key = QStringLiteral("SYNC_STEP_4_DESC");
    else if (notification.name == SyncNotificationCommitProgress)
        key = QStringLiteral("SYNC_STEP_5_DESC");
    else
        return;
    postNotificationName(SyncUpdateProgressMessage, ValueObject::make(localizedText(key)));
    postNotificationName(SyncUpdateProgress, notification.object);
}

// ---------------------------------------------------------------------------
// The facade's own observers

void TalloraManager::postExceededBudgetsCount()
{
    // Only the screens hear the count: while events for them are held (a
    // sync update, an import, a batch) it would reach no one, and counting
    // walks every budget's period.
    if (areBalanceEventsHeld())
        return;
    // Without the budget subsystem there is no count, and nothing is posted.
    if (auto budgets = FacadeSubsystems::budgets())
        postNotificationName(BudgetsExceededCountChanged, ValueObject::make(budgets->exceededBudgetsCount()));
}

void TalloraManager::onTransactionCreated(const Notification& n)
{
    // Set before the budget check, so it also holds for users who keep no budgets.
    m_isTransactionWasCreatedAfterStartup = true;
    auto budgets = FacadeSubsystems::budgets();
    if (!budgets || !budgets->userHasBudgets(getUser()))
        return;
    budgets->updateBudgetsForCreatedTransaction(n.object);
    // A new transaction that is not cleared still updates the budgets, but posts no new count.
    if (transactionStatus(n.object) == TransactionStatus::Cleared)
        postExceededBudgetsCount();
}

void TalloraManager::onTransactionChanged(const Notification& n)
{
    auto budgets = FacadeSubsystems::budgets();
    if (!budgets || !budgets->userHasBudgets(getUser()))
        return;
    // The earlier status travels in the event's user info; when the poster gave none, value()
    // returns an invalid QVariant. The order of the three calls matters: the check and the count
    // read what the update has just changed.
    budgets->updateBudgetsForChangedTransaction(n.object, n.userInfo.value(tallora_events::StatusBeforeChangeKey));
    budgets->checkLowAndExceededBudgetsForTransaction(n.object);
    postExceededBudgetsCount();
}

void TalloraManager::onTransactionDeleted(const Notification& n)
{
    auto budgets = FacadeSubsystems::budgets();
    // A nested condition rather than an early return, because the receipt files below must go in
    // either case.
    if (budgets && budgets->userHasBudgets(getUser())) {
        budgets->updateBudgetsForDeletedTransaction(n.object);
        budgets->checkLowAndExceededBudgetsForTransaction(n.object);
        postExceededBudgetsCount();
    }
    // The receipt files go with the transaction whether or not the user
    // keeps budgets; without the receipts subsystem only the local files exist.
    if (auto sync = FacadeSubsystems::sync()) {
        // With the sync subsystem present, the files are left entirely to it.
        sync->deleteTransactionsReceiptsFiles(n.object);
    } else if (auto transaction = std::dynamic_pointer_cast<Transaction>(n.object)) {
        // An object that is not a transaction fails the cast and is ignored.
        for (const auto& image : transaction->images()) {
            const QString path = image->imageAbsolutePath();
            // An image without a path or whose file is already gone is passed over silently. A
            // file that cannot be removed is logged, and the loop goes on with the next.
            if (!path.isEmpty() && QFile::exists(path) && !QFile::remove(path))
                logMessage("General", LogLevel::Warning, "Could not remove the receipt file %@", path);
        }
    }
}

void TalloraManager::onBudgetCreated(const Notification& n)
{
    auto budgets = FacadeSubsystems::budgets();
    if (!budgets)
        return;
    // Needs no test for existing budgets, unlike the transaction handlers: the event itself means
    // there is one. The check comes first so that the count follows it.
    budgets->checkLowAndExceededBudget(n.object);
    postExceededBudgetsCount();
}

void TalloraManager::onBudgetChanged(const Notification&)
{
}

void TalloraManager::onBudgetDeleted(const Notification&)
{
    // A deleted budget may have been one of the exceeded ones, so the count is taken again.
    postExceededBudgetsCount();
}
