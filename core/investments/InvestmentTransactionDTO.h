#pragma once
// An editable trade record, not stored: handed from the initial-trades list
// of the account wizard to investment account creation. Every field may be
// absent; absent numbers count as 0.
#include "platform/foundation/Date.h"

#include <QString>
#include <QVariantMap>
#include <optional>

struct InvestmentTransactionDTO {
    QString symbol;
    OptionalDate date;
    std::optional<double> numberOfShares;
    std::optional<double> pricePerShare;
    QString desc;
    std::optional<double> commission;
    QString assetClass;
    QString holdingType;
    // Extra display values (the list keeps the account currency under "currencyName").
    QVariantMap extraData;

    // numberOfShares x pricePerShare + commission.
    double totalPrice() const
    {
        return numberOfShares.value_or(0.0) * pricePerShare.value_or(0.0) + commission.value_or(0.0);
    }
};
