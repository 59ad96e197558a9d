#pragma once
// Where a holding's price comes from: a fresh quote or the latest manual
// price, whichever is more recent (a manual price of the quote's day wins).
#include "core/investments/StockInfo.h"

class InvestmentHolding;

namespace InvestmentPrices {

// The manual-price day of a date: the local midnight of its day carried over
// to the same wall-clock time in UTC.
Date dayKey(const Date& date);

// Applies the price choice to the holding; a manual price of 0 or below
// never wins, and neither does a quote priced 0 or below.
void applyPriceChoice(InvestmentHolding& holding, const StockInfoPtr& quote, const Date& now);

// Whether a history is regular enough to price from: within the last year
// entries on at least half of the days it spans, and dates ascending.
// Nothing for no history or too few entries (both read as false).
std::optional<bool> isStocksHistoryConsistent(const std::vector<StockInfoPtr>* history, const Date& now);

} // namespace InvestmentPrices
