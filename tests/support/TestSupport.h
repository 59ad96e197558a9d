#pragma once
// Helpers shared by every test executable.
#include <QByteArray>
#include <QString>
#include <cstdio>
#include <chrono>
#include <functional>
#include <ostream>
#include <vector>

// Lets GoogleTest print texts in failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace testsupport {

// Spins the Qt event loop until cond() holds or the timeout passes (by
// default one that only a hang reaches, on however loaded a machine).
// Answers whether the condition held.
bool spinUntil(const std::function<bool()>& cond, std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Spins the event loop for the given time.
void spinFor(std::chrono::milliseconds duration);

// The per-run home folder the test main set up (HOME and the XDG folders point inside it).
QString testHome();

// Unsets every XDG_ variable of this process and the ones that move the
// program's own folders (TALLORA_DATA_DIR, TALLORA_RESOURCES).
void clearCallersFolders();

// Points HOME and every XDG folder of this process inside home (made when
// missing): nothing it keeps lands in the real home folder.
void useHomeFolder(const QString& home);

// A fresh, empty folder inside the test home.
QString freshFolder(const QString& name);

// Three modules that do not serve (platform::moduleEntry), each with what its
// log line says: one absent, a file that is not a library, and a library
// without the entry (libraryWithoutEntry, one of ours).
struct BrokenModule {
    const char* name;
    QString path;
    const char* logged;
};
std::vector<BrokenModule> brokenModules(const QString& libraryWithoutEntry);

// A PDF of two A6 pages at 72 dots an inch, the first filled red, the second blue.
QByteArray twoPagePdf();

// Writes the user's configuration file of this run's home so that every
// service address the deployment configures (each key ending in "Host",
// "URL" or "Address" with a value) names 127.0.0.1 instead: nothing a test,
// or a program a test starts, does resolves or contacts another name. Ports
// point at the discard port, where nothing listens; tests that need a peer
// set the address of their own local server above this file.
void pinServiceHostsToLoopback();

// What the process writes to stderr from construction to text(). With
// withLogs, the log switch is on meanwhile (and set back after).
class StderrCapture {
public:
    explicit StderrCapture(bool withLogs = false);
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    // Ends the capture; everything written since construction.
    QByteArray text();

private:
    void restore();
    QString m_path;
    int m_saved = -1;
    FILE* m_file = nullptr;
    bool m_logsWereOn = false;
    bool m_withLogs = false;
};

} // namespace testsupport
