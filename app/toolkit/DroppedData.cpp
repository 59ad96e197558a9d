/*
 * Decodes serialised Qt lists and strings out of a byte array through one Reader, which pairs a
 * QDataStream with the array's size. Each entry point makes its own Reader, takes the count where
 * there is one, then the items, and finally asks that no bytes remain. A failure at any step gives
 * nullopt, not a partial result.
 */
#include "app/toolkit/DroppedData.h"

#include <QDataStream>
#include <QIODevice>
#include <QtEndian>

namespace dropped_data {
namespace {

struct Reader {
    const QByteArray& data;
    QDataStream in{data};

    // Follows the stream position, so it must be asked after the reads it is meant to account for.
    qint64 left() const { return data.size() - in.device()->pos(); }
    bool ok() const { return in.status() == QDataStream::Ok; }

    // A count of items that each take at least itemBytes.
    std::optional<quint32> count(qint64 itemBytes)
    {
        quint32 n = 0;
        in >> n;
        // Dividing avoids an overflowing product: with 20 bytes left and 8 per item, a count of 3
        // is refused because 20 / 8 gives 2.
        if (!ok() || qint64(n) > left() / itemBytes)
            return std::nullopt;
        return n;
    }
    std::optional<QString> string()
    {
        // Peeking leaves the length in the stream, where operator>> needs it again; hence the 4
        // taken off left() below.
        const QByteArray head = in.device()->peek(4);
        if (head.size() != 4)
            return std::nullopt;
        // UTF-16 units after the length; all ones is the null string.
        const quint32 bytes = qFromBigEndian<quint32>(head.constData());
        if (bytes != 0xffffffffu && (bytes % 2 != 0 || qint64(bytes) > left() - 4))
            return std::nullopt;
        QString s;
        in >> s;
        if (!ok())
            return std::nullopt;
        return s;
    }
    bool atEnd() const { return left() == 0; }
};

} // namespace

std::optional<QStringList> stringList(const QByteArray& data)
{
    Reader r{data};
    // Even an empty or null string takes its 4 length bytes.
    const auto n = r.count(4);
    if (!n)
        return std::nullopt;
    QStringList out;
    out.reserve(qsizetype(*n));
    for (quint32 i = 0; i < *n; ++i) {
        auto s = r.string();
        if (!s)
            return std::nullopt;
        out << *s;
    }
    if (!r.atEnd())
        return std::nullopt;
    return out;
}

std::optional<QList<qint64>> numberList(const QByteArray& data)
{
    Reader r{data};
    const auto n = r.count(8);
    if (!n)
        return std::nullopt;
    QList<qint64> out;
    out.reserve(qsizetype(*n));
    for (quint32 i = 0; i < *n; ++i) {
        qint64 v = 0;
        r.in >> v;
        out << v;
    }
    if (!r.ok() || !r.atEnd())
        return std::nullopt;
    return out;
}

std::optional<QString> string(const QByteArray& data)
{
    Reader r{data};
    auto s = r.string();
    if (!s || !r.atEnd())
        return std::nullopt;
    return s;
}

} // namespace dropped_data
