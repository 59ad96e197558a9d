#pragma once
// How the facade reads and writes the fields of users and their settings:
// by the fields' stored names, through the store's key-value access. The
// names are the data model's own ("syncEnabled", "appSettings",
// "currenciesToDisplay" ...); a field the open model does not declare reads
// as nothing (off, empty, 0) and a write to it does nothing.
#include "core/model/SyncObject.h"

#include <QString>
#include <QVariant>
#include <optional>
#include <memory>
#include <vector>

namespace facade_model {

inline QVariant field(const std::shared_ptr<ManagedObject>& o, const char* name)
{
    return o ? o->valueForKey(QString::fromLatin1(name)) : QVariant();
}

inline void setField(const std::shared_ptr<ManagedObject>& o, const char* name, const QVariant& value)
{
    if (o)
        o->setValueForKey(QString::fromLatin1(name), value);
}

template <typename T = ManagedObject>
std::shared_ptr<T> toOne(const std::shared_ptr<ManagedObject>& o, const char* name)
{
    return std::dynamic_pointer_cast<T>(field(o, name).value<ObjectPtr>());
}

inline void setToOne(const std::shared_ptr<ManagedObject>& o, const char* name, const std::shared_ptr<ManagedObject>& value)
{
    setField(o, name, value ? QVariant::fromValue(ObjectPtr(value)) : QVariant());
}

// A copy of a to-many set, so that the caller may delete from it while walking.
template <typename T = ManagedObject>
std::vector<std::shared_ptr<T>> toMany(const std::shared_ptr<ManagedObject>& o, const char* name)
{
    std::vector<std::shared_ptr<T>> out;
    for (const QVariant& v : field(o, name).toList())
        if (auto t = std::dynamic_pointer_cast<T>(v.value<ObjectPtr>()))
            out.push_back(std::move(t));
    return out;
}

inline std::shared_ptr<SyncObject> appSettingsOf(const std::shared_ptr<ManagedObject>& user)
{
    return toOne<SyncObject>(user, "appSettings");
}

inline bool syncEnabled(const std::shared_ptr<ManagedObject>& user) { return field(user, "syncEnabled").toBool(); }
inline QString syncLogin(const std::shared_ptr<ManagedObject>& user) { return field(user, "syncLogin").toString(); }

// The sync password is kept enciphered and the PIN only as its verifier by the
// user entity; they are read and written only through its own accessors and
// never by field name, so a plain text can never reach the store.
std::optional<QString> syncPassword(const std::shared_ptr<ManagedObject>& user);
bool setSyncPassword(const std::shared_ptr<ManagedObject>& user, const std::optional<QString>& password);
QString protectionVerifier(const std::shared_ptr<ManagedObject>& user);
bool setProtectionVerifier(const std::shared_ptr<ManagedObject>& user, const QString& verifier);
inline qint64 syncUserId(const std::shared_ptr<ManagedObject>& user) { return field(user, "syncUserId").toLongLong(); }

} // namespace facade_model
