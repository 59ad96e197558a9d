// A voided loan payment and a transfer deleted from its uncleared side: both
// move (or must not move) the other account's balance, and the screens must
// hear of every balance that did change.
#include "core/editing/EditingFixture.h"

#include "core/model/LoanAccount.h"

namespace {

class VoidAndPartnerBalanceTest : public EditingFixture {
protected:
    // A loan of 1000 whose plan books principal on cats[0] and interest on cats[1].
    std::shared_ptr<LoanAccount> loan()
    {
        auto l = facade->dataAccessor()->createManagedObject<LoanAccount>();
        l->setName("Loan");
        l->setCurrencyName("EUR");
        l->setOpeningBalance(-1000.0);
        user->addAccountsObject(l);
        auto plan = facade->dataAccessor()->createManagedObject<PaymentPlan>();
        plan->setCategoryPrincipal(cats[0]);
        plan->setCategoryInterest(cats[1]);
        l->setPaymentPlan(plan);
        facade->saveData();
        return l;
    }
};

TEST_F(VoidAndPartnerBalanceTest, VoidingALoanPaymentMovesNoBalanceOnEitherSide)
{
    auto l = loan();
    auto [w, d] = transfer(eur, l, 100, 1.0, 2);
    d->addCategoriesAssigmentsObject(facade->dataAccessor()->createCategoryAssigmentForCategory(cats[0], 80.0, 0));
    d->addCategoriesAssigmentsObject(facade->dataAccessor()->createCategoryAssigmentForCategory(cats[1], 20.0, 1));
    l->invalidateBalanceCache();
    facade->saveData();
    ASSERT_DOUBLE_EQ(l->ballance(), -920.0);
    ASSERT_DOUBLE_EQ(eur->ballance(), -100.0);

    for (auto leg : {std::static_pointer_cast<Transaction>(w), std::static_pointer_cast<Transaction>(d)}) {
        facade->updateTransaction(leg, true);
        EXPECT_TRUE(w->isVoidCheque());
        EXPECT_TRUE(d->isVoidCheque());
        EXPECT_DOUBLE_EQ(d->realAmount(), 0.0);
        EXPECT_DOUBLE_EQ(l->ballance(), -1000.0);
        EXPECT_DOUBLE_EQ(eur->ballance(), 0.0);
        testsupport::expectBalancesMatchRecompute({eur, l});

        // Taking the void back books the principal part again.
        facade->updateTransaction(leg, false);
        EXPECT_DOUBLE_EQ(l->ballance(), -920.0);
        EXPECT_DOUBLE_EQ(eur->ballance(), -100.0);
        testsupport::expectBalancesMatchRecompute({eur, l});
    }
}

TEST_F(VoidAndPartnerBalanceTest, PlainDeletionAnnouncesTheClearedPartnersAccount)
{
    // The uncleared side is deleted; the other side was cleared on its own.
    for (bool fromWithdrawLeg : {true, false}) {
        auto [w, d] = transfer(eur, usd, 25, 1.0, 1);
        auto cleared = fromWithdrawLeg ? std::static_pointer_cast<Transaction>(d) : std::static_pointer_cast<Transaction>(w);
        auto deleted = fromWithdrawLeg ? std::static_pointer_cast<Transaction>(w) : std::static_pointer_cast<Transaction>(d);
        auto partnerAccount = cleared->account();
        setStatus(cleared, 2);
        facade->saveData();
        const double before = partnerAccount->ballance();
        ASSERT_NE(before, 0.0);
        clearEvents();

        const int commits = commitsDuring([&] { facade->deleteTransaction(deleted); });

        EXPECT_DOUBLE_EQ(partnerAccount->ballance(), 0.0);
        testsupport::expectBalancesMatchRecompute({eur, usd});
        EXPECT_EQ(commits, 1);
        EXPECT_TRUE(saved());
        // The partner's account first, then the partner leg, then the deleted leg.
        EXPECT_EQ(testsupport::countEvents(events, "Account ballance changed", partnerAccount), 1);
        EXPECT_EQ(testsupport::eventNames(events),
                  (std::vector<QString>{"Account ballance changed", "Transaction deleted", "Transaction deleted"}));
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[1].second, cleared);
        EXPECT_EQ(events[2].second, deleted);
    }

    // Both sides uncleared: no balance moved, none is announced.
    auto [w, d] = transfer(eur, usd, 10, 1.0, 1);
    clearEvents();
    facade->deleteTransaction(w);
    EXPECT_EQ(countOf("Account ballance changed"), 0);
}

} // namespace
