/*
 * Reads transaction rows of several kinds through one interface and lets go of long lists cheaply.
 * A TransactionRowReader settles at construction on a stored object, a snapshot or a place in a
 * light table, and its getters generally try light values first, then the object, then the
 * snapshot. Once stored() has made a light row's object, values() gives null and the getters turn
 * to that object. CurrencyScan builds on the reader and keeps its findings between calls, so a
 * long list can be read in runs.
 */
#include "app/transactions/lists/TransactionListRow.h"

#include "core/model/Account.h"
#include "core/model/OnlineBankCodes.h"
#include "core/model/Transaction.h"
#include "platform/foundation/MainThread.h"
#include "platform/store/ManagedObjectModel.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace {

// An object that has left its context counts as gone too, not just one marked deleted.
std::shared_ptr<Transaction> liveOrNull(std::shared_ptr<Transaction> t)
{
    if (!t || t->isDeleted() || !t->managedObjectContext())
        return nullptr;
    return t;
}

// The class of an entity's transactions, found once per entity.
TransactionClass classOfEntity(const EntityDescription* entity)
{
    // Kept for the life of the process and not locked, so kind() on light rows must stay on one
    // thread.
    static std::unordered_map<const EntityDescription*, TransactionClass> known;
    auto it = known.find(entity);
    if (it != known.end())
        return it->second;
    // A light row has no object to ask for its class, so one is made from the entity's factory,
    // asked and dropped. An entity with no factory, or one that makes something other than a
    // Transaction, is remembered as None.
    const ManagedObjectPtr prototype = entity && entity->factory() ? entity->factory()() : nullptr;
    const auto* t = dynamic_cast<const Transaction*>(prototype.get());
    return known.emplace(entity, t ? TransactionDTO::transactionClassOf(*t) : TransactionClass::None).first->second;
}

} // namespace

void letGoOfRows(std::vector<TransactionListRow>& rows)
{
    // The caller's vector is empty from here on, whichever way the function ends; on an early
    // return the rows are freed on this thread.
    std::vector<TransactionListRow> gone = std::exchange(rows, {});
    if (gone.size() < TransactionRowTable::kRowsFreedOnWorker || !QCoreApplication::instance())
        return;
    std::vector<TransactionRowTablePtr> tables;
    for (const TransactionListRow& row : gone) {
        if (const auto* l = lightRowOf(row)) {
            // One extra reference per table is kept here, so that clearing the rows on the worker
            // never drops a table's last one.
            if (std::find(tables.begin(), tables.end(), l->table) == tables.end())
                tables.push_back(l->table);
        } else if (!isMonthRow(row) && !isWarningRow(row) && !isNullGroupRow(row)) {
            // Objects and snapshots are let go of on their own thread.
            return;
        }
    }
    QThreadPool::globalInstance()->start([gone = std::move(gone), tables = std::move(tables)]() mutable {
        // The rows have to go before the tables are handed back, or the worker could still hold
        // references after the main thread has dropped its own.
        std::vector<TransactionListRow>().swap(gone);
        platform::performOnMainThread([tables = std::move(tables)] {}, false);
    });
}

// A snapshot row gives false: it is neither a stored object nor a light row.
bool rowHoldsTransaction(const TransactionListRow& row, const Transaction* t)
{
    if (const auto* s = std::get_if<std::shared_ptr<Transaction>>(&row))
        return s->get() == t;
    const auto* l = lightRowOf(row);
    return l && t && l->table->holds(l->index, *t);
}

TransactionRowReader::TransactionRowReader(const TransactionListRow& row)
{
    if (const auto* t = std::get_if<std::shared_ptr<Transaction>>(&row)) {
        m_stored = liveOrNull(*t);
    } else if (const auto* d = std::get_if<TransactionDTOPtr>(&row)) {
        m_snapshot = *d;
    } else if (const auto* l = lightRowOf(row)) {
        // An object the context holds may have changed since the values
        // were read: it answers. A deleted one is no transaction.
        if (auto held = l->table->heldObject(l->index)) {
            m_stored = liveOrNull(std::move(held));
            // Leaving before m_light is set makes isTransaction() false; otherwise the row would
            // go on answering from values read before the deletion.
            if (!m_stored)
                return;
        }
        // A bare pointer: the row, or something else that holds its table, must outlive the
        // reader.
        m_light = l->table.get();
        m_index = l->index;
    }
}

TransactionRowReader::TransactionRowReader(std::shared_ptr<Transaction> transaction) : m_stored(liveOrNull(std::move(transaction))) {}

// Makes the object once and keeps it, which is why m_stored is mutable. If none can be had, the
// light values keep answering and the next call tries again.
const std::shared_ptr<Transaction>& TransactionRowReader::stored() const
{
    if (m_light && !m_stored)
        m_stored = liveOrNull(m_light->object(m_index));
    return m_stored;
}

std::optional<double> TransactionRowReader::lightBalance() const
{
    // NaN marks a row that came without a balance. The table is read directly, so the balance
    // stays available after the object is made.
    if (!m_light || std::isnan(m_light->at(m_index).balance))
        return std::nullopt;
    return m_light->at(m_index).balance;
}

TransactionClass TransactionRowReader::kind() const
{
    if (values())
        return classOfEntity(m_light->entity(m_index));
    if (m_stored)
        return TransactionDTO::transactionClassOf(*m_stored);
    return m_snapshot ? m_snapshot->originalTransactionClass : TransactionClass::None;
}

int TransactionRowReader::type() const
{
    if (const TransactionRowValues* v = values())
        return v->type;
    if (m_stored)
        return m_stored->type();
    return m_snapshot ? m_snapshot->type() : 0;
}

double TransactionRowReader::amount() const
{
    if (const TransactionRowValues* v = values())
        return v->amount;
    if (m_stored)
        return m_stored->amount();
    return m_snapshot ? m_snapshot->amount.value_or(0) : 0;
}

qint64 TransactionRowReader::status() const
{
    if (const TransactionRowValues* v = values())
        return v->status;
    if (m_stored)
        return m_stored->status();
    return m_snapshot ? m_snapshot->status.value_or(0) : 0;
}

qint64 TransactionRowReader::flags() const
{
    if (const TransactionRowValues* v = values())
        return v->flags;
    if (m_stored)
        return m_stored->flags();
    return m_snapshot ? m_snapshot->flags.value_or(0) : 0;
}

// A snapshot reads as not reconciled.
bool TransactionRowReader::reconciled() const
{
    if (const TransactionRowValues* v = values())
        return v->reconciled;
    return m_stored && m_stored->reconciled();
}

QString TransactionRowReader::GID() const
{
    if (values())
        return m_light->gid(m_index);
    if (m_stored)
        return m_stored->GID();
    return m_snapshot ? m_snapshot->GID : QString();
}

OptionalDate TransactionRowReader::date() const
{
    if (const TransactionRowValues* v = values())
        return v->optionalDate();
    if (m_stored)
        return m_stored->date();
    return m_snapshot ? m_snapshot->date : std::nullopt;
}

QString TransactionRowReader::checkbookNumber() const
{
    // The number is not read from the light values, so asking for it makes the row's object; avoid
    // it in loops over long lists.
    if (m_light)
        stored();
    if (m_stored)
        return m_stored->checkbookNumber();
    return m_snapshot ? m_snapshot->checkbookNumber : QString();
}

bool TransactionRowReader::isVoidCheque() const
{
    if (const TransactionRowValues* v = values())
        return v->voidCheque;
    if (m_stored)
        return m_stored->isVoidCheque();
    return m_snapshot && m_snapshot->isVoidCheque();
}

bool TransactionRowReader::isCanVoidTransaction() const
{
    // A light row decides by its type alone, while an object or a snapshot applies its own rule.
    if (const TransactionRowValues* v = values())
        return v->type == 2 || v->type == 4;
    if (m_stored)
        return m_stored->isCanVoidTransaction();
    return m_snapshot && m_snapshot->isCanVoidTransaction();
}

std::shared_ptr<TLAccount> TransactionRowReader::account() const
{
    if (values())
        return m_light->account(m_index);
    if (m_stored)
        return m_stored->account();
    return m_snapshot ? m_snapshot->account() : nullptr;
}

QString TransactionRowReader::currencyName() const
{
    if (auto a = account())
        return a->currencyName();
    // A snapshot whose account cannot be found still has the currency name stored with it.
    return m_snapshot ? m_snapshot->accountCurrencyName : QString();
}

bool TransactionRowReader::hasChequeNumber() const
{
    const QString n = checkbookNumber();
    return !n.isEmpty() && n != QLatin1String("-1");
}

// Without an account the answer is no, whatever the flags say.
bool TransactionRowReader::isHeldAtBank() const
{
    auto a = account();
    return a && a->isOnlineAccount() && hasFlag(flags(), OnlineTransactionFlag::Pending);
}

bool rowsHoldSeveralCurrencies(const std::vector<TransactionListRow>& rows)
{
    CurrencyScan scan;
    scan.read(rows.data(), rows.data() + rows.size());
    return scan.several();
}

void CurrencyScan::read(const TransactionListRow* begin, const TransactionListRow* end)
{
    // Stops at the second currency, as later rows cannot change the answer; further runs then
    // return at once.
    for (const TransactionListRow* r = begin; r != end && !m_several; ++r) {
        if (!isTransactionRow(*r))
            continue;
        const TransactionRowReader row(*r);
        auto account = row.account();
        // Each account is asked for its currency once, however many rows it has. Deleted
        // transactions have no account here and are passed over. With accounts in EUR, EUR and
        // USD, the first sets m_first, the second changes nothing and the third sets m_several.
        if (!account || !m_seen.insert(account.get()).second)
            continue;
        const QString c = account->currencyName();
        if (m_first.isNull())
            m_first = c;
        else if (c != m_first)
            m_several = true;
    }
}
