#pragma once
// Payees and tags are picked through twin controls that differ only in the
// names below: row identifiers, whether rows are filed under letters, the
// events that change the stored entries, and how an entry's name and the
// current user's entries are read. Each twin hands its row of this table to
// the one implementation.
#include "platform/foundation/Object.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <vector>

struct ReferenceKind {
    QString groupIdentifier;         // row identifier of a letter row
    QString nameIdentifier;          // row identifier of every other entry row
    bool letterRows = false;         // payees are filed under letters, tags are not
    QStringList changeEvents;        // created, changed, deleted and the user switch
    QString deletedEvent;
    QString changedEvent;
    std::function<QString(const ObjectPtr&)> nameOf;                 // null entry: empty
    std::function<bool(const ObjectPtr&)> isStoredEntry;             // a payee (a tag)
    std::function<std::vector<ObjectPtr>()> userEntriesSorted;       // the current user's, as the check list orders them
    std::function<long()> userEntriesCount;

    static const ReferenceKind& payees();
    static const ReferenceKind& tags();
};

// An entry of a payee or tag list: a stored payee (tag), a name not stored,
// a letter row, or the empty placeholder of an empty picker.
struct ReferenceEntry {
    enum class Kind { Stored, Name, Letter, Placeholder };
    Kind kind = Kind::Placeholder;
    ObjectPtr stored;
    QString text;

    static ReferenceEntry storedEntry(const ObjectPtr& o) { return {Kind::Stored, o, {}}; }
    static ReferenceEntry name(const QString& t) { return {Kind::Name, nullptr, t}; }
    static ReferenceEntry letter(const QString& t) { return {Kind::Letter, nullptr, t}; }
    bool isStored() const { return kind == Kind::Stored; }
    bool operator==(const ReferenceEntry& o) const
    {
        return kind == o.kind && (kind == Kind::Stored ? stored == o.stored : text == o.text);
    }
};
