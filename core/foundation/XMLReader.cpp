/*
 * Turns XML into nested maps through libxml2 SAX callbacks and writes such maps back as XML. Start
 * tags push a map onto a stack, end tags pop it and store it in the map below, and character data
 * collects in one buffer shared by all open elements. One-off reads make and free a parser context
 * each; the batch reader keeps one and resets it between records. Writing recurses between an
 * element writer and the dictionary writer. Merging reads two records, replaces top-level entries,
 * prunes on request and writes the result.
 */
#include "core/foundation/XMLReader.h"

#include "core/foundation/URLHelper.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <vector>

namespace {

// While a document is built, stack holds one map more than names, because the document at the
// bottom has no name; both are pushed and popped together.
struct ReaderState {
    std::vector<QVariantMap> stack;  // open nodes; the document at the bottom
    std::vector<QString> names;      // element names of the open nodes (after the document)
    QString text;
    QString error;
    bool failed = false;
    bool recordForm = false;  // no text; a child never displaces an attribute
};

void startElement(void* ctx, const xmlChar* localname, const xmlChar*, const xmlChar*, int, const xmlChar**, int nbAttributes,
                  int, const xmlChar** attributes)
{
    auto* s = static_cast<ReaderState*>(ctx);
    QVariantMap node;
    for (int i = 0; i < nbAttributes; ++i) {
        // libxml2 passes five pointers per attribute: local name, prefix, namespace URI, and the
        // begin and end of the value. The value has no closing zero, so its length comes from the
        // last two.
        const xmlChar** a = attributes + i * 5;
        const auto* begin = reinterpret_cast<const char*>(a[3]);
        const auto* end = reinterpret_cast<const char*>(a[4]);
        // The parser keeps an ampersand that came from a reference as "&#38;"
        // so that it is not read as markup again; it is a plain "&" here.
        QString value = QString::fromUtf8(begin, int(end - begin));
        value.replace(QLatin1String("&#38;"), QLatin1String("&"));
        node.insert(QString::fromUtf8(reinterpret_cast<const char*>(a[0])), value);
    }
    // Drops what the parent has collected so far. For an element with "one", a child holding
    // "two", then "three", "one" goes here, "two" is taken when the child ends, and the parent is
    // left with "three".
    s->text.clear();
    s->stack.push_back(std::move(node));
    s->names.push_back(QString::fromUtf8(reinterpret_cast<const char*>(localname)));
}

void endElement(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*)
{
    auto* s = static_cast<ReaderState*>(ctx);
    // The document map must stay at the bottom, so an element is closed only when there is a
    // parent below it.
    if (s->stack.size() < 2)
        return;
    // Moved out before the pop, which destroys the entry; the parent is then the new top of the
    // stack.
    QVariantMap node = std::move(s->stack.back());
    s->stack.pop_back();
    const QString name = s->names.back();
    s->names.pop_back();
    if (!s->text.isEmpty()) {
        if (!s->recordForm)
            node.insert(QStringLiteral("text"), s->text);
        s->text.clear();
    }
    QVariantMap& parent = s->stack.back();
    auto it = parent.find(name);
    // The first child of a name is stored as a map, the second turns the entry into a list of
    // both, later ones are appended. The record-form test has to come before the last branch,
    // which would wrap an attribute's text and the child into one list.
    if (it == parent.end()) {
        parent.insert(name, node);
    } else if (s->recordForm && it->typeId() != QMetaType::QVariantList && it->typeId() != QMetaType::QVariantMap) {
        // An attribute of the same name stays as it is.
    } else if (it->typeId() == QMetaType::QVariantList) {
        QVariantList l = it->toList();
        l.append(node);
        *it = l;
    } else {
        *it = QVariantList{*it, node};
    }
}

void characters(void* ctx, const xmlChar* ch, int len)
{
    auto* s = static_cast<ReaderState*>(ctx);
    if (s->recordForm)
        return;
    // One run of text can arrive in several calls, so it is appended; ch has no closing zero.
    s->text += QString::fromUtf8(reinterpret_cast<const char*>(ch), len);
}

// Set although it does nothing: with no CDATA handler libxml2 sends such sections to characters
// instead.
void cdataBlock(void*, const xmlChar*, int) {}

void structuredError(void* ctx, const xmlError* e)
{
    auto* s = static_cast<ReaderState*>(ctx);
    // Warnings pass. An error that libxml2 recovers from, such as an undeclared namespace prefix,
    // leaves wellFormed set, so failed is needed to refuse the text. The first message is kept, as
    // later ones tend to follow from it.
    if (e && e->level >= XML_ERR_ERROR) {
        s->failed = true;
        if (s->error.isEmpty())
            s->error = QStringLiteral("XML error %1 at line %2: %3").arg(e->code).arg(e->line).arg(QString::fromUtf8(e->message).trimmed());
    }
}

void structuredErrorAdapter(void* ctx, xmlErrorPtr e)
{
    structuredError(ctx, e);
}

// With build false no element or text callback is set: the parser still checks the syntax and
// reports errors, but the state's stack stays as it was.
xmlSAXHandler handlerFor(bool build)
{
    // The library sets up its globals once, before any thread parses (records
    // are read by several threads at a time).
    static const bool ready = [] {
        xmlInitParser();
        return true;
    }();
    (void)ready;
    xmlSAXHandler h{};
    // Without this mark libxml2 would use neither the namespace-aware element callbacks nor
    // serror.
    h.initialized = XML_SAX2_MAGIC;
    if (build) {
        h.startElementNs = startElement;
        h.endElementNs = endElement;
        h.characters = characters;
    }
    h.cdataBlock = cdataBlock;
    h.serror = structuredErrorAdapter;
    return h;
}

// Parses data whole with the given push context (made for the state's
// handler); false when the text is not well-formed.
bool parseWith(xmlParserCtxtPtr ctxt, const QByteArray& data, ReaderState& state)
{
    // The final 1 says that no more data follows, so an element left open is reported as an error
    // now.
    int rc = xmlParseChunk(ctxt, data.constData(), int(data.size()), 1);
    if (rc != 0 || !ctxt->wellFormed || state.failed) {
        // No message came through the error callback, so the return code is all there is to
        // report.
        if (state.error.isEmpty())
            state.error = QStringLiteral("XML error %1").arg(rc);
        return false;
    }
    return true;
}

bool parse(const QByteArray& data, ReaderState& state, bool build)
{
    xmlSAXHandler h = handlerFor(build);
    state.stack.clear();
    // The document map that receives the root element; endElement relies on it being there.
    state.stack.emplace_back();
    // &state is what the callbacks get as ctx, so it must outlive the context, which is freed
    // before this method returns.
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&h, &state, nullptr, 0, nullptr);
    if (!ctxt) {
        state.error = QStringLiteral("cannot create the XML parser");
        return false;
    }
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET);
    const bool ok = parseWith(ctxt, data, state);
    xmlFreeParserCtxt(ctxt);
    return ok;
}

// The record form of the parsed document: the root's attributes and
// children at the top level.
void takeRecord(ReaderState& state, QVariantMap& out)
{
    // Nodes still open at an error were never stored; what was read stays.
    QVariantMap document = state.stack.empty() ? QVariantMap() : state.stack.front();
    // Emptied after a failed read too, so nothing of a previous record stays. The root reaches the
    // document map at its end tag; an error before that gives an empty record.
    out.clear();
    for (auto it = document.cbegin(); it != document.cend(); ++it) {
        // Only a root called "objectData" is opened up: with attribute a of "1" and a child x it
        // gives the entries a and x. Another root stays a single entry under its own name.
        if (it.key() == QLatin1String("objectData") && it->typeId() == QMetaType::QVariantMap) {
            const QVariantMap root = it->toMap();
            for (auto r = root.cbegin(); r != root.cend(); ++r)
                out.insert(r.key(), r.value());
        } else {
            out.insert(it.key(), it.value());
        }
    }
}

} // namespace

std::optional<QVariantMap> XMLReader::dictionaryForXMLData(const QByteArray& data, QString* error)
{
    ReaderState state;
    if (!parse(data, state, true)) {
        if (error)
            *error = state.error;
        return std::nullopt;
    }
    return state.stack.front();
}

std::optional<QVariantMap> XMLReader::dictionaryForXMLString(const QString& text, QString* error)
{
    return dictionaryForXMLData(text.toUtf8(), error);
}

bool XMLReader::validateXMLString(const QString& text, QString* error)
{
    ReaderState state;
    bool ok = parse(text.toUtf8(), state, false);
    if (!ok && error)
        *error = state.error;
    return ok;
}

bool XMLReader::recordDictionaryForXMLString(const QString& text, QVariantMap& out, QString* error)
{
    ReaderState state;
    // parse renews just the stack, so the flag set here holds through the whole read.
    state.recordForm = true;
    const bool ok = parse(text.toUtf8(), state, true);
    if (!ok && error)
        *error = state.error;
    takeRecord(state, out);
    return ok;
}

// ---------------------------------------------------------------------------
// Many records through one parser context

struct XMLRecordReader::Parser {
    // The context keeps the address of state, so a Parser must stay where it was made; the reader
    // holds it by pointer.
    xmlSAXHandler handler = handlerFor(true);
    ReaderState state;
    xmlParserCtxtPtr context = nullptr;
    ~Parser() { drop(); }
    void drop()
    {
        if (context)
            xmlFreeParserCtxt(context);
        // Null tells ready to make a new context and keeps the destructor from freeing the old one
        // twice.
        context = nullptr;
    }
    // The context made on first use, or reset for the next document.
    bool ready()
    {
        if (context) {
            // A context that cannot be reset is given up, and the test below makes a new one.
            if (xmlCtxtResetPush(context, nullptr, 0, nullptr, nullptr) != 0)
                drop();
        }
        if (!context)
            context = xmlCreatePushParserCtxt(&handler, &state, nullptr, 0, nullptr);
        if (!context)
            return false;
        xmlCtxtUseOptions(context, XML_PARSE_NONET);
        return true;
    }
};

XMLRecordReader::XMLRecordReader() : m_parser(std::make_unique<Parser>()) {}

// Defaulted here because the unique_ptr needs the complete Parser to delete it.
XMLRecordReader::~XMLRecordReader() = default;

bool XMLRecordReader::read(const QString& text, QVariantMap& out, QString* error)
{
    Parser& p = *m_parser;
    // Assigned into the same object, as a context made for an earlier record still points to it.
    p.state = ReaderState();
    p.state.recordForm = true;
    p.state.stack.emplace_back();
    if (!p.ready()) {
        // takeRecord is not reached on this path, so out is emptied here.
        out.clear();
        if (error)
            *error = QStringLiteral("cannot create the XML parser");
        return false;
    }
    const bool ok = parseWith(p.context, text.toUtf8(), p.state);
    // A context that met an error starts afresh for the next record.
    if (!ok)
        p.drop();
    // The message lives in the state, not in the context, so it is still there after the drop.
    if (!ok && error)
        *error = p.state.error;
    takeRecord(p.state, out);
    return ok;
}

QString XMLReader::attributesStringForXMLDictionary(const QVariantMap& node)
{
    QString out;
    for (auto it = node.cbegin(); it != node.cend(); ++it) {
        const int type = it->typeId();
        if (type == QMetaType::QVariantMap || type == QMetaType::QVariantList || it.key() == QLatin1String("text"))
            continue;
        // Each entry brings its own leading space, so the pieces join without a separator. The
        // value stands in single quotes, which addXMLSpecialChars escapes.
        out += QLatin1Char(' ') + it.key() + QStringLiteral("='") + URLHelper::addXMLSpecialChars(it->toString()) + QLatin1Char('\'');
    }
    return out;
}

namespace {

// Nested elements come from stringForXMLDictionary, which calls back here for each of them. They
// go before the text because reading keeps only the text after the last child.
void writeElement(QString& out, const QString& name, const QVariantMap& node)
{
    out += QLatin1Char('<') + name + QLatin1Char(' ') + XMLReader::attributesStringForXMLDictionary(node) + QLatin1Char('>');
    out += XMLReader::stringForXMLDictionary(node);
    // The text was decoded when read, so it is escaped again: a typed "&" or
    // "<" must not turn into markup.
    out += URLHelper::addXMLSpecialChars(node.value(QStringLiteral("text")).toString());
    out += QStringLiteral("</") + name + QLatin1Char('>');
}

} // namespace

QString XMLReader::stringForXMLDictionary(const QVariantMap& dictionary)
{
    QString out;
    // Plain values are passed over here; for a nested element writeElement has already put them
    // out as attributes or will add them as its text.
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
        if (it->typeId() == QMetaType::QVariantMap) {
            writeElement(out, it.key(), it->toMap());
        } else if (it->typeId() == QMetaType::QVariantList) {
            for (const QVariant& member : it->toList()) {
                if (member.typeId() == QMetaType::QVariantMap)
                    writeElement(out, it.key(), member.toMap());
            }
        }
    }
    return out;
}

QVariantMap XMLReader::removeNodesFromDict(const QVariantMap& node, const QString& attrNameToCheck,
                                           const QSet<QString>& attrValuesToRemove, bool ignoreRoot)
{
    // Nested calls pass false, so ignoreRoot spares just the outermost node.
    if (!ignoreRoot) {
        auto own = node.constFind(attrNameToCheck);
        if (own != node.cend() && own->typeId() != QMetaType::QVariantMap && own->typeId() != QMetaType::QVariantList
            && attrValuesToRemove.contains(own->toString()))
            return {};
    }
    QVariantMap out;
    for (auto it = node.cbegin(); it != node.cend(); ++it) {
        if (it->typeId() == QMetaType::QVariantMap) {
            QVariantMap pruned = removeNodesFromDict(it->toMap(), attrNameToCheck, attrValuesToRemove, false);
            // An empty answer means a match or a node with nothing left; both are dropped, and so
            // is an element that was empty from the start.
            if (!pruned.isEmpty())
                out.insert(it.key(), pruned);
        } else if (it->typeId() == QMetaType::QVariantList) {
            // A list stays a list even with one member left: two nodes with id "1" and "2", pruned
            // of "1", give a list holding the second.
            QVariantList kept;
            for (const QVariant& member : it->toList()) {
                if (member.typeId() != QMetaType::QVariantMap) {
                    kept.append(member);
                    continue;
                }
                QVariantMap pruned = removeNodesFromDict(member.toMap(), attrNameToCheck, attrValuesToRemove, false);
                if (!pruned.isEmpty())
                    kept.append(pruned);
            }
            if (!kept.isEmpty())
                out.insert(it.key(), kept);
        } else {
            out.insert(it.key(), it.value());
        }
    }
    return out;
}

std::optional<QString> XMLReader::applyDiffXML(const QString& diffXML, const QString& baseXML)
{
    // Empty filter arguments switch the pruning off.
    return applyDiffXML(diffXML, baseXML, {}, {});
}

std::optional<QString> XMLReader::applyDiffXML(const QString& diffXML, const QString& baseXML, const QString& attrName,
                                               const QSet<QString>& attrValues)
{
    const auto diff = dictionaryForXMLString(diffXML);
    const auto base = dictionaryForXMLString(baseXML);
    if (!diff || !base)
        return std::nullopt;
    const QString root = QStringLiteral("objectData");
    // A root of another name gives an empty map here, not a failure.
    QVariantMap merged = base->value(root).toMap();
    const QVariantMap changes = diff->value(root).toMap();
    // Merges one level deep: base a = "1", b = "2" with diff b = "3" gives a = "1", b = "3".
    // Entries the diff lacks stay, so a diff by itself removes none.
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        merged.insert(it.key(), it.value());
    if (!attrName.isEmpty() && !attrValues.isEmpty())
        merged = removeNodesFromDict(merged, attrName, attrValues, true);
    return stringForXMLDictionary(QVariantMap{{root, merged}});
}
