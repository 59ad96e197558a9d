// The merge and the delete of categories through the page, in slices, against
// the full edit of every transaction that the page ran before: the book they
// leave (every row of every table, the category lines by what they hold, the
// sync queue's commands with their records) is the same, apart from what
// only a user's own edit leaves (the remembered descriptions); a restart
// reads it back; a write refused midway leaves the book as it was; a second
// change while one runs is refused.
#include "CategoryPanesFixture.h"
#include "app/categories/CategoriesRearrangeSettingsViewController.h"
#include "app/categories/CategoryDeleteSettingsViewController.h"
#include "core/model/ScheduledTransactionHandler.h"
#include "core/model/User.h"
#include "core/planning/TalloraManagerST.h"
#include "core/sync/engine/SyncCommitQueue.h"
#include "core/sync/engine/SyncEngine.h"
#include "platform/store/RowsReadAhead.h"

#include <QRegularExpression>

#include <map>
#include <sched.h>
#include <sqlite3.h>
#include <thread>

namespace {

using MergePage = CategoryDeleteSettingsViewController;

class CategoryMergeBookTest : public CategoryPanesFixture {
protected:
    struct Closer : CategoryDeleteSettingsViewControllerDelegate {
        int closed = 0;
        void closeCategoryDeleteSettingsView() override { ++closed; }
    } closer;

    std::map<QString, std::shared_ptr<TLCategory>> named;
    // Each GID of the book before the action, by its table and row key: the
    // same book made twice has other GIDs but the same keys.
    std::map<QString, QString> gidLabels;

    // A syncing user's book: categories of both kinds, budgets watching
    // them, expenses and incomes of one to three lines and a scheduled
    // withdrawal; with more Fun expenses, enough for several slices.
    void makeBook(int moreFunExpenses = 0)
    {
        user->setSyncEnabled(true);
        user->setSyncLogin(QStringLiteral("dev@example.com"));
        ASSERT_TRUE(facade->saveData());
        auto engine = SyncEngine::shared();
        ASSERT_TRUE(engine);
        engine->queue().enableSyncCommandsTracking();
        named.clear();
        for (const char* n : {"Food", "Fun", "Rent", "Car"})
            named[QString::fromLatin1(n)] = category(QString::fromLatin1(n));
        for (const char* n : {"Salary", "Bonus"})
            named[QString::fromLatin1(n)] = category(QString::fromLatin1(n), nullptr, 2);
        auto food = named[QStringLiteral("Food")], fun = named[QStringLiteral("Fun")], car = named[QStringLiteral("Car")];
        auto salary = named[QStringLiteral("Salary")], bonus = named[QStringLiteral("Bonus")];
        budgetWatching(QStringLiteral("Outings"), {fun});
        budgetWatching(QStringLiteral("Living"), {food, fun});
        expense({fun}, {10});
        expense({food, fun}, {10, 5});
        expense({fun, car}, {7, 3});
        expense({car, food, fun}, {1, 2, 3.33});
        expense({fun, food}, {33.33, 66.67});
        expense({food}, {4});
        income({bonus}, {100});
        income({salary, bonus}, {700, 300.01});
        ScheduledTransactionFields f;
        f.account = account;
        f.isRepeatable = true;
        f.executeDate = Date::now();
        f.duration = 1;
        f.durationUnits = 8;
        f.categories = {fun, food};
        f.categoriesMoney = {-60, -40};
        f.amount = -100;
        f.currencyName = QStringLiteral("USD");
        ASSERT_NE(TalloraManagerST::shared()->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, f), nullptr);
        if (moreFunExpenses > 0) {
            CategorySaveBracket bulk;
            for (int i = 0; i < moreFunExpenses; ++i)
                expense({fun}, {double(i % 17) + 0.25});
            ASSERT_TRUE(bulk.commit(QString()));
        }
        settle();
        ASSERT_TRUE(saved());
        gidLabels.clear();
        for (const QString& table : tables())
            if (columnsOf(table).contains(QStringLiteral("GID")))
                for (const QString& row : rows(QStringLiteral("SELECT GID, Z_PK FROM %1 WHERE GID IS NOT NULL AND GID != ''").arg(table)))
                    gidLabels[row.section(QLatin1Char('|'), 0, 0).toLower()] = QStringLiteral("<%1 %2>").arg(table, row.section(QLatin1Char('|'), 1));
    }
    CategoryList categoriesNamed(const QStringList& names)
    {
        CategoryList out;
        for (const QString& n : names)
            out.push_back(named[n]);
        return out;
    }

    // What the page did before: every transaction through the facade's full edit.
    void fullEdits(const CategoryList& removed, const std::shared_ptr<TLCategory>& target)
    {
        CategorySaveBracket bracket(CategorySaveBracket::Mode::TransactionsMultiEdit);
        auto rewrite = [&](const std::shared_ptr<TLCategory>& r) {
            std::vector<std::shared_ptr<SyncObject>> users;
            for (const auto& t : r->transactionsArray())
                if (std::find(users.begin(), users.end(), t) == users.end())
                    users.push_back(t);
            for (const auto& t : users) {
                const double s = MergePage::correctOperationSignForCategoryWhichNeedToRemove(r, t);
                MergePage::updateTransaction(t, target ? MergePage::mergeSplit(t, r, target, s) : MergePage::deleteSplit(t, r, s), s);
            }
        };
        if (target) {
            for (const auto& r : removed) {
                budgets->replaceBudgetsCategory(r, target);
                rewrite(r);
                MergePage::editPaymentPlansOfRemovingCategory(r, target);
            }
            for (const auto& r : removed)
                facade->deleteCategory(r);
        } else {
            for (const auto& r : removed) {
                rewrite(r);
                if (r->budgetsArray().empty())
                    facade->deleteCategory(r);
                else
                    facade->deleteCategoryAndMonitoredBudgets(r);
            }
        }
        ASSERT_TRUE(bracket.commit(QString()));
        settle();
    }
    // The page's Done, one step a turn.
    void throughThePage(const CategoryList& removed, const std::shared_ptr<TLCategory>& target)
    {
        auto page = MergePage::create();
        page->setDelegate(&closer);
        page->setCategoriesForRemove(removed);
        page->chooseMerge(target != nullptr);
        if (target)
            page->categoryDidSelected(target);
        answers.push_back(1);  // yes, the budgets that watch only these go too
        MergePage::setSliceMilliseconds(0);
        page->tapDone();
        EXPECT_TRUE(testsupport::spinUntil([&] { return !page->isWorking(); }));
        MergePage::setSliceMilliseconds(40);
        answers.clear();
        settle();
    }

    sqlite3* db() { return facade->dataAccessor()->persistentStore()->db(); }
    QStringList tables() { return rows(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'Z^_%' ESCAPE '^' ORDER BY name")); }
    QStringList columnsOf(const QString& table)
    {
        QStringList out;
        for (const QString& row : rows(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
            out << row.section(QLatin1Char('|'), 1, 1);
        return out;
    }
    // The book as stored. Lines and budget links compare by what they hold
    // (the full edit gives each a new row); the remembered descriptions and
    // their lines are what only an edit by hand leaves.
    QStringList book()
    {
        QStringList out;
        const QStringList skipped = {QStringLiteral("Z_CategoryAssigment"), QStringLiteral("Z_StringHistoryItem"), QStringLiteral("Z_SyncCommand"),
                                     QStringLiteral("Z_METADATA"), QStringLiteral("Z_ENTITIES")};
        // An edit links a transaction to its budgets anew, in new rows.
        const QStringList byContent = {QStringLiteral("Z_TransactionBudgetLink")};
        for (const QString& table : tables()) {
            if (skipped.contains(table))
                continue;
            const bool keyed = columnsOf(table).contains(QStringLiteral("Z_PK"));
            QStringList found;
            for (const QString& row : rows(QStringLiteral("SELECT * FROM %1 ORDER BY %2").arg(table, keyed ? QStringLiteral("Z_PK") : QStringLiteral("1, 2"))))
                found << table + QLatin1Char(' ') + (byContent.contains(table) ? row.section(QLatin1Char('|'), 1) : row);
            if (byContent.contains(table))
                found.sort();
            out << found;
        }
        out << rows(QStringLiteral("SELECT 'line', category, \"transaction\", scheduledTransacition, budget, amount, assigmentNumber FROM Z_CategoryAssigment "
                                   "WHERE stringHistoryItem IS NULL ORDER BY 3, 4, 5, 7, 2, 6"));
        out << rows(QStringLiteral("SELECT 'sync', commandId, objectType, objectGID, objectXMLDataType, objectXMLData FROM Z_SyncCommand ORDER BY \"order\""));
        // GIDs made anew by each run of the book's making read as their
        // rows, and the moments the clock gave as one.
        static const QRegularExpression gid(QStringLiteral("[0-9A-Za-z_-]{20,}"));
        static const QRegularExpression moment(QStringLiteral("\\b1[0-9]{9}(\\.[0-9]+)?\\b"));
        static const QRegularExpression shownMoment(QStringLiteral("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [+-][0-9]{4}"));
        for (QString& line : out) {
            line.replace(moment, QStringLiteral("<moment>"));
            line.replace(shownMoment, QStringLiteral("<moment>"));
            QString mapped;
            qsizetype at = 0;
            for (auto it = gid.globalMatch(line); it.hasNext();) {
                const auto m = it.next();
                mapped += line.mid(at, m.capturedStart() - at);
                const auto found = gidLabels.find(m.captured().toLower());
                mapped += found != gidLabels.end() ? found->second : m.captured();
                at = m.capturedEnd();
            }
            line = mapped + line.mid(at);
        }
        return out;
    }
    static std::string differences(const QStringList& a, const QStringList& b)
    {
        QString out;
        for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i)
            if (a[i] != b[i]) {
                out += QStringLiteral("\nfirst different at %1 of %2/%3:\n+ %4\n- %5").arg(i).arg(a.size()).arg(b.size()).arg(a[i], b[i]);
                break;
            }
        for (const QString& line : a)
            if (!b.contains(line))
                out += QStringLiteral("\n+ ") + line;
        for (const QString& line : b)
            if (!a.contains(line))
                out += QStringLiteral("\n- ") + line;
        return out.toStdString();
    }
    // The program ends and starts again on the same store file.
    void restart()
    {
        TalloraManager::destroySharedManagerForTesting();
        facade = TalloraManager::sharedManager();
        user = facade->getUser();
        budgets = FacadeBudgets::shared();
    }
};

TEST_F(CategoryMergeBookTest, ThePageLeavesTheBookTheFullEditsLeaveAndARestartReadsItBack)
{
    struct Case {
        const char* name;
        QStringList removed;
        const char* target;  // empty: the delete way
    };
    const Case cases[] = {
        {"merge into a category no transaction has", {"Fun"}, "Rent"},
        {"merge into a category some transactions have", {"Fun"}, "Food"},
        {"merge two sharing transactions", {"Fun", "Car"}, "Food"},
        {"merge of incomes", {"Bonus"}, "Salary"},
        {"delete one", {"Fun"}, ""},
        {"delete two sharing transactions", {"Fun", "Car"}, ""},
    };
    for (const Case& c : cases) {
        QStringList after[2];
        for (int viaPage = 0; viaPage < 2; ++viaPage) {
            TearDown();
            SetUp();
            makeBook();
            const auto target = *c.target ? named[QString::fromLatin1(c.target)] : nullptr;
            const CategoryList removed = categoriesNamed(c.removed);
            const QStringList before = book();
            if (viaPage)
                throughThePage(removed, target);
            else
                fullEdits(removed, target);
            for (const auto& r : removed)
                EXPECT_TRUE(r->isDeleted()) << c.name;
            expectBalancesRight();
            // The sync queue hears of the balances after the commit, either way.
            ASSERT_TRUE(facade->saveData());
            after[viaPage] = book();
            EXPECT_NE(after[viaPage], before) << c.name;
            if (viaPage) {
                restart();
                EXPECT_EQ(book(), after[viaPage]) << c.name << ", read back after a restart";
            }
        }
        EXPECT_EQ(after[1], after[0]) << c.name << differences(after[1], after[0]);
    }
}

// A category used by more transactions than one read takes: its lines and
// transactions are read ahead on workers while the page makes objects of
// the ones before, and the book and the queue end as the full edits leave them.
TEST_F(CategoryMergeBookTest, ALargeCategoryReadAheadLeavesTheBookTheFullEditsLeave)
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    const bool severalCores = sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 1;
    for (const char* target : {"Food", ""}) {
        SCOPED_TRACE(*target ? "merge" : "delete");
        QStringList after[2];
        for (int viaPage = 0; viaPage < 2; ++viaPage) {
            TearDown();
            SetUp();
            makeBook(700);
            // Nothing in memory: the page reads every line and transaction.
            restart();
            auto engine = SyncEngine::shared();
            ASSERT_TRUE(engine);
            engine->queue().enableSyncCommandsTracking();
            auto named = [&](const QString& name) {
                for (const auto& c : facade->getTopCategories())
                    if (c->name() == name)
                        return c;
                return std::shared_ptr<TLCategory>();
            };
            const CategoryList removed{named(QStringLiteral("Fun"))};
            const auto into = *target ? named(QString::fromLatin1(target)) : nullptr;
            ASSERT_TRUE(removed.front());
            const size_t answeredBefore = RowsReadAhead::answersTakenInProcess();
            if (viaPage)
                throughThePage(removed, into);
            else
                fullEdits(removed, into);
            if (viaPage && severalCores) {
                EXPECT_GT(RowsReadAhead::answersTakenInProcess(), answeredBefore);
            }
            EXPECT_TRUE(removed.front()->isDeleted());
            expectBalancesRight();
            ASSERT_TRUE(facade->saveData());
            after[viaPage] = book();
        }
        EXPECT_EQ(after[1], after[0]) << differences(after[1], after[0]);
    }
}

// A merge never changes a transaction's amount, also where the category's
// kind is not the transaction's (an income booked into an expense category).
TEST_F(CategoryMergeBookTest, AMergeKeepsAmountsAsStoredWhateverTheKinds)
{
    auto fun = category(QStringLiteral("Fun")), rent = category(QStringLiteral("Rent"));
    auto salary = category(QStringLiteral("Salary"), nullptr, 2);
    auto earned = income({fun}, {50});
    auto spent = expense({salary, rent}, {20, 5});
    settle();
    const double earnedAmount = earned->amount(), spentAmount = spent->amount();
    named = {{QStringLiteral("Fun"), fun}};
    throughThePage({fun}, rent);
    EXPECT_TRUE(fun->isDeleted());
    EXPECT_DOUBLE_EQ(earned->amount(), earnedAmount);
    ASSERT_EQ(earned->categoriesArray(), CategoryList({rent}));
    EXPECT_DOUBLE_EQ(earned->categoriesMoneyArray().front(), 50);
    throughThePage({salary}, rent);
    EXPECT_DOUBLE_EQ(spent->amount(), spentAmount);
    ASSERT_EQ(spent->categoriesArray(), CategoryList({rent}));
    EXPECT_DOUBLE_EQ(spent->categoriesMoneyArray().front(), spentAmount);
    expectBalancesRight();
    EXPECT_TRUE(saved());
}

// A write refused while the slices are written (each transaction's dropped
// line) fails the action: the user is told, the page stays, and the book as
// the file keeps it is the one before Done, also after a restart.
TEST_F(CategoryMergeBookTest, AWriteRefusedMidwayLeavesTheBookWhole)
{
    makeBook();
    const QStringList before = book();
    ASSERT_EQ(sqlite3_exec(db(), "CREATE TEMP TRIGGER refuse_line_delete BEFORE DELETE ON main.Z_CategoryAssigment BEGIN SELECT RAISE(ABORT, 'refused'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    const auto fun = named[QStringLiteral("Fun")];
    throughThePage({fun}, nullptr);
    sqlite3_exec(db(), "DROP TRIGGER temp.refuse_line_delete", nullptr, nullptr, nullptr);
    EXPECT_EQ(closer.closed, 0);
    EXPECT_TRUE(alerts.contains(LSTR(QStringLiteral("ALERT_DELETE_CATEGORY_FAILED"))));
    EXPECT_FALSE(fun->isDeleted());
    EXPECT_TRUE(saved());
    EXPECT_EQ(book(), before);
    expectBalancesRight();
    restart();
    EXPECT_EQ(book(), before);
}

// The slices are written on the store's worker while the next ones are
// made. A write the file refuses there, after earlier slices were written,
// fails the action as one refused here does: the user is told, the book and
// the sync queue as the file keeps them are the ones before Done, and the
// same merge done again gives the book the full edits give.
bool gLineRefusedOffMainThread = false;
std::thread::id gMergeTestThread;

void refuseLineUpdate(sqlite3_context* context, int, sqlite3_value**)
{
    gLineRefusedOffMainThread = std::this_thread::get_id() != gMergeTestThread;
    sqlite3_result_error(context, "refused", -1);
}

TEST_F(CategoryMergeBookTest, AWriteRefusedOnTheWorkerMidwayLeavesBookAndQueueWhole)
{
    constexpr int kMoreFun = 400;
    makeBook(kMoreFun);
    fullEdits({named[QStringLiteral("Fun")]}, named[QStringLiteral("Food")]);
    ASSERT_TRUE(facade->saveData());
    const QStringList expected = book();
    TearDown();
    SetUp();
    makeBook(kMoreFun);
    const QStringList before = book();
    gMergeTestThread = std::this_thread::get_id();
    gLineRefusedOffMainThread = false;
    ASSERT_EQ(sqlite3_create_function(db(), "refuse_line_update", 0, SQLITE_UTF8, nullptr, refuseLineUpdate, nullptr, nullptr), SQLITE_OK);
    // The 300th line moved is refused: two slices of 128 are written before it.
    for (const char* sql : {"CREATE TEMP TABLE lines_moved (n INTEGER)", "INSERT INTO temp.lines_moved VALUES (0)",
                            "CREATE TEMP TRIGGER count_line_move AFTER UPDATE ON main.Z_CategoryAssigment BEGIN UPDATE lines_moved SET n = n + 1; END",
                            "CREATE TEMP TRIGGER refuse_line_move BEFORE UPDATE ON main.Z_CategoryAssigment WHEN (SELECT n FROM lines_moved) >= 300 "
                            "BEGIN SELECT refuse_line_update(); END"})
        ASSERT_EQ(sqlite3_exec(db(), sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    const auto fun = named[QStringLiteral("Fun")], food = named[QStringLiteral("Food")];
    const size_t funUsers = fun->transactionsArray().size();
    throughThePage({fun}, food);
    for (const char* sql : {"DROP TRIGGER temp.refuse_line_move", "DROP TRIGGER temp.count_line_move", "DROP TABLE temp.lines_moved"})
        sqlite3_exec(db(), sql, nullptr, nullptr, nullptr);
    EXPECT_TRUE(gLineRefusedOffMainThread);
    EXPECT_EQ(closer.closed, 0);
    EXPECT_EQ(alerts, QStringList({LSTR(QStringLiteral("ALERT_DELETE_CATEGORY_FAILED"))}));
    EXPECT_FALSE(fun->isDeleted());
    EXPECT_EQ(fun->transactionsArray().size(), funUsers);
    EXPECT_TRUE(saved());
    EXPECT_EQ(book(), before) << differences(book(), before);
    expectBalancesRight();
    // Nothing of the refused merge stays in memory either (the budgets'
    // watched categories among it): done again, it leaves the full edits' book.
    alerts.clear();
    throughThePage({fun}, food);
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_TRUE(fun->isDeleted());
    EXPECT_EQ(closer.closed, 1);
    expectBalancesRight();
    ASSERT_TRUE(facade->saveData());
    EXPECT_EQ(book(), expected) << differences(book(), expected);
    restart();
    EXPECT_EQ(book(), expected);
}

} // namespace

namespace {

// While one page's work runs in slices, another page's Done is refused and
// says why; once the first has ended, the second runs.
TEST_F(CategoryMergeBookTest, ASecondChangeWhileOneRunsIsRefusedWithItsReason)
{
    auto food = category(QStringLiteral("Food")), fun = category(QStringLiteral("Fun")), car = category(QStringLiteral("Car"));
    for (int i = 0; i < 5; ++i)
        expense({food, fun, car}, {10, 5, double(i + 1)});
    settle();
    auto first = MergePage::create();
    first->setCategoriesForRemove({fun});
    first->chooseMerge(true);
    first->categoryDidSelected(food);
    auto second = MergePage::create();
    second->setDelegate(&closer);
    second->setCategoriesForRemove({car});
    second->chooseMerge(true);
    second->categoryDidSelected(food);
    MergePage::setSliceMilliseconds(0);
    first->tapDone();
    ASSERT_TRUE(first->isWorking());
    second->tapDone();
    EXPECT_FALSE(second->isWorking());
    EXPECT_EQ(alerts, QStringList({LSTR(QStringLiteral("ALERT_CATEGORY_CHANGE_RUNNING"))}));
    EXPECT_TRUE(testsupport::spinUntil([&] { return !first->isWorking(); }));
    EXPECT_TRUE(fun->isDeleted());
    EXPECT_FALSE(car->isDeleted());
    second->tapDone();
    EXPECT_TRUE(testsupport::spinUntil([&] { return !second->isWorking(); }));
    MergePage::setSliceMilliseconds(40);
    EXPECT_TRUE(car->isDeleted());
    EXPECT_EQ(closer.closed, 1);
    expectBalancesRight();
    EXPECT_TRUE(saved());
}

} // namespace
