/*
 * Builds two fixed tables of names and callbacks, one for payees and one for tags, through which
 * shared list code reads either sort without knowing its class. Each table is made on the first
 * call and lives until the program ends, so callers may hold a reference to it. The callbacks ask
 * the manager for the current user at the time of the call, so they follow a user switch.
 */
#include "app/categories/ReferenceKind.h"

#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Payee.h"
#include "core/model/Tag.h"
#include "core/model/User.h"

const ReferenceKind& ReferenceKind::payees()
{
    // The values fill the struct's fields by position. The deleted and changed events stand next
    // to each other as strings, so swapping them would still compile.
    static const ReferenceKind kind{
        QStringLiteral("kCellIdentifierPayeeGroup"),
        QStringLiteral("kCellIdentifierPayeeName"),
        true,
        {tallora_events::PayeeCreated, tallora_events::PayeeChanged, tallora_events::PayeeDeleted, tallora_events::UserSwitched},
        tallora_events::PayeeDeleted,
        tallora_events::PayeeChanged,
        [](const ObjectPtr& o) {
            auto p = std::dynamic_pointer_cast<Payee>(o);
            return p ? p->name() : QString();
        },
        [](const ObjectPtr& o) { return bool(std::dynamic_pointer_cast<Payee>(o)); },
        [] {
            // With no current user the list stays empty and the count below is 0.
            std::vector<ObjectPtr> out;
            if (auto user = TalloraManager::sharedManager()->getUser()) {
                for (const auto& p : user->payeesSortedArray())
                    out.push_back(p);
            }
            return out;
        },
        [] {
            auto user = TalloraManager::sharedManager()->getUser();
            return user ? long(user->payeesCount()) : 0L;
        },
    };
    return kind;
}

const ReferenceKind& ReferenceKind::tags()
{
    static const ReferenceKind kind{
        QStringLiteral("kCellIdentifierTagGroup"),
        QStringLiteral("kCellIdentifierTagName"),
        false,
        {tallora_events::TagCreated, tallora_events::TagChanged, tallora_events::TagDeleted, tallora_events::UserSwitched},
        tallora_events::TagDeleted,
        tallora_events::TagChanged,
        [](const ObjectPtr& o) {
            auto t = std::dynamic_pointer_cast<Tag>(o);
            return t ? t->name() : QString();
        },
        [](const ObjectPtr& o) { return bool(std::dynamic_pointer_cast<Tag>(o)); },
        [] {
            std::vector<ObjectPtr> out;
            if (auto user = TalloraManager::sharedManager()->getUser()) {
                // Tags are handed on in the order tagsArray gives.
                for (const auto& t : user->tagsArray())
                    out.push_back(t);
            }
            return out;
        },
        [] {
            auto user = TalloraManager::sharedManager()->getUser();
            return user ? long(user->tagsCount()) : 0L;
        },
    };
    return kind;
}
