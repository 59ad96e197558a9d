#pragma once
// The application's own notification centre for its interface events
// ("CHANGE_APP_MODE_NOTIFICATION", "Application_did_resume",
// "kTLViewLiveResizeEnded"). Delivery is synchronous on the main thread;
// observers are removed by owner.
#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>
#include <vector>

class AppNotifications {
public:
    using Handler = std::function<void(const QVariant& object)>;
    static AppNotifications& shared();

    void addObserver(const void* owner, const QString& name, Handler handler);
    void removeObserver(const void* owner);
    void post(const QString& name, const QVariant& object = {});
    void post(const QString& name, QObject* object) { post(name, QVariant::fromValue(object)); }

private:
    struct Entry {
        const void* owner;
        QString name;
        Handler handler;
        bool removed = false;
    };
    std::vector<std::shared_ptr<Entry>> entries_;
};
