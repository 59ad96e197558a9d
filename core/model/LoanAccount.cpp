/*
 * Computes the equal-payment schedule of a loan, declares the loan, plan and plan item entities,
 * and writes them as XML. paymentParts splits the monthly payment into annuity and odd-days share;
 * computeAStar returns their raw sum, while generatePaymentPlan rounds it to the currency's digits
 * and walks the balance down to zero, one item per month. The generated items are inserted into a
 * context but neither linked to a plan nor saved here, which is left to the caller.
 * PaymentPlanItemDTO carries an item's values outside the store and can write them back by GID.
 */
#include "core/model/LoanAccount.h"

#include "core/foundation/CurrenciesHelper.h"
#include "core/foundation/DateHelper.h"
#include "core/foundation/FacadeServices.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/Category.h"
#include "core/model/DataAccessor.h"
#include "core/model/FetchHelper.h"
#include "core/model/Payee.h"
#include "core/model/TransactionKinds.h"
#include "platform/foundation/Calendar.h"
#include "platform/store/ManagedObjectContext.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

void declareLoans(ManagedObjectModel& m)
{
    // Deleting a loan deletes its plan, and the plan's own cascade then deletes the items. The
    // handler link names no inverse and no delete rule.
    m.addEntity(QStringLiteral("LoanAccount"), QStringLiteral("CreditCardAccount"), makeObject<LoanAccount>())
        .toOne(QStringLiteral("paymentPlan"), QStringLiteral("PaymentPlan"), QStringLiteral("loanAccount"), DeleteRule::Cascade)
        .toOne(QStringLiteral("scheduledTransferTransactionHandler"), QStringLiteral("ScheduledTransferTransactionHandler"));
    // Only the items are owned by the plan. The payment account, categories and payee are shared
    // with the rest of the data, so no cascade is asked for them.
    m.addEntity(QStringLiteral("PaymentPlan"), QStringLiteral("SyncObject"), makeObject<PaymentPlan>())
        .attribute(QStringLiteral("principalAmount"), AttributeType::Double)
        .attribute(QStringLiteral("apr"), AttributeType::Double)
        .attribute(QStringLiteral("durationMonths"), AttributeType::Integer)
        .attribute(QStringLiteral("startDate"), AttributeType::Date)
        .attribute(QStringLiteral("firstDueDate"), AttributeType::Date)
        .attribute(QStringLiteral("planType"), AttributeType::Integer)
        .toOne(QStringLiteral("loanAccount"), QStringLiteral("LoanAccount"), QStringLiteral("paymentPlan"))
        .toOne(QStringLiteral("accountPayments"), QStringLiteral("Account"), QStringLiteral("connectedPaymentPlans"))
        .toOne(QStringLiteral("categoryPrincipal"), QStringLiteral("Category"), QStringLiteral("connectedPaymentPlansForPrincipalCategory"))
        .toOne(QStringLiteral("categoryInterest"), QStringLiteral("Category"), QStringLiteral("connectedPaymentPlansForInterestCategory"))
        .toOne(QStringLiteral("payee"), QStringLiteral("Payee"), QStringLiteral("connectedPaymentPlans"))
        .toOne(QStringLiteral("scheduledTransferTransaction"), QStringLiteral("ScheduledTransferTransactionHandler"))
        .toMany(QStringLiteral("paymentPlanItems"), QStringLiteral("PaymentPlanItem"), QStringLiteral("paymentPlan"), DeleteRule::Cascade);
    m.addEntity(QStringLiteral("PaymentPlanItem"), QStringLiteral("SyncObject"), makeObject<PaymentPlanItem>())
        .attribute(QStringLiteral("date"), AttributeType::Date)
        .attribute(QStringLiteral("paymentAmount"), AttributeType::Double)
        .attribute(QStringLiteral("principalAmount"), AttributeType::Double)
        .attribute(QStringLiteral("interestAmount"), AttributeType::Double)
        .attribute(QStringLiteral("lastP"), AttributeType::Double)
        .attribute(QStringLiteral("paid"), AttributeType::Boolean)
        .attribute(QStringLiteral("currencyName"), AttributeType::String)
        .toOne(QStringLiteral("paymentPlan"), QStringLiteral("PaymentPlan"), QStringLiteral("paymentPlanItems"));
}

// Keeps an unset number apart from a stored 0: the first is written as "(null)", the second as
// "0". Other numbers get the shortest text that reads back to the same double, so 0.1 stays "0.1".
QString plainNumber(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return QStringLiteral("(null)");
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
}

} // namespace

TL_REGISTER_ENTITY(declareLoans)

void installLoanPrincipalRule()
{
    // Calling this again, even from several threads at once, installs the resolver a single time.
    static std::once_flag once;
    std::call_once(once, [] {
        // Answers null for an account that is not a loan, for a loan without a plan and for a plan
        // without a principal category, so the user of the resolver has to handle null.
        TransferDepositTransaction::setLoanPrincipalCategoryResolver([](const ManagedObject* account) -> std::shared_ptr<TLCategory> {
            auto loan = dynamic_cast<const LoanAccount*>(account);
            auto plan = loan ? loan->paymentPlan() : nullptr;
            return plan ? plan->categoryPrincipal() : nullptr;
        });
    });
}

double LoanAccount::roundedNSNumberFromDouble(double value, int fractionsCount)
{
    return NumberFormatHelper::roundDouble(value, fractionsCount);
}

namespace {

// The two parts of the monthly payment: the annuity that repays the principal
// with interest at the period rate on the running balance, and the interest
// of the first period's odd days on the principal, spread evenly over every
// payment so that it never changes the balance the annuity works on.
struct PaymentParts {
    double annuity = 0;
    double oddDaysShare = 0;
};

// months must be at least 1, because both parts are divided by it. generatePaymentPlan checks this
// first; callers of computeAStar have to do so themselves.
PaymentParts paymentParts(double principal, double apr, qint32 months, const Date& start, const Date& firstDue)
{
    PaymentParts p;
    const int days = DateHelper::daysBetweenFromDate(start, firstDue);
    // The first 30 days count as the regular period. A first due date 45 days after the start
    // leaves 15 odd days and w = 16; exactly 30 days leave 0. For 1000 at 12 percent over 12
    // months, w = 16 adds 0.12 / (365 / 16) * 1000 / 12, about 0.44 per payment. A due date before
    // the start makes w and the share negative.
    const int odd = days >= 30 ? days - 30 : days;
    const int w = odd > 0 ? odd + 1 : odd;
    const double r = apr / 100.0 / 12.0;
    const double n = double(months);
    // At a zero rate f would be 1 and the division by f - 1 would fail, so the principal is simply
    // split: 1200 over 12 months gives 100. Negative rates take this branch too.
    if (apr < 0.0000001) {
        p.annuity = principal / n;
    } else {
        // For 1000 at 12 percent over 12 months, r is 0.01 and f about 1.1268, so the factor is
        // about 0.08885 and the annuity about 88.85.
        const double f = std::pow(1.0 + r, n);
        p.annuity = (r / (f - 1.0) + r) * principal;
    }
    // With w = 0 the quotient 365 / w is infinite and the odd-days term 0.
    p.oddDaysShare = w == 0 ? 0.0 : (apr / 100.0) / (365.0 / double(w)) * principal / n;
    return p;
}

} // namespace

// The raw payment: it is not rounded, and a negative odd-days share is kept. It can therefore
// differ slightly from the paymentAmount of the generated items.
double LoanAccount::computeAStar(double principal, double apr, qint32 months, const Date& start, const Date& firstDue)
{
    const PaymentParts p = paymentParts(principal, apr, months, start, firstDue);
    return p.oddDaysShare + p.annuity;
}

std::vector<std::shared_ptr<PaymentPlanItem>> LoanAccount::generatePaymentPlan(double principal, double apr, qint32 months, const Date& start,
                                                                               const Date& firstDue, const QString& currencyName,
                                                                               ManagedObjectContext* context)
{
    std::vector<std::shared_ptr<PaymentPlanItem>> items;
    // An empty list is the answer to a term below one month or a missing context; nothing has been
    // inserted then.
    if (months < 1 || !context)
        return items;
    const PaymentParts parts = paymentParts(principal, apr, months, start, firstDue);
    const int k = CurrenciesHelper::numberOfDigitsForCurrencyCode(currencyName);
    auto R = [k](double x) { return roundedNSNumberFromDouble(x, k); };
    // Negative rates are not a loan's: they would pay the borrower.
    const double r = std::max(apr, 0.0) / 100.0 / 12.0;
    // A first due date before the start would make the share negative and lower the interest, so
    // it counts as 0.
    const double oddShare = std::max(parts.oddDaysShare, 0.0);
    // Rounded once before the loop, so that the regular payments are all the same amount; the last
    // one takes up the rounding differences.
    const double payment = R(parts.annuity + oddShare);
    // Every period's interest is the running balance at the rate the payment
    // assumes, plus its share of the odd days; the principal part is what is
    // left of the payment. Interest never exceeds the rounded payment (the
    // annuity is more than one period's interest on the balance), so no part
    // is negative; the last payment clears the balance, so the principal
    // parts add up to the loan whatever the rounding did on the way.
    double balance = R(principal);
    // With 1000 at 12 percent over 12 months, two digits and no odd days, the payment is 88.85.
    // The first item has interest 10.00 and principal 78.85, leaving 921.15; the second has 9.21
    // and 79.64, leaving 841.51. The twelfth finds 87.96 left, adds 0.88 interest and so pays
    // 88.84.
    for (qint32 h = 0; h < months; ++h) {
        auto item = context->insertNewObject<PaymentPlanItem>();
        // A failed insertion ends the schedule early, so the list can be shorter than months; the
        // items made before it stay in the context.
        if (!item)
            break;
        // Counted from the first due date and not from the previous item, so a day shortened by a
        // short month would not carry over into the months after it.
        item->setDate(h == 0 ? firstDue : DateHelper::dateWithStartDate(firstDue, CalendarUnitMonth, int(h)));
        const double interest = R(balance * r + oddShare);
        double part = h == months - 1 ? balance : R(std::max(payment - interest, 0.0));
        // A payment rounded up may clear the balance a little early.
        part = std::min(part, balance);
        // The balance before this payment; less principalAmount, it is the lastP of the next item.
        item->setLastP(balance);
        item->setInterestAmount(interest);
        item->setPrincipalAmount(part);
        // A payment that clears the balance is just what is left plus interest, not the fixed
        // amount. If the balance is cleared early, the remaining months still get items, with
        // principal 0 and only the odd-days share as interest. The exact comparison works because
        // std::min hands back the balance itself in that case.
        item->setPaymentAmount(part == balance || h == months - 1 ? R(part + interest) : payment);
        item->setPaid(false);
        item->setCurrencyName(currencyName);
        items.push_back(item);
        // Rounding again removes the binary remainder of the subtraction, which would otherwise
        // build up and spoil the comparison with the balance.
        balance = R(balance - part);
    }
    return items;
}

std::vector<std::shared_ptr<PaymentPlanItem>> LoanAccount::generatePaymentPlan(double principal, double apr, qint32 months, const Date& start,
                                                                               const Date& firstDue, const QString& currencyName)
{
    // Without shared services or a data accessor a null context is passed on, and the result is an
    // empty list.
    FacadeServices* f = FacadeServices::shared();
    DataAccessor* accessor = f ? f->dataAccessor() : nullptr;
    return generatePaymentPlan(principal, apr, months, start, firstDue, currencyName, accessor ? accessor->managedObjectContext() : nullptr);
}

QString LoanAccount::subclassSpecificAccountAttributesXML() const
{
    QString part = CreditCardAccount::subclassSpecificAccountAttributesXML();
    // Relies on the base class writing exactly type='Credit', single quotes included; with any
    // other text the replacement does nothing and the record keeps the base type.
    part.replace(QStringLiteral("type='Credit'"), QStringLiteral("type='Loan'"));
    auto plan = paymentPlan();
    auto handler = scheduledTransferTransactionHandler();
    part += QStringLiteral(" paymentPlanId='%1' scheduledTransferTransactionHandlerId='%2'")
                .arg(plan ? xmlValue(plan->GID()) : QString(QLatin1String("")), handler ? xmlValue(handler->GID()) : QString(QLatin1String("")));
    return part;
}

// ---------------------------------------------------------------------------

QString PaymentPlan::planTypeNameForPlanType(unsigned planType)
{
    switch (planType) {
    case 0:
        return LSTR(QStringLiteral("LABEL_EQUAL_PAYMENTS"));
    case 1:
        return LSTR(QStringLiteral("LABEL_CUSTOM_PLAN"));
    default:
        return LSTR(QStringLiteral("LABEL_PLAN_TYPE"));
    }
}

QString PaymentPlan::objectDataXML() const
{
    // A missing link becomes an empty attribute, so the attribute itself is present in every
    // record.
    auto gidOf = [](const std::shared_ptr<SyncObject>& o) { return o ? xmlValue(o->GID()) : QString(QLatin1String("")); };
    // The values go in through one arg call, so a percent sign followed by a digit inside a value
    // is not taken for a placeholder. The links are read as plain SyncObject because only their
    // GID is needed.
    QString out = QStringLiteral("<objectData objectGID='%1' apr='%2' durationMonths='%3' firstDueDate='%4' planType='%5' principalAmount='%6' "
                                 "startDate='%7' payeeGID='%8' categoryPrincipalGID='%9'")
                      .arg(xmlValue(GID()), xmlValueOfVariant(valueForKey(QStringLiteral("apr"))),
                           xmlValueOfVariant(valueForKey(QStringLiteral("durationMonths"))), xmlValue(firstDueDate()),
                           xmlValueOfVariant(valueForKey(QStringLiteral("planType"))),
                           xmlValueOfVariant(valueForKey(QStringLiteral("principalAmount"))), xmlValue(startDate()),
                           gidOf(payee<SyncObject>()), gidOf(categoryPrincipal<SyncObject>()));
    out += QStringLiteral(" categoryInterestGID='%1' accountPaymentsGID='%2' loanAccountGID='%3'>")
               .arg(gidOf(categoryInterest<SyncObject>()), gidOf(accountPayments<SyncObject>()), gidOf(loanAccount<SyncObject>()));
    out += QStringLiteral("<paymentPlanItems>");
    // Items are written in the order the relation returns them; no sorting by date happens here.
    for (const auto& i : paymentPlanItems())
        out += i->objectDataXML();
    out += QStringLiteral("</paymentPlanItems></objectData>");
    return out;
}

QString PaymentPlanItem::objectDataXML() const
{
    // The record holds neither the item's GID nor its currency, so a reader cannot restore those
    // two from it.
    return QStringLiteral("<paymentPlanItem date='%1' lastP='%2' principalAmount='%3' paid='%4' paymentAmount='%5' interestAmount='%6'></paymentPlanItem>")
        .arg(xmlValue(date()), plainNumber(valueForKey(QStringLiteral("lastP"))), plainNumber(valueForKey(QStringLiteral("principalAmount"))),
             paid() ? QStringLiteral("1") : QStringLiteral("0"), plainNumber(valueForKey(QStringLiteral("paymentAmount"))),
             plainNumber(valueForKey(QStringLiteral("interestAmount"))));
}

// ---------------------------------------------------------------------------

PaymentPlanItemDTO::PaymentPlanItemDTO(const std::shared_ptr<PaymentPlanItem>& item)
{
    // A null item is accepted and leaves the fields at their defaults.
    if (!item)
        return;
    GID = item->GID();
    currencyName = item->currencyName();
    interestAmount = item->interestAmount();
    principalAmount = item->principalAmount();
    paymentAmount = item->paymentAmount();
    lastP = item->lastP();
    paid = item->paid();
    date = item->date();
}

std::shared_ptr<PaymentPlanItemDTO> PaymentPlanItemDTO::initWithPaymentPlanItem(const std::shared_ptr<PaymentPlanItem>& item)
{
    return std::make_shared<PaymentPlanItemDTO>(item);
}

std::shared_ptr<PaymentPlanItem> PaymentPlanItemDTO::paymentPlanItem() const
{
    FacadeServices* f = FacadeServices::shared();
    if (!f)
        return nullptr;
    std::shared_ptr<PaymentPlanItem> item;
    // An existing item with this GID is reused and overwritten. If none is found, or the GID
    // belongs to another kind of object, the cast leaves null and a new item is created below.
    if (FetchHelper* helper = f->fetchHelper())
        item = std::dynamic_pointer_cast<PaymentPlanItem>(helper->fetchSyncObjectWithGID(GID));
    if (!item) {
        DataAccessor* accessor = f->dataAccessor();
        item = accessor ? accessor->createManagedObject<PaymentPlanItem>() : nullptr;
    }
    if (!item)
        return nullptr;
    item->setCurrencyName(currencyName);
    item->setInterestAmount(interestAmount);
    item->setPrincipalAmount(principalAmount);
    item->setDate(date);
    item->setPaid(paid);
    item->setLastP(lastP);
    item->setPaymentAmount(paymentAmount);
    // Gives a newly created item the identity of the DTO, so that a later call can find it by GID.
    // Nothing is saved here.
    item->setGID(GID);
    return item;
}

double remainingAmountForPrincipalBalance(double principalBalance, const std::vector<PaymentPlanItemDTO>& items)
{
    // An item counts as repaid when its date lies strictly before this moment; the paid flag is
    // not consulted, and items without a date are skipped. With a balance of 1000 and two past
    // items of 78.85 and 79.64 principal, 841.51 remains. The current time is read once, so all
    // items are measured against the same instant.
    const Date now = Date::now();
    double paid = 0;
    for (const auto& i : items)
        if (i.date && *i.date < now)
            paid += i.principalAmount;
    return principalBalance - paid;
}
