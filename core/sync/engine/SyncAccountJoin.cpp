#include "core/sync/engine/SyncAccountJoin.h"

#include "core/foundation/Logging.h"
#include "core/foundation/TLDefaultsStorage.h"
#include "core/manager/AfterTimers.h"
#include "core/manager/FacadeModelAccess.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/AppSettings.h"
#include "core/model/Category.h"
#include "core/model/DataAccessor.h"
#include "core/model/LinkedEntities.h"
#include "core/model/SyncObject.h"
#include "core/model/User.h"
#include "core/sync/apply/SyncUpdateApplier.h"
#include "core/sync/engine/SyncCommitQueue.h"
#include "core/sync/engine/SyncEngine.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/StoreRows.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSet>
#include <algorithm>
#include <deque>

namespace {

int sObjectsPerSlice = 400;
constexpr qint64 kSliceMilliseconds = 20;
// Stored rows read per query while an account's transactions are loaded.
constexpr size_t kRowsPerRead = 100;

using ObjectList = std::vector<std::shared_ptr<ManagedObject>>;

bool isKindOf(const std::shared_ptr<ManagedObject>& o, const QString& name)
{
    for (const EntityDescription* e = o ? o->entity() : nullptr; e; e = e->superentity())
        if (e->name() == name)
            return true;
    return false;
}

ObjectList many(const std::shared_ptr<ManagedObject>& o, const char* name)
{
    return facade_model::toMany(o, name);
}

void setOwner(const std::shared_ptr<ManagedObject>& o, const char* relation, const std::shared_ptr<User>& owner)
{
    facade_model::setToOne(o, relation, owner);
}

// The settings a user keeps across devices, copied from the local user.
const char* const kCopiedSettings[] = {
    "currentSelectedLanguage", "defaultCurrency", "currenciesToDisplay", "clearTransactionOnCreation",
    "budgetLowWarningPercent", "showRunningBalance", "showCurrencySymbol", "showMinusSignForNegative",
    "lastUsedSourceCurrency", "lastUsedDestCurrency", "scheduledTransactionsHistorySortAttr",
    "scheduledTransactionsHistorySortAsc", "isDeleteDataOn10PasswordRetries", "scheduledTransactionsPanel1TimePeriod",
    "scheduledTransactionsPanel2TimePeriod", "shouldShowSeparateDepositWithdrawals", "budgetTransactionsPanel1Mode",
    "budgetTransactionsPanel2Mode",
};

// One join: its phases run one after the other, each in main-loop slices.
class Join : public std::enable_shared_from_this<Join> {
public:
    Join(TalloraManager& facade, std::shared_ptr<User> oldUser, bool syncLocal, bool deleteLocal,
         std::function<void(OptionalError)> done)
        : m_facade(&facade), m_old(std::move(oldUser)), m_syncLocal(syncLocal), m_deleteLocal(deleteLocal), m_done(std::move(done))
    {
    }

    void afterLogIn(const std::shared_ptr<User>& newUser)
    {
        m_new = newUser;
        TalloraManager& f = *m_facade;
        f.disableDataSaving();
        prepareNewUser();
        if (m_syncLocal) {
            m_new->setSyncOperationsEnabled(false);
            if (!m_deleteLocal) {
                finish();
                return;
            }
            if (!m_old || m_old == m_new) {
                finish();
                return;
            }
            sync_join::setHoldsJoinedBook(m_new->syncLogin());
            holdSave();
            buildMovePhases();
            m_phases.push_back([self = shared_from_this()] { self->emptyLocalUser(); });
            m_phases.push_back([self = shared_from_this()] { self->finish(); });
            pump();
            return;
        }
        sync_join::forgetJoinedBook(m_new->syncLogin());
        if (m_deleteLocal && m_old && m_old != m_new)
            emptyLocalUser();
        if (!m_new->categories().empty()) {
            finish();
            return;
        }
        // A new synced user: its settings go up as created; quietly when the
        // account already holds data (the server's settings win).
        auto self = shared_from_this();
        f.getSyncAccountRevision(m_new->syncLogin(), m_new->syncPassword().value_or(QString()),
                                 [self](OptionalError error, qint64 revision) {
                                     if (!self->alive())
                                         return;
                                     const bool quiet = !error && revision > 0;
                                     if (quiet)
                                         self->m_facade->disableNotifications();
                                     self->recordSettingsCreated();
                                     if (quiet)
                                         self->m_facade->enableNotifications();
                                     self->finish();
                                 });
    }

    void fail(const Error& error)
    {
        if (m_done)
            m_done(error);
    }

private:
    bool alive() const { return TalloraManager::existingSharedManager() == m_facade && m_new; }
    ManagedObjectContext* context() const
    {
        DataAccessor* accessor = m_facade ? m_facade->dataAccessor() : nullptr;
        return accessor ? accessor->managedObjectContext() : nullptr;
    }

    // The move is written turn by turn into one transaction that only the
    // closing save commits: that save stays short however large the book,
    // and a kill before it leaves the whole book with the local user.
    void holdSave()
    {
        ManagedObjectContext* c = context();
        if (!c || c->isReadOnly() || c->isHoldingSave())
            return;
        // (A held save's commit leaves the disk and the log's copy into the
        // main file to a worker of the store.)
        Error error;
        m_holdsSave = c->beginHeldSave(&error);
        if (m_holdsSave)
            return;
        logMessage("Sync", LogLevel::Warning, "The join is written at its end only: %@", error.message);
    }
    // What this turn moved and recorded; a part that could not be written
    // stays unsaved for the next turn or the closing save.
    void writeHeldTurn()
    {
        if (m_holdsSave)
            SyncUpdateApplier::writeHeldStep(*m_facade);
    }
    // The closing COMMIT runs on the store's worker while the loop keeps
    // turning; then runs on the main thread once it has ended. False (then
    // not called) when there is no held save to commit.
    bool commitHeldSave(std::function<void()> then)
    {
        ManagedObjectContext* c = context();
        if (!m_holdsSave || !c || !c->isHoldingSave())
            return false;
        m_holdsSave = false;
        std::lock_guard lock(m_facade->saveDataLock());
        c->commitHeldSaveInBackground([then = std::move(then)](bool committed, const Error& error) {
            if (!committed)
                logMessage("Sync", LogLevel::Error, "Committing the join failed: %@", error.message);
            then();
        });
        return true;
    }
    SyncCommitQueue& queue() { return SyncEngine::shared()->queue(); }

    void record(const std::shared_ptr<ManagedObject>& object, const QString& event)
    {
        auto sync = std::dynamic_pointer_cast<SyncObject>(object);
        if (!sync || m_recorded.contains(sync->GID()))
            return;
        m_recorded.insert(sync->GID());
        queue().handle(SyncRecordingRule::Created, sync->syncObjectType(), Notification{event, object, {}});
    }

    void recordSettingsCreated()
    {
        queue().syncOnAppSettingsCreated();
    }

    void prepareNewUser()
    {
        auto settings = m_new->appSettings();
        if (settings)
            settings->configure();
        TLDefaultsStorage::saveLocaleSendedToSyncService(false);
        const qint64 id = m_new->syncUserId();
        if (settings && id != -1) {
            const QString gid = sync_join::settingsGID(id);
            // A user that synced before its settings had this identifier sends
            // them in full once under it, so every device shares one record.
            m_settingsRenamed = settings->GID() != gid && !settings->GID().isEmpty();
            settings->setGID(gid);
        }
        m_prefix = sync_join::categoryPrefix(m_new->syncLogin(), id);
    }

    void later(ObjectList objects, std::function<void(const std::shared_ptr<ManagedObject>&)> each)
    {
        m_phases.push_back([self = shared_from_this(), objects = std::move(objects), each = std::move(each)] {
            for (const auto& o : objects)
                self->m_work.push_back([o, each] { each(o); });
        });
    }

    void step(std::function<void()> fn) { m_phases.push_back(std::move(fn)); }

    void buildMovePhases()
    {
        auto oldUser = m_old;
        auto newUser = m_new;
        // Payees and tags.
        later(many(oldUser, "payees"), [this, newUser](const auto& p) {
            setOwner(p, "user", newUser);
            record(p, tallora_events::PayeeCreated);
        });
        later(many(oldUser, "tags"), [this, newUser](const auto& t) {
            setOwner(t, "user", newUser);
            record(t, tallora_events::TagCreated);
        });
        // Categories, parents before children, under the account's prefix.
        {
            ObjectList categories;
            for (const auto& c : oldUser->categoriesFlatArray())
                categories.push_back(c);
            later(categories, [this, newUser](const auto& c) {
                setOwner(c, "user", newUser);
                if (auto sync = std::dynamic_pointer_cast<SyncObject>(c))
                    sync->setGID(m_prefix + sync->GID());
                record(c, tallora_events::NewCategoryCreated);
            });
        }
        step([this, oldUser, newUser] { moveSettings(oldUser, newUser); });
        // Accounts, then their transactions: all but refunds, then the refunds.
        auto accounts = many(oldUser, "accounts");
        later(accounts, [this, newUser](const auto& a) {
            setOwner(a, "user", newUser);
            record(a, tallora_events::NewAccountCreated);
        });
        // Account by account (one account's list per turn, so that a large
        // book never holds the loop): its transactions by creation date, all
        // but the refunds; then the refunds of every account in the same order.
        auto refunds = std::make_shared<ObjectList>();
        for (const auto& account : accounts) {
            step([this, account] { readTransactionRowsInSlices(account); });
            step([this, account, refunds] {
                std::vector<std::pair<Date, std::shared_ptr<ManagedObject>>> list;
                for (auto& t : many(account, "transactionsHistory")) {
                    auto sync = std::dynamic_pointer_cast<SyncObject>(t);
                    list.emplace_back(sync ? sync->objectCreationDate().value_or(Date()) : Date(), std::move(t));
                }
                std::stable_sort(list.begin(), list.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
                for (auto& [date, t] : list) {
                    if (isKindOf(t, QStringLiteral("RefundTransaction")))
                        refunds->push_back(t);
                    else
                        m_work.push_back([this, t] { record(t, tallora_events::TransactionCreated); });
                }
            });
        }
        step([this, refunds] {
            for (auto& t : *refunds)
                m_work.push_back([this, t] { record(t, tallora_events::TransactionCreated); });
            refunds->clear();
        });
        // Online banks with their users and accounts: the moved ones only.
        later(many(oldUser, "onlineBanks"), [this, newUser](const auto& bank) {
            setOwner(bank, "user", newUser);
            record(bank, tallora_events::OnlineBankCreated);
            // Their secrets go up under the account's key, which every
            // device of the account holds.
            for (const auto& u : facade_model::toMany<OnlineBankUser>(bank, "onlineBankUsers")) {
                u->resealSecretsForAccount();
                record(u, tallora_events::OnlineBankUserCreated);
                for (const auto& acc : facade_model::toMany<OnlineBankAccount>(u, "onlineBankAccounts")) {
                    acc->resealSecretsForAccount();
                    record(acc, tallora_events::OnlineBankAccountCreated);
                }
            }
        });
        // What hangs on the moved accounts (not on the account's own ones).
        later(accounts, [this](const auto& a) {
            for (const auto& s : many(a, "scheduledTransactions")) {
                record(s, tallora_events::ScheduledTransactionCreated);
                facade_model::setField(s, "isAPNNeedUpdate", true);
            }
            for (const auto& card : many(a, "creditCards"))
                record(card, tallora_events::CeditCardCreated);
            if (isKindOf(a, QStringLiteral("InvestmentAccount")))
                for (const auto& h : many(a, "investmentHoldings"))
                    record(h, tallora_events::InvestmentHoldingCreated);
        });
        {
            auto groups = many(oldUser, "groups");
            std::stable_sort(groups.begin(), groups.end(), [](const auto& x, const auto& y) {
                const qint64 ox = facade_model::field(x, "displayOrder").toLongLong(), oy = facade_model::field(y, "displayOrder").toLongLong();
                if (ox != oy)
                    return ox < oy;
                return facade_model::field(x, "name").toString() < facade_model::field(y, "name").toString();
            });
            later(groups, [this, newUser](const auto& g) {
                setOwner(g, "user", newUser);
                record(g, tallora_events::AccountGroupCreated);
            });
        }
        step([oldUser] {
            if (auto s = oldUser->appSettings())
                facade_model::setToOne(s, "selectedBudget", nullptr);
        });
        later(many(oldUser, "budgets"), [this, newUser](const auto& b) {
            setOwner(b, "user", newUser);
            record(b, tallora_events::BudgetCreated);
            for (const char* side : {"transferBudgetTransactionFrom", "transferBudgetTransactionTo"})
                for (const auto& t : many(b, side))
                    record(t, tallora_events::TransactionCreated);
        });
        // Saved reports only, their category filters under the new GIDs.
        step([this, oldUser, newUser] {
            ObjectList saved;
            for (const auto& r : many(oldUser, "customReports"))
                if (facade_model::field(r, "isReportSaved").toBool())
                    saved.push_back(r);
            if (saved.empty())
                return;
            if (auto reports = FacadeSubsystems::reports()) {
                const QString prefix = m_prefix;
                reports->rewriteCategoryFilterGIDs(oldUser, [prefix](QString gid) { return prefix + gid; });
            }
            for (const auto& r : saved)
                m_work.push_back([this, r, newUser] {
                    setOwner(r, "user", newUser);
                    record(r, tallora_events::ReportSaved);
                });
        });
        later(many(oldUser, "dashboards"), [this, newUser](const auto& d) {
            setOwner(d, "user", newUser);
            record(d, tallora_events::DashboardCreated);
        });
        later(accounts, [this](const auto& a) {
            if (!isKindOf(a, QStringLiteral("LoanAccount")))
                return;
            if (auto plan = facade_model::toOne(a, "paymentPlan"))
                record(plan, tallora_events::PaymentPlanCreated);
        });
        step([this, oldUser, newUser] {
            queue().handle(SyncRecordingRule::AppSettingsChanged, 0,
                           Notification{tallora_events::UserSettingsChanged, newUser->appSettings(), {}});
            if (auto s = oldUser->appSettings())
                facade_model::setField(s, "appMode", 0);
            m_facade->postNotificationName(tallora_events::UserSwitched, newUser);
        });
    }

    // An account's stored transactions are read into the context a few
    // hundred per turn, so that loading its list afterwards (the step after
    // this one) finds every row in memory and only orders them: reading two
    // thousand rows in one turn held the loop for longer than a slice.
    void readTransactionRowsInSlices(const std::shared_ptr<ManagedObject>& account)
    {
        static const QString kHistory = QStringLiteral("transactionsHistory");
        ManagedObjectContext* c = context();
        if (!c || !account || !account->entity())
            return;
        if (StoreRows::isToManyInMemory(*account, account->entity()->toManySlot(kHistory)))
            return;
        auto ids = std::make_shared<const std::vector<ObjectID>>(StoreRows::storedMemberIDs(*c, *account, kHistory));
        for (size_t from = 0; from < ids->size(); from += kRowsPerRead)
            m_work.push_back([this, ids, from] {
                ManagedObjectContext* c = context();
                if (!c)
                    return;
                const auto first = ids->begin() + std::ptrdiff_t(from);
                StoreRows::objectsWithIDs(*c, std::vector<ObjectID>(first, first + std::ptrdiff_t(std::min(kRowsPerRead, ids->size() - from))));
            });
    }

    void moveSettings(const std::shared_ptr<User>& oldUser, const std::shared_ptr<User>& newUser)
    {
        auto from = oldUser->appSettings();
        auto to = newUser->appSettings();
        if (!from || !to)
            return;
        for (const char* key : kCopiedSettings)
            facade_model::setField(to, key, facade_model::field(from, key));
        newUser->setProtectionVerifier(oldUser->protectionVerifier());
        // The field layout: every option takes the local user's place and value.
        for (const auto& option : from->sortedCustomFormOptionsRecursive(true)) {
            auto mine = to->customFormOptionWithName(option->optionName());
            if (!mine)
                continue;
            auto parent = option->parent();
            mine->setParent(parent ? to->customFormOptionWithName(parent->optionName()) : nullptr);
            mine->setPage(option->page());
            mine->setPosition(option->position());
            mine->setValue(option->value());
        }
        recordSettingsCreated();
        m_settingsRenamed = false;

        // The local user starts again from the defaults.
        const QString currency = m_facade->localizedDefaultCurrency();
        from->setDefaultCurrency(currency);
        from->setCurrenciesToDisplay(QStringLiteral("USD,EUR,GBP,AUD,CAD,JPY"));
        from->addCurrencyToDisplayList(currency);
        facade_model::setField(from, "clearTransactionOnCreation", false);
        facade_model::setField(from, "budgetLowWarningPercent", 90);
        facade_model::setField(from, "showRunningBalance", false);
        facade_model::setField(from, "showCurrencySymbol", false);
        facade_model::setField(from, "currentSelectedLanguage", facade_model::field(to, "currentSelectedLanguage"));
        facade_model::setField(from, "showMinusSignForNegative", false);
        facade_model::setField(from, "scheduledTransactionsHistorySortAttr", QStringLiteral("firstWaitingExecuteDate"));
        facade_model::setField(from, "scheduledTransactionsHistorySortAsc", true);
        facade_model::setField(from, "isDeleteDataOn10PasswordRetries", false);
        facade_model::setField(from, "scheduledTransactionsPanel1TimePeriod", 1);
        facade_model::setField(from, "scheduledTransactionsPanel2TimePeriod", 9);
        facade_model::setToOne(from, "selectedAccount", nullptr);
        facade_model::setToOne(from, "selectedBudget", nullptr);
        facade_model::setField(from, "appMode", 0);
        oldUser->setProtectionVerifier(QString());
    }

    void emptyLocalUser()
    {
        TalloraManager& f = *m_facade;
        f.disableNotifications();
        f.deleteLocalUserData();
        f.createInitialCategoriesForUser(m_old);
        f.enableNotifications();
    }

    // Runs the phases in slices of the main loop: each turn works at most
    // the slice's objects or milliseconds, then yields.
    void pump()
    {
        if (!turn())
            return;
        // The next turn starts after the loop's timers, not as a queued call:
        // while queued calls keep coming the loop runs its timers only every
        // other pass, so the window's timers would wait two turns at a time.
        // The join keeps itself alive while turns are to come.
        loop_turns::afterTimers([self = shared_from_this()] { self->pump(); });
    }

    // One turn; false once nothing is left (or the facade went away).
    bool turn()
    {
        if (!alive()) {
            m_facade = nullptr;
            return false;
        }
        QElapsedTimer clock;
        clock.start();
        int done = 0;
        while (done < sObjectsPerSlice && clock.elapsed() < kSliceMilliseconds) {
            if (!m_work.empty()) {
                auto job = std::move(m_work.front());
                m_work.pop_front();
                job();
                ++done;
                continue;
            }
            if (m_phases.empty())
                return false;
            // A phase (an account's list loaded, the closing save) has a
            // turn of its own.
            if (done > 0)
                break;
            auto phase = std::move(m_phases.front());
            m_phases.pop_front();
            phase();
            break;
        }
        if (m_phases.empty() && m_work.empty())
            return false;
        writeHeldTurn();
        return true;
    }

    void finish()
    {
        if (!alive())
            return;
        if (m_settingsRenamed)
            if (auto settings = m_new->appSettings())
                queue().forceCommitSyncObject(settings);
        m_facade->postNotificationName(tallora_events::UserSettingsTransactionWithdrawDepositChanged, m_new->appSettings());
        m_new->setSyncOperationsEnabled(true);
        // A failed commit leaves every change unsaved: the save after it then
        // writes the join whole. The save and the answer have turns of their
        // own after the commit's.
        auto self = shared_from_this();
        const bool committing = commitHeldSave([self] {
            loop_turns::afterTimers([self] {
                if (!self->alive())
                    return;
                self->saveData();
                loop_turns::afterTimers([self] {
                    if (self->alive())
                        self->answer();
                });
            });
        });
        if (committing)
            return;
        saveData();
        answer();
    }
    void saveData()
    {
        m_facade->enableDataSaving();
        m_facade->saveData();
    }
    void answer()
    {
        if (m_done)
            m_done(std::nullopt);
    }

    TalloraManager* m_facade;
    std::shared_ptr<User> m_old;
    std::shared_ptr<User> m_new;
    bool m_syncLocal;
    bool m_deleteLocal;
    bool m_settingsRenamed = false;
    bool m_holdsSave = false;
    QString m_prefix;
    QSet<QString> m_recorded;
    std::deque<std::function<void()>> m_phases;
    std::deque<std::function<void()>> m_work;
    std::function<void(OptionalError)> m_done;
};

} // namespace

namespace sync_join {

QString categoryPrefix(const QString& login, qint64 syncUserId)
{
    return syncUserId != -1 ? QStringLiteral("%1_").arg(syncUserId) : login;
}

QString settingsGID(qint64 syncUserId)
{
    return QStringLiteral("%1_app_settings").arg(syncUserId);
}

void setObjectsPerSlice(int count)
{
    sObjectsPerSlice = std::max(1, count);
}


void logInToSyncAccountEmail(TalloraManager& facade, const QString& email, const QString& password, bool syncLocalUserData,
                             bool deleteLocalUserData, std::function<void(OptionalError)> done, std::function<bool()> proceed)
{
    auto join = std::make_shared<Join>(facade, facade.getUser(), syncLocalUserData, deleteLocalUserData, std::move(done));
    TalloraManager* f = &facade;
    facade.logInToSyncAccountEmail(email, password, [f, join, proceed](OptionalError error) {
        if (TalloraManager::existingSharedManager() != f)
            return;
        if (proceed && !proceed()) {
            if (!error)
                f->logOutFromSyncAccount();
            return;
        }
        if (error) {
            join->fail(*error);
            return;
        }
        join->afterLogIn(f->getUser());
    });
}

} // namespace sync_join
