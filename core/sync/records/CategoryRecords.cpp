// Category records: "<objectData objectGID name imageFilename displayOrder
// parentCategoryGID type>". The create path keeps the tree's two rules: a
// parent that gets its first child hands its directly booked expenses and
// income to its "Other" child (local changes, sent to the server), and a name
// that exists under the same parent is made distinct.
#include "core/foundation/Logging.h"
#include "core/manager/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Category.h"
#include "core/model/DataAccessor.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "core/sync/engine/SyncCommitQueue.h"
#include "core/sync/records/EntityRecords.h"
#include "core/sync/records/RecordSupport.h"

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

bool createCategory(SyncApplyContext& context, SyncCommandDTO& command)
{
    const CategoryRecord c = readCategory(context, command);
    auto category = std::dynamic_pointer_cast<TLCategory>(SyncRecordReader::objectOfUser(context.facade, c.gid, context.user));
    if (category) {
        context.facade.updateCategory(category, c.name, c.image, c.parent, true);
    } else {
        if (c.parent)
            moveParentTransactionsToOther(context, c.parent);
        QString name = c.name;
        if (c.parent)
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
    }
    if (c.deleted)
        moveToDeletedContainer(context, category);
    category->setDisplayOrder(c.displayOrder);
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
    return true;
}

bool deleteCategory(SyncApplyContext& context, const std::shared_ptr<SyncObject>& object)
{
    auto category = std::dynamic_pointer_cast<TLCategory>(object);
    return category && context.facade.deleteCategory(category);
}

} // namespace

bool processUpdateCommandCategory(SyncApplyContext& context, SyncCommandDTO& command)
{
    return processWithFrame(context, command, true, &createCategory, &editCategory, &deleteCategory);
}

} // namespace sync_records
