/*
 * Registers the budget and its transaction links with the object model, and works out a budget's
 * periods, spending and remaining money. Period arithmetic turns a date into a zero-based number
 * that indexes two expense arrays stored as JSON, one for linked transactions of any status and
 * one for cleared ones; the balance mode picks which is read. figures() joins the period's
 * starting balance with the live expenses of the active links. The category index and the parsed
 * tag predicate mirror stored values in memory, so they are rebuilt after a fetch or a revert,
 * when writing the primitives directly would leave them behind.
 */
#include "core/model/Budget.h"
#include "core/model/PlanningCodes.h"
#include "core/model/TransactionCodes.h"

#include "core/foundation/CurrencyConverter.h"
#include "core/foundation/DateHelper.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/manager/TagsPredicate.h"
#include "core/planning/PlanningClock.h"
#include "core/model/Account.h"
#include "core/model/AppSettings.h"
#include "core/model/Category.h"
#include "core/model/LinkedEntities.h"
#include "core/model/Tag.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "platform/foundation/CalendarHelper.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_set>

namespace {

// The accessors below find their slots by these same strings, so a name changed here must be
// changed there too. Links, category assignments and the description history are declared with
// Cascade and go with the budget; the two transfer relations are declared without it.
void declareBudget(ManagedObjectModel& m)
{
    m.addEntity(QStringLiteral("Budget"), QStringLiteral("SyncObject"), makeObject<Budget>())
        .attribute(QStringLiteral("name"), AttributeType::String)
        .attribute(QStringLiteral("iconFileName"), AttributeType::String)
        .attribute(QStringLiteral("currencyName"), AttributeType::String)
        .attribute(QStringLiteral("isRepeatable"), AttributeType::Boolean)
        .attribute(QStringLiteral("startDate"), AttributeType::Date)
        .attribute(QStringLiteral("endDate"), AttributeType::Date)
        .attribute(QStringLiteral("duration"), AttributeType::Integer)
        .attribute(QStringLiteral("durationUnits"), AttributeType::Integer)
        .attribute(QStringLiteral("openingBalance"), AttributeType::Double)
        .attribute(QStringLiteral("carriedBalance"), AttributeType::Double)
        .attribute(QStringLiteral("balance"), AttributeType::Double)
        .attribute(QStringLiteral("balanceDisplayMode"), AttributeType::Integer)
        .attribute(QStringLiteral("isPeriodMoneyTransferEnabled"), AttributeType::Boolean)
        .attribute(QStringLiteral("tagsPredicateToMonitor"), AttributeType::String)
        .attribute(QStringLiteral("pastPeriodsExpensesArray"), AttributeType::String)
        .attribute(QStringLiteral("pastPeriodsClearedOnlyExpensesArray"), AttributeType::String)
        .attribute(QStringLiteral("lastPeriodCheckDate"), AttributeType::Date)
        .attribute(QStringLiteral("displayOrder"), AttributeType::Integer)
        .attribute(QStringLiteral("transactionsHistorySortAttr"), AttributeType::String)
        .attribute(QStringLiteral("transactionsHistorySortAsc"), AttributeType::Boolean)
        .toOne(QStringLiteral("user"), QStringLiteral("User"), QStringLiteral("budgets"))
        .toMany(QStringLiteral("accountsLinksToMonitor"), QStringLiteral("AccountBudgetLink"), QStringLiteral("budget"), DeleteRule::Cascade)
        .toMany(QStringLiteral("categoriesAssigmentsToMonitor"), QStringLiteral("CategoryAssigment"), QStringLiteral("budget"), DeleteRule::Cascade)
        .toMany(QStringLiteral("transactionsLinks"), QStringLiteral("TransactionBudgetLink"), QStringLiteral("budget"), DeleteRule::Cascade)
        .toMany(QStringLiteral("pastPeriodsTransactionsLinks"), QStringLiteral("TransactionBudgetLink"), QStringLiteral("pastPeriodsBudget"), DeleteRule::Cascade)
        .toMany(QStringLiteral("transferBudgetTransactionFrom"), QStringLiteral("TransferBudgetTransaction"), QStringLiteral("budgetFrom"))
        .toMany(QStringLiteral("transferBudgetTransactionTo"), QStringLiteral("TransferBudgetTransaction"), QStringLiteral("budgetTo"))
        .toMany(QStringLiteral("lastUsedTransferDescsHistory"), QStringLiteral("StringHistoryItem"), QStringLiteral("reverseBudgetLastUsedTransferHistoryString"), DeleteRule::Cascade)
        .toOne(QStringLiteral("reverseAppSettingsSelectedBudget"), QStringLiteral("AppSettings"), QStringLiteral("selectedBudget"));
    // A link reaches its budget through one of two relations, the active one or the past-periods
    // one, so code that looks for a transaction's link has to check both.
    m.addEntity(QStringLiteral("TransactionBudgetLink"), {}, makeObject<TransactionBudgetLink>())
        .attribute(QStringLiteral("exchangeRate"), AttributeType::Double)
        .attribute(QStringLiteral("categoriesExpenses"), AttributeType::Double)
        .toOne(QStringLiteral("budget"), QStringLiteral("Budget"), QStringLiteral("transactionsLinks"))
        .toOne(QStringLiteral("pastPeriodsBudget"), QStringLiteral("Budget"), QStringLiteral("pastPeriodsTransactionsLinks"))
        .toOne(QStringLiteral("transaction"), QStringLiteral("Transaction"), QStringLiteral("budgetsLinks"))
        // The same object as `transaction` for a budget transfer; the cascade
        // from the transaction removes the link, so no inverse is kept.
        .toOne(QStringLiteral("transferTransaction"), QStringLiteral("TransferBudgetTransaction"));
}


// Seconds in a nominal day, for elapsed time only. Period boundaries go through the calendar
// helpers, because months have no fixed number of seconds.
constexpr double kDay = 86400.0;

Calendar& calendar()
{
    return CalendarHelper::currentCalendar();
}

// Arrays are kept as JSON number lists in one text attribute.
std::optional<std::vector<double>> decodeArray(const QVariant& v)
{
    // An unset attribute gives nothing rather than an empty list, which lets awakeFromFetch tell
    // arrays that were not stored from stored ones.
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    // Unparsable text yields a null document, which is not an array, so damaged text ends as
    // nothing too and leads to a recalculation after a fetch.
    const QJsonDocument doc = QJsonDocument::fromJson(v.toString().toUtf8());
    if (!doc.isArray())
        return std::nullopt;
    std::vector<double> out;
    // An element that is not a number reads as 0. It still takes its place, so later periods keep
    // their index.
    for (const auto& e : doc.array())
        out.push_back(e.toDouble());
    return out;
}

QVariant encodeArray(const std::optional<std::vector<double>>& values)
{
    // Nothing is stored as a null value and an empty list as "[]", so the two stay distinct when
    // read back. A list of 12.5 and 0 becomes "[12.5,0]".
    if (!values)
        return {};
    QJsonArray a;
    for (double d : *values)
        a.append(d);
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

// Goes by the object's class, not by its type code.
bool isBudgetTransfer(const Transaction& t)
{
    return dynamic_cast<const TransferBudgetTransaction*>(&t) != nullptr;
}

} // namespace

TL_REGISTER_ENTITY(declareBudget)

// ---------------------------------------------------------------------------
// Fields with their own rules

unsigned Budget::durationUnits() const
{
    // The cache is static, so all budgets share it, hence the atomic. Each accessor hands its own
    // cache to the slot lookup along with one fixed name.
    static std::atomic<uint64_t> cache{0};
    const auto units = unsigned(integerAt(attributeSlot(cache, "durationUnits")));
    // The old week code is turned into the current one on reading, so the period switches below
    // need a case for Week alone, even with values stored earlier.
    return units == unsigned(BudgetPeriodUnit::OldWeek) ? unsigned(BudgetPeriodUnit::Week) : units;
}

// Nothing clears the attribute. The old week code is replaced here as well, so this setter does
// not store it again.
void Budget::setDurationUnits(std::optional<unsigned> units)
{
    static std::atomic<uint64_t> cache{0};
    if (units && *units == unsigned(BudgetPeriodUnit::OldWeek))
        units = unsigned(BudgetPeriodUnit::Week);
    setPrimitiveValue(attributeSlot(cache, "durationUnits"), units ? QVariant(qlonglong(*units)) : QVariant());
}

// The name exactly as stored, suffixes included; the XML form uses this one, not the shortened
// iconFileName().
QString Budget::storedIconFileName() const
{
    static std::atomic<uint64_t> cache{0};
    return stringAt(attributeSlot(cache, "iconFileName"));
}

QString Budget::iconFileName() const
{
    QString name = storedIconFileName();
    for (const char* cut : {".png", ".jpg", "@2x"})
        name.remove(QLatin1String(cut));
    return name;
}

void Budget::setIconFileName(const QString& name)
{
    static std::atomic<uint64_t> cache{0};
    // A null string clears the attribute, whereas an empty but non-null one is stored as an empty
    // text.
    setPrimitiveValue(attributeSlot(cache, "iconFileName"), name.isNull() ? QVariant() : QVariant(name));
}

QString Budget::tagsPredicateToMonitor() const
{
    static std::atomic<uint64_t> cache{0};
    return stringAt(attributeSlot(cache, "tagsPredicateToMonitor"));
}

void Budget::setTagsPredicateToMonitor(const QString& text)
{
    static std::atomic<uint64_t> cache{0};
    // The parsed predicate is replaced together with the text, since acceptance tests evaluate the
    // parsed form. Writing the attribute directly would leave the old filter in force until the
    // next fetch or revert.
    m_tagsPredicate = text.isEmpty() ? nullptr : TagsPredicate::predicateWithTagNameBasedPredicateString(text);
    setPrimitiveValue(attributeSlot(cache, "tagsPredicateToMonitor"), text.isNull() ? QVariant() : QVariant(text));
}

std::optional<std::vector<double>> Budget::pastPeriodsExpensesArray() const
{
    static std::atomic<uint64_t> cache{0};
    return decodeArray(primitiveValue(attributeSlot(cache, "pastPeriodsExpensesArray")));
}

std::optional<std::vector<double>> Budget::pastPeriodsClearedOnlyExpensesArray() const
{
    static std::atomic<uint64_t> cache{0};
    return decodeArray(primitiveValue(attributeSlot(cache, "pastPeriodsClearedOnlyExpensesArray")));
}

void Budget::setPastPeriodsExpensesArray(const std::optional<std::vector<double>>& values)
{
    static std::atomic<uint64_t> cache{0};
    setPrimitiveValue(attributeSlot(cache, "pastPeriodsExpensesArray"), encodeArray(values));
}

void Budget::setPastPeriodsClearedOnlyExpensesArray(const std::optional<std::vector<double>>& values)
{
    static std::atomic<uint64_t> cache{0};
    setPrimitiveValue(attributeSlot(cache, "pastPeriodsClearedOnlyExpensesArray"), encodeArray(values));
}

// ---------------------------------------------------------------------------
// Monitored categories and accounts

namespace {
// One slot lookup shared by the readers and writers of the assignments, so they all address the
// same relation.
int assignmentsSlot(const Budget& b)
{
    static std::atomic<uint64_t> cache{0};
    return b.toManySlot(cache, "categoriesAssigmentsToMonitor");
}
} // namespace

std::vector<std::shared_ptr<CategoryAssigment>> Budget::categoriesAssigmentsToMonitor() const
{
    std::vector<std::shared_ptr<CategoryAssigment>> out;
    // Related objects of another class are skipped here, while the count below takes the relation
    // as it is, without this filter.
    for (const auto& o : toManyValue(assignmentsSlot(*this)))
        if (auto a = std::dynamic_pointer_cast<CategoryAssigment>(o))
            out.push_back(std::move(a));
    return out;
}

size_t Budget::categoriesAssigmentsToMonitorCount() const
{
    return toManyCount(assignmentsSlot(*this));
}

void Budget::addCategoriesAssigmentsToMonitorObject(const std::shared_ptr<CategoryAssigment>& assignment)
{
    if (!assignment)
        return;
    addToManyObject(assignmentsSlot(*this), assignment);
    // The index takes the category as it is at this moment. An assignment that gets its category
    // or its GID later stays out of the index until rebuildCategoriesIndex runs, so fill the
    // assignment in before adding it.
    if (auto c = assignment->category(); c && !c->GID().isEmpty())
        m_categoriesToMonitorDict[c->GID()] = c;
}

void Budget::removeCategoriesAssigmentsToMonitorObject(const std::shared_ptr<CategoryAssigment>& assignment)
{
    if (!assignment)
        return;
    removeToManyObject(assignmentsSlot(*this), assignment);
    if (auto c = assignment->category())
        m_categoriesToMonitorDict.erase(c->GID());
}

void Budget::addCategoriesAssigmentsToMonitor(const std::vector<std::shared_ptr<CategoryAssigment>>& assignments)
{
    for (const auto& a : assignments)
        addCategoriesAssigmentsToMonitorObject(a);
}

void Budget::removeCategoriesAssigmentsToMonitor(const std::vector<std::shared_ptr<CategoryAssigment>>& assignments)
{
    for (const auto& a : assignments)
        removeCategoriesAssigmentsToMonitorObject(a);
}

void Budget::setCategoriesAssigmentsToMonitor(const std::vector<std::shared_ptr<CategoryAssigment>>& assignments)
{
    // The getter returns a separate vector, so taking objects out of the relation does not disturb
    // the loop. The relation is changed directly and the index rebuilt once at the end, instead of
    // being adjusted for each assignment.
    for (const auto& a : categoriesAssigmentsToMonitor())
        removeToManyObject(assignmentsSlot(*this), a);
    for (const auto& a : assignments)
        addToManyObject(assignmentsSlot(*this), a);
    rebuildCategoriesIndex();
}

// Keyed by GID, so several assignments to one category make a single entry. Assignments without a
// category or with an empty GID are left out.
void Budget::rebuildCategoriesIndex()
{
    m_categoriesToMonitorDict.clear();
    for (const auto& a : categoriesAssigmentsToMonitor())
        if (auto c = a->category(); c && !c->GID().isEmpty())
            m_categoriesToMonitorDict[c->GID()] = c;
}

// Lists each indexed category once. The order is that of the index, not that of the assignments.
std::vector<std::shared_ptr<TLCategory>> Budget::categoriesToMonitor() const
{
    std::vector<std::shared_ptr<TLCategory>> out;
    out.reserve(m_categoriesToMonitorDict.size());
    for (const auto& [gid, c] : m_categoriesToMonitorDict)
        out.push_back(c);
    return out;
}

// Matches by GID, so another object with the same GID counts as the same category. Parents and
// children are not looked at: each category has to be assigned itself.
bool Budget::monitorsCategory(const std::shared_ptr<TLCategory>& category) const
{
    return category && m_categoriesToMonitorDict.count(category->GID()) > 0;
}

std::vector<std::shared_ptr<TLCategory>> Budget::monitoredCategoriesFromArray(const std::vector<std::shared_ptr<TLCategory>>& categories) const
{
    std::vector<std::shared_ptr<TLCategory>> out;
    for (const auto& c : categories)
        if (monitorsCategory(c))
            out.push_back(c);
    return out;
}

bool Budget::isMonitorOnlyOneCategory(const std::shared_ptr<TLCategory>& category) const
{
    // Counts distinct categories rather than assignments, so two assignments to the same category
    // still pass.
    return m_categoriesToMonitorDict.size() == 1 && monitorsCategory(category);
}

std::vector<std::shared_ptr<TLAccount>> Budget::accountsToMonitor() const
{
    std::vector<std::shared_ptr<TLAccount>> out;
    // Links without an account are passed over and an account linked twice is listed once, at its
    // first position.
    for (const auto& link : accountsLinksToMonitor())
        if (auto a = link->account(); a && std::find(out.begin(), out.end(), a) == out.end())
            out.push_back(std::move(a));
    return out;
}

bool Budget::monitorsAccount(const std::shared_ptr<TLAccount>& account) const
{
    if (!account)
        return false;
    for (const auto& link : accountsLinksToMonitor())
        if (link->account() == account)
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// Lifecycle

void Budget::awakeFromInsert()
{
    SyncObject::awakeFromInsert();
    m_categoriesToMonitorDict.clear();
}

void Budget::readMonitoredFromStoredValues()
{
    const QString text = tagsPredicateToMonitor();
    // The member is set directly rather than through setTagsPredicateToMonitor, which would write
    // the attribute back while it is only being read.
    m_tagsPredicate = text.isEmpty() ? nullptr : TagsPredicate::predicateWithTagNameBasedPredicateString(text);
    rebuildCategoriesIndex();
}

void Budget::didRevertToStoredValues()
{
    SyncObject::didRevertToStoredValues();
    // A change taken back may have been a change of what the budget watches.
    readMonitoredFromStoredValues();
}

void Budget::awakeFromFetch()
{
    SyncObject::awakeFromFetch();
    readMonitoredFromStoredValues();
    const auto all = pastPeriodsExpensesArray();
    const auto cleared = pastPeriodsClearedOnlyExpensesArray();
    // The arrays must exist, be equally long and reach the current period: in period 3 at least
    // four entries are needed, for 0 to 3. Longer arrays are accepted. Periods that passed while
    // the budget was not loaded make the arrays too short and so lead to a recalculation.
    const bool arraysFit = all && cleared && all->size() == cleared->size() && qint64(all->size()) > currentPeriodNumber();
    if (!arraysFit)
        recalculatePastPeriodsExpensesArrays();
}

// Builds the attributes first, then the monitored categories and accounts as lists of GIDs. The
// XML names are a format of their own and need not equal the model's: isPeriodMoneyTransferEnabled
// is written as "transferUnusedMoney".
QString Budget::objectDataXML() const
{
    const auto v = [this](const char* key) { return xmlValueOfVariant(valueForKey(QString::fromLatin1(key))); };
    // Written by concatenation: a user's text may hold "%1" and must stay as typed.
    const std::pair<const char*, QString> attributes[] = {
        {"objectGID", xmlValue(GID())},
        {"name", xmlValue(name())},
        {"balance", v("balance")},
        {"carriedBalance", v("carriedBalance")},
        {"openingBalance", v("openingBalance")},
        {"currencyName", xmlValue(currencyName())},
        {"isRepeatable", xmlValue(isRepeatable())},
        {"balanceDisplayMode", v("balanceDisplayMode")},
        {"duration", v("duration")},
        {"durationUnits", v("durationUnits")},
        {"lastPeriodCheckDate", xmlValue(lastPeriodCheckDate())},
        {"startDate", xmlValue(startDate())},
        {"endDate", xmlValue(endDate())},
        {"transferUnusedMoney", xmlValue(isPeriodMoneyTransferEnabled())},
        {"iconFileName", xmlImageFileNameValue(storedIconFileName())},
        {"tagsPredicateToMonitor", xmlValue(tagsPredicateToMonitor())},
    };
    QString xml = QStringLiteral("<objectData");
    for (const auto& [key, value] : attributes)
        xml += QLatin1Char(' ') + QLatin1String(key) + QStringLiteral("='") + value + QLatin1Char('\'');
    xml += QLatin1Char('>');
    xml += QStringLiteral("<categories>");
    // An assignment without a category writes no element, so the list can be shorter than the
    // number of assignments.
    for (const auto& a : categoriesAssigmentsToMonitor())
        if (auto c = a->category())
            xml += QStringLiteral("<category objectGID='") + xmlValue(c->GID()) + QStringLiteral("'></category>");
    xml += QStringLiteral("</categories><accounts>");
    for (const auto& account : accountsToMonitor())
        xml += QStringLiteral("<account objectGID='") + xmlValue(account->GID()) + QStringLiteral("'></account>");
    xml += QStringLiteral("</accounts></objectData>");
    return xml;
}

// ---------------------------------------------------------------------------
// Periods and dates

Date Budget::now() { return planning::now(); }

// The gate for all period arithmetic: the budget repeats, its duration is at least 1 and its unit
// is one of the four handled. activeStartDate divides by the duration and relies on this check.
bool Budget::hasValidPeriod() const
{
    if (!isRepeatable() || duration() < 1)
        return false;
    switch (BudgetPeriodUnit(durationUnits())) {
    case BudgetPeriodUnit::Year:
    case BudgetPeriodUnit::Month:
    case BudgetPeriodUnit::Day:
    case BudgetPeriodUnit::Week: return true;
    default: return false;
    }
}

qint64 Budget::periodNumberForDate(const Date& date) const
{
    // A repeating budget without a usable period (duration below 1 can come
    // from another device) stays in its first period instead of dividing by it.
    if (!hasValidPeriod())
        return 0;
    // The count starts at 0 for the period that begins on the start date. A date before the start
    // can give a negative number, which code using it as an index must reject or clamp.
    return DateHelper::numberOfPeriodsFromStartDate(startDate().value_or(Date()), date, durationUnits(), int(duration()));
}

qint64 Budget::currentPeriodNumber() const
{
    return periodNumberForDate(now());
}

Date Budget::startDateForPeriodNum(qint64 n) const
{
    const Date start = startDate().value_or(Date());
    if (!hasValidPeriod())
        return start;
    // Counted from the budget's start in one step, not from the previous period. With a duration
    // of 2 weeks, period 3 starts 6 weeks after the start. For months this matters: going on from
    // an end date shortened by February would shift the later periods.
    return DateHelper::dateWithStartDate(start, durationUnits(), int(n * duration()));
}

// The end is exclusive and is computed exactly as the start of period n + 1, so neighbouring
// periods neither overlap nor leave a gap. A budget that does not repeat has one end date whatever
// n is; a repeating one without a usable period gets an empty range, its end equal to its start.
Date Budget::endDateForPeriodNum(qint64 n) const
{
    if (!isRepeatable())
        return endDate().value_or(Date());
    if (!hasValidPeriod())
        return startDate().value_or(Date());
    return DateHelper::dateWithStartDate(startDate().value_or(Date()), durationUnits(), int((n + 1) * duration()));
}

Date Budget::activeStartDate() const
{
    const Date start = startDate().value_or(Date());
    const Date current = now();
    // A budget that has not begun yet reports its first period as the active one, so there is
    // nothing to count.
    if (!isRepeatable() || !(start < current) || !hasValidPeriod())
        return start;
    const unsigned unit = durationUnits();
    // The stored unit code is passed straight on as the calendar unit, so the difference comes
    // back in that one unit and is read from the matching field below.
    const DateComponents diff = calendar().componentsFromDateToDate(unit, start, current);
    int count = 0;
    switch (BudgetPeriodUnit(unit)) {
    case BudgetPeriodUnit::Year: count = diff.year; break;
    case BudgetPeriodUnit::Month: count = diff.month; break;
    case BudgetPeriodUnit::Day: count = diff.day; break;
    case BudgetPeriodUnit::Week: count = diff.weekOfYear; break;
    default: break;
    }
    // A component the calendar left unset holds a marker, not a count, and must not enter the
    // division.
    if (!DateComponents::isSet(count))
        count = 0;
    const int d = int(duration());
    // Integer division drops the unfinished period: with a duration of 3 months and 8 months
    // elapsed, 8 / 3 is 2, so the active period starts 6 months after the start.
    return DateHelper::dateWithStartDate(start, unit, (count / d) * d);
}

Date Budget::activeEndDate() const
{
    if (!isRepeatable())
        return endDate().value_or(Date());
    // Without a usable period the end equals the start, so the active range is empty and no date
    // falls into it.
    if (!hasValidPeriod())
        return activeStartDate();
    return DateHelper::dateWithStartDate(activeStartDate(), durationUnits(), int(duration()));
}

// Covers the first period up to the end of the active one, start included and end excluded. For a
// repeating budget, this range is the past range and the active range put together.
bool Budget::isDateInBudgetRange(const Date& date) const
{
    return !(date < startDate().value_or(Date())) && date < activeEndDate();
}

bool Budget::isDateInBudgetActiveRange(const Date& date) const
{
    return !(date < activeStartDate()) && date < activeEndDate();
}

bool Budget::isDateInBudgetPastRange(const Date& date) const
{
    if (!isRepeatable())
        return false;
    // Stops just before the active start, so a date belongs to the past range or to the active one
    // but not to both.
    return !(date < startDate().value_or(Date())) && date < activeStartDate();
}

int Budget::budgetDaysLeft() const
{
    const Date as = activeStartDate();
    const Date ae = activeEndDate();
    const Date current = now();
    // Before the active period begins its full length is returned, not the time until its end.
    const double seconds = as < current ? ae.timeIntervalSinceDate(current) : ae.timeIntervalSinceDate(as);
    // A started day counts whole: 1.2 days left gives 2. Once the end has passed the result goes
    // to 0 and then below, so 1.5 days after the end gives -1.
    return int(std::ceil(seconds / kDay));
}

// ---------------------------------------------------------------------------
// Amounts

bool Budget::countsStatus(qint64 status) const
{
    // In the mode for all statuses that means uncleared and cleared; a transaction with any other
    // status is left out of the active expenses in both modes.
    if (balanceDisplayMode() == BudgetBalanceMode::AllStatuses)
        return status == TransactionStatus::Uncleared || status == TransactionStatus::Cleared;
    return status == TransactionStatus::Cleared;
}

// Searches the transaction's own links rather than the budget's, and accepts a link from the
// active or the past-periods relation, so it works whichever of the two holds the link.
std::shared_ptr<TransactionBudgetLink> Budget::linkForTransaction(const std::shared_ptr<Transaction>& transaction) const
{
    if (!transaction)
        return nullptr;
    for (const auto& link : transaction->budgetsLinks())
        if (link->budget().get() == this || link->pastPeriodsBudget().get() == this)
            return link;
    return nullptr;
}

// Positive means money leaving this budget, negative means money coming in. Nothing means the
// transaction has no figure here, which is different from a figure of 0.
std::optional<double> Budget::expensesOnTransaction(const std::shared_ptr<Transaction>& t) const
{
    if (!t || t->isVoidCheque())
        return std::nullopt;
    if (t->status() == TransactionStatus::Uncleared && balanceDisplayMode() == BudgetBalanceMode::ClearedOnly)
        return std::nullopt;
    if (auto transfer = std::dynamic_pointer_cast<TransferBudgetTransaction>(t)) {
        if (transfer->budgetFrom().get() == this)
            return transfer->amount();
        // Reached whenever this budget is not the source, so the transfer passed in must be one of
        // this budget's own. The amount is in the source's currency: 100 at a rate of 0.9 gives
        // -90 here, an income of 90.
        return -(transfer->currencyExchangeRate() * transfer->amount());
    }
    const int type = t->type();
    if (type == TransactionKind::Withdraw || type == TransactionKind::Refund || type == TransactionKind::Transfer) {
        auto link = linkForTransaction(t);
        // A spending transaction that is not linked to this budget gives 0 rather than nothing.
        return link ? link->expensesInBudgetCurrency() : 0.0;
    }
    return std::nullopt;
}

// Sums the live category lines of the active links instead of their stored expenses, so edited
// lines show at once. The period arrays are built from the stored figure of each link.
double Budget::activePeriodExpenses() const
{
    double sum = 0;
    for (const auto& link : transactionsLinks()) {
        auto t = link->transaction();
        if (!t || t->isVoidCheque() || !countsStatus(t->status()))
            continue;
        if (isBudgetTransfer(*t))
            continue;  // moves money between budgets: counted in the balance, not as spending
        double share = 0;
        // Outgoing lines are negative, so subtracting them makes spending positive. With lines of
        // -30 and -20, the first one monitored, a fee of 1 and a rate of 2, the result is (30 + 1)
        // * 2 = 62: the fee counts in full and is converted along with the share.
        for (const auto& line : t->categoriesAssigments())
            if (monitorsCategory(line->category()))
                share -= line->amount();
        sum += (share + t->fee()) * link->exchangeRate();
    }
    return sum;
}

std::vector<double> Budget::arrayOfMode() const
{
    std::optional<std::vector<double>> a;
    if (balanceDisplayMode() == BudgetBalanceMode::AllStatuses)
        a = pastPeriodsExpensesArray();
    else if (balanceDisplayMode() == BudgetBalanceMode::ClearedOnly)
        a = pastPeriodsClearedOnlyExpensesArray();
    // A missing array, or a mode other than these two, comes back as an empty list, so callers
    // need to check just the size.
    return a.value_or(std::vector<double>());
}

double Budget::pastPeriodsExpenses() const
{
    const auto a = arrayOfMode();
    if (a.size() < 2)
        return 0;
    double sum = 0;
    // The last entry stands for the current period and is left out, because figures() adds the
    // active expenses separately. An array of 50, 70 and 20 gives 120.
    for (size_t i = 0; i + 1 < a.size(); ++i)
        sum += a[i];
    return sum;
}

double Budget::totalExpenses() const
{
    return figures().totalExpenses;
}

double Budget::budgetTransfersForPeriodIndex(qint64 n) const
{
    const Date from = startDateForPeriodNum(n);
    const Date to = endDateForPeriodNum(n);
    double sum = 0;
    // A transfer whose source and target are both this budget appears in both lists. The set lets
    // it count once.
    std::unordered_set<const Transaction*> seen;
    auto addAll = [&](const std::vector<std::shared_ptr<TransferBudgetTransaction>>& list) {
        for (const auto& t : list) {
            if (!seen.insert(t.get()).second)
                continue;
            const Date d = t->date().value_or(Date());
            // Start included and end excluded, so a transfer at the very moment between two
            // periods belongs to the later one. In the cleared-only mode an uncleared transfer
            // gives nothing and adds 0.
            if (!(d < from) && d < to)
                sum += expensesOnTransaction(t).value_or(0.0);
        }
    };
    addAll(transferBudgetTransactionFrom());
    addAll(transferBudgetTransactionTo());
    return sum;
}

double Budget::budgetExpensesForPeriodIndex(qint64 n) const
{
    if (n < 0)
        return 0;
    const auto a = arrayOfMode();
    // A period the array does not reach counts as having no expenses.
    return size_t(n) < a.size() ? a[size_t(n)] : 0.0;
}

double Budget::startBalanceForPeriodIndex(qint64 n) const
{
    const auto all = pastPeriodsExpensesArray();
    // The array for all statuses decides whether the period exists, whichever mode is shown. A
    // negative or unreached period has a balance of 0.
    if (n < 0 || !all || size_t(n) >= all->size())
        return 0;
    if (isPeriodMoneyTransferEnabled()) {
        double earlier = 0;
        for (qint64 p = 0; p < n; ++p)
            earlier += budgetExpensesForPeriodIndex(p);
        // With unused money carried over, each period up to n brings its opening amount and
        // earlier spending is taken off. For n = 2, a carried 10, an opening 100, earlier expenses
        // of 80 and 90 and a transfer out of 20, that is 10 + 300 - 170 - 20 = 120. Transfers in
        // are negative and so raise the balance.
        return carriedBalance() + openingBalance() * double(n + 1) - earlier - budgetTransfersForPeriodIndex(n);
    }
    // Without carrying over, earlier periods do not matter: the same figures give 10 + 100 - 20 =
    // 90.
    return carriedBalance() + openingBalance() - budgetTransfersForPeriodIndex(n);
}

double Budget::allottedBalance() const
{
    // What was granted so far, before any expense or transfer. A start date in the future is
    // clamped to period 0, so at least one opening amount is granted; in period 2 with an opening
    // of 100 and carrying over it is three.
    const qint64 n = isRepeatable() ? std::max<qint64>(0, currentPeriodNumber()) : 0;
    return carriedBalance() + openingBalance() * double(isPeriodMoneyTransferEnabled() ? n + 1 : 1);
}

double Budget::activePeriodBalanceWithTransfers() const
{
    // If the current period number is negative, the balance is 0.
    return startBalanceForPeriodIndex(currentPeriodNumber());
}

double Budget::remainingAmount() const
{
    return figures().remaining;
}

double Budget::lowWarningPercent() const
{
    // A user who never set the share (0, as every new user's settings start)
    // gets the one a reset user's settings get: read as 0 it would call every
    // budget low from its first expense on.
    constexpr double kUnsetPercent = 90;
    if (auto u = user())
        if (auto settings = u->appSettings())
            if (const double p = settings->budgetLowWarningPercent(); p > 0)
                return p;
    return kUnsetPercent;
}

bool Budget::isLow() const
{
    return figures().isLow;
}

bool Budget::isExceeded() const
{
    return figures().isExceeded;
}

// Computes all values from one reading of the balance and the expenses, so they agree with each
// other. The single accessors each run this whole calculation again; code that needs several
// values should take one Figures.
Budget::Figures Budget::figures() const
{
    Figures f;
    f.balance = activePeriodBalanceWithTransfers();
    f.expenses = activePeriodExpenses();
    // Past spending belongs to the total only while unused money is carried over, since only then
    // does the balance span the earlier periods too.
    f.totalExpenses = f.expenses + (isPeriodMoneyTransferEnabled() ? pastPeriodsExpenses() : 0.0);
    f.remaining = f.balance - f.expenses;
    // Low means that less than the unspent share is left. With 90 percent and a balance of 200 the
    // limit is 20, so 15 remaining is low and exactly 20 is not, rounding aside.
    f.isLow = f.remaining < (1.0 - lowWarningPercent() / 100.0) * f.balance;
    // The sign is judged by the currency helper with the budget's currency instead of a bare
    // comparison with 0.
    f.isExceeded = NumberFormatHelper::isCurrencyNumberNegative(f.remaining, currencyName());
    return f;
}

// Appends the figure of one more period. The cleared-only array has to grow by one at the same
// time: arrays of different length are discarded and rebuilt at the next fetch.
void Budget::addPastExpenses(double value)
{
    auto a = pastPeriodsExpensesArray().value_or(std::vector<double>());
    a.push_back(value);
    setPastPeriodsExpensesArray(a);
}

void Budget::addPastClearedOnlyExpenses(double value)
{
    auto a = pastPeriodsClearedOnlyExpensesArray().value_or(std::vector<double>());
    a.push_back(value);
    setPastPeriodsClearedOnlyExpensesArray(a);
}

void Budget::recalculatePastPeriodsExpensesArrays()
{
    // A budget that starts in the future would give a negative number; clamping it leaves one
    // entry, for period 0.
    const qint64 current = std::max<qint64>(0, currentPeriodNumber());
    // One entry for each period including the current one, all starting at 0, so a period without
    // transactions still holds its place.
    std::vector<double> all(size_t(current + 1), 0.0);
    std::vector<double> cleared(size_t(current + 1), 0.0);
    auto addLinks = [&](const std::vector<std::shared_ptr<TransactionBudgetLink>>& links) {
        for (const auto& link : links) {
            auto t = link->transaction();
            if (!t)
                continue;
            // The transaction's date decides the period, not the relation the link came from, so a
            // link still filed as active after a period change lands in the right entry.
            const qint64 p = periodNumberForDate(t->date().value_or(Date()));
            // Transactions before the start or in a period still to come have no entry and are
            // passed over.
            if (p < 0 || p > current)
                continue;
            const double x = link->expensesInBudgetCurrency();
            // The first array takes every status; cleared transactions are added to the second one
            // as well.
            all[size_t(p)] += x;
            if (t->status() == TransactionStatus::Cleared)
                cleared[size_t(p)] += x;
        }
    };
    // Both relations add to the same totals, so a link must be in one of them; in both it would
    // count twice.
    addLinks(transactionsLinks());
    addLinks(pastPeriodsTransactionsLinks());
    setPastPeriodsExpensesArray(all);
    setPastPeriodsClearedOnlyExpensesArray(cleared);
}

// ---------------------------------------------------------------------------
// Acceptance

bool Budget::isTransactionAcceptedByAccount(const std::shared_ptr<Transaction>& transaction) const
{
    if (!transaction)
        return false;
    const auto account = transaction->accountObject();
    if (!account)
        return false;
    for (const auto& link : accountsLinksToMonitor())
        if (link->account<ManagedObject>() == account)
            return true;
    return false;
}

bool Budget::isTransactionAcceptedByCategories(const std::shared_ptr<Transaction>& transaction) const
{
    if (!transaction)
        return false;
    for (const auto& line : transaction->categoriesAssigments())
        if (monitorsCategory(line->category()))
            return true;
    return false;
}

bool Budget::isTransactionAcceptedByTags(const std::shared_ptr<Transaction>& transaction) const
{
    // Without a tag filter everything passes; this is tested on the stored text before the parsed
    // form is looked at.
    if (tagsPredicateToMonitor().isEmpty())
        return true;
    // A filter text that could not be turned into a valid predicate accepts nothing, rather than
    // being treated as no filter.
    if (!m_tagsPredicate || !m_tagsPredicate->isValid() || !transaction)
        return false;
    return m_tagsPredicate->evaluateUsingTags(transaction->tags());
}

bool Budget::updateTransactionsTagsPredicateForChangedTagName(const QString& oldName, const QString& newName)
{
    if (!m_tagsPredicate || !m_tagsPredicate->predicateTokensArray())
        return false;
    bool changed = false;
    for (const auto& token : *m_tagsPredicate->predicateTokensArray()) {
        if (token->tokenType() != TagsPredicateTokenTagName)
            continue;
        // The case of the old name does not matter, and each token that matches is renamed, since
        // a tag can occur several times in one expression.
        if (token->tokenValue().value_or(QString()).compare(oldName, Qt::CaseInsensitive) == 0) {
            token->setTokenValue(newName);
            changed = true;
        }
    }
    if (!changed)
        return false;
    // Re-reading the tokens brings the expression's variables up to date.
    const TagsPredicateTokens tokens = *m_tagsPredicate->predicateTokensArray();
    m_tagsPredicate->setPredicateTokensArray(tokens);
    // The setter parses the new text again, so the stored text and the parsed predicate go on
    // describing the same filter. It also replaces m_tagsPredicate, so tokens read before this
    // call must not be used as the budget's current ones afterwards.
    setTagsPredicateToMonitor(m_tagsPredicate->tagsNamesBasedPredicateString().trimmed());
    return true;
}

bool Budget::updateTransactionsTagsPredicateForDeletedTagName(const QString& name)
{
    if (!m_tagsPredicate)
        return false;
    // An empty result means the filter did not use the tag, so nothing is stored and the budget
    // stays unchanged.
    if (m_tagsPredicate->removeTokenWithTagName(name).empty())
        return false;
    // If no text remains after the removal, the setter drops the predicate and the budget then
    // accepts any tags.
    setTagsPredicateToMonitor(m_tagsPredicate->tagsNamesBasedPredicateString().trimmed());
    return true;
}

// ---------------------------------------------------------------------------
// Transfer description history

std::vector<std::shared_ptr<StringHistoryItem>> Budget::sortedHistoryTransactionDescArrayFromSet(std::vector<std::shared_ptr<StringHistoryItem>> items,
                                                                                                 bool skipDuplicateDescs)
{
    // Newest first. Items without a date count as the oldest and go to the end, and the stable
    // sort keeps items with equal dates in their given order.
    std::stable_sort(items.begin(), items.end(), [](const auto& x, const auto& y) {
        return x->date().value_or(Date::distantPast()) > y->date().value_or(Date::distantPast());
    });
    if (!skipDuplicateDescs)
        return items;
    std::vector<std::shared_ptr<StringHistoryItem>> out;
    for (auto& item : items)
        if (out.empty() || out.back()->string() != item->string())
            out.push_back(item);
    return out;
}

// This and the next two helpers hand over to the account versions, so the description histories of
// budgets and accounts follow the same rules; a change there changes both.
std::vector<std::shared_ptr<StringHistoryItem>> Budget::removeEmptyStringItems(const std::vector<std::shared_ptr<StringHistoryItem>>& items)
{
    return TLAccount::removeEmptyStringItems(items);
}

std::shared_ptr<StringHistoryItem> Budget::findDuplicateHistoryString(const QString& text, const std::shared_ptr<Payee>& payee,
                                                                      const std::vector<std::shared_ptr<StringHistoryItem>>& set)
{
    return TLAccount::findDuplicateHistoryString(text, payee, set);
}

std::vector<std::shared_ptr<StringHistoryItem>> Budget::filteredHistoryStringsArray(const QString& typed,
                                                                                    const std::vector<std::shared_ptr<StringHistoryItem>>& items)
{
    return TLAccount::filteredHistoryStringsArray(typed, items);
}

std::vector<std::shared_ptr<StringHistoryItem>> Budget::lastUsedTransferDescsArray() const
{
    // The helpers work on copies, so the stored history keeps its repeated and empty entries.
    return removeEmptyStringItems(sortedHistoryTransactionDescArrayFromSet(lastUsedTransferDescsHistory(), true));
}

bool Budget::isRecentAccountActiveForTheLast10Days() const
{
    // Counts back ten times 24 hours from the present moment, not from midnight. Only the lower
    // bound is tested, so a transaction dated in the future also makes the budget active.
    const Date since = now().dateByAddingTimeInterval(-10 * kDay);
    for (const auto& link : transactionsLinks())
        if (auto t = link->transaction(); t && !(t->date().value_or(Date()) < since))
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// TransactionBudgetLink

double TransactionBudgetLink::storedCategoriesExpenses() const
{
    static std::atomic<uint64_t> cache{0};
    return doubleAt(attributeSlot(cache, "categoriesExpenses"));
}

void TransactionBudgetLink::setCategoriesExpenses(double v)
{
    static std::atomic<uint64_t> cache{0};
    setPrimitiveValue(attributeSlot(cache, "categoriesExpenses"), QVariant(v));
}

double TransactionBudgetLink::categoriesExpenses() const
{
    const double stored = storedCategoriesExpenses();
    // A transfer's stored value already carries its direction, so its sign is kept.
    if (transferTransaction())
        return stored;
    auto t = transaction();
    const double size = std::fabs(stored);
    // For other transactions only the stored size is used and the sign follows the present amount.
    // A stored 40 gives -40 for an incoming 55 and 40 for an outgoing one. With a zero amount or
    // no transaction the value is positive.
    return t && t->amount() > 0 ? -size : size;
}

double TransactionBudgetLink::expensesInBudgetCurrency() const
{
    auto t = transaction();
    // The fee is left out for transfers between budgets.
    const double fee = t && !transferTransaction() ? t->fee() : 0.0;
    // The fee is added before the conversion, so it is taken to be in the transaction's currency.
    // Expenses of 40 with a fee of 2 at a rate of 1.5 give 63; for a refund of 40 the fee reduces
    // what comes back, (-40 + 2) * 1.5 = -57.
    return (categoriesExpenses() + fee) * exchangeRate();
}
