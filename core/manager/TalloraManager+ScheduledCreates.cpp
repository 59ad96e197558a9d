// Expenses and income produced by a scheduled transaction, and income shared
// over several accounts. Each wraps the single create in one frame: snapshot,
// held saving and events, the dropped events re-posted, one save.
#include "core/manager/TalloraManager.h"

#include "core/foundation/CurrencyConverter.h"
#include "core/manager/TransactionShares.h"
#include "core/model/Account.h"
#include "core/model/TransactionKinds.h"

namespace {

// Creates expenses and income from a schedule, and income split over several accounts, by handing
// callbacks to the transaction_shares helpers. The long positional methods only pack their
// arguments into TransactionFields and call the variant that takes the struct. That variant trims
// the description, replaces a null cheque number and supplies a callback that makes the
// transaction. For a single transaction a second callback then sets its exchange rate to USD; for
// a split, the create callback takes its amounts from each account's share.
void setRateToUSD(const std::shared_ptr<Transaction>& transaction, const std::shared_ptr<TLAccount>& account)
{
    // Converting one unit of the account's currency gives the rate itself: if one unit is worth
    // 1.25 USD, 1.25 is stored. When the converter returns nothing, the transaction keeps the rate
    // it already had.
    if (auto toUSD = CurrencyConverter::convertCurrency(account->currencyName(), QStringLiteral("USD"), 1.0))
        transaction->setCurrencyExchangeRate(*toUSD);
}

} // namespace

std::shared_ptr<WithdrawTransaction> TalloraManager::createWithdrawTransactionForAccount(
    const std::shared_ptr<TLAccount>& account, const std::shared_ptr<ScheduledTransactionHandler>& scheduled, const QString& description,
    const QString& payeeName, double amount, const QString& originalCurrency, std::optional<double> originalExchangeRate,
    double originalAmount, double fee, const Date& date, const std::vector<std::shared_ptr<TLCategory>>& categories,
    const std::vector<double>& categoriesMoney, const QString& checkbookNumber, const std::vector<TransactionImageSource>& images,
    const QString& notes, const QStringList& tagsNames, const QString& investmentSymbol)
{
    // Naming the fields keeps the neighbouring double values apart, since amount comes before
    // originalAmount in the parameters but after it here. Designated initializers must follow the
    // order in which TransactionFields declares its members, so reordering the struct means
    // reordering this list.
    return createScheduledWithdrawTransaction({.account = account, .description = description, .payeeName = payeeName,
        .originalCurrency = originalCurrency, .originalExchangeRate = originalExchangeRate, .originalAmount = originalAmount,
        .amount = amount, .fee = fee, .date = date, .categories = categories, .categoriesMoney = categoriesMoney,
        .checkbookNumber = checkbookNumber, .images = images, .notes = notes, .tagsNames = tagsNames,
        .investmentSymbol = investmentSymbol, .scheduledTransactionHandler = scheduled});
}

// Both callbacks capture f and the local cheque number by reference, so they may only be called
// before this method returns and must not be stored.
std::shared_ptr<WithdrawTransaction> TalloraManager::createScheduledWithdrawTransaction(const TransactionFields& f)
{
    // Only a null string is replaced; a number that is given, or one that is already empty, passes
    // unchanged. The create therefore receives a non-null string.
    const QString cheque = f.checkbookNumber.isNull() ? QStringLiteral("") : f.checkbookNumber;
    auto made = transaction_shares::createScheduled(
        *this, f.account, f.scheduledTransactionHandler, f.payeeName, f.tagsNames,
        [&] {
            // The schedule is not among the fields passed on here; createScheduled receives it
            // instead. Payee and tags go to both. The cast to Transaction gives the callback the
            // common type that the expense and income paths share.
            return std::static_pointer_cast<Transaction>(createWithdrawTransaction(
                {.account = f.account, .description = f.description.trimmed(), .payeeName = f.payeeName,
                 .originalCurrency = f.originalCurrency, .originalExchangeRate = f.originalExchangeRate,
                 .originalAmount = f.originalAmount, .amount = f.amount, .fee = f.fee, .date = f.date, .categories = f.categories,
                 .categoriesMoney = f.categoriesMoney, .checkbookNumber = cheque, .images = f.images, .notes = f.notes,
                 .tagsNames = f.tagsNames, .investmentSymbol = f.investmentSymbol}));
        },
        [&](const std::shared_ptr<Transaction>& t) { setRateToUSD(t, f.account); });
    // The cast back is unchecked. It holds because the create callback above makes a
    // WithdrawTransaction, so a callback that made another kind would break it. A null result
    // stays null.
    return std::static_pointer_cast<WithdrawTransaction>(made);
}

// The income counterpart of createWithdrawTransactionForAccount, with the same parameters in the
// same order, so a change to one list usually belongs in the other.
std::shared_ptr<DepositTransaction> TalloraManager::createDepositTransactionForAccount(
    const std::shared_ptr<TLAccount>& account, const std::shared_ptr<ScheduledTransactionHandler>& scheduled, const QString& description,
    const QString& payeeName, double amount, const QString& originalCurrency, std::optional<double> originalExchangeRate,
    double originalAmount, double fee, const Date& date, const std::vector<std::shared_ptr<TLCategory>>& categories,
    const std::vector<double>& categoriesMoney, const QString& checkbookNumber, const std::vector<TransactionImageSource>& images,
    const QString& notes, const QStringList& tagsNames, const QString& investmentSymbol)
{
    return createScheduledDepositTransaction({.account = account, .description = description, .payeeName = payeeName,
        .originalCurrency = originalCurrency, .originalExchangeRate = originalExchangeRate, .originalAmount = originalAmount,
        .amount = amount, .fee = fee, .date = date, .categories = categories, .categoriesMoney = categoriesMoney,
        .checkbookNumber = checkbookNumber, .images = images, .notes = notes, .tagsNames = tagsNames,
        .investmentSymbol = investmentSymbol, .scheduledTransactionHandler = scheduled});
}

// Follows the same path as the scheduled expense, with a deposit create and one more step after
// it. As there, the callbacks refer to locals and must run before this returns.
std::shared_ptr<DepositTransaction> TalloraManager::createScheduledDepositTransaction(const TransactionFields& f)
{
    const QString cheque = f.checkbookNumber.isNull() ? QStringLiteral("") : f.checkbookNumber;
    auto made = transaction_shares::createScheduled(
        *this, f.account, f.scheduledTransactionHandler, f.payeeName, f.tagsNames,
        [&] {
            return std::static_pointer_cast<Transaction>(createDepositTransaction(
                {.account = f.account, .description = f.description.trimmed(), .payeeName = f.payeeName,
                 .originalCurrency = f.originalCurrency, .originalExchangeRate = f.originalExchangeRate,
                 .originalAmount = f.originalAmount, .amount = f.amount, .fee = f.fee, .date = f.date, .categories = f.categories,
                 .categoriesMoney = f.categoriesMoney, .checkbookNumber = cheque, .images = f.images, .notes = f.notes,
                 .tagsNames = f.tagsNames, .investmentSymbol = f.investmentSymbol}));
        },
        [&](const std::shared_ptr<Transaction>& t) {
            // Replaces whatever exchange rate the create left on the deposit, but only when a USD
            // rate is available.
            setRateToUSD(t, f.account);
            // The cheque number is set on the finished deposit as well as passed to its create,
            // which the expense path does not do. Both use the same local value, so a null input
            // ends up as an empty string here too.
            t->setCheckbookNumber(cheque);
        });
    // Unchecked in the same way as for expenses: the callback has to make a DepositTransaction.
    return std::static_pointer_cast<DepositTransaction>(made);
}

// Here amount is the sum to be split and amountCurrency goes with it, unlike in the single
// creates, which take an amount for one account.
std::vector<std::shared_ptr<DepositTransaction>> TalloraManager::createSplitedDepositTransactionForAccounts(
    const std::vector<std::shared_ptr<TLAccount>>& accounts, const std::vector<double>& accountsMoney,
    const std::shared_ptr<ScheduledTransactionHandler>& scheduled, const QString& description, const QString& payeeName,
    const QString& originalCurrency, std::optional<double> originalExchangeRate, double amount, const QString& amountCurrency, double fee,
    const Date& date, const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& categoriesMoney,
    const QString& checkbookNumber, const std::vector<TransactionImageSource>& images, const QString& notes, const QStringList& tagsNames,
    const QString& investmentSymbol, Error* error)
{
    // Neither account nor originalAmount is filled in, because both differ from deposit to
    // deposit: the split callback receives the account and reads the original amount from its
    // share.
    return createSplitedDepositTransaction({.description = description, .payeeName = payeeName,
        .originalCurrency = originalCurrency, .originalExchangeRate = originalExchangeRate, .amount = amount,
        .amountCurrency = amountCurrency, .fee = fee, .date = date, .categories = categories, .categoriesMoney = categoriesMoney,
        .checkbookNumber = checkbookNumber, .images = images, .notes = notes, .tagsNames = tagsNames,
        .investmentSymbol = investmentSymbol, .accounts = accounts, .accountsMoney = accountsMoney,
        .scheduledTransactionHandler = scheduled}, error);
}

// Returns the deposits as a list and passes error straight through to the helper that makes them,
// without looking at it here.
std::vector<std::shared_ptr<DepositTransaction>> TalloraManager::createSplitedDepositTransaction(const TransactionFields& f, Error* error)
{
    // The request is built once from the whole sum, the accounts and the category amounts, before
    // any deposit is made. The create callback later receives the part that belongs to each
    // account.
    const auto request
        = transaction_shares::splitRequest(f.accounts, f.accountsMoney, f.scheduledTransactionHandler, f.payeeName, f.originalCurrency,
                                           f.originalExchangeRate, f.amount, f.amountCurrency, f.categoriesMoney, f.tagsNames, false);
    // The description and the cheque number are prepared once, outside the callback, so the
    // deposits of one split carry identical texts.
    const QString desc = f.description.trimmed();
    const QString cheque = f.checkbookNumber.isNull() ? QStringLiteral("") : f.checkbookNumber;
    return transaction_shares::createSplitedAs<DepositTransaction>(
        *this, request,
        [&](const std::shared_ptr<TLAccount>& account, const transaction_shares::AccountShare& share, const std::vector<double>& lines) {
            // Rate, original amount and account amount come from the share, and lines takes the
            // place of f.categoriesMoney, so category amounts fit this account's part and not the
            // whole sum. The other fields are the same for each deposit: the fee, for example, is
            // passed on undivided. Using f.amount or f.categoriesMoney here would book the full
            // sum on each account.
            return std::static_pointer_cast<Transaction>(createDepositTransaction(
                {.account = account, .description = desc, .payeeName = f.payeeName, .originalCurrency = f.originalCurrency,
                 .originalExchangeRate = share.rate, .originalAmount = share.original, .amount = share.accountAmount, .fee = f.fee,
                 .date = f.date, .categories = f.categories, .categoriesMoney = lines, .checkbookNumber = cheque, .images = f.images,
                 .notes = f.notes, .tagsNames = f.tagsNames, .investmentSymbol = f.investmentSymbol}));
        },
        error);
}
