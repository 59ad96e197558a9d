// The category tree: the initial tree of a new user, creating, looking up,
// listing, renaming, moving, ordering and deleting categories, and the upkeep
// that keeps transactions out of categories that have sub-categories.
#include "core/manager/CategoryCreationBatch.h"

#include "core/foundation/LanguageSwitcherManager.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/FacadeModelAccess.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Category.h"
#include "core/model/CategoryCodes.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/SyncCommand.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "platform/store/StoreRows.h"

#include <QCollator>
#include <optional>
#include <QLocale>
#include <algorithm>
#include <unordered_set>

namespace {

using CategoryPtr = std::shared_ptr<TLCategory>;
using CategoryList = std::vector<CategoryPtr>;

// Text under this key is how a catch-all category is recognised: getOthersCategoryInCategory and
// the fallback in findOthersBySuffix compare names with it in the current language.
const QString kOtherKey = QStringLiteral("CATEGORY_NAME_Other");
const QString kOtherIcon = QStringLiteral("tl2_category_icon_179");
// Keeps two categories from bearing the same name while fixCategoryTransactionConflicts swaps
// them. In its last branch the suffix is cut off again by length, so it must still be at the end
// of the name at that point.
const QString kTemporarySuffix = QStringLiteral("!!!--------abcd--!");
const QString kUncategorisedKey = QStringLiteral("LBL_UNCAT_TRANSACTIONS");

// One category of a new user's starting tree. The suffix, after the user's prefix, becomes the
// GID, by which later renaming and the lookups of the catch-all categories find it again.
struct InitialRow {
    const char* suffix;
    const char* key;
    const char* icon;
    const char* parent;  // suffix of the parent row, or nullptr
    // 2 for income and 1 for expense, the same values that getIncomeOthersCategory and
    // getExpenseOthersCategory pass on.
    int type;
};

// Order matters: a parent row has to stand before its children, because
// createInitialCategoriesForUser looks parents up among the rows already created. Suffixes "002"
// and "064" are also written out in the lookups of the income and expense catch-all categories, so
// renumbering rows would break those.
const InitialRow kInitialRows[] = {
    {"000", "CATEGORY_NAME_Child_Support", "tl2_category_icon_241", nullptr, 2},
    {"001", "CATEGORY_NAME_Investment", "tl2_category_icon_268", nullptr, 2},
    {"002", "CATEGORY_NAME_Other", "tl2_category_icon_179", nullptr, 2},
    {"003", "CATEGORY_NAME_Rental", "tl2_category_icon_273", nullptr, 2},
    {"004", "CATEGORY_NAME_Social_Security", "tl2_category_icon_085", nullptr, 2},
    {"005", "CATEGORY_NAME_Salary_Wages", "tl2_category_icon_260", nullptr, 2},
    {"006", "CATEGORY_NAME_Automobile", "tl2_category_icon_038", nullptr, 1},
    {"007", "CATEGORY_NAME_Accessories", "tl2_category_icon_244", "006", 1},
    {"008", "CATEGORY_NAME_Gas_Fuel", "tl2_category_icon_109", "006", 1},
    {"009", "CATEGORY_NAME_Car_Insurance", "tl2_category_icon_042", "006", 1},
    {"010", "CATEGORY_NAME_Lease", "tl2_category_icon_002", "006", 1},
    {"011", "CATEGORY_NAME_Maintenance", "tl2_category_icon_240", "006", 1},
    {"012", "CATEGORY_NAME_Parking", "tl2_category_icon_165", "006", 1},
    {"013", "CATEGORY_NAME_Other", "tl2_category_icon_038", "006", 1},
    {"014", "CATEGORY_NAME_Bills", "tl2_category_icon_033", nullptr, 1},
    {"015", "CATEGORY_NAME_Cable", "tl2_category_icon_237", "014", 1},
    {"016", "CATEGORY_NAME_Electricity", "tl2_category_icon_177", "014", 1},
    {"017", "CATEGORY_NAME_Gas", "tl2_category_icon_096", "014", 1},
    {"018", "CATEGORY_NAME_Internet_Broadban", "tl2_category_icon_250", "014", 1},
    {"019", "CATEGORY_NAME_Mobile_Phone", "tl2_category_icon_176", "014", 1},
    {"020", "CATEGORY_NAME_Phone", "tl2_category_icon_168", "014", 1},
    {"021", "CATEGORY_NAME_Water", "tl2_category_icon_020", "014", 1},
    {"022", "CATEGORY_NAME_Other", "tl2_category_icon_033", "014", 1},
    {"023", "CATEGORY_NAME_Clothing", "tl2_category_icon_219", nullptr, 1},
    {"024", "CATEGORY_NAME_Accessories", "tl2_category_icon_228", "023", 1},
    {"025", "CATEGORY_NAME_Clothes", "tl2_category_icon_236", "023", 1},
    {"026", "CATEGORY_NAME_Jewelry", "tl2_category_icon_068", "023", 1},
    {"027", "CATEGORY_NAME_Shoes", "tl2_category_icon_092", "023", 1},
    {"028", "CATEGORY_NAME_Other", "tl2_category_icon_219", "023", 1},
    {"029", "CATEGORY_NAME_Food_Dining", "tl2_category_icon_147", nullptr, 1},
    {"030", "CATEGORY_NAME_Dining_Eating_Out", "tl2_category_icon_057", "029", 1},
    {"031", "CATEGORY_NAME_Groceries", "tl2_category_icon_198", "029", 1},
    {"032", "CATEGORY_NAME_Other", "tl2_category_icon_147", "029", 1},
    {"033", "CATEGORY_NAME_Health_Care", "tl2_category_icon_148", nullptr, 1},
    {"034", "CATEGORY_NAME_Dental", "tl2_category_icon_231", "033", 1},
    {"035", "CATEGORY_NAME_Eye_Care", "tl2_category_icon_088", "033", 1},
    {"036", "CATEGORY_NAME_Health_Insurance", "tl2_category_icon_196", "033", 1},
    {"037", "CATEGORY_NAME_Medical", "tl2_category_icon_213", "033", 1},
    {"038", "CATEGORY_NAME_Pharmacy", "tl2_category_icon_079", "033", 1},
    {"039", "CATEGORY_NAME_Other", "tl2_category_icon_148", "033", 1},
    {"040", "CATEGORY_NAME_Housing", "tl2_category_icon_262", nullptr, 1},
    {"041", "CATEGORY_NAME_Furniture_Accessories", "tl2_category_icon_264", "040", 1},
    {"042", "CATEGORY_NAME_Home_Insurance", "tl2_category_icon_141", "040", 1},
    {"043", "CATEGORY_NAME_Maintenance", "tl2_category_icon_195", "040", 1},
    {"044", "CATEGORY_NAME_Mortgage", "tl2_category_icon_266", "040", 1},
    {"045", "CATEGORY_NAME_Rent", "tl2_category_icon_274", "040", 1},
    {"046", "CATEGORY_NAME_Other", "tl2_category_icon_262", "040", 1},
    {"047", "CATEGORY_NAME_Digital", "tl2_category_icon_049", nullptr, 1},
    {"048", "CATEGORY_NAME_Apps", "tl2_category_icon_281", "047", 1},
    {"049", "CATEGORY_NAME_Books", "tl2_category_icon_261", "047", 1},
    {"050", "CATEGORY_NAME_Movies", "tl2_category_icon_263", "047", 1},
    {"051", "CATEGORY_NAME_Music", "tl2_category_icon_159", "047", 1},
    {"052", "CATEGORY_NAME_TV_Shows", "tl2_category_icon_073", "047", 1},
    {"053", "CATEGORY_NAME_Podcasts", "tl2_category_icon_270", "047", 1},
    {"054", "CATEGORY_NAME_Other", "tl2_category_icon_049", "047", 1},
    {"055", "CATEGORY_NAME_Leisure", "tl2_category_icon_275", nullptr, 1},
    {"056", "CATEGORY_NAME_Entertainment", "tl2_category_icon_052", "055", 1},
    {"057", "CATEGORY_NAME_Fitness_Sport", "tl2_category_icon_018", "055", 1},
    {"058", "CATEGORY_NAME_Personal_Care", "tl2_category_icon_282", "055", 1},
    {"059", "CATEGORY_NAME_Other", "tl2_category_icon_275", "055", 1},
    {"060", "CATEGORY_NAME_Loans", "tl2_category_icon_076", nullptr, 1},
    {"061", "CATEGORY_NAME_Taxes", "tl2_category_icon_014", nullptr, 1},
    {"062", "CATEGORY_NAME_Transportation", "tl2_category_icon_031", nullptr, 1},
    {"063", "CATEGORY_NAME_Travel", "tl2_category_icon_000", nullptr, 1},
    {"064", "CATEGORY_NAME_Other", "tl2_category_icon_179", nullptr, 1},
};

// Localised, case-insensitive comparison in the interface language. The
// collator is made once per thread and language: making one costs more
// than a great many comparisons, and sorting siblings compares often.
int localizedCaseInsensitiveCompare(const QString& a, const QString& b)
{
    struct Made {
        QString locale;
        std::optional<QCollator> collator;
    };
    thread_local Made made;
    const QString locale = StringsLocalizer::sharedStringsLocalizer()->locale();
    // A change of interface language is noticed here by the locale text, so each thread rebuilds
    // its own collator at its next comparison and no thread has to be told.
    if (!made.collator || made.locale != locale) {
        made.collator.emplace(QLocale(locale));
        made.collator->setCaseSensitivity(Qt::CaseInsensitive);
        made.locale = locale;
    }
    return made.collator->compare(a, b);
}

// Names the set whose change stamp is compared. It has to be the set that User::categories reads,
// or the kept roots would be judged by changes of something else.
const QString kUserCategoriesRelationship = QStringLiteral("categories");

// The top-level categories of one user while a CategoryCreationBatch lives on
// this thread, with the change stamp of the user's set they were taken at (0:
// none kept).
struct BatchRoots {
    // Number of live batches on this thread. They may nest; the list is kept while this is above
    // zero and dropped when the outermost batch ends.
    int depth = 0;
    // Compared by address only and not dereferenced, so it does not keep the user alive.
    const User* user = nullptr;
    uint32_t stamp = 0;
    CategoryList roots;
};

// One instance per thread, so no lock is needed, and a batch opened on one thread does not affect
// lookups made on another.
BatchRoots& batchRoots()
{
    thread_local BatchRoots roots;
    return roots;
}

// Top-level categories in the order the user's set gives them, not sorted. Outside a batch the set
// is walked on each call; inside one, the list from the last walk is answered while its stamp
// still matches. The caller gets a copy and may change it.
CategoryList rootCategoriesOf(const std::shared_ptr<User>& user)
{
    CategoryList out;
    if (!user)
        return out;
    BatchRoots& batch = batchRoots();
    // Four things must hold before the kept list is used: a batch is open, a list was taken, it
    // was taken for this user, and the set has not changed since. A stamp of 0 means no list,
    // whatever the other fields hold.
    if (batch.depth > 0 && batch.stamp != 0 && batch.user == user.get()
        && batch.stamp == StoreRows::toManyChangeStamp(*user, kUserCategoriesRelationship))
        return batch.roots;
    for (const auto& c : user->categories())
        if (!c->parentCategory())
            out.push_back(c);
    // Inside a batch a fresh walk replaces the kept list, including one that belonged to another
    // user: one user's roots are held at a time.
    if (batch.depth > 0) {
        batch.user = user.get();
        batch.stamp = StoreRows::toManyChangeStamp(*user, kUserCategoriesRelationship);
        batch.roots = out;
    }
    return out;
}

// The change stamp of the user's set before a category is added to it, when
// a batch keeps the user's list (else 0, and the set is not read for it).
uint32_t stampBeforeAdding(const std::shared_ptr<User>& user)
{
    // Has to be called before setUser, since it records the stamp the set had without the new
    // category. The 0 it returns when no list is kept makes addedToUser do nothing.
    const BatchRoots& batch = batchRoots();
    if (batch.depth == 0 || batch.stamp == 0 || !user || batch.user != user.get())
        return 0;
    return StoreRows::toManyChangeStamp(*user, kUserCategoriesRelationship);
}

// A category just added to the user's set (stampBefore from
// stampBeforeAdding): a batch's list still in step with the set takes it
// without reading the set again.
void addedToUser(const CategoryPtr& category, const std::shared_ptr<User>& user, uint32_t stampBefore)
{
    BatchRoots& batch = batchRoots();
    // If the kept list was not taken at exactly the stamp seen before the addition, it had already
    // fallen behind the set. It is then left alone, and the next rootCategoriesOf finds the stamps
    // unequal and walks the set again.
    if (stampBefore == 0 || batch.stamp != stampBefore || batch.user != user.get())
        return;
    // A sub-category does not belong in the list, yet the stamp below moves on for it too. For
    // example, a list taken at stamp 7 is brought to the set's new stamp whether a root or a child
    // was added, so the next lookup needs no walk.
    if (!category->parentCategory())
        batch.roots.push_back(category);
    batch.stamp = StoreRows::toManyChangeStamp(*user, kUserCategoriesRelationship);
}

CategoryList topCategoriesOf(const std::shared_ptr<User>& user)
{
    return TLCategory::sortCategoriesByDisplayOrder(rootCategoriesOf(user));
}

// Without a parent the siblings are the user's top-level categories, of both income and expense. A
// category already in place is contained in the result, so callers that count or shift the others
// take it out or skip it.
CategoryList siblingsOf(const CategoryPtr& parent, const std::shared_ptr<User>& user)
{
    return parent ? parent->childCategories() : rootCategoriesOf(user);
}

// The orders of a category's siblings before it is put in place, so that the
// siblings it shifted are announced (and so recorded for sync) afterwards.
using SiblingOrders = std::vector<std::pair<CategoryPtr, qint64>>;

// Reads the category's own parent and user, so both must be set before the call. The category
// itself is left out because its creation is announced separately.
SiblingOrders siblingOrdersOf(const CategoryPtr& category)
{
    SiblingOrders out;
    for (const auto& s : siblingsOf(category->parentCategory(), category->user()))
        if (s != category)
            out.emplace_back(s, s->displayOrder());
    return out;
}

// Posts one event for each sibling whose order now differs from the recorded one; siblings that
// kept their place cause no event and so no sync record.
void announceShiftedSiblings(TalloraManager& facade, const SiblingOrders& before)
{
    for (const auto& [sibling, order] : before)
        if (sibling->displayOrder() != order)
            facade.postNotificationName(tallora_events::CategoryDisplayOrderChanged, sibling);
}

// Takes a category out of one parent's children into another's (either may be none).
void reparent(const CategoryPtr& category, const CategoryPtr& from, const CategoryPtr& to)
{
    // Both ends of the relationship are changed together: the children's set of the old parent,
    // the category's own parent, and the children's set of the new one. Display orders are left to
    // the caller.
    if (from)
        from->removeChildCategoriesObject(category);
    category->setParentCategory(to);
    if (to)
        to->addChildCategoriesObject(category);
}

// True when making parent the parent of category would close a loop.
bool wouldBeOwnAncestor(const CategoryPtr& category, const CategoryPtr& parent)
{
    // Moving to the top level has no parent and cannot close a loop.
    if (!category || !parent)
        return false;
    if (parent == category)
        return true;
    // The parents already visited are remembered so that the climb ends even when the stored tree
    // contains a loop that does not include the category.
    std::unordered_set<const TLCategory*> seen;
    for (auto p = parent->parentCategory(); p && seen.insert(p.get()).second; p = p->parentCategory())
        if (p == category)
            return true;
    return false;
}

qint64 syncRevisionOf(const std::shared_ptr<User>& user)
{
    return facade_model::field(user, "syncRevision").toLongLong();
}

} // namespace

// Opens a batch for the current thread. The list itself is not read here but by the first
// rootCategoriesOf call that needs it.
CategoryCreationBatch::CategoryCreationBatch()
{
    ++batchRoots().depth;
}

CategoryCreationBatch::~CategoryCreationBatch()
{
    BatchRoots& batch = batchRoots();
    // The inner batches only lower the depth. The outermost one resets the whole record, which
    // also lets go of the categories the list was holding.
    if (--batch.depth == 0)
        batch = BatchRoots();
}

// ---------------------------------------------------------------------------
// Initial tree

QString TalloraManager::initialCategoriesGIDPrefix(const std::shared_ptr<User>& user)
{
    // What stands before the three-digit suffix in the GID of an initial category. With sync
    // enabled and a login, user id 42 gives "42_" and so "42_006"; an id of -1 puts the login
    // itself in front. In other cases the prefix is empty and the GID is just "006".
    const QString login = facade_model::syncLogin(user);
    if (user && facade_model::syncEnabled(user) && !login.isEmpty()) {
        const qint64 id = facade_model::syncUserId(user);
        if (id == -1)
            return login;
        return QStringLiteral("%1_").arg(id);
    }
    return QString();
}

void TalloraManager::createInitialCategoriesForUser(const std::shared_ptr<User>& user)
{
    const QString prefix = initialCategoriesGIDPrefix(user);
    // Categories created so far by suffix, from which the later rows take their parent object.
    QHash<QString, CategoryPtr> bySuffix;
    for (const auto& row : kInitialRows) {
        const QString text = LSTR(QString::fromLatin1(row.key));
        CategoryPtr parent = row.parent ? bySuffix.value(QString::fromLatin1(row.parent)) : nullptr;
        auto created = createCategoryForUser(user, text, QString::fromLatin1(row.icon), parent, row.type,
                                             prefix + QString::fromLatin1(row.suffix));
        bySuffix.insert(QString::fromLatin1(row.suffix), created);
    }
}

void TalloraManager::renameInitialCategoriesNames()
{
    for (const auto& user : allUsers()) {
        // The rename below looks for the bare suffix as the GID, so users whose initial categories
        // carry a prefix are passed over.
        if (!initialCategoriesGIDPrefix(user).isEmpty())
            continue;
        for (const auto& row : kInitialRows)
            renameCategoryWhenLanguageChangedForUser(user, QString::fromLatin1(row.key), QString::fromLatin1(row.suffix));
    }
}

void TalloraManager::renameCategoryWhenLanguageChangedForUser(const std::shared_ptr<User>&, const QString& key, const QString& gid)
{
    auto* context = m_dataAccessor ? m_dataAccessor->managedObjectContext() : nullptr;
    if (!context)
        return;
    CategoryPtr category;
    for (const auto& c : context->fetch<TLCategory>(FetchRequest(TLCategory::entityName())))
        if (c->GID() == gid) {
            category = c;
            break;
        }
    if (!category)
        return;
    const QString current = LSTR(key);
    // Already in the current language, so there is no event and no save.
    if (category->name() == current)
        return;
    // The name is replaced only if it equals the text of this key in one of the known languages. A
    // category the user has renamed matches none of them and keeps the user's name.
    for (const QString& code : LanguageSwitcherManager::sharedManager()->getCurrentCodesTitles()) {
        if (code.isEmpty())
            continue;
        if (LSTRLANG(key, code) == category->name()) {
            category->setName(current);
            postNotificationName(tallora_events::CategoryUpdated, category);
            saveData();
            return;
        }
    }
}

bool TalloraManager::isDefaultCategory(const std::shared_ptr<TLCategory>& category)
{
    // Judged by length alone: once the login is taken out of the GID, fewer than four characters
    // must remain. A login followed by "006" leaves "006" and passes, while a longer remainder
    // such as a generated identifier does not.
    if (!category)
        return false;
    QString gid = category->GID();
    const QString login = facade_model::syncLogin(category->user());
    if (!login.isEmpty())
        gid.remove(login);
    return gid.length() < 4;
}

// ---------------------------------------------------------------------------
// Positions

qint64 TalloraManager::categorySortedDisplayOrder(const QString& name, const std::shared_ptr<TLCategory>& parent, int type,
                                                  const std::shared_ptr<User>& user)
{
    // Walks the siblings in display order and answers the place of the first one of the same type
    // whose name sorts after the given name. With Cable at 0, Gas at 1 and Water at 2, "Internet"
    // gets 2. The category being placed must not be among the siblings yet; for one that is, the
    // other overload applies.
    const CategoryList siblings = parent ? parent->subcategriesSortedByDisplayOrder() : topCategoriesOf(user);
    for (const auto& sibling : siblings)
        if (sibling->type() == type && localizedCaseInsensitiveCompare(sibling->name(), name) > 0)
            return sibling->displayOrder();
    // No sibling of this type sorts later, so the place after the last sibling is answered;
    // siblings of the other type count towards it.
    return qint64(siblings.size());
}

// The same search for a category that already has a place among its siblings. The result is meant
// for updateCategory, which takes the category out of its place and closes the gap.
qint64 TalloraManager::categorySortedDisplayOrder(const std::shared_ptr<TLCategory>& category)
{
    if (!category)
        return 0;
    auto parent = category->parentCategory();
    const CategoryList siblings = parent ? parent->subcategriesSortedByDisplayOrder() : topCategoriesOf(category->user());
    for (const auto& sibling : siblings) {
        if (sibling == category)
            continue;
        if (sibling->type() == category->type() && localizedCaseInsensitiveCompare(sibling->name(), category->name()) > 0) {
            // Positions behind the category close up once it leaves its place.
            qint64 order = sibling->displayOrder();
            // With the category at 0, Gas at 1 and Water at 2, the new name "Internet" should
            // stand before Water. Water's 2 becomes 1, because after the move Gas is at 0, the
            // category at 1 and Water still at 2.
            if (category->displayOrder() < order)
                --order;
            return order;
        }
    }
    // The category is counted among the siblings, so the last place is the count less one: with
    // three siblings, 2. The lower bound covers an empty list.
    return std::max<qint64>(0, qint64(siblings.size()) - 1);
}

// ---------------------------------------------------------------------------
// Creating

namespace {

// Creates the row and links it with its parent on both sides, but sets no GID and no user and
// posts nothing. The caller completes it and announces it. Null when the row could not be created.
CategoryPtr insertCategory(DataAccessor& accessor, const QString& name, const QString& image, const CategoryPtr& parent,
                           qint64 displayOrder, qint64 type)
{
    auto category = accessor.createManagedObject<TLCategory>();
    if (!category)
        return nullptr;
    category->setName(name);
    category->setImageFileName(image);
    category->setDisplayOrder(displayOrder);
    category->setType(type);
    if (parent) {
        category->setParentCategory(parent);
        parent->addChildCategoriesObject(category);
    }
    return category;
}

// The counterpart of an object of another context in this one.
template <typename T>
std::shared_ptr<T> inContext(ManagedObjectContext* context, const std::shared_ptr<T>& object)
{
    // A null object is passed through, which lets a missing parent go on meaning the top level.
    if (!object || !context)
        return object;
    if (object->managedObjectContext() == context)
        return object;
    // Null when the context yields no object of this type for the ID, so the result may be null
    // although the argument was not.
    return std::dynamic_pointer_cast<T>(context->existingObjectWithID(object->objectID()));
}

} // namespace

// The new category is first put last among its siblings and then moved to its alphabetical place
// by updateCategory. The result need not be the row made here: where the parent held transactions,
// the conflict fix may turn this row into the parent's replacement and answer another category
// that carries the requested name.
std::shared_ptr<TLCategory> TalloraManager::createCategoryForUser(const std::shared_ptr<User>& userIn, const QString& name,
                                                                  const QString& image, const std::shared_ptr<TLCategory>& parentIn,
                                                                  int type, const QString& gid, bool isSyncCommand)
{
    if (!m_dataAccessor)
        return nullptr;
    auto* context = m_dataAccessor->managedObjectContext();
    // Worked out before the row exists, so that the new category is not compared with itself.
    const qint64 position = categorySortedDisplayOrder(name, parentIn, type, userIn);
    auto parent = inContext(context, parentIn);
    auto user = inContext(context, userIn);
    // Counted before the insertion, which makes it the first free position after the siblings.
    const qint64 end = qint64(siblingsOf(parent, user).size());
    auto category = insertCategory(*m_dataAccessor, name, image, parent, end, type);
    if (!category)
        return nullptr;
    category->setGID(gid.isEmpty() ? GIDGenerator::generateGID() : gid);
    // The stamp has to be taken between the walk of the siblings above and setUser below; taken
    // later it would already include this addition and the kept list would miss the category.
    const uint32_t stampBefore = stampBeforeAdding(user);
    category->setUser(user);
    addedToUser(category, user, stampBefore);

    // The orders are noted after the parent and the user are set, since the siblings are found
    // through them, and before the shift below.
    const SiblingOrders before = siblingOrdersOf(category);
    // updateCategory would announce the shifted siblings while listeners have not yet heard of the
    // new category. Its events are held back, and the shifts are announced from the noted orders
    // after NewCategoryCreated.
    disableNotifications();
    // With three siblings the category starts at 3. For position 1 the siblings at 1 and 2 move to
    // 2 and 3, and the category takes 1.
    updateCategory(category, position);
    enableNotifications();

    // Through the facade's save, so that an operation holding saving (an
    // import) writes its categories with everything else, once.
    saveData();
    postNotificationName(tallora_events::NewCategoryCreated, category);
    announceShiftedSiblings(*this, before);
    // A category that arrives through a sync command is left exactly as it was created; the
    // conflict fix below could rename it or create further categories.
    if (isSyncCommand)
        return category;
    return fixCategoryTransactionConflicts(category);
}

// ---------------------------------------------------------------------------
// Ordering and moving

std::shared_ptr<TLCategory> TalloraManager::updateCategory(const std::shared_ptr<TLCategory>& category, qint64 n)
{
    // Moves the category within its present siblings to position n. The siblings between the old
    // and the new place shift by one, so that orders without gaps or duplicates stay that way.
    if (!category || !m_dataAccessor)
        return nullptr;
    // The record is kept before the order changes, here and for each shifted sibling below, since
    // it has to describe the state before the change.
    category->saveObjectDataXML();
    auto parent = category->parentCategory();
    const CategoryList siblings = parent ? parent->childCategories() : topCategoriesOf(category->user());
    std::vector<std::pair<CategoryPtr, qint64>> recorded;
    // Fewer distinct orders than siblings means that two shared a position before the move;
    // shifting by one cannot part them, so the siblings are renumbered afterwards.
    std::unordered_set<qint64> distinct;
    for (const auto& s : siblings) {
        recorded.emplace_back(s, s->displayOrder());
        distinct.insert(s->displayOrder());
    }
    const qint64 o = category->displayOrder();
    CategoryList changed;
    // A sibling can be touched by the shift and again by the renumbering; it is entered once and
    // so announced once.
    auto markChanged = [&](const CategoryPtr& c) {
        if (std::find(changed.begin(), changed.end(), c) == changed.end())
            changed.push_back(c);
    };
    for (const auto& s : siblings) {
        if (s == category)
            continue;
        const qint64 p = s->displayOrder();
        // Moving towards the end: from 1 to 3, the siblings at 2 and 3 go to 1 and 2. In the other
        // branch, moving from 3 to 1, those at 1 and 2 go to 2 and 3. When both places are equal
        // neither condition holds for a sibling.
        if (o < n && p > o && p <= n) {
            s->saveObjectDataXML();
            s->setDisplayOrder(p - 1);
            markChanged(s);
        } else if (!(o < n) && p >= n && p < o) {
            s->saveObjectDataXML();
            s->setDisplayOrder(p + 1);
            markChanged(s);
        }
    }
    category->setDisplayOrder(n);
    if (distinct.size() < siblings.size()) {
        // The list includes the category itself, so after renumbering its order may differ from n.
        TLCategory::normalizeDisplayOrder(siblings);
        for (const auto& [s, before] : recorded)
            if (s != category && s->displayOrder() != before)
                markChanged(s);
    }
    for (const auto& s : changed)
        postNotificationName(tallora_events::CategoryDisplayOrderChanged, s);
    // The category is announced last, and also when its order was already n.
    postNotificationName(tallora_events::CategoryDisplayOrderChanged, category);
    // Null also stands for a failed save; the orders have been changed in memory and announced by
    // then.
    return saveData() ? category : nullptr;
}

// Moves the category under another parent at position n, closing the gap it leaves and opening one
// where it arrives. An unchanged parent makes this a plain reordering, and an unchanged position
// as well makes it nothing at all.
std::shared_ptr<TLCategory> TalloraManager::updateCategory(const std::shared_ptr<TLCategory>& category,
                                                           const std::shared_ptr<TLCategory>& parent, qint64 n)
{
    if (!category)
        return nullptr;
    auto oldParent = category->parentCategory();
    if (oldParent == parent) {
        if (category->displayOrder() == n)
            return category;
        return updateCategory(category, n);
    }
    // Putting a category under itself or one of its descendants would cut the branch off from the
    // tree, so the move is refused before anything has been changed.
    if (wouldBeOwnAncestor(category, parent)) {
        logMessage("General", LogLevel::Warning, "Category %@ cannot move under its own descendant %@", category->name(), parent->name());
        return nullptr;
    }
    const qint64 o = category->displayOrder();
    auto without = [&](CategoryList list) {
        list.erase(std::remove(list.begin(), list.end(), category), list.end());
        return list;
    };
    // Both lists are taken before the move and without the category, so the shifts below touch
    // only the others.
    const CategoryList oldSiblings = without(oldParent ? oldParent->subcategriesSortedByDisplayOrder() : getTopCategories());
    const CategoryList newSiblings = without(parent ? parent->subcategriesSortedByDisplayOrder() : getTopCategories());

    // Two lists because two events are posted: this one holds the categories whose place in the
    // tree or set of children changed, the next one those whose display order did.
    CategoryList updated{category};
    CategoryList orderChanged{category};
    if (parent) {
        parent->saveObjectDataXML();
        updated.push_back(parent);
    }
    if (oldParent) {
        oldParent->saveObjectDataXML();
        updated.push_back(oldParent);
    }
    category->saveObjectDataXML();
    reparent(category, oldParent, parent);
    category->setDisplayOrder(n);
    // Closes the gap on the old side: after leaving place 1, siblings at 2 and 3 become 1 and 2.
    for (const auto& s : oldSiblings)
        if (s->displayOrder() > o) {
            s->saveObjectDataXML();
            s->setDisplayOrder(s->displayOrder() - 1);
            orderChanged.push_back(s);
        }
    // Makes room on the new side: for place 1, siblings at 1 and 2 become 2 and 3, while the one
    // at 0 stays.
    for (const auto& s : newSiblings)
        if (s->displayOrder() >= n) {
            s->saveObjectDataXML();
            s->setDisplayOrder(s->displayOrder() + 1);
            if (std::find(orderChanged.begin(), orderChanged.end(), s) == orderChanged.end())
                orderChanged.push_back(s);
        }
    for (const auto& c : updated)
        postNotificationName(tallora_events::CategoryUpdated, c);
    for (const auto& c : orderChanged)
        postNotificationName(tallora_events::CategoryDisplayOrderChanged, c);
    // This path does not call saveData, unlike the plain reordering above, so a caller that needs
    // the move stored has to save.
    return category;
}

namespace {
// Sorted puts the category at its alphabetical place even when the parent stays the same.
// KeepOrder leaves the place alone in that case, but a change of parent still uses the
// alphabetical place.
enum class UpdateMode { Sorted, KeepOrder };
}

// Shared body of the two edits with name, icon and parent. The name is set first because the new
// position and the search for a namesake depend on it; then come the move, the conflict fix, the
// events and one closing save.
static std::shared_ptr<TLCategory> runCategoryUpdate(TalloraManager& facade, const std::shared_ptr<TLCategory>& c, const QString& name,
                                                     const QString& image, const std::shared_ptr<TLCategory>& newParent,
                                                     bool isSyncCommand, UpdateMode mode)
{
    if (!c)
        return nullptr;
    if (wouldBeOwnAncestor(c, newParent)) {
        logMessage("General", LogLevel::Warning, "Category %@ cannot move under its own descendant %@", c->name(), newParent->name());
        return nullptr;
    }
    c->saveObjectDataXML();
    // updateCategory and the conflict fix ask for the same record again while the edit is half
    // done. The lock is held over them so that the state from before the edit stays the one kept.
    c->lockSaveObjectDataXML();
    c->setName(name);
    c->setImageFileName(image);
    // Read before the move, because the old parent is needed below for closing its gap, for a
    // possible new name and for its event.
    auto oldParent = c->parentCategory();
    if (oldParent && mode == UpdateMode::Sorted)
        oldParent->saveObjectDataXML();

    if (newParent == oldParent) {
        // The name is already the new one, so the search uses it against the siblings as they
        // stand.
        if (mode == UpdateMode::Sorted)
            facade.updateCategory(c, facade.categorySortedDisplayOrder(c));
    } else {
        // A category at the destination that already has the same name; one of the two is renamed
        // below so that they can be told apart.
        CategoryPtr clash;
        if (newParent) {
            auto found = newParent->childCategoryWithName(c->name(), false);
            if (found != c)
                clash = found;
        } else {
            // At the top level income and expense may share a name, so only categories of the same
            // type are compared.
            for (const auto& top : facade.getTopCategoriesWithType(int(c->type())))
                if (top != c && top->name() == c->name()) {
                    clash = top;
                    break;
                }
        }
        const qint64 position = facade.categorySortedDisplayOrder(c->name(), newParent, int(c->type()), c->user());
        // The category is detached before the old parent's children are renumbered, so that the
        // renumbering closes the gap it left.
        if (oldParent) {
            oldParent->removeChildCategoriesObject(c);
            c->setParentCategory(nullptr);
            oldParent->normalizeChildDisplayOrder();
        }
        CategoryList newSiblings = siblingsOf(newParent, c->user());
        // With its parent cleared, the category may already show up among the roots. It is taken
        // out so that the count below is that of the others.
        newSiblings.erase(std::remove(newSiblings.begin(), newSiblings.end(), c), newSiblings.end());
        // Put last first, as on creation, because updateCategory shifts siblings from the present
        // order to the wanted one.
        c->setDisplayOrder(qint64(newSiblings.size()));
        // Under a new parent it is the category already there that gives way: moving "Other" into
        // Bills turns the existing child into "Other Bills". At the top level the moved category
        // does: "Other" coming out of Bills becomes "Other Bills".
        if (clash) {
            clash->saveObjectDataXML();
            if (newParent)
                clash->setName(QStringLiteral("%1 %2").arg(clash->name(), newParent->name()));
            else
                c->setName(QStringLiteral("%1 %2").arg(c->name(), oldParent ? oldParent->name() : QString()));
            facade.postNotificationName(tallora_events::CategoryUpdated, clash);
        }
        if (newParent) {
            c->setParentCategory(newParent);
            newParent->addChildCategoriesObject(c);
        }
        facade.updateCategory(c, position);
        // The lock is lifted for a moment so that the record is renewed with the category in its
        // new place, then set again for the conflict fix.
        c->unlockSaveObjectDataXML();
        c->saveObjectDataXML();
        c->lockSaveObjectDataXML();
    }

    CategoryPtr finalParent = c->parentCategory();
    // An edit received through sync skips the fix; with KeepOrder it runs in either case.
    if (!isSyncCommand || mode == UpdateMode::KeepOrder) {
        auto result = facade.fixCategoryTransactionConflicts(c);
        // The fix may have put categories elsewhere, so the parent to announce is that of the
        // category it answered, not the one that was asked for.
        finalParent = result ? result->parentCategory() : c->parentCategory();
    }
    c->unlockSaveObjectDataXML();
    facade.postNotificationName(tallora_events::CategoryUpdated, c);
    facade.postNotificationName(tallora_events::CategoryDisplayOrderChanged, c);
    // The parents are announced only if the edit really ended under a different one; a parent that
    // is null, meaning the top level, has nothing to announce.
    if (finalParent != oldParent) {
        if (oldParent)
            facade.postNotificationName(tallora_events::CategoryUpdated, oldParent);
        if (finalParent)
            facade.postNotificationName(tallora_events::CategoryUpdated, finalParent);
    }
    return facade.saveData() ? c : nullptr;
}

std::shared_ptr<TLCategory> TalloraManager::updateCategory(const std::shared_ptr<TLCategory>& category, const QString& name,
                                                           const QString& image, const std::shared_ptr<TLCategory>& parent,
                                                           bool isSyncCommand)
{
    return runCategoryUpdate(*this, category, name, image, parent, isSyncCommand, UpdateMode::Sorted);
}

// Passes false for the sync flag, which has no effect here, since KeepOrder runs the conflict fix
// regardless.
std::shared_ptr<TLCategory> TalloraManager::updateDontChangeOrderCategory(const std::shared_ptr<TLCategory>& category, const QString& name,
                                                                          const QString& image, const std::shared_ptr<TLCategory>& parent)
{
    return runCategoryUpdate(*this, category, name, image, parent, false, UpdateMode::KeepOrder);
}

// ---------------------------------------------------------------------------
// Deleting

bool TalloraManager::deleteCategory(const std::shared_ptr<TLCategory>& category)
{
    if (!category || !m_dataAccessor)
        return false;
    // The category is unlinked from its parent and user first, so listeners of CategoryDeleted
    // receive an object that still exists but no longer leads to either of them.
    auto removeOne = [this](const CategoryPtr& c) {
        reparent(c, c->parentCategory(), nullptr);
        c->setUser(nullptr);
        postNotificationName(tallora_events::CategoryDeleted, c);
        m_dataAccessor->deleteManagedObject(c);
    };
    // The descendants are collected once, before the first is unlinked. Removing the category
    // first would cut off the way to its children, and unlinking a child the way to its own.
    for (const auto& d : category->allChildCategories())
        removeOne(d);
    removeOne(category);
    return saveData();
}

// ---------------------------------------------------------------------------
// Category lines given anew

namespace {

using LinePtr = std::shared_ptr<CategoryAssigment>;

// Which of a transaction's lines holds each new entry (null: a new row), and
// the lines that go.
struct LinePlan {
    // Has one element for each wanted category, at the same index.
    std::vector<LinePtr> held;
    std::vector<LinePtr> dropped;
};

// Decides how the wanted categories are spread over the existing lines, changing nothing yet.
// Lines that already have a wanted category keep it, then spare lines are given to the entries
// left over, and what remains goes. With lines A and B and the wish A, C, the first line stays and
// the second is turned from B to C.
LinePlan planLines(const Transaction& transaction, const CategoryList& categories)
{
    auto lines = transaction.categoriesAssigments();
    // Sorted by number so that, where several lines share a category, the earlier entry gets the
    // earlier line.
    std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a->assigmentNumber() < b->assigmentNumber(); });
    LinePlan plan;
    plan.held.resize(categories.size());
    // Marks lines already given out; without it a category wanted twice would get the same line
    // twice.
    std::vector<bool> taken(lines.size(), false);
    for (size_t i = 0; i < categories.size(); ++i)
        for (size_t j = 0; j < lines.size(); ++j)
            if (!taken[j] && lines[j]->category() == categories[i]) {
                plan.held[i] = lines[j];
                taken[j] = true;
                break;
            }
    // Moves forward only, so the spare lines are handed out in the order of their numbers. Entries
    // for which none is left stay null and get a new row.
    size_t next = 0;
    for (size_t i = 0; i < categories.size(); ++i) {
        if (plan.held[i])
            continue;
        while (next < lines.size() && taken[next])
            ++next;
        if (next == lines.size())
            break;
        plan.held[i] = lines[next];
        taken[next] = true;
    }
    for (size_t j = 0; j < lines.size(); ++j)
        if (!taken[j])
            plan.dropped.push_back(lines[j]);
    // The transaction's record lists its lines as its set holds them, and
    // the set is read back in row order: rows kept out of the new order
    // would give a peer, or a later read, another order than the numbers.
    // Then every line is made anew, in order, as an edit makes them.
    const auto held = transaction.categoriesAssigments();
    // Walks the set once, alongside the plan. With the set holding A, B and the wish B, A, the
    // line of B is found at index 1; the line of A is not found from there on, so both lines are
    // dropped and made anew.
    size_t at = 0;
    // A new row comes after the existing ones, so a kept line behind a new entry would be read
    // back too early. With one line A and the wish C, A, the plan gives null and then A's line,
    // and both rows are made anew.
    bool newSeen = false;
    for (const auto& line : plan.held) {
        if (!line) {
            newSeen = true;
            continue;
        }
        while (at < held.size() && held[at] != line)
            ++at;
        if (newSeen || at == held.size()) {
            plan.dropped = held;
            plan.held.assign(categories.size(), nullptr);
            break;
        }
    }
    return plan;
}

} // namespace

// The sets worth reading ahead for sync records. The list is empty when the current user does not
// sync, which turns readSyncRecordSetsOf into a walk over nothing.
std::vector<QString> TalloraManager::syncRecordSets()
{
    // Each record lists the transaction's images and tags (a refund its
    // withdrawals too), and the queue then asks a withdrawal for its refunds.
    if (!facade_model::syncEnabled(getUser()))
        return {};
    return {QStringLiteral("images"), QStringLiteral("tags"), QStringLiteral("refundTransactionsLinks"), QStringLiteral("withdrawTransactionsLinks")};
}

void TalloraManager::readSyncRecordSetsOf(const std::vector<ManagedObjectPtr>& transactions)
{
    auto* context = m_dataAccessor ? m_dataAccessor->managedObjectContext() : nullptr;
    if (!context)
        return;
    // A few hundred owners a query rather than one query per set; a set
    // already read is not read again.
    for (const QString& set : syncRecordSets())
        StoreRows::prefetchToMany(*context, transactions, set);
}

// Gives each transaction the wanted categories and amounts as its lines. Plans for all of them are
// made first, so that store reads and set changes can be done together; then the lines are written
// and each transaction is announced. Nothing is saved here, so the caller has to do it.
void TalloraManager::giveCategoryLines(const std::vector<CategoryLines>& transactions)
{
    if (!m_dataAccessor)
        return;
    // Runs parallel to the transactions. One that is null or deleted keeps an empty plan and is
    // skipped again in the second loop.
    std::vector<LinePlan> plans(transactions.size());
    std::vector<ManagedObjectPtr> leaving;
    for (size_t k = 0; k < transactions.size(); ++k) {
        const auto& t = transactions[k].transaction;
        if (!t || t->isDeleted())
            continue;
        plans[k] = planLines(*t, transactions[k].categories);
        // A reused line leaves its old category just as a dropped one does, so it belongs in the
        // same list.
        for (size_t i = 0; i < plans[k].held.size(); ++i)
            if (const auto& line = plans[k].held[i]; line && line->category() != transactions[k].categories[i])
                leaving.push_back(line);
        for (const auto& line : plans[k].dropped)
            leaving.push_back(line);
    }
    // Done for the lines of all transactions in one call, and while they still have their old
    // category; the loop below then changes or deletes them.
    StoreRows::leaveInverseSets(leaving, QStringLiteral("category"));
    // Only a user who syncs has a queue that reads the snapshots, and only
    // a user with budgets has transactions linked to them.
    const bool snapshots = facade_model::syncEnabled(getUser());
    if (snapshots) {
        std::vector<ManagedObjectPtr> owners;
        owners.reserve(transactions.size());
        for (const auto& wanted : transactions)
            if (wanted.transaction && !wanted.transaction->isDeleted())
                owners.push_back(wanted.transaction);
        readSyncRecordSetsOf(owners);
    }
    auto budgets = FacadeSubsystems::budgets();
    const bool linked = budgets && budgets->userHasBudgets(getUser());
    for (size_t k = 0; k < transactions.size(); ++k) {
        const CategoryLines& wanted = transactions[k];
        const auto& t = wanted.transaction;
        if (!t || t->isDeleted())
            continue;
        // As an edit does: an income keeps its links, the upkeep mends them.
        if (linked && !std::dynamic_pointer_cast<DepositTransaction>(t))
            detachTransactionFromBudgets(t);
        const LinePlan& plan = plans[k];
        for (size_t i = 0; i < wanted.categories.size(); ++i) {
            // A category without a matching amount gets zero.
            const double amount = i < wanted.amounts.size() ? wanted.amounts[i] : 0.0;
            LinePtr line = plan.held[i];
            if (!line) {
                if ((line = m_dataAccessor->createCategoryAssigmentForCategory(wanted.categories[i], amount, qint64(i))))
                    t->addCategoriesAssigmentsObject(line);
                continue;
            }
            // Values are compared before they are set, so a line that already fits is not written
            // again.
            if (line->category() != wanted.categories[i])
                line->setCategory(wanted.categories[i]);
            if (line->assigmentNumber() != qint64(i))
                line->setAssigmentNumber(qint64(i));
            // A line that has no stored amount gets one even if the wanted amount is zero, which a
            // comparison of the values alone could miss.
            if (!line->hasAmount() || line->storedAmount() != amount)
                line->setAmount(amount);
        }
        for (const auto& line : plan.dropped) {
            // The line is taken off the transaction and its category before it is deleted, so
            // neither still refers to it when the change is announced.
            t->removeCategoriesAssigmentsObject(line);
            line->setCategory(nullptr);
            m_dataAccessor->deleteManagedObject(line);
        }
        // Only the lines changed, none of the record's own attributes: the
        // snapshot taken now gives the queue the diff one taken before would.
        if (snapshots)
            t->savePresentObjectDataXML();
        // Budget warnings are held back for the length of this event, so giving categories anew to
        // many transactions does not raise one after another.
        disableBudgetWarningNotification();
        postNotificationName(tallora_events::TransactionChanged, t);
        enableBudgetWarningNotification();
    }
}

void TalloraManager::moveOnlineLinksOfCategory(const std::shared_ptr<TLCategory>& removed, const std::shared_ptr<TLCategory>& target)
{
    if (!removed || !target || removed == target)
        return;
    target->saveObjectDataXML();
    // The target is announced only when the call reports that it took something over.
    if (target->takeOnlineLinkIDsOf(*removed))
        postNotificationName(tallora_events::CategoryUpdated, target);
}

// Deletes the category with its descendants, and first the budgets that watch nothing else. A
// budget that also watches a category outside this branch stays.
bool TalloraManager::deleteCategoryAndMonitoredBudgets(const std::shared_ptr<TLCategory>& category)
{
    if (!category)
        return false;
    std::unordered_set<const TLCategory*> subtree{category.get()};
    for (const auto& d : category->allChildCategories())
        subtree.insert(d.get());
    // Gathered first and deleted after the loop, because deleting a budget would change the user's
    // set while it is being walked.
    std::vector<std::shared_ptr<Budget>> watching;
    if (auto user = category->user()) {
        for (const auto& budget : user->budgets()) {
            const auto lines = budget->categoriesAssigmentsToMonitor();
            // A budget with no category lines would pass the test below without one match, so it
            // is set aside here.
            if (lines.empty())
                continue;
            bool onlyThese = true;
            for (const auto& line : lines) {
                auto c = line->category();
                // A line without a category counts as outside the branch and keeps the budget.
                if (!c || !subtree.count(c.get())) {
                    onlyThese = false;
                    break;
                }
            }
            if (onlyThese)
                watching.push_back(budget);
        }
    }
    // Budgets go before the categories, while their lines still point to them.
    if (auto budgets = FacadeSubsystems::budgets())
        for (const auto& b : watching)
            budgets->deleteBudget(b);
    deleteCategory(category);
    return saveData();
}

// ---------------------------------------------------------------------------
// Looking up

std::shared_ptr<TLCategory> TalloraManager::getCategoryUser(const std::shared_ptr<User>& user, const QString& name,
                                                            const std::shared_ptr<TLCategory>& parent, int type)
{
    // Below a parent the type is not compared; it matters only for the top-level search.
    if (parent)
        return parent->childCategoryWithName(name, false);
    const QString wanted = name.toLower();
    for (const auto& c : rootCategoriesOf(user))
        if (c->type() == type && c->name().toLower() == wanted)
            return c;
    return nullptr;
}

std::shared_ptr<TLCategory> TalloraManager::getCategoryWithType(int type, const QString& name)
{
    for (const auto& c : getTopCategoriesWithType(type))
        if (c->name().compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return nullptr;
}

std::shared_ptr<TLCategory> TalloraManager::getCategoryWithGID(const QString& gid)
{
    auto* context = m_dataAccessor ? m_dataAccessor->managedObjectContext() : nullptr;
    if (!context || gid.isEmpty())
        return nullptr;
    auto request = FetchRequest(TLCategory::entityName());
    // The GID is compared without regard to case, and if several rows match, the first one fetched
    // is answered.
    request.predicate = Predicate::compare(QStringLiteral("GID"), Predicate::Eq, gid,
                                           Predicate::CaseInsensitive);
    auto found = context->fetch<TLCategory>(request);
    return found.empty() ? nullptr : found.front();
}

// ---------------------------------------------------------------------------
// Lists

std::vector<std::shared_ptr<TLCategory>> TalloraManager::getTopCategories()
{
    return topCategoriesOf(getUser());
}

std::vector<std::shared_ptr<TLCategory>> TalloraManager::getTopCategoriesWithType(int type)
{
    CategoryList out;
    for (const auto& c : getTopCategories())
        if (c->type() == type)
            out.push_back(c);
    return out;
}

// Lists the descendants depth first, each parent before its children and siblings in display
// order. A child of another type is left out together with everything below it.
std::vector<ObjectPtr> TalloraManager::getAllSubCategoriesOfCategory(const std::shared_ptr<TLCategory>& category, int type)
{
    std::vector<ObjectPtr> out;
    if (!category)
        return out;
    // Starts with the category itself, so a loop in the stored tree ends the walk and does not
    // list the category among its own descendants.
    std::unordered_set<const TLCategory*> seen{category.get()};
    std::function<void(const CategoryPtr&)> walk = [&](const CategoryPtr& parent) {
        for (const auto& child : parent->subcategriesSortedByDisplayOrder()) {
            if (child->type() != type || !seen.insert(child.get()).second)
                continue;
            out.push_back(child);
            walk(child);
        }
    };
    walk(category);
    return out;
}

std::vector<ObjectPtr> TalloraManager::getAllCategoriesWithType(int type)
{
    std::vector<ObjectPtr> out;
    const QString uncategorised = LSTR(kUncategorisedKey);
    bool hasUncategorisedNamed = false;
    for (const auto& top : getTopCategoriesWithType(type)) {
        // A top-level category that already bears the localised name takes the place of the
        // made-up entry below, so the list does not show that name twice.
        if (top->name() == uncategorised)
            hasUncategorisedNamed = true;
        out.push_back(top);
        auto sub = getAllSubCategoriesOfCategory(top, type);
        out.insert(out.end(), sub.begin(), sub.end());
    }
    if (!hasUncategorisedNamed) {
        // An object made for the list alone and not created through the store, so callers must
        // expect an entry that is no TLCategory. It is put in front of the others.
        auto fake = std::make_shared<CategoryFake>();
        fake->setName(uncategorised);
        fake->setDisplayOrder(0);
        fake->setType(storedValue(CategoryType::Uncategorised));
        out.insert(out.begin(), fake);
    }
    return out;
}

std::vector<ObjectPtr> TalloraManager::getAllCategoriesWithType(int type, bool onlyCategoriesWithoutChilds)
{
    auto all = getAllCategoriesWithType(type);
    if (!onlyCategoriesWithoutChilds)
        return all;
    std::vector<ObjectPtr> out;
    for (const auto& entry : all) {
        auto c = std::dynamic_pointer_cast<TLCategory>(entry);
        // The made-up entry fails the cast and is kept, as it has no children to be judged by.
        if (!c || c->childCategoriesCount() == 0)
            out.push_back(entry);
    }
    return out;
}

// Appends the given entries and their descendants whose type shares a bit with the mask: mask 1
// takes type 1, mask 3 takes types 1 and 2. Duplicates are recognised within one call; what the
// array held before is not looked at.
void TalloraManager::addCategories(const std::vector<ObjectPtr>& categories, std::vector<ObjectPtr>& array, int typeMask)
{
    std::unordered_set<const Object*> seen;
    std::function<void(const std::vector<ObjectPtr>&)> add = [&](const std::vector<ObjectPtr>& list) {
        for (const auto& entry : list) {
            auto* interface = dynamic_cast<CategoryInterface*>(entry.get());
            // A rejected entry is not descended into, so its children are missing even if their
            // own type would fit.
            if (!interface || (interface->type() & typeMask) == 0 || !seen.insert(entry.get()).second)
                continue;
            array.push_back(entry);
            if (auto c = std::dynamic_pointer_cast<TLCategory>(entry)) {
                auto children = c->subcategriesSortedByDisplayOrder();
                add(std::vector<ObjectPtr>(children.begin(), children.end()));
            }
        }
    };
    add(categories);
}

// ---------------------------------------------------------------------------
// Upkeep: the conflict fix

std::shared_ptr<TLCategory> TalloraManager::fixCategoryTransactionConflicts(const std::shared_ptr<TLCategory>& c)
{
    // Keeps transactions out of a parent category once c has been put under it. There are three
    // ways: move them to an existing Other child, slide a new category in above the parent, or let
    // c take the parent's place. The category answered is the one with the requested name, which
    // in the last case is not c.
    if (!c || !m_dataAccessor)
        return c;
    auto p = c->parentCategory();
    if (p)
        p->saveObjectDataXML();
    c->saveObjectDataXML();
    // Copied now because the last branch gives c the parent's name and icon, and the category made
    // there needs the original ones.
    const qint64 type = c->type();
    const QString name = c->name();
    const QString icon = c->imageFileName();
    // A parent without transactions may have children, so there is nothing to mend.
    if (!p || p->transactionsArray().empty())
        return c;
    auto user = c->user();
    const QString otherText = LSTR(kOtherKey);

    // The simplest way out, as no category moves. The Other child found may be c itself, which is
    // how a newly created Other child takes over its parent's transactions.
    if (auto other = getOthersCategoryInCategory(p)) {
        // An owner with several lines in the parent may be listed more than once; it is handled
        // and announced once.
        std::unordered_set<const SyncObject*> done;
        for (const auto& owner : p->transactionsArray()) {
            if (!done.insert(owner.get()).second)
                continue;
            auto transaction = std::dynamic_pointer_cast<Transaction>(owner);
            // The lines are collected before they are moved, since the moving takes them out of
            // the very set being read.
            std::vector<std::shared_ptr<CategoryAssigment>> lines;
            for (const auto& line : p->categoryAssigments())
                if ((transaction && line->transaction<SyncObject>() == owner)
                    || (!transaction && line->scheduledTransacition<SyncObject>() == owner))
                    lines.push_back(line);
            bool changed = false;
            for (const auto& line : lines) {
                p->removeCategoryAssigmentsObject(line);
                line->setCategory(other);
                other->addCategoryAssigmentsObject(line);
                changed = true;
            }
            // The owner is either a transaction or a scheduled one, and the event is chosen by
            // which it is.
            if (changed)
                postNotificationName(transaction ? tallora_events::TransactionChanged : tallora_events::ScheduledTransactionChanged, owner);
        }
        return c;
    }

    // With transactions or children of its own, c cannot become the new parent. A new row takes
    // the parent's name, icon and place, and below it c stands at 0 and the old parent, now Other,
    // at 1. The transactions stay on the old parent's row, so no line has to be moved.
    if (!c->transactionsArray().empty() || c->childCategoriesCount() > 0) {
        // The parent steps down under a new category that takes its place.
        const QString oldName = p->name();
        // The old name is given up before the new row takes it, so listeners do not meet two
        // categories of that name at the same level.
        p->setName(otherText + kTemporarySuffix);
        postNotificationName(tallora_events::CategoryUpdated, p);
        auto grand = p->parentCategory();
        auto b = insertCategory(*m_dataAccessor, oldName, p->imageFileName(), grand, p->displayOrder(), p->type());
        if (!b)
            return c;
        b->setUser(user);
        postNotificationName(tallora_events::NewCategoryCreated, b);
        reparent(p, grand, b);
        p->setName(otherText);
        p->setImageFileName(kOtherIcon);
        p->setDisplayOrder(1);
        postNotificationName(tallora_events::CategoryUpdated, p);
        reparent(c, p, b);
        c->setDisplayOrder(0);
        postNotificationName(tallora_events::CategoryUpdated, c);
        return c;
    }

    // The new, empty category takes the parent's place; the parent becomes
    // its Other child and a new category carries the name that was asked for.
    auto grand = p->parentCategory();
    // Adding Gas to Bills, which has transactions, runs like this: c moves up and becomes Bills,
    // the old Bills becomes its child Other and keeps its transactions, and a new row is created
    // as Gas.
    reparent(c, p, grand);
    logMessage("General", LogLevel::Info, "%@-%d", p->name(), int(p->displayOrder()));
    c->setDisplayOrder(p->displayOrder());
    c->setImageFileName(p->imageFileName());
    // The parent still bears the plain name at this moment; the suffix is removed below once it
    // has become Other.
    c->setName(p->name() + kTemporarySuffix);
    postNotificationName(tallora_events::CategoryUpdated, c);

    p->setName(otherText);
    reparent(p, grand, c);
    p->setDisplayOrder(0);
    postNotificationName(tallora_events::CategoryUpdated, p);

    QString restored = c->name();
    restored.chop(kTemporarySuffix.size());
    c->setName(restored);
    logMessage("General", LogLevel::Info, "%@-%d", p->name(), int(p->displayOrder()));
    postNotificationName(tallora_events::CategoryUpdated, c);

    // In the example c has the one child Other at 0. Gas sorts before it and gets 0, starts at 1
    // as the last child, and the move then puts Other at 1.
    const qint64 position = categorySortedDisplayOrder(name, c, int(type), user);
    auto q = insertCategory(*m_dataAccessor, name, icon, c, qint64(c->childCategoriesCount()), type);
    if (!q)
        return c;
    q->setGID(GIDGenerator::generateGID());
    q->setUser(user);
    const SiblingOrders before = siblingOrdersOf(q);
    // As in createCategoryForUser, the shift stays silent until the new category has been
    // announced.
    disableNotifications();
    updateCategory(q, position);
    enableNotifications();
    postNotificationName(tallora_events::NewCategoryCreated, q);
    announceShiftedSiblings(*this, before);
    // Callers that hold on to c would now have the parent; the category they asked for is this
    // one.
    return q;
}

std::shared_ptr<TLCategory> TalloraManager::getOthersCategoryInCategory(const std::shared_ptr<TLCategory>& category)
{
    if (!category)
        return nullptr;
    const QString otherText = LSTR(kOtherKey);
    // Looks at direct children only and compares with the text of the current language, so an
    // Other child named in another language is not found.
    for (const auto& child : category->childCategories())
        if (child->name() == otherText)
            return child;
    return nullptr;
}

std::shared_ptr<TLCategory> TalloraManager::createOthersCategoryInCategory(const std::shared_ptr<TLCategory>& category)
{
    // Makes repeated calls harmless: an existing child is answered and no second one is created.
    if (auto existing = getOthersCategoryInCategory(category))
        return existing;
    if (!category)
        return nullptr;
    TalloraManager* shared = TalloraManager::existingSharedManager();
    if (!shared)
        shared = this;
    // If the category has transactions, the conflict fix at the end of the creation finds this
    // very child and moves them into it.
    return shared->createCategoryForUser(shared->getUser(), LSTR(kOtherKey), kOtherIcon, category, int(category->type()));
}

namespace {

// Finds the catch-all category of the initial tree by its GID, whichever prefix it was created
// with, and falls back to the name if no GID fits. The type matters only for the fallback.
CategoryPtr findOthersBySuffix(TalloraManager& facade, const QString& suffix, int type)
{
    auto user = facade.getUser();
    if (!user)
        return nullptr;
    const QString login = facade_model::syncLogin(user);
    const QVariant idField = facade_model::field(user, "syncUserId");
    // With a login, removing it must leave the suffix, which a bare "064" also satisfies; failing
    // that, removing the user id is tried, so "42_064" fits for id 42. Without a login, "064" and
    // "_064" are accepted.
    auto passes = [&](const CategoryPtr& c) {
        const QString gid = c->GID();
        if (!login.isEmpty()) {
            QString a = gid;
            if (a.remove(login) == suffix)
                return true;
            if (idField.isValid() && !idField.isNull()) {
                QString b = gid;
                if (b.remove(QStringLiteral("%1_").arg(idField.toLongLong())) == suffix)
                    return true;
            }
            return false;
        }
        return gid == suffix || gid == QStringLiteral("_") + suffix;
    };
    for (const auto& top : rootCategoriesOf(user)) {
        if (passes(top))
            return top;
        for (const auto& d : top->allChildCategories())
            if (passes(d))
                return d;
    }
    // Reached when no GID fits: a top-level category of the type that bears the localised name is
    // taken instead.
    const QString otherText = LSTR(kOtherKey);
    for (const auto& top : topCategoriesOf(user))
        if (top->type() == type && top->name() == otherText)
            return top;
    return nullptr;
}

} // namespace

std::shared_ptr<TLCategory> TalloraManager::getExpenseOthersCategory()
{
    // The suffix is that of the last row of the initial tree, the top-level Other of the expenses.
    return findOthersBySuffix(*this, QStringLiteral("064"), 1);
}

std::shared_ptr<TLCategory> TalloraManager::getIncomeOthersCategory()
{
    // The suffix is that of the top-level Other among the income rows of the initial tree.
    return findOthersBySuffix(*this, QStringLiteral("002"), 2);
}

// ---------------------------------------------------------------------------
// Upkeep: parked deleted categories, loops, the old edition's containers

QString TalloraManager::deletedCategoryContainerGID(qint64 type, const std::shared_ptr<User>& user)
{
    const QString text = type == CategoryType::Expense ? QStringLiteral("deleted_98ui34g_2389y3_23842f_wefwewev")
                                   : QStringLiteral("deleted_fwneiuf_u3rf89hui334_34g3evfjd");
    if (facade_model::syncLogin(user).isEmpty())
        return text;
    // The user id in front keeps the containers of different synced users apart, as the rest of
    // the text is the same for them.
    return QStringLiteral("%1_").arg(facade_model::syncUserId(user)) + text;
}

// Parks the category under a hidden-by-GID container of its type, which is created the first time
// it is needed, instead of deleting it.
void TalloraManager::moveDeletedCategoryToDeletedParentCategoryContainer(const std::shared_ptr<TLCategory>& c)
{
    if (!c)
        return;
    auto user = c->user();
    const QString gid = deletedCategoryContainerGID(c->type(), user);
    CategoryPtr container;
    if (user)
        for (const auto& candidate : user->categories())
            if (QString::compare(candidate->GID(), gid, Qt::CaseInsensitive) == 0) {
                container = candidate;
                break;
            }
    if (!container) {
        const QString base = LSTR(QStringLiteral("CATEGORY_NAME_Deleted"));
        QString name = base;
        // Counts up until no top-level category of the type has the name: the plain word first,
        // then the word with " (1)", then " (2)". The container is later recognised by its GID, so
        // the number does no harm.
        for (int counter = 1; getCategoryUser(user, name, nullptr, int(c->type())); ++counter)
            name = QStringLiteral("%1 (%2)").arg(base).arg(counter);
        container = createCategoryForUser(user, name, QString(), nullptr, int(c->type()), gid);
        if (!container)
            return;
    }
    c->saveObjectDataXML();
    reparent(c, c->parentCategory(), container);
    c->setDisplayOrder(qint64(container->childCategoriesCount()));
    // The new parent has to reach the server too, so the category is entered for a forced resync;
    // without a GID it could not be named there.
    if (!c->GID().isEmpty())
        m_objectsGIDsToForceResync << c->GID();
    postNotificationName(tallora_events::CategoryUpdated, c);
}

std::vector<std::shared_ptr<TLCategory>> TalloraManager::getLoopedCategoriesParents()
{
    CategoryList out;
    auto user = getUser();
    if (!user)
        return out;
    for (const auto& c : user->categories())
        if (auto loop = TLCategory::findLoopParentForCategory(c))
            if (std::find(out.begin(), out.end(), loop) == out.end())
                out.push_back(loop);
    return out;
}

// Clears out parked categories that no transaction uses any longer, and each container once it is
// empty. Deletions are recorded as sync commands by hand here, as no CategoryDeleted event is
// posted; one save at the end stores it all.
void TalloraManager::locateAndDeleteTL1DeletedCategories()
{
    auto* context = m_dataAccessor ? m_dataAccessor->managedObjectContext() : nullptr;
    if (!context)
        return;
    CategoryList parked;
    for (const auto& c : context->fetch<TLCategory>(FetchRequest(TLCategory::entityName()))) {
        auto parent = c->parentCategory();
        // Three conditions: the category has a parent, that parent is the container for its type
        // and user, and neither it nor its children have assignments left.
        if (parent && parent->GID() == deletedCategoryContainerGID(c->type(), c->user()) && c->assigmentsCountIncludingChilds() == 0)
            parked.push_back(c);
    }
    // Must run while the object is still linked and alive, since it reads the user, the GID and
    // the stored record from it.
    auto recordDelete = [this](const CategoryPtr& x) {
        auto user = x->user();
        auto command = m_dataAccessor->createManagedObject<SyncCommand>();
        if (!command)
            return;
        command->setCommandId(2);
        command->setObjectType(x->syncObjectType());
        command->setObjectGID(x->GID());
        command->setObjectXMLData(x->objectDataXML());
        command->setObjectXMLDataType(0);
        command->setRevision(syncRevisionOf(user));
        if (user) {
            // The count is taken before the command is added, so with five commands waiting the
            // new one gets order 5 and goes last.
            command->setOrder(qint64(user->syncCommandsCount()));
            command->setUser(user);
            user->addSyncCommandsObject(command);
        }
    };
    for (const auto& x : parked) {
        recordDelete(x);
        auto y = x->parentCategory();
        reparent(x, y, nullptr);
        m_dataAccessor->deleteManagedObject(x);
        // Checked after each removal, so the container is recorded and deleted right after its
        // last child, and its command follows the child's.
        if (y && y->childCategoriesCount() == 0) {
            recordDelete(y);
            m_dataAccessor->deleteManagedObject(y);
        }
    }
    saveData();
}
