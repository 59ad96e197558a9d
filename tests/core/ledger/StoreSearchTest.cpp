// Searches on a store whose transactions are not in memory read only the rows
// the store finds for the text, and answer exactly what the same search
// answers over the loaded sets, unsaved changes included.
#include "LedgerFixture.h"
#include "core/foundation/StringsLocalizer.h"

namespace {

class StoreSearchTest : public LedgerFixture {
protected:
    void SetUp() override
    {
        LedgerFixture::SetUp();
        enableAllSearchFields();
        auto cash = account(QStringLiteral("Cash"));
        auto cheques = account(QStringLiteral("Cheques"), QStringLiteral("EUR"));
        cheques->setEnableCheckbookRegister(true);
        auto home = category(QStringLiteral("Home"));
        auto repairs = category(QStringLiteral("R\u00e9pairs"), home);
        auto food = category(QStringLiteral("Food"));
        auto shop = payee(QStringLiteral("Corner Shop"));
        auto cafe = payee(QStringLiteral("Caf\u00e9 Central"));
        auto trip = tag(QStringLiteral("Trip 2024"));
        for (int i = 0; i < kRows; ++i) {
            auto a = i % 3 == 0 ? cheques : cash;
            const QString desc = i % 11 == 0 ? QStringLiteral("Caf\u00e9\u00a0au lait %1").arg(i) : QStringLiteral("Entry %1").arg(i);
            auto t = add(a, -(i % 13) - 0.25 * (i % 4), 1000 + i, desc, 1 + i % 2);
            if (i % 2)
                t->setPayee(i % 4 == 1 ? shop : cafe);
            if (i % 5 == 0)
                assign(t, repairs);
            else if (i % 5 == 1)
                assign(t, food);
            if (i % 6 == 0)
                t->addTagsObject(trip);
            if (i % 4 == 0)
                t->setCheckbookNumber(QString::number(100 + i));
            if (i % 9 == 0)
                t->setNotes(QStringLiteral("memo r\u00e9pair"));
            if (i % 17 == 0)
                t->setAmount(100.5 + i);
        }
        ASSERT_TRUE(context().save());
        gids = {cash->GID(), cheques->GID()};
    }

    // The accounts as a newly opened context finds them: nothing loaded.
    std::vector<std::shared_ptr<TLAccount>> accountsIn(ManagedObjectContext& ctx)
    {
        std::vector<std::shared_ptr<TLAccount>> out;
        for (const QString& gid : gids)
            out.push_back(ctx.fetch<TLAccount>(FetchRequest(QStringLiteral("Account"), Predicate::compare(QStringLiteral("GID"), Predicate::Eq, gid)))[0]);
        return out;
    }

    static QStringList gidsOf(const std::vector<std::shared_ptr<Transaction>>& rows)
    {
        QStringList out;
        for (const auto& t : rows)
            out << t->GID();
        return out;
    }

    static constexpr int kRows = 200;
    QStringList gids;
};

TEST_F(StoreSearchTest, NarrowedSearchesAnswerWhatTheLoadedSetsAnswer)
{
    const QStringList texts{QStringLiteral("home"),  QStringLiteral("REPAIR"), QStringLiteral("r\u00e9pair"), QStringLiteral("food"),
                            QStringLiteral("corner"), QStringLiteral("cafe"),  QStringLiteral("caf\u00e9 au"), QStringLiteral("trip"),
                            QStringLiteral("10"),     QStringLiteral("117"),   QStringLiteral("entry 1"),   QStringLiteral("zzz"),
                            LSTR(QStringLiteral("BTN_NONE")), QStringLiteral(">5"), QStringLiteral("<3"), QStringLiteral("=0.75"),
                            QStringLiteral(">150"),   QStringLiteral("~5"),    QStringLiteral("3")};
    for (const QString& text : texts)
        for (bool allAccounts : {false, true}) {
            const std::string what = text.toStdString() + (allAccounts ? " (all accounts)" : " (one account)");
            ManagedObjectContext fresh(context().persistentStore());
            auto accounts = accountsIn(fresh);
            // Unsaved changes of that context take part: an edited row, a
            // new one and a deleted one.
            auto edited = fresh.fetch<Transaction>(FetchRequest(QStringLiteral("Transaction"), Predicate::compare(QStringLiteral("desc"), Predicate::Eq, QStringLiteral("Entry 7"))))[0];
            edited->setDesc(QStringLiteral("zzz edited"));
            auto deleted = fresh.fetch<Transaction>(FetchRequest(QStringLiteral("Transaction"), Predicate::compare(QStringLiteral("desc"), Predicate::Eq, QStringLiteral("Entry 9"))))[0];
            fresh.deleteObject(deleted);
            auto added = fresh.insertNewObject<WithdrawTransaction>();
            added->setAccount(accounts[1]);
            added->setAmount(-3.75);
            added->setDate(Date(5000));
            added->setStatus(2);
            added->setDesc(QStringLiteral("zzz new home"));

            SearchThreadsManager manager;
            auto narrowed = std::make_shared<SearchRecorder>();
            auto loaded = std::make_shared<SearchRecorder>();
            auto search = [&](const std::shared_ptr<SearchRecorder>& into) {
                if (allAccounts)
                    manager.startSearchThreadForAllAccountsTransactionsV2(accounts, 127, 3, QStringLiteral("date"), 1, text, true, into);
                else
                    manager.startSearchThreadForAccountTransactionsV2(accounts[1], 127, 3, QStringLiteral("date"), 1, text, true, into);
            };
            search(narrowed);
            const size_t registered = fresh.registeredObjectCount();
            for (const auto& a : accounts)
                a->transactionsHistory();
            search(loaded);
            ASSERT_EQ(narrowed->calls, 1) << what;
            EXPECT_EQ(gidsOf(narrowed->rows), gidsOf(loaded->rows)) << what;
            EXPECT_EQ(narrowed->emptySource, loaded->emptySource) << what;
            if (text == QLatin1String("zzz")) {
                // Only the matching rows were read: far fewer objects than rows.
                EXPECT_LT(registered, size_t(kRows / 2)) << what;
                EXPECT_EQ(narrowed->rows.size(), allAccounts ? 2u : 1u) << what;
            }
        }
}

TEST_F(StoreSearchTest, AnAccountWithoutTransactionsIsAnEmptySource)
{
    auto empty = account(QStringLiteral("Empty"));
    ASSERT_TRUE(context().save());
    ManagedObjectContext fresh(context().persistentStore());
    auto found = fresh.fetch<TLAccount>(FetchRequest(QStringLiteral("Account"), Predicate::compare(QStringLiteral("GID"), Predicate::Eq, empty->GID())));
    ASSERT_EQ(found.size(), 1u);
    SearchThreadsManager manager;
    auto none = std::make_shared<SearchRecorder>();
    manager.startSearchThreadForAccountTransactions(found[0], 127, 3, QStringLiteral("date"), QStringLiteral("home"), true, none);
    ASSERT_TRUE(manager.waitUntilIdle(20000));
    EXPECT_TRUE(none->rows.empty());
    EXPECT_TRUE(none->emptySource);
    auto cash = accountsIn(fresh)[0];
    auto unmatched = std::make_shared<SearchRecorder>();
    manager.startSearchThreadForAccountTransactions(cash, 127, 3, QStringLiteral("date"), QStringLiteral("qqq"), true, unmatched);
    ASSERT_TRUE(manager.waitUntilIdle(20000));
    EXPECT_TRUE(unmatched->rows.empty());
    EXPECT_FALSE(unmatched->emptySource);
}

} // namespace
