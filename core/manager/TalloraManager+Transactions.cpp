// Creating expenses and income: the single creates into one account, and the
// split expense over several accounts under one balance snapshot and one save
// (its steps are shared with the other splits, TransactionShares.cpp).
#include "core/manager/TalloraManager.h"

#include "core/foundation/CurrencyConverter.h"
#include "core/foundation/DateHelper.h"
#include "core/foundation/Logging.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/manager/TransactionShares.h"
#include "core/model/Account.h"
#include "core/model/Payee.h"
#include "core/model/Tag.h"
#include "core/model/TransactionCodes.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"

#include <cmath>

using namespace tallora_events;

namespace {

// Books an expense or an income into one account, and an expense spread over several accounts. The
// overloads with long parameter lists only pack their arguments into TransactionFields; the work
// is done by the functions taking that struct. A single create takes a balance snapshot, has the
// data accessor make the transaction, fills in the details, attaches the payee, clears if due, and
// then announces and saves. The split hands each account's share to the single expense create.
// Callers give expense amounts unsigned, and the sign is turned only in createWithdrawTransaction.
QString trimmed(const QString& text)
{
    return text.trimmed();
}

using transaction_shares::clearsAtCreation;

// The last steps of a single create: the payee found or made by name, the
// clearing an account applies at creation, and the created event.
void attachPayeeClearAndAnnounce(TalloraManager& manager, const std::shared_ptr<Transaction>& transaction,
                                 const std::shared_ptr<TLAccount>& account, const QString& payeeName, const Date& date)
{
    // The name is trimmed first, so a payee of blanks counts as none and the transaction stays
    // without one.
    const QString name = trimmed(payeeName);
    if (!name.isEmpty()) {
        // Searched and created under the account's own user, not the manager's current one, so
        // payee and account belong to the same user.
        auto payee = manager.fetchPayeeWithName(name, account->user());
        if (!payee)
            payee = manager.createPayeeForUser(account->user(), name);
        if (payee)
            transaction->setPayee(payee);
    }
    // The account and the date decide whether the transaction starts out cleared. The new status
    // changes what the account's balance is made of, so the cached balance is dropped with it.
    if (clearsAtCreation(account, date)) {
        transaction->setStatus(TransactionStatus::Cleared);
        account->invalidateBalanceCache();
    }
    // Posted last, so that listeners already find the payee and the final status on the
    // transaction.
    manager.postNotificationName(TransactionCreated, transaction);
}

} // namespace

// The original amount comes before its exchange rate here, while the deposit counterpart takes the
// rate first. A plain double converts to the optional rate, so two swapped numbers would still
// compile.
std::shared_ptr<WithdrawTransaction> TalloraManager::createWithdrawTransactionForAccount(
    const std::shared_ptr<TLAccount>& account, const QString& gid, const QString& description, const QString& payeeName,
    const QString& originalCurrency, double originalAmount, std::optional<double> originalExchangeRate, double amount, double fee,
    const Date& date, const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& categoriesMoney,
    const QString& checkbookNumber, const std::vector<TransactionImageSource>& images, const QString& notes, const QStringList& tagsNames,
    const QString& investmentSymbol)
{
    return createWithdrawTransaction({.account = account, .GID = gid, .description = description, .payeeName = payeeName,
        .originalCurrency = originalCurrency, .originalExchangeRate = originalExchangeRate, .originalAmount = originalAmount,
        .amount = amount, .fee = fee, .date = date, .categories = categories, .categoriesMoney = categoriesMoney,
        .checkbookNumber = checkbookNumber, .images = images, .notes = notes, .tagsNames = tagsNames,
        .investmentSymbol = investmentSymbol});
}

std::shared_ptr<WithdrawTransaction> TalloraManager::createWithdrawTransaction(const TransactionFields& f)
{
    if (!f.account)
        return nullptr;
    // The category lines are negated into a copy, since the fields are const and the lines must
    // carry the same sign as the expense they add up to.
    std::vector<double> lines;
    lines.reserve(f.categoriesMoney.size());
    for (double money : f.categoriesMoney)
        lines.push_back(-money);
    // The snapshot is taken before the expense exists, whether or not it is
    // cleared at once: a balance shown with its uncleared transactions moves
    // on insertion, and only a snapshot from before sees the account cross
    // below zero. While events are held nothing is announced from a
    // snapshot, so a batch (an online fetch pass) takes none per transaction.
    const bool announces = !areBalanceEventsHeld();
    const BalanceSnapshot snapshot = snapshotUnlessHeld();
    // Both amounts are negated here, but the fee is passed as given. A missing exchange rate goes
    // in as 0.0.
    auto transaction
        = m_dataAccessor->createWithdrawTransactionForAccount(f.account, f.description, f.notes, f.originalCurrency, -f.originalAmount,
                                                              f.originalExchangeRate.value_or(0.0), -f.amount, f.fee, f.date);
    if (!transaction)
        return nullptr;
    transaction->setInvestmentSymbol(f.investmentSymbol);
    addImages(f.images, transaction);
    addCategories(f.categories, lines, transaction);
    // A GID is set only when the caller brings one; an empty one must not overwrite what the
    // transaction already has.
    if (!f.GID.isEmpty())
        transaction->setGID(f.GID);
    // Stores what one unit of the account's currency is worth in dollars: if 1 EUR converts to
    // 1.10 USD, an account in EUR stores 1.10. Without a conversion the field is left as it is.
    if (auto toUSD = CurrencyConverter::convertCurrency(f.account->currencyName(), QStringLiteral("USD"), 1.0))
        transaction->setCurrencyExchangeRate(*toUSD);
    // A null QString becomes an empty one, so the stored number is never null.
    transaction->setCheckbookNumber(f.checkbookNumber.isNull() ? QStringLiteral("") : f.checkbookNumber);
    addTagsNames(f.tagsNames, transaction, true);

    f.account->setLastUsedWithdrawFee(f.fee);
    // Has to run before the description is added to the history, which reads the payee that is
    // attached here.
    attachPayeeClearAndAnnounce(*this, transaction, f.account, f.payeeName, f.date);
    addWithdrawTransactionDescToHistory(f.description, f.account, f.date, f.categories, transaction->payee());
    // Uses the flag read before the transaction was made, so the decision fits the snapshot even
    // if holding has changed in between.
    if (announces)
        notifyChangedAccountsAndBudgetsFromSnapshot(snapshot);
    saveData();
    return transaction;
}

// The form without a schedule: it passes a null handler to the overload below.
std::vector<std::shared_ptr<WithdrawTransaction>> TalloraManager::createSplitedWithdrawTransactionForAccounts(
    const std::vector<std::shared_ptr<TLAccount>>& accounts, const std::vector<double>& accountsMoney, const QString& description,
    const QString& payeeName, const QString& originalCurrency, std::optional<double> originalExchangeRate, double amount,
    const QString& amountCurrency, double fee, const Date& date, const std::vector<std::shared_ptr<TLCategory>>& categories,
    const std::vector<double>& categoriesMoney, const QString& checkbookNumber, const std::vector<TransactionImageSource>& images,
    const QString& notes, const QStringList& tagsNames, const QString& investmentSymbol, Error* error)
{
    return createSplitedWithdrawTransactionForAccounts(accounts, accountsMoney, nullptr, description, payeeName, originalCurrency,
                                                       originalExchangeRate, amount, amountCurrency, fee, date, categories, categoriesMoney,
                                                       checkbookNumber, images, notes, tagsNames, investmentSymbol, error);
}

// GID, originalAmount and the single account stay at their defaults, because a split has no single
// value for them; the account and the original amount are filled in per share later.
std::vector<std::shared_ptr<WithdrawTransaction>> TalloraManager::createSplitedWithdrawTransactionForAccounts(
    const std::vector<std::shared_ptr<TLAccount>>& accounts, const std::vector<double>& accountsMoney,
    const std::shared_ptr<ScheduledTransactionHandler>& scheduledTransactionHandler, const QString& description,
    const QString& payeeName, const QString& originalCurrency, std::optional<double> originalExchangeRate, double amount,
    const QString& amountCurrency, double fee, const Date& date, const std::vector<std::shared_ptr<TLCategory>>& categories,
    const std::vector<double>& categoriesMoney, const QString& checkbookNumber, const std::vector<TransactionImageSource>& images,
    const QString& notes, const QStringList& tagsNames, const QString& investmentSymbol, Error* error)
{
    return createSplitedWithdrawTransaction({.description = description, .payeeName = payeeName,
        .originalCurrency = originalCurrency, .originalExchangeRate = originalExchangeRate, .amount = amount,
        .amountCurrency = amountCurrency, .fee = fee, .date = date, .categories = categories, .categoriesMoney = categoriesMoney,
        .checkbookNumber = checkbookNumber, .images = images, .notes = notes, .tagsNames = tagsNames,
        .investmentSymbol = investmentSymbol, .accounts = accounts, .accountsMoney = accountsMoney,
        .scheduledTransactionHandler = scheduledTransactionHandler}, error);
}

// Works in two stages: splitRequest gathers what concerns the whole split, and createSplitedAs
// then calls back to create the part for an account. Problems are reported through error, which is
// handed on unchanged.
std::vector<std::shared_ptr<WithdrawTransaction>> TalloraManager::createSplitedWithdrawTransaction(const TransactionFields& f, Error* error)
{
    const auto request
        = transaction_shares::splitRequest(f.accounts, f.accountsMoney, f.scheduledTransactionHandler, f.payeeName, f.originalCurrency,
                                           f.originalExchangeRate, f.amount, f.amountCurrency, f.categoriesMoney, f.tagsNames, true);
    const QString desc = trimmed(f.description);
    // The callback captures f and desc by reference, so it may only be used while this call is
    // running and must not be stored.
    return transaction_shares::createSplitedAs<WithdrawTransaction>(
        *this, request,
        [&](const std::shared_ptr<TLAccount>& account, const transaction_shares::AccountShare& share, const std::vector<double>& lines) {
            // Rate, original amount, account amount and category lines come from the share, the
            // rest from the common fields. The share's amounts are not negated here, because
            // createWithdrawTransaction does that; a second minus would turn the expense into a
            // gain. No GID is passed on, so the parts don't end up with the same one.
            return std::static_pointer_cast<Transaction>(createWithdrawTransaction(
                {.account = account, .description = desc, .payeeName = f.payeeName, .originalCurrency = f.originalCurrency,
                 .originalExchangeRate = share.rate, .originalAmount = share.original, .amount = share.accountAmount, .fee = f.fee,
                 .date = f.date, .categories = f.categories, .categoriesMoney = lines, .checkbookNumber = f.checkbookNumber,
                 .images = f.images, .notes = f.notes, .tagsNames = f.tagsNames, .investmentSymbol = f.investmentSymbol}));
        },
        error);
}

// Takes the exchange rate before the original amount, the reverse of the expense form. The named
// fields below keep the two apart.
std::shared_ptr<DepositTransaction> TalloraManager::createDepositTransactionForAccount(
    const std::shared_ptr<TLAccount>& account, const QString& gid, const QString& description, const QString& payeeName,
    const QString& originalCurrency, std::optional<double> originalExchangeRate, double originalAmount, double amount, double fee,
    const Date& date, const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& categoriesMoney,
    const QString& checkbookNumber, const std::vector<TransactionImageSource>& images, const QString& notes, const QStringList& tagsNames,
    const QString& investmentSymbol)
{
    return createDepositTransaction({.account = account, .GID = gid, .description = description, .payeeName = payeeName,
        .originalCurrency = originalCurrency, .originalExchangeRate = originalExchangeRate, .originalAmount = originalAmount,
        .amount = amount, .fee = fee, .date = date, .categories = categories, .categoriesMoney = categoriesMoney,
        .checkbookNumber = checkbookNumber, .images = images, .notes = notes, .tagsNames = tagsNames,
        .investmentSymbol = investmentSymbol});
}

// Follows the same course as the expense, but amounts and category lines keep their sign: 25 is
// stored as 25. Returns null without an account or when the accessor makes no transaction.
std::shared_ptr<DepositTransaction> TalloraManager::createDepositTransaction(const TransactionFields& f)
{
    if (!f.account)
        return nullptr;
    const bool announces = !areBalanceEventsHeld();
    // Taken before the accessor adds the income, so that the later comparison sees the balance
    // move.
    const BalanceSnapshot snapshot = snapshotUnlessHeld();
    // The accessor expects the rate before the original amount here, while its expense counterpart
    // has them the other way round. Both are doubles, so a swap would go unnoticed by the
    // compiler.
    auto transaction = m_dataAccessor->createDepositTransactionForAccount(f.account, f.description, f.notes, f.originalCurrency,
                                                                          f.originalExchangeRate.value_or(0.0), f.originalAmount, f.amount,
                                                                          f.fee, f.date);
    if (!transaction)
        return nullptr;
    addImages(f.images, transaction);
    addCategories(f.categories, f.categoriesMoney, transaction);
    if (!f.GID.isEmpty())
        transaction->setGID(f.GID);
    transaction->setCheckbookNumber(f.checkbookNumber.isNull() ? QStringLiteral("") : f.checkbookNumber);
    transaction->setInvestmentSymbol(f.investmentSymbol);
    // Converts one unit of the account's currency, not the income's amount, so the stored value is
    // a rate that doesn't depend on how much was received.
    if (auto toUSD = CurrencyConverter::convertCurrency(f.account->currencyName(), QStringLiteral("USD"), 1.0))
        transaction->setCurrencyExchangeRate(*toUSD);
    addTagsNames(f.tagsNames, transaction, true);

    f.account->setLastUsedDepositFee(f.fee);
    // Attaches the payee that the history call at the end reads from the transaction.
    attachPayeeClearAndAnnounce(*this, transaction, f.account, f.payeeName, f.date);
    if (announces)
        notifyChangedAccountsAndBudgetsFromSnapshot(snapshot);
    // Remembering the description saves the store.
    addDepositeTransactionDescToHistory(f.description, f.account, f.date, f.categories, transaction->payee());
    return transaction;
}
