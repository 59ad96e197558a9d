/*
 * Deals the parts out to helper processes as runs, then turns the bytes from their pipes back into
 * parse events. The constructor hands every helper the same memory file. From then on waitForPart
 * drives all of them from the caller's thread: each pump polls the open pipes and appends to a
 * helper's pending bytes, and takeWholeParts moves finished answers into m_parts. A helper's fd
 * and pid are both -1 once it is reaped. Parts already taken from a helper stay usable when it
 * fails later.
 */
#include "core/import/OFXHelperProcesses.h"

#include "core/foundation/LibraryFolder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Passed by start to each helper as a number on its command line, so it takes effect only for
// helpers constructed after it is set.
std::atomic<OFXHelperProcesses::Fault> gFault{OFXHelperProcesses::Fault::None};

constexpr const char* kHelperProgramName = "tallora-ofx-helper";

// The helper program, beside this library, or empty when it is not there.
const std::string& helperProgram()
{
    // Looked up once in the life of the process: a helper program that appears or vanishes later
    // is not noticed. One that may not be executed counts as absent.
    static const std::string path = [] {
        const std::string program = tallora::libraryFolder() + "/" + kHelperProgramName;
        return ::access(program.c_str(), X_OK) == 0 ? program : std::string();
    }();
    return path;
}

// Reads an answer; every read is checked against what is left.
class AnswerReader {
public:
    // Short means that more bytes could still complete the answer, Malformed that none can. In
    // either state value() gives zero without moving, so readPart can read a whole event and ask
    // ok() once at its end.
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
        // A length above the limit is malformed at once, so a false length cannot keep the parent
        // waiting for more bytes. One within the limit but beyond what has arrived is merely
        // Short.
        const auto size = value<std::uint16_t>();
        if (ok() && size > ofx_wire::kTextLimit)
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

// fd itself, or a copy of it above the helper's descriptors when it is
// lower: the helper's descriptors are laid out one after another from 0, and
// none may be overwritten before it is copied to its place.
int aboveHelperDescriptors(int fd)
{
    // Descriptor 2, for example, becomes a copy numbered 5 or higher and is closed, while 7 is
    // returned as it is. A negative fd passes through with errno still telling why.
    if (fd < 0 || fd > kOfxHelperAnswerDescriptor)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, kOfxHelperAnswerDescriptor + 1);
    const int error = errno;
    ::close(fd);
    // close() may change errno, and the callers put its text into the failure.
    errno = error;
    return moved;
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

// Reads event by event up to the part's end mark. Both used and out are written only for a whole
// part, so after Short the caller simply tries again from the same front with more bytes. The
// events' texts point into bytes, which must outlive them.
OFXHelperProcesses::Reading OFXHelperProcesses::readPart(QByteArrayView bytes, qsizetype& used, OfxHelperPart& out)
{
    AnswerReader in(bytes);
    std::vector<OfxParseEvent> events;
    while (in.ok()) {
        const auto kind = in.value<std::uint8_t>();
        if (kind == ofx_wire::kPartEnd) {
            const auto result = in.value<std::int32_t>();
            if (!in.ok())
                break;
            used = in.position();
            out.parsed = true;
            out.result = result;
            out.events = std::move(events);
            return Reading::Whole;
        }
        // When bytes ran out, kind is 0. Whichever branch that takes, its reads give zeros and
        // trip no check, so Short does not turn into Malformed.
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
            // Bits 0 to 5 follow the order of texts below, bit 6 is the amount and bit 7 the type.
            // Flags of 0x49, for example, mark fitid, memo and amount as valid. Every bit has a
            // meaning, so there is none to refuse.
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
            // The length of an unknown kind is unknown too, so nothing after it could be read.
            in.fail();
        }
        if (in.ok())
            events.push_back(e);
    }
    return in.state() == AnswerReader::State::Short ? Reading::Short : Reading::Malformed;
}

// The counterpart of readPart, written with the same ofx_wire functions that a helper uses for its
// pipe.
QByteArray OFXHelperProcesses::answerOf(const std::vector<OfxHelperPart>& parts)
{
    struct ByteSink {
        QByteArray bytes;
        void put(const char* data, size_t size) { bytes.append(data, qsizetype(size)); }
    } sink;
    for (const OfxHelperPart& part : parts) {
        for (const OfxParseEvent& e : part.events)
            ofx_wire::putEvent(sink, e);
        ofx_wire::putPartEnd(sink, part.result);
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
    // An inherited TMPDIR is left out so that the list holds just one. The entries are copied into
    // settings, which must stay unchanged from here on because environment points into it.
    for (char** entry = environ; entry && *entry; ++entry)
        if (std::strncmp(*entry, "TMPDIR=", 7) != 0)
            settings.emplace_back(*entry);
    settings.push_back("TMPDIR=" + tempFolder);
    std::vector<char*> environment;
    for (QByteArray& s : settings)
        environment.push_back(s.data());
    environment.push_back(nullptr);

    m_helpers.resize(processes);
    // The first helpers take one part more until the remainder is used up: 10 parts over 4 helpers
    // give base 2 and extra 2, so runs of 3, 3, 2 and 2.
    const size_t base = count / processes, extra = count % processes;
    size_t first = 0;
    for (size_t h = 0; h < processes; ++h) {
        m_helpers[h].firstPart = first;
        m_helpers[h].parts = base + (h < extra ? 1 : 0);
        for (size_t i = first; i < first + m_helpers[h].parts; ++i)
            m_helperOfPart[i] = h;
        first += m_helpers[h].parts;
    }

    const std::string& program = helperProgram();
    QString failure;
    int description = -1;
    if (program.empty()) {
        failure = QStringLiteral("did not start: there is no %1 beside the library").arg(QString::fromLatin1(kHelperProgramName));
    } else if ((description = aboveHelperDescriptors(::memfd_create("tallora-ofx-parts", MFD_CLOEXEC))) < 0 ||
               !writeOfxPartsDescription(description, parts)) {
        failure = QStringLiteral("did not start: the parts could not be handed over: %1").arg(errnoText());
    }
    // Every helper gets the reason and keeps fd -1, so waitForPart returns at once with parts that
    // are not parsed.
    if (!failure.isEmpty()) {
        for (Helper& helper : m_helpers)
            helper.failure = failure;
    } else {
        const Launch launch{program, dtdFolder, description, environment};
        for (Helper& helper : m_helpers)
            start(helper, launch);
    }
    // The memory file lives on through the descriptors that the started helpers hold.
    if (description >= 0)
        ::close(description);
}

void OFXHelperProcesses::start(Helper& helper, const Launch& launch)
{
    int ends[2];
    // A pipe reports its end only when its last writer is gone. O_CLOEXEC keeps this write end out
    // of other programs started meanwhile, which would otherwise hide the helper's end.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        helper.failure = QStringLiteral("had no pipe: %1").arg(errnoText());
        return;
    }
    if ((ends[1] = aboveHelperDescriptors(ends[1])) < 0) {
        helper.failure = QStringLiteral("had no pipe: %1").arg(errnoText());
        ::close(ends[0]);
        return;
    }
    // Descriptors 0-2 on /dev/null, 3 the parts, 4 the answer's pipe, no other.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The copies made by dup2 do not inherit the close-on-exec flag of their sources, so they stay
    // open in the helper.
    posix_spawn_file_actions_adddup2(&actions, launch.description, kOfxHelperPartsDescriptor);
    posix_spawn_file_actions_adddup2(&actions, ends[1], kOfxHelperAnswerDescriptor);
    posix_spawn_file_actions_addclosefrom_np(&actions, kOfxHelperAnswerDescriptor + 1);
    // Signals this process ignores or blocks are the helper's defaults.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    for (int number : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM})
        sigaddset(&defaults, number);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::string firstPart = std::to_string(helper.firstPart), parts = std::to_string(helper.parts),
                fault = std::to_string(int(gFault.load()));
    std::string program = launch.program;
    QByteArray dtdFolder = launch.dtdFolder;
    char* arguments[] = {program.data(), dtdFolder.data(), firstPart.data(), parts.data(), fault.data(), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, arguments, launch.environment.data());
    // The parent also closes its own write end right after the start: while it held one, read()
    // would never return 0 and the helper's end would go unseen.
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(ends[1]);
    if (spawned != 0) {
        ::close(ends[0]);
        // posix_spawn returns its error number instead of setting errno.
        helper.failure = QStringLiteral("did not start: %1").arg(QString::fromLocal8Bit(std::strerror(spawned)));
        return;
    }
    helper.pid = pid;
    helper.fd = ends[0];
    helper.heard = std::chrono::steady_clock::now();
    // Room for a whole part's answer while the parent takes another's.
    ::fcntl(helper.fd, F_SETPIPE_SZ, 1 << 20);
    ::fcntl(helper.fd, F_SETFL, ::fcntl(helper.fd, F_GETFL) | O_NONBLOCK);
}

void OFXHelperProcesses::setLimits(std::chrono::steady_clock::time_point deadline, std::function<bool()> stop)
{
    m_deadline = deadline;
    m_stop = std::move(stop);
}

// A part that is already whole is returned without a look at stop or the deadline. The reference
// stays good because m_parts keeps its size after construction.
const OfxHelperPart& OFXHelperProcesses::waitForPart(size_t index)
{
    using namespace std::chrono;
    const Helper& helper = m_helpers[m_helperOfPart[index]];
    while (!m_parts[index].parsed && helper.fd >= 0) {
        if (m_stop && m_stop()) {
            m_stopped = true;
            failAll(QStringLiteral("was stopped: the import was cancelled"));
            break;
        }
        const auto now = steady_clock::now();
        if (now >= m_deadline) {
            m_timedOut = true;
            failAll(QStringLiteral("did not finish within the time a statement may take"));
            break;
        }
        const auto left = duration_cast<milliseconds>(m_deadline - now).count();
        // With 5000 ms left and a stop set the wait is 100 ms, with 40 ms left it is 40. The lower
        // bound of 1 avoids spinning on zero waits during the last fraction of a millisecond.
        pump(int(std::clamp<long long>(left, 1, m_stop ? 100 : 1000)));
    }
    return m_parts[index];
}

// Helpers that are already finished have neither descriptor nor process and are passed over, so
// they get no failure reason afterwards.
void OFXHelperProcesses::failAll(const QString& why)
{
    for (Helper& h : m_helpers)
        if (h.fd >= 0 || h.pid > 0)
            fail(h, why);
}

void OFXHelperProcesses::pump(int timeoutMs)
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
    const int ready = ::poll(waiting.data(), nfds_t(waiting.size()), timeoutMs);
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
        // Silence is judged only after a poll that showed nothing for this helper, so bytes that
        // waited while the caller was busy elsewhere do not count as a stall.
        if (waiting[k].revents == 0) {
            if (now - h.heard > std::chrono::seconds(kStallSeconds))
                fail(h, QStringLiteral("gave nothing for %1 s").arg(kStallSeconds));
            continue;
        }
        h.heard = now;
        bool atEnd = false;
        // Drains the non-blocking pipe until it is empty, at its end, broken or over the limit.
        // Each round grows pending by 64 KiB and trims it to what came: with 100 bytes held and
        // 300 read it goes to 65636, then to 400.
        while (true) {
            const qsizetype had = h.pending.size();
            h.pending.resize(had + kChunk);
            const ssize_t n = ::read(h.fd, h.pending.data() + had, size_t(kChunk));
            const int readError = errno;
            h.pending.resize(had + std::max<qsizetype>(0, n));
            if (n > 0 && h.pending.size() <= m_answerLimit)
                continue;
            // Over the limit, reading only pauses: takeWholeParts may still shrink pending by
            // whole parts, and it fails the helper if too much is left.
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
        // The first reading only measures, as its texts would point into pending, which changes.
        // The second reads the part's own copy and is the one kept.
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

// The helper is not killed here, so that its real exit status can be told. That status matters
// only when parts are missing; otherwise all it owed has been taken.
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
    // The guard is essential: kill() and waitpid() take -1 to mean any process, not this helper.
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

// The reason belongs to the helper, so a part taken whole before the failure reports it too.
// Whether the part itself came is told by its parsed flag.
QString OFXHelperProcesses::failure(size_t index) const
{
    return m_helpers[m_helperOfPart[index]].failure;
}
