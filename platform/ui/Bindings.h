#pragma once
// Values kept under key paths that controls can be bound to: a control
// observes a key path, applies each new value, and writes what the user
// enters back to the same key path. Observers hear only real changes.
// Main thread only.
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <map>

namespace platform::ui {

class BindableValues : public QObject {
    Q_OBJECT
public:
    using Observer = std::function<void(const QString& keyPath, const QVariant& value)>;
    explicit BindableValues(QObject* parent = nullptr) : QObject(parent) {}

    QVariant valueForKeyPath(const QString& keyPath) const { return values_.value(keyPath); }
    // Tells the key path's observers when the value differs from the one held.
    void setValueForKeyPath(const QString& keyPath, const QVariant& value);
    int addObserver(const QString& keyPath, Observer fn);
    void removeObserver(int id);
    int observerCount() const { return static_cast<int>(observers_.size()); }

private:
    QVariantMap values_;
    std::map<int, std::pair<QString, Observer>> observers_;
    int nextId_ = 1;
};

} // namespace platform::ui
