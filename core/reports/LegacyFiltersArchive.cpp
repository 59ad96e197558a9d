#include "core/reports/LegacyFiltersArchive.h"

std::optional<QVariantList> LegacyFiltersArchive::filterEntries(const QByteArray&)
{
    return std::nullopt;
}
