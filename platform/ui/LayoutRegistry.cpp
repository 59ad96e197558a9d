/*
 * Finds a builder by name and runs it for the owner; views and windows have separate tables, so
 * one name may stand in both.
 */
#include "platform/ui/LayoutRegistry.h"

#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace platform::ui {

LayoutRegistry& LayoutRegistry::shared()
{
    // Made on the first call, so static initializers can register.
    static LayoutRegistry r;
    return r;
}

View* LayoutRegistry::buildView(const QString& name, QObject* owner) const
{
    auto it = views_.constFind(name);
    if (it == views_.constEnd())
        return nullptr;
    return it.value()(owner);
}

std::unique_ptr<Window> LayoutRegistry::buildWindow(const QString& name, QObject* owner) const
{
    auto it = windows_.constFind(name);
    if (it == windows_.constEnd())
        return nullptr;
    return it.value()(owner);
}

} // namespace platform::ui
