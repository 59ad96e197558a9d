/*
 * Checks how recurring schedules become a plan of local notifications. The shared manager reads
 * the clock, the combine setting and the schedules through callbacks, which the fixture points at
 * its own fields, and it writes its plan to the notification centre, where the tests read it back.
 * Planning looks at three windows of 31 days from now and leaves out occurrences that fall exactly
 * on a window's edge. reScheduleNotifications also adds a reminder after a week, which
 * scheduleTransactions alone does not.
 */
#include "support/TestSupport.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TLUserNotificationsManager.h"
#include "platform/foundation/Calendar.h"
#include "platform/system/UserNotificationCenter.h"

#include <QFile>
#include <gtest/gtest.h>

using platform::UserNotification;
using platform::UserNotificationCenter;

namespace {

constexpr double kDay = 86400;

std::shared_ptr<RecurringSchedule> once(const Date& at, const QString& desc = QStringLiteral("Rent"))
{
    auto s = std::make_shared<RecurringSchedule>();
    s->firstExecuteDate = at;
    s->description = desc;
    return s;
}

// Builds on once() and makes the schedule repeat every `duration` units, so occurrence 0 is
// `first` itself and occurrence n lies n * duration units later.
std::shared_ptr<RecurringSchedule> every(const Date& first, qint64 duration, unsigned unit, const QString& desc = QStringLiteral("Gym"))
{
    auto s = once(first, desc);
    s->isRepeatable = true;
    s->duration = duration;
    s->durationUnits = unit;
    return s;
}

// The callbacks read the fields at each call, so a test may change `source` or `combine` and plan
// again without registering anything anew.
class LocalNotificationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Gives the centre a plan file for the tests alone, so that planning here does not write
        // to the usual one.
        UserNotificationCenter::setPlanFilePath(testsupport::freshFolder(QStringLiteral("notifications")) + QStringLiteral("/plan.json"));
        manager().setClock([this] { return now; });
        manager().setCombineNotificationsSetting([this] { return combine; });
        manager().setScheduledTransactionsSource([this] { return source; });
    }
    void TearDown() override
    {
        // The manager outlives the fixture and the callbacks capture `this`, so they must be
        // dropped here or a later call would read a destroyed object.
        manager().setClock({});
        manager().setCombineNotificationsSetting({});
        manager().setScheduledTransactionsSource({});
        UserNotificationCenter::setPlanFilePath(QString());
    }
    static TLUserNotificationsManager& manager() { return TLUserNotificationsManager::sharedInstance(); }
    static std::vector<UserNotification> planned() { return UserNotificationCenter::defaultUserNotificationCenter().scheduledNotifications(); }
    // The expected text goes through the same localised table as the real one, so the comparison
    // does not depend on the wording of that text.
    static QString due(const QString& text) { return LSTR(QStringLiteral("APN_MSG_ST_DUE_TO_EXECUTION_A")).replace(QLatin1String("%@"), text); }

    Date now = Date(1781000000);  // a fixed quit moment
    bool combine = false;
    std::vector<ScheduledOccurrencesPtr> source;
};

} // namespace

TEST_F(LocalNotificationsTest, CombinedMomentAndWeekReminder)
{
    const Date at = now.dateByAddingTimeInterval(3 * kDay);
    // The first two share one moment and become a single notification with the count 2. The third
    // lies exactly 31 days ahead, where one window ends and the next begins, and belongs to
    // neither. With the week reminder that makes 2 entries.
    source = {once(at, QStringLiteral("Rent")), once(at, QStringLiteral("Phone")),
              once(now.dateByAddingTimeInterval(31 * kDay), QStringLiteral("On the boundary"))};
    combine = true;
    manager().reScheduleNotifications();
    const auto plan = planned();
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_EQ(plan[0].deliveryDate, at);
    EXPECT_EQ(plan[0].informativeText, LSTR(QStringLiteral("APN_MSG_A_ST_WAITING_FOR_EXECUTION")).replace(QLatin1String("%@"), QStringLiteral("2")));
    EXPECT_TRUE(plan[0].hasActionButton);
    EXPECT_EQ(plan[0].actionButtonTitle, LSTR(QStringLiteral("OPEN_TALLORA")));
    // Notifications for schedules carry no identifier, so they cannot be cancelled by one.
    EXPECT_TRUE(plan[0].identifier.isEmpty());
    // 604800 seconds are 7 * 86400, one week after the quit moment.
    EXPECT_EQ(plan[1].deliveryDate, now.dateByAddingTimeInterval(604800));
    EXPECT_EQ(plan[1].informativeText, LSTR(QStringLiteral("APN_MSG_TL_NOT_USED_WEEK")));
    EXPECT_EQ(plan[1].repeatCount, 0);
    // The plan is on disk for the next start.
    UserNotificationCenter::defaultUserNotificationCenter().reload();
    EXPECT_EQ(planned(), plan);

    // Without combining: one each; a replan replaces the earlier plan.
    combine = false;
    manager().reScheduleNotifications();
    const auto plan2 = planned();
    // Rent, Phone and the reminder. Had the earlier plan been kept, there would be 5 entries. The
    // two at the same moment follow the order of the source.
    ASSERT_EQ(plan2.size(), 3u);
    EXPECT_EQ(plan2[0].informativeText, due(QStringLiteral("Rent")));
    EXPECT_EQ(plan2[1].informativeText, due(QStringLiteral("Phone")));
}

TEST_F(LocalNotificationsTest, SameDayDifferentTimesAreNotCombined)
{
    combine = true;
    const Date at = now.dateByAddingTimeInterval(2 * kDay);
    // Combining goes by the exact moment and not by the day, so one hour apart is enough to keep
    // two notifications.
    source = {once(at), once(at.dateByAddingTimeInterval(3600))};
    manager().scheduleTransactions(source);
    EXPECT_EQ(planned().size(), 2u);
}

TEST_F(LocalNotificationsTest, ExecutedOccurrencesAndWindowEdgesAreSkipped)
{
    // Daily from yesterday: occurrence 0 lies before the window; 1 (= now) is
    // not strictly after its start; with 3 executed, numbering starts at 3.
    auto daily = every(now.dateByAddingTimeInterval(-kDay), 1, CalendarUnitDay);
    // Occurrence n lies n - 1 days after now, so occurrence 2, tomorrow, would fit the window but
    // counts as executed. The first one planned is number 3, two days ahead.
    daily->executed = 3;
    manager().scheduleTransactions({daily});
    const auto plan = planned();
    ASSERT_FALSE(plan.empty());
    EXPECT_EQ(plan.front().deliveryDate, daily->nextExecuteDateAfterFirstExecuteDate(3));
    for (const auto& n : plan) {
        EXPECT_GT(n.deliveryDate, now);
        EXPECT_LT(n.deliveryDate, now.dateByAddingTimeInterval(3 * 31 * kDay));
        // A daily schedule that has an occurrence at now also reaches the inner window edges at 31
        // and 62 days, and these must not be planned.
        EXPECT_NE(n.deliveryDate, now.dateByAddingTimeInterval(31 * kDay));
        EXPECT_NE(n.deliveryDate, now.dateByAddingTimeInterval(62 * kDay));
    }
}

TEST_F(LocalNotificationsTest, MoreThan32MomentsInTheFirstWindowStopThePlanning)
{
    // The last daily moment in the window is 30 days and 1 hour ahead, which makes 31. The weekly
    // one adds days 0, 7, 14, 21 and 28. Starting an hour apart keeps all 36 moments distinct.
    auto daily = every(now.dateByAddingTimeInterval(3600), 1, CalendarUnitDay);
    auto weekly = every(now.dateByAddingTimeInterval(7200), 1, CalendarUnitWeekOfYear, QStringLiteral("Later"));
    manager().scheduleTransactions({daily, weekly});
    const auto plan = planned();
    // The daily one has 31 moments in window 1, the weekly one 5 more: 36 > 32,
    // so windows 2 and 3 are never looked at.
    EXPECT_EQ(plan.size(), 36u);
    for (const auto& n : plan)
        EXPECT_LT(n.deliveryDate, now.dateByAddingTimeInterval(31 * kDay));
}

TEST_F(LocalNotificationsTest, LaterWindowsAreUsedWhileFewMomentsAreListed)
{
    // Months have 28 to 31 days, so the occurrences fall 10, 38 to 41 and 69 to 72 days ahead, one
    // in each 31-day window. The fourth comes after day 93 and is left out.
    auto monthly = every(now.dateByAddingTimeInterval(10 * kDay), 1, CalendarUnitMonth);
    manager().scheduleTransactions({monthly});
    const auto plan = planned();
    ASSERT_EQ(plan.size(), 3u);  // one per window
    EXPECT_EQ(plan[2].deliveryDate, monthly->nextExecuteDateAfterFirstExecuteDate(2));
}

TEST_F(LocalNotificationsTest, InformativeTexts)
{
    // The fields are filled in one after the other, from the weakest to the strongest: categories
    // win over the payee and the description wins over both. With none of them set, the
    // placeholder is filled with an empty text.
    RecurringSchedule s;
    EXPECT_EQ(manager().informativeTextForTransaction(s), due(QString()));
    s.payee = QStringLiteral("Landlord");
    EXPECT_EQ(manager().informativeTextForTransaction(s), due(QStringLiteral("Landlord")));
    s.categories = {QStringLiteral("Food"), QStringLiteral("Rent")};
    EXPECT_EQ(manager().informativeTextForTransaction(s), due(QStringLiteral(" Food, Rent.")));
    s.description = QStringLiteral("Flat");
    EXPECT_EQ(manager().informativeTextForTransaction(s), due(QStringLiteral("Flat")));
}

TEST_F(LocalNotificationsTest, NoScheduledTransactionsGiveOnlyTheReminder)
{
    manager().reScheduleNotifications();
    const auto plan = planned();
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_EQ(plan[0].informativeText, LSTR(QStringLiteral("APN_MSG_TL_NOT_USED_WEEK")));
}

TEST_F(LocalNotificationsTest, OccurrenceArithmetic)
{
    const Date first = now;
    auto monthly = every(first, 1, CalendarUnitMonth);
    monthly->instalments = 3;
    const Date far = first.dateByAddingTimeInterval(400 * kDay);
    // Occurrences are numbered from 0, and here the start of the range counts as inside, unlike
    // the strict window start used for planning. -1 means that no occurrence lies in the range.
    EXPECT_EQ(monthly->firstExecuteDateNum(first, far), 0);
    EXPECT_EQ(monthly->lastExecuteDateNum(first, far), 2);  // limited by the instalments
    EXPECT_EQ(monthly->firstExecuteDateNum(first.dateByAddingTimeInterval(1), far), 1);
    // The third and last instalment comes at most 62 days after the first, so nothing is left
    // after day 100, although the range runs on to day 400.
    EXPECT_EQ(monthly->firstExecuteDateNum(first.dateByAddingTimeInterval(100 * kDay), far), -1);
    EXPECT_EQ(monthly->nextExecuteDateAfterFirstExecuteDate(2),
              Calendar::currentCalendar()->dateByAddingUnit(CalendarUnitMonth, 2, first));

    auto single = once(first);
    EXPECT_EQ(single->firstExecuteDateNum(first, far), 0);
    EXPECT_EQ(single->lastExecuteDateNum(first, far), 0);
    EXPECT_EQ(single->firstExecuteDateNum(first.dateByAddingTimeInterval(1), far), -1);

    // Far from the first date the estimate still lands on the exact occurrence.
    auto yearly = every(Date(0), 1, CalendarUnitMonth);
    // The schedule repeats monthly in spite of its variable's name. Occurrence n must not lie
    // before now while n - 1 must, which together allow exactly one number.
    const qint64 n = yearly->firstExecuteDateNum(now, far);
    EXPECT_GE(yearly->nextExecuteDateAfterFirstExecuteDate(n), now);
    EXPECT_LT(yearly->nextExecuteDateAfterFirstExecuteDate(n - 1), now);
}

TEST_F(LocalNotificationsTest, CentreKeepsThePlanAndHandlesIdentifiersAndRepeats)
{
    auto& centre = UserNotificationCenter::defaultUserNotificationCenter();
    manager().scheduleLocalNotificationId(QStringLiteral("id-1"), QStringLiteral("Hello"), now, 2, CalendarUnitWeekOfYear, 5, std::nullopt);
    // With no identifier given and a unit that cannot repeat, the requested repeat count of 1 is
    // stored as 0.
    manager().scheduleLocalNotificationId(std::nullopt, QStringLiteral("Other"), now, 1, 64, 0, QStringLiteral("Open"));
    auto plan = planned();
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_EQ(plan[0].repeatCount, 2);
    EXPECT_EQ(plan[0].repeatUnit, static_cast<unsigned>(CalendarUnitWeekOfYear));
    EXPECT_FALSE(plan[0].hasActionButton);
    EXPECT_EQ(plan[1].repeatCount, 0);  // minutes are no repeat unit

    // The plan survives a restart (a re-read of its file).
    centre.reload();
    EXPECT_EQ(planned(), plan);

    // An empty identifier matches nothing, not even the notification planned without one.
    EXPECT_FALSE(manager().cancelLocalNotificationsWithId(QString()));
    EXPECT_FALSE(manager().cancelLocalNotificationsWithId(QStringLiteral("nope")));
    EXPECT_TRUE(manager().cancelLocalNotificationsWithId(QStringLiteral("id-1")));
    EXPECT_EQ(planned().size(), 1u);

    // Without a notification service the due ones stay planned.
    if (!centre.isDeliveryAvailable()) {
        // "Other" was due at now, so it is due ten seconds later as well. It has to stay in the
        // plan because nothing was shown. `plan` is the copy taken before the cancelling, so
        // plan[1] is still that notification.
        EXPECT_EQ(centre.deliverDueNotifications(now.dateByAddingTimeInterval(10)), 0);
        EXPECT_FALSE(centre.deliverNotification(plan[1]));
        EXPECT_EQ(planned().size(), 1u);
    }
    manager().cancelAllNotifications();
    EXPECT_TRUE(planned().empty());
}

TEST_F(LocalNotificationsTest, BrokenPlanFileGivesAnEmptyPlan)
{
    const QString path = UserNotificationCenter::planFilePath();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The closing bracket is missing, so the text is no valid JSON and even the good entry is
    // lost.
    f.write("[{\"deliveryDate\": \"garbage\"}, 12, {\"deliveryDate\": 5, \"informativeText\": \"ok\"}");
    f.close();
    UserNotificationCenter::defaultUserNotificationCenter().reload();
    EXPECT_TRUE(planned().empty());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The same entries in a complete array: the unreadable date and the bare number are skipped
    // one by one, and the good entry survives. Opening with WriteOnly truncates the file first,
    // and closing it flushes the text before the reload reads it.
    f.write("[{\"deliveryDate\": \"garbage\"}, 12, {\"deliveryDate\": 5, \"informativeText\": \"ok\"}]");
    f.close();
    UserNotificationCenter::defaultUserNotificationCenter().reload();
    ASSERT_EQ(planned().size(), 1u);
    EXPECT_EQ(planned()[0].informativeText, QStringLiteral("ok"));
}
