#pragma once
// Values by the object they are of, for the few objects (accounts, payees,
// categories) that a report's rows name over and over, one lookup per row.
#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace report_support {

// The objects met lately answer from a small table of their own before the
// hash map is asked (whose lookup divides by its bucket count).
template <typename K, typename V>
class ByObject {
public:
    // The value kept for key, or null.
    V* find(const K* key)
    {
        Slot& slot = m_recent[slotOf(key)];
        if (slot.value && slot.key == key)
            return slot.value;
        auto it = m_all.find(key);
        if (it == m_all.end())
            return nullptr;
        slot = {key, &it->second};
        return slot.value;
    }
    // The value kept for key, made by make() when first met.
    template <typename Make>
    V& get(const K* key, Make&& make)
    {
        if (V* known = find(key))
            return *known;
        V& value = m_all.emplace(key, make()).first->second;
        m_recent[slotOf(key)] = {key, &value};
        return value;
    }

private:
    struct Slot {
        const K* key = nullptr;
        V* value = nullptr;
    };
    static size_t slotOf(const K* key) { return size_t((uint64_t(reinterpret_cast<uintptr_t>(key)) * 0x9E3779B97F4A7C15ull) >> 58); }

    std::array<Slot, 64> m_recent{};
    // The nodes of an unordered map stay where they are as it grows.
    std::unordered_map<const K*, V> m_all;
};

} // namespace report_support
