/*
 * Escapes and unescapes text for URLs and XML, builds two kinds of POST request, and looks values
 * up in nested dictionaries. Both URL escapers hand their text to one byte-wise helper and differ
 * just in the set of characters they keep. The list form of the URL-encoded request escapes each
 * key and value; the map form turns its entries into such a list and passes it on. The multipart
 * form writes its own body and picks the text of a value by its stored type. XML escaping and
 * unescaping share no table, so a new entity has to be added on both sides.
 */
#include "core/foundation/URLHelper.h"

#include <algorithm>

#include <QLocale>
#include <QStringDecoder>

namespace {

const char kHex[] = "0123456789ABCDEF";

// Goes over the UTF-8 bytes, not the characters, so a character outside ASCII becomes one escape
// for each of its bytes: "é" is C3 A9 and gives "%C3%A9".
QString percentEscape(const QString& text, const CharacterSet& keep)
{
    QString out;
    const QByteArray utf8 = text.toUtf8();
    out.reserve(utf8.size());
    for (char ch : utf8) {
        // char may be signed; without the cast a byte such as 0xC3 could be negative and b >> 4
        // would index outside kHex.
        const auto b = static_cast<unsigned char>(ch);
        if (b < 128 && keep.contains(QChar(b))) {
            out += QChar(b);
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(kHex[b >> 4]);
            out += QLatin1Char(kHex[b & 0x0F]);
        }
    }
    return out;
}

// Both letter cases are accepted. -1 marks a character that is no hex digit, so the caller must
// test before it combines two digits.
int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

} // namespace

CharacterSet::CharacterSet(const char* members)
{
    // members must end with a zero byte and hold ASCII; the mask keeps the index below 128 for any
    // byte.
    for (const char* p = members; *p; ++p)
        m_bits[static_cast<unsigned char>(*p) & 0x7F] = true;
}

// addHTTPSpecialChars does not read this list; it holds the characters to keep as a set of its
// own, so the two have to be changed together.
QString URLHelper::httpSpecialCharactersString()
{
    return QStringLiteral(" $&`:<>[]{}\"+#%@/;=?\\^|~',");
}

QString URLHelper::addHTTPSpecialChars(const QString& text)
{
    // What a URL allows, less the special characters: letters, digits and
    // - . _ ! * ( ).
    static const CharacterSet keep("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._!*()");
    // A space is not in the set and becomes "%20"; a typed "+" becomes "%2B".
    return percentEscape(text, keep);
}

const CharacterSet& URLHelper::latinCharsAndNumsCharacterSet()
{
    // Built on the first call under the language's guard for local statics, so several threads may
    // arrive at once; the reference stays valid after the call.
    static const CharacterSet set("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    return set;
}

QString URLHelper::escapeNonLatinChars(const QString& text)
{
    return percentEscape(text, latinCharsAndNumsCharacterSet());
}

std::optional<QString> URLHelper::unEscapeChars(const QString& text)
{
    // Bytes are gathered first and decoded together at the end, because the escapes of one
    // character, as in "%C3%A9", mean nothing one by one.
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('%')) {
            bytes += QString(c).toUtf8();
            continue;
        }
        // Both digits must be there: in "%4" the size is 2 and i + 2 is 2, so the text is refused,
        // while "%41" goes on and gives (4 << 4) | 1 = 65, "A".
        if (i + 2 >= text.size())
            return std::nullopt;
        const int hi = hexValue(text.at(i + 1));
        const int lo = hexValue(text.at(i + 2));
        if (hi < 0 || lo < 0)
            return std::nullopt;
        bytes += static_cast<char>((hi << 4) | lo);
        i += 2;
    }
    // Stateless makes a sequence cut off at the end an error instead of input to be continued. The
    // decoding runs when the result is turned into a QString, so hasError may be asked only after
    // that line.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString out = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return out;
}

QString URLHelper::addXMLSpecialChars(const QString& text)
{
    // Most texts (names, numbers, identifiers) need nothing: they are shared, not copied.
    const auto plain = [](QChar c) {
        // Must accept exactly the characters that the switch below copies unchanged; otherwise a
        // text that needs an escape would be returned as it is.
        const char16_t u = c.unicode();
        return u >= 32 ? u != '&' && u != '<' && u != '>' && u != '"' && u != '\'' : u == '\t';
    };
    if (std::all_of(text.begin(), text.end(), plain))
        return text;
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&apos;"); break;
        // XML parsers turn a literal line feed in an attribute value into a space; the reference
        // survives.
        case '\n': out += QLatin1String("&#10;"); break;
        case '\t': out += c; break;
        default:
            if (c.unicode() >= 32)
                out += c;
        }
    }
    return out;
}

QString URLHelper::replaceXMLSpecialChars(const QString& text)
{
    static const struct { QLatin1String entity; QChar ch; } kEntities[] = {
        {QLatin1String("&quot;"), QLatin1Char('"')}, {QLatin1String("&amp;"), QLatin1Char('&')},
        {QLatin1String("&apos;"), QLatin1Char('\'')}, {QLatin1String("&lt;"), QLatin1Char('<')},
        {QLatin1String("&gt;"), QLatin1Char('>')},
    };
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    // Numeric references such as "&#10;" and unknown entities match no entry and are copied
    // character by character.
    while (i < text.size()) {
        if (text.at(i) == QLatin1Char('&')) {
            bool replaced = false;
            for (const auto& e : kEntities) {
                if (QStringView(text).mid(i).startsWith(e.entity)) {
                    out += e.ch;
                    i += e.entity.size();
                    replaced = true;
                    break;
                }
            }
            if (replaced)
                continue;
        }
        out += text.at(i++);
    }
    return out;
}

URLRequest URLHelper::postUrlRequestWithBaseAddress(const QString& address, const QList<QPair<QString, QString>>& params,
                                                    const QString& userAgent)
{
    QString body;
    for (qsizetype i = 0; i < params.size(); ++i) {
        if (i > 0)
            body += QLatin1Char('&');
        // The two-argument arg fills both places at once. With chained calls an escaped "," in the
        // key, "%2C", would be taken for the place "%2".
        body += QStringLiteral("%1=%2").arg(addHTTPSpecialChars(params[i].first), addHTTPSpecialChars(params[i].second));
    }
    const QByteArray bytes = body.toUtf8();
    URLRequest request{QUrl(address)};
    request.setCachePolicy(URLRequest::CachePolicy::ReloadIgnoringLocalAndRemoteCacheData);
    request.setTimeoutInterval(1200);
    request.setHTTPMethod("POST");
    request.setValueForHTTPHeaderField(QByteArray::number(static_cast<qulonglong>(bytes.size())), "Content-Length");
    request.setValueForHTTPHeaderField("application/x-www-form-urlencoded", "Content-Type");
    if (!userAgent.isEmpty())
        request.setValueForHTTPHeaderField(userAgent.toUtf8(), "User-Agent");
    request.setHTTPBody(bytes);
    return request;
}

URLRequest URLHelper::postUrlRequestWithBaseAddress(const QString& address, const QVariantMap& params, const QString& userAgent)
{
    QList<QPair<QString, QString>> pairs;
    // Values go through toString, so one of a type without a text form is sent as an empty text.
    for (auto it = params.begin(); it != params.end(); ++it)
        pairs.append({it.key(), it.value().toString()});
    return postUrlRequestWithBaseAddress(address, pairs, userAgent);
}

URLRequest URLHelper::postUrlRequestWithBaseAddressBoundary(const QString& address, const QVariantMap& params,
                                                            const QString& userAgent)
{
    URLRequest request{QUrl(address)};
    request.setCachePolicy(URLRequest::CachePolicy::ReloadIgnoringLocalCacheData);
    request.setHTTPShouldHandleCookies(false);
    request.setTimeoutInterval(30);
    request.setHTTPMethod("POST");
    request.setValueForHTTPHeaderField("close", "Connection");
    if (!userAgent.isEmpty())
        request.setValueForHTTPHeaderField(userAgent.toUtf8(), "User-Agent");
    const QByteArray boundary = multipartBoundary();
    request.setValueForHTTPHeaderField("multipart/form-data; boundary=" + boundary, "Content-Type");

    QByteArray body;
    for (auto it = params.begin(); it != params.end(); ++it) {
        body += "--" + boundary + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + it.key().toUtf8() + "\"\r\n\r\n";
        const QVariant& v = it.value();
        switch (v.metaType().id()) {
        case QMetaType::QByteArray:
            body += v.toByteArray();
            break;
        case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
        case QMetaType::Long: case QMetaType::ULong: case QMetaType::Short: case QMetaType::UShort:
            body += QByteArray::number(v.toLongLong());
            break;
        case QMetaType::Double: case QMetaType::Float:
            // Writes the fewest digits that still read back as the same double, with "." whatever
            // the locale: 0.1 gives "0.1".
            body += QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest).toUtf8();
            break;
        case QMetaType::Bool:
            body += v.toBool() ? "1" : "0";
            break;
        default:
            body += v.toString().toUtf8();
        }
        body += "\r\n";
    }
    // The trailing "--" marks the last boundary; with no params the body is this line alone.
    body += "--" + boundary + "--\r\n";
    request.setHTTPBody(body);
    return request;
}

QVariant objectForPath(const QVariantMap& dictionary, const QString& path)
{
    QVariant current = dictionary;
    for (const QString& part : path.split(QLatin1Char('.'))) {
        // Tested before each step, not after, so the value at the end of the path may be of any
        // type. For "a.b" the entry "a" must be a dictionary, "b" need not be. An empty path
        // splits into one empty part and looks up the empty key.
        if (current.metaType().id() != QMetaType::QVariantMap && current.metaType().id() != QMetaType::QVariantHash)
            return {};
        // m keeps the entries alive while current, which held them, is overwritten through the
        // iterator.
        const QVariantMap m = current.toMap();
        auto it = m.constFind(part);
        if (it == m.constEnd())
            return {};
        current = it.value();
    }
    return current;
}
