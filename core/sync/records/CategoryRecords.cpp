// Category records: "<objectData objectGID name imageFilename displayOrder
// parentCategoryGID type>". The create path keeps the tree's two rules: a
// parent that gets its first child hands its directly booked expenses and
// income to its "Other" child (local changes, sent to the server), and a name
// that exists under the same parent is made distinct.
//
// A parent has one "Other" child on every device: the one under the GID
// derived from the parent's ("<parent GID>-other"). An "Other" of another GID
// (made by an older writer) meets it here, whichever arrives second: the one
// of the other GID hands its lines to the derived one and is deleted, here
// and at the service, and the merge is remembered, so that a record still
// naming it books on the derived one and is sent again in that form.
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Category.h"
#include "core/model/DataAccessor.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "core/model/ScheduledTransactionHandler.h"
#include "core/sync/engine/SyncCommitQueue.h"
#include "core/sync/records/EntityRecords.h"
#include "core/sync/records/RecordSupport.h"
#include "platform/foundation/UserDefaults.h"

namespace sync_records {
namespace {

struct CategoryRecord {
    QString gid;
    QString name;
    QString image;
    std::shared_ptr<TLCategory> parent;
    qint64 displayOrder = 0;
    int type = 0;
    bool deleted = false;
};

CategoryRecord readCategory(SyncApplyContext& context, const SyncCommandDTO& command)
{
    const auto r = readerOf(context, command);
    CategoryRecord c;
    c.gid = command.objectGID;
    c.name = r.textOrEmpty(QStringLiteral("name"));
    c.image = r.textOrEmpty(QStringLiteral("imageFilename"));
    c.parent = std::dynamic_pointer_cast<TLCategory>(r.reference(QStringLiteral("parentCategoryGID")));
    c.displayOrder = r.integer(QStringLiteral("displayOrder"));
    c.type = int(r.integer(QStringLiteral("type")));
    c.deleted = r.boolean(QStringLiteral("deleted"));
    return c;
}

// The expenses and income booked on the parent itself move to its "Other"
// child before the parent gets a child of its own.
void moveParentTransactionsToOther(SyncApplyContext& context, const std::shared_ptr<TLCategory>& parent)
{
    const auto booked = parent->transactionsArray();
    if (booked.empty())
        return;
    TrackingOnScope tracking(context);
    auto other = parentsOtherCategory(context, parent);
    if (!other)
        return;
    for (const auto& object : booked) {
        auto transaction = std::dynamic_pointer_cast<Transaction>(object);
        if (!transaction || !(transaction->isWithdraw() || transaction->isDeposit()) || transaction->isTransfer())
            continue;
        transaction->saveObjectDataXML();
        for (const auto& assignment : transaction->categoriesAssigments())
            if (assignment->category() == parent)
                assignment->setCategory(other);
        context.facade.postNotificationName(tallora_events::TransactionChanged, transaction);
    }
}

void moveToDeletedContainer(SyncApplyContext& context, const std::shared_ptr<TLCategory>& category)
{
    TrackingOnScope tracking(context);
    context.facade.moveDeletedCategoryToDeletedParentCategoryContainer(category);
}

// The merged "Other" GIDs of this device, each with the GID that took its
// place.
const QString kMergedOthersKey = QStringLiteral("SYNC_MERGED_OTHER_CATEGORIES");

void rememberMergedCategory(const QString& gid, const QString& survivorGID)
{
    auto defaults = UserDefaults::standardUserDefaults();
    QVariantMap merged = defaults->dictionaryForKey(kMergedOthersKey);
    merged.insert(gid, survivorGID);
    defaults->setObject(merged, kMergedOthersKey);
    defaults->synchronize();
}

QString derivedOtherGID(const std::shared_ptr<TLCategory>& parent)
{
    return parent ? parent->GID() + QStringLiteral("-other") : QString();
}

bool isOtherName(const QString& name)
{
    return sameTrimmedName(name, LSTR(QStringLiteral("CATEGORY_NAME_Other")));
}

// The parent's "Other" child under the derived GID, or the one of another
// GID; none when the parent has neither.
std::shared_ptr<TLCategory> localOtherChild(const std::shared_ptr<TLCategory>& parent, bool derived, const QString& except = QString())
{
    if (!parent)
        return nullptr;
    const QString want = derivedOtherGID(parent);
    for (const auto& child : parent->childCategories()) {
        if (!child || child->GID() == except)
            continue;
        if (derived ? child->GID() == want : (child->GID() != want && isOtherName(child->name())))
            return child;
    }
    return nullptr;
}

// Every line booked on `from` goes to `into` (each owner's change is sent),
// then `from` is deleted here and at the service, and the merge is kept.
void mergeOtherInto(SyncApplyContext& context, const std::shared_ptr<TLCategory>& from, const std::shared_ptr<TLCategory>& into)
{
    // One with children of its own is a category the user made, not an "Other".
    if (!from || !into || from == into || from->childCategoriesCount() > 0)
        return;
    TrackingOnScope tracking(context);
    std::vector<std::shared_ptr<Object>> owners;
    for (const auto& line : from->categoryAssigments()) {
        std::shared_ptr<Object> owner = line->transaction();
        if (!owner)
            owner = line->scheduledTransacition();
        if (auto t = std::dynamic_pointer_cast<Transaction>(owner))
            t->saveObjectDataXML();
        else if (auto s = std::dynamic_pointer_cast<ScheduledTransactionHandler>(owner))
            s->saveObjectDataXML();
        line->setCategory(into);
        if (owner && std::find(owners.begin(), owners.end(), owner) == owners.end())
            owners.push_back(owner);
    }
    for (const auto& owner : owners)
        context.facade.postNotificationName(std::dynamic_pointer_cast<Transaction>(owner) ? tallora_events::TransactionChanged
                                                                                          : tallora_events::ScheduledTransactionChanged,
                                            owner);
    const QString gid = from->GID();
    logMessage("Sync", LogLevel::Info, "Category '%@' merged into the parent's own Other '%@'.", gid, into->GID());
    context.facade.deleteCategory(from);
    rememberMergedCategory(gid, into->GID());
}

bool createCategory(SyncApplyContext& context, SyncCommandDTO& command)
{
    const CategoryRecord c = readCategory(context, command);
    if (!mergedCategorySurvivor(c.gid).isEmpty())
        return true;  // merged into the parent's own "Other"; its record is of no use here
    auto category = std::dynamic_pointer_cast<TLCategory>(SyncRecordReader::objectOfUser(context.facade, c.gid, context.user));
    if (category) {
        context.facade.updateCategory(category, c.name, c.image, c.parent, true);
    } else {
        if (c.parent)
            moveParentTransactionsToOther(context, c.parent);
        // The derived "Other" arriving where an older one stands: it takes
        // that one's place below, so its name is no duplicate.
        const bool isDerivedOther = c.parent && c.gid == derivedOtherGID(c.parent);
        auto olderOther = isDerivedOther ? localOtherChild(c.parent, false) : nullptr;
        QString name = c.name;
        if (c.parent && !olderOther)
            for (const auto& sibling : context.user->categoriesFlatArray())
                if (sibling && sibling->parentCategory() == c.parent && sameTrimmedName(sibling->name(), c.name)) {
                    name = duplicateEntryName(c.name);
                    break;
                }
        category = std::dynamic_pointer_cast<TLCategory>(
            context.facade.dataAccessor()->createCategoryWithName(name, c.image, c.parent, c.displayOrder, c.type));
        if (!category)
            return false;
        category->setGID(c.gid);
        category->setUser(context.user);
        context.facade.postNotificationName(tallora_events::NewCategoryCreated, category);
        if (olderOther)
            mergeOtherInto(context, olderOther, category);
    }
    if (c.deleted)
        moveToDeletedContainer(context, category);
    category->setDisplayOrder(c.displayOrder);
    // An "Other" of another GID under a parent that has the derived one: it
    // is merged into that one.
    if (!c.deleted && c.parent && c.gid != derivedOtherGID(c.parent) && isOtherName(c.name) && category->parentCategory() == c.parent)
        if (auto derived = localOtherChild(c.parent, true))
            mergeOtherInto(context, category, derived);
    return true;
}

bool editCategory(SyncApplyContext& context, SyncCommandDTO& command, const std::shared_ptr<SyncObject>& object)
{
    auto category = std::dynamic_pointer_cast<TLCategory>(object);
    if (!category)
        return false;
    const CategoryRecord c = readCategory(context, command);
    // A parent that is the category itself or below it would close a loop:
    // the category then stays where it is.
    bool loops = false;
    for (auto p = c.parent; p && !loops; p = p->parentCategory())
        loops = p == category;
    if (!loops)
        category->setParentCategory(c.parent);
    else
        logMessage("Sync", LogLevel::Warning, "Category record would put the category below itself; parent kept. GID='%@'", c.gid);
    category->setName(c.name);
    category->setImageFileName(c.image);
    if (category->displayOrder() != c.displayOrder) {
        category->setDisplayOrder(c.displayOrder);
        context.facade.postNotificationName(tallora_events::CategoryDisplayOrderChanged, category);
    }
    context.facade.postNotificationName(tallora_events::CategoryUpdated, category);
    if (c.deleted)
        moveToDeletedContainer(context, category);
    category->setGID(c.gid);
    if (!c.deleted && c.parent && c.gid != derivedOtherGID(c.parent) && isOtherName(c.name) && category->parentCategory() == c.parent)
        if (auto derived = localOtherChild(c.parent, true))
            mergeOtherInto(context, category, derived);
    return true;
}

bool deleteCategory(SyncApplyContext& context, const std::shared_ptr<SyncObject>& object)
{
    auto category = std::dynamic_pointer_cast<TLCategory>(object);
    return category && context.facade.deleteCategory(category);
}

} // namespace

QString mergedCategorySurvivor(const QString& gid)
{
    if (gid.isEmpty())
        return QString();
    return UserDefaults::standardUserDefaults()->dictionaryForKey(kMergedOthersKey).value(gid).toString();
}

std::shared_ptr<TLCategory> categoryOfRecord(SyncApplyContext& context, const QString& gid, const QString& referringGID)
{
    if (gid.isEmpty())
        return nullptr;
    if (auto found = std::dynamic_pointer_cast<TLCategory>(
            SyncRecordReader::objectOfUser(context.facade, gid, context.user, TLCategory::entityName())))
        return found;
    // A merged "Other": the one that took its place, and the record is sent
    // again naming that one.
    if (const QString survivor = mergedCategorySurvivor(gid); !survivor.isEmpty())
        if (auto found = std::dynamic_pointer_cast<TLCategory>(
                SyncRecordReader::objectOfUser(context.facade, survivor, context.user, TLCategory::entityName()))) {
            addToForceResync(context, referringGID);
            return found;
        }
    return std::dynamic_pointer_cast<TLCategory>(context.facade.fetchCategoryWithBadGID(gid, context.user, referringGID));
}

bool processUpdateCommandCategory(SyncApplyContext& context, SyncCommandDTO& command)
{
    return processWithFrame(context, command, true, &createCategory, &editCategory, &deleteCategory);
}

} // namespace sync_records
