#pragma once
// The SQL form of the store's queries and values, shared by the context's
// fetches, aggregates and saves. Values never enter the SQL text: each one
// becomes a "?" with its value appended to the bindings.
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectModel.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

class PersistentStore;
struct sqlite3_stmt;

namespace storesql {
// An identifier (table or column name) quoted for SQL.
QString quoted(const QString& identifier);
// A column of the current row read as the attribute's type; invalid for NULL.
QVariant readColumn(sqlite3_stmt* st, int col, AttributeType type);
// A list of texts as stored: a compact JSON array.
QByteArray stringListText(const QStringList& list);
// A value as the store binds it, handed to to.null(), to.integer(qint64),
// to.real(double), to.blob(QByteArray) or to.text(QByteArray, UTF-8): one
// switch for every way a value is bound.
template <class To>
auto bindAs(const QVariant& v, To&& to)
{
    if (!v.isValid() || v.isNull())
        return to.null();
    switch (v.typeId()) {
    case QMetaType::Bool:
        return to.integer(v.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return to.integer(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return to.real(v.toDouble());
    case QMetaType::QByteArray:
        return to.blob(v.toByteArray());
    case QMetaType::QStringList:
        return to.text(stringListText(v.toStringList()));
    default:
        return to.text(v.toString().toUtf8());
    }
}
// Binds a value; text and blobs are copied by SQLite.
int bindValue(sqlite3_stmt* st, int idx, const QVariant& v);
// Normalises an attribute value to the stored type before binding.
QVariant storedForm(const QVariant& v, AttributeType type);
// The case-folded text, exactly as QString::toCaseFolded gives it; plain
// ASCII (every GID) is folded here without the Unicode tables.
QString folded(const QString& text);
} // namespace storesql

// Turns a predicate on one entity into a WHERE condition over the alias of
// its table, appending the bound values to binds in textual order.
class SqlTranslator {
public:
    SqlTranslator(const PersistentStore& store, std::vector<QVariant>& binds) : m_store(store), m_binds(binds) {}

    QString translate(const Predicate& p, const EntityDescription* e, const QString& alias);
    // False once any part of a predicate could not be understood.
    bool ok() const { return m_ok; }
    QString nextAlias() { return QStringLiteral("t") + QString::number(++m_aliasCounter); }
    // The fetch reads the table under alias without its indexes (FetchRequest::
    // scansTable): an alternative of an OR that compares one of its to-ones
    // with objects, asks any() of a to-many or, beside such alternatives,
    // tests only the row's numbers, is written as the row keys the to-one's
    // index, the destination's indexes or the table's own find, so that
    // SQLite can read every alternative through the row keys.
    void setScannedAlias(const QString& alias) { m_scannedAlias = alias; }

private:
    QString fail(const QString& why);
    QString bind(const QVariant& v);
    QString entityIds(const std::vector<const EntityDescription*>& entities, int table = -1);
    QString objectMatch(const QString& pkExpr, const QString& entExpr, const ManagedObject* o);
    QString translateCompare(const Predicate::Node& n, const EntityDescription* e, const QString& alias, const QStringList& path);
    QString objectOperandSql(const Predicate::Node& n, const QString& pkExpr, const QString& entExpr);
    QString translateAny(const Predicate::Node& n, const EntityDescription* e, const QString& alias);
    // Whether an alternative over alias is written as row keys (setScannedAlias).
    bool readsByKeys(const QString& alias) const;
    // Whether the predicate compares only the row's own numbers (no text, no relationship).
    static bool testsNumbersOnly(const Predicate& p, const EntityDescription* e);

    const PersistentStore& m_store;
    std::vector<QVariant>& m_binds;
    bool m_ok = true;
    int m_aliasCounter = 0;
    QString m_scannedAlias;
    int m_orDepth = 0;
    int m_notDepth = 0;
};
