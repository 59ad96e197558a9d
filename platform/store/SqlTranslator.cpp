/*
 * Reads and binds SQLite values and turns a predicate tree into the text of a WHERE condition.
 * translate walks the tree, handing comparisons to translateCompare and to-many tests to
 * translateAny; tests on other entities become subqueries under fresh aliases. The text and the
 * list of bound values grow side by side, so values must be appended in the order their parameters
 * stand in the text. The OR and NOT depths, with the scanned alias, decide whether a test is
 * written through row keys. A part that cannot be expressed becomes a false constant and clears
 * the flag behind ok().
 */
#include "platform/store/SqlTranslator.h"

#include "platform/foundation/LogSink.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/PersistentStore.h"
#include "platform/store/TextSearchIndex.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <sqlite3.h>

namespace storesql {

// A double quote inside the name is doubled so that it cannot end the identifier early: a"b
// becomes "a""b".
QString quoted(const QString& identifier)
{
    QString s = identifier;
    s.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

namespace {

// A short text read from a column: the same few codes and words (currency
// codes, kinds) come back in row after row, so each thread shares one copy
// of each instead of making one per row.
QString sharedShortText(const char* p, int n)
{
    // Up to 7 bytes: the bytes and the length make one exact key.
    constexpr int kLongest = 7;
    constexpr qsizetype kKept = 1024;
    if (n > kLongest)
        return QString::fromUtf8(p, n);
    // The length fills the top byte and the text the bytes below, first byte lowest: EUR, in hex
    // 45 55 52, gives 0x0300000000525545. Without the length, a text and the same text followed by
    // a zero byte would share a key.
    quint64 key = quint64(n) << 56;
    // The unsigned cast matters for UTF-8 bytes from 0x80 up: a negative char would widen with
    // ones and spoil the bits above it.
    for (int i = 0; i < n; ++i)
        key |= quint64(static_cast<unsigned char>(p[i])) << (8 * i);
    thread_local QHash<quint64, QString> kept;
    auto it = kept.constFind(key);
    if (it != kept.constEnd())
        return *it;
    // Emptying the table bounds its memory. Texts handed out earlier stay valid, since QString
    // counts references to its data.
    if (kept.size() >= kKept)
        kept.clear();
    QString text = QString::fromUtf8(p, n);
    kept.insert(key, text);
    return text;
}

} // namespace

QVariant readColumn(sqlite3_stmt* st, int col, AttributeType type)
{
    // Asked before any value is read, because a converting read leaves the column type undefined.
    // NULL has to be caught here: the number reads below would turn it into 0.
    const int t = sqlite3_column_type(st, col);
    if (t == SQLITE_NULL)
        return {};
    switch (type) {
    case AttributeType::Integer:
        return QVariant(qlonglong(sqlite3_column_int64(st, col)));
    case AttributeType::Boolean:
        return QVariant(sqlite3_column_int64(st, col) != 0);
    case AttributeType::Double:
    case AttributeType::Date:
        return QVariant(sqlite3_column_double(st, col));
    case AttributeType::String: {
        // The text is fetched before its length, since fetching may convert it to UTF-8 and
        // sqlite3_column_bytes then counts the converted bytes. The pointer does not outlive the
        // row, so the text is copied out at once.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
        return QVariant(sharedShortText(p, sqlite3_column_bytes(st, col)));
    }
    case AttributeType::StringList: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
        // Text that is not a JSON array gives an empty list, and an element that is not a string
        // becomes an empty text.
        QJsonDocument d = QJsonDocument::fromJson(QByteArray(p, sqlite3_column_bytes(st, col)));
        QStringList l;
        for (const auto& v : d.array())
            l << v.toString();
        return QVariant(l);
    }
    case AttributeType::Binary: {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(st, col));
        return QVariant(QByteArray(p, sqlite3_column_bytes(st, col)));
    }
    }
    return {};
}

QByteArray stringListText(const QStringList& list)
{
    return QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact);
}

int bindValue(sqlite3_stmt* st, int idx, const QVariant& v)
{
    struct ToStatement {
        sqlite3_stmt* st;
        int idx;
        int null() const { return sqlite3_bind_null(st, idx); }
        int integer(qint64 i) const { return sqlite3_bind_int64(st, idx, i); }
        int real(double d) const { return sqlite3_bind_double(st, idx, d); }
        // SQLite must copy the bytes during the call: the arrays that bindAs passes for text are
        // temporaries, gone before the statement runs.
        int blob(const QByteArray& b) const { return sqlite3_bind_blob64(st, idx, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT); }
        int text(const QByteArray& u) const
        {
            return sqlite3_bind_text64(st, idx, u.constData(), sqlite3_uint64(u.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
        }
    };
    return bindAs(v, ToStatement{st, idx});
}

// Brings a value to the attribute's type, so that for an Integer attribute the text 12 becomes the
// number 12. Null comes back as an invalid variant, which is bound as NULL and not as 0 or an
// empty text. A list stays a list here and turns into JSON only in bindAs.
QVariant storedForm(const QVariant& v, AttributeType type)
{
    if (!v.isValid() || v.isNull())
        return {};
    switch (type) {
    case AttributeType::Integer:
        return QVariant(v.toLongLong());
    case AttributeType::Boolean:
        return QVariant(v.toBool());
    case AttributeType::Double:
    case AttributeType::Date:
        return QVariant(v.toDouble());
    case AttributeType::String:
        return QVariant(v.toString());
    case AttributeType::StringList:
        return QVariant(v.toStringList());
    case AttributeType::Binary:
        return QVariant(v.toByteArray());
    }
    return v;
}

// The first loop only looks for a capital; text without one is returned as it is, sharing its
// data. From the first capital on, a copy is changed in place: aBcD stops at index 1 and becomes
// abcd. A character from 0x80 up, in either loop, sends the whole original text to toCaseFolded,
// so a half-folded copy is never returned.
QString folded(const QString& text)
{
    const QChar* chars = text.constData();
    const qsizetype n = text.size();
    qsizetype upper = 0;
    for (; upper < n; ++upper) {
        const char16_t c = chars[upper].unicode();
        if (c >= 0x80)
            return text.toCaseFolded();
        if (c >= u'A' && c <= u'Z')
            break;
    }
    if (upper == n)
        return text;
    // ASCII up to here: A-Z are the only letters that fold, to a-z.
    QString out = text;
    QChar* write = out.data();
    for (qsizetype i = upper; i < n; ++i) {
        const char16_t c = write[i].unicode();
        if (c >= 0x80)
            return text.toCaseFolded();
        if (c >= u'A' && c <= u'Z')
            write[i] = QChar(char16_t(c + (u'a' - u'A')));
    }
    return out;
}

} // namespace storesql

using storesql::quoted;
using storesql::storedForm;

// Values are appended to the bindings as a side effect, so each returned condition must go into
// the SQL exactly once and in the order it was made; dropping or repeating one would shift the
// parameters after it. Callers add the parentheses, since the parts are joined as plain text.
QString SqlTranslator::translate(const Predicate& p, const EntityDescription* e, const QString& alias)
{
    const auto& n = p.node();
    if (!n)
        return QStringLiteral("1");
    switch (n->kind) {
    case Predicate::Node::True:
        return QStringLiteral("1");
    case Predicate::Node::False:
        return QStringLiteral("0");
    case Predicate::Node::And:
    case Predicate::Node::Or: {
        QStringList parts;
        const bool isOr = n->kind == Predicate::Node::Or;
        // Raised before numbersByKeys is worked out, because readsByKeys is true only inside an
        // OR.
        m_orDepth += isOr ? 1 : 0;
        // Beside alternatives read through the row keys, a test of the row's
        // numbers alone is too: the keys of the rows that pass it, found on
        // the same table through any index that holds those numbers.
        const bool numbersByKeys = isOr && readsByKeys(alias) && e->tableIndex() >= 0
                                   && !std::all_of(n->children.begin(), n->children.end(), [e](const Predicate& c) { return testsNumbersOnly(c, e); });
        for (const auto& c : n->children) {
            // A false alternative adds no row, and a constant among the
            // alternatives keeps SQLite from reading each through its index.
            if (isOr && c.node() && c.node()->kind == Predicate::Node::False)
                continue;
            if (numbersByKeys && testsNumbersOnly(c, e)) {
                // The fresh alias is not the scanned one, so the nested translation writes its
                // tests plainly. With t0 scanned, a test that n is above 5 becomes (t0.Z_PK IN
                // (SELECT t1.Z_PK FROM table t1 WHERE t1."n" > ?)).
                const QString x = nextAlias();
                parts << QLatin1Char('(') + alias + QStringLiteral(".Z_PK IN (SELECT ") + x + QStringLiteral(".Z_PK FROM ")
                             + quoted(m_store.model().tables()[size_t(e->tableIndex())].name) + QLatin1Char(' ') + x + QStringLiteral(" WHERE ")
                             + translate(c, e, x) + QStringLiteral("))");
                continue;
            }
            parts << QLatin1Char('(') + translate(c, e, alias) + QLatin1Char(')');
        }
        m_orDepth -= isOr ? 1 : 0;
        // Reached by an OR whose alternatives were all dropped as false: it must match no row.
        if (parts.isEmpty())
            return QStringLiteral("0");
        return parts.join(isOr ? QStringLiteral(" OR ") : QStringLiteral(" AND "));
    }
    case Predicate::Node::Not: {
        // Counted over the whole subtree, so no test below a NOT takes the key form.
        ++m_notDepth;
        const QString inner = translate(n->children.front(), e, alias);
        --m_notDepth;
        return QStringLiteral("NOT (") + inner + QLatin1Char(')');
    }
    case Predicate::Node::EntityIs: {
        const EntityDescription* target = m_store.model().entity(n->keyPath);
        if (!target)
            return fail(QStringLiteral("unknown entity ") + n->keyPath);
        return alias + QStringLiteral(".Z_ENT IN (") + entityIds(target->selfAndDescendants()) + QLatin1Char(')');
    }
    case Predicate::Node::Any:
        return translateAny(*n, e, alias);
    case Predicate::Node::Compare:
        return translateCompare(*n, e, alias, n->keyPath.split(QLatin1Char('.')));
    }
    return QStringLiteral("0");
}

// The scanned alias starts empty, which keeps the key form off until setScannedAlias names a
// table. Tests inside subqueries run under fresh aliases and so do not qualify.
bool SqlTranslator::readsByKeys(const QString& alias) const
{
    // Under a NOT a false alternative and a null one differ; without one the
    // key form, which answers false where the test answers null, keeps the
    // same rows.
    return m_orDepth > 0 && m_notDepth == 0 && alias == m_scannedAlias;
}

// AND and OR pass only if each child does, so a lower and an upper bound on one number count as a
// single test. Constants, NOT, any() and empty groups do not pass. A dotted path is refused
// because it leaves the row's own table, and the text operators because they are written as text
// matches.
bool SqlTranslator::testsNumbersOnly(const Predicate& p, const EntityDescription* e)
{
    const auto& n = p.node();
    if (!n)
        return false;
    if (n->kind == Predicate::Node::And || n->kind == Predicate::Node::Or)
        return !n->children.empty()
               && std::all_of(n->children.begin(), n->children.end(), [e](const Predicate& c) { return testsNumbersOnly(c, e); });
    if (n->kind != Predicate::Node::Compare || n->objectOperand || n->keyPath.contains(QLatin1Char('.')))
        return false;
    const AttributeDescription* attr = e->attribute(n->keyPath);
    if (!attr || n->op == Predicate::Contains || n->op == Predicate::BeginsWith || n->op == Predicate::EndsWith)
        return false;
    return attr->type == AttributeType::Integer || attr->type == AttributeType::Double || attr->type == AttributeType::Boolean
           || attr->type == AttributeType::Date;
}

// The constant only keeps the SQL well formed: under a NOT it would match every row. Nothing sets
// m_ok back to true, so one failure marks the whole translation, and ok() must be asked before the
// text is used.
QString SqlTranslator::fail(const QString& why)
{
    logMessage("Store", LogLevel::Warning, "Predicate not understood: %@", why);
    m_ok = false;
    return QStringLiteral("0");
}

// C++ does not fix the order of two calls inside one + expression, so an expression that builds
// SQL may hold only one call that binds.
QString SqlTranslator::bind(const QVariant& v)
{
    m_binds.push_back(v);
    return QStringLiteral("?");
}

// Lists the ids the store file uses, which storedEntityId looks up from the model's index. With a
// table given, only the entities kept in it count. An empty list becomes NULL, and IN (NULL) is
// never true.
QString SqlTranslator::entityIds(const std::vector<const EntityDescription*>& entities, int table)
{
    QStringList ids;
    for (const EntityDescription* x : entities)
        if (!x->isAbstract() && (table < 0 || x->tableIndex() == table))
            ids << QString::number(m_store.storedEntityId(x->index()));
    return ids.isEmpty() ? QStringLiteral("NULL") : ids.join(QLatin1Char(','));
}

// A null object asks for an empty reference. An object with a temporary id or without an entity
// matches nothing. Otherwise the row key and the entity must both agree.
QString SqlTranslator::objectMatch(const QString& pkExpr, const QString& entExpr, const ManagedObject* o)
{
    if (!o)
        return pkExpr + QStringLiteral(" IS NULL");
    if (o->objectID().isTemporary() || !o->entity())
        return QStringLiteral("0");
    // Two parameters: bind them in their textual order.
    const QString pkParam = bind(QVariant(qlonglong(o->objectID().pk)));
    const QString entParam = bind(QVariant(m_store.storedEntityId(o->entity()->index())));
    return QLatin1Char('(') + pkExpr + QStringLiteral(" = ") + pkParam + QStringLiteral(" AND ") + entExpr + QStringLiteral(" = ") + entParam
           + QLatin1Char(')');
}

// Resolves the first key of the path on e; a to-one followed by more keys calls this method again
// on the destination with the rest. A path of three keys thus gives two nested levels of subquery,
// and only the last key meets the operator and its value.
QString SqlTranslator::translateCompare(const Predicate::Node& n, const EntityDescription* e, const QString& alias, const QStringList& path)
{
    const QString& key = path.front();
    const bool ci = n.options & Predicate::CaseInsensitive;
    if (key == QLatin1String("self")) {
        if (!n.objectOperand)
            return fail(QStringLiteral("self compared with a value"));
        return objectOperandSql(n, alias + QStringLiteral(".Z_PK"), alias + QStringLiteral(".Z_ENT"));
    }
    if (const RelationshipDescription* r = e->relationship(key)) {
        if (r->toMany)
            return fail(QStringLiteral("to-many key ") + key + QStringLiteral(" outside any()"));
        const QString pkExpr = alias + QLatin1Char('.') + quoted(r->name);
        const QString entExpr = alias + QLatin1Char('.') + quoted(r->name + QStringLiteral("_ent"));
        if (path.size() == 1) {
            if (n.objectOperand && readsByKeys(alias) && e->tableIndex() >= 0
                && (n.op == Predicate::Eq || n.op == Predicate::In)) {
                const QString x = nextAlias();
                return alias + QStringLiteral(".Z_PK IN (SELECT ") + x + QStringLiteral(".Z_PK FROM ")
                       + quoted(m_store.model().tables()[size_t(e->tableIndex())].name) + QLatin1Char(' ') + x + QStringLiteral(" WHERE ")
                       + objectOperandSql(n, x + QLatin1Char('.') + quoted(r->name), x + QLatin1Char('.') + quoted(r->name + QStringLiteral("_ent")))
                       + QLatin1Char(')');
            }
            if (n.objectOperand)
                return objectOperandSql(n, pkExpr, entExpr);
            // Without objects, a to-one can only be compared with null: Ne asks for a set
            // reference, any other operator for an empty one.
            if (!n.value.isValid() || n.value.isNull())
                return pkExpr + (n.op == Predicate::Ne ? QStringLiteral(" IS NOT NULL") : QStringLiteral(" IS NULL"));
            return fail(QStringLiteral("relationship ") + key + QStringLiteral(" compared with a value"));
        }
        // A chain: the row key must be among the destination rows matching the rest.
        QStringList parts;
        const QStringList rest = path.mid(1);
        // Each table of the destination's family gets its own subquery, and the entity test keeps
        // a row key from being looked up in the wrong table. A null reference makes that test
        // null, so the chain is not true for such a row even when the last key is compared with
        // null.
        for (int table : r->destination->familyTables()) {
            const QString a = nextAlias();
            const QString inner = translateCompare(n, r->destination, a, rest);
            parts << QLatin1Char('(') + entExpr + QStringLiteral(" IN (") + entityIds(r->destination->selfAndDescendants(), table)
                         + QStringLiteral(") AND ") + pkExpr + QStringLiteral(" IN (SELECT ") + a + QStringLiteral(".Z_PK FROM ")
                         + quoted(m_store.model().tables()[size_t(table)].name) + QLatin1Char(' ') + a + QStringLiteral(" WHERE ")
                         + inner + QStringLiteral("))");
        }
        return parts.isEmpty() ? QStringLiteral("0") : QLatin1Char('(') + parts.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    }
    const AttributeDescription* attr = e->attribute(key);
    if (!attr)
        return fail(QStringLiteral("unknown key ") + key + QStringLiteral(" of ") + e->name());
    if (path.size() > 1)
        return fail(QStringLiteral("key path through attribute ") + key);
    if (n.objectOperand)
        return fail(QStringLiteral("attribute ") + key + QStringLiteral(" compared with an object"));
    QString col = alias + QLatin1Char('.') + quoted(attr->name);
    const bool isText = attr->type == AttributeType::String;
    const bool fold = ci && isText;
    // Folds the operand whenever the column side is folded, so both are in one form. Null is left
    // alone, as toString would make it an empty text.
    auto valueOf = [&](const QVariant& v) {
        QVariant s = storedForm(v, attr->type);
        if (fold && s.isValid())
            s = QVariant(storesql::folded(s.toString()));
        return s;
    };
    if (fold) {
        // The _fold column serves only Eq and In; Ne, the order comparisons and attributes without
        // the flag fold the column through TLFOLD. The three text operators below take the raw
        // column instead.
        const bool hasFold = attr->flags & FoldedIndex;
        col = (hasFold && (n.op == Predicate::Eq || n.op == Predicate::In))
                  ? alias + QLatin1Char('.') + quoted(attr->name + QStringLiteral("_fold"))
                  : QStringLiteral("TLFOLD(") + col + QLatin1Char(')');
    }
    switch (n.op) {
    case Predicate::Eq:
        if (!n.value.isValid() || n.value.isNull())
            return col + QStringLiteral(" IS NULL");
        return col + QStringLiteral(" = ") + bind(valueOf(n.value));
    case Predicate::Ne:
        if (!n.value.isValid() || n.value.isNull())
            return col + QStringLiteral(" IS NOT NULL");
        // IS NOT treats null as a value like others, so rows with a null column count as
        // different; with <> they would drop out.
        return col + QStringLiteral(" IS NOT ") + bind(valueOf(n.value));
    case Predicate::Lt:
        // A null operand is bound as NULL, which makes this and the other order comparisons match
        // no row.
        return col + QStringLiteral(" < ") + bind(valueOf(n.value));
    case Predicate::Le:
        return col + QStringLiteral(" <= ") + bind(valueOf(n.value));
    case Predicate::Gt:
        return col + QStringLiteral(" > ") + bind(valueOf(n.value));
    case Predicate::Ge:
        return col + QStringLiteral(" >= ") + bind(valueOf(n.value));
    case Predicate::BeginsWith:
    case Predicate::EndsWith:
    case Predicate::Contains: {
        // TLMATCH gets the operator as 0, 1 or 2 and the options as bits: 1 for case, 2 for
        // diacritics, the latter only with Contains. A Contains with both options calls TLMATCH(2,
        // 3, column, ?).
        const int op = n.op == Predicate::BeginsWith ? 0 : n.op == Predicate::EndsWith ? 1 : 2;
        QString raw = alias + QLatin1Char('.') + quoted(attr->name);
        const int flags = (ci ? 1 : 0) | (op == 2 && (n.options & Predicate::DiacriticInsensitive) ? 2 : 0);
        if (op == 2 && m_store.hasTextSearchIndex(e->tableIndex())) {
            std::vector<QString> values;
            const QString indexed = textsearch::containsCondition(m_store.model().tables()[size_t(e->tableIndex())], attr->name, alias,
                                                                  nextAlias(), n.value.toString(), flags, values);
            // The values are bound only once the index condition is known to be used. If it is
            // empty, nothing has been appended and the plain match below can follow.
            if (!indexed.isEmpty()) {
                for (const QString& v : values)
                    bind(QVariant(v));
                return indexed;
            }
        }
        return QStringLiteral("TLMATCH(%1, %2, ").arg(op).arg(flags) + raw + QStringLiteral(", ")
               + bind(QVariant(n.value.toString())) + QStringLiteral(") = 1");
    }
    case Predicate::In: {
        QStringList qs;
        // Nulls are skipped because one in the list turns each miss into null: 2 IN (1, NULL) is
        // null, not false, and a NOT around it would keep no row.
        for (const QVariant& v : n.value.toList())
            if (v.isValid() && !v.isNull())
                qs << bind(valueOf(v));
        if (qs.isEmpty())
            return QStringLiteral("0");
        return col + QStringLiteral(" IN (") + qs.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    }
    return QStringLiteral("0");
}

// Serves both self and to-one tests, which differ only in the two expressions passed in. Without
// objects the test is 0, so Eq and In match nothing and Ne matches every row. The parentheses make
// NOT cover all alternatives.
QString SqlTranslator::objectOperandSql(const Predicate::Node& n, const QString& pkExpr, const QString& entExpr)
{
    QStringList parts;
    for (const auto& o : n.objects)
        parts << objectMatch(pkExpr, entExpr, o.get());
    QString any = parts.isEmpty() ? QStringLiteral("0") : QLatin1Char('(') + parts.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    switch (n.op) {
    case Predicate::Eq:
    case Predicate::In:
        return any;
    case Predicate::Ne:
        return QStringLiteral("NOT ") + any;
    default:
        return fail(QStringLiteral("objects compared by order"));
    }
}

// Where members point back through a to-one, each table of the destination's family is searched
// for a member naming this row; otherwise the join table links the two keys. The member predicate
// is translated against the destination entity in both cases.
QString SqlTranslator::translateAny(const Predicate::Node& n, const EntityDescription* e, const QString& alias)
{
    const RelationshipDescription* r = e->relationship(n.keyPath);
    if (!r || !r->toMany)
        return fail(QStringLiteral("any() of a key that is not to-many: ") + n.keyPath);
    const Predicate& member = n.children.front();
    // In an alternative of an OR over a table read without its indexes, the
    // rows are named by their keys, found through the destination's indexes,
    // so that SQLite reads every alternative through the row keys.
    const bool byKeys = readsByKeys(alias);
    QStringList parts;
    if (r->inverse && !r->inverse->toMany) {
        for (int table : r->destination->familyTables()) {
            const QString& name = m_store.model().tables()[size_t(table)].name;
            QString keys;
            if (byKeys) {
                // The keys alone, then the same test as below on those rows:
                // a member whose entity column names another entity is no match.
                const QString k = nextAlias();
                // The member test is translated twice, for k here and for a below, so its values
                // are bound twice. This copy must be made first because it stands first in the
                // text.
                keys = alias + QStringLiteral(".Z_PK IN (SELECT ") + k + QLatin1Char('.') + quoted(r->inverse->name) + QStringLiteral(" FROM ")
                       + quoted(name) + QLatin1Char(' ') + k + QStringLiteral(" WHERE ") + translate(member, r->destination, k)
                       + QStringLiteral(") AND ");
            }
            const QString a = nextAlias();
            parts << QLatin1Char('(') + keys + QStringLiteral("EXISTS (SELECT 1 FROM ") + quoted(name) + QLatin1Char(' ') + a
                         + QStringLiteral(" WHERE ") + a + QLatin1Char('.') + quoted(r->inverse->name) + QStringLiteral(" = ") + alias
                         + QStringLiteral(".Z_PK AND ") + a + QLatin1Char('.') + quoted(r->inverse->name + QStringLiteral("_ent"))
                         + QStringLiteral(" = ") + alias + QStringLiteral(".Z_ENT AND (") + translate(member, r->destination, a)
                         + QStringLiteral(")))");
        }
    } else if (r->joinTable >= 0) {
        const auto& jt = m_store.model().joinTables()[size_t(r->joinTable)];
        const int table = r->destination->familyTables().front();
        const QString j = nextAlias();
        const QString a = nextAlias();
        // The owning side's key is in Z_SRC and its member's in Z_DST; seen from the other side
        // the two swap.
        const QString mine = j + QLatin1Char('.') + (r->joinOwner ? QStringLiteral("Z_SRC") : QStringLiteral("Z_DST"));
        const QString theirs = r->joinOwner ? QStringLiteral("Z_DST") : QStringLiteral("Z_SRC");
        const QString from = quoted(jt.name) + QLatin1Char(' ') + j + QStringLiteral(" JOIN ") + quoted(m_store.model().tables()[size_t(table)].name)
                             + QLatin1Char(' ') + a + QStringLiteral(" ON ") + a + QStringLiteral(".Z_PK = ") + j + QLatin1Char('.') + theirs;
        const QString test = translate(member, r->destination, a);
        // The join table holds no entity column: its keys are the whole test.
        parts << (byKeys ? alias + QStringLiteral(".Z_PK IN (SELECT ") + mine + QStringLiteral(" FROM ") + from + QStringLiteral(" WHERE (") + test
                               + QStringLiteral("))")
                         : QStringLiteral("EXISTS (SELECT 1 FROM ") + from + QStringLiteral(" WHERE ") + mine + QStringLiteral(" = ") + alias
                               + QStringLiteral(".Z_PK AND (") + test + QStringLiteral("))"));
    }
    return parts.isEmpty() ? QStringLiteral("0") : QLatin1Char('(') + parts.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}
