#pragma once
// The counts and sums over saved rows that a context has asked the file for,
// kept so that asking again costs no scan. Balances ask for the same sums
// after every change: the file answers the first time, and each save carries
// the totals it touches forward by what it wrote (the same correction the
// context applies for unsaved changes), so they stay equal to a new count.
//
// The totals hold while the file is as this context left it: a commit by
// another connection (the file's data version) or a write on this one that
// did not come through a save of this context (the connection's change
// count) forgets them all.
#include "platform/store/FetchRequest.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <vector>

class PersistentStore;

// A sum with its rounding error carried aside, so that a total moved by many
// small corrections ends where one summation of the rows would.
struct CompensatedSum {
    double sum = 0;
    double compensation = 0;
    void add(double x);
    void add(const CompensatedSum& other)
    {
        add(other.sum);
        add(other.compensation);
    }
    double value() const { return sum + compensation; }
};

class SavedAggregates {
public:
    enum class Kind { Count, Sum };

    // What one total answers: the request (its entity and predicate), the
    // kind and the summed attribute, over one table of the entity's family.
    struct Entry {
        FetchRequest request;
        Kind kind = Kind::Count;
        QString attribute;
        int table = -1;
        CompensatedSum total;
    };

    // The key of one query: its SQL text and its bound values.
    static QString keyOf(const QString& sql, const std::vector<QVariant>& binds);

    // The remembered total of the key; none when there is none or the file
    // changed behind this context since it was remembered.
    const CompensatedSum* find(PersistentStore& store, const QString& key);
    void remember(PersistentStore& store, const QString& key, Entry entry);

    bool isEmpty() const { return m_entries.isEmpty(); }
    // The keys and entries of the tables a save writes to.
    std::vector<std::pair<QString, const Entry*>> entriesOfTables(const std::vector<char>& tables) const;
    // After a committed save: the totals it carried forward, stamped with the
    // file's state after the commit; every other total stays as it was.
    void commitSave(PersistentStore& store, const std::vector<std::pair<QString, CompensatedSum>>& carried);
    // The same after a step of a held save handed to the store's worker
    // (PersistentStore::queueHeldWriteStep): the file's state is taken once
    // the steps are written, and checked against what they left; until then
    // the totals are trusted, since only the context's own steps write (the
    // worker checks that before each step that keeps totals).
    void commitStepOnWorker(const std::vector<std::pair<QString, CompensatedSum>>& carried);
    // For such a step: the change count the worker must find before it.
    qint64 expectedChangesBeforeStep() const;
    // The save did not happen as planned: nothing remembered can be trusted.
    void forget()
    {
        m_entries.clear();
        m_afterWorkerSteps = false;
    }
    // True when the file is as this context last saw it.
    bool isCurrent(PersistentStore& store);
    qsizetype size() const { return m_entries.size(); }

private:
    struct Stamp {
        qint64 dataVersion = -1;
        qint64 totalChanges = -1;
        bool operator==(const Stamp& o) const { return dataVersion == o.dataVersion && totalChanges == o.totalChanges; }
    };
    static Stamp stampOf(PersistentStore& store);
    // After steps on the worker, once they are written: the file's state if
    // it is what they left, else nothing remembered holds.
    void settleWorkerSteps(PersistentStore& store);

    // Enough for every account's two sums and the counts around them.
    static constexpr qsizetype kMaxEntries = 1024;
    QHash<QString, Entry> m_entries;
    Stamp m_stamp;
    bool m_afterWorkerSteps = false;
};
