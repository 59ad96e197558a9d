/*
 * Keeps the list of dashboard widgets in step with the program's events and carries out what the
 * user does to a widget. Widget events add, re-add or remove entries, while data events are
 * gathered into a single soft refresh for the listeners. Callers read the widgets through
 * dashboards(), which sorts them once and caches the result until a change of order clears it.
 * Widget actions are either forwarded to the listeners that are widget delegates or, for removing,
 * duplicating and dragging, applied through the facade.
 */
#include "core/dashboards/TLDashboardModel.h"

#include "core/foundation/Logging.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/LinkedEntities.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>

namespace ev = tallora_events;

// Each name here leads to onChanged. An event that affects the widgets' figures but isn't listed
// causes no refresh.
const QStringList& TLDashboardModel::dataEvents()
{
    static const QStringList events = {
        ev::TransactionCreated,
        ev::TransactionChanged,
        ev::TransactionDeleted,
        ev::TransactionBulkDelete,
        ev::NewAccountCreated,
        ev::AccountInfoChanged,
        ev::AccountDeleted,
        ev::AccountBallanceChanged,
        ev::AllDataDeleted,
        ev::LocalCurrencyChanged,
        ev::CurrencyDisplayListChanged,
        ev::CurrencyShowSymbolChangedState,
        ev::UserSwitched,
        ev::ScheduledTransactionCreated,
        ev::ScheduledTransactionChanged,
        ev::ScheduledTransactionDeleted,
        ev::SyncUpdateScheduledInfoPanelChanged,
        ev::ScheduledTransactionWaitingExecutesTotalCountChanged,
        ev::ScheduledTransactionWaitingExecutesCountChanged,
    };
    return events;
}

TLDashboardModel::TLDashboardModel()
{
    addNotifications();
}

TLDashboardModel::~TLDashboardModel()
{
    // Undoes both registrations from addNotifications, so neither the centre nor the bus calls a
    // handler on a destroyed model.
    NotificationCenter::defaultCenter().removeObserver(this);
    if (auto* facade = TalloraManager::existingSharedManager())
        facade->removeObserverFromBus(this);
}

void TLDashboardModel::addNotifications()
{
    using Handler = void (TLDashboardModel::*)(const Notification&);
    const std::pair<QString, Handler> widgetEvents[] = {
        {ev::DashboardCreated, &TLDashboardModel::onDashboardCreated},
        {ev::DashboardChanged, &TLDashboardModel::onDashboardChanged},
        {ev::DashboardDeleted, &TLDashboardModel::onDashboardDeleted},
    };
    // Widget events are observed in both places because they are posted in both: copyFrom uses the
    // default centre, while dragging and duplicating post through the facade.
    for (const auto& [name, handler] : widgetEvents) {
        NotificationCenter::defaultCenter().addObserver(this, name, handler);
        TalloraManager::addObserver(this, name, handler);
    }
    for (const QString& name : dataEvents())
        TalloraManager::addObserver(this, name, &TLDashboardModel::onChanged);
}

std::vector<std::shared_ptr<TLDashboard>> TLDashboardModel::dashboards() const
{
    auto cached = cache();
    if (!cached) {
        std::vector<std::shared_ptr<TLDashboard>> sorted;
        for (const TLModelItem& item : objects())
            if (auto d = std::dynamic_pointer_cast<TLDashboard>(itemObject(item)))
                sorted.push_back(std::move(d));
        // The sort is stable, so widgets that compare equal keep the order they have in objects().
        std::stable_sort(sorted.begin(), sorted.end(), TLDashboard::dashboardsComparator());
        cached = std::make_shared<const std::vector<TLModelItem>>(toItems(sorted));
        // Filling the cache doesn't change what callers see, which is why a const method may do
        // it.
        const_cast<TLDashboardModel*>(this)->setCache(cached);
    }
    std::vector<std::shared_ptr<TLDashboard>> out;
    out.reserve(cached->size());
    // The static cast holds because the cache is built only from objects that passed the dynamic
    // cast above.
    for (const TLModelItem& item : *cached)
        out.push_back(std::static_pointer_cast<TLDashboard>(itemObject(item)));
    return out;
}

void TLDashboardModel::onDashboardCreated(const Notification& n)
{
    if (std::dynamic_pointer_cast<TLDashboard>(n.object))
        addObject(n.object);
}

void TLDashboardModel::onDashboardChanged(const Notification& n)
{
    if (!std::dynamic_pointer_cast<TLDashboard>(n.object))
        return;
    // A change may move the widget (its order came from another device).
    setCache(nullptr);
    addObject(n.object);
}

void TLDashboardModel::onDashboardDeleted(const Notification& n)
{
    if (std::dynamic_pointer_cast<TLDashboard>(n.object))
        removeObject(n.object);
}

void TLDashboardModel::onChanged(const Notification&)
{
    // A burst of data events (an import, a sync update) asks the widgets to
    // refresh once, in the next turn of the main loop.
    if (m_softChangePending)
        return;
    m_softChangePending = true;
    // The weak pointer expires with the model, so a call still queued when the model is destroyed
    // finds it gone and doesn't touch this.
    std::weak_ptr<int> alive = m_alive;
    platform::performOnMainThread([this, alive] {
        if (alive.lock())
            deliverSoftChange();
    });
}

void TLDashboardModel::deliverSoftChange()
{
    // Cleared before the listeners run: a data event raised by one of them then queues a new
    // refresh instead of being swallowed.
    m_softChangePending = false;
    for (const auto& listener : listeners())
        listener->onSoftChanged(*this);
}

// Listeners that don't implement the widget delegate are skipped; they still get onSoftChanged.
void TLDashboardModel::forward(const std::function<void(TLDashboardWidgetDelegate&)>& call)
{
    for (const auto& listener : listeners())
        if (auto* delegate = dynamic_cast<TLDashboardWidgetDelegate*>(listener.get()))
            call(*delegate);
}

void TLDashboardModel::onDashboardWidgetSettings(TLDashboardWidget& widget, QObject* sender)
{
    forward([&](TLDashboardWidgetDelegate& d) { d.onDashboardWidgetSettings(widget, sender); });
}

void TLDashboardModel::onDashboardWidgetOptions(TLDashboardWidget& widget, QObject* sender)
{
    forward([&](TLDashboardWidgetDelegate& d) { d.onDashboardWidgetOptions(widget, sender); });
}

void TLDashboardModel::onDashboardWidgetReorder(TLDashboardWidget& widget, QObject* sender)
{
    forward([&](TLDashboardWidgetDelegate& d) { d.onDashboardWidgetReorder(widget, sender); });
}

void TLDashboardModel::onDashboardWidgetIncreaseSize(TLDashboardWidget& widget, QObject* sender)
{
    forward([&](TLDashboardWidgetDelegate& d) { d.onDashboardWidgetIncreaseSize(widget, sender); });
}

void TLDashboardModel::onDashboardWidgetDecreaseSize(TLDashboardWidget& widget, QObject* sender)
{
    forward([&](TLDashboardWidgetDelegate& d) { d.onDashboardWidgetDecreaseSize(widget, sender); });
}

void TLDashboardModel::onDashboardWidgetRemove(TLDashboardWidget& widget, QObject*)
{
    auto* facade = TalloraManager::sharedManager();
    if (auto entity = widget.dashboard(); entity && facade)
        facade->deleteDashboard(entity);
}

void TLDashboardModel::onDashboardWidgetDuplicate(TLDashboardWidget& widget, QObject*)
{
    auto* facade = TalloraManager::sharedManager();
    const auto source = widget.dashboard();
    if (!source || !facade)
        return;
    auto copy = facade->createDashboard(source->type());
    if (!copy)
        return;
    // The copy's settings go to other devices as a change of the new widget.
    copy->saveObjectDataXML();
    // Does nothing unless both widgets are of one kind, which is why the copy is created with the
    // source's type. It posts on the default centre only, so the bus gets its own post next.
    copy->copyFrom(source);
    facade->postNotificationName(ev::DashboardChanged, copy);
    facade->saveData();
}

void TLDashboardModel::onDashboardWidgetDragFromTo(TLDashboardWidget& widget, qint64 from, qint64 to)
{
    auto* facade = TalloraManager::sharedManager();
    const auto moved = widget.dashboard();
    if (facade && moved) {
        // The result tells whether this call did the switching. Only then are the notifications
        // enabled again below, so a caller that had already disabled them keeps them off.
        const bool switchedOff = facade->disableExternalNotifications();
        auto list = dashboards();
        const auto at = std::find(list.begin(), list.end(), moved);
        if (at != list.end()) {
            list.erase(at);
            // The target counts positions after the widget has been taken out. Dragging A to 2 in
            // A B C D leaves B C D and gives B C A D. The limit is the shortened size, 3 here, so
            // a target of 9 puts A last, and a negative one puts it first.
            const qint64 position = std::clamp<qint64>(to, 0, qint64(list.size()));
            list.insert(list.begin() + position, moved);
            for (size_t i = 0; i < list.size(); ++i) {
                // Orders are renumbered from 0 in equal steps, and a widget that already has its
                // value is skipped, so only those that really moved are posted as changed.
                const qint64 wanted = qint64(i) * TLDashboard::nextOrderOffset();
                if (list[i]->order() == wanted)
                    continue;
                // Has to come before setOrder, just as duplicating calls it before copyFrom: it
                // takes the record while the old order is still in place.
                list[i]->saveObjectDataXML();
                list[i]->setOrder(wanted);
                facade->postNotificationName(ev::DashboardChanged, list[i]);
            }
            // The cached list still has the order from before the drag; the next dashboards() call
            // sorts by the new values.
            setCache(nullptr);
        }
        // The listeners hear of the drag once the orders are set.
        forward([&](TLDashboardWidgetDelegate& d) { d.onDashboardWidgetDragFromTo(widget, from, to); });
        if (switchedOff)
            facade->enableExternalNotifications();
        return;
    }
    // Without a facade or an entity no order changes, but the listeners still hear of the drag.
    forward([&](TLDashboardWidgetDelegate& d) { d.onDashboardWidgetDragFromTo(widget, from, to); });
}
