/*
 * Orders two QVariants for the sorts of ArraySortHelper, which read an element's values by key
 * path and hand them over in pairs. Both the natural comparison and the textual ones chosen by
 * selector settle missing values first, through missingFirst, and only then look at content. The
 * localized comparisons share collators kept per thread, so they take no lock.
 */
#include "core/foundation/ArraySortHelper.h"

#include "core/foundation/URLHelper.h"

#include "platform/foundation/Date.h"

#include <QDateTime>
#include <QLocale>
#include <optional>

namespace {

bool isMissing(const QVariant& v)
{
    return !v.isValid() || v.isNull();
}

bool isNumber(const QVariant& v)
{
    // Booleans count as numbers, so false and true compare as 0 and 1, also against an integer.
    switch (v.metaType().id()) {
    case QMetaType::Bool: case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong:
    case QMetaType::ULongLong: case QMetaType::Double: case QMetaType::Float: case QMetaType::Long:
    case QMetaType::ULong: case QMetaType::Short: case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

bool isDate(const QVariant& v)
{
    return v.metaType() == QMetaType::fromType<Date>() || v.metaType().id() == QMetaType::QDateTime;
}

// Brings both date types to seconds since 1970 so that they can be compared with each other; 1500
// ms gives 1.5. Callers check isDate first.
double seconds(const QVariant& v)
{
    if (v.metaType() == QMetaType::fromType<Date>())
        return v.value<Date>().timeIntervalSince1970();
    return static_cast<double>(v.toDateTime().toMSecsSinceEpoch()) / 1000.0;
}

template <typename T>
int threeWay(const T& a, const T& b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// A result of 0 is ambiguous, since both values may be missing or neither; decided tells the two
// apart, and the caller goes on to the content only when it is false.
int missingFirst(const QVariant& a, const QVariant& b, bool& decided)
{
    const bool ma = isMissing(a), mb = isMissing(b);
    decided = ma || mb;
    return ma && mb ? 0 : (ma ? -1 : (mb ? 1 : 0));
}

} // namespace

int compareValues(const QVariant& a, const QVariant& b)
{
    bool decided = false;
    const int m = missingFirst(a, b, decided);
    if (decided)
        return m;
    if (isNumber(a) && isNumber(b)) {
        // Integers are compared as 64-bit values because a double cannot tell 9007199254740992
        // from 9007199254740993. One floating-point operand is enough to compare both as doubles,
        // so 2 sorts before 2.5.
        const bool integral = a.metaType().id() != QMetaType::Double && a.metaType().id() != QMetaType::Float
                              && b.metaType().id() != QMetaType::Double && b.metaType().id() != QMetaType::Float;
        if (integral)
            return threeWay(a.toLongLong(), b.toLongLong());
        return threeWay(a.toDouble(), b.toDouble());
    }
    if (isDate(a) && isDate(b))
        return threeWay(seconds(a), seconds(b));
    if (a.metaType().id() == QMetaType::QString && b.metaType().id() == QMetaType::QString)
        return a.toString().compare(b.toString(), Qt::CaseSensitive);
    const QPartialOrdering o = QVariant::compare(a, b);
    if (o == QPartialOrdering::Less)
        return -1;
    if (o == QPartialOrdering::Greater)
        return 1;
    if (o == QPartialOrdering::Equivalent)
        return 0;
    // Values of unrelated kinds: order by their text, then by kind.
    const int t = a.toString().compare(b.toString());
    // Zero is left only for values with the same text and the same type id.
    return t != 0 ? t : threeWay(a.metaType().id(), b.metaType().id());
}

ValueComparison comparisonNamed(const QString& selector)
{
    auto textual = [](auto fn) -> ValueComparison {
        return [fn](const QVariant& a, const QVariant& b) {
            bool decided = false;
            const int m = missingFirst(a, b, decided);
            if (decided)
                return m;
            // Missing values must be settled before this conversion: a null turns into an empty
            // text and would tie with a real empty one.
            return fn(a.toString(), b.toString());
        };
    };
    if (selector == QLatin1String("caseInsensitiveCompare:"))
        return textual([](const QString& x, const QString& y) { return x.compare(y, Qt::CaseInsensitive); });
    if (selector == QLatin1String("localizedCompare:") || selector == QLatin1String("localizedCaseInsensitiveCompare:")
        || selector == QLatin1String("localizedStandardCompare:")) {
        const bool caseless = selector != QLatin1String("localizedCompare:");
        const bool numeric = selector == QLatin1String("localizedStandardCompare:");
        return textual([caseless, numeric](const QString& x, const QString& y) {
            // One collator per thread, locale and kind of comparison: making
            // one costs more than a great many comparisons.
            struct Made {
                QLocale locale;
                std::optional<QCollator> collator;
            };
            // Indexed by caseless, then numeric: "localizedStandardCompare:" uses made[1][1],
            // where "item 2" sorts before "item 10".
            thread_local Made made[2][2];
            Made& m = made[caseless][numeric];
            const QLocale locale;
            // The default locale is read at every comparison, so a change of it rebuilds the
            // collator at its next use.
            if (!m.collator || m.locale != locale) {
                m.collator.emplace(locale);
                m.collator->setCaseSensitivity(caseless ? Qt::CaseInsensitive : Qt::CaseSensitive);
                m.collator->setNumericMode(numeric);
                m.locale = locale;
            }
            return m.collator->compare(x, y);
        });
    }
    // "compare:" has no branch of its own and ends here with the unknown names.
    return compareValues;
}

QVariant keyPathValueOfMap(const QVariantMap& map, const QString& keyPath)
{
    return objectForPath(map, keyPath);
}
