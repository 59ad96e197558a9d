/*
 * Pins the exact results of the list, set, sorting, error and sign helpers, above all where order,
 * duplicates or missing values decide the outcome. Sorting runs on small items that look up key
 * paths in a variant map, and also on plain maps, so both kinds of element are covered. Results
 * are compared as whole ordered lists, which makes a change in stability or tie handling visible.
 */
#include "core/foundation/ArrayHelper.h"
#include "core/foundation/ArraySortHelper.h"
#include "core/foundation/ErrorExtension.h"
#include "platform/foundation/Date.h"

#include "support/TestSupport.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {
using Ints = QList<int>;
using Strs = QStringList;
QString S(const char* s) { return QString::fromUtf8(s); }

// Gives the sort helper an object to query: the path is resolved through nested maps, so
// "payee.name" reaches the name inside the payee map.
struct Item {
    QVariantMap values;
    QVariant valueForKeyPath(const QString& path) const { return keyPathValueOfMap(values, path); }
};
using ItemPtr = std::shared_ptr<Item>;
ItemPtr item(QVariantMap v) { return std::make_shared<Item>(Item{std::move(v)}); }

// Reduces sorted items to their names, so an expected order can be written as a list of texts.
QStringList names(const QList<ItemPtr>& items)
{
    QStringList out;
    for (const auto& i : items)
        out << i->values.value(S("name")).toString();
    return out;
}
} // namespace

TEST(ArrayHelper, SetArithmeticOnOrderedLists)
{
    // The union keeps the first list's order and adds each new value once, so the repeated 3
    // appears a single time.
    EXPECT_EQ(ArrayHelper::orArray(Ints{1, 2}, Ints{2, 3, 3}), (Ints{1, 2, 3}));
    // Filters the first list by membership in the second; duplicates in the first therefore
    // survive.
    EXPECT_EQ(ArrayHelper::andArray(Ints{1, 1, 2}, Ints{1}), (Ints{1, 1}));
    EXPECT_EQ(ArrayHelper::xorArray(Ints{1, 2}, Ints{2, 3}), (Ints{1, 3}));
    // The first argument is what gets taken out of the second, and every occurrence goes.
    EXPECT_EQ(ArrayHelper::subtractArray(Ints{2}, Ints{1, 2, 2, 3}), (Ints{1, 3}));
    const Strs oldList{S("a"), S("b"), S("c")}, newList{S("b"), S("d")};
    EXPECT_EQ(ArrayHelper::objectsRemovedFromArray(oldList, newList), (Strs{S("a"), S("c")}));
    EXPECT_EQ(ArrayHelper::objectsAddedToArray(oldList, newList), (Strs{S("d")}));
    // Texts are equal by their characters, not by identity.
    EXPECT_EQ(ArrayHelper::andArray(Strs{QString(S("x"))}, Strs{S("x")}).size(), 1);
    // std::vector works the same.
    EXPECT_EQ(ArrayHelper::orArray(std::vector<int>{1}, std::vector<int>{1, 2}), (std::vector<int>{1, 2}));
}

TEST(ArrayHelper, MapFilterAndRanges)
{
    const Strs abcd{S("a"), S("b"), S("c"), S("d")};
    // The numbers are a start and a length: from position 1, two elements, b and c. The 0, 0 case
    // below removes nothing, which shows the second is not an end position.
    EXPECT_EQ(arrayByRemovingObjectsInRange(abcd, 1, 2), (Strs{S("a"), S("d")}));
    EXPECT_EQ(arrayByRemovingObjectsInRange(abcd, 0, 0), abcd);
    // A value that is not in the list, here z, is ignored.
    EXPECT_EQ(arrayByRemovingObjectsFromArray(abcd, Strs{S("b"), S("z")}), (Strs{S("a"), S("c"), S("d")}));

    Ints forty;
    for (int i = 0; i < 40; ++i)
        forty << i * 10;
    // The test is on the position, not the value. Positions 0, 2 up to 38 remain, and position 38
    // holds 380.
    const Ints even = filterUsingBlockWithIndex(forty, [](int, std::size_t i) { return i % 2 == 0; });
    ASSERT_EQ(even.size(), 20);
    EXPECT_EQ(even.first(), 0);
    EXPECT_EQ(even.last(), 380);

    EXPECT_EQ(mapUsingBlock(Ints{1, 2, 3}, [](int i) { return QString::number(i * 2); }), (Strs{S("2"), S("4"), S("6")}));
    EXPECT_EQ(filterUsingBlock(Ints{1, 2, 3, 4}, [](int i) { return i > 2; }), (Ints{3, 4}));
    // An empty optional drops the element, so one pass both maps and filters: 1 and 3 vanish, 2
    // and 4 become 200 and 400.
    const Ints kept = mapAndFilterUsingBlock(Ints{1, 2, 3, 4}, [](int i) -> std::optional<int> {
        if (i % 2)
            return std::nullopt;
        return i * 100;
    });
    EXPECT_EQ(kept, (Ints{200, 400}));
    // The input stays unchanged, and the callback sees the elements in order.
    Ints seen;
    std::vector<std::size_t> positions;
    // A pool size of 0 must still visit all forty elements, with positions 0 to 39.
    enumerateUsingAutoreleasePoolSize(forty, 0, [&](int v, std::size_t i) { seen << v; positions.push_back(i); });
    EXPECT_EQ(seen, forty);
    EXPECT_EQ(positions.back(), 39u);
}

TEST(ArrayHelper, SetOperations)
{
    const QSet<QString> set{S("Alpha"), S("ALPHA"), S("alpha")};
    // Mapping a set yields a set, so the three spellings collapse into one.
    const QSet<QString> mapped = mapUsingBlock(set, [](const QString& s) { return s.toLower(); });
    EXPECT_EQ(mapped, (QSet<QString>{S("alpha")}));
    // Here the result is a list, so equal results would not be merged; dropping "ALPHA" leaves
    // two.
    const auto list = mapAndFilterUsingBlock(set, [](const QString& s) -> std::optional<QString> {
        return s == S("ALPHA") ? std::nullopt : std::optional<QString>(s);
    });
    // Fixes the result type at compile time: a change to a set would not build.
    static_assert(std::is_same_v<std::remove_cvref_t<decltype(list)>, QList<QString>>);
    EXPECT_EQ(list.size(), 2);
    EXPECT_EQ(filterUsingBlock(set, [](const QString& s) { return s.startsWith(QLatin1Char('A')); }).size(), 2);
}

TEST(ArraySortHelper, SortsByKeyPath)
{
    // The amounts mix doubles and ints on purpose, b and C tie at 10.5, and C has no payee.
    const QList<ItemPtr> items{
        item({{S("name"), S("b")}, {S("amount"), 10.5}, {S("payee"), QVariantMap{{S("name"), S("Zed")}}}}),
        item({{S("name"), S("a")}, {S("amount"), 2}, {S("payee"), QVariantMap{{S("name"), S("amy")}}}}),
        item({{S("name"), S("C")}, {S("amount"), 10.5}}),  // no payee
        item({{S("name"), S("d")}, {S("amount"), -1}, {S("payee"), QVariantMap{{S("name"), S("Bob")}}}}),
    };
    // Numbers by value; equal values keep their order.
    EXPECT_EQ(names(ArraySortHelper::sortArray(items, S("amount"), true)), (Strs{S("d"), S("a"), S("b"), S("C")}));
    // Texts case-sensitively; descending reverses.
    EXPECT_EQ(names(ArraySortHelper::sortArray(items, S("name"), true)), (Strs{S("C"), S("a"), S("b"), S("d")}));
    // By character code capitals precede small letters, so C comes last when descending.
    EXPECT_EQ(names(ArraySortHelper::sortArray(items, S("name"), false)), (Strs{S("d"), S("b"), S("a"), S("C")}));
    // Dotted paths; a missing value comes before every other.
    EXPECT_EQ(names(ArraySortHelper::sortArray(items, S("payee.name"), true)), (Strs{S("C"), S("d"), S("b"), S("a")}));
    // Ignoring case orders the payees amy, Bob, Zed; by character code it was Bob, Zed, amy. The
    // item without a payee leads in both.
    EXPECT_EQ(names(ArraySortHelper::sortArray(items, S("payee.name"), true, S("caseInsensitiveCompare:"))),
              (Strs{S("C"), S("a"), S("d"), S("b")}));
    // Several keys.
    EXPECT_EQ(names(ArraySortHelper::sortArrayByAttrNameAndAsc(items, QVariantList{S("amount"), false, S("name"), true})),
              (Strs{S("C"), S("b"), S("a"), S("d")}));
    // The input is unchanged.
    EXPECT_EQ(names(items), (Strs{S("b"), S("a"), S("C"), S("d")}));
}

TEST(ArraySortHelper, DatesAndMixedValues)
{
    const QList<QVariantMap> rows{
        {{S("d"), QVariant::fromValue(Date(300))}},
        {{S("d"), QVariant::fromValue(Date(100))}},
        {{S("d"), QVariant()}},
        {{S("d"), QVariant::fromValue(Date(200))}},
    };
    const auto sorted = ArraySortHelper::sortArray(rows, S("d"), true);
    // The row without a date sorts first, which shifts the dates 100, 200 and 300 to positions 1
    // to 3.
    EXPECT_FALSE(sorted[0].value(S("d")).isValid());
    EXPECT_EQ(sorted[1].value(S("d")).value<Date>(), Date(100));
    EXPECT_EQ(sorted[3].value(S("d")).value<Date>(), Date(300));
    // An int and a double compare as numbers; as texts, "10.5" would come before "2".
    EXPECT_LT(compareValues(2, 10.5), 0);
    EXPECT_GT(compareValues(S("b"), S("B")), 0);
    // Two missing values are equal, which a consistent sort order requires.
    EXPECT_EQ(compareValues(QVariant(), QVariant()), 0);
}

TEST(ArraySortHelper, ReorderedByIdentity)
{
    const auto x1 = item({{S("name"), S("x")}});
    const auto x2 = item({{S("name"), S("x")}});  // equal content, another object
    const auto y = item({{S("name"), S("y")}});
    const QList<ItemPtr> unordered{x1, x2, y};
    const QList<ItemPtr> ordered{y, x2, x1};
    const Strs a{S("first"), S("second"), S("third"), S("extra")};
    // Each text belongs to the object at the same position in unordered: x1 first, x2 second, y
    // third. Following ordered gives third, second, first. Matching by content would confuse x1
    // with x2, and "extra" has no partner, so it is left out.
    EXPECT_EQ(ArraySortHelper::reorderedArrayFrom(a, unordered, ordered), (Strs{S("third"), S("second"), S("first")}));
}

TEST(ErrorAndSign, Shortcuts)
{
    const Error withText = errorWithDomain(S("Sync"), 7, S("The server did not answer."));
    EXPECT_EQ(withText.domain, S("Sync"));
    EXPECT_EQ(withText.code, 7);
    EXPECT_EQ(withText.userInfo.value(NSLocalizedDescriptionKey).toString(), S("The server did not answer."));
    EXPECT_EQ(withText.localizedDescription(), S("The server did not answer."));
    // Without a text no description key is stored at all.
    EXPECT_TRUE(errorWithDomain(S("Import"), 2, std::nullopt).userInfo.isEmpty());

    EXPECT_EQ(sign(0.0), 1);
    // Negative zero compares equal to zero and so counts as positive.
    EXPECT_EQ(sign(-0.0), 1);
    EXPECT_EQ(sign(-0.01), -1);
    // NaN fails every ordered comparison and lands on the negative side.
    EXPECT_EQ(sign(std::nan("")), -1);
    EXPECT_EQ(sign(QVariant(5)), 1);
    // Text that is no number answers -1 like NaN; a plain conversion to 0 would have answered 1.
    EXPECT_EQ(sign(QVariant(S("not a number"))), -1);
}
