#pragma once
// A context: the identity map of the objects loaded from one store, with
// the changes made to them since the last save.
//
// - Fetching a row twice gives the same object.
// - Relationships load on first access.
// - Fetches see the context's unsaved inserts, changes and deletions.
// - save() writes every inserted, changed and deleted object in one SQLite
//   transaction, or nothing; after a failure the changes stay in the context.
//
// A context belongs to the thread that made it. The main thread's context is
// read-write; a worker opens its own read-only context on the same file.
#include "platform/foundation/Error.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ObjectTable.h"
#include "platform/store/PersistentStore.h"
#include "platform/store/SavedAggregates.h"

#include <QString>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct sqlite3_stmt;
class QTimer;
class RowsReadAhead;
struct StoredRow;

class ManagedObjectContext {
public:
    // A context over an open store; a context without a store (null) has
    // nothing to fetch and every save fails.
    explicit ManagedObjectContext(std::shared_ptr<PersistentStore> store, std::shared_ptr<const ManagedObjectModel> model = {});
    ~ManagedObjectContext();
    ManagedObjectContext(const ManagedObjectContext&) = delete;
    ManagedObjectContext& operator=(const ManagedObjectContext&) = delete;

    // A read-only context of its own on the store file at path, for a worker thread.
    static std::unique_ptr<ManagedObjectContext> openReadOnly(const QString& path, std::shared_ptr<const ManagedObjectModel> model,
                                                              Error* error = nullptr);

    const std::shared_ptr<PersistentStore>& persistentStore() const { return m_store; }
    const ManagedObjectModel& model() const { return *m_model; }
    std::shared_ptr<const ManagedObjectModel> modelPtr() const { return m_model; }
    bool isReadOnly() const { return !m_store || m_store->isReadOnly(); }

    // Inserts a new object of the entity; null (and a log line) for an
    // unknown or abstract entity.
    ManagedObjectPtr insertNewObject(const QString& entityName);
    template <typename T>
    std::shared_ptr<T> insertNewObject()
    {
        return std::dynamic_pointer_cast<T>(insertNewObject(T::entityName()));
    }

    // Marks an object deleted, applying the delete rules of its
    // relationships. Answers false when a Deny rule refuses it.
    bool deleteObject(const ManagedObjectPtr& object);

    std::vector<ManagedObjectPtr> executeFetchRequest(const FetchRequest& request, Error* error = nullptr);
    template <typename T>
    std::vector<std::shared_ptr<T>> fetch(const FetchRequest& request, Error* error = nullptr)
    {
        std::vector<std::shared_ptr<T>> out;
        for (auto& o : executeFetchRequest(request, error))
            if (auto t = std::dynamic_pointer_cast<T>(o))
                out.push_back(std::move(t));
        return out;
    }
    // Saved objects looked up by value in bulk. Every saved row of the entity
    // (and the entities below it) whose text attribute, case folded, is one
    // of the values is read with one query for all its tables; from then on
    // until the next save (a step of a held save keeps them, with what it
    // wrote), rollback or reset, an equality fetch on that attribute for one
    // of those values, on that entity or one below it and without sort
    // orders, takes the saved rows from memory instead of
    // asking SQL each time. The unsaved objects take part as in every fetch
    // (the inserted ones through their index by value), so the answer is the
    // one SQL gives. Asking again for the same entity and attribute adds to
    // what is known; another pair replaces it. False, with nothing known,
    // for an attribute without a case-folded index or when the query fails.
    bool prefetchByValue(const QString& entityName, const QString& attribute, const QStringList& values, Error* error = nullptr);
    // Whether values are known so (a save outside a held save, its end or a
    // rollback lets go of them).
    bool hasPrefetchedValues() const { return m_prefetched != nullptr; }
    // How many values are known so; none after a save outside a held save.
    size_t prefetchedValueCount() const;
    // Lets go of the values known so, for a held save whose later steps ask
    // for none of them (each step would carry them over what it wrote).
    void forgetPrefetchedValues() { letGoOfPrefetched(); }
    // A census of the saved values of such an attribute: every case-folded
    // value that a saved row of the entity's tables holds, read in one pass
    // (false, with no census, when they hold more than maxValues values or
    // the read fails). While it lasts every save adds the values it wrote,
    // so it holds every saved value (and perhaps a few no longer saved);
    // prefetchByValue on that entity and attribute then knows a value
    // outside it to have no saved row without asking SQL. It lasts until
    // endValueCensus or a reset.
    bool beginValueCensus(const QString& entityName, const QString& attribute, size_t maxValues, Error* error = nullptr);
    void endValueCensus();
    bool hasValueCensus() const { return m_census != nullptr; }

    // Counts and sums run as SQL aggregates (unsaved changes included).
    qint64 countForFetchRequest(const FetchRequest& request, Error* error = nullptr);
    double sumForFetchRequest(const FetchRequest& request, const QString& attribute, Error* error = nullptr);

    // The object with that identity in this context, loading its row when
    // needed; null when there is no such row.
    ManagedObjectPtr existingObjectWithID(const ObjectID& id);
    // The object with that identity when the context holds it already;
    // nothing is read.
    ManagedObjectPtr registeredObject(const ObjectID& id) const
    {
        const ManagedObjectPtr* known = m_registered.find(id);
        return known ? *known : nullptr;
    }

    bool hasChanges() const;
    const std::vector<ManagedObjectPtr>& insertedObjects() const { return m_inserted; }
    std::vector<ManagedObjectPtr> updatedObjects() const;
    std::vector<ManagedObjectPtr> deletedObjects() const;

    bool save(Error* error = nullptr);
    // Forgets every change and every loaded object.
    void reset();
    // Undoes every unsaved change and keeps the loaded objects: inserted
    // objects leave the context, changed and deleted ones read their stored
    // rows again, and every to-many set loads anew on its next use.
    void rollback();
    // Forgets every loaded object that has no unsaved change (memory relief).
    void refreshAllObjects();
    // Forgets the loaded objects that only the context holds: those that no
    // one outside the context's objects holds, that have no unsaved change
    // and that no held or changed object reaches through a loaded relation
    // (objects held only by each other, a transaction and its lines, go
    // together). keep names objects to hold on to all the same (a mark only
    // the object carries). A forgotten row is read again when asked for.
    // Answers how many objects were let go.
    size_t forgetUnheldObjects(const std::function<bool(const ManagedObject&)>& keep = {});

    // A change journal records what one stretch of work changes, so that
    // exactly that (and nothing done in between by others) can be taken back
    // while the rest of the unsaved changes stay. Recording is paused between
    // the stretches: beginChangeJournal starts a journal with recording off
    // (false when one is already running), resume/pause bracket each stretch
    // (they nest), undoChangeJournal takes back what was recorded and ends
    // the journal, endChangeJournal ends it and keeps the changes.
    // A value that was changed again outside the recording keeps that change.
    bool beginChangeJournal();
    bool hasChangeJournal() const { return m_journal != nullptr; }
    void resumeChangeJournal();
    void pauseChangeJournal();
    void undoChangeJournal();
    void endChangeJournal();
    size_t registeredObjectCount() const { return m_registered.size() + m_inserted.size(); }

    // A held save lets a long stretch of work be written in small steps and
    // still reach the file whole or not at all. Between beginHeldSave and its
    // end, each save() writes the changes into one SQLite transaction that
    // only commitHeldSave commits (a kill before it leaves the file as it
    // was). rollbackHeldSave takes the file back and makes everything those
    // saves wrote unsaved again, as if they had not run; a change journal can
    // then take back its part. reset(), rollback() and the destructor end a
    // held save by taking it back.
    //
    // With OnWorker, each save inside the held save takes its SQL as values
    // here and hands it to the store's worker, which writes it while this
    // thread goes on (PersistentStore::queueHeldWriteStep); the context is
    // at once as after a save here, and anything that uses the connection
    // from this thread waits for the steps first, so it sees them written.
    // A save that must keep totals of tables it leaves alone writes here.
    // A step that fails on the worker loses the whole held save: the next
    // use of the context takes it back as rollbackHeldSave does, and from
    // then on every save, beginHeldSave, commitHeldSave and
    // commitHeldSaveInBackground answers that failure and writes nothing,
    // until a commit has answered it or rollbackHeldSave or reset() is
    // called.
    //
    // With FlushedAsWritten, the steps' changed pages go to the log every
    // so many objects, uncommitted, so that a commit holding this thread
    // writes only the last steps' pages. With KeptForCommit they stay in
    // the cache (spilling only when it fills) for a commit that holds no
    // window (commitHeldSaveInBackground): each flush writes again the pages
    // every step changes (a table's and an index's last leaves) and makes
    // the commit read the log back to chain its checksums, more work in all
    // than the one commit writing every page once.
    enum class HeldSteps { WrittenHere, OnWorker };
    enum class HeldPages { FlushedAsWritten, KeptForCommit };
    bool beginHeldSave(Error* error = nullptr, HeldSteps steps = HeldSteps::WrittenHere,
                       HeldPages pages = HeldPages::FlushedAsWritten);
    bool isHoldingSave() const { return m_held != nullptr; }
    // A step written on the worker failed and the held save is lost (or is
    // being lost: the context takes it back on its next use).
    bool hasFailedHeldSave() const { return m_heldFailure.has_value() || (m_held && m_store && m_store->hasFailedHeldWriteStep()); }
    // Saves what is still unsaved and commits; after a failure the file is
    // as before the held save and every change since it is unsaved.
    bool commitHeldSave(Error* error = nullptr);
    // The same, with the COMMIT itself on a worker of the store while this
    // thread's loop keeps turning (PersistentStore::startHeldWriteCommit).
    // The last changes are saved first, here. Until the commit ends the held
    // save is still running and the store is committing: anything that uses
    // the store from this context meanwhile waits for the commit and finds
    // the held save ended as commitHeldSave would have left it. done then
    // runs from a queued call of its own with what commitHeldSave would
    // have answered; at once when the loop or SQLite cannot lend the
    // connection to a worker (the commit then runs here).
    void commitHeldSaveInBackground(std::function<void(bool committed, const Error& error)> done);
    bool isCommitting() const { return m_store && m_store->isCommitting(); }
    void rollbackHeldSave();
    // Objects (and ended change journals, and values looked up in bulk)
    // still waiting to be let go a slice at a time after a held save's commit
    // or a journal's end; each turn of the thread's loop lets go of one slice.
    size_t objectsWaitingForRelease() const;

private:
    friend class ManagedObject;
    friend class StoreRows;
    friend class RowsReadAhead;
    struct KeyHash {
        size_t operator()(const ObjectID& k) const { return std::hash<qint64>()(k.pk * 131 + k.table); }
    };

    struct AggregatePart;
    bool aggregateParts(const FetchRequest& request, SavedAggregates::Kind kind, const QString& attribute, std::vector<AggregatePart>& parts,
                        Error* error);
    double aggregate(const FetchRequest& request, SavedAggregates::Kind kind, const QString& attribute, Error* error);
    // The remembered totals of the tables the coming save writes, carried to
    // what they will be after it; false when they cannot all be carried.
    bool carrySavedAggregates(std::vector<std::pair<QString, CompensatedSum>>& carried);

    // A change the store cannot name a column of (a set's, a restored
    // object's): the object's update writes every column.
    void markUpdated(ManagedObject* o);
    void markColumnUpdated(ManagedObject* o, bool link, int slot);
    // Counts of the inserted and updated objects by entity, so that loading a
    // set skips the look through the pending objects when none can belong.
    void countPending(const ManagedObject* o, int delta);
    bool hasPendingOfKind(const EntityDescription* entity) const;
    void clearPendingCounts() { std::fill(m_pendingByEntity.begin(), m_pendingByEntity.end(), 0); }
    void loadToMany(const ManagedObject* o, int slot);
    ManagedObjectPtr objectForRow(int entityIndex, qint64 pk);
    std::vector<ManagedObjectPtr> fetchRows(int table, const QString& where, const std::vector<QVariant>& binds,
                                            const QString& orderLimit, Error* error, bool scansTable = false);
    // Writes the changes through the sink: straight to the connection, or
    // taken as the SQL of a step for the store's worker.
    template <typename Sink>
    bool writeChanges(Sink& sink, Error* error);
    // A save inside a held save whose steps are written on the worker, with
    // the remembered totals it carries.
    bool saveStepOnWorker(bool carry, const std::vector<std::pair<QString, CompensatedSum>>& carried, Error* error);
    // Whether every remembered total the carried ones leave out is one this
    // held save has already put into the file.
    bool leavesOnlyTotalsInFile(const std::vector<std::pair<QString, CompensatedSum>>& carried) const;
    // After a save's rows reached the file (or went to the worker): the
    // context matches them.
    void endSave(bool held, bool onWorker, bool carry, const std::vector<std::pair<QString, CompensatedSum>>& carried);
    void readRow(ManagedObject* o, sqlite3_stmt* st) const;
    // A row's values as readRow takes them, on any thread (the store's
    // entity numbers only are read), and what readRow then does with them.
    static void readStoredRow(const PersistentStore& store, const EntityDescription& e, sqlite3_stmt* st, StoredRow& row, bool values = true);
    void takeStoredRow(ManagedObject* o, StoredRow& row) const;
    // The SELECT of fetchRows.
    static QString rowsSql(const ManagedObjectModel& model, const QString& selectList, int table, const QString& where, const QString& orderLimit,
                           bool scansTable);
    // Answers fetches with rows read ahead while it exists (RowsReadAhead).
    RowsReadAhead* m_readAhead = nullptr;
    bool reloadRow(const ManagedObjectPtr& o);
    void detachAll();
    // Takes every registered object out of the table but those named; answers them.
    std::vector<ManagedObjectPtr> takeOutAllBut(const std::unordered_set<const ManagedObject*>& keep);

    struct ChangeJournal;
    struct HeldSave;
    std::unique_ptr<HeldSave> m_held;
    static constexpr size_t kReleaseSlice = 2000;
    std::vector<ManagedObjectPtr> m_releasing;
    std::vector<std::unique_ptr<ChangeJournal>> m_endedJournals;
    std::unique_ptr<QTimer> m_releaseTimer;
    void releaseInSlices(std::vector<ManagedObjectPtr>& objects);
    // What follows a held save's COMMIT, on this thread: the held save ends,
    // committed or rolled back; false with the error filled on a failure.
    bool endHeldCommit(bool committed, const Error& commitError, Error* error);
    // Settles a commit running on the store's worker (waiting for it), and
    // takes the held save back when a step written on the worker failed.
    // Steps still being written go on: what uses the connection waits.
    void settleCommit()
    {
        if (!m_store)
            return;
        if (m_store->isCommitting())
            m_store->waitForCommit();
        if (m_store->hasFailedHeldWriteStep())
            loseHeldSaveToFailedStep();
    }
    void loseHeldSaveToFailedStep();
    // Waits for the steps on the worker; false, with the failure, when the
    // held save was lost to one (answered once).
    bool waitForHeldSteps(Error* error);
    // rollbackHeldSave, leaving the failure that caused it in place.
    void takeBackHeldSave();
    std::optional<Error> m_heldFailure;
    void releaseSlice();
    // Forgets the values looked up in bulk (a large set a slice at a time).
    void letGoOfPrefetched();
    // After a save inside a held save: what it wrote, remembered for a
    // rollback (the deleted objects stay registered until the commit).
    void noteHeldWrite();
    bool isRecording() const;
    void noteAttributeChange(ManagedObject* o, int slot, const QVariant& old);
    void noteToOneChange(ManagedObject* o, int slot, const ManagedObjectPtr& old);
    void noteSetChange(ManagedObject* owner, int slot, const ManagedObjectPtr& member, bool added);
    void noteDelete(const ManagedObjectPtr& o);

    std::shared_ptr<PersistentStore> m_store;
    std::shared_ptr<const ManagedObjectModel> m_model;
    ObjectTable m_registered;
    std::vector<ManagedObjectPtr> m_inserted;
    // Changed objects in the order of their first change. An object deleted
    // after its change only loses its mark (kUpdated) and leaves the list in
    // one pass when the list is next read: one search per object would take
    // time in the square of a large deletion.
    mutable std::vector<ManagedObjectPtr> m_updated;
    mutable size_t m_updatedDropped = 0;
    // The columns each updated object marked kColumnsKnown changed since it
    // was last written: attribute slots and to-one slots, a bit each.
    struct ChangedColumns {
        uint64_t attributes = 0;
        uint64_t links = 0;
    };
    std::unordered_map<const ManagedObject*, ChangedColumns> m_changedColumns;
    // The update statements of changed columns made so far, by entity and
    // columns; past a few dozen an update writes every column instead, so
    // that the store's prepared statements stay few.
    std::map<std::tuple<int, uint64_t, uint64_t>, QString> m_columnUpdateSql;
    const std::vector<ManagedObjectPtr>& updatedList() const;
    std::vector<int> m_pendingByEntity;  // by entity index: members of m_inserted and m_updated
    std::vector<ManagedObjectPtr> m_deleted;
    std::vector<ManagedObjectPtr> m_pendingAwake;
    std::unique_ptr<ChangeJournal> m_journal;
    SavedAggregates m_savedAggregates;

    // The saved objects of values asked for in bulk (prefetchByValue), by
    // case-folded value: each value asked has an entry, empty when no saved
    // row holds it. Let go of with the inserted index below, whenever saved
    // rows may have changed or objects left the context.
    struct PrefetchedValues;
    std::unique_ptr<PrefetchedValues> m_prefetched;
    std::unique_ptr<PrefetchedValues> m_releasingPrefetched;  // let go of a slice at a time
    // The known saved objects for the request, or null when it must ask SQL.
    const std::vector<ManagedObjectPtr>* prefetchedSaved(const FetchRequest& request, const EntityDescription* entity) const;
    // After a step of a held save, before the step's lists are cleared.
    void carryPrefetchedOverStep(PrefetchedValues& known);
    // The census of saved values (beginValueCensus) and what a save adds to it.
    struct ValueCensus;
    std::unique_ptr<ValueCensus> m_census;
    void addSavedToCensus();

    // The inserted objects by the case-folded value of each indexed text
    // attribute (the GIDs): an equality fetch then tests the few inserted
    // objects with that value, not every object inserted since the last
    // save (an update that inserts thousands fetches once or more for each).
    // Built on first use, kept by inserts and value changes, thrown away
    // whenever the inserted objects change otherwise. An entry may be stale
    // (the object saved, deleted or its value changed); each candidate is
    // tested again like any other pending object.
    std::unordered_map<QString, std::vector<ManagedObjectPtr>> m_insertedByText;
    bool m_insertedIndexBuilt = false;
    void dropInsertedIndex();
    void indexInsertedObject(const ManagedObjectPtr& o);
    void noteInsertedValue(ManagedObject* o, int slot, const QVariant& value);
    // The inserted objects that can match the predicate, when it is (or
    // holds in an "and") an equality on an indexed text attribute.
    bool insertedCandidates(const Predicate& predicate, const EntityDescription* entity, std::vector<ManagedObjectPtr>& out);

    // The pending objects by what their to-one links point at, so that
    // loading a set tests the few pending objects that point at its owner,
    // not every object changed since the last save (a bulk edit faults sets
    // thousands of times). Built on first use, kept by link changes, thrown
    // away with the index above; an entry may be stale and is tested again.
    using PendingLinks = std::vector<std::pair<ManagedObjectPtr, int>>;
    std::unordered_map<const ManagedObject*, PendingLinks> m_pendingLinks;
    bool m_pendingLinksBuilt = false;
    const PendingLinks* pendingLinksTo(const ManagedObject* owner);
    void notePendingLink(ManagedObject* o, int slot, const ManagedObjectPtr& target);
};
