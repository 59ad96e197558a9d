/*
 * Implements a scheduled transaction: its entity description, stored values, occurrence dates and
 * XML record. Planned dates are not stored one by one; each query builds an OccurrenceRule from
 * the current fields and asks that. The dates already executed are a stored list of texts, which
 * has to stay in ascending order because the searches and lastExecutedDate rely on it. The
 * category lines feed the derived names, icon and amounts through one shared ordering. Expense,
 * income and transfer share one record builder and differ there in the type text and the
 * recipient.
 */
#include "core/model/ScheduledTransactionHandler.h"

#include "core/foundation/DateHelper.h"
#include "core/foundation/Logging.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/LoanAccount.h"
#include "core/model/Payee.h"
#include "core/model/Tag.h"
#include "core/model/TransactionCodes.h"

#include <algorithm>
#include <charconv>

namespace {

// The strings must match the names used elsewhere, odd spellings included: accessors in this file
// look up their slots by the same text, and a relation's third name is its counterpart on the
// other entity. The cascade on categoriesAssigments makes the category lines go with their
// schedule; account, payee and tags carry no such rule. The three kinds name
// ScheduledTransactionHandler as their parent and add no attributes of their own.
void declareScheduledTransactions(ManagedObjectModel& m)
{
    m.addEntity(QStringLiteral("ScheduledTransactionHandler"), QStringLiteral("SyncObject"), makeObject<ScheduledTransactionHandler>())
        .attribute(QStringLiteral("desc"), AttributeType::String)
        .attribute(QStringLiteral("notes"), AttributeType::String)
        .attribute(QStringLiteral("amount"), AttributeType::Double)
        .attribute(QStringLiteral("fee"), AttributeType::Double)
        .attribute(QStringLiteral("currencyName"), AttributeType::String)
        .attribute(QStringLiteral("isRepeatable"), AttributeType::Boolean)
        .attribute(QStringLiteral("duration"), AttributeType::Integer)
        .attribute(QStringLiteral("durationUnits"), AttributeType::Integer)
        .attribute(QStringLiteral("isAPNNeedUpdate"), AttributeType::Boolean)
        .attribute(QStringLiteral("autoPay"), AttributeType::Boolean)
        .attribute(QStringLiteral("creationDate"), AttributeType::Date)
        .attribute(QStringLiteral("executeDate"), AttributeType::Date)
        .attribute(QStringLiteral("firstExecuteDate"), AttributeType::Date)
        .attribute(QStringLiteral("lastExecuteDate"), AttributeType::Date)
        .attribute(QStringLiteral("waitingExecutesCount"), AttributeType::Integer)
        .attribute(QStringLiteral("updatesCount"), AttributeType::Integer)
        .attribute(QStringLiteral("executesCount"), AttributeType::Integer)
        .attribute(QStringLiteral("disableExecution"), AttributeType::Boolean)
        .attribute(QStringLiteral("executedTransactionsDatesArray"), AttributeType::StringList)
        .toOne(QStringLiteral("account"), QStringLiteral("Account"), QStringLiteral("scheduledTransactions"))
        .toOne(QStringLiteral("payee"), QStringLiteral("Payee"), QStringLiteral("scheduledTransactions"))
        .toMany(QStringLiteral("tags"), QStringLiteral("Tag"), QStringLiteral("scheduledTransactions"))
        .toMany(QStringLiteral("categoriesAssigments"), QStringLiteral("CategoryAssigment"), QStringLiteral("scheduledTransacition"), DeleteRule::Cascade);
    m.addEntity(QStringLiteral("ScheduledWithdrawTransactionHandler"), QStringLiteral("ScheduledTransactionHandler"),
                makeObject<ScheduledWithdrawTransactionHandler>());
    m.addEntity(QStringLiteral("ScheduledDepositTransactionHandler"), QStringLiteral("ScheduledTransactionHandler"),
                makeObject<ScheduledDepositTransactionHandler>());
    m.addEntity(QStringLiteral("ScheduledTransferTransactionHandler"), QStringLiteral("ScheduledTransactionHandler"),
                makeObject<ScheduledTransferTransactionHandler>())
        .toOne(QStringLiteral("recipientAccount"), QStringLiteral("Account"), QStringLiteral("reverseScheduledTransferRecipientAccount"))
        .toOne(QStringLiteral("loanAccount"), QStringLiteral("LoanAccount"))
        .toOne(QStringLiteral("paymentPlan"), QStringLiteral("PaymentPlan"));
}

constexpr double kDay = 86400;

// Seventeen significant digits let a double survive the trip through text unchanged, so a date
// read back equals the one written.
QString dateText(const Date& d)
{
    return QString::number(d.timeIntervalSince1970(), 'g', 17);
}

// A date text as dateText writes it, read without the locale-aware number
// parser (the calendars read every schedule's dates at each refresh); any
// other form goes through that parser.
double secondsOfDateText(const QString& text, bool* ok)
{
    // A double at 17 digits takes at most 24 characters, so the 39 allowed here cover whatever
    // dateText writes; longer texts go to the fallback.
    char digits[40];
    if (text.size() < int(sizeof digits)) {
        int n = 0;
        for (QChar c : text) {
            if (c.unicode() > 127)
                return text.toDouble(ok);
            digits[n++] = char(c.unicode());
        }
        double value = 0;
        const auto [end, error] = std::from_chars(digits, digits + n, value);
        // The whole text must be consumed. For "12abc" from_chars reports no error but stops after
        // 12, so end falls short and the text goes to the fallback.
        if (error == std::errc() && end == digits + n) {
            *ok = true;
            return value;
        }
    }
    return text.toDouble(ok);
}

} // namespace

TL_REGISTER_ENTITY(declareScheduledTransactions)

unsigned ScheduledTransactionHandler::durationUnits() const
{
    static std::atomic<uint64_t> cache{0};
    const qint64 stored = integerAt(attributeSlot(cache, "durationUnits"));
    // A stored 256 is reported as 8192, and the setter makes the same swap before storing, so
    // callers meet one value whichever of the two a record holds. Other numbers pass unchanged.
    return stored == 256 ? 8192u : static_cast<unsigned>(stored);
}

void ScheduledTransactionHandler::setDurationUnits(unsigned units)
{
    static std::atomic<uint64_t> cache{0};
    setPrimitiveValue(attributeSlot(cache, "durationUnits"), QVariant(qlonglong(units == 256 ? 8192u : units)));
}

std::vector<Date> ScheduledTransactionHandler::executedTransactionsDatesArray() const
{
    static std::atomic<uint64_t> cache{0};
    std::vector<Date> out;
    for (const QString& s : stringListAt(attributeSlot(cache, "executedTransactionsDatesArray"))) {
        bool ok = false;
        const double t = secondsOfDateText(s, &ok);
        // Unreadable entries are dropped, so the result can be shorter than the stored list, and
        // its indexes count the readable dates only.
        if (ok)
            out.emplace_back(t);
    }
    return out;
}

// Stores the dates in the order given, without sorting; callers must pass them ascending.
void ScheduledTransactionHandler::setExecutedTransactionsDatesArray(const std::vector<Date>& dates)
{
    static std::atomic<uint64_t> cache{0};
    QStringList texts;
    for (const Date& d : dates)
        texts << dateText(d);
    setPrimitiveValue(attributeSlot(cache, "executedTransactionsDatesArray"), QVariant(texts));
}

// ---- occurrences ----------------------------------------------------------

OccurrenceRule ScheduledTransactionHandler::occurrenceRule() const
{
    // Built afresh for each query, so a changed period or end date takes effect at once. A missing
    // first date becomes a default Date, which is why isScheduledForDate tests for it beforehand;
    // a missing last date is passed on as missing.
    OccurrenceRule r;
    r.firstExecuteDate = firstExecuteDate().value_or(Date());
    r.isRepeatable = isRepeatable();
    r.duration = duration();
    r.durationUnits = durationUnits();
    r.lastExecuteDate = lastExecuteDate();
    return r;
}

Date ScheduledTransactionHandler::nextExecuteDateAfterFirstExecuteDate(qint64 n) const
{
    return occurrenceRule().dateOfOccurrence(n);
}

// Hands the rule executeDate as the base date, where nextExecuteDateAfterFirstExecuteDate leaves
// the base to the rule.
Date ScheduledTransactionHandler::nextExecuteDateWithNum(qint64 n) const
{
    return occurrenceRule().dateOfOccurrence(n, executeDate().value_or(Date()));
}

// The count of executions doubles as the number of the next occurrence: with executesCount at 3
// this asks the rule for number 3, and secondWaitingExecuteDate asks for number 4. A schedule that
// does not repeat has just its executeDate, so both return that.
Date ScheduledTransactionHandler::firstWaitingExecuteDate() const
{
    if (!isRepeatable())
        return executeDate().value_or(Date());
    return nextExecuteDateAfterFirstExecuteDate(executesCount());
}

Date ScheduledTransactionHandler::secondWaitingExecuteDate() const
{
    if (!isRepeatable())
        return executeDate().value_or(Date());
    return nextExecuteDateAfterFirstExecuteDate(executesCount() + 1);
}

OptionalDate ScheduledTransactionHandler::lastExecutedDate() const
{
    const auto dates = executedTransactionsDatesArray();
    if (dates.empty())
        return std::nullopt;
    return dates.back();
}

qint64 ScheduledTransactionHandler::installments() const
{
    return occurrenceRule().installments();
}

// The count itself is not stored. It is turned into an end date here, and installments() derives
// it again from the rule, so a later change of the period can alter it.
void ScheduledTransactionHandler::setInstallments(qint64 n)
{
    setLastExecuteDate(occurrenceRule().lastDateForInstallments(n));
}

// Inserts in place instead of appending, so an execution recorded late still lands in order:
// adding day 5 to days 3 and 8 gives 3, 5, 8, and lastExecutedDate stays 8. upper_bound needs the
// list to be ascending already.
void ScheduledTransactionHandler::addExecutedTransactionDate(const Date& date)
{
    auto dates = executedTransactionsDatesArray();
    // Equal dates go after the ones recorded already.
    dates.insert(std::upper_bound(dates.begin(), dates.end(), date), date);
    setExecutedTransactionsDatesArray(dates);
}

qint64 ScheduledTransactionHandler::firstExecuteDateNumFromDate(const Date& from, const Date& to) const
{
    return occurrenceRule().firstNumInRange(from, to);
}

qint64 ScheduledTransactionHandler::lastExecuteDateNumFromDate(const Date& from, const Date& to) const
{
    return occurrenceRule().lastNumInRange(from, to);
}

qint64 ScheduledTransactionHandler::findNearestRightDateNumForDate(const Date& date, qint64 left, qint64 right) const
{
    return occurrenceRule().nearestRightNum(date, left, right);
}

qint64 ScheduledTransactionHandler::findNearestLeftDateNumForDate(const Date& date, qint64 left, qint64 right) const
{
    return occurrenceRule().nearestLeftNum(date, left, right);
}

// Searches the executed dates for the half-open range that includes from and excludes to; -1 means
// no recorded date was found in it.
qint64 ScheduledTransactionHandler::firstExecutedDateNumFromDate(const Date& from, const Date& to) const
{
    const auto e = executedTransactionsDatesArray();
    // Drops ranges wholly outside the recorded dates. Past this point e.front() lies before to, so
    // the next test can return 0 without checking the upper bound.
    if (e.empty() || e.back() < from || e.front() >= to)
        return -1;
    if (from < e.front())
        return 0;
    auto inRange = [&](qint64 i) { return from <= e[size_t(i)] && e[size_t(i)] < to; };
    qint64 lo = 0, hi = qint64(e.size()) - 1;
    while (lo < hi) {
        // Once lo and hi are neighbours, mid equals lo and halving would make no progress, so the
        // case is settled here. With dates 10, 20, 30 and the range 15 to 25, mid 1 holds 20 and
        // hi becomes 1; 10 is outside, 20 is inside, so the result is 1. With to at 18 it is -1.
        if (hi - lo == 1)
            return inRange(lo) ? lo : inRange(hi) ? hi : -1;
        const qint64 mid = (lo + hi) / 2;
        if (e[size_t(mid)] > from)
            hi = mid;
        else
            lo = mid;
    }
    // Reached only with a single recorded date, which the tests above have narrowed down to one
    // equal to from.
    return lo;
}

bool ScheduledTransactionHandler::isScheduledForDate(const Date& date) const
{
    if (!firstExecuteDate())
        return false;
    return occurrenceRule().isScheduledForDay(date);
}

// Compares by day, ignoring the time of day. On a hit executeIndex gets the matching index; on a
// miss it gets the last position probed, so check the return value first. With no executed dates
// it is left untouched.
bool ScheduledTransactionHandler::isExecutedForDate(const Date& date, qint64* executeIndex) const
{
    const auto e = executedTransactionsDatesArray();
    if (e.empty())
        return false;
    const Date t = DateHelper::timelessDateFromDate(date);
    qint64 lo = 0, hi = qint64(e.size()) - 1, mid = 0;
    int cycles = 0;
    do {
        mid = (lo + hi) / 2;
        const Date at = DateHelper::timelessDateFromDate(e[size_t(mid)]);
        if (at == t) {
            logMessage("General", LogLevel::Info, "Calculating executed ST for date, cyclesCount=%i", cycles);
            if (executeIndex)
                *executeIndex = mid;
            return true;
        }
        // With lo and hi neighbours, mid equals lo, so lo has to step past it or the same probe
        // would repeat without end.
        if (t > at)
            lo = (lo == mid) ? mid + 1 : mid;
        else
            hi = (hi == mid) ? mid - 1 : mid;
        ++cycles;
    } while (lo < hi);
    logMessage("General", LogLevel::Info, "Calculating executed ST for date, cyclesCount=%i", cycles);
    // The loop can stop with lo on the last entry before comparing it: for days 1 and 3 and a
    // search for 3, mid is 0, lo becomes 1 and the loop ends. This test covers that entry by
    // accepting a last date less than 86400 seconds after the searched day begins.
    const double fromDay = e.back().timeIntervalSinceDate(t);
    if (fromDay >= 0 && fromDay < kDay) {
        if (executeIndex)
            *executeIndex = qint64(e.size()) - 1;
        return true;
    }
    if (executeIndex)
        *executeIndex = mid;
    return false;
}

// ---- derived values -------------------------------------------------------

std::vector<std::shared_ptr<CategoryAssigment>> ScheduledTransactionHandler::sortedAssigments() const
{
    // The stable sort keeps lines with equal numbers in the order they came, so such ties do not
    // shuffle the derived lists.
    auto lines = categoriesAssigments();
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto& a, const auto& b) { return a->assigmentNumber() < b->assigmentNumber(); });
    return lines;
}

std::vector<std::shared_ptr<TLCategory>> ScheduledTransactionHandler::categoriesArray() const
{
    std::vector<std::shared_ptr<TLCategory>> out;
    for (const auto& line : sortedAssigments())
        if (auto c = line->category())
            out.push_back(std::move(c));
    return out;
}

std::vector<double> ScheduledTransactionHandler::categoriesMoneyArray() const
{
    // Skips the same lines as categoriesArray, those without a category, so that amount i belongs
    // to category i. Without the test, amounts after such a line would shift.
    std::vector<double> out;
    for (const auto& line : sortedAssigments())
        if (line->category())
            out.push_back(line->storedAmount());
    return out;
}

// Looks at the lowest-numbered line alone: if that has no category the result is null even when a
// later line has one. descriptionOnPayeeCategory instead takes the first category found.
std::shared_ptr<TLCategory> ScheduledTransactionHandler::mainCategory() const
{
    const auto lines = sortedAssigments();
    return lines.empty() ? nullptr : lines.front()->category();
}

QString ScheduledTransactionHandler::categoryImageName() const
{
    if (auto main = mainCategory())
        return main->imageFileName();
    // Icon names carry three digits: a transfer's own icon is number 28.
    return type() == TransactionKind::Transfer ? QStringLiteral("tl2_category_icon_028") : QStringLiteral("tl2_category_icon_179");
}

QStringList ScheduledTransactionHandler::tagsNames() const
{
    auto list = tags();
    std::sort(list.begin(), list.end(), Tag::comparatorByName());
    QStringList out;
    for (const auto& t : list)
        out << t->name();
    return out;
}

QString ScheduledTransactionHandler::descriptionOnPayeeCategory() const
{
    if (!desc().isEmpty())
        return desc();
    if (auto p = payee(); p && !p->name().isEmpty())
        return p->name();
    const auto categories = categoriesArray();
    return categories.empty() ? QString(QLatin1String("")) : categories.front()->name();
}

// A missing account counts as not online, and a transfer needs both of its accounts to be online.
bool ScheduledTransactionHandler::isAllAccountsOB() const
{
    auto a = account();
    if (!a || !a->isOnlineAccount())
        return false;
    if (type() == TransactionKind::Transfer) {
        auto r = recipientAccountOrNone();
        return r && r->isOnlineAccount();
    }
    return true;
}

// Depends on stored values alone, so repeated calls give the same id until a counter moves: GID
// "A1" with 2 updates and 5 executions gives "A1-2-5".
QString ScheduledTransactionHandler::nextTransactionGID() const
{
    return QStringLiteral("%1-%2-%3").arg(GID()).arg(updatesCount()).arg(executesCount());
}

void ScheduledTransactionHandler::log() const
{
    auto a = account();
    const QString accountName = a ? a->name() : QString();
    const QString execute = executeDate() ? DateHelper::dateToSyncString(*executeDate()) : QString();
    static std::atomic<uint64_t> cache{0};
    // Reads the raw value instead of isRepeatable() to tell an unset attribute from a stored
    // false; the duration is logged for either stored value.
    const QVariant& repeat = primitiveValue(attributeSlot(cache, "isRepeatable"));
    if (repeat.isValid() && !repeat.isNull())
        logMessage("General", LogLevel::Info, "ScheduledTransaction desc=%@, account=%@, executeDate=%@, duration=%@", desc(), accountName, execute,
                   QString::number(duration()));
    else
        logMessage("General", LogLevel::Info, "ScheduledTransaction desc=%@, account=%@, executeDate=%@", desc(), accountName, execute);
}

// ---- records --------------------------------------------------------------

QString ScheduledTransactionHandler::tagsXmlString() const
{
    QString out = QStringLiteral("<tags_list>");
    for (const auto& t : tags())
        out += QStringLiteral("<tag objectGID='") + xmlValue(t->GID()) + QStringLiteral("'></tag>");
    return out + QStringLiteral("</tags_list>");
}

QString ScheduledTransactionHandler::recordWithType(const QString& typeText, const std::optional<QString>& recipientGID) const
{
    auto a = account();
    auto p = payee();
    // Puts the value between the quotes as it comes, so text has to pass through xmlValue first. A
    // missing payee or account yields an empty attribute, not an absent one.
    auto attr = [](const char* name, const QString& value) {
        return QLatin1String(" ") + QLatin1String(name) + QLatin1String("='") + value + QLatin1String("'");
    };
    QString out = QStringLiteral("<objectData");
    out += attr("objectGID", xmlValue(GID()));
    out += attr("type", xmlValue(typeText));
    out += attr("desc", xmlValue(desc()));
    out += attr("notes", xmlValue(notes()));
    out += attr("payeeName", p ? xmlValue(p->name()).trimmed() : QString());
    out += attr("amount", xmlValue(amount()));
    out += attr("currencyName", xmlValue(currencyName()));
    out += attr("isRepeatable", xmlValue(isRepeatable()));
    out += attr("duration", xmlValue(duration()));
    out += attr("durationUnits", xmlValue(qint64(durationUnits())));
    out += attr("accountGID", a ? xmlValue(a->GID()) : QString());
    out += attr("creationDate", xmlValue(creationDate()));
    out += attr("executeDate", xmlValue(executeDate()));
    out += attr("firstExecuteDate", xmlValue(firstExecuteDate()));
    out += attr("lastExecuteDate", xmlValue(lastExecuteDate()));
    out += attr("waitingExecutesCount", xmlValue(waitingExecutesCount()));
    out += attr("executesCount", xmlValue(executesCount()));
    out += attr("disableExecution", xmlValue(disableExecution()));
    // Expense and income pass nullopt and get no such attribute. A transfer without a recipient
    // passes an empty text, so the attribute is written but empty. attr adds a leading space of
    // its own, so two spaces come before this name.
    if (recipientGID)
        out += QLatin1String(" ") + attr("recipientAccountGID", xmlValue(*recipientGID));
    out += attr("updatesCount", xmlValue(updatesCount()));
    out += attr("autoPay", xmlValue(autoPay()));
    out += QLatin1String(">");

    out += QLatin1String("<categories>");
    // Follows the relation's own order, not assigmentNumber. A line without an amount is written
    // with an empty one, which keeps it apart from a stored zero.
    for (const auto& line : categoriesAssigments()) {
        auto c = line->category();
        out += QLatin1String("<category objectGID='") + (c ? xmlValue(c->GID()) : QString()) + QLatin1String("' amount='") +
               (line->hasAmount() ? xmlValue(line->storedAmount()) : QString()) + QLatin1String("'></category>");
    }
    out += QLatin1String("</categories><executedDates>");
    for (const Date& d : executedTransactionsDatesArray())
        out += QLatin1String("<executedDate date='") + xmlValue(d) + QLatin1String("'></executedDate>");
    out += QLatin1String("</executedDates>");
    out += tagsXmlString();
    return out + QLatin1String("</objectData>");
}

QString ScheduledWithdrawTransactionHandler::objectDataXML() const
{
    return recordWithType(QStringLiteral("Scheduled Expense transaction"), std::nullopt);
}

QString ScheduledDepositTransactionHandler::objectDataXML() const
{
    return recordWithType(QStringLiteral("Scheduled Income transaction"), std::nullopt);
}

QString ScheduledTransferTransactionHandler::objectDataXML() const
{
    auto r = recipientAccount();
    return recordWithType(QStringLiteral("Scheduled Transfer transaction"), r ? r->GID() : QString(QLatin1String("")));
}

std::shared_ptr<TLAccount> ScheduledTransferTransactionHandler::recipientAccountOrNone() const
{
    return recipientAccount();
}
