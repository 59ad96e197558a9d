#pragma once
// A small XML element tree: elements with attributes, text and children, a
// one-line writer and a parser. The dashboard widgets write their sync
// record with it and read incoming records back through it.
//
// Values are kept raw (as the caller gave them, or as the parser decoded
// them) and escaped exactly once, when written: "&", "<", ">", "'", '"' and
// the line feed. An attribute without a value is written empty. Parsing a
// text that is not well-formed fails as a whole (no partial tree), so a
// caller never applies half a record. No namespaces, comments or entities of
// its own; external entities and DTDs are never loaded.
#include <QString>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class TLXMLAttribute {
public:
    TLXMLAttribute(const QString& name, std::optional<QString> value) : m_name(name), m_value(std::move(value)) {}
    static TLXMLAttribute withInteger(const QString& name, qint64 value);
    static TLXMLAttribute withFloat(const QString& name, float value);
    static TLXMLAttribute withNumber(const QString& name, std::optional<double> value);

    const QString& name() const { return m_name; }
    const std::optional<QString>& value() const { return m_value; }
    void setValue(std::optional<QString> value) { m_value = std::move(value); }

    // The leading decimal integer of the value; 0 when it does not start with one.
    qint64 valueInteger() const;
    qint64 valueLongLong() const { return valueInteger(); }
    // The leading decimal number of the value; 0 when it does not start with one.
    float valueFloat() const;
    double valueNumber() const { return double(valueFloat()); }

    // name='value', the value escaped.
    QString xml() const;

private:
    QString m_name;
    std::optional<QString> m_value;
};

class TLXMLNode {
public:
    explicit TLXMLNode(const QString& name, TLXMLNode* parent = nullptr) : m_name(name), m_parent(parent) {}
    virtual ~TLXMLNode() = default;
    TLXMLNode(const TLXMLNode&) = delete;
    TLXMLNode& operator=(const TLXMLNode&) = delete;

    const QString& name() const { return m_name; }
    TLXMLNode* parent() const { return m_parent; }

    // A new last child of this element; the caller continues in it.
    virtual TLXMLNode* openTag(const QString& name);
    // The enclosing element (the caller continues there).
    virtual TLXMLNode* closeTag() { return m_parent; }

    // Stores the attribute (one per name: a later one replaces the earlier in
    // place); an empty name adds nothing. Answers this element.
    TLXMLNode* addAttribute(const QString& name, const std::optional<QString>& value);
    TLXMLNode* addAttributeInteger(const QString& name, qint64 value);
    TLXMLNode* addAttributeFloat(const QString& name, float value);
    TLXMLNode* addAttributeNumber(const QString& name, std::optional<double> value);
    // Appends to the element's text, unchanged.
    TLXMLNode* addInnearText(const QString& text);

    const TLXMLAttribute* attributeByName(const QString& name) const;
    // The direct children with that name, in document order.
    std::vector<TLXMLNode*> nodeByName(const QString& name) const;
    // The attributes in the order they were first added.
    const std::vector<TLXMLAttribute>& attributes() const { return m_attributes; }
    std::vector<TLXMLNode*> nodes() const;
    const std::optional<QString>& data() const { return m_data; }

    // The element on one line.
    virtual QString xml() const;

protected:
    std::vector<std::unique_ptr<TLXMLNode>> m_nodes;

private:
    QString m_name;
    TLXMLNode* m_parent = nullptr;  // not owned
    std::vector<TLXMLAttribute> m_attributes;
    std::optional<QString> m_data;
};

class TLXMLDocument : public TLXMLNode {
public:
    TLXMLDocument() : TLXMLNode(QString()) {}

    TLXMLNode* openTag(const QString& name) override;
    TLXMLNode* closeTag() override { return this; }
    // The top-level elements one after the other.
    QString xml() const override;
    // The declaration line, then xml().
    QString fullXML() const;

    // The document of the text; none (and the parser's message in error)
    // when the text is not well-formed XML.
    static std::unique_ptr<TLXMLDocument> parse(const QString& text, QString* error = nullptr);
};

// The value escaped for a single-quoted attribute or element text.
QString tlXMLEscaped(const QString& value);
