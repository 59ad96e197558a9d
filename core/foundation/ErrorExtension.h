#pragma once
// Shortcuts for error values and the sign of a number.
#include "platform/foundation/Error.h"

#include <QVariant>
#include <cmath>
#include <optional>

// The key under which an error's user information holds its description.
inline const QString NSLocalizedDescriptionKey = QStringLiteral("NSLocalizedDescription");

// An error with that domain and code; its user information holds the
// description under NSLocalizedDescriptionKey, or is empty without one.
inline Error errorWithDomain(const QString& domain, int code, const std::optional<QString>& localizedDescription)
{
    if (!localizedDescription)
        return Error(domain, code);
    return Error(domain, code, *localizedDescription, {{NSLocalizedDescriptionKey, *localizedDescription}});
}

// 1 when the value is 0 or more, -1 otherwise (also for NaN and for values
// that are not numbers).
inline int sign(double value)
{
    return value >= 0 ? 1 : -1;
}
inline int sign(const QVariant& value)
{
    bool ok = false;
    const double d = value.toDouble(&ok);
    return ok ? sign(d) : -1;
}
