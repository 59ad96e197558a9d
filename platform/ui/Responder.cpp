#include "platform/ui/Responder.h"

namespace platform::ui {

bool Responder::tryToPerform(const QString& name, Responder* sender)
{
    auto it = actions_.constFind(name);
    if (it == actions_.constEnd())
        return false;
    // Copy: the handler may unregister itself or destroy this responder.
    Action a = it.value();
    a(sender);
    return true;
}

Responder* Responder::targetForAction(const QString& name)
{
    for (Responder* r = this; r; r = r->nextResponder()) {
        if (r->respondsToAction(name))
            return r;
    }
    return nullptr;
}

} // namespace platform::ui
