#pragma once
// Small stand-ins the account form uses until the shared pickers exist: the
// currency codes offered (the form's own currency first, then the fiat list)
// and the account icons (the bundled category icons, with a drawn tile for
// any icon whose picture is missing).
#include <QImage>
#include <QStringList>

struct CurrencyPickerStandIn {
    static QStringList currencyCodes(const QString& current);
};

QStringList accountIconNames();
// The picture of an icon name; a plain tile for a name without a picture, none for an empty name.
QImage accountIconImage(const QString& name);
