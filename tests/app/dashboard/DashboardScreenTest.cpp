// The dashboard screen on a real store: the help view, the new-widget menu,
// widths, the settings popover, the change protocol of every setting, the
// widgets' contents, drags that are kept, a restart, sync and user changes.
#include "DashboardFixture.h"

#include "core/foundation/FSHelper.h"
#include "core/model/DashboardCodes.h"
#include <QCoreApplication>
#include <QScrollBar>
#include "core/foundation/Logging.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/model/DataAccessor.h"
#include "core/model/Transaction.h"
#include "core/model/ScheduledTransactionHandler.h"
#include "core/planning/TalloraManagerST.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"

using namespace dashboard_test;
namespace ev = tallora_events;

namespace {

// Tests drive the screen through the calls its controls and the facade's events would make, then
// compare what is shown with the stored records. Work may finish in a later turn of the event
// loop, so settle() comes between an action and its check.
class DashboardScreenTest : public DashboardFixture {
protected:
    // Chooses the new-widget menu's entry with the key, as typing it would.
    void chooseNewWidget(const QString& key)
    {
        // A key that no entry carries performs nothing and reports nothing here; the tests notice
        // it by the number of widgets afterwards.
        auto menu = screen->newWidgetMenu();
        for (platform::ui::MenuItem* item : menu->itemArray())
            if (item->keyEquivalent() == key)
                item->performAction();
        settle();
    }
    // The change protocol around one setting: the snapshot taken before the
    // change, one internal "Dashboard changed" and none outside, the store saved.
    void expectOneStoredChange(const std::shared_ptr<TLDashboard>& d, const std::function<void()>& change)
    {
        // The XML has to be read before change() runs, because it is compared twice: the saved
        // snapshot must equal it and the record's new XML must differ from it. The record must
        // have no unsaved changes on entry, or the final check would not speak for this change
        // alone.
        const QString before = d->objectDataXML();
        EventCounter internal(facade->getInternalNotificationCenter(), ev::DashboardChanged);
        EventCounter external(facade->getExternalNotificationCenter(), ev::DashboardChanged);
        change();
        // The counters are read only after settling, so a second notification that arrives late is
        // counted too and fails the test.
        settle();
        EXPECT_EQ(d->savedObjectDataXML(), before) << "the snapshot is of the record before the change";
        EXPECT_EQ(internal.count, 1);
        EXPECT_EQ(external.count, 0);
        EXPECT_FALSE(d->hasChanges()) << "the store is saved";
        EXPECT_NE(d->objectDataXML(), before);
    }
};

TEST_F(DashboardScreenTest, WidthsFollowTheWidthTypeAndAWrongTypeCountsAsFull)
{
    TLLayout layout;
    layout.setOffsets({5, 5});
    // Type 2 is half a row: 1000 less 15, three times the offset of 5, is 985, and half of that
    // rounds down to 492. Type 1 takes off two offsets and gives 990. Type 0 is no known width and
    // takes off one, giving 995.
    EXPECT_EQ(TLDashboardControllerFactory::widthOfWidgetType(2, 1000, layout), 492.0f);
    EXPECT_EQ(TLDashboardControllerFactory::widthOfWidgetType(1, 1000, layout), 990.0f);
    EXPECT_EQ(TLDashboardControllerFactory::widthOfWidgetType(0, 1000, layout), 995.0f);
    // 8 - 15 is negative, and the width stops at 0 instead of going below it.
    EXPECT_EQ(TLDashboardControllerFactory::widthOfWidgetType(2, 8, layout), 0.0f);
    // Without a record the width is 0, but the height is still the 195 points of a widget's
    // content.
    EXPECT_EQ(TLDashboardControllerFactory::widgetSize(nullptr), Size(0, 195));
    for (int type : {1, 2, 3, 4})
        EXPECT_TRUE(TLDashboardControllerFactory::widget(type)) << type;
    EXPECT_FALSE(TLDashboardControllerFactory::widget(5));
}

TEST_F(DashboardScreenTest, TheHelpViewStandsInUntilTheFirstWidgetAndAfterTheLast)
{
    openScreen();
    ASSERT_TRUE(screen->helpView());
    EXPECT_FALSE(screen->helpView()->hidden());
    EXPECT_EQ(screen->btnHelpAction()->title(), LSTR(QStringLiteral("LBL_DASHBOARD_NEW_WIDGET")));
    saveShot(screen->view(), QStringLiteral("dashboard-empty.png"));

    chooseNewWidget(QStringLiteral("s"));
    ASSERT_EQ(screen->dashboards().size(), 1u);
    EXPECT_TRUE(screen->helpView()->hidden());
    auto d = user->dashboardsSortedArray().front();
    // The removal goes through the same delegate call a widget's own button makes, so the record,
    // the frame and the help view all have to follow from it.
    screen->onDashboardWidgetRemove(*screen->frameFor(d)->main(), nullptr);
    settle();
    EXPECT_TRUE(screen->dashboards().empty());
    EXPECT_FALSE(screen->helpView()->hidden());
}

TEST_F(DashboardScreenTest, TheMenuAddsEachKindByItsOwnLetterInTwoRows)
{
    openScreen(1000, 700);
    auto menu = screen->newWidgetMenu();
    QStringList keys;
    for (platform::ui::MenuItem* item : menu->itemArray())
        keys << item->keyEquivalent();
    EXPECT_EQ(keys, (QStringList{"s", "b", "p", "c"})) << "every entry has a letter of its own";
    for (const QString& key : keys)
        chooseNewWidget(key);
    // The entries were chosen in menu order, s, b, p, c, so the sorted records must have the types
    // 1, 2, 3 and 4. This ties each letter to its kind as well as to its place.
    const auto records = user->dashboardsSortedArray();
    ASSERT_EQ(records.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(records[size_t(i)]->type(), i + 1);
    ASSERT_EQ(shownOrder(), records);
    // The expected width comes from the scroll view's clip and not from the window's 1000 points.
    // It repeats the half-row rule: take off 15, drop the fraction, halve and round down.
    const double clip = screen->scrollView()->contentSize().width;
    const double half = std::floor((std::trunc(clip - 15)) / 2);
    // Laying out without animation puts the frames at their final places at once, so the exact
    // comparisons below do not meet a view on its way.
    screen->layout()->layout(false);
    const auto frames = screen->layout()->subviews();
    EXPECT_EQ(frames[0]->frame(), Rect(0, 0, half, 223));
    EXPECT_EQ(frames[1]->frame(), Rect(half + 5, 0, half, 223));
    EXPECT_EQ(frames[2]->frame().origin, Point(0, 228)) << "four half-width widgets make two rows";
    EXPECT_EQ(frames[3]->frame().origin, Point(half + 5, 228));
    saveShot(screen->view(), QStringLiteral("dashboard-four-wide.png"));

    // Narrow: the widgets follow the content area.
    window->setContentSize({700, 700});
    // The screen's view is given the window's new bounds by hand; the widgets' widths then have to
    // follow from the view's own resizing.
    screen->view()->setFrame(window->contentView()->bounds());
    settle();
    const double narrowHalf = std::floor(std::trunc(screen->scrollView()->contentSize().width - 15) / 2);
    EXPECT_EQ(screen->layout()->subviews()[0]->width(), narrowHalf);
    saveShot(screen->view(), QStringLiteral("dashboard-four-narrow.png"));
}

// The scroller shows only while the widgets are taller than the area, and
// the widgets keep to the clip's width whether it shows or not.
TEST_F(DashboardScreenTest, TheScrollerShowsOnlyWhileTheWidgetsDoNotFit)
{
    // The records exist before the screen opens, so here the widgets are built from the store and
    // not added through the menu.
    for (int type : {1, 2, 3, 4})
        facade->createDashboard(type);
    openScreen(1000, 700);
    platform::ui::ScrollView* scroll = screen->scrollView();
    ASSERT_EQ(screen->layout()->subviews().size(), 4u);
    // The bars above and below the area; the widgets need two rows of 223 and a gap.
    const double bars = 700 - scroll->height();
    const double rows = 223 + 5 + 223;
    // The cases run on one open screen, and each starts from the state the one before left. That
    // is what tests the scroller going away again after 300, and not just its state on a fresh
    // screen.
    const struct {
        double height;
        bool scrolls;
    } cases[] = {
        {700, false},
        {300, true},  // made smaller than the widgets need
        {700, false}, // and back: the scroller goes again
        {bars + rows, false},
        {bars + rows - 1, true},
        {200, true},
    };
    int shot = 0;
    for (const auto& c : cases) {
        window->setContentSize({1000, c.height});
        screen->view()->setFrame(window->contentView()->bounds());
        settle();
        screen->layout()->layout(false);
        const double clip = scroll->contentSize().width;
        const auto frames = screen->layout()->subviews();
        EXPECT_EQ(!scroll->verticalScroller()->isHidden(), c.scrolls) << c.height;
        EXPECT_EQ(scroll->documentView()->height() > scroll->contentSize().height, c.scrolls) << c.height;
        // A shown scroller takes 12 points from the clip. The widgets must shrink with it; if they
        // kept the old width, the second one could reach under the scroller or wrap to a row of
        // its own.
        EXPECT_EQ(clip, scroll->width() - (c.scrolls ? 12 : 0)) << "the clip leaves room for a shown scroller only, at " << c.height;
        EXPECT_EQ(frames[0]->width(), std::floor(std::trunc(clip - 15) / 2)) << c.height;
        // The right edge of the second widget is twice the half width plus 5. For a clip of 1000
        // that is 492 + 5 + 492 = 989, which stays inside.
        EXPECT_LE(frames[1]->frame().maxX(), clip) << c.height;
        EXPECT_EQ(frames[2]->frame().origin, Point(0, 228)) << "still two rows at " << c.height;
        // The running number keeps the pictures of the two cases at 700 from overwriting each
        // other.
        saveShot(screen->view(), QStringLiteral("dashboard-scroller-%1-%2.png").arg(++shot).arg(int(c.height)));
    }
}

TEST_F(DashboardScreenTest, TheSettingsPopoverOffersTheOtherWidthAndStoresIt)
{
    auto d = facade->createDashboard(1);
    openScreen();
    auto* w = widgetFor<TLStatisticDashboardViewController>(d);
    ASSERT_TRUE(w);
    // The starting width is kept so that the way back, after growing and shrinking, can be
    // compared exactly.
    const double halfWidth = w->content()->width();
    screen->onDashboardWidgetSettings(*w, w->content()->settingsButton());
    EXPECT_TRUE(w->isEdit());
    ASSERT_TRUE(screen->widgetPopoverList());
    EXPECT_EQ(screen->widgetPopoverList()->titleItemsArray(),
              (QStringList{LSTR("BTN_OPTIONS"), LSTR("BTN_DELETE"), LSTR("BTN_DUPLICATE"), LSTR("LBL_MAKE_BIGGER")}));
    // The popover gets some time to finish appearing before its picture is taken.
    testsupport::spinFor(std::chrono::milliseconds(300));
    saveShot(screen->widgetPopover()->popoverWindow()->contentView(), QStringLiteral("dashboard-settings-popover.png"));
    saveShot(screen->view(), QStringLiteral("dashboard-with-popover.png"));

    // The number is the entry's index in the title list checked above: 3 is the width entry and 2,
    // used further down, the duplicate entry.
    expectOneStoredChange(d, [&] { screen->optionalCustomValueDidSelected(3, screen->widgetPopoverList()); });
    EXPECT_EQ(d->typeOfWidth(), storedValue(DashboardWidth::WholeRow));
    // A whole row is a little more than twice a half row, for example 990 against 492 at a width
    // of 1000. The factor 1.9 leaves room for rounding while still telling the two widths apart.
    EXPECT_GT(w->content()->width(), halfWidth * 1.9);

    // The popover is opened again because its last entry depends on the record's width at that
    // moment: the same index 3 now means the opposite change.
    screen->onDashboardWidgetSettings(*w, w->content()->settingsButton());
    ASSERT_TRUE(screen->widgetPopoverList());
    EXPECT_EQ(screen->widgetPopoverList()->titleItemsArray().back(), LSTR("LBL_MAKE_SMALLER"));
    screen->optionalCustomValueDidSelected(3, screen->widgetPopoverList());
    settle();
    EXPECT_EQ(d->typeOfWidth(), storedValue(DashboardWidth::HalfRow));
    EXPECT_EQ(w->content()->width(), halfWidth);

    // Duplicate from the popover: a third widget of the kind at the end.
    screen->onDashboardWidgetSettings(*w, w->content()->settingsButton());
    screen->optionalCustomValueDidSelected(2, screen->widgetPopoverList());
    settle();
    ASSERT_EQ(screen->dashboards().size(), 2u);
    EXPECT_EQ(shownOrder().back()->type(), 1);
}

TEST_F(DashboardScreenTest, StatisticsRowsSwitchOnAndOffAndAreStored)
{
    auto d = std::dynamic_pointer_cast<TLStatisticDashboard>(facade->createDashboard(1));
    // Six figures are switched on, one for each tag from 0 to 5 that onShowLabel takes, so the
    // widget starts with six rows.
    d->setShowNetworth(1);
    d->setShowLiabilities(1);
    d->setExpensesToday(1);
    d->setExpensesWeek(1);
    d->setExpensesMonth(1);
    d->setIncomesMonth(1);
    // The flags are saved before the screen opens. expectOneStoredChange compares the saved
    // snapshot with the record as it stood just before the change, so the setup must not linger as
    // unsaved changes.
    facade->saveData();
    openScreen();
    auto* w = widgetFor<TLStatisticDashboardViewController>(d);
    ASSERT_TRUE(w);
    ASSERT_EQ(w->titles().size(), 6u);
    // The second row's place is noted now because hiding the first rebuilds the rows, and the
    // labels read here may not be the ones shown afterwards.
    const double secondY = w->titles()[1]->y();
    EXPECT_EQ(w->titles()[0]->stringValue(), LSTR("LBL_NETWORTH_REPORT_TITLE"));
    // Net worth: 500 + 1200 + (-40 EUR at 0.5 to the dollar).
    EXPECT_TRUE(w->values()[0]->stringValue().contains(QStringLiteral("1,620")) || w->values()[0]->stringValue().contains(QStringLiteral("1620")))
        << w->values()[0]->stringValue().toStdString();

    // Tag 0 is the net worth row. onShowLabel toggles: the row was on, so this call takes it away,
    // and the liabilities row becomes the first.
    expectOneStoredChange(d, [&] { w->onShowLabel(0); });
    ASSERT_EQ(w->titles().size(), 5u);
    EXPECT_EQ(w->titles()[0]->stringValue(), LSTR("LIABLITY_LBL"));
    // The y axis grows upwards here, so moving up by one row of 22 points means a larger y.
    EXPECT_EQ(w->titles()[0]->y(), secondY + 22) << "the following rows move up";
    for (long tag = 1; tag < 6; ++tag)
        w->onShowLabel(tag);
    EXPECT_TRUE(w->titles().empty());
    // The menu is asked for after all the toggles, and its six entries must show every setting as
    // off even though the widget has no rows left.
    auto menu = w->optionsMenu();
    ASSERT_EQ(menu->numberOfItems(), 6);
    for (auto* item : menu->itemArray())
        EXPECT_EQ(item->state(), platform::ui::MenuItem::OffState);
    // Rebuilding an empty widget, twice, must leave it empty. Tag 3 was switched off in the loop
    // above, so the next toggle brings back exactly one row, and another rebuild must replace that
    // row and not add a second.
    w->onChanged(nullptr);
    w->onChanged(nullptr);
    EXPECT_TRUE(w->titles().empty());
    w->onShowLabel(3);
    w->onChanged(nullptr);
    EXPECT_EQ(w->titles().size(), 1u) << "two rebuilds leave one set of labels";
}

TEST_F(DashboardScreenTest, AFigureMissingARateIsMarked)
{
    // The net worth takes in every account, and the yen balance cannot be converted with the rates
    // at hand. The figure is then still shown, with a trailing star and a tooltip that say it is
    // incomplete.
    auto yen = account(QStringLiteral("Yen"), QStringLiteral("JPY"), 1000);
    auto d = std::dynamic_pointer_cast<TLStatisticDashboard>(facade->createDashboard(1));
    d->setShowNetworth(1);
    facade->saveData();
    openScreen();
    auto* w = widgetFor<TLStatisticDashboardViewController>(d);
    ASSERT_TRUE(w && !w->values().empty());
    EXPECT_TRUE(w->values()[0]->stringValue().endsWith(QStringLiteral(" *")));
    EXPECT_EQ(w->values()[0]->toolTip(), LSTR("LBL_DASHBOARD_FIGURE_INCOMPLETE"));
}

TEST_F(DashboardScreenTest, BalancesShowTheTickedAccountsInTheirColours)
{
    // Zero counts as positive; the negative colour starts with the first cent below it.
    EXPECT_EQ(TLBalancesDashboardViewController::balanceColor(0), dashboard_colors::positive());
    EXPECT_EQ(TLBalancesDashboardViewController::balanceColor(-0.01), dashboard_colors::negative());
    auto d = std::dynamic_pointer_cast<TLBalanceDashboard>(facade->createDashboard(2));
    // Whatever accounts the new record starts with are taken out, so the widget opens without rows
    // and the picker's ticks alone decide what appears.
    for (const auto& a : d->accounts())
        d->removeAccountsObject(a);
    facade->saveData();
    openScreen();
    auto* w = widgetFor<TLBalancesDashboardViewController>(d);
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->titles().empty());
    // An empty list keeps a height of 7 points. Each row adds 22, so the two accounts ticked below
    // make 7 + 44 = 51.
    EXPECT_EQ(w->scrollView()->documentView()->height(), 7);

    w->onDashboardWidgetOptions(nullptr);
    ASSERT_TRUE(w->picker());
    saveShot(w->picker()->view(), QStringLiteral("dashboard-balances-picker.png"));
    // Setting the ticks alone stores nothing in the record. The call inside the next line is the
    // picker's report of a selection, on which the widget takes over the ticked accounts and
    // saves.
    w->picker()->checkAccounts({checking, euros});
    expectOneStoredChange(d, [&] { w->accountsTableViewControllerAccountDidSelected(w->picker(), euros); });
    ASSERT_EQ(w->titles().size(), 2u);
    EXPECT_EQ(w->titles()[0]->stringValue(), QStringLiteral("Checking"));
    // The rows follow the ticked accounts: Checking holds 500 and is positive, the euro account
    // holds -40 and is negative.
    EXPECT_EQ(w->values()[0]->textColor(), dashboard_colors::positive());
    EXPECT_EQ(w->values()[1]->textColor(), dashboard_colors::negative());
    EXPECT_EQ(w->scrollView()->documentView()->height(), 7 + 44);
}

TEST_F(DashboardScreenTest, PendingShowsItsEmptyTextUntilATransactionIsPending)
{
    auto d = std::dynamic_pointer_cast<TLPendingTransactionDashboard>(facade->createDashboard(3));
    openScreen();
    auto* w = widgetFor<TLPendingDashboardViewController>(d);
    ASSERT_TRUE(w);
    settle();
    EXPECT_FALSE(w->emptyText()->hidden());
    EXPECT_EQ(w->emptyText()->stringValue(), LSTR("LBL_DASHBOARD_NO_PENDING_TRANSACTION"));

    // An expense entered elsewhere reaches the widget through the model's refresh.
    auto t = testsupport::TransactionEntry().account(checking).description(QStringLiteral("Lunch")).amount(-12).originalAmount(-12)
                 .originalCurrency(QStringLiteral("USD")).date(Date::now()).createWithdraw(*facade);
    ASSERT_TRUE(t);
    // An entry counts as pending once it is uncleared; creating the withdrawal is not enough to
    // bring it into this list.
    facade->unclearTransaction(t);
    // The list is filled by a search that can end in a later turn, so the test waits for the row
    // instead of expecting it right after the event.
    ASSERT_TRUE(testsupport::spinUntil([&] {
        settle();
        return !w->table()->isEmpty();
    }));
    EXPECT_TRUE(w->emptyText()->hidden());
}

// A refresh of the pending widget shows what a widget opened afresh shows,
// whatever the data event did; one that changed nothing moves no row.
TEST_F(DashboardScreenTest, ARefreshedPendingListShowsWhatAFreshOneShows)
{
    const double day = 86400;
    const double now = Date::now().timeIntervalSince1970();
    std::vector<std::shared_ptr<Transaction>> pending;
    for (int i = 0; i < 6; ++i) {
        // The entries lie 20 days apart, from today back to 100 days ago, so the list spans
        // several months and has month headings as well as rows.
        auto t = testsupport::TransactionEntry().account(checking).description(QStringLiteral("Pending %1").arg(i)).amount(-10 - i)
                     .originalAmount(-10 - i).originalCurrency(QStringLiteral("USD")).date(Date(now - day * 20 * i)).createWithdraw(*facade);
        ASSERT_TRUE(t);
        facade->unclearTransaction(t);
        pending.push_back(t);
    }
    auto d = std::dynamic_pointer_cast<TLPendingTransactionDashboard>(facade->createDashboard(3));
    // Flattens the list to text, headings marked with "# ", so one comparison covers the headings,
    // the rows and their order. A missing widget gives a text of its own and cannot pass for an
    // empty list.
    auto shown = [&] {
        QStringList out;
        auto* w = widgetFor<TLPendingDashboardViewController>(d);
        if (!w)
            return QStringList{QStringLiteral("no widget")};
        for (const TransactionListRow& r : w->table()->rows()) {
            if (const auto* m = std::get_if<TransactionListMonthRow>(&r))
                out << QStringLiteral("# ") + m->name;
            else if (auto t = storedTransactionOf(r))
                out << t->desc();
        }
        return out;
    };
    // Counts the model's change reports. A refresh that finds the same rows must not send one,
    // because each would move rows on the screen.
    struct ModelChanges : TLListener {
        int count = 0;
        void onChanged(TLNotifications&) override { ++count; }
    };
    // The cases share one store and run in this order, each on the data the earlier ones left.
    // Clearing one row still leaves five pending, so the list never becomes empty and the empty
    // text stays hidden throughout.
    const struct {
        const char* name;
        std::function<void()> event;
        bool movesRows;
    } cases[] = {
        {"nothing changed", [&] { screen->onSoftChanged(); }, false},
        {"a date moved to another month", [&] {
             // This entry was 20 days old and becomes 75 days old, so it has to leave its heading
             // and take a place between the entries of 60 and 80 days.
             pending[1]->setDate(Date(now - day * 75));
             facade->saveData();
             screen->onSoftChanged();
         }, true},
        {"a row cleared", [&] { facade->clearTransaction(pending[2]); }, true},
        {"a new pending row", [&] {
             auto t = testsupport::TransactionEntry().account(checking).description(QStringLiteral("Later")).amount(-3).originalAmount(-3)
                          .originalCurrency(QStringLiteral("USD")).date(Date(now - day * 41)).createWithdraw(*facade);
             facade->unclearTransaction(t);
         }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openScreen();
        settle();
        auto* w = widgetFor<TLPendingDashboardViewController>(d);
        ASSERT_TRUE(w);
        ASSERT_FALSE(w->table()->isEmpty());
        auto changes = std::make_shared<ModelChanges>();
        // The listener is added only after the first fill has settled, otherwise the rows of the
        // opening would count as changes made by the event.
        w->table()->transactionsModel().addListener(changes);
        c.event();
        // Settling comes first inside the condition: it lets the event start its search. Asking
        // searchInFlight() before that could find no search yet and end the wait too early.
        ASSERT_TRUE(testsupport::spinUntil([&] {
            settle();
            return !w->table()->searchInFlight();
        }));
        settle();
        // The refreshed list is read before the screen closes, since the widget goes with it. The
        // reopened screen builds its list from the store and serves as the reference.
        const QStringList refreshed = shown();
        EXPECT_EQ(changes->count > 0, c.movesRows);
        EXPECT_TRUE(w->emptyText()->hidden());
        closeScreen();
        openScreen();
        settle();
        EXPECT_EQ(refreshed, shown());
        closeScreen();
    }
}

// A refresh that moves no row and keeps every widget's number of rows fills
// what is on screen again: a changed amount shows in the pending row, the
// figures follow it, and a widget of other accounts keeps its own figures.
// Everything shown is what a screen opened afresh shows.
TEST_F(DashboardScreenTest, ARefreshThatMovesNothingStillShowsChangedAmounts)
{
    auto t = testsupport::TransactionEntry().account(checking).description(QStringLiteral("Lunch")).amount(-12).originalAmount(-12)
                 .originalCurrency(QStringLiteral("USD")).date(Date::now()).createWithdraw(*facade);
    ASSERT_TRUE(t);
    facade->unclearTransaction(t);
    // The first two records have the same settings and no accounts of their own, which means all
    // accounts, so they must always agree. The third is the control: a change in Checking must not
    // reach it.
    std::vector<std::shared_ptr<TLStatisticDashboard>> statistics;
    for (int i = 0; i < 3; ++i) {
        auto d = std::dynamic_pointer_cast<TLStatisticDashboard>(facade->createDashboard(1));
        d->setShowNetworth(1);
        statistics.push_back(d);
    }
    // The third one sums the savings account alone.
    statistics[2]->addAccountsObject(savings);
    auto balances = std::dynamic_pointer_cast<TLBalanceDashboard>(facade->createDashboard(2));
    auto pending = std::dynamic_pointer_cast<TLPendingTransactionDashboard>(facade->createDashboard(3));
    facade->saveData();

    struct Shown {
        QStringList statistics[3];
        QStringList balances;
        QStringList pendingAmounts;
    };
    // Reads everything as text, so that states from different screens can be compared after their
    // labels are gone. The balances carry their colour's name too, which makes a wrong colour show
    // up as a difference.
    auto shown = [&] {
        Shown out;
        for (size_t i = 0; i < statistics.size(); ++i)
            if (auto* w = widgetFor<TLStatisticDashboardViewController>(statistics[i]))
                for (size_t r = 0; r < w->values().size(); ++r)
                    out.statistics[i] << w->titles()[r]->stringValue() + QStringLiteral(" = ") + w->values()[r]->stringValue();
        if (auto* w = widgetFor<TLBalancesDashboardViewController>(balances))
            for (size_t r = 0; r < w->values().size(); ++r)
                out.balances << w->titles()[r]->stringValue() + QStringLiteral(" = ") + w->values()[r]->stringValue() + QLatin1Char(' ')
                                    + w->values()[r]->textColor().name();
        if (auto* w = widgetFor<TLPendingDashboardViewController>(pending)) {
            // Rows get their cells when the table is drawn, so drawing is forced before the
            // visible cells are read.
            w->table()->tableView()->displayIfNeeded();
            for (View* v : w->table()->tableView()->visibleCells())
                if (auto* c = dynamic_cast<TLTransactionListTableViewCell*>(v); c && c->detailLabel(0)->stringValue() == QStringLiteral("Lunch"))
                    out.pendingAmounts << c->amountView()->stringValue();
        }
        return out;
    };
    // The widget is looked up on each call because the screen is reopened during the test. If it
    // is missing, the condition stays false and the wait reports a failure instead of using a null
    // pointer.
    auto settled = [&] {
        auto* w = widgetFor<TLPendingDashboardViewController>(pending);
        EXPECT_TRUE(testsupport::spinUntil([&] {
            settle();
            return w && !w->table()->searchInFlight() && !w->table()->isEmpty();
        }));
        testsupport::spinFor(std::chrono::milliseconds(20));
    };

    openScreen();
    settled();
    const Shown before = shown();
    ASSERT_EQ(before.pendingAmounts.size(), 1);
    // Checking and the euro account make the difference between the figures over all accounts and
    // those over the savings. Were the two equal here, the later check that just one of them moved
    // would prove little.
    EXPECT_NE(before.statistics[0], before.statistics[2]);
    EXPECT_EQ(before.statistics[0], before.statistics[1]);

    auto* list = widgetFor<TLPendingDashboardViewController>(pending);
    ASSERT_TRUE(list);
    struct ModelChanges : TLListener {
        int count = 0;
        void onChanged(TLNotifications&) override { ++count; }
    };
    auto changes = std::make_shared<ModelChanges>();
    list->table()->transactionsModel().addListener(changes);
    auto* statisticsWidget = widgetFor<TLStatisticDashboardViewController>(statistics[0]);
    ASSERT_TRUE(statisticsWidget && !statisticsWidget->values().empty());
    // The label itself is remembered, not its text. Finding the same pointer after the refresh
    // shows that the row was filled again and not rebuilt.
    TextField* figureLabel = statisticsWidget->values()[0];

    // The amount and the original amount are changed together, as both are in dollars. The
    // account's cached balance is dropped as well, so the figures are summed anew from the changed
    // entry.
    t->setAmount(-30);
    t->setOriginalAmount(-30);
    checking->invalidateBalanceCache();
    ASSERT_TRUE(facade->saveData());
    // The refresh alone, as a data event brings it in a later turn.
    screen->onSoftChanged();
    settled();
    const Shown refreshed = shown();
    EXPECT_EQ(changes->count, 0) << "no row moved";
    EXPECT_EQ(statisticsWidget->values()[0], figureLabel) << "the same rows keep their labels";
    ASSERT_EQ(refreshed.pendingAmounts.size(), 1);
    EXPECT_NE(refreshed.pendingAmounts, before.pendingAmounts);
    EXPECT_TRUE(refreshed.pendingAmounts[0].contains(QStringLiteral("30"))) << refreshed.pendingAmounts[0].toStdString();
    EXPECT_NE(refreshed.statistics[0], before.statistics[0]);
    // Both directions matter: the figures over all accounts must move, while the savings figure
    // must read exactly as before.
    EXPECT_EQ(refreshed.statistics[2], before.statistics[2]) << "the savings account did not change";

    closeScreen();
    openScreen();
    settled();
    const Shown fresh = shown();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(refreshed.statistics[i], fresh.statistics[i]) << i;
    EXPECT_EQ(refreshed.balances, fresh.balances);
    EXPECT_EQ(refreshed.pendingAmounts, fresh.pendingAmounts);
}

// Pending expenses of these descriptions in a widget at half a row of a
// 760-point window, and the row showing one of them.
class NarrowPendingRowsTest : public DashboardScreenTest {
protected:
    // Returns null when an entry cannot be created or the widget is not found, so callers assert
    // the result before using it. The entries exist before the screen opens, and the width is set
    // afterwards through the screen, as a user's choice would be.
    TLPendingDashboardViewController* halfRowWidget(const QStringList& descriptions)
    {
        for (const QString& text : descriptions) {
            auto t = testsupport::TransactionEntry().account(checking).description(text).amount(-12).originalAmount(-12)
                         .originalCurrency(QStringLiteral("USD")).date(Date::now()).createWithdraw(*facade);
            if (!t)
                return nullptr;
            facade->unclearTransaction(t);
        }
        auto d = std::dynamic_pointer_cast<TLPendingTransactionDashboard>(facade->createDashboard(3));
        openScreen(760, 600);
        auto* w = widgetFor<TLPendingDashboardViewController>(d);
        if (w)
            screen->setWidth(DashboardWidth::HalfRow, w);
        return w;
    }
    // Looks through the cells on screen only, so null can mean that the row is not filled yet or
    // is scrolled out of sight. Where two rows share a description, the first one found is
    // returned.
    static TLTransactionListTableViewCell* rowWith(TLPendingDashboardViewController* w, const QString& description)
    {
        for (View* v : w->table()->tableView()->visibleCells())
            if (auto* c = dynamic_cast<TLTransactionListTableViewCell*>(v); c && c->detailLabel(0)->stringValue() == description)
                return c;
        return nullptr;
    }
};

// In a half-row widget of a narrow window the rows keep their description
// readable and their amount inside the row.
TEST_F(NarrowPendingRowsTest, KeepTheirDescriptions)
{
    const QString lunch = QStringLiteral("Lunch with the team");
    auto* w = halfRowWidget({lunch});
    ASSERT_TRUE(w);
    ASSERT_TRUE(testsupport::spinUntil([&] {
        settle();
        return !w->table()->isEmpty();
    }));
    testsupport::spinFor(std::chrono::milliseconds(300));
    TLTransactionListTableViewCell* cell = rowWith(w, lunch);
    ASSERT_TRUE(cell);
    // Guards the setup: half of a 760-point window is at most floor(745 / 2) = 372 points. If the
    // row were wider, the checks below would no longer be about a narrow one.
    EXPECT_LT(cell->width(), 420) << "the case at hand is a narrow row";
    EXPECT_GE(cell->detailLabel(0)->width(), 100);
    // Together these two checks keep the order inside the row: the description ends before the
    // amount begins, and the amount ends before the row does.
    EXPECT_LE(cell->amountView()->frame().maxX(), cell->width());
    EXPECT_GE(cell->amountView()->x(), cell->detailLabel(0)->frame().maxX());
    saveShot(screen->view(), QStringLiteral("dashboard-pending-narrow.png"));
}

// A narrow pending row's description and date use the room the amount
// leaves: shown whole when they fit, elided only when they truly do not.
TEST_F(NarrowPendingRowsTest, ElideOnlyTextsThatDoNotFit)
{
    const QString fits = QStringLiteral("Lunch");
    const QString tooLong = QStringLiteral("Annual membership renewal for the climbing gym downtown, sauna included");
    auto* w = halfRowWidget({fits, tooLong});
    ASSERT_TRUE(w);
    const auto cellWith = [w](const QString& text) { return rowWith(w, text); };
    // Both rows have to be on screen before either is measured, as they can be filled in different
    // turns.
    ASSERT_TRUE(testsupport::spinUntil([&] {
        settle();
        return cellWith(fits) && cellWith(tooLong);
    }));
    testsupport::spinFor(std::chrono::milliseconds(300));
    const struct {
        QString description;
        bool elided;
    } cases[] = {{fits, false}, {tooLong, true}};
    for (const auto& c : cases) {
        TLTransactionListTableViewCell* cell = cellWith(c.description);
        ASSERT_TRUE(cell) << c.description.toStdString();
        EXPECT_LT(cell->width(), 420) << "the case at hand is a compact row";
        TextField* description = cell->detailLabel(0);
        TextField* date = cell->detailLabel(1);
        TextField* amount = cell->amountView();
        // displayedText() is what is drawn and stringValue() the whole text; a difference between
        // the two means the text was shortened. The next check makes sure that the shortening ends
        // in an ellipsis and that a text which fits has none.
        EXPECT_EQ(description->displayedText() != c.description, c.elided) << description->displayedText().toStdString();
        EXPECT_EQ(description->displayedText().endsWith(QChar(0x2026)), c.elided);
        EXPECT_EQ(date->displayedText(), date->stringValue()) << "the date is shown whole";
        // displayedText() also hands back the font it draws with. An amount can be whole and still
        // be squeezed in with smaller type, so the size is compared with the label's own font.
        QFont drawn;
        EXPECT_EQ(amount->displayedText(&drawn), amount->stringValue()) << "the amount is shown whole";
        EXPECT_EQ(drawn.pointSizeF(), amount->font().pointSizeF()) << "and not shrunk";
        // The description reaches to the amount, whose box is no wider than its text.
        EXPECT_EQ(description->frame().maxX() + 6, amount->x());
        // The box may exceed the measured text by 4 points at most. A wider one would take room
        // from the description, which could then be elided without need.
        EXPECT_LE(amount->width(), std::ceil(QFontMetricsF(amount->font()).horizontalAdvance(amount->stringValue())) + 4);
        EXPECT_LE(amount->frame().maxX(), cell->width());
    }
    saveShot(screen->view(), QStringLiteral("dashboard-pending-elide.png"));
}

TEST_F(DashboardScreenTest, ListSettingsAreStoredAndAnUntouchedPickerKeepsAllAccounts)
{
    auto d = std::dynamic_pointer_cast<TLPendingTransactionDashboard>(facade->createDashboard(3));
    auto s = std::dynamic_pointer_cast<TLScheduledDahsboard>(facade->createDashboard(4));
    openScreen();
    auto* w = widgetFor<TLPendingDashboardViewController>(d);
    ASSERT_TRUE(w);
    // settings() is there to use once the options have been opened, so the options are opened
    // again further down, after the popover was dismissed.
    w->onDashboardWidgetOptions(nullptr);
    ASSERT_TRUE(w->settings());
    testsupport::spinFor(std::chrono::milliseconds(300));
    saveShot(w->settingsPopover()->popoverWindow()->contentView(), QStringLiteral("dashboard-pending-settings.png"));
    // Each setting is checked in two places: the record must hold the new value, and the table's
    // filter must have taken it over without the widget being reopened.
    expectOneStoredChange(d, [&] { w->settings()->tapType(w->settings()->btnExpenses()); });
    EXPECT_EQ(d->transactionsType(), 2);
    EXPECT_EQ(w->table()->transactionFilterTypeMask(), 2);
    expectOneStoredChange(d, [&] { w->settings()->sliderValueChanged(2); });
    EXPECT_EQ(d->transactionsPeriod(), 2);
    EXPECT_EQ(w->table()->transactionFilterPeriodMask(), 2);
    // The status filter belongs to the kind of widget, not to these settings: it is still 1 after
    // the type and the period have changed.
    EXPECT_EQ(w->table()->transactionFilterStatusMask(), 1);

    // Closing without touching the picker keeps the empty set (every account).
    {
        // A counter of its own is needed here because expectOneStoredChange requires one
        // notification, while this dismissal must cause none. Storing the full list of accounts
        // instead of the empty set would tie the widget to today's accounts and leave out those
        // added later.
        EventCounter internal(facade->getInternalNotificationCenter(), ev::DashboardChanged);
        w->popoverControllerDidDismissPopover(w->settingsPopover());
        EXPECT_EQ(internal.count, 0);
        EXPECT_TRUE(d->accounts().empty());
    }
    // A real change is stored.
    w->onDashboardWidgetOptions(nullptr);
    // The ticks are taken over when the popover is dismissed, so the dismissal and not the ticking
    // is the change to measure.
    w->settings()->accounts()->checkAccounts({savings});
    expectOneStoredChange(d, [&] { w->popoverControllerDidDismissPopover(w->settingsPopover()); });
    ASSERT_EQ(d->accounts().size(), 1u);
    EXPECT_EQ(d->accounts()[0], savings);

    auto* sw = widgetFor<TLScheduledDashboardViewController>(s);
    ASSERT_TRUE(sw);
    sw->onDashboardWidgetOptions(nullptr);
    ASSERT_TRUE(sw->settings());
    const auto captions = sw->settings()->periodCaptions();
    EXPECT_EQ(captions[0]->stringValue(), LSTR("BTN_NEXT") + QStringLiteral(" 3"));
    EXPECT_EQ(captions[3]->stringValue(), LSTR("LBL_ALL"));
    saveShot(sw->settingsPopover()->popoverWindow()->contentView(), QStringLiteral("dashboard-scheduled-settings.png"));
    // The slider's position is stored as the period itself; 0 is the shortest, captioned with 3
    // above.
    expectOneStoredChange(s, [&] { sw->settings()->sliderValueChanged(0); });
    EXPECT_EQ(s->transactionsPeriod(), 0);
}

TEST_F(DashboardScreenTest, ADragIsKeptAndARestartBringsBackTheSameDashboard)
{
    // The restart must read what the first run wrote, so this test uses folders of its own, both
    // for the data and for the defaults.
    const QString folder = testsupport::freshFolder(QStringLiteral("dashboard-restart-data"));
    const QString defaults = testsupport::freshFolder(QStringLiteral("dashboard-restart-defaults"));
    // The order counts: the shared facade is stopped before the folders change, and the clock is
    // set before sharedManager() creates the new manager. The rates, the user and both accounts
    // are then fetched again, since the earlier ones belong to the stopped facade.
    testsupport::stopSharedFacade();
    FSHelper::setApplicationDataDirectory(folder);
    UserDefaults::setStorageDirectory(defaults);
    TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
    facade = TalloraManager::sharedManager();
    installRates();
    user = facade->getUser();
    checking = account(QStringLiteral("Checking"), QStringLiteral("USD"), 500);
    savings = account(QStringLiteral("Savings"), QStringLiteral("USD"), 1200);

    openScreen();
    for (const char* key : {"s", "b", "p", "c"})
        chooseNewWidget(QString::fromLatin1(key));
    auto records = user->dashboardsSortedArray();
    ASSERT_EQ(records.size(), 4u);
    // The records will be other objects after the restart, so the GID is what identifies a widget
    // from here on.
    const QString scheduledGID = records[3]->GID();
    auto* balances = widgetFor<TLBalancesDashboardViewController>(records[1]);
    ASSERT_TRUE(balances);
    balances->onDashboardWidgetOptions(nullptr);
    balances->picker()->checkAccounts({savings});
    balances->accountsTableViewControllerAccountDidSelected(balances->picker(), savings);
    // Widening the pending widget gives the restart a width to bring back, next to the order and
    // the accounts chosen above.
    screen->onDashboardWidgetIncreaseSize(*widgetFor<TLDashboardWidgetController>(records[2]), nullptr);

    // The scheduled widget is dragged to the front and let go.
    auto* dragged = screen->frameFor(records[3]);
    auto* layout = screen->layout();
    // A drag is always start, move, stop. The frame at (2, 2) has nearly the same place as the
    // first widget's and covers its centre, which moves the scheduled widget from index 3 to index
    // 0.
    layout->onDragedViewStart(dragged);
    dragged->setFrame(Rect(2, 2, dragged->width(), dragged->height()));
    layout->onDragedView(dragged, dragged->frame(), {4, 4});
    layout->onDragedViewStop(dragged, dragged->frame());
    settle();
    EXPECT_EQ(shownOrder().front()->GID(), scheduledGID);
    for (const auto& r : records)
        EXPECT_FALSE(r->hasChanges()) << "the drag's end saves";

    // The order is written down as GIDs at once, before the screen and the manager holding the
    // records go away.
    const auto expectedOrder = [&] {
        QStringList out;
        for (const auto& r : shownOrder())
            out << r->GID();
        return out;
    }();
    // The screen is closed before the manager is destroyed, because its widgets work on the
    // manager's records. The next sharedManager() call then builds a new one on the same folders,
    // and the user has to be fetched anew.
    closeScreen();
    TalloraManager::destroySharedManagerForTesting();
    FacadeSubsystems::reset();
    TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
    facade = TalloraManager::sharedManager();
    user = facade->getUser();
    openScreen();
    QStringList reopened;
    for (const auto& r : shownOrder())
        reopened << r->GID();
    EXPECT_EQ(reopened, expectedOrder);
    // With the scheduled widget in front, the order is now scheduled, statistics, balances,
    // pending. The balances record that was at index 1 is therefore at 2, and the pending one at
    // 3.
    const auto again = user->dashboardsSortedArray();
    ASSERT_EQ(again.size(), 4u);
    auto balancesAgain = std::dynamic_pointer_cast<TLBalanceDashboard>(again[2]);
    ASSERT_TRUE(balancesAgain);
    ASSERT_EQ(balancesAgain->accounts().size(), 1u);
    EXPECT_EQ(balancesAgain->accounts()[0]->name(), QStringLiteral("Savings"));
    EXPECT_EQ(again[3]->typeOfWidth(), storedValue(DashboardWidth::WholeRow)) << "the widened pending widget";
    auto* shown = widgetFor<TLBalancesDashboardViewController>(balancesAgain);
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->titles().size(), 1u);
    EXPECT_EQ(shown->titles()[0]->stringValue(), QStringLiteral("Savings"));
}

TEST_F(DashboardScreenTest, ASyncedRecordMovesAndResizesTheShownWidget)
{
    auto first = facade->createDashboard(1);
    auto second = facade->createDashboard(2);
    openScreen();
    ASSERT_EQ(shownOrder(), (std::vector<std::shared_ptr<TLDashboard>>{first, second}));
    // A record from another device puts the balances widget first, full width.
    auto other = std::dynamic_pointer_cast<TLBalanceDashboard>(facade->dataAccessor()->createDashboardOfType(2));
    // Widgets sort by ascending order, so a negative value goes before both existing ones,
    // whatever their numbers are.
    other->setOrder(-37);
    other->setWidthType(storedValue(DashboardWidth::WholeRow));
    const QString record = other->objectDataXML();
    facade->dataAccessor()->managedObjectContext()->deleteObject(other);
    ASSERT_TRUE(second->updateFromXMLString(record));
    facade->saveData();
    // The update went straight into the record, past the facade's own methods, so the change is
    // announced by hand; the open screen has to move and resize its widget on that notice.
    facade->postNotificationName(ev::DashboardChanged, second);
    settle();
    ASSERT_EQ(shownOrder(), (std::vector<std::shared_ptr<TLDashboard>>{second, first}));
    EXPECT_GT(screen->frameFor(second)->width(), screen->frameFor(first)->width() * 1.9);
}

TEST_F(DashboardScreenTest, AllDataDeletedAndADeletedWidgetLeaveNoFrameBehind)
{
    auto first = facade->createDashboard(3);
    auto second = facade->createDashboard(4);
    openScreen();
    // A QPointer becomes null when its object is destroyed, which lets the test see the release
    // without touching a dangling pointer.
    QPointer<TLDashboardWidgetContent> gone = screen->frameFor(first);
    facade->deleteDashboard(first);
    settle();
    // Objects handed to deleteLater() go when their deferred-delete events are handled. Sending
    // those events here makes the check independent of when the event loop would get to them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(screen->frameFor(first));
    EXPECT_TRUE(gone.isNull()) << "the frame and its controller are released";
    // A reload (user switched, all data deleted) rebuilds from the user's widgets.
    facade->postNotificationName(ev::UserSwitched, nullptr);
    settle();
    ASSERT_EQ(screen->dashboards().size(), 1u);
    EXPECT_EQ(shownOrder().front(), second);
}

} // namespace

// The scheduled widget lists the upcoming scheduled transactions in date
// order, as many as the period's limit allows (3, 10, 30, all); the finished
// and the overdue ones are left out; a zero amount reads "N/A" in green and
// the badge counts the executions waiting.
TEST_F(DashboardScreenTest, ScheduledCardsKeepTheirLimitsAndLeaveOutTheFinishedAndThePast)
{
    auto st = TalloraManagerST::shared();
    ASSERT_TRUE(st);
    const Date now = Date::now();
    // inDays is counted from one fixed moment, and a negative value puts the execution in the
    // past. The repeat fields are filled in only for repeating ones.
    auto schedule = [&](TalloraManagerST::Kind kind, const QString& desc, double amount, double inDays, bool repeats) {
        ScheduledTransactionFields f;
        f.account = checking;
        f.isRepeatable = repeats;
        f.executeDate = now.dateByAddingTimeInterval(inDays * 86400);
        if (repeats) {
            f.duration = 1;
            f.durationUnits = 8;
        }
        f.desc = desc;
        f.amount = amount;
        f.currencyName = QStringLiteral("USD");
        auto s = st->createScheduledTransaction(kind, f);
        EXPECT_TRUE(s) << desc.toStdString();
        return s;
    };
    std::vector<std::shared_ptr<ScheduledTransactionHandler>> upcoming;
    // One execution a day for days 1 to 5, with the zero amount on day 6, gives six upcoming
    // entries whose date order is known.
    for (int i = 1; i <= 5; ++i)
        upcoming.push_back(schedule(TalloraManagerST::Kind::Withdraw, QStringLiteral("Next %1").arg(i), -10.0 * i, i, false));
    auto zero = schedule(TalloraManagerST::Kind::Deposit, QStringLiteral("Nothing"), 0, 6, false);
    // Its last execution lies before its next one and nothing waits: it is over.
    auto finished = schedule(TalloraManagerST::Kind::Withdraw, QStringLiteral("Over"), -5, 8, true);
    // The next execution is on day 8 and the last allowed one on day 2, so nothing more will come.
    // The waiting count is set to 0 as well, since an execution still waiting would keep the
    // schedule from being over.
    finished->setLastExecuteDate(now.dateByAddingTimeInterval(2 * 86400));
    finished->setWaitingExecutesCount(0);
    auto overdue = schedule(TalloraManagerST::Kind::Withdraw, QStringLiteral("Late"), -7, -3, false);
    ASSERT_TRUE(facade->saveData());
    EXPECT_TRUE(TLScheduledDashboardTableViewController::isFinished(*finished));
    EXPECT_FALSE(TLScheduledDashboardTableViewController::isFinished(*upcoming.front()));

    auto record = std::dynamic_pointer_cast<TLScheduledDahsboard>(facade->createDashboard(4));
    openScreen();
    auto* widget = widgetFor<TLScheduledDashboardViewController>(record);
    ASSERT_TRUE(widget);
    auto* list = widget->table();
    // The period is set on the record and the record handed to the list again, which makes the
    // list read it anew.
    auto shown = [&](qint64 period) {
        record->setTransactionsPeriod(period);
        list->setDashboard(record);
        settle();
        QStringList out;
        for (const auto& s : list->rows())
            out << s->desc();
        return out;
    };
    const struct {
        qint64 period;
        QStringList descs;
    } limits[] = {
        {0, {"Next 1", "Next 2", "Next 3"}},
        {1, {"Next 1", "Next 2", "Next 3", "Next 4", "Next 5", "Nothing"}},
        {3, {"Next 1", "Next 2", "Next 3", "Next 4", "Next 5", "Nothing"}},
        {7, {"Next 1", "Next 2", "Next 3", "Next 4", "Next 5", "Nothing"}},
    };
    for (const auto& l : limits)
        EXPECT_EQ(shown(l.period), l.descs) << "period " << l.period;
    // Six entries cannot show a limit of 30 at work, so that one is asked for directly.
    EXPECT_EQ(TLScheduledDashboardTableViewController::limitForPeriod(2), std::optional<size_t>(30));
    EXPECT_FALSE(list->isEmpty());

    // The cards: "N/A" in green for the zero amount, red for an expense, the badge.
    upcoming.front()->setWaitingExecutesCount(2);
    shown(3);
    // The cards can appear in a later turn than the rows. The wait's result is not looked at here;
    // the assertion on the number of cards catches a wait that ran out.
    testsupport::spinUntil([&] { return list->cells().size() >= 6u; });
    const auto cards = list->cells();
    ASSERT_GE(cards.size(), 6u);
    // Finds a card by the schedule it shows and not by its position; null means the schedule has
    // no card.
    auto cardOf = [&](const std::shared_ptr<ScheduledTransactionHandler>& s) -> TLScheduledDashboardViewCell* {
        for (auto* c : cards)
            if (c->scheduledTransaction() == s)
                return c;
        return nullptr;
    };
    auto* zeroCard = cardOf(zero);
    ASSERT_TRUE(zeroCard);
    EXPECT_EQ(zeroCard->amountLabel()->stringValue(), LSTR("LBL_N/A"));
    EXPECT_EQ(zeroCard->amountLabel()->textColor(), dashboard_colors::positive());
    auto* first = cardOf(upcoming.front());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->amountLabel()->textColor(), dashboard_colors::negative());
    // The badge shows the waiting count of 2 set above, while a schedule with nothing waiting has
    // an empty badge text and not a "0".
    EXPECT_EQ(first->badgeText(), QStringLiteral("2"));
    EXPECT_EQ(cardOf(upcoming[1])->badgeText(), QString());
    EXPECT_FALSE(cardOf(overdue)) << "an overdue one is not upcoming";
}
