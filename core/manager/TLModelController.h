#pragma once
// The base of the list models: an ordered list of rows (model objects, or
// texts serving as section headers) that tells its listeners of additions,
// removals and clearing. Changes are announced only after the controller's
// own monitor has been left, so a listener may call back into the model.
#include "core/manager/TLListenerRegistry.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

class TLModelController : public TLNotifications {
public:
    TLModelController();
    ~TLModelController() override;

    // Appends the object, or (when an equal object is already held and it is
    // not a text) leaves the list as it is and announces a change of it.
    virtual void addObject(const TLModelItem& object);
    // Removes every equal entry; announces the removal even when none was held.
    virtual void removeObject(const TLModelItem& object);
    // Each element through addObject / removeObject with notifications held
    // back, then one fireChanges.
    virtual void addObjectsFromArray(const std::vector<TLModelItem>& array);
    virtual void removeObjectsFromArray(const std::vector<TLModelItem>& array);
    template <typename T>
    void addObjectsFromArray(const std::vector<std::shared_ptr<T>>& array)
    {
        addObjectsFromArray(toItems(array));
    }
    template <typename T>
    void removeObjectsFromArray(const std::vector<std::shared_ptr<T>>& array)
    {
        removeObjectsFromArray(toItems(array));
    }

    std::vector<TLModelItem> objects() const;
    virtual void clear();
    virtual qint64 count() const;

    // Derived rows a subclass or a screen keeps; every change of the list
    // drops it.
    std::shared_ptr<const std::vector<TLModelItem>> cache() const
    {
        std::lock_guard lock(m_cacheMutex);
        return m_cache;
    }
    void setCache(std::shared_ptr<const std::vector<TLModelItem>> cache)
    {
        std::lock_guard lock(m_cacheMutex);
        m_cache = std::move(cache);
    }

    template <typename T>
    static std::vector<TLModelItem> toItems(const std::vector<std::shared_ptr<T>>& array)
    {
        std::vector<TLModelItem> out;
        out.reserve(array.size());
        for (const auto& o : array)
            out.emplace_back(std::static_pointer_cast<Object>(o));
        return out;
    }

    QString description() const override { return QStringLiteral("<TLModelController>"); }

protected:
    mutable std::recursive_mutex m_monitor;
    std::vector<TLModelItem> m_objects;

private:
    // How many entries of m_objects hold each object: an addition knows at
    // once whether the object is held, so filling a list stays linear.
    std::unordered_map<const Object*, size_t> m_members;

private:
    mutable std::mutex m_cacheMutex;
    std::shared_ptr<const std::vector<TLModelItem>> m_cache;
};
