/*
 * Declares the account group entity to the object model and implements its ids, member accounts,
 * totals, currency and sync record. Two replaceable hooks, one listing a group's accounts and one
 * totalling them, are shared by all groups behind one mutex; without them the members are found by
 * matching group ids among the user's accounts. The displayed total goes through the hooks and the
 * currency fallback, while the numeric balance is summed straight from opening balances and
 * cleared transactions. Most lookups reach the current user through the shared facade and yield an
 * empty or zero result when there is none.
 */
#include "core/model/AccountGroup.h"
#include "core/model/RecordWriters.h"

#include "core/foundation/FacadeServices.h"
#include "core/foundation/Logging.h"
#include "core/foundation/MD5Addition.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"
#include "core/model/Account.h"
#include "core/model/AppSettings.h"
#include "core/model/FetchHelper.h"
#include "core/model/LinkedEntities.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionCodes.h"
#include "core/model/User.h"
#include "platform/crypto/Crypto.h"

#include <mutex>

namespace {

void declareAccountGroup(ManagedObjectModel& m)
{
    m.addEntity(QStringLiteral("AccountGroup"), QStringLiteral("SyncObject"), makeObject<TLAccountGroup>())
        .attribute(QStringLiteral("groupId"), AttributeType::Integer, Indexed)
        .attribute(QStringLiteral("name"), AttributeType::String, FoldedIndex)
        .attribute(QStringLiteral("groupCurrency"), AttributeType::String)
        .attribute(QStringLiteral("displayOrder"), AttributeType::Integer)
        .attribute(QStringLiteral("isCollapsed"), AttributeType::Boolean)
        .toOne(QStringLiteral("user"), QStringLiteral("User"), QStringLiteral("groups"))
        .toOne(QStringLiteral("groups"), QStringLiteral("TLBalanceDashboard"))
        .toMany(QStringLiteral("balanceDashboards"), QStringLiteral("TLBalanceDashboard"), QStringLiteral("groups")).since(13);
}

// Guards both hooks below. Readers copy the hook under the lock and call the copy after releasing
// it, so a hook may itself use this class without deadlocking on this non-recursive mutex.
std::mutex gGroupHooksMutex;
TLAccountGroup::AccountsSource gAccountsSource;
TLAccountGroup::NetWorth gNetWorth;

// A 64-bit draw from the cryptographic generator with the sign bit
// cleared, so that an id is never negative (and never the hidden group's).
std::optional<qint64> randomGroupId()
{
    quint64 v = 0;
    if (!platform::crypto::randomBytes(&v, int(sizeof v)))
        return std::nullopt;
    return qint64(v & 0x7fffffffffffffffULL);
}

} // namespace

TL_REGISTER_ENTITY(declareAccountGroup)

std::optional<QString> TLAccountGroup::generateGIDForGroupName(const QString& name)
{
    // Differs from the old style only by the "agr-" prefix, so a group's old id can be derived
    // from its name as well. An empty name gives no id in either style.
    auto old = generateOldStyleGIDForGroupName(name);
    if (!old)
        return std::nullopt;
    return QStringLiteral("agr-") + *old;
}

std::optional<QString> TLAccountGroup::generateOldStyleGIDForGroupName(const QString& name)
{
    if (name.isEmpty())
        return std::nullopt;
    // Lower-casing first makes the id ignore case: "Cash" and "cash" give the same one.
    return stringFromMD5(name.toLower());
}

// Tries up to 64 random draws and returns the first that no group of the user holds. Without a
// fetch helper or a user there is nothing to check against, so the first draw is taken as it is.
qint64 TLAccountGroup::nextId()
{
    FacadeServices* f = FacadeServices::shared();
    std::shared_ptr<User> user = f ? f->getUser() : nullptr;
    FetchHelper* helper = f ? f->fetchHelper() : nullptr;
    for (int attempt = 0; attempt < 64; ++attempt) {
        auto id = randomGroupId();
        if (!id) {
            logMessage("General", LogLevel::Warning, "The random source gave no group id");
            // A failed draw uses up one of the 64 attempts, so a dead random source cannot loop
            // forever.
            continue;
        }
        if (!helper || !user || !helper->fetchAccountGroupById(*id, user))
            return *id;
    }
    // The random source failed every time: a time-free fallback that still
    // never collides with a group of the user.
    qint64 id = 1;
    // Counts up to the first free id: with 1 and 2 taken, the result is 3. Without a helper or
    // user it is 1.
    while (helper && user && helper->fetchAccountGroupById(id, user))
        ++id;
    return id;
}

void TLAccountGroup::setAccountsSource(AccountsSource source)
{
    std::lock_guard<std::mutex> lock(gGroupHooksMutex);
    gAccountsSource = std::move(source);
}

void TLAccountGroup::setNetWorth(NetWorth netWorth)
{
    std::lock_guard<std::mutex> lock(gGroupHooksMutex);
    gNetWorth = std::move(netWorth);
}

// Opening balances plus cleared amounts of the group's accounts, read from the transactions rather
// than from each account's cached balance. An account opened at 100 with a cleared -30 and an
// uncleared -20 adds 70.
double TLAccountGroup::balance(const std::shared_ptr<TLAccountGroup>& group)
{
    if (!group)
        return 0;
    FacadeServices* f = FacadeServices::shared();
    std::shared_ptr<User> user = f ? f->getUser() : nullptr;
    if (!user)
        return 0;
    double total = 0;
    for (const auto& a : user->accounts()) {
        if (!a->hasGroupID() || a->groupID() != group->groupId())
            continue;
        total += a->openingBalance().value_or(0.0);
        for (const auto& t : a->transactionsHistory())
            if (t->status() == TransactionStatus::Cleared)
                total += t->realAmount();
    }
    return total;
}

std::vector<std::shared_ptr<TLAccount>> TLAccountGroup::accounts() const
{
    AccountsSource source;
    {
        std::lock_guard<std::mutex> lock(gGroupHooksMutex);
        source = gAccountsSource;
    }
    // An installed source decides alone: even an empty answer from it is final.
    if (source)
        return source(*this);
    std::vector<std::shared_ptr<TLAccount>> out;
    FacadeServices* f = FacadeServices::shared();
    std::shared_ptr<User> user = f ? f->getUser() : nullptr;
    if (!user)
        return out;
    for (const auto& a : user->accountsArray())
        if (a->hasGroupID() && a->groupID() == groupId())
            out.push_back(a);
    return out;
}

double TLAccountGroup::balance() const
{
    return balance(sharedAs<TLAccountGroup>());
}

// Can differ from balance(): without a net-worth hook it adds what each account displays, which
// may include uncleared amounts or the value of holdings.
QString TLAccountGroup::balanceString() const
{
    NetWorth netWorth;
    {
        std::lock_guard<std::mutex> lock(gGroupHooksMutex);
        netWorth = gNetWorth;
    }
    const QString currency = groupCurrency();
    const auto list = accounts();
    double total = 0;
    if (netWorth) {
        total = netWorth(list, currency);
    } else {
        for (const auto& a : list)
            total += a->balanceDisplayNumber();
    }
    return NumberFormatHelper::formatAmountWithCurrency(NumberFormatHelper::formatSideBarBalance(total, currency), currency);
}

QString TLAccountGroup::title() const
{
    return LSTR(name());
}

void TLAccountGroup::setIsCollapsed(bool collapsed)
{
    // The value is stored and saved before the notification, so observers already read the new
    // state. Every call saves and notifies, even when the value is unchanged.
    storeIsCollapsed(collapsed);
    if (FacadeServices* f = FacadeServices::shared()) {
        f->saveData();
        f->postNotificationName(tallora_events::AccountGroupChanged, sharedAs<TLAccountGroup>());
    }
}

QString TLAccountGroup::storedGroupCurrency() const
{
    static std::atomic<uint64_t> cache{0};
    return stringAt(attributeSlot(cache, "groupCurrency"));
}

void TLAccountGroup::setGroupCurrency(const QString& currency)
{
    static std::atomic<uint64_t> cache{0};
    // A null string clears the attribute, while an empty one is stored as text; groupCurrency()
    // treats both as not set.
    setPrimitiveValue(attributeSlot(cache, "groupCurrency"), currency.isNull() ? QVariant() : QVariant(currency));
}

QString TLAccountGroup::groupCurrency() const
{
    // Order of choice: the group's own currency, the non-empty default of the group's user, then
    // the current user's default, else a null string.
    const QString stored = storedGroupCurrency();
    if (!stored.isEmpty())
        return stored;
    if (auto u = user())
        if (auto s = u->appSettings(); s && !s->defaultCurrency().isEmpty())
            return s->defaultCurrency();
    if (FacadeServices* f = FacadeServices::shared())
        if (auto u = f->getUser())
            if (auto s = u->appSettings())
                return s->defaultCurrency();
    return {};
}

namespace {
// Registered during static initialisation. Returning nothing for other kinds of object marks them
// as not handled by this writer.
const bool gGroupRecordWriter = record_writers::registerWriter([](const SyncObject& object) -> std::optional<QString> {
    const auto* group = dynamic_cast<const TLAccountGroup*>(&object);
    if (!group)
        return std::nullopt;
    // The values go in through one multi-argument arg() call, so a group name containing "%3" is
    // not itself substituted. The stored currency is written rather than groupCurrency(), which
    // keeps a user's default from becoming the group's own setting in the record.
    return QStringLiteral("<objectData objectGID='%1' name='%2' groupId='%3' displayOrder='%4' isCollapsed='%5' groupCurrency='%6'></objectData>")
        .arg(SyncObject::xmlValue(group->GID()), SyncObject::xmlValue(group->name()), SyncObject::xmlValue(group->groupId()),
             SyncObject::xmlValue(group->displayOrder()), SyncObject::xmlValue(group->isCollapsed()),
             SyncObject::xmlValue(group->storedGroupCurrency()));
});
} // namespace
