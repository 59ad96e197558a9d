// The facade's read-mostly services: payment days, transaction counts,
// cheque numbers, quick-expense accounts and the fading "new" marks.
#include "core/foundation/DateHelper.h"
#include "core/foundation/FSHelper.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/DataAccessor.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/foundation/DateExtensions.h"
#include "platform/foundation/UserDefaults.h"

#include "support/FacadeFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <set>

namespace {

// Each test starts with a shared facade on storage of its own and the facade's current user, and
// builds the accounts and rows it needs with the helpers below.
class FacadeQueriesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        facade = testsupport::startSharedFacade("queries");
        me = facade->getUser();
    }
    void TearDown() override
    {
        // Some tests add observers that capture their local variables by reference. Those are gone
        // by now, so the observer is removed before anything else can post an event. Tests that
        // added none pass through here as well.
        TalloraManager::removeObserver(&screen);
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        FacadeSubsystems::reset();
        FSHelper::setApplicationDataDirectory(QString());
        UserDefaults::setStorageDirectory(QString());
    }
    // The live context of the shared facade, which holds the rows not yet saved as well as the
    // stored ones.
    ManagedObjectContext& ctx() { return *facade->dataAccessor()->managedObjectContext(); }
    // The owner is a parameter because some queries treat accounts of the current user and of
    // others differently.
    std::shared_ptr<TLAccount> account(const std::shared_ptr<User>& user)
    {
        auto a = ctx().insertNewObject<TLAccount>();
        a->setName("Account");
        a->setUser(user);
        return a;
    }
    // The template argument picks the kind of transaction. A cheque number is set only when one is
    // given, so other rows keep theirs unset.
    template <typename T>
    std::shared_ptr<T> add(const std::shared_ptr<TLAccount>& a, const QString& cheque = QString())
    {
        auto t = ctx().insertNewObject<T>();
        t->setAccount(a);
        t->setDate(Date::now());
        if (!cheque.isEmpty())
            t->setCheckbookNumber(cheque);
        return t;
    }

    TalloraManager* facade = nullptr;
    std::shared_ptr<User> me;
    int screen = 0;
};

} // namespace

TEST_F(FacadeQueriesTest, PaymentDayIsNoonAndStaysInsideTheMonth)
{
    struct Case {
        int y, m, day, expectedDay;
    };
    // Days past the end of the month fall back to its last day: 31 September becomes 30. February
    // shows the leap year rule: 2024 and 2000 have a 29th, while 2100, divisible by 100 but not by
    // 400, stops at 28.
    const std::vector<Case> cases{{2026, 9, 31, 30}, {2024, 2, 31, 29}, {2023, 2, 29, 28}, {2100, 2, 29, 28},
                                  {2000, 2, 30, 29}, {2026, 5, 15, 15}, {2026, 1, 31, 31}};
    for (const auto& c : cases) {
        // The starting moment is 18:30 on the 10th, so a result at noon shows that the time of day
        // is replaced, not carried over.
        const Date today = DateHelper::dateWithYear(c.y, c.m, 10, 18, 30, 0);
        EXPECT_EQ(TalloraManager::dateForPaymentDayNum(c.day, today), DateHelper::dateWithYear(c.y, c.m, c.expectedDay, 12, 0, 0))
            << c.y << "-" << c.m << " day " << c.day;
    }
}

TEST_F(FacadeQueriesTest, PayingAccountAndTransfersCountedOnce)
{
    auto a = account(me), b = account(me);
    auto out = add<TransferWithdrawTransaction>(a);
    auto in = add<TransferDepositTransaction>(b);
    in->setSenderAccount(a);
    // The two rows are the halves of one transfer: money leaves a and arrives in b. Linking them
    // is what lets the count below treat them as one.
    out->setRecipientTransaction(in);
    auto expense = add<WithdrawTransaction>(a);
    // Three rows exist, but the transfer counts once, and the expense makes two.
    EXPECT_EQ(facade->transactionsCountOfCurrentUser(), 2);
    // The deposit half lies in b, yet the payer is its sender, a. For the other two rows the payer
    // is the account they lie in.
    EXPECT_EQ(facade->accountFromWhichTransactionTakesOffTheMoney(in), a);
    EXPECT_EQ(facade->accountFromWhichTransactionTakesOffTheMoney(out), a);
    EXPECT_EQ(facade->accountFromWhichTransactionTakesOffTheMoney(expense), a);
}

TEST_F(FacadeQueriesTest, ChequeNumbersProposeOneAboveTheHighest)
{
    auto a = account(me);
    EXPECT_EQ(facade->getNextCheckbookNumberFromAccount(a, 2), "1");
    add<WithdrawTransaction>(a, "9");
    // Compared as text, "10" would sort below "9" and the proposal would be 10 again. The expected
    // 11 needs a comparison by number, and it also shows that a transfer's cheque counts when kind
    // 2 is asked for.
    add<TransferWithdrawTransaction>(a, "10");
    EXPECT_EQ(facade->getNextCheckbookNumberFromAccount(a, 2), "11");
    EXPECT_TRUE(facade->checkCheckbookNumberFromAccount(a, "9"));
    EXPECT_TRUE(facade->checkCheckbookNumberFromAccount(a, "10"));
    EXPECT_FALSE(facade->checkCheckbookNumberFromAccount(a, "11"));
    EXPECT_FALSE(facade->checkCheckbookNumberFromAccount(a, ""));
    // With a kind given, only rows of that kind count: "9" is on a plain withdrawal, kind 2, while
    // "10" is on a transfer and is not found.
    EXPECT_TRUE(facade->checkCheckbookNumberFromAccount(a, 2, "9"));
    EXPECT_FALSE(facade->checkCheckbookNumberFromAccount(a, 2, "10"));

    auto b = account(me);
    // Neither "0" nor a text that is no number raises the proposal above the 1 given to an account
    // without cheques.
    add<WithdrawTransaction>(b, "0");
    EXPECT_EQ(facade->getNextCheckbookNumberFromAccount(b, 2), "1");
    auto c = account(me);
    add<WithdrawTransaction>(c, "abc");
    EXPECT_EQ(facade->getNextCheckbookNumberFromAccount(c, 2), "1");
}

// Whether a cheque number is taken, asked of the store, against a walk over
// every row of the account: each kind and number, another account's rows,
// numbers that read alike, saved rows, unsaved ones and an unsaved deletion.
TEST_F(FacadeQueriesTest, ChequeNumberChecksAreTheWalksOverTheAccountsRows)
{
    // The plain reference answer: look at each row and compare kind and exact text. An empty
    // number is never taken, even though rows without a number exist.
    auto walk = [](const std::shared_ptr<TLAccount>& account, int type, const QString& number) {
        if (number.isEmpty())
            return false;
        for (const auto& t : account->transactionsHistory())
            if (t->type() == type && t->checkbookNumber() == number)
                return true;
        return false;
    };
    auto a = account(me), other = account(me);
    add<WithdrawTransaction>(a, "9");
    add<TransferWithdrawTransaction>(a, "10");
    add<DepositTransaction>(a, "11");
    add<WithdrawTransaction>(a, "0012");
    add<WithdrawTransaction>(other, "13");
    auto gone = add<WithdrawTransaction>(a, "14");
    // "09" and "9 " resemble the stored "9", and "12" resembles "0012"; as texts they differ, so
    // they must not be found. "13" belongs to the other account, and "15" is free until a row with
    // it is added further down.
    const QStringList numbers{"9", "09", "9 ", "10", "11", "12", "0012", "13", "14", "15", ""};
    auto compare = [&](const char* when) {
        for (const QString& n : numbers) {
            for (int type : {1, 2, 4})
                EXPECT_EQ(facade->checkCheckbookNumberFromAccount(a, type, n), walk(a, type, n)) << when << " '" << n.toStdString() << "' " << type;
            // Without a kind, a number is taken if a row of kind 2 or of kind 4 has it.
            EXPECT_EQ(facade->checkCheckbookNumberFromAccount(a, n), walk(a, 2, n) || walk(a, 4, n)) << when << " '" << n.toStdString() << "'";
        }
    };
    compare("unsaved");
    ASSERT_TRUE(facade->saveData());
    compare("saved");
    add<WithdrawTransaction>(a, "15");
    // Now the store still holds 14 and does not know 15, while the context says the opposite. A
    // query that asked the store alone would get both wrong.
    ctx().deleteObject(gone);
    compare("changed since");
    // Fixed answers beside the comparison, in case the walk and the facade were wrong in the same
    // way.
    EXPECT_TRUE(facade->checkCheckbookNumberFromAccount(a, 2, "15"));
    EXPECT_FALSE(facade->checkCheckbookNumberFromAccount(a, 2, "14"));
    EXPECT_FALSE(facade->checkCheckbookNumberFromAccount(nullptr, 2, "9"));
}

// The marks that fade, found by the store, against a walk over every row:
// marks before, at and after the last view, none, another account's, saved
// and not yet saved rows; each faded row is told once.
TEST_F(FacadeQueriesTest, NewMarksFadeOnTheRowsTheWalkFinds)
{
    auto a = account(me), other = account(me);
    const Date viewed = Date::now();
    std::vector<std::shared_ptr<Transaction>> rows;
    // A day before the view, one second before, the very moment, and one second after. Only the
    // first two are earlier than the view and may fade.
    for (double offset : {-86400.0, -1.0, 0.0, 1.0}) {
        rows.push_back(add<WithdrawTransaction>(a));
        rows.back()->setMarkedAsNewSinceDate(viewed.dateByAddingTimeInterval(offset));
    }
    rows.push_back(add<DepositTransaction>(a));
    auto elsewhere = add<WithdrawTransaction>(other);
    elsewhere->setMarkedAsNewSinceDate(viewed.dateByAddingTimeInterval(-5));
    ASSERT_TRUE(facade->saveData());
    auto unsaved = add<RefundTransaction>(a);
    unsaved->setMarkedAsNewSinceDate(viewed.dateByAddingTimeInterval(-2));
    // Marked two seconds before the view but not saved, so the search has to cover pending rows
    // too.
    rows.push_back(unsaved);
    facade->updateAccountLastViewedByUserDate(a, viewed);

    // Taken before the call, because fading clears the marks that the final comparison needs.
    std::vector<bool> marked;
    for (const auto& t : rows)
        marked.push_back(t->markedAsNewSinceDate().has_value());
    std::set<const Transaction*> expected;
    for (const auto& t : a->transactionsHistory())
        if (const auto mark = t->markedAsNewSinceDate(); mark && *mark < viewed)
            expected.insert(t.get());
    // Two of the four offsets and the unsaved refund make three. The fixed number keeps the test
    // from passing with an empty set on both sides.
    ASSERT_EQ(expected.size(), 3u);
    std::vector<ObjectPtr> changed;
    TalloraManager::addObserver(&screen, tallora_events::TransactionChanged, [&](const Notification& n) { changed.push_back(n.object); });
    facade->unmarkAllNewOutdatedTransctionsInAccount(a);
    std::set<const Transaction*> told;
    for (const auto& o : changed)
        told.insert(dynamic_cast<const Transaction*>(o.get()));
    // The set alone would hide a row told twice, so the number of events is compared as well.
    EXPECT_EQ(changed.size(), expected.size());
    EXPECT_EQ(told, expected);
    // A row has a mark afterwards exactly if it had one before and was not due to fade, so the row
    // that never had one is covered too.
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i]->markedAsNewSinceDate().has_value(), marked[i] && !expected.count(rows[i].get())) << i;
    EXPECT_TRUE(elsewhere->markedAsNewSinceDate().has_value()) << "another account's row keeps its mark";
    EXPECT_FALSE(ctx().hasChanges()) << "the faded marks are saved";
}

TEST_F(FacadeQueriesTest, QuickExpenseAccountsKeepTheirOrderAndRefuseStrangers)
{
    auto empty = facade->quickExpenseTransactionAccounts();
    // An empty list is still a value; having no value at all is a different answer, used further
    // down for a refused list.
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
    auto a = account(me), b = account(me);
    // The reverse of the order in which the accounts were made, so sorting by creation would show.
    facade->setQuickExpenseTransactionAccounts({b, a});
    auto stored = facade->quickExpenseTransactionAccounts();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(*stored, (std::vector<std::shared_ptr<TLAccount>>{b, a}));
    auto theirs = account(facade->createUser());
    // One account of another user spoils the whole list: afterwards there is no value, neither the
    // own account alone nor the earlier pair.
    facade->setQuickExpenseTransactionAccounts({a, theirs});
    EXPECT_FALSE(facade->quickExpenseTransactionAccounts().has_value());
}

TEST_F(FacadeQueriesTest, NewMarksFadeOnlyWhenSetBeforeTheLastView)
{
    auto a = account(me);
    const Date viewed = Date::now();
    auto atView = add<WithdrawTransaction>(a);
    auto before = add<WithdrawTransaction>(a);
    // A mark set at the very moment of the view stays, because only marks strictly earlier than
    // the view fade.
    atView->setMarkedAsNewSinceDate(viewed);
    before->setMarkedAsNewSinceDate(viewed.dateByAddingTimeInterval(-1));
    std::vector<ObjectPtr> changed;
    TalloraManager::addObserver(&screen, tallora_events::TransactionChanged,
                                [&](const Notification& n) { changed.push_back(n.object); });

    facade->unmarkAllNewOutdatedTransctions(); // never viewed: nothing fades
    EXPECT_TRUE(before->markedAsNewSinceDate().has_value());

    facade->updateAccountLastViewedByUserDate(a, viewed);
    EXPECT_TRUE(changed.empty()); // recording the view posts nothing
    // The same call as before the view was recorded; only the recorded date makes the difference.
    // This form takes no account, unlike the one in the test above.
    facade->unmarkAllNewOutdatedTransctions();
    EXPECT_TRUE(atView->markedAsNewSinceDate().has_value());
    EXPECT_FALSE(before->markedAsNewSinceDate().has_value());
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0], before);
}

TEST_F(FacadeQueriesTest, NetWorthCountsUnclearedOnlyWhereAsked)
{
    // Net worth is given in the user's default currency when none is named.
    facade->setLocalCurrency(QStringLiteral("EUR"));
    ASSERT_EQ(facade->defaultCurrency(), QStringLiteral("EUR"));
    auto shown = account(me), excluded = account(me);
    // Both accounts use the currency that is asked for, so no exchange rate enters the sums.
    for (const auto& a : {shown, excluded})
        a->setCurrencyName(QStringLiteral("EUR"));
    shown->setIncludeInNetworth(true);
    excluded->setIncludeInNetworth(false);
    // The amounts are chosen so that each mistake gives a different total: 70 if the uncleared -30
    // were counted, 1100 if the excluded account were.
    auto cleared = add<DepositTransaction>(shown);
    cleared->setAmount(100);
    cleared->setStatus(2);
    auto uncleared = add<WithdrawTransaction>(shown);
    uncleared->setAmount(-30);
    uncleared->setStatus(1);
    auto elsewhere = add<DepositTransaction>(excluded);
    elsewhere->setAmount(1000);
    elsewhere->setStatus(1);
    // Called once the rows have their amounts and statuses, since it works from what the account
    // holds at that moment.
    shown->setBallance();

    // No list of accounts is given here, so the facade picks them itself and has to leave out the
    // one not included in net worth.
    EXPECT_DOUBLE_EQ(facade->calculateNetWorthWithAccounts(std::nullopt, QStringLiteral("EUR")), 100);
    EXPECT_DOUBLE_EQ(facade->calculateNetWorthWithAccounts(std::nullopt, QString()), 100);
    EXPECT_DOUBLE_EQ(facade->calculateTotalNetwoth(), 100) << "the totals panel shows the one net worth";
    // Naming the excluded account outright does not bring it in: the result is 0, not 1000.
    EXPECT_DOUBLE_EQ(facade->calculateNetWorthWithAccounts(std::vector<std::shared_ptr<TLAccount>>{excluded}, QStringLiteral("EUR")), 0);
}
