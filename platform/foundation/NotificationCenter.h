#pragma once
// A registry of observers for named events.
//
// Observers register a handler for one event name (or for every name, with an
// empty name), optionally limited to events about one object. A post calls
// the matching handlers synchronously, on the posting thread, in the order in
// which they were registered. Handlers may add and remove observers while a
// post is being delivered: an observer removed during a delivery is not called
// after its removal; one added during a delivery hears the next post.
//
// The centre is safe to use from several threads. postOnMainThread() hands a
// post over to the main run loop instead of delivering it where it was made.
#include "platform/foundation/Notification.h"

#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The process-wide default centre (the sync client posts its progress
    // here from its own thread).
    static NotificationCenter& defaultCenter();

    // Registers handler for events named name (every event when name is
    // empty). With sender set only events whose object is that object match.
    // The observer is only an identity used to remove the registration later.
    void addObserver(const void* observer, const QString& name, Handler handler, const Object* sender = nullptr);

    // Member-function form: observer->method(notification).
    template <typename T>
    void addObserver(T* observer, const QString& name, void (T::*method)(const Notification&), const Object* sender = nullptr)
    {
        addObserver(static_cast<const void*>(observer), name, [observer, method](const Notification& n) { (observer->*method)(n); }, sender);
    }

    // Removes every registration of the observer.
    void removeObserver(const void* observer);
    // Removes the observer's registrations for one name (any object).
    void removeObserver(const void* observer, const QString& name);

    // Delivers at once on the calling thread.
    void postNotification(const Notification& notification);
    void postNotificationName(const QString& name, const ObjectPtr& object = nullptr, const QVariantMap& userInfo = {});

    // Delivers on the main thread: at once when called there, otherwise by a
    // task queued on the main run loop (tasks run in the order queued). The
    // centre must outlive the task; the default centre always does.
    void postOnMainThread(const Notification& notification);

    // Number of registrations for name (exact name registrations only; an
    // empty name counts the catch-all ones).
    int observerCount(const QString& name) const;
    bool hasObserver(const void* observer) const;

private:
    struct Entry;
    using EntryList = std::vector<std::shared_ptr<Entry>>;
    using EntryListPtr = std::shared_ptr<const EntryList>;

    EntryListPtr listFor(const QString& name) const;
    void setList(const QString& name, EntryListPtr list);
    // A copy of list without observer's entries, which are marked removed.
    static EntryListPtr withoutObserver(const EntryList& list, const void* observer);

    struct Tables;
    mutable std::mutex m_mutex;
    std::unique_ptr<Tables> m_tables;
    unsigned long long m_nextSequence = 0;
};
