/*
 * Reaches the user entity's own accessors for the sync password and the PIN verifier from a plain
 * managed object, by a checked cast to User. With null or another entity, reads give an empty
 * result and writes return false.
 */
#include "core/manager/FacadeModelAccess.h"

#include "core/foundation/Logging.h"
#include "core/model/User.h"


namespace facade_model {

std::optional<QString> syncPassword(const std::shared_ptr<ManagedObject>& user)
{
    auto u = std::dynamic_pointer_cast<User>(user);
    // An empty answer therefore means either no password or no User.
    return u ? u->syncPassword() : std::nullopt;
}

bool setSyncPassword(const std::shared_ptr<ManagedObject>& user, const std::optional<QString>& password)
{
    auto u = std::dynamic_pointer_cast<User>(user);
    if (!u)
        return false;
    u->setSyncPassword(password);
    // True says only that the object was a User and its setter was called.
    return true;
}

QString protectionVerifier(const std::shared_ptr<ManagedObject>& user)
{
    auto u = std::dynamic_pointer_cast<User>(user);
    return u ? u->protectionVerifier() : QString();
}

bool setProtectionVerifier(const std::shared_ptr<ManagedObject>& user, const QString& verifier)
{
    auto u = std::dynamic_pointer_cast<User>(user);
    if (!u)
        return false;
    u->setProtectionVerifier(verifier);
    return true;
}

} // namespace facade_model
