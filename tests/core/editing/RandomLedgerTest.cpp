// A fixed-seed walk over four accounts in two currencies that creates,
// clears, voids, refunds, reconciles, edits and deletes transactions, and
// after every step compares each account's cached balance with a full
// recount of its cleared transactions, and the totals the store file keeps
// with their rows.
#include "EditingFixture.h"
#include "core/foundation/FSHelper.h"
#include "core/model/FetchHelper.h"
#include "platform/foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <random>
#include <sstream>

namespace {

// Holds the accounts and the random generator that step() draws from. GoogleTest builds a new
// fixture for each test, so every walk starts from the same seed and a failing step number can be
// reached again with the same build. Adding, removing or reordering a draw changes everything the
// walk does after it.
class RandomLedgerTest : public EditingFixture {
protected:
    void SetUp() override
    {
        EditingFixture::SetUp();
        // The accounts differ on purpose: two currencies, one negative opening balance, one
        // changed display mode and one account that clears new transactions at once. The same
        // random step therefore takes different paths depending on the account it hits.
        accounts = {eur, usd, account("Euro savings", "EUR", 250.0), account("Dollar card", "USD", -40.0)};
        accounts[1]->setBalanceDisplayMode(1);
        accounts[2]->setClearTransactionOnCreation(true);
        facade->saveData();
    }

    // Builds a new list on each call, so a step may delete or move transactions without disturbing
    // the list it picked from. The order (account by account, then history order) decides which
    // transaction a drawn index means.
    std::vector<std::shared_ptr<Transaction>> live()
    {
        std::vector<std::shared_ptr<Transaction>> out;
        for (const auto& a : accounts)
            for (const auto& t : a->transactionsHistory())
                out.push_back(t);
        return out;
    }
    // The cast also accepts types derived from T, so the list is not limited to objects of exactly
    // that class.
    template <typename T>
    std::vector<std::shared_ptr<T>> liveOf()
    {
        std::vector<std::shared_ptr<T>> out;
        for (const auto& t : live())
            if (auto k = std::dynamic_pointer_cast<T>(t))
                out.push_back(k);
        return out;
    }
    // An empty list gives a default value, which is a null pointer for transactions, and draws
    // nothing from the generator; callers must test for it. Without that case size() - 1 would
    // wrap around to a huge index.
    template <typename V>
    typename V::value_type pick(const V& items)
    {
        return items.empty() ? typename V::value_type() : items[std::uniform_int_distribution<size_t>(0, items.size() - 1)(rng)];
    }
    // Rounds to whole cents, so 12.3456 becomes 1234.56, then 1235, then 12.35. The result is
    // never zero.
    double money() { return std::round(std::uniform_real_distribution<double>(0.01, 300.0)(rng) * 100.0) / 100.0; }
    std::shared_ptr<TLAccount> anyAccount() { return pick(accounts); }
    // Draws until the account differs, so it needs at least two distinct accounts in the list or
    // it would never return.
    std::shared_ptr<TLAccount> otherThan(const std::shared_ptr<TLAccount>& a)
    {
        std::shared_ptr<TLAccount> b;
        do
            b = anyAccount();
        while (b == a);
        return b;
    }
    // Knows two currencies only: whatever is not EUR counts as the other one. The two rates are
    // close to inverses (1.0873 * 0.9197 is about 0.99999), so they agree to about a thousandth of
    // a percent.
    double rateBetween(const std::shared_ptr<TLAccount>& from, const std::shared_ptr<TLAccount>& to)
    {
        if (from->currencyName() == to->currencyName())
            return 1.0;
        return from->currencyName() == QLatin1String("EUR") ? 1.0873 : 0.9197;
    }
    // Up to 40 whole days back, so new transactions land among older ones and not just at the end
    // of a history.
    Date someDate() { return Date::now().dateByAddingTimeInterval(-86400.0 * std::uniform_int_distribution<int>(0, 40)(rng)); }

    // One step; answers what it did, for the failure message.
    std::string step()
    {
        // Weighted so that the book keeps growing while every kind of change
        // keeps happening to it.
        static const std::vector<double> weights{1.0, 1.0, 1.5, 2.0, 1.0, 1.5, 1.5, 1.0, 1.0, 0.7, 0.6, 0.6, 0.3, 1.2, 1.2, 1.8};
        // The drawn index is the case label, so weights and cases must stay in step. The 16
        // weights add up to 17.9: a transfer (2.0) comes up in about 11% of the steps, a bulk
        // delete (0.3) in under 2%. Index 15 has no label of its own and lands in default.
        const int op = std::discrete_distribution<int>(weights.begin(), weights.end())(rng);
        switch (op) {
        case 0:
        case 1: {
            auto a = anyAccount();
            // The amount is drawn once and named because the call needs the same figure several
            // times; calling money() in each place would give amounts that disagree.
            const double m = money();
            facade->createWithdrawTransactionForAccount(a, {}, "Spend", pick(std::vector<QString>{"", "Shop", "Cafe"}), a->currencyName(), m,
                                                        std::nullopt, m, 0, someDate(), {cats[0]}, {m}, {}, {}, {}, {}, {});
            return "withdraw";
        }
        case 2: {
            auto a = anyAccount();
            const double m = money();
            facade->createDepositTransactionForAccount(a, {}, "Earn", "Employer", a->currencyName(), std::nullopt, m, m, 0, someDate(),
                                                       {cats[1]}, {m}, {}, {}, {}, {}, {});
            return "deposit";
        }
        case 3: {
            auto from = anyAccount();
            auto to = otherThan(from);
            if (std::bernoulli_distribution(0.2)(rng)) {
                // A leg that arrived alone (as from another device): clearing repairs it.
                transfer(from, to, money(), rateBetween(from, to), 1, false);
                return "transfer leg alone";
            }
            // Both dates are drawn separately, so the two sides of a transfer may lie on different
            // days.
            facade->createTransferTransactionFromAccount(from, to, "Move", "", money(), rateBetween(from, to), 0, someDate(), someDate(), {}, {},
                                                         {}, {}, {}, {});
            return "transfer";
        }
        case 4: {
            auto w = pick(liveOf<WithdrawTransaction>());
            if (!w)
                return "refund (none)";
            // Half of the expense, in whole cents: 12.40 gives 620, then 6.20. The sign is dropped
            // first, so the refund amount is positive whichever sign the expense carries.
            const double m = std::round(std::fabs(w->amount()) * 50.0) / 100.0;
            // In about 3 of 10 cases an existing income is turned into a refund of this expense.
            // If there is no income, control falls through and a new refund is made.
            if (std::bernoulli_distribution(0.3)(rng)) {
                auto d = pick(liveOf<DepositTransaction>());
                if (d) {
                    facade->convertDepositTransactionToRefund(d, w);
                    return "income to refund";
                }
            }
            facade->createRefundTransactionForAccount(w->account(), w, "Refund", {}, w->account()->currencyName(), std::nullopt, m, m, 0,
                                                      someDate(), {}, {}, {}, {}, "", {}, {});
            return "refund";
        }
        case 5:
        case 6: {
            // Any transaction may be picked, whatever its status, so the walk also clears ones
            // that are cleared already. Two labels share this case and give clearing three times
            // the weight of unclearing.
            auto t = pick(live());
            if (!t)
                return "clear (none)";
            facade->clearTransaction(t);
            return "clear";
        }
        case 7: {
            auto t = pick(live());
            if (!t)
                return "unclear (none)";
            facade->unclearTransaction(t);
            return "unclear";
        }
        case 8: {
            std::vector<std::shared_ptr<Transaction>> voidable;
            // Only transactions that say they can be voided are offered. The call below flips the
            // current flag, so picking the same one again later takes the void back.
            for (const auto& t : live())
                if (t->isCanVoidTransaction())
                    voidable.push_back(t);
            auto t = pick(voidable);
            if (!t)
                return "void (none)";
            facade->updateTransaction(t, !t->voidCheque());
            return "void";
        }
        case 9: {
            auto a = anyAccount();
            // The target lies between 149.99 below and 150 above the current balance, so
            // corrections go both ways: with a balance of 200 and a draw of 40 it is 90.
            facade->createReconcileTransactionForAccount(a, "Statement", "", a->ballance() + money() - 150.0, Date::now());
            return "reconcile";
        }
        case 10: {
            auto t = pick(live());
            if (!t)
                return "delete (none)";
            // The status decides which of the two delete calls is used; after either one the
            // cached balance must still equal the recount.
            if (t->status() == 1)
                facade->deleteTransaction(t);
            else
                facade->deleteTransactionWithBalanceRecalculation(t);
            return "delete";
        }
        case 11: {
            auto t = pick(live());
            if (!t)
                return "delete with reconcile (none)";
            auto a = t->account();
            // Taken before the delete, since the point of this call is that the balance stays the
            // same. The check is an EXPECT because GoogleTest's ASSERT macros cannot be used in a
            // function that returns a value; the walks that test HasFailure() stop on it.
            const double before = a->ballance();
            facade->deleteTransactionWithBalanceReconcile(t);
            EXPECT_NEAR(a->ballance(), before, 1e-9) << "deleting with a reconcile moved the balance";
            return "delete with reconcile";
        }
        case 12: {
            auto items = live();
            std::shuffle(items.begin(), items.end(), rng);
            // The minimum keeps resize from growing a short list with null pointers: 2
            // transactions stay 2, and with none the call gets an empty list.
            items.resize(std::min<size_t>(items.size(), 3));
            facade->deleteTransactions(items);
            return "bulk delete";
        }
        case 13: {
            auto t = pick(liveOf<WithdrawTransaction>());
            if (!t)
                return "edit withdraw (none)";
            const double m = money();
            if (std::bernoulli_distribution(0.3)(rng)) {
                auto a = anyAccount();
                auto b = otherThan(a);
                // The amount is split evenly over two different accounts, and a half may include
                // half a cent: 12.35 gives 6.175 twice. The currency is EUR at rate 1.0 whichever
                // accounts were drawn.
                facade->editSplitedWithdrawTransaction(t, {a, b}, {m / 2, m / 2}, "Shared", {}, "EUR", 1.0, m, m, "EUR", 0, someDate(), {cats[0]},
                                                       {m}, {}, {}, "", {}, {});
                return "split withdraw";
            }
            // The account is drawn anew, so an edit often moves the expense elsewhere; then the
            // account it left and the one it joined must both show the right balance.
            auto a = anyAccount();
            facade->editWithdrawTransaction(t, a, "Spend more", "Shop", a->currencyName(), 1.0, m, m, a->currencyName(), 0, someDate(), {cats[2]},
                                            {m}, {}, {}, {}, {}, {});
            return "edit withdraw";
        }
        case 14: {
            // The choice of kind comes first: if it falls on incomes and there are none, the step
            // ends without trying a refund.
            if (std::bernoulli_distribution(0.5)(rng)) {
                auto t = pick(liveOf<DepositTransaction>());
                if (!t)
                    return "edit deposit (none)";
                const double m = money();
                facade->editDepositTransaction(t, anyAccount(), "Earn more", {}, "EUR", std::nullopt, m, m, 0, someDate(), {}, {}, {}, {}, {},
                                               {}, {});
                return "edit deposit";
            }
            auto t = pick(liveOf<RefundTransaction>());
            if (!t)
                return "edit refund (none)";
            const double m = money();
            facade->editRefundTransaction(t, nullptr, anyAccount(), "Back", {}, "EUR", 1.0, m, m, 0, someDate(), {}, {}, {}, {}, {}, {}, {});
            return "edit refund";
        }
        default: {
            // The edit starts from the withdrawing side and draws both accounts again, so a
            // transfer can change either end, or even its direction.
            auto w = pick(liveOf<TransferWithdrawTransaction>());
            if (!w)
                return "edit transfer (none)";
            auto from = anyAccount();
            auto to = otherThan(from);
            facade->editTransferWithdrawTransaction(w, from, to, "Moved", "", money(), rateBetween(from, to), 0, someDate(), someDate(), {}, {},
                                                    {}, {}, {}, {});
            return "edit transfer";
        }
        }
    }

    std::vector<std::shared_ptr<TLAccount>> accounts;
    std::mt19937 rng{20261215};
};

TEST_F(RandomLedgerTest, CachedBalancesAlwaysEqualAFullRecount)
{
    for (int i = 0; i < 500; ++i) {
        const std::string what = step();
        for (const auto& a : accounts) {
            // Read before the recount, so that this is the value the step left behind. The
            // tolerance absorbs rounding in sums of doubles and is far below one cent, so a wrong
            // cent still fails.
            const double cached = a->ballance();
            const double counted = recomputed(a);
            ASSERT_NEAR(cached, counted, 1e-6) << "step " << i << " (" << what << "), account " << a->name().toStdString();
        }
        ASSERT_TRUE(facade->isDataSavingEnabled()) << "step " << i << " (" << what << ")";
        ASSERT_FALSE(facade->isExternalNotificationsDisabled()) << "step " << i << " (" << what << ")";
        ASSERT_FALSE(context().hasChanges()) << "step " << i << " (" << what << ") left unsaved changes";
        // The totals the file keeps for the next start are those of its rows.
        testsupport::expectKeptTotalsMatchTheirRows(DataAccessor::persistentStoreURL());
        // A failed check inside a helper or inside step() does not leave this loop by itself; this
        // line stops the walk at the first bad step, before later ones bury it.
        ASSERT_FALSE(HasFailure()) << "step " << i << " (" << what << ")";
    }
    // What the store holds agrees with the live objects.
    qint64 liveCount = 0;
    for (const auto& a : accounts)
        liveCount += qint64(a->transactionsHistoryCount());
    // The live count is summed over the accounts' histories, so a row that stayed in the file
    // after its deletion, or that belongs to none of these accounts, shows up as a difference.
    EXPECT_EQ(storedCount("Transaction"), liveCount);
}

// The same walk, with the store read now and then as a newly started program
// reads it: a context of its own on the file gives every account the balance
// (stored and displayed) of the live objects without loading a transaction;
// then the facade itself is opened anew and the walk goes on from there.
TEST_F(RandomLedgerTest, AStoreReadAfreshGivesTheSameBalances)
{
    int kept = 0;
    for (int i = 0; i < 300; ++i) {
        const std::string what = step();
        // A reopened facade read its balances from store sums; the file
        // keeps them, and whatever the steps change they stay its rows' sums.
        kept = std::max(kept, testsupport::expectKeptTotalsMatchTheirRows(DataAccessor::persistentStoreURL()));
        ASSERT_FALSE(HasFailure()) << "step " << i << " (" << what << ")";
        // Goes on at steps 24, 49, 74 and so on, 12 times in 300 steps. The reopening further down
        // happens at every second of these (49, 99, up to 299).
        if (i % 25 != 24)
            continue;
        auto reader = ManagedObjectContext::openReadOnly(DataAccessor::persistentStoreURL(), TalloraDataModel::current());
        ASSERT_TRUE(reader);
        for (const auto& a : accounts) {
            auto found = reader->fetch<TLAccount>(FetchRequest(QStringLiteral("Account"), Predicate::compare(QStringLiteral("GID"), Predicate::Eq, a->GID())));
            ASSERT_EQ(found.size(), 1u);
            // Taken once the account itself is loaded, so any growth comes from the balance calls.
            // The recount has to stay after the comparison, because it loads transactions.
            const size_t before = reader->registeredObjectCount();
            EXPECT_NEAR(found[0]->ballance(), a->ballance(), 1e-6) << "step " << i << " (" << what << "), account " << a->name().toStdString();
            EXPECT_NEAR(found[0]->balanceDisplayNumber(), a->balanceDisplayNumber(), 1e-6) << "step " << i << ", account " << a->name().toStdString();
            EXPECT_EQ(reader->registeredObjectCount(), before) << "the balance loaded transactions, step " << i;
            EXPECT_NEAR(found[0]->ballance(), recomputed(found[0]), 1e-6) << "step " << i << ", account " << a->name().toStdString();
        }
        if (i % 50 != 49)
            continue;
        // The facade opened anew on the same folder, as at the next start.
        QStringList accountGIDs, categoryGIDs;
        // The identifiers are copied while the old objects are still in use; they are the only
        // link from the old accounts and categories to those of the new facade.
        for (const auto& a : accounts)
            accountGIDs << a->GID();
        for (const auto& c : cats)
            categoryGIDs << c->GID();
        // The observer is taken off the old manager and put on the new one below. The facade,
        // user, accounts and categories must all be replaced too, since the next step uses them.
        TalloraManager::removeObserver(&screen);
        TalloraManager::destroySharedManagerForTesting();
        facade = TalloraManager::sharedManager();
        user = facade->getUser();
        TalloraManager::addObserver(&screen, QString(), [this](const Notification& n) { events.emplace_back(n.name, n.object); });
        accounts.clear();
        for (const QString& gid : accountGIDs)
            accounts.push_back(std::dynamic_pointer_cast<TLAccount>(facade->fetchHelper()->fetchSyncObjectWithGID(gid)));
        for (size_t c = 0; c < cats.size(); ++c)
            cats[c] = byGID(categoryGIDs[qsizetype(c)]);
        for (const auto& a : accounts) {
            ASSERT_TRUE(a);
            const double balance = a->ballance();  // from store sums, before the recount loads the rows
            ASSERT_NEAR(balance, recomputed(a), 1e-6) << "reopened at step " << i << ", account " << a->name().toStdString();
        }
    }
    // Proves that kept totals were found at least once; otherwise the comparisons above could pass
    // with nothing to compare.
    EXPECT_GT(kept, 0);
}

// The folder of a finished walk, read by a program started afresh.
const char* const kFreshProcessFolder = "TALLORA_LEDGER_READ_FOLDER";
const char* const kFreshProcessDefaults = "TALLORA_LEDGER_READ_DEFAULTS";

// One account's figures, as the child prints them: GID, balance, displayed
// balance and the recount, with every digit.
QString accountLine(const std::shared_ptr<TLAccount>& a, double balance, double display, double recount)
{
    // 17 significant digits bring a double back unchanged when it is parsed. The fields are
    // separated by single spaces and the parent splits on them, so the field count and order here
    // must match its loop.
    return a->GID() + QLatin1Char(' ') + QString::number(balance, 'g', 17) + QLatin1Char(' ') + QString::number(display, 'g', 17)
           + QLatin1Char(' ') + QString::number(recount, 'g', 17);
}

// The walk, then the store read by a new process of this test program: the
// balances that a freshly started program finds (from store sums, with no
// object in memory yet) are the live ones and each one's full recount.
TEST_F(RandomLedgerTest, AStoreReopenedInAFreshProcessGivesTheSameBalances)
{
    for (int i = 0; i < 200; ++i)
        step();
    // The child sees only what is in the file, so an unsaved change would make its figures differ
    // from the live ones.
    ASSERT_FALSE(context().hasChanges());
    std::map<QString, std::pair<double, double>> live;
    // Plain numbers keyed by GID, because they are compared after the manager behind these
    // accounts is gone.
    for (const auto& a : accounts)
        live[a->GID()] = {a->ballance(), a->balanceDisplayNumber()};
    const QString folder = FSHelper::applicationDataDirectory();
    const QString defaults = UserDefaults::storageDirectory();
    TalloraManager::removeObserver(&screen);
    // This process closes its facade before the child starts, so the child opens the store alone.
    // From here until the end of the test the facade pointer must not be used.
    TalloraManager::destroySharedManagerForTesting();

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kFreshProcessFolder), folder);
    env.insert(QString::fromLatin1(kFreshProcessDefaults), defaults);
    child.setProcessEnvironment(env);
    // The filter names only the child's test, so the child does not run this test again and start
    // further processes.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=RandomLedgerFreshProcess.*")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    ASSERT_EQ(child.exitCode(), 0) << out.toStdString();
    size_t seen = 0;
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        const QStringList f = line.split(QLatin1Char(' '));
        // GoogleTest prints its own lines to the same output. An account line is the marker plus
        // four figures, hence five fields; everything else is passed over.
        if (f.size() != 5 || f[0] != QLatin1String("ACCOUNT"))
            continue;
        ++seen;
        ASSERT_TRUE(live.count(f[1])) << line.toStdString();
        const auto [balance, display] = live[f[1]];
        EXPECT_NEAR(f[2].toDouble(), balance, 1e-6) << line.toStdString();
        EXPECT_NEAR(f[3].toDouble(), display, 1e-6) << line.toStdString();
        EXPECT_NEAR(f[2].toDouble(), f[4].toDouble(), 1e-6) << line.toStdString();
    }
    // Without this count a child that printed no account at all would pass, since the loop would
    // have compared nothing.
    EXPECT_EQ(seen, live.size()) << out.toStdString();
    // Gives the fixture a valid facade again for whatever runs after the test body.
    facade = TalloraManager::sharedManager();
}

// The child's side: runs only when started by the test above.
TEST(RandomLedgerFreshProcess, PrintsTheBalancesItFinds)
{
    const QByteArray folder = qgetenv(kFreshProcessFolder);
    if (folder.isEmpty())
        GTEST_SKIP() << "started by AStoreReopenedInAFreshProcessGivesTheSameBalances";
    // Both folders are set before the first call to sharedManager(), so the manager starts on the
    // parent's data.
    FSHelper::setApplicationDataDirectory(QString::fromUtf8(folder));
    UserDefaults::setStorageDirectory(QString::fromUtf8(qgetenv(kFreshProcessDefaults)));
    TalloraManager* facade = TalloraManager::sharedManager();
    auto user = facade->getUser();
    ASSERT_TRUE(user);
    std::vector<std::shared_ptr<TLAccount>> accounts;
    for (const auto& a : user->accounts())
        if (a && !a->isDeleted())
            accounts.push_back(a);
    // Every balance first, while no transaction is in memory; the recounts after.
    std::vector<std::pair<double, double>> found;
    for (const auto& a : accounts)
        found.emplace_back(a->ballance(), a->balanceDisplayNumber());
    for (size_t i = 0; i < accounts.size(); ++i)
        std::printf("ACCOUNT %s\n", qPrintable(accountLine(accounts[i], found[i].first, found[i].second, testsupport::recomputedBalance(accounts[i]))));
    // Output to a pipe is normally buffered in full, so the lines are pushed out before the
    // shutdown begins.
    std::fflush(stdout);
    TalloraManager::destroySharedManagerForTesting();
    FSHelper::setApplicationDataDirectory(QString());
    UserDefaults::setStorageDirectory(QString());
}

} // namespace
