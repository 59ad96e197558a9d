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
