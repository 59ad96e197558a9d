#pragma once
// What the rows of a computed report show, captured as values while it was
// computed: each saved transaction's own values and texts, and the names of
// the accounts, payees, categories and tags the rows name in small tables
// the rows index (a book has few of them). A group of the result keeps, per
// row, an index into the table and the row's amount in that group
// (ReportRowRef); the row's record (TransactionDTO) is made from these
// values when someone asks for it, one at a time. Nothing here reads an
// entity: an edit or a deletion after the computation leaves the report's
// rows, their amounts and the names they show as the computation saw them.
// The GIDs and texts of rows read for listing alone are read from the store
// when first asked for (see ReportRowTexts).
//
// A table is built on the computation's thread and only read afterwards.
#include "core/reports/ReportRecords.h"
#include "platform/foundation/Date.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <bit>
#include <cstring>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

enum class ReportRowKind : unsigned char { Withdraw, Deposit, Refund, TransferWithdraw, TransferDeposit, Other };

// A text of a row's details: where its bytes (UTF-8, as stored) start in
// the list's texts and how many there are; no size for a missing text.
struct ReportRowText {
    static constexpr uint32_t kMissing = UINT32_MAX;
    uint32_t start = 0;
    uint32_t size = kMissing;
};

// A saved transaction's values that only a report row shows, as read:
// texts whose data() is null are missing (NULL in the store).
struct ReportRowRead {
    std::string_view GID, desc, notes, checkbookNumber, originalCurrency;
    // The row's own amount: an original amount equal to it is kept as such.
    double amount = 0;
    double fee = 0, storedOriginalAmount = 0, originalExchangeRate = 0;
    qint64 flags = 0;
    OptionalDate markedAsNewSince;
};

// Where a statement's row holds the columns of the values above.
struct ReportRowColumns {
    int GID, desc, notes, fee, flags, checkbookNumber, originalCurrency, originalAmount, originalExchangeRate, markedAsNewSince;
};
// The values of the row the statement stands on (its texts valid until it
// steps), amount the row's own.
ReportRowRead readRowDetails(sqlite3_stmt* st, const ReportRowColumns& at, double amount);
// The same from the row's values, the value of each column at its place.
ReportRowRead readRowDetails(sqlite3_value* const* values, const ReportRowColumns& at, double amount);

// What only a report row shows of a saved transaction, in 40 bytes: the
// GID as its 16 bytes when it is a UUID in canonical text (upper or lower
// case), else where its text is; the description and notes; and the
// values most rows share left out (no fee, flags, cheque number or mark,
// the original amount zero or the row's own, the rate zero or one), with
// the index of a record of them for the rows that differ. Read it through
// its list.
struct ReportRowDetails {
    enum class GIDForm : unsigned char { Missing, Text, Upper, Lower };
    static constexpr uint32_t kNoRare = UINT32_MAX;
    static constexpr uint16_t kNoCurrency = UINT16_MAX;
    // The UUID's bytes, or a ReportRowText of the text.
    unsigned char gid[16] = {};
    ReportRowText desc, notes;
    uint32_t rare = kNoRare;
    // An index into the list's currencies, or none.
    uint16_t originalCurrency = kNoCurrency;
    GIDForm gidForm : 2 = GIDForm::Missing;
    // Without a rare record: whether the original amount is the row's own
    // (else zero) and the rate one (else zero).
    bool originalIsAmount : 1 = false;
    bool rateIsOne : 1 = false;
};

// A split line of a row as a result keeps it: its category as an index
// into the result's categories (UINT32_MAX: none), its amount and number.
struct ReportRowLine {
    uint32_t category = UINT32_MAX;
    double amount = 0;
    qint64 number = 0;
};

// The details of the rows read, index for index, with their texts in
// blocks of their own (a row's GID as a string of its own would cost more
// than all its values; blocks never move, so keeping more texts copies
// none) and the few currency codes they name. A text becomes a string only
// when a row shows it, from the bytes SQLite gave, so that it is the string
// a read straight into one would have made.
class ReportRowDetailsList {
public:
    // A GID's text made from its bytes, for comparing without a string.
    using GIDText = std::array<char, 36>;

    // Keeps a row's details after the others; false once the texts outgrow
    // their offsets or the currencies theirs.
    bool add(const ReportRowRead& read);
    void reserve(size_t count) { m_rows.reserve(count); }
    size_t size() const { return m_rows.size(); }
    // A list that keeps lines: each row's lines are added (addLine) before
    // its details; details added with none have none.
    void keepLines() { m_keepsLines = true; }
    void addLine(const ReportRowLine& line) { m_lines.push_back(line); }
    // The row's lines in stored order (none when the list keeps none).
    std::pair<const ReportRowLine*, const ReportRowLine*> linesOf(const ReportRowDetails& d) const;
    const ReportRowDetails& operator[](size_t row) const { return m_rows[row]; }

    QString gid(size_t row) const { return gidOf(m_rows[row]); }
    QString gidOf(const ReportRowDetails& d) const;
    // The GID's bytes as read, in buffer when made from a UUID's.
    std::string_view gidBytes(const ReportRowDetails& d, GIDText& buffer) const;
    QString text(const ReportRowText& text) const;
    std::string_view bytesOf(const ReportRowText& text) const;
    QString checkbookNumber(const ReportRowDetails& d) const;
    QString currency(const ReportRowDetails& d) const;
    double fee(const ReportRowDetails& d) const;
    qint64 flags(const ReportRowDetails& d) const;
    // amount: the row's own, as read beside the details.
    double storedOriginalAmount(const ReportRowDetails& d, double amount) const;
    double originalExchangeRate(const ReportRowDetails& d) const;
    OptionalDate markedAsNewSince(const ReportRowDetails& d) const;
    // Texts read (UTF-8) in the order QString::compare gives their strings
    // (case-sensitive), without making them.
    static int compareTexts(std::string_view a, std::string_view b);

private:
    struct Rare {
        ReportRowText checkbookNumber;
        double fee = 0, storedOriginalAmount = 0, originalExchangeRate = 0, markedAsNewSeconds = 0;
        qint64 flags = 0;
        bool markedAsNew = false;
    };
    static constexpr unsigned kBlockBits = 20;
    bool keep(ReportRowText& text, std::string_view bytes);
    bool keepGID(ReportRowDetails& d, std::string_view bytes);
    const char* at(uint32_t start) const { return m_blockStarts[start >> kBlockBits] + (start & ((1u << kBlockBits) - 1)); }

    std::vector<ReportRowDetails> m_rows;
    std::deque<Rare> m_rare;
    // The texts' blocks, and where each 1 MiB of the offsets starts in
    // them (a text longer than that has a block of several).
    std::vector<std::unique_ptr<char[]>> m_blocks;
    std::vector<char*> m_blockStarts;
    uint64_t m_used = 0;
    std::vector<QString> m_currencies;
    std::vector<std::string> m_currencyBytes;  // beside m_currencies, as read
    bool m_keepsLines = false;
    std::vector<ReportRowLine> m_lines;
    // Beside m_rows: where each row's lines end in m_lines.
    std::vector<uint32_t> m_lineEnds;
};

// The details of the rows of one read, index for index: either kept as they
// were read with the rows, or read from the store by row key when a row's
// are first asked for. Rows listed by the thousand show a few of them at a
// time; reading their texts with the rows would cost most of the read and
// of the memory a result holds.
//
// A late read opens its own read-only connection to the store file, on the
// thread that asks, and reads a block of rows in key order at once; once
// many blocks were asked for one by one (a sort by text, an export), the
// rest come in one pass. A row changed in the store in between shows its
// details as stored when they are read (a block read stays as read); a row
// gone from the store, or whose key now holds another kind of row, shows
// none (no GID, no texts, zero values), as does every row of a read that
// fails (logged once). Asking is safe from any thread.
class ReportRowTexts {
public:
    // What a late read needs: the store file, its transactions' table, and
    // each row's key (ascending) and stored kind number, the keys kept as
    // their distance from the first in 4 bytes while they fit.
    class Late {
    public:
        QString storePath, table;
        void reserve(size_t count);
        void add(qint64 key, int16_t kind);
        size_t size() const { return m_kinds.size(); }
        qint64 key(size_t row) const { return m_wide.empty() ? m_first + qint64(m_offsets[row]) : m_wide[row]; }
        int16_t kind(size_t row) const { return m_kinds[row]; }

        // With lineSql, the rows' split lines are read with their details:
        // it selects the lines of the rows keyed ?1 to ?2, in their rows'
        // key order and each row's in stored order, as the row's key and
        // kind, the category's key, the amount and the number. categories:
        // the keys of the categories the lines may name (kept in one
        // table), ascending; a line's category is its place there (none
        // when not there).
        QByteArray lineSql;
        std::vector<qint64> categories;

    private:
        qint64 m_first = 0;
        std::vector<uint32_t> m_offsets;
        std::vector<qint64> m_wide;
        std::vector<int16_t> m_kinds;
    };
    // All rows' details, as read with the rows.
    static std::shared_ptr<const ReportRowTexts> kept(std::shared_ptr<const ReportRowDetailsList> list);
    static std::shared_ptr<const ReportRowTexts> late(Late late);
    ~ReportRowTexts();
    ReportRowTexts(const ReportRowTexts&) = delete;
    ReportRowTexts& operator=(const ReportRowTexts&) = delete;

    size_t size() const { return m_size; }
    // Calls use(list, details) with the row's details, read first when they
    // were not yet; under the lock of this, so use must not ask it again.
    // The details are use's to read while it runs; the bytes of their texts
    // (bytesOf, gidBytes) stay where they are as long as this lives.
    template <typename Use>
    decltype(auto) with(size_t row, Use&& use) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const ReportRowDetails& d = locate(row);
        return use(*m_list, d);
    }
    QString gid(size_t row) const;
    // Whether the row's details were read (always when kept).
    bool isRead(size_t row) const;
    // Whether the rows' split lines come with their details (see Late).
    bool hasLines() const { return !m_source.lineSql.isEmpty(); }
    // How many passes over the store late reads have made since the
    // library started.
    static unsigned passesRun();

private:
    ReportRowTexts() = default;
    // Under the lock.
    const ReportRowDetails& locate(size_t row) const;
    // Reads the rows of the unread blocks among these in one pass.
    void readBlocks(size_t firstBlock, size_t lastBlock) const;
    bool readSpan(size_t firstRow, size_t lastRow) const;
    // The lines of the span's rows, each beside its row (see Late).
    bool readLines(size_t firstRow, size_t lastRow, std::vector<std::pair<size_t, ReportRowLine>>& lines) const;

    // A block's rows are a word's bits.
    static constexpr size_t kBlockRows = 64;
    // After this many blocks read one by one, the rest are read in one pass.
    static constexpr size_t kBlocksBeforeAll = 64;
    static constexpr uint32_t kUnread = UINT32_MAX;
    struct Block {
        // The place in m_list of the block's first row found, the others
        // found following it; which rows were found.
        uint32_t first = 0;
        uint64_t found = 0;
    };

    mutable std::mutex m_mutex;
    size_t m_size = 0;
    // Kept: every row's details in order. Late: the rows read so far, in
    // the order they were read, and the empty details of a row none were
    // read for.
    mutable std::shared_ptr<ReportRowDetailsList> m_list;
    bool m_late = false;
    Late m_source;
    // Late: each block's rows in m_list, once read.
    mutable std::vector<Block> m_blocks;
    mutable std::vector<bool> m_blockRead;
    mutable size_t m_blocksAsked = 0;
    mutable uint32_t m_none = kUnread;
    mutable bool m_failed = false;
    mutable sqlite3* m_db = nullptr;
    mutable sqlite3_stmt* m_span = nullptr;
    mutable sqlite3_stmt* m_lineSpan = nullptr;
};
using ReportRowTextsPtr = std::shared_ptr<const ReportRowTexts>;

class ReportRowTable {
public:
    static constexpr uint32_t kNone = UINT32_MAX;

    struct Account {
        QString GID, name, currency;
        bool checkbook = false;
    };
    struct Category {
        std::optional<ObjectID> id;
        QString name, fullName, image;
        QStringList images;  // {image}, the icons of a row of this one line
    };
    using Line = ReportRowLine;
    // A result keeps one for each row read, twice while it is computed
    // again beside the one shown: 44 bytes, the other account of a transfer
    // kept apart (see otherAccountOf).
    struct __attribute__((packed, aligned(4))) Row {
        // The dates as their seconds, each beside whether there is one
        // (a row of a large table keeps no optional's padding).
        double dateSeconds = 0, createdSeconds = 0;
        double amount = 0;
        uint32_t account = kNone, payee = kNone;
        // With lineInline, the row's one line is of the category firstLine
        // names, for the row's own amount, and is not in lines (most rows
        // have such a line: the table keeps none of them).
        uint32_t firstLine = 0;
        uint16_t lineCount = 0;
        // The stored status and type when both fit a byte; else wide, and
        // the table keeps them apart (see statusOf).
        int8_t smallStatus = 0, smallType = 0;
        ReportRowKind kind = ReportRowKind::Other;
        bool dated : 1 = false;
        bool hasCreated : 1 = false;
        bool lineInline : 1 = false;
        // Whether the table keeps tags of the row (see tagsOf).
        bool tagged : 1 = false;
        bool wide : 1 = false;
        // Whether the table keeps another account of the row.
        bool hasOther : 1 = false;

        OptionalDate date() const { return dated ? OptionalDate(Date(dateSeconds)) : std::nullopt; }
        OptionalDate created() const { return hasCreated ? OptionalDate(Date(createdSeconds)) : std::nullopt; }
        void setDates(const OptionalDate& d, const OptionalDate& c)
        {
            dated = d.has_value();
            dateSeconds = d ? d->timeIntervalSince1970() : 0;
            hasCreated = c.has_value();
            createdSeconds = c ? c->timeIntervalSince1970() : 0;
        }
    };

    // Which of a row's lines its record lists as categories. All: every
    // line in stored order, with its amount. Named: the lines of the
    // category of that full name, with their amounts. Chosen: the lines by
    // their number whose category is marked in chosen (by table index),
    // without amounts.
    struct Lines {
        enum class Mode : unsigned char { All, Named, Chosen };
        Mode mode = Mode::All;
        QString fullName;
        std::shared_ptr<const std::vector<bool>> chosen;
    };

    // Whether two values are the same bits (a negative zero is not zero):
    // a value kept as "the same as" another must come back exactly.
    static bool sameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }
    // Whether a row of these lines (as read) and amount keeps its one line
    // inline.
    template <typename Lines>
    static bool keepsLineInline(const Lines& lines, double amount)
    {
        return lines.size() == 1 && sameBits(lines.front().amount, amount);
    }

    // The rows, filled once as the table is built and only read after. A
    // table built after another whose rows may be the same follows them:
    // each row made is compared with the other's at its place, and only a
    // row that differs makes this table keep rows of its own (those before
    // it copied). A report computed again beside the one shown so keeps one
    // copy of its rows instead of two, and never holds both at once.
    class Rows {
    public:
        Rows() : m_rows(std::make_shared<std::vector<Row>>()) {}
        // Before the first row: follows other's rows.
        void follow(const Rows& other);
        void reserve(size_t n);
        void resize(size_t n);
        Row& emplace_back();
        Row& back() { return m_following ? m_pending : m_rows->back(); }
        Row& operator[](size_t i) { return (*m_rows)[i]; }
        const Row& operator[](size_t i) const { return (*m_rows)[i]; }
        size_t size() const { return m_following ? m_count : m_rows->size(); }
        bool empty() const { return size() == 0; }
        const Row* begin() const { return m_rows->data(); }
        const Row* end() const { return m_rows->data() + m_rows->size(); }
        // After the last row: takes the followed rows over when every row
        // was theirs and they are as many.
        void finish();
        // Whether the two keep one copy of their rows.
        bool sharesWith(const Rows& other) const { return m_rows == other.m_rows; }

    private:
        // Compares the pending row with the followed one at its place.
        void settlePending();
        // Keeps rows of its own: the followed ones before the pending row.
        void diverge();

        std::shared_ptr<std::vector<Row>> m_rows;
        std::shared_ptr<std::vector<Row>> m_following;
        Row m_pending;
        bool m_hasPending = false;
        size_t m_count = 0, m_reserved = 0;
    };

    size_t size() const { return rows.size(); }
    // A row's lines in stored order; an inline line is made in one.
    std::pair<const Line*, const Line*> linesOf(const Row& row, Line& one) const;
    // Sets the status and type of the last row.
    void setStatusAndType(qint64 status, int type);
    qint64 statusOf(uint32_t row) const;
    int typeOf(uint32_t row) const;
    // Gives the last row the tags from first (in tags), count of them.
    void setTags(uint32_t first, uint32_t count);
    // Gives the last row its other account (kNone: none).
    void setOtherAccount(uint32_t account);
    // A row's other account (the recipient of a transfer out, the sender of
    // one in), or kNone.
    uint32_t otherAccountOf(uint32_t row) const;
    // Where a row's tags are in tags, and how many.
    std::pair<uint32_t, uint32_t> tagsOf(uint32_t row) const;
    // The record of a row as the computation would have made it, before
    // the group gives it its amounts.
    TransactionDTOPtr makeDTO(uint32_t row, const Lines& lines) const;
    // The kind a report row remembers of its transaction.
    static TransactionClass transactionClassOf(ReportRowKind kind);
    // What a record shows of a row's details: its GID, texts, fee and
    // flags, its transfer account (none: no transfer, or the row's own
    // account) and original amount, currency and rate, as both kinds of rows
    // show them.
    static void setDetails(TransactionDTO& dto, const ReportRowDetailsList& list, const ReportRowDetails& details, const QString* transferAccountName,
                           bool withdraw, double amount);
    QString gidOf(uint32_t row) const { return details->gid(row); }

    Rows rows;
    // Beside rows, index for index (shared with the rows read).
    ReportRowTextsPtr details;
    // Whether the rows' lines come with their details: the rows keep none.
    bool linesLate() const { return details && details->hasLines(); }
    std::vector<Line> lines;
    std::vector<uint32_t> tags;
    std::vector<Account> accounts;
    std::vector<QString> payees;
    std::vector<Category> categories;
    std::vector<QString> tagNames;

private:
    // The rows with tags and those of a wide status or type, by their
    // index, in row order.
    struct Tagged {
        uint32_t row, first, count;
    };
    struct Wide {
        uint32_t row;
        int type;
        qint64 status;
    };
    const Wide& wideOf(uint32_t row) const;

    // The rows with another account, by their index, in row order.
    std::vector<std::pair<uint32_t, uint32_t>> m_others;
    std::vector<Tagged> m_tagged;
    std::vector<Wide> m_wide;
};
using ReportRowTablePtr = std::shared_ptr<const ReportRowTable>;

// One row of a group: a row of the table with its amounts in the group, or
// a record made while computing (index into the group's own records).
// Its amount in the report's currency is mostly its amount (to the bit),
// and then is not kept apart (see TransactionsGroup). A result keeps one
// per listed row, twice while computed again beside the one shown: 12
// bytes, the marks in the top bits of the index. The collapsed mark is set
// on the main thread while a new computation may read it on its own: it is
// read and written as an atomic word.
class ReportRowRef {
public:
    // Indexes at or past this do not fit (see fits).
    static constexpr uint32_t kIndexLimit = uint32_t(1) << 28;
    static bool fits(size_t index) { return index < kIndexLimit; }

    uint32_t index() const { return load() & (kIndexLimit - 1); }
    bool made() const { return load() & kMade; }
    bool collapsed() const { return load() & kCollapsed; }
    bool hasReportAmount() const { return load() & kHasReportAmount; }
    bool reportIsAmount() const { return load() & kReportIsAmount; }
    double amount() const
    {
        double out;
        std::memcpy(&out, m_amount, sizeof out);
        return out;
    }

    // A new ref: collapsed, as rows start.
    static ReportRowRef of(uint32_t index, bool made, double amount)
    {
        ReportRowRef ref;
        ref.m_bits = (index & (kIndexLimit - 1)) | (made ? kMade : 0) | kCollapsed;
        std::memcpy(ref.m_amount, &amount, sizeof amount);
        return ref;
    }
    void setCollapsed(bool collapsed)
    {
        if (collapsed)
            __atomic_fetch_or(&m_bits, kCollapsed, __ATOMIC_RELAXED);
        else
            __atomic_fetch_and(&m_bits, ~kCollapsed, __ATOMIC_RELAXED);
    }
    // Set while the group is built, before anyone else reads it.
    void setReportAmountMarks(bool has, bool isAmount)
    {
        m_bits = (m_bits & ~(kHasReportAmount | kReportIsAmount)) | (has ? kHasReportAmount : 0) | (isAmount ? kReportIsAmount : 0);
    }

private:
    static constexpr uint32_t kMade = uint32_t(1) << 28, kCollapsed = uint32_t(1) << 29, kHasReportAmount = uint32_t(1) << 30,
                              kReportIsAmount = uint32_t(1) << 31;
    uint32_t load() const { return __atomic_load_n(&m_bits, __ATOMIC_RELAXED); }

    uint32_t m_bits = kCollapsed;
    // The amount's bytes: in two words, so that a ref takes 12 bytes.
    uint32_t m_amount[2] = {0, 0};
};
