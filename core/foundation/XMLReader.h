#pragma once
// Reads an XML text into nested dictionaries and writes them back: the form in
// which records and replies of the sync service are compared, merged and
// pruned. Stateless: every read has its own parser, so any thread may call.
//
// Every element becomes a QVariantMap holding its attributes as texts under
// their names. A child element is stored in its parent under its element
// name: as a QVariantMap, or, once the name occurs a second time, as a
// QVariantList of them in document order. The text of an element, when not
// empty at its end, is stored under "text" (only the characters after its last
// child element). The answer holds the root element under its name.
// CDATA sections are not collected. Entities are decoded once; external
// entities and DTDs are never loaded.
#include <QByteArray>
#include <QString>
#include <QSet>
#include <QVariantMap>
#include <memory>
#include <optional>

class XMLReader {
public:
    static std::optional<QVariantMap> dictionaryForXMLData(const QByteArray& data, QString* error = nullptr);
    static std::optional<QVariantMap> dictionaryForXMLString(const QString& text, QString* error = nullptr);
    static bool validateXMLString(const QString& text, QString* error = nullptr);

    // The record form of an entity record: attributes of the root at the top
    // level, every child a map of its own attributes (no "text"); a repeated
    // name becomes a list, a child never displaces an attribute. Values are
    // decoded once, by the parser. On a parse error the entries read so far
    // are kept in out and false is answered.
    static bool recordDictionaryForXMLString(const QString& text, QVariantMap& out, QString* error = nullptr);

    // " name='value'" for every text entry of the node but "text", values
    // escaped; nodes and lists are left to stringForXMLDictionary.
    static QString attributesStringForXMLDictionary(const QVariantMap& node);
    // The elements of the dictionary's node and list entries, "<name attrs>
    // children text</name>" with the text escaped, in key order.
    static QString stringForXMLDictionary(const QVariantMap& dictionary);

    // A copy of node without every nested node whose attrName is one of values
    // and without the lists and (empty) nodes that are left empty. Unless
    // ignoreRoot is set, a matching node itself gives the empty map.
    static QVariantMap removeNodesFromDict(const QVariantMap& node, const QString& attrNameToCheck,
                                           const QSet<QString>& attrValuesToRemove, bool ignoreRoot);

    // The base record with every entry of the diff's "objectData" put in place
    // of the base's entry of that name (whole lists replace whole lists);
    // nothing when either record does not read. The second form then prunes
    // the merged root's nested nodes carrying attrName with one of values.
    static std::optional<QString> applyDiffXML(const QString& diffXML, const QString& baseXML);
    static std::optional<QString> applyDiffXML(const QString& diffXML, const QString& baseXML, const QString& attrName,
                                               const QSet<QString>& attrValues);
};

// Reads the records of a batch one after the other with one parser context,
// each with the answer of XMLReader::recordDictionaryForXMLString. One reader
// belongs to one thread at a time.
class XMLRecordReader {
public:
    XMLRecordReader();
    ~XMLRecordReader();
    XMLRecordReader(const XMLRecordReader&) = delete;
    XMLRecordReader& operator=(const XMLRecordReader&) = delete;

    bool read(const QString& text, QVariantMap& out, QString* error = nullptr);

private:
    struct Parser;
    std::unique_ptr<Parser> m_parser;
};
