#pragma once
// The scheduled income form: saves a scheduled deposit with the amount and
// split as entered, over income categories.
#include "app/planning/scheduled/ScheduledTransactionVC.h"

class ScheduledDepositTransactionVC : public ScheduledTransactionVC {
    Q_OBJECT
public:
    ScheduledDepositTransactionVC();
    TalloraManagerST::Kind scheduledKind() const override { return TalloraManagerST::Kind::Deposit; }
    bool isSupportedScheduledTransaction(const std::shared_ptr<ScheduledTransactionHandler>& handler) const override;
    bool canConvertTransaction(const std::shared_ptr<Transaction>& t) const override;
    bool allowNegativeTransactionAmount() const override { return true; }
    ScheduledTransactionFields fieldsToSave() override;
    void viewDidLoad() override;

protected:
    QString analyticsAction() const override { return QStringLiteral("Create Transaction / Income"); }
    void localizeUI() override;
};
