// The change recorder's registrations on the facade's internal centre, and
// the two handlers of the update events: the interface language noted when an
// update starts, and the upkeep when it ends (a language another device set,
// balances, transfer rates after the first download, objects to send again
// in full, the first online-bank refresh of the run).
#include "core/foundation/Logging.h"
#include "core/manager/FacadeModelAccess.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AppSettings.h"
#include "core/model/SyncObject.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "core/sync/engine/SyncCommitQueue.h"
#include "core/sync/engine/SyncEngine.h"
#include "core/sync/engine/SyncThread.h"
#include "platform/foundation/ValueObject.h"
#include "platform/store/ManagedObjectContext.h"

#include <cmath>

namespace {

namespace ev = tallora_events;
using Rule = SyncRecordingRule;

// One row ties an event name to the rule and object type the recorder handles it with. The name is
// held by reference, not copied, so the named constant must outlive the row, and a row can be
// recognised by the address of its event, as registerHandlers does.
struct Registration {
    const QString& event;
    Rule rule;
    SyncObjectType type;
};

// In registration order; every event name has exactly one rule.
const Registration* registrations(size_t& count)
{
    // Built once, on the first call, and kept until the program ends, so the pointer handed out
    // stays valid. A new recorded event needs only a row here, but its place matters: registration
    // follows this order, and the two update events are hooked in right after the CeditCardDeleted
    // row.
    static const Registration rows[] = {
        {ev::NewAccountCreated, Rule::Created, SyncObjectType::Account},
        {ev::AccountInfoChanged, Rule::AccountChanged, SyncObjectType::Account},
        {ev::AccountBeforeDeleted, Rule::Deleted, SyncObjectType::Account},
        {ev::AccountGroupCreated, Rule::Created, SyncObjectType::AccountGroup},
        {ev::AccountGroupChanged, Rule::ChangedFull, SyncObjectType::AccountGroup},
        {ev::AccountGroupDeleted, Rule::Deleted, SyncObjectType::AccountGroup},
        {ev::NewCategoryCreated, Rule::Created, SyncObjectType::Category},
        {ev::CategoryUpdated, Rule::Changed, SyncObjectType::Category},
        {ev::CategoryDisplayOrderChanged, Rule::Changed, SyncObjectType::Category},
        {ev::CategoryDeleted, Rule::Deleted, SyncObjectType::Category},
        {ev::TransactionCreated, Rule::Created, SyncObjectType::Transaction},
        {ev::TransactionChanged, Rule::TransactionChanged, SyncObjectType::Transaction},
        {ev::TransactionReconcileChanged, Rule::TransactionChanged, SyncObjectType::Transaction},
        {ev::TransactionDeleted, Rule::Deleted, SyncObjectType::Transaction},
        {ev::BudgetCreated, Rule::Created, SyncObjectType::Budget},
        {ev::BudgetChanged, Rule::Changed, SyncObjectType::Budget},
        {ev::BudgetDisplayModeChanged, Rule::Changed, SyncObjectType::Budget},
        {ev::BudgetDeleted, Rule::Deleted, SyncObjectType::Budget},
        {ev::PayeeCreated, Rule::Created, SyncObjectType::Payee},
        {ev::PayeeChanged, Rule::Changed, SyncObjectType::Payee},
        {ev::PayeeDeleted, Rule::Deleted, SyncObjectType::Payee},
        {ev::TagCreated, Rule::Created, SyncObjectType::Tag},
        {ev::TagChanged, Rule::Changed, SyncObjectType::Tag},
        {ev::TagDeleted, Rule::Deleted, SyncObjectType::Tag},
        {ev::ScheduledTransactionCreated, Rule::ScheduledCreated, SyncObjectType::ScheduledTransaction},
        {ev::ScheduledTransactionChanged, Rule::ScheduledChanged, SyncObjectType::ScheduledTransaction},
        {ev::ScheduledTransactionDeleted, Rule::Deleted, SyncObjectType::ScheduledTransaction},
        {ev::ReportSaved, Rule::Created, SyncObjectType::CustomReport},
        {ev::ReportDeleted, Rule::ReportDeleted, SyncObjectType::CustomReport},
        {ev::AccountDisplayOrderChanged, Rule::AccountChanged, SyncObjectType::Account},
        {ev::BudgetDisplayOrderChanged, Rule::AppSettingsChanged, SyncObjectType::AppSettings},
        {ev::CurrencyDisplayListChanged, Rule::AppSettingsChanged, SyncObjectType::AppSettings},
        {ev::LocalCurrencyChanged, Rule::AppSettingsChanged, SyncObjectType::AppSettings},
        {ev::SyncEnabled, Rule::AppSettingsChanged, SyncObjectType::AppSettings},
        {ev::SyncDisabled, Rule::AppSettingsChanged, SyncObjectType::AppSettings},
        {ev::UserSettingsChanged, Rule::AppSettingsChanged, SyncObjectType::AppSettings},
        {ev::UserProtectionPasswordChanged, Rule::PasswordProtection, SyncObjectType::ProtectionSettings},
        {ev::CeditCardCreated, Rule::Created, SyncObjectType::CreditCard},
        {ev::CeditCardChanged, Rule::Changed, SyncObjectType::CreditCard},
        {ev::CeditCardDeleted, Rule::Deleted, SyncObjectType::CreditCard},
        // (the two update events come here)
        {ev::OnlineBankCreated, Rule::Created, SyncObjectType::OnlineBank},
        {ev::OnlineBankChanged, Rule::Changed, SyncObjectType::OnlineBank},
        {ev::OnlineBankDeleted, Rule::Deleted, SyncObjectType::OnlineBank},
        {ev::OnlineBankUserCreated, Rule::Created, SyncObjectType::OnlineBankUser},
        {ev::OnlineBankUserChanged, Rule::Changed, SyncObjectType::OnlineBankUser},
        {ev::OnlineBankUserDeleted, Rule::Deleted, SyncObjectType::OnlineBankUser},
        {ev::OnlineBankAccountCreated, Rule::Created, SyncObjectType::OnlineBankAccount},
        {ev::OnlineBankAccountChanged, Rule::Changed, SyncObjectType::OnlineBankAccount},
        {ev::OnlineBankAccountDeleted, Rule::Deleted, SyncObjectType::OnlineBankAccount},
        {ev::DashboardCreated, Rule::Created, SyncObjectType::Dashboard},
        {ev::DashboardChanged, Rule::Changed, SyncObjectType::Dashboard},
        {ev::DashboardDeleted, Rule::Deleted, SyncObjectType::Dashboard},
        {ev::PaymentPlanChanged, Rule::ChangedFull, SyncObjectType::PaymentPlan},
        {ev::PaymentPlanCreated, Rule::Created, SyncObjectType::PaymentPlan},
        {ev::PaymentPlanDeleted, Rule::Deleted, SyncObjectType::PaymentPlan},
        {ev::InvestmentHoldingCreated, Rule::Created, SyncObjectType::InvestmentHolding},
        {ev::InvestmentHoldingChanged, Rule::Changed, SyncObjectType::InvestmentHolding},
        {ev::InvestmentHoldingDeleted, Rule::Deleted, SyncObjectType::InvestmentHolding},
    };
    // Taken from the array itself, so the count follows when rows are added or removed.
    count = sizeof(rows) / sizeof(rows[0]);
    return rows;
}

// Two stored rates agree when they differ by no more than rounding does.
bool sameRate(double a, double b)
{
    // The tolerance is relative for large values and absolute below 1. For 2000 and 2000.000001
    // the limit is 0.000002 and the gap 0.000001, so they agree; for 0.92 and 0.93 the limit is
    // 0.000000001, so they differ. The floor of 1.0 keeps the limit from shrinking to nothing near
    // zero. A NaN on either side never agrees. Balances are compared with it too.
    return std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)});
}

} // namespace

// Walks the table once and adds one observer per row, plus the two for the start and end of an
// update. The facade is passed as the observer, so the registrations do not depend on the engine's
// lifetime. The engine must already be owned by a shared_ptr: before that weak_from_this gives an
// empty pointer and each handler would do nothing.
void SyncEngine::registerHandlers(TalloraManager& f)
{
    size_t count = 0;
    const Registration* rows = registrations(count);
    // The facade may outlive an engine that a stand-in replaced.
    const std::weak_ptr<SyncEngine> weak = weak_from_this();
    // Rule and type code are copied into the handler, which then needs nothing from the row when
    // the event arrives. Locking the weak pointer keeps the engine alive for the length of the
    // call; once the engine is gone the event is ignored.
    auto add = [&](const Registration& r) {
        const Rule rule = r.rule;
        const int type = syncTypeCode(r.type);
        f.addObserverForEventSelector(&f, r.event, [weak, rule, type](const Notification& n) {
            if (auto engine = weak.lock())
                engine->queue().handle(rule, type, n);
        });
    };
    for (size_t i = 0; i < count; ++i) {
        add(rows[i]);
        // Compares addresses, not text, which works because the row refers to the constant itself.
        // With a copied name the condition would never hold, and neither update handler would be
        // registered.
        if (&rows[i].event == &ev::CeditCardDeleted) {
            f.addObserverForEventSelector(&f, ev::SyncUpdateStarted, [weak](const Notification& n) {
                if (auto engine = weak.lock())
                    engine->onSyncUpdateStarted(n);
            });
            f.addObserverForEventSelector(&f, ev::SyncUpdateEnded, [weak](const Notification& n) {
                if (auto engine = weak.lock())
                    engine->onSyncUpdateEnded(n);
            });
        }
    }
}

// Keeps the language in force before the update on the facade, where onSyncUpdateEnded reads it
// back. Without a user or settings an empty string is stored, so a value left by an earlier update
// is not carried over.
void SyncEngine::onSyncUpdateStarted(const Notification&)
{
    TalloraManager* f = facade();
    auto user = f ? f->getUser() : nullptr;
    auto settings = user ? std::dynamic_pointer_cast<AppSettings>(facade_model::appSettingsOf(user)) : nullptr;
    if (f)
        f->setSyncLanguage(settings ? settings->currentSelectedLanguage() : QString());
}

// The order of the steps matters: balances are recalculated with recording off, while transfer
// rates and forced objects are handled after the recorder's state has been dealt with, since those
// are meant to reach the queue. Without a facade nothing is done.
void SyncEngine::onSyncUpdateEnded(const Notification& event)
{
    TalloraManager* f = facade();
    if (!f)
        return;
    // The event's object carries a flag; when true it adds two steps, the category clean-up and
    // the transfer rates.
    const bool initial = objectValue(event.object).toBool();
    // Looks for a thread that is running and not asked to stop; if several qualify, the last in
    // the list wins. Its user may differ from the facade's current one, and the upkeep below is
    // for the thread's user. With no such thread the facade's user is taken, and the language
    // change, balance announcements and bank refresh are left out.
    std::shared_ptr<SyncThread> thread;
    for (const auto& t : m_threads)
        if (t->isRunning() && !t->isCancelled())
            thread = t;
    const bool running = thread != nullptr;
    auto user = thread ? thread->user() : f->getUser();

    // A language another device chose comes into effect here, without being
    // sent back as this device's change.
    if (running) {
        auto current = f->getUser();
        auto settings = current ? std::dynamic_pointer_cast<AppSettings>(facade_model::appSettingsOf(current)) : nullptr;
        const QString now = settings ? settings->currentSelectedLanguage() : QString();
        const QString wanted = f->syncLanguage();
        if ((!now.isEmpty() || !wanted.isEmpty()) && now != wanted) {
            // The state is read before switching off, so a recorder that was already off is not
            // turned on by the language change.
            const bool recording = queue().isSyncCommandsTrackingEnabled();
            queue().disableSyncCommandsTracking();
            f->changeLanguageTo(wanted);
            if (recording)
                queue().enableSyncCommandsTracking();
        }
    }
    if (initial)
        f->locateAndDeleteTL1DeletedCategories();

    const bool recording = queue().isSyncCommandsTrackingEnabled();
    queue().disableSyncCommandsTracking();
    if (user) {
        for (const auto& account : user->accounts()) {
            // The old balance has to be read before recalculation is enabled, or there would be
            // nothing to compare the new one with. An account whose balance stays the same within
            // rounding causes no event and no fall check.
            const double previous = account->ballance();
            account->enableBalanceRecalculate();
            if (running && !sameRate(previous, account->ballance())) {
                f->postNotificationName(ev::AccountBallanceChanged, account);
                f->notifyAccountBalanceFallIfNeeded(account, previous);
            }
        }
    }
    if (recording && running)
        queue().enableSyncCommandsTracking();

    // Placed after the quiet stretch above because the TransactionChanged events posted inside go
    // through the recorder's own handler; with tracking off they would arrive while nothing is
    // being recorded.
    if (initial && user)
        handleTransfersExchangeRatesForUser(user);

    // The swap empties the facade's list before the loop, so a GID is not sent again at the next
    // update's end, and one added while the loop runs waits for that next time instead of
    // disturbing the iteration.
    QStringList gids;
    gids.swap(f->objectsGIDsToForceResyncArray());
    for (const QString& gid : gids) {
        // The password settings are recognised by the user's own GID when no stored object answers
        // to it, and go through their own recording call. A GID that matches neither is dropped.
        if (auto object = f->fetchSyncObjectWithGID(gid))
            queue().forceCommitSyncObject(object);
        else if (user && gid == user->protectinoPasswordSettingsGID())
            queue().syncOnPasswordProtectionChanged();
    }
    // One save after the loop covers all the forced objects; an empty list costs none.
    if (!gids.isEmpty())
        f->saveData();

    auto current = f->getUser();
    // The count is compared with exactly 1, so later successful cycles do not start the refresh
    // again. It belongs to the facade's current user, not the thread's, and nothing happens when
    // no banking subsystem is plugged in.
    if (current && current->successfulSyncsCountAfterStartup() == 1 && running) {
        if (auto banking = FacadeSubsystems::onlineBanking())
            banking->syncAllOnlineBankUsersInfo();
    }
}

// Derives the rate of each of the user's transfers from its two amounts and stores it on both
// legs. Running it again changes nothing where the rates already agree, so it posts no further
// events for them.
void SyncEngine::handleTransfersExchangeRatesForUser(const std::shared_ptr<User>& user)
{
    TalloraManager* f = facade();
    auto* context = f && f->dataAccessor() ? f->dataAccessor()->managedObjectContext() : nullptr;
    if (!context || !user)
        return;
    // The fetch covers the whole store, so transfers of other users are filtered out through the
    // account's user. A withdrawal without an account is passed over as well.
    for (const auto& outgoing : context->fetch<TransferWithdrawTransaction>(FetchRequest(TransferWithdrawTransaction::entityName()))) {
        auto account = outgoing->account<ManagedObject>();
        if (!account || facade_model::toOne<User>(account, "user") != user)
            continue;
        auto incoming = outgoing->recipientTransaction();
        // Without the other leg, or with nothing sent, there is no rate to
        // learn: the legs keep theirs.
        if (!incoming || outgoing->amount() == 0)
            continue;
        // Signs are dropped because the legs may carry opposite ones: 100 sent and 92 received
        // gives 0.92 whichever leg is negative. If nothing was received the rate is 0 and the next
        // check leaves both legs alone.
        const double rate = std::fabs(incoming->amount()) / std::fabs(outgoing->amount());
        if (!std::isfinite(rate) || rate == 0)
            continue;
        for (const std::shared_ptr<Transaction>& leg : {std::static_pointer_cast<Transaction>(outgoing), std::static_pointer_cast<Transaction>(incoming)}) {
            if (sameRate(leg->currencyExchangeRate(), rate))
                continue;
            // Called before the setter so that it sees the leg with its old rate; the event
            // follows the setter so that observers read the new one.
            leg->saveObjectDataXML();
            leg->setCurrencyExchangeRate(rate);
            f->postNotificationName(ev::TransactionChanged, leg);
        }
    }
    f->saveData();
}
