// Refunds: money back for an earlier expense, linked to it; the single create
// into one account and the refund shared over several accounts.
#include "core/manager/TalloraManager.h"

#include "core/foundation/CurrencyConverter.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TransactionShares.h"
#include "core/model/Account.h"
#include "core/model/Payee.h"
#include "core/model/TransactionCodes.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"

using namespace tallora_events;

// Packs the arguments into TransactionFields and hands them on. Designated initializers must
// follow the order in which the fields are declared, and fields left out keep their defaults.
std::shared_ptr<RefundTransaction> TalloraManager::createRefundTransactionForAccount(
    const std::shared_ptr<TLAccount>& account, const std::shared_ptr<WithdrawTransaction>& withdrawTransaction,
    const QString& description, const QString& payeeName, const QString& originalCurrency, std::optional<double> originalExchangeRate,
    double originalAmount, double amount, double fee, const Date& date, const std::vector<std::shared_ptr<TLCategory>>& categories,
    const std::vector<double>& categoriesMoney, const QString& checkbookNumber, const std::vector<TransactionImageSource>& images,
    const QString& notes, const QStringList& tagsNames, const QString& investmentSymbol)
{
    return createRefundTransaction({.account = account, .description = description, .payeeName = payeeName,
        .originalCurrency = originalCurrency, .originalExchangeRate = originalExchangeRate, .originalAmount = originalAmount,
        .amount = amount, .fee = fee, .date = date, .categories = categories, .categoriesMoney = categoriesMoney,
        .checkbookNumber = checkbookNumber, .images = images, .notes = notes, .tagsNames = tagsNames,
        .investmentSymbol = investmentSymbol, .withdrawTransaction = withdrawTransaction});
}

// Builds one refund with saving switched off, then saves and announces it. Null comes back when
// there is no account or the object cannot be made; in neither case is an event posted.
std::shared_ptr<RefundTransaction> TalloraManager::createRefundTransaction(const TransactionFields& f)
{
    if (!f.account)
        return nullptr;
    // A null string is turned into an empty one, so the refund's cheque number is not set to null.
    const QString cheque = f.checkbookNumber.isNull() ? QStringLiteral("") : f.checkbookNumber;
    // Has to be taken before the refund exists, because the notification further down works out
    // from it which balances changed.
    const BalanceSnapshot snapshot = snapshotAllAccountsAndBudgets();
    // Everything the refund brings (its payee and tags too) goes into the one save at the end.
    disableDataSaving();
    // A missing exchange rate is stored as 0.0, so a reader of the refund cannot tell it from a
    // rate given as 0.
    auto refund = m_dataAccessor->createRefundTransactionForAccount(f.account, f.description.trimmed(), f.notes, f.originalCurrency,
                                                                    f.originalExchangeRate.value_or(0.0), f.originalAmount, f.amount, f.fee,
                                                                    f.date);
    if (!refund) {
        // Saving has to be switched back on before this early return too, or it would stay off for
        // the rest of the program.
        enableDataSaving();
        return nullptr;
    }
    addImages(f.images, refund);
    addCategories(f.categories, f.categoriesMoney, refund);
    // A refund of no particular expense gets no link (an empty link would point nowhere).
    if (f.withdrawTransaction) {
        // If no link can be made the refund is still created, just without its expense.
        if (auto link = m_dataAccessor->createWithdrawRefundTransactionLinkWithWithdrawTransaction(f.withdrawTransaction, refund))
            refund->addWithdrawTransactionsLinksObject(link);
    }
    refund->setInvestmentSymbol(f.investmentSymbol);
    refund->setCheckbookNumber(cheque);
    // The converter takes the target currency first, as calculateNetWorthWithAccounts uses it, so
    // this is what one USD comes to in the account's currency. Without a rate the field is left as
    // it was.
    if (auto toUSD = CurrencyConverter::convertCurrency(f.account->currencyName(), QStringLiteral("USD"), 1.0))
        refund->setCurrencyExchangeRate(*toUSD);
    addTagsNames(f.tagsNames, refund, true);
    // The fee is remembered on the account as a deposit fee, because a refund brings money in.
    f.account->setLastUsedDepositFee(f.fee);

    const QString name = f.payeeName.trimmed();
    if (!name.isEmpty()) {
        // The payee is searched among those of the account's own user and created only if missing.
        // createPayeeForUser saves by itself, which is one reason saving is off at this point. A
        // blank name, or a payee that cannot be made, leaves the refund without one.
        auto payee = f.account->user() ? f.account->user()->findPayeeWithName(name) : nullptr;
        if (!payee)
            payee = createPayeeForUser(f.account->user(), name);
        if (payee)
            refund->setPayee(payee);
    }
    // The status is set after the object was created, so the account's cached balance is dropped
    // here, before the snapshot is compared below.
    if (transaction_shares::clearsAtCreation(f.account, f.date)) {
        refund->setStatus(TransactionStatus::Cleared);
        f.account->invalidateBalanceCache();
    }
    notifyChangedAccountsAndBudgetsFromSnapshot(snapshot);
    // Refunds are remembered with the expenses.
    addWithdrawTransactionDescToHistory(f.description, f.account, f.date, f.categories, refund->payee());
    // Saving must be back on before saveData, and the event follows the save, so listeners hear of
    // the refund only after that.
    enableDataSaving();
    saveData();
    postNotificationName(TransactionCreated, refund);
    return refund;
}

// Packs the arguments for the shared refund. The single account stays unset, since each share
// fills in its own.
std::vector<std::shared_ptr<RefundTransaction>> TalloraManager::createSplitedRefundTransactionForAccounts(
    const std::vector<std::shared_ptr<TLAccount>>& accounts, const std::vector<double>& accountsMoney,
    const std::shared_ptr<WithdrawTransaction>& withdrawTransaction, const QString& description, const QString& payeeName,
    const QString& originalCurrency, std::optional<double> originalExchangeRate, double amount, const QString& amountCurrency, double fee,
    const Date& date, const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& categoriesMoney,
    const QString& checkbookNumber, const std::vector<TransactionImageSource>& images, const QString& notes, const QStringList& tagsNames,
    const QString& investmentSymbol, Error* error)
{
    return createSplitedRefundTransaction({.description = description, .payeeName = payeeName,
        .originalCurrency = originalCurrency, .originalExchangeRate = originalExchangeRate, .amount = amount,
        .amountCurrency = amountCurrency, .fee = fee, .date = date, .categories = categories, .categoriesMoney = categoriesMoney,
        .checkbookNumber = checkbookNumber, .images = images, .notes = notes, .tagsNames = tagsNames,
        .investmentSymbol = investmentSymbol, .accounts = accounts, .accountsMoney = accountsMoney,
        .withdrawTransaction = withdrawTransaction}, error);
}

// Splits one refund over several accounts. splitRequest gathers the figures, and createSplitedAs
// calls the lambda with an account, its share and its category lines; the lambda then makes an
// ordinary refund through createRefundTransaction.
std::vector<std::shared_ptr<RefundTransaction>> TalloraManager::createSplitedRefundTransaction(const TransactionFields& f, Error* error)
{
    auto request
        = transaction_shares::splitRequest(f.accounts, f.accountsMoney, nullptr, f.payeeName, f.originalCurrency, f.originalExchangeRate,
                                           f.amount, f.amountCurrency, f.categoriesMoney, f.tagsNames, false);
    // This fits the single create, which looks the payee up with the user of the account it is
    // given.
    request.payeeUserOfEachAccount = true;
    return transaction_shares::createSplitedAs<RefundTransaction>(
        *this, request,
        [&](const std::shared_ptr<TLAccount>& account, const transaction_shares::AccountShare& share, const std::vector<double>& lines) {
            // Each share starts as a copy of all the fields, and only the account, rate, amounts
            // and category lines are replaced. Every refund of the split is therefore given the
            // same expense to link to.
            TransactionFields one = f;
            one.account = account;
            one.originalExchangeRate = share.rate;
            one.originalAmount = share.original;
            one.amount = share.accountAmount;
            one.categoriesMoney = lines;
            // The copy describes one refund in one account, so the lists of the whole split are
            // emptied.
            one.accounts.clear();
            one.accountsMoney.clear();
            // The lambda returns the base type, so the refund is cast up; a refund that could not
            // be made is passed on as null.
            return std::static_pointer_cast<Transaction>(createRefundTransaction(one));
        },
        error);
}
