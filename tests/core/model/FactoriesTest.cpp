/*
 * Checks what the accessor's create and delete calls leave behind: statuses and balances right
 * after creation, the refunds of a deleted withdrawal, and the user lookups once the user is gone.
 * Objects take part in the balance before anything is saved. Where rows are counted in the store,
 * the test saves first, so the counts reflect the finished deletion.
 */
#include "AccountsTestFixture.h"

#include "core/model/ReferencedEntities.h"

namespace {
const Date kFactoriesDay(1700000000.0);
}

TEST_F(AccountsTest, FactoriesSetStatusesAndNeverSave)
{
    auto a = account();
    auto w = accessor->createWithdrawTransactionForAccount(a, QStringLiteral("d"), {}, QStringLiteral("EUR"), -2, 1.1, -2.2, 0, kFactoriesDay);
    auto r = accessor->createReconcileTransactionForAccount(a, {}, {}, 10, 3, kFactoriesDay);
    auto b = accessor->createTransferBudgetTransactionForBudget(nullptr, nullptr, {}, {}, 5, 1, 0, kFactoriesDay);
    EXPECT_EQ(w->status(), 1);
    EXPECT_EQ(w->desc(), QStringLiteral("d"));
    EXPECT_EQ(r->status(), 2);
    // Passes when the key is missing or null, so a budget transfer has no status at all.
    EXPECT_FALSE(b->valueForKey(QStringLiteral("status")).isValid() && !b->valueForKey(QStringLiteral("status")).isNull());
    EXPECT_FALSE(b->account());
    EXPECT_EQ(a->transactionsHistoryCount(), 2u);
    // The reconcile's 3 counts because its status is 2; the withdrawal's -2.2 stays out while its
    // status is 1.
    EXPECT_DOUBLE_EQ(a->ballance(), 3.0);
    EXPECT_EQ(accessor->createAccountOfClass<CashAccount>()->transactionsHistorySortAttr(), QStringLiteral("date"));
    EXPECT_EQ(facade->saves, 0);
    EXPECT_TRUE(facade->posted.isEmpty());
}

TEST_F(AccountsTest, DeletingARefundedWithdrawalKeepsTheRefunds)
{
    auto a = account();
    auto w = accessor->createWithdrawTransactionForAccount(a, {}, {}, {}, -10, 1, -10, 0, kFactoriesDay);
    auto r1 = accessor->createRefundTransactionForAccount(a, {}, {}, {}, 1, 4, 4, 0, kFactoriesDay);
    auto r2 = accessor->createRefundTransactionForAccount(a, {}, {}, {}, 1, 6, 6, 0, kFactoriesDay);
    accessor->createWithdrawRefundTransactionLinkWithWithdrawTransaction(w, r1);
    accessor->createWithdrawRefundTransactionLinkWithWithdrawTransaction(w, r2);
    w->setStatus(2);
    a->invalidateBalanceCache();
    // The refunds of 4 and 6 are not part of this sum; otherwise it would be 0 already and the
    // check after the deletion would prove nothing.
    EXPECT_DOUBLE_EQ(a->ballance(), -10.0);
    EXPECT_TRUE(accessor->deleteTransaction(w));
    EXPECT_DOUBLE_EQ(a->ballance(), 0.0);  // leaving the account moves its balance
    ASSERT_TRUE(save());
    EXPECT_EQ(store->ctx().countForFetchRequest(FetchRequest(WithdrawRefundTransactionLink::entityName())), 0);
    EXPECT_EQ(store->ctx().countForFetchRequest(FetchRequest(RefundTransaction::entityName())), 2);
    EXPECT_FALSE(accessor->getTransactionWithGID(w->GID()));
    EXPECT_EQ(accessor->getTransactionWithGID(r1->GID()), r1);
}

TEST_F(AccountsTest, UserLookupsWithoutUsers)
{
    store->ctx().deleteObject(user);
    ASSERT_TRUE(save());
    EXPECT_FALSE(accessor->getSyncUsers());
    EXPECT_FALSE(accessor->getAllUsers());
    accessor->createUser();
    // With no users the lookup gives no list; with one user that does not qualify it gives an
    // empty list. Callers have to tell the two apart.
    ASSERT_TRUE(accessor->getSyncUsers());
    EXPECT_TRUE(accessor->getSyncUsers()->empty());
}
