#pragma once
// The context's objects by identity. Row keys are handed out in order, so
// each table's objects sit in a vector indexed by row key (16 bytes an
// object, where a hash map node cost about 64); a key far beyond what the
// table holds goes to a small map instead, so one stray key costs no long
// vector. The order of a walk through the table is not defined.
#include "platform/store/ManagedObject.h"

#include <unordered_map>
#include <vector>

class ObjectTable {
public:
    // The object with that identity, or null.
    const ManagedObjectPtr* find(const ObjectID& id) const
    {
        if (id.table < 0 || id.pk <= 0)
            return nullptr;
        const size_t t = size_t(id.table);
        if (t < m_dense.size() && size_t(id.pk) < m_dense[t].size() && m_dense[t][size_t(id.pk)])
            return &m_dense[t][size_t(id.pk)];
        if (m_sparse.empty())
            return nullptr;
        auto it = m_sparse.find(id);
        return it == m_sparse.end() ? nullptr : &it->second;
    }

    // Adds the object unless the identity already has one.
    void insert(const ObjectID& id, const ManagedObjectPtr& object)
    {
        if (id.table < 0 || id.pk <= 0 || !object || find(id))
            return;
        const size_t t = size_t(id.table);
        if (m_dense.size() <= t) {
            m_dense.resize(t + 1);
            m_counts.resize(t + 1, 0);
        }
        auto& row = m_dense[t];
        const size_t pk = size_t(id.pk);
        if (pk >= row.size() && pk < kDenseReach + 8 * m_counts[t])
            row.resize(std::max(pk + 1, row.size() + row.size() / 2));
        if (pk < row.size())
            row[pk] = object;
        else
            m_sparse.emplace(id, object);
        ++m_counts[t];
        ++m_size;
    }

    void erase(const ObjectID& id)
    {
        if (id.table < 0 || id.pk <= 0)
            return;
        const size_t t = size_t(id.table);
        if (t < m_dense.size() && size_t(id.pk) < m_dense[t].size() && m_dense[t][size_t(id.pk)]) {
            m_dense[t][size_t(id.pk)].reset();
            --m_counts[t];
            --m_size;
            return;
        }
        if (m_sparse.erase(id)) {
            --m_counts[t];
            --m_size;
        }
    }

    // Calls f with every object.
    template <typename F>
    void forEach(F&& f) const
    {
        for (const auto& row : m_dense)
            for (const auto& o : row)
                if (o)
                    f(o);
        for (const auto& [id, o] : m_sparse)
            f(o);
    }

    // Takes out every object for which drop answers true.
    template <typename P>
    void eraseIf(P&& drop)
    {
        for (size_t t = 0; t < m_dense.size(); ++t)
            for (auto& o : m_dense[t])
                if (o && drop(o)) {
                    o.reset();
                    --m_counts[t];
                    --m_size;
                }
        for (auto it = m_sparse.begin(); it != m_sparse.end();) {
            if (drop(it->second)) {
                --m_counts[size_t(it->first.table)];
                --m_size;
                it = m_sparse.erase(it);
            } else {
                ++it;
            }
        }
    }

    void clear()
    {
        m_dense.clear();
        m_counts.clear();
        m_sparse.clear();
        m_size = 0;
    }

    size_t size() const { return m_size; }

private:
    // Row keys below this always go to the vector.
    static constexpr size_t kDenseReach = 65536;
    struct KeyHash {
        size_t operator()(const ObjectID& k) const { return std::hash<qint64>()(k.pk * 131 + k.table); }
    };
    std::vector<std::vector<ManagedObjectPtr>> m_dense;
    std::vector<size_t> m_counts;  // by table: objects held, in the vector or the map
    std::unordered_map<ObjectID, ManagedObjectPtr, KeyHash> m_sparse;
    size_t m_size = 0;
};
