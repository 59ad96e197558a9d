#pragma once
// Payment-card numbers and security codes: formatting in groups of four,
// checks and masking for the card form and the card list.
#include <QString>

// The decimal digits of the text in groups of four joined by "-", at most 16 digits.
QString formattedCreditCardNumber(const QString& text);
// The text without its "-" characters.
QString unformattedCreditCardNumber(const QString& text);
// Four groups of four digits joined by "-".
bool isValidFormattedCreditCardNumber(const QString& text);
// Exactly 16 decimal digits.
bool isValidUnformattedCreditCardNumber(const QString& text);
// The formatted number with every group but the fourth replaced by "XXXX".
QString secureFormattedCreditCardNumber(const QString& text);
// Empty, or exactly three decimal digits.
bool isValidCCV(const QString& text);
// The first three decimal digits of the text.
QString formattedCCV(const QString& text);
inline QString secureFormattedCCV(const QString&) { return QStringLiteral("XXX"); }
