#include "core/manager/FacadeModelAccess.h"

#include "core/foundation/Logging.h"
#include "core/model/User.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>

namespace facade_model {

QStringList currenciesToDisplayArray(const std::shared_ptr<ManagedObject>& settings)
{
    const QString text = field(settings, "currenciesToDisplay").toString();
    if (text.isEmpty())
        return {};
    QStringList codes = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    const QString defaultCurrency = field(settings, "defaultCurrency").toString();
    const bool hadDefault = codes.removeAll(defaultCurrency) > 0;
    QCollator collator(QLocale::system());
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(codes.begin(), codes.end(), [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    if (hadDefault)
        codes.prepend(defaultCurrency);
    return codes;
}

bool isCurrencyInDisplayList(const std::shared_ptr<ManagedObject>& settings, const QString& code)
{
    return currenciesToDisplayArray(settings).contains(code);
}

void addCurrencyToDisplayList(const std::shared_ptr<ManagedObject>& settings, const QString& code)
{
    if (!settings || code.isEmpty() || isCurrencyInDisplayList(settings, code))
        return;
    const QString text = field(settings, "currenciesToDisplay").toString();
    setField(settings, "currenciesToDisplay", text.isEmpty() ? code : text + QLatin1Char(',') + code);
}

void removeCurrencyFromDisplayList(const std::shared_ptr<ManagedObject>& settings, const QString& code)
{
    if (!isCurrencyInDisplayList(settings, code))
        return;
    QStringList codes = currenciesToDisplayArray(settings);
    codes.removeAll(code);
    setField(settings, "currenciesToDisplay", codes.join(QLatin1Char(',')));
}

std::optional<QString> syncPassword(const std::shared_ptr<ManagedObject>& user)
{
    auto u = std::dynamic_pointer_cast<User>(user);
    return u ? u->syncPassword() : std::nullopt;
}

bool setSyncPassword(const std::shared_ptr<ManagedObject>& user, const std::optional<QString>& password)
{
    auto u = std::dynamic_pointer_cast<User>(user);
    if (!u)
        return false;
    u->setSyncPassword(password);
    return true;
}

std::optional<QString> protectionPassword(const std::shared_ptr<ManagedObject>& user)
{
    auto u = std::dynamic_pointer_cast<User>(user);
    return u ? u->protectionPassword() : std::nullopt;
}

bool setProtectionPassword(const std::shared_ptr<ManagedObject>& user, const std::optional<QString>& pin)
{
    auto u = std::dynamic_pointer_cast<User>(user);
    if (!u)
        return false;
    u->setProtectionPassword(pin);
    return true;
}

} // namespace facade_model
