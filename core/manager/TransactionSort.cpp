/*
 * Orders transactions, scheduled transactions and report records by category text, payee,
 * description, check number, date or dollar value, with the GID settling ties. There are two
 * routes to the same order: comparison functions that take two objects and a direction packed in a
 * pointer, and sortRows, which reads each object once into a SortRow, turns shared texts into
 * ranks and sorts the rows. Because both are handed to the report sort when the library loads, a
 * rule changed in one route has to be changed in the other as well. A descending sort mostly swaps
 * the two operands rather than negating the result.
 */
#include "core/manager/TransactionSort.h"

#include "core/foundation/CurrencyConverter.h"
#include "core/model/StringsHelper.h"
#include "core/model/TransactionSortAddition.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/Payee.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionCodes.h"
#include "platform/store/FetchRequest.h"

#include "platform/foundation/Collation.h"
#include "platform/foundation/Locale.h"

#include <unicode/coll.h>
#include <unicode/unistr.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <QHash>

namespace {

// Only the low byte of the pointer value counts: 1 means ascending, while 0 and also 256 mean
// descending. The pointer is a packed flag and is not dereferenced.
bool ascendingFrom(void* context)
{
    return (static_cast<unsigned>(reinterpret_cast<quintptr>(context)) & 0xFFu) != 0;
}

// Values of a non-transaction object (a scheduled transaction, a report
// record) by key path.
QVariant keyValue(const Object* o, const QString& keyPath)
{
    // Both casts fail on a null object, so it ends as an invalid variant, which the key functions
    // below treat as an absent key.
    if (auto record = dynamic_cast<const ReportTransactionRecord*>(o))
        return record->valueForKeyPath(keyPath);
    if (auto managed = dynamic_cast<const ManagedObject*>(o))
        return ::valueForKeyPath(managed, keyPath);
    return {};
}

const Transaction* asTransaction(const Object* o)
{
    return dynamic_cast<const Transaction*>(o);
}

QString gidOf(const Object* o)
{
    if (!o)
        return {};
    if (auto s = dynamic_cast<const SyncObject*>(o))
        return s->GID();
    return keyValue(o, QStringLiteral("GID")).toString();
}

// Absent and empty are different keys: an invalid or null variant gives no key, while an empty
// text is a key and sorts after the absent ones.
std::optional<QString> textKey(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    return v.toString();
}

std::optional<double> dateKey(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

// A transaction has a key even when its category list is empty; other objects have none and so
// group together at the absent end.
std::optional<QString> categoryKey(const Object* o)
{
    if (auto t = asTransaction(o))
        return StringsHelper::transactionCellCategoriesString(t->categoriesArray());
    return std::nullopt;
}

std::optional<QString> payeeKey(const Object* o)
{
    if (auto t = asTransaction(o)) {
        auto payee = t->payee();
        if (!payee)
            return std::nullopt;
        // A payee without a name still counts as present, with an empty key. It therefore sorts
        // apart from rows that have no payee.
        return payee->name().isNull() ? QStringLiteral("") : payee->name();
    }
    if (auto s = dynamic_cast<const ScheduledTransactionHandler*>(o)) {
        auto payee = s->payee();
        if (!payee)
            return std::nullopt;
        return payee->name().isNull() ? QStringLiteral("") : payee->name();
    }
    return textKey(keyValue(o, QStringLiteral("payee.name")));
}

std::optional<QString> descriptionKey(const Object* o)
{
    std::optional<QString> d;
    if (auto t = asTransaction(o)) {
        const QString desc = t->desc();
        if (!desc.isNull())
            d = desc;
    } else {
        d = textKey(keyValue(o, QStringLiteral("desc")));
    }
    // A no-break space compares like an ordinary one, so two descriptions differing only in that
    // fall through to the GID.
    if (d)
        d->replace(QChar(0x00A0), QLatin1Char(' '));
    return d;
}

std::optional<QString> checkbookKey(const Object* o)
{
    if (auto t = asTransaction(o)) {
        const QString n = t->checkbookNumber();
        return n.isNull() ? std::nullopt : std::optional<QString>(n);
    }
    return textKey(keyValue(o, QStringLiteral("checkbookNumber")));
}

std::optional<double> dateOf(const Object* o)
{
    if (auto t = asTransaction(o)) {
        const OptionalDate d = t->date();
        return d ? std::optional<double>(d->timeIntervalSince1970()) : std::nullopt;
    }
    return dateKey(keyValue(o, QStringLiteral("date")));
}

std::optional<double> creationDateOf(const Object* o)
{
    if (auto t = asTransaction(o)) {
        const OptionalDate d = t->objectCreationDate();
        return d ? std::optional<double>(d->timeIntervalSince1970()) : std::nullopt;
    }
    return dateKey(keyValue(o, QStringLiteral("objectCreationDate")));
}

bool isRefund(const Object* o)
{
    if (auto t = asTransaction(o))
        return t->type() == TransactionKind::Refund;
    return keyValue(o, QStringLiteral("type")).toInt() == 8;
}

// Finder-style order: digit runs by numeric value, case ignored, in the
// user's locale. One collator per thread, made again when the locale changes.
icu::Collator* finderCollator()
{
    return platform::threadCollator(platform::CollatorKind::NumericSecondary);
}

icu::UnicodeString toUnicode(const QString& s)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(s.utf16()), static_cast<int32_t>(s.size()));
}

int finderCompare(const QString& x, const QString& y)
{
    icu::Collator* c = finderCollator();
    // Without a collator, digit runs lose their numeric order: the plain comparison puts 10 before
    // 9, whereas the collator puts 9 first.
    if (!c)
        return x.compare(y, Qt::CaseInsensitive);
    UErrorCode status = U_ZERO_ERROR;
    return static_cast<int>(c->compare(toUnicode(x), toUnicode(y), status));
}

// The collation key of a text: comparing two keys bytewise gives finderCompare.
std::string finderSortKey(const QString& x)
{
    icu::Collator* c = finderCollator();
    if (!c)
        return x.toCaseFolded().toStdString();
    const icu::UnicodeString u = toUnicode(x);
    std::string key(64, '\0');
    // getSortKey returns the length it needs, closing zero included, even when the buffer is too
    // small. A key of 80 bytes thus does not fit the 64 given at first, and the second call fills
    // a buffer of exactly the needed size.
    int32_t n = c->getSortKey(u, reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
    if (n > static_cast<int32_t>(key.size())) {
        key.assign(size_t(n), '\0');
        n = c->getSortKey(u, reinterpret_cast<uint8_t*>(key.data()), n);
    }
    key.resize(n > 0 ? size_t(n - 1) : 0);  // without the closing zero byte
    return key;
}

int sign(int c)
{
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int compareGID(const QString& x, const QString& y)
{
    return sign(x.compare(y, Qt::CaseSensitive));
}

// The shared frame: absent keys first, present keys compared, GID tie-break.
template <typename K, typename Cmp>
long frame(const std::optional<K>& k1, const std::optional<K>& k2, const QString& g1, const QString& g2, Cmp cmp)
{
    if (!k1 && !k2)
        return compareGID(g1, g2);
    // Absent first holds for the order of the arguments. The callers swap them for a descending
    // sort, so the rows without a key then end up last.
    if (!k1 || !k2)
        return k1 ? 1 : -1;
    const int c = sign(cmp(*k1, *k2));
    return c != 0 ? c : compareGID(g1, g2);
}

int caseInsensitive(const QString& x, const QString& y)
{
    return x.compare(y, Qt::CaseInsensitive);
}

long compareDates(const std::optional<double>& d1, const std::optional<double>& d2, const std::optional<double>& c1,
                  const std::optional<double>& c2, bool r1, bool r2, const QString& g1, const QString& g2)
{
    if (d1 && !d2)
        return 1;
    if (!d1 && d2)
        return -1;
    // Creation dates are consulted only when both dates exist and are equal, and a missing
    // creation date counts as 0, the start of 1970. With both dates absent the comparison goes
    // straight to the refund test.
    if (d1 && d2) {
        if (*d1 != *d2)
            return *d1 < *d2 ? -1 : 1;
        const double cc1 = c1.value_or(0), cc2 = c2.value_or(0);
        if (cc1 != cc2)
            return cc1 < cc2 ? -1 : 1;
    }
    // Of two rows still equal here, a refund ranks after a row that is not one; two of the same
    // kind go on to the GID.
    if (r1 && !r2)
        return 1;
    if (r2 && !r1)
        return -1;
    return compareGID(g1, g2);
}

// The pair that gives the dollar value of an object's amount.
std::pair<QString, double> amountPair(const Object* o)
{
    // Currency and amount have to come from the same side: the original amount goes with the
    // original currency, the booked amount with the account's. Mixing them would apply a rate to
    // the wrong number.
    if (auto t = asTransaction(o)) {
        const QString original = t->originalCurrency();
        if (!original.isEmpty())
            return {original, t->originalAmount()};
        auto account = t->account();
        return {account ? account->currencyName() : QString(), t->amount()};
    }
    const QString original = keyValue(o, QStringLiteral("originalCurrency")).toString();
    if (!original.isEmpty())
        return {original, keyValue(o, QStringLiteral("originalAmount")).toDouble()};
    return {keyValue(o, QStringLiteral("account.currencyName")).toString(), keyValue(o, QStringLiteral("amount")).toDouble()};
}

// The value of one unit of the source currency in the target currency; 0
// when the converter has no rate.
double unitRate(const QString& sourceCurrency, const QString& targetCurrency)
{
    // The converter takes the target currency first. A missing rate yields 0, so such an amount
    // sorts as zero instead of stopping the sort.
    return CurrencyConverter::convertCurrency(targetCurrency, sourceCurrency, 1.0).value_or(0.0);
}

// A positive result is at least one cent; others stay as they are.
double convertedWithRate(double rate, double amount)
{
    // For example, 5 units at a rate of 0.0001 give 0.0005, which is raised to 0.01, while -5
    // units give -0.0005 and stay there. A zero rate gives 0 and is not raised.
    const double x = rate * amount;
    if (x > 0)
        return std::max(x, 0.01);
    return x;
}

// Case folded per code point exactly as the case-insensitive text comparison
// folds while it compares (a high surrogate is kept, the low one carries the
// folded code point), so comparing two keys unit by unit gives its result.
QString foldedKey(const QString& text)
{
    QString key(text.size(), Qt::Uninitialized);
    const char16_t* in = reinterpret_cast<const char16_t*>(text.utf16());
    char16_t* out = reinterpret_cast<char16_t*>(key.data());
    char16_t last = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t ch = in[i];
        char32_t ucs4 = ch;
        // A pair is folded as one code point when its low half is reached. U+10400 is stored as
        // D801 DC00 and folds to U+10428; the loop has already written D801 unchanged and now
        // writes DC28.
        if (QChar::isLowSurrogate(ucs4) && QChar::isHighSurrogate(last))
            ucs4 = QChar::surrogateToUcs4(last, ch);
        // last takes the unfolded unit, because the next pass must recognise the pair as it stands
        // in the text.
        last = ch;
        const char32_t folded = QChar::toCaseFolded(ucs4);
        out[i] = QChar::requiresSurrogates(ucs4) ? QChar::lowSurrogate(folded) : char16_t(folded);
    }
    return key;
}

long compareAmounts(double va, double vb, bool ascending, const QString& ga, const QString& gb)
{
    if (va < vb)
        return ascending ? -1 : 1;
    if (va > vb)
        return ascending ? 1 : -1;
    return ascending ? compareGID(ga, gb) : compareGID(gb, ga);
}

} // namespace

extern "C" {

// The swap for a descending sort reaches the category texts but not the tie-break, which compares
// a with b in either direction. Rows with the same categories thus keep rising GIDs even when the
// categories run backwards; sortRows repeats this exception.
long sortTransactionsByCategoryName(const Object* a, const Object* b, void* context)
{
    const bool asc = ascendingFrom(context);
    const Object* first = asc ? a : b;
    const Object* second = asc ? b : a;
    const auto k1 = categoryKey(first), k2 = categoryKey(second);
    if (!k1 && !k2)
        return compareGID(gidOf(a), gidOf(b));
    if (!k1 || !k2)
        return k1 ? 1 : -1;
    const int c = sign(caseInsensitive(*k1, *k2));
    return c != 0 ? c : compareGID(gidOf(a), gidOf(b));
}

// Here the operands are swapped for the GIDs too, so a descending sort is the full reverse of an
// ascending one, with the rows without a payee last.
long sortTransactionsByPayeeName(const Object* a, const Object* b, void* context)
{
    const bool asc = ascendingFrom(context);
    const Object* first = asc ? a : b;
    const Object* second = asc ? b : a;
    return frame(payeeKey(first), payeeKey(second), gidOf(first), gidOf(second), caseInsensitive);
}

long sortTransactionsByDescription(const Object* a, const Object* b, void* context)
{
    const bool asc = ascendingFrom(context);
    const Object* first = asc ? a : b;
    const Object* second = asc ? b : a;
    return frame(descriptionKey(first), descriptionKey(second), gidOf(first), gidOf(second), caseInsensitive);
}

long sortTransactionsByCheckbookNumber(const Object* a, const Object* b, void* context)
{
    const bool asc = ascendingFrom(context);
    const Object* first = asc ? a : b;
    const Object* second = asc ? b : a;
    return frame(checkbookKey(first), checkbookKey(second), gidOf(first), gidOf(second), finderCompare);
}

long sortTransactionsByDate(const Object* a, const Object* b, void* context)
{
    const bool asc = ascendingFrom(context);
    const Object* first = asc ? a : b;
    const Object* second = asc ? b : a;
    return compareDates(dateOf(first), dateOf(second), creationDateOf(first), creationDateOf(second), isRefund(first), isRefund(second),
                        gidOf(first), gidOf(second));
}

long sortTransactionsByAbsAmount(const Object* a, const Object* b, void* context)
{
    return compareAmounts(TransactionSort::absAmountInUSD(a), TransactionSort::absAmountInUSD(b), ascendingFrom(context), gidOf(a), gidOf(b));
}

double convertFromCurrencyReal(const QString& sourceCurrency, const QString& targetCurrency, double amount)
{
    // Equal currencies bypass the one-cent minimum: 0.004 stays 0.004 here but would become 0.01
    // at a rate of 1 between two different currencies.
    if (sourceCurrency == targetCurrency)
        return amount;
    return convertedWithRate(unitRate(sourceCurrency, targetCurrency), amount);
}

double convertFromCurrency(const QString& sourceCurrency, const QString& targetCurrency, double amount)
{
    // The sign is dropped after the conversion, so a tiny negative amount keeps its size while the
    // same positive amount in a foreign currency has been raised to a cent.
    return std::fabs(convertFromCurrencyReal(sourceCurrency, targetCurrency, amount));
}

} // extern "C"

double TransactionSort::absAmountInUSD(const Object* object)
{
    if (!object)
        return 0;
    const auto [currency, amount] = amountPair(object);
    return convertFromCurrency(currency, QStringLiteral("USD"), amount);
}

TransactionCompareFunction TransactionSort::function(Field field)
{
    switch (field) {
    case Field::CategoryName: return &sortTransactionsByCategoryName;
    case Field::PayeeName: return &sortTransactionsByPayeeName;
    case Field::Description: return &sortTransactionsByDescription;
    case Field::Date: return &sortTransactionsByDate;
    case Field::AbsAmount: return &sortTransactionsByAbsAmount;
    case Field::CheckbookNumber: return &sortTransactionsByCheckbookNumber;
    }
    return &sortTransactionsByDate;
}

namespace {

// Keys that many rows share (payees, category lists, check numbers) are made
// once per sort and given a dense id; a sort then compares their ranks.
struct SharedKeys {
    std::vector<QString> texts;               // folded texts by id
    std::vector<std::string> collated;        // collation keys by id
    QHash<QString, uint32_t> textIds;
    QHash<QString, uint32_t> numberIds;       // check number -> id in collated
    std::unordered_map<std::string, std::optional<uint32_t>> categoryIds;  // by the row's category list
    // Keyed by address, which identifies a payee only while it lives; the struct is made for one
    // sort and dropped with it.
    std::unordered_map<const Object*, std::optional<uint32_t>> payeeIds;   // by payee
    QHash<QString, double> dollarRates;       // by currency

    // Expects text that has been folded already, so names differing only in case get one id. Ids
    // count up from 0 and index texts, which is why the id is taken from the size before the push.
    uint32_t textId(const QString& folded)
    {
        auto it = textIds.constFind(folded);
        if (it != textIds.constEnd())
            return *it;
        const uint32_t id = uint32_t(texts.size());
        texts.push_back(folded);
        textIds.insert(folded, id);
        return id;
    }

    std::optional<uint32_t> categoryKey(const Object* o)
    {
        auto t = asTransaction(o);
        if (!t)
            return std::nullopt;
        const auto categories = t->categoriesArray();
        // The list's pointers are packed into a byte string as a lookup key, so the display text
        // is built once per distinct sequence. The same categories in another order make a second
        // entry, which may still lead to the same text id.
        std::string list(categories.size() * sizeof(void*), '\0');
        for (size_t i = 0; i < categories.size(); ++i) {
            const void* p = categories[i].get();
            std::memcpy(list.data() + i * sizeof(void*), &p, sizeof(void*));
        }
        auto it = categoryIds.find(list);
        if (it == categoryIds.end())
            it = categoryIds.emplace(std::move(list), textId(foldedKey(StringsHelper::transactionCellCategoriesString(categories)))).first;
        return it->second;
    }

    std::optional<uint32_t> payeeKey(const Object* o)
    {
        const Object* payee = nullptr;
        if (auto t = asTransaction(o))
            payee = t->payee().get();
        else if (auto st = dynamic_cast<const ScheduledTransactionHandler*>(o))
            payee = st->payee().get();
        else {
            // The leading :: selects the free function; without it the name would mean this member
            // and call itself.
            auto k = ::payeeKey(o);
            return k ? std::optional<uint32_t>(textId(foldedKey(*k))) : std::nullopt;
        }
        if (!payee)
            return std::nullopt;
        auto it = payeeIds.find(payee);
        if (it == payeeIds.end())
            it = payeeIds.emplace(payee, textId(foldedKey(*::payeeKey(o)))).first;
        return it->second;
    }

    std::optional<uint32_t> checkbookKey(const Object* o)
    {
        const auto number = ::checkbookKey(o);
        if (!number)
            return std::nullopt;
        auto it = numberIds.constFind(*number);
        if (it != numberIds.constEnd())
            return *it;
        const uint32_t id = uint32_t(collated.size());
        // These ids number the collated list, not texts, so ranks has to be told which of the two
        // it serves.
        collated.push_back(finderSortKey(*number));
        numberIds.insert(*number, id);
        return id;
    }

    // Rank of each id: equal keys get equal ranks, rank order is key order.
    std::vector<uint32_t> ranks(bool byText) const
    {
        const size_t n = byText ? texts.size() : collated.size();
        std::vector<uint32_t> order(n);
        for (uint32_t i = 0; i < n; ++i)
            order[i] = i;
        auto less = [&](uint32_t x, uint32_t y) {
            // std::string compares its bytes as unsigned, which collation keys need, as their
            // bytes can exceed 127.
            return byText ? texts[x].compare(texts[y], Qt::CaseSensitive) < 0 : collated[x] < collated[y];
        };
        std::sort(order.begin(), order.end(), less);
        std::vector<uint32_t> rank(n);
        uint32_t r = 0;
        for (size_t k = 0; k < n; ++k) {
            // In sorted order, a neighbour that is not less is equal and shares the rank. Check
            // numbers A1, a1 and B2 have ids 0, 1 and 2 but ranks 0, 0 and 1 when case is ignored.
            if (k > 0 && less(order[k - 1], order[k]))
                ++r;
            rank[order[k]] = r;
        }
        return rank;
    }

    double absAmountInUSD(const Object* o)
    {
        if (!o)
            return 0;
        const auto [currency, amount] = amountPair(o);
        const QString usd = QStringLiteral("USD");
        // Dollars skip the one-cent minimum, as in convertFromCurrencyReal; the two have to agree.
        if (currency == usd)
            return std::fabs(amount);
        auto it = dollarRates.find(currency);
        // A missing rate is remembered too, as 0, so the converter is asked once per currency.
        if (it == dollarRates.end())
            it = dollarRates.insert(currency, unitRate(currency, usd));
        return std::fabs(convertedWithRate(*it, amount));
    }
};

// What the comparison reads of one row, read once per sort. The GID's first
// four UTF-16 units decide most GID comparisons without comparing texts.
struct SortRow {
    uint64_t gidPrefix = 0;
    double v1 = 0;            // date, or the dollar value
    double v2 = 0;            // creation date
    uint32_t key = 0;         // shared key id, then its rank
    // Position in the incoming list. It still leads to the row's GID, description and object after
    // the rows have been moved.
    uint32_t index = 0;
    bool hasKey = false;      // shared key, description or date present
    bool hasV2 = false;
    bool refund = false;
};

uint64_t gidPrefixOf(const QString& gid)
{
    uint64_t prefix = 0;
    const char16_t* g = reinterpret_cast<const char16_t*>(gid.utf16());
    // The first unit lands in the highest 16 bits, so comparing the integers orders like comparing
    // the units. A short GID is padded with zeros: AB gives 0x0041004200000000 and comes before
    // ABC.
    for (qsizetype k = 0; k < 4; ++k)
        prefix = (prefix << 16) | (k < gid.size() ? uint64_t(g[k]) : 0u);
    return prefix;
}

template <typename Ptr>
void sortRows(std::vector<Ptr>& list, TransactionSort::Field field, bool asc)
{
    using Field = TransactionSort::Field;
    const size_t n = list.size();
    std::vector<SortRow> rows(n);
    std::vector<QString> gids(n);
    std::vector<QString> descriptions(field == Field::Description ? n : 0);
    SharedKeys shared;
    for (size_t i = 0; i < n; ++i) {
        SortRow& r = rows[i];
        const Object* o = list[i].get();
        const Transaction* t = asTransaction(o);
        r.index = uint32_t(i);
        gids[i] = t ? t->GID() : gidOf(o);
        r.gidPrefix = gidPrefixOf(gids[i]);
        std::optional<uint32_t> key;
        switch (field) {
        case Field::CategoryName: key = shared.categoryKey(o); break;
        case Field::PayeeName: key = shared.payeeKey(o); break;
        case Field::CheckbookNumber: key = shared.checkbookKey(o); break;
        case Field::Description:
            if (auto k = descriptionKey(o)) {
                descriptions[i] = foldedKey(*k);
                r.hasKey = true;
            }
            break;
        case Field::Date:
            if (t) {
                if (const OptionalDate d = t->date()) {
                    r.hasKey = true;
                    r.v1 = d->timeIntervalSince1970();
                }
                if (const OptionalDate c = t->objectCreationDate()) {
                    r.hasV2 = true;
                    r.v2 = c->timeIntervalSince1970();
                }
                r.refund = t->type() == TransactionKind::Refund;
                // This leaves the switch, so the lookups by key path below serve the objects that
                // are not transactions.
                break;
            }
            if (auto d = dateOf(o)) {
                r.hasKey = true;
                r.v1 = *d;
            }
            if (auto c = creationDateOf(o)) {
                r.hasV2 = true;
                r.v2 = *c;
            }
            r.refund = isRefund(o);
            break;
        case Field::AbsAmount: r.v1 = shared.absAmountInUSD(o); break;
        }
        if (key) {
            r.hasKey = true;
            r.key = *key;
        }
    }
    const bool shares = field == Field::CategoryName || field == Field::PayeeName || field == Field::CheckbookNumber;
    if (shares) {
        // Ranks can be made only after the last row is read, since a late row can bring a text
        // that belongs before earlier ones. From here key holds a rank; rows without a key keep 0,
        // which hasKey tells apart from a real rank.
        const std::vector<uint32_t> rank = shared.ranks(field != Field::CheckbookNumber);
        for (SortRow& r : rows)
            if (r.hasKey)
                r.key = rank[r.key];
    }
    auto gidCompare = [&](const SortRow& x, const SortRow& y) -> int {
        // Differing prefixes settle the order at once. Equal ones say nothing about the rest of
        // the GID, so the full texts are compared.
        if (x.gidPrefix != y.gidPrefix)
            return x.gidPrefix < y.gidPrefix ? -1 : 1;
        return compareGID(gids[x.index], gids[y.index]);
    };
    // The shared frame: absent keys first, then the key, then the GID (of
    // first against second, or of a against b for the category order). The
    // description keys are folded already: their plain comparison is the
    // case-insensitive comparison of the texts.
    auto keyFrame = [&](const SortRow& f, const SortRow& s, const SortRow& ga, const SortRow& gb) -> int {
        if (!f.hasKey && !s.hasKey)
            return gidCompare(ga, gb);
        if (!f.hasKey || !s.hasKey)
            return f.hasKey ? 1 : -1;
        int c = 0;
        if (shares)
            c = f.key == s.key ? 0 : (f.key < s.key ? -1 : 1);
        else
            c = sign(descriptions[f.index].compare(descriptions[s.index], Qt::CaseSensitive));
        return c != 0 ? c : gidCompare(ga, gb);
    };
    // a < b exactly when the comparison function answers -1 for (a, b).
    auto less = [&](const SortRow& a, const SortRow& b) -> bool {
        const SortRow& f = asc ? a : b;
        const SortRow& s = asc ? b : a;
        switch (field) {
        case Field::CategoryName: return keyFrame(f, s, a, b) < 0;
        case Field::PayeeName:
        case Field::Description:
        case Field::CheckbookNumber: return keyFrame(f, s, f, s) < 0;
        case Field::Date: {
            if (f.hasKey != s.hasKey)
                return !f.hasKey;
            if (f.hasKey) {
                if (f.v1 != s.v1)
                    return f.v1 < s.v1;
                const double c1 = f.hasV2 ? f.v2 : 0, c2 = s.hasV2 ? s.v2 : 0;
                if (c1 != c2)
                    return c1 < c2;
            }
            if (f.refund != s.refund)
                return s.refund;
            return gidCompare(f, s) < 0;
        }
        case Field::AbsAmount:
            if (a.v1 < b.v1 || a.v1 > b.v1)
                return asc ? a.v1 < b.v1 : a.v1 > b.v1;
            return asc ? gidCompare(a, b) < 0 : gidCompare(b, a) < 0;
        }
        return false;
    };
    // Rows equal in key and GID keep their incoming order, in a descending sort as well.
    std::stable_sort(rows.begin(), rows.end(), less);
    std::vector<Ptr> out;
    out.reserve(n);
    // Each index occurs once, so each pointer is moved out once; list holds emptied entries until
    // it is replaced below.
    for (const SortRow& r : rows)
        out.push_back(std::move(list[r.index]));
    list = std::move(out);
}

} // namespace

// Null entries are accepted: they count as having no key, an empty GID and a dollar value of 0.
void TransactionSort::sortTransactions(std::vector<ObjectPtr>& list, Field field, bool ascending)
{
    sortRows(list, field, ascending);
}

void TransactionSort::sortTransactions(std::vector<std::shared_ptr<Transaction>>& list, Field field, bool ascending)
{
    sortRows(list, field, ascending);
}

void TransactionSort::sortTransactions(std::vector<std::shared_ptr<ScheduledTransactionHandler>>& list, Field field, bool ascending)
{
    sortRows(list, field, ascending);
}

void TransactionSort::registerReportComparisons()
{
    auto wrap = [](TransactionCompareFunction fn) {
        // fn is captured by value because the returned closure outlives the call to wrap. The
        // direction travels as the context pointer that ascendingFrom unpacks.
        return [fn](const ObjectPtr& a, const ObjectPtr& b, bool asc) { return static_cast<int>(fn(a.get(), b.get(), sortContext(asc))); };
    };
    TransactionComparisons c;
    c.sortTransactionsByAbsAmount = wrap(&sortTransactionsByAbsAmount);
    c.sortTransactionsByCategoryName = wrap(&sortTransactionsByCategoryName);
    c.sortTransactionsByDate = wrap(&sortTransactionsByDate);
    // Whole-list sorts go through sortRows, while the pairwise ones above call the functions
    // directly; date, amount and category are registered in both forms.
    auto whole = [](Field field) {
        return [field](std::vector<ObjectPtr>& list, bool asc) { TransactionSort::sortTransactions(list, field, asc); };
    };
    c.sortListByAbsAmount = whole(Field::AbsAmount);
    c.sortListByCategoryName = whole(Field::CategoryName);
    c.sortListByDate = whole(Field::Date);
    TransactionSortAddition::setTransactionComparisons(std::move(c));
}

namespace {
// The report sort uses these comparisons from the moment the library is loaded.
const bool gReportComparisonsRegistered = (TransactionSort::registerReportComparisons(), true);
} // namespace
