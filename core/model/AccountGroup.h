#pragma once
// Named groups of accounts (TLAccountGroup, entity "AccountGroup").
#include "core/model/SyncObject.h"

#include <functional>
#include <optional>

class User;
class TLAccount;
class TLBalanceDashboard;

class TLAccountGroup : public SyncObject {
public:
    TL_ENTITY(TLAccountGroup, "AccountGroup")
    TL_INTEGER(groupId, setGroupId)
    TL_STRING(name, setName)
    TL_INTEGER(displayOrder, setDisplayOrder)
    TL_BOOL(isCollapsed, storeIsCollapsed)
    TL_TO_ONE(User, user, setUser)
    TL_TO_ONE(TLBalanceDashboard, groups, setGroups)

    int syncObjectType() const override { return 11; }

    // The id of the hidden group the facade makes on demand.
    static constexpr qint64 kHiddenGroupId = -100000;

    // "agr-" and the MD5 digest of the lower-cased name; none for no name.
    static std::optional<QString> generateGIDForGroupName(const QString& name);
    static std::optional<QString> generateOldStyleGIDForGroupName(const QString& name);
    // A fresh non-negative id from the cryptographic random source that no
    // group of the current user has.
    static qint64 nextId();
    // The raw total of the group's accounts (no currency conversion).
    static double balance(const std::shared_ptr<TLAccountGroup>& group);

    std::vector<std::shared_ptr<TLAccount>> accounts() const;
    double balance() const;
    QString balanceString() const;
    QString title() const;
    // Stores the value, saves through the facade and posts "ACCOUNTGROUP changed".
    void setIsCollapsed(bool collapsed);
    QString storedGroupCurrency() const;
    void setGroupCurrency(const QString& currency);
    QString groupCurrency() const;

    quint64 count() const { return m_count; }
    void setCount(quint64 v) { m_count = v; }
    bool isPredefined() const { return m_isPredefined; }
    void setIsPredefined(bool v) { m_isPredefined = v; }
    bool temporaryCollapsed() const { return m_temporaryCollapsed; }
    void setTemporaryCollapsed(bool v) { m_temporaryCollapsed = v; }

    // Where the group's accounts and net worth come from: the facade's
    // accountsFromGroup: and calculateNetWorthWithAccounts:currency:. Without
    // them, the current user's accounts with this groupId and a plain sum.
    using AccountsSource = std::function<std::vector<std::shared_ptr<TLAccount>>(const TLAccountGroup&)>;
    using NetWorth = std::function<double(const std::vector<std::shared_ptr<TLAccount>>&, const QString& currency)>;
    static void setAccountsSource(AccountsSource source);
    static void setNetWorth(NetWorth netWorth);

private:
    quint64 m_count = 0;
    bool m_isPredefined = false;
    bool m_temporaryCollapsed = false;
};

using TLAccountGroupPtr = std::shared_ptr<TLAccountGroup>;
