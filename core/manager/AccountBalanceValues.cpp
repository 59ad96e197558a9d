/*
 * Copies the balance fields of accounts into value records, so that a later change of an account
 * does not alter the numbers already taken. The lookups by user, by object and by identifier all
 * build their records in valuesOf, while current() decides which source is asked.
 */
#include "core/manager/AccountBalanceValues.h"

#include "core/foundation/FacadeServices.h"
#include "core/model/Account.h"
#include "core/model/FetchHelper.h"
#include "core/model/User.h"

// The account must not be null; the callers here check it first.
AccountBalanceValues AccountBalanceValuesSource::valuesOf(const std::shared_ptr<TLAccount>& account)
{
    AccountBalanceValues v;
    v.account = account;
    v.GID = account->GID();
    v.name = account->name();
    v.currencyName = account->currencyName();
    v.openingBalance = account->openingBalance();
    v.ballance = account->ballance();
    v.balanceDisplayNumber = account->balanceDisplayNumber();
    v.enableCheckbookRegister = account->enableCheckbookRegister() ? 1.0 : 0.0;
    const QVariant alert = account->valueForKey(QStringLiteral("alertBalanceFallUnderAmount"));
    if (alert.isValid() && !alert.isNull())
        v.alertBalanceFallUnderAmount = alert.toDouble();
    v.isDeleted = account->isDeleted();
    return v;
}

std::vector<AccountBalanceValues> AccountBalanceValuesSource::accountsOfUser(const std::shared_ptr<User>& user)
{
    std::vector<AccountBalanceValues> out;
    if (!user)
        return out;
    for (const auto& account : user->accounts()) {
        // Only this listing drops deleted accounts; the single lookups return them with isDeleted
        // set.
        if (account && !account->isDeleted())
            out.push_back(valuesOf(account));
    }
    return out;
}

std::optional<AccountBalanceValues> AccountBalanceValuesSource::valuesOfAccount(const ObjectPtr& object)
{
    if (auto account = std::dynamic_pointer_cast<TLAccount>(object))
        return valuesOf(account);
    return std::nullopt;
}

std::optional<AccountBalanceValues> AccountBalanceValuesSource::accountWithGID(const QString& gid)
{
    auto* services = FacadeServices::shared();
    auto* helper = services ? services->fetchHelper() : nullptr;
    if (!helper)
        return std::nullopt;
    if (auto account = std::dynamic_pointer_cast<TLAccount>(helper->fetchSyncObjectWithGID(gid)))
        return valuesOf(account);
    return std::nullopt;
}

std::shared_ptr<BalanceValuesSource> AccountBalanceValuesSource::current()
{
    if (auto plugged = BalanceValuesSource::shared())
        return plugged;
    // Made on first use and then shared. The plugged-in source is looked up on each call, so one
    // plugged in later takes over.
    static const auto builtIn = std::make_shared<AccountBalanceValuesSource>();
    return builtIn;
}
