/*
 * Answers a repeated count or sum from memory as long as a stamp, the file's data version plus the
 * connection's change count, still matches. A mismatch drops all entries, since the stamp can't
 * tell which totals a foreign write touched. A finished save overwrites the totals it moved and
 * then takes a new stamp. Steps committed on the worker only raise a flag, and the next check or
 * remember settles the stamp for them.
 */
#include "platform/store/SavedAggregates.h"

#include "platform/store/HeldWriteSteps.h"
#include "platform/store/PersistentStore.h"

#include <cmath>
#include <sqlite3.h>

void CompensatedSum::add(double x)
{
    const double t = sum + x;
    // The error is recovered from the larger operand, whose low digits survive. With sum 1e16 and
    // x 1, t rounds back to 1e16 and the lost 1 goes into compensation, so value() can still give
    // it back.
    if (std::fabs(sum) >= std::fabs(x))
        compensation += (sum - t) + x;
    else
        compensation += (x - t) + sum;
    sum = t;
}

QString SavedAggregates::keyOf(const QString& sql, const std::vector<QVariant>& binds)
{
    QString key = sql;
    for (const QVariant& v : binds) {
        key += QChar(0x1f);
        // The type id keeps an integer 1 and a text "1" from sharing a key.
        key += QString::number(v.typeId());
        key += QLatin1Char(':');
        // Seventeen significant digits tell any two different doubles apart; a shorter form could
        // merge two queries.
        key += v.typeId() == QMetaType::Double ? QString::number(v.toDouble(), 'g', 17) : v.toString();
    }
    return key;
}

SavedAggregates::Stamp SavedAggregates::stampOf(PersistentStore& store)
{
    Stamp s;
    s.dataVersion = store.dataVersion();
    s.totalChanges = sqlite3_total_changes64(store.db());
    return s;
}

void SavedAggregates::settleWorkerSteps(PersistentStore& store)
{
    if (!m_afterWorkerSteps)
        return;
    m_afterWorkerSteps = false;
    const bool otherWrites = store.takeHeldStepsSawOtherWrites();
    // Taken even when the totals are about to be dropped, so that entries remembered next are
    // measured against the present file.
    m_stamp = stampOf(store);
    if (otherWrites || m_stamp.totalChanges != store.changesAfterHeldSteps())
        m_entries.clear();
}

void SavedAggregates::commitStepOnWorker(const std::vector<std::pair<QString, CompensatedSum>>& carried)
{
    for (const auto& [key, total] : carried) {
        auto it = m_entries.find(key);
        if (it != m_entries.end())
            it->total = total;
    }
    m_afterWorkerSteps = true;
}

qint64 SavedAggregates::expectedChangesBeforeStep() const
{
    return m_afterWorkerSteps ? HeldWriteStep::kAsLeft : m_stamp.totalChanges;
}

bool SavedAggregates::isCurrent(PersistentStore& store)
{
    if (m_entries.isEmpty())
        return false;
    if (m_afterWorkerSteps) {
        // Still being written: the worker answers for the steps.
        if (store.isWritingHeldSteps() && !store.heldStepsSawOtherWrites())
            return true;
        settleWorkerSteps(store);
        return !m_entries.isEmpty();
    }
    if (stampOf(store) == m_stamp)
        return true;
    m_entries.clear();
    return false;
}

const CompensatedSum* SavedAggregates::find(PersistentStore& store, const QString& key)
{
    if (!isCurrent(store))
        return nullptr;
    auto it = m_entries.constFind(key);
    return it == m_entries.constEnd() ? nullptr : &it->total;
}

void SavedAggregates::remember(PersistentStore& store, const QString& key, Entry entry)
{
    settleWorkerSteps(store);
    const Stamp now = stampOf(store);
    // A full table is emptied whole rather than trimmed, so the new entry is then its only one.
    if (!(now == m_stamp) || m_entries.size() >= kMaxEntries)
        m_entries.clear();
    m_stamp = now;
    m_entries.insert(key, std::move(entry));
}

std::vector<std::pair<QString, const SavedAggregates::Entry*>> SavedAggregates::entriesOfTables(const std::vector<char>& tables) const
{
    std::vector<std::pair<QString, const Entry*>> out;
    for (auto it = m_entries.constBegin(); it != m_entries.constEnd(); ++it)
        if (it->table >= 0 && size_t(it->table) < tables.size() && tables[size_t(it->table)])
            out.emplace_back(it.key(), &it.value());
    return out;
}

void SavedAggregates::commitSave(PersistentStore& store, const std::vector<std::pair<QString, CompensatedSum>>& carried)
{
    m_afterWorkerSteps = false;
    for (const auto& [key, total] : carried) {
        auto it = m_entries.find(key);
        if (it != m_entries.end())
            it->total = total;
    }
    // Taken last, so that the save's own writes are already counted and don't look like foreign
    // ones.
    m_stamp = stampOf(store);
}
