#pragma once
// Operations on lists and sets that return a new collection and leave their
// input unchanged. Lists are any sequence container (QList, std::vector);
// sets are QSet. Callbacks run synchronously, once per element, in order.
//
// Equality is the elements' operator==; where identity is asked for (see
// ArraySortHelper::reorderedArrayFrom) pointers are compared.
#include <QList>
#include <QSet>
#include <algorithm>
#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace collection_detail {

template <typename C, typename R>
struct Rebind;
template <template <typename...> class C, typename T, typename... Rest, typename R>
struct Rebind<C<T, Rest...>, R> {
    using type = C<R>;
};
template <typename C, typename R>
using RebindT = typename Rebind<C, R>::type;

// The value a "map and filter" callback answered, when it answered one:
// optionals, pointers and smart pointers count as nil when empty.
template <typename R>
bool hasValue(const R& r)
{
    if constexpr (requires { r.has_value(); })
        return r.has_value();
    else if constexpr (requires { static_cast<bool>(r); })
        return static_cast<bool>(r);
    else
        return true;
}
template <typename R>
auto unwrap(R&& r)
{
    using U = std::remove_cvref_t<R>;
    if constexpr (requires { r.has_value(); *r; })
        return typename U::value_type(*r);
    else
        return U(r);
}
template <typename R>
using Unwrapped = decltype(unwrap(std::declval<R>()));

template <typename C, typename T>
bool contains(const C& c, const T& v)
{
    return std::find(c.begin(), c.end(), v) != c.end();
}

template <typename C>
void append(C& c, const typename C::value_type& v)
{
    c.push_back(v);
}

} // namespace collection_detail

// ---- lists -----------------------------------------------------------------

template <typename C, typename F>
auto mapUsingBlock(const C& list, F&& block)
{
    using R = std::remove_cvref_t<decltype(block(*list.begin()))>;
    collection_detail::RebindT<C, R> out;
    for (const auto& e : list)
        out.push_back(block(e));
    return out;
}

template <typename C, typename F>
C filterUsingBlock(const C& list, F&& block)
{
    C out;
    for (const auto& e : list)
        if (block(e))
            out.push_back(e);
    return out;
}

template <typename C, typename F>
C filterUsingBlockWithIndex(const C& list, F&& block)
{
    C out;
    std::size_t i = 0;
    for (const auto& e : list) {
        if (block(e, i))
            out.push_back(e);
        ++i;
    }
    return out;
}

template <typename C, typename F>
auto mapAndFilterUsingBlock(const C& list, F&& block)
{
    using Raw = decltype(block(*list.begin()));
    using R = collection_detail::Unwrapped<Raw>;
    collection_detail::RebindT<C, R> out;
    for (const auto& e : list) {
        auto r = block(e);
        if (collection_detail::hasValue(r))
            out.push_back(collection_detail::unwrap(std::move(r)));
    }
    return out;
}

template <typename C, typename D>
C arrayByRemovingObjectsFromArray(const C& list, const D& remove)
{
    C out;
    for (const auto& e : list)
        if (!collection_detail::contains(remove, e))
            out.push_back(e);
    return out;
}

// The elements before location followed by those from location + length on;
// the range must lie within the list.
template <typename C>
C arrayByRemovingObjectsInRange(const C& list, std::size_t location, std::size_t length)
{
    C out;
    std::size_t i = 0;
    for (const auto& e : list) {
        if (i < location || i >= location + length)
            out.push_back(e);
        ++i;
    }
    return out;
}

// Calls block(element, position) for every element in order. Temporary
// objects of the callbacks are released as they go out of scope; poolSize
// has no further effect here.
template <typename C, typename F>
void enumerateUsingAutoreleasePoolSize(const C& list, std::size_t poolSize, F&& block)
{
    (void)poolSize;
    std::size_t i = 0;
    for (const auto& e : list)
        block(e, i++);
}

// ---- sets ------------------------------------------------------------------

template <typename T, typename F>
auto mapUsingBlock(const QSet<T>& set, F&& block)
{
    using R = std::remove_cvref_t<decltype(block(*set.begin()))>;
    QSet<R> out;
    for (const auto& e : set)
        out.insert(block(e));
    return out;
}

template <typename T, typename F>
QSet<T> filterUsingBlock(const QSet<T>& set, F&& block)
{
    QSet<T> out;
    for (const auto& e : set)
        if (block(e))
            out.insert(e);
    return out;
}

// A list of the callback's non-nil results, in the set's enumeration order.
template <typename T, typename F>
auto mapAndFilterUsingBlock(const QSet<T>& set, F&& block)
{
    using R = collection_detail::Unwrapped<decltype(block(*set.begin()))>;
    QList<R> out;
    for (const auto& e : set) {
        auto r = block(e);
        if (collection_detail::hasValue(r))
            out.push_back(collection_detail::unwrap(std::move(r)));
    }
    return out;
}

// ---- set arithmetic on ordered lists ---------------------------------------

class ArrayHelper {
public:
    // b without every element equal to an element of a.
    template <typename C>
    static C subtractArray(const C& a, const C& b)
    {
        return arrayByRemovingObjectsFromArray(b, a);
    }
    // a, then each element of b the result does not yet contain, in b's order.
    template <typename C>
    static C orArray(const C& a, const C& b)
    {
        C out = a;
        for (const auto& e : b)
            if (!collection_detail::contains(out, e))
                out.push_back(e);
        return out;
    }
    // The elements of a (in a's order, repeats kept) that b contains.
    template <typename C>
    static C andArray(const C& a, const C& b)
    {
        C out;
        for (const auto& e : a)
            if (collection_detail::contains(b, e))
                out.push_back(e);
        return out;
    }
    // The elements of a not in b, then the elements of b not in a.
    template <typename C>
    static C xorArray(const C& a, const C& b)
    {
        C out = arrayByRemovingObjectsFromArray(a, b);
        for (const auto& e : b)
            if (!collection_detail::contains(a, e))
                out.push_back(e);
        return out;
    }
    // The elements of old that new does not contain, in old's order.
    template <typename C>
    static C objectsRemovedFromArray(const C& oldArray, const C& newArray)
    {
        return arrayByRemovingObjectsFromArray(oldArray, newArray);
    }
    // The elements of new that old does not contain, in new's order.
    template <typename C>
    static C objectsAddedToArray(const C& oldArray, const C& newArray)
    {
        return arrayByRemovingObjectsFromArray(newArray, oldArray);
    }
};
