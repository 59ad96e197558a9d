#pragma once
// Stored codes of the online-banking records and of downloaded transactions.
#include "core/foundation/StoredCode.h"

#include <QtGlobal>

// `status` of an OnlineBankUser: 0 is an active login; every other value is
// a provider-defined state that needs the user's attention.
enum class OnlineBankUserStatus : qint64 {
    Active = 0,
};
TALLORA_STORED_CODE(OnlineBankUserStatus);

// Bits of an OnlineBankAccount's `flags`.
enum class OnlineBankAccountFlag : qint64 {
    // Linked to an account that existed before the link.
    LinkedToExistingAccount = 1,
};
TALLORA_STORED_CODE(OnlineBankAccountFlag);

// Bits of a transaction's `flags` that online banking sets.
enum class OnlineTransactionFlag : qint64 {
    // Still pending at the bank.
    Pending = 2,
    // Downloaded by online banking.
    Downloaded = 4,
};
TALLORA_STORED_CODE(OnlineTransactionFlag);

// True when the bit is set in the flags value.
template <StoredCode E>
constexpr bool hasFlag(qint64 flags, E bit)
{
    return (flags & static_cast<qint64>(storedValue(bit))) != 0;
}
