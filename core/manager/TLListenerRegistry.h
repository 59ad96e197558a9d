#pragma once
// The finer change mechanism of the list models: listeners held weakly and
// told of a full change, an addition, a removal or a change of one item.
//
// TLListener: every callback is optional. A two-argument callback answers
// false in its default form, which means "not implemented": the registry then
// delivers onChanged instead. Listeners that want every callback on the main
// thread answer isMainThreadNotify() with true.
//
// TLNotifications: the registry. One entry per listener (keyed by its
// identity); a listener that went away without removing itself is skipped. A
// disable counter drops (does not queue) notifications while it is not 0.
// No listener is ever called while the registry's monitor is held.
#include "platform/foundation/Object.h"

#include <QString>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <variant>
#include <vector>

class TLNotifications;

// A row of a list model: a model object, or a text (a section header).
using TLModelItem = std::variant<ObjectPtr, QString>;

inline bool isTextItem(const TLModelItem& item) { return std::holds_alternative<QString>(item); }
inline ObjectPtr itemObject(const TLModelItem& item)
{
    const ObjectPtr* o = std::get_if<ObjectPtr>(&item);
    return o ? *o : nullptr;
}

class TLListener {
public:
    virtual ~TLListener() = default;
    // A full refresh is called for.
    virtual void onChanged(TLNotifications& sender) { (void)sender; }
    // Declared for models that send it themselves; the registry never does.
    virtual void onSoftChanged(TLNotifications& sender) { (void)sender; }
    // Answer true when handled; false (the default) falls back to onChanged.
    virtual bool onAdded(TLNotifications& sender, const TLModelItem& item) { (void)sender; (void)item; return false; }
    virtual bool onRemoved(TLNotifications& sender, const TLModelItem& item) { (void)sender; (void)item; return false; }
    virtual bool onChangedItem(TLNotifications& sender, const TLModelItem& item) { (void)sender; (void)item; return false; }
    virtual bool isMainThreadNotify() const { return false; }
};

// One listener held weakly.
class TLListenerWeakContainer {
public:
    static TLListenerWeakContainer containerWithListener(const std::shared_ptr<TLListener>& listener)
    {
        TLListenerWeakContainer c;
        c.setListener(listener);
        return c;
    }
    std::shared_ptr<TLListener> listener() const { return m_listener.lock(); }
    void setListener(const std::shared_ptr<TLListener>& listener) { m_listener = listener; }

private:
    std::weak_ptr<TLListener> m_listener;
};

class TLNotifications : public Object {
public:
    enum class Callback { Added, Removed, ChangedItem };

    TLNotifications();
    ~TLNotifications() override;

    void addListener(const std::shared_ptr<TLListener>& listener);
    void removeListener(const TLListener* listener);
    void removeListener(const std::shared_ptr<TLListener>& listener) { removeListener(listener.get()); }
    // The listeners still alive, in no defined order.
    std::vector<std::shared_ptr<TLListener>> listeners() const;

    void disableNotifications();
    void enableNotifications();
    bool isNotificatinsEnabled() const;

    void fireChanges();
    void fireChangesAdded(const TLModelItem& item);
    void fireChangesRemoved(const TLModelItem& item);
    void fireChangesChanged(const TLModelItem& item);
    // onChanged to every listener, always on the main thread.
    void fireChangesInMainThread();

    void fireChangeForListener(const std::shared_ptr<TLListener>& listener, bool inMainThread);
    void fireChangeForListener(const std::shared_ptr<TLListener>& listener, bool inMainThread, Callback callback, const TLModelItem& item);

    QString description() const override { return QStringLiteral("<TLNotifications>"); }

private:
    std::vector<TLListenerWeakContainer> snapshot() const;
    void broadcast(const Callback* callback, const TLModelItem* item, bool forceMainThread);
    // A handle that keeps this registry alive for a queued delivery when it
    // is owned by a shared pointer.
    std::shared_ptr<TLNotifications> keepAlive();

    mutable std::mutex m_listenersMonitor;
    std::unordered_map<const TLListener*, TLListenerWeakContainer> m_listeners;
    qint64 m_count = 0;
};
