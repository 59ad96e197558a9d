/*
 * Converts the texts of a parsed record into numbers, flags and dates, and resolves its GIDs to
 * stored objects that the record's user may reach. The plain conversions go through text, so an
 * attribute that is absent or not a string falls back to a default. reference and list both end in
 * objectOfUser, which queries the store and uses ownerOf to pass over objects of other users. The
 * record map is held by reference, so it must outlive the reader.
 */
#include "core/sync/apply/SyncRecordReader.h"

#include "core/manager/TalloraManager.h"
#include "core/model/SyncObject.h"
#include "core/model/User.h"
#include "core/sync/client/SyncCommandDTO.h"
#include "platform/store/ManagedObjectContext.h"

namespace {

const QString kNullText = QStringLiteral("(null)");

// The relationships through which an object without a user of its own is
// owned, in the order they are tried.
const char* const kOwnerPaths[] = {"user", "account", "onlineBank", "onlineUser", "budget", "paymentPlan"};

} // namespace

SyncRecordReader::SyncRecordReader(const QVariantMap& record, TalloraManager& facade, std::shared_ptr<User> user)
    : SyncRecordValues(record), m_facade(facade), m_user(std::move(user))
{
}

bool SyncRecordValues::has(const QString& key) const
{
    return m_record.contains(key);
}

// A child element or a list stored under the key is not a string and gives none, although has
// answers yes for it.
std::optional<QString> SyncRecordValues::text(const QString& key) const
{
    const auto it = m_record.constFind(key);
    if (it == m_record.constEnd() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    return it->toString();
}

// The integer parse comes first because a double cannot hold every 64-bit value exactly. The
// fallback cuts towards zero: "12.9" gives 12 and "-3.7" gives -3, while "abc" fails both parses
// and gives 0.
qint64 SyncRecordValues::integer(const QString& key) const
{
    const QString t = textOrEmpty(key).trimmed();
    bool ok = false;
    const qint64 v = t.toLongLong(&ok);
    if (ok)
        return v;
    // "12.0" and the like: the whole part of the number.
    const double d = t.toDouble(&ok);
    return ok ? qint64(d) : 0;
}

double SyncRecordValues::real(const QString& key) const
{
    bool ok = false;
    const double d = textOrEmpty(key).trimmed().toDouble(&ok);
    return ok ? d : 0.0;
}

// The default applies only when there is no text at all. Past the two words, the text must parse
// as a whole number: "2" gives yes, while "NO", "1.0" and an empty text fail the parse and give
// no.
bool SyncRecordValues::boolean(const QString& key, bool missingDefault) const
{
    const auto t = text(key);
    if (!t)
        return missingDefault;
    const QString v = t->trimmed();
    if (v.compare(QStringLiteral("YES"), Qt::CaseInsensitive) == 0 || v.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0)
        return true;
    bool ok = false;
    const int n = v.toInt(&ok);
    return ok && n != 0;
}

OptionalDate SyncRecordValues::dateOfText(const QString& dateText)
{
    if (dateText.isEmpty())
        return std::nullopt;
    return SyncObject::dateFromSyncString(dateText);
}

// Searches without an entity name, so the result can be of another kind than the attribute
// suggests and the caller has to cast it and check.
std::shared_ptr<SyncObject> SyncRecordReader::reference(const QString& key) const
{
    const QString gid = textOrEmpty(key).trimmed();
    if (gid.isEmpty() || gid == kNullText)
        return nullptr;
    return objectOfUser(m_facade, gid, m_user);
}

std::vector<std::shared_ptr<SyncObject>> SyncRecordReader::list(const QString& path, const QString& entryAttribute, const QString& entityName) const
{
    std::vector<std::shared_ptr<SyncObject>> out;
    for (const QVariant& entry : SyncCommandDTO::propertiesDictsArrayForPath(path, m_record)) {
        const QString gid = entry.toMap().value(entryAttribute).toString();
        // Entries keep the order of the record, and a GID listed twice gives its object twice.
        if (auto o = gid.isEmpty() ? nullptr : objectOfUser(m_facade, gid, m_user, entityName))
            out.push_back(std::move(o));
    }
    return out;
}

std::shared_ptr<SyncObject> SyncRecordReader::objectOfUser(TalloraManager& facade, const QString& gid, const std::shared_ptr<User>& user)
{
    return objectOfUser(facade, gid, user, SyncObject::entityName());
}

std::shared_ptr<SyncObject> SyncRecordReader::objectOfUser(TalloraManager& facade, const QString& gid, const std::shared_ptr<User>& user,
                                                           const QString& entityName)
{
    auto* data = facade.dataAccessor();
    auto* context = data ? data->managedObjectContext() : nullptr;
    if (!context || gid.isEmpty())
        return nullptr;
    // Every object under that GID (ignoring case); the exact spelling wins,
    // and an object of another user on this device is never reached from
    // this user's records, even when the GIDs agree.
    FetchRequest request(entityName.isEmpty() ? SyncObject::entityName() : entityName,
                         Predicate::compare(QStringLiteral("GID"), Predicate::Eq, gid, Predicate::CaseInsensitive));
    // Holds the first match that differs only in letter case while the loop looks for an exact
    // one. For "ab-1" with "AB-1" and "ab-1" stored, the first is kept here and the second is
    // returned as soon as it is met.
    std::shared_ptr<SyncObject> folded;
    for (auto& candidate : context->fetch<SyncObject>(request)) {
        if (candidate->isDeleted())
            continue;
        // An object whose owner cannot be found is accepted, and a null user turns the ownership
        // test off altogether.
        if (user) {
            const auto owner = ownerOf(candidate);
            if (owner && owner != user)
                continue;
        }
        if (candidate->GID() == gid)
            return candidate;
        if (!folded)
            folded = candidate;
    }
    return folded;
}

// Climbs from owner to owner until it meets a User. An object with no user but with an account
// goes to the account in the first round and finds that account's user in the second. Only the
// first filled relationship of each object is followed, without coming back to try the others, so
// the order of kOwnerPaths matters. The limit of four rounds also ends the walk when objects own
// each other in a circle.
std::shared_ptr<User> SyncRecordReader::ownerOf(const std::shared_ptr<SyncObject>& object)
{
    std::shared_ptr<ManagedObject> current = object;
    for (int depth = 0; current && depth < 4; ++depth) {
        const auto* entity = current->entity();
        if (!entity)
            return nullptr;
        std::shared_ptr<ManagedObject> next;
        for (const char* path : kOwnerPaths) {
            const int slot = entity->toOneSlot(QString::fromLatin1(path));
            // A negative slot means this entity has no relationship of that name, so the next one
            // is tried.
            if (slot < 0)
                continue;
            auto value = current->toOneValue(slot);
            if (!value)
                continue;
            if (auto user = std::dynamic_pointer_cast<User>(value))
                return user;
            next = std::move(value);
            break;
        }
        current = std::move(next);
    }
    return nullptr;
}
