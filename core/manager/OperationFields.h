#pragma once
// Fields records of the facade's long create and edit operations. The public
// operations keep their positional parameters; each hands its values on as one
// record, filled by name, so that look-alike values (amount, original amount,
// rate, fee) cannot trade places unnoticed.
#include "platform/foundation/Date.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class Image;
class TLAccount;
class TLCategory;

// An image to attach: an existing image (copied) or image data.
using TransactionImageSource = std::variant<std::shared_ptr<Image>, QByteArray>;

// One expense, income or refund in one account, as created or edited. Every
// field has a default, so that a record names only the fields it fills.
struct TransactionFields {
    std::shared_ptr<TLAccount> account{};
    // Creation only: the identifier to give; empty makes a new one.
    QString GID{};
    QString description{};
    QString payeeName{};
    QString originalCurrency{};
    std::optional<double> originalExchangeRate{};
    // Amounts are given positive; an expense stores them negated.
    double originalAmount = 0;
    double amount = 0;
    // Edits of an expense: the currency the amount is given in.
    QString amountCurrency{};
    double fee = 0;
    Date date{};
    std::vector<std::shared_ptr<TLCategory>> categories{};
    std::vector<double> categoriesMoney{};
    QString checkbookNumber{};
    std::vector<TransactionImageSource> images{};
    QString notes{};
    QStringList tagsNames{};
    QString investmentSymbol{};
};
