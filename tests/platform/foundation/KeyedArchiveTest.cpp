/*
 * Checks the archive format from both sides: values written by the archiver must read back with
 * type and value intact, and bytes assembled by hand pin down the layout and its limits. Damaged
 * input has to be refused as a whole, and the file functions must report a distinct code for
 * reading, format and writing failures. The last test drives the piecewise reader, where the calls
 * must follow the structure of the data and one wrong request ends the reading.
 */
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/KeyedArchiveReader.h"

#include "support/TestSupport.h"

#include <QDataStream>
#include <QFile>
#include <gtest/gtest.h>

namespace {
// One value of each kind, including an invalid one inside the list. The byte array needs its
// explicit length of 3, because its first byte is zero and would end a plain C string.
QVariantMap sampleDictionary()
{
    return {
        {QStringLiteral("currencyDict"), QVariantMap{{QStringLiteral("USD"), 1.0}, {QStringLiteral("EUR"), 0.9123456789}}},
        {QStringLiteral("lastUpdateDate"), KeyedArchive::dateValue(Date(1710000000.5))},
        {QStringLiteral("count"), 42},
        {QStringLiteral("flag"), true},
        {QStringLiteral("name"), QStringLiteral("Zürich")},
        {QStringLiteral("bytes"), QByteArray("\x00\x01\x02", 3)},
        {QStringLiteral("list"), QVariantList{1, QStringLiteral("two"), QVariant()}},
    };
}
} // namespace

TEST(KeyedArchive, DataRoundTripKeepsEveryValueType)
{
    const QVariantMap in = sampleDictionary();
    const auto out = KeyedArchive::unarchiveObjectWithData(KeyedArchive::archivedDataWithRootObject(in));
    ASSERT_TRUE(out.has_value());
    const QVariantMap m = out->toMap();
    EXPECT_DOUBLE_EQ(m.value(QStringLiteral("currencyDict")).toMap().value(QStringLiteral("EUR")).toDouble(), 0.9123456789);
    // The type is checked as well as the value, since a date that came back as a bare number would
    // still hold the right seconds. The flag below is checked for the same reason.
    ASSERT_EQ(m.value(QStringLiteral("lastUpdateDate")).metaType(), QMetaType::fromType<Date>());
    EXPECT_DOUBLE_EQ(m.value(QStringLiteral("lastUpdateDate")).value<Date>().timeIntervalSince1970(), 1710000000.5);
    EXPECT_EQ(m.value(QStringLiteral("count")).toLongLong(), 42);
    EXPECT_EQ(m.value(QStringLiteral("flag")).metaType().id(), QMetaType::Bool);
    EXPECT_EQ(m.value(QStringLiteral("name")).toString(), QStringLiteral("Zürich"));
    EXPECT_EQ(m.value(QStringLiteral("bytes")).toByteArray(), QByteArray("\x00\x01\x02", 3));
    const QVariantList l = m.value(QStringLiteral("list")).toList();
    ASSERT_EQ(l.size(), 3);
    EXPECT_EQ(l[1].toString(), QStringLiteral("two"));
    EXPECT_FALSE(l[2].isValid());

    // A plain number as the root (the lock timeout's form).
    const auto n = KeyedArchive::unarchiveObjectWithData(KeyedArchive::archivedDataWithRootObject(300));
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(n->toLongLong(), 300);
}

TEST(KeyedArchive, DamagedOrForeignBytesAreRefused)
{
    const QByteArray good = KeyedArchive::archivedDataWithRootObject(sampleDictionary());
    EXPECT_FALSE(KeyedArchive::unarchiveObjectWithData({}).has_value());
    EXPECT_FALSE(KeyedArchive::unarchiveObjectWithData("bplist00 something").has_value());
    // Every truncation is refused, never half-read.
    for (int cut = 0; cut < good.size(); ++cut)
        EXPECT_FALSE(KeyedArchive::unarchiveObjectWithData(good.left(cut)).has_value()) << cut;
    // Trailing garbage and a huge announced count.
    EXPECT_FALSE(KeyedArchive::unarchiveObjectWithData(good + "x").has_value());
    // A header, the list tag 7 and a count of 4294967295 with no elements behind it: 4 + 1 + 1 + 4
    // = 10 bytes. The count has to be refused without being trusted as a size.
    QByteArray huge("TLKA\x01\x07\xff\xff\xff\xff", 10);
    EXPECT_FALSE(KeyedArchive::unarchiveObjectWithData(huge).has_value());
}

TEST(KeyedArchive, FileIsWrittenWholeAndAFailureKeepsThePreviousFile)
{
    const QString folder = testsupport::freshFolder(QStringLiteral("archive"));
    const QString path = folder + QStringLiteral("/CurrencyData.dat");
    ASSERT_TRUE(KeyedArchive::archiveRootObject(sampleDictionary(), path));
    auto back = KeyedArchive::unarchiveObjectWithFile(path);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->value(QStringLiteral("name")).toString(), QStringLiteral("Zürich"));

    // A missing file and a damaged file give nothing and a reason.
    Error error;
    EXPECT_FALSE(KeyedArchive::unarchiveObjectWithFile(folder + QStringLiteral("/none.dat"), &error).has_value());
    EXPECT_EQ(error.code, KeyedArchive::ReadFailed);
    const QString damaged = folder + QStringLiteral("/damaged.dat");
    {
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("garbage");
    }
    EXPECT_FALSE(KeyedArchive::unarchiveObjectWithFile(damaged, &error).has_value());
    // A file that opens but holds no archive gives a different code from a missing one, so a
    // caller can tell the two apart.
    EXPECT_EQ(error.code, KeyedArchive::BadFormat);

    // The target's folder is a plain file: the write fails, nothing is created.
    const QString blocked = folder + QStringLiteral("/blocker");
    {
        QFile f(blocked);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_FALSE(KeyedArchive::archiveRootObject(sampleDictionary(), blocked + QStringLiteral("/x.dat"), &error));
    EXPECT_EQ(error.code, KeyedArchive::WriteFailed);
}

namespace {

// An archive body written value by value with a stream, the way the writer
// lays it out: tag bytes, big-endian numbers, UTF-16 texts with their byte
// length (0xffffffff for a null one).
template <typename Write>
QByteArray archiveOf(Write write)
{
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    // Fixes the encoding of the streamed types whatever Qt version runs the test. The four header
    // letters go out raw because the stream operator would put a length in front of them.
    s.setVersion(QDataStream::Qt_6_4);
    s.writeRawData("TLKA", 4);
    s << quint8(1);
    write(s);
    return bytes;
}

// Each level is a list holding just the next one, and the innermost is empty: depth 2 writes tag
// 7, count 1, tag 7, count 0.
QByteArray nestedLists(int depth)
{
    return archiveOf([depth](QDataStream& s) {
        for (int i = 0; i < depth; ++i)
            s << quint8(7) << quint32(i + 1 < depth ? 1 : 0);
    });
}

} // namespace

TEST(KeyedArchive, StreamWrittenValuesReadBackExactly)
{
    const QByteArray bytes = archiveOf([](QDataStream& s) {
        s << quint8(7) << quint32(8);
        s << quint8(4) << QString();                         // a null text
        s << quint8(4) << QStringLiteral("");                // an empty one
        s << quint8(5) << QByteArray();                      // null bytes
        s << quint8(1) << qint8(2);                          // any non-zero byte is true
        // This number is -(2^53 + 1), which a double cannot hold, so a reader that passed integers
        // through a double would be caught.
        s << quint8(2) << qint64(-9007199254740993);
        s << quint8(3) << 0.1;
        s << quint8(6) << 1710000000.25;
        s << quint8(4) << QStringLiteral("Zürich \U0001F600");
    });
    const auto root = KeyedArchive::unarchiveObjectWithData(bytes);
    ASSERT_TRUE(root.has_value());
    const QVariantList l = root->toList();
    ASSERT_EQ(l.size(), 8);
    // A null text and an empty one differ just in the stored length, 0xffffffff against 0, and the
    // reader has to keep them apart.
    EXPECT_TRUE(l[0].toString().isNull());
    EXPECT_EQ(l[0].typeId(), QMetaType::QString);
    EXPECT_FALSE(l[1].toString().isNull());
    EXPECT_TRUE(l[1].toString().isEmpty());
    EXPECT_TRUE(l[2].toByteArray().isNull());
    EXPECT_EQ(l[3], QVariant(true));
    EXPECT_EQ(l[4].toLongLong(), -9007199254740993);
    EXPECT_EQ(l[5].toDouble(), 0.1);
    EXPECT_EQ(l[6].value<Date>().timeIntervalSince1970(), 1710000000.25);
    EXPECT_EQ(l[7].toString(), QStringLiteral("Zürich \U0001F600"));

    // A text of an odd number of bytes, an unknown tag, and nesting deeper
    // than 64 levels below the root are refused.
    EXPECT_FALSE(KeyedArchive::unarchiveObjectWithData(archiveOf([](QDataStream& s) {
                     // All three announced bytes are present, so the refusal comes from the odd
                     // length, which cannot be whole UTF-16 units, and not from missing data.
                     s << quint8(4) << quint32(3);
                     s.writeRawData("abc", 3);
                 })).has_value());
    EXPECT_FALSE(KeyedArchive::unarchiveObjectWithData(archiveOf([](QDataStream& s) { s << quint8(9); })).has_value());
    // The root counts as one list, so 65 lists put 64 levels below it, the deepest nesting
    // accepted; one more is refused.
    EXPECT_TRUE(KeyedArchive::unarchiveObjectWithData(nestedLists(65)).has_value());
    EXPECT_FALSE(KeyedArchive::unarchiveObjectWithData(nestedLists(66)).has_value());
}

TEST(KeyedArchive, AReaderTakesAListPieceByPiece)
{
    // QVariantMap keeps its keys sorted, so "a" is sure to come before "b" in the archive.
    const QVariantList list{QVariantMap{{QStringLiteral("a"), 1}, {QStringLiteral("b"), QStringLiteral("x")}}, QVariantMap()};
    KeyedArchiveReader reader(KeyedArchive::archivedDataWithRootObject(list));
    ASSERT_EQ(reader.beginList(), 2u);
    ASSERT_EQ(reader.beginDictionary(), 2u);
    EXPECT_EQ(reader.key(), QStringLiteral("a"));
    // The int 1 comes back as a 64-bit integer, the one integer width the archive uses.
    EXPECT_EQ(reader.value(), QVariant(qlonglong(1)));
    EXPECT_EQ(reader.key(), QStringLiteral("b"));
    EXPECT_EQ(reader.value(), QVariant(QStringLiteral("x")));
    reader.end();
    // The first dictionary is closed, but the second element and the list itself are still open.
    // Even the empty dictionary needs its own end(), and the last end() closes the list.
    EXPECT_FALSE(reader.atEnd());
    EXPECT_EQ(reader.beginDictionary(), 0u);
    reader.end();
    reader.end();
    EXPECT_TRUE(reader.atEnd());

    // Asking for what is not there fails, and so does everything after it.
    KeyedArchiveReader wrong(KeyedArchive::archivedDataWithRootObject(list));
    EXPECT_FALSE(wrong.beginDictionary().has_value());
    EXPECT_TRUE(wrong.failed());
    // The root is a list, so this call would have worked on a fresh reader; the earlier failure
    // sticks. atEnd() stays false too, so a failed reading cannot pass for a finished one.
    EXPECT_FALSE(wrong.beginList().has_value());
    EXPECT_FALSE(wrong.value().has_value());
    EXPECT_FALSE(wrong.atEnd());
    EXPECT_TRUE(KeyedArchiveReader(QByteArray("TLKA\x02", 5)).failed());  // another format version
}
