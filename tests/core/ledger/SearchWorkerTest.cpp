// Searches of a saved book run on the search worker: the start operation
// returns before the delegate hears anything, the answer comes on the main
// thread as the main context's own objects, a newer search silences the older
// ones of its own list only, and unsaved changes keep the search on the
// calling thread. An account whose rows the main context has not read yet
// is read ahead on the main thread while the worker searches; whichever side
// has the answer first gives it, once, the same as the calling thread's,
// with the account's rows in date order for running balances. A search in a
// date window reads only the window's rows and says whether rows before it
// pass the filter. Budget and scheduled searches of a saved book run on the
// worker too, and a worker that went idle answers as before.
#include "LedgerFixture.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TransactionSort.h"
#include "core/model/Budget.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace {

class SearchWorkerTest : public LedgerFixture {
protected:
    void SetUp() override
    {
        LedgerFixture::SetUp();
        enableAllSearchFields();
        cash = account(QStringLiteral("Cash"));
        bank = account(QStringLiteral("Bank"));
        auto food = category(QStringLiteral("Food"));
        auto shop = payee(QStringLiteral("Corner Shop"));
        for (int i = 0; i < kRows; ++i) {
            auto t = add(i % 2 ? cash : bank, -1.0 - i % 40, 1000 + i, QStringLiteral("Entry %1").arg(i), 1 + i % 2);
            if (i % 3 == 0)
                t->setPayee(shop);
            if (i % 5 == 0)
                assign(t, food);
        }
        ASSERT_TRUE(context().save());
    }

    // The answer of the same search run on the calling thread over the
    // main context's objects.
    QStringList onCallingThread(const std::shared_ptr<SearchThreadHandler>& handler, const QVariantMap& args)
    {
        handler->searchThreadArgDict = args;
        handler->searchTransactions();
        QStringList out;
        for (const auto& t : handler->searchThreadResultArray)
            out << t->GID();
        return out;
    }

    static QVariantMap args(const QString& text, const QString& sortBy)
    {
        return {{QStringLiteral("TRANSACTION_TYPE"), 127},        {QStringLiteral("TRANSACTION_STATUS"), 3},
                {QStringLiteral("TRANSACTION_SORT_FIELD_NAME"), sortBy}, {QStringLiteral("TRANSACTION_SORT_IS_ASC"), true},
                {QStringLiteral("TRANSACTION_SEARCH_STRING"), text}, {QStringLiteral("TRANSACTION_RECONCILE"), 1}};
    }

    static QStringList gidsOf(const std::vector<std::shared_ptr<Transaction>>& rows)
    {
        QStringList out;
        for (const auto& t : rows)
            out << t->GID();
        return out;
    }

    // "Cash" once the main context has let go of every object: none of its
    // rows is in memory, as after a start.
    std::vector<std::shared_ptr<TLAccount>> coldCash()
    {
        context().refreshAllObjects();
        return context().fetch<TLAccount>(
            FetchRequest(TLAccount::entityName(), Predicate::compare(QStringLiteral("name"), Predicate::Eq, QStringLiteral("Cash"))));
    }

    static constexpr int kRows = 1200;
    std::shared_ptr<TLAccount> cash, bank;
};

// Records the thread and the answer.
struct ThreadRecorder : SearchRecorder {
    bool onMainThread = false;
    void searchThread(std::nullptr_t thread, const std::vector<std::shared_ptr<Transaction>>& result, bool isEmptySource) override
    {
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        SearchRecorder::searchThread(thread, result, isEmptySource);
    }
    void searchThread(std::nullptr_t thread, const std::vector<std::shared_ptr<ScheduledTransactionHandler>>& result, bool isEmptySource) override
    {
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        SearchRecorder::searchThread(thread, result, isEmptySource);
    }
};

TEST_F(SearchWorkerTest, SavedBookIsSearchedOnTheWorkerAndAnswersWithMainObjects)
{
    struct Case {
        const char* name;
        QString text;
        QString sortBy;
        bool allAccounts;
    };
    const Case cases[] = {
        {"every row of all accounts, by date", {}, QStringLiteral("date"), true},
        {"a text over payee and category, by amount", QStringLiteral("food"), QStringLiteral("amount"), true},
        {"a payee in one account, by description", QStringLiteral("corner"), QStringLiteral("desc"), false},
        {"an amount expression", QStringLiteral(">30"), QStringLiteral("date"), false},
        {"no match", QStringLiteral("zzz"), QStringLiteral("date"), true},
    };
    SearchThreadsManager manager;
    for (const Case& c : cases) {
        std::shared_ptr<SearchThreadHandler> expected;
        if (c.allAccounts) {
            auto h = std::make_shared<SearchThreadHandlerAllAccountsTransactions>();
            h->accountsArray = {cash, bank};
            expected = h;
        } else {
            auto h = std::make_shared<SearchThreadHandlerAccountTransactions>();
            h->account = cash;
            expected = h;
        }
        const QStringList want = onCallingThread(expected, args(c.text, c.sortBy));

        auto r = std::make_shared<ThreadRecorder>();
        if (c.allAccounts)
            manager.startSearchThreadForAllAccountsTransactionsV2({cash, bank}, 127, 3, c.sortBy, 1, c.text, true, r);
        else
            manager.startSearchThreadForAccountTransactionsV2(cash, 127, 3, c.sortBy, 1, c.text, true, r);
        EXPECT_EQ(r->calls, 0) << c.name << ": answered before the start operation returned";
        ASSERT_TRUE(manager.waitUntilIdle(20000)) << c.name;
        ASSERT_EQ(r->calls, 1) << c.name;
        EXPECT_TRUE(r->onMainThread) << c.name;
        EXPECT_FALSE(r->emptySource) << c.name;
        EXPECT_EQ(gidsOf(r->rows), want) << c.name;
        for (const auto& t : r->rows)
            ASSERT_EQ(t->managedObjectContext(), &context()) << c.name << ": not an object of the main context";
        if (!r->rows.empty()) {
            // The very object the main context hands out for that row.
            auto same = context().existingObjectWithID(r->rows.front()->objectID());
            EXPECT_EQ(same.get(), r->rows.front().get()) << c.name;
        }
    }
}

TEST_F(SearchWorkerTest, ANewerSearchSilencesOnlyTheOlderSearchesOfItsList)
{
    SearchThreadsManager manager;
    // One list searching again: it hears the newer answer, once.
    auto list = std::make_shared<SearchRecorder>();
    manager.startSearchThreadForAllAccountsTransactions({cash, bank}, 127, 3, QStringLiteral("date"), QString(), true, list);
    manager.startSearchThreadForAllAccountsTransactions({cash, bank}, 127, 3, QStringLiteral("date"), QStringLiteral("food"), true, list);
    ASSERT_TRUE(manager.waitUntilIdle(20000));
    EXPECT_EQ(list->calls, 1);
    EXPECT_EQ(list->rows.size(), size_t(kRows / 5));  // every fifth row is in Food

    // Another list's search started in between is still answered, with its
    // own rows: a screen's search never silences the side bar's or another
    // screen's.
    auto screen = std::make_shared<SearchRecorder>();
    auto sideBar = std::make_shared<SearchRecorder>();
    manager.startSearchThreadForAllAccountsTransactions({cash, bank}, 127, 3, QStringLiteral("date"), QString(), true, screen);
    manager.startSearchThreadForAccountTransactions(cash, 127, 3, QStringLiteral("date"), QString(), true, sideBar);
    manager.startSearchThreadForAllAccountsTransactions({cash, bank}, 127, 3, QStringLiteral("date"), QStringLiteral("corner"), true, screen);
    ASSERT_TRUE(manager.waitUntilIdle(20000));
    EXPECT_EQ(sideBar->calls, 1);
    EXPECT_EQ(sideBar->rows.size(), size_t(kRows / 2));
    EXPECT_EQ(screen->calls, 1);
    EXPECT_EQ(screen->rows.size(), size_t(kRows / 3));  // every third row has the payee

    // A list that was replaced (its delegate let go) is silenced by the
    // next search and its work counted off.
    auto replaced = std::make_shared<SearchRecorder>();
    std::weak_ptr<SearchRecorder> gone = replaced;
    manager.startSearchThreadForAllAccountsTransactions({cash, bank}, 127, 3, QStringLiteral("date"), QString(), true, replaced);
    replaced.reset();
    auto successor = std::make_shared<SearchRecorder>();
    manager.startSearchThreadForAccountTransactions(bank, 127, 3, QStringLiteral("date"), QString(), true, successor);
    ASSERT_TRUE(manager.waitUntilIdle(20000));
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(successor->calls, 1);
    EXPECT_EQ(manager.runningSearchCount(), 0);

    auto kept = std::make_shared<SearchRecorder>();
    auto also = std::make_shared<SearchRecorder>();
    manager.startSearchThreadForAccountTransactions(cash, 127, 3, QStringLiteral("date"), QString(), true, kept, false);
    manager.startSearchThreadForAccountTransactions(bank, 127, 3, QStringLiteral("date"), QString(), true, also, false);
    ASSERT_TRUE(manager.waitUntilIdle(20000));
    EXPECT_EQ(kept->calls, 1);
    EXPECT_EQ(also->calls, 1);
    EXPECT_EQ(kept->rows.size() + also->rows.size(), size_t(kRows));

    // Cancelling everything, or dropping the manager, answers nothing.
    auto cancelled = std::make_shared<SearchRecorder>();
    manager.startSearchThreadForAllAccountsTransactions({cash, bank}, 127, 3, QStringLiteral("date"), QString(), true, cancelled);
    manager.cancelAllThreads();
    ASSERT_TRUE(manager.waitUntilIdle(20000));
    EXPECT_EQ(cancelled->calls, 0);
    auto orphan = std::make_shared<SearchRecorder>();
    {
        SearchThreadsManager shortLived;
        shortLived.startSearchThreadForAllAccountsTransactions({cash, bank}, 127, 3, QStringLiteral("date"), QString(), true, orphan);
    }
    QCoreApplication::processEvents();
    manager.waitUntilIdle(200);
    EXPECT_EQ(orphan->calls, 0);
}

// The worker gives back the memory of a search once it has been idle a
// while: a search that comes after is answered the same, one that comes
// while it waits is not held up, and a manager dropped meanwhile stops at
// once.
TEST_F(SearchWorkerTest, AnIdleWorkerAnswersAsBeforeAndStopsAtOnce)
{
    const auto search = [&](SearchThreadsManager& manager) {
        auto r = std::make_shared<SearchRecorder>();
        manager.startSearchThreadForAllAccountsTransactions({cash, bank}, 127, 3, QStringLiteral("date"), QString(), true, r);
        EXPECT_TRUE(manager.waitUntilIdle(20000));
        EXPECT_EQ(r->calls, 1);
        return gidsOf(r->rows);
    };
    SearchThreadsManager manager;
    const QStringList first = search(manager);
    ASSERT_EQ(first.size(), kRows);
    EXPECT_EQ(search(manager), first) << "a search while the worker waits to give back";
    QThread::msleep(1300);
    EXPECT_EQ(search(manager), first) << "a search after the worker gave back";

    auto shortLived = std::make_unique<SearchThreadsManager>();
    search(*shortLived);
    QElapsedTimer stopping;
    stopping.start();
    shortLived.reset();
    EXPECT_LT(stopping.elapsed(), 900) << "the worker waited out its idle time before stopping";
}

TEST_F(SearchWorkerTest, ChangesMadeBeforeTheAnswerArrivesAreRespected)
{
    SearchThreadsManager manager;
    // Unsaved changes take part, so that search runs on the calling thread.
    auto fresh = add(cash, -2, 99, QStringLiteral("unsaved corner"));
    auto r = std::make_shared<SearchRecorder>();
    manager.startSearchThreadForAccountTransactions(cash, 127, 3, QStringLiteral("date"), QStringLiteral("unsaved"), true, r);
    EXPECT_EQ(r->calls, 1);
    EXPECT_EQ(r->descs(), QStringList{QStringLiteral("unsaved corner")});
    ASSERT_TRUE(context().save());

    // A row deleted and saved while the worker searched is left out of the answer.
    auto later = std::make_shared<SearchRecorder>();
    manager.startSearchThreadForAccountTransactions(cash, 127, 3, QStringLiteral("date"), QStringLiteral("corner"), true, later);
    const QString goneGID = fresh->GID();
    context().deleteObject(fresh);
    ASSERT_TRUE(context().save());
    ASSERT_TRUE(manager.waitUntilIdle(20000));
    ASSERT_EQ(later->calls, 1);
    EXPECT_FALSE(gidsOf(later->rows).contains(goneGID));
    EXPECT_FALSE(later->rows.empty());
}

TEST_F(SearchWorkerTest, AccountWithoutTransactionsIsAnEmptySourceOnTheWorker)
{
    auto empty = account(QStringLiteral("Empty"));
    ASSERT_TRUE(context().save());
    SearchThreadsManager manager;
    auto r = std::make_shared<SearchRecorder>();
    manager.startSearchThreadForAccountTransactions(empty, 127, 3, QStringLiteral("date"), QString(), true, r);
    ASSERT_TRUE(manager.waitUntilIdle(20000));
    ASSERT_EQ(r->calls, 1);
    EXPECT_TRUE(r->rows.empty());
    EXPECT_TRUE(r->emptySource);
}

TEST_F(SearchWorkerTest, BudgetAndScheduledSearchesRunOnTheWorker)
{
    user->appSettings()->setDefaultCurrency(QStringLiteral("USD"));
    auto budget = context().insertNewObject<Budget>();
    budget->setUser(user);
    for (const auto& t : cash->transactionsHistory())
        if (t->date()->timeIntervalSince1970() < 1300) {
            auto l = context().insertNewObject<TransactionBudgetLink>();
            l->setTransaction(t);
            l->setBudget(budget);
        }
    for (int i = 0; i < 6; ++i) {
        auto s = std::dynamic_pointer_cast<ScheduledTransactionHandler>(context().insertNewObject(
            i % 2 ? QStringLiteral("ScheduledWithdrawTransactionHandler") : QStringLiteral("ScheduledDepositTransactionHandler")));
        s->setAccount(i % 3 ? cash : bank);
        s->setDesc(QStringLiteral("Plan %1").arg(i));
    }
    ASSERT_TRUE(context().save());

    struct Case {
        const char* name;
        bool scheduled;
        qint32 type;
        QString sortBy, text;
        bool asc;
    };
    const Case cases[] = {
        {"a budget by what counts against it", false, 127, QStringLiteral("amount"), {}, false},
        {"a budget's withdrawals by date with a text", false, 2, QStringLiteral("date"), QStringLiteral("Entry 1"), true},
        {"every scheduled transaction by description", true, 127, QStringLiteral("desc"), {}, true},
        {"scheduled deposits with a text", true, 1, QStringLiteral("desc"), QStringLiteral("plan"), false},
    };
    SearchThreadsManager manager;
    for (const Case& c : cases) {
        // The same search with an unsaved change in the context runs on the
        // calling thread: the answer to compare with.
        auto scratch = context().insertNewObject<Payee>();
        auto here = std::make_shared<SearchRecorder>();
        if (c.scheduled)
            manager.startSearchThreadForScheduledTransactionsType(c.type, std::nullopt, c.sortBy, c.text, c.asc, here);
        else
            manager.startSearchThreadForBudgetTransactions(budget, c.type, 3, c.sortBy, c.text, c.asc, here);
        ASSERT_EQ(here->calls, 1) << c.name;
        context().deleteObject(scratch);
        ASSERT_FALSE(context().hasChanges()) << c.name;

        auto r = std::make_shared<ThreadRecorder>();
        if (c.scheduled)
            manager.startSearchThreadForScheduledTransactionsType(c.type, std::nullopt, c.sortBy, c.text, c.asc, r);
        else
            manager.startSearchThreadForBudgetTransactions(budget, c.type, 3, c.sortBy, c.text, c.asc, r);
        EXPECT_EQ(r->calls, 0) << c.name << ": answered before the start operation returned";
        ASSERT_TRUE(manager.waitUntilIdle(20000)) << c.name;
        ASSERT_EQ(r->calls, 1) << c.name;
        EXPECT_TRUE(r->onMainThread) << c.name;
        EXPECT_FALSE(r->descs().isEmpty()) << c.name;
        EXPECT_EQ(r->descs(), here->descs()) << c.name;
        EXPECT_EQ(r->emptySource, here->emptySource) << c.name;
        for (const auto& t : r->rows)
            ASSERT_EQ(t->managedObjectContext(), &context()) << c.name;
        for (const auto& s : r->scheduled)
            ASSERT_EQ(s->managedObjectContext(), &context()) << c.name;
    }

    // The bills cards' scheduled search and a budget list's search started
    // together are both answered; the cards' list searching again hears
    // only its newer answer.
    auto budgetList = std::make_shared<SearchRecorder>();
    auto cards = std::make_shared<SearchRecorder>();
    manager.startSearchThreadForScheduledTransactionsType(127, std::nullopt, QStringLiteral("desc"), QString(), true, cards);
    manager.startSearchThreadForBudgetTransactions(budget, 127, 3, QStringLiteral("date"), QString(), true, budgetList);
    manager.startSearchThreadForScheduledTransactionsType(127, std::nullopt, QStringLiteral("desc"), QStringLiteral("Plan 2"), true, cards);
    ASSERT_TRUE(manager.waitUntilIdle(20000));
    EXPECT_EQ(budgetList->calls, 1);
    EXPECT_FALSE(budgetList->rows.empty());
    EXPECT_EQ(cards->calls, 1);
    EXPECT_EQ(cards->descs(), QStringList{QStringLiteral("Plan 2")});
}

// Wants the account's rows in date order beside the answer.
struct BalanceRowsRecorder : SearchRecorder {
    int orderCalls = 0;
    std::vector<std::shared_ptr<Transaction>> ascending;
    bool wantsRunningBalances() const override { return true; }
    void searchThreadRunningBalanceRows(const std::vector<std::shared_ptr<Transaction>>& rows) override
    {
        ++orderCalls;
        ascending = rows;
    }
};

TEST_F(SearchWorkerTest, AccountNotYetReadAnswersOnceWithItsRowsInDateOrder)
{
    struct Case {
        const char* name;
        qint32 type, status;
        QString sortBy;
        bool asc;
        bool coldMainContext;
    };
    const Case cases[] = {
        {"every row by date, newest first, nothing read yet", 127, 3, QStringLiteral("date"), false, true},
        {"every row by date, oldest first, nothing read yet", 127, 3, QStringLiteral("date"), true, true},
        {"cleared rows only, by amount, nothing read yet", 127, 2, QStringLiteral("amount"), false, true},
        {"every row by date with the rows in memory", 127, 3, QStringLiteral("date"), false, false},
    };
    SearchThreadsManager manager;
    for (const Case& c : cases) {
        if (c.coldMainContext)
            context().refreshAllObjects();
        auto shown = context().fetch<TLAccount>(FetchRequest(TLAccount::entityName(), Predicate::compare(QStringLiteral("name"), Predicate::Eq,
                                                                                                          QStringLiteral("Cash"))));
        ASSERT_EQ(shown.size(), 1u) << c.name;
        auto r = std::make_shared<BalanceRowsRecorder>();
        manager.startSearchThreadForAccountTransactions(shown.front(), c.type, c.status, c.sortBy, QString(), c.asc, r);
        EXPECT_EQ(r->calls, 0) << c.name;
        ASSERT_TRUE(manager.waitUntilIdle(20000)) << c.name;
        // A worker's answer that comes after the read-ahead's says nothing more.
        for (int k = 0; k < 20; ++k)
            QCoreApplication::processEvents();
        ASSERT_EQ(r->calls, 1) << c.name;
        ASSERT_EQ(r->orderCalls, 1) << c.name;
        EXPECT_EQ(manager.runningSearchCount(), 0) << c.name;

        auto expected = std::make_shared<SearchThreadHandlerAccountTransactions>();
        expected->account = shown.front();
        QVariantMap a = args(QString(), c.sortBy);
        a.insert(QStringLiteral("TRANSACTION_TYPE"), c.type);
        a.insert(QStringLiteral("TRANSACTION_STATUS"), c.status);
        a.insert(QStringLiteral("TRANSACTION_SORT_IS_ASC"), c.asc);
        a.insert(QStringLiteral("TRANSACTION_RECONCILE"), 0);
        EXPECT_EQ(gidsOf(r->rows), onCallingThread(expected, a)) << c.name;
        auto history = shown.front()->transactionsHistory();
        TransactionSort::sortTransactions(history, TransactionSort::Field::Date, true);
        EXPECT_EQ(gidsOf(r->ascending), gidsOf(history)) << c.name;
        for (const auto& t : r->ascending)
            ASSERT_EQ(t->managedObjectContext(), &context()) << c.name;
    }

    // The list searching again silences its search whose rows are still
    // being read ahead: it hears the newer answer only.
    context().refreshAllObjects();
    auto again = context().fetch<TLAccount>(FetchRequest(TLAccount::entityName(), Predicate::compare(QStringLiteral("name"), Predicate::Eq,
                                                                                                       QStringLiteral("Cash"))));
    auto list = std::make_shared<BalanceRowsRecorder>();
    manager.startSearchThreadForAccountTransactions(again.front(), 127, 3, QStringLiteral("date"), QString(), false, list);
    QCoreApplication::processEvents();
    // On a busy machine the worker may have answered the older search in
    // that turn already; whatever it heard then, it hears nothing more of it.
    const int heardBefore = list->calls;
    manager.startSearchThreadForAccountTransactions(again.front(), 127, 3, QStringLiteral("date"), QString(), true, list);
    ASSERT_TRUE(manager.waitUntilIdle(20000));
    for (int k = 0; k < 20; ++k)
        QCoreApplication::processEvents();
    EXPECT_EQ(list->calls, heardBefore + 1);
    EXPECT_EQ(list->rows.size(), size_t(kRows / 2));
}

} // namespace

namespace {

struct WindowRecorder : BalanceRowsRecorder {
    int windowCalls = 0;
    OptionalDate from;
    bool rowsBefore = false;
    void searchThreadWindow(const Date& f, bool before) override
    {
        ++windowCalls;
        from = f;
        rowsBefore = before;
    }
};

TEST_F(SearchWorkerTest, AWindowedSearchReadsItsWindowOnceAndTellsOfRowsBeforeIt)
{
    // Rows are dated 1000 + i; "Cash" holds the odd ones, all cleared.
    struct Case {
        const char* name;
        qint32 status;
        QString sortBy;
        double from;
        bool rowsBefore;
    };
    const Case cases[] = {
        {"the newest quarter, by date", 3, QStringLiteral("date"), 1000 + kRows * 0.75, true},
        {"the newest quarter, by amount", 3, QStringLiteral("amount"), 1000 + kRows * 0.75, true},
        {"a window before the first row holds all", 3, QStringLiteral("date"), 0, false},
        {"a window after the last row is empty", 3, QStringLiteral("date"), 1000 + kRows + 10, true},
        // No uncleared row anywhere: every row before the window is tested.
        {"uncleared only, none anywhere", 1, QStringLiteral("date"), 1000 + kRows * 0.75, false},
    };
    SearchThreadsManager manager;
    for (const Case& c : cases) {
        auto shown = coldCash();
        ASSERT_EQ(shown.size(), 1u) << c.name;
        auto r = std::make_shared<WindowRecorder>();
        const size_t objectsBefore = context().registeredObjectCount();
        manager.startSearchThreadForAccountTransactions(shown.front(), 127, c.status, c.sortBy, QString(), false, r, true, Date(c.from));
        EXPECT_EQ(r->calls, 0) << c.name;
        ASSERT_TRUE(manager.waitUntilIdle(20000)) << c.name;
        for (int k = 0; k < 20; ++k)
            QCoreApplication::processEvents();
        ASSERT_EQ(r->calls, 1) << c.name;
        ASSERT_GE(r->windowCalls, 1) << c.name;
        EXPECT_EQ(r->from, OptionalDate(Date(c.from))) << c.name;
        EXPECT_EQ(r->rowsBefore, c.rowsBefore) << c.name;
        EXPECT_FALSE(r->emptySource) << c.name;
        // Nothing before the window became a main-context object (besides
        // the window's rows, only the few payees, categories and lines the
        // book shares).
        size_t windowRows = 0;
        for (int i = 1; i < kRows; i += 2)
            windowRows += 1000 + i >= c.from ? 1 : 0;
        EXPECT_LE(context().registeredObjectCount() - objectsBefore, windowRows + 20) << c.name;

        // The same rows the whole account's search keeps inside the window,
        // in its order; the window's rows in date order for balances.
        auto whole = std::make_shared<SearchThreadHandlerAccountTransactions>();
        whole->account = shown.front();
        QVariantMap a = args(QString(), c.sortBy);
        a.insert(QStringLiteral("TRANSACTION_STATUS"), c.status);
        a.insert(QStringLiteral("TRANSACTION_SORT_IS_ASC"), false);
        a.insert(QStringLiteral("TRANSACTION_RECONCILE"), 0);
        QStringList expected;
        for (const QString& gid : onCallingThread(whole, a))
            for (const auto& t : whole->searchThreadResultArray)
                if (t->GID() == gid && t->date() && *t->date() >= Date(c.from))
                    expected << gid;
        EXPECT_EQ(gidsOf(r->rows), expected) << c.name;
        auto history = shown.front()->transactionsHistory();
        std::erase_if(history, [&c](const std::shared_ptr<Transaction>& t) { return *t->date() < Date(c.from); });
        TransactionSort::sortTransactions(history, TransactionSort::Field::Date, true);
        EXPECT_EQ(gidsOf(r->ascending), gidsOf(history)) << c.name;
        // An empty window's balances are heard too: they hold no row.
        EXPECT_EQ(r->orderCalls, 1) << c.name;
    }
}

} // namespace

namespace {

// The list of every account in a date window reads each account's rows of
// the window only, and says whether a row before it passes.
TEST_F(SearchWorkerTest, AnAllAccountsWindowedSearchReadsOnlyTheWindow)
{
    // Rows are dated 1000 + i; "Cash" holds the odd ones (cleared), "Bank"
    // the even ones (uncleared).
    struct Case {
        const char* name;
        qint32 status;
        double from;
        bool rowsBefore;
    };
    const Case cases[] = {
        {"the newest quarter", 3, 1000 + kRows * 0.75, true},
        {"a window before the first row holds all", 3, 0, false},
        {"one status, the newest quarter", 1, 1000 + kRows * 0.75, true},
    };
    SearchThreadsManager manager;
    for (const Case& c : cases) {
        context().refreshAllObjects();
        const auto accounts = context().fetch<TLAccount>(FetchRequest(TLAccount::entityName()));
        ASSERT_EQ(accounts.size(), 2u) << c.name;
        auto r = std::make_shared<WindowRecorder>();
        const size_t objectsBefore = context().registeredObjectCount();
        manager.startSearchThreadForAllAccountsTransactions(accounts, 127, c.status, QStringLiteral("date"), QString(), false, r, true,
                                                            Date(c.from));
        ASSERT_TRUE(manager.waitUntilIdle(20000)) << c.name;
        ASSERT_TRUE(testsupport::spinUntil([&] { return r->calls == 1; })) << c.name;
        ASSERT_GE(r->windowCalls, 1) << c.name;
        EXPECT_EQ(r->from, OptionalDate(Date(c.from))) << c.name;
        EXPECT_EQ(r->rowsBefore, c.rowsBefore) << c.name;
        // Nothing before the window became a main-context object (besides
        // the few rows asked whether one before it passes, and the payees,
        // categories and lines the book shares).
        size_t windowRows = 0;
        for (int i = 0; i < kRows; ++i)
            windowRows += 1000 + i >= c.from ? 1 : 0;
        EXPECT_LE(context().registeredObjectCount() - objectsBefore, windowRows + 2 * 64 + 20) << c.name;

        // The rows the whole book's search keeps inside the window, in its order.
        auto whole = std::make_shared<SearchThreadHandlerAllAccountsTransactions>();
        whole->accountsArray = accounts;
        QVariantMap a = args(QString(), QStringLiteral("date"));
        a.insert(QStringLiteral("TRANSACTION_STATUS"), c.status);
        a.insert(QStringLiteral("TRANSACTION_SORT_IS_ASC"), false);
        QStringList expected;
        onCallingThread(whole, a);
        for (const auto& t : whole->searchThreadResultArray)
            if (t->date() && *t->date() >= Date(c.from))
                expected << t->GID();
        EXPECT_FALSE(expected.isEmpty()) << c.name;
        EXPECT_EQ(gidsOf(r->rows), expected) << c.name;
    }
}

struct FirstSliceRecorder : BalanceRowsRecorder {
    bool wants = true;
    int sliceCalls = 0;
    bool sliceBeforeAnswer = false;
    Date sliceFrom;
    std::vector<std::shared_ptr<Transaction>> sliceRows, sliceAscending;
    bool wantsFirstSlice() const override { return wants; }
    void searchThreadFirstSlice(const Date& from, const std::vector<std::shared_ptr<Transaction>>& asc,
                                const std::vector<std::shared_ptr<Transaction>>& rows) override
    {
        ++sliceCalls;
        sliceBeforeAnswer = calls == 0;
        sliceFrom = from;
        sliceRows = rows;
        sliceAscending = asc;
    }
};

TEST_F(SearchWorkerTest, AnAllDatesSearchNewestFirstHandsOverItsNewestRowsBeforeTheAnswer)
{
    // "Cash" holds the odd rows, dated 1000 + i: its 200th newest is dated
    // 1801. Three more rows share that day and belong to the slice too.
    for (int k = 0; k < 3; ++k)
        add(cash, -7.0 - k, 1801, QStringLiteral("Same day %1").arg(k));
    ASSERT_TRUE(context().save());
    struct Case {
        const char* name;
        QString sortBy;
        bool asc;
        QString text;
        bool wants;
        bool sliced;
    };
    const Case cases[] = {
        {"newest first", QStringLiteral("date"), false, {}, true, true},
        {"oldest first: the first screen is not the newest rows", QStringLiteral("date"), true, {}, true, false},
        {"by amount", QStringLiteral("amount"), false, {}, true, false},
        {"a search text", QStringLiteral("date"), false, QStringLiteral("entry"), true, false},
        {"a delegate that does not ask", QStringLiteral("date"), false, {}, false, false},
    };
    SearchThreadsManager manager;
    for (const Case& c : cases) {
        auto shown = coldCash();
        ASSERT_EQ(shown.size(), 1u) << c.name;
        auto r = std::make_shared<FirstSliceRecorder>();
        r->wants = c.wants;
        manager.startSearchThreadForAccountTransactions(shown.front(), 127, 3, c.sortBy, c.text, c.asc, r);
        ASSERT_TRUE(manager.waitUntilIdle(20000)) << c.name;
        for (int k = 0; k < 20; ++k)
            QCoreApplication::processEvents();
        ASSERT_EQ(r->calls, 1) << c.name;
        ASSERT_EQ(r->sliceCalls, c.sliced ? 1 : 0) << c.name;
        if (!c.sliced)
            continue;
        EXPECT_TRUE(r->sliceBeforeAnswer) << c.name;
        EXPECT_EQ(r->sliceFrom, Date(1801)) << c.name;
        // The start of the answer: every row dated at or after that day.
        ASSERT_EQ(r->sliceRows.size(), 203u) << c.name;
        const std::vector<std::shared_ptr<Transaction>> prefix(r->rows.begin(), r->rows.begin() + 203);
        EXPECT_EQ(gidsOf(r->sliceRows), gidsOf(prefix)) << c.name;
        EXPECT_LT(*r->rows[203]->date(), Date(1801)) << c.name;
        // The same rows in date order for their balances, main-context objects.
        auto window = r->sliceRows;
        TransactionSort::sortTransactions(window, TransactionSort::Field::Date, true);
        EXPECT_EQ(gidsOf(r->sliceAscending), gidsOf(window)) << c.name;
        EXPECT_EQ(r->sliceRows.front()->managedObjectContext(), &context()) << c.name;
    }
}

TEST_F(SearchWorkerTest, ASilencedSearchHandsOverNoFirstSlice)
{
    auto older = std::make_shared<FirstSliceRecorder>();
    SearchThreadsManager manager;
    manager.startSearchThreadForAccountTransactions(cash, 127, 3, QStringLiteral("date"), QString(), false, older);
    // The same list searching again silences the first search before the
    // main loop ran once: neither its slice nor its answer is heard, only
    // those of the second.
    manager.startSearchThreadForAccountTransactions(cash, 127, 3, QStringLiteral("date"), QString(), false, older);
    ASSERT_TRUE(manager.waitUntilIdle(20000));
    for (int k = 0; k < 20; ++k)
        QCoreApplication::processEvents();
    EXPECT_EQ(older->calls, 1);
    EXPECT_EQ(older->sliceCalls, 1);
    EXPECT_TRUE(older->sliceBeforeAnswer);
    EXPECT_EQ(older->rows.size(), size_t(kRows / 2));
}

} // namespace

namespace {

// An all-accounts search with a text, newest first, shows the answer's
// newest rows before the rest is made objects: the slice is exactly the
// start of the answer (every row it holds dated at or after the slice's
// first day, in its order), and the answer is what it was without a slice.
TEST_F(SearchWorkerTest, AnAllAccountsTextSearchHandsOverTheStartOfItsAnswerFirst)
{
    auto travel = category(QStringLiteral("Travel"));
    auto spree = tag(QStringLiteral("Spree"));
    auto kiosk = payee(QStringLiteral("Kiosk"));
    // 900 rows over about 270 days, two at each moment (the GID orders
    // them), far newer than the fixture's.
    for (int i = 0; i < 900; ++i) {
        auto t = add(i % 2 ? cash : bank, -1.17 - i % 50, 1.7e9 + (i / 2) * 0.6 * 86400, QStringLiteral("Spread %1").arg(i), 1 + i % 2);
        if (i % 3 == 0)
            assign(t, travel);
        if (i % 4 == 0)
            t->addTagsObject(spree);
        if (i % 7 == 0)
            t->setPayee(kiosk);
    }
    ASSERT_TRUE(context().save());
    struct Case {
        QString text;
        bool sliced;
    };
    const Case cases[] = {
        {QStringLiteral("travel"), true},     // a category: a third of the new rows
        {QStringLiteral("spree"), true},      // a tag
        {QStringLiteral("kiosk"), false},     // a payee: too few rows for a slice
        {QStringLiteral("spread"), true},     // a text of every new row
        {QStringLiteral("spread 1"), false},  // rarer rows of a text
        {QStringLiteral("17"), false},        // a number: a band of amounts and texts, too few
        {QStringLiteral("entry"), false},     // only the old rows hold it
        {QStringLiteral("sp"), true},         // text, tag and payee names at once
        {QStringLiteral(">30"), true},        // an amount expression
        {LSTR(QStringLiteral("BTN_NONE")), false},  // the store cannot narrow it
        {QStringLiteral("zzz"), false},
    };
    SearchThreadsManager manager;
    for (const Case& c : cases) {
        const std::string what = c.text.toStdString();
        context().refreshAllObjects();
        const auto accounts = context().fetch<TLAccount>(FetchRequest(TLAccount::entityName()));
        auto sliced = std::make_shared<FirstSliceRecorder>();
        auto plain = std::make_shared<FirstSliceRecorder>();
        plain->wants = false;
        manager.startSearchThreadForAllAccountsTransactions(accounts, 127, 3, QStringLiteral("date"), c.text, false, sliced, false);
        manager.startSearchThreadForAllAccountsTransactions(accounts, 127, 3, QStringLiteral("date"), c.text, false, plain, false);
        ASSERT_TRUE(testsupport::spinUntil([&] { return sliced->calls == 1 && plain->calls == 1 && manager.runningSearchCount() == 0; })) << what;
        EXPECT_EQ(gidsOf(sliced->rows), gidsOf(plain->rows)) << what;
        EXPECT_EQ(plain->sliceCalls, 0) << what;
        ASSERT_EQ(sliced->sliceCalls, c.sliced ? 1 : 0) << what;
        if (!c.sliced)
            continue;
        EXPECT_TRUE(sliced->sliceBeforeAnswer) << what;
        ASSERT_GE(sliced->sliceRows.size(), 200u) << what;
        ASSERT_LE(sliced->sliceRows.size(), sliced->rows.size()) << what;
        const std::vector<std::shared_ptr<Transaction>> prefix(sliced->rows.begin(), sliced->rows.begin() + long(sliced->sliceRows.size()));
        EXPECT_EQ(gidsOf(sliced->sliceRows), gidsOf(prefix)) << what;
        if (sliced->sliceRows.size() < sliced->rows.size()) {
            const auto& next = sliced->rows[sliced->sliceRows.size()];
            EXPECT_TRUE(!next->date() || *next->date() < sliced->sliceFrom) << what;
        }
        EXPECT_GE(*sliced->sliceRows.back()->date(), sliced->sliceFrom) << what;
        EXPECT_TRUE(sliced->sliceAscending.empty()) << what;
        EXPECT_EQ(sliced->sliceRows.front()->managedObjectContext(), &context()) << what;
    }
}

} // namespace
