/*
 * Gives a test an open read-write store in its own folder and short ways to put accounts,
 * transactions and payees into its context. The rows are inserted but not saved, so a test that
 * reads them back from the store has to save the context itself.
 */
#pragma once
// A fresh store with accounts and transactions for the ledger tests.
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/Payee.h"
#include "core/model/TalloraDataModel.h"
#include "core/model/TransactionKinds.h"
#include "platform/store/ManagedObjectContext.h"
#include "support/TestSupport.h"

#include <QDir>
#include <memory>

struct LedgerBook {
    QString folder;
    std::unique_ptr<ManagedObjectContext> context;
    // Goes up by one with each transaction (1000, 1001, and so on), so rows on the same date still
    // have a fixed order: the one added first has the earlier creation date.
    double nextCreation = 1000;

    explicit LedgerBook(const QString& name)
    {
        folder = testsupport::freshFolder(name);
        Error e;
        auto store = PersistentStore::open(QDir(folder).filePath(QStringLiteral("ipadTallora.sqlite")), TalloraDataModel::current(),
                                           PersistentStore::Mode::ReadWrite, &e);
        context = std::make_unique<ManagedObjectContext>(store);
    }

    std::shared_ptr<TLAccount> account(const QString& name, const QString& currency = QStringLiteral("USD"))
    {
        auto a = context->insertNewObject<TLAccount>();
        a->setName(name);
        a->setCurrencyName(currency);
        return a;
    }

    template <typename T = WithdrawTransaction>
    std::shared_ptr<T> add(const std::shared_ptr<TLAccount>& account, double amount, double date, const QString& desc = {})
    {
        auto t = context->insertNewObject<T>();
        t->setAccount(account);
        t->setAmount(amount);
        t->setDate(Date(date));
        t->setObjectCreationDate(Date(nextCreation++));
        t->setStatus(2);
        // Only a null text leaves the description unset; an empty but non-null one is written.
        if (!desc.isNull())
            t->setDesc(desc);
        return t;
    }

    std::shared_ptr<Payee> payee(const QString& name)
    {
        auto p = context->insertNewObject<Payee>();
        p->setName(name);
        return p;
    }
};
