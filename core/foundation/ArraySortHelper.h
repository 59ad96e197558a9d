#pragma once
// Sorting lists by a named property (a key path such as "payee.name") and
// re-ordering one list by another.
//
// Elements give their values by key path through keyPathValue below: a
// QVariantMap (or QVariant holding one) is walked key by key; any other
// element (or what a pointer-like element points to) must have a member
// `QVariant valueForKeyPath(const QString&) const`.
//
// Values compare naturally: numbers by value, texts by their characters
// (case-sensitive), dates by time, booleans false before true. A missing value
// (invalid or null) compares below every other value. Sorts are stable; a
// descending sort uses the reversed comparison.
#include <QCollator>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

// Compares two property values: negative, zero or positive.
using ValueComparison = std::function<int(const QVariant&, const QVariant&)>;

// The natural comparison described above.
int compareValues(const QVariant& a, const QVariant& b);

// The comparison named by a selector of the value class: "compare:",
// "caseInsensitiveCompare:", "localizedCompare:",
// "localizedCaseInsensitiveCompare:", "localizedStandardCompare:".
// Unknown names give the natural comparison.
ValueComparison comparisonNamed(const QString& selector);

// The value at a dotted key path through nested maps (objectForPath).
QVariant keyPathValueOfMap(const QVariantMap& map, const QString& keyPath);

template <typename T>
QVariant keyPathValue(const T& element, const QString& keyPath)
{
    if constexpr (std::is_same_v<T, QVariantMap>)
        return keyPathValueOfMap(element, keyPath);
    else if constexpr (std::is_same_v<T, QVariant>)
        return keyPathValueOfMap(element.toMap(), keyPath);
    else if constexpr (requires { element.valueForKeyPath(keyPath); })
        return element.valueForKeyPath(keyPath);
    else if constexpr (requires { element->valueForKeyPath(keyPath); })
        return element ? element->valueForKeyPath(keyPath) : QVariant();
    else
        static_assert(sizeof(T) == 0, "elements must give valueForKeyPath(QString)");
}

class ArraySortHelper {
public:
    template <typename C>
    static C sortArray(const C& list, const QString& keyPath, bool ascending)
    {
        return sortArray(list, keyPath, ascending, ValueComparison(compareValues));
    }

    template <typename C>
    static C sortArray(const C& list, const QString& keyPath, bool ascending, const QString& selector)
    {
        return sortArray(list, keyPath, ascending, comparisonNamed(selector));
    }

    template <typename C>
    static C sortArray(const C& list, const QString& keyPath, bool ascending, const ValueComparison& compare)
    {
        return sortByKeys(list, {{keyPath, ascending}}, compare);
    }

    // Sorted by the first key, ties by the second, and so on. The flat form
    // holds key path and ascending flag alternately.
    template <typename C>
    static C sortArrayByAttrNameAndAsc(const C& list, const std::vector<std::pair<QString, bool>>& keys)
    {
        return sortByKeys(list, keys, ValueComparison(compareValues));
    }
    template <typename C>
    static C sortArrayByAttrNameAndAsc(const C& list, const QVariantList& flatPairs)
    {
        std::vector<std::pair<QString, bool>> keys;
        for (qsizetype i = 0; i + 1 < flatPairs.size(); i += 2)
            keys.emplace_back(flatPairs.at(i).toString(), flatPairs.at(i + 1).toBool());
        return sortArrayByAttrNameAndAsc(list, keys);
    }

    // For each element of ordered, the element of a at the position where that
    // very object (identity for pointers, equality for values) stands in
    // unordered. Every element of ordered stands in unordered, and a is at
    // least as long as unordered.
    template <typename C, typename U>
    static C reorderedArrayFrom(const C& a, const U& unordered, const U& ordered)
    {
        C out;
        for (const auto& o : ordered) {
            std::size_t i = 0;
            for (const auto& u : unordered) {
                if (same(u, o))
                    break;
                ++i;
            }
            if (i < static_cast<std::size_t>(std::size(unordered)) && i < static_cast<std::size_t>(std::size(a)))
                out.push_back(*std::next(a.begin(), static_cast<std::ptrdiff_t>(i)));
        }
        return out;
    }

private:
    template <typename T>
    static bool same(const T& x, const T& y)
    {
        if constexpr (std::is_pointer_v<T>)
            return x == y;
        else if constexpr (requires { x.get(); })
            return x.get() == y.get();
        else
            return x == y;
    }

    template <typename C>
    static C sortByKeys(const C& list, const std::vector<std::pair<QString, bool>>& keys, const ValueComparison& compare)
    {
        using E = typename C::value_type;
        // Read every value once, then sort positions.
        std::vector<std::vector<QVariant>> values;
        values.reserve(static_cast<std::size_t>(std::size(list)));
        std::vector<const E*> elements;
        for (const auto& e : list) {
            std::vector<QVariant> row;
            row.reserve(keys.size());
            for (const auto& k : keys)
                row.push_back(keyPathValue(e, k.first));
            values.push_back(std::move(row));
            elements.push_back(&e);
        }
        std::vector<std::size_t> order(elements.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t l, std::size_t r) {
            for (std::size_t k = 0; k < keys.size(); ++k) {
                int c = compare(values[l][k], values[r][k]);
                if (!keys[k].second)
                    c = -c;
                if (c != 0)
                    return c < 0;
            }
            return false;
        });
        C out;
        for (std::size_t i : order)
            out.push_back(*elements[i]);
        return out;
    }
};
