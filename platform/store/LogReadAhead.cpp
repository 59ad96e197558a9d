#include "platform/store/LogReadAhead.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// One refill: a few hundred frames of a 4 KiB-page log.
constexpr sqlite3_int64 kReadAheadBytes = 4 * 1024 * 1024;
// The log's own header, and the header in front of each frame's page: page
// number, database size after a commit (0 in other frames), salts, checksums.
constexpr int kLogHeaderBytes = 32;
constexpr int kFrameHeaderBytes = 24;
constexpr int kSmallestPage = 512;
// Kept rewrites this close together go out as one write, the bytes between
// them copied from the buffer (the file's bytes with the kept rewrites on
// them): copying a few more kilobytes costs less than one more system call.
constexpr sqlite3_int64 kGatherGapBytes = 64 * 1024;
// The default VFS writes under 128 KiB a call: past that it writes the
// length's remainder over a multiple of 128 KiB and reports the disk full.
// SQLite mostly writes a page and its header at most, but it moves a
// statement journal kept in memory to its file in pieces as large as the
// memory it was allowed (PersistentStore.cpp). Longer runs and writes go out
// in pieces of this size.
constexpr sqlite3_int64 kGatheredWriteBytes = 124 * 1024;
// At most one kept rewrite a frame of the buffer; should the array still
// fill, everything kept goes out first.
constexpr int kKeptCapacity = int(kReadAheadBytes / (kSmallestPage + kFrameHeaderBytes)) + 2;

struct KeptRewrite {
    sqlite3_int64 offset;
    int amount;
    bool endsCommit;  // the header of a frame that carries the database size
};

// The file object SQLite allocates for this VFS: this header, then the
// default VFS's own file object (at realFileOffset()).
struct ReadAheadFile {
    sqlite3_file base;
    sqlite3_file* real;
    bool isLog;
    bool windowOpen;
    unsigned char* buffer;      // kReadAheadBytes, while the window is open
    sqlite3_int64 bufferStart;  // file offset of buffer[0]
    sqlite3_int64 bufferLength; // bytes of buffer in use (the file's, with what is kept on them); 0 when empty
    // Header rewrites answered but not yet written, each wholly inside the
    // buffer (which already holds their bytes); kKeptCapacity while the
    // window is open.
    KeptRewrite* kept;
    int keptCount;
    bool keptInOrder;
    sqlite3_int64 frameBytes; // page + frame header; 0 not yet read, -1 not a log header known here
    int windowFailure;        // the first failed write of kept rewrites in this window
};

constexpr int realFileOffset()
{
    return int((sizeof(ReadAheadFile) + 7) & ~size_t(7));
}

sqlite3_vfs* g_realVfs = nullptr;
std::atomic<long long> g_keptRewrites{0};
std::atomic<long long> g_gatheredWrites{0};
std::atomic<logreadahead::GatheredWriteHook> g_gatheredWriteHook{nullptr};

ReadAheadFile* readAheadFileOf(sqlite3_file* f)
{
    return reinterpret_cast<ReadAheadFile*>(f);
}

unsigned bigEndian32(const unsigned char* p)
{
    return (unsigned(p[0]) << 24) | (unsigned(p[1]) << 16) | (unsigned(p[2]) << 8) | unsigned(p[3]);
}

void dropReadAhead(ReadAheadFile* f)
{
    sqlite3_free(f->buffer);
    f->buffer = nullptr;
    f->bufferStart = 0;
    f->bufferLength = 0;
}

void dropKept(ReadAheadFile* f)
{
    sqlite3_free(f->kept);
    f->kept = nullptr;
    f->keptCount = 0;
    f->keptInOrder = true;
}

// One real write of [offset, offset + amount) from the buffer.
int writeGathered(ReadAheadFile* f, sqlite3_int64 offset, int amount, bool carriesCommitFrame)
{
    const long long ordinal = ++g_gatheredWrites;
    if (const logreadahead::GatheredWriteHook hook = g_gatheredWriteHook.load()) {
        const int rc = hook({ordinal, offset, amount, carriesCommitFrame});
        if (rc != SQLITE_OK)
            return rc;
    }
    return f->real->pMethods->xWrite(f->real, f->buffer + (offset - f->bufferStart), amount, offset);
}

// Writes every kept rewrite to the file, in offset order, runs of close ones
// together; answers the first failure. What a failed write left in the file
// is unknown: the buffer goes, and the window remembers the failure.
int writeOutKept(ReadAheadFile* f)
{
    if (f->keptCount == 0)
        return SQLITE_OK;
    KeptRewrite* const kept = f->kept;
    const int n = f->keptCount;
    if (!f->keptInOrder)
        std::sort(kept, kept + n, [](const KeptRewrite& a, const KeptRewrite& b) { return a.offset < b.offset; });
    int rc = SQLITE_OK;
    int member = 0;  // the first kept rewrite not yet in a written piece
    for (int i = 0; i < n && rc == SQLITE_OK;) {
        const sqlite3_int64 start = kept[i].offset;
        sqlite3_int64 end = start + kept[i].amount;
        int j = i + 1;
        for (; j < n && kept[j].offset <= end + kGatherGapBytes; ++j)
            end = std::max(end, kept[j].offset + kept[j].amount);
        // The run in pieces the default VFS takes, cut at page boundaries.
        for (sqlite3_int64 at = start; at < end && rc == SQLITE_OK;) {
            sqlite3_int64 to = std::min(end, at + kGatheredWriteBytes);
            if (to < end && (to & ~sqlite3_int64(4095)) > at)
                to &= ~sqlite3_int64(4095);
            bool carriesCommitFrame = false;
            for (; member < j && kept[member].offset < to; ++member)
                carriesCommitFrame = carriesCommitFrame || kept[member].endsCommit;
            rc = writeGathered(f, at, int(to - at), carriesCommitFrame);
            at = to;
        }
        i = j;
    }
    f->keptCount = 0;
    f->keptInOrder = true;
    if (rc != SQLITE_OK) {
        f->bufferLength = 0;
        if (f->windowFailure == SQLITE_OK)
            f->windowFailure = rc;
    }
    return rc;
}

// The log's frame size from its header, read once a window; -1 when the
// header is not one this code knows (then nothing is kept).
sqlite3_int64 logFrameBytes(ReadAheadFile* f)
{
    if (f->frameBytes != 0)
        return f->frameBytes;
    f->frameBytes = -1;
    unsigned char header[kLogHeaderBytes];
    const unsigned char* h = nullptr;
    if (f->bufferStart == 0 && f->bufferLength >= kLogHeaderBytes)
        h = f->buffer;
    // Kept rewrites never reach into the log's header: the file's is current.
    else if (f->real->pMethods->xRead(f->real, header, kLogHeaderBytes, 0) == SQLITE_OK)
        h = header;
    if (!h)
        return f->frameBytes;
    const unsigned magic = bigEndian32(h);
    unsigned page = bigEndian32(h + 8);
    if (page == 1)
        page = 65536;
    if ((magic == 0x377f0682u || magic == 0x377f0683u) && page >= unsigned(kSmallestPage) && page <= 65536u && (page & (page - 1)) == 0)
        f->frameBytes = sqlite3_int64(page) + kFrameHeaderBytes;
    return f->frameBytes;
}

bool isInReadAhead(const ReadAheadFile* f, int amount, sqlite3_int64 offset)
{
    return f->bufferLength > 0 && offset >= f->bufferStart && offset + amount <= f->bufferStart + f->bufferLength;
}

// A rewrite of a frame header the log already holds: inside the buffer, so
// inside the written part of the file, never an append.
bool isKeepable(ReadAheadFile* f, int amount, sqlite3_int64 offset)
{
    if (!f->windowOpen || !f->kept || f->windowFailure != SQLITE_OK || amount != kFrameHeaderBytes
        || offset < kLogHeaderBytes || !isInReadAhead(f, amount, offset))
        return false;
    const sqlite3_int64 frame = logFrameBytes(f);
    return frame > 0 && (offset - kLogHeaderBytes) % frame == 0;
}

int keepRewrite(ReadAheadFile* f, const void* data, sqlite3_int64 offset)
{
    std::memcpy(f->buffer + (offset - f->bufferStart), data, size_t(kFrameHeaderBytes));
    ++g_keptRewrites;
    const bool endsCommit = bigEndian32(static_cast<const unsigned char*>(data) + 4) != 0;
    if (f->keptCount > 0 && f->kept[f->keptCount - 1].offset == offset) {
        f->kept[f->keptCount - 1].endsCommit = endsCommit;
    } else {
        if (f->keptCount == kKeptCapacity) {
            // Full: out with what is kept (its bytes and this one's are in
            // the buffer), then keep this one.
            const int rc = writeOutKept(f);
            if (rc != SQLITE_OK)
                return rc;
        }
        if (f->keptCount > 0 && offset < f->kept[f->keptCount - 1].offset)
            f->keptInOrder = false;
        f->kept[f->keptCount++] = {offset, kFrameHeaderBytes, endsCommit};
    }
    // The commit frame's header is a commit's last rewrite: its answer is
    // the answer of all of them, before SQLite reports the commit done.
    return endsCommit ? writeOutKept(f) : SQLITE_OK;
}

// Fills the buffer from offset with one read of the real file, clipped by its
// size; false when [offset, offset + amount) is not wholly in the file or the
// read fails, and the caller then reads the file itself. Nothing is kept here.
bool refillReadAhead(ReadAheadFile* f, int amount, sqlite3_int64 offset)
{
    f->bufferLength = 0;
    if (amount > kReadAheadBytes)
        return false;
    sqlite3_int64 size = 0;
    if (f->real->pMethods->xFileSize(f->real, &size) != SQLITE_OK || offset < 0 || offset + amount > size)
        return false;
    if (!f->buffer) {
        f->buffer = static_cast<unsigned char*>(sqlite3_malloc64(kReadAheadBytes));
        if (!f->buffer)
            return false;
    }
    const sqlite3_int64 length = std::min(kReadAheadBytes, size - offset);
    if (f->real->pMethods->xRead(f->real, f->buffer, int(length), offset) != SQLITE_OK)
        return false;
    f->bufferStart = offset;
    f->bufferLength = length;
    return true;
}

void closeWindowOf(ReadAheadFile* f)
{
    dropReadAhead(f);
    dropKept(f);
    f->windowOpen = false;
    f->windowFailure = SQLITE_OK;
}

int raClose(sqlite3_file* file)
{
    ReadAheadFile* f = readAheadFileOf(file);
    const int written = writeOutKept(f);
    closeWindowOf(f);
    const int rc = f->real->pMethods->xClose(f->real);
    return written != SQLITE_OK ? written : rc;
}

int raRead(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset)
{
    ReadAheadFile* f = readAheadFileOf(file);
    if (f->windowOpen) {
        if (!isInReadAhead(f, amount, offset)) {
            // The buffer moves or the file answers: what is kept goes first.
            const int rc = writeOutKept(f);
            if (rc != SQLITE_OK)
                return rc;
            refillReadAhead(f, amount, offset);
        }
        if (isInReadAhead(f, amount, offset)) {
            std::memcpy(out, f->buffer + (offset - f->bufferStart), size_t(amount));
            return SQLITE_OK;
        }
    }
    return f->real->pMethods->xRead(f->real, out, amount, offset);
}

// A write of any length, in pieces the default VFS takes whole.
int writeInPieces(sqlite3_file* real, const void* data, int amount, sqlite3_int64 offset)
{
    if (amount <= kGatheredWriteBytes)
        return real->pMethods->xWrite(real, data, amount, offset);
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (int done = 0; done < amount;) {
        const int piece = int(std::min<sqlite3_int64>(amount - done, kGatheredWriteBytes));
        if (const int rc = real->pMethods->xWrite(real, bytes + done, piece, offset + done); rc != SQLITE_OK)
            return rc;
        done += piece;
    }
    return SQLITE_OK;
}

int raWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset)
{
    ReadAheadFile* f = readAheadFileOf(file);
    if (isKeepable(f, amount, offset))
        return keepRewrite(f, data, offset);
    const int written = writeOutKept(f);
    if (written != SQLITE_OK)
        return written;
    if (offset < kLogHeaderBytes)
        f->frameBytes = 0;  // the log's header may be new: read it again when needed
    const int rc = writeInPieces(f->real, data, amount, offset);
    if (f->bufferLength == 0)
        return rc;
    if (rc != SQLITE_OK) {
        // What reached the file is unknown: read it again when asked.
        f->bufferLength = 0;
        return rc;
    }
    const sqlite3_int64 from = std::max(offset, f->bufferStart);
    const sqlite3_int64 to = std::min(offset + amount, f->bufferStart + f->bufferLength);
    if (from < to)
        std::memcpy(f->buffer + (from - f->bufferStart), static_cast<const unsigned char*>(data) + (from - offset), size_t(to - from));
    return rc;
}

int raTruncate(sqlite3_file* file, sqlite3_int64 size)
{
    ReadAheadFile* f = readAheadFileOf(file);
    const int written = writeOutKept(f);
    f->bufferLength = 0;
    if (written != SQLITE_OK)
        return written;
    return f->real->pMethods->xTruncate(f->real, size);
}

int raSync(sqlite3_file* file, int flags)
{
    ReadAheadFile* f = readAheadFileOf(file);
    const int written = writeOutKept(f);
    return written != SQLITE_OK ? written : f->real->pMethods->xSync(f->real, flags);
}

int raFileSize(sqlite3_file* file, sqlite3_int64* size)
{
    return readAheadFileOf(file)->real->pMethods->xFileSize(readAheadFileOf(file)->real, size);
}

int raLock(sqlite3_file* file, int level)
{
    ReadAheadFile* f = readAheadFileOf(file);
    const int written = writeOutKept(f);
    return written != SQLITE_OK ? written : f->real->pMethods->xLock(f->real, level);
}

int raUnlock(sqlite3_file* file, int level)
{
    ReadAheadFile* f = readAheadFileOf(file);
    const int written = writeOutKept(f);
    return written != SQLITE_OK ? written : f->real->pMethods->xUnlock(f->real, level);
}

int raCheckReservedLock(sqlite3_file* file, int* out)
{
    return readAheadFileOf(file)->real->pMethods->xCheckReservedLock(readAheadFileOf(file)->real, out);
}

int raFileControl(sqlite3_file* file, int op, void* arg)
{
    ReadAheadFile* f = readAheadFileOf(file);
    const int written = writeOutKept(f);
    return written != SQLITE_OK ? written : f->real->pMethods->xFileControl(f->real, op, arg);
}

int raSectorSize(sqlite3_file* file)
{
    return readAheadFileOf(file)->real->pMethods->xSectorSize(readAheadFileOf(file)->real);
}

int raDeviceCharacteristics(sqlite3_file* file)
{
    return readAheadFileOf(file)->real->pMethods->xDeviceCharacteristics(readAheadFileOf(file)->real);
}

int raShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out)
{
    return readAheadFileOf(file)->real->pMethods->xShmMap(readAheadFileOf(file)->real, region, size, extend, out);
}

int raShmLock(sqlite3_file* file, int offset, int n, int flags)
{
    return readAheadFileOf(file)->real->pMethods->xShmLock(readAheadFileOf(file)->real, offset, n, flags);
}

void raShmBarrier(sqlite3_file* file)
{
    readAheadFileOf(file)->real->pMethods->xShmBarrier(readAheadFileOf(file)->real);
}

int raShmUnmap(sqlite3_file* file, int deleteFlag)
{
    return readAheadFileOf(file)->real->pMethods->xShmUnmap(readAheadFileOf(file)->real, deleteFlag);
}

int raFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out)
{
    ReadAheadFile* f = readAheadFileOf(file);
    *out = nullptr;
    const int written = writeOutKept(f);
    return written != SQLITE_OK ? written : f->real->pMethods->xFetch(f->real, offset, amount, out);
}

int raUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* page)
{
    return readAheadFileOf(file)->real->pMethods->xUnfetch(readAheadFileOf(file)->real, offset, page);
}

// One table per version of the real file's methods, so SQLite asks this
// file for exactly what the real one offers.
constexpr sqlite3_io_methods methodsOfVersion(int version)
{
    sqlite3_io_methods m{};
    m.iVersion = version;
    m.xClose = raClose;
    m.xRead = raRead;
    m.xWrite = raWrite;
    m.xTruncate = raTruncate;
    m.xSync = raSync;
    m.xFileSize = raFileSize;
    m.xLock = raLock;
    m.xUnlock = raUnlock;
    m.xCheckReservedLock = raCheckReservedLock;
    m.xFileControl = raFileControl;
    m.xSectorSize = raSectorSize;
    m.xDeviceCharacteristics = raDeviceCharacteristics;
    if (version >= 2) {
        m.xShmMap = raShmMap;
        m.xShmLock = raShmLock;
        m.xShmBarrier = raShmBarrier;
        m.xShmUnmap = raShmUnmap;
    }
    if (version >= 3) {
        m.xFetch = raFetch;
        m.xUnfetch = raUnfetch;
    }
    return m;
}

const sqlite3_io_methods kReadAheadMethods[3] = {methodsOfVersion(1), methodsOfVersion(2), methodsOfVersion(3)};

bool isReadAheadFile(const sqlite3_file* file)
{
    return file && file->pMethods >= &kReadAheadMethods[0] && file->pMethods <= &kReadAheadMethods[2];
}

int raOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
{
    ReadAheadFile* f = readAheadFileOf(file);
    f->base.pMethods = nullptr;
    f->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + realFileOffset());
    f->real->pMethods = nullptr;
    f->isLog = (flags & SQLITE_OPEN_WAL) != 0;
    f->windowOpen = false;
    f->buffer = nullptr;
    f->bufferStart = 0;
    f->bufferLength = 0;
    f->kept = nullptr;
    f->keptCount = 0;
    f->keptInOrder = true;
    f->frameBytes = 0;
    f->windowFailure = SQLITE_OK;
    const int rc = g_realVfs->xOpen(g_realVfs, name, f->real, flags, outFlags);
    // SQLite closes a file whose methods are set even when the open failed.
    if (f->real->pMethods)
        f->base.pMethods = &kReadAheadMethods[std::clamp(f->real->pMethods->iVersion, 1, 3) - 1];
    return rc;
}

int raDelete(sqlite3_vfs*, const char* name, int syncDir)
{
    return g_realVfs->xDelete(g_realVfs, name, syncDir);
}

int raAccess(sqlite3_vfs*, const char* name, int flags, int* out)
{
    return g_realVfs->xAccess(g_realVfs, name, flags, out);
}

int raFullPathname(sqlite3_vfs*, const char* name, int n, char* out)
{
    return g_realVfs->xFullPathname(g_realVfs, name, n, out);
}

void* raDlOpen(sqlite3_vfs*, const char* name)
{
    return g_realVfs->xDlOpen(g_realVfs, name);
}

void raDlError(sqlite3_vfs*, int n, char* out)
{
    g_realVfs->xDlError(g_realVfs, n, out);
}

void (*raDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void)
{
    return g_realVfs->xDlSym(g_realVfs, handle, symbol);
}

void raDlClose(sqlite3_vfs*, void* handle)
{
    g_realVfs->xDlClose(g_realVfs, handle);
}

int raRandomness(sqlite3_vfs*, int n, char* out)
{
    return g_realVfs->xRandomness(g_realVfs, n, out);
}

int raSleep(sqlite3_vfs*, int microseconds)
{
    return g_realVfs->xSleep(g_realVfs, microseconds);
}

int raCurrentTime(sqlite3_vfs*, double* out)
{
    return g_realVfs->xCurrentTime(g_realVfs, out);
}

int raGetLastError(sqlite3_vfs*, int n, char* out)
{
    return g_realVfs->xGetLastError ? g_realVfs->xGetLastError(g_realVfs, n, out) : 0;
}

int raCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out)
{
    return g_realVfs->xCurrentTimeInt64(g_realVfs, out);
}

int raSetSystemCall(sqlite3_vfs*, const char* name, sqlite3_syscall_ptr call)
{
    return g_realVfs->xSetSystemCall(g_realVfs, name, call);
}

sqlite3_syscall_ptr raGetSystemCall(sqlite3_vfs*, const char* name)
{
    return g_realVfs->xGetSystemCall(g_realVfs, name);
}

const char* raNextSystemCall(sqlite3_vfs*, const char* name)
{
    return g_realVfs->xNextSystemCall(g_realVfs, name);
}

sqlite3_vfs g_readAheadVfs{};

bool registerReadAheadVfs()
{
    sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
    if (!real)
        return false;
    g_realVfs = real;
    sqlite3_vfs& v = g_readAheadVfs;
    v.iVersion = std::min(real->iVersion, 3);
    v.szOsFile = realFileOffset() + real->szOsFile;
    v.mxPathname = real->mxPathname;
    v.zName = "tallora-log-read-ahead";
    v.xOpen = raOpen;
    v.xDelete = raDelete;
    v.xAccess = raAccess;
    v.xFullPathname = raFullPathname;
    v.xDlOpen = raDlOpen;
    v.xDlError = raDlError;
    v.xDlSym = raDlSym;
    v.xDlClose = raDlClose;
    v.xRandomness = raRandomness;
    v.xSleep = raSleep;
    v.xCurrentTime = raCurrentTime;
    v.xGetLastError = raGetLastError;
    if (v.iVersion >= 2)
        v.xCurrentTimeInt64 = raCurrentTimeInt64;
    if (v.iVersion >= 3) {
        v.xSetSystemCall = raSetSystemCall;
        v.xGetSystemCall = raGetSystemCall;
        v.xNextSystemCall = raNextSystemCall;
    }
    return sqlite3_vfs_register(&v, 0) == SQLITE_OK;
}

sqlite3_file* logOf(sqlite3* db)
{
    sqlite3_file* log = nullptr;
    if (!db || sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK)
        return nullptr;
    return log;
}

} // namespace

namespace logreadahead {

const char* vfsName()
{
    static const bool registered = registerReadAheadVfs();
    return registered ? g_readAheadVfs.zName : nullptr;
}

bool setWindow(sqlite3_file* logFile, bool open)
{
    if (!isReadAheadFile(logFile))
        return false;
    ReadAheadFile* f = readAheadFileOf(logFile);
    if (!f->isLog)
        return false;
    if (!open) {
        closeWindow(logFile);
        return true;
    }
    if (!f->windowOpen) {
        f->windowOpen = true;
        f->windowFailure = SQLITE_OK;
        f->frameBytes = 0;
        // Without room for kept rewrites, the window only reads ahead.
        f->kept = static_cast<KeptRewrite*>(sqlite3_malloc64(sizeof(KeptRewrite) * kKeptCapacity));
        f->keptCount = 0;
        f->keptInOrder = true;
    }
    return true;
}

bool setWindow(sqlite3* db, bool open)
{
    return setWindow(logOf(db), open);
}

int closeWindow(sqlite3_file* logFile, bool* hadKept)
{
    if (hadKept)
        *hadKept = false;
    if (!isReadAheadFile(logFile) || !readAheadFileOf(logFile)->isLog)
        return SQLITE_OK;
    ReadAheadFile* f = readAheadFileOf(logFile);
    if (hadKept)
        *hadKept = f->keptCount > 0;
    writeOutKept(f);
    const int failure = f->windowFailure;
    closeWindowOf(f);
    return failure;
}

int closeWindow(sqlite3* db, bool* hadKept)
{
    return closeWindow(logOf(db), hadKept);
}

GatheringCounts gatheringCounts()
{
    return {g_keptRewrites.load(), g_gatheredWrites.load()};
}

void setGatheredWriteHook(GatheredWriteHook hook)
{
    g_gatheredWriteHook.store(hook);
}

} // namespace logreadahead
