#include "core/manager/TalloraManager.h"

#include "core/foundation/FSHelper.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/FacadeFiles.h"
#include "core/manager/FacadeSubsystems.h"
#include "platform/foundation/MainThread.h"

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

} // namespace

// ---------------------------------------------------------------------------
// Creation

TalloraManager* TalloraManager::sharedManager()
{
    if (gShared)
        return gShared;
    auto clock = gClockForShared ? gClockForShared : std::make_shared<MainLoopClock>();
    auto* facade = new TalloraManager(std::move(clock));
    gShared = facade;
    FacadeServices::setShared(facade);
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
    logMissingSubsystems();

    if (auto sync = FacadeSubsystems::sync())
        sync->initSyncServiceConfig();
    moveAppFilesToHiddenPlace();

    m_dataSavingDisablesCounter = 0;
    createLocks();

    startPeriodicHandlers();

    if (auto sync = FacadeSubsystems::sync())
        sync->setupSyncNotificationsObservers(*this);
    registerOwnObservers();
    registerSyncProgressRelay();
}

TalloraManager::~TalloraManager()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    m_bus.removeObserver(this);
    for (const auto& timer : m_timers)
        timer->invalidate();
    m_timers.clear();
    unregisterInstance();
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
        logMessage("General", 1, "Not present yet, their periodic work and hooks are skipped: %@", missing.join(QStringLiteral(", ")));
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
    std::lock_guard lock(*m_saveDataLock);
    return false;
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
}

void TalloraManager::startBudgetsNewPeriodCheckTimer()
{
    auto check = [] {
        if (auto budgets = FacadeSubsystems::budgets())
            budgets->checkBudgetsNewPeriod();
    };
    keep(m_clock->singleShot(kBudgetsFirstCheck, check));
    // A one-shot timer that re-arms itself after each check.
    auto rearm = std::make_shared<std::function<void()>>();
    *rearm = [this, check, weak = std::weak_ptr<std::function<void()>>(rearm)] {
        check();
        if (auto next = weak.lock())
            m_budgetsPeriodTimer = keep(m_clock->singleShot(kBudgetsCheckInterval, *next));
    };
    m_budgetsRearm = rearm;
    m_budgetsPeriodTimer = keep(m_clock->singleShot(kBudgetsSecondCheck, *rearm));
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

std::shared_ptr<User> TalloraManager::getUser()
{
    return nullptr;
}

DataAccessor* TalloraManager::dataAccessor()
{
    return nullptr;
}

FetchHelper* TalloraManager::fetchHelper()
{
    return nullptr;
}

QStringList TalloraManager::currenciesToDisplayArray()
{
    return {};
}

int TalloraManager::transactionStatus(const ObjectPtr&)
{
    return 0;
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
    logMessage("General", 2, "%@", documents);
    logMessage("General", 2, "%@", data);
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

void TalloraManager::onUserSwitched(const Notification&)
{
}
