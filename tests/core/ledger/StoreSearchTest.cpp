// Searches on a store whose transactions are not in memory read only the rows
// the store finds for the text, and answer exactly what the same search
// answers over the loaded sets, unsaved changes included.
#include "LedgerFixture.h"
#include "core/foundation/StringsLocalizer.h"
#include "platform/store/PersistentStore.h"
#include "platform/store/TextSearchIndex.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <atomic>
#include <chrono>
#include <sqlite3.h>
#include <thread>

namespace {

// SetUp saves a book of varied transactions, and the tests then search it through new contexts or
// newly opened stores, where nothing is loaded yet. The reference answer comes from the same
// search after transactionsHistory has been called on each account. Results are compared as lists
// of GIDs, since every context has its own objects. The later tests also remove the text index
// with plain SQL and follow how it is filled again while searches and saves go on. The fill pace
// they change is shared state, so a small guard puts it back.
class StoreSearchTest : public LedgerFixture {
protected:
    // The rows vary by different moduli so that fields combine in many ways. Row 39, for example,
    // goes to the cheque account with amount -0.75, the Corner Shop or café payee by its remainder
    // of 4, no tag and no cheque number. The save at the end is required, because the tests read
    // the store through other contexts.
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
            // Every eleventh description has a no-break space after the accented word, while the
            // searches type an ordinary space there.
            const QString desc = i % 11 == 0 ? QStringLiteral("Caf\u00e9\u00a0au lait %1").arg(i) : QStringLiteral("Entry %1").arg(i);
            // The amount is built from two remainders: row 3 gets -3 - 0.75 = -3.75, and rows 39,
            // 91, 143 and 195 get exactly -0.75, which the search "=0.75" looks for.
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
            // Replaces the amount given above with a positive one: row 17 goes from -4.25 to
            // 117.5. This gives the searches by amount some large values.
            if (i % 17 == 0)
                t->setAmount(100.5 + i);
        }
        ASSERT_TRUE(context().save());
        // Only the GIDs are kept, since the account objects belong to this context. The order
        // matters: the tests take index 0 as the cash account and index 1 as the cheque account.
        gids = {cash->GID(), cheques->GID()};
    }

    // The accounts as a newly opened context finds them: nothing loaded.
    std::vector<std::shared_ptr<TLAccount>> accountsIn(ManagedObjectContext& ctx)
    {
        // Returns the accounts in the order of gids. Each GID must be in the store, because the
        // first result is taken without a check.
        std::vector<std::shared_ptr<TLAccount>> out;
        for (const QString& gid : gids)
            out.push_back(ctx.fetch<TLAccount>(FetchRequest(QStringLiteral("Account"), Predicate::compare(QStringLiteral("GID"), Predicate::Eq, gid)))[0]);
        return out;
    }

    // Keeps the order of the rows, so comparing two of these lists checks the sorting as well as
    // the matches.
    static QStringList gidsOf(const std::vector<std::shared_ptr<Transaction>>& rows)
    {
        QStringList out;
        for (const auto& t : rows)
            out << t->GID();
        return out;
    }

    // Also the base of the limit on loaded objects in the first test, where half of it is 100.
    static constexpr int kRows = 200;
    QStringList gids;
};

TEST_F(StoreSearchTest, NarrowedSearchesAnswerWhatTheLoadedSetsAnswer)
{
    // Names, descriptions, notes, a localized button text, plain numbers and amounts with a
    // comparison sign in front all take part, and "zzz" matches nothing but the unsaved changes
    // made below.
    const QStringList texts{QStringLiteral("home"),  QStringLiteral("REPAIR"), QStringLiteral("r\u00e9pair"), QStringLiteral("food"),
                            QStringLiteral("corner"), QStringLiteral("cafe"),  QStringLiteral("caf\u00e9 au"), QStringLiteral("trip"),
                            QStringLiteral("10"),     QStringLiteral("117"),   QStringLiteral("entry 1"),   QStringLiteral("zzz"),
                            LSTR(QStringLiteral("BTN_NONE")), QStringLiteral(">5"), QStringLiteral("<3"), QStringLiteral("=0.75"),
                            QStringLiteral(">150"),   QStringLiteral("~5"),    QStringLiteral("3")};
    for (const QString& text : texts)
        for (bool allAccounts : {false, true}) {
            const std::string what = text.toStdString() + (allAccounts ? " (all accounts)" : " (one account)");
            // A new context for each of the 38 combinations: the sets loaded for the second search
            // would otherwise still be in memory for the next text, and its first search would no
            // longer start from an unloaded store.
            ManagedObjectContext fresh(context().persistentStore());
            auto accounts = accountsIn(fresh);
            // Unsaved changes of that context take part: an edited row, a
            // new one and a deleted one.
            auto edited = fresh.fetch<Transaction>(FetchRequest(QStringLiteral("Transaction"), Predicate::compare(QStringLiteral("desc"), Predicate::Eq, QStringLiteral("Entry 7"))))[0];
            // This row lies in the cash account, so it can turn up only when all accounts are
            // searched.
            edited->setDesc(QStringLiteral("zzz edited"));
            auto deleted = fresh.fetch<Transaction>(FetchRequest(QStringLiteral("Transaction"), Predicate::compare(QStringLiteral("desc"), Predicate::Eq, QStringLiteral("Entry 9"))))[0];
            // Row 9 is still in the store, as nothing is saved here. The search has to leave it
            // out because of the pending delete alone.
            fresh.deleteObject(deleted);
            // Goes into the cheque account and matches both "zzz" and "home", so an unsaved row
            // must be found by the search of one account too.
            auto added = fresh.insertNewObject<WithdrawTransaction>();
            added->setAccount(accounts[1]);
            added->setAmount(-3.75);
            added->setDate(Date(5000));
            added->setStatus(2);
            added->setDesc(QStringLiteral("zzz new home"));

            SearchThreadsManager manager;
            auto narrowed = std::make_shared<SearchRecorder>();
            auto loaded = std::make_shared<SearchRecorder>();
            // Both searches run through this one function with equal arguments, so the only
            // difference between them is whether the sets are loaded. The recorders are read
            // without waiting, which relies on these two calls having answered by the time they
            // return.
            auto search = [&](const std::shared_ptr<SearchRecorder>& into) {
                if (allAccounts)
                    manager.startSearchThreadForAllAccountsTransactionsV2(accounts, 127, 3, QStringLiteral("date"), 1, text, true, into);
                else
                    manager.startSearchThreadForAccountTransactionsV2(accounts[1], 127, 3, QStringLiteral("date"), 1, text, true, into);
            };
            search(narrowed);
            // Has to be counted here, after the first search and before the loop below, which
            // loads every transaction of the accounts and would hide what the search itself had
            // read.
            const size_t registered = fresh.registeredObjectCount();
            // Called for its effect of loading the sets; the returned rows are not needed.
            for (const auto& a : accounts)
                a->transactionsHistory();
            search(loaded);
            ASSERT_EQ(narrowed->calls, 1) << what;
            EXPECT_EQ(gidsOf(narrowed->rows), gidsOf(loaded->rows)) << what;
            EXPECT_EQ(narrowed->emptySource, loaded->emptySource) << what;
            if (text == QLatin1String("zzz")) {
                // Only the matching rows were read: far fewer objects than rows.
                EXPECT_LT(registered, size_t(kRows / 2)) << what;
                // The edited row is in the cash account and the new one in the cheque account, so
                // all accounts give two matches and the cheque account alone gives one.
                EXPECT_EQ(narrowed->rows.size(), allAccounts ? 2u : 1u) << what;
            }
        }
}

// The recorder's emptySource tells an account with no transactions from a search that found
// nothing: both answers have no rows, and only the first may set the flag.
TEST_F(StoreSearchTest, AnAccountWithoutTransactionsIsAnEmptySource)
{
    auto empty = account(QStringLiteral("Empty"));
    // Without the save the new context below would not find the account.
    ASSERT_TRUE(context().save());
    ManagedObjectContext fresh(context().persistentStore());
    auto found = fresh.fetch<TLAccount>(FetchRequest(QStringLiteral("Account"), Predicate::compare(QStringLiteral("GID"), Predicate::Eq, empty->GID())));
    ASSERT_EQ(found.size(), 1u);
    SearchThreadsManager manager;
    auto none = std::make_shared<SearchRecorder>();
    manager.startSearchThreadForAccountTransactions(found[0], 127, 3, QStringLiteral("date"), QStringLiteral("home"), true, none);
    // This form of the search answers later, so the recorder may be read only once the manager is
    // idle.
    ASSERT_TRUE(manager.waitUntilIdle(20000));
    EXPECT_TRUE(none->rows.empty());
    EXPECT_TRUE(none->emptySource);
    // The cash account has rows, none of which contains "qqq", so its source is not empty.
    auto cash = accountsIn(fresh)[0];
    auto unmatched = std::make_shared<SearchRecorder>();
    manager.startSearchThreadForAccountTransactions(cash, 127, 3, QStringLiteral("date"), QStringLiteral("qqq"), true, unmatched);
    ASSERT_TRUE(manager.waitUntilIdle(20000));
    EXPECT_TRUE(unmatched->rows.empty());
    EXPECT_FALSE(unmatched->emptySource);
}

// The texts of a search the trigram index answers (and those it leaves to
// reading every row) find what the same book finds without the index, as an
// older version wrote it, and what the loaded sets find; the file gains the
// index back when it is opened for writing, and keeps it current through
// saves and through plain SQL of a writer that knows nothing of it.
TEST_F(StoreSearchTest, TheTextIndexFindsWhatReadingEveryRowFinds)
{
    auto papers = account(QStringLiteral("Papers"));
    // Pairs that look or fold alike but are stored differently: sharp s and SS, an accent as one
    // character or as a separate mark, a ligature and its two letters, and the Kelvin sign and K.
    // Others hold a quote, a tab, a percent sign or a star, which mean something in query syntax,
    // and the last is empty.
    const QStringList tricky{QStringLiteral("STRASSE 12"),
                             QStringLiteral("Stra\u00dfe 12"),
                             QStringLiteral("Caf\u00e9 CAFE cafe"),
                             QStringLiteral("Cafe\u0301 composed apart"),
                             QStringLiteral("\ufb01le of papers"),
                             QStringLiteral("file of papers"),
                             QStringLiteral("say \"hi\" to Bob"),
                             QStringLiteral("tab\there"),
                             QStringLiteral("Kelvin \u212a scale"),
                             QStringLiteral("100% off*"),
                             QString()};
    int i = 0;
    // Spreads the texts over several searched fields. Row 3, for example, has the amount -13, its
    // description repeated in the notes after a line break, and the number CHK-703; row 4 alone
    // has an investment symbol.
    for (const QString& desc : tricky) {
        auto t = add(papers, -10.0 - i, 9000 + i, desc);
        if (i % 2)
            t->setNotes(QStringLiteral("line one\nLine TWO ") + desc);
        if (i % 3 == 0)
            t->setCheckbookNumber(QStringLiteral("CHK-%1").arg(700 + i));
        if (i == 4)
            t->setInvestmentSymbol(QStringLiteral("ACME"));
        ++i;
    }
    ASSERT_TRUE(context().save());
    // Lets accountsIn return this account too, so the searches below cover its rows.
    gids << papers->GID();

    // Texts of one or two characters hold no full trigram to look up. The rest include changed
    // case, text from inside a word ("ntry 19"), a quote and a star to be taken literally, and
    // "chk-70", the common beginning of four numbers from CHK-700 to CHK-709.
    const QStringList texts{QStringLiteral("ca"),        QStringLiteral("\u00e9"),     QStringLiteral("x"),       QStringLiteral("cafe"),
                            QStringLiteral("CAF\u00c9"), QStringLiteral("caf\u00e9 au"), QStringLiteral("r\u00e9pair"), QStringLiteral("REPAIR"),
                            QStringLiteral("eNtRy 1"),   QStringLiteral("ntry 19"),   QStringLiteral("strasse"), QStringLiteral("stra\u00dfe"),
                            QStringLiteral("file of"),   QStringLiteral("say \"hi"),  QStringLiteral("\"\""),    QStringLiteral("tab\th"),
                            QStringLiteral("b here"),    QStringLiteral("line two"),  QStringLiteral("kelvin k"), QStringLiteral("0% off*"),
                            QStringLiteral("chk-70"),    QStringLiteral("acm"),       QStringLiteral("au lait"), QStringLiteral("10"),
                            QStringLiteral("117"),       QStringLiteral("=0.75"),     QStringLiteral(">150"),    QStringLiteral("qqqq"),
                            QStringLiteral("zzz new"),
                            // Category and tag names, alone and with texts or amounts that match too.
                            QStringLiteral("food"),      QStringLiteral("HOME"),      QStringLiteral("repairs"), QStringLiteral("trip"),
                            QStringLiteral("2024"),      QStringLiteral("100"),       QStringLiteral("r\u00e9pairs"), QStringLiteral("ip 20")};
    const QString path = context().persistentStore()->path();
    auto model = context().persistentStore()->modelPtr();
    // Every text over every account, from a new reader of the file.
    auto searchAll = [&](bool loadSets) {
        QHash<QString, QStringList> found;
        auto store = PersistentStore::open(path, model, PersistentStore::Mode::ReadWrite);
        EXPECT_TRUE(store);
        if (!store)
            return found;
        ManagedObjectContext fresh(store);
        auto accounts = accountsIn(fresh);
        if (loadSets)
            for (const auto& a : accounts)
                a->transactionsHistory();
        SearchThreadsManager manager;
        for (const QString& text : texts) {
            auto into = std::make_shared<SearchRecorder>();
            manager.startSearchThreadForAllAccountsTransactions(accounts, 127, 3, QStringLiteral("date"), text, true, into);
            // Waits after each text, since the rows are read straight afterwards.
            EXPECT_TRUE(manager.waitUntilIdle(20000));
            found.insert(text, gidsOf(into->rows));
        }
        return found;
    };
    // Runs any SQL on a connection of its own, past the store and its contexts. Besides dropping
    // the index it also makes the changes by hand further down. A failed ASSERT here leaves only
    // this lambda, not the test.
    auto withoutIndex = [&](const char* sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    };
    // Opens for reading only, because an open for writing would create the missing index and so
    // change the answer. A store that cannot be opened counts as not indexed.
    auto indexed = [&] {
        auto store = PersistentStore::open(path, model, PersistentStore::Mode::ReadOnly);
        return store && store->hasTextSearchIndex(model->entity(QStringLiteral("Transaction"))->tableIndex());
    };

    ASSERT_TRUE(indexed());
    // Both answers are taken while the index is still whole; they are the references for the steps
    // after it has been dropped.
    const auto loaded = searchAll(true);
    const auto withIndex = searchAll(false);
    // The book as an older version left it: no index, no triggers.
    withoutIndex("DROP TRIGGER Z_Transaction_TEXT_insert; DROP TRIGGER Z_Transaction_TEXT_delete; DROP TRIGGER Z_Transaction_TEXT_update;"
                 "DROP INDEX Z_Transaction_desc_nonplain; DROP TABLE Z_Transaction_TEXT");
    {
        // The search is written out here instead of using searchAll, whose open for writing would
        // bring the index back before the rows could be read without it.
        auto store = PersistentStore::open(path, model, PersistentStore::Mode::ReadOnly);
        ASSERT_TRUE(store);
        EXPECT_FALSE(store->hasTextSearchIndex(model->entity(QStringLiteral("Transaction"))->tableIndex()));
        ManagedObjectContext old(store);
        auto accounts = accountsIn(old);
        SearchThreadsManager manager;
        for (const QString& text : texts) {
            auto into = std::make_shared<SearchRecorder>();
            manager.startSearchThreadForAllAccountsTransactions(accounts, 127, 3, QStringLiteral("date"), text, true, into);
            ASSERT_TRUE(manager.waitUntilIdle(20000));
            EXPECT_EQ(gidsOf(into->rows), withIndex.value(text)) << text.toStdString();
        }
    }
    for (const QString& text : texts)
        EXPECT_EQ(withIndex.value(text), loaded.value(text)) << text.toStdString();
    // Equal answers would also come from searches that all find nothing, so a few texts are
    // checked for having matches, and one for having none.
    EXPECT_GT(withIndex.value(QStringLiteral("cafe")).size(), 2);
    EXPECT_FALSE(withIndex.value(QStringLiteral("file of")).isEmpty());
    EXPECT_TRUE(withIndex.value(QStringLiteral("qqqq")).isEmpty());

    // Opened for writing, the old book gains the index from its rows (searchAll
    // opens it so); a writer without the program's code changes, adds and
    // deletes rows, and a save of the program does too.
    const auto migrated = searchAll(false);
    ASSERT_TRUE(indexed());
    EXPECT_EQ(migrated, withIndex);
    // Each statement shows up in a count below: row 3 becomes the only "zzz new", and row 19
    // disappears while a copy of row 4 takes its place among the matches of "ntry 19". The last
    // bytes of the changed note are the UTF-8 form of the accented letter.
    withoutIndex("UPDATE Z_Transaction SET \"desc\" = 'zzz new by hand' WHERE \"desc\" = 'Entry 3';"
                 "UPDATE Z_Transaction SET notes = 'Caf\xc3\xa9 au lait' WHERE \"desc\" = 'Entry 5';"
                 "DELETE FROM Z_Transaction WHERE \"desc\" = 'Entry 19';"
                 "INSERT INTO Z_Transaction (Z_ENT, GID, \"desc\", account, account_ent, date, status, amount) "
                 "SELECT Z_ENT, 'made-by-hand', 'ntry 19 again', account, account_ent, date, status, amount FROM Z_Transaction WHERE \"desc\" = 'Entry 4'");
    auto edited = context().fetch<Transaction>(FetchRequest(QStringLiteral("Transaction"), Predicate::compare(QStringLiteral("desc"), Predicate::Eq, QStringLiteral("Entry 8"))));
    ASSERT_EQ(edited.size(), 1u);
    // The one change made through the program, and the reason "strasse" must have one match more
    // than before.
    edited[0]->setDesc(QStringLiteral("STRASSE by a save"));
    ASSERT_TRUE(context().save());
    const auto afterWrites = searchAll(false);
    EXPECT_EQ(afterWrites, searchAll(true));
    EXPECT_EQ(afterWrites.value(QStringLiteral("zzz new")).size(), 1);
    EXPECT_EQ(afterWrites.value(QStringLiteral("ntry 19")).size(), withIndex.value(QStringLiteral("ntry 19")).size());
    EXPECT_EQ(afterWrites.value(QStringLiteral("strasse")).size(), withIndex.value(QStringLiteral("strasse")).size() + 1);

    // A larger old book: the open makes the index and its triggers only, and
    // the rows are added in steps. Halfway, every search reads the rows, as
    // without the index, and writes of every kind land on rows already added
    // and on rows still to add; a restart then finishes the fill on a worker.
    struct PaceBack {
        // Read when the guard is created and set again by its destructor, so the pace is restored
        // even when an ASSERT leaves the test early.
        textsearch::FillPace was = textsearch::fillPace();
        ~PaceBack() { textsearch::setFillPace(was); }
    } paceBack;
    // With false as the third value the open adds no rows by itself, as the expectations below
    // confirm, so the test can stop the fill at a chosen point by calling fillSteps.
    textsearch::setFillPace({0, 25, false, {}});
    // Takes away only the table and the insert trigger. The other two triggers belong to
    // Z_Transaction and stay, so the next open meets an incomplete set of pieces and not a book
    // without any.
    withoutIndex("DROP TRIGGER Z_Transaction_TEXT_insert; DROP TABLE Z_Transaction_TEXT");
    // Returns the first column of the first row as a number, or -1 when the statement cannot be
    // prepared or gives no row.
    auto scalar = [&](const char* sql) {
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(path).constData(), &db);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        const qint64 value = st && sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
        sqlite3_finalize(st);
        sqlite3_close(db);
        return value;
    };
    // Kept as text because both keys are spliced into the SQL below. They mark the two ends of the
    // fill, which goes upwards by key.
    const QByteArray lastKey = QByteArray::number(scalar("SELECT max(Z_PK) FROM Z_Transaction"));
    const QByteArray firstKey = QByteArray::number(scalar("SELECT min(Z_PK) FROM Z_Transaction"));
    EXPECT_EQ(searchAll(false), afterWrites);
    EXPECT_FALSE(indexed());
    // One below the lowest key means that no row has been added yet: with a first key of 1 the
    // stored value is 0.
    EXPECT_EQ(scalar("SELECT filled FROM Z_Transaction_TEXT_fill"), firstKey.toLongLong() - 1);
    const auto& tables = model->tables();
    // Three steps of 25 rows add 75, well under the 200-odd rows of the book, so rows remain on
    // both sides of the fill.
    EXPECT_TRUE(textsearch::fillSteps(path, tables, 25, 3));
    // The docsize table of an FTS5 index holds one row for each indexed document, so its count
    // tells how many rows have been added.
    EXPECT_EQ(scalar("SELECT count(*) FROM Z_Transaction_TEXT_docsize"), 75);
    // An older version checks the pieces by name: one is missing until the end.
    EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_master WHERE name = 'Z_Transaction_investmentSymbol_nonplain'"), 0);
    // Changes and deletes one row near each end, so both sides of the fill are touched. The delete
    // at the last key minus one must come before the insert that uses that key again. The final
    // insert names no key and gets a new one. The joined text lives until the call has returned,
    // so its pointer stays valid for it.
    withoutIndex(QByteArray("UPDATE Z_Transaction SET \"desc\" = 'zzz new, added early' WHERE Z_PK = " + firstKey + ";"
                            "UPDATE Z_Transaction SET notes = 'strasse, added late' WHERE Z_PK = " + lastKey + ";"
                            "DELETE FROM Z_Transaction WHERE Z_PK = " + firstKey + " + 1;"
                            "DELETE FROM Z_Transaction WHERE Z_PK = " + lastKey + " - 1;"
                            "INSERT INTO Z_Transaction (Z_PK, Z_ENT, GID, \"desc\", account, account_ent, date, status, amount) "
                            "SELECT " + lastKey + " - 1, Z_ENT, 'in-the-gap', 'cafe in the gap', account, account_ent, date, status, amount "
                            "FROM Z_Transaction WHERE Z_PK = " + lastKey + ";"
                            "INSERT INTO Z_Transaction (Z_ENT, GID, \"desc\", account, account_ent, date, status, amount) "
                            "SELECT Z_ENT, 'after-the-last', 'ntry 19 after', account, account_ent, date, status, amount "
                            "FROM Z_Transaction WHERE Z_PK = " + lastKey)
                     .constData());
    // The same kinds of change through the program's own save: one row edited here and another
    // deleted below, both while the fill is incomplete.
    auto late = context().fetch<Transaction>(FetchRequest(QStringLiteral("Transaction"), Predicate::compare(QStringLiteral("desc"), Predicate::Eq, QStringLiteral("Entry 150"))));
    ASSERT_EQ(late.size(), 1u);
    late[0]->setDesc(QStringLiteral("Caf\u00e9 by a save mid-fill"));
    auto early = context().fetch<Transaction>(FetchRequest(QStringLiteral("Transaction"), Predicate::compare(QStringLiteral("desc"), Predicate::Eq, QStringLiteral("Entry 10"))));
    ASSERT_EQ(early.size(), 1u);
    context().deleteObject(early[0]);
    ASSERT_TRUE(context().save());
    const auto halfway = searchAll(false);
    // An index with only part of the rows would miss matches, so it must not be reported as usable
    // yet, although its table exists.
    EXPECT_FALSE(indexed());
    EXPECT_EQ(halfway, searchAll(true));
    // Row 3 from the earlier SQL and the row at the first key.
    EXPECT_EQ(halfway.value(QStringLiteral("zzz new")).size(), 2);

    // The restart: the worker goes on from the rows already added; the
    // store opened meanwhile takes the index up once it is whole.
    textsearch::setFillPace({0, 25, true, {}});
    {
        auto store = PersistentStore::open(path, model, PersistentStore::Mode::ReadWrite);
        ASSERT_TRUE(store);
        const int table = model->entity(QStringLiteral("Transaction"))->tableIndex();
        QElapsedTimer waited;
        waited.start();
        // Asks the same open store again and again, since the worker finishes in its own time. The
        // limit of 60 seconds keeps a stuck fill from hanging the test, and the expectation after
        // the loop then fails.
        while (!store->hasTextSearchIndex(table) && waited.elapsed() < 60000)
            QThread::msleep(5);
        EXPECT_TRUE(store->hasTextSearchIndex(table));
    }
    ASSERT_TRUE(indexed());
    // The table with the progress of the fill is gone once nothing is left to add.
    EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_master WHERE name = 'Z_Transaction_TEXT_fill'"), 0);
    // The trigrams are exactly those of the rows as they are now.
    withoutIndex("INSERT INTO Z_Transaction_TEXT (Z_Transaction_TEXT, rank) VALUES ('integrity-check', 1)");
    // No row has changed since halfway, which was itself checked against the loaded sets, so the
    // finished index must give those same answers.
    EXPECT_EQ(searchAll(false), halfway);
}

// A step of the text index's worker holds the file longer than a save waits
// for another writer: a save of the program on the book waits for the step
// rather than failing.
TEST_F(StoreSearchTest, ASaveWaitsForTheTextIndexStepHoldingTheFile)
{
    const QString path = context().persistentStore()->path();
    auto model = context().persistentStore()->modelPtr();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    // Done before the store below is opened, so that this open finds the index missing and starts
    // a fill on the worker.
    ASSERT_EQ(sqlite3_exec(db, "DROP TRIGGER Z_Transaction_TEXT_insert; DROP TABLE Z_Transaction_TEXT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    struct PaceBack {
        textsearch::FillPace was = textsearch::fillPace();
        ~PaceBack() { textsearch::setFillPace(was); }
    } paceBack;
    // Atomic because the worker's thread raises it while the test's thread reads it.
    std::atomic<int> steps{0};
    // Longer than the 5 s another writer is given, once.
    textsearch::setFillPace({0, 1 << 20, true, [&steps] {
                                 if (steps.fetch_add(1) == 0)
                                     std::this_thread::sleep_for(std::chrono::milliseconds(6500));
                             }});
    auto store = PersistentStore::open(path, model, PersistentStore::Mode::ReadWrite);
    ASSERT_TRUE(store);
    QElapsedTimer waited;
    waited.start();
    // Holds the test back until the worker has entered the hook, so the save below falls into the
    // sleep. Without this wait it could finish before the step begins and prove nothing.
    while (steps.load() == 0 && waited.elapsed() < 60000)
        QThread::msleep(1);
    ManagedObjectContext writer(store);
    auto rows = writer.fetch<Transaction>(FetchRequest(QStringLiteral("Transaction"), Predicate::compare(QStringLiteral("desc"), Predicate::Eq, QStringLiteral("Entry 8"))));
    ASSERT_EQ(rows.size(), 1u);
    rows[0]->setDesc(QStringLiteral("saved behind the step"));
    Error error;
    // One call has to be enough, as nothing here tries again. The error is passed along so that a
    // failure shows its message.
    EXPECT_TRUE(writer.save(&error)) << error.message.toStdString();
}

} // namespace
