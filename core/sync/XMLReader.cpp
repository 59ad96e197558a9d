/*
 * Turns XML into nested maps by running libxml2's push parser with SAX callbacks, or only checks
 * that the text parses. An opening tag pushes a map; its closing tag pops that map and files it in
 * the one below, so the tree fills from the leaves up. The callbacks share one ReaderState per
 * parse, passed as their context pointer, and the public methods take the result or the first
 * error from it.
 */
#include "core/sync/XMLReader.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <vector>

namespace {

// stack is always one longer than names during a parse, because the document map at the bottom has
// no name.
struct ReaderState {
    std::vector<QVariantMap> stack;  // open nodes; the document at the bottom
    std::vector<QString> names;      // element names of the open nodes (after the document)
    QString text;
    QString error;
    bool failed = false;
};

void startElement(void* ctx, const xmlChar* localname, const xmlChar*, const xmlChar*, int, const xmlChar**, int nbAttributes,
                  int, const xmlChar** attributes)
{
    auto* s = static_cast<ReaderState*>(ctx);
    QVariantMap node;
    for (int i = 0; i < nbAttributes; ++i) {
        // libxml2 passes five pointers per attribute: local name, prefix, URI, value start and
        // value end. The value is not null-terminated, so its length is end minus begin.
        const xmlChar** a = attributes + i * 5;
        const auto* begin = reinterpret_cast<const char*>(a[3]);
        const auto* end = reinterpret_cast<const char*>(a[4]);
        // The parser keeps an ampersand that came from a reference as "&#38;"
        // so that it is not read as markup again; it is a plain "&" here.
        QString value = QString::fromUtf8(begin, int(end - begin));
        value.replace(QLatin1String("&#38;"), QLatin1String("&"));
        node.insert(QString::fromUtf8(reinterpret_cast<const char*>(a[0])), value);
    }
    // One text buffer serves all open nodes; without this the parent's leading characters would
    // end up in the child.
    s->text.clear();
    s->stack.push_back(std::move(node));
    s->names.push_back(QString::fromUtf8(reinterpret_cast<const char*>(localname)));
}

void endElement(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*)
{
    auto* s = static_cast<ReaderState*>(ctx);
    if (s->stack.size() < 2)
        return;
    QVariantMap node = std::move(s->stack.back());
    s->stack.pop_back();
    const QString name = s->names.back();
    s->names.pop_back();
    if (!s->text.isEmpty()) {
        node.insert(QStringLiteral("text"), s->text);
        s->text.clear();
    }
    // Three children of one name give a map, then a list of 2, then a list of 3.
    QVariantMap& parent = s->stack.back();
    auto it = parent.find(name);
    if (it == parent.end()) {
        parent.insert(name, node);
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
    // Appends, since the parser may deliver one run of text in several calls.
    s->text += QString::fromUtf8(reinterpret_cast<const char*>(ch), len);
}

// Must stay set though empty: without a CDATA handler libxml2 hands such sections to characters.
void cdataBlock(void*, const xmlChar*, int) {}

void structuredError(void* ctx, const xmlError* e)
{
    auto* s = static_cast<ReaderState*>(ctx);
    // Warnings do not fail the parse; of several errors the first message is kept.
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

bool parse(const QByteArray& data, ReaderState& state, bool build)
{
    xmlSAXHandler h{};
    // Without this mark libxml2 ignores the namespace-aware element callbacks and serror.
    h.initialized = XML_SAX2_MAGIC;
    if (build) {
        h.startElementNs = startElement;
        h.endElementNs = endElement;
        h.characters = characters;
    }
    h.cdataBlock = cdataBlock;
    h.serror = structuredErrorAdapter;
    state.stack.clear();
    state.stack.emplace_back();
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&h, &state, nullptr, 0, nullptr);
    if (!ctxt) {
        state.error = QStringLiteral("cannot create the XML parser");
        return false;
    }
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET);
    // The whole input goes in as one final chunk, so a truncated document is an error.
    int rc = xmlParseChunk(ctxt, data.constData(), int(data.size()), 1);
    const bool wellFormed = ctxt->wellFormed;
    xmlFreeParserCtxt(ctxt);
    if (rc != 0 || !wellFormed || state.failed) {
        if (state.error.isEmpty())
            state.error = QStringLiteral("XML error %1").arg(rc);
        return false;
    }
    return true;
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
    // After a successful parse only the document map is left on the stack.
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
