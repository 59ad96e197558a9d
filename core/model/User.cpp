/*
 * Declares the User entity with the collections it owns, and gives access to its secrets, sorted
 * lists and look-ups. The sync password and the PIN may each still be held as an older sealed text
 * in the entity's own attributes: syncPassword reads that text before the secret store, and
 * convertLegacyProtectionPassword turns an old PIN into a verifier. The list methods sort a copy
 * of a relation, so the stored order is not changed, and the sorts are stable. Attribute accessors
 * keep function-local static caches for their slots.
 */
#include "core/model/User.h"

#include "core/foundation/FacadeServices.h"
#include "core/foundation/Logging.h"
#include "core/foundation/PinVerifier.h"
#include "core/foundation/StringExtensions.h"
#include "core/foundation/URLHelper.h"
#include "core/foundation/TalloraEvents.h"
#include "core/model/Account.h"
#include "core/model/AccountGroup.h"
#include "core/model/AppSettings.h"
#include "core/model/Category.h"
#include "core/model/LinkedEntities.h"
#include "core/model/Payee.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/StoredSecrets.h"
#include "core/model/SyncCommand.h"
#include "core/model/Tag.h"
#include "platform/foundation/Configuration.h"

#include <QCollator>
#include <algorithm>

namespace {

// The names given here are the ones the accessors below look up as text, such as syncPassword or
// syncCommands, so a rename has to be made in both places. Cascade removes the members along with
// the user; the link back from CommonSettings names no such rule.
void declareUser(ManagedObjectModel& m)
{
    m.addEntity(QStringLiteral("User"), {}, makeObject<User>())
        .attribute(QStringLiteral("syncEnabled"), AttributeType::Boolean)
        .attribute(QStringLiteral("syncOperationsEnabled"), AttributeType::Boolean)
        .attribute(QStringLiteral("syncInitialImportDone"), AttributeType::Boolean)
        .attribute(QStringLiteral("syncMigrationState"), AttributeType::Integer)
        .attribute(QStringLiteral("syncUserId"), AttributeType::Integer)
        .attribute(QStringLiteral("syncLogin"), AttributeType::String)
        .attribute(QStringLiteral("syncPassword"), AttributeType::String)
        .attribute(QStringLiteral("syncRevision"), AttributeType::Integer)
        .attribute(QStringLiteral("touchIDEnabled"), AttributeType::Boolean)
        .attribute(QStringLiteral("protectionPassword"), AttributeType::String)
        .toMany(QStringLiteral("accounts"), QStringLiteral("Account"), QStringLiteral("user"), DeleteRule::Cascade)
        .toMany(QStringLiteral("budgets"), QStringLiteral("Budget"), QStringLiteral("user"), DeleteRule::Cascade)
        .toMany(QStringLiteral("categories"), QStringLiteral("Category"), QStringLiteral("user"), DeleteRule::Cascade)
        .toMany(QStringLiteral("payees"), QStringLiteral("Payee"), QStringLiteral("user"), DeleteRule::Cascade)
        .toMany(QStringLiteral("tags"), QStringLiteral("Tag"), QStringLiteral("user"), DeleteRule::Cascade)
        .toMany(QStringLiteral("groups"), QStringLiteral("AccountGroup"), QStringLiteral("user"), DeleteRule::Cascade)
        .toMany(QStringLiteral("dashboards"), QStringLiteral("TLDashboard"), QStringLiteral("user"), DeleteRule::Cascade)
        .toMany(QStringLiteral("customReports"), QStringLiteral("CustomReport"), QStringLiteral("user"), DeleteRule::Cascade)
        .toMany(QStringLiteral("onlineBanks"), QStringLiteral("OnlineBank"), QStringLiteral("user"), DeleteRule::Cascade)
        .toMany(QStringLiteral("syncCommands"), QStringLiteral("SyncCommand"), QStringLiteral("user"), DeleteRule::Cascade)
        .toOne(QStringLiteral("appSettings"), QStringLiteral("AppSettings"), QStringLiteral("user"), DeleteRule::Cascade)
        .toOne(QStringLiteral("reverseCommonSettingsCurrentUser"), QStringLiteral("CommonSettings"), QStringLiteral("currentUser"));
}

// Only lowers the case; spaces of every sort stay as they are. findPayeeWithName applies it to
// both sides of its comparison.
QString lowerNoBreak(const QString& s)
{
    return s.toLower();
}

} // namespace

TL_REGISTER_ENTITY(declareUser)

// ---------------------------------------------------------------------------
// Secrets
//
// Nothing is sealed with the configured key any more: the sync password
// lives in the secret store and card secrets under the installation's key
// (core/model/StoredSecrets.h). The key only opens what earlier versions wrote.

std::optional<QString> User::encryptKey()
{
    auto key = platform::configurationValue(QStringLiteral("StoredPasswordKey"));
    // A missing key and an empty one give the same answer, so callers have a single case to test.
    if (!key || key->isEmpty())
        return std::nullopt;
    return key;
}

// Answers nullopt for any input; the warning is logged only when there was a text to store.
std::optional<QString> User::encryptString(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    logMessage("General", LogLevel::Warning, "A secret was not stored: nothing is sealed with the shipped key");
    return std::nullopt;
}

// Callers have to be ready for nullopt even when they pass a text, as
// convertLegacyProtectionPassword is.
std::optional<QString> User::decryptString(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    return stored_secrets::openLegacy(*text);
}

// The raw attribute, still in its sealed form; syncPassword is the method that deciphers it.
QString User::storedSyncPassword() const
{
    // Each of these static caches is used with a single attribute name; keep that pairing when
    // adding an accessor.
    static std::atomic<uint64_t> cache{0};
    return stringAt(attributeSlot(cache, "syncPassword"));
}

// May hold a verifier or an older sealed PIN. Callers tell the two apart with
// pin_verifier::isVerifier.
QString User::storedProtectionPassword() const
{
    static std::atomic<uint64_t> cache{0};
    return stringAt(attributeSlot(cache, "protectionPassword"));
}

std::optional<QString> User::syncPassword() const
{
    // A book of an earlier version may still hold it, until the start-up
    // moves it to the secret store.
    const QString legacy = storedSyncPassword();
    // As long as the attribute has a text it decides the result, and the secret store is not
    // asked.
    if (!legacy.isEmpty())
        return decryptString(legacy);
    return stored_secrets::readSyncPassword(syncLogin());
}

void User::setSyncPassword(const std::optional<QString>& password)
{
    static std::atomic<uint64_t> cache{0};
    // The older text has to go, because syncPassword would keep answering from it and hide the new
    // password. The test saves a write when there is nothing to clear.
    if (!storedSyncPassword().isEmpty())
        setPrimitiveValue(attributeSlot(cache, "syncPassword"), QVariant());
    // Writing and reading both pass the present syncLogin(), so the login must be set before the
    // password.
    stored_secrets::writeSyncPassword(syncLogin(), password);
}

QString User::protectionVerifier() const
{
    const QString stored = storedProtectionPassword();
    // An older sealed PIN reads as empty here until convertLegacyProtectionPassword has replaced
    // it.
    return pin_verifier::isVerifier(stored) ? stored : QString();
}

void User::setProtectionVerifier(const QString& verifier)
{
    static std::atomic<uint64_t> cache{0};
    // An empty verifier is stored as null, so removing the PIN clears the attribute instead of
    // leaving an empty text.
    setPrimitiveValue(attributeSlot(cache, "protectionPassword"), verifier.isEmpty() ? QVariant() : QVariant(verifier));
}

// Returns true when the attribute was rewritten, whether with a verifier or cleared, and false
// when it was left alone. A null, empty or already converted value is left alone, so the call can
// be repeated.
bool User::convertLegacyProtectionPassword()
{
    const QString stored = storedProtectionPassword();
    if (stored.isEmpty() || pin_verifier::isVerifier(stored))
        return false;
    // A text that does not decipher never was a usable PIN: it goes, as the
    // older version treated it as none.
    const QString pin = decryptString(stored).value_or(QString()).left(4);
    // The PIN was cut to its first four characters, so a text of 123456 is converted as 1234. An
    // empty PIN skips the derivation and leads to the attribute being cleared below.
    const QString verifier = pin.isEmpty() ? QString() : pin_verifier::derive(pin);
    // An empty verifier from a PIN that is not empty means the derivation failed. Going on would
    // erase the PIN, so the old text stays and a later call can try again.
    if (!pin.isEmpty() && verifier.isEmpty()) {
        logMessage("General", LogLevel::Warning, "The stored PIN could not be converted; it is kept as it is");
        return false;
    }
    setProtectionVerifier(verifier);
    return true;
}

bool User::touchIDEnabled() const
{
    static std::atomic<uint64_t> cache{0};
    return boolAt(attributeSlot(cache, "touchIDEnabled"));
}

void User::setTouchIDEnabled(bool enabled)
{
    static std::atomic<uint64_t> cache{0};
    setPrimitiveValue(attributeSlot(cache, "touchIDEnabled"), QVariant(enabled));
    // Posted after the write, so that a listener reading the flag gets the new value. Without a
    // FacadeServices instance the flag is still set, but nothing is posted.
    if (FacadeServices* f = FacadeServices::shared())
        f->postNotificationName(tallora_events::UserSettingsChanged, appSettings());
}

// Built from the sync user id alone, so 42 gives 42_protection_password and no identifier has to
// be stored for this setting.
QString User::protectinoPasswordSettingsGID() const
{
    return QString::number(syncUserId()) + QStringLiteral("_protection_password");
}

// The record carries two settings: value is the verifier, empty when there is none, and enabled is
// the touchIDEnabled flag as 1 or 0. The texts are escaped because they stand inside quoted XML
// attributes.
QString User::protectinoPasswordSettingsDataXML() const
{
    return QStringLiteral("<objectData objectGID='%1' key='protectionPassword' value='%2' enabled='%3'></objectData>")
        .arg(URLHelper::addXMLSpecialChars(protectinoPasswordSettingsGID()), URLHelper::addXMLSpecialChars(protectionVerifier()))
        .arg(touchIDEnabled() ? 1 : 0);
}

// ---------------------------------------------------------------------------
// Sorted lists

std::vector<std::shared_ptr<TLAccount>> User::accountsArray() const
{
    auto list = accounts();
    std::stable_sort(list.begin(), list.end(), TLAccount::accountsComparator());
    return list;
}

// This list and investmentAccountsArray split accountsArray by one type test, so an account
// appears in exactly one of them and both keep its order.
std::vector<std::shared_ptr<TLAccount>> User::nonInvestmentAccountsArray() const
{
    std::vector<std::shared_ptr<TLAccount>> out;
    for (auto& a : accountsArray())
        if (!std::dynamic_pointer_cast<InvestmentAccount>(a))
            out.push_back(a);
    return out;
}

std::vector<std::shared_ptr<TLAccount>> User::investmentAccountsArray() const
{
    std::vector<std::shared_ptr<TLAccount>> out;
    for (auto& a : accountsArray())
        if (std::dynamic_pointer_cast<InvestmentAccount>(a))
            out.push_back(a);
    return out;
}

std::vector<std::shared_ptr<Budget>> User::budgetsArray() const
{
    auto list = budgets();
    // Budgets with the same displayOrder stay in the order of the relation.
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a->displayOrder() < b->displayOrder(); });
    return list;
}

std::vector<std::shared_ptr<Payee>> User::payeesSortedArray() const
{
    auto list = payees();
    // Ignores case but does not follow a language's alphabet: Zoo comes before Éclair, because é
    // has the higher character code. tagsArray orders its names in the same way by lowering both
    // sides.
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a->name().compare(b->name(), Qt::CaseInsensitive) < 0; });
    return list;
}

std::vector<std::shared_ptr<Tag>> User::tagsArray() const
{
    auto list = tags();
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a->name().toLower() < b->name().toLower(); });
    return list;
}

// Keeps the order of the relation; getTopCategories is the sorted form.
std::vector<std::shared_ptr<TLCategory>> User::rootCategories() const
{
    std::vector<std::shared_ptr<TLCategory>> out;
    for (auto& c : categories())
        if (!c->parentCategory())
            out.push_back(c);
    return out;
}

std::vector<std::shared_ptr<TLCategory>> User::getTopCategories() const
{
    auto list = rootCategories();
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a->displayOrder() < b->displayOrder(); });
    return list;
}

// Appends a category and then its subtree, depth first, with siblings by displayOrder. If A has
// the children B with order 1 and C with order 0, the result is A, C, B. The output doubles as the
// list of visited categories, so the array must be empty or hold only categories that are to be
// skipped.
void User::addCategoryWithChilds(const std::shared_ptr<TLCategory>& category, std::vector<std::shared_ptr<TLCategory>>& array)
{
    if (!category)
        return;
    // A parent chain that loops (crossed sync changes) is walked once.
    if (std::find(array.begin(), array.end(), category) != array.end())
        return;
    // Has to happen before the descent: the check above finds a loop only if the category is
    // already in the array, and the recursion would not end otherwise.
    array.push_back(category);
    auto children = category->childCategories();
    std::stable_sort(children.begin(), children.end(), [](const auto& a, const auto& b) { return a->displayOrder() < b->displayOrder(); });
    for (auto& c : children)
        addCategoryWithChilds(c, array);
}

// Starts from the categories without a parent, so one that cannot be reached from such a root is
// not in the result.
std::vector<std::shared_ptr<TLCategory>> User::categoriesFlatArray() const
{
    std::vector<std::shared_ptr<TLCategory>> out;
    for (auto& c : getTopCategories())
        addCategoryWithChilds(c, out);
    return out;
}

namespace {
// Keeps the reports whose saved flag equals the argument, then sorts by falling creation time:
// times of 100, 300 and 200 come out as 300, 200, 100. Filtering first leaves fewer rows to sort.
std::vector<std::shared_ptr<CustomReport>> reportsNewestFirst(std::vector<std::shared_ptr<CustomReport>> list, bool saved)
{
    list.erase(std::remove_if(list.begin(), list.end(), [saved](const auto& r) { return r->isReportSaved() != saved; }), list.end());
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return a->creationDate().value_or(Date()).timeIntervalSince1970() > b->creationDate().value_or(Date()).timeIntervalSince1970();
    });
    return list;
}
} // namespace

std::vector<std::shared_ptr<CustomReport>> User::savedCustomReports() const
{
    return reportsNewestFirst(customReports(), true);
}

std::vector<std::shared_ptr<CustomReport>> User::unSavedCustomReports() const
{
    return reportsNewestFirst(customReports(), false);
}

std::vector<std::shared_ptr<TLDashboard>> User::dashboardsSortedArray() const
{
    auto list = dashboards();
    std::stable_sort(list.begin(), list.end(), TLDashboard::dashboardsComparator());
    return list;
}

// ---------------------------------------------------------------------------
// Look-ups

std::shared_ptr<Payee> User::findPayeeWithNameCaseSensitive(const QString& name) const
{
    // Only the sought name is trimmed. A stored name with a space at its edge is compared as it is
    // and does not match.
    const QString sought = trimWhitespace(name);
    for (auto& p : payees())
        if (p->name() == sought)
            return p;
    return nullptr;
}

// Like the case-sensitive look-up, but with both names lowered. If several payees differ only in
// case, the first in the order of the relation is returned.
std::shared_ptr<Payee> User::findPayeeWithName(const QString& name) const
{
    const QString sought = lowerNoBreak(trimWhitespace(name));
    for (auto& p : payees())
        if (lowerNoBreak(p->name()) == sought)
            return p;
    return nullptr;
}

// Filters the list it is given, whose parameter name hides the payees() relation, and keeps its
// order. An empty filter lets the whole list through.
std::vector<std::shared_ptr<Payee>> User::filteredPayeesArray(const QString& filter, const std::vector<std::shared_ptr<Payee>>& payees)
{
    if (filter.isEmpty())
        return payees;
    std::vector<std::shared_ptr<Payee>> out;
    for (auto& p : payees)
        if (containSubStringDecomposed(p->name(), filter))
            out.push_back(p);
    return out;
}

// Orders are expected to run from 0 to count - 1, so with five commands the one with order 4 is
// sought. The result is null for an empty queue, and also when no command has that number.
std::shared_ptr<SyncCommand> User::lastSyncCommand() const
{
    const size_t count = syncCommandsCount();
    if (count == 0)
        return nullptr;
    // The empty case has returned by now; with a count of 0 this would be -1.
    const qint64 last = qint64(count) - 1;
    // Commands join the queue at its end, so the newest member is nearly
    // always the last one; only a renumbered queue needs the search (the
    // recorder asks once for every change it queues).
    if (auto newest = std::dynamic_pointer_cast<SyncCommand>(lastToManyObject(TL_SLOT_(toMany, "syncCommands")));
        newest && newest->order() == last)
        return newest;
    // Reached when the last member is not the one with the highest number; it walks the whole
    // queue.
    for (auto& c : syncCommands())
        if (c->order() == last)
            return c;
    return nullptr;
}

// ---------------------------------------------------------------------------

void User::log() const
{
    logMessage("General", LogLevel::Info, "User ID:%@", QStringLiteral("%1/%2").arg(objectID().table).arg(objectID().pk));
    // The password and the PIN never reach the log.
    logMessage("General", LogLevel::Info, "Sync enabled:%i, login:%@", syncEnabled() ? 1 : 0, syncLogin());
    // The casts match the %lu placeholders, whose width differs from that of size_t on some
    // platforms.
    logMessage("General", LogLevel::Info, "Users data: accounts:%lu, budgets:%lu, categories:%lu, payees:%lu, customReports:%lu, widgets:%lu",
               (unsigned long)accountsCount(), (unsigned long)budgetsCount(), (unsigned long)categoriesCount(),
               (unsigned long)payeesCount(), (unsigned long)customReportsCount(), (unsigned long)dashboardsCount());
    // The user has no relation to transactions of its own, so the total is added up from the
    // history count of each account.
    int total = 0;
    for (auto& a : accounts())
        total += int(a->transactionsHistoryCount());
    logMessage("General", LogLevel::Info, "Total transactios in all accounts:%i", total);
}
