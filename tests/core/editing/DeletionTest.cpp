/*
 * Checks the ways of deleting transactions through the facade: plain, with the balance
 * recalculated, with the balance held by a reconcile entry, and in bulk. Deleting one transaction
 * can take others along, such as the second leg of a transfer or a refund that belongs to that
 * expense alone, and the tests follow those through events, balances and the store. Two recording
 * subsystems stand in for online banking and sync, to show which transactions the facade passes
 * on. A table of operations then checks that each one commits once and that deletions are
 * announced while the transaction can still be read.
 */
#include "EditingFixture.h"
#include "tests/support/TestPictures.h"

#include "core/model/LinkedEntities.h"
#include "support/QuietSubsystems.h"

#include <QDir>
#include <QFile>

namespace {

// Online banking that records every downloaded transaction it is told of.
class RecordingBanking : public OnlineBankingSubsystem {
public:
    void syncAllOnlineBankUsersInfo() override {}
    void syncAllOnlineBankAccounts() override {}
    bool addDeletedOBTransactionID(const ObjectPtr&, const ObjectPtr& transaction) override
    {
        recorded.push_back(transaction);
        return true;
    }
    // These are shared pointers, so the objects stay alive and can still be compared after the
    // facade has deleted them.
    std::vector<ObjectPtr> recorded;
};

// The receipts side of sync: remembers whose receipt files it was asked to delete.
class ReceiptsRecorder : public testsupport::QuietSync {
public:
    void deleteTransactionsReceiptsFiles(const ObjectPtr& transaction) override { deleted.push_back(transaction); }
    std::vector<ObjectPtr> deleted;
};

class DeletionTest : public EditingFixture {
protected:
    // Keeps the order in which the events were posted, so comparing the result checks the order of
    // deletion as well as its extent.
    std::vector<ObjectPtr> deletedObjects() const
    {
        std::vector<ObjectPtr> out;
        for (const auto& e : events)
            if (e.first == QStringLiteral("Transaction deleted"))
                out.push_back(e.second);
        return out;
    }
};

TEST_F(DeletionTest, DeletingOneLegOfATransferTakesTheOtherAnnouncedFirst)
{
    // The uncleared pair goes through the plain deletion and the cleared pair through the one that
    // recalculates; both must leave the accounts empty and at 0.
    for (bool cleared : {false, true}) {
        auto [w, d] = transfer(eur, usd, 40, 1.0, cleared ? 2 : 1);
        clearEvents();
        if (cleared)
            facade->deleteTransactionWithBalanceRecalculation(w);
        else
            facade->deleteTransaction(w);
        // The caller passes only w, yet d is deleted too and is announced before it.
        EXPECT_EQ(deletedObjects(), (std::vector<ObjectPtr>{d, w}));
        // A deleted object may still be marked as deleted or may already have left its context
        // after the save; either one counts as gone.
        EXPECT_TRUE(w->isDeleted() || !w->managedObjectContext());
        EXPECT_EQ(usd->transactionsHistoryCount(), 0u);
        EXPECT_EQ(eur->transactionsHistoryCount(), 0u);
        EXPECT_DOUBLE_EQ(eur->ballance(), 0.0);
        EXPECT_DOUBLE_EQ(usd->ballance(), 0.0);
        // The partner account is announced on its own, then both from the snapshot.
        EXPECT_EQ(countOf("Account ballance changed"), cleared ? 3 : 0);
        EXPECT_TRUE(saved());
        EXPECT_EQ(storedCount("Transaction"), 0);
    }
}

TEST_F(DeletionTest, APartnerLegClearedOnItsOwnLeavesItsAccountsBalanceToo)
{
    // The plain form for an uncleared withdrawal leg whose deposit leg is cleared.
    auto [w, d] = transfer(eur, usd, 25, 1.0, 1);
    // Only the deposit leg is cleared, so USD stands at 25 while EUR is at 0. Judging by the
    // status of w alone would leave that 25 behind once d is gone.
    setStatus(d, 2);
    ASSERT_DOUBLE_EQ(usd->ballance(), 25.0);
    facade->deleteTransaction(w);
    EXPECT_DOUBLE_EQ(usd->ballance(), 0.0);
    EXPECT_DOUBLE_EQ(usd->ballance(), recomputed(usd));
}

TEST_F(DeletionTest, AnExpenseTakesTheRefundsThatRefundOnlyIt)
{
    // Before the deletion the balance is -50 - 30 + 10 + 8 = -62; the uncleared refund of 5 does
    // not count.
    auto first = expense(eur, 50), second = expense(eur, 30);
    auto own = refundOf({first}, 10, 2);
    auto ownUncleared = refundOf({first}, 5, 1);
    auto shared = refundOf({first, second}, 8, 2);
    clearEvents();
    facade->deleteTransactionWithBalanceRecalculation(first);
    EXPECT_TRUE(own->isDeleted() || !own->managedObjectContext());
    EXPECT_TRUE(ownUncleared->isDeleted() || !ownUncleared->managedObjectContext());
    ASSERT_TRUE(shared->managedObjectContext());
    // The shared refund survives because it still refunds the second expense. Only its link to the
    // deleted one is removed, so no link points to a transaction that is gone.
    ASSERT_EQ(shared->withdrawTransactionsLinks().size(), 1u);
    EXPECT_EQ(shared->withdrawTransactionsLinks().front()->withdrawTransaction(), second);
    EXPECT_EQ(deletedObjects().back(), first);
    // The expense and its two own refunds make three, with the expense last, after everything that
    // depended on it.
    EXPECT_EQ(deletedObjects().size(), 3u);
    // 50 - 10 come back; the shared refund of 8 and the second expense stay.
    EXPECT_DOUBLE_EQ(eur->ballance(), -30.0 + 8.0);
    EXPECT_DOUBLE_EQ(eur->ballance(), recomputed(eur));
    EXPECT_TRUE(saved());
    EXPECT_EQ(storedCount("RefundTransaction"), 1);
}

TEST_F(DeletionTest, RecalculationRaisesTheBalanceAndAVoidedOneMovesNothing)
{
    auto plain = expense(eur, 50);
    auto voided = expense(eur, 70);
    // The flag is set on the object directly and not through the facade, so the cached balance is
    // dropped by hand. Without the voided 70 the account stands at -50.
    voided->setVoidCheque(true);
    eur->invalidateBalanceCache();
    facade->saveData();
    ASSERT_DOUBLE_EQ(eur->ballance(), -50.0);
    clearEvents();
    facade->deleteTransactionWithBalanceRecalculation(plain);
    EXPECT_DOUBLE_EQ(eur->ballance(), 0.0);
    EXPECT_EQ(eventNamesFor(eur), std::vector<QString>{"Account ballance changed"});
    clearEvents();
    facade->deleteTransactionWithBalanceRecalculation(voided);
    EXPECT_DOUBLE_EQ(eur->ballance(), 0.0);
    // The voided amount was not part of the balance, so deleting it changes nothing and no balance
    // event is due.
    EXPECT_EQ(countOf("Account ballance changed"), 0);
    // A null transaction is accepted and ignored; the check is simply that the call returns.
    facade->deleteTransactionWithBalanceRecalculation(nullptr);
}

TEST_F(DeletionTest, ReconcileKeepsEveryAffectedBalanceWhereItWas)
{
    // The account shows its uncleared amounts too: the adjustment must still
    // be measured on the stored balance, or the balance would move.
    eur->setBalanceDisplayMode(1);
    // 1000 - 50 - 40 = 910: the uncleared 200 stays out of ballance() even in this display mode.
    // The transfer brings USD 40 * 1.5 = 60.
    eur->setOpeningBalance(1000);
    expense(eur, 200, 1);
    auto gone = expense(eur, 50);
    auto [w, d] = transfer(eur, usd, 40, 1.5, 2);
    const double eurBefore = eur->ballance(), usdBefore = usd->ballance();
    ASSERT_DOUBLE_EQ(eurBefore, 910.0);

    facade->deleteTransactionWithBalanceReconcile(gone);
    EXPECT_DOUBLE_EQ(eur->ballance(), eurBefore);
    auto reconciles = eur->transactionsHistory<ReconcileTransaction>();
    ASSERT_EQ(reconciles.size(), 1u);
    EXPECT_EQ(reconciles[0]->desc(), QStringLiteral("Delete reconcile"));
    // Removing the expense of 50 would lift the balance from 910 to 960, so an entry of -50 brings
    // it back. Its reconcileAmount holds the balance to be kept, not the difference.
    EXPECT_DOUBLE_EQ(reconciles[0]->amount(), -50.0);
    EXPECT_DOUBLE_EQ(reconciles[0]->reconcileAmount(), eurBefore);
    // The entry is dated at the time of the deletion, not at the date of the deleted expense; five
    // seconds are allowed for the run.
    EXPECT_NEAR(reconciles[0]->date()->timeIntervalSince1970(), Date::now().timeIntervalSince1970(), 5);

    // Passing the deposit leg removes the withdrawal as well, so each account needs its own entry:
    // the second for EUR and the first for USD.
    facade->deleteTransactionWithBalanceReconcile(d);
    EXPECT_DOUBLE_EQ(eur->ballance(), eurBefore);
    EXPECT_DOUBLE_EQ(usd->ballance(), usdBefore);
    EXPECT_EQ(eur->transactionsHistory<ReconcileTransaction>().size(), 2u);
    EXPECT_EQ(usd->transactionsHistory<ReconcileTransaction>().size(), 1u);
    EXPECT_DOUBLE_EQ(eur->ballance(), recomputed(eur));
    EXPECT_DOUBLE_EQ(usd->ballance(), recomputed(usd));
    // Saving must be switched on again when the call returns, or later changes would not reach the
    // store.
    EXPECT_TRUE(facade->isDataSavingEnabled());
    EXPECT_TRUE(saved());
}

TEST_F(DeletionTest, BulkDeletionTakesAPairOnceAndAnnouncesOnceAtTheEnd)
{
    auto [w, d] = transfer(eur, usd, 10, 1.0, 2);
    auto a = expense(eur, 5, 1);
    auto b = expense(usd, 7, 2);
    clearEvents();
    // Both legs of one transfer are in the list. Deleting w already removes d, so the loop has to
    // pass over d when it gets there.
    facade->deleteTransactions({w, d, a, b});
    // The screens hear only the summary and the balance events.
    const auto names = eventNames();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), QStringLiteral("Transaction bulk delete"));
    // The summary event carries no object, so an observer has to be ready for null here.
    EXPECT_EQ(events.front().second, nullptr);
    EXPECT_EQ(countOf("Transaction deleted"), 0);
    EXPECT_EQ(countOf("Transaction bulk delete"), 1);
    // One event per account, not per transaction: EUR loses w and a, USD loses d and b.
    EXPECT_EQ(countOf("Account ballance changed"), 2);
    EXPECT_DOUBLE_EQ(eur->ballance(), 0.0);
    EXPECT_DOUBLE_EQ(usd->ballance(), 0.0);
    EXPECT_EQ(storedCount("Transaction"), 0);
    EXPECT_TRUE(facade->isDataSavingEnabled());
    EXPECT_FALSE(facade->isExternalNotificationsDisabled());

    // Inside work that switched external delivery off, it stays off.
    auto c = expense(eur, 1, 1);
    // Here the caller has switched delivery off before the bulk deletion, which must restore the
    // state it found and not simply switch it on. The test then ends its own block itself.
    ASSERT_TRUE(facade->disableExternalNotifications());
    facade->deleteTransactions({c});
    EXPECT_TRUE(facade->isExternalNotificationsDisabled());
    facade->enableExternalNotifications();
}

TEST_F(DeletionTest, DownloadedTransactionsAreRecordedAndTheirReceiptsGoWithoutBudgets)
{
    auto banking = std::make_shared<RecordingBanking>();
    auto receipts = std::make_shared<ReceiptsRecorder>();
    FacadeSubsystems::setOnlineBanking(banking);
    FacadeSubsystems::setSync(receipts);
    // The link ties the EUR account to online banking, which is what makes its transactions ones
    // to be recorded when deleted.
    auto link = facade->dataAccessor()->createManagedObject<OnlineBankAccount>();
    link->setAccount(eur);
    auto t = expense(eur, 12, 1);
    auto r = expense(eur, 3, 2);
    clearEvents();
    facade->deleteTransaction(t);
    facade->deleteTransactionWithBalanceRecalculation(r);
    EXPECT_EQ(banking->recorded, (std::vector<ObjectPtr>{t, r}));
    // Two deletions, one of each kind, give two events, and their object is the link and not the
    // account.
    EXPECT_EQ(countOf("Online bank account changed"), 2);
    EXPECT_EQ(eventNamesFor(link).front(), QStringLiteral("Online bank account changed"));
    // No budgets here, and still the receipt files are cleaned up.
    EXPECT_EQ(receipts->deleted, (std::vector<ObjectPtr>{t, r}));
}

} // namespace

namespace {

TEST_F(DeletionTest, EveryOperationWritesTheStoreOnceAndAnnouncesWhileTheTransactionExists)
{
    // Counts the deletion events whose transaction is already deleted or detached when the
    // observer runs. It must stay 0, since an observer may read the transaction it is told about.
    int announcedGone = 0;
    // Only its address matters: it is the key under which the observer is added and later removed.
    int deletedScreen = 0;
    TalloraManager::addObserver(&deletedScreen, "Transaction deleted", [&](const Notification& n) {
        auto t = std::dynamic_pointer_cast<Transaction>(n.object);
        if (!t || t->isDeleted() || !t->managedObjectContext())
            ++announcedGone;
    });
    // Created before any counting starts, because the two edit cases below name this payee.
    facade->createPayeeForUser(user, "Shop");
    using Operation = std::function<void()>;
    // Each case works in two stages, so that the commits made while building the data are not
    // counted with those of the operation.
    struct Case {
        const char* name;
        // Makes what the operation needs (saved) and answers the operation.
        std::function<Operation()> prepare;
    };
    // The returned operations capture by copy, because the locals of prepare are gone by the time
    // they run. The outer lambdas may capture by reference, as they run inside this test.
    const std::vector<Case> cases{
        {"clear", [&]() -> Operation { auto t = expense(eur, 3, 1); return [=, this] { facade->clearTransaction(t); }; }},
        {"unclear", [&]() -> Operation { auto t = expense(eur, 3, 2); return [=, this] { facade->unclearTransaction(t); }; }},
        {"void", [&]() -> Operation { auto w = transfer(eur, usd, 5, 1.0).first; return [=, this] { facade->updateTransaction(w, true); }; }},
        {"reconciled", [&]() -> Operation {
             auto a = expense(eur, 1), b = expense(eur, 2);
             return [=, this] { facade->setAllTransactionsReconciled({a, b}, true); };
         }},
        {"reconcile", [&]() -> Operation { return [=, this] { facade->createReconcileTransactionForAccount(eur, "Statement", "", 100, Date::now()); }; }},
        {"plain delete of a transfer", [&]() -> Operation {
             auto w = transfer(eur, usd, 5, 1.0, 1).first;
             return [=, this] { facade->deleteTransaction(w); };
         }},
        {"recalculated delete of a transfer", [&]() -> Operation {
             auto d = transfer(eur, usd, 5, 1.0).second;
             return [=, this] { facade->deleteTransactionWithBalanceRecalculation(d); };
         }},
        {"recalculated delete with refunds", [&]() -> Operation {
             auto w = expense(eur, 9);
             refundOf({w}, 2, 2);
             refundOf({w}, 1, 1);
             return [=, this] { facade->deleteTransactionWithBalanceRecalculation(w); };
         }},
        {"reconciled delete of a transfer", [&]() -> Operation {
             auto w = transfer(eur, usd, 5, 1.0).first;
             return [=, this] { facade->deleteTransactionWithBalanceReconcile(w); };
         }},
        {"bulk delete", [&]() -> Operation {
             // Mixes an uncleared expense, a cleared one and one leg of a transfer, so a single
             // commit has to cover all of them and the leg not listed.
             std::vector<std::shared_ptr<Transaction>> all{expense(eur, 1, 1), expense(eur, 2, 2), transfer(usd, eur, 3, 1.0).first};
             return [=, this] { facade->deleteTransactions(all); };
         }},
        {"expense edit", [&]() -> Operation {
             auto t = expense(eur, 4);
             return [=, this] {
                 facade->editWithdrawTransaction(t, eur, "x", "Shop", "EUR", 1.0, 5, 5, "EUR", 0, Date::now(), {}, {}, {}, {}, "", {}, {});
             };
         }},
        {"transfer edit", [&]() -> Operation {
             auto w = transfer(eur, usd, 5, 1.0).first;
             return [=, this] {
                 // The accounts are swapped and the amount goes from 5 to 7, so both legs and both
                 // balances change within one commit.
                 facade->editTransferWithdrawTransaction(w, usd, eur, "x", "", 7, 1.0, 0, Date::now(), Date::now(), {}, {}, "Shop", {}, {}, {});
             };
         }},
    };
    for (const auto& c : cases) {
        const Operation run = c.prepare();
        // Exactly one commit: none would leave the change unsaved, and a second would mean that a
        // half-finished state had been in the store for a while.
        EXPECT_EQ(commitsDuring(run), 1) << c.name;
        EXPECT_TRUE(saved()) << c.name;
    }
    // The observer refers to a local counter, so it has to be removed before this function
    // returns.
    TalloraManager::removeObserver(&deletedScreen);
    EXPECT_EQ(announcedGone, 0);
}

} // namespace

namespace {

TEST_F(DeletionTest, WithoutTheReceiptsPartTheLocalReceiptFilesAreRemoved)
{
    const QString folder = testsupport::freshFolder("editing-images");
    // The directory is a static setting that outlives the test, which is why it is set back to a
    // null string at the end.
    Image::setImagesDirectory(folder);
    auto t = expense(eur, 4, 1);
    facade->addImages({testsupport::jpegPicture()}, t);
    auto image = t->images().front();
    // The stored name is what connects the image record to the file written below; the deletion
    // has to find the file by this name in the images directory.
    image->setImageUrlStr("receipt-1.jpg");
    QFile file(QDir(folder).filePath("receipt-1.jpg"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("jpeg");
    file.close();
    // Saved first, so that the later count of 0 shows the record being removed from the store and
    // not merely never written.
    facade->saveData();
    facade->deleteTransaction(t);
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath("receipt-1.jpg")));
    EXPECT_EQ(storedCount("Image"), 0);
    Image::setImagesDirectory(QString());
}

} // namespace
