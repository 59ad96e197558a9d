/*
 * Works out the values that import records derive on demand: a transaction's date, an account's
 * link key and a category's depth.
 */
#include "core/import/ImportRecords.h"

#include "core/foundation/DateHelper.h"

OptionalDate FDITransaction::date()
{
    if (m_date || m_dateFormats.isEmpty())
        return m_date;
    m_date = DateHelper::dateFromString(m_dateStr, m_dateFormats.last());
    return m_date;
}

QString FDITransaction::description() const
{
    return QStringLiteral("<FDITransaction %1 %2 %3>").arg(m_dateStr, amountStr(), desc);
}

QString FDIAccount::importLinkID() const
{
    // Only a null ID falls back to name and type; an empty one is returned as it is.
    if (!ID.isNull())
        return ID;
    return QStringLiteral("%1-%2").arg(name, type);
}

qint32 FDICategory::parentsCount() const
{
    qint32 n = 0;
    for (auto p = parentCategory(); p; p = p->parentCategory())
        ++n;
    return n;
}
