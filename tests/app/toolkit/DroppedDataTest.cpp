// What a drop carries, read back: whole data as written, and data another
// program made up refused without reserving what its first bytes say.
#include "app/toolkit/DroppedData.h"

#include <QDataStream>
#include <QIODevice>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

// Checks the readers of dropped data with bytes from two sources. written() lets QDataStream
// encode a value, and the readers must give back what was written. be() makes big-endian 32-bit
// counts and lengths, from which the tests put together data whose numbers don't match the bytes
// that follow. A refusal shows as a result that tests false.
QByteArray be(quint32 v)
{
    QByteArray b(4, 0);
    qToBigEndian(v, b.data());
    return b;
}

template <typename T>
QByteArray written(const T& value)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out << value;
    return data;
}

TEST(DroppedData, ReadsBackWhatTheStreamWrote)
{
    const QStringList gids{QStringLiteral("A-1"), QString(), QStringLiteral("Ünï")};
    EXPECT_EQ(dropped_data::stringList(written(gids)), gids);
    EXPECT_EQ(dropped_data::stringList(written(QStringList{})), QStringList{});
    const QList<qint64> rows{3, -1, 1LL << 40};
    EXPECT_EQ(dropped_data::numberList(written(rows)), rows);
    EXPECT_EQ(dropped_data::string(written(QStringLiteral("Cash"))), QStringLiteral("Cash"));
}

TEST(DroppedData, RefusesCountsAndLengthsPastTheEnd)
{
    // The explicit size keeps the zero bytes. These are the UTF-16 big-endian units of "ab", so
    // the length written before them is 4 bytes, not 2 characters.
    const QByteArray ab = QByteArray("\0a\0b", 4);
    const QByteArray oneString = be(1) + be(4) + ab;
    struct Case {
        const char* what;
        QByteArray data;
    };
    const Case lists[] = {
        {"text (a count of 1.7 billion)", QByteArray("garbage")},
        {"two counted, one there", be(2) + be(4) + ab},
        {"a length past the end", be(1) + be(400) + ab},
        {"an odd length", be(1) + be(3) + QByteArray("\0a\0", 3)},
        {"cut in its last string", oneString.left(oneString.size() - 1)},
        {"bytes after the list", oneString + "x"},
        {"a count alone", be(0xfffffff0u)},
        {"nothing", QByteArray()},
    };
    for (const Case& c : lists)
        EXPECT_FALSE(dropped_data::stringList(c.data)) << c.what;
    EXPECT_FALSE(dropped_data::numberList(QByteArray("garbage")));
    // Two numbers are counted, but 8 bytes hold just one qint64.
    EXPECT_FALSE(dropped_data::numberList(be(2) + QByteArray(8, 0)));
    EXPECT_FALSE(dropped_data::string(be(1000) + ab));
    EXPECT_FALSE(dropped_data::string(written(QStringLiteral("Cash")) + "x"));
}

} // namespace
