#pragma once
// One running program per data folder.
//
// The first start locks a file in the folder and listens on a local
// socket that only this user can reach (a user-only runtime folder, a socket
// readable by its owner alone, and every peer's user checked). A later start
// finds the lock taken, hands its arguments to the running program over that
// socket and is told to end. The lock is the system's lock on the open file
// (flock), so it ends with the process however the process ends: a program
// that died (killed, crashed) blocks no start, and taking the lock writes
// nothing that must reach the disk. A socket file such a program left behind
// is taken over too.
//
// Hand-over message: the line "TALLORA-HANDOVER 1", then one line per argument
// (percent-encoded, so any path fits on a line), then an empty line. The
// running program answers "OK". Anything else is refused and logged.
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QLocalServer;

namespace platform {

class SingleInstance : public QObject {

public:
    enum class Outcome {
        Primary,     // this program is the only one on the folder
        HandedOver,  // another one runs; it took the arguments; end now
        Unguarded,   // the folder cannot hold a lock (it cannot be written); go on
        Failed,      // another one holds the lock but did not answer; end now
    };

    // folder: the data folder. The guard lasts as long as the object.
    explicit SingleInstance(const QString& folder);
    ~SingleInstance() override;

    // Takes the folder or hands the arguments over. onHandOver runs on the
    // main thread with the arguments of each later start.
    Outcome acquire(const QStringList& arguments, std::function<void(const QStringList&)> onHandOver);

    // After the data folder was replaced by another one at the same path:
    // lets the old folder's lock go and takes the lock in the folder now there.
    bool retakeLock();
    // The guard that holds the program's data folder, if any.
    static SingleInstance* active();

    // The lock file and the socket that belong to a folder.
    static QString lockFilePath(const QString& folder);
    static QString serverName(const QString& folder);

    // How long a later start waits for the running one to answer (ms).
    static constexpr int kHandOverTimeoutMs = 10000;

private:
    // Taken: this object holds the folder's lock. Held: another program does.
    // Impossible: the folder cannot hold one (it cannot be written, or the
    // file system has no locks).
    enum class Lock { Taken, Held, Impossible };
    Lock takeLock();
    void releaseLock();
    bool listen();
    bool handOver(const QStringList& arguments);
    void onConnection();

    QString m_folder;
    int m_lockFd = -1;
    std::unique_ptr<QLocalServer> m_server;
    std::function<void(const QStringList&)> m_onHandOver;
};

} // namespace platform
