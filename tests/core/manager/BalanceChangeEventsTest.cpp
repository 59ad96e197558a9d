/*
 * Checks which events the facade posts when it compares an earlier snapshot of balances with the
 * present values. A test fills the fake source, takes a snapshot, changes the source by hand and
 * calls compare(), which returns the posted events as text. The expected lists are compared as a
 * whole, so the order of events is checked along with their content. The last two tests cover an
 * import that turns balances negative and the reading of stored accounts when no source is set.
 */
#include "core/foundation/FSHelper.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/User.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/ValueObject.h"

#include "support/QuietSubsystems.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Stands in for an account or a budget. Its description is its name, so the recorded events show
// which object they were about.
struct Thing : Object {
    explicit Thing(QString n) : name(std::move(n)) {}
    QString name;
    QString description() const override { return name; }
};

// Live balance values the test moves by hand.
struct FakeBalances : BalanceValuesSource {
    std::vector<AccountBalanceValues> accounts;
    std::vector<BudgetBalanceValues> budgets;
    std::vector<AccountBalanceValues> accountsOfUser(const std::shared_ptr<User>&) override { return accounts; }
    std::vector<BudgetBalanceValues> budgetsOfUser(const std::shared_ptr<User>&) override { return budgets; }
    // Finds the account by object identity and returns a copy of its values, or nothing for an
    // object it does not hold.
    std::optional<AccountBalanceValues> valuesOfAccount(const ObjectPtr& account) override
    {
        for (auto& a : accounts)
            if (a.account == account)
                return a;
        return std::nullopt;
    }
    std::optional<AccountBalanceValues> accountWithGID(const QString& gid) override
    {
        for (auto& a : accounts)
            if (a.GID == gid)
                return a;
        return std::nullopt;
    }
    // Starts with the actual and the displayed balance equal; tests change them separately where
    // the difference matters. The returned reference points into the vector and may dangle after
    // the next call that adds an account.
    AccountBalanceValues& addAccount(const QString& gid, double balance, BalanceAmount alert = std::nullopt)
    {
        AccountBalanceValues a;
        a.account = std::make_shared<Thing>(gid);
        a.GID = gid;
        a.currencyName = QStringLiteral("USD");
        a.ballance = balance;
        a.balanceDisplayNumber = balance;
        a.alertBalanceFallUnderAmount = alert;
        accounts.push_back(a);
        return accounts.back();
    }
    // The same limit applies as for accounts: use the returned reference before adding another
    // budget.
    BudgetBalanceValues& addBudget(const QString& gid, double balance)
    {
        BudgetBalanceValues b;
        b.budget = std::make_shared<Thing>(gid);
        b.GID = gid;
        b.balance = balance;
        budgets.push_back(b);
        return budgets.back();
    }
};

// The fixed count of 3 makes the event about exceeded budgets easy to recognise, and has = false
// silences it for tests that are only about accounts.
struct FakeBudgets : testsupport::QuietBudgets {
    bool has = true;
    bool userHasBudgets(const std::shared_ptr<User>&) override { return has; }
    int exceededBudgetsCount() override { return 3; }
    bool deleteBudget(const ObjectPtr&) override { return true; }
};

class BalanceChangeEventsTest : public ::testing::Test {
protected:
    // The balance source, the budgets and the clock are put in place before the shared manager is
    // asked for, so that it never works with the real ones.
    void SetUp() override
    {
        FSHelper::setApplicationDataDirectory(testsupport::freshFolder("balances-data"));
        UserDefaults::setStorageDirectory(testsupport::freshFolder("balances-defaults"));
        balances = std::make_shared<FakeBalances>();
        BalanceValuesSource::setShared(balances);
        budgets = std::make_shared<FakeBudgets>();
        FacadeSubsystems::setBudgets(budgets);
        TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
        facade = TalloraManager::sharedManager();
        // Turns each notification into one line of text: a count is written after "=", a warning
        // lists its low and exceeded budgets, and other events append the description of their
        // object.
        TalloraManager::addObserver(&screen, QString(), [this](const Notification& n) {
            if (n.name == tallora_events::BudgetsExceededCountChanged) {
                events.push_back(n.name + "=" + objectValue(n.object).toString());
            } else if (auto w = objectAs<BudgetsWarningObject>(n.object)) {
                QStringList low, exceeded;
                for (auto& b : w->lowBudgets) low << b->description();
                for (auto& b : w->exceededBudgets) exceeded << b->description();
                events.push_back(n.name + " low[" + low.join(",") + "] exceeded[" + exceeded.join(",") + "]");
            } else {
                events.push_back(n.name + (n.object ? ":" + n.object->description() : QString()));
            }
        });
    }
    // The observer goes first because its lambda points to this fixture. After that the manager is
    // destroyed and the shared parts it used are reset.
    void TearDown() override
    {
        TalloraManager::removeObserver(&screen);
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        FacadeSubsystems::reset();
        BalanceValuesSource::setShared(nullptr);
    }
    // Forgets earlier events, so the result belongs to this comparison alone. The snapshot is only
    // read, and a test may compare the same one repeatedly.
    std::vector<QString> compare(const BalanceSnapshot& snapshot)
    {
        events.clear();
        facade->notifyChangedAccountsAndBudgetsFromSnapshot(snapshot);
        return events;
    }

    std::shared_ptr<FakeBalances> balances;
    std::shared_ptr<FakeBudgets> budgets;
    TalloraManager* facade = nullptr;
    // Only its address is used, to identify the observer when it is removed.
    int screen = 0;
    std::vector<QString> events;
};

using Events = std::vector<QString>;

TEST_F(BalanceChangeEventsTest, SnapshotHoldsCopiedValuesAccountsFirst)
{
    balances->addAccount("A", 10);
    balances->addBudget("B", 5);
    auto snapshot = facade->snapshotAllAccountsAndBudgets();
    // Changes the live value after the snapshot was taken; the snapshot must still say 10.
    balances->accounts[0].ballance = 99;
    ASSERT_EQ(snapshot->size(), 2u);
    auto account = objectAs<TLAccountDTO>((*snapshot)[0]);
    ASSERT_TRUE(account);
    EXPECT_EQ(account->balance, BalanceAmount(10));
    EXPECT_TRUE(objectAs<BudgetDTO>((*snapshot)[1]));
}

// The exceeded count is posted on every comparison for a user with budgets, changed or not.
// Without budgets the same comparison posts nothing.
TEST_F(BalanceChangeEventsTest, NothingChangedStillPostsTheExceededCount)
{
    balances->addAccount("A", 10);
    balances->addBudget("B", 5);
    auto snapshot = facade->snapshotAllAccountsAndBudgets();
    EXPECT_EQ(compare(snapshot), (Events{"Budgets exceeded count changed=3"}));
    budgets->has = false;
    EXPECT_EQ(compare(snapshot), Events{});
}

TEST_F(BalanceChangeEventsTest, AccountChangesByTheCurrencyDigits)
{
    // Each case starts from 10 in both balances. A change of 0.004 disappears at two decimals, and
    // so does the sign of -0.004, which therefore counts as changed but not as negative. When -5
    // is reached, the negative event comes before the changed one.
    struct Case {
        double ballanceAfter, displayAfter;
        Events expected;
    };
    const std::vector<Case> cases{
        {10.004, 10.004, {}},                                     // below one cent: no change
        {10.0, 12.0, {"Account ballance changed:A"}},             // shows only in the displayed balance
        {11.0, 11.0, {"Account ballance changed:A"}},
        {10.0, -0.004, {"Account ballance changed:A"}},           // -0.004 is not negative in USD
        {10.0, -5.0, {"Account ballance become negative:A", "Account ballance changed:A"}},
    };
    for (const auto& c : cases) {
        // Each case needs a new account, because the one before it left changed values behind.
        balances->accounts.clear();
        balances->addAccount("A", 10);
        auto snapshot = facade->snapshotAllAccountsAndBudgets();
        balances->accounts[0].ballance = c.ballanceAfter;
        balances->accounts[0].balanceDisplayNumber = c.displayAfter;
        budgets->has = false;
        EXPECT_EQ(compare(snapshot), c.expected) << c.ballanceAfter << " / " << c.displayAfter;
    }
}

// An account missing from the snapshot is reported only if it is negative, and then without a
// changed event. One that has vanished since the snapshot posts nothing.
TEST_F(BalanceChangeEventsTest, NewAndVanishedAccounts)
{
    budgets->has = false;
    balances->addAccount("Gone", 10);
    auto snapshot = facade->snapshotAllAccountsAndBudgets();
    balances->accounts.clear();
    balances->addAccount("New", -20);
    balances->addAccount("NewPositive", 20);
    EXPECT_EQ(compare(snapshot), (Events{"Account ballance become negative:New"}));
}

TEST_F(BalanceChangeEventsTest, FallUnderTheAlertAmount)
{
    budgets->has = false;
    struct Case {
        double before, after;
        bool posts;
    };
    // With an alert amount of 50, going from 100 to 49.99 crosses the limit, while exactly 50 is
    // not under it. From 40 to 30 the balance was already under, so the alert is not repeated.
    for (const Case& c : {Case{100, 49.99, true}, Case{100, 50, false}, Case{40, 30, false}}) {
        balances->accounts.clear();
        balances->addAccount("A", c.before, 50.0);
        auto snapshot = facade->snapshotAllAccountsAndBudgets();
        balances->accounts[0].ballance = c.after;
        balances->accounts[0].balanceDisplayNumber = c.after;
        const Events expected = c.posts ? Events{"Account ballance changed:A", "Account ballance fall under limit:A"}
                                        : Events{"Account ballance changed:A"};
        EXPECT_EQ(compare(snapshot), expected) << c.before << " -> " << c.after;
    }
}

// A warning names only budgets whose state is new. Stays was exceeded before and after, so it is
// left out, while Fresh is not in the snapshot and counts as newly exceeded. All warnings are
// gathered in one event, posted last.
TEST_F(BalanceChangeEventsTest, BudgetChangesAndWarnings)
{
    auto& stays = balances->addBudget("Stays", 1);
    stays.isExceeded = true;
    auto& becomesLow = balances->addBudget("Low", 1);
    becomesLow.isExceeded = true;
    balances->addBudget("Tiny", 1);
    balances->addBudget("Moved", 1);
    auto snapshot = facade->snapshotAllAccountsAndBudgets();
    // Uses indexes because the references returned by addBudget may no longer be valid after the
    // later additions.
    balances->budgets[1].isExceeded = false;
    balances->budgets[1].isLow = true;       // exceeded before, low now: listed as low
    balances->budgets[2].balance += 0.000001;  // under the tolerance
    // A hundred times the step above and over the tolerance, so Moved is the only budget with a
    // changed event.
    balances->budgets[3].balance += 0.0001;
    auto& fresh = balances->addBudget("Fresh", 0);
    fresh.isExceeded = true;
    EXPECT_EQ(compare(snapshot), (Events{"Budget changed:Moved", "Budgets exceeded count changed=3",
                                         "Budgets warning low[Low] exceeded[Fresh]"}));
}

// Either switch alone is enough to hold the events back. With both on again, the same snapshot
// gives two events: the changed balance and the exceeded count.
TEST_F(BalanceChangeEventsTest, HeldEventsPostNothing)
{
    balances->addAccount("A", 10);
    auto snapshot = facade->snapshotAllAccountsAndBudgets();
    balances->accounts[0].ballance = 1;
    facade->disableNotifications();
    EXPECT_EQ(compare(snapshot), Events{});
    facade->enableNotifications();
    facade->disableExternalNotifications();
    EXPECT_EQ(compare(snapshot), Events{});
    facade->enableExternalNotifications();
    EXPECT_EQ(compare(snapshot).size(), 2u);
}

// Turns goes from 10 to -1 and is reported. Was goes from -5 to -1, so it was negative already and
// must not be.
TEST_F(BalanceChangeEventsTest, SynchronousImportReportsLinkedAccountsThatTurnedNegative)
{
    budgets->has = false;
    struct Importer : FinanceDataImporter {
        // A plain pointer that does not own the balances; the fixture keeps them alive while the
        // importer runs.
        FakeBalances* balances;
        std::vector<ObjectPtr> linked;
        bool import() override
        {
            for (auto& a : balances->accounts)
                a.ballance = -1;
            return true;
        }
        std::vector<ObjectPtr> linkedAccountsArray() const override { return linked; }
        QString importSourceURL() const override { return "/tmp/x.csv"; }
    };
    balances->addAccount("Turns", 10);
    balances->addAccount("Was", -5);
    auto importer = std::make_shared<Importer>();
    importer->balances = balances.get();
    // The third object has no values in the balance source, so the import has to cope with a
    // linked object that is not an account.
    importer->linked = {balances->accounts[0].account, balances->accounts[1].account, std::make_shared<Thing>("not an account")};
    events.clear();
    EXPECT_TRUE(facade->importDataFromImporter(importer));
    // Only the last event is fixed here, which leaves room for others posted during the import.
    EXPECT_EQ(events.back(), QStringLiteral("Account ballance become negative:Turns"));
    EXPECT_EQ(std::count(events.begin(), events.end(), QStringLiteral("Account ballance become negative:Was")), 0);
}

// With no source set, the values come from the user's stored accounts. Going from 100 to -10 turns
// the balance negative and also passes the alert amount of 50, so all three account events appear,
// in this order.
TEST_F(BalanceChangeEventsTest, StoredAccountsAreReadWhenNoSourceIsPluggedIn)
{
    BalanceValuesSource::setShared(nullptr);
    budgets->has = false;
    auto user = facade->getUser();
    ASSERT_TRUE(user);
    auto account = facade->dataAccessor()->createManagedObject<TLAccount>();
    account->setName("Savings");
    account->setCurrencyName("EUR");
    account->setOpeningBalance(100.0);
    account->setAlertBalanceFallUnderAmount(50.0);
    // The account has to belong to the user, since the snapshot is taken from the user's accounts.
    user->addAccountsObject(account);
    auto snapshot = facade->snapshotAllAccountsAndBudgets();
    ASSERT_EQ(snapshot->size(), 1u);
    EXPECT_EQ(objectAs<TLAccountDTO>((*snapshot)[0])->balance, BalanceAmount(100.0));
    account->setOpeningBalance(-10.0);
    EXPECT_EQ(compare(snapshot), (Events{"Account ballance become negative:" + account->description(),
                                         "Account ballance changed:" + account->description(),
                                         "Account ballance fall under limit:" + account->description()}));
}

} // namespace
