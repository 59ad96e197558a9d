/*
 * Asks through the one stored presenter when it is set, otherwise builds a TLAlertView; only that
 * second path localises the button keys, so a presenter receives them as keys.
 */
#include "app/categories/CategoryAlerts.h"

#include "app/toolkit/TLAlertView.h"
#include "core/foundation/StringsLocalizer.h"

namespace {
CategoryAlerts::Presenter& presenter()
{
    static CategoryAlerts::Presenter p;
    return p;
}
} // namespace

long CategoryAlerts::ask(const CategoryAlert& alert)
{
    if (presenter())
        return presenter()(alert);
    QStringList others;
    for (const QString& k : alert.otherKeys)
        others << LSTR(k);
    TLAlertView view(QString(), alert.message, nullptr, LSTR(alert.cancelKey), others);
    return view.show();
}

void CategoryAlerts::setPresenter(Presenter p)
{
    presenter() = std::move(p);
}
