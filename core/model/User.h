#pragma once
// The user: owner of accounts, categories, payees, tags and the rest.
// (The user's own attributes and operations are added with the users' part.)
#include "core/model/SyncObject.h"

class TLAccount;
class TLCategory;
class Payee;
class Tag;
class SyncCommand;
class CommonSettings;
class Budget;

class User : public SyncObject {
public:
    TL_ENTITY(User, "User")
    TL_TO_MANY(TLAccount, accounts, Accounts)
    TL_TO_MANY(Budget, budgets, Budgets)
    TL_TO_MANY(TLCategory, categories, Categories)
    TL_TO_MANY(Payee, payees, Payees)
    TL_TO_MANY(Tag, tags, Tags)
    TL_TO_MANY(SyncCommand, syncCommands, SyncCommands)
    TL_TO_ONE(CommonSettings, reverseCommonSettingsCurrentUser, setReverseCommonSettingsCurrentUser)
};

using UserPtr = std::shared_ptr<User>;
