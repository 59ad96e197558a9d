#pragma once
// The facade's event bus: two private notification centres, one for the
// facade's own bookkeeping (internal) and one for everyone else (external).
//
// A post passes the disable counter and the two event filters, then goes to
// the internal centre and after that to the external one, so that budget
// upkeep and the sync change recorder always run before any screen hears of a
// change. External delivery can be switched off during bulk work; the sync
// progress events, "User switched" and "Data save failed" pass regardless
// ("Data save failed" passes the disable counter too). A post made off the
// main thread is delivered on the main thread by two queued tasks, internal
// first; every test (counter, filters, external switch) is made on the posting
// thread at the moment of the post.
#include "core/foundation/TalloraEvents.h"
#include "platform/foundation/NotificationCenter.h"

#include <QString>
#include <QVariantMap>
#include <atomic>
#include <memory>

class EventBus {
public:
    using Handler = NotificationCenter::Handler;

    EventBus();
    ~EventBus();
    EventBus(const EventBus&) = delete;
    EventBus& operator=(const EventBus&) = delete;

    // Registers on the internal centre when internal is true, else on the
    // external one. Observers of one name on one centre are called in the
    // order of their registration.
    void addObserver(const void* observer, const QString& name, Handler handler, bool internal);
    // Removes every registration of the observer from both centres.
    void removeObserver(const void* observer);
    // Removes the observer's registrations for one name from both centres.
    void removeObserver(const void* observer, const QString& name);

    const std::shared_ptr<NotificationCenter>& internalCenter() const { return m_internal; }
    const std::shared_ptr<NotificationCenter>& externalCenter() const { return m_external; }

    void postNotificationName(const QString& name, const ObjectPtr& object = nullptr, const QVariantMap& userInfo = {});

    // Event-disable counter: posts go out only while it is exactly 0 (a
    // failed save's event goes out regardless).
    void disableNotifications() { m_notificationsEnablesCount.fetch_add(1); }
    void enableNotifications() { m_notificationsEnablesCount.fetch_sub(1); }
    int notificationsEnablesCount() const { return m_notificationsEnablesCount.load(); }

    // Switches external delivery off; answers true when this call switched it
    // off (it was on before). Only a caller that got true switches it on again.
    bool disableExternalNotifications() { return !m_externalNotificationsDisabled.exchange(true); }
    void enableExternalNotifications() { m_externalNotificationsDisabled.store(false); }
    bool isExternalNotificationsDisabled() const { return m_externalNotificationsDisabled.load(); }

    void disableBudgetWarningNotification() { m_isBudgetWarningEnabled.store(false); }
    void enableBudgetWarningNotification() { m_isBudgetWarningEnabled.store(true); }
    bool isBudgetWarningNotificationEnabled() const { return m_isBudgetWarningEnabled.load(); }

    void disableSyncAccountNegativeBalanceNotification() { m_isSyncAccountNegativeBalanceNotificationEnabled.store(false); }
    void enableSyncAccountNegativeBalanceNotification() { m_isSyncAccountNegativeBalanceNotificationEnabled.store(true); }
    bool isSyncAccountNegativeBalanceNotificationEnabled() const { return m_isSyncAccountNegativeBalanceNotificationEnabled.load(); }

    // The events that reach the external centre while external delivery is off.
    static bool isPassThroughEvent(const QString& name);

private:
    std::shared_ptr<NotificationCenter> m_internal;
    std::shared_ptr<NotificationCenter> m_external;
    std::atomic<int> m_notificationsEnablesCount{0};
    std::atomic<bool> m_externalNotificationsDisabled{false};
    std::atomic<bool> m_isBudgetWarningEnabled{true};
    std::atomic<bool> m_isSyncAccountNegativeBalanceNotificationEnabled{true};
};
