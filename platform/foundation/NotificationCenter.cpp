/*
 * Keeps observer registrations in one list per event name plus a catch-all list, and calls the
 * matching handlers when an event is posted. Adding or removing an observer puts a replacement
 * list in place under m_mutex; a post fetches its lists under the same mutex and runs the handlers
 * after releasing it. Since a running post may still walk an older list, removal also sets a flag
 * on the entry, which is tested before each handler call. Sequence numbers given at registration
 * let a post play the two lists back in one order.
 */
#include "platform/foundation/NotificationCenter.h"

#include "platform/foundation/MainThread.h"

#include <QHash>
#include <atomic>

// Lists are immutable once published: a change builds a new list and swaps it
// in, so a post only copies one pointer under the lock and then walks its own
// snapshot without holding anything.
struct NotificationCenter::Entry {
    const void* observer = nullptr;
    QString name;
    Handler handler;
    // Only compared by address, and not kept alive by the registration. Null means that the
    // event's object does not matter.
    const Object* sender = nullptr;
    unsigned long long sequence = 0;
    // Set under the mutex but read without it while a post is delivered, hence atomic.
    std::atomic<bool> removed{false};
};

struct NotificationCenter::Tables {
    // A name without observers has no key here, because setList drops empty lists.
    QHash<QString, EntryListPtr> byName;
    EntryListPtr catchAll;
};

NotificationCenter::NotificationCenter()
    : m_tables(std::make_unique<Tables>())
{
}

NotificationCenter::~NotificationCenter()
{
    std::lock_guard lock(m_mutex);
    for (const auto& list : std::as_const(m_tables->byName))
        for (const auto& e : *list)
            e->removed = true;
    if (m_tables->catchAll)
        for (const auto& e : *m_tables->catchAll)
            e->removed = true;
}

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter* center = new NotificationCenter;  // lives for the whole process
    return *center;
}

// The caller holds m_mutex. Null means that nobody is registered under that name.
NotificationCenter::EntryListPtr NotificationCenter::listFor(const QString& name) const
{
    if (name.isEmpty())
        return m_tables->catchAll;
    auto it = m_tables->byName.constFind(name);
    return it == m_tables->byName.constEnd() ? EntryListPtr() : it.value();
}

void NotificationCenter::setList(const QString& name, EntryListPtr list)
{
    if (list && list->empty())
        list.reset();
    if (name.isEmpty()) {
        m_tables->catchAll = std::move(list);
    } else if (list) {
        m_tables->byName.insert(name, std::move(list));
    } else {
        m_tables->byName.remove(name);
    }
}

void NotificationCenter::addObserver(const void* observer, const QString& name, Handler handler, const Object* sender)
{
    if (!handler)
        return;
    auto entry = std::make_shared<Entry>();
    entry->observer = observer;
    entry->name = name;
    entry->handler = std::move(handler);
    entry->sender = sender;

    std::lock_guard lock(m_mutex);
    // Taken under the lock that also publishes the list, so the numbers rise along each list. The
    // merge in postNotification depends on that.
    entry->sequence = m_nextSequence++;
    auto old = listFor(name);
    auto fresh = std::make_shared<EntryList>();
    if (old) {
        fresh->reserve(old->size() + 1);
        *fresh = *old;
    }
    fresh->push_back(std::move(entry));
    setList(name, std::move(fresh));
}

NotificationCenter::EntryListPtr NotificationCenter::withoutObserver(const EntryList& list, const void* observer)
{
    auto fresh = std::make_shared<EntryList>();
    for (const auto& e : list) {
        // A post that fetched the old list will still reach this entry, so it is the flag, not the
        // new list, that stops the handler there.
        if (e->observer == observer)
            e->removed = true;
        else
            fresh->push_back(e);
    }
    return fresh;
}

void NotificationCenter::removeObserver(const void* observer)
{
    std::lock_guard lock(m_mutex);
    auto filter = [observer](const EntryListPtr& list) -> EntryListPtr {
        if (!list)
            return list;
        bool any = false;
        for (const auto& e : *list)
            if (e->observer == observer) { any = true; break; }
        // A list that does not mention the observer stays as it is, which spares a copy for each
        // unrelated name.
        if (!any)
            return list;
        return withoutObserver(*list, observer);
    };
    // The keys are copied first because setList can remove a name from byName, which must not
    // happen during a walk over the hash itself.
    const QStringList names = m_tables->byName.keys();
    for (const QString& n : names)
        setList(n, filter(m_tables->byName.value(n)));
    setList(QString(), filter(m_tables->catchAll));
}

void NotificationCenter::removeObserver(const void* observer, const QString& name)
{
    std::lock_guard lock(m_mutex);
    auto list = listFor(name);
    if (!list)
        return;
    setList(name, withoutObserver(*list, observer));
}

void NotificationCenter::postNotification(const Notification& notification)
{
    EntryListPtr named;
    EntryListPtr all;
    {
        // The block releases the mutex before the first handler runs. std::mutex is not recursive,
        // so a handler that adds or removes an observer would otherwise deadlock.
        std::lock_guard lock(m_mutex);
        named = listFor(notification.name);
        all = m_tables->catchAll;
    }
    const Object* object = notification.object.get();
    auto deliver = [&](const std::shared_ptr<Entry>& e) {
        if (e->removed.load(std::memory_order_acquire))
            return;
        // A registration with a sender also skips notifications that carry no object.
        if (e->sender && e->sender != object)
            return;
        e->handler(notification);
    };
    if (!all) {
        if (named)
            for (const auto& e : *named)
                deliver(e);
        return;
    }
    if (!named) {
        for (const auto& e : *all)
            deliver(e);
        return;
    }
    // Both kinds registered: merge them back into registration order.
    auto a = named->begin();
    auto b = all->begin();
    while (a != named->end() || b != all->end()) {
        // Takes the entry with the lower sequence, or whatever is left once one list has ended:
        // named entries 0 and 3 with catch-all entries 1 and 2 are called as 0, 1, 2, 3.
        if (b == all->end() || (a != named->end() && (*a)->sequence < (*b)->sequence))
            deliver(*a++);
        else
            deliver(*b++);
    }
}

void NotificationCenter::postNotificationName(const QString& name, const ObjectPtr& object, const QVariantMap& userInfo)
{
    postNotification(Notification{name, object, userInfo});
}

void NotificationCenter::postOnMainThread(const Notification& notification)
{
    if (platform::isMainThread()) {
        postNotification(notification);
        return;
    }
    // The lambda holds a copy of the notification, whose ObjectPtr keeps the object alive until
    // the task runs.
    platform::performOnMainThread([this, notification] { postNotification(notification); });
}

int NotificationCenter::observerCount(const QString& name) const
{
    std::lock_guard lock(m_mutex);
    auto list = listFor(name);
    return list ? static_cast<int>(list->size()) : 0;
}

bool NotificationCenter::hasObserver(const void* observer) const
{
    std::lock_guard lock(m_mutex);
    auto has = [observer](const EntryListPtr& list) {
        if (list)
            for (const auto& e : *list)
                if (e->observer == observer)
                    return true;
        return false;
    };
    if (has(m_tables->catchAll))
        return true;
    for (const auto& list : std::as_const(m_tables->byName))
        if (has(list))
            return true;
    return false;
}
