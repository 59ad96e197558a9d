#pragma once
// Values by the object they are of, for the few objects (accounts, payees,
// categories) that a report's rows name over and over, one lookup per row.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace report_support {

// An open-addressed table of the objects' addresses, a power of two in size
// and at most a quarter full: a lookup is a multiplication, a shift and
// mostly one probe, whatever the addresses (a table of recent objects in
// front of a hash map, as before, missed whenever two objects the rows
// alternate between shared a slot, which the addresses alone decided, and
// the map divides by its bucket count). Up to kRoomySlots, the table also
// grows when a new object's slot is taken, so that a few objects (a book's
// accounts) mostly have a slot each: which of them would share one is down
// to where they were allocated, and a row of a later one would pay a second
// probe, differently from one computation to the next. The values stay
// where they are as it grows.
template <typename K, typename V>
class ByObject {
public:
    // The value kept for key, or null.
    V* find(const K* key)
    {
        if (!key)
            return m_null;
        if (m_slots.empty())
            return nullptr;
        for (size_t i = slotOf(key);; i = (i + 1) & m_mask) {
            const Slot& slot = m_slots[i];
            if (slot.key == key)
                return slot.value;
            if (!slot.key)
                return nullptr;
        }
    }
    // The value kept for key, made by make() when first met.
    template <typename Make>
    V& get(const K* key, Make&& make)
    {
        if (V* known = find(key))
            return *known;
        V& value = m_values.emplace_back(make());
        if (!key)
            return *(m_null = &value);
        if (4 * (m_count + 1) > m_slots.size())
            grow();
        while (m_slots[slotOf(key)].key && m_slots.size() < kRoomySlots)
            grow();
        place(key, &value);
        ++m_count;
        return value;
    }

private:
    static constexpr size_t kRoomySlots = 4096;
    struct Slot {
        const K* key = nullptr;
        V* value = nullptr;
    };
    size_t slotOf(const K* key) const { return size_t((uint64_t(reinterpret_cast<uintptr_t>(key)) * 0x9E3779B97F4A7C15ull) >> m_shift); }
    void place(const K* key, V* value)
    {
        size_t i = slotOf(key);
        while (m_slots[i].key)
            i = (i + 1) & m_mask;
        m_slots[i] = {key, value};
    }
    void grow()
    {
        std::vector<Slot> old = std::move(m_slots);
        const size_t size = old.empty() ? 64 : 2 * old.size();
        m_slots.assign(size, Slot{});
        m_mask = size - 1;
        m_shift = 64 - std::countr_zero(size);
        for (const Slot& slot : old)
            if (slot.key)
                place(slot.key, slot.value);
    }

    std::vector<Slot> m_slots;
    size_t m_mask = 0;
    int m_shift = 64;
    size_t m_count = 0;
    V* m_null = nullptr;
    std::deque<V> m_values;
};

} // namespace report_support
