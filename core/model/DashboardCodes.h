#pragma once
// Stored codes of dashboard widgets.
#include "core/foundation/StoredCode.h"

#include <QtGlobal>

// `widthType`: how many widgets share a row. Unset is what a record without
// the value reads; the screen treats it as an error and lays it out whole.
enum class DashboardWidth : qint64 {
    Unset = 0,
    WholeRow = 1,
    HalfRow = 2,
};
TALLORA_STORED_CODE(DashboardWidth);
