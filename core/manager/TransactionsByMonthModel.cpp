/*
 * Keeps a list of transactions grouped by calendar month and serves it as one flat list, each
 * month's name followed by its rows. While sorting by date is on, rows live in
 * m_transactionByGroup, their sort values in m_placed, and additions and removals keep both in
 * step; with it off, calls go to the base model's plain list. The flat list is built when asked
 * for and then either patched in place or marked stale through m_isChanged. Whole search answers
 * come in through replaceObjects, which alters just the differing rows when few differ, and
 * further pages through appendObjects. Changes are made under m_groupsMonitor and announced with
 * fireChanges once it is released.
 */
#include "core/manager/TransactionsByMonthModel.h"

#include "core/foundation/DateHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TransactionRowTable.h"
#include "core/manager/TransactionSort.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionCodes.h"
#include "platform/foundation/Calendar.h"
#include "platform/store/FetchRequest.h"

#include <algorithm>
#include <unordered_map>

namespace {

// Both numbers lie below any ordinary month key (year times 12 plus month), so a group without a
// date sorts before the months when ascending and after them when descending.
constexpr qint64 kNullNumber = -10000;
constexpr qint64 kUnknownNumber = -20000;
const QString kUnknownName = QString(QChar(0xFF0D));

// Transactions answer directly; any other managed object is asked for its "date" value by key
// path. A missing or null value gives no date, which files the object in the unknown group.
OptionalDate dateOfObject(const ObjectPtr& o)
{
    if (auto t = dynamic_cast<const Transaction*>(o.get()))
        return t->date();
    if (auto m = std::dynamic_pointer_cast<ManagedObject>(o)) {
        const QVariant v = ::valueForKeyPath(m.get(), QStringLiteral("date"));
        if (v.isValid() && !v.isNull())
            return Date(v.toDouble());
    }
    return std::nullopt;
}

// Visits the groups in the list's date order.
template <typename Groups, typename Visit>
void forEachGroupInOrder(const Groups& groups, bool ascending, Visit visit)
{
    if (ascending)
        for (auto it = groups.begin(); it != groups.end(); ++it)
            visit(it->second);
    else
        for (auto it = groups.rbegin(); it != groups.rend(); ++it)
            visit(it->second);
}

} // namespace

// One shared instance, made on first use. It holds a single null object, so it must not be filled
// with a model's real rows.
TLTransactionGroupPtr TLTransactionGroupByMonthModel::null()
{
    static const TLTransactionGroupPtr group = [] {
        auto g = std::make_shared<TLTransactionGroupByMonthModel>(kNullNumber, QString());
        g->objects().push_back(nullptr);
        return g;
    }();
    return group;
}

// Also shared and holding one null object. This is why insertIntoGroup, addAll and appendRows each
// make their own group with the same number and name for undated rows instead of using this one.
TLTransactionGroupPtr TLTransactionGroupByMonthModel::unknown()
{
    static const TLTransactionGroupPtr group = [] {
        auto g = std::make_shared<TLTransactionGroupByMonthModel>(kUnknownNumber, kUnknownName);
        g->objects().push_back(nullptr);
        return g;
    }();
    return group;
}

TLTransactionsByMonthModelController::TLTransactionsByMonthModelController() = default;
TLTransactionsByMonthModelController::~TLTransactionsByMonthModelController() = default;

// Nothing is sorted again: each group's rows are reversed, and the groups themselves are walked
// from the other end of the map. m_orderHolds has to drop because m_order lists the rows in the
// former display order.
void TLTransactionsByMonthModelController::setIsAscending(bool ascending)
{
    if (ascending == m_isAscending)
        return;
    {
        std::lock_guard lock(m_groupsMonitor);
        m_isAscending = ascending;
        m_orderHolds = false;
        // The date order is total, so the other direction is the exact reverse.
        for (auto& [key, g] : m_transactionByGroup)
            std::reverse(g->objects().begin(), g->objects().end());
        m_isChanged = true;
        m_flatCache.reset();
    }
    fireChanges();
}

// Switches which store answers, the month groups or the base model's list. The rows themselves are
// not carried across here. The flat cache must go, since transactions() would return a valid one
// before looking at this setting.
void TLTransactionsByMonthModelController::setIsSortByDate(bool sortByDate)
{
    if (sortByDate == m_isSortByDate)
        return;
    {
        std::lock_guard lock(m_groupsMonitor);
        m_isSortByDate = sortByDate;
        m_isChanged = true;
        m_flatCache.reset();
    }
    fireChanges();
}

// The key is year * 12 + month with months from 1 to 12, so March 2024 is 24291 and keys rise by
// one from month to month, across years too. Calendar and spans are per thread, so they need no
// lock.
qint64 TLTransactionsByMonthModelController::monthKey(const Date& date)
{
    thread_local std::unique_ptr<Calendar> calendar;
    // The months met so far, as [start, end) in seconds, by start: a date in
    // one of them needs no calendar arithmetic.
    struct MonthSpan {
        double start;
        double end;
        qint64 key;
    };
    thread_local std::vector<MonthSpan> spans;
    if (!calendar)
        calendar = Calendar::currentCalendar();
    const double t = date.timeIntervalSince1970();
    // Finds the first span starting after t; the one before it is the only span that could contain
    // t. The end is exclusive, so midnight on the first of a month belongs to the new month.
    auto at = std::upper_bound(spans.begin(), spans.end(), t, [](double x, const MonthSpan& m) { return x < m.start; });
    if (at != spans.begin() && t < std::prev(at)->end)
        return std::prev(at)->key;
    const DateComponents c = calendar->components(CalendarUnitYear | CalendarUnitMonth, date);
    const qint64 key = qint64(c.year) * 12 + c.month;
    DateComponents first;
    first.year = c.year;
    first.month = c.month;
    first.day = 1;
    if (const OptionalDate start = calendar->dateFromComponents(first)) {
        const Date end = calendar->dateByAddingUnit(CalendarUnitMonth, 1, *start);
        const double s0 = start->timeIntervalSince1970(), e0 = end.timeIntervalSince1970();
        // A span is remembered only if it really contains the date it was made from; otherwise the
        // key is still returned and just not cached.
        if (s0 <= t && t < e0) {
            // Bounds the cache at 512 months, over 42 years. The insert position is looked up
            // after the clearing, because clearing invalidates iterators.
            if (spans.size() >= 512)
                spans.clear();
            auto pos = std::upper_bound(spans.begin(), spans.end(), s0, [](double x, const MonthSpan& m) { return x < m.start; });
            spans.insert(pos, MonthSpan{s0, e0, key});
        }
    }
    return key;
}

namespace {

// The seconds the date order compares; NaN for none.
double secondsOf(const OptionalDate& d)
{
    return d ? d->timeIntervalSince1970() : std::numeric_limits<double>::quiet_NaN();
}

// NaN never equals itself, so without the second test a row lacking a date would look changed at
// every comparison.
bool sameSeconds(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

// A saved row's identity as one number (a row key takes 47 bits); none for
// an object not saved yet or not stored at all.
std::optional<uint64_t> storedKeyOf(const Object* o)
{
    const auto* m = dynamic_cast<const ManagedObject*>(o);
    if (!m)
        return std::nullopt;
    const ObjectID id = m->objectID();
    if (id.isTemporary() || id.table < 0)
        return std::nullopt;
    // Table number and row key are packed side by side, so rows of different tables with the same
    // key stay distinct as long as the row key fits its 47 bits.
    return (uint64_t(id.table) << 47) | uint64_t(id.pk);
}

} // namespace

// Copies out everything the date order compares, plus the object and its value stamp, so that
// holdsFor can later tell whether the row is still placed correctly. Objects that are not
// transactions have no placing; they stay out of m_placed, which makes m_st larger than its size
// and rules out the overlay in replaceRows.
std::optional<TLTransactionsByMonthModelController::Placing> TLTransactionsByMonthModelController::placingOf(const Object* object)
{
    const auto* t = dynamic_cast<const Transaction*>(object);
    if (!t)
        return std::nullopt;
    Placing p;
    p.date = secondsOf(t->date());
    p.created = secondsOf(t->objectCreationDate());
    p.refund = t->type() == TransactionKind::Refund;
    p.gid = t->GID();
    p.stampedObject = object;
    p.stamp = t->valueStamp();
    return p;
}

int TLTransactionsByMonthModelController::comparePlacings(const Placing& a, const Placing& b)
{
    // The date order of two transactions (sortTransactionsByDate, ascending).
    if (const int c = compareDatePlaces(a.date, a.created, a.refund, b.date, b.created, b.refund))
        return c;
    // The GID settles ties between rows with equal dates, creation times and refund flags. The
    // result is reduced to -1, 0 or 1.
    const int c = a.gid.compare(b.gid, Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Tells whether a transaction would still be placed where these values put it. The same object
// with an unchanged stamp answers at once; otherwise the values are compared one by one, the GID
// last. A change that leaves all of them alone, such as to some other attribute, does not move the
// row.
bool TLTransactionsByMonthModelController::Placing::holdsFor(const Transaction& t) const
{
    if (stampedObject == &t && stamp == t.valueStamp())
        return true;
    if (!sameSeconds(secondsOf(t.date()), date) || !sameSeconds(secondsOf(t.objectCreationDate()), created) || (t.type() == TransactionKind::Refund) != refund)
        return false;
    static std::atomic<uint64_t> gidSlot{0};
    const QVariant stored = t.primitiveValue(t.attributeSlot(gidSlot, "GID"));
    // Compares with the string inside the variant where it is one, without making a copy; other
    // types are converted first.
    const bool same = stored.typeId() != QMetaType::QString ? stored.toString() == gid : *static_cast<const QString*>(stored.constData()) == gid;
    if (same) {
        // Remembers the object and stamp that matched, so the next check of the same unchanged
        // object takes the short way. This also moves the placing over to a new object standing
        // for the same stored row.
        stampedObject = &t;
        stamp = t.valueStamp();
    }
    return same;
}

// Returns the held group of the date's month, or a new empty one that is not yet in the map: the
// caller has to add it. insertIntoGroup, addAll and appendRows call this with m_groupsMonitor
// already held, so the lock must allow the same thread to take it again.
TLTransactionGroupPtr TLTransactionsByMonthModelController::group(const OptionalDate& date) const
{
    if (!date)
        return TLTransactionGroupByMonthModel::unknown();
    const qint64 key = monthKey(*date);
    {
        std::lock_guard lock(m_groupsMonitor);
        auto it = m_transactionByGroup.find(key);
        if (it != m_transactionByGroup.end())
            return it->second;
    }
    return std::make_shared<TLTransactionGroupByMonthModel>(key, monthName(key, monthKey(Date::now())));
}

QString TLTransactionsByMonthModelController::monthName(qint64 key, qint64 today)
{
    // Undoes monthKey. One is subtracted first because December is month 12: for December 2024 the
    // key is 24300, (24300 - 1) / 12 gives 2024 and the month is 12, whereas 24300 / 12 would give
    // 2025 and month 0.
    const int year = int((key - 1) / 12);
    const int month = int(key - qint64(year) * 12);
    const int todayYear = int((today - 1) / 12);
    const int todayMonth = int(today - qint64(todayYear) * 12);
    if (year == todayYear && month == todayMonth)
        return LSTR(QStringLiteral("THIS_MONTH"));
    if (year == todayYear && todayMonth == month + 1)
        return LSTR(QStringLiteral("LAST_MONTH"));
    if (year == todayYear)
        return DateHelper::monthName(month);
    return QStringLiteral("%1, %2").arg(DateHelper::monthName(month)).arg(year);
}

// Names such as "this month" depend on today's date but are fixed when a group is made. Once the
// month has turned, this answers false and replaceRows builds the groups anew with fresh names.
bool TLTransactionsByMonthModelController::groupNamesHold() const
{
    const qint64 today = monthKey(Date::now());
    for (const auto& [key, g] : m_transactionByGroup)
        if (key != kUnknownNumber && g->name() != monthName(key, today))
            return false;
    return true;
}

// The index of a group's name in the flat list: each group shown before it takes one line for its
// name and one for each row. After groups of 3 and 2 rows the answer is 4 + 3 = 7. The group's own
// rows are not counted, so it may be called before or after they change. An absent key gives the
// length of the whole list.
size_t TLTransactionsByMonthModelController::headerPosition(qint64 key) const
{
    size_t position = 0;
    auto count = [&](const auto& entry) {
        if (entry.first == key)
            return true;
        position += 1 + entry.second->objects().size();
        return false;
    };
    if (m_isAscending) {
        for (auto it = m_transactionByGroup.begin(); it != m_transactionByGroup.end(); ++it)
            if (count(*it))
                break;
    } else {
        for (auto it = m_transactionByGroup.rbegin(); it != m_transactionByGroup.rend(); ++it)
            if (count(*it))
                break;
    }
    return position;
}

// transactions() hands the cached list itself to callers. Before it is edited in place it is
// copied if somebody else still holds it, so a list once handed out does not change under its
// reader.
void TLTransactionsByMonthModelController::detachCache()
{
    if (m_flatCache && m_flatCache.use_count() > 1)
        m_flatCache = std::make_shared<std::vector<TLModelItem>>(*m_flatCache);
}

// Files one row in its month at its sorted place. The caller holds m_groupsMonitor. A current flat
// cache is patched at the same spot, which spares building the whole list for a single addition; a
// stale one is left for transactions() to rebuild.
void TLTransactionsByMonthModelController::insertIntoGroup(const ObjectPtr& transaction)
{
    const OptionalDate date = dateOfObject(transaction);
    TLTransactionGroupPtr g;
    bool isNew = false;
    if (!date) {
        // Transactions without a date are held in a group of this model that
        // carries the unknown group's number and name.
        auto it = m_transactionByGroup.find(kUnknownNumber);
        if (it == m_transactionByGroup.end()) {
            g = std::make_shared<TLTransactionGroupByMonthModel>(kUnknownNumber, kUnknownName);
            isNew = true;
        } else {
            g = it->second;
        }
    } else {
        g = group(date);
        isNew = m_transactionByGroup.find(g->number()) == m_transactionByGroup.end();
    }
    if (isNew)
        m_transactionByGroup.emplace(g->number(), g);
    auto& list = g->objects();
    void* context = sortContext(m_isAscending);
    // upper_bound puts the row after any that compare equal, and compares in the display
    // direction, the order the group is kept in.
    const auto at = std::upper_bound(list.begin(), list.end(), transaction, [context](const ObjectPtr& a, const ObjectPtr& b) {
        return sortTransactionsByDate(a.get(), b.get(), context) < 0;
    });
    const size_t index = size_t(at - list.begin());
    list.insert(at, transaction);
    ++m_st;
    if (auto placing = placingOf(transaction.get()))
        m_placed.insert_or_assign(transaction.get(), std::move(*placing));
    // m_order holds pointers to placings of the rows as they stood, so any change of rows has to
    // withdraw it.
    m_orderHolds = false;
    if (m_flatCache && !m_isChanged) {
        detachCache();
        const size_t header = headerPosition(g->number());
        auto& flat = *m_flatCache;
        if (isNew) {
            flat.insert(flat.begin() + qsizetype(header), {TLModelItem(g->name()), TLModelItem(transaction)});
        } else {
            // Skips the group's name and the rows before the new one: with the name at 7 and index
            // 2 the row goes in at 10.
            flat.insert(flat.begin() + qsizetype(header + 1 + index), TLModelItem(transaction));
        }
    } else {
        m_isChanged = true;
    }
}

// Takes out every occurrence of the object and, if that empties its month, the month too. Answers
// false, leaving everything as it was, when no group holds it. The caller holds m_groupsMonitor.
bool TLTransactionsByMonthModelController::removeFromGroup(const ObjectPtr& transaction)
{
    const OptionalDate date = dateOfObject(transaction);
    auto holds = [&transaction](const TLTransactionGroupPtr& g) {
        return std::find(g->objects().begin(), g->objects().end(), transaction) != g->objects().end();
    };
    // The month of the object's present date is tried first, as it is nearly free; the search
    // through all groups is only the fallback.
    auto it = m_transactionByGroup.find(date ? monthKey(*date) : kUnknownNumber);
    if (it == m_transactionByGroup.end() || !holds(it->second)) {
        // A transaction whose date was changed is still filed under the month
        // it had when it was added.
        it = std::find_if(m_transactionByGroup.begin(), m_transactionByGroup.end(), [&](const auto& entry) { return holds(entry.second); });
        if (it == m_transactionByGroup.end())
            return false;
    }
    const qint64 key = it->first;
    auto& list = it->second->objects();
    const bool keepCache = m_flatCache && !m_isChanged;
    size_t header = 0;
    if (keepCache) {
        detachCache();
        // Has to be worked out before rows go, while groups and flat list still agree.
        header = headerPosition(key);
    }
    bool removed = false;
    // Runs from the back so that indexes still to be visited stay valid in the group and in the
    // flat list alike: of rows 1 and 3, erasing 3 first leaves 1 where it was.
    for (size_t i = list.size(); i-- > 0;) {
        if (list[i] != transaction)
            continue;
        list.erase(list.begin() + qsizetype(i));
        if (keepCache)
            m_flatCache->erase(m_flatCache->begin() + qsizetype(header + 1 + i));
        --m_st;
        removed = true;
    }
    if (removed) {
        m_placed.erase(transaction.get());
        m_orderHolds = false;
    }
    // A month without rows must not leave its name behind. Its rows are already out of the flat
    // list, so the name alone remains at header.
    if (list.empty()) {
        m_transactionByGroup.erase(it);
        if (keepCache)
            m_flatCache->erase(m_flatCache->begin() + qsizetype(header));
    }
    if (!keepCache)
        m_isChanged = true;
    return removed;
}

void TLTransactionsByMonthModelController::addObject(const TLModelItem& object)
{
    changeOne(object, true);
}

void TLTransactionsByMonthModelController::removeObject(const TLModelItem& object)
{
    changeOne(object, false);
}

void TLTransactionsByMonthModelController::changeOne(const TLModelItem& object, bool adding)
{
    if (!m_isSortByDate) {
        if (adding)
            TLModelController::addObject(object);
        else
            TLModelController::removeObject(object);
        return;
    }
    // An item that carries no object, such as a month name, changes nothing and is not announced.
    const ObjectPtr transaction = itemObject(object);
    if (!transaction)
        return;
    {
        std::lock_guard lock(m_groupsMonitor);
        if (adding)
            insertIntoGroup(transaction);
        else
            removeFromGroup(transaction);
    }
    fireChanges();
}

void TLTransactionsByMonthModelController::addObjectsFromArray(const std::vector<TLModelItem>& array)
{
    if (!m_isSortByDate) {
        TLModelController::addObjectsFromArray(array);
        return;
    }
    std::vector<ObjectPtr> objects;
    objects.reserve(array.size());
    for (const auto& item : array)
        if (ObjectPtr transaction = itemObject(item))
            objects.push_back(std::move(transaction));
    {
        std::lock_guard lock(m_groupsMonitor);
        addAll(std::span<const ObjectPtr>(objects));
    }
    fireChanges();
}

// The caller holds m_groupsMonitor. The flat list is dropped rather than patched, since many rows
// may have moved.
template <class Ptr>
void TLTransactionsByMonthModelController::addAll(std::span<const Ptr> objects)
{
    // The same result as adding one by one: each touched group is put back
    // in order once, with every key read once. A search answers in the
    // order the groups keep (by date, in the same direction), so a group
    // filled from it in answer order is in order already: that is checked on
    // the placing values just read, and only a group out of order, or one
    // that held rows before, is sorted.
    struct Touched {
        TLTransactionGroupPtr group;
        // Points into m_placed, whose entries stay at their address while others are added.
        const Placing* last = nullptr;
        bool inOrder = true;
    };
    std::vector<Touched> touched;
    std::unordered_map<const TLTransactionGroupByMonthModel*, size_t> seen;
    for (const auto& transaction : objects) {
        auto placing = placingOf(transaction.get());
        const OptionalDate date = !placing ? dateOfObject(transaction) : placing->optionalDate();
        TLTransactionGroupPtr g;
        const qint64 key = date ? monthKey(*date) : kUnknownNumber;
        auto it = m_transactionByGroup.find(key);
        if (it != m_transactionByGroup.end()) {
            g = it->second;
        } else {
            g = date ? group(date) : std::make_shared<TLTransactionGroupByMonthModel>(kUnknownNumber, kUnknownName);
            m_transactionByGroup.emplace(key, g);
        }
        auto [at, isNew] = seen.try_emplace(g.get(), touched.size());
        // A group that already held rows starts as out of order, because the new rows are pushed
        // behind the old ones without comparing the two.
        if (isNew)
            touched.push_back({g, nullptr, g->objects().empty()});
        Touched& t = touched[at->second];
        g->objects().push_back(transaction);
        ++m_st;
        if (placing) {
            const Placing& placed = m_placed.insert_or_assign(transaction.get(), std::move(*placing)).first->second;
            if (t.inOrder && t.last) {
                // The date order puts the later row first when descending.
                const int c = comparePlacings(*t.last, placed);
                t.inOrder = m_isAscending ? c <= 0 : c >= 0;
            }
            t.last = &placed;
        } else {
            // Without placing values the order cannot be checked here, so the group is sorted.
            t.inOrder = false;
        }
    }
    for (const auto& t : touched)
        if (!t.inOrder)
            TransactionSort::sortTransactions(t.group->objects(), TransactionSort::Field::Date, m_isAscending);
    m_orderHolds = false;
    m_isChanged = true;
    m_flatCache.reset();
}

bool TLTransactionsByMonthModelController::replaceObjects(const std::vector<ObjectPtr>& objects)
{
    return replaceRows(std::span<const ObjectPtr>(objects));
}

bool TLTransactionsByMonthModelController::replaceObjects(std::span<const std::shared_ptr<Transaction>> transactions)
{
    return replaceRows(transactions);
}

// Makes the model hold exactly the given answer, and tells whether rows were added, removed or
// placed again. In date order it first tries to lay the answer over the held rows, and falls back
// to building everything anew. False can still come with an announced change: when rows were
// merely read again as new objects, these are swapped in and the places stay.
template <class Ptr>
bool TLTransactionsByMonthModelController::replaceRows(std::span<const Ptr> objects)
{
    if (!m_isSortByDate) {
        clear();
        TLModelController::addObjectsFromArray(toItems(std::vector<ObjectPtr>(objects.begin(), objects.end())));
        return true;
    }
    bool moved = true;
    {
        std::lock_guard lock(m_groupsMonitor);
        // Rows held once each, every one with its placing values, under the
        // names their months have today: the answer can be laid over them.
        // Otherwise, or when much changed, it is placed anew.
        bool overlay = size_t(m_st) == m_placed.size() && groupNamesHold();
        // Each pass has its own number, so the seen and kept marks of earlier passes lapse without
        // being reset.
        const uint32_t answer = ++m_answers;
        // The limit for changing rows singly: at least 32, or a sixteenth of the answer. For 1600
        // rows it is 100; beyond that a rebuild is used.
        const size_t most = std::max<size_t>(32, objects.size() / 16);
        std::vector<ObjectPtr> incoming;  // new, or placed by values that changed since
        // Held rows by stored key, made when the answer first brings an
        // object not held: a stored row read again is a new object of the
        // same row, and takes the held one's place when it is placed by the
        // same values.
        std::unordered_map<uint64_t, const Object*> heldByKey;
        bool keysIndexed = false;
        std::vector<std::pair<const Object*, ObjectPtr>> renewed;
        if (overlay && !m_orderHolds) {
            // Lists the held rows in display order with their placings. An answer in the same
            // order can then be matched by stepping along, with a lookup in m_placed only where
            // the two differ. It is kept for the next answer while no row changes.
            m_order.clear();
            m_order.reserve(m_placed.size());
            auto note = [this](const TLTransactionGroupPtr& g) {
                for (const auto& o : g->objects())
                    if (auto held = m_placed.find(o.get()); held != m_placed.end())
                        m_order.emplace_back(o.get(), &held->second);
            };
            if (m_isAscending)
                for (auto it = m_transactionByGroup.begin(); it != m_transactionByGroup.end(); ++it)
                    note(it->second);
            else
                for (auto it = m_transactionByGroup.rbegin(); it != m_transactionByGroup.rend(); ++it)
                    note(it->second);
            m_orderHolds = true;
        }
        size_t next = 0;  // in m_order
        size_t kept = 0;
        for (size_t i = 0; i < objects.size() && overlay; ++i) {
            const Ptr& o = objects[i];
            if (!o) {
                overlay = false;
                break;
            }
            Placing* placing = nullptr;
            if (next < m_order.size() && m_order[next].first == o.get()) {
                placing = m_order[next].second;
                ++next;
            } else if (auto held = m_placed.find(o.get()); held != m_placed.end()) {
                placing = &held->second;
            }
            const Object* renewing = nullptr;
            if (!placing) {
                // Only a saved transaction can stand for a held row; an unsaved one has no stored
                // key and counts as new.
                if (const auto key = storedKeyOf(o.get()); key && dynamic_cast<const Transaction*>(o.get())) {
                    if (!keysIndexed) {
                        keysIndexed = true;
                        heldByKey.reserve(m_placed.size());
                        for (const auto& entry : m_placed)
                            if (const auto k = storedKeyOf(entry.first))
                                heldByKey.emplace(*k, entry.first);
                    }
                    if (auto same = heldByKey.find(*key); same != heldByKey.end()) {
                        renewing = same->second;
                        placing = &m_placed.find(renewing)->second;
                        if (next < m_order.size() && m_order[next].first == renewing)
                            ++next;
                    }
                }
            }
            if (placing) {
                // Also catches two different objects of the same stored row, as both lead to the
                // same placing.
                if (placing->seen == answer) {
                    overlay = false;  // twice in the answer
                    break;
                }
                placing->seen = answer;
                // Only transactions are placed by their values.
                if (placing->holdsFor(*static_cast<const Transaction*>(o.get()))) {
                    placing->kept = answer;
                    ++kept;
                    if (renewing)
                        renewed.emplace_back(renewing, o);
                    continue;
                }
            } else if (std::find(incoming.begin(), incoming.end(), o) != incoming.end()) {
                overlay = false;
                break;
            }
            // Reached by new rows and by held ones whose placing values changed. The latter are
            // not marked kept, so they are taken out below and then inserted at their new place.
            incoming.push_back(o);
            overlay = incoming.size() <= most;
        }
        // Every held row not kept leaves: gone from the answer, or placed again.
        const size_t leaving = size_t(m_st) - kept;
        // A row placed again counts both as leaving and as incoming, hence the allowance. With a
        // limit of 100, 90 rows gone and 40 placed again make 130 leaving, within 100 + 40.
        overlay = overlay && leaving <= most + incoming.size();
        // The answer is what is already held: the flat list stays valid and no change is
        // announced.
        if (overlay && incoming.empty() && leaving == 0 && renewed.empty())
            return false;
        if (overlay) {
            // The placing moves to the new object with its kept mark, so the pass below does not
            // count the swapped row as leaving.
            for (const auto& [old, now] : renewed)
                renewRow(old, now);
            // Gathered first, because removeFromGroup erases from the very groups being walked.
            std::vector<ObjectPtr> outgoing;
            outgoing.reserve(leaving);
            for (const auto& [key, g] : m_transactionByGroup)
                for (const auto& o : g->objects()) {
                    auto held = m_placed.find(o.get());
                    if (held == m_placed.end() || held->second.kept != answer)
                        outgoing.push_back(o);
                }
            // Removal has to come before insertion: a row placed again is the same object in both
            // lists, and removeFromGroup would take out its new copy as well.
            for (const auto& o : outgoing)
                removeFromGroup(o);
            for (const auto& o : incoming)
                insertIntoGroup(o);
            moved = !incoming.empty() || leaving > 0;
        } else {
            m_st = 0;
            m_transactionByGroup.clear();
            m_placed.clear();
            m_orderHolds = false;
            addAll(objects);
        }
    }
    setCache(nullptr);
    fireChanges();
    return moved;
}

bool TLTransactionsByMonthModelController::appendObjects(const std::vector<ObjectPtr>& objects, std::vector<TLModelItem>* appended)
{
    return appendRows(std::span<const ObjectPtr>(objects), appended);
}

bool TLTransactionsByMonthModelController::appendObjects(std::span<const std::shared_ptr<Transaction>> transactions,
                                                         std::vector<TLModelItem>* appended)
{
    return appendRows(transactions, appended);
}

// Adds the next rows of a list that is already in display order. As long as each row belongs at
// the end, it is pushed there without sorting, and appended receives the lines added to the flat
// list, month names included. The first row that does not fit ends this: that row and the rest go
// through addAll, appended is emptied and the answer is false, telling the caller to read the
// whole list again.
template <class Ptr>
bool TLTransactionsByMonthModelController::appendRows(std::span<const Ptr> objects, std::vector<TLModelItem>* appended)
{
    if (appended)
        appended->clear();
    if (!m_isSortByDate) {
        TLModelController::addObjectsFromArray(toItems(std::vector<ObjectPtr>(objects.begin(), objects.end())));
        return false;
    }
    bool atEnd = true;
    {
        std::lock_guard lock(m_groupsMonitor);
        // The last group in display order and the placing of its last row.
        TLTransactionGroupPtr tail;
        const Placing* last = nullptr;
        if (!m_transactionByGroup.empty()) {
            // The map runs from the lowest key up, so the group shown last is its last entry when
            // ascending and its first when descending.
            tail = m_isAscending ? m_transactionByGroup.rbegin()->second : m_transactionByGroup.begin()->second;
            if (!tail->objects().empty()) {
                auto held = m_placed.find(tail->objects().back().get());
                if (held == m_placed.end())
                    atEnd = false;
                else
                    last = &held->second;
            }
        }
        const bool keepFlat = m_flatCache && !m_isChanged;
        if (keepFlat)
            detachCache();
        size_t i = 0;
        for (; i < objects.size() && atEnd; ++i) {
            const Ptr& o = objects[i];
            auto placing = o ? placingOf(o.get()) : std::nullopt;
            if (!placing) {
                atEnd = false;
                break;
            }
            const OptionalDate date = placing->optionalDate();
            const qint64 key = date ? monthKey(*date) : kUnknownNumber;
            const bool sameGroup = tail && tail->number() == key;
            if (sameGroup && last) {
                // The date order puts the later row first when descending.
                const int c = comparePlacings(*last, *placing);
                if (m_isAscending ? c > 0 : c < 0) {
                    atEnd = false;
                    break;
                }
            } else if (!sameGroup && tail && (m_isAscending ? key < tail->number() : key > tail->number())) {
                atEnd = false;
                break;
            }
            // A row held already is placed as an addition places it.
            auto [entry, fresh] = m_placed.try_emplace(o.get(), std::move(*placing));
            if (!fresh) {
                atEnd = false;
                break;
            }
            last = &entry->second;
            if (!sameGroup) {
                tail = key == kUnknownNumber ? std::make_shared<TLTransactionGroupByMonthModel>(kUnknownNumber, kUnknownName) : group(date);
                m_transactionByGroup.emplace(key, tail);
                if (keepFlat)
                    m_flatCache->emplace_back(tail->name());
                if (appended)
                    appended->emplace_back(tail->name());
            }
            tail->objects().push_back(o);
            ++m_st;
            if (keepFlat)
                m_flatCache->emplace_back(ObjectPtr(o));
            if (appended)
                appended->emplace_back(ObjectPtr(o));
        }
        if (!keepFlat) {
            m_isChanged = true;
            m_flatCache.reset();
        }
        m_orderHolds = false;
        if (!atEnd) {
            if (appended)
                appended->clear();
            // Rows before i are already placed and stay; starting from i keeps them from being
            // added twice.
            addAll(objects.subspan(i));
        }
    }
    fireChanges();
    return atEnd;
}

// Makes room for the placings ahead of a large load, sparing repeated rehashing; it changes no
// rows.
void TLTransactionsByMonthModelController::reserveRows(size_t rows)
{
    std::lock_guard lock(m_groupsMonitor);
    m_placed.reserve(rows);
}

// Swaps a held object for a newly read one of the same row, in the same position, which is right
// only because holdsFor has found equal placing values. The caller holds m_groupsMonitor, and old
// must be in m_placed, as its entry is used without a check.
void TLTransactionsByMonthModelController::renewRow(const Object* old, const ObjectPtr& now)
{
    auto node = m_placed.extract(old);
    const Placing& placed = node.mapped();
    const qint64 key = placed.hasDate() ? monthKey(Date(placed.date)) : kUnknownNumber;
    auto holdsOld = [old](const ObjectPtr& o) { return o.get() == old; };
    auto g = m_transactionByGroup.find(key);
    if (g == m_transactionByGroup.end() || std::none_of(g->second->objects().begin(), g->second->objects().end(), holdsOld))
        g = std::find_if(m_transactionByGroup.begin(), m_transactionByGroup.end(),
                         [&](const auto& entry) { return std::any_of(entry.second->objects().begin(), entry.second->objects().end(), holdsOld); });
    if (g != m_transactionByGroup.end())
        std::replace_if(g->second->objects().begin(), g->second->objects().end(), holdsOld, now);
    // Changing the key on the extracted node keeps the placing as it is instead of copying it.
    node.key() = now.get();
    m_placed.insert(std::move(node));
    m_orderHolds = false;
    // The flat list is made again from the groups when next asked for.
    m_isChanged = true;
    m_flatCache.reset();
}

void TLTransactionsByMonthModelController::removeObjectsFromArray(const std::vector<TLModelItem>& array)
{
    if (!m_isSortByDate) {
        TLModelController::removeObjectsFromArray(array);
        return;
    }
    {
        std::lock_guard lock(m_groupsMonitor);
        for (const auto& item : array)
            if (const ObjectPtr transaction = itemObject(item))
                removeFromGroup(transaction);
    }
    fireChanges();
}

// One line for each group's name and one for each row, in display order. The caller holds
// m_groupsMonitor.
std::vector<TLModelItem> TLTransactionsByMonthModelController::buildFlatList() const
{
    std::vector<TLModelItem> flat;
    flat.reserve(size_t(m_st) + m_transactionByGroup.size());
    auto append = [&](const TLTransactionGroupPtr& g) {
        flat.emplace_back(g->name());
        for (const auto& o : g->objects())
            flat.emplace_back(o);
    };
    forEachGroupInOrder(m_transactionByGroup, m_isAscending, append);
    return flat;
}

// The returned list is shared with the cache and costs no copy while nothing changed. Without
// sorting by date there are no month names, and a new copy of the base list is made on each call.
std::shared_ptr<const std::vector<TLModelItem>> TLTransactionsByMonthModelController::transactions()
{
    std::lock_guard lock(m_groupsMonitor);
    if (m_flatCache && !m_isChanged)
        return m_flatCache;
    if (!m_isSortByDate)
        return std::make_shared<const std::vector<TLModelItem>>(objects());
    m_flatCache = std::make_shared<std::vector<TLModelItem>>(buildFlatList());
    m_isChanged = false;
    return m_flatCache;
}

// Despite its name this empties nothing: it returns the rows in display order without the month
// names.
std::vector<TLModelItem> TLTransactionsByMonthModelController::clearObjects() const
{
    if (!m_isSortByDate)
        return objects();
    std::lock_guard lock(m_groupsMonitor);
    std::vector<TLModelItem> out;
    out.reserve(size_t(m_st));
    auto append = [&](const TLTransactionGroupPtr& g) {
        for (const auto& o : g->objects())
            out.emplace_back(o);
    };
    forEachGroupInOrder(m_transactionByGroup, m_isAscending, append);
    return out;
}

// The position counts month names as lines, so it fits the list from transactions() but not the
// one from clearObjects(). An absent object gives -1.
qint64 TLTransactionsByMonthModelController::indexOfObject(const TLModelItem& object)
{
    const auto flat = transactions();
    const auto it = std::find(flat->begin(), flat->end(), object);
    return it == flat->end() ? -1 : qint64(it - flat->begin());
}

void TLTransactionsByMonthModelController::clear()
{
    // The base model is emptied silently, so that listeners hear of one change, after both stores
    // are empty.
    disableNotifications();
    TLModelController::clear();
    enableNotifications();
    {
        std::lock_guard lock(m_groupsMonitor);
        m_st = 0;
        m_isChanged = true;
        m_flatCache.reset();
        m_transactionByGroup.clear();
        m_placed.clear();
        m_orderHolds = false;
    }
    fireChanges();
}

// Counts rows only; the flat list is longer by one line for each month.
qint64 TLTransactionsByMonthModelController::count() const
{
    if (m_isSortByDate) {
        std::lock_guard lock(m_groupsMonitor);
        return m_st;
    }
    return TLModelController::count();
}
