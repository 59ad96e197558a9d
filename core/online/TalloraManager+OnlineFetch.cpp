// Online banking: one fetch of an online account (bank user, account list,
// pending and booked transactions, then the processing), its balance check
// and repair, and the holdings of an online investment account.
#include "core/foundation/AnalyticsHelper.h"
#include "core/foundation/CurrenciesHelper.h"
#include "core/foundation/DateHelper.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/InvestmentEntities.h"
#include "core/investments/InvestmentsService.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/LinkedEntities.h"
#include "core/model/OnlineBankCodes.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionCodes.h"
#include "core/online/OnlineBankRequests.h"

#include <QMultiHash>
#include <QSet>
#include <cmath>
#include <exception>

using namespace tallora_events;

namespace {

constexpr double kLateChangedEventDelay = 0.1;
constexpr double kSaveAfterPassDelay = 0.5;

// A captured shared_ptr keeps an object in memory after its deletion from the data, so a non-null
// pointer is not enough in a delayed callback; the deleted flag and the context are tested too.
bool isAlive(const std::shared_ptr<SyncObject>& object)
{
    return object && !object->isDeleted() && object->managedObjectContext();
}

// Half the smallest unit of the currency.
double balanceTolerance(const QString& currency)
{
    // With two digits this gives 1 / (2 * 100) = 0.005, with none 0.5. Rounding noise stays below
    // it while a difference of one smallest unit exceeds it.
    return 1.0 / (2.0 * std::pow(10.0, CurrenciesHelper::numberOfDigitsForCurrencyCode(currency)));
}

// Numeric ids compare by value, so "007" equals "7". If either text is not a number that fits 64
// bits, the texts must be identical, and two empty ids do not match.
bool sameIds(const QString& a, const QString& b)
{
    bool okA = false;
    bool okB = false;
    const qlonglong x = a.toLongLong(&okA);
    const qlonglong y = b.toLongLong(&okB);
    if (okA && okB)
        return x == y;
    return !a.isEmpty() && a == b;
}

void recordBalanceCheck(bool failed)
{
    // Exceptions are swallowed so that a failure to record the event cannot interrupt the end of a
    // sync.
    try {
        AnalyticsHelper::sharedInstance().recordCachedEventWithCategory(
            QStringLiteral("Online Banking"), failed ? QStringLiteral("OB Balances Check / Failed") : QStringLiteral("OB Balances Check / Success"));
    } catch (...) {
    }
}

// What one pass keeps between its provider answers.
struct FetchPass {
    // The callbacks of a pass share one instance through a shared_ptr, which keeps these objects
    // in memory until the last callback is released.
    std::shared_ptr<TLAccount> account;
    std::shared_ptr<OnlineBankAccount> onlineAccount;
    std::shared_ptr<OnlineBankUser> bankUser;
    OnlineBankServicePtr service;
    bool fullReFetch = false;
    OnlineBankUserInfoPtr userInfo;
    // Stays null until the account list holds an entry with the linked id; the booked step relies
    // on that to detect an account the bank did not list.
    OnlineBankAccountInfoPtr accountInfo;
    TalloraManager::FDITransactionList fetched;
};

} // namespace

// Runs a chain of requests: bank user, account list, pending transactions, booked transactions,
// then processFetchedOnlineTransactions. The lambdas stand in reverse order because each captures
// the next step by value and so needs it defined first.
void TalloraManager::fetchOnlineBankAccountTransactions(const std::shared_ptr<TLAccount>& account, bool fullReFetch)
{
    auto onlineAccount = account ? account->onlineBankAccount() : nullptr;
    auto bankUser = onlineAccount ? onlineAccount->onlineUser() : nullptr;
    auto service = OnlineBankServicesFactory::serviceByBankUser(bankUser);
    // The syncing flag works as a lock against a second pass on the same online account. An ending
    // that left it set would make later calls return here.
    if (!service || !onlineAccount || onlineAccount->isSyncing())
        return;

    auto pass = std::make_shared<FetchPass>();
    pass->account = account;
    pass->onlineAccount = onlineAccount;
    pass->bankUser = bankUser;
    pass->service = service;
    pass->fullReFetch = fullReFetch;

    // Set before the first request starts, so a call made from a handler of the start event
    // already finds the lock taken.
    onlineAccount->setIsSyncing(true);
    postNotificationName(OnlineAccountSyncStarted, account);

    // One ending for every failed question: the error is kept, the flags
    // are cleared, nothing else changes.
    auto failed = [this, pass](const Error& error) {
        // An online account deleted while the request was running gets neither flags nor events.
        auto online = pass->onlineAccount;
        if (!isAlive(online))
            return;
        online->saveObjectDataXML();
        online->setLastFetchError(error);
        // This date records the attempt. The last success date is left alone, so the two differ
        // after a failure.
        online->setLastFetchDate(clock().currentDate());
        online->setIsSyncing(false);
        online->setWantManualSync(false);
        // While the account itself still reports syncing, the end event is held back; the other
        // endings of a pass apply the same test.
        if (!pass->account->isSyncing())
            postNotificationName(OnlineAccountSyncEnded, pass->account);
    };
    // The account may be disconnected or linked elsewhere while an answer is on its way. Comparing
    // the pointers keeps transactions of the old link out of the account.
    auto stillLinked = [pass] { return isAlive(pass->onlineAccount) && pass->account->onlineBankAccount() == pass->onlineAccount; };

    auto booked = [this, pass, failed, stillLinked](const FDITransactionList& transactions) {
        if (!stillLinked()) {
            if (pass->onlineAccount)
                pass->onlineAccount->setIsSyncing(false);
            return false;
        }
        // Appended to the pending transactions already there, because processing needs both kinds
        // in one list to tell which stored pending entries are gone.
        pass->fetched.insert(pass->fetched.end(), transactions.begin(), transactions.end());
        if (!pass->accountInfo) {
            // Without the bank's figures for this account nothing can be
            // checked or decided: the pass fails, touching nothing.
            logMessage("OnlineBanking", LogLevel::Warning, "Online Banking: the provider listed no account with the linked identifier.");
            failed(Error(OnlineBankErrorDomain, int(OnlineBankErrorCode::NoSyncOrNoUserInfo), QStringLiteral("The bank did not report this account.")));
            return false;
        }
        processFetchedOnlineTransactions(pass->account, pass->service, pass->userInfo, pass->accountInfo, pass->fetched);
        return true;
    };
    auto pending = [this, pass, failed, booked](const FDITransactionList& transactions) {
        // Assignment starts the list afresh with the pending transactions; the booked step then
        // adds to it.
        pass->fetched = transactions;
        auto request = OnlineBankRequest::start(clock(), this, "the booked transactions", failed);
        // A full refetch asks for the whole history, otherwise the service is asked just for new
        // transactions. The answer takes the same path in both cases.
        if (pass->fullReFetch)
            pass->service->fetchAllTransactionsForAccount(pass->account, request->batchAnswer(booked), request->error());
        else
            pass->service->fetchNewTransactionsForAccount(pass->account, request->batchAnswer(booked), request->error());
        return true;
    };
    auto accounts = [this, pass, failed, pending](const std::vector<OnlineBankAccountInfoPtr>& list) {
        // The loop has no break, so the last matching entry counts if an id is listed twice. No
        // match is not an error yet; the booked step turns it into one.
        for (const auto& info : list)
            if (info && sameIds(info->id, pass->onlineAccount->accountId()))
                pass->accountInfo = info;
        auto request = OnlineBankRequest::start(clock(), this, "the pending transactions", failed);
        pass->service->fetchAllPendingTransactionsForAccount(pass->account, request->batchAnswer(pending), request->error());
    };
    auto user = [this, pass, failed, accounts](const OnlineBankUserInfoPtr& info) {
        auto bankUser = pass->bankUser;
        if (!isAlive(bankUser) || !isAlive(pass->onlineAccount) || !info) {
            failed(Error(OnlineBankErrorDomain, int(OnlineBankErrorCode::NoSyncOrNoUserInfo), QStringLiteral("No bank user information.")));
            return;
        }
        pass->userInfo = info;
        // Kept so that the status event is posted just for a real change, while the general change
        // event goes out each time.
        const qint64 statusBefore = bankUser->status();
        bankUser->saveObjectDataXML();
        bankUser->setStatus(info->status);
        bankUser->setFetchRequareUserInteraction(info->interactiveFetching);
        postNotificationName(OnlineBankUserChanged, bankUser);
        if (bankUser->status() != statusBefore)
            postNotificationName(OnlineBankUserStatusChanged, bankUser);
        // The provider has not finished collecting data, so the pass ends here without an error
        // and without touching transactions. The attempt is dated and the lock released so that a
        // later fetch can try again.
        if (!info->allDataFetched) {
            auto online = pass->onlineAccount;
            online->saveObjectDataXML();
            online->setLastFetchDate(clock().currentDate());
            online->setWantManualSync(false);
            online->setIsSyncing(false);
            if (!pass->account->isSyncing())
                postNotificationName(OnlineAccountSyncEnded, pass->account);
            return;
        }
        auto request = OnlineBankRequest::start(clock(), this, "the bank account list", failed);
        pass->service->fetchBankAccountsComplete(request->answer<const std::vector<OnlineBankAccountInfoPtr>&>(accounts), request->error());
    };
    // First question of the chain; the lambdas above run as answers arrive.
    auto request = OnlineBankRequest::start(clock(), this, "the bank user information", failed);
    service->fetchBankUserComplete(request->answer<const OnlineBankUserInfoPtr&>(user), request->error());
}

void TalloraManager::processFetchedOnlineTransactions(const std::shared_ptr<TLAccount>& account, const OnlineBankServicePtr& service,
                                                      const std::shared_ptr<OnlineBankUserInfo>& userInfo, const OnlineBankAccountInfoPtr& accountInfo,
                                                      const FDITransactionList& fetched)
{
    // From here the order matters: stale pending entries go, hand-entered ones are paired, the
    // rest is filtered and imported, then the opening balance is settled, and the comparison with
    // the bank comes last. The account and accountInfo must not be null, as they are used
    // unchecked.
    logMessage("SaltEdge", LogLevel::Info, "transactions fetch done: %lu transactions fetched. allDataFetched=%i", (unsigned long)fetched.size(),
               userInfo && userInfo->allDataFetched ? 1 : 0);
    auto onlineAccount = account->onlineBankAccount();
    if (!onlineAccount)
        return;

    // Pending transactions the bank no longer reports go.
    if (account->transactionsHistoryCount() > 0) {
        QSet<QString> fetchedIds;
        for (const auto& f : fetched)
            fetchedIds.insert(f->ID);
        TransactionList stale;
        for (const auto& t : account->transactionsHistory())
            if (hasFlag(t->flags(), OnlineTransactionFlag::Pending)) {
                // A pending entry without an online id cannot be matched and counts as stale. One
                // whose id now arrives among the booked transactions stays.
                const auto id = t->onlineTransactionID();
                if (!id || !fetchedIds.contains(*id))
                    stale.push_back(t);
            }
        // Deleted after the loop, so that the history is not changed while it is being walked.
        deleteTransactions(stale);
    }

    // Hand-entered transactions the bank confirms are completed, not doubled.
    TransactionList handEntered;
    for (const auto& t : account->transactionsHistory())
        if (!t->isOnlineTransaction())
            handEntered.push_back(t);
    TransactionList pairedStored;
    FDITransactionList pairedFetched;
    // Fills two lists: the stored transactions that have a counterpart and the fetched ones that
    // serve as counterparts. The latter are left out of the import below.
    findTransactionsToUpdateTLTransactions(handEntered, fetched, pairedStored, pairedFetched);
    updateExistingTransactions(pairedStored, pairedFetched, service);

    const bool linkedToExisting = hasFlag(onlineAccount->flags(), OnlineBankAccountFlag::LinkedToExistingAccount);
    // Counted after the stale pending entries are gone and before the import, so it tells whether
    // the account had a history of its own.
    const size_t countBefore = account->transactionsHistoryCount();
    // Stays empty when no stored transaction has a date, and then the date cut-off below does not
    // apply.
    OptionalDate latestBefore;
    for (const auto& t : account->transactionsHistory())
        if (auto d = t->date(); d && (!latestBefore || *d > *latestBefore))
            latestBefore = d;

    // Remembered because the flag may be set to true further down, while later branches still need
    // to know whether this was the first complete sync.
    const bool wasValid = onlineAccount->openingBalanceValid();
    FDITransactionList toImport;
    const QStringList deletedIds = onlineAccount->deletedOBTransactionsIDsArray();
    // Collects pointers rather than ids, so just the very objects that were paired are excluded.
    const QSet<const FDITransaction*> used = [&] {
        QSet<const FDITransaction*> s;
        for (const auto& f : pairedFetched)
            s.insert(f.get());
        return s;
    }();
    for (const auto& f : fetched) {
        // On the first sync of an account that already had a history, just transactions later than
        // the latest stored one come in. If that is dated 10 March, one with the same date and
        // time is skipped, a later one passes, and an undated one is skipped.
        if (linkedToExisting && !wasValid && latestBefore) {
            const auto d = f->date();
            if (!d || !(*d > *latestBefore))
                continue;
        }
        // Ids on the deleted list are skipped, otherwise the next fetch would bring those
        // transactions back.
        if (used.contains(f.get()) || deletedIds.contains(f->ID))
            continue;
        toImport.push_back(f);
    }

    FDITransactionList duplicates;
    const bool created = createOnlineBankFetchedTransactions(toImport, accountInfo, account, true, &duplicates, service);
    // What remains after taking out the reported duplicates. The balance repair uses it to see
    // whether this pass added anything.
    FDITransactionList imported;
    {
        QSet<const FDITransaction*> dup;
        for (const auto& d : duplicates)
            dup.insert(d.get());
        for (const auto& f : toImport)
            if (!dup.contains(f.get()))
                imported.push_back(f);
    }

    // Tells whether this pass settled the opening balance. If so, a mismatch below does not start
    // the automatic repair.
    bool decided = false;
    auto investment = std::dynamic_pointer_cast<InvestmentAccount>(account);
    if (created && userInfo && userInfo->allDataFetched) {
        // With no transactions at all, the opening balance has to equal the bank's balance by
        // itself.
        if (wasValid && account->transactionsHistoryCount() == 0) {
            account->saveObjectDataXML();
            account->setOpeningBalance(accountInfo->balance);
            postNotificationName(AccountInfoChanged, account);
            decided = true;
        } else if (!wasValid) {
            account->saveObjectDataXML();
            if (investment)
                handleOnlineBankAccountHoldingsAfterInitialSync(accountInfo, investment);
            // An account linked with its own history keeps the opening balance it had; the pass
            // still counts as decided.
            if (!(linkedToExisting && countBefore > 0)) {
                // The opening balance is what the booked transactions do not explain. With a bank
                // balance of 500 and booked amounts of 120 it becomes 380, so 380 + 120 gives the
                // bank's figure. Pending amounts are left out of the sum.
                double booked = 0;
                for (const auto& t : account->transactionsHistory())
                    if (!hasFlag(t->flags(), OnlineTransactionFlag::Pending))
                        booked += t->amount();
                account->setOpeningBalance(accountInfo->balance - booked);
            }
            postNotificationName(AccountInfoChanged, account);
            decided = true;
        }
        // Uses the earlier value of the flag, so a first sync, which has just gone through the
        // other holdings method, does not run both.
        if (wasValid && investment)
            handleOnlineBankAccountHoldings(accountInfo, investment);
        onlineAccount->saveObjectDataXML();
        if (decided)
            onlineAccount->setOpeningBalanceValid(true);
        // Reached just when the import succeeded and the provider had all data; the plain fetch
        // date below is set in either case.
        onlineAccount->setLastSuccessFetchDate(clock().currentDate());
        onlineAccount->setLastFetchError(std::nullopt);
        postNotificationName(OnlineBankAccountChanged, onlineAccount);
    }

    onlineAccount->saveObjectDataXML();
    onlineAccount->setLastFetchDate(clock().currentDate());
    onlineAccount->setIsSyncing(false);
    onlineAccount->setWantManualSync(false);
    postNotificationName(OnlineBankAccountChanged, onlineAccount);
    // The event is repeated shortly afterwards, and the online account may be deleted in between,
    // hence the check.
    clock().singleShot(kLateChangedEventDelay, [this, onlineAccount] {
        if (isAlive(onlineAccount))
            postNotificationName(OnlineBankAccountChanged, onlineAccount);
    });

    QVariantMap endInfo;
    if (!account->isSyncing() && userInfo && !userInfo->partialDataFetched) {
        // The import and the opening balance have changed the account, so a cached balance would
        // make the comparison wrong.
        account->invalidateBalanceCache();
        const double difference = std::fabs(account->ballance() - accountInfo->balance);
        // In a currency with two digits a difference of 0.01 fails and one of 0.004 passes.
        const bool failed = difference > balanceTolerance(account->currencyName());
        if (linkedToExisting && countBefore > 0 && decided) {
            // The user's own history may disagree with the bank, so nothing is repaired here; the
            // end event carries a message with the date of the latest earlier transaction.
            if (failed) {
                const QString when = latestBefore ? DateHelper::dateToString(*latestBefore) : LSTR(QStringLiteral("BTN_NONE"));
                endInfo.insert(OnlineAccountSyncMessageKey,
                               fillPlaceholders(LSTR(QStringLiteral("ALERT_TL_BALANCE_DONT_MATCH_ONLINE_BALANCE")), {when}));
            }
        } else if (!decided && failed && !onlineAccount->lastFetchBalanceCheckFailed()) {
            // Started just when the previous check had passed. A mismatch that persists therefore
            // does not download the whole history on each fetch.
            tryToFixWrongBalanceForBankService(service, account, accountInfo, imported);
        }
        onlineAccount->saveObjectDataXML();
        // Must follow the repair condition above, which reads the result of the previous check.
        onlineAccount->setLastFetchBalanceCheckFailed(failed);
        recordBalanceCheck(failed);
    }
    if (!account->isSyncing())
        postNotificationName(OnlineAccountSyncEnded, account, endInfo);
    // The delay is longer than that of the repeated change event, so what its handlers alter can
    // go into the same save.
    clock().singleShot(kSaveAfterPassDelay, [this] { saveData(); });
}

// ---------------------------------------------------------------------------
// Balance repair

void TalloraManager::tryToFixWrongBalanceForBankService(const OnlineBankServicePtr& service, const std::shared_ptr<TLAccount>& account,
                                                        const OnlineBankAccountInfoPtr& accountInfo, const FDITransactionList& imported)
{
    if (!service || !account || !accountInfo)
        return;
    // If this pass imported nothing, the mismatch is just reported and the history is not
    // downloaded.
    if (imported.empty()) {
        postNotificationName(OBAccountBallanceMissmatchAfterFetch, account,
                             {{OBAccountBallanceMissmatchReasonKey, QStringLiteral("refresh/wrong balance/missing transactions")}});
        return;
    }
    // The error handler is empty, so a failed download leaves the account as it is.
    auto request = OnlineBankRequest::start(clock(), this, "the whole transaction history", [](const Error&) {});
    service->fetchAllTransactionsForAccount(
        account,
        request->batchAnswer([this, service, account, accountInfo](const FDITransactionList& all) {
            // The account may have been deleted while the whole history was loading.
            if (!isAlive(account))
                return false;
            try {
                FDITransactionList missing = all;
                TransactionList onlineCleared, handCleared, handUncleared;
                // Sorts the stored transactions into three groups. Online transactions that are
                // not cleared fall into none, so they are neither matched nor deleted here.
                for (const auto& t : account->transactionsHistory()) {
                    const bool cleared = t->status() == TransactionStatus::Cleared;
                    const bool online = t->isOnlineTransaction();
                    if (online && cleared)
                        onlineCleared.push_back(t);
                    else if (!online && cleared)
                        handCleared.push_back(t);
                    else if (!online)
                        handUncleared.push_back(t);
                }
                // Downloaded transactions the bank still reports are neither
                // stale nor missing.
                QMultiHash<QString, int> storedById;
                // Maps an id to positions in onlineCleared. A multi-hash is used because several
                // stored transactions may carry the same id, and all of them must then count as
                // reported.
                for (size_t i = 0; i < onlineCleared.size(); ++i)
                    if (auto id = onlineCleared[i]->onlineTransactionID())
                        storedById.insert(*id, int(i));
                std::vector<bool> reported(onlineCleared.size(), false);
                FDITransactionList stillMissing;
                for (const auto& f : missing) {
                    bool found = false;
                    for (int index : storedById.values(f->ID)) {
                        reported[size_t(index)] = true;
                        found = true;
                    }
                    if (!found)
                        stillMissing.push_back(f);
                }
                // From here the list holds just bank transactions without a stored online
                // counterpart.
                missing = stillMissing;
                TransactionList stale;
                for (size_t i = 0; i < onlineCleared.size(); ++i)
                    if (!reported[i])
                        stale.push_back(onlineCleared[i]);

                // Compares pointers, which works because the paired list holds the same objects as
                // the list being reduced.
                auto removePaired = [](FDITransactionList& list, const FDITransactionList& paired) {
                    std::erase_if(list, [&](const auto& f) { return std::find(paired.begin(), paired.end(), f) != paired.end(); });
                };
                // A stale and a missing transaction that pair up are taken as one payment under a
                // changed id. Both leave their lists, so it is neither deleted nor created again.
                if (!stale.empty()) {
                    TransactionList pairedStored;
                    FDITransactionList pairedFetched;
                    findTransactionsToUpdateTLTransactions(stale, missing, pairedStored, pairedFetched);
                    std::erase_if(stale, [&](const auto& t) { return std::find(pairedStored.begin(), pairedStored.end(), t) != pairedStored.end(); });
                    removePaired(missing, pairedFetched);
                }
                // Missing transactions already covered by a cleared hand-entered one are dropped,
                // otherwise the payment would be counted twice.
                if (!missing.empty()) {
                    TransactionList pairedStored;
                    FDITransactionList pairedFetched;
                    findTransactionsToUpdateTLTransactions(handCleared, missing, pairedStored, pairedFetched);
                    removePaired(missing, pairedFetched);
                }
                // Works out the balance as it would be after the repair, before changing anything.
                // A balance of 130 with stale amounts of 50 and missing ones of 20 gives 100.
                double corrected = account->ballance();
                for (const auto& t : stale)
                    corrected -= t->amount();
                for (const auto& f : missing)
                    corrected += f->amount;
                double uncleared = 0;
                for (const auto& t : handUncleared)
                    uncleared += t->amount();
                const double tolerance = balanceTolerance(account->currencyName());
                // The bank's figure may match with or without the uncleared hand-entered amounts.
                // If corrected is 100 and they sum to -15, a bank balance of 100 or 85 is
                // accepted.
                if (std::fabs(corrected - accountInfo->balance) < tolerance || std::fabs(corrected + uncleared - accountInfo->balance) < tolerance) {
                    // Data is changed just here, once the trial sum has matched. Otherwise the
                    // history stays as it is and the mismatch is reported.
                    deleteTransactions(stale);
                    createOnlineBankFetchedTransactions(missing, accountInfo, account, false, nullptr, service);
                } else {
                    postNotificationName(OBAccountBallanceMissmatchAfterFetch, account,
                                         {{OBAccountBallanceMissmatchReasonKey, QStringLiteral("refresh / wrong balance / duplicate transactions")}});
                }
            } catch (const std::exception& e) {
                // Caught inside the callback so that the exception does not reach the service that
                // delivers the answer.
                logMessage("NSLog", LogLevel::Error, "%@", QString::fromUtf8(e.what()));
            }
            return true;
        }),
        request->error());
}

// ---------------------------------------------------------------------------
// Holdings

std::shared_ptr<InvestmentHolding> TalloraManager::createInvestHoldingForAccount(const std::shared_ptr<InvestmentAccount>& account,
                                                                                 const std::shared_ptr<OnlineBankInvestmentHoldingInfo>& info)
{
    // A symbol is required because holdings are looked up by it; without one nothing is created
    // and the result is null.
    if (!account || !info || info->symbol.isEmpty())
        return nullptr;
    auto holding = std::dynamic_pointer_cast<InvestmentHolding>(dataAccessor()->createManagedObjectWithEntityName(InvestmentHolding::entityName()));
    if (!holding)
        return nullptr;
    holding->setIsFromOnlineBanking(true);
    holding->setSymbol(info->symbol);
    holding->setNumberOfShares(info->numberOfShares);
    holding->setPricePerShare(info->pricePerShare);
    holding->setAssetClass(info->assetClass);
    holding->setHoldingType(info->holdingType);
    holding->setCusip(info->cusip);
    holding->setDesc(info->desc);
    holding->setInvestmentAccount(account);
    // Posted after all fields and the account link are set, so that listeners see a complete
    // holding.
    postNotificationName(InvestmentHoldingCreated, holding);
    postNotificationName(AccountInfoChanged, account);
    return holding;
}

void TalloraManager::handleOnlineBankAccountHoldingsAfterInitialSync(const OnlineBankAccountInfoPtr& accountInfo,
                                                                     const std::shared_ptr<InvestmentAccount>& account)
{
    if (!accountInfo || !account)
        return;
    // Upper case on both sides makes the comparison ignore case, so "abc" in the account matches
    // "ABC" from the bank.
    QSet<QString> bankSymbols;
    for (const auto& h : accountInfo->investmentHoldingsArray)
        if (h)
            bankSymbols.insert(h->symbol.toUpper());
    std::vector<std::shared_ptr<OnlineBankInvestmentHoldingInfo>> entries;
    for (const auto& h : accountInfo->investmentHoldingsArray)
        if (h)
            entries.push_back(h);
    // Holdings the bank no longer reports are kept with no shares.
    for (const auto& holding : account->investmentHoldings()) {
        if (bankSymbols.contains(holding->symbol().toUpper()))
            continue;
        auto zero = std::make_shared<OnlineBankInvestmentHoldingInfo>();
        // The update loop below writes these descriptive fields back to the holding, so they are
        // copied first; a field left out would be overwritten with an empty one.
        zero->symbol = holding->symbol();
        zero->cusip = holding->cusip();
        zero->assetClass = holding->assetClass();
        zero->holdingType = holding->holdingType();
        zero->desc = holding->desc();
        zero->pricePerShare = holding->pricePerShare();
        zero->pricePerShareCurrency = account->currencyName();
        entries.push_back(zero);
    }
    for (const auto& entry : entries) {
        if (entry->symbol.isEmpty())
            continue;
        // An existing holding gets its shares and description from the entry but keeps its price
        // per share; a newly created one takes the price as well.
        if (auto holding = account->investmentHoldingForSymbol(entry->symbol)) {
            holding->saveObjectDataXML();
            holding->setNumberOfShares(entry->numberOfShares);
            holding->setDesc(entry->desc);
            holding->setHoldingType(entry->holdingType);
            holding->setAssetClass(entry->assetClass);
            holding->setCusip(entry->cusip);
            postNotificationName(InvestmentHoldingChanged, holding);
            postNotificationName(AccountInfoChanged, account);
        } else {
            createInvestHoldingForAccount(account, entry);
        }
    }
}

// Used on syncs after the first one. It adds prices to known holdings but neither creates holdings
// nor changes the number of shares.
void TalloraManager::handleOnlineBankAccountHoldings(const OnlineBankAccountInfoPtr& accountInfo, const std::shared_ptr<InvestmentAccount>& account)
{
    if (!accountInfo || !account)
        return;
    auto investments = std::dynamic_pointer_cast<InvestmentsService>(FacadeSubsystems::investments());
    try {
        for (const auto& bankHolding : accountInfo->investmentHoldingsArray) {
            // A price of practically zero is treated as not given, so that it is not recorded as a
            // real one.
            if (!bankHolding || std::fabs(bankHolding->pricePerShare) <= 0.0000000001)
                continue;
            auto holding = account->investmentHoldingForSymbol(bankHolding->symbol);
            // The bank's price is recorded, with the current date, just for holdings that have no
            // price available online. Symbols the account does not hold are skipped.
            if (holding && !holding->isPricePerShareAvailableOnline() && investments)
                investments->updateInvestmentHoldingAddManualPricePerShare(holding, bankHolding->pricePerShare, clock().currentDate());
        }
    } catch (const std::exception& e) {
        logMessage("NSLog", LogLevel::Error, "%@", QString::fromUtf8(e.what()));
    }
}

// The requests above are started with the manager as their owner and their callbacks use it
// through a plain pointer, so they have to be told before it goes away.
void endOnlineRequestsOfFacade(const TalloraManager* facade)
{
    OnlineBankRequest::ownerWillEnd(facade);
}
