/*
 * Builds a model version on its first request and keeps it for later callers; the current version
 * goes through the same cache.
 */
#include "core/model/TalloraDataModel.h"

#include <map>
#include <mutex>

std::shared_ptr<const ManagedObjectModel> TalloraDataModel::current()
{
    static const std::shared_ptr<const ManagedObjectModel> model = version(kCurrentVersion);
    return model;
}

std::shared_ptr<const ManagedObjectModel> TalloraDataModel::version(int v)
{
    if (v < 1 || v > kCurrentVersion)
        return nullptr;
    static std::mutex mutex;
    static std::map<int, std::shared_ptr<const ManagedObjectModel>> built;
    // The lock is held during the build, so two threads cannot build one version twice. A
    // declaring function must not call version(): the mutex is not recursive.
    std::lock_guard<std::mutex> lock(mutex);
    auto it = built.find(v);
    if (it != built.end())
        return it->second;
    auto m = ManagedObjectModel::build(modelName(), v, [](ManagedObjectModel& model) { ModelRegistry::declareAll(modelName(), model); });
    built[v] = m;
    return m;
}

QStringList TalloraDataModel::versionIdentifiers()
{
    QStringList ids;
    for (int v = 1; v <= kCurrentVersion; ++v)
        ids << (v == 1 ? modelName() : QStringLiteral("%1 %2").arg(modelName()).arg(v));
    return ids;
}
