/*
 * Builds, writes and reads back a tree of XML elements. Each element owns its children through
 * unique_ptr and holds a plain pointer to its parent; openTag goes down to a new child and
 * closeTag goes back up, and the parser builds its tree with the same pair. Writing walks the tree
 * recursively and escapes values only then, so the tree itself holds plain text. Parsing runs
 * libxml2's SAX callbacks over a TreeBuilder, whose last pointer marks the element that is open.
 */
#include "core/dashboards/TLXMLNode.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <cstdlib>

QString tlXMLEscaped(const QString& value)
{
    // Works one UTF-16 unit at a time, so surrogate pairs pass through unchanged. The line feed
    // becomes a character reference because a parser turns a raw line feed inside an attribute
    // value into a space.
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '\'': out += QLatin1String("&apos;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\n': out += QLatin1String("&#10;"); break;
        default: out += c;
        }
    }
    return out;
}

// ---- attributes -------------------------------------------------------------------

TLXMLAttribute TLXMLAttribute::withInteger(const QString& name, qint64 value)
{
    return TLXMLAttribute(name, QString::number(value));
}

TLXMLAttribute TLXMLAttribute::withFloat(const QString& name, float value)
{
    return TLXMLAttribute(name, QString::asprintf("%f", double(value)));
}

TLXMLAttribute TLXMLAttribute::withNumber(const QString& name, std::optional<double> value)
{
    if (!value)
        return TLXMLAttribute(name, std::nullopt);
    // Seventeen significant digits are enough to tell any two doubles apart; 0.1 is written as
    // 0.10000000000000001.
    return TLXMLAttribute(name, QString::number(*value, 'g', 17));
}

qint64 TLXMLAttribute::valueInteger() const
{
    if (!m_value)
        return 0;
    const QByteArray text = m_value->toUtf8();
    return std::strtoll(text.constData(), nullptr, 10);
}

float TLXMLAttribute::valueFloat() const
{
    if (!m_value)
        return 0;
    const QByteArray text = m_value->toUtf8();
    // strtof reads in the C locale's notation, which is what the writer uses.
    return std::strtof(text.constData(), nullptr);
}

QString TLXMLAttribute::xml() const
{
    return m_name + QLatin1String("='") + tlXMLEscaped(m_value.value_or(QString())) + QLatin1Char('\'');
}

// ---- elements ----------------------------------------------------------------------

TLXMLNode* TLXMLNode::openTag(const QString& name)
{
    // The child lives on the heap, so the returned pointer stays valid when m_nodes grows.
    m_nodes.push_back(std::make_unique<TLXMLNode>(name, this));
    return m_nodes.back().get();
}

TLXMLNode* TLXMLNode::addAttribute(const QString& name, const std::optional<QString>& value)
{
    if (name.isEmpty())
        return this;
    for (auto& a : m_attributes)
        if (a.name() == name) {
            a.setValue(value);
            return this;
        }
    m_attributes.emplace_back(name, value);
    return this;
}

TLXMLNode* TLXMLNode::addAttributeInteger(const QString& name, qint64 value)
{
    return addAttribute(name, TLXMLAttribute::withInteger(name, value).value());
}

TLXMLNode* TLXMLNode::addAttributeFloat(const QString& name, float value)
{
    return addAttribute(name, TLXMLAttribute::withFloat(name, value).value());
}

TLXMLNode* TLXMLNode::addAttributeNumber(const QString& name, std::optional<double> value)
{
    return addAttribute(name, TLXMLAttribute::withNumber(name, value).value());
}

TLXMLNode* TLXMLNode::addInnearText(const QString& text)
{
    if (!m_data)
        m_data = QString();
    *m_data += text;
    return this;
}

// The pointer leads into m_attributes. Adding another attribute may move that storage, so use the
// result before the element is changed.
const TLXMLAttribute* TLXMLNode::attributeByName(const QString& name) const
{
    for (const auto& a : m_attributes)
        if (a.name() == name)
            return &a;
    return nullptr;
}

std::vector<TLXMLNode*> TLXMLNode::nodeByName(const QString& name) const
{
    std::vector<TLXMLNode*> out;
    for (const auto& n : m_nodes)
        if (n->name() == name)
            out.push_back(n.get());
    return out;
}

std::vector<TLXMLNode*> TLXMLNode::nodes() const
{
    std::vector<TLXMLNode*> out;
    out.reserve(m_nodes.size());
    for (const auto& n : m_nodes)
        out.push_back(n.get());
    return out;
}

// Puts the whole text before the children, whatever order they were added in: text x, child b and
// text y come out as xy followed by b. An element with neither children nor text closes itself.
QString TLXMLNode::xml() const
{
    QString out = QLatin1Char('<') + m_name;
    for (const auto& a : m_attributes)
        out += QLatin1Char(' ') + a.xml();
    const bool hasText = m_data && !m_data->isEmpty();
    if (m_nodes.empty() && !hasText)
        return out + QLatin1String("/>");
    out += QLatin1Char('>');
    if (hasText)
        out += tlXMLEscaped(*m_data);
    for (const auto& n : m_nodes)
        out += n->xml();
    return out + QLatin1String("</") + m_name + QLatin1Char('>');
}

// ---- document ------------------------------------------------------------------------

TLXMLNode* TLXMLDocument::openTag(const QString& name)
{
    // The document is the parent of a top-level element, so closing that element leads back here
    // and another one can follow it.
    m_nodes.push_back(std::make_unique<TLXMLNode>(name, this));
    return m_nodes.back().get();
}

QString TLXMLDocument::xml() const
{
    QString out;
    for (const auto& n : m_nodes)
        out += n->xml();
    return out;
}

QString TLXMLDocument::fullXML() const
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + xml();
}

namespace {

struct TreeBuilder {
    TLXMLNode* last = nullptr;
    QString error;
    bool failed = false;
};

QString utf8(const xmlChar* text)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(text));
}

void onStart(void* ctx, const xmlChar* localname, const xmlChar*, const xmlChar*, int, const xmlChar**, int count, int, const xmlChar** attrs)
{
    auto* b = static_cast<TreeBuilder*>(ctx);
    // Goes down into the new element, so the attributes below and the text and children that
    // follow land in it. Only the local name is used; a prefix is dropped.
    b->last = b->last->openTag(utf8(localname));
    for (int i = 0; i < count; ++i) {
        // libxml2 passes five pointers per attribute: local name, prefix, namespace URI, start of
        // the value and its end. The value has no terminating zero, hence the length a[4] - a[3];
        // the third attribute starts at attrs + 10.
        const xmlChar** a = attrs + i * 5;
        QString value = QString::fromUtf8(reinterpret_cast<const char*>(a[3]), int(a[4] - a[3]));
        // An ampersand that came from a reference arrives as "&#38;" so that
        // it would not be read as markup again; here it is a plain "&".
        value.replace(QLatin1String("&#38;"), QLatin1String("&"));
        b->last->addAttribute(utf8(a[0]), value);
    }
}

void onEnd(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*)
{
    auto* b = static_cast<TreeBuilder*>(ctx);
    if (TLXMLNode* up = b->last->closeTag())
        b->last = up;
}

void onCharacters(void* ctx, const xmlChar* ch, int len)
{
    // One run of text may arrive in several calls, which is why it is appended.
    auto* b = static_cast<TreeBuilder*>(ctx);
    b->last->addInnearText(QString::fromUtf8(reinterpret_cast<const char*>(ch), len));
}

void onError(void* ctx, const xmlError* e)
{
    auto* b = static_cast<TreeBuilder*>(ctx);
    // Keeps the first error, since later ones are often only its consequences. Warnings are passed
    // over, while errors that libxml2 could recover from also fail the parse.
    if (e && e->level >= XML_ERR_ERROR && !b->failed) {
        b->failed = true;
        b->error = QStringLiteral("XML error %1 at line %2: %3").arg(e->code).arg(e->line).arg(QString::fromUtf8(e->message).trimmed());
    }
}

void onErrorAdapter(void* ctx, xmlErrorPtr e)
{
    onError(ctx, e);
}

} // namespace

std::unique_ptr<TLXMLDocument> TLXMLDocument::parse(const QString& text, QString* error)
{
    auto doc = std::make_unique<TLXMLDocument>();
    TreeBuilder builder;
    builder.last = doc.get();
    xmlSAXHandler h{};
    // libxml2 uses the namespace-aware element callbacks and serror only when this magic number is
    // set.
    h.initialized = XML_SAX2_MAGIC;
    h.startElementNs = onStart;
    h.endElementNs = onEnd;
    h.characters = onCharacters;
    h.serror = onErrorAdapter;
    const QByteArray bytes = text.toUtf8();
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&h, &builder, nullptr, 0, nullptr);
    if (!ctxt) {
        if (error)
            *error = QStringLiteral("cannot create the XML parser");
        return nullptr;
    }
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET);
    // The whole text goes in as one final chunk (the last argument is 1), so an element left open
    // is reported here.
    const int rc = xmlParseChunk(ctxt, bytes.constData(), int(bytes.size()), 1);
    // Read before the context is freed; the error text needs no such care, as onError has copied
    // it.
    const bool wellFormed = ctxt->wellFormed;
    xmlFreeParserCtxt(ctxt);
    if (rc != 0 || !wellFormed || builder.failed) {
        if (error)
            *error = builder.error.isEmpty() ? QStringLiteral("XML error %1").arg(rc) : builder.error;
        return nullptr;
    }
    return doc;
}
