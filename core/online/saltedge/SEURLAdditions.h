#pragma once
// Reading the addresses of the Salt Edge connect page: its progress
// callbacks ("saltbridge://connect/<JSON>") and the query of a return address.
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QUrl>
#include <optional>

// True for the scheme "saltbridge" with the host "connect".
bool se_isCallbackURL(const QUrl& url);
// The callback's path without its leading "/", read as UTF-8 JSON; nothing
// for another address or an empty path; a JSON error goes to *error (when
// given) and gives nothing.
std::optional<QJsonValue> se_callbackParametersWithError(const QUrl& url, QString* error);
// The query split at "&" and each piece at "=": pieces of exactly two
// non-empty parts become entries (not percent-decoded); a later key wins.
QMap<QString, QString> se_queryParameters(const QUrl& url);
