#pragma once
// Reads an XML text into nested dictionaries, the form in which records and
// replies of the sync service are compared and merged.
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
#include <QVariantMap>
#include <optional>

class XMLReader {
public:
    static std::optional<QVariantMap> dictionaryForXMLData(const QByteArray& data, QString* error = nullptr);
    static std::optional<QVariantMap> dictionaryForXMLString(const QString& text, QString* error = nullptr);
    static bool validateXMLString(const QString& text, QString* error = nullptr);
};
