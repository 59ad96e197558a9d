#pragma once
// Stored codes of the file import.
#include "core/foundation/StoredCode.h"

#include <QtGlobal>

// The field a CSV column carries: the numbers of the importer's column
// mapping and of the remembered mapping ("IMPORT_CSV_MATCHUP_FIELDS_TITLES").
enum class CSVFieldKind : qint32 {
    NotLinked = 0,
    Date = 1,
    Amount = 2,
    ExpenseAmount = 3,
    IncomeAmount = 4,
    Description = 5,
    Payee = 6,
    Category = 7,
    Account = 8,
    TransferAccount = 9,
    CheckNumber = 10,
    Memo = 11,
    Tags = 12,
};
TALLORA_STORED_CODE(CSVFieldKind);
