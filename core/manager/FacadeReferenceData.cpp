#include "core/manager/FacadeReferenceData.h"

#include "core/manager/TalloraManager.h"

bool FacadeReferenceData::deleteAccount(const ObjectPtr&) { return false; }

bool FacadeReferenceData::deleteAccountGroup(const ObjectPtr&) { return false; }

void FacadeReferenceData::createInitialCategoriesForUser(const std::shared_ptr<User>& user)
{
    if (auto* facade = TalloraManager::existingSharedManager())
        facade->createInitialCategoriesForUser(user);
}

void FacadeReferenceData::renameInitialCategoriesNames()
{
    if (auto* facade = TalloraManager::existingSharedManager())
        facade->renameInitialCategoriesNames();
}
