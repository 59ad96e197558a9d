#pragma once
// What lives with a holding loaded on the main thread while a facade runs:
//   - its registration for "Transaction created", "Transaction changed" and
//     "Transaction deleted" (as an outside observer, so it hears them after
//     the facade's own bookkeeping). A transaction concerns the holding when
//     it is of the holding's account, or has no account and carries the
//     holding's symbol; a trade then drops the cached cost basis, anything
//     else the cached non-investment gain, and the holding recomputes its
//     change once (which refills both caches and tells observers);
//   - its availability recheck timer (every 3600 s on the facade clock) and,
//     for a holding read from the store, one recheck 2 s after loading.
// Both go when the holding object goes. Holdings loaded on other threads
// get neither.
#include "platform/foundation/Date.h"

#include <QString>

class InvestmentHolding;

namespace HoldingsRegistry {

// Called by the holding when it is inserted (fromStore false) or fetched.
void holdingLoaded(InvestmentHolding& holding, bool fromStore);

// The recheck log: whether this holding and symbol may be rechecked now
// (at most once per 3600 s); records the time when it may.
bool takeRecheckTurn(const InvestmentHolding& holding, const QString& symbol, const Date& now);

// Forgets the recheck log (tests).
void resetRecheckLog();

} // namespace HoldingsRegistry
