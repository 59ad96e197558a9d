/*
 * Checks the amounts an account reports as its opening balance, transactions, status values and
 * display modes change, then its ordering, import links, exported attributes and remembered
 * descriptions. Each test builds accounts with the fixture's helpers, changes them and reads the
 * result back. Adding or removing through the account keeps the balance current by itself. An edit
 * made directly on a transaction is followed by invalidateBalanceCache before the next reading.
 */
#include "AccountsTestFixture.h"

#include "core/model/AccountGroup.h"
#include "core/model/Category.h"
#include "core/model/Tag.h"
#include "core/model/LoanAccount.h"

#include <random>

namespace {
const Date kDay(1700000000.0);
}

TEST_F(AccountsTest, ClearedAndUnclearedAmountsInEachDisplayMode)
{
    auto a = account();
    a->setOpeningBalance(100.0);
    EXPECT_DOUBLE_EQ(a->ballance(), 100.0);
    expense(a, -30, kDay, 2);
    expense(a, -20, kDay, 1);
    // Status 2 enters the balance and status 1 does not: 100 - 30 = 70, with the -20 left out.
    EXPECT_DOUBLE_EQ(a->ballance(), 70.0);
    EXPECT_DOUBLE_EQ(a->balanceDisplayNumber(), 70.0);  // absent mode counts as 0
    a->setBalanceDisplayMode(1);
    // Mode 1 also takes in the status 1 expense: 70 - 20 = 50.
    EXPECT_DOUBLE_EQ(a->balanceDisplayNumber(), 50.0);
    a->setBalanceDisplayMode(2);  // any other stored value reads as 1
    EXPECT_EQ(a->balanceDisplayMode(), 1);
    EXPECT_DOUBLE_EQ(a->balanceDisplayNumber(), 50.0);
    a->setBalanceDisplayMode(0);
    EXPECT_DOUBLE_EQ(a->balanceDisplayNumber(), 70.0);
    // The balance has already been read with 100 as its start, so the setter itself must carry the
    // new start through: 200 - 30 = 170 with no explicit invalidation.
    a->setOpeningBalance(200.0);
    EXPECT_DOUBLE_EQ(a->ballance(), 170.0);
    EXPECT_DOUBLE_EQ(account()->ballance(), 0.0);
}

TEST_F(AccountsTest, CreditCardAndLoanShowAvailableCredit)
{
    for (bool loan : {false, true}) {
        // Both account types go through one body as CreditCardAccount, so they are held to the
        // same numbers.
        std::shared_ptr<CreditCardAccount> a = loan ? std::static_pointer_cast<CreditCardAccount>(account<LoanAccount>()) : account<CreditCardAccount>();
        a->setOpeningBalance(-200.0);
        a->setCreditLimit(1000.0);
        EXPECT_DOUBLE_EQ(a->balanceDisplayNumber(), -200.0);
        a->setInfoDisplayMode(1);
        // Mode 1 shows what can still be drawn: the limit of 1000 plus the balance of -200 gives
        // 800.
        EXPECT_DOUBLE_EQ(a->balanceDisplayNumber(), 800.0);
        EXPECT_DOUBLE_EQ(a->availableBalance(), 800.0);
        EXPECT_DOUBLE_EQ(TLAccount::balanceDictionaryForAccount(a).value(QStringLiteral("BalanceNumber")).toDouble(), 800.0);
    }
}

TEST_F(AccountsTest, VoidedChequeAndLoanPrincipalCountAsTheBalanceDoes)
{
    auto a = account<BankChequeAccount>();
    auto t = expense(a, -40, kDay, 2);
    EXPECT_DOUBLE_EQ(a->ballance(), -40.0);
    t->setIsVoidCheque(true);
    // The flag was set on the cheque after the balance was read, so the cached -40 has to be
    // dropped before the 0 can show.
    a->invalidateBalanceCache();
    EXPECT_DOUBLE_EQ(a->ballance(), 0.0);

    const auto [loan, principal, interest] = loanWithPrincipal();
    loan->setOpeningBalance(-1000.0);
    auto leg = accessor->createTransferDepositTransactionForAccount(nullptr, a, QStringLiteral("pay"), {}, 100, 0, kDay);
    leg->setStatus(2);
    auto l1 = accessor->createCategoryAssigmentForCategory(principal, 80.0, 0);
    auto l2 = accessor->createCategoryAssigmentForCategory(interest, 20.0, 1);
    leg->addCategoriesAssigmentsObject(l1);
    leg->addCategoriesAssigmentsObject(l2);
    // The leg joins the loan once its status and both lines are in place. Of the 100 paid, the 80
    // on the principal category reduces the debt and the 20 of interest does not: -1000 + 80 =
    // -920.
    loan->addTransactionsHistoryObject(leg);
    EXPECT_DOUBLE_EQ(loan->ballance(), -920.0);
    // This makes the second reading start afresh, and it must agree with the first.
    loan->invalidateBalanceCache();
    EXPECT_DOUBLE_EQ(loan->ballance(), -920.0);
}

TEST_F(AccountsTest, FrozenRecalculationAnswersTheLastValue)
{
    auto a = account();
    a->setOpeningBalance(10.0);
    expense(a, -5, kDay, 2);
    EXPECT_DOUBLE_EQ(a->ballance(), 5.0);
    a->disableBalanceRecalculate();
    // While frozen, an invalidation must not lose the 5, because the next add builds on it: 5 - 1
    // = 4.
    a->invalidateBalanceCache();
    auto t = expense(a, -1, kDay, 2);  // moves from the frozen value
    EXPECT_DOUBLE_EQ(a->ballance(), 4.0);
    t->setAmount(-100);
    a->invalidateBalanceCache();
    EXPECT_DOUBLE_EQ(a->ballance(), 4.0);  // no recomputation while frozen
    a->enableBalanceRecalculate();
    // With recalculation back on, the sum sees the edited amount: 10 - 5 - 100 = -95.
    a->invalidateBalanceCache();
    EXPECT_DOUBLE_EQ(a->ballance(), -95.0);
}

// Thousands of adds, edits and removals, each followed by the upkeep the
// transaction operations do; the cached balance must equal a full recompute.
TEST_F(AccountsTest, RandomisedOperationsKeepTheCacheExact)
{
    auto a = account();
    a->setOpeningBalance(12.5);
    // The fixed seed repeats the same run with the same standard library, so the operation number
    // in a failure can be reached again.
    std::mt19937 rng(20261215);
    std::uniform_int_distribution<int> op(0, 9), status(1, 3), cents(-50000, 50000);
    std::vector<std::shared_ptr<Transaction>> live;
    // The reference sum walks the history itself and uses no cached figure, counting status 2 as
    // the balance does.
    auto recompute = [&] {
        double s = a->openingBalance().value_or(0);
        for (auto& t : a->transactionsHistory())
            if (t->status() == 2)
                s += t->realAmount();
        return s;
    };
    for (int i = 0; i < 4000; ++i) {
        const int o = op(rng);
        // Of the ten draws, 0 to 3 add one, 4 and 5 remove one, 6 edits an amount, 7 a status, 8
        // adds five and 9 removes up to three. An empty list forces an add, which also keeps the
        // modulo below from dividing by zero.
        if (o < 4 || live.empty()) {
            auto t = accessor->createDepositTransactionForAccount(nullptr, {}, {}, {}, 1, 0, cents(rng) / 100.0, 0, kDay);
            t->setStatus(status(rng));
            a->addTransactionsHistoryObject(t);
            live.push_back(t);
        } else if (o < 6) {
            const size_t k = size_t(rng() % live.size());
            a->removeTransactionsHistoryObject(live[k]);
            live.erase(live.begin() + long(k));
        } else if (o < 8) {
            auto& t = live[size_t(rng() % live.size())];
            if (o == 6)
                t->setAmount(cents(rng) / 100.0);
            else
                t->setStatus(status(rng));
            a->invalidateBalanceCache();
        } else if (o == 8) {
            std::vector<std::shared_ptr<Transaction>> batch;
            for (int j = 0; j < 5; ++j) {
                auto t = accessor->createDepositTransactionForAccount(nullptr, {}, {}, {}, 1, 0, cents(rng) / 100.0, 0, kDay);
                t->setStatus(status(rng));
                batch.push_back(t);
            }
            a->addTransactionsHistory(batch);
            live.insert(live.end(), batch.begin(), batch.end());
        } else {
            // The batch copies the pointers, so it stays valid while the same front entries are
            // erased from live.
            std::vector<std::shared_ptr<Transaction>> batch(live.begin(), live.begin() + long(std::min<size_t>(3, live.size())));
            a->removeTransactionsHistory(batch);
            live.erase(live.begin(), live.begin() + long(batch.size()));
        }
        // The two sums may add in a different order, so rounding can differ slightly; hence a
        // tolerance. ASSERT stops at the first drift, before later operations hide its cause.
        ASSERT_NEAR(a->ballance(), recompute(), 1e-6) << "after operation " << i;
    }
}

TEST_F(AccountsTest, RunningBalanceAndGroupOrder)
{
    auto a = account();
    a->setOpeningBalance(100.0);
    EXPECT_DOUBLE_EQ(a->runningBalanceForDate(kDay), 100.0);
    expense(a, -10, kDay, 2);
    expense(a, -5, kDay.dateByAddingTimeInterval(3600), 2);
    EXPECT_DOUBLE_EQ(a->runningBalanceForDate(kDay.dateByAddingTimeInterval(-1)), 100.0);
    // The given moment is included: one second earlier reads 100, at kDay itself the -10 counts.
    EXPECT_DOUBLE_EQ(a->runningBalanceForDate(kDay), 90.0);
    EXPECT_DOUBLE_EQ(a->runningBalanceForDate(kDay.dateByAddingTimeInterval(7200)), 85.0);

    a->setDisplayOrder(3);
    EXPECT_EQ(a->displayOrderConsideringGroup(), 3);
    auto g = accessor->createAccountGroup();
    g->setUser(user);
    g->setDisplayOrder(2);
    a->setGroupID(g->groupId());
    // The group's order outweighs the account's own: 3003 matches (2 + 1) * 1000 + 3. Without a
    // group it is the plain 3.
    EXPECT_EQ(a->displayOrderConsideringGroup(), 3003);
    a->setGroupID(-1);
    EXPECT_EQ(a->displayOrderConsideringGroup(), 3);
}

TEST_F(AccountsTest, ImportLinksAndRecordParts)
{
    auto a = account();
    a->addImportLinkID(QStringLiteral("acct-1"));
    a->addImportLinkID(QStringLiteral("acct-1"));
    EXPECT_EQ(a->importLinkIDArray(), QStringList{QStringLiteral("acct-1")});
    EXPECT_TRUE(a->isLinkedWithImportAccount(QStringLiteral("acct-1")));
    EXPECT_EQ(a->subclassSpecificAccountAttributesXML(), QStringLiteral("type='Cash'"));
    EXPECT_TRUE(a->creditCardsElementXML().isEmpty());
    auto c = account<CreditCardAccount>();
    // Numbers that were not set are written as '(null)', and the attribute order is part of the
    // expected text.
    EXPECT_EQ(c->subclassSpecificAccountAttributesXML(), QStringLiteral("type='Credit' credit_limit='(null)' info_panel_mode='(null)'"));
    c->setCreditLimit(500.5);
    c->setInfoDisplayMode(1);
    EXPECT_EQ(c->subclassSpecificAccountAttributesXML(), QStringLiteral("type='Credit' credit_limit='500.5' info_panel_mode='1'"));
    auto loan = account<LoanAccount>();
    EXPECT_EQ(loan->subclassSpecificAccountAttributesXML(),
              QStringLiteral("type='Loan' credit_limit='(null)' info_panel_mode='(null)' paymentPlanId='' scheduledTransferTransactionHandlerId=''"));
    EXPECT_TRUE(loan->creditCardsElementXML().isEmpty());
}

TEST_F(AccountsTest, RememberedDescriptionsCollapseNeighbours)
{
    auto a = account();
    auto add = [&](const char* text, double t) {
        auto i = accessor->createStringHistoryItem(QString::fromLatin1(text), Date(t));
        a->addLastUsedWithdrawDescsHistoryObject(i);
    };
    add("Rent", 10);
    add("Rent", 20);
    // Two equal texts in a row count once. Food at 30 separates the next Rent from them, which
    // makes three entries.
    EXPECT_EQ(a->lastUsedWithdrawDescsArrayFromAllAccounts().size(), 1u);
    add("Food", 30);
    add("Rent", 40);
    EXPECT_EQ(a->lastUsedWithdrawDescsArrayFromAllAccounts().size(), 3u);
    // Filtering goes further and drops repeats that are not neighbours, leaving Rent and Food.
    auto filtered = TLAccount::filteredHistoryStringsArray({}, a->lastUsedWithdrawDescsHistory());
    ASSERT_EQ(filtered.size(), 2u);
    EXPECT_EQ(filtered[0]->string(), QStringLiteral("Rent"));
}
