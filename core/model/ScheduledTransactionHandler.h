#pragma once
// A scheduled transaction: the template of a withdrawal, deposit or transfer
// (account, amount, currency, split, payee, tags, notes), its recurrence
// (anchor `firstExecuteDate`, `duration` × `durationUnits`, optional end
// `lastExecuteDate`) and the bookkeeping of its occurrences (`executesCount`
// executed or skipped, `waitingExecutesCount` due, `executeDate` the next one).
//
// Every occurrence date comes from OccurrenceRule (ScheduledOccurrences.h),
// computed from the anchor in one step. The operations here are plain reads
// and writes of the object on the thread that owns its context; locking and
// events belong to the scheduled-transactions part (TalloraManagerST).
// Only the three kinds below are ever inserted.
#include "core/foundation/ScheduledOccurrences.h"
#include "core/model/SyncObject.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class TLAccount;
class Payee;
class Tag;
class TLCategory;
class CategoryAssigment;
class LoanAccount;
class PaymentPlan;

class ScheduledTransactionHandler : public SyncObject {
public:
    TL_ENTITY(ScheduledTransactionHandler, "ScheduledTransactionHandler")
    TL_STRING(desc, setDesc)
    TL_STRING(notes, setNotes)
    TL_DOUBLE(amount, setAmount)
    TL_DOUBLE(fee, setFee)
    TL_STRING(currencyName, setCurrencyName)
    TL_BOOL(isRepeatable, setIsRepeatable)
    TL_INTEGER(duration, setDuration)
    TL_BOOL(isAPNNeedUpdate, setIsAPNNeedUpdate)
    TL_BOOL(autoPay, setAutoPay)
    TL_DATE(creationDate, setCreationDate)
    TL_DATE(executeDate, setExecuteDate)
    TL_DATE(firstExecuteDate, setFirstExecuteDate)
    TL_DATE(lastExecuteDate, setLastExecuteDate)
    TL_INTEGER(waitingExecutesCount, setWaitingExecutesCount)
    TL_INTEGER(updatesCount, setUpdatesCount)
    TL_INTEGER(executesCount, setExecutesCount)
    TL_BOOL(disableExecution, setDisableExecution)
    TL_TO_ONE(TLAccount, account, setAccount)
    TL_TO_ONE(Payee, payee, setPayee)
    TL_TO_MANY(Tag, tags, Tags)
    TL_TO_MANY(CategoryAssigment, categoriesAssigments, CategoriesAssigments)

    // 4 year, 8 month, 16 day, 8192 week; a stored 256 (older week) reads
    // and is written back as 8192.
    unsigned durationUnits() const;
    void setDurationUnits(unsigned units);

    // Ascending dates of the executed and skipped occurrences.
    std::vector<Date> executedTransactionsDatesArray() const;
    void setExecutedTransactionsDatesArray(const std::vector<Date>& dates);

    // Transaction-type bits: 2 expense, 1 income, 4 transfer, 127 the base.
    virtual int type() const { return 127; }
    int syncObjectType() const override { return 3; }
    // The base writes no record.
    QString objectDataXML() const override { return {}; }

    // ---- occurrences ------------------------------------------------------
    OccurrenceRule occurrenceRule() const;
    Date nextExecuteDateAfterFirstExecuteDate(qint64 n) const;
    Date nextExecuteDateWithNum(qint64 n) const;
    Date nextExecuteDate() const { return nextExecuteDateWithNum(1); }
    Date firstWaitingExecuteDate() const;
    Date secondWaitingExecuteDate() const;
    OptionalDate lastExecutedDate() const;
    qint64 installments() const;
    void setInstallments(qint64 n);
    void addExecutedTransactionDate(const Date& date);

    // Searches: occurrence numbers or indexes, -1 for none.
    qint64 firstExecuteDateNumFromDate(const Date& from, const Date& to) const;
    qint64 lastExecuteDateNumFromDate(const Date& from, const Date& to) const;
    qint64 firstExecutedDateNumFromDate(const Date& from, const Date& to) const;
    qint64 findNearestRightDateNumForDate(const Date& date, qint64 left, qint64 right) const;
    qint64 findNearestLeftDateNumForDate(const Date& date, qint64 left, qint64 right) const;

    // Day tests.
    bool isScheduledForDate(const Date& date) const;
    bool isExecutedForDate(const Date& date, qint64* executeIndex = nullptr) const;

    // ---- derived values ---------------------------------------------------
    Date date() const { return firstWaitingExecuteDate(); }
    double originalAmount() const { return amount(); }
    QString originalCurrency() const { return currencyName(); }
    std::vector<std::shared_ptr<TLCategory>> categoriesArray() const;
    std::vector<double> categoriesMoneyArray() const;
    std::shared_ptr<TLCategory> mainCategory() const;
    QString categoryImageName() const;
    QStringList tagsNames() const;
    QString descriptionOnPayeeCategory() const;
    bool isAllAccountsOB() const;
    // "GID-updatesCount-executesCount": the identifier of the next produced transaction.
    QString nextTransactionGID() const;
    // The transfer's recipient; none for the other kinds.
    virtual std::shared_ptr<TLAccount> recipientAccountOrNone() const { return nullptr; }
    void log() const;

    QString tagsXmlString() const;

protected:
    // The record of a kind: the opening element's type text and, for a
    // transfer, the recipient account's GID.
    QString recordWithType(const QString& typeText, const std::optional<QString>& recipientGID) const;
    // The split lines ordered by assignment number.
    std::vector<std::shared_ptr<CategoryAssigment>> sortedAssigments() const;
};

class ScheduledWithdrawTransactionHandler : public ScheduledTransactionHandler {
public:
    TL_ENTITY(ScheduledWithdrawTransactionHandler, "ScheduledWithdrawTransactionHandler")
    int type() const override { return 2; }
    QString objectDataXML() const override;
};

class ScheduledDepositTransactionHandler : public ScheduledTransactionHandler {
public:
    TL_ENTITY(ScheduledDepositTransactionHandler, "ScheduledDepositTransactionHandler")
    int type() const override { return 1; }
    QString objectDataXML() const override;
};

class ScheduledTransferTransactionHandler : public ScheduledTransactionHandler {
public:
    TL_ENTITY(ScheduledTransferTransactionHandler, "ScheduledTransferTransactionHandler")
    TL_TO_ONE(TLAccount, recipientAccount, setRecipientAccount)
    TL_TO_ONE(LoanAccount, loanAccount, setLoanAccount)
    TL_TO_ONE(PaymentPlan, paymentPlan, setPaymentPlan)
    int type() const override { return 4; }
    int syncObjectType() const override { return 3; }
    QString objectDataXML() const override;
    std::shared_ptr<TLAccount> recipientAccountOrNone() const override;
};
