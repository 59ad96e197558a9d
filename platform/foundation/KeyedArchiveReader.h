#pragma once
// An archive (see KeyedArchive.h) read piece by piece, for long lists of
// dictionaries that are read straight into records rather than into a tree
// of values first. The same checks as KeyedArchive::unarchiveObjectWithData
// apply; after a read fails, every later one fails too.
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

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
