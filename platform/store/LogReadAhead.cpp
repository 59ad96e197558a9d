#include "platform/store/LogReadAhead.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

namespace {

// One refill: a few hundred frames of a 4 KiB-page log.
constexpr sqlite3_int64 kReadAheadBytes = 4 * 1024 * 1024;

// The file object SQLite allocates for this VFS: this header, then the
// default VFS's own file object (at realFileOffset()).
struct ReadAheadFile {
    sqlite3_file base;
    sqlite3_file* real;
    bool isLog;
    bool windowOpen;
    unsigned char* buffer;      // kReadAheadBytes, while the window is open
    sqlite3_int64 bufferStart;  // file offset of buffer[0]
    sqlite3_int64 bufferLength; // bytes of buffer that mirror the file; 0 when empty
};

constexpr int realFileOffset()
{
    return int((sizeof(ReadAheadFile) + 7) & ~size_t(7));
}

sqlite3_vfs* g_realVfs = nullptr;

ReadAheadFile* readAheadFileOf(sqlite3_file* f)
{
    return reinterpret_cast<ReadAheadFile*>(f);
}

void dropReadAhead(ReadAheadFile* f)
{
    sqlite3_free(f->buffer);
    f->buffer = nullptr;
    f->bufferStart = 0;
    f->bufferLength = 0;
}

// Fills the buffer from offset with one read of the real file, clipped by its
// size; false when [offset, offset + amount) is not wholly in the file or the
// read fails, and the caller then reads the file itself.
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

bool isInReadAhead(const ReadAheadFile* f, int amount, sqlite3_int64 offset)
{
    return f->bufferLength > 0 && offset >= f->bufferStart && offset + amount <= f->bufferStart + f->bufferLength;
}

int raClose(sqlite3_file* file)
{
    ReadAheadFile* f = readAheadFileOf(file);
    dropReadAhead(f);
    f->windowOpen = false;
    return f->real->pMethods->xClose(f->real);
}

int raRead(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset)
{
    ReadAheadFile* f = readAheadFileOf(file);
    if (f->windowOpen && (isInReadAhead(f, amount, offset) || refillReadAhead(f, amount, offset))) {
        std::memcpy(out, f->buffer + (offset - f->bufferStart), size_t(amount));
        return SQLITE_OK;
    }
    return f->real->pMethods->xRead(f->real, out, amount, offset);
}

int raWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset)
{
    ReadAheadFile* f = readAheadFileOf(file);
    const int rc = f->real->pMethods->xWrite(f->real, data, amount, offset);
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
    f->bufferLength = 0;
    return f->real->pMethods->xTruncate(f->real, size);
}

int raSync(sqlite3_file* file, int flags)
{
    return readAheadFileOf(file)->real->pMethods->xSync(readAheadFileOf(file)->real, flags);
}

int raFileSize(sqlite3_file* file, sqlite3_int64* size)
{
    return readAheadFileOf(file)->real->pMethods->xFileSize(readAheadFileOf(file)->real, size);
}

int raLock(sqlite3_file* file, int level)
{
    return readAheadFileOf(file)->real->pMethods->xLock(readAheadFileOf(file)->real, level);
}

int raUnlock(sqlite3_file* file, int level)
{
    return readAheadFileOf(file)->real->pMethods->xUnlock(readAheadFileOf(file)->real, level);
}

int raCheckReservedLock(sqlite3_file* file, int* out)
{
    return readAheadFileOf(file)->real->pMethods->xCheckReservedLock(readAheadFileOf(file)->real, out);
}

int raFileControl(sqlite3_file* file, int op, void* arg)
{
    return readAheadFileOf(file)->real->pMethods->xFileControl(readAheadFileOf(file)->real, op, arg);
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
    return readAheadFileOf(file)->real->pMethods->xFetch(readAheadFileOf(file)->real, offset, amount, out);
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
    if (!open)
        dropReadAhead(f);
    f->windowOpen = open;
    return true;
}

bool setWindow(sqlite3* db, bool open)
{
    sqlite3_file* log = nullptr;
    if (!db || sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK)
        return false;
    return setWindow(log, open);
}

} // namespace logreadahead
