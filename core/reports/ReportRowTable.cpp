/*
 * Keeps a report's transactions in compact form and turns single ones into TransactionDTO rows on
 * demand. ReportRowTable holds fixed-size rows with side lists for unusual values, and
 * ReportRowDetailsList packs GIDs, texts and other details. ReportRowTexts hands those details
 * out, either from a finished list or by reading blocks of rows from the SQLite store when they
 * are first asked for. makeDTO() joins a row with its details. Tables are filled row by row, as
 * the setters act on the last row, and late keys must ascend, since reads walk them alongside
 * sorted query results.
 */
#include "core/reports/ReportRowTable.h"

#include "core/foundation/Logging.h"

#include <QFile>
#include <algorithm>
#include <atomic>
#include <bit>
#include <limits>
#include <cmath>
#include <cstring>
#include <sqlite3.h>
#include <string_view>
#include <tuple>

namespace {

// Each byte's value as a hex digit (0x80 set: none) and whether it is an
// upper (1) or lower (2) case letter.
struct HexDigits {
    unsigned char value[256];
    unsigned char letterCase[256];
    constexpr HexDigits() : value(), letterCase()
    {
        for (int c = 0; c < 256; ++c) {
            // The mark is the high bit, which no digit value has. It therefore survives when the
            // values of 32 digits are ORed, and one test at the end finds a bad character.
            value[c] = 0x80;
            if (c >= '0' && c <= '9')
                value[c] = static_cast<unsigned char>(c - '0');
            if (c >= 'A' && c <= 'F') {
                value[c] = static_cast<unsigned char>(c - 'A' + 10);
                letterCase[c] = 1;
            }
            if (c >= 'a' && c <= 'f') {
                value[c] = static_cast<unsigned char>(c - 'a' + 10);
                letterCase[c] = 2;
            }
        }
    }
};
constexpr HexDigits kHex;

// Where the 32 digits of a UUID's canonical text are.
constexpr std::array<unsigned char, 32> kDigitAt = {0,  1,  2,  3,  4,  5,  6,  7,  9,  10, 11, 12, 14, 15, 16, 17,
                                                    19, 20, 21, 22, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35};

constexpr bool isDashAt(size_t i)
{
    return i == 8 || i == 13 || i == 18 || i == 23;
}

} // namespace

bool ReportRowDetailsList::keep(ReportRowText& text, std::string_view bytes)
{
    // Missing and empty texts stay apart: null data resets `text`, while a text of no bytes is
    // kept with length 0.
    if (!bytes.data()) {
        text = {};
        return true;
    }
    const uint64_t blockSize = uint64_t(1) << kBlockBits;
    // A text always lies in one allocation, because bytesOf() returns it as a single view; what is
    // left of the last block is skipped. With 1 MiB blocks a text of 2.5 MiB gets three
    // consecutive spans. Blocks do not move when others are added, so views handed out earlier
    // still point at their bytes.
    if (m_used + bytes.size() > uint64_t(m_blockStarts.size()) << kBlockBits) {
        // A new block after the last one, of as many 1 MiB as the text needs.
        const uint64_t spans = std::max<uint64_t>(1, (bytes.size() + blockSize - 1) >> kBlockBits);
        // The total stays below kMissing, so no stored length can equal the mark of a missing
        // text.
        if ((uint64_t(m_blockStarts.size()) + spans) << kBlockBits >= ReportRowText::kMissing)
            return false;
        m_used = uint64_t(m_blockStarts.size()) << kBlockBits;
        m_blocks.push_back(std::make_unique_for_overwrite<char[]>(size_t(spans << kBlockBits)));
        for (uint64_t i = 0; i < spans; ++i)
            m_blockStarts.push_back(m_blocks.back().get() + (i << kBlockBits));
    }
    text.start = uint32_t(m_used);
    text.size = uint32_t(bytes.size());
    // An empty text may start right at the end of the last block, or before there is a block,
    // where m_blockStarts has no entry to index.
    if (!bytes.empty())
        std::memcpy(m_blockStarts[text.start >> kBlockBits] + (text.start & ((1u << kBlockBits) - 1)), bytes.data(), bytes.size());
    m_used += bytes.size();
    return true;
}

bool ReportRowDetailsList::keepGID(ReportRowDetails& d, std::string_view bytes)
{
    if (!bytes.data()) {
        d.gidForm = ReportRowDetails::GIDForm::Missing;
        return true;
    }
    // Canonical: 36 characters, dashes at 8, 13, 18 and 23, hex digits
    // elsewhere, their letters all of one case.
    if (bytes.size() == 36 && bytes[8] == '-' && bytes[13] == '-' && bytes[18] == '-' && bytes[23] == '-') {
        // Two digits make one byte, so 3 and F become 0x3F and 36 characters shrink to 16 bytes.
        // The case is remembered once for the whole GID: `letters` ends as 0 or 1 for the upper
        // form, 2 for the lower, and 3 for mixed letters, which could not be written back as they
        // were and so go to the text form.
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
        unsigned bad = 0, letters = 0;
        unsigned char uuid[16];
        for (size_t k = 0; k < 16; ++k) {
            const unsigned char high = b[kDigitAt[2 * k]], low = b[kDigitAt[2 * k + 1]];
            bad |= kHex.value[high] | kHex.value[low];
            letters |= kHex.letterCase[high] | kHex.letterCase[low];
            uuid[k] = static_cast<unsigned char>(kHex.value[high] << 4 | (kHex.value[low] & 0xF));
        }
        if (!(bad & 0x80) && letters != 3) {
            std::memcpy(d.gid, uuid, sizeof uuid);
            d.gidForm = letters == 2 ? ReportRowDetails::GIDForm::Lower : ReportRowDetails::GIDForm::Upper;
            return true;
        }
    }
    ReportRowText text;
    if (!keep(text, bytes))
        return false;
    // The bytes of `gid` now hold the offset and length of a kept text instead of a packed GID.
    // gidForm tells the two apart, so it must be set along with them.
    std::memcpy(d.gid, &text, sizeof text);
    d.gidForm = ReportRowDetails::GIDForm::Text;
    return true;
}

bool ReportRowDetailsList::add(const ReportRowRead& read)
{
    // The row is appended before anything can fail, so after a false return it exists with partial
    // details; readSpan() then stops and does not mark it as found. A row's lines must be added
    // before this call, because the present end of m_lines is recorded as the end of its range.
    ReportRowDetails& d = m_rows.emplace_back();
    if (m_keepsLines)
        m_lineEnds.push_back(uint32_t(m_lines.size()));
    if (!keepGID(d, read.GID) || !keep(d.desc, read.desc) || !keep(d.notes, read.notes))
        return false;
    if (const std::string_view code = read.originalCurrency; code.data()) {
        // A book names few currencies: the last one found is tried first.
        size_t i = m_currencyBytes.size();
        // Counts down and leaves i at the match. When the search runs out, or the list is empty,
        // the last decrement wraps i to size_t(-1), which the next test looks for.
        while (i-- > 0 && m_currencyBytes[i] != code) {
        }
        if (i == size_t(-1)) {
            // Indexes stop short of kNoCurrency, so that value is past the end of m_currencies at
            // any time and currency() answers it with a null string.
            if (m_currencyBytes.size() >= ReportRowDetails::kNoCurrency)
                return false;
            m_currencyBytes.emplace_back(code);
            m_currencies.push_back(QString::fromUtf8(code.data(), qsizetype(code.size())));
            i = m_currencies.size() - 1;
        }
        d.originalCurrency = uint16_t(i);
    }
    d.originalIsAmount = ReportRowTable::sameBits(read.storedOriginalAmount, read.amount);
    d.rateIsOne = ReportRowTable::sameBits(read.originalExchangeRate, 1.0);
    // A row without anything unusual gets no Rare record, and the readers rebuild its values from
    // the two flags. An amount of -25 with an original of -25 and a rate of 1 sets both flags and
    // needs nothing more; a fee of 1.5 on the same row puts the whole set of values into a Rare
    // record.
    const bool common = !read.checkbookNumber.data() && ReportRowTable::sameBits(read.fee, 0.0) && read.flags == 0 && !read.markedAsNewSince &&
                        (d.originalIsAmount || ReportRowTable::sameBits(read.storedOriginalAmount, 0.0)) && (d.rateIsOne || ReportRowTable::sameBits(read.originalExchangeRate, 0.0));
    if (common)
        return true;
    Rare& rare = m_rare.emplace_back();
    d.rare = uint32_t(m_rare.size() - 1);
    rare.fee = read.fee;
    rare.flags = read.flags;
    rare.storedOriginalAmount = read.storedOriginalAmount;
    rare.originalExchangeRate = read.originalExchangeRate;
    rare.markedAsNew = read.markedAsNewSince.has_value();
    rare.markedAsNewSeconds = read.markedAsNewSince ? read.markedAsNewSince->timeIntervalSince1970() : 0;
    return keep(rare.checkbookNumber, read.checkbookNumber);
}

std::pair<const ReportRowLine*, const ReportRowLine*> ReportRowDetailsList::linesOf(const ReportRowDetails& d) const
{
    const size_t row = size_t(&d - m_rows.data());
    if (row >= m_lineEnds.size())
        return {nullptr, nullptr};
    const ReportRowLine* lines = m_lines.data();
    return {lines + (row == 0 ? 0 : m_lineEnds[row - 1]), lines + m_lineEnds[row]};
}

std::string_view ReportRowDetailsList::gidBytes(const ReportRowDetails& d, GIDText& buffer) const
{
    // The view points into `buffer` for a packed GID and into the list's blocks for a text, so
    // both must outlive its use.
    switch (d.gidForm) {
    case ReportRowDetails::GIDForm::Missing: return {};
    case ReportRowDetails::GIDForm::Text: {
        ReportRowText text;
        std::memcpy(&text, d.gid, sizeof text);
        return bytesOf(text);
    }
    case ReportRowDetails::GIDForm::Upper:
    case ReportRowDetails::GIDForm::Lower: break;
    }
    const char* digits = d.gidForm == ReportRowDetails::GIDForm::Lower ? "0123456789abcdef" : "0123456789ABCDEF";
    // `nibble` counts digits without the dashes. Even ones take the high half of a byte, odd ones
    // the low half, so 0x3F is written as 3, then F.
    for (size_t i = 0, nibble = 0; i < buffer.size(); ++i) {
        if (isDashAt(i)) {
            buffer[i] = '-';
            continue;
        }
        const unsigned char byte = d.gid[nibble / 2];
        buffer[i] = digits[nibble % 2 ? byte & 0xF : byte >> 4];
        ++nibble;
    }
    return std::string_view(buffer.data(), buffer.size());
}

QString ReportRowDetailsList::gidOf(const ReportRowDetails& d) const
{
    if (d.gidForm == ReportRowDetails::GIDForm::Missing)
        return QString();
    GIDText buffer;
    const std::string_view bytes = gidBytes(d, buffer);
    // Never a null pointer: an empty stored text stays an empty string.
    return QString::fromUtf8(bytes.data() ? bytes.data() : "", qsizetype(bytes.size()));
}

QString ReportRowDetailsList::text(const ReportRowText& t) const
{
    if (t.size == ReportRowText::kMissing)
        return QString();
    const std::string_view bytes = bytesOf(t);
    // Never a null pointer: an empty stored text stays an empty string.
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

std::string_view ReportRowDetailsList::bytesOf(const ReportRowText& t) const
{
    if (t.size == ReportRowText::kMissing)
        return std::string_view();
    return t.size == 0 ? std::string_view("", 0) : std::string_view(at(t.start), t.size);
}

QString ReportRowDetailsList::checkbookNumber(const ReportRowDetails& d) const
{
    return d.rare == ReportRowDetails::kNoRare ? QString() : text(m_rare[d.rare].checkbookNumber);
}

QString ReportRowDetailsList::currency(const ReportRowDetails& d) const
{
    return d.originalCurrency < m_currencies.size() ? m_currencies[d.originalCurrency] : QString();
}

double ReportRowDetailsList::fee(const ReportRowDetails& d) const
{
    return d.rare == ReportRowDetails::kNoRare ? 0.0 : m_rare[d.rare].fee;
}

qint64 ReportRowDetailsList::flags(const ReportRowDetails& d) const
{
    return d.rare == ReportRowDetails::kNoRare ? 0 : m_rare[d.rare].flags;
}

double ReportRowDetailsList::storedOriginalAmount(const ReportRowDetails& d, double amount) const
{
    // A Rare record holds the exact value and therefore comes first. Without one, `amount` must be
    // the amount that was given to add(), since originalIsAmount only says that the two were the
    // same.
    if (d.rare != ReportRowDetails::kNoRare)
        return m_rare[d.rare].storedOriginalAmount;
    return d.originalIsAmount ? amount : 0.0;
}

double ReportRowDetailsList::originalExchangeRate(const ReportRowDetails& d) const
{
    if (d.rare != ReportRowDetails::kNoRare)
        return m_rare[d.rare].originalExchangeRate;
    return d.rateIsOne ? 1.0 : 0.0;
}

OptionalDate ReportRowDetailsList::markedAsNewSince(const ReportRowDetails& d) const
{
    if (d.rare == ReportRowDetails::kNoRare || !m_rare[d.rare].markedAsNew)
        return std::nullopt;
    return Date(m_rare[d.rare].markedAsNewSeconds);
}

int ReportRowDetailsList::compareTexts(std::string_view a, std::string_view b)
{
    // ASCII bytes sort as their UTF-16 code units do; other texts are
    // compared as the strings they make (a missing text as an empty one).
    auto ascii = [](std::string_view v) { return std::all_of(v.begin(), v.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }); };
    // Byte order and UTF-16 order differ beyond ASCII. U+FF21 (EF BC A1) sorts before U+1F600 (F0
    // 9F 98 80) by bytes, but after it by code units, as FF21 is greater than D83D.
    if (ascii(a) && ascii(b))
        return a.compare(b);
    return QString::fromUtf8(a.data(), qsizetype(a.size())).compare(QString::fromUtf8(b.data(), qsizetype(b.size())), Qt::CaseSensitive);
}

// ---------------------------------------------------------------------------
// Details read when asked for

namespace {

// One count for all ReportRowTexts objects, atomic because each of them has its own mutex.
std::atomic<unsigned> gPasses{0};

// The columns a row's details come from, after its key and kind.
constexpr const char* kDetailColumns = "Z_PK, Z_ENT, \"GID\", \"desc\", \"notes\", \"fee\", \"flags\", \"checkbookNumber\", "
                                       "\"originalCurrency\", \"originalAmount\", \"originalExchangeRate\", \"markedAsNewSinceDate\", \"amount\"";

std::string_view valueText(sqlite3_value* value)
{
    // The text is asked for before its length, as the first call may convert the value and so
    // change the length. NULL gives a view with null data, which the list keeps as missing. The
    // view is valid only while the row is current, so it must be copied before the statement is
    // stepped or reset.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return bytes ? std::string_view(bytes, size_t(sqlite3_value_bytes(value))) : std::string_view();
}

// The details from the row's values, each of the column's value(column).
template <typename ValueAt>
ReportRowRead readDetails(const ValueAt& value, const ReportRowColumns& at, double amount)
{
    ReportRowRead read;
    read.GID = valueText(value(at.GID));
    read.desc = valueText(value(at.desc));
    read.notes = valueText(value(at.notes));
    read.fee = sqlite3_value_double(value(at.fee));
    read.flags = sqlite3_value_int64(value(at.flags));
    read.checkbookNumber = valueText(value(at.checkbookNumber));
    read.originalCurrency = valueText(value(at.originalCurrency));
    read.storedOriginalAmount = sqlite3_value_double(value(at.originalAmount));
    read.originalExchangeRate = sqlite3_value_double(value(at.originalExchangeRate));
    // The numbers above read NULL as 0, but here that would turn an unmarked row into one marked
    // since a real date.
    if (sqlite3_value_type(value(at.markedAsNewSince)) != SQLITE_NULL)
        read.markedAsNewSince = Date(sqlite3_value_double(value(at.markedAsNewSince)));
    read.amount = amount;
    return read;
}

} // namespace

ReportRowRead readRowDetails(sqlite3_stmt* st, const ReportRowColumns& at, double amount)
{
    return readDetails([st](int col) { return sqlite3_column_value(st, col); }, at, amount);
}

ReportRowRead readRowDetails(sqlite3_value* const* values, const ReportRowColumns& at, double amount)
{
    return readDetails([values](int col) { return values[col]; }, at, amount);
}

namespace {

void logFailure(const QString& what)
{
    logMessage("General", LogLevel::Info, "Report rows: %@", what);
}

} // namespace

std::shared_ptr<const ReportRowTexts> ReportRowTexts::kept(std::shared_ptr<const ReportRowDetailsList> list)
{
    std::shared_ptr<ReportRowTexts> out(new ReportRowTexts);
    out->m_size = list ? list->size() : 0;
    // Taking const away does not let a shared list be changed: with m_late false, locate() returns
    // the row at once and does not reach the code that adds to the list.
    out->m_list = std::const_pointer_cast<ReportRowDetailsList>(list ? std::move(list) : std::make_shared<const ReportRowDetailsList>());
    return out;
}

void ReportRowTexts::Late::reserve(size_t count)
{
    m_offsets.reserve(count);
    m_kinds.reserve(count);
}

void ReportRowTexts::Late::add(qint64 key, int16_t kind)
{
    // Keys must arrive in ascending order. The reads bind a span's first and last key as the
    // query's range and only move forward between them.
    if (m_kinds.empty())
        m_first = key;
    // Keys are kept as 32-bit distances from the first one: 1000 and 1007 become 0 and 7. A key of
    // 4294968296 would be 2^32 away, one more than fits, so the earlier keys are restored to full
    // width and later ones are added in that form too.
    if (m_wide.empty() && (key < m_first || key - m_first > qint64(UINT32_MAX))) {
        // Keys too far apart for their distance: all kept whole.
        m_wide.reserve(m_offsets.capacity());
        for (size_t row = 0; row < m_offsets.size(); ++row)
            m_wide.push_back(m_first + qint64(m_offsets[row]));
        m_wide.push_back(key);
        // Swapping with an empty vector frees the memory, which clear() would keep.
        std::vector<uint32_t>().swap(m_offsets);
    } else if (!m_wide.empty()) {
        m_wide.push_back(key);
    } else {
        m_offsets.push_back(uint32_t(key - m_first));
    }
    m_kinds.push_back(kind);
}

std::shared_ptr<const ReportRowTexts> ReportRowTexts::late(Late late)
{
    std::shared_ptr<ReportRowTexts> out(new ReportRowTexts);
    // Size and lineSql are read before `late` is moved away. The store is not opened yet, and each
    // block starts unread. The block count rounds up: with 64 rows a block, 130 rows would give
    // (130 + 63) / 64 = 3.
    out->m_size = late.size();
    out->m_late = true;
    out->m_list = std::make_shared<ReportRowDetailsList>();
    if (!late.lineSql.isEmpty())
        out->m_list->keepLines();
    out->m_blocks.assign((out->m_size + kBlockRows - 1) / kBlockRows, Block());
    out->m_blockRead.assign(out->m_blocks.size(), false);
    out->m_source = std::move(late);
    return out;
}

ReportRowTexts::~ReportRowTexts()
{
    // Statements go before their connection. For an object that never read from the store the
    // pointers are null, which SQLite accepts here.
    sqlite3_finalize(m_span);
    sqlite3_finalize(m_lineSpan);
    sqlite3_close_v2(m_db);
}

unsigned ReportRowTexts::passesRun()
{
    return gPasses.load();
}

QString ReportRowTexts::gid(size_t row) const
{
    return with(row, [](const ReportRowDetailsList& list, const ReportRowDetails& d) { return list.gidOf(d); });
}

bool ReportRowTexts::isRead(size_t row) const
{
    // The flags are changed by reads on demand, hence the lock. A finished list counts as read for
    // each row number.
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_late || (row < m_size && m_blockRead[row / kBlockRows]);
}

const ReportRowDetails& ReportRowTexts::locate(size_t row) const
{
    // Takes no lock itself, though it may open the store, read blocks and grow the list, so calls
    // on one object must not overlap. `row` must be below the size. The reference leads into the
    // list and should not be kept across a later read.
    if (!m_late)
        return (*m_list)[row];
    const size_t block = row / kBlockRows;
    if (!m_blockRead[block]) {
        // Many blocks asked for one by one: every row's will be.
        if (++m_blocksAsked > kBlocksBeforeAll)
            readBlocks(0, m_blockRead.size() - 1);
        else
            readBlocks(block, block);
    }
    // The details of a block's found rows lie side by side from `first`, so a row's place is the
    // number of lower bits set. With found = 1011 in binary, row 3 has two found rows below it and
    // is at first + 2; row 2 was not found and gets the shared empty details.
    const Block& b = m_blocks[block];
    const uint64_t bit = uint64_t(1) << (row % kBlockRows);
    if (b.found & bit)
        return (*m_list)[b.first + size_t(std::popcount(b.found & (bit - 1)))];
    if (m_none == kUnread) {
        // No original amount: the empty details' own is none, not the row's.
        ReportRowRead none;
        // NaN equals no stored original amount. If the two were equal, add() would set
        // originalIsAmount, and storedOriginalAmount() would hand back the amount of whichever row
        // is asked about.
        none.amount = std::numeric_limits<double>::quiet_NaN();
        m_list->add(none);
        m_none = uint32_t(m_list->size() - 1);
    }
    return (*m_list)[m_none];
}

void ReportRowTexts::readBlocks(size_t firstBlock, size_t lastBlock) const
{
    // Blocks read earlier are trimmed off both ends to shorten the query; those in the middle are
    // passed over in readSpan(). The second loop stops at firstBlock, which keeps the unsigned
    // index from wrapping below zero.
    while (firstBlock <= lastBlock && m_blockRead[firstBlock])
        ++firstBlock;
    while (lastBlock > firstBlock && m_blockRead[lastBlock])
        --lastBlock;
    if (firstBlock > lastBlock)
        return;
    if (!m_failed && !readSpan(firstBlock * kBlockRows, std::min(m_size, (lastBlock + 1) * kBlockRows) - 1)) {
        m_failed = true;
        logFailure(QStringLiteral("the details of the listed rows cannot be read; they show none"));
    }
    // Marked only after the read, because readSpan() skips rows of marked blocks. A failed read
    // marks them as well, and m_failed prevents another attempt, so rows not found by then show
    // empty details.
    for (size_t b = firstBlock; b <= lastBlock; ++b)
        m_blockRead[b] = true;
}

bool ReportRowTexts::readSpan(size_t first, size_t last) const
{
    // The connection and its statements are made at the first read and reused by later ones; the
    // destructor releases them, also after a failed open. With SQLITE_OPEN_NOMUTEX the callers
    // must see to it that one thread at a time uses the connection.
    if (!m_db) {
        const QByteArray path = QFile::encodeName(m_source.storePath);
        if (sqlite3_open_v2(path.constData(), &m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
            logFailure(m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("the store cannot be opened"));
            return false;
        }
        sqlite3_busy_timeout(m_db, 5000);
        const QByteArray sql = QByteArray("SELECT ") + kDetailColumns + " FROM " + m_source.table.toUtf8() + " WHERE Z_PK BETWEEN ?1 AND ?2 ORDER BY Z_PK";
        if (sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &m_span, nullptr) != SQLITE_OK ||
            (hasLines() && sqlite3_prepare_v2(m_db, m_source.lineSql.constData(), int(m_source.lineSql.size()), &m_lineSpan, nullptr) != SQLITE_OK)) {
            logFailure(QString::fromUtf8(sqlite3_errmsg(m_db)));
            return false;
        }
    }
    if (!m_span || (hasLines() && !m_lineSpan))
        return false;
    const Late& keys = m_source;
    // The lines of the span first, each beside its row, in the rows' order.
    std::vector<std::pair<size_t, ReportRowLine>> lines;
    if (hasLines() && !readLines(first, last, lines))
        return false;
    size_t nextLine = 0;
    sqlite3_bind_int64(m_span, 1, keys.key(first));
    sqlite3_bind_int64(m_span, 2, keys.key(last));
    // The table's rows of the span in key order, met with the rows' keys.
    size_t next = first;
    int rc = SQLITE_ROW;
    bool kept = true;
    // Both sides ascend, so one forward walk matches them. With listed keys 3, 7, 9 and table rows
    // 3, 5, 9, the 3 matches, the 5 is passed over as not listed, and at 9 the walk steps past 7,
    // whose row is gone and stays without a found bit.
    while (next <= last && (rc = sqlite3_step(m_span)) == SQLITE_ROW) {
        const qint64 key = sqlite3_column_int64(m_span, 0);
        while (next <= last && keys.key(next) < key)
            ++next;
        if (next > last || keys.key(next) != key)
            continue;
        const size_t row = next++;
        // Read by an earlier pass: kept as it was read.
        if (m_blockRead[row / kBlockRows])
            continue;
        // The key of a row gone and made again holds another kind of row.
        if (sqlite3_column_int(m_span, 1) != keys.kind(row))
            continue;
        // Positions in kDetailColumns: 0 and 1 are the key and the kind, 2 to 11 the details, and
        // 12 the amount read below. A change to that list has to be repeated here.
        static constexpr ReportRowColumns kAt{2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
        // Lines of rows that were passed over are dropped first. The row's own lines must go in
        // before add(), which closes their range; added later they would count for the next row.
        while (nextLine < lines.size() && lines[nextLine].first < row)
            ++nextLine;
        for (; nextLine < lines.size() && lines[nextLine].first == row; ++nextLine)
            m_list->addLine(lines[nextLine].second);
        if (!m_list->add(readRowDetails(m_span, kAt, sqlite3_column_double(m_span, 12)))) {
            kept = false;
            break;
        }
        Block& b = m_blocks[row / kBlockRows];
        // Rows arrive in ascending order and a block is read in a single pass, so noting the first
        // position is enough for locate() to find the others.
        if (!b.found)
            b.first = uint32_t(m_list->size() - 1);
        b.found |= uint64_t(1) << (row % kBlockRows);
    }
    // SQLITE_ROW is a good end too: the loop stops once the last listed key is met, even if the
    // query has more rows.
    const bool done = kept && (rc == SQLITE_ROW || rc == SQLITE_DONE);
    if (!done && kept)
        logFailure(QString::fromUtf8(sqlite3_errmsg(m_db)));
    // The statement must be reset before its next binding, and the reset also ends its read of the
    // store, so no lock lingers between passes.
    sqlite3_reset(m_span);
    ++gPasses;
    return done;
}

bool ReportRowTexts::readLines(size_t first, size_t last, std::vector<std::pair<size_t, ReportRowLine>>& out) const
{
    // The line query must return the owning row's key and kind, the category key, the amount and
    // the number in this order, sorted by the owning row's key. `next` stays on a matched row,
    // because several lines can belong to it.
    const Late& keys = m_source;
    sqlite3_bind_int64(m_lineSpan, 1, keys.key(first));
    sqlite3_bind_int64(m_lineSpan, 2, keys.key(last));
    size_t next = first;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(m_lineSpan)) == SQLITE_ROW) {
        const qint64 key = sqlite3_column_int64(m_lineSpan, 0);
        while (next <= last && keys.key(next) < key)
            ++next;
        if (next > last)
            break;
        // A line of a row not listed, or of another kind of row now
        // under a listed row's key.
        if (keys.key(next) != key || sqlite3_column_int(m_lineSpan, 1) != keys.kind(next))
            continue;
        ReportRowLine line;
        if (sqlite3_column_type(m_lineSpan, 2) != SQLITE_NULL) {
            const qint64 category = sqlite3_column_int64(m_lineSpan, 2);
            // The key is turned into its position in the ascending category list: with keys 4, 9,
            // 12, a 9 becomes 1, while a 10 is not found and leaves the line's default. makeDTO()
            // uses the position as an index into the table's categories, so both lists must have
            // the same order.
            const auto it = std::lower_bound(keys.categories.begin(), keys.categories.end(), category);
            if (it != keys.categories.end() && *it == category)
                line.category = uint32_t(it - keys.categories.begin());
        }
        line.amount = sqlite3_column_double(m_lineSpan, 3);
        line.number = sqlite3_column_int64(m_lineSpan, 4);
        out.emplace_back(next, line);
    }
    const bool done = rc == SQLITE_ROW || rc == SQLITE_DONE;
    if (!done)
        logFailure(QString::fromUtf8(sqlite3_errmsg(m_db)));
    sqlite3_reset(m_lineSpan);
    return done;
}

std::pair<const ReportRowTable::Line*, const ReportRowTable::Line*> ReportRowTable::linesOf(const Row& row, Line& one) const
{
    // For an inline line, firstLine is the category itself and the amount is the row's. The line
    // is then built in `one`, so the caller's variable must live as long as the returned pointers
    // are used.
    if (row.lineInline) {
        one = {row.firstLine, row.amount, 0};
        return {&one, &one + 1};
    }
    const Line* first = lines.data() + row.firstLine;
    return {first, first + row.lineCount};
}

void ReportRowTable::setStatusAndType(qint64 status, int type)
{
    // Acts on the last row, once for each. Both values must fit a signed byte to be stored in the
    // row: a status of 300 sends the type to the side list with it, even a small one.
    Row& row = rows.back();
    const bool small = status >= INT8_MIN && status <= INT8_MAX && type >= INT8_MIN && type <= INT8_MAX;
    row.wide = !small;
    row.smallStatus = small ? int8_t(status) : 0;
    row.smallType = small ? int8_t(type) : 0;
    if (!small)
        m_wide.push_back({uint32_t(rows.size() - 1), type, status});
}

const ReportRowTable::Wide& ReportRowTable::wideOf(uint32_t index) const
{
    // Entries are appended for the last row, so their row numbers ascend and a binary search
    // works. There is no check for a miss: call this only for a row whose `wide` flag is set.
    return *std::lower_bound(m_wide.begin(), m_wide.end(), index, [](const Wide& w, uint32_t i) { return w.row < i; });
}

qint64 ReportRowTable::statusOf(uint32_t index) const
{
    const Row& row = rows[index];
    return row.wide ? wideOf(index).status : row.smallStatus;
}

int ReportRowTable::typeOf(uint32_t index) const
{
    const Row& row = rows[index];
    return row.wide ? wideOf(index).type : row.smallType;
}

void ReportRowTable::setTags(uint32_t first, uint32_t count)
{
    // A row without tags takes no entry, and its clear flag makes tagsOf() answer an empty range.
    if (count == 0)
        return;
    rows.back().tagged = true;
    m_tagged.push_back({uint32_t(rows.size() - 1), first, count});
}

static_assert(sizeof(ReportRowTable::Row) == 44, "a result's row is laid out in 44 bytes");

namespace {

bool sameTableRow(const ReportRowTable::Row& a, const ReportRowTable::Row& b)
{
    using T = ReportRowTable;
    // Compared field by field, so a field added to Row has to be added here, or differing rows
    // would be taken as equal. Wide values, tag ranges and other accounts are covered by their
    // flags alone: they belong to the table, which keeps its own lists even when rows are shared.
    return T::sameBits(a.dateSeconds, b.dateSeconds) && T::sameBits(a.createdSeconds, b.createdSeconds) && T::sameBits(a.amount, b.amount)
        && a.account == b.account && a.payee == b.payee && a.firstLine == b.firstLine && a.lineCount == b.lineCount && a.smallStatus == b.smallStatus
        && a.smallType == b.smallType && a.kind == b.kind && a.dated == b.dated && a.hasCreated == b.hasCreated && a.lineInline == b.lineInline
        && a.tagged == b.tagged && a.wide == b.wide && a.hasOther == b.hasOther;
}

} // namespace

void ReportRowTable::Rows::follow(const Rows& other)
{
    // Lets a new table share the rows of an earlier one as long as it is filled with the same
    // ones. This must be set up before the first row is added, and `other` must have its own
    // finished rows.
    if (m_rows->empty() && !other.m_following)
        m_following = other.m_rows;
}

void ReportRowTable::Rows::reserve(size_t n)
{
    // While following, nothing is stored, so the size is only noted for diverge().
    if (m_following)
        m_reserved = n;
    else
        m_rows->reserve(n);
}

void ReportRowTable::Rows::resize(size_t n)
{
    if (m_following)
        diverge();
    m_rows->resize(n);
}

ReportRowTable::Row& ReportRowTable::Rows::emplace_back()
{
    if (m_following) {
        // The caller fills a row after getting the reference, so it can be compared only at the
        // next call or in finish(). That call reuses the same m_pending, which ends the use of the
        // earlier reference. If the comparison ends the sharing, the new row goes straight into
        // the table's own storage.
        settlePending();
        if (m_following) {
            m_pending = Row();
            m_hasPending = true;
            ++m_count;
            return m_pending;
        }
    }
    return m_rows->emplace_back();
}

void ReportRowTable::Rows::settlePending()
{
    // The pending row's counterpart is number m_count - 1. A difference, or no such row in the
    // followed table, ends the sharing.
    if (m_hasPending && !(m_count <= m_following->size() && sameTableRow((*m_following)[m_count - 1], m_pending)))
        diverge();
}

void ReportRowTable::Rows::diverge()
{
    if (!m_following)
        return;
    // Rows before the pending one were found equal, so they are copied from the followed table. If
    // the third row differs, m_count is 3 and settled is 2: two rows are copied and the pending
    // one is appended after them.
    const size_t settled = m_hasPending ? m_count - 1 : m_count;
    m_rows->reserve(std::max(m_reserved, m_count));
    m_rows->insert(m_rows->end(), m_following->begin(), m_following->begin() + std::ptrdiff_t(settled));
    if (m_hasPending)
        m_rows->push_back(m_pending);
    m_following.reset();
    m_hasPending = false;
}

void ReportRowTable::Rows::finish()
{
    if (!m_following)
        return;
    // Must be called after the last row, which nothing else would compare. Even with equal rows
    // the sharing fails if the followed table has more of them, and the common start is then
    // copied. On success both tables hold the same vector, so rows must not be changed or added
    // afterwards.
    settlePending();
    if (m_following && m_count != m_following->size())
        diverge();
    if (m_following) {
        m_rows = std::move(m_following);
        m_hasPending = false;
    }
}
void ReportRowTable::setOtherAccount(uint32_t account)
{
    if (account == kNone)
        return;
    rows.back().hasOther = true;
    m_others.emplace_back(uint32_t(rows.size() - 1), account);
}

uint32_t ReportRowTable::otherAccountOf(uint32_t index) const
{
    if (!rows[index].hasOther)
        return kNone;
    // The flag tested above is set together with the entry, so the search finds one and needs no
    // check for the end.
    return std::lower_bound(m_others.begin(), m_others.end(), index, [](const auto& o, uint32_t i) { return o.first < i; })->second;
}

std::pair<uint32_t, uint32_t> ReportRowTable::tagsOf(uint32_t index) const
{
    if (!rows[index].tagged)
        return {0, 0};
    const auto it = std::lower_bound(m_tagged.begin(), m_tagged.end(), index, [](const Tagged& t, uint32_t i) { return t.row < i; });
    return {it->first, it->count};
}

TransactionDTOPtr ReportRowTable::makeDTO(uint32_t index, const Lines& choice) const
{
    // Builds the row that copyDataFromTransaction() would otherwise fill from an entity, using the
    // table's own lists. Budget, investment fields and receipt URLs keep their defaults.
    const Row& row = rows[index];
    auto dto = std::make_shared<TransactionDTO>();
    dto->objectCreationDate = row.created();
    dto->originalTransactionClass = transactionClassOf(row.kind);
    if (row.account != kNone)
        dto->setAccountFields(accounts[row.account]);
    dto->accountBalanceBefore = 0.0;
    dto->accountBalanceAfter = 0.0;
    Line one;
    std::vector<Line> lateLines;
    const Line* first = nullptr;
    const Line* last = nullptr;
    if (linesLate()) {
        // The lines are copied, because the pointers lead into a list that a later read may grow
        // and so move.
        details->with(index, [&](const ReportRowDetailsList& list, const ReportRowDetails& d) {
            const auto [a, b] = list.linesOf(d);
            lateLines.assign(a, b);
        });
        first = lateLines.data();
        last = first + lateLines.size();
    } else {
        std::tie(first, last) = linesOf(row, one);
    }
    const size_t lineCount = size_t(last - first);
    // The icons: the one line's category, the kind's own for no line, else
    // the lines by their amount, largest first.
    static const QStringList noneIcon{QString()}, refundIcon{QStringLiteral("tl2_category_icon_183")},
        transferIcon{QStringLiteral("tl2_category_icon_280")}, otherIcon{QStringLiteral("tl2_category_icon_179")};
    QStringList images;
    if (lineCount == 1) {
        images = first->category != kNone ? categories[first->category].images : noneIcon;
    } else if (lineCount == 0) {
        const bool transfer = row.kind == ReportRowKind::TransferWithdraw || row.kind == ReportRowKind::TransferDeposit;
        images = row.kind == ReportRowKind::Refund ? refundIcon : transfer ? transferIcon : otherIcon;
    } else {
        std::vector<const Line*> byAmount;
        for (const Line* l = first; l != last; ++l)
            byAmount.push_back(l);
        // Pointers are sorted, so the lines keep their order for the categories below. Amounts of
        // 20, -50 and 30 give the icons of -50, 30, 20, and the first becomes the main one; equal
        // magnitudes stay in line order.
        std::stable_sort(byAmount.begin(), byAmount.end(), [](const Line* a, const Line* b) { return std::fabs(a->amount) > std::fabs(b->amount); });
        for (const Line* l : byAmount)
            images << (l->category != kNone ? categories[l->category].image : QString());
    }
    dto->categoriesImageNames = images;
    dto->mainCategoryImageFileName = images.isEmpty() ? QString() : images.first();
    QStringList names;
    const auto [firstTag, tagCount] = tagsOf(index);
    for (uint32_t t = firstTag; t < firstTag + tagCount; ++t)
        names << tagNames[tags[t]];
    std::sort(names.begin(), names.end());
    dto->tagsNames = names;
    dto->amount = row.amount;
    if (row.payee != kNone)
        dto->payeeName = payees[row.payee];
    dto->date = row.date();
    dto->status = statusOf(index);
    dto->setType(typeOf(index));
    auto categoryDTO = [this](uint32_t c) {
        auto out = std::make_shared<CategoryDTO>();
        if (c != kNone) {
            const Category& v = categories[c];
            out->managedObjectID = v.id;
            out->name = v.name;
            out->fullName = v.fullName;
        }
        return out;
    };
    static const QString noName;
    auto fullNameOf = [this](uint32_t c) -> const QString& { return c != kNone ? categories[c].fullName : noName; };
    // `chosen` holds one flag per category position, and a position past its end counts as not
    // chosen. These records get no amount, unlike those of the other modes.
    if (choice.mode == Lines::Mode::Chosen) {
        // By their number, without those naming no category.
        std::vector<const Line*> byNumber;
        for (const Line* l = first; l != last; ++l)
            byNumber.push_back(l);
        std::stable_sort(byNumber.begin(), byNumber.end(), [](const Line* a, const Line* b) { return a->number < b->number; });
        for (const Line* l : byNumber)
            if (l->category != kNone && choice.chosen && l->category < choice.chosen->size() && (*choice.chosen)[l->category])
                dto->categoriesArray.push_back(categoryDTO(l->category));
    } else {
        dto->categoriesArray.reserve(choice.mode == Lines::Mode::Named ? 1 : lineCount);
        for (const Line* l = first; l != last; ++l) {
            // Matches by full name, so lines of different categories with the same full name are
            // all taken.
            if (choice.mode == Lines::Mode::Named && fullNameOf(l->category) != choice.fullName)
                continue;
            auto c = categoryDTO(l->category);
            c->amount = l->amount;
            dto->categoriesArray.push_back(std::move(c));
        }
    }
    details->with(index, [&](const ReportRowDetailsList& list, const ReportRowDetails& d) {
        const uint32_t other = otherAccountOf(index);
        // Runs after the account fields are set, because setDetails() compares the other account's
        // name with the row's own.
        setDetails(*dto, list, d, other != kNone ? &accounts[other].name : nullptr, row.kind == ReportRowKind::Withdraw, row.amount);
    });
    return dto;
}

TransactionClass ReportRowTable::transactionClassOf(ReportRowKind kind)
{
    switch (kind) {
    case ReportRowKind::Withdraw: return TransactionClass::Withdraw;
    case ReportRowKind::Deposit: return TransactionClass::Deposit;
    case ReportRowKind::Refund: return TransactionClass::Refund;
    case ReportRowKind::TransferWithdraw: return TransactionClass::TransferWithdraw;
    case ReportRowKind::TransferDeposit: return TransactionClass::TransferDeposit;
    case ReportRowKind::Other: break;
    }
    return TransactionClass::Other;
}

void ReportRowTable::setDetails(TransactionDTO& dto, const ReportRowDetailsList& list, const ReportRowDetails& d, const QString* transferAccountName,
                                bool withdraw, double amount)
{
    dto.GID = list.gidOf(d);
    dto.desc = list.text(d.desc);
    dto.notes = list.text(d.notes);
    dto.fee = list.fee(d);
    dto.flags = list.flags(d);
    dto.checkbookNumber = list.checkbookNumber(d);
    dto.transferAccountName.clear();
    dto.markedAsNewSinceDate = list.markedAsNewSince(d);
    if (transferAccountName)
        dto.transferAccountName = *transferAccountName;
    // The same rule as in copyDataFromTransaction(): a transfer to an account of the row's own
    // name shows no other account.
    if (!dto.transferAccountName.isNull() && dto.accountName == dto.transferAccountName)
        dto.transferAccountName = QString();
    const double stored = list.storedOriginalAmount(d, amount);
    // A withdrawal's original amount takes the sign of the row's amount, whatever sign was stored:
    // -25 with a stored 30 gives -30, and 25 with a stored -30 gives 30. Other kinds keep the
    // stored sign.
    if (withdraw) {
        const double v = std::fabs(stored);
        dto.originalAmount = amount < 0 ? -v : v;
    } else {
        dto.originalAmount = stored;
    }
    dto.originalCurrency = list.currency(d);
    dto.originalExchangeRate = list.originalExchangeRate(d);
}
