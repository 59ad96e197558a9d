// Loan accounts: the plan, the instalment transfer, items marked paid by
// their dates, editing, plan deletion and re-planning.
#include "LifecycleFixture.h"

#include "core/foundation/DateHelper.h"
#include "core/model/LoanAccount.h"
#include "core/model/Payee.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/DateExtensions.h"
#include "platform/store/FetchRequest.h"

#include <cmath>

using namespace lifecycle_test;

namespace {

using Items = std::vector<std::shared_ptr<PaymentPlanItem>>;

// Prepares a loan whose first four due dates have passed, together with the paying account,
// categories and payee it needs. Tests build items with plan() and hand them to createLoan() or
// editLoan(), which fill in the long argument lists and leave open what the tests vary.
class LoanAccountTest : public LifecycleFixture {
protected:
    void SetUp() override
    {
        LifecycleFixture::SetUp();
        // Four monthly instalments lie in the past, the fifth ten days ahead.
        const Date noon = Date(dateToday(Date::now()).timeIntervalSince1970() + 12 * 3600);
        // On 15 June, ten days ahead is 25 June, and four months back makes the first due date 25
        // February. The items of February to May are then past and the one of 25 June is still to
        // come. Deriving the dates from today keeps this split whenever the tests run.
        firstDue = DateHelper::dateWithStartDate(dateByAddingDays(noon, 10), CalendarUnitMonth, -4);
        start = dateByAddingDays(firstDue, -30);
        payer = cash(QStringLiteral("Cheques"), 5000);
        principal = facade->createCategoryForUser(user, QStringLiteral("Loan principal"), QString(), nullptr, 1);
        interest = facade->createCategoryForUser(user, QStringLiteral("Loan interest"), QString(), nullptr, 1);
        // Exists before any loan does, so that a loan naming this payee should find it and
        // announce no new one.
        bank = facade->createPayeeForUser(user, QStringLiteral("Bank"));
        // The account, categories and payee above may have been announced; the tests count from an
        // empty list.
        events.clear();
    }
    // Makes new items in the context on each call. They belong to no plan until a loan is created
    // or edited with them, and a test may change them before that.
    Items plan(double amount = 1000, double apr = 12, int months = 12)
    {
        return LoanAccount::generatePaymentPlan(amount, apr, months, start, firstDue, QStringLiteral("USD"), &context());
    }
    // The default payee name has spaces around it, so the tests that use it also check the
    // trimming. The arguments given and planId are for a loan whose schedule and plan already
    // exist; registerPast decides whether the past instalments count as paid or are left for the
    // transfer.
    std::shared_ptr<LoanAccount> createLoan(const Items& items, bool registerPast, const std::shared_ptr<TLAccount>& from,
                                            const QString& payeeName = QStringLiteral("  Bank "),
                                            const std::shared_ptr<ScheduledTransactionHandler>& given = nullptr,
                                            const QString& planId = QString())
    {
        return facade->createLoanAccountForUser(user, QStringLiteral("Car loan"), QStringLiteral("desc"), 1000, QStringLiteral("USD"), 0, -1,
                                                false, false, {}, true, QStringLiteral("car"), {}, std::nullopt, false, 12, 12, start,
                                                firstDue, from, principal, interest, payeeName, 0, planId, items, given, registerPast);
    }
    // Changes the name, the rate (10 instead of 12) and the plan type along with the amount, so
    // that an edit can be told from the values createLoan() sets. An absent items list and an
    // empty one are different arguments.
    std::shared_ptr<TLAccount> editLoan(const std::shared_ptr<TLAccount>& loan, double amount,
                                        const std::optional<Items>& items, const std::shared_ptr<TLCategory>& interestCategory,
                                        const std::shared_ptr<TLAccount>& from, const QString& payeeName)
    {
        return facade->editLoanAccount(loan, QStringLiteral("Car loan 2"), QStringLiteral("desc"), amount, QStringLiteral("USD"), 0, -1,
                                       false, false, {}, true, QStringLiteral("car"), {}, std::nullopt, false, 10, 12, start, firstDue,
                                       from, principal, interestCategory, payeeName, 1, items, false, false);
    }

    Date firstDue, start;
    std::shared_ptr<TLAccount> payer;
    std::shared_ptr<TLCategory> principal, interest;
    std::shared_ptr<Payee> bank;
};

} // namespace

TEST_F(LoanAccountTest, ALoanOf1000At12PercentOver12MonthsHasItsPlanAndItsMonthlyInstalmentTransfer)
{
    const Items items = plan();
    ASSERT_EQ(items.size(), 12u);
    // At 1 % a month, 1000 * 0.01 / (1 - 1.01^-12) is 88.849, so 88.85 after rounding to cents.
    // The rounding adds up over the months and is settled in the last instalment, hence its wider
    // tolerance.
    double principalSum = 0;
    for (const auto& i : items) {
        // The last instalment is what is left plus its interest.
        EXPECT_NEAR(i->paymentAmount(), 88.85, i == items.back() ? 0.0101 : 0.001);
        EXPECT_NEAR(i->principalAmount() + i->interestAmount(), i->paymentAmount(), 0.0051);
        principalSum += i->principalAmount();
    }
    // The principal parts must add up to the whole loan, or a balance would remain after the last
    // instalment.
    EXPECT_NEAR(principalSum, 1000.0, 0.005);
    // 1000 * 12 % / 12 = 10, which leaves 78.85 of the first instalment for the principal.
    EXPECT_NEAR(items[0]->interestAmount(), 10.0, 0.001); // a month at 12 % a year

    // Taken inside the observer because only there can the state at the moment of the announcement
    // be seen; after createLoan() returns, a later save could hide a wrong order.
    bool savedWhenAnnounced = false;
    int probe = 0;
    TalloraManager::addObserver(&probe, QStringLiteral("New account created"),
                                [&](const Notification&) { savedWhenAnnounced = !context().hasChanges(); });
    auto loan = createLoan(items, false, payer);
    TalloraManager::removeObserver(&probe);
    ASSERT_TRUE(loan);

    // The account: -principal, limited to the principal, saved before it is announced.
    EXPECT_DOUBLE_EQ(loan->openingBalance().value_or(0), -1000);
    EXPECT_DOUBLE_EQ(loan->creditLimit().value_or(0), 1000);
    // The balance stays at -1000 although four items get marked as paid: the mark alone books no
    // money.
    EXPECT_DOUBLE_EQ(loan->ballance(), -1000);
    EXPECT_TRUE(savedWhenAnnounced);

    // The plan.
    auto p = loan->paymentPlan();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->loanAccount(), loan);
    EXPECT_DOUBLE_EQ(p->principalAmount(), 1000);
    EXPECT_DOUBLE_EQ(p->apr(), 12);
    EXPECT_EQ(p->durationMonths(), 12);
    EXPECT_EQ(p->startDate(), start);
    EXPECT_EQ(p->firstDueDate(), firstDue);
    EXPECT_EQ(p->accountPayments(), payer);
    EXPECT_EQ(p->categoryPrincipal(), principal);
    EXPECT_EQ(p->categoryInterest(), interest);
    EXPECT_EQ(p->payee(), bank); // the trimmed name finds the existing payee
    EXPECT_EQ(p->paymentPlanItemsCount(), 12u);

    // Past instalments are paid; the transfer starts at the fifth with 8 to go.
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(items[i]->paid(), i < 4) << i;
    // One call and no more: the four past instalments are skipped by moving the start, not by
    // making transfers for them.
    ASSERT_EQ(scheduled->calls.size(), 1u);
    const ScheduledTransferCall& c = scheduled->calls[0];
    EXPECT_EQ(c.from, payer);
    EXPECT_EQ(c.to, loan);
    EXPECT_TRUE(c.repeatable);
    // Index 4 is the fifth item, the first whose date is still ahead; 12 - 4 = 8 instalments
    // remain.
    EXPECT_EQ(c.executeDate, *items[4]->date());
    EXPECT_EQ(c.duration, 1);
    EXPECT_EQ(c.durationUnits, 8);
    EXPECT_EQ(c.installments, 8);
    EXPECT_EQ(c.desc, QStringLiteral("Loan payment"));
    EXPECT_EQ(c.payeeName, QStringLiteral("Bank"));
    EXPECT_EQ(c.categories, (std::vector<std::shared_ptr<TLCategory>>{principal, interest}));
    // The amounts stand in the same order as the categories above, principal and then interest; a
    // swap would book each part under the other's category.
    EXPECT_EQ(c.money, (std::vector<double>{items[4]->principalAmount(), items[4]->interestAmount()}));
    // The whole is negative since it leaves the paying account, while its two parts above are
    // positive.
    EXPECT_DOUBLE_EQ(c.amount, -items[4]->paymentAmount());
    EXPECT_EQ(c.currency, QStringLiteral("USD"));
    EXPECT_DOUBLE_EQ(c.fee, 0);
    EXPECT_TRUE(c.autoPay);
    EXPECT_TRUE(c.notes.isEmpty());
    EXPECT_TRUE(c.tags.isEmpty());

    // The schedule belongs to the loan and points at the plan.
    auto schedule = loan->scheduledTransferTransactionHandler<ScheduledTransactionHandler>();
    ASSERT_TRUE(schedule);
    // Loan, plan and recorded call must all share one handler object, so that later changes to the
    // schedule are seen from both the loan and the plan.
    EXPECT_EQ(schedule, c.made);
    EXPECT_EQ(p->scheduledTransferTransaction(), schedule);

    // Announced once each, the schedule's own inner event held back; the
    // plan goes to the change recorder, never on the bus.
    EXPECT_EQ(eventNamesFor(loan), (std::vector<QString>{"New account created", "Account info changed"}));
    EXPECT_EQ(eventNamesFor(schedule), (std::vector<QString>{"Scheduled transaction created"}));
    EXPECT_EQ(countOf(QStringLiteral("Payee created")), 0);
    EXPECT_EQ(countOf(QStringLiteral("PaymentPlan created")), 0);
    // The plan's notification is handed straight to the sync part, so it is looked for in that
    // list and not in events.
    ASSERT_EQ(sync->recorded.size(), 1u);
    EXPECT_EQ(sync->recorded[0].name, QStringLiteral("PaymentPlan created"));
    EXPECT_EQ(sync->recorded[0].object, p);

    // Its due count is updated at once, the scheduled pass runs a second later.
    EXPECT_EQ(scheduled->waitingCountUpdates, (std::vector<std::shared_ptr<ScheduledTransactionHandler>>{schedule}));
    // Read first because only the increase matters. The clock then moves to 0.9 s, just short of
    // the second, and to 1.1 s, just past it, which pins the delay from both sides without any
    // waiting.
    const int passes = scheduled->passes;
    clock->advance(0.9);
    EXPECT_EQ(scheduled->passes, passes);
    clock->advance(0.2);
    EXPECT_EQ(scheduled->passes, passes + 1);

    // All of it reached the store.
    EXPECT_FALSE(context().hasChanges());
}

// With past instalments registered, none is marked as paid by its date. The transfer covers all 12
// from the first due date, four months back, instead of the remaining 8.
TEST_F(LoanAccountTest, RegisteringPastInstalmentsStartsTheTransferAtTheFirstDueDate)
{
    const Items items = plan();
    auto loan = createLoan(items, true, payer);
    ASSERT_TRUE(loan);
    for (const auto& i : items)
        EXPECT_FALSE(i->paid());
    ASSERT_EQ(scheduled->calls.size(), 1u);
    EXPECT_EQ(scheduled->calls[0].executeDate, firstDue);
    EXPECT_EQ(scheduled->calls[0].installments, 12);
    // The amounts come from the first item here, since the parts differ from month to month even
    // when the instalment stays the same.
    EXPECT_EQ(scheduled->calls[0].money, (std::vector<double>{items[0]->principalAmount(), items[0]->interestAmount()}));
}

TEST_F(LoanAccountTest, WithoutAPayingAccountNoScheduleIsMadeUnlessOneIsGiven)
{
    // No paying account and an empty payee name: the loan and its plan are still made, but with
    // neither a schedule nor a payee.
    auto loan = createLoan(plan(), false, nullptr, QString());
    ASSERT_TRUE(loan);
    EXPECT_TRUE(scheduled->calls.empty());
    EXPECT_FALSE(loan->scheduledTransferTransactionHandler());
    EXPECT_EQ(countOf(QStringLiteral("Scheduled transaction created")), 0);
    EXPECT_FALSE(loan->paymentPlan()->payee());
    EXPECT_TRUE(scheduled->waitingCountUpdates.empty());

    // A sync record brings its plan and its schedule along.
    auto given = std::dynamic_pointer_cast<ScheduledTransactionHandler>(
        facade->dataAccessor()->createManagedObject(QStringLiteral("ScheduledTransferTransactionHandler")));
    // Stands for a plan that arrived before its loan. It is saved under its id so that
    // createLoan() can find it by that id; the items list passed below is empty.
    auto existingPlan = facade->dataAccessor()->createManagedObject<PaymentPlan>();
    existingPlan->setGID(QStringLiteral("plan-from-sync"));
    facade->saveData();
    events.clear();
    auto synced = createLoan({}, false, nullptr, QStringLiteral("New bank"), given, QStringLiteral("plan-from-sync"));
    ASSERT_TRUE(synced);
    // The same object must come back: a second plan under the loan would leave the existing one
    // without an account.
    EXPECT_EQ(synced->paymentPlan(), existingPlan);
    EXPECT_EQ(synced->scheduledTransferTransactionHandler(), given);
    EXPECT_EQ(existingPlan->scheduledTransferTransaction(), given);
    // The given handler is linked as it is, so nothing is asked of the scheduled part, yet the
    // handler is announced like a new one.
    EXPECT_TRUE(scheduled->calls.empty());
    EXPECT_EQ(eventNamesFor(given), (std::vector<QString>{"Scheduled transaction created"}));
    // The new payee is announced before the account.
    const auto names = eventNames();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), QStringLiteral("Payee created"));
    ASSERT_TRUE(existingPlan->payee());
    EXPECT_EQ(existingPlan->payee()->name(), QStringLiteral("New bank"));
}

TEST_F(LoanAccountTest, EditingKeepsAnExistingScheduleAndReplacesTheItems)
{
    const Items items = plan();
    auto loan = createLoan(items, false, payer);
    ASSERT_TRUE(loan);
    // Schedule and plan are held from before the edit so that the checks below can tell a kept
    // object from a replacement with equal values.
    auto schedule = loan->scheduledTransferTransactionHandler();
    auto p = loan->paymentPlan();
    // Counts the first plan's items before the new ones exist. Generating the replacement adds 12,
    // so the count can return to this number only if the edit deletes the 12 old ones.
    const size_t itemsBefore = context().fetch<PaymentPlanItem>(FetchRequest(QStringLiteral("PaymentPlanItem"))).size();
    // All three records are emptied so that what they hold afterwards comes from the edit.
    scheduled->calls.clear();
    sync->recorded.clear();
    events.clear();

    const Items replanned = LoanAccount::generatePaymentPlan(800, 10, 12, start, firstDue, QStringLiteral("USD"), &context());
    // Passes no interest category and an unknown payee with spaces around its name, to reach the
    // fallback and the creation of a payee.
    auto edited = editLoan(loan, 800, replanned, nullptr, payer, QStringLiteral(" Credit union "));
    EXPECT_EQ(edited, loan);
    EXPECT_EQ(loan->name(), QStringLiteral("Car loan 2"));
    EXPECT_DOUBLE_EQ(loan->openingBalance().value_or(0), -800);
    EXPECT_DOUBLE_EQ(loan->creditLimit().value_or(0), 800);
    EXPECT_DOUBLE_EQ(p->principalAmount(), 800);
    EXPECT_DOUBLE_EQ(p->apr(), 10);
    EXPECT_EQ(p->planType(), 1);
    // No interest category given: the expense Other category.
    ASSERT_TRUE(facade->getExpenseOthersCategory());
    EXPECT_EQ(p->categoryInterest(), facade->getExpenseOthersCategory());
    // The items are replaced, the old ones gone from the store.
    EXPECT_EQ(p->paymentPlanItemsCount(), 12u);
    // Together with the count of 12 this shows that the plan holds the new items and none of the
    // old.
    for (const auto& i : p->paymentPlanItems())
        EXPECT_NE(std::find(replanned.begin(), replanned.end(), i), replanned.end());
    EXPECT_EQ(context().fetch<PaymentPlanItem>(FetchRequest(QStringLiteral("PaymentPlanItem"))).size(), itemsBefore);
    // Editing marks nothing paid by its date and keeps the schedule.
    for (const auto& i : replanned)
        EXPECT_FALSE(i->paid());
    // A paying account was passed again, but the loan already has a schedule, so no second
    // transfer may be asked for.
    EXPECT_TRUE(scheduled->calls.empty());
    EXPECT_EQ(loan->scheduledTransferTransactionHandler(), schedule);

    // A new payee is announced; the edit then; the plan goes to the recorder.
    ASSERT_TRUE(p->payee());
    EXPECT_EQ(p->payee()->name(), QStringLiteral("Credit union"));
    EXPECT_EQ(eventNames(), (std::vector<QString>{"Payee created", "Account info changed"}));
    ASSERT_EQ(sync->recorded.size(), 1u);
    EXPECT_EQ(sync->recorded[0].name, QStringLiteral("PaymentPlan changed"));
    EXPECT_FALSE(context().hasChanges());

    // A deleted account is left alone.
    loan->setName(QStringLiteral("kept"));
    facade->saveData();
    // The pointer stays usable after the deletion, so the edit receives an object marked as
    // deleted and not a null.
    context().deleteObject(loan);
    events.clear();
    editLoan(loan, 1, std::nullopt, interest, payer, QString());
    EXPECT_TRUE(events.empty());
}

TEST_F(LoanAccountTest, EditingALoanWithoutScheduleMakesOneFromTheFirstUnpaidItem)
{
    // Without a paying account the loan gets no schedule, which is the state the edit has to
    // complete.
    auto loan = createLoan(plan(), false, nullptr);
    ASSERT_TRUE(loan);
    events.clear();
    Items items = plan();
    // The third and fourth items are past as well but stay unpaid. The transfer must therefore
    // start at the third and cover 12 - 2 = 10, which shows that an edit goes by the paid mark and
    // not by the date.
    items[0]->setPaid(true);
    items[1]->setPaid(true);
    editLoan(loan, 1000, items, interest, payer, QStringLiteral("Bank"));
    ASSERT_EQ(scheduled->calls.size(), 1u);
    EXPECT_EQ(scheduled->calls[0].executeDate, *items[2]->date());
    EXPECT_EQ(scheduled->calls[0].installments, 10);
    auto schedule = loan->scheduledTransferTransactionHandler<ScheduledTransactionHandler>();
    ASSERT_TRUE(schedule);
    EXPECT_EQ(loan->paymentPlan()->scheduledTransferTransaction(), schedule);
    // A schedule made by an edit gets its due count updated just as one made with a new loan does.
    EXPECT_EQ(scheduled->waitingCountUpdates, (std::vector<std::shared_ptr<ScheduledTransactionHandler>>{schedule}));
    // The account's edit first, then the schedule; the inner post is held back.
    EXPECT_EQ(eventNames(), (std::vector<QString>{"Account info changed", "Scheduled transaction created"}));
}

TEST_F(LoanAccountTest, DeletingAPlanAnnouncesItAndTakesItsItemsAlong)
{
    auto loan = createLoan(plan(), false, payer);
    // Both are fetched before the deletion because the loan no longer leads to its plan
    // afterwards, and the schedule has to be checked on its own.
    auto p = loan->paymentPlan();
    auto schedule = loan->scheduledTransferTransactionHandler();
    events.clear();
    facade->deletePaymentPlan(p);
    EXPECT_EQ(eventNames(), (std::vector<QString>{"PaymentPlan deleted"}));
    EXPECT_EQ(events[0].second, p);
    EXPECT_FALSE(loan->paymentPlan());
    // This loan's plan is the only one in the store, so an empty fetch means that all its items
    // went with it.
    EXPECT_TRUE(context().fetch<PaymentPlanItem>(FetchRequest(QStringLiteral("PaymentPlanItem"))).empty());
    // Deleting the plan does not delete the transfer: the schedule outlives it.
    EXPECT_FALSE(schedule->isDeleted());
    // The deletion saves by itself, unlike the re-planning tested next.
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(LoanAccountTest, ReplanningSpreadsWhatIsLeftOverTheUnpaidInstalments)
{
    const Items items = plan();
    auto loan = createLoan(items, false, payer);
    auto p = loan->paymentPlan();
    auto schedule = loan->scheduledTransferTransactionHandler<ScheduledTransactionHandler>();
    ASSERT_TRUE(schedule);
    // Paid so far: the four past instalments' principal parts.
    double paid = 0;
    for (size_t i = 0; i < 4; ++i)
        paid += items[i]->principalAmount();
    // Sets the balance as if the four paid instalments had been booked. Their principal parts come
    // to about 320, so about 680 is left to spread over eight instalments.
    loan->setOpeningBalance(-1000 + paid);
    events.clear();

    facade->updateScheduledTransactionAndPaymentPlanForLoanAccount(loan);
    auto now = p->paymentPlanItems();
    ASSERT_EQ(now.size(), 12u);
    // The plan's items are put in date order first, because the comparisons below go by index.
    // Each item must have a date, as the comparison dereferences it.
    std::sort(now.begin(), now.end(), [](const auto& a, const auto& b) { return *a->date() < *b->date(); });
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(now[i], items[i]); // the paid ones stay
    double left = 0;
    for (size_t i = 4; i < 12; ++i) {
        EXPECT_FALSE(now[i]->paid());
        EXPECT_GT(now[i]->paymentAmount(), 0);
        left += now[i]->principalAmount();
    }
    // The new principal parts must pay off exactly what the balance still shows, with half a cent
    // allowed for rounding.
    EXPECT_NEAR(left, 1000 - paid, 0.005);
    // The first re-planned instalment keeps the due date of the one it replaces, so the monthly
    // rhythm goes on.
    EXPECT_EQ(now[4]->date(), items[4]->date());
    // The unpaid items are replaced, not altered; the vector still holds the old objects, so their
    // deleted mark can be read.
    for (size_t i = 4; i < 12; ++i)
        EXPECT_TRUE(items[i]->isDeleted());

    // The schedule now pays the first re-planned instalment's two parts.
    auto lines = schedule->categoriesAssigments();
    ASSERT_EQ(lines.size(), 2u);
    // Sorted by number so that the check does not depend on the order in which the lines are
    // returned; principal comes first and interest second.
    std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a->assigmentNumber() < b->assigmentNumber(); });
    EXPECT_EQ(lines[0]->category(), principal);
    EXPECT_DOUBLE_EQ(lines[0]->storedAmount(), now[4]->principalAmount());
    EXPECT_EQ(lines[1]->category(), interest);
    EXPECT_DOUBLE_EQ(lines[1]->storedAmount(), now[4]->interestAmount());
    // Nothing announced, nothing saved: the caller saves.
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(context().hasChanges());
}

TEST_F(LoanAccountTest, WithoutTheScheduledPartTheLoanStillGetsItsScheduleAndAnInstalmentIsPaidThroughATransfer)
{
    FacadeSubsystems::setScheduledTransactions(nullptr);
    payer->setClearTransactionOnCreation(true);
    const Items items = plan();
    auto loan = createLoan(items, false, payer);
    ASSERT_TRUE(loan);
    auto schedule = loan->scheduledTransferTransactionHandler<ScheduledTransactionHandler>();
    ASSERT_TRUE(schedule);
    EXPECT_EQ(schedule->entity()->name(), QStringLiteral("ScheduledTransferTransactionHandler"));
    EXPECT_EQ(schedule->account(), payer);
    EXPECT_EQ(schedule->valueForKey(QStringLiteral("recipientAccount")).value<ObjectPtr>(), ObjectPtr(loan));
    EXPECT_EQ(schedule->desc(), QStringLiteral("Loan payment"));
    EXPECT_EQ(schedule->payee(), bank);
    EXPECT_EQ(loan->paymentPlan()->scheduledTransferTransaction(), schedule);
    // Reads the schedule's lines anew at each call, so the same helper shows the split before and
    // after the payment. It returns them in the order of their numbers, which lets a whole split
    // be compared at once.
    auto split = [&] {
        auto lines = schedule->categoriesAssigments();
        std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a->assigmentNumber() < b->assigmentNumber(); });
        std::vector<std::pair<std::shared_ptr<TLCategory>, double>> out;
        for (const auto& l : lines)
            out.emplace_back(l->category(), l->storedAmount());
        return out;
    };
    using Split = std::vector<std::pair<std::shared_ptr<TLCategory>, double>>;
    // The four past items are marked as paid, so the schedule starts with the parts of the fifth.
    EXPECT_EQ(split(), (Split{{principal, items[4]->principalAmount()}, {interest, items[4]->interestAmount()}}));
    // Without the scheduled part there is no inner post to hold back, and the schedule is still
    // announced once, between the account and its change.
    EXPECT_EQ(eventNames(), (std::vector<QString>{"New account created", "Scheduled transaction created", "Account info changed"}));
    EXPECT_FALSE(context().hasChanges());

    // The next instalment, paid by a transfer made for the schedule: it is
    // marked paid, the schedule carries the one after it, and the loan's
    // balance rises by the principal part.
    const Date today = Date::now();
    // Passing the schedule is what ties this transfer to the plan. It is dated today while the
    // item is due in ten days, so the item cannot be found by an equal date.
    auto outgoing = facade->createTransferTransactionFromAccount(payer, loan, schedule, QStringLiteral("Loan payment"), QString(),
                                                                 items[4]->paymentAmount(), 1.0, 0.0, today, today,
                                                                 {principal, interest},
                                                                 {items[4]->principalAmount(), items[4]->interestAmount()},
                                                                 QStringLiteral("Bank"), {}, QString(), {});
    ASSERT_TRUE(outgoing);
    EXPECT_TRUE(items[4]->paid());
    // One payment settles one item; the next must stay unpaid, as it is what the schedule carries
    // from now on.
    EXPECT_FALSE(items[5]->paid());
    EXPECT_EQ(split(), (Split{{principal, items[5]->principalAmount()}, {interest, items[5]->interestAmount()}}));
    // The payer loses the whole instalment, about 88.85, so 4911.15 remains.
    EXPECT_NEAR(payer->ballance(), 5000 - items[4]->paymentAmount(), 0.001);
    // The loan gains just the principal part, about 82.05, and ends near -917.95; the interest of
    // about 6.80 is a cost and repays nothing. The four items marked as paid by date did not move
    // this balance.
    EXPECT_NEAR(loan->ballance(), -1000 + items[4]->principalAmount(), 0.001);
    EXPECT_FALSE(context().hasChanges());
}
