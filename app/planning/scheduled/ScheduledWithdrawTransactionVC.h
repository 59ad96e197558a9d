#pragma once
// The scheduled expense form: saves a scheduled withdrawal, its amount and
// split negated (an expense of 30 is stored as -30).
#include "app/planning/scheduled/ScheduledTransactionVC.h"

class ScheduledWithdrawTransactionVC : public ScheduledTransactionVC {
    Q_OBJECT
public:
    ScheduledWithdrawTransactionVC();
    TalloraManagerST::Kind scheduledKind() const override { return TalloraManagerST::Kind::Withdraw; }
    bool isSupportedScheduledTransaction(const std::shared_ptr<ScheduledTransactionHandler>& handler) const override;
    bool canConvertTransaction(const std::shared_ptr<Transaction>& t) const override;
    bool allowNegativeTransactionAmount() const override { return true; }
    ScheduledTransactionFields fieldsToSave() override;

protected:
    QString analyticsAction() const override { return QStringLiteral("Create Transaction / Expense"); }
    void localizeUI() override;
};
