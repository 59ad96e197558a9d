// Due occurrences matched with transactions downloaded from a bank: the
// tolerances, the take-over for a skipped occurrence, the transfer pair and
// the downloaded payment an executed transfer replaces.
#include "ScheduledFixture.h"

#include "core/foundation/DateHelper.h"
#include "core/model/DataAccessor.h"
#include "core/model/FetchHelper.h"
#include "core/model/Payee.h"
#include "core/model/LinkedEntities.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionKinds.h"

using namespace planning_test;

namespace {

// Both accounts are tied to an online bank account, so either side of a transfer can be matched.
// Schedules start at due, and downloaded() places bank transactions relative to it, which lets a
// test state distances in days.
class BankMatchingTest : public ScheduledFixture {
protected:
    void SetUp() override
    {
        // The base must come first, since the facade and the accounts used below are its work.
        ScheduledFixture::SetUp();
        Transaction::setOnlineServicePrefixes({QStringLiteral("YI-")});
        account->setOnlineBankAccount(facade->dataAccessor()->createOnlineBankAccount());
        other->setOnlineBankAccount(facade->dataAccessor()->createOnlineBankAccount());
        due = monthsAgo(0, 5);
    }
    void TearDown() override
    {
        // The prefixes are static and outlive the test, so they are emptied again; otherwise later
        // tests would still recognise YI- transactions.
        Transaction::setOnlineServicePrefixes({});
        ScheduledFixture::TearDown();
    }
    // The sign of the amount picks the kind: below zero a withdrawal, otherwise a deposit. The
    // days may be negative for a transaction booked before the due date. A linkedTo that is not
    // empty makes it look as if a schedule had already taken it over.
    std::shared_ptr<Transaction> downloaded(const std::shared_ptr<TLAccount>& a, double amount, double daysAfter, bool online = true,
                                            const QString& linkedTo = QString())
    {
        const Date at(due.timeIntervalSince1970() + daysAfter * 86400);
        std::shared_ptr<Transaction> t;
        if (amount < 0)
            t = facade->dataAccessor()->createWithdrawTransactionForAccount(a, QStringLiteral("CARD 1234"), QString(), QStringLiteral("USD"),
                                                                            amount, 1, amount, 0, at);
        else
            t = facade->dataAccessor()->createDepositTransactionForAccount(a, QStringLiteral("INCOMING"), QString(), QStringLiteral("USD"), 1,
                                                                           amount, amount, 0, at);
        t->setAmount(amount);
        // The counter gives each transaction of a test its own GID, YI-1, YI-2 and so on, so they
        // can be looked up separately.
        t->setGID(QStringLiteral("YI-%1").arg(++serial));
        // The prefix alone is not enough to count as downloaded: with online false the GID still
        // begins with YI-, yet the flags are 0 and no match is made.
        t->setFlags(online ? 4 : 0);
        t->setAutoSkipLinkedScheduledTransactionGID(linkedTo);
        return t;
    }
    Date due;
    int serial = 0;
};

TEST_F(BankMatchingTest, OnlyADownloadedUnlinkedTransactionWithinToleranceAndThreeDaysMatches)
{
    // The tolerance is half of the currency's smallest unit: half a cent for dollars, half a yen
    // for yen. So -50.004 is 0.004 away from -50 and matches, while -50.01 is 0.01 away and does
    // not.
    const double tolerance = TalloraManagerST::amountTolerance(QStringLiteral("USD"));
    EXPECT_DOUBLE_EQ(tolerance, 0.005);
    EXPECT_DOUBLE_EQ(TalloraManagerST::amountTolerance(QStringLiteral("JPY")), 0.5);
    struct Case {
        const char* name;
        double amount, daysAfter;
        bool online;
        QString linked;
        bool matches;
    };
    const Case cases[] = {
        {"half a cent off, two days later", -50.004, 2, true, {}, true},
        {"one cent off", -50.01, 0, true, {}, false},
        {"four days later", -50, 4, true, {}, false},
        {"not downloaded", -50, 0, false, {}, false},
        {"already taken over", -50, 0, true, QStringLiteral("ST-X"), false},
    };
    for (const Case& c : cases) {
        auto t = downloaded(account, c.amount, c.daysAfter, c.online, c.linked);
        // The window of 259200 seconds is three days. Two days are 172800 and fall inside; four
        // days are 345600 and fall outside.
        auto found = part->findOBTransactionDuplicateInAccount(account, -50, tolerance, due, 259200, true);
        EXPECT_EQ(found == t, c.matches) << c.name;
        // Each candidate is removed before the next case, or a good match from an earlier one
        // could answer in its place.
        facade->dataAccessor()->deleteTransaction(t);
    }
    // Of several, the one nearest the date.
    auto far = downloaded(account, -50, 2);
    // One day early beats two days late, so the distance counts in both directions and the order
    // of creation does not.
    auto near = downloaded(account, -50, -1);
    EXPECT_EQ(part->findOBTransactionDuplicateInAccount(account, -50, tolerance, due, 259200, true), near);
    (void)far;
}

// The bank's record survives and takes on the schedule's description and payee, plus a link to the
// schedule. The occurrence counts as executed without a payment of its own being posted.
TEST_F(BankMatchingTest, SkippingAllOnBankAccountsTakesTheDownloadedTransactionOver)
{
    ScheduledTransactionFields f = monthly(due);
    f.autoPay = true;
    f.payeeName = QStringLiteral("Landlord");
    auto t = downloaded(account, -50.004, 1);
    // Counted after the download, so an equal size later proves that no second payment was booked.
    const size_t before = account->transactionsHistory().size();
    auto s = create(TalloraManagerST::Kind::Withdraw, f);
    part->onScheduledTransactionsHandlerTimer();
    EXPECT_EQ(s->executesCount(), 1);
    EXPECT_EQ(s->waitingExecutesCount(), 0);
    EXPECT_EQ(account->transactionsHistory().size(), before);
    // Looking it up by its old GID shows that the record itself was kept and not replaced by a
    // copy.
    auto kept = std::dynamic_pointer_cast<Transaction>(facade->fetchHelper()->fetchSyncObjectWithGID(t->GID()));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->desc(), QStringLiteral("Rent"));
    EXPECT_EQ(kept->payee()->name(), QStringLiteral("Landlord"));
    EXPECT_EQ(kept->autoSkipLinkedScheduledTransactionGID(), s->GID());
    // The bank's figure wins over the planned -50, within the tolerance.
    EXPECT_NEAR(kept->amount(), -50.004, 1e-9);
}

// The withdrawal and the deposit booked a day later are removed, and one transfer stands in for
// them, with one entry in either account. Both entries carry the schedule's GID, so neither can be
// matched a second time.
TEST_F(BankMatchingTest, ADownloadedPairBecomesOneTransferWhoseLegsCarryTheLink)
{
    ScheduledTransactionFields f = monthly(due, -80);
    f.recipientAccount = other;
    f.categories.clear();
    f.categoriesMoney.clear();
    auto s = create(TalloraManagerST::Kind::Transfer, f);
    auto w = downloaded(account, -80, 0);
    auto p = downloaded(other, 80, 1);
    // The GIDs are copied out now because the update below deletes both transactions.
    const QString wGID = w->GID(), pGID = p->GID();
    const auto found = part->findOBTransactionDuplicateForSkippedScheduledTransaction(s);
    ASSERT_EQ(found.size(), 2u);
    ASSERT_TRUE(part->updateOBDuplicatesTransactions(found, s));
    EXPECT_FALSE(facade->fetchHelper()->fetchSyncObjectWithGID(wGID));
    EXPECT_FALSE(facade->fetchHelper()->fetchSyncObjectWithGID(pGID));
    int linkedLegs = 0;
    for (const auto& a : {account, other})
        for (const auto& t : a->transactionsHistory())
            if (t->autoSkipLinkedScheduledTransactionGID() == s->GID())
                ++linkedLegs;
    EXPECT_EQ(linkedLegs, 2);
    EXPECT_EQ(account->transactionsHistory().size(), 1u);
    EXPECT_EQ(other->transactionsHistory().size(), 1u);
}

// The acceptable withdrawal stands first in the list. If kinds were checked while updating, it
// would already be rewritten when the reconcile transaction is reached, so the list has to be
// checked as a whole beforehand.
TEST_F(BankMatchingTest, AListWithAnotherKindIsRefusedBeforeAnythingChanges)
{
    auto s = create(TalloraManagerST::Kind::Withdraw, monthly(due));
    auto w = downloaded(account, -50, 0);
    auto reconcile = facade->dataAccessor()->createReconcileTransactionForAccount(account, QStringLiteral("Adjust"), QString(), 10, 10, due);
    EXPECT_FALSE(part->updateOBDuplicatesTransactions({w, reconcile}, s));
    EXPECT_EQ(w->desc(), QStringLiteral("CARD 1234"));
    EXPECT_TRUE(w->autoSkipLinkedScheduledTransactionGID().isEmpty());
}

TEST_F(BankMatchingTest, AnExecutedTransferReplacesTheDownloadedPaymentOnTheBankSide)
{
    // Only the paying account is still tied to a bank, so a single withdrawal is what there is to
    // match.
    other->setOnlineBankAccount(nullptr);
    ScheduledTransactionFields f = monthly(due, -80);
    f.recipientAccount = other;
    auto s = create(TalloraManagerST::Kind::Transfer, f);
    auto w = downloaded(account, -80, 1);
    const QString gid = w->GID();
    // Without autoPay set here, the timer leaves the occurrence waiting, and
    // executeScheduledTransaction then posts it.
    part->onScheduledTransactionsHandlerTimer();
    ASSERT_EQ(s->waitingExecutesCount(), 1);
    auto made = part->executeScheduledTransaction(s, true);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->GID(), s->GID() + QStringLiteral("-0-0"));
    // Unlike a skipped occurrence, an executed one keeps its own transaction and drops the
    // downloaded one, so the money is not counted twice.
    EXPECT_FALSE(facade->fetchHelper()->fetchSyncObjectWithGID(gid));
    EXPECT_EQ(s->executesCount(), 1);
}

} // namespace
