#pragma once
// The colours the bills screen and the dashboard's scheduled cards share:
// money coming in or nothing (green) and money going out (red), on the
// cards' amounts and the calendars' dots alike.
#include <QColor>

namespace bills {

inline const QColor kGreen(106, 196, 101);
inline const QColor kRed(243, 135, 113);
// Done: executed or skipped.
inline const QColor kGrey(176, 180, 186);
// A scheduled transfer's amount.
inline const QColor kTransferGrey(96, 100, 108);

} // namespace bills
