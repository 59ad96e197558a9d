#pragma once
// The parts of a long OFX statement parsed at once, each run of consecutive
// parts in a helper process forked from this one. libofx keeps each parse's
// tree in process-wide globals, so two parses cannot run at once in one
// process; a forked child has globals of its own. A fork, rather than a
// program of our own started afresh: the child needs nothing found on disk,
// runs the very libofx and DTDs of this process and has the file's bytes
// already.
//
// The child writes its part files and runs libofx, nothing else: no Qt, no
// logging, no stdio (its standard output and error go to /dev/null, libofx's
// messages are off), its termination signals back to their default, libofx's
// working copies in the parts' folder. Its callbacks write the fields the
// importer reads, in a compact form, through a pipe; each part's events end
// with libofx's answer for the part; the child ends with _exit.
//
// The parent reads every pipe as the answers come and takes a part once its
// answer is whole. A part gets nothing when its helper failed first: it did
// not start, ended (by a signal or not) before the part's end, went quiet
// for kStallSeconds, or wrote anything but well-formed answers for its
// parts; the caller then parses the part itself. An answer is untrusted
// input: every kind, flag and length is checked against what was read, and
// a part is taken whole or not at all.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include <sys/types.h>

struct OfxAccountData;
struct OfxTransactionData;
struct OfxStatusData;

// A text of a libofx record: the bytes libofx left in its field (up to the
// field's end mark, at most 4096 bytes), with the field's valid flag. A valid
// text never has null data, even when empty.
struct OfxText {
    bool valid = false;
    std::string_view bytes;
};

// A long bank or card statement cut into parts, each a whole statement: what
// precedes the first record, the part's records, what follows the last one.
// A part holds each record on one line where that reads the same (libofx
// writes every line it reads with a system call of its own).
struct OfxStatementParts {
    std::string_view file;
    std::vector<qsizetype> bounds;  // the records' starts, then the last one's end
    size_t recordsPerPart = 1;
    std::vector<QByteArray> paths;  // one file a part
    // Writes part i to its file with open, write and close only (a helper
    // process can); false with errno set when it is not written whole.
    bool write(size_t i) const;
};

// The fields of libofx's records the importer reads.
struct OfxAccountFields {
    OfxText id;             // the name is read when the id is valid
    std::string_view name;
    bool typeValid = false;
    int type = 0;
};
struct OfxTransactionFields {
    OfxText fitid, accountId, checkNumber, memo, name, payeeId;
    bool amountValid = false;
    double amount = 0;
    bool typeValid = false;
    int type = 0;
};
struct OfxStatusFields {
    bool severityValid = false;
    int severity = 0;
    // A status of severity ERROR: the file fails to load.
    bool isError() const;
};

OfxAccountFields ofxFieldsOf(const OfxAccountData& data);
OfxTransactionFields ofxFieldsOf(const OfxTransactionData& data);
OfxStatusFields ofxFieldsOf(const OfxStatusData& data);

// One callback of a parse, with its fields (those of its kind).
struct OfxParseEvent {
    enum class Kind : std::uint8_t { Account = 1, Transaction = 2, Status = 3 };
    Kind kind = Kind::Status;
    OfxAccountFields account;
    OfxTransactionFields transaction;
    OfxStatusFields status;
};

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
    // dtdFolder, libofx's working copies in tempFolder. No other libofx call
    // may run in this process meanwhile: each child starts from a copy of
    // libofx's state. parts must outlive this object.
    OFXHelperProcesses(const OfxStatementParts& parts, const QByteArray& dtdFolder, const QByteArray& tempFolder, size_t processes);
    // Ends and reaps any helper still running.
    ~OFXHelperProcesses();
    OFXHelperProcesses(const OFXHelperProcesses&) = delete;
    OFXHelperProcesses& operator=(const OFXHelperProcesses&) = delete;

    // Reads the helpers' answers (all of them, as they come) until the
    // part's answer is whole or its helper failed; what it gave for the part.
    const OfxHelperPart& waitForPart(size_t index);
    // Why the part's helper failed (empty when it did not).
    QString failure(size_t index) const;

    // One part's answer read from the front of bytes into out (whose answer
    // it leaves alone), with the bytes it used; Short when bytes end before
    // the part does.
    enum class Reading { Whole, Short, Malformed };
    static Reading readPart(QByteArrayView bytes, qsizetype& used, OfxHelperPart& out);
    // The answer a helper writes for these parts (their results and events).
    static QByteArray answerOf(const std::vector<OfxHelperPart>& parts);

    // How a helper misbehaves, for tests of the parent's fallback: killed in
    // the middle of its first part's answer, noise instead of an answer, or
    // its answer without its last byte.
    enum class Fault { None, Crash, Garbage, CutShort };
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
    void start(Helper& helper, const OfxStatementParts& parts, const QByteArray& dtdFolder, const std::vector<char*>& environment);
    // One wait of at most a second on the helpers' pipes, reading what came.
    void pump();
    void takeWholeParts(Helper& helper);
    void ended(Helper& helper);
    void fail(Helper& helper, const QString& why);
    // Reaps the helper (ending it first when kill); why it ended, if not with status 0.
    QString reap(Helper& helper, bool kill);

    std::vector<Helper> m_helpers;
    std::vector<OfxHelperPart> m_parts;
    std::vector<size_t> m_helperOfPart;
    qint64 m_answerLimit = 0;
};
