/*
 * Runs the facade's edit calls against transactions already in the store and checks the stored
 * fields, balances, events and saved state afterwards. A typical test builds a transaction with a
 * fixture helper, edits it in place with positive amounts and reads the same object back. The
 * status given to the helper decides whether a balance moves: 2 makes the transaction count, 1
 * keeps it out. Transfers add a second leg that has to follow the first, and the last fixture
 * swaps the shared balance source to count how often edits read balances.
 */
#include "EditingFixture.h"
#include "core/manager/AccountBalanceValues.h"
#include "tests/support/TestPictures.h"

namespace {

class EditingTest : public EditingFixture {
protected:
    // Amounts go in positive. The line amounts are paired with the first categories in cats, so at
    // most three lines fit; a fourth would read past the end. An empty amountCurrency leaves the
    // lines unrounded.
    std::shared_ptr<Transaction> editExpense(const std::shared_ptr<Transaction>& t, const std::shared_ptr<TLAccount>& a, double amount,
                                             const QString& amountCurrency, const std::vector<double>& lines, const QString& payee = "Shop",
                                             const QString& checkbook = QString())
    {
        std::vector<std::shared_ptr<TLCategory>> categories(cats.begin(), cats.begin() + long(lines.size()));
        return facade->editWithdrawTransaction(t, a, "Edited", payee, "EUR", 1.0, amount, amount, amountCurrency, 0.5, Date::now(), categories,
                                               lines, checkbook, {}, "notes", {"Trip"}, {});
    }
    static std::vector<double> lineAmounts(const std::shared_ptr<Transaction>& t)
    {
        std::vector<double> out;
        for (const auto& l : t->categoriesAssigments())
            out.push_back(l->storedAmount());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(EditingTest, AnExpenseEditedInPlaceKeepsItsIdentityAndStoresNegatedAmounts)
{
    auto t = expense(eur, 10, 1);
    t->setMarkedAsNewSinceDate(Date::now());
    facade->saveData();
    const QString gid = t->GID();
    auto edited = editExpense(t, eur, 25.0, QString(), {10.004, 14.996}, "  Grocer ");
    ASSERT_EQ(edited, t);
    EXPECT_EQ(t->GID(), gid);
    EXPECT_DOUBLE_EQ(t->amount(), -25.0);
    EXPECT_DOUBLE_EQ(t->originalAmount(), -25.0);
    EXPECT_DOUBLE_EQ(t->fee(), 0.5);
    // No currency was passed, so 10.004 and 14.996 keep their third digit and are only negated.
    EXPECT_EQ(lineAmounts(t), (std::vector<double>{-14.996, -10.004}));
    EXPECT_EQ(t->desc(), QStringLiteral("Edited"));
    EXPECT_EQ(t->notes(), QStringLiteral("notes"));
    EXPECT_EQ(t->checkbookNumber(), QStringLiteral(""));
    ASSERT_TRUE(t->payee());
    // The spaces around the given name are trimmed before the payee is stored.
    EXPECT_EQ(t->payee()->name(), QStringLiteral("Grocer"));
    EXPECT_EQ(t->tagsNames(), QStringList{"Trip"});
    EXPECT_FALSE(t->markedAsNewSinceDate());
    EXPECT_EQ(t->account(), eur);
    EXPECT_EQ(eur->transactionsHistoryCount(), 1u);
    EXPECT_EQ(eur->lastUsedWithdrawDescsHistory().size(), 1u);
    EXPECT_TRUE(saved());

    // With a currency of two digits the lines are rounded, then negated;
    // the amount itself is stored as given.
    editExpense(t, eur, 25.0049, "EUR", {10.004, 14.996}, QString());
    EXPECT_EQ(lineAmounts(t), (std::vector<double>{-15.0, -10.0}));
    EXPECT_DOUBLE_EQ(t->amount(), -25.0049);
    // The null payee name passed here removes the payee set by the first edit rather than keeping
    // it.
    EXPECT_FALSE(t->payee());
}

TEST_F(EditingTest, EventsComeInTheFrameOrderAndANewPayeeIsAnnounced)
{
    auto t = expense(eur, 10, 2);
    clearEvents();
    editExpense(t, eur, 30.0, QString(), {30.0}, "Brand new");
    const auto names = eventNames();
    // The tag Trip and the payee are both new to this store, which is why two creation events come
    // before the change. The balance event comes last, as the cleared expense went from 10 to 30.
    const std::vector<QString> expected{"Tag created", "Payee created", "Transaction changed", "Account ballance changed"};
    EXPECT_EQ(names, expected);
    EXPECT_DOUBLE_EQ(eur->ballance(), -30.0);
}

TEST_F(EditingTest, MovingAClearedExpenseMovesBothBalances)
{
    eur->setOpeningBalance(100);
    usd->setOpeningBalance(100);
    auto t = expense(eur, 20, 2);
    ASSERT_DOUBLE_EQ(eur->ballance(), 80.0);
    clearEvents();
    // The expense leaves one account and enters the other with a new amount: the first returns
    // from 80 to 100, the second drops from 100 to 65.
    editExpense(t, usd, 35.0, QString(), {35.0});
    EXPECT_EQ(t->account(), usd);
    EXPECT_EQ(eur->transactionsHistoryCount(), 0u);
    EXPECT_EQ(usd->transactionsHistoryCount(), 1u);
    EXPECT_DOUBLE_EQ(eur->ballance(), 100.0);
    EXPECT_DOUBLE_EQ(usd->ballance(), 65.0);
    EXPECT_EQ(eventNamesFor(eur), std::vector<QString>{"Account ballance changed"});
    EXPECT_EQ(eventNamesFor(usd), std::vector<QString>{"Account ballance changed"});
    EXPECT_EQ(usd->lastUsedWithdrawDescsHistory().size(), 1u);
}

TEST_F(EditingTest, TheShortFormKeepsNotesTagsAndTheOriginalAmount)
{
    auto t = expense(eur, 10, 1);
    t->setNotes("keep");
    t->setOriginalAmount(-12.0);
    facade->addTagsNames({"Old"}, t, true);
    facade->saveData();
    // This call passes neither notes nor an original amount, so the amount becomes -40 while the
    // original stays at -12. The currency given rounds the line from 40.004 to 40 before it is
    // negated.
    facade->editWithdrawTransaction(t, eur, "Short", {}, 40.0, "EUR", 0, Date::now(), {cats[0]}, {40.004}, "7", {}, {});
    EXPECT_EQ(t->notes(), QStringLiteral("keep"));
    EXPECT_EQ(t->tagsNames(), QStringList{"Old"});
    EXPECT_DOUBLE_EQ(t->originalAmount(), -12.0);
    EXPECT_DOUBLE_EQ(t->amount(), -40.0);
    EXPECT_EQ(lineAmounts(t), std::vector<double>{-40.0});
    EXPECT_EQ(t->checkbookNumber(), QStringLiteral("7"));
}

TEST_F(EditingTest, IncomeAndRefundEditsStoreAmountsAsGiven)
{
    auto income = this->income(eur, 10, 2);
    // Unlike an expense, a deposit keeps its sign, and neither the amount nor its line is rounded:
    // 99.999 stays as it is. The cleared income also changes account, so its whole effect leaves
    // one balance and enters the other.
    facade->editDepositTransaction(income, usd, "Pay", "Employer", "USD", std::nullopt, 99.999, 99.999, 0, Date::now(), {cats[0]}, {99.999},
                                   QString(), {}, "", {}, {});
    EXPECT_DOUBLE_EQ(income->amount(), 99.999);
    EXPECT_EQ(lineAmounts(income), std::vector<double>{99.999});
    EXPECT_EQ(income->account(), usd);
    EXPECT_DOUBLE_EQ(usd->ballance(), 99.999);
    EXPECT_DOUBLE_EQ(eur->ballance(), 0.0);
    EXPECT_EQ(usd->lastUsedDepositDescsHistory().size(), 1u);

    auto w = expense(eur, 30, 2);
    auto refund = refundOf({w}, 5, 2);
    // A null withdrawal argument leaves the existing link in place, so the refund still belongs to
    // w afterwards.
    auto edited = facade->editRefundTransaction(refund, nullptr, eur, "Back", "Shop", "EUR", 1.0, 8, 8, 0, Date::now(), {cats[1]}, {8},
                                                QString(), {}, "", {}, {});
    ASSERT_EQ(edited, refund);
    EXPECT_DOUBLE_EQ(refund->amount(), 8.0);
    EXPECT_EQ(refund->withdrawTransactionsLinks().size(), 1u);
    // The expense of 30 against the refund of 8 gives -22; the income counts in the other account
    // by now.
    EXPECT_DOUBLE_EQ(eur->ballance(), -22.0);
    EXPECT_DOUBLE_EQ(eur->ballance(), recomputed(eur));
    EXPECT_EQ(eur->lastUsedWithdrawDescsHistory().size(), 1u);
    EXPECT_TRUE(saved());
}

TEST_F(EditingTest, ImagesGivenAsObjectsStayAndDataBecomesNewImages)
{
    auto t = expense(eur, 10, 1);
    facade->addImages({testsupport::jpegPicture(4, 4), testsupport::jpegPicture(5, 5)}, t);
    facade->saveData();
    auto images = t->sortedImagesArray();
    ASSERT_EQ(images.size(), 2u);
    auto kept = images[0];
    // The list mixes an existing image object with raw picture data: the object stays attached,
    // the data becomes a new image, and the image left out is removed.
    facade->editWithdrawTransaction(t, eur, "Edited", {}, 10, {}, 0, Date::now(), {}, {}, {}, {kept, testsupport::jpegPicture(6, 6)}, {});
    const auto now = t->images();
    EXPECT_EQ(now.size(), 2u);
    EXPECT_NE(std::find(now.begin(), now.end(), kept), now.end());
    EXPECT_EQ(std::find(now.begin(), now.end(), images[1]), now.end());
    EXPECT_TRUE(saved());
    // Two rows in the store, not three: the dropped image is deleted, not just detached.
    EXPECT_EQ(storedCount("Image"), 2);
}

} // namespace

namespace {

class TransferEditTest : public EditingTest {
protected:
    // Puts the whole amount on one line in the first category, so each leg has a single line to
    // check. The amount is in the sending currency, and the rate converts it for the other leg.
    std::shared_ptr<TransferWithdrawTransaction> edit(const std::shared_ptr<TransferWithdrawTransaction>& w, const std::shared_ptr<TLAccount>& from,
                                                      const std::shared_ptr<TLAccount>& to, double amount, double rate,
                                                      const QString& description = "Edited")
    {
        return facade->editTransferWithdrawTransaction(w, from, to, description, "n", amount, rate, 0.25, Date::now(), Date::now(), {cats[0]},
                                                       {amount}, {}, {}, "12", {"Trip"});
    }
};

TEST_F(TransferEditTest, TheIncomingLegIsRoundedToTheReceivingCurrency)
{
    auto [w, d] = transfer(eur, usd, 10, 1.0, 2);
    // 33.33 EUR at 1.23456 is 41.1479... USD: the leg books 41.15.
    auto edited = edit(w, eur, usd, 33.33, 1.23456);
    ASSERT_EQ(edited, w);
    EXPECT_DOUBLE_EQ(w->amount(), -33.33);
    EXPECT_DOUBLE_EQ(d->amount(), 41.15);
    EXPECT_DOUBLE_EQ(d->currencyExchangeRate(), 1.23456);
    EXPECT_DOUBLE_EQ(w->fee(), 0.25);
    EXPECT_EQ(lineAmounts(w), std::vector<double>{-33.33});
    // The incoming leg's line repeats the sent amount with a positive sign; it isn't converted to
    // 41.15 like the leg itself.
    EXPECT_EQ(lineAmounts(d), std::vector<double>{33.33});
    EXPECT_EQ(w->checkbookNumber(), QStringLiteral("12"));
    EXPECT_EQ(d->checkbookNumber(), QStringLiteral("12"));
    EXPECT_EQ(d->tagsNames(), QStringList{"Trip"});
    EXPECT_DOUBLE_EQ(eur->ballance(), -33.33);
    EXPECT_DOUBLE_EQ(usd->ballance(), 41.15);
    // Inner events such as "Tag created" are dropped; each leg is announced.
    const auto names = eventNames();
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(events[0], (std::pair<QString, ObjectPtr>("Transaction changed", w)));
    EXPECT_EQ(events[1], (std::pair<QString, ObjectPtr>("Transaction changed", d)));
    EXPECT_EQ(countOf("Tag created"), 0);
    EXPECT_TRUE(saved());
}

TEST_F(TransferEditTest, MovingBothEndsMovesTheLegsAndTheDefaultTextFollowsTheNewAccounts)
{
    auto gbp = account("Pound", "GBP");
    auto chf = account("Franc", "CHF");
    auto [w, d] = transfer(eur, usd, 10, 1.0, 2);
    // The description equals the default text for the new pair of accounts, so each leg gets its
    // own wording: the outgoing one names the receiver, the incoming one the sender.
    edit(w, gbp, chf, 20, 1.5, transaction_editing::transferBetweenText("Pound", "Franc"));
    EXPECT_EQ(w->account(), gbp);
    EXPECT_EQ(d->account(), chf);
    EXPECT_EQ(w->recipientAccount(), chf);
    EXPECT_EQ(d->senderAccount(), gbp);
    EXPECT_EQ(w->desc(), transaction_editing::transferToText("Franc"));
    EXPECT_EQ(d->desc(), transaction_editing::transferFromText("Pound"));
    // All four accounts are checked, because the two left behind must lose their legs from the
    // balance too. On the receiving side 20 at 1.5 books 30.
    for (const auto& a : {eur, usd, gbp, chf})
        EXPECT_DOUBLE_EQ(a->ballance(), recomputed(a)) << a->name().toStdString();
    EXPECT_DOUBLE_EQ(gbp->ballance(), -20.0);
    EXPECT_DOUBLE_EQ(chf->ballance(), 30.0);
    EXPECT_EQ(gbp->lastUsedTransferDescsHistory().size(), 1u);

    // The default text of other accounts goes to both legs unchanged.
    const QString old = transaction_editing::transferBetweenText("Euro", "Dollar");
    // Guards the case below: if both texts were equal, the edit would match the new accounts and
    // split the wording again.
    ASSERT_NE(old, transaction_editing::transferBetweenText("Pound", "Franc"));
    edit(w, gbp, chf, 20, 1.5, old);
    EXPECT_EQ(w->desc(), old);
    EXPECT_EQ(d->desc(), old);
}

TEST_F(TransferEditTest, ALegClearedOnItsOwnStillMovesItsAccountsBalance)
{
    // The withdrawal leg is uncleared, the deposit leg cleared on its own.
    auto [w, d] = transfer(eur, usd, 10, 1.0, 1);
    // Only the deposit counts now, so usd holds 10 while eur stays at 0. The edit must refresh usd
    // even though the leg passed to it is uncleared.
    setStatus(d, 2);
    facade->saveData();
    ASSERT_DOUBLE_EQ(usd->ballance(), 10.0);
    edit(w, eur, usd, 50, 1.0);
    EXPECT_DOUBLE_EQ(usd->ballance(), 50.0);
    EXPECT_DOUBLE_EQ(eur->ballance(), 0.0);
}

} // namespace

namespace {

TEST_F(EditingTest, EachKindCreatesItsPayeeAtItsOwnStep)
{
    struct Case {
        const char* kind;
        // The first three events expected, in order: a refund creates its payee before its tag,
        // the other two kinds the reverse.
        std::vector<QString> head;
    };
    for (const Case& c : {Case{"withdraw", {"Tag created", "Payee created", "Transaction changed"}},
                          Case{"deposit", {"Tag created", "Payee created", "Transaction changed"}},
                          Case{"refund", {"Payee created", "Tag created", "Transaction changed"}}}) {
        const QString kind = c.kind;
        // Names differ per kind, because a payee or tag that already exists would not be created
        // again and its event would be missing.
        const QString payee = "Payee of " + kind;
        const QStringList tags{"Tag of " + kind};
        std::shared_ptr<Transaction> t;
        if (kind == "withdraw")
            t = expense(eur, 5, 1);
        else if (kind == "deposit")
            t = income(eur, 5, 1);
        else
            t = refundOf({expense(eur, 5, 1)}, 5, 1);
        clearEvents();
        if (kind == "withdraw")
            facade->editWithdrawTransaction(t, eur, "x", payee, "EUR", 1.0, 5, 5, {}, 0, Date::now(), {}, {}, {}, {}, "", tags, {});
        else if (kind == "deposit")
            facade->editDepositTransaction(t, eur, "x", payee, "EUR", 1.0, 5, 5, 0, Date::now(), {}, {}, {}, {}, "", tags, {});
        else
            facade->editRefundTransaction(t, nullptr, eur, "x", payee, "EUR", 1.0, 5, 5, 0, Date::now(), {}, {}, {}, {}, "", tags, {});
        const auto names = eventNames();
        // The min keeps the slice within range if fewer than three events arrived, so the test
        // fails on the comparison instead of reading past the end.
        EXPECT_EQ(std::vector<QString>(names.begin(), names.begin() + std::min<size_t>(3, names.size())), c.head) << c.kind;
        EXPECT_TRUE(saved());
    }
}

class ContextRollbackTest : public EditingFixture {};

TEST_F(ContextRollbackTest, RollbackUndoesInsertsChangesAndDeletesAndKeepsTheLoadedObjects)
{
    auto kept = expense(eur, 10, 2);
    auto doomed = expense(eur, 3, 2);
    auto& ctx = context();
    auto added = facade->dataAccessor()->createWithdrawTransactionForAccount(eur, "New", "", "EUR", -1, 1, -1, 0, Date::now());
    kept->setDesc("Changed");
    kept->setAccount(usd);
    facade->dataAccessor()->deleteTransaction(doomed);
    ASSERT_TRUE(ctx.hasChanges());

    ctx.rollback();
    EXPECT_FALSE(ctx.hasChanges());
    // An undone insert loses its context, while the deleted object comes back as the same pointer
    // with its account restored.
    EXPECT_FALSE(added->managedObjectContext());
    EXPECT_EQ(kept->desc(), QStringLiteral("Expense"));
    EXPECT_EQ(kept->account(), eur);
    EXPECT_FALSE(doomed->isDeleted());
    EXPECT_EQ(doomed->account(), eur);
    EXPECT_EQ(eur->transactionsHistoryCount(), 2u);
    EXPECT_EQ(usd->transactionsHistoryCount(), 0u);
    EXPECT_EQ(ctx.countForFetchRequest(FetchRequest("WithdrawTransaction")), 2);
    // Drops any cached sum so that the balance comes from the restored transactions: -10 and -3
    // give -13.
    eur->invalidateBalanceCache();
    EXPECT_DOUBLE_EQ(eur->ballance(), -13.0);
}

} // namespace

namespace {

TEST_F(EditingTest, ExpensesAndRefundsLeaveTheirBudgetsIncomesKeepThem)
{
    auto budget = facade->dataAccessor()->createManagedObject<Budget>();
    budget->setName("Food");
    // Links one transaction to the budget and saves, so that the links are in the store before the
    // edits.
    auto linked = [&](const std::shared_ptr<Transaction>& t) {
        auto link = facade->dataAccessor()->createManagedObject<TransactionBudgetLink>();
        link->setBudget(budget);
        link->setTransaction(t);
        facade->saveData();
        return t;
    };
    auto w = linked(expense(eur, 5, 1));
    auto d = linked(income(eur, 5, 1));
    auto r = linked(refundOf({expense(eur, 9, 1)}, 2, 1));
    facade->editWithdrawTransaction(w, eur, "x", {}, 6, {}, 0, Date::now(), {}, {}, {}, {}, {});
    facade->editDepositTransaction(d, eur, "x", {}, "EUR", 1.0, 6, 6, 0, Date::now(), {}, {}, {}, {}, "", {}, {});
    facade->editRefundTransaction(r, nullptr, eur, "x", {}, "EUR", 1.0, 3, 3, 0, Date::now(), {}, {}, {}, {}, "", {}, {});
    EXPECT_EQ(w->budgetsLinks().size(), 0u);
    EXPECT_EQ(d->budgetsLinks().size(), 1u);
    EXPECT_EQ(r->budgetsLinks().size(), 0u);
    // Only the deposit's link remains in the store; the other two are deleted, not just detached
    // from their transactions.
    EXPECT_EQ(storedCount("TransactionBudgetLink"), 1);
}

} // namespace

namespace {

TEST_F(EditingTest, ADeletedTransactionIsNeitherEditedNorCleared)
{
    auto t = expense(eur, 10, 1);
    // The pointer still holds the object after deletion, so the calls below receive a deleted
    // transaction, not a null one.
    facade->deleteTransaction(t);
    clearEvents();
    EXPECT_FALSE(editExpense(t, eur, 20, {}, {}));
    facade->clearTransaction(t);
    facade->updateTransaction(t, true);
    facade->deleteTransactionWithBalanceRecalculation(t);
    EXPECT_TRUE(facade->editSplitedDepositTransaction(t, {eur}, {1}, "x", {}, "EUR", 1.0, 1, 1, "EUR", 0, Date::now(), {}, {}, {}, {}, "", {},
                                                      {})
                    .empty());
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(eur->transactionsHistoryCount(), 0u);
    EXPECT_DOUBLE_EQ(eur->ballance(), 0.0);
    EXPECT_TRUE(saved());
}

} // namespace

namespace {

// Counts the balance reads of every snapshot and announcement.
class CountingBalanceSource : public BalanceValuesSource {
public:
    explicit CountingBalanceSource(std::shared_ptr<BalanceValuesSource> inner) : m_inner(std::move(inner)) {}
    // The only call counted. The other reads pass straight through, so the counter tells how often
    // the list of accounts was fetched.
    std::vector<AccountBalanceValues> accountsOfUser(const std::shared_ptr<User>& user) override
    {
        ++reads;
        return m_inner->accountsOfUser(user);
    }
    std::vector<BudgetBalanceValues> budgetsOfUser(const std::shared_ptr<User>& user) override { return m_inner->budgetsOfUser(user); }
    std::optional<AccountBalanceValues> valuesOfAccount(const ObjectPtr& account) override { return m_inner->valuesOfAccount(account); }
    std::optional<AccountBalanceValues> accountWithGID(const QString& gid) override { return m_inner->accountWithGID(gid); }
    int reads = 0;

private:
    std::shared_ptr<BalanceValuesSource> m_inner;
};

class HeldSnapshotTest : public TransferEditTest {
protected:
    void SetUp() override
    {
        TransferEditTest::SetUp();
        previous = BalanceValuesSource::shared();
        counting = std::make_shared<CountingBalanceSource>(AccountBalanceValuesSource::current());
        BalanceValuesSource::setShared(counting);
    }
    void TearDown() override
    {
        // The shared source outlives the test, so it is put back before the base teardown;
        // otherwise later tests would run through this counter.
        BalanceValuesSource::setShared(previous);
        TransferEditTest::TearDown();
    }
    std::shared_ptr<BalanceValuesSource> previous;
    std::shared_ptr<CountingBalanceSource> counting;
};

// Inside a multi-edit bracket the in-place and transfer edits read no
// balances (the bracket's own snapshot covers them) and the bracket still
// announces the moved balances once at its end; outside one each edit reads
// them before and after.
TEST_F(HeldSnapshotTest, EditsInsideABracketTakeNoSnapshotAndTheBracketAnnounces)
{
    auto t = expense(eur, 10);
    auto [w, d] = transfer(eur, usd, 10, 1.0, 2);
    clearEvents();

    // The snapshot holds the balances from before the edits, and the call that ends the bracket
    // needs this same one to tell what moved.
    const BalanceSnapshot snapshot = facade->startTransactionsMultiEdit();
    // Reset after the bracket opens, so reads made while opening it aren't counted against the
    // edits.
    counting->reads = 0;
    editExpense(t, eur, 25, {}, {25});
    edit(w, eur, usd, 40, 1.0);
    EXPECT_EQ(counting->reads, 0);
    EXPECT_EQ(countOf("Account ballance changed"), 0);
    facade->endTransactionsMultiEdit(snapshot);
    EXPECT_GT(countOf("Account ballance changed"), 0);
    EXPECT_DOUBLE_EQ(eur->ballance(), recomputed(eur));
    EXPECT_DOUBLE_EQ(usd->ballance(), 40.0);

    counting->reads = 0;
    editExpense(t, eur, 30, {}, {30});
    EXPECT_EQ(counting->reads, 2);
    counting->reads = 0;
    edit(w, eur, usd, 45, 1.0);
    EXPECT_EQ(counting->reads, 2);
    EXPECT_DOUBLE_EQ(usd->ballance(), 45.0);
}

} // namespace
