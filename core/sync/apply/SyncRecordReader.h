#pragma once
// Reading an incoming entity record: the parsed record of an update command
// (the root's attributes at the top level, each child element a map of its
// attributes, a repeated child a list of them) turned into the values an
// applier sets. Every applier reads through this one helper, so that every
// kind converts texts, numbers, flags, dates and references the same way.
//
// References trust nothing: a GID that does not resolve, or that resolves to
// an object of another user, gives no object; list entries that do not
// resolve are left out.
#include "platform/foundation/Date.h"

#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <vector>

class SyncObject;
class TalloraManager;
class User;

// The plain values of a record (texts, numbers, flags): nothing of the
// store is reached, so any thread may read them.
class SyncRecordValues {
public:
    explicit SyncRecordValues(const QVariantMap& record) : m_record(record) {}

    bool has(const QString& key) const;
    // The attribute as it came; none when it is missing.
    std::optional<QString> text(const QString& key) const;
    QString textOrEmpty(const QString& key) const { return text(key).value_or(QString()); }
    // Integer and real values: missing or empty give 0.
    qint64 integer(const QString& key) const;
    double real(const QString& key) const;
    // "1", "YES" and "true" (any case) give yes; a missing attribute gives
    // the default, an empty one no.
    bool boolean(const QString& key, bool missingDefault = false) const;
    // The text a date attribute is read from (blanks around it trimmed).
    QString dateText(const QString& key) const { return textOrEmpty(key).trimmed(); }
    // A date attribute's text read (main thread: the parser's fallback forms
    // share one formatter); empty or unreadable gives none.
    static OptionalDate dateOfText(const QString& dateText);

protected:
    const QVariantMap& m_record;
};

class SyncRecordReader : public SyncRecordValues {
public:
    SyncRecordReader(const QVariantMap& record, TalloraManager& facade, std::shared_ptr<User> user);

    // The sync date form (and the forms the date parser accepts); empty or
    // unreadable gives none.
    OptionalDate date(const QString& key) const { return dateOfText(dateText(key)); }
    // The attribute's GID resolved within the user; "(null)" counts as none.
    std::shared_ptr<SyncObject> reference(const QString& key) const;
    // The entries under a dotted path ("categories.category"), each resolved
    // by its entry attribute within the user; unresolved entries left out.
    // With an entity name, only objects of that entity are looked at.
    std::vector<std::shared_ptr<SyncObject>> list(const QString& path, const QString& entryAttribute = QStringLiteral("objectGID"),
                                                  const QString& entityName = QString()) const;

    const std::shared_ptr<User>& user() const { return m_user; }

    // The object with that GID when it belongs to the user (or to no user at
    // all, as objects reached only through others do).
    static std::shared_ptr<SyncObject> objectOfUser(TalloraManager& facade, const QString& gid, const std::shared_ptr<User>& user);
    // The same among the objects of one entity (and its sub-entities) only:
    // one table is searched instead of every synchronised one.
    static std::shared_ptr<SyncObject> objectOfUser(TalloraManager& facade, const QString& gid, const std::shared_ptr<User>& user,
                                                    const QString& entityName);
    // The user an object belongs to, followed through its owner where it has
    // no user of its own; none when the object names none.
    static std::shared_ptr<User> ownerOf(const std::shared_ptr<SyncObject>& object);

private:
    TalloraManager& m_facade;
    std::shared_ptr<User> m_user;
};
