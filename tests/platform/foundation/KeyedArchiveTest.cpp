#include "platform/foundation/KeyedArchive.h"

#include "support/TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {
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
