/*
 * Gives a storage provider its fallback behaviour and keeps the process-wide registry of provider
 * makers and instances. Lookups first try to fill the registry, then copy the instance list under
 * the lock and search the copy with the lock released. The filling is tried once, so the Dropbox
 * maker must be registered before the first lookup; a lookup made without it leaves the registry
 * marked as filled until it is reset.
 */
#include "core/sync/receipts/SyncReceiptsService.h"

#include "platform/foundation/UserDefaults.h"

#include <QHash>
#include <mutex>

void SyncReceiptsService::deleteFile(const QString& path)
{
    if (path.isEmpty())
        return;
    deleteFiles({path});
}

void SyncReceiptsService::downloadFilesList(std::function<void(const QStringList&)>, Failed error)
{
    // The base class never calls the success callback. shared_from_this needs the provider to be
    // owned by a shared_ptr already; otherwise it throws.
    if (error)
        error(shared_from_this(), Error(TLErrorDomain, 0, QStringLiteral("Not implemented")));
}

void SyncReceiptsService::finishLogout()
{
    auto defaults = UserDefaults::standardUserDefaults();
    defaults->removeObjectForKey(QStringLiteral("PREFS_NAME_SYNC_INITIAL_SYNC_DONE"));
    defaults->synchronize();
}

// ---------------------------------------------------------------------------

namespace {

const QString kDropboxClass = QStringLiteral("DropboxCloudService");

struct Registry {
    std::mutex lock;
    QHash<QString, SyncReceiptsServicesFactory::Maker> classes;
    std::vector<std::shared_ptr<SyncReceiptsService>> services;
    bool filled = false;
};

Registry& registry()
{
    static Registry r;
    return r;
}

std::vector<std::shared_ptr<SyncReceiptsService>> services()
{
    SyncReceiptsServicesFactory::instantiateServices();
    std::lock_guard lock(registry().lock);
    // The copy is made while the lock is still held and keeps the providers alive, so callers can
    // ask them questions without holding up the registry.
    return registry().services;
}

} // namespace

void SyncReceiptsServicesFactory::instantiateServices()
{
    Registry& r = registry();
    SyncReceiptsServicesFactory::Maker maker;
    {
        std::lock_guard lock(r.lock);
        if (r.filled || !r.services.empty())
            return;
        r.filled = true;
        maker = r.classes.value(kDropboxClass);
    }
    // The maker runs after the lock is released: std::mutex is not recursive, so a maker that used
    // the registry would block on itself.
    if (!maker)
        return;
    if (auto service = maker()) {
        std::lock_guard lock(r.lock);
        r.services.push_back(std::move(service));
    }
}

std::shared_ptr<SyncReceiptsService> SyncReceiptsServicesFactory::getLoggedInService()
{
    for (const auto& s : services())
        if (s->isAuthenticated())
            return s;
    return nullptr;
}

int SyncReceiptsServicesFactory::getLoggedInServiceType()
{
    auto s = getLoggedInService();
    return s && s->providerType() == SyncReceiptsService::kDropboxProvider ? SyncReceiptsService::kDropboxProvider
                                                                            : SyncReceiptsService::kAbstractProvider;
}

std::shared_ptr<SyncReceiptsService> SyncReceiptsServicesFactory::getService(int providerType)
{
    for (const auto& s : services())
        if (s->providerType() == providerType)
            return s;
    return nullptr;
}

std::vector<std::shared_ptr<SyncReceiptsService>> SyncReceiptsServicesFactory::getAllService()
{
    std::vector<std::shared_ptr<SyncReceiptsService>> out;
    if (auto dropbox = getService(SyncReceiptsService::kDropboxProvider))
        out.push_back(std::move(dropbox));
    return out;
}

void SyncReceiptsServicesFactory::registerServiceClass(const QString& className, Maker maker)
{
    std::lock_guard lock(registry().lock);
    registry().classes.insert(className, std::move(maker));
}

void SyncReceiptsServicesFactory::registerServiceForTesting(std::shared_ptr<SyncReceiptsService> service)
{
    if (!service)
        return;
    std::lock_guard lock(registry().lock);
    // Keeps a later lookup from building the Dropbox provider next to the test's own.
    registry().filled = true;
    registry().services.push_back(std::move(service));
}

void SyncReceiptsServicesFactory::resetForTesting()
{
    std::lock_guard lock(registry().lock);
    // The registered makers stay, so the next lookup builds a new instance from them.
    registry().services.clear();
    registry().filled = false;
}
