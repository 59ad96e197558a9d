/*
 * Turns the bytes of an update list into commands in one forward pass of a libxml2 streaming
 * reader. What an element means depends on its local name and on what came before it: whether an
 * xml element was read, whether the first Data was entered and whether an item has begun.
 * Containers are stepped into, while leaves are read whole by innerText, which leaves the reader
 * on the element, and are then passed over. The list is handed back only when the reader reaches
 * the end of the document without an error.
 */
#include "core/sync/client/SyncParser.h"

#include <libxml/parserInternals.h>
#include <libxml/xmlreader.h>
#include <cstring>

namespace {

void ignoreErrors(void*, const xmlError*) {}
void ignoreErrorsAdapter(void* ctx, xmlErrorPtr e) { ignoreErrors(ctx, e); }

// The string libxml2 returns is the caller's to free, so it is copied into the QString first; a
// failed read gives a null QString.
QString innerXML(xmlTextReaderPtr reader)
{
    xmlChar* inner = xmlTextReaderReadInnerXml(reader);
    if (!inner)
        return {};
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(inner));
    xmlFree(inner);
    return text;
}

// The inner XML of an element that holds a single plain text (printable
// ASCII without markup characters, tabs and line feeds): the text itself,
// which is what the dump writes for it, read without the dump; any other
// content through the dump.
QString innerText(xmlTextReaderPtr reader)
{
    // Expanding builds the element's subtree without moving the reader. The nodes belong to the
    // reader and last only until its next read, so they are neither freed nor kept here.
    const xmlNode* node = xmlTextReaderExpand(reader);
    const xmlNode* child = node ? node->children : nullptr;
    if (child && !child->next && child->type == XML_TEXT_NODE && child->content && child->name != xmlStringTextNoenc) {
        const auto* text = reinterpret_cast<const char*>(child->content);
        qsizetype n = 0;
        for (;; ++n) {
            const auto c = static_cast<unsigned char>(text[n]);
            if (c == 0)
                return QString::fromLatin1(text, n);
            // For the text a&b the loop stops at the ampersand and the dump answers, with the
            // character written escaped. Bytes from 0x80 up stop it too, which is why decoding as
            // Latin-1 is enough for the short way.
            const bool plain = (c >= 0x20 && c < 0x80 && c != '<' && c != '>' && c != '&') || c == '\n' || c == '\t';
            if (!plain)
                break;
        }
    }
    return innerXML(reader);
}

// Gives 0 when there are no digits or the number does not fit an int, as toInt does on failure; "
// -7x" gives -7.
int leadingInt(const QString& text)
{
    // Decimal digits from the start, as the list writes them; blanks first are allowed.
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    qsizetype j = i;
    if (j < text.size() && (text.at(j) == QLatin1Char('-') || text.at(j) == QLatin1Char('+')))
        ++j;
    while (j < text.size() && text.at(j).isDigit())
        ++j;
    return text.mid(i, j - i).toInt();
}

} // namespace

std::optional<SyncUpdateList> SyncParser::parseSyncUpdateDataXMLoAuth(const QByteArray& data, const std::function<bool(double share)>& keepGoing,
                                                                      const ItemsRead& itemsRead)
{
    constexpr size_t kItemsPerAsk = 200;
    if (data.isEmpty())
        return std::nullopt;
    xmlTextReaderPtr reader = xmlReaderForMemory(data.constData(), int(data.size()), nullptr, nullptr,
                                                 XML_PARSE_COMPACT | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!reader)
        return std::nullopt;
    // Broken input shows only in the reader's return codes; the handler drops the messages.
    xmlTextReaderSetStructuredErrorHandler(reader, ignoreErrorsAdapter, nullptr);

    SyncUpdateList list;
    bool seenContainer = false;
    int rc = xmlTextReaderRead(reader);
    while (rc == 1) {
        if (xmlTextReaderNodeType(reader) != XML_READER_TYPE_ELEMENT) {
            rc = xmlTextReaderRead(reader);
            continue;
        }
        const char* name = reinterpret_cast<const char*>(xmlTextReaderConstLocalName(reader));
        if (!name)
            name = "";
        bool leaf = true;  // read as inner XML, then its subtree is passed over
        if (std::strcmp(name, "xml") == 0) {
            leaf = false;
            while (xmlTextReaderMoveToNextAttribute(reader) == 1) {
                list.attributes.insert(QString::fromUtf8(reinterpret_cast<const char*>(xmlTextReaderConstName(reader))),
                                       QString::fromUtf8(reinterpret_cast<const char*>(xmlTextReaderConstValue(reader))));
            }
            xmlTextReaderMoveToElement(reader);
            list.hasCommandsArray = true;
            list.commandsArray.clear();
        } else if (std::strcmp(name, "item") == 0) {
            leaf = false;
            if (list.hasCommandsArray) {
                // Runs before the new item is appended, so the commands in the list are whole at
                // this moment. The last item is never announced this way; the caller finds it in
                // the returned list.
                if (itemsRead)
                    itemsRead(list.commandsArray, list.commandsArray.size());
                list.commandsArray.emplace_back();
                // Asked at item 200, 400 and so on. Commands the caller has moved out still count,
                // because their places stay in the list.
                if (keepGoing && list.commandsArray.size() % kItemsPerAsk == 0 &&
                    !keepGoing(double(xmlTextReaderByteConsumed(reader)) / double(data.size()))) {
                    xmlFreeTextReader(reader);
                    return std::nullopt;
                }
            }
        } else if (std::strcmp(name, "Data") == 0 && !seenContainer) {
            leaf = false;
            seenContainer = true;
        } else if (std::strcmp(name, "Status") == 0 && list.hasCommandsArray && list.commandsArray.empty() && !list.status) {
            list.status = leadingInt(innerText(reader));
        } else if (list.hasCommandsArray && !list.commandsArray.empty()) {
            SyncCommandDTO& c = list.commandsArray.back();
            if (std::strcmp(name, "RevisionId") == 0) {
                c.revision = leadingInt(innerText(reader));
                // Revisions 5, 9 and 7 leave 9, so the order of the items does not matter.
                list.dataRevision = std::max(list.dataRevision, c.revision);
            } else if (std::strcmp(name, "SyncCommand") == 0) {
                c.commandId = leadingInt(innerText(reader));
            } else if (std::strcmp(name, "OrderId") == 0) {
                c.order = leadingInt(innerText(reader));
            } else if (std::strcmp(name, "DataType") == 0) {
                c.objectType = leadingInt(innerText(reader));
            } else if (std::strcmp(name, "GID") == 0) {
                c.objectGID = innerText(reader);
            } else if (std::strcmp(name, "Data") == 0) {
                c.objectDataXML = innerText(reader);
            }
        }
        // Passing over a leaf's subtree keeps elements inside a record, even one named item, from
        // being taken for parts of the list. Elements without a case above are passed over whole
        // in the same way.
        rc = leaf && !xmlTextReaderIsEmptyElement(reader) ? xmlTextReaderNext(reader) : xmlTextReaderRead(reader);
    }
    xmlFreeTextReader(reader);
    // 0 is the proper end of the document and -1 a parse error. A truncated list therefore gives
    // nothing, although itemsRead may already have handed out some of its commands.
    if (rc != 0)
        return std::nullopt;
    return list;
}
