/*
 * Checks what happens to balances, events and stored data when a transaction is cleared,
 * uncleared, marked reconciled or voided through the facade. Status 1 is uncleared and 2 is
 * cleared, and the balances asserted here count cleared amounts only. The tests build their
 * transactions with the fixture's helpers, run one facade call and then compare the transaction,
 * the account balances and the recorded events. Many checks read events by position, so a test
 * that goes on to a second operation calls clearEvents() first. For transfers, both legs are
 * checked, including the case where a leg has no partner yet.
 */
#include "EditingFixture.h"

namespace {

class ClearingTest : public EditingFixture {
protected:
    // The index is the position of the event since the last clearEvents(). A missing key gives an
    // invalid QVariant, which toLongLong() turns into 0, so a check for 1 or 2 fails when the old
    // status was not sent.
    QVariant statusBeforeOf(size_t index) const { return infos.at(index).value(QStringLiteral("statusBeforeChange")); }
};

TEST_F(ClearingTest, ClearingMovesTheBalanceAnnouncesTheOldStatusThenTheBalance)
{
    auto t = expense(eur, 20, 1);
    ASSERT_DOUBLE_EQ(eur->ballance(), 0.0);
    facade->clearTransaction(t);
    EXPECT_EQ(t->status(), 2);
    EXPECT_DOUBLE_EQ(eur->ballance(), -20.0);
    // Going from 0 to -20 crosses zero, so the warning about a negative balance is posted between
    // the transaction event and the plain balance event.
    EXPECT_EQ(eventNames(), (std::vector<QString>{"Transaction changed", "Account ballance become negative", "Account ballance changed"}));
    EXPECT_EQ(statusBeforeOf(0).toLongLong(), 1);
    EXPECT_TRUE(saved());

    // Clearing again: the old status is 2 and no balance moves.
    clearEvents();
    facade->clearTransaction(t);
    EXPECT_EQ(eventNames(), std::vector<QString>{"Transaction changed"});
    EXPECT_EQ(statusBeforeOf(0).toLongLong(), 2);

    // Unclearing takes it out of the balance again.
    clearEvents();
    // The balance rises from -20 to 0, so only the plain balance event follows; the old status
    // sent along is 2.
    facade->unclearTransaction(t);
    EXPECT_EQ(t->status(), 1);
    EXPECT_DOUBLE_EQ(eur->ballance(), 0.0);
    EXPECT_EQ(eventNames(), (std::vector<QString>{"Transaction changed", "Account ballance changed"}));
    EXPECT_EQ(statusBeforeOf(0).toLongLong(), 2);
    EXPECT_TRUE(saved());
}

TEST_F(ClearingTest, ALocalUsersTransactionTakesTheClearingTimeASyncingUsersKeepsItsOwn)
{
    // With syncing off, clearing replaces the creation date with the current time; with syncing
    // on, the date of 1000000 set below must survive.
    for (bool syncing : {false, true}) {
        user->setSyncEnabled(syncing);
        auto t = expense(eur, 5, 1);
        const Date old(1000000);
        t->setObjectCreationDate(old);
        // Read before the call, so that a date set by the clearing cannot lie earlier than this,
        // apart from the one second allowed below.
        const Date before = Date::now();
        facade->clearTransaction(t);
        ASSERT_TRUE(t->objectCreationDate());
        if (syncing)
            EXPECT_EQ(t->objectCreationDate()->timeIntervalSince1970(), old.timeIntervalSince1970());
        else
            EXPECT_GE(t->objectCreationDate()->timeIntervalSince1970(), before.timeIntervalSince1970() - 1);
    }
}

TEST_F(ClearingTest, ClearingATransferLegWithoutPartnerCreatesTheOtherLegUncleared)
{
    // 100 EUR at 1.23456 is 123.456 USD: the new leg books 123.46.
    auto [w, none] = transfer(eur, usd, 100, 1.23456, 1, false);
    // Set before clearing, because the new leg takes its flags from this one. The last argument of
    // transfer() left the deposit leg out, so the clearing has to create it.
    w->setFlags(1);
    facade->clearTransaction(w);
    auto d = w->recipientTransaction();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->account(), usd);
    EXPECT_EQ(d->senderTransaction(), w);
    EXPECT_DOUBLE_EQ(d->amount(), 123.46);
    EXPECT_DOUBLE_EQ(d->fee(), 0.0);
    EXPECT_EQ(d->status(), 1);
    EXPECT_EQ(d->flags(), 1);
    EXPECT_EQ(w->status(), 2);
    EXPECT_DOUBLE_EQ(eur->ballance(), -100.0);
    // The new leg has status 1, so its 123.46 does not count yet, while the cleared leg has
    // already taken 100 from the EUR account.
    EXPECT_DOUBLE_EQ(usd->ballance(), 0.0);
    const auto names = eventNames();
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], QStringLiteral("Transaction changed"));
    // The first two events are fixed by position: the change of the cleared leg, then the creation
    // of its partner. Later events, such as those for balances, are left open here.
    EXPECT_EQ(events[0].second, w);
    EXPECT_EQ(names[1], QStringLiteral("Transaction created"));
    EXPECT_EQ(events[1].second, d);
    EXPECT_TRUE(saved());
}

TEST_F(ClearingTest, ClearingEitherLegRewritesTheDefaultTextsAndLeavesThePartnerStatus)
{
    // Whichever leg is cleared, both descriptions change from the shared "between" text to their
    // own side: the withdrawal names the receiving account and the deposit names the sending one.
    for (bool fromDeposit : {false, true}) {
        auto [w, d] = transfer(eur, usd, 10, 1.0, 1);
        const QString between = transaction_editing::transferBetweenText("Euro", "Dollar");
        w->setDesc(between);
        d->setDesc(between);
        // The two legs have different pointer types, so both are cast to the base class to give
        // the conditional expression one type.
        facade->clearTransaction(fromDeposit ? std::static_pointer_cast<Transaction>(d) : std::static_pointer_cast<Transaction>(w));
        EXPECT_EQ(w->desc(), transaction_editing::transferToText("Dollar"));
        EXPECT_EQ(d->desc(), transaction_editing::transferFromText("Euro"));
        EXPECT_EQ(w->status(), fromDeposit ? 1 : 2);
        EXPECT_EQ(d->status(), fromDeposit ? 2 : 1);
        // Both rounds use the same accounts, so amounts carry over: after the second round EUR
        // still holds -10 from the first. Comparing with a fresh recomputation works for either
        // round.
        EXPECT_DOUBLE_EQ(eur->ballance(), recomputed(eur));
        EXPECT_DOUBLE_EQ(usd->ballance(), recomputed(usd));
    }
}

TEST_F(ClearingTest, UnclearingABudgetTransferPostsAndSavesWithoutBalanceEvents)
{
    // No account is passed and both budgets are null, so unclearing has no balance to move. Status
    // 2 is set and saved beforehand, which leaves the facade call a real change to store.
    auto t = facade->dataAccessor()->createTransferBudgetTransactionForBudget(nullptr, nullptr, "Move", "", 10, 1, 0, Date::now());
    t->setStatus(2);
    facade->saveData();
    facade->unclearTransaction(t);
    EXPECT_EQ(t->status(), 1);
    EXPECT_EQ(eventNames(), std::vector<QString>{"Transaction changed"});
    EXPECT_EQ(statusBeforeOf(0).toLongLong(), 2);
    EXPECT_TRUE(saved());
}

TEST_F(ClearingTest, ReconciledMarksToggleSetAndSkipNullEntries)
{
    auto a = expense(eur, 1), b = expense(eur, 2), c = expense(eur, 3);
    // Without a second argument the mark is toggled; with one it is set to that value. An event is
    // posted for each call, even for b, whose mark was already false, hence three in total.
    facade->setTransactionReconciled(a);
    EXPECT_TRUE(a->reconciled());
    facade->setTransactionReconciled(a);
    EXPECT_FALSE(a->reconciled());
    facade->setTransactionReconciled(b, false);
    EXPECT_FALSE(b->reconciled());
    EXPECT_EQ(countOf("Transaction reconcile changed"), 3);

    clearEvents();
    // The null entry is passed over without ending the loop: four entries give three events, and b
    // and c behind it are still marked.
    facade->setAllTransactionsReconciled({a, nullptr, b, c}, true);
    EXPECT_TRUE(a->reconciled() && b->reconciled() && c->reconciled());
    EXPECT_EQ(eventNames(), std::vector<QString>(3, "Transaction reconcile changed"));
    EXPECT_TRUE(saved());
    // The mark has no effect on the balance: -1 - 2 - 3 stays -6.
    EXPECT_DOUBLE_EQ(eur->ballance(), -6.0);
}

TEST_F(ClearingTest, VoidingATransferLegVoidsBothAndAnnouncesThePartnerFirst)
{
    auto [w, d] = transfer(eur, usd, 30, 1.0, 2);
    ASSERT_DOUBLE_EQ(usd->ballance(), 30.0);
    // Voiding one leg has to void the other, or money would vanish from one account only. The
    // events come in pairs of balance then transaction, first for the partner and then for the leg
    // that was passed in.
    facade->updateTransaction(w, true);
    EXPECT_TRUE(w->voidCheque());
    EXPECT_TRUE(d->voidCheque());
    EXPECT_DOUBLE_EQ(eur->ballance(), 0.0);
    EXPECT_DOUBLE_EQ(usd->ballance(), 0.0);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0], (std::pair<QString, ObjectPtr>("Account ballance changed", usd)));
    EXPECT_EQ(events[1], (std::pair<QString, ObjectPtr>("Transaction changed", d)));
    EXPECT_EQ(events[2], (std::pair<QString, ObjectPtr>("Account ballance changed", eur)));
    EXPECT_EQ(events[3], (std::pair<QString, ObjectPtr>("Transaction changed", w)));
    EXPECT_TRUE(saved());

    // Undone through the other leg this time: either one brings back both, and with them -30 and
    // 30.
    facade->updateTransaction(d, false);
    EXPECT_FALSE(w->voidCheque());
    EXPECT_DOUBLE_EQ(eur->ballance(), -30.0);
    EXPECT_DOUBLE_EQ(usd->ballance(), 30.0);
}

} // namespace

namespace {

// The reverse of the lone withdrawal above: the deposit is known and the sending side has to be
// worked out from it.
TEST_F(ClearingTest, ClearingADepositLegAloneCreatesTheWithdrawalLegInTheSendingAccount)
{
    auto d = facade->dataAccessor()->createTransferDepositTransactionForAccount(usd, eur, "In", "", 110.0, 0, Date::now());
    d->setCurrencyExchangeRate(1.1);
    facade->addCategories({cats[0]}, {110.0}, d);
    facade->saveData();
    // Building the deposit went through the facade as well, so the list is emptied to make
    // events[0] the first event of the clearing.
    clearEvents();
    facade->clearTransaction(d);
    auto w = d->senderTransaction();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->account(), eur);
    EXPECT_EQ(w->recipientTransaction(), d);
    EXPECT_EQ(w->recipientAccount(), usd);
    // The rate is divided out and the sign turned: 110 / 1.1 = 100, booked as -100. The category
    // amount only changes its sign, so it stays at -110 and is not converted.
    EXPECT_DOUBLE_EQ(w->amount(), -100.0);
    EXPECT_DOUBLE_EQ(w->currencyExchangeRate(), 1.1);
    EXPECT_EQ(w->categoriesMoneyArray(), std::vector<double>{-110.0});
    EXPECT_EQ(w->status(), 1);
    EXPECT_EQ(d->status(), 2);
    EXPECT_DOUBLE_EQ(usd->ballance(), 110.0);
    // The created leg is uncleared, so the sending account does not move until that leg is cleared
    // too.
    EXPECT_DOUBLE_EQ(eur->ballance(), 0.0);
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], (std::pair<QString, ObjectPtr>("Transaction changed", d)));
    EXPECT_EQ(events[1], (std::pair<QString, ObjectPtr>("Transaction created", w)));
    EXPECT_TRUE(saved());
}

} // namespace
