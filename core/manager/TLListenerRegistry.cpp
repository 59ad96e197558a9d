/*
 * Keeps a set of weakly held listeners and delivers changes to them. The fire methods all pass
 * through broadcast, which checks the disable counter, copies the listener table under the lock
 * and then calls each live listener with the lock released. The last step, fireChangeForListener,
 * decides the thread and picks the callback. It does not look at the counter, so a direct call to
 * it gets through even while notifications are disabled.
 */
#include "core/manager/TLListenerRegistry.h"

#include "platform/foundation/MainThread.h"

TLNotifications::TLNotifications()
{
    m_listeners.reserve(10);
}

TLNotifications::~TLNotifications() = default;

void TLNotifications::addListener(const std::shared_ptr<TLListener>& listener)
{
    if (!listener)
        return;
    std::lock_guard lock(m_listenersMonitor);
    // Assigning through the key replaces an existing entry, so a listener added twice is called
    // once. It also overwrites the leftover entry of a dead listener whose address a new one has
    // come to use.
    m_listeners[listener.get()] = TLListenerWeakContainer::containerWithListener(listener);
}

void TLNotifications::removeListener(const TLListener* listener)
{
    std::lock_guard lock(m_listenersMonitor);
    // The pointer serves as a key alone and is not dereferenced; removing a listener that is not
    // registered does nothing.
    m_listeners.erase(listener);
}

std::vector<std::shared_ptr<TLListener>> TLNotifications::listeners() const
{
    std::vector<std::shared_ptr<TLListener>> out;
    for (const auto& c : snapshot())
        if (auto l = c.listener())
            out.push_back(std::move(l));
    return out;
}

// Calls nest and must be paired: after two disables and one enable the counter is 1 and changes
// are still dropped. An enable without its disable leaves -1, which blocks delivery as well, since
// only 0 counts as enabled.
void TLNotifications::disableNotifications()
{
    std::lock_guard lock(m_listenersMonitor);
    ++m_count;
}

void TLNotifications::enableNotifications()
{
    std::lock_guard lock(m_listenersMonitor);
    --m_count;
}

bool TLNotifications::isNotificatinsEnabled() const
{
    std::lock_guard lock(m_listenersMonitor);
    return m_count == 0;
}

// The copy lets listeners add or remove themselves during a delivery without disturbing the loop
// or waiting on the lock. A listener removed in the middle of a broadcast may still get that one
// call if it is alive.
std::vector<TLListenerWeakContainer> TLNotifications::snapshot() const
{
    std::lock_guard lock(m_listenersMonitor);
    std::vector<TLListenerWeakContainer> out;
    out.reserve(m_listeners.size());
    for (const auto& [key, container] : m_listeners)
        out.push_back(container);
    return out;
}

// A null callback stands for a full change; item is dereferenced only when callback is set, so the
// two are passed together. The counter is read once at the start, and disabling from within a
// listener does not stop the round under way.
void TLNotifications::broadcast(const Callback* callback, const TLModelItem* item, bool forceMainThread)
{
    if (!isNotificatinsEnabled())
        return;
    for (const auto& container : snapshot()) {
        // The strong pointer keeps the listener alive for the length of its call, even if its
        // owner lets go of it meanwhile.
        auto listener = container.listener();
        if (!listener)
            continue;
        const bool mainThread = forceMainThread || listener->isMainThreadNotify();
        if (callback)
            fireChangeForListener(listener, mainThread, *callback, *item);
        else
            fireChangeForListener(listener, mainThread);
    }
}

void TLNotifications::fireChanges() { broadcast(nullptr, nullptr, false); }

void TLNotifications::fireChangesAdded(const TLModelItem& item)
{
    const Callback c = Callback::Added;
    broadcast(&c, &item, false);
}

void TLNotifications::fireChangesRemoved(const TLModelItem& item)
{
    const Callback c = Callback::Removed;
    broadcast(&c, &item, false);
}

void TLNotifications::fireChangesChanged(const TLModelItem& item)
{
    const Callback c = Callback::ChangedItem;
    broadcast(&c, &item, false);
}

void TLNotifications::fireChangesInMainThread() { broadcast(nullptr, nullptr, true); }

std::shared_ptr<TLNotifications> TLNotifications::keepAlive()
{
    // shared_from_this throws when no shared pointer owns the registry. The null answer makes the
    // queued call fall back to the raw pointer, so a registry owned in another way has to outlive
    // its queued deliveries.
    try {
        return std::static_pointer_cast<TLNotifications>(shared_from_this());
    } catch (const std::bad_weak_ptr&) {
        return nullptr;
    }
}

void TLNotifications::fireChangeForListener(const std::shared_ptr<TLListener>& listener, bool inMainThread)
{
    if (!listener)
        return;
    // A caller already on the main thread gets a direct call, finished before this method returns;
    // only a caller on another thread hands the delivery over.
    if (inMainThread && !platform::isMainThread()) {
        auto self = keepAlive();
        TLNotifications* raw = this;
        platform::performOnMainThread([listener, self, raw] { listener->onChanged(self ? *self : *raw); });
        return;
    }
    listener->onChanged(*this);
}

void TLNotifications::fireChangeForListener(const std::shared_ptr<TLListener>& listener, bool inMainThread, Callback callback,
                                            const TLModelItem& item)
{
    if (!listener)
        return;
    // Both paths share this function, so the fallback to onChanged runs on the same thread as the
    // finer callback it replaces.
    auto deliver = [callback](TLListener& l, TLNotifications& sender, const TLModelItem& it) {
        bool handled = false;
        switch (callback) {
        case Callback::Added: handled = l.onAdded(sender, it); break;
        case Callback::Removed: handled = l.onRemoved(sender, it); break;
        case Callback::ChangedItem: handled = l.onChangedItem(sender, it); break;
        }
        if (!handled)
            l.onChanged(sender);
    };
    if (inMainThread && !platform::isMainThread()) {
        auto self = keepAlive();
        TLNotifications* raw = this;
        // The item is captured by value because the caller's reference may be gone when the main
        // thread gets to it.
        platform::performOnMainThread([listener, self, raw, item, deliver] { deliver(*listener, self ? *self : *raw, item); });
        return;
    }
    deliver(*listener, *this, item);
}
