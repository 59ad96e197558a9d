/*
 * Turns the bytes of an older keyed archive of report filters into plain variant maps. The work
 * runs in two layers: Reader decodes the binary property list into a tree of Value nodes, and
 * Archive then follows the UID references in that tree to find the root array, class names and
 * members. filterEntries drives both and builds one map per filter, holding its class name and its
 * list of objects. Reading is all or nothing: a malformed value, an unknown filter class or an
 * unsupported member gives no result at all, not a shortened list.
 */
#include "core/reports/LegacyFiltersArchive.h"

#include "core/reports/TransactionsFilter.h"
#include "platform/foundation/Date.h"

#include <QVariantMap>
#include <cstring>
#include <vector>

namespace {

// A reference to an entry of "$objects".
struct Uid {
    quint64 index = 0;
};

// One parsed value of the property list.
struct Value {
    // Tells which field below holds the value. Real and Date both keep their number in r, so only
    // kind separates them.
    enum Kind { Null, Bool, Int, Real, Date, Data, String, UidRef, Array, Dict } kind = Null;
    bool b = false;
    qint64 i = 0;
    double r = 0;
    QString s;
    QByteArray data;
    Uid uid;
    std::vector<Value> items;                     // arrays
    std::vector<std::pair<QString, Value>> dict;  // dictionaries with text keys
    // Scans in stored order, so the first of two equal keys wins. For any kind but Dict the list
    // is empty and the result is null, which lets callers look up a key without checking the kind
    // first.
    const Value* find(const QString& key) const
    {
        for (const auto& [k, v] : dict)
            if (k == key)
                return &v;
        return nullptr;
    }
};

// The binary property list reader: every length and reference is checked
// against the bytes; nesting is bounded so a crafted file cannot recurse
// without end.
class Reader {
public:
    // Keeps only a reference, so the bytes must outlive the reader. Parsed strings and data are
    // copies, so the resulting Value tree doesn't depend on them.
    explicit Reader(const QByteArray& bytes) : m_bytes(bytes) {}

    bool parse(Value& top)
    {
        const qsizetype n = m_bytes.size();
        // The smallest accepted input is 40 bytes: the 8-byte header and the 32-byte trailer at
        // the very end.
        if (n < 8 + 32 || !m_bytes.startsWith("bplist00"))
            return false;
        const auto* t = reinterpret_cast<const uchar*>(m_bytes.constData() + n - 32);
        // In the trailer, byte 6 is the width of an offset table entry, byte 7 the width of an
        // object reference, and three 8-byte numbers follow from byte 8: object count, index of
        // the top object, and start of the offset table.
        m_offsetSize = t[6];
        m_refSize = t[7];
        m_count = be(t + 8, 8);
        const quint64 topIndex = be(t + 16, 8);
        m_tableOffset = be(t + 24, 8);
        // Widths above 8 would not fit the quint64 that be() builds. An object takes at least one
        // byte, so a count above the file size is impossible; that limit also keeps the product of
        // count and width small.
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8 || m_count == 0 || m_count > quint64(n) ||
            topIndex >= m_count || m_tableOffset < 8 || m_tableOffset + m_count * m_offsetSize > quint64(n - 32))
            return false;
        return object(topIndex, top, 0);
    }

private:
    // Reads big-endian: the bytes 01 02 give 258. Callers keep size at 8 or less, since further
    // bytes would shift the first ones out.
    static quint64 be(const uchar* p, int size)
    {
        quint64 v = 0;
        for (int k = 0; k < size; ++k)
            v = (v << 8) | p[k];
        return v;
    }
    bool bytesAt(quint64 offset, quint64 size, const uchar** out) const
    {
        // Object data has to end before the offset table. Comparing size with the remaining room,
        // instead of adding it to offset, keeps a huge size from wrapping round and passing.
        if (offset > m_tableOffset || size > m_tableOffset - offset)
            return false;
        *out = reinterpret_cast<const uchar*>(m_bytes.constData()) + offset;
        return true;
    }
    bool offsetOf(quint64 index, quint64* offset) const
    {
        if (index >= m_count)
            return false;
        *offset = be(reinterpret_cast<const uchar*>(m_bytes.constData()) + m_tableOffset + index * m_offsetSize, m_offsetSize);
        // The first 8 bytes are the header, so no object can start there.
        return *offset >= 8 && *offset < m_tableOffset;
    }
    // The length of a sized object and the offset of its contents.
    bool length(quint64 offset, int info, quint64* len, quint64* contents) const
    {
        // Lengths 0 to 14 sit in the marker's low four bits. The value 15 means an integer object
        // with the real length follows: for 5F 10 14 at offset 100, size is 1, the length is 20
        // and the contents start at 103.
        if (info != 0xF) {
            *len = quint64(info);
            *contents = offset + 1;
            return true;
        }
        const uchar* p = nullptr;
        if (!bytesAt(offset + 1, 1, &p) || (p[0] >> 4) != 0x1)
            return false;
        const int size = 1 << (p[0] & 0xF);
        if (size > 8 || !bytesAt(offset + 2, quint64(size), &p))
            return false;
        *len = be(p, size);
        *contents = offset + 2 + quint64(size);
        return true;
    }
    // Decodes one object and, for arrays and dictionaries, its children by recursion. A failure at
    // any depth fails the whole parse, and out may then be partly filled.
    bool object(quint64 index, Value& out, int depth)
    {
        quint64 offset = 0;
        const uchar* p = nullptr;
        if (depth > 32 || !offsetOf(index, &offset) || !bytesAt(offset, 1, &p))
            return false;
        const int type = p[0] >> 4, info = p[0] & 0xF;
        quint64 len = 0, at = 0;
        switch (type) {
        case 0x0:
            out.kind = info == 0x8 || info == 0x9 ? Value::Bool : Value::Null;
            out.b = info == 0x9;
            return info == 0 || info == 0x8 || info == 0x9;
        case 0x1: {
            const int size = 1 << info;
            if (size > 8 || !bytesAt(offset + 1, quint64(size), &p))
                return false;
            out.kind = Value::Int;
            // Eight-byte integers come out signed through the cast, so all FF bytes give -1;
            // shorter ones are unsigned, so a single FF gives 255.
            out.i = qint64(be(p, size));
            return true;
        }
        case 0x2:
        case 0x3: {
            const int size = type == 0x3 ? 8 : 1 << info;
            if ((size != 4 && size != 8) || !bytesAt(offset + 1, quint64(size), &p))
                return false;
            const quint64 bits = be(p, size);
            // A four-byte real is rebuilt as a float first and then widened, because its bit
            // pattern means something else when read as a double.
            if (size == 4) {
                float f;
                const quint32 b32 = quint32(bits);
                std::memcpy(&f, &b32, 4);
                out.r = f;
            } else {
                std::memcpy(&out.r, &bits, 8);
            }
            out.kind = type == 0x3 ? Value::Date : Value::Real;
            return true;
        }
        case 0x4:
        case 0x5:
        case 0x6: {
            if (!length(offset, info, &len, &at))
                return false;
            // For type 6 the length counts 16-bit units, not bytes, so 5 units take 10 bytes.
            const quint64 size = type == 0x6 ? len * 2 : len;
            // The test on len comes first because doubling a huge len could wrap to a small size
            // that bytesAt would accept.
            if (len > quint64(m_bytes.size()) || !bytesAt(at, size, &p))
                return false;
            if (type == 0x4) {
                out.kind = Value::Data;
                out.data = QByteArray(reinterpret_cast<const char*>(p), qsizetype(size));
            } else if (type == 0x5) {
                out.kind = Value::String;
                out.s = QString::fromLatin1(reinterpret_cast<const char*>(p), qsizetype(len));
            } else {
                out.kind = Value::String;
                QString s;
                s.reserve(qsizetype(len));
                // Units are stored high byte first, so 04 10 becomes U+0410. Surrogate pairs pass
                // through as two units, just as QString holds them.
                for (quint64 k = 0; k < len; ++k)
                    s.append(QChar(char16_t((p[2 * k] << 8) | p[2 * k + 1])));
                out.s = s;
            }
            return true;
        }
        case 0x8:
            if (!bytesAt(offset + 1, quint64(info + 1), &p) || info + 1 > 8)
                return false;
            // The reference is stored, not followed: the objects of a keyed archive may point back
            // at each other, and Archive resolves them one step at a time when needed.
            out.kind = Value::UidRef;
            out.uid.index = be(p, info + 1);
            return true;
        case 0xA:
        case 0xD: {
            if (!length(offset, info, &len, &at))
                return false;
            // A dictionary stores all its key references first, then all its values. With 2
            // entries the order is key 0, key 1, value 0, value 1, so the value of key 1 is
            // reference 3, which is len + k.
            const quint64 refs = type == 0xD ? len * 2 : len;
            if (len > m_count || !bytesAt(at, refs * m_refSize, &p))
                return false;
            auto ref = [&](quint64 k) { return be(p + k * m_refSize, m_refSize); };
            if (type == 0xA) {
                out.kind = Value::Array;
                out.items.resize(size_t(len));
                for (quint64 k = 0; k < len; ++k)
                    if (!object(ref(k), out.items[size_t(k)], depth + 1))
                        return false;
                return true;
            }
            out.kind = Value::Dict;
            for (quint64 k = 0; k < len; ++k) {
                Value key, value;
                // Keys must be strings; any other key type fails the parse.
                if (!object(ref(k), key, depth + 1) || key.kind != Value::String || !object(ref(len + k), value, depth + 1))
                    return false;
                out.dict.emplace_back(key.s, std::move(value));
            }
            return true;
        }
        default:
            return false;
        }
    }

    const QByteArray& m_bytes;
    int m_offsetSize = 0, m_refSize = 0;
    quint64 m_count = 0, m_tableOffset = 0;
};

// The keyed-archive layer over the parsed list: "$objects" addressed by UID.
class Archive {
public:
    // Keeps a reference to top and a pointer into it, so top must outlive the archive and stay
    // unchanged. The same holds for the Value pointers the methods return.
    explicit Archive(const Value& top) : m_top(top)
    {
        if (const Value* objects = top.find(QStringLiteral("$objects")); objects && objects->kind == Value::Array)
            m_objects = &objects->items;
    }
    bool isKeyedArchive() const
    {
        const Value* archiver = m_top.find(QStringLiteral("$archiver"));
        return m_objects && archiver && archiver->kind == Value::String && archiver->s == QLatin1String("NSKeyedArchiver");
    }
    const Value* root() const
    {
        const Value* top = m_top.find(QStringLiteral("$top"));
        const Value* r = top ? top->find(QStringLiteral("root")) : nullptr;
        return r ? resolve(*r) : nullptr;
    }
    const Value* resolve(const Value& v) const
    {
        // A value stored inline is returned as it is, so callers needn't know which form was used.
        // An index outside "$objects" gives null.
        if (v.kind != Value::UidRef)
            return &v;
        return m_objects && v.uid.index < m_objects->size() ? &(*m_objects)[size_t(v.uid.index)] : nullptr;
    }
    QString className(const Value& object) const
    {
        const Value* cls = object.find(QStringLiteral("$class"));
        const Value* resolved = cls ? resolve(*cls) : nullptr;
        const Value* name = resolved ? resolved->find(QStringLiteral("$classname")) : nullptr;
        // An empty name stands for every failure here, including an object that is not a
        // dictionary.
        return name && name->kind == Value::String ? name->s : QString();
    }
    bool isNull(const Value& v) const { return v.kind == Value::String && v.s == QLatin1String("$null"); }
    // The members of an archived array; none for anything else.
    std::optional<std::vector<const Value*>> arrayMembers(const Value& object) const
    {
        const QString cls = className(object);
        if (cls != QLatin1String("NSArray") && cls != QLatin1String("NSMutableArray"))
            return std::nullopt;
        const Value* list = object.find(QStringLiteral("NS.objects"));
        if (!list || list->kind != Value::Array)
            return std::nullopt;
        std::vector<const Value*> out;
        for (const auto& item : list->items) {
            const Value* v = resolve(item);
            // One dangling reference rejects the whole array, so the pointers handed out are never
            // null.
            if (!v)
                return std::nullopt;
            out.push_back(v);
        }
        return out;
    }
    // A text, number or date of a filter's object list.
    std::optional<QVariant> plainValue(const Value& v) const
    {
        // Strings and numbers appear directly, while dates and mutable strings may be wrapped in a
        // dictionary with a class. Kinds not listed give none, including a property list date
        // outside an NSDate object.
        switch (v.kind) {
        case Value::String: return QVariant(v.s);
        case Value::Int: return QVariant(qlonglong(v.i));
        case Value::Real: return QVariant(v.r);
        case Value::Bool: return QVariant(v.b);
        case Value::Dict: {
            const QString cls = className(v);
            if (cls == QLatin1String("NSDate"))
                if (const Value* t = v.find(QStringLiteral("NS.time")); t && (t->kind == Value::Real || t->kind == Value::Int))
                    return QVariant::fromValue(Date::dateWithTimeIntervalSinceReferenceDate(t->kind == Value::Real ? t->r : double(t->i)));
            if (cls == QLatin1String("NSMutableString") || cls == QLatin1String("NSString"))
                if (const Value* s = v.find(QStringLiteral("NS.string")); s && s->kind == Value::String)
                    return QVariant(s->s);
            return std::nullopt;
        }
        default: return std::nullopt;
        }
    }

private:
    const Value& m_top;
    const std::vector<Value>* m_objects = nullptr;
};

} // namespace

std::optional<QVariantList> LegacyFiltersArchive::filterEntries(const QByteArray& data)
{
    Value top;
    if (!Reader(data).parse(top) || top.kind != Value::Dict)
        return std::nullopt;
    Archive archive(top);
    if (!archive.isKeyedArchive())
        return std::nullopt;
    const Value* root = archive.root();
    auto filters = root ? archive.arrayMembers(*root) : std::nullopt;
    // An archived empty array passes this test and yields an empty list, which callers can tell
    // apart from the none of an unreadable archive.
    if (!filters)
        return std::nullopt;
    QVariantList out;
    for (const Value* f : *filters) {
        // The stored class name is only compared with the known names.
        const QString cls = archive.className(*f);
        if (!TransactionsFilter::filterClassNames().contains(cls))
            return std::nullopt;
        QVariantList objects;
        // A missing key and an archived null both leave the object list empty. The null test has
        // to precede arrayMembers, which would refuse the "$null" string and so reject the
        // archive.
        if (const Value* ref = f->find(QStringLiteral("filterObjectsArray"))) {
            const Value* list = archive.resolve(*ref);
            if (!list)
                return std::nullopt;
            if (!archive.isNull(*list)) {
                auto members = archive.arrayMembers(*list);
                if (!members)
                    return std::nullopt;
                for (const Value* m : *members) {
                    auto v = archive.plainValue(*m);
                    if (!v)
                        return std::nullopt;
                    objects << *v;
                }
            }
        }
        QVariantMap entry;
        entry.insert(QStringLiteral("class"), cls);
        entry.insert(QStringLiteral("filterObjectsArray"), objects);
        out << entry;
    }
    return out;
}
