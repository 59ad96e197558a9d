// Tags: created by name without duplicates, renamed and deleted with the
// budgets' tag expressions kept in step, and found by name.
#include "core/foundation/Logging.h"
#include "core/foundation/StringExtensions.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/FetchHelper.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/Tag.h"
#include "core/model/Transaction.h"
#include "core/model/User.h"

// Works on a user's tag list and compares names in three ways: folded when a tag is about to be
// created, lower-cased or exact when a tag of the current user is looked up. Creation asks the
// folded lookup first and makes an object only on a miss. Renaming and deleting pass the name on
// to the budgets subsystem as text, so they need it while it can still be read from the tag.
std::shared_ptr<Tag> TalloraManager::fetchTagWithName(const QString& name, const std::shared_ptr<User>& user)
{
    if (!user || name.isEmpty())
        return nullptr;
    const QString wanted = FetchHelper::foldedName(name);
    for (const auto& t : user->tags())
        if (FetchHelper::foldedNameEquals(t->name(), wanted))
            return t;
    return nullptr;
}

std::shared_ptr<Tag> TalloraManager::createTagForUser(const std::shared_ptr<User>& user, const QString& nameIn)
{
    const QString name = trimWhitespace(nameIn);
    if (name.isEmpty() || !m_dataAccessor)
        return nullptr;
    // A hit is returned without an event or a save, so a caller can't tell from the result whether
    // the tag is new.
    if (auto existing = fetchTagWithName(name, user)) {
        logMessage("General", LogLevel::Info, "Tag with same name '%@' already exist.", name);
        return existing;
    }
    // Checked before the object is made, so a name that yields no GID leaves no half-filled tag
    // behind.
    const auto base = Tag::generateGIDForTagName(name);
    if (!base)
        return nullptr;
    auto tag = m_dataAccessor->createManagedObject<Tag>();
    if (!tag)
        return nullptr;
    tag->setName(name);
    tag->setGID(firstFreeGID(*base));
    tag->setUser(user);
    if (!saveData())
        return nullptr;
    postNotificationName(tallora_events::TagCreated, tag);
    return tag;
}

std::shared_ptr<Tag> TalloraManager::updateTag(const std::shared_ptr<Tag>& tag, const QString& name)
{
    if (!tag)
        return nullptr;
    tag->saveObjectDataXML();
    // Copied before setName, because the budgets need both the old and the new name.
    const QString oldName = tag->name();
    tag->setName(trimWhitespace(name));
    // The budgets' tag expressions name the tag by its old name.
    if (auto budgets = FacadeSubsystems::budgets(); budgets && oldName != tag->name())
        budgets->updateBudgetsTagsPredicatesForChangedTag(oldName, tag->name());
    postNotificationName(tallora_events::TagChanged, tag);
    return saveData() ? tag : nullptr;
}

void TalloraManager::deleteTag(const std::shared_ptr<Tag>& tag)
{
    if (!tag || !m_dataAccessor)
        return;
    tag->setUser(nullptr);
    // Kept in locals: the loops detach the tag from these transactions, and both lists are walked
    // again after the deletion to announce the changes.
    const auto transactions = tag->transactions();
    const auto scheduled = tag->scheduledTransactions();
    for (const auto& t : transactions) {
        t->saveObjectDataXML();
        t->removeTagsObject(tag);
    }
    for (const auto& s : scheduled) {
        s->saveObjectDataXML();
        s->removeTagsObject(tag);
    }
    // The event and the budget update come before deleteManagedObject, while the tag's name can
    // still be read.
    postNotificationName(tallora_events::TagDeleted, tag);
    if (auto budgets = FacadeSubsystems::budgets())
        budgets->updateBudgetsTagsPredicatesForDeletedTag(tag->name());
    m_dataAccessor->deleteManagedObject(tag);
    for (const auto& t : transactions)
        postNotificationName(tallora_events::TransactionChanged, t);
    for (const auto& s : scheduled)
        postNotificationName(tallora_events::ScheduledTransactionChanged, s);
    saveData();
}

void TalloraManager::deleteTags(const std::vector<std::shared_ptr<Tag>>& tags)
{
    {
        // The inner block ends the pause before UserSwitched is posted. Every deleteTag saves for
        // itself.
        ExternalNotificationsPause pause(*this);
        for (const auto& t : tags)
            deleteTag(t);
    }
    postNotificationName(tallora_events::UserSwitched, getUser());
}

std::shared_ptr<Tag> TalloraManager::tagWithName(const QString& name)
{
    auto user = getUser();
    if (!user)
        return nullptr;
    // Only case is evened out: "FOOD" finds "Food", but " food" with a leading space does not.
    const QString wanted = name.toLower();
    for (const auto& t : user->tags())
        if (t->name().toLower() == wanted)
            return t;
    return nullptr;
}

std::shared_ptr<Tag> TalloraManager::tagWithNameCaseSensitive(const QString& name)
{
    auto user = getUser();
    if (!user)
        return nullptr;
    for (const auto& t : user->tags())
        if (t->name() == name)
            return t;
    return nullptr;
}
