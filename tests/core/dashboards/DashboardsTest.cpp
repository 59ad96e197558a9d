// Dashboard widgets on a real store: creation and order numbers, the
// "objectData" record applied in a second store, copying, the figures, and
// the dashboards model's events, renumbering and actions.
#include "core/dashboards/TLDashboardModel.h"
#include "core/foundation/CurrencyConverter.h"
#include "core/foundation/TalloraEvents.h"
#include "core/model/FetchHelper.h"
#include "core/model/DashboardCodes.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AccountGroup.h"
#include "core/model/AppSettings.h"
#include "core/model/LinkedEntities.h"
#include "core/model/User.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"

#include "support/FacadeFixture.h"
#include "support/OperationFieldsBuilder.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace ev = tallora_events;

namespace {

// Counts posts of one event on a centre while it lives.
class EventCounter {
public:
    // The counter's own address is the observer key, so several counters can listen on one centre.
    // The centre is held by reference and must outlive the counter; the tests keep counters as
    // locals, which go before TearDown stops the facade.
    EventCounter(NotificationCenter& centre, const QString& name) : m_centre(centre)
    {
        centre.addObserver(this, name, [this](const Notification& n) {
            ++count;
            // Keeps a strong reference to each posted object, so a test can still compare it after
            // the post.
            objects.push_back(n.object);
        });
    }
    // The handler captures this, so it has to be taken off the centre before the members go.
    ~EventCounter() { m_centre.removeObserver(this); }
    int count = 0;
    std::vector<ObjectPtr> objects;

private:
    NotificationCenter& m_centre;
};

// Each test runs on its own started facade. A test may stop it and call start() again with another
// name to get a second, separate store; facade and user then point into the new one.
class DashboardsTest : public ::testing::Test {
protected:
    void SetUp() override { start(QStringLiteral("dashboards")); }
    void TearDown() override { testsupport::stopSharedFacade(); }

    // Fixes the rates, so that converted figures can be worked out by hand: with USD at 1 and EUR
    // at 0.5, 10 EUR are 10 / 0.5 = 20 USD. The file has to be written before loadData(), which
    // reads it in place of any rates held so far.
    void start(const QString& name)
    {
        facade = testsupport::startSharedFacade(name);
        auto* rates = CurrencyConverter::sharedCurrencyConverter();
        QVariantMap dict{{QStringLiteral("USD"), 1.0}, {QStringLiteral("EUR"), 0.5}};
        KeyedArchive::archiveRootObject({{QStringLiteral("currencyDict"), dict}, {QStringLiteral("lastUpdateDate"), KeyedArchive::dateValue(Date::now())}},
                                        rates->filePath());
        rates->loadData();
        user = facade->getUser();
        user->appSettings()->setDefaultCurrency(QStringLiteral("USD"));
    }

    std::shared_ptr<TLAccount> account(const QString& name, const QString& currency, double opening = 0, bool inNetWorth = true)
    {
        return testsupport::AccountEntry().name(name).currency(currency).openingBalance(opening).inNetWorth(inNetWorth).createCash(*facade, user);
    }

    // Gives null both when the facade refuses the type and when it makes another class, so a
    // non-null result checks the mapping as well: 1 statistics, 2 balances, 3 pending
    // transactions, 4 scheduled.
    template <typename T>
    std::shared_ptr<T> create(int type)
    {
        return std::dynamic_pointer_cast<T>(facade->createDashboard(type));
    }

    TalloraManager* facade = nullptr;
    std::shared_ptr<User> user;
};

// Sorted, so that two sets compare equal whatever order their accounts come in; a duplicate would
// still show.
QStringList gids(const std::vector<std::shared_ptr<TLAccount>>& accounts)
{
    QStringList out;
    for (const auto& a : accounts)
        out << a->GID();
    out.sort();
    return out;
}

// Order numbers go up in steps of 37 from the last widget: the four widgets get 37, 74, 111 and
// 148 in the order they are created.
TEST_F(DashboardsTest, CreatingPlacesEachWidgetAfterTheLastWithItsDefaults)
{
    const auto a = account(QStringLiteral("A"), QStringLiteral("USD"));
    const auto b = account(QStringLiteral("B"), QStringLiteral("USD"));
    const auto c = account(QStringLiteral("C"), QStringLiteral("EUR"));
    EventCounter created(facade->getExternalNotificationCenter(), ev::DashboardCreated);

    auto balances = create<TLBalanceDashboard>(2);
    auto statistics = create<TLStatisticDashboard>(1);
    auto pending = create<TLPendingTransactionDashboard>(3);
    auto scheduled = create<TLScheduledDahsboard>(4);
    ASSERT_TRUE(balances && statistics && pending && scheduled);
    // Types on either side of the known range give null, and the count below shows that they
    // announce nothing: six calls, four events.
    EXPECT_EQ(facade->createDashboard(5), nullptr);
    EXPECT_EQ(facade->createDashboard(0), nullptr);
    EXPECT_EQ(created.count, 4);

    EXPECT_EQ(balances->order(), 37);
    EXPECT_EQ(statistics->order(), 74);
    EXPECT_EQ(scheduled->order(), 148);
    EXPECT_EQ(gids(balances->accounts()), gids({a, b, c}));
    // The two kinds treat accounts differently at birth. A balances widget links every account at
    // once, while a statistics widget links none and allAccounts() stands in with the full list as
    // long as its own set is empty.
    EXPECT_TRUE(statistics->accounts().empty());
    EXPECT_EQ(gids(statistics->allAccounts()), gids({a, b, c}));
    EXPECT_EQ(statistics->sortedAccountsArray().size(), 3u);
    // One comparison for four settings: with each at 1 the sum is 4, so a period figure that
    // starts switched off would lower it.
    EXPECT_EQ(statistics->expensesToday() + statistics->expensesWeek() + statistics->expensesMonth() + statistics->incomesMonth(), 4);
    EXPECT_EQ(statistics->showNetworth(), 0);
    EXPECT_EQ(pending->transactionsPeriod(), 3);
    EXPECT_EQ(statistics->widthType(), storedValue(DashboardWidth::HalfRow)) << "a new widget takes half a row";
    EXPECT_EQ(scheduled->transactionsType(), 127);
    EXPECT_EQ(statistics->syncObjectType(), 13);
    EXPECT_FALSE(statistics->title().isEmpty());

    // After a renumbering (0, 37, 74, 111) the next one takes 148.
    const auto sorted = user->dashboardsSortedArray();
    // Renumbering starts at 0, so four widgets end at 3 * 37 = 111. The next one gets 148, which
    // shows that the number follows from the last order and not from the count, as 5 * 37 would be
    // 185.
    for (size_t i = 0; i < sorted.size(); ++i)
        sorted[i]->setOrder(qint64(i) * 37);
    EXPECT_EQ(facade->createDashboard(1)->order(), 148);
}

// A record names accounts, cards and groups by GID, so it can be applied in a store that holds
// objects with the same GIDs. The first store is stopped before the second starts; what crosses
// over are plain strings.
TEST_F(DashboardsTest, ARecordAppliedInASecondStoreReproducesTheWidget)
{
    const auto cash = account(QStringLiteral("Cash"), QStringLiteral("USD"));
    const auto card = account(QStringLiteral("Card"), QStringLiteral("EUR"));
    const auto group = facade->createAccountGroupWithName(QStringLiteral("Daily"), user, QStringLiteral("USD"));
    auto statistics = create<TLStatisticDashboard>(1);
    statistics->addAccountsObject(cash);
    statistics->addCardsObject(card);
    statistics->setShowNetworth(1);
    // The settings are moved off their starting values, net worth from 0 to 1 and the week's
    // expenses from 1 to 0, so that a field the record dropped could not pass by keeping its
    // default.
    statistics->setExpensesWeek(0);
    statistics->setWidthType(2);
    auto balances = create<TLBalanceDashboard>(2);
    balances->addGroupsObject(group);
    ASSERT_TRUE(facade->saveData());
    const QString statisticsRecord = statistics->objectDataXML();
    const QString balancesRecord = balances->objectDataXML();
    // Copied out now, because the objects belong to the store that is about to be stopped.
    const QString cashGID = cash->GID(), cardGID = card->GID(), groupGID = group->GID();
    EXPECT_TRUE(statisticsRecord.startsWith(QStringLiteral("<objectData ")));
    // "cards" sits beside "accounts", not inside it.
    EXPECT_TRUE(statisticsRecord.contains(QStringLiteral("</accounts><cards>")));

    testsupport::stopSharedFacade();
    start(QStringLiteral("dashboards-second"));
    auto cash2 = account(QStringLiteral("Cash"), QStringLiteral("USD"));
    // The new account was born with a GID of its own. Taking over the first store's GID, and
    // saving it, is what lets the record's ids be resolved below.
    cash2->setGID(cashGID);
    auto card2 = account(QStringLiteral("Card"), QStringLiteral("EUR"));
    card2->setGID(cardGID);
    auto group2 = facade->createAccountGroupWithName(QStringLiteral("Daily"), user, QStringLiteral("USD"));
    group2->setGID(groupGID);
    ASSERT_TRUE(facade->saveData());

    // Made through the data accessor and then filled from the record, the way a widget from
    // elsewhere arrives, and not through the facade's createDashboard().
    auto applied = std::dynamic_pointer_cast<TLStatisticDashboard>(facade->dataAccessor()->createDashboardOfType(1));
    ASSERT_TRUE(applied->updateFromXMLString(statisticsRecord));
    EXPECT_EQ(gids(applied->accounts()), QStringList{cashGID});
    EXPECT_EQ(gids(applied->cards()), QStringList{cardGID});
    EXPECT_EQ(applied->showNetworth(), 1);
    EXPECT_EQ(applied->expensesWeek(), 0);
    // Left untouched in the first store, so this is the starting value carried through the record.
    EXPECT_EQ(applied->expensesMonth(), 1);
    EXPECT_EQ(applied->widthType(), 2);
    EXPECT_EQ(applied->order(), 37);
    auto appliedBalances = std::dynamic_pointer_cast<TLBalanceDashboard>(facade->dataAccessor()->createDashboardOfType(2));
    ASSERT_TRUE(appliedBalances->updateFromXMLString(balancesRecord));
    ASSERT_EQ(appliedBalances->groups().size(), 1u);
    EXPECT_EQ(appliedBalances->groups()[0]->GID(), groupGID);
    // Its own record reads the same as the one it came from, but for its GID.
    QString again = applied->objectDataXML();
    // With the GIDs made equal the whole strings are compared, so attribute order, element order
    // and each value have to match as well.
    again.replace(applied->GID(), statistics->GID());
    EXPECT_EQ(again, statisticsRecord);
}

// Separates records that are refused as a whole, where the call returns false and the widget keeps
// its state, from valid ones that merely leave things out or name unknown accounts.
TEST_F(DashboardsTest, BrokenOrPartialRecordsChangeOnlyWhatTheySay)
{
    const auto a = account(QStringLiteral("A"), QStringLiteral("USD"));
    auto widget = create<TLPendingTransactionDashboard>(3);
    widget->addAccountsObject(a);
    widget->setTransactionsType(2);
    const QString record = widget->objectDataXML();

    // A truncated record changes nothing.
    EXPECT_FALSE(widget->updateFromXMLString(record.left(record.size() / 2)));
    // Well-formed, but with the wrong root element: its order of 5 must not reach the widget.
    EXPECT_FALSE(widget->updateFromXMLString(QStringLiteral("<other order='5'/>")));
    EXPECT_EQ(widget->accounts().size(), 1u);
    EXPECT_EQ(widget->transactionsType(), 2);
    EXPECT_EQ(widget->order(), 37);

    // An empty "accounts" element empties the set; unknown ids are skipped.
    EXPECT_TRUE(widget->updateFromXMLString(QStringLiteral("<objectData order='74' transactionsType='1' transactionsPeriod='3'><accounts/></objectData>")));
    EXPECT_TRUE(widget->accounts().empty());
    EXPECT_EQ(widget->order(), 74);
    // This record has no widthType attribute, and after it has been applied the width reads 0.
    EXPECT_EQ(widget->widthType(), 0);
    // One of the two ids belongs to no account. The call still returns true and links the other,
    // so a record that names an account not in this store is no error.
    EXPECT_TRUE(widget->updateFromXMLString(QStringLiteral("<objectData><accounts><account id='nowhere'/><account id='%1'/></accounts></objectData>").arg(a->GID())));
    EXPECT_EQ(widget->accounts().size(), 1u);
}

// copyFrom() works between widgets of one class. From another class it neither changes a setting
// nor posts an event, even where both have a setting of the same name.
TEST_F(DashboardsTest, CopyingTakesSettingsFromTheSameKindOnly)
{
    const auto a = account(QStringLiteral("A"), QStringLiteral("USD"));
    const auto card = account(QStringLiteral("Card"), QStringLiteral("USD"));
    auto source = create<TLStatisticDashboard>(1);
    source->addAccountsObject(a);
    source->addCardsObject(card);
    source->setShowLiabilities(1);
    source->setIncomesMonth(0);
    auto target = create<TLStatisticDashboard>(1);
    auto balances = create<TLBalanceDashboard>(2);
    auto pending = create<TLPendingTransactionDashboard>(3);
    auto scheduled = create<TLScheduledDahsboard>(4);
    // Moved off the default of 3, so that a wrong copy into the scheduled widget, which has a
    // period too, would be noticed.
    pending->setTransactionsPeriod(1);

    // Two counters for one event name, on different centres: the copy is announced on the default
    // centre and must stay silent on the facade's internal one.
    EventCounter changed(NotificationCenter::defaultCenter(), ev::DashboardChanged);
    EventCounter onBus(facade->getInternalNotificationCenter(), ev::DashboardChanged);
    target->copyFrom(balances);
    scheduled->copyFrom(pending);
    EXPECT_EQ(changed.count, 0);
    EXPECT_EQ(scheduled->transactionsPeriod(), 3);

    target->copyFrom(source);
    EXPECT_EQ(gids(target->accounts()), QStringList{a->GID()});
    EXPECT_EQ(gids(target->cards()), QStringList{card->GID()});
    EXPECT_EQ(target->showLiabilities(), 1);
    EXPECT_EQ(target->incomesMonth(), 0);
    EXPECT_GT(changed.count, 0);
    EXPECT_EQ(onBus.count, 0);
}

// The liabilities take accounts that are below zero and count in the net worth. Cash ends at 100 -
// 30 + 5 = 75 and is no debt, the loan of 10 EUR makes 20 USD, and the outside account is left out
// despite its -1000.
TEST_F(DashboardsTest, FiguresLeaveNothingOutUnnoticed)
{
    const auto cash = account(QStringLiteral("Cash"), QStringLiteral("USD"), 100);
    const auto loan = account(QStringLiteral("Loan"), QStringLiteral("EUR"), -10);  // 20 USD
    const auto outside = account(QStringLiteral("Outside"), QStringLiteral("USD"), -1000, false);
    testsupport::TransactionEntry().account(cash).amount(30).originalAmount(30).rate(1.0).originalCurrency(QStringLiteral("USD")).date(Date::now()).createWithdraw(*facade);
    testsupport::TransactionEntry().account(cash).amount(5).originalAmount(5).rate(1.0).originalCurrency(QStringLiteral("USD")).date(Date::now()).createDeposit(*facade);
    auto statistics = create<TLStatisticDashboard>(1);

    DashboardFigure liabilities = statistics->liabilities();
    EXPECT_DOUBLE_EQ(liabilities.amount, 20);
    EXPECT_TRUE(liabilities.complete);
    EXPECT_FALSE(liabilities.text.isEmpty());
    EXPECT_DOUBLE_EQ(statistics->amountExpensesToday().amount, 30);
    EXPECT_DOUBLE_EQ(statistics->amountExpensesMonth().amount, 30);
    EXPECT_DOUBLE_EQ(statistics->amountIncomesMonth().amount, 5);
    EXPECT_TRUE(statistics->networth().complete);

    // A currency without a rate is left out and the figures say so.
    const auto odd = account(QStringLiteral("Odd"), QStringLiteral("XTS"), -50);
    statistics->addAccountsObject(odd);
    liabilities = statistics->liabilities();
    EXPECT_FALSE(liabilities.complete);
    EXPECT_DOUBLE_EQ(liabilities.amount, 0);
    EXPECT_FALSE(statistics->networth().complete);

    // Balances just below zero are not debts.
    bool complete = false;
    // Here the accounts are named by the caller, so the one outside the net worth counts too: 20
    // for the loan plus 1000, with nothing from the positive cash account. The flag starts false,
    // so the call itself has to set it.
    EXPECT_DOUBLE_EQ(facade->calculateLiabilitiesForAccountsByAccount({cash, loan, outside}, &complete), 1020);
    EXPECT_TRUE(complete);
}

// The period figures sum every status from the store: an uncleared expense
// counts, a refund lowers the expenses, a balance adjustment counts by its
// sign, a voided cheque and a transaction outside the period do not, and an
// account in another currency is converted once.
TEST_F(DashboardsTest, PeriodFiguresSumEveryStatusOfTheirKinds)
{
    const auto cash = account(QStringLiteral("Cash"), QStringLiteral("USD"), 1000);
    const auto euro = account(QStringLiteral("Euro"), QStringLiteral("EUR"), 0);
    const Date today = Date::now();
    // Returns the filled builder unfinished, so that each use picks its kind with the last call.
    // The original currency is the account's own and the rate 1, so no conversion happens on
    // entry.
    auto entry = [&](const std::shared_ptr<TLAccount>& a, double amount, const Date& date) {
        return testsupport::TransactionEntry().account(a).amount(amount).originalAmount(amount).rate(1.0).originalCurrency(a->currencyName()).date(date);
    };
    auto bought = entry(cash, 30, today).createWithdraw(*facade);
    ASSERT_TRUE(bought);
    auto pending = entry(cash, 12, today).createWithdraw(*facade);
    ASSERT_TRUE(pending);
    // Withdrawals are made first and changed afterwards: this one loses its cleared status, and
    // the figures must count it all the same.
    facade->unclearTransaction(pending);
    ASSERT_TRUE(entry(cash, 4, today).refunding(bought).createRefund(*facade));
    auto voided = entry(cash, 100, today).createWithdraw(*facade);
    ASSERT_TRUE(voided);
    // The row stays in the store with its amount, so leaving it out is the work of the sum and not
    // of a deletion.
    voided->setIsVoidCheque(true);
    // 400 days back lies before the current month on whatever day the test runs.
    ASSERT_TRUE(entry(cash, 500, today.dateByAddingTimeInterval(-400 * 86400.0)).createWithdraw(*facade));
    ASSERT_TRUE(entry(euro, 10, today).createWithdraw(*facade));  // 20 USD
    ASSERT_TRUE(entry(cash, 7, today).createDeposit(*facade));
    // The balance of 1000 - 30 - 12 + 4 + 7 - 500 adjusted down by 9, then up by 3.
    ASSERT_TRUE(facade->createReconcileTransactionForAccount(cash, QString(), QString(), 0, -9, today));
    ASSERT_TRUE(facade->createReconcileTransactionForAccount(cash, QString(), QString(), 0, 3, today));
    ASSERT_TRUE(facade->saveData());

    auto statistics = create<TLStatisticDashboard>(1);
    const DashboardFigure expenses = statistics->amountExpensesToday();
    // 67 in all. The 20 is the 10 EUR withdrawal converted once; converted twice it would be 40.
    // The 4 of the refund comes off the expenses and is not added to the incomes, which stay at
    // 10.
    EXPECT_DOUBLE_EQ(expenses.amount, 30 + 12 - 4 + 20 + 9);
    EXPECT_TRUE(expenses.complete);
    EXPECT_DOUBLE_EQ(statistics->amountIncomesMonth().amount, 7 + 3);
    EXPECT_DOUBLE_EQ(statistics->amountExpensesMonth().amount, expenses.amount) << "the old expense lies before the month";

    // The store's sum agrees with the account's own rows, kind by kind.
    auto* fetch = facade->fetchHelper();
    // A day on either side takes in today's rows whatever the hour and still shuts out the old
    // expense.
    const Date from = today.dateByAddingTimeInterval(-86400), to = today.dateByAddingTimeInterval(86400);
    qint64 count = 0;
    // The store's sums keep their sign, so money going out is negative here while the widget's
    // figure is positive: 51 less the refund of 4, plus the 20 USD of the euro account, gives the
    // 67 above.
    EXPECT_DOUBLE_EQ(fetch->fetchTransactionsAmountOfKinds(cash, 2, from, to, &count), -30 - 12 - 9);
    EXPECT_EQ(count, 3) << "the voided cheque's row is left out";
    // The refund is found under a kind of its own, apart from the deposit and the upward
    // adjustment that make up the 10 of kind 1.
    EXPECT_DOUBLE_EQ(fetch->fetchTransactionsAmountOfKinds(cash, 8, from, to), 4);
    EXPECT_DOUBLE_EQ(fetch->fetchTransactionsAmountOfKinds(cash, 1, from, to), 10);
    // No kind asked for means no rows. The count still holds 3 from the call before, so the 0
    // below shows that it is written even when nothing matches.
    EXPECT_DOUBLE_EQ(fetch->fetchTransactionsAmountOfKinds(cash, 0, from, to, &count), 0);
    EXPECT_EQ(count, 0);

    // An account whose currency has no rate leaves its rows out, and says so.
    const auto odd = account(QStringLiteral("Odd"), QStringLiteral("XTS"), 0);
    ASSERT_TRUE(entry(odd, 5, today).createWithdraw(*facade));
    // All three are linked by hand, because adding the odd account alone would narrow the widget
    // to it. The amount then stays at 67: the 5 that can't be converted is left out instead of
    // being added at face value.
    for (const auto& a : {cash, euro, odd})
        statistics->addAccountsObject(a);
    const DashboardFigure partial = statistics->amountExpensesToday();
    EXPECT_FALSE(partial.complete);
    EXPECT_DOUBLE_EQ(partial.amount, expenses.amount);
}

// A listener of the dashboards model, as the dashboard screen is.
class ScreenStandIn : public TLListener, public TLDashboardWidgetDelegate {
public:
    void onSoftChanged(TLNotifications&) override { ++softChanges; }
    bool onAdded(TLNotifications&, const TLModelItem& item) override
    {
        added.push_back(itemObject(item));
        return true;
    }
    bool onRemoved(TLNotifications&, const TLModelItem& item) override
    {
        removed.push_back(itemObject(item));
        return true;
    }
    bool onChangedItem(TLNotifications&, const TLModelItem& item) override
    {
        changed.push_back(itemObject(item));
        return true;
    }
    // Notes the order numbers the model's widgets have at the moment of the call, so a test can
    // tell that the renumbering was finished before the screen heard of the drag. The list is
    // cleared first, so it describes the latest drag.
    void onDashboardWidgetDragFromTo(TLDashboardWidget& w, qint64 from, qint64 to) override
    {
        drags.push_back({from, to});
        ordersAtDrag.clear();
        (void)w;
        if (model)
            for (const auto& d : model->dashboards())
                ordersAtDrag.push_back(d->order());
    }
    void onDashboardWidgetSettings(TLDashboardWidget&, QObject*) override { ++settings; }

    int softChanges = 0, settings = 0;
    std::vector<ObjectPtr> added, removed, changed;
    std::vector<std::pair<qint64, qint64>> drags;
    std::vector<qint64> ordersAtDrag;
    // Not owned; the fixture sets it. While it is null a drag is recorded without its order
    // numbers.
    TLDashboardModel* model = nullptr;
};

class WidgetStandIn : public TLDashboardWidget {
public:
    // The model's handlers are given a widget and ask it for its dashboard, so holding one is
    // enough to drive them without any user interface.
    explicit WidgetStandIn(std::shared_ptr<TLDashboard> d) : m_d(std::move(d)) {}
    std::shared_ptr<TLDashboard> dashboard() const override { return m_d; }

private:
    std::shared_ptr<TLDashboard> m_d;
};

class DashboardModelTest : public DashboardsTest {
protected:
    void SetUp() override
    {
        // The facade has to run before the model is made, since the model listens to its events;
        // TearDown goes the other way round.
        DashboardsTest::SetUp();
        model = std::make_shared<TLDashboardModel>();
        screen = std::make_shared<ScreenStandIn>();
        screen->model = model.get();
        model->addListener(screen);
    }
    void TearDown() override
    {
        // The model goes first, while the centres it listens on are still there.
        model.reset();
        DashboardsTest::TearDown();
    }
    std::shared_ptr<TLDashboardModel> model;
    std::shared_ptr<ScreenStandIn> screen;
};

// The model is not told of the new widgets directly: the events posted on creation fill the list.
// The same event name then arrives once through the default centre and twice through the facade.
TEST_F(DashboardModelTest, TheListFollowsTheDashboardEventsOfBothCentres)
{
    auto first = create<TLStatisticDashboard>(1);
    auto second = create<TLBalanceDashboard>(2);
    EXPECT_EQ(model->count(), 2);
    EXPECT_EQ(screen->added.size(), 2u);

    // "Dashboard changed" of an unlisted widget adds it; of a listed one reports it.
    model->clear();
    // The later widget is announced first. That the other one still ends up in front shows that
    // the list is sorted by order number, 37 before 74, and not by arrival.
    NotificationCenter::defaultCenter().postNotificationName(ev::DashboardChanged, second);
    facade->postNotificationName(ev::DashboardChanged, first);
    facade->postNotificationName(ev::DashboardChanged, first);
    EXPECT_EQ(model->count(), 2);
    // Three posts, one report: the first two add their widgets to the emptied list, and the third
    // finds its widget already listed.
    EXPECT_EQ(screen->changed.size(), 1u);
    EXPECT_EQ(model->dashboards().front(), first);

    // 500 lies behind the other widget's 74, so the event that follows has to move this one to the
    // back.
    first->setOrder(500);
    facade->postNotificationName(ev::DashboardChanged, first);
    EXPECT_EQ(model->dashboards().front(), second);

    WidgetStandIn widget(first);
    model->onDashboardWidgetRemove(widget, nullptr);
    EXPECT_EQ(model->count(), 1);
    EXPECT_EQ(screen->removed.back(), first);
    model->onDashboardWidgetSettings(widget, nullptr);
    EXPECT_EQ(screen->settings, 1);
}

// Data events are gathered and delivered to the listener as one soft change in a later turn of the
// event loop, so a thousand balance changes cost one redraw.
TEST_F(DashboardModelTest, ABurstOfDataEventsRefreshesOncePerTurn)
{
    const auto cash = account(QStringLiteral("Cash"), QStringLiteral("USD"));
    // Creating the account posts events too. Their refresh has to be over before the counter is
    // set to 0, or it would be counted with the burst.
    testsupport::spinFor(std::chrono::milliseconds(20));
    screen->softChanges = 0;
    for (int i = 0; i < 1000; ++i)
        facade->postNotificationName(ev::AccountBallanceChanged, cash);
    facade->postNotificationName(ev::CurrencyShowSymbolChangedState, nullptr);
    // Nothing may reach the listener while the posts are still being made.
    EXPECT_EQ(screen->softChanges, 0);
    testsupport::spinUntil([&] { return screen->softChanges > 0; });
    // The wait above ends with the first refresh; these 50 ms give a second one the time to show
    // itself.
    testsupport::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(screen->softChanges, 1);
    EXPECT_EQ(model->count(), 0);
    // Pins the size of the set of events that cause a refresh, so adding or dropping one means
    // changing this number too.
    EXPECT_EQ(TLDashboardModel::dataEvents().size(), 19);
    // A later event has to start a new refresh, so the model must be ready for the next burst once
    // it has delivered the last.
    facade->postNotificationName(ev::SyncUpdateScheduledInfoPanelChanged, nullptr);
    testsupport::spinUntil([&] { return screen->softChanges > 1; });
    EXPECT_EQ(screen->softChanges, 2);

    // A model gone before its turn delivers nothing.
    facade->postNotificationName(ev::AccountBallanceChanged, cash);
    // The refresh is queued at this point and has not run. It must notice that its model is gone;
    // the screen is still alive and would count a stray call.
    model.reset();
    testsupport::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(screen->softChanges, 2);
}

// After a drag the widgets are numbered anew from 0 in steps of 37, and those that already have
// their number are left alone, which keeps needless changes away from whoever listens for them.
TEST_F(DashboardModelTest, DraggingRenumbersOnlyTheWidgetsThatMove)
{
    std::vector<std::shared_ptr<TLDashboard>> w{facade->createDashboard(1), facade->createDashboard(2), facade->createDashboard(3)};
    ASSERT_EQ(w[2]->order(), 111);
    EventCounter internal(facade->getInternalNotificationCenter(), ev::DashboardChanged);
    EventCounter external(facade->getExternalNotificationCenter(), ev::DashboardChanged);

    WidgetStandIn dragged(w[1]);
    // The list was 37, 74, 111. With the middle widget in front the numbers should be 0, 37, 74:
    // the dragged one goes from 74 to 0 and the last from 111 to 74, while the former first
    // already has its 37. Hence two events.
    model->onDashboardWidgetDragFromTo(dragged, 1, 0);
    EXPECT_EQ(w[1]->order(), 0);
    EXPECT_EQ(w[0]->order(), 37);
    EXPECT_EQ(w[2]->order(), 74);
    // The widget already on 37 is neither snapshotted nor announced.
    EXPECT_EQ(internal.count, 2);
    // External delivery is off while the numbers change, and the check further down shows that it
    // is on again afterwards.
    EXPECT_EQ(external.count, 0);
    EXPECT_FALSE(w[1]->savedObjectDataXML().isEmpty());
    EXPECT_TRUE(w[0]->savedObjectDataXML().isEmpty());
    ASSERT_EQ(screen->drags.size(), 1u);
    EXPECT_EQ(screen->ordersAtDrag, (std::vector<qint64>{0, 37, 74}));
    EXPECT_FALSE(facade->isExternalNotificationsDisabled());

    // Onto its own place: nothing is on a wrong number, nothing is announced.
    WidgetStandIn same(w[0]);
    // The numbers are 0, 37, 74 already, so a drop onto the same place finds nothing to change.
    model->onDashboardWidgetDragFromTo(same, 1, 1);
    EXPECT_EQ(internal.count, 2);

    // External delivery that was off before stays off.
    ASSERT_TRUE(facade->disableExternalNotifications());
    // Moves the widget on 37 to the front: it and the one on 0 change places and the third keeps
    // 74, so two more events make four. The drag must not switch external delivery back on, as it
    // was off before.
    model->onDashboardWidgetDragFromTo(same, 1, 0);
    EXPECT_TRUE(facade->isExternalNotificationsDisabled());
    facade->enableExternalNotifications();
    EXPECT_EQ(w[0]->order(), 0);
    EXPECT_EQ(internal.count, 4);
}

// The copy becomes a new widget at the end of the list. Its settings have to arrive as a change
// after its creation, so that there is an earlier snapshot to compare them with.
TEST_F(DashboardModelTest, DuplicatingCopiesSettingsAndAnnouncesThemForSync)
{
    const auto a = account(QStringLiteral("A"), QStringLiteral("USD"));
    auto source = create<TLStatisticDashboard>(1);
    source->addAccountsObject(a);
    source->setShowNetworth(1);
    // Stands behind the source, so a copy placed next to its source could be told from one placed
    // last: 37, 74, then 111 for the copy.
    create<TLPendingTransactionDashboard>(3);
    EventCounter recorder(facade->getInternalNotificationCenter(), ev::DashboardChanged);

    WidgetStandIn widget(source);
    model->onDashboardWidgetDuplicate(widget, nullptr);
    const auto list = model->dashboards();
    ASSERT_EQ(list.size(), 3u);
    auto copy = std::dynamic_pointer_cast<TLStatisticDashboard>(list.back());
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, source);
    EXPECT_EQ(copy->order(), 111);
    EXPECT_EQ(copy->showNetworth(), 1);
    EXPECT_EQ(gids(copy->accounts()), QStringList{a->GID()});
    // The sync recorder hears the copy's change, against the snapshot taken
    // right after creation, and the store holds it.
    ASSERT_EQ(recorder.count, 1);
    EXPECT_EQ(recorder.objects[0], copy);
    EXPECT_FALSE(copy->savedObjectDataXML().isEmpty());
    // No unsaved changes are left, so duplicating has saved the copy without a call by the test.
    EXPECT_FALSE(copy->hasChanges());
}

// Works on the store directly, without the shared facade, to open a file of one model version with
// a later one. The temporary folder is declared first and so is removed last, after the store has
// been closed.
TEST(DashboardsMigrationTest, WidgetsOfAnOlderStoreKeepTheirOrderAndAccounts)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ipadTallora.sqlite"));
    {
        // The inner block ends the context and the store before the same file is opened again with
        // the current model.
        auto store = PersistentStore::open(path, TalloraDataModel::version(12), PersistentStore::Mode::ReadWrite);
        ASSERT_TRUE(store);
        ManagedObjectContext ctx(store);
        auto account = ctx.insertNewObject<TLAccount>();
        account->setName(QStringLiteral("Cash"));
        auto widget = ctx.insertNewObject<TLStatisticDashboard>();
        widget->setOrder(74);
        widget->addAccountsObject(account);
        ASSERT_TRUE(ctx.save());
    }
    bool migrated = false;
    // The flag is set when the file had to be brought to the current model; it starts false, so
    // the check below needs the call to have written it.
    auto store = PersistentStore::open(path, TalloraDataModel::current(), PersistentStore::Mode::ReadWrite, nullptr, &migrated);
    ASSERT_TRUE(store);
    EXPECT_TRUE(migrated);
    ManagedObjectContext ctx(store);
    auto widgets = ctx.fetch<TLStatisticDashboard>(FetchRequest(QStringLiteral("TLStatisticDashboard")));
    ASSERT_EQ(widgets.size(), 1u);
    EXPECT_EQ(widgets[0]->order(), 74);
    // The link between widget and account has to survive as well, not just the plain columns.
    EXPECT_EQ(widgets[0]->accounts().size(), 1u);
    // A migrated widget reads a width of 0 and has no cards; the half row that the facade gives a
    // new widget is not applied to it.
    EXPECT_EQ(widgets[0]->widthType(), 0);
    EXPECT_TRUE(widgets[0]->cards().empty());
    // Writing and saving shows that the migrated file takes these settings and can not merely be
    // read.
    widgets[0]->setWidthType(2);
    widgets[0]->setShowNetworth(1);
    EXPECT_TRUE(ctx.save());
}

} // namespace
