#pragma once
// Stored codes of the transaction-form layout (CustomFormsOption).
#include "core/foundation/StoredCode.h"

#include <QtGlobal>

// `cellType`: the control an option's row shows beside its title.
enum class CustomFormCellType : qint64 {
    TitleOnly = 0,
    Check = 1,
    Help = 2,
    Picker = 3,
};
TALLORA_STORED_CODE(CustomFormCellType);

// `page`: where a top-level field sits in the form.
enum class CustomFormPage : qint64 {
    Basic = 0,
    Extended = 1,
};
TALLORA_STORED_CODE(CustomFormPage);
