#pragma once
// The facade's own reference-data operations offered to the facade's
// start-up and user handling: the initial category tree and its
// re-localisation. Plug it in with FacadeSubsystems::setReferenceData().
#include "core/manager/FacadeSubsystems.h"

class FacadeReferenceData : public ReferenceDataSubsystem {
public:
    // Account deletion is the shared facade's (false without one). Group
    // deletion answers false and the store's delete rules apply.
    bool deleteAccount(const ObjectPtr& account) override;
    bool deleteAccountGroup(const ObjectPtr& group) override;
    void createInitialCategoriesForUser(const std::shared_ptr<User>& user) override;
    void renameInitialCategoriesNames() override;
};
