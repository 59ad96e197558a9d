#pragma once
// The payees and tags of the user an update is for, by name as the name
// lookups compare it (letter case ignored, no-break spaces as spaces), for
// the appliers of one update. Looking a name up in every payee of a user for
// each of thousands of incoming records is what makes a large update slow;
// the index is built once, on first use, and the payee and tag appliers
// keep it in step with what they create, rename and delete.
//
// A hit is checked against the object itself (not deleted, still of that
// name, still the user's), so an object changed behind the index's back is
// never taken for another.
#include <QHash>
#include <QString>
#include <memory>

class Payee;
class Tag;
class User;

class SyncNameIndex {
public:
    explicit SyncNameIndex(std::shared_ptr<User> user);

    std::shared_ptr<Payee> payee(const QString& name);
    std::shared_ptr<Tag> tag(const QString& name);
    // After a create or a rename: the object under its present name.
    void addPayee(const std::shared_ptr<Payee>& payee);
    void addTag(const std::shared_ptr<Tag>& tag);
    // Before a rename or a delete: the object no longer under the name it had.
    void removePayee(const QString& name, const std::shared_ptr<Payee>& payee);
    void removeTag(const QString& name, const std::shared_ptr<Tag>& tag);

private:
    void build();

    std::shared_ptr<User> m_user;
    bool m_built = false;
    QHash<QString, std::weak_ptr<Payee>> m_payees;
    QHash<QString, std::weak_ptr<Tag>> m_tags;
};
