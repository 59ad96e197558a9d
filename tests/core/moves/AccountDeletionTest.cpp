#include "MovesFixture.h"

#include "core/model/AppSettings.h"
#include "core/model/CreditCard.h"
#include "core/model/LinkedEntities.h"
#include "core/model/LoanAccount.h"
#include "core/model/ReferencedEntities.h"
#include "support/QuietSubsystems.h"

#include <QFile>
#include <QImage>

using namespace tallora_events;

namespace {

// Budgets as the budgets part handles them for the facade: records the calls
// and posts the events of the real operations.
struct RecordingBudgets : testsupport::QuietBudgets {
    std::vector<ObjectPtr> deleted;
    // Pairs of account and budget, in the order in which the calls arrive.
    std::vector<std::pair<ObjectPtr, ObjectPtr>> removed;
    bool userHasBudgets(const std::shared_ptr<User>&) override { return true; }
    // Posts the event before the object is deleted, so listeners receive a budget that still
    // exists. The result is that of the save, so a failed save reaches the caller as false.
    bool deleteBudget(const ObjectPtr& budget) override
    {
        deleted.push_back(budget);
        TalloraManager::sharedManager()->postNotificationName(BudgetDeleted, budget);
        TalloraManager::sharedManager()->dataAccessor()->deleteManagedObject(std::dynamic_pointer_cast<ManagedObject>(budget));
        return TalloraManager::sharedManager()->saveData();
    }
    void removeAccount(const ObjectPtr& account, const ObjectPtr& budget) override
    {
        removed.emplace_back(account, budget);
        TalloraManager::sharedManager()->postNotificationName(BudgetChanged, budget);
    }
};

// Investments part that notes each holding with its deleteTrades flag and posts the event, but
// does not delete the holding. Holdings missing from the store afterwards went by way of the
// account's deletion.
struct RecordingInvestments : InvestmentsSubsystem {
    std::vector<std::pair<ObjectPtr, bool>> deleted;
    void refreshHoldingsSharesPrices(const ObjectPtr&) override {}
    void deleteInvestmentHolding(const ObjectPtr& holding, bool deleteTrades) override
    {
        deleted.emplace_back(holding, deleteTrades);
        TalloraManager::sharedManager()->postNotificationName(QStringLiteral("Investment holding deleted"), holding);
    }
};

// Online banking part that notes the links it is given, and whether the screens were silenced at
// that moment.
struct RecordingBanking : OnlineBankingSubsystem {
    std::vector<ObjectPtr> deleted;
    // Taken inside the call, because the state after deleteAccount has returned no longer tells
    // what it was during the hand-over. With several calls the last one wins.
    bool externalWasOff = false;
    void syncAllOnlineBankUsersInfo() override {}
    void syncAllOnlineBankAccounts() override {}
    void deleteOnlineBankAccount(const ObjectPtr& link) override
    {
        deleted.push_back(link);
        externalWasOff = TalloraManager::sharedManager()->isExternalNotificationsDisabled();
    }
};

// Builds the accounts shared by the tests. Status 2 marks a cleared transaction and 1 an uncleared
// one. Opening balances are 0, 10, 20, 30 and 40 for the group and 40 for "Other"; after the
// cleared bookings group[0] stands at -5 and other at 100.
class AccountDeletionTest : public MovesFixture {
protected:
    void SetUp() override
    {
        // The picture folder is set before the fixture starts, so that it is in place for anything
        // that stores an image.
        Image::setImagesDirectory(testsupport::freshFolder("moves-images"));
        MovesFixture::SetUp();
        // Five accounts in one group; the third is the one deleted.
        for (int i = 0; i < 5; ++i)
            group.push_back(account(QStringLiteral("Grouped %1").arg(i), "USD", 10.0 * i, 7));
        // Orders 0 to 4 without a gap; the doomed account holds 2, so its removal leaves a hole
        // that the deletion has to close.
        for (int i = 0; i < 5; ++i)
            group[i]->setDisplayOrder(i);
        doomed = group[2];
        other = account("Other", "EUR", 40);
        // One cleared and one uncleared transaction on the doomed account, so both kinds are
        // covered even by tests that book nothing more.
        book<WithdrawTransaction>(doomed, -25, 2);
        book<DepositTransaction>(doomed, 15, 1);
        book<WithdrawTransaction>(group[0], -5, 2);
        book<DepositTransaction>(other, 60, 2);
        // Everything is stored and the records emptied here, so a test starts without pending
        // changes and without events from the set-up.
        facade->saveData();
        clearRecords();
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the fixture is taken down while the picture folder is still set.
        MovesFixture::TearDown();
        Image::setImagesDirectory(QString());
    }
    // Copies the user's current accounts into a vector, so a caller can keep walking or searching
    // the list whatever happens to the user's own collection. Called after a deletion it gives the
    // survivors.
    std::vector<std::shared_ptr<TLAccount>> remaining() const
    {
        std::vector<std::shared_ptr<TLAccount>> out;
        for (const auto& a : user->accounts())
            out.push_back(a);
        return out;
    }
    // Counts rows of one entity through a forked context instead of the live one, so the result
    // does not lean on objects the test still holds.
    qint64 storedCount(const QString& entity)
    {
        Error error;
        auto fork = facade->forkToChildManagedObjectContext(&error);
        // A failed fork gives -1, which no expected count equals, so it fails the check even where
        // zero rows are expected.
        return fork ? fork->dataAccessor()->managedObjectContext()->countForFetchRequest(FetchRequest(entity)) : -1;
    }
    // Checks that each surviving account has its balance recalculation switched on again and that
    // the balance it shows matches a sum made afresh from its transactions. A stale cached balance
    // would show up here; the tolerance only absorbs floating point rounding.
    void expectBalancesRecomputed()
    {
        for (const auto& a : remaining()) {
            EXPECT_FALSE(a->isBalanceRecalculationDisabled()) << a->name().toStdString();
            EXPECT_NEAR(a->ballance(), recomputed(a), 1e-9) << a->name().toStdString();
        }
    }

    std::vector<std::shared_ptr<TLAccount>> group;
    std::shared_ptr<TLAccount> doomed, other;
};

TEST_F(AccountDeletionTest, AnnouncesInItsFixedOrderAndSavesOnce)
{
    // Fetched before the deletion, since the account's history can't be relied on afterwards. The
    // shared pointers keep the objects alive, so they can still be matched against events and
    // asked whether they are deleted.
    const auto transactions = doomed->transactionsHistory();
    ASSERT_TRUE(facade->deleteAccount(doomed));
    EXPECT_FALSE(context().hasChanges());
    // Saving and external notifications must both be back on when the call returns, or later work
    // by the same facade would stay unsaved or unseen.
    EXPECT_TRUE(facade->isDataSavingEnabled());
    EXPECT_FALSE(facade->isExternalNotificationsDisabled());

    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), std::make_pair(QStringLiteral("Account before deleted"), ObjectPtr(doomed)));
    // The account's own transactions go with it: the facade's listeners hear
    // each one while it still exists, the screens do not.
    for (const auto& t : transactions) {
        EXPECT_EQ(count(heard, TransactionDeleted, t), 1);
        EXPECT_EQ(count(events, TransactionDeleted, t), 0);
        EXPECT_TRUE(t->isDeleted());
    }
    EXPECT_EQ(count(heard, UserSettingsChanged, ObjectPtr(user->appSettings())), 1);
    EXPECT_EQ(count(events, UserSettingsChanged), 0);
    // Every remaining account: exactly one balance event, after "Account deleted".
    const long deletedAt = indexOf(events, QStringLiteral("Account deleted"), doomed);
    ASSERT_GE(deletedAt, 0);
    EXPECT_EQ(count(heard, QStringLiteral("Account deleted"), doomed), 1);
    const auto rest = remaining();
    // Four of the group plus other.
    EXPECT_EQ(rest.size(), 5u);
    for (const auto& a : rest) {
        EXPECT_EQ(count(events, AccountBallanceChanged, a), 1) << a->name().toStdString();
        EXPECT_GT(indexOf(events, AccountBallanceChanged, a), deletedAt);
    }
    EXPECT_EQ(count(events, AccountBallanceChanged, doomed), 0);

    EXPECT_EQ(storedCount("Account"), 5);
    // The withdrawal of group[0] and the deposit of other remain; the two transactions of the
    // doomed account are gone.
    EXPECT_EQ(storedCount("Transaction"), 2);
    expectBalancesRecomputed();
    EXPECT_DOUBLE_EQ(group[0]->ballance(), -5);
    EXPECT_DOUBLE_EQ(other->ballance(), 100);
}

TEST_F(AccountDeletionTest, TheRestOfTheGroupIsNumberedWithoutAGap)
{
    // Orders before are 0, 1, 2, 3, 4. Without the account at 2, group[3] moves from 3 to 2 and
    // group[4] from 4 to 3, while the first two keep theirs.
    ASSERT_TRUE(facade->deleteAccount(doomed));
    std::vector<qint64> orders;
    for (const auto& a : group)
        if (a != doomed)
            orders.push_back(a->displayOrder());
    EXPECT_EQ(orders, (std::vector<qint64>{0, 1, 2, 3}));
    // Renumbered while the screens were not listening.
    EXPECT_EQ(count(heard, QStringLiteral("Account display order changed"), group[3]), 1);
    EXPECT_EQ(count(events, QStringLiteral("Account display order changed")), 0);
}

TEST_F(AccountDeletionTest, CardsGoQuietlyAndTheirPicturesOnlyAfterTheSave)
{
    QImage picture(16, 10, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    auto first = facade->createCreditCard(1, doomed, "4111111111111111", "A. Holder", Date::now(), "123", picture);
    auto second = facade->createCreditCard(2, doomed, "5500000000000004", "A. Holder", Date::now(), "456", picture);
    ASSERT_TRUE(first && second);
    // The paths are read now because the cards themselves are deleted later.
    const QString firstPicture = first->imageURL();
    const QString secondPicture = second->imageURL();
    // Without files present at the start, the checks for their absence at the end would prove
    // nothing.
    ASSERT_TRUE(QFile::exists(firstPicture));
    ASSERT_TRUE(QFile::exists(secondPicture));
    clearRecords();

    // The pictures stay while the deletion is not stored yet.
    bool picturesBeforeSave = false;
    // Looks at the disk at the moment "Account deleted" is posted. The flag starts as false, so
    // the test also fails if the event never arrives. Its address serves as the observer's key.
    facade->eventBus().addObserver(&picturesBeforeSave, QStringLiteral("Account deleted"), [&](const Notification&) {
        picturesBeforeSave = QFile::exists(firstPicture) && QFile::exists(secondPicture);
    }, true);
    ASSERT_TRUE(facade->deleteAccount(doomed));
    // The callback refers to local variables, so it has to be unregistered before the test
    // returns.
    facade->eventBus().removeObserver(&picturesBeforeSave);

    EXPECT_TRUE(picturesBeforeSave);
    // Event names are compared as plain strings. Finding two in heard shows that the name matches
    // the one posted, which gives the zero for the screens below its meaning.
    EXPECT_EQ(count(heard, QStringLiteral("Cedit card deleted")), 2);
    EXPECT_EQ(count(events, QStringLiteral("Cedit card deleted")), 0);
    EXPECT_FALSE(QFile::exists(firstPicture));
    EXPECT_FALSE(QFile::exists(secondPicture));
    EXPECT_EQ(storedCount("CreditCard"), 0);
}

TEST_F(AccountDeletionTest, BudgetsOnlyWatchingTheAccountAreDeletedTheOthersLetItGo)
{
    auto budgets = std::make_shared<RecordingBudgets>();
    FacadeSubsystems::setBudgets(budgets);
    // Creates a budget for the user with one link for each account given. The number of links
    // decides its fate: a budget whose single link is to the doomed account is deleted, one that
    // also watches another account is kept.
    auto watch = [&](const QString& name, const std::vector<std::shared_ptr<TLAccount>>& accounts) {
        auto b = facade->dataAccessor()->createManagedObject<Budget>();
        b->setName(name);
        user->addBudgetsObject(b);
        for (const auto& a : accounts) {
            auto link = facade->dataAccessor()->createManagedObject<AccountBudgetLink>();
            link->setAccount(a);
            link->setBudget(b);
        }
        return b;
    };
    auto alone = watch("Alone", {doomed});
    auto shared = watch("Shared", {doomed, other});
    facade->saveData();
    clearRecords();

    ASSERT_TRUE(facade->deleteAccount(doomed));
    // Comparing the whole list also rules out a second call for the same budget and a call for the
    // shared one.
    EXPECT_EQ(budgets->deleted, (std::vector<ObjectPtr>{alone}));
    ASSERT_EQ(budgets->removed.size(), 1u);
    EXPECT_EQ(budgets->removed[0], std::make_pair(ObjectPtr(doomed), ObjectPtr(shared)));
    // The screens hear the budget events, and the exceeded count after them.
    EXPECT_EQ(count(events, BudgetDeleted, alone), 1);
    EXPECT_EQ(count(events, BudgetChanged, shared), 1);
    // Finds the last count event, since the count may be announced more than once. If there is
    // none the value stays -1 and the comparison with the index of BudgetChanged fails.
    long lastCount = -1;
    for (size_t i = 0; i < events.size(); ++i)
        if (events[i].first == BudgetsExceededCountChanged)
            lastCount = static_cast<long>(i);
    EXPECT_GT(lastCount, indexOf(events, BudgetChanged, shared));
    EXPECT_LT(lastCount, indexOf(events, QStringLiteral("Account deleted")));
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(storedCount("Budget"), 1);
    // Down from two links to one; what is left is the link to other.
    EXPECT_EQ(shared->accountsLinksToMonitorCount(), 1u);
}

TEST_F(AccountDeletionTest, ScheduledTransactionsFromAndToTheAccountGo)
{
    auto own = facade->dataAccessor()->createManagedObject<ScheduledTransactionHandler>();
    own->setDesc("Rent");
    own->setAccount(doomed);
    // Created by entity name and held as the base handler type, which is why the recipient is set
    // by key further down.
    auto incoming = std::dynamic_pointer_cast<ScheduledTransactionHandler>(
        facade->dataAccessor()->createManagedObject(QStringLiteral("ScheduledTransferTransactionHandler")));
    ASSERT_TRUE(incoming);
    incoming->setDesc("Savings");
    incoming->setAccount(other);
    // This handler belongs to other and touches the doomed account only as its recipient, so a
    // search by owning account alone would miss it.
    incoming->setValueForKey(QStringLiteral("recipientAccount"), QVariant::fromValue(ObjectPtr(doomed)));
    auto unrelated = facade->dataAccessor()->createManagedObject<ScheduledTransactionHandler>();
    unrelated->setAccount(other);
    facade->saveData();
    // Checks the lookup by itself first: both directions are found, the unrelated handler is not,
    // and the order is part of the expectation.
    EXPECT_EQ(facade->sheduledTransactionsForAccount(doomed), (std::vector<std::shared_ptr<ManagedObject>>{own, incoming}));
    clearRecords();

    ASSERT_TRUE(facade->deleteAccount(doomed));
    EXPECT_EQ(count(events, QStringLiteral("Scheduled transaction deleted"), own), 1);
    EXPECT_EQ(count(events, QStringLiteral("Scheduled transaction deleted"), incoming), 1);
    // Only the unrelated handler is left.
    EXPECT_EQ(storedCount("ScheduledTransactionHandler"), 1);
    EXPECT_FALSE(unrelated->isDeleted());
}

TEST_F(AccountDeletionTest, ClearedTransfersTakeTheirPartnerLegUnclearedOnesAreOnlyAnnounced)
{
    // Cleared: 30 out of the doomed account into "other" at 0.5, and 12 in from group[0].
    auto [outW, outD] = transfer(doomed, other, 30, 0.5, 2);
    auto [inW, inD] = transfer(group[0], doomed, 12, 1, 2);
    // Uncleared on the doomed side while its partner was cleared on its own.
    auto [pendingW, pendingD] = transfer(doomed, group[4], 7, 1, 1);
    ASSERT_TRUE(outW && inW && pendingW);
    // Clears just the deposit leg; pendingW keeps status 1. The status is set on the leg directly,
    // so the cached balance of group[4] is dropped by hand before it is read as the starting
    // value.
    pendingD->setStatus(2);
    group[4]->invalidateBalanceCache();
    facade->saveData();
    const double otherBefore = other->ballance();
    const double firstBefore = group[0]->ballance();
    const double lastBefore = group[4]->ballance();
    clearRecords();

    ASSERT_TRUE(facade->deleteAccount(doomed));
    // The partner legs of the cleared transfers are gone from the other accounts.
    EXPECT_TRUE(outD->isDeleted());
    EXPECT_TRUE(inW->isDeleted());
    // The deposit leg was worth 30 * 0.5 = 15 in other, so its balance goes from 115 back to 100.
    EXPECT_DOUBLE_EQ(other->ballance(), otherBefore - 15);
    // The 12 that had left group[0] come back: -17 becomes -5.
    EXPECT_DOUBLE_EQ(group[0]->ballance(), firstBefore + 12);
    // The uncleared leg was only announced; its partner stays where it is.
    EXPECT_FALSE(pendingD->isDeleted());
    EXPECT_DOUBLE_EQ(group[4]->ballance(), lastBefore);
    // Five of the six legs; pendingD is left out because it survives.
    for (const auto& t : std::vector<ObjectPtr>{outW, outD, inW, inD, pendingW}) {
        EXPECT_EQ(count(heard, TransactionDeleted, t), 1);
        EXPECT_EQ(count(events, TransactionDeleted, t), 0);
    }
    // One balance event per remaining account for the screens, after "Account deleted".
    const long deletedAt = indexOf(events, QStringLiteral("Account deleted"), doomed);
    ASSERT_GE(deletedAt, 0);
    for (const auto& a : remaining()) {
        EXPECT_EQ(count(events, AccountBallanceChanged, a), 1) << a->name().toStdString();
        EXPECT_GT(indexOf(events, AccountBallanceChanged, a), deletedAt);
    }
    expectBalancesRecomputed();
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(storedCount("TransferWithdrawTransaction"), 0);
    // The one deposit leg left is pendingD, now without its withdrawal.
    EXPECT_EQ(storedCount("TransferDepositTransaction"), 1);
}

TEST_F(AccountDeletionTest, RefundsBookedElsewhereGoWithTheirWithdrawal)
{
    auto purchase = book<WithdrawTransaction>(doomed, -80, 2);
    auto clearedRefund = refund(purchase, other, 20, 2);
    // Uncleared, yet it is expected to go as well. That differs from transfers, where the partner
    // of an uncleared leg stays.
    auto pendingRefund = refund(purchase, group[1], 5, 1);
    auto ownRefund = refund(purchase, doomed, 3, 2);
    // A refund that also refunds a purchase of another account stays for it.
    auto survivor = book<WithdrawTransaction>(group[3], -40, 2);
    auto sharedRefund = refund(purchase, group[3], 10, 2);
    ASSERT_TRUE(clearedRefund && pendingRefund && ownRefund && sharedRefund);
    // Gives the refund a second withdrawal besides the purchase it was created for. This link is
    // what keeps it alive when the purchase goes.
    auto link = facade->dataAccessor()->createManagedObject<WithdrawRefundTransactionLink>();
    link->setWithdrawTransaction(survivor);
    link->setRefundTransaction(sharedRefund);
    facade->saveData();
    const double otherBefore = other->ballance();
    const double thirdBefore = group[3]->ballance();
    clearRecords();

    ASSERT_TRUE(facade->deleteAccount(doomed));
    for (const auto& r : {clearedRefund, pendingRefund, ownRefund}) {
        EXPECT_TRUE(r->isDeleted());
        EXPECT_EQ(count(heard, TransactionDeleted, r), 1);
    }
    // Other held 100 + 20 = 120 and returns to 100. The pending refund sat in group[1], so it has
    // no part in this.
    EXPECT_DOUBLE_EQ(other->ballance(), otherBefore - 20);
    EXPECT_FALSE(sharedRefund->isDeleted());
    // The shared refund of 10 still counts: 30 - 40 + 10 = 0 before and after.
    EXPECT_DOUBLE_EQ(group[3]->ballance(), thirdBefore);
    // The link to the deleted purchase must be gone while the one to the survivor stays, so the
    // refund does not point at a deleted withdrawal.
    ASSERT_EQ(sharedRefund->withdrawTransactionsLinksCount(), 1u);
    EXPECT_EQ(sharedRefund->withdrawTransactionsLinks().front()->withdrawTransaction(), survivor);
    expectBalancesRecomputed();
    EXPECT_EQ(storedCount("RefundTransaction"), 1);
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(AccountDeletionTest, ABalanceThatFellUnderItsLimitIsReportedOnceAgainstTheStart)
{
    // "other" holds 100 plus a cleared transfer of 30 in; it warns under 110.
    other->setAlertBalanceFallUnderAmount(110);
    // A control account: it falls from 40 to 10 but stays far above its limit, so it must not be
    // reported.
    group[1]->setAlertBalanceFallUnderAmount(-1000);
    transfer(doomed, other, 30, 1, 2);
    transfer(doomed, group[1], 30, 1, 2);
    facade->saveData();
    // The balance has to start above the limit of 110, since the report is about crossing it: 130
    // before, 100 after.
    ASSERT_DOUBLE_EQ(other->ballance(), 130);
    clearRecords();

    ASSERT_TRUE(facade->deleteAccount(doomed));
    EXPECT_DOUBLE_EQ(other->ballance(), 100);
    // The total is checked as well as the count for other, which rules out a report for group[1].
    EXPECT_EQ(count(events, AccountBallanceFallUnderLimit), 1);
    EXPECT_EQ(count(events, AccountBallanceFallUnderLimit, other), 1);
    EXPECT_GT(indexOf(events, AccountBallanceFallUnderLimit, other), indexOf(events, QStringLiteral("Account deleted")));
    expectBalancesRecomputed();
}

// Puts cards, schedules, refunds and transfers on one account, so that steps which pass alone are
// also seen not to repeat or undo each other. Other, for instance, stands at 100 + 20 - 10 = 110
// and ends at 100 once the refund and the outgoing leg are gone.
TEST_F(AccountDeletionTest, EverythingHangingOnTheAccountGoesOnceAndTheStoredBalancesAddUp)
{
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    auto card = facade->createCreditCard(1, doomed, "4111111111111111", "A. Holder", Date::now(), "123", picture);
    ASSERT_TRUE(card);
    const QString cardPicture = card->imageURL();
    auto own = facade->dataAccessor()->createManagedObject<ScheduledTransactionHandler>();
    own->setAccount(doomed);
    auto incoming = std::dynamic_pointer_cast<ScheduledTransactionHandler>(
        facade->dataAccessor()->createManagedObject(QStringLiteral("ScheduledTransferTransactionHandler")));
    incoming->setAccount(other);
    incoming->setValueForKey(QStringLiteral("recipientAccount"), QVariant::fromValue(ObjectPtr(doomed)));
    auto purchase = book<WithdrawTransaction>(doomed, -50, 2);
    auto foreignRefund = refund(purchase, other, 20, 2);
    auto [outW, outD] = transfer(doomed, group[1], 35, 1, 2);
    auto [inW, inD] = transfer(other, doomed, 10, 1.25, 2);
    auto [pendingW, pendingD] = transfer(doomed, group[3], 4, 1, 1);
    facade->saveData();
    // Transactions in other accounts that must go along with the doomed one. The deposit leg of
    // the uncleared transfer is not among them.
    std::vector<ObjectPtr> partners{foreignRefund, outD, inW};
    const auto own_transactions = doomed->transactionsHistory();
    clearRecords();

    ASSERT_TRUE(facade->deleteAccount(doomed));

    EXPECT_EQ(count(events, QStringLiteral("Account before deleted")), 1);
    EXPECT_EQ(count(events, QStringLiteral("Account deleted")), 1);
    EXPECT_EQ(count(heard, QStringLiteral("Cedit card deleted"), card), 1);
    // One for the account's own schedule and one for the schedule that pays into it.
    EXPECT_EQ(count(events, QStringLiteral("Scheduled transaction deleted")), 2);
    for (const auto& t : own_transactions)
        EXPECT_EQ(count(heard, TransactionDeleted, t), 1);
    for (const auto& t : partners) {
        EXPECT_EQ(count(heard, TransactionDeleted, t), 1);
        EXPECT_TRUE(std::dynamic_pointer_cast<ManagedObject>(t)->isDeleted());
    }
    EXPECT_FALSE(pendingD->isDeleted());
    for (const auto& a : remaining())
        EXPECT_EQ(count(events, AccountBallanceChanged, a), 1) << a->name().toStdString();
    EXPECT_FALSE(QFile::exists(cardPicture));
    EXPECT_FALSE(context().hasChanges());

    // What is on disk, read afresh, adds up to the balances the accounts show.
    Error error;
    auto fork = facade->forkToChildManagedObjectContext(&error);
    ASSERT_TRUE(fork);
    auto stored = fork->dataAccessor()->managedObjectContext()->fetch<TLAccount>(FetchRequest(QStringLiteral("Account")));
    const auto rest = remaining();
    ASSERT_EQ(stored.size(), rest.size());
    for (const auto& s : stored) {
        // The fork has its own objects, so accounts are paired by GID and not by pointer.
        const auto live = std::find_if(rest.begin(), rest.end(), [&](const auto& a) { return a->GID() == s->GID(); });
        // Must stop the test here, because the iterator is dereferenced in the next check.
        ASSERT_NE(live, rest.end());
        // Sums the stored transactions and compares the result with the live balance, so a change
        // made in memory but not saved would show as a difference.
        EXPECT_NEAR(recomputed(s), (*live)->ballance(), 1e-9) << s->name().toStdString();
    }
    EXPECT_EQ(fork->dataAccessor()->managedObjectContext()->countForFetchRequest(FetchRequest(QStringLiteral("ScheduledTransactionHandler"))), 0);
    EXPECT_EQ(fork->dataAccessor()->managedObjectContext()->countForFetchRequest(FetchRequest(QStringLiteral("CreditCard"))), 0);
    EXPECT_EQ(fork->dataAccessor()->managedObjectContext()->countForFetchRequest(FetchRequest(QStringLiteral("WithdrawRefundTransactionLink"))), 0);
}

TEST_F(AccountDeletionTest, HoldingsAndTheOnlineLinkAreHandedToTheirParts)
{
    auto investments = std::make_shared<RecordingInvestments>();
    auto banking = std::make_shared<RecordingBanking>();
    FacadeSubsystems::setInvestments(investments);
    FacadeSubsystems::setOnlineBanking(banking);
    // The last argument picks the entity to create; the cast gives the type that
    // setInvestmentAccount needs.
    auto broker = std::dynamic_pointer_cast<InvestmentAccount>(account("Broker", "USD", 0, -1, "InvestmentAccount"));
    ASSERT_TRUE(broker);
    std::vector<ObjectPtr> holdings;
    for (int i = 0; i < 2; ++i) {
        auto h = facade->dataAccessor()->createManagedObject<InvestmentHolding>();
        h->setInvestmentAccount(broker);
        holdings.push_back(h);
    }
    auto link = facade->dataAccessor()->createManagedObject<OnlineBankAccount>();
    link->setAccount(broker);
    facade->saveData();
    clearRecords();

    ASSERT_TRUE(facade->deleteAccount(broker));
    // The size is fixed at two first. The order is left open: each recorded holding just has to be
    // one of those created, with its event posted once.
    ASSERT_EQ(investments->deleted.size(), 2u);
    for (const auto& [holding, deleteTrades] : investments->deleted) {
        EXPECT_NE(std::find(holdings.begin(), holdings.end(), holding), holdings.end());
        // The trades are not to be deleted by the investments part when the whole account goes.
        EXPECT_FALSE(deleteTrades);
        EXPECT_EQ(count(events, QStringLiteral("Investment holding deleted"), holding), 1);
    }
    EXPECT_EQ(banking->deleted, (std::vector<ObjectPtr>{link}));
    // The link is handed over while the screens are silenced, unlike the holdings, whose events
    // reach them.
    EXPECT_TRUE(banking->externalWasOff);
    EXPECT_EQ(storedCount("InvestmentHolding"), 0);
}

TEST_F(AccountDeletionTest, ALoansPaymentPlanIsDeletedWhileTheScreensListen)
{
    auto loan = std::dynamic_pointer_cast<LoanAccount>(account("Mortgage", "USD", -1000, -1, "LoanAccount"));
    ASSERT_TRUE(loan);
    auto plan = facade->dataAccessor()->createManagedObject<PaymentPlan>();
    loan->setPaymentPlan(plan);
    facade->saveData();
    clearRecords();
    ASSERT_TRUE(facade->deleteAccount(loan));
    // Requiring exactly one event comes first, because the comparison of positions below says
    // little if the event is absent.
    EXPECT_EQ(count(events, QStringLiteral("PaymentPlan deleted"), plan), 1);
    EXPECT_LT(indexOf(events, QStringLiteral("PaymentPlan deleted")), indexOf(events, QStringLiteral("Account deleted")));
    EXPECT_EQ(storedCount("PaymentPlan"), 0);
}

TEST_F(AccountDeletionTest, ACallerThatSilencedTheScreensKeepsThemSilenced)
{
    ASSERT_TRUE(facade->disableExternalNotifications());
    ASSERT_TRUE(facade->deleteAccount(doomed));
    // The deletion silences the screens for some of its own steps. It has to restore the state it
    // found and not simply switch them on, or it would override its caller.
    EXPECT_TRUE(facade->isExternalNotificationsDisabled());
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(count(heard, QStringLiteral("Account deleted"), doomed), 1);
    // One for each of the five remaining accounts: silencing the screens does not drop the balance
    // events for the facade's own listeners.
    EXPECT_EQ(count(heard, AccountBallanceChanged), 5);
    // The test turned the notifications off, so it turns them on again before the fixture is taken
    // down.
    facade->enableExternalNotifications();
}

TEST_F(AccountDeletionTest, DeletingTheUserDeletesItsAccountsThroughTheSameSteps)
{
    // Counted before the deletion, when the user still has its accounts: the five of the group and
    // other, six in all.
    const size_t accounts = user->accountsCount();
    ASSERT_TRUE(facade->deleteUser(user));
    // One event per account shows that each went through the account deletion and was not just
    // removed along with the user.
    EXPECT_EQ(count(heard, QStringLiteral("Account deleted")), static_cast<long>(accounts));
    EXPECT_EQ(storedCount("Account"), 0);
    EXPECT_EQ(storedCount("Transaction"), 0);
}

} // namespace
