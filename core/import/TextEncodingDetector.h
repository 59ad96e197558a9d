#pragma once
// The character encoding of an import file, settled by the re-encoding test:
// the first candidate of an ordered list that decodes the file's bytes and
// encodes the text back to the very same bytes is taken. ICU's converters run
// strictly (invalid or unmappable input fails the candidate; nothing is ever
// substituted). The bytes are read once by the caller and every candidate is
// decoded from memory; a caller that finds a candidate unusable later asks
// again, resuming the list after it.
//
// NSStringEncodingDetector is the family of byte-level validity scanners, one
// table row per encoding, with the operation that lists every encoding whose
// scanner accepts a whole buffer. The importers rely on the re-encoding test
// alone; the scanners are offered for callers that want a cheap first opinion.
// Everything here is free of state and safe on any thread.
#include "core/foundation/StringExtensions.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class TextEncodingDetector {
public:
    // The CSV importer's candidates: ASCII, UTF-8, Shift_JIS, UTF-16LE
    // without mark, UTF-16 with mark, Windows-1252, EUC-JP, ISO-2022-JP,
    // Mac OS Roman, ISO Latin 1, and the closing None.
    static const std::vector<TextEncoding>& csvCandidateEncodings();

    struct Detected {
        TextEncoding encoding = TextEncoding::None;
        QString text;  // the bytes decoded in that encoding (a UTF-8 mark dropped)
    };
    // The first candidate after continueAfter (None: from the start) that
    // passes the re-encoding test, with its text. A continueAfter that is not
    // in the list skips every candidate. None when nothing passes.
    static Detected detectText(const QByteArray& data, TextEncoding continueAfter,
                               const std::vector<TextEncoding>& candidates = csvCandidateEncodings());
    static TextEncoding detectEncoding(const QByteArray& data, TextEncoding continueAfter,
                                       const std::vector<TextEncoding>& candidates = csvCandidateEncodings())
    {
        return detectText(data, continueAfter, candidates).encoding;
    }

    // The text when the bytes pass the re-encoding test in that encoding.
    static std::optional<QString> reencodingTest(const QByteArray& data, TextEncoding encoding);
    // Strict decoding and encoding as the test does them: UTF-8 drops a
    // leading mark; UTF-16 with mark reads the order its mark names (big
    // endian without one) and writes its mark and little-endian units back.
    static std::optional<QString> decode(const QByteArray& data, TextEncoding encoding);
    static std::optional<QByteArray> encode(const QString& text, TextEncoding encoding);
};

class NSStringEncodingDetector {
public:
    // A scanner of the buffer for that encoding number; null for a number
    // without a scanner (scanners exist for 1-15, 21 and 30).
    static std::unique_ptr<NSStringEncodingDetector> detectorWithData(const QByteArray& data, quint64 encoding);
    // Every number among 1-15, 21, 30 (in that order) whose scanner accepts the whole buffer.
    static QList<quint64> validEncodingsForData(const QByteArray& data);

    // One valid sequence consumed: true. At the end: false with *endReached set.
    bool advance(bool* endReached);
    // Whether the whole buffer consists of valid sequences (an empty one does).
    bool acceptData();
    qsizetype curPosition() const { return m_position; }
    quint64 encoding() const { return m_encoding; }

    struct Rule;  // one row of the scanner table

private:
    NSStringEncodingDetector(const QByteArray& data, quint64 encoding, const Rule& rule);
    bool isValidSequence(const uchar* p, qsizetype maxLength, qsizetype* toSkip);
    bool isValidUnicode(const uchar* p, qsizetype maxLength, qsizetype* toSkip);
    bool isValidISO2022JP(const uchar* p, qsizetype maxLength, qsizetype* toSkip);

    quint64 m_encoding;
    QByteArray m_data;
    const Rule& m_rule;
    qsizetype m_position = 0;
    qsizetype m_eofPos = 0;
    // UTF-16: the mark has been examined, the order it names, 32-bit units.
    bool m_swapTested = false;
    bool m_swapBytes = false;
    bool m_isUTF32 = false;
    // ISO-2022-JP: 0 ASCII, 1 JIS-Roman, 2 JIS C 6226-1978, 3 JIS X 0208-1983.
    quint32 m_currentEscEncoding = 0;
};
