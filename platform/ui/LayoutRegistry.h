#pragma once
// Layouts by name, standing where interface files would be loaded: each is a
// function that builds the views (or the window) in code for an owner and
// connects the owner's outlets. Controllers build their own layout in code
// when no layout of their name is registered; a registered one replaces it.
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace platform::ui {

class View;
class Window;

class LayoutRegistry {
public:
    using ViewBuilder = std::function<View*(QObject* owner)>;
    using WindowBuilder = std::function<std::unique_ptr<Window>(QObject* owner)>;

    static LayoutRegistry& shared();

    void registerViewLayout(const QString& name, ViewBuilder builder) { views_.insert(name, std::move(builder)); }
    void registerWindowLayout(const QString& name, WindowBuilder builder) { windows_.insert(name, std::move(builder)); }
    void unregisterLayout(const QString& name)
    {
        views_.remove(name);
        windows_.remove(name);
    }
    bool hasViewLayout(const QString& name) const { return views_.contains(name); }
    bool hasWindowLayout(const QString& name) const { return windows_.contains(name); }

    // The built top view (owned by the caller), or null when no such layout exists.
    View* buildView(const QString& name, QObject* owner) const;
    std::unique_ptr<Window> buildWindow(const QString& name, QObject* owner) const;

private:
    QHash<QString, ViewBuilder> views_;
    QHash<QString, WindowBuilder> windows_;
};

} // namespace platform::ui
