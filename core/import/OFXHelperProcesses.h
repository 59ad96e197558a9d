#pragma once
// The parts of a long OFX statement parsed at once, each run of consecutive
// parts in a helper process. libofx keeps each parse's tree in process-wide
// globals, so two parses cannot run at once in one process; a helper has
// globals of its own. A helper is our own small program, tallora-ofx-helper,
// built beside this library, started with posix_spawn: a fork would copy this
// process's whole memory map, which with a large book held takes longer than
// the parse (about 30 µs a megabyte, and once for each helper, one after
// another), where starting a program costs the same whatever this process
// holds.
//
// The helper gets the file's bytes and the parts (writeOfxPartsDescription)
// through a memory file on descriptor 3, its answer's pipe on descriptor 4,
// and nothing else: its standard streams are /dev/null, its signals at their
// defaults, libofx's messages off, libofx's working copies in the parts'
// folder (TMPDIR). It writes its part files and runs libofx; its callbacks
// write the fields the importer reads, in a compact form, through the pipe;
// each part's events end with libofx's answer for the part.
//
// The parent reads every pipe as the answers come and takes a part once its
// answer is whole. A part gets nothing when its helper failed first: it did
// not start (no helper program beside the library, among others), ended (by
// a signal or not) before the part's end, went quiet for kStallSeconds, or
// wrote anything but well-formed answers for its parts; the caller then
// parses the part itself. An answer is untrusted input: every kind, flag and
// length is checked against what was read, and a part is taken whole or not
// at all.
#include "core/import/OFXHelperWire.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

// What a helper gave for one part.
struct OfxHelperPart {
    bool parsed = false;  // its answer for the part came whole
    int result = -1;      // libofx's answer for the part
    std::vector<OfxParseEvent> events;  // their texts point into answer
    QByteArray answer;
};

class OFXHelperProcesses {
public:
    static constexpr int kStallSeconds = 20;

    // Starts `processes` helpers over the parts (at most one a part), each
    // writing and parsing a run of consecutive parts with the DTDs of
    // dtdFolder, libofx's working copies in tempFolder.
    OFXHelperProcesses(const OfxStatementParts& parts, const QByteArray& dtdFolder, const QByteArray& tempFolder, size_t processes);
    // Ends and reaps any helper still running.
    ~OFXHelperProcesses();
    OFXHelperProcesses(const OFXHelperProcesses&) = delete;
    OFXHelperProcesses& operator=(const OFXHelperProcesses&) = delete;

    // Reads the helpers' answers (all of them, as they come) until the
    // part's answer is whole or its helper failed; what it gave for the part.
    const OfxHelperPart& waitForPart(size_t index);
    // Waiting ends at the deadline (a wall-clock limit on the whole parse:
    // some broken files keep libofx busy for minutes) or within a tenth of a
    // second of stop answering true: every helper still running is ended
    // then, and its parts get nothing.
    void setLimits(std::chrono::steady_clock::time_point deadline, std::function<bool()> stop);
    bool timedOut() const { return m_timedOut; }
    bool stopped() const { return m_stopped; }
    // Why the part's helper failed (empty when it did not).
    QString failure(size_t index) const;

    // One part's answer read from the front of bytes into out (whose answer
    // it leaves alone), with the bytes it used; Short when bytes end before
    // the part does.
    enum class Reading { Whole, Short, Malformed };
    static Reading readPart(QByteArrayView bytes, qsizetype& used, OfxHelperPart& out);
    // The answer a helper writes for these parts (their results and events).
    static QByteArray answerOf(const std::vector<OfxHelperPart>& parts);

    using Fault = OfxHelperFault;
    static void setFaultForTesting(Fault fault);

private:
    struct Helper {
        pid_t pid = -1;
        int fd = -1;
        size_t firstPart = 0;
        size_t parts = 0;
        size_t partsRead = 0;
        QByteArray pending;  // read, not yet a whole part
        std::chrono::steady_clock::time_point heard;
        QString failure;
    };
    // What every helper is started with.
    struct Launch {
        const std::string& program;
        const QByteArray& dtdFolder;
        int description;  // the parts (writeOfxPartsDescription)
        const std::vector<char*>& environment;
    };
    void start(Helper& helper, const Launch& launch);
    // One wait of at most timeoutMs on the helpers' pipes, reading what came.
    void pump(int timeoutMs);
    // Ends every helper still running, for why.
    void failAll(const QString& why);
    void takeWholeParts(Helper& helper);
    void ended(Helper& helper);
    void fail(Helper& helper, const QString& why);
    // Reaps the helper (ending it first when kill); why it ended, if not with status 0.
    QString reap(Helper& helper, bool kill);

    std::vector<Helper> m_helpers;
    std::vector<OfxHelperPart> m_parts;
    std::vector<size_t> m_helperOfPart;
    qint64 m_answerLimit = 0;
    std::chrono::steady_clock::time_point m_deadline = std::chrono::steady_clock::time_point::max();
    std::function<bool()> m_stop;
    bool m_timedOut = false;
    bool m_stopped = false;
};
