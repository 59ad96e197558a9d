#include "platform/store/StoreRows.h"

#include "platform/store/ManagedObjectContext.h"

#include <map>

namespace {

// Rows per query: far below SQLite's limit on bound parameters, and large
// enough that a long list costs a few hundred queries at most.
constexpr size_t kRowsPerQuery = 500;

} // namespace

std::vector<ManagedObjectPtr> StoreRows::objectsWithIDs(ManagedObjectContext& context, const std::vector<ObjectID>& ids)
{
    std::map<int, std::vector<qint64>> missing;
    for (const ObjectID& id : ids)
        if (!id.isTemporary() && id.table >= 0 && size_t(id.table) < context.model().tables().size()
            && context.m_registered.find(id) == context.m_registered.end())
            missing[id.table].push_back(id.pk);
    if (context.persistentStore()) {
        for (const auto& [table, pks] : missing)
            for (size_t from = 0; from < pks.size(); from += kRowsPerQuery) {
                const size_t n = std::min(kRowsPerQuery, pks.size() - from);
                QString where = QStringLiteral("t0.Z_PK IN (");
                std::vector<QVariant> binds;
                binds.reserve(n);
                for (size_t i = 0; i < n; ++i) {
                    where += i ? QStringLiteral(",?") : QStringLiteral("?");
                    binds.emplace_back(qlonglong(pks[from + i]));
                }
                where += QLatin1Char(')');
                context.fetchRows(table, where, binds, {}, nullptr);
            }
    }
    std::vector<ManagedObjectPtr> out;
    out.reserve(ids.size());
    for (const ObjectID& id : ids) {
        auto it = context.m_registered.find(id);
        out.push_back(it != context.m_registered.end() && !it->second->isDeleted() ? it->second : nullptr);
    }
    return out;
}
