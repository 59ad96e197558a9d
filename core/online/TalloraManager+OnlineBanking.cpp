// Online banking: the records of banks, bank logins and online accounts,
// linking accounts to online accounts and detaching them again.
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/manager/TransactionEditingSupport.h"
#include "core/model/Account.h"
#include "core/model/LinkedEntities.h"
#include "core/model/OnlineBankCodes.h"
#include "core/model/Transaction.h"
#include "core/model/User.h"
#include "core/online/OnlineBankService.h"

using namespace tallora_events;
using transaction_editing::SavingHold;

namespace {

// The first-refresh wait of a new login: 600 s, then 1 s more.
constexpr double kNewBankUserRefreshWait = 601.0;

// Replaces a null text only; an empty text that is not null stays empty.
QString orNull(const QString& text)
{
    return text.isNull() ? QStringLiteral("(null)") : text;
}

} // namespace

// ---------------------------------------------------------------------------
// Records

std::shared_ptr<OnlineBank> TalloraManager::createOnlineBankForUser(const std::shared_ptr<User>& user, const QString& serviceId,
                                                                    const QString& bankId, const QString& bankName)
{
    auto bank = dataAccessor()->createOnlineBank();
    if (!bank)
        return nullptr;
    bank->setServiceId(serviceId);
    bank->setBankId(bankId);
    bank->setBankName(bankName);
    bank->setUser(user);
    // Posted after the setters, so observers get the bank with its ids, name and user in place.
    postNotificationName(OnlineBankCreated, bank);
    saveData();
    return bank;
}

std::shared_ptr<OnlineBank> TalloraManager::onlineBankForOnlineBankingServiceId(const QString& serviceId, const QString& bankId)
{
    auto user = getUser();
    if (!user)
        return nullptr;
    // Both ids have to match, since a bank id is meaningful only within its provider: every
    // provider may have a bank with the id kOnlineBankDummyId.
    for (const auto& bank : user->onlineBanks())
        if (bank->serviceId() == serviceId && bank->bankId() == bankId)
            return bank;
    return nullptr;
}

void TalloraManager::deleteOnlineBank(const std::shared_ptr<OnlineBank>& bank)
{
    if (!bank)
        return;
    // Goes out before the deletion, while observers can still read the record.
    postNotificationName(OnlineBankDeleted, bank);
    dataAccessor()->deleteManagedObject(bank);
    saveData();
}

std::shared_ptr<OnlineBankUser> TalloraManager::createOnlineBankUserForBank(const std::shared_ptr<OnlineBank>& bank, const QString& userId,
                                                                            const QString& loginHash)
{
    auto bankUser = dataAccessor()->createOnlineBankUser();
    if (!bankUser)
        return nullptr;
    bankUser->setUserId(userId);
    bankUser->setOnlineBank(bank);
    bankUser->setProviderLoginHash(loginHash);
    bankUser->setStatus(storedValue(OnlineBankUserStatus::Active));
    // One clock reading serves both dates, so they lie exactly 601 s apart: a login created at
    // 12:00:00 may next be refreshed at 12:10:01.
    const Date now = clock().currentDate();
    bankUser->setLastRefreshDate(now);
    bankUser->setNextPossibleRefreshDate(now.dateByAddingTimeInterval(kNewBankUserRefreshWait));
    postNotificationName(OnlineBankUserCreated, bankUser);
    saveData();
    return bankUser;
}

std::shared_ptr<OnlineBankUser> TalloraManager::onlineBankUserWithId(const std::optional<QString>& userId)
{
    auto user = getUser();
    if (!user)
        return nullptr;
    for (const auto& bank : user->onlineBanks())
        for (const auto& bankUser : bank->onlineBankUsers()) {
            // Without a wanted id this looks for a login that has no user id yet; with one, the
            // texts must be equal. The first match over the user's banks wins.
            if (userId ? bankUser->userId() == *userId : bankUser->userId().isEmpty())
                return bankUser;
        }
    return nullptr;
}

std::shared_ptr<OnlineBankUser> TalloraManager::onlineBankUserForOnlineBankingServiceId(const QString& serviceId, const QString& bankId,
                                                                                        const QString& loginHash)
{
    auto bank = onlineBankForOnlineBankingServiceId(serviceId, bankId);
    if (!bank)
        return nullptr;
    // Logins of a bank are told apart by their login hash here, not by their user id.
    for (const auto& bankUser : bank->onlineBankUsers())
        if (bankUser->providerLoginHash() == loginHash)
            return bankUser;
    return nullptr;
}

void TalloraManager::deleteOnlineBankUser(const std::shared_ptr<OnlineBankUser>& bankUser, bool deleteLowLevelOBServiceUser)
{
    if (!bankUser || bankUser->isDeleted())
        return;
    // The provider is made from the login's bank and connection, so this has to come before the
    // record is deleted. Without a provider only the local record goes.
    auto service = OnlineBankServicesFactory::serviceByBankUser(bankUser);
    if (service && deleteLowLevelOBServiceUser)
        service->deleteBankUser(bankUser);
    postNotificationName(OnlineBankUserDeleted, bankUser);
    dataAccessor()->deleteManagedObject(bankUser);
    saveData();
}

std::shared_ptr<OnlineBankAccount> TalloraManager::createOnlineBankAccountForBankUser(const std::shared_ptr<OnlineBankUser>& bankUser)
{
    auto onlineAccount = dataAccessor()->createOnlineBankAccount();
    if (!onlineAccount)
        return nullptr;
    onlineAccount->setOnlineUser(bankUser);
    // No dates and no error mark an account that has not been fetched yet; its opening balance
    // does not count as valid either.
    onlineAccount->setLastSuccessFetchDate(std::nullopt);
    onlineAccount->setLastFetchDate(std::nullopt);
    onlineAccount->setLastFetchError(std::nullopt);
    onlineAccount->setOpeningBalanceValid(false);
    postNotificationName(OnlineBankAccountCreated, onlineAccount);
    saveData();
    return onlineAccount;
}

void TalloraManager::deleteOnlineBankAccount(const std::shared_ptr<OnlineBankAccount>& onlineAccount)
{
    if (!onlineAccount || onlineAccount->isDeleted())
        return;
    // Deleting the login below asks for a save of its own. The hold spans it, so that the whole
    // deletion ends in the one save after the release.
    SavingHold hold(*this);
    // The login, bank, user and sibling accounts are read while the record still has its links;
    // the decisions below rest on them after it is gone.
    auto bankUser = onlineAccount->onlineUser();
    auto bank = bankUser ? bankUser->onlineBank() : nullptr;
    auto owner = bank ? bank->user() : nullptr;
    const auto siblings = bankUser ? bankUser->onlineBankAccounts() : std::vector<std::shared_ptr<OnlineBankAccount>>{};
    const bool onlyOne = siblings.size() == 1 && siblings.front() == onlineAccount;

    // A provider that shares one login over several banks keeps it while
    // another bank user with online accounts still uses it.
    bool shared = false;
    auto service = bank ? OnlineBankServicesFactory::serviceById(bank->serviceId()) : nullptr;
    if (service && service->sharesLoginsAcrossBanks() && owner) {
        for (const auto& otherBank : owner->onlineBanks()) {
            if (otherBank->serviceId() != bank->serviceId())
                continue;
            // Another login counts when it is a different record under the same provider, has at
            // least one online account and carries the same user id. Example: user id 77 is stored
            // under banks A and B. Removing the last account at A finds the login at B, so A's
            // local login goes but the one at the provider stays.
            for (const auto& other : otherBank->onlineBankUsers())
                if (other != bankUser && other->onlineBankAccountsCount() > 0 && other->userId() == bankUser->userId())
                    shared = true;
        }
    }

    // The account is unlinked before the notification, so observers already see the online account
    // without it.
    onlineAccount->setAccount(nullptr);
    postNotificationName(OnlineBankAccountDeleted, onlineAccount);
    dataAccessor()->deleteManagedObject(onlineAccount);
    // The login goes together with its last online account; while siblings remain it stays.
    if (onlyOne)
        deleteOnlineBankUser(bankUser, !shared);
    // Released by hand because the final save has to come after the hold, not inside it.
    hold.release();
    saveData();
}

QString TalloraManager::reportInfoForOnlinBankAccount(const std::shared_ptr<OnlineBankAccount>& onlineAccount)
{
    if (!onlineAccount)
        return QString(QLatin1String(""));
    auto bankUser = onlineAccount->onlineUser();
    auto bank = bankUser ? bankUser->onlineBank() : nullptr;
    // Account id, user id and bank id form one line, for example "Acc #: 15 / 77 / 42", and the
    // provider's own text follows it. Missing records show as (null).
    QString text = QStringLiteral("Acc #: %1").arg(orNull(onlineAccount->accountId()));
    text += QStringLiteral(" / %1").arg(orNull(bankUser ? bankUser->userId() : QString()));
    text += QStringLiteral(" / %1\n").arg(orNull(bank ? bank->bankId() : QString()));
    if (auto service = OnlineBankServicesFactory::serviceByBankUser(bankUser))
        text += service->supportReportText(bankUser);
    return text;
}

// ---------------------------------------------------------------------------
// Linking

std::shared_ptr<TLAccount> TalloraManager::connectAccount(const std::shared_ptr<TLAccount>& account, const OnlineBankAccountInfoPtr& accountInfo,
                                                          const OnlineBankConnectionInfoPtr& connection, bool notifyAccountChange)
{
    // A connection is required, but the account info may be null; the online account is then
    // linked without a provider account id.
    if (!account || !connection)
        return account;
    {
        // The create calls below each ask for a save. The block ends the hold before the single
        // saveData that follows it.
        SavingHold hold(*this);
        const QString serviceId = connection->bankInfo ? connection->bankInfo->serviceId : QString();
        const QString bankCode = connection->bankInfo ? connection->bankInfo->code : QString();
        const QString bankName = connection->bankInfo ? connection->bankInfo->name : QString();
        const QString userId = connection->bankUserInfo ? connection->bankUserInfo->userId : QString();
        auto service = OnlineBankServicesFactory::serviceById(serviceId);
        if (service) {
            // The instance gets the connection before it is asked for the connection's fetch state
            // further down.
            service->setConnectionInfo(connection);
            service->setBankProviderConnectionInfo(connection);
        }

        std::shared_ptr<OnlineBankUser> bankUser;
        // An existing bank, and in it a login with the same hash, is reused, so linking a second
        // account of one login adds no duplicate records. A bank created here has no logins yet,
        // so the search is skipped for it.
        auto bank = onlineBankForOnlineBankingServiceId(serviceId, bankCode);
        if (bank)
            bankUser = onlineBankUserForOnlineBankingServiceId(serviceId, bankCode, connection->loginHash);
        else
            bank = createOnlineBankForUser(account->user(), serviceId, bankCode, bankName);
        if (!bankUser)
            bankUser = createOnlineBankUserForBank(bank, userId, connection->loginHash);

        bankUser->saveObjectDataXML();
        bankUser->setProviderFetchInfo(service ? service->onlineDataFetchInfoForConnection(connection) : QString());
        // Missing login details count as not automatic, so the login is then marked as needing the
        // user.
        const bool automatic = connection->bankUserInfo && connection->bankUserInfo->automaticFetching;
        bankUser->setFetchRequareUserInteraction(!automatic);
        postNotificationName(OnlineBankUserChanged, bankUser);

        auto onlineAccount = createOnlineBankAccountForBankUser(bankUser);
        onlineAccount->saveObjectDataXML();
        bool ok = false;
        // The id is stored only when it reads as a whole number above zero: "12345" is kept, while
        // "0", "-5" and "abc" leave the account id unset. What is stored is the text, not the
        // number.
        const qlonglong id = accountInfo ? accountInfo->id.toLongLong(&ok) : 0;
        if (ok && id > 0)
            onlineAccount->setAccountId(accountInfo->id);
        onlineAccount->setAccount(account);
        postNotificationName(OnlineBankAccountChanged, onlineAccount);
    }
    saveData();
    if (notifyAccountChange)
        postNotificationName(AccountInfoChanged, account);
    // The first download starts only now that the links are set and the save has been asked for.
    syncOnlineBankAccount(account, false);
    if (!isCurrencyInDisplayList(account->currencyName()))
        addCurrencyToDisplayList(account->currencyName());
    return account;
}

// Links an account that existed before. The inner call is told not to announce the change, so
// AccountInfoChanged goes out once from here, after the flag and the category setting are in
// place.
std::shared_ptr<TLAccount> TalloraManager::connectAccount(const std::shared_ptr<TLAccount>& account, const OnlineBankAccountInfoPtr& accountInfo,
                                                          const OnlineBankConnectionInfoPtr& connection)
{
    if (!account)
        return account;
    account->saveObjectDataXML();
    // Stays in force until the unlock further down; a return added in between would leave the
    // account locked.
    account->lockSaveObjectDataXML();
    connectAccount(account, accountInfo, connection, false);
    if (auto onlineAccount = account->onlineBankAccount()) {
        // Adds one bit and keeps the flags already set.
        onlineAccount->setFlags(onlineAccount->flags() | storedValue(OnlineBankAccountFlag::LinkedToExistingAccount));
        // An account that already has transactions stops creating new categories from downloads;
        // an empty one keeps its setting.
        if (account->transactionsHistoryCount() > 0)
            account->setAutoCreateNewOBCategories(false);
        postNotificationName(OnlineBankAccountChanged, onlineAccount);
    }
    account->unlockSaveObjectDataXML();
    postNotificationName(AccountInfoChanged, account);
    saveData();
    return account;
}

std::shared_ptr<TLAccount> TalloraManager::createOnlineBankAccountForUser(const std::shared_ptr<User>& user, const OnlineBankConnectionInfoPtr& connection,
                                                                          const OnlineBankAccountInfoPtr& accountInfo, qint64 groupID)
{
    if (!user || !accountInfo)
        return nullptr;
    std::shared_ptr<TLAccount> account;
    {
        SavingHold hold(*this);
        QString name = accountInfo->name;
        const auto accounts = user->accounts();
        auto taken = [&](const QString& candidate) {
            for (const auto& a : accounts)
                if (a->name() == candidate)
                    return true;
            return false;
        };
        // The number is put after the original name each time: with "Checking" and "Checking (1)"
        // taken, the result is "Checking (2)" and not "Checking (1) (2)". The loop ends at the
        // first free name.
        for (int counter = 1; taken(name); ++counter)
            name = QStringLiteral("%1 (%2)").arg(accountInfo->name).arg(counter);

        account = createAccountOfClass(accountInfo->className, user, name, accountInfo->title, accountInfo->openingBalance,
                                       accountInfo->currencyName, 1, groupID, true, false, {}, true, QString(), {}, std::nullopt, true);
        if (!account)
            return nullptr;
        // The limit and the cash date exist only on these two classes, so the account is cast to
        // find out which one was made.
        if (auto card = std::dynamic_pointer_cast<CreditCardAccount>(account)) {
            card->setCreditLimit(accountInfo->creditLimit);
            card->setInfoDisplayMode(0);
        } else if (auto investment = std::dynamic_pointer_cast<InvestmentAccount>(account)) {
            investment->setCashAsOfDate(accountInfo->investmentCashAsOfDate);
        }
        // No change is announced for the account here, because NewAccountCreated below reports it
        // with its links. Without a connection the call returns at once and the account is created
        // unlinked.
        connectAccount(account, accountInfo, connection, false);
        postNotificationName(NewAccountCreated, account);
    }
    saveData();
    return account;
}

void TalloraManager::disconnectAccountFromOnlineBaniking(const std::shared_ptr<TLAccount>& account, bool deleteOnlineTransactions)
{
    if (!account)
        return;
    account->saveObjectDataXML();
    account->lockSaveObjectDataXML();
    // This may delete the bank login too when the account was its last one. An account with no
    // online account passes null, and the call returns at once.
    deleteOnlineBankAccount(account->onlineBankAccount());
    account->setOnlineBankAccount(nullptr);
    if (deleteOnlineTransactions) {
        // The downloads are gathered first and deleted in one call, so the history is not changed
        // while it is being walked.
        std::vector<std::shared_ptr<Transaction>> online;
        for (const auto& t : account->transactionsHistory())
            if (t && t->isOnlineTransaction())
                online.push_back(t);
        deleteTransactions(online);
        if (auto investment = std::dynamic_pointer_cast<InvestmentAccount>(account)) {
            // Holdings are removed along with the downloads, but only when an investments
            // subsystem is present.
            if (auto investments = FacadeSubsystems::investments())
                for (const auto& holding : investment->investmentHoldings())
                    investments->deleteInvestmentHolding(holding, false);
        }
    } else {
        // The transactions are kept here. Those marked as downloaded lose that one bit, keep their
        // other flags and are each announced as changed.
        for (const auto& t : account->transactionsHistory()) {
            if (!t || !hasFlag(t->flags(), OnlineTransactionFlag::Downloaded))
                continue;
            t->saveObjectDataXML();
            t->setFlags(t->flags() & ~storedValue(OnlineTransactionFlag::Downloaded));
            postNotificationName(TransactionChanged, t);
        }
    }
    account->unlockSaveObjectDataXML();
    postNotificationName(AccountInfoChanged, account);
    saveData();
}

void TalloraManager::disconnectOnlineBankUser(const std::shared_ptr<OnlineBankUser>& bankUser, bool deleteOnlineTransactions, bool deleteOBUser)
{
    if (!bankUser)
        return;
    // A copy of the list, because each detach deletes an online account of this login while the
    // loop runs.
    const auto onlineAccounts = bankUser->onlineBankAccounts();
    {
        // Every detach saves on its own; the hold gathers these saves into the one after the
        // block.
        SavingHold hold(*this);
        for (const auto& onlineAccount : onlineAccounts)
            if (auto account = onlineAccount->account())
                disconnectAccountFromOnlineBaniking(account, deleteOnlineTransactions);
        // The last account's detach may have deleted the bank user already;
        // it is not touched again then.
        if (!bankUser->isDeleted() && bankUser->managedObjectContext())
            deleteOnlineBankUser(bankUser, deleteOBUser);
    }
    saveData();
}

void TalloraManager::syncOnlineBankAccount(const std::shared_ptr<TLAccount>& account, bool /*refetch*/)
{
    // Being an online account is tested before the online account is used on the next line.
    if (!account || !account->isOnlineAccount())
        return;
    // A sync already under way is left to finish, so a second call does not start another fetch
    // beside it.
    if (account->onlineBankAccount()->isSyncing())
        return;
    fetchOnlineBankAccountTransactions(account, false);
}

void TalloraManager::syncOnlineBankAccount(const std::shared_ptr<TLAccount>& account)
{
    if (!account)
        return;
    // The wish is noted before the sync starts, and also when the other overload returns early
    // because one is running.
    if (auto onlineAccount = account->onlineBankAccount())
        onlineAccount->setWantManualSync(true);
    syncOnlineBankAccount(account, false);
}

void TalloraManager::notifyOnlineBankUserReconnected(const std::shared_ptr<OnlineBankUser>& bankUser)
{
    if (!bankUser)
        return;
    bankUser->saveObjectDataXML();
    bankUser->setStatus(storedValue(OnlineBankUserStatus::Active));
    bankUser->setLastRefreshDate(clock().currentDate());
    // Goes through the overload that marks a manual sync, so every linked account of the login
    // gets that mark before its fetch. Online accounts without a linked account are passed over.
    for (const auto& onlineAccount : bankUser->onlineBankAccounts())
        if (auto account = onlineAccount->account())
            syncOnlineBankAccount(account);
    postNotificationName(OnlineBankUserChanged, bankUser);
    saveData();
}

void TalloraManager::notifyOnlineBankUserRefreshed(const std::shared_ptr<OnlineBankUser>& bankUser)
{
    // A finished refresh has the same effects as a reconnection: active status, a new refresh date
    // and a sync of the linked accounts.
    notifyOnlineBankUserReconnected(bankUser);
}

void TalloraManager::updateOnlineBankConnectionInfo(const OnlineBankConnectionInfoPtr& connection, const std::shared_ptr<OnlineBankUser>& bankUser)
{
    if (!bankUser)
        return;
    auto bank = bankUser->onlineBank();
    auto service = OnlineBankServicesFactory::serviceById(bank ? bank->serviceId() : QString());
    bankUser->saveObjectDataXML();
    // The stored state is replaced, not merged. With no provider for the bank's service id a null
    // text takes its place.
    bankUser->setProviderFetchInfo(service ? service->onlineDataFetchInfoForConnection(connection) : QString());
    postNotificationName(OnlineBankUserChanged, bankUser);
}
