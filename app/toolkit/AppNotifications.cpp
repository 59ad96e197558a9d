/*
 * Keeps the observers in one process-wide list and runs the matching handlers in the order they
 * were added, before post returns.
 */
#include "app/toolkit/AppNotifications.h"

AppNotifications& AppNotifications::shared()
{
    static AppNotifications c;
    return c;
}

void AppNotifications::addObserver(const void* owner, const QString& name, Handler handler)
{
    entries_.push_back(std::make_shared<Entry>(Entry{owner, name, std::move(handler)}));
}

void AppNotifications::removeObserver(const void* owner)
{
    // The flag reaches entries that a running post still holds in its snapshot; erasing them from
    // the list alone would not stop their handlers.
    for (auto& e : entries_) {
        if (e->owner == owner)
            e->removed = true;
    }
    std::erase_if(entries_, [owner](const auto& e) { return e->owner == owner; });
}

void AppNotifications::post(const QString& name, const QVariant& object)
{
    // A snapshot: observers may come and go while the event is delivered.
    const auto snapshot = entries_;
    for (const auto& e : snapshot) {
        if (!e->removed && e->name == name)
            e->handler(object);
    }
}
