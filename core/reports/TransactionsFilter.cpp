/*
 * Selects a user's transactions for reports, either by walking the model or querying the store
 * (filterTransactions) or by narrowing a list the caller already holds
 * (filterTransactionsFromArray). The state common to the filters is a user and a list of loosely
 * typed values, mostly GIDs, both guarded by one mutex; GIDs are resolved to model objects each
 * time a filter runs. The same selection can be turned into a grouper through
 * convertToTransactionsGrouper. Copying a filter and reading one from XML both go through a fixed
 * table of class names, and a filter read from XML needs setUser before it can resolve its GIDs.
 */
#include "core/reports/TransactionsFilter.h"

#include "core/foundation/Logging.h"
#include "core/manager/TagsPredicate.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/Payee.h"
#include "core/model/PlanningCodes.h"
#include "core/model/Tag.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionCodes.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "core/model/Budget.h"
#include "core/reports/ReportGeneratorSupport.h"
#include "core/foundation/XMLReader.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/StoreRows.h"

#include <set>
#include <unordered_set>

namespace {

using TransactionSet = std::unordered_set<const Transaction*>;

bool isCleared(const Transaction& t)
{
    return t.status() == qint64(TransactionStatus::Cleared);
}

using report_support::asObjects;

using report_support::selectByGID;

// The set's insert reports whether the pointer was new, so the first appearance fixes a
// transaction's place in the output. Sameness is judged by object address, not by GID. Null
// pointers are dropped.
void appendOnce(TransactionsList& out, TransactionSet& seen, const std::shared_ptr<Transaction>& t)
{
    if (t && seen.insert(t.get()).second)
        out.push_back(t);
}

// Links without a transaction are skipped, so the result can be shorter than the list of links.
std::vector<std::shared_ptr<Transaction>> linkedTransactions(const std::vector<std::shared_ptr<TransactionBudgetLink>>& links)
{
    std::vector<std::shared_ptr<Transaction>> out;
    out.reserve(links.size());
    for (const auto& l : links)
        if (auto t = l->transaction())
            out.push_back(t);
    return out;
}

// The user's objects of one kind that the filter's GIDs name, in the list's order.
template <typename T>
std::optional<std::vector<ObjectPtr>> selectedOf(const std::shared_ptr<User>& u, std::vector<std::shared_ptr<T>> (User::*list)() const,
                                                 const QStringList& gids)
{
    // No user gives a present but empty list. That differs from nullopt, which the base class
    // returns to say that the filter has no notion of selected objects.
    if (!u)
        return std::vector<ObjectPtr>{};
    // The member pointer lets each filter name the user's list to search, so the order of the
    // result follows that list and not the order of the GIDs.
    return asObjects(selectByGID(((*u).*list)(), gids));
}

// Every transaction of the selected tags or payees on the filter's side, each once.
template <typename T>
TransactionsList transactionsOnSide(const std::vector<std::shared_ptr<T>>& selected, bool isExpense,
                                    bool (*passes)(const Transaction&, bool))
{
    // A transaction can be reached through several selected objects. With tags A and B selected,
    // one that carries both is added while A is walked and refused by the seen set when B is
    // walked.
    TransactionsList out;
    TransactionSet seen;
    for (const auto& o : selected)
        for (const auto& t : o->template transactions<Transaction>())
            if (passes(*t, isExpense))
                appendOnce(out, seen, t);
    return out;
}

// With nullopt the grouper keeps its own default for groupByObjects; an empty list is assigned
// like any other.
template <typename G>
TransactionsGrouperPtr grouperWith(const std::optional<std::vector<ObjectPtr>>& objects)
{
    auto g = std::make_shared<G>();
    if (objects)
        g->groupByObjects = *objects;
    return g;
}

} // namespace

// ---------------------------------------------------------------------------
// The family

const QStringList& TransactionsFilter::filterClassNames()
{
    // The position of a name is its key: filterOfClassNamed switches on the index. A name that is
    // inserted or moved here needs the case numbers there changed in the same step.
    static const QStringList names = {
        QStringLiteral("TransactionsFilter"),
        QStringLiteral("TransactionsFilterByAccounts"),
        QStringLiteral("TransactionsFilterByAccountBalanceDisplayMode"),
        QStringLiteral("TransactionsFilterByBudgets"),
        QStringLiteral("TransactionsFilterByBudgetBalanceDisplayMode"),
        QStringLiteral("TransactionsFilterByDatesRange"),
        QStringLiteral("TransactionsFilterByTags"),
        QStringLiteral("TransactionsFilterByTagsPredicate"),
        QStringLiteral("TransactionsFilterByCategories"),
        QStringLiteral("TransactionsFilterByPayees"),
        QStringLiteral("TransactionsFilterBySpreadSheetPeriod"),
    };
    return names;
}

// Returns a filter with neither user nor objects set. The name must match an entry of
// filterClassNames exactly, including case.
TransactionsFilterPtr TransactionsFilter::filterOfClassNamed(const QString& name)
{
    // A fixed table: a stored name never chooses code beyond these classes.
    switch (filterClassNames().indexOf(name)) {
    case 0: return std::make_shared<TransactionsFilter>();
    case 1: return std::make_shared<TransactionsFilterByAccounts>();
    case 2: return std::make_shared<TransactionsFilterByAccountBalanceDisplayMode>();
    case 3: return std::make_shared<TransactionsFilterByBudgets>();
    case 4: return std::make_shared<TransactionsFilterByBudgetBalanceDisplayMode>();
    case 5: return std::make_shared<TransactionsFilterByDatesRange>();
    case 6: return std::make_shared<TransactionsFilterByTags>();
    case 7: return std::make_shared<TransactionsFilterByTagsPredicate>();
    case 8: return std::make_shared<TransactionsFilterByCategories>();
    case 9: return std::make_shared<TransactionsFilterByPayees>();
    case 10: return std::make_shared<TransactionsFilterBySpreadSheetPeriod>();
    // indexOf gives -1 for a name that is not in the list, which lands here, so callers that pass
    // stored text must check for null.
    default: return nullptr;
    }
}

// Hands out a shared pointer copied under the lock, so the caller's user stays alive even if
// another thread calls setUser meanwhile. The methods below take it once into a local and work
// with that.
std::shared_ptr<User> TransactionsFilter::user() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_user;
}

void TransactionsFilter::setUser(const std::shared_ptr<User>& user)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_user = user;
}

// Returns a copy, so callers can loop over it without holding the lock. The mutex is not
// recursive: code that already holds it must not call this or the other accessors.
QVariantList TransactionsFilter::filterObjectsArray() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_objects;
}

void TransactionsFilter::setFilterObjectsArray(const QVariantList& objects)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_objects = objects;
}

// Only values stored as strings count as GIDs. Dates and numbers in the same list are passed over,
// not converted to text.
QStringList TransactionsFilter::filterObjectsTexts() const
{
    QStringList out;
    for (const QVariant& v : filterObjectsArray())
        if (v.typeId() == QMetaType::QString)
            out << v.toString();
    return out;
}

// Fetches in bulk the relations that filters and reports read per transaction, so that they need
// not be loaded one row at a time. The first transaction's context stands for the whole list;
// entries that are null or belong to another context are left out.
void TransactionsFilter::loadRelatedRows(const TransactionsList& transactions)
{
    if (transactions.empty())
        return;
    // One context per list: the lists of a computation come from its own.
    ManagedObjectContext* context = transactions.front() ? transactions.front()->managedObjectContext() : nullptr;
    if (!context)
        return;
    std::vector<ManagedObjectPtr> owners;
    owners.reserve(transactions.size());
    for (const auto& t : transactions)
        if (t && t->managedObjectContext() == context)
            owners.push_back(t);
    for (const char* name : {"categoriesAssigments", "tags", "images", "budgetsLinks"})
        StoreRows::prefetchToMany(*context, owners, QString::fromLatin1(name));
    StoreRows::prefetchToOne(*context, owners, QStringLiteral("payee"));
    StoreRows::prefetchToOne(*context, owners, QStringLiteral("account"));
    // The categories hang off the assignment lines, not off the transactions, so this second step
    // must come after the prefetch of categoriesAssigments above, which brings in the lines it
    // walks.
    std::vector<ManagedObjectPtr> lines;
    for (const auto& t : transactions)
        if (t && t->managedObjectContext() == context)
            for (const auto& l : t->categoriesAssigments())
                lines.push_back(l);
    StoreRows::prefetchToOne(*context, lines, QStringLiteral("category"));
}

// Common path for the filters that can decide on one transaction at a time: the GIDs are put in a
// set once and the callback tests each transaction against it. The input must hold no null
// entries, since each is dereferenced here before withoutVoidCheques would drop it. Without a user
// the result is empty.
TransactionsList TransactionsFilter::namingFilterObjects(const TransactionsList& transactions,
                                                         const std::function<bool(const Transaction&, const std::set<QString>& gids)>& names) const
{
    if (!user())
        return {};
    const QStringList wanted = filterObjectsTexts();
    const std::set<QString> gids(wanted.begin(), wanted.end());
    TransactionsList out;
    for (const auto& t : transactions)
        if (names(*t, gids))
            out.push_back(t);
    return withoutVoidCheques(out);
}

// Last step of most selections. It keeps order and duplicates, and also drops null entries, so its
// result can be dereferenced without checks.
TransactionsList TransactionsFilter::withoutVoidCheques(const TransactionsList& transactions)
{
    TransactionsList out;
    out.reserve(transactions.size());
    for (const auto& t : transactions)
        if (t && !t->isVoidCheque())
            out.push_back(t);
    return out;
}

// nullopt says that this filter has no selection of its own to run, whereas an empty list from a
// subclass says that it ran and matched nothing.
std::optional<TransactionsList> TransactionsFilter::filterTransactions()
{
    return std::nullopt;
}

TransactionsList TransactionsFilter::filterTransactionsFromArray(const TransactionsList& transactions)
{
    return withoutVoidCheques(transactions);
}

// By default this is the ordinary narrowing; the budgets filter replaces it with a test on the
// transaction kind.
TransactionsList TransactionsFilter::filterTransactionsRemoveTransfers(const TransactionsList& transactions)
{
    return filterTransactionsFromArray(transactions);
}

TransactionsGrouperPtr TransactionsFilter::convertToTransactionsGrouper()
{
    return nullptr;
}

// Counts the objects that the GIDs resolve to, not the GIDs themselves. A filter whose GIDs no
// longer match anything of the user's is therefore invalid, as is one that returns nullopt.
bool TransactionsFilter::isValid()
{
    auto objects = userFilterObjectsArray();
    return objects && !objects->empty();
}

std::optional<std::vector<ObjectPtr>> TransactionsFilter::userFilterObjectsArray()
{
    return std::nullopt;
}

// Builds an object of the same class by name, so each subclass needs its className in the factory
// table: the result is used without a null check. The user is shared between both filters, while
// the list of objects is separate.
TransactionsFilterPtr TransactionsFilter::copy() const
{
    auto other = filterOfClassNamed(className());
    other->setUser(user());
    other->setFilterObjectsArray(filterObjectsArray());
    // Runs last and carries over what a subclass keeps outside the objects list, such as the two
    // bounds of the dates filter.
    copyExtraFieldsTo(*other);
    return other;
}

QString TransactionsFilter::description() const
{
    QStringList parts;
    for (const QVariant& v : filterObjectsArray())
        parts << v.toString();
    return QStringLiteral("<%1 %2>").arg(className(), parts.join(QLatin1Char(',')));
}

// Each value is written with a class attribute beside its text, because the text alone would not
// tell filterFromXmlString whether to rebuild a date, a number or a string. The class name and the
// values pass through xmlValue before they enter the markup.
QString TransactionsFilter::xmlString() const
{
    QString out = QStringLiteral("<filter class='%1'>\n<filterObjects>\n").arg(SyncObject::xmlValue(className()));
    for (const QVariant& v : filterObjectsArray()) {
        QString cls, value;
        if (v.typeId() == QMetaType::QString) {
            cls = QStringLiteral("string");
            value = v.toString();
        } else if (v.canConvert<Date>() && v.typeId() == QMetaType::fromType<Date>().id()) {
            cls = QStringLiteral("date");
            value = SyncObject::syncDateString(v.value<Date>());
        } else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::UInt || v.typeId() == QMetaType::LongLong ||
                   v.typeId() == QMetaType::ULongLong || v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Bool) {
            cls = QStringLiteral("number");
            value = v.typeId() == QMetaType::Double ? QString::number(v.toDouble(), 'g', 17) : QString::number(v.toLongLong());
        } else {
            // A type without a class of its own keeps only its text, and the reader turns it back
            // into a plain string.
            cls = QStringLiteral("Unknown");
            value = v.toString();
        }
        out += QStringLiteral("<filterObject class='%1' value='%2'></filterObject>\n").arg(cls, SyncObject::xmlValue(value));
    }
    out += QStringLiteral("</filterObjects>\n</filter>");
    return out;
}

// Reverses xmlString. Null comes back when the text does not parse, when the class is not in the
// factory table, or when there is no filterObject entry at all. The user is not part of the XML,
// so the caller has to set it.
TransactionsFilterPtr TransactionsFilter::filterFromXmlString(const QString& text)
{
    QString error;
    auto dict = XMLReader::dictionaryForXMLString(text, &error);
    if (!dict) {
        logMessage("General", LogLevel::Error, "Error: cant parse transactions filter object xml: %@", text);
        return nullptr;
    }
    const QVariantMap filter = dict->value(QStringLiteral("filter")).toMap();
    auto result = filterOfClassNamed(filter.value(QStringLiteral("class")).toString());
    if (!result)
        return nullptr;
    const QVariant objectsNode = filter.value(QStringLiteral("filterObjects")).toMap().value(QStringLiteral("filterObject"));
    if (!objectsNode.isValid())
        return nullptr;
    // A lone entry arrives as a bare value and several arrive as a list. Wrapping the lone one
    // lets a single loop handle both.
    QVariantList elements = objectsNode.typeId() == QMetaType::QVariantList ? objectsNode.toList() : QVariantList{objectsNode};
    QVariantList objects;
    for (const QVariant& e : elements) {
        const QVariantMap m = e.toMap();
        const QString cls = m.value(QStringLiteral("class")).toString();
        const QString value = m.value(QStringLiteral("value")).toString();
        if (cls == QLatin1String("date")) {
            const OptionalDate d = SyncObject::dateFromSyncString(value);
            if (!d) {
                logMessage("General", LogLevel::Error, "Error: cant create filter param object. class='%@' value='%@'", cls, value);
                // An unreadable date costs only its own entry. The filter is still returned, with
                // the remaining objects in their order.
                continue;
            }
            objects << QVariant::fromValue(*d);
        } else if (cls == QLatin1String("number")) {
            objects << QVariant(qint32(value.trimmed().toLongLong()));
        } else {
            // Covers both "string" and "Unknown", and any other class name, by keeping the text as
            // it is.
            objects << QVariant(value);
        }
    }
    result->setFilterObjectsArray(objects);
    return result;
}

// ---------------------------------------------------------------------------
// Accounts

std::optional<std::vector<ObjectPtr>> TransactionsFilterByAccounts::userFilterObjectsArray()
{
    return selectedOf(user(), &User::accountsArray, filterObjectsTexts());
}

std::optional<TransactionsList> TransactionsFilterByAccounts::filterTransactions()
{
    auto u = user();
    TransactionsList out;
    if (!u)
        return out;
    // Joins whole histories account by account, in the order of the user's account list, so the
    // result is not one sequence sorted across accounts.
    for (const auto& a : selectByGID(u->accountsArray(), filterObjectsTexts()))
        for (const auto& t : a->transactionsHistory<Transaction>())
            out.push_back(t);
    return withoutVoidCheques(out);
}

TransactionsList TransactionsFilterByAccounts::filterTransactionsFromArray(const TransactionsList& transactions)
{
    // A transaction without an account can match no GID and is left out.
    return namingFilterObjects(transactions, [](const Transaction& t, const std::set<QString>& gids) {
        auto a = t.account();
        return a && gids.count(a->GID());
    });
}

TransactionsGrouperPtr TransactionsFilterByAccounts::convertToTransactionsGrouper()
{
    return grouperWith<TransactionsGrouperByAccounts>(userFilterObjectsArray());
}

std::optional<std::vector<ObjectPtr>> TransactionsFilterByAccountBalanceDisplayMode::userFilterObjectsArray()
{
    return selectedOf(user(), &User::accountsArray, filterObjectsTexts());
}

std::optional<TransactionsList> TransactionsFilterByAccountBalanceDisplayMode::filterTransactions()
{
    auto u = user();
    TransactionsList out;
    if (!u)
        return out;
    for (const auto& a : selectByGID(u->accountsArray(), filterObjectsTexts())) {
        // The mode is read per account, so one report can mix accounts that show everything with
        // accounts that show only cleared transactions. An unset mode is compared as 0.
        const bool all = a->balanceDisplayMode().value_or(0) == qint64(BalanceDisplayMode::WithUncleared);
        for (const auto& t : a->transactionsHistory<Transaction>())
            if (all || isCleared(*t))
                out.push_back(t);
    }
    return withoutVoidCheques(out);
}

// Differs from filterTransactions when no account matches: there the result is empty, here all of
// the user's accounts take part. This also happens when GIDs are given but none of them resolves.
TransactionsList TransactionsFilterByAccountBalanceDisplayMode::filterTransactionsFromArray(const TransactionsList& transactions)
{
    auto u = user();
    if (!u)
        return {};
    auto selected = selectByGID(u->accountsArray(), filterObjectsTexts());
    // Naming no account at all lets every account's own display mode apply.
    if (selected.empty())
        selected = u->accountsArray();
    // Maps each account taking part to whether its uncleared transactions are shown. Presence in
    // the map is the selection test, the value is the status test. Keys are object addresses, so
    // accountObject must yield the same objects as the user's list.
    std::unordered_map<const ManagedObject*, bool> showsAll;
    for (const auto& a : selected)
        showsAll[a.get()] = a->balanceDisplayMode().value_or(0) == qint64(BalanceDisplayMode::WithUncleared);
    TransactionsList out;
    for (const auto& t : transactions) {
        auto a = t->accountObject();
        auto it = a ? showsAll.find(a.get()) : showsAll.end();
        if (it != showsAll.end() && (it->second || isCleared(*t)))
            out.push_back(t);
    }
    return withoutVoidCheques(out);
}

TransactionsGrouperPtr TransactionsFilterByAccountBalanceDisplayMode::convertToTransactionsGrouper()
{
    return grouperWith<TransactionsGrouperByAccounts>(userFilterObjectsArray());
}

// ---------------------------------------------------------------------------
// Budgets

std::optional<std::vector<ObjectPtr>> TransactionsFilterByBudgets::userFilterObjectsArray()
{
    return selectedOf(user(), &User::budgetsArray, filterObjectsTexts());
}

std::optional<TransactionsList> TransactionsFilterByBudgets::filterTransactions()
{
    auto u = user();
    TransactionsList out;
    TransactionSet seen;
    if (!u)
        return out;
    // Current and past period links are both followed, and several budgets may link the same
    // transaction. The shared seen set keeps it to one entry across all of them.
    for (const auto& b : selectByGID(u->budgets(), filterObjectsTexts())) {
        for (const auto& t : linkedTransactions(b->transactionsLinks()))
            appendOnce(out, seen, t);
        for (const auto& t : linkedTransactions(b->pastPeriodsTransactionsLinks()))
            appendOnce(out, seen, t);
    }
    return withoutVoidCheques(out);
}

TransactionsList TransactionsFilterByBudgets::filterTransactionsFromArray(const TransactionsList& transactions)
{
    // One named budget among those of the transaction is enough, and the early return means it is
    // listed once however many match.
    return namingFilterObjects(transactions, [](const Transaction& t, const std::set<QString>& gids) {
        for (const auto& b : t.budgets())
            if (gids.count(b->GID()))
                return true;
        return false;
    });
}

// Does not look at the named budgets and needs no user: it only takes out budget transfers and
// void cheques, so a caller that wants the selection as well must apply it separately.
TransactionsList TransactionsFilterByBudgets::filterTransactionsRemoveTransfers(const TransactionsList& transactions)
{
    TransactionsList out;
    for (const auto& t : transactions)
        if (t->type() != int(TransactionKind::BudgetTransfer))
            out.push_back(t);
    return withoutVoidCheques(out);
}

TransactionsGrouperPtr TransactionsFilterByBudgets::convertToTransactionsGrouper()
{
    return grouperWith<TransactionsGrouperByBudgets>(userFilterObjectsArray());
}

std::optional<std::vector<ObjectPtr>> TransactionsFilterByBudgetBalanceDisplayMode::userFilterObjectsArray()
{
    return selectedOf(user(), &User::budgetsArray, filterObjectsTexts());
}

std::optional<TransactionsList> TransactionsFilterByBudgetBalanceDisplayMode::filterTransactions()
{
    auto u = user();
    TransactionsList out;
    TransactionSet seen;
    if (!u)
        return out;
    for (const auto& b : selectByGID(u->budgetsArray(), filterObjectsTexts())) {
        // Decided per budget. An uncleared transaction linked to two selected budgets is kept if
        // either of them shows all statuses, because the other one merely passes it over.
        const bool clearedOnly = b->balanceDisplayMode() != BudgetBalanceMode::AllStatuses;
        for (const auto& t : linkedTransactions(b->transactionsLinks()))
            if (!clearedOnly || isCleared(*t))
                appendOnce(out, seen, t);
        for (const auto& t : linkedTransactions(b->pastPeriodsTransactionsLinks()))
            if (!clearedOnly || isCleared(*t))
                appendOnce(out, seen, t);
    }
    return withoutVoidCheques(out);
}

TransactionsList TransactionsFilterByBudgetBalanceDisplayMode::filterTransactionsFromArray(const TransactionsList& transactions)
{
    auto u = user();
    if (!u)
        return {};
    std::unordered_map<const ManagedObject*, qint64> modes;
    for (const auto& b : selectByGID(u->budgets(), filterObjectsTexts()))
        modes[b.get()] = b->balanceDisplayMode();
    TransactionsList out;
    for (const auto& t : transactions)
        for (const auto& link : t->budgetsLinks()) {
            // A link can point to its budget through either of two relations; the past periods one
            // is consulted only when the first is empty.
            auto b = link->budget();
            if (!b)
                b = link->pastPeriodsBudget();
            auto it = b ? modes.find(b.get()) : modes.end();
            if (it != modes.end() && (it->second == 0 || isCleared(*t))) {
                out.push_back(t);
                // One accepting link settles it. Without the break a transaction linked to two
                // selected budgets would be listed twice. A link that does not accept leaves the
                // loop running, so a later one still can.
                break;
            }
        }
    return withoutVoidCheques(out);
}

TransactionsGrouperPtr TransactionsFilterByBudgetBalanceDisplayMode::convertToTransactionsGrouper()
{
    return grouperWith<TransactionsGrouperByBudgets>(userFilterObjectsArray());
}

// ---------------------------------------------------------------------------
// Dates

bool TransactionsFilterByDatesRange::acceptTransaction(const Transaction& t) const
{
    // The range is half open: from 1 March to 1 April takes in 1 March and leaves out 1 April, so
    // adjoining ranges never share a transaction. A missing date or a missing bound accepts
    // nothing.
    const OptionalDate d = t.date();
    return d && m_from && m_to && *m_from <= *d && *d < *m_to;
}

void TransactionsFilterByDatesRange::copyExtraFieldsTo(TransactionsFilter& other) const
{
    // The bounds live in fields of their own, not in the objects list, so the base copy would lose
    // them. The cast is needed because the parameter is the base type.
    if (auto* range = dynamic_cast<TransactionsFilterByDatesRange*>(&other)) {
        range->setFromDate(m_from);
        range->setToDate(m_to);
    }
}

// Must agree with acceptTransaction: the Ge and Lt comparisons below express the same half-open
// range. Without a user, a context, both bounds or any account, the result is empty and no query
// is run.
std::optional<TransactionsList> TransactionsFilterByDatesRange::filterTransactions()
{
    auto u = user();
    TransactionsList out;
    ManagedObjectContext* context = u ? u->managedObjectContext() : nullptr;
    if (!context || !m_from || !m_to)
        return out;
    const auto accounts = u->accounts();
    if (accounts.empty())
        return out;
    // One query over the date index; the account list and both dates are bound.
    const Predicate p = Predicate::inObjects(QStringLiteral("account"), {accounts.begin(), accounts.end()}) &&
                        Predicate::compare(QStringLiteral("date"), Predicate::Ge, *m_from) &&
                        Predicate::compare(QStringLiteral("date"), Predicate::Lt, *m_to);
    for (auto& t : context->fetch<Transaction>(FetchRequest(QStringLiteral("Transaction"), p)))
        out.push_back(std::move(t));
    out = withoutVoidCheques(out);
    // Done after void cheques are removed, so no related rows are fetched on their behalf.
    loadRelatedRows(out);
    return out;
}

// Needs only the two bounds. Unlike filterTransactions it does not check that a transaction
// belongs to one of the user's accounts.
TransactionsList TransactionsFilterByDatesRange::filterTransactionsFromArray(const TransactionsList& transactions)
{
    TransactionsList out;
    for (const auto& t : transactions)
        if (acceptTransaction(*t))
            out.push_back(t);
    return withoutVoidCheques(out);
}

TransactionsGrouperPtr TransactionsFilterByDatesRange::convertToTransactionsGrouper()
{
    auto g = std::make_shared<TransactionsGrouperByDatesRanges>();
    // Both bounds are needed to form a range; with one missing the grouper keeps its default
    // dates.
    if (m_from && m_to)
        g->groupByDates = {*m_from, *m_to};
    return g;
}

// ---------------------------------------------------------------------------
// Tags, tag expressions, payees

bool TransactionsFilterWithSide::passesKindTest(const Transaction& t, bool isExpense)
{
    // The side follows from the class, not from the sign of the amount. Refunds and both halves of
    // a transfer count as expense, so the income side is left with deposits alone. A transaction
    // of none of these classes passes on neither side.
    if (isExpense)
        return dynamic_cast<const WithdrawTransaction*>(&t) || dynamic_cast<const RefundTransaction*>(&t) ||
               dynamic_cast<const TransferDepositTransaction*>(&t) || dynamic_cast<const TransferWithdrawTransaction*>(&t);
    return dynamic_cast<const DepositTransaction*>(&t) != nullptr;
}

std::optional<std::vector<ObjectPtr>> TransactionsFilterByTags::userFilterObjectsArray()
{
    return selectedOf(user(), &User::tagsArray, filterObjectsTexts());
}

std::optional<TransactionsList> TransactionsFilterByTags::filterTransactions()
{
    auto u = user();
    if (!u)
        return TransactionsList{};
    return withoutVoidCheques(transactionsOnSide(selectByGID(u->tags(), filterObjectsTexts()), isExpense(), &passesKindTest));
}

TransactionsList TransactionsFilterByTags::filterTransactionsFromArray(const TransactionsList& transactions)
{
    auto u = user();
    TransactionsList out;
    TransactionSet seen;
    if (!u)
        return out;
    // Tags form the outer loop, so the output is ordered by tag first. With A and B selected, and
    // a list holding T1 tagged B and then T2 tagged A, the result is T2, T1. A transaction with
    // both tags appears under the first.
    for (const auto& tag : selectByGID(u->tags(), filterObjectsTexts()))
        for (const auto& t : transactions) {
            if (!passesKindTest(*t, isExpense()))
                continue;
            const auto tags = t->tags();
            // Compares pointers, so the tag has to be the very object found in the user's list,
            // not another one with an equal GID.
            if (std::find(tags.begin(), tags.end(), tag) != tags.end())
                appendOnce(out, seen, t);
        }
    return withoutVoidCheques(out);
}

TransactionsGrouperPtr TransactionsFilterByTags::convertToTransactionsGrouper()
{
    return grouperWith<TransactionsGrouperByTags>(userFilterObjectsArray());
}

// The expression is kept as the first entry of the common objects list, which lets copy and
// xmlString carry it without extra code.
QString TransactionsFilterByTagsPredicate::tagsPredicateString() const
{
    const QVariantList objects = filterObjectsArray();
    return objects.isEmpty() ? QString() : objects.first().toString();
}

void TransactionsFilterByTagsPredicate::setTagsPredicateString(const QString& text)
{
    setFilterObjectsArray(text.isEmpty() ? QVariantList() : QVariantList{text});
}

// Empty text is valid and means no condition on tags; other text has to parse. The base test does
// not fit, as it counts model objects and would reject the empty expression.
bool TransactionsFilterByTagsPredicate::isValid()
{
    const QString text = tagsPredicateString();
    return text.isEmpty() || TagsPredicate::predicateWithTagNameBasedPredicateString(text) != nullptr;
}

// Yields one null pointer per stored entry. Only the size is meaningful, so callers must not
// dereference the elements.
std::optional<std::vector<ObjectPtr>> TransactionsFilterByTagsPredicate::userFilterObjectsArray()
{
    // The expression text stands for the selection; there are no model objects.
    return std::vector<ObjectPtr>(size_t(filterObjectsArray().size()));
}

std::optional<TransactionsList> TransactionsFilterByTagsPredicate::filterTransactions()
{
    auto u = user();
    TransactionsList out;
    if (!u)
        return out;
    const QString text = tagsPredicateString();
    auto predicate = text.isEmpty() ? nullptr : TagsPredicate::predicateWithTagNameBasedPredicateString(text);
    // Text that does not parse selects nothing. Empty text also leaves the predicate null, but
    // goes on below, where a null predicate accepts any tags.
    if (!text.isEmpty() && !predicate)
        return out;
    for (const auto& a : u->accountsArray()) {
        const auto history = a->transactionsHistory<Transaction>();
        loadRelatedRows(history);
        for (const auto& t : history) {
            const bool refund = dynamic_cast<const RefundTransaction*>(t.get()) != nullptr;
            const double amount = t->amount();
            // Here the side comes from the sign of the amount, with refunds forced to expense: -20
            // is expense, +20 is income, and a refund of +20 is expense. A zero amount is on
            // neither side unless it is a refund.
            const bool side = isExpense() ? (amount < 0 || refund) : (amount > 0 && !refund);
            if (side && (!predicate || predicate->evaluateUsingTags(t->tags())))
                out.push_back(t);
        }
    }
    return withoutVoidCheques(out);
}

// Tests the tags only and needs no user. An empty expression hands the list back as it came, while
// one that does not parse matches nothing.
TransactionsList TransactionsFilterByTagsPredicate::filterTransactionsFromArray(const TransactionsList& transactions)
{
    const QString text = tagsPredicateString();
    if (text.isEmpty())
        return transactions;
    auto predicate = TagsPredicate::predicateWithTagNameBasedPredicateString(text);
    if (!predicate)
        return {};
    TransactionsList out;
    TransactionSet seen;
    for (const auto& t : transactions)
        if (predicate->evaluateUsingTags(t->tags()))
            appendOnce(out, seen, t);
    return withoutVoidCheques(out);
}

std::optional<std::vector<ObjectPtr>> TransactionsFilterByPayees::userFilterObjectsArray()
{
    return selectedOf(user(), &User::payeesSortedArray, filterObjectsTexts());
}

std::optional<TransactionsList> TransactionsFilterByPayees::filterTransactions()
{
    auto u = user();
    if (!u)
        return TransactionsList{};
    return withoutVoidCheques(transactionsOnSide(selectByGID(u->payees(), filterObjectsTexts()), isExpense(), &passesKindTest));
}

TransactionsList TransactionsFilterByPayees::filterTransactionsFromArray(const TransactionsList& transactions)
{
    // The side is read once and captured by value, so it stays the same for the whole list. A
    // transaction without a payee never matches.
    return namingFilterObjects(transactions, [expense = isExpense()](const Transaction& t, const std::set<QString>& gids) {
        auto p = t.payee();
        return p && gids.count(p->GID()) && passesKindTest(t, expense);
    });
}

TransactionsGrouperPtr TransactionsFilterByPayees::convertToTransactionsGrouper()
{
    return grouperWith<TransactionsGrouperByPayee>(userFilterObjectsArray());
}

// ---------------------------------------------------------------------------
// Categories

std::optional<std::vector<ObjectPtr>> TransactionsFilterByCategories::userFilterObjectsArray()
{
    auto u = user();
    std::vector<ObjectPtr> out;
    if (u)
        out = asObjects(selectByGID(u->categoriesFlatArray(), filterObjectsTexts()));
    if (containsNone())
        out.push_back(CategoryFake::noneCategory());
    return out;
}

bool TransactionsFilterByCategories::isValid()
{
    return containsNone() || TransactionsFilter::isValid();
}

std::optional<TransactionsList> TransactionsFilterByCategories::filterTransactions()
{
    auto u = user();
    TransactionsList out;
    TransactionSet seen;
    if (!u)
        return out;
    // Reaches transactions through their assignment lines. One that is split over two chosen
    // categories, or has two lines in the same one, is met more than once, hence the seen set.
    for (const auto& c : selectByGID(u->categories(), filterObjectsTexts()))
        for (const auto& line : c->categoryAssigments())
            appendOnce(out, seen, line->transaction());
    return withoutVoidCheques(out);
}

TransactionsList TransactionsFilterByCategories::filterTransactionsFromArray(const TransactionsList& transactions)
{
    auto u = user();
    TransactionsList out;
    TransactionSet seen;
    if (!u)
        return out;
    const auto chosen = selectByGID(u->categories(), filterObjectsTexts());
    // Maps each chosen category to its position, so a single pass over the transactions can sort
    // them into buckets without searching the chosen list for every line.
    std::unordered_map<const ManagedObject*, size_t> rank;
    for (size_t i = 0; i < chosen.size(); ++i)
        rank.emplace(chosen[i].get(), i);
    // Grouped per chosen category in the chosen order, each transaction once.
    std::vector<TransactionsList> perCategory(chosen.size());
    TransactionsList uncategorised;
    for (const auto& t : transactions) {
        const auto lines = t->categoriesAssigments();
        // Uncategorised means having no lines at all. A transaction that has lines, but none with
        // a chosen category, goes into no bucket and is left out.
        if (lines.empty()) {
            uncategorised.push_back(t);
            continue;
        }
        for (const auto& line : lines)
            if (auto c = line->category())
                if (auto it = rank.find(c.get()); it != rank.end())
                    perCategory[it->second].push_back(t);
    }
    // With Food and Travel chosen, T1 in Travel and T2 split over both, the buckets are Food: T2
    // and Travel: T1, T2. Reading them in turn gives T2, T1, as the second T2 is refused.
    for (const auto& list : perCategory)
        for (const auto& t : list)
            appendOnce(out, seen, t);
    if (containsNone())
        for (const auto& t : uncategorised)
            appendOnce(out, seen, t);
    return withoutVoidCheques(out);
}

TransactionsGrouperPtr TransactionsFilterByCategories::convertToTransactionsGrouper()
{
    return grouperWith<TransactionsGrouperByCategories>(userFilterObjectsArray());
}

// ---------------------------------------------------------------------------
// Spreadsheet period

unsigned TransactionsFilterBySpreadSheetPeriod::period() const
{
    const QVariantList objects = filterObjectsArray();
    if (objects.isEmpty())
        return 0;
    // The value 256 is read as 8192. setPeriod makes the same change on writing, but a list set
    // directly or loaded from XML can still hold 256, so both places need it. With no entry the
    // period is 0.
    const unsigned p = objects.first().toUInt();
    return p == 256 ? 8192 : p;
}

void TransactionsFilterBySpreadSheetPeriod::setPeriod(unsigned period)
{
    // Replaces the whole objects list with this one number, so period can rely on the first entry.
    setFilterObjectsArray({QVariant(period == 256 ? 8192u : period)});
}

TransactionsGrouperPtr TransactionsFilterBySpreadSheetPeriod::convertToTransactionsGrouper()
{
    // The grouper is handed out without dates, unlike the one from the dates range filter, and the
    // period is not passed on to it.
    return std::make_shared<TransactionsGrouperByDatesRanges>();
}
