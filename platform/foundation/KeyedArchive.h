#pragma once
// Keyed archives: a tree of values (bool, integer, double, text, data, Date,
// lists and dictionaries of these) turned into bytes and back, and a
// dictionary of such values kept in a file that is always written whole.
//
// The byte form starts with the magic "TLKA" and a format version; decoding
// checks every length against the bytes that are really there, so a damaged
// or foreign file is refused, never half-read.
#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <optional>

class KeyedArchive {
public:
    // The archive of one root value. Unsupported value types are archived as
    // their text.
    static QByteArray archivedDataWithRootObject(const QVariant& root);
    // The root value of an archive; nothing when the bytes are not a valid archive.
    static std::optional<QVariant> unarchiveObjectWithData(const QByteArray& data);

    // Writes the dictionary to the file whole (temporary file, then rename).
    // On failure the previous file stays as it was and error (when given) says why.
    static bool archiveRootObject(const QVariantMap& dictionary, const QString& path, Error* error = nullptr);
    // The dictionary stored in the file; nothing when it is missing, unreadable
    // or not a dictionary archive (the reason in error when given).
    static std::optional<QVariantMap> unarchiveObjectWithFile(const QString& path, Error* error = nullptr);

    // Dates travel in QVariants as this type.
    static QVariant dateValue(const Date& d) { return QVariant::fromValue(d); }

    static inline const QString kErrorDomain = QStringLiteral("KeyedArchiveErrorDomain");
    enum ErrorCode { ReadFailed = 1, WriteFailed = 2, BadFormat = 3 };
};

// An archive read piece by piece, for long lists of dictionaries that are
// read straight into records rather than into a tree of values first. The
// same checks as unarchiveObjectWithData apply; after a read fails, every
// later one fails too.
class KeyedArchiveReader {
public:
    explicit KeyedArchiveReader(const QByteArray& data);
    ~KeyedArchiveReader();
    KeyedArchiveReader(const KeyedArchiveReader&) = delete;
    KeyedArchiveReader& operator=(const KeyedArchiveReader&) = delete;

    // The next value is a list (a dictionary): its number of elements
    // (entries); nothing, and a failed reader, when something else comes.
    // end() closes it once its elements are read.
    std::optional<quint32> beginList();
    std::optional<quint32> beginDictionary();
    void end();
    // A dictionary's next key; its value follows.
    std::optional<QString> key();
    // The next value whole.
    std::optional<QVariant> value();

    bool failed() const;
    // Every byte read and nothing failed.
    bool atEnd() const;

    class Cursor;

private:
    std::optional<quint32> begin(quint8 tag);

    QByteArray m_data;
    std::unique_ptr<Cursor> m_cursor;
    int m_depth = 0;
};
