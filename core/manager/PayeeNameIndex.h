#pragma once
// The payees of a user by folded name while a facade runs an import: the
// import looks a payee up by name for every record it stores, and a walk of
// all the user's payees for each of them grew with the book.
//
// A run begins and ends with the facade's import frame (runs may nest; the
// outermost one decides). Inside a run the index is made on the first
// lookup and made again whenever the user's set of payees changed otherwise
// than by a payee the facade created (a payee deleted, or the set loaded
// again, or a payee renamed through the facade), so that it answers what a
// walk of the set answers: the first payee in the set's order whose folded
// name is the one asked for. A payee found under a name it no longer has
// makes the set be indexed again. Main thread only, like every store step of
// an import.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

class Payee;
class TalloraManager;
class User;

class PayeeNameIndex {
public:
    static void beginRun(const void* facade);
    static void endRun(const void* facade);
    // The payee of the user named folded (FetchHelper::foldedName) while a
    // run of the facade is on; *indexed tells whether it could answer (no
    // run: the caller walks the set itself).
    static std::shared_ptr<Payee> find(const void* facade, const std::shared_ptr<User>& user, const QString& folded, bool* indexed);
    // A payee renamed: the run indexes the set again on its next lookup.
    static void forget(const void* facade);
    // The set's change stamp, to be taken before a payee is added to it.
    static uint32_t stampOf(const std::shared_ptr<User>& user);
    // A payee just added to the user's set (stampBefore taken before): an
    // index still in step with the set takes it without indexing it again.
    static void added(const void* facade, const std::shared_ptr<User>& user, const std::shared_ptr<Payee>& payee, uint32_t stampBefore);

    // The objects holding the identifiers that payees of these names would
    // be made with, read from the store in one query before an import
    // creates its payees (ManagedObjectContext::prefetchByValue): each
    // creation's search for a free identifier then asks memory, not SQL.
    // forgetIdentifiers lets go of them once the payees are made.
    static void prefetchIdentifiersOf(TalloraManager* facade, const QStringList& names);
    static void forgetIdentifiers(TalloraManager* facade);
};
