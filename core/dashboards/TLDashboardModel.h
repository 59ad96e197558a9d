#pragma once
// The list model behind the dashboard screen: the current user's widget
// entities, kept in step with the dashboard events, and the actions a
// widget's frame or the layout ask for.
//
// Events: "Dashboard created", "Dashboard changed" and "Dashboard deleted"
// are heard both on the platform's default centre and on the facade's bus
// (external delivery); the nineteen data events on the bus end in one
// onSoftChanged per listener per main-loop turn, however many of them arrive
// in that turn. Renumbering after a drag announces only widgets whose order
// actually changes, with the facade's external delivery switched off so that
// only the sync change recorder hears it. Main thread only.
#include "core/manager/TLModelController.h"
#include "platform/foundation/Notification.h"

#include <QObject>
#include <memory>
#include <vector>

class TLDashboard;

// What the model needs of a widget controller: the entity it shows. The
// dashboard's widget view base implements it.
class TLDashboardWidget {
public:
    virtual ~TLDashboardWidget() = default;
    virtual std::shared_ptr<TLDashboard> dashboard() const = 0;
};

// The widget actions; every operation is optional (the defaults do nothing).
// sender: the control that asked, or none when the screen's popover asks.
class TLDashboardWidgetDelegate {
public:
    virtual ~TLDashboardWidgetDelegate() = default;
    virtual void onDashboardWidgetSettings(TLDashboardWidget&, QObject* /*sender*/) {}
    virtual void onDashboardWidgetOptions(TLDashboardWidget&, QObject* /*sender*/) {}
    virtual void onDashboardWidgetRemove(TLDashboardWidget&, QObject* /*sender*/) {}
    virtual void onDashboardWidgetReorder(TLDashboardWidget&, QObject* /*sender*/) {}
    virtual void onDashboardWidgetDuplicate(TLDashboardWidget&, QObject* /*sender*/) {}
    virtual void onDashboardWidgetIncreaseSize(TLDashboardWidget&, QObject* /*sender*/) {}
    virtual void onDashboardWidgetDecreaseSize(TLDashboardWidget&, QObject* /*sender*/) {}
    virtual void onDashboardWidgetDragFromTo(TLDashboardWidget&, qint64 /*from*/, qint64 /*to*/) {}
};

class TLDashboardModel : public TLModelController, public TLDashboardWidgetDelegate {
public:
    // Registers the model's observers.
    TLDashboardModel();
    ~TLDashboardModel() override;

    // The widgets in display order (ascending order number), computed once
    // per change of the list.
    std::vector<std::shared_ptr<TLDashboard>> dashboards() const;

    void onDashboardCreated(const Notification& n);
    void onDashboardChanged(const Notification& n);
    void onDashboardDeleted(const Notification& n);
    // A data event: one onSoftChanged for the listeners in the next turn.
    void onChanged(const Notification& n);

    // Forwarded to the listeners that are widget delegates.
    void onDashboardWidgetSettings(TLDashboardWidget& widget, QObject* sender) override;
    void onDashboardWidgetOptions(TLDashboardWidget& widget, QObject* sender) override;
    void onDashboardWidgetReorder(TLDashboardWidget& widget, QObject* sender) override;
    void onDashboardWidgetIncreaseSize(TLDashboardWidget& widget, QObject* sender) override;
    void onDashboardWidgetDecreaseSize(TLDashboardWidget& widget, QObject* sender) override;
    // Deletes the widget's entity; "Dashboard deleted" then shrinks the list.
    void onDashboardWidgetRemove(TLDashboardWidget& widget, QObject* sender) override;
    // A new widget of the same kind after the last one, with the settings
    // of the duplicated one, announced on the bus and saved so that other
    // devices get the settings too.
    void onDashboardWidgetDuplicate(TLDashboardWidget& widget, QObject* sender) override;
    // Moves the widget to position to, renumbers 0, 37, 74 ..., then forwards.
    void onDashboardWidgetDragFromTo(TLDashboardWidget& widget, qint64 from, qint64 to) override;

    // The data events the model listens to on the bus.
    static const QStringList& dataEvents();

    QString description() const override { return QStringLiteral("<TLDashboardModel>"); }

private:
    void addNotifications();
    void forward(const std::function<void(TLDashboardWidgetDelegate&)>& call);
    void deliverSoftChange();

    // Lets a queued soft change see whether the model is still there.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    bool m_softChangePending = false;
};
