#include "app/transactions/forms/TransactionFormHooks.h"

#include "core/foundation/Logging.h"

namespace {
std::function<void()>& reminder()
{
    static std::function<void()> fn;
    return fn;
}
} // namespace

void TransactionFormHooks::showOtherPlatformsReminder()
{
    if (reminder())
        reminder()();
    else
        logMessage("General", LogLevel::Info, "Other-platforms reminder asked; none installed");
}

void TransactionFormHooks::setOtherPlatformsReminder(std::function<void()> fn)
{
    reminder() = std::move(fn);
}
