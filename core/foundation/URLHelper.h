#pragma once
// Builds the library's two kinds of POST requests and owns the text escaping
// used in URLs and XML values. Stateless apart from one character set built
// once; callable from any thread.
#include "platform/net/URLRequest.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>
#include <array>
#include <optional>

// A set of ASCII characters.
class CharacterSet {
public:
    explicit CharacterSet(const char* members);
    bool contains(QChar c) const { return c.unicode() < 128 && m_bits[c.unicode()]; }

private:
    std::array<bool, 128> m_bits{};
};

class URLHelper {
public:
    // URL-encoded form: "key=value" pairs joined by "&", each escaped with
    // addHTTPSpecialChars; no cache; 1200 s idle time-out; "Content-Length",
    // "Content-Type: application/x-www-form-urlencoded" and the user agent
    // when given. The map form takes its entries in key order.
    static URLRequest postUrlRequestWithBaseAddress(const QString& address, const QList<QPair<QString, QString>>& params,
                                                    const QString& userAgent = {});
    static URLRequest postUrlRequestWithBaseAddress(const QString& address, const QVariantMap& params,
                                                    const QString& userAgent = {});

    // Multipart form with the fixed boundary "vs98uq3j4_gdf", in key order:
    // texts as UTF-8, numbers as decimal text, data unchanged. No local cache,
    // no cookies, 30 s idle time-out, "Connection: close".
    static URLRequest postUrlRequestWithBaseAddressBoundary(const QString& address, const QVariantMap& params,
                                                            const QString& userAgent = {});
    static QByteArray multipartBoundary() { return QByteArrayLiteral("vs98uq3j4_gdf"); }

    // Percent-escapes (UTF-8, upper-case hex) every character that may not
    // stand in a URL and every character of httpSpecialCharactersString.
    static QString addHTTPSpecialChars(const QString& text);
    static QString httpSpecialCharactersString();
    // Percent-escapes everything but 0-9, a-z and A-Z.
    static QString escapeNonLatinChars(const QString& text);
    static const CharacterSet& latinCharsAndNumsCharacterSet();
    // Percent escapes decoded as UTF-8; nothing for an invalid escape or bytes
    // that are not UTF-8.
    static std::optional<QString> unEscapeChars(const QString& text);

    // Safe as an XML attribute value or element text: & < > " ' escaped, line
    // feed as "&#10;", other control characters below 32 dropped (tab kept).
    static QString addXMLSpecialChars(const QString& text);
    // The five named XML entities turned back into characters, in one pass:
    // "&amp;lt;" gives "&lt;", so a text the user typed comes back as typed.
    static QString replaceXMLSpecialChars(const QString& text);
};

// Looks a dotted path ("a.b.c") up through nested dictionaries; an invalid
// QVariant when a step is missing or meets something other than a dictionary.
QVariant objectForPath(const QVariantMap& dictionary, const QString& path);
