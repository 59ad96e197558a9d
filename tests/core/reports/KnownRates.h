#pragma once
// Known exchange rates for report tests (units per US dollar: USD 1, EUR
// 0.5), written to the converter's file and loaded, so no conversion ever
// asks the network.
#include "core/foundation/CurrencyConverter.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/KeyedArchive.h"

#include <QVariantMap>

namespace report_test {

inline void useKnownRates()
{
    auto* rates = CurrencyConverter::sharedCurrencyConverter();
    QVariantMap dict{{QStringLiteral("USD"), 1.0}, {QStringLiteral("EUR"), 0.5}};
    KeyedArchive::archiveRootObject({{QStringLiteral("currencyDict"), dict}, {QStringLiteral("lastUpdateDate"), KeyedArchive::dateValue(Date::now())}},
                                    rates->filePath());
    rates->loadData();
}

} // namespace report_test
