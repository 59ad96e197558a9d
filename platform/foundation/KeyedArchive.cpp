/*
 * Turns a tree of QVariants into tagged bytes and back, in memory or through a file. Each value is
 * one tag byte followed by its payload, so writeValue and readValue must agree tag by tag. Writing
 * recurses over a QDataStream; reading goes through a Cursor owned by KeyedArchiveReader, whose
 * failure flag stays set once a read runs short, so several reads can be followed by one test.
 * Decoding a whole tree and reading piece by piece share readValue, and the file functions wrap
 * the in-memory ones.
 */
#include "platform/foundation/KeyedArchive.h"

#include "platform/foundation/KeyedArchiveReader.h"
#include "platform/foundation/LogSink.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>
#include <cstring>

namespace {

const QByteArray kMagic("TLKA");
constexpr quint8 kFormatVersion = 1;
constexpr int kMaxDepth = 64;

// These numbers are stored in the archives as they stand: reordering them or inserting one in the
// middle would make existing files read as other types.
enum Tag : quint8 { TNull = 0, TBool, TInt, TDouble, TText, TData, TDate, TList, TMap };

void writeValue(QDataStream& s, const QVariant& v, int depth)
{
    if (depth > kMaxDepth || !v.isValid() || v.isNull()) {
        s << quint8(TNull);
        return;
    }
    // The type id of Date is not a constant, so it cannot be a case label below; without this test
    // a Date would reach the default branch and be stored as text.
    if (v.metaType() == QMetaType::fromType<Date>()) {
        s << quint8(TDate) << v.value<Date>().timeIntervalSince1970();
        return;
    }
    switch (v.metaType().id()) {
    case QMetaType::Bool: s << quint8(TBool) << v.toBool(); return;
    case QMetaType::Int: case QMetaType::LongLong: case QMetaType::UInt: case QMetaType::ULongLong:
    case QMetaType::Long: case QMetaType::ULong: case QMetaType::Short: case QMetaType::UShort:
        // Integers of every listed width are stored as 64 bits, signed, so an int 5 comes back as
        // a qlonglong 5.
        s << quint8(TInt) << static_cast<qint64>(v.toLongLong());
        return;
    case QMetaType::Double: case QMetaType::Float: s << quint8(TDouble) << v.toDouble(); return;
    case QMetaType::QByteArray: s << quint8(TData) << v.toByteArray(); return;
    case QMetaType::QDateTime:
        // Milliseconds become seconds, 1500 giving 1.5, to share the tag with Date; a QDateTime
        // therefore comes back as a Date.
        s << quint8(TDate) << static_cast<double>(v.toDateTime().toMSecsSinceEpoch()) / 1000.0;
        return;
    case QMetaType::QStringList: case QMetaType::QVariantList: {
        const QVariantList l = v.toList();
        s << quint8(TList) << quint32(l.size());
        for (const QVariant& e : l)
            writeValue(s, e, depth + 1);
        return;
    }
    case QMetaType::QVariantMap: case QMetaType::QVariantHash: {
        // A map iterates in key order, so a hash gives the same bytes whatever order it holds its
        // entries in.
        const QVariantMap m = v.toMap();
        s << quint8(TMap) << quint32(m.size());
        for (auto it = m.begin(); it != m.end(); ++it) {
            s << it.key();
            writeValue(s, it.value(), depth + 1);
        }
        return;
    }
    default:
        s << quint8(TText) << v.toString();
    }
}

} // namespace

// The reading side works on the bytes in memory: the big-endian form that
// QDataStream writes, read without a stream, since long cache files are read
// while a screen waits for them.
class KeyedArchiveReader::Cursor {
public:
    // m_end is computed from m_p, which relies on m_p being declared before it.
    Cursor(const char* begin, qsizetype size) : m_p(reinterpret_cast<const uchar*>(begin)), m_end(m_p + size) {}

    bool failed() const { return m_failed; }
    bool atEnd() const { return !m_failed && m_p == m_end; }
    qsizetype total() const { return m_total; }
    void setTotal(qsizetype total) { m_total = total; }

    quint8 u8()
    {
        const uchar* p = take(1);
        return p ? *p : 0;
    }
    quint32 u32()
    {
        const uchar* p = take(4);
        return p ? qFromBigEndian<quint32>(p) : 0;
    }
    qint64 i64()
    {
        const uchar* p = take(8);
        return p ? qFromBigEndian<qint64>(p) : 0;
    }
    double f64()
    {
        // i64() has already put the bytes into host order; the copy then reinterprets the same 64
        // bits as a double without converting the number.
        const quint64 bits = quint64(i64());
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    // A length of 0xffffffff marks a null text (and null bytes).
    QString text()
    {
        const quint32 bytes = u32();
        if (m_failed || bytes == 0xffffffffu)
            return {};
        // The length counts bytes of UTF-16, so "AB" is stored with length 4 and read as two
        // units; an odd length cannot be text.
        if (bytes % 2) {
            m_failed = true;
            return {};
        }
        const uchar* p = take(bytes);
        if (!p)
            return {};
        QString t(qsizetype(bytes / 2), Qt::Uninitialized);
        qFromBigEndian<char16_t>(p, bytes / 2, t.data());
        return t;
    }
    QByteArray data()
    {
        const quint32 bytes = u32();
        if (m_failed || bytes == 0xffffffffu)
            return {};
        const uchar* p = take(bytes);
        return p ? QByteArray(reinterpret_cast<const char*>(p), qsizetype(bytes)) : QByteArray();
    }
    const uchar* take(qsizetype n)
    {
        // The bytes left are compared with n before the pointer moves, so a short read leaves m_p
        // where it was and sets the flag that makes later reads fail as well.
        if (m_failed || m_end - m_p < n) {
            m_failed = true;
            return nullptr;
        }
        const uchar* p = m_p;
        m_p += n;
        return p;
    }
    void fail() { m_failed = true; }

private:
    const uchar* m_p;
    const uchar* m_end;
    qsizetype m_total = 0;
    bool m_failed = false;
};

namespace {

using Cursor = KeyedArchiveReader::Cursor;

// A count of elements, each at least one byte: more than the bytes there are
// is a damaged file.
std::optional<quint32> countOf(Cursor& c)
{
    const quint32 n = c.u32();
    // The limit is the size of the whole archive, which stops a huge count before memory is
    // reserved for it. In a 100-byte archive a count of 101 fails here; a count of 100 passes, and
    // elements that are not there fail later in take().
    if (c.failed() || n > c.total()) {
        c.fail();
        return std::nullopt;
    }
    return n;
}

// Reads one tag and its payload, calling itself for the elements of lists and maps. The simple
// cases assign out before the final check sees a short read, so out counts only when the result is
// true.
bool readValue(Cursor& c, QVariant& out, int depth)
{
    // Nested lists cost a few bytes per level, so without this limit a small damaged archive could
    // exhaust the stack.
    if (depth > kMaxDepth) {
        c.fail();
        return false;
    }
    const quint8 tag = c.u8();
    if (c.failed())
        return false;
    switch (tag) {
    case TNull: out = QVariant(); break;
    case TBool: out = c.u8() != 0; break;
    case TInt: out = QVariant::fromValue<qlonglong>(c.i64()); break;
    case TDouble: out = c.f64(); break;
    case TText: out = c.text(); break;
    case TData: out = c.data(); break;
    case TDate: out = QVariant::fromValue(Date(c.f64())); break;
    case TList: {
        const auto n = countOf(c);
        if (!n)
            return false;
        QVariantList l;
        l.reserve(static_cast<qsizetype>(*n));
        for (quint32 i = 0; i < *n; ++i) {
            QVariant e;
            if (!readValue(c, e, depth + 1))
                return false;
            l.append(std::move(e));
        }
        out = std::move(l);
        break;
    }
    case TMap: {
        const auto n = countOf(c);
        if (!n)
            return false;
        QVariantMap m;
        for (quint32 i = 0; i < *n; ++i) {
            const QString key = c.text();
            QVariant e;
            if (c.failed() || !readValue(c, e, depth + 1))
                return false;
            // When a key occurs twice, the later entry replaces the earlier one.
            m.insert(key, std::move(e));
        }
        out = std::move(m);
        break;
    }
    default:
        // The payload length of an unknown tag is unknown too, so it cannot be skipped to reach
        // the next value.
        c.fail();
        return false;
    }
    return !c.failed();
}

void setError(Error* error, int code, const QString& message)
{
    if (error)
        *error = Error(KeyedArchive::kErrorDomain, code, message);
}

} // namespace

QByteArray KeyedArchive::archivedDataWithRootObject(const QVariant& root)
{
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    // The stream version is pinned so that a newer Qt keeps writing the encoding that Cursor
    // reads.
    s.setVersion(QDataStream::Qt_6_4);
    // Raw writing adds no length prefix, which keeps the magic as the very first bytes, where the
    // reader's startsWith() looks for it.
    s.writeRawData(kMagic.constData(), kMagic.size());
    s << kFormatVersion;
    writeValue(s, root, 0);
    return bytes;
}

std::optional<QVariant> KeyedArchive::unarchiveObjectWithData(const QByteArray& data)
{
    KeyedArchiveReader reader(data);
    auto root = reader.value();
    // Bytes left over after the root value make the archive invalid, even if the value itself was
    // read well.
    if (!root || !reader.atEnd())
        return std::nullopt;
    return root;
}

// The cursor points into m_data, not into the caller's array. The member order matters: m_data
// must be initialised before m_cursor takes its address.
KeyedArchiveReader::KeyedArchiveReader(const QByteArray& data) : m_data(data), m_cursor(std::make_unique<Cursor>(m_data.constData(), m_data.size()))
{
    m_cursor->setTotal(m_data.size());
    // The shortest archive has 6 bytes: 4 of magic, 1 of version and the tag of a null root.
    if (m_data.size() < kMagic.size() + 2 || !m_data.startsWith(kMagic)) {
        m_cursor->fail();
        return;
    }
    m_cursor->take(kMagic.size());
    if (m_cursor->u8() != kFormatVersion)
        m_cursor->fail();
}

KeyedArchiveReader::~KeyedArchiveReader() = default;

bool KeyedArchiveReader::failed() const
{
    return m_cursor->failed();
}

bool KeyedArchiveReader::atEnd() const
{
    return m_cursor->atEnd();
}

std::optional<quint32> KeyedArchiveReader::begin(quint8 tag)
{
    // A wrong tag is consumed by the comparison, so the reader cannot go back and try another
    // type; it is failed instead. The depth grows only when the count was accepted, so end()
    // belongs only to a successful begin.
    if (m_depth > kMaxDepth || m_cursor->failed() || m_cursor->u8() != tag) {
        m_cursor->fail();
        return std::nullopt;
    }
    auto n = countOf(*m_cursor);
    if (n)
        ++m_depth;
    return n;
}

std::optional<quint32> KeyedArchiveReader::beginList()
{
    return begin(TList);
}

std::optional<quint32> KeyedArchiveReader::beginDictionary()
{
    return begin(TMap);
}

void KeyedArchiveReader::end()
{
    // No bytes are skipped here: the caller must have read as many elements as begin announced, or
    // the next read starts inside the list.
    if (m_depth > 0)
        --m_depth;
}

std::optional<QString> KeyedArchiveReader::key()
{
    QString k = m_cursor->text();
    if (m_cursor->failed())
        return std::nullopt;
    return k;
}

std::optional<QVariant> KeyedArchiveReader::value()
{
    QVariant v;
    // Passing m_depth makes the containers already opened count towards the nesting limit of this
    // value.
    if (m_cursor->failed() || !readValue(*m_cursor, v, m_depth))
        return std::nullopt;
    return v;
}

bool KeyedArchive::archiveRootObject(const QVariantMap& dictionary, const QString& path, Error* error)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        logMessage("General", LogLevel::Info, "KeyedArchive: cannot write '%@': %@", path, f.errorString());
        setError(error, WriteFailed, f.errorString());
        return false;
    }
    // The result of write() needs no test, since QSaveFile remembers a write error and commit()
    // then fails and leaves the old file in place.
    f.write(archivedDataWithRootObject(dictionary));
    if (!f.commit()) {
        logMessage("General", LogLevel::Info, "KeyedArchive: cannot write '%@': %@", path, f.errorString());
        setError(error, WriteFailed, f.errorString());
        return false;
    }
    return true;
}

std::optional<QVariantMap> KeyedArchive::unarchiveObjectWithFile(const QString& path, Error* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        setError(error, ReadFailed, f.errorString());
        return std::nullopt;
    }
    const auto root = unarchiveObjectWithData(f.readAll());
    // The type is checked first because toMap() on another kind of root would give an empty
    // dictionary, which looks like a valid result.
    if (!root || root->metaType().id() != QMetaType::QVariantMap) {
        logMessage("General", LogLevel::Info, "KeyedArchive: '%@' is not a valid archive", path);
        setError(error, BadFormat, QStringLiteral("The file is not a valid archive."));
        return std::nullopt;
    }
    return root->toMap();
}
