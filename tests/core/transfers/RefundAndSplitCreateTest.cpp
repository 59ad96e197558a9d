/*
 * Checks what the facade stores and announces when it creates refunds, incomes and scheduled
 * expenses, for one account or split over a euro and a dollar account. Each test calls a create
 * method, then compares the returned transactions with the accounts, the store and the events
 * gathered in seen. The flag kept with each event, whether the store still had unsaved changes,
 * shows where the save fell among the events. Since seen keeps growing, tests that check events
 * need it emptied of whatever their preparation caused.
 */
#include "TransfersFixture.h"

#include "core/model/Payee.h"
#include "core/model/Tag.h"

namespace {

// Every refund test starts with a 20 EUR expense already stored and an empty event list, so the
// events checked later come from the refund alone.
class RefundCreateTest : public TransfersFixture {
protected:
    void SetUp() override
    {
        TransfersFixture::SetUp();
        expense = facade->createWithdrawTransactionForAccount(eur, {}, "Shoes", {}, "EUR", 20, std::nullopt, 20, 0, Date::now(), {cats[0]},
                                                              {20}, {}, {}, {}, {}, {});
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on with a
        // null expense.
        ASSERT_TRUE(expense);
        seen.clear();
    }
    std::shared_ptr<WithdrawTransaction> expense;
};

TEST_F(RefundCreateTest, SingleRefundIsLinkedAnnouncedAfterItsBalanceEventsAndTheSave)
{
    // With this flag set the refund is expected to have status 2; the next test leaves it alone
    // and expects 1.
    eur->setClearTransactionOnCreation(true);
    auto refund = facade->createRefundTransactionForAccount(eur, expense, "  Returned shoes ", " Shop ", "EUR", std::nullopt, 20, 20, 1,
                                                            Date::now(), {cats[0]}, {20}, {}, {}, {}, {"Returns"}, {});
    ASSERT_TRUE(refund);
    EXPECT_DOUBLE_EQ(refund->amount(), 20.0);
    EXPECT_EQ(lines(refund), std::vector<double>{20});
    EXPECT_EQ(refund->desc(), QStringLiteral("Returned shoes"));
    EXPECT_EQ(refund->status(), 2);
    EXPECT_EQ(refund->checkbookNumber(), QStringLiteral(""));
    EXPECT_DOUBLE_EQ(eur->lastUsedDepositFee(), 1.0);
    // No rate was passed, so 0.9 has to come from the facade, even though account and refund are
    // both in euros.
    EXPECT_DOUBLE_EQ(refund->currencyExchangeRate(), 0.9);
    ASSERT_TRUE(refund->payee());
    EXPECT_EQ(refund->payee()->name(), QStringLiteral("Shop"));

    ASSERT_EQ(refund->withdrawTransactionsLinks().size(), 1u);
    const auto link = refund->withdrawTransactionsLinks()[0];
    // One link object joins the two transactions and has to be reachable from both ends, so the
    // checks below compare the object itself and not just the counts.
    EXPECT_EQ(link->withdrawTransaction(), expense);
    EXPECT_EQ(link->refundTransaction(), refund);
    ASSERT_EQ(expense->refundTransactionsLinks().size(), 1u);
    EXPECT_EQ(expense->refundTransactionsLinks()[0], link);

    // Remembered with the expenses, as passed (blanks included).
    bool remembered = false;
    for (const auto& item : eur->lastUsedWithdrawDescsHistory())
        remembered = remembered || item->string() == QStringLiteral("  Returned shoes ");
    EXPECT_TRUE(remembered);

    // Balance events, then the one save, then the refund's announcement.
    const auto names = seenNames();
    // Stops the test here when nothing was heard, since names.back() and seen.back() on an empty
    // list would be undefined behaviour.
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), QStringLiteral("Transaction created"));
    EXPECT_EQ(countSeen("Transaction created"), 1);
    // The spelling "ballance" is part of the event name that is matched, so correcting it only
    // here would break the count.
    EXPECT_EQ(countSeen("Account ballance changed"), 1);
    // Unsaved changes at every earlier event and none at the last one place the save just before
    // the announcement. The loop below leaves out the last event for that reason.
    EXPECT_FALSE(seen.back().storeHadUnsavedChanges);
    for (size_t i = 0; i + 1 < seen.size(); ++i)
        EXPECT_TRUE(seen[i].storeHadUnsavedChanges) << names[i].toStdString();
    EXPECT_FALSE(context().hasChanges());
    EXPECT_TRUE(facade->isDataSavingEnabled());
    expectEventsFlowAgain();
    expectBalancesMatchRecompute();
}

TEST_F(RefundCreateTest, RefundOfNoExpenseAndBlankPayeeAttachNothing)
{
    // A null expense is accepted and still yields a refund, and a payee name made only of blanks
    // counts as no payee.
    auto refund = facade->createRefundTransactionForAccount(eur, nullptr, "Gift back", "   ", "EUR", std::nullopt, 5, 5, 0, Date::now(), {},
                                                            {}, {}, {}, {}, {}, {});
    ASSERT_TRUE(refund);
    EXPECT_TRUE(refund->withdrawTransactionsLinks().empty());
    EXPECT_FALSE(refund->payee());
    EXPECT_EQ(stored("WithdrawRefundTransactionLink"), 0);
    EXPECT_EQ(refund->status(), 1);
    expectBalancesMatchRecompute();
}

TEST_F(RefundCreateTest, SplitRefundLinksEveryShareToTheSameExpense)
{
    eur->setClearTransactionOnCreation(true);
    usd->setClearTransactionOnCreation(true);
    // 20.00 EUR back, 10 into each account; the dollar share converted by the rate store.
    auto made = facade->createSplitedRefundTransactionForAccounts({eur, usd}, {10, 10}, expense, "Returned", "Shop", "EUR", std::nullopt,
                                                                  20, "EUR", 0, Date::now(), {cats[0], cats[1]}, {12, 8}, {}, {}, {},
                                                                  {"Returns"}, {});
    ASSERT_EQ(made.size(), 2u);
    EXPECT_DOUBLE_EQ(made[0]->amount(), 10.0);
    EXPECT_DOUBLE_EQ(made[1]->amount(), 11.11);  // 10 / 0.9 rounded
    EXPECT_EQ(lines(made[0]), (std::vector<double>{6, 4}));
    // In dollars the same lines come to about 6.67 and 4.44. Only their sum is checked, with a
    // tolerance because adding doubles can leave a tiny remainder.
    EXPECT_NEAR(lineSum(made[1]), 11.11, 1e-9);
    for (const auto& r : made) {
        ASSERT_EQ(r->withdrawTransactionsLinks().size(), 1u);
        EXPECT_EQ(r->withdrawTransactionsLinks()[0]->withdrawTransaction(), expense);
        EXPECT_DOUBLE_EQ(r->currencyExchangeRate(), 0.9);  // from the entered currency
    }
    EXPECT_EQ(expense->refundTransactionsLinks().size(), 2u);

    // A fatal failure inside a helper only returns from that helper; the macro ends this test as
    // well.
    ASSERT_NO_FATAL_FAILURE(expectSplitOverTwoAccountsAnnounced());
}

// The split is all or nothing: the euro share must not be created when no rate is known for the
// entered currency.
TEST_F(RefundCreateTest, SplitRefundWithoutARateFailsAndChangesNothing)
{
    // The expense from SetUp is already stored, so the count is compared with this earlier value
    // and not with zero.
    const qint64 before = stored("Transaction");
    Error error;
    auto made = facade->createSplitedRefundTransactionForAccounts({eur, usd}, {10, 10}, expense, "Returned", "New shop", "XQZ", std::nullopt,
                                                                  20, "XQZ", 0, Date::now(), {}, {}, {}, {}, {}, {"New tag"}, {}, &error);
    // The code was queued for download: take it off again (no traffic in tests).
    CurrencyConverter::sharedCurrencyConverter()->removeCurrency("XQZ");
    EXPECT_TRUE(made.empty());
    EXPECT_EQ(error.code, 2);
    EXPECT_TRUE(error.message.contains("XQZ"));
    EXPECT_EQ(stored("Transaction"), before);
    // The shop and the tag are names not used before, so a zero count shows that the failed call
    // left neither of them behind.
    EXPECT_EQ(stored("Payee"), 0);
    EXPECT_EQ(stored("Tag"), 0);
    EXPECT_TRUE(expense->refundTransactionsLinks().empty());
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(context().hasChanges());
    // The failing path also has to turn saving and event delivery back on, or later operations on
    // the facade would go unsaved or unheard.
    EXPECT_TRUE(facade->isDataSavingEnabled());
    expectEventsFlowAgain();
}

// Uses the fixture as it is, without an expense made beforehand.
class SplitAndScheduledCreateTest : public TransfersFixture {};

TEST_F(SplitAndScheduledCreateTest, SplitIncomeLinesAddUpWhenRoundedAndStayExactOtherwise)
{
    auto rounded = facade->createSplitedDepositTransactionForAccounts({eur}, {1.0}, nullptr, "Thirds", {}, "EUR", std::nullopt, 3, "EUR", 0,
                                                                      Date::now(), cats, {1, 1, 1}, {}, {}, {}, {}, {});
    ASSERT_EQ(rounded.size(), 1u);
    // Each line is 1 of 3 applied to an amount of 1.00, rounded to 0.33; the last one takes what
    // is left, 1.00 - 0.66 = 0.34, so the lines add up to the amount.
    EXPECT_EQ(lines(rounded[0]), (std::vector<double>{0.33, 0.33, 0.34}));
    EXPECT_DOUBLE_EQ(lineSum(rounded[0]), rounded[0]->amount());
    // Differs from the first call only in the currency argument after the total, and then the
    // thirds stay unrounded.
    auto exact = facade->createSplitedDepositTransactionForAccounts({eur}, {1.0}, nullptr, "Thirds", {}, "EUR", std::nullopt, 3, QString(), 0,
                                                                    Date::now(), cats, {1, 1, 1}, {}, {}, {}, {}, {});
    ASSERT_EQ(exact.size(), 1u);
    for (double line : lines(exact[0]))
        EXPECT_DOUBLE_EQ(line, 1.0 / 3);
    // With a total of 0 the lines cannot be scaled by dividing by it; they must come out as 0, not
    // as NaN or infinity.
    auto zero = facade->createSplitedDepositTransactionForAccounts({eur}, {0.0}, nullptr, "Nothing", {}, "EUR", std::nullopt, 0, "EUR", 0,
                                                                   Date::now(), {cats[0], cats[1]}, {5, 5}, {}, {}, {}, {}, {});
    EXPECT_EQ(lines(zero[0]), (std::vector<double>{0, 0}));
    expectBalancesMatchRecompute();
}

TEST_F(SplitAndScheduledCreateTest, SplitIncomeOverTwoCurrenciesPostsInOrderAndSavesOnce)
{
    eur->setClearTransactionOnCreation(true);
    usd->setClearTransactionOnCreation(true);
    // The dollar account comes first on purpose: the results must follow the order of the accounts
    // passed in.
    auto made = facade->createSplitedDepositTransactionForAccounts({usd, eur}, {60, 40}, nullptr, " Salary ", "Employer", "EUR", std::nullopt,
                                                                   100, "EUR", 0, Date::now(), {cats[0]}, {100}, {}, {}, {}, {"Work"}, {});
    ASSERT_EQ(made.size(), 2u);
    EXPECT_DOUBLE_EQ(made[0]->amount(), 66.67);  // 60 / 0.9
    EXPECT_DOUBLE_EQ(made[1]->amount(), 40.0);
    // The share as entered, 60 EUR, is kept beside the converted 66.67.
    EXPECT_DOUBLE_EQ(made[0]->storedOriginalAmount(), 60.0);
    EXPECT_EQ(lines(made[0]), std::vector<double>{66.67});
    EXPECT_EQ(made[0]->desc(), QStringLiteral("Salary"));
    // Both shares must point to the same payee object, not to two payees with equal names.
    EXPECT_EQ(made[0]->payee(), made[1]->payee());
    ASSERT_NO_FATAL_FAILURE(expectSplitOverTwoAccountsAnnounced());

    Error error;
    EXPECT_TRUE(facade->createSplitedDepositTransactionForAccounts({usd}, {5}, nullptr, "Odd", {}, "XQZ", std::nullopt, 5, "XQZ", 0,
                                                                   Date::now(), {}, {}, {}, {}, {}, {}, {}, &error)
                    .empty());
    CurrencyConverter::sharedCurrencyConverter()->removeCurrency("XQZ");
    EXPECT_EQ(error.code, 2);
    // Still the two deposits from the first call, so the failed one added nothing.
    EXPECT_EQ(stored("DepositTransaction"), 2);
}

TEST_F(SplitAndScheduledCreateTest, ScheduledSingleCreatesCarryTheScheduledIdentifierInOneFrame)
{
    eur->setClearTransactionOnCreation(true);
    auto scheduled = facade->dataAccessor()->createManagedObject<ScheduledTransactionHandler>();
    // Saves the handler first, so that it is not a pending change while the cases check their own
    // single save.
    facade->saveData();
    struct Case {
        const char* kind;
        std::function<std::shared_ptr<Transaction>()> create;
        double amount;
    };
    // Each case holds a function instead of a finished transaction, so the creation runs only
    // after the loop has emptied the recorded events. The expense is passed as 500 and must be
    // stored as -500, while the income keeps its sign.
    const Case cases[] = {
        {"expense",
         [&] {
             return facade->createWithdrawTransactionForAccount(eur, scheduled, " Rent ", "Landlord", 500, "EUR", std::nullopt, 500, 0,
                                                                Date::now(), {cats[0]}, {500}, QString(), {}, {}, {"Home"}, {});
         },
         -500},
        {"income",
         [&] {
             return facade->createDepositTransactionForAccount(eur, scheduled, " Salary ", "Employer", 900, "EUR", std::nullopt, 900, 0,
                                                               Date::now(), {cats[1]}, {900}, QString(), {}, {}, {"Work"}, {});
         },
         900},
    };
    for (const auto& c : cases) {
        seen.clear();
        // Both cases share one handler, so the list is emptied to let the size check below count
        // this case's transaction only.
        scheduledPart->produced_.clear();
        auto t = c.create();
        ASSERT_TRUE(t) << c.kind;
        EXPECT_DOUBLE_EQ(t->amount(), c.amount) << c.kind;
        // The identifier is derived from the handler's own GID, not generated afresh, and both
        // cases expect the same suffix.
        EXPECT_EQ(t->GID(), scheduled->GID() + "-0-0") << c.kind;
        EXPECT_EQ(t->flags(), 1) << c.kind;
        EXPECT_FALSE(t->desc().startsWith(' ')) << c.kind;
        EXPECT_EQ(t->checkbookNumber(), QStringLiteral("")) << c.kind;
        EXPECT_EQ(t->status(), 2) << c.kind;
        EXPECT_DOUBLE_EQ(t->currencyExchangeRate(), 0.9) << c.kind;
        ASSERT_EQ(scheduledPart->produced_.size(), 1u) << c.kind;
        const auto names = seenNames();
        // Guards the range below, which would run past the end with fewer than four events.
        ASSERT_GE(names.size(), 4u) << c.kind;
        // The tag and the payee are announced before the transaction that uses them, and the
        // waiting count follows it. Each case uses new names, so both creation events are due
        // every time.
        EXPECT_EQ(std::vector<QString>(names.begin(), names.begin() + 4),
                  (std::vector<QString>{"Tag created", "Payee created", "Transaction created",
                                        "Scheduled transaction waiting executes count changed"}))
            << c.kind;
        // The balance event is only counted, so its place after the first four is left open.
        EXPECT_EQ(countSeen("Account ballance changed"), 1) << c.kind;
        expectSavedOnceAtTheEnd();
        expectEventsFlowAgain();
        expectBalancesMatchRecompute();
    }
}

TEST_F(SplitAndScheduledCreateTest, ScheduledSplitExpenseMarksEveryShareAndCountsEachExecution)
{
    auto scheduled = facade->dataAccessor()->createManagedObject<ScheduledTransactionHandler>();
    facade->saveData();
    auto made = facade->createSplitedWithdrawTransactionForAccounts({eur, usd}, {30, 20}, scheduled, "Bills", {}, "EUR", 1.1, 50, "EUR", 0,
                                                                    Date::now(), {cats[0]}, {50}, {}, {}, {}, {}, {});
    ASSERT_EQ(made.size(), 2u);
    // The passed rate of 1.1 is multiplied in: 20 EUR * 1.1 = 22 dollars, negative for an expense.
    // The stored rate would have given 20 / 0.9 = 22.22.
    EXPECT_DOUBLE_EQ(made[1]->amount(), -22.0);
    for (const auto& t : made) {
        EXPECT_EQ(t->GID(), scheduled->GID() + "-0-0");
        EXPECT_EQ(t->flags(), 1);
    }
    // One entry is recorded per share, in account order, so a split over two accounts counts as
    // two executions.
    ASSERT_EQ(scheduledPart->produced_.size(), 2u);
    EXPECT_EQ(scheduledPart->produced_[0], made[0]);
    // Compares the whole list, so each share's pair of events must be complete before the next
    // share's begins, and no other event may appear. No payee or tag is passed, and the accounts'
    // clear flag is not set here.
    EXPECT_EQ(seenNames(), (std::vector<QString>{"Transaction created", "Scheduled transaction waiting executes count changed",
                                                 "Transaction created", "Scheduled transaction waiting executes count changed"}));
    expectSavedOnceAtTheEnd();
    expectBalancesMatchRecompute();
}

} // namespace
