#pragma once
// A thin SQLite VFS over the default one, for the store's read-write
// connection. Every file call goes to the default VFS's file unchanged,
// except writes longer than the default VFS takes in one call (it writes
// under 128 KiB and reports a longer write's rest as a full disk), which go
// in pieces, and calls on a write-ahead log while a window is open on it:
//
// - Reads are served from a buffer filled by one large read of the log, so a
//   commit that reads back thousands of consecutive frames (to rewrite their
//   checksums) does one read per few megabytes instead of one per frame.
// - A rewrite of a frame header already in the log and in that buffer (the
//   24 bytes a commit writes back with each frame's new checksums) is patched
//   into the buffer, kept, and answered at once; the kept rewrites go to the
//   file together, in offset order, as large writes of the buffer's span (a
//   few dozen a buffer, against one a frame). They go out before any other
//   call on the log returns (any other write, a read the buffer cannot
//   serve, a sync, a truncate, a file control, a lock change, a close), when
//   the window closes, and within the very write that rewrites the commit
//   frame's header (the frame that carries the database size): that write
//   answers the result of all of them, so a failure reaches SQLite before its
//   COMMIT returns and the commit fails instead of being reported as done.
//   Appended frames never wait.
//
// The buffer never holds anything the file will not: what is not yet written
// out is kept and goes out before anything else reaches the log. A failed
// write, a truncate, a close and the end of the window drop the buffer. A
// read that reaches past the end of the file goes to the file, so it ends
// exactly as a plain read would. Open the window only while the connection
// holds the log's write lock (inside a write transaction), when no other
// connection changes the log.
//
// Not thread-safe beyond SQLite's own rule: one connection, one thread.
struct sqlite3;
struct sqlite3_file;

namespace logreadahead {

// The VFS's name for sqlite3_open_v2, registered on first use (never as the
// default). Null when it could not be registered: open with the default.
const char* vfsName();

// Opens or closes the window on the log of db's main database. Answers false,
// caching nothing, when that log is not open through this VFS.
bool setWindow(sqlite3* db, bool open);
// The same on one file opened through this VFS as a log.
bool setWindow(sqlite3_file* logFile, bool open);

// Closes the window as setWindow(.., false) does and answers whether every
// header rewrite it kept reached the file: SQLITE_OK, or the code of the
// first write of kept rewrites in the window that failed (then the log's
// checksums may be those of no commit, and a commit made in the window must
// not be reported as done). SQLITE_OK too when the log is not this VFS's.
// hadKept: whether rewrites were still kept when it closed (a commit's
// rewrites normally go out with its commit frame's header).
int closeWindow(sqlite3* db, bool* hadKept = nullptr);
int closeWindow(sqlite3_file* logFile, bool* hadKept = nullptr);

// The window for one scope, closed whatever the scope's result.
class Window {
public:
    explicit Window(sqlite3* db) : m_db(db), m_open(setWindow(db, true)) {}
    ~Window() { close(); }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    bool isOpen() const { return m_open; }
    // Closes it now; the result of closeWindow (SQLITE_OK when not open).
    int close(bool* hadKept = nullptr)
    {
        if (hadKept)
            *hadKept = false;
        if (!m_open)
            return 0;
        m_open = false;
        return closeWindow(m_db, hadKept);
    }

private:
    sqlite3* m_db;
    bool m_open;
};

// What the kept rewrites cost and a way to make their writing fail, for
// tests. Counts run over every file of this VFS since the program started.
struct GatheringCounts {
    long long keptRewrites = 0;  // header rewrites answered without a write
    long long gatheredWrites = 0; // real writes that wrote kept rewrites out
};
GatheringCounts gatheringCounts();

// One real write of kept rewrites about to be made.
struct GatheredWrite {
    long long ordinal;       // 1 for the first such write of the program
    long long offset;        // where in the log, and how many bytes
    int amount;
    bool carriesCommitFrame; // it writes the header of a commit frame
};
// Called before each such write; a result other than SQLITE_OK fails the
// write with that code without writing anything. Null: none (the default).
using GatheredWriteHook = int (*)(const GatheredWrite&);
void setGatheredWriteHook(GatheredWriteHook hook);

} // namespace logreadahead
