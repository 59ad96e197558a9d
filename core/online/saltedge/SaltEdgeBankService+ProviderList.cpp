// The Salt Edge bank list: a process-wide cache backed by "seBanks.dat",
// answered at once and brought up to date at most once a day by the
// providers changed since the last update.
#include "core/foundation/FSHelper.h"
#include "core/foundation/Logging.h"
#include "core/manager/TalloraManager.h"
#include "core/online/saltedge/SaltEdgeBankService.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Resources.h"
#include "platform/foundation/UserDefaults.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QTimeZone>
#include <algorithm>
#include <map>
#include <mutex>

namespace {

const QString kLastUpdateKey = QStringLiteral("SE_BANKS_LAST_UPDATE_DATE");
const QString kRewrittenKey = QStringLiteral("SE_DAT_FILE_REWRITED_292");
// In seconds. The age must exceed this value, so a list exactly 86400 seconds old still counts as
// current and one of 86401 seconds is refreshed.
constexpr double kMaximumAge = 86400;

// Guards the cache while it is replaced and written.
std::mutex gListMutex;
std::vector<OnlineBankInfoPtr> sCachedDataProviders;
bool sUpdateInProgress = false;  // main thread only

QString cachePath()
{
    return FSHelper::applicationDataDirectory() + QStringLiteral("/seBanks.dat");
}

Date nowOnClock()
{
    if (auto* facade = TalloraManager::existingSharedManager())
        return facade->clock().currentDate();
    return Date::now();
}

// Replaces the memory copy, the file and the update date under one lock. QSaveFile writes to a
// temporary file and swaps it in at commit(), so an interrupted write leaves the previous
// seBanks.dat whole. The memory copy is set first and stays in use even when the file cannot be
// written.
void storeList(const std::vector<OnlineBankInfoPtr>& list, const Date& now)
{
    std::lock_guard<std::mutex> lock(gListMutex);
    sCachedDataProviders = list;
    QSaveFile f(cachePath());
    if (f.open(QIODevice::WriteOnly)) {
        f.write(OnlineBankInfo::archiveBankList(list));
        if (!f.commit())
            logMessage("General", LogLevel::Info, "SE: the banks list file could not be written");
    }
    UserDefaults::standardUserDefaults()->setObject(QVariant::fromValue(now), kLastUpdateKey);
}

} // namespace

// Clears only the state in memory. The file and the stored update date stay, so the next fetch can
// load the list from disk again.
void SaltEdgeBankService::resetBankListCacheForTesting()
{
    std::lock_guard<std::mutex> lock(gListMutex);
    sCachedDataProviders.clear();
    sUpdateInProgress = false;
}

std::vector<OnlineBankInfoPtr> SaltEdgeBankService::cachedBankList() const
{
    std::lock_guard<std::mutex> lock(gListMutex);
    return sCachedDataProviders;
}

// Prepares the cache file, loads the list if memory is empty, then takes one of three ways. A
// current list goes to complete and nothing is requested; an outdated one goes to complete at once
// and is refreshed behind it; with no list, complete waits for the full download. Call it on the
// main thread, because it reads and sets sUpdateInProgress.
void SaltEdgeBankService::fetchBanksDataProviders(std::function<void(const std::vector<OnlineBankInfoPtr>&)> complete, OnlineBankErrorBlock error)
{
    auto defaults = UserDefaults::standardUserDefaults();
    const QString path = cachePath();
    // While the flag is unset, an existing file is deleted once, and the flag is set only if that
    // worked, so a failed delete is tried again on the next call. Afterwards this block runs only
    // when the file is missing.
    const bool rewritten = defaults->boolForKey(kRewrittenKey);
    if (!rewritten || !QFile::exists(path)) {
        // No seed ships today; a deployment that adds one gets it copied in.
        const QString seed = platform::resourcePath(QStringLiteral("onlinebanking/seBanks.dat"));
        if (!rewritten && (!QFile::exists(path) || QFile::remove(path)))
            defaults->setBool(true, kRewrittenKey);
        if (QFile::exists(seed))
            QFile::copy(seed, path);  // fails harmlessly when the file is there
    }

    const std::optional<Date> last = defaults->dateForKey(kLastUpdateKey);
    const Date now = nowOnClock();
    const bool outdated = !last || now.timeIntervalSinceDate(*last) > kMaximumAge;

    std::vector<OnlineBankInfoPtr> cached;
    {
        // The file is read only while memory is empty. The lock ends with this block, before any
        // callback runs: complete may call cachedBankList(), which takes the same non-recursive
        // mutex and would deadlock.
        std::lock_guard<std::mutex> lock(gListMutex);
        if (sCachedDataProviders.empty()) {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly))
                sCachedDataProviders = OnlineBankInfo::unarchiveBankList(f.readAll());
        }
        cached = sCachedDataProviders;
    }

    if (!cached.empty() && !outdated) {
        logMessage("General", LogLevel::Info, "SE: banks list is up to date. Using cached list.");
        if (complete)
            complete(cached);
        return;
    }
    auto self = std::static_pointer_cast<SaltEdgeBankService>(shared_from_this());
    if (!cached.empty()) {
        logMessage("General", LogLevel::Info, "SE: banks list is outdated. Last update: %@. Doing fetch of updated banks...",
                   last ? DateUtils::YMDStringFromDate(*last) : QStringLiteral("never"));
        // For an outdated list complete is called just this once, with the older banks. The
        // refreshed list is stored for later calls, and error may still follow if the refresh
        // fails.
        if (complete)
            complete(cached);
        if (sUpdateInProgress)
            return;
        sUpdateInProgress = true;
        const Date from = last ? *last : Date(double(QDateTime(QDate(2015, 5, 20), QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch()));
        fetchBanksDataProvidersUpdatedAfterDate(
            from,
            [self, now](const std::vector<OnlineBankInfoPtr>& fresh) {
                // Only changed banks arrive, so they are laid over the current cache by code:
                // cached A and B with fresh B and C give A, the fresh B, and C. The map yields
                // codes in ascending order, which becomes the order of the stored list.
                std::map<QString, OnlineBankInfoPtr> byCode;
                for (const auto& b : self->cachedBankList())
                    byCode[b->code] = b;
                for (const auto& b : fresh)
                    byCode[b->code] = b;
                std::vector<OnlineBankInfoPtr> merged;
                merged.reserve(byCode.size());
                for (auto& [code, b] : byCode)
                    merged.push_back(b);
                // The stored time was taken before the request began, so changes made while it ran
                // fall after that time and are asked for in the next update.
                storeList(merged, now);
                sUpdateInProgress = false;
            },
            [error](const Error& e) {
                sUpdateInProgress = false;
                if (error)
                    error(e);
            });
        return;
    }
    logMessage("General", LogLevel::Info, "SE: no banks list found. Doing full download.");
    // With no list to offer, a second caller gets an error instead of being queued behind the
    // running download.
    if (sUpdateInProgress) {
        if (error)
            error(Error(SEErrorDomain, -1, QStringLiteral("Banks list update in progress.")));
        return;
    }
    sUpdateInProgress = true;
    fetchAllBanksDataProviders(
        [now, complete](const std::vector<OnlineBankInfoPtr>& list) {
            storeList(list, now);
            sUpdateInProgress = false;
            if (complete)
                complete(list);
        },
        [error](const Error& e) {
            sUpdateInProgress = false;
            if (error)
                error(e);
        });
}

void SaltEdgeBankService::fetchAllBanksDataProviders(std::function<void(const std::vector<OnlineBankInfoPtr>&)> success, OnlineBankErrorBlock error)
{
    fetchBanksDataProvidersUpdatedAfterDate(std::nullopt, std::move(success), std::move(error));
}

// Serves both downloads: without a date it asks for the full list, with one it sends that day as
// from_date. The answer is filtered, sorted and converted in done before it reaches success.
void SaltEdgeBankService::fetchBanksDataProvidersUpdatedAfterDate(const OptionalDate& date,
                                                                  std::function<void(const std::vector<OnlineBankInfoPtr>&)> success,
                                                                  OnlineBankErrorBlock error)
{
    auto self = std::static_pointer_cast<SaltEdgeBankService>(shared_from_this());
    auto done = [self, success](const std::vector<SEProviderPtr>& providers) {
        logMessage("General", LogLevel::Info, "SE: fetch all banks info successed. %lu banks fetched", (unsigned long)providers.size());
        std::vector<SEProviderPtr> kept;
        for (const auto& p : providers)
            if (p->mode != QLatin1String("file"))
                kept.push_back(p);
        // QString's operator< compares character codes and ignores the locale, so "Zeta" sorts
        // before "alpha".
        std::sort(kept.begin(), kept.end(), [](const SEProviderPtr& a, const SEProviderPtr& b) { return a->name < b->name; });
        std::vector<OnlineBankInfoPtr> out;
        out.reserve(kept.size());
        for (const auto& p : kept)
            out.push_back(self->SEProviderToOnlineBankInfo(*p));
        if (success)
            success(out);
    };
    auto failed = [error](const SEErrorPtr& e) {
        logMessage("General", LogLevel::Info, "SE: fetch all banks info failed. %@", e->description());
        if (error)
            error(SEErrorToNSError(*e));
    };
    if (!m_seManager)
        return se_reportPrecondition("Session configuration not set.", failed);
    if (!date) {
        logMessage("General", LogLevel::Info, "SE: start fetch all banks info...");
        m_seManager->fetchFullProvidersListWithSuccess(done, failed);
        return;
    }
    logMessage("General", LogLevel::Info, "SE: start fetching all banks info...");
    m_seManager->fetchProvidersListWithParameters(QJsonObject{{QStringLiteral("from_date"), DateUtils::YMDStringFromDate(*date)}}, done, failed);
}
