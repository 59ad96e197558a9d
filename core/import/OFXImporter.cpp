#include "core/import/OFXImporter.h"

#include "core/foundation/LibraryFolder.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringExtensions.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TLDateUtils.h"
#include "core/import/ImportAmounts.h"
#include "core/import/OFXHelperProcesses.h"
#include "platform/foundation/Resources.h"
#include "platform/system/ModuleEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <libofx/libofx.h>  // the records' types; the calls go through the parser module
#include <mutex>
#include <set>

#include <dirent.h>
#include <unistd.h>

namespace {

// libofx and the SGML parser under it keep process-wide state: one caller at a time.
std::mutex& libofxLock()
{
    static std::mutex lock;
    return lock;
}

// Records per parse of a long statement (see setRecordsPerParse).
size_t gRecordsPerParse = OFXImporter::kRecordsPerParse;
// Helper processes for its parts (see setHelperProcesses).
size_t gHelperProcesses = 0;
// The parse's wall-clock limit, 0 for the default (see setParseTimeLimit).
std::atomic<double> gParseTimeLimit{0};
// The parser module a test named instead of the library's (see setParserModulePathForTesting).
QString gParserModule;

constexpr const char* kSystemDtdFolder = "/usr/share/libofx7/libofx/dtd/";

// The DTDs shipped among our resources when they are there, else the system's copy.
QByteArray dtdFolder()
{
    const QString ours = platform::resourcePath(QStringLiteral("ofx"));
    if (QFileInfo::exists(ours + QStringLiteral("/ofx160.dtd")))
        return QFile::encodeName(ours + QLatin1Char('/'));
    return QByteArray(kSystemDtdFolder);
}

// The descriptors of this process now open, from /proc/self/fd (empty
// where the system has no such folder).
std::set<int> openDescriptors()
{
    std::set<int> out;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return out;
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0' && fd != own)
            out.insert(int(fd));
    }
    ::closedir(dir);
    return out;
}

// libofx copies each file it parses into a temporary file of its own, and
// leaves the descriptor it made that file with open: one per parse, so a
// long statement parsed in parts, or a long session of imports, would run
// out of descriptors. Closes every descriptor on such a file, under the
// libofx lock: no parse is running then, so each is one a parse left. (A
// descriptor another thread closed during the parse may come back as the
// parse's own: telling them apart by the descriptors open before the parse
// would keep that one open.)
void closeDescriptorsLeftByLibofx()
{
    for (int fd : openDescriptors()) {
        char target[4096];
        const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
        const ssize_t size = ::readlink(link.constData(), target, sizeof target - 1);
        if (size <= 0)
            continue;
        const QByteArrayView path(target, size);
        const qsizetype slash = path.lastIndexOf('/');
        if (path.sliced(slash + 1).startsWith("libofxtmp"))
            ::close(fd);
    }
}

// A libofx text: null when not valid or not UTF-8.
QString textOf(const OfxText& text)
{
    if (!text.valid)
        return QString();
    const QByteArrayView bytes(text.bytes.data() ? text.bytes.data() : "", qsizetype(text.bytes.size()));
    if (!bytes.isValidUtf8())
        return QString();
    return QString::fromUtf8(bytes);
}

QString trimmedOfxText(const QString& s)
{
    static const QString strip = QStringLiteral(" \n\t[]");
    qsizetype from = 0, to = s.size();
    while (from < to && strip.contains(s.at(from)))
        ++from;
    while (to > from && strip.contains(s.at(to - 1)))
        --to;
    return s.mid(from, to - from);
}

// Whether tag, which opens with '<', holds no other and is longer than two
// bytes, starts at p, a '<' of the bytes that end at last.
bool tagStartsAt(const char* p, const char* last, QByteArrayView tag)
{
    return last - p >= tag.size() && p[1] == tag[1] && std::memcmp(p + 2, tag.data() + 2, size_t(tag.size() - 2)) == 0;
}

// Where tag (as tagStartsAt takes it) first starts in bytes[from, to), or -1: what
// QByteArrayView::indexOf answers, found by the '<' that opens every tag
// rather than by trying the tag at each byte.
qsizetype findTag(QByteArrayView bytes, QByteArrayView tag, qsizetype from, qsizetype to = -1)
{
    const char* const begin = bytes.data();
    const char* const last = begin + bytes.size();
    const char* const end = to < 0 ? last : begin + std::min(to, bytes.size());
    for (const char* p = begin + from; p < end; ++p) {
        p = static_cast<const char*>(std::memchr(p, '<', size_t(end - p)));
        if (!p)
            return -1;
        if (tagStartsAt(p, last, tag))
            return p - begin;
    }
    return -1;
}

// Calls take(at, i) at each place where tags[i] (as tagStartsAt takes them)
// starts, in file order, until take answers false.
template <size_t N, class Take>
void forEachTag(QByteArrayView bytes, const QByteArrayView (&tags)[N], Take take)
{
    // The tags' second bytes: most tags of a file start with none of them.
    std::array<bool, 256> second{};
    for (const QByteArrayView& tag : tags)
        second[uchar(tag[1])] = true;
    const char* const begin = bytes.data();
    const char* const end = begin + bytes.size();
    for (const char* p = begin; p < end; ++p) {
        p = static_cast<const char*>(std::memchr(p, '<', size_t(end - p)));
        if (!p)
            return;
        if (end - p < 2 || !second[uchar(p[1])])
            continue;
        for (size_t i = 0; i < N; ++i) {
            if (tagStartsAt(p, end, tags[i])) {
                if (!take(p - begin, i))
                    return;
                break;
            }
        }
    }
}

// The text of a leaf element whose tag ends at `at`: up to the next tag or
// line end, trimmed, at most 33 characters.
QString elementTextAt(QByteArrayView bytes, qsizetype at)
{
    qsizetype end = at;
    while (end < bytes.size() && bytes[end] != '<' && bytes[end] != '\r' && bytes[end] != '\n')
        ++end;
    // Trimmed as QString::trimmed trims: each byte is one Latin-1 character.
    auto space = [&](qsizetype i) { return QChar::isSpace(uint(uchar(bytes[i]))); };
    while (at < end && space(at))
        ++at;
    while (end > at && space(end - 1))
        --end;
    return QString::fromLatin1(bytes.sliced(at, std::min<qsizetype>(end - at, 33)));
}

} // namespace

std::vector<OFXImporter::DateTexts> OFXImporter::scanTransactionDates(const QByteArray& bytes)
{
    // Bank records (STMTTRN, also inside an investment statement's
    // INVBANKTRAN) and the common part of investment records (INVTRAN: the
    // trade date is when it was made, the settlement date when it was
    // posted), in file order, as libofx hands the transactions over.
    enum Role { Opens, Closes, Fitid, Made, Posted, Available, Amount };
    static constexpr QByteArrayView tags[] = {"<STMTTRN>", "</STMTTRN>", "<DTUSER>",  "<DTPOSTED>", "<DTAVAIL>", "<TRNAMT>",
                                              "<INVTRAN>", "</INVTRAN>", "<DTTRADE>", "<DTSETTLE>", "<FITID>"};
    // Each tag's kind (-1: a field of both) and role.
    static constexpr std::pair<int, Role> meaning[] = {{0, Opens}, {0, Closes}, {0, Made}, {0, Posted}, {0, Available}, {0, Amount},
                                                       {1, Opens}, {1, Closes}, {1, Made}, {1, Posted}, {-1, Fitid}};
    static_assert(std::size(tags) == std::size(meaning));
    // One walk over the tags. A record runs from its opening tag to its own
    // closing tag or the next opening tag of its kind, whichever comes
    // first, and takes the first text of each of its fields inside it. The
    // two kinds are followed apart: in a broken file their records may
    // overlap.
    struct Current {
        qsizetype index = -1;  // in out; -1 when no record of the kind is open
        unsigned found = 0;    // the roles given a text, as bits
    } current[2];
    std::vector<DateTexts> out;
    const QByteArrayView all(bytes);
    // The line of a record's opening tag: the line ends counted up to it.
    qsizetype counted = 0;
    int line = 1;
    forEachTag(all, tags, [&](qsizetype at, size_t i) {
        const auto [tagKind, role] = meaning[i];
        for (int kind = 0; kind < 2; ++kind) {
            if (tagKind >= 0 && tagKind != kind)
                continue;
            Current& c = current[kind];
            if (role == Opens) {
                c = {qsizetype(out.size()), 0};
                line += int(std::count(all.begin() + counted, all.begin() + at, '\n'));
                counted = at;
                out.emplace_back().line = line;
            } else if (role == Closes) {
                c.index = -1;
            } else if (c.index >= 0 && !(c.found & (1u << role))) {
                c.found |= 1u << role;
                DateTexts& d = out[size_t(c.index)];
                QString& text = role == Fitid    ? d.fitid
                                : role == Made   ? d.dtUser
                                : role == Posted ? d.dtPosted
                                : role == Amount ? d.trnAmt
                                                 : d.dtAvail;
                text = elementTextAt(all, at + tags[i].size());
            }
        }
        return true;
    });
    return out;
}

OptionalDate OFXImporter::dateFromOfxString(const QString& text)
{
    return TLDateUtils::dateFromOfxString(text);
}

bool OFXImporter::loadFromSourceData()
{
    setIsThreadDataLoadSuccessfull(false);
    const QUrl url = importSourceFileURL();
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        logMessage("Importer", LogLevel::Error, "The OFX file %@ cannot be read: %@", path, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    // libofx tells nothing of its progress: the loading panel moves by
    // stages, and while libofx parses by the records it has handed over
    // among those our own scan counted.
    setLoadingFraction(kReadShare);
    m_parsedAccountsArray.clear();
    m_badOfxFile = false;
    m_takesAccounts = true;

    int result = -1;
    OfxStatementParts parts;
    if (gRecordsPerParse > 0)
        parts.bounds = statementRecordBounds(bytes);
    const size_t records = parts.bounds.empty() ? 0 : parts.bounds.size() - 1;
    if (records <= gRecordsPerParse) {
        scanDates(bytes);
        setLoadingFraction(kScannedShare);
        result = gHelperProcesses == 1 ? parseWithLibofx(path) : parseWhole(bytes, path);
    } else {
        // With helpers, a part each up to the thread count, no smaller than a
        // quarter of the usual part; else the usual parts one after another.
        // Each helper gets as many parts as the others: a helper with one
        // part more would parse alone at the end.
        const size_t helpers = helperProcessesFor((records + gRecordsPerParse - 1) / gRecordsPerParse * 4);
        const size_t fair = (records + helpers - 1) / helpers;
        const size_t partsPerHelper = (fair + gRecordsPerParse - 1) / gRecordsPerParse;
        const size_t even = (records + helpers * partsPerHelper - 1) / (helpers * partsPerHelper);
        parts.recordsPerPart = helpers > 1 ? std::clamp(even, std::max<size_t>(1, gRecordsPerParse / 4), gRecordsPerParse) : gRecordsPerParse;
        parts.file = std::string_view(bytes.constData(), size_t(bytes.size()));
        QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tallora-ofx-XXXXXX"));
        for (size_t from = 0; from < records; from += parts.recordsPerPart)
            parts.paths.push_back(QFile::encodeName(folder.filePath(QStringLiteral("part-%1.ofx").arg(parts.paths.size()))).toStdString());
        if (folder.isValid())
            result = parseParts(parts, bytes, folder.path(), path);
        else
            logMessage("Importer", LogLevel::Error, "No folder for the parts of the OFX file %@: %@", path, folder.errorString());
    }

    // A statement cut short still parses in part; its closing root tag says it is whole.
    const bool whole = bytes.contains("</OFX>") || bytes.contains("</ofx>");
    // libofx reports an account even for a broken aggregate without its
    // number; a file with no identified account holds no statement to import.
    const bool identified =
        std::any_of(m_parsedAccountsArray.begin(), m_parsedAccountsArray.end(), [](const FDIAccountPtr& a) { return !a->ID.trimmed().isEmpty(); });
    const bool ok = result != -1 && !m_badOfxFile && whole && identified;
    if (!ok) {
        logMessage("Importer", LogLevel::Error, "The OFX file %@ was not read: %@", path,
                   result == -1   ? QStringLiteral("libofx could not parse it")
                   : m_badOfxFile ? QStringLiteral("it reports an error status")
                   : !whole       ? QStringLiteral("it ends before its closing OFX tag")
                                  : QStringLiteral("it holds no account statement"));
        m_parsedAccountsArray.clear();
        setAccountsArray({});
        setPayeesArray({});
        setCategoriesArray({});
        return false;
    }
    setLoadingFraction(kParsedShare);
    extractTransferAccounts();
    setAccountsArray(m_parsedAccountsArray);
    setCategoriesArray({});
    setPayeesArray(extractPayees());
    setIsThreadDataLoadSuccessfull(true);
    return true;
}

void OFXImporter::scanDates(const QByteArray& bytes)
{
    m_scannedDates = scanTransactionDates(bytes);
    m_scannedUsed.assign(m_scannedDates.size(), false);
    m_scannedByFitid.clear();
    for (size_t i = 0; i < m_scannedDates.size(); ++i)
        if (!m_scannedDates[i].fitid.isEmpty())
            m_scannedByFitid[m_scannedDates[i].fitid].push_back(i);
    m_transactionOrdinal = 0;
}

// The conversions of the transactions taken from helpers' answers, a batch
// a part, on a pool of threads while the later parts are taken. The batches
// join their accounts' lists in order (addUpTo), so the lists keep the
// file's order; a batch no thread has started by then converts on the
// caller's thread (all of them when the pool has no threads).
class OFXImporter::ConversionLine {
public:
    ConversionLine(const OFXImporter& importer, size_t batches, size_t threads) : m_importer(importer), m_batches(batches), m_threads(threads)
    {
        if (threads > 0)
            m_pool.setMaxThreadCount(int(threads));
    }
    ~ConversionLine() { m_pool.waitForDone(); }
    ConversionLine(const ConversionLine&) = delete;
    ConversionLine& operator=(const ConversionLine&) = delete;

    std::vector<DeferredConversion>& batch(size_t i) { return m_batches[i].items; }
    // Batch i is whole: a thread of the pool may convert it.
    void release(size_t i)
    {
        Batch& b = m_batches[i];
        if (m_threads > 0 && !b.items.empty()) {
            b.conversion = QtConcurrent::run(&m_pool, [this, &b] { convert(b); });
            b.scheduled = true;
        }
    }
    // Adds the batches before `end` not added yet to their accounts' lists.
    void addUpTo(size_t end)
    {
        for (; m_added < end; ++m_added) {
            Batch& b = m_batches[m_added];
            // Waiting for a conversion no thread has started runs it here.
            if (b.scheduled)
                b.conversion.waitForFinished();
            else
                convert(b);
            for (size_t k = 0; k < b.items.size(); ++k)
                b.items[k].account->transactionsArray.push_back(std::move(b.results[k]));
        }
    }

private:
    struct Batch {
        std::vector<DeferredConversion> items;
        std::vector<FDITransactionPtr> results;
        QFuture<void> conversion;
        bool scheduled = false;
    };
    void convert(Batch& b) const
    {
        b.results.resize(b.items.size());
        for (size_t k = 0; k < b.items.size(); ++k)
            b.results[k] = m_importer.convertTransaction(*b.items[k].fields, b.items[k].dates);
    }

    const OFXImporter& m_importer;
    std::vector<Batch> m_batches;
    size_t m_threads;
    size_t m_added = 0;  // batches in their lists
    QThreadPool m_pool;
};

void OFXImporter::limit(OFXHelperProcesses& helpers, qsizetype bytes) const
{
    const auto seconds = std::chrono::duration<double>(parseTimeLimitFor(bytes));
    helpers.setLimits(std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(seconds),
                      [this] { return isLoadingCancelled(); });
}

int OFXImporter::parseWhole(const QByteArray& bytes, const QString& path)
{
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tallora-ofx-XXXXXX"));
    if (!folder.isValid()) {
        logMessage("Importer", LogLevel::Error, "No folder for parsing the OFX file %@: %@", path, folder.errorString());
        return -1;
    }
    // One part that is the whole file as it is: all of it before the
    // (empty) run of records.
    OfxStatementParts whole;
    whole.file = std::string_view(bytes.constData(), size_t(bytes.size()));
    whole.bounds = {bytes.size(), bytes.size()};
    whole.recordsPerPart = 1;
    whole.paths = {QFile::encodeName(folder.filePath(QStringLiteral("whole.ofx"))).toStdString()};
    OFXHelperProcesses helper(whole, dtdFolder(), QFile::encodeName(folder.path()), 1);
    limit(helper, bytes.size());
    const OfxHelperPart& part = helper.waitForPart(0);
    if (part.parsed)
        return takeHelperPart(part);
    if (helper.timedOut() || helper.stopped()) {
        logMessage("Importer", LogLevel::Error, "The OFX file %@ is not read: its helper %@", path, helper.failure(0));
        return -1;
    }
    logMessage("Importer", LogLevel::Warning, "The OFX file %@ parses in this process: its helper %@", path, helper.failure(0));
    return parseWithLibofx(path);
}

int OFXImporter::parseParts(const OfxStatementParts& parts, const QByteArray& bytes, const QString& folder, const QString& path)
{
    std::optional<OFXHelperProcesses> helpers;
    if (gHelperProcesses != 1) {
        helpers.emplace(parts, dtdFolder(), QFile::encodeName(folder), std::max<size_t>(1, helperProcessesFor(parts.paths.size())));
        limit(*helpers, bytes.size());
    }
    // Our own scan of the dates while the helpers parse.
    scanDates(bytes);
    setLoadingFraction(kScannedShare);
    // The parts in the file's order, as one parse after another would take them.
    const size_t workers = std::min<size_t>(kConversionThreads, size_t(std::max(1, QThread::idealThreadCount())));
    ConversionLine conversions(*this, parts.paths.size(), helpers ? workers : 0);
    int result = 0;
    size_t taken = 0;
    for (; taken < parts.paths.size() && result != -1 && !m_badOfxFile; ++taken) {
        const size_t i = taken;
        if (const OfxHelperPart* part = helpers ? &helpers->waitForPart(i) : nullptr; part && part->parsed) {
            m_deferred = &conversions.batch(i);
            result = takeHelperPart(*part);
            m_deferred = nullptr;
        } else {
            // Past the limit, or cancelled: the file is not read, and no part of it parses here.
            if (helpers && (helpers->timedOut() || helpers->stopped())) {
                logMessage("Importer", LogLevel::Error, "The OFX file %@ is not read: the helper of its part %d %@", path, int(i + 1),
                           helpers->failure(i));
                result = -1;
                break;
            }
            if (helpers)
                logMessage("Importer", LogLevel::Warning, "Part %d of the OFX file %@ parses in this process: its helper %@", int(i + 1), path,
                           helpers->failure(i));
            // The part's transactions go to their lists at once: the earlier parts' first.
            conversions.addUpTo(i);
            if (!parts.write(i)) {
                logMessage("Importer", LogLevel::Error, "A part of the OFX file %@ cannot be written for parsing: %@", path,
                           QString::fromLocal8Bit(std::strerror(errno)));
                result = -1;
                break;
            }
            result = parseWithLibofx(QFile::decodeName(QByteArray::fromStdString(parts.paths[i])));
        }
        conversions.release(i);
        m_takesAccounts = false;
    }
    m_takesAccounts = true;
    conversions.addUpTo(taken);
    return result;
}

int OFXImporter::takeHelperPart(const OfxHelperPart& part)
{
    for (const OfxParseEvent& e : part.events) {
        switch (e.kind) {
        case OfxParseEvent::Kind::Account: takeAccount(e.account); break;
        case OfxParseEvent::Kind::Transaction: takeTransaction(e.transaction); break;
        case OfxParseEvent::Kind::Status: takeStatus(e.status); break;
        }
    }
    return part.result;
}

int OFXImporter::parseWithLibofx(const QString& path)
{
    const auto parse = reinterpret_cast<OfxFileParse>(platform::moduleEntry(parserModulePath(), kOfxParseEntrySymbol, "Importer"));
    if (!parse) {
        logMessage("Importer", LogLevel::Error, "The OFX file %@ cannot be parsed: the parser module is missing", path);
        return -1;
    }
    std::lock_guard<std::mutex> guard(libofxLock());
    OfxParseCallbacks callbacks;
    callbacks.account = &OFXImporter::ofx_proc_account_cb;
    callbacks.transaction = &OFXImporter::ofx_proc_transaction_cb;
    callbacks.status = &OFXImporter::ofx_proc_status_cb;
    callbacks.data = this;
    const QByteArray dtd = dtdFolder();
    const int result = parse(QFile::encodeName(path).constData(), dtd.constData(), &callbacks);
    closeDescriptorsLeftByLibofx();
    if (result == kOfxNoContext) {
        logMessage("Importer", LogLevel::Error, "No libofx context for %@", path);
        return -1;
    }
    return result;
}

QString OFXImporter::parserModulePath()
{
    if (!gParserModule.isEmpty())
        return gParserModule;
    return QString::fromStdString(tallora::libraryFolder()) + QStringLiteral("/libTalloraOfx.so");
}

void OFXImporter::setParserModulePathForTesting(const QString& path)
{
    gParserModule = path;
}

void OFXImporter::setRecordsPerParse(size_t records)
{
    gRecordsPerParse = records;
}

void OFXImporter::setHelperProcesses(size_t processes)
{
    gHelperProcesses = processes;
}

void OFXImporter::setParseTimeLimit(double seconds)
{
    gParseTimeLimit.store(seconds);
}

double OFXImporter::parseTimeLimitFor(qsizetype bytes)
{
    const double set = gParseTimeLimit.load();
    return set > 0 ? set : kParseSeconds + kParseSecondsPerMegabyte * double(bytes) / (1024.0 * 1024.0);
}

size_t OFXImporter::helperProcessesFor(size_t parts)
{
    const size_t wanted = gHelperProcesses > 0 ? gHelperProcesses : size_t(std::max(1, QThread::idealThreadCount()));
    return std::min(parts, wanted);
}

std::vector<qsizetype> OFXImporter::statementRecordBounds(const QByteArray& bytes)
{
    const QByteArrayView all(bytes);
    constexpr QByteArrayView open("<STMTTRN>"), close("</STMTTRN>"), listOpen("<BANKTRANLIST>"), listClose("</BANKTRANLIST>");
    // One statement, of a bank account or a card, with one transaction list.
    static constexpr QByteArrayView whole[] = {listOpen, listClose, "<STMTRS>", "<CCSTMTRS>", "<INVSTMTRS>"};
    size_t counts[std::size(whole)] = {};
    qsizetype listStart = -1, listEnd = -1;
    forEachTag(all, whole, [&](qsizetype at, size_t i) {
        if (counts[i]++ == 0 && i < 2)
            (i == 0 ? listStart : listEnd) = at;
        return counts[0] < 2 && counts[1] < 2 && counts[2] + counts[3] < 2 && counts[4] == 0;
    });
    if (counts[0] != 1 || counts[1] != 1 || counts[2] + counts[3] != 1 || counts[4] != 0)
        return {};
    qsizetype at = findTag(all, open, listStart);
    if (listEnd < listStart || at < 0 || at > listEnd)
        return {};
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::vector<qsizetype> bounds;
    while (true) {
        // A record runs from its opening tag to its own closing tag, with no
        // other record opened inside it.
        const qsizetype closing = findTag(all, close, at + open.size(), listEnd + 1);
        if (closing < 0 || findTag(all, open, at + open.size(), closing) >= 0)
            return {};
        bounds.push_back(at);
        qsizetype end = closing + close.size();
        qsizetype k = end;
        while (k < listEnd && blank(all[k]))
            ++k;
        if (k == listEnd) {
            bounds.push_back(end);
            return bounds;
        }
        // Anything else in the list between records: the file goes whole.
        if (!all.sliced(k).startsWith(open))
            return {};
        at = k;
    }
}

int OFXImporter::ofx_proc_account_cb(const OfxAccountData data, void* importer)
{
    return static_cast<OFXImporter*>(importer)->takeAccount(ofxFieldsOf(data));
}

int OFXImporter::ofx_proc_transaction_cb(const OfxTransactionData data, void* importer)
{
    return static_cast<OFXImporter*>(importer)->takeTransaction(ofxFieldsOf(data));
}

int OFXImporter::ofx_proc_status_cb(const OfxStatusData data, void* importer)
{
    return static_cast<OFXImporter*>(importer)->takeStatus(ofxFieldsOf(data));
}

int OFXImporter::takeAccount(const OfxAccountFields& data)
{
    if (m_badOfxFile)
        return -1;
    if (!m_takesAccounts)
        return 0;
    m_parsedAccountsArray.push_back(convertAccount(data));
    return 0;
}

int OFXImporter::takeTransaction(const OfxTransactionFields& data)
{
    if (m_badOfxFile)
        return -1;
    const DateTexts* dates = datesForTransaction(textOf(data.fitid));
    if (!data.accountId.valid)
        return 0;
    if (auto account = findAccountWithId(textOf(data.accountId))) {
        if (m_deferred) {
            m_deferred->push_back({account.get(), &data, dates});
        } else {
            account->transactionsArray.push_back(convertTransaction(data, dates));
        }
    }
    publishParseProgress();
    return 0;
}

int OFXImporter::takeStatus(const OfxStatusFields& data)
{
    if (data.isError()) {
        m_badOfxFile = true;
        return -1;
    }
    return 0;
}

void OFXImporter::publishParseProgress()
{
    const size_t expected = m_scannedDates.size();
    if (expected == 0 || m_transactionOrdinal % 64 != 0)
        return;
    const double parsed = std::min(1.0, double(m_transactionOrdinal) / double(expected));
    setLoadingFraction(kScannedShare + (kParsedShare - kScannedShare) * parsed);
}

const OFXImporter::DateTexts* OFXImporter::datesForTransaction(const QString& fitid)
{
    const size_t ordinal = m_transactionOrdinal++;
    if (!fitid.isEmpty()) {
        auto it = m_scannedByFitid.find(fitid);
        if (it != m_scannedByFitid.end()) {
            for (size_t index : *it) {
                if (!m_scannedUsed[index]) {
                    m_scannedUsed[index] = true;
                    return &m_scannedDates[index];
                }
            }
        }
    }
    if (ordinal < m_scannedDates.size() && !m_scannedUsed[ordinal]) {
        m_scannedUsed[ordinal] = true;
        return &m_scannedDates[ordinal];
    }
    return nullptr;
}

FDIAccountPtr OFXImporter::convertAccount(const OfxAccountFields& data) const
{
    auto account = std::make_shared<FDIAccount>();
    if (data.id.valid) {
        account->ID = textOf(data.id);
        account->name = textOf({true, data.name});
    }
    if (data.typeValid) {
        switch (data.type) {
        case OfxAccountData::OFX_CHECKING: account->type = QStringLiteral("CHECKING"); break;
        case OfxAccountData::OFX_SAVINGS: account->type = QStringLiteral("SAVINGS"); break;
        case OfxAccountData::OFX_MONEYMRKT: account->type = QStringLiteral("MONEYMRKT"); break;
        case OfxAccountData::OFX_CREDITLINE: account->type = QStringLiteral("CREDITLINE"); break;
        case OfxAccountData::OFX_CMA: account->type = QStringLiteral("CMA"); break;
        case OfxAccountData::OFX_CREDITCARD: account->type = QStringLiteral("CREDITCARD"); break;
        case OfxAccountData::OFX_INVESTMENT: account->type = QStringLiteral("INVESTMENT"); break;
        default: break;  // other kinds leave the type unset
        }
    }
    return account;
}

FDITransactionPtr OFXImporter::convertTransaction(const OfxTransactionFields& data, const DateTexts* dates) const
{
    auto t = FDITransaction::transaction();
    if (dates) {
        t->sourceLine = dates->line;
        for (const QString* text : {&dates->dtUser, &dates->dtPosted, &dates->dtAvail}) {
            if (!text->isEmpty()) {
                t->setDate(dateFromOfxString(*text));
                // A date text that names no day is the record's error, never
                // a neighbour's day.
                if (!t->storedDate()) {
                    t->setDateStr(*text);
                    t->hasImpossibleDate = true;
                }
                break;
            }
        }
    }
    if (data.amountValid) {
        t->amount = data.amount;
        t->setAmountStr(QString::asprintf("%f", data.amount));
        // The file's own text must read as an amount, and as the one libofx
        // read: one decimal mark, no exponent, no grouping, within what the
        // store keeps (libofx reads "1e400" as infinity and "1,2,3.45" as
        // 1.2). A record whose text and value disagree is refused.
        const QString text = dates ? dates->trnAmt : QString();
        const QChar mark = text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('.')) ? QLatin1Char(',') : QLatin1Char('.');
        const auto read = text.isEmpty() ? std::optional<double>(data.amount)
                                         : import_amounts::readAmount(text, import_amounts::AmountFormat::ungrouped(mark));
        if (!read || *read != data.amount || !(std::abs(data.amount) < import_amounts::kLargestAmount)) {
            t->hasUnreadableAmount = true;
            t->unreadableAmountText = text.isEmpty() ? QString::number(data.amount) : text;
            t->amount = 0;
        }
    }
    if (data.fitid.valid)
        t->ID = textOf(data.fitid);
    if (data.checkNumber.valid)
        t->checkbookNumber = textOf(data.checkNumber);

    const QString memo = textOf(data.memo);
    const QString name = textOf(data.name);
    const QString payeeId = textOf(data.payeeId);
    QString desc, payee;
    if (!memo.isNull()) {
        desc = memo;
        payee = !name.isNull() ? name : payeeId;
    } else if (!name.isNull()) {
        payee = name;
        desc = !payeeId.isNull() ? payeeId : name;
    } else if (!payeeId.isNull()) {
        payee = desc = payeeId;
    } else {
        desc = LSTR(QStringLiteral("UNNAMED_TRANSACTION"));
    }
    t->desc = trimmedOfxText(desc);
    t->payeeName = payee.isNull() ? QString() : trimmedOfxText(payee);

    if (data.typeValid) {
        if (data.type == OFX_ATM || data.type == OFX_CASH) {
            t->transferAccountName = LSTR(QStringLiteral("OFX_IMPORT_ATM_CASH_VIRTUAL_ACCOUNT_NAME"));
            t->payeeName = QStringLiteral("");
        } else if (data.type == OFX_XFER) {
            t->transferAccountName = name;
            t->payeeName = QStringLiteral("");
        }
    }
    return t;
}

FDIAccountPtr OFXImporter::findAccountWithId(const QString& identifier) const
{
    for (const auto& account : m_parsedAccountsArray)
        if (account->ID == identifier)
            return account;
    return nullptr;
}

void OFXImporter::fixTransferTransactionAccountNames()
{
    for (const auto& account : m_parsedAccountsArray) {
        for (const auto& t : account->transactionsArray) {
            if (t->transferAccountName.isEmpty())
                continue;
            for (const auto& other : m_parsedAccountsArray) {
                if (other->name == t->transferAccountName)
                    continue;
                if (other->ID.contains(t->transferAccountName)) {
                    t->transferAccountName = other->name;
                    break;
                }
            }
        }
    }
}

void OFXImporter::extractTransferAccounts()
{
    fixTransferTransactionAccountNames();
    QSet<QString> names;
    for (const auto& account : m_parsedAccountsArray)
        names.insert(account->name);
    std::vector<FDIAccountPtr> added;
    for (const auto& account : m_parsedAccountsArray) {
        for (const auto& t : account->transactionsArray) {
            if (t->transferAccountName.isEmpty() || names.contains(t->transferAccountName))
                continue;
            names.insert(t->transferAccountName);
            auto extra = std::make_shared<FDIAccount>();
            extra->name = t->transferAccountName;
            added.push_back(extra);
        }
    }
    added.insert(added.end(), m_parsedAccountsArray.begin(), m_parsedAccountsArray.end());
    m_parsedAccountsArray = std::move(added);

    // The transfers with their accounts, in account and transaction order.
    struct Side {
        FDIAccountPtr account;
        FDITransactionPtr transaction;
        bool removed = false;
    };
    std::vector<Side> sides;
    for (const auto& account : m_parsedAccountsArray)
        for (const auto& t : account->transactionsArray)
            if (!t->transferAccountName.isEmpty())
                sides.push_back({account, t});

    // Each side waits under (its account, its transfer account, day, amount in
    // millionths) for a later side that names the pair the other way round.
    using Key = std::tuple<QString, QString, qint64, qint64>;
    auto keyOf = [](const QString& from, const QString& to, const FDITransactionPtr& t, double amount) {
        const OptionalDate date = t->storedDate();
        return Key{from, to, date ? qint64(std::llround(date->timeIntervalSince1970())) : std::numeric_limits<qint64>::min(),
                   qint64(std::llround(amount * 1e6))};
    };
    std::map<Key, std::vector<size_t>> waiting;
    for (size_t i = 0; i < sides.size(); ++i)
        waiting[keyOf(sides[i].account->name, sides[i].transaction->transferAccountName, sides[i].transaction, sides[i].transaction->amount)]
            .push_back(i);
    std::vector<size_t> cursor(sides.size(), 0);
    for (size_t a = 0; a < sides.size(); ++a) {
        if (sides[a].removed)
            continue;
        const auto& ta = sides[a].transaction;
        auto it = waiting.find(keyOf(ta->transferAccountName, sides[a].account->name, ta, -ta->amount));
        if (it == waiting.end())
            continue;
        for (size_t b : it->second) {
            if (b <= a || sides[b].removed)
                continue;
            sides[b].removed = true;
            auto& list = sides[b].account->transactionsArray;
            list.erase(std::find(list.begin(), list.end(), sides[b].transaction));
            break;
        }
    }
}

QStringList OFXImporter::extractPayees()
{
    return payeeNamesFoldingLetterCase(m_parsedAccountsArray);
}
