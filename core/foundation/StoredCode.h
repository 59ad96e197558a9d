#pragma once
// Codes that are stored as integers and compared (statuses, kinds, types,
// modes) are enum classes whose values are pinned to the stored integers.
// A domain header marks its enums with TALLORA_STORED_CODE; a marked code
// then compares with the integer read from the store (`t->status() ==
// TransactionStatus::Cleared`) and gives its integer with storedValue().
#include <concepts>
#include <type_traits>

template <typename E>
struct IsStoredCode : std::false_type {};

template <typename E>
concept StoredCode = IsStoredCode<E>::value;

#define TALLORA_STORED_CODE(E) \
    template <>                \
    struct IsStoredCode<E> : std::true_type {}

template <StoredCode E>
constexpr std::underlying_type_t<E> storedValue(E code)
{
    return static_cast<std::underlying_type_t<E>>(code);
}

template <StoredCode E, std::integral I>
constexpr bool operator==(I stored, E code)
{
    return static_cast<long long>(stored) == static_cast<long long>(storedValue(code));
}
