/*
 * Exercises the creation of transfers through the facade: one call yields an outgoing and an
 * incoming transaction linked to each other, or a single transaction when money moves between
 * budgets. A helper supplies a fixed fee, split, payee, picture and tag, so a test varies just the
 * accounts, amount, rate, texts and receiving date. The fixture's observer records each event
 * together with whether the context still had unsaved changes, and the checks after a call read
 * that record for the order of events and the moment of the save. The loan tests add a payment
 * plan and a schedule whose split moves on with a payment.
 */
#include "TransfersFixture.h"
#include "tests/support/TestPictures.h"

#include "core/model/LoanAccount.h"
#include "core/model/Payee.h"
#include "core/model/Tag.h"
#include "platform/store/PersistentStore.h"

namespace {

class TransferCreateTest : public TransfersFixture {
protected:
    // The 60 and 40 of the split do not follow the amount, so a transfer of 5 still stores lines
    // that sum to 100. The blanks around the payee are cut off by the facade, which is why the
    // first test finds "Bank". With error left null, a failure shows just as an empty pointer.
    std::shared_ptr<TransferWithdrawTransaction> send(const std::shared_ptr<TLAccount>& from, const std::shared_ptr<TLAccount>& to,
                                                      double amount, std::optional<double> rate, const QString& desc = "Savings",
                                                      const Date& receive = Date::now(), Error* error = nullptr)
    {
        return facade->createTransferTransactionFromAccount(from, to, desc, "note", amount, rate, 0.5, Date::now(), receive,
                                                            {cats[0], cats[1]}, {60, 40}, " Bank ", {testsupport::jpegPicture(7, 3)}, {},
                                                            {"Moving"}, error);
    }
};

TEST_F(TransferCreateTest, TwoLinkedLegsInTheirOwnCurrenciesSavedOnce)
{
    // The rate multiplies the sent amount: 100 EUR at 1.1 gives 110 USD, so the legs hold -100 and
    // 110. Both keep the same rate and the same fee, not an inverse rate or a share of the fee.
    auto out = send(eur, usd, 100, 1.1);
    ASSERT_TRUE(out);
    auto in = out->recipientTransaction();
    ASSERT_TRUE(in);
    EXPECT_EQ(in->senderTransaction(), out);
    EXPECT_EQ(out->account(), eur);
    EXPECT_EQ(in->account(), usd);
    EXPECT_EQ(out->recipientAccount(), usd);
    EXPECT_EQ(in->senderAccount(), eur);

    EXPECT_DOUBLE_EQ(out->amount(), -100.0);
    EXPECT_DOUBLE_EQ(in->amount(), 110.0);
    EXPECT_DOUBLE_EQ(out->currencyExchangeRate(), 1.1);
    EXPECT_DOUBLE_EQ(in->currencyExchangeRate(), 1.1);
    EXPECT_DOUBLE_EQ(out->fee(), 0.5);
    EXPECT_DOUBLE_EQ(in->fee(), 0.5);
    EXPECT_DOUBLE_EQ(eur->lastUsedWithdrawFee(), 0.5);
    // The split is the same on both legs, negated on the outgoing one and
    // not converted on the incoming one.
    EXPECT_EQ(lines(out), (std::vector<double>{-60, -40}));
    // These lines sum to 100 although the leg's amount is 110. The helper sorts them by
    // assigmentNumber, so the order in which the transaction returns them does not matter.
    EXPECT_EQ(lines(in), (std::vector<double>{60, 40}));
    ASSERT_TRUE(out->payee());
    EXPECT_EQ(out->payee()->name(), QStringLiteral("Bank"));
    // Compared by pointer: the legs share one payee object, which fits the single "Payee created"
    // event expected below.
    EXPECT_EQ(in->payee(), out->payee());
    EXPECT_EQ(out->tagsNames(), QStringList{"Moving"});
    EXPECT_EQ(in->tagsNames(), QStringList{"Moving"});
    // Each leg has its own copy of the receipt.
    ASSERT_EQ(out->images().size(), 1u);
    ASSERT_EQ(in->images().size(), 1u);
    EXPECT_NE(out->images()[0], in->images()[0]);
    EXPECT_EQ(testsupport::pictureSize(in->images()[0]->imageData()), QSize(7, 3));
    EXPECT_NE(out->images()[0]->imageUrlStr(), in->images()[0]->imageUrlStr());
    EXPECT_EQ(out->checkbookNumber(), QStringLiteral(""));
    EXPECT_EQ(in->checkbookNumber(), QStringLiteral(""));
    EXPECT_EQ(out->status(), 1);
    EXPECT_EQ(in->status(), 1);

    // Not cleared: no balance events of its own.
    EXPECT_EQ(seenNames(), (std::vector<QString>{"Payee created", "Tag created", "Transaction created", "Transaction created"}));
    // The outgoing leg is announced before the incoming one. The user info is empty because no
    // schedule produced this transfer.
    EXPECT_EQ(seen[2].notification.object, out);
    EXPECT_EQ(seen[3].notification.object, in);
    EXPECT_TRUE(seen[2].notification.userInfo.isEmpty());
    // Reads the unsaved flag of each recorded event, so a save made between two announcements
    // would show up here. The probe event posted by the next check comes after the save, but that
    // check cuts it from the record again.
    expectSavedOnceAtTheEnd();
    expectEventsFlowAgain();
    expectBalancesMatchRecompute();
    EXPECT_EQ(eur->lastUsedTransferDescsHistory().size(), 1u);

    // What was saved reads back linked both ways from a store opened afresh.
    Error e;
    // A second store object and context on the same file make the legs come from what was written;
    // objects still held by the facade's context would prove nothing about the save.
    auto store = PersistentStore::open(QDir(FSHelper::applicationDataDirectory()).filePath("ipadTallora.sqlite"), TalloraDataModel::current(),
                                       PersistentStore::Mode::ReadOnly, &e);
    ASSERT_TRUE(store) << e.message.toStdString();
    ManagedObjectContext fresh(store);
    auto legs = fresh.fetch<TransferDepositTransaction>(FetchRequest("TransferDepositTransaction"));
    ASSERT_EQ(legs.size(), 1u);
    ASSERT_TRUE(legs[0]->senderTransaction());
    EXPECT_EQ(legs[0]->senderTransaction()->recipientTransaction(), legs[0]);
    EXPECT_DOUBLE_EQ(legs[0]->amount(), 110.0);
    EXPECT_DOUBLE_EQ(legs[0]->senderTransaction()->amount(), -100.0);
}

TEST_F(TransferCreateTest, IncomingLegIsRoundedToTheReceivingCurrency)
{
    // The expected value is amount times rate, rounded to the fraction digits of the receiving
    // currency: 30.305 x 1.1 = 33.3355 becomes 33.34 in USD, and 100 x 161.2345 = 16123.45 becomes
    // 16123 in JPY.
    struct Case {
        double amount;
        double rate;
        const char* currency;
        double expected;
    };
    const Case cases[] = {
        {30.305, 1.1, "USD", 33.34},     // 33.3355
        {10.0, 0.33335, "USD", 3.33},    // 3.3335 in binary is just below the half
        {100.0, 161.2345, "JPY", 16123}, // no fraction digits
        {-0.0, 1.5, "USD", 0.0},
    };
    for (const auto& c : cases) {
        // Each round gets a new receiving account, even where the name "To USD" repeats, while the
        // sender gathers the transfers of the whole table.
        auto to = account(QStringLiteral("To %1").arg(c.currency), c.currency);
        auto out = send(eur, to, c.amount, c.rate);
        ASSERT_TRUE(out);
        // EXPECT_DOUBLE_EQ takes 0.0 and -0.0 as equal, so the last case asks for a zero amount
        // and says nothing about its sign.
        EXPECT_DOUBLE_EQ(out->recipientTransaction()->amount(), c.expected) << c.amount << " x " << c.rate;
    }
    expectBalancesMatchRecompute();
}

TEST_F(TransferCreateTest, GeneratedDescriptionsForTheDefaultTextAndTheGivenOneOtherwise)
{
    // This text, built from the two account names, is recognised as the default, and each leg then
    // gets a text naming the account on its other side. A text such as "Rent share" goes unchanged
    // to both legs.
    auto generated = send(eur, usd, 5, 1.1, "Transfer from Euro to Dollar");
    ASSERT_TRUE(generated);
    EXPECT_EQ(generated->desc(), QStringLiteral("Transfer to Dollar"));
    EXPECT_EQ(generated->recipientTransaction()->desc(), QStringLiteral("Transfer from Euro"));
    auto given = send(eur, usd, 5, 1.1, "Rent share");
    EXPECT_EQ(given->desc(), QStringLiteral("Rent share"));
    EXPECT_EQ(given->recipientTransaction()->desc(), QStringLiteral("Rent share"));

    QStringList remembered;
    // The sending account remembers one text per transfer; for the generated case that is the
    // incoming leg's "Transfer from Euro", not its own "Transfer to Dollar". Sorting makes the
    // comparison independent of the order of the history.
    for (const auto& item : eur->lastUsedTransferDescsHistory())
        remembered << item->string();
    remembered.sort();
    EXPECT_EQ(remembered, (QStringList{"Rent share", "Transfer from Euro"}));
    EXPECT_TRUE(usd->lastUsedTransferDescsHistory().empty());
}

TEST_F(TransferCreateTest, SendingAccountThatClearsClearsBothLegsAndAnnouncesBothBalances)
{
    eur->setClearTransactionOnCreation(true);
    // The receiving date lies a day ahead, yet both legs come out cleared at once: the sender's
    // setting decides, and the date does not hold the incoming leg back.
    auto out = send(eur, usd, 100, 1.1, "Savings", tomorrow());
    ASSERT_TRUE(out);
    EXPECT_EQ(out->status(), 2);
    EXPECT_EQ(out->recipientTransaction()->status(), 2);
    // From an opening balance of 0 the accounts move by the leg amounts alone. The fee of 0.5 is
    // kept on the legs but not taken from the balance, which would otherwise be -100.5.
    EXPECT_DOUBLE_EQ(eur->ballance(), -100.0);
    EXPECT_DOUBLE_EQ(usd->ballance(), 110.0);
    const auto names = seenNames();
    const auto firstBalance = std::find(names.begin(), names.end(), QStringLiteral("Account ballance changed"));
    // Without a balance event the range below would cover the whole list, and its count of 2 would
    // pass without proving any order.
    ASSERT_NE(firstBalance, names.end());
    EXPECT_EQ(std::count(names.begin(), firstBalance, QStringLiteral("Transaction created")), 2);
    EXPECT_EQ(countSeen("Account ballance changed"), 2);
    expectSavedOnceAtTheEnd();
    expectBalancesMatchRecompute();

    // The receiving account's own setting plays no part.
    eur->setClearTransactionOnCreation(false);
    usd->setClearTransactionOnCreation(true);
    auto again = send(eur, usd, 10, 1.1);
    EXPECT_EQ(again->status(), 1);
    EXPECT_EQ(again->recipientTransaction()->status(), 1);
    expectBalancesMatchRecompute();
}

TEST_F(TransferCreateTest, MissingRateBetweenCurrenciesFailsAndChangesNothing)
{
    eur->setClearTransactionOnCreation(true);
    // The changed setting is saved first; left pending, it would make the later check for an
    // unchanged context fail for a reason that has nothing to do with the transfer.
    facade->saveData();
    for (std::optional<double> rate : {std::optional<double>(), std::optional<double>(0.0), std::optional<double>(-1.0)}) {
        Error error;
        EXPECT_FALSE(send(eur, usd, 100, rate, "Savings", Date::now(), &error));
        EXPECT_EQ(error.code, 2);
        EXPECT_TRUE(error.message.contains("EUR") && error.message.contains("USD")) << error.message.toStdString();
        scheduledPart->produced_.clear();
        Error scheduledError;
        // The overload that takes a schedule, here null, must refuse the same rates. Payee and tag
        // are new names, so creating them before the rate is checked would leave rows or pending
        // changes for the checks below to find.
        EXPECT_FALSE(facade->createTransferTransactionFromAccount(eur, usd, nullptr, "Savings", {}, 100, rate, 0, Date::now(), Date::now(),
                                                                  {}, {}, "New payee", {}, {}, {"New tag"}, &scheduledError));
        EXPECT_EQ(scheduledError.code, 2);
    }
    EXPECT_EQ(stored("Transaction"), 0);
    EXPECT_EQ(stored("Payee"), 0);
    EXPECT_EQ(stored("Tag"), 0);
    EXPECT_FALSE(context().hasChanges());
    EXPECT_TRUE(seen.empty());
    // A refused transfer must leave saving enabled and events flowing; otherwise later operations
    // on the same facade would go unsaved or unannounced.
    EXPECT_TRUE(facade->isDataSavingEnabled());
    expectEventsFlowAgain();
    expectBalancesMatchRecompute();

    // Between accounts of one currency a missing rate is 1.
    auto euro2 = account("Euro 2", "EUR");
    auto same = send(eur, euro2, 12.5, std::nullopt);
    ASSERT_TRUE(same);
    EXPECT_DOUBLE_EQ(same->recipientTransaction()->amount(), 12.5);
    EXPECT_DOUBLE_EQ(same->currencyExchangeRate(), 1.0);
    expectBalancesMatchRecompute();
}

TEST_F(TransferCreateTest, ScheduledTransferIsOneFrameWithTheScheduledIdentifier)
{
    // Makes both legs count towards the balances, which brings the two balance events checked
    // further down.
    eur->setClearTransactionOnCreation(true);
    auto scheduled = std::dynamic_pointer_cast<ScheduledTransactionHandler>(
        facade->dataAccessor()->createManagedObject("ScheduledTransferTransactionHandler"));
    ASSERT_TRUE(scheduled);
    scheduled->setValueForKey("recipientAccount", QVariant::fromValue(ObjectPtr(usd)));
    facade->saveData();

    auto out = facade->createTransferTransactionFromAccount(eur, usd, scheduled, "Monthly", {}, 50, 1.1, 0, Date::now(), Date::now(),
                                                            {}, {}, "Landlord", {}, QString(), {"Rent"});
    ASSERT_TRUE(out);
    // The outgoing leg takes its identifier from the schedule's own, extended by "-0-0". The flags
    // value of 1 likewise marks this leg and not the incoming one.
    EXPECT_EQ(out->GID(), scheduled->GID() + "-0-0");
    EXPECT_EQ(out->flags(), 1);
    EXPECT_NE(out->recipientTransaction()->flags(), 1);
    EXPECT_EQ(out->checkbookNumber(), QStringLiteral(""));
    // The bookkeeping is told once, with the outgoing leg; reporting the incoming leg too would
    // count one execution twice.
    ASSERT_EQ(scheduledPart->produced_.size(), 1u);
    EXPECT_EQ(scheduledPart->produced_[0], out);

    const auto names = seenNames();
    ASSERT_GE(names.size(), 5u);
    // The fifth event is posted by the fixture's scheduled part from inside the bookkeeping call,
    // so its place shows when that call happens: after both legs are announced and before the
    // balance events. Unlike in the transfer without a schedule, the tag comes ahead of the payee.
    EXPECT_EQ(std::vector<QString>(names.begin(), names.begin() + 5),
              (std::vector<QString>{"Tag created", "Payee created", "Transaction created", "Transaction created",
                                    "Scheduled transaction waiting executes count changed"}));
    // Then only the balance events, one per account.
    for (size_t i = 5; i < names.size(); ++i)
        EXPECT_TRUE(names[i].startsWith("Account ballance")) << names[i].toStdString();
    EXPECT_EQ(countSeen("Account ballance changed"), 2);
    for (const auto& s : seen) {
        if (s.notification.name == "Transaction created") {
            EXPECT_EQ(s.notification.userInfo.value("Scheduled transaction user info").value<ObjectPtr>(), scheduled);
        }
    }
    expectSavedOnceAtTheEnd();
    expectEventsFlowAgain();
    expectBalancesMatchRecompute();
}

// Pays a loan through a schedule. The plan starts with four unpaid instalments, and the schedule
// with a single line of 5 in the third category. No instalment uses that amount or category, so a
// test can tell whether the split was replaced.
class LoanPaymentTest : public TransferCreateTest {
protected:
    void SetUp() override
    {
        TransferCreateTest::SetUp();
        loan = facade->dataAccessor()->createManagedObject<LoanAccount>();
        loan->setName("Car loan");
        loan->setCurrencyName("EUR");
        user->addAccountsObject(loan);
        plan = facade->dataAccessor()->createManagedObject<PaymentPlan>();
        plan->setCategoryPrincipal(cats[0]);
        plan->setCategoryInterest(cats[1]);
        loan->setPaymentPlan(plan);
        // Inserted latest first: the instalments are taken in date order.
        items.resize(4);
        // For k = 3 the date is 4000, the principal 103, the interest 13 and the payment 110 + 6 =
        // 116, the sum of the two. Storing at index k keeps items in date order whatever order the
        // plan received them in.
        for (int k = 3; k >= 0; --k) {
            auto item = facade->dataAccessor()->createManagedObject<PaymentPlanItem>();
            item->setDate(Date(1000.0 * (k + 1)));
            item->setPrincipalAmount(100 + k);
            item->setInterestAmount(10 + k);
            item->setPaymentAmount(110 + 2 * k);
            item->setPaid(false);
            plan->addPaymentPlanItemsObject(item);
            items[k] = item;
        }
        scheduled = std::dynamic_pointer_cast<ScheduledTransactionHandler>(
            facade->dataAccessor()->createManagedObject("ScheduledTransferTransactionHandler"));
        ASSERT_TRUE(scheduled);
        scheduled->setValueForKey("recipientAccount", QVariant::fromValue(ObjectPtr(loan)));
        loan->setScheduledTransferTransactionHandler(scheduled);
        auto line = facade->dataAccessor()->createCategoryAssigmentForCategory(cats[2], 5.0, 0);
        scheduled->addCategoriesAssigmentsObject(line);
        facade->saveData();
        seen.clear();
    }
    // No categories, payee or tags are given, so the legs add no split lines to the store and no
    // payee or tag event precedes that of the plan.
    std::shared_ptr<TransferWithdrawTransaction> pay()
    {
        return facade->createTransferTransactionFromAccount(eur, loan, scheduled, "Instalment", {}, 110, 1.0, 0, Date::now(), Date::now(),
                                                            {}, {}, {}, {}, {}, {});
    }
    std::shared_ptr<LoanAccount> loan;
    std::shared_ptr<PaymentPlan> plan;
    std::vector<std::shared_ptr<PaymentPlanItem>> items;  // by date
    std::shared_ptr<ScheduledTransactionHandler> scheduled;
};

TEST_F(LoanPaymentTest, PaymentMarksTheNextInstalmentPaidAndCarriesTheFollowingOne)
{
    // With the first two paid, the payment settles items[2], and the schedule is then loaded with
    // the amounts of items[3] for its next run.
    items[0]->setPaid(true);
    items[1]->setPaid(true);
    ASSERT_TRUE(pay());
    EXPECT_TRUE(items[2]->paid());
    EXPECT_FALSE(items[3]->paid());
    std::vector<std::pair<std::shared_ptr<TLCategory>, double>> split;
    for (const auto& l : scheduled->categoriesAssigments())
        split.emplace_back(l->category(), l->storedAmount());
    ASSERT_EQ(split.size(), 2u);
    // The order of the schedule's lines is not relied on: sorting by falling amount puts the
    // principal of 103 before the interest of 13.
    std::sort(split.begin(), split.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    EXPECT_EQ(split[0], std::make_pair(cats[0], 103.0));  // principal of instalment 4
    EXPECT_EQ(split[1], std::make_pair(cats[1], 13.0));   // its interest
    EXPECT_EQ(seenNames().front(), QStringLiteral("PaymentPlan changed"));
    EXPECT_EQ(seen.front().notification.object, plan);
    EXPECT_EQ(seenNames()[1], QStringLiteral("Scheduled transaction changed"));
    EXPECT_EQ(stored("CategoryAssigment"), 2);  // the replaced line is gone
    expectSavedOnceAtTheEnd();
    expectEventsFlowAgain();
    expectBalancesMatchRecompute();
}

TEST_F(LoanPaymentTest, PayingTheLastInstalmentLeavesTheScheduleAsItWas)
{
    for (int i = 0; i < 3; ++i)
        items[i]->setPaid(true);
    facade->saveData();
    ASSERT_TRUE(pay());
    EXPECT_TRUE(items[3]->paid());
    // No unpaid instalment follows items[3], so there is nothing to load: the old line stays and
    // no schedule change is announced, though the plan still reports the payment.
    ASSERT_EQ(scheduled->categoriesAssigments().size(), 1u);
    EXPECT_EQ(scheduled->categoriesAssigments()[0]->category(), cats[2]);
    EXPECT_EQ(countSeen("PaymentPlan changed"), 1);
    EXPECT_EQ(countSeen("Scheduled transaction changed"), 0);
    expectSavedOnceAtTheEnd();
}

TEST_F(TransferCreateTest, BudgetTransferIsClearedAndCarriesNoFeeNorTags)
{
    auto food = facade->dataAccessor()->createManagedObject<Budget>();
    auto fun = facade->dataAccessor()->createManagedObject<Budget>();
    facade->saveData();
    // Unlike between accounts, this gives one transaction holding both budgets, and its amount
    // stays positive. The fee of 5 and the tag are accepted as arguments but leave no trace.
    auto t = facade->createTransferTransactionFromBudget(food, fun, "Move", "n", 40, 1.0, 5, Date::now(), {}, {"Ignored"});
    ASSERT_TRUE(t);
    EXPECT_EQ(t->budgetFrom(), food);
    EXPECT_EQ(t->budgetTo(), fun);
    EXPECT_DOUBLE_EQ(t->amount(), 40.0);
    // Passes for an absent value as well as a null one; a stored fee, even 0, would fail.
    EXPECT_FALSE(t->valueForKey("fee").isValid() && !t->valueForKey("fee").isNull());
    EXPECT_TRUE(t->tags().empty());
    EXPECT_FALSE(t->account());
    EXPECT_EQ(t->status(), 2);
    EXPECT_DOUBLE_EQ(t->currencyExchangeRate(), 1.0);
    EXPECT_EQ(seenNames(), (std::vector<QString>{"Transaction created"}));
    EXPECT_EQ(stored("Tag"), 0);
    expectSavedOnceAtTheEnd();
    expectBalancesMatchRecompute();
}

} // namespace
