#include "core/import/OFXHelperProcesses.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <libofx/libofx.h>
#include <type_traits>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// ---------------------------------------------------------------------------
// The answer: per part, its events, then the part's end with libofx's answer.
//
//   account      kind 1, flags u8 (bit 0 id valid, bit 1 type valid), type i32, id, name
//   transaction  kind 2, flags u8 (bits 0-5 the texts below valid, bit 6
//                amount valid, bit 7 type valid), amount f64, type i32,
//                fitid, account id, check number, memo, name, payee id
//   status       kind 3, severity valid u8 (0 or 1), severity i32
//   part end     kind 4, result i32
// A text is its length (u16, at most kTextLimit) and its bytes; the text of
// an invalid field is empty. Numbers in this machine's own byte order.

constexpr std::uint8_t kPartEnd = 4;
constexpr size_t kTextLimit = 4096;

std::atomic<OFXHelperProcesses::Fault> gFault{OFXHelperProcesses::Fault::None};

std::string_view fieldBytes(const char* field)
{
    return std::string_view(field, ::strnlen(field, kTextLimit));
}

OfxText textOf(const char* field, int valid)
{
    return valid ? OfxText{true, fieldBytes(field)} : OfxText{};
}

template <typename Sink, typename T>
void putValue(Sink& sink, T value)
{
    sink.put(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename Sink>
void putText(Sink& sink, std::string_view text)
{
    const auto size = std::uint16_t(std::min(text.size(), kTextLimit));
    putValue(sink, size);
    sink.put(text.data(), size);
}

template <typename Sink>
void putText(Sink& sink, const OfxText& text)
{
    putText(sink, text.valid ? text.bytes : std::string_view());
}

template <typename Sink>
void putEvent(Sink& sink, const OfxParseEvent& e)
{
    putValue(sink, std::uint8_t(e.kind));
    switch (e.kind) {
    case OfxParseEvent::Kind::Account: {
        const OfxAccountFields& a = e.account;
        putValue(sink, std::uint8_t((a.id.valid ? 1 : 0) | (a.typeValid ? 2 : 0)));
        putValue(sink, std::int32_t(a.type));
        putText(sink, a.id);
        putText(sink, a.id.valid ? a.name : std::string_view());
        break;
    }
    case OfxParseEvent::Kind::Transaction: {
        const OfxTransactionFields& t = e.transaction;
        const OfxText* texts[] = {&t.fitid, &t.accountId, &t.checkNumber, &t.memo, &t.name, &t.payeeId};
        std::uint8_t flags = (t.amountValid ? 0x40 : 0) | (t.typeValid ? 0x80 : 0);
        for (size_t k = 0; k < std::size(texts); ++k)
            flags |= texts[k]->valid ? std::uint8_t(1u << k) : 0;
        putValue(sink, flags);
        putValue(sink, t.amount);
        putValue(sink, std::int32_t(t.type));
        for (const OfxText* text : texts)
            putText(sink, *text);
        break;
    }
    case OfxParseEvent::Kind::Status:
        putValue(sink, std::uint8_t(e.status.severityValid ? 1 : 0));
        putValue(sink, std::int32_t(e.status.severity));
        break;
    }
}

template <typename Sink>
void putPartEnd(Sink& sink, int result)
{
    putValue(sink, kPartEnd);
    putValue(sink, std::int32_t(result));
}

// Reads an answer; every read is checked against what is left.
class AnswerReader {
public:
    enum class State { Ok, Short, Malformed };
    explicit AnswerReader(QByteArrayView in) : m_in(in) {}
    bool ok() const { return m_state == State::Ok; }
    State state() const { return m_state; }
    qsizetype position() const { return m_at; }
    void fail() { m_state = State::Malformed; }

    template <typename T>
    T value()
    {
        T v{};
        if (!ok())
            return v;
        if (m_in.size() - m_at < qsizetype(sizeof v)) {
            m_state = State::Short;
            return v;
        }
        std::memcpy(&v, m_in.data() + m_at, sizeof v);
        m_at += qsizetype(sizeof v);
        return v;
    }
    std::string_view text()
    {
        const auto size = value<std::uint16_t>();
        if (ok() && size > kTextLimit)
            fail();
        else if (ok() && m_in.size() - m_at < qsizetype(size))
            m_state = State::Short;
        if (!ok())
            return {};
        const std::string_view out(m_in.data() + m_at, size);
        m_at += size;
        return out;
    }
    // A text of a field whose valid flag is `valid`: an invalid one is empty.
    OfxText text(bool valid)
    {
        const std::string_view bytes = text();
        if (!valid && !bytes.empty())
            fail();
        return valid ? OfxText{true, bytes} : OfxText{};
    }

private:
    QByteArrayView m_in;
    qsizetype m_at = 0;
    State m_state = State::Ok;
};

// ---------------------------------------------------------------------------
// The helper process

// Buffered writes to a descriptor with write() only.
class FdSink {
public:
    explicit FdSink(int fd) : m_fd(fd) {}
    void put(const char* bytes, size_t size)
    {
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
    void dropLastByte()
    {
        if (m_used > 0)
            --m_used;
    }
    void put(std::string_view bytes) { put(bytes.data(), bytes.size()); }

private:
    void writeAll(const char* bytes, size_t size)
    {
        while (size > 0 && !m_failed) {
            const ssize_t n = ::write(m_fd, bytes, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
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
    if (!joinsOnOneLine(record)) {
        out.put(record);
        return;
    }
    forEachLine(record, [&](std::string_view line) {
        if (!blank(line))
            out.put(line);
        return true;
    });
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
    if constexpr (std::is_same_v<Data, OfxStatusData>)
        return error ? -1 : 0;
    else
        return p->bad ? -1 : 0;
}

// The child after fork(): async-signal-safe calls and libofx only.
[[noreturn]] void runHelper(int fd, const OfxStatementParts& parts, size_t first, size_t count, const char* dtdFolder, char** environment,
                            OFXHelperProcesses::Fault fault)
{
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (int number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL})
        ::sigaction(number, &fallback, nullptr);
    // The pipe above the standard descriptors, which /dev/null takes over.
    if (fd <= STDERR_FILENO)
        fd = ::fcntl(fd, F_DUPFD, STDERR_FILENO + 1);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
    }
    // Nothing of this process's files but the pipe (its store, sockets,
    // the other helpers' pipes); where the system cannot, they stay unused.
    if (fd > STDERR_FILENO + 1)
        ::close_range(STDERR_FILENO + 1, unsigned(fd - 1), 0);
    ::close_range(unsigned(fd + 1), ~0u, 0);
    // libofx makes its working copy of each file under $TMPDIR.
    environ = environment;

    if (fault == OFXHelperProcesses::Fault::Garbage) {
        char noise[97];
        for (size_t k = 0; k < sizeof noise; ++k)
            noise[k] = char(0x5a ^ (k * 37));
        [[maybe_unused]] const ssize_t n = ::write(fd, noise, sizeof noise);
        ::_exit(0);
    }
    FdSink out(fd);
    HelperParse parse{&out, false};
    for (size_t i = first; i < first + count; ++i) {
        if (!parts.write(i))
            ::_exit(4);
        LibofxContextPtr context = libofx_get_new_context();
        if (!context)
            ::_exit(2);
        libofx_set_dtd_dir(context, dtdFolder);
        ofx_set_account_cb(context, &helperCallback<OfxAccountData>, &parse);
        ofx_set_transaction_cb(context, &helperCallback<OfxTransactionData>, &parse);
        ofx_set_status_cb(context, &helperCallback<OfxStatusData>, &parse);
        parse.bad = false;
        const int result = libofx_proc_file(context, parts.paths[i].constData(), AUTODETECT);
        libofx_free_context(context);
        if (fault == OFXHelperProcesses::Fault::Crash) {
            out.flush();
            ::kill(::getpid(), SIGKILL);
        }
        putPartEnd(out, result);
    }
    if (fault == OFXHelperProcesses::Fault::CutShort)
        out.dropLastByte();
    const bool written = out.flush();
    ::_exit(written ? 0 : 1);
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

bool OfxStatementParts::write(size_t i) const
{
    const int fd = ::open(paths[i].constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    FdSink out(fd);
    out.put(file.substr(0, size_t(bounds.front())));
    const size_t from = i * recordsPerPart, to = std::min(bounds.size() - 1, from + recordsPerPart);
    for (size_t r = from; r < to; ++r)
        putRecordForLibofx(out, file.substr(size_t(bounds[r]), size_t(bounds[r + 1] - bounds[r])));
    out.put(file.substr(size_t(bounds.back())));
    const bool written = out.flush();
    const int writeError = errno;
    const bool closed = ::close(fd) == 0;
    if (!written)
        errno = writeError;
    return written && closed;
}

OfxAccountFields ofxFieldsOf(const OfxAccountData& data)
{
    OfxAccountFields f;
    f.id = textOf(data.account_id, data.account_id_valid);
    f.name = fieldBytes(data.account_name);
    f.typeValid = data.account_type_valid != 0;
    f.type = int(data.account_type);
    return f;
}

OfxTransactionFields ofxFieldsOf(const OfxTransactionData& data)
{
    OfxTransactionFields f;
    f.fitid = textOf(data.fi_id, data.fi_id_valid);
    f.accountId = textOf(data.account_id, data.account_id_valid);
    f.checkNumber = textOf(data.check_number, data.check_number_valid);
    f.memo = textOf(data.memo, data.memo_valid);
    f.name = textOf(data.name, data.name_valid);
    f.payeeId = textOf(data.payee_id, data.payee_id_valid);
    f.amountValid = data.amount_valid != 0;
    f.amount = data.amount;
    f.typeValid = data.transactiontype_valid != 0;
    f.type = int(data.transactiontype);
    return f;
}

bool OfxStatusFields::isError() const
{
    return severityValid && severity == OfxStatusData::ERROR;
}

OfxStatusFields ofxFieldsOf(const OfxStatusData& data)
{
    return {data.severity_valid != 0, int(data.severity)};
}

OFXHelperProcesses::Reading OFXHelperProcesses::readPart(QByteArrayView bytes, qsizetype& used, OfxHelperPart& out)
{
    AnswerReader in(bytes);
    std::vector<OfxParseEvent> events;
    while (in.ok()) {
        const auto kind = in.value<std::uint8_t>();
        if (kind == kPartEnd) {
            const auto result = in.value<std::int32_t>();
            if (!in.ok())
                break;
            used = in.position();
            out.parsed = true;
            out.result = result;
            out.events = std::move(events);
            return Reading::Whole;
        }
        OfxParseEvent e;
        e.kind = OfxParseEvent::Kind(kind);
        if (e.kind == OfxParseEvent::Kind::Account) {
            const auto flags = in.value<std::uint8_t>();
            if (flags & ~3u)
                in.fail();
            e.account.typeValid = flags & 2;
            e.account.type = in.value<std::int32_t>();
            e.account.id = in.text(flags & 1);
            e.account.name = in.text(flags & 1).bytes;
        } else if (e.kind == OfxParseEvent::Kind::Transaction) {
            OfxTransactionFields& t = e.transaction;
            const auto flags = in.value<std::uint8_t>();
            t.amountValid = flags & 0x40;
            t.typeValid = flags & 0x80;
            t.amount = in.value<double>();
            t.type = in.value<std::int32_t>();
            OfxText* texts[] = {&t.fitid, &t.accountId, &t.checkNumber, &t.memo, &t.name, &t.payeeId};
            for (size_t k = 0; k < std::size(texts); ++k)
                *texts[k] = in.text(flags & (1u << k));
        } else if (e.kind == OfxParseEvent::Kind::Status) {
            const auto valid = in.value<std::uint8_t>();
            if (valid > 1)
                in.fail();
            e.status.severityValid = valid == 1;
            e.status.severity = in.value<std::int32_t>();
        } else if (in.ok()) {
            in.fail();
        }
        if (in.ok())
            events.push_back(e);
    }
    return in.state() == AnswerReader::State::Short ? Reading::Short : Reading::Malformed;
}

QByteArray OFXHelperProcesses::answerOf(const std::vector<OfxHelperPart>& parts)
{
    struct ByteSink {
        QByteArray bytes;
        void put(const char* data, size_t size) { bytes.append(data, qsizetype(size)); }
    } sink;
    for (const OfxHelperPart& part : parts) {
        for (const OfxParseEvent& e : part.events)
            putEvent(sink, e);
        putPartEnd(sink, part.result);
    }
    return sink.bytes;
}

void OFXHelperProcesses::setFaultForTesting(Fault fault)
{
    gFault = fault;
}

OFXHelperProcesses::OFXHelperProcesses(const OfxStatementParts& parts, const QByteArray& dtdFolder, const QByteArray& tempFolder, size_t processes)
{
    const size_t count = parts.paths.size();
    m_parts.resize(count);
    m_helperOfPart.resize(count);
    processes = std::clamp<size_t>(processes, 1, std::max<size_t>(1, count));
    // An answer holds the file's texts and a few bytes a field; a bound of many times that stops a runaway helper.
    m_answerLimit = (qint64(16) << 20) + 8 * qint64(parts.file.size());

    // The helpers' environment: this process's, with TMPDIR the parts' folder.
    std::vector<QByteArray> settings;
    for (char** entry = environ; entry && *entry; ++entry)
        if (std::strncmp(*entry, "TMPDIR=", 7) != 0)
            settings.emplace_back(*entry);
    settings.push_back("TMPDIR=" + tempFolder);
    std::vector<char*> environment;
    for (QByteArray& s : settings)
        environment.push_back(s.data());
    environment.push_back(nullptr);

    m_helpers.resize(processes);
    const size_t base = count / processes, extra = count % processes;
    size_t first = 0;
    for (size_t h = 0; h < processes; ++h) {
        m_helpers[h].firstPart = first;
        m_helpers[h].parts = base + (h < extra ? 1 : 0);
        for (size_t i = first; i < first + m_helpers[h].parts; ++i)
            m_helperOfPart[i] = h;
        first += m_helpers[h].parts;
    }
    for (Helper& helper : m_helpers)
        start(helper, parts, dtdFolder, environment);
}

void OFXHelperProcesses::start(Helper& helper, const OfxStatementParts& parts, const QByteArray& dtdFolder, const std::vector<char*>& environment)
{
    const Fault fault = gFault;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        helper.failure = QStringLiteral("had no pipe: %1").arg(errnoText());
        return;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        runHelper(ends[1], parts, helper.firstPart, helper.parts, dtdFolder.constData(), const_cast<char**>(environment.data()), fault);
    }
    const int forkError = errno;
    ::close(ends[1]);
    if (pid < 0) {
        ::close(ends[0]);
        errno = forkError;
        helper.failure = QStringLiteral("did not start: %1").arg(errnoText());
        return;
    }
    helper.pid = pid;
    helper.fd = ends[0];
    helper.heard = std::chrono::steady_clock::now();
    // Room for a whole part's answer while the parent takes another's.
    ::fcntl(helper.fd, F_SETPIPE_SZ, 1 << 20);
    ::fcntl(helper.fd, F_SETFL, ::fcntl(helper.fd, F_GETFL) | O_NONBLOCK);
}

const OfxHelperPart& OFXHelperProcesses::waitForPart(size_t index)
{
    const Helper& helper = m_helpers[m_helperOfPart[index]];
    while (!m_parts[index].parsed && helper.fd >= 0)
        pump();
    return m_parts[index];
}

void OFXHelperProcesses::pump()
{
    std::vector<pollfd> waiting;
    std::vector<Helper*> owners;
    for (Helper& h : m_helpers) {
        if (h.fd >= 0) {
            waiting.push_back({h.fd, POLLIN, 0});
            owners.push_back(&h);
        }
    }
    if (waiting.empty())
        return;
    const int ready = ::poll(waiting.data(), nfds_t(waiting.size()), 1000);
    if (ready < 0) {
        if (errno == EINTR)
            return;
        const QString why = QStringLiteral("could not be read: %1").arg(errnoText());
        for (Helper* h : owners)
            fail(*h, why);
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    constexpr qsizetype kChunk = 1 << 16;
    for (size_t k = 0; k < waiting.size(); ++k) {
        Helper& h = *owners[k];
        if (waiting[k].revents == 0) {
            if (now - h.heard > std::chrono::seconds(kStallSeconds))
                fail(h, QStringLiteral("gave nothing for %1 s").arg(kStallSeconds));
            continue;
        }
        h.heard = now;
        bool atEnd = false;
        while (true) {
            const qsizetype had = h.pending.size();
            h.pending.resize(had + kChunk);
            const ssize_t n = ::read(h.fd, h.pending.data() + had, size_t(kChunk));
            const int readError = errno;
            h.pending.resize(had + std::max<qsizetype>(0, n));
            if (n > 0 && h.pending.size() <= m_answerLimit)
                continue;
            if (n > 0)
                break;
            if (n == 0)
                atEnd = true;
            else if (readError == EINTR)
                continue;
            else if (readError != EAGAIN && readError != EWOULDBLOCK)
                fail(h, QStringLiteral("could not be read: %1").arg(QString::fromLocal8Bit(std::strerror(readError))));
            break;
        }
        if (h.fd < 0)
            continue;
        takeWholeParts(h);
        if (atEnd && h.fd >= 0)
            ended(h);
    }
}

void OFXHelperProcesses::takeWholeParts(Helper& helper)
{
    qsizetype at = 0;
    while (helper.partsRead < helper.parts) {
        qsizetype used = 0;
        OfxHelperPart probe;
        const Reading reading = readPart(QByteArrayView(helper.pending).sliced(at), used, probe);
        if (reading == Reading::Short)
            break;
        if (reading == Reading::Malformed) {
            fail(helper, QStringLiteral("wrote a malformed answer"));
            return;
        }
        // Kept in bytes of its own, which its events point into.
        OfxHelperPart& part = m_parts[helper.firstPart + helper.partsRead];
        part.answer = helper.pending.mid(at, used);
        readPart(part.answer, used, part);
        at += used;
        ++helper.partsRead;
    }
    helper.pending.remove(0, at);
    if (helper.partsRead == helper.parts && !helper.pending.isEmpty())
        fail(helper, QStringLiteral("wrote more than its parts' answers"));
    else if (helper.pending.size() > m_answerLimit)
        fail(helper, QStringLiteral("answered more than its parts can hold"));
}

void OFXHelperProcesses::ended(Helper& helper)
{
    const QString status = reap(helper, false);
    if (helper.partsRead < helper.parts && helper.failure.isEmpty())
        helper.failure = !status.isEmpty() ? status : QStringLiteral("ended before its answer was whole");
}

void OFXHelperProcesses::fail(Helper& helper, const QString& why)
{
    if (helper.failure.isEmpty())
        helper.failure = why;
    reap(helper, true);
}

QString OFXHelperProcesses::reap(Helper& helper, bool kill)
{
    if (helper.fd >= 0) {
        ::close(helper.fd);
        helper.fd = -1;
    }
    if (helper.pid <= 0)
        return QString();
    if (kill)
        ::kill(helper.pid, SIGKILL);
    int status = 0;
    pid_t reaped;
    do {
        reaped = ::waitpid(helper.pid, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    helper.pid = -1;
    if (reaped < 0)
        return QString();
    if (WIFSIGNALED(status))
        return QStringLiteral("was ended by signal %1").arg(WTERMSIG(status));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return QStringLiteral("ended with status %1").arg(WEXITSTATUS(status));
    return QString();
}

OFXHelperProcesses::~OFXHelperProcesses()
{
    for (Helper& helper : m_helpers)
        reap(helper, true);
}

QString OFXHelperProcesses::failure(size_t index) const
{
    return m_helpers[m_helperOfPart[index]].failure;
}
