// Satellite data of a transaction: receipt images, the category split and
// tags. The calling operation frames these with its snapshot and save.
#include "core/manager/TalloraManager.h"

#include "core/foundation/Logging.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/foundation/TalloraEvents.h"

#include "core/model/Category.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/Tag.h"
#include "core/model/Transaction.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Names are folded to lower case, so the tag helpers below treat "Food" and "food" as the same
// tag.
QSet<QString> lowerNames(const std::vector<std::shared_ptr<Tag>>& tags)
{
    QSet<QString> out;
    for (const auto& tag : tags)
        out.insert(tag->name().toLower());
    return out;
}

} // namespace

// Returns false when at least one picture could not be stored. Entries left out for want of a file
// or of data do not count as failures, and a null transaction or an empty list is a success with
// nothing done. Pictures stored before or after a failed one stay attached, so false does not mean
// that nothing was added.
bool TalloraManager::addImages(const std::vector<TransactionImageSource>& images, const std::shared_ptr<Transaction>& transaction)
{
    if (!transaction || images.empty())
        return true;
    // Asked once, and only for a transaction with pictures: the question
    // goes to the receipt services' sign-in, too slow to ask for each of
    // the thousands of transactions an import makes without one.
    auto sync = FacadeSubsystems::sync();
    // Stays unset until a picture has been stored, so a list whose entries are all skipped does
    // not ask the sign-in question at all.
    std::optional<bool> queueUploads;
    int notSaved = 0;
    for (size_t i = 0; i < images.size(); ++i) {
        QByteArray data;
        if (const auto* image = std::get_if<std::shared_ptr<Image>>(&images[i])) {
            // A copy of a picture that is not here (not yet downloaded) would
            // be the empty one: it is left out rather than stored blank.
            if (!*image || !(*image)->hasPicture()) {
                logMessage("General", LogLevel::Warning, "A receipt without its file was not copied: %@",
                           *image ? (*image)->imageUrlStr() : QString());
                continue;
            }
            data = (*image)->imageData();
        } else {
            data = std::get<QByteArray>(images[i]);
        }
        if (data.isEmpty())
            continue;
        // The number passed on is the entry's index in the incoming list, so skipped entries leave
        // gaps: with the second of three left out, the other two get 0 and 2. It starts at 0 on
        // each call, whatever pictures the transaction already holds.
        auto created = m_dataAccessor->createImage(data, static_cast<qint64>(i));
        if (!created) {
            ++notSaved;
            continue;
        }
        transaction->addImagesObject(created);
        const QString path = created->imageAbsolutePath();
        if (!queueUploads)
            queueUploads = sync && sync->isReceiptStorageSignedIn();
        // The queue is given a path, so a picture is queued when its file is really on disk.
        // queueUploads is false when there is no sync object, which also guards the call below.
        if (*queueUploads && !path.isEmpty() && QFileInfo::exists(path))
            sync->addReceiptToSyncQueue(path, ReceiptSyncOperation::Upload);
    }
    if (notSaved == 0)
        return true;
    logMessage("General", LogLevel::Error, "%@ picture(s) of transaction %@ could not be saved", QString::number(notSaved), transaction->GID());
    postNotificationName(tallora_events::ReceiptImageNotSaved, transaction);
    return false;
}

// Brings the pictures to the given list by difference, comparing pointers and not contents. With A
// and B held and B and C given, B is untouched, C is added and A is deleted. New entries go
// through addImages, which makes a fresh Image from the bytes, so the transaction does not hold
// the object that was passed in.
void TalloraManager::setImagesObjects(const std::vector<std::shared_ptr<Image>>& images, const std::shared_ptr<Transaction>& transaction)
{
    if (!transaction)
        return;
    const auto current = transaction->images();
    std::vector<TransactionImageSource> toAdd;
    for (const auto& image : images) {
        if (std::find(current.begin(), current.end(), image) == current.end())
            toAdd.emplace_back(image);
    }
    // Worked out before addImages runs: the copies it makes are not in the given list and would
    // otherwise be taken for pictures to remove.
    std::vector<std::shared_ptr<Image>> toRemove;
    for (const auto& image : current) {
        if (std::find(images.begin(), images.end(), image) == images.end())
            toRemove.push_back(image);
    }
    addImages(toAdd, transaction);
    for (const auto& image : toRemove) {
        // Detached first, so the transaction no longer lists the picture when it is deleted.
        transaction->removeImagesObject(image);
        m_dataAccessor->deleteImage(image);
    }
}

// Adds lines without an amount, numbered from 0 by their place in the list. Existing lines stay,
// so a caller that replaces a split calls removeAllCategoriesFromTransaction first.
bool TalloraManager::addCategories(const std::vector<std::shared_ptr<TLCategory>>& categories, const std::shared_ptr<Transaction>& transaction)
{
    if (!transaction)
        return true;
    for (size_t i = 0; i < categories.size(); ++i) {
        if (auto line = m_dataAccessor->createCategoryAssigmentForCategory(categories[i], static_cast<qint64>(i)))
            transaction->addCategoriesAssigmentsObject(line);
    }
    return true;
}

bool TalloraManager::addCategories(const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& money,
                                   const std::shared_ptr<Transaction>& transaction)
{
    if (!transaction)
        return true;
    for (size_t i = 0; i < categories.size(); ++i) {
        // Amounts pair with categories by index. A short list gives the rest 0 instead of reading
        // past its end: three categories with 5 and 7 get 5, 7 and 0. Surplus amounts are ignored.
        const double amount = i < money.size() ? money[i] : 0.0;
        if (auto line = m_dataAccessor->createCategoryAssigmentForCategory(categories[i], amount, static_cast<qint64>(i)))
            transaction->addCategoriesAssigmentsObject(line);
    }
    return true;
}

void TalloraManager::removeAllCategoriesFromTransaction(const std::shared_ptr<Transaction>& transaction)
{
    if (!transaction)
        return;
    // This own copy keeps the lines reachable for the second loop, after the transaction has let
    // go of them.
    const auto lines = transaction->categoriesAssigments();
    for (const auto& line : lines)
        transaction->removeCategoriesAssigmentsObject(line);
    for (const auto& line : lines)
        m_dataAccessor->deleteManagedObject(line);
}

// Works for an owner that offers tags() and addTagsObject(), here transactions and scheduled
// transactions. A name without a tag is created if create is set and dropped otherwise.
template <typename Owner>
static void addTagsTo(TalloraManager& facade, const QStringList& names, const std::shared_ptr<Owner>& owner, bool create)
{
    if (!owner)
        return;
    const QSet<QString> present = lowerNames(owner->tags());
    for (const QString& name : names) {
        if (present.contains(name.toLower()))
            continue;
        auto tag = facade.tagWithName(name);
        if (!tag && create)
            tag = facade.createTagForUser(facade.getUser(), name);
        if (tag)
            owner->addTagsObject(tag);
    }
}

// Takes off the unwanted tags, then lets addTagsTo add the missing ones, so a tag that stays is
// not removed and put back. With Food and Car held and "food" and "Home" given, Car goes, Food
// stays and Home is added.
template <typename Owner>
static void setTagsTo(TalloraManager& facade, const QStringList& names, const std::shared_ptr<Owner>& owner, bool create)
{
    if (!owner)
        return;
    QSet<QString> wanted;
    for (const QString& name : names)
        wanted.insert(name.toLower());
    for (const auto& tag : owner->tags()) {
        if (!wanted.contains(tag->name().toLower()))
            owner->removeTagsObject(tag);
    }
    addTagsTo(facade, names, owner, create);
}

void TalloraManager::addTagsNames(const QStringList& names, const std::shared_ptr<Transaction>& transaction, bool shouldCreateMissingTags)
{
    addTagsTo(*this, names, transaction, shouldCreateMissingTags);
}

void TalloraManager::setTagsNames(const QStringList& names, const std::shared_ptr<Transaction>& transaction, bool shouldCreateMissingTags)
{
    setTagsTo(*this, names, transaction, shouldCreateMissingTags);
}

void TalloraManager::addTagsNames(const QStringList& names, const std::shared_ptr<ScheduledTransactionHandler>& scheduled,
                                  bool shouldCreateMissingTags)
{
    if (names.isEmpty())
        return;
    addTagsTo(*this, names, scheduled, shouldCreateMissingTags);
}

void TalloraManager::setTagsNames(const QStringList& names, const std::shared_ptr<ScheduledTransactionHandler>& scheduled,
                                  bool shouldCreateMissingTags)
{
    // An empty list is passed on here, unlike in addTagsNames, because it means that all tags are
    // to be taken off.
    setTagsTo(*this, names, scheduled, shouldCreateMissingTags);
}

std::shared_ptr<TLCategory> TalloraManager::getCategoryWithMaxAmount(const std::vector<std::shared_ptr<TLCategory>>& categories,
                                                                     const std::vector<double>& money)
{
    if (categories.empty())
        return nullptr;
    if (money.empty())
        return categories.front();
    // The amount largest in size is either the maximum or the minimum, so these two are enough.
    // For -50 and 20 the minimum wins and the first category is picked; for 30 and -30 the sizes
    // tie and the minimum wins again, which gives the second.
    const auto [minIt, maxIt] = std::minmax_element(money.begin(), money.end());
    const double picked = std::fabs(*maxIt) > std::fabs(*minIt) ? *maxIt : *minIt;
    const size_t index = static_cast<size_t>(std::find(money.begin(), money.end(), picked) - money.begin());
    // Arrays of different lengths: an index past the categories falls back to the first.
    if (index >= categories.size() || !categories[index])
        return categories.front();
    return categories[index];
}

QStringList TalloraManager::getOnlineLinksFromCategories(const std::vector<std::shared_ptr<TLCategory>>& categories,
                                                         const std::vector<double>& money, bool removeObtainedLinks)
{
    auto category = getCategoryWithMaxAmount(categories, money);
    if (!category)
        return {};
    // The links are copied before the category is cleared, so the caller receives them even when
    // removeObtainedLinks takes them off the category.
    const QStringList links = category->getOnlineLinkIDs();
    if (removeObtainedLinks)
        category->removeAllOnlineLinkIDs();
    return links;
}
