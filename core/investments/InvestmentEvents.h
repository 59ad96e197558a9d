#pragma once
// Names of the holding events the investments part posts (the account and
// transaction events are in core/foundation/TalloraEvents.h). The texts are the
// system's own and are matched exactly.
#include "core/foundation/TalloraEvents.h"

#include <QString>

namespace investment_events {
inline const QString& InvestmentHoldingCreated = tallora_events::InvestmentHoldingCreated;
inline const QString& InvestmentHoldingChanged = tallora_events::InvestmentHoldingChanged;
inline const QString& InvestmentHoldingDeleted = tallora_events::InvestmentHoldingDeleted;
} // namespace investment_events
