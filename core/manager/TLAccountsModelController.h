#pragma once
// The list model of the account lists (the side bar and the account
// pickers): the current user's accounts, optionally under their group rows,
// with some accounts left out, a selection kept apart from the rows, and the
// list of accounts the rows stand for (accounts of a collapsed group are
// represented by its row).
//
// updateAccountsArray rebuilds everything and calls no listener: the screen
// reloads its table itself right after it.
#include "core/manager/TLModelController.h"

#include <optional>

class TLAccount;
class TLAccountGroup;

class TLAccountsModelController : public TLModelController {
public:
    TLAccountsModelController();
    ~TLAccountsModelController() override;

    void updateAccountsArray();

    bool showGroups() const { return m_showGroups; }
    void setShowGroups(bool on);
    bool showEmptyGroups() const { return m_showEmptyGroups; }
    void setShowEmptyGroups(bool on) { m_showEmptyGroups = on; }
    bool showNetworth() const { return m_showNetworth; }
    void setShowNetworth(bool on);
    bool isAlwaysExpanded() const { return m_isAlwaysExpanded; }
    void setIsAlwaysExpanded(bool on);
    bool useTemporaryCollapsedGroupValue() const { return m_useTemporaryCollapsedGroupValue; }
    void setUseTemporaryCollapsedGroupValue(bool on) { m_useTemporaryCollapsedGroupValue = on; }

    // The exclusion list becomes exactly this account (or a copy of the list).
    void excludeAccount(const std::shared_ptr<TLAccount>& account);
    void excludeAccounts(const std::optional<std::vector<std::shared_ptr<TLAccount>>>& accounts);

    void addObjectForce(const std::shared_ptr<TLAccount>& account);
    void removeObjectForce(const std::shared_ptr<TLAccount>& account);
    std::vector<std::shared_ptr<TLAccount>> realObjects() const;
    // The accounts represented (not the rows).
    qint64 count() const override;
    void clear() override;

    void selectAccount(const std::shared_ptr<TLAccount>& account);
    void deselectAccount(const std::shared_ptr<TLAccount>& account);
    void setSelectedAccounts(const std::optional<std::vector<std::shared_ptr<TLAccount>>>& accounts);
    // By name ignoring case; none when no selection was ever set.
    std::optional<std::vector<std::shared_ptr<TLAccount>>> selectedAccounts() const;

    QString description() const override { return QStringLiteral("<TLAccountsModelController>"); }

private:
    std::vector<std::shared_ptr<TLAccount>> m_real;
    std::vector<std::shared_ptr<TLAccount>> m_exculded;
    std::optional<std::vector<std::shared_ptr<TLAccount>>> m_selectedAccounts;
    bool m_showGroups = true;
    bool m_showEmptyGroups = true;
    bool m_showNetworth = false;
    bool m_isAlwaysExpanded = false;
    bool m_useTemporaryCollapsedGroupValue = false;
};
