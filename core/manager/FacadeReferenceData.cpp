#include "core/manager/FacadeReferenceData.h"

#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/User.h"

bool FacadeReferenceData::deleteAccount(const ObjectPtr& account)
{
    auto* facade = TalloraManager::existingSharedManager();
    auto tlAccount = std::dynamic_pointer_cast<TLAccount>(account);
    if (!facade || !tlAccount)
        return false;
    return facade->deleteAccount(tlAccount);
}

bool FacadeReferenceData::deleteAccountGroup(const ObjectPtr&) { return false; }

void FacadeReferenceData::createInitialCategoriesForUser(const std::shared_ptr<User>& user)
{
    if (!user)
        return;
    auto* facade = TalloraManager::existingSharedManager();
    if (facade && facade->dataAccessor() && facade->dataAccessor()->managedObjectContext() == user->managedObjectContext()) {
        facade->createInitialCategoriesForUser(user);
        return;
    }
    // The first user is made while the shared facade is still starting:
    // build the tree through a facade over the user's own context; the
    // start-up's save stores it.
    if (auto* context = user->managedObjectContext())
        if (auto starting = TalloraManager::initWithManagedObjectContext(context))
            starting->createInitialCategoriesForUser(user);
}

void FacadeReferenceData::renameInitialCategoriesNames()
{
    if (auto* facade = TalloraManager::existingSharedManager())
        facade->renameInitialCategoriesNames();
}
