#include "core/manager/FacadeModelAccess.h"

#include "core/foundation/Logging.h"
#include "core/model/User.h"


namespace facade_model {

std::optional<QString> syncPassword(const std::shared_ptr<ManagedObject>& user)
{
    auto u = std::dynamic_pointer_cast<User>(user);
    return u ? u->syncPassword() : std::nullopt;
}

bool setSyncPassword(const std::shared_ptr<ManagedObject>& user, const std::optional<QString>& password)
{
    auto u = std::dynamic_pointer_cast<User>(user);
    if (!u)
        return false;
    u->setSyncPassword(password);
    return true;
}

std::optional<QString> protectionPassword(const std::shared_ptr<ManagedObject>& user)
{
    auto u = std::dynamic_pointer_cast<User>(user);
    return u ? u->protectionPassword() : std::nullopt;
}

bool setProtectionPassword(const std::shared_ptr<ManagedObject>& user, const std::optional<QString>& pin)
{
    auto u = std::dynamic_pointer_cast<User>(user);
    if (!u)
        return false;
    u->setProtectionPassword(pin);
    return true;
}

} // namespace facade_model
