#include "core/manager/TalloraManager.h"
#include "core/reports/ReportsEngine.h"
#include "core/dashboards/DashboardOutputs.h"
#include "core/planning/TalloraManagerST.h"

#include "core/manager/FacadeReferenceData.h"
#include "core/planning/BudgetBalanceValues.h"
#include "core/planning/FacadeBudgets.h"
#include "core/import/FileImportSubsystem.h"
#include "core/online/OnlineBankingSubsystem.h"
#include "core/sync/engine/SyncEngine.h"

#include "core/foundation/FSHelper.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/FacadeFiles.h"
#include "core/manager/FacadeModelAccess.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/model/AccountGroup.h"
#include "core/model/DataAccessor.h"
#include "core/model/Transaction.h"
#include "core/model/User.h"
#include "core/investments/InvestmentsService.h"
#include "core/manager/FacadeSubsystems.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QFile>

#include <mutex>
#include <set>

namespace {

std::mutex gInstancesMutex;
std::set<const void*>& liveInstances()
{
    static std::set<const void*> instances;
    return instances;
}

const QString kLastExecuteDateHandledKey = QStringLiteral("ST_LAST_EXECUTE_DATE_HANDLED");

TalloraManager* gShared = nullptr;
std::shared_ptr<FacadeClock> gClockForShared;

// Start-up delays and intervals of the periodic handlers, in seconds.
constexpr double kBudgetsFirstCheck = 0.5;
constexpr double kBudgetsSecondCheck = 5.0;
constexpr double kBudgetsCheckInterval = 10.0;
constexpr double kScheduledFirstRun = 1.0;
constexpr double kScheduledInterval = 60.0;
constexpr double kOnlineBankUsersFirst = 3.0;
constexpr double kOnlineBankUsersInterval = 300.0;
constexpr double kOnlineBankAccountsFirst = 7.0;
constexpr double kOnlineBankAccountsInterval = 15.0;
constexpr double kReceiptsCheck = 3.0;
constexpr double kReceiptsInterval = 30.0;
constexpr double kInvestmentFirst = 2.0;
constexpr double kInvestmentInterval = 3600.0;
constexpr double kUnmarkNewTransactionsDelay = 0.2;

} // namespace

// ---------------------------------------------------------------------------
// Creation

TalloraManager* TalloraManager::sharedManager()
{
    if (gShared)
        return gShared;
    // The library's own reference-data upkeep (the initial category tree and
    // its re-localisation) serves unless a test put a stand-in in its place.
    if (!FacadeSubsystems::referenceData())
        FacadeSubsystems::setReferenceData(std::make_shared<FacadeReferenceData>());
    // Scheduled transactions fall due and are paid by the library's own part,
    // unless a test put a stand-in in its place.
    if (!FacadeSubsystems::scheduledTransactions())
        FacadeSubsystems::setScheduledTransactions(std::make_shared<TalloraManagerST>());
    if (!FacadeSubsystems::budgets())
        FacadeSubsystems::setBudgets(std::make_shared<FacadeBudgets>());
    // Balance snapshots include the budgets, so an operation's low and
    // exceeded warnings come from its snapshot.
    if (!BalanceValuesSource::shared())
        BalanceValuesSource::setShared(std::make_shared<BudgetBalanceValuesSource>());
    // Holdings, trades and prices, unless a test put a stand-in in place.
    if (!FacadeSubsystems::investments())
        FacadeSubsystems::setInvestments(std::make_shared<InvestmentsService>());
    // The file import engine, unless a test put a stand-in in its place.
    if (!FacadeSubsystems::import())
        FacadeSubsystems::setImport(std::make_shared<FileImportSubsystem>());
    // The report engine, unless a test put a stand-in in its place.
    if (!FacadeSubsystems::reports())
        FacadeSubsystems::setReports(std::make_shared<ReportsEngine>());
    // Online banking's core, unless a test put a stand-in in its place.
    if (!FacadeSubsystems::onlineBanking())
        FacadeSubsystems::setOnlineBanking(std::make_shared<OnlineBankingCore>());
    OnlineBankingCore::install();
    // The sync engine (recorder, thread, updates), unless a test put a
    // stand-in in its place.
    if (!FacadeSubsystems::sync())
        FacadeSubsystems::setSync(std::make_shared<SyncEngine>());
    // Dashboard widgets are deleted by the facade's Dashboards part.
    if (!FacadeSubsystems::reportOutputs())
        FacadeSubsystems::setReportOutputs(std::make_shared<DashboardOutputs>());
    auto clock = gClockForShared ? gClockForShared : std::make_shared<MainLoopClock>();
    auto* facade = new TalloraManager(std::move(clock));
    gShared = facade;
    // Yodlee refusing the user's consumer throws its logins away on this side.
    facade->setYodleeConsumerInvalidHandler([facade](const std::shared_ptr<User>& user) { facade->deleteYIConsumerAndDisconnectOBAccounts(user, false); });
    FacadeServices::setShared(facade);
    FileImportSubsystem::observeFacade(*facade);
    // The first request for the current user on a new store creates it.
    if (auto user = facade->getUser())
        facade->configureAppSettings(facade_model::appSettingsOf(user));
    facade->saveData();
    return facade;
}

TalloraManager* TalloraManager::existingSharedManager()
{
    return gShared;
}

void TalloraManager::setClockForSharedManager(std::shared_ptr<FacadeClock> clock)
{
    gClockForShared = std::move(clock);
}

void TalloraManager::destroySharedManagerForTesting()
{
    TalloraManager* facade = gShared;
    gShared = nullptr;
    if (FacadeServices::shared() == facade)
        FacadeServices::setShared(nullptr);
    delete facade;
}

TalloraManager::TalloraManager(std::shared_ptr<FacadeClock> clock)
    : m_clock(std::move(clock))
{
    registerInstance();
    // The model reaches the facade through the narrow interface while the
    // start-up below runs (a new user's objects ask for the current user).
    FacadeServices::setShared(this);
    logMissingSubsystems();
    // A group's side-bar total is the net worth of its accounts, computed
    // where every other net-worth figure is.
    TLAccountGroup::setNetWorth([](const std::vector<std::shared_ptr<TLAccount>>& accounts, const QString& currency) {
        TalloraManager* f = TalloraManager::sharedManager();
        return f ? f->calculateNetWorthWithAccounts(accounts, currency) : 0.0;
    });

    // Sync client configuration; the two centres exist with the bus (external on).
    if (auto sync = FacadeSubsystems::sync())
        sync->initSyncServiceConfig();
    // Old files move in before the store is opened.
    moveAppFilesToHiddenPlace();

    m_dataSavingDisablesCounter = 0;
    createLocks();

    // The store, with its main-thread context.
    m_dataAccessor = std::make_unique<DataAccessor>();
    bindFetchHelper();

    // Repairs that must be saved before anything else reads the model.
    if (auto reports = FacadeSubsystems::reports())
        reports->deleteUnsavedReports();
    if (auto scheduled = FacadeSubsystems::scheduledTransactions())
        m_objectsGIDsToForceResync += scheduled->repairLastExecuteDates();
    saveData();

    if (!storeHasAccountTransactions()) {
        if (auto reference = FacadeSubsystems::referenceData())
            reference->renameInitialCategoriesNames();
    }
    normalizeScheduledHistorySortAttributes();

    // Cleared once per device; the next save stores the cleared dates.
    auto defaults = UserDefaults::standardUserDefaults();
    if (!defaults->boolForKey(kLastExecuteDateHandledKey)) {
        if (auto scheduled = FacadeSubsystems::scheduledTransactions()) {
            scheduled->clearLastExecuteDates();
            defaults->setBool(true, kLastExecuteDateHandledKey);
            defaults->synchronize();
        }
    }

    // The one-time repairs, before any observer is registered: their events
    // reach nobody.
    runStartupRepairs();

    startPeriodicHandlers();

    startSyncThreadIfUserSyncs();

    // Observers last, so that the events of the repairs above reach nobody.
    if (auto sync = FacadeSubsystems::sync())
        sync->setupSyncNotificationsObservers(*this);
    registerOwnObservers();
    registerSyncProgressRelay();

    scheduleUserSwitchedIfLastActiveUserChanged();
    // The "new" marks that the last views made stale fade once the loop runs.
    keep(m_clock->singleShot(kUnmarkNewTransactionsDelay, [this] { unmarkAllNewOutdatedTransctions(); }));
}

TalloraManager::TalloraManager(ManagedObjectContext* context, std::unique_ptr<ManagedObjectContext> ownedContext)
    : m_secondary(true)
    , m_ownedContext(std::move(ownedContext))
    , m_clock(std::make_shared<ManualClock>())  // a secondary facade starts no timers
{
    registerInstance();
    if (auto sync = FacadeSubsystems::sync())
        sync->initSyncServiceConfig();
    moveAppFilesToHiddenPlace();
    // No locks: every lock operation of a secondary facade does nothing.
    m_updateScheduledTransactionLock = std::make_unique<FacadeLock>();
    m_saveDataLock = std::make_unique<FacadeLock>();
    m_apnSyncExclusiveLock = std::make_unique<FacadeLock>();
    m_reportGenerateThreadLock = std::make_unique<FacadeLock>();
    m_syncCancelLock = std::make_unique<FacadeLock>();
    m_syncProcessLock = std::make_unique<FacadeLock>();
    m_dataAccessor = std::make_unique<DataAccessor>(context);
    bindFetchHelper();
}

std::unique_ptr<TalloraManager> TalloraManager::initWithManagedObjectContext(ManagedObjectContext* context)
{
    return std::unique_ptr<TalloraManager>(new TalloraManager(context, nullptr));
}

std::unique_ptr<TalloraManager> TalloraManager::forkToChildManagedObjectContext(Error* error)
{
    // Background work reads through a read-only context of its own on the
    // same store file; it never writes to the main context's objects.
    ManagedObjectContext* main = m_dataAccessor ? m_dataAccessor->managedObjectContext() : nullptr;
    if (!main) {
        if (error)
            *error = Error(TLErrorDomain, 1, QStringLiteral("The data store is not open."));
        return nullptr;
    }
    auto child = ManagedObjectContext::openReadOnly(DataAccessor::persistentStoreURL(), main->modelPtr(), error);
    if (!child)
        return nullptr;
    ManagedObjectContext* raw = child.get();
    return std::unique_ptr<TalloraManager>(new TalloraManager(raw, std::move(child)));
}

// Beside the online passes (TalloraManager+OnlineFetch.cpp): ends the
// provider requests the facade started.
void endOnlineRequestsOfFacade(const TalloraManager* facade);

TalloraManager::~TalloraManager()
{
    // A provider still answering a pass of this facade must not reach the next one.
    endOnlineRequestsOfFacade(this);
    if (!m_secondary) {
        if (auto sync = FacadeSubsystems::sync())
            sync->facadeWillClose(*this);
    }
    NotificationCenter::defaultCenter().removeObserver(this);
    m_bus.removeObserver(this);
    for (const auto& timer : m_timers)
        timer->invalidate();
    m_timers.clear();
    m_dataAccessor.reset();
    m_ownedContext.reset();
    unregisterInstance();
}

bool TalloraManager::storeHasAccountTransactions()
{
    ManagedObjectContext* context = m_dataAccessor->managedObjectContext();
    if (!context)
        return false;
    // One row answers the question: counting them all would make every start
    // slower as the book grows.
    FetchRequest request(QStringLiteral("Transaction"), Predicate::notNull(QStringLiteral("account")));
    request.fetchLimit = 1;
    return !context->executeFetchRequest(request).empty();
}

void TalloraManager::registerInstance()
{
    std::lock_guard lock(gInstancesMutex);
    liveInstances().insert(static_cast<const void*>(this));
}

void TalloraManager::unregisterInstance()
{
    std::lock_guard lock(gInstancesMutex);
    liveInstances().erase(static_cast<const void*>(this));
}

bool TalloraManager::isFacadeInstance(const void* object)
{
    std::lock_guard lock(gInstancesMutex);
    return liveInstances().count(object) > 0;
}

void TalloraManager::createLocks()
{
    m_updateScheduledTransactionLock = std::make_unique<FacadeLock>(FacadeLock::Kind::Plain);
    m_saveDataLock = std::make_unique<FacadeLock>(FacadeLock::Kind::Plain);
    m_apnSyncExclusiveLock = std::make_unique<FacadeLock>(FacadeLock::Kind::Recursive);
    m_reportGenerateThreadLock = std::make_unique<FacadeLock>(FacadeLock::Kind::Plain);
    m_syncCancelLock = std::make_unique<FacadeLock>(FacadeLock::Kind::Plain);
    m_syncProcessLock = std::make_unique<FacadeLock>(FacadeLock::Kind::Recursive);
}

void TalloraManager::logMissingSubsystems()
{
    const QStringList missing = FacadeSubsystems::missing();
    if (!missing.isEmpty())
        logMessage("General", LogLevel::Warning, "Not present yet, their periodic work and hooks are skipped: %@", missing.join(QStringLiteral(", ")));
}

// ---------------------------------------------------------------------------
// Saving

void TalloraManager::disableDataSaving()
{
    std::lock_guard lock(m_monitor);
    ++m_dataSavingDisablesCounter;
}

void TalloraManager::enableDataSaving()
{
    std::lock_guard lock(m_monitor);
    --m_dataSavingDisablesCounter;
}

bool TalloraManager::saveData()
{
    if (m_dataSavingDisablesCounter.load() > 0)
        return true;
    if (m_beforeSave)
        m_beforeSave();
    std::lock_guard lock(*m_saveDataLock);
    const bool saved = m_dataAccessor && m_dataAccessor->saveData();
    if (saved && !m_cardPicturesAwaitingSave.empty())
        removeCardPicturesAwaitingSave();
    return saved;
}

// ---------------------------------------------------------------------------
// Reset and restore

void TalloraManager::prepareForRestore()
{
    postNotificationName(tallora_events::BackupRestoringStarted, nullptr);
    disableDataSaving();
    if (auto sync = FacadeSubsystems::sync())
        sync->logOutFromSyncAccount();
    enableDataSaving();
}

void TalloraManager::resetManager()
{
    m_dataAccessor->resetDatabase();
    bindFetchHelper();
    postNotificationName(tallora_events::UserSwitched, getUser());
}

// ---------------------------------------------------------------------------
// Periodic handlers

void TalloraManager::startPeriodicHandlers()
{
    startBudgetsNewPeriodCheckTimer();
    startScheduledTransactionsHandler();
    startOnlineBankAccountHandler();
    startReceiptSyncHandlerIfStorageConnected();
    startInvestmentAccountsPricePerShareHandler();
    // What a user made local had queued and a kill left behind.
    if (auto local = getLocalUser(); local && !local->syncEnabled())
        dropQueuedSyncCommandsOfUser(local);
}

void TalloraManager::startBudgetsNewPeriodCheckTimer()
{
    // Every pass arms one 10 s follow-up; the 0.5 s call and the 5 s timer
    // each start such a series, so the two run side by side.
    auto pass = std::make_shared<std::function<void()>>();
    *pass = [this, weak = std::weak_ptr<std::function<void()>>(pass)] {
        m_budgetsPeriodTimer.reset();
        if (auto budgets = FacadeSubsystems::budgets())
            budgets->checkBudgetsNewPeriod();
        if (auto next = weak.lock())
            m_budgetsPeriodTimer = keep(m_clock->singleShot(kBudgetsCheckInterval, *next));
    };
    m_budgetsRearm = pass;
    keep(m_clock->singleShot(kBudgetsFirstCheck, *pass));
    m_budgetsPeriodTimer = keep(m_clock->singleShot(kBudgetsSecondCheck, *pass));
}

void TalloraManager::startScheduledTransactionsHandler()
{
    keep(m_clock->singleShot(kScheduledFirstRun, [] {
        if (auto scheduled = FacadeSubsystems::scheduledTransactions())
            scheduled->updateDueCounts();
    }));
    keep(m_clock->repeating(kScheduledInterval, [] {
        if (auto scheduled = FacadeSubsystems::scheduledTransactions())
            scheduled->onScheduledTransactionsHandlerTimer();
    }));
}

void TalloraManager::startOnlineBankAccountHandler()
{
    keep(m_clock->singleShot(kOnlineBankUsersFirst, [this] { onOnlineBankUsersInfoHandlerTimer(); }));
    keep(m_clock->repeating(kOnlineBankUsersInterval, [this] { onOnlineBankUsersInfoHandlerTimer(); }));
    keep(m_clock->singleShot(kOnlineBankAccountsFirst, [this] { onOnlineBankAccountsHandlerTimer(); }));
    keep(m_clock->repeating(kOnlineBankAccountsInterval, [this] { onOnlineBankAccountsHandlerTimer(); }));
}

void TalloraManager::onOnlineBankUsersInfoHandlerTimer()
{
    if (auto banking = FacadeSubsystems::onlineBanking())
        banking->syncAllOnlineBankUsersInfo();
}

void TalloraManager::onOnlineBankAccountsHandlerTimer()
{
    if (auto banking = FacadeSubsystems::onlineBanking())
        banking->syncAllOnlineBankAccounts();
}

void TalloraManager::startReceiptSyncHandlerIfStorageConnected()
{
    keep(m_clock->singleShot(kReceiptsCheck, [this] {
        if (m_receiptsTimer) {
            m_receiptsTimer->invalidate();
            m_receiptsTimer.reset();
        }
        auto sync = FacadeSubsystems::sync();
        if (!sync || !sync->isReceiptStorageSignedIn())
            return;
        m_receiptsTimer = keep(m_clock->repeating(kReceiptsInterval, [] {
            if (auto s = FacadeSubsystems::sync())
                s->processReceiptQueue();
        }));
    }));
}

void TalloraManager::startSyncReceiptsHandler(const ObjectPtr&)
{
}

void TalloraManager::startInvestmentAccountsPricePerShareHandler()
{
    keep(m_clock->repeating(kInvestmentInterval, [this] { onInvestmentAccountsPricePerShareHandlerTimer(); }));
    keep(m_clock->singleShot(kInvestmentFirst, [this] { onInvestmentAccountsPricePerShareHandlerTimer(); }));
}

void TalloraManager::onInvestmentAccountsPricePerShareHandlerTimer()
{
    auto investments = FacadeSubsystems::investments();
    if (!investments)
        return;
    for (const auto& account : facade_model::toMany(getUser(), "accounts")) {
        for (const EntityDescription* e = account->entity(); e; e = e->superentity()) {
            if (e->name() == QStringLiteral("InvestmentAccount")) {
                investments->refreshHoldingsSharesPrices(account);
                break;
            }
        }
    }
}

FacadeTimerPtr TalloraManager::keep(FacadeTimerPtr timer)
{
    // Drop handles of timers that are done, then remember this one so that
    // the facade can stop everything it started when it goes.
    std::erase_if(m_timers, [](const FacadeTimerPtr& t) { return !t || !t->isValid(); });
    m_timers.push_back(timer);
    return timer;
}

// ---------------------------------------------------------------------------
// FacadeServices (the store-backed parts arrive with the store)

DataAccessor* TalloraManager::dataAccessor()
{
    return m_dataAccessor.get();
}

FetchHelper* TalloraManager::fetchHelper()
{
    return m_fetchHelper.get();
}

int TalloraManager::transactionStatus(const ObjectPtr& transaction)
{
    auto t = objectAs<Transaction>(transaction);
    return t ? static_cast<int>(t->status()) : 0;
}

QString TalloraManager::localizedText(const QString& key)
{
    return StringsLocalizer::sharedStringsLocalizer()->localizedString(key);
}

// ---------------------------------------------------------------------------
// Old files

void TalloraManager::moveAppFilesToHiddenPlace()
{
    const QString documents = FSHelper::applicationDocumentsDirectory();
    const QString data = FSHelper::applicationDataDirectory();
    logMessage("General", LogLevel::Info, "%@", documents);
    logMessage("General", LogLevel::Info, "%@", data);
    QDir().mkpath(data);
    facade_files::moveFiles(documents, data,
                            {QStringLiteral("ipadTallora.sqlite"), QStringLiteral("ipadTallora~.sqlite"), QStringLiteral("CurrencyData.dat")});
}

void TalloraManager::moveSqliteFileToDocuments()
{
    const QString data = FSHelper::applicationDataDirectory();
    const QString name = QStringLiteral("ipadTallora.sqlite");
    QFile::copy(QStringLiteral("%1/%2").arg(data, name), QStringLiteral("%1/../%2").arg(data, name));
}
