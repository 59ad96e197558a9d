/*
 * Keeps values by key path and calls a path's observers once the new value is stored, so an
 * observer that writes the same value back stops at the equality check.
 */
#include "platform/ui/Bindings.h"

#include <vector>

namespace platform::ui {

void BindableValues::setValueForKeyPath(const QString& keyPath, const QVariant& value)
{
    if (values_.contains(keyPath) && values_.value(keyPath) == value)
        return;
    values_.insert(keyPath, value);
    // Observers may remove themselves while being told.
    std::vector<int> ids;
    for (const auto& [id, entry] : observers_)
        if (entry.first == keyPath)
            ids.push_back(id);
    for (int id : ids) {
        auto it = observers_.find(id);
        if (it == observers_.end())
            continue;
        // Copied because the observer may erase its own entry, which would destroy the function
        // during its call.
        auto fn = it->second.second;
        fn(keyPath, value);
    }
}

int BindableValues::addObserver(const QString& keyPath, Observer fn)
{
    const int id = nextId_++;
    observers_[id] = {keyPath, std::move(fn)};
    return id;
}

void BindableValues::removeObserver(int id)
{
    observers_.erase(id);
}

} // namespace platform::ui
