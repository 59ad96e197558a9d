/*
 * Keeps the ordered rows together with an index of the objects among them. Each change takes the
 * monitor, drops the derived cache, updates rows and index together, and fires its notification
 * after the monitor is released. Bulk changes go through the single-item methods with
 * notifications held back and end in one full change.
 */
#include "core/manager/TLModelController.h"

#include <algorithm>

namespace {

// A null object is no row and is ignored by adding and removing. A text is accepted even when
// empty.
bool isNone(const TLModelItem& item)
{
    const ObjectPtr* o = std::get_if<ObjectPtr>(&item);
    return o && !*o;
}

} // namespace

TLModelController::TLModelController()
{
    m_objects.reserve(10);
}

TLModelController::~TLModelController() = default;

void TLModelController::addObject(const TLModelItem& object)
{
    if (isNone(object))
        return;
    bool added = false;
    {
        std::lock_guard lock(m_monitor);
        setCache(nullptr);
        if (isTextItem(object)) {
            m_objects.push_back(object);
            added = true;
        } else {
            // The lookup creates a zero entry for a new object, so 0 means not yet held. Identity
            // is the object's address; texts are not indexed and may repeat.
            size_t& held = m_members[itemObject(object).get()];
            if (held == 0) {
                m_objects.push_back(object);
                held = 1;
                added = true;
            }
        }
    }
    if (added)
        fireChangesAdded(object);
    else
        fireChangesChanged(object);
}

void TLModelController::removeObject(const TLModelItem& object)
{
    if (isNone(object))
        return;
    {
        std::lock_guard lock(m_monitor);
        setCache(nullptr);
        bool held = true;
        // The index spares the scan of the rows when the object is not held. Texts have no entry
        // there, so they are searched for each time.
        if (!isTextItem(object)) {
            auto it = m_members.find(itemObject(object).get());
            held = it != m_members.end();
            if (held)
                m_members.erase(it);
        }
        // Objects compare by pointer and texts by content: removing the text "A" from the rows
        // "A", x, "A" leaves just x.
        if (held)
            m_objects.erase(std::remove(m_objects.begin(), m_objects.end(), object), m_objects.end());
    }
    fireChangesRemoved(object);
}

void TLModelController::addObjectsFromArray(const std::vector<TLModelItem>& array)
{
    disableNotifications();
    for (size_t i = 0; i < array.size(); ++i)
        addObject(array[i]);
    enableNotifications();
    // Sent even for an empty array, but dropped if the caller has disabled notifications itself.
    fireChanges();
}

void TLModelController::removeObjectsFromArray(const std::vector<TLModelItem>& array)
{
    disableNotifications();
    for (size_t i = 0; i < array.size(); ++i)
        removeObject(array[i]);
    enableNotifications();
    fireChanges();
}

std::vector<TLModelItem> TLModelController::objects() const
{
    std::lock_guard lock(m_monitor);
    return m_objects;
}

void TLModelController::clear()
{
    {
        std::lock_guard lock(m_monitor);
        setCache(nullptr);
        // Rows and index must be emptied together. An entry left in the index would make a later
        // addObject take the object for held and announce a change instead of adding the row.
        m_objects.clear();
        m_members.clear();
    }
    fireChanges();
}

qint64 TLModelController::count() const
{
    std::lock_guard lock(m_monitor);
    return static_cast<qint64>(m_objects.size());
}
