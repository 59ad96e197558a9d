// The accounts list model: ungrouped accounts first, then each group's row
// followed by its accounts unless the group is collapsed, exclusions, the
// represented accounts and the selection.
#include "LedgerFixture.h"
#include "core/manager/TLAccountsModelController.h"
#include "core/model/AccountGroup.h"

namespace {

// The helpers build groups and accounts for the fixture's user, and turn a model's answer into
// plain strings so that one comparison checks both content and order.
class AccountsModelTest : public LedgerFixture {
protected:
    std::shared_ptr<TLAccountGroup> group(const QString& name, qint64 id, qint64 order)
    {
        auto g = context().insertNewObject<TLAccountGroup>();
        g->setName(name);
        g->setGroupId(id);
        g->setDisplayOrder(order);
        g->setUser(user);
        return g;
    }
    // The account is tied to its group by number alone, so a test can name a group that doesn't
    // exist. Here -1 stands for no group.
    std::shared_ptr<TLAccount> member(const QString& name, qint64 groupId, qint64 order)
    {
        auto a = account(name);
        a->setGroupID(groupId);
        a->setDisplayOrder(order);
        return a;
    }
    // Group names get brackets to tell them from accounts. An object that is neither kind adds
    // nothing to the list.
    static QStringList rows(const TLAccountsModelController& model)
    {
        QStringList out;
        for (const auto& item : model.objects()) {
            const ObjectPtr o = itemObject(item);
            if (auto g = std::dynamic_pointer_cast<TLAccountGroup>(o))
                out << "[" + g->name() + "]";
            else if (auto a = std::dynamic_pointer_cast<TLAccount>(o))
                out << a->name();
        }
        return out;
    }
    static QStringList names(const std::vector<std::shared_ptr<TLAccount>>& list)
    {
        QStringList out;
        for (const auto& a : list)
            out << a->name();
        return out;
    }
};

struct Counter : TLListener {
    int calls = 0;
    void onChanged(TLNotifications&) override { ++calls; }
};

TEST_F(AccountsModelTest, GroupsCollapsedGroupsAndSwitches)
{
    auto home = group(QStringLiteral("Home"), 7, 1);
    auto work = group(QStringLiteral("Work"), 8, 2);
    group(QStringLiteral("Empty"), 9, 3);
    member(QStringLiteral("Cash"), -1, 1);
    member(QStringLiteral("Orphan"), 42, 2);  // its group is gone
    // Inserted before "Home 1" but with the higher display order, so the expected rows prove
    // sorting by display order rather than by insertion.
    member(QStringLiteral("Home 2"), 7, 4);
    member(QStringLiteral("Home 1"), 7, 3);
    member(QStringLiteral("Pay"), 8, 5);
    work->storeIsCollapsed(true);

    TLAccountsModelController model;
    auto listener = std::make_shared<Counter>();
    model.addListener(listener);
    model.updateAccountsArray();
    // Rebuilding the list by direct call doesn't notify listeners. The check at the end of the
    // test holds the setters to the same rule.
    EXPECT_EQ(listener->calls, 0);
    EXPECT_EQ(rows(model), (QStringList{"Cash", "Orphan", "[Home]", "Home 1", "Home 2", "[Work]", "[Empty]"}));
    // The collapsed group's account is represented and counted.
    EXPECT_EQ(names(model.realObjects()), (QStringList{"Home 1", "Home 2", "Pay", "Cash", "Orphan"}));
    // Accounts are counted, not rows: two in Home, one in the collapsed Work and two ungrouped
    // make 5, while the list above shows seven rows.
    EXPECT_EQ(model.count(), 5);
    EXPECT_EQ(work->count(), 1u);
    EXPECT_EQ(home->count(), 2u);

    // Both setters show in the rows without another updateAccountsArray call. "[Empty]" goes and
    // "Pay" appears although Work is still stored as collapsed.
    model.setShowEmptyGroups(false);
    model.setIsAlwaysExpanded(true);
    EXPECT_EQ(rows(model), (QStringList{"Cash", "Orphan", "[Home]", "Home 1", "Home 2", "[Work]", "Pay"}));
    model.setIsAlwaysExpanded(false);
    // A picker reads the popover's collapsed state instead.
    model.setUseTemporaryCollapsedGroupValue(true);
    home->setTemporaryCollapsed(true);
    // Needed because the flag was changed on the group, not through the model. Work's stored
    // collapse no longer counts, so "Pay" is listed while Home closes.
    model.updateAccountsArray();
    EXPECT_EQ(rows(model), (QStringList{"Cash", "Orphan", "[Home]", "[Work]", "Pay"}));
    // Without group rows, collapsing hides nothing: Home's accounts return although its temporary
    // flag is still set.
    model.setShowGroups(false);
    EXPECT_EQ(rows(model), (QStringList{"Cash", "Orphan", "Home 1", "Home 2", "Pay"}));
    EXPECT_EQ(listener->calls, 0);
}

TEST_F(AccountsModelTest, ExclusionsAndSelection)
{
    auto a = member(QStringLiteral("b-account"), -1, 1);
    auto b = member(QStringLiteral("A-account"), -1, 2);
    auto c = member(QStringLiteral("c-account"), -1, 3);
    TLAccountsModelController model;
    model.excludeAccount(a);
    model.excludeAccount(b);  // replaces the first exclusion
    model.updateAccountsArray();
    EXPECT_EQ(rows(model), (QStringList{"b-account", "c-account"}));
    // The list replaces the single exclusion too, so b is shown again.
    model.excludeAccounts(std::vector<std::shared_ptr<TLAccount>>{a, c});
    model.updateAccountsArray();
    EXPECT_EQ(rows(model), QStringList{"A-account"});

    EXPECT_FALSE(model.selectedAccounts());
    // c and a are excluded at this point, yet they can be selected: exclusions limit the rows, not
    // the selection.
    model.selectAccount(c);
    model.selectAccount(a);
    model.selectAccount(a);
    model.selectAccount(b);
    // The selection comes back in name order, not in order of selection or display, and keeps an
    // account selected twice as two entries.
    EXPECT_EQ(names(*model.selectedAccounts()), (QStringList{"A-account", "b-account", "b-account", "c-account"}));
    // One call removes both entries of a.
    model.deselectAccount(a);
    EXPECT_EQ(names(*model.selectedAccounts()), (QStringList{"A-account", "c-account"}));
}

} // namespace
