/*
 * Implements the category tree and the assignments that tie categories to transactions, scheduled
 * transactions, budgets and history strings. Upward questions such as full name, depth and
 * ancestry rest on parentsArray(), downward ones on allChildCategories(), and both end even if the
 * parent links form a loop. One string list per category, importLinkIDArray, holds plain import
 * links together with online links marked by a four-character tag, and the link methods sort the
 * two kinds by that tag. Ordering goes through sortCategories(), on which display-order
 * renumbering builds. An assignment stores an amount whose sign is settled on reading, from its
 * transaction.
 */
#include "core/model/Category.h"

#include "core/foundation/Logging.h"
#include "core/foundation/StringExtensions.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/CategoryCodes.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/Tag.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "platform/store/FetchRequest.h"

#include <QCoreApplication>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace {

// Describes both entities to the store. The strings are the stored keys, so an attribute name must
// match the one its accessor passes to attributeSlot(), and each relation must name its inverse on
// the other entity.
void declareCategories(ManagedObjectModel& m)
{
    // Deleting a category deletes its whole subtree, through the Cascade rule on childCategories.
    // The other relations here name no rule and take the default.
    m.addEntity(QStringLiteral("Category"), QStringLiteral("SyncObject"), makeObject<TLCategory>())
        .attribute(QStringLiteral("name"), AttributeType::String)
        .attribute(QStringLiteral("imageFileName"), AttributeType::String)
        .attribute(QStringLiteral("displayOrder"), AttributeType::Integer)
        .attribute(QStringLiteral("type"), AttributeType::Integer)
        .attribute(QStringLiteral("importLinkIDArray"), AttributeType::StringList)
        .toOne(QStringLiteral("user"), QStringLiteral("User"), QStringLiteral("categories"))
        .toOne(QStringLiteral("parentCategory"), QStringLiteral("Category"), QStringLiteral("childCategories"))
        .toMany(QStringLiteral("childCategories"), QStringLiteral("Category"), QStringLiteral("parentCategory"), DeleteRule::Cascade)
        .toMany(QStringLiteral("categoryAssigments"), QStringLiteral("CategoryAssigment"), QStringLiteral("category"))
        .toMany(QStringLiteral("connectedPaymentPlansForInterestCategory"), QStringLiteral("PaymentPlan"), QStringLiteral("categoryInterest"))
        .toMany(QStringLiteral("connectedPaymentPlansForPrincipalCategory"), QStringLiteral("PaymentPlan"), QStringLiteral("categoryPrincipal"));
    // The empty second argument means no parent entity, so unlike a category an assignment is not
    // a SyncObject. One assignment can point to any of four kinds of owner, and readers must
    // expect the other relations to be empty.
    m.addEntity(QStringLiteral("CategoryAssigment"), {}, makeObject<CategoryAssigment>())
        .attribute(QStringLiteral("assigmentNumber"), AttributeType::Integer)
        .attribute(QStringLiteral("amount"), AttributeType::Double)
        .toOne(QStringLiteral("category"), QStringLiteral("Category"), QStringLiteral("categoryAssigments"))
        .toOne(QStringLiteral("transaction"), QStringLiteral("Transaction"), QStringLiteral("categoriesAssigments"))
        .toOne(QStringLiteral("scheduledTransacition"), QStringLiteral("ScheduledTransactionHandler"), QStringLiteral("categoriesAssigments"))
        .toOne(QStringLiteral("budget"), QStringLiteral("Budget"), QStringLiteral("categoriesAssigmentsToMonitor"))
        .toOne(QStringLiteral("stringHistoryItem"), QStringLiteral("StringHistoryItem"), QStringLiteral("categoriesAssigments"));
}

// Both tags must stay four characters long, because isOnlineLink() and getOnlineLinkIDs() count on
// that length.
const QString kYodleeTag = QStringLiteral("_YI_");
const QString kSaltEdgeTag = QStringLiteral("_SE_");

bool isOnlineLink(const QString& s)
{
    // Five characters are a tag plus at least one character of identifier: "_YI_7" is an online
    // link, "_YI_" alone is not.
    return s.size() >= 5 && (s.startsWith(kYodleeTag) || s.startsWith(kSaltEdgeTag));
}

} // namespace

TL_REGISTER_ENTITY(declareCategories)

// --- TLCategory ---------------------------------------------------------------

QString TLCategory::storedImageFileName() const
{
    // A function static is shared by all categories and serves one attribute name, so an accessor
    // for another attribute needs a cache of its own.
    static std::atomic<uint64_t> cache{0};
    return stringAt(attributeSlot(cache, "imageFileName"));
}

QString TLCategory::imageFileName() const
{
    return imageBaseFileName(storedImageFileName());
}

void TLCategory::setImageFileName(const QString& v)
{
    static std::atomic<uint64_t> cache{0};
    // A null string clears the attribute, while an empty but non-null string is stored as text.
    setPrimitiveValue(attributeSlot(cache, "imageFileName"), v.isNull() ? QVariant() : QVariant(v));
}

QString TLCategory::objectDataXML() const
{
    auto parent = parentCategory();
    // The values go in through one arg() call, which replaces the markers in a single pass. With
    // chained calls, a category name containing "%3" would itself be filled in. A root category
    // gets an empty parentCategoryGID.
    return QStringLiteral("<objectData objectGID='%1' name='%2' imageFilename='%3' displayOrder='%4' parentCategoryGID='%5' type='%6'></objectData>")
        .arg(xmlValue(GID()), xmlValue(name()), xmlImageFileNameValue(imageFileName()), xmlValue(displayOrder()),
             parent ? xmlValue(parent->GID()) : QString(), xmlValue(type()));
}

// Ancestors from the root down to the direct parent, without the category itself; empty for a
// root.
std::vector<std::shared_ptr<TLCategory>> TLCategory::parentsArray() const
{
    // Walks up until the root, or until a category comes round again.
    std::vector<std::shared_ptr<TLCategory>> chain;
    // Seeding the set with this category keeps it out of its own chain. If A's parent is B and B's
    // parent is A, the chain of A is just B.
    std::unordered_set<const TLCategory*> seen{this};
    for (auto p = parentCategory(); p; p = p->parentCategory()) {
        if (!seen.insert(p.get()).second)
            break;
        chain.push_back(p);
    }
    std::reverse(chain.begin(), chain.end());
    return chain;
}

int TLCategory::parentsCount() const
{
    return int(parentsArray().size());
}

std::shared_ptr<TLCategory> TLCategory::topParent() const
{
    // A root has no top parent and gives null, not itself, so callers must handle that case.
    auto chain = parentsArray();
    return chain.empty() ? nullptr : chain.front();
}

QString TLCategory::fullName() const
{
    // An apple category under Fruit under Food reads "Food > Fruit > Apple".
    // isLinkedWithImportCategory() relies on this exact separator.
    QStringList names;
    for (const auto& p : parentsArray())
        names << p->name();
    names << name();
    return names.join(QStringLiteral(" > "));
}

std::vector<std::shared_ptr<TLCategory>> TLCategory::allChildCategories() const
{
    std::vector<std::shared_ptr<TLCategory>> out;
    // One set serves the whole walk, so a category reached twice is listed once and a loop cannot
    // recurse forever. Each child comes before its own descendants.
    std::unordered_set<const TLCategory*> seen{this};
    std::function<void(const TLCategory*)> walk = [&](const TLCategory* c) {
        for (const auto& child : c->childCategories()) {
            if (!seen.insert(child.get()).second)
                continue;
            out.push_back(child);
            walk(child.get());
        }
    };
    walk(this);
    return out;
}

std::vector<std::shared_ptr<TLCategory>> TLCategory::subcategriesSortedByName() const
{
    return sortCategoriesByName(childCategories());
}

std::vector<std::shared_ptr<TLCategory>> TLCategory::subcategriesSortedByDisplayOrder() const
{
    return sortCategoriesByDisplayOrder(childCategories());
}

void TLCategory::normalizeChildDisplayOrder()
{
    normalizeDisplayOrder(childCategories());
}

// True at any depth below the given category. A category does not count as its own subcategory,
// and null gives false.
bool TLCategory::subcategoryOf(const std::shared_ptr<TLCategory>& category) const
{
    if (!category)
        return false;
    for (const auto& p : parentsArray())
        if (p == category)
            return true;
    return false;
}

std::vector<std::shared_ptr<TLCategory>> TLCategory::commonParentsWithCategory(const std::shared_ptr<TLCategory>& category) const
{
    std::vector<std::shared_ptr<TLCategory>> out;
    if (!category)
        return out;
    auto a = parentsArray();
    auto b = category->parentsArray();
    // Both chains start at their root, so equal positions can be compared directly, and the first
    // difference ends the shared part. Chains Home, Garden, Tools and Home, Garden, Plants share
    // Home and Garden.
    for (size_t i = 0; i < a.size() && i < b.size() && a[i] == b[i]; ++i)
        if (a[i].get() != this && a[i] != category)
            out.push_back(a[i]);
    return out;
}

// Searches direct children alone, ignoring case; with duplicate names the first one found wins.
std::shared_ptr<TLCategory> TLCategory::childCategoryWithName(const QString& n, bool) const
{
    const QString wanted = n.toLower();
    for (const auto& c : childCategories())
        if (c->name().toLower() == wanted)
            return c;
    return nullptr;
}

qint64 TLCategory::assigmentsCountIncludingChilds() const
{
    // Adding up the descendants is sound because allChildCategories() lists each one once and
    // leaves this category out.
    qint64 count = qint64(categoryAssigmentsCount());
    for (const auto& c : allChildCategories())
        count += qint64(c->categoryAssigmentsCount());
    return count;
}

std::vector<std::shared_ptr<Budget>> TLCategory::budgetsArray() const
{
    std::vector<std::shared_ptr<Budget>> out;
    auto u = user();
    if (!u)
        return out;
    // Budgets are found by comparing assignment objects by address: a budget belongs here if one
    // of its monitored assignments is also one of this category's. The set avoids rescanning the
    // category's list for every budget assignment.
    std::unordered_set<const ManagedObject*> mine;
    for (const auto& l : categoryAssigments())
        mine.insert(l.get());
    for (const auto& b : u->budgets())
        for (const auto& l : b->categoriesAssigmentsToMonitor())
            if (mine.count(l.get())) {
                out.push_back(b);
                // One match is enough; going on could list the same budget twice.
                break;
            }
    return out;
}

std::vector<std::shared_ptr<SyncObject>> TLCategory::transactionsArray() const
{
    std::vector<std::shared_ptr<SyncObject>> out;
    for (const auto& l : categoryAssigments()) {
        // Both kinds are read as SyncObject so that they fit one list, with the transaction
        // preferred over the scheduled one. Assignments with neither, such as those of budgets,
        // are skipped. A transaction split into two assignments of this category appears twice.
        if (auto t = l->transaction<SyncObject>())
            out.push_back(t);
        else if (auto s = l->scheduledTransacition<SyncObject>())
            out.push_back(s);
    }
    return out;
}

bool TLCategory::isLinkedWithImportCategory(const QString& n) const
{
    // A stored link must match exactly, case included. Failing that, the full name is compared
    // without case and with colons, so "Food > Fruit" matches "food:fruit".
    if (importLinkIDArray().contains(n))
        return true;
    QString flat = fullName().toLower();
    flat.replace(QStringLiteral(" > "), QStringLiteral(":"));
    return flat == n.toLower();
}

void TLCategory::addImportLinkID(const QString& linkID)
{
    if (linkID.isEmpty())
        return;
    QStringList links = importLinkIDArray();
    // Leaving early on a known link avoids writing an unchanged list to the record.
    if (links.contains(linkID))
        return;
    links << linkID;
    setImportLinkIDArray(links);
}

// The provider prefix is matched exactly, in lower case; any other text gives a null string.
QString TLCategory::onlineLinkTag(const QString& prefix)
{
    if (prefix == QLatin1String("saltedge"))
        return kSaltEdgeTag;
    if (prefix == QLatin1String("yodlee"))
        return kYodleeTag;
    return {};
}

bool TLCategory::isLinkedWithOnlineCategory(const QString& identifier, const QString& prefix) const
{
    if (identifier.isEmpty())
        return false;
    return importLinkIDArray().contains(onlineLinkTag(prefix) + identifier);
}

// Identifier "7" with prefix "yodlee" is stored as "_YI_7". Empty and already linked identifiers
// change nothing.
void TLCategory::addOnlineLinkID(const QString& identifier, const QString& prefix)
{
    if (identifier.isEmpty() || isLinkedWithOnlineCategory(identifier, prefix))
        return;
    QStringList links = importLinkIDArray();
    links << onlineLinkTag(prefix) + identifier;
    setImportLinkIDArray(links);
}

void TLCategory::addOnlineLinkIDsFromArray(const QStringList& identifiers, const QString& prefix)
{
    if (identifiers.isEmpty())
        return;
    // The list is built locally and stored once. Since it grows during the loop, the check below
    // also drops repeats within the given identifiers.
    QStringList links = importLinkIDArray();
    for (const QString& id : identifiers) {
        const QString tagged = onlineLinkTag(prefix) + id;
        if (!links.contains(tagged))
            links << tagged;
    }
    setImportLinkIDArray(links);
}

// Copies the online links this category lacks and leaves the other one unchanged. Plain import
// links are not taken over. The result tells whether anything was added, and without additions
// nothing is written.
bool TLCategory::takeOnlineLinkIDsOf(const TLCategory& other)
{
    QStringList links = importLinkIDArray();
    bool added = false;
    for (const QString& s : other.importLinkIDArray())
        if (isOnlineLink(s) && !links.contains(s)) {
            links << s;
            added = true;
        }
    if (added)
        setImportLinkIDArray(links);
    return added;
}

QStringList TLCategory::getOnlineLinkIDs() const
{
    QStringList out;
    // Cutting four characters turns "_SE_12" into "12". The provider is lost, so an identifier
    // linked under both tags comes out twice.
    for (const QString& s : importLinkIDArray())
        if (isOnlineLink(s))
            out << s.mid(4);
    return out;
}

void TLCategory::removeOnlineLinkID(const QString& identifier)
{
    QStringList links = importLinkIDArray();
    if (identifier.isEmpty() || links.isEmpty())
        return;
    // No provider is given, so the identifier is removed under both tags; a plain import link with
    // the same text stays.
    links.removeAll(kYodleeTag + identifier);
    links.removeAll(kSaltEdgeTag + identifier);
    setImportLinkIDArray(links);
}

void TLCategory::removeAllOnlineLinkIDs()
{
    // Rebuilds the list from what is not an online link, which keeps plain import links in their
    // order.
    QStringList kept;
    for (const QString& s : importLinkIDArray())
        if (!isOnlineLink(s))
            kept << s;
    setImportLinkIDArray(kept);
}

std::vector<std::shared_ptr<TLCategory>> TLCategory::sortCategories(std::vector<std::shared_ptr<TLCategory>> categories,
                                                                    const QString& attributeName, bool ascending)
{
    // Each category's value is read once, not at every comparison.
    const SortDescriptor sort(attributeName, ascending);
    std::vector<std::pair<QVariant, std::shared_ptr<TLCategory>>> keyed;
    keyed.reserve(categories.size());
    for (auto& c : categories) {
        // The key must be read before the next line moves the pointer out, as c is null
        // afterwards.
        QVariant key = valueForKeyPath(c.get(), attributeName);
        keyed.emplace_back(std::move(key), std::move(c));
    }
    // The stable sort keeps categories with equal keys in their incoming order, which
    // normalizeDisplayOrder() needs for repeated positions.
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) { return compareSortValues(a.first, b.first, sort) < 0; });
    // The vector kept its size when its pointers were moved out, so each slot can be refilled by
    // index.
    for (size_t i = 0; i < keyed.size(); ++i)
        categories[i] = std::move(keyed[i].second);
    return categories;
}

std::vector<std::shared_ptr<TLCategory>> TLCategory::sortCategoriesByName(const std::vector<std::shared_ptr<TLCategory>>& categories)
{
    return sortCategories(categories, QStringLiteral("name"), true);
}

std::vector<std::shared_ptr<TLCategory>> TLCategory::sortCategoriesByDisplayOrder(const std::vector<std::shared_ptr<TLCategory>>& categories)
{
    return sortCategories(categories, QStringLiteral("displayOrder"), true);
}

// Renumbers the categories 0, 1, 2 and so on in their present order. Orders 5, 5, 9 become 0, 1,
// 2, the two fives keeping their relative order.
void TLCategory::normalizeDisplayOrder(const std::vector<std::shared_ptr<TLCategory>>& categories)
{
    auto sorted = sortCategoriesByDisplayOrder(categories);
    for (size_t i = 0; i < sorted.size(); ++i) {
        const qint64 old = sorted[i]->displayOrder();
        // Writing just the differing positions leaves the other records unmodified: with 0, 2, 3
        // the first is left alone.
        if (old != qint64(i)) {
            logMessage("General", LogLevel::Info, "Category: name=%@, displayOrder=%@ newDisplayOrder=%@", sorted[i]->name(), QString::number(old),
                       QString::number(i));
            sorted[i]->setDisplayOrder(qint64(i));
        }
    }
}

// Returns the first parent met a second time on the way up, or null if the climb reaches a root or
// the argument is null. The starting category is not marked as visited beforehand: with A under B
// and B under A, starting at A visits B, then A, and returns B on meeting it again.
std::shared_ptr<TLCategory> TLCategory::findLoopParentForCategory(const std::shared_ptr<TLCategory>& category)
{
    std::unordered_set<const TLCategory*> visited;
    for (auto c = category; c;) {
        auto p = c->parentCategory();
        if (!p)
            return nullptr;
        if (!visited.insert(p.get()).second)
            return p;
        c = p;
    }
    return nullptr;
}

// --- CategoryAssigment ---------------------------------------------------------

double CategoryAssigment::storedAmount() const
{
    static std::atomic<uint64_t> cache{0};
    return doubleAt(attributeSlot(cache, "amount"));
}

// Tells an amount never stored from a stored 0, which the double returned by storedAmount() does
// not reveal.
bool CategoryAssigment::hasAmount() const
{
    static std::atomic<uint64_t> cache{0};
    const QVariant& v = primitiveValue(attributeSlot(cache, "amount"));
    return v.isValid() && !v.isNull();
}

void CategoryAssigment::setAmount(double v)
{
    static std::atomic<uint64_t> cache{0};
    setPrimitiveValue(attributeSlot(cache, "amount"), QVariant(v));
}

// Settles the sign on reading. A withdrawal's share follows the sign of the transaction: stored 30
// reads as -30 when the transaction amount is -50, and as 30 when it is 50. The outgoing side of a
// transfer is negative and the incoming side positive, whatever sign was stored. Without a
// transaction, or with another kind, the stored value comes back as it is.
double CategoryAssigment::amount() const
{
    const double stored = storedAmount();
    auto t = transaction();
    if (!t)
        return stored;
    if (dynamic_cast<const WithdrawTransaction*>(t.get()))
        return t->amount() < 0 ? -std::fabs(stored) : std::fabs(stored);
    if (dynamic_cast<const TransferWithdrawTransaction*>(t.get()))
        return -std::fabs(stored);
    if (dynamic_cast<const TransferDepositTransaction*>(t.get()))
        return std::fabs(stored);
    return stored;
}

void CategoryAssigment::log() const
{
    // Category and parent may both be missing; they are then logged as empty names.
    auto c = category();
    auto p = c ? c->parentCategory() : nullptr;
    logMessage("General", LogLevel::Info, "CategoryAssigment assigment_number=%@ amount=%@ category_name=%@ category_parent_name=%@",
               QString::number(assigmentNumber()), QString::number(amount()), c ? c->name() : QString(), p ? p->name() : QString());
}

// --- CategoryFake --------------------------------------------------------------

std::shared_ptr<CategoryFake> CategoryFake::noneCategory()
{
    // Built with make_shared and filled by hand as a stand-alone object. Its name is localised
    // text, so recognise it by its type, not by its name.
    auto f = std::make_shared<CategoryFake>();
    f->setName(LSTR(QStringLiteral("LBL_UNCAT_TRANSACTIONS")));
    f->setType(storedValue(CategoryType::Uncategorised));
    f->setDisplayOrder(0);
    return f;
}
