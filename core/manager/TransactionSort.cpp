#include "core/manager/TransactionSort.h"

#include "core/foundation/CurrencyConverter.h"
#include "core/foundation/StringsHelper.h"
#include "core/foundation/TransactionSortAddition.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/Payee.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/Transaction.h"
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

bool ascendingFrom(void* context)
{
    return (static_cast<unsigned>(reinterpret_cast<quintptr>(context)) & 0xFFu) != 0;
}

// Values of a non-transaction object (a scheduled transaction, a report
// record) by key path.
QVariant keyValue(const Object* o, const QString& keyPath)
{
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
        return t->type() == 8;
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
    if (d1 && d2) {
        if (*d1 != *d2)
            return *d1 < *d2 ? -1 : 1;
        const double cc1 = c1.value_or(0), cc2 = c2.value_or(0);
        if (cc1 != cc2)
            return cc1 < cc2 ? -1 : 1;
    }
    if (r1 && !r2)
        return 1;
    if (r2 && !r1)
        return -1;
    return compareGID(g1, g2);
}

// The pair that gives the dollar value of an object's amount.
std::pair<QString, double> amountPair(const Object* o)
{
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
    return CurrencyConverter::convertCurrency(targetCurrency, sourceCurrency, 1.0).value_or(0.0);
}

// A positive result is at least one cent; others stay as they are.
double convertedWithRate(double rate, double amount)
{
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
        if (QChar::isLowSurrogate(ucs4) && QChar::isHighSurrogate(last))
            ucs4 = QChar::surrogateToUcs4(last, ch);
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
    if (sourceCurrency == targetCurrency)
        return amount;
    return convertedWithRate(unitRate(sourceCurrency, targetCurrency), amount);
}

double convertFromCurrency(const QString& sourceCurrency, const QString& targetCurrency, double amount)
{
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

// The keys of one object, read once per sort.
struct SortRow {
    const Object* object = nullptr;
    QString gid;
    std::optional<QString> text;
    std::string collated;
    bool hasCollated = false;
    std::optional<double> date;
    std::optional<double> created;
    bool refund = false;
    double value = 0;
    size_t index = 0;
};

// Keys that many rows share, made once per sort.
struct SharedKeys {
    std::unordered_map<std::string, std::optional<QString>> categoryTexts;  // by the row's category list
    std::unordered_map<const Object*, std::optional<QString>> payeeTexts;   // by payee
    QHash<QString, std::string> collated;                                   // by check number
    QHash<QString, double> dollarRates;                                     // by currency

    std::optional<QString> categoryKey(const Object* o)
    {
        auto t = asTransaction(o);
        if (!t)
            return std::nullopt;
        const auto categories = t->categoriesArray();
        std::string id(categories.size() * sizeof(void*), '\0');
        for (size_t i = 0; i < categories.size(); ++i) {
            const void* p = categories[i].get();
            std::memcpy(id.data() + i * sizeof(void*), &p, sizeof(void*));
        }
        auto it = categoryTexts.find(id);
        if (it == categoryTexts.end())
            it = categoryTexts.emplace(std::move(id), foldedKey(StringsHelper::transactionCellCategoriesString(categories))).first;
        return it->second;
    }

    std::optional<QString> payeeKey(const Object* o)
    {
        const Object* payee = nullptr;
        if (auto t = asTransaction(o))
            payee = t->payee().get();
        else if (auto st = dynamic_cast<const ScheduledTransactionHandler*>(o))
            payee = st->payee().get();
        else {
            auto k = ::payeeKey(o);
            return k ? std::optional<QString>(foldedKey(*k)) : std::nullopt;
        }
        if (!payee)
            return std::nullopt;
        auto it = payeeTexts.find(payee);
        if (it == payeeTexts.end())
            it = payeeTexts.emplace(payee, foldedKey(*::payeeKey(o))).first;
        return it->second;
    }

    const std::string& collatedKey(const QString& number)
    {
        auto it = collated.find(number);
        if (it == collated.end())
            it = collated.insert(number, finderSortKey(number));
        return *it;
    }

    double absAmountInUSD(const Object* o)
    {
        if (!o)
            return 0;
        const auto [currency, amount] = amountPair(o);
        const QString usd = QStringLiteral("USD");
        if (currency == usd)
            return std::fabs(amount);
        auto it = dollarRates.find(currency);
        if (it == dollarRates.end())
            it = dollarRates.insert(currency, unitRate(currency, usd));
        return std::fabs(convertedWithRate(*it, amount));
    }
};

template <typename Ptr>
void sortRows(std::vector<Ptr>& list, TransactionSort::Field field, bool asc)
{
    using Field = TransactionSort::Field;
    std::vector<SortRow> rows(list.size());
    SharedKeys shared;
    for (size_t i = 0; i < list.size(); ++i) {
        SortRow& r = rows[i];
        const Object* o = list[i].get();
        r.object = o;
        r.index = i;
        r.gid = gidOf(o);
        switch (field) {
        case Field::CategoryName: r.text = shared.categoryKey(o); break;
        case Field::PayeeName: r.text = shared.payeeKey(o); break;
        case Field::Description:
            if (auto k = descriptionKey(o))
                r.text = foldedKey(*k);
            break;
        case Field::CheckbookNumber:
            if (auto k = checkbookKey(o)) {
                r.collated = shared.collatedKey(*k);
                r.hasCollated = true;
            }
            break;
        case Field::Date:
            r.date = dateOf(o);
            r.created = creationDateOf(o);
            r.refund = isRefund(o);
            break;
        case Field::AbsAmount: r.value = shared.absAmountInUSD(o); break;
        }
    }
    // The text keys are folded already: a plain comparison of them is the
    // case-insensitive comparison of the texts.
    auto caseInsensitive = [](const QString& x, const QString& y) { return x.compare(y, Qt::CaseSensitive); };
    // a < b exactly when the comparison function answers -1 for (a, b).
    auto less = [&](const SortRow& a, const SortRow& b) -> bool {
        const SortRow& f = asc ? a : b;
        const SortRow& s = asc ? b : a;
        switch (field) {
        case Field::CategoryName: {
            if (!f.text && !s.text)
                return compareGID(a.gid, b.gid) < 0;
            if (!f.text || !s.text)
                return !f.text;
            const int c = sign(caseInsensitive(*f.text, *s.text));
            return (c != 0 ? c : compareGID(a.gid, b.gid)) < 0;
        }
        case Field::PayeeName:
        case Field::Description:
            return frame(f.text, s.text, f.gid, s.gid, caseInsensitive) < 0;
        case Field::CheckbookNumber: {
            if (!f.hasCollated && !s.hasCollated)
                return compareGID(f.gid, s.gid) < 0;
            if (!f.hasCollated || !s.hasCollated)
                return !f.hasCollated;
            const int c = sign(f.collated.compare(s.collated));
            return (c != 0 ? c : compareGID(f.gid, s.gid)) < 0;
        }
        case Field::Date:
            return compareDates(f.date, s.date, f.created, s.created, f.refund, s.refund, f.gid, s.gid) < 0;
        case Field::AbsAmount:
            return compareAmounts(a.value, b.value, asc, a.gid, b.gid) < 0;
        }
        return false;
    };
    std::stable_sort(rows.begin(), rows.end(), less);
    std::vector<Ptr> out;
    out.reserve(list.size());
    for (const SortRow& r : rows)
        out.push_back(std::move(list[r.index]));
    list = std::move(out);
}

} // namespace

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
        return [fn](const ObjectPtr& a, const ObjectPtr& b, bool asc) { return static_cast<int>(fn(a.get(), b.get(), sortContext(asc))); };
    };
    TransactionComparisons c;
    c.sortTransactionsByAbsAmount = wrap(&sortTransactionsByAbsAmount);
    c.sortTransactionsByCategoryName = wrap(&sortTransactionsByCategoryName);
    c.sortTransactionsByDate = wrap(&sortTransactionsByDate);
    TransactionSortAddition::setTransactionComparisons(std::move(c));
}

namespace {
// The report sort uses these comparisons from the moment the library is loaded.
const bool gReportComparisonsRegistered = (TransactionSort::registerReportComparisons(), true);
} // namespace
