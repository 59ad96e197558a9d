/*
 * Recognises the connect page's callback addresses, decodes the JSON carried in their path, and
 * separately splits an ordinary query into a map. The functions keep no state.
 */
#include "core/online/saltedge/SEURLAdditions.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

bool se_isCallbackURL(const QUrl& url)
{
    return url.scheme() == QLatin1String("saltbridge") && url.host() == QLatin1String("connect");
}

std::optional<QJsonValue> se_callbackParametersWithError(const QUrl& url, QString* error)
{
    if (!se_isCallbackURL(url))
        return std::nullopt;
    // Decoding comes first because the JSON is percent-encoded in the address: "/%7B%22a%22:1%7D"
    // becomes "/{"a":1}".
    const QString path = url.path(QUrl::FullyDecoded);
    const QString text = path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
    // *error stays untouched here, unlike after a JSON error.
    if (text.isEmpty())
        return std::nullopt;
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = parseError.errorString();
        return std::nullopt;
    }
    return doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
}

QMap<QString, QString> se_queryParameters(const QUrl& url)
{
    QMap<QString, QString> out;
    // Splitting the encoded form keeps a "%26" inside its value.
    const QString query = url.query(QUrl::FullyEncoded);
    if (query.isEmpty())
        return out;
    for (const QString& piece : query.split(QLatin1Char('&'))) {
        const QStringList parts = piece.split(QLatin1Char('='));
        // "a=1&b=&c=x=y" yields only a.
        if (parts.size() == 2 && !parts[0].isEmpty() && !parts[1].isEmpty())
            out.insert(parts[0], parts[1]);
    }
    return out;
}
