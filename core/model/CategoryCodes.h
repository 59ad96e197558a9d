#pragma once
// Stored codes of categories.
#include "core/foundation/StoredCode.h"

#include <QtGlobal>

// `type` of a category. Uncategorised marks the pseudo-category that lists
// transactions without one; it is never stored.
enum class CategoryType : qint64 {
    Expense = 1,
    Income = 2,
    Uncategorised = 65535,
};
TALLORA_STORED_CODE(CategoryType);
