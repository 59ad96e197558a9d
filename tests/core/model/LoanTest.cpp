#include "AccountsTestFixture.h"

#include "core/model/LoanAccount.h"

#include "core/foundation/StringsLocalizer.h"

#include <cmath>

namespace {
const Date kStart(1704110400.0);  // 2024-01-01 12:00 UTC
Date daysAfter(int days)
{
    return kStart.dateByAddingTimeInterval(86400.0 * days);
}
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
        if (i != items.back())
            EXPECT_NEAR(i->paymentAmount(), 88.85, 1e-9);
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
    EXPECT_NEAR(LoanAccount::computeAStar(1000, 12, 12, kStart, daysAfter(45)) - plain, 0.12 * 16 / 365 * 1000 / 12, 1e-9);
    EXPECT_NEAR(LoanAccount::computeAStar(1000, 12, 12, kStart, daysAfter(20)) - plain, 0.12 * 21 / 365 * 1000 / 12, 1e-9);
    EXPECT_DOUBLE_EQ(LoanAccount::computeAStar(1000, 12, 12, kStart, kStart), plain);
    // No odd days: the first period is charged as the payment assumes it.
    auto same = LoanAccount::generatePaymentPlan(1000, 12, 12, kStart, kStart, QStringLiteral("USD"), &store->ctx());
    EXPECT_DOUBLE_EQ(same[0]->interestAmount(), 10.0);
}

TEST_F(AccountsTest, ZeroRateLastPaymentAbsorbsTheRounding)
{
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
    EXPECT_TRUE(LoanAccount::generatePaymentPlan(1000, 5, 0, kStart, daysAfter(30), QStringLiteral("USD"), &store->ctx()).empty());
    auto one = LoanAccount::generatePaymentPlan(1000, 12, 1, kStart, daysAfter(30), QStringLiteral("USD"), &store->ctx());
    ASSERT_EQ(one.size(), 1u);
    EXPECT_DOUBLE_EQ(one[0]->principalAmount(), 1000.0);
    EXPECT_DOUBLE_EQ(one[0]->interestAmount(), 10.0);
    EXPECT_DOUBLE_EQ(one[0]->paymentAmount(), 1010.0);
    auto yen = LoanAccount::generatePaymentPlan(100000, 3, 7, kStart, daysAfter(30), QStringLiteral("JPY"), &store->ctx());
    for (auto& i : yen)
        EXPECT_DOUBLE_EQ(i->paymentAmount(), std::round(i->paymentAmount()));
    auto odd = LoanAccount::generatePaymentPlan(100, 0, 3, kStart, daysAfter(30), QStringLiteral("ZZZ"), &store->ctx());
    EXPECT_DOUBLE_EQ(odd[0]->paymentAmount(), 33.33);
}

TEST_F(AccountsTest, PlanRecordRemainingAmountAndWriteBack)
{
    auto loan = account<LoanAccount>();
    auto plan = accessor->createManagedObject<PaymentPlan>();
    plan->setApr(5.5);
    plan->setDurationMonths(2);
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
    auto future = LoanAccount::generatePaymentPlan(100, 0, 2, Date::now(), Date::now().dateByAddingTimeInterval(86400 * 30), QStringLiteral("USD"),
                                                   &store->ctx());
    EXPECT_DOUBLE_EQ(LoanAccount::remainingAmountForPrincipalBalance(100.0, future), 100.0);

    PaymentPlanItemDTO dto(items[0]);
    const QString gid = dto.GID;
    dto.paid = true;
    accessor->deleteManagedObject(items[0]);
    auto back = dto.paymentPlanItem();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GID(), gid);
    EXPECT_TRUE(back->paid());
}
