/*
 * Turns questions about a user's records into store queries and hands back objects, lists, sums or
 * counts. Small predicate builders are combined into requests; list queries pass through run,
 * while sums go straight to the context, so the amounts are added up without reading the rows as
 * objects here. A few lookups instead walk lists that the user, account or budget object offers.
 * Periods in the queries are half-open, from <= date < to, so adjoining periods share no row. A
 * failed query ends in an empty, zero or false answer, which a caller cannot tell from having no
 * data.
 */
#include "core/model/AccountCodes.h"
#include "core/model/FetchHelper.h"
#include "core/model/TransactionCodes.h"

#include "core/foundation/DateHelper.h"
#include "core/foundation/Logging.h"
#include "core/model/Account.h"
#include "core/model/AccountGroup.h"
#include "core/model/Category.h"
#include "core/model/LinkedEntities.h"
#include "core/model/LoanAccount.h"
#include "core/model/Payee.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/Tag.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "platform/store/ManagedObjectContext.h"

#include <QCollator>
#include <algorithm>

namespace {

using P = Predicate;

// Either sign is enough: an error with code 0 that names a domain still counts as a failure.
bool failed(const Error& e)
{
    return e.code != 0 || !e.domain.isEmpty();
}

QString errorText(const Error& e)
{
    return QStringLiteral("%1 %2: %3").arg(e.domain).arg(e.code).arg(e.message);
}

P gidEquals(const QString& gid, bool caseInsensitive)
{
    return P::compare(QStringLiteral("GID"), P::Eq, QVariant(gid), caseInsensitive ? P::CaseInsensitive : P::None);
}

// The key may be a path through relations, such as "account.user", which lets one query cover the
// rows of all the accounts of a user.
P objectIs(const char* key, const std::shared_ptr<ManagedObject>& o)
{
    return P::compare(QString::fromLatin1(key), P::Eq, o);
}

// Takes the stored number of a status. TransactionStatus::Any stands for no condition, so callers
// leave this predicate out for it.
P statusIs(int status)
{
    return P::compare(QStringLiteral("status"), P::Eq, QVariant(qlonglong(status)));
}

// Compares texts with runs of digits taken by their numeric value, the rest
// ignoring case.
int naturalCompare(const QString& a, const QString& b)
{
    // Each text has its own cursor, because two runs of digits that are equal in value can differ
    // in length: after "007" against "7" the cursors stand at 3 and 1.
    int i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            int si = i, sj = j;
            // Leading zeros are skipped so that the length of what remains tells the size of the
            // number. A run of zeros alone shrinks to length 0 and sorts below any other number.
            while (si < a.size() && a[si] == QLatin1Char('0'))
                ++si;
            while (sj < b.size() && b[sj] == QLatin1Char('0'))
                ++sj;
            int ei = si, ej = sj;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            // Without leading zeros the longer run is the larger number: "9" against "10" is 1
            // digit against 2, so "9" comes first. Nothing is converted to an integer, so very
            // long numbers cannot overflow.
            if (ei - si != ej - sj)
                return (ei - si) < (ej - sj) ? -1 : 1;
            // Runs of equal length can be compared as text, since their digits line up place by
            // place.
            const int c = QStringView(a).mid(si, ei - si).compare(QStringView(b).mid(sj, ej - sj));
            if (c != 0)
                return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        const int c = QString(a[i]).compare(QString(b[j]), Qt::CaseInsensitive);
        if (c != 0)
            return c < 0 ? -1 : 1;
        ++i;
        ++j;
    }
    // Everything compared so far was equal, so the text with characters left over sorts after the
    // one that ended: "A1" comes before "A1b".
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

bool isLoan(const std::shared_ptr<TLAccount>& account)
{
    return account && std::dynamic_pointer_cast<LoanAccount>(account) != nullptr;
}

// What the account's rows of the period (and status) add to its balance:
// a voided cheque counts nothing and an incoming payment of a loan its
// principal part alone (the only rows read as objects), as the rows' own
// realAmount has it.
double balanceAmountOfRows(ManagedObjectContext* context, const std::shared_ptr<TLAccount>& account, const P& period, int status)
{
    if (!context || !account)
        return 0;
    P p = objectIs("account", account) && period;
    if (status != TransactionStatus::Any)
        p = p && statusIs(status);
    // The voided rows are left out of the summed set only; p itself stays without this condition,
    // because it also selects the loan payments below, whose realAmount settles what they count.
    P counted = p && P::compare(QStringLiteral("voidCheque"), P::Ne, QVariant(true));
    const bool loan = isLoan(account);
    // The incoming transfers of a loan must leave the sum here, as they are added one by one
    // further down. Kept in both places, they would count twice.
    if (loan)
        counted = counted && !P::entityIs(TransferDepositTransaction::entityName());
    Error e;
    double total = context->sumForFetchRequest(FetchRequest(Transaction::entityName(), counted), QStringLiteral("amount"), &e);
    if (failed(e)) {
        logMessage("General", LogLevel::Info, "%@", errorText(e));
        // A failed sum ends the whole calculation, so no total made of loan payments alone gets
        // out.
        return 0;
    }
    if (loan) {
        Error le;
        auto legs = context->fetch<Transaction>(FetchRequest(TransferDepositTransaction::entityName(), p), &le);
        if (failed(le)) {
            logMessage("General", LogLevel::Info, "%@", errorText(le));
            // The same holds the other way round: if the payments cannot be read, the sum already
            // made is dropped and the answer is 0.
            return 0;
        }
        for (auto& t : legs)
            total += t->realAmount();
    }
    return total;
}

} // namespace

FetchHelper::FetchHelper(ManagedObjectContext* context) : m_context(context)
{
    installLoanPrincipalRule();
}

std::unique_ptr<FetchHelper> FetchHelper::fetchHelperWithManagedObjectContext(ManagedObjectContext* context)
{
    return std::make_unique<FetchHelper>(context);
}

FetchRequest FetchHelper::fetchRequestForEntityName(const QString& entityName, const Predicate& predicate) const
{
    return FetchRequest(entityName, predicate);
}

FetchRequest FetchHelper::fetchLatestSyncObjectsRequestForEntityName(const QString& entityName, const Predicate& predicate, int limit) const
{
    FetchRequest r(entityName, predicate, {SortDescriptor(QStringLiteral("objectCreationDate"), false)});
    r.fetchLimit = limit;
    return r;
}

// The common path of the list queries. Without a context, for an entity the model does not know,
// or on a failed fetch it returns an empty list, so callers need only test for empty. As the
// template's body stands in this source file, it can be used with new types only from here, unless
// they are instantiated explicitly.
template <typename T>
std::vector<std::shared_ptr<T>> FetchHelper::run(const FetchRequest& request, bool logFailure)
{
    if (!m_context)
        return {};
    // Checking the model first turns an unknown entity name into an empty list without a fetch and
    // without a log line.
    if (!m_context->model().entity(request.entityName))
        return {};
    Error e;
    auto rows = m_context->fetch<T>(request, &e);
    if (failed(e)) {
        // The logFailure flag changes only whether the error is written down; the result is empty
        // either way.
        if (logFailure)
            logMessage("General", LogLevel::Info, "%@", errorText(e));
        return {};
    }
    return rows;
}

// ---------------------------------------------------------------------------
// By identifier

std::shared_ptr<SyncObject> FetchHelper::fetchSyncObjectWithGID(const QString& gid)
{
    // The first lookup ignores the case of the identifier. The exact one follows when the first
    // gave no rows, which includes the case where it failed.
    auto rows = run<SyncObject>(FetchRequest(SyncObject::entityName(), gidEquals(gid, true)), true);
    if (rows.empty())
        rows = run<SyncObject>(FetchRequest(SyncObject::entityName(), gidEquals(gid, false)), true);
    return rows.empty() ? nullptr : rows.front();
}

std::shared_ptr<Transaction> FetchHelper::fetchSyncTransactionWithGID(const QString& gid)
{
    // This lookup and the account one below match the case of the identifier exactly, unlike those
    // for categories and tags. An identifier that differs only in case finds nothing here.
    auto rows = run<Transaction>(FetchRequest(Transaction::entityName(), gidEquals(gid, false)), true);
    return rows.empty() ? nullptr : rows.front();
}

std::shared_ptr<TLAccount> FetchHelper::fetchSyncAccountWithGID(const QString& gid)
{
    auto rows = run<TLAccount>(FetchRequest(TLAccount::entityName(), gidEquals(gid, false)), true);
    return rows.empty() ? nullptr : rows.front();
}

std::shared_ptr<TLCategory> FetchHelper::fetchCategoryWithGID(const QString& gid)
{
    auto rows = run<TLCategory>(FetchRequest(TLCategory::entityName(), gidEquals(gid, true)), true);
    return rows.empty() ? nullptr : rows.front();
}

std::shared_ptr<TLCategory> FetchHelper::fetchCategoryForUser(const std::shared_ptr<User>& user, const QString& gid)
{
    // Without a user the lookup ends here, so a category is never sought across all users by this
    // method.
    if (!user)
        return nullptr;
    auto rows = run<TLCategory>(FetchRequest(TLCategory::entityName(), objectIs("user", user) && gidEquals(gid, true)), true);
    return rows.empty() ? nullptr : rows.front();
}

std::shared_ptr<Tag> FetchHelper::fetchTagForUser(const std::shared_ptr<User>& user, const QString& gid)
{
    if (!user)
        return nullptr;
    auto rows = run<Tag>(FetchRequest(Tag::entityName(), gidEquals(gid, true) && objectIs("user", user)), true);
    return rows.empty() ? nullptr : rows.front();
}

// ---------------------------------------------------------------------------
// By name

std::shared_ptr<Payee> FetchHelper::fetchPayeeWithName(const QString& name, const std::shared_ptr<User>& user)
{
    // The search runs over the user's own payees and not through run, because foldedName also
    // treats a no-break space as a plain space. The first match in the order of the list wins. An
    // empty name never matches.
    if (name.isEmpty() || !user)
        return nullptr;
    const QString sought = foldedName(name);
    for (auto& p : user->payees())
        if (!p->name().isNull() && foldedName(p->name()) == sought)
            return p;
    return nullptr;
}

std::shared_ptr<Tag> FetchHelper::fetchTagWithName(const QString& name, const std::shared_ptr<User>& user)
{
    if (name.isEmpty() || !user)
        return nullptr;
    // The sought name is folded once before the loop; the stored names are folded as they are
    // reached, so tags match by the same rule as payees.
    const QString sought = foldedName(name);
    for (auto& t : user->tags())
        if (!t->name().isNull() && foldedName(t->name()) == sought)
            return t;
    return nullptr;
}

std::shared_ptr<TLAccountGroup> FetchHelper::fetchAccountGroupWithName(const QString& name, const std::shared_ptr<User>& user)
{
    if (!user)
        return nullptr;
    // The store compares the names here, ignoring case but without the no-break space rule of
    // foldedName. If several groups match, the last row is returned; the request sets no sort
    // order, so which one that is depends on the store.
    auto rows = run<TLAccountGroup>(
        FetchRequest(TLAccountGroup::entityName(), objectIs("user", user) && P::compare(QStringLiteral("name"), P::Eq, QVariant(name), P::CaseInsensitive)),
        false);
    return rows.empty() ? nullptr : rows.back();
}

std::shared_ptr<TLAccountGroup> FetchHelper::fetchAccountGroupById(qint64 groupId, const std::shared_ptr<User>& user)
{
    if (!user)
        return nullptr;
    // As with the name lookup, the last row is taken when several groups of the user carry the
    // same id.
    auto rows = run<TLAccountGroup>(
        FetchRequest(TLAccountGroup::entityName(), objectIs("user", user) && P::compare(QStringLiteral("groupId"), P::Eq, QVariant(qlonglong(groupId)))),
        false);
    return rows.empty() ? nullptr : rows.back();
}

// ---------------------------------------------------------------------------
// Lists

std::vector<std::shared_ptr<TLAccountGroup>> FetchHelper::fetchAccountGroupsuser(const std::shared_ptr<User>& user)
{
    if (!user)
        return {};
    // The order of the list comes from the stored displayOrder, so a caller can show the groups as
    // they arrive.
    return run<TLAccountGroup>(FetchRequest(TLAccountGroup::entityName(), objectIs("user", user), {SortDescriptor(QStringLiteral("displayOrder"))}),
                               false);
}

std::vector<std::shared_ptr<TLCategory>> FetchHelper::fetchCategoriesForUser(const std::shared_ptr<User>& user)
{
    if (!user)
        return {};
    return run<TLCategory>(FetchRequest(TLCategory::entityName(), objectIs("user", user)), true);
}

// There is no condition on the user: the rows of all users in the context come back. The fetchAll
// methods below that take no argument rest on this one.
std::vector<std::shared_ptr<ManagedObject>> FetchHelper::fetchAllObjectForEntityName(const QString& entityName)
{
    return run<ManagedObject>(FetchRequest(entityName), false);
}

std::vector<std::shared_ptr<ManagedObject>> FetchHelper::fetchAllAccounts() { return fetchAllObjectForEntityName(QStringLiteral("Account")); }
std::vector<std::shared_ptr<ManagedObject>> FetchHelper::fetchAllTransactions() { return fetchAllObjectForEntityName(QStringLiteral("Transaction")); }
std::vector<std::shared_ptr<ManagedObject>> FetchHelper::fetchAllBudgets() { return fetchAllObjectForEntityName(QStringLiteral("Budget")); }
std::vector<std::shared_ptr<ManagedObject>> FetchHelper::fetchAllScheduledTransactions()
{
    return fetchAllObjectForEntityName(QStringLiteral("ScheduledTransactionHandler"));
}
std::vector<std::shared_ptr<ManagedObject>> FetchHelper::fetchAllTansactionBudgetLinks()
{
    return fetchAllObjectForEntityName(QStringLiteral("TransactionBudgetLink"));
}
std::vector<std::shared_ptr<ManagedObject>> FetchHelper::fetchAllAccountBudgetLinks() { return fetchAllObjectForEntityName(QStringLiteral("AccountBudgetLink")); }
std::vector<std::shared_ptr<ManagedObject>> FetchHelper::fetchAllCategories() { return fetchAllObjectForEntityName(QStringLiteral("Category")); }
std::vector<std::shared_ptr<ManagedObject>> FetchHelper::fetchAllAccountGroups() { return fetchAllObjectForEntityName(QStringLiteral("AccountGroup")); }

std::vector<std::shared_ptr<ManagedObject>> FetchHelper::fetchScheduledTransactionsForAccount(const std::shared_ptr<TLAccount>& account)
{
    if (!account)
        return {};
    return run<ManagedObject>(FetchRequest(QStringLiteral("ScheduledTransactionHandler"), objectIs("account", account)), true);
}

std::vector<std::shared_ptr<ManagedObject>> FetchHelper::fetchScheduledTransferTransactionsWithRecipientAccount(const std::shared_ptr<TLAccount>& account)
{
    if (!account)
        return {};
    // Finds the schedules that pay into the account. Those that belong to the account itself come
    // from the method above, which asks by "account".
    return run<ManagedObject>(FetchRequest(QStringLiteral("ScheduledTransferTransactionHandler"), objectIs("recipientAccount", account)), true);
}

// ---------------------------------------------------------------------------
// A user's transactions by kind

FetchHelper::Transactions FetchHelper::kindList(const QString& entity, const std::shared_ptr<User>& user,
                                                const std::optional<std::pair<Date, Date>>& period, const QStringList* accountGIDs)
{
    if (!user)
        return {};
    // A transaction is tied to its user through its account, hence the path; the entity name alone
    // decides the kind.
    P p = objectIs("account.user", user);
    // The start is included and the end is not. To cover January, pass January 1 and February 1; a
    // row dated exactly at the second belongs to the next period.
    if (period)
        p = p && P::compare(QStringLiteral("date"), P::Ge, period->first) && P::compare(QStringLiteral("date"), P::Lt, period->second);
    // A null pointer means no condition on accounts. An empty list is not the same: it still adds
    // the condition, with no identifiers in it.
    if (accountGIDs) {
        QVariantList gids;
        for (const QString& g : *accountGIDs)
            gids << g;
        p = p && P::in(QStringLiteral("account.GID"), gids);
    }
    return run<Transaction>(FetchRequest(entity, p), false);
}

// Makes three overloads for a kind: all rows, those of a period, and those of a period in given
// accounts. Name is pasted into the method name, so Expense yields
// fetchAllExpenseTransactionsForUser. Entity has to be a string literal, since QStringLiteral
// takes nothing else. The results must match the declarations of the class.
#define TL_KIND_FAMILY(Name, Entity)                                                                                                       \
    FetchHelper::Transactions FetchHelper::fetchAll##Name##TransactionsForUser(const std::shared_ptr<User>& user)                          \
    {                                                                                                                                      \
        return kindList(QStringLiteral(Entity), user, std::nullopt, nullptr);                                                              \
    }                                                                                                                                      \
    FetchHelper::Transactions FetchHelper::fetchAll##Name##TransactionsForUser(const std::shared_ptr<User>& user, const Date& from,        \
                                                                               const Date& to)                                             \
    {                                                                                                                                      \
        return kindList(QStringLiteral(Entity), user, std::make_pair(from, to), nullptr);                                                  \
    }                                                                                                                                      \
    FetchHelper::Transactions FetchHelper::fetchAll##Name##TransactionsForUser(const std::shared_ptr<User>& user, const Date& from,        \
                                                                               const Date& to, const QStringList& accountGIDs)             \
    {                                                                                                                                      \
        return kindList(QStringLiteral(Entity), user, std::make_pair(from, to), &accountGIDs);                                             \
    }

TL_KIND_FAMILY(Expense, "WithdrawTransaction")
TL_KIND_FAMILY(Income, "DepositTransaction")
TL_KIND_FAMILY(Reconcile, "ReconcileTransaction")
#undef TL_KIND_FAMILY

FetchHelper::Transactions FetchHelper::fetchAllRefundTransactionsForUser(const std::shared_ptr<User>& user, const Date& from, const Date& to)
{
    // Refunds are written out by hand because they have only the two forms with a period, while
    // the macro would also define one without.
    return kindList(QStringLiteral("RefundTransaction"), user, std::make_pair(from, to), nullptr);
}

FetchHelper::Transactions FetchHelper::fetchAllRefundTransactionsForUser(const std::shared_ptr<User>& user, const Date& from, const Date& to,
                                                                         const QStringList& accountGIDs)
{
    return kindList(QStringLiteral("RefundTransaction"), user, std::make_pair(from, to), &accountGIDs);
}

namespace {
// Takes b by value so that its pointers can be moved over; a temporary list passed in is then
// joined on without touching the reference counts of its rows.
void append(FetchHelper::Transactions& a, FetchHelper::Transactions b)
{
    a.insert(a.end(), std::make_move_iterator(b.begin()), std::make_move_iterator(b.end()));
}
} // namespace

FetchHelper::Transactions FetchHelper::fetchAllTransferTransactionsForUser(const std::shared_ptr<User>& user, bool withWithdrawals)
{
    // The deposit side is listed first and the withdrawal side after it, with no common order by
    // date. With withWithdrawals a transfer that has both rows shows up twice, once for each side.
    auto out = kindList(QStringLiteral("TransferDepositTransaction"), user, std::nullopt, nullptr);
    if (withWithdrawals)
        append(out, kindList(QStringLiteral("TransferWithdrawTransaction"), user, std::nullopt, nullptr));
    return out;
}

FetchHelper::Transactions FetchHelper::fetchAllTransferTransactionsForUser(const std::shared_ptr<User>& user, const Date& from, const Date& to,
                                                                           bool withWithdrawals)
{
    auto out = kindList(QStringLiteral("TransferDepositTransaction"), user, std::make_pair(from, to), nullptr);
    if (withWithdrawals)
        append(out, kindList(QStringLiteral("TransferWithdrawTransaction"), user, std::make_pair(from, to), nullptr));
    return out;
}

FetchHelper::Transactions FetchHelper::fetchAllTransferTransactionsForUser(const std::shared_ptr<User>& user, const Date& from, const Date& to,
                                                                           const QStringList& accountGIDs, bool withWithdrawals)
{
    // The account filter applies to each side by itself: a deposit row is kept for the account it
    // is booked on, even if the sending account is not among the identifiers.
    auto out = kindList(QStringLiteral("TransferDepositTransaction"), user, std::make_pair(from, to), &accountGIDs);
    if (withWithdrawals)
        append(out, kindList(QStringLiteral("TransferWithdrawTransaction"), user, std::make_pair(from, to), &accountGIDs));
    return out;
}

// ---------------------------------------------------------------------------
// An account's transactions, transfers and cheque numbers

FetchHelper::Transactions FetchHelper::fetchTransactionsFromAccount(const std::shared_ptr<TLAccount>& account, const Date& from, const Date& to,
                                                                    int status)
{
    Transactions out;
    if (!account)
        return out;
    // Walks the account's history instead of asking the store, so no context is needed here. Rows
    // without a date are dropped, as they fall into no period.
    for (auto& t : account->transactionsHistory()) {
        auto d = t->date();
        if (!d || !DateHelper::isDateLaterOrSameAsDate(*d, from) || !DateHelper::isDateEarlierThanDate(*d, to))
            continue;
        if (status != TransactionStatus::Any && t->status() != status)
            continue;
        out.push_back(t);
    }
    return out;
}

FetchHelper::Transactions FetchHelper::fetchTransactionsFromBudget(const std::shared_ptr<Budget>& budget, const Date& from, const Date& to)
{
    Transactions out;
    if (!budget)
        return out;
    // A budget reaches its transactions through link objects. A link without a transaction is
    // passed over, and so is a transaction without a date. If two links lead to the same
    // transaction, it is listed twice.
    for (auto& link : budget->transactionsLinks())
        if (auto t = link->transaction())
            if (auto d = t->date(); d && *d >= from && *d < to)
                out.push_back(t);
    return out;
}

bool FetchHelper::fetchAccountsHaveTransactions(const std::shared_ptr<TLAccount>& account)
{
    if (!m_context || !account)
        return false;
    Error e;
    // Counting avoids loading the rows. A failed count gives false and is not logged, so false
    // alone does not prove that the account is empty.
    const qint64 n = m_context->countForFetchRequest(FetchRequest(Transaction::entityName(), objectIs("account", account)), &e);
    return !failed(e) && n > 0;
}

std::shared_ptr<Transaction> FetchHelper::fetchTransferTransactionFromAccount(const std::shared_ptr<TLAccount>& first,
                                                                              const std::shared_ptr<TLAccount>& second, const Date& date,
                                                                              bool getWithdrawTransaction)
{
    // Only transfers between accounts of different currencies are looked up; with equal currency
    // names the answer is null before any query.
    if (!first || !second || first->currencyName() == second->currencyName())
        return nullptr;
    const P at = P::compare(QStringLiteral("date"), P::Eq, date);
    // Both branches seek the same payment, from second to first, but on different rows. The
    // withdrawal is booked on second and names first as recipient; the deposit is booked on first
    // and names second as sender. The date must match exactly, not just by day.
    Transactions rows = getWithdrawTransaction
        ? run<Transaction>(FetchRequest(TransferWithdrawTransaction::entityName(), objectIs("recipientAccount", first) && objectIs("account", second) && at),
                           false)
        : run<Transaction>(FetchRequest(TransferDepositTransaction::entityName(), objectIs("senderAccount", second) && objectIs("account", first) && at),
                           false);
    return rows.empty() ? nullptr : rows.front();
}

bool FetchHelper::fetchCheckbookNumberFromAccount(const std::shared_ptr<TLAccount>& account, int transactionType, const QString& number)
{
    if (number.isEmpty() || !account)
        return false;
    auto rows = run<Transaction>(
        FetchRequest(Transaction::entityName(), objectIs("account", account) && P::compare(QStringLiteral("checkbookNumber"), P::Eq, QVariant(number))), false);
    // The type is tested on the loaded objects, as the request does not filter by it. The number
    // is compared again too, so only an exactly equal text counts as used.
    for (auto& t : rows)
        if (t->type() == transactionType && t->checkbookNumber() == number)
            return true;
    return false;
}

std::optional<QString> FetchHelper::fetchNextCheckbookNumberFromAccount(const std::shared_ptr<TLAccount>& account, int transactionType)
{
    // The value returned is the highest number found for the type, just as it is stored; nothing
    // is added to it. Without a matching row the result is nullopt, which keeps "no number yet"
    // apart from a number.
    if (!account)
        return std::nullopt;
    auto rows = run<Transaction>(FetchRequest(Transaction::entityName(), objectIs("account", account) && P::notNull(QStringLiteral("checkbookNumber"))),
                                 false);
    // Standard order: runs of digits compare by value ("10" after "9").
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return naturalCompare(a->checkbookNumber(), b->checkbookNumber()) > 0; });
    // The rows now run from the highest number down, so the first one of the wanted type holds
    // that type's highest. With "9", "10" and "2" the order is "10", "9", "2". Numbers equal in
    // value, such as "7" and "007", keep the order in which they were fetched.
    for (auto& t : rows)
        if (t->type() == transactionType)
            return t->checkbookNumber();
    return std::nullopt;
}

std::vector<std::shared_ptr<SyncObject>> FetchHelper::fetchLatestSyncObjectsForUser(const std::shared_ptr<User>& user, int objectsCount)
{
    std::vector<std::shared_ptr<SyncObject>> out;
    if (!user)
        return out;
    // Each entry pairs an entity with the path that leads from it to its user. A wrong path would
    // tie the rows to no user, so a new entity needs the relation it really has.
    struct Kind {
        const char* entity;
        const char* key;
        bool savedReportsOnly;
    };
    const Kind kinds[] = {
        {"Payee", "user", false},
        {"Category", "user", false},
        {"Account", "user", false},
        {"Budget", "user", false},
        {"CustomReport", "user", true},
        {"AppSettings", "user", false},
        {"ScheduledTransactionHandler", "account.user", false},
        {"Transaction", "account.user", false},
        {"AccountGroup", "user", false},
        {"CreditCard", "account.user", false},
        {"TLDashboard", "user", false},
        {"OnlineBank", "user", false},
        {"OnlineBankUser", "onlineBank.user", false},
        {"OnlineBankAccount", "account.user", false},
        {"PaymentPlan", "loanAccount.user", false},
        {"InvestmentHolding", "investmentAccount.user", false},
    };
    for (const Kind& k : kinds) {
        P p = objectIs(k.key, user);
        // Reports have an extra condition, so that only those marked as saved are collected.
        if (k.savedReportsOnly)
            p = p && P::compare(QStringLiteral("isReportSaved"), P::Eq, QVariant(true));
        const QString entity = QString::fromLatin1(k.entity);
        // Transactions alone are limited, to the newest objectsCount by creation date; the other
        // entities come back in full, so the list can be longer than objectsCount. The lower bound
        // keeps a negative count out of the fetch limit.
        const FetchRequest r = entity == QLatin1String("Transaction") ? fetchLatestSyncObjectsRequestForEntityName(entity, p, std::max(objectsCount, 0))
                                                                       : FetchRequest(entity, p);
        // A count of zero or less means no transactions at all. Skipping the query settles this
        // here, whatever a fetch limit of 0 would mean to the store.
        if (entity == QLatin1String("Transaction") && objectsCount <= 0)
            continue;
        for (auto& o : run<SyncObject>(r, false))
            out.push_back(o);
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        auto da = a->objectCreationDate(), db = b->objectCreationDate();
        if (!da || !db)
            return false;
        // Earlier creation dates go first, the reverse of the order in which the transactions were
        // picked.
        return *da < *db;
    });
    return out;
}

// ---------------------------------------------------------------------------
// Sums

double FetchHelper::fetchTransactionsAmountAfterDate(const Date& date, const std::shared_ptr<TLAccount>& account, int status)
{
    // The given date itself is included here and excluded in fetchTransactionsAmountBeforeDate, so
    // the two sums for one date never count the same row twice.
    return balanceAmountOfRows(m_context, account, P::compare(QStringLiteral("date"), P::Ge, date), status);
}

double FetchHelper::fetchTransactionsAmountBeforeDate(const Date& date, const std::shared_ptr<TLAccount>& account, int status)
{
    // The query runs in the account's own context, not in the one this helper was made with; the
    // sum between two dates does the same. A null account leads to a null context, which ends in
    // 0.
    return balanceAmountOfRows(account ? account->managedObjectContext() : nullptr, account, P::compare(QStringLiteral("date"), P::Lt, date), status);
}

double FetchHelper::fetchTransactionsAmountFromDate(const Date& from, const Date& to, const std::shared_ptr<TLAccount>& account, int status)
{
    return balanceAmountOfRows(account ? account->managedObjectContext() : nullptr, account,
                               P::compare(QStringLiteral("date"), P::Ge, from) && P::compare(QStringLiteral("date"), P::Lt, to), status);
}

// Shared by the sums of one kind on one account. The count is written only when both queries
// succeed: on a missing account or a failure it keeps its old value, so the caller must set it
// beforehand.
double FetchHelper::kindSum(const QString& entity, const std::shared_ptr<TLAccount>& account, const std::optional<std::pair<Date, Date>>& period,
                            const Predicate& extra, int* count)
{
    if (!m_context || !account)
        return 0;
    P p = objectIs("account", account);
    // An account set to show cleared amounts only has its other rows left out, from the sum as
    // well as the count. An account without a stored mode is treated as mode 0.
    if (account->balanceDisplayMode().value_or(0) == BalanceDisplayMode::ClearedOnly)
        p = p && statusIs(storedValue(TransactionStatus::Cleared));
    // An empty predicate stands for no further condition and is not joined on.
    if (!extra.isEmpty())
        p = p && extra;
    if (period)
        p = p && P::compare(QStringLiteral("date"), P::Ge, period->first) && P::compare(QStringLiteral("date"), P::Lt, period->second);
    const FetchRequest r(entity, p);
    Error e;
    const double sum = m_context->sumForFetchRequest(r, QStringLiteral("amount"), &e);
    if (failed(e)) {
        logMessage("General", LogLevel::Info, "%@", errorText(e));
        return 0;
    }
    if (count) {
        Error ce;
        // Uses the same request as the sum, so the number and the amount describe the same
        // selection.
        const qint64 n = m_context->countForFetchRequest(r, &ce);
        // A failed count also discards the sum, so a caller never gets an amount without its
        // number.
        if (failed(ce)) {
            logMessage("General", LogLevel::Info, "%@", errorText(ce));
            return 0;
        }
        *count = int(n);
    }
    return sum;
}

namespace {
// The sign splits reconcile rows into expenses and incomes. An amount of exactly 0 falls on the
// income side, so no row with an amount belongs to both or to neither.
const P kNegative = P::compare(QStringLiteral("amount"), P::Lt, QVariant(0.0));
const P kNonNegative = P::compare(QStringLiteral("amount"), P::Ge, QVariant(0.0));
} // namespace

double FetchHelper::fetchExpenseTransactionsAmountOnAccount(const std::shared_ptr<TLAccount>& a, const Date& from, const Date& to, int* count)
{
    // This and the methods below differ only in the entity, the period and the sign condition they
    // hand to kindSum. Its rules on cleared rows and on the count therefore hold for all of them.
    return kindSum(QStringLiteral("WithdrawTransaction"), a, std::make_pair(from, to), {}, count);
}
double FetchHelper::fetchExpenseTransactionsAmountOnAccount(const std::shared_ptr<TLAccount>& a, int* count)
{
    return kindSum(QStringLiteral("WithdrawTransaction"), a, std::nullopt, {}, count);
}
double FetchHelper::fetchIncomeTransactionsAmountOnAccount(const std::shared_ptr<TLAccount>& a, const Date& from, const Date& to, int* count)
{
    return kindSum(QStringLiteral("DepositTransaction"), a, std::make_pair(from, to), {}, count);
}
double FetchHelper::fetchIncomeTransactionsAmountOnAccount(const std::shared_ptr<TLAccount>& a, int* count)
{
    return kindSum(QStringLiteral("DepositTransaction"), a, std::nullopt, {}, count);
}
double FetchHelper::fetchRefundTransactionsAmountOnAccount(const std::shared_ptr<TLAccount>& a, const Date& from, const Date& to, int* count)
{
    return kindSum(QStringLiteral("RefundTransaction"), a, std::make_pair(from, to), {}, count);
}
double FetchHelper::fetchRefundTransactionsAmountOnAccount(const std::shared_ptr<TLAccount>& a, int* count)
{
    return kindSum(QStringLiteral("RefundTransaction"), a, std::nullopt, {}, count);
}
double FetchHelper::fetchExpenseReconcileTransactionsAmountOnAccount(const std::shared_ptr<TLAccount>& a, const Date& from, const Date& to, int* count)
{
    // The result is a sum of negative amounts and keeps its sign: rows of -5, 20 and -3 give -8
    // here and 20 in the income method.
    return kindSum(QStringLiteral("ReconcileTransaction"), a, std::make_pair(from, to), kNegative, count);
}
double FetchHelper::fetchExpenseReconcileTransactionsAmountOnAccount(const std::shared_ptr<TLAccount>& a, int* count)
{
    return kindSum(QStringLiteral("ReconcileTransaction"), a, std::nullopt, kNegative, count);
}
double FetchHelper::fetchIncomeReconcileTransactionsAmountOnAccount(const std::shared_ptr<TLAccount>& a, const Date& from, const Date& to, int* count)
{
    return kindSum(QStringLiteral("ReconcileTransaction"), a, std::make_pair(from, to), kNonNegative, count);
}
double FetchHelper::fetchIncomeReconcileTransactionsAmountOnAccount(const std::shared_ptr<TLAccount>& a, int* count)
{
    return kindSum(QStringLiteral("ReconcileTransaction"), a, std::nullopt, kNonNegative, count);
}

// Adds up several kinds in one query. Each bit of typeMask switches a kind on; the store then sums
// the rows that match any of the chosen entities. Unlike kindSum, it ignores the account's display
// mode, so rows of every status count.
double FetchHelper::fetchTransactionsAmountOfKinds(const std::shared_ptr<TLAccount>& account, int typeMask, const Date& from, const Date& to,
                                                   qint64* count)
{
    // Set before the first return, so the caller gets a defined count even without an account.
    if (count)
        *count = 0;
    if (!m_context || !account)
        return 0;
    // The entities whose type() is one fixed kind.
    const std::pair<TransactionKind, const char*> fixedKinds[] = {
        {TransactionKind::Withdraw, "WithdrawTransaction"},          {TransactionKind::Deposit, "DepositTransaction"},
        {TransactionKind::Refund, "RefundTransaction"},              {TransactionKind::Transfer, "TransferWithdrawTransaction"},
        {TransactionKind::Transfer, "TransferDepositTransaction"},   {TransactionKind::BudgetTransfer, "TransferBudgetTransaction"},
        {TransactionKind::InvestmentBuy, "InvestmentBuyTransaction"}, {TransactionKind::InvestmentSell, "InvestmentSellTransaction"},
    };
    const bool loan = isLoan(account);
    // Starting from a predicate that matches nothing lets the loop join kinds with "or". If the
    // mask picks none, it stays that way and the sum covers no rows.
    P kinds = P::falsePredicate();
    for (const auto& [kind, entity] : fixedKinds) {
        // Transfer stands in the table twice, so its one bit brings in both the outgoing and the
        // incoming rows.
        if (!(typeMask & storedValue(kind)))
            continue;
        // Left out for a loan because these rows are added by realAmount at the end; the full
        // amount must not enter the sum as well.
        if (loan && QLatin1String(entity) == QLatin1String("TransferDepositTransaction"))
            continue;
        kinds = kinds || P::entityIs(QString::fromLatin1(entity));
    }
    // Reconcile rows have no entry in the table, as their side depends on the sign. They join in
    // with the income bit, the expense bit or both.
    const bool incomes = typeMask & storedValue(TransactionKind::Deposit), expenses = typeMask & storedValue(TransactionKind::Withdraw);
    if (incomes || expenses) {
        const P reconcile = P::entityIs(ReconcileTransaction::entityName());
        // With both bits the sign does not matter and the bare entity test will do. With the
        // income bit alone a reconcile row of 20 counts and one of -5 does not; with the expense
        // bit alone it is the other way round.
        kinds = kinds || (incomes && expenses ? reconcile : reconcile && (incomes ? kNonNegative : kNegative));
    }
    // Kept apart from the kinds because the loan query below needs the same account and period but
    // its own entity.
    const P inPeriod = objectIs("account", account) && P::compare(QStringLiteral("date"), P::Ge, from) && P::compare(QStringLiteral("date"), P::Lt, to);
    // Voided cheques count 0, as in the balance.
    const FetchRequest r(Transaction::entityName(), inPeriod && kinds && P::compare(QStringLiteral("voidCheque"), P::Ne, QVariant(true)));
    Error e;
    double total = m_context->sumForFetchRequest(r, QStringLiteral("amount"), &e);
    if (failed(e)) {
        logMessage("General", LogLevel::Info, "%@", errorText(e));
        return 0;
    }
    if (count) {
        Error ce;
        *count = m_context->countForFetchRequest(r, &ce);
        // Here a failed count resets only the count and the sum is still returned, whereas kindSum
        // gives up both.
        if (failed(ce))
            *count = 0;
    }
    // Needed only if the mask asks for transfers; for other kinds the loan's payments have no part
    // in the result.
    if (loan && (typeMask & storedValue(TransactionKind::Transfer))) {
        // Incoming payments of a loan count their principal part only.
        Error le;
        auto legs = m_context->fetch<Transaction>(FetchRequest(TransferDepositTransaction::entityName(), inPeriod), &le);
        if (failed(le)) {
            logMessage("General", LogLevel::Info, "%@", errorText(le));
            // The sum made so far is kept if the payments cannot be read, so the total then lacks
            // them. The count lacks them too, and the two still agree.
            return total;
        }
        for (auto& t : legs)
            total += t->realAmount();
        // The first query left these rows out, so their number is added to match the total.
        if (count)
            *count += qint64(legs.size());
    }
    return total;
}

bool FetchHelper::fetchMinMaxTransactionsDatesForUser(const std::shared_ptr<User>& user, Date* minDate, Date* maxDate)
{
    if (!m_context || !user)
        return false;
    // Only cleared transactions count towards the range. Rows without a date are excluded, since
    // they could otherwise come first in one of the two sort orders.
    const P p = objectIs("account.user", user) && statusIs(storedValue(TransactionStatus::Cleared)) && P::notNull(QStringLiteral("date"));
    // Two queries of one row each, sorted in opposite directions, give the ends of the range
    // without loading what lies between.
    FetchRequest first(Transaction::entityName(), p, {SortDescriptor(QStringLiteral("date"), true)});
    first.fetchLimit = 1;
    FetchRequest last(Transaction::entityName(), p, {SortDescriptor(QStringLiteral("date"), false)});
    last.fetchLimit = 1;
    Error e1, e2;
    auto a = m_context->fetch<Transaction>(first, &e1);
    auto b = m_context->fetch<Transaction>(last, &e2);
    // Both fetches have run by now; if both failed, only the first error is logged. The output
    // dates are left as they were whenever the method returns false.
    if (failed(e1) || failed(e2)) {
        logMessage("General", LogLevel::Info, "%@", errorText(failed(e1) ? e1 : e2));
        return false;
    }
    if (a.empty() || b.empty())
        return false;
    // Either pointer may be null if the caller wants just one end. With a single transaction both
    // dates are the same.
    if (minDate)
        *minDate = a.front()->date().value_or(Date());
    if (maxDate)
        *maxDate = b.front()->date().value_or(Date());
    return true;
}

// The form in which payee and tag names are compared: lower case, with each no-break space turned
// into a plain one. Nothing is trimmed, so spaces at the ends still make names differ.
QString FetchHelper::foldedName(const QString& name)
{
    QString out = name.toLower();
    out.replace(QChar(0x00A0), QLatin1Char(' '));
    return out;
}

// Gives the answer of foldedName(name) == folded without building a new string while the name is
// plain ASCII. The second argument must already be folded: the fast path lower-cases only the
// name, so "Cash" never equals "Cash" here but does equal "cash".
bool FetchHelper::foldedNameEquals(const QString& name, const QString& folded)
{
    // Lower-casing maps ASCII characters one to one, so up to the first other
    // character both forms line up; a letter beyond ASCII may lower-case to
    // more or fewer characters (or to ASCII): the whole folded form decides.
    const qsizetype n = name.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = name.at(i).unicode();
        // From the first such character on, positions may no longer line up, so the whole name is
        // folded and compared afresh. The no-break space is exempt, as it folds to exactly one
        // character.
        if (c >= 0x80 && c != 0xA0)
            return foldedName(name) == folded;
        // The name is longer than the folded text, so they cannot be equal; the test must come
        // before folded.at(i) reads that position.
        if (i >= folded.size())
            return false;
        // In ASCII a small letter lies 32 above its capital: "A" is 65 and "a" is 97. Digits and
        // punctuation stay as they are.
        const char16_t lower = c == 0xA0 ? u' ' : (c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c);
        if (folded.at(i).unicode() != lower)
            return false;
    }
    // All characters of the name matched, but folded may go on: "ab" against "abc" gets this far
    // and fails on the length.
    return n == folded.size();
}
