#pragma once
// Reading what a drag carries. Another program can drop anything under one
// of our types, so every count and length is checked against the bytes that
// are there before anything is made of it: the stream's own readers reserve
// what the first bytes say (four letters of text read as 1.7 billion items).
// Each answers none when the data is not whole, is cut or runs on.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace dropped_data {

// A QStringList, a QList<qint64> and a QString as QDataStream writes them
// (its default version and byte order).
std::optional<QStringList> stringList(const QByteArray& data);
std::optional<QList<qint64>> numberList(const QByteArray& data);
std::optional<QString> string(const QByteArray& data);

} // namespace dropped_data
