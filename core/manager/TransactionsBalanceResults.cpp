#include "core/manager/TransactionsBalanceResults.h"

#include "core/foundation/FacadeServices.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/AfterTimers.h"
#include "core/manager/TalloraManager.h"
#include "core/manager/TransactionSort.h"
#include "core/model/Account.h"
#include "core/model/AccountCodes.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionCodes.h"
#include "core/model/User.h"
#include "platform/foundation/MainThread.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"

#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <unordered_set>

namespace {

double cleaned(double v)
{
    return std::fabs(v) * 1000 <= 0.1 ? 0.0 : v;
}

// The account's values its balances are worked out with.
using RunValues = BalanceStart;

// What of those the account holds in its own fields, read without a row:
// an edit of the account changes nothing else the balances hang on.
struct BalanceFields {
    bool credit = false;
    bool clearedOnly = false;
    double limit = 0;
    double opening = 0;
    // Available credit is worked back from the account's balance.
    double balance = 0;
    bool operator==(const BalanceFields&) const = default;
};

BalanceFields fieldsOf(TLAccount& account)
{
    BalanceFields f;
    // An account without a stored mode shows cleared transactions only, as
    // its own balance does.
    f.clearedOnly = account.balanceDisplayMode().value_or(0) == BalanceDisplayMode::ClearedOnly;
    auto* card = dynamic_cast<CreditCardAccount*>(&account);
    f.credit = card && card->infoDisplayMode().value_or(0) == CreditInfoDisplayMode::AvailableCredit;
    f.limit = f.credit ? card->creditLimit().value_or(0) : 0;
    f.opening = account.openingBalance().value_or(0);
    f.balance = f.credit ? account.ballance() : 0;
    return f;
}

bool isInWindow(const Transaction& t, const OptionalDate& from)
{
    if (!from)
        return true;
    const OptionalDate date = t.date();
    return date && *date >= *from;
}

// What every row of the account adds in the mode: the store's sum (unsaved
// changes included, read from the index of the account's amounts) while the
// set is not in memory, else the objects' own.
double sumOfAccount(TLAccount& account, bool clearedOnly)
{
    ManagedObjectContext* ctx = account.managedObjectContext();
    if (ctx && ctx->persistentStore() && !account.isTransactionsHistoryInMemory()) {
        // Cleared only, the same query as the account's balance (same terms
        // in the same order): the store answers both from one total, kept in
        // the file.
        Predicate p = Predicate::compare(QStringLiteral("account"), Predicate::Eq, account.sharedAs<TLAccount>());
        if (clearedOnly)
            p = p && Predicate::compare(QStringLiteral("status"), Predicate::Eq, QVariant(qint64(TransactionStatus::Cleared)));
        p = p && Predicate::compare(QStringLiteral("voidCheque"), Predicate::Ne, QVariant(true));
        Error error;
        const double sum = ctx->sumForFetchRequest(FetchRequest(QStringLiteral("Transaction"), p), QStringLiteral("amount"), &error);
        if (error.code == 0)
            return sum;
    }
    double sum = 0;
    for (const auto& t : account.transactionsHistory())
        if (t->status() == TransactionStatus::Cleared || !clearedOnly)
            sum += t->realAmount();
    return sum;
}

// windowRows: a window's rows. The rows before them add what the whole
// account adds less what the window's rows add, so they are never read.
RunValues valuesOf(TLAccount& account, const std::vector<std::shared_ptr<Transaction>>* windowRows = nullptr)
{
    const BalanceFields f = fieldsOf(account);
    RunValues v;
    v.clearedOnly = f.clearedOnly;
    v.credit = f.credit;
    if (v.credit) {
        // Worked back from the account's balance over the run's cleared
        // rows: a window that reaches today needs nothing more.
        v.limit = f.limit;
        v.base = f.balance;
    } else {
        v.base = f.opening;
        if (windowRows) {
            double inWindow = 0;
            for (const auto& t : *windowRows)
                if (t->status() == TransactionStatus::Cleared || !v.clearedOnly)
                    inWindow += t->realAmount();
            v.base = cleaned(v.base + sumOfAccount(account, v.clearedOnly) - inWindow);
        }
    }
    return v;
}

// Where a walk through a run's rows stands, so that a large run can be
// worked out over several loop turns with the same sums in the same order.
struct Walk {
    // Rows [next, end) are still to be worked out.
    size_t next = 0;
    // Available credit: the cleared rows taken off the base so far.
    size_t summed = 0;
    double r = 0;
};

// A row's status and what it adds, from its object or from its light values.
qint64 statusOf(const std::shared_ptr<Transaction>& t) { return t->status(); }
double realAmountOf(const std::shared_ptr<Transaction>& t) { return t->realAmount(); }
qint64 statusOf(const TransactionsBalanceResults::RowValues& r) { return r.status; }
double realAmountOf(const TransactionsBalanceResults::RowValues& r) { return r.realAmount; }

template <class Row>
Walk walkFrom(const RunValues& v, const std::vector<Row>& rows, const std::vector<double>& out, size_t from)
{
    Walk w;
    if (v.credit) {
        w.r = v.base;
        return w;
    }
    w.summed = rows.size();
    w.next = from;
    w.r = from == 0 ? v.base : out[from - 1];
    return w;
}

// Works out rows until the clock passes the budget (looked at every few
// hundred rows; no clock: to the end). Answers whether the walk is done.
// Available credit hangs on every cleared row: its base is worked back over
// all of them first.
template <class Row>
bool walk(const RunValues& v, const std::vector<Row>& rows, std::vector<double>& out, Walk& w,
          const QElapsedTimer* clock = nullptr, qint64 budgetNs = 0)
{
    constexpr size_t kRowsBetweenLooks = 512;
    out.resize(rows.size());
    auto spent = [&](size_t done) { return clock && done % kRowsBetweenLooks == 0 && clock->nsecsElapsed() >= budgetNs; };
    size_t done = 0;
    for (; w.summed < rows.size(); ++w.summed) {
        if (spent(++done))
            return false;
        const Row& t = rows[w.summed];
        if (statusOf(t) == storedValue(TransactionStatus::Cleared))
            w.r -= realAmountOf(t);
    }
    for (; w.next < rows.size(); ++w.next) {
        if (spent(++done))
            return false;
        const Row& t = rows[w.next];
        if (v.credit) {
            if (statusOf(t) == storedValue(TransactionStatus::Uncleared) && v.clearedOnly) {
                out[w.next] = cleaned(v.limit + w.r);
            } else {
                out[w.next] = cleaned(v.limit + w.r + realAmountOf(t));
                w.r += realAmountOf(t);
            }
            continue;
        }
        if (statusOf(t) == storedValue(TransactionStatus::Cleared) || !v.clearedOnly)
            w.r += realAmountOf(t);
        w.r = cleaned(w.r);
        out[w.next] = w.r;
    }
    return true;
}

// The balances of rows [from, end) given those before from.
template <class Row>
void workOut(const RunValues& v, const std::vector<Row>& rows, std::vector<double>& out, size_t from)
{
    out.resize(rows.size());
    Walk w = walkFrom(v, rows, out, from);
    walk(v, rows, out, w);
}

bool earlierByDate(const std::shared_ptr<Transaction>& a, const std::shared_ptr<Transaction>& b)
{
    return sortTransactionsByDate(a.get(), b.get(), sortContext(true)) < 0;
}

} // namespace

struct TransactionsBalanceResults::Run {
    std::shared_ptr<TLAccount> account;
    // Set for a windowed table: the rows start at this day.
    OptionalDate from;
    RunValues values;
    // The account's fields those values were worked out from.
    BalanceFields fields;
    std::vector<std::shared_ptr<Transaction>> rows;
    std::vector<double> balances;
};

// A large load worked out over loop turns: the rows checked against the
// account (still there, still its own, inside the window), their balances,
// then the lookup table, a slice a turn; the table in use answers until it
// is all in.
struct TransactionsBalanceResults::Pending {
    quint64 generation = 0;
    std::unique_ptr<Run> run;
    Walk walk;
    size_t checked = 0;
    bool worked = false;
    bool reserved = false;
    size_t indexed = 0;
    std::unordered_map<const Transaction*, std::pair<Run*, size_t>> index;
};

std::shared_ptr<TransactionsBalanceResults> TransactionsBalanceResults::createWithAccount(const std::shared_ptr<TLAccount>& account)
{
    return std::make_shared<TransactionsBalanceResults>(account);
}

TransactionsBalanceResults::TransactionsBalanceResults(std::shared_ptr<TLAccount> account) : m_account(std::move(account))
{
    using namespace tallora_events;
    for (const QString& e : {TransactionCreated, TransactionChanged, TransactionDeleted})
        TalloraManager::addObserver(this, e, &TransactionsBalanceResults::onTransactionChange);
    TalloraManager::addObserver(this, tallora_events::AccountBallanceChanged, &TransactionsBalanceResults::onAccountChange);
    TalloraManager::addObserver(this, tallora_events::AccountInfoChanged, &TransactionsBalanceResults::onAccountInfoChange);
}

TransactionsBalanceResults::~TransactionsBalanceResults()
{
    TalloraManager::removeObserver(this);
}

bool TransactionsBalanceResults::isLoading() const
{
    return m_pending != nullptr;
}

TransactionsBalanceResults::Run& TransactionsBalanceResults::runFor(const std::shared_ptr<TLAccount>& account)
{
    for (auto& run : m_runs)
        if (run->account == account)
            return *run;
    m_runs.push_back(std::make_unique<Run>());
    m_runs.back()->account = account;
    m_runs.back()->from = m_windowFrom;
    m_runs.back()->values = valuesOf(*account);
    m_runs.back()->fields = fieldsOf(*account);
    return *m_runs.back();
}

void TransactionsBalanceResults::reindex(Run& run, size_t from)
{
    for (size_t i = from; i < run.rows.size(); ++i)
        m_index[run.rows[i].get()] = {&run, i};
}

void TransactionsBalanceResults::recompute(Run& run, size_t from)
{
    const RunValues now = valuesOf(*run.account, run.from ? &run.rows : nullptr);
    if (now != run.values || now.credit)
        from = 0;
    run.values = now;
    run.fields = fieldsOf(*run.account);
    from = std::min(from, run.rows.size());
    workOut(run.values, run.rows, run.balances, from);
    m_lastRecomputed += run.rows.size() - from;
}

void TransactionsBalanceResults::fill(const std::vector<std::shared_ptr<Transaction>>& ascending)
{
    m_rows.reset();
    m_unknownFrom.clear();
    m_runs.clear();
    m_index.clear();
    m_index.reserve(ascending.size());
    m_lastRecomputed = 0;
    // One walk: each transaction joins its own account's run.
    Run* last = nullptr;
    for (const auto& t : ascending) {
        auto account = t ? t->account() : nullptr;
        if (!account)
            continue;
        Run& run = last && last->account == account ? *last : runFor(account);
        run.rows.push_back(t);
        last = &run;
    }
    for (auto& run : m_runs) {
        recompute(*run, 0);
        reindex(*run, 0);
    }
}

void TransactionsBalanceResults::tell()
{
    if (auto d = m_delegate.lock())
        d->balancesUpdated(*this);
}

void TransactionsBalanceResults::load()
{
    m_pending.reset();
    std::vector<std::shared_ptr<Transaction>> list;
    if (m_account)
        list = m_account->transactionsHistory();
    TransactionSort::sortTransactions(list, TransactionSort::Field::Date, true);
    {
        std::lock_guard lock(m_tableLock);
        m_allAccounts = false;
        m_windowFrom.reset();
        fill(list);
    }
    tell();
}

void TransactionsBalanceResults::loadAllAccounts()
{
    m_pending.reset();
    std::vector<std::shared_ptr<Transaction>> list;
    std::unordered_set<const Transaction*> seen;
    FacadeServices* facade = FacadeServices::shared();
    if (auto user = facade ? facade->getUser() : nullptr)
        for (const auto& a : user->accounts())
            for (auto& t : a->transactionsHistory())
                if (seen.insert(t.get()).second)
                    list.push_back(std::move(t));
    TransactionSort::sortTransactions(list, TransactionSort::Field::Date, true);
    {
        std::lock_guard lock(m_tableLock);
        m_allAccounts = true;
        m_windowFrom.reset();
        fill(list);
    }
    tell();
}

void TransactionsBalanceResults::loadAllAccountsFromRows(TransactionRowTablePtr rows)
{
    if (!rows || !rows->context())
        return loadAllAccounts();
    m_pending.reset();
    {
        std::lock_guard lock(m_tableLock);
        m_allAccounts = true;
        m_windowFrom.reset();
        m_runs.clear();
        m_index.clear();
        m_lastRecomputed = rows->size();
        m_rows = std::move(rows);
        m_unknownFrom.clear();
    }
    tell();
}

bool TransactionsBalanceResults::holdsRows() const
{
    std::lock_guard lock(m_tableLock);
    return m_rows != nullptr;
}

bool TransactionsBalanceResults::changeRows(const Transaction& t)
{
    const ObjectID id = t.objectID();
    if (id.isTemporary())
        return false;
    // Deleted, or in no account: its row goes.
    const bool stays = !t.isDeleted() && t.accountObject();
    auto next = m_rows->withChanges({TransactionRowTable::Change{id.pk, stays ? &t : nullptr}});
    if (!next)
        return false;
    std::lock_guard lock(m_tableLock);
    m_rows = std::move(next);
    m_lastRecomputed = 0;
    return true;
}

void TransactionsBalanceResults::markUnknownFrom(const Transaction& t)
{
    const auto account = t.account();
    if (!account)
        return;
    const OptionalDate date = t.date();
    std::lock_guard lock(m_tableLock);
    auto mark = std::find_if(m_unknownFrom.begin(), m_unknownFrom.end(), [&account](const UnknownFrom& m) { return m.account == account.get(); });
    if (mark == m_unknownFrom.end())
        m_unknownFrom.push_back({account.get(), date});
    else if (mark->from && (!date || *date < *mark->from))
        mark->from = date;
}

// Under the table's lock.
bool TransactionsBalanceResults::isMarkedUnknown(const Transaction& t) const
{
    if (m_unknownFrom.empty())
        return false;
    const auto account = t.account();
    const auto mark = std::find_if(m_unknownFrom.begin(), m_unknownFrom.end(), [&account](const UnknownFrom& m) { return m.account == account.get(); });
    if (mark == m_unknownFrom.end())
        return false;
    // Rows of the change's day may come before it: they show none too.
    const OptionalDate date = t.date();
    return !mark->from || !date || *date >= *mark->from;
}

void TransactionsBalanceResults::loadInOrder(std::vector<std::shared_ptr<Transaction>> ascending)
{
    takeInOrder(std::nullopt, std::move(ascending));
}

void TransactionsBalanceResults::loadWindowInOrder(const Date& from, std::vector<std::shared_ptr<Transaction>> ascending)
{
    takeInOrder(from, std::move(ascending));
}

void TransactionsBalanceResults::takeInOrder(const OptionalDate& from, std::vector<std::shared_ptr<Transaction>> ascending)
{
    m_pending.reset();
    if (m_account && ascending.size() > kRowsInOneTurn)
        return startPending(from, std::move(ascending));
    // Rows gone or moved since the worker read them: load as usual.
    const bool whole = m_account && std::all_of(ascending.begin(), ascending.end(), [this, &from](const std::shared_ptr<Transaction>& t) {
                              return t && !t->isDeleted() && t->account() == m_account && isInWindow(*t, from);
                          });
    if (!whole)
        return from ? loadWindow(*from) : load();
    takeRun(from, std::move(ascending));
}

void TransactionsBalanceResults::takeRun(const OptionalDate& from, std::vector<std::shared_ptr<Transaction>> ascending)
{
    {
        std::lock_guard lock(m_tableLock);
        m_allAccounts = false;
        m_windowFrom = from;
        m_rows.reset();
        m_unknownFrom.clear();
        m_runs.clear();
        m_index.clear();
        m_lastRecomputed = 0;
        Run& run = runFor(m_account);
        m_index.reserve(ascending.size());
        run.rows = std::move(ascending);
        recompute(run, 0);
        reindex(run, 0);
    }
    tell();
}

void TransactionsBalanceResults::startPending(const OptionalDate& from, std::vector<std::shared_ptr<Transaction>> ascending)
{
    static std::atomic<quint64> generations{0};
    auto p = std::make_unique<Pending>();
    p->generation = ++generations;
    p->run = std::make_unique<Run>();
    Run& run = *p->run;
    run.account = m_account;
    run.from = from;
    run.rows = std::move(ascending);
    run.values = valuesOf(*m_account, from ? &run.rows : nullptr);
    run.fields = fieldsOf(*m_account);
    p->walk = walkFrom(run.values, run.rows, run.balances, 0);
    m_pending = std::move(p);
    // Even the first slice takes a turn of its own: the turn that brought
    // the rows has the answer's other work.
    schedulePending();
}

bool TransactionsBalanceResults::stepPending(const QElapsedTimer* clock)
{
    constexpr size_t kRowsBetweenLooks = 512;
    Pending& p = *m_pending;
    Run& run = *p.run;
    const size_t n = run.rows.size();
    auto spent = [clock](size_t i) { return clock && i % kRowsBetweenLooks == 0 && clock->nsecsElapsed() >= kPendingSliceNs; };
    for (; p.checked < n; ++p.checked) {
        if (spent(p.checked + 1))
            return false;
        const auto& t = run.rows[p.checked];
        if (!t || t->isDeleted() || t->account() != m_account || !isInWindow(*t, run.from)) {
            // Rows gone or moved since the worker read them: load as usual.
            const OptionalDate from = run.from;
            m_pending.reset();
            if (from)
                loadWindow(*from);
            else
                load();
            return true;
        }
    }
    if (!p.worked && !(p.worked = walk(run.values, run.rows, run.balances, p.walk, clock, kPendingSliceNs)))
        return false;
    if (!p.reserved) {
        // The lookup table's room (megabytes of fresh memory for a large
        // account) takes a slice of its own.
        p.index.reserve(n);
        p.reserved = true;
        if (clock)
            return false;
    }
    for (; p.indexed < n; ++p.indexed) {
        if (spent(p.indexed + 1))
            return false;
        p.index[run.rows[p.indexed].get()] = {&run, p.indexed};
    }
    {
        std::lock_guard lock(m_tableLock);
        m_allAccounts = false;
        m_windowFrom = run.from;
        m_rows.reset();
        m_unknownFrom.clear();
        m_runs.clear();
        m_runs.push_back(std::move(p.run));
        m_index = std::move(p.index);
        m_lastRecomputed = n;
    }
    m_pending.reset();
    tell();
    return true;
}

void TransactionsBalanceResults::continuePending(quint64 generation)
{
    if (!m_pending || m_pending->generation != generation)
        return;
    QElapsedTimer clock;
    clock.start();
    if (!stepPending(&clock))
        schedulePending();
}

void TransactionsBalanceResults::schedulePending()
{
    std::weak_ptr<Object> weak = weak_from_this();
    loop_turns::afterTimers([weak, generation = m_pending->generation] {
        if (auto self = std::static_pointer_cast<TransactionsBalanceResults>(weak.lock()))
            self->continuePending(generation);
    });
}

void TransactionsBalanceResults::finishPending()
{
    // A change heard while a load is being worked out: the load is finished
    // at once, so that the change finds the table it moves.
    if (m_pending)
        stepPending(nullptr);
}

void TransactionsBalanceResults::loadWindow(const Date& from)
{
    m_pending.reset();
    std::vector<std::shared_ptr<Transaction>> list;
    if (m_account) {
        ManagedObjectContext* ctx = m_account->managedObjectContext();
        bool read = false;
        if (ctx && ctx->persistentStore() && !m_account->isTransactionsHistoryInMemory()) {
            Error error;
            list = ctx->fetch<Transaction>(FetchRequest(Transaction::entityName(),
                                                        Predicate::compare(QStringLiteral("account"), Predicate::Eq, m_account)
                                                            && Predicate::compare(QStringLiteral("date"), Predicate::Ge, from)),
                                           &error);
            read = error.code == 0;
        }
        if (!read) {
            list.clear();
            for (auto& t : m_account->transactionsHistory())
                if (isInWindow(*t, from))
                    list.push_back(std::move(t));
        }
    }
    TransactionSort::sortTransactions(list, TransactionSort::Field::Date, true);
    if (!m_account)
        return tell();
    takeRun(from, std::move(list));
}

void TransactionsBalanceResults::reload()
{
    if (m_allAccounts)
        return loadAllAccounts();
    if (m_windowFrom)
        return loadWindow(*m_windowFrom);
    load();
}

void TransactionsBalanceResults::searchThread(std::nullptr_t, const std::vector<std::shared_ptr<Transaction>>& result, bool)
{
    m_pending.reset();
    {
        std::lock_guard lock(m_tableLock);
        fill(result);
    }
    tell();
}

BalanceStart TransactionsBalanceResults::balanceStartOf(TLAccount& account)
{
    return valuesOf(account);
}

void TransactionsBalanceResults::workOutRowValues(const BalanceStart& start, const std::vector<RowValues>& ascending, std::vector<double>& out)
{
    workOut(start, ascending, out, 0);
}

QHash<QString, double> TransactionsBalanceResults::computeBalances(const std::vector<std::shared_ptr<Transaction>>& transactions)
{
    std::vector<std::pair<std::shared_ptr<TLAccount>, std::vector<std::shared_ptr<Transaction>>>> runs;
    for (const auto& t : transactions) {
        auto account = t ? t->account() : nullptr;
        if (!account)
            continue;
        auto it = std::find_if(runs.begin(), runs.end(), [&](const auto& r) { return r.first == account; });
        if (it == runs.end())
            it = runs.insert(runs.end(), {account, {}});
        it->second.push_back(t);
    }
    QHash<QString, double> out;
    out.reserve(qsizetype(transactions.size()));
    for (const auto& [account, rows] : runs) {
        std::vector<double> balances;
        workOut(valuesOf(*account), rows, balances, 0);
        for (size_t i = 0; i < rows.size(); ++i)
            out.insert(rows[i]->GID(), balances[i]);
    }
    return out;
}

std::optional<double> TransactionsBalanceResults::balanceForTransaction(const Transaction& transaction) const
{
    if (transaction.isDeleted() || !transaction.managedObjectContext())
        return 0.0;
    std::lock_guard lock(m_tableLock);
    if (m_rows) {
        if (isMarkedUnknown(transaction))
            return std::nullopt;
        const std::optional<size_t> row = m_rows->rowOf(transaction);
        return row ? std::optional<double>(m_rows->at(*row).balance) : std::nullopt;
    }
    auto it = m_index.find(&transaction);
    if (it == m_index.end())
        return std::nullopt;
    return it->second.first->balances[it->second.second];
}

std::pair<TransactionsBalanceResults::Run*, size_t> TransactionsBalanceResults::takeOut(const Transaction* t)
{
    auto it = m_index.find(t);
    if (it == m_index.end())
        return {nullptr, 0};
    auto [run, at] = it->second;
    m_index.erase(it);
    run->rows.erase(run->rows.begin() + qsizetype(at));
    run->balances.erase(run->balances.begin() + qsizetype(at));
    return {run, at};
}

bool TransactionsBalanceResults::isComplete(const Run& run) const
{
    // Counted only where the account's set is in memory: reading the set
    // for a count would cost what the change spares.
    TLAccount& a = *run.account;
    if (!a.isTransactionsHistoryInMemory())
        return true;
    if (!run.from)
        return run.rows.size() == a.transactionsHistoryCount();
    size_t inWindow = 0;
    for (const auto& t : a.transactionsHistory())
        inWindow += isInWindow(*t, run.from) ? 1 : 0;
    return run.rows.size() == inWindow;
}

void TransactionsBalanceResults::onTransactionChange(const Notification& notification)
{
    finishPending();
    auto t = std::dynamic_pointer_cast<Transaction>(notification.object);
    if (!t || (!m_account && !m_allAccounts))
        return;
    if (m_rows) {
        if (changeRows(*t))
            return tell();
        // A change the rows cannot take: the objects' table instead, unless
        // the rows are read again once it is saved.
        auto delegate = m_delegate.lock();
        if (delegate && delegate->balancesReadAgainLater(*this)) {
            markUnknownFrom(*t);
            return tell();
        }
        return loadAllAccounts();
    }
    bool reloadAll = false;
    {
        std::lock_guard lock(m_tableLock);
        m_lastRecomputed = 0;
        // Out of where it stood (if held), then into its account's run at
        // its date (if it still belongs); each run touched is worked out again
        // from the first row that moved.
        auto [oldRun, oldAt] = takeOut(t.get());
        auto account = t->isDeleted() ? nullptr : t->account();
        Run* newRun = nullptr;
        size_t newAt = 0;
        if (account && (m_allAccounts || account == m_account) && isInWindow(*t, m_windowFrom)) {
            newRun = &runFor(account);
            newAt = size_t(std::upper_bound(newRun->rows.begin(), newRun->rows.end(), t, earlierByDate) - newRun->rows.begin());
            newRun->rows.insert(newRun->rows.begin() + qsizetype(newAt), t);
            newRun->balances.insert(newRun->balances.begin() + qsizetype(newAt), 0.0);
        }
        std::vector<std::pair<Run*, size_t>> touched;
        if (oldRun)
            touched.emplace_back(oldRun, oldAt);
        if (newRun && newRun == oldRun)
            touched.front().second = std::min(oldAt, newAt);
        else if (newRun)
            touched.emplace_back(newRun, newAt);
        // A row outside the window (the account's, or one that has just
        // left it or been deleted) may have moved the balance before it.
        if (touched.empty() && m_windowFrom && !m_runs.empty())
            checkBeforeWindowSoon();
        if (touched.empty())
            return;
        for (auto [run, from] : touched) {
            if (!isComplete(*run)) {
                // A change this table never heard of: read the account again.
                reloadAll = true;
                break;
            }
            recompute(*run, from);
            reindex(*run, from);
        }
    }
    if (reloadAll)
        return reload();
    tell();
}

void TransactionsBalanceResults::checkBeforeWindowSoon()
{
    // Changes close together (a bulk edit) make one check, in the next turn.
    if (m_beforeWindowCheckQueued)
        return;
    m_beforeWindowCheckQueued = true;
    std::weak_ptr<Object> weak = weak_from_this();
    platform::performOnMainThread(
        [weak] {
            auto self = std::static_pointer_cast<TransactionsBalanceResults>(weak.lock());
            if (self)
                self->checkBeforeWindow();
        },
        false);
}

void TransactionsBalanceResults::checkBeforeWindow()
{
    m_beforeWindowCheckQueued = false;
    finishPending();
    {
        std::lock_guard lock(m_tableLock);
        if (!m_windowFrom || m_runs.empty())
            return;
        Run& run = *m_runs.front();
        if (valuesOf(*run.account, &run.rows) == run.values)
            return;
        m_lastRecomputed = 0;
        recompute(run, 0);
    }
    tell();
}

void TransactionsBalanceResults::onAccountChange(const Notification& notification)
{
    finishPending();
    if (m_rows) {
        auto next = m_rows->withStarts(m_rows->currentStarts());
        if (!next)
            return;
        {
            std::lock_guard lock(m_tableLock);
            m_rows = std::move(next);
            m_lastRecomputed = 0;
        }
        return tell();
    }
    bool reloadAll = false;
    bool changed = false;
    {
        std::lock_guard lock(m_tableLock);
        for (auto& run : m_runs) {
            if (notification.object.get() != static_cast<const Object*>(run->account.get()))
                continue;
            if (!isComplete(*run)) {
                reloadAll = true;
                break;
            }
            m_lastRecomputed = 0;
            const RunValues before = run->values;
            recompute(*run, run->rows.size());
            changed = run->values != before || run->values.credit;
        }
        // An account of this table with no rows yet.
        if (!reloadAll && !changed && m_account && !m_allAccounts && notification.object.get() == static_cast<const Object*>(m_account.get())
            && m_runs.empty() && m_account->transactionsHistoryCount() != 0)
            reloadAll = true;
    }
    if (reloadAll)
        return reload();
    if (changed)
        tell();
}

void TransactionsBalanceResults::onAccountInfoChange(const Notification& notification)
{
    finishPending();
    if (m_rows)
        return onAccountChange(notification);
    bool fieldsChanged = false;
    {
        std::lock_guard lock(m_tableLock);
        for (const auto& run : m_runs)
            if (notification.object.get() == static_cast<const Object*>(run->account.get()) && fieldsOf(*run->account) != run->fields)
                fieldsChanged = true;
    }
    // Its name, currency, last update and the like move no balance: the
    // rows are neither counted nor summed for them.
    if (fieldsChanged)
        onAccountChange(notification);
}
