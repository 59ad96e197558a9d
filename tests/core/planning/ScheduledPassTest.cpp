// The periodic pass on the facade's clock: due counts, automatic payment,
// the sync-process lock, execution and skipping, and loans paid by it.
#include "ScheduledFixture.h"

#include "core/model/LoanAccount.h"
#include "core/model/Budget.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionKinds.h"
#include "platform/foundation/ValueObject.h"
#include "core/model/FetchHelper.h"
#include "core/model/DataAccessor.h"

#include <thread>
#include <atomic>

using namespace planning_test;
using namespace tallora_events;

namespace {

// Runs the periodic pass and checks what it counts, pays and announces. A pass is started either
// by calling the timer method directly or by advancing the fixture's manual clock, which also
// decides what is due. It first adds due occurrences to a schedule's waiting count and moves its
// next date on; auto-paid schedules then turn waiting occurrences into transactions. Tests set up
// a schedule, run a pass, and compare its counters with the transactions in the account and with
// the shared event list.
class ScheduledPassTest : public ScheduledFixture {
protected:
    static Date day(int y, int m, int d, int h = 0) { return DateHelper::dateWithYear(y, m, d, h, 0, 0); }
};

// Picks out the transactions that carry flag bit 1, which those made by executing a schedule have
// and one entered directly does not. Sorted by date so that tests can match index i with
// occurrence i whatever order the history has.
std::vector<std::shared_ptr<Transaction>> producedBy(const std::shared_ptr<TLAccount>& account)
{
    std::vector<std::shared_ptr<Transaction>> out;
    for (auto& t : account->transactionsHistory())
        if (t->flags() & 1)
            out.push_back(t);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->date() < b->date(); });
    return out;
}

TEST_F(ScheduledPassTest, APassCountsTheDueOccurrencesOnceAndTheNextChangesNothing)
{
    auto s = create(TalloraManagerST::Kind::Withdraw, monthly(monthsAgo(3, 1)));
    ASSERT_TRUE(s);
    part->onScheduledTransactionsHandlerTimer();
    // Four, not three: the first date itself is due as well as the three monthly steps after it.
    EXPECT_EQ(s->waitingExecutesCount(), 4);
    // Occurrences are numbered from 0, so with 0 to 3 counted the next date is number 4. Having
    // moved on to it is what keeps the next pass from counting the same ones again.
    EXPECT_EQ(s->executeDate(), OptionalDate(s->nextExecuteDateAfterFirstExecuteDate(4)));
    // Four occurrences found in one pass are announced together, with one event for the schedule
    // and one for the total.
    EXPECT_EQ(countOf(ScheduledTransactionWaitingExecutesCountChanged), 1);
    EXPECT_EQ(countOf(ScheduledTransactionWaitingExecutesTotalCountChanged), 1);
    EXPECT_EQ(part->scheduledTransactionsWaitingToExecuteTotalCount(), 4);

    events.clear();
    part->onScheduledTransactionsHandlerTimer();
    EXPECT_EQ(s->waitingExecutesCount(), 4);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(producedBy(account).empty());
}

TEST_F(ScheduledPassTest, OneManualClockMovesDueDatesThePassAndThePanelPeriods)
{
    // The clock's own date decides what is due, not the computer's.
    const Date start = day(2031, 6, 14, 12);
    clock->setStartDate(start);
    auto s = create(TalloraManagerST::Kind::Withdraw, monthly(day(2031, 6, 15, 9)));
    ASSERT_TRUE(s);
    part->onScheduledTransactionsHandlerTimer();
    EXPECT_EQ(s->waitingExecutesCount(), 0);
    EXPECT_EQ(part->sheduledTransactionsInTimePeriod(1).size(), 1u) << "this month, read at the clock's date";

    // Jumps over two due dates at once, 15 June and 15 July, and a single pass has to count both.
    clock->setStartDate(day(2031, 7, 16, 12));
    part->onScheduledTransactionsHandlerTimer();
    EXPECT_EQ(s->waitingExecutesCount(), 2);
    EXPECT_EQ(s->firstWaitingExecuteDate(), day(2031, 6, 15, 9));
    // This list still holds July's occurrence, while the next one leaves it out: after the pass
    // the series stands at 15 August, so nothing in July remains to be counted.
    EXPECT_EQ(part->sheduledTransactionsInTimePeriod(1).size(), 1u);
    EXPECT_EQ(part->sheduledTransactionsToExecuteInTimePeriod(1).size(), 0u) << "July's occurrence is waiting already";
    EXPECT_EQ(Budget::now(), day(2031, 7, 16, 12)) << "budgets read the same clock";
}

TEST_F(ScheduledPassTest, TheFacadeClockRunsAPassAfterOneSecondAndThenEveryMinute)
{
    auto s = create(TalloraManagerST::Kind::Withdraw, monthly(monthsAgo(0, 2)));
    clock->advance(0.9);
    EXPECT_EQ(s->waitingExecutesCount(), 0);
    // Now at 1.1 seconds, just past the first timer; at 0.9 nothing may have run yet.
    clock->advance(0.2);
    EXPECT_EQ(s->waitingExecutesCount(), 1);

    // A second one becomes due; the 60-second timer picks it up.
    auto later = create(TalloraManagerST::Kind::Deposit, monthly(monthsAgo(1), 20));
    clock->advance(58);
    EXPECT_EQ(later->waitingExecutesCount(), 0);
    // The clock goes from 59.1 to 60.6 seconds. The minute therefore runs from the same start as
    // the one-second timer; counted from the first pass it would end only at 61.
    clock->advance(1.5);
    EXPECT_EQ(later->waitingExecutesCount(), 2);
}

TEST_F(ScheduledPassTest, AnAutoPaidScheduleExecutesItsDueOccurrencesOnTheirDates)
{
    ScheduledTransactionFields f = monthly(monthsAgo(3, 1));
    f.autoPay = true;
    auto s = create(TalloraManagerST::Kind::Withdraw, f);
    part->onScheduledTransactionsHandlerTimer();
    const auto made = producedBy(account);
    ASSERT_EQ(made.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        // The identifier is built from the schedule's own and ends in the occurrence number, 0 to
        // 3 here. Another device working from the same schedule can thus arrive at the same one.
        EXPECT_EQ(made[size_t(i)]->GID(), s->GID() + QStringLiteral("-0-%1").arg(i));
        // Each transaction bears the date its occurrence was due, not the moment of the pass that
        // made it up.
        EXPECT_EQ(made[size_t(i)]->date(), OptionalDate(s->nextExecuteDateAfterFirstExecuteDate(i)));
        EXPECT_DOUBLE_EQ(made[size_t(i)]->amount(), -50);
    }
    EXPECT_EQ(s->waitingExecutesCount(), 0);
    EXPECT_EQ(s->executesCount(), 4);
    EXPECT_EQ(s->executedTransactionsDatesArray().size(), 4u);
    EXPECT_EQ(part->scheduledTransactionsWaitingToExecuteTotalCount(), 0);
    testsupport::expectBalancesMatchRecompute({account});
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(ScheduledPassTest, WhoSyncsWaitsForTheFirstSyncBeforeAnythingIsPaid)
{
    // A sync login together with the unset flag below marks a user whose first sync is still to
    // come.
    user->setSyncLogin(QStringLiteral("someone@example.org"));
    user->setIsDataSyncedAfterStartup(false);
    ScheduledTransactionFields f = monthly(monthsAgo(1, 1));
    f.autoPay = true;
    auto s = create(TalloraManagerST::Kind::Withdraw, f);
    part->onScheduledTransactionsHandlerTimer();
    // Counting goes on during the wait and only payment is held back, so no occurrence is lost.
    EXPECT_EQ(s->waitingExecutesCount(), 2);
    EXPECT_TRUE(producedBy(account).empty());

    user->setIsDataSyncedAfterStartup(true);
    // Nothing new is due in this pass; it pays the two that were already waiting.
    part->onScheduledTransactionsHandlerTimer();
    EXPECT_EQ(producedBy(account).size(), 2u);
    EXPECT_EQ(s->waitingExecutesCount(), 0);
}

TEST_F(ScheduledPassTest, AutoPayOnAParentCategoryIsSwitchedOff)
{
    // Giving rent a subcategory makes it a parent category, which automatic payment does not
    // accept.
    facade->createCategoryForUser(user, QStringLiteral("Flat"), QString(), rent, 1);
    ScheduledTransactionFields f = monthly(monthsAgo(1, 1));
    f.autoPay = true;
    auto s = create(TalloraManagerST::Kind::Withdraw, f);
    part->onScheduledTransactionsHandlerTimer();
    EXPECT_FALSE(s->autoPay());
    // The schedule goes on counting after auto-pay is switched off, so its two occurrences wait
    // for the user.
    EXPECT_EQ(s->waitingExecutesCount(), 2);
    EXPECT_TRUE(producedBy(account).empty());
}

TEST_F(ScheduledPassTest, APassSkipsItsTurnWhileAnotherThreadHoldsTheSyncProcessLock)
{
    auto s = create(TalloraManagerST::Kind::Withdraw, monthly(monthsAgo(2, 1)));
    std::atomic<bool> held{false}, release{false};
    std::thread sync([&] {
        std::lock_guard lock(facade->syncProcessLock());
        held = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    // Waits until the lock is really taken; otherwise the pass could get there first and run
    // normally.
    while (!held)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Has to return without waiting for the lock: release is set only after this call, so a
    // blocking pass would hang the test for good.
    part->onScheduledTransactionsHandlerTimer();
    EXPECT_EQ(s->waitingExecutesCount(), 0);
    EXPECT_TRUE(events.empty());
    release = true;
    // Joined before the lock is taken here, and before the flags the thread refers to go out of
    // scope.
    sync.join();

    // Held by the main thread itself (an import on this thread): the pass runs.
    std::lock_guard lock(facade->syncProcessLock());
    part->onScheduledTransactionsHandlerTimer();
    // The lock turns away other threads but not its own holder. All three occurrences are found
    // now, so the skipped turn only delayed them.
    EXPECT_EQ(s->waitingExecutesCount(), 3);
}

TEST_F(ScheduledPassTest, ASeriesOfThreeInstalmentsCountsThreeAndIsLeftAloneAfterThreeSkips)
{
    ScheduledTransactionFields f = monthly(monthsAgo(6));
    f.installments = 3;
    auto s = create(TalloraManagerST::Kind::Withdraw, f);
    part->onScheduledTransactionsHandlerTimer();
    // Monthly from six months back, more than three dates have passed, but the number of
    // instalments caps the count.
    EXPECT_EQ(s->waitingExecutesCount(), 3);
    EXPECT_EQ(s->executeDate(), OptionalDate(s->nextExecuteDateAfterFirstExecuteDate(3)));
    // Each skip moves one occurrence from waiting to executed without making a transaction, so
    // three skips use up the series.
    for (int i = 0; i < 3; ++i)
        part->skipScheduleTransaction(s);
    EXPECT_EQ(s->executesCount(), 3);
    EXPECT_EQ(s->waitingExecutesCount(), 0);
    events.clear();
    // The executed count has reached the number of instalments, so later dates are no longer
    // counted however much time goes by.
    part->onScheduledTransactionsHandlerTimer();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(s->waitingExecutesCount(), 0);
}

TEST_F(ScheduledPassTest, SkippingAheadMovesTheSeriesOnAndRecordsTheSkippedDate)
{
    const Date first = CalendarHelper::currentCalendar().dateByAddingUnit(CalendarUnitDay, 10, Date::now());
    auto s = create(TalloraManagerST::Kind::Withdraw, monthly(first));
    // Nothing is waiting yet, so the skip applies to the coming occurrence: number 0 is recorded
    // as dealt with and the series moves to number 1.
    part->skipScheduleTransaction(s);
    EXPECT_EQ(s->executeDate(), OptionalDate(s->nextExecuteDateAfterFirstExecuteDate(1)));
    ASSERT_EQ(s->executedTransactionsDatesArray().size(), 1u);
    EXPECT_EQ(s->executedTransactionsDatesArray()[0], first);
    EXPECT_EQ(s->executesCount(), 1);
    EXPECT_EQ(eventNamesFor(s).back(), ScheduledTransactionChanged);
}

TEST_F(ScheduledPassTest, ExecutingWithTheCheckAnswersTheTransactionAnotherDeviceMade)
{
    auto s = create(TalloraManagerST::Kind::Withdraw, monthly(monthsAgo(1, 1)));
    part->onScheduledTransactionsHandlerTimer();
    auto elsewhere = facade->dataAccessor()->createWithdrawTransactionForAccount(account, QStringLiteral("Rent"), QString(), QStringLiteral("USD"),
                                                                                 50, 1, 50, 0, s->firstWaitingExecuteDate());
    // Takes the identifier this schedule would use next, as a device that had already executed the
    // same occurrence would have done.
    elsewhere->setGID(s->nextTransactionGID());
    // With the check on, the transaction found is returned and nothing is made. The counters stay
    // as they were, so finding it does not yet book the occurrence.
    EXPECT_EQ(part->executeScheduledTransaction(s, true), std::static_pointer_cast<SyncObject>(elsewhere));
    EXPECT_EQ(s->executesCount(), 0);
    EXPECT_EQ(s->waitingExecutesCount(), 2);

    // Executing all of them books that one and pays the next under the next identifier.
    s->setAutoPay(true);
    part->executeAllWaitingScheduledTransactions(s);
    EXPECT_EQ(s->executesCount(), 2);
    EXPECT_EQ(s->waitingExecutesCount(), 0);
    auto paid = facade->fetchHelper()->fetchSyncObjectWithGID(s->GID() + QStringLiteral("-0-1"));
    ASSERT_TRUE(paid);
    // Two occurrences are booked but only one transaction was produced here; the one from
    // elsewhere lacks the flag that producedBy looks for.
    EXPECT_EQ(producedBy(account).size(), 1u);
}

TEST_F(ScheduledPassTest, AFailedExecutionLeavesItsOccurrencesWaiting)
{
    ScheduledTransactionFields f = monthly(monthsAgo(1, 1));
    f.currencyName = QStringLiteral("ZZZ");  // no rate to the account's currency
    f.autoPay = true;
    auto s = create(TalloraManagerST::Kind::Withdraw, f);
    part->onScheduledTransactionsHandlerTimer();
    EXPECT_TRUE(producedBy(account).empty());
    // Counting comes before paying, and a payment that fails takes nothing off the count, so both
    // occurrences can still be executed later.
    EXPECT_EQ(s->waitingExecutesCount(), 2);
    EXPECT_EQ(s->executesCount(), 0);
}

TEST_F(ScheduledPassTest, AStoredScheduleWithoutAValidPeriodIsPassedOverNotLoopedOn)
{
    auto s = create(TalloraManagerST::Kind::Withdraw, monthly(monthsAgo(2)));
    // Goes past the check that refuses such a period on create and update. With steps of length
    // zero, a loop looking for the first date after now would never end.
    s->setDuration(0);  // as data from elsewhere could hold it
    part->onScheduledTransactionsHandlerTimer();
    EXPECT_EQ(s->waitingExecutesCount(), 0);
    EXPECT_TRUE(events.empty());
}

TEST_F(ScheduledPassTest, TheTotalIsTheSumOverEveryScheduledTransaction)
{
    auto a = create(TalloraManagerST::Kind::Withdraw, monthly(monthsAgo(2, 1)));
    ScheduledTransactionFields f = monthly(monthsAgo(1, 1), 30);
    f.account = other;
    auto b = create(TalloraManagerST::Kind::Deposit, f);
    part->onScheduledTransactionsHandlerTimer();
    // Searched from the back because only the last announcement has to hold the final total,
    // however many came before it.
    auto last = std::find_if(events.rbegin(), events.rend(),
                             [](const auto& e) { return e.first == ScheduledTransactionWaitingExecutesTotalCountChanged; });
    ASSERT_NE(last, events.rend());
    // Three occurrences of the first schedule and two of the second, on different accounts, make
    // 5.
    EXPECT_EQ(objectValue(last->second).toLongLong(), 5);
    EXPECT_EQ(a->waitingExecutesCount() + b->waitingExecutesCount(), 5);
}

TEST_F(ScheduledPassTest, ALoanWithAPaymentPlanPaysItsDueInstalments)
{
    auto principal = facade->createCategoryForUser(user, QStringLiteral("Loan principal"), QString(), nullptr, 1);
    auto interest = facade->createCategoryForUser(user, QStringLiteral("Loan interest"), QString(), nullptr, 1);
    const Date start = monthsAgo(4);
    const Date firstDue = monthsAgo(3, 1);
    // Sum, term, rate and dates are given again to the loan below and must agree with it, or the
    // plan and the loan's schedule would not match.
    const auto items = LoanAccount::generatePaymentPlan(1200, 12, 12, start, firstDue, QStringLiteral("USD"), &context());
    auto loan = facade->createLoanAccountForUser(user, QStringLiteral("Car loan"), QString(), 1200, QStringLiteral("USD"), 0, -1, false, false, {},
                                                 true, QStringLiteral("car"), {}, std::nullopt, false, 12, 12, start, firstDue, account, principal,
                                                 interest, QStringLiteral("Bank"), 0, QString(), items, nullptr, true);
    ASSERT_TRUE(loan);
    auto schedule = std::dynamic_pointer_cast<ScheduledTransferTransactionHandler>(loan->scheduledTransferTransactionHandler());
    ASSERT_TRUE(schedule);
    // Lets the one-second timer start the pass, so the loan's schedule is reached without calling
    // the part directly.
    clock->advance(1.5);
    EXPECT_EQ(schedule->executesCount(), 4);
    EXPECT_EQ(schedule->waitingExecutesCount(), 0);
    int paid = 0;
    // The schedule's counters alone would not show that the plan was kept up to date, so its paid
    // items are counted too: the first due date and three monthly steps give 4.
    for (const auto& item : loan->paymentPlan()->paymentPlanItems())
        paid += item->paid() ? 1 : 0;
    EXPECT_EQ(paid, 4);
    EXPECT_EQ(producedBy(account).size(), 4u);
    // Includes the loan because an instalment changes the balance on both sides.
    testsupport::expectBalancesMatchRecompute({account, loan});
}

} // namespace

// The executed dates are kept as texts; every form a store or another device
// may hold reads back as the same moment, and a text that is no number is left out.
TEST_F(ScheduledPassTest, ExecutedDatesReadBackFromEveryTextForm)
{
    auto s = create(TalloraManagerST::Kind::Withdraw, monthly(monthsAgo(1, 1)));
    // A quarter second has an exact binary form, so the date can be compared for equality after
    // its trip through text.
    const Date a = Date(1924000000.25), b = Date(1926000000);
    s->setExecutedTransactionsDatesArray({a, b});
    EXPECT_EQ(s->executedTransactionsDatesArray(), (std::vector<Date>{a, b}));
    struct Case {
        const char* text;
        std::optional<double> seconds;
    };
    const Case cases[] = {
        {"1924000000.25", 1924000000.25}, {"1.924e9", 1.924e9}, {" 1924000000", 1924000000}, {"+1924000000", 1924000000},
        {"1924000000\u00a0", 1924000000}, {"soon", std::nullopt}, {"", std::nullopt},
    };
    for (const Case& c : cases) {
        // Writes the list past the setter, which would store its own form of the number, so that
        // the reader meets each foreign text as it is.
        s->setValueForKey(QStringLiteral("executedTransactionsDatesArray"), QVariant(QStringList{QString::fromUtf8(c.text)}));
        const auto read = s->executedTransactionsDatesArray();
        if (c.seconds) {
            // Stops the test here if the text was dropped, since front() on an empty list is
            // undefined.
            ASSERT_EQ(read.size(), 1u) << c.text;
            EXPECT_EQ(read.front(), Date(*c.seconds)) << c.text;
        } else {
            EXPECT_TRUE(read.empty()) << c.text;
        }
    }
}
