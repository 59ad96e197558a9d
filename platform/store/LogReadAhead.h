#pragma once
// A thin SQLite VFS over the default one, for the store's read-write
// connection. Every file call goes to the default VFS's file unchanged,
// except reads of a write-ahead log while a read-ahead window is open on it:
// they are served from a buffer filled by one large read of the log, so a
// commit that reads back thousands of consecutive frames (to rewrite their
// checksums) does one read per few megabytes instead of one per frame.
//
// Writes always go to the file first and then patch the buffer (the buffer
// never holds anything the file does not); a failed write, a truncate, a
// close and the end of the window drop it. A read that reaches past the end
// of the file goes to the file, so it ends exactly as a plain read would.
// Open the window only while the connection holds the log's write lock
// (inside a write transaction), when no other connection changes the log.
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

// The window for one scope, closed whatever the scope's result.
class Window {
public:
    explicit Window(sqlite3* db) : m_db(db), m_open(setWindow(db, true)) {}
    ~Window()
    {
        if (m_open)
            setWindow(m_db, false);
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    bool isOpen() const { return m_open; }

private:
    sqlite3* m_db;
    bool m_open;
};

} // namespace logreadahead
