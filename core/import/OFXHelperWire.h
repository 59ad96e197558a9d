#pragma once
// What the OFX helper program (tallora-ofx-helper) and the importer that
// starts it share, with no Qt: the parts of a statement, the fields of
// libofx's records the importer reads, the answer a helper writes for its
// parts, and the helper's own work. See OFXHelperProcesses.h for the parent.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
    std::vector<long long> bounds;  // the records' starts, then the last one's end (as qsizetype)
    size_t recordsPerPart = 1;
    std::vector<std::string> paths;  // one file a part
    // Writes part i to its file; false with errno set when it is not written whole.
    bool write(size_t i) const;
};

// The parts as the helper program reads them from a descriptor the importer
// hands it: the file's bytes, the bounds, the part size and the paths. Read
// is checked against the data's size and the bounds against the file's, and
// the parts' file then points into data.
bool writeOfxPartsDescription(int fd, const OfxStatementParts& parts);
bool readOfxPartsDescription(std::string_view data, OfxStatementParts& parts);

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

// One parse of a file by libofx, its callbacks as libofx takes them (the
// data is handed to each): libofx's answer, kOfxNoContext when libofx made
// no context for it.
inline constexpr int kOfxNoContext = -32768;
struct OfxParseCallbacks {
    int (*account)(const OfxAccountData, void*) = nullptr;
    int (*transaction)(const OfxTransactionData, void*) = nullptr;
    int (*status)(const OfxStatusData, void*) = nullptr;
    void* data = nullptr;
};
using OfxFileParse = int (*)(const char* path, const char* dtdFolder, const OfxParseCallbacks* callbacks);

// The parse above by libofx itself, its messages on the standard output
// and error all off (OFXLibofx.cpp): only in the helper program and the
// parser module, which link libofx. The library reaches it through the
// module (see OFXImporter::parserModulePath), so that a start does not
// load libofx.
int parseOfxFileWithLibofx(const char* path, const char* dtdFolder, const OfxParseCallbacks* callbacks);
// The parser module's entry: parseOfxFileWithLibofx.
inline constexpr const char* kOfxParseEntrySymbol = "tallora_ofx_parse_file";

// How a helper misbehaves, for tests of the importer's fallback: killed in
// the middle of its first part's answer, noise instead of an answer, or its
// answer without its last byte.
enum class OfxHelperFault { None, Crash, Garbage, CutShort };

// The helper program's descriptors, as the importer hands them over: the
// parts (writeOfxPartsDescription), and the pipe its answer goes to.
constexpr int kOfxHelperPartsDescriptor = 3;
constexpr int kOfxHelperAnswerDescriptor = 4;

// The helper's work: parts first .. first + count - 1 written and parsed
// by parse with the DTDs of dtdFolder, their answer written to fd; its exit status.
int runOfxHelper(int fd, const OfxStatementParts& parts, size_t first, size_t count, const char* dtdFolder, OfxHelperFault fault,
                 OfxFileParse parse);

namespace ofx_wire {

// ---------------------------------------------------------------------------
// The answer: per part, its events, then the part's end with libofx's answer.
//
//   account      kind 1, flags u8 (bit 0 id valid, bit 1 type valid), type i32, id, name
//   transaction  kind 2, flags u8 (bits 0-5 the texts below valid, bit 6
//                amount valid, bit 7 type valid), amount f64, type i32,
//                fitid, account id, check number, memo, name, payee id
//   status       kind 3, severity valid u8 (0 or 1), severity i32
//   part end     kind 4, result i32
// A text is its length (u16, at most kTextLimit) and its bytes; the text of
// an invalid field is empty. Numbers in this machine's own byte order: the
// helper is a program of this build.

constexpr std::uint8_t kPartEnd = 4;
constexpr size_t kTextLimit = 4096;

template <typename Sink, typename T>
void putValue(Sink& sink, T value)
{
    sink.put(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename Sink>
void putText(Sink& sink, std::string_view text)
{
    const auto size = std::uint16_t(text.size() < kTextLimit ? text.size() : kTextLimit);
    putValue(sink, size);
    sink.put(text.data(), size);
}

template <typename Sink>
void putText(Sink& sink, const OfxText& text)
{
    putText(sink, text.valid ? text.bytes : std::string_view());
}

template <typename Sink>
void putEvent(Sink& sink, const OfxParseEvent& e)
{
    putValue(sink, std::uint8_t(e.kind));
    switch (e.kind) {
    case OfxParseEvent::Kind::Account: {
        const OfxAccountFields& a = e.account;
        putValue(sink, std::uint8_t((a.id.valid ? 1 : 0) | (a.typeValid ? 2 : 0)));
        putValue(sink, std::int32_t(a.type));
        putText(sink, a.id);
        putText(sink, a.id.valid ? a.name : std::string_view());
        break;
    }
    case OfxParseEvent::Kind::Transaction: {
        const OfxTransactionFields& t = e.transaction;
        const OfxText* texts[] = {&t.fitid, &t.accountId, &t.checkNumber, &t.memo, &t.name, &t.payeeId};
        std::uint8_t flags = (t.amountValid ? 0x40 : 0) | (t.typeValid ? 0x80 : 0);
        for (size_t k = 0; k < std::size(texts); ++k)
            flags |= texts[k]->valid ? std::uint8_t(1u << k) : 0;
        putValue(sink, flags);
        putValue(sink, t.amount);
        putValue(sink, std::int32_t(t.type));
        for (const OfxText* text : texts)
            putText(sink, *text);
        break;
    }
    case OfxParseEvent::Kind::Status:
        putValue(sink, std::uint8_t(e.status.severityValid ? 1 : 0));
        putValue(sink, std::int32_t(e.status.severity));
        break;
    }
}

template <typename Sink>
void putPartEnd(Sink& sink, int result)
{
    putValue(sink, kPartEnd);
    putValue(sink, std::int32_t(result));
}

} // namespace ofx_wire
