#include "core/model/SyncObject.h"

#include "core/foundation/DateHelper.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringExtensions.h"
#include "core/foundation/URLHelper.h"
#include "core/model/RecordWriters.h"
#include "core/foundation/XMLReader.h"

#include <QLocale>
#include <QRandomGenerator>
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <sys/random.h>

namespace {

// Writes into room made at the end of a text for a length known
// beforehand: the record writers know theirs, and every one of the
// library's appends looks for room again. The caller reserves the room, so
// that the text is made at its size; a length that was wrong still gives
// the text as written.
class WrittenInPlace {
public:
    WrittenInPlace(QString& out, qsizetype length) : m_out(out), m_at(out.size())
    {
        out.resize(m_at + length);
        m_data = out.data();
    }
    ~WrittenInPlace()
    {
        if (m_at != m_out.size())
            m_out.resize(m_at);
    }
    WrittenInPlace(const WrittenInPlace&) = delete;
    WrittenInPlace& operator=(const WrittenInPlace&) = delete;

    void put(QChar c)
    {
        room(1);
        m_data[m_at++] = c;
    }
    void put(QStringView text)
    {
        room(text.size());
        std::copy_n(text.data(), text.size(), m_data + m_at);
        m_at += text.size();
    }
    // " name='value'", the value as written.
    void attribute(QStringView name, QStringView value)
    {
        static constexpr QStringView kBetween(u"='");
        put(u' ');
        put(name);
        put(kBetween);
        put(value);
        put(u'\'');
    }

private:
    void room(qsizetype n)
    {
        if (m_at + n > m_out.size()) {
            m_out.resize(m_at + n);
            m_data = m_out.data();
        }
    }

    QString& m_out;
    qsizetype m_at;
    QChar* m_data = nullptr;
};

// Random bytes for identifiers, drawn from the system's generator a few
// kilobytes at a time: asked for 16 bytes per identifier, its per-call cost
// was most of what making an object cost in a large import.
class IdentifierBytes {
public:
    // Copies the next 16 bytes to out, which must have room for them. A block of 4096 bytes serves
    // exactly 256 identifiers: after the last one m_at is 4096, 4096 + 16 exceeds the size, and
    // the next call refills first.
    void take(unsigned char* out)
    {
        if (m_at + 16 > m_bytes.size()) {
            refill();
            m_at = 0;
        }
        std::memcpy(out, m_bytes.data() + m_at, 16);
        m_at += 16;
    }

private:
    void refill()
    {
        size_t filled = 0;
        while (filled < m_bytes.size()) {
            // getrandom may give fewer bytes than asked for, so the loop goes on from where the
            // last call stopped. An error ends it and leaves the block to the fallback below.
            const ssize_t n = getrandom(m_bytes.data() + filled, m_bytes.size() - filled, 0);
            if (n <= 0)
                break;
            filled += size_t(n);
        }
        if (filled < m_bytes.size()) {
            // No getrandom (an old kernel): the same system source through Qt.
            std::array<quint32, 1024> words{};
            // 1024 words of 4 bytes are the 4096 bytes of the block, so the two sizes must change
            // together. The copy replaces the whole block, including what getrandom had already
            // filled.
            QRandomGenerator::system()->fillRange(words.data(), qsizetype(words.size()));
            std::memcpy(m_bytes.data(), words.data(), m_bytes.size());
        }
    }

    std::array<unsigned char, 4096> m_bytes{};
    // Starting at the end makes the first take refill; starting at 0 would hand out the zero bytes
    // the array begins with.
    size_t m_at = 4096;
};

QString callStack()
{
    return QStringLiteral("(stack not available)");
}

void declareSyncObject(ManagedObjectModel& m)
{
    m.addEntity(QStringLiteral("SyncObject"), {}, makeObject<SyncObject>())
        .abstract()
        .attribute(QStringLiteral("GID"), AttributeType::String, FoldedIndex | Indexed)
        .attribute(QStringLiteral("objectCreationDate"), AttributeType::Date)
        .attribute(QStringLiteral("objectXMLDataType"), AttributeType::Integer);
}

} // namespace

TL_REGISTER_ENTITY(declareSyncObject)

// A random (version 4) UUID in capitals without braces,
// "1B4E28BA-2FA1-41D2-883F-0016D3CCA427".
QString GIDGenerator::generateGID()
{
    // One source per thread: no lock is needed, and two threads cannot take the same bytes.
    thread_local IdentifierBytes source;
    unsigned char b[16];
    source.take(b);
    // Keeps the low four bits and sets the high ones to 4: 0xFF becomes 0x4F, so the third group
    // starts with the digit 4.
    b[6] = (b[6] & 0x0F) | 0x40;  // version 4: random
    // Keeps the low six bits and sets the top two to binary 10: 0xFF becomes 0xBF, so the fourth
    // group starts with 8, 9, A or B.
    b[8] = (b[8] & 0x3F) | 0x80;  // the RFC 4122 variant
    static constexpr char kHex[] = "0123456789ABCDEF";
    // 32 hexadecimal digits and 4 hyphens. The text starts uninitialised, so the loop has to write
    // all 36 characters.
    QString text(36, Qt::Uninitialized);
    QChar* out = text.data();
    for (int i = 0; i < 16; ++i) {
        // A hyphen before bytes 4, 6, 8 and 10 gives groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            *out++ = QLatin1Char('-');
        *out++ = QLatin1Char(kHex[b[i] >> 4]);
        *out++ = QLatin1Char(kHex[b[i] & 0x0F]);
    }
    return text;
}

QString SyncObject::GID() const
{
    static std::atomic<uint64_t> cache{0};
    QString gid = stringAt(attributeSlot(cache, "GID"));
    if (gid.isEmpty())
        logMessage("NSLog", LogLevel::Error, "GID is nil, stack: %@", callStack());
    return gid;
}

void SyncObject::setGID(const QString& gid)
{
    static std::atomic<uint64_t> cache{0};
    if (gid.isEmpty())
        logMessage("NSLog", LogLevel::Error, "GID is nil, stack: %@", callStack());
    // An empty identifier is logged but still stored; a null one is stored as no value at all.
    setPrimitiveValue(attributeSlot(cache, "GID"), gid.isNull() ? QVariant() : QVariant(gid));
}

// Replaces whatever identifier the object had with a new one. The lock is reset only when a
// snapshot record exists, so that inserting an object does not allocate one.
void SyncObject::awakeFromInsert()
{
    ManagedObject::awakeFromInsert();
    setGID(GIDGenerator::generateGID());
    setObjectCreationDate(Date::now());
    if (m_saved)
        m_saved->lockCounter = 0;
}

// Asks the registered writers first; an object that none of them answers for gets a record with
// its identifier alone.
QString SyncObject::objectDataXML() const
{
    if (auto record = record_writers::write(*this))
        return *record;
    return QStringLiteral("<objectData objectGID='%1'></objectData>").arg(xmlValue(GID()));
}

namespace record_writers {
namespace {
// This lock and the list below are built on first call, so a writer can be registered while other
// globals are still being initialised, in whatever order that happens.
std::mutex& writersLock()
{
    static std::mutex lock;
    return lock;
}
std::vector<Writer>& writers()
{
    static std::vector<Writer> list;
    return list;
}
} // namespace

// The constant true lets a registration stand as the initialiser of a static variable.
bool registerWriter(Writer writer)
{
    std::lock_guard lock(writersLock());
    writers().push_back(std::move(writer));
    return true;
}

std::optional<QString> write(const SyncObject& object)
{
    // The writers run on a copy, after the lock is released. The mutex is not recursive, so a
    // writer that itself came back to write or registerWriter would otherwise block itself.
    std::vector<Writer> copy;
    {
        std::lock_guard lock(writersLock());
        copy = writers();
    }
    // Writers are asked in order of registration and the first to answer wins, so a writer must
    // answer nothing for objects that are not its own.
    for (const auto& w : copy)
        if (auto record = w(object))
            return record;
    return std::nullopt;
}
} // namespace record_writers

QString SyncObject::syncDateString(const Date& date)
{
    return DateHelper::dateToSyncString(date);
}

OptionalDate SyncObject::dateFromSyncString(const QString& text)
{
    return DateHelper::dateFromSyncString(text);
}

QString SyncObject::xmlValue(const QString& text)
{
    return text.isEmpty() ? QString(QLatin1String("")) : URLHelper::addXMLSpecialChars(text);
}

QString SyncObject::xmlValue(double number)
{
    // Digits, a sign, a point, an exponent, "inf" or "nan": nothing to escape.
    return QString::number(number, 'g', QLocale::FloatingPointShortest);
}

QString SyncObject::xmlValue(qint64 number)
{
    return QString::number(number);
}

QString SyncObject::xmlValue(bool flag)
{
    return flag ? QStringLiteral("1") : QStringLiteral("0");
}

QString SyncObject::xmlValue(const OptionalDate& date)
{
    if (!date)
        return QString(QLatin1String(""));
    QString text = syncDateString(*date);
    if (text.isEmpty() || !dateFromSyncString(text)) {
        // The record must not carry a date that would not read back.
        logMessage("NSLog", LogLevel::Error, "Sync date validation failed: calendarId:%@ hours format:%@ localeId:%@ timezone:%@ stack:%@",
                   QStringLiteral("gregorian"), QStringLiteral("24"), QStringLiteral("en_US"), QString::fromUtf8(qgetenv("TZ")), callStack());
        return QString(QLatin1String(""));
    }
    return URLHelper::addXMLSpecialChars(text);
}

QString SyncObject::xmlValueOfVariant(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return QString(QLatin1String(""));
    switch (v.typeId()) {
    // Without a case of its own a flag would reach the default and be written as true or false
    // instead of 1 or 0.
    case QMetaType::Bool:
        return xmlValue(v.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return xmlValue(qint64(v.toLongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return xmlValue(v.toDouble());
    default:
        return xmlValue(v.toString());
    }
}

QString SyncObject::xmlStringWithAttributesDict(const XMLAttributes& attributes)
{
    // One allocation for the whole text: records are written for every
    // edit, and a temporary text per attribute cost more than the record.
    QString out;
    out.reserve(attributesTextSize(attributes));
    appendAttributesText(out, attributes);
    return out;
}

qsizetype SyncObject::attributesTextSize(const XMLAttributes& attributes)
{
    qsizetype size = 0;
    for (const auto& [k, v] : attributes)
        size += k.size() + v.size() + 4;
    return size;
}

void SyncObject::appendAttributesText(QString& out, const XMLAttributes& attributes)
{
    WrittenInPlace text(out, attributesTextSize(attributes));
    for (const auto& [k, v] : attributes)
        text.attribute(k, v);
}

QString SyncObject::xmlImageFileNameValue(const QString& imageFileName)
{
    if (imageFileName.isEmpty())
        return QString(QLatin1String(""));
    return xmlValue(imageBaseFileName(imageFileName) + QStringLiteral(".png"));
}

// Takes a new snapshot only when no lock is held. Under a lock the earlier one stays and is
// returned, so several nested edits are compared with the state before the first of them.
QString SyncObject::saveObjectDataXML()
{
    SavedRecord& saved = savedRecord();
    if (saved.lockCounter == 0) {
        saved.xml = objectDataXML();
        saved.present = false;
    }
    return saved.xml;
}

void SyncObject::savePresentObjectDataXML()
{
    SavedRecord& saved = savedRecord();
    if (saved.lockCounter != 0)
        return;
    saved.xml = childListsRecord();
    saved.present = true;
    saved.presentStamp = valueStamp();
}

const QString& SyncObject::savedObjectDataXML() const
{
    // The method returns a reference, so the empty text for an object without a snapshot has to
    // outlive the call.
    static const QString kNone;
    return m_saved ? m_saved->xml : kNone;
}

std::optional<QString> SyncObject::diffSavedObjectDataXML() const
{
    if (m_saved && m_saved->present) {
        m_saved->present = false;
        const QString present = std::exchange(m_saved->xml, QString());
        if (m_saved->presentStamp == valueStamp())
            return diffOfRecordWithItself(present);
        return objectDataXML();
    }
    const QString current = objectDataXML();
    const QString& saved = savedObjectDataXML();
    if (saved.isEmpty())
        return current;
    return diffOfRecords(current, saved);
}

std::optional<QString> SyncObject::diffOfRecordsParsed(const QString& current, const QString& saved)
{
    auto now = XMLReader::dictionaryForXMLString(current);
    auto before = XMLReader::dictionaryForXMLString(saved);
    if (!now || !before)
        return std::nullopt;
    return xmlFromDict(diffBetweenDict(*now, *before));
}

namespace {

// A record read as text, for the diff of records in the writer's own form:
// every element with its attributes in writing order and its children in
// document order. Values are kept as written; the reader refuses any that
// the parser would not give back as written, or that the diff's writer
// would escape otherwise.
struct RecordNode {
    // Names and values are views into the record text, not copies, so that text must stay alive
    // and unchanged while the node is in use.
    QStringView name;
    std::vector<std::pair<QStringView, QStringView>> attributes;
    std::vector<RecordNode> children;
};

// Names are compared many times a record (every new attribute against those
// before it): most pairs differ in length or first letter, which is seen
// here without the library's call.
inline bool sameName(QStringView a, QStringView b)
{
    return a.size() == b.size() && (a.isEmpty() || (a.front() == b.front() && a == b));
}

class RecordText {
public:
    explicit RecordText(QStringView text) : m_text(text) {}

    // The whole text as one element named root; false for anything else.
    bool read(QStringView root, RecordNode& node)
    {
        // A transaction's record has some twenty attributes and a few
        // child lists.
        node.attributes.reserve(32);
        node.children.reserve(4);
        return element(node) && node.name == root && m_at == m_text.size();
    }

private:
    // What each of the first 128 characters may be, looked up once a
    // character: a record's text is read a character at a time.
    enum : unsigned char { kNameStart = 1, kNameChar = 2, kPlainValue = 4 };
    static constexpr std::array<unsigned char, 128> kClasses = [] {
        std::array<unsigned char, 128> t{};
        for (int c = 32; c < 128; ++c)
            if (c != '&' && c != '<' && c != '>' && c != '"' && c != '\'')
                t[size_t(c)] |= kPlainValue;
        for (int c = 'a'; c <= 'z'; ++c)
            t[size_t(c)] |= kNameStart | kNameChar;
        for (int c = 'A'; c <= 'Z'; ++c)
            t[size_t(c)] |= kNameStart | kNameChar;
        for (int c = '0'; c <= '9'; ++c)
            t[size_t(c)] |= kNameChar;
        t['_'] |= kNameStart | kNameChar;
        t['-'] |= kNameChar;
        t['.'] |= kNameChar;
        return t;
    }();
    static bool nameStart(QChar c) { return c.unicode() < 128 && (kClasses[c.unicode()] & kNameStart); }
    static bool nameChar(QChar c) { return c.unicode() < 128 && (kClasses[c.unicode()] & kNameChar); }
    // Printable and never escaped: read back and written again unchanged
    // (beyond the first 128: neither half of a pair, nor U+FFFE or U+FFFF).
    static bool plainValueChar(QChar c)
    {
        const char16_t u = c.unicode();
        return u < 128 ? (kClasses[u] & kPlainValue) != 0 : !c.isSurrogate() && u < 0xFFFE;
    }
    bool at(char16_t c) const { return m_at < m_text.size() && m_text[m_at] == c; }
    QStringView name()
    {
        const qsizetype from = m_at;
        if (m_at < m_text.size() && nameStart(m_text[m_at]))
            while (++m_at < m_text.size() && nameChar(m_text[m_at])) {
            }
        return m_text.sliced(from, m_at - from);
    }
    bool element(RecordNode& node)
    {
        if (!at(u'<'))
            return false;
        ++m_at;
        node.name = name();
        if (node.name.isEmpty())
            return false;
        for (;;) {
            const qsizetype before = m_at;
            while (at(u' '))
                ++m_at;
            if (at(u'>'))
                break;
            if (m_at == before)
                return false;
            const QStringView key = name();
            if (key.isEmpty() || !at(u'='))
                return false;
            ++m_at;
            if (!at(u'\''))
                return false;
            const qsizetype from = ++m_at;
            while (m_at < m_text.size() && plainValueChar(m_text[m_at]))
                ++m_at;
            if (!at(u'\''))
                return false;
            for (const auto& [k, v] : node.attributes)
                if (sameName(k, key))
                    return false;
            if (node.attributes.empty())
                node.attributes.reserve(4);
            node.attributes.emplace_back(key, m_text.sliced(from, m_at - from));
            ++m_at;
        }
        ++m_at;
        for (;;) {
            if (!at(u'<'))
                return false;  // text, or the end before the closing tag
            if (m_at + 1 < m_text.size() && m_text[m_at + 1] == u'/') {
                m_at += 2;
                if (name() != node.name || !at(u'>'))
                    return false;
                ++m_at;
                break;
            }
            RecordNode child;
            if (!element(child))
                return false;
            // A child named as an attribute would share its entry.
            for (const auto& [k, v] : node.attributes)
                if (sameName(k, child.name))
                    return false;
            node.children.push_back(std::move(child));
        }
        return true;
    }

    QStringView m_text;
    qsizetype m_at = 0;
};

bool keyLess(QStringView a, QStringView b)
{
    // Compares by character code, the order in which a QVariantMap holds its keys, so capitals
    // come before small letters. Another order would make the text route differ from the parsed
    // one.
    return QtPrivate::compareStrings(a, b, Qt::CaseSensitive) < 0;
}

// The diff's writer gives a dictionary's attributes and children by name: a
// node is put in that order once, where it was read (a name's elements keep
// their document order).
// A stable sort: the few entries of an element are put in place one by one
// (no buffer, as the library's stable sort takes); many go to the library.
template <typename T, typename Less>
void stableSortEntries(std::vector<T>& entries, Less less)
{
    if (entries.size() > 16) {
        std::stable_sort(entries.begin(), entries.end(), less);
        return;
    }
    for (size_t i = 1; i < entries.size(); ++i) {
        size_t j = i;
        while (j > 0 && less(entries[i], entries[j - 1]))
            --j;
        if (j != i)
            std::rotate(entries.begin() + qsizetype(j), entries.begin() + qsizetype(i), entries.begin() + qsizetype(i) + 1);
    }
}

void sortForWriting(RecordNode& node)
{
    // An element's attribute names are distinct (the reader refuses a
    // repeated one), so the stable order is the only one.
    stableSortEntries(node.attributes, [](const auto& a, const auto& b) { return keyLess(a.first, b.first); });
    stableSortEntries(node.children, [](const RecordNode& a, const RecordNode& b) { return keyLess(a.name, b.name); });
    for (auto& c : node.children)
        sortForWriting(c);
}

// The length of what writeElement writes for a sorted node.
qsizetype writtenSize(const RecordNode& node)
{
    qsizetype size = 2 * node.name.size() + 7;  // "<" name ">\n", "</" name ">\n"
    for (const auto& [k, v] : node.attributes)
        size += k.size() + v.size() + 4;
    for (size_t i = 0; i < node.children.size(); ++i) {
        size += writtenSize(node.children[i]);
        if (i + 1 == node.children.size() || node.children[i + 1].name != node.children[i].name)
            ++size;
    }
    return size;
}

// A sorted node, its children after a line each name's elements end with.
void writeElement(const RecordNode& node, WrittenInPlace& out)
{
    static constexpr QStringView kEndOfTag(u">\n");
    static constexpr QStringView kClosing(u"</");
    out.put(u'<');
    out.put(node.name);
    for (const auto& [k, v] : node.attributes)
        out.attribute(k, v);
    out.put(kEndOfTag);
    for (size_t i = 0; i < node.children.size(); ++i) {
        writeElement(node.children[i], out);
        if (i + 1 == node.children.size() || node.children[i + 1].name != node.children[i].name)
            out.put(u'\n');
    }
    out.put(kClosing);
    out.put(node.name);
    out.put(kEndOfTag);
}

// The diff's node put in the writer's order and written into a text of its
// own length: the queue keeps every diff.
QString writtenDiff(RecordNode& diff)
{
    sortForWriting(diff);
    const qsizetype size = writtenSize(diff) + 1;
    QString out;
    out.reserve(size);
    {
        WrittenInPlace text(out, size);
        writeElement(diff, text);
        text.put(u'\n');
    }
    return out;
}

const QString& recordRoot()
{
    static const QString root = QStringLiteral("objectData");
    return root;
}

bool isIdentifier(QStringView name)
{
    static constexpr QStringView kIdentifier(u"objectGID");
    return sameName(name, kIdentifier);
}

} // namespace

std::optional<QString> SyncObject::diffOfRecords(const QString& current, const QString& saved)
{
    if (current == saved)
        return diffOfRecordWithItself(current);
    RecordNode now, before;
    if (!RecordText(current).read(recordRoot(), now) || !RecordText(saved).read(recordRoot(), before))
        return diffOfRecordsParsed(current, saved);
    // An attribute of one named as a child of the other is one entry to the parser.
    for (const auto& [k, v] : now.attributes)
        for (const auto& c : before.children)
            if (sameName(c.name, k))
                return diffOfRecordsParsed(current, saved);
    // The identifier, every attribute whose text changed or is new, and
    // every child list whole.
    RecordNode diff;
    diff.name = now.name;
    for (const auto& [k, v] : now.attributes) {
        bool taken = isIdentifier(k);
        if (!taken) {
            auto old = std::find_if(before.attributes.begin(), before.attributes.end(), [&](const auto& a) { return sameName(a.first, k); });
            taken = old == before.attributes.end() || old->second != v;
        }
        if (taken)
            diff.attributes.emplace_back(k, v);
    }
    diff.children = std::move(now.children);
    return writtenDiff(diff);
}

std::optional<QString> SyncObject::diffOfRecordWithItself(const QString& record)
{
    // Read once, with the reader's every check; nothing is compared, as no
    // attribute changed. A child named as an attribute, which would make
    // the parser's answer differ, is refused by the reader.
    RecordNode node;
    if (!RecordText(record).read(recordRoot(), node))
        return diffOfRecordsParsed(record, record);
    RecordNode diff;
    diff.name = node.name;
    for (const auto& [k, v] : node.attributes)
        if (isIdentifier(k))
            diff.attributes.emplace_back(k, v);
    diff.children = std::move(node.children);
    return writtenDiff(diff);
}

QVariantMap SyncObject::diffBetweenDict(const QVariantMap& current, const QVariantMap& older)
{
    const QString root = QStringLiteral("objectData");
    const QVariantMap cur = current.value(root).toMap();
    const QVariantMap old = older.value(root).toMap();
    QVariantMap taken;
    for (auto it = cur.begin(); it != cur.end(); ++it) {
        const int t = it->typeId();
        // Lists and nested dictionaries are taken whole, without comparing them, just as
        // diffOfRecords takes all the children.
        if (it.key() == QLatin1String("objectGID") || t == QMetaType::QVariantList || t == QMetaType::QVariantMap) {
            taken.insert(it.key(), *it);
            continue;
        }
        auto o = old.find(it.key());
        // Values are compared as text, so a number 5 and the text 5 count as equal.
        if (o == old.end() || o->toString() != it->toString())
            taken.insert(it.key(), *it);
    }
    return QVariantMap{{root, taken}};
}

static bool isCollection(const QVariant& v)
{
    return v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QVariantMap;
}

// Writes a dictionary that has no element of its own, each key becoming an element. A diff arrives
// here with the single key objectData, whose value is a dictionary and so goes to the overload
// below.
QString SyncObject::xmlFromDict(const QVariantMap& dict)
{
    QString out;
    for (auto it = dict.begin(); it != dict.end(); ++it) {
        if (it->typeId() == QMetaType::QVariantMap)
            out += xmlFromDict(it->toMap(), it.key()) + QLatin1Char('\n');
        else if (it->typeId() == QMetaType::QVariantList)
            out += xmlFromArray(it->toList(), it.key()) + QLatin1Char('\n');
        else
            out += QLatin1Char('<') + it.key() + QLatin1Char('>') + URLHelper::addXMLSpecialChars(it->toString()) + QStringLiteral("</") + it.key() + QLatin1Char('>');
    }
    return out;
}

QString SyncObject::xmlFromDict(const QVariantMap& dict, const QString& rootElement)
{
    QString out = QLatin1Char('<') + rootElement;
    // Two passes are needed because attributes belong inside the opening tag: plain values are
    // written first, and collections, skipped here, follow as child elements.
    for (auto it = dict.begin(); it != dict.end(); ++it)
        if (!isCollection(*it))
            out += QLatin1Char(' ') + it.key() + QStringLiteral("='") + URLHelper::addXMLSpecialChars(it->toString()) + QLatin1Char('\'');
    out += QStringLiteral(">\n");
    for (auto it = dict.begin(); it != dict.end(); ++it) {
        if (it->typeId() == QMetaType::QVariantMap)
            out += xmlFromDict(it->toMap(), it.key()) + QLatin1Char('\n');
        else if (it->typeId() == QMetaType::QVariantList)
            out += xmlFromArray(it->toList(), it.key()) + QLatin1Char('\n');
    }
    out += QStringLiteral("</") + rootElement + QStringLiteral(">\n");
    return out;
}

// Writes one element per entry in the array's order, all with the same name; an empty array gives
// an empty text.
QString SyncObject::xmlFromArray(const QVariantList& array, const QString& elementsName)
{
    QString out;
    for (const QVariant& v : array)
        out += xmlFromDict(v.toMap(), elementsName);
    return out;
}
