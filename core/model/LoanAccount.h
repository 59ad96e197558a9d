#pragma once
// Loans: the loan account, its payment plan and the plan's instalments, the
// instalment schedule (an annuity on the running balance with the interest of
// an odd first period spread over the payments, rounded to the currency, the
// last payment clearing the balance), and the value object of the plan editor.
#include "core/model/Account.h"

class PaymentPlanItem;
class TLCategory;
class Payee;
class ManagedObjectContext;

class LoanAccount : public CreditCardAccount {
public:
    TL_ENTITY(LoanAccount, "LoanAccount")
    TL_TO_ONE(PaymentPlan, paymentPlan, setPaymentPlan)
    TL_TO_ONE(SyncObject, scheduledTransferTransactionHandler, setScheduledTransferTransactionHandler)

    static double computeAStar(double principal, double apr, qint32 months, const Date& start, const Date& firstDue);
    static std::vector<std::shared_ptr<PaymentPlanItem>> generatePaymentPlan(double principal, double apr, qint32 months, const Date& start,
                                                                             const Date& firstDue, const QString& currencyName,
                                                                             ManagedObjectContext* context);
    // The same in the facade's main context.
    static std::vector<std::shared_ptr<PaymentPlanItem>> generatePaymentPlan(double principal, double apr, qint32 months, const Date& start,
                                                                             const Date& firstDue, const QString& currencyName);
    static double roundedNSNumberFromDouble(double value, int fractionsCount);
    // The principal balance less the principal parts of the items due before now.
    template <typename Item>
    static double remainingAmountForPrincipalBalance(double principalBalance, const std::vector<Item>& items)
    {
        const Date now = Date::now();
        double paid = 0;
        for (const auto& i : items)
            if (i && i->date() && *i->date() < now)
                paid += i->principalAmount();
        return principalBalance - paid;
    }

    QString subclassSpecificAccountAttributesXML() const override;
    QString creditCardsElementXML() const override { return QString(QLatin1String("")); }
};

class PaymentPlan : public SyncObject {
public:
    TL_ENTITY(PaymentPlan, "PaymentPlan")
    TL_DOUBLE(principalAmount, setPrincipalAmount)
    TL_DOUBLE(apr, setApr)
    TL_INTEGER(durationMonths, setDurationMonths)
    TL_DATE(startDate, setStartDate)
    TL_DATE(firstDueDate, setFirstDueDate)
    TL_INTEGER(planType, setPlanType)
    TL_TO_ONE(LoanAccount, loanAccount, setLoanAccount)
    TL_TO_ONE(TLAccount, accountPayments, setAccountPayments)
    TL_TO_ONE(TLCategory, categoryPrincipal, setCategoryPrincipal)
    TL_TO_ONE(TLCategory, categoryInterest, setCategoryInterest)
    TL_TO_ONE(Payee, payee, setPayee)
    TL_TO_ONE(SyncObject, scheduledTransferTransaction, setScheduledTransferTransaction)
    TL_TO_MANY(PaymentPlanItem, paymentPlanItems, PaymentPlanItems)

    int syncObjectType() const override { return 17; }
    QString objectDataXML() const override;
    static QString planTypeNameForPlanType(unsigned planType);
};

class PaymentPlanItem : public SyncObject {
public:
    TL_ENTITY(PaymentPlanItem, "PaymentPlanItem")
    TL_DATE(date, setDate)
    TL_DOUBLE(paymentAmount, setPaymentAmount)
    TL_DOUBLE(principalAmount, setPrincipalAmount)
    TL_DOUBLE(interestAmount, setInterestAmount)
    TL_DOUBLE(lastP, setLastP)
    TL_BOOL(paid, setPaid)
    TL_STRING(currencyName, setCurrencyName)
    TL_TO_ONE(PaymentPlan, paymentPlan, setPaymentPlan)

    int syncObjectType() const override { return -1; }
    QString objectDataXML() const override;
};

// The plan editor's copy of one instalment.
class PaymentPlanItemDTO {
public:
    PaymentPlanItemDTO() = default;
    explicit PaymentPlanItemDTO(const std::shared_ptr<PaymentPlanItem>& item);
    static std::shared_ptr<PaymentPlanItemDTO> initWithPaymentPlanItem(const std::shared_ptr<PaymentPlanItem>& item);

    QString GID;
    QString currencyName;
    double interestAmount = 0;
    double principalAmount = 0;
    double paymentAmount = 0;
    double lastP = 0;
    bool paid = false;
    OptionalDate date;

    // Accessor forms shared with PaymentPlanItem.
    OptionalDate dateValue() const { return date; }

    // Writes the copy back into the stored item of the same GID (a new one
    // in the facade's main context when it is gone) and answers it.
    std::shared_ptr<PaymentPlanItem> paymentPlanItem() const;
};

// remainingAmountForPrincipalBalance over value objects.
double remainingAmountForPrincipalBalance(double principalBalance, const std::vector<PaymentPlanItemDTO>& items);
