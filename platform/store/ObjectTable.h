#pragma once
// The context's objects by identity. Row keys are handed out in order, so
// each table's objects sit in a vector indexed by row key (16 bytes an
// object, where a hash map node cost about 64), kept in pages; a key far
// beyond what the table holds goes to a small map instead, so one stray key
// costs no long vector. The order of a walk through the table is not defined.
#include "platform/store/ManagedObject.h"

#include <array>
#include <memory>
#include <unordered_map>
#include <vector>

class ObjectTable {
public:
    // The object with that identity, or null.
    const ManagedObjectPtr* find(const ObjectID& id) const
    {
        if (id.table < 0 || id.pk <= 0)
            return nullptr;
        if (const ManagedObjectPtr* slot = denseSlot(size_t(id.table), size_t(id.pk)); slot && *slot)
            return slot;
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
        auto& pages = m_dense[t];
        const size_t pk = size_t(id.pk);
        const size_t reach = pages.size() * kPageSize;
        if (pk >= reach && pk < kDenseReach + 8 * m_counts[t])
            pages.resize(std::max(pk / kPageSize + 1, pages.size() + pages.size() / 2));
        if (pk < pages.size() * kPageSize) {
            auto& page = pages[pk / kPageSize];
            if (!page)
                page = std::make_unique<Page>();
            (*page)[pk % kPageSize] = object;
        } else {
            m_sparse.emplace(id, object);
        }
        ++m_counts[t];
        ++m_size;
    }

    void erase(const ObjectID& id)
    {
        if (id.table < 0 || id.pk <= 0)
            return;
        const size_t t = size_t(id.table);
        if (ManagedObjectPtr* slot = denseSlot(t, size_t(id.pk)); slot && *slot) {
            slot->reset();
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
        for (const auto& pages : m_dense)
            for (const auto& page : pages)
                if (page)
                    for (const auto& o : *page)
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
            for (auto& page : m_dense[t])
                if (page)
                    for (auto& o : *page)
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
    // Each table's vector is kept in pages of this many keys, made as keys
    // reach them: a table that grows to a million objects never moves the
    // ones it holds.
    static constexpr size_t kPageSize = 4096;
    using Page = std::array<ManagedObjectPtr, kPageSize>;
    struct KeyHash {
        size_t operator()(const ObjectID& k) const { return std::hash<qint64>()(k.pk * 131 + k.table); }
    };
    ManagedObjectPtr* denseSlot(size_t table, size_t pk) const
    {
        if (table >= m_dense.size())
            return nullptr;
        const auto& pages = m_dense[table];
        const size_t p = pk / kPageSize;
        return p < pages.size() && pages[p] ? &(*pages[p])[pk % kPageSize] : nullptr;
    }
    std::vector<std::vector<std::unique_ptr<Page>>> m_dense;
    std::vector<size_t> m_counts;  // by table: objects held, in the vector or the map
    std::unordered_map<ObjectID, ManagedObjectPtr, KeyHash> m_sparse;
    size_t m_size = 0;
};
