/*
 * Checks account operations called through the facade: creating, editing, sorting, moving between
 * groups, the displayed balance and the links to budgets. The tests take the user, the facade, the
 * object context and the recorded events from the base fixture. Most of them clear the events,
 * make one call, then compare the names posted and ask the context whether anything is still
 * unsaved. Where the order of saving and announcing matters, a test adds its own observer and
 * looks at the context from inside it. Clearing the events just before the call under test is
 * essential, because setup calls post events too.
 */
#include "ReferenceDataFixture.h"

#include "core/model/Account.h"
#include "core/model/AccountGroup.h"
#include "core/model/LinkedEntities.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/TransactionKinds.h"

#include <algorithm>

namespace {

// These texts are compared letter for letter with the names of the posted events, so they must be
// spelled exactly as the manager posts them.
const QString kNewAccount = QStringLiteral("New account created");
const QString kInfoChanged = QStringLiteral("Account info changed");
const QString kBalanceChanged = QStringLiteral("Account ballance changed");
const QString kOrderChanged = QStringLiteral("Account display order changed");

using AccountPtr = std::shared_ptr<TLAccount>;

// The helpers hide the long argument lists of the facade calls, so that a test states only the
// values it is about.
class AccountOpsTest : public ReferenceDataFixture {
protected:
    // A group id of -1 leaves the account ungrouped. The first literal true after the empty budget
    // list includes the account in net worth, and std::nullopt means no alert amount is given.
    AccountPtr cash(const QString& name, qint64 groupId = -1, double opening = 0.0, quint64 displayMode = 0)
    {
        return facade->createCashAccountForUser(user, name, QStringLiteral("desc"), opening, QStringLiteral("USD"), displayMode, groupId,
                                                false, false, {}, true, QStringLiteral("icon"), {}, std::nullopt, false);
    }
    // Changes the description, currency, icon and alert amount along with the arguments, so one
    // call touches many fields. The account's own group id is passed back, which keeps the edit
    // from also being a move.
    AccountPtr editCash(const AccountPtr& a, const QString& name, quint64 displayMode, double opening)
    {
        return facade->editCashAccount(a, name, QStringLiteral("new desc"), opening, QStringLiteral("EUR"), displayMode, a->groupID(),
                                       true, true, {}, false, QStringLiteral("other"), {}, 25.0, true, true, false);
    }
    // The meaning of the opening amount depends on creditMode: in mode 1 it is the credit still
    // available, in mode 0 it is the balance itself.
    AccountPtr creditCard(double limit, double opening, quint64 creditMode)
    {
        return facade->createCreditCardAccountForUser(user, QStringLiteral("Visa"), QString(), limit, opening, QStringLiteral("USD"), 0,
                                                      creditMode, -1, false, false, {}, true, QString(), {}, std::nullopt, false);
    }
    // Keeps the sequence of the given list, so comparing the result with {0, 1, 2} checks both the
    // numbers and which account holds which.
    std::vector<qint64> orders(const std::vector<AccountPtr>& accounts)
    {
        std::vector<qint64> out;
        for (const auto& a : accounts)
            out.push_back(a->displayOrder());
        return out;
    }
};

} // namespace

// Accounts of three different kinds share one group here, which shows that the numbering runs
// across kinds and not per kind.
TEST_F(AccountOpsTest, NewAccountsGoLastInTheirGroupAndAreSavedBeforeTheyAreAnnounced)
{
    auto g = facade->createAccountGroupWithName(QStringLiteral("Banks"), user, QString());
    std::vector<bool> savedWhenAnnounced;
    int probe = 0;
    // The observer runs while the event is being posted, so it sees whether the context still held
    // unsaved changes at that moment. The address of probe identifies the observer for removal. It
    // must be removed before the test ends, because the lambda refers to local variables.
    TalloraManager::addObserver(&probe, kNewAccount, [&](const Notification&) { savedWhenAnnounced.push_back(!context().hasChanges()); });

    events.clear();
    // Mixes non-ASCII letters, inner quotes and a space. The call below wraps it in blanks and a
    // tab, and the stored name must lose only that outer white space.
    const QString odd = QString::fromUtf8("Zoë's \"Sparbuch\" Ä");
    auto first = cash(QStringLiteral("  ") + odd + QStringLiteral(" \t"), g->groupId());
    auto second = facade->createBankSavingsAccountForUser(user, QStringLiteral("Savings"), QString(), 1.0, QStringLiteral("USD"), 1,
                                                          g->groupId(), true, false, {}, true, QString(), {}, 50.0, true);
    auto third = facade->createBankChequeAccountForUser(user, QStringLiteral("Cheques"), QString(), std::nullopt, QStringLiteral("USD"), 0,
                                                        g->groupId(), false, true, {}, false, QString(), {}, std::nullopt, false);
    auto fourth = cash(QStringLiteral("Fourth"), g->groupId());
    auto loose = cash(QStringLiteral("Wallet"));
    TalloraManager::removeObserver(&probe);

    ASSERT_TRUE(first && second && third && fourth && loose);
    EXPECT_TRUE(std::dynamic_pointer_cast<CashAccount>(first));
    EXPECT_TRUE(std::dynamic_pointer_cast<BankSavingAccount>(second));
    EXPECT_TRUE(std::dynamic_pointer_cast<BankChequeAccount>(third));
    EXPECT_EQ(first->name(), odd);
    EXPECT_EQ(first->info(), QStringLiteral("desc"));
    EXPECT_EQ(orders({first, second, third, fourth}), (std::vector<qint64>{0, 1, 2, 3}));
    // Ungrouped accounts are numbered on their own, so this one starts at 0 although four accounts
    // were created before it.
    EXPECT_EQ(loose->displayOrder(), 0);
    EXPECT_EQ(loose->groupID(), -1);
    EXPECT_EQ(first->transactionsHistorySortAttr(), QStringLiteral("date"));
    EXPECT_FALSE(first->transactionsHistorySortAsc());
    EXPECT_EQ(second->balanceDisplayMode(), 1);
    EXPECT_TRUE(second->clearTransactionOnCreation());
    EXPECT_DOUBLE_EQ(second->alertBalanceFallUnderAmount(), 50.0);
    EXPECT_TRUE(third->enableCheckbookRegister());
    EXPECT_FALSE(third->includeInNetworth());
    EXPECT_EQ(first->iconFileName(), QStringLiteral("icon"));

    EXPECT_EQ(eventNames(), std::vector<QString>(5, kNewAccount));
    // One true per created account: each was already saved when its event arrived.
    EXPECT_EQ(savedWhenAnnounced, std::vector<bool>(5, true));
    EXPECT_EQ(facade->getAccountWithGID(first->GID()), first);
    EXPECT_EQ(facade->getAccountWithGID(first->GID(), user), first);
    // Looks the account up with the letter case of its GID changed, which must find nothing
    // because the match is case-sensitive. An all-upper-case GID is lowered and any other is
    // raised, so the text really differs as long as the GID contains a letter.
    EXPECT_EQ(facade->getAccountWithGID(first->GID().toUpper() == first->GID() ? first->GID().toLower() : first->GID().toUpper()),
              nullptr);
    EXPECT_EQ(facade->getAccountWithGID(QStringLiteral("no-such-gid")), nullptr);
}

// A new card must come out with its final balance at once: one creation event, no further change
// event and nothing left unsaved.
TEST_F(AccountOpsTest, CreditCardsStoreAvailableCreditAsABalanceInOneSave)
{
    struct Case {
        quint64 mode;
        double opening;
        double stored;
    };
    // In mode 1 the limit is subtracted from the available credit: 400 - 1000 = -600 is stored. In
    // mode 0 the opening amount is stored as given, so -250 stays -250.
    for (const Case c : {Case{1, 400.0, -600.0}, Case{0, -250.0, -250.0}}) {
        SCOPED_TRACE(c.mode);
        int saves = 0;
        int probe = 0;
        TalloraManager::addObserver(&probe, kNewAccount, [&](const Notification&) { ++saves; });
        events.clear();
        auto card = std::dynamic_pointer_cast<CreditCardAccount>(creditCard(1000.0, c.opening, c.mode));
        TalloraManager::removeObserver(&probe);
        ASSERT_NE(card, nullptr);
        EXPECT_DOUBLE_EQ(card->openingBalance().value_or(0), c.stored);
        EXPECT_DOUBLE_EQ(card->creditLimit().value_or(0), 1000.0);
        EXPECT_EQ(card->infoDisplayMode(), qint64(c.mode));
        EXPECT_TRUE(card->includeInNetworth());
        EXPECT_EQ(eventNames(), std::vector<QString>{kNewAccount});
        EXPECT_FALSE(context().hasChanges());
    }
}

// Editing works in the opposite order to creation: the event goes out while the change is still
// unsaved, and the save follows. Observers of this event therefore cannot count on the data being
// stored yet.
TEST_F(AccountOpsTest, EditingAnnouncesThenSavesAndNeverSwitchesTheDisplayMode)
{
    auto a = cash(QStringLiteral("Wallet"), -1, 10.0, 0);
    events.clear();
    bool unsavedWhenAnnounced = false;
    int probe = 0;
    TalloraManager::addObserver(&probe, kInfoChanged, [&](const Notification&) { unsavedWhenAnnounced = context().hasChanges(); });
    // Asks for display mode 1 on an account that was created with 0. The mode is expected to stay
    // 0 below, while the name, opening balance and currency do change.
    EXPECT_EQ(editCash(a, QString::fromUtf8(" \"Börse\" "), 1, 20.0), a);
    TalloraManager::removeObserver(&probe);
    EXPECT_TRUE(unsavedWhenAnnounced);
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(eventNames(), std::vector<QString>{kInfoChanged});
    EXPECT_EQ(a->name(), QString::fromUtf8("\"Börse\""));
    EXPECT_EQ(a->balanceDisplayMode(), 0);
    EXPECT_DOUBLE_EQ(a->openingBalance().value_or(0), 20.0);
    EXPECT_EQ(a->currencyName(), QStringLiteral("EUR"));
    EXPECT_TRUE(a->autoCategorizeOBTransactions());
    EXPECT_FALSE(a->autoCreateNewOBCategories());
    EXPECT_DOUBLE_EQ(a->alertBalanceFallUnderAmount(), 25.0);

    // A credit card is announced as changed in balance even when it is not.
    auto card = creditCard(500.0, -100.0, 0);
    events.clear();
    facade->editCreditCardAccount(card, QStringLiteral("Visa"), QString(), 500.0, -100.0, QStringLiteral("USD"), 0, 0, -1, false, false,
                                  {}, true, QString(), {}, std::nullopt, false, false, false);
    EXPECT_EQ(eventNames(), (std::vector<QString>{kBalanceChanged, kInfoChanged}));
    // Switches the card to credit mode 1, so 300 is now read as available credit and 300 - 500 =
    // -200 is stored.
    facade->editCreditCardAccount(card, QStringLiteral("Visa"), QString(), 500.0, 300.0, QStringLiteral("USD"), 0, 1, -1, false, false,
                                  {}, true, QString(), {}, std::nullopt, false, false, false);
    EXPECT_DOUBLE_EQ(card->openingBalance().value_or(0), -200.0);

    // A deleted account is left alone.
    facade->dataAccessor()->deleteManagedObject(a);
    // Drops whatever the deletion itself posted, so the check below sees only what the edit does.
    // The edit still returns the account it was given.
    events.clear();
    EXPECT_EQ(editCash(a, QStringLiteral("Gone"), 0, 1.0), a);
    EXPECT_TRUE(events.empty());
}

// The comparators return -1 or 1 rather than a bool. They cannot go straight into std::sort, where
// both values would count as true.
TEST_F(AccountOpsTest, ComparatorsOrderByPositionNameAndGroup)
{
    auto late = facade->createAccountGroupWithName(QStringLiteral("Late"), user, QString());
    auto early = facade->createAccountGroupWithName(QStringLiteral("Early"), user, QString());
    // Early was created second and is moved to the front, so the expected results follow the
    // position of the groups and not their order of creation.
    facade->updateAccountGroup(early, qint64(0));
    auto cashAcc = cash(QStringLiteral("Cash"));
    auto bank = cash(QStringLiteral("bank"));
    // Gives both accounts the same position, which leaves the decision to the name. "bank" must
    // come before "Cash", so letter case is ignored; by plain character codes the capital C would
    // come first.
    bank->setDisplayOrder(cashAcc->displayOrder());
    // Inserted directly into the context, so the facade never gives it a position. It must sort
    // after positioned accounts although its name would put it first, which the comparator by name
    // confirms.
    auto unordered = context().insertNewObject<CashAccount>();
    unordered->setName(QStringLiteral("Aardvark"));
    unordered->setUser(user);
    unordered->setGroupID(-1);

    const auto cmp = TalloraManager::accountsComparator();
    EXPECT_EQ(cmp(bank, cashAcc), -1);
    EXPECT_EQ(cmp(cashAcc, bank), 1);
    EXPECT_EQ(cmp(unordered, bank), 1);
    EXPECT_EQ(cmp(bank, unordered), -1);
    EXPECT_EQ(TalloraManager::accountsComparatorByName()(unordered, bank), -1);

    // The names run against the order of the groups, so a comparator that looked at names first
    // would fail here.
    auto inLate = cash(QStringLiteral("A in late"), late->groupId());
    auto inEarly = cash(QStringLiteral("Z in early"), early->groupId());
    auto hidden = cash(QStringLiteral("Hidden"), TLAccountGroup::kHiddenGroupId);
    events.clear();
    const auto groups = TalloraManager::accountsComparatorIncludingsGroupsOrders();
    // Ungrouped accounts come before those of any ordinary group. Two accounts of the same group
    // fall back to position and name, as the check of bank against cashAcc shows.
    EXPECT_EQ(groups(bank, inEarly), -1);
    EXPECT_EQ(groups(inEarly, inLate), -1);
    EXPECT_EQ(groups(inLate, inEarly), 1);
    EXPECT_EQ(groups(inLate, bank), 1);
    EXPECT_EQ(groups(bank, cashAcc), -1);
    // Comparing never makes the hidden group behind the caller's back: until
    // it exists, a hidden account sorts with the ungrouped ones.
    EXPECT_EQ(groups(hidden, inEarly), -1);
    EXPECT_EQ(facade->hiddenGroup(), nullptr);
    EXPECT_TRUE(events.empty());
    // Once the hidden group exists, the same account moves from among the ungrouped ones to behind
    // them.
    ASSERT_NE(facade->createHiddenGroupForUser(user), nullptr);
    EXPECT_EQ(groups(hidden, bank), 1);
}

// A move has to renumber the group that was left as well as the one that was entered, and to
// announce only the accounts whose number or group really changed.
TEST_F(AccountOpsTest, MovingAnAccountRenumbersBothGroupsWithoutGaps)
{
    auto from = facade->createAccountGroupWithName(QStringLiteral("From"), user, QString());
    auto to = facade->createAccountGroupWithName(QString::fromUtf8("Zu \"Ziel\""), user, QString());
    auto a = cash(QStringLiteral("a"), from->groupId());
    auto b = cash(QStringLiteral("b"), from->groupId());
    auto c = cash(QStringLiteral("c"), from->groupId());
    auto x = cash(QStringLiteral("x"), to->groupId());
    auto y = cash(QStringLiteral("y"), to->groupId());

    events.clear();
    // b already stands at index 1 of this group, so the call must do nothing: no event and no
    // unsaved change.
    EXPECT_EQ(facade->updateAccount(b, 1, from), b);
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(context().hasChanges());

    // In the target group x keeps 0, a gets 1 and y goes from 1 to 2. In the group it left, b goes
    // from 1 to 0 and c from 2 to 1.
    EXPECT_EQ(facade->updateAccount(a, 1, to), a);
    EXPECT_EQ(a->groupID(), to->groupId());
    EXPECT_EQ(facade->accountsFromGroup(to), (std::vector<AccountPtr>{x, a, y}));
    EXPECT_EQ(orders({x, a, y}), (std::vector<qint64>{0, 1, 2}));
    EXPECT_EQ(facade->accountsFromGroup(from), (std::vector<AccountPtr>{b, c}));
    EXPECT_EQ(orders({b, c}), (std::vector<qint64>{0, 1}));
    // The moved account posts two events in this order: its position went from 0 to 1, then its
    // group changed. x kept its position and posts nothing.
    EXPECT_EQ(eventNamesFor(a), (std::vector<QString>{kOrderChanged, kInfoChanged}));
    EXPECT_EQ(eventNamesFor(y), std::vector<QString>{kOrderChanged});
    EXPECT_EQ(eventNamesFor(b), std::vector<QString>{kOrderChanged});
    EXPECT_EQ(eventNamesFor(c), std::vector<QString>{kOrderChanged});
    EXPECT_TRUE(eventNamesFor(x).empty());
    EXPECT_FALSE(context().hasChanges());

    // Out of every group.
    facade->updateAccount(y, 0, nullptr);
    EXPECT_EQ(y->groupID(), -1);
    EXPECT_EQ(facade->accountsFromGroupById(std::nullopt), std::vector<AccountPtr>{y});
    EXPECT_EQ(orders({x, a}), (std::vector<qint64>{0, 1}));
}

// Mode 1 counts both transactions: 100 - 30 - 20 = 50. Mode 0 leaves out the one with status 1:
// 100 - 30 = 70.
TEST_F(AccountOpsTest, TheDisplayedBalanceAddsUnclearedAmountsInModeOne)
{
    auto a = cash(QStringLiteral("Wallet"), -1, 100.0, 1);
    for (auto [amount, status] : {std::pair{-30.0, 2}, std::pair{-20.0, 1}}) {
        auto t = context().insertNewObject<WithdrawTransaction>();
        t->setAmount(amount);
        t->setStatus(status);
        t->setAccount(a);
    }
    facade->saveData();
    // The transactions were attached directly to the account, so the cached balance is dropped by
    // hand before it is read.
    a->invalidateBalanceCache();
    EXPECT_DOUBLE_EQ(facade->displayBalanceForAccount(a), 50.0);
    facade->setBalanceDisplayMode(0, a);
    EXPECT_DOUBLE_EQ(facade->displayBalanceForAccount(a), 70.0);

    events.clear();
    facade->setIconFileName(QString::fromUtf8("café"), a);
    EXPECT_EQ(a->iconFileName(), QString::fromUtf8("café"));
    EXPECT_EQ(eventNames(), std::vector<QString>{kInfoChanged});
    EXPECT_FALSE(context().hasChanges());
}

// The edit replaces the set {food, rent} by {rent, fun}: food loses its link, rent keeps its own
// and fun gains one. The budgets' side of the links is checked as well as the account's.
TEST_F(AccountOpsTest, TheMonitoringBudgetsBecomeExactlyTheGivenOnes)
{
    auto food = context().insertNewObject<Budget>();
    auto rent = context().insertNewObject<Budget>();
    auto fun = context().insertNewObject<Budget>();
    for (const auto& b : {food, rent, fun})
        b->setUser(user);
    facade->saveData();
    auto a = facade->createCashAccountForUser(user, QStringLiteral("Wallet"), QString(), 0.0, QStringLiteral("USD"), 0, -1, false, false,
                                              {food, rent}, true, QString(), {}, std::nullopt, false);
    // Sorts by pointer, which is enough to compare two sets of the same objects without depending
    // on the order in which the links are returned.
    auto sorted = [](std::vector<std::shared_ptr<Budget>> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ(sorted(a->budgetsArray()), sorted({food, rent}));
    facade->editCashAccount(a, QStringLiteral("Wallet"), QString(), 0.0, QStringLiteral("USD"), 0, -1, false, false, {rent, fun}, true,
                            QString(), {}, std::nullopt, false, false, false);
    EXPECT_EQ(sorted(a->budgetsArray()), sorted({rent, fun}));
    EXPECT_TRUE(food->accountsLinksToMonitor().empty());
    EXPECT_EQ(fun->accountsLinksToMonitorCount(), 1u);
    EXPECT_FALSE(context().hasChanges());
}
