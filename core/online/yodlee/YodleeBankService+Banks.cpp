// The provider directory: Yodlee's banks of three containers, answered from
// memory or the cache file "/yiBanks.dat" whenever any list is known, and
// downloaded again (merged by code) once a day.
#include "core/online/yodlee/YodleeBankService.h"

#include "core/foundation/FSHelper.h"
#include "core/foundation/Logging.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"

#include <QFile>
#include <QHash>
#include <mutex>

namespace {

// Both keys name values kept between runs. Under another name the saved date would read as
// missing, which makes a known list count as outdated; the other flag would read as unset, which
// deletes the cache file once more.
const QString kLastUpdateKey = QStringLiteral("YI_BANKS_LAST_UPDATE_DATE");
const QString kRewrittenKey = QStringLiteral("YI_DAT_FILE_REWRITED_292");

// One state for the whole process, shared by all service objects. "loaded" tells a file not yet
// read from one that was read and held nothing; "updating" marks a download begun by
// fetchBanksDataProviders.
struct Directory {
    std::mutex lock;  // the list and its file are replaced under it
    std::vector<OnlineBankInfoPtr> list;
    bool loaded = false;
    bool updating = false;
};

// Created on the first call, which C++ guarantees to happen once even with several threads, and
// kept until the process ends.
Directory& directory()
{
    static Directory d;
    return d;
}

QString listPath()
{
    return FSHelper::applicationDataDirectory() + QStringLiteral("/yiBanks.dat");
}

// Replaces memory and file together, then saves the date. It takes the lock itself, and the mutex
// is not recursive, so a caller that already holds it would block forever.
void store(const std::vector<OnlineBankInfoPtr>& list, const Date& when)
{
    auto& d = directory();
    {
        std::lock_guard<std::mutex> guard(d.lock);
        d.list = list;
        d.loaded = true;
        QFile f(listPath());
        // If the file can't be opened, the list in memory still serves this run.
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(OnlineBankInfo::archiveBankList(list));
        else
            logMessage("General", LogLevel::Info, "YI: the banks list could not be written.");
    }
    // Saved after the list has been replaced, so the new date is not on record while the old list
    // is still in place.
    auto defaults = UserDefaults::standardUserDefaults();
    defaults->setDate(when, kLastUpdateKey);
    defaults->synchronize();
}

} // namespace

// Forgets the state in memory alone. The cache file and the saved date remain, so the next fetch
// reads the file again.
void YodleeBankService::resetBankListForTesting()
{
    auto& d = directory();
    std::lock_guard<std::mutex> guard(d.lock);
    d.list.clear();
    d.loaded = false;
    d.updating = false;
}

// Downloads the containers one after another into one array and converts them at the end. The
// first failure ends the chain, and the parts already received are dropped. The directory is not
// touched; storing is left to the callbacks of the caller.
void YodleeBankService::fetchAllBanksDataProviders(std::function<void(const std::vector<OnlineBankInfoPtr>&)> complete, OnlineBankErrorBlock error)
{
    logMessage("General", LogLevel::Info, "YI: start fetch all banks info...");
    auto self = std::static_pointer_cast<YodleeBankService>(shared_from_this());
    auto failed = [error](const YIError& e) {
        logMessage("General", LogLevel::Info, "YI: fetch all banks info failed. %@ (%i)", e.domain, e.code);
        if (error)
            error(YIErrorToNSError(e));
    };
    ensureSession();
    refreshSessionIfNeeded(
        false,
        [self, complete, failed] {
            auto services = std::make_shared<QJsonArray>();
            auto step = std::make_shared<std::function<void(int)>>();
            static const QStringList containers = {QStringLiteral("bank"), QStringLiteral("credits"), QStringLiteral("stocks")};
            // The step knows itself weakly; each request in flight holds it.
            std::weak_ptr<std::function<void(int)>> weak = step;
            *step = [self, services, weak, complete, failed](int i) {
                if (i == containers.size()) {
                    logMessage("General", LogLevel::Info, "YI: fetch all banks info successed. %lu banks fetched", static_cast<unsigned long>(services->size()));
                    std::vector<OnlineBankInfoPtr> list;
                    // A guess at the size that saves reallocations, not a limit.
                    list.reserve(5000);
                    for (const QJsonValue& v : *services)
                        list.push_back(YIContentServiceToOnlineBankInfo(v.toObject()));
                    if (complete)
                        complete(list);
                    return;
                }
                // The lock succeeds because whoever calls the step holds it strongly at that
                // moment. Handing the pointer to the callback keeps the step alive after the local
                // one has gone out of scope.
                auto next = weak.lock();
                self->m_manager->getContentServicesWithContainerType(
                    containers.at(i), self->m_session->cobTokenText(),
                    [services, next, i](const QJsonArray& part) {
                        for (const QJsonValue& v : part)
                            services->append(v);
                        (*next)(i + 1);
                    },
                    failed);
            };
            (*step)(0);
        },
        failed);
}

void YodleeBankService::fetchBanksDataProvidersUpdatedAfterDate(const Date& /*date*/, std::function<void(const std::vector<OnlineBankInfoPtr>&)> complete,
                                                                OnlineBankErrorBlock error)
{
    // Yodlee's list is always downloaded whole.
    logMessage("General", LogLevel::Info, "YI: start fetching all banks info...");
    fetchAllBanksDataProviders(std::move(complete), std::move(error));
}

// Has three outcomes. A fresh list is answered at once. An outdated one is answered at once too,
// and the download then renews the directory without calling complete again. With no list,
// complete waits for the full download.
void YodleeBankService::fetchBanksDataProviders(std::function<void(const std::vector<OnlineBankInfoPtr>&)> complete, OnlineBankErrorBlock error)
{
    auto defaults = UserDefaults::standardUserDefaults();
    const auto lastUpdate = defaults->dateForKey(kLastUpdateKey);
    const QString path = listPath();
    // Files of older versions are replaced once; no seed copy ships.
    if (!defaults->boolForKey(kRewrittenKey)) {
        // Must happen before the file is read below. The flag is set only when the file is gone,
        // so a failed removal is tried again on the next call.
        if (!QFile::exists(path) || QFile::remove(path)) {
            defaults->setBool(true, kRewrittenKey);
            defaults->synchronize();
        }
    }
    const Date t = now();
    // Without a saved date the list counts as outdated, whatever its content.
    const bool outdated = !lastUpdate || t.timeIntervalSince1970() - lastUpdate->timeIntervalSince1970() > kBankListLifetime;
    auto& d = directory();
    std::vector<OnlineBankInfoPtr> list;
    {
        std::lock_guard<std::mutex> guard(d.lock);
        if (!d.loaded) {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly))
                d.list = OnlineBankInfo::unarchiveBankList(f.readAll());
            // Set even if the file could not be opened, so the disk is read once and an absent
            // file is not tried on each call.
            d.loaded = true;
        }
        // Copied so that the callbacks run without the lock; a callback that asks for the cached
        // list would otherwise wait on a lock its own thread holds.
        list = d.list;
    }
    auto answer = [complete](const std::vector<OnlineBankInfoPtr>& l) {
        if (complete)
            complete(l);
    };
    if (!list.empty() && !outdated) {
        logMessage("General", LogLevel::Info, "YI: banks list is up to date. Using cached list.");
        return answer(list);
    }
    if (!list.empty()) {
        logMessage("General", LogLevel::Info, "YI: banks list is outdated. Doing fetch of updated banks...");
        // The caller is served before the download starts. If that download fails later, the error
        // callback is called as well, so a caller may receive both a list and an error.
        answer(list);
        if (d.updating)
            return;
        d.updating = true;
        fetchBanksDataProvidersUpdatedAfterDate(
            lastUpdate.value_or(Date(1432080000.0)),  // 20 May 2015
            [t](const std::vector<OnlineBankInfoPtr>& downloaded) {
                auto& dir = directory();
                std::vector<OnlineBankInfoPtr> merged;
                {
                    std::lock_guard<std::mutex> guard(dir.lock);
                    // The old entries go in first and the downloaded ones replace them by code, at
                    // the old position. An old list A, B and a download B, C give A, the new B,
                    // then C. A bank missing from the download is kept.
                    QHash<QString, OnlineBankInfoPtr> byCode;
                    QStringList order;
                    for (const auto& b : dir.list) {
                        if (!byCode.contains(b->code))
                            order << b->code;
                        byCode.insert(b->code, b);
                    }
                    for (const auto& b : downloaded) {
                        if (!byCode.contains(b->code))
                            order << b->code;
                        byCode.insert(b->code, b);
                    }
                    for (const QString& code : order)
                        merged.push_back(byCode.value(code));
                }
                // The merge block has to close first, because store() takes the same lock. The
                // date is the time the fetch began, not the time it finished.
                store(merged, t);
                dir.updating = false;
            },
            [error](const Error& e) {
                directory().updating = false;
                if (error)
                    error(e);
            });
        return;
    }
    logMessage("General", LogLevel::Info, "YI: no banks list found. Doing full download.");
    // Nothing can be answered while the first download is still running, so the second caller gets
    // an error instead of waiting for the result. It is handed over through the main thread
    // helper.
    if (d.updating) {
        const Error busy(YILocalErrorDomain, -1, QStringLiteral("Banks list update in progress."));
        platform::performOnMainThread([error, busy] {
            if (error)
                error(busy);
        });
        return;
    }
    d.updating = true;
    fetchAllBanksDataProviders(
        [t, answer](const std::vector<OnlineBankInfoPtr>& downloaded) {
            // With no earlier list there is nothing to merge, so the download is stored as it is.
            // That happens before the answer, so the callback already finds the banks in the
            // directory.
            store(downloaded, t);
            answer(downloaded);
            directory().updating = false;
        },
        [error](const Error& e) {
            directory().updating = false;
            if (error)
                error(e);
        });
}

// Searches memory alone: until a fetch has loaded the file or stored a download, the result is
// null even for a bank that the file holds.
OnlineBankInfoPtr YodleeBankService::getFetchedBankDataProviderWithId(const QString& code) const
{
    auto& d = directory();
    std::lock_guard<std::mutex> guard(d.lock);
    for (const auto& b : d.list)
        if (b && b->code == code)
            return b;
    return nullptr;
}

// The vector is a copy, but the bank objects in it are shared with the directory, so a change to
// one of them is seen by all holders.
std::vector<OnlineBankInfoPtr> YodleeBankService::cachedBankList() const
{
    auto& d = directory();
    std::lock_guard<std::mutex> guard(d.lock);
    return d.list;
}
