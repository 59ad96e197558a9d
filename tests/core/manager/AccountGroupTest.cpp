/*
 * Checks how the facade names, finds, orders, saves and deletes account groups, and how its two
 * placing calls renumber a list of siblings. The tests build groups through the facade and
 * accounts straight in the context, then compare display orders, recorded events and unsaved
 * changes. The event list is shared and keeps growing, so it is cleared just before a step whose
 * announcements matter. A false hasChanges() after such a step shows that the facade saved its own
 * work.
 */
#include "ReferenceDataFixture.h"

#include "core/foundation/MD5Addition.h"
#include "core/model/Account.h"
#include "core/model/AccountGroup.h"
#include "core/model/TransactionKinds.h"

#include <limits>

namespace {

const QString kCreated = QStringLiteral("ACCOUNTGROUP created");
const QString kChanged = QStringLiteral("ACCOUNTGROUP changed");
const QString kDeleted = QStringLiteral("ACCOUNTGROUP deleted");

class AccountGroupTest : public ReferenceDataFixture {
protected:
    // With returnDuplicate true, a name that is already taken gives back the existing group. With
    // false a further group is made under the same name.
    TLAccountGroupPtr group(const char* name, bool returnDuplicate = true)
    {
        return facade->createAccountGroupWithName(QString::fromUtf8(name), user, QString(), returnDuplicate);
    }
    // Reads the orders in the sequence given, without sorting, so a caller can tell which group
    // holds which number.
    std::vector<qint64> orders(const std::vector<TLAccountGroupPtr>& groups)
    {
        std::vector<qint64> out;
        for (const auto& g : groups)
            out.push_back(g->displayOrder());
        return out;
    }
    // Inserts the account directly, without a save, so callers run saveData() before they check
    // for unsaved changes. The group id is stored as given and need not belong to an existing
    // group; -1 stands for no group.
    std::shared_ptr<TLAccount> account(const char* name, qint64 groupId, qint64 order)
    {
        auto a = context().insertNewObject<CashAccount>();
        a->setName(QString::fromUtf8(name));
        a->setUser(user);
        a->setGroupID(groupId);
        a->setDisplayOrder(order);
        return a;
    }
};

} // namespace

TEST_F(AccountGroupTest, GroupsGetNameDerivedGIDsAndAreAnnouncedOnceAsCreated)
{
    events.clear();
    auto cards = group("  Cards ");
    ASSERT_NE(cards, nullptr);
    // The digest is taken from the trimmed, lower-cased name: "  Cards " is hashed as "cards",
    // while the stored name keeps its capital.
    const QString digest = stringFromMD5(QStringLiteral("cards"));
    EXPECT_EQ(cards->GID(), QStringLiteral("agr-") + digest);
    EXPECT_EQ(cards->name(), QStringLiteral("Cards"));
    // Numbering by creation starts at 1. Renumbering after a move or a deletion starts at 0.
    EXPECT_EQ(cards->displayOrder(), 1);
    EXPECT_FALSE(cards->isCollapsed());
    EXPECT_GE(cards->groupId(), 0);
    // One announcement, as created, and the group is saved.
    EXPECT_EQ(eventNames(), std::vector<QString>{kCreated});
    EXPECT_FALSE(context().hasChanges());

    events.clear();
    // The match ignores case, and handing back an existing group posts nothing.
    EXPECT_EQ(group("cards"), cards);
    EXPECT_TRUE(events.empty());

    // Both names reduce to "cards" and so share a digest. The suffix counts up, -1 and then -2,
    // until the GID is free.
    auto second = group("cards", false);
    auto third = group("CARDS", false);
    EXPECT_EQ(second->GID(), QStringLiteral("agr-") + digest + QStringLiteral("-1"));
    EXPECT_EQ(third->GID(), QStringLiteral("agr-") + digest + QStringLiteral("-2"));
    EXPECT_EQ(orders({cards, second, third}), (std::vector<qint64>{1, 2, 3}));
    // Accounts are tied to a group by groupId, so groups of the same name still need different
    // ids.
    EXPECT_NE(second->groupId(), cards->groupId());

    // Quotes and letters outside ASCII: the digest of the lower-cased UTF-8 text.
    const QString odd = QString::fromUtf8("Zoë's \"ÄMTER\" Ωmega");
    auto quoted = facade->createAccountGroupWithName(odd, user, QStringLiteral("EUR"));
    EXPECT_EQ(quoted->GID(), QStringLiteral("agr-") + stringFromMD5(QString::fromUtf8("zoë's \"ämter\" ωmega")));
    EXPECT_EQ(quoted->groupCurrency(), QStringLiteral("EUR"));
    // Looking up by name trims and folds case just as creation does, also outside ASCII. Looking
    // up by GID, below, is exact.
    EXPECT_EQ(facade->getAccountGroupWithName(QString::fromUtf8(" zoË'S \"ämter\" ΩMEGA "), user), quoted);
    EXPECT_EQ(facade->getAccountGroupWithGID(quoted->GID(), user), quoted);
    EXPECT_EQ(facade->getAccountGroupWithGID(quoted->GID().toUpper(), user), nullptr);
}

TEST_F(AccountGroupTest, AnOldStyleGIDOfTheNameCountsAsTaken)
{
    const QString digest = stringFromMD5(QStringLiteral("savings"));
    // The old style is the bare digest without "agr-". It blocks the name even though a
    // transaction holds it, not a group.
    context().insertNewObject<WithdrawTransaction>()->setGID(digest);
    facade->saveData();
    EXPECT_EQ(group("Savings")->GID(), QStringLiteral("agr-") + digest + QStringLiteral("-1"));
    // The old-style candidates run digest, digest-1, digest-1-2.
    context().insertNewObject<WithdrawTransaction>()->setGID(digest + QStringLiteral("-1-2"));
    facade->saveData();
    auto third = group("Savings", false);
    // The old style appends each number, the new style replaces it. Plain is taken by the first
    // transaction, -1 by the first group, and -2 because its old-style partner digest-1-2 exists.
    // The partner of -3 would be digest-1-2-3, which is free.
    EXPECT_EQ(third->GID(), QStringLiteral("agr-") + digest + QStringLiteral("-3"));
}

TEST_F(AccountGroupTest, TheHiddenGroupIsMadeOnDemandAndSaved)
{
    // hiddenGroup() just looks, whereas groupByGroupId() with the hidden id creates the group when
    // there is none.
    EXPECT_EQ(facade->hiddenGroup(), nullptr);
    auto hidden = facade->groupByGroupId(TLAccountGroup::kHiddenGroupId);
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(hidden->groupId(), TLAccountGroup::kHiddenGroupId);
    // Created this way the group carries the bare key as its name. createHiddenGroupForUser()
    // gives it the localised one.
    EXPECT_EQ(hidden->name(), QStringLiteral("PREDEFINED_HIDDEN_GROUP_NAME"));
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(facade->groupByGroupId(TLAccountGroup::kHiddenGroupId), hidden);
    EXPECT_EQ(facade->hiddenGroup(), hidden);
    // Once the group exists, this call returns it and leaves its name alone instead of adding a
    // second.
    EXPECT_EQ(facade->createHiddenGroupForUser(user), hidden);
    // Other unknown ids give null and create nothing, so the count below stays at one.
    EXPECT_EQ(facade->groupByGroupId(12345), nullptr);
    EXPECT_EQ(facade->getAccountGroups().size(), 1u);
}

TEST_F(AccountGroupTest, CreatingTheHiddenGroupForAUserUsesTheLocalisedName)
{
    auto hidden = facade->createHiddenGroupForUser(user);
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(hidden->name(), QStringLiteral("Hidden Accounts"));
    EXPECT_EQ(hidden->groupId(), TLAccountGroup::kHiddenGroupId);
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(facade->hiddenGroup(), hidden);
    EXPECT_EQ(facade->groupByGroupId(TLAccountGroup::kHiddenGroupId), hidden);
}

TEST_F(AccountGroupTest, RenamingCollapsingMovingAndDeletingAnnounceWhatChanged)
{
    // Creation numbers these 1, 2 and 3. That is why moving c to the front later leaves a and b on
    // numbers they already hold.
    auto a = group("A");
    auto b = group("B");
    auto c = group("C");

    events.clear();
    EXPECT_EQ(facade->updateAccountGroup(b, QString::fromUtf8("  Bé \"quoted\" "), QStringLiteral("USD")), b);
    EXPECT_EQ(b->name(), QString::fromUtf8("Bé \"quoted\""));
    EXPECT_EQ(b->groupCurrency(), QStringLiteral("USD"));
    // An edit of name or currency is announced under the "created" name, unlike collapsing and
    // moving, which post "changed".
    EXPECT_EQ(eventNames(), std::vector<QString>{kCreated});
    EXPECT_FALSE(context().hasChanges());

    events.clear();
    facade->accountGroupShowDetails(a, true);
    EXPECT_TRUE(a->isCollapsed());
    EXPECT_EQ(eventNamesFor(a), std::vector<QString>{kChanged});
    EXPECT_FALSE(context().hasChanges());

    events.clear();
    EXPECT_EQ(facade->updateAccountGroup(c, qint64(0)), c);
    EXPECT_EQ(facade->getAccountGroups(), (std::vector<TLAccountGroupPtr>{c, a, b}));
    EXPECT_EQ(orders({c, a, b}), (std::vector<qint64>{0, 1, 2}));
    // a and b already held 1 and 2.
    EXPECT_EQ(eventNamesFor(c), std::vector<QString>{kChanged});
    EXPECT_EQ(events.size(), 1u);
    EXPECT_FALSE(context().hasChanges());

    // Moving a past the end puts it just before the last group.
    events.clear();
    facade->updateAccountGroup(a, qint64(7));
    EXPECT_EQ(facade->getAccountGroups(), (std::vector<TLAccountGroupPtr>{c, a, b}));
    // a lands on 1 again, where it was before. The moved group is announced even when its number
    // stays the same.
    EXPECT_EQ(eventNames(), std::vector<QString>{kChanged});

    events.clear();
    facade->deleteAccountGroup(c);
    EXPECT_EQ(eventNamesFor(c), std::vector<QString>{kDeleted});
    // Closing the gap left by c takes a from 1 to 0 and b from 2 to 1, so both are announced as
    // well.
    EXPECT_EQ(eventNamesFor(a), std::vector<QString>{kChanged});
    EXPECT_EQ(eventNamesFor(b), std::vector<QString>{kChanged});
    EXPECT_EQ(facade->getAccountGroups(), (std::vector<TLAccountGroupPtr>{a, b}));
    EXPECT_EQ(orders({a, b}), (std::vector<qint64>{0, 1}));
    EXPECT_FALSE(context().hasChanges());

    // A predefined group cannot be deleted: the call returns without an event and both groups
    // remain.
    a->setIsPredefined(true);
    events.clear();
    facade->deleteAccountGroup(a);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(facade->getAccountGroups().size(), 2u);
}

TEST_F(AccountGroupTest, GroupsAndAccountsSortByOrderThenNameIgnoringCase)
{
    auto zed = group("zed");
    auto alpha = group("Alpha");
    // All three groups get the same order, which leaves the name to decide. Creation order would
    // have put zed first.
    zed->setDisplayOrder(5);
    alpha->setDisplayOrder(5);
    auto beta = group("beta");
    beta->setDisplayOrder(5);
    facade->saveData();
    EXPECT_EQ(facade->getAccountGroups(user), (std::vector<TLAccountGroupPtr>{alpha, beta, zed}));

    auto loose2 = account("b loose", -1, 2);
    auto loose1 = account("A loose", -1, 2);
    // Order comes before name: 0 puts "z first" ahead of the two accounts that share order 2.
    auto first = account("z first", -1, 0);
    auto inGroup = account("in group", alpha->groupId(), 0);
    facade->saveData();
    // Passing no id asks for the accounts with group id -1, so the one inside alpha is absent.
    EXPECT_EQ(facade->accountsFromGroupById(std::nullopt), (std::vector<std::shared_ptr<TLAccount>>{first, loose1, loose2}));
    EXPECT_EQ(facade->accountsFromGroup(alpha), std::vector<std::shared_ptr<TLAccount>>{inGroup});
}

TEST_F(AccountGroupTest, PlacingByIndexRenumbersDenselyAndAnnouncesOnlyChanges)
{
    struct Case {
        const char* what;
        int movedIndex; // -1: no object, only renumber
        // Counted in the list without the moved object. Moving 0 to index 3 of four leaves 1, 2, 3
        // and puts it after them. An index outside that list, such as 10 or -4, lands before the
        // last one left.
        qint64 index;
        std::vector<qint64> start;
        std::vector<int> expectedOrder; // indices into the accounts, in new order
        // Listed in the new order. Only objects whose number changes appear, plus the moved one in
        // any case: orders 0, 1, 5, 9 become 0, 1, 2, 3, so just accounts 2 and 3 are announced.
        std::vector<int> announced;
    };
    const qint64 maxIndex = std::numeric_limits<qint64>::max();
    const std::vector<Case> cases{
        {"renumber only", -1, maxIndex, {0, 1, 5, 9}, {0, 1, 2, 3}, {2, 3}},
        {"equal orders split", -1, maxIndex, {3, 3, 3}, {0, 1, 2}, {0, 1, 2}},
        {"already numbered: nothing announced", -1, maxIndex, {0, 1, 2}, {0, 1, 2}, {}},
        {"to the end", 0, 3, {0, 1, 2, 3}, {1, 2, 3, 0}, {1, 2, 3, 0}},
        {"past the end: before the last", 0, 10, {0, 1, 2, 3}, {1, 2, 0, 3}, {1, 2, 0}},
        {"negative: before the last", 3, -4, {0, 1, 2, 3}, {0, 1, 3, 2}, {3, 2}},
        {"in place still announced", 1, 1, {0, 1, 2}, {0, 1, 2}, {1}},
        {"alone", 0, 5, {7}, {0}, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::shared_ptr<TLAccount>> accounts;
        std::vector<std::shared_ptr<SyncObject>> siblings;
        for (size_t i = 0; i < c.start.size(); ++i) {
            // The bytes from toUtf8() live until the call has finished, and account() builds its
            // own QString from them.
            accounts.push_back(account(QString::number(i).toUtf8().constData(), 77, c.start[i]));
            siblings.push_back(accounts.back());
        }
        // Saving and clearing here means that the events and the saved state checked below come
        // from the placing call alone.
        facade->saveData();
        events.clear();
        auto moved = c.movedIndex < 0 ? nullptr : accounts[size_t(c.movedIndex)];
        facade->updateObjectWithDisplayOrderIndex(moved, c.index, siblings, QStringLiteral("Account display order changed"));
        // expectedOrder[pos] names an account and pos is the number it must now hold, so the
        // orders run from 0 without gaps.
        for (size_t pos = 0; pos < c.expectedOrder.size(); ++pos)
            EXPECT_EQ(accounts[size_t(c.expectedOrder[pos])]->displayOrder(), qint64(pos)) << "position " << pos;
        std::vector<ObjectPtr> expectedEvents;
        for (int i : c.announced)
            expectedEvents.push_back(accounts[size_t(i)]);
        std::vector<ObjectPtr> got;
        for (const auto& e : events) {
            EXPECT_EQ(e.first, QStringLiteral("Account display order changed"));
            got.push_back(e.second);
        }
        // Compares the sequence of the events too, not just which accounts were announced.
        EXPECT_EQ(got, expectedEvents);
        EXPECT_FALSE(context().hasChanges());
        // Takes this case's accounts out of group 77 so that the next case starts with its own.
        // The change is stored by the next saveData().
        for (const auto& a : accounts)
            a->setGroupID(-2);
    }
}

TEST_F(AccountGroupTest, PlacingByKeyMovesBeforeOrAfterTheTarget)
{
    // The moved account goes after the sibling at newOrder when newOrder is greater than oldOrder,
    // and before it otherwise. oldOrder is the value passed in, not the account's own: account 1
    // holds 1, yet with 3 and 3 it lands before the target.
    auto run = [&](qint64 newOrder, std::optional<quint64> oldOrder, bool inSiblings) {
        std::vector<std::shared_ptr<TLAccount>> accounts;
        std::vector<std::shared_ptr<SyncObject>> siblings;
        for (qint64 i = 0; i < 5; ++i) {
            accounts.push_back(account("x", 88, i));
            // Without account 1 the siblings hold 0, 2, 3, 4. Order 2 then sits at index 1, which
            // shows that newOrder is matched against display orders and not positions.
            if (inSiblings || i != 1)
                siblings.push_back(accounts.back());
        }
        // 99 lies outside the siblings' numbers, so the 1 expected afterwards can only come from
        // the placing.
        if (!inSiblings)
            accounts[1]->setDisplayOrder(99);
        facade->saveData();
        events.clear();
        facade->updateObjectWithDisplayOrder(accounts[1], newOrder, oldOrder, siblings, QString());
        EXPECT_TRUE(events.empty()); // no event name: nothing posted
        EXPECT_FALSE(context().hasChanges());
        // Entry i is the new order of account i. The result 0, 3, 1, 2, 4 means account 1 is now
        // at 3 and accounts 2 and 3 have each moved up one place.
        std::vector<qint64> out;
        for (const auto& a : accounts)
            out.push_back(a->displayOrder());
        for (const auto& a : accounts)
            a->setGroupID(-2);
        return out;
    };
    // Account 1 moves from 1 to 3: 0, 2, 3, moved, 4.
    EXPECT_EQ(run(3, 1, true), (std::vector<qint64>{0, 3, 1, 2, 4}));
    // Account 1 (order 1) asked to 3 from "old 3": lands before the one at 3.
    EXPECT_EQ(run(3, 3, true), (std::vector<qint64>{0, 2, 1, 3, 4}));
    // Not among the siblings: inserted before the one at the new order.
    EXPECT_EQ(run(2, 4, false), (std::vector<qint64>{0, 1, 2, 3, 4}));
    // Account 1 to 0 from 1: before the first.
    EXPECT_EQ(run(0, 1, true), (std::vector<qint64>{1, 0, 2, 3, 4}));
}
