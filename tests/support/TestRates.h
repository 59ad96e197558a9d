#pragma once
// The shared exchange-rate store loaded with exactly the given rates (units
// per US dollar), written to its own rate file first.
#include "core/foundation/CurrencyConverter.h"
#include "platform/foundation/KeyedArchive.h"

#include <QDir>
#include <QFileInfo>
#include <QVariantMap>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace testsupport {

inline void installRates(const std::vector<std::pair<QString, double>>& rates)
{
    CurrencyConverter* converter = CurrencyConverter::sharedCurrencyConverter();
    QVariantMap dict;
    for (const auto& [code, rate] : rates)
        dict.insert(code, rate);
    QDir().mkpath(QFileInfo(converter->filePath()).absolutePath());
    ASSERT_TRUE(KeyedArchive::archiveRootObject({{QStringLiteral("currencyDict"), dict}}, converter->filePath()));
    ASSERT_TRUE(converter->loadData());
}

} // namespace testsupport
