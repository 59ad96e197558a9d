/*
 * Carries a statement cut into parts to a helper process and the parsed fields back, as raw bytes
 * over descriptors. The description of the parts is written on one side and checked on the other;
 * the helper then writes each part's file, has it parsed, and turns each libofx callback into an
 * event of the answer. Description, part files and answer all go through FdSink, which remembers a
 * failure, so success is known only from the last flush. The texts taken from libofx's records are
 * views, so an event has to be written before its callback returns.
 */
#include "core/import/OFXHelperWire.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <libofx/libofx.h>
#include <type_traits>

#include <fcntl.h>
#include <unistd.h>

namespace ofx_wire {
namespace {

// Buffered writes to a descriptor with write() only.
class FdSink {
public:
    // The descriptor stays the caller's, and nothing is flushed on destruction: bytes still
    // buffered are lost unless flush() is called first.
    explicit FdSink(int fd) : m_fd(fd) {}
    void put(const char* bytes, size_t size)
    {
        // An empty text may have no bytes at all (a null pointer).
        if (size == 0)
            return;
        // Written as a subtraction so that a huge size cannot wrap. With 65000 of the 65536 bytes
        // used, 536 more still fit; 537 flush the buffer first. A piece larger than the whole
        // buffer goes straight out, after what was buffered, so the order holds.
        if (size > sizeof m_buffer - m_used) {
            flush();
            if (size > sizeof m_buffer) {
                writeAll(bytes, size);
                return;
            }
        }
        std::memcpy(m_buffer + m_used, bytes, size);
        m_used += size;
    }
    bool flush()
    {
        writeAll(m_buffer, m_used);
        m_used = 0;
        return !m_failed;
    }
    // Reaches only a byte still in the buffer; what has been written out cannot be taken back.
    void dropLastByte()
    {
        if (m_used > 0)
            --m_used;
    }
    void put(std::string_view bytes) { put(bytes.data(), bytes.size()); }

private:
    void writeAll(const char* bytes, size_t size)
    {
        // One write() may take only part of the bytes, as on a pipe, so the rest is tried again.
        // After a failure nothing more is written, so the output never has a gap in its middle.
        while (size > 0 && !m_failed) {
            const ssize_t n = ::write(m_fd, bytes, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // A write of 0 bytes sets no errno, yet callers report the failure through it.
                if (n == 0)
                    errno = EIO;
                m_failed = true;
                return;
            }
            bytes += n;
            size -= size_t(n);
        }
    }
    int m_fd;
    size_t m_used = 0;
    bool m_failed = false;
    char m_buffer[1 << 16];
};

bool asciiAlnum(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The lines of a record, each without its line end.
template <typename Visit>
void forEachLine(std::string_view record, Visit visit)
{
    size_t lineStart = 0;
    while (lineStart < record.size()) {
        size_t lineEnd = record.find('\n', lineStart);
        if (lineEnd == std::string_view::npos)
            lineEnd = record.size();
        std::string_view line = record.substr(lineStart, lineEnd - lineStart);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lineStart = lineEnd + 1;
        if (!visit(line))
            return;
    }
}

bool blank(std::string_view line)
{
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

// Whether a record reads the same on one line: each of its lines opens with
// a tag (after blanks) and holds printable ASCII only, and no tag of it is
// one libofx's line-by-line clean-up removes (a name with a dot, CATEGORY)
// or the OFX root. The text of an element then ends at the next tag either
// way, and libofx trims the blanks and line end that followed it.
bool joinsOnOneLine(std::string_view record)
{
    bool joinable = true;
    forEachLine(record, [&](std::string_view line) {
        const size_t at = line.find_first_not_of(" \t");
        if (at == std::string_view::npos)
            return true;
        if (line[at] != '<')
            return joinable = false;
        for (size_t k = 0; k < line.size(); ++k) {
            const char c = line[k];
            // Bytes above 0x7f are refused whether char is signed (they are negative, so below
            // 0x20) or unsigned (above 0x7e).
            if ((c < 0x20 || c > 0x7e) && c != '\t')
                return joinable = false;
            if (c != '<')
                continue;
            size_t name = k + 1;
            if (name < line.size() && line[name] == '/')
                ++name;
            size_t end = name;
            while (end < line.size() && (asciiAlnum(line[end]) || line[end] == '_' || line[end] == '-'))
                ++end;
            const std::string_view tag = line.substr(name, end - name);
            const bool root = tag.size() == 3 && (tag[0] | 0x20) == 'o' && (tag[1] | 0x20) == 'f' && (tag[2] | 0x20) == 'x';
            // The name must run straight to ">", so "<A.B>", "<?xml" and a tag with attributes all
            // stop early and keep the record as it is. Setting bit 0x20 above makes the root match
            // in either case of its letters.
            if (end == line.size() || line[end] != '>' || tag.empty() || tag == "CATEGORY" || root)
                return joinable = false;
        }
        return true;
    });
    return joinable;
}

// One record of a part as libofx is handed it: on one line when that reads the same.
void putRecordForLibofx(FdSink& out, std::string_view record)
{
    // "<STMTTRN>\n<TRNTYPE>DEBIT\n<TRNAMT>-5.00\n" goes out as
    // "<STMTTRN><TRNTYPE>DEBIT<TRNAMT>-5.00\n", one line for libofx to read instead of three.
    if (!joinsOnOneLine(record)) {
        out.put(record);
        return;
    }
    forEachLine(record, [&](std::string_view line) {
        if (!blank(line))
            out.put(line);
        return true;
    });
    // The last line end is kept, so the next record or the closing text does not run on from this
    // one.
    if (!record.empty() && record.back() == '\n')
        out.put("\n", 1);
}

// The helper's callbacks answer libofx as the importer's own do: -1 once a
// status of severity ERROR came, else 0.
struct HelperParse {
    FdSink* out = nullptr;
    bool bad = false;
};

// Writes one callback's event to the answer.
template <typename Data>
int helperCallback(const Data data, void* parse)
{
    auto* p = static_cast<HelperParse*>(parse);
    OfxParseEvent e;
    bool error = false;
    if constexpr (std::is_same_v<Data, OfxAccountData>) {
        e.kind = OfxParseEvent::Kind::Account;
        e.account = ofxFieldsOf(data);
    } else if constexpr (std::is_same_v<Data, OfxTransactionData>) {
        e.kind = OfxParseEvent::Kind::Transaction;
        e.transaction = ofxFieldsOf(data);
    } else {
        e.kind = OfxParseEvent::Kind::Status;
        e.status = ofxFieldsOf(data);
        error = e.status.isError();
        p->bad = p->bad || error;
    }
    putEvent(*p->out, e);
    // A status answers for itself alone: after an ERROR, a later INFO status still gets 0, while
    // accounts and transactions get -1 for the rest of the part.
    if constexpr (std::is_same_v<Data, OfxStatusData>)
        return error ? -1 : 0;
    else
        return p->bad ? -1 : 0;
}

// Looks at no more than kTextLimit bytes, so a longer text is cut there and its length fits the
// answer's u16. The result points into the field.
OfxText textOf(const char* field, int valid)
{
    return valid ? OfxText{true, std::string_view(field, ::strnlen(field, kTextLimit))} : OfxText{};
}

// The parts' description: a mark, the sizes, the file's bytes (to a multiple
// of eight), the bounds, then each path as its length and bytes.
constexpr std::uint64_t kDescriptionMark = 0x3154525046544fULL;  // "OTFPRT1"

// Reads a description; every read is checked against what is left.
class DescriptionReader {
public:
    // A failed read sticks: later reads give zeros or empty views, so a caller can read several
    // values and check ok() once. m_at never passes the data's size, so the subtractions in the
    // checks cannot wrap, where adding a huge size to m_at could.
    explicit DescriptionReader(std::string_view data) : m_data(data) {}
    bool ok() const { return m_ok; }
    template <typename T>
    T value()
    {
        T v{};
        if (m_ok && m_data.size() - m_at >= sizeof v)
            std::memcpy(&v, m_data.data() + m_at, sizeof v);
        else
            m_ok = false;
        m_at += m_ok ? sizeof v : 0;
        return v;
    }
    std::string_view bytes(std::uint64_t size)
    {
        if (!m_ok || m_data.size() - m_at < size) {
            m_ok = false;
            return {};
        }
        const std::string_view out = m_data.substr(m_at, size_t(size));
        m_at += size_t(size);
        return out;
    }
    bool atEnd() const { return m_ok && m_at == m_data.size(); }

private:
    std::string_view m_data;
    size_t m_at = 0;
    bool m_ok = true;
};

} // namespace
} // namespace ofx_wire

// Needs an i below paths.size() and at least one bound. The opening and closing text of the file
// go into every part, around its own records.
bool OfxStatementParts::write(size_t i) const
{
    using namespace ofx_wire;
    const int fd = ::open(paths[i].c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    FdSink out(fd);
    out.put(file.substr(0, size_t(bounds.front())));
    // With 10 records (11 bounds) at 4 a part, part 2 starts at 8 and is cut from 12 to 10:
    // records 8 and 9.
    const size_t from = i * recordsPerPart, to = std::min(bounds.size() - 1, from + recordsPerPart);
    for (size_t r = from; r < to; ++r)
        putRecordForLibofx(out, file.substr(size_t(bounds[r]), size_t(bounds[r + 1] - bounds[r])));
    out.put(file.substr(size_t(bounds.back())));
    const bool written = out.flush();
    // close() may change errno, so the failed write's reason is kept over it.
    const int writeError = errno;
    const bool closed = ::close(fd) == 0;
    if (!written)
        errno = writeError;
    return written && closed;
}

// The order and widths here must match readOfxPartsDescription step by step; a change to one needs
// the same change in the other.
bool writeOfxPartsDescription(int fd, const OfxStatementParts& parts)
{
    using namespace ofx_wire;
    FdSink out(fd);
    putValue(out, kDescriptionMark);
    putValue(out, std::uint64_t(parts.file.size()));
    putValue(out, std::uint64_t(parts.bounds.size()));
    putValue(out, std::uint64_t(parts.recordsPerPart));
    putValue(out, std::uint64_t(parts.paths.size()));
    out.put(parts.file);
    static constexpr char padding[8] = {};
    // 13 bytes get 3 of padding, 16 get none (the outer % 8 turns 8 into 0). After the 40 bytes of
    // mark and sizes, the bounds thus start at a multiple of eight.
    out.put(padding, (8 - parts.file.size() % 8) % 8);
    for (long long b : parts.bounds)
        putValue(out, std::int64_t(b));
    for (const std::string& path : parts.paths) {
        putValue(out, std::uint32_t(path.size()));
        out.put(path);
    }
    return out.flush();
}

// On false, parts may be half filled and is not to be used.
bool readOfxPartsDescription(std::string_view data, OfxStatementParts& parts)
{
    using namespace ofx_wire;
    DescriptionReader in(data);
    const auto mark = in.value<std::uint64_t>();
    const auto fileSize = in.value<std::uint64_t>();
    const auto boundsCount = in.value<std::uint64_t>();
    const auto perPart = in.value<std::uint64_t>();
    const auto pathCount = in.value<std::uint64_t>();
    // Each bound takes 8 bytes and each path at least 4 for its length, so a count the data could
    // not hold is refused before the lists grow. Two bounds are the least: one record.
    if (!in.ok() || mark != kDescriptionMark || boundsCount < 2 || boundsCount > data.size() / 8 || perPart == 0 ||
        perPart >= boundsCount || pathCount > data.size() / 4)
        return false;
    parts.file = in.bytes(fileSize);
    in.bytes((8 - fileSize % 8) % 8);
    parts.bounds.clear();
    std::int64_t last = 0;
    for (std::uint64_t k = 0; k < boundsCount && in.ok(); ++k) {
        const auto b = in.value<std::int64_t>();
        // write() takes the difference of neighbouring bounds as a size, so a falling bound would
        // become a huge one. Starting last at 0 also refuses negative bounds; equal ones pass as
        // an empty record.
        if (b < last || std::uint64_t(b) > fileSize)
            return false;
        parts.bounds.push_back(b);
        last = b;
    }
    parts.recordsPerPart = size_t(perPart);
    parts.paths.clear();
    for (std::uint64_t k = 0; k < pathCount && in.ok(); ++k) {
        const auto size = in.value<std::uint32_t>();
        const std::string_view path = in.bytes(size);
        // The path is later opened as a C string, which would end at an inner null byte and name
        // another file. A failed read also ends here, as an empty path.
        if (path.empty() || path.find('\0') != std::string_view::npos)
            return false;
        parts.paths.emplace_back(path);
    }
    // The parts rounded up must equal the paths: 10 records at 4 a part need (10 + 3) / 4 = 3.
    // Bytes left over also fail the read.
    return in.atEnd() && (boundsCount - 1 + perPart - 1) / perPart == pathCount;
}

// The result's texts point into data and must not outlive it. The name is taken whatever the id's
// flag says; putEvent leaves it out when the id is invalid.
OfxAccountFields ofxFieldsOf(const OfxAccountData& data)
{
    using namespace ofx_wire;
    OfxAccountFields f;
    f.id = textOf(data.account_id, data.account_id_valid);
    f.name = std::string_view(data.account_name, ::strnlen(data.account_name, kTextLimit));
    f.typeValid = data.account_type_valid != 0;
    f.type = int(data.account_type);
    return f;
}

OfxTransactionFields ofxFieldsOf(const OfxTransactionData& data)
{
    using namespace ofx_wire;
    OfxTransactionFields f;
    f.fitid = textOf(data.fi_id, data.fi_id_valid);
    f.accountId = textOf(data.account_id, data.account_id_valid);
    f.checkNumber = textOf(data.check_number, data.check_number_valid);
    f.memo = textOf(data.memo, data.memo_valid);
    f.name = textOf(data.name, data.name_valid);
    f.payeeId = textOf(data.payee_id, data.payee_id_valid);
    // Amount and type are copied even when their flags are off, so a reader has to check the flag
    // first.
    f.amountValid = data.amount_valid != 0;
    f.amount = data.amount;
    f.typeValid = data.transactiontype_valid != 0;
    f.type = int(data.transactiontype);
    return f;
}

bool OfxStatusFields::isError() const
{
    // A severity without its valid flag is no error, whatever number it holds.
    return severityValid && severity == OfxStatusData::ERROR;
}

OfxStatusFields ofxFieldsOf(const OfxStatusData& data)
{
    return {data.severity_valid != 0, int(data.severity)};
}

// Exit status 0 means the answer was written, 1 that writing it failed, 2 that libofx made no
// context, 4 that a part's file could not be written.
int runOfxHelper(int fd, const OfxStatementParts& parts, size_t first, size_t count, const char* dtdFolder, OfxHelperFault fault,
                 OfxFileParse parse)
{
    using namespace ofx_wire;
    if (fault == OfxHelperFault::Garbage) {
        char noise[97];
        // The first byte is 0x5a, which is none of the answer's kinds (1 to 4).
        for (size_t k = 0; k < sizeof noise; ++k)
            noise[k] = char(0x5a ^ (k * 37));
        [[maybe_unused]] const ssize_t n = ::write(fd, noise, sizeof noise);
        return 0;
    }
    FdSink out(fd);
    HelperParse state{&out, false};
    OfxParseCallbacks callbacks;
    callbacks.account = &helperCallback<OfxAccountData>;
    callbacks.transaction = &helperCallback<OfxTransactionData>;
    callbacks.status = &helperCallback<OfxStatusData>;
    callbacks.data = &state;
    for (size_t i = first; i < first + count; ++i) {
        if (!parts.write(i))
            return 4;
        // An ERROR in one part must not make the callbacks of the next part answer -1.
        state.bad = false;
        const int result = parse(parts.paths[i].c_str(), dtdFolder, &callbacks);
        if (result == kOfxNoContext)
            return 2;
        if (fault == OfxHelperFault::Crash) {
            // SIGKILL leaves no chance to flush later, so the events go out first: the parent gets
            // them without the part's end.
            out.flush();
            ::kill(::getpid(), SIGKILL);
        }
        putPartEnd(out, result);
    }
    // The byte dropped is the last of the final part's result, still buffered since a part end is
    // only 5 bytes; the parts before it stay whole.
    if (fault == OfxHelperFault::CutShort)
        out.dropLastByte();
    return out.flush() ? 0 : 1;
}
