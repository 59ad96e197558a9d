// Changing transactions after they exist: the in-place edits of expenses,
// incomes and refunds (the object and its GID stay), the transfer edit, the
// split edits that may recreate a transaction, and the conversion of an
// income into a refund.
//
// Every in-place edit follows one frame: balance snapshot, sync snapshot of
// the transaction before its first change, the changes, "Transaction
// changed", the balance events from the snapshot, the remembered
// description, one save.
#include "core/manager/TalloraManager.h"

#include "core/foundation/NumberFormatHelper.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TransactionEditingSupport.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/LinkedEntities.h"
#include "core/model/Payee.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/TransactionCodes.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"

#include <cmath>

using namespace tallora_events;
using namespace transaction_editing;

namespace {

// The kind steers editInPlace, the one routine behind the withdrawal, deposit and refund edits: it
// picks the sign of the money, the fields that are written, and the point at which payee, balance
// caches and description history are handled. The public overloads pack their arguments into a
// field struct and pass it on with a kind. A transfer has its own routine, since two linked
// transactions must change together there. Both routines take the balance snapshot before touching
// anything, hold saving while they work, post their events once the objects are complete, and save
// last.
enum class EditKind { Withdraw, ShortWithdraw, Deposit, Refund };

// Looks the payee up among those of the account's user and creates it when there is none. A blank
// name, a missing account or a failed creation all leave the transaction without a payee, so an
// edit that passes an empty name clears the earlier one.
void setPayeeByName(TalloraManager& facade, const QString& payeeName, const std::shared_ptr<TLAccount>& account,
                    const std::shared_ptr<Transaction>& transaction)
{
    const QString name = payeeName.trimmed();
    if (name.isEmpty() || !account) {
        transaction->setPayee(nullptr);
        return;
    }
    auto payee = facade.fetchPayeeWithName(name, account->user());
    if (!payee)
        payee = facade.createPayeeForUser(account->user(), name);
    if (payee)
        transaction->setPayee(payee);
    else
        transaction->setPayee(nullptr);
}

// Keeps both sides of the link in step: the history lists of the two accounts and the
// transaction's own account pointer. A null target means no move. Balance caches are not touched
// here, so each caller has to drop those of both accounts itself.
void moveToAccount(const std::shared_ptr<Transaction>& transaction, const std::shared_ptr<TLAccount>& oldAccount,
                   const std::shared_ptr<TLAccount>& newAccount)
{
    if (!newAccount || oldAccount == newAccount)
        return;
    // A transaction may have had no account before; then there is no history to take it from.
    if (oldAccount)
        oldAccount->removeTransactionsHistoryObject(transaction);
    newAccount->addTransactionsHistoryObject(transaction);
    transaction->setAccount(newAccount);
}

std::shared_ptr<Transaction> editInPlace(TalloraManager& facade, EditKind kind, const std::shared_ptr<Transaction>& transaction,
                                         const TransactionFields& a)
{
    // Checked before the snapshot and the hold, so a refused edit changes nothing and posts
    // nothing.
    if (!isLive(transaction))
        return nullptr;
    // Both withdrawal kinds book negative money; they differ only in whether notes, tags and
    // original amounts are written.
    const bool isWithdraw = kind == EditKind::Withdraw || kind == EditKind::ShortWithdraw;
    const bool isRefund = kind == EditKind::Refund;
    // Must be taken before the first change: the balance events at the end are worked out from it,
    // and a later snapshot would already contain part of the edit.
    const BalanceSnapshot snapshot = facade.snapshotUnlessHeld();
    // A new payee or tag and the remembered description would each write the
    // store: the edit is written whole, once, at its end.
    SavingHold hold(facade);
    // Has to come before every setter below, since it records the transaction as it was before the
    // edit.
    transaction->saveObjectDataXML();
    // A null string is turned into an empty one, so the transaction gets an empty checkbook number
    // rather than a null string.
    const QString checkbookNumber = a.checkbookNumber.isNull() ? QStringLiteral("") : a.checkbookNumber;

    // Withdrawals and refunds leave their budgets before account, amount, date and categories
    // change. Budgets are brought up to date again by the facade's handler for "Transaction
    // changed", posted near the end.
    if (kind != EditKind::Deposit)
        facade.detachTransactionFromBudgets(transaction);

    auto oldAccount = transaction->account();
    // A missing account in the fields means "stay where it is", not "no account". Both accounts
    // are kept for the rest of the edit, because the old one still needs its cache dropped after
    // the move.
    auto newAccount = a.account ? a.account : oldAccount;
    // For a refund the old account's cache goes before the move, and the new account's further
    // down, once amount and categories are set. The other kinds drop both after the amount and fee
    // are written.
    if (isRefund && oldAccount)
        oldAccount->invalidateBalanceCache();
    moveToAccount(transaction, oldAccount, newAccount);

    transaction->setDesc(a.description);
    // A refund needs its payee this early because its description is remembered further down,
    // before the events, and that call reads the payee from the transaction.
    if (isRefund)
        setPayeeByName(facade, a.payeeName, newAccount, transaction);
    // The short withdrawal form carries no notes, tags or original amount. Writing the struct's
    // defaults here would wipe what the transaction already holds, so these fields are left alone.
    if (kind != EditKind::ShortWithdraw) {
        transaction->setNotes(a.notes);
        facade.setTagsNames(a.tagsNames, transaction, true);
    }
    if (kind == EditKind::Deposit)
        setPayeeByName(facade, a.payeeName, newAccount, transaction);

    // Callers pass plain amounts and the sign is applied here: a withdrawal of 50 is stored as
    // -50, a deposit or refund of 50 as 50. A caller that negates a withdrawal itself would turn
    // it into income. The fee is stored as passed, without the sign.
    const double sign = isWithdraw ? -1.0 : 1.0;
    if (kind != EditKind::ShortWithdraw) {
        transaction->setOriginalCurrency(a.originalCurrency);
        // An absent rate is stored as 0, not left at its earlier value.
        transaction->setOriginalExchangeRate(a.originalExchangeRate.value_or(0.0));
        transaction->setOriginalAmount(sign * a.originalAmount);
    }
    transaction->setAmount(sign * a.amount);
    transaction->setFee(a.fee);
    if (!isRefund) {
        // Runs after amount and fee are set, so a balance counted from here on sees the new
        // figures. When the account did not change, old and new are the same object and it is
        // dropped once.
        if (newAccount)
            newAccount->invalidateBalanceCache();
        if (oldAccount && oldAccount != newAccount)
            oldAccount->invalidateBalanceCache();
    }
    transaction->setDate(a.date);
    transaction->setCheckbookNumber(checkbookNumber);
    transaction->setInvestmentSymbol(a.investmentSymbol);

    // Online banking learns the categories the user gives downloaded
    // transactions: the link identifiers move to the new main category.
    QStringList keptLinks;
    // Reads the transaction's current categories, so it has to run before they are removed below.
    // For refunds, for transactions without bit 4 in their flags and for those without categories
    // the list stays empty.
    if (!isRefund && (transaction->flags() & 4) && transaction->categoriesAssigmentsCount() > 0)
        keptLinks = facade.getOnlineLinksFromCategories(transaction->categoriesArray(), transaction->categoriesMoneyArray(), true);

    // The lines are replaced as a whole, not merged: whatever the caller leaves out of the
    // category list is gone after the edit.
    facade.removeAllCategoriesFromTransaction(transaction);
    std::vector<double> lines;
    lines.reserve(a.categoriesMoney.size());
    // Withdrawal lines are rounded to the digits of the amount's currency, when one is given, and
    // then negated: 12.344 in a currency with two digits becomes 12.34 and is booked as -12.34.
    // With no currency it is booked as -12.344. Deposit and refund lines pass through unchanged.
    for (double money : a.categoriesMoney) {
        if (isWithdraw)
            lines.push_back(-(a.amountCurrency.isEmpty() ? money : NumberFormatHelper::roundDouble(money, a.amountCurrency)));
        else
            lines.push_back(money);
    }
    // Categories and lines are matched by position, so the loop above pushes exactly one line for
    // each amount and keeps their order.
    facade.addCategories(a.categories, lines, transaction);

    if (!isRefund && transaction->isOnlineTransaction()) {
        auto banking = FacadeSubsystems::onlineBanking();
        auto onlineAccount = newAccount ? newAccount->onlineBankAccount() : nullptr;
        if (banking) {
            // An account without a bank link gives a null bank user here.
            const QString service = banking->serviceByBankUser(onlineAccount ? onlineAccount->onlineUser() : nullptr);
            if (!a.categories.empty()) {
                // The main category is chosen from the amounts as the caller passed them, not from
                // the negated lines. With lines of 30 and 70 the category of the 70 receives the
                // kept identifiers.
                if (auto category = facade.getCategoryWithMaxAmount(a.categories, a.categoriesMoney))
                    category->addOnlineLinkIDsFromArray(keptLinks, service);
            }
            banking->learnTransactionCategory(service, transaction);
        }
    }

    // Passes the full wanted list of images, not just the additions.
    replaceImages(facade, a.images, transaction);
    if (isRefund) {
        // A refund is remembered among the withdrawal descriptions, under its own date. The other
        // kinds are remembered after the events, under the current time.
        facade.addWithdrawTransactionDescToHistory(a.description, newAccount, a.date, a.categories, transaction->payee());
        if (newAccount)
            newAccount->invalidateBalanceCache();
    }
    // A withdrawal's payee may be set this late, but not later: the observers of the event below
    // and the description history both read the transaction with its new payee.
    if (isWithdraw)
        setPayeeByName(facade, a.payeeName, newAccount, transaction);
    // Once the user has edited a transaction it no longer counts as new.
    transaction->setMarkedAsNewSinceDate(std::nullopt);

    // The facade's own handler checks low and exceeded budgets for every changed transaction.
    // Budget warnings are off for the length of this post, and the two calls must stay paired, or
    // warnings would remain off after the edit.
    facade.disableBudgetWarningNotification();
    facade.postNotificationName(TransactionChanged, transaction);
    facade.enableBudgetWarningNotification();
    // Comes after all changes to money, accounts and categories, so that the comparison with the
    // snapshot covers the whole edit.
    facade.notifyChangedAccountsAndBudgetsFromSnapshot(snapshot);
    if (isWithdraw)
        facade.addWithdrawTransactionDescToHistory(a.description, newAccount, Date::now(), a.categories, transaction->payee());
    else if (kind == EditKind::Deposit)
        facade.addDepositeTransactionDescToHistory(a.description, newAccount, Date::now(), a.categories, transaction->payee());
    // The hold must end before the save, since the save below is meant to write what was held back
    // until now.
    hold.release();
    const bool saved = facade.saveData();
    // Only the refund edit reports a failed save by returning null. The withdrawal and deposit
    // edits return the transaction either way, so their callers cannot read the outcome of the
    // save from the result.
    if (isRefund && !saved)
        return nullptr;
    return transaction;
}

} // namespace

namespace transaction_editing {

// Takes the complete list the transaction should end up with. Images that already exist are set as
// the kept ones first, and the remaining sources are then added to them; an empty list therefore
// leaves no images. Swapping the two calls would let the kept set replace the images just added.
void replaceImages(TalloraManager& facade, const std::vector<TalloraManager::TransactionImageSource>& images,
                   const std::shared_ptr<Transaction>& transaction)
{
    std::vector<std::shared_ptr<Image>> kept;
    std::vector<TalloraManager::TransactionImageSource> added;
    for (const auto& source : images) {
        if (const auto* image = std::get_if<std::shared_ptr<Image>>(&source)) {
            // An empty image pointer in the list is skipped, so it neither reaches the kept list
            // nor counts as something to add.
            if (*image)
                kept.push_back(*image);
        } else {
            added.push_back(source);
        }
    }
    facade.setImagesObjects(kept, transaction);
    facade.addImages(added, transaction);
}

} // namespace transaction_editing

// Gives each link to the budget subsystem first, which takes the transaction out of the budget
// itself. When there is no subsystem, no budget behind the link, or the removal is refused, the
// link is unhooked from the transaction and its object deleted here, so that no link survives in
// either case.
void TalloraManager::detachTransactionFromBudgets(const std::shared_ptr<Transaction>& transaction)
{
    auto budgets = FacadeSubsystems::budgets();
    for (const auto& link : transaction->budgetsLinks()) {
        // A link may point to a budget directly or through its past periods; the second is tried
        // only when the first is empty.
        std::shared_ptr<Budget> budget = link->budget();
        if (!budget)
            budget = link->pastPeriodsBudget();
        if (budgets && budget && budgets->removeTransactionFromBudget(transaction, budget))
            continue;
        transaction->removeBudgetsLinksObject(link);
        m_dataAccessor->deleteManagedObject(link);
    }
}

std::shared_ptr<Transaction> TalloraManager::editWithdrawTransaction(
    const std::shared_ptr<Transaction>& transaction, const std::shared_ptr<TLAccount>& account, const QString& description,
    const QString& payeeName, const QString& originalCurrency, std::optional<double> originalExchangeRate, double originalAmount,
    double amount, const QString& amountCurrency, double fee, const Date& date, const std::vector<std::shared_ptr<TLCategory>>& categories,
    const std::vector<double>& categoriesMoney, const QString& checkbookNumber, const std::vector<TransactionImageSource>& images,
    const QString& notes, const QStringList& tagsNames, const QString& investmentSymbol)
{
    return editWithdrawTransaction(transaction,
                       {.account = account, .description = description, .payeeName = payeeName, .originalCurrency = originalCurrency,
                        .originalExchangeRate = originalExchangeRate, .originalAmount = originalAmount, .amount = amount,
                        .amountCurrency = amountCurrency, .fee = fee, .date = date, .categories = categories,
                        .categoriesMoney = categoriesMoney, .checkbookNumber = checkbookNumber, .images = images, .notes = notes,
                        .tagsNames = tagsNames, .investmentSymbol = investmentSymbol});
}

// The short form for callers that do not know notes, tags or original amounts: editInPlace leaves
// those three as they are, whereas the fuller forms overwrite them, even with empty values.
std::shared_ptr<Transaction> TalloraManager::editWithdrawTransaction(
    const std::shared_ptr<Transaction>& transaction, const std::shared_ptr<TLAccount>& account, const QString& description,
    const QString& payeeName, double amount, const QString& amountCurrency, double fee, const Date& date,
    const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& categoriesMoney, const QString& checkbookNumber,
    const std::vector<TransactionImageSource>& images, const QString& investmentSymbol)
{
    return editInPlace(*this, EditKind::ShortWithdraw, transaction,
                       {.account = account, .description = description, .payeeName = payeeName, .amount = amount,
                        .amountCurrency = amountCurrency, .fee = fee, .date = date, .categories = categories,
                        .categoriesMoney = categoriesMoney, .checkbookNumber = checkbookNumber, .images = images,
                        .investmentSymbol = investmentSymbol});
}

std::shared_ptr<Transaction> TalloraManager::editDepositTransaction(
    const std::shared_ptr<Transaction>& transaction, const std::shared_ptr<TLAccount>& account, const QString& description,
    const QString& payeeName, const QString& originalCurrency, std::optional<double> originalExchangeRate, double originalAmount,
    double amount, double fee, const Date& date, const std::vector<std::shared_ptr<TLCategory>>& categories,
    const std::vector<double>& categoriesMoney, const QString& checkbookNumber, const std::vector<TransactionImageSource>& images,
    const QString& notes, const QStringList& tagsNames, const QString& investmentSymbol)
{
    return editDepositTransaction(transaction,
                       {.account = account, .description = description, .payeeName = payeeName, .originalCurrency = originalCurrency,
                        .originalExchangeRate = originalExchangeRate, .originalAmount = originalAmount, .amount = amount, .fee = fee,
                        .date = date, .categories = categories, .categoriesMoney = categoriesMoney,
                        .checkbookNumber = checkbookNumber, .images = images, .notes = notes, .tagsNames = tagsNames,
                        .investmentSymbol = investmentSymbol});
}

std::shared_ptr<Transaction> TalloraManager::editRefundTransaction(
    const std::shared_ptr<Transaction>& transaction, const std::shared_ptr<WithdrawTransaction>&, const std::shared_ptr<TLAccount>& account,
    const QString& description, const QString& payeeName, const QString& originalCurrency, std::optional<double> originalExchangeRate,
    double originalAmount, double amount, double fee, const Date& date, const std::vector<std::shared_ptr<TLCategory>>& categories,
    const std::vector<double>& categoriesMoney, const QString& checkbookNumber, const std::vector<TransactionImageSource>& images,
    const QString& notes, const QStringList& tagsNames, const QString& investmentSymbol)
{
    return editRefundTransaction(transaction,
                       {.account = account, .description = description, .payeeName = payeeName, .originalCurrency = originalCurrency,
                        .originalExchangeRate = originalExchangeRate, .originalAmount = originalAmount, .amount = amount, .fee = fee,
                        .date = date, .categories = categories, .categoriesMoney = categoriesMoney,
                        .checkbookNumber = checkbookNumber, .images = images, .notes = notes, .tagsNames = tagsNames,
                        .investmentSymbol = investmentSymbol});
}

// All fields of the struct are written, defaults included, so a caller that wants to keep notes or
// tags has to fill them in. Only a null account keeps the current value.
std::shared_ptr<Transaction> TalloraManager::editWithdrawTransaction(const std::shared_ptr<Transaction>& transaction,
                                                                   const TransactionFields& fields)
{
    return editInPlace(*this, EditKind::Withdraw, transaction, fields);
}

std::shared_ptr<Transaction> TalloraManager::editDepositTransaction(const std::shared_ptr<Transaction>& transaction,
                                                                  const TransactionFields& fields)
{
    return editInPlace(*this, EditKind::Deposit, transaction, fields);
}

std::shared_ptr<Transaction> TalloraManager::editRefundTransaction(const std::shared_ptr<Transaction>& transaction,
                                                                 const TransactionFields& fields)
{
    return editInPlace(*this, EditKind::Refund, transaction, fields);
}

// ---------------------------------------------------------------------------
// Transfers

std::shared_ptr<TransferWithdrawTransaction> TalloraManager::editTransferWithdrawTransaction(
    const std::shared_ptr<TransferWithdrawTransaction>& transaction, const std::shared_ptr<TLAccount>& account,
    const std::shared_ptr<TLAccount>& toAccount, const QString& description, const QString& notes, double amount, double exchangeRate,
    double fee, const Date& date, const Date& receiveDate, const std::vector<std::shared_ptr<TLCategory>>& categories,
    const std::vector<double>& categoriesMoney, const QString& payeeName, const std::vector<TransactionImageSource>& images,
    const QString& checkbookNumber, const QStringList& tagsNames)
{
    return editTransferWithdrawTransaction(transaction,
                                           {.fromAccount = account,
                                            .toAccount = toAccount,
                                            .description = description,
                                            .notes = notes,
                                            .amount = amount,
                                            .exchangeRate = exchangeRate,
                                            .fee = fee,
                                            .date = date,
                                            .receiveDate = receiveDate,
                                            .categories = categories,
                                            .categoriesMoney = categoriesMoney,
                                            .payeeName = payeeName,
                                            .images = images,
                                            .checkbookNumber = checkbookNumber,
                                            .tagsNames = tagsNames});
}

// Edits both legs of a transfer as one change. The withdrawal leg is the one passed in and leads;
// the deposit leg is found through it and may be missing, so each step on it is guarded. Returns
// null when the transfer is no longer live or the save fails.
std::shared_ptr<TransferWithdrawTransaction>
TalloraManager::editTransferWithdrawTransaction(const std::shared_ptr<TransferWithdrawTransaction>& transaction, const TransferFields& f)
{
    if (!isLive(transaction))
        return nullptr;
    const auto& withdrawLeg = transaction;
    const BalanceSnapshot snapshot = snapshotUnlessHeld();
    // Written whole at the end (a new payee, tags and the remembered
    // f.description would each write the store).
    SavingHold hold(*this);
    withdrawLeg->saveObjectDataXML();
    // Events are held while the two legs disagree with each other, so no observer sees one leg
    // moved and the other not. They have to be switched on again before the posts at the end.
    disableNotifications();

    auto depositLeg = withdrawLeg->recipientTransaction();
    // The accounts before the edit are remembered here, because the legs point to the new ones
    // after the moves and the old ones still need their caches dropped.
    auto oldAccount = withdrawLeg->account();
    auto oldRecipient = withdrawLeg->recipientAccount();
    // A null account in the fields keeps the current one, so an edit can change one side only.
    auto sending = f.fromAccount ? f.fromAccount : oldAccount;
    auto receiving = f.toAccount ? f.toAccount : oldRecipient;
    // Each leg has its own status: the caches are dropped when either counts.
    const bool counts
        = withdrawLeg->status() != TransactionStatus::Uncleared || (depositLeg && depositLeg->status() != TransactionStatus::Uncleared);
    auto invalidate = [](const std::shared_ptr<TLAccount>& a) {
        if (a)
            a->invalidateBalanceCache();
    };

    withdrawLeg->setCheckbookNumber(f.checkbookNumber);
    if (depositLeg) {
        depositLeg->setVoidCheque(withdrawLeg->voidCheque());
        depositLeg->setCheckbookNumber(f.checkbookNumber);
    }
    // Dropped before the moves and once more at the end: a balance counted in between, from a
    // half-edited transfer, must not stay cached.
    if (counts) {
        invalidate(oldAccount);
        invalidate(oldRecipient);
    }
    // Can only differ when the caller named an account, so the target of the move is not null
    // here. The deposit leg keeps its own record of the sender, which has to follow.
    if (sending != oldAccount) {
        moveToAccount(withdrawLeg, oldAccount, sending);
        if (depositLeg)
            depositLeg->setSenderAccount(sending);
    }
    // The deposit leg is moved out of the account it is really in, read from the leg itself. The
    // withdrawal leg's recipient is updated even when there is no deposit leg.
    if (receiving != oldRecipient) {
        if (depositLeg) {
            moveToAccount(depositLeg, depositLeg->account(), receiving);
            depositLeg->setSenderAccount(sending);
            depositLeg->setSenderTransaction(withdrawLeg);
        }
        withdrawLeg->setRecipientAccount(receiving);
    }

    QString withdrawText = f.description;
    QString depositText = f.description;
    // The generated text for a pair of accounts is split so that each leg names the other side:
    // between Cash and Savings, the withdrawal gets the "to" text with Savings and the deposit the
    // "from" text with Cash. Any other description is the user's own and goes to both legs as
    // written. The comparison uses the account names after the edit.
    if (sending && receiving && f.description == transferBetweenText(sending->name(), receiving->name())) {
        withdrawText = transferToText(receiving->name());
        depositText = transferFromText(sending->name());
    }
    withdrawLeg->setDesc(withdrawText);
    withdrawLeg->setNotes(f.notes);
    setTagsNames(f.tagsNames, withdrawLeg, true);
    if (depositLeg) {
        depositLeg->setDesc(depositText);
        depositLeg->setNotes(f.notes);
        setTagsNames(f.tagsNames, depositLeg, true);
    }

    // The sign of the incoming amount does not matter: 200 and -200 both book -200 on the
    // withdrawal leg and a positive amount on the deposit leg.
    const double sent = std::fabs(f.amount);
    // Without a new rate the transfer keeps the one it was booked with.
    const double exchangeRate = f.exchangeRate.value_or(withdrawLeg->currencyExchangeRate());
    withdrawLeg->setAmount(-sent);
    withdrawLeg->setCurrencyExchangeRate(exchangeRate);
    withdrawLeg->setFee(f.fee);
    withdrawLeg->setDate(f.date);
    if (depositLeg) {
        // Booked in the receiving currency's digits, as a new transfer is.
        const double received = exchangeRate * sent;
        // Sending 100 at a rate of 0.91237 gives 91.237, booked as 91.24 in a currency with two
        // digits. With no receiving account there is no currency to round by and the product is
        // stored as it is.
        depositLeg->setAmount(receiving ? NumberFormatHelper::roundDouble(received, receiving->currencyName()) : received);
        depositLeg->setCurrencyExchangeRate(exchangeRate);
        depositLeg->setFee(f.fee);
        // The two legs may carry different dates, for money that arrives later than it was sent.
        depositLeg->setDate(f.receiveDate);
    }

    // The same category lines go to both legs with opposite signs: 60 and 40 become -60 and -40 on
    // the withdrawal, and stay 60 and 40 on the deposit.
    std::vector<double> negatedLines;
    for (double money : f.categoriesMoney)
        negatedLines.push_back(-money);
    removeAllCategoriesFromTransaction(withdrawLeg);
    addCategories(f.categories, negatedLines, withdrawLeg);
    if (depositLeg) {
        removeAllCategoriesFromTransaction(depositLeg);
        addCategories(f.categories, f.categoriesMoney, depositLeg);
    }

    const QString name = f.payeeName.trimmed();
    // Follows the rules of setPayeeByName, which is not used here because the creation of a payee
    // has to be announced while the other events are held. Only the withdrawal leg receives the
    // payee.
    if (name.isEmpty() || !sending) {
        withdrawLeg->setPayee(nullptr);
    } else {
        auto payee = fetchPayeeWithName(name, sending->user());
        if (!payee) {
            // "Payee created" goes out even while the edit holds its events.
            enableNotifications();
            payee = createPayeeForUser(sending->user(), name);
            // Holds the events again, since the images, caches and history below still belong to
            // the unfinished edit.
            disableNotifications();
        }
        if (payee)
            withdrawLeg->setPayee(payee);
        else
            withdrawLeg->setPayee(nullptr);
    }
    // Images hang on the withdrawal leg alone.
    replaceImages(*this, f.images, withdrawLeg);

    if (counts) {
        // The legs now point to their new accounts and the two calls after these cover the old
        // ones, so up to four accounts are recounted. An account dropped twice does no harm.
        invalidate(withdrawLeg->account());
        if (depositLeg)
            invalidate(depositLeg->account());
        invalidate(oldAccount);
        invalidate(oldRecipient);
    }
    withdrawLeg->setMarkedAsNewSinceDate(std::nullopt);
    if (depositLeg)
        depositLeg->setMarkedAsNewSinceDate(std::nullopt);
    // Reads the payee from the withdrawal leg, so it must follow the payee step. It remembers the
    // deposit leg's text, which differs from the other leg's only when the text was generated.
    addTransferTransactionDescToHistory(depositText, sending, f.date, f.categories, withdrawLeg->payee());

    enableNotifications();
    disableBudgetWarningNotification();
    // Each leg is announced separately, and only after both are complete.
    postNotificationName(TransactionChanged, withdrawLeg);
    if (depositLeg)
        postNotificationName(TransactionChanged, depositLeg);
    enableBudgetWarningNotification();
    notifyChangedAccountsAndBudgetsFromSnapshot(snapshot);
    hold.release();
    // Unlike the withdrawal and deposit edits, a transfer reports a failed save to its caller as
    // null.
    return saveData() ? withdrawLeg : nullptr;
}
