// The log read-ahead of the writing connection: reads through it answer what
// a plain read of the same file answers, byte for byte and code for code, and
// a held save committed through it gives the file that plain saves give.
#include "TestModel.h"
#include "platform/store/LogReadAhead.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <random>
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
    sqlite3* db = nullptr;
    QStringList out;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return {QStringLiteral("unreadable")};
    }
    QStringList tables;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table' AND name != 'Z_METADATA' ORDER BY name", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
        tables << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    for (const QString& t : tables) {
        const QByteArray sql = QStringLiteral("SELECT * FROM \"%1\" ORDER BY rowid").arg(t).toUtf8();
        sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            QString row = t;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                row += QLatin1Char('|') + (text ? QString::fromUtf8(text) : QStringLiteral("NULL"));
            }
            out << row;
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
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
};

void writeSteps(ManagedObjectContext& ctx, const HeldShape& shape, bool held)
{
    auto owner = ctx.insertNewObject<Person>();
    owner->setName(QStringLiteral("owner"));
    std::vector<std::shared_ptr<Dog>> firstStep;
    for (int step = 0; step < shape.steps; ++step) {
        for (int i = 0; i < shape.dogsPerStep; ++i) {
            auto d = ctx.insertNewObject<Dog>();
            d->setName(QStringLiteral("dog %1.%2 with a name long enough to fill pages").arg(step).arg(i));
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
    if (qEnvironmentVariable("TALLORA_READ_AHEAD_END") == QLatin1String("exit"))
        _exit(0);
    ::sleep(60);  // until the parent's SIGKILL
    _exit(1);
}

// A writer that dies with its held save written but not committed, by
// exiting at once or by SIGKILL, leaves the file as it was before the save.
TEST(LogReadAhead, KilledHeldSaveLeavesTheFileAsItWas)
{
    for (const char* end : {"exit", "kill"}) {
        SCOPED_TRACE(end);
        TestStore s(QStringLiteral("log-read-ahead-killed-%1").arg(QLatin1String(end)));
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
