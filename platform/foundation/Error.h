#pragma once
// Failures travel as values: a domain text, an integer code and a message
// (usually a localisation key or a text for the user).
#include <QString>
#include <QVariantMap>
#include <optional>

struct Error {
    QString domain;
    int code = 0;
    QString message;
    QVariantMap userInfo;

    Error() = default;
    Error(QString d, int c, QString m = {}, QVariantMap info = {})
        : domain(std::move(d)), code(c), message(std::move(m)), userInfo(std::move(info)) {}

    QString localizedDescription() const { return message; }
    bool operator==(const Error& o) const { return domain == o.domain && code == o.code; }
};

inline const QString TLErrorDomain = QStringLiteral("TLErrorDomain");

using OptionalError = std::optional<Error>;
