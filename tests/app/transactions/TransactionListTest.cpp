// The list's state and rows over a real store: the stored filters, the
// period cut and its warning row, the events of every kind (including the
// suspension during an import or a sync), the past-transaction alert, and a
// randomised run in which every change applied row by row must equal a
// fresh full search, and a period list that reads only its period.
#include "ListFixture.h"

#include "app/toolkit/ApplicationHost.h"
#include "app/toolkit/TLModalWindowController.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TransactionSort.h"
#include "core/manager/TransactionsBalanceResults.h"
#include "platform/foundation/ValueObject.h"

#include <QTimer>
#include <random>

namespace {

class TransactionListTest : public ListFixture {};

} // namespace

TEST_F(TransactionListTest, StoredFiltersLoadAndSave)
{
    struct Case {
        const char* name;
        QVariantMap stored;
        qint32 type, status, period;
    };
    const Case cases[] = {
        {"nothing stored keeps the defaults", {}, 127, 3, 2},
        {"the old all-kinds mask reads as every kind", {{kTransactionFilterTypeKey, 31}}, 127, 3, 2},
        {"a stored custom period reads as all time", {{kTransactionFilterPeriodKey, 4}}, 127, 3, 3},
        {"stored values are taken", {{kTransactionFilterTypeKey, 2}, {kTransactionFilterStatusKey, 1}, {kTransactionFilterPeriodKey, 0}}, 2, 1, 0},
    };
    auto defaults = UserDefaults::standardUserDefaults();
    for (const Case& c : cases) {
        defaults->removeAllObjects();
        defaults->setValuesForKeys(c.stored);
        TLAccountsListTableViewController list;
        EXPECT_EQ(list.loadFilters(), c.stored.contains(kTransactionFilterTypeKey)) << c.name;
        EXPECT_EQ(list.transactionFilterTypeMask(), c.type) << c.name;
        EXPECT_EQ(list.transactionFilterStatusMask(), c.status) << c.name;
        EXPECT_EQ(list.transactionFilterPeriodMask(), c.period) << c.name;
    }

    // The custom period is a screen's own: the masks are kept, the period key is not.
    defaults->removeAllObjects();
    auto* list = makeList();
    list->setTransactionFilterPeriodMask(1);
    list->setTransactionFilterTypeMask(3);
    list->setTransactionFilterPeriodMask(4);
    EXPECT_EQ(defaults->integerForKey(kTransactionFilterTypeKey), 3);
    EXPECT_EQ(defaults->integerForKey(kTransactionFilterPeriodKey), 1);

    // Read-only lists (pickers) and lists with read-only settings never write.
    for (int readOnlyKind = 0; readOnlyKind < 2; ++readOnlyKind) {
        defaults->removeAllObjects();
        TLAccountsListTableViewController picker;
        if (readOnlyKind == 0)
            picker.setIsReadOnly(true);
        else
            picker.setIsReadonlySettings(true);
        picker.setTransactionFilterTypeMask(2);
        picker.setTransactionFilterStatusMask(1);
        picker.setTransactionFilterPeriodMask(0);
        EXPECT_FALSE(defaults->hasKey(kTransactionFilterTypeKey)) << readOnlyKind;
        EXPECT_FALSE(defaults->hasKey(kTransactionFilterPeriodKey)) << readOnlyKind;
    }
}

TEST_F(TransactionListTest, PeriodCutsTheListAndTheWarningRowSaysSo)
{
    const Date start = Transaction::fromDateForPeriod(1);
    auto recent = expense(10, daysAgo(1), QStringLiteral("recent"));
    auto atStart = expense(11, start, QStringLiteral("at start"));
    auto before = expense(12, start.dateByAddingTimeInterval(-1), QStringLiteral("just before"));
    auto* list = makeList();
    list->setTransactionFilterPeriodMask(1);
    settle(list);

    // A transaction at the very start of the period's first day is inside it.
    EXPECT_GE(rowOf(*list, recent), 0);
    EXPECT_GE(rowOf(*list, atStart), 0);
    EXPECT_EQ(rowOf(*list, before), -1);
    ASSERT_FALSE(list->rows().empty());
    EXPECT_TRUE(isWarningRow(list->rows().back()));
    // The period's rows were read, not the account's: the search told the
    // list that a row before them passes its filters.
    EXPECT_EQ(list->resultWindowFrom(), OptionalDate(start));
    EXPECT_EQ(list->transactionsAllTimeArray().size(), 2u);
    EXPECT_TRUE(list->hasRowsBeforeWindow());
    EXPECT_EQ(list->tableView()->numberOfRows(), long(list->rows().size()));
    EXPECT_FALSE(host.noTransactionsInPeriod);

    // Hiding the row removes exactly the last table row.
    const long rowsBefore = list->tableView()->numberOfRows();
    list->hideIncompleteTransactionsListLabel();
    EXPECT_EQ(list->tableView()->numberOfRows(), rowsBefore - 1);
    EXPECT_FALSE(isWarningRow(list->rows().back()));

    // All time: nothing is cut, no warning row.
    list->setTransactionFilterPeriodMask(3);
    settle(list);
    EXPECT_GE(rowOf(*list, before), 0);
    EXPECT_FALSE(isWarningRow(list->rows().back()));

    // A period that holds none: no warning row, and the host hears it.
    list->setTransactionFilterPeriodMask(4);
    list->setTransactionFilterPeriodCustomFromDate(daysAgo(400));
    list->setTransactionFilterPeriodCustomToDate(daysAgo(300));
    settle(list);
    EXPECT_TRUE(list->rows().empty());
    EXPECT_TRUE(host.noTransactionsInPeriod);
    EXPECT_FALSE(host.noTransactionsToSearch);

    // The custom end is exclusive: a transaction at the end date is outside.
    list->setTransactionFilterPeriodCustomFromDate(std::nullopt);
    list->setTransactionFilterPeriodCustomToDate(*recent->date());
    settle(list);
    EXPECT_EQ(rowOf(*list, recent), -1);
    EXPECT_GE(rowOf(*list, before), 0);

    // With the unreconciled switch an old unreconciled one stays, one past the end does not.
    list->setTransactionFilterPeriodCustomFromDate(daysAgo(2));
    list->setTransactionFilterPeriodCustomToDate(daysAgo(0.5));
    list->setTransactionFilterIgnoreFromDateForUnreconciledTransactions(true);
    settle(list);
    EXPECT_GE(rowOf(*list, before), 0);
    EXPECT_GE(rowOf(*list, recent), 0);

    // A search text widens past the period when asked to.
    list->setTransactionFilterIgnoreFromDateForUnreconciledTransactions(false);
    list->setTransactionFilterPeriodMask(0);
    list->setIgnoreFiltersOnSearch(true);
    list->setSearchString(QStringLiteral("before"));
    settle(list);
    EXPECT_EQ(rowTexts(*list).filter(QStringLiteral("T:")), QStringList{QStringLiteral("T:just before")});
}

TEST_F(TransactionListTest, ReconciledFiltersAndReadOnlyLists)
{
    auto a = expense(5, daysAgo(1), QStringLiteral("a"));
    auto b = income(7, daysAgo(2), QStringLiteral("b"));
    facade->setTransactionReconciled(a, true);
    auto* list = makeList();
    list->setTransactionFilterShowReconciled(false);
    EXPECT_EQ(rowTexts(*list).filter(QStringLiteral("T:")), QStringList{QStringLiteral("T:b")});
    list->setTransactionFilterShowUnReconciled(false);
    awaitSearches();
    EXPECT_TRUE(list->rows().empty());
    EXPECT_TRUE(list->transactionsAllTimeArray().empty());

    TLAccountsListTableViewController picker;
    picker.setIsReadOnly(true);
    layOut(&picker, 800);
    picker.setAccount(account);
    EXPECT_EQ(rowTexts(picker).filter(QStringLiteral("T:")), QStringList{QStringLiteral("T:a")});
}

TEST_F(TransactionListTest, SortAndSearchSettersRunTheSearch)
{
    expense(5, daysAgo(1));
    auto* list = makeList();
    const int before = list->searchCount();
    list->setSortByFieldName(QStringLiteral("date"));
    list->setSortByFieldName(QStringLiteral("date"));
    EXPECT_EQ(list->searchCount(), before + 2);
    list->setIsAscending(true);
    list->setIsAscending(true);
    EXPECT_EQ(list->searchCount(), before + 3);
    // One character narrows nothing yet.
    list->setSearchString(QStringLiteral("x"));
    EXPECT_EQ(rowTexts(*list).filter(QStringLiteral("T:")).size(), 1);
    list->setSearchString(QStringLiteral("xyz"));
    EXPECT_TRUE(rowTexts(*list).filter(QStringLiteral("T:")).isEmpty());
}

TEST_F(TransactionListTest, EventsReachTheRowsOneChangeAtATime)
{
    auto other = testsupport::AccountEntry().name(QStringLiteral("Savings")).currency(QStringLiteral("USD")).autoclear(true).createCash(*facade, user);
    auto first = expense(10, daysAgo(1), QStringLiteral("first"));
    auto* list = makeList();
    const long tableRowsBefore = list->tableView()->numberOfRows();

    // Created inside the period: one row more, in place.
    auto second = expense(20, daysAgo(0.5), QStringLiteral("second"));
    settle(list);
    EXPECT_EQ(list->tableView()->numberOfRows(), tableRowsBefore + 1);
    EXPECT_GE(rowOf(*list, second), 0);

    // Changed: the row shows the change; moved to another account: gone.
    facade->unclearTransaction(second);
    EXPECT_GE(rowOf(*list, second), 0);
    second->setAccount(other);
    facade->saveData();
    facade->postNotificationName(tallora_events::TransactionChanged, second);
    settle(list);
    EXPECT_EQ(rowOf(*list, second), -1);
    EXPECT_EQ(list->tableView()->numberOfRows(), tableRowsBefore);

    // Deleted: gone, and the month row with it when it was the last one.
    facade->deleteTransaction(first);
    settle(list);
    EXPECT_EQ(rowOf(*list, first), -1);
    EXPECT_TRUE(list->rows().empty());
    EXPECT_EQ(list->tableView()->numberOfRows(), 0);

    // An import holds every change back until it ends; then one search shows all.
    facade->postNotificationName(tallora_events::ImportStarted);
    auto imported = expense(30, daysAgo(2), QStringLiteral("imported"));
    EXPECT_EQ(rowOf(*list, imported), -1);
    facade->postNotificationName(tallora_events::ImportEnded);
    EXPECT_GE(rowOf(*list, imported), 0);

    // A sync cycle numbered 0 holds nothing back; any other number does.
    facade->postNotificationName(tallora_events::SyncUpdateStarted, ValueObject::make(0));
    auto during = expense(31, daysAgo(2), QStringLiteral("during zero sync"));
    EXPECT_GE(rowOf(*list, during), 0);
    facade->postNotificationName(tallora_events::SyncUpdateStarted, ValueObject::make(1));
    auto held = expense(32, daysAgo(2), QStringLiteral("held"));
    EXPECT_EQ(rowOf(*list, held), -1);
    facade->postNotificationName(tallora_events::SyncUpdateEnded, ValueObject::make(1));
    EXPECT_GE(rowOf(*list, held), 0);

    // The account deleted: the list empties rather than searching again.
    facade->postNotificationName(tallora_events::AccountDeleted, account);
    EXPECT_TRUE(list->rows().empty());
    EXPECT_TRUE(list->transactionsAllTimeArray().empty());
}

TEST_F(TransactionListTest, PastTransactionAlertOpensOnceAndWaitsForModalWindows)
{
    auto* list = makeList();
    list->setTransactionFilterPeriodMask(1);
    holdAlertsOpen = true;
    expense(5, daysAgo(60), QStringLiteral("old one"));
    expense(6, daysAgo(61), QStringLiteral("old two"));
    EXPECT_EQ(alerts.count(QStringLiteral("ALERT_PAST_TRANSACTION_CREATED")), 1);
    EXPECT_TRUE(list->isPastTransactionAlertOpen());
    for (auto& close : openAlerts)
        close();
    openAlerts.clear();
    EXPECT_FALSE(list->isPastTransactionAlertOpen());

    // During a sync nothing is said.
    alerts.clear();
    struct SyncingHost : ApplicationHost {
        bool isSyncInProgress() const override { return true; }
    } syncing;
    ApplicationHost::setShared(&syncing);
    expense(7, daysAgo(62), QStringLiteral("synced"));
    ApplicationHost::setShared(nullptr);
    EXPECT_TRUE(alerts.isEmpty());

    // While a form is open the alert waits for the last modal window to close.
    platform::ui::Window parent(platform::ui::Rect(100, 100, 800, 600));
    parent.makeKeyAndOrderFront();
    TLViewController form;
    form.showAboveWindow(&parent);
    bool sawNoAlertInside = false, done = false;
    QTimer::singleShot(400, qApp, [&] {
        expense(8, daysAgo(63), QStringLiteral("from a form"));
        testsupport::spinFor(5ms);
        sawNoAlertInside = TLModalWindowController::isModalStillOpened() && alerts.isEmpty();
        form.dismissAnimated(false);
        done = true;
    });
    ASSERT_TRUE(testsupport::spinUntil([&] { return done && !TLModalWindowController::isModalStillOpened(); }, 5s));
    EXPECT_TRUE(sawNoAlertInside);
    testsupport::spinUntil([&] { return !alerts.isEmpty(); }, 2s);
    EXPECT_EQ(alerts, QStringList{QStringLiteral("ALERT_PAST_TRANSACTION_CREATED")});
}

TEST_F(TransactionListTest, RowChangesEqualAFreshSearchAfterEveryStep)
{
    auto other = testsupport::AccountEntry().name(QStringLiteral("Savings")).currency(QStringLiteral("USD")).autoclear(true).createCash(*facade, user);
    std::mt19937 random(20261215);
    auto uniform = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    std::vector<std::shared_ptr<Transaction>> made;
    for (int i = 0; i < 12; ++i)
        made.push_back(expense(uniform(1, 90), daysAgo(uniform(0, 80)), QStringLiteral("seed %1").arg(i)));
    auto* list = makeList();
    list->setTransactionFilterPeriodMask(1);
    settle(list);
    const int searchesBefore = list->searchCount();
    // The balances come with the search and follow every change in place.
    ASSERT_NE(list->balances(), nullptr);
    const TransactionsBalanceResults* table = list->balances().get();

    for (int step = 0; step < 80; ++step) {
        const int action = uniform(0, made.empty() ? 0 : 5);
        QString what;
        if (action == 0) {
            made.push_back(uniform(0, 1) ? std::static_pointer_cast<Transaction>(expense(uniform(1, 90), daysAgo(uniform(0, 80)),
                                                                                         QStringLiteral("new %1").arg(step)))
                                         : std::static_pointer_cast<Transaction>(income(uniform(1, 90), daysAgo(uniform(0, 80)),
                                                                                        QStringLiteral("new %1").arg(step))));
            what = QStringLiteral("create");
        } else {
            const size_t at = size_t(uniform(0, int(made.size()) - 1));
            auto t = made[at];
            if (action == 1) {
                facade->deleteTransaction(t);
                made.erase(made.begin() + qsizetype(at));
                what = QStringLiteral("delete");
            } else if (action == 2) {
                if (t->status() == TransactionStatus::Cleared)
                    facade->unclearTransaction(t);
                else
                    facade->clearTransaction(t);
                what = QStringLiteral("clear");
            } else if (action == 3) {
                t->setDate(daysAgo(uniform(0, 80)));
                facade->saveData();
                facade->postNotificationName(tallora_events::TransactionChanged, t);
                what = QStringLiteral("date");
            } else if (action == 4) {
                t->setAccount(t->account().get() == account.get() ? other : account);
                facade->saveData();
                facade->postNotificationName(tallora_events::TransactionChanged, t);
                what = QStringLiteral("move");
            } else {
                t->setDesc(QStringLiteral("renamed %1").arg(step));
                facade->saveData();
                facade->postNotificationName(tallora_events::TransactionChanged, t);
                what = QStringLiteral("rename");
            }
        }
        settle(list);
        TLAccountsListTableViewController fresh;
        layOut(&fresh, 600);
        fresh.setTransactionFilterPeriodMask(1);
        fresh.setAccount(account);
        testsupport::spinFor(1ms);
        ASSERT_EQ(rowTexts(*list), rowTexts(fresh)) << "step " << step << " " << what.toStdString();
        ASSERT_EQ(list->rows(), fresh.rows()) << "step " << step;
        ASSERT_EQ(list->tableView()->numberOfRows(), long(list->rows().size())) << "step " << step;
        ASSERT_EQ(list->balances().get(), table) << "step " << step << ": the balances were loaded again";
        ASSERT_NE(fresh.balances(), nullptr) << "step " << step;
        for (const auto& t : list->transactionsAllTimeArray()) {
            const auto mine = list->balances()->balanceForTransaction(*t);
            const auto full = fresh.balances()->balanceForTransaction(*t);
            ASSERT_TRUE(mine && full) << "step " << step << " " << t->desc().toStdString();
            ASSERT_NEAR(*mine, *full, 1e-9) << "step " << step << " " << what.toStdString() << " " << t->desc().toStdString();
        }
    }
    // Every one of those changes went in row by row.
    EXPECT_EQ(list->searchCount(), searchesBefore);
}

TEST_F(TransactionListTest, AnOpenedAccountIsMarkedViewedAMomentAfterItsRowsShow)
{
    UserDefaults::standardUserDefaults()->setInteger(0, kAppModeSettingsKey);  // the accounts section
    expense(10, daysAgo(1), QStringLiteral("new"));
    account->setLastViewedByUserDate(std::nullopt);
    facade->saveData();
    auto* list = makeList();
    list->setAccount(account);
    settle(list);
    EXPECT_FALSE(account->lastViewedByUserDate()) << "marked before its rows were painted";
    clock->advance(0.35);
    testsupport::spinFor(1ms);
    EXPECT_TRUE(account->lastViewedByUserDate());
    EXPECT_FALSE(account->managedObjectContext()->hasChanges()) << "the mark is saved";
}

// A list of the last 30 days opened on a book whose rows are not in memory
// (the first open after start): it reads the period's rows from the store,
// not the account's, and keeps showing what a whole read would show while
// it scrolls to its end, while rows outside the period change, and around
// a search that widens past the period.
TEST_F(TransactionListTest, APeriodListReadsOnlyItsPeriodAndFollowsRowsOutsideIt)
{
    for (int i = 0; i < 30; ++i)
        expense(1 + i, daysAgo(0.1 + i * 0.9), QStringLiteral("in %1").arg(i));
    for (int i = 0; i < 120; ++i)
        expense(2 + i % 7, daysAgo(40 + i), QStringLiteral("old %1").arg(i));
    income(500, daysAgo(200), QStringLiteral("old salary"));
    ASSERT_TRUE(facade->saveData());
    ManagedObjectContext* ctx = account->managedObjectContext();
    const QString gid = account->GID();
    account.reset();
    ctx->refreshAllObjects();
    account = facade->getAccountWithGID(gid);
    ASSERT_NE(account, nullptr);
    UserDefaults::standardUserDefaults()->setInteger(1, kTransactionFilterPeriodKey);
    const size_t objectsBefore = ctx->registeredObjectCount();
    auto* list = makeList(300);
    ASSERT_EQ(list->transactionFilterPeriodMask(), 1);
    const int searches = list->searchCount();

    // The period's rows, the warning row after them, and of the 121 older
    // rows at most the few that told the search a row before it passes.
    QStringList texts = rowTexts(*list);
    EXPECT_EQ(texts.filter(QStringLiteral("T:in ")).size(), 30);
    EXPECT_TRUE(texts.filter(QStringLiteral("T:old")).isEmpty());
    EXPECT_EQ(texts.back(), QStringLiteral("W"));
    EXPECT_LT(ctx->registeredObjectCount() - objectsBefore, size_t(30 + 64 + 10));

    // Every balance equals the account's full recompute.
    auto expectBalancesOfTheWholeAccount = [&](const char* when) {
        settle(list);
        auto all = ctx->fetch<Transaction>(
            FetchRequest(Transaction::entityName(), Predicate::compare(QStringLiteral("account"), Predicate::Eq, account)));
        TransactionSort::sortTransactions(all, TransactionSort::Field::Date, true);
        const auto full = TransactionsBalanceResults::computeBalances(all);
        ASSERT_NE(list->balances(), nullptr) << when;
        int checked = 0;
        for (const auto& r : list->rows())
            if (auto t = storedTransactionOf(r)) {
                const auto mine = list->balances()->balanceForTransaction(*t);
                ASSERT_TRUE(mine.has_value()) << when << " " << t->desc().toStdString();
                EXPECT_NEAR(*mine, full.value(t->GID()), 1e-9) << when << " " << t->desc().toStdString();
                ++checked;
            }
        EXPECT_GT(checked, 0) << when;
    };
    expectBalancesOfTheWholeAccount("opened");

    // Scrolled to its end, the last rows on screen are the oldest of the
    // period and the warning row.
    TLDynamicTableView* table = list->tableView();
    platform::ui::ScrollView* scroll = table->enclosingScrollView();
    scroll->scrollToOffset({0, table->height() - scroll->documentVisibleRect().height()});
    table->displayIfNeeded();
    const platform::ui::RowRange shown = table->visibleRows();
    ASSERT_NE(shown.location, (unsigned long)platform::ui::NotFound);
    EXPECT_EQ(long(shown.location + shown.length), table->numberOfRows());

    // Changes to rows before the period move the balances inside it, in
    // place: an amount, a status, a row moved into the period and one
    // moved to another account.
    auto old = [&](const QString& desc) {
        auto found = ctx->fetch<Transaction>(FetchRequest(Transaction::entityName(), Predicate::compare(QStringLiteral("desc"), Predicate::Eq, desc)));
        return found.empty() ? nullptr : found.front();
    };
    auto t = old(QStringLiteral("old 3"));
    ASSERT_NE(t, nullptr);
    t->setAmount(-250);
    account->invalidateBalanceCache();
    ASSERT_TRUE(facade->saveData());
    facade->postNotificationName(tallora_events::TransactionChanged, t);
    expectBalancesOfTheWholeAccount("an amount before the period");
    facade->unclearTransaction(old(QStringLiteral("old salary")));
    expectBalancesOfTheWholeAccount("a status before the period");
    t = old(QStringLiteral("old 4"));
    t->setDate(daysAgo(2.05));
    ASSERT_TRUE(facade->saveData());
    facade->postNotificationName(tallora_events::TransactionChanged, t);
    expectBalancesOfTheWholeAccount("a row moved into the period");
    EXPECT_GE(rowOf(*list, t), 0);
    auto other = testsupport::AccountEntry().name(QStringLiteral("Savings")).currency(QStringLiteral("USD")).autoclear(true).createCash(*facade, user);
    t = old(QStringLiteral("old 5"));
    t->setAccount(other);
    ASSERT_TRUE(facade->saveData());
    facade->postNotificationName(tallora_events::TransactionChanged, t);
    expectBalancesOfTheWholeAccount("a row moved to another account");
    EXPECT_EQ(list->searchCount(), searches);

    // A search text that widens past the period finds an old row; clearing
    // it reads the period again.
    list->setIgnoreFiltersOnSearch(true);
    list->setSearchString(QStringLiteral("old 17"));
    settle(list);
    EXPECT_EQ(rowTexts(*list).filter(QStringLiteral("T:")), QStringList{QStringLiteral("T:old 17")});
    EXPECT_FALSE(list->resultWindowFrom().has_value());
    list->setSearchString(QString());
    settle(list);
    EXPECT_TRUE(list->resultWindowFrom().has_value());
    EXPECT_EQ(rowTexts(*list).filter(QStringLiteral("T:")).size(), 31);
    expectBalancesOfTheWholeAccount("after the search");

    // Once the last row before the period is gone, the list is no longer cut.
    for (int i = 0; i < 120; ++i)
        if (auto gone = old(QStringLiteral("old %1").arg(i)); gone && gone->account() == account && !list->isInsideShownPeriod(*gone))
            facade->deleteTransaction(gone);
    EXPECT_EQ(rowTexts(*list).back(), QStringLiteral("W"));
    facade->deleteTransaction(old(QStringLiteral("old salary")));
    settle(list);
    EXPECT_NE(rowTexts(*list).back(), QStringLiteral("W"));
    EXPECT_FALSE(host.noTransactionsInPeriod);
    expectBalancesOfTheWholeAccount("with nothing before the period");
}

// A list of every date opened on a book whose rows are not in memory: the
// newest rows show first, with their running balances, while the search
// reads the rest; then every row, the same as a list given the whole
// answer at once.
TEST_F(TransactionListTest, AnAllDatesListShowsItsNewestRowsFirstThenEveryRow)
{
    constexpr int kRows = 260;
    for (int i = 0; i < kRows; ++i)
        expense(1 + i % 9, daysAgo(0.1 + i * 0.5), QStringLiteral("row %1").arg(i));
    income(900, daysAgo(300), QStringLiteral("salary"));
    // Two rows on one day, both inside the first slice's last day or not.
    ManagedObjectContext* ctx = account->managedObjectContext();
    auto uncleared = expense(3, daysAgo(0.1 + 50 * 0.5), QStringLiteral("same day"));
    facade->unclearTransaction(uncleared);
    ASSERT_TRUE(facade->saveData());
    const QString gid = account->GID();
    account.reset();
    ctx->refreshAllObjects();
    account = facade->getAccountWithGID(gid);
    ASSERT_NE(account, nullptr);
    UserDefaults::standardUserDefaults()->setInteger(3, kTransactionFilterPeriodKey);
    auto* list = makeList(600, false);

    // What the list showed in each turn of the main loop while it searched.
    struct Seen {
        QStringList texts;
        std::vector<std::optional<double>> balances;
    };
    std::vector<Seen> whileSearching;
    QTimer sampler;
    sampler.setInterval(0);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        if (!list->searchInFlight() || list->rows().empty())
            return;
        Seen s;
        for (const auto& r : list->rows())
            if (auto t = storedTransactionOf(r)) {
                s.texts << t->desc();
                s.balances.push_back(list->balances() ? list->balances()->balanceForTransaction(*t) : std::nullopt);
            }
        if (whileSearching.empty() || whileSearching.back().texts != s.texts)
            whileSearching.push_back(std::move(s));
    });
    sampler.start();
    list->setAccount(account);
    settle(list);
    sampler.stop();

    // Every row, with the balances of a list given the account's rows at once.
    QStringList all;
    for (const auto& r : list->rows())
        if (auto t = storedTransactionOf(r))
            all << t->desc();
    ASSERT_EQ(all.size(), kRows + 2);
    EXPECT_FALSE(list->resultWindowFrom().has_value());
    EXPECT_NE(rowTexts(*list).back(), QStringLiteral("W"));
    TLAccountsListTableViewController fresh;
    layOut(&fresh, 600);
    fresh.setAccount(account);
    settle(&fresh);
    QStringList freshTexts;
    for (const auto& r : fresh.rows())
        if (auto t = storedTransactionOf(r)) {
            freshTexts << t->desc();
            const auto mine = list->balances()->balanceForTransaction(*t);
            const auto full = fresh.balances()->balanceForTransaction(*t);
            ASSERT_TRUE(mine && full) << t->desc().toStdString();
            EXPECT_NEAR(*mine, *full, 1e-9) << t->desc().toStdString();
        }
    EXPECT_EQ(all, freshTexts);

    // Before that, the start of those rows alone, with the same balances and
    // no warning row.
    ASSERT_FALSE(whileSearching.empty());
    const Seen& first = whileSearching.front();
    ASSERT_GE(first.texts.size(), 200);
    EXPECT_LT(first.texts.size(), all.size());
    EXPECT_EQ(first.texts, all.mid(0, first.texts.size()));
    for (qsizetype i = 0; i < first.texts.size(); ++i) {
        auto t = std::find_if(list->rows().begin(), list->rows().end(), [&](const TransactionListRow& r) {
            auto s = storedTransactionOf(r);
            return s && s->desc() == first.texts[i];
        });
        ASSERT_NE(t, list->rows().end());
        ASSERT_TRUE(first.balances[size_t(i)]) << first.texts[i].toStdString();
        EXPECT_NEAR(*first.balances[size_t(i)], *list->balances()->balanceForTransaction(*storedTransactionOf(*t)), 1e-9)
            << first.texts[i].toStdString();
    }
}

// An edit of the account keeps the list's balance table: a rename reads
// nothing, a new display mode or opening balance moves the balances in place.
// Period and all-dates lists alike, with an uncleared row in the period.
TEST_F(TransactionListTest, AnAccountEditMovesTheBalancesInPlace)
{
    for (int i = 0; i < 12; ++i)
        expense(5 + i, daysAgo(3 + i * 9), QStringLiteral("row %1").arg(i));
    auto pending = expense(7, daysAgo(2), QStringLiteral("pending"));
    facade->unclearTransaction(pending);
    struct Edit {
        const char* name;
        std::function<void()> apply;
    };
    const Edit edits[] = {
        {"renamed", [this] {
             account->setName(QStringLiteral("Everyday"));
             facade->saveData();
             facade->postNotificationName(tallora_events::AccountInfoChanged, account);
         }},
        {"every row shown in the balance", [this] { facade->setBalanceDisplayMode(0, account); }},
        {"a new opening balance", [this] {
             account->setOpeningBalance(250);
             facade->saveData();
             facade->postNotificationName(tallora_events::AccountInfoChanged, account);
         }},
        {"cleared rows only", [this] { facade->setBalanceDisplayMode(1, account); }},
    };
    for (const qint32 period : {qint32(TransactionFilterPeriod::Last30Days), qint32(TransactionFilterPeriod::AllTime)}) {
        auto* list = makeList(600, false);
        list->setTransactionFilterPeriodMask(period);
        list->setAccount(account);
        settle(list);
        clock->advance(0.35);
        settle(list);
        ASSERT_NE(list->balances(), nullptr);
        const TransactionsBalanceResults* table = list->balances().get();
        for (const Edit& edit : edits) {
            const std::string what = std::string(edit.name) + " in period " + std::to_string(period);
            edit.apply();
            clock->advance(0.35);
            settle(list);
            EXPECT_EQ(list->balances().get(), table) << what << ": the balances were loaded again";
            TLAccountsListTableViewController fresh;
            layOut(&fresh, 600);
            fresh.setTransactionFilterPeriodMask(period);
            fresh.setAccount(account);
            settle(&fresh);
            clock->advance(0.35);
            settle(&fresh);
            ASSERT_NE(fresh.balances(), nullptr) << what;
            ASSERT_EQ(list->rows(), fresh.rows()) << what;
            for (const auto& t : list->transactionsAllTimeArray()) {
                const auto mine = list->balances()->balanceForTransaction(*t);
                const auto full = fresh.balances()->balanceForTransaction(*t);
                ASSERT_TRUE(mine && full) << what << " " << t->desc().toStdString();
                EXPECT_NEAR(*mine, *full, 1e-9) << what << " " << t->desc().toStdString();
            }
        }
        account->setOpeningBalance(100);
        facade->saveData();
        facade->postNotificationName(tallora_events::AccountInfoChanged, account);
    }
}

// With a mark already there, the account is marked again only when a saved
// row was marked new since; the search worker asks the store, not the list.
TEST_F(TransactionListTest, AViewedAccountIsMarkedAgainOnlyForRowsMarkedNewSince)
{
    UserDefaults::standardUserDefaults()->setInteger(0, kAppModeSettingsKey);
    const Date viewed = daysAgo(10);
    struct Case {
        const char* name;
        OptionalDate markedNew;
        bool markedAgain;
    };
    const Case cases[] = {
        {"no row marked new", std::nullopt, false},
        {"a row marked new before the mark", daysAgo(20), false},
        {"a row marked new since the mark", daysAgo(2), true},
    };
    for (const Case& c : cases) {
        auto t = expense(10, daysAgo(1), QString::fromLatin1(c.name));
        t->setMarkedAsNewSinceDate(c.markedNew);
        account->setLastViewedByUserDate(viewed);
        ASSERT_TRUE(facade->saveData()) << c.name;
        auto* list = makeList(600, false);
        list->setAccount(account);
        settle(list);
        clock->advance(0.35);
        testsupport::spinFor(1ms);
        awaitSearches();
        ASSERT_TRUE(account->lastViewedByUserDate()) << c.name;
        EXPECT_EQ(*account->lastViewedByUserDate() > viewed, c.markedAgain) << c.name;
        facade->deleteTransaction(t);
        lists.clear();
    }
}
