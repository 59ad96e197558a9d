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

class Budget;
class CreditCard;
class Image;
class InvestmentAccount;
class PaymentPlanItem;
class ScheduledTransactionHandler;
class TLAccount;
class TLCategory;
class WithdrawTransaction;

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
    // Shared over several accounts: each account's share of the amount.
    std::vector<std::shared_ptr<TLAccount>> accounts{};
    std::vector<double> accountsMoney{};
    // A refund: the expense it refunds (none: a refund of no expense).
    std::shared_ptr<WithdrawTransaction> withdrawTransaction{};
    // The scheduled transaction that produces it (none: entered by hand).
    std::shared_ptr<ScheduledTransactionHandler> scheduledTransactionHandler{};
};

// A transfer between two accounts, as created or edited (edits: the
// accounts left empty stay as they are).
struct TransferFields {
    std::shared_ptr<TLAccount> fromAccount{};
    std::shared_ptr<TLAccount> toAccount{};
    // Creation only: the scheduled transaction that produces it.
    std::shared_ptr<ScheduledTransactionHandler> scheduledTransactionHandler{};
    QString description{};
    QString notes{};
    // Given positive, in the sending account's currency.
    double amount = 0;
    // Sending to receiving currency. Creation without one: 1 between equal
    // currencies, else the transfer fails; an edit without one keeps the
    // transfer's rate.
    std::optional<double> exchangeRate{};
    double fee = 0;
    Date date{};
    Date receiveDate{};
    std::vector<std::shared_ptr<TLCategory>> categories{};
    std::vector<double> categoriesMoney{};
    QString payeeName{};
    std::vector<TransactionImageSource> images{};
    QString checkbookNumber{};
    QStringList tagsNames{};
};

// A money account's settings, as created or edited.
struct AccountFields {
    QString name{};
    QString desc{};
    std::optional<double> openingBalance{};
    QString currencyName{};
    quint64 balanceDisplayMode = 0;
    // -1: in no group.
    qint64 groupID = -1;
    bool autoclearTransactions = false;
    bool enableCheckbookRegister = false;
    std::vector<std::shared_ptr<Budget>> budgets{};
    bool includeInNetworth = true;
    QString iconFileName{};
    std::vector<std::shared_ptr<CreditCard>> creditCards{};
    std::optional<double> alertBalanceFallUnder{};
    bool alertCreditCardsExpire = false;
    // Edits only: how transactions fetched from the bank are categorised.
    bool autoCategorizeOBTransactions = false;
    bool autoCreateNewOBCategories = false;
    // Credit card accounts.
    std::optional<double> creditLimit{};
    quint64 balanceCreditDisplayMode = 0;
};

// A loan account: the account's settings with the loan's terms. The opening
// balance is -principalAmount and the credit limit principalAmount; the
// fields' openingBalance and creditLimit are not read.
struct LoanAccountFields : AccountFields {
    double principalAmount = 0;
    double APR = 0;
    // In months.
    qint64 duration = 0;
    OptionalDate startDate{};
    OptionalDate firstDueDate{};
    std::shared_ptr<TLAccount> accountForPayments{};
    std::shared_ptr<TLCategory> categoryForPrincipal{};
    std::shared_ptr<TLCategory> categoryForInterest{};
    QString payeeName{};
    quint64 planType = 0;
    // Creation only: the plan's identifier (empty makes a new one), the
    // scheduled transfer that pays the instalments (none: one is made) and
    // whether instalments already due are booked.
    QString paymentPlanId{};
    std::shared_ptr<ScheduledTransactionHandler> scheduledTransferTransactionHandler{};
    bool registerPastTransactions = false;
    // The plan's items; an edit without them keeps the plan's items.
    std::optional<std::vector<std::shared_ptr<PaymentPlanItem>>> paymentPlanItems{};
};

// An investment account: the account's settings, openingBalance being the
// cash held and cashDate its date. The display mode is the investments' own.
struct InvestmentAccountFields : AccountFields {
    OptionalDate cashDate{};
};

// A purchase or sale of shares in an investment account, as booked or edited.
// Amounts are given positive, whichever the side.
struct ShareTradeFields {
    std::shared_ptr<InvestmentAccount> account{};
    // Creation only: the identifier to give; empty makes a new one.
    QString GID{};
    QString desc{};
    QString assetClass{};
    QString holdingType{};
    QString cusip{};
    Date date{};
    QString symbol{};
    double numberOfShares = 0;
    double pricePerShare = 0;
    double commission = 0;
};

// A transfer between two budgets, as created or edited.
struct BudgetTransferFields {
    std::shared_ptr<Budget> fromBudget{};
    std::shared_ptr<Budget> toBudget{};
    QString description{};
    QString notes{};
    double amount = 0;
    // Sending to receiving currency. An edit without one keeps the
    // transfer's rate.
    std::optional<double> exchangeRate{};
    double fee = 0;
    Date date{};
    std::vector<TransactionImageSource> images{};
    QStringList tagsNames{};
};

