/*
 * Checks loan plans against figures that can be worked out by hand, then against a grid of loans.
 * computeAStar gives the unrounded monthly payment, and generatePaymentPlan turns loan terms into
 * dated items whose amounts are rounded to the currency, with the last item taking up the
 * rounding. The items are created with the context of the fixture's store, so one test also
 * attaches them to a plan, reads the plan's XML and gets a deleted item back from its DTO.
 */
#include "AccountsTestFixture.h"

#include "core/model/LoanAccount.h"

#include "core/foundation/StringsLocalizer.h"

#include <cmath>

namespace {
const Date kStart(1704110400.0);  // 2024-01-01 12:00 UTC
// Days are flat 86400-second steps, so daysAfter(30) is 31 January at 12:00 UTC.
Date daysAfter(int days)
{
    return kStart.dateByAddingTimeInterval(86400.0 * days);
}
// Adds up one getter over the items, such as principalAmount. The sum is not rounded, so callers
// compare it with a tolerance.
double sumOf(const std::vector<std::shared_ptr<PaymentPlanItem>>& items, double (PaymentPlanItem::*f)() const)
{
    double s = 0;
    for (auto& i : items)
        s += ((*i).*f)();
    return s;
}
} // namespace

TEST_F(AccountsTest, LoanOfAThousandAtTwelvePercentPays8885)
{
    const double a = LoanAccount::computeAStar(1000, 12, 12, kStart, daysAfter(30));
    EXPECT_DOUBLE_EQ(LoanAccount::roundedNSNumberFromDouble(a, 2), 88.85);
    auto items = LoanAccount::generatePaymentPlan(1000, 12, 12, kStart, daysAfter(30), QStringLiteral("USD"), &store->ctx());
    ASSERT_EQ(items.size(), 12u);
    for (auto& i : items) {
        // The last payment clears the remaining balance and may differ from 88.85 by the cents
        // that rounding left over.
        if (i != items.back()) {
            EXPECT_NEAR(i->paymentAmount(), 88.85, 1e-9);
        }
        EXPECT_FALSE(i->paid());
        EXPECT_EQ(i->currencyName(), QStringLiteral("USD"));
    }
    // A first period of a month: one period's interest on the whole loan.
    EXPECT_DOUBLE_EQ(items[0]->interestAmount(), 10.0);
    EXPECT_DOUBLE_EQ(items[0]->lastP(), 1000.0);
    EXPECT_NEAR(sumOf(items, &PaymentPlanItem::principalAmount), 1000.0, 1e-6);
    EXPECT_EQ(items[0]->date(), daysAfter(30));
    EXPECT_TRUE(items[1]->date() > items[0]->date());
}

TEST_F(AccountsTest, OddFirstPeriodsAdjustThePayment)
{
    const double plain = LoanAccount::computeAStar(1000, 12, 12, kStart, daysAfter(30));
    // 16 odd days add about 0.438 to each payment. The shorter period below raises the payment
    // too, by about 0.575 for 21 odd days; it does not lower it.
    EXPECT_NEAR(LoanAccount::computeAStar(1000, 12, 12, kStart, daysAfter(45)) - plain, 0.12 * 16 / 365 * 1000 / 12, 1e-9);
    EXPECT_NEAR(LoanAccount::computeAStar(1000, 12, 12, kStart, daysAfter(20)) - plain, 0.12 * 21 / 365 * 1000 / 12, 1e-9);
    EXPECT_DOUBLE_EQ(LoanAccount::computeAStar(1000, 12, 12, kStart, kStart), plain);
    // No odd days: the first period is charged as the payment assumes it.
    auto same = LoanAccount::generatePaymentPlan(1000, 12, 12, kStart, kStart, QStringLiteral("USD"), &store->ctx());
    EXPECT_DOUBLE_EQ(same[0]->interestAmount(), 10.0);
}

TEST_F(AccountsTest, ZeroRateLastPaymentAbsorbsTheRounding)
{
    // 100 / 3 rounds to 33.33; two of those leave 100 - 66.66 = 33.34 for the last item.
    auto items = LoanAccount::generatePaymentPlan(100, 0, 3, kStart, daysAfter(30), QStringLiteral("USD"), &store->ctx());
    ASSERT_EQ(items.size(), 3u);
    EXPECT_DOUBLE_EQ(items[0]->principalAmount(), 33.33);
    EXPECT_DOUBLE_EQ(items[1]->principalAmount(), 33.33);
    EXPECT_DOUBLE_EQ(items[2]->principalAmount(), 33.34);
    for (auto& i : items)
        EXPECT_DOUBLE_EQ(i->interestAmount(), 0.0);
    EXPECT_DOUBLE_EQ(items[0]->paymentAmount(), 33.33);
    EXPECT_DOUBLE_EQ(items[1]->paymentAmount(), 33.33);
    EXPECT_DOUBLE_EQ(items[2]->paymentAmount(), 33.34);
}

TEST_F(AccountsTest, ScheduleEdgesAndCurrencyDigits)
{
    // A term of zero months gives an empty plan.
    EXPECT_TRUE(LoanAccount::generatePaymentPlan(1000, 5, 0, kStart, daysAfter(30), QStringLiteral("USD"), &store->ctx()).empty());
    // With one month the first item is also the last: the whole 1000 plus a month's interest of
    // 10.
    auto one = LoanAccount::generatePaymentPlan(1000, 12, 1, kStart, daysAfter(30), QStringLiteral("USD"), &store->ctx());
    ASSERT_EQ(one.size(), 1u);
    EXPECT_DOUBLE_EQ(one[0]->principalAmount(), 1000.0);
    EXPECT_DOUBLE_EQ(one[0]->interestAmount(), 10.0);
    EXPECT_DOUBLE_EQ(one[0]->paymentAmount(), 1010.0);
    auto yen = LoanAccount::generatePaymentPlan(100000, 3, 7, kStart, daysAfter(30), QStringLiteral("JPY"), &store->ctx());
    for (auto& i : yen)
        EXPECT_DOUBLE_EQ(i->paymentAmount(), std::round(i->paymentAmount()));
    // A currency code that is not known falls back to two digits.
    auto odd = LoanAccount::generatePaymentPlan(100, 0, 3, kStart, daysAfter(30), QStringLiteral("ZZZ"), &store->ctx());
    EXPECT_DOUBLE_EQ(odd[0]->paymentAmount(), 33.33);
}

TEST_F(AccountsTest, PlanRecordRemainingAmountAndWriteBack)
{
    auto loan = account<LoanAccount>();
    auto plan = accessor->createManagedObject<PaymentPlan>();
    plan->setApr(5.5);
    plan->setDurationMonths(2);
    // Only the plan's side of the link is set; the loan's XML below must still carry the plan's
    // id.
    plan->setLoanAccount(loan);
    for (auto& i : LoanAccount::generatePaymentPlan(1000, 5.5, 2, kStart, daysAfter(30), QStringLiteral("USD"), &store->ctx()))
        plan->addPaymentPlanItemsObject(i);
    const QString xml = plan->objectDataXML();
    EXPECT_TRUE(xml.contains(QStringLiteral("apr='5.5' durationMonths='2'")));
    EXPECT_TRUE(xml.contains(QStringLiteral("loanAccountGID='%1'").arg(loan->GID())));
    EXPECT_EQ(xml.count(QStringLiteral("<paymentPlanItem ")), 2);
    EXPECT_TRUE(loan->subclassSpecificAccountAttributesXML().contains(QStringLiteral("paymentPlanId='%1'").arg(plan->GID())));
    EXPECT_EQ(PaymentPlan::planTypeNameForPlanType(7), LSTR(QStringLiteral("LABEL_PLAN_TYPE")));

    auto items = plan->paymentPlanItems();
    // Items dated in the past have been paid off; future ones not yet.
    EXPECT_NEAR(LoanAccount::remainingAmountForPrincipalBalance(1000.0, items), 0.0, 1e-6);
    // First due 30 days from now, so nothing counts as paid and the full 100 remains.
    auto future = LoanAccount::generatePaymentPlan(100, 0, 2, Date::now(), Date::now().dateByAddingTimeInterval(86400 * 30), QStringLiteral("USD"),
                                                   &store->ctx());
    EXPECT_DOUBLE_EQ(LoanAccount::remainingAmountForPrincipalBalance(100.0, future), 100.0);

    // The DTO has to be taken while the item still exists. Setting paid on the DTO afterwards
    // shows that the item it gives back takes this value from the DTO, while the GID stays the
    // same.
    PaymentPlanItemDTO dto(items[0]);
    const QString gid = dto.GID;
    dto.paid = true;
    accessor->deleteManagedObject(items[0]);
    auto back = dto.paymentPlanItem();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GID(), gid);
    EXPECT_TRUE(back->paid());
}

// Plans over a grid of loans, checked against a textbook annuity: the
// instalment is P·r / (1 − (1 + r)^−n) with r the monthly rate, no item has a
// negative principal or interest part, the principals add up to the loan (so
// the balance ends at 0) and a loan at 0 % costs nothing.
TEST_F(AccountsTest, LoanPlansOverAGridEndAtZeroWithoutNegativeItems)
{
    const double principals[] = {0.01, 100, 1000, 250000};
    const double rates[] = {0, 0.5, 12, 29.99};
    const int terms[] = {1, 12, 360};
    const int firstPeriods[] = {0, 20, 30, 31, 45};
    for (double p : principals)
        for (double apr : rates)
            for (int n : terms)
                for (int first : firstPeriods) {
                    const std::string name = "P=" + std::to_string(p) + " APR=" + std::to_string(apr) + " n=" + std::to_string(n)
                                             + " first=" + std::to_string(first);
                    auto items = LoanAccount::generatePaymentPlan(p, apr, n, kStart, daysAfter(first), QStringLiteral("USD"), &store->ctx());
                    ASSERT_FALSE(items.empty()) << name;
                    double principalSum = 0;
                    double interestSum = 0;
                    for (auto& i : items) {
                        EXPECT_GE(i->principalAmount(), -1e-9) << name;
                        EXPECT_GE(i->interestAmount(), -1e-9) << name;
                        principalSum += i->principalAmount();
                        interestSum += i->interestAmount();
                    }
                    EXPECT_NEAR(principalSum, p, 0.005) << name;
                    if (apr == 0) {
                        EXPECT_NEAR(interestSum, 0.0, 1e-9) << name;
                    } else if (first == 30 && n > 1) {
                        // Compared only for a 30-day first period, which has no odd days, and for
                        // more than one payment, since a single item is the last one and takes the
                        // rounding.
                        const double r = apr / 12.0 / 100.0;
                        const double annuity = p * r / (1.0 - std::pow(1.0 + r, -n));
                        // Rounding to cents moves a payment by at most 0.005; the rest is slack
                        // for doubles. For 1000 at 12 % over 12 months, 88.85 stands against about
                        // 88.849.
                        EXPECT_NEAR(items.front()->paymentAmount(), annuity, 0.0051) << name;
                    }
                }
}
