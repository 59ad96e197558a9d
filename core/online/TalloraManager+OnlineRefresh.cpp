// Online banking: the periodic information and account passes, and the
// refresh of a bank login that the user starts.
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/LinkedEntities.h"
#include "core/model/OnlineBankCodes.h"
#include "core/model/User.h"
#include "core/online/OnlineBankRequests.h"

using namespace tallora_events;

namespace {

// After a failed refresh the next automatic try waits this long.
constexpr double kRefreshRetryWait = 1800.0;

// False whenever either date is absent, so a caller for whom a missing date matters has to test
// for that itself, as the account pass does with lastSuccess. Equal dates also give false.
bool isLater(const OptionalDate& a, const OptionalDate& b)
{
    return a && b && *a > *b;
}

// Meant for callbacks that answer after the request was made: by then the object may be marked
// deleted or have lost its context, although the captured shared_ptr still keeps it in memory.
bool isAlive(const std::shared_ptr<SyncObject>& object)
{
    return object && !object->isDeleted() && object->managedObjectContext();
}

Error partialDataError()
{
    return Error(OnlineBankErrorDomain, int(OnlineBankErrorCode::PartialData), LSTR(QStringLiteral("LBL_LOGIN_ERROR_UNEXPECTED")));
}

// The provider's last attempt error, else the partial-data error when the
// provider brought only part of the data.
OptionalError refreshErrorOf(const OnlineBankUserInfo& info)
{
    if (info.lastRefreshAttemptError)
        return info.lastRefreshAttemptError;
    if (info.partialDataFetched)
        return partialDataError();
    return std::nullopt;
}

// Accepts two shapes under the key: a map holding a "code" entry, or the code itself. A map with
// code 421 and a plain 421 both give 421; a missing key or a value that can't be read as an
// integer gives nullopt.
std::optional<int> originalErrorCode(const Error& error)
{
    const QVariant inner = error.userInfo.value(kOnlineBankOriginalErrorKey);
    if (!inner.isValid() || inner.isNull())
        return std::nullopt;
    if (inner.typeId() == QMetaType::QVariantMap) {
        const QVariant code = inner.toMap().value(QStringLiteral("code"));
        // toInt returns 0 on failure, so ok is what separates a real code 0 from an unreadable
        // one.
        bool ok = false;
        const int c = code.toInt(&ok);
        return ok ? std::optional<int>(c) : std::nullopt;
    }
    bool ok = false;
    const int c = inner.toInt(&ok);
    return ok ? std::optional<int>(c) : std::nullopt;
}

} // namespace

// Open for a user without a sync login, or once the data was synced after startup. Without a user
// it is closed, which is why both passes can use getUser() unchecked after this test.
bool TalloraManager::isOnlineBankingSyncGateOpen()
{
    auto user = getUser();
    if (!user)
        return false;
    return user->syncLogin().isEmpty() || user->isDataSyncedAfterStartup();
}

// Replaces the earlier handler. An empty function is allowed, since the handler is tested before
// it is called.
void TalloraManager::setYodleeConsumerInvalidHandler(std::function<void(const std::shared_ptr<User>&)> handler)
{
    m_yodleeConsumerInvalidHandler = std::move(handler);
}

// The event goes out once per linked account, not once per login; online accounts without a linked
// account are passed over.
void TalloraManager::notifyBankUserRefreshStarted(const std::shared_ptr<OnlineBankUser>& bankUser)
{
    if (!bankUser)
        return;
    for (const auto& onlineAccount : bankUser->onlineBankAccounts())
        if (auto account = onlineAccount->account())
            postNotificationName(OnlineAccountSyncStarted, account);
}

// Accounts that are still syncing get no ended event from here.
void TalloraManager::notifyBankUserRefreshEnded(const std::shared_ptr<OnlineBankUser>& bankUser)
{
    if (!bankUser)
        return;
    for (const auto& onlineAccount : bankUser->onlineBankAccounts())
        if (auto account = onlineAccount->account(); account && !account->isSyncing())
            postNotificationName(OnlineAccountSyncEnded, account);
}

// ---------------------------------------------------------------------------
// The information pass

void TalloraManager::syncAllOnlineBankUsersInfo()
{
    if (!isOnlineBankingSyncGateOpen())
        return;
    auto user = getUser();
    for (const auto& bank : user->onlineBanks()) {
        if (bank->bankId() == kOnlineBankDummyId)
            continue;
        for (const auto& bankUser : bank->onlineBankUsers()) {
            // A running refresh asks for the same information and writes the same fields, so its
            // login is left to it. The second flag prevents a repeated request while an earlier
            // one is pending.
            if (bankUser->isRefreshing() || bankUser->isFetchingUserInfo())
                continue;
            auto service = OnlineBankServicesFactory::serviceByBankUser(bankUser);
            if (!service)
                continue;
            // Set before the request goes out and cleared first thing in both callbacks, ahead of
            // their early returns. A path that left it set would shut the login out of both
            // passes.
            bankUser->setIsFetchingUserInfo(true);
            auto onError = [this, bankUser, service](const Error& error) {
                bankUser->setIsFetchingUserInfo(false);
                if (!isAlive(bankUser))
                    return;
                if (error.domain == OnlineBankErrorDomain && error.code == int(OnlineBankErrorCode::LoginGone)) {
                    logMessage("OnlineBanking", LogLevel::Info, "Online Banking: a bank login is gone at its provider; its accounts are detached.");
                    disconnectOnlineBankUser(bankUser, false, true);
                } else if (error.domain == YIServerErrorDomain && error.code == kYodleeConsumerInvalidCode) {
                    if (m_yodleeConsumerInvalidHandler)
                        m_yodleeConsumerInvalidHandler(getUser());
                }
            };
            auto request = OnlineBankRequest::start(clock(), this, "the bank user information", onError);
            service->fetchBankUserComplete(
                request->answer<const OnlineBankUserInfoPtr&>([this, bankUser, service](const OnlineBankUserInfoPtr& info) {
                    bankUser->setIsFetchingUserInfo(false);
                    if (!isAlive(bankUser) || !info)
                        return;
                    bankUser->saveObjectDataXML();
                    // Kept because setStatus overwrites it. The status event is posted only on a
                    // real change, whereas OnlineBankUserChanged follows every processed answer.
                    const qint64 statusBefore = bankUser->status();
                    bankUser->setStatus(info->status);
                    bankUser->setFetchRequareUserInteraction(info->interactiveFetching);
                    if (isLater(info->lastSuccessRefreshDate, bankUser->lastRefreshDate()))
                        bankUser->setLastRefreshDate(info->lastSuccessRefreshDate);
                    // Assigned even when there is no error, so a clean answer wipes an older one.
                    bankUser->setLastRefreshError(refreshErrorOf(*info));
                    // A stored date only moves forward; an absent one takes whatever the provider
                    // sent. With 10:00 stored, an answer of 09:30 changes nothing, so the wait set
                    // after a failed refresh isn't shortened.
                    if (!bankUser->nextPossibleRefreshDate() || isLater(info->nextPossibleRefreshDate, bankUser->nextPossibleRefreshDate()))
                        bankUser->setNextPossibleRefreshDate(info->nextPossibleRefreshDate);
                    if (bankUser->status() != statusBefore)
                        postNotificationName(OnlineBankUserStatusChanged, bankUser);
                    postNotificationName(OnlineBankUserChanged, bankUser);
                    // Admits the login to the account pass, which skips it until one information
                    // answer has been processed.
                    bankUser->setIsFetchingUserInfoDone(true);
                }),
                request->error());
        }
    }
}

// ---------------------------------------------------------------------------
// The account pass

void TalloraManager::syncAllOnlineBankAccounts()
{
    if (!isOnlineBankingSyncGateOpen())
        return;
    auto user = getUser();
    const Date now = clock().currentDate();
    for (const auto& account : user->accounts()) {
        auto onlineAccount = account->onlineBankAccount();
        if (!onlineAccount || onlineAccount->isSyncing())
            continue;
        auto bankUser = onlineAccount->onlineUser();
        // Several accounts can share one login. Once the first of them starts a refresh,
        // isRefreshing makes the pass skip the others while it runs.
        if (!bankUser || bankUser->isRefreshing() || bankUser->isFetchingUserInfo() || !bankUser->isFetchingUserInfoDone())
            continue;
        auto bank = bankUser->onlineBank();
        auto service = OnlineBankServicesFactory::serviceById(bank ? bank->serviceId() : QString());
        const double timeout = service ? service->bankUserDataRefreshTimeout() : 3600.0;

        const auto lastSuccess = onlineAccount->lastSuccessFetchDate();
        // Fetch when asked to, when nothing was ever fetched, or when the login was refreshed
        // after the account's last fetch. Login refreshed at 09:00 and account fetched at 08:00
        // means fetch; fetched at 09:30 means go on to the refresh test. An account gets one or
        // the other per pass.
        if (onlineAccount->wantManualSync() || !lastSuccess || isLater(bankUser->lastRefreshDate(), lastSuccess)) {
            syncOnlineBankAccount(account, false);
            continue;
        }
        const auto next = bankUser->nextPossibleRefreshDate();
        const auto last = bankUser->lastRefreshDate();
        // An unknown next date blocks the automatic refresh, but an unknown last date doesn't.
        // With a timeout of 3600, a last refresh 4000 ago qualifies and one 3000 ago does not.
        if (bankUser->status() == OnlineBankUserStatus::Active && !bankUser->fetchRequareUserInteraction() && next && *next < now &&
            (!last || now.timeIntervalSinceDate(*last) > timeout))
            refreshOnlineBankAccount(account, nullptr, nullptr);
    }
}

// ---------------------------------------------------------------------------
// The user's refresh

void TalloraManager::refreshOnlineBankAccount(const std::shared_ptr<TLAccount>& account, std::function<void()> success,
                                              std::function<void(const Error&)> error)
{
    // Both callbacks may be empty, as in the call from the account pass, so each use is guarded.
    // The refusals up to the service check return before any flag or event is set.
    if (!isOnlineBankingSyncGateOpen()) {
        if (error)
            error(Error(OnlineBankErrorDomain, int(OnlineBankErrorCode::NoSyncOrNoUserInfo), QStringLiteral("No sync done after startup.")));
        return;
    }
    auto onlineAccount = account ? account->onlineBankAccount() : nullptr;
    auto bankUser = onlineAccount ? onlineAccount->onlineUser() : nullptr;
    if (!bankUser || bankUser->isRefreshing()) {
        if (error)
            error(Error(OnlineBankErrorDomain, int(OnlineBankErrorCode::AlreadyRefreshingOrNotOnline),
                        QStringLiteral("Already refreshing or not online account.")));
        return;
    }
    auto service = OnlineBankServicesFactory::serviceByBankUser(bankUser);
    if (!service) {
        if (error)
            error(Error(OnlineBankErrorDomain, int(OnlineBankErrorCode::AlreadyRefreshingOrNotOnline),
                        QStringLiteral("Already refreshing or not online account.")));
        return;
    }
    // Stays set across both requests below. Each of the three callbacks must clear it, or later
    // refreshes of this login are refused.
    bankUser->setIsRefreshing(true);
    notifyBankUserRefreshStarted(bankUser);

    // Reached by two routes: the provider already had newer data, or the requested refresh
    // succeeded. A null info is tolerated and empties both dates and the error.
    auto finish = [this, bankUser, success](const OnlineBankUserInfoPtr& info) {
        if (!isAlive(bankUser)) {
            bankUser->setIsRefreshing(false);
            return;
        }
        bankUser->saveObjectDataXML();
        bankUser->setLastRefreshDate(info ? info->lastSuccessRefreshDate : std::nullopt);
        bankUser->setLastRefreshError(info ? refreshErrorOf(*info) : std::nullopt);
        bankUser->setIsRefreshing(false);
        bankUser->setNextPossibleRefreshDate(info ? info->nextPossibleRefreshDate : std::nullopt);
        postNotificationName(OnlineBankUserChanged, bankUser);
        // Comes before the loop because accounts already syncing are left out of the ended event.
        notifyBankUserRefreshEnded(bankUser);
        // The refresh covers the whole login, so all its linked accounts are fetched, not just the
        // one passed in.
        for (const auto& each : bankUser->onlineBankAccounts())
            if (auto linked = each->account())
                syncOnlineBankAccount(linked);
        if (success)
            success();
    };
    auto refreshFailed = [this, bankUser, service, error](const Error& e) {
        if (!isAlive(bankUser)) {
            bankUser->setIsRefreshing(false);
            if (error)
                error(e);
            return;
        }
        bankUser->saveObjectDataXML();
        bankUser->setIsRefreshing(false);
        const Date now = clock().currentDate();
        const QVariant next = e.userInfo.value(kOnlineBankNextRefreshDateKey);
        // A provider that merely says "too early" and names a date sets only that date; no error
        // is recorded. Without a Date value the error goes on to the tests below.
        if (e.code == int(OnlineBankErrorCode::RefreshNotYetPossible) && next.typeId() == qMetaTypeId<Date>()) {
            bankUser->setNextPossibleRefreshDate(next.value<Date>());
        } else if (e.code != 0) {
            // Only the stored copy takes the inner code: with code 7 outside and 421 inside, the
            // login records 421 while the caller still receives 7.
            Error recorded = e;
            if (auto inner = originalErrorCode(e))
                recorded.code = *inner;
            bankUser->setLastRefreshError(recorded);
            bankUser->setNextPossibleRefreshDate(now.dateByAddingTimeInterval(kRefreshRetryWait));
        } else {
            // Code 0 leaves the recorded error alone and waits for the service's own timeout
            // instead of the retry wait.
            bankUser->setNextPossibleRefreshDate(now.dateByAddingTimeInterval(service->bankUserDataRefreshTimeout()));
        }
        postNotificationName(OnlineBankUserChanged, bankUser);
        notifyBankUserRefreshEnded(bankUser);
        if (error)
            error(e);
    };
    // Handles failure of the first request, before any refresh was asked for. The login records
    // the actual error, while the caller gets NoSyncOrNoUserInfo whatever the cause.
    auto infoFailed = [this, bankUser, error](const Error& e) {
        bankUser->setIsRefreshing(false);
        if (isAlive(bankUser)) {
            bankUser->saveObjectDataXML();
            bankUser->setLastRefreshError(e);
            bankUser->setNextPossibleRefreshDate(clock().currentDate().dateByAddingTimeInterval(kRefreshRetryWait));
            postNotificationName(OnlineBankUserChanged, bankUser);
            notifyBankUserRefreshEnded(bankUser);
        }
        if (error)
            error(Error(OnlineBankErrorDomain, int(OnlineBankErrorCode::NoSyncOrNoUserInfo),
                        QStringLiteral("Can't fetch bank user info to check lastSuccessRefreshDate.")));
    };

    auto request = OnlineBankRequest::start(clock(), this, "the bank user information", infoFailed);
    service->fetchBankUserComplete(
        request->answer<const OnlineBankUserInfoPtr&>([this, bankUser, service, finish, refreshFailed](const OnlineBankUserInfoPtr& info) {
            const auto last = bankUser->lastRefreshDate();
            // Newer data at the provider makes a refresh needless: 08:00 stored and 09:00 reported
            // goes straight to finish, 08:00 reported starts a refresh. A provider date with none
            // stored also counts as newer, which isLater would deny. Null info leads to the
            // refresh.
            if (info && info->lastSuccessRefreshDate && (!last || *info->lastSuccessRefreshDate > *last)) {
                finish(info);
                return;
            }
            auto refresh = OnlineBankRequest::start(clock(), this, "the bank login refresh", refreshFailed);
            service->refreshBankUserData(bankUser, refresh->answer<const OnlineBankUserInfoPtr&>(finish), refresh->error());
        }),
        request->error());
}
