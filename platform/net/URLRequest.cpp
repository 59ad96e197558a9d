/*
 * Keeps a request's header fields in a list searched from the front, ignoring the case of names.
 */
#include "platform/net/URLRequest.h"

void URLRequest::setValueForHTTPHeaderField(const QByteArray& value, const QByteArray& field)
{
    for (qsizetype i = 0; i < m_headers.size(); ++i) {
        if (m_headers[i].first.compare(field, Qt::CaseInsensitive) == 0) {
            // Null and empty differ: an empty value stays as a field without text. A replaced
            // field keeps its place and first spelling.
            if (value.isNull())
                m_headers.removeAt(i);
            else
                m_headers[i].second = value;
            return;
        }
    }
    if (!value.isNull())
        m_headers.append({field, value});
}

QByteArray URLRequest::valueForHTTPHeaderField(const QByteArray& field) const
{
    for (const auto& h : m_headers) {
        if (h.first.compare(field, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}
