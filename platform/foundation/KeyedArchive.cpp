#include "platform/foundation/KeyedArchive.h"

#include "platform/foundation/LogSink.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

const QByteArray kMagic("TLKA");
constexpr quint8 kFormatVersion = 1;
constexpr int kMaxDepth = 64;

enum Tag : quint8 { TNull = 0, TBool, TInt, TDouble, TText, TData, TDate, TList, TMap };

void writeValue(QDataStream& s, const QVariant& v, int depth)
{
    if (depth > kMaxDepth || !v.isValid() || v.isNull()) {
        s << quint8(TNull);
        return;
    }
    if (v.metaType() == QMetaType::fromType<Date>()) {
        s << quint8(TDate) << v.value<Date>().timeIntervalSince1970();
        return;
    }
    switch (v.metaType().id()) {
    case QMetaType::Bool: s << quint8(TBool) << v.toBool(); return;
    case QMetaType::Int: case QMetaType::LongLong: case QMetaType::UInt: case QMetaType::ULongLong:
    case QMetaType::Long: case QMetaType::ULong: case QMetaType::Short: case QMetaType::UShort:
        s << quint8(TInt) << static_cast<qint64>(v.toLongLong());
        return;
    case QMetaType::Double: case QMetaType::Float: s << quint8(TDouble) << v.toDouble(); return;
    case QMetaType::QByteArray: s << quint8(TData) << v.toByteArray(); return;
    case QMetaType::QDateTime:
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

bool readValue(QDataStream& s, QVariant& out, int depth, qint64 total)
{
    if (depth > kMaxDepth)
        return false;
    quint8 tag = 0;
    s >> tag;
    if (s.status() != QDataStream::Ok)
        return false;
    switch (tag) {
    case TNull: out = QVariant(); break;
    case TBool: { bool b = false; s >> b; out = b; break; }
    case TInt: { qint64 i = 0; s >> i; out = QVariant::fromValue<qlonglong>(i); break; }
    case TDouble: { double d = 0; s >> d; out = d; break; }
    case TText: { QString t; s >> t; out = t; break; }
    case TData: { QByteArray b; s >> b; out = b; break; }
    case TDate: { double d = 0; s >> d; out = QVariant::fromValue(Date(d)); break; }
    case TList: {
        quint32 n = 0;
        s >> n;
        if (s.status() != QDataStream::Ok || n > total)  // every element takes at least one byte
            return false;
        QVariantList l;
        l.reserve(static_cast<qsizetype>(n));
        for (quint32 i = 0; i < n; ++i) {
            QVariant e;
            if (!readValue(s, e, depth + 1, total))
                return false;
            l.append(e);
        }
        out = l;
        break;
    }
    case TMap: {
        quint32 n = 0;
        s >> n;
        if (s.status() != QDataStream::Ok || n > total)
            return false;
        QVariantMap m;
        for (quint32 i = 0; i < n; ++i) {
            QString key;
            s >> key;
            QVariant e;
            if (s.status() != QDataStream::Ok || !readValue(s, e, depth + 1, total))
                return false;
            m.insert(key, e);
        }
        out = m;
        break;
    }
    default:
        return false;
    }
    return s.status() == QDataStream::Ok;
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
    s.setVersion(QDataStream::Qt_6_4);
    s.writeRawData(kMagic.constData(), kMagic.size());
    s << kFormatVersion;
    writeValue(s, root, 0);
    return bytes;
}

std::optional<QVariant> KeyedArchive::unarchiveObjectWithData(const QByteArray& data)
{
    if (data.size() < kMagic.size() + 2 || !data.startsWith(kMagic))
        return std::nullopt;
    QDataStream s(data);
    s.setVersion(QDataStream::Qt_6_4);
    s.skipRawData(kMagic.size());
    quint8 version = 0;
    s >> version;
    if (version != kFormatVersion)
        return std::nullopt;
    QVariant root;
    if (!readValue(s, root, 0, data.size()) || !s.atEnd())
        return std::nullopt;
    return root;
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
    if (!root || root->metaType().id() != QMetaType::QVariantMap) {
        logMessage("General", LogLevel::Info, "KeyedArchive: '%@' is not a valid archive", path);
        setError(error, BadFormat, QStringLiteral("The file is not a valid archive."));
        return std::nullopt;
    }
    return root->toMap();
}
