#pragma once
// Online banking as the facade's subsystem: the two periodic passes, the
// deleted-download list, the provider's GID prefix of a bank login, the
// category teaching of edited downloads and the online-account deletion,
// all handed to the shared facade's online-banking operations.
#include "core/manager/FacadeSubsystems.h"

class OnlineBankingCore : public OnlineBankingSubsystem {
public:
    void syncAllOnlineBankUsersInfo() override;
    void syncAllOnlineBankAccounts() override;
    bool addDeletedOBTransactionID(const ObjectPtr& onlineBankAccount, const ObjectPtr& transaction) override;
    QString serviceByBankUser(const ObjectPtr& onlineBankUser) override;
    void learnTransactionCategory(const QString& service, const ObjectPtr& transaction) override;
    void deleteOnlineBankAccount(const ObjectPtr& onlineBankAccount) override;
    QString getOBServiceConsumerId(const ObjectPtr& user, const QString& serviceId) override;

    // Registers the configured providers and feeds their GID prefixes to the transactions (the shared
    // facade's start-up calls it once).
    static void install();
};
