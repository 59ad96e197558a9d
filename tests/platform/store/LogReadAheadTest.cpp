// The log read-ahead of the writing connection: reads through it answer what
// a plain read of the same file answers, byte for byte and code for code, and
// a held save committed through it gives the file that plain saves give.
#include "support/StoredRows.h"
#include "TestModel.h"
#include "platform/store/LogReadAhead.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <thread>
#include <unistd.h>

namespace {

// ---------------------------------------------------------------------------
// One log file opened twice: through the read-ahead VFS and through the
// default one.

struct OpenedFile {
    sqlite3_vfs* vfs = nullptr;
    std::unique_ptr<char[]> memory;
    sqlite3_file* file = nullptr;

    OpenedFile(sqlite3_vfs* v, const QByteArray& name) : vfs(v), memory(new char[size_t(v->szOsFile)]())
    {
        auto* f = reinterpret_cast<sqlite3_file*>(memory.get());
        int outFlags = 0;
        const int rc = vfs->xOpen(vfs, name.constData(), f, SQLITE_OPEN_READWRITE | SQLITE_OPEN_WAL, &outFlags);
        if (rc == SQLITE_OK)
            file = f;
        else if (f->pMethods)
            f->pMethods->xClose(f);
    }
    ~OpenedFile()
    {
        if (file)
            file->pMethods->xClose(file);
    }
    struct Read {
        int rc;
        QByteArray bytes;
    };
    Read read(sqlite3_int64 offset, int amount) const
    {
        QByteArray b(amount, char(0x5a));  // what a read leaves unset shows
        const int rc = file->pMethods->xRead(file, b.data(), amount, offset);
        return {rc, b};
    }
};

constexpr int kFrame = 4096 + 24;
constexpr sqlite3_int64 kMiB = 1024 * 1024;

QByteArray noise(qsizetype n, unsigned seed)
{
    std::mt19937 gen(seed);
    QByteArray b(n, Qt::Uninitialized);
    for (auto& c : b)
        c = char(gen());
    return b;
}

} // namespace

// Every case runs on a log of a little more than two buffers, the window
// open; after each step, reads across the whole neighbourhood of the step
// answer exactly what the default VFS answers.
TEST(LogReadAhead, ReadsAnswerWhatPlainReadsAnswer)
{
    ASSERT_NE(logreadahead::vfsName(), nullptr);
    sqlite3_vfs* readAhead = sqlite3_vfs_find(logreadahead::vfsName());
    sqlite3_vfs* plain = sqlite3_vfs_find(nullptr);
    ASSERT_NE(readAhead, nullptr);
    ASSERT_NE(readAhead, plain);  // never the default

    enum class Op { Read, Write, Truncate, CloseWindow };
    struct Step {
        Op op;
        sqlite3_int64 offset;
        int amount;  // bytes read or written; the new size for a truncate
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const sqlite3_int64 size = 9 * kMiB + 123;
    const Case cases[] = {
        {"frames in order", {{Op::Read, 32, kFrame}, {Op::Read, 32 + kFrame, kFrame}, {Op::Read, 32 + 900 * kFrame, kFrame}}},
        {"a read across the buffer's end", {{Op::Read, 0, 24}, {Op::Read, 4 * kMiB - 100, kFrame}, {Op::Read, 4 * kMiB - 100, 24}}},
        {"header rewritten after its frame was read",
         {{Op::Read, 32, kFrame}, {Op::Write, 32, 24}, {Op::Read, 32, kFrame}, {Op::Write, 32 + 5 * kFrame, 24}, {Op::Read, 32 + 5 * kFrame, 24}}},
        {"a write across the buffer's end", {{Op::Read, 0, kFrame}, {Op::Write, 4 * kMiB - 10, 40}, {Op::Read, 4 * kMiB - 30, 60}}},
        {"a write before the buffer", {{Op::Read, 2 * kMiB, kFrame}, {Op::Write, 2 * kMiB - 10, 30}, {Op::Read, 2 * kMiB - 20, 40}}},
        {"frames appended past the end", {{Op::Read, size - kFrame, kFrame}, {Op::Write, size, kFrame}, {Op::Read, size - 10, kFrame}, {Op::Read, size, kFrame}}},
        {"a short read at the end", {{Op::Read, size - 2 * kFrame, kFrame}, {Op::Read, size - 100, kFrame}, {Op::Read, size + 5, 24}}},
        {"a read wholly past the end", {{Op::Read, size + kMiB, kFrame}}},
        {"truncated under the buffer", {{Op::Read, 0, kFrame}, {Op::Truncate, 0, 1000}, {Op::Read, 0, kFrame}, {Op::Read, 500, 24}}},
        {"truncated to nothing", {{Op::Read, 0, kFrame}, {Op::Truncate, 0, 0}, {Op::Read, 0, 32}}},
        {"the window closed", {{Op::Read, 0, kFrame}, {Op::CloseWindow, 0, 0}, {Op::Write, 100, 24}, {Op::Read, 0, kFrame}}},
    };
    const QString folder = testsupport::freshFolder(QStringLiteral("log-read-ahead-files"));
    unsigned seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray db = QFile::encodeName(folder + QStringLiteral("/case%1.sqlite").arg(seed));
        const QByteArray log = db + "-wal";
        {
            QFile f(QString::fromLocal8Bit(db));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            QFile w(QString::fromLocal8Bit(log));
            ASSERT_TRUE(w.open(QIODevice::WriteOnly));
            w.write(noise(size, seed));
        }
        OpenedFile ours(readAhead, log);
        OpenedFile reference(plain, log);
        ASSERT_TRUE(ours.file && reference.file);
        ASSERT_TRUE(logreadahead::setWindow(ours.file, true));
        EXPECT_FALSE(logreadahead::setWindow(reference.file, true));  // not one of this VFS's files
        for (const Step& s : c.steps) {
            switch (s.op) {
            case Op::Read:
                break;
            case Op::Write: {
                const QByteArray data = noise(s.amount, seed * 100 + unsigned(s.offset));
                ASSERT_EQ(ours.file->pMethods->xWrite(ours.file, data.constData(), s.amount, s.offset), SQLITE_OK);
                break;
            }
            case Op::Truncate:
                ASSERT_EQ(ours.file->pMethods->xTruncate(ours.file, s.amount), SQLITE_OK);
                break;
            case Op::CloseWindow:
                ASSERT_TRUE(logreadahead::setWindow(ours.file, false));
                continue;
            }
            // The step's own range first (it may refill the buffer), then its
            // neighbourhood, in strides that cross frame and buffer edges.
            const sqlite3_int64 around = std::max<sqlite3_int64>(0, s.offset - 2 * kFrame);
            std::vector<std::pair<sqlite3_int64, int>> reads = {{s.offset, std::max(s.amount, 1)}};
            for (sqlite3_int64 at = around; at < s.offset + 3 * kFrame; at += kFrame / 3)
                reads.emplace_back(at, kFrame);
            for (auto [at, n] : reads) {
                const OpenedFile::Read got = ours.read(at, n);
                const OpenedFile::Read want = reference.read(at, n);
                ASSERT_EQ(got.rc, want.rc) << "read of " << n << " at " << at;
                ASSERT_TRUE(got.bytes == want.bytes) << "read of " << n << " at " << at;
            }
        }
        ++seed;
    }
}

namespace {

// ---------------------------------------------------------------------------
// Frame-header rewrites kept and written out together, on a log of 4 KiB
// pages. The reference is what the default VFS reads of the same file.

constexpr int kFrameHeader = 24;

sqlite3_int64 frameAt(int k)
{
    return 32 + sqlite3_int64(k) * kFrame;
}

// A log header of this format (page size 4096), then frames of noise; with
// foreignHeader, a header that is not a log's.
QByteArray logOfFrames(int frames, unsigned seed, bool foreignHeader)
{
    QByteArray b = noise(frameAt(frames), seed);
    const unsigned char head[12] = {0x37, 0x7f, 0x06, 0x82, 0x00, 0x2d, 0xe2, 0x18, 0x00, 0x00, 0x10, 0x00};
    if (!foreignHeader)
        std::memcpy(b.data(), head, sizeof head);
    return b;
}

// A frame header as a commit writes it back: bytes 4-7 are the database size
// after the commit in its commit frame, 0 in every other frame.
QByteArray rewrittenHeader(int frame, bool commit, unsigned round)
{
    QByteArray h = noise(kFrameHeader, 7000 + unsigned(frame) * 5 + round);
    const char size[4] = {0, 0, char(commit ? 0x01 : 0), char(commit ? 0x23 : 0)};
    std::memcpy(h.data() + 4, size, 4);
    return h;
}

// The hook's fault: the gathered write with this ordinal fails, and with
// gFailCommitFrameWrite the one that carries a commit frame (0, false: none).
long long gFailingGatheredWrite = 0;
bool gFailCommitFrameWrite = false;

bool isChosenGatheredWrite(const logreadahead::GatheredWrite& w)
{
    return w.ordinal == gFailingGatheredWrite || (gFailCommitFrameWrite && w.carriesCommitFrame);
}

int failChosenGatheredWrite(const logreadahead::GatheredWrite& w)
{
    return isChosenGatheredWrite(w) ? SQLITE_IOERR_WRITE : SQLITE_OK;
}

// The process ends before the chosen write, as a kill there would end it.
int exitAtChosenGatheredWrite(const logreadahead::GatheredWrite& w)
{
    if (isChosenGatheredWrite(w))
        _exit(0);
    return SQLITE_OK;
}

// Makes the nth gathered write from now (or the one carrying a commit frame)
// fail or end the process, for one scope.
struct FailingGatheredWrite {
    explicit FailingGatheredWrite(long long nth, bool commitFrame = false, logreadahead::GatheredWriteHook hook = failChosenGatheredWrite)
    {
        gFailingGatheredWrite = nth > 0 ? logreadahead::gatheringCounts().gatheredWrites + nth : 0;
        gFailCommitFrameWrite = commitFrame;
        logreadahead::setGatheredWriteHook(nth > 0 || commitFrame ? hook : nullptr);
    }
    ~FailingGatheredWrite()
    {
        logreadahead::setGatheredWriteHook(nullptr);
        gFailingGatheredWrite = 0;
        gFailCommitFrameWrite = false;
    }
    FailingGatheredWrite(const FailingGatheredWrite&) = delete;
    FailingGatheredWrite& operator=(const FailingGatheredWrite&) = delete;
};

} // namespace

// Each case is a sequence of calls on a log opened through the VFS with its
// window open. After each call the file, read through the default VFS, must
// hold exactly what the case says: the rewrites still kept (not yet in the
// file, though reads through the VFS see them), everything written so far,
// or, after a failure, nothing of what was kept.
TEST(LogReadAhead, KeptRewritesReachTheFileBeforeAnythingElseReturns)
{
    sqlite3_vfs* readAhead = sqlite3_vfs_find(logreadahead::vfsName());
    sqlite3_vfs* plain = sqlite3_vfs_find(nullptr);
    ASSERT_NE(readAhead, nullptr);

    enum class Op {
        Rewrite,      // reads frame k, then writes its header back (as a commit does)
        RewriteRun,   // the same for frames 0..k, the last one the commit frame
        HeaderUnread, // writes frame k's header without reading it first
        OffHeader,    // 24 bytes inside frame k's page
        WritePage,    // frame k's page
        Append,       // a whole frame after the last
        Read,         // frame k
        Sync,
        Truncate,     // to frame k's start
        FileControl,
        CloseWindow,
        CloseFile,
    };
    enum class File { Kept, Written, AsBefore };
    struct Step {
        Op op;
        int frame;
        File file;
        bool commit = false;
        int rc = SQLITE_OK;
    };
    struct Case {
        const char* name;
        int frames;
        std::vector<Step> steps;
        long long gathered;  // real writes of kept rewrites, at most; -1 unchecked
        long long kept;
        int failGathered = 0;  // the nth gathered write fails
        bool foreignHeader = false;
    };
    const int io = SQLITE_IOERR_WRITE;
    const Case cases[] = {
        {"a buffer's rewrites go out in one write with the commit frame's",
         400, {{Op::Rewrite, 3, File::Kept}, {Op::Rewrite, 4, File::Kept}, {Op::Rewrite, 5, File::Written, true}}, 1, 3},
        {"rewrites over three buffers go out in a few large writes", 2400, {{Op::RewriteRun, 2299, File::Written, true}}, 3 * 36, 2300},
        {"then another write", 400, {{Op::Rewrite, 5, File::Kept}, {Op::WritePage, 7, File::Written}}, 1, 1},
        {"then an append", 400, {{Op::Rewrite, 5, File::Kept}, {Op::Append, 0, File::Written}}, 1, 1},
        {"then a sync", 400, {{Op::Rewrite, 5, File::Kept}, {Op::Sync, 0, File::Written}}, 1, 1},
        {"then a truncate through it", 400, {{Op::Rewrite, 5, File::Kept}, {Op::Rewrite, 9, File::Kept}, {Op::Truncate, 7, File::Written}}, 1, 2},
        {"then a read the buffer cannot serve", 1200, {{Op::Rewrite, 5, File::Kept}, {Op::Read, 1100, File::Written}}, 1, 1},
        {"then a file control", 400, {{Op::Rewrite, 5, File::Kept}, {Op::FileControl, 0, File::Written}}, 1, 1},
        {"then the window closes", 400, {{Op::Rewrite, 5, File::Kept}, {Op::CloseWindow, 0, File::Written}}, 1, 1},
        {"then the file closes", 400, {{Op::Rewrite, 5, File::Kept}, {Op::CloseFile, 0, File::Written}}, 1, 1},
        {"the same header twice, then one before it",
         400,
         {{Op::Read, 3, File::Written}, {Op::Rewrite, 9, File::Kept}, {Op::Rewrite, 9, File::Kept}, {Op::Rewrite, 3, File::Kept}, {Op::Rewrite, 10, File::Written, true}},
         1, 4},
        {"a header the buffer does not hold goes straight", 1200, {{Op::Rewrite, 5, File::Kept}, {Op::HeaderUnread, 1100, File::Written}}, 1, 1},
        {"24 bytes off a header go straight", 400, {{Op::Read, 5, File::Written}, {Op::OffHeader, 5, File::Written}}, 0, 0},
        {"an append's header goes straight", 400, {{Op::Read, 399, File::Written}, {Op::Append, 0, File::Written}}, 0, 0},
        {"nothing is kept on a file without a log's header", 400, {{Op::Rewrite, 5, File::Written}, {Op::Rewrite, 6, File::Written, true}}, 0, 0, 0, true},
        {"a failing write fails the commit frame's rewrite, then the window's close",
         400, {{Op::Rewrite, 5, File::Kept}, {Op::Rewrite, 6, File::AsBefore, true, io}, {Op::CloseWindow, 0, File::AsBefore, false, io}}, 1, 2, 1},
        {"a failing write fails the sync that writes it",
         400, {{Op::Rewrite, 5, File::Kept}, {Op::Sync, 0, File::AsBefore, false, io}, {Op::CloseWindow, 0, File::AsBefore, false, io}}, 1, 1, 1},
        {"after a failure nothing more is kept",
         400, {{Op::Rewrite, 5, File::Kept}, {Op::Sync, 0, File::AsBefore, false, io}, {Op::Rewrite, 6, File::Written}, {Op::CloseWindow, 0, File::Written, false, io}}, 1, 1, 1},
    };
    const QString folder = testsupport::freshFolder(QStringLiteral("log-gathering-files"));
    unsigned seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray db = QFile::encodeName(folder + QStringLiteral("/case%1.sqlite").arg(seed));
        const QByteArray log = db + "-wal";
        QByteArray model = logOfFrames(c.frames, seed, c.foreignHeader);
        {
            QFile f(QString::fromLocal8Bit(db));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            QFile w(QString::fromLocal8Bit(log));
            ASSERT_TRUE(w.open(QIODevice::WriteOnly));
            w.write(model);
        }
        std::vector<std::pair<sqlite3_int64, QByteArray>> kept;  // what the file does not hold yet
        auto view = [&] {
            QByteArray v = model;
            for (const auto& [at, bytes] : kept)
                v.replace(qsizetype(at), bytes.size(), bytes);
            return v;
        };
        OpenedFile ours(readAhead, log);
        OpenedFile reference(plain, log);
        ASSERT_TRUE(ours.file && reference.file);
        ASSERT_TRUE(logreadahead::setWindow(ours.file, true));
        FailingGatheredWrite failing(c.failGathered);
        const logreadahead::GatheringCounts before = logreadahead::gatheringCounts();
        bool windowOpen = true;
        unsigned round = 0;
        for (const Step& s : c.steps) {
            ++round;
            // Reads through the VFS see every rewrite, kept or not.
            auto readThrough = [&](int k) {
                const QByteArray v = view();
                const OpenedFile::Read r = ours.read(frameAt(k), kFrame);
                ASSERT_EQ(r.rc, SQLITE_OK) << "frame " << k;
                ASSERT_TRUE(r.bytes == v.mid(qsizetype(frameAt(k)), kFrame)) << "frame " << k;
            };
            auto writeHeader = [&](int k, bool commit, sqlite3_int64 at) {
                const QByteArray h = rewrittenHeader(k, commit, round);
                kept.emplace_back(at, h);
                return ours.file->pMethods->xWrite(ours.file, h.constData(), kFrameHeader, at);
            };
            int rc = SQLITE_OK;
            QByteArray appended;
            switch (s.op) {
            case Op::Rewrite:
                readThrough(s.frame);
                rc = writeHeader(s.frame, s.commit, frameAt(s.frame));
                break;
            case Op::RewriteRun:
                for (int k = 0; k <= s.frame && rc == SQLITE_OK; ++k) {
                    readThrough(k);
                    rc = writeHeader(k, s.commit && k == s.frame, frameAt(k));
                }
                break;
            case Op::HeaderUnread:
                rc = writeHeader(s.frame, false, frameAt(s.frame));
                break;
            case Op::OffHeader:
                rc = writeHeader(s.frame, false, frameAt(s.frame) + 100);
                break;
            case Op::WritePage: {
                const QByteArray page = noise(4096, 9000 + round);
                rc = ours.file->pMethods->xWrite(ours.file, page.constData(), 4096, frameAt(s.frame) + kFrameHeader);
                if (rc == SQLITE_OK)
                    appended = page;
                break;
            }
            case Op::Append: {
                appended = rewrittenHeader(c.frames, true, round) + noise(4096, 9500 + round);
                rc = ours.file->pMethods->xWrite(ours.file, appended.constData(), kFrameHeader, model.size());
                if (rc == SQLITE_OK)
                    rc = ours.file->pMethods->xWrite(ours.file, appended.constData() + kFrameHeader, 4096, model.size() + kFrameHeader);
                break;
            }
            case Op::Read:
                readThrough(s.frame);
                break;
            case Op::Sync:
                rc = ours.file->pMethods->xSync(ours.file, SQLITE_SYNC_NORMAL);
                break;
            case Op::Truncate:
                rc = ours.file->pMethods->xTruncate(ours.file, frameAt(s.frame));
                break;
            case Op::FileControl: {
                int moved = 0;
                rc = ours.file->pMethods->xFileControl(ours.file, SQLITE_FCNTL_HAS_MOVED, &moved);
                break;
            }
            case Op::CloseWindow:
                rc = logreadahead::closeWindow(ours.file);
                windowOpen = false;
                break;
            case Op::CloseFile:
                rc = ours.file->pMethods->xClose(ours.file);
                ours.file = nullptr;
                windowOpen = false;
                break;
            }
            ASSERT_EQ(rc, s.rc) << "step " << round;
            if (s.file == File::Written) {
                model = view();
                kept.clear();
            } else if (s.file == File::AsBefore) {
                kept.clear();
            }
            // The step's own change, after what it wrote out.
            if (rc == SQLITE_OK && s.op == Op::WritePage)
                model.replace(qsizetype(frameAt(s.frame) + kFrameHeader), appended.size(), appended);
            if (rc == SQLITE_OK && s.op == Op::Append)
                model += appended;
            if (rc == SQLITE_OK && s.op == Op::Truncate)
                model.truncate(qsizetype(frameAt(s.frame)));

            sqlite3_int64 size = -1;
            ASSERT_EQ(reference.file->pMethods->xFileSize(reference.file, &size), SQLITE_OK);
            ASSERT_EQ(size, model.size()) << "step " << round;
            const OpenedFile::Read inFile = reference.read(0, int(model.size()));
            ASSERT_EQ(inFile.rc, SQLITE_OK);
            ASSERT_TRUE(inFile.bytes == model) << "step " << round << ": the file does not hold what it should";
        }
        if (windowOpen) {
            EXPECT_EQ(logreadahead::closeWindow(ours.file), SQLITE_OK);
        }
        const logreadahead::GatheringCounts after = logreadahead::gatheringCounts();
        if (c.gathered >= 0) {
            EXPECT_LE(after.gatheredWrites - before.gatheredWrites, c.gathered);
        }
        if (c.kept > 0) {
            EXPECT_GE(after.gatheredWrites - before.gatheredWrites, 1);
        }
        if (c.kept >= 0) {
            EXPECT_EQ(after.keptRewrites - before.keptRewrites, c.kept);
        }
        ++seed;
    }
}

namespace {

// ---------------------------------------------------------------------------
// Held saves through the store.

QString integrityCheckOf(const QString& path)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    QString r = QStringLiteral("no answer");
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        r = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return r;
}

// Every row of every table, read by a plain connection of the default VFS.
QStringList rowsOf(const QString& path)
{
    return testsupport::storedRowsOf(path, {QStringLiteral("Z_METADATA")});
}

qint64 dogsSeenBy(const QString& path)
{
    auto reader = ManagedObjectContext::openReadOnly(path, testModel());
    return reader ? reader->countForFetchRequest(FetchRequest("Dog")) : -1;
}

constexpr int kRowsBeforeHeldSave = 50;

void addRowsBefore(TestStore& s)
{
    for (int i = 0; i < kRowsBeforeHeldSave; ++i)
        s.add<Toy>()->setName(QStringLiteral("toy before %1").arg(i));
    ASSERT_TRUE(s.ctx().save());
}

// The steps of a join-like write: rows in steps, then the first step's rows
// and the one owner changed again at the end, so that pages written to the
// log early are written once more just before the commit.
struct HeldShape {
    int steps;
    int dogsPerStep;
    bool rewriteFirstStep;
    int namePadding = 0;  // characters added to each name, for a longer log
};

void writeSteps(ManagedObjectContext& ctx, const HeldShape& shape, bool held)
{
    auto owner = ctx.insertNewObject<Person>();
    owner->setName(QStringLiteral("owner"));
    std::vector<std::shared_ptr<Dog>> firstStep;
    for (int step = 0; step < shape.steps; ++step) {
        for (int i = 0; i < shape.dogsPerStep; ++i) {
            auto d = ctx.insertNewObject<Dog>();
            d->setName(QStringLiteral("dog %1.%2 with a name long enough to fill pages").arg(step).arg(i) + QString(shape.namePadding, QLatin1Char('x')));
            d->setWeight(step * shape.dogsPerStep + i);
            d->setOwner(owner);
            if (step == 0)
                firstStep.push_back(d);
        }
        ASSERT_TRUE(ctx.save());
        if (held) {
            ASSERT_TRUE(ctx.isHoldingSave());
        }
    }
    if (shape.rewriteFirstStep) {
        owner->setName(QStringLiteral("owner, renamed last"));
        for (auto& d : firstStep)
            d->setBreed(QStringLiteral("set in the last step"));
    }
}

} // namespace

// A held save committed through the read-ahead gives the rows that plain
// saves of the same changes give; readers see none of it before the commit;
// a rollback leaves the file as it was.
TEST(LogReadAhead, HeldSaveCommitsAsPlainSavesDo)
{
    enum class End { Commit, Rollback };
    struct Case {
        const char* name;
        HeldShape shape;
        int cachePages;  // 0: the store's own cache
        End end;
    };
    const Case cases[] = {
        {"large write, early pages rewritten", {6, 2500, true}, 0, End::Commit},
        {"larger than its cache, early pages rewritten", {6, 2500, true}, 64, End::Commit},
        {"larger than its cache, nothing rewritten", {4, 2500, false}, 64, End::Commit},
        {"a small write", {1, 10, true}, 0, End::Commit},
        {"rolled back after rewriting early pages", {6, 2500, true}, 64, End::Rollback},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same changes as plain saves: what the file must hold after a commit.
        TestStore reference(QStringLiteral("log-read-ahead-plain-%1").arg(n));
        addRowsBefore(reference);
        writeSteps(reference.ctx(), c.shape, false);
        ASSERT_TRUE(reference.ctx().save());
        const QStringList committed = rowsOf(reference.path);

        TestStore s(QStringLiteral("log-read-ahead-held-%1").arg(n++));
        addRowsBefore(s);
        const QStringList before = rowsOf(s.path);
        const QByteArray cache = QStringLiteral("PRAGMA cache_size=%1").arg(c.cachePages).toUtf8();
        if (c.cachePages) {
            ASSERT_TRUE(s.ctx().persistentStore()->exec(cache.constData()));
        }
        ASSERT_TRUE(s.ctx().beginHeldSave());
        writeSteps(s.ctx(), c.shape, true);
        // The writing connection's log is one the window can open on.
        EXPECT_TRUE(logreadahead::setWindow(s.ctx().persistentStore()->db(), false));
        EXPECT_EQ(dogsSeenBy(s.path), 0);
        if (c.end == End::Commit) {
            ASSERT_TRUE(s.ctx().commitHeldSave());
            EXPECT_EQ(dogsSeenBy(s.path), qint64(c.shape.steps) * c.shape.dogsPerStep);
            EXPECT_EQ(rowsOf(s.path), committed);
        } else {
            s.ctx().rollbackHeldSave();
            EXPECT_EQ(dogsSeenBy(s.path), 0);
            EXPECT_EQ(rowsOf(s.path), before);
        }
        EXPECT_EQ(integrityCheckOf(s.path), QStringLiteral("ok"));
        // Closed, and the log copied in: the file alone holds the same.
        s.context.reset();
        EXPECT_EQ(integrityCheckOf(s.path), QStringLiteral("ok"));
        EXPECT_EQ(rowsOf(s.path), c.end == End::Commit ? committed : before);
    }
}

// The shape of a join's write large enough that its commit rewrites the
// checksums of a few read-ahead buffers' worth of frames.
constexpr HeldShape kRewritingShape{6, 2500, true, 600};
constexpr int kRewritingCachePages = 64;

// A held save whose commit rewrites early frames' checksums, one of the
// writes that carry those rewrites failing: the COMMIT fails, no reader ever
// sees the save, the file reopens as it was before it, and the store goes on.
TEST(LogReadAhead, FailedRewriteWriteFailsTheCommit)
{
    struct Case {
        const char* name;
        int failing;  // the nth gathered write of the commit
        bool commitFrame;
    };
    const Case cases[] = {
        {"the commit's first gathered write", 1, false},
        {"its second", 2, false},
        {"the one that carries the commit frame", 0, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestStore s(QStringLiteral("log-gathering-failed-%1").arg(n++));
        addRowsBefore(s);
        const QStringList before = rowsOf(s.path);
        const QByteArray cache = QStringLiteral("PRAGMA cache_size=%1").arg(kRewritingCachePages).toUtf8();
        ASSERT_TRUE(s.ctx().persistentStore()->exec(cache.constData()));
        ASSERT_TRUE(s.ctx().beginHeldSave());
        writeSteps(s.ctx(), kRewritingShape, true);
        const logreadahead::GatheringCounts start = logreadahead::gatheringCounts();
        {
            FailingGatheredWrite failing(c.failing, c.commitFrame);
            Error e;
            EXPECT_FALSE(s.ctx().commitHeldSave(&e));
            EXPECT_FALSE(e.message.isEmpty());
        }
        const logreadahead::GatheringCounts end = logreadahead::gatheringCounts();
        // The commit did rewrite early frames, and gathered them.
        EXPECT_GT(end.keptRewrites - start.keptRewrites, 1000);
        EXPECT_GE(end.gatheredWrites - start.gatheredWrites, c.failing);
        EXPECT_FALSE(s.ctx().isHoldingSave());
        EXPECT_EQ(dogsSeenBy(s.path), 0);
        EXPECT_EQ(rowsOf(s.path), before);
        EXPECT_EQ(integrityCheckOf(s.path), QStringLiteral("ok"));
        s.context.reset();
        EXPECT_EQ(integrityCheckOf(s.path), QStringLiteral("ok"));
        EXPECT_EQ(rowsOf(s.path), before);
        // The next writer finds the store as it was and goes on.
        s.reopen();
        s.add<Toy>()->setName(QStringLiteral("after"));
        ASSERT_TRUE(s.ctx().save());
        EXPECT_EQ(s.ctx().countForFetchRequest(FetchRequest("Toy")), kRowsBeforeHeldSave + 1);
        EXPECT_EQ(s.ctx().countForFetchRequest(FetchRequest("Dog")), 0);
    }
}

// The child's part: runs only when the parent test starts it.
TEST(LogReadAheadWriter, HoldASaveAndDieBeforeItsCommit)
{
    const QString path = qEnvironmentVariable("TALLORA_READ_AHEAD_STORE");
    if (path.isEmpty())
        GTEST_SKIP() << "run by LogReadAhead.KilledHeldSaveLeavesTheFileAsItWas";
    Error e;
    auto store = PersistentStore::open(path, testModel(), PersistentStore::Mode::ReadWrite, &e);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->exec("PRAGMA cache_size=64"));
    ManagedObjectContext ctx(store);
    ASSERT_TRUE(ctx.beginHeldSave());
    writeSteps(ctx, {6, 2500, true}, true);
    ASSERT_TRUE(ctx.save());
    std::printf("HELD\n");
    std::fflush(stdout);
    const QString end = qEnvironmentVariable("TALLORA_READ_AHEAD_END");
    if (end == QLatin1String("exit"))
        _exit(0);
    // Inside the COMMIT, with the log's checksums rewritten in part.
    if (end == QLatin1String("exit before the second gathered write") || end == QLatin1String("exit before the commit frame's write")) {
        FailingGatheredWrite dying(end.contains(QLatin1String("second")) ? 2 : 0, end.contains(QLatin1String("commit")), exitAtChosenGatheredWrite);
        ctx.commitHeldSave();
        _exit(1);  // not reached: the commit always makes those writes
    }
    ::sleep(60);  // until the parent's SIGKILL
    _exit(1);
}

// A writer that dies with its held save written but not committed, by
// exiting at once or by SIGKILL, or inside the COMMIT with the log's
// checksums rewritten in part, leaves the file as it was before the save.
TEST(LogReadAhead, KilledHeldSaveLeavesTheFileAsItWas)
{
    for (const char* end : {"exit", "kill", "exit before the second gathered write", "exit before the commit frame's write"}) {
        SCOPED_TRACE(end);
        TestStore s(QStringLiteral("log-read-ahead-killed-%1").arg(QString::fromLatin1(end).replace(QLatin1Char(' '), QLatin1Char('-')).remove(QLatin1Char('\''))));
        addRowsBefore(s);
        s.context.reset();
        const QStringList before = rowsOf(s.path);

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TALLORA_READ_AHEAD_STORE"), s.path);
        env.insert(QStringLiteral("TALLORA_READ_AHEAD_END"), QLatin1String(end));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=LogReadAheadWriter.*")});
        ASSERT_TRUE(child.waitForStarted(10000));
        QByteArray out;
        while (!out.contains("HELD") && child.state() == QProcess::Running) {
            child.waitForReadyRead(100);
            out += child.readAllStandardOutput();
        }
        ASSERT_TRUE(out.contains("HELD")) << out.toStdString();
        if (QLatin1String(end) == QLatin1String("kill"))
            child.kill();
        ASSERT_TRUE(child.waitForFinished(30000));
        if (QLatin1String(end) != QLatin1String("kill")) {
            EXPECT_EQ(child.exitCode(), 0);  // ended where the case says
        }

        EXPECT_EQ(integrityCheckOf(s.path), QStringLiteral("ok"));
        EXPECT_EQ(rowsOf(s.path), before);
        EXPECT_EQ(dogsSeenBy(s.path), 0);
        // The next writer finds the store as it was and goes on.
        s.reopen();
        EXPECT_EQ(s.ctx().countForFetchRequest(FetchRequest("Toy")), kRowsBeforeHeldSave);
        s.add<Toy>()->setName(QStringLiteral("after"));
        ASSERT_TRUE(s.ctx().save());
    }
}

// ---------------------------------------------------------------------------
// A held save's COMMIT on the store's worker, the main loop turning meanwhile.

namespace {

// Holds the worker's COMMIT at its first gathered write until opened, so that
// the main thread acts while that COMMIT is certainly running.
std::atomic<bool> gWorkerCommitMayGoOn{true};
std::atomic<bool> gWorkerCommitHeld{false};

int holdWorkerCommit(const logreadahead::GatheredWrite&)
{
    gWorkerCommitHeld = true;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!gWorkerCommitMayGoOn.load() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return SQLITE_OK;
}

struct WorkerCommitGate {
    WorkerCommitGate()
    {
        gWorkerCommitMayGoOn = false;
        gWorkerCommitHeld = false;
        logreadahead::setGatheredWriteHook(holdWorkerCommit);
    }
    ~WorkerCommitGate()
    {
        open();
        logreadahead::setGatheredWriteHook(nullptr);
    }
    WorkerCommitGate(const WorkerCommitGate&) = delete;
    WorkerCommitGate& operator=(const WorkerCommitGate&) = delete;
    void open() { gWorkerCommitMayGoOn = true; }
};

struct WorkerCommitAnswer {
    int calls = 0;
    bool committed = false;
    Error error;
    std::function<void(bool, const Error&)> receiver()
    {
        return [this](bool c, const Error& e) {
            ++calls;
            committed = c;
            error = e;
        };
    }
};

// A store with rows before, a held save of the shape written and not yet
// committed, with the reference rows plain saves of it give.
struct HeldOnDisk {
    TestStore store;
    QStringList before;
    explicit HeldOnDisk(const QString& name, const HeldShape& shape, int cachePages) : store(name)
    {
        addRowsBefore(store);
        before = rowsOf(store.path);
        if (cachePages) {
            const QByteArray cache = QStringLiteral("PRAGMA cache_size=%1").arg(cachePages).toUtf8();
            EXPECT_TRUE(store.ctx().persistentStore()->exec(cache.constData()));
        }
        EXPECT_TRUE(store.ctx().beginHeldSave());
        writeSteps(store.ctx(), shape, true);
    }
};

QStringList rowsOfPlainSaves(const QString& name, const HeldShape& shape)
{
    TestStore reference(name);
    addRowsBefore(reference);
    writeSteps(reference.ctx(), shape, false);
    EXPECT_TRUE(reference.ctx().save());
    return rowsOf(reference.path);
}

} // namespace

// The commit on the worker lands the rows the commit on the calling thread
// lands; while it runs the loop turns (a timer fires inside the COMMIT) and
// the store says it is committing; the answer comes once, by a queued call.
TEST(HeldCommitOnWorker, LandsWhatTheCommitHereLands)
{
    struct Case {
        const char* name;
        HeldShape shape;
        int cachePages;
        bool holdInsideCommit;  // the COMMIT gathers rewrites: hold it there
    };
    const Case cases[] = {
        {"a join's shape, early pages rewritten", kRewritingShape, kRewritingCachePages, true},
        {"a small write", {1, 10, true}, 0, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList committed = rowsOfPlainSaves(QStringLiteral("worker-commit-plain-%1").arg(n), c.shape);
        HeldOnDisk held(QStringLiteral("worker-commit-%1").arg(n++), c.shape, c.cachePages);
        ManagedObjectContext& ctx = held.store.ctx();
        std::optional<WorkerCommitGate> gate;
        if (c.holdInsideCommit)
            gate.emplace();
        WorkerCommitAnswer answer;
        bool timerFiredInsideCommit = false;
        QTimer::singleShot(0, [&] {
            timerFiredInsideCommit = ctx.isCommitting() && ctx.isHoldingSave() && answer.calls == 0;
            if (gate) {
                ASSERT_TRUE(testsupport::spinUntil([] { return gWorkerCommitHeld.load(); }));
                gate->open();
            }
        });
        ctx.commitHeldSaveInBackground(answer.receiver());
        EXPECT_TRUE(ctx.isCommitting());
        EXPECT_EQ(answer.calls, 0);
        ASSERT_TRUE(testsupport::spinUntil([&] { return answer.calls > 0; }));
        EXPECT_TRUE(timerFiredInsideCommit);
        EXPECT_TRUE(answer.committed) << answer.error.message.toStdString();
        EXPECT_FALSE(ctx.isCommitting());
        EXPECT_FALSE(ctx.isHoldingSave());
        EXPECT_EQ(rowsOf(held.store.path), committed);
        EXPECT_EQ(integrityCheckOf(held.store.path), QStringLiteral("ok"));
        QCoreApplication::processEvents();
        EXPECT_EQ(answer.calls, 1);
        held.store.context.reset();
        EXPECT_EQ(rowsOf(held.store.path), committed);
    }
}

// Whatever uses the store from the main thread while the worker commits
// waits for the commit, finds the held save ended and goes on; the answer
// still comes afterwards, once.
TEST(HeldCommitOnWorker, UseOfTheStoreMeanwhileWaitsForTheCommit)
{
    const qint64 dogs = qint64(kRewritingShape.steps) * kRewritingShape.dogsPerStep;
    struct Case {
        const char* name;
        std::function<void(ManagedObjectContext&)> use;
        qint64 toys;  // after the use
    };
    const Case cases[] = {
        {"a fetch",
         [dogs](ManagedObjectContext& ctx) { EXPECT_EQ(qint64(ctx.executeFetchRequest(FetchRequest("Dog")).size()), dogs); },
         kRowsBeforeHeldSave},
        {"a count", [dogs](ManagedObjectContext& ctx) { EXPECT_EQ(ctx.countForFetchRequest(FetchRequest("Dog")), dogs); },
         kRowsBeforeHeldSave},
        {"a save",
         [](ManagedObjectContext& ctx) {
             ctx.insertNewObject<Toy>()->setName(QStringLiteral("saved meanwhile"));
             EXPECT_TRUE(ctx.save());
         },
         kRowsBeforeHeldSave + 1},
        {"another held save",
         [](ManagedObjectContext& ctx) {
             EXPECT_TRUE(ctx.beginHeldSave());
             ctx.insertNewObject<Toy>()->setName(QStringLiteral("held meanwhile"));
             EXPECT_TRUE(ctx.commitHeldSave());
         },
         kRowsBeforeHeldSave + 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldOnDisk held(QStringLiteral("worker-commit-waited-%1").arg(n++), kRewritingShape, kRewritingCachePages);
        ManagedObjectContext& ctx = held.store.ctx();
        WorkerCommitGate gate;
        WorkerCommitAnswer answer;
        ctx.commitHeldSaveInBackground(answer.receiver());
        ASSERT_TRUE(testsupport::spinUntil([] { return gWorkerCommitHeld.load(); }));
        std::thread opener([&gate] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            gate.open();
        });
        c.use(ctx);
        opener.join();
        EXPECT_FALSE(ctx.isCommitting());
        EXPECT_FALSE(ctx.isHoldingSave());
        EXPECT_EQ(dogsSeenBy(held.store.path), dogs);
        EXPECT_EQ(answer.calls, 0);
        ASSERT_TRUE(testsupport::spinUntil([&] { return answer.calls > 0; }));
        EXPECT_TRUE(answer.committed) << answer.error.message.toStdString();
        EXPECT_EQ(ctx.countForFetchRequest(FetchRequest("Toy")), c.toys);
        QCoreApplication::processEvents();
        EXPECT_EQ(answer.calls, 1);
        EXPECT_EQ(integrityCheckOf(held.store.path), QStringLiteral("ok"));
    }
}

// A write of the commit's rewrites failing on the worker comes back as the
// commit on the calling thread reports it: not committed, the same error, the
// file as before and every change unsaved again, the store going on.
TEST(HeldCommitOnWorker, FailedCommitComesBackAsTheCommitHereReportsIt)
{
    struct Case {
        const char* name;
        int failing;
        bool commitFrame;
    };
    const Case cases[] = {
        {"the commit's first gathered write", 1, false},
        {"the one that carries the commit frame", 0, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Error here;
        {
            HeldOnDisk held(QStringLiteral("worker-commit-failed-here-%1").arg(n), kRewritingShape, kRewritingCachePages);
            FailingGatheredWrite failing(c.failing, c.commitFrame);
            EXPECT_FALSE(held.store.ctx().commitHeldSave(&here));
        }
        HeldOnDisk held(QStringLiteral("worker-commit-failed-%1").arg(n++), kRewritingShape, kRewritingCachePages);
        ManagedObjectContext& ctx = held.store.ctx();
        WorkerCommitAnswer answer;
        {
            FailingGatheredWrite failing(c.failing, c.commitFrame);
            ctx.commitHeldSaveInBackground(answer.receiver());
            ASSERT_TRUE(testsupport::spinUntil([&] { return answer.calls > 0; }));
        }
        EXPECT_FALSE(answer.committed);
        EXPECT_FALSE(here.message.isEmpty());
        EXPECT_EQ(answer.error.domain, here.domain);
        EXPECT_EQ(answer.error.code, here.code);
        EXPECT_EQ(answer.error.message, here.message);
        EXPECT_FALSE(ctx.isHoldingSave());
        EXPECT_TRUE(ctx.hasChanges());
        EXPECT_EQ(rowsOf(held.store.path), held.before);
        EXPECT_EQ(dogsSeenBy(held.store.path), 0);
        EXPECT_EQ(integrityCheckOf(held.store.path), QStringLiteral("ok"));
        // The changes, unsaved again, save whole.
        ASSERT_TRUE(ctx.save());
        EXPECT_EQ(dogsSeenBy(held.store.path), qint64(kRewritingShape.steps) * kRewritingShape.dogsPerStep);
    }
}

// Closing the store (the program's exit) while the worker commits waits for
// the commit: the file closes whole, with the commit in it.
TEST(HeldCommitOnWorker, ClosingTheStoreWaitsForTheCommit)
{
    const QStringList committed = rowsOfPlainSaves(QStringLiteral("worker-commit-closed-plain"), kRewritingShape);
    HeldOnDisk held(QStringLiteral("worker-commit-closed"), kRewritingShape, kRewritingCachePages);
    WorkerCommitGate gate;
    WorkerCommitAnswer answer;
    held.store.ctx().commitHeldSaveInBackground(answer.receiver());
    ASSERT_TRUE(testsupport::spinUntil([] { return gWorkerCommitHeld.load(); }));
    std::thread opener([&gate] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        gate.open();
    });
    held.store.context.reset();
    opener.join();
    EXPECT_EQ(integrityCheckOf(held.store.path), QStringLiteral("ok"));
    EXPECT_EQ(rowsOf(held.store.path), committed);
    // The log was copied into the main file as the store closed.
    EXPECT_EQ(QFileInfo(held.store.path + QStringLiteral("-wal")).size(), 0);
    ASSERT_TRUE(testsupport::spinUntil([&] { return answer.calls > 0; }));
    EXPECT_TRUE(answer.committed);
}

// ---------------------------------------------------------------------------
// Held saves whose steps are written on the store's worker.

namespace {

using HeldSteps = ManagedObjectContext::HeldSteps;

// A function the tests' triggers call from the rows of a step: it counts the
// rows written off the main thread and, while the gate is shut, holds the
// thread that writes them.
std::thread::id gMainThread;
std::atomic<int> gRowsOffMain{0};
std::atomic<bool> gStepGateShut{false};
std::atomic<bool> gStepHeld{false};

void stepProbe(sqlite3_context* context, int, sqlite3_value**)
{
    if (std::this_thread::get_id() != gMainThread) {
        ++gRowsOffMain;
        if (gStepGateShut.load()) {
            gStepHeld = true;
            while (gStepGateShut.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    sqlite3_result_null(context);
}

// On the store's connection only (temporary triggers: the file has none of
// them): the probe on every toy written, and a refusal of a toy named
// "refused", as a constraint of the file would refuse it.
void addTestTriggers(ManagedObjectContext& ctx)
{
    gMainThread = std::this_thread::get_id();
    gRowsOffMain = 0;
    PersistentStore& store = *ctx.persistentStore();
    ASSERT_EQ(sqlite3_create_function(store.db(), "step_probe", 0, SQLITE_UTF8, nullptr, stepProbe, nullptr, nullptr), SQLITE_OK);
    ASSERT_TRUE(store.exec("CREATE TEMP TRIGGER probe_toy AFTER INSERT ON main.\"Z_Toy\" BEGIN SELECT step_probe(); END"));
    ASSERT_TRUE(store.exec("CREATE TEMP TRIGGER refuse_toy BEFORE INSERT ON main.\"Z_Toy\" WHEN NEW.\"name\" = 'refused' "
                           "BEGIN SELECT RAISE(ABORT, 'a refused toy'); END"));
}

QStringList namesOf(const std::vector<ManagedObjectPtr>& objects)
{
    QStringList out;
    for (const auto& o : objects)
        out << o->primitiveValue(o->entity()->attribute(QStringLiteral("name"))->slot).toString();
    return out;
}

// The steps of a held save with every kind of write: rows of every value
// type and link; then changes to earlier steps' rows and deletions among them
// (the largest keys too, which later rows take again), sets changed, a
// cascade; what fetches and counts answer between the steps goes to seen.
// refusedInStep: that step holds a toy the file refuses (none: -1).
void writeMixedSteps(ManagedObjectContext& ctx, QStringList& seen, int refusedInStep = -1, std::vector<Error>* failures = nullptr)
{
    auto step = [&](int n) {
        if (n == refusedInStep)
            ctx.insertNewObject<Toy>()->setName(QStringLiteral("refused"));
        Error e;
        const bool saved = ctx.save(&e);
        if (!saved && failures)
            failures->push_back(e);
        seen << QStringLiteral("step %1 saved: %2").arg(n).arg(saved);
    };
    auto vet = ctx.insertNewObject<Vet>();
    vet->setName(QStringLiteral("vet"));
    auto owner = ctx.insertNewObject<Person>();
    owner->setName(QStringLiteral("owner"));
    auto other = ctx.insertNewObject<Person>();
    other->setName(QStringLiteral("other"));
    std::vector<std::shared_ptr<Toy>> toys;
    for (int i = 0; i < 4; ++i) {
        toys.push_back(ctx.insertNewObject<Toy>());
        toys.back()->setName(QStringLiteral("toy %1").arg(i));
    }
    std::vector<std::shared_ptr<Dog>> dogs;
    for (int i = 0; i < 40; ++i) {
        auto d = ctx.insertNewObject<Dog>();
        d->setName(QStringLiteral("dog %1 ünïcode").arg(i));
        d->setCode(QStringLiteral("Code-%1").arg(i % 7));
        d->setLegs(i % 5);
        d->setWeight(i * 1.25);
        d->setBorn(Date(1.0e9 + i * 86400.5));
        d->setVaccinated(i % 2 == 0);
        if (i % 3)
            d->setNicknames({QStringLiteral("a"), QStringLiteral("b%1").arg(i)});
        if (i % 4 == 0)
            d->setPhoto(QByteArray(i + 1, char('a' + i % 26)));
        if (i % 2 == 0)
            d->setBreed(QStringLiteral("breed"));
        d->setOwner(i % 2 ? owner : other);
        if (i % 5 == 0)
            d->setVet(vet);
        d->addToysObject(toys[size_t(i % 4)]);
        dogs.push_back(d);
    }
    std::vector<std::shared_ptr<Cat>> cats;
    for (int i = 0; i < 10; ++i) {
        cats.push_back(ctx.insertNewObject<Cat>());
        cats.back()->setName(QStringLiteral("cat %1").arg(i));
        cats.back()->setIndoor(i % 3 == 0);
    }
    step(0);
    seen << QString::number(ctx.countForFetchRequest(FetchRequest("Dog")));

    dogs[3]->setName(QStringLiteral("renamed"));
    dogs[5]->setOwner(other);
    dogs[6]->removeToysObject(toys[2]);
    dogs[7]->addToysObject(toys[3]);
    ctx.deleteObject(dogs[39]);
    ctx.deleteObject(cats.back());
    std::shared_ptr<Dog> lastLate;
    for (int i = 0; i < 5; ++i) {
        lastLate = ctx.insertNewObject<Dog>();
        lastLate->setName(QStringLiteral("late %1").arg(i));
        lastLate->setLegs(2);
        lastLate->setOwner(owner);
    }
    step(1);
    seen << namesOf(ctx.executeFetchRequest(FetchRequest("Dog", Predicate::compare("legs", Predicate::Eq, 2), {SortDescriptor("name", true)})));

    ctx.deleteObject(other);  // its pets go with it
    ctx.deleteObject(lastLate);  // the largest key: the next step's dog takes it again
    auto passport = ctx.insertNewObject<Passport>();
    passport->setNumber(QStringLiteral("P-1"));
    owner->setPassport(passport);
    step(2);
    seen << QString::number(ctx.countForFetchRequest(FetchRequest("Animal"))) << QString::number(ctx.countForFetchRequest(FetchRequest("Person")));

    for (int i = 0; i < 300; ++i)
        ctx.insertNewObject<Toy>()->setName(QStringLiteral("more %1").arg(i));
    owner->setName(QStringLiteral("owner, renamed last"));
    dogs[1]->setWeight(99.5);
    ctx.insertNewObject<Dog>()->setName(QStringLiteral("after the deletions"));
    step(3);
    seen << namesOf(ctx.executeFetchRequest(FetchRequest("Toy", Predicate::compare("name", Predicate::Eq, QStringLiteral("more 299")))));
}

// The rows plain saves of the steps give, with what was seen between them.
struct StepsReference {
    QStringList rows;
    QStringList seen;
};

StepsReference stepsWrittenBy(const QString& name, HeldSteps steps, bool countRemembered)
{
    TestStore s(name);
    addRowsBefore(s);
    addTestTriggers(s.ctx());
    StepsReference r;
    if (countRemembered)
        r.seen << QString::number(s.ctx().countForFetchRequest(FetchRequest("Toy")));
    EXPECT_TRUE(s.ctx().beginHeldSave(nullptr, steps));
    writeMixedSteps(s.ctx(), r.seen);
    Error e;
    EXPECT_TRUE(s.ctx().commitHeldSave(&e)) << e.message.toStdString();
    r.seen << QString::number(s.ctx().countForFetchRequest(FetchRequest("Toy")));
    s.context.reset();
    r.rows = rowsOf(s.path);
    EXPECT_EQ(integrityCheckOf(s.path), QStringLiteral("ok"));
    return r;
}

} // namespace

// Steps written on the worker give the file, row for row and key for key,
// that the same steps written here give, and every fetch and count between
// them answers the same; a count remembered before the held save is carried
// over the steps and kept in the file as it is here.
TEST(HeldStepsOnWorker, WriteWhatStepsWrittenHereWrite)
{
    for (const bool countRemembered : {false, true}) {
        SCOPED_TRACE(countRemembered ? "with a count remembered" : "with nothing remembered");
        const QString name = QStringLiteral("held-steps-%1").arg(countRemembered);
        const StepsReference here = stepsWrittenBy(name + QStringLiteral("-here"), HeldSteps::WrittenHere, countRemembered);
        EXPECT_EQ(gRowsOffMain.load(), 0);
        const StepsReference worker = stepsWrittenBy(name + QStringLiteral("-worker"), HeldSteps::OnWorker, countRemembered);
        // Every toy of the steps was written by the worker.
        EXPECT_EQ(gRowsOffMain.load(), 4 + 300);
        EXPECT_EQ(worker.seen, here.seen);
        EXPECT_EQ(worker.rows, here.rows);
        EXPECT_EQ(worker.rows.filter(QStringLiteral("Z_SAVED_TOTALS")).size(), here.rows.filter(QStringLiteral("Z_SAVED_TOTALS")).size());
        if (countRemembered) {
            EXPECT_FALSE(here.rows.filter(QStringLiteral("Z_SAVED_TOTALS")).isEmpty());
        }
    }
}

// A step that leaves the table of a remembered total alone asks the file
// whether it keeps that total, which only this thread can: the first such
// step of a held save is written here and puts the total into the file.
// The later ones go to the worker, since nothing else can take the total
// out while the held save keeps its table alone, and the file they leave is
// the one steps written here leave, the total with it.
TEST(HeldStepsOnWorker, StepsBesideATotalAlreadyInTheFileGoToTheWorker)
{
    auto written = [](const QString& name, HeldSteps steps) {
        TestStore s(name);
        addRowsBefore(s);
        addTestTriggers(s.ctx());
        EXPECT_TRUE(s.ctx().persistentStore()->exec("CREATE TEMP TRIGGER probe_vet AFTER INSERT ON main.\"Z_Vet\" BEGIN SELECT step_probe(); END"));
        EXPECT_EQ(s.ctx().countForFetchRequest(FetchRequest("Toy")), kRowsBeforeHeldSave);
        EXPECT_TRUE(s.ctx().beginHeldSave(nullptr, steps));
        QStringList offMain;
        for (int step = 0; step < 3; ++step) {
            for (int i = 0; i < 10; ++i)
                s.add<Vet>()->setName(QStringLiteral("vet %1.%2").arg(step).arg(i));
            EXPECT_TRUE(s.ctx().save());
            // A fetch waits for the steps on the worker.
            EXPECT_EQ(s.ctx().executeFetchRequest(FetchRequest("Vet")).size(), size_t(10 * (step + 1)));
            offMain << QString::number(gRowsOffMain.load());
        }
        Error e;
        EXPECT_TRUE(s.ctx().commitHeldSave(&e)) << e.message.toStdString();
        s.context.reset();
        return std::make_pair(offMain, rowsOf(s.path));
    };
    const auto here = written(QStringLiteral("held-steps-beside-total-here"), HeldSteps::WrittenHere);
    const auto worker = written(QStringLiteral("held-steps-beside-total-worker"), HeldSteps::OnWorker);
    EXPECT_EQ(here.first, QStringList({QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")}));
    EXPECT_EQ(worker.first, QStringList({QStringLiteral("0"), QStringLiteral("10"), QStringLiteral("20")}));
    EXPECT_EQ(worker.second, here.second);
    EXPECT_EQ(worker.second.filter(QStringLiteral("Z_SAVED_TOTALS")).size(), 1);
    EXPECT_EQ(worker.second.filter(QStringLiteral("Z_SAVED_TOTALS")).constFirst(), here.second.filter(QStringLiteral("Z_SAVED_TOTALS")).constFirst());
}

// What uses the connection from the main thread while the worker writes a
// step waits for the step and sees it written; a reader of the file sees
// none of the held save.
TEST(HeldStepsOnWorker, UseOfTheStoreMeanwhileWaitsForTheStep)
{
    struct Case {
        const char* name;
        std::function<QString(ManagedObjectContext&)> use;
        QString answer;  // with the step's 20 toys written
    };
    const Case cases[] = {
        {"a fetch", [](ManagedObjectContext& c) { return QString::number(c.executeFetchRequest(FetchRequest("Toy")).size()); }, QStringLiteral("70")},
        {"a count", [](ManagedObjectContext& c) { return QString::number(c.countForFetchRequest(FetchRequest("Toy"))); }, QStringLiteral("70")},
        {"a statement of the store's own",
         [](ManagedObjectContext& c) {
             sqlite3_stmt* st = c.persistentStore()->statement(QStringLiteral("SELECT count(*) FROM \"Z_Toy\""));
             const QString n = st && sqlite3_step(st) == SQLITE_ROW ? QString::number(sqlite3_column_int64(st, 0)) : QStringLiteral("none");
             sqlite3_reset(st);
             return n;
         },
         QStringLiteral("70")},
        {"the next step's hand-over and the commit",
         [](ManagedObjectContext& c) {
             c.insertNewObject<Toy>()->setName(QStringLiteral("next"));
             const bool saved = c.save();
             return saved && c.commitHeldSave() ? QString::number(c.countForFetchRequest(FetchRequest("Toy"))) : QStringLiteral("failed");
         },
         QStringLiteral("71")},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestStore s(QStringLiteral("held-steps-meanwhile-%1").arg(n++));
        addRowsBefore(s);
        addTestTriggers(s.ctx());
        ASSERT_TRUE(s.ctx().beginHeldSave(nullptr, HeldSteps::OnWorker));
        gStepHeld = false;
        gStepGateShut = true;
        for (int i = 0; i < 20; ++i)
            s.add<Toy>()->setName(QStringLiteral("held %1").arg(i));
        ASSERT_TRUE(s.ctx().save());
        ASSERT_TRUE(testsupport::spinUntil([] { return gStepHeld.load(); }));
        EXPECT_TRUE(s.ctx().persistentStore()->isWritingHeldSteps());
        std::atomic<bool> opened{false};
        std::thread opener([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            opened = true;
            gStepGateShut = false;
        });
        const QString answer = c.use(s.ctx());
        const bool openedFirst = opened.load();
        opener.join();
        EXPECT_TRUE(openedFirst);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(gRowsOffMain.load(), 20 + (c.answer == QStringLiteral("71") ? 1 : 0));
        EXPECT_EQ(rowsOf(s.path).filter(QStringLiteral("held ")).size(), s.ctx().isHoldingSave() ? 0 : 20);
        s.context.reset();
    }
}

// A step the file refuses on the worker loses the whole held save: the next
// step's save or the commit answers the refusal, nothing of the held save
// reaches the file, and the context is left as a rollback of the held save
// leaves it, so that its changes, once the file takes them, save whole.
TEST(HeldStepsOnWorker, ARefusedStepTakesBackTheHeldSaveAndIsAnswered)
{
    const StepsReference plain = [] {
        TestStore s(QStringLiteral("held-steps-refused-plain"));
        addRowsBefore(s);
        StepsReference r;
        writeMixedSteps(s.ctx(), r.seen, 1);
        EXPECT_TRUE(s.ctx().save());
        s.context.reset();
        r.rows = rowsOf(s.path);
        return r;
    }();
    struct Case {
        const char* name;
        int refusedInStep;
        int failedSaves;  // the steps after it: the next one answers, the others too
    };
    const Case cases[] = {
        {"the first step", 0, 3},
        {"a middle step", 1, 2},
        {"the last step, answered by the commit", 3, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestStore s(QStringLiteral("held-steps-refused-%1").arg(n++));
        addRowsBefore(s);
        const QStringList before = rowsOf(s.path);
        addTestTriggers(s.ctx());
        ManagedObjectContext& ctx = s.ctx();
        ASSERT_TRUE(ctx.beginHeldSave(nullptr, HeldSteps::OnWorker));
        QStringList seen;
        std::vector<Error> failures;
        writeMixedSteps(ctx, seen, c.refusedInStep, &failures);
        // Written on the worker, the refusal is known once a use of the
        // store has waited for it: a later step or the commit answers it.
        EXPECT_LE(failures.size(), size_t(c.failedSaves));
        Error committed;
        EXPECT_FALSE(ctx.commitHeldSave(&committed));
        EXPECT_TRUE(committed.message.contains(QStringLiteral("a refused toy"))) << committed.message.toStdString();
        EXPECT_EQ(committed.domain, StoreErrorDomain);
        for (const Error& e : failures)
            EXPECT_TRUE(e.message.contains(QStringLiteral("a refused toy"))) << e.message.toStdString();
        EXPECT_FALSE(ctx.isHoldingSave());
        EXPECT_FALSE(ctx.hasFailedHeldSave());
        EXPECT_TRUE(ctx.hasChanges());
        EXPECT_EQ(rowsOf(s.path), before);
        EXPECT_EQ(integrityCheckOf(s.path), QStringLiteral("ok"));
        // Once the file takes the toy the changes save whole, as plain saves wrote them.
        ASSERT_TRUE(ctx.persistentStore()->exec("DROP TRIGGER temp.refuse_toy"));
        Error e;
        ASSERT_TRUE(ctx.save(&e)) << e.message.toStdString();
        s.context.reset();
        auto withoutTotals = [](QStringList rows) {
            rows.erase(std::remove_if(rows.begin(), rows.end(), [](const QString& r) { return r.startsWith(QStringLiteral("Z_SAVED_TOTALS")); }),
                       rows.end());
            return rows.size();
        };
        EXPECT_EQ(withoutTotals(rowsOf(s.path)), withoutTotals(plain.rows));
        EXPECT_EQ(rowsOf(s.path).filter(QStringLiteral("refused")).size(), 1);
        EXPECT_EQ(rowsOf(s.path).filter(QStringLiteral("more 299")).size(), 1);
    }
}

// Steps written on the worker over more objects than go to the log between
// two flushes: flushed as written, their pages reach the log before the
// commit; kept for the commit, the log stays as the held save found it until
// the commit on the worker writes them. Either way the commit lands the rows
// plain saves land, and no reader sees any of it before.
TEST(HeldStepsOnWorker, PagesKeptForTheCommitReachTheLogOnlyWithIt)
{
    using HeldPages = ManagedObjectContext::HeldPages;
    // 15,000 dogs in six steps: a flush after the fourth.
    const HeldShape shape{6, 2500, true};
    const QStringList committed = rowsOfPlainSaves(QStringLiteral("held-pages-plain"), shape);
    for (const HeldPages pages : {HeldPages::FlushedAsWritten, HeldPages::KeptForCommit}) {
        const bool kept = pages == HeldPages::KeptForCommit;
        SCOPED_TRACE(kept ? "kept for the commit" : "flushed as written");
        TestStore s(QStringLiteral("held-pages-%1").arg(kept));
        addRowsBefore(s);
        ManagedObjectContext& ctx = s.ctx();
        const QString log = s.path + QStringLiteral("-wal");
        ASSERT_TRUE(ctx.beginHeldSave(nullptr, HeldSteps::OnWorker, pages));
        const qint64 logBefore = QFileInfo(log).size();
        writeSteps(ctx, shape, true);
        // A statement of the store's own waits for the steps the worker has not written yet.
        sqlite3_stmt* st = ctx.persistentStore()->statement(QStringLiteral("SELECT count(*) FROM \"Z_Animal\""));
        ASSERT_TRUE(st && sqlite3_step(st) == SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int64(st, 0), qint64(shape.steps) * shape.dogsPerStep);
        sqlite3_reset(st);
        const qint64 logAfterSteps = QFileInfo(log).size();
        if (kept) {
            EXPECT_EQ(logAfterSteps, logBefore);
        } else {
            EXPECT_GT(logAfterSteps, logBefore + 100 * kFrame);
        }
        EXPECT_EQ(dogsSeenBy(s.path), 0);
        WorkerCommitAnswer answer;
        ctx.commitHeldSaveInBackground(answer.receiver());
        ASSERT_TRUE(testsupport::spinUntil([&] { return answer.calls > 0; }));
        EXPECT_TRUE(answer.committed) << answer.error.message.toStdString();
        EXPECT_GT(QFileInfo(log).size(), logBefore + 100 * kFrame);
        EXPECT_EQ(dogsSeenBy(s.path), qint64(shape.steps) * shape.dogsPerStep);
        EXPECT_EQ(rowsOf(s.path), committed);
        EXPECT_EQ(integrityCheckOf(s.path), QStringLiteral("ok"));
        s.context.reset();
        EXPECT_EQ(rowsOf(s.path), committed);
    }
}
