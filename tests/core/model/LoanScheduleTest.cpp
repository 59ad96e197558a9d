// The instalment schedule against an independent annuity computation over a
// grid of loans: principals from a cent to a large mortgage, rates from none
// to a usurious one, terms of one month to thirty years and first periods
// shorter, equal to and longer than a month.
#include "AccountsTestFixture.h"

#include "core/model/LoanAccount.h"

#include <cmath>

namespace {

const Date kStart(1704110400.0);  // 2024-01-01 12:00 UTC

double cents(double x)
{
    return std::round(x * 100.0) / 100.0;
}

// The textbook payment: P·r / (1 − (1 + r)^−n), or P / n without interest.
double annuityPayment(double principal, double apr, int months)
{
    const double r = apr / 1200.0;
    // A zero rate needs its own branch, since the formula would divide 0 by 0. For 1000 at 12 %
    // over 12 months r is 0.01 and the result is about 88.849.
    return r == 0 ? principal / months : principal * r / (1.0 - std::pow(1.0 + r, -months));
}

struct FirstPeriod {
    int days;
    // Expected values, not computed here: 45 days count 16 odd days, 20 days count 21, and a first
    // period of 0 or 30 days counts none.
    int oddDays;  // the odd days whose interest is spread over the payments
};

} // namespace

TEST_F(AccountsTest, ScheduleMatchesTheAnnuityOverAGridOfLoans)
{
    const double principals[] = {0.01, 1, 1000, 250000};
    const double rates[] = {0, 0.5, 12, 29.99};
    const int terms[] = {1, 12, 360};
    const FirstPeriod periods[] = {{0, 0}, {20, 21}, {30, 0}, {31, 2}, {45, 16}};
    for (double p : principals)
        for (double apr : rates)
            for (int n : terms)
                for (const FirstPeriod& fp : periods) {
                    const QString name = QStringLiteral("%1 at %2%% over %3 months, first period %4 days").arg(p).arg(apr).arg(n).arg(fp.days);
                    const Date firstDue = kStart.dateByAddingTimeInterval(86400.0 * fp.days);
                    auto items = LoanAccount::generatePaymentPlan(p, apr, n, kStart, firstDue, QStringLiteral("USD"), &store->ctx());
                    // Fatal, because the loop below indexes items up to n - 1.
                    ASSERT_EQ(items.size(), size_t(n)) << name.toStdString();
                    // Interest for the odd days on the whole principal, split evenly over the
                    // payments: 1000 at 12 % for 12 months with 16 odd days gives 0.12 * 16 / 365
                    // * 1000 / 12, about 0.44 a month.
                    const double oddShare = apr / 100.0 * fp.oddDays / 365.0 * p / n;
                    const double expectedPayment = annuityPayment(p, apr, n) + oddShare;
                    double balance = p, principalSum = 0, interestSum = 0;
                    for (int h = 0; h < n; ++h) {
                        const auto& item = items[size_t(h)];
                        const std::string at = name.toStdString() + ", item " + std::to_string(h);
                        EXPECT_GE(item->principalAmount(), 0.0) << at;
                        EXPECT_GE(item->interestAmount(), 0.0) << at;
                        // lastP is the balance before this item's principal is taken off, so it is
                        // compared before balance moves on.
                        EXPECT_NEAR(item->lastP(), balance, 0.005) << at;
                        EXPECT_NEAR(item->interestAmount(), cents(balance * apr / 1200.0 + oddShare), 0.0051) << at;
                        EXPECT_NEAR(item->paymentAmount(), item->principalAmount() + item->interestAmount(), 0.0051) << at;
                        // The last payment is left out: it clears whatever balance the rounding of
                        // the earlier ones left, so it may differ from the annuity by more than a
                        // cent.
                        if (h < n - 1) {
                            EXPECT_NEAR(item->paymentAmount(), expectedPayment, 0.01) << at;
                        }
                        // Rounding at each step stops binary fractions from piling up over 360
                        // subtractions, which is what lets the final balance be held to 1e-9.
                        balance = cents(balance - item->principalAmount());
                        principalSum += item->principalAmount();
                        interestSum += item->interestAmount();
                    }
                    EXPECT_NEAR(balance, 0.0, 1e-9) << name.toStdString();
                    EXPECT_NEAR(principalSum, p, 0.005) << name.toStdString();
                    if (apr == 0) {
                        EXPECT_EQ(interestSum, 0.0) << name.toStdString();
                    }
                }
}

TEST_F(AccountsTest, ScheduleRoundsToTheCurrencyDigits)
{
    struct Case {
        const char* name;
        const char* currency;
        double principal;
        double unit;
    };
    const Case cases[] = {
        {"whole yen", "JPY", 1000000, 1},
        {"satoshi", "BTC", 2.5, 0.00000001},
        {"unknown currency as cents", "ZZZ", 1000, 0.01},
    };
    for (const Case& c : cases) {
        auto items = LoanAccount::generatePaymentPlan(c.principal, 7.5, 24, kStart, kStart.dateByAddingTimeInterval(86400.0 * 30),
                                                      QString::fromLatin1(c.currency), &store->ctx());
        ASSERT_EQ(items.size(), 24u) << c.name;
        double sum = 0;
        for (const auto& i : items) {
            for (double v : {i->principalAmount(), i->interestAmount(), i->paymentAmount()}) {
                // Dividing by the unit turns the amount into a count, so 1e-6 is a fraction of a
                // unit and not of the currency: 88.85 in cents must come out as 8885.
                EXPECT_NEAR(v / c.unit, std::round(v / c.unit), 1e-6) << c.name;
                EXPECT_GE(v, 0.0) << c.name;
            }
            sum += i->principalAmount();
        }
        // Sums of whole units that differ by less than half a unit are equal.
        EXPECT_NEAR(sum, c.principal, c.unit / 2) << c.name;
    }
}
