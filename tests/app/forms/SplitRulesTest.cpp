// The rules of the split step on their own: distribution with the remainder
// on the last free row, edit sessions that lock changed rows, refusals, the
// zero-row rule, new totals, and currencies with 0, 2 and 3 fraction digits.
// Each case is a named sequence of steps with the rows expected after it.
#include "app/transactions/forms/SplitPaymentRows.h"
#include "app/transactions/forms/SplitPaymentTables.h"
#include "core/foundation/StringsLocalizer.h"

#include <gtest/gtest.h>
#include <cmath>
#include <variant>
#include <QFontMetricsF>

namespace {

struct Type { long row; double amount; };        // a session opens and the amount is set
struct Slide { long row; double amount; };       // the slider is held and moved (warning allowed)
struct Leave {};                                  // the total is edited: the open session closes
struct Lock { long row; bool on; bool allowed; }; // the lock button
struct Total { double total; bool allowed; };     // a new total
using Step = std::variant<Type, Slide, Leave, Lock, Total>;

struct Case {
    const char* name;
    QString currency;
    double total;
    long rows;
    std::vector<double> start;  // amounts handed in (empty: equal shares)
    std::vector<Step> steps;
    std::vector<double> expected;
    int alerts = 0;
};

void run(SplitPaymentRows& s, const Step& step, const char* name)
{
    if (auto* t = std::get_if<Type>(&step)) {
        s.beginSession(t->row);
        s.changeAmount(t->row, t->amount, true);
    } else if (auto* sl = std::get_if<Slide>(&step)) {
        s.beginSession(sl->row);
        s.changeAmount(sl->row, sl->amount, true);
    } else if (std::holds_alternative<Leave>(step)) {
        s.wantRefreshAmount();
    } else if (auto* l = std::get_if<Lock>(&step)) {
        EXPECT_EQ(s.changeLock(l->row, l->on), l->allowed) << name;
    } else if (auto* tt = std::get_if<Total>(&step)) {
        EXPECT_EQ(s.refreshTotalAmount(tt->total), tt->allowed) << name;
    }
}

double splitSum(const std::vector<double>& v)
{
    double s = 0;
    for (double x : v)
        s += x;
    return s;
}

const Case kCases[] = {
    {"equal shares with the remainder last", "USD", 100.0, 3, {}, {}, {33.33, 33.33, 33.34}},
    {"no fraction digits rounds halves away from zero", "JPY", 101.0, 2, {}, {}, {51, 50}},
    {"three fraction digits", "KWD", 10.0, 3, {}, {}, {3.333, 3.333, 3.334}},
    {"typed row, others share the rest", "USD", 100.0, 3, {}, {Type{0, 50}}, {50, 25, 25}},
    {"a changed row locks when the next row is edited", "USD", 100.0, 3, {}, {Type{0, 50}, Type{1, 30}}, {50, 30, 20}},
    {"the row alone cannot take the whole total", "USD", 100.0, 3, {}, {Slide{0, 100}}, {99.98, 0.01, 0.01}},
    {"zero becomes one unit", "USD", 100.0, 3, {}, {Type{0, 0}}, {0.01, 49.99, 50.00}},
    {"zero in a 0-digit currency is one yen", "JPY", 100.0, 2, {}, {Type{0, 0}}, {1, 99}},
    {"a row at zero turns shares equal", "USD", 100.0, 3, {98, 1, 1}, {Type{2, 99.97}, Type{2, 99.96}}, {0.02, 0.02, 99.96}},
    {"a larger total keeps the proportions of free rows", "USD", 100.0, 3, {}, {Type{0, 50}, Leave{}, Total{120, true}},
     {50, 35, 35}},
    {"a smaller total frees every row", "USD", 100.0, 3, {}, {Type{0, 50}, Leave{}, Total{90, true}}, {30, 30, 30}},
    {"the last free row cannot be locked", "USD", 100.0, 2, {}, {Lock{0, true, true}, Lock{1, true, false}}, {50, 50}},
    {"with no free row a change is refused and warns once", "USD", 100.0, 2, {}, {Lock{0, true, true}, Type{1, 10}, Type{1, 20}},
     {50, 50}, 1},
    {"a new total with no free row is refused", "USD", 100.0, 2, {}, {Lock{0, true, true}, Type{1, 10}, Total{150, false}}, {50, 50}, 2},
    {"handed-in amounts that add up stay", "USD", 100.0, 2, {70, 30}, {}, {70, 30}},
    {"handed-in amounts short of the total are scaled", "USD", 100.0, 2, {60, 39.99}, {}, {60.01, 39.99}},
    // A negative total (an expense typed negative) narrows the room as a
    // positive one does: one unit stays for the other row.
    {"negative total clamps on absolute values", "USD", -100.0, 2, {}, {Slide{0, -100}}, {-99.99, -0.01}},
};

class SplitRules : public ::testing::TestWithParam<Case> {};

TEST_P(SplitRules, RowsAfterTheSteps)
{
    const Case& c = GetParam();
    SplitPaymentRows s;
    int alerts = 0;
    s.setAlertHandler([&] { ++alerts; });
    s.setUp(c.rows, c.total, c.currency, c.start);
    for (const Step& step : c.steps)
        run(s, step, c.name);
    ASSERT_EQ(s.count(), long(c.expected.size())) << c.name;
    for (size_t i = 0; i < c.expected.size(); ++i)
        EXPECT_NEAR(s.amounts()[i], c.expected[i], 1e-9) << c.name << " row " << i;
    EXPECT_NEAR(splitSum(s.amounts()), s.total(), 1e-9) << c.name << ": rows add up to the total";
    EXPECT_EQ(alerts, c.alerts) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitRules, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return n;
});

// The alert shows once while it is up; after Back was tapped a refused change stays quiet.
TEST(SplitRulesAlert, ShownOnceAndQuietAfterBack)
{
    SplitPaymentRows s;
    int alerts = 0;
    s.setAlertHandler([&] { ++alerts; });
    s.setUp(2, 100, QStringLiteral("USD"));
    ASSERT_TRUE(s.changeLock(0, true));
    s.beginSession(1);
    EXPECT_EQ(alerts, 1);
    EXPECT_FALSE(s.changeAmount(1, 10, true));
    EXPECT_EQ(alerts, 1) << "not again while it shows";
    s.alertDismissed();
    s.setIsBackBtnTapped(true);
    EXPECT_FALSE(s.changeAmount(1, 10, true));
    EXPECT_EQ(alerts, 1) << "quiet once Back was tapped";
}

// A row only visited (no change) goes back to free when the session ends.
TEST(SplitRulesSession, VisitedRowStaysFree)
{
    SplitPaymentRows s;
    s.setUp(3, 100, QStringLiteral("USD"));
    EXPECT_TRUE(s.beginSession(0));
    EXPECT_TRUE(s.isTouched(0));
    s.wantRefreshAmount();
    EXPECT_FALSE(s.isTouched(0));
    EXPECT_FALSE(s.isShownLocked(0));
    s.beginSession(1);
    s.changeAmount(1, 10, true);
    s.wantRefreshAmount();
    EXPECT_TRUE(s.isTouched(1));
    EXPECT_TRUE(s.isShownLocked(1));
}

} // namespace

// A split row's lock switch shows its whole title in a language with a longer
// word, and the slider and the amount box stay clear of it.
TEST(SplitRowLayout, TheLockSwitchHoldsItsTitleInGerman)
{
    ASSERT_TRUE(StringsLocalizer::sharedStringsLocalizer()->setLocalizationCode(QStringLiteral("de")));
    SplitPaymentTableViewCell row;
    StringsLocalizer::sharedStringsLocalizer()->setLocalizationCode(QStringLiteral("en"));
    platform::ui::Button* lock = row.lockButton();
    EXPECT_EQ(lock->title(), QStringLiteral("Sperren"));
    EXPECT_GE(lock->width(), QFontMetricsF(lock->font()).horizontalAdvance(lock->title()) + 22);
    EXPECT_LE(lock->x() + lock->width(), row.width());
    EXPECT_LE(row.paymentAmountField()->x() + row.paymentAmountField()->width(), lock->x());
}
